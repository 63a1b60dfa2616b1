// The drop menu, its entries and the owner-drawn toggle, and the small skinned controls,
// on the recording back end: children, notifications, the just-closed mark, paint
// records, art, colours and insets.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/UiArt.h"

#include <gtest/gtest.h>

#include <memory>

using namespace UiCtlDropMenu;

namespace {

// One notification as the owner saw it. code is the child code of the sending frame, and data
// keeps the pointer as an integer, so a chosen entry's value can be compared with a plain number
// such as 22.
struct UiDropTestNote {
    int32_t code;
    uint32_t notifyId;
    uintptr_t data;
};
// Shared by the tests through the owner's procedure: SetUp empties it, and Notes empties it again
// after each read.
std::vector<UiDropTestNote> s_uiDropNotes;

// Procedure of m_owner, the parent of the controls under test. It keeps only ids from
// FRAME_NOTIFY_EX on, so lower notifications never show up in the expected lists, and it still
// passes every message on to FrameDefProc.
int UiDropTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId >= FRAME_NOTIFY_EX)
            s_uiDropNotes.push_back(
                {note->childCode, note->notifyId, reinterpret_cast<uintptr_t>(note->data)});
    }
    return FrameDefProc(hdr, param, result);
}

// A menu button: draws nothing, records what the toggle asks it to draw and the hover
// flags it is given.
struct UiDropTestPaint {
    // The three numbers of a paint request in the order the tests write them: {5, 9, 1} is request
    // 5 with value 9 on layer 1. The defaulted comparison lets whole vectors be checked in one
    // EXPECT_EQ.
    uint32_t kind, value, layer;
    bool operator==(const UiDropTestPaint&) const = default;
};
std::vector<UiDropTestPaint> s_uiDropPaints;
std::vector<uintptr_t> s_uiDropHovers;

// Names the toggle as its base in the class query, so one FrameCreate with this procedure gives a
// working toggle with this recorder above it. The toggle's requests for its parts then arrive here
// as FRAME_MSG_PAINT.
int UiDropTestButton(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlToggleFrameProc;
    } else if (hdr->msgId == FRAME_MSG_PAINT) {
        // Kind 0 is the frame system's own background request.
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first)
            s_uiDropPaints.push_back({paint->first, paint->second, paint->layer});
        return 0;
    } else if (hdr->msgId == UI_CTL_TOGGLE_MSG_SET_HOVER) {
        // The parameter is the flag itself and not a pointer to one, so it is stored as a number
        // and must not be dereferenced.
        s_uiDropHovers.push_back(reinterpret_cast<uintptr_t>(param));
    }
    return FrameDefProc(hdr, param, result);
}

// Pushed above a control: while it repaints, sends it the request in s_uiDropAsk.
uint32_t s_uiDropAsk;
int UiDropTestAsk(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The request is sent from inside the repaint, once the layers have been announced, so that
    // what the control draws in answer lands in the records of that same repaint. With s_uiDropAsk
    // at 0 the class only passes messages on.
    if (hdr->msgId == FRAME_MSG_PAINT_DONE && s_uiDropAsk) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (s_uiDropAsk == FRAME_MSG_PAINT) {
            // layers is a bit mask, one bit per layer. Asking only when the selection layer is in
            // it avoids a request during a repaint of other layers.
            if (done->layers & (1u << CTL_LIST_SELECTION_LAYER))
                FrameSendPaint(hdr->frameId, 1, 0, {10, 20, 50, 30}, CTL_LIST_SELECTION_LAYER,
                               nullptr);
        } else if (s_uiDropAsk == CTL_TEXTSEL_MSG_DRAW_BACKGROUND) {
            // Works on a copy, since the message received is const. The mask is narrowed to 0x20,
            // which is bit 5, and the highlight test accordingly looks for art on layer 5.
            FramePaintDoneMsg all = *done;
            all.layers = 0x20;
            if (done->layers & 0x20)
                FrameSendMessage(hdr->frameId, s_uiDropAsk, &all, nullptr);
        } else if (done->layers & 0x40) {
            // All other requests are text requests and wait for bit 6 of the mask. The 1 and 2
            // sent along come back in the selectable text test, which expects them in layerFlags
            // and texOp combined with the control's own bits.
            Rect2f rect{0, 0, 50, 10};
            FrameSendTextMessage(hdr->frameId, s_uiDropAsk, u"Text", FRAME_TEXT_ALL, &rect, 1, 2, 0,
                                 nullptr, nullptr);
        }
    }
    return FrameDefProc(hdr, param, result);
}

// The art a repaint adds: the controls' border, art and image records.
using UiDropArtRecord = UiCtlTestRecord;

} // namespace

