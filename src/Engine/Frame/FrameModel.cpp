// The art texture cache, the frame models' materials and their geometry.
#include "Engine/Frame/FrameModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>

namespace {

// Art textures are single-level and never detailed down.
constexpr uint32_t FRAME_MODEL_ART_TEXTURE_FLAGS = 0x30;
constexpr uint32_t FRAME_MODEL_MATERIAL_FLAGS = 0x3E0;
// Layer flags every art layer gets unless the caller's hold FRAME_MODEL_ART_KEEP_FLAGS.
constexpr uint32_t FRAME_MODEL_ART_LAYER_FLAGS = 0x12;
// A caller's flags with this bit reach the material without the art layer flags; the bit itself is
// passed on too.
constexpr uint32_t FRAME_MODEL_ART_KEEP_FLAGS = 0x100000;
// Texture ops from this one draw in sort order 12.
constexpr uint32_t FRAME_MODEL_LATE_TEXOP = 13;
constexpr uint32_t FRAME_MODEL_LATE_SORT = 12;
constexpr uint32_t FRAME_MODEL_OUTLINE_TEXOP = 7;
constexpr uint32_t FRAME_MODEL_OUTLINE_LAYER_FLAGS = 0x400312;

// One cached texture. The entry owns its key string, a heap copy, and one reference to the
// texture; FrameReleaseArtModels gives both back.
struct FrameArtEntry : CHashKeyStrI {
    HGrTexture m_texture = nullptr;
    THashLink<FrameArtEntry> m_link;
};

using FrameArtTable = THash<FrameArtEntry, CHashKeyStrI>;

// The table is built on first use and never destroyed, so no destructor runs for it at exit.
// FrameReleaseArtModels only empties it, and it can be filled again afterwards.
FrameArtTable& FrameArtCache() {
    static auto* s_frameArtCache = new FrameArtTable(LinkOffset<FrameArtEntry>(&FrameArtEntry::m_link), 16);
    return *s_frameArtCache;
}

// Kept in step with the table by hand: every Add raises it and every Remove lowers it.
uint32_t s_frameArtCount;

void FrameModelSet(FrameModelVertex* vertex, float x, float y, float s, float t) {
    *vertex = {x, y, 0, s, t};
}

// The inner line pair of one axis of a border and its texture coordinates.
struct FrameBorderAxis {
    // Positions of the two lines that separate the borders from the middle, in the order of p0 and
    // p1, so inner0 is the larger one when the axis is mirrored.
    float inner0, inner1;
    float tex0, tex1;
};

// Squeezes texture coordinates from 0..1 into half..1 - half, so that sampling stays between the
// centres of the art's outermost texels. With 64 texels and borders of 16, half is 0.0078125, tex0
// is 0.25390625 and tex1 is 0.74609375.
FrameBorderAxis FrameModelBorderAxis(float p0, float p1, float b0, float b1, float art) {
    const float half = 0.5f / art;
    FrameBorderAxis axis;
    // An axis of no length counts as mirrored. Both borders run inwards from their own end in
    // either direction.
    const bool mirrored = p1 <= p0;
    axis.inner0 = mirrored ? p0 - b0 : p0 + b0;
    axis.inner1 = mirrored ? p1 + b1 : p1 - b1;
    // The borders cross only when together they are longer than the axis, so the sum that divides
    // the split below is above zero. Two zero borders on an empty axis do not cross.
    const bool crossed = mirrored ? axis.inner0 < axis.inner1 : axis.inner0 > axis.inner1;
    if (!crossed) {
        axis.tex0 = (b0 / art) * (1 - 2 * half) + half;
        axis.tex1 = (1 - b1 / art) * (1 - 2 * half) + half;
        return axis;
    }
    // Narrower than both borders: split in their ratio and show the art's edges only.
    const float split = p0 + (p1 - p0) * b0 / (b0 + b1);
    // Both inner lines fall together and the middle part gets no width. For 0 to 20 with borders
    // 30 and 10 the split is 15; on 64 texels tex0 becomes 15/64 and tex1 becomes 1 - 5/64, so the
    // borders are cut off rather than squashed.
    axis.inner0 = axis.inner1 = split;
    axis.tex0 = std::fabs(split - p0) / art;
    axis.tex1 = 1 - std::fabs(p1 - split) / art;
    return axis;
}

// Layer flags the art image and border models add to the caller's.
constexpr uint32_t FRAME_MODEL_ART_MODEL_FLAGS = 0x180;

// The model over the geometry and material (both references stay the caller's).
HGrModel FrameModelMake(const FrameModelVertex* vertices, uint32_t vertexCount, const uint16_t* indices,
                        uint32_t indexCount, HGrMaterial material) {
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_MODEL_FVF, vertices, indexCount, indices, 0);
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    ASSERT_MSG(model, "model");
    // The geoset was created here, so its local handle is closed once the model has been made from
    // it. The material belongs to the caller and is left open.
    HandleClose(geoset);
    GrModelSetUserData(model, FRAME_MODEL_USER_DATA);
    GrModelSetRenderGroup(model, FRAME_MODEL_RENDER_GROUP);
    // The identity has to be in place before the model is given its world transform. Whatever the
    // caller had set as the world transform is lost.
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrModelSetWorldTransform(model, 0);
    return model;
}

} // namespace

