/*
 * Tests how the client moves between maps: a map request goes out through the client API, its
 * result leads to a connect, a fallback request or a broadcast, and a successful connect marks the
 * player connected and announces the languages. The steps share flag bits in one mission context,
 * which some tests set by hand to start midway. Client-API calls are recorded as text in
 * N().calls, broadcasts and sent messages in gm_test::R(). Other tests cover the reset, the
 * chapter masks and small queries.
 */
#include "MsCliTestFixture.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcAuthRecv.h"

#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"

#include <gmock/gmock.h>

using ms_test::N;
using ::testing::ElementsAre;
using MsCliGameTest = MsCliTest;

namespace {

// Gives the fields distinct values so that each can be recognised in the recorded call: mission 12
// without an error leads to "connect 4 12 6112 99 0 1", which starts with territory, mission, port
// and key.
NetMapChangeRecord MsTestMapResult(uint32_t error, uint32_t mission) {
    NetMapChangeRecord rec = {};
    rec.error = error;
    rec.gameType = 4; // the territory word
    rec.mapId = mission;
    rec.gameAddr.family = IOADDR_FAMILY_INET;
    rec.gameAddr.port = 6112;
    rec.value = 99; // the key word
    return rec;
}

NetGameConnectRecord MsTestConnectResult(uint32_t error) {
    NetGameConnectRecord rec = {};
    rec.error = error;
    rec.addr.port = 6112;
    return rec;
}

} // namespace

TEST_F(MsCliGameTest, AFreshContextHoldsTheDefaults) {
    MissionCliContext* context = Context();
    // 877 means no mission; the last valid index is 876.
    EXPECT_EQ(context->mission, 877u);
    EXPECT_EQ(context->playedMission, 877u);
    EXPECT_EQ(context->manifestMission, 877u);
    EXPECT_EQ(context->map, 2u);
    EXPECT_EQ(context->playedMap, 2u);
    EXPECT_EQ(context->district, -1);
    EXPECT_EQ(context->districtLanguage, 18u);
    EXPECT_EQ(context->manifestPhase, 2u);
    EXPECT_EQ(context->downloadType, 4u);
    // All bits set marks a mask that is not computed yet; the first query replaces it.
    for (uint32_t mask : context->chapterMasks)
        EXPECT_EQ(mask, uint32_t(-1));
    EXPECT_EQ(context->gameFlags, 0u);
    EXPECT_EQ(context->playerFlags, 0u);
}

