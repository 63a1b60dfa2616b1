// The sound file cache, the decode thread's tasks, the reverb presets with the
// environment blend and occlusion, on a device over the mute device, with files held in
// memory whose arrival the test decides.
#include "SndTestFixture.h"

#include "Base/Os/Io.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"
#include "Mp3TestFixtures.h"
#include "support/LogCapture.h"
#include "support/Map/MapStandIn.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include "../../Base/Os/Win32/IoFileTestUtil.h"
#endif

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// ---- Files in memory ----

struct CacheFile {
    std::vector<uint8_t> data;
    bool ready = false;
    uint32_t opens = 0;
};

std::map<std::u16string, CacheFile> s_cacheFiles;
int32_t s_cacheLocks; // locks not yet unlocked

class CacheFileObject : public CHandleObject {
public:
    CacheFile* file = nullptr;
};

CacheFile* ICacheFileOf(HFile file) {
    return static_cast<CacheFileObject*>(HandleGet(file, FILE_HANDLE_KEY))->file;
}

HFile ICacheOpen(const char16_t* path, uint32_t* error) {
    auto it = s_cacheFiles.find(path);
    if (it == s_cacheFiles.end()) {
        *error = FILE_ERROR_NOT_FOUND;
        return nullptr;
    }
    ++it->second.opens;
    auto* object = new CacheFileObject;
    object->file = &it->second;
    return HandleCreate(object, "HFile", FILE_HANDLE_KEY);
}

bool ICacheIsReady(HFile file) {
    return ICacheFileOf(file)->ready;
}

const void* ICacheLock(HFile file, uint32_t* bytes) {
    CacheFile* f = ICacheFileOf(file);
    EXPECT_TRUE(f->ready);
    ++s_cacheLocks;
    *bytes = uint32_t(f->data.size());
    return f->data.data();
}

void ICacheUnlock(HFile, const void*) {
    --s_cacheLocks;
}

const SndFileOps s_cacheFileOps = {ICacheOpen, ICacheIsReady, ICacheLock, ICacheUnlock};

// ---- A device over the mute device ----

struct CacheDevLog {
    std::vector<int32_t> volumes;
    std::vector<uint32_t> environments;
    SndReverbRecord environment = {};
    SndSoundReverbRecord soundReverb = {};
    uint32_t soundReverbs = 0;
    bool noDuplicate = false;
    uint32_t created = 0;
    std::vector<int16_t> lastData; // the samples of the last buffer made with data
    // Play position the device reports for streams; 0xFFFFFFFF: it cannot tell.
    uint32_t playPosition = 0;
    std::vector<std::pair<uint32_t, uint32_t>> locks; // offset, bytes
    uint32_t stopLooping = 0;
    std::vector<uint8_t> unlocked; // the first region of the last unlock
};
CacheDevLog s_cacheDev;
SndDevice s_cacheDevice;

struct CacheDevOps {
    static SndDeviceSound* Create(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                                  const void* data) {
        ++s_cacheDev.created;
        if (data) {
            auto* samples = static_cast<const int16_t*>(data);
            s_cacheDev.lastData.assign(samples, samples + bytes / 2);
        }
        return MuteDevGetDevice()->CreateSound(flags, format, bytes, data);
    }
    static SndDeviceSound* Duplicate(SndDeviceSound* sound) {
        return s_cacheDev.noDuplicate ? nullptr : MuteDevGetDevice()->DuplicateSound(sound);
    }
    static void SetVolume(SndDeviceSound*, int32_t millibels) {
        s_cacheDev.volumes.push_back(millibels);
    }
    static void SetEnvironment(const SndReverbRecord* reverb) {
        s_cacheDev.environment = *reverb;
        s_cacheDev.environments.push_back(uint32_t(reverb->roomEffect));
    }
    static void SetSoundReverb(SndDeviceSound*, const SndSoundReverbRecord* reverb) {
        s_cacheDev.soundReverb = *reverb;
        ++s_cacheDev.soundReverbs;
    }
    static bool GetPlayPosition(SndDeviceSound* sound, uint32_t* position) {
        if (s_cacheDev.playPosition == 0xFFFFFFFF)
            return false;
        *position = s_cacheDev.playPosition;
        return true;
    }
    static bool Lock(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** d1,
                     uint32_t* b1, void** d2, uint32_t* b2) {
        s_cacheDev.locks.push_back({offset, bytes});
        return MuteDevGetDevice()->Lock(sound, offset, bytes, d1, b1, d2, b2);
    }
    static void StopLooping(SndDeviceSound*) { ++s_cacheDev.stopLooping; }
    static void Unlock(SndDeviceSound* sound, void* d1, uint32_t b1, void* d2, uint32_t b2) {
        auto* p = static_cast<const uint8_t*>(d1);
        s_cacheDev.unlocked.assign(p, p + b1);
        MuteDevGetDevice()->Unlock(sound, d1, b1, d2, b2);
    }
};

std::vector<uint8_t> ICacheMp3(uint32_t padTo, bool amp = false, uint32_t trimStart = 0,
                               uint32_t trimEnd = 0, const char* fixtureName = "Mono44Cbr") {
    const Mp3TestFixture& fixture = Mp3TestFixtureNamed(fixtureName);
    std::vector<uint8_t> out;
    if (amp) {
        out = {'A', 'M', 'P'};
        for (uint32_t v : {trimStart, trimEnd})
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
    }
    out.insert(out.end(), fixture.data, fixture.data + fixture.bytes);
    if (out.size() < padTo)
        out.resize(padTo, 0);
    return out;
}

uint32_t s_cacheClockMs;
uint32_t ICacheClock() {
    return s_cacheClockMs;
}

class SndCacheTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        s_cacheFiles.clear();
        s_cacheLocks = 0;
        s_cacheDev = CacheDevLog();
        s_cacheDevice = *MuteDevGetDevice();
        s_cacheDevice.CreateSound = CacheDevOps::Create;
        s_cacheDevice.DuplicateSound = CacheDevOps::Duplicate;
        s_cacheDevice.SetVolume = CacheDevOps::SetVolume;
        s_cacheDevice.SetEnvironment = CacheDevOps::SetEnvironment;
        s_cacheDevice.SetSoundReverb = CacheDevOps::SetSoundReverb;
        s_cacheDevice.GetPlayPosition = CacheDevOps::GetPlayPosition;
        s_cacheDevice.Lock = CacheDevOps::Lock;
        s_cacheDevice.StopLooping = CacheDevOps::StopLooping;
        s_cacheDevice.Unlock = CacheDevOps::Unlock;
        SndTestSetDevice(SND_DEVICE_SILENT, &s_cacheDevice);
        SndTestSetFileOps(&s_cacheFileOps);
        SndDecodeTestSetManual(true);
        SndDecodeTestSetClock(ICacheClock);
        s_cacheClockMs = 5000;
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(1);
        ASSERT_EQ(SndGetDevice(), &s_cacheDevice);
    }
    void TearDown() override {
        SndTest::TearDown();
        EXPECT_EQ(MuteDevGetSoundCount(), 0u); // every buffer was released
        EXPECT_EQ(s_cacheLocks, 0);            // every lock of the files' data was undone
        SndTestSetFileOps(nullptr);
        SndDecodeTestSetManual(false);
        SndDecodeTestSetClock(nullptr);
    }
    static void AddFile(const char16_t* name, std::vector<uint8_t> data, bool ready = true) {
        CacheFile& f = s_cacheFiles[name];
        f.data = std::move(data);
        f.ready = ready;
    }
    // Passes until the queue has no task left that still wants a step soon (streams
    // stay), then a frame late enough for the collection.
    static void Decode() {
        for (int i = 0; i < 200 && SndDecodeTestRunPass() == SND_DECODE_DELAY_MS; ++i) {
        }
    }
    // Decoded, taken by the cache, and the task collected.
    void Pump() {
        Decode();
        Frame(200);
        Frame(200);
    }
};

TEST_F(SndCacheTest, TwoRequestsInOneFrameShareOneReadAndOneDecode) {
    AddFile(u"Sounds\\step.mp3", ICacheMp3(0), false);
    HSound a = SndPlay(u"Sounds\\step.mp3", SND_FLAG_LOOPING);
    HSound b = SndPlay(u"SOUNDS\\STEP.MP3", SND_FLAG_LOOPING); // names fold A-Z
    EXPECT_EQ(s_cacheFiles[u"Sounds\\step.mp3"].opens, 1u);
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    EXPECT_EQ(SndCacheGetPendingCount(), 1u);
    Frame(20); // the data has not arrived: nothing is decoded
    EXPECT_EQ(SndGetStat(4), 0u);

    s_cacheFiles[u"Sounds\\step.mp3"].ready = true;
    Frame(20);
    EXPECT_EQ(SndGetStat(4), 1u); // one decode task for both
    EXPECT_FALSE(SndCacheTestGetEntry(u"Sounds\\step.mp3", 0).buffer);
    Pump();
    EXPECT_EQ(SndGetStat(4), 0u);
    EXPECT_EQ(s_cacheDev.created, 1u);
    SndCacheEntryInfo entry = SndCacheTestGetEntry(u"sounds\\step.mp3", 0);
    EXPECT_TRUE(entry.valid && entry.buffer && !entry.streaming);
    EXPECT_EQ(entry.sounds, 2u);
    EXPECT_GT(entry.cacheBytes, 0u);
    EXPECT_EQ(SndCacheGetBytes(), entry.cacheBytes);
    EXPECT_EQ(SndCacheGetPendingCount(), 0u);
    EXPECT_EQ(SndGetStat(0), 2u); // both play
    EXPECT_EQ(s_cacheLocks, 0);   // data unlocked once decoded

    // A third request plays at once from the cached buffer, without a new read.
    HSound c = SndPlay(u"Sounds\\step.mp3", SND_FLAG_LOOPING);
    EXPECT_EQ(SndGetStat(0), 3u);
    EXPECT_EQ(s_cacheFiles[u"Sounds\\step.mp3"].opens, 1u);
    for (HSound h : {a, b, c})
        HandleClose(h);
    EXPECT_EQ(SndCacheGetLruCount(), 1u); // kept without sounds
    EXPECT_EQ(SndCacheGetBytes(), entry.cacheBytes);
}

TEST_F(SndCacheTest, FlagsThatShapeTheBufferMakeEntriesOfTheirOwn) {
    AddFile(u"a.mp3", ICacheMp3(0));
    const float at[3] = {10, 0, 0};
    HSound flat = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    HSound spatial = SndPlay3d(u"a.mp3", SND_FLAG_LOOPING, at, 0);
    HSound other = SndPlay(u"a.mp3", SND_FLAG_LOOPING | SND_FLAG_PRIORITY); // same entry
    EXPECT_EQ(SndCacheGetEntryCount(), 2u);
    EXPECT_EQ(s_cacheFiles[u"a.mp3"].opens, 2u);
    EXPECT_EQ(SndCacheTestGetEntry(u"a.mp3", 0).sounds, 2u);
    EXPECT_EQ(SndCacheTestGetEntry(u"a.mp3", SND_FLAG_3D).sounds, 1u);
    for (HSound h : {flat, spatial, other})
        HandleClose(h);
}

TEST_F(SndCacheTest, AMissingFileIsReportedOnceAndNeverPlays) {
    CLogCapture log;
    char16_t id[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x0102AF00, id);
    HSound first = SndPlay(id, 0);
    EXPECT_NE(log.Take().find("Error: Sound '0x102af00' not found\n"), std::string::npos);
    EXPECT_FALSE(SndIsSoundActive(first));
    HSound second = SndPlay(id, 0);
    Frame(20);
    EXPECT_EQ(log.Take(), "");
    EXPECT_FALSE(SndIsSoundActive(second));
    SndCacheEntryInfo entry = SndCacheTestGetEntry(id, 0);
    EXPECT_TRUE(entry.exists && !entry.valid);
    EXPECT_EQ(entry.sounds, 0u);
    HandleClose(first);
    HandleClose(second);
}

TEST_F(SndCacheTest, OnlyEntriesWithoutSoundsAreTrimmedOldestFirst) {
    for (const char16_t* name : {u"1.mp3", u"2.mp3", u"3.mp3"})
        AddFile(name, ICacheMp3(0));
    HSound one = SndPlay(u"1.mp3", SND_FLAG_LOOPING);
    HSound two = SndPlay(u"2.mp3", SND_FLAG_LOOPING);
    HSound three = SndPlay(u"3.mp3", SND_FLAG_LOOPING);
    Pump();
    uint32_t each = SndCacheTestGetEntry(u"1.mp3", 0).cacheBytes;
    ASSERT_GT(each, 0u);
    ASSERT_EQ(SndCacheGetBytes(), 3 * each);
    // Over budget, but every entry has its sound.
    SndCacheTestSetBudget(each);
    Frame(20);
    EXPECT_EQ(SndCacheGetEntryCount(), 3u);

    // A file played again leaves the list of entries without sounds.
    HandleClose(three);
    three = SndPlay(u"3.mp3", SND_FLAG_LOOPING);
    EXPECT_EQ(SndCacheGetLruCount(), 0u);
    HandleClose(two);
    HandleClose(one); // LRU: 2, then 1
    // One byte under two entries: the oldest goes.
    SndCacheTestSetBudget(2 * each + 1);
    Frame(20);
    EXPECT_FALSE(SndCacheTestGetEntry(u"2.mp3", 0).exists);
    EXPECT_TRUE(SndCacheTestGetEntry(u"1.mp3", 0).exists);
    EXPECT_EQ(SndCacheGetBytes(), 2 * each);
    // Reaching the budget counts as over it.
    SndCacheTestSetBudget(2 * each);
    Frame(20);
    EXPECT_FALSE(SndCacheTestGetEntry(u"1.mp3", 0).exists);
    EXPECT_TRUE(SndCacheTestGetEntry(u"3.mp3", 0).exists);
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    HandleClose(three);
}

