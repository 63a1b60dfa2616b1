/*
 * Checks zone handling from three sides: geometry, definitions and models, and the byte payloads
 * that carry zones. Polygons are added straight to a Zones record, and the resulting trees and
 * coverage maps are compared with slow oracles worked out from the polygon itself. Payloads start
 * as plain structs, are serialised in a stripped or a bloated form, and go through ZonesBloat and
 * ZonesImport. A bloated payload needs coverage offsets and rectangles that match its polygons, so
 * those tests first build a reference record and copy its values over. Several results are pinned
 * as hashes or exact floats, so a change in float arithmetic, random draws or insertion order
 * shows up as a failure.
 */
#include "Engine/Map/Zone/Zones.h"

#include "../../Model/MdlWriter.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Poly = std::vector<Coord2f>;

// Whole cells of 16 tiles: the partition counts on it.
const Rect2f kMap = {0, 0, 6144, 6144};

// Least significant byte first, whatever the host's order: 0x01020304 is stored as 04 03 02 01.
void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}
// The float's bits travel unchanged, so tests can compare a value read back with exact equality.
void PutF(Bytes* b, float f) {
    Put32(b, std::bit_cast<uint32_t>(f));
}
// Each byte is widened before its shift; a plain uint8_t would be promoted to int, and shifting by
// 24 could reach the sign bit.
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
float GetF(const uint8_t* p) {
    return std::bit_cast<float>(Get32(p));
}

// The defaults describe a layer the import accepts: scale variance within 0 to 0.5, a pattern
// below 5 and one model. A damage test can therefore change one field and know what caused the
// rejection.
struct TLayer {
    uint32_t rangeClass = 0;
    float spacing = 5, exclusion = 0, density = 1, scaleVariance = 0.25f;
    uint8_t pattern = 0;
    uint32_t models = 1;
};
// An explicit modelCount lets a test write a definition whose total disagrees with its layers.
struct TDef {
    uint32_t id = 0;
    std::vector<TLayer> layers;
    int32_t modelCount = -1; // -1: the layers' sum
};
// A zone written in one stage uses altitude or quant, not both, and the two need not agree. The
// offset and rectangle are written only to a bloated payload and have to be filled in from a built
// reference first.
struct TZone {
    uint32_t defId = 0;
    uint8_t seed = 0;
    float altitude = 0;  // Bloated
    uint16_t quant = 0;  // Stripped
    Poly vertices;
    uint32_t coverageOffset = 0;
    int32_t rect[4] = {};
};
// A size code takes four bits, 0 to 15, because two of them share a byte; a larger one would spill
// into its neighbour.
struct TPayload {
    std::vector<TDef> defs;
    std::vector<std::pair<uint32_t, uint8_t>> ground; // name index, size code
    std::vector<TZone> zones;
    Bytes coverage;
};

// A payload in either stage; Stripped: header byte version, named definitions, a u32
// after tags 1 and 3, quantised altitudes, no coverage.
Bytes Write(const TPayload& p, bool stripped) {
    Bytes b;
    Put32(&b, ZONES_SIGNATURE);
    if (stripped)
        b.push_back(ZONES_VERSION);
    else
        Put32(&b, ZONES_VERSION);
    // The definitions go to a buffer of their own because their byte size is written ahead of
    // them.
    Bytes defs;
    Put32(&defs, uint32_t(p.defs.size()));
    for (const TDef& d : p.defs) {
        Put32(&defs, d.id);
        // A name and a second string in 16-bit characters, "d" and "f", each closed by a zero: 6
        // bytes per definition that the bloated form does not have.
        if (stripped)
            defs.insert(defs.end(), {'d', 0, 'f', 0, 0, 0});
        uint32_t total = 0;
        for (const TLayer& l : d.layers)
            total += l.models;
        // The written count also sizes the two per-model arrays below, so an override leaves a
        // definition that is well formed in itself and wrong only against its layers.
        const uint32_t m = d.modelCount < 0 ? total : uint32_t(d.modelCount);
        Put32(&defs, uint32_t(d.layers.size()));
        Put32(&defs, m);
        // Fields are stored column by column: the range class of each layer, then each spacing,
        // and so on. A layer adds up to 5 * 4 + 1 + 4 = 25 bytes.
        for (const TLayer& l : d.layers)
            Put32(&defs, l.rangeClass);
        for (const TLayer& l : d.layers)
            PutF(&defs, l.spacing);
        for (const TLayer& l : d.layers)
            PutF(&defs, l.exclusion);
        for (const TLayer& l : d.layers)
            PutF(&defs, l.density);
        for (const TLayer& l : d.layers)
            PutF(&defs, l.scaleVariance);
        for (const TLayer& l : d.layers)
            defs.push_back(l.pattern);
        for (const TLayer& l : d.layers)
            Put32(&defs, l.models);
        // Two parallel arrays, 8 bytes per model in all. The values differ from model to model, so
        // a shifted read would not go unnoticed in the bytes.
        for (uint32_t k = 0; k < m; ++k)
            PutF(&defs, float(k + 1));
        for (uint32_t k = 0; k < m; ++k)
            Put32(&defs, k * 3);
    }
    b.push_back(1);
    Put32(&b, uint32_t(defs.size()));
    b.insert(b.end(), defs.begin(), defs.end());

    Bytes ground;
    // The entry count is a single byte, which limits a payload written here to 255 entries.
    ground.push_back(uint8_t(p.ground.size()));
    for (auto [index, code] : p.ground)
        Put32(&ground, index);
    // Two codes to a byte, the earlier entry in the low nibble. Codes 0, 15, 5 become F0 05; with
    // an odd count the last high nibble stays 0.
    for (size_t i = 0; i < p.ground.size(); i += 2)
        ground.push_back(uint8_t(p.ground[i].second |
                                 (i + 1 < p.ground.size() ? p.ground[i + 1].second << 4 : 0)));
    b.push_back(2);
    Put32(&b, uint32_t(ground.size()));
    b.insert(b.end(), ground.begin(), ground.end());

    b.push_back(3);
    // The declared size covers the zone count alone. The zone records follow outside it, so a
    // reader that skipped this chunk by its size would land in the first record.
    Put32(&b, 4);
    Put32(&b, uint32_t(p.zones.size()));
    for (const TZone& z : p.zones) {
        Put32(&b, z.defId);
        b.push_back(z.seed);
        if (stripped) {
            b.push_back(uint8_t(z.quant));
            b.push_back(uint8_t(z.quant >> 8));
        } else {
            PutF(&b, z.altitude);
        }
        Put32(&b, uint32_t(z.vertices.size()));
        for (Coord2f v : z.vertices) {
            PutF(&b, v.x);
            PutF(&b, v.y);
        }
        // 20 bytes more per zone: the byte offset of its coverage map and the four sides of the
        // cell rectangle.
        if (!stripped) {
            Put32(&b, z.coverageOffset);
            for (int32_t v : z.rect)
                Put32(&b, uint32_t(v));
        }
    }
    if (!stripped) {
        b.push_back(4);
        Put32(&b, uint32_t(p.coverage.size()));
        b.insert(b.end(), p.coverage.begin(), p.coverage.end());
    }
    // The end marker is a tag with a zero size, 5 bytes in all.
    b.push_back(255);
    Put32(&b, 0);
    return b;
}

// The copy has no spare capacity behind the data, unlike a vector, so a memory checker can notice
// a read past the end. Empty input still gets one byte and hence a real pointer, and skips memcpy
// because data() may then be null.
std::unique_ptr<uint8_t[]> Exact(const Bytes& in) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() ? in.size() : 1]);
    if (!in.empty())
        std::memcpy(copy.get(), in.data(), in.size());
    return copy;
}

// Each name ends in a zero, and the literal's own terminator adds the empty name that closes the
// list. The sample definitions take the first four names; a ground index of 4 is rejected even
// though a fifth name stands here.
const char16_t kNames[] = u"a.mdl\0b.mdl\0C.mdl\0d.mdl\0e.mdl\0";

// The exact copy lives until the end of the full expression, so it is freed as soon as the import
// returns; the record is then used without it. A failed import gives null, and a successful one is
// released by the caller with ZonesDestroy.
Zones* Import(const Bytes& in, const char16_t* names = kNames) {
    return ZonesImport(kMap, 0, uint32_t(in.size()), Exact(in).get(), names);
}
// The array starts with one marker byte. It has to survive the call, and the output is taken from
// behind it, so a failure that appends nothing leaves out empty.
bool Bloat(const Bytes& in, Bytes* out) {
    TArray<uint8_t> array;
    array.Add(0xEE); // what the caller had stays
    const bool ok = ZonesBloat(kMap, 0, uint32_t(in.size()), Exact(in).get(), &array);
    EXPECT_EQ(array[0], 0xEE);
    out->assign(array.Ptr() + 1, array.Ptr() + array.Count());
    return ok;
}