// The texture coordinates are used as passed, without the half-texel inset that art images get.
HGrModel FrameModelCreateQuad(const Rect2f& rect, const Coord2f& texPos, const Coord2f& texEnd,
                              HGrMaterial material) {
    FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES];
    uint16_t indices[FRAME_MODEL_QUAD_INDICES];
    FrameModelQuadData(rect, texPos, texEnd, vertices, indices);
    return FrameModelMake(vertices, FRAME_MODEL_QUAD_VERTICES, indices, FRAME_MODEL_QUAD_INDICES, material);
}

HGrModel FrameModelCreateArtImage(const Rect2f& rect, const char16_t* artFileName, const Coord2u& artDims,
                                  const Coord2u& imgPos, const Coord2u& imgDims, uint32_t texOp,
                                  uint32_t layerFlags) {
    // Flags are added in two steps, here and in FrameModelCreateArtMaterial. A caller's 0 ends up
    // as 0x192; a caller's 0x100000 ends up as 0x100180.
    HGrMaterial material =
        FrameModelCreateArtMaterial(artFileName, texOp, layerFlags | FRAME_MODEL_ART_MODEL_FLAGS);
    FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES];
    uint16_t indices[FRAME_MODEL_QUAD_INDICES];
    FrameModelArtImageData(rect, artDims, imgPos, imgDims, vertices, indices);
    HGrModel model =
        FrameModelMake(vertices, FRAME_MODEL_QUAD_VERTICES, indices, FRAME_MODEL_QUAD_INDICES, material);
    // The material was made for this model alone, so the local reference is dropped once the model
    // has been created.
    HandleClose(material);
    return model;
}

// Each outline makes its own texture and material; nothing goes through the art cache, so equal
// colours and patterns are not shared.
HGrModel FrameModelCreateOutline(const Rect2f& rect, uint32_t color, uint32_t pattern) {
    HGrMaterial material = FrameModelCreateOutlineMaterial(color, pattern);
    FrameModelVertex vertices[FRAME_MODEL_OUTLINE_VERTICES];
    uint16_t indices[FRAME_MODEL_OUTLINE_INDICES];
    FrameModelOutlineData(rect, vertices, indices);
    HGrModel model =
        FrameModelMake(vertices, FRAME_MODEL_OUTLINE_VERTICES, indices, FRAME_MODEL_OUTLINE_INDICES, material);
    HandleClose(material);
    return model;
}

