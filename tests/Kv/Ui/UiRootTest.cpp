// The Root on the frame tree: its children, the chat lines into the chat log, the
// upkeep while no game view is up, web pages and their warning, the leave confirmation,
// the timed notices and the exit question by UI state.
#include "ChatLogTest.h"
#include "UiCtlTest.h"
#include "UiGameTestSeams.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiRoot.h"
#include "Kv/Ui/UiScreen.h"

#include "Base/Os/Stress.h"
#include "Base/Services/Url.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Frame/FrameObject.h"
#include "Kv/Param/Param.h"

namespace {

struct RootSeen {
    uint32_t upkeeps = 0;
    uint32_t disconnects = 0;
    // Addresses passed to the open hook, in UTF-16. The broadcasts in urls carry narrow text, so
    // the same page appears in two forms.
    std::vector<std::u16string> opened;
    std::vector<std::pair<uint32_t, std::string>> urls; // broadcast, address
    std::vector<std::vector<uint32_t>> leaves;
    // The bool is true when UiRootOnWindowMove itself was registered; a removal, or the
    // registration of another handler, records false.
    std::vector<std::pair<uint32_t, bool>> handlers; // event, added
    uint32_t iconLists = 0;
    uint32_t minimizes = 0;
};

// The record sits behind a function so that the captureless lambdas, which must convert to plain
// function pointers, can reach it without a capture.
RootSeen& R() {
    static RootSeen seen;
    return seen;
}

// Frame proc of a listener that stands outside the root. It notes what goes over the broadcasts,
// so tests see what other frames would be told and not just what the root did internally.
int RootTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_URL_OPENED:
    case UI_MSG_URL_DECLINED:
        R().urls.emplace_back(hdr->msgId, static_cast<const char*>(param));
        break;
    case UI_MSG_LEAVE_GAME: {
        // Copied into a plain vector so that tests can compare a whole series of leaves with a
        // literal, flagA first.
        auto leave = static_cast<const UiRootLeaveMsg*>(param);
        R().leaves.push_back({leave->flagA, leave->flagB});
        break;
    }
    default:
        break;
    }
    // The recorded messages go on to the default proc too, so the listener observes without
    // consuming.
    return FrameDefProc(hdr, param, result);
}

// Network calls of the mission client, filled in by position: an entry must stay in the order of
// the struct's members. Nine do nothing and the fifth counts a disconnect, which is how a test
// sees that the game was left.
const MissionCliNetCalls& RootTestNetCalls() {
    static const MissionCliNetCalls calls = {
        [](uint32_t, uint32_t, const IoAddr*, uint32_t, uint32_t, uint32_t) {},
        [](int32_t, uint32_t, uint32_t, int32_t, const char16_t*, const uint8_t*, const uint8_t*,
           uint32_t) {},
        [] {},
        [](uint32_t) {},
        [] { ++R().disconnects; },
        [](const uintptr_t*, uint32_t) {},
        [](float, EventHandler, uint32_t) {},
        [](EventHandler, uint32_t) {},
        [](uint32_t, EventHandler, int32_t) {},
        [](uint32_t, EventHandler) {},
    };
    return calls;
}

} // namespace

class UiRootTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp(); // message boxes need the device, fonts and art
        // The status icon sees an idle downloader: these tests have no file client to track.
        static const DnStatDownloader idle = {
            [] { return false; }, [](uint32_t* bytes) { *bytes = 0; }, [](uint32_t, uint32_t) {},
            [] {}};
        DnStatTestSetDownloader(&idle);
        TextStartup();
        AgentContextRegister();
        // The create and destroy procs are registered before PropContextCreate, so both client
        // slots have their procs by the time the context is made.
        PropRegisterCreateProc(PROP_SLOT_CHAR_CLI, CharCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_CHAR_CLI, CharCliContextDestroy);
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        // Kept so that TearDown can make it current again before the test's own context is
        // destroyed.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // With the context clock a test moves time itself through TimeAdvance; the play time test
        // passes three hours this way without waiting. TearDown returns to the system clock.
        TimeUseContextClock();
        TimeSetRealTime(0x12345678, 0x01d00000, 1000);
        static const ChatLogTestSeams chatSeams = {
            [](uint32_t, EventHandler, int32_t) {},
            [](uint32_t, EventHandler) {},
            [](uint32_t, uint32_t) {},
            [] {},
        };
        ChatLogTestSetSeams(&chatSeams);
        CommCliTestReset();
        // Must come before the root is created: the chrome test expects the one handler and the
        // one icon list recorded during that creation.
        R() = RootSeen();
        MissionCliTestSetNetCalls(&RootTestNetCalls());
        UiContextCreate();
        // Stands in for the system's browser: the address is noted and no page opens.
        UrlTestSetOpenProc([](const char16_t* url) -> intptr_t {
            R().opened.push_back(url);
            return 33;
        });
        // Filled in by position: upkeep, handler added, handler removed, icon list, minimise. It
        // has to be installed before the root frame is created, since the root registers its
        // window handler at that point.
        static const UiRootTestSeams seams = {
            [] { ++R().upkeeps; },
            [](uint32_t id, EventHandler handler, int32_t) {
                R().handlers.emplace_back(id, handler == UiRootOnWindowMove);
            },
            [](uint32_t id, EventHandler) { R().handlers.emplace_back(id, false); },
            [](HandleRec* list) { R().iconLists += list != nullptr; },
            [] { ++R().minimizes; },
        };
        UiRootTestSetSeams(&seams);
        // The "Game" child answers the state query through its pregame stand-in.
        static const UiGameHooks gameHooks = [] {
            // Starts from the product hooks and replaces two of them, so the remaining behaviour
            // of the Game child is the real one.
            UiGameHooks hooks = UiGameProductHooks();
            hooks.downloadMode = [](uint32_t) {};
            hooks.pregameProc = UiGamePregameStandInProc;
            return hooks;
        }();
        UiGameTestSetHooks(&gameHooks);
        LdFrameTestSetSeams(&UiGameTestLdSeams());
        UiGameTestPregameGet() = UiGameTestPregame();
        // The listener is made and subscribed ahead of the root, so no later broadcast can pass it
        // by.
        m_listener = FrameCreate(0, 0, 0, RootTestListener, nullptr, nullptr);
        for (uint32_t msg : {uint32_t(UI_MSG_URL_OPENED), uint32_t(UI_MSG_URL_DECLINED)})
            FrameSubscribe(m_listener, msg);
        FrameSubscribe(m_listener, UI_MSG_LEAVE_GAME);
        // Created last, because its proc runs at once and uses the contexts, seams and hooks set
        // above. A failed check after it ends SetUp fatally, and the test body is then skipped.
        m_root = FrameCreate(0, 0, 0, UiRootFrameProc, nullptr, u"Root");
        ASSERT_TRUE(FrameIsValid(m_root));
    }
    // Undoes SetUp. The frames go first, while the seams, the UI context and the property context
    // they were built on still exist. The base fixture goes last because it was set up first.
    void TearDown() override {
        FrameDestroy(m_root);
        FrameDestroy(m_listener);
        UiRootTestSetSeams(nullptr);
        UiGameTestSetHooks(nullptr);
        // The shell turned background-download tracking on: later suites start without it.
        DnStatEnableDownloadTracking(false);
        DnStatTestSetDownloader(nullptr);
        UiGameTestPregameGet() = UiGameTestPregame();
        LdFrameTestSetSeams(nullptr);
        UrlTestSetOpenProc(nullptr);
        UiContextDestroy();
        MissionCliTestSetNetCalls(nullptr);
        // The territory is set by the rating test and outlives the frames, so it is cleared here
        // for later tests.
        KcApiAccountTestSetTerritory(0);
        ChatLogTestSetSeams(nullptr);
        CommCliTestReset();
        // The previous context becomes current before m_context is destroyed, so the current
        // pointer does not refer to a destroyed context.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        TimeUseSystemClock();
        UiCtlTest::TearDown();
    }
    // Builds the coded form of a text with parameters, for comparison with what the code under
    // test shows. The nested names in chat lines are made by feeding one result into the next
    // call.
    static std::u16string Text(uint32_t id, std::initializer_list<TextParam> params) {
        std::vector<TextParam> list(params);
        // The list is passed as a bare pointer without a count, so the end marker is what stops
        // the reader.
        list.push_back(TEXT_PARAM_END);
        return chat_test::Coded(TextEncodeIdParams(id, list.data()));
    }
    // Broadcasts a login state. In these tests {0, 0} leaves the chat log absent, while {0, 1} or
    // {1, 0} brings it up.
    void Login(uint32_t a, uint32_t b) {
        const UiRootLoginMsg login = {a, b};
        FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
    }
    // Announces the start of one rendered frame, the message on which the root does its upkeep.
    void RenderBegin() {
        FrameRenderBeginMsg begin = {0.016f, 0.016f, nullptr};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, &begin, nullptr);
    }
    // Delivers a timer message straight to the root's classes. No real timer has to run out, so a
    // test decides when the root's timer code runs, and how often.
    void Timer(uint32_t code) {
        FrameTimerMsg timer = {code, 300};
        FrameMsgSendToClasses(FrameFromId(m_root), FRAME_MSG_TIMER, &timer, nullptr);
    }
    // Raises a child's notification to the root as if the user had used that control. The child is
    // looked up at the moment of the call, so after a box was replaced this reaches the new one.
    void Press(int32_t child, uint32_t notifyId) {
        FrameNotifyParent(FrameGetChild(m_root, child), notifyId, nullptr, nullptr);
    }
    // Reads the whole log as text plus "@" and one character for the channel. That character is
    // '0' plus the number, so channel 3 gives "@3" and channel 11 gives "@;", as 48 + 11 is 59.
    std::vector<std::u16string> Lines() {
        std::vector<std::u16string> lines;
        uint32_t index = 0, type = 0;
        uint64_t time = 0;
        // ChatLogEnum moves index on by itself and returns null after the last line, which ends
        // the loop.
        while (const char16_t* text = ChatLogEnum(&index, &type, &time))
            lines.push_back(chat_test::Coded(text) + u"@" + char16_t(u'0' + type));
        return lines;
    }
    FrameId m_root = 0;
    FrameId m_listener = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};

