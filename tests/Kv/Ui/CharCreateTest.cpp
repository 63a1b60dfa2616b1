// The character-creation screen with empty panels: the child table per state, the wizard
// buttons, the create request with its character order, the server's answers (failure,
// created, the select reply) and what the parent hears; the name panel's relay.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrName.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiNameCreator.h"
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct CreateSeen {
    std::vector<uint32_t> sounds;
    std::vector<NetCharacterSummary> summaries;
    std::vector<std::u16string> sentNames;
    std::vector<uint32_t> sentWords;
    std::vector<std::u16string> selected;
    uint32_t playerAgent = 7;
    std::vector<uint32_t> heard;      // notifications to the parent
    CharCreateCreated createdRecord = {};
    uint32_t modelSlot = 0;
    std::vector<uint32_t> equipColors; // equipment slots sent
};
// The callbacks are plain functions and lambdas without captures, so they reach the record through
// this one shared object.
CreateSeen& S() {
    static CreateSeen seen;
    return seen;
}

// Fields other than the name and the deletion word stay zero. A deletion of
// NET_CHARACTER_DELETION_WORD marks a character the order must skip.
NetCharacterSummary Summary(const char16_t* name, uint32_t deletion) {
    NetCharacterSummary s = {};
    s.deletion = deletion;
    StrCopy(s.name, name, NET_CHARACTER_NAME_CHARS);
    return s;
}

// The entries are matched to the table's fields by position, so their order must follow the
// declaration of CharCreateCalls.
const CharCreateCalls s_createCalls = {
    [](uint32_t art) { S().sounds.push_back(art); },
    [](uint32_t index, NetCharacterSummary* out) {
        // The false past the last summary ends the list for a caller that counts up from 0.
        if (index >= S().summaries.size())
            return false;
        *out = S().summaries[index];
        return true;
    },
    [](const char16_t* name, const uint8_t bytes[8]) {
        S().sentNames.push_back(name);
        // The eight bytes are split into two words, the appearance and one that has to be 0.
        // memcpy is used because a byte array need not be aligned for a word.
        uint32_t word = 0, zero = 0;
        std::memcpy(&word, bytes, 4);
        std::memcpy(&zero, bytes + 4, 4);
        S().sentWords.push_back(word);
        S().sentWords.push_back(zero);
    },
    [](const char16_t* name) { S().selected.push_back(name); },
    [] { return S().playerAgent; },
};

const CrContextCalls s_contextCalls = {
    [](uint32_t msgId, uintptr_t data) {
        // The number itself travels in the pointer argument of the broadcast, so a receiver must
        // cast it back and not follow it.
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return 100000u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t equipSlot, uint32_t) { S().equipColors.push_back(equipSlot); },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t item) { return item == 500 ? 2u : 9u; }, // 500: a torso item
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

// Plays the screen's parent. It counts only notifications from child 3, the code Screen() creates
// the screen with, so nothing from the model, which is child 5, can get into the list.
int CreateOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId >= FRAME_NOTIFY_EX && notify->childCode == 3) {
            S().heard.push_back(notify->notifyId);
            // The record is copied here because the data belongs to the sender and is promised
            // only during the notification.
            if (notify->notifyId == CHAR_CREATE_NOTIFY_CREATED)
                S().createdRecord = *static_cast<const CharCreateCreated*>(notify->data);
        }
    }
    return FrameDefProc(hdr, param, result);
}

