// The chunk cache on its own file list (world 1's chunk files in the constant tables) over
// the fixture archive's chunk images and explored ramp, on the recording back end: the
// chunk material samples the ramp, the first window loads at once, the rest stream one a
// tick with the broken images given up, and eviction.
#include "Kv/Ui/Game/Map/Os/Win32/MpChunk.h"

#include "support/LogCapture.h"
#include "uifixture/UiFixtureMap.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

// Each test writes an archive into a temporary folder, makes it the default, and runs on a device
// whose calls a recorder keeps. One test decodes the ramp image directly, without a cache. The
// other takes a single cache through its life: a first window, a wider one that leaves files
// pending, ticks until none are, then eviction by last use. Its steps share the cache, the log and
// the recorder, so later counts depend on earlier requests and the order must stay.
class MpChunkFixtureTest : public ::testing::Test {
protected:
    // The archive has to be the default before a test body runs, because files are opened by id
    // with no archive named.
    void SetUp() override {
        uint32_t error = 0;
        const std::u16string path = m_folder.Path(u"Kv.dat");
        ASSERT_TRUE(uifix::WriteArchive(path.c_str(), uifix::MapFiles(), &error)) << error;
        m_archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ, &error, nullptr);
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
        // Drops whatever startup logged, so the later comparison with an empty log covers only the
        // cache's own lines.
        m_log.Take();
    }
    // Undoes SetUp roughly backwards: the cache goes while device, context and archive still
    // exist, and the previous context is current again before the test's own is destroyed.
    void TearDown() override {
        m_cache.reset();
        HandleClose(m_device);
        m_recorder.reset();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        HandleClose(m_archive);
    }
    // Counts entries, not loaded chunks: a cell with neither file nor model is included.
    uint32_t Cached() {
        uint32_t count = 0;
        for (GmMapChunk* chunk = m_cache->Head(); chunk; chunk = m_cache->Next(chunk))
            ++count;
        return count;
    }

    CIoTestFolder m_folder{"mpchunkfix"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
    // Created by the test that needs it; the ramp test leaves it null.
    std::unique_ptr<GmMapChunkCache> m_cache;
    CLogCapture m_log;
};

TEST_F(MpChunkFixtureTest, RampIsAnAlphaRampFromClearToOpaque) {
    HFile file = FileOpenId(uifix::MAP_RAMP_FILE, FILE_OPEN_READ, nullptr);
    ASSERT_TRUE(file);
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    uint8_t** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{};
    ASSERT_EQ(GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels), 1u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(dims.x, uifix::MAP_RAMP_WIDTH);
    uint32_t left = 0, right = 0;
    // Texels are 4 bytes, so the last of the row starts at 4 * (width - 1); only the two ends are
    // checked.
    std::memcpy(&left, bits[0], 4);
    std::memcpy(&right, bits[0] + 4 * (dims.x - 1), 4);
    EXPECT_EQ(left, 0x00FFFFFFu);
    EXPECT_EQ(right, 0xFFFFFFFFu);
    GrImageFree(bits);
    FileUnlockData(file, data);
    HandleClose(file);
}