TEST_F(UiRootTest, TheRootMakesItsChildrenAndAllowsTheDownloadIndicator) {
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t style;
    } children[] = {{2, u"Game", 0},
                    {3, u"BtnExit", 0x20000},
                    {4, u"BtnRestore", 0x1020000},
                    {5, u"BtnMin", 0x820000}};
    for (const auto& child : children) {
        FrameId id = FrameGetChild(m_root, child.code);
        ASSERT_TRUE(FrameIsValid(id)) << child.code;
        EXPECT_EQ(FrameFindChildByName(FrameFromId(m_root), child.name), FrameFromId(id));
        // The upper 16 bits are compared, so the lower style bits may change without breaking the
        // test. The three button values are the ones the image index test maps to pictures.
        EXPECT_EQ(FrameGetStyle(id) & 0xFFFF0000, child.style) << child.code;
    }
    EXPECT_EQ(FrameGetLayer(FrameGetChild(m_root, 2)), -1);
    EXPECT_TRUE(FrameHasClass(m_root, UiRootExitProc));
    // This switch is global and the root turned it on, which is why TearDown turns it off again.
    EXPECT_TRUE(DnStatIsDownloadTrackingEnabled());
    uint32_t count = 0;
    const uint32_t(*hotkeys)[2] = UiRootGetHotkeys(&count);
    ASSERT_EQ(count, 4u);
    // The rows are flattened to key, flags, key, flags, so their order counts as well. Keys 174
    // and 41 are the ones that the screenshot and graph tests send.
    EXPECT_EQ((std::vector<uint32_t>{hotkeys[0][0], hotkeys[0][1], hotkeys[1][0], hotkeys[1][1],
                                     hotkeys[2][0], hotkeys[2][1], hotkeys[3][0], hotkeys[3][1]}),
              (std::vector<uint32_t>{174, 5, 187, 5, 72, 0x29, 41, 0x21}));
}

TEST_F(UiRootTest, TheLoginStartsTheChatAndItsLinesReachTheLog) {
    const std::u16string text = chat_test::Coded(TextEncodeId(3000));
    CommCliChatMsg early = {1, text.c_str()};
    // Sent before the login, when there is no log to take it. The final comparison has a single
    // "@1" line, which proves that this one was dropped and not held back.
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &early, nullptr);
    Login(0, 0);
    EXPECT_FALSE(ChatLogExists());
    Login(0, 1);
    ASSERT_TRUE(ChatLogExists());

    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &early, nullptr);
    // The third member is a tag shown with the name. The next message has an empty one and must
    // skip the tagging step.
    const CharCliChatNameMsg named = {u"Ann", text.c_str(), u"TAG", 3};
    FrameBroadcast(UI_MSG_CHAT_NAME, &named, nullptr);
    const CharCliChatNameMsg untagged = {u"Bee", text.c_str(), u"", 4};
    FrameBroadcast(UI_MSG_CHAT_NAME, &untagged, nullptr);
    // The expected text is built from the inside out: the name in text 8, name and tag in 2067,
    // then that and the message in 1643.
    const std::u16string ann = Text(8, {TextParamText(7, u"Ann")});
    // The inner text for the tag is a temporary. It lives until the end of this full expression,
    // so its pointer is still valid while the outer text is encoded.
    const std::u16string tagged =
        Text(2067, {TextParamText(10, ann.c_str()),
                    TextParamText(11, Text(8, {TextParamText(7, u"TAG")}).c_str())});
    const std::u16string bee = Text(8, {TextParamText(7, u"Bee")});
    EXPECT_EQ(Lines(),
              (std::vector<std::u16string>{
                  text + u"@1",
                  Text(1643, {TextParamText(10, tagged.c_str()), TextParamText(11, text.c_str())}) +
                      u"@3",
                  Text(1643, {TextParamText(10, bee.c_str()), TextParamText(11, text.c_str())}) +
                      u"@4"}));
}

TEST_F(UiRootTest, TheUpkeepRunsOnlyWhileNoGameViewIsUp) {
    // The count goes 1, 1, 2, 2 over the four frames: it rises before the view exists, stands
    // still while the view is up, rises after the leave, and stands still again after the second
    // kind of view message.
    RenderBegin();
    EXPECT_EQ(R().upkeeps, 1u);
    Login(1, 0);
    const uint32_t connecting[3] = {0, 0, 1}; // the game view finishes a loading screen
    FrameBroadcast(UI_MSG_GAME_CONNECTING, connecting, nullptr);
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    RenderBegin();
    EXPECT_EQ(R().upkeeps, 1u);
    // The leave both disconnects once and ends the state in which the upkeep is held back, so the
    // next frame counts again.
    const UiRootLeaveMsg leave = {1, 1};
    FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
    EXPECT_EQ(R().disconnects, 1u);
    RenderBegin();
    EXPECT_EQ(R().upkeeps, 2u);
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED_B, nullptr, nullptr);
    RenderBegin();
    EXPECT_EQ(R().upkeeps, 2u);
}

