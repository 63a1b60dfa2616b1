// The loading screen: its loading images, status texts and snapshot size, and on the
// recording back end its children, frame-rate limit, download tracking, status pace
// and fade.
#include "UiCtlTest.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlStringFileTest.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTrace.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/Loading/LdFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LdTestState {
    // The change counter the screen compares. New values in the other fields reach the texts only
    // after this one moves.
    uint32_t key = 1;
    uint32_t percent = 0, phase = DN_TRACK_PHASE_CONNECTING, bytes = 0, rate = 0;
    // This value stands for an unknown number of files left; the screen then shows a text without
    // a count.
    uint32_t remaining = 0xFFFFFFFF;
    // Counts the progress queries, so a test can show that the screen has stopped asking.
    uint32_t queries = 0;
    std::vector<std::string> calls;
    // While this is 0 the screen keeps the server address hidden.
    uint32_t address = 0;
};
// The seams are lambdas without captures, so what they report and record has to live in a global.
// SetUp resets it for each test.
LdTestState g_ld;

// The entries go by position: progress, restart, start, stop, server address. Those that act write
// to the call list, so tests can check their order and arguments.
const LdFrameTestSeams s_ldTestSeams = {
    [](uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
       uint32_t* remaining) {
        ++g_ld.queries;
        *key = g_ld.key;
        *percent = g_ld.percent;
        *phase = g_ld.phase;
        *bytes = g_ld.bytes;
        *rate = g_ld.rate;
        *remaining = g_ld.remaining;
    },
    [] { g_ld.calls.push_back("restart"); },
    [](uint32_t wait, uint32_t loadingScreen) {
        g_ld.calls.push_back("start " + std::to_string(wait) + " " + std::to_string(loadingScreen));
    },
    [] { g_ld.calls.push_back("stop"); },
    [](IoAddr* addr) {
        *addr = {};
        addr->family = IOADDR_FAMILY_INET;
        addr->addr = g_ld.address;
    },
};

// Returns the numbers that go with a status text and stores the text's id through the pointer. The
// list ends at the first parameter of kind 0, so LdFrameStatusText has to write that end mark even
// for a text without numbers.
std::vector<uint32_t> LdParams(uint32_t phase, uint32_t bytes, uint32_t rate, uint32_t* id) {
    // Room for the longest case checked here, three numbers (megabytes, tenths and rate), and the
    // end mark.
    TextParam params[4];
    *id = LdFrameStatusText(phase, bytes, rate, params);
    std::vector<uint32_t> out;
    for (const TextParam* p = params; p->kind; ++p)
        out.push_back(uint32_t(p->value));
    return out;
}

} // namespace

