/*
 * Exercises the CtlTextMl control through frames: a control is created under a test parent, fed
 * coded or already decoded text, and checked by its children, colours, measured size and
 * notifications. Make builds the control, Deliver lets the markup strings arrive, and Decoded
 * sends a decoded text straight to the control. The parent procedure records what it is told in
 * s_textMlNotes, which Notes hands over and empties. File-wide variables steer that parent, so
 * SetUp resets them before each test.
 */
#include "Engine/Frame/FrameDrawTest.h"
#include "CtlStringFileTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Text/Text.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct TextMlNote {
    uint32_t id;
    // The data pointer taken as a number: the language flag for a decoded text, the anchor's value
    // for a click. It is set to 0 for an anchor list, whose address a test can't predict.
    uintptr_t data;
    std::vector<std::pair<uint32_t, std::u16string>> anchors; // notification 6
    // Lets EXPECT_EQ compare whole vectors of notes, order included.
    bool operator==(const TextMlNote&) const = default;
};
std::vector<TextMlNote> s_textMlNotes;
// Notification 8: the parent's replacement of the decoded text, if any.
std::u16string s_textMlHookText;
// Makes the parent destroy the control from inside its own decoded notification.
bool s_textMlDestroyOnDecode = false;

// Stands in for an application's parent frame: it records notifications, may rewrite the text or
// destroy the sender, and passes every message on to FrameDefProc. The cast to a notification
// comes first, but note is read only once msgId has confirmed the type.
int CtlTextMlTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX) {
        TextMlNote n{note->notifyId, reinterpret_cast<uintptr_t>(note->data), {}};
        if (note->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_LIST) {
            auto list = static_cast<const CtlTextMlAnchorList*>(note->data);
            // Values and texts are copied, so the note doesn't depend on the list once the
            // notification has returned.
            for (uint32_t i = 0; i < list->count; ++i)
                n.anchors.emplace_back(list->anchors[i].value, list->anchors[i].text);
            n.data = 0;
        }
        if (note->notifyId == CTL_TEXTML_NOTIFY_DECODED_HOOK && !s_textMlHookText.empty()) {
            auto text = static_cast<TArray<char16_t>*>(note->result);
            // Emptied first and refilled with the terminator counted in, so the new text replaces
            // the old one instead of following it.
            text->SetCount(0);
            text->Add(s_textMlHookText.c_str(), uint32_t(s_textMlHookText.size() + 1));
        }
        // Recorded before the destroy below, so the note remains even when the control ends here.
        s_textMlNotes.push_back(n);
        if (note->notifyId == CTL_TEXTML_NOTIFY_DECODED && s_textMlDestroyOnDecode)
            FrameDestroy(note->frameId);
    }
    return FrameDefProc(hdr, param, result);
}

std::u16string CtlTextMlTestGet(FrameId id, uint32_t msgId) {
    TArray<char16_t> out;
    FrameSendMessage(id, msgId, nullptr, &out);
    // An empty text is expected to come back as a lone terminator. A count of zero means the
    // message gave no answer, and the marker keeps the two apart.
    return out.Count() ? std::u16string(out.Ptr()) : u"<none>";
}

} // namespace

class CtlTextMlTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup();
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin"));
        s_textMlNotes.clear();
        s_textMlHookText.clear();
        s_textMlDestroyOnDecode = false;
        m_parent = FrameCreate(0, 0, 0, CtlTextMlTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        // Destroying the parent ends the controls, and decodes still waiting must go with them,
        // which the count below checks. The image test, for one, never lets its coded text arrive.
        FrameDestroy(m_parent);
        // The bullet is set without naming a control, so it outlives the ones made here and has to
        // be taken back for later tests.
        CtlTextMlSetBulletImage(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
        EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
        m_file.EndContext();
        FrameDrawTest::TearDown();
        m_file.Uninstall();
        FrameTextStyleReset();
        FrameFontReset();
    }
    // Update runs before returning, so the caller sees the control laid out. It stands at (10, 10)
    // in the parent, an offset that the expected child rectangles include.
    FrameId Make(uint32_t style, const void* create, Coord2f size = {300, 200}) {
        FrameId id = FrameCreate(m_parent, style, 0, CtlTextMlProc, create, nullptr);
        FrameSetRect(id, {10, 10}, size);
        Update();
        return id;
    }
    // Coded strings stay undecoded until this call, which lets a test look at the waiting state
    // first.
    void Deliver() {
        m_file.Deliver();
        Update();
    }
    // A decoded text as if the text service had sent it.
    void Decoded(FrameId id, const char16_t* text, uint32_t user = 0) {
        FrameTextDecodedMsg msg{user, text};
        FrameMsgSendToClasses(F(id), FRAME_MSG_TEXT_DECODED, &msg, nullptr);
        Update();
    }
    static Coord2f Measured(FrameId id, Coord2f available) {
        // Starts at -1 so that a message nobody answers can't pass for a measured (0, 0).
        Coord2f desired{-1, -1};
        FrameMeasureMsg msg{available.x, available.y, &desired};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        return desired;
    }
    // The swap leaves the shared list empty, so each call returns the notes since the last one. A
    // bare call throws them away.
    static std::vector<TextMlNote> Notes() {
        std::vector<TextMlNote> notes;
        notes.swap(s_textMlNotes);
        return notes;
    }
    // Keeps sibling order, which the wrapped anchor test relies on to tell the first piece from
    // the second.
    static std::vector<FrameId> Children(FrameId id, int32_t code) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT, c)) {
            if (FrameGetChildCode(c) == code)
                out.push_back(c);
        }
        return out;
    }
    static std::u16string ButtonText(FrameId btn) {
        char16_t buffer[256];
        CtlTextBtnGetText(btn, buffer, 256);
        return buffer;
    }

    FrameId m_parent = 0;

private:
    // The markup strings (tests/Engine/Controls/data/markup.txt), absent until let in.
    CtlStringFile m_file;
};

TEST_F(CtlTextMlTest, ACodedTextShowsOnceDecodedAndAgainAfterALanguageChange) {
    std::u16string coded = TextEncodeId(2);
    struct {
        CodedString text;
    } create{coded.c_str()};
    FrameId id = Make(0, &create);
    // Waiting: nothing drawn, no children, measured (0, 0).
    EXPECT_EQ(ModelCount(id, CTL_TEXTML_LAYER), 0u);
    EXPECT_EQ(Measured(id, {300, 200}), (Coord2f{0, 0}));
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_TEXT), u"");
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_CODED_TEXT), coded);
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT).empty());
    Deliver();
    const std::u16string decoded = u"<c=#FF0000>red</c> and <a=3 text=more>a link</a>";
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_TEXT), decoded);
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_CODED_TEXT), coded);
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_DECODED, 0, {}}}));
    // "red" and " and " drawn; the anchor is a text button.
    EXPECT_EQ(ModelCount(id, CTL_TEXTML_LAYER), 2u);
    std::vector<FrameId> buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(ButtonText(buttons[0]), u"a link");
    char16_t buffer[64];
    // Gives the text parameter of anchor 3, not the words shown on its button.
    CtlTextMlGetAnchorParamText(id, 3, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"more");
    Coord2f size = Measured(id, {300, 200});
    // The passages and the button's piece side by side, as one text.
    Coord2f whole = FrameMeasureText(id, u"red and a link", FRAME_TEXT_ALL, {0, 0, 300, 200}, 0, -1,
                                     0, 0, nullptr);
    // The pieces are measured apart, so their sum may differ a little from the width of the whole
    // text; the height is a single line of 22.
    EXPECT_NEAR(size.x, whole.x, 1);
    EXPECT_EQ(size.y, 22);
    // A language change decodes again; the notification carries its flag.
    FrameLanguageMsg language{LANGUAGE_ENGLISH, 1};
    FrameMsgBroadcast(FRAME_MSG_LANGUAGE_CHANGED, &language, nullptr);
    Update();
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_TEXT), decoded);
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_DECODED, 1, {}}}));
    TArray<char16_t> text;
    // A death test runs its statement in a child process, so the failed assertion leaves this
    // process and its control as they were.
    EXPECT_DEATH(CtlTextMlGetText(id, nullptr), "decodedText");
    EXPECT_DEATH(CtlTextMlGetCodedText(id, nullptr), "codedText");
    EXPECT_DEATH(CtlTextMlSetCodedText(id, nullptr), "codedText");
    EXPECT_DEATH(CtlTextMlGetAnchorText(id, 3, nullptr, 4), "decodedText");
}