// Fixture for all tests here. Frames are created below m_owner with a child code chosen by the
// test, and that code is what Notes later selects by. The helpers send messages straight to a
// frame's classes, so no real pointer or window is involved.
class UiCtlDropMenuTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        // After the default archive is set, which only happens outside a context.
        m_text = std::make_unique<UiCtlTestTextContext>();
        // These globals outlive a test. A request left in s_uiDropAsk would make the next asking
        // frame draw something its test did not ask for, and old notes would fail the exact
        // comparisons.
        s_uiDropNotes.clear();
        s_uiDropPaints.clear();
        s_uiDropHovers.clear();
        s_uiDropAsk = 0;
        m_owner = FrameCreate(m_parent, 0, 0, UiDropTestParent, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
    }
    void TearDown() override {
        // The entries' texts end their decodes in the context.
        FrameDestroy(m_owner);
        // Released before the base fixture is torn down, the reverse of the order in SetUp.
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Button 0 is the left one, and under tells whether the pointer is inside the frame, so
    // passing 0 imitates a press or release outside. The position stays at 5, 5; the field after
    // under is 0 for a release and 1 for other messages.
    static void Mouse(FrameId id, uint32_t msgId, int32_t button = 0, uint32_t under = 1) {
        FrameMouseMsg mouse{button, 0, 5, 5, under, msgId == FRAME_MSG_MOUSE_UP ? 0u : 1u, 0};
        FrameMsgSendToClasses(F(id), msgId, &mouse, nullptr);
    }
    // Changes the hover state bit first and then sends the hover message, so a class that reads
    // the state while handling the message finds the new value. The message carries the flag in
    // the parameter itself.
    static void Hover(FrameId id, bool on) {
        if (on)
            F(id)->state.SetQuiet(FRAME_STATE_HOVER);
        else
            F(id)->state.Set(F(id), 0, FRAME_STATE_HOVER);
        FrameMsgSendToClasses(F(id), FRAME_MSG_HOVER, reinterpret_cast<const void*>(uintptr_t(on)),
                              nullptr);
    }
    static FrameInsets Insets(FrameId id) {
        // Starts at -1, a value no test expects, so a frame whose classes leave the insets
        // unanswered fails the comparison instead of passing as zero.
        FrameInsets insets{-1, -1, -1, -1};
        FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
        return insets;
    }
    // Puts insets in a comparable type, in the order left, bottom, right, top. An expected {0, 0,
    // 2, 0} therefore means 2 units on the right side, not a rectangle 2 wide.
    static Rect2f R(const FrameInsets& i) { return {i.left, i.bottom, i.right, i.top}; }
    static Coord2f Measure(FrameId id, Coord2f avail) {
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{avail.x, avail.y, &desired};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        return desired;
    }
    // The toggle's paint records of a full repaint.
    // The art records of a full repaint.
    static std::vector<UiDropArtRecord> ArtOf(FrameId id) {
        // Two updates are needed: the first works off repaints already pending, then the content
        // is cleared and the records emptied, so the second leaves only what one full repaint
        // draws. Without the first, earlier changes could add records of their own.
        Update();
        FrameContentClear(id);
        g_uiCtlRecords.clear();
        Update();
        std::vector<UiDropArtRecord> got;
        // Records come from every frame painted in the update, hence the filter by frame. Text and
        // colour records are dropped here; tests that need those use Paint.
        for (const UiDropArtRecord& r : g_uiCtlRecords) {
            if (r.frameId == id && (r.kind == UI_CTL_CONTENT_BORDER || r.kind == UI_CTL_CONTENT_ART ||
                                    r.kind == UI_CTL_CONTENT_IMAGE))
                got.push_back(r);
        }
        return got;
    }
    // Same two-update scheme as ArtOf, but reads the requests caught by UiDropTestButton. They are
    // not told apart by frame, so another such button repainting in the same update would add its
    // own. The swap leaves the global list empty for the next call.
    static std::vector<UiDropTestPaint> TogglePaints(FrameId id) {
        Update();
        FrameContentClear(id);
        s_uiDropPaints.clear();
        Update();
        std::vector<UiDropTestPaint> got;
        got.swap(s_uiDropPaints);
        return got;
    }
    FrameId Menu(uint32_t buttonValue = 0) {
        // Kept in the fixture so that the pointer given to FrameCreate stays valid for the whole
        // test. A second call overwrites it.
        m_create = {UiDropTestButton, reinterpret_cast<const void*>(uintptr_t(buttonValue))};
        // Child code 3, which is why the menu's notifications are read with Notes(3).
        FrameId id = FrameCreate(m_owner, 0, 3, UiCtlDropMenuFrameProc, &m_create, nullptr);
        FrameSetRect(id, {100, 100}, {120, 24});
        return id;
    }
    static FrameId Button(FrameId menu) {
        // Stays 0 if the menu does not answer, which the tests catch with ASSERT_TRUE.
        FrameId button = 0;
        FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_GET_BUTTON, nullptr, &button);
        return button;
    }
    // Gives 0 while the menu is closed; the tests use this as their check for open or shut.
    static FrameId List(FrameId menu) { return FrameGetChild(menu, CHILD_LIST); }
    // The menu must be open: adding to a closed one ends in an assertion, as the death test below
    // shows.
    static void Add(FrameId menu, const UiCtlDropMenuEntryRecord& record, bool disabled = false) {
        FrameSendMessage(menu,
                         disabled ? UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED
                                  : UI_CTL_DROP_MENU_MSG_ADD_ENTRY,
                         &record, nullptr);
    }
    // Walks the siblings from the first on and returns a snapshot. After a refill the old ids are
    // stale, so the list has to be read again.
    static std::vector<FrameId> Items(FrameId list) {
        std::vector<FrameId> items;
        for (FrameId f = FrameGetRelative(list, FRAME_RELATION_FIRST, 0); f;
             f = FrameGetRelative(list, FRAME_RELATION_NEXT, f))
            items.push_back(f);
        return items;
    }
    // Starts the next turn. The drop menu lets go of its just-closed mark on this broadcast, so a
    // test that wants to reopen the list has to call it first.
    static void RenderBegin() {
        FrameRenderBeginMsg begin{0.016f, 0.016f, nullptr};
        FrameMsgBroadcast(FRAME_MSG_RENDER_BEGIN, &begin, nullptr);
    }
    // Returns the notes of one child code but empties the whole list, so notes from other children
    // are lost with the same call. Called without using the result, it serves to discard what came
    // before.
    std::vector<UiDropTestNote> Notes(int32_t code) {
        std::vector<UiDropTestNote> got;
        for (const UiDropTestNote& n : s_uiDropNotes) {
            if (n.code == code)
                got.push_back(n);
        }
        s_uiDropNotes.clear();
        return got;
    }
    // A frame of the procedure with the asking class above it.
    FrameId Asking(FrameProc proc, uint32_t style, Coord2f size) {
        // Child code 5, below the recording owner. The asking class is added after creation so
        // that it sits above the procedure under test and can send it requests during its repaint.
        FrameId id = FrameCreate(m_owner, style, 5, proc, nullptr, nullptr);
        FrameSetRect(id, {10, 10}, size);
        FrameAddClass(id, UiDropTestAsk, uint32_t(0));
        return id;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
    UiCtlDropMenuCreate m_create{};
};

