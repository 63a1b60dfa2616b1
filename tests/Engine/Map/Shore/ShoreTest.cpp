/*
 * Checks the shore code against reference formulas worked out in doubles, and against what reaches
 * a recording driver. RefWave and RefStrip give the expected wave and geometry, MakeChain hands
 * the same chain to ShoreBuildStrip, and ShorePayload writes the bytes for the import tests. The
 * ShoreTest fixture swaps in its own file procedures, clock and driver answers; its tests usually
 * call Make to import a small map, then At to move the camera and advance the waves, and then read
 * the cells and their models. TearDown puts the swapped parts back for the tests that follow.
 */
#include "Engine/Map/Shore/Shore.h"

#include "../../Gr/GrDdiRecorder.h"
#include "../../Gr/GrTestFixture.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapVisWindow.h"
#include "Engine/Map/MsChunk.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// ---- References written from the formulas, apart from the module's code ----

void RefWave(double t, double* alpha, double* offset) {
    const double pi = 3.14159265358979;
    double s;
    // The two halves meet at t = 0.5, where both give alpha 0.9 and offset 0.0625. Before it alpha
    // climbs from 0.5 and the offset from -1; after it alpha falls to 0 at t = 1 while the offset
    // only sinks to 1.0625 * cos(pi / 4) - 1, about -0.249.
    if (t < 0.5) {
        *alpha = 0.5 + 0.4 * std::pow(2 * t, 8);
        s = std::sin(pi * t);
    } else {
        *alpha = 0.9 * std::cos(pi * (t - 0.5));
        s = std::cos(pi * (t - 0.5) / 2);
    }
    *offset = 1.0625 * s - 1;
}

// Positions and texture coordinates stay in double, so the reference does not share the float
// rounding of the strip it is compared with.
struct RefVertex {
    double x, y, z;
    uint32_t color;
    double u, v;
};

struct RefChain {
    std::vector<Coord2f> points;
    bool loop;
    float height, opacity;
};