// The reset ends one game: mission, map, district, flags, clock offset and character name return
// to their defaults. The played mission and map, the player and character ids, the account name,
// the masks, the target and the config values stay, so code that runs after a game can still read
// them.
TEST_F(MsCliGameTest, TheResetKeepsWhatOutlivesAGame) {
    MissionCliContext* context = Context();
    const uint8_t id[16] = {1, 2, 3};
    MissionCliSetCharId(id);
    MissionCliSetCharName(u"Aldra");
    MissionCliSetAccountName(u"player@offline.example");
    context->playedMission = 12;
    context->playedMap = MISSION_MAP_GAME;
    context->mission = 12;
    context->map = MISSION_MAP_GAME;
    context->district = 3;
    context->districtLanguage = 2;
    context->playerId = 7;
    context->playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER;
    context->gameFlags = 0x2ff;
    context->chapterMasks[MS_MASK_A] = 6;
    context->target.mission = 12;
    context->clockOffset = 5;
    context->serverValue = 9;
    context->text.Add(u'x');
    MissionCliConfigOnValue(u"Gamepad", 1);

    MissionCliReset();
    EXPECT_EQ(context->mission, 877u);
    EXPECT_EQ(context->map, 2u);
    EXPECT_EQ(context->district, -1);
    EXPECT_EQ(context->districtLanguage, 18u);
    EXPECT_EQ(context->gameFlags, 0u);
    EXPECT_EQ(context->playerFlags, 0u);
    EXPECT_EQ(context->clockOffset, 0);
    EXPECT_EQ(context->serverValue, 0u);
    EXPECT_EQ(context->text.Count(), 0u);
    EXPECT_EQ(MissionCliGetCharName()[0], 0);
    // What survives.
    EXPECT_EQ(context->playedMission, 12u);
    EXPECT_EQ(context->playedMap, uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(context->playerId, 7u);
    EXPECT_EQ(context->chapterMasks[MS_MASK_A], 6u);
    EXPECT_EQ(context->target.mission, 12u);
    EXPECT_EQ(MissionCliGetCharId()[2], 3);
    EXPECT_EQ(std::u16string(MissionCliGetAccountName()), u"player@offline.example");
    EXPECT_EQ(MissionCliConfigGetValue("Gamepad", 0), 1u);
}

TEST_F(MsCliGameTest, MapRequestsOfEachKindAndTheirRetry) {
    MissionCliChangeMapDefault(5);
    EXPECT_TRUE(MissionCliIsConnecting());
    EXPECT_EQ(Context()->request.charKind, 1u);
    const uint8_t key[16] = {0x42};
    MissionCliJoinByKey(6, key);
    MissionCliChangeMap(16, 33, -3, 2, 4);
    // The retry resends the stored request, which is the last one made, so the fourth call equals
    // the third. The join showed its first key byte, 0x42, as 66; the later calls show 0 there.
    MissionCliRetryMapRequest();
    EXPECT_THAT(N().calls, ElementsAre("changeMapDefault", "changeMap 6 0 0 -3 66 -1",
                                       "changeMap 16 33 2 -3 0 4", "changeMap 16 33 2 -3 0 4"));
    EXPECT_EQ(Context()->request.key[0], 0) << "the key of the join is cleared by the next request";
}

TEST_F(MsCliGameTest, AGameTypeOutsideTheTableIsLoggedAndNotRequested) {
    // The low five bits count: 16 is the last game type, 17 one past it; 0x20 | 1 is type 1.
    MissionCliChangeMap(17, 33, -3, 0, 0);
    EXPECT_TRUE(N().calls.empty());
    // The log gives the mission in decimal and the game type as eight hex digits, so type 17 reads
    // 00000011.
    EXPECT_NE(m_log.Take().find("RedirectMission: 33 00000011"), std::string::npos);
    MissionCliChangeMap(0x21, 33, -3, 0, 0);
    MissionCliChangeMap(16, 33, -3, 0, 0);
    EXPECT_EQ(N().calls.size(), 2u);
}

TEST_F(MsCliGameTest, CancelAsksOncePerPendingRequest) {
    MissionCliCancelRequests();
    EXPECT_TRUE(N().calls.empty());
    // Brings both kinds of request into flight: the result without an error turns the first map
    // request into a pending connect, and the second map request then becomes pending beside it.
    MissionCliChangeMapDefault(0);
    Post(NET_EVENT_MAP_CHANGE, MsTestMapResult(0, 12)); // connect pending now
    MissionCliChangeMapDefault(0);
    N().calls.clear();
    MissionCliCancelRequests();
    // The first call cleared both pending states, so this one adds nothing to the record.
    MissionCliCancelRequests();
    EXPECT_THAT(N().calls, ElementsAre("cancel 15", "cancel 16"));
    N().calls.clear();
    MissionCliDisconnect();
    EXPECT_THAT(N().calls, ElementsAre("disconnect"));
}

// One answer to a map request and what must follow it. The mission matters to kind 3 alone; the
// other kinds send fixed arguments.
struct MsMapChangeCase {
    const char* name;
    uint32_t kind; // 1 default, 2 join by key, 3 change map
    uint32_t mission;
    uint32_t error;
    const char* call; // the client-API call that follows, or ""
    bool broadcast;
};

class MsCliMapChangeTest : public MsCliTest,
                           public ::testing::WithParamInterface<MsMapChangeCase> {};

TEST_P(MsCliMapChangeTest, TheResultLeadsOn) {
    const MsMapChangeCase& c = GetParam();
    const uint8_t key[16] = {};
    if (c.kind == 1)
        MissionCliChangeMapDefault(1);
    else if (c.kind == 2)
        MissionCliJoinByKey(5, key);
    else
        MissionCliChangeMap(3, c.mission, -3, 1, 0);
    N().calls.clear();
    Post(NET_EVENT_MAP_CHANGE, MsTestMapResult(c.error, 12));
    // Pending again only when a fallback request followed.
    EXPECT_EQ((Context()->gameFlags & MS_GAME_REQUEST_PENDING) != 0,
              std::string(c.call).rfind("changeMap", 0) == 0);
    if (*c.call)
        EXPECT_THAT(N().calls, ElementsAre(c.call));
    else
        EXPECT_TRUE(N().calls.empty());
    std::vector<uint32_t> ids = Ids();
    const bool result = std::find(ids.begin(), ids.end(), UI_MSG_GAME_CONNECT_RESULT) != ids.end();
    EXPECT_EQ(result, c.broadcast);
}

// Error 20 leads to a fallback only after a join by key or a request that named a mission, here 8.
// After a default request or mission 0 it ends quietly, and the fallback call itself carries
// mission 0. Error 1 has no effect beyond ending the request, while error 2 is broadcast to the
// UI.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsCliMapChangeTest,
    ::testing::Values(MsMapChangeCase{"Granted", 1, 0, 0, "connect 4 12 6112 99 0 1", false},
                      MsMapChangeCase{"NoMapAfterJoin", 2, 0, 20, "changeMap 1 0 0 -3 0 -1", false},
                      MsMapChangeCase{"NoMapAfterMission", 3, 8, 20, "changeMap 1 0 0 -3 0 -1",
                                      false},
                      MsMapChangeCase{"NoMapAfterDefault", 1, 0, 20, "", false},
                      MsMapChangeCase{"NoMapAfterMissionZero", 3, 0, 20, "", false},
                      MsMapChangeCase{"Ignored", 2, 0, 1, "", false},
                      MsMapChangeCase{"Refused", 1, 0, 2, "", true}),
    [](const ::testing::TestParamInfo<MsMapChangeCase>& info) { return info.param.name; });