using UiDropNotes = std::vector<std::pair<uint32_t, uintptr_t>>;
// Leaves out the child code, which Notes has already selected by, so expectations can be written
// as pairs of id and data.
static UiDropNotes Ids(const std::vector<UiDropTestNote>& notes) {
    UiDropNotes ids;
    for (const UiDropTestNote& n : notes)
        ids.push_back({n.notifyId, n.data});
    return ids;
}

TEST_F(UiCtlDropMenuTest, ToggleMeasuresTheLeastOfWidthHeightAnd24) {
    // The side is min(width, height, 24). With {10, 30} the width decides and gives 10, with {25,
    // 23} the height gives 23, and {30, 25} is capped at 24.
    const std::pair<Coord2f, float> cases[] = {{{100, 30}, 24}, {{10, 30}, 10}, {{30, 24}, 24},
                                               {{30, 25}, 24},  {{25, 23}, 23}, {{24, 100}, 24}};
    FrameId id = FrameCreate(m_owner, 0, 0, UiCtlToggleFrameProc, nullptr, nullptr);
    for (auto [avail, side] : cases)
        EXPECT_EQ(Measure(id, avail), (Coord2f{side, side})) << avail.x << " x " << avail.y;
}

// A left press flips the toggle and tells the parent (7 on, 6 off); the class above is
// asked for the background by state, the face with the value and the hover art while off.
TEST_F(UiCtlDropMenuTest, ToggleFlipsNotifiesAndAsksForItsParts) {
    // The creation parameter 5 is the toggle's value and returns as the second number of each face
    // request below.
    FrameId id =
        FrameCreate(m_owner, 0, 4, UiDropTestButton, reinterpret_cast<const void*>(5), nullptr);
    FrameSetRect(id, {0, 0}, {24, 24});
    using P = UiDropTestPaint;
    // Off: background request 2 on layer 0 and face request 5 on layer 1. Once on, the same two
    // parts are asked for as 1 and 4.
    EXPECT_EQ(TogglePaints(id), (std::vector<P>{{2, 0, 0}, {5, 5, 1}}));
    Mouse(id, FRAME_MSG_MOUSE_DOWN);
    EXPECT_EQ(Ids(Notes(4)), (UiDropNotes{{7, 0}}));
    EXPECT_TRUE(Invalid(id));
    EXPECT_EQ(TogglePaints(id), (std::vector<P>{{1, 0, 0}, {4, 5, 1}}));
    FrameSendMessage(id, UI_CTL_TOGGLE_MSG_SET_HOVER, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(TogglePaints(id), (std::vector<P>{{1, 0, 0}, {4, 5, 1}})) << "no hover art while on";
    Mouse(id, FRAME_MSG_MOUSE_DOWN);
    EXPECT_EQ(Ids(Notes(4)), (UiDropNotes{{6, 0}}));
    // The hover flag set while the toggle was on has been kept, so turning it off brings request 3
    // on layer 2 without another hover message.
    EXPECT_EQ(TogglePaints(id), (std::vector<P>{{2, 0, 0}, {5, 5, 1}, {3, 0, 2}}));
    // Only a left press inside the frame counts.
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 1);
    Mouse(id, FRAME_MSG_MOUSE_DOWN, 0, 0);
    EXPECT_TRUE(Notes(4).empty());
    // The messages change the content only when they change the member.
    Paint(id);
    // The value is 5 already, and the paint just before left nothing invalid, so any invalidation
    // here would come from this message. The 9 that follows is a real change and must invalidate.
    FrameSendMessage(id, UI_CTL_TOGGLE_MSG_SET_VALUE, reinterpret_cast<const void*>(5), nullptr);
    EXPECT_FALSE(Invalid(id));
    FrameSendMessage(id, UI_CTL_TOGGLE_MSG_SET_VALUE, reinterpret_cast<const void*>(9), nullptr);
    EXPECT_TRUE(Invalid(id));
    FrameSendMessage(id, UI_CTL_TOGGLE_MSG_SET_HOVER, nullptr, nullptr);
    FrameSendMessage(id, UI_CTL_TOGGLE_MSG_SET_ON, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(TogglePaints(id), (std::vector<P>{{1, 0, 0}, {4, 9, 1}}));
    EXPECT_TRUE(Notes(4).empty()) << "set by message: no notification";
    // A passive toggle asks for no background.
    FrameId passive =
        FrameCreate(m_owner, UI_CTL_TOGGLE_STYLE_PASSIVE, 6, UiDropTestButton, nullptr, nullptr);
    FrameSetRect(passive, {0, 0}, {24, 24});
    // Hover reaches this toggle through the frame's own state and message rather than
    // UI_CTL_TOGGLE_MSG_SET_HOVER, and it brings the same request 3. The face value is 0 because
    // the creation parameter is null.
    Hover(passive, true);
    EXPECT_EQ(TogglePaints(passive), (std::vector<P>{{5, 0, 1}, {3, 0, 2}}));
}

// The button opens the list and the parent fills it; a chosen entry closes it and its
// value reaches the parent; the button is off again.
TEST_F(UiCtlDropMenuTest, OpenFillChooseAndClose) {
    FrameId menu = Menu();
    FrameId button = Button(menu);
    ASSERT_TRUE(button);
    EXPECT_EQ(FrameGetChild(menu, CHILD_BUTTON), button);
    EXPECT_EQ(FrameGetStyle(button) & FRAME_STYLE_FILL_PARENT, FRAME_STYLE_FILL_PARENT);
    EXPECT_FALSE(List(menu));
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    FrameId list = List(menu);
    ASSERT_TRUE(list);
    // Only the low 16 bits are compared, which leaves style bits above them out of the check.
    EXPECT_EQ(FrameGetStyle(list) & 0xFFFF, LIST_STYLE);
    EXPECT_TRUE(FrameHasClass(list, CtlFrameListProc));
    EXPECT_TRUE(FrameHasClass(list, UiCtlTipProc));
    // Ids have a meaning per sender: from the menu, 6 asks the parent to fill the list and 7
    // reports a choice with the entry's value as data, while from a toggle 7 is on and 6 is off.
    EXPECT_EQ(Ids(Notes(3)), (UiDropNotes{{6, 0}})) << "fill the list now";

    Add(menu, {11, nullptr, {nullptr, nullptr, nullptr}});
    Add(menu, {12, nullptr, {nullptr, nullptr, nullptr}}, true);
    FrameProc line = nullptr;
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_ADD_LINE, nullptr, &line);
    std::vector<FrameId> items = Items(list);
    ASSERT_EQ(items.size(), 3u);
    // The record's first member becomes the entry frame's user data, and the menu reports that
    // same number when the entry is chosen.
    EXPECT_EQ(FrameGetUserData(items[0]), 11u);
    EXPECT_TRUE(FrameHasClass(items[0], UiCtlDropMenuEntryFrameProc));
    EXPECT_TRUE(FrameIsEnabled(items[0]));
    EXPECT_FALSE(FrameIsEnabled(items[1]));
    EXPECT_EQ((std::vector<int32_t>{FrameGetChildCode(items[0]), FrameGetChildCode(items[2])}),
              (std::vector<int32_t>{LIST_CODE_ENTRY, LIST_CODE_LINE}));

    // Refill: emptied, asked again.
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_REFILL, nullptr, nullptr);
    // A refill empties the list but keeps its frame, so the id in list remains usable for the new
    // entries.
    EXPECT_TRUE(CtlFrameListIsEmpty(list));
    EXPECT_EQ(Ids(Notes(3)), (UiDropNotes{{6, 0}}));
    Add(menu, {21, nullptr, {nullptr, nullptr, nullptr}});
    Add(menu, {22, nullptr, {nullptr, nullptr, nullptr}});
    // Index 1 is the second entry added after the refill, so the value reported must be 22. The
    // release also destroys the list, after which list may only be tested for validity.
    Mouse(Items(list)[1], FRAME_MSG_MOUSE_UP);
    EXPECT_FALSE(FrameIsValid(list));
    EXPECT_EQ(Ids(Notes(3)), (UiDropNotes{{7, 22}}));
    s_uiDropPaints.clear();
    EXPECT_EQ(TogglePaints(button)[0].kind, 2u) << "the button is off";

    // Its value word goes to the button.
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_SET_VALUE, reinterpret_cast<const void*>(4),
                     nullptr);
    // Element 0 is the background and element 1 the face: request 5 because the button is off,
    // with the new value 4, on layer 1.
    EXPECT_EQ(TogglePaints(button)[1], (UiDropTestPaint{5, 4, 1}));
    EXPECT_EQ(Measure(menu, {100, 30}), (Coord2f{24, 24})) << "the button's size";
}

