// The hint skin, the separator, the group header, the web link and the shy text on the
// recording back end: art and insets, hit tests, children and notifications, the pages
// a link opens (through the Root's opening, into the browser seam) and its tooltip, and
// the fades.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Frame/FrameTip.h"
#include "Engine/Gr/GrModel.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiRoot.h"
#include "Kv/Ui/UiTip.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// One notification as m_owner received it: the sender's child code, the notification id and the
// data pointer read as a plain number. The defaulted equality lets a test compare the whole log at
// once, so {1, 6, 1} means that child 1 sent notification 6 with data 1.
struct UiHintTestNote {
    int32_t code;
    uint32_t notifyId;
    uintptr_t data;
    bool operator==(const UiHintTestNote&) const = default;
};
std::vector<UiHintTestNote> s_hintNotes;
std::vector<std::string> s_hintUrls;      // broadcast to the Root
std::vector<std::u16string> s_hintOpened; // reached the browser

// The procedure of m_owner, the parent of the controls under test. It records link openings and
// notifications but swallows nothing: every message still goes on to FrameDefProc.
int UiHintTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_OPEN_URL) {
        auto url = static_cast<const char*>(param);
        // Stored as a string of its own, so the log does not depend on how long the sender keeps
        // its buffer.
        s_hintUrls.emplace_back(url);
        // As the Root does with its warnings off.
        UiRootOpenUrl(url);
    } else if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Ids below FRAME_NOTIFY_EX are left out. The tests compare the complete log, so a lower
        // id recorded here would break their exact lists.
        if (note->notifyId >= FRAME_NOTIFY_EX)
            s_hintNotes.push_back(
                {note->childCode, note->notifyId, reinterpret_cast<uintptr_t>(note->data)});
    }
    return FrameDefProc(hdr, param, result);
}

// The expected address comes from the same UrlBuild service and URL id, so no test spells out the
// wiki's address. The caller passes the page name already escaped, as in
// "Guild:A%2FB%3FC%23D%26%C3%A9".
std::string UiHintTestWiki(const char* page) {
    char url[256];
    UrlBuild(URL_ID_WIKI_SEARCH, page, sizeof(url), url);
    return url;
}

std::string UiHintTestUrl(uint32_t urlId) {
    char url[256];
    UrlGet(urlId, sizeof(url), url);
    return url;
}

} // namespace

