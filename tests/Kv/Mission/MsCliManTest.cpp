#include "MsCliMsgFixture.h"

#include "Kv/Const/ConstSkill.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliMan.h"

#include <gmock/gmock.h>

#if defined(_WIN32)
#include "Base/Services/Riff.h"
#include "Kv/Download/DnArchive.h"
#endif

using ms_test::N;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// The file client as the downloader sees it: requests recorded, completion scripted.
struct MsManFake {
    std::vector<std::vector<uint32_t>> tasks;
    std::vector<uint32_t> words;
    std::vector<uint32_t> cancelled;
    uint32_t state = 2;
    FileCliProgress progress = {};
    std::vector<uint32_t> skillFiles; // the last UI_MSG_SKILL_FILES_READY
    uint32_t skillBroadcasts = 0;
};
MsManFake s_man;

const DnFileCliProcs s_manFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return s_man.state;
    },
    [](FileCliProgress* p) {
        *p = s_man.progress;
        return s_man.state;
    },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        s_man.tasks.emplace_back(ids, ids + count);
        s_man.words.push_back(word);
        return uint32_t(s_man.tasks.size());
    },
    [](uint32_t seq) { s_man.cancelled.push_back(seq); },
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// Composites: every composite's files are {9000}; composite c's part files are {c + 1}.
const MissionCliCompositeCalls s_manComposite = {
    [](TArray<uint32_t>* files) { files->Add(9000u); },
    [](uint32_t count, const uint32_t* ids, TArray<uint32_t>* files) {
        for (uint32_t n = 0; n < count; ++n)
            files->Add(ids[n] + 1);
    },
};

int MsManProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_SKILL_FILES_READY) {
        const auto* m = static_cast<const MissionCliSkillFilesMsg*>(param);
        s_man.skillFiles.assign(m->ids, m->ids + m->count);
        ++s_man.skillBroadcasts;
    }
    return FrameDefProc(hdr, param, result);
}

// An id list: count hint, first id, then raw code bytes.
std::vector<uint8_t> IdList(uint16_t hint, uint32_t first, std::vector<uint8_t> codes) {
    std::vector<uint8_t> bytes = {uint8_t(hint), uint8_t(hint >> 8), uint8_t(first),
                                  uint8_t(first >> 8), uint8_t(first >> 16), uint8_t(first >> 24)};
    bytes.insert(bytes.end(), codes.begin(), codes.end());
    return bytes;
}

} // namespace

class MsCliManTest : public MsCliMsgTest {
protected:
    void SetUp() override {
        MsCliMsgTest::SetUp();
        TimeUseContextClock();
        s_man = MsManFake();
        DnFileCliSet(&s_manFileCli);
        DownloadEnable(true);
        MissionCliInstallCompositeCalls(&s_manComposite);
        FrameSubscribe(FrameCreate(0, 0, 0, MsManProc, nullptr, nullptr),
                       UI_MSG_SKILL_FILES_READY);
    }
    void TearDown() override {
        MissionCliManifestReset();
        MissionCliInstallCompositeCalls(nullptr);
        Complete(FILECLI_STATE_READY);
        DownloadEnable(true);
        DnFileCliSet(nullptr);
        TimeUseSystemClock();
        MsCliMsgTest::TearDown();
    }

    static void Complete(uint32_t state) {
        s_man.state = state;
        s_man.progress.downloadIndex = s_man.progress.indexTotal = 5;
        uint32_t bytes;
        DownloadGetProgress(&bytes);
    }
    void ManifestPart(uint32_t phase, const std::vector<uint8_t>& bytes) {
        EXPECT_TRUE(Receive(MsRecord(0x197).Word(phase)));
        EXPECT_TRUE(Receive(MsRecord(0x195).Word(uint32_t(bytes.size())).Block(bytes, 1024)));
    }
    void Start(uint32_t type, uint32_t mission, uint32_t version) {
        EXPECT_TRUE(Receive(MsRecord(0x196).Word(type).Word(mission).Word(version)));
    }
    // 0x19E with the (mission, version) pairs.
    void Versions(const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
        MsRecord record(0x19e);
        record.Word(uint32_t(pairs.size()));
        for (uint32_t n = 0; n < 16; ++n)
            record.Word(n < pairs.size() ? pairs[n].first : 0)
                .Word(n < pairs.size() ? pairs[n].second : 0);
        EXPECT_TRUE(Receive(record));
    }
    static std::vector<uint32_t> Decode(const std::vector<uint8_t>& bytes, bool* ok) {
        TArray<uint32_t> ids;
        *ok = MissionCliDecodeIdList(bytes.data(), uint32_t(bytes.size()), &ids);
        return std::vector<uint32_t>(ids.begin(), ids.end());
    }
    static std::vector<uintptr_t> Sent(uint32_t index) { return gm_test::R().values.at(index); }
    static bool Confirmed(uint32_t mission, uint32_t* version = nullptr) {
        bool confirmed = false;
        const uint32_t v = MissionCliTestGetCachedVersion(mission, &confirmed);
        if (version)
            *version = v;
        return confirmed;
    }
};

