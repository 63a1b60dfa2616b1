// Music tracks, scripted sounds and the adaptive-music binding, on the mute device with
// files held in memory and the decode thread's passes run by the test.
#include "SndScriptTest.h"
#include "SndTestFixture.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Artistry.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Mp3TestFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- Files in memory ----

struct MusicFile {
    // IMusicLock hands out a pointer straight into this vector, so a test must not resize or
    // replace it while a lock on the file is open.
    std::vector<uint8_t> data;
    // Counts successful opens only. A test reads 0 here to prove that a dropped request never
    // reached its file.
    uint32_t opens = 0;
};
// File objects keep raw pointers to the map's values. A std::map leaves its values in place when
// others are inserted, so a test may add files while some are open; clearing the map is only right
// when no file object is in use.
std::map<std::u16string, MusicFile> s_musicFiles;
// Goes up with each lock and down with each unlock. TearDown expects 0, so one lock left open or
// one unlock too many fails the test that caused it.
int32_t s_musicLocks;

class MusicFileObject : public CHandleObject {
public:
    // Points into s_musicFiles and is not owned, so closing the handle leaves the file's data and
    // its open count for the test to read.
    MusicFile* file = nullptr;
};

// The key must be the one IMusicOpen gave to HandleCreate. The result is used without a null
// check, so only handles made by IMusicOpen may come here.
MusicFile* IMusicFileOf(HFile file) {
    return static_cast<MusicFileObject*>(HandleGet(file, FILE_HANDLE_KEY))->file;
}
HFile IMusicOpen(const char16_t* path, uint32_t* error) {
    // The lookup uses find, not the index operator, so asking for an unknown path adds no entry.
    // The path has to match exactly, folder and letter case included.
    auto it = s_musicFiles.find(path);
    if (it == s_musicFiles.end()) {
        *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    ++it->second.opens;
    auto* object = new MusicFileObject;
    object->file = &it->second;
    return HandleCreate(object, "HFile", FILE_HANDLE_KEY);
}
// A file counts as ready as soon as it is open, so no decode pass is spent waiting and the number
// of passes a test needs stays fixed.
bool IMusicIsReady(HFile) {
    return true;
}
// An entry with no data yields a size of 0, and the pointer may then be null. The lock is counted
// in that case as well, so it still needs its unlock.
const void* IMusicLock(HFile file, uint32_t* bytes) {
    MusicFile* f = IMusicFileOf(file);
    ++s_musicLocks;
    *bytes = uint32_t(f->data.size());
    return f->data.data();
}
// Only the count changes. The memory belongs to the map entry and stays valid after the unlock.
void IMusicUnlock(HFile, const void*) {
    --s_musicLocks;
}
// The entries are matched by position: open, ready, lock, unlock. A change to the order in
// SndFileOps has to be repeated here.
const SndFileOps s_musicFileOps = {IMusicOpen, IMusicIsReady, IMusicLock, IMusicUnlock};

uint32_t s_musicClockMs;
// Time stands still between the steps of Run, so what the decode code measures does not depend on
// how fast the test machine is.
uint32_t IMusicClock() {
    return s_musicClockMs;
}

// Returns a copy of the fixture's bytes, so each map entry owns its own data and several tracks
// can be made from one recording.
std::vector<uint8_t> IMusicMp3() {
    const Mp3TestFixture& fixture = Mp3TestFixtureNamed("Mono44Cbr");
    return std::vector<uint8_t>(fixture.data, fixture.data + fixture.bytes);
}

// ---- A library given to the binding directly ----

struct MusicLibLog {
    // One text per call in the order of arrival, with the argument added where a test needs it, as
    // in "data 70". Tests compare the whole list, so an extra or missing call shows up.
    std::vector<std::string> calls;
    int32_t init = 1;
    int32_t start = 1;
    uint32_t chunk = 0;     // bytes per data call, 0: all asked
    // The default is the largest 32-bit value, which no test uses up, so the data runs out only
    // where a test sets a lower number.
    uint32_t dataLeft = ~0u; // bytes the library has in all
    // Start copies the six words it is given to this place, where a test can compare them after
    // the call.
    uint32_t state[6] = {};
};
MusicLibLog s_lib;

struct MusicLibOps {
    static int32_t Initialize() {
        s_lib.calls.push_back("init");
        return s_lib.init;
    }
    static void Destroy() { s_lib.calls.push_back("destroy"); }
    static void SetLogging(int32_t) { s_lib.calls.push_back("logging"); }
    // Reads six 32-bit words, 24 bytes, from the pointer, so the caller must supply at least that
    // many. The return value comes from the log, which lets a test make the library refuse.
    static int32_t Start(const uint32_t* state) {
        s_lib.calls.push_back("start");
        std::memcpy(s_lib.state, state, sizeof(s_lib.state));
        return s_lib.start;
    }
    static void Stop() { s_lib.calls.push_back("stop"); }
    // Describes 16-bit mono sound: 22050 samples a second of 2 bytes each make the 44100 bytes a
    // second in the fourth field.
    static int32_t GetFormat(SndWaveFormat* format) {
        s_lib.calls.push_back("format");
        *format = {1, 1, 22050, 44100, 2, 16, 0};
        return 1;
    }
    static uint32_t GetData(void* buffer, uint32_t bytes) {
        s_lib.calls.push_back("data " + std::to_string(bytes));
        // The smaller of the request and the chunk is given, then cut to what is left. With a
        // chunk of 30 and 45 bytes left, three requests yield 30, 15 and 0.
        uint32_t n = s_lib.chunk && s_lib.chunk < bytes ? s_lib.chunk : bytes;
        if (n > s_lib.dataLeft)
            n = s_lib.dataLeft;
        s_lib.dataLeft -= n;
        // Only the bytes that are reported get the value 0x11, so a test can find the exact place
        // where the written data stops.
        std::memset(buffer, 0x11, n);
        return n;
    }
    // The handle goes into the log, which shows the number the library was asked about. The fixed
    // -700 is easy to recognise where it turns up as a track's volume offset.
    static int32_t GetVolume(uint32_t handle) {
        s_lib.calls.push_back("volume " + std::to_string(handle));
        return -700;
    }
};
// Filled by position. The binding's tests also count on this order: entry 0 is Initialize and
// entry 1 is Destroy.
const SndArtistryProcs s_musicLibProcs = {
    MusicLibOps::Initialize, MusicLibOps::Destroy, MusicLibOps::SetLogging, MusicLibOps::Start,
    MusicLibOps::Stop,       MusicLibOps::GetFormat, MusicLibOps::GetData,  MusicLibOps::GetVolume,
};

class SndMusicTest : public SndTest {
protected:
    // Installs the file table, manual decoding and the clock before a test can call Init, so the
    // sound system finds them when it starts. Sound itself is not started here, because one test
    // needs it off and another must install the library first.
    void SetUp() override {
        SndTest::SetUp();
        s_musicFiles.clear();
        s_musicLocks = 0;
        // Assigning a fresh log restores the defaults too: init and start succeed, requests are
        // met in full and the data does not run out.
        s_lib = MusicLibLog();
        SndTestSetFileOps(&s_musicFileOps);
        SndDecodeTestSetManual(true);
        SndDecodeTestSetClock(IMusicClock);
        s_musicClockMs = 5000;
        SndMusicTestReset();
    }
    // Kept apart from SetUp so that a test decides when sound starts. Whatever the start has to
    // find, such as the library's entry points, must be set before this call.
    void Init() {
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
    }
    // The base teardown goes first, with the file table, the clock and the library entries still
    // in place. The two counts are read after it, so they show what is left once it has finished.
    void TearDown() override {
        SndTest::TearDown();
        EXPECT_EQ(MuteDevGetSoundCount(), 0u);
        EXPECT_EQ(s_musicLocks, 0);
        SndTestSetFileOps(nullptr);
        // Manual decoding and the clock are process-wide settings. They are put back so that the
        // next fixture does not inherit them.
        SndDecodeTestSetManual(false);
        SndDecodeTestSetClock(nullptr);
        SndArtistryTestSetProcs(nullptr);
    }
    // Decode passes and frames until the current track plays (or `frames` have run).
    void Run(int frames) {
        for (int i = 0; i < frames; ++i) {
            // The clock moves before the pass, and by the same 200 ms the frame is given, so
            // decoding and frame time stay in step. The loop does exactly `frames` rounds: Run(3)
            // covers 600 ms.
            s_musicClockMs += 200;
            SndDecodeTestRunPass();
            Frame(200);
        }
    }
    // The record starts zeroed, so a test sets only what it is about. The default 3 is the type
    // value music uses in the low flag bits.
    static SndInfo Record(uint32_t flags = 3) {
        SndInfo info = {};
        info.flags = flags;
        return info;
    }
};

TEST_F(SndMusicTest, ANewerTrackFadesTheCurrentOneAndOnlyTheLastRequestFollows) {
    Init();
    // All three files exist and can be decoded, so a track that does not play was held back by the
    // order of requests and not by its file.
    for (const char16_t* name : {u"A.mp3", u"B.mp3", u"C.mp3"})
        s_musicFiles[name].data = IMusicMp3();
    SndInfo info = Record();
    HMusic a = SndPlayMusic(u"A.mp3", &info);
    Run(3);
    ASSERT_EQ(SndMusicTestTrackCount(), 1u);
    SndMusicTestTrack track = SndMusicTestGetTrack(0);
    EXPECT_EQ(track.state, uint32_t(SND_MUSIC_PLAYING));
    EXPECT_EQ(track.fadeMs, SND_MUSIC_FADE_MS);
    // The request carried only the 3, so the streaming and category flags checked here were added
    // by the music code.
    EXPECT_EQ(track.flags & (SND_FLAG_STREAMING | SND_FLAG_CATEGORY),
              SND_FLAG_STREAMING | SND_FLAG_CATEGORY);

    // No decode pass runs between these two requests, so B is still waiting when C replaces it as
    // the one to follow.
    HMusic b = SndPlayMusic(u"B.mp3", &info);
    HMusic c = SndPlayMusic(u"C.mp3", &info);
    // The fade of A begins inside the request itself; no pass or frame has run yet.
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_FADING));
    EXPECT_EQ(SndMusicTestTrackCount(), 3u);
    Run(4); // the stream's task ends, A with it; B is dropped, C opens and plays
    ASSERT_EQ(SndMusicTestTrackCount(), 1u);
    EXPECT_EQ(std::u16string(SndMusicTestGetTrack(0).name), u"C.mp3");
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_PLAYING));
    // B was dropped while it waited, before its file was opened. Only an open count can show this,
    // since a short-lived open would leave no track behind.
    EXPECT_EQ(s_musicFiles[u"B.mp3"].opens, 0u);
    // The test still holds the handles of A and B although their tracks are gone, so the query
    // must answer false for a handle without a track.
    EXPECT_FALSE(SndMusicIsPlaying(a));
    EXPECT_FALSE(SndMusicIsPlaying(b));
    EXPECT_TRUE(SndMusicIsPlaying(c));

    // Closing the handle fades the track with its fade time.
    HandleClose(c);
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_FADING));
    // The close only began the fade. The track leaves the list in the passes and frames that
    // follow.
    Run(3);
    EXPECT_EQ(SndMusicTestTrackCount(), 0u);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndMusicTest, AnOverlappingTrackIsNotFadedByTheNextRequest) {
    Init();
    s_musicFiles[u"A.mp3"].data = IMusicMp3();
    s_musicFiles[u"B.mp3"].data = IMusicMp3();
    // The overlap flag is on A, the track already playing, and not on B. It is the flag of the
    // older track that spares it from the fade.
    SndInfo overlap = Record(3 | SND_FLAG_OVERLAP);
    HMusic a = SndPlayMusic(u"A.mp3", &overlap);
    Run(3);
    SndInfo info = Record();
    HMusic b = SndPlayMusic(u"B.mp3", &info);
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_PLAYING));
    EXPECT_EQ(SndMusicTestGetTrack(1).state, uint32_t(SND_MUSIC_OPEN)); // waits for A

    // SndFadeMusic drops B and fades A over at most 3.5 s.
    SndFadeMusic(10000);
    EXPECT_EQ(SndMusicTestTrackCount(), 1u);
    EXPECT_EQ(SndMusicTestGetTrack(0).fadeMs, SND_MUSIC_FADE_MAX_MS);
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_FADING));
    // The limit itself is accepted as it stands. With 10000 cut to 3500, 3500 kept and 3499 kept,
    // the three calls fix both sides of the bound.
    SndFadeMusic(3500);
    EXPECT_EQ(SndMusicTestGetTrack(0).fadeMs, SND_MUSIC_FADE_MAX_MS);
    // A is already fading here, so this also shows that a later call replaces the fade time of a
    // running fade.
    SndFadeMusic(3499);
    EXPECT_EQ(SndMusicTestGetTrack(0).fadeMs, 3499u);
    HandleClose(a);
    HandleClose(b);
    Run(3);
    EXPECT_EQ(SndMusicTestTrackCount(), 0u);
}