// Gives each test a 600 by 600 owner frame that logs what its children send, and an opener that
// records addresses instead of starting a browser. The helpers send messages straight to a
// control's classes, so hit tests and insets can be checked without real input.
class UiCtlHintTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        s_hintNotes.clear();
        s_hintUrls.clear();
        s_hintOpened.clear();
        // Stands in for the browser until TearDown puts null back. It only records the address,
        // which is the last station of the path that Click() follows.
        UrlTestSetOpenProc([](const char16_t* url) -> intptr_t {
            s_hintOpened.emplace_back(url);
            return 33;
        });
        m_owner = FrameCreate(m_parent, 0, 0, UiHintTestListener, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
        // Link openings are broadcast, and this subscription is how the owner's listener gets to
        // see them. Click() counts on exactly one entry in s_hintUrls for each activation.
        FrameSubscribe(m_owner, UI_MSG_OPEN_URL);
    }
    // Undoes SetUp from the outside in: no tip may stay active for a label about to go, the frames
    // are destroyed before the text context they decode with is released, and the base class comes
    // last.
    void TearDown() override {
        FrameTipSetActive(nullptr);
        FrameDestroy(m_owner);
        UrlTestSetOpenProc(nullptr);
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Creates a child of m_owner at (20, 20). The code matters beyond lookup: it is the first
    // number of a logged note, and the shy text names the sibling it watches by it. A null
    // procedure gives a bare frame, to which a test can add a class with a parameter.
    FrameId Child(FrameProc proc, uint32_t style, int32_t code, const void* createParam = nullptr,
                  Coord2f size = {200, 40}) {
        FrameId id = FrameCreate(m_owner, style, code, proc, createParam, nullptr);
        if (FrameIsValid(id))
            FrameSetRect(id, {20, 20}, size);
        return id;
    }
    static std::vector<float> Insets(FrameId id) {
        // Preset to -1, so a control that leaves the message unanswered cannot pass for one with
        // zero insets. The result is ordered left, bottom, right, top.
        FrameInsets insets{-1, -1, -1, -1};
        FrameMsgSendToClasses(F(id), FRAME_MSG_GET_INSETS, nullptr, &insets);
        return {insets.left, insets.bottom, insets.right, insets.top};
    }
    static uint32_t Hit(FrameId id, float x, float y, float w, float h) {
        // The element starts at 1 and a control overwrites it only on a hit, so 1 is what the
        // tests expect for a point outside every special area.
        uint32_t element = 1;
        FrameHitTestMsg msg{x, y, w, h, &element};
        FrameMsgSendToClasses(F(id), FRAME_MSG_HIT_TEST, &msg, nullptr);
        return element;
    }
    // Clicks the web link's label; the address that reached the browser.
    std::u16string Click(FrameId link) {
        // Both logs are emptied first, so the counts below belong to this one activation: label,
        // link, broadcast, listener, UiRootOpenUrl, then the replaced opener.
        s_hintUrls.clear();
        s_hintOpened.clear();
        FrameSendMessage(FrameGetChild(link, UI_CTL_WEB_LINK_CHILD_LABEL), CTL_TEXTBTN_MSG_ACTIVATE,
                         nullptr, nullptr);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. Execution goes on after a failure, which is why the return below checks for an
        // empty log.
        EXPECT_EQ(s_hintUrls.size(), 1u);
        EXPECT_EQ(s_hintOpened.size(), 1u);
        return s_hintOpened.empty() ? u"" : s_hintOpened[0];
    }
    // Widens character by character, which is right for ASCII only. The expected addresses keep to
    // that, since other characters appear in them percent-escaped.
    static std::u16string Wide(const std::string& text) { return {text.begin(), text.end()}; }
    // The tip the label shows: the coded text of the tip frame's markup child.
    static std::u16string Tip(FrameId link) {
        FrameId label = FrameGetChild(link, UI_CTL_WEB_LINK_CHILD_LABEL);
        EXPECT_TRUE(FrameHasTip(label));
        // Activating the tip is what puts a tooltip frame under the root, where the next line
        // looks for it by its code.
        FrameTipSetActive(F(label));
        FrameId tip = FrameGetChild(FrameGetId(FrameGetRoot()), FRAME_CODE_TOOLTIP);
        TArray<char16_t> coded;
        if (tip)
            CtlTextMlGetCodedText(FrameGetChild(tip, 0), &coded);
        FrameTipSetActive(nullptr);
        // With no tip frame the array stays empty and an empty string comes back, so the caller's
        // comparison fails instead of reading through a null pointer.
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Builds the coded form that Tip() is compared with: text id 8 with the given text as its one
    // literal parameter. The comparison is between coded strings, so nothing has to be decoded.
    static std::u16string Literal(const char16_t* text) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(8, params);
    }
    // Moves the frame timers and the update pass on by the same time. The fade tests use this as
    // their only clock, so their durations are exact and do not depend on the machine's speed.
    static void Turn(float seconds) {
        FrameTimerAdvance(seconds);
        Update(seconds);
    }

    // Held by pointer so that SetUp can build it after the base class is ready and TearDown can
    // release it before the base class goes.
    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
};

// ---- Hint frame ----

TEST_F(UiCtlHintTest, HintLooksPickTheirBorderAndCloseArt) {
    // The last row sets both look flags and shows that the warning wins: border 151819, not
    // 344369. The two looks share close art 151820, so only the border tells them apart.
    const struct {
        uint32_t flags;
        uint32_t border, close;
    } looks[] = {
        {UI_CTL_HINT_FLAG_CLOSE, 151817, 151818},
        {UI_CTL_HINT_FLAG_CLOSE | UI_CTL_HINT_FLAG_WARNING, 151819, 151820},
        {UI_CTL_HINT_FLAG_CLOSE | UI_CTL_HINT_FLAG_SECOND, 344369, 151820},
        {UI_CTL_HINT_FLAG_CLOSE | UI_CTL_HINT_FLAG_WARNING | UI_CTL_HINT_FLAG_SECOND, 151819,
         151820},
    };
    for (const auto& look : looks) {
        FrameId id = Child(nullptr, 0, 1, nullptr, {200, 100});
        // The look flags are the class's parameter, not frame style bits, hence a bare frame first
        // and the class added afterwards.
        FrameAddClass(id, UiCtlHintProc, look.flags);
        std::vector<UiCtlTestRecord> records = Paint(id);
        UiCtlTestRecord border = Find(records, UI_CTL_CONTENT_BORDER, 1);
        EXPECT_EQ(border.art, look.border) << look.flags;
        EXPECT_EQ(border.rect, (Rect2f{0, 0, 200, 100}));
        UiCtlTestRecord close = Find(records, UI_CTL_CONTENT_IMAGE, 2);
        EXPECT_EQ(close.art, look.close) << look.flags;
        // The square whose top-right corner is (x1 - 2, y1 - 10).
        EXPECT_EQ(close.rect, (Rect2f{182, 74, 198, 90}));
        // Frees child code 1 for the next pass of the loop.
        FrameDestroy(id);
    }
    // Without the close flag: the border alone.
    FrameId plain = Child(nullptr, 0, 1, nullptr, {200, 100});
    FrameAddClass(plain, UiCtlHintProc, uint32_t(0));
    std::vector<UiCtlTestRecord> records = Paint(plain);
    EXPECT_EQ(Count(records, UI_CTL_CONTENT_IMAGE), 0u);
    EXPECT_EQ(Find(records, UI_CTL_CONTENT_BORDER, 1).art, 151817u);
}

