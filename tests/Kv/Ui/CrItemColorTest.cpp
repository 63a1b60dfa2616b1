// The creation screen's equipment colours: the rules (dye list, highlighted slot, forms),
// and the group over a context whose player wears a helmet: the highlighted slot per
// profession, a Head colour that ticks ShowHead and shows the helmet, the box itself,
// and hover.
#include "UiCtlTest.h"

#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrItemColor.h"
#include "Kv/Ui/Game/Controls/GmCtlColorPick.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the colour rules as plain functions, then drives a real colour group through its
// messages. The fixture installs two tables of fake calls, prepares a character context, and
// creates the group over it. A test changes the context or sends a notification in the name of a
// child control, and the fake broadcast carries context changes back to the live group. Results
// are read from frame opacities, visibility, check state and context flags. The fakes keep their
// state in the file's globals, so a test sets the helmet's profession before it creates the group.
TEST(CrItemColorRules, DyeListHighlightAndForms) {
    uint32_t colors[CR_ITEM_COLOR_LIST_MAX] = {};
    // This asserts rather than expects because the next check reads exactly eight entries from the
    // array.
    ASSERT_EQ(CrItemColorList(colors), 8u);
    EXPECT_EQ(std::vector<uint32_t>(colors, colors + 8),
              (std::vector<uint32_t>{9, 2, 3, 4, 5, 6, 7, 8}));
    for (uint32_t p = 1; p <= 10; ++p) {
        EXPECT_EQ(CrItemColorHighlightSlot(p), p == 6 ? 1u : 0u) << p;
        const bool noHelm = p == 6 || p == 9;
        EXPECT_EQ(CrItemColorNoHelmColor(p), noHelm) << p;
        EXPECT_EQ(std::u16string(CrItemColorGroupForm(p)),
                  noHelm ? u"CharCreate-ItemColorGroupNoHelmColor" : u"CharCreate-ItemColorGroup")
            << p;
    }
    EXPECT_EQ(std::u16string(CrItemColorSlotForm(0, false)), u"CharCreate-ItemColorPickHead");
    EXPECT_EQ(std::u16string(CrItemColorSlotForm(0, true)), u"CharCreate-ItemColorNoHelmColor");
    for (uint32_t slot = 1; slot < CR_ITEM_COLOR_SLOTS; ++slot)
        for (bool noHelm : {false, true})
            EXPECT_EQ(std::u16string(CrItemColorSlotForm(slot, noHelm)), u"CharCreate-ItemColorPick");
}

std::vector<uint32_t> g_crItemColorSounds;
std::vector<std::pair<uint32_t, uint32_t>> g_crItemColorSent;
// The clock that the context reads. SetUp does not reset it, so it keeps rising from one test to
// the next.
uint32_t g_crItemColorNow = 100000;
// The helmet (equipment slot 4) is item 500; its profession comes from the script.
uint32_t g_crItemColorHelmProfession;
constexpr uint32_t kCrHelm = 500;

// The entries are matched to the fields of CrContextCalls by position, so their order must follow
// that struct. The lambdas capture nothing, and therefore record into the globals above. The first
// entry really broadcasts, which is how a context change reaches a live group. The two item
// entries agree with each other: the helmet maps to equipment slot 4, and slot 4 holds the helmet.
const CrContextCalls s_crItemColorContextCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return g_crItemColorNow; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t equipSlot, uint32_t color) { g_crItemColorSent.push_back({equipSlot, color}); },
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t item) { return item == kCrHelm ? 4u : 9u; },
    [](uint32_t) {},
    [](uint32_t equipSlot) { return equipSlot == 4 ? kCrHelm : 0u; },
};

// The first entry records each sound instead of playing it. The second gives the helmet whatever
// profession the test has chosen, and any other item profession 0.
const CrItemColorCalls s_crItemColorCalls = {
    [](uint32_t art) { g_crItemColorSounds.push_back(art); },
    [](uint32_t item) { return item == kCrHelm ? g_crItemColorHelmProfession : 0u; },
};