TEST_F(MsCliManTest, IdListsDecodeTheirCodesAndRefuseShortEncodings) {
    bool ok = false;
    EXPECT_THAT(Decode(IdList(3, 100, {0, 254, 1, 0}), &ok), ElementsAre(100u, 101u, 357u));
    EXPECT_TRUE(ok);
    EXPECT_THAT(Decode(IdList(1, 7, {253, 255, 0, 0, 0, 1}), &ok),
                ElementsAre(7u, 261u, 261u + 0x01000000u));
    EXPECT_TRUE(ok);
    EXPECT_THAT(Decode({}, &ok), IsEmpty());
    EXPECT_TRUE(ok);
    EXPECT_THAT(Decode({0, 0, 9, 9}, &ok), IsEmpty()); // count 0: empty
    EXPECT_TRUE(ok);
    m_log.Take();
    struct {
        std::vector<uint8_t> bytes;
        const char* check;
        size_t ids;
    } const shortLists[] = {
        {{1}, "bytes >= sizeof(word)", 0},
        {{1, 0, 5, 0, 0}, "ptr + sizeof(dword) <= term", 0},
        {IdList(2, 5, {254, 1}), "ptr + sizeof(word) <= term", 1},
        {IdList(2, 5, {255, 1, 0, 0}), "ptr + sizeof(dword) <= term", 1},
    };
    for (const auto& c : shortLists) {
        EXPECT_EQ(Decode(c.bytes, &ok).size(), c.ids) << c.check;
        EXPECT_FALSE(ok) << c.check;
        EXPECT_NE(m_log.Take().find(c.check), std::string::npos) << c.check;
    }
}

TEST_F(MsCliManTest, AManifestBecomesARequestAndItsCompletionReportsTheSkillFiles) {
    MissionCliManOnConnect();
    const uint32_t skillIcon = ConstSkillGetData(1)->icon;
    ASSERT_NE(skillIcon, 0u);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    ManifestPart(1, IdList(2, skillIcon, {255, 0, 0, 0, 0x40}));
    ManifestPart(0, IdList(1, 40, {}));
    Start(0, 12, 77);
    ASSERT_EQ(s_man.tasks.size(), 1u);
    // Composite 40's part file 41; no 9000 (every composite's files): a game map.
    EXPECT_THAT(s_man.tasks[0], ElementsAre(skillIcon, skillIcon + 0x40000000u, 41u));
    EXPECT_EQ(Context()->downloadType, 0u);
    EXPECT_EQ(Context()->manifestPhase, MANIFEST_PHASE_NONE);
    EXPECT_TRUE(gm_test::R().values.empty());

    Complete(2); // downloaded; type 0 waits for the installed list
    EXPECT_TRUE(gm_test::R().values.empty());
    Complete(FILECLI_STATE_READY);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(Sent(0), ElementsAre(0x87u));
    EXPECT_EQ(s_man.skillBroadcasts, 1u);
    EXPECT_THAT(s_man.skillFiles, ElementsAre(skillIcon));
    uint32_t version = 0;
    EXPECT_TRUE(Confirmed(12, &version));
    EXPECT_EQ(version, 77u);
    EXPECT_EQ(Context()->downloadType, MS_CLI_DOWNLOAD_TYPE_NONE);
    EXPECT_EQ(Context()->manifestMission, MISSIONS);

    // In an outpost, type 0 adds every composite's files; no skill files, no mark.
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    ManifestPart(1, IdList(1, skillIcon, {}));
    Start(0, 13, 5);
    EXPECT_THAT(s_man.tasks.back(), ElementsAre(skillIcon, 9000u));
    Complete(FILECLI_STATE_READY);
    EXPECT_EQ(s_man.skillBroadcasts, 1u);
    EXPECT_FALSE(Confirmed(13));
    EXPECT_THAT(gm_test::R().values.back(), ElementsAre(0x87u));

    // Type 2 collects no skill files, even on a game map.
    MissionCliTestSetMap(MISSION_MAP_GAME);
    ManifestPart(1, IdList(1, skillIcon, {}));
    Start(2, 12, 5);
    Complete(FILECLI_STATE_READY);
    ManifestPart(1, IdList(1, 801, {}));
    Start(0, 12, 6);
    Complete(FILECLI_STATE_READY);
    EXPECT_EQ(s_man.skillBroadcasts, 1u);

    // The type's download flags become the file client's request words.
    std::vector<uint32_t> words;
    for (uint32_t type = 0; type < MANIFEST_TYPES; ++type) {
        s_man.words.clear();
        ManifestPart(1, IdList(1, 800, {}));
        Start(type, 1, 1);
        words.push_back(s_man.words.at(0));
        MissionCliManifestReset();
    }
    EXPECT_EQ(words.size(), 4u);
    s_man.words.clear();
    const uint32_t id = 800;
    for (uint32_t flags : {3u, 0x11u, 1u, 9u})
        DownloadRequest(1, &id, flags);
    DownloadCancelAll();
    EXPECT_EQ(words, s_man.words);
}