// A press that arrives in the turn the list was closed (a press elsewhere destroys the
// ephemeral list first) turns the button off instead of opening the list again.
TEST_F(UiCtlDropMenuTest, TheJustClosedMarkKeepsTheListShutForTheTurn) {
    FrameId menu = Menu();
    FrameId button = Button(menu);
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    ASSERT_TRUE(List(menu));
    // Destroying the list directly stands in for the press elsewhere, which would do so before the
    // button gets its own press.
    FrameDestroy(List(menu));
    // The mark is held in the button's user data: 1 from the closing of the list until the next
    // render begin, then 0.
    EXPECT_EQ(FrameGetUserData(button), 1u);
    EXPECT_EQ(TogglePaints(button)[0].kind, 2u);
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    EXPECT_FALSE(List(menu));
    EXPECT_EQ(TogglePaints(button)[0].kind, 2u) << "turned off again";
    // Discards the notes so far, so that the single fill request expected below can only come from
    // the reopening.
    Notes(3);
    RenderBegin();
    EXPECT_EQ(FrameGetUserData(button), 0u);
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    EXPECT_TRUE(List(menu));
    EXPECT_EQ(Ids(Notes(3)), (UiDropNotes{{6, 0}}));

    // The button pressed while the list is open: closed, off, not reopened this turn.
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    EXPECT_FALSE(List(menu));
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    EXPECT_FALSE(List(menu));
    EXPECT_EQ(TogglePaints(button)[0].kind, 2u);
    // Neither press sent a fill request, so the list was not opened for a moment and closed again
    // in between.
    EXPECT_TRUE(Notes(3).empty());
}