TEST_F(SndMusicTest, AFileThatCannotBeUsedEndsItsTrackAndTheNextFollows) {
    Init();
    CLogCapture log;
    s_musicFiles[u"B.mp3"].data = IMusicMp3();
    // The entry exists but holds no bytes, which is a different case from a path that is not in
    // the map.
    s_musicFiles[u"empty.mp3"].data = {};
    // A well-formed script image stands in a place where music is expected, so the data can be
    // read but is not something a track can play.
    s_musicFiles[u"script.scr"].data = SndAsm().Op(CMD_END).File();
    SndInfo info = Record(3 | SND_FLAG_OVERLAP);
    HMusic missing = SndPlayMusic(u"missing.mp3", &info);
    char16_t archive[FILE_ID_MAX_PATH];
    // Builds a path that stands for an archive file id. It has no entry in the map, so opening it
    // fails with the not-found error.
    MakeArchiveFileIdPath(0x1234, archive);
    HMusic archived = SndPlayMusic(archive, &info);
    HMusic empty = SndPlayMusic(u"empty.mp3", &info);
    HMusic script = SndPlayMusic(u"script.scr", &info);
    // One round is enough for the first request to fail. The other requests are made before any
    // pass, so each newer one replaces the one that waits.
    Run(1);
    EXPECT_EQ(log.Take(), "Error: Music 'missing.mp3' failed to open (" +
                              std::to_string(FILE_ERROR_NOT_FOUND) + ")\n");
    // Only the last request follows: the archive file, the empty and the script file
    // were dropped.
    EXPECT_EQ(SndMusicTestTrackCount(), 1u);
    // The empty file was replaced while waiting and never opened. The track that remains belongs
    // to the last request, the script file.
    EXPECT_EQ(s_musicFiles[u"empty.mp3"].opens, 0u);
    HandleClose(missing);
    HandleClose(archived);
    HandleClose(empty);
    // The script's handle is deliberately still open. Its track therefore ends because of its data
    // and not because the handle was closed.
    Run(3);
    EXPECT_EQ(SndMusicTestTrackCount(), 0u); // the script file ended its track silently
    EXPECT_EQ(log.Take(), "");

    // Asked for again with nothing newer behind it, the archive path is now really opened. Its
    // error names the id as six hex digits, 0x001234, in place of a path.
    HMusic id = SndPlayMusic(archive, &info);
    Run(1);
    EXPECT_EQ(log.Take(), "Error: Music '0x001234' failed to open (" +
                              std::to_string(FILE_ERROR_NOT_FOUND) + ")\n");
    HandleClose(script);
    HandleClose(id);
}