TEST_F(SndCacheTest, QuietOrCrowdedShortSoundsAreNotDecoded) {
    AddFile(u"quiet.mp3", ICacheMp3(0));
    SndSetVolume(2, 0.0f);
    HSound quiet = SndPlay(u"quiet.mp3", 2);
    EXPECT_EQ(SndGetStat(4), 0u); // skipped without a decode
    Frame(20);
    EXPECT_FALSE(SndCacheTestGetEntry(u"quiet.mp3", 2).valid);
    Frame(20);
    EXPECT_FALSE(SndIsSoundActive(quiet));
    EXPECT_EQ(s_cacheLocks, 0);
    // A looping sound of a silent type is decoded all the same.
    AddFile(u"loop.mp3", ICacheMp3(0));
    HSound loop = SndPlay(u"loop.mp3", 2 | SND_FLAG_LOOPING);
    EXPECT_EQ(SndGetStat(4), 1u);
    SndSetVolume(2, 1.0f);

    // Decodes at once up to the preset's limit; type 0 to 2 one-shots wait out no
    // further, type 3 and loops are decoded anyway.
    uint32_t limit = SndGetPreset()->maxDecodeTasks;
    std::vector<HSound> handles = {quiet, loop};
    for (uint32_t i = 1; i < limit; ++i) {
        std::u16string name = u"busy" + std::u16string(1, char16_t('a' + i)) + u".mp3";
        AddFile(name.c_str(), ICacheMp3(0));
        handles.push_back(SndPlay(name.c_str(), 1));
    }
    EXPECT_EQ(SndGetStat(4), limit);
    AddFile(u"late.mp3", ICacheMp3(0));
    AddFile(u"music.mp3", ICacheMp3(0));
    handles.push_back(SndPlay(u"late.mp3", 0));
    handles.push_back(SndPlay(u"music.mp3", 3));
    EXPECT_EQ(SndGetStat(4), limit + 1);
    Frame(20);
    EXPECT_FALSE(SndCacheTestGetEntry(u"late.mp3", 0).valid);
    EXPECT_TRUE(SndCacheTestGetEntry(u"music.mp3", 3).valid);
    for (HSound h : handles)
        HandleClose(h);
}

TEST_F(SndCacheTest, AUniqueRequestWhileTheFileHasASoundGetsNone) {
    AddFile(u"bell.mp3", ICacheMp3(0));
    HSound first = SndPlay(u"bell.mp3", SND_FLAG_LOOPING | SND_FLAG_UNIQUE);
    HSound second = SndPlay(u"bell.mp3", SND_FLAG_LOOPING | SND_FLAG_UNIQUE);
    EXPECT_TRUE(second);
    EXPECT_EQ(SndCacheTestGetEntry(u"bell.mp3", 0).sounds, 1u);
    Pump();
    EXPECT_TRUE(SndIsSoundActive(first));
    EXPECT_FALSE(SndIsSoundActive(second));
    HandleClose(first);
    HSound third = SndPlay(u"bell.mp3", SND_FLAG_LOOPING | SND_FLAG_UNIQUE);
    EXPECT_TRUE(SndIsSoundActive(third));
    HandleClose(second);
    HandleClose(third);
}

TEST_F(SndCacheTest, ADeviceWithoutRoomForADuplicateDropsTheCachedBuffer) {
    AddFile(u"a.mp3", ICacheMp3(0));
    HSound first = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    Pump();
    ASSERT_TRUE(SndIsSoundActive(first));
    s_cacheDev.noDuplicate = true;
    HSound second = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    EXPECT_FALSE(SndIsSoundActive(second));
    SndCacheEntryInfo entry = SndCacheTestGetEntry(u"a.mp3", 0);
    EXPECT_FALSE(entry.buffer);
    EXPECT_EQ(entry.cacheBytes, 0u);
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    EXPECT_TRUE(SndIsSoundActive(first)); // its duplicate plays on
    HandleClose(first);
    HandleClose(second);
}

