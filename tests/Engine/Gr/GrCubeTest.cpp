/*
 * Tests cube textures from creation to pixel read-back: loading from DDS files, the transparent
 * cube given for bad or unfinished files, polled loading with a per-frame byte budget, and cubes
 * built from face blocks in memory. No disk is involved: a test fills s_cubeTestFiles, the procs
 * in s_cubeTestProcs answer the engine from that map, and an entry's ready flag decides whether a
 * poll may finish its read. Pixels come back through DdiTextureCubeBlt. The fixture installs the
 * procs before each test and afterwards expects no live cube data, cached file or pending load, so
 * a test must close every handle it creates.
 */
#include "GrTestFixture.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The address of a map entry serves as the open file's handle, and a lock hands out the vector's
// own storage. std::map keeps entries in place when others are added, so files may be added while
// some are open, but the bytes of an open file must not be replaced.
struct CubeTestFile {
    std::vector<uint8_t> bytes;
    bool ready = true;
};
std::map<std::u16string, CubeTestFile> s_cubeTestFiles;

// Names are matched exactly, case included. A name that is not in the map gives null, which is
// what the gone.dds case relies on.
void* CubeTestOpen(const char16_t* path, uint32_t) {
    auto it = s_cubeTestFiles.find(path);
    return it == s_cubeTestFiles.end() ? nullptr : &it->second;
}
// The flag is read afresh on every call, so a test can create a cube with the file not ready and
// later set the flag in the map.
bool CubeTestIsReady(void* file) {
    return static_cast<CubeTestFile*>(file)->ready;
}
// The bytes are handed out whatever ready says. That lets the c.dds case complete a read whose
// flag is still false.
const void* CubeTestLock(void* file, uint32_t* bytes) {
    auto* f = static_cast<CubeTestFile*>(file);
    *bytes = uint32_t(f->bytes.size());
    return f->bytes.data();
}
// The storage belongs to the map, so unlock and close have nothing to release, and writes are
// dropped.
void CubeTestUnlock(void*, const void*) {}
void CubeTestWrite(void*, const void*, uint32_t) {}
void CubeTestClose(void*) {}
const GrFileProcs s_cubeTestProcs = {CubeTestOpen, CubeTestIsReady, CubeTestLock,
                                     CubeTestUnlock, CubeTestWrite, CubeTestClose};

// Copies in host byte order, which matches the file's order on a little-endian machine. There is
// no range check: at + 4 must lie within out.
void CubeTestPut(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    std::memcpy(out.data() + at, &value, 4);
}

// An uncompressed ARGB DDS file: faces (of the cube's six, in file order) of solid
// colours with one level each; faces 0 makes a plain 2-D file.
std::vector<uint8_t> CubeTestDds(uint32_t side, uint32_t faces, uint32_t colourBase = 0xFF102030) {
    // 128 bytes of magic and header, then the faces: side 8 with six faces makes 128 + 6 * 8 * 8 *
    // 4 = 1664 bytes. A plain file still needs room for one image, hence the 1 in place of 0.
    std::vector<uint8_t> out(128 + size_t(faces ? faces : 1) * side * side * 4);
    CubeTestPut(out, 0, 0x20534444);
    CubeTestPut(out, 4, 124);
    CubeTestPut(out, 8, 0x21007);
    CubeTestPut(out, 12, side);
    CubeTestPut(out, 16, side);
    CubeTestPut(out, 20, side * 4);
    // Just one level is stored, so further levels seen on a loaded cube were generated.
    CubeTestPut(out, 28, 1);
    CubeTestPut(out, 76, 32);
    CubeTestPut(out, 80, 0x41);
    CubeTestPut(out, 88, 32);
    // The masks place red, green, blue and alpha as in a 0xAARRGGBB word, so colours written below
    // read back unchanged as ARGB 8888.
    CubeTestPut(out, 92, 0x00FF0000);
    CubeTestPut(out, 96, 0x0000FF00);
    CubeTestPut(out, 100, 0x000000FF);
    CubeTestPut(out, 104, 0xFF000000);
    CubeTestPut(out, 108, faces ? 0x401008 : 0x1000);
    // The cube bit plus one bit for each face present: six faces give 0xFE00, five give 0x7E00,
    // which the loader must refuse. A plain file keeps 0.
    uint32_t caps2 = 0;
    if (faces) {
        caps2 = 0x200;
        for (uint32_t f = 0; f < faces; ++f)
            caps2 |= 0x400u << f;
    }
    CubeTestPut(out, 112, caps2);
    // The offset runs on from face to face, so they are packed without gaps. Face f is filled with
    // colourBase + f, which makes a swapped face show up as a wrong last digit.
    size_t at = 128;
    for (uint32_t f = 0; f < (faces ? faces : 1); ++f)
        for (uint32_t i = 0; i < side * side; ++i, at += 4)
            CubeTestPut(out, at, colourBase + f);
    return out;
}