TEST_F(CtlTextMlTest, AWrappedAnchorIsTwoButtonsThatReportOneValue) {
    FrameId id = Make(0, nullptr, {100, 200});
    // At 100 units the text breaks after bbbb. The space at the break belongs to neither button,
    // which is why the joined text runs bbbb and cccc together.
    Decoded(id, u"<a=5 color=#102030>aaaa bbbb cccc</a>");
    std::vector<FrameId> buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(ButtonText(buttons[0]), u"aaaa bbbb");
    EXPECT_EQ(ButtonText(buttons[1]), u"cccc");
    // The second piece lies one line below the first, at the left edge.
    Rect2f first = F(buttons[0])->rect.m_frame, second = F(buttons[1])->rect.m_frame;
    EXPECT_EQ(first.x0, second.x0);
    EXPECT_EQ(first.y0 - second.y0, 22);
    char16_t joined[64];
    CtlTextMlGetAnchorText(id, 5, joined, 64);
    EXPECT_EQ(std::u16string(joined), u"aaaa bbbbcccc");
    // The buffer bounds what is joined.
    CtlTextMlGetAnchorText(id, 5, joined, 11);
    EXPECT_EQ(std::u16string(joined), u"aaaa bbbbc");
    // The second piece carries the anchor's own colour too. As no hover colour is given, it is the
    // colour plus 1e in each channel: 10, 20, 30 become 2e, 3e, 4e.
    uint32_t color = 0, hover = 0;
    FrameSendMessage(buttons[1], CTL_TEXTBTN_MSG_GET_COLOR, &color, nullptr);
    FrameSendMessage(buttons[1], CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &hover, nullptr);
    EXPECT_EQ(color, 0xff102030u);
    EXPECT_EQ(hover, 0xff2e3e4eu);
    // Drops the note of the decode, so that only clicks are compared below.
    Notes();
    for (FrameId btn : buttons)
        FrameNotifyParent(btn, CTL_TEXTBTN_NOTIFY_ACTIVATED, nullptr, nullptr);
    // Hover reports and other children's notifications are not clicks.
    FrameNotifyParent(buttons[0], CTL_TEXTBTN_NOTIFY_HOVER, nullptr, nullptr);
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, 5, {}},
                                                {CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, 5, {}}}));
    // Each resize makes the children anew.
    FrameSetRect(id, {10, 10}, {101, 200});
    Update();
    EXPECT_FALSE(FrameIsValid(buttons[0]));
    EXPECT_EQ(Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT).size(), 2u);
}