TEST_F(SndCacheTest, LargeDataStreamsUnlessItMustLoopWithoutGaps) {
    struct Case {
        uint32_t bytes;
        bool amp;
        uint32_t trim;
        uint32_t flags;
        bool streams;
    } const cases[] = {
        {SND_STREAM_MIN_BYTES, false, 0, 0, false},
        {SND_STREAM_MIN_BYTES + 1, false, 0, 0, true},
        {300000, true, 0, SND_FLAG_LOOPING, true},     // header with two zero counts
        {300000, true, 1105, SND_FLAG_LOOPING, false}, // trimmed loops decode whole
        {300000, true, 1105, SND_FLAG_TIMED, false},
        {300000, true, 1105, 0, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data = ICacheMp3(c.bytes, c.amp, c.trim, c.trim);
        data.resize(c.bytes);
        EXPECT_EQ(SndDecodeShouldStream(data.data(), c.bytes, c.flags), c.streams)
            << c.bytes << " " << c.flags;
    }
}

TEST_F(SndCacheTest, AStreamPlaysFromItsRingAndCountsItWhilePlaying) {
    AddFile(u"long.mp3", ICacheMp3(300000));
    HSound music = SndPlay(u"long.mp3", SND_FLAG_LOOPING);
    SndCacheEntryInfo entry = SndCacheTestGetEntry(u"long.mp3", 0);
    EXPECT_TRUE(entry.streaming);
    EXPECT_EQ(SndGetStat(4), 0u); // no decode task: a stream task of the sound
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    SndDecodeTestRunPass(); // the stream starts
    Frame(20);
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_TRUE(SndIsSoundActive(music));
    uint32_t ring = 1152 * 2 * SND_STREAM_PIECES; // 44.1 kHz mono frames
    EXPECT_EQ(SndCacheGetBytes(), ring);
    ASSERT_EQ(s_cacheDev.locks.size(), 1u);
    EXPECT_EQ(s_cacheDev.locks[0], std::make_pair(0u, ring));

    HandleClose(music); // the loop ends, and so does its stream at its next step
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    EXPECT_EQ(SndDecodeTestQueuedCount(), 1u);
    SndDecodeTestRunPass();
    EXPECT_EQ(SndDecodeTestQueuedCount(), 0u);
    EXPECT_EQ(SndDecodeTestDoneCount(), 1u);
    Frame(200);
    EXPECT_EQ(SndDecodeTestDoneCount(), 0u);
}

TEST_F(SndCacheTest, ARestartDropsDecodedFiles) {
    AddFile(u"a.mp3", ICacheMp3(0));
    HSound a = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    Pump();
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    SndSetStereoOutput(true); // restarts the device
    EXPECT_EQ(SndCacheGetEntryCount(), 0u);
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    EXPECT_FALSE(SndIsSoundActive(a));
    HandleClose(a);
}

// ---- Tasks ----

// The trim counts are of sample frames: a stereo loop loses two samples per count, or
// half its padding stays and clicks at the loop point.
TEST_F(SndCacheTest, DecodingDropsTheHeadersTrimCounts) {
    struct Case {
        const char* fixture;
        bool amp;
        uint32_t start, end;
    } const cases[] = {
        {"Mono44Cbr", false, 0, 0},      {"Mono44Cbr", true, 0, 0},
        {"Mono44Cbr", true, 100, 1000},  {"Mono44Cbr", true, 1000000, 0},
        {"Joint44Cbr", true, 100, 1000}, {"Joint44Cbr", true, 0, 1105},
    };
    char16_t name[] = u"t0.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fixture << " " << c.start << " " << c.end);
        const Mp3TestFixture& fixture = Mp3TestFixtureNamed(c.fixture);
        Mp3Stream mp;
        std::vector<int16_t> pcm = Mp3TestDecodeAll(&mp, fixture.data, fixture.bytes);
        ASSERT_GT(pcm.size(), 3000u);
        ++name[1];
        std::vector<uint8_t> data = ICacheMp3(0, c.amp, c.start, c.end, c.fixture);
        AddFile(name, data);
        uint32_t error;
        HFile file = SndGetFileOps()->open(name, &error);
        uint32_t bytes;
        const void* locked = SndGetFileOps()->lock(file, &bytes);
        HDecodeTask task = SndDecodeTaskCreate(file, locked, bytes, 0, nullptr);
        // The task holds its own: the caller lets go at once.
        SndGetFileOps()->unlock(file, locked);
        HandleClose(file);
        Decode();
        SndDeviceSound* buffer = nullptr;
        uint32_t size = 0;
        SndWaveFormat format;
        ASSERT_TRUE(SndDecodeTaskPoll(&task, &buffer, &size, &format));
        EXPECT_FALSE(task);
        uint64_t frameBytes = 2 * fixture.channels;
        uint64_t drop = uint64_t(c.start + c.end) * frameBytes;
        uint64_t whole = pcm.size() * 2;
        EXPECT_EQ(size, drop >= whole ? 0 : whole - drop);
        EXPECT_EQ(buffer != nullptr, size != 0);
        if (buffer) {
            // The start's share comes off the front, the end's off the back.
            size_t front = size_t(c.start) * fixture.channels;
            ASSERT_EQ(s_cacheDev.lastData.size(), size / 2);
            EXPECT_TRUE(std::equal(s_cacheDev.lastData.begin(), s_cacheDev.lastData.end(),
                                   pcm.begin() + front));
            EXPECT_EQ(format.samplesPerSec, 44100u);
            EXPECT_EQ(format.channels, fixture.channels);
            SndGetDevice()->ReleaseSound(buffer);
        }
        Frame(200);
    }
    EXPECT_EQ(SndDecodeTestDoneCount(), 0u);
}

// A decode task reserves 16 times its data for the output, but never more than 16
// times the largest data that does not stream (a large looping file would otherwise
// reserve gigabytes); the output still grows to the whole sound.
TEST_F(SndCacheTest, ADecodeTaskCapsItsFirstReservation) {
    const uint32_t small = uint32_t(ICacheMp3(0).size());
    struct Case {
        uint32_t bytes;
        uint32_t reserved;
    } const cases[] = {
        {small, 16 * small},
        {SND_STREAM_MIN_BYTES, SND_DECODE_RESERVE_MAX_BYTES},
        {SND_STREAM_MIN_BYTES + 1, SND_DECODE_RESERVE_MAX_BYTES},
        {300000, SND_DECODE_RESERVE_MAX_BYTES},
    };
    EXPECT_EQ(SND_DECODE_RESERVE_MAX_BYTES, 16 * SND_STREAM_MIN_BYTES);
    char16_t name[] = u"r0.mp3";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ++name[1];
        AddFile(name, ICacheMp3(c.bytes));
        uint32_t error;
        HFile file = SndGetFileOps()->open(name, &error);
        uint32_t bytes;
        const void* locked = SndGetFileOps()->lock(file, &bytes);
        ASSERT_EQ(bytes, c.bytes);
        HDecodeTask task = SndDecodeTaskCreate(file, locked, bytes, SND_FLAG_LOOPING, nullptr);
        SndGetFileOps()->unlock(file, locked);
        HandleClose(file);
        EXPECT_EQ(SndDecodeTestGetReserved(task), c.reserved);
        Decode();
        SndDeviceSound* buffer = nullptr;
        uint32_t size = 0;
        SndWaveFormat format;
        ASSERT_TRUE(SndDecodeTaskPoll(&task, &buffer, &size, &format));
        EXPECT_GT(size, 0u);
        if (buffer)
            SndGetDevice()->ReleaseSound(buffer);
        Frame(200);
    }
}

TEST_F(SndCacheTest, AFadeLowersTheVolumeOverItsTimeThenReleasesTheBuffer) {
    SndWaveFormat format = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    SndDeviceSound* buffer = SndGetDevice()->CreateSound(0, &format, 44100, nullptr);
    SndFadeTaskCreate(buffer, 500, -300);
    SndGetDevice()->ReleaseSound(buffer); // the task holds its own reference
    EXPECT_EQ(MuteDevGetSoundCount(), 1u);
    EXPECT_EQ(SndDecodeTestRunPass(), SND_FADE_DELAY_MS);
    s_cacheClockMs += 250;
    EXPECT_EQ(SndDecodeTestRunPass(), SND_FADE_DELAY_MS);
    s_cacheClockMs += 249;
    SndDecodeTestRunPass();
    s_cacheClockMs += 1;
    EXPECT_EQ(SndDecodeTestRunPass(), SND_WAIT_FOREVER);
    ASSERT_EQ(s_cacheDev.volumes.size(), 4u);
    EXPECT_EQ(s_cacheDev.volumes[0], -300);
    EXPECT_EQ(s_cacheDev.volumes[1], -300 - 602);
    EXPECT_LT(s_cacheDev.volumes[2], -300 - 4000);
    EXPECT_EQ(s_cacheDev.volumes[3], -300 - 10000);
    Frame(200);
    EXPECT_EQ(MuteDevGetSoundCount(), 0u);
}