TEST(LdFrameMathTest, LoadingImagesSnapshotSidesAndStatusTexts) {
    EXPECT_EQ(LdFrameLoadingImage(0), 0x01021168u);
    EXPECT_EQ(LdFrameLoadingImage(1), 0x0102116Eu);
    EXPECT_EQ(LdFrameLoadingImage(8), 0x010285A9u);
    // 26 is the last index with an image of its own.
    EXPECT_EQ(LdFrameLoadingImage(26), 0x0105A8C7u);
    EXPECT_EQ(LdFrameLoadingImage(27), 0x01021168u) << "past the table: image 0's";
    EXPECT_EQ(LdFrameLoadingImage(0xFFFFFFFF), 0x01021168u);

    // A side goes up to the next power of two, and an exact power stays as it is. The cap wins
    // over the rounding, so from 1,025 on the result is smaller than the side asked for.
    EXPECT_EQ(LdFrameSnapshotSide(640), 1024u);
    EXPECT_EQ(LdFrameSnapshotSide(480), 512u);
    EXPECT_EQ(LdFrameSnapshotSide(512), 512u);
    EXPECT_EQ(LdFrameSnapshotSide(1024), 1024u);
    EXPECT_EQ(LdFrameSnapshotSide(1025), 1024u) << "at most 1,024";
    EXPECT_EQ(LdFrameSnapshotSide(1920), 1024u);

    uint32_t id = 0;
    // The bytes and the rate passed in are ignored while connecting: the text has no numbers.
    EXPECT_TRUE(LdParams(DN_TRACK_PHASE_CONNECTING, 5, 5, &id).empty());
    EXPECT_EQ(id, 680u);
    // 1,000 KB is still shown in KB; the rate rounds to the nearest KB.
    EXPECT_EQ(LdParams(DN_TRACK_PHASE_DOWNLOADING, 1000 * 1024 + 1023, 1535, &id),
              (std::vector<uint32_t>{1000, 1}));
    EXPECT_EQ(id, 681u);
    // Above 1,000 KB the text splits into whole megabytes and tenths: 1,001 KB gives 1 and 0. A
    // rate of 1,536 bytes is 1.5 KB and rounds to 2, where 1,535 above gave 1.
    EXPECT_EQ(LdParams(DN_TRACK_PHASE_DOWNLOADING, 1001 * 1024, 1536, &id),
              (std::vector<uint32_t>{1, 0, 2}))
        << "megabytes of 1,000 KB";
    EXPECT_EQ(id, 682u);
    // 25 * 1024 + 700 = 26,300 KB, which at 1,000 KB to the megabyte reads 26.3.
    EXPECT_EQ(LdParams(DN_TRACK_PHASE_DOWNLOADING, 25 * 1024 * 1024 + 700 * 1024, 0, &id),
              (std::vector<uint32_t>{26, 3, 0}));
    EXPECT_EQ(id, 682u);
    for (const auto& [phase, text] : {std::pair{DN_TRACK_PHASE_DECOMPRESSING, 683u},
                                      std::pair{DN_TRACK_PHASE_LOADING, 684u},
                                      std::pair{DN_TRACK_PHASE_FAILED, 685u}}) {
        EXPECT_TRUE(LdParams(phase, 1, 1, &id).empty());
        EXPECT_EQ(id, text);
    }
}

// Phases 1 and 6 have no case in the switch, which ends the program instead of falling back to
// some text. GoogleTest runs suites whose names end in DeathTest before the others.
TEST(LdFrameDeathTest, UnexpectedPhases) {
    TextParam params[4];
    EXPECT_DEATH(LdFrameStatusText(1, 0, 0, params), "No valid case for switch variable");
    EXPECT_DEATH(LdFrameStatusText(6, 0, 0, params), "No valid case for switch variable");
}

class LdFrameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin"));
        // From here on time moves only through TimeAdvance, so the tests can check limits to the
        // exact millisecond.
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        g_ld = {};
        LdFrameTestSetSeams(&s_ldTestSeams);
        // A limit set beforehand, so that ChildrenLimitAndTracking can tell a restored value from
        // the screen's own.
        GrDeviceSetMetric(nullptr, 2, GR_METRIC_FPS_LIMIT, 144);
    }
    void TearDown() override {
        LdFrameTestSetSeams(nullptr);
        TimeUseSystemClock();
        // The string file is released in two steps around the base class: EndContext before its
        // TearDown, Uninstall after it.
        m_file.EndContext();
        UiCtlTest::TearDown();
        m_file.Uninstall();
    }
    FrameId Open(uint32_t mission = 0, uint32_t notify = 1) {
        // The middle field is 0, so no snapshot of the map is asked for. The struct is local but
        // outlives both the creation and the first update.
        LdFrameCreate create = {mission, 0, notify};
        FrameId id = FrameCreate(m_parent, 0, 0, LdFrameProc, &create, nullptr);
        FrameSetRect(id, {0, 0}, {1024, 768});
        Update();
        return id;
    }
    // One turn after ms milliseconds.
    static void Turn(uint32_t ms) {
        // The clock moves before the message goes out, so a handler that reads the time during the
        // update sees the new value.
        TimeAdvance(ms);
        FrameUpdateMsg msg{ms / 1000.0f, ms / 1000.0f};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        Update(ms / 1000.0f);
    }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> out;
        FrameSendMessage(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &out);
        // An empty array has no text to point at, so the pointer is used only when there is
        // something in it.
        return out.Count() ? std::u16string(out.Ptr()) : std::u16string();
    }
    // The coded form of a text without numbers is a single character, the base plus the id. Texts
    // with numbers need Expect, further down.
    static std::u16string Id(uint32_t id) { return std::u16string(1, char16_t(WORD_VALUE_BASE + id)); }
    CtlStringFile m_file;
};

