// The pregame frame on the frame tree: its panels and states, the relays to the Game
// frame, the character slots and their equipment, the camera and the mouse, character
// creation's slot, and the login and character-select stand-ins.
#include "UiCtlTest.h"
#include "UiChModelFake.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Composite/Data/CpsData.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstEula.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliSummary.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiCharType.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiPregame.h"
#include "Kv/Ui/UiRoot.h"

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Text/Text.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include "cpsdata/CpsDataGen.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr float kPi = 3.14159265358979f;
// The value that selected and charCreation hold in a UiPregameView when no slot is selected and no
// character is being created.
constexpr uint32_t kNone = uint32_t(-1);

// Keeps the low byte of each 16-bit character, which is enough for the ASCII names used here. A
// null pointer gives an empty string, so an emptied slot compares equal to "" whether its name is
// null or merely empty.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text)
        out += char(*text);
    return out;
}

struct PregameHeard {
    std::vector<std::pair<uint32_t, const void*>> relays; // notification, data
    std::vector<uint32_t> broadcasts;
    std::vector<UiRootLeaveMsg> leaves;
    uint32_t uiState = UI_STATE_PREGAME_LOGIN;
    std::vector<std::vector<uint32_t>> downloads;
    bool readLogin = false; // login done carries a UiPregameAccount
    std::string loginName;  // of the last login done
    bool readPlay = false;           // play carries a UiPregamePlay
    std::vector<std::string> played; // the characters of the play relays
    std::vector<std::string> selects; // the list's select requests
};
// The record is a function-local static because frame procs and the lambdas stored in the proc
// tables capture nothing and need a fixed place to write to. SetUp assigns a fresh PregameHeard,
// so nothing carries over from one test to the next.
PregameHeard& H() {
    static PregameHeard heard;
    return heard;
}

// Stands for the Game frame: hears the pregame's relays.
int PregameTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // Notifications below FRAME_NOTIFY_EX are left out of relays. The tests count on this when
        // they expect exactly one entry after a single panel notification.
        if (notify->childCode == UI_GAME_CHILD_PREGAME && notify->notifyId >= FRAME_NOTIFY_EX)
            H().relays.emplace_back(notify->notifyId, notify->data);
        if (notify->notifyId == UI_PREGAME_NOTIFY_LOGIN_DONE && notify->data && H().readLogin)
            H().loginName = Narrow(static_cast<const UiPregameAccount*>(notify->data)->name);
        if (notify->notifyId == UI_PREGAME_NOTIFY_PLAY && notify->data && H().readPlay)
            H().played.push_back(Narrow(static_cast<const UiPregamePlay*>(notify->data)->name));
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Hears the UI messages and answers the UI state query.
int PregameTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case UI_MSG_QUERY_UI_STATE:
        *static_cast<uint32_t*>(result) = H().uiState;
        return 0;
    case UI_MSG_CHAR_SELECT_OPENED:
    case UI_MSG_LOGIN_OPENED:
        H().broadcasts.push_back(hdr->msgId);
        return 0;
    case UI_MSG_LEAVE_GAME:
        // Copied by value, since the sender's message may be a local that is gone by the time the
        // test looks at it.
        H().leaves.push_back(*static_cast<const UiRootLeaveMsg*>(param));
        return 0;
    default:
        return FrameDefProc(hdr, param, result);
    }
}

// A downloader that records requests and delivers nothing. A missing file therefore stays missing
// until a test writes it into the archive itself, which lets the tests decide exactly when waiting
// equipment can be put on. The entries are positional and must keep the order of the
// DnFileCliProcs members.
const DnFileCliProcs s_pregameFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return 2u;
    },
    [](FileCliProgress*) { return 2u; },
    [](const uint32_t* ids, uint32_t count, uint32_t) {
        // One inner vector is stored per request. The size after the insertion is returned as the
        // request's number, so numbers start at 1 and no request gets 0.
        H().downloads.emplace_back(ids, ids + count);
        return uint32_t(H().downloads.size());
    },
    [](uint32_t) {},
    [](uint32_t) { return 2u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// One worn item of a summary. The id, color and third value come back as the three fields of a
// UiChFakeItem: the entry {1, 5, 6} is later expected as the fake item {1, 5, 6}.
struct Entry {
    uint32_t id, color, third;
};

// The starter items a character of the appearance's profession wears in a chapter, as the
// item constants give them (none for a profession past the table).
std::vector<uint32_t> Starter(uint32_t chapter, uint32_t appearance) {
    std::vector<uint32_t> out;
    const uint32_t profession = CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, appearance);
    // The profession is unpacked from the appearance and can lie past the table, so it is checked
    // before it is used for a lookup. Appearance(15, 0) ends here, and the expected outfit is then
    // empty.
    if (profession >= CHAR_PROFESSIONS)
        return out;
    // A type without a starter item gives 0 and is skipped, so the result has no gaps. The items
    // stay in ascending order of type, and the comparison with StarterIds depends on that order.
    for (uint32_t type = 0; type < CHAR_MODEL_STARTER_TYPES; ++type)
        if (uint32_t item = ConstItemGetStarter(chapter, profession, type, nullptr))
            out.push_back(item);
    return out;
}
// Reads back what the fake composite of the model wears, in the order it lists the items. Only ids
// are taken, so colors play no part in comparisons with Starter.
std::vector<uint32_t> StarterIds(const CCharModel* model) {
    std::vector<uint32_t> out;
    for (const UiChFakeItem& item : UiChFakeItems(model))
        out.push_back(item.id);
    return out;
}

// A version-6 summary record as the servers keep it.
std::vector<uint8_t> Summary(uint32_t appearance, uint32_t field0, uint32_t field4,
                             const std::vector<Entry>& entries = {}) {
    // All words start at zero, so a field that is not set below is encoded as 0. The entry arrays
    // have a fixed room inside the record and nothing here checks it: callers must pass no more
    // entries than it holds.
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[MISSION_SUMMARY_APPEARANCE0] = appearance;
    words[MISSION_SUMMARY_FIELD0] = field0;
    words[MISSION_SUMMARY_FIELD4] = field4;
    words[MISSION_SUMMARY_COUNT] = uint32_t(entries.size());
    // The record keeps ids, colors and third values in three separate arrays. Index i in each of
    // them together makes up entry i, and the count word says how many are in use.
    for (uint32_t i = 0; i < entries.size(); ++i) {
        words[MISSION_SUMMARY_ENTRY_ID + i] = entries[i].id;
        words[MISSION_SUMMARY_ENTRY_COLOR + i] = entries[i].color;
        words[MISSION_SUMMARY_ENTRY_THIRD + i] = entries[i].third;
    }
    TArray<uint8_t> bytes;
    MissionCliSummaryEncode(words, &bytes);
    return std::vector<uint8_t>(bytes.Ptr(), bytes.Ptr() + bytes.Count());
}

// Packs the two fields into one word with OR, leaving the other appearance fields at zero. Two
// characters built with the same profession and race therefore compare equal as whole words.
uint32_t Appearance(uint32_t profession, uint32_t race) {
    return CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(CHAR_APPEARANCE_RACE, race);
}