TEST_F(UiRootTest, AGameViewBeforeAnyLoginLeavesTheChatAlone) {
    RenderBegin();
    // No login has happened, so there is no chat to bring up yet. The view still has to stop the
    // upkeep, and the later login must still be able to create the log.
    FrameBroadcast(UI_MSG_GAME_VIEW_CREATED, nullptr, nullptr);
    EXPECT_FALSE(ChatLogExists());
    RenderBegin();
    EXPECT_EQ(R().upkeeps, 1u) << "the upkeep stops all the same";
    Login(1, 0);
    EXPECT_TRUE(ChatLogExists());
}

TEST_F(UiRootTest, WebPagesOpenAtOnceOrAfterTheWarningOfTheirKind) {
    // Both kinds are switched off here and on together further down, so the flags read at the end
    // show which kind the page belonged to.
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 0);
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_WIKI, 0);
    FrameBroadcast(UI_MSG_OPEN_URL, "https://example.org/a", nullptr);
    EXPECT_EQ(R().opened, (std::vector<std::u16string>{u"https://example.org/a"}));
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING));

    PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 1);
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_WIKI, 1);
    FrameBroadcast(UI_MSG_OPEN_URL, "https://example.org/b", nullptr);
    FrameId first = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
    ASSERT_TRUE(FrameIsValid(first));
    EXPECT_EQ(FrameGetStyle(first) & 0xFFF000, 0x2B000u);
    // A new request while a warning is up replaces the box. Page b is then forgotten: it appears
    // neither as opened nor as declined in the list below.
    FrameBroadcast(UI_MSG_OPEN_URL, "https://example.org/c", nullptr);
    FrameId second = FrameGetChild(m_root, UI_ROOT_CHILD_URL_WARNING);
    EXPECT_FALSE(FrameIsValid(first));
    ASSERT_TRUE(FrameIsValid(second));
    // Button 2 reports the page as declined without opening it. The next press still reaches the
    // box, so one page can produce both reports, in this order.
    Press(UI_ROOT_CHILD_URL_WARNING, DLG_MSG_NOTIFY_BTN2);
    // The check state travels in the pointer value itself, with 1 for set. A set mark at the
    // moment of confirming is what turns the warning off for this kind of page.
    FrameSendMessage(second, DLG_MSG_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(1)),
                     nullptr);
    Press(UI_ROOT_CHILD_URL_WARNING, DLG_MSG_NOTIFY_BTN5);
    EXPECT_EQ(R().opened.back(), u"https://example.org/c");
    EXPECT_EQ(R().urls, (std::vector<std::pair<uint32_t, std::string>>{
                            {UI_MSG_URL_OPENED, "https://example.org/a"},
                            {UI_MSG_URL_DECLINED, "https://example.org/c"},
                            {UI_MSG_URL_OPENED, "https://example.org/c"}}));
    // Only the generic warning went off.
    EXPECT_EQ(PrefGetFlag(UI_ROOT_PREF_WARN_URL_GENERIC), 0u);
    EXPECT_EQ(PrefGetFlag(UI_ROOT_PREF_WARN_URL_WIKI), 1u);
}

TEST_F(UiRootTest, TheLeaveConfirmationAnswersAndLeaves) {
    // Starts at a value that is neither answer, so the 0 below must have been written by the root
    // and cannot be left over.
    uint32_t confirmed = 7;
    FrameBroadcast(UI_MSG_QUERY_LEAVE_CONFIRMED, nullptr, &confirmed);
    EXPECT_EQ(confirmed, 0u);
    const uint32_t flag = 1;
    FrameBroadcast(UI_MSG_CONFIRM_LEAVE_GAME, &flag, nullptr);
    FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_LEAVE);
    ASSERT_TRUE(FrameIsValid(box));
    // The mask keeps bits 12 to 23 of the style, the part in which the boxes of these tests
    // differ.
    EXPECT_EQ(FrameGetStyle(box) & 0xFFF000, 0x89000u);
    // Button 5 confirms: a single leave message goes out with both flags set, and from then on the
    // query answers 1.
    Press(UI_ROOT_CHILD_LEAVE, DLG_MSG_NOTIFY_BTN5);
    EXPECT_EQ(R().leaves, (std::vector<std::vector<uint32_t>>{{1, 1}}));
    FrameBroadcast(UI_MSG_QUERY_LEAVE_CONFIRMED, nullptr, &confirmed);
    EXPECT_EQ(confirmed, 1u);
}