TEST_F(SndMusicTest, WithSoundOffTheHandleNeverGetsATrack) {
    SndInfo info = Record();
    // Init is not called here. The request still returns something that can be queried and closed,
    // so callers need no special case when sound is off.
    HMusic music = SndPlayMusic(u"A.mp3", &info);
    EXPECT_FALSE(SndMusicIsPlaying(music));
    EXPECT_EQ(SndMusicTestTrackCount(), 0u);
    HandleClose(music);
}

TEST_F(SndMusicTest, TheLibraryGivesTheMusicWhenItOffersSome) {
    // Has to come before Init, because the library is loaded while sound starts; set later, the
    // entries would not be found by that load.
    SndArtistryTestSetProcs(&s_musicLibProcs);
    Init(); // the decode thread's start loads the library
    EXPECT_EQ(SndGetAdaptiveMusicState(), uint32_t(SND_ARTISTRY_IDLE));
    SndSetMusicMode(4, 0);
    SndSetMusicMap(77);
    SndMusicSetAdaptiveParams(1, 2, 3);
    SndInfo info = Record();
    // No file of this name is in the map. If the track plays, its sound can only have come from
    // the library.
    HMusic music = SndPlayMusic(u"none.mp3", &info);
    Run(3);
    // The 4 is the mode, the 77 the map and the closing 1, 2, 3 the adaptive parameters. All were
    // set before the track was requested, so they must be kept until the library starts.
    EXPECT_EQ(std::vector<uint32_t>(s_lib.state, s_lib.state + 6),
              (std::vector<uint32_t>{1, 4, 77, 1, 2, 3}));
    SndMusicTestTrack track = SndMusicTestGetTrack(0);
    EXPECT_TRUE(track.adaptive);
    EXPECT_EQ(track.state, uint32_t(SND_MUSIC_PLAYING));
    // The value the fake returns for the volume reaches the track unchanged.
    EXPECT_EQ(track.volumeOffset, -700);
    EXPECT_EQ(SndGetAdaptiveMusicState(), uint32_t(SND_ARTISTRY_PLAYING));
    HandleClose(music);
    Run(3);
    EXPECT_EQ(SndMusicTestTrackCount(), 0u);
    EXPECT_EQ(SndGetAdaptiveMusicState(), uint32_t(SND_ARTISTRY_IDLE)); // stopped with its track

    // A track that must not use the library streams its file.
    s_musicFiles[u"A.mp3"].data = IMusicMp3();
    info.flags |= SND_FLAG_NO_ADAPTIVE;
    // The log is emptied so that the check for no calls covers just this track and not the start
    // and stop of the one before.
    s_lib.calls.clear();
    music = SndPlayMusic(u"A.mp3", &info);
    Run(3);
    EXPECT_FALSE(SndMusicTestGetTrack(0).adaptive);
    EXPECT_EQ(SndMusicTestGetTrack(0).state, uint32_t(SND_MUSIC_PLAYING));
    EXPECT_TRUE(s_lib.calls.empty());
    HandleClose(music);
    Run(3);
    // Shutdown is called inside the test because the destroy call and the final state have to be
    // read before the teardown.
    SndShutdown();
    EXPECT_EQ(s_lib.calls.back(), "destroy");
    EXPECT_EQ(SndGetAdaptiveMusicState(), uint32_t(SND_ARTISTRY_NONE));
}