TEST_F(UiCtlHintTest, HintCloseElementInsetsAndImage) {
    FrameId id = Child(nullptr, 0, 1, nullptr, {200, 100});
    FrameAddClass(id, UiCtlHintProc, UI_CTL_HINT_FLAG_CLOSE);
    // The top inset of 26 reaches exactly to the bottom of the close square: 100 - 26 = 74.
    // Without the close flag the top inset is 12, as checked further down.
    EXPECT_EQ(Insets(id), (std::vector<float>{10, 12, 10, 26}));
    // W - 18 <= x < W - 2, H - 26 <= y < H - 10, each bound at and past its limit.
    const struct {
        // For a frame of 200 by 100 the square covers 182 to 198 across and 74 to 90 upwards. The
        // lower bounds belong to it and the upper ones do not.
        float x, y;
        uint32_t element;
    } points[] = {
        {182, 74, FRAME_NC_CLOSE}, {197.9f, 89.9f, FRAME_NC_CLOSE},
        {181.9f, 80, 1},           {198, 80, 1},
        {190, 73.9f, 1},           {190, 90, 1},
    };
    for (const auto& p : points)
        EXPECT_EQ(Hit(id, p.x, p.y, 200, 100), p.element) << p.x << "," << p.y;
    // Elsewhere, tracked, pressed.
    EXPECT_EQ(CloseImages(id), (std::vector<uint32_t>{0, 1, 1}));

    FrameId plain = Child(nullptr, 0, 2, nullptr, {200, 100});
    FrameAddClass(plain, UiCtlHintProc, uint32_t(0));
    EXPECT_EQ(Insets(plain), (std::vector<float>{10, 12, 10, 12}));
    // The same kind of point inside the square, but without the close flag the preset 1 comes
    // back.
    EXPECT_EQ(Hit(plain, 190, 80, 200, 100), 1u);
}

// ---- Separator ----

TEST_F(UiCtlHintTest, SeparatorLooksInsetsAndThickness) {
    // Insets and thickness are expected as multiples of the pixel size, so the table holds
    // whatever that size is.
    const float p = FrameGetPixelSize();
    const struct {
        uint32_t style;
        uint32_t kind, art;
        // Expected in the space the art is drawn in. The framed look reaches past the frame, 7 to
        // the left and 8 to the right, so a width of 200 gives -7 to 208. For a vertical separator
        // the sides swap: 200 by 40 becomes 40 long and 200 high, lying below zero.
        Rect2f rect;
        std::vector<float> insets;
        Coord2f measured; // the thickness on its axis, 0 on the other
    } looks[] = {
        {0, UI_CTL_CONTENT_ART, 143760, {0, 0, 200, 40}, {0, 3 * p, 0, 4 * p}, {0, p}},
        {UI_CTL_SEPARATOR_STYLE_SECOND,
         UI_CTL_CONTENT_ART,
         329728,
         {0, 0, 200, 40},
         {0, 3 * p, 0, 4 * p},
         {0, p}},
        {UI_CTL_SEPARATOR_STYLE_FRAMED,
         UI_CTL_CONTENT_BORDER,
         294789,
         {-7, 0, 208, 40},
         {0, 0, 0, 0},
         {0, 12 * p}},
        // Vertical: drawn lying down, then turned.
        {UI_CTL_SEPARATOR_STYLE_VERTICAL,
         UI_CTL_CONTENT_ART,
         143760,
         {0, -200, 40, 0},
         {3 * p, 0, 3 * p, 0},
         {p, 0}},
        {UI_CTL_SEPARATOR_STYLE_VERTICAL | UI_CTL_SEPARATOR_STYLE_FRAMED,
         UI_CTL_CONTENT_BORDER,
         294789,
         {-7, -200, 48, 0},
         {0, 0, 0, 0},
         {12 * p, 0}},
    };
    for (const auto& look : looks) {
        FrameId id = Child(UiCtlSeparatorProc, look.style, 1);
        // An empty mouse mask: a separator takes no mouse input.
        EXPECT_EQ(F(id)->mouse.m_mask, 0u);
        std::vector<UiCtlTestRecord> records = Paint(id);
        // Stops the test here on a wrong count, because the lines below index the first record.
        ASSERT_EQ(records.size(), 1u) << look.style;
        EXPECT_EQ(records[0].kind, look.kind) << look.style;
        EXPECT_EQ(records[0].art, look.art) << look.style;
        EXPECT_EQ(records[0].layer, 0u);
        EXPECT_EQ(records[0].rect, look.rect) << look.style;
        EXPECT_EQ(Insets(id), look.insets) << look.style;
        Coord2f measured{0, 0};
        // Offers far more room than needed, so an answer that merely filled the offered size would
        // fail.
        FrameMeasureMsg msg{500, 500, &measured};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(measured, look.measured) << look.style;
        FrameDestroy(id);
    }
}

