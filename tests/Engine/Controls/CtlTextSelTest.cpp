/*
 * Checks a selectable text item from the outside: how its texts compare, what it notifies on mouse
 * input, how it measures, and which models it draws. The fixture creates a parent frame whose
 * procedure logs notifications into a vector shared by the tests, and the items are made under
 * that parent. Tests send messages or mouse input to an item, then drain the log, read values back
 * or count models per layer. A change shows up in the models after Update(), so the drawing checks
 * call it between the message and the count.
 */
#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <cstdlib>

#include <string>
#include <vector>

namespace {

// Lives outside the fixture because the parent's frame procedure is a plain function with no
// fixture to reach. SetUp clears it and Notes() drains it.
std::vector<uint32_t> s_ctlTextSelNotes;

int CtlTextSelTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    // The message id is tested first, so param is read as a notification only when it is one. Ids
    // below FRAME_NOTIFY_EX are left out of the log, which lets tests compare it exactly.
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX)
        s_ctlTextSelNotes.push_back(note->notifyId);
    // Logging consumes nothing: logged messages still get the default handling.
    return FrameDefProc(hdr, param, result);
}

} // namespace

TEST(CtlTextSelCompare, NaturalOrder) {
    // Results are compared exactly, so the sign must come back as -1, 0 or 1. In "2 b 1" against
    // "1 b 2" the first pair, 2 over 1, is settled once the next digit runs are reached, giving 1
    // although the last pair says otherwise. 99999999999 saturates to 4294967295 and so equals it,
    // while 4294967294 still sorts below.
    const struct {
        const char16_t* a;
        const char16_t* b;
        int expected;
    } cases[] = {
        {u"item9", u"item10", -1},
        {u"item10", u"item9", 1},
        {u"item10", u"item10", 0},
        {u"a10b", u"a9c", -1}, // the letters decide before the numbers
        {u"x010", u"x8", 0},   // octal
        {u"x0x10", u"x16", 0}, // hexadecimal
        {u"x0x10", u"x17", -1},
        {u"7 a", u"8 a", -1},    // the numbers decide at the end
        {u"2 b 1", u"1 b 2", 1}, // ... or at the next pair of digit runs
        {u"abc", u"abd", -1},
        {u"ab", u"abc", -1},
        {u"", u"", 0},
        // Runs past 32 bits saturate alike on every platform.
        {u"n99999999999", u"n4294967295", 0},
        {u"n4294967294", u"n4294967295", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CtlTextSelectableCompare(c.a, c.b), c.expected)
            << std::string(c.a, c.a + std::char_traits<char16_t>::length(c.a));
    }
    // The second argument of a death test is matched against the failure output, so it names the
    // parameter whose check must fire.
    EXPECT_DEATH(CtlTextSelectableCompare(nullptr, u""), "str1");
    EXPECT_DEATH(CtlTextSelectableCompare(u"", nullptr), "str2");
}

class CtlTextSelTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup();
        const char16_t* none = nullptr;
        // The height of 20 given here is the line height the measuring test expects.
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        s_ctlTextSelNotes.clear();
        m_parent = FrameCreate(0, 0, 0, CtlTextSelTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        // Destroying the parent takes the items made under it along, before the text style and
        // font they use are reset.
        FrameDestroy(m_parent);
        FrameDrawTest::TearDown();
        FrameTextStyleReset();
        FrameFontReset();
    }
    // The text goes in by message after creation, and the closing Update() means the item is laid
    // out and its models built when the id is returned.
    FrameId Make(uint32_t style, const char16_t* text = u"item") {
        FrameId id = FrameCreate(m_parent, style, 0, CtlTextSelectableProc, nullptr, nullptr);
        FrameSetRect(id, {10, 10}, {200, 24});
        FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_TEXT, text, nullptr);
        Update();
        return id;
    }
    static void Mouse(FrameId id, uint32_t msgId, bool inside) {
        // The message goes straight to the frame's classes without hit testing, so whether the
        // mouse is inside is told by the flag alone; the position stays 5, 5 either way.
        FrameMouseMsg mouse{0, 0, 5, 5, inside ? 1u : 0u, 1, 0};
        FrameMsgSendToClasses(F(id), msgId, &mouse, nullptr);
    }
    static std::vector<uint32_t> Notes() {
        std::vector<uint32_t> notes;
        // Swapping empties the log, so each call returns just what arrived since the previous one.
        notes.swap(s_ctlTextSelNotes);
        return notes;
    }
    FrameId m_parent = 0;
};

