/*
 * Builds the Sight payload that StImport reads. StBloat checks the stripped header, has the tree
 * built and writes the blocks; IStBuild gathers placements from props and zones, reading each
 * distinct model once. IStBuildTree finds the corners of every placed model's solids, uses them to
 * bound the placement on the map, and inserts it into a tree of halved rectangles. It then writes
 * models, placements and nodes in that order, since each refers to offsets or indices set by the
 * one before.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Zone/Zones.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float ST_CORNER_DET = 0.01f;
constexpr float ST_CORNER_TOLERANCE = 0.01f;
constexpr float ST_INVERSE_DET = 1e-8f;
// A node takes this many items before it considers splitting. It can hold more, since items too
// large for its children stay with it.
constexpr uint32_t ST_NODE_LIST = 5;
constexpr uint32_t ST_UNSET = 0xFFFFFFFF;
constexpr uint32_t ST_SKIP_ROW = 0x80;

// Shared by all placements of one model. The corners are worked out at the first placement, and
// byteOffset stays ST_UNSET until the record is written, which keeps it from being written twice.
struct StModel {
    const StBuildSolids* solids;
    bool cornersDone = false, usable = false;
    std::vector<Coord3f> corners;
    uint32_t byteOffset = ST_UNSET;
};

// One placement in the tree. Nodes hold plain pointers to it, several when it straddles a split,
// while IStBuildTree owns it. Its index is set when it is written.
struct StItem {
    StModel* model;
    float m[3][4]; // model to world
    uint32_t key;
    Rect2f bounds;
    uint32_t index = ST_UNSET;
};

struct StNode {
    std::unique_ptr<StNode> child[2];
    float split = 0;
    uint32_t axis = 0;
    Rect2f rect = {};
    std::vector<StItem*> items;
    uint32_t byteOffset = ST_UNSET;
};

float StArea(const Rect2f& r) {
    return (r.x1 - r.x0) * (r.y1 - r.y0);
}

// Determinant of the matrix with rows a, b and c. Only the first three floats of each are read, so
// a plane can be passed directly.
float StDet(const float* a, const float* b, const float* c) {
    return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
           a[2] * (b[0] * c[1] - b[1] * c[0]);
}

// Every meeting point of three planes that lies inside the solid; false when none does.
bool StSolidCorners(const float* planes, uint32_t count, std::vector<Coord3f>* corners) {
    bool any = false;
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t j = i + 1; j < count; ++j)
            for (uint32_t k = j + 1; k < count; ++k) {
                const float *a = planes + 4 * i, *b = planes + 4 * j, *c = planes + 4 * k;
                const float det = StDet(a, b, c);
                // Near 0 when two planes are almost parallel or all three share a direction, so
                // there is no dependable meeting point. Written as a negated comparison so that a
                // NaN is skipped too.
                if (!(std::fabs(det) >= ST_CORNER_DET))
                    continue;
                // Cramer's rule for n . p = -d.
                const float r[3] = {-a[3], -b[3], -c[3]};
                // Each numerator replaces one column with the right-hand side. The planes x = 1, y
                // = 1 and z = 1, stored with d = -1, give a determinant of 1 and the corner (1, 1,
                // 1).
                const float cx[3] = {r[0], a[1], a[2]}, cy[3] = {a[0], r[0], a[2]},
                            cz[3] = {a[0], a[1], r[0]};
                const float bx[3] = {r[1], b[1], b[2]}, by[3] = {b[0], r[1], b[2]},
                            bz[3] = {b[0], b[1], r[1]};
                const float dx[3] = {r[2], c[1], c[2]}, dy[3] = {c[0], r[2], c[2]},
                            dz[3] = {c[0], c[1], r[2]};
                const Coord3f p = {StDet(cx, bx, dx) / det, StDet(cy, by, dy) / det,
                                   StDet(cz, bz, dz) / det};
                bool inside = true;
                for (uint32_t n = 0; n < count && inside; ++n) {
                    const float* q = planes + 4 * n;
                    // Inside means at or below 0 for every plane, as in StSegmentSolid. The
                    // tolerance keeps a corner from being lost to rounding on its own three
                    // planes.
                    inside = q[0] * p.x + q[1] * p.y + q[2] * p.z + q[3] <= ST_CORNER_TOLERANCE;
                }
                if (inside) {
                    // Where more than three planes meet, the same corner is added repeatedly. That
                    // does no harm, as the corners only feed a minimum and maximum.
                    corners->push_back(p);
                    any = true;
                }
            }
    return any;
}

void StModelCorners(StModel* model) {
    if (model->cornersDone)
        return;
    // Set before the work, so a model that fails is not tried again for its next placement.
    model->cornersDone = true;
    const StBuildSolids& s = *model->solids;
    ASSERT_MSG(s.flags.Count() == s.planeCounts.Count(), "flags.Count() == planeCounts.Count()");
    uint32_t first = 0;
    for (uint32_t i = 0; i < s.planeCounts.Count(); ++i) {
        const uint32_t count = s.planeCounts[i];
        // The planes of all solids lie in one array, four floats each: after a solid of 6 planes
        // the next starts at float 24. One solid without corners rules out the whole model, since
        // the bounds would not cover it.
        if (!StSolidCorners(s.planes.Ptr() + 4 * first, count, &model->corners)) {
            model->corners.clear();
            return;
        }
        first += count;
    }
    model->usable = !model->corners.empty();
}

void StInsert(StNode* node, StItem* item);

void StSendDown(StNode* node, StItem* item) {
    const float lo = node->axis ? item->bounds.y0 : item->bounds.x0;
    const float hi = node->axis ? item->bounds.y1 : item->bounds.x1;
    // With a split at 50, bounds from 40 to 60 go to both children, 40 to 50 only to child 0, and
    // 50 to 60 only to child 1.
    if (lo < node->split) {
        StInsert(node->child[0].get(), item);
        if (hi > node->split)
            StInsert(node->child[1].get(), item);
    } else {
        StInsert(node->child[1].get(), item);
    }
}

std::unique_ptr<StNode> StNewNode(const Rect2f& rect, uint32_t axis) {
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    auto node = std::make_unique<StNode>();
    node->rect = rect;
    node->axis = axis;
    node->split = axis ? (rect.y0 + rect.y1) / 2 : (rect.x0 + rect.x1) / 2;
    return node;
}

// Halves the node and moves its whole list down, large items included; those may land in both
// children. The children must exist before StSendDown runs, as it uses them without a check.
void StSplit(StNode* node) {
    Rect2f below = node->rect, above = node->rect;
    if (node->axis)
        below.y1 = above.y0 = node->split;
    else
        below.x1 = above.x0 = node->split;
    node->child[0] = StNewNode(below, node->axis ^ 1);
    node->child[1] = StNewNode(above, node->axis ^ 1);
    std::vector<StItem*> items;
    items.swap(node->items);
    for (StItem* item : items)
        StSendDown(node, item);
}

void StInsert(StNode* node, StItem* item) {
    const bool crowded = node->child[0] || node->items.size() >= ST_NODE_LIST;
    // An item goes down only if it covers at most a quarter of the node. If the nodes are crowded,
    // an item of area 10 leaves a node of 100 (limit 25) and its half of 50 (limit 12.5), but
    // stays in the quarter of 25 (limit 6.25).
    if (crowded && StArea(item->bounds) <= StArea(node->rect) / 4) {
        if (!node->child[0])
            StSplit(node);
        StSendDown(node, item);
    } else {
        node->items.push_back(item);
    }
}

// Each node before its children, child 1's subtree before child 0's.
template <class F> void StWalk(StNode* node, F&& visit) {
    // Visiting the parent first puts the root at offset 0 and gives every child a larger offset
    // than its parent. StCheck refuses a payload where that does not hold.
    visit(node);
    for (int c = 1; c >= 0; --c)
        if (node->child[c])
            StWalk(node->child[c].get(), visit);
}

// Overwrites four bytes already in the array; it does not grow it.
void StSet32(TArray<uint8_t>* out, uint32_t at, uint32_t v) {
    std::memcpy(out->Ptr() + at, &v, 4);
}

// Writes the solid count, a table of offsets and then the solids. The table is filled with zeros
// first and patched as each solid's place becomes known. For a first model with two solids the
// table is at 4 and solid 0 at 12; with 6 planes that one takes 8 + 96 bytes, so solid 1 starts at
// 116.
void StWriteModel(StModel* model, TArray<uint8_t>* out) {
    const StBuildSolids& s = *model->solids;
    ASSERT_MSG(s.flags.Count(), "model.solids.Count()");
    model->byteOffset = out->Count();
    MsChunkPut32(out, s.flags.Count());
    const uint32_t table = out->Count();
    for (uint32_t i = 0; i < s.flags.Count(); ++i)
        MsChunkPut32(out, 0);
    uint32_t first = 0;
    for (uint32_t i = 0; i < s.flags.Count(); ++i) {
        const uint32_t count = s.planeCounts[i];
        ASSERT_MSG(count, "solid.planes.Count()");
        // Counted from the start of the whole model array, which is how StCheckModel and
        // StTestPlacements read it.
        StSet32(out, table + 4 * i, out->Count());
        MsChunkPut32(out, s.flags[i] & (ST_SOLID_STATE_1 | ST_SOLID_STATE_2 | ST_SOLID_CLASSES));
        MsChunkPut32(out, count);
        for (uint32_t p = 0; p < 4 * count; ++p)
            MsChunkPutF(out, s.planes[4 * first + p]);
        first += count;
    }
}

// The 3 x 4 affine inverse by cofactors; a singular or mirrored matrix is kept as it is.
void StInvert(const float m[3][4], float out[3][4]) {
    const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                      m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                      m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    if (det <= ST_INVERSE_DET) {
        std::memcpy(out, m, sizeof(float) * 12);
        return;
    }
    float r[3][3];
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[i][j] = r[i][j];
        // The inverse translation is the inverted 3 x 3 part applied to the old one and negated.
        // With a scale of 2 and an offset of 10, r is 0.5 and this gives -5, so world 12 maps to
        // 12 * 0.5 - 5 = 1.
        out[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
    }
}

void StWritePlacement(StItem* item, TArray<uint8_t>* out) {
    ASSERT_MSG(out->Count() % sizeof(StPlacement) == 0,
               "buffer->Count() % sizeof(StPlacement) == 0");
    ASSERT_MSG(item->model->byteOffset != ST_UNSET, "placement.model->byteOffset != (unsigned)-1");
    // The index is the record's position: with 112 bytes already written, this is placement 2. The
    // array must therefore hold nothing but whole placements.
    item->index = out->Count() / uint32_t(sizeof(StPlacement));
    StPlacement p;
    p.modelOffset = item->model->byteOffset;
    // The item maps model to world, while the stored matrix maps world to model, so that a query
    // can move the segment into the model's space.
    StInvert(item->m, p.matrix);
    p.key = item->key;
    out->Add(reinterpret_cast<const uint8_t*>(&p), sizeof(p));
}

} // namespace

void IStBuildTree(const TArray<const StBuildSolids*>& models, const TArray<StBuildItem>& items,
                  const Rect2f& mapRect, TArray<uint8_t>* nodes, TArray<uint8_t>* placements,
                  TArray<uint8_t>* modelBytes) {
    // Sized once and never grown, because the items keep pointers to its elements.
    std::vector<StModel> built(models.Count());
    for (uint32_t i = 0; i < models.Count(); ++i)
        built[i].solids = models[i];
    std::vector<std::unique_ptr<StItem>> owned;
    std::unique_ptr<StNode> root = StNewNode(mapRect, 0);
    for (const StBuildItem& in : items) {
        StModel* model = &built[in.model];
        // Placements whose model has no solids, or has a solid without corners, are left out of
        // the tree.
        if (!model->solids || !model->solids->flags.Count())
            continue;
        StModelCorners(model);
        if (!model->usable)
            continue;
        auto item = std::make_unique<StItem>();
        item->model = model;
        item->key = in.key;
        ModelBuildTransform(in.pos, in.forward, in.up, in.scale, item->m[0], item->m[1],
                            item->m[2]);
        // Starts inside out, so the first corner sets all four sides. Only x and y are computed,
        // since the tree divides the map in two dimensions.
        Rect2f b = {INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (const Coord3f& c : model->corners) {
            const float x = item->m[0][0] * c.x + item->m[0][1] * c.y + item->m[0][2] * c.z +
                            item->m[0][3];
            const float y = item->m[1][0] * c.x + item->m[1][1] * c.y + item->m[1][2] * c.z +
                            item->m[1][3];
            b = {std::fmin(b.x0, x), std::fmin(b.y0, y), std::fmax(b.x1, x), std::fmax(b.y1, y)};
        }
        ASSERT_MSG(MathRectIsValid(b), "MathRectIsValid(rect)");
        item->bounds = b;
        // Bounds reaching past the map are not clipped. The item is still found, because
        // StQueryLine cuts only at the splits and does not look at node rectangles.
        StInsert(root.get(), item.get());
        owned.push_back(std::move(item));
    }
    // Only models that reached a node are written, each at its first use in walk order. This has
    // to come before the placements, which store the model's offset.
    StWalk(root.get(), [&](StNode* node) {
        for (StItem* item : node->items)
            if (item->model->byteOffset == ST_UNSET)
                StWriteModel(item->model, modelBytes);
    });
    StWalk(root.get(), [&](StNode* node) {
        for (StItem* item : node->items)
            if (item->index == ST_UNSET)
                StWritePlacement(item, placements);
    });
    StWalk(root.get(), [&](StNode* node) {
        ASSERT_MSG(node->byteOffset == ST_UNSET, "node->byteOffset == (unsigned)-1");
        node->byteOffset = nodes->Count();
        // Two child offsets left at 0, meaning no child, until the last walk. A node takes 16
        // bytes plus 4 per item, so a root with 2 items puts child 1 at offset 24.
        MsChunkPut32(nodes, 0);
        MsChunkPut32(nodes, 0);
        MsChunkPutF(nodes, node->split);
        MsChunkPut32(nodes, uint32_t(node->items.size()));
        for (StItem* item : node->items) {
            ASSERT_MSG(item->index != ST_UNSET, "node.models[i]->index != (unsigned)-1");
            MsChunkPut32(nodes, item->index);
        }
    });
    // A separate walk, since a child's offset is not known while its parent is being written.
    StWalk(root.get(), [&](StNode* node) {
        ASSERT_MSG(node->byteOffset != ST_UNSET, "node->byteOffset != (unsigned)-1");
        for (int c = 0; c < 2; ++c)
            if (node->child[c])
                StSet32(nodes, node->byteOffset + 4 * c, node->child[c]->byteOffset);
    });
}

// A model without collision data leaves the solids empty, and IStBuildTree then skips its
// placements.
void StReadSolids(const char16_t* modelName, StBuildSolids* solids) {
    if (HFile file = ModelOpenCollisionData(modelName, nullptr)) {
        TArray<ModelPlane> planes;
        ModelFileReadPlanes(file, &solids->flags, &solids->planeCounts, &planes);
        HandleClose(file);
        for (const ModelPlane& p : planes)
            solids->planes.Add(p.p, 4);
    }
}

void IStBuild(const Props* props, Zones* zones, const Rect2f& mapRect, StSolidsReader read,
              TArray<uint8_t>* nodes, TArray<uint8_t>* placements, TArray<uint8_t>* models) {
    // solids and names grow together, so one index serves both. The solids are held by pointer and
    // the names are not copied, so the rows they come from must outlive the calls to add.
    std::vector<std::unique_ptr<StBuildSolids>> solids;
    std::vector<const char16_t*> names;
    TArray<StBuildItem> items;
    auto add = [&](const char16_t* name, const Coord3f& pos, const Coord3f& forward,
                   const Coord3f& up, float scale, uint32_t key) {
        uint32_t model = 0;
        // Names are compared without regard to case, so two spellings of one file share a model
        // and it is read once.
        while (model < names.size() && StrCmpI(names[model], name))
            ++model;
        if (model == names.size()) {
            names.push_back(name);
            auto s = std::make_unique<StBuildSolids>();
            read(name, s.get());
            solids.push_back(std::move(s));
        }
        items.Add({model, pos, forward, up, scale, key});
    };
    TArray<PropsExportRow> rows;
    if (props)
        PropsExport(props, &rows);
    for (const PropsExportRow& row : rows)
        if (!(row.flags & ST_SKIP_ROW) && row.modelFileName)
            add(row.modelFileName, row.pos, row.forward, row.up, row.scale, row.key);
    // The zone rows keep their model names: the list lives until the tree is written.
    TArray<ZnPlacement> grown;
    if (zones)
        ZonesGetPlacements(zones, 1, true, &grown);
    // Zone objects carry no key, so StSetState cannot reach them and their state stays 0.
    for (const ZnPlacement& p : grown)
        if (p.modelName)
            add(p.modelName, p.position, {0, 1, 0}, p.up, p.scale, ST_NO_KEY);
    TArray<const StBuildSolids*> models2;
    for (const auto& s : solids)
        models2.Add(s.get());
    IStBuildTree(models2, items, mapRect, nodes, placements, models);
}

void StBuild(const Props* props, Zones* zones, const Rect2f& mapRect, TArray<uint8_t>* nodes,
             TArray<uint8_t>* placements, TArray<uint8_t>* models) {
    IStBuild(props, zones, mapRect, StReadSolids, nodes, placements, models);
}

bool StBloat(const MapBloatState* state, const void* stripData, uint32_t stripDataLength,
             MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERT_MSG(stripData || !stripDataLength, "stripData || !stripDataLength");
    ASSERT_MSG(buffer, "buffer");
    if (!state || !state->props)
        return false;
    auto* p = static_cast<const uint8_t*>(stripData);
    const uint8_t* end = p + stripDataLength;
    uint32_t magic, version;
    if (stripDataLength < 8)
        return false;
    std::memcpy(&magic, p, 4);
    std::memcpy(&version, p + 4, 4);
    if (magic != ST_MAGIC || version != ST_VERSION)
        return false;
    // The checked header is passed on unchanged. From here on the buffer has been added to, and a
    // later false does not take those bytes back.
    buffer->Add(p, 8);
    p += 8;
    TArray<uint8_t> nodes, placements, models;
    StBuild(state->props, state->zones,
            {state->params.minX, state->params.minY, state->params.maxX, state->params.maxY},
            &nodes, &placements, &models);
    // The order must match the reads in StReadData. An empty block still gets its tag, because the
    // reader expects all three.
    for (auto [tag, block] : {std::pair{ST_TAG_NODES, &nodes}, std::pair{ST_TAG_PLACEMENTS, &placements},
                              std::pair{ST_TAG_MODELS, &models}}) {
        MsChunkWriteBegin(MAP_STAGE_BLOAT, tag, block->Count(), nullptr, buffer);
        if (block->Count())
            buffer->Add(block->Ptr(), block->Count());
    }
    // p now stands just past the stripped header, where the end marker must follow.
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &p, end, ST_TAG_END, nullptr))
        return false;
    MsChunkWriteBegin(MAP_STAGE_BLOAT, ST_TAG_END, 0, nullptr, buffer);
    if (progress)
        progress->Report(1.0f);
    return true;
}
