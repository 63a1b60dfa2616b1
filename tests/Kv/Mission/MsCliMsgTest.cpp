/*
 * Sends the mission client server messages built as records and checks what each one leaves
 * behind. The traces are the context and its accessors, the UI broadcasts, the messages sent back
 * to the server (gm_test::R().values, id first) and the network calls noted in N(). Receive
 * returns true here even when a handler logs and drops a message, so each test looks for the
 * trace, not the return value. Game flags in the context carry over from one message to the next,
 * so tests that send several redirects clear them in between. Values that pass only as broadcast
 * parameters are caught by a subscribed frame.
 */
#include "MsCliMsgFixture.h"

#include "Kv/Mission/Cli/MsCliConfig.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "support/Map/MapStandIn.h"

#include <gmock/gmock.h>

#include <cmath>

using ms_test::MsRecord;
using ms_test::N;
using ::testing::ElementsAre;

// Pins the id ranges at both ends: 15 sent messages, 0x87 to 0x95, in table order, and 68 received
// ones, 0x16d to 0x1b0. A message added on either side has to change the count here as well.
TEST_F(MsCliMsgTest, TheTablesHoldTheModulesIdSpaces) {
    uint32_t count = 0;
    const MsgSendDef* send = MissionMsgGetSendDefs(&count);
    ASSERT_EQ(count, 15u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(send[i].cmds[0], 0x87 + i);
    const MsgRecvDef* recv = MissionMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 68u);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < count; ++i)
        ids.push_back(recv[i].cmds[0]);
    // The receive table may be in any order, so the ids are sorted first. The comparison then
    // finds gaps and duplicates alike, since either one shifts an id off its expected place.
    std::sort(ids.begin(), ids.end());
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(ids[i], 0x16d + i);
    // Entry 3 is 0x8a, the message MissionCliSendCharCreate sends, picked as a sample to pin a
    // whole definition and not just its id.
    EXPECT_THAT(std::vector<uint32_t>(send[3].cmds, send[3].cmds + send[3].count),
                ElementsAre(0x8au, 0x1417u, 0x805u));
}

// The server's bits are not stored at their own places. Word 7 gives 0x1f and word 2 gives 0x16,
// so the 8 in 0x1f is neither one of the two kept bits nor a plain copy of 7.
TEST_F(MsCliMsgTest, PlayerFlagsKeepTheConnectedAndObserverBits) {
    Context()->playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER;
    EXPECT_TRUE(Receive(MsRecord(0x16d).Word(7)));
    EXPECT_EQ(Context()->playerFlags, 0x1fu);
    EXPECT_TRUE(MissionCliIsDeveloper());
    EXPECT_TRUE(MissionCliIsGameMaster());
    // A zero word takes the developer and game master bits away again: the message replaces the
    // server's share of the flags and does not add to it.
    EXPECT_TRUE(Receive(MsRecord(0x16d).Word(0)));
    EXPECT_EQ(Context()->playerFlags, uint32_t(PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER));
    EXPECT_TRUE(Receive(MsRecord(0x16d).Word(2)));
    EXPECT_EQ(Context()->playerFlags, 0x16u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_PLAYER_FLAGS, UI_MSG_PLAYER_FLAGS, UI_MSG_PLAYER_FLAGS));
}

TEST_F(MsCliMsgTest, TheTextAccumulatorIsShownAndEmptied) {
    EXPECT_TRUE(Receive(MsRecord(0x179).Word(1)));
    EXPECT_TRUE(Receive(MsRecord(0x1ae).Text(u"Victory ", 122)));
    EXPECT_TRUE(Receive(MsRecord(0x1ae).Text(u"is yours", 122)));
    // The two parts are joined with nothing between them; the space is the one that ends the first
    // part.
    EXPECT_EQ(std::u16string(Context()->text.Ptr(), Context()->text.Count()), u"Victory is yours");
    EXPECT_TRUE(Receive(MsRecord(0x179).Word(0)));
    EXPECT_EQ(Context()->text.Count(), 0u);
    EXPECT_TRUE(Receive(MsRecord(0x1ae).Text(u"unlocked", 122)));
    EXPECT_TRUE(Receive(MsRecord(0x17a)));
    EXPECT_EQ(Context()->text.Count(), 0u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_SHOW_MESSAGE, UI_MSG_SHOW_MESSAGE, UI_MSG_UNLOCK_TEXT));
}