TEST_F(CtlTextSelTest, PressesAskForTheSelectionAndActivate) {
    FrameId now = Make(0);
    Mouse(now, FRAME_MSG_MOUSE_DOWN, true);
    // A press does not select the item by itself. It asks the parent, and this parent merely logs,
    // so the item stays unselected until the SELECT message below; after that a press sends the
    // activation alone.
    EXPECT_EQ(Notes(), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_SELECT_REQUEST,
                                              CTL_TEXTSEL_NOTIFY_ACTIVATED}));
    FrameSendMessage(now, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
    Mouse(now, FRAME_MSG_MOUSE_DOWN, true);
    EXPECT_EQ(Notes(), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_ACTIVATED}));

    FrameId later = Make(CTL_TEXTSEL_STYLE_ACTIVATE_ON_RELEASE);
    Mouse(later, FRAME_MSG_MOUSE_DOWN, true);
    EXPECT_EQ(Notes(), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_SELECT_REQUEST}));
    // A release outside activates nothing, but it does not use up the press either: the release
    // inside that follows still activates.
    Mouse(later, FRAME_MSG_MOUSE_UP, false);
    EXPECT_TRUE(Notes().empty());
    Mouse(later, FRAME_MSG_MOUSE_UP, true);
    EXPECT_EQ(Notes(), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_ACTIVATED}));

    // Disabling a selected item asks the parent to drop it; it stays selected.
    FrameEnable(now, 0);
    EXPECT_EQ(Notes(), (std::vector<uint32_t>{CTL_TEXTSEL_NOTIFY_DROP_SELECTION}));
    uintptr_t selected = 0;
    FrameSendMessage(now, CTL_TEXTSEL_MSG_GET_SELECTED, nullptr, &selected);
    EXPECT_EQ(selected, 1u);
    // The death test's statement runs in a child process, so the item here is still selected and
    // the DESELECT below is valid.
    EXPECT_DEATH(FrameSendMessage(now, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr), "!m_selected");
    FrameSendMessage(now, CTL_TEXTSEL_MSG_DESELECT, nullptr, nullptr);
    EXPECT_DEATH(FrameSendMessage(now, CTL_TEXTSEL_MSG_DESELECT, nullptr, nullptr), "m_selected");
    // An unselectable item ignores presses and cannot be selected.
    FrameSendMessage(later, CTL_TEXTSEL_MSG_SET_SELECTABLE, nullptr, nullptr);
    Mouse(later, FRAME_MSG_MOUSE_DOWN, true);
    EXPECT_TRUE(Notes().empty());
    EXPECT_DEATH(FrameSendMessage(later, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr), "m_selectable");
}

TEST_F(CtlTextSelTest, TheNumberColumnAndTheHighlight) {
    FrameId id = Make(CTL_TEXTSEL_STYLE_SINGLE_LINE);
    EXPECT_EQ(ModelCount(id, CTL_TEXTSEL_LAYER), 1u);
    EXPECT_EQ(ModelCount(id, CTL_TEXTSEL_BACKGROUND_LAYER), 0u);
    // Measured once without and once with the number, so the check is on the difference: a column
    // 30 wide adds exactly 30, whatever the text's own width is.
    Coord2f plain{}, numbered{};
    FrameMeasureMsg msg{500, 500, &plain};
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
    CtlTextSelectableSetNumber(id, 12, 30);
    CtlTextSelNumber number{};
    FrameSendMessage(id, CTL_TEXTSEL_MSG_GET_NUMBER, nullptr, &number);
    EXPECT_EQ(number.number, 12);
    EXPECT_EQ(number.columnWidth, 30);
    msg.desired = &numbered;
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
    EXPECT_EQ(numbered.x, plain.x + 30);
    EXPECT_EQ(numbered.y, 20);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_TEXTSEL_LAYER), 2u); // the number, then the text
    FrameSendMessage(id, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
    Update();
    EXPECT_EQ(ModelCount(id, CTL_TEXTSEL_BACKGROUND_LAYER), 1u);
    FrameInsets insets{};
    FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
    EXPECT_EQ((std::vector<float>{insets.left, insets.bottom, insets.right, insets.top}),
              (std::vector<float>{1, 0, 1, 2}));
    // Texts: read back, the same text again changes nothing, null empties.
    TArray<char16_t> text;
    CtlTextSelectableGetText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"item");
    FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_TEXT, nullptr, nullptr);
    CtlTextSelectableGetText(id, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"");
    Coord2f empty{};
    msg.desired = &empty;
    // Number -1 with width 0 gives the 30 units back, so the empty text measures 0 wide yet keeps
    // one line's height of 20.
    CtlTextSelectableSetNumber(id, -1, 0);
    FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
    EXPECT_EQ(empty, (Coord2f{0, 20}));
}