TEST_F(UiRootTest, ThePlayTimeNoticeComesOnceAnHourOnTheTimersGrid) {
    Login(1, 0);
    // Drops whatever the login may have shown, so a count above zero in the loop comes from the
    // timer.
    CommCliTestReset();
    // Every 300 s; the first notice an hour after the login, the next an hour later.
    std::vector<uint32_t> noticeTicks;
    for (uint32_t tick = 1; tick <= 36; ++tick) {
        // The clock moves before the timer fires, so the handler sees the new time. 36 steps of
        // 300,000 ms make three hours, and tick 12 falls exactly on 3,600 s.
        TimeAdvance(300000);
        Timer(1);
        if (CommCliTestShownCount()) {
            noticeTicks.push_back(tick);
            EXPECT_EQ(CommCliTestShownChannel(0), 2u);
            // Ticks 12, 24 and 36 give 60, 120 and 180 minutes. The other text is used above 120,
            // not at it, so of these three only the last has 31477.
            const uint32_t minutes = tick * 5;
            const std::u16string elapsed =
                chat_test::Coded(ConstTimeFormatSimpleElapsed(minutes * 60));
            EXPECT_EQ(chat_test::Coded(CommCliTestShownText(0)),
                      Text(minutes > 120 ? 31477 : 31476, {TextParamText(10, elapsed.c_str())}));
            // Cleared after a notice, so the count tested on the next tick refers to that tick
            // alone.
            CommCliTestReset();
        }
    }
    EXPECT_EQ(noticeTicks, (std::vector<uint32_t>{12, 24, 36}));
}

TEST_F(UiRootTest, TheRatingNoticeNeedsTerritoryOneAndItsPreference) {
    // The two conditions are switched on one after the other: neither, then the territory without
    // the preference, then both. The notice may appear only at the last step.
    PrefSetFlag(UI_ROOT_PREF_RATING, 0);
    Timer(0);
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_RATING));
    KcApiAccountTestSetTerritory(1);
    Timer(0);
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_RATING));
    PrefSetFlag(UI_ROOT_PREF_RATING, 1);
    Timer(0);
    FrameId notice = FrameGetChild(m_root, UI_ROOT_CHILD_RATING);
    ASSERT_TRUE(FrameIsValid(notice));
    EXPECT_EQ(FrameFindChildByName(FrameFromId(m_root), u"RatingKorea"), FrameFromId(notice));
    // The timer keeps firing while the notice is up. It must leave the existing frame in place and
    // not start a second one or restart the fade.
    Timer(0);
    EXPECT_EQ(FrameGetChild(m_root, UI_ROOT_CHILD_RATING), notice);

    // It fades in, lets the mouse through and shows its art; 3.5 s on it fades out and goes.
    EXPECT_LT(FrameGetOpacity(notice), 0.5f);
    // Preset to the client area, so the answer NONE has to come from the notice and means that the
    // mouse goes through it.
    uint32_t hit = FRAME_NC_CLIENT;
    FrameHitTestMsg test = {1, 1, 10, 10, &hit};
    FrameMsgSendToClasses(FrameFromId(notice), FRAME_MSG_HIT_TEST, &test, nullptr);
    EXPECT_EQ(hit, uint32_t(FRAME_NC_NONE));
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED); // art is drawn for a mode
    FrameSetRect(m_root, {0, 0}, {1024, 768});
    FrameSetRect(notice, {0, 0}, {256, 128});
    // Old records are dropped and the content is cleared, so the art found after the update was
    // drawn in that update and not earlier.
    g_uiCtlRecords.clear();
    FrameContentClear(notice);
    Update(0.3f);
    EXPECT_NEAR(FrameGetOpacity(notice), 1.0f, 0.01f);
    EXPECT_TRUE(std::any_of(g_uiCtlRecords.begin(), g_uiCtlRecords.end(), [&](const auto& r) {
        return r.frameId == notice && r.kind == UI_CTL_CONTENT_ART && r.art == 0x0101A030;
    }));
    // The notice's own timer, sent by hand so that nothing waits 3.5 s. It starts the fade and
    // does not destroy the frame at once, hence the check that the frame is still valid.
    FrameTimerMsg fade = {2, 3.5f};
    FrameMsgSendToClasses(FrameFromId(notice), FRAME_MSG_TIMER, &fade, nullptr);
    EXPECT_TRUE(FrameIsValid(notice));
    Update(0.3f);
    // The first update carries the fade to its end. This one, of zero length, gives the frame
    // system another pass, after which the frame has to be gone.
    Update(0.0f);
    EXPECT_FALSE(FrameIsValid(notice));
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_RATING));
}