// The quarter turn brings the lying rectangle back onto the frame's.
TEST_F(UiCtlHintTest, AVerticalSeparatorsModelIsTurned) {
    FrameId id = Child(UiCtlSeparatorProc, UI_CTL_SEPARATOR_STYLE_VERTICAL, 1);
    // The model read below is taken from the frame's content layers, so the frame has to be
    // painted first.
    Paint(id);
    ASSERT_EQ(ModelCount(id, 0), 1u);
    const GrMatrix* world =
        IGrModelGetWorldTransform(IGrModelFromHandle(F(id)->content.m_layers[0][0]), 0);
    // (x, y) -> (-y, x): the corner (0, -200) of the lying rectangle goes to (200, 0).
    const float x = 0, y = -200;
    // With that turn the first row is (0, -1) and the second (1, 0): -1 * -200 = 200 across and 1
    // * 0 = 0 up. The opposite corner (40, 0) goes to (0, 40), so the turned rectangle covers 0 to
    // 200 by 0 to 40, the frame's own area.
    EXPECT_FLOAT_EQ(world->m[0][0] * x + world->m[0][1] * y + world->m[0][3], 200.0f);
    EXPECT_FLOAT_EQ(world->m[1][0] * x + world->m[1][1] * y + world->m[1][3], 0.0f);
}

// ---- Group header ----

TEST_F(UiCtlHintTest, GroupHeaderChildrenAndStyles) {
    CodedString name = TextEncodeId(500);
    FrameId id = Child(UiCtlGroupHeaderProc, 0, 1, name);
    FrameId check = FrameGetChild(id, UiCtlGroupHeaderChild::CHECK_OPEN);
    FrameId text = FrameGetChild(id, UiCtlGroupHeaderChild::NAME);
    // Both children must exist, since everything after this reads through their ids.
    ASSERT_TRUE(check && text);
    EXPECT_TRUE(FrameHasClass(check, UiCtlBtnExpandFrameProc));
    EXPECT_TRUE(FrameHasClass(text, CtlTextBtnProc));
    EXPECT_EQ(FrameFindChildByName(F(id), u"CheckOpen"), F(check));
    EXPECT_EQ(FrameFindChildByName(F(id), u"TxtName"), F(text));
    // Both bits of the mask must be set; comparing with the mask itself rejects a style that has
    // only one of them.
    EXPECT_EQ(FrameGetStyle(text) & 0xA0000u, 0xA0000u);
    uint32_t color = 0, hover = 0;
    FrameSendMessage(text, CTL_TEXTBTN_MSG_GET_COLOR, &color, nullptr);
    FrameSendMessage(text, CTL_TEXTBTN_MSG_GET_HOVER_COLOR, &hover, nullptr);
    EXPECT_EQ(color, 0xFFFFEAB8u);
    EXPECT_EQ(hover, 0xFFFFF5DFu);
    EXPECT_EQ(F(text)->text.m_style, 8);
    EXPECT_TRUE(FrameIsShown(check));
    EXPECT_TRUE(FrameIsEnabled(text));
    EXPECT_NE(F(text)->mouse.m_mask, 0u);

    // 0x1000: only the disabled name; 0x2000: the name takes no mouse input.
    FrameId bare = Child(UiCtlGroupHeaderProc, UI_CTL_GROUP_HEADER_STYLE_NO_EXPAND, 2, name);
    EXPECT_FALSE(FrameIsShown(FrameGetChild(bare, UiCtlGroupHeaderChild::CHECK_OPEN)));
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(bare, UiCtlGroupHeaderChild::NAME)));
    // Only the name goes deaf to the mouse here. The expand button stays shown, unlike with the
    // style before.
    FrameId deaf = Child(UiCtlGroupHeaderProc, UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE, 3, name);
    EXPECT_EQ(F(FrameGetChild(deaf, UiCtlGroupHeaderChild::NAME))->mouse.m_mask, 0u);
    EXPECT_TRUE(FrameIsShown(FrameGetChild(deaf, UiCtlGroupHeaderChild::CHECK_OPEN)));
}