// ---- The binding on its own ----

class SndArtistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_lib = MusicLibLog();
        // A copy, so a test can blank or restore single entries without touching the shared table.
        // The binding is given its address, and changes made here take effect at the next load.
        m_procs = s_musicLibProcs;
        SndArtistryTestSetProcs(&m_procs);
    }
    // Unloads first while the test table is set, so a library that is still loaded gets its
    // destroy call in the fake. The second unload runs after the table has been taken away.
    void TearDown() override {
        SndArtistryUnload();
        SndArtistryTestSetProcs(nullptr);
        SndArtistryUnload();
    }
    SndArtistryProcs m_procs;
};

TEST_F(SndArtistryTest, AMissingEntryPointOrARefusalLeavesTheLibraryUnusable) {
    // Each entry point missing in turn: resolution stops there, nothing is called.
    for (uint32_t i = 0; i < SND_ARTISTRY_PROCS; ++i) {
        SCOPED_TRACE(SND_ARTISTRY_EXPORTS[i]);
        m_procs = s_musicLibProcs;
        // Blanks the i-th pointer by its offset, which works because the struct consists of
        // nothing but pointers in the order of the export names. For i = 1 this removes Destroy.
        std::memset(reinterpret_cast<char*>(&m_procs) + i * sizeof(void*), 0, sizeof(void*));
        s_lib.calls.clear();
        // Entries are resolved in order and the load cleans up after itself when one is missing.
        // With i = 0 or 1 destroy was not reached, so the log stays empty; from i = 2 on it was,
        // and destroy is the single call. Initialize is not run in either case.
        EXPECT_FALSE(SndArtistryLoad());
        EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN));
        // Unloading calls destroy only when it was resolved.
        EXPECT_EQ(s_lib.calls, i == 1 || i == 0 ? std::vector<std::string>{}
                                                : std::vector<std::string>{"destroy"});
        // A start on a broken library returns 0, the value that means no handle.
        EXPECT_EQ(SndArtistryStart(s_lib.state), 0u);
    }
    m_procs = s_musicLibProcs;
    // Now each entry point is present and Initialize itself refuses, which must lead to the same
    // broken state.
    s_lib.init = 0;
    EXPECT_FALSE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN));
    SndArtistryUnload();
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_BROKEN)); // 1 stays 1
    s_lib.init = 1;
    // The broken state does not block a later attempt: once Initialize accepts, loading works
    // again. An unload from the idle state then goes back to none, while the one from the broken
    // state above did not.
    EXPECT_TRUE(SndArtistryLoad());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_IDLE));
    SndArtistryUnload();
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_NONE));
}