TEST_F(UiRootTest, TheExitQuestionFollowsTheUiState) {
    // In these states the exit message brings up no question, so there must be no box to find.
    for (uint32_t state : {0u, 1u, 7u, 9u}) {
        UiGamePregameStandInSetState(state);
        FrameBroadcast(UI_MSG_EXIT, nullptr, nullptr);
        EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT)) << state;
    }
    UiGamePregameStandInSetState(UI_STATE_PREGAME_CHAR_SELECT);
    FrameBroadcast(UI_MSG_EXIT, nullptr, nullptr);
    FrameId box = FrameGetChild(m_root, UI_ROOT_CHILD_EXIT);
    ASSERT_TRUE(FrameIsValid(box));
    EXPECT_EQ(FrameGetStyle(box) & 0xFFF000, 0x354000u);
    EXPECT_TRUE(FrameHasClass(box, UiCtlDlgProc)) << "the box's border";
    Press(UI_ROOT_CHILD_EXIT, DLG_MSG_NOTIFY_BTN4); // outside the game: closes
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT));
    EXPECT_TRUE(R().leaves.empty());

    // In the game the style differs from the one above by the bit 0x1000, and button 6 leaves with
    // the flags {1, 0}. The options window is opened first to show that leaving closes it along
    // with the question.
    UiGamePregameStandInSetState(UI_STATE_GAME);
    FrameBroadcast(UI_MSG_OPTIONS, nullptr, nullptr);
    EXPECT_TRUE(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS));
    FrameBroadcast(UI_MSG_EXIT, nullptr, nullptr);
    EXPECT_EQ(FrameGetStyle(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT)) & 0xFFF000, 0x355000u);
    Press(UI_ROOT_CHILD_EXIT, DLG_MSG_NOTIFY_BTN6);
    EXPECT_EQ(R().leaves, (std::vector<std::vector<uint32_t>>{{1, 0}}));
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_EXIT));
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS));

    FrameBroadcast(UI_MSG_OPTIONS, nullptr, nullptr);
    FrameBroadcast(UI_MSG_OPTIONS, nullptr, nullptr); // toggles
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS));
    // The options were just toggled shut, so a window found after this message would be a new one;
    // while loading none may open.
    UiGamePregameStandInSetState(UI_STATE_LOADING);
    FrameBroadcast(UI_MSG_OPTIONS, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(m_root, UI_ROOT_CHILD_OPTIONS));
}

using UiRootDeathTest = UiRootTest;

TEST_F(UiRootDeathTest, ASecondRootAsserts) {
    // The fixture already made one root, so this is the second. The death test runs the statement
    // in a child process, and the root of this process goes on unharmed.
    EXPECT_DEATH(FrameCreate(0, 0, 0, UiRootFrameProc, nullptr, u"Root"), "s_count");
}

#if defined(_WIN32)
// A failed self-test slice ends the program through the failure box, captioned "Quorvast".
TEST_F(UiRootDeathTest, TheStressOptionEndsTheProgramWhenTheSelfTestFails) {
    ParamSetValue(PARAM_VALUE_STRESS, 1);
    // The box would wait for a user. Printing it to stderr instead lets the death test match its
    // output, and the caption is put first so that the pattern can begin with it.
    OsStressTestSetBoxProc([](const char* text, const char* caption) {
        std::fprintf(stderr, "box: %s | %s\n", caption, text);
    });
    // Runs in a child process: one self-test, then the damage, then up to 200 frames to give the
    // sliced test time to reach it. If the loop came to its end without an exit, the test would
    // fail.
    EXPECT_EXIT(
        {
            OsStressTest(1);
            OsStressTestCorrupt();
            for (int i = 0; i < 200; ++i)
                RenderBegin();
        },
        ::testing::ExitedWithCode(1), "box: Quorvast");
    // The child's exit changes nothing in this process, so the box hook and the option are put
    // back here.
    OsStressTestSetBoxProc(nullptr);
    ParamSetValue(PARAM_VALUE_STRESS, 0);
}
#endif

// A player's plain line names the player; on channel 11 an observer sees it as 1644.
TEST_F(UiRootTest, PlayerLinesNameThePlayerAndObserversSeeChannel11Apart) {
    Login(1, 1);
    const std::u16string name = Text(8, {TextParamText(7, u"Cid")});
    const std::u16string text = chat_test::Coded(TextEncodeId(3001));
    TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    // A player's number is the index into this array. Three entries make index 2 valid, while
    // player 7 stays outside it.
    while (players.Count() < 3)
        players.Add(CharCliPlayer{});
    // The entry gets its own copy because the local string dies with the test body, before
    // TearDown destroys the context.
    players[2].displayName = StrDup(name.c_str());
    // Four lines result: channels 3 and 11 as a player, then the same two as an observer. Only the
    // last combination uses text 1644; an observer's line on channel 3 keeps 1643.
    for (bool observer : {false, true}) {
        MissionCliTestSetObserver(observer);
        for (uint32_t channel : {3u, 11u}) {
            const CharCliChatPlainMsg line = {2, text.c_str(), channel};
            FrameBroadcast(UI_MSG_CHAT_PLAIN, &line, nullptr);
        }
    }
    const CharCliChatPlainMsg unknown = {7, text.c_str(), 3}; // no such player: nothing
    FrameBroadcast(UI_MSG_CHAT_PLAIN, &unknown, nullptr);
    MissionCliTestSetObserver(false);
    auto line = [&](uint32_t id, char16_t channel) {
        return Text(id, {TextParamText(10, name.c_str()), TextParamText(11, text.c_str())}) + u"@" +
               channel;
    };
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{line(1643, u'3'), line(1643, u';'),
                                                    line(1643, u'3'), line(1644, u';')}));
}