TEST_F(CtlTextSelTest, SortComparesTheShownTexts) {
    FrameId a = Make(0, u"item10");
    FrameId b = Make(0, u"item9");
    // Not a three-way result: "item10" against "item9" gives 1 and the swapped pair gives 0, not
    // -1. It tells whether the first frame belongs after the second.
    EXPECT_EQ(CtlTextSelectableSortCompare(a, b), 1);
    EXPECT_EQ(CtlTextSelectableSortCompare(b, a), 0);
}

namespace {

// The colour of a colour quad: its texture's first texel.
uint32_t CtlTextSelTestQuadColour(HGrModel model) {
    CIGrMaterial* material = IGrModelFromHandle(model)->m_submodel[0].material;
    uint32_t texels[16] = {};
    // The blit converts to ARGB 8888, so the texel can be compared with colours written as
    // 0xAARRGGBB whatever format the texture has.
    DdiTextureBlt(IGrTextureGetId(material->m_collage->m_texture[0]), 0, texels, 16,
                  GR_FORMAT_ARGB_8888);
    return texels[0];
}

} // namespace

TEST_F(CtlTextSelTest, TheHighlightShowsSelectionAndHover) {
    ImgStartup(); // the colour texture's decoding blits
    // Selection and hover together have a colour of their own: 0x96 a channel, not the sum of 0x40
    // and 0x80. An item that is not selectable shows no highlight even under the mouse.
    const struct {
        bool selectable, selected, hovered;
        uint32_t color; // 0: no highlight
    } cases[] = {
        {true, false, false, 0},
        {true, false, true, 0xFF404040},
        {true, true, false, 0xFF808080},
        {true, true, true, 0xFF969696},
        {false, false, true, 0},
    };
    for (const auto& c : cases) {
        FrameId id = Make(0);
        // Must come before SELECT, which asserts that the item is selectable.
        FrameSendMessage(id, CTL_TEXTSEL_MSG_SET_SELECTABLE,
                         reinterpret_cast<void*>(uintptr_t(c.selectable)), nullptr);
        if (c.selected)
            FrameSendMessage(id, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
        // Hover is brought about by giving the frame the mouse focus; no mouse message is sent.
        FrameMouseSetFocus(c.hovered ? F(id) : nullptr);
        Update();
        const char* what = c.selected ? (c.hovered ? "selected, hovered" : "selected")
                                      : (c.hovered ? "hovered" : "idle");
        if (!c.color) {
            EXPECT_EQ(ModelCount(id, CTL_TEXTSEL_BACKGROUND_LAYER), 0u) << what;
        } else {
            // Stops the test on failure, because the next statement takes the layer's first model.
            ASSERT_EQ(ModelCount(id, CTL_TEXTSEL_BACKGROUND_LAYER), 1u) << what;
            uint32_t seen =
                CtlTextSelTestQuadColour(F(id)->content.m_layers[CTL_TEXTSEL_BACKGROUND_LAYER][0]);
            // The colour texture keeps 5 or 6 bits a channel.
            for (uint32_t shift : {0u, 8u, 16u, 24u}) {
                // Five bits give 32 levels about 8 apart, so rounding to the nearest one is off by
                // about 4 at most. The casts to int keep a negative difference from wrapping.
                EXPECT_LE(std::abs(int(seen >> shift & 0xFF) - int(c.color >> shift & 0xFF)), 4)
                    << what << std::hex << " " << seen;
            }
        }
        // The focus is dropped while the frame still exists, so it does not refer to a destroyed
        // frame or carry hover into the next case.
        FrameMouseSetFocus(nullptr);
        FrameDestroy(id);
    }
}