TEST_F(SndArtistryTest, OnlyTheLatestStartsHandleReachesTheLibrary) {
    ASSERT_TRUE(SndArtistryLoad());
    uint32_t state[6] = {1, 2, 3, 4, 5, 6};
    // Two starts without a stop between them. The second takes over, and from then on the first
    // handle is out of date.
    uint32_t first = SndArtistryStart(state);
    uint32_t second = SndArtistryStart(state);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    // From here the log must stay empty, which proves that calls with an old handle end in the
    // binding and do not reach the library.
    s_lib.calls.clear();
    SndWaveFormat format = {};
    uint8_t buffer[64];
    EXPECT_FALSE(SndArtistryGetFormat(first, &format));
    EXPECT_EQ(SndArtistryGetData(first, buffer, 64), 0u);
    EXPECT_EQ(SndArtistryGetVolume(first), 0);
    // Stopping with the old handle must not stop the music of the newer start; the state is still
    // playing below.
    SndArtistryStop(first);
    EXPECT_FALSE(SndArtistryGetFormat(0, &format));
    EXPECT_TRUE(s_lib.calls.empty());
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_PLAYING));

    EXPECT_TRUE(SndArtistryGetFormat(second, &format));
    EXPECT_EQ(format.samplesPerSec, 22050u);
    EXPECT_EQ(SndArtistryGetVolume(second), -700);
    // The library receives the same number the binding returned from the start, here 2.
    EXPECT_EQ(s_lib.calls.back(), "volume 2");
    SndArtistryStop(second);
    EXPECT_EQ(SndArtistryGetState(), uint32_t(SND_ARTISTRY_IDLE));
    // Once stopped, even the latest handle is out of date and yields no data.
    EXPECT_EQ(SndArtistryGetData(second, buffer, 64), 0u);
    s_lib.start = 0;
    EXPECT_EQ(SndArtistryStart(state), 0u); // refused: no new handle
}