TEST_F(SndCacheTest, APassStepsEachTaskOnceAndWaitsForTheNearestDelay) {
    SndWaveFormat format = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    SndDeviceSound* buffer = SndGetDevice()->CreateSound(0, &format, 44100, nullptr);
    SndFadeTaskCreate(buffer, 1000, 0);
    SndFadeTaskCreate(buffer, 1000, 0);
    SndGetDevice()->ReleaseSound(buffer);
    EXPECT_EQ(SndDecodeTestRunPass(), SND_FADE_DELAY_MS);
    EXPECT_EQ(s_cacheDev.volumes.size(), 2u);
    AddFile(u"a.mp3", ICacheMp3(0));
    HSound a = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    EXPECT_EQ(SndDecodeTestQueuedCount(), 3u);
    EXPECT_EQ(SndDecodeTestRunPass(), SND_DECODE_DELAY_MS);
    EXPECT_EQ(s_cacheDev.volumes.size(), 4u);
    SndStopAll(0);
    HandleClose(a);
    s_cacheClockMs += 1000;
    Decode();
    SndDecodeTestRunPass();
    EXPECT_EQ(SndDecodeTestQueuedCount(), 0u);
}

uint32_t s_cacheCallbacks;
void ICacheCallback(uintptr_t user) {
    s_cacheCallbacks += uint32_t(user);
}

TEST_F(SndCacheTest, CompletionProceduresRunWhenTheirTaskIsDestroyed) {
    s_cacheCallbacks = 0;
    AddFile(u"long.mp3", ICacheMp3(300000));
    uint32_t error;
    HFile file = SndGetFileOps()->open(u"long.mp3", &error);
    uint32_t bytes;
    const void* data = SndGetFileOps()->lock(file, &bytes);
    HDecodeTask stream = SndDecodeTaskCreate(file, data, bytes, SND_FLAG_STREAMING, nullptr);
    SndGetFileOps()->unlock(file, data);
    HandleClose(file);
    SndDecodeTestRunPass();
    SndDeviceSound* buffer;
    uint32_t size;
    SndWaveFormat format;
    ASSERT_TRUE(SndDecodeTaskPoll(&stream, &buffer, &size, &format));
    ASSERT_TRUE(stream); // a stream with its buffer keeps its handle
    ASSERT_TRUE(buffer);
    SndGetDevice()->ReleaseSound(buffer);
    SndDecodeTaskSetCallback(stream, ICacheCallback, 5);
    EXPECT_EQ(SndDecodeTestQueuedCount(), 1u);
    SndDecodeTestRunPass(); // a procedure set: the stream stops at its step
    EXPECT_EQ(SndDecodeTestDoneCount(), 1u);
    EXPECT_EQ(s_cacheCallbacks, 0u);
    Frame(200);
    EXPECT_EQ(s_cacheCallbacks, 5u);
    // The task is gone: the procedure runs at once, and a poll finds it finished.
    SndDecodeTaskSetCallback(stream, ICacheCallback, 2);
    EXPECT_EQ(s_cacheCallbacks, 7u);
    EXPECT_TRUE(SndDecodeTaskPoll(&stream, &buffer, &size, &format));
    EXPECT_FALSE(stream);
    EXPECT_EQ(size, 0u);
}

TEST_F(SndCacheTest, AStreamRefillsWholePiecesBehindThePlayPositionAndRunsOut) {
    AddFile(u"long.mp3", ICacheMp3(300000));
    HSound music = SndPlay(u"long.mp3", 0);
    SndDecodeTestRunPass();
    Frame(20);
    ASSERT_TRUE(SndIsSoundActive(music));
    const uint32_t piece = 1152 * 2;
    const uint32_t ring = piece * SND_STREAM_PIECES;
    struct Case {
        uint32_t play;
        bool locks;
        uint32_t offset, bytes;
    } const cases[] = {
        {0xFFFFFFFF, false, 0, 0},                     // the device cannot tell
        {piece + SND_STREAM_GUARD_BYTES, false, 0, 0}, // not more than a piece free
        {piece + SND_STREAM_GUARD_BYTES + 1, true, 0, piece},
        {piece + SND_STREAM_GUARD_BYTES + 1, false, 0, 0}, // already written
        {3 * piece + 10, true, piece, piece},              // the guard keeps a second piece out
        {4 * piece + 100, true, 2 * piece, 2 * piece},
        {100, true, 4 * piece, ring - 4 * piece}, // up to the ring's end
    };
    for (const Case& c : cases) {
        s_cacheDev.locks.clear();
        s_cacheDev.playPosition = c.play;
        SndDecodeTestRunPass();
        if (c.locks) {
            ASSERT_EQ(s_cacheDev.locks.size(), 1u) << c.play;
            EXPECT_EQ(s_cacheDev.locks[0], std::make_pair(c.offset, c.bytes)) << c.play;
        } else {
            EXPECT_TRUE(s_cacheDev.locks.empty()) << c.play;
        }
    }
    // The data (a fifth of a second) ended in the first fill: once the ring is
    // zeroed up to its end it is let run out, and the task ends.
    EXPECT_EQ(s_cacheDev.stopLooping, 1u);
    EXPECT_EQ(SndDecodeTestQueuedCount(), 0u);
    HandleClose(music);
}

TEST_F(SndCacheTest, TheRealThreadDecodesAndStopsWithTasksLeft) {
    SndShutdown();
    SndDecodeTestSetManual(false);
    SndInit(1);
    ASSERT_TRUE(SndDecodeThreadIsRunning());
    AddFile(u"a.mp3", ICacheMp3(0));
    HSound a = SndPlay(u"a.mp3", SND_FLAG_LOOPING);
    for (int i = 0; i < 500 && !SndCacheTestGetEntry(u"a.mp3", 0).buffer; ++i) {
        IoSleep(10);
        Frame(20);
    }
    EXPECT_TRUE(SndCacheTestGetEntry(u"a.mp3", 0).buffer);
    // Work still queued when the thread stops is destroyed with it.
    AddFile(u"long.mp3", ICacheMp3(300000));
    HSound b = SndPlay(u"long.mp3", SND_FLAG_LOOPING);
    SndShutdown();
    EXPECT_FALSE(SndDecodeThreadIsRunning());
    EXPECT_EQ(SndDecodeTestQueuedCount() + SndDecodeTestDoneCount(), 0u);
    HandleClose(a);
    HandleClose(b);
}