// The creation model: answers the new character's slot.
int CreateModelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // A null result leaves nowhere to write the slot, so that case falls through to the default
    // procedure.
    if (hdr->msgId == CHAR_CREATE_MSG_MODEL_SLOT && result) {
        *static_cast<uint32_t*>(result) = S().modelSlot;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// The Name panel: answers the name the test typed.
std::u16string g_typedName;
int CreateNameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CHAR_CREATE_MSG_GET_NAME) {
        const auto* msg = static_cast<const CharCreateNameMsg*>(param);
        StrCopy(msg->destination, g_typedName.c_str(), msg->capacity);
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class CharCreateTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        // The previous property context is remembered so that TearDown can put it back. The test's
        // own becomes current before the clock is switched to the context clock and before the
        // preference is written.
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        // The record is reset before the call tables are installed, so nothing from an earlier
        // test can be taken for this one's.
        S() = CreateSeen();
        g_typedName = u"Cat";
        CharCreateTestSetCalls(&s_createCalls, false);
        CrContextTestSetCalls(&s_contextCalls);
        PrefSetString(PREF_STRING_SLOT_ORDER, u"");
        m_owner = FrameCreate(m_parent, 0, 0, CreateOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
        // The model has to exist before any screen, since Screen() passes its frame id in the
        // creation parameter.
        m_model = FrameCreate(m_owner, 0, 5, CreateModelProc, nullptr, nullptr);
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        CrContextTestSetCalls(nullptr);
        CharCreateTestSetCalls(nullptr, true);
        // The old context becomes current again before the test's own is destroyed, so a destroyed
        // context is never the current one.
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        TimeUseSystemClock();
        UiCtlTest::TearDown();
    }
    FrameId Screen(uint32_t pvp = 0) {
        // The parameter lives only until this function returns, so the screen can read it during
        // FrameCreate and not later.
        const CharCreateParam param = {pvp, m_model};
        m_screen = FrameCreate(m_owner, 128, 3, CharCreateFrameProc, &param, nullptr);
        return m_screen;
    }
    FrameId Child(int32_t code) { return FrameGetChild(m_screen, code); }
    // Leaves out children that are missing and children that exist but are hidden. Codes are
    // visited in rising order, so the result compares directly with a sorted list.
    std::vector<int32_t> Shown() {
        std::vector<int32_t> shown;
        for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code)
            if (FrameId child = Child(code); child && FrameIsShown(child))
                shown.push_back(code);
        return shown;
    }
    // Sends the notification straight from the child, without mouse input. Code 6 is what the
    // wizard buttons send when pressed and what the card panels send to confirm.
    void Press(int32_t code, uint32_t notify = 6) {
        FrameNotifyParent(Child(code), notify, nullptr, nullptr);
    }
    uint32_t Query(uint32_t msg) {
        // Starts at 7, a value neither query answers, so a message nobody handled fails a check
        // for 0 as well as for 1.
        uint32_t answer = 7;
        FrameSendMessage(m_screen, msg, nullptr, &answer);
        return answer;
    }
    // The name panel of the test, so that the screen reads a typed name.
    void TypedNamePanel() {
        FrameId old = Child(CHAR_CREATE_CHILD_NAME);
        ASSERT_TRUE(old);
        // The old panel goes first because the new one takes the same child code.
        FrameDestroy(old);
        FrameCreate(m_screen, 0, CHAR_CREATE_CHILD_NAME, CreateNameProc, nullptr, nullptr);
    }
    // Walks to the name state and makes the name valid.
    CrContext* ToNameState() {
        for (int i = 0; i < 5; ++i)
            Press(CHAR_CREATE_CHILD_STATE_NEXT);
        CrContext* context = ScreenContext();
        TypedNamePanel();
        CrContextSetNameValid(context, true);
        return context;
    }
    static CrContext* ScreenContext() { return CharCreateTestGetContext(); }

    FrameId m_owner = 0, m_model = 0, m_screen = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};