// Interior in front of each edge: clockwise with y up.
const Poly kTriangle = {{1000.5f, 1000.5f}, {1300.25f, 2200.75f}, {2500.5f, 900.25f}};
// The notch makes this concave: the line through an inner edge runs on across the polygon and can
// cut another edge, which a convex shape cannot show.
const Poly kEll = {{500.5f, 500.5f},   {500.5f, 2500.25f},  {1100.75f, 2500.25f},
                   {1100.75f, 1100.5f}, {2300.25f, 1100.5f}, {2300.25f, 500.5f}};
// Tips and notches alternate, so the result has 2 * points vertices: 7 gives 14, 60 gives 120. The
// negative angle step makes the order clockwise, as the interior rule needs.
Poly Star(float cx, float cy, float outer, float inner, uint32_t points) {
    Poly p;
    for (uint32_t k = 0; k < 2 * points; ++k) {
        const double a = -3.141592653589793 * double(k) / double(points) + 0.05;
        const float r = k % 2 ? inner : outer;
        p.push_back({cx + r * float(std::cos(a)), cy + r * float(std::sin(a))});
    }
    return p;
}
const Poly kStar = Star(3000.3f, 3000.7f, 1500, 550, 7);

// Crossing-number oracle.
bool Inside(const Poly& p, Coord2f q) {
    // Each edge that crosses the horizontal line through q to the right of q flips the answer; an
    // odd number of flips means inside.
    bool in = false;
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++) {
        // The strict comparison on both ends counts a vertex at q's height for one of two edges
        // passing through it, not both. A horizontal edge fails the test too, so the division
        // below cannot be by zero.
        if ((p[i].y > q.y) != (p[j].y > q.y) &&
            q.x < (p[j].x - p[i].x) * (q.y - p[i].y) / (p[j].y - p[i].y) + p[i].x)
            in = !in;
    }
    return in;
}
double DistSeg(Coord2f q, Coord2f a, Coord2f b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    // t is where q projects onto the line, 0 at a and 1 at b. Clamping it makes the nearer end
    // point the closest one beyond either end. The ends must differ, or the division is 0 / 0.
    double t = ((q.x - a.x) * dx + (q.y - a.y) * dy) / (dx * dx + dy * dy);
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    const double ex = a.x + t * dx - q.x, ey = a.y + t * dy - q.y;
    return std::sqrt(ex * ex + ey * ey);
}
double DistBoundary(const Poly& p, Coord2f q) {
    // The modulo closes the polygon from the last vertex to the first. Without vertices the start
    // value 1e30 would come back.
    double best = 1e30;
    for (size_t i = 0; i < p.size(); ++i)
        best = std::min(best, DistSeg(q, p[i], p[(i + 1) % p.size()]));
    return best;
}
bool SegmentsCross(Coord2f a, Coord2f b, Coord2f c, Coord2f d) {
    auto cross = [](Coord2f o, Coord2f p, Coord2f q) {
        return double(p.x - o.x) * (q.y - o.y) - double(p.y - o.y) * (q.x - o.x);
    };
    // d1 and d2 say on which side of the line cd the points a and b lie, d3 and d4 the same for c
    // and d against ab. A point exactly on a line counts with the negative side, so collinear
    // segments do not cross, and a boundary running along a cell side leaves the decision to the
    // corner.
    const double d1 = cross(c, d, a), d2 = cross(c, d, b), d3 = cross(a, b, c),
                 d4 = cross(a, b, d);
    return ((d1 > 0) != (d2 > 0)) && ((d3 > 0) != (d4 > 0));
}
// The cell value from the polygon itself: a side crossed by the boundary, else the
// corner decides (every side inside, or every side outside).
uint32_t CoverOracle(const Poly& p, int32_t x, int32_t y) {
    // A coverage cell is 192 units wide, so the 6144 unit map has 32 cells a side. The corners go
    // round the cell, which makes corner k and corner k + 1 one of its sides.
    const float s = 192, X = s * float(x), Y = s * float(y);
    const Coord2f c[4] = {{X, Y}, {X + s, Y}, {X + s, Y + s}, {X, Y + s}};
    for (int k = 0; k < 4; ++k)
        for (size_t i = 0; i < p.size(); ++i)
            if (SegmentsCross(c[k], c[(k + 1) % 4], p[i], p[(i + 1) % p.size()]))
                return ZONE_COVER_PARTIAL;
    // A polygon lying wholly within a cell crosses none of its sides and leaves the corner
    // outside, so that cell counts as outside.
    return Inside(p, c[0]) ? ZONE_COVER_INSIDE : ZONE_COVER_OUTSIDE;
}
uint32_t CoverAt(const Zones* zones, const IZones::Zone* zone, int32_t x, int32_t y) {
    const int32_t* r = zone->coverageRect;
    // Cells are numbered row by row inside the zone's own rectangle, four to a byte with the first
    // in the top bits. In an 8 wide map, column 5 of row 1 is cell 13: byte 3, shift 4. For a byte
    // D0 that gives 1. The position must lie in the rectangle, whose right and far sides are
    // exclusive.
    const uint32_t u = uint32_t((y - r[1]) * (r[2] - r[0]) + (x - r[0]));
    return (zones->pop.coverage[zone->coverageOffset + u / 4] >> (6 - 2 * (u % 4))) & 3;
}

// A bloat-only record holding the polygons, with their coverage maps.
std::unique_ptr<Zones> Build(const std::vector<Poly>& polys, const Rect2f& map = kMap,
                             bool coverage = true) {
    auto zones = std::make_unique<Zones>(map, 0, false);
    // An offset of uint32_t(-1) asks the call to compute the coverage map; otherwise the given
    // offset and this empty rectangle are handed over. The zones get definition 0, that is, none.
    const int32_t rect[4] = {};
    for (const Poly& p : polys)
        ZnZonePopAddZone(zones.get(), 0, uint32_t(p.size()), p.data(), 0, 0,
                         coverage ? uint32_t(-1) : 0, rect);
    return zones;
}

TEST(ZnBsp, TreesAgreeWithTheBruteForceInsideTest) {
    auto zones = Build({kTriangle, kEll, kStar});
    const Poly* polys[3] = {&kTriangle, &kEll, &kStar};
    // The fixed seed makes the same points come up on each run. Braced initialisers are evaluated
    // left to right, so x is the earlier draw of a pair.
    CRandom rng;
    rng.Seed(77);
    for (uint32_t z = 0; z < 3; ++z) {
        const IZones::Zone* zone = zones->pop.zones[z];
        uint32_t inside = 0, discs = 0;
        for (uint32_t i = 0; i < 4000; ++i) {
            const Coord2f q = {float(rng.Get() % 600000) / 100.0f,
                               float(rng.Get() % 600000) / 100.0f};
            const double edge = DistBoundary(*polys[z], q);
            // This close to an edge, float rounding may put the tree and the oracle on different
            // sides, so such points prove nothing.
            if (edge < 0.01)
                continue;
            const bool in = Inside(*polys[z], q);
            ASSERT_EQ(ZnZoneTestPoint(&zones->pop, zone, q), in) << z << " " << q.x << "," << q.y;
            inside += in;
            // Conservative: an accepted disc lies inside.
            const float r = float(rng.Get() % 300);
            // One way only: the tree may refuse a disc that would fit, but must not accept one
            // that does not. The 0.999 leaves room for the small overreach the disc test allows.
            if (ZnZoneTestCircle(&zones->pop, zone, q, r)) {
                ++discs;
                EXPECT_TRUE(in && edge >= r * 0.999) << z << " " << q.x << "," << q.y << " r " << r;
            }
        }
        // Guards against a vacuous pass: a tree that refused everything would otherwise satisfy
        // the disc check.
        EXPECT_GT(inside, 100u) << z;
        EXPECT_GT(discs, 20u) << z;
    }
    // Both stacks are scratch space shared by the zones of this record, so builds and queries have
    // to leave them empty.
    EXPECT_EQ(zones->pop.buildStack.Count(), 0u);
    EXPECT_EQ(zones->pop.nodeStack.Count(), 0u);
}