// The strip of a chain over an area, with the number of exchanged outer vertices.
std::vector<RefVertex> RefStrip(const RefChain& c, const Rect2f& area, double texW, double texH,
                                std::vector<uint16_t>* indices, int* swaps) {
    const int n = int(c.points.size());
    // Segments taken on each side of a point for its direction: two, or one on a loop of fewer
    // than 8 points. A loop of 7 thus sums two segments per point and a loop of 8 sums four.
    const int reach = c.loop && n < 8 ? 1 : 2;
    // Unit direction from chain point p to its outer vertex. It sums the left-hand normals (-dy,
    // dx) of the nearby segments, so longer segments weigh more: a lone segment running (10, 0)
    // gives (0, 10), hence (0, 1).
    auto outward = [&](int p) {
        double sx = 0, sy = 0;
        for (int s = p - reach; s <= p + reach - 1; ++s) {
            int k = s;
            // A loop wraps segment numbers, and the second remainder is needed because % keeps the
            // sign: with n = 4, s = -1 becomes 3. An open chain skips the numbers it does not
            // have, so its end points use fewer segments.
            if (c.loop)
                k = ((s % n) + n) % n;
            else if (s < 0 || s > n - 2)
                continue;
            const Coord2f a = c.points[k], b = c.points[(k + 1) % n];
            sx += -(double(b.y) - a.y);
            sy += double(b.x) - a.x;
        }
        const double l = std::sqrt(sx * sx + sy * sy);
        // Normals that cancel out give no direction; the outer vertex then falls on the chain
        // point instead of dividing by zero.
        return l > 0 ? std::pair<double, double>(sx / l, sy / l) : std::pair<double, double>(0, 0);
    };
    // Half-open on both axes, so a point on the edge shared by two blocks belongs to just one of
    // them and its segment is not built twice.
    auto in = [&](const Coord2f& p) {
        return area.x0 <= p.x && p.x < area.x1 && area.y0 <= p.y && p.y < area.y1;
    };
    // The strip is 96/112 of the texture height wide, about 27.4 for a height of 32. The inner
    // edge lies at height - 1 and the outer edge at half that: height 3 gives 2 and 1.
    const double L = texH * 96 / 112, zIn = c.height - 1.0, zOut = zIn / 2;
    // Rounded down, so opacity 0.5 gives 127 and not 128.
    const uint32_t a = uint32_t(std::floor(255 * double(c.opacity)));
    double u = 0;
    std::vector<RefVertex> v;
    std::vector<size_t> starts;
    // Adds the outer vertex of point p and then the inner one; the index pattern and the exchange
    // below depend on this order. The outer vertex is fully transparent, the inner one carries the
    // chain's opacity unless it fades.
    auto pair = [&](int p, bool fade) {
        const auto d = outward(p);
        const Coord2f P = c.points[p];
        v.push_back({P.x + L * d.first, P.y + L * d.second, zOut, 0x00FFFFFF, u, 1});
        v.push_back({double(P.x), double(P.y), zIn, (fade ? 0 : a) << 24 | 0xFFFFFF, u, 0});
    };
    const int segments = c.loop ? n : n - 1;
    for (int s = 0; s < segments; ++s) {
        const int q = (s + 1) % n;
        // A segment belongs to the area that holds its start point, even when it ends outside.
        // Skipped segments add nothing to u, so the texture starts at 0 in each area.
        if (!in(c.points[s]))
            continue;
        // The segment's corners are base (outer start), base + 1 (inner start), base + 2 (outer
        // end) and base + 3 (inner end). The last two are often not in the list yet: the next
        // segment adds them as its own start.
        const size_t base = v.size();
        starts.push_back(base);
        // Only the real ends of an open chain fade out. A cut at the area's border keeps its
        // opacity, so the strips of neighbouring blocks join without a gap.
        pair(s, !c.loop && s == 0);
        const double dx = double(c.points[q].x) - c.points[s].x;
        const double dy = double(c.points[q].y) - c.points[s].y;
        // Advances u before the end pair is added, so that pair gets the end value. With a texture
        // 64 wide, a segment 96 long adds 112 / 64 = 1.75.
        u += std::sqrt(dx * dx + dy * dy) * 112 / 96 / texW;
        // Closes the run when no following segment will supply the end vertices. A loop that ends
        // here adds its first point a second time, because u there differs from the 0 it started
        // with.
        if (s == segments - 1 || !in(c.points[q]))
            pair(q, !c.loop && q == n - 1);
        // Two triangles split along the diagonal from the outer start to the inner end.
        for (size_t k : {base, base + 3, base + 1, base, base + 2, base + 3})
            indices->push_back(uint16_t(k));
    }
    *swaps = 0;
    // Runs after all vertices exist, since it holds references into the vector. Neighbouring
    // segments share a pair, so an exchange made for one segment changes what the next one tests;
    // the order of the segments matters.
    for (size_t base : starts) {
        RefVertex& oP = v[base];
        RefVertex& oQ = v[base + 2];
        const RefVertex& iQ = v[base + 3];
        const double ax = iQ.x - oQ.x, ay = iQ.y - oQ.y, bx = oP.x - oQ.x, by = oP.y - oQ.y;
        // Negative when the outer edge runs the same way as the chain: for P (0, 0), Q (10, 0) and
        // outer corners at y = L the product is -10 * L. It turns positive once the outer corners
        // have crossed, and then the whole vertices change places, u and colour included.
        if (ax * by - ay * bx > 0) {
            std::swap(oP, oQ);
            ++*swaps;
        }
    }
    return v;
}

// The caller owns the chain, but its texture points at a string literal. Set texture to null
// before deleting the chain, as the tests do.
ShoreChain* MakeChain(const RefChain& r, const char16_t* texture = u"t.tga") {
    ShoreChain* chain = new ShoreChain;
    for (const Coord2f& p : r.points)
        chain->points.Add(p);
    chain->loop = r.loop;
    chain->height = r.height;
    chain->opacity = r.opacity;
    chain->frequency = 0;
    // Zero means the size is not known yet; the first request for it opens the texture file.
    chain->textureSize = {0, 0};
    chain->texture = const_cast<char16_t*>(texture);
    return chain;
}

// ---- Import ----

struct ShorePayload {
    TArray<uint8_t> bytes;
    // The count goes into the header at once, so it must equal the number of chains added later.
    // Add the chains first and call End last.
    ShorePayload(uint32_t count = 2) {
        MsChunkPut32(&bytes, SHORE_SIGNATURE);
        MsChunkPut32(&bytes, SHORE_VERSION);
        MsChunkPut32(&bytes, count);
    }
    void Chain(uint32_t flags, float opacity, std::vector<Coord2f> points, uint32_t name) {
        // Height 2.5 and frequency 0.5 are fixed here, and the import test compares against them.
        // The name is an index into the list of names passed to ShoreImport.
        MapGenShoreChain(flags, 2.5f, opacity, 0.5f, uint32_t(points.size()), points.data(), name,
                         &bytes);
    }
    void End(uint32_t length = 0) {
        // The end marker is a tag byte and a 32-bit length, 5 bytes in all; the damage test below
        // finds the tag by that size.
        bytes.Add(uint8_t(255));
        MsChunkPut32(&bytes, length);
    }
};