TEST_F(MsCliManTest, AHigherPriorityManifestReplacesTheRunningOne) {
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    ManifestPart(1, IdList(1, 500, {}));
    Start(0, 3, 1);
    ASSERT_EQ(s_man.tasks.size(), 1u);
    // A mission's manifest (priority 1) while the map's (3) runs: dropped, parts emptied.
    ManifestPart(1, IdList(1, 600, {}));
    Start(3, 4, 2);
    EXPECT_EQ(s_man.tasks.size(), 1u);
    EXPECT_EQ(Context()->downloadType, 0u);
    // Type 2 has the same priority: it goes on without cancelling and becomes the running
    // download (the dropped manifest's parts were emptied: nothing to ask for).
    Start(2, 4, 2);
    EXPECT_EQ(s_man.tasks.size(), 1u);
    EXPECT_EQ(Context()->downloadType, 2u);
    EXPECT_TRUE(s_man.cancelled.empty());
    Complete(FILECLI_STATE_READY); // the waiting procedure finds type 2: nothing further
    EXPECT_TRUE(gm_test::R().values.empty());
    EXPECT_EQ(Context()->downloadType, MS_CLI_DOWNLOAD_TYPE_NONE);

    // The other way round: the map's manifest cancels a running mission manifest.
    ManifestPart(1, IdList(1, 600, {}));
    Start(3, 4, 2);
    EXPECT_EQ(Context()->downloadType, 3u);
    ManifestPart(1, IdList(1, 700, {}));
    Start(0, 3, 1);
    EXPECT_FALSE(s_man.cancelled.empty());
    EXPECT_THAT(s_man.tasks.back(), ElementsAre(700u, 9000u));
    Complete(FILECLI_STATE_READY);
    EXPECT_FALSE(Confirmed(4)); // the cancelled mission manifest never completed
    EXPECT_THAT(gm_test::R().values.back(), ElementsAre(0x87u));
}

TEST_F(MsCliManTest, ManifestsThatBreakTheLimitsAreLoggedAndDropped) {
    MissionCliTestSetMap(MISSION_MAPS);
    EXPECT_TRUE(Receive(MsRecord(0x195).Word(2).Block({1, 0}, 1024)));
    EXPECT_TRUE(Receive(MsRecord(0x197).Word(2)));
    Start(0, 1, 1);
    MissionCliTestSetMap(MISSION_MAP_GAME);
    Start(4, 1, 1);
    EXPECT_EQ(m_log.Take(),
              "Error: IMsCliOnManifestBytes (2 bytes): context->download.phase != "
              "MANIFEST_PHASE_NONE\n"
              "Error: IMsCliOnManifestPhase (phase 2): Invalid manifest phase\n"
              "Error: IMsCliOnManifestStart (type 0, map 2): context->map != MISSION_MAPS\n"
              "Error: IMsCliOnManifestStart (type 4, map 1): type < MANIFEST_TYPES\n");
    EXPECT_TRUE(s_man.tasks.empty());
    EXPECT_EQ(Context()->downloadType, MS_CLI_DOWNLOAD_TYPE_NONE);
}