// The four words are 1, 2, 4 and 8, so each mask shows where it came from. The PvM mask reads 5,
// the first and third words together (1 | 4), while the PvP mask is the second word alone.
TEST_F(MsCliMsgTest, ChapterMasksFromTheServer) {
    EXPECT_TRUE(Receive(MsRecord(0x17b).Word(1).Word(2).Word(4).Word(8)));
    EXPECT_EQ(MissionCliGetChapterMask(), 1u);
    EXPECT_EQ(MissionCliGetPvpChapterMask(), 2u);
    EXPECT_EQ(MissionCliGetPvmChapterMask(), 5u);
    EXPECT_EQ(Context()->chapterMasks[MS_MASK_D], 8u);
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_CHAPTER_MASKS));
    MissionCliInvalidateChapterMasks();
    // Recomputed from the account's access flags (none here).
    EXPECT_EQ(MissionCliGetChapterMask(), 0u);
    EXPECT_EQ(Context()->chapterMasks[MS_MASK_D], 0u);
}

TEST_F(MsCliMsgTest, ConfigurationValuesComeByTheirTables) {
    EXPECT_TRUE(Receive(MsRecord(0x182).Text(u"MsgQueueFlushMs", 128).Word(40)));
    EXPECT_TRUE(Receive(MsRecord(0x183).Text(u"Motd", 128).Text(u"hello", 256)));
    EXPECT_TRUE(Receive(MsRecord(0x184).Text(u"Gamepad", 128).Word(5)));
    // The server sent 40, yet a read that passes 16 gets 16 back. The feature below was sent as 5
    // and reads as 1, so neither value comes back as the raw word.
    EXPECT_EQ(MissionCliConfigGetValue("MsgQueueFlushMs", 16), 16u);
    EXPECT_EQ(FeatureIsEnabled(FEATURE_GAMEPAD), 1u);
    EXPECT_EQ(std::u16string(MissionCliConfigGetText("Motd")), u"hello");
}

TEST_F(MsCliMsgTest, ACharacterSummaryIsTakenUpTo64Bytes) {
    // 64 is the last length taken and 65 the first refused. 1024 fills the message's own block, so
    // a length that is fine for the codec is still refused by the handler.
    for (uint32_t bytes : {64u, 65u, 1024u}) {
        // Cleared each round, or the broadcast of the 64-byte round would still be there when the
        // longer ones expect none.
        gm_test::R().broadcasts.clear();
        EXPECT_TRUE(Receive(MsRecord(0x187)
                                .Block({1, 2}, 16)
                                .Text(u"Aldra", 20)
                                .Word(3)
                                .Word(bytes)
                                .Block(std::vector<uint8_t>(bytes, 0x5a), 1024)));
        if (bytes <= 64) {
            ASSERT_EQ(gm_test::R().broadcasts.size(), 1u);
            EXPECT_EQ(gm_test::R().broadcasts[0].id, UI_MSG_CHAR_CREATED);
        } else {
            EXPECT_TRUE(gm_test::R().broadcasts.empty()) << bytes;
            EXPECT_NE(m_log.Take().find("a summary longer than 64 bytes"), std::string::npos);
        }
    }
}

TEST_F(MsCliMsgTest, TheMapToldStoresTheMapAndAnnounces) {
    // Set by hand, since no connect runs in this test.
    Context()->gameFlags |= MS_GAME_CONNECT_RESULT;
    // The words are player id, mission, map kind, district, district language and observer flag,
    // in the order the accessors below read them back.
    EXPECT_TRUE(Receive(MsRecord(0x198).Word(7).Word(21).Word(1).Word(3).Word(2).Word(0)));
    EXPECT_EQ(MissionCliGetPlayerId(), 7u);
    EXPECT_EQ(MissionCliGetMission(), 21u);
    EXPECT_EQ(MissionCliGetPlayedMission(), 21u);
    EXPECT_EQ(MissionCliGetMap(), uint32_t(MISSION_MAP_GAME));
    EXPECT_EQ(MissionCliGetDistrict(), 3);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), 2u);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_EQ(gm_test::R().values[0][0], 0x90u);
    // As an observer: the played mission stays.
    EXPECT_TRUE(Receive(MsRecord(0x198).Word(7).Word(30).Word(0).Word(1).Word(0).Word(1)));
    EXPECT_TRUE(MissionCliIsObserver());
    EXPECT_EQ(MissionCliGetPlayedMission(), 21u);
    EXPECT_EQ(MissionCliGetMission(), 30u);
    // A mission or map kind past the tables is logged and dropped.
    EXPECT_TRUE(Receive(MsRecord(0x198).Word(7).Word(877).Word(0).Word(1).Word(0).Word(0)));
    // Mission 5 is within the table, so here the map kind 2 alone gets the message dropped. Both
    // bad messages leave mission 30 in place.
    EXPECT_TRUE(Receive(MsRecord(0x198).Word(7).Word(5).Word(2).Word(1).Word(0).Word(0)));
    EXPECT_EQ(MissionCliGetMission(), 30u);
    EXPECT_NE(m_log.Take().find("IMsMsgOnMapTold (mission 877, map 0)"), std::string::npos);
}