std::atomic<bool> s_stuckEntered, s_stuckRelease;
// A step that does not return until the test lets it.
void ICacheStuckStep() {
    s_stuckEntered = true;
    while (!s_stuckRelease.load())
        IoSleep(5);
}

bool ICacheWaitFor(bool (*done)()) {
    for (int i = 0; i < 500 && !done(); ++i)
        IoSleep(10);
    return done();
}

// A step that never returns must not hang the game: the stop gives up on the thread
// after its time-out and says so; a new start runs a thread of its own, and the one
// left behind keeps its task and touches nothing else when it comes back, before the
// next start or after it.
TEST_F(SndCacheTest, AStopLeavesBehindAThreadWhoseStepDoesNotReturn) {
    SndShutdown();
    SndDecodeTestSetManual(false);
    SndDecodeTestSetStopTimeout(200);
    const uint32_t abandonedBefore = SndDecodeTestAbandonedCount();
    static uint32_t s_abandonedWanted;
    char16_t name[] = u"s0.mp3";
    for (bool backBeforeRestart : {true, false}) {
        SCOPED_TRACE(backBeforeRestart);
        s_stuckEntered = s_stuckRelease = false;
        SndDecodeTestSetStepHook(ICacheStuckStep);
        SndInit(1);
        HDecodeTask stuck = SndDecodeTaskCreateAdaptive(1);
        ASSERT_TRUE(ICacheWaitFor([] { return s_stuckEntered.load(); }));
        SndDecodeTestSetStepHook(nullptr);

        CLogCapture log;
        uint32_t start = TimeGetSystemMs();
        SndShutdown();
        uint32_t waited = TimeGetSystemMs() - start;
        EXPECT_GE(waited, 190u);
        EXPECT_LT(waited, 2000u);
        EXPECT_NE(log.Take().find(
                      "Error: Sound decode thread did not stop within 200 ms; left running\n"),
                  std::string::npos);
        EXPECT_FALSE(SndDecodeThreadIsRunning());
        EXPECT_EQ(SndDecodeTestQueuedCount() + SndDecodeTestDoneCount(), 0u);

        s_abandonedWanted = abandonedBefore + (backBeforeRestart ? 1 : 2);
        if (backBeforeRestart) {
            s_stuckRelease = true;
            EXPECT_TRUE(
                ICacheWaitFor([] { return SndDecodeTestAbandonedCount() == s_abandonedWanted; }));
        }
        SndInit(1);
        ASSERT_TRUE(SndDecodeThreadIsRunning());
        std::vector<HSound> sounds;
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && !backBeforeRestart) {
                s_stuckRelease = true;
                EXPECT_TRUE(ICacheWaitFor(
                    [] { return SndDecodeTestAbandonedCount() == s_abandonedWanted; }));
            }
            ++name[1];
            AddFile(name, ICacheMp3(0));
            sounds.push_back(SndPlay(name, SND_FLAG_LOOPING));
            for (int wait = 0; wait < 500 && !SndCacheTestGetEntry(name, 0).buffer; ++wait) {
                IoSleep(10);
                Frame(20);
            }
            EXPECT_TRUE(SndCacheTestGetEntry(name, 0).buffer);
        }
        SndShutdown(); // the new thread stops at once
        EXPECT_EQ(log.Take().find("did not stop"), std::string::npos);
        for (HSound h : sounds)
            HandleClose(h);
        HandleClose(stuck);
    }
    SndDecodeTestSetStopTimeout(0);
}

// ---- Reverb ----

HProfile ICacheProfile(const char16_t* text) {
    HProfile profile = ProfileCreate();
    ProfileParse(profile, (std::u16string(u"\xFEFF") + text).c_str());
    return profile;
}

TEST_F(SndCacheTest, PresetsAreReadInOrderWithDefaultsForMissingKeys) {
    HProfile profile = ICacheProfile(u"[cave]\r\nRoomEffect=-300\r\nDecayTime=7.5\r\n"
                                     u"ReflectionsPan=0.5, -0.5, 0.25\r\nReverbPan=0, 1\r\n"
                                     u"AirAbsorptionHF=-9.5\r\n[open]\r\n");
    EXPECT_TRUE(SndLoadEaxProfile(profile));
    HandleClose(profile);
    ASSERT_EQ(SndReverbGetPresetCount(), 2u);
    SndReverbRecord cave = SND_REVERB_DEFAULTS;
    cave.roomEffect = -300;
    cave.decayTime = 7.5f;
    cave.reflectionsPan[0] = 0.5f;
    cave.reflectionsPan[1] = -0.5f;
    cave.reflectionsPan[2] = 0.25f;
    cave.reverbPan[0] = 0.0f;
    cave.reverbPan[1] = 1.0f; // the third item keeps its default
    cave.airAbsorptionHF = -9.5f;
    EXPECT_EQ(std::memcmp(SndReverbGetPreset(0), &cave, sizeof(cave)), 0);
    EXPECT_EQ(std::memcmp(SndReverbGetPreset(1), &SND_REVERB_DEFAULTS, sizeof(cave)), 0);
    EXPECT_EQ(SND_REVERB_DEFAULTS.reflections, -2602);
    EXPECT_EQ(SND_REVERB_DEFAULTS.reverbPan[0], 1.0f);

    // Without a file nothing is read; a file that cannot be read is reported.
    CLogCapture log;
    SndReverbScaleFade(0.5f, 0);
    Frame(20);
    EXPECT_EQ(SndReverbGetScaleMillibels(), -602);
    EXPECT_FALSE(SndLoadEaxFile(nullptr));
    EXPECT_EQ(SndReverbGetScaleMillibels(), 0); // back at 1.0 at once
    EXPECT_FALSE(SndLoadEaxFile(u"no such folder\\eax.ini"));
    EXPECT_NE(
        log.Take().find("Error: Sound: Failed to load eax init file no such folder\\eax.ini\n"),
        std::string::npos);
    EXPECT_EQ(SndReverbGetPresetCount(), 2u);
}