// The window's move, size and mode reach the preferences; the chrome buttons stand in for
// a missing window frame and restore or minimise the window.
TEST_F(UiRootTest, TheWindowChromeFollowsTheDisplayModeAndKeepsItsPreferences) {
    EXPECT_EQ(R().handlers, (std::vector<std::pair<uint32_t, bool>>{{EVENT_WINDOW_MOVE, true}}));
    EXPECT_EQ(R().iconLists, 1u);
    for (int32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(m_root, code), UiRootChromeBtnProc)) << code;
    EXPECT_TRUE(UiRootTestGetChromeImages());

    // Tells the root that its size changed. The message has no data, so the sizes checked
    // afterwards come from the device metrics set before the call.
    auto resized = [&] {
        FrameMsgSendToClasses(FrameFromId(m_root), FRAME_MSG_RESIZED, nullptr, nullptr);
    };
    auto shown = [&] {
        return FrameIsShown(FrameGetChild(m_root, UI_ROOT_CHILD_BTN_MIN));
    };
    // Adding the mode's number gives the two modes different sizes: 1280 x 720 for full screen and
    // 1282 x 722 for windowed. A preference filled from the wrong mode would show.
    for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CX, 1280 + mode);
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CY, 720 + mode);
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_WINDOW_STYLE, 0);
    }
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 40);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, 50);
    resized();
    EXPECT_FALSE(shown());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_SIZE_X), 1282u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y), 722u);
    // Called directly, because the seam only records the registration and never fires the event.
    UiRootOnWindowMove(nullptr, nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_POS_X), 40u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_POS_Y), 50u);

    // A borderless window shows them; restore puts its frame back.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 1);
    resized();
    EXPECT_TRUE(shown());
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 1u);
    // In windowed mode restore clears the borderless style and leaves the mode alone. In full
    // screen, further down, the same button changes the mode instead.
    Press(UI_ROOT_CHILD_BTN_RESTORE, 6);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE), 0u);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);

    // Full screen: the screen's size; a move keeps the window's place; restore goes windowed.
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    // The stored position must remain 40 although the metric now says 90: in full screen the
    // window's last place is kept for the return.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 90);
    UiRootOnWindowMove(nullptr, nullptr);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_POS_X), 40u);
    resized();
    EXPECT_TRUE(shown());
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1280u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), 720u);
    // The full-screen resize went to the screen size preferences, and the window's own size was
    // left as it was.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_WINDOW_SIZE_X), 1282u);

    // Full screen hides behind the browser; minimise is the button's too.
    PrefSetFlag(UI_ROOT_PREF_WARN_URL_GENERIC, 0);
    FrameBroadcast(UI_MSG_OPEN_URL, "https://example.org/a", nullptr);
    EXPECT_EQ(R().minimizes, 1u);
    Press(UI_ROOT_CHILD_BTN_MIN, 6);
    EXPECT_EQ(R().minimizes, 2u);
    Press(UI_ROOT_CHILD_BTN_RESTORE, 6);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    // Now windowed again, so opening a page no longer minimises and the count stays at 2.
    FrameBroadcast(UI_MSG_OPEN_URL, "https://example.org/b", nullptr);
    EXPECT_EQ(R().minimizes, 2u);
}

// The bit 0x800000 gives image 4, otherwise 0x1000000 gives 2, otherwise 0; a label adds 1. The
// last row has both bits and yields 4, which shows that the first one wins.
TEST(UiRootChromeTest, TheImageFollowsTheStyleBitsAndTheLabel) {
    const struct {
        uint32_t style;
        uint32_t plain;
        uint32_t labelled;
    } rows[] = {{0x20000, 0, 1}, {0x820000, 4, 5}, {0x1020000, 2, 3}, {0x1800000, 4, 5}};
    for (const auto& row : rows) {
        EXPECT_EQ(UiRootChromeImageIndex(row.style, false), row.plain) << row.style;
        EXPECT_EQ(UiRootChromeImageIndex(row.style, true), row.labelled) << row.style;
    }
}

