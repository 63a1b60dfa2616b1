/*
 * Drives push buttons, check boxes, radio buttons and text buttons by sending them frame messages,
 * then checks the notifications they raise, the hotkeys they register and the models they draw.
 * Notifications reach the parent, which appends them to a shared log; reading the log empties it,
 * so an expectation covers what happened since the previous read. Tests that inspect layers call
 * Update() first, after changing the state. Colours are judged by reading texels back from the
 * drawn models' textures, with a tolerance for compression.
 */
#include "Engine/Frame/FrameDrawTest.h"

#include "Base/Os/OsInput.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The parent logs its children's notifications as "child:id".
std::vector<std::string> s_ctlBtnNotes;

int CtlBtnTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    // The message id is tested first because param is a notification only for this message; for
    // others the cast pointer must not be read. Ids below FRAME_NOTIFY_EX are left out, so the
    // exact lists the tests compare hold no such entries.
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX)
        s_ctlBtnNotes.push_back(std::to_string(note->frameId) + ":" +
                                std::to_string(note->notifyId));
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Gives each test a fresh 1024 x 768 parent with an empty log, and the helpers to create buttons,
// send them mouse input and read back what they did.
class CtlBtnTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup();
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        // The log is a global that outlives the fixture, so entries left by an earlier test would
        // otherwise turn up in the first Notes() of this one.
        s_ctlBtnNotes.clear();
        m_parent = FrameCreate(0, 0, 0, CtlBtnTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    // The parent is destroyed while the base fixture is still up, and the registered text styles
    // and fonts are reset last, once the parent that may use them is gone.
    void TearDown() override {
        FrameDestroy(m_parent);
        FrameDrawTest::TearDown();
        FrameTextStyleReset();
        FrameFontReset();
    }
    // Creates a 120 x 30 button under m_parent. The order of the calls matters for radio buttons,
    // because a group is made of neighbours in that order.
    FrameId Make(uint32_t style) {
        FrameId id = FrameCreate(m_parent, style, 0, CtlBtnProc, nullptr, nullptr);
        FrameSetRect(id, {100, 100}, {120, 30});
        return id;
    }
    // Builds an expected log entry in the format CtlBtnTestParent writes, for example "7:9" for
    // notification 9 from frame 7. The comparison is on strings, so the two formats must stay the
    // same.
    static std::string N(FrameId id, uint32_t notifyId) {
        return std::to_string(id) + ":" + std::to_string(notifyId);
    }
    // The swap returns the entries and leaves the log empty in one step, so a bare call serves to
    // discard what has been logged so far.
    static std::vector<std::string> Notes() {
        std::vector<std::string> notes;
        notes.swap(s_ctlBtnNotes);
        return notes;
    }
    static uintptr_t Checked(FrameId id) { return CtlGetMsg73Raw(id); }
    // Hands the message straight to the frame's classes, so the caller, not the pointer position,
    // decides whether the mouse is inside. Moves pass -1 as the button because none changes; held
    // is 1 while the button is down and 0 on its release. The second field, the double-click flag,
    // is 0 here.
    static void Mouse(FrameId id, uint32_t msgId, int32_t button, bool inside, uint32_t held) {
        FrameMouseMsg mouse{button, 0, 5, 5, inside ? 1u : 0u, held, 0};
        FrameMsgSendToClasses(F(id), msgId, &mouse, nullptr);
    }
    // The frame's hotkeys as (key, flags).
    static std::set<std::pair<uint32_t, uint32_t>> Hotkeys(FrameId id) {
        // A set makes the order of registration irrelevant and merges equal entries. The system
        // flag is masked out, so expected values list only the remaining flags.
        std::set<std::pair<uint32_t, uint32_t>> keys;
        const TList<FrameKeyRegNode>& list = F(id)->key.m_registerList;
        for (const FrameKeyRegNode* node = list.Head(); node; node = list.Next(node))
            keys.insert({node->key, node->flags & ~FRAME_HOTKEY_SYSTEM});
        return keys;
    }

    FrameId m_parent = 0;
};