TEST(ShoreImport, ChainsBoundsAndRejections) {
    // Names lie one after another, each ended by a zero. Index 0 is a.dds and 1 is b.dds, so the
    // case with index 2 points past the list.
    const char16_t names[] = u"a.dds\0b.dds\0";
    struct Case {
        const char* what;
        float opacity;
        uint32_t points, name, endLength, extra;
        bool ok;
    } cases[] = {
        {"good", 0.5f, 3, 1, 0, 0, true},
        {"opacity 0", 0.0f, 3, 1, 0, 0, true},
        {"opacity 1", 1.0f, 3, 1, 0, 0, true},
        {"opacity below 0", -0.001f, 3, 1, 0, 0, false},
        {"opacity above 1", 1.001f, 3, 1, 0, 0, false},
        {"opacity NaN", std::nanf(""), 3, 1, 0, 0, false},
        {"two points", 0.5f, 2, 1, 0, 0, true},
        {"one point", 0.5f, 1, 1, 0, 0, false},
        {"name past the list", 0.5f, 3, 2, 0, 0, false},
        {"end length fits", 0.5f, 3, 1, 3, 3, true},
        {"end length one past", 0.5f, 3, 1, 4, 3, false},
    };
    for (const Case& c : cases) {
        ShorePayload p;
        // This chain stays valid in every case, so a rejection comes from the second chain or the
        // end marker.
        p.Chain(SHORE_CHAIN_LOOP, 0.25f, {{0, 0}, {10, -4}}, 0);
        std::vector<Coord2f> pts = {{5, 7}, {-3, 9}, {8, 1}};
        pts.resize(c.points);
        p.Chain(0, c.opacity, pts, c.name);
        // The end marker may announce a length only if that many bytes follow: 3 with 3 extra
        // bytes passes, 4 with 3 does not.
        p.End(c.endLength);
        for (uint32_t k = 0; k < c.extra; ++k)
            p.bytes.Add(uint8_t(0));
        Shore* shore = ShoreImport({0, 0, 3072, 3072}, p.bytes.Count(), p.bytes.Ptr(), names);
        EXPECT_EQ(shore != nullptr, c.ok) << c.what;
        if (!shore)
            continue;
        ASSERT_EQ(shore->chains.Count(), 2u) << c.what;
        const ShoreChain* first = shore->chains[0];
        EXPECT_EQ(first->loop, 1);
        EXPECT_EQ(std::u16string(first->texture), u"a.dds");
        const ShoreChain* second = shore->chains[1];
        EXPECT_EQ(second->loop, 0);
        EXPECT_EQ(second->GetPointCount(), c.points);
        EXPECT_EQ(std::u16string(second->texture), u"b.dds");
        EXPECT_EQ(second->height, 2.5f);
        EXPECT_EQ(second->frequency, 0.5f);
        // The expected bounds are the smallest and largest coordinates of all three points, so the
        // shortened chains are left out.
        if (c.points == 3) {
            EXPECT_EQ(second->bounds.x0, -3.0f);
            EXPECT_EQ(second->bounds.y0, 1.0f);
            EXPECT_EQ(second->bounds.x1, 8.0f);
            EXPECT_EQ(second->bounds.y1, 9.0f);
        }
        ShoreDestroy(shore);
    }
    // Every cut short of the whole payload fails, as do a wrong signature, version or
    // end tag.
    ShorePayload whole;
    whole.Chain(0, 1, {{0, 0}, {1, 1}}, 0);
    whole.Chain(1, 1, {{0, 0}, {1, 1}, {2, 0}}, 1);
    whole.End();
    for (uint32_t cut = 0; cut < whole.bytes.Count(); ++cut)
        EXPECT_EQ(ShoreImport({0, 0, 1, 1}, cut, whole.bytes.Ptr(), names), nullptr) << cut;
    // Byte 0 is in the signature and 4 in the version; Count() - 5 is the end tag, with its four
    // length bytes after it.
    for (uint32_t at : {0u, 4u, whole.bytes.Count() - 5}) {
        TArray<uint8_t> bad;
        bad.Add(whole.bytes.Ptr(), whole.bytes.Count());
        bad[at] ^= 1;
        EXPECT_EQ(ShoreImport({0, 0, 1, 1}, bad.Count(), bad.Ptr(), names), nullptr) << at;
    }
    EXPECT_EQ(ShoreImport({0, 0, 1, 1}, 0, nullptr, names), nullptr);
    // The undamaged payload must import; otherwise the rejections above would prove nothing.
    Shore* shore = ShoreImport({0, 0, 1, 1}, whole.bytes.Count(), whole.bytes.Ptr(), names);
    ASSERT_TRUE(shore);
    ShoreDestroy(shore);
    ShoreDestroy(nullptr);
}