TEST_F(MsCliGameTest, ASuccessfulConnectConnectsOnceAndAnnouncesTheLanguages) {
    // Preferences 10 and 11 hold the text and audio language, sent in that order after 0x90. The
    // map-told flag is set by hand because the announcement needs it as well as a connect result.
    N().prefs[10] = 3;
    N().prefs[11] = 2;
    Context()->gameFlags |= MS_GAME_MAP_TOLD;
    Post(NET_EVENT_GAME_CONNECT, MsTestConnectResult(0));
    EXPECT_TRUE(MissionCliIsPlayerConnected());
    ASSERT_EQ(gm_test::R().broadcasts.size(), 1u);
    EXPECT_EQ(gm_test::R().broadcasts[0].id, UI_MSG_GAME_CONNECT_RESULT);
    EXPECT_EQ(gm_test::R().broadcasts[0].words[0], 0u);
    EXPECT_EQ(gm_test::R().broadcasts[0].words[7], 0u);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x90u, 3u, 2u));

    // A second success while connected is not trusted: logged, dropped.
    Post(NET_EVENT_GAME_CONNECT, MsTestConnectResult(0));
    EXPECT_NE(m_log.Take().find("MissionCliOnGameConnEvent (30, error 0): already connected"),
              std::string::npos);
    EXPECT_EQ(gm_test::R().broadcasts.size(), 1u);
    EXPECT_EQ(gm_test::R().values.size(), 1u);
}

TEST_F(MsCliGameTest, AFailedConnectOnlyTellsTheUi) {
    Post(NET_EVENT_GAME_CONNECT, MsTestConnectResult(2));
    EXPECT_FALSE(MissionCliIsPlayerConnected());
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_GAME_CONNECT_RESULT));
    EXPECT_EQ(gm_test::R().broadcasts[0].words[0], 2u);
    EXPECT_TRUE(gm_test::R().values.empty()) << "no map told yet: no announcement";
}