TEST(ZnBsp, TriangleShufflesTwoEdgesThenInsertsTheClosingOne) {
    auto zones = Build({kTriangle}, kMap, false);
    const IZones::Zone* zone = zones->pop.zones[0];
    // The build frees its stack.
    EXPECT_EQ(zones->pop.buildStack.Alloc(), 0u);
    // Replays the build's shuffle with the same generator seeded with 0. The first two edges each
    // swap with a drawn one of the two; the closing edge takes no part and is inserted last. An
    // extra draw in the build would change the order expected here.
    CRandom rng;
    rng.Seed(0);
    uint32_t e[2] = {0, 1};
    for (uint32_t j = 0; j < 2; ++j)
        std::swap(e[j], e[rng.Get() % 2]);
    // One node per edge: the polygon is convex, so no edge crosses the line of another and nothing
    // is split.
    ASSERT_EQ(zones->pop.nodes.Count(), 3u);
    ASSERT_EQ(zone->bspRoot, 0);
    const ZnBspNode* n = zones->pop.nodes.Ptr();
    for (uint32_t j = 0; j < 2; ++j) {
        EXPECT_EQ(n[j].origin.x, kTriangle[e[j]].x) << j;
        EXPECT_EQ(n[j].direction.y, kTriangle[e[j] + 1].y - kTriangle[e[j]].y) << j;
    }
    // The closing edge runs from the last vertex back to vertex 0.
    EXPECT_EQ(n[2].origin.x, kTriangle[2].x);
    EXPECT_EQ(n[2].direction.x, kTriangle[0].x - kTriangle[2].x);
    // Each later edge hangs in front of the earlier ones (the interior side).
    EXPECT_EQ(n[0].back, -1);
    EXPECT_EQ(n[0].front, 1);
    EXPECT_EQ(n[1].front, 2);
}

TEST(ZnBsp, LinesBoundariesAndSplits) {
    // A square with a vertex in the middle of its left edge: that edge's halves are
    // collinear, and whichever comes later lies behind the earlier one.
    const Poly square = {{0, 0}, {0, 500}, {0, 1000}, {1000, 1000}, {1000, 0}};
    auto zones = Build({square});
    const ZnZonePop* pop = &zones->pop;
    const IZones::Zone* zone = pop->zones[0];
    const ZnBspNode* n = pop->nodes.Ptr();
    // The shuffle decides which half is inserted first, so both nodes are looked up by origin.
    // Nodes are appended as they are inserted, which makes the smaller index the earlier one.
    int32_t lower = -1, upper = -1;
    for (uint32_t i = 0; i < pop->nodes.Count(); ++i) {
        if (n[i].origin.x == 0 && n[i].origin.y == 0 && n[i].direction.x == 0)
            lower = int32_t(i);
        if (n[i].origin.x == 0 && n[i].origin.y == 500)
            upper = int32_t(i);
    }
    ASSERT_GE(lower, 0);
    ASSERT_GE(upper, 0);
    const int32_t first = std::min(lower, upper), later = std::max(lower, upper);
    // Searches the whole subtree behind the earlier half, since the later one need not be its
    // direct child. -1 marks a missing child.
    std::vector<int32_t> open = {n[first].back};
    bool behind = false;
    while (!open.empty()) {
        const int32_t c = open.back();
        open.pop_back();
        if (c == -1)
            continue;
        behind = behind || c == later;
        open.push_back(n[c].front);
        open.push_back(n[c].back);
    }
    EXPECT_TRUE(behind);
    // On an edge is outside; on a node's line is behind it.
    EXPECT_FALSE(ZnZoneTestPoint(pop, zone, {0, 300}));
    EXPECT_FALSE(ZnZoneTestPoint(pop, zone, {600, 1000}));
    EXPECT_TRUE(ZnZoneTestPoint(pop, zone, {0.01f, 300}));
    // A disc reaching no edge is accepted; touching an edge rejects it.
    EXPECT_TRUE(ZnZoneTestCircle(&zones->pop, zone, {500, 500}, 400));
    // From the centre each side is 500 away: a radius of 400 leaves 100 to spare, 501 passes each
    // side by 1.
    EXPECT_FALSE(ZnZoneTestCircle(&zones->pop, zone, {500, 500}, 501));
    // This disc reaches no edge either, so it is the position of its centre that must reject it.
    EXPECT_FALSE(ZnZoneTestCircle(&zones->pop, zone, {1500, 500}, 10));

    // Splitting: the part on the origin's side goes to the side of the origin.
    const ZnBspNode vertical = {{0, 0}, {0, 1}, -1, -1};
    ZnBspSegment front, back;
    // The line points up, so x < 0 is behind it. The segment runs from x = -4 to 4 and is cut at
    // half its length: the first half goes to the back, the second starts at 0 in front.
    ZnBspSplitSegment({{-4, 2}, {8, 0}}, vertical, 0.5f, &front, &back);
    EXPECT_EQ(back.origin.x, -4.0f);
    EXPECT_EQ(back.direction.x, 4.0f);
    EXPECT_EQ(front.origin.x, 0.0f);
    EXPECT_EQ(front.direction.x, 4.0f);
    // The cut is made at the fraction passed in, not at a recomputed crossing: a quarter of the
    // way from 4 towards -4 is x = 2, although the line is at 0. The front part keeps direction
    // -2, the back part takes the other -6.
    ZnBspSplitSegment({{4, 2}, {-8, 0}}, vertical, 0.25f, &front, &back);
    EXPECT_EQ(front.origin.x, 4.0f);
    EXPECT_EQ(front.direction.x, -2.0f);
    EXPECT_EQ(back.origin.x, 2.0f);
    EXPECT_EQ(back.direction.x, -6.0f);
}

TEST(ZnBsp, EdgesCrossingWithinTheToleranceAreNotSplit) {
    // Against the line x = 0: crossings at t = 0.00005 and 0.99995 stay whole, 0.0002
    // and 0.9998 split; a segment on the line goes behind it.
    struct {
        // The fraction is the distance to the line over the length: 1 / 20000 = 0.00005 and 1 /
        // 5000 = 0.0002, and likewise 19999 / 20000 and 4999 / 5000 at the far end. An uncut
        // segment goes to the side holding its longer part. One on the line goes behind whichever
        // way it points.
        ZnBspSegment s;
        // Nodes after the insertion, with the line itself counted: 2 for an uncut segment, 3 for a
        // split one.
        uint32_t nodes;
        bool front;
    } cases[] = {{{{-1, 5}, {20000, 0}}, 2, true},   {{{-1, 5}, {5000, 0}}, 3, true},
                 {{{-19999, 5}, {20000, 0}}, 2, false}, {{{-4999, 5}, {5000, 0}}, 3, true},
                 {{{0, 2}, {0, 3}}, 2, false},        {{{0, 9}, {0, -3}}, 2, false}};
    for (const auto& c : cases) {
        ZnZonePop pop(false);
        ZnBspAddNode(&pop, {{0, 0}, {0, 1}});
        ZnBspInsertEdge(&pop, 0, c.s);
        EXPECT_EQ(pop.nodes.Count(), c.nodes) << c.s.origin.x << " " << c.s.direction.x;
        // The side is compared only for uncut segments; a split one has a part on each side.
        if (c.nodes == 2) {
            EXPECT_EQ(c.front ? pop.nodes[0].front : pop.nodes[0].back, 1) << c.s.origin.x;
        }
        EXPECT_EQ(pop.buildStack.Count(), 0u);
    }
}

TEST(ZnBsp, DiscTestUsesTheTableReciprocal) {
    // A half-plane: the line y = 0 with the inside at y < 0. Far along the line from the
    // node's origin, the table reciprocal overstates the distance to the line, so a disc
    // just reaching it is still accepted; a disc reaching further is not.
    ZnZonePop pop(false);
    ZnBspAddNode(&pop, {{0, 0}, {1000, 0}});
    // The disc test needs no polygon, only the root of the tree, so the zone is left otherwise
    // unset.
    IZones::Zone zone;
    zone.bspRoot = 0;
    // The true distance is 99.995, so a radius of 100 crosses the line by 0.005 and still passes.
    // At 99.9 it crosses by 0.1 and fails. The last disc stands on the far side of the line.
    EXPECT_TRUE(ZnZoneTestCircle(&pop, &zone, {3000, -99.995f}, 100));
    EXPECT_FALSE(ZnZoneTestCircle(&pop, &zone, {3000, -99.9f}, 100));
    EXPECT_FALSE(ZnZoneTestCircle(&pop, &zone, {3000, 150}, 100));
}