NetCharacterSummary Record(const char16_t* name, const std::vector<uint8_t>& summary) {
    NetCharacterSummary record = {};
    // The record was zeroed, so a shorter name ends in a zero. A name of exactly
    // NET_CHARACTER_NAME_CHARS characters fills the array and has no terminator, which the slot
    // code must cope with.
    for (uint32_t i = 0; name[i] && i < NET_CHARACTER_NAME_CHARS; ++i)
        record.name[i] = name[i];
    record.summaryBytes = uint32_t(summary.size());
    std::memcpy(record.summary, summary.data(), std::min(summary.size(), sizeof(record.summary)));
    return record;
}

// The character list's requests: selects recorded, the others dropped.
const UiChSelectApi s_pregameSelectApi = {
    [](const char16_t* name) { H().selects.push_back(Narrow(name)); },
    [](const char16_t*) {},
    [](const char16_t*, const char16_t*) {},
    [](const char16_t*, const char16_t*) {},
    [] {},
    [] {},
    [](uint32_t) {},
};

class UiPregameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // Installed before any frame exists, so a character-select panel that opens later finds
        // the recording procs in place.
        UiChSelectTestSetApi(&s_pregameSelectApi);
        H() = PregameHeard();
        // Each test starts logged out, because one of the tests below adds characters to the
        // account and sets a current one.
        KcApiLogout();
        DnFileCliSet(&s_pregameFileCli);
        DownloadEnable(true);
        // The character-type panel reads the account's chapter masks and encodes texts.
        TextStartup();
        // The slot's create and destroy procs are registered before PropContextCreate makes the
        // test's context, and that context is made current before the MissionCli test calls below
        // set up its state. Keep this order.
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        // Remembered so that TearDown can put the earlier context back, leaving other tests in the
        // same process with the one they had.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        MissionCliTestReset();
        MissionCliTestSetChapterMasks(1, 0); // player versus player only
        UiCharTypeTestSetSoundProc([](uint32_t) {});
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        // The listener has no parent and is not above the pregame, so it gets these messages
        // through the subscriptions below rather than along the parent chain. A new message
        // handled in PregameTestListener needs a subscription here as well.
        m_listener = FrameCreate(0, 0, 0, PregameTestListener, nullptr, nullptr);
        for (uint32_t msg : {uint32_t(UI_MSG_QUERY_UI_STATE), uint32_t(UI_MSG_CHAR_SELECT_OPENED),
                             uint32_t(UI_MSG_LOGIN_OPENED), uint32_t(UI_MSG_LEAVE_GAME)})
            FrameSubscribe(m_listener, msg);
        m_game = FrameCreate(m_parent, FRAME_STYLE_FILL_PARENT, UI_ROOT_CHILD_GAME,
                             PregameTestParent, nullptr, nullptr);
    }
    void TearDown() override {
        // The pregame is a child of this frame and goes with it, so m_pregame is not destroyed
        // separately. This comes first because the frames may still use the composite data and the
        // procs that the next lines take away.
        FrameDestroy(m_game);
        FrameDestroy(m_listener);
        CompositeDataClear();
        DownloadEnable(false);
        DownloadEnable(true);
        DnFileCliSet(nullptr);
        // The ambience test is the one that installs this proc, and it clears it at its own end.
        // Clearing again here covers a test that stops early.
        UiPregameTestSetSoundProc(nullptr);
        UiChSelectTestSetApi(nullptr);
        UiCardSelectTestSetSoundProc(nullptr);
        UiCharTypeTestSetSoundProc(nullptr);
        MissionCliTestReset();
        // The earlier context becomes current before the test's one is destroyed, so the current
        // pointer does not refer to a destroyed context.
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        UiCtlTest::TearDown();
    }
    // The account goes in as the frame's create parameter and decides the first panel: a name
    // opens the login panel, null opens character select.
    void Open(const char16_t* account) {
        m_pregame = FrameCreate(m_game, FRAME_STYLE_FILL_PARENT, UI_GAME_CHILD_PREGAME,
                                UiPregameFrameProc, account, nullptr);
        // A fatal assertion inside a helper leaves just the helper. The calling test would go on
        // with an invalid frame and report further failures.
        ASSERT_TRUE(FrameIsValid(m_pregame));
    }
    // Filters out a panel that is already being destroyed, so a test sees 0 right after
    // FrameDestroy even if the tree still lists the frame. OpenScene can then reuse the child code
    // without confusing the old panel with the new one.
    FrameId Child(int32_t code) const {
        FrameId child = FrameGetChild(m_pregame, code);
        return child && !FrameIsDestroying(child) ? child : 0;
    }
    // Starts from 0, so a message that goes unanswered reads as state 0 rather than as a leftover
    // value.
    uint32_t State() const {
        uint32_t state = 0;
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    static UiPregameView View() {
        // The view is a copy taken at the time of the call. After any message that changes the
        // scene it must be fetched again. If no scene exists the check fails, but the test goes on
        // with a zeroed view.
        UiPregameView view = {};
        EXPECT_TRUE(UiPregameGetView(&view));
        return view;
    }
    static CCharModel* SlotModel(uint32_t index) {
        CCharModel* model = nullptr;
        const char16_t* name = nullptr;
        // The index must be below slotCount. An emptied slot still answers successfully and gives
        // a null model, which is how tests tell it from a slot that does not exist. No reference
        // is handed over: Aldra's count still reads 2 after SlotModel(0).
        EXPECT_TRUE(UiPregameGetSlot(index, &model, &name));
        return model;
    }
    static std::string SlotName(uint32_t index) {
        CCharModel* model = nullptr;
        const char16_t* name = nullptr;
        EXPECT_TRUE(UiPregameGetSlot(index, &model, &name));
        return Narrow(name);
    }
    // A character reported by the character-select panel; the test keeps the panel's
    // reference to the model.
    CCharModel* Add(const char16_t* name, const std::vector<uint8_t>& summary) {
        NetCharacterSummary record = Record(name, summary);
        CCharModel* model = CCharModel::Create();
        // This is the test's own reference. Once reported, the model has a count of 2, one from
        // here and one from the slot, and it drops to 1 when the slot lets go. A count of 1
        // therefore means that the scene holds nothing more.
        model->AddRef();
        // The message points at the local record, which ends with this function. The slot has to
        // take over the name and summary during the notification, and later SlotName calls show
        // that it keeps its own name.
        const UiChSelectorAdd add = {&record, model};
        FrameNotifyParent(Child(UI_PREGAME_CHILD_CHAR_SELECT), UI_CH_SELECT_NOTIFY_CARD, &add,
                          nullptr);
        m_models.push_back(model);
        return model;
    }
    // The scene with a plain frame in place of the character-select screen, whose
    // notifications a test then sends itself.
    void OpenScene() {
        Open(nullptr);
        // The real panel is replaced by a frame with the same child code that sends nothing of its
        // own. The pregame tells panels apart by this code, so it treats notifications from the
        // plain frame as the panel's.
        FrameDestroy(Child(UI_PREGAME_CHILD_CHAR_SELECT));
        FrameCreate(m_pregame, FRAME_STYLE_FILL_PARENT, UI_PREGAME_CHILD_CHAR_SELECT, FrameDefProc,
                    nullptr, nullptr);
        // Drops the slots the real panel has already reported; an account without characters
        // yields two empty ones. After this the first Add fills slot 0, and the tests can work
        // with fixed indices.
        SelectNotify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
    }
    void SelectNotify(uint32_t id, const void* data) {
        // The panel is looked up for each call. After a logout and a new login the same helper
        // therefore speaks for the real panel that has since been opened, not for the plain frame.
        FrameNotifyParent(Child(UI_PREGAME_CHILD_CHAR_SELECT), id, data, nullptr);
    }
    // Each test that uses Add calls this at its end, since TearDown does not. The vector is
    // cleared so that a second call would not release a model twice.
    void ReleaseModels() {
        for (CCharModel* model : m_models)
            model->Release();
        m_models.clear();
    }
    static void Mouse(FrameId frame, uint32_t msg, int32_t button, float x, float y,
                      uint32_t buttons) {
        // For a wheel message the button argument carries the wheel amount, such as 120. For a
        // move, x and y are the deltas, and the buttons argument selects the action: 4 turns the
        // camera, 2 zooms.
        const FrameMouseMsg mouse = {button, 0, x, y, 1, buttons, 0};
        // Sent straight to the frame's classes, so no hit test or hover state decides who receives
        // the input.
        FrameMsgSendToClasses(FrameFromId(frame), msg, &mouse, nullptr);
    }
    static void Render(FrameId frame, float dt) {
        // One turn of dt seconds. The frame timers are not advanced by this; tests of the retries
        // use FrameTimerAdvance instead.
        const FrameRenderMsg msg = {dt};
        FrameMsgSendToClasses(FrameFromId(frame), FRAME_MSG_RENDER, &msg, nullptr);
    }

    FrameId m_listener = 0;
    FrameId m_game = 0;
    FrameId m_pregame = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::vector<CCharModel*> m_models;
    // A member, so it exists before SetUp and lasts until after TearDown. Models created or
    // released at any time during a test find the fake composites in place.
    UiChFakeScope m_composites;
};

