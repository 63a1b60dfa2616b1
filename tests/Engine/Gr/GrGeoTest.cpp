/*
 * Exercises geosets through both their handles and their device ids: creation, vertex groups with
 * transforms and bounds, adopted and shared memory, new indices, and appending into a merged
 * vertex buffer. Most tests create a geoset from small local arrays, read the CIGrGeosetData
 * behind the handle, and close the handle at the end. Setting new indices replaces that data
 * block, so pointers and references into it must be taken again afterwards. Broken preconditions
 * are checked with death tests, which run in a child process and so leave the parent's objects
 * untouched. The release test also marks ids on recording devices and reads back the packets
 * queued for them.
 */
#include "Engine/Gr/GrGeo.h"

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::ExitedWithCode;
using testing::HasSubstr;

namespace {

class GrGeoTest : public GrTest {};

// Vertices of format position + group: (x, y, z, group).
struct GrGeoTestVertex {
    // Three floats put the group at byte 12 and make the vertex 16 bytes, the size the table below
    // expects for position plus group.
    float x, y, z;
    uint32_t group;
};

// Vertex i sits at (i, 2i, 3i), so the bound of a run of vertices can be worked out by hand:
// vertices 1 and 2 have x centre 1.5 and z from 3 to 6.
std::vector<GrGeoTestVertex> GrGeoTestGrouped(const std::vector<uint32_t>& groups) {
    std::vector<GrGeoTestVertex> vertices;
    for (uint32_t i = 0; i < groups.size(); ++i)
        vertices.push_back({float(i), float(2 * i), float(3 * i), groups[i]});
    return vertices;
}

// The copy lets the gmock container matchers compare the whole array and print it when a test
// fails.
std::vector<uint32_t> GrGeoTestVec(const TArray<uint32_t>& values) {
    return std::vector<uint32_t>(values.begin(), values.end());
}

// The reference is good only while this data block lives. GrGeosetSetIndices gives the geoset
// another block, so call this again after it.
const CIGrGeosetData& GrGeoTestData(HGrGeoset h) {
    return *IGrGeosetFromHandle(h)->m_data;
}

// Each case makes one triangle in another vertex format and checks the stored size, the id and
// handle lookups, and what the Ddi getters return for the bare id.
TEST_F(GrGeoTest, VertexSizeKindKeyAndCallbacks) {
    struct Case {
        // Position takes 12 bytes and the other low bits add 4 or 12 each: 0x7F is 12 + 4 + 12 + 4
        // + 12 + 12 + 12 = 68. From bit 8 up the highest set bit decides, at 8 bytes a step: 0x401
        // has only bit 10 of these, yet needs 12 + 3 x 8 = 36.
        uint32_t fvf, size;
    } cases[] = {
        {0x1, 12},  {0x3, 16},   {0x5, 24},   {0x9, 16},   {0x11, 24},  {0x21, 24},
        {0x41, 24}, {0x101, 20}, {0x301, 28}, {0x401, 36}, {0x7F, 68}, {0xFF01, 76},
    };
    // Sized for three vertices of the widest case, 76 bytes. The narrower cases use the front of
    // the same buffer.
    std::vector<uint8_t> bytes(3 * 76, 0x5A);
    const uint16_t indices[3] = {0, 1, 2};
    for (const Case& c : cases) {
        // The fill pattern read as a group index would be far past the single group and fail the
        // index check, so it is overwritten at byte 12 of each vertex, stepping by this case's
        // size.
        if (c.fvf & GR_FVF_GROUP) // group 0 after each position
            for (uint32_t v = 0; v < 3; ++v)
                std::memset(&bytes[v * c.size + 12], 0, 4);
        HGrGeoset h = GrGeosetCreate(3, c.fvf, bytes.data(), 3, indices, 0);
        CIGrGeoset* geo = IGrGeosetFromHandle(h);
        EXPECT_EQ(geo->m_data->m_vertexSize, c.size) << std::hex << c.fvf;
        EXPECT_EQ(geo->m_type, uint32_t(DDI_ID_GEOSET));
        EXPECT_EQ(IGrIdGetObject(DDI_ID_GEOSET, geo->m_id), geo);
        EXPECT_EQ(HandleGet(h, HandleKey("grgm")), geo);
        uint32_t count, fvf, range;
        const void* vertices;
        const uint16_t* idx;
        DdiGeosetGetVertices(geo->m_id, &count, &vertices, &fvf);
        EXPECT_EQ(count, 3u);
        EXPECT_EQ(fvf, c.fvf);
        EXPECT_EQ(std::memcmp(vertices, bytes.data(), 3 * c.size), 0);
        EXPECT_NE(vertices, bytes.data()); // copied
        DdiGeosetGetIndices(geo->m_id, &count, &idx, &range);
        EXPECT_EQ(count, 3u);
        // Creation takes no range, so it starts as the vertex count.
        EXPECT_EQ(range, 3u);
        EXPECT_THAT(std::vector<uint16_t>(idx, idx + 3), ElementsAre(0, 1, 2));
        HandleClose(h);
    }
}

// Covers group data given in full, then each default in turn: no transform counts, no transform
// indices, a group count of 0, and a format without a group element.
TEST_F(GrGeoTest, GroupsTransformsAndTheirDefaults) {
    // Group indices of the vertices decide the group vertex counts.
    auto vertices = GrGeoTestGrouped({0, 1, 1, 2, 2, 2});
    // The counts add up to 4 while the table below has 5 entries; the table may be longer than the
    // groups use.
    const uint32_t transformCounts[3] = {1, 2, 1};
    const uint32_t transformIndices[5] = {4, 0, 1, 7, 2};
    HGrGeoset h = GrGeosetCreateGroups(6, GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(), 0,
                                       nullptr, 3, transformCounts, 5, transformIndices, 0);
    CIGrGeoset* geo = IGrGeosetFromHandle(h);
    const CIGrGeosetData& data = *geo->m_data;
    EXPECT_THAT(GrGeoTestVec(data.m_groupVertexCount), ElementsAre(1, 2, 3));
    EXPECT_EQ(IGrGeosetGetGroupCount(geo), 3u);
    // The transform count is the highest table entry plus one: 7 + 1 = 8, not the table's length
    // of 5.
    EXPECT_EQ(IGrGeosetGetTransformCount(geo), 8u);
    EXPECT_EQ(IGrGeosetGetIndexCount(geo), 0u);
    // With no indices at all the range still covers all six vertices.
    EXPECT_EQ(IGrGeosetGetVertexRange(geo), 6u);
    EXPECT_EQ(IGrGeosetGetId(geo), geo->m_id);
    const uint32_t *counts, *table;
    // The getter hands back bare pointers without lengths, so the caller has to know there are 3
    // counts and 5 table entries.
    IGrGeosetGetGroupTransforms(geo, &counts, &table);
    EXPECT_THAT(std::vector<uint32_t>(counts, counts + 3), ElementsAre(1, 2, 1));
    EXPECT_THAT(std::vector<uint32_t>(table, table + 5), ElementsAre(4, 0, 1, 7, 2));

    // Each group's bound covers its own run of vertices.
    GrBound bounds[3];
    // Writes one bound per group, so the array must have room for the geoset's group count.
    IGrGeosetGetGroupBounds(geo, bounds);
    EXPECT_FLOAT_EQ(bounds[0].m_centre.x, 0);
    // Group 0 is the single vertex at the origin, so its bound has no size.
    EXPECT_FLOAT_EQ(bounds[0].m_sphereRadius, 0);
    // Group 1 is vertices 1 and 2: x runs from 1 to 2, centre 1.5, and z from 3 to 6, half extent
    // 1.5.
    EXPECT_FLOAT_EQ(bounds[1].m_centre.x, 1.5f);
    EXPECT_FLOAT_EQ(bounds[1].m_boxExtent.z, 1.5f);
    // Group 2 is vertices 3 to 5: y runs from 6 to 10, centre 8, and x from 3 to 5, half extent 1.
    EXPECT_FLOAT_EQ(bounds[2].m_centre.y, 8);
    EXPECT_FLOAT_EQ(bounds[2].m_boxExtent.x, 1);
    HandleClose(h);

    // Without counts or indices: one transform each, all index 0; the table is at least
    // as long as the groups. A group count of 0 is one group holding every vertex.
    h = GrGeosetCreateGroups(6, GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(), 0, nullptr, 3,
                             nullptr, 0, nullptr, 0);
    EXPECT_THAT(GrGeoTestVec(GrGeoTestData(h).m_groupTransformCount), ElementsAre(1, 1, 1));
    EXPECT_THAT(GrGeoTestVec(GrGeoTestData(h).m_transformIndex), ElementsAre(0, 0, 0));
    // The default table holds only index 0, so the highest index plus one is 1.
    EXPECT_EQ(GrGeoTestData(h).m_transformCount, 1u);
    HandleClose(h);
    // The group element is present here, so its values must be 0: the one group that a count of 0
    // stands for accepts no other index.
    auto zeros = GrGeoTestGrouped({0, 0, 0, 0});
    h = GrGeosetCreateGroups(4, GR_FVF_POSITION | GR_FVF_GROUP, zeros.data(), 0, nullptr, 0,
                             nullptr, 0, nullptr, 0);
    EXPECT_EQ(GrGeoTestData(h).m_groupCount, 1u);
    EXPECT_THAT(GrGeoTestVec(GrGeoTestData(h).m_groupVertexCount), ElementsAre(4));
    HandleClose(h);
    const float plain[9] = {};
    // Without a group element no index is read from the vertices, and all three count towards the
    // one group.
    h = GrGeosetCreate(3, GR_FVF_POSITION, plain, 0, nullptr, 0);
    EXPECT_THAT(GrGeoTestVec(GrGeoTestData(h).m_groupVertexCount), ElementsAre(3));
    HandleClose(h);
}

// Each case breaks one rule and expects exit code 1 with the failed condition's text on stderr.
// The text matters: without it a case could pass by tripping over some other check.
TEST_F(GrGeoTest, CreationPreconditions) {
    // Group 5 is out of range for the two groups that the third case declares.
    auto vertices = GrGeoTestGrouped({0, 1, 5});
    const float plain[9] = {};
    // The second group asks for zero transforms, which is refused; leaving the counts out
    // altogether gives each group one.
    const uint32_t zeroCount[2] = {1, 0};
    struct Case {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so the arrays come in as
        // arguments and each case ignores the ones it does not need.
        void (*create)(const void* grouped, const void* plain, const uint32_t* zero);
        const char* message;
    } cases[] = {
        {"groups without a group element",
         [](const void*, const void* p, const uint32_t*) {
             GrGeosetCreateGroups(3, GR_FVF_POSITION, p, 0, nullptr, 2, nullptr, 0, nullptr, 0);
         },
         "(groupCount <= 1) || (vertexFvf & GR_FVF_GROUP)"},
        {"no position",
         [](const void*, const void* p, const uint32_t*) {
             GrGeosetCreate(3, GR_FVF_NORMAL, p, 0, nullptr, 0);
         },
         "vertexFvf & GR_FVF_POSITION"},
        {"group index past the groups",
         [](const void* g, const void*, const uint32_t*) {
             GrGeosetCreateGroups(3, GR_FVF_POSITION | GR_FVF_GROUP, g, 0, nullptr, 2, nullptr,
                                  0, nullptr, 0);
         },
         "index < m_count"},
        {"a group without transforms",
         [](const void*, const void*, const uint32_t* z) {
             // Uses valid group indices of its own; the shared array's index 5 would break another
             // rule as well.
             auto good = GrGeoTestGrouped({0, 1, 1});
             GrGeosetCreateGroups(3, GR_FVF_POSITION | GR_FVF_GROUP, good.data(), 0, nullptr, 2,
                                  z, 0, nullptr, 0);
         },
         "geo->groupTransformCount[group]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.create(vertices.data(), plain, zeroCount), ExitedWithCode(1),
                    HasSubstr(c.message));
    }
    // Off the game thread creation is refused.
    PropContext* other = PropContextCreate(0);
    PropContext* previous = PropContextGet();
    // The thread stays the same. Making another context current is enough for PropIsInteractive()
    // to fail.
    PropContextSet(other);
    EXPECT_EXIT(GrGeosetCreate(3, GR_FVF_POSITION, plain, 0, nullptr, 0), ExitedWithCode(1),
                HasSubstr("PropIsInteractive()"));
    // Put back before the other context is destroyed, so that a dead context is never current and
    // the dynaset below is created under the original one.
    PropContextSet(previous);
    PropContextDestroy(other);
    // A dynaset is not a geoset.
    HGrDynaset dynaset = GrDynasetCreate(GR_FVF_POSITION, 0);
    // A dynaset handle compiles where a geoset handle is expected, so the mix-up is caught only at
    // run time, by the object's type.
    EXPECT_EXIT(IGrGeosetFromHandle(dynaset), ExitedWithCode(1), HasSubstr("m_type == type"));
    EXPECT_EXIT(GrGeosetCreateFromGeoset(dynaset, 0, nullptr, 0), ExitedWithCode(1),
                HasSubstr("sourcePtr"));
    HandleClose(dynaset);
}

TEST_F(GrGeoTest, AdoptedBlocksAreTakenOver) {
    // Adopted blocks come from MemAlloc here because the geoset frees them itself; an array on the
    // stack could not be handed over.
    auto vertices = static_cast<float*>(MemAlloc(9 * sizeof(float)));
    auto indices = static_cast<uint16_t*>(MemAlloc(3 * sizeof(uint16_t)));
    for (int i = 0; i < 9; ++i)
        vertices[i] = float(i);
    indices[0] = 2, indices[1] = 1, indices[2] = 0;
    HGrGeoset h = GrGeosetCreate(3, GR_FVF_POSITION, vertices, 3, indices,
                                 GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    // The same addresses show that nothing was copied. From the create call on the geoset owns
    // both blocks, and the test must not free them.
    EXPECT_EQ(GrGeoTestData(h).m_vertices, reinterpret_cast<uint8_t*>(vertices));
    EXPECT_EQ(GrGeoTestData(h).m_indices, indices);
    HandleClose(h); // frees both blocks

    // An adopted block must hold the count it is given.
    auto small = static_cast<uint16_t*>(MemAlloc(2));
    // The vertices are passed without an adopt flag and are copied, so a stack array will do. Only
    // the index block is at fault: 2 bytes hold one index where three are claimed.
    const float plain[9] = {};
    EXPECT_EXIT(GrGeosetCreate(3, GR_FVF_POSITION, plain, 3, small, GR_GEOSET_ADOPT_INDICES),
                ExitedWithCode(1), HasSubstr("m_alloc >= m_count"));
    // The failed creation happened in the child process, so this process still owns the block.
    MemFree(small);
}

TEST_F(GrGeoTest, SetIndicesKeepsTheGroupsTheRangeNeedsAndReleasesDeviceCopies) {
    // Thirty vertices in three runs of ten: group 0 has vertices 0 to 9, group 1 has 10 to 19,
    // group 2 has 20 to 29.
    std::vector<uint32_t> groups;
    for (uint32_t g = 0; g < 3; ++g)
        groups.insert(groups.end(), 10, g);
    auto vertices = GrGeoTestGrouped(groups);
    const uint16_t first[6] = {0, 1, 2, 3, 4, 5};
    struct Case {
        // Groups are kept up to the first whose running vertex total exceeds the range. The totals
        // are 10, 20 and 30: range 15 stops at 20 and keeps two, while range 20 is not below 20
        // and goes on to the third. At least one group stays for range 0, and at most the existing
        // three for 30 and 1000.
        uint32_t range, groups;
    } cases[] = {{15, 2}, {20, 3}, {0, 1}, {9, 1}, {30, 3}, {1000, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        HGrGeoset h = GrGeosetCreateGroups(30, GR_FVF_POSITION | GR_FVF_GROUP, vertices.data(),
                                           6, first, 3, nullptr, 0, nullptr, 0);
        CIGrGeoset* geo = IGrGeosetFromHandle(h);
        CGrTestDevices devices(3);
        // Clears what is already queued, so the order check below counts only the packets caused
        // by the new indices.
        GrTestQueuesClear();
        // The bits stand for devices that hold a copy of the geoset. The middle device is left
        // unmarked and must get no packet.
        DdiIdSetBit(devices.Ids()[0], DDI_ID_GEOSET, geo->m_id);
        DdiIdSetBit(devices.Ids()[2], DDI_ID_GEOSET, geo->m_id);
        // Kept only to compare addresses; SetIndices may free the block, so it must not be read
        // afterwards.
        const CIGrGeosetData* old = geo->m_data;
        const uint16_t next[3] = {7, 8, 9};
        GrGeosetSetIndices(h, 3, next, c.range, 0);
        EXPECT_NE(geo->m_data, old);
        EXPECT_EQ(IGrGeosetGetGroupCount(geo), c.groups);
        uint32_t count, range;
        const uint16_t* idx;
        DdiGeosetGetIndices(geo->m_id, &count, &idx, &range);
        // The range is stored as given, not derived from the indices: 0 is kept although index 9
        // is used, and 1000 although there are 30 vertices.
        EXPECT_EQ(range, c.range);
        EXPECT_THAT(std::vector<uint16_t>(idx, idx + count), ElementsAre(7, 8, 9));
        // Only the devices that held the geoset are told to drop it.
        EXPECT_EQ(GrTestQueueOrder().size(), 2u);
        for (uint32_t device : {devices.Ids()[0], devices.Ids()[2]}) {
            auto packets = GrTestPackets(GrTestQueue(device, 0));
            ASSERT_EQ(packets.size(), 1u);
            DdiRelease release;
            // The packet lies in a byte buffer, so it is copied into a real DdiRelease instead of
            // being read through a cast pointer.
            std::memcpy(&release, packets[0].data, sizeof(release));
            EXPECT_EQ(packets[0].type, uint32_t(DDI_RELEASE));
            EXPECT_EQ(release.kind, uint32_t(DDI_ID_GEOSET));
            EXPECT_EQ(release.id, geo->m_id);
        }
        HandleClose(h);
    }
}

TEST_F(GrGeoTest, CreateFromGeosetCopiesWithNewIndicesAndTheSourceRange) {
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    HGrGeoset source = GrGeosetCreate(4, GR_FVF_POSITION, positions, 6, indices, 0);
    // Lowers the source's range to 3 while it still has 4 vertices, so the copy can show that it
    // takes over the range and not the vertex count.
    GrGeosetSetIndices(source, 3, indices, 3, 0);
    const uint16_t other[3] = {3, 2, 1};
    HGrGeoset copy = GrGeosetCreateFromGeoset(source, 3, other, 0);
    const CIGrGeosetData& s = GrGeoTestData(source);
    const CIGrGeosetData& c = GrGeoTestData(copy);
    EXPECT_NE(&s, &c);
    EXPECT_NE(s.m_vertices, c.m_vertices);
    // All 48 bytes match, so the fourth vertex is copied too, although it lies past the range.
    EXPECT_EQ(std::memcmp(s.m_vertices, c.m_vertices, sizeof(positions)), 0);
    EXPECT_EQ(c.m_vertexRange, 3u);
    EXPECT_THAT(std::vector<uint16_t>(c.m_indices, c.m_indices + 3), ElementsAre(3, 2, 1));
    EXPECT_THAT(std::vector<uint16_t>(s.m_indices, s.m_indices + 3), ElementsAre(0, 1, 2));
    EXPECT_NE(IGrGeosetFromHandle(copy)->m_id, IGrGeosetFromHandle(source)->m_id);
    // A second reference keeps the geoset alive past its first handle.
    HGrGeoset again = IGrGeosetAddRef(IGrGeosetFromHandle(source));
    HandleClose(source);
    EXPECT_EQ(GrGeoTestData(again).m_indexCount, 3u);
    HandleClose(again);
    HandleClose(copy);
}

TEST_F(GrGeoTest, CreateFromGeosetSharesTheVertexBlockWhenAsked) {
    const float positions[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    const uint16_t fewer[3] = {3, 2, 1};
    HGrGeoset source = GrGeosetCreate(4, GR_FVF_POSITION, positions, 6, indices, 0);
    // This is the data block the shares refer to, not the geoset: the source moves to another
    // block further down while this one lives on.
    const CIGrGeosetData* owner = &GrGeoTestData(source);
    HGrGeoset level1 = GrGeosetCreateFromGeoset(source, 3, fewer, GR_GEOSET_SHARE_VERTICES);
    // A share of a share refers to the block's owner.
    HGrGeoset level2 = GrGeosetCreateFromGeoset(level1, 3, indices, GR_GEOSET_SHARE_VERTICES);
    for (HGrGeoset h : {level1, level2}) {
        const CIGrGeosetData& d = GrGeoTestData(h);
        EXPECT_EQ(d.m_vertices, owner->m_vertices);
        // The second share was made from the first but names the original block as its owner, so
        // shares form no chain and the first can be closed before the second.
        EXPECT_EQ(d.m_vertexOwner, owner);
        EXPECT_EQ(d.m_vertexCount, 4u);
        EXPECT_EQ(d.m_vertexRange, 4u);
        uint32_t count = 0, fvf = 0;
        const void* vertices = nullptr;
        DdiGeosetGetVertices(IGrGeosetFromHandle(h)->m_id, &count, &vertices, &fvf);
        EXPECT_EQ(vertices, owner->m_vertices);
    }
    EXPECT_THAT(
        std::vector<uint16_t>(GrGeoTestData(level1).m_indices, GrGeoTestData(level1).m_indices + 3),
        ElementsAre(3, 2, 1));
    // The shares keep the vertices alive past the source's new indices and its handle.
    GrGeosetSetIndices(source, 3, indices, 3, 0);
    // New indices give the source vertices of its own; the shares stay on the old block.
    EXPECT_NE(GrGeoTestData(source).m_vertices, GrGeoTestData(level2).m_vertices);
    HandleClose(source);
    HandleClose(level1);
    // The source and the first share are closed by now, so the second share alone keeps these
    // vertices alive.
    EXPECT_EQ(std::memcmp(GrGeoTestData(level2).m_vertices, positions, sizeof(positions)), 0);
    HandleClose(level2);
}

// Merges two geosets of different formats into one buffer, in the order append, fill or clear the
// missing texture sets, append the next.
TEST_F(GrGeoTest, AppendConvertsTransformsAndOffsets) {
    // Position + one texture set, merged into position + normal + two sets.
    const float a[10] = {0, 0, 0, 0.25f, 0.5f, 1, 0, 0, 0.5f, 0.25f};
    const uint16_t ai[3] = {0, 1, 1};
    const float b[6] = {0, 1, 0, 0, 0, 1};
    const uint16_t bi[3] = {1, 0, 1};
    HGrGeoset ha = GrGeosetCreate(2, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), a, 3, ai, 0);
    HGrGeoset hb = GrGeosetCreate(2, GR_FVF_POSITION, b, 3, bi, 0);
    uint32_t fvf, size;
    // Asks for a normal and two texture sets: 12 + 12 + 2 x 8 = 40 bytes, or 10 floats, a vertex.
    GrFvfBuild(true, 2, 1, &fvf, &size);
    ASSERT_EQ(fvf, GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(2));
    ASSERT_EQ(size, 40u);
    // Room for 2 + 2 vertices of 10 floats. The -1 fill, like 0xFFFF for the indices, makes places
    // nobody wrote stand out.
    std::vector<float> out(4 * size / 4, -1);
    std::vector<uint16_t> indices(6, 0xFFFF);
    GrMatrix world = GR_MATRIX_IDENTITY;
    // The translation sits in the fourth column, so this moves x by 10.
    world.m[0][3] = 10;
    const float tx[3] = {2, 0, 0.5f}, ty[3] = {0, 2, 0};
    GrMatrix texture;
    GrMatrixFromRows2d(&texture, tx, ty);
    // Each append writes at these offsets and then moves them past what it wrote, which is how the
    // second geoset lands behind the first.
    uint32_t vertexOffset = 0, indexOffset = 0;
    IGrGeosetAppend(IGrGeosetFromHandle(ha), out.data(), fvf, indices.data(), &world, &texture,
                    &vertexOffset, &indexOffset);
    // Fills by geoset, not by buffer: set 1 is missing from the first geoset and gets (7, 8),
    // while the next call leaves set 0 alone because its values came from the source.
    IGrGeosetFillTexCoords(IGrGeosetFromHandle(ha), out.data(), fvf, 1, 7, 8);
    IGrGeosetFillTexCoords(IGrGeosetFromHandle(ha), out.data(), fvf, 0, 9, 9); // has set 0
    // Must be taken before the next append, which moves vertexOffset from 2 to 4. Now it gives 2 x
    // 40 / 4 = float 20, the second geoset's first vertex.
    float* bAt = out.data() + vertexOffset * size / 4;
    IGrGeosetAppend(IGrGeosetFromHandle(hb), out.data(), fvf, indices.data(), nullptr, nullptr,
                    &vertexOffset, &indexOffset);
    IGrGeosetClearTexCoords(IGrGeosetFromHandle(hb), bAt, fvf, 1);
    EXPECT_EQ(vertexOffset, 4u);
    EXPECT_EQ(indexOffset, 6u);
    // The second geoset's indices 1, 0, 1 are raised by the two vertices already in the buffer and
    // become 3, 2, 3.
    EXPECT_THAT(indices, ElementsAre(0, 1, 1, 3, 2, 3));
    // In the ten floats, 0 to 2 are the position, 3 to 5 the normal, 6 and 7 set 0, and 8 and 9
    // set 1.
    auto vertex = [&](uint32_t i) { return std::vector<float>(&out[i * 10], &out[i * 10 + 10]); };
    // x moved by the world matrix; set 0 through the texture matrix (u' = 2u + 0.5);
    // set 1 filled only where the geoset lacked it.
    EXPECT_EQ(vertex(0)[0], 10);
    EXPECT_EQ(vertex(1)[0], 11);
    // Vertex 0 has (0.25, 0.5): u is 2 x 0.25 + 0.5 = 1 and v is 2 x 0.5 = 1. Vertex 1 has (0.5,
    // 0.25) and gives 1.5 and 0.5.
    EXPECT_EQ(vertex(0)[6], 1);
    EXPECT_EQ(vertex(0)[7], 1);
    EXPECT_EQ(vertex(1)[6], 1.5f);
    EXPECT_EQ(vertex(1)[7], 0.5f);
    EXPECT_EQ(vertex(0)[8], 7);
    EXPECT_EQ(vertex(1)[9], 8);
    EXPECT_EQ(vertex(2)[1], 1);
    EXPECT_EQ(vertex(3)[2], 1);
    EXPECT_EQ(vertex(2)[8], 0);
    EXPECT_EQ(vertex(3)[9], 0);
    // The format has two sets, so the valid numbers are 0 and 1 and set 2 is refused.
    EXPECT_EXIT(IGrGeosetFillTexCoords(IGrGeosetFromHandle(hb), out.data(), fvf, 2, 0, 0),
                ExitedWithCode(1), HasSubstr("texCoord < texCount"));
    HandleClose(ha);
    HandleClose(hb);
}

} // namespace