// The notice has no fields and neither has the answer: 0x88 goes back as a bare id.
TEST_F(MsCliMsgTest, APvpInstanceIsAcknowledged) {
    Context()->gameFlags |= MS_GAME_CONNECT_RESULT;
    EXPECT_TRUE(Receive(MsRecord(0x188)));
    EXPECT_TRUE(MissionCliIsPvpInstance());
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x88u));
}

// A rotation byte and the angle expected from it, rotation * 2 pi / 255. The divisor is 255, not
// 256: 255 is a full turn of 6.2831855, and 64 gives 1.5769564, slightly more than a quarter turn.
struct MsMapLoadCase {
    uint32_t rotation;
    float angle;
};

TEST_F(MsCliMsgTest, TheMapLoadAngleAndTheAnswers) {
    const uint8_t serverTime[8] = {0, 0, 0, 0, 0, 0, 0x10, 0};
    for (const MsMapLoadCase c :
         {MsMapLoadCase{0, 0.0f}, MsMapLoadCase{255, 6.2831855f}, MsMapLoadCase{64, 1.5769564f}}) {
        // FrameCreate takes a plain function, so the handler is a static member that cannot
        // capture anything from the test. The angle is read from the message structure while the
        // broadcast runs.
        struct Capture {
            static int Proc(const FrameMsgHdr* hdr, const void* param, void* result) {
                if (hdr->msgId == UI_MSG_MAP_LOAD)
                    Angle() = static_cast<const MissionCliMapLoadMsg*>(param)->angle;
                // Every message goes on to the default handler, including the one read above, so
                // the frame otherwise behaves like a plain one.
                return FrameDefProc(hdr, param, result);
            }
            // A local class cannot have static data members, so the value lives in a static inside
            // this function and is shared by the handler and the test.
            static float& Angle() {
                static float angle;
                return angle;
            }
        };
        const FrameId frame = FrameCreate(0, 0, 0, Capture::Proc, nullptr, nullptr);
        FrameSubscribe(frame, UI_MSG_MAP_LOAD);
        gm_test::R().values.clear();
        // The map load is made to succeed, which is answered with 0x8f. With 0 further down the
        // same message is answered with 0x8b.
        N().mapLoadResult = 1;
        // The map's file id comes first and the rotation is the fifth word; the last field is the
        // eight-byte server time.
        EXPECT_TRUE(Receive(MsRecord(0x194)
                                .Word(0x1234)
                                .Word(10)
                                .Word(20)
                                .Word(0)
                                .Word(c.rotation)
                                .Word(0)
                                .Block(std::vector<uint8_t>(serverTime, serverTime + 8), 8)));
        EXPECT_FLOAT_EQ(Capture::Angle(), c.angle) << c.rotation;
        ASSERT_EQ(gm_test::R().values.size(), 1u);
        EXPECT_EQ(gm_test::R().values[0][0], 0x8fu);
        // Each round makes its own frame, so the old one has to go or it would stay subscribed to
        // the next round's broadcast.
        FrameDestroy(frame);
    }
    EXPECT_NE(Context()->clockOffset, 0);
    // Refused: 0x8B and never 0x8F.
    gm_test::R().values.clear();
    N().mapLoadResult = 0;
    EXPECT_TRUE(Receive(
        MsRecord(0x194).Word(0x1234).Word(10).Word(20).Word(0).Word(0).Word(0).Block({}, 8)));
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x8bu));
    // The instance entered: notify 0 sends nothing when taken.
    gm_test::R().values.clear();
    N().mapLoadResult = 1;
    // This message joins two others: six words as in 0x198, six as in 0x194, then the character
    // name and the eight-byte time. Neither 0x90 nor 0x8f is sent for it, unlike for the two
    // separate messages.
    EXPECT_TRUE(Receive(MsRecord(0x1a3)
                            .Word(7)
                            .Word(21)
                            .Word(1)
                            .Word(3)
                            .Word(2)
                            .Word(0)
                            .Word(0x1234)
                            .Word(10)
                            .Word(20)
                            .Word(0)
                            .Word(0)
                            .Word(0)
                            .Text(u"Borin", 20)
                            .Block({}, 8)));
    EXPECT_TRUE(gm_test::R().values.empty());
    EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Borin");
    EXPECT_EQ(MissionCliGetMission(), 21u);
    EXPECT_EQ(Context()->gameFlags & MS_GAME_MAP_TOLD, 0u);
}