// Bit n of a mask stands for state n. Doll's 0x38 is states 3, 4 and 5, StateNext's 0x1F is every
// state but the last and StatePrev's 0x3E every state but the first. The row index is the child
// code, so the codes in the lists of shown children below can be looked up here.
TEST(CharCreateRules, TheChildTableFormsAndTitles) {
    struct Row {
        const char16_t* name;
        uint32_t mask;
        int32_t layer;
        bool focus;
    } rows[CHAR_CREATE_CHILDREN] = {
        {u"Appearance", 0x08, 0, false}, {u"BodyScale", 0x10, 0, false},
        {u"CameraHelp", 0x20, 0, false}, {u"Chapter", 0x01, 0, false},
        {u"Doll", 0x38, 0, false},       {u"ItemColor", 0x10, 0, false},
        {u"Name", 0x20, 0, true},        {u"Profession", 0x02, 0, false},
        {u"Sex", 0x04, 0, true},         {u"State", 0x3F, 0, false},
        {u"StateCancel", 0x01, 2, false}, {u"StateCreate", 0x20, 2, false},
        {u"StateNext", 0x1F, 2, false},  {u"StatePrev", 0x3E, 2, false},
        {u"StateTitle", 0xFFFFFFFF, 1, false},
    };
    for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
        const CharCreateChildRow* row = CharCreateGetChildRow(code);
        ASSERT_TRUE(row);
        EXPECT_EQ(std::u16string(row->name), rows[code].name) << code;
        EXPECT_EQ(row->stateMask, rows[code].mask) << code;
        EXPECT_EQ(row->layer, rows[code].layer) << code;
        EXPECT_EQ(row->dialogFocus, rows[code].focus) << code;
    }
    // Codes just outside the table on either side give no row. The state functions likewise answer
    // null and 0 for the first state past the end.
    EXPECT_FALSE(CharCreateGetChildRow(-1));
    EXPECT_FALSE(CharCreateGetChildRow(CHAR_CREATE_CHILDREN));
    const char16_t* forms[] = {u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession",
                               u"CharCreate-StateSex", u"CharCreate-StateAppearance",
                               u"CharCreate-StateBody", u"CharCreate-StateName"};
    const uint32_t titles[] = {362, 364, 366, 360, 361, 365};
    for (uint32_t s = 0; s < CREATE_STATES; ++s) {
        EXPECT_EQ(std::u16string(CharCreateStateForm(s)), forms[s]);
        EXPECT_EQ(CharCreateStateTitle(s), titles[s]);
    }
    EXPECT_FALSE(CharCreateStateForm(CREATE_STATES));
    EXPECT_EQ(CharCreateStateTitle(CREATE_STATES), 0u);
}

// Each character of an order is a list index plus 1, since 0 would end the string. Dan is index 0
// and Bob index 1, so Bob before Dan is written 2, 1. Cat has one name sorting before it and goes
// in at position 1, and its slot 4 is written as 5. The slot is not compared with the entries
// already there: Abe with slot 0 yields 1, 2, 1.
TEST(CharCreateRules, TheNewCharacterTakesItsPlaceByNameInTheOrder) {
    const NetCharacterSummary bobDan[] = {Summary(u"Dan", 0), Summary(u"Bob", 0)};
    struct Case {
        const char* what;
        const char16_t* old;
        uint32_t count;
        const char16_t* name;
        uint32_t slot;
        std::u16string want;
    } cases[] = {
        // Sorted Bob, Dan: Cat goes between them at index 1, Eve at the end, Abe first.
        {"between", u"\x02\x01", 2, u"Cat", 4, u"\x02\x05\x01"},
        {"after all", u"\x02\x01", 2, u"Eve", 4, u"\x02\x01\x05"},
        {"before all", u"\x02\x01", 2, u"Abe", 0, u"\x01\x02\x01"},
        {"an equal name goes after it", u"\x02\x01", 2, u"Bob", 2, u"\x02\x03\x01"},
        {"no characters", u"", 0, u"Cat", 3, u"\x04"},
        {"no order saved", nullptr, 0, u"Cat", 0, u"\x01"},
        // A saved order shorter than the list keeps what it has.
        {"short order", u"\x02", 2, u"Cat", 4, u"\x02\x05"},
        // One longer than the list loses its tail.
        {"long order", u"\x02\x01\x03", 2, u"Eve", 4, u"\x02\x01\x05"},
    };
    for (const Case& c : cases) {
        char16_t out[CHAR_CREATE_ORDER_MAX];
        const uint32_t n = CharCreateInsertOrder(c.old, bobDan, c.count, c.name, c.slot, out);
        EXPECT_EQ(std::u16string(out), c.want) << c.what;
        // The returned count leaves out the terminator.
        EXPECT_EQ(n, c.want.size()) << c.what;
    }
}

// The order stops one short of the buffer so that the terminator fits. Abe sorts before every Zed,
// so the new entry stands first, with slot 9 written as 10, and whatever has no room is lost from
// the end.
TEST(CharCreateRules, AFullAccountStillFitsTheOrderBuffer) {
    std::vector<NetCharacterSummary> many(300, Summary(u"Zed", 0));
    std::u16string old(300, u'\x01');
    char16_t out[CHAR_CREATE_ORDER_MAX];
    const uint32_t n =
        CharCreateInsertOrder(old.c_str(), many.data(), uint32_t(many.size()), u"Abe", 9, out);
    EXPECT_EQ(n, CHAR_CREATE_ORDER_MAX - 1);
    EXPECT_EQ(out[0], u'\x0A');
    EXPECT_EQ(out[n], 0);
}