TEST_F(CtlTextMlTest, TheAnchorListStyleReportsAnchorsInsteadOfShowingThem) {
    std::u16string coded = TextEncodeId(1);
    FrameId id = Make(CTL_TEXTML_STYLE_ANCHOR_LIST, nullptr);
    CtlTextMlSetCodedText(id, coded.c_str());
    Deliver();
    // The decoded notification comes first and the list after it. No button exists in this style;
    // the parent gets each anchor's value and its words instead.
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{
                           {CTL_TEXTML_NOTIFY_DECODED, 0, {}},
                           {CTL_TEXTML_NOTIFY_ANCHOR_LIST, 0, {{1, u"Yes"}, {2, u"No"}}},
                       }));
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT).empty());
    // Only the space between them takes room.
    Coord2f space = FrameMeasureText(id, u" ", FRAME_TEXT_ALL, {0, 0, 300, 200}, 0, -1, 0, 0, nullptr);
    EXPECT_EQ(Measured(id, {300, 200}), (Coord2f{space.x, 22}));
    // Without anchors the list is empty.
    Decoded(id, u"plain");
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_DECODED, 0, {}},
                                                {CTL_TEXTML_NOTIFY_ANCHOR_LIST, 0, {}}}));
}

TEST_F(CtlTextMlTest, ImagesBecomeImageChildrenAndAnchoredOnesReportClicks) {
    FrameId id = Make(0, nullptr);
    const char16_t* names[] = {u"a.tga", u"b.tga"};
    std::u16string coded = TextEncodeId(0);
    // The filenames travel with the coded text, and two of them make index 1 valid. That coded
    // text is never delivered here: the markup under test is sent as decoded right after.
    CtlTextMlSetImagesMsg msg{coded.c_str(), 2, names};
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &msg, nullptr);
    Decoded(id, u"<img=0 size=(20,10)><a=9><img=1 size=(16,16) halign=right></a>");
    std::vector<FrameId> plain = Children(id, CTL_TEXTML_CHILD_IMAGE);
    std::vector<FrameId> anchored = Children(id, CTL_TEXTML_CHILD_ANCHOR_IMAGE);
    ASSERT_EQ(plain.size(), 1u);
    ASSERT_EQ(anchored.size(), 1u);
    // The control spans (10, 10) to (310, 210). Both images hang from its top at 210, and the
    // right-aligned one ends at 310.
    EXPECT_EQ(F(plain[0])->rect.m_frame, (Rect2f{10, 200, 30, 210}));
    EXPECT_EQ(F(anchored[0])->rect.m_frame, (Rect2f{294, 194, 310, 210}));
    EXPECT_EQ(FrameGetUserData(anchored[0]), 9u);
    Notes();
    // Of these three notifications just the first is a click: the second is a hover, and the third
    // comes from an image outside any anchor. The 9 reported is the value kept as the child's user
    // data.
    FrameNotifyParent(anchored[0], CTL_IMG_NOTIFY_MOUSE_DOWN, nullptr, nullptr);
    FrameNotifyParent(anchored[0], CTL_IMG_NOTIFY_HOVER, nullptr, nullptr);
    FrameNotifyParent(plain[0], CTL_IMG_NOTIFY_MOUSE_DOWN, nullptr, nullptr);
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_ANCHOR_CLICKED, 9, {}}}));
    // A new coded text drops the images: the index is now out of range.
    CtlTextMlSetCodedText(id, coded.c_str());
    Decoded(id, u"<img=0 size=(20,10)>");
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    // A count of 1 with no array of names must trip the assertion on imageFilenames.
    CtlTextMlSetImagesMsg bad{coded.c_str(), 1, nullptr};
    EXPECT_DEATH(FrameSendMessage(id, CTL_TEXTML_MSG_SET_CODED_TEXT_IMAGES, &bad, nullptr),
                 "msg.imageFilenames");
}

TEST_F(CtlTextMlTest, ListItemsShowTheBulletOnlyWhenOneIsSet) {
    FrameId id = Make(0, nullptr);
    Decoded(id, u"<li>one</li>");
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    CtlTextMlSetBulletImage(u"bullet.tga", {16, 16}, {0, 0}, {16, 16}, {0, 3});
    // The size differs by one unit so that the control lays out again, now with a bullet to place.
    FrameSetRect(id, {10, 10}, {301, 200});
    Update();
    std::vector<FrameId> bullets = Children(id, CTL_TEXTML_CHILD_IMAGE);
    ASSERT_EQ(bullets.size(), 1u);
    // x = 3 x 20 - 0.5 x 20 - 16, top at the line top + 3 (frame at (10, 10), 200 high).
    EXPECT_EQ(F(bullets[0])->rect.m_frame, (Rect2f{10 + 34, 10 + 187, 10 + 50, 10 + 203}));
}