TEST_F(SndCacheTest, ReverbSourcesBlendTheirPresetsByVolume) {
    HProfile profile = ICacheProfile(u"[a]\r\n[b]\r\nRoomEffect=-9000\r\nRoomEffectLF=0\r\n"
                                     u"DecayTime=1.0\r\nReverb=-8999\r\n");
    ASSERT_TRUE(SndLoadEaxProfile(profile));
    HandleClose(profile);
    SndSetEaxEnabled(true);
    AddFile(u"waiting.mp3", ICacheMp3(0), false);
    std::vector<HSound> handles;
    std::vector<CSoundImp*> sounds;
    for (int i = 0; i < 6; ++i) {
        handles.push_back(SndPlay(u"waiting.mp3", SND_FLAG_LOOPING));
        sounds.push_back(SndSoundGetHandle(handles.back())->m_sound);
        ASSERT_TRUE(sounds.back());
    }
    s_cacheDev.environments.clear();
    SndEnvironmentUpdate(); // no source yet
    EXPECT_TRUE(s_cacheDev.environments.empty());

    SndReverbAddSource(sounds[0], 1);
    SndReverbAddSource(sounds[1], 1);
    SndEnvironmentUpdate();
    ASSERT_EQ(s_cacheDev.environments.size(), 1u);
    const SndReverbRecord& env = s_cacheDev.environment;
    EXPECT_EQ(env.roomEffect, -8000); // min + 2 x 1000
    EXPECT_EQ(env.roomEffectHF, 0);   // -10000 + 2 x 9900, clamped
    EXPECT_EQ(env.roomEffectLF, 0);   // clamped
    EXPECT_FLOAT_EQ(env.decayTime, 0.1f + 2 * 0.9f);
    EXPECT_FLOAT_EQ(env.reverbPan[0], 1.0f);    // -1 + 2 x 2, clamped
    EXPECT_FLOAT_EQ(env.airAbsorptionHF, 0.0f); // -100 + 2 x 95, clamped
    SndEnvironmentUpdate();                     // unchanged: not sent again
    EXPECT_EQ(s_cacheDev.environments.size(), 1u);

    // Half a volume weighs half; integers are truncated.
    HandleClose(handles[1]);
    SndSetSoundVolume(handles[0], 0.5f); // -602 mB: weight 0.500035
    SndEnvironmentUpdate();
    EXPECT_EQ(s_cacheDev.environment.roomEffect, -10000 + 500);
    EXPECT_EQ(s_cacheDev.environment.roomEffectLF, -10000 + 5000);
    EXPECT_EQ(s_cacheDev.environment.reverb, -10000 + 500); // 500.5 truncated

    // Four sources at most, in the order they came: the fifth (preset a) waits.
    SndSetSoundVolume(handles[0], 1.0f);
    for (int i = 2; i < 6; ++i)
        SndReverbAddSource(sounds[i], i == 5 ? 0 : 1);
    SndEnvironmentUpdate();
    EXPECT_EQ(s_cacheDev.environment.roomEffect, -10000 + 4000);

    // With EAX off the blend is kept but not sent; turning it off resets the device.
    s_cacheDev.environments.clear();
    SndSetEaxEnabled(false);
    ASSERT_EQ(s_cacheDev.environments.size(), 1u);
    EXPECT_EQ(s_cacheDev.environment.roomEffect, -10000);
    EXPECT_EQ(s_cacheDev.environment.roomEffectHF, 0);
    EXPECT_EQ(s_cacheDev.environment.decayTime, 1.49f);
    HandleClose(handles[2]); // the fifth moves up: 3 x 1000 + 9000 over the minimum
    SndEnvironmentUpdate();
    EXPECT_EQ(s_cacheDev.environments.size(), 1u);
    EXPECT_EQ(SndEnvironmentGet()->roomEffect, 0);
    for (int i : {0, 3, 4, 5})
        HandleClose(handles[i]);
    SndEnvironmentUpdate(); // every source ended: the environment stays
    EXPECT_EQ(SndEnvironmentGet()->roomEffect, 0);
}

class SndOcclusionTest : public SndCacheTest {
protected:
    void SetUp() override {
        SndCacheTest::SetUp();
        HProfile profile = ICacheProfile(u"[default]\r\nEffects=-1500\r\n");
        SndLoadCategoryProfile(profile);
        HandleClose(profile);
        SndSetEaxEnabled(true);
        SndSetQuality(3);
        MapStandInCreate({-10000, -10000, 10000, 10000});
        MapStandInAddObstacle({1000, 0, 50});
        AddFile(u"waiting.mp3", ICacheMp3(0), false);
        Frame(20);
    }
    void TearDown() override {
        for (HSound h : m_handles)
            HandleClose(h);
        MapStandInDestroy();
        SndCacheTest::TearDown();
    }
    // A 3-D sound whose data never comes: it keeps no buffer, so only the test runs
    // its occlusion.
    CSoundImp* At(float x, float y, float z) {
        const float position[3] = {x, y, z};
        m_handles.push_back(SndPlay3d(u"waiting.mp3", SND_FLAG_LOOPING, position, 0));
        return SndSoundGetHandle(m_handles.back())->m_sound;
    }
    std::vector<HSound> m_handles;
};

TEST_F(SndOcclusionTest, SoundsBehindObstaclesAreOccludedByDistance) {
    CSoundImp* distant = At(2000, 0, 0);
    SndOcclusionUpdate(distant);
    EXPECT_EQ(SndOcclusionGetTestCount(), 1u);
    EXPECT_EQ(distant->m_reverb.room, -1500);
    EXPECT_EQ(distant->m_reverb.roomHF, -1500);
    // d2 = 2000^2 + 120^2: target 0.4 - 0.2 x d2 / 35,942,400, taken at once.
    float target = 0.4f - 0.2f * (4014400.0f / 35942400.0f);
    EXPECT_FLOAT_EQ(distant->m_occlusionTarget, target);
    EXPECT_EQ(distant->m_reverb.occlusion, SndVolumeToMillibels(target));
    double next = distant->m_occlusionNextTest;
    double now = SndGetTime() / 1000.0;
    EXPECT_GE(next, now + 1.5);
    EXPECT_LT(next, now + 2.0);
    EXPECT_FLOAT_EQ(distant->m_reverb.occlusionLFRatio, 0.25f);
    EXPECT_FLOAT_EQ(distant->m_reverb.exclusionLFRatio, 1.0f);
    // A block beyond three quarters of the way does not occlude.
    CSoundImp* behind = At(1100, 0, 0);
    SndOcclusionUpdate(behind);
    EXPECT_EQ(SndOcclusionGetTestCount(), 2u);
    EXPECT_FLOAT_EQ(behind->m_occlusionTarget, 1.0f);

    // The way clears; the factor rises by at most half the elapsed seconds.
    MapStandInCreate({-10000, -10000, 10000, 10000});
    Frame(2100); // elapsed counts as 200 ms
    SndOcclusionUpdate(distant);
    EXPECT_FLOAT_EQ(distant->m_occlusionTarget, 1.0f);
    EXPECT_EQ(distant->m_reverb.occlusion,
              SndVolumeToMillibels(SndMillibelsToVolume(SndVolumeToMillibels(target)) + 0.1f));

    // The reverb scale caps the level.
    SndReverbScaleFade(0.5f, 0);
    for (int i = 0; i < 20; ++i)
        Frame(200);
    SndOcclusionUpdate(distant);
    EXPECT_EQ(distant->m_reverb.occlusion, -602);
}