// One pixel of a face level read back through the callback, as ARGB 8888.
uint32_t CubeTestPixel(uint32_t id, uint32_t face, uint32_t level, uint32_t side) {
    std::vector<uint32_t> pixels(side * side, 0xDEADBEEF);
    EXPECT_TRUE(DdiTextureCubeBlt(id, face, level, pixels.data(), side * 4, GR_FORMAT_ARGB_8888));
    return pixels[0];
}

// The cast is unchecked, so the handle must belong to a cube texture.
CIGrTextureCubeData* CubeTestData(HGrTextureCube cube) {
    return static_cast<CIGrTextureCubeData*>(IGrTextureGetData(IGrTextureFromHandle(cube)));
}

class GrCube : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        // The map is a global that outlives each test, so entries and ready flags of the test
        // before must go.
        s_cubeTestFiles.clear();
        IGrFileSetProcs(&s_cubeTestProcs);
    }
    // The counts are taken while the file procs are still installed. Some tests close a cube whose
    // read never finished, so a zero pendingLoads also shows that closing a cube drops its load.
    void TearDown() override {
        GrTextureCubeStats stats;
        IGrTextureCubeGetStats(&stats);
        EXPECT_EQ(stats.dataCount, 0u) << "cube data left alive";
        EXPECT_EQ(stats.cachedFiles, 0u);
        EXPECT_EQ(stats.pendingLoads, 0u);
        IGrFileSetProcs(nullptr);
        GrTest::TearDown();
    }
};

TEST_F(GrCube, SixFaceFilesLoadAndShareByName) {
    s_cubeTestFiles[u"Sky.dds"] = {CubeTestDds(8, 6), true};
    HGrTextureCube one = GrTextureCubeCreateFromFile(u"Sky.dds", 0);
    // The map has no SKY.DDS and compares case, so the two textures can be equal only if both
    // spellings lead to one cache entry.
    HGrTextureCube two = GrTextureCubeCreateFromFile(u"SKY.DDS", 0);
    EXPECT_EQ(IGrTextureFromHandle(one), IGrTextureFromHandle(two));
    // The single-level key is another entry.
    HGrTextureCube single = GrTextureCubeCreateFromFile(u"Sky.dds", GR_TEXTURE_SINGLE_LEVEL);
    EXPECT_NE(IGrTextureFromHandle(one), IGrTextureFromHandle(single));

    CIGrTextureCubeData* data = CubeTestData(one);
    const uint32_t id = data->m_id;
    EXPECT_EQ(DdiTextureGetType(id), uint32_t(DDI_TEXTURE_CUBE));
    EXPECT_EQ(IGrTextureGetType(IGrTextureFromHandle(one)), uint32_t(DDI_TEXTURE_CUBE));
    // A full chain for side 8 is 8, 4, 2, 1: four levels, though the file holds one.
    uint32_t w, h, levels, flags;
    DdiTextureGetInfo(id, &w, &h, &levels, &flags);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 8u);
    EXPECT_EQ(levels, 4u); // the missing levels were made
    EXPECT_TRUE(data->m_valid);
    EXPECT_TRUE(data->IsIdle());
    // Level 3 is the 1 x 1 end of the chain. Averaging a solid face must give its exact colour, so
    // any mixing between faces would show here.
    for (uint32_t face = 0; face < 6; ++face) {
        EXPECT_EQ(CubeTestPixel(id, face, 0, 8), 0xFF102030u + face) << face;
        EXPECT_EQ(CubeTestPixel(id, face, 3, 1), 0xFF102030u + face) << face;
    }
    DdiTextureGetInfo(CubeTestData(single)->m_id, &w, &h, &levels, &flags);
    EXPECT_EQ(levels, 1u);

    // Cubes are never modified, detached, saved or discarded.
    EXPECT_FALSE(data->DetachIfUnique());
    EXPECT_FALSE(data->SaveToFile(u"x.dds"));
    // The discard must leave the pixels in place: face 2 still reads its base colour plus 2.
    data->DiscardBits();
    EXPECT_EQ(CubeTestPixel(id, 2, 0, 8), 0xFF102032u);
    // The exit check runs its statement in a child process, so the handles here stay open and are
    // closed below.
    EXPECT_EXIT(IGrTextureMakeUnique(IGrTextureFromHandle(one)), testing::ExitedWithCode(1),
                HasSubstr("Assertion: 0"));

    HandleClose(one);
    HandleClose(two);
    HandleClose(single);
}