TEST_F(CharCreateTest, EachStateShowsItsChildrenAndNextPrevWalkTheStates) {
    Screen();
    ASSERT_TRUE(ScreenContext());
    EXPECT_EQ(CrContextGetState(ScreenContext()), CHAR_CREATE_STATE_CHAPTER_SELECTION);
    // The Doll exists from the start, hidden until state 3; Prev is not there in state 0.
    ASSERT_TRUE(Child(CHAR_CREATE_CHILD_DOLL));
    // These are Chapter, State, StateCancel, StateNext and StateTitle. Doll is code 4 and missing
    // from the list although the frame exists.
    EXPECT_EQ(Shown(), (std::vector<int32_t>{3, 9, 10, 12, 14}));
    EXPECT_FALSE(Child(CHAR_CREATE_CHILD_STATE_PREV));
    EXPECT_EQ(FrameGetLayer(Child(CHAR_CREATE_CHILD_STATE_CANCEL)), 2);
    EXPECT_EQ(FrameGetLayer(Child(CHAR_CREATE_CHILD_STATE_TITLE)), 1);
    // Each list follows from the masks: state 4 has bit 0x10, which BodyScale, Doll, ItemColor,
    // State, StateNext, StatePrev and StateTitle contain, hence 1, 4, 5, 9, 12, 13 and 14.
    const std::vector<int32_t> shown[CREATE_STATES] = {
        {3, 9, 10, 12, 14},   {7, 9, 12, 13, 14},     {8, 9, 12, 13, 14},
        {0, 4, 9, 12, 13, 14}, {1, 4, 5, 9, 12, 13, 14}, {2, 4, 6, 9, 11, 13, 14},
    };
    for (uint32_t s = 1; s < CREATE_STATES; ++s) {
        Press(CHAR_CREATE_CHILD_STATE_NEXT);
        EXPECT_EQ(CrContextGetState(ScreenContext()), s);
        EXPECT_EQ(Shown(), shown[s]) << s;
    }
    // The Sex panel takes the dialog class; hidden children stay.
    EXPECT_TRUE(FrameHasClass(Child(CHAR_CREATE_CHILD_SEX), CtlDefDlgProc));
    EXPECT_TRUE(Child(CHAR_CREATE_CHILD_CHAPTER));
    // Next in the name state changes nothing (the click still sounds).
    S().sounds.clear();
    Press(CHAR_CREATE_CHILD_STATE_NEXT);
    EXPECT_EQ(CrContextGetState(ScreenContext()), CHAR_CREATE_STATE_NAME);
    EXPECT_EQ(S().sounds, std::vector<uint32_t>{CHAR_CREATE_SOUND_CLICK});
    for (uint32_t s = CHAR_CREATE_STATE_NAME; s > 0; --s) {
        Press(CHAR_CREATE_CHILD_STATE_PREV);
        EXPECT_EQ(CrContextGetState(ScreenContext()), s - 1);
    }
    // Going back has to hide what the later states created, including Prev, which did not exist
    // when state 0 was first shown.
    EXPECT_EQ(Shown(), shown[0]);
    // Chapter, Profession and Sex confirming a card also move on; other codes do nothing.
    FrameNotifyParent(Child(CHAR_CREATE_CHILD_CHAPTER), 6, nullptr, nullptr);
    EXPECT_EQ(CrContextGetState(ScreenContext()), 1u);
    FrameNotifyParent(Child(CHAR_CREATE_CHILD_PROFESSION), 6, nullptr, nullptr);
    EXPECT_EQ(CrContextGetState(ScreenContext()), 2u);
    FrameNotifyParent(Child(CHAR_CREATE_CHILD_SEX), 7, nullptr, nullptr);
    FrameNotifyParent(Child(CHAR_CREATE_CHILD_STATE), 6, nullptr, nullptr);
    EXPECT_EQ(CrContextGetState(ScreenContext()), 2u);
    // Moving between states stays inside the screen, and the parent hears none of it.
    EXPECT_TRUE(S().heard.empty());
}

