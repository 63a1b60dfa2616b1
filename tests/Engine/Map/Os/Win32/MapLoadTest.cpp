// Loading from a real archive: stream 1 is read; a broken one is rebuilt from stream 0
// once, then the default map.
#include "Engine/Map/Map.h"

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Riff.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Map/MapData.h"
#include "Engine/Sound/Snd.h"
#include "mapgen/MapGen.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

using ::testing::HasSubstr;

// Loads maps through MapLoad and tells from the right edge of the result, and from the log, which
// route the load took. SetUp builds one map wider than the default, keeping its Stripped form and
// its converted form, and the tests store these or junk in streams 0 and 1 under ids of their own.
// A right edge of 6144 means the fixture's map was loaded, 3072 the default one. Taking the log
// empties it, so each check sees just the lines since the last one.
class MapLoadArchive : public testing::Test {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        // The facade runs in a game thread's context (its map slot, the replay state).
        m_previous = PropContextGet();
        // The context has to be current before the clock and sound calls below and the map calls
        // in the tests, and it stays so until TearDown has unloaded the map.
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        // The props' models, whose collision data the conversions read.
        for (uint32_t kind = 0; kind < MAPGEN_PROP_MODELS; ++kind) {
            // Stored ahead of the MapDataConvert call below, which needs them, and left in the
            // archive for the rebuilds that MapLoad does itself.
            TArray<uint8_t> model;
            MapGenPropModel(kind, &model);
            Store(kModels + kind, 0, model);
            Store(kModels + kind, 11, model);
        }
        MapGenOptions options;
        options.seed = 11;
        options.chunksX = 4; // a rectangle the default map does not have
        options.modelFileId = kModels;
        MapGenBuild(options, &m_stripped);
        MsProgress progress;
        MapProgressInit(&progress, nullptr, nullptr);
        // m_bloated is both the good stream 1 and the reference for rebuilt ones. It is converted
        // under the name "fixture" while a rebuild uses an archive id, so the output must not
        // depend on the name.
        ASSERT_TRUE(MapDataConvert(u"fixture", m_stripped.Count(), m_stripped.Ptr(),
                                   MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &m_bloated))
            << m_log.Take();
        // The conversion grows the zones' props, whose model files the fixture lacks: the
        // tests look at what the loads log.
        m_log.Take();
    }
    // Undoes SetUp in reverse: the map and sound go while their context is still current, and the
    // archive closes last.
    void TearDown() override {
        MapUnload();
        SndShutdown();
        TimeUseSystemClock();
        // The previous context comes back first, so the current one is not the one being
        // destroyed.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        HandleClose(m_archive);
    }
    void Store(uint32_t id, uint8_t stream, const TArray<uint8_t>& data) {
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, data.Ptr(), data.Count());
        HandleClose(file);
        // Waiting here means a test's next load starts with its input fully written.
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
    }
    std::string Content(uint32_t id, uint8_t stream) {
        // MapLoad may itself have just written a rebuilt stream, so let that finish before reading
        // it back.
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
        HFile file = FileOpenArchiveId(nullptr, id, stream, FILE_OPEN_READ, nullptr);
        if (!file)
            return "(none)";
        uint32_t bytes = 0;
        auto* data = static_cast<const char*>(FileLockData(file, &bytes));
        std::string content(data, bytes);
        FileUnlockData(file, data);
        HandleClose(file);
        return content;
    }
    // MapLoad also returns true when it falls back to the default map, so success alone proves
    // little; the right edge shows which map is in place.
    static float LoadedMaxX(uint32_t id) {
        char16_t name[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(id, name);
        EXPECT_TRUE(MapLoad(name, nullptr, nullptr));
        Rect2f rect;
        MapGetRect(&rect);
        return rect.x1;
    }

    // The first model id, kept clear of the map ids 0x3001 to 0x3007 that the tests store under.
    static constexpr uint32_t kModels = 0x3101;
    CIoTestFolder m_folder{"mapload"};
    HArchive m_archive = nullptr;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    TArray<uint8_t> m_stripped, m_bloated;
    CLogCapture m_log;
};