#if defined(_WIN32)
TEST_F(MsCliMsgTest, ARefusedMapDeletesTheMapFile) {
    const uint32_t fileId = 0x2345;
    HFile file = FileOpenArchiveId(nullptr, fileId, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, "map", 3);
    // Closed before the file is looked up and linked, so both work on a finished entry.
    HandleClose(file);
    ASSERT_TRUE(FileExistsId(nullptr, fileId, 0));
    // Two more ids share the map's data: the lowest and the highest of the range go.
    auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(m_archive));
    ASSERT_TRUE(ExeFileLink(raw, fileId - 1, fileId));
    ASSERT_TRUE(ExeFileLink(raw, fileId + 1, fileId));
    N().mapLoadResult = 0;
    EXPECT_TRUE(
        Receive(MsRecord(0x194).Word(fileId).Word(0).Word(0).Word(0).Word(0).Word(0).Block({}, 8)));
    // The message names only 0x2345, but the deletion reaches the ids linked on both sides, 0x2344
    // and 0x2346.
    EXPECT_FALSE(FileExistsId(nullptr, fileId - 1, 0));
    EXPECT_FALSE(FileExistsId(nullptr, fileId + 1, 0));
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x8bu));
}
#endif

TEST_F(MsCliMsgTest, ARedirectDuringAConnectWaitsForItsResult) {
    // The port is in bytes 2 and 3, low byte first: 0x17, 0xe0 is 0xe017, the 57367 in the
    // recorded call.
    const std::vector<uint8_t> addr = {2, 0, 0x17, 0xe0};
    EXPECT_TRUE(
        Receive(MsRecord(0x1a4).Block(addr, 24).Word(1).Word(0xfd).Word(12).Word(0).Word(5)));
    // The recorded call starts with the message's first word, then mission, port and key. The
    // territory byte 0xfd is not among these.
    EXPECT_THAT(N().calls, ElementsAre("connect 1 12 57367 5 0 0"));
    // A second redirect while the first connect is pending: kept, not connected.
    EXPECT_TRUE(
        Receive(MsRecord(0x1a4).Block(addr, 24).Word(2).Word(0xfd).Word(13).Word(1).Word(6)));
    EXPECT_EQ(N().calls.size(), 1u);
    EXPECT_NE(Context()->gameFlags & MS_GAME_REDIRECT_DEFERRED, 0u);
    NetGameConnectRecord result = {};
    // The result of the first connect releases the redirect that was kept, and its own values
    // arrive: 2, mission 13 and key 6. Nothing else is received in between.
    Post(NET_EVENT_GAME_CONNECT, result);
    EXPECT_THAT(N().calls, ElementsAre("connect 1 12 57367 5 0 0", "connect 2 13 57367 6 0 0"));
    EXPECT_TRUE(gm_test::R().values.empty()) << "no announcement for a replayed redirect";
}

TEST_F(MsCliMsgTest, AnErrorRedirectToAMissionWithoutGameTypeIsDropped) {
    EXPECT_TRUE(Receive(MsRecord(0x190).Word(0xffff)));
    EXPECT_TRUE(N().calls.empty());
    EXPECT_NE(m_log.Take().find("OnErrorRedirect: ms65535 mp0"), std::string::npos);
    // Looked up by type in the client's mission data, so the test does not depend on a mission
    // number. MISSIONS means that none was found, hence the assertion on the next line.
    const uint32_t outpost = MissionOfType(4);
    ASSERT_LT(outpost, MISSIONS);
    EXPECT_TRUE(Receive(MsRecord(0x190).Word(outpost)));
    EXPECT_THAT(N().calls, ElementsAre("changeMap 2 " + std::to_string(outpost) + " 0 -3 0 -1"));
    const uint32_t arena = MissionOfType(2);
    // The data need not hold a mission of type 2, so this check runs only if there is one.
    if (arena < MISSIONS) {
        EXPECT_EQ(MissionCliGetGameType(arena, 1), 1u);
    }
    // The second argument matters: asked with 1, the outpost has no game type and GAME_TYPES is
    // returned, although the redirect to it above went through.
    EXPECT_EQ(MissionCliGetGameType(outpost, 1), uint32_t(GAME_TYPES));
}

