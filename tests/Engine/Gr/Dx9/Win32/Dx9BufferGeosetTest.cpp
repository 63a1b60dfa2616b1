/*
 * Drives Dx9BufferDrawGeoset and Dx9BufferDrawDynaset and checks what they hand back: the
 * allocations, the vertex format, and whether the vertices were transformed in software. The
 * fixture installs its own callbacks, so the back end asks the test for indices, vertices,
 * matrices and depth rows, most of them kept in one shared script object. The same object counts
 * the requests, which lets a test tell a cached draw from a fresh upload. A test fills the script,
 * draws, then ends frames or releases by hand. The triangle sort is tested alone, without a
 * device.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Buffer.h"
#include "Dx9TestDevice.h"
#include "Engine/Gr/Dx9/Dx9Compat.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Fvf.h"
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"
#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTestFixture.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

// Geoset and dynaset draws on one real device, the core's data scripted through the
// back end's callback table.

namespace {

// Holds both the input a test sets and the record of what the back end asked for. Assigning a
// fresh object clears the two together.
struct BufferGeoScript {
    uint32_t fvf = GR_FVF_POSITION;
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t indexReads = 0;
    // Grows with each call of GetVertices. A cached draw leaves it alone, so 1 after two draws
    // means that the second reused the upload.
    uint32_t vertexReads = 0;
    uint32_t paletteReads = 0;
    // One entry per SetBit call, in call order, holding device id, kind and id.
    std::vector<std::array<uint32_t, 3>> setBits;
    uint32_t counters[GR_COUNTERS] = {};
    std::vector<float> depthRows; // one row (4 floats) a group
    // Dynasets
    uint32_t dynFvf = GR_FVF_POSITION;
    uint32_t dynVertices = 0;
    uint32_t dynIndices = 0;
    // Output copies this into its transformed result, and the draw is expected to report it as its
    // software value.
    int dynTransformed = 0;
    uint32_t dynOutputs = 0;
};
// The callbacks are static functions and captureless lambdas without a fixture pointer, so they
// reach the script through this one static object.
BufferGeoScript& BufferGeoGet() {
    static BufferGeoScript script;
    return script;
}

// All zero, because the tests check whether the palette was asked for and not the positions
// skinned with it.
const GrMatrix s_bufferGeoPalette[2] = {};

// Redirects the back end's callbacks to the script for the length of each test. The compat flags
// and the bone limit belong to a context that all tests of the suite share, so SetUp saves them
// and TearDown puts them back.
class Dx9BufferGeosetTest : public GrTest {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(32, 32, false); }
    static void TearDownTestSuite() {
        Dx9ShaderTestSetCallbacks(nullptr);
        Dx9TestCloseSuiteDevice(s_device);
    }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        m_context = Dx9DdiTestGetContext(IGrDeviceResolve(s_device)->m_id);
        ASSERT_NE(m_context, nullptr);
        // Allocations left by an earlier test would change buffer counts and cache hits, so each
        // test starts with none.
        Dx9BufferReleaseAll(m_context);
        m_compat = m_context->adapter.compatFlags;
        m_boneLimit = m_context->boneLimit;
        BufferGeoGet() = BufferGeoScript();
        // Copies the current table first, so entries not replaced below keep their values.
        s_table = Dx9DdiGetCallbacks();
        s_table.DdiGeosetGetIndices = GetIndices;
        s_table.DdiGeosetGetVertices = GetVertices;
        s_table.DdiModelGetMatrix = GetMatrix;
        s_table.DdiModelGetMatrices4x4 = GetMatrices;
        s_table.DdiFrustumGetSubmodelMatrices = GetRows;
        s_table.DdiIdSetBit = SetBit;
        s_table.GrPerfAddCounter = AddCounter;
        s_table.DdiDynasetGetFvf = [](uint32_t) { return BufferGeoGet().dynFvf; };
        s_table.DdiDynasetGetVertexCount = [](uint32_t) { return BufferGeoGet().dynVertices; };
        s_table.DdiDynasetGetIndexCount = [](uint32_t) { return BufferGeoGet().dynIndices; };
        s_table.DdiDynasetOutput = Output;
        Dx9ShaderTestSetCallbacks(&s_table);
    }
    // GoogleTest runs this even when SetUp skipped or failed an assertion. m_context can then
    // still be null, with nothing to restore.
    void TearDown() override {
        if (m_context) {
            m_context->adapter.compatFlags = m_compat;
            m_context->boneLimit = m_boneLimit;
            Dx9BufferReleaseAll(m_context);
        }
        // Comes after the release above, so the scripted callbacks are still installed while the
        // buffers go.
        Dx9ShaderTestSetCallbacks(nullptr);
        GrTest::TearDown();
    }

    // count vertices of fvf, the group of vertex i from groups (0 past its end), and
    // one triangle per three vertices.
    static void Geoset(uint32_t fvf, uint32_t count, std::vector<uint32_t> groups = {}) {
        BufferGeoScript& script = BufferGeoGet();
        const GrFvfLayout layout = GrFvfGetLayout(fvf);
        script.fvf = fvf;
        // Everything but position and group stays zero. Vertex i sits at (i, 0, i), so a depth row
        // that picks z gives each vertex its own number as depth.
        script.vertices.assign(size_t(layout.size) * count, 0);
        for (uint32_t i = 0; i < count; ++i) {
            float position[3] = {float(i), 0.0f, float(i)};
            std::memcpy(&script.vertices[size_t(i) * layout.size], position, 12);
            // A negative offset means that the format has no group field, and the groups are then
            // ignored.
            if (layout.group >= 0) {
                uint32_t group = i < groups.size() ? groups[i] : 0;
                std::memcpy(&script.vertices[size_t(i) * layout.size + layout.group], &group, 4);
            }
        }
        script.indices.clear();
        // Testing i + 2 drops leftover vertices: a count of 6 gives (0 1 2) and (3 4 5), a count
        // of 5 only the first. Indices are 16 bits wide, so count must not exceed 65536.
        for (uint32_t i = 0; i + 2 < count; i += 3)
            script.indices.insert(script.indices.end(), {uint16_t(i), uint16_t(i + 1), uint16_t(i + 2)});
    }
    struct Drawn {
        uint32_t software = 0, fvf = 0, vertexCount = 0;
        DxBufferAlloc* vertices = nullptr;
        DxBufferAlloc* indices = nullptr;
    };
    // Calls the draw function directly with a hand-built command. The scripted callbacks ignore
    // the ids they get, so the model and frustum numbers are arbitrary to them; geosetId picks the
    // slot in which the upload is cached.
    Drawn Draw(uint32_t geosetId, uint32_t shaderFlags = 0, uint32_t drawFlags = 0) {
        DdiDraw draw{};
        draw.hdr = {uint32_t(sizeof(DdiDraw)), DDI_DRAW_GEOSET};
        draw.modelId = 5;
        draw.geometryId = geosetId;
        draw.frustumId = 1;
        draw.flags = drawFlags;
        Drawn out;
        Dx9BufferDrawGeoset(m_context, shaderFlags, &draw, &out.software, &out.fvf, &out.vertices, &out.indices,
                            &out.vertexCount);
        return out;
    }

    // The vertex count is the byte size over the size of one vertex: 72 bytes of position-only
    // data are 6 vertices. The index pointer leads into the script's own vector, so it is valid
    // only until the script's indices are changed or replaced.
    static void GetIndices(uint32_t, uint32_t* indexCount, const uint16_t** indices, uint32_t* vertexCount) {
        BufferGeoScript& script = BufferGeoGet();
        ++script.indexReads;
        *indexCount = uint32_t(script.indices.size());
        *indices = script.indices.data();
        *vertexCount = uint32_t(script.vertices.size() / GrFvfGetVertexSize(script.fvf));
    }
    static void GetVertices(uint32_t, uint32_t* count, const void** vertices, uint32_t* fvf) {
        BufferGeoScript& script = BufferGeoGet();
        ++script.vertexReads;
        *count = uint32_t(script.vertices.size() / GrFvfGetVertexSize(script.fvf));
        *vertices = script.vertices.data();
        *fvf = script.fvf;
    }
    // Counts the request, so a test can see that software skinning read the palette and a hardware
    // draw did not.
    static void GetMatrix(uint32_t, uint32_t, const GrMatrix** matrix) {
        ++BufferGeoGet().paletteReads;
        *matrix = s_bufferGeoPalette;
    }
    // The matrix is static because the caller receives a pointer to it that must outlive this
    // call.
    static void GetMatrices(uint32_t, uint32_t, uint32_t* count, const float (**matrices)[16]) {
        static const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        *count = 1;
        *matrices = &identity;
    }
    static uint32_t GetRows(uint32_t, uint32_t, uint32_t, const float (**rows)[4]) {
        const std::vector<float>& depthRows = BufferGeoGet().depthRows;
        *rows = reinterpret_cast<const float(*)[4]>(depthRows.data());
        // Four floats make one row, so {0, 0, 1, 0} answers one row and an empty script answers
        // zero.
        return uint32_t(depthRows.size() / 4);
    }
    static void SetBit(uint32_t deviceId, uint32_t kind, uint32_t id) {
        BufferGeoGet().setBits.push_back({deviceId, kind, id});
    }
    static void AddCounter(uint32_t counter, uint32_t amount) {
        // A counter number past the array is dropped instead of written outside it.
        if (counter < GR_COUNTERS)
            BufferGeoGet().counters[counter] += amount;
    }
    // Fills the memory the back end passes in, as the source of a dynaset would. An index pointer
    // is expected exactly when the index count is not zero.
    static void Output(uint32_t vertexCount, void* vertices, uint32_t fvf, uint32_t indexCount, uint16_t* indices,
                       uint32_t, uint32_t, const GrMatrix*, int* transformed, uint32_t) {
        BufferGeoScript& script = BufferGeoGet();
        ++script.dynOutputs;
        EXPECT_NE(vertices, nullptr);
        if (vertices)
            std::memset(vertices, 0, size_t(vertexCount) * GrFvfGetVertexSize(fvf));
        EXPECT_EQ(indices != nullptr, indexCount != 0);
        // The remainder keeps indices within the vertices: 6 indices over 4 vertices become 0 1 2
        // 3 0 1. With a vertexCount of 0 and some indices this would divide by zero, so an empty
        // dynaset must not get here.
        for (uint32_t i = 0; i < indexCount; ++i)
            indices[i] = uint16_t(i % vertexCount);
        *transformed = script.dynTransformed;
    }

    static inline HGrDevice s_device = nullptr;
    // Static because its address is handed to the back end and must stay valid while the table is
    // installed.
    static inline GrDdiCallbacks s_table = {};
    Dx9Context* m_context = nullptr;
    uint32_t m_compat = 0;
    uint32_t m_boneLimit = 0;
};

TEST_F(Dx9BufferGeosetTest, StaticGeosetsUploadOnceUntilReleased) {
    Geoset(GR_FVF_POSITION | GR_FVF_TEXCOORD0, 6);
    Drawn first = Draw(7);
    ASSERT_TRUE(first.vertices && first.indices);
    EXPECT_EQ(first.fvf, uint32_t(D3DFVF_XYZ | D3DFVF_TEX1));
    EXPECT_EQ(first.vertexCount, 6u);
    EXPECT_EQ(first.software, 0u);
    // Zero marks an allocation that outlives the frame; one-frame uploads carry 1 here.
    EXPECT_EQ(first.vertices->releasing, 0u);
    ASSERT_EQ(BufferGeoGet().setBits.size(), 1u);
    EXPECT_EQ(BufferGeoGet().setBits[0][1], uint32_t(DDI_ID_GEOSET));
    EXPECT_EQ(BufferGeoGet().setBits[0][2], 7u);
    EXPECT_EQ(BufferGeoGet().counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 6u);

    // Ending the frame between the two draws shows that the upload is kept across frames and not
    // just within one.
    Dx9BufferEndFrame(m_context);
    Drawn second = Draw(7);
    EXPECT_EQ(second.vertices, first.vertices);
    EXPECT_EQ(second.indices, first.indices);
    EXPECT_EQ(second.vertexCount, 6u);
    EXPECT_EQ(BufferGeoGet().vertexReads, 1u);
    EXPECT_EQ(BufferGeoGet().setBits.size(), 1u);
    // 6 + 6: this counter grows with each draw, while the vertex reads and the id bit change only
    // with an upload.
    EXPECT_EQ(BufferGeoGet().counters[GR_COUNTER_VERTICES_HARDWARE_TRANSFORM], 12u);

    // The release command empties the slots; the records go at the end of the frame.
    DdiRelease release{{uint32_t(sizeof(DdiRelease)), DDI_RELEASE}, DDI_ID_GEOSET, 7};
    EXPECT_EQ(Dx9DdiDispatch(m_context, &release.hdr), uint32_t(DDI_RESULT_OK));
    DxBufferAlloc *vertices, *indices;
    Dx9BufferTestGetGeoset(m_context, 7, &vertices, &indices);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(indices, nullptr);
    EXPECT_EQ(first.vertices->guardValue, BUFFER_GUARD_VALUE);
    Dx9BufferEndFrame(m_context);
    // Freed records go back to a pool, so the old pointer can still be read to see the mark.
    EXPECT_EQ(first.vertices->guardValue, DX9_BUFFER_GUARD_FREED);
    Drawn third = Draw(7);
    ASSERT_NE(third.vertices, nullptr);
    // The new upload reads the vertices and sets the id bit once more, so both counts go from 1 to
    // 2.
    EXPECT_EQ(BufferGeoGet().vertexReads, 2u);
    EXPECT_EQ(BufferGeoGet().setBits.size(), 2u);
    // A release of an id never drawn, and a reset, leave nothing behind.
    Dx9BufferReleaseGeoset(m_context, 1000);
    Dx9BufferReleaseAll(m_context);
    Dx9BufferTestGetGeoset(m_context, 7, &vertices, &indices);
    EXPECT_EQ(vertices, nullptr);
}

TEST_F(Dx9BufferGeosetTest, IdleExpiryMakesTheGeosetUploadAgain) {
    Geoset(GR_FVF_POSITION, 3);
    Drawn first = Draw(3);
    ASSERT_NE(first.vertices, nullptr);
    // Draw only returns the allocations. Selecting them marks their buffers as used in this frame,
    // and the idle count runs from there.
    Dx9BufferSelectVertices(m_context, first.vertices);
    Dx9BufferSelectIndices(m_context, first.indices);
    // The frame it was drawn in, then the idle ones.
    for (uint32_t i = 0; i < 1 + DX9_BUFFER_IDLE_FRAMES; ++i)
        Dx9BufferEndFrame(m_context);
    // Zero means that the vertex buffer and the index buffer have both expired. Nobody released
    // the geoset, so the next draw has to notice the lost buffers itself.
    EXPECT_EQ(Dx9BufferTestGetCount(m_context), 0u);
    Drawn again = Draw(3);
    ASSERT_TRUE(again.vertices && again.indices);
    EXPECT_NE(again.vertices->buffer, nullptr);
    EXPECT_EQ(BufferGeoGet().vertexReads, 2u);
    EXPECT_EQ(BufferGeoGet().indexReads, 2u);
}

// With a bone limit of 67, groups 0 to 66 stay in hardware and group 67 forces software. The
// compat flag forces software even when every group is 0.
TEST_F(Dx9BufferGeosetTest, LargestGroupDecidesSoftwareSkinning) {
    const struct {
        std::vector<uint32_t> groups;
        uint32_t compat;
        bool software;
    } cases[] = {
        {{0, 0, 67}, 0, true},
        {{0, 0, 66}, 0, false},
        // A middle vertex counts as much as the last one.
        {{0, 67, 0}, 0, true},
        {{0, 0, 0}, COMPAT_CPU_SKINNING, true},
    };
    m_context->boneLimit = 67;
    for (const auto& c : cases) {
        m_context->adapter.compatFlags = c.compat;
        Geoset(GR_FVF_POSITION | GR_FVF_GROUP, 3, c.groups);
        Drawn drawn = Draw(2);
        ASSERT_NE(drawn.vertices, nullptr);
        EXPECT_EQ(drawn.software, c.software ? 1u : 0u) << c.groups[1] << " " << c.groups[2];
        EXPECT_EQ(drawn.fvf, c.software ? uint32_t(D3DFVF_XYZ) : 0x8006u);
        // Position takes 12 bytes and the group 4 more. Software skinning has already applied the
        // group, so its upload leaves the field out.
        EXPECT_EQ(drawn.vertices->stride, c.software ? 12u : 16u);
        // Skinned in software: a one-frame upload, the palette read, nothing cached.
        EXPECT_EQ(drawn.vertices->releasing, c.software ? 1u : 0u);
        EXPECT_EQ(BufferGeoGet().paletteReads, c.software ? 1u : 0u);
        EXPECT_EQ(BufferGeoGet().counters[c.software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                                     : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM],
                  3u);
        DxBufferAlloc *vertices, *indices;
        Dx9BufferTestGetGeoset(m_context, 2, &vertices, &indices);
        EXPECT_EQ(vertices != nullptr, !c.software);
        // Every case draws geoset 2, so a cached upload must go first or the next case would get
        // its buffers. The fresh script also sets the counters back to zero.
        Dx9BufferReleaseAll(m_context);
        BufferGeoGet() = BufferGeoScript();
    }
}

TEST_F(Dx9BufferGeosetTest, ShaderFlagsChooseTheUploadFormat) {
    const uint32_t tex = GR_FVF_TEXCOORD0;
    // Lighting adds a normal to an uncoloured vertex, and the packed frame replaces normal,
    // tangent and bitangent with the single bit 0x40000. Without flags they stay separate: 0x30000
    // is 0x10000 for the tangent plus 0x20000 for the bitangent.
    const struct {
        uint32_t source, shaderFlags, fvf;
    } cases[] = {
        {GR_FVF_POSITION | tex, DX9_SHADER_LIT, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1},
        // A coloured vertex is not lit.
        {GR_FVF_POSITION | GR_FVF_DIFFUSE | tex, DX9_SHADER_LIT, D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1},
        {GR_FVF_POSITION | GR_FVF_DIFFUSE, DX9_SHADER_NORMALS, D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT | tex, DX9_SHADER_PACKED_FRAME,
         D3DFVF_XYZ | 0x40000 | D3DFVF_TEX1},
        {GR_FVF_POSITION | GR_FVF_TANGENT_FRAME, DX9_SHADER_PACKED_FRAME, D3DFVF_XYZ | 0x40000},
        {GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT, 0,
         D3DFVF_XYZ | D3DFVF_NORMAL | 0x30000},
    };
    // A new id for each case keeps an upload cached in another format from being drawn.
    uint32_t id = 10;
    for (const auto& c : cases) {
        Geoset(c.source, 3);
        Drawn drawn = Draw(id++, c.shaderFlags);
        ASSERT_NE(drawn.vertices, nullptr);
        EXPECT_EQ(drawn.fvf, c.fvf) << std::hex << c.source << " " << c.shaderFlags;
        EXPECT_EQ(drawn.vertices->fvf, c.fvf);
    }
}

// Sorted and plain draws share the cached vertices, but sorted indices go into an allocation of
// one frame.
TEST_F(Dx9BufferGeosetTest, SortedDrawsUploadIndicesEveryTime) {
    Geoset(GR_FVF_POSITION, 6);
    BufferGeoGet().depthRows = {0, 0, 1, 0}; // depth = z = the vertex number
    Drawn plain = Draw(4);
    ASSERT_NE(plain.indices, nullptr);
    // The first pass empties the cached index slot; the second shows that a sorted draw leaves
    // nothing there to reuse.
    for (int i = 0; i < 2; ++i) {
        Drawn sorted = Draw(4, 0, DDI_DRAW_SORT_SUM);
        ASSERT_TRUE(sorted.vertices && sorted.indices);
        EXPECT_EQ(sorted.vertices, plain.vertices);
        EXPECT_NE(sorted.indices, plain.indices);
        EXPECT_EQ(sorted.indices->releasing, 1u);
        EXPECT_EQ(sorted.vertexCount, 6u);
        DxBufferAlloc *vertices, *indices;
        Dx9BufferTestGetGeoset(m_context, 4, &vertices, &indices);
        EXPECT_EQ(indices, nullptr);
    }
    // One read for the plain draw and one for each of the two sorted draws.
    EXPECT_EQ(BufferGeoGet().indexReads, 3u);
    // The cached indices were dropped by the first sorted draw.
    EXPECT_EQ(plain.indices->releasing, 1u);
}

// Larger depths are farther away, so triangles go in descending order of the chosen key. Ties are
// settled by comparing the indices from the first on, which gives a fixed order for equal keys.
TEST(Dx9BufferSortTest, TrianglesGoBackToFront) {
    // Depths of six vertices; triangles (0 1 2) (3 4 5) (1 2 3) (0 4 5).
    const float depths[6] = {0.0f, 5.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    // The keys follow from the depths: triangle (1 2 3) has 5, 1 and 2, so its nearest is 1, its
    // sum 8 and its farthest 5.
    const uint16_t source[12] = {0, 1, 2, 3, 4, 5, 1, 2, 3, 0, 4, 5};
    const struct {
        uint32_t mode;
        uint16_t order[4]; // first index of each triangle in the result
    } cases[] = {
        // nearest: 0, 2, 1, 0 -> (3 4 5), (1 2 3), then the ties by first index
        {DDI_DRAW_SORT_NEAREST, {3, 1, 0, 0}},
        // sum: 6, 9, 8, 7
        {DDI_DRAW_SORT_SUM, {3, 1, 0, 0}},
        // farthest: 5, 4, 5, 4 -> the ties by first index
        {DDI_DRAW_SORT_FARTHEST, {0, 1, 0, 3}},
    };
    for (const auto& c : cases) {
        uint16_t indices[12];
        // The sort works in place, so each mode starts from a fresh copy.
        std::memcpy(indices, source, sizeof(indices));
        Dx9BufferSortTriangles(indices, 12, depths, 6, c.mode);
        for (uint32_t t = 0; t < 4; ++t)
            EXPECT_EQ(indices[t * 3], c.order[t]) << c.mode << " " << t;
        // Positions 7 and 10 are the second indices of the third and fourth triangles, so 1 before
        // 4 puts (0 1 2) ahead of (0 4 5).
        if (c.mode == DDI_DRAW_SORT_NEAREST) {
            // (0 1 2) and (0 4 5) tie at 0: the second index decides.
            EXPECT_EQ(indices[7], 1);
            EXPECT_EQ(indices[10], 4);
        }
    }
    // One triangle stays; an index past the vertices counts as depth 0.
    uint16_t one[3] = {2, 1, 0};
    Dx9BufferSortTriangles(one, 3, depths, 6, DDI_DRAW_SORT_SUM);
    EXPECT_EQ(one[0], 2);
    uint16_t wild[6] = {0, 0, 900, 1, 1, 1};
    // Vertex 900 counts as 0, so the farthest of (0 0 900) is 0 against 5 for (1 1 1), which moves
    // to the front.
    Dx9BufferSortTriangles(wild, 6, depths, 6, DDI_DRAW_SORT_FARTHEST);
    EXPECT_EQ(wild[0], 1);
}

// Runs the four mixes of indexed or not and transformed or not, which is why Output has been
// called 4 times afterwards.
TEST_F(Dx9BufferGeosetTest, DynasetsGetOneFrameBuffers) {
    BufferGeoScript& script = BufferGeoGet();
    script.dynFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE;
    script.dynVertices = 4;
    for (uint32_t indexCount : {6u, 0u}) {
        for (int transformed : {0, 1}) {
            script.dynIndices = indexCount;
            script.dynTransformed = transformed;
            DdiDraw draw{};
            draw.hdr = {uint32_t(sizeof(DdiDraw)), DDI_DRAW_DYNASET};
            draw.geometryId = 2;
            // The script only ever gives 0 or 1, so starting at 9 shows that the draw really wrote
            // software.
            uint32_t software = 9, fvf = 0, vertexCount = 0;
            DxBufferAlloc *vertices = nullptr, *indices = nullptr;
            Dx9BufferDrawDynaset(m_context, &draw, &software, &fvf, &vertices, &indices, &vertexCount);
            ASSERT_NE(vertices, nullptr);
            EXPECT_EQ(vertices->releasing, 1u);
            // 12 bytes of position and 4 of colour.
            EXPECT_EQ(vertices->stride, 16u);
            EXPECT_EQ(fvf, uint32_t(D3DFVF_XYZ | D3DFVF_DIFFUSE));
            EXPECT_EQ(vertexCount, 4u);
            EXPECT_EQ(software, uint32_t(transformed));
            EXPECT_EQ(indices != nullptr, indexCount != 0);
            if (indices) {
                // 6 indices of 2 bytes each.
                EXPECT_EQ(indices->used, 12u);
            }
        }
    }
    EXPECT_EQ(script.dynOutputs, 4u);
    // An empty dynaset draws nothing and is not asked to write.
    script.dynVertices = 0;
    DdiDraw draw{};
    draw.geometryId = 2;
    uint32_t software, fvf, vertexCount;
    // These have no initial value, so the null check below relies on the draw writing vertices
    // even when there is nothing to draw.
    DxBufferAlloc *vertices, *indices;
    Dx9BufferDrawDynaset(m_context, &draw, &software, &fvf, &vertices, &indices, &vertexCount);
    EXPECT_EQ(vertices, nullptr);
    EXPECT_EQ(script.dynOutputs, 4u);
}

} // namespace