TEST_F(CharCreateTest, APvpScreenMakesAPvpCharacter) {
    Screen(1);
    EXPECT_TRUE(CrContextIsPvp(ScreenContext()));
    // The first screen is destroyed so that the second can use child code 3. The second must take
    // its kind from its own parameter and keep nothing from the first.
    FrameDestroy(m_screen);
    Screen(0);
    EXPECT_FALSE(CrContextIsPvp(ScreenContext()));
}

TEST_F(CharCreateTest, CancelTellsTheParentAndTheQueryAnswersIt) {
    Screen();
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_CANCELLED), 0u);
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_SELECTING), 0u);
    Press(CHAR_CREATE_CHILD_STATE_CANCEL);
    EXPECT_EQ(S().heard, std::vector<uint32_t>{CHAR_CREATE_NOTIFY_BACK});
    // The two queries tell a parent why the screen is ending, so Cancel must turn on this one and
    // leave the selecting one at 0.
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_CANCELLED), 1u);
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_SELECTING), 0u);
}

TEST_F(CharCreateTest, CreateWaitsForAValidNameAndNoPendingRequest) {
    Screen();
    for (int i = 0; i < 5; ++i)
        Press(CHAR_CREATE_CHILD_STATE_NEXT);
    CrContext* context = ScreenContext();
    FrameId create = Child(CHAR_CREATE_CHILD_STATE_CREATE);
    ASSERT_TRUE(create);
    // Create needs a valid name and no profession request under way. The steps below switch one
    // condition at a time, so the button has to follow each by itself.
    EXPECT_FALSE(FrameIsEnabled(create));
    CrContextSetNameValid(context, true);
    EXPECT_TRUE(FrameIsEnabled(create));
    // A profession exchange out: disabled until the server confirms it.
    CrContextRequestProfession(context, 2);
    EXPECT_FALSE(FrameIsEnabled(create));
    // The first word names the agent and the second its profession. The message goes to everyone,
    // so the screen has to compare the first word with the player's agent before it ends the wait.
    const uint32_t profession[3] = {S().playerAgent, 2, 0};
    // Another agent's profession is not the player's.
    const uint32_t other[3] = {S().playerAgent + 1, 2, 0};
    FrameBroadcast(UI_MSG_PROFESSION, other, nullptr);
    EXPECT_FALSE(FrameIsEnabled(create));
    FrameBroadcast(UI_MSG_PROFESSION, profession, nullptr);
    EXPECT_EQ(CrContextGetProfession(context), 2u);
    EXPECT_TRUE(FrameIsEnabled(create));
    CrContextSetNameValid(context, false);
    EXPECT_FALSE(FrameIsEnabled(create));
}

TEST_F(CharCreateTest, ItemReportsReachTheContext) {
    Screen();
    CrContext* context = ScreenContext();
    const uint32_t item = 500;
    FrameBroadcast(UI_MSG_ITEM_PVP_CREATED, &item, nullptr);
    EXPECT_EQ(context->slotItem[1], 500u);
    FrameBroadcast(UI_MSG_ITEM_DELETE, &item, nullptr);
    EXPECT_EQ(context->slotItem[1], 0u);
    for (uint32_t msg : {UI_MSG_ITEM_PVP_SAME, CHAR_CREATE_MSG_ITEM_REPLACED}) {
        FrameBroadcast(msg, &item, nullptr);
        EXPECT_EQ(context->slotItem[1], 500u) << msg;
        // Emptied by hand so that the second message has to fill the slot itself and cannot pass
        // on what the first one left.
        context->slotItem[1] = 0;
    }
    // An item outside the slots changes nothing.
    const uint32_t ring = 501;
    FrameBroadcast(UI_MSG_ITEM_PVP_CREATED, &ring, nullptr);
    for (uint32_t slot = 0; slot < EQUIPMENT_SLOTS; ++slot)
        EXPECT_EQ(context->slotItem[slot], 0u);
}