TEST(ZnBsp, SameZoneSameTree) {
    // The tree's shape decides which discs near a border are accepted: pinned for a
    // star and an L (the shuffle, the split rule and the float arithmetic).
    auto zones = Build({kStar, kEll}, kMap, false);
    // FNV-1a steps over whole 32-bit words. The floats go in as bits, so even a change from 0 to
    // -0 alters the result.
    uint32_t hash = 2166136261u;
    for (const ZnBspNode& n : zones->pop.nodes)
        for (uint32_t w : {std::bit_cast<uint32_t>(n.origin.x), std::bit_cast<uint32_t>(n.origin.y),
                           std::bit_cast<uint32_t>(n.direction.x),
                           std::bit_cast<uint32_t>(n.direction.y), uint32_t(n.front),
                           uint32_t(n.back)})
            hash = (hash ^ w) * 16777619u;
    // The star has 14 edges and the L has 6, so 22 nodes mean two splits. With the second root at
    // 15, the star takes nodes 0 to 14, one more than its edges.
    EXPECT_EQ(zones->pop.nodes.Count(), 22u);
    EXPECT_EQ(hash, 2911877738u);
    EXPECT_EQ(zones->pop.zones[1]->bspRoot, 15);
}

TEST(ZnBsp, ClassifyingSegments) {
    auto zones = Build({kEll});
    ZnZonePop* pop = &zones->pop;
    const IZones::Zone* zone = pop->zones[0];
    struct Case {
        ZnBspSegment s;
        // partly is the return value and is true for a segment entirely inside as well; entirely
        // is the extra output.
        bool partly, entirely;
    } cases[] = {
        {{{600, 600}, {400, 0}}, true, true},      // inside
        {{{3000, 3000}, {100, 50}}, false, false}, // outside
        {{{600, 600}, {2000, 0}}, true, false},    // crosses out
        {{{700, 0}, {0, 3000}}, true, false},      // in and out
        {{{1500, 1500}, {0, 900}}, false, false},  // in the notch
    };
    for (const Case& c : cases) {
        // Starts from the wrong answer, so a call that left the output unwritten would fail.
        bool entirely = !c.entirely;
        EXPECT_EQ(ZnZoneClassifySegment(pop, zone, c.s, &entirely), c.partly) << c.s.origin.x;
        EXPECT_EQ(entirely, c.entirely) << c.s.origin.x << "," << c.s.origin.y;
    }
    // The output is optional; null asks for the return value alone.
    EXPECT_TRUE(ZnZoneClassifySegment(pop, zone, cases[0].s, nullptr));
}

TEST(ZnCoverage, MapsAgreeWithTheCellOracle) {
    auto zones = Build({kTriangle, kEll, kStar});
    const Poly* polys[3] = {&kTriangle, &kEll, &kStar};
    uint32_t expectOffset = 0;
    for (uint32_t z = 0; z < 3; ++z) {
        const IZones::Zone* zone = zones->pop.zones[z];
        const int32_t* r = zone->coverageRect;
        const Rect2f b = ZnZoneGetBounds(zone->vertexCount, polys[z]->data());
        EXPECT_EQ(r[0], int32_t(std::floor(b.x0 / 192)));
        EXPECT_EQ(r[1], int32_t(std::floor(b.y0 / 192)));
        EXPECT_EQ(r[3], int32_t(std::ceil(b.y1 / 192)));
        // Rows are widened to a multiple of four cells so that each fills whole bytes. That adds
        // at most three columns, which may reach beyond the polygon's bounds.
        EXPECT_EQ((r[2] - r[0]) % 4, 0);
        EXPECT_LT(r[2] - int32_t(std::ceil(b.x1 / 192)), 4);
        // Successive maps follow each other.
        EXPECT_EQ(zone->coverageOffset, expectOffset);
        // Offsets count bytes, four cells each.
        expectOffset += uint32_t((r[2] - r[0]) * (r[3] - r[1]) / 4);
        uint32_t counts[4] = {};
        for (int32_t y = r[1]; y < r[3]; ++y)
            for (int32_t x = r[0]; x < r[2]; ++x) {
                const uint32_t v = CoverAt(zones.get(), zone, x, y);
                ++counts[v];
                ASSERT_EQ(v, CoverOracle(*polys[z], x, y)) << z << " cell " << x << "," << y;
            }
        // Outside and partial cells must turn up in each map, and fully inside ones in the two
        // larger shapes, so that the comparison covers the different values.
        EXPECT_GT(counts[1], 0u);
        EXPECT_GT(counts[0], 0u);
        if (z) {
            EXPECT_GT(counts[3], 0u);
        }
    }
    EXPECT_EQ(zones->pop.coverage.Count(), expectOffset);
}

TEST(ZnCoverage, BitOrderWidthRoundingAndEdgeCells) {
    // 100..1000 x 100..600: 6 cells wide, stored 8 wide; cells 1..4 of rows 1 and 2
    // are wholly inside.
    const Poly rect = {{100, 100}, {100, 600}, {1000, 600}, {1000, 100}};
    // On multiples of 192 (1 x 1 .. 5 x 3 cells): no extra column or row.
    const Poly exact = {{192, 192}, {192, 576}, {960, 576}, {960, 192}};
    // Within one cell, touching none of its sides: the corner is outside.
    const Poly small = {{400, 400}, {400, 500}, {500, 500}, {500, 400}};
    // Off the map: an empty map.
    const Poly away = {{-900, -900}, {-900, -500}, {-500, -500}, {-500, -900}};
    auto zones = Build({rect, exact, small, away});
    const ZnZonePop& pop = zones->pop;
    const IZones::Zone* const* z = pop.zones.Ptr();
    // 1000 / 192 rounds up to 6 columns, then to 8 for whole bytes; 600 / 192 rounds up to 4 rows.
    EXPECT_EQ(std::vector<int32_t>(z[0]->coverageRect, z[0]->coverageRect + 4),
              (std::vector<int32_t>{0, 0, 8, 4}));
    // Two bytes a row, 1 for partial and 3 for inside. Row 0 is 1 1 1 1 | 1 1 0 0 = 55 50, with
    // two padding cells. Row 1 is 1 3 3 3 | 3 1 0 0 = 7F D0.
    const Bytes expect = {0x55, 0x50, 0x7F, 0xD0, 0x7F, 0xD0, 0x55, 0x50};
    EXPECT_EQ(Bytes(pop.coverage.Ptr(), pop.coverage.Ptr() + 8), expect);

    EXPECT_EQ(std::vector<int32_t>(z[1]->coverageRect, z[1]->coverageRect + 4),
              (std::vector<int32_t>{1, 1, 5, 3}));
    // The first map takes 8 * 4 / 4 = 8 bytes, and this one 4 * 2 / 4 = 2, so the next starts at
    // 10.
    EXPECT_EQ(z[1]->coverageOffset, 8u);
    // Sides on the boundary are not inside, so the corner decides: on the boundary
    // (row 1, column 1) it is outside, strictly inside it gives 1.
    EXPECT_EQ(pop.coverage[8], 0x00);
    EXPECT_EQ(pop.coverage[9], 0x15);

    // One cell wide, from 400 / 192 rounded down to 500 / 192 rounded up, then padded from column
    // 3 to column 6.
    EXPECT_EQ(std::vector<int32_t>(z[2]->coverageRect, z[2]->coverageRect + 4),
              (std::vector<int32_t>{2, 2, 6, 3}));
    EXPECT_EQ(z[2]->coverageOffset, 10u);
    EXPECT_EQ(pop.coverage[10], 0);

    EXPECT_EQ(std::vector<int32_t>(z[3]->coverageRect, z[3]->coverageRect + 4),
              (std::vector<int32_t>{0, 0, 0, 0}));
    // An empty map still receives the current end as its offset, and adds no bytes.
    EXPECT_EQ(z[3]->coverageOffset, 11u);
    EXPECT_EQ(pop.coverage.Count(), 11u);

    // Bounds clipped to the map rectangle.
    auto clipped = Build({rect}, {384, 0, 6144, 6144});
    // Clipping comes before rounding: the left side becomes 384 / 192 = 2 and the right side stays
    // 6. That width of 4 already fills whole bytes, whereas the unclipped rectangle was padded to
    // 8.
    EXPECT_EQ(clipped->pop.zones[0]->coverageRect[0], 2);
    EXPECT_EQ(clipped->pop.zones[0]->coverageRect[2], 6);
}