// Nothing is stored in stream 0, so a rebuild would have no source, and the empty log shows that
// none was tried.
TEST_F(MapLoadArchive, GoodStreamOneLoadsWithoutRebloat) {
    Store(0x3001, 1, m_bloated);
    EXPECT_EQ(LoadedMaxX(0x3001), 6144.0f);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(MapLoadArchive, BrokenOrMissingStreamOneIsRebuiltOnce) {
    TArray<uint8_t> broken;
    broken.Add(reinterpret_cast<const uint8_t*>("junk"), 4);
    for (bool missing : {false, true}) {
        uint32_t id = missing ? 0x3003 : 0x3002;
        Store(id, 0, m_stripped);
        if (!missing)
            Store(id, 1, broken);
        EXPECT_EQ(LoadedMaxX(id), 6144.0f) << missing;
        std::string log = m_log.Take();
        char line[96];
        // With %#08x the width of 8 includes the "0x", so 0x3002 prints as 0x003002.
        std::snprintf(line, sizeof(line),
                      "Perf: Map file '%#08x' failed to load.  Attempting to re-bloat.", id);
        EXPECT_THAT(log, HasSubstr(line)) << missing;
        EXPECT_THAT(log, ::testing::Not(HasSubstr("Creating default map"))) << missing;
        std::string rebuilt = Content(id, 1);
        // The sizes must agree before memcmp, which would otherwise read past the shorter buffer.
        ASSERT_EQ(rebuilt.size(), m_bloated.Count()) << missing;
        EXPECT_EQ(std::memcmp(rebuilt.data(), m_bloated.Ptr(), m_bloated.Count()), 0);
    }
}

TEST_F(MapLoadArchive, BrokenStreamZeroLeavesTheDefaultMap) {
    TArray<uint8_t> broken;
    broken.Add(reinterpret_cast<const uint8_t*>("junk"), 4);
    Store(0x3004, 0, broken);
    Store(0x3004, 1, broken);
    Store(0x3005, 1, m_bloated);
    // Loading the wide map first makes the next result telling: the edge has to drop from 6144 to
    // 3072, which a load that left the old map in place would not do.
    EXPECT_EQ(LoadedMaxX(0x3005), 6144.0f);
    // The old map stays until the default one replaces it.
    EXPECT_EQ(LoadedMaxX(0x3004), 3072.0f);
    std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("Perf: Map file '0x003004' failed to load.  Attempting to re-bloat.\n"));
    EXPECT_THAT(log, HasSubstr("Error: Map '0x003004' failed to load\nError: Creating default map\n"));
    // Replaying a record: the same outcome without the lines.
    IEventGetContext()->flags |= EVENT_CONTEXT_PLAYBACK;
    // The wide map is loaded again for the same reason, since the default map is in place by now.
    EXPECT_EQ(LoadedMaxX(0x3005), 6144.0f);
    EXPECT_EQ(LoadedMaxX(0x3004), 3072.0f);
    // Cleared before the next case, which expects the "failed to load" line that playback holds
    // back.
    IEventGetContext()->flags &= ~EVENT_CONTEXT_PLAYBACK;
    // Only the parse's own line stays (the map file logs it in playback too).
    EXPECT_EQ(m_log.Take(), "Error: Map '0x003004' is not a valid riff type\n"
                            "Error: Map '0x003004' is not a valid riff type\n");
    // An empty stream 0 is not converted: same outcome.
    Store(0x3006, 0, TArray<uint8_t>());
    EXPECT_EQ(LoadedMaxX(0x3006), 3072.0f);
    EXPECT_THAT(m_log.Take(), HasSubstr("Error: Map '0x003006' failed to load\n"));
}

// A stream 0 that converts but whose result does not load (a Light chunk is copied as
// it stands): one rebuild, one more parse, then the default map.
TEST_F(MapLoadArchive, RebuildHappensOnlyOnce) {
    TArray<uint8_t> stripped;
    {
        MapGenOptions options;
        options.seed = 3;
        options.modelFileId = kModels;
        TArray<uint8_t> good;
        MapGenBuild(options, &good);
        // Reopens the good Stripped map for writing to give it a bad Light chunk.
        // RiffChunkWriteEnd has to come before RiffSave, and the result goes to the outer array,
        // which outlives this block.
        HRiff riff = RiffOpen(RIFF_CREATE_WRITE, good.Count(), good.Ptr());
        uint32_t id = MapChunkId(MAP_STAGE_STRIP, MAP_CHUNK_KIND_DATA, MAP_CHUNK_LIGHT);
        // The length is given as 7, four letters and three bytes, because the last two bytes are
        // zeros and would end a C string early.
        RiffChunkWrite(riff, id)->Add(reinterpret_cast<const uint8_t*>("LITE\x01\x00\x00"), 7);
        RiffChunkWriteEnd(riff, id);
        RiffSave(riff, &stripped);
        HandleClose(riff);
    }
    Store(0x3007, 0, stripped);
    EXPECT_EQ(LoadedMaxX(0x3007), 3072.0f);
    std::string log = m_log.Take();
    size_t first = log.find("Attempting to re-bloat.");
    // Must be fatal: npos + 1 wraps to 0, so the search below would scan the whole log, find
    // nothing and pass although no rebuild was tried.
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.find("Attempting to re-bloat.", first + 1), std::string::npos) << log;
    // The quote after Light is left open, so the match does not depend on the rest of the chunk's
    // name.
    EXPECT_THAT(log, HasSubstr("Map '0x003007' corrupt chunk 'Light"));
    EXPECT_THAT(log, HasSubstr("Error: Map '0x003007' failed to load\nError: Creating default map\n"));
}

TEST_F(MapLoadArchive, OrdinaryPathsAreReadButNeverRebloated) {
    std::u16string good = m_folder.Path(u"good.map"), bad = m_folder.Path(u"bad.map");
    // Built with an explicit length because the map is binary; a plain C string would stop at its
    // first zero byte.
    IoTestWriteFile(good, std::string(reinterpret_cast<const char*>(m_bloated.Ptr()), m_bloated.Count()));
    IoTestWriteFile(bad, "junk");
    ASSERT_TRUE(MapLoad(good.c_str(), nullptr, nullptr));
    EXPECT_EQ(MapGetData()->params.maxX, 6144.0f);
    // A plain path has no stream 0 to rebuild from, so the junk file goes straight to the default
    // map and the load still returns true. The log taken next covers both loads.
    ASSERT_TRUE(MapLoad(bad.c_str(), nullptr, nullptr));
    std::string log = m_log.Take();
    EXPECT_THAT(log, ::testing::Not(HasSubstr("re-bloat")));
    EXPECT_THAT(log, HasSubstr("Creating default map"));
}

} // namespace