TEST_F(LdFrameTest, ChildrenLimitAndTracking) {
    FrameId id = Open(0, 1);
    for (int32_t code : {LD_CHILD_TOP_BAND, LD_CHILD_SERVER_IP, LD_CHILD_PROGRESS, LD_CHILD_MISSION,
                         LD_CHILD_STATUS, LD_CHILD_FILE_COUNT, LD_CHILD_BACKGROUND})
        EXPECT_TRUE(FrameGetChild(id, code)) << "child " << code;
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, LD_CHILD_SERVER_IP)));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(id, LD_CHILD_PROGRESS), UiCtlProgressActionProc));
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 2, GR_METRIC_FPS_LIMIT), LD_FPS_LIMIT);
    // SetUp wrote the limit for mode 2 only, yet the screen's limit is in force for mode 0 too.
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 0, GR_METRIC_FPS_LIMIT), LD_FPS_LIMIT);
    // The old download tracking is restarted before the new one starts, and the start is told to
    // wait and that a loading screen is up.
    EXPECT_EQ(g_ld.calls, (std::vector<std::string>{"restart", "start 1 1"}));
    FrameDestroy(id);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, 2, GR_METRIC_FPS_LIMIT), 144u) << "restored";
    EXPECT_EQ(g_ld.calls.back(), "stop");
}

TEST_F(LdFrameTest, StatusAtMostEveryTenthOfASecondAndOnlyOnChange) {
    FrameId id = Open();
    FrameId status = FrameGetChild(id, LD_CHILD_STATUS);
    FrameId files = FrameGetChild(id, LD_CHILD_FILE_COUNT);
    // The first text appears on the first turn, without waiting for a tenth of a second to pass.
    Turn(16);
    EXPECT_EQ(Coded(status), Id(680));
    EXPECT_EQ(Coded(files), Id(1)) << "no file count";
    g_ld.key = 2;
    g_ld.phase = DN_TRACK_PHASE_LOADING;
    g_ld.remaining = 3;
    // 50, 49 and 1 ms add up to exactly 100 since the last text, so the limit is checked one
    // millisecond short of it and right on it.
    Turn(50);
    EXPECT_EQ(Coded(status), Id(680)) << "50 ms after the last text";
    Turn(49);
    EXPECT_EQ(Coded(status), Id(680)) << "99 ms";
    Turn(1);
    EXPECT_EQ(Coded(status), Id(684)) << "100 ms";
    EXPECT_NE(Coded(files), Id(1));
    g_ld.phase = DN_TRACK_PHASE_FAILED;
    // Twice the time needed has passed, so only the unchanged key can be holding the text back.
    Turn(200);
    EXPECT_EQ(Coded(status), Id(684)) << "the change counter did not move";
    g_ld.key = 3;
    g_ld.percent = 50;
    Turn(100);
    EXPECT_EQ(Coded(status), Id(685));
    uintptr_t curr = 0;
    // The progress bar is given the percentage as its current value.
    FrameSendMessage(FrameGetChild(id, LD_CHILD_PROGRESS), CTL_PROGRESS_MSG_GET_CURR, nullptr, &curr);
    EXPECT_EQ(curr, 50u);

    // The address shows once the mission client knows it.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(id, LD_CHILD_SERVER_IP)));
    g_ld.address = 0x0100007F;
    // Only 16 ms after the last status text: the address doesn't wait for the status texts' pace.
    Turn(16);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(id, LD_CHILD_SERVER_IP)));
    FrameDestroy(id);
}