TEST(ZnDefs, LevelsFadeStartsAndIds) {
    // The limits 9.6, 19.2, 38.4 and 76.8 double from level to level and belong to the higher
    // level. Level 4 has no upper end, and a spacing of zero or less falls into level 0.
    struct {
        float spacing;
        uint32_t level;
    } levels[] = {{9.59f, 0}, {9.6f, 1}, {19.19f, 1}, {19.2f, 2}, {38.4f, 3},
                  {76.79f, 3}, {76.8f, 4}, {1e9f, 4}, {0, 0}, {-5, 0}};
    for (auto c : levels)
        EXPECT_EQ(ZnDefLevel(c.spacing), c.level) << c.spacing;
    // The start is a range less a reduction by class: 500, 1000 or 2000 for class 0, 1 or 2. Level
    // 0 at detail 1 has range 1920, so class 0 gives 1420. Class 1 would give 920, less than half
    // the range, so 960 is used instead. Class 2 would go below zero.
    const float fade0[5] = {1420, 3916, 6796, 11788, 14860};
    for (uint32_t l = 0; l < 5; ++l) {
        EXPECT_EQ(ZnDefFadeStart(l, 0, 1), fade0[l]) << l;
        // Any class past 2 reduces as class 1.
        EXPECT_EQ(ZnDefFadeStart(l, 7, 1), ZnDefFadeStart(l, 1, 1)) << l;
    }
    EXPECT_EQ(ZnDefFadeStart(4, 2, 1), 13360.0f);
    EXPECT_EQ(ZnDefFadeStart(2, 1, 1), 6296.0f);
    // Half the range when that is more.
    EXPECT_EQ(ZnDefFadeStart(0, 1, 1), 960.0f);
    // A higher detail widens the range while the reduction stays at 500: level 0 has 7680 at
    // detail 2 and 11520 at detail 3.
    EXPECT_EQ(ZnDefFadeStart(0, 0, 2), 7180.0f);
    EXPECT_EQ(ZnDefFadeStart(1, 0, 2), 8332.0f);
    EXPECT_EQ(ZnDefFadeStart(0, 0, 3), 11020.0f);
    // Unsigned: a reduction past the range wraps high, so such a layer never fades.
    EXPECT_EQ(ZnDefFadeStart(0, 2, 1), 4294967296.0f);

    ZnDefs defs;
    const uint32_t rc[2] = {0, 1}, models[2] = {1, 2}, flags[3] = {4, 5, 6};
    const float spacing[2] = {5, 50}, zero[2] = {0, 0}, scale[2] = {0, 0.5f},
                thresholds[3] = {1, 0.5f, 1};
    const uint8_t pattern[2] = {0, 4};
    // The input holds pointers to the parallel arrays above, so they have to outlive the calls.
    // Entries 0 and 1 describe the two layers; thresholds and flags run on over the three models.
    const ZnDefInput in = {2, rc, spacing, zero, zero, scale, pattern, models, thresholds, flags};
    // The second argument is the total the layer counts must add up to: 1 + 2 = 3.
    ASSERT_TRUE(ZnDefCheck(in, 3));
    EXPECT_FALSE(ZnDefCheck(in, 4));
    const char16_t names[] = u"x.mdl\0y.mdl\0z.mdl\0";
    // An id of 0 asks for a free one. The first definition gets 1, the second takes the requested
    // 5, and the third continues after the largest, at 6.
    ZnDef* a = ZnDefCreate(&defs, 0, nullptr, in, names, 1);
    ZnDef* b = ZnDefCreate(&defs, 5, u"Named", in, names, 1);
    ZnDef* c = ZnDefCreate(&defs, 0, nullptr, in, names, 1);
    EXPECT_EQ(a->id, 1u);
    EXPECT_EQ(b->id, 5u);
    EXPECT_EQ(c->id, 6u);
    // Names are matched without regard to case.
    EXPECT_EQ(ZnDefsFind(&defs, u"named"), b);
    // The second layer's names and flags start after the one model of the first layer. Its spacing
    // of 50 gives level 3, and class 1 gives 12288 - 1000 = 11288.
    EXPECT_EQ(std::u16string(c->layers[1].modelNames[1]), u"z.mdl");
    EXPECT_EQ(c->layers[1].modelFlags[0], 5u);
    EXPECT_EQ(c->layers[1].level, 3u);
    EXPECT_EQ(c->layers[1].fadeStart, 11288.0f);
    // The reference carries this definition through the purge; the other two have none and are
    // freed.
    ZnDefAddRef(a);
    const uint32_t before = defs.m_changes;
    ZnDefsPurge(&defs); // frees 5 then 6
    EXPECT_EQ(defs.m_changes, before + 2);
    EXPECT_EQ(ZnDefsGet(&defs, 5), nullptr);
    EXPECT_EQ(ZnDefsFind(&defs, u"Named"), nullptr);
    // Freed ids are reused last in, first out: 6, then 5, and after those a new 7.
    EXPECT_EQ(ZnDefCreate(&defs, 0, nullptr, in, names, 1)->id, 6u);
    EXPECT_EQ(ZnDefCreate(&defs, 0, nullptr, in, names, 1)->id, 5u);
    EXPECT_EQ(ZnDefCreate(&defs, 0, nullptr, in, names, 1)->id, 7u);
    ZnDefRelease(a);
}