TEST_F(MsCliManTest, TheVersionsExchangeAsksForChangedMissionsThenReportsTheMask) {
    // A fresh cache holds version 0 everywhere: matching pairs are confirmed at once.
    Versions({{3, 0}, {9, 0}});
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    ASSERT_EQ(Sent(0).size(), 3u);
    EXPECT_EQ(Sent(0)[0], 0x91u);
    EXPECT_EQ(Sent(0)[1], MISSION_MASK_BYTES);
    const auto* mask = reinterpret_cast<const uint8_t*>(Sent(0)[2]);
    EXPECT_EQ(mask[0], 0x08);
    EXPECT_EQ(mask[1], 0x02);
    EXPECT_TRUE(Confirmed(3));

    // Changed versions are asked for one by one, in order, through mission manifests.
    Versions({{20, 4}, {876, 1}, {877, 1}, {3, 0}});
    EXPECT_NE(m_log.Take().find("IMsCliOnMissionVersions (mission 877): mission < MISSIONS"),
              std::string::npos);
    ASSERT_EQ(gm_test::R().values.size(), 2u);
    EXPECT_THAT(Sent(1), ElementsAre(0x92u, 20u));
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    Start(3, 20, 4);
    Complete(FILECLI_STATE_READY); // a type-3 completion: marks, then the next mission
    EXPECT_TRUE(Confirmed(20));
    ASSERT_EQ(gm_test::R().values.size(), 3u);
    EXPECT_THAT(Sent(2), ElementsAre(0x92u, 876u));
    MissionCliMissionCacheNext();
    EXPECT_EQ(Sent(3)[0], 0x91u);
    EXPECT_FALSE(Confirmed(876));
}

TEST_F(MsCliManTest, TheMapReadyMessageRunsTheExchangeInAnOutpostWhenPlaying) {
    struct {
        uint32_t map;
        bool observer;
        size_t sent;
    } const cases[] = {
        {MISSION_MAP_OUTPOST, false, 1}, {MISSION_MAP_OUTPOST, true, 0}, {MISSION_MAP_GAME, false, 0}};
    for (const auto& c : cases) {
        gm_test::R().values.clear();
        MissionCliTestSetMap(c.map);
        MissionCliTestSetObserver(c.observer);
        EXPECT_TRUE(Receive(MsRecord(0x18d)));
        EXPECT_EQ(gm_test::R().values.size(), c.sent) << c.map << c.observer;
    }
    MissionCliTestSetObserver(false);
}

TEST_F(MsCliManTest, ALanguageChangeInvalidatesTheMask) {
    Versions({{5, 0}});
    ASSERT_TRUE(Confirmed(5));
    gm_test::R().values.clear();
    MissionCliSetTextLanguage(11); // ignored
    EXPECT_TRUE(Confirmed(5));
    MissionCliSetTextLanguage(10); // not connected: nothing sent
    EXPECT_TRUE(gm_test::R().values.empty());
    EXPECT_FALSE(Confirmed(5));
    EXPECT_EQ(MissionCliTestGetTextLanguage(), 10u);
    Versions({{5, 0}});
    Context()->playerFlags |= PLAYER_FLAG_CONNECTED;
    gm_test::R().values.clear();
    MissionCliSetAudioLanguage(3);
    EXPECT_THAT(Sent(0), ElementsAre(0x94u, 3u));
    MissionCliSetTextLanguage(2);
    EXPECT_THAT(Sent(1), ElementsAre(0x93u, 2u));
    EXPECT_FALSE(Confirmed(5));
    EXPECT_EQ(MissionCliTestGetAudioLanguage(), 3u);
}