TEST_F(MpChunkFixtureTest, WorldChunkListStreamsAndEvicts) {
    m_cache = std::make_unique<GmMapChunkCache>(uifix::MAP_CHUNK_WORLD);
    ASSERT_TRUE(m_cache->RampTexture());
    bool first = true;
    // The window's far edges are exclusive: {0, 0, 2, 1} covers cells (0, 0) and (1, 0). Both must
    // have models without any Tick.
    m_cache->RequestVisibleChunks({0, 0, 2, 1}, 0, &first);
    EXPECT_EQ(m_log.Take(), "");
    for (uint32_t x : {0u, 1u}) {
        GmMapChunk* chunk = m_cache->Find(x, 0);
        ASSERT_TRUE(chunk && chunk->model) << x;
        // Chunks loaded at once skip the fade, unlike the streamed ones checked further down.
        EXPECT_EQ(chunk->fade, 0.0f);
        GrMatrix identity;
        GrMatrixSetIdentity(&identity);
        const GrMatrix* world = IGrModelGetWorldTransform(IGrModelFromHandle(chunk->model), 0);
        EXPECT_EQ(std::memcmp(world, &identity, sizeof(identity)), 0);
        // Stage 0 the chunk's image, stage 1 the ramp.
        const GrSubmodel& sub = IGrModelFromHandle(chunk->model)->m_submodel[0];
        ASSERT_EQ(sub.material->m_collage->m_texture.Count(), 2u);
        EXPECT_EQ(sub.material->m_collage->m_texture[1],
                  IGrTextureFromHandle(m_cache->RampTexture()));
    }
    EXPECT_EQ(m_cache->MaterialFlags(), GM_MAP_MATERIAL_VALID);

    // The whole two rows at 1: the chunk the archive lacks and the cell without a file stay
    // empty; four wait for their files.
    m_cache->RequestVisibleChunks({0, 0, 4, 2}, 1, &first);
    EXPECT_EQ(Cached(), 8u);
    // Eight cells, less the two already loaded and the two that open no file, leave 4.
    EXPECT_EQ(m_cache->PendingCount(), 4u);
    for (const uifix::MapChunkRow& row : uifix::MapChunkRows()) {
        GmMapChunk* chunk = m_cache->Find(row.x, row.y);
        ASSERT_TRUE(chunk);
        // Truncated and non-image files count as opened, since their damage only shows once they
        // are decoded.
        const bool opened =
            row.kind != uifix::MapChunkKind::Missing && row.kind != uifix::MapChunkKind::NoFile;
        EXPECT_EQ(chunk->file != nullptr, opened) << row.x << ", " << row.y;
    }
    uint32_t ticks = 0;
    // Bounds the loop at four passes, one per pending file: 4, 3, 2, 1, 0.
    while (m_cache->PendingCount() && ticks < 4) {
        const uint32_t before = m_cache->PendingCount();
        // A file may not be ready yet, so Tick repeats until the count drops. The wait ends at the
        // first drop, so a tick that finished two files would fail the check below.
        ASSERT_TRUE(IoTestWaitFor([&] {
            m_cache->Tick(0);
            return m_cache->PendingCount() < before;
        }));
        EXPECT_EQ(m_cache->PendingCount(), before - 1); // one a tick
        ++ticks;
    }
    EXPECT_EQ(m_cache->PendingCount(), 0u);
    // Taken once after all streaming and then searched per chunk, so other lines and the order of
    // loading do not matter.
    const std::string log = m_log.Take();
    for (const uifix::MapChunkRow& row : uifix::MapChunkRows()) {
        GmMapChunk* chunk = m_cache->Find(row.x, row.y);
        const bool image = row.kind == uifix::MapChunkKind::Image;
        EXPECT_EQ(chunk->model != nullptr, image) << row.x << ", " << row.y;
        // A broken image gives up its file and gets no model, but its entry stays cached, as the
        // count of 8 below shows.
        if (row.kind == uifix::MapChunkKind::Truncated ||
            row.kind == uifix::MapChunkKind::NotImage) {
            EXPECT_FALSE(chunk->file);
            const std::string line = "GmMapChunkCache: chunk (" + std::to_string(row.x) + ", " +
                                     std::to_string(row.y) + ") image cannot be read";
            EXPECT_NE(log.find(line), std::string::npos) << line;
        }
        if (image && row.y == 1) {
            EXPECT_EQ(chunk->fade, GM_MAP_CHUNK_FADE); // streamed: fades in
        }
    }
    EXPECT_EQ(m_cache->FadingCount(), 2u);
    // One validation serves every chunk built so far, both the immediate and the streamed ones.
    EXPECT_EQ(m_recorder->PacketsOf(DDI_VALIDATE_MATERIAL).size(), 1u);

    // Only (0, 0) stays in the window from 2: the others, last used at 1, go at 11.
    m_cache->RequestVisibleChunks({0, 0, 1, 1}, 2, &first);
    // At 10.99 the others have been unused for 9.99 and stay; at 11 the age is exactly 10 and they
    // go, while (0, 0), used at 2, is only 9 old.
    m_cache->Evict(10.99f);
    EXPECT_EQ(Cached(), 8u);
    m_cache->Evict(11);
    EXPECT_EQ(Cached(), 1u);
    EXPECT_TRUE(m_cache->Find(0, 0));
    EXPECT_EQ(m_cache->PendingCount(), 0u);
    // The two chunks still fading were evicted, so eviction has to take them out of this count
    // too.
    EXPECT_EQ(m_cache->FadingCount(), 0u);
}