TEST_F(UiCtlHintTest, GroupHeaderOpensClosesAndReports) {
    FrameId id = Child(UiCtlGroupHeaderProc, 0, 1, TextEncodeId(500));
    FrameId check = FrameGetChild(id, UiCtlGroupHeaderChild::CHECK_OPEN);
    FrameId text = FrameGetChild(id, UiCtlGroupHeaderChild::NAME);
    // Starts from 7, which is neither open nor closed, so a header that does not answer fails both
    // comparisons.
    auto isOpen = [&] {
        uint32_t open = 7;
        FrameSendMessage(id, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, nullptr, &open);
        return open;
    };
    s_hintNotes.clear(); // the name's own decoding
    EXPECT_EQ(isOpen(), 0u);
    // A left press on the name clicks the expand button: opened, then closed.
    FrameMouseMsg left{0, 0, 5, 5, 1, 1, 0};
    // Raises the name's notification directly instead of moving a real pointer. The header answers
    // it by clicking its expand button, and the button's change comes out as the header's own
    // notification.
    FrameMsgNotify(F(text), FRAME_NOTIFY_MOUSE_DOWN, &left, nullptr);
    EXPECT_EQ(isOpen(), 1u);
    FrameMsgNotify(F(text), FRAME_NOTIFY_MOUSE_DOWN, &left, nullptr);
    EXPECT_EQ(isOpen(), 0u);
    // Child code 1 is the header itself, seen from the owner. Notification 6 carries the new state
    // as its data: 1 for opened, then 0 for closed.
    EXPECT_EQ(s_hintNotes, (std::vector<UiHintTestNote>{{1, 6, 1}, {1, 6, 0}}));
    // Another button does nothing.
    FrameMouseMsg right{1, 0, 5, 5, 1, 2, 0};
    FrameMsgNotify(F(text), FRAME_NOTIFY_MOUSE_DOWN, &right, nullptr);
    EXPECT_EQ(isOpen(), 0u);
    EXPECT_EQ(s_hintNotes.size(), 2u);

    // Message 73 sets the state without a notification; the button's own change does notify.
    s_hintNotes.clear();
    FrameSendMessage(id, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, reinterpret_cast<const void*>(1),
                     nullptr);
    EXPECT_EQ(isOpen(), 1u);
    // Setting the header's state must reach the button too, or the two would disagree at the next
    // click.
    EXPECT_EQ(CtlGetMsg73Raw(check), 1u);
    FrameNotifyParent(check, CTL_BTN_NOTIFY_UNCHECKED, nullptr, nullptr);
    EXPECT_EQ(s_hintNotes, (std::vector<UiHintTestNote>{{1, 6, 0}}));

    // The name: set, decoded, read back; its decoded notification goes on as 7.
    FrameSendMessage(id, UI_CTL_GROUP_HEADER_MSG_SET_NAME, TextEncodeId(501), nullptr);
    // Emptied after the name is set, so that only the decoded message sent by hand below is
    // counted.
    s_hintNotes.clear();
    FrameTextDecodedMsg decoded{9, u"Heroes"};
    FrameMsgSendToClasses(F(text), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    TArray<char16_t> shown;
    FrameSendMessage(id, UI_CTL_GROUP_HEADER_MSG_GET_NAME, nullptr, &shown);
    EXPECT_EQ(std::u16string(shown.Ptr()), u"Heroes");
    // The data of notification 7 is the first field of the decoded message, 9 here, not the text.
    EXPECT_EQ(s_hintNotes, (std::vector<UiHintTestNote>{{1, 7, 9}}));
}

// A drop menu's line without a procedure of its own is a group header.
TEST_F(UiCtlHintTest, ADropMenuLineIsAGroupHeader) {
    UiCtlDropMenuCreate create{UiCtlToggleFrameProc, nullptr};
    FrameId menu = Child(UiCtlDropMenuFrameProc, 0, 1, &create);
    FrameId button = FrameGetChild(menu, UiCtlDropMenu::CHILD_BUTTON);
    FrameMouseMsg press{0, 0, 5, 5, 1, 1, 0};
    // The press opens the menu. Only then is the list looked up, and the test stops if it is not
    // there.
    FrameMsgSendToClasses(F(button), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    FrameId list = FrameGetChild(menu, UiCtlDropMenu::CHILD_LIST);
    ASSERT_TRUE(list);
    // A null procedure is the case under test: the menu then has to supply the class of the line
    // itself.
    FrameProc line = nullptr;
    FrameSendMessage(menu, UI_CTL_DROP_MENU_MSG_ADD_LINE, nullptr, &line);
    FrameId item = CtlFrameListGetItemFrameId(list, UiCtlDropMenu::LIST_CODE_LINE);
    ASSERT_TRUE(item);
    EXPECT_TRUE(FrameHasClass(item, UiCtlGroupHeaderProc));
    EXPECT_TRUE(FrameGetChild(item, UiCtlGroupHeaderChild::NAME));
}

// ---- Web link ----

TEST_F(UiCtlHintTest, EachLinkOpensItsPageThroughTheBrowserSeam) {
    // CONST_MISSIONS doubles as "not found yet", being one past the last valid index. The loop
    // keeps the first mission of type 2 and the first of another type, and the assertions after it
    // stop the test if either is missing.
    uint32_t explorable = CONST_MISSIONS, other = CONST_MISSIONS;
    for (uint32_t m = 0; m < CONST_MISSIONS; ++m) {
        uint32_t type = ConstMissionGetClientData(m)->word[MISSION_WORD_TYPE];
        if (type == 2 && explorable == CONST_MISSIONS)
            explorable = m;
        if (type != 2 && other == CONST_MISSIONS)
            other = m;
    }
    ASSERT_LT(explorable, CONST_MISSIONS);
    ASSERT_LT(other, CONST_MISSIONS);
    // The second number chooses the kind of page. With 0 the link names an outpost, and with 1 the
    // mission's type decides: type 2 gives an explorable page, another type a mission page.
    const UiCtlWebLinkMission outpost{10, 0}, last{876, 0}, area{explorable, 1}, mission{other, 1};
    const std::string e = std::to_string(explorable), o = std::to_string(other);
    // Several values are the highest their tables accept: URL 51, quest 1451, mission 876, skill
    // 3433 and profession 10. The death test below sends each of them plus one.
    const struct {
        uint32_t msg;
        const void* param;
        std::string url;
    } cases[] = {
        {UI_CTL_WEB_LINK_MSG_SET_URL, reinterpret_cast<const void*>(17), UiHintTestUrl(17)},
        {UI_CTL_WEB_LINK_MSG_SET_URL, reinterpret_cast<const void*>(51), UiHintTestUrl(51)},
        {UI_CTL_WEB_LINK_MSG_SET_QUEST, reinterpret_cast<const void*>(1451),
         UiHintTestWiki("Game_link:Quest_1451")},
        {UI_CTL_WEB_LINK_MSG_SET_GUILD, u"Red Fox Inn", UiHintTestWiki("Guild:Red_Fox_Inn")},
        // Escaped: never a path, query or fragment of its own; UTF-8 first.
        {UI_CTL_WEB_LINK_MSG_SET_GUILD, u"A/B?C#D&\u00e9",
         UiHintTestWiki("Guild:A%2FB%3FC%23D%26%C3%A9")},
        {UI_CTL_WEB_LINK_MSG_SET_MISSION, &outpost, UiHintTestWiki("Game_link:Outpost_10")},
        {UI_CTL_WEB_LINK_MSG_SET_MISSION, &last, UiHintTestWiki("Game_link:Outpost_876")},
        {UI_CTL_WEB_LINK_MSG_SET_MISSION, &area,
         UiHintTestWiki(("Game_link:Explorable_" + e).c_str())},
        {UI_CTL_WEB_LINK_MSG_SET_MISSION, &mission,
         UiHintTestWiki(("Game_link:Mission_" + o).c_str())},
        {UI_CTL_WEB_LINK_MSG_SET_SKILL, reinterpret_cast<const void*>(3433),
         UiHintTestWiki("Game_link:Skill_3433")},
        {UI_CTL_WEB_LINK_MSG_SET_PROFESSION, reinterpret_cast<const void*>(10),
         UiHintTestWiki("Game_link:Skills_for_profession_10")},
    };
    // One link serves all the cases in turn, so each message must also fully replace the page set
    // before it.
    FrameId link = Child(UiCtlWebLinkProc, 0, 1);
    EXPECT_EQ(Click(link), Wide(UiHintTestUrl(4))) << "URL id 4 from creation on";
    for (const auto& c : cases) {
        FrameSendMessage(link, c.msg, c.param, nullptr);
        uint32_t available = 0;
        FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_PAGE_AVAILABLE, nullptr, &available);
        EXPECT_EQ(available, 1u);
        EXPECT_EQ(Click(link), Wide(c.url)) << c.url;
        // Click() left the broadcast address in the log. It must equal the one the browser got, so
        // nothing alters the address on the way.
        EXPECT_EQ(s_hintUrls, std::vector<std::string>{c.url});
    }
}

// Another type empties the guild name; the same guild type replaces it.
TEST_F(UiCtlHintTest, AGuildLinkAfterAnotherTypeNamesOnlyTheNewGuild) {
    FrameId link = Child(UiCtlWebLinkProc, 0, 1);
    // Longer than the name that follows, so any part left behind would show after "Ox".
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, u"Long Guild Name", nullptr);
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, reinterpret_cast<const void*>(3),
                     nullptr);
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, u"Ox", nullptr);
    EXPECT_EQ(Click(link), Wide(UiHintTestWiki("Guild:Ox")));
    // Sent with no other type in between: an implementation that appended would open "OxGo".
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, u"Go", nullptr);
    EXPECT_EQ(Click(link), Wide(UiHintTestWiki("Guild:Go")));
}