TEST_F(CtlBtnTest, ACheckBoxTogglesAndTellsTheStateBeforeTheClick) {
    FrameId box = Make(CTL_BTN_STYLE_CHECK);
    CtlSendMsg71(box);
    EXPECT_EQ(Checked(box), 1u);
    CtlSendMsg71(box);
    EXPECT_EQ(Checked(box), 0u);
    // The log is not read between the two clicks, so this checks the order across both: each click
    // reports the new state first and the click itself second.
    EXPECT_EQ(Notes(), (std::vector<std::string>{
                           N(box, CTL_BTN_NOTIFY_CHECKED), N(box, CTL_BTN_NOTIFY_CLICKED),
                           N(box, CTL_BTN_NOTIFY_UNCHECKED), N(box, CTL_BTN_NOTIFY_CLICKED)}));
    // Setting the check says nothing; a disabled button ignores clicks.
    CtlSetMsg72(box, 1);
    EXPECT_EQ(Checked(box), 1u);
    FrameEnable(box, 0);
    // Empties the log so that the emptiness check below concerns only the click on the disabled
    // box.
    Notes();
    CtlSendMsg71(box);
    EXPECT_EQ(Checked(box), 1u);
    EXPECT_TRUE(Notes().empty());
    // Both queries need somewhere to put their answer, and a null pointer ends the process with a
    // message that names the parameter. EXPECT_DEATH runs the statement in a child process, so the
    // box here is unharmed.
    EXPECT_DEATH(FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, nullptr), "checked");
    EXPECT_DEATH(FrameSendMessage(box, CTL_BTN_MSG_GET_PUSHED, nullptr, nullptr), "pushed");
}

TEST_F(CtlBtnTest, ARadioClickUnchecksItsGroupOnly) {
    FrameId r[5];
    const uint32_t radio = CTL_BTN_STYLE_RADIO;
    // r[0] to r[3] form one group and r[4] opens the next, since a button with the group style
    // starts a new group.
    r[0] = Make(radio | CTL_BTN_STYLE_GROUP);
    r[1] = Make(radio);
    r[2] = Make(0); // a push button inside the group is walked past
    r[3] = Make(radio);
    r[4] = Make(radio | CTL_BTN_STYLE_GROUP);
    // A checked button on each side of r[1] shows that the click clears its group in both
    // directions, past the push button r[2]; r[4] is checked to show that the walk stops at the
    // next group.
    for (FrameId id : {r[0], r[3], r[4]})
        CtlSetMsg72(id, 1);
    CtlSendMsg71(r[1]);
    // Only the clicked button notifies; r[0] and r[3] lose their checks without a word to the
    // parent.
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(r[1], CTL_BTN_NOTIFY_CHECKED),
                                                 N(r[1], CTL_BTN_NOTIFY_CLICKED)}));
    std::vector<uintptr_t> checked;
    for (FrameId id : r)
        checked.push_back(Checked(id));
    EXPECT_EQ(checked, (std::vector<uintptr_t>{0, 1, 0, 0, 1}));
    // Clicking the checked one again only clicks.
    CtlSetMsg72(r[3], 1);
    // r[1] is already checked, so no checked notification is due, yet the group is still walked
    // and r[3] is cleared.
    CtlSendMsg71(r[1]);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(r[1], CTL_BTN_NOTIFY_CLICKED)}));
    EXPECT_EQ(Checked(r[3]), 0u);
    // A frame that is not a button ends the walk.
    FrameId other = FrameCreate(m_parent, 0, 0, CtlDefProc, nullptr, nullptr);
    // This radio button has no group style, so its walk goes back towards r[4] and is stopped only
    // by the plain frame created between them.
    FrameId last = Make(radio);
    CtlSetMsg72(r[4], 1);
    CtlSendMsg71(last);
    EXPECT_EQ(Checked(r[4]), 1u);
    FrameDestroy(other);
}