TEST_F(SndArtistryTest, DataIsAskedForAgainUntilTheBufferIsFullOrNoneComes) {
    ASSERT_TRUE(SndArtistryLoad());
    uint32_t handle = SndArtistryStart(s_lib.state);
    uint8_t buffer[100] = {};
    // The library gives at most 30 bytes a call, so a request for 100 is met by 30, 30, 30 and 10.
    // Each call asks for what is still missing.
    s_lib.chunk = 30;
    s_lib.calls.clear();
    EXPECT_EQ(SndArtistryGetData(handle, buffer, 100), 100u);
    EXPECT_EQ(s_lib.calls, (std::vector<std::string>{"data 100", "data 70", "data 40", "data 10"}));
    // With 45 bytes left the calls return 30, 15 and 0. The 0 ends the loop; without that stop the
    // binding would go on asking for the missing 55 bytes.
    s_lib.dataLeft = 45;
    s_lib.calls.clear();
    // The first request filled the whole buffer with 0x11, so it has to be cleared before the end
    // of the shorter data can be seen.
    std::memset(buffer, 0, sizeof(buffer));
    EXPECT_EQ(SndArtistryGetData(handle, buffer, 100), 45u);
    EXPECT_EQ(s_lib.calls, (std::vector<std::string>{"data 100", "data 70", "data 55"}));
    EXPECT_EQ(buffer[44], 0x11);
    EXPECT_EQ(buffer[45], 0);
}