// Key 41 with the modifier switches the device's debug drawing and makes the graphs once:
// the ping graph for a game master only, the server's load for account kind 1 only.
TEST_F(UiRootTest, Key41SwitchesThePerformanceGraphs) {
    auto key = [&](uint32_t modifiers) {
        FrameKeyMsg msg = {41, 0, modifiers};
        FrameMsgSendToClasses(FrameFromId(m_root), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    };
    // Folds a graph's data into title, number of series, first series name and upper limit, so one
    // comparison covers them. A missing range gives -1, and a missing list of names an empty part.
    auto title = [](HGrPerfGraph graph) {
        const char16_t* text = nullptr;
        uint32_t series = 0, toggles = 0, toggleCount = 0;
        const char16_t* const* names = nullptr;
        const char16_t* const* toggleNames = nullptr;
        const uint32_t* colors = nullptr;
        const float* range = nullptr;
        DdiPerfGraphGetData(IGrPerfGraphGetId(graph), &text, &series, &names, &colors, &range,
                            &toggleCount, &toggleNames, &toggles);
        const std::string maximum = std::to_string(range ? int(range[1]) : -1);
        return std::u16string(text ? text : u"") + u"/" + char16_t(u'0' + series) + u"/" +
               (names && series ? names[0] : u"") + u"/" +
               std::u16string(maximum.begin(), maximum.end());
    };
    key(0);
    EXPECT_FALSE(UiRootTestGetGraph(0));
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    // Set before the first switch-on, since the graphs are made just once at that point and the
    // ping graph depends on it.
    MissionCliTestSetGameMaster(true);
    key(4);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    ASSERT_TRUE(UiRootTestGetGraph(0));
    ASSERT_TRUE(UiRootTestGetGraph(1));
    EXPECT_FALSE(UiRootTestGetGraph(2)); // not account kind 1
    EXPECT_EQ(title(UiRootTestGetGraph(0)), u"Network Traffic/2/Bytes in/2000");
    EXPECT_EQ(title(UiRootTestGetGraph(1)), u"Ping (ms)/2/Current/1000");
    // Remembered to show that switching off and on again reuses the graph and does not make a new
    // one.
    HGrPerfGraph net = UiRootTestGetGraph(0);
    Timer(UI_ROOT_TIMER_GRAPHS);
    key(4);
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    key(4); // on again: the same graphs
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    EXPECT_EQ(UiRootTestGetGraph(0), net);
    MissionCliTestSetGameMaster(false);
}

// An agent's line names the agent as the character client names it (a coded text); an
// agent it does not know is the unknown name.
TEST_F(UiRootTest, AgentLinesNameTheAgent) {
    Login(1, 1);
    const std::u16string name = Text(8, {TextParamText(7, u"Hood")});
    // Agent 4 gets a name of its own as a heap copy, which outlives the local string. Agent 3 is
    // given none and must come out as the unknown name.
    CharCliDisplayGrow("test", 4)->nameOverride = StrDup(name.c_str());
    const std::u16string text = chat_test::Coded(TextEncodeId(3002));
    for (uint32_t agent : {4u, 3u}) {
        const CharCliChatAgentMsg line = {agent, text.c_str(), nullptr, 5, 0};
        FrameBroadcast(UI_MSG_CHAT_AGENT, &line, nullptr);
    }
    const CharCliChatAgentMsg empty = {4, nullptr, nullptr, 5, 0}; // no text: no line
    FrameBroadcast(UI_MSG_CHAT_AGENT, &empty, nullptr);
    const std::u16string unknown = chat_test::Coded(TextEncodeId(CHAR_TEXT_UNKNOWN_NAME));
    auto line = [&](const std::u16string& who) {
        return Text(1643, {TextParamText(10, who.c_str()), TextParamText(11, text.c_str())}) +
               u"@5";
    };
    EXPECT_EQ(Lines(), (std::vector<std::u16string>{line(name), line(unknown)}));
}

// At most 800 wide or 600 high the text is the smallest whatever the preference says.
TEST_F(UiRootTest, TheTextSizeFollowsTheDisplayMode) {
    PrefSetEnum(UI_ROOT_PREF_ENUM_UI_SCALE, 1);
    // Both limits are inclusive, and one of them is enough: 800 x 768 fails on the width and 1024
    // x 600 on the height, while 801 x 601 just passes and gets the preference's 1.
    const struct {
        uint32_t width;
        uint32_t height;
        int32_t size;
    } rows[] = {{800, 600, -1}, {801, 601, 1}, {800, 768, -1}, {1024, 600, -1}, {1024, 601, 1}};
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    for (const auto& row : rows) {
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, row.width);
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, row.height);
        FrameMsgSendToClasses(FrameFromId(m_root), FRAME_MSG_SCREEN_CHANGED, nullptr, nullptr);
        EXPECT_EQ(FrameGetTextSize(), row.size) << row.width << "x" << row.height;
    }
    // The text size is global to the frame system, so it is put back for later tests.
    FrameSetTextSize(0);
}

// Key 174 with Shift starts a capture without the UI; the frame's end writes it, brings the
// UI back and stops listening, so a later frame's end is no second write.
TEST_F(UiRootTest, TheScreenshotKeyCapturesAtTheFramesEnd) {
    // Showing the UI is counted, so the calls needed to make it visible are counted too and taken
    // back one by one at the end.
    int32_t raised = 0; // earlier tests may leave the UI hidden
    for (; !FrameIsUiShown(); ++raised)
        FrameShowUi(1);
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 0); // nothing written
    // The members are the key, a zero and the modifiers. The press itself only arms the capture
    // and hides the UI; the end of the frame does the rest.
    FrameKeyMsg msg = {174, 0, 4};
    FrameMsgSendToClasses(FrameFromId(m_root), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    EXPECT_TRUE(UiScreenIsWaiting());
    EXPECT_FALSE(FrameIsUiShown());
    FrameMsgBroadcast(FRAME_MSG_RENDER_END, nullptr, nullptr);
    EXPECT_FALSE(UiScreenIsWaiting());
    EXPECT_TRUE(FrameIsUiShown());
    FrameMsgBroadcast(FRAME_MSG_RENDER_END, nullptr, nullptr); // would assert "s_waitComplete"
    EXPECT_FALSE(UiScreenIsWaiting());
    for (; raised; --raised)
        FrameShowUi(0);
}