// While the button is held, the pushed state follows the pointer in and out, and the click is
// decided on release. Each part starts from a released button, so the parts do not affect each
// other.
TEST_F(CtlBtnTest, APushReleasedOutsideDoesNotClick) {
    FrameId btn = Make(0);
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    EXPECT_EQ(CtlGetMsg74(btn), 1u);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, -1, false, 1);
    EXPECT_EQ(CtlGetMsg74(btn), 0u);
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, false, 0);
    EXPECT_TRUE(Notes().empty());
    // Released outside while still pushed (no move came in between).
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    // The button is still pushed when this release arrives, so the pushed state alone cannot
    // decide the click; the release's own inside flag has to prevent it.
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, false, 0);
    EXPECT_EQ(CtlGetMsg74(btn), 0u);
    EXPECT_TRUE(Notes().empty());
    // Back inside before the release pushes it again, and the release clicks.
    Mouse(btn, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, -1, false, 1);
    Mouse(btn, FRAME_MSG_MOUSE_MOVE, -1, true, 1);
    EXPECT_EQ(CtlGetMsg74(btn), 1u);
    // A click message is ignored while pushed.
    CtlSendMsg71(btn);
    EXPECT_TRUE(Notes().empty());
    Mouse(btn, FRAME_MSG_MOUSE_UP, 0, true, 0);
    EXPECT_EQ(CtlGetMsg74(btn), 0u);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(btn, CTL_BTN_NOTIFY_CLICKED)}));
    // Clicking on the press: the release adds nothing.
    FrameId press = Make(CTL_BTN_STYLE_CLICK_ON_PRESS);
    Mouse(press, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(press, CTL_BTN_NOTIFY_CLICKED)}));
    // The click was already reported on the press, so a release inside must not report a second
    // one.
    Mouse(press, FRAME_MSG_MOUSE_UP, 0, true, 0);
    EXPECT_TRUE(Notes().empty());
    // Keys and the gamepad click too.
    FrameKeyMsg key{KEY_SPACE, 0, 0};
    // The key press alone clicks; no key release is sent. A text button differs here, as it waits
    // for Enter to be released.
    FrameMsgSendToClasses(F(btn), FRAME_MSG_KEY_DOWN, &key, nullptr);
    uint32_t handled = 0;
    FrameGamepadActionMsg action{0, 1};
    // The gamepad action also has a result word, which the button sets to 1 to say that it took
    // the action.
    FrameMsgSendToClasses(F(btn), FRAME_MSG_GAMEPAD_ACTION, &action, &handled);
    EXPECT_EQ(handled, 1u);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(btn, CTL_BTN_NOTIFY_CLICKED),
                                                 N(btn, CTL_BTN_NOTIFY_CLICKED)}));
}

TEST_F(CtlBtnTest, StylesAndLabelsRegisterHotkeys) {
    using Keys = std::set<std::pair<uint32_t, uint32_t>>;
    // The enter and default styles register the same three keys and differ only in the flag on the
    // two Enter keys, 0 against 1. The cancel style registers Escape alone, without Space.
    EXPECT_EQ(Hotkeys(Make(CTL_BTN_STYLE_ENTER)),
              (Keys{{KEY_RETURN, 0}, {KEY_NUMPAD_ENTER, 0}, {KEY_SPACE, 0}}));
    EXPECT_EQ(Hotkeys(Make(CTL_BTN_STYLE_DEFAULT)),
              (Keys{{KEY_RETURN, 1}, {KEY_NUMPAD_ENTER, 1}, {KEY_SPACE, 0}}));
    EXPECT_EQ(Hotkeys(Make(CTL_BTN_STYLE_CANCEL)), (Keys{{KEY_ESCAPE, 1}}));
    // An accelerator is registered twice, with flags 0 and 3, under its upper-case key: the s in
    // "_save" gives 83, the code of S. An underscore followed by a character that is no
    // accelerator, or by nothing, registers no key.
    const struct {
        const char16_t* label;
        Keys keys;
    } cases[] = {
        {u"_save", {{83, 0}, {83, 3}}},
        {u"Save _9", {{'9', 0}, {'9', 3}}},
        {u"a_\u0416b", {{0x416, 0}, {0x416, 3}}},
        {u"save", {}},
        {u"_.s_x", {}}, // only the first underscore counts
        {u"end_", {}},
    };
    for (const auto& c : cases) {
        FrameId btn = Make(0);
        // Every case starts with an accelerator in place, so the cases that expect an empty set
        // also prove that a new label removes the old key.
        CtlBtnSetText(btn, u"_q");
        CtlBtnSetText(btn, c.label); // the old accelerator goes
        EXPECT_EQ(Hotkeys(btn), c.keys);
        FrameDestroy(btn);
    }
    EXPECT_DEATH(CtlBtnSetText(0, u"x"), "frameId");
    // The parent is not a button; the null text is caught before that could matter.
    EXPECT_DEATH(CtlBtnSetText(m_parent, nullptr), "text");
    EXPECT_DEATH(CtlBtnSetCodedText(m_parent, nullptr), "codedText");
}