TEST_F(CharCreateTest, TheRequestSendsTheNameAndAppearanceAndSavesTheOrder) {
    // The saved order counts positions in this full list, deleted characters included: 3 is Bob at
    // index 2 and 1 is Dan at index 0. Abe must not count when Cat's place is sought. If it did,
    // Abe and Bob would both sort before Cat, and Cat would land at position 2, after Dan.
    S().summaries = {Summary(u"Dan", 0), Summary(u"Abe", NET_CHARACTER_DELETION_WORD),
                     Summary(u"Bob", 0)};
    // The slot comes from the model frame and is written to the order as 5.
    S().modelSlot = 4;
    PrefSetString(PREF_STRING_SLOT_ORDER, u"\x03\x01");
    Screen();
    CrContext* context = ToNameState();
    // The walk to the name state made click sounds of its own, so they are dropped to leave only
    // the one from Create.
    S().sounds.clear();
    Press(CHAR_CREATE_CHILD_STATE_CREATE);
    EXPECT_EQ(S().sentNames, std::vector<std::u16string>{u"Cat"});
    EXPECT_EQ(S().sentWords, (std::vector<uint32_t>{CrContextGetAppearance(context), 0}));
    EXPECT_EQ(S().sounds, std::vector<uint32_t>{CHAR_CREATE_SOUND_CLICK});
    // Abe is deleted: Bob and Dan count, and Cat's slot byte goes between them.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SLOT_ORDER)), u"\x03\x05\x01");
    // While the request is out the whole screen is disabled, so the player can neither send a
    // second one nor leave the state.
    for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
        if (FrameId child = Child(code)) {
            EXPECT_FALSE(FrameIsEnabled(child)) << code;
        }
    }
}

TEST_F(CharCreateTest, ACreationErrorShowsTheBoxAndLeavesThePlayerOnTheScreen) {
    Screen();
    ToNameState();
    // One pass per error code, the last a large number, and each must lead to the same box. The
    // children are enabled as soon as the failure arrives, while the box is still open.
    for (uint32_t code : {25u, 29u, 31u, 7u, 99999u}) {
        Press(CHAR_CREATE_CHILD_STATE_CREATE);
        EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_PREV)));
        FrameBroadcast(UI_MSG_CHAR_CREATE_FAILED, &code, nullptr);
        EXPECT_TRUE(Child(CHAR_CREATE_CHILD_CREATE_ERROR)) << code;
        EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_CREATE))) << code;
        EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_PREV))) << code;
        // Closing the box re-enables all and stays.
        FrameNotifyParent(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 6, nullptr, nullptr);
        EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_NAME))) << code;
        // The box is removed by hand so that the next pass cannot find this one and take it for
        // its own.
        FrameDestroy(Child(CHAR_CREATE_CHILD_CREATE_ERROR));
    }
    EXPECT_TRUE(S().heard.empty());
    // Enabling again leaves Create off while creation is not allowed.
    Press(CHAR_CREATE_CHILD_STATE_CREATE);
    // The name turns invalid while the request is out. The failure must then enable the children
    // without overriding Create's own condition.
    CrContextSetNameValid(ScreenContext(), false);
    const uint32_t taken = 25;
    FrameBroadcast(UI_MSG_CHAR_CREATE_FAILED, &taken, nullptr);
    EXPECT_TRUE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_PREV)));
    EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_CREATE)));
    FrameDestroy(Child(CHAR_CREATE_CHILD_CREATE_ERROR));
    CrContextSetNameValid(ScreenContext(), true);
    // 104 offers the request again with the name already held.
    S().sentNames.clear();
    Press(CHAR_CREATE_CHILD_STATE_CREATE);
    const uint32_t retry = UI_ERROR_CODE_CONFIRM;
    FrameBroadcast(UI_MSG_CHAR_CREATE_FAILED, &retry, nullptr);
    ASSERT_TRUE(Child(CHAR_CREATE_CHILD_CREATE_ERROR));
    // The typed name changes after the first request. Confirming with code 7 must send the held
    // "Cat" again and not ask the name panel a second time.
    g_typedName = u"Changed";
    FrameNotifyParent(Child(CHAR_CREATE_CHILD_CREATE_ERROR), 7, nullptr, nullptr);
    EXPECT_EQ(S().sentNames, (std::vector<std::u16string>{u"Cat", u"Cat"}));
}

