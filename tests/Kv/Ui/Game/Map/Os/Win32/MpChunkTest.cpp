// The chunk cache over a real data archive of synthetic chunk images, on the recording
// back end: the first window built at once, later chunks one a tick with a fade-in,
// bad images given up, eviction 10 seconds after a chunk leaves the window, and a
// device that refuses the chunk material.
#include "Kv/Ui/Game/Map/Os/Win32/MpChunk.h"

#include "support/LogCapture.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// World 1 has 4 x 8 chunks. Row 0: good, good, truncated, missing from the archive;
// row 1: good, not an image, good, no file in the list.
constexpr uint32_t MPC_WORLD = 1;
constexpr uint32_t MPC_FIRST_ID = 0x71000;

const char16_t* MpcChunkFile(uint32_t world, ConstWorldCell cell) {
    static char16_t paths[32][FILE_ID_MAX_PATH];
    if (world != MPC_WORLD || cell.y > 1 || (cell.y == 1 && cell.x == 3))
        return nullptr;
    const uint32_t index = cell.y * 4 + cell.x;
    MakeArchiveFileIdPath(MPC_FIRST_ID + index, paths[index]);
    return paths[index];
}

std::vector<uint8_t> MpcImage(uint32_t color) {
    uint8_t** bits = GrImageAllocate(GR_FORMAT_ARGB_8888, {16, 16}, 1, nullptr);
    for (uint32_t i = 0; i < 256; ++i)
        std::memcpy(bits[0] + 4 * i, &color, 4);
    TArray<uint8_t> file;
    EXPECT_EQ(GrImageSave(&file, u"chunk.dds", bits, nullptr, GR_FORMAT_ARGB_8888, {16, 16}, 1),
              1u);
    GrImageFree(bits);
    return std::vector<uint8_t>(file.begin(), file.end());
}

} // namespace

class MpChunkTest : public ::testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseSystemClock();
        ImgStartup();
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetCurrent(m_device);
        const std::vector<uint8_t> good = MpcImage(0xFF336699);
        for (uint32_t index : {0u, 1u, 4u, 6u})
            Put(MPC_FIRST_ID + index, good);
        Put(MPC_FIRST_ID + 2, std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2));
        Put(MPC_FIRST_ID + 5, std::vector<uint8_t>(100, 0x5A));
        m_log.Take();
    }
    void TearDown() override {
        m_cache.reset();
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    static void Put(uint32_t id, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenArchiveId(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(file);
        EXPECT_TRUE(IoTestWaitFor([] { return ExeFileGetPendingBytes() == 0; }));
    }
    // Ticks until the pending list shrinks by one; false when it never does.
    bool TickOne(float dt) {
        const uint32_t before = m_cache->PendingCount();
        return IoTestWaitFor([&] {
                   m_cache->Tick(dt);
                   return m_cache->PendingCount() < before;
               }) &&
               m_cache->PendingCount() == before - 1;
    }
    uint32_t Cached() {
        uint32_t count = 0;
        for (GmMapChunk* chunk = m_cache->Head(); chunk; chunk = m_cache->Next(chunk))
            ++count;
        return count;
    }

    CIoTestFolder m_folder{"mpchunk"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    std::unique_ptr<GmMapChunkCache> m_cache;
    CLogCapture m_log;
};

TEST_F(MpChunkTest, FirstWindowAtOnceThenOneChunkATick) {
    m_cache = std::make_unique<GmMapChunkCache>(MPC_WORLD, MpcChunkFile);
    EXPECT_EQ(m_cache->MaterialFlags(), GM_MAP_MATERIAL_UNTESTED);
    bool first = true;
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 0, &first);
    EXPECT_FALSE(first);
    EXPECT_EQ(m_log.Take(), "");
    for (uint32_t x : {0u, 1u}) {
        GmMapChunk* chunk = m_cache->Find(x, 0);
        ASSERT_TRUE(chunk);
        EXPECT_TRUE(chunk->model) << x;
        EXPECT_EQ(chunk->fade, 0.0f);
    }
    EXPECT_EQ(m_cache->PendingCount(), 0u);
    EXPECT_EQ(m_cache->FadingCount(), 0u);
    EXPECT_EQ(m_cache->MaterialFlags(), GM_MAP_MATERIAL_VALID);
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 1u); // asked once

    // The window grows past the world's edge (x 4 is outside): six new records, of which
    // the one missing from the archive and the one without a file never wait.
    m_cache->RequestVisibleChunks({0, 0, 5, 2}, 1, &first);
    EXPECT_EQ(Cached(), 8u);
    EXPECT_FALSE(m_cache->Find(4, 0));
    EXPECT_EQ(m_cache->PendingCount(), 4u);
    for (Coord2u empty : {Coord2u{3, 0}, Coord2u{3, 1}}) {
        GmMapChunk* chunk = m_cache->Find(empty.x, empty.y);
        ASSERT_TRUE(chunk);
        EXPECT_FALSE(chunk->file);
        EXPECT_FALSE(chunk->model);
    }
    // Oldest first, one a tick even when every file is read: the truncated image (2, 0)
    // is given up and logged.
    ASSERT_TRUE(IoTestWaitFor([&] {
        for (Coord2u cell : {Coord2u{2, 0}, Coord2u{0, 1}, Coord2u{1, 1}, Coord2u{2, 1}}) {
            if (!FileIsReady(m_cache->Find(cell.x, cell.y)->file))
                return false;
        }
        return true;
    }));
    m_cache->Tick(0);
    EXPECT_EQ(m_cache->PendingCount(), 3u);
    GmMapChunk* truncated = m_cache->Find(2, 0);
    EXPECT_FALSE(truncated->file);
    EXPECT_FALSE(truncated->model);
    EXPECT_NE(m_log.Take().find("Error: GmMapChunkCache: chunk (2, 0) image cannot be read"),
              std::string::npos);
    EXPECT_EQ(m_cache->FadingCount(), 0u);
    ASSERT_TRUE(TickOne(0));
    GmMapChunk* streamed = m_cache->Find(0, 1);
    EXPECT_TRUE(streamed->model);
    EXPECT_EQ(streamed->fade, GM_MAP_CHUNK_FADE);
    EXPECT_EQ(m_cache->FadingCount(), 1u);
    ASSERT_TRUE(TickOne(0));
    EXPECT_FALSE(m_cache->Find(1, 1)->file); // not an image
    EXPECT_FALSE(m_cache->Find(1, 1)->model);
    ASSERT_TRUE(TickOne(0));
    EXPECT_TRUE(m_cache->Find(2, 1)->model);
    EXPECT_EQ(m_cache->FadingCount(), 2u);
    EXPECT_EQ(m_cache->PendingCount(), 0u);
    // The fade ends when it reaches 0: still fading at 0.0625, gone at exactly 0.
    m_cache->Tick(0.125f);
    EXPECT_EQ(streamed->fade, 0.125f);
    m_cache->Tick(0.0625f);
    EXPECT_EQ(m_cache->FadingCount(), 2u);
    m_cache->Tick(0.0625f);
    EXPECT_EQ(m_cache->FadingCount(), 0u);
    EXPECT_EQ(streamed->fade, 0.0f);
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 1u);
}