TEST_F(CtlBtnTest, MeasureInsetsAndBlinking) {
    // A styled button is exactly as wide as its minimum because "ok" is narrower than that. The
    // third value has both bits set and gives a width of its own, 120, not the sum of 60 and 90.
    const struct {
        uint32_t style;
        float least;
    } cases[] = {{0, 20}, {0x100000, 60}, {0x200000, 90}, {0x300000, 120}};
    for (const auto& c : cases) {
        FrameId btn = Make(c.style);
        CtlBtnSetText(btn, u"ok");
        Coord2f desired{};
        FrameMeasureMsg msg{500, 500, &desired};
        FrameMsgSendToClasses(F(btn), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(desired.y, 20) << c.style;
        EXPECT_GE(desired.x, c.least) << c.style;
        // Style 0 sets only a lower bound, since its width may grow with the text, so the exact
        // comparison is kept for the fixed sizes.
        if (c.style) {
            EXPECT_EQ(desired.x, c.least) << c.style;
        }
        FrameDestroy(btn);
    }
    FrameId btn = Make(0);
    FrameInsets insets{};
    FrameMsgSendToClasses(F(btn), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{4, 4, 4, 4}));
    CtlBtnSetText(btn, u"blink");
    Update();
    EXPECT_EQ(ModelCount(btn, CTL_BTN_LABEL_LAYER), 1u);
    float period = 0.5f;
    // Starting to blink hides the label at once, without waiting for a timer, so the next draw
    // finds no label model. The tick that follows shows it again.
    FrameSendMessage(btn, CTL_BTN_MSG_SET_BLINK, &period, nullptr);
    Update();
    EXPECT_EQ(ModelCount(btn, CTL_BTN_LABEL_LAYER), 0u);
    FrameTimerMsg timer{0, 0.5f};
    FrameMsgSendToClasses(F(btn), FRAME_MSG_TIMER, &timer, nullptr);
    Update();
    EXPECT_EQ(ModelCount(btn, CTL_BTN_LABEL_LAYER), 1u);
    // A null period stops the blinking. The label was showing, so the stop hides it, and the tick
    // sent afterwards must not bring it back.
    FrameSendMessage(btn, CTL_BTN_MSG_SET_BLINK, nullptr, nullptr);
    FrameMsgSendToClasses(F(btn), FRAME_MSG_TIMER, &timer, nullptr);
    Update();
    EXPECT_EQ(ModelCount(btn, CTL_BTN_LABEL_LAYER), 0u) << "stopping toggles the phase once";
}