// A redirect held in context->redirect goes out once the running connect has its result. The
// replay passes territory 1, mission 44, port 7000 and key 5, and sets the connect pending again;
// no languages are announced, although the map was told.
TEST_F(MsCliGameTest, ADeferredRedirectIsReplayedWithoutAnAnnouncement) {
    MissionCliContext* context = Context();
    context->gameFlags |= MS_GAME_MAP_TOLD | MS_GAME_REDIRECT_DEFERRED | MS_GAME_CONNECT_PENDING;
    context->redirect.mission = 44;
    context->redirect.territory = 1;
    context->redirect.key = 5;
    context->redirect.addr.port = 7000;
    Post(NET_EVENT_GAME_CONNECT, MsTestConnectResult(0));
    EXPECT_THAT(N().calls, ElementsAre("connect 1 44 7000 5 0 0"));
    EXPECT_TRUE(gm_test::R().values.empty());
    EXPECT_EQ(context->gameFlags & MS_GAME_REDIRECT_DEFERRED, 0u);
    EXPECT_NE(context->gameFlags & MS_GAME_CONNECT_PENDING, 0u);
    // The result of the finished connect must reach the UI before the notice of the new one.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_GAME_CONNECT_RESULT, UI_MSG_GAME_CONNECTING));
}

struct MsLanguageCase {
    uint32_t text, audio;
    uint32_t sentText, sentAudio;
};

class MsCliLanguageTest : public MsCliTest, public ::testing::WithParamInterface<MsLanguageCase> {};

TEST_P(MsCliLanguageTest, ThePreferencesWithinTheirRules) {
    const MsLanguageCase& c = GetParam();
    N().prefs[10] = c.text;
    N().prefs[11] = c.audio;
    Context()->gameFlags |= MS_GAME_CONNECT_RESULT | MS_GAME_MAP_TOLD;
    MissionCliAnnounceLanguage();
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x90u, c.sentText, c.sentAudio));
}

// Text and audio have separate rules, and a refused language is sent as 0: 7 is refused for text
// but kept for audio, 6 is the other way round, and 10 passes only as text. One refused value
// leaves the other untouched.
INSTANTIATE_TEST_SUITE_P(Cases, MsCliLanguageTest,
                         ::testing::Values(MsLanguageCase{10, 5, 10, 5},
                                           MsLanguageCase{11, 11, 0, 0}, MsLanguageCase{7, 7, 0, 7},
                                           MsLanguageCase{6, 6, 6, 0},
                                           MsLanguageCase{8, 10, 8, 0}));

// In a PvP instance the same function sends 0x88 without arguments in place of the 0x90 language
// message. The connect result alone is not enough; the map must have been told too.
TEST_F(MsCliGameTest, APvpInstanceIsAcknowledgedInsteadAndOnlyWithBothFlags) {
    Context()->gameFlags |= MS_GAME_CONNECT_RESULT | MS_GAME_PVP_INSTANCE;
    MissionCliAnnounceLanguage();
    EXPECT_TRUE(gm_test::R().values.empty());
    Context()->gameFlags |= MS_GAME_MAP_TOLD;
    MissionCliAnnounceLanguage();
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x88u));
}

TEST_F(MsCliGameTest, TheStartAndStopAddAndRemoveTheHandler) {
    MissionCliGameStart();
    EXPECT_THAT(N().calls, ElementsAre("handlerAdd 35"));
    Context()->playerFlags |= PLAYER_FLAG_CONNECTED;
    Context()->mission = 5;
    MissionCliGameStop();
    EXPECT_EQ(N().charResets, 1u);
    EXPECT_FALSE(MissionCliIsPlayerConnected());
    EXPECT_EQ(MissionCliGetMission(), 877u);
    // A repeated stop removes the handler again, but the character reset depends on the connected
    // flag, which the first stop cleared.
    MissionCliGameStop();
    EXPECT_EQ(N().charResets, 1u) << "not connected: no second reset";
    EXPECT_THAT(N().calls, ElementsAre("handlerAdd 35", "handlerRemove 35", "handlerRemove 35"));
}