TEST_F(MsCliMsgTest, SmallMessagesReachTheirNeighbours) {
    EXPECT_TRUE(Receive(MsRecord(0x1af).Word(4)));
    EXPECT_EQ(MissionCliGetDistrict(), 4);
    EXPECT_TRUE(Receive(MsRecord(0x1aa).Word(9)));
    EXPECT_EQ(MissionCliGetServerValue(), 9u);
    const float load = 0.5f;
    uint32_t loadBits;
    // The float travels as the bits of a word, so it is copied, not converted. No rounding takes
    // place, which is why 0.5 can be compared exactly below.
    std::memcpy(&loadBits, &load, 4);
    EXPECT_TRUE(Receive(MsRecord(0x199).Word(loadBits).Word(30)));
    float value = 0;
    uint32_t word = 0;
    KcApiGetServerStats(&value, &word);
    EXPECT_EQ(value, 0.5f);
    EXPECT_EQ(word, 30u);
    EXPECT_TRUE(Receive(MsRecord(0x189)));
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_THAT(gm_test::R().values[0], ElementsAre(0x89u));
    EXPECT_TRUE(Receive(MsRecord(0x18a).Word(11)));
    EXPECT_TRUE(Receive(MsRecord(0x193).Word(2)));
    EXPECT_TRUE(Receive(MsRecord(0x1b0).Word(5).Word(1).Word(77)));
    // Seven messages make five broadcasts, so two of them change state without telling the UI. The
    // indexes below follow the order of arrival.
    ASSERT_EQ(gm_test::R().broadcasts.size(), 5u);
    EXPECT_EQ(gm_test::R().broadcasts[0].id, UI_MSG_DISTRICT);
    EXPECT_EQ(gm_test::R().broadcasts[0].words[0], 4u);
    EXPECT_EQ(gm_test::R().broadcasts[1].id, UI_MSG_MISSION_93);
    EXPECT_THAT(gm_test::R().broadcasts[2].words, ElementsAre(11u));
    // The single word 2 arrives as two words, 0 and 1, which are its two low bits from the lowest
    // up.
    EXPECT_THAT(gm_test::R().broadcasts[3].words, ElementsAre(0u, 1u));
    EXPECT_THAT(gm_test::R().broadcasts[4].words, ElementsAre(5u, 1u, 77u));
}

TEST_F(MsCliMsgTest, MatchMessagesWithoutATeam) {
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(7).Word(0)));  // white, for everyone
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(13).Word(0))); // no such type
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(18).Word(0))); // one past the table
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(7).Word(55))); // a team nobody knows
    EXPECT_TRUE(Receive(MsRecord(0x18f).Word(0).Word(0)));  // the own team only
    // Five messages went in and one is shown. The other four are accepted by Receive and then
    // dropped without a broadcast.
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_SHOW_MESSAGE));
}

// The name has 28 characters, more than the 20 of the name fields in the server messages above.
// The checks are on the shape of what is sent: one message, 0x8a, of three values.
TEST_F(MsCliMsgTest, TheCharacterCreationMessageCutsTheName) {
    const uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    MissionCliSendCharCreate(u"AVeryLongCharacterNameIndeed", bytes);
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    ASSERT_EQ(gm_test::R().values[0].size(), 3u);
    EXPECT_EQ(gm_test::R().values[0][0], 0x8au);
}