namespace {

// A skin with wide, uneven insets that notes where the button asks its label to go.
std::vector<Rect2f> s_ctlBtnLabelRects;

int CtlBtnTestInsetSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    // Naming CtlBtnProc as the base makes this a skin over the ordinary button, so only the
    // messages answered below differ.
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlBtnProc;
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {10, 11, 10, 9};
        return 0;
    // The box is 18 wide and the gap 4, so a check box's label must start at 18 + 4 = 22, which is
    // the left edge the test expects.
    case CTL_BTN_MSG_GET_BOX_METRICS:
        *static_cast<CtlBtnBoxMetrics*>(result) = {18, 18, 4};
        return 0;
    // The request is only recorded and then passed on, unlike the two answers above, which end the
    // message here.
    case CTL_BTN_MSG_DRAW_LABEL:
        s_ctlBtnLabelRects.push_back(static_cast<const FrameTextRequest*>(param)->rect);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

TEST_F(CtlBtnTest, TheLabelFillsTheClientAreaInsideASkinsInsets) {
    // A 120 x 34 frame with insets {10, 11, 10, 9} has a 100 x 14 client: the label's
    // rectangle is in client units, right of the box and its gap for a check box.
    const struct {
        uint32_t style;
        Rect2f label;
    } cases[] = {{CTL_BTN_STYLE_PUSHLIKE, {0, 0, 100, 14}}, {CTL_BTN_STYLE_CHECK, {22, 0, 100, 14}}};
    for (const auto& c : cases) {
        FrameId btn = FrameCreate(m_parent, c.style, 0, CtlBtnTestInsetSkin, nullptr, nullptr);
        FrameSetRect(btn, {100, 100}, {120, 34});
        CtlBtnSetText(btn, u"OK");
        // Cleared after the label is set, so the count of one below is the number of label
        // requests made by this single Update().
        s_ctlBtnLabelRects.clear();
        Update();
        ASSERT_EQ(s_ctlBtnLabelRects.size(), 1u) << std::hex << c.style;
        EXPECT_EQ(s_ctlBtnLabelRects[0], c.label) << std::hex << c.style;
        FrameDestroy(btn);
    }
}

namespace {

// The double-click word the parent finds in the text button's activation.
uintptr_t s_ctlTextBtnWord = 99;

int CtlTextBtnTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    // The word is copied during the notification because the pointer belongs to the sender. The
    // value 77 marks an activation without a result and the initial 99 means none was seen, so
    // neither can be mistaken for a flag of 0 or 1.
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId == CTL_TEXTBTN_NOTIFY_ACTIVATED)
        s_ctlTextBtnWord = note->result ? *static_cast<uint32_t*>(note->result) : 77;
    return CtlBtnTestParent(hdr, param, result);
}

} // namespace

TEST_F(CtlBtnTest, ATextButtonActivatesOnReleaseOrOnPress) {
    // Replaces the parent's procedure with one that also records the result word. It ends in
    // CtlBtnTestParent, so Notes() keeps working.
    FrameSetClassAt(m_parent, 0, CtlTextBtnTestParent, 0);
    FrameId normal = FrameCreate(m_parent, 0, 0, CtlTextBtnProc, nullptr, nullptr);
    FrameId press = FrameCreate(m_parent, CTL_TEXTBTN_STYLE_CLICK_ON_PRESS, 0, CtlTextBtnProc,
                                nullptr, nullptr);
    Mouse(normal, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    EXPECT_TRUE(Notes().empty());
    Mouse(normal, FRAME_MSG_MOUSE_UP, 0, true, 0);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(normal, CTL_TEXTBTN_NOTIFY_ACTIVATED)}));
    // Released outside: nothing.
    Mouse(normal, FRAME_MSG_MOUSE_DOWN, 0, true, 1);
    Mouse(normal, FRAME_MSG_MOUSE_MOVE, -1, false, 1);
    Mouse(normal, FRAME_MSG_MOUSE_UP, 0, false, 0);
    EXPECT_TRUE(Notes().empty());
    // On the press, with the double-click flag as the result word; the release is silent.
    FrameMouseMsg twice{0, 1, 5, 5, 1, 1, 0};
    FrameMsgSendToClasses(F(press), FRAME_MSG_MOUSE_DOWN, &twice, nullptr);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(press, CTL_TEXTBTN_NOTIFY_ACTIVATED)}));
    EXPECT_EQ(s_ctlTextBtnWord, 1u);
    Mouse(press, FRAME_MSG_MOUSE_UP, 0, true, 0);
    EXPECT_TRUE(Notes().empty());
    // Keys: Enter activates on its release; other keys pass.
    FrameKeyMsg enter{KEY_RETURN, 0, 0};
    FrameMsgSendToClasses(F(normal), FRAME_MSG_KEY_DOWN, &enter, nullptr);
    EXPECT_TRUE(Notes().empty());
    FrameMsgSendToClasses(F(normal), FRAME_MSG_KEY_UP, &enter, nullptr);
    EXPECT_EQ(Notes(), (std::vector<std::string>{N(normal, CTL_TEXTBTN_NOTIFY_ACTIVATED)}));
    // Another key goes through the same press and release that activates with Enter, so the
    // silence below is due to the key and not to a missing step.
    FrameKeyMsg q{KEY_A, 0, 0};
    FrameMsgSendToClasses(F(normal), FRAME_MSG_KEY_DOWN, &q, nullptr);
    FrameMsgSendToClasses(F(normal), FRAME_MSG_KEY_UP, &q, nullptr);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(CtlBtnTest, ATextButtonKeepsItsColoursAndBoundsItsText) {
    FrameId btn = FrameCreate(m_parent, 0, 0, CtlTextBtnProc, nullptr, nullptr);
    FrameSetRect(btn, {0, 0}, {200, 40});
    // The length starts at 9 so that the 0 expected below can only have been written by the
    // button.
    uint32_t color = 0, hover = 0, length = 9;
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_COLOR, &color, nullptr);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &hover, nullptr);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
    EXPECT_EQ(color, 0xFF64BEEBu);
    EXPECT_EQ(hover, 0xFF78D2FFu);
    EXPECT_EQ(length, 0u);
    // The count bounds the text, so only "abcd" is kept although the string goes on.
    CtlTextBtnSetText(btn, u"abcdef", 4);
    FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
    EXPECT_EQ(length, 4u);
    // Filled with x so that a missing terminator would show. The size of 3 includes the
    // terminator, which leaves room for two characters of "abcd".
    char16_t buffer[3] = {u'x', u'x', u'x'};
    CtlTextBtnGetText(btn, buffer, 3);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    Update();
    EXPECT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u);
    EXPECT_DEATH(FrameSendMessage(btn, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, nullptr, nullptr),
                 "textLen");
    EXPECT_DEATH(CtlTextBtnSetText(btn, nullptr, 1), "text");
    EXPECT_DEATH(CtlTextBtnSetCodedText(btn, nullptr), "codedText");
}