TEST(ZnDefs, GroundModelsOnceAndZeroModelDefinitions) {
    ZnDefs defs;
    const uint32_t rc[2] = {0, 0}, models[2] = {2, 1}, flags[3] = {};
    const float spacing[2] = {5, 50}, zero[2] = {0, 0}, thresholds[3] = {};
    const uint8_t pattern[2] = {};
    const ZnDefInput in = {2, rc, spacing, zero, zero, zero, pattern, models, thresholds, flags};
    ZnDef* first = ZnDefCreate(&defs, 0, nullptr, in, u"g.mdl\0h.mdl\0tree.mdl\0", 1);
    ZnDefCreate(&defs, 0, nullptr, in, u"G.MDL\0k.mdl\0bush.mdl\0", 1);
    TArray<const char16_t*> names;
    // The layers with spacing 50 add nothing, so the tree and bush models are absent, and G.MDL
    // counts as g.mdl.
    ZnDefsCollectGroundModels(&defs, false, &names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(std::u16string(names[0]), u"g.mdl");
    EXPECT_EQ(std::u16string(names[2]), u"k.mdl");
    names.Shrink(0);
    // With the flag set, only referenced definitions are collected, which leaves the two models of
    // the first one.
    ZnDefAddRef(first);
    ZnDefsCollectGroundModels(&defs, true, &names);
    EXPECT_EQ(names.Count(), 2u);
    ZnDefRelease(first);

    CLogCapture log;
    const uint32_t none[1] = {0};
    const ZnDefInput empty = {1, rc, spacing, zero, zero, zero, pattern, none, thresholds, flags};
    ZnDefCreate(&defs, 0, nullptr, empty, u"", 1);
    ZnDefCreate(&defs, 9, u"Bare", empty, u"", 1);
    // The message prints the id as passed, 0 for an automatic one, and a named definition is
    // reported by its name.
    EXPECT_EQ(log.Take(), "Perf: Zones: Zone id #0 has zero models\n"
                          "Perf: Zones: Zone definition Bare has zero models\n");
}

TEST(ZnModels, CollisionValuesAndTextureSizes) {
    auto entry = [](uint32_t kind, float a, float b) {
        return ModelCylinderEntry{
            {kind, std::bit_cast<uint32_t>(a), std::bit_cast<uint32_t>(b), 0}};
    };
    ZnModel m;
    const ModelCylinderEntry small[1] = {entry(0, 20, 100)};
    // The fade distance is the larger of height and twice the radius, times 5.2083335 / 0.767327,
    // kept within 3000 to 16000. Here 100 gives about 679 and is raised to 3000. Bit 0x40 of the
    // flags becomes flag 1.
    ZnModelApply(&m, small, 1, 0x40);
    EXPECT_EQ(m.height, 100.0f);
    EXPECT_EQ(m.fadeDistance, 3000.0f);
    EXPECT_EQ(m.flag, 1u);
    // A later kind-0 record replaces the fade but not the height; kind 1 sets both.
    ZnModel n;
    const ModelCylinderEntry list[4] = {entry(0, 300, 100), entry(0, 10, 2000),
                                        entry(1, 7, 55), entry(2, 1, 1)};
    ZnModelApply(&n, list, 2, 0x3F);
    EXPECT_EQ(n.height, 100.0f);
    // Comes from the second record: its height of 2000 exceeds the diameter of 20, and 2000 *
    // 5.2083335 / 0.767327 = 13575.27.
    EXPECT_NEAR(n.fadeDistance, 13575.27f, 0.01f);
    ZnModel distant;
    const ModelCylinderEntry wide[1] = {entry(0, 5000, 10)};
    ZnModelApply(&distant, wide, 1, 0);
    // A diameter of 10000 would give far more, so the upper limit applies.
    EXPECT_EQ(distant.fadeDistance, 16000.0f);
    EXPECT_EQ(n.flag, 0u);
    ZnModel o;
    ZnModelApply(&o, list, 1, 0);
    EXPECT_FLOAT_EQ(o.fadeDistance, 600.0f * 5.2083335f / 0.767327f);
    // Applying more records to the same model overwrites its earlier values. The record of kind 2
    // behind them changes nothing, or radius and height would be 1.
    ZnModelApply(&o, list + 2, 2, 0);
    EXPECT_EQ(o.radius, 7.0f);
    EXPECT_EQ(o.height, 55.0f);

    // Without collision data (no file here): the defaults.
    ZnModels models;
    // A model without a file still gets an entry, and asking again in other case returns the same
    // one.
    ZnModel* missing = ZnModelsGet(&models, u"nowhere.mdl");
    EXPECT_EQ(ZnModelsGet(&models, u"NOWHERE.MDL"), missing);
    EXPECT_EQ(missing->fadeDistance, 3000.0f);
    EXPECT_EQ(missing->radius, 0.0f);

    const char16_t* names[3] = {u"a", u"b", u"A"};
    const uint32_t sizes[6] = {8, 8, 16, 8, 64, 64};
    // Names are compared without case and the first one wins, so "A" neither adds a record nor
    // replaces the 8 x 8 of "a". Record indices start at 1.
    ZnModelsSetTextureSizes(&models, 3, names, sizes);
    EXPECT_EQ(models.m_texCount, 2u);
    EXPECT_EQ(ZnModelsGetTexRecord(&models, u"A")->width, 8u);
    EXPECT_EQ(ZnModelsGetTexRecord(&models, u"b")->index, 2u);
    // Two values per name, width then height, so out[2] is the width of "b".
    uint32_t out[4];
    ZnModelsGetTexSizes(&models, 2, names, out);
    EXPECT_EQ(out[2], 16u);
    EXPECT_EQ(ZnModelsGetTexRecord(&models, u"c"), nullptr);
    // Setting sizes replaces the whole table: "a" is gone and "b" becomes record 1 again.
    ZnModelsSetTextureSizes(&models, 1, names + 1, sizes + 4);
    EXPECT_EQ(ZnModelsGetTexRecord(&models, u"a"), nullptr);
    EXPECT_EQ(ZnModelsGetTexRecord(&models, u"b")->index, 1u);
}

// Model files are read through the file layer, which only the Windows build has.
#ifdef _WIN32
#define ZONES_SKIP_WITHOUT_FILES()
#else
// GTEST_SKIP returns from the function it stands in, so this must be a macro used in the test body
// itself, ahead of the first file access.
#define ZONES_SKIP_WITHOUT_FILES() GTEST_SKIP() << "no model files without the file layer"
#endif

// A model's collision data: bounding cylinder records and the class flags chunk.
std::u16string WriteModel(const char* file, const std::vector<std::array<float, 3>>& values,
                          uint32_t geomFlags, uint32_t skelFlags) {
    auto put = [](MdlBytes* b, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b->push_back(uint8_t(v >> (8 * k)));
    };
    MdlBytes cyl, flags;
    put(&cyl, 1);
    put(&cyl, uint32_t(values.size()));
    // A record is four words: the kind, two floats as bits and a zero. The kind arrives as a float
    // like the other two values and is converted to an integer here.
    for (const auto& v : values) {
        put(&cyl, uint32_t(v[0]));
        put(&cyl, std::bit_cast<uint32_t>(v[1]));
        put(&cyl, std::bit_cast<uint32_t>(v[2]));
        put(&cyl, 0);
    }
    put(&flags, 1);
    put(&flags, geomFlags);
    put(&flags, skelFlags);
    TArray<uint8_t> bytes;
    MdlWriteFile(MDL_RIFF_TYPE, {{4007, cyl}, {4012, flags}}, &bytes);
    // The file goes into the working directory, and the caller has to remove it.
    FILE* f = std::fopen(file, "wb");
    std::fwrite(bytes.Ptr(), 1, bytes.Count(), f);
    std::fclose(f);
    // Widens char by char, which is correct for plain ASCII file names.
    return std::u16string(file, file + std::strlen(file));
}

TEST(ZnModels, LoadedFromTheCollisionData) {
    ZONES_SKIP_WITHOUT_FILES();
    // The kind 1 record supplies radius 7 and height 55, while the fade stays at the lower limit.
    // The second file carries bit 0x40 in the skeleton's word only.
    const std::u16string bush = WriteModel("zones_test_bush.mdl", {{0, 20, 100}, {1, 7, 55}}, 0x40, 0);
    const std::u16string tree = WriteModel("zones_test_tree.mdl", {{0, 900, 300}}, 0, 0x40);
    ZnModels models;
    const ZnModel* b = ZnModelsGet(&models, bush.c_str());
    EXPECT_EQ(b->radius, 7.0f);
    EXPECT_EQ(b->height, 55.0f);
    EXPECT_EQ(b->fadeDistance, 3000.0f);
    EXPECT_EQ(b->flag, 1u);
    // The flag is the geometry's class flags, not the skeleton's.
    const ZnModel* t = ZnModelsGet(&models, tree.c_str());
    EXPECT_EQ(t->height, 300.0f);
    // The diameter of 1800 is larger than the height of 300, so it sets the fade.
    EXPECT_NEAR(t->fadeDistance, 1800 * 5.2083335f / 0.767327f, 0.01f);
    EXPECT_EQ(t->flag, 0u);
    // Cached: the file is not read again.
    std::remove("zones_test_bush.mdl");
    // The lookup ignores case and returns the same entry although the file is gone.
    EXPECT_EQ(ZnModelsGet(&models, u"ZONES_TEST_BUSH.MDL"), b);
    std::remove("zones_test_tree.mdl");
}

// A valid payload for both stages, except that a bloated one still needs its coverage filled in.
// The first definition has id 0 and so receives 1, which zone a refers to. Zone c keeps definition
// 0 and ends up without one.
TPayload Sample() {
    TPayload p;
    TDef first;
    first.id = 0;
    first.layers = {TLayer{}, TLayer{1, 20, 2, 0.5f, 0.1f, 4, 1}};
    TDef second;
    second.id = 7;
    second.layers = {TLayer{2, 9.6f, 0, 1, 0.5f, 0, 2}};
    p.defs = {first, second};
    p.ground = {{0, 0}, {3, 15}, {2, 5}};
    TZone a;
    a.defId = 1;
    a.seed = 200;
    // The two altitudes are independent: quant reaches a stripped payload, altitude a bloated one.
    // 12.6, 12.5 and -3.5 are chosen to show how the import rounds.
    a.quant = 65535;
    a.altitude = 12.6f;
    a.vertices = kTriangle;
    TZone b;
    b.defId = 7;
    b.quant = 0;
    b.altitude = 12.5f;
    b.vertices = kEll;
    TZone c;
    c.defId = 0;
    c.altitude = -3.5f;
    c.vertices = kStar;
    p.zones = {a, b, c};
    return p;
}

TEST(ZonesBloat, WritesTheBloatedLayout) {
    const TPayload p = Sample();
    const Bytes in = Write(p, true);
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    const uint8_t* q = out.data();
    EXPECT_EQ(Get32(q), ZONES_SIGNATURE);
    EXPECT_EQ(Get32(q + 4), ZONES_VERSION);
    ASSERT_EQ(q[8], 1);
    // Per definition: 12 bytes for id, layer count and model count, 25 per layer and 8 per model.
    // That makes 4 + 78 + 53 = 135, with the stripped names gone.
    const uint32_t defBytes = 4 + (12 + 25 * 2 + 8 * 2) + (12 + 25 + 8 * 2);
    EXPECT_EQ(Get32(q + 9), defBytes);
    EXPECT_EQ(Get32(q + 13), 2u);
    EXPECT_EQ(Get32(q + 17), 0u);
    EXPECT_EQ(Get32(q + 21), 2u); // L
    EXPECT_EQ(Get32(q + 25), 2u); // M
    q += 13 + defBytes;
    ASSERT_EQ(q[0], 2);
    // One count byte, three 4-byte indices and two bytes for the three size codes.
    EXPECT_EQ(Get32(q + 1), 1 + 12 + 2u);
    q += 5 + 15;
    ASSERT_EQ(q[0], 3);
    EXPECT_EQ(Get32(q + 1), 4u); // the count only
    EXPECT_EQ(Get32(q + 5), 3u);
    q += 9;
    const Poly* polys[3] = {&kTriangle, &kEll, &kStar};
    // Built from the same polygons in the same order, because the coverage offsets run on from
    // zone to zone.
    auto ref = Build({kTriangle, kEll, kStar});
    for (uint32_t z = 0; z < 3; ++z) {
        EXPECT_EQ(Get32(q), p.zones[z].defId);
        EXPECT_EQ(q[4], p.zones[z].seed);
        EXPECT_EQ(Get32(q + 9), polys[z]->size());
        // Id 4, seed 1, altitude 4 and vertex count 4 make 13 bytes, so the altitude now lies 8
        // bytes behind q.
        q += 13;
        if (z == 0) {
            // The 16-bit value spans 50000 units from -25000 in steps of 50000 / 65536, so 65535
            // ends one step short of 25000.
            EXPECT_NEAR(GetF(q - 8), 24999.237f, 0.001f); // unrounded
        }
        if (z == 1) {
            EXPECT_EQ(GetF(q - 8), -25000.0f);
        }
        for (Coord2f v : *polys[z]) {
            EXPECT_EQ(GetF(q), v.x);
            EXPECT_EQ(GetF(q + 4), v.y);
            q += 8;
        }
        EXPECT_EQ(Get32(q), ref->pop.zones[z]->coverageOffset);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(int32_t(Get32(q + 4 + 4 * k)), ref->pop.zones[z]->coverageRect[k]);
        q += 20;
    }
    ASSERT_EQ(q[0], 4);
    ASSERT_EQ(Get32(q + 1), ref->pop.coverage.Count());
    EXPECT_EQ(std::memcmp(q + 5, ref->pop.coverage.Ptr(), ref->pop.coverage.Count()), 0);
    q += 5 + ref->pop.coverage.Count();
    EXPECT_EQ(q[0], 255);
    EXPECT_EQ(q + 5, out.data() + out.size());
}

TEST(ZonesImport, ReadsDefinitionsNamesSizesAndZones) {
    ZonesSetDetail(0); // as 1
    TPayload p = Sample();
    auto ref = Build({kTriangle, kEll, kStar});
    for (uint32_t z = 0; z < 3; ++z) {
        // The bloated form stores finished coverage, so offsets, rectangles and bytes are taken
        // from the reference record.
        p.zones[z].coverageOffset = ref->pop.zones[z]->coverageOffset;
        std::memcpy(p.zones[z].rect, ref->pop.zones[z]->coverageRect, 16);
    }
    p.coverage.assign(ref->pop.coverage.Ptr(), ref->pop.coverage.Ptr() + ref->pop.coverage.Count());
    CLogCapture log;
    Zones* zones = Import(Write(p, false));
    ASSERT_TRUE(zones);
    EXPECT_EQ(log.Take(), "");
    const ZnDef* first = ZnDefsGet(&zones->defs, 1);
    const ZnDef* second = ZnDefsGet(&zones->defs, 7);
    ASSERT_TRUE(first && second);
    // Names M at a time: a, b to the first, C, d to the second.
    EXPECT_EQ(std::u16string(first->layers[1].modelNames[0]), u"b.mdl");
    EXPECT_EQ(std::u16string(second->layers[0].modelNames[0]), u"C.mdl");
    EXPECT_EQ(second->layers[0].level, 1u);
    // Spacing 20 is level 2 and class 1 takes 1000 off the range: 7296 - 1000. The other layer is
    // level 1 with class 2: 4416 - 2000.
    EXPECT_EQ(first->layers[1].fadeStart, 6296.0f);
    EXPECT_EQ(second->layers[0].fadeStart, 2416.0f);
    // One zone uses this definition, and that zone holds the reference.
    EXPECT_EQ(first->refCount, 1u);
    // Sizes: low nibble first; index 3 is d.mdl.
    const ZnTexSize* d = ZnModelsGetTexRecord(&zones->models, u"D.MDL");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->width, 2048u);
    EXPECT_EQ(d->height, 1024u);
    // Counted from 1 in the order of the ground list, not by name index.
    EXPECT_EQ(d->index, 2u);
    EXPECT_EQ(ZnModelsGetTexRecord(&zones->models, u"a.mdl")->width, 8u);
    EXPECT_EQ(ZnModelsGetTexRecord(&zones->models, u"C.mdl")->width, 64u);
    EXPECT_EQ(ZnModelsGetTexRecord(&zones->models, u"C.mdl")->height, 32u);

    ASSERT_EQ(zones->pop.zones.Count(), 3u);
    const IZones::Zone* a = zones->pop.zones[0];
    EXPECT_EQ(a->seed, 200u);
    EXPECT_EQ(a->altitude, 13.0f);
    EXPECT_EQ(zones->pop.zones[1]->altitude, 12.0f); // ties to even
    EXPECT_EQ(zones->pop.zones[2]->altitude, -4.0f);
    // Definition id 0 is valid for a zone and leaves it without a definition.
    EXPECT_EQ(zones->pop.zones[2]->def, nullptr);
    EXPECT_EQ(zones->pop.zones[1]->firstVertex, 3u);
    EXPECT_EQ(zones->pop.vertices.Alloc(), zones->pop.vertices.Count()); // trimmed
    EXPECT_EQ(zones->pop.nodes.Alloc(), zones->pop.nodes.Count());
    // The payload holds no tree. The import builds it from the vertices, so the node count has to
    // match the reference.
    EXPECT_EQ(zones->pop.nodes.Count(), ref->pop.nodes.Count());
    EXPECT_EQ(zones->pop.coverage.Count(), ref->pop.coverage.Count());
    // Inserted into the partition by their bounds.
    EXPECT_NE(a->partition.rect[2], 0);
    // Confirms with the oracle that the chosen point is inside before the imported tree is asked
    // about it.
    ASSERT_TRUE(Inside(kTriangle, {1500, 1300}));
    EXPECT_TRUE(ZnZoneTestPoint(&zones->pop, a, {1500, 1300}));
    ZonesDestroy(zones);
}