TEST(ShoreWaves, PhasesGiveTheFormulasAlphaAndOffset) {
    // 0.5 is frequency 0's phase: 0.9 and 0.0625; 0 gives 0.5 and -1; the wrap reaches 0.
    for (float t : {0.0f, 0.1f, 0.25f, 0.4999f, 0.5f, 0.6f, 0.75f, 0.999f, 1.0f}) {
        float alpha = 0, offset = 0;
        ShoreWave(t, &alpha, &offset);
        double wantAlpha = 0, wantOffset = 0;
        RefWave(t, &wantAlpha, &wantOffset);
        EXPECT_NEAR(alpha, wantAlpha, 1e-5) << t;
        EXPECT_NEAR(offset, wantOffset, 1e-5) << t;
    }
    float alpha = 0, offset = 0;
    ShoreWave(0.5f, &alpha, &offset);
    EXPECT_NEAR(alpha, 0.9f, 1e-6);
    EXPECT_NEAR(offset, 0.0625f, 1e-6);
    ShoreWave(1.0f, &alpha, &offset);
    EXPECT_NEAR(alpha, 0.0f, 1e-6);
}

// ---- Over the recording back end ----

std::map<std::u16string, std::vector<uint8_t>> s_shoreFiles;
// Counts failed opens as well, which lets the tests show that even a missing texture is looked up
// only once per chain.
uint32_t s_shoreOpens = 0;

void* ShoreTestOpen(const char16_t* path, uint32_t) {
    ++s_shoreOpens;
    // The handle is the address of the vector inside the map. Map nodes do not move, so it holds
    // until the entry is erased or the map cleared.
    auto it = s_shoreFiles.find(path);
    return it == s_shoreFiles.end() ? nullptr : &it->second;
}
bool ShoreTestIsReady(void*) {
    return true;
}
// Lends out the stored bytes themselves, which is why unlock and close have nothing to release.
const void* ShoreTestLock(void* file, uint32_t* bytes) {
    auto* f = static_cast<std::vector<uint8_t>*>(file);
    *bytes = uint32_t(f->size());
    return f->data();
}
void ShoreTestUnlock(void*, const void*) {}
void ShoreTestWrite(void*, const void*, uint32_t) {}
void ShoreTestClose(void*) {}
const GrFileProcs s_shoreTestProcs = {ShoreTestOpen,   ShoreTestIsReady, ShoreTestLock,
                                      ShoreTestUnlock, ShoreTestWrite,   ShoreTestClose};

// An uncompressed 32-bit image of the size given.
std::vector<uint8_t> ShoreTestTga(uint16_t w, uint16_t h) {
    // Fills everything with 0x80 and then clears the 18 header bytes, leaving the pixels mid-grey.
    std::vector<uint8_t> out(18 + size_t(w) * h * 4, 0x80);
    std::memset(out.data(), 0, 18);
    // Type 2 is uncompressed true colour. Width and height sit at bytes 12 and 14, the pixel depth
    // at 16, and 0x28 in byte 17 means 8 alpha bits with the top row first.
    out[2] = 2;
    std::memcpy(&out[12], &w, 2);
    std::memcpy(&out[14], &h, 2);
    out[16] = 32;
    out[17] = 0x28;
    return out;
}

constexpr float B = SHORE_BLOCK;