TEST_F(CtlBtnTest, WithoutASkinTheButtonIsASolidQuadInsetByOne) {
    ImgStartup(); // the colour texture's decoding blits
    FrameId btn = Make(CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_PUSHLIKE);
    FrameSetRect(btn, {100, 100}, {120, 30});
    // Results go out through pointers because ASSERT macros need a function that returns void. A
    // failed one leaves only this lambda, and the caller goes on with the values it had.
    auto look = [&](uint32_t* color, Rect2f* rect) {
        Update();
        ASSERT_EQ(ModelCount(btn, 0), 1u);
        HGrModel model = F(btn)->content.m_layers[0][0];
        CIGrMaterial* material = Submodel(model).material;
        ASSERT_EQ(material->m_collage->m_texture.Count(), 1u);
        // Room for 4 x 4 texels at a pitch of 16 bytes, four texels of 4 bytes each. A texture
        // with a larger top level would not fit. One texel is enough to represent a solid quad.
        uint32_t pixels[16];
        ASSERT_TRUE(DdiTextureBlt(IGrTextureGetId(material->m_collage->m_texture[0]), 0, pixels, 16,
                                  GR_FORMAT_ARGB_8888));
        *color = pixels[0];
        auto geoset =
            static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(IGrModelFromHandle(model), 0));
        // Vertices 0 and 3 are opposite corners of the quad, so together they give its whole
        // rectangle.
        auto v = reinterpret_cast<const FrameModelVertex*>(geoset->m_data->m_vertices);
        *rect = {v[0].x, v[0].y, v[3].x, v[3].y};
    };
    // DXT keeps 5 or 6 bits a channel.
    auto similar = [](uint32_t seen, uint32_t wanted) {
        for (uint32_t shift : {0u, 8u, 16u, 24u}) {
            if (std::abs(int(seen >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 4)
                return false;
        }
        return true;
    };
    uint32_t color = 0;
    Rect2f rect{};
    look(&color, &rect);
    EXPECT_TRUE(similar(color, 0xFF404040)) << std::hex << color;
    // The paint rectangle is the client area inside the insets of 4.
    EXPECT_EQ(rect, (Rect2f{5, 5, 115, 25}));
    CtlSetMsg72(btn, 1);
    look(&color, &rect);
    EXPECT_TRUE(similar(color, 0xFF8080FF)) << std::hex << color;
}

namespace {

// The texels of a model's first texture.
std::vector<uint32_t> CtlBtnTestTexels(HGrModel model) {
    CIGrMaterial* material = IGrModelFromHandle(model)->m_submodel[0].material;
    uint32_t id = IGrTextureGetId(material->m_collage->m_texture[0]);
    uint32_t width = 0, height = 0, levels = 0, flags = 0;
    std::vector<uint32_t> texels;
    // Any failure yields an empty vector, which CtlBtnTestDrawnIn treats as a mismatch, so an
    // unreadable texture cannot pass for the right colour.
    if (!DdiTextureGetInfo(id, &width, &height, &levels, &flags))
        return texels;
    // Widening the width first makes the multiplication run in size_t instead of 32 bits.
    texels.resize(size_t(width) * height);
    if (!DdiTextureBlt(id, 0, texels.data(), width * 4, GR_FORMAT_ARGB_8888))
        texels.clear();
    return texels;
}

// The colours a model draws fully opaque: a text's glyph cores carry its colour, a colour
// quad is that colour throughout.
std::set<uint32_t> CtlBtnTestOpaqueTexels(HGrModel model) {
    std::set<uint32_t> opaque;
    for (uint32_t texel : CtlBtnTestTexels(model)) {
        if ((texel >> 24) == 0xFF)
            opaque.insert(texel);
    }
    return opaque;
}

// Every opaque texel is the wanted colour, within the 8 a channel the texture's
// compression may move it.
bool CtlBtnTestDrawnIn(HGrModel model, uint32_t wanted) {
    std::set<uint32_t> opaque = CtlBtnTestOpaqueTexels(model);
    for (uint32_t texel : opaque) {
        // Alpha is left out because the set holds only texels whose alpha is 0xFF. For a wanted
        // channel of 0xDC, 220, anything from 212 to 228 passes.
        for (uint32_t shift : {0u, 8u, 16u}) {
            if (std::abs(int(texel >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 8)
                return false;
        }
    }
    // With no opaque texel the loop above checks nothing, so an empty set has to count as a
    // failure.
    return !opaque.empty();
}

} // namespace

TEST_F(CtlBtnTest, LabelsAndThePlainLookFollowTheState) {
    ImgStartup(); // the colour texture's decoding blits
    // The label and the background rank the states differently: a disabled label stays grey even
    // under the mouse, while the background brightens on hover whether or not the button is
    // enabled.
    const struct {
        const char* state;
        bool hovered, enabled;
        uint32_t label, look;
    } cases[] = {
        {"idle", false, true, 0xFFDCDCDC, 0xFF404040},
        {"hovered", true, true, 0xFFFFFFFF, 0xFF808080},
        {"disabled", false, false, 0xFF808080, 0xFF404040},
        {"disabled and hovered", true, false, 0xFF808080, 0xFF808080},
    };
    for (const auto& c : cases) {
        FrameId btn = Make(0);
        CtlBtnSetText(btn, u"ok");
        FrameEnable(btn, c.enabled);
        FrameMouseSetFocus(c.hovered ? F(btn) : nullptr);
        Update();
        ASSERT_EQ(ModelCount(btn, CTL_BTN_LABEL_LAYER), 1u) << c.state;
        ASSERT_EQ(ModelCount(btn, 0), 1u) << c.state;
        EXPECT_TRUE(CtlBtnTestDrawnIn(F(btn)->content.m_layers[CTL_BTN_LABEL_LAYER][0], c.label))
            << c.state;
        EXPECT_TRUE(CtlBtnTestDrawnIn(F(btn)->content.m_layers[0][0], c.look)) << c.state;
        // The mouse focus points at the button, so it is released before the button is destroyed.
        FrameMouseSetFocus(nullptr);
        FrameDestroy(btn);
    }
}

TEST_F(CtlBtnTest, ATextButtonDrawsInItsColourOrItsHoverColour) {
    const struct {
        uint32_t color, hoverColor;
    } colours[] = {
        {0, 0}, // the defaults: 0xFF64BEEB, 0xFF78D2FF
        {0xFF20C040, 0xFFC04020},
    };
    for (const auto& colour : colours) {
        FrameId btn = FrameCreate(m_parent, 0, 0, CtlTextBtnProc, nullptr, nullptr);
        FrameSetRect(btn, {0, 0}, {200, 40});
        CtlTextBtnSetText(btn, u"go", 2);
        uint32_t color = 0xFF64BEEB, hover = 0xFF78D2FF;
        // A zero colour means that none is sent, so that row tests the defaults already held in
        // the two variables.
        if (colour.color) {
            color = colour.color;
            hover = colour.hoverColor;
            FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_COLOR, &color, nullptr);
            FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, &hover, nullptr);
        }
        Update();
        ASSERT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u);
        EXPECT_TRUE(CtlBtnTestDrawnIn(F(btn)->content.m_layers[CTL_TEXTBTN_LAYER][0], color))
            << std::hex << color;
        // Only the mouse focus changes between the two draws, so the new colour must come from
        // hovering alone.
        FrameMouseSetFocus(F(btn));
        Update();
        ASSERT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u);
        EXPECT_TRUE(CtlBtnTestDrawnIn(F(btn)->content.m_layers[CTL_TEXTBTN_LAYER][0], hover))
            << std::hex << hover;
        FrameMouseSetFocus(nullptr);
        FrameDestroy(btn);
    }
}