// The masks are derived from the flag words A and B and then cached in the context. Bit n stands
// for chapter n, and bit 0 is set in each result here, so 0x21 is chapter 5 plus bit 0.
TEST_F(MsCliGameTest, ChapterMasksComeFromTheAccessFlagsOnFirstUse) {
    // The access-flags message of the auth server: {id, word, A, B, unlock bytes, unlocks}.
    struct {
        uint32_t id;
        uint32_t word;
        uint64_t a, b;
        uint32_t unlockBytes;
        uint8_t unlocks[200];
    } access = {};
    static_assert(sizeof(access) == 232); // the message's 228 bytes after 8-byte alignment
    access.a = 1ull << 3 | 1ull << 21 | 1ull << 41;
    access.b = 1ull << 32 | 1ull << 33;
    KcAuthRecvAccessFlags(&access, nullptr);
    EXPECT_EQ(MissionCliGetChapterMask(), 0x21u);    // A: chapter 5 only
    EXPECT_EQ(MissionCliGetPvpChapterMask(), 0x33u); // B: chapters 1, 4 and 5
    EXPECT_EQ(MissionCliGetPvmChapterMask(), 0x25u); // C | A: chapter 2 and 5
    // This mask is read straight from the cache: the queries above filled it along with the
    // others.
    EXPECT_EQ(Context()->chapterMasks[MS_MASK_D], 0x5u);
    // Computed once: later flags change nothing until the masks are invalidated.
    access.a = 1;
    access.b = 0;
    KcAuthRecvAccessFlags(&access, nullptr);
    EXPECT_EQ(MissionCliGetChapterMask(), 0x21u);
    MissionCliInvalidateChapterMasks();
    // Bit 0 of A alone now gives chapter 1, and with bit 0 of the mask that makes 0x3.
    EXPECT_EQ(MissionCliGetChapterMask(), 0x3u);
    access.a = 0;
    KcAuthRecvAccessFlags(&access, nullptr);
}

TEST_F(MsCliGameTest, QueriesOfTheMissionRecordAndTheAccount) {
    EXPECT_EQ(MissionCliGetMissionType(), 0u) << "no mission";
    EXPECT_FALSE(MissionCliIsMissionChapter5());
    // MISSIONS marks that no mission of type 4 was found yet. The loop stops at the first hit, and
    // the assertion after it keeps the mark from being used as an index.
    uint32_t typeFour = MISSIONS;
    for (uint32_t mission = 0; mission < CONST_MISSIONS && typeFour == MISSIONS; ++mission)
        if (ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] == 4)
            typeFour = mission;
    ASSERT_LT(typeFour, MISSIONS);
    Context()->mission = typeFour;
    EXPECT_EQ(MissionCliGetMissionType(), 4u);
    EXPECT_EQ(MissionCliGetWorld(), ConstMissionGetClientData(typeFour)->word[MISSION_WORD_WORLD]);
    EXPECT_TRUE(MissionCliIsMixedTerritoryMap());

    // The account territory belongs to the client API and not to the mission context, so it is
    // saved here and put back after the loop.
    const int32_t before = KcApiGetAccountTerritory();
    // Only 5 and 6 count; their neighbours 4 and 7 pin both ends of the range.
    for (const auto& [territory, alt] :
         {std::pair<int32_t, bool>{4, false}, {5, true}, {6, true}, {7, false}, {-1, false}}) {
        KcApiAccountTestSetTerritory(territory);
        EXPECT_EQ(MissionCliIsAltContentRegion(), alt) << territory;
    }
    KcApiAccountTestSetTerritory(before);

    Context()->clockOffset = 50;
    EXPECT_GE(MissionCliGetServerTime(), TimeGetFileTime() + 50);
}