TEST_F(UiPregameTest, AnAccountOpensTheLoginPanelAndNoneOpensCharacterSelect) {
    struct Case {
        const char16_t* account;
        int32_t panel;
        uint32_t state;
        uint32_t cameraMode;
        std::vector<uint32_t> broadcasts;
    };
    const Case cases[] = {
        {u"player@example.net", UI_PREGAME_CHILD_LOGIN, UI_STATE_PREGAME_LOGIN, 0, {}},
        {nullptr, UI_PREGAME_CHILD_CHAR_SELECT, UI_STATE_PREGAME_CHAR_SELECT, 3,
         {UI_MSG_CHAR_SELECT_OPENED}},
    };
    for (const Case& c : cases) {
        // Both cases run in the same fixture, so the broadcasts of the first opening must not
        // count for the second.
        H().broadcasts.clear();
        Open(c.account);
        EXPECT_TRUE(Child(c.panel)) << c.panel;
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(View().cameraMode, c.cameraMode);
        EXPECT_EQ(H().broadcasts, c.broadcasts);
        EXPECT_TRUE(FrameGetStyle(m_pregame) & FRAME_STYLE_NORMALIZED_MOUSE);
        // The placeholder stage has no attachment point: the origin, facing +y.
        EXPECT_EQ(View().origin.x, 0.0f);
        EXPECT_EQ(View().facing.y, 1.0f);
        // The download-status display is there in every state, above the panels.
        FrameId dnStat = Child(UI_PREGAME_CHILD_DN_STAT);
        ASSERT_TRUE(dnStat);
        EXPECT_EQ(FrameGetLayer(dnStat), 1);
        EXPECT_EQ(FrameFindChildByName(FrameFromId(m_pregame), u"DnStat"), FrameFromId(dnStat));
        // The summary file the pregame needs is asked for.
        DownloadUpdate();
        bool asked = false;
        for (const auto& request : H().downloads)
            for (uint32_t id : request)
                asked = asked || id == 0x20E9C;
        EXPECT_TRUE(asked);
        // Frees the child code for the next case, and also lets the check below show that the
        // global scene ends together with its frame.
        FrameDestroy(m_pregame);
        UiPregameView view;
        EXPECT_FALSE(UiPregameGetView(&view)) << "the scene goes with the frame";
    }
}