class ShoreTest : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        s_shoreFiles.clear();
        s_shoreFiles[u"t.tga"] = ShoreTestTga(64, 32);
        s_shoreOpens = 0;
        IGrFileSetProcs(&s_shoreTestProcs);
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GrDeviceFlush(m_device);
        GrDeviceEndFrame(m_device);
        m_rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);
        // Runs on each packet and sets the answer for a validation from m_accept at that moment,
        // so a test can switch the driver's verdict between two shores.
        m_rec.onPacket = [this](const GrDdiRecordedPacket& p, void*) {
            if (p.type != DDI_VALIDATE_MATERIAL)
                return;
            ++m_validations;
            m_rec.SetAnswer(DDI_VALIDATE_MATERIAL,
                            m_accept ? DDI_RESULT_OK : DDI_RESULT_UNSUPPORTED);
        };
        m_rec.Clear();
    }
    void TearDown() override {
        // The shore goes before the device its models were made with. It is null in tests that
        // never import one, which ShoreDestroy accepts.
        ShoreDestroy(m_shore);
        HandleClose(m_device);
        IGrFileSetProcs(nullptr);
        // The render test overwrites the visibility rows, which outlive the fixture; filling them
        // keeps its changes from later tests.
        MapVisWindowFillVisible();
        TimeUseSystemClock();
        GrTest::TearDown();
    }
    // A map of w x h blocks from (0, 0) with one short open chain in each block listed.
    void Make(int w, int h, const std::vector<std::pair<int, int>>& blocks, float frequency = 0) {
        // Replaces m_shore without freeing it, so a test that calls this twice must destroy the
        // first shore itself.
        ShorePayload p(uint32_t(blocks.size()));
        for (const auto& b : blocks) {
            // Offsets of 100 to 1000 in x and 100 to 400 in y keep the whole chain inside its
            // block, so each listed block gets exactly the cell the tests expect.
            const float x = B * float(b.first) + 100, y = B * float(b.second) + 100;
            MapGenShoreChain(0, 1, 1, frequency, 3, std::vector<Coord2f>{{x, y}, {x + 500, y}, {x + 900, y + 300}}.data(), 0,
                             &p.bytes);
        }
        p.End();
        m_shore = ShoreImport({0, 0, B * float(w), B * float(h)}, p.bytes.Count(), p.bytes.Ptr(),
                              u"t.tga\0");
        ASSERT_TRUE(m_shore);
    }
    ShoreCell* Cell(int i, int j) {
        // Cells are stored relative to the window's corner, with a row stride that stays the same
        // when the window is clamped. With the corner at (10, 5), block (15, 10) is in column 5 of
        // row 5. Null means the block is outside the window or has no strips.
        const ShoreWindow& a = m_shore->active;
        if (i < a.x0 || i >= a.x1 || j < a.y0 || j >= a.y1)
            return nullptr;
        return m_shore->cells[uint32_t(i - a.x0) + uint32_t(j - a.y0) * SHORE_STORAGE_SIDE];
    }
    // Takes the camera in blocks. The default dt of 0 leaves the wave clock where it is.
    void At(float bx, float by, float level = -10, float dt = 0) {
        ShoreUpdate(m_shore, dt, level, {B * bx, B * by, -300});
    }
    uint32_t Cells() const {
        uint32_t n = 0;
        // Walks the whole storage and not just the window, so a cell left behind by a move would
        // be counted.
        for (ShoreCell* cell : m_shore->cells)
            n += cell != nullptr;
        return n;
    }
    CGrDdiRecorder m_rec;
    HGrDevice m_device = nullptr;
    Shore* m_shore = nullptr;
    bool m_accept = true;
    uint32_t m_validations = 0;
    CLogCapture m_log;
};

TEST_F(ShoreTest, StripMatchesTheReference) {
    const Rect2f area = {0, 0, B, B};
    struct Case {
        const char* what;
        RefChain chain;
        Rect2f area;
        bool twists;
    } cases[] = {
        {"open", {{{100, 100}, {600, 150}, {900, 500}, {1200, 400}}, false, 3, 0.5f}, area, false},
        {"small loop", {{{500, 500}, {900, 500}, {900, 900}, {500, 900}}, true, 1, 1}, area, false},
        {"large loop",
         {{{1000, 1000}, {1400, 900}, {1800, 1000}, {1900, 1400}, {1800, 1800}, {1400, 1900},
           {1000, 1800}, {900, 1400}, {950, 1200}},
          true, 2, 0.8f},
         area, false},
        // Eight points: the first loop whose direction sums four segments.
        {"loop of eight",
         {{{1000, 1000}, {1500, 950}, {1800, 1100}, {1950, 1500}, {1700, 1900}, {1300, 1850},
           {1050, 1700}, {900, 1300}},
          true, 2, 0.8f},
         area, false},
        // Crosses into the block to the east: the first block closes at point 2, the
        // second starts at it.
        {"west part", {{{2500, 100}, {3000, 200}, {3500, 300}, {4000, 200}}, false, 0, 0.7f}, area,
         false},
        {"east part", {{{2500, 100}, {3000, 200}, {3500, 300}, {4000, 200}}, false, 0, 0.7f},
         {B, 0, 2 * B, B}, false},
        // A hairpin narrower than the strip: outer corners cross and are exchanged.
        {"hairpin", {{{100, 100}, {600, 100}, {620, 110}, {100, 120}}, false, 1, 1}, area, true},
        {"straight north-south", {{{100, 100}, {100, 900}}, false, 1, 1}, area, false},
    };
    for (const Case& c : cases) {
        ShoreChain* chain = MakeChain(c.chain);
        HGrGeoset strip = ShoreBuildStrip(chain, c.area);
        std::vector<uint16_t> wantIndices;
        int swaps = 0;
        const std::vector<RefVertex> want =
            RefStrip(c.chain, c.area, 64, 32, &wantIndices, &swaps);
        // Checks the test data itself: only the hairpin may cause exchanges, so the other cases
        // cover the plain path and this one really covers the crossing.
        EXPECT_EQ(swaps > 0, c.twists) << c.what;
        ASSERT_TRUE(strip) << c.what;
        const CIGrGeosetData* data = IGrGeosetFromHandle(strip)->m_data;
        ASSERT_EQ(data->m_vertexCount, want.size()) << c.what;
        ASSERT_EQ(data->m_vertexSize, SHORE_FVF_BYTES);
        ASSERT_EQ(data->m_indexCount, wantIndices.size()) << c.what;
        EXPECT_EQ(std::vector<uint16_t>(data->m_indices, data->m_indices + data->m_indexCount),
                  wantIndices)
            << c.what;
        for (size_t k = 0; k < want.size(); ++k) {
            float f[6];
            // A vertex is 24 bytes: three floats of position, a 32-bit colour, then u and v. The
            // colour is copied out of the fourth slot as bits, since its float value has no
            // meaning.
            std::memcpy(f, data->m_vertices + k * SHORE_FVF_BYTES, 24);
            uint32_t color;
            std::memcpy(&color, &f[3], 4);
            EXPECT_NEAR(f[0], want[k].x, 0.01) << c.what << " " << k;
            EXPECT_NEAR(f[1], want[k].y, 0.01) << c.what << " " << k;
            EXPECT_NEAR(f[2], want[k].z, 1e-6) << c.what << " " << k;
            EXPECT_EQ(color, want[k].color) << c.what << " " << k;
            // The error allowed grows with u, which is a running sum of lengths; the constant
            // covers u = 0.
            EXPECT_NEAR(f[4], want[k].u, 0.005 * want[k].u + 1e-6) << c.what << " " << k;
            EXPECT_EQ(f[5], want[k].v) << c.what << " " << k;
        }
        HandleClose(strip);
        // No segment starts in a block the chain only ends in.
        EXPECT_EQ(ShoreBuildStrip(chain, {-B, -B, 0, 0}), nullptr) << c.what;
        chain->texture = nullptr;
        delete chain;
    }
    EXPECT_EQ(s_shoreOpens, 8u); // the size is read once per chain
}