TEST(ZonesImport, EmptyAndDroppedZones) {
    TPayload empty;
    // Without definitions no name is read, so the name list may be null.
    Zones* zones = Import(Write(empty, false), nullptr);
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->pop.zones.Count(), 0u);
    // One entry exists even without definitions, and the ids handed out start at 1.
    EXPECT_EQ(zones->defs.m_defArray.Count(), 1u);
    ZonesDestroy(zones);

    // 101 points are dropped with an error, 100 are kept.
    TPayload p;
    // The oversized zone comes first, so the test also shows that reading goes on correctly behind
    // a dropped one.
    for (uint32_t n : {101u, 100u}) {
        TZone z;
        for (uint32_t k = 0; k < n; ++k) {
            const double a = -6.283185307179586 * k / n;
            z.vertices.push_back({float(3000 + 1000 * std::cos(a)), float(3000 + 1000 * std::sin(a))});
        }
        auto ref = Build({z.vertices});
        // Each polygon is built in a record of its own, where its map starts at 0, so the offset
        // becomes the length gathered so far.
        z.coverageOffset = uint32_t(p.coverage.size());
        std::memcpy(z.rect, ref->pop.zones[0]->coverageRect, 16);
        p.coverage.insert(p.coverage.end(), ref->pop.coverage.Ptr(),
                          ref->pop.coverage.Ptr() + ref->pop.coverage.Count());
        p.zones.push_back(z);
    }
    CLogCapture log;
    zones = Import(Write(p, false));
    ASSERT_TRUE(zones);
    EXPECT_EQ(log.Take(), "Error: Zone vertex count exceeded 100\n");
    ASSERT_EQ(zones->pop.zones.Count(), 1u);
    EXPECT_EQ(zones->pop.zones[0]->vertexCount, 100u);
    ZonesDestroy(zones);

    // A map without zones: an empty record.
    ZonesSetDetail(2);
    // The record takes the detail in force when it is created; putting the global setting back to
    // 1 afterwards does not change it. Later tests would otherwise start with detail 2.
    zones = ZonesCreate(kMap, 0);
    ZonesSetDetail(1);
    EXPECT_EQ(zones->map.detail, 2u);
    EXPECT_EQ(ZonesSetTerrain(zones, nullptr), nullptr);
    ZonesDestroy(zones);
}