// Owns one context and at most one group at a time. The group is created by the test, not by
// SetUp, so that a test can choose the profession first and check the group's initial state.
class CrItemColorTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        // The context that was current is kept so that TearDown can put it back before destroying
        // this one.
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        // Both tables go in before the context is initialised, so that whatever the setup below
        // calls lands in the fakes.
        CrContextTestSetCalls(&s_crItemColorContextCalls);
        CrItemColorTestSetCalls(&s_crItemColorCalls);
        g_crItemColorSounds.clear();
        g_crItemColorSent.clear();
        CrContextInit(&m_context, 0);
        CrContextSetRoleplay(&m_context);
        CrContextSetChapter(&m_context, 1);
        CrContextSetProfession(&m_context, 1);
    }
    void TearDown() override {
        // The group goes first, while the fake calls and the property context it was created under
        // are still in place. A test that destroys its group itself must set m_group to 0, or it
        // would be destroyed twice.
        if (m_group)
            FrameDestroy(m_group);
        CrItemColorTestSetCalls(nullptr);
        CrContextTestSetCalls(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    // Plays both halves of a profession change: the request, then the confirmation. The clock is
    // moved first, so each request comes later than the one before. A failed ASSERT leaves only
    // this helper, and the calling test goes on.
    void Profession(uint32_t profession) {
        g_crItemColorNow += 1000;
        CrContextRequestProfession(&m_context, profession);
        CrContextSetProfession(&m_context, profession);
        ASSERT_EQ(CrContextGetProfession(&m_context), profession);
    }
    void Group() {
        CrContext* context = &m_context;
        m_group = FrameCreate(m_parent, 0, 0, CrItemColorFrameProc, context, nullptr);
        FrameSetRect(m_group, {0, 0}, {600, 400});
        Settle();
    }
    // Runs four updates of 0.25, one second in total, so that opacity changes have reached their
    // end before a test reads them.
    static void Settle() {
        for (int i = 0; i < 4; ++i)
            Update(0.25f);
    }
    // A slot's number is also its child code in the group, with Head as 0.
    FrameId Slot(uint32_t slot) const { return FrameGetChild(m_group, int32_t(slot)); }
    std::vector<float> Opacities() const {
        std::vector<float> out;
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
            out.push_back(FrameGetOpacity(Slot(slot)));
        return out;
    }
    static bool Checked(FrameId box) {
        uintptr_t checked = 0;
        FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
        return checked != 0;
    }

    CrContext m_context;
    FrameId m_group = 0;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

// Each case builds a new group after the profession is confirmed, so it checks the state at
// creation. The last part changes the profession under a living group instead.
TEST_F(CrItemColorTest, TheHighlightedSlotAndTheHelmetPickerFollowTheProfession) {
    const struct {
        uint32_t profession;
        std::vector<float> opacities;
        bool headPicker;
    } cases[] = {
        {3, {1, 0.1f, 0.1f, 0.1f, 0.1f}, true},
        {6, {0.1f, 1, 0.1f, 0.1f, 0.1f}, false},
        // The Head slot is highlighted although its picker is hidden.
        {9, {1, 0.1f, 0.1f, 0.1f, 0.1f}, false},
    };
    for (const auto& c : cases) {
        Profession(c.profession);
        g_crItemColorHelmProfession = c.profession;
        Group();
        const std::vector<float> got = Opacities();
        for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
            EXPECT_NEAR(got[slot], c.opacities[slot], 1e-3) << c.profession << " " << slot;
        const FrameId headColors = FrameGetChild(Slot(0), CR_ITEM_COLOR_SLOT_CHILD_COLORS);
        // Highlight and picker are independent: profession 9 keeps the Head slot at full opacity
        // while its colour picker is hidden.
        EXPECT_EQ(FrameIsShown(headColors), c.headPicker) << c.profession;
        EXPECT_TRUE(FrameIsShown(FrameGetChild(Slot(1), CR_ITEM_COLOR_SLOT_CHILD_COLORS)));
        // Only the Head slot has the box; every slot its icon, showing what is worn.
        EXPECT_TRUE(FrameGetChild(Slot(0), CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD));
        EXPECT_FALSE(FrameGetChild(Slot(1), CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD));
        uintptr_t item = 0;
        FrameSendMessage(FrameGetChild(Slot(0), CR_ITEM_COLOR_SLOT_CHILD_ICON),
                         GM_CTL_ITEM_MSG_GET_ITEM, nullptr, &item);
        EXPECT_EQ(item, kCrHelm);
        FrameDestroy(m_group);
        // Cleared so that TearDown does not destroy the same group again after the last case.
        m_group = 0;
    }
    // A confirmed profession change re-applies the highlight on a live group.
    Profession(3);
    g_crItemColorHelmProfession = 3;
    Group();
    Profession(6);
    // Group() settled before the change, so the new fade needs its own time before the opacities
    // are read.
    Settle();
    EXPECT_NEAR(Opacities()[1], 1.0f, 1e-3);
    EXPECT_NEAR(Opacities()[0], 0.1f, 1e-3);
}

TEST_F(CrItemColorTest, AHeadColourTicksShowHeadAndShowsTheHelmet) {
    Profession(3);
    g_crItemColorHelmProfession = 3;
    Group();
    CrContextSetState(&m_context, CHAR_CREATE_STATE_BODY);
    const FrameId head = Slot(0);
    const FrameId box = FrameGetChild(head, CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD);
    // Both the tick and the flag must start off, otherwise the checks after the colour choice
    // would prove nothing.
    ASSERT_FALSE(Checked(box));
    ASSERT_FALSE(CrContextTestFlags(&m_context, CR_FLAG_SHOW_HEAD));
    // Swatch 3 of the dye list (9, 2, 3, 4, ...) is colour 4.
    const uint32_t index = 3;
    g_crItemColorNow += 1000;
    // The notification is sent in the picker's name, with a pointer to the swatch's position in
    // the dye list, not to the colour itself.
    FrameNotifyParent(FrameGetChild(head, CR_ITEM_COLOR_SLOT_CHILD_COLORS),
                      GM_CTL_COLOR_PICK_NOTIFY_CHOSEN, &index, nullptr);
    EXPECT_EQ(CrContextGetSlotColor(&m_context, 0), 4u);
    EXPECT_TRUE(Checked(box));
    EXPECT_TRUE(CrContextTestFlags(&m_context, CR_FLAG_SHOW_HEAD));
    EXPECT_FALSE(g_crItemColorSounds.empty());
    // The box clicked off hides the helmet again, with its click; on shows it.
    g_crItemColorSounds.clear();
    FrameNotifyParent(box, CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_FALSE(CrContextTestFlags(&m_context, CR_FLAG_SHOW_HEAD));
    FrameNotifyParent(box, CTL_BTN_NOTIFY_CHECKED, nullptr, nullptr);
    EXPECT_TRUE(CrContextTestFlags(&m_context, CR_FLAG_SHOW_HEAD));
    EXPECT_EQ(g_crItemColorSounds.size(), 4u); // each: the box's click, the group's in state 4
    // A colour on another slot leaves the box alone.
    CrContextClearFlags(&m_context, CR_FLAG_SHOW_HEAD);
    const uint32_t first = 0;
    FrameNotifyParent(FrameGetChild(Slot(2), CR_ITEM_COLOR_SLOT_CHILD_COLORS),
                      GM_CTL_COLOR_PICK_NOTIFY_CHOSEN, &first, nullptr);
    EXPECT_EQ(CrContextGetSlotColor(&m_context, 2), 9u);
    EXPECT_FALSE(CrContextTestFlags(&m_context, CR_FLAG_SHOW_HEAD));
    // The slot's picker shows the slot's colour.
    uintptr_t selection = 99;
    FrameSendMessage(FrameGetChild(Slot(2), CR_ITEM_COLOR_SLOT_CHILD_COLORS),
                     GM_CTL_COLOR_PICK_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_EQ(selection, 0u);
}

// Profession 3 would highlight the Head slot. The hover takes the highlight over, so slot 0 drops
// to 0.1 while slot 2 rises to 1.
TEST_F(CrItemColorTest, HoverBrightensTheSlotUnderThePointer) {
    Profession(3);
    Group();
    const FrameId legsIcon = FrameGetChild(Slot(2), CR_ITEM_COLOR_SLOT_CHILD_ICON);
    const FrameHoverChangedMsg hover = {legsIcon, 0};
    // Broadcast by hand with the icon as the hovered frame, so the test needs no pointer position.
    // The group has to find the slot from its icon.
    FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &hover, nullptr);
    Settle();
    const std::vector<float> got = Opacities();
    const float want[] = {0.1f, 0.1f, 1, 0.1f, 0.1f};
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
        EXPECT_NEAR(got[slot], want[slot], 1e-3) << slot;
}

} // namespace