TEST_F(CtlBtnTest, ATextButtonIsUnderlinedUnlessToldOtherwise) {
    FrameId btn = FrameCreate(m_parent, 0, 0, CtlTextBtnProc, nullptr, nullptr);
    FrameSetRect(btn, {0, 0}, {200, 40});
    CtlTextBtnSetText(btn, u"go", 2);
    // The underline adds a run of ink below the glyphs.
    auto ink = [&] {
        Update();
        EXPECT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u);
        std::vector<uint32_t> texels;
        if (ModelCount(btn, CTL_TEXTBTN_LAYER))
            texels = CtlBtnTestTexels(F(btn)->content.m_layers[CTL_TEXTBTN_LAYER][0]);
        return ModelCount(btn, CTL_TEXTBTN_LAYER)
                   ? std::count_if(texels.begin(), texels.end(), [](uint32_t t) { return t >> 24; })
                   : 0;
    };
    auto inkOfFlags = [&](uint32_t flags) {
        CtlTextBtnSetOption(btn, flags);
        return ink();
    };
    // Must be measured before any option is set, because it stands for the flags a new text button
    // starts with.
    auto byDefault = ink();
    EXPECT_LT(inkOfFlags(0), byDefault);
    // Setting the underline flag alone brings back exactly the first amount of ink, so the drop
    // above came from the missing underline.
    EXPECT_EQ(inkOfFlags(FONT_FLAG_UNDERLINE), byDefault);
}