TEST_F(UiPregameTest, TheStateIsThatOfTheTopLivePanel) {
    OpenScene();
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    Add(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    // The chosen slot index travels by value in the data pointer. Index 0 is therefore the same as
    // a null pointer and must not be read as "no data"; View().createSlot shows that it arrived.
    SelectNotify(UI_CH_SELECT_NOTIFY_CREATE, reinterpret_cast<const void*>(uintptr_t(0)));
    ASSERT_TRUE(Child(UI_PREGAME_CHILD_CHAR_TYPE));
    EXPECT_TRUE(Child(UI_PREGAME_CHILD_CHAR_SELECT)) << "hidden, not destroyed";
    EXPECT_FALSE(FrameIsEnabled(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    EXPECT_EQ(View().cameraMode, 0u);
    EXPECT_EQ(View().createSlot, 0u);
    // The real type panel: its "Next" hands on the chosen card by value (player versus
    // player is the only kind allowed here, card 1) as notification 14.
    const FrameId type = Child(UI_PREGAME_CHILD_CHAR_TYPE);
    const FrameId next = FrameGetChild(type, UI_CHAR_TYPE_CHILD_NEXT);
    ASSERT_TRUE(next) << "the character-type panel, not a stand-in";
    H().relays.clear();
    // Stands for a click: the button's notification goes to the type panel, which notifies the
    // pregame, which in turn relays to the Game frame.
    FrameNotifyParent(next, FRAME_NOTIFY_EX, nullptr, nullptr);
    ASSERT_EQ(H().relays.size(), 1u);
    EXPECT_EQ(H().relays[0].first, 14u);
    EXPECT_EQ(H().relays[0].second, reinterpret_cast<const void*>(uintptr_t(UI_CHAR_TYPE_PVP)));
    // Its "Back" brings character select back.
    FrameNotifyParent(FrameGetChild(type, UI_CHAR_TYPE_CHILD_BACK), FRAME_NOTIFY_EX, nullptr,
                      nullptr);
    EXPECT_FALSE(Child(UI_PREGAME_CHILD_CHAR_TYPE));
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_TRUE(FrameIsEnabled(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_EQ(View().cameraMode, 3u);
    // A panel being destroyed no longer counts; without panels the state is 5.
    FrameDestroy(Child(UI_PREGAME_CHILD_CHAR_SELECT));
    EXPECT_EQ(State(), UI_STATE_PREGAME);
    ReleaseModels();
}

TEST_F(UiPregameTest, PanelNotificationsAreRelayedToTheGameFrame) {
    struct Case {
        int32_t panel;
        uint32_t notifyId;
        uint32_t relay;
        bool withData;
    };
    const Case cases[] = {
        {UI_PREGAME_CHILD_LOGIN, 7, 6, true},
        {UI_PREGAME_CHILD_LOGIN, 8, 9, false},        {UI_PREGAME_CHILD_CHAR_SELECT, 6, 7, false},
        {UI_PREGAME_CHILD_CHAR_SELECT, 12, 10, true}, {UI_PREGAME_CHILD_CHAR_SELECT, 16, 13, true},
        {UI_PREGAME_CHILD_CHAR_TYPE, 7, 14, true},
    };
    // Opening with an account makes a real login panel. The two plain frames added below it let
    // all three senders exist at once, so one loop can go through the cases without changing
    // state.
    Open(u"player@example.net");
    FrameCreate(m_pregame, 0, UI_PREGAME_CHILD_CHAR_SELECT, FrameDefProc, nullptr, nullptr);
    FrameCreate(m_pregame, 0, UI_PREGAME_CHILD_CHAR_TYPE, FrameDefProc, nullptr, nullptr);
    const uint32_t data = 7;
    // The relay depends on the sender as well as the id. Id 7 becomes relay 6 when it comes from
    // the login panel but 14 from the type panel, and id 6 from character select becomes 7 without
    // data.
    for (const Case& c : cases) {
        H().relays.clear();
        FrameNotifyParent(Child(c.panel), c.notifyId, &data, nullptr);
        ASSERT_EQ(H().relays.size(), 1u) << c.panel << " " << c.notifyId;
        EXPECT_EQ(H().relays[0].first, c.relay);
        // The address itself is compared: where data is relayed, the pointer must pass through
        // unchanged, and where it is not, the Game frame must get null.
        EXPECT_EQ(H().relays[0].second, c.withData ? &data : nullptr) << c.relay;
    }
    // The list's play record goes on as the character the Game frame enters.
    H().relays.clear();
    H().readPlay = true;
    UiChSelectPlay play = {};
    // 40 bytes are the 20 characters without the terminating zero. Narrow reads up to a zero, so
    // the expected text comes out right when the relayed name is terminated after its twentieth
    // character.
    std::memcpy(play.characterName, u"ABCDEFGHIJKLMNOPQRST", 40);
    play.characterKey[3] = 9;
    FrameNotifyParent(Child(UI_PREGAME_CHILD_CHAR_SELECT), UI_CH_SELECT_NOTIFY_PLAY, &play,
                      nullptr);
    ASSERT_EQ(H().relays.size(), 1u);
    EXPECT_EQ(H().relays[0].first, 12u);
    EXPECT_EQ(H().played, (std::vector<std::string>{"ABCDEFGHIJKLMNOPQRST"}));
    H().readPlay = false;
    // The login screen's login record goes on as the account it names.
    H().relays.clear();
    H().readLogin = true;
    NetLoginRecord record = {};
    // Five characters are 10 bytes; the zeroed record supplies the terminator. The relay then
    // carries a UiPregameAccount, not this record, which is why the text is compared and not the
    // address.
    std::memcpy(record.accountName, u"a@b.c", 10);
    FrameNotifyParent(Child(UI_PREGAME_CHILD_LOGIN), 6, &record, nullptr);
    ASSERT_EQ(H().relays.size(), 1u);
    EXPECT_EQ(H().relays[0].first, 11u);
    EXPECT_EQ(H().loginName, "a@b.c");
    // Other ids are not relayed.
    H().relays.clear();
    // Both ids mean something from other panels: 8 from the login panel is relayed as 9, and 6
    // from character select as 7. From the type panel and the download display they must not reach
    // the Game frame.
    FrameNotifyParent(Child(UI_PREGAME_CHILD_CHAR_TYPE), 8, &data, nullptr);
    FrameNotifyParent(Child(UI_PREGAME_CHILD_DN_STAT), 6, &data, nullptr);
    EXPECT_TRUE(H().relays.empty());
}

TEST_F(UiPregameTest, ReportedCharactersFillSlotsThatRemovalEmptiesInPlace) {
    OpenScene();
    CLogCapture log;
    CCharModel* aldra = Add(u"Aldra", Summary(Appearance(2, 1), 1, 0));
    // A summary that does not decode is logged; the character stands with what there is.
    std::vector<uint8_t> bad = Summary(Appearance(2, 1), 1, 0);
    // Changing this one byte is enough to make the decoding fail. Borin still takes slot 1, but
    // his appearance stays 0.
    bad[0] = 2;
    CCharModel* borin = Add(u"Borin", bad);
    EXPECT_NE(log.Take().find("Error: Character summary invalid for 'Borin'.  Please log in with "
                              "this character to correct the problem.\n"),
              std::string::npos);
    // No record: an empty slot keeps the panel's indices.
    const UiChSelectorAdd empty = {nullptr, nullptr};
    // The card without a record takes index 2, so the next character lands in slot 3 and slotCount
    // becomes 4. Skipping it would shift the scene's indices against those of the panel.
    SelectNotify(UI_CH_SELECT_NOTIFY_CARD, &empty);
    // A 20-character name fills the slot's name whole.
    Add(u"ABCDEFGHIJKLMNOPQRST", Summary(Appearance(2, 1), 1, 0));

    UiPregameView view = View();
    ASSERT_EQ(view.slotCount, 4u);
    EXPECT_EQ(SlotModel(0), aldra);
    EXPECT_EQ(aldra->GetRefCount(), 2u) << "the slot holds its own reference";
    EXPECT_EQ(aldra->GetAppearance(), Appearance(2, 1));
    EXPECT_EQ(aldra->GetPosition().x, view.origin.x);
    EXPECT_EQ(aldra->GetSequenceSlot(CHAR_MODEL_SEQUENCE_IDLE).Count(), 1u);
    EXPECT_TRUE(aldra->IsRandomStartPending());
    EXPECT_EQ(UiChFakeOf(aldra->GetComposite()).appearance, Appearance(2, 1));
    EXPECT_EQ(SlotModel(1), borin);
    EXPECT_EQ(borin->GetAppearance(), 0u) << "nothing was decoded";
    EXPECT_EQ(SlotModel(2), nullptr);
    EXPECT_EQ(SlotName(3), "ABCDEFGHIJKLMNOPQRST");

    // Shown by name: selected; a name no slot has does nothing.
    SelectNotify(UI_CH_SELECT_NOTIFY_SELECTED, u"Borin");
    EXPECT_EQ(View().selected, 1u);
    // Selection goes by name. An unknown name leaves slot 1 selected instead of clearing the
    // selection.
    SelectNotify(UI_CH_SELECT_NOTIFY_SELECTED, u"Nobody");
    EXPECT_EQ(View().selected, 1u);

    // Renamed, then removed by the new name: the entry empties, the others keep their index.
    UiChSelectRename rename = {};
    // The byte counts leave out the terminators, 5 and 9 characters of two bytes each; the zeroed
    // struct provides them.
    std::memcpy(rename.oldName, u"Borin", 10);
    std::memcpy(rename.newName, u"Borin Two", 18);
    SelectNotify(UI_CH_SELECT_NOTIFY_RENAMED, &rename);
    EXPECT_EQ(SlotName(1), "Borin Two");
    // After the rename the old name matches no slot, so this must change nothing. It shows that
    // the rename replaced the key by which slots are found.
    SelectNotify(UI_CH_SELECT_NOTIFY_DELETED, u"Borin");
    EXPECT_EQ(SlotModel(1), borin) << "the old name is gone";
    SelectNotify(UI_CH_SELECT_NOTIFY_DELETED, u"Borin Two");
    // Removal empties the entry but keeps it, so the count stays 4 and slots 2 and 3 are still
    // where the panel expects them. CLEAR, further down, is what brings the count to 0.
    EXPECT_EQ(View().slotCount, 4u);
    EXPECT_EQ(SlotModel(1), nullptr);
    EXPECT_EQ(SlotName(1), "");
    EXPECT_EQ(borin->GetRefCount(), 1u);
    EXPECT_EQ(SlotModel(0), aldra);

    // Clearing drops every reference.
    SelectNotify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
    EXPECT_EQ(View().slotCount, 0u);
    EXPECT_EQ(aldra->GetRefCount(), 1u);
    ReleaseModels();
}

TEST_F(UiPregameTest, ShownItemsSkipClasses17And19UnlessTheSummaryAllowsThem) {
    cpsgen::Data data = cpsgen::Empty(0);
    for (uint32_t type : {13u, 14u, 17u, 19u}) // records 1..4, no files
        data.records.push_back({cpsgen::Header(type, 1, 0), {}});
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    // The four entries refer to the records by number, giving one item each of the classes 13, 14,
    // 17 and 19. Their differing colors and third values show up if the scene mixes up the arrays.
    const std::vector<Entry> entries = {{1, 11, 1}, {2, 12, 2}, {3, 13, 3}, {4, 14, 4}};
    OpenScene();
    CCharModel* hidden = Add(u"Aldra", Summary(Appearance(1, 0), 1, 0, entries));
    CCharModel* shown = Add(u"Borin", Summary(Appearance(1, 0), 1, 1, entries));
    // Folds the three fields into one number so that a single comparison covers them. Item 2 with
    // color 12 and value 2 gives 200 + 120 + 2 = 322; items 3 and 4 give 433 and 544.
    auto ids = [](const CCharModel* model) {
        std::vector<uint32_t> out;
        for (const UiChFakeItem& item : UiChFakeItems(model))
            out.push_back(item.id * 100 + item.color * 10 + item.value % 10);
        return out;
    };
    EXPECT_EQ(ids(hidden), (std::vector<uint32_t>{2 * 100 + 120 + 2})) << "class 13 is not worn";
    EXPECT_EQ(ids(shown), (std::vector<uint32_t>{322, 433, 544}));
    // The records list no files, so there is nothing to wait for and the items are put on at once.
    EXPECT_EQ(View().deferredCount, 0u);
    ReleaseModels();
}

TEST_F(UiPregameTest, MissingEquipmentFilesWaitWithADefaultOutfit) {
    // Items 1 and 2 (class 15) need files that are not in the archive.
    cpsgen::Data data = cpsgen::Empty(0);
    // The first file id given to the records. The check further down looks for this very id among
    // the download requests.
    uint32_t next = 0x7000;
    data.records.push_back(cpsgen::MakeRecord(15, 1, 0x1, &next));
    data.records.push_back(cpsgen::MakeRecord(15, 1, 0x1, &next));
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    OpenScene();
    struct Case {
        uint32_t appearance, field0, chapter;
    };
    // The chapter: packed field 0, else the profession's, else 1 (also for a profession
    // past the table).
    const Case cases[] = {{Appearance(1, 0), 3, 3},
                          {Appearance(7, 0), 0, ConstCharGetProfessionChapter(7)},
                          {Appearance(1, 0), 0, 1},
                          {Appearance(15, 0), 0, 1}};
    // Each pass reports the same name, and each report still gets a slot and a wait of its own,
    // which is why four are counted below. For profession 15 Starter is empty, so that character
    // waits without an outfit.
    for (const Case& c : cases) {
        CCharModel* model = Add(u"Aldra", Summary(c.appearance, c.field0, 0, {{1, 5, 6}}));
        EXPECT_EQ(StarterIds(model), Starter(c.chapter, c.appearance)) << c.field0;
    }
    EXPECT_EQ(View().deferredCount, 4u);
    DownloadUpdate();
    bool asked = false;
    for (const auto& request : H().downloads)
        for (uint32_t id : request)
            asked = asked || id == 0x7000;
    EXPECT_TRUE(asked) << "the missing files are asked for";

    // Still missing a second later: retried.
    FrameTimerAdvance(0.0f);
    FrameTimerAdvance(1.0f);
    // A retry that fails keeps the wait: the four are neither dropped nor entered a second time.
    EXPECT_EQ(View().deferredCount, 4u);
    // Removing a slot takes its wait with it; logging out ends them all.
    SelectNotify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
    EXPECT_EQ(View().deferredCount, 0u);
    ReleaseModels();
}

#if defined(_WIN32)
TEST_F(UiPregameTest, WaitingEquipmentIsPutOnOnceItsFilesArrive) {
    cpsgen::Data data = cpsgen::Empty(0);
    uint32_t next = 0x7100;
    data.records.push_back(cpsgen::MakeRecord(17, 1, 0x1, &next)); // item 1: class 17
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    OpenScene();
    // Field 0 is 2, so the outfit worn while waiting is that of chapter 2. Field 4 is 0, which
    // would keep a class 17 item off a character whose files are present.
    CCharModel* model = Add(u"Aldra", Summary(Appearance(1, 0), 2, 0, {{1, 5, 6}}));
    EXPECT_EQ(StarterIds(model), Starter(2, Appearance(1, 0)));
    EXPECT_EQ(View().deferredCount, 1u);
    // A step of zero gives the timer its first turn. The next try is then due one full second
    // later.
    FrameTimerAdvance(0.0f);
    FrameTimerAdvance(1.0f);
    EXPECT_EQ(View().deferredCount, 1u) << "no file yet: tried again a second later";
    // The last try came at 1.0 s, so the next is due at 2.0 s. This step and the 0.4 below reach
    // 1.9, where the file is present but not yet noticed; the final 0.1 brings the try that
    // succeeds.
    FrameTimerAdvance(0.5f);
    // The downloader brought the file.
    uint32_t error = 0;
    HFile out = FileOpenArchiveId(nullptr, 0x7100, 0, FILE_OPEN_WRITE, &error);
    ASSERT_TRUE(out) << error;
    // One byte of content will do here: the models are fakes, and what the wait needs is that the
    // file exists. It is closed before the timers move on.
    const uint8_t byte = 1;
    FileWrite(out, &byte, 1);
    HandleClose(out);
    FrameTimerAdvance(0.4f);
    EXPECT_EQ(View().deferredCount, 1u) << "not before the second is up";
    FrameTimerAdvance(0.1f);
    EXPECT_EQ(View().deferredCount, 0u);
    // Exactly one item means that the late equipment replaced the starter outfit rather than being
    // added to it.
    ASSERT_EQ(UiChFakeItems(model).size(), 1u) << "late items, without the class filter";
    EXPECT_EQ(UiChFakeItems(model)[0], (UiChFakeItem{1, 5, 6})) << "the outfit went";
    ReleaseModels();
}
#endif

// The interface sound at the start; the ambience at the first turn and, while its file
// is missing, again each second until it plays.
TEST_F(UiPregameTest, TheAmbienceIsTriedEachSecondUntilItPlays) {
    struct Played {
        uint32_t fileId, flags;
        bool operator==(const Played& o) const { return fileId == o.fileId && flags == o.flags; }
    };
    // Static because the sound proc is a plain function pointer and its lambda can capture
    // nothing. Statics outlast a run of the test, so both are reset before use.
    static std::vector<Played> played;
    static bool present;
    played.clear();
    present = false;
    // Installed before Open, since the first sound is played while the frame is being created. The
    // result tells the scene whether the sound started; false for the ambience is what makes it
    // try again.
    UiPregameTestSetSoundProc([](uint32_t fileId, uint32_t flags) {
        played.push_back({fileId, flags});
        return fileId != 0x0102119B || present;
    });
    const Played chime = {0x01017BB4, 0x41}, ambience = {0x0102119B, 0x43};
    Open(nullptr);
    EXPECT_EQ(played, std::vector<Played>{chime});
    FrameTimerAdvance(0.0f);
    EXPECT_EQ(played, (std::vector<Played>{chime, ambience}));
    // Steps of 2^-10 s add up exactly.
    const float tick = 0.0009765625f;
    // The two steps add up to 1 - 2^-10 s, just short of the second. The following tick completes
    // exactly 1 s without rounding, so the test can tell "not yet" from "now".
    FrameTimerAdvance(0.75f);
    FrameTimerAdvance(0.25f - tick);
    EXPECT_EQ(played.size(), 2u) << "not before the second is up";
    FrameTimerAdvance(tick);
    EXPECT_EQ(played, (std::vector<Played>{chime, ambience, ambience}));
    present = true;
    FrameTimerAdvance(1.0f - tick);
    EXPECT_EQ(played.size(), 3u);
    FrameTimerAdvance(tick);
    EXPECT_EQ(played.size(), 4u);
    FrameTimerAdvance(1.0f);
    FrameTimerAdvance(5.0f);
    EXPECT_EQ(played.size(), 4u) << "played: no more tries";
    UiPregameTestSetSoundProc(nullptr);
}

TEST_F(UiPregameTest, CameraModesSetTheirTargetsAndFitTheCharacter) {
    Open(u"player@example.net");
    UiPregameView view = View();
    EXPECT_EQ(view.cameraMode, 0u);
    // These are targets, which a mode change sets at once. The values follow them through the
    // springs during render turns.
    EXPECT_EQ(view.offset.targetX, -50.0f);
    EXPECT_EQ(view.offset.targetY, 75.0f);
    EXPECT_EQ(view.distance.target, 100.0f);
    EXPECT_FLOAT_EQ(view.fov.target, 1.3089970f);

    struct Case {
        uint32_t mode;
        float pitch, distance, fov;
    };
    const Case cases[] = {
        {2, 0.0190058f, 85.0f, 0.87266469f},
        {3, 0.0190058f, 85.0f, 1.3089970f}, // from mode 2: pitch and distance kept
        {1, 0.0190058f, 120.00001f, 1.3089970f},
        {0, 0.0f, 100.0f, 1.3089970f},
        {3, 0.0190058f, 100.0f, 1.3089970f}, // from mode 0: its own row
    };
    // The order of the cases matters, because mode 3 depends on the mode before it. Coming from
    // mode 2 it keeps the distance of 85, coming from mode 0 it takes its own 100.
    for (const Case& c : cases) {
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CAMERA_MODE,
                         reinterpret_cast<const void*>(uintptr_t(c.mode)), nullptr);
        view = View();
        EXPECT_EQ(view.cameraMode, c.mode);
        EXPECT_FLOAT_EQ(view.pitch.target, c.pitch) << c.mode;
        EXPECT_FLOAT_EQ(view.distance.target, c.distance) << c.mode;
        EXPECT_FLOAT_EQ(view.fov.target, c.fov) << c.mode;
        if (c.mode) {
            EXPECT_EQ(view.offset.targetX, 0.0f) << c.mode;
        }
        // 35 is half of the standard height of 70 units. Mode 1 is left out because only its
        // sideways offset is checked here.
        if (c.mode >= 2) {
            EXPECT_FLOAT_EQ(view.offset.targetY, 35.0f) << c.mode;
        }
    }
    // Without a character the standard 70 units are framed: the look-at point at half height.
    EXPECT_EQ(View().modelHeight, 70.0f);
    // A mode past the table is ignored.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<const void*>(4),
                     nullptr);
    EXPECT_EQ(View().cameraMode, 3u);
    // The springs carry the values toward the targets each turn.
    const float before = View().distance.value;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<const void*>(2),
                     nullptr);
    Render(m_pregame, 0.5f);
    EXPECT_LT(View().distance.value, before);
    EXPECT_GT(View().distance.value, 85.0f);
}

TEST_F(UiPregameTest, TheMouseOrbitsAndZoomsOnlyWhereTheModeAllows) {
    Open(u"player@example.net");
    auto mode = [&](uint32_t m) {
        FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CAMERA_MODE,
                         reinterpret_cast<const void*>(uintptr_t(m)), nullptr);
    };
    // Radians turned per unit of mouse movement, about 0.08 degrees. A movement of 10 therefore
    // turns the camera by 0.013962634.
    const float step = 0.0013962634f;
    // Mode 0 takes nothing.
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 10, 10, 4);
    Mouse(m_pregame, FRAME_MSG_MOUSE_WHEEL, 120, 0, 0, 0);
    EXPECT_EQ(View().yaw.value, 0.0f);
    EXPECT_EQ(View().distance.value, 100.0f);
    // Mode 1 turns only.
    mode(1);
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 10, 10, 4);
    EXPECT_FLOAT_EQ(View().yaw.value, 10 * step);
    // Dragging sets value and target together. If only the value moved, the spring would pull the
    // camera back on the next turn.
    EXPECT_FLOAT_EQ(View().yaw.target, 10 * step);
    EXPECT_EQ(View().pitch.value, 0.0f);
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 0, 1, 2);
    EXPECT_EQ(View().distance.value, 100.0f);
    // Mode 3: pitch with its clamp, the middle button and the wheel zoom within 85..250.
    mode(3);
    const float pitch = View().pitch.value;
    // Upward movement is negative and raises the pitch. The huge movements after it reach the
    // limits, about 54 degrees up and 14 degrees down.
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 0, -10, 4);
    EXPECT_FLOAT_EQ(View().pitch.value, pitch + 10 * step);
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 0, -100000, 4);
    EXPECT_FLOAT_EQ(View().pitch.value, 0.9424779f);
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 0, 100000, 4);
    EXPECT_FLOAT_EQ(View().pitch.target, -0.24504423f);
    // A movement of -0.01 adds 7.5, so the distance goes from 100 to 107.5. The wheel step of 240
    // that follows takes off twice 13.75, which would give 80 and is held at 85.
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 0, -0.01f, 2);
    EXPECT_FLOAT_EQ(View().distance.value, 100.0f + 7.5f);
    Mouse(m_pregame, FRAME_MSG_MOUSE_WHEEL, 240, 0, 0, 0);
    EXPECT_EQ(View().distance.value, 85.0f);
    Mouse(m_pregame, FRAME_MSG_MOUSE_WHEEL, -120 * 100, 0, 0, 0);
    EXPECT_EQ(View().distance.target, 250.0f);
    // Yaw wraps by one turn.
    Mouse(m_pregame, FRAME_MSG_MOUSE_DELTA, 0, 2300, 0, 4);
    const float yaw = View().yaw.value;
    EXPECT_LE(yaw, kPi);
    EXPECT_GE(yaw, -kPi);
    EXPECT_NEAR(yaw, 10 * step + 2300 * step - 2 * kPi, 1e-4);
    // Nothing while the store is up.
    H().uiState = UI_STATE_STORE;
    Mouse(m_pregame, FRAME_MSG_MOUSE_WHEEL, 120, 0, 0, 0);
    EXPECT_EQ(View().distance.value, 250.0f);
    H().uiState = UI_STATE_PREGAME_CHAR_SELECT;
    Mouse(m_pregame, FRAME_MSG_MOUSE_WHEEL, 120, 0, 0, 0);
    // The same wheel step as during the store, which then changed nothing: one step of 120 now
    // brings the distance from 250 to 236.25.
    EXPECT_FLOAT_EQ(View().distance.value, 250.0f - 13.75f);
}