HGrModel FrameModelCreateBorder(const Rect2f& rect, const float borders[4], const char16_t* artFileName,
                                const Coord2u& artDims, uint32_t texOp, uint32_t layerFlags) {
    HGrMaterial material =
        FrameModelCreateArtMaterial(artFileName, texOp, layerFlags | FRAME_MODEL_ART_MODEL_FLAGS);
    FrameModelVertex vertices[FRAME_MODEL_BORDER_VERTICES];
    uint16_t indices[FRAME_MODEL_BORDER_INDICES];
    FrameModelBorderData(rect, borders, artDims, vertices, indices);
    HGrModel model =
        FrameModelMake(vertices, FRAME_MODEL_BORDER_VERTICES, indices, FRAME_MODEL_BORDER_INDICES, material);
    HandleClose(material);
    return model;
}

// A miss loads the file and adds an entry, so later calls with the same name return the same
// handle. No reference is added for the caller, who must therefore not close the result.
HGrTexture FrameArtGetTexture(const char16_t* artFileName) {
    ASSERT_MSG(artFileName, "artFileName");
    FrameArtEntry* entry = FrameArtCache().Find(CHashKeyStrI(artFileName));
    if (!entry) {
        HGrTexture texture = GrTextureCreateFromFile(artFileName, FRAME_MODEL_ART_TEXTURE_FLAGS);
        ASSERT_MSG(texture, "texture");
        entry = new FrameArtEntry;
        // The key must outlive the caller's buffer, so the entry gets its own copy of the name.
        entry->SetString(StrDup(artFileName));
        entry->m_texture = texture;
        FrameArtCache().Add(entry);
        ++s_frameArtCount;
    }
    return entry->m_texture;
}

// Takes the head entry until the table is empty. Each entry leaves the table before its key is
// freed, so the table never holds a key that is already gone. A later FrameArtGetTexture loads the
// file again.
void FrameReleaseArtModels() {
    FrameArtTable& cache = FrameArtCache();
    while (FrameArtEntry* entry = cache.Head()) {
        cache.Remove(entry);
        HandleClose(entry->m_texture);
        MemFree(const_cast<char16_t*>(entry->GetString()));
        delete entry;
        --s_frameArtCount;
    }
}

uint32_t FrameArtGetCount() {
    return s_frameArtCount;
}

// The texture is borrowed from the cache and so is not closed here, unlike the one in
// FrameModelCreateOutlineMaterial.
HGrMaterial FrameModelCreateArtMaterial(const char16_t* artFileName, uint32_t texOp, uint32_t layerFlags) {
    HGrTexture texture = FrameArtGetTexture(artFileName);
    if (!(layerFlags & FRAME_MODEL_ART_KEEP_FLAGS))
        layerFlags |= FRAME_MODEL_ART_LAYER_FLAGS;
    // Texture op 12 still gets sort order 0, and 13 is the first to get 12.
    const uint32_t sortOrder = texOp < FRAME_MODEL_LATE_TEXOP ? 0 : FRAME_MODEL_LATE_SORT;
    return GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, FRAME_MODEL_MATERIAL_FLAGS,
                            sortOrder);
}

HGrTexture FrameModelCreateOutlineTexture(uint32_t color, uint32_t pattern) {
    const Coord2u dims = {FRAME_MODEL_OUTLINE_SIDE, FRAME_MODEL_OUTLINE_SIDE};
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    uint32_t row[FRAME_MODEL_OUTLINE_SIDE];
    // The pattern has 32 bits and the row 32 texels, so each bit fills exactly one. Clear bits
    // become 0, which has zero alpha as well. Pattern 0x0000FFFF lights texels 0 to 15 and leaves
    // 16 to 31 empty.
    for (uint32_t i = 0; i < FRAME_MODEL_OUTLINE_SIDE; ++i)
        row[i] = (pattern >> i) & 1 ? color : 0;
    // Every row is the same, so the vertical coordinate does not matter and the outline vertices
    // can all use t = 0. Rows are packed without gaps, 128 bytes each.
    for (uint32_t y = 0; y < FRAME_MODEL_OUTLINE_SIDE; ++y)
        MemCopy(image[0] + y * sizeof(row), row, sizeof(row));
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB_8888, dims, 1, FRAME_MODEL_ART_TEXTURE_FLAGS);
    GrImageFree(image);
    ASSERT_MSG(texture, "texture");
    return texture;
}