// The tooltip: the address without the plain scheme; for the wiki only the host.
TEST_F(UiCtlHintTest, TheTooltipShowsTheAddressOrTheWikisHost) {
    FrameId link = Child(UiCtlWebLinkProc, 0, 1);
    std::string site = UiHintTestUrl(4);
    ASSERT_EQ(site.rfind("http://", 0), 0u);
    EXPECT_EQ(Tip(link), Literal(Wide(site.substr(7)).c_str()));
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_SKILL, reinterpret_cast<const void*>(5),
                     nullptr);
    std::string wiki = UiHintTestWiki("Game_link:Skill_5");
    ASSERT_TRUE(UiUrlIsWiki(wiki.c_str()));
    std::string host = wiki.substr(7, wiki.find('/', 7) - 7);
    EXPECT_EQ(Tip(link), Literal(Wide(host).c_str()));
    // An address of another scheme keeps it.
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_URL, reinterpret_cast<const void*>(10), nullptr);
    std::string account = UiHintTestUrl(10);
    ASSERT_EQ(account.rfind("https://", 0), 0u);
    EXPECT_EQ(Tip(link), Literal(Wide(account).c_str()));
}

TEST_F(UiCtlHintTest, TheLinksLabelTextAndSize) {
    FrameId link = Child(UiCtlWebLinkProc, 0, 1);
    FrameId label = FrameGetChild(link, UI_CTL_WEB_LINK_CHILD_LABEL);
    ASSERT_TRUE(label);
    EXPECT_TRUE(FrameHasClass(label, CtlTextBtnProc));
    EXPECT_EQ(FrameGetStyle(label) & 0x300u, 0x300u);
    TArray<char16_t> text;
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_TEXT, TextEncodeId(600), nullptr);
    // Setting the text may already have been reported, so the log starts afresh before the message
    // whose number 4 is expected back.
    s_hintNotes.clear();
    FrameTextDecodedMsg decoded{4, u"Read more"};
    FrameMsgSendToClasses(F(label), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_GET_TEXT, nullptr, &text);
    EXPECT_EQ(std::u16string(text.Ptr()), u"Read more");
    EXPECT_EQ(s_hintNotes, (std::vector<UiHintTestNote>{{1, 7, 4}}));

    const Coord2f size = FrameMeasure(label, {300, 300});
    // The link adds no margin of its own around the label.
    EXPECT_EQ(FrameMeasure(link, {300, 300}), size);
    FrameId tall = Child(UiCtlWebLinkProc, UI_CTL_WEB_LINK_STYLE_TALL, 2);
    FrameSendMessage(tall, UI_CTL_WEB_LINK_MSG_SET_TEXT, TextEncodeId(600), nullptr);
    FrameId tallLabel = FrameGetChild(tall, UI_CTL_WEB_LINK_CHILD_LABEL);
    // The second label gets the very same decoded text, so the two sizes differ only by what the
    // tall style adds: 8 in height and nothing in width.
    FrameMsgSendToClasses(F(tallLabel), FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
    EXPECT_EQ(FrameMeasure(tall, {300, 300}), (Coord2f{size.x, size.y + 8}));
}