// Disabling the menu destroys the open list and disables the button with it. Enabling restores the
// button only; the list stays shut until the next press.
TEST_F(UiCtlDropMenuTest, DisablingClosesTheList) {
    FrameId menu = Menu();
    FrameId button = Button(menu);
    Mouse(button, FRAME_MSG_MOUSE_DOWN);
    ASSERT_TRUE(List(menu));
    FrameEnable(menu, 0);
    EXPECT_FALSE(List(menu));
    EXPECT_FALSE(FrameIsEnabled(button));
    FrameEnable(menu, 1);
    EXPECT_TRUE(FrameIsEnabled(button));
    EXPECT_FALSE(List(menu));
}

// Covers an entry with only an icon, only a text, and both. Child 0 is the icon and child 1 the
// text, and a child is made only when its part is given, so callers must expect either to be
// absent.
TEST_F(UiCtlDropMenuTest, EntryChildrenAndLayout) {
    UiCtlDropMenuEntryCreate iconOnly{UiDropTestButton, nullptr, nullptr};
    FrameId a = FrameCreate(m_owner, 0, 1, UiCtlDropMenuEntryFrameProc, &iconOnly, nullptr);
    FrameId icon = FrameGetChild(a, 0);
    ASSERT_TRUE(icon);
    EXPECT_EQ(FrameGetStyle(icon) & 0xFFFF, 0x1300u);
    EXPECT_FALSE(FrameGetChild(a, 1)) << "no text: no text child";

    const char16_t* coded = u"\x0101";
    UiCtlDropMenuEntryCreate textOnly{nullptr, nullptr, coded};
    FrameId b = FrameCreate(m_owner, 0, 2, UiCtlDropMenuEntryFrameProc, &textOnly, nullptr);
    FrameId text = FrameGetChild(b, 1);
    ASSERT_TRUE(text);
    EXPECT_FALSE(FrameGetChild(b, 0));
    EXPECT_EQ(FrameGetStyle(text) & 0xFFFFF, 0xA0200u);
    EXPECT_EQ(R(Insets(b)), (Rect2f{0, 2, 0, 2}));
    FrameSetRect(b, {0, 0}, {200, 24});
    Update();
    Coord2f pos{-1, -1}, size{0, 0};
    FrameGetClientGeometry(text, &pos, &size, nullptr, nullptr);
    // Positions are relative to the area inside the insets, so y is 0 although the bottom inset is
    // 2. With a 200 x 24 entry the text gets 24 - 2 - 2 = 20 in height and 200 - 2 - 2 = 196 in
    // width.
    EXPECT_EQ(pos, (Coord2f{2, 0}));
    EXPECT_EQ(size, (Coord2f{196, 20}));

    UiCtlDropMenuEntryCreate both{UiDropTestButton, nullptr, coded};
    FrameId c = FrameCreate(m_owner, 0, 3, UiCtlDropMenuEntryFrameProc, &both, nullptr);
    FrameSetRect(c, {0, 0}, {200, 24});
    Update();
    FrameGetClientGeometry(FrameGetChild(c, 0), &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos, (Coord2f{2, 0}));
    EXPECT_EQ(size, (Coord2f{20, 20}));
    FrameGetClientGeometry(FrameGetChild(c, 1), &pos, &size, nullptr, nullptr);
    // The text starts after the side margin, the icon and the gap: 2 + 20 + 4 = 26. What remains
    // is 200 - 26 - 2 = 172.
    EXPECT_EQ(pos, (Coord2f{26, 0}));
    EXPECT_EQ(size, (Coord2f{172, 20}));
    // Measure: the sides, the icon, the gap and the text's own width.
    Coord2f textSize = FrameMeasure(FrameGetChild(c, 1), {172, 20});
    EXPECT_EQ(Measure(c, {200, 20}), (Coord2f{2 + 20 + 4 + textSize.x + 2, 20}));
}

// Text and icon follow the enabled and hover states; the highlight lights while hovered;
// a left release inside chooses the entry.
TEST_F(UiCtlDropMenuTest, EntryColoursHighlightAndChoice) {
    UiCtlDropMenuEntryCreate both{UiDropTestButton, nullptr, u"\x0101"};
    FrameId id = FrameCreate(m_owner, 0, 8, UiCtlDropMenuEntryFrameProc, &both, nullptr);
    FrameSetRect(id, {0, 0}, {200, 24});
    FrameId text = FrameGetChild(id, 1);
    struct Case {
        bool enabled, hovered;
        uint32_t color;
        uintptr_t iconHover;
    };
    // Being disabled outranks hovering for the text colour and the icon's hover flag, but not for
    // the highlight, which follows hover alone. The third row checks exactly that combination.
    const Case cases[] = {{true, false, 0xFFF0F0F0, 0},
                          {true, true, 0xFFFFEAB8, 1},
                          {false, true, 0xFFA0A0A0, 0},
                          {false, false, 0xFFA0A0A0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << " hovered " << c.hovered);
        FrameEnable(id, c.enabled);
        Hover(id, c.hovered);
        EXPECT_EQ(CtlGetMsg72(text), c.color);
        ASSERT_FALSE(s_uiDropHovers.empty());
        // Flags pile up over the cases, since the list is not cleared in the loop, so only the
        // latest one tells the icon's present state.
        EXPECT_EQ(s_uiDropHovers.back(), c.iconHover);
        uint32_t highlights = 0;
        for (const UiDropArtRecord& r : ArtOf(id))
            highlights += r.art == UI_ART_HIGHLIGHT && r.layer == 0;
        EXPECT_EQ(highlights, c.hovered ? 1u : 0u);
    }
    // The last case left the entry disabled, so it is enabled again before the releases are tried.
    FrameEnable(id, 1);
    Mouse(id, FRAME_MSG_MOUSE_UP, 1);
    Mouse(id, FRAME_MSG_MOUSE_UP, 0, 0);
    EXPECT_TRUE(Notes(8).empty());
    Mouse(id, FRAME_MSG_MOUSE_UP);
    EXPECT_EQ(Ids(Notes(8)), (UiDropNotes{{6, 0}}));
}