TEST_F(MsCliMsgTest, TheRedirectsTerritoryIsASignedByteAndMinus3KeepsIt) {
    const int32_t before = KcApiGetTerritory();
    // The order of the cases matters. 0xfe is 254 - 256 = -2; 0xfd is -3 and keeps what is there,
    // so it must follow a case whose result it can be seen to keep.
    for (const auto& [byte, territory] :
         {std::pair<uint32_t, int32_t>{0x05, 5}, {0xfe, -2}, {0xfd, -2}, {0x00, 0}}) {
        EXPECT_TRUE(
            Receive(MsRecord(0x1a4).Block({}, 24).Word(1).Word(byte).Word(12).Word(0).Word(5)));
        EXPECT_EQ(KcApiGetTerritory(), territory) << byte;
        // The redirect leaves a connect pending, and a further one would be put off until its
        // result. Clearing the flags lets the next case be handled at once.
        Context()->gameFlags = 0;
    }
    // The territory is kept by KcApi outside the mission context, so the value from before is put
    // back for the tests that follow.
    KcApiSetTerritory(before);
}

TEST_F(MsCliMsgTest, TheSameMapFlagNeedsTheLoadedOutpostAndAPvpConnect) {
    MapStandInCreate({0, 0, 64, 64});
    Context()->mission = 12;
    Context()->map = MISSION_MAP_OUTPOST;
    struct Case {
        uint32_t mission, pvp, map;
        // The first case meets every condition, and each of the others breaks exactly one: the PvP
        // word, the mission, then the kind of the current map.
        uint32_t sameMap;
    } cases[] = {{12, 1, MISSION_MAP_OUTPOST, 1},
                 {12, 0, MISSION_MAP_OUTPOST, 0},
                 {13, 1, MISSION_MAP_OUTPOST, 0},
                 {12, 1, MISSION_MAP_GAME, 0}};
    for (const Case& c : cases) {
        Context()->map = c.map;
        Context()->gameFlags = 0;
        gm_test::R().broadcasts.clear();
        EXPECT_TRUE(Receive(
            MsRecord(0x1a4).Block({}, 24).Word(1).Word(0xfd).Word(c.mission).Word(c.pvp).Word(5)));
        ASSERT_EQ(gm_test::R().broadcasts.size(), 1u);
        EXPECT_EQ(gm_test::R().broadcasts[0].id, UI_MSG_GAME_CONNECTING);
        // The third word is 1 for a redirect from the server; a reconnect from the stored record
        // broadcasts 0 there.
        EXPECT_THAT(gm_test::R().broadcasts[0].words, ElementsAre(c.mission, c.sameMap, 1u));
    }
    MapStandInDestroy();
    Context()->gameFlags = 0;
    gm_test::R().broadcasts.clear();
    EXPECT_TRUE(Receive(MsRecord(0x1a4).Block({}, 24).Word(1).Word(0xfd).Word(12).Word(1).Word(5)));
    EXPECT_EQ(gm_test::R().broadcasts[0].words[1], 0u) << "no map loaded";
}

TEST_F(MsCliMsgTest, TheCharacterNameTheDialogTextAndTheMatchValue) {
    struct Capture {
        static int Proc(const FrameMsgHdr* hdr, const void* param, void* result) {
            // The parameter points to a text pointer. The characters are copied during the
            // broadcast, so the check afterwards does not depend on how long the sender keeps
            // them.
            if (hdr->msgId == UI_MSG_SERVER_DIALOG)
                Text() = *static_cast<const char16_t* const*>(param);
            return FrameDefProc(hdr, param, result);
        }
        static std::u16string& Text() {
            static std::u16string text;
            return text;
        }
    };
    const FrameId frame = FrameCreate(0, 0, 0, Capture::Proc, nullptr, nullptr);
    FrameSubscribe(frame, UI_MSG_SERVER_DIALOG);
    EXPECT_TRUE(Receive(MsRecord(0x17c).Text(u"Aldra", 20)));
    EXPECT_EQ(std::u16string(MissionCliGetCharName()), u"Aldra");
    EXPECT_TRUE(Receive(MsRecord(0x19b).Text(u"The district closes soon.", 122)));
    EXPECT_EQ(Capture::Text(), u"The district closes soon.");
    EXPECT_TRUE(Receive(MsRecord(0x186).Word(42)));
    EXPECT_EQ(Context()->matchValue, 42u);
    EXPECT_TRUE(Receive(MsRecord(0x18b).Word(3)));
    // Only the newest broadcast is of interest, as the messages before it may have left their own.
    EXPECT_EQ(gm_test::R().broadcasts.back().id, UI_MSG_CREDITS_ROLL);
    EXPECT_THAT(gm_test::R().broadcasts.back().words, ElementsAre(3u));
    FrameDestroy(frame);
}
