/*
 * Feeds the cut-scene client its server messages and checks what comes out: UI broadcasts, view
 * calls, sound keys, volumes and the log. Script bytes arrive in 0x103 pieces, and an empty piece
 * builds the script, which already counts as running. 0x102 then begins it, 0xff goes before the
 * updates that fire its events, and Update() moves time on until the script ends. The client's
 * state is shared through ICiCliGet(), and the broadcasts recorded in gm_test::R() pile up until a
 * test clears or takes them.
 */
#include "CiCliTestFixture.h"

#include "Engine/Agent/AgInt.h"

#include <gmock/gmock.h>

using ci_test::Bytes;
using ci_test::W;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// An unpacked server message built slot by slot, with script pieces.
class CiRecord : public gm_test::TMsgRecord<CiRecord> {
public:
    using TMsgRecord::TMsgRecord;
    // A byte count and the piece's 1,024-byte block.
    CiRecord& Piece(const uint8_t* data, uint32_t bytes) {
        // The block goes out at its full 1,024 bytes whatever the count, with zeros after the
        // data, so bytes must be at most 1,024. A null pointer is fine with a count of 0, as
        // nothing is copied.
        Word(bytes);
        std::vector<uint8_t> block(1024, 0);
        std::copy(data, data + bytes, block.begin());
        return Bytes(block.data(), block.size());
    }
};

} // namespace

class CiCliMsgTest : public CiCliTest {
protected:
    // The script's bytes in pieces of at most `piece` bytes, then the empty piece.
    void Download(const Bytes& bytes, uint32_t piece = 1024) {
        // A script of 2,500 bytes in pieces of 1,000 goes out as 1,000, 1,000 and 500. An empty
        // script skips the loop and sends just the closing piece, which still builds a script.
        for (uint32_t at = 0; at < bytes.Size(); at += piece)
            EXPECT_TRUE(Receive(
                CiRecord(0x103).Piece(bytes.Data() + at, std::min(piece, bytes.Size() - at))));
        EXPECT_TRUE(Receive(CiRecord(0x103).Piece(nullptr, 0)));
    }

    // Returns the flags of CinematicCliUpdate(): 0 while the cut-scene goes on, 1 when this update
    // ended it or there was none to run. The camera position stays in m_position; the look-at
    // point and field of view are dropped.
    uint32_t Update(float seconds) {
        Coord3f position, lookAt;
        float fov = 0;
        uint32_t flags = 0;
        CinematicCliUpdate(seconds, &position, &lookAt, &fov, &flags);
        m_position = position;
        return flags;
    }

    Coord3f m_position = {};
};

TEST_F(CiCliMsgTest, ACutSceneDownloadsBeginsRunsAndEndsAfterItsLastEvent) {
    W().characters = {{55, {0, 0, 0}, 100}};
    Bytes script;
    for (uint32_t i = 0; i < 200; ++i) // more than one piece
        script.At(1, 1, 0).U32(i);
    script.At(10, 1, 2000).U16(100);
    script.At(19, 1, 0).U32(1).U32(0x4321).U8(50);
    Download(script, 1000);
    ASSERT_TRUE(CinematicCliIsRunning());
    EXPECT_TRUE(ICiCliGet()->bytes.Count() == 0);
    EXPECT_TRUE(gm_test::R().broadcasts.empty());
    EXPECT_EQ(SndGetKeyValue(CINE_SOUND_KEY_RUNNING), 1u);

    // Ties token 1, which the script's voice event names, to character 55. It has to come before
    // the first update, where that event at 0 fires.
    EXPECT_TRUE(Receive(CiRecord(0x101).Word(1).Word(55).Text(u"Ann", 80)));
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_CINEMATIC_BEGIN));
    EXPECT_EQ(gm_test::R().broadcasts[0].words, std::vector<uint32_t>{1});
    EXPECT_THAT(W().viewCalls, ElementsAre("mode on"));
    EXPECT_TRUE(ICiCliGet()->script->Flags() & CINE_FLAG_PLAYING);

    EXPECT_TRUE(Receive(CiRecord(0xfe).Word(3).Word(4)));
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_VALUES)[0].words, (std::vector<uint32_t>{3, 4}));
    EXPECT_TRUE(Receive(CiRecord(0xff).Word(1)));
    // The steps of 0.5, 1.0 and 0.5 seconds add up to exactly 2.0, so the event at 2,000 ms fires
    // in the third update and not before. 0x104 lets the script end after its last event; without
    // it the script would keep running.
    EXPECT_EQ(Update(0.5f), 0u);
    EXPECT_NEAR(m_position.x, 100, 1e-3f); // the game camera's view
    EXPECT_TRUE(Receive(CiRecord(0x104)));
    EXPECT_EQ(Update(1.0f), 0u); // the event at 2 s is still to come
    EXPECT_TRUE(Take(UI_MSG_CINEMATIC_FADE_IN).empty());
    EXPECT_EQ(Update(0.5f), 1u); // it fires; none remains: the cut-scene ends
    EXPECT_EQ(Take(UI_MSG_CINEMATIC_FADE_IN).size(), 1u);
    EXPECT_EQ(Ids().back(), UI_MSG_CINEMATIC_END);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(SndGetKeyValue(CINE_SOUND_KEY_RUNNING), 0u);
    // The voice is attached while it plays; the views leave cinematic mode, then the
    // script detaches the voice and gives back its characters.
    EXPECT_THAT(W().viewCalls,
                ElementsAre("mode on", "voice 55", "mode off", "unvoice 55", "view 55 37 100 0"));
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CiCliMsgTest, TheServersFinishDropsTheRestAndEndsAtTheNextUpdate) {
    Bytes script;
    script.At(10, 1, 5000).U16(100);
    Download(script);
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    EXPECT_TRUE(Receive(CiRecord(0xff).Word(1)));
    EXPECT_TRUE(Receive(CiRecord(0xfd)));
    // 0xfd does not end the script itself; the next update does. That update reaches only 0.1 s,
    // so the fade event at 5 s does not fire.
    EXPECT_TRUE(CinematicCliIsRunning());
    EXPECT_EQ(Update(0.1f), 1u);
    EXPECT_TRUE(Take(UI_MSG_CINEMATIC_FADE_IN).empty());
    EXPECT_FALSE(CinematicCliIsRunning());
}