TEST_F(SndOcclusionTest, NearOrLowQualityOrWithoutEaxNothingIsTested) {
    CSoundImp* edge = At(240, 0, 120); // exactly 240 from the test point
    SndOcclusionUpdate(edge);
    EXPECT_EQ(SndOcclusionGetTestCount(), 0u);
    CSoundImp* past = At(241, 0, 120);
    SndOcclusionUpdate(past);
    EXPECT_EQ(SndOcclusionGetTestCount(), 1u);
    EXPECT_EQ(past->m_reverb.occlusion, 0);

    CSoundImp* distant = At(2000, 0, 0);
    SndSetQuality(2);
    SndOcclusionUpdate(distant);
    EXPECT_EQ(distant->m_reverb.occlusion, 0);
    EXPECT_EQ(distant->m_occlusionNextTest, 0.0);
    SndSetQuality(3);
    SndSetEaxEnabled(false);
    SndOcclusionUpdate(distant);
    EXPECT_EQ(distant->m_reverb.occlusion, 0);
    EXPECT_EQ(distant->m_reverb.room, -10000);
    EXPECT_EQ(distant->m_reverb.roomHF, -10000);
    SndSetEaxEnabled(true);
    MapStandInDestroy();
    SndOcclusionUpdate(distant);
    EXPECT_EQ(distant->m_reverb.occlusion, 0);
    EXPECT_EQ(SndOcclusionGetTestCount(), 1u);
}

TEST_F(SndOcclusionTest, AtMostThreeTestsAnUpdateForSoundsTestedBefore) {
    std::vector<CSoundImp*> sounds;
    for (int i = 0; i < 5; ++i)
        sounds.push_back(At(2000, float(i), 0));
    for (CSoundImp* sound : sounds) // never tested: each is tested
        SndOcclusionUpdate(sound);
    EXPECT_EQ(SndOcclusionGetTestCount(), 5u);
    Frame(2100);
    EXPECT_EQ(SndOcclusionGetTestCount(), 0u);
    std::vector<double> before;
    for (CSoundImp* sound : sounds) {
        before.push_back(sound->m_occlusionNextTest);
        SndOcclusionUpdate(sound);
    }
    EXPECT_EQ(SndOcclusionGetTestCount(), 3u);
    EXPECT_NE(sounds[2]->m_occlusionNextTest, before[2]);
    EXPECT_EQ(sounds[3]->m_occlusionNextTest, before[3]);
    EXPECT_EQ(sounds[4]->m_occlusionNextTest, before[4]);
    // Waiting, they move toward free until their turn comes.
    EXPECT_FLOAT_EQ(sounds[3]->m_occlusionTarget, 1.0f);
}

TEST_F(SndCacheTest, LoopingAndTimedStreamsStartTheirDataAgain) {
    AddFile(u"long.mp3", ICacheMp3(300000));
    for (uint32_t flag : {0u, uint32_t(SND_FLAG_LOOPING), uint32_t(SND_FLAG_TIMED)}) {
        uint32_t error;
        HFile file = SndGetFileOps()->open(u"long.mp3", &error);
        uint32_t bytes;
        const void* data = SndGetFileOps()->lock(file, &bytes);
        HDecodeTask task =
            SndDecodeTaskCreate(file, data, bytes, SND_FLAG_STREAMING | flag, nullptr);
        SndGetFileOps()->unlock(file, data);
        HandleClose(file);
        SndDecodeTestRunPass(); // the first fill: four seconds of a fifth of a second
        ASSERT_EQ(s_cacheDev.unlocked.size(), 1152u * 2 * SND_STREAM_PIECES);
        // The ring's last second holds sound only when the data started again.
        bool heard = false;
        for (size_t i = s_cacheDev.unlocked.size() - 88200; i < s_cacheDev.unlocked.size(); ++i)
            heard |= s_cacheDev.unlocked[i] != 0;
        EXPECT_EQ(heard, flag != 0) << flag;
        HandleClose(task);
        SndDecodeTestRunPass();
        Frame(200);
    }
    EXPECT_EQ(SndDecodeTestQueuedCount() + SndDecodeTestDoneCount(), 0u);
}

TEST_F(SndCacheTest, AnAdaptiveStreamWithoutTheLibraryEndsWithoutABuffer) {
    HDecodeTask task = SndDecodeTaskCreateAdaptive(1);
    SndDeviceSound* buffer = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format;
    EXPECT_FALSE(SndDecodeTaskPoll(&task, &buffer, &bytes, &format));
    EXPECT_EQ(SndDecodeTestRunPass(), SND_WAIT_FOREVER);
    EXPECT_TRUE(SndDecodeTaskPoll(&task, &buffer, &bytes, &format));
    EXPECT_FALSE(task);
    EXPECT_FALSE(buffer);
    EXPECT_EQ(s_cacheDev.created, 0u);
    EXPECT_EQ(SndGetStat(4), 0u); // a stream is no decode task
}

#if defined(_WIN32)
// The cache through the Base file layer: a sound file of the default archive, read
// asynchronously, decoded and played.
TEST_F(SndCacheTest, ArchiveFilesAreReadThroughTheFileLayer) {
    CLogCapture log;
    SndTestSetFileOps(nullptr);
    CIoTestFolder folder("sndcache");
    PropContextSet(m_previous); // the default archive is set outside a context
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                   &error, nullptr);
    ASSERT_TRUE(archive) << error;
    ArchiveSetDefault(archive);
    PropContextSet(m_context);
    std::vector<uint8_t> data = ICacheMp3(0);
    HFile file = FileOpenArchiveId(archive, 0x1234, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file) << error;
    FileWrite(file, data.data(), uint32_t(data.size()));
    HandleClose(file);

    char16_t id[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1234, id);
    HSound sound = SndPlay(id, SND_FLAG_LOOPING);
    for (int i = 0; i < 500 && !SndCacheTestGetEntry(id, 0).buffer; ++i) {
        IoSleep(5);
        Pump();
    }
    EXPECT_TRUE(SndCacheTestGetEntry(id, 0).buffer);
    MakeArchiveFileIdPath(0x1235, id);
    HSound missing = SndPlay(id, 0);
    EXPECT_NE(log.Take().find("Error: Sound '0x001235' not found\n"), std::string::npos);
    HandleClose(sound);
    HandleClose(missing);
    SndShutdown();              // the cache lets go of its files
    PropContextSet(m_previous); // closing the default archive clears it
    HandleClose(archive);
    PropContextSet(m_context);
}
#endif

} // namespace