TEST_F(ShoreTest, TextureSizeFromTheHeaderOr128) {
    RefChain r = {{{0, 0}, {10, 0}}, false, 1, 1};
    ShoreChain* known = MakeChain(r);
    EXPECT_EQ(ShoreChainTextureSize(known).x, 64u);
    // Answered from the size stored in the chain; the open count below would show a second read.
    EXPECT_EQ(ShoreChainTextureSize(known).y, 32u);
    EXPECT_EQ(m_log.Take(), "");
    ShoreChain* missing = MakeChain(r, u"none.tga");
    EXPECT_EQ(ShoreChainTextureSize(missing).x, 128u);
    EXPECT_EQ(ShoreChainTextureSize(missing).y, 128u);
    EXPECT_EQ(m_log.Take(), "Error: Could not get texture dimensions for shore texture.\n\n");
    EXPECT_EQ(s_shoreOpens, 2u);
    for (ShoreChain* c : {known, missing}) {
        c->texture = nullptr;
        delete c;
    }
}

TEST_F(ShoreTest, WindowFollowsTheCameraByBlocks) {
    Make(30, 20, {{10, 10}, {15, 10}, {19, 14}, {20, 10}, {0, 0}, {29, 19}});
    At(15.5f, 10.5f);
    // The window reaches 5 blocks either side of the camera's block, the upper end excluded: block
    // 15 gives 10 to 20. So (19, 14) is in and (20, 10) is not.
    EXPECT_EQ(m_shore->active.x0, 10);
    EXPECT_EQ(m_shore->active.x1, 20);
    EXPECT_EQ(m_shore->active.y0, 5);
    EXPECT_EQ(m_shore->active.y1, 15);
    EXPECT_EQ(Cells(), 3u);
    // Comparing this pointer after each move shows that the cell was kept and not rebuilt.
    ShoreCell* kept = Cell(15, 10);
    ASSERT_TRUE(kept && Cell(10, 10) && Cell(19, 14));
    // Inside the block: nothing moves.
    At(15.9f, 10.1f);
    EXPECT_EQ(Cell(15, 10), kept);
    EXPECT_EQ(Cells(), 3u);
    // One block east: column 10 goes, column 20 comes, the rest stays where it was.
    At(16.5f, 10.5f);
    EXPECT_EQ(m_shore->active.x0, 11);
    EXPECT_EQ(Cell(15, 10), kept);
    EXPECT_TRUE(Cell(20, 10));
    EXPECT_EQ(Cells(), 3u);
    // Far away: everything rebuilt. Past the map's corner the window is clamped to the
    // map and has 5 columns and rows.
    At(40, 40);
    EXPECT_EQ(m_shore->active.x0, 25);
    EXPECT_EQ(m_shore->active.x1, 30);
    EXPECT_EQ(m_shore->active.y0, 15);
    EXPECT_EQ(m_shore->active.y1, 20);
    // The camera is clamped to the map's edge before the window is laid out: 30 - 5 = 25 is the
    // first column, and the map ends the window at 30.
    EXPECT_EQ(m_shore->camera.x, 30 * B);
    EXPECT_EQ(Cells(), 1u);
    EXPECT_TRUE(Cell(29, 19));
    At(-5, -5);
    EXPECT_EQ(m_shore->active.x1, 5);
    EXPECT_EQ(m_shore->active.y1, 5);
    EXPECT_TRUE(Cell(0, 0));
    EXPECT_EQ(Cells(), 1u);
}