TEST_F(CiCliMsgTest, ASecondCutSceneEndsTheFirstBeforeCollecting) {
    Bytes script;
    script.At(1, 1, 0).U32(0);
    Download(script);
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    gm_test::R().broadcasts.clear();
    // Three bytes are enough: the first piece of a new download ends the running script before its
    // bytes are stored, so the count is 3 and not 0.
    EXPECT_TRUE(Receive(CiRecord(0x103).Piece(script.Data(), 3)));
    EXPECT_THAT(Ids(), ElementsAre(UI_MSG_CINEMATIC_END));
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(ICiCliGet()->bytes.Count(), 3u);
    EXPECT_EQ(m_log.Take(), "Debug: Cinematic already running (map #0)\n");
    // An empty cut-scene replaces a running one the same way, with its own messages.
    EXPECT_TRUE(Receive(CiRecord(0x103).Piece(script.Data() + 3, script.Size() - 3)));
    EXPECT_TRUE(Receive(CiRecord(0x103).Piece(nullptr, 0)));
    gm_test::R().broadcasts.clear();
    // The second script is built but not begun, yet it counts as running, so the UI gets an end
    // before the new begin. This begin carries no words, unlike the 1 sent for 0x102, and the flag
    // message follows for a word of 1 but not for 0.
    EXPECT_TRUE(Receive(CiRecord(0x100).Word(1)));
    EXPECT_THAT(Ids(),
                ElementsAre(UI_MSG_CINEMATIC_END, UI_MSG_CINEMATIC_BEGIN, UI_MSG_CINEMATIC_FLAG));
    EXPECT_TRUE(gm_test::R().broadcasts[1].words.empty());
    EXPECT_TRUE(CinematicCliIsRunning());
    EXPECT_TRUE(ICiCliGet()->script->Flags() & CINE_FLAG_PLAYING);
    EXPECT_TRUE(Receive(CiRecord(0x100).Word(0)));
    EXPECT_EQ(Ids().back(), UI_MSG_CINEMATIC_BEGIN);
}

TEST_F(CiCliMsgTest, MessagesThatNeedAScriptAreDroppedWithoutOne) {
    // Without a script 0xfd and 0xfe are dropped silently, so the log is checked before the other
    // four messages, which do leave a line.
    EXPECT_TRUE(Receive(CiRecord(0xfd)));
    EXPECT_TRUE(Receive(CiRecord(0xfe).Word(1).Word(2)));
    EXPECT_EQ(m_log.Take(), "");
    EXPECT_TRUE(Receive(CiRecord(0xff).Word(1)));
    EXPECT_TRUE(Receive(CiRecord(0x101).Word(1).Word(2).Text(u"Ann", 80)));
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    EXPECT_TRUE(Receive(CiRecord(0x104)));
    const std::string log = m_log.Take();
    for (const char* name : {"CinematicCliStartTrack", "CinematicCliAddCharToken",
                             "CinematicCliBegin", "CinematicCliFinish"})
        EXPECT_THAT(log, HasSubstr(name));
    EXPECT_TRUE(gm_test::R().broadcasts.empty());
    EXPECT_FALSE(CinematicCliIsRunning());
    uint32_t flags = Update(0.1f);
    EXPECT_EQ(flags, 1u);
    EXPECT_THAT(m_log.Take(), HasSubstr("CinematicCliUpdate: no script"));
    // A built script that was not begun gives no values to the UI.
    Download(Bytes());
    EXPECT_TRUE(Receive(CiRecord(0xfe).Word(1).Word(2)));
    EXPECT_TRUE(gm_test::R().broadcasts.empty());
}