TEST_F(LdFrameTest, FinishFadesOverOneAndAHalfSeconds) {
    FrameId id = Open();
    FrameSendMessage(id, LD_FRAME_MSG_FINISH, nullptr, nullptr);
    // Taken after the finish message, so one further query during the fade makes the comparison
    // fail.
    uint32_t queries = g_ld.queries;
    for (int i = 0; i < 14; ++i)
        Turn(100);
    EXPECT_TRUE(FrameIsValid(id)) << "1.4 s";
    EXPECT_EQ(g_ld.queries, queries) << "nothing more while finishing";
    // Two turns carry the time from 1.4 to 1.6 seconds, past the end of the fade. The screen then
    // goes away by itself, so this test doesn't destroy it.
    Turn(100);
    Turn(100);
    Update();
    EXPECT_FALSE(FrameIsValid(id));
    EXPECT_EQ(g_ld.calls.back(), "stop");
}

TEST_F(LdFrameTest, OneInstance) {
    FrameId id = Open();
    // The second screen is opened in the death test's own process, so the first one and its count
    // stay as they were here and can be destroyed normally. The pattern is a regular expression,
    // hence the escaped plus signs.
    EXPECT_DEATH(Open(), "!count\\+\\+");
    FrameDestroy(id);
}

// The same map loaded, a device that draws into textures: the background is the map seen
// from its camera through a 75-degree, 48,000-deep perspective, drawn into a target of the
// screen's sides up to powers of two while the agents are hidden. Without those, the loading
// image.
TEST_F(LdFrameTest, TheSameMapIsSnapshotIntoARenderTarget) {
    const uint32_t mode = GR_MODE_WINDOWED;
    GrDeviceSetMode(nullptr, mode);
    GrDeviceSetMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CX, 640);
    GrDeviceSetMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CY, 480);
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));
    // The snapshot has to set up the projection from scratch. If it multiplied onto this scale,
    // the comparison with the matrix below would fail.
    GrTransformScale(GR_TRANSFORM_PROJECTION, 2); // what an earlier draw left
    Coord3f direction;
    MapUpdate(0.25f, {1, 2, -3}, {4, 5, -6}, {0, 0, -1}, &direction);
    const int32_t hidden = AvManagerGetHideCount();
    std::vector<std::pair<uint32_t, int32_t>> targets; // {texture id, hide count}
    GrMatrix projection{};
    Coord2u side{0, 0};
    // Runs for each recorded packet and notes the hide count at that moment, which is how the test
    // sees what went on in the middle of the drawing.
    m_recorder->onPacket = [&](const GrDdiRecordedPacket& p, void*) {
        if (p.type != DDI_SET_RENDER_TARGET)
            return;
        DdiSetRenderTarget packet;
        // Copied out because the recorded bytes needn't be aligned for the struct.
        std::memcpy(&packet, p.bytes.data(), sizeof(packet));
        targets.push_back({packet.textureId, AvManagerGetHideCount()});
        // Just the first switch to a texture is looked at. Its projection and size must be taken
        // now, while the snapshot is being drawn.
        if (targets.size() == 1 && packet.textureId != DDI_INVALID_ID) {
            projection = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
            uint32_t levels = 0, flags = 0;
            IGrIdGet<CIGrTexture2dData>(DDI_ID_TEXTURE, packet.textureId)
                ->GetInfo(&side, &levels, &flags);
        }
    };
    // All four combinations are tried. The snapshot is made only with the capability bit set and
    // the same map, so three of the four must not reach WarmUpTarget.
    for (uint32_t caps : {0u, 0x80000u}) {
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_CAPS, caps);
        for (uint32_t sameMap : {0u, 1u}) {
            targets.clear();
            MapTraceEnable(true);
            LdFrameCreate create = {0, sameMap, 1};
            FrameId id = FrameCreate(m_parent, 0, 0, LdFrameProc, &create, nullptr);
            const MapTraceCall* calls = nullptr;
            const uint32_t count = MapTraceGet(&calls);
            bool warmedUp = false;
            for (uint32_t i = 0; i < count; ++i)
                warmedUp |= std::string(calls[i].name) == "WarmUpTarget";
            const bool snapshot = caps && sameMap;
            EXPECT_EQ(warmedUp, snapshot) << caps << " " << sameMap;
            // Whether or not a snapshot was made, every hide must have been matched by a show.
            EXPECT_EQ(AvManagerGetHideCount(), hidden);
            if (snapshot) {
                // Sends out what is still queued, so that the switch back to the back buffer is
                // recorded before the list is read.
                GrDeviceFlush(nullptr);
                ASSERT_FALSE(targets.empty());
                EXPECT_NE(targets.front().first, DDI_INVALID_ID);
                EXPECT_EQ(side.x, 1024u) << "640 up to a power of two";
                EXPECT_EQ(side.y, 512u);
                EXPECT_NE(targets.front().second, hidden) << "agents hidden while drawn";
                EXPECT_EQ(targets.back().first, DDI_INVALID_ID) << "the back buffer again";
                // The expected matrix is built by the same transform calls. Its aspect is the
                // screen's 640 / 480, not the texture's 1024 / 512.
                GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
                GrTransformPerspective(GR_TRANSFORM_PROJECTION, 75 * 3.14159265f / 180, 48000,
                                       640.0f / 480, GR_PERSPECTIVE_DIAGONAL);
                const GrMatrix& expected = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
                // The matrices are compared as rows of floats, which needs their size to be a
                // whole number of floats.
                static_assert(sizeof(GrMatrix) % sizeof(float) == 0);
                for (size_t k = 0; k < sizeof(GrMatrix) / sizeof(float); ++k)
                    EXPECT_NEAR(reinterpret_cast<const float*>(&projection)[k],
                                reinterpret_cast<const float*>(&expected)[k], 1e-5f)
                        << k;
            }
            FrameDestroy(id);
            MapTraceEnable(false);
        }
    }
    // The callback refers to locals of this test, so it is removed before they go out of scope.
    m_recorder->onPacket = nullptr;
    MapUnload();
}