TEST_F(ShoreTest, WavesAnimateBothLayersAtTheWaterSurface) {
    Make(4, 4, {{1, 1}}, 0.5f);
    ShoreSetLight(m_shore, {0, 0, 0}, 0, 0, 0xFF102030, 1.01f);
    // 0x30 is 48, and 48 * 1.01 = 48.48 rounds down to 48.
    EXPECT_EQ(m_shore->color[0], 0x30);
    At(1.5f, 1.5f, -40, 0.5f);
    ShoreCell* cell = Cell(1, 1);
    ASSERT_TRUE(cell);
    // The period is the inverse of the frequency: 1 / 0.5 = 2 seconds.
    EXPECT_EQ(cell->periods[0], 2.0f);
    auto check = [&](double clock, float z) {
        for (uint32_t layer = 0; layer < 2; ++layer) {
            CIGrModel* model = IGrModelFromHandle(cell->models[layer]);
            // The second layer runs half a period ahead, here 1 of 2 seconds. At clock 0.5 the
            // layers are at phases 0.25 and 0.75; at 2.25 the phases wrap to 0.125 and 0.625.
            const double t = std::fmod((clock + (layer ? 1.0 : 0.0)) / 2.0, 1.0);
            double alpha = 0, offset = 0;
            RefWave(t, &alpha, &offset);
            const uint32_t a = uint32_t(std::floor(255 * alpha));
            const uint32_t bgr = uint32_t(m_shore->color[2]) << 16 |
                                 uint32_t(m_shore->color[1]) << 8 | m_shore->color[0];
            EXPECT_EQ(model->m_submodel[0].color, a << 24 | bgr) << clock << " " << layer;
            ASSERT_GE(model->m_textureTransform.Count(), 1u);
            // The wave slides the texture along v. The second layer is also shifted by a fixed
            // -0.65 along u.
            EXPECT_NEAR(model->m_textureTransform[0].m[1][3], offset, 1e-5) << clock;
            EXPECT_NEAR(model->m_textureTransform[0].m[0][3], layer ? -0.65 : 0, 1e-6);
            EXPECT_NEAR(model->m_combiner.GetWorldSlot(0)->m[2][3], z, 1e-6);
        }
    };
    check(0.5, -40);
    At(1.5f, 1.5f, 100, 0.25f); // a surface below height 0 leaves the strips at 0
    check(0.75, 0);
    At(1.5f, 1.5f, -3, 1.5f);
    check(2.25, -3);

    // Frequency 0: both layers at phase 0.5.
    ShoreDestroy(m_shore);
    Make(4, 4, {{1, 1}}, 0);
    At(1.5f, 1.5f, -3, 0.7f);
    for (HGrModel m : Cell(1, 1)->models) {
        // 255 * 0.9 = 229.5, rounded down.
        EXPECT_EQ(IGrModelFromHandle(m)->m_submodel[0].color >> 24, 229u);
        EXPECT_NEAR(IGrModelFromHandle(m)->m_textureTransform[0].m[1][3], 0.0625, 1e-6);
    }
}

TEST_F(ShoreTest, LightColourFromTheSunAndBothLights) {
    Make(1, 1, {});
    // Each channel is c1 * i1 + c2 * i2 * sunZ, clamped to 0..255 and rounded down. Blue in the
    // first case is 48 * 0.5 + 96 * 0.9 * 0.5 = 67.2, so 67; the third case comes out negative and
    // gives 0.
    struct Case {
        float sunZ;
        uint32_t c2;
        float i2;
        uint32_t c1;
        float i1;
        uint8_t b, g, r;
    } cases[] = {
        {0.5f, 0xFF204060, 0.9f, 0xFF102030, 0.5f, 67, 44, 22},
        {1.0f, 0xFFFFFFFF, 1.0f, 0xFF808080, 1.0f, 255, 255, 255}, // clamped high
        {-1.0f, 0xFFFFFFFF, 1.0f, 0xFF101010, 0.5f, 0, 0, 0},      // clamped low
        {0.0f, 0, 0, 0xFF0A0B0C, 1.05f, 12, 11, 10},
    };
    for (const Case& c : cases) {
        ShoreSetLight(m_shore, {0, 0, c.sunZ}, c.c2, c.i2, c.c1, c.i1);
        EXPECT_EQ(m_shore->color[0], c.b) << c.sunZ;
        EXPECT_EQ(m_shore->color[1], c.g) << c.sunZ;
        EXPECT_EQ(m_shore->color[2], c.r) << c.sunZ;
    }
}