HGrMaterial FrameModelCreateOutlineMaterial(uint32_t color, uint32_t pattern) {
    HGrTexture texture = FrameModelCreateOutlineTexture(color, pattern);
    const uint32_t op = FRAME_MODEL_OUTLINE_TEXOP, flags = FRAME_MODEL_OUTLINE_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, FRAME_MODEL_MATERIAL_FLAGS, 0);
    // This texture is in no cache, so the local reference has to be closed after the material is
    // created.
    HandleClose(texture);
    return material;
}

void FrameModelQuadData(const Rect2f& rect, const Coord2f& texPos, const Coord2f& texEnd,
                        FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES],
                        uint16_t indices[FRAME_MODEL_QUAD_INDICES]) {
    // The corners run bottom left, bottom right, top left, top right. texPos belongs to the top
    // left corner and texEnd to the bottom right, hence the swapped t values.
    FrameModelSet(&vertices[0], rect.x0, rect.y0, texPos.x, texEnd.y);
    FrameModelSet(&vertices[1], rect.x1, rect.y0, texEnd.x, texEnd.y);
    FrameModelSet(&vertices[2], rect.x0, rect.y1, texPos.x, texPos.y);
    FrameModelSet(&vertices[3], rect.x1, rect.y1, texEnd.x, texPos.y);
    // Both triangles run clockwise with y up, sharing the diagonal from corner 1 to corner 2.
    static const uint16_t s_frameQuadIndices[FRAME_MODEL_QUAD_INDICES] = {0, 2, 1, 1, 2, 3};
    MemCopy(indices, s_frameQuadIndices, sizeof(s_frameQuadIndices));
}

void FrameModelArtImageData(const Rect2f& rect, const Coord2u& artDims, const Coord2u& imgPos,
                            const Coord2u& imgDims, FrameModelVertex vertices[FRAME_MODEL_QUAD_VERTICES],
                            uint16_t indices[FRAME_MODEL_QUAD_INDICES]) {
    // The dimensions are divisors below, so neither may be zero.
    ASSERT_MSG(artDims.x && artDims.y, "artDims.x && artDims.y");
    const float aw = float(artDims.x), ah = float(artDims.y);
    // The inset puts the ends on texel centres, which keeps filtering from pulling in neighbouring
    // images of the same art. For an image 32 texels wide at 64 in art 256 wide, s runs from
    // 64.5/256 to 95.5/256.
    const float s0 = float(imgPos.x) / aw + 0.5f / aw;
    const float s1 = float(imgPos.x + imgDims.x) / aw - 0.5f / aw;
    const float t0 = float(imgPos.y) / ah + 0.5f / ah;
    const float t1 = float(imgPos.y + imgDims.y) / ah - 0.5f / ah;
    FrameModelSet(&vertices[0], rect.x0, rect.y0, s0, t1);
    FrameModelSet(&vertices[1], rect.x1, rect.y0, s1, t1);
    FrameModelSet(&vertices[2], rect.x1, rect.y1, s1, t0);
    FrameModelSet(&vertices[3], rect.x0, rect.y1, s0, t0);
    // The corners here go round the rectangle, unlike those of FrameModelQuadData, so the two
    // index tables cannot be exchanged. The triangles are clockwise here as well.
    static const uint16_t s_frameArtIndices[FRAME_MODEL_QUAD_INDICES] = {0, 2, 1, 0, 3, 2};
    MemCopy(indices, s_frameArtIndices, sizeof(s_frameArtIndices));
}