TEST_F(CtlTextMlTest, StyleSettersRelayoutOnlyOnAChange) {
    FrameId id = Make(0, nullptr);
    Decoded(id, u"<a=1>x</a>");
    FrameId button = Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT).at(0);
    // This colour and the two settings after it equal those already in force. A new layout would
    // replace the children, so the button still being valid shows that none took place.
    uint32_t color = 0xff64beeb;
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &color, nullptr);
    uint32_t hover = 0xff78d2ff;
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_ANCHOR_HOVER_COLOR, &hover, nullptr);
    // The flags travel in the parameter itself, unlike the colours, which are passed by address.
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_ANCHOR_FLAGS, reinterpret_cast<void*>(uintptr_t(0x100)),
                     nullptr);
    Update();
    EXPECT_TRUE(FrameIsValid(button));
    color = 0xff010203;
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_ANCHOR_COLOR, &color, nullptr);
    Update();
    EXPECT_FALSE(FrameIsValid(button));
    // The old id died with the layout it belonged to, so the new button is fetched.
    button = Children(id, CTL_TEXTML_CHILD_ANCHOR_TEXT).at(0);
    uint32_t got = 0;
    FrameSendMessage(button, CTL_TEXTBTN_MSG_GET_COLOR, &got, nullptr);
    EXPECT_EQ(got, 0xff010203u);
    // The defaults of the base style reach the buttons.
    FrameSendMessage(button, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &got, nullptr);
    // The hover colour stays as it was: the setter doesn't derive it from the new anchor colour,
    // which would have given 1f2021.
    EXPECT_EQ(got, 0xff78d2ffu);
}

TEST_F(CtlTextMlTest, TheDecodedTextHookLetsTheParentRewriteTheText) {
    std::u16string coded = TextEncodeId(0);
    FrameId id = Make(0, nullptr);
    CtlTextMlSetCodedText(id, coded.c_str());
    // Message 71 needs the hook on.
    Deliver();
    Notes();
    FrameSendMessage(id, CTL_TEXTML_MSG_REDECODE, nullptr, nullptr);
    // With the hook off, the message starts no decode.
    EXPECT_EQ(FrameTextGetPendingDecodes(), 0u);
    FrameSendMessage(id, CTL_TEXTML_MSG_SET_DECODE_HOOK, reinterpret_cast<void*>(uintptr_t(1)), nullptr);
    s_textMlHookText = u"<b>changed</b>";
    FrameSendMessage(id, CTL_TEXTML_MSG_REDECODE, nullptr, nullptr);
    // The strings were let in above, so this second decode completes without another Deliver.
    Update();
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_TEXT), u"<b>changed</b>");
    EXPECT_EQ(CtlTextMlTestGet(id, CTL_TEXTML_MSG_GET_CODED_TEXT), coded);
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_DECODED_HOOK, 0, {}},
                                                {CTL_TEXTML_NOTIFY_DECODED, 0, {}}}));
    // A parent that destroys the control on the notification ends it there.
    s_textMlDestroyOnDecode = true;
    // The list style sends its anchor list after the decoded notification, as shown in the test of
    // that style. The single note expected below proves that nothing follows once the parent has
    // destroyed the control.
    FrameId other = Make(CTL_TEXTML_STYLE_ANCHOR_LIST, nullptr);
    Decoded(other, u"<a=1>x</a>");
    EXPECT_FALSE(FrameIsValid(other));
    EXPECT_EQ(Notes(), (std::vector<TextMlNote>{{CTL_TEXTML_NOTIFY_DECODED, 0, {}}}));
}