using UiCtlDropMenuDeathTest = UiCtlDropMenuTest;

TEST_F(UiCtlDropMenuDeathTest, AddingToAClosedMenuAndAMissingCreateParameterAreAsserted) {
    FrameId menu = Menu();
    UiCtlDropMenuEntryRecord record{1, nullptr, {nullptr, nullptr, nullptr}};
    // The statement runs in a child process, so the failed assertion does not end the test
    // program. The menu was never opened and thus has no list to add to.
    EXPECT_DEATH(FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, &record, nullptr),
                 "listFrame");
    EXPECT_DEATH(FrameCreate(m_owner, 0, 1, UiCtlDropMenuFrameProc, nullptr, nullptr),
                 "msg.createParam");
}

// ---- Small controls ----

TEST_F(UiCtlDropMenuTest, BulletImagesInsetsAndSize) {
    FrameId id = FrameCreate(m_owner, 0, 1, UiCtlBulletFrameProc, nullptr, nullptr);
    HFrameImageList list = nullptr;
    uint32_t index = ~0u;
    CtlImageListGetImageList(id, &list, &index);
    EXPECT_TRUE(list) << "the class's list";
    EXPECT_TRUE(UiCtlBulletTestGetImageList());
    EXPECT_EQ(index, 0u);
    // The handle obtained from the control is closed by the test once the checks on it are done.
    HandleClose(list);
    // The image index is the reverse of the flag: a null parameter selects image 1 and a nonzero
    // one image 0.
    FrameSendMessage(id, UI_CTL_BULLET_MSG_SET, nullptr, nullptr);
    EXPECT_EQ(CtlGetMsg72(id), 1u);
    FrameSendMessage(id, UI_CTL_BULLET_MSG_SET, reinterpret_cast<const void*>(1), nullptr);
    EXPECT_EQ(CtlGetMsg72(id), 0u);
    EXPECT_EQ(R(Insets(id)), (Rect2f{0, 0, 2, 0}));
    EXPECT_EQ(Measure(id, {100, 100}), (Coord2f{10, 10}));
}

TEST_F(UiCtlDropMenuTest, ExpandButtonImageByCheckAndHover) {
    FrameId id = FrameCreate(m_owner, 0, 1, UiCtlBtnExpandFrameProc, nullptr, nullptr);
    FrameSetRect(id, {0, 0}, {16, 16});
    EXPECT_EQ(FrameGetStyle(id) & 0x18000, 0x18000u);
    EXPECT_TRUE(UiCtlBtnExpandTestGetImageList());
    EXPECT_EQ(R(Insets(id)), (Rect2f{0, 0, 0, 0}));
    // The image index is built from two bits: 2 for checked and 1 for hovered. Image 3 is
    // therefore the checked button under the pointer, and the loop covers all four combinations.
    for (uint32_t image = 0; image < 4; ++image) {
        CtlSetMsg72(id, image >= 2);
        Hover(id, image & 1);
        std::vector<UiCtlTestRecord> got = Paint(id);
        ASSERT_EQ(Count(got, UI_CTL_CONTENT_IMAGE), 1u) << "the image alone, no check box";
        EXPECT_EQ(got[0].index, image);
        EXPECT_EQ(got[0].art, 193142u);
    }
}

TEST_F(UiCtlDropMenuTest, CheckButtonArtTickInsetsAndBox) {
    struct Case {
        bool latched, hovered, checked;
        uint32_t back; // ~0: none
    };
    // Latched wins over hovered, as the third row shows. Being checked has no influence on the
    // background: the last row has a tick but no background art.
    const Case cases[] = {{false, false, false, ~0u},
                          {false, true, false, 134696},
                          {true, true, false, 134698},
                          {true, false, true, 134698},
                          {false, false, true, ~0u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "latched " << c.latched << " hovered " << c.hovered
                                        << " checked " << c.checked);
        FrameId id =
            FrameCreate(m_owner, CTL_BTN_STYLE_CHECK, 1, UiCtlCheckBtnFrameProc, nullptr, nullptr);
        FrameSetRect(id, {0, 0}, {100, 40});
        CtlSetMsg72(id, c.checked);
        if (c.latched)
            Mouse(id, FRAME_MSG_MOUSE_DOWN);
        if (c.hovered)
            F(id)->state.SetQuiet(FRAME_STATE_HOVER);
        std::vector<UiCtlTestRecord> got = Paint(id);
        EXPECT_EQ(Find(got, UI_CTL_CONTENT_BORDER, Find(got, UI_CTL_CONTENT_BORDER, 0).layer).art,
                  c.back);
        UiCtlTestRecord tick = Find(got, UI_CTL_CONTENT_IMAGE, CTL_BTN_BOX_LAYER);
        // A lookup that finds no record reads as ~0 in art and index, which is how the absence of
        // the tick is checked.
        EXPECT_EQ(tick.art, c.checked ? 157942u : ~0u);
        EXPECT_EQ(tick.index, c.checked ? 1u : ~0u);
        // Latching moves the content 2 to the right and 2 down without resizing it: left and top
        // grow by 2 while right and bottom shrink by 2, so a 100 x 40 button keeps 80 x 20 inside.
        EXPECT_EQ(R(Insets(id)), c.latched ? (Rect2f{12, 8, 8, 12}) : (Rect2f{10, 10, 10, 10}));
        CtlBtnBoxMetrics box{};
        FrameSendMessage(id, CTL_BTN_MSG_GET_BOX_METRICS, nullptr, &box);
        EXPECT_EQ((Rect2f{box.boxHeight, box.boxWidth, box.gap, 0}), (Rect2f{32, 32, 8, 0}));
        FrameDestroy(id);
    }
}