TEST_F(CharCreateTest, ACreatedCharacterIsSelectedThenReported) {
    Screen();
    ToNameState();
    Press(CHAR_CREATE_CHILD_STATE_CREATE);
    // The first bytes are set to different values, so a summary that is lost or shifted fails the
    // comparison at the end.
    const uint8_t summary[NET_CHARACTER_SUMMARY_MAX] = {9, 8, 7};
    const MissionCliCharCreated created = {
        {0x11, 0x22, 0x33, 0x44}, u"Cat", 812, NET_CHARACTER_SUMMARY_MAX, summary};
    // Creation alone does not finish the screen. It stores the name, opens the wait box, keeps the
    // children disabled and asks for the character to be selected. The parent is told only when
    // the select reply arrives.
    FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), u"Cat");
    EXPECT_TRUE(Child(CHAR_CREATE_CHILD_NET_WAIT));
    EXPECT_TRUE(ScreenContext()->createPending);
    EXPECT_FALSE(FrameIsEnabled(Child(CHAR_CREATE_CHILD_STATE_PREV)));
    EXPECT_EQ(S().selected, std::vector<std::u16string>{u"Cat"});
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_SELECTING), 1u);
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_CANCELLED), 0u);
    // Another event is not the reply.
    NetCharacterSelectRecord reply = {};
    // The same event object is sent twice. With the neighbouring code it must leave the wait as it
    // is, and with the right code it ends it.
    FrameAppEventMsg event = {0, NET_EVENT_CHARACTER_SELECT + 1, sizeof(reply), &reply};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_SELECTING), 1u);
    event.code = NET_EVENT_CHARACTER_SELECT;
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
    EXPECT_EQ(Query(CHAR_CREATE_QUERY_SELECTING), 0u);
    EXPECT_FALSE(Child(CHAR_CREATE_CHILD_NET_WAIT));
    ASSERT_EQ(S().heard, std::vector<uint32_t>{CHAR_CREATE_NOTIFY_CREATED});
    const CharCreateCreated& record = S().createdRecord;
    // The record reaches the parent after the creation message has been handled, so the screen
    // must have kept the id, the name, the map and the summary until then.
    EXPECT_EQ(std::memcmp(record.key, created.id, 16), 0);
    EXPECT_EQ(std::u16string(record.name), u"Cat");
    EXPECT_EQ(record.startMap, 812u);
    EXPECT_EQ(record.summaryBytes, NET_CHARACTER_SUMMARY_MAX);
    EXPECT_EQ(std::memcmp(record.summary, summary, sizeof(summary)), 0);
    // Later replies are not heard.
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
    EXPECT_EQ(S().heard.size(), 1u);
}

TEST_F(CharCreateTest, TheSelectReplyDecidesHowCreationEnds) {
    struct Case {
        uint32_t error;
        bool box;
        std::vector<uint32_t> heard;
    } cases[] = {
        {1, false, {CHAR_CREATE_NOTIFY_LOGOUT}},
        {7, true, {CHAR_CREATE_NOTIFY_LOGOUT}},
        {0xFFFFFFFF, true, {CHAR_CREATE_NOTIFY_LOGOUT}},
    };
    for (const Case& c : cases) {
        // The record is reset only once per test, so each pass clears what the parent heard in the
        // pass before.
        S().heard.clear();
        Screen();
        ToNameState();
        Press(CHAR_CREATE_CHILD_STATE_CREATE);
        // A creation message with no summary, 0 bytes and a null pointer, has to be accepted too.
        const MissionCliCharCreated created = {{1}, u"Cat", 1, 0, nullptr};
        FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
        NetCharacterSelectRecord reply = {};
        reply.error = c.error;
        const FrameAppEventMsg event = {0, NET_EVENT_CHARACTER_SELECT, sizeof(reply), &reply};
        FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &event, nullptr);
        EXPECT_EQ(bool(Child(CHAR_CREATE_CHILD_SELECT_ERROR)), c.box) << c.error;
        if (c.box) {
            EXPECT_TRUE(S().heard.empty()) << c.error;
            FrameNotifyParent(Child(CHAR_CREATE_CHILD_SELECT_ERROR), 6, nullptr, nullptr);
        }
        EXPECT_EQ(S().heard, c.heard) << c.error;
        // Frees child code 3 and drops the ended screen, so the next case starts in state 0.
        FrameDestroy(m_screen);
    }
    // A reply too short to hold its error word shows the error too.
    S().heard.clear();
    Screen();
    ToNameState();
    Press(CHAR_CREATE_CHILD_STATE_CREATE);
    const MissionCliCharCreated created = {{1}, u"Cat", 1, 0, nullptr};
    FrameBroadcast(UI_MSG_CHAR_CREATED, &created, nullptr);
    // The two bytes are 0, which as a whole error word would mean success. The box therefore shows
    // that the size is checked before the value is used.
    const uint16_t half = 0;
    const FrameAppEventMsg shortEvent = {0, NET_EVENT_CHARACTER_SELECT, 2, &half};
    FrameMsgBroadcast(FRAME_MSG_APP_EVENT, &shortEvent, nullptr);
    EXPECT_TRUE(Child(CHAR_CREATE_CHILD_SELECT_ERROR));
    EXPECT_TRUE(S().heard.empty());
}