TEST_F(ShoreTest, RenderQueuesTheVisibleCellsNorthToSouth) {
    Make(12, 12, {{3, 3}, {4, 3}, {3, 4}, {5, 6}});
    At(4.5f, 4.5f);
    // Writes straight into the visibility rows that ShoreRender reads, so this must follow the At
    // call above and comes undone only in TearDown.
    auto* rows = const_cast<uint32_t*>(MapVisGetLevel(0, 4, nullptr));
    for (uint32_t r = 0; r < 25; ++r)
        rows[r] = 0;
    // Camera block (4, 4): column 4, row 12 - 1 - 4 = 7. Block (i, j) is bit i - 4 + 12 of
    // row (11 - j) - 7 + 12.
    auto show = [&](int i, int j) { rows[(11 - j) - 7 + 12] |= 1u << (i - 4 + 12); };
    // Block (3, 3) becomes bit 11 of row 13, and (3, 4) bit 11 of row 12. Lower rows lie further
    // north, which is why (3, 4) is queued first.
    show(3, 3);
    show(4, 3);
    show(3, 4);
    show(7, 7); // no strips there
    TArray<HGrModel> list;
    // An entry already in the list must survive: one null plus two models for each of three
    // visible cells makes 7. Block (5, 6) has a strip but is not marked visible.
    list.Add(nullptr);
    ShoreRender(m_shore, &list);
    ASSERT_EQ(list.Count(), 7u);
    EXPECT_EQ(list[1], Cell(3, 4)->models[0]);
    EXPECT_EQ(list[2], Cell(3, 4)->models[1]);
    EXPECT_EQ(list[3], Cell(3, 3)->models[0]);
    EXPECT_EQ(list[5], Cell(4, 3)->models[0]);
    EXPECT_EQ(list[6], Cell(4, 3)->models[1]);
    // The list is rebuilt each time.
    rows[(11 - 3) - 7 + 12] = 0;
    ShoreRender(m_shore, &list);
    // Clearing row 13 hides both cells of row j = 3, so only the two models of (3, 4) are added to
    // the 7 already there. The shore's own visible list starts over and holds just those 2.
    EXPECT_EQ(list.Count(), 9u);
    EXPECT_EQ(m_shore->visible.Count(), 2u);
}

// A chain along one line has bounds of no width; it still gets its strip.
TEST_F(ShoreTest, ChainAlongOneLineIsGathered) {
    ShorePayload p(2);
    // One chain with no width in x here, then one with no height in y in the block to the east, so
    // both axes are covered.
    p.Chain(0, 1, {{500, 200}, {500, 900}, {500, 1500}}, 0);
    p.Chain(0, 1, {{B + 200, 700}, {B + 900, 700}}, 0);
    p.End();
    m_shore = ShoreImport({0, 0, 2 * B, B}, p.bytes.Count(), p.bytes.Ptr(), u"t.tga\0");
    ASSERT_TRUE(m_shore);
    At(0.5f, 0.5f);
    EXPECT_TRUE(Cell(0, 0));
    EXPECT_TRUE(Cell(1, 0));
}

TEST_F(ShoreTest, TwoStageMaterialProbedOnce) {
    for (bool accept : {true, false}) {
        // Must be set before the shore is built, because the driver is asked while At builds the
        // first cells.
        m_accept = accept;
        m_validations = 0;
        ShoreDestroy(m_shore);
        // Two chains share block (1, 1), which gives that cell's models two strips. Four chains in
        // three cells must still cause a single validation, since the shore remembers the result
        // in probe.
        Make(8, 8, {{1, 1}, {1, 1}, {2, 2}, {3, 3}});
        At(2.5f, 2.5f);
        EXPECT_EQ(m_validations, 1u) << accept;
        EXPECT_EQ(m_shore->probe, accept ? SHORE_PROBE_TWO_STAGE : SHORE_PROBE_ONE_STAGE);
        ASSERT_TRUE(Cell(1, 1));
        CIGrModel* model = IGrModelFromHandle(Cell(1, 1)->models[0]);
        ASSERT_EQ(model->m_submodel.Count(), 2u);
        // Strip k uses texture transform k.
        for (uint32_t k = 0; k < 2; ++k)
            EXPECT_EQ(IGrMaterialGetTexTransformRange(model->m_submodel[k].material), k + 1)
                << accept;
    }
}

} // namespace