TEST_F(CtlBtnTest, OnlyAModelTextButtonTakesAModelColour) {
    const struct {
        uint32_t style;
        uint32_t color; // of the drawn model after the model colour is set
    } cases[] = {
        {0, 0xFFFFFFFF},
        {CTL_TEXTBTN_STYLE_MODEL, 0x80FFFFFF},
    };
    for (const auto& c : cases) {
        FrameId btn = FrameCreate(m_parent, c.style, 0, CtlTextBtnProc, nullptr, nullptr);
        FrameSetRect(btn, {0, 0}, {200, 40});
        CtlTextBtnSetText(btn, u"go", 2);
        Update();
        ASSERT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u) << c.style;
        // White at about half alpha: 0x80 of 0xFF. The model is already drawn at this point, so
        // the colour has to reach an existing model and not just the next one made.
        uint32_t modelColor = 0x80FFFFFF;
        FrameSendMessage(btn, CTL_TEXTBTN_MSG_SET_MODEL_COLOR, &modelColor, nullptr);
        Update();
        EXPECT_EQ(Submodel(F(btn)->content.m_layers[CTL_TEXTBTN_LAYER][0]).color, c.color)
            << c.style;
        // A new layout keeps it.
        CtlTextBtnSetText(btn, u"gone", 4);
        Update();
        ASSERT_EQ(ModelCount(btn, CTL_TEXTBTN_LAYER), 1u) << c.style;
        EXPECT_EQ(Submodel(F(btn)->content.m_layers[CTL_TEXTBTN_LAYER][0]).color, c.color)
            << c.style;
        FrameDestroy(btn);
    }
}