TEST_F(MpChunkTest, EvictionTenSecondsAfterLeavingTheWindow) {
    m_cache = std::make_unique<GmMapChunkCache>(MPC_WORLD, MpcChunkFile);
    bool first = true;
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 0, &first);
    GmMapChunk* kept = m_cache->Find(1, 0);
    const HGrModel model = kept->model;
    // (1, 0) leaves the window at 1 and comes back at 9: the same record and model.
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 1, &first);
    m_cache->RequestVisibleChunks({0, 0, 1, 1}, 5, &first);
    m_cache->Evict(9);
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 9, &first);
    EXPECT_EQ(m_cache->Find(1, 0), kept);
    EXPECT_EQ(kept->model, model);
    EXPECT_EQ(m_cache->PendingCount(), 0u);
    // Then only (0, 0) stays in the window: (1, 0), last used at 9, goes at 19, not before.
    m_cache->RequestVisibleChunks({0, 0, 1, 1}, 18.5f, &first);
    m_cache->Evict(18.999f);
    EXPECT_TRUE(m_cache->Find(1, 0));
    m_cache->Evict(19);
    EXPECT_FALSE(m_cache->Find(1, 0));
    EXPECT_TRUE(m_cache->Find(0, 0));
    // A chunk that comes back after eviction is a new record, loaded again.
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 20, &first);
    EXPECT_EQ(m_cache->PendingCount(), 1u);
}

TEST_F(MpChunkTest, RefusedMaterialTurnsChunkDetailOff) {
    m_recorder->SetAnswer(DDI_VALIDATE_MATERIAL, 1); // any answer but OK
    m_cache = std::make_unique<GmMapChunkCache>(MPC_WORLD, MpcChunkFile);
    bool first = true;
    m_cache->RequestVisibleChunks({0, 0, 1, 1}, 0, &first);
    EXPECT_EQ(m_cache->MaterialFlags(), GM_MAP_MATERIAL_REFUSED);
    GmMapChunk* chunk = m_cache->Find(0, 0);
    ASSERT_TRUE(chunk);
    EXPECT_FALSE(chunk->model);
    EXPECT_TRUE(chunk->file); // kept open until evicted
    EXPECT_NE(m_log.Take().find("Error: GmMapChunkCache: the device refused the chunk material"),
              std::string::npos);
    // No new chunks from now on; the cached one is still marked used.
    m_cache->RequestVisibleChunks({0, 0, 2, 2}, 3, &first);
    EXPECT_EQ(Cached(), 1u);
    EXPECT_EQ(chunk->lastUse, 3.0f);
    m_cache->Tick(0.1f);
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 1u);
}

TEST_F(MpChunkTest, ChangesNearABorderRefreshBothChunks) {
    m_cache = std::make_unique<GmMapChunkCache>(MPC_WORLD, MpcChunkFile);
    bool first = true;
    m_cache->RequestVisibleChunks({0, 0, 3, 1}, 0, &first);
    auto geometry = [&](uint32_t x) {
        return IGrModelGetSubmodelGeometry(IGrModelFromHandle(m_cache->Find(x, 0)->model), 0);
    };
    ASSERT_TRUE(m_cache->Find(2, 0)); // given up: no model, skipped by the refresh
    EXPECT_FALSE(m_cache->Find(2, 0)->model);
    const CIGrIdObject* before[2] = {geometry(0), geometry(1)};
    // A block 12 map pixels left of the border between chunks 0 and 1: both rebuilt.
    GmMapRangeU chunks, texels;
    ASSERT_TRUE(GmMapExploredDirtyRanges({480, 32, 512, 64}, 8, &chunks, &texels));
    m_cache->RefreshChunks(chunks);
    EXPECT_NE(geometry(0), before[0]);
    EXPECT_NE(geometry(1), before[1]);
    // 160 map pixels from it: chunk 0 only.
    const CIGrIdObject* after[2] = {geometry(0), geometry(1)};
    ASSERT_TRUE(GmMapExploredDirtyRanges({224, 32, 256, 64}, 8, &chunks, &texels));
    m_cache->RefreshChunks(chunks);
    EXPECT_NE(geometry(0), after[0]);
    EXPECT_EQ(geometry(1), after[1]);
}