TEST_F(UiPregameTest, TheLoginCameraCirclesAndWrapsAtPi) {
    Open(u"player@example.net");
    // The login camera turns by 0.01 rad per second, so 10 seconds give 0.1. The 31 further turns
    // of the loop bring the sum to 3.2, just past pi, where the yaw wraps to about -3.083.
    Render(m_pregame, 10.0f);
    EXPECT_FLOAT_EQ(View().yaw.value, 0.1f);
    EXPECT_FLOAT_EQ(View().yaw.target, 0.1f);
    for (uint32_t i = 0; i < 31; ++i)
        Render(m_pregame, 10.0f);
    EXPECT_NEAR(View().yaw.value, 3.2f - 2 * kPi, 1e-4) << "past pi by 0.06";
    // Character select holds still.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CAMERA_MODE, reinterpret_cast<const void*>(3),
                     nullptr);
    // 100 seconds are ample for the spring to settle. If the circling went on in this mode, it
    // would have added a whole radian, far outside the tolerance.
    Render(m_pregame, 100.0f);
    EXPECT_NEAR(View().yaw.value, 0.0f, 1e-3) << "the spring reached its target 0";
}

TEST_F(UiPregameTest, CreationTakesTheChosenSlotOrTheFirstEmptyOneAndElseIsRefused) {
    OpenScene();
    CCharModel* aldra = Add(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    const UiChSelectorAdd empty = {nullptr, nullptr};
    SelectNotify(UI_CH_SELECT_NOTIFY_CARD, &empty);
    // Nothing before a slot was chosen: refused.
    uint32_t begun = 1;
    // begun starts at 1, so reading 0 shows that the pregame wrote the refusal and did not just
    // leave the message unanswered.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_BEGIN, nullptr, &begun);
    EXPECT_EQ(begun, 0u);
    EXPECT_EQ(View().charCreation, kNone);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);

    // Slot 0 holds Aldra: the new character goes to the empty slot 1.
    SelectNotify(UI_CH_SELECT_NOTIFY_CREATE, reinterpret_cast<const void*>(uintptr_t(0)));
    // The chosen slot 0 is taken, so the first empty one is used. Callers must ask for the slot
    // with UI_PREGAME_MSG_GET_CREATE_SLOT and not assume that it is the one the player chose.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_BEGIN, nullptr, &begun);
    EXPECT_EQ(begun, 1u);
    EXPECT_EQ(View().charCreation, 1u);
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_TYPE)));
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    uint32_t slot = 0;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_CREATE_SLOT, nullptr, &slot);
    EXPECT_EQ(slot, 1u);
    CCharModel* created = SlotModel(1);
    ASSERT_TRUE(created);
    EXPECT_EQ(CCharModel::GetActive(), created);
    // The creation screen's doll ticks the model clock: the scene leaves it alone.
    int32_t now = ModelClockNow();
    // If the scene advanced the clock as well as the creation screen, animations would run at
    // double speed. The clock must therefore stand still here.
    Render(m_pregame, 0.25f);
    EXPECT_EQ(ModelClockNow(), now);
    EXPECT_EQ(SlotModel(0), aldra);
    // Creation drives the character and shows it.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SET_CREATE_APPEARANCE,
                     reinterpret_cast<const void*>(uintptr_t(Appearance(3, 1))), nullptr);
    EXPECT_EQ(created->GetAppearance(), Appearance(3, 1));
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SHOW_CREATE, reinterpret_cast<const void*>(1),
                     nullptr);
    EXPECT_EQ(View().selected, 1u);
    // The -1 values are outside what an unbuilt model reports, so the zeros checked below must
    // have been written by the pregame.
    float height = -1, span[2] = {-1, -1};
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_CREATE_HEIGHT, nullptr, &height);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_GET_CREATE_SPAN, nullptr, span);
    EXPECT_EQ(height, 0.0f) << "not built yet";
    EXPECT_EQ(span[0], 0.0f);
    EXPECT_EQ(span[1], 0.0f);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SHOW_CREATE, nullptr, nullptr);
    EXPECT_EQ(View().selected, kNone);

    // Left: the type panel again, the slot empty.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_ENDED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_TYPE)));
    EXPECT_EQ(View().charCreation, kNone);
    EXPECT_EQ(SlotModel(1), nullptr);
    now = ModelClockNow();
    Render(m_pregame, 0.25f);
    // A quarter of a second is 25000 units, so the model clock counts 100000 per second.
    EXPECT_EQ(ModelClockNow(), now + 25000) << "the scene ticks again";

    // The chosen slot taken and none empty: refused, the character there untouched, and
    // the player back at character select with its panel shown (the Game frame opens no
    // creation on the refusal).
    FrameNotifyParent(Child(UI_PREGAME_CHILD_CHAR_TYPE), 6, nullptr, nullptr);
    // This removes the empty slot as well as the taken one. With Aldra reported again, slot 0 is
    // the only slot and there is nowhere for a new character to go.
    SelectNotify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
    CCharModel* only = Add(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    SelectNotify(UI_CH_SELECT_NOTIFY_CREATE, reinterpret_cast<const void*>(uintptr_t(0)));
    ASSERT_EQ(State(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    CLogCapture log;
    begun = 1;
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_CREATE_BEGIN, nullptr, &begun);
    EXPECT_EQ(begun, 0u);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_TRUE(FrameIsEnabled(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_EQ(View().charCreation, kNone);
    EXPECT_EQ(SlotModel(0), only);
    // Still the test's reference and the slot's: the refused creation has neither replaced nor
    // released the character.
    EXPECT_EQ(only->GetRefCount(), 2u);
    EXPECT_NE(log.Take().find("Error: UiPregameCreateBegin (slot 0): no empty slot"),
              std::string::npos);
    ReleaseModels();
}

TEST_F(UiPregameTest, LoggingOutReleasesTheSlotsAndReturnsToLogin) {
    OpenScene();
    CCharModel* aldra = Add(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    SelectNotify(UI_CH_SELECT_NOTIFY_SELECTED, u"Aldra");
    // Opening the scene has already announced character select. Clearing leaves just what the
    // logout itself broadcasts.
    H().broadcasts.clear();
    SelectNotify(UI_CH_SELECT_NOTIFY_LOGOUT, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(View().slotCount, 0u);
    EXPECT_EQ(View().selected, kNone);
    EXPECT_EQ(View().cameraMode, 0u);
    EXPECT_EQ(aldra->GetRefCount(), 1u);
    EXPECT_EQ(H().broadcasts, (std::vector<uint32_t>{UI_MSG_LOGIN_OPENED}));
    // Login done again: character select (the account's two empty slots), and after a
    // clear the first report fills slot 0 again.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_EQ(View().cameraMode, 3u);
    EXPECT_EQ(View().slotCount, 2u);
    // Login done has produced two empty slots for the account. Without this clear Borin would
    // become the third entry instead of slot 0.
    SelectNotify(UI_CH_SELECT_NOTIFY_CLEAR, nullptr);
    CCharModel* borin = Add(u"Borin", Summary(Appearance(1, 0), 1, 0));
    EXPECT_EQ(SlotModel(0), borin);
    // Leaving the game with the flag set logs out from any state; {0, 0} does nothing here.
    FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
    ASSERT_EQ(H().leaves.size(), 1u);
    // Leaving the pregame makes it send the leave message with the flag at 0. The pregame hears
    // that broadcast too and must not take it for a logout.
    EXPECT_EQ(H().leaves[0].flagA, 0u);
    EXPECT_EQ(State(), UI_STATE_PREGAME_CHAR_SELECT);
    const UiRootLeaveMsg leave = {1, 0};
    FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
    EXPECT_EQ(State(), UI_STATE_PREGAME_LOGIN);
    EXPECT_EQ(borin->GetRefCount(), 1u);
    ReleaseModels();
}

TEST_F(UiPregameTest, HidingCharacterSelectKeepsTheShownSlotForLater) {
    OpenScene();
    Add(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    SelectNotify(UI_CH_SELECT_NOTIFY_SELECTED, u"Aldra");
    // Null hides the panel and 1 shows it. Hiding moves the selection into savedSelected, so no
    // character stands in the scene meanwhile, and showing it again restores slot 0.
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SHOW_PANEL, nullptr, nullptr);
    EXPECT_FALSE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_EQ(View().selected, kNone);
    EXPECT_EQ(View().savedSelected, 0u);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_SHOW_PANEL, reinterpret_cast<const void*>(1),
                     nullptr);
    EXPECT_TRUE(FrameIsVisible(Child(UI_PREGAME_CHILD_CHAR_SELECT)));
    EXPECT_EQ(View().selected, 0u);
    ReleaseModels();
}

TEST_F(UiPregameTest, TheLoginPanelReportsAnAcceptedLoginAndTheListItsCharacters) {
    Open(u"player@example.net");
    NetLoginRecord rec = {};
    // 38 bytes are the 18 characters and the terminating zero.
    std::memcpy(rec.accountName, u"player@example.net", 38);
    rec.accountId[0] = 9;
    rec.replyByte = ConstEulaGetData(0)->value; // the agreement is accepted
    // The event points at rec, so the answer lambda can change the error in the record and the
    // size in the event and broadcast the same pair again.
    FrameAppEventMsg event = {0, NET_EVENT_LOGIN, sizeof(rec), &rec};
    auto answer = [&](uint32_t error, uint32_t bytes) {
        rec.error = error;
        event.bytes = bytes;
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
    };
    // The login dialog's own submit, as its Enter makes it.
    const ActDlgLoginSubmit texts = {u"player@example.net", u"secret", u""};
    const FrameId dialog = ActFrGetDialog(Child(UI_PREGAME_CHILD_LOGIN), DLG_LOGIN);
    ASSERT_TRUE(dialog);
    // Set before the first answer, since the name is read while the login-done relay is being
    // delivered.
    H().readLogin = true;
    // A login the panel did not make is not its to report.
    answer(0, sizeof(rec));
    EXPECT_TRUE(H().relays.empty());
    // Its own: a record of the wrong size says nothing, the accepted answer is login done.
    FrameSendMessage(dialog, ACT_DLG_LOGIN_MSG_SUBMIT, &texts, nullptr);
    // A wrong size must not use up the pending login either: the correct answer that follows is
    // still accepted for the same submit.
    answer(0, sizeof(rec) - 1);
    EXPECT_TRUE(H().relays.empty());
    answer(0, sizeof(rec));
    ASSERT_EQ(H().relays.size(), 1u);
    EXPECT_EQ(H().relays[0].first, uint32_t(UI_PREGAME_NOTIFY_LOGIN_DONE));
    EXPECT_EQ(H().loginName, "player@example.net");
    answer(0, sizeof(rec));
    EXPECT_EQ(H().relays.size(), 1u) << "answered once";
    // A refused login is not reported.
    FrameSendMessage(dialog, ACT_DLG_LOGIN_MSG_SUBMIT, &texts, nullptr);
    answer(5, sizeof(rec));
    EXPECT_EQ(H().relays.size(), 1u);

    // The account's characters, the current one shown.
    *KcApiAccountFindOrAddSummary(u"Aldra") = Record(u"Aldra", Summary(Appearance(1, 0), 1, 0));
    *KcApiAccountFindOrAddSummary(u"Borin") = Record(u"Borin", Summary(Appearance(2, 0), 1, 0));
    const uint8_t id[16] = {};
    // Borin is the second summary added, so making him current is what selects slot 1 once login
    // done has opened character select.
    KcApiAccountSetCurrent(u"Borin", id);
    FrameSendMessage(m_pregame, UI_PREGAME_MSG_LOGIN_DONE, nullptr, nullptr);
    UiPregameView view = View();
    ASSERT_EQ(view.slotCount, 2u);
    EXPECT_EQ(SlotName(0), "Aldra");
    EXPECT_EQ(SlotModel(1)->GetAppearance(), Appearance(2, 0));
    EXPECT_EQ(SlotModel(1)->GetRefCount(), 2u) << "the slot's and the card's; the list let its go";
    EXPECT_EQ(view.selected, 1u);
    uint32_t selected = 0;
    // Asks the panel itself, to show that its selection and the scene's agree on the same index.
    FrameSendMessage(Child(UI_PREGAME_CHILD_CHAR_SELECT), UI_CH_SELECT_MSG_GET_SLOT,
                     nullptr, &selected);
    EXPECT_EQ(selected, 1u);
    // Playing relays the selected character.
    H().relays.clear();
    FrameSendMessage(Child(UI_PREGAME_CHILD_CHAR_SELECT), UI_CH_SELECT_MSG_PLAY_NAME, u"Borin",
                     nullptr);
    ASSERT_EQ(H().relays.size(), 1u);
    EXPECT_EQ(H().relays[0].first, uint32_t(UI_PREGAME_NOTIFY_PLAY));
}

// The Game frame disables the pregame while a request is out: every panel with it.
TEST_F(UiPregameTest, DisablingThePregameDisablesEachPanel) {
    Open(nullptr);
    FrameEnable(m_pregame, 0);
    for (int32_t code : {UI_PREGAME_CHILD_CHAR_SELECT, UI_PREGAME_CHILD_DN_STAT})
        EXPECT_FALSE(FrameIsEnabled(Child(code))) << code;
    // Enabling again must bring both panels back, or the player would be left with a dead screen
    // after a request ends.
    FrameEnable(m_pregame, 1);
    for (int32_t code : {UI_PREGAME_CHILD_CHAR_SELECT, UI_PREGAME_CHILD_DN_STAT})
        EXPECT_TRUE(FrameIsEnabled(Child(code))) << code;
}

} // namespace