// ---- Scripted sounds through the facade ----

TEST_F(SndMusicTest, AScriptFilePlaysItsSoundsFromTheScriptQueue) {
    Init();
    // The script names only step.mp3. The name is joined to the script's own folder, so the file
    // must be stored under Sounds.
    s_musicFiles[u"Sounds\\step.mp3"].data = IMusicMp3();
    SndAsm script;
    script.Name(u"step.mp3");
    // Plays the first name, waits 300 ms, plays it again and ends.
    script.Push(0).Op(CMD_PLAY).Push(300).Op(CMD_WAIT).Push(0).Op(CMD_PLAY).Op(CMD_END);
    s_musicFiles[u"Sounds\\walk.scr"].data = script.File();
    HSound sound = SndPlay(u"Sounds\\walk.scr", 0);
    Frame(10); // the script starts waiting in the queue
    // This statistic reads 1 while the script is in the queue and goes back to 0 when it leaves.
    EXPECT_EQ(SndGetStat(2), 1u);
    Frame(10); // first run: one sound
    EXPECT_EQ(s_musicFiles[u"Sounds\\step.mp3"].opens, 1u);
    EXPECT_TRUE(SndIsSoundActive(sound));
    // These 600 ms go past the 300 ms wait, so the second play and the end have been reached, and
    // yet the script stays in the queue.
    Run(3);
    EXPECT_EQ(SndGetStat(2), 1u); // the script polls its sounds
    HandleClose(sound);          // a scripted sound stops with its handle
    EXPECT_EQ(SndGetStat(2), 0u);
    Run(3);

    // A script whose data is no script plays nothing and logs why.
    CLogCapture log;
    // The file has a name list and no code, so it opens as a script and fails in the script
    // loader.
    s_musicFiles[u"Sounds\\bad.scr"].data = SndAsm().Name(u"x").File();
    sound = SndPlay(u"Sounds\\bad.scr", 0);
    Run(2);
    EXPECT_EQ(log.Take(), "Error: Sound script 'Sounds\\bad.scr': no code\n");
    EXPECT_EQ(SndGetStat(2), 0u);
    // The request returned a handle although nothing plays, and it has to be closed like any
    // other.
    HandleClose(sound);
}

} // namespace