TEST_F(UiCtlDropMenuTest, PagesAreasAndTabs) {
    FrameId page = FrameCreate(m_owner, 0, 1, UiCtlPageFrameProc, nullptr, nullptr);
    EXPECT_EQ(R(Insets(page)), (Rect2f{0, 0, 0, 0}));
    CtlPageSkin skin{};
    FrameSendMessage(page, CTL_PAGE_MSG_GET_SKIN, nullptr, &skin);
    EXPECT_EQ(skin.pageProc, UiCtlPageAreaFrameProc);
    EXPECT_EQ(skin.tabProc, UiCtlTabFrameProc);
    EXPECT_EQ((std::vector<float>{skin.tabLeft, skin.tabGap, skin.tabGapBelow, skin.tabHeight,
                                  skin.tabMinWidth}),
              (std::vector<float>{8, 0, -2, 26, 0}));
    // The structure still holds the first answer, so the empty procedures and the zero height show
    // that this request really overwrites them.
    FrameSendMessage(page, CTL_PAGE_MSG_GET_SKIN, reinterpret_cast<const void*>(1), &skin);
    EXPECT_FALSE(skin.pageProc);
    EXPECT_FALSE(skin.tabProc);
    EXPECT_EQ(skin.tabHeight, 0.0f);

    FrameId area = FrameCreate(m_owner, 0, 2, nullptr, nullptr, nullptr);
    FrameSetRect(area, {0, 0}, {300, 200});
    FrameAddClass(area, UiCtlPageAreaFrameProc, uint32_t(0));
    UiCtlTestRecord art = Find(Paint(area), UI_CTL_CONTENT_BORDER, 0);
    EXPECT_EQ(art.art, 134720u);
    EXPECT_EQ(art.rect, (Rect2f{0, 0, 300, 200}));
    EXPECT_EQ(R(Insets(area)), (Rect2f{8, 8, 8, 12}));

    for (bool checked : {false, true}) {
        FrameId tab = FrameCreate(m_owner, 0, 3, CtlBtnProc, nullptr, nullptr);
        FrameSetRect(tab, {0, 0}, {80, 26});
        FrameAddClass(tab, UiCtlTabFrameProc, uint32_t(0));
        CtlBtnSetText(tab, u"Tab");
        CtlSetMsg72(tab, checked);
        std::vector<UiCtlTestRecord> got = Paint(tab);
        EXPECT_EQ(Find(got, UI_CTL_CONTENT_BORDER, 0).art, checked ? 134721u : 134722u);
        // Top and bottom add up to 16 in both states, leaving 10 of the 26 units for the label.
        // The larger bottom inset of the checked tab lifts its label by 2.
        EXPECT_EQ(R(Insets(tab)), checked ? (Rect2f{16, 4, 16, 12}) : (Rect2f{16, 2, 16, 14}));
        UiCtlTestRecord label = Find(got, UI_CTL_CONTENT_TEXT, CTL_BTN_LABEL_LAYER);
        EXPECT_EQ(label.color, 0xFFFFFFFFu);
        EXPECT_EQ(label.texOp & 0x40, 0x40u);
        FrameEnable(tab, 0);
        EXPECT_EQ(Find(Paint(tab), UI_CTL_CONTENT_TEXT, CTL_BTN_LABEL_LAYER).color, 0xFFA0A0A0u);
        FrameDestroy(tab);
    }
}