// The name panel over the real name entry: every change of the text asks the entry again
// and gives its verdict to the context, with the change's sound; message 71 copies the name.
class CrNameTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        S() = CreateSeen();
        CrContextTestSetCalls(&s_contextCalls);
        CrNameTestSetSoundProc([](uint32_t art) { S().sounds.push_back(art); });
        // The panel works on a context alone, so the test sets one up directly and needs no
        // screen. As a fixture member it outlives the panel, which TearDown destroys with the
        // owner.
        CrContextInit(&m_context, 0);
        m_owner = FrameCreate(m_parent, 0, 0, FrameDefProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        CrNameTestSetSoundProc(nullptr);
        CrContextTestSetCalls(nullptr);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Empties the edit and then sends the text one character at a time as key input, so the panel
    // sees each intermediate text and not only the final one.
    static void Type(FrameId entry, const char16_t* text) {
        FrameId edit = FrameGetChild(entry, UI_NAME_CREATOR_CHILD_EDIT);
        CtlEditSetText(edit, u"");
        for (const char16_t* c = text; *c; ++c) {
            FrameCharMsg msg{*c, 0, 0};
            FrameMsgSendToClasses(F(edit), FRAME_MSG_CHAR, &msg, nullptr);
        }
    }
    std::unique_ptr<UiCtlTestTextContext> m_text;
    CrContext m_context;
    FrameId m_owner = 0;
};

TEST_F(CrNameTest, TheNameValidityFollowsEveryChange) {
    FrameId panel = FrameCreate(m_owner, 0, CHAR_CREATE_CHILD_NAME, CrNameFrameProc, &m_context,
                                nullptr);
    FrameSetRect(panel, {0, 0}, {400, 300});
    FrameId entry = FrameGetChild(panel, CR_NAME_CHILD_ENTRY);
    ASSERT_TRUE(entry);
    ASSERT_TRUE(FrameGetChild(panel, CR_NAME_CHILD_LABEL));
    // The focus may rest on the entry or on a child within it, so both are accepted.
    const FrameId focus = FrameGetKeyFocus();
    EXPECT_TRUE(focus == entry || FrameIsAncestorOf(entry, focus)) << focus;
    EXPECT_FALSE(m_context.nameValid);
    Type(entry, u"Abc Def");
    EXPECT_TRUE(m_context.nameValid);
    // One sound for each of the seven characters of "Abc Def", the space included. Clearing the
    // edit while it was already empty added none.
    EXPECT_EQ(S().sounds, std::vector<uint32_t>(7, CR_NAME_SOUND_CHANGED));
    // One character more that breaks a rule: the latest text counts.
    FrameCharMsg digit{u'1', 0, 0};
    FrameMsgSendToClasses(F(FrameGetChild(entry, UI_NAME_CREATOR_CHILD_EDIT)), FRAME_MSG_CHAR,
                          &digit, nullptr);
    EXPECT_FALSE(m_context.nameValid);
    Type(entry, u"Abc Def");
    // The buffer starts with an x, so a panel that ignored the message would fail the comparison.
    char16_t name[CHAR_CREATE_NAME_CHARS] = {u'x'};
    CharCreateNameMsg msg = {CHAR_CREATE_NAME_CHARS, name};
    FrameSendMessage(panel, CHAR_CREATE_MSG_GET_NAME, &msg, nullptr);
    EXPECT_EQ(std::u16string(name), u"Abc Def");
    // A capacity of 4 keeps 3 characters and the terminator.
    msg.capacity = 4;
    FrameSendMessage(panel, CHAR_CREATE_MSG_GET_NAME, &msg, nullptr);
    EXPECT_EQ(std::u16string(name), u"Abc");
}