#if defined(_WIN32)
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/Download.h"

namespace {

// The file client under the real downloader: a scripted state and progress record, the
// context clock as its clock.
struct LdFileCli {
    uint32_t state = 2;
    FileCliProgress progress = {};
};
LdFileCli g_ldCli;

// Both status calls hand out the scripted state; the rest do nothing or return fixed values. Since
// its clock is TimeGetMs, Turn moves the downloader's time along with the screen's.
const DnFileCliProcs s_ldCliProcs = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return g_ldCli.state;
    },
    [](FileCliProgress* p) {
        *p = g_ldCli.progress;
        return g_ldCli.state;
    },
    [](const uint32_t*, uint32_t, uint32_t) { return 1u; },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return TimeGetMs(); },
    [] {},
};

// The restart and the address stay scripted; progress and tracking are the downloader's.
const LdFrameTestSeams s_ldDownloaderSeams = {
    nullptr,
    [] { g_ld.calls.push_back("restart"); },
    nullptr,
    nullptr,
    [](IoAddr* addr) { *addr = {}; },
};

} // namespace

class LdFrameDownloadTest : public LdFrameTest {
protected:
    void SetUp() override {
        LdFrameTest::SetUp();
        // A duplicate of the handle is passed on, so the fixture keeps its own m_archive whatever
        // DnArchiveRelease does with this one.
        DnArchiveAddUser(HArchive(HandleDuplicate(m_archive)));
        g_ldCli = {};
        DnFileCliSet(&s_ldCliProcs);
        DownloadEnable(true);
        // Replaces the seams set by the base SetUp, so it has to come after it.
        LdFrameTestSetSeams(&s_ldDownloaderSeams);
    }
    void TearDown() override {
        // Destroying the parent takes the screen down while the scripted client is still in place.
        // A new parent is then made so that the base TearDown finds one.
        FrameDestroy(m_parent);
        m_parent = FrameCreate(0, 0, 0, nullptr, nullptr, nullptr);
        // The downloader at rest: everything arrived, nothing pending.
        g_ldCli.state = FILECLI_STATE_READY;
        g_ldCli.progress.downloadIndex = g_ldCli.progress.bloatIndex = g_ldCli.progress.indexTotal;
        uint32_t bytes;
        // The progress is asked for only so that the downloader notices the finished state before
        // the scripted client is taken away.
        DownloadGetProgress(&bytes);
        DnFileCliSet(nullptr);
        DnArchiveRelease();
        LdFrameTest::TearDown();
    }
    // Builds the coded text for an id and its numbers, closed by the end mark, in the form that
    // Coded returns.
    static std::u16string Expect(uint32_t id, std::initializer_list<uint32_t> numbers) {
        std::vector<TextParam> params;
        for (uint32_t n : numbers)
            params.push_back(TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, n));
        params.push_back(TEXT_PARAM_END);
        TextWordArray words;
        return TextEncodeIdParamsTo(&words, id, params.data());
    }
};