TEST_F(CiCliMsgTest, TheSkipIsSentOnlyWhileAScriptExists) {
    CinematicCliSendSkip();
    EXPECT_TRUE(gm_test::R().values.empty());
    // A built script is enough for the skip to be sent; it need not have begun.
    Download(Bytes());
    CinematicCliSendSkip();
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_EQ(gm_test::R().values[0], std::vector<uintptr_t>{0x62});
}

TEST_F(CiCliMsgTest, TheResetEndsQuietlyAndForgetsTheDownload) {
    Download(Bytes());
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    EXPECT_TRUE(Receive(CiRecord(0x103).Piece(Bytes().Data(), 1))); // ends the running one
    ICiCliGet()->agent = 9;
    gm_test::R().broadcasts.clear();
    CinematicCliReset();
    EXPECT_TRUE(gm_test::R().broadcasts.empty());
    EXPECT_EQ(ICiCliGet()->bytes.Count(), 0u);
    EXPECT_EQ(CinematicCliGetAgent(), 0u);
    // The second round resets a script that is playing. No end reaches the UI, but the views still
    // leave cinematic mode.
    Download(Bytes());
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    gm_test::R().broadcasts.clear();
    CinematicCliReset();
    EXPECT_TRUE(gm_test::R().broadcasts.empty());
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_EQ(W().viewCalls.back(), "mode off");
}

TEST_F(CiCliMsgTest, ACutSceneWithoutACameraIsRejectedAtItsFirstUpdate) {
    W().answerCamera = false;
    Bytes script;
    script.At(10, 1, 0).U16(1);
    Download(script);
    EXPECT_TRUE(Receive(CiRecord(0x102)));
    EXPECT_TRUE(Receive(CiRecord(0xff).Word(1)));
    // Without a camera the update returns the same 1 as a normal end, so the log line is what
    // tells the two apart.
    EXPECT_EQ(Update(0.1f), 1u);
    EXPECT_FALSE(CinematicCliIsRunning());
    EXPECT_THAT(m_log.Take(), HasSubstr("Cinematic Camera: mission="));
}

TEST_F(CiCliMsgTest, TheCinematicAgentIsKeptFromItsCreateToItsDestroy) {
    ASSERT_TRUE(PropGet(PROP_SLOT_CINEMATIC_CLI)); // made with the context: definition 5 registered
    // The factory is taken from the agent context's definition table and called directly; it hands
    // back the notify function that receives the later create and destroy events.
    AgentClassFactoryFunc create = AgentContextGet()->def[KV_AGENTDEF_CINEMATIC].classFactoryFunc;
    ASSERT_TRUE(create);
    AgentNotifyFunc notify = nullptr;
    void* data = &notify;
    float radius[3] = {};
    uint32_t mask[3] = {};
    create(42, 0, 0, &notify, &data, radius, mask);
    ASSERT_TRUE(notify);
    EXPECT_EQ(CinematicCliGetAgent(), 42u);
    EXPECT_EQ(m_log.Take(), "");
    // A destroy clears the stored agent only when the ids match, so 41 leaves 42 in place.
    notify({NOTIFY_DESTROY, 41, KV_AGENTDEF_CINEMATIC, nullptr, 0, 0, nullptr, 0}); // another agent
    EXPECT_EQ(CinematicCliGetAgent(), 42u);
    notify({NOTIFY_DESTROY, 42, KV_AGENTDEF_CINEMATIC, nullptr, 0, 0, nullptr, 0});
    EXPECT_EQ(CinematicCliGetAgent(), 0u);
    notify({NOTIFY_CREATE, 43, KV_AGENTDEF_CINEMATIC, nullptr, 0, 0, nullptr, 0});
    EXPECT_EQ(CinematicCliGetAgent(), 43u);
    create(44, 9, 0, &notify, &data, radius, mask); // server data: logged, still taken
    EXPECT_EQ(CinematicCliGetAgent(), 44u);
    EXPECT_THAT(m_log.Take(), HasSubstr("server data for the cinematic agent"));
}

TEST_F(CiCliMsgTest, TheEndRestoresTheVolumesOnlyWhenTheScriptChangedThem) {
    for (bool changed : {false, true}) {
        SndSetVolume(1, 0.5f);
        Bytes script;
        if (changed)
            script.At(13, 1, 0).U8(1).U8(20).U16(0);
        Download(script);
        EXPECT_TRUE(Receive(CiRecord(0x102)));
        EXPECT_TRUE(Receive(CiRecord(0xff).Word(1)));
        // Fires the volume event at 0, if there is one, but does not end the script, as no 0x104
        // was sent. If it ended here, the 0.25 set next would survive in both passes.
        Update(0.1f);
        SndSetVolume(1, 0.25f); // the player's change while it runs
        EXPECT_TRUE(Receive(CiRecord(0xfd)));
        EXPECT_EQ(Update(0.1f), 1u);
        // With the event, the end puts back the 0.5 from before the script and the player's 0.25
        // is lost; without it, 0.25 stays.
        EXPECT_NEAR(SndGetVolume(1), changed ? 0.5f : 0.25f, 1e-3f) << changed;
    }
}