// Text colours by enabled and selected, the text flags of both requests, and the
// highlight of a selected or hovered selectable line.
TEST_F(UiCtlDropMenuTest, SelectableTextColoursFlagsAndHighlight) {
    // Sends a message only if the selection differs from the wanted one, so the cases can follow
    // each other in any order without selecting twice.
    auto Select = [](FrameId id, bool selected) {
        if (bool(CtlGetMsg75(id)) != selected)
            FrameSendMessage(id, selected ? CTL_TEXTSEL_MSG_SELECT : CTL_TEXTSEL_MSG_DESELECT,
                             nullptr, nullptr);
    };
    FrameId id = Asking(UiCtlSelectableTextFrameProc, 0, {200, 20});
    EXPECT_EQ(R(Insets(id)), (Rect2f{1, 0, 1, 2}));
    FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_SELECTABLE, reinterpret_cast<const void*>(1), nullptr);
    struct Case {
        bool enabled, selected;
        uint32_t color;
    };
    const Case cases[] = {
        {true, false, 0xFFF0F0F0}, {true, true, 0xFFFFEAB8}, {false, true, 0xFFA0A0A0}};
    for (const Case& c : cases) {
        FrameEnable(id, c.enabled);
        Select(id, c.selected);
        for (uint32_t ask : {CTL_TEXTSEL_MSG_DRAW_TEXT, CTL_TEXTSEL_MSG_DRAW_NUMBER}) {
            s_uiDropAsk = ask;
            UiCtlTestRecord text = Find(Paint(id), UI_CTL_CONTENT_TEXT, CTL_TEXTSEL_LAYER);
            EXPECT_EQ(text.color, c.color) << c.enabled << c.selected;
            // The 2 comes from the request and the rest from the control: 2 | 16 = 18 for a text
            // and 2 | 17 = 19 for a number.
            EXPECT_EQ(text.texOp, ask == CTL_TEXTSEL_MSG_DRAW_TEXT ? (2u | 16) : (2u | 17));
            EXPECT_EQ(text.layerFlags, 1u | 4);
        }
    }
    FrameEnable(id, 1);
    s_uiDropAsk = CTL_TEXTSEL_MSG_DRAW_BACKGROUND;
    struct Light {
        bool selected, selectable, hovered;
        uint32_t art; // ~0: none
    };
    // The art depends on selection and hover together, with a separate one for both at once. Hover
    // counts only on a selectable line, so the fourth row draws nothing.
    const Light lights[] = {{false, true, false, ~0u},
                            {true, true, false, UI_ART_SELECTED},
                            {false, true, true, UI_ART_HIGHLIGHT},
                            {false, false, true, ~0u},
                            {true, true, true, UI_ART_HIGHLIGHT_SELECTED}};
    for (const Light& l : lights) {
        // Deselects first because the previous case may have left the line selected; its
        // selectable flag is then changed from a known state.
        Select(id, false);
        FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_SELECTABLE,
                         reinterpret_cast<const void*>(uintptr_t(l.selectable)), nullptr);
        Select(id, l.selected);
        if (l.hovered)
            F(id)->state.SetQuiet(FRAME_STATE_HOVER);
        else
            F(id)->state.Set(F(id), 0, FRAME_STATE_HOVER);
        uint32_t art = ~0u;
        for (const UiDropArtRecord& r : ArtOf(id)) {
            if (r.layer == 5)
                art = r.art;
        }
        EXPECT_EQ(art, l.art) << l.selected << l.selectable << l.hovered;
    }
}

TEST_F(UiCtlDropMenuTest, CaptionStyleAndInsets) {
    FrameId plain = FrameCreate(m_owner, 0, 1, UiCtlCaptionFrameProc, nullptr, nullptr);
    EXPECT_EQ(F(plain)->text.m_style, 8);
    EXPECT_EQ(R(Insets(plain)), (Rect2f{0, 0, 0, 0}));
    FrameId spaced = FrameCreate(m_owner, UI_CTL_CAPTION_STYLE_SPACED, 2, UiCtlCaptionFrameProc,
                                 nullptr, nullptr);
    float half = FrameGetFontHeight(spaced) / 2;
    // Guards the next check: with a font height of 0 the spaced caption would have the same zero
    // insets as the plain one, and the comparison would prove nothing.
    EXPECT_GT(half, 0.0f);
    EXPECT_EQ(R(Insets(spaced)), (Rect2f{0, half, 0, half}));
}

TEST_F(UiCtlDropMenuTest, ListSelectionMetricsAndTexts) {
    FrameId id = Asking(UiCtlListProc, 0, {200, 100});
    CtlListMetrics m{};
    FrameSendMessage(id, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(m.scrollProc, UiCtlScrollProc);
    EXPECT_EQ((std::vector<float>{m.leftBorder, m.bottomBorder, m.rightBorder, m.topBorder,
                                  m.rowSpacing, m.columnSpacing}),
              (std::vector<float>{4, 2, 4, 2, 2, 2}));
    s_uiDropAsk = FRAME_MSG_PAINT;
    std::vector<UiDropArtRecord> arts = ArtOf(id);
    ASSERT_EQ(arts.size(), 1u);
    const UiDropArtRecord& mark = arts[0];
    EXPECT_EQ(mark.art, UI_ART_SELECTED);
    EXPECT_EQ(mark.layer, CTL_LIST_SELECTION_LAYER);
    // The row {10, 20, 50, 30} grown 3 left, 1 down, 5 right, 1 up (the art grows 2 more).
    EXPECT_EQ(mark.rect, (Rect2f{7 - 2, 19 - 2, 55 + 2, 31 + 2}));
    // The three text requests differ in colour only; the texOp bits expected below are the same
    // for normal, disabled and selected rows.
    const std::pair<uint32_t, uint32_t> texts[] = {{CTL_LIST_MSG_DRAW_TEXT, 0xFFF0F0F0},
                                                   {CTL_LIST_MSG_DRAW_TEXT_DISABLED, 0xFFA0A0A0},
                                                   {CTL_LIST_MSG_DRAW_TEXT_SELECTED, 0xFFFFEAB8}};
    for (auto [ask, color] : texts) {
        s_uiDropAsk = ask;
        UiCtlTestRecord text = Find(Paint(id), UI_CTL_CONTENT_TEXT, CTL_LIST_LAYER);
        EXPECT_EQ(text.color, color) << ask;
        EXPECT_EQ(text.texOp, 2u | 0x10);
    }
}