void FrameModelOutlineData(const Rect2f& rect, FrameModelVertex vertices[FRAME_MODEL_OUTLINE_VERTICES],
                           uint16_t indices[FRAME_MODEL_OUTLINE_INDICES]) {
    const float side = float(FRAME_MODEL_OUTLINE_SIDE);
    // One repeat covers 32 units, so the pattern keeps its scale whatever the rectangle's size: an
    // edge 100 long gets s from 0 to 3.125.
    const float across = (rect.x1 - rect.x0) / side, up = (rect.y1 - rect.y0) / side;
    FrameModelSet(&vertices[0], rect.x0, rect.y0, 0, 0);
    FrameModelSet(&vertices[1], rect.x1, rect.y0, across, 0);
    FrameModelSet(&vertices[2], rect.x0, rect.y1, 0, 0);
    FrameModelSet(&vertices[3], rect.x1, rect.y1, across, 0);
    // The corners appear a second time because the vertical edges need their own s, which counts
    // along the height and starts at 0 at the bottom.
    FrameModelSet(&vertices[4], rect.x0, rect.y0, 0, 0);
    FrameModelSet(&vertices[5], rect.x0, rect.y1, up, 0);
    FrameModelSet(&vertices[6], rect.x1, rect.y0, 0, 0);
    FrameModelSet(&vertices[7], rect.x1, rect.y1, up, 0);
    // One triangle for each edge, in the order bottom, top, left, right. Its last index is
    // repeated, so it has no area and shows only as a line.
    static const uint16_t s_frameOutlineIndices[FRAME_MODEL_OUTLINE_INDICES] = {0, 1, 1, 2, 3, 3, 4, 5, 5, 6, 7, 7};
    MemCopy(indices, s_frameOutlineIndices, sizeof(s_frameOutlineIndices));
}

void FrameModelBorderData(const Rect2f& rect, const float borders[4], const Coord2u& artDims,
                          FrameModelVertex vertices[FRAME_MODEL_BORDER_VERTICES],
                          uint16_t indices[FRAME_MODEL_BORDER_INDICES]) {
    ASSERT_MSG(artDims.x && artDims.y, "artDims.x && artDims.y");
    const float aw = float(artDims.x), ah = float(artDims.y);
    const float hx = 0.5f / aw, hy = 0.5f / ah;
    const FrameBorderAxis ax = FrameModelBorderAxis(rect.x0, rect.x1, borders[0], borders[2], aw);
    const FrameBorderAxis ay = FrameModelBorderAxis(rect.y0, rect.y1, borders[1], borders[3], ah);
    const float xs[4] = {rect.x0, ax.inner0, ax.inner1, rect.x1};
    const float ys[4] = {rect.y0, ay.inner0, ay.inner1, rect.y1};
    const float ss[4] = {hx, ax.tex0, ax.tex1, 1 - hx};
    // The rectangle's bottom row takes the art's bottom row; the band at y0 reads the
    // art's bottom band (b3) and the band at y1 its top band (b1).
    const float ts[4] = {1 - hy, ay.tex1, ay.tex0, hy};
    // A grid of 4 by 4 vertices, stored row by row from y0 upwards, so that vertex row * 4 +
    // column lies at xs[column], ys[row]. The index loop below depends on this numbering.
    for (uint32_t row = 0; row < 4; ++row)
        for (uint32_t column = 0; column < 4; ++column)
            FrameModelSet(&vertices[row * 4 + column], xs[column], ys[row], ss[column], ts[row]);
    uint16_t* index = indices;
    for (uint32_t row = 0; row < 3; ++row) {
        for (uint32_t column = 0; column < 3; ++column) {
            // The cell's lower left vertex; a + 4 is the one above it. The middle cell has a = 5
            // and gives 5, 9, 6 and 6, 9, 10. Nine cells of six indices fill the 54 exactly.
            const uint16_t a = uint16_t(row * 4 + column);
            const uint16_t cell[6] = {a, uint16_t(a + 4), uint16_t(a + 1), uint16_t(a + 1), uint16_t(a + 4),
                                      uint16_t(a + 5)};
            MemCopy(index, cell, sizeof(cell));
            index += 6;
        }
    }
}