// The downloader's own bytes, rate and files left reach the status, a tenth of a second
// apart: kilobytes, then megabytes of 1,000 KB with the rate of the last 60 ms.
TEST_F(LdFrameDownloadTest, StatusFollowsTheDownloader) {
    // A reference to the scripted record: each change below is what the downloader reads on its
    // next query.
    FileCliProgress& p = g_ldCli.progress;
    p.indexTotal = 4;
    // One of four files is done, so the count shows 3 left.
    p.downloadIndex = p.bloatIndex = 1;
    FrameId id = Open();
    const uint32_t tracked = 10;
    DownloadRequest(1, &tracked, DOWNLOAD_FLAG_TRACKED);
    FrameId status = FrameGetChild(id, LD_CHILD_STATUS);
    FrameId files = FrameGetChild(id, LD_CHILD_FILE_COUNT);
    Turn(16);
    EXPECT_EQ(Coded(status), Expect(681, {0, 0}));
    EXPECT_EQ(Coded(files), Expect(686, {3}));

    p.totalBytesReceived = 500 * 1024;
    Turn(100);
    EXPECT_EQ(Coded(status), Expect(681, {500, 0})) << "one sample: no rate yet";

    p.totalBytesReceived = 1100 * 1024;
    // Only bloatIndex moves while downloadIndex stays at 1, yet the count drops to 2: the files
    // left are counted by what has been expanded.
    p.bloatIndex = 2;
    // The new bytes are sampled on this turn although no text is due. That is why the rate covers
    // 60 ms: over the full 100 ms it would come to 6,000 KB a second, not 10,000.
    Turn(60);
    EXPECT_EQ(Coded(status), Expect(681, {500, 0})) << "60 ms after the last text";
    Turn(40);
    // 614,400 bytes in 60 ms: 10,240,000 bytes a second.
    EXPECT_EQ(Coded(status), Expect(682, {1, 1, 10000}));
    EXPECT_EQ(Coded(files), Expect(686, {2}));

    // All arrived and expanded: the loading text, no file left.
    p.downloadIndex = p.bloatIndex = 4;
    p.fileBytes = p.fileBytesReceived = 0;
    // The number of turns until the loading text isn't fixed, so the loop waits for it but gives
    // up after 60; the check below then fails.
    for (int i = 0; i < 60 && Coded(status) != Expect(684, {}); ++i)
        Turn(100);
    EXPECT_EQ(Coded(status), Expect(684, {}));
    EXPECT_EQ(Coded(files), Expect(686, {0}));
    // The start and stop entries of these seams are null, so tracking leaves no trace in the list,
    // and only the restart is there.
    EXPECT_EQ(g_ld.calls, (std::vector<std::string>{"restart"}));
}
#endif