using UiCtlHintDeathTest = UiCtlHintTest;

// Each bound at its limit (the limit minus one opens, above).
TEST_F(UiCtlHintDeathTest, LinkValuesPastTheirTablesAreAsserted) {
    // One link is enough for all the checks: EXPECT_DEATH runs its statement in a child process,
    // so the frame in this process is left as it was.
    FrameId link = Child(UiCtlWebLinkProc, 0, 1);
    auto send = [&](uint32_t msg, uintptr_t value) {
        FrameSendMessage(link, msg, reinterpret_cast<const void*>(value), nullptr);
    };
    EXPECT_DEATH(send(UI_CTL_WEB_LINK_MSG_SET_URL, 0), "urlId != URL_ID_NONE");
    EXPECT_DEATH(send(UI_CTL_WEB_LINK_MSG_SET_URL, 52), "urlId < URL_IDS");
    EXPECT_DEATH(send(UI_CTL_WEB_LINK_MSG_SET_QUEST, 1452), "challengeId < CHALLENGES");
    EXPECT_DEATH(send(UI_CTL_WEB_LINK_MSG_SET_SKILL, 3434), "skillId < SKILLS");
    EXPECT_DEATH(send(UI_CTL_WEB_LINK_MSG_SET_PROFESSION, 11), "professionId < CHAR_PROFESSIONS");
    // One value is wrong in each: mission 877 with a valid map, then the valid mission 10 with map
    // 2. Each assertion is therefore reached on its own.
    const UiCtlWebLinkMission noMission{877, 0}, noMap{10, 2};
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_MISSION, &noMission, nullptr),
                 "msg.missionId < MISSIONS");
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_MISSION, &noMap, nullptr),
                 "msg.missionMap < MISSION_MAPS");
    // An empty name is refused by its first character. The expected text is a regular expression,
    // hence the escaped brackets.
    EXPECT_DEATH(FrameSendMessage(link, UI_CTL_WEB_LINK_MSG_SET_GUILD, u"", nullptr),
                 "guildName\\[0\\]");
}