TEST_F(GrCube, FilesThatAreNotCubesGiveTheTransparentCube) {
    // Each file breaks one rule: a face bit missing, no cube bits at all, side 2, side 12, or
    // bytes that are no DDS header. Side 4 is accepted, as the loading test shows.
    s_cubeTestFiles[u"five.dds"] = {CubeTestDds(8, 5), true};
    s_cubeTestFiles[u"plain.dds"] = {CubeTestDds(8, 0), true};
    s_cubeTestFiles[u"tiny.dds"] = {CubeTestDds(2, 6), true};
    s_cubeTestFiles[u"odd.dds"] = {CubeTestDds(12, 6), true};
    s_cubeTestFiles[u"junk.dds"] = {std::vector<uint8_t>(200, 0x55), true};
    const struct {
        const char16_t* name;
        const char* message;
    } cases[] = {
        {u"five.dds", "Cube texture 'five.dds' format unrecognized"},
        {u"plain.dds", "Cube texture 'plain.dds' format unrecognized"},
        {u"junk.dds", "Cube texture 'junk.dds' format unrecognized"},
        {u"tiny.dds", "Cube texture 'tiny.dds' dimensions too small"},
        {u"odd.dds", "Cube texture 'odd.dds' dimensions not a power of two"},
        {u"gone.dds", "Cube texture 'gone.dds' file not found"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so a message from an earlier file cannot satisfy the
        // check.
        CGrLogCapture log;
        HGrTextureCube cube = GrTextureCubeCreateFromFile(c.name, 0);
        EXPECT_THAT(log.Messages(), testing::Contains(HasSubstr(c.message)));
        CIGrTextureCubeData* data = CubeTestData(cube);
        // Not valid but ready: the load is over and has failed, as opposed to one still waiting.
        // The cube shown instead is 4 x 4 with levels 4, 2 and 1.
        EXPECT_FALSE(data->m_valid);
        EXPECT_TRUE(data->m_ready);
        uint32_t w, h, levels, flags;
        DdiTextureGetInfo(data->m_id, &w, &h, &levels, &flags);
        EXPECT_EQ(w, 4u);
        EXPECT_EQ(levels, 3u);
        uint32_t format, bpp;
        DdiTextureGetFormat(data->m_id, 0, &format, &bpp);
        EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
        for (uint32_t face = 0; face < 6; ++face)
            EXPECT_EQ(CubeTestPixel(data->m_id, face, 0, 4) >> 24, 0u);
        HandleClose(cube);
    }
    // An archive file that is not there yet is asked for again, not failed.
    CGrLogCapture log;
    char16_t idPath[4];
    // The file map has no entry for this path either. Unlike gone.dds, it must leave a pending
    // load and an empty log, so the kind of path makes the difference.
    MakeArchiveFileIdPath(0x1234, idPath);
    HGrTextureCube later = GrTextureCubeCreateFromFile(idPath, 0);
    EXPECT_TRUE(log.Messages().empty());
    GrTextureCubeStats stats;
    IGrTextureCubeGetStats(&stats);
    EXPECT_EQ(stats.pendingLoads, 1u);
    HandleClose(later);
}

TEST_F(GrCube, LoadingCubesShowTheTransparentBlockUntilPolled) {
    s_cubeTestFiles[u"a.dds"] = {CubeTestDds(4, 6, 0xFF000010), false};
    s_cubeTestFiles[u"b.dds"] = {CubeTestDds(4, 6, 0xFF000020), false};
    HGrTextureCube a = GrTextureCubeCreateFromFile(u"a.dds", 0);
    HGrTextureCube b = GrTextureCubeCreateFromFile(u"b.dds", 0);
    // Taken while the file is loading and used again afterwards, so the id has to survive the end
    // of the load.
    const uint32_t id = CubeTestData(a)->m_id;
    EXPECT_FALSE(CubeTestData(a)->IsIdle());
    // Level 2 of a loading cube: one 1 x 1 transparent pixel, nothing past it.
    uint32_t pixels[2] = {0xDEADBEEF, 0xDEADBEEF};
    EXPECT_TRUE(DdiTextureCubeBlt(id, 4, 2, pixels, 4, GR_FORMAT_ARGB_8888));
    EXPECT_EQ(pixels[0] >> 24, 0u);
    EXPECT_EQ(pixels[1], 0xDEADBEEFu);

    s_cubeTestFiles[u"a.dds"].ready = true;
    s_cubeTestFiles[u"b.dds"].ready = true;
    // A set flag does nothing until the poll comes round, and nine frames are not enough. The
    // tenth finishes both, since each file is just 128 + 6 * 4 * 4 * 4 = 512 bytes.
    for (int frame = 0; frame < 9; ++frame)
        IGrTextureCubeUpdateFrame();
    EXPECT_FALSE(CubeTestData(a)->m_ready);
    IGrTextureCubeUpdateFrame(); // the tenth frame polls both
    EXPECT_TRUE(CubeTestData(a)->m_ready);
    EXPECT_TRUE(CubeTestData(b)->m_ready);
    EXPECT_EQ(CubeTestPixel(id, 0, 0, 4), 0xFF000010u);

    // A back end asking for the description completes an open read at once.
    s_cubeTestFiles[u"c.dds"] = {CubeTestDds(4, 6, 0xFF000030), false};
    HGrTextureCube c = GrTextureCubeCreateFromFile(u"c.dds", 0);
    uint32_t w, h, levels, flags;
    // The flag of c.dds stays false and no frame is run, so this call alone must finish the read.
    DdiTextureGetInfo(CubeTestData(c)->m_id, &w, &h, &levels, &flags);
    EXPECT_TRUE(CubeTestData(c)->m_ready);
    EXPECT_EQ(CubeTestPixel(CubeTestData(c)->m_id, 5, 0, 4), 0xFF000035u);
    HandleClose(a);
    HandleClose(b);
    HandleClose(c);
}

TEST_F(GrCube, ThePollStopsPastTheFrameBudget) {
    // Three 64 x 64 cubes are about 98 KB each: one a frame.
    for (const char16_t* name : {u"p.dds", u"q.dds", u"r.dds"})
        s_cubeTestFiles[name] = {CubeTestDds(64, 6), false};
    std::vector<HGrTextureCube> cubes;
    for (const char16_t* name : {u"p.dds", u"q.dds", u"r.dds"}) {
        cubes.push_back(GrTextureCubeCreateFromFile(name, 0));
        // Set only after the create, so that each load begins as pending and is left to the poll.
        s_cubeTestFiles[name].ready = true;
    }
    // The tenth frame is the first to poll. One file is 128 + 6 * 64 * 64 * 4 = 98432 bytes, which
    // passes the budget and ends the frame with two loads left.
    for (int frame = 0; frame < 10; ++frame)
        IGrTextureCubeUpdateFrame();
    GrTextureCubeStats stats;
    IGrTextureCubeGetStats(&stats);
    EXPECT_EQ(stats.pendingLoads, 2u);
    // The others were never polled: one each in the next two frames.
    IGrTextureCubeUpdateFrame();
    IGrTextureCubeGetStats(&stats);
    EXPECT_EQ(stats.pendingLoads, 1u);
    IGrTextureCubeUpdateFrame();
    IGrTextureCubeGetStats(&stats);
    EXPECT_EQ(stats.pendingLoads, 0u);
    for (HGrTextureCube cube : cubes)
        HandleClose(cube);
}

// The budget counts file bytes, decoded or not: a frame that has read exactly the budget
// polls the next file, one byte more ends the frame.
TEST_F(GrCube, TheFrameBudgetIsExceededNotReached) {
    const struct {
        uint32_t bytes;
        uint32_t pending;
    } cases[] = {{GR_TEXTURE_FRAME_BYTES, 0}, {GR_TEXTURE_FRAME_BYTES + 1, 1}};
    for (const auto& c : cases) {
        // Replacing the entries is allowed here because both cubes of the previous round are
        // closed by then.
        s_cubeTestFiles[u"big.dds"] = {std::vector<uint8_t>(c.bytes, 0x55), false};
        s_cubeTestFiles[u"next.dds"] = {std::vector<uint8_t>(200, 0x55), false};
        CGrLogCapture log;
        // Creation order matters: big.dds must be polled before next.dds for its size to decide
        // whether the second one gets its turn.
        HGrTextureCube big = GrTextureCubeCreateFromFile(u"big.dds", 0);
        HGrTextureCube next = GrTextureCubeCreateFromFile(u"next.dds", 0);
        s_cubeTestFiles[u"big.dds"].ready = true;
        s_cubeTestFiles[u"next.dds"].ready = true;
        for (int frame = 0; frame < 10; ++frame)
            IGrTextureCubeUpdateFrame();
        GrTextureCubeStats stats;
        IGrTextureCubeGetStats(&stats);
        EXPECT_EQ(stats.pendingLoads, c.pending) << c.bytes;
        // The message shows that big.dds was the file read, so a load still pending is next.dds.
        EXPECT_THAT(log.Messages(), testing::Contains(HasSubstr("'big.dds' format unrecognized")));
        HandleClose(big);
        HandleClose(next);
    }
}

TEST_F(GrCube, CreatedCubesAdoptOrCopyTheirFaces) {
    // A matching block is adopted; levels beyond those given are made.
    uint8_t*** faces = ImgMemAllocCube(GR_FORMAT_ARGB_8888, {8, 8}, 0);
    for (uint32_t face = 0; face < 6; ++face) {
        // Face + 1 goes into the green byte, so face 5 reads 0xFF000600.
        const uint32_t colour = 0xFF000000 | (face + 1) << 8;
        for (uint32_t i = 0; i < 64; ++i)
            std::memcpy(faces[face][0] + 4 * i, &colour, 4);
    }
    HGrTextureCube adopted =
        GrTextureCubeCreate(faces, GR_FORMAT_ARGB_8888, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The same pointer shows that no copy was made. The cube now owns the block, so the test must
    // not free it.
    EXPECT_EQ(CubeTestData(adopted)->m_cubeBits, faces);
    EXPECT_EQ(CubeTestPixel(CubeTestData(adopted)->m_id, 5, 0, 8), 0xFF000600u);
    EXPECT_EQ(CubeTestPixel(CubeTestData(adopted)->m_id, 5, 3, 1) & 0xFFFFFF, 0x000600u);

    // A single-level cube cannot keep a full-chain block: it is copied and freed.
    uint8_t*** other = ImgMemAllocCube(GR_FORMAT_ARGB_8888, {8, 8}, 0);
    // 256 bytes are the 8 * 8 * 4 of level 0. The lower levels stay unfilled, as a single-level
    // cube keeps none of them.
    for (uint32_t face = 0; face < 6; ++face)
        std::memset(other[face][0], 0x11, 256);
    HGrTextureCube copied = GrTextureCubeCreate(other, GR_FORMAT_ARGB_8888, {8, 8}, 4,
                                                GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_SINGLE_LEVEL);
    EXPECT_NE(CubeTestData(copied)->m_cubeBits, other);
    EXPECT_EQ(CubeTestData(copied)->m_levels, 1u);
    EXPECT_EQ(CubeTestPixel(CubeTestData(copied)->m_id, 1, 0, 8), 0x11111111u);
    HandleClose(adopted);
    HandleClose(copied);
}

} // namespace