#if defined(_WIN32)
namespace {

// A mission-cache file as archive file 5: chunk file type, head {time, count}, mask and
// version chunk sizes as given; mission 7 has version 70 and its mask bit set.
void WriteCacheFile(uint32_t type, uint64_t time, uint32_t missions, uint32_t maskBytes,
                    uint32_t versionBytes) {
    HRiff riff = RiffCreate(type);
    std::vector<uint8_t> head(12);
    std::memcpy(head.data(), &time, 8);
    std::memcpy(head.data() + 8, &missions, 4);
    std::vector<uint8_t> mask(maskBytes), versions(versionBytes);
    mask[0] = 0x80;
    const uint32_t version = 70;
    std::memcpy(versions.data() + 7 * 4, &version, 4);
    const std::vector<uint8_t>* chunks[] = {&head, &mask, &versions};
    for (uint32_t id = 0; id < 3; ++id) {
        RiffChunkWrite(riff, id)->Add(chunks[id]->data(), uint32_t(chunks[id]->size()));
        RiffChunkWriteEnd(riff, id);
    }
    TArray<uint8_t> image;
    RiffSave(riff, &image);
    HandleClose(riff);
    uint32_t error = 0;
    HFile file = FileOpenArchiveId(nullptr, MISSION_CACHE_FILE_ID, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(file);
    FileWrite(file, image.Ptr(), image.Count());
    HandleClose(file);
}

} // namespace

TEST_F(MsCliManTest, TheCacheFileKeepsTheVersionsAndAFreshMask) {
    const uint64_t now = TimeGetFileTime();
    const uint64_t hour = MISSION_CACHE_MASK_AGE / 24;
    struct {
        uint32_t type;
        uint64_t time;
        uint32_t missions, maskBytes, versionBytes;
        uint32_t version; // of mission 7 after loading
        bool confirmed;
    } const cases[] = {
        {4, now - hour, MISSIONS, 112, 3508, 70, true},
        {4, now - MISSION_CACHE_MASK_AGE, MISSIONS, 112, 3508, 70, true},
        {4, now - MISSION_CACHE_MASK_AGE - 1, MISSIONS, 112, 3508, 70, false}, // 24 h and more
        {4, now + 1, MISSIONS, 112, 3508, 70, false},                          // in the future
        {3, now, MISSIONS, 112, 3508, 0, false},                               // another type
        {4, now, MISSIONS - 1, 112, 3508, 0, false},
        {4, now, MISSIONS, 111, 3508, 0, false},
        {4, now, MISSIONS, 112, 3512, 0, false},
    };
    for (const auto& c : cases) {
        MissionCliManifestReset(); // the next use reads the file again
        WriteCacheFile(c.type, c.time, c.missions, c.maskBytes, c.versionBytes);
        uint32_t version = 0;
        EXPECT_EQ(Confirmed(7, &version), c.confirmed) << c.type << " " << c.missions;
        EXPECT_EQ(version, c.version) << c.type << " " << c.missions << " " << c.maskBytes;
    }

    // A damaged file is replaced by an empty cache whose mask time is 0: marks made on it do
    // not outlive the next reading.
    Versions({{9, 0}});
    MissionCliManifestReset();
    uint32_t version = 5;
    EXPECT_FALSE(Confirmed(9, &version));
    EXPECT_EQ(version, 0u);
    EXPECT_FALSE(Confirmed(7));
    // A language change starts the mask now; then a marked mission survives a reset.
    MissionCliSetTextLanguage(1);
    Versions({{9, 0}});
    MissionCliManifestReset();
    EXPECT_TRUE(Confirmed(9, &version));
    // 25 hours later the versions are kept and the mask starts empty.
    Versions({{9, 3}}); // asks for mission 9 ...
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    Start(3, 9, 3);
    Complete(FILECLI_STATE_READY); // ... whose manifest marks version 3
    MissionCliManifestReset();
    TimeAdvance(25 * 3600 * 1000);
    EXPECT_FALSE(Confirmed(9, &version));
    EXPECT_EQ(version, 3u);
}

// The tracker's loading screen needs the downloader's archive, which only Windows has.
TEST_F(MsCliManTest, AMissionManifestIsDroppedWhileTheLoadingScreenIsUp) {
    DnArchiveAddUser(HArchive(HandleDuplicate(m_archive)));
    MissionCliTestSetMap(MISSION_MAP_OUTPOST);
    DownloadTrackStart(0, 1);
    ManifestPart(1, IdList(1, 600, {}));
    Start(3, 4, 2);
    EXPECT_TRUE(s_man.tasks.empty());
    EXPECT_EQ(Context()->downloadType, MS_CLI_DOWNLOAD_TYPE_NONE);
    ManifestPart(0, IdList(1, 40, {})); // the dropped manifest's part 1 was emptied
    Start(1, 4, 2);             // not a low-priority type: requested
    ASSERT_EQ(s_man.tasks.size(), 1u);
    EXPECT_THAT(s_man.tasks[0], ElementsAre(41u));
    DownloadTrackStop();
    DnArchiveRelease();
}
#endif