// ---- Shy text ----

TEST_F(UiCtlHintTest, ShyTextFadesWhileThePointerIsOverItsSibling) {
    FrameId shy = Child(UiCtlTextShyProc, 0, 1);
    FrameId sibling = Child(nullptr, 0, 2);
    // A child of the watched frame, there to show that the whole subtree counts as the sibling.
    FrameId inner = FrameCreate(sibling, 0, 0, nullptr, nullptr, nullptr);
    FrameId elsewhere = Child(nullptr, 0, 3);
    EXPECT_TRUE(FrameHasClass(shy, CtlTextProc));
    // Only announces a hover change with its new and old frame; the frame system's real hover
    // frame stays where it was.
    auto hover = [](FrameId now, FrameId was) {
        FrameHoverChangedMsg msg{now, was};
        FrameMsgBroadcast(FRAME_MSG_HOVER_CHANGED, &msg, nullptr);
    };
    // Watching nothing yet: never fades.
    hover(inner, elsewhere);
    Turn(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);

    // The parameter is the sibling's child code, not its frame id.
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, reinterpret_cast<const void*>(2), nullptr);
    hover(elsewhere, inner);
    Turn(1.0f);
    hover(inner, elsewhere); // into the sibling's subtree: to 0.2 in 0.2 s
    // Half of the fade's 0.2 seconds, so the opacity must lie strictly between its two ends.
    Turn(0.1f);
    EXPECT_GT(FrameGetOpacity(shy), 0.2f);
    EXPECT_LT(FrameGetOpacity(shy), 1.0f);
    Turn(0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 0.2f);
    hover(sibling, inner); // still inside: nothing
    Turn(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 0.2f);
    hover(elsewhere, sibling); // out: back to 1 in 0.6 s
    Turn(0.5f);
    EXPECT_LT(FrameGetOpacity(shy), 1.0f);
    Turn(0.1f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);

    // A code that names no sibling never fades.
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, reinterpret_cast<const void*>(9), nullptr);
    // Enters the sibling watched before, so this also shows that the old watch ended when code 9
    // replaced it.
    hover(sibling, elsewhere);
    Turn(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);
}

// Watching another sibling fades at once when the pointer already rests on it.
TEST_F(UiCtlHintTest, ShyTextWatchingTheHoveredSiblingFades) {
    FrameId shy = Child(UiCtlTextShyProc, 0, 1);
    FrameId sibling = Child(nullptr, 0, 2);
    // The id is not kept, as the shy text finds this frame by its code 3.
    Child(nullptr, 0, 3);
    // Sets the real hover frame, unlike the broadcasts in the test before, because the shy text
    // has to find out where the pointer is when it is told what to watch.
    FrameMouseSetFocus(F(sibling));
    ASSERT_EQ(FrameGetHoverFrame(), sibling);
    Turn(1.0f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f) << "watching nothing";
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, reinterpret_cast<const void*>(2), nullptr);
    Turn(0.2f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 0.2f);
    // The pointer does not rest on sibling 3, so changing the watch must by itself start the way
    // back, which takes 0.6 seconds.
    FrameSendMessage(shy, UI_CTL_TEXT_SHY_MSG_WATCH, reinterpret_cast<const void*>(3), nullptr);
    Turn(0.6f);
    EXPECT_FLOAT_EQ(FrameGetOpacity(shy), 1.0f);
    // Lets go of the sibling before TearDown destroys it.
    FrameMouseSetFocus(nullptr);
}