TEST(ZonesImport, DamagedPayloadsFail) {
    const TPayload good = Sample();
    auto ref = Build({kTriangle, kEll, kStar});
    auto fill = [&](TPayload* p) {
        for (uint32_t z = 0; z < p->zones.size() && z < 3; ++z) {
            p->zones[z].coverageOffset = ref->pop.zones[z]->coverageOffset;
            std::memcpy(p->zones[z].rect, ref->pop.zones[z]->coverageRect, 16);
        }
        p->coverage.assign(ref->pop.coverage.Ptr(),
                           ref->pop.coverage.Ptr() + ref->pop.coverage.Count());
    };
    TPayload base = good;
    fill(&base);
    const Bytes valid = Write(base, false);
    // The unedited payload has to load, or the failures below would prove nothing about their
    // edits.
    Zones* zones = Import(valid);
    ASSERT_TRUE(zones);
    ZonesDestroy(zones);
    // Every cut short.
    for (size_t n = 0; n < valid.size(); ++n)
        ASSERT_EQ(Import(Bytes(valid.begin(), valid.begin() + n)), nullptr) << n;

    // Each edit breaks one rule. An explicit id 1 collides because the first definition, with id
    // 0, is given 1. Four models in the second definition need 2 + 4 = 6 names, one more than the
    // list has.
    struct Case {
        const char* what;
        void (*edit)(TPayload*);
    } cases[] = {
        {"name index past the names", [](TPayload* p) { p->ground[1].first = 4; }},
        {"duplicate id", [](TPayload* p) { p->defs[1].id = 1; }},
        {"zone of a missing definition", [](TPayload* p) { p->zones[1].defId = 6; }},
        {"scale variance over 0.5", [](TPayload* p) { p->defs[0].layers[1].scaleVariance = 0.51f; }},
        {"scale variance below 0", [](TPayload* p) { p->defs[0].layers[0].scaleVariance = -0.01f; }},
        {"scale variance NaN", [](TPayload* p) { p->defs[0].layers[0].scaleVariance = NAN; }},
        {"pattern 5", [](TPayload* p) { p->defs[1].layers[0].pattern = 5; }},
        {"257 models", [](TPayload* p) { p->defs[1].layers[0].models = 257; }},
        {"layer models not adding up", [](TPayload* p) { p->defs[1].modelCount = 1; }},
        {"two vertices", [](TPayload* p) { p->zones[2].vertices.resize(2); }},
        {"names run out", [](TPayload* p) { p->defs[1].layers[0].models = 4; }},
        {"coverage past the bytes", [](TPayload* p) { p->coverage.pop_back(); }},
        {"coverage width not whole bytes", [](TPayload* p) { p->zones[0].rect[2] -= 1; }},
        {"inverted coverage", [](TPayload* p) { p->zones[2].rect[3] = p->zones[2].rect[1] - 1; }},
        {"offset -1", [](TPayload* p) { p->zones[0].coverageOffset = uint32_t(-1); }},
        {"id past the largest", [](TPayload* p) { p->defs[1].id = ZONE_MAX_DEF_ID + 1; }},
    };
    for (const Case& c : cases) {
        TPayload p = good;
        // Filled before the edit, since filling overwrites offsets, rectangles and coverage and
        // would undo some of the damage.
        fill(&p);
        c.edit(&p);
        EXPECT_EQ(Import(Write(p, false)), nullptr) << c.what;
    }
    // 256 models in a layer, and a layer of none, are kept.
    TPayload wide = good;
    wide.defs[1].layers = {TLayer{0, 5, 0, 1, 0, 0, 256}, TLayer{0, 5, 0, 1, 0, 0, 0}};
    wide.defs[1].id = ZONE_MAX_DEF_ID;
    // The zone has to follow its definition's new id, or the payload would fail for a missing
    // definition.
    wide.zones[1].defId = ZONE_MAX_DEF_ID;
    fill(&wide);
    std::u16string many;
    // The definitions take 2 + 256 + 0 = 258 names, so 259 are enough. The zero is appended as a
    // string of length one because appending a literal stops at its first zero.
    for (int i = 0; i < 259; ++i)
        many += u"m.mdl" + std::u16string(1, u'\0');
    many += u'\0';
    zones = Import(Write(wide, false), many.c_str());
    ASSERT_TRUE(zones);
    EXPECT_EQ(ZnDefsGet(&zones->defs, ZONE_MAX_DEF_ID)->layers[0].modelCount, 256u);
    ZonesDestroy(zones);
    // Wrong signature or version.
    for (size_t at : {0, 4}) {
        Bytes bad = valid;
        // Flips the lowest bit of the first signature byte, then of the first version byte.
        bad[at] ^= 1;
        EXPECT_EQ(Import(bad), nullptr) << at;
    }
}

TEST(ZonesBloat, DamagedInputFails) {
    const Bytes valid = Write(Sample(), true);
    Bytes out;
    ASSERT_TRUE(Bloat(valid, &out));
    // Runs up to one byte short of the whole, so even a cut in the final size word has to be
    // noticed.
    for (size_t n = 0; n < valid.size(); ++n)
        ASSERT_FALSE(Bloat(Bytes(valid.begin(), valid.begin() + n), &out)) << n;
    // A failed bloat appends nothing to the caller's array.
    EXPECT_TRUE(out.empty());

    // A definition record ending exactly at the payload's end fails.
    TPayload onlyDefs;
    onlyDefs.defs.resize(1);
    onlyDefs.defs[0].layers.resize(1);
    Bytes cut = Write(onlyDefs, true);
    // Header 5, tag and size 5, definition count 4, id 4, names 6, layer and model counts 8, one
    // layer 25, one model 8: 65 bytes.
    const size_t defEnd = 5 + 5 + 4 + 4 + 6 + 8 + 25 + 8;
    cut.resize(defEnd);
    EXPECT_FALSE(Bloat(cut, &out));

    struct Case {
        const char* what;
        void (*edit)(TPayload*);
    } cases[] = {
        {"name index past the names", [](TPayload* p) { p->ground[0].first = 4; }},
        {"duplicate id", [](TPayload* p) { p->defs[0].id = 7, p->defs[1].id = 7; }},
        {"zone of a missing definition", [](TPayload* p) { p->zones[0].defId = 2; }},
        {"pattern 5", [](TPayload* p) { p->defs[0].layers[0].pattern = 5; }},
        {"two vertices", [](TPayload* p) { p->zones[1].vertices.resize(2); }},
    };
    for (const Case& c : cases) {
        TPayload p = Sample();
        c.edit(&p);
        EXPECT_FALSE(Bloat(Write(p, true), &out)) << c.what;
    }
    // An empty ground-cover sub-chunk: the import would read its count from what follows.
    TPayload noGround = Sample();
    noGround.ground.clear();
    Bytes empty = Write(noGround, true);
    // Position of the ground tag: 5 header bytes, then tag and size of the first chunk, 5 more,
    // then its content. The size word itself sits at byte 6.
    const size_t at = 10 + Get32(&empty[6]);
    ASSERT_EQ(empty[at], 2);
    ASSERT_TRUE(Bloat(empty, &out));
    // An empty list normally has size 1, for its zero count byte. The size is set to 0 and that
    // byte removed, so the chunk stays consistent in itself.
    empty[at + 1] = 0;
    empty.erase(empty.begin() + long(at) + 5);
    EXPECT_FALSE(Bloat(empty, &out));

    // The bloat keeps a zone of more than 100 points; the import drops it.
    TPayload big = Sample();
    // 60 points make 120 vertices, past the import's limit of 100.
    big.zones[2].vertices = Star(3000, 3000, 1000, 400, 60);
    ASSERT_TRUE(Bloat(Write(big, true), &out));
    Zones* zones = Import(out);
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->pop.zones.Count(), 2u);
    ZonesDestroy(zones);
}

TEST(ZonesBloat, MapGenZonesRoundTripAndSameBytesOnEveryBuild) {
    TArray<uint8_t> stripped;
    TArray<char16_t> names;
    MapGenZones(5, kMap, 40, &stripped, &names);
    Bytes in(stripped.Ptr(), stripped.Ptr() + stripped.Count());
    Bytes out;
    ASSERT_TRUE(Bloat(in, &out));
    // FNV-1a steps over the bytes of the bloated payload. The value pins the generator, the layout
    // and the float arithmetic of the coverage maps together, so a change in one of them alters
    // it.
    uint32_t hash = 2166136261u;
    for (uint8_t v : out)
        hash = (hash ^ v) * 16777619u;
    EXPECT_EQ(hash, 2828493129u);
    // The names come from the generator along with the payload, since the definitions take their
    // models from that list in order.
    Zones* zones = Import(out, names.Ptr());
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->pop.zones.Count(), 40u);
    EXPECT_TRUE(ZnDefsGet(&zones->defs, 3) && ZnDefsGet(&zones->defs, 4));
    EXPECT_EQ(zones->models.m_texCount, 3u);
    // Counts the zones that have a definition; those with id 0 load as well but carry none.
    uint32_t grown = 0;
    for (const IZones::Zone* zone : zones->pop.zones)
        grown += zone->def != nullptr;
    EXPECT_GT(grown, 10u);
    ZonesDestroy(zones);
}

} // namespace
