// The page halves and the contents halves of a page-turning book over the game feeder:
// what each shows for held pages, missing ones and pages whose item the player carries,
// the book art they draw, and what they tell their parent.
#include "Kv/Ui/Game/Book/BkFeedTest.h"

#include "Kv/Ui/Game/Book/BkButton.h"
#include "Kv/Ui/Game/Book/BkPage.h"
#include "Kv/Ui/Game/Book/BkToc.h"

#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContent.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Text/Text.h"

#include <memory>
#include <string>

namespace {

// Indices of the entries SetUp writes into s_bkBooks. The first three are type 0, BK_P_MODEL is
// type 1, so opening it loads the model book's art and shows the model book's contents entries.
constexpr uint32_t BK_P_BOOK = 8, BK_P_PLAIN = 9, BK_P_LONG = 10, BK_P_MODEL = 11;
// File ids that SetUp registers with their texture sizes: 256 x 512 for the page-sized picture, 64
// x 64 for the icon-sized one.
constexpr uint32_t BK_P_IMAGE1 = 0x1234, BK_P_IMAGE2 = 0x1235;

// 1: a carried item's page with a page-sized texture that can be taken out; 2: not carried,
// an icon-sized texture; 3: no item, no picture; 4: the carried item's model again.
const ConstItemBookPage s_bkHalfPages[] = {{BK_T_PAGE_MODEL, 0, 4, BK_P_IMAGE1},
                                           {701, 1, 2, BK_P_IMAGE2},
                                           {BK_PAGE_MODEL_NONE, 2, 0, 0},
                                           {BK_T_PAGE_MODEL, 3, 0, 0}};
// Filled in SetUp, so not const. BK_P_LONG takes the first 19 definitions, which with the contents
// page makes 20 pages.
ConstItemBookPage s_bkLongPages[20];

// One notification as the host received it: the child that sent it, its id, and the word its data
// pointed to, or ~0u when it came without data.
struct BkNote {
    int32_t child;
    uint32_t id;
    uint32_t word;
};
// Global because BkPageHostProc is a plain function without access to the fixture. It keeps its
// notes until SetUp or a test clears it, so tests that count notes depend on what was clicked
// before.
std::vector<BkNote> s_bkNotes;

// The frame procedure of m_host, the parent of the containers and loose controls under test. It
// records what reaches the host and still passes the message on to FrameDefProc, so the default
// handling stays the same.
int BkPageHostProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // The word is copied here, while the message is being handled; the pointer itself is not
        // kept.
        s_bkNotes.push_back({note->childCode, note->notifyId,
                             note->data ? *static_cast<const uint32_t*>(note->data) : ~0u});
    }
    return FrameDefProc(hdr, param, result);
}

// Turns a coded text into a comparable string. Null becomes the empty string, because building a
// u16string from a null pointer is undefined.
std::u16string BkCoded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

} // namespace

// The book window supplies the context, and the halves are built apart from it on a bare host
// frame. A test calls OpenBook first, then Half for a container with its content, then Fill or
// FillToc. It reads the result from the children's state, from s_bkNotes, or from what Paint and
// IconImages record. Filling before OpenBook would have no book to show.
class BkPageTest : public BkMainTest {
protected:
    void SetUp() override {
        // The halves paint on the recording back end.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        m_files.insert(m_files.end(), {{BK_P_IMAGE1, {256, 512}},
                                       {BK_P_IMAGE2, {64, 64}},
                                       {0x52EC3, {256, 512}},
                                       {BK_ICON_ART, {256, 64}},
                                       {BK_BUTTON_ART_CLOSE, {64, 128}},
                                       {BK_BUTTON_ART_TOC, {64, 128}}});
        BkMainTest::SetUp();
        // Page i + 1 gets definition i. None of these pages names an item model, so nothing
        // carried can put an insert offer into the long contents lists.
        for (uint32_t i = 0; i < std::size(s_bkLongPages); ++i)
            s_bkLongPages[i] = {BK_PAGE_MODEL_NONE, i, 0, 0};
        // Four definitions give five pages, counting the contents as page 0. Flags 3 include bit
        // 1, which shows the action button; the cover file and title 77031 are what an empty right
        // contents column shows.
        s_bkBooks[BK_P_BOOK] = {BK_P_BOOK, 0, 3, 77031, 0x52EC3, s_bkHalfPages, s_bkHalfPages + 4};
        // The same four pages without flags, cover or that title, so a difference from BK_P_BOOK
        // comes from the book's own fields and not from its pages.
        s_bkBooks[BK_P_PLAIN] = {BK_P_PLAIN, 0, 0, 100298, 0, s_bkHalfPages, s_bkHalfPages + 4};
        s_bkBooks[BK_P_LONG] = {BK_P_LONG, 0, 0, 100298, 0, s_bkLongPages, s_bkLongPages + 19};
        s_bkBooks[BK_P_MODEL] = {BK_P_MODEL, 1, 0, 100298, 0, s_bkHalfPages, s_bkHalfPages + 4};
        // The notes outlive a test, and several tests compare their exact number.
        s_bkNotes.clear();
        FrameComputeScale(1024, 768);
        // The tests start in an outpost, where the book action is enabled; the left half's test
        // moves to an explorable map itself.
        EnterMap(gm_feed::GAME_FEED_OUTPOST);
        // No parent, and a child code that the tests do not look up. Its size, 512 x 450, is that
        // of two pages side by side.
        m_host = FrameCreate(0, 0, 77, BkPageHostProc, nullptr, nullptr);
        FrameSetRect(m_host, {0, 0}, {512, 450});
    }
    // Takes things down in reverse: the host with its children goes while the fixture and the book
    // are still up, then the base fixture, then the device, and last the recorder that was made
    // before the device.
    void TearDown() override {
        FrameDestroy(m_host);
        BkTestSetCalls(nullptr);
        BkMainTest::TearDown();
        HandleClose(m_device);
        m_recorder.reset();
    }

    // The book open with the mask, its art loaded as its book frame loads it.
    void OpenBook(uint32_t book, uint32_t mask) {
        // A new item each time: opening the open one again would close the window.
        const uint32_t item = m_nextItem++;
        BookItem(item, book, mask);
        Open(item);
        // A failed ASSERT here returns from this helper only; the calling test would run on
        // without a book window.
        ASSERT_TRUE(IsOpen());
        BkArtLoad(BkContextGet()->bookType);
    }
    // A page container on the host holding the content, at (0, 0).
    FrameId Half(FrameProc content) {
        // The host holds one container at a time, as child 0. Frame ids from an earlier call, both
        // the half and its children, are dead after this, so tests fetch them again.
        if (FrameId old = FrameGetChild(m_host, 0))
            FrameDestroy(old);
        const FrameId page = FrameCreate(m_host, 0, 0, BkPageFrameProc, nullptr, nullptr);
        const BkPageContentMsg msg = {0, content, nullptr};
        FrameSendMessage(page, BK_PAGE_MSG_CONTENT, &msg, nullptr);
        FrameSetRect(page, {0, 0}, {BK_PAGE_WIDTH, BK_PAGE_HEIGHT});
        // What the caller gets is the content, the container's child 0. Fill and FillToc reach the
        // container again through its parent.
        return FrameGetChild(page, 0);
    }
    // The page number goes to the container, not to the half itself. Page n reads definition n - 1
    // and bit n - 1 of the mask, since page 0 is the contents page.
    static void Fill(FrameId half, uint32_t page) {
        FrameSendMessage(FrameGetParent(half), BK_PAGE_MSG_FILL, &page, nullptr);
    }
    // Sends the same message id as Fill, but with a range and column instead of a page number. The
    // content decides how the data is read, so this belongs to BkTocHalfFrameProc halves only. The
    // end is excluded: 1, 10 lists pages 1 to 9.
    static void FillToc(FrameId half, uint32_t first, uint32_t end, uint32_t column) {
        const BkTocFillMsg msg = {first, end, column};
        FrameSendMessage(FrameGetParent(half), BK_PAGE_MSG_FILL, &msg, nullptr);
    }
    // The count returned can include closing zeros, which would make the string unequal to one
    // built by BkCoded; they are stripped before the comparison.
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        FrameSendMessage(text, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    // Sends the click message straight to the button, so no layout or pointer position is needed.
    static void Click(FrameId half, int32_t button) {
        FrameSendMessage(FrameGetChild(half, button), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }
    // The pointer over the middle of a laid-out frame (0: away from every frame).
    static void Hover(FrameId frame) {
        // The rectangle read below is only up to date after a layout run. Without it a frame just
        // created or moved would be hovered at its old place.
        FrameLayoutRun();
        // Well outside the 512 x 450 host, so nothing built on it stays hovered from an earlier
        // round.
        Coord2f at = {1000, 700};
        if (frame) {
            const Rect2f rect = FrameFromId(frame)->rect.m_frame;
            at = {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
        }
        const Coord2f screen = FrameGetScreenSize();
        // Mouse events carry the position as a fraction of the screen, so a point halfway across
        // is sent as 0.5.
        EventMouseMsg e{int32_t(EVENT_MOUSE_NO_BUTTON), 0, at.x / screen.x, at.y / screen.y, 0, 0};
        EventInfo info{0, EVENT_MOUSE_MOVE, sizeof(e), nullptr, nullptr};
        FrameOnMouseMove(&info, &e);
    }
    // Where a laid-out child lies in its parent's client area.
    static Rect2f Placed(FrameId frame) {
        // The geometry comes as position and size and is turned into edges. Here y grows upwards:
        // y0 is the lower edge and y1 the upper one.
        Coord2f pos{}, size{};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    }
    // A child that was never created counts as not shown, so false does not tell a hidden frame
    // from an absent one.
    static bool Shown(FrameId half, int32_t child) {
        const FrameId frame = FrameGetChild(half, child);
        return frame && FrameIsShown(frame);
    }
    // The art the frame draws on a full repaint of its layers (laid out first).
    static std::vector<BkDrawn> Paint(FrameId frame) {
        FrameLayoutRun();
        // The first update works off painting that is still pending. Only then is the frame's
        // content cleared and the record emptied, so the second update records one full repaint
        // and nothing left over.
        FrameContentOnUpdate(0);
        FrameContentClear(frame);
        s_bkDrawn.clear();
        FrameContentOnUpdate(0);
        std::vector<BkDrawn> drawn;
        // The update may repaint other frames too; only this frame's draws are kept, in the order
        // they were made, which the tests rely on to find the paper before the corner.
        for (const BkDrawn& d : s_bkDrawn)
            if (d.frame == frame)
                drawn.push_back(d);
        return drawn;
    }
    // The icon images a frame's paint adds.
    static std::vector<uint32_t> IconImages(FrameId frame) {
        // The tap is a lambda without captures, so what it reads and fills has to be static. The
        // vector is reused by the next call, hence it is cleared each time and returned by value.
        static std::vector<uint32_t> s_images;
        static FrameId s_frame;
        FrameLayoutRun();
        FrameContentOnUpdate(0);
        s_images.clear();
        s_frame = frame;
        UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
            // Three conditions narrow the record to icon images of this frame: other art, other
            // kinds of content and other frames' icons are left out.
            if (r.kind == UI_CTL_CONTENT_IMAGE && r.art == BK_ICON_ART && r.frameId == s_frame)
                s_images.push_back(r.index);
        });
        FrameContentClear(frame);
        FrameContentOnUpdate(0);
        // The tap is taken off before returning; otherwise later paints would go on adding to the
        // static vector.
        UiCtlTestSetContentTap(nullptr);
        return s_images;
    }
    static std::vector<uint32_t> Files(const std::vector<BkDrawn>& drawn) {
        std::vector<uint32_t> files;
        for (const BkDrawn& d : drawn)
            files.push_back(d.file);
        return files;
    }

    FrameId m_host = 0;
    // Raised by each OpenBook, so a test that opens three books uses items 40, 41 and 42.
    uint32_t m_nextItem = 40;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    // Owned by the fixture: made in SetUp and closed in TearDown, before the recorder goes.
    HGrDevice m_device = nullptr;
};

// The left half: the picture by the definition's flags, the blank paper without one, the
// take-out button for held removable pages, the book action in outposts only.
TEST_F(BkPageTest, LeftHalfShowsPictureAndButtons) {
    // Bits 0 to 2 are set, so pages 1, 2 and 3 are held and page 4 is missing.
    OpenBook(BK_P_BOOK, 0b0111);
    struct Case {
        uint32_t page;
        bool image;
        Coord2f size;
        // Being held is not enough: pages 2 and 3 are held as well, yet their definitions give no
        // take-out button.
        bool takeOut;
        uint32_t background;
    } cases[] = {
        {1, true, {240, 330}, true, BK_ART_LEFT_PICTURE},
        {2, true, {64, 64}, false, BK_ART_LEFT_PICTURE},
        {3, false, {}, false, BK_ART_LEFT_BLANK}, // held, no picture
        {4, false, {}, false, BK_ART_LEFT_BLANK}, // missing
    };
    for (const Case& c : cases) {
        const FrameId half = Half(BkLeftPageFrameProc);
        Fill(half, c.page);
        EXPECT_EQ(Shown(half, BkLeftPageChild::IMAGE), c.image) << c.page;
        if (c.image) {
            const Coord2f size =
                FrameMeasure(FrameGetChild(half, BkLeftPageChild::IMAGE), {1000, 1000});
            EXPECT_EQ(size.x, c.size.x) << c.page;
            EXPECT_EQ(size.y, c.size.y) << c.page;
        }
        EXPECT_EQ(Shown(half, BkLeftPageChild::TAKE_OUT), c.takeOut) << c.page;
        EXPECT_TRUE(Shown(half, BkLeftPageChild::ACT)) << "the book's flag bit 1";
        // The background follows whether a picture is shown. Page 3 is held but has no picture, so
        // it gets the same blank paper as the missing page 4.
        EXPECT_EQ(Files(Paint(half)), std::vector<uint32_t>{c.background}) << c.page;
    }
    // The loop's halves were replaced round by round and the last one showed page 4, so a new half
    // is filled with page 1, the one page with both buttons.
    const FrameId half = Half(BkLeftPageFrameProc);
    Fill(half, 1);
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(half, BkLeftPageChild::ACT))) << "an outpost";
    // Both buttons at the bottom, at least 100 wide, side by side, centred as a row in the
    // client area (256 less the insets 20 and 8).
    FrameLayoutRun();
    const Rect2f act = Placed(FrameGetChild(half, BkLeftPageChild::ACT));
    const Rect2f takeOut = Placed(FrameGetChild(half, BkLeftPageChild::TAKE_OUT));
    EXPECT_GE(act.x1 - act.x0, 100.0f);
    EXPECT_GE(takeOut.x1 - takeOut.x0, 100.0f);
    EXPECT_EQ(act.x1, takeOut.x0);
    // The client area is 256 - 20 - 8 = 228 wide, so the gap left of the first button must equal
    // the gap right of the second.
    EXPECT_EQ(act.x0, 228 - takeOut.x1);
    EXPECT_EQ(act.y0, 0.0f);
    EXPECT_EQ(FrameGetInsets(half).left, 20.0f);
    Click(half, BkLeftPageChild::TAKE_OUT);
    Click(half, BkLeftPageChild::ACT);
    ASSERT_EQ(s_bkNotes.size(), 2u);
    EXPECT_EQ(s_bkNotes[0].id, BK_PAGE_NOTIFY_TAKE_OUT);
    EXPECT_EQ(s_bkNotes[1].id, BK_PAGE_NOTIFY_ACT);
    EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
    // Filled again after the map change, so that the button's enabled state is checked against the
    // new map.
    Fill(half, 1);
    EXPECT_FALSE(FrameIsEnabled(FrameGetChild(half, BkLeftPageChild::ACT))) << "explorable";
    // Page 1 missing: neither its picture nor its take-out button.
    OpenBook(BK_P_BOOK, 0b0110);
    const FrameId missing = Half(BkLeftPageFrameProc);
    Fill(missing, 1);
    EXPECT_FALSE(Shown(missing, BkLeftPageChild::IMAGE));
    EXPECT_FALSE(Shown(missing, BkLeftPageChild::TAKE_OUT));
    EXPECT_EQ(Files(Paint(missing)), std::vector<uint32_t>{BK_ART_LEFT_BLANK});
    OpenBook(BK_P_PLAIN, 0b0001);
    const FrameId plain = Half(BkLeftPageFrameProc);
    Fill(plain, 1);
    EXPECT_FALSE(Shown(plain, BkLeftPageChild::ACT)) << "no flag bit 1";
}

// The right half: a held page's number and paper with the corner; a missing page's
// picture and text, with the insert offer only when its item is carried; no corner on the
// last page.
TEST_F(BkPageTest, RightHalfShowsMissingPagesAndTheInsertOffer) {
    // Only page 1 is held. Pages 1 and 4 name the same carried item, so they show that the offer
    // needs both a missing page and its carried item.
    OpenBook(BK_P_BOOK, 0b0001);
    using namespace BkRightPageChild;
    struct Case {
        uint32_t page;
        bool missing, insert, corner;
    } cases[] = {
        {1, false, false, true},
        {2, true, false, true}, // its item is not carried
        {3, true, false, true}, // no item at all
        {4, true, true, false}, // carried; the last page
    };
    for (const Case& c : cases) {
        const FrameId half = Half(BkRightPageFrameProc);
        Fill(half, c.page);
        EXPECT_EQ(Coded(FrameGetChild(half, NUMBER)), BkCoded(BkPageNumberText(c.page)));
        EXPECT_EQ(Shown(half, MISSING_IMAGE), c.missing) << c.page;
        EXPECT_EQ(Shown(half, MISSING_TEXT), c.missing) << c.page;
        EXPECT_EQ(Shown(half, DIVIDER), !c.missing) << c.page;
        EXPECT_EQ(Shown(half, INSERT), c.insert) << c.page;
        EXPECT_EQ(Shown(half, INSERT_TEXT), c.insert) << c.page;
        EXPECT_FALSE(Shown(half, BODY)) << "no body text";
        const std::vector<BkDrawn> drawn = Paint(half);
        // The paper comes first and the corner last; the exact order is compared, and drawn.back()
        // below depends on it.
        std::vector<uint32_t> files = {BK_ART_RIGHT};
        if (c.corner)
            files.push_back(BK_ART_CORNER);
        EXPECT_EQ(Files(drawn), files) << c.page;
        if (c.corner) {
            const BkDrawn& corner = drawn.back();
            // With a 256 wide page the corner covers x 192 to 256 and y 2 to 66, in the page's own
            // coordinates and not inside the insets.
            EXPECT_EQ(corner.rect.x0, BK_PAGE_WIDTH - 64);
            EXPECT_EQ(corner.rect.x1, BK_PAGE_WIDTH);
            EXPECT_EQ(corner.rect.y0, 2.0f);
            EXPECT_EQ(corner.rect.y1, 66.0f);
            EXPECT_EQ(corner.texPos.x, 0.0f) << "the right corner is not mirrored";
        }
        EXPECT_EQ(FrameGetInsets(half).right, 20.0f);
        if (c.missing) {
            // The client area is 228 x 406 (insets 8, 24, 20, 20): 100 below its top the
            // 101 x 103 picture, centred.
            FrameLayoutRun();
            // The top edge is 406 - 100 = 306 and the bottom 306 - 103 = 203. Sideways, (228 -
            // 101) / 2 = 63.5 on either side gives 63.5 to 164.5.
            const Rect2f picture = Placed(FrameGetChild(half, MISSING_IMAGE));
            EXPECT_EQ(picture.y1, 306.0f);
            EXPECT_EQ(picture.y0, 203.0f);
            EXPECT_EQ(picture.x0, 63.5f);
            EXPECT_EQ(picture.x1, 164.5f);
            const Rect2f text = Placed(FrameGetChild(half, MISSING_TEXT));
            EXPECT_EQ(text.y1, 183.0f) << "20 below the picture";
            EXPECT_EQ(text.x0, 228 - text.x1) << "centred";
        }
        if (c.insert) {
            const Rect2f text = Placed(FrameGetChild(half, MISSING_TEXT));
            const Rect2f icon = Placed(FrameGetChild(half, INSERT));
            const Rect2f offer = Placed(FrameGetChild(half, INSERT_TEXT));
            EXPECT_EQ(icon.y1, text.y0 - 20);
            EXPECT_EQ(icon.x1 + 10, offer.x0) << "10 between icon and text";
            EXPECT_EQ(icon.x0, 228 - offer.x1) << "centred as a pair";
            // Equal sums of lower and upper edge mean equal centres, whatever the two heights are.
            EXPECT_EQ(offer.y0 + offer.y1, icon.y0 + icon.y1) << "centred on the icon";
            FrameSendMessage(FrameGetChild(half, INSERT), CTL_BTN_MSG_CLICK, nullptr, nullptr);
            // Exactly one note, because page 4 is the only case with an offer. A second such case
            // would have to clear s_bkNotes first.
            ASSERT_EQ(s_bkNotes.size(), 1u);
            EXPECT_EQ(s_bkNotes[0].id, BK_PAGE_NOTIFY_INSERT);
            EXPECT_EQ(s_bkNotes[0].word, c.page);
        }
    }
}

// The contents halves with the ranges the sheet sends them (end excluded): the left
// column's entries, the right column's, and an empty right column showing the cover and
// the title.
TEST_F(BkPageTest, ContentsHalvesListTheirRange) {
    struct Case {
        uint32_t book, first, end, column;
        bool cover, title;
    } cases[] = {
        {BK_P_LONG, 1, 10, 0, false, false},
        {BK_P_LONG, 10, 19, 1, false, false},
        {BK_P_BOOK, 1, 5, 0, false, false},
        {BK_P_BOOK, 5, 5, 1, true, true},    // 5 pages: nothing left for the right column
        {BK_P_PLAIN, 5, 5, 1, false, false}, // no cover, title 100298
    };
    for (const Case& c : cases) {
        OpenBook(c.book, 0);
        const FrameId half = Half(BkTocHalfFrameProc);
        FillToc(half, c.first, c.end, c.column);
        const FrameId list = CtlViewGetPageFrame(FrameGetChild(half, BkTocHalfChild::VIEW));
        std::vector<int32_t> codes;
        int32_t code = 0;
        // On an empty list code stays 0. Page 0 is the contents page and never an entry, so the
        // lookup below finds no frame and the loop does not run.
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, nullptr, &code);
        for (FrameId item = CtlFrameListGetItemFrameId(list, code); item;) {
            codes.push_back(code);
            // The current code goes in by value and is overwritten with the next one; a null item
            // ends the walk. The codes are thus read in list order, and the comparison also checks
            // the sorting.
            CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_AFTER, code, &item, &code);
        }
        std::vector<int32_t> expected;
        for (uint32_t page = c.first; page < c.end; ++page)
            expected.push_back(int32_t(page));
        EXPECT_EQ(codes, expected) << c.first << ".." << c.end;
        // Range 5 to 5 is valid and simply empty; the view is then hidden, which leaves room for
        // the cover and title.
        EXPECT_EQ(Shown(half, BkTocHalfChild::VIEW), c.first != c.end);
        EXPECT_EQ(Shown(half, BkTocHalfChild::COVER), c.cover) << c.book;
        EXPECT_EQ(Shown(half, BkTocHalfChild::TITLE), c.title) << c.book;
        if (c.title) {
            EXPECT_EQ(Coded(FrameGetChild(half, BkTocHalfChild::TITLE)),
                      BkCoded(TextEncodeId(77031)));
        }
        // The column alone picks the paper here: left paper for 0, right paper with the corner for
        // 1, whether or not there are entries.
        std::vector<uint32_t> files = {c.column ? BK_ART_RIGHT : BK_ART_LEFT_PICTURE};
        if (c.column == 1)
            files.push_back(BK_ART_CORNER);
        EXPECT_EQ(Files(Paint(half)), files) << "column " << c.column;
    }
}

// Entries: a held page's disabled group-3 icon, a carried page's insert icon (group 2 in
// the model book), nothing for a page without its item; icon and title tell the half.
TEST_F(BkPageTest, ContentsEntriesShowThePageState) {
    struct Case {
        uint32_t book, page, group, state;
        bool enabled, number;
    } cases[] = {
        {BK_P_BOOK, 1, BK_ICON_GROUP_HELD, 0, false, true},
        {BK_P_BOOK, 2, BK_ICON_GROUP_NONE, BK_ICON_STATE_AUTO, false, true},
        {BK_P_BOOK, 4, BK_ICON_GROUP_INSERT, BK_ICON_STATE_AUTO, true, true},
        {BK_P_MODEL, 4, BK_ICON_GROUP_MODEL_INSERT, BK_ICON_STATE_AUTO, true, false},
    };
    for (const Case& c : cases) {
        // Page 1 is held. Of the missing pages 2 to 4 only page 4 names the carried item, so the
        // same list of four entries covers the held, empty and insert icons.
        OpenBook(c.book, 0b0001);
        const FrameId half = Half(BkTocHalfFrameProc);
        FillToc(half, 1, 5, 0);
        const FrameId list = CtlViewGetPageFrame(FrameGetChild(half, BkTocHalfChild::VIEW));
        const FrameId entry = CtlFrameListGetItemFrameId(list, int32_t(c.page));
        ASSERT_TRUE(entry);
        const FrameId icon = FrameGetChild(entry, BkTocEntryChild::ICON);
        EXPECT_EQ(FrameIsEnabled(icon), c.enabled) << c.page;
        // The automatic state: 0 enabled (not hovered), 2 disabled; nothing past image 14.
        const uint32_t state = c.state == BK_ICON_STATE_AUTO ? (c.enabled ? 0 : 2) : c.state;
        // A held entry has state 0 in group 3, so image 0 + 3 x 3 = 9, although its icon is
        // disabled. The model book's enabled insert icon gives 0 + 3 x 2 = 6.
        const uint32_t image = state + 3 * c.group;
        EXPECT_EQ(IconImages(icon),
                  image < BK_ICON_IMAGES ? std::vector<uint32_t>{image} : std::vector<uint32_t>{})
            << c.page;
        EXPECT_EQ(Shown(entry, BkTocEntryChild::NUMBER), c.number);
        if (c.number) {
            EXPECT_EQ(Coded(FrameGetChild(entry, BkTocEntryChild::NUMBER)),
                      BkCoded(BkPageNumberText(c.page)));
        }
        // Cleared for each case, so the ids below are just those of the two clicks, icon first and
        // title second. A disabled icon swallows its click and leaves the title's note alone.
        s_bkNotes.clear();
        FrameSendMessage(icon, CTL_BTN_MSG_CLICK, nullptr, nullptr);
        FrameSendMessage(FrameGetChild(entry, BkTocEntryChild::TITLE), CTL_TEXTBTN_MSG_ACTIVATE,
                         nullptr, nullptr);
        std::vector<uint32_t> ids, words;
        for (const BkNote& n : s_bkNotes) {
            ids.push_back(n.id);
            words.push_back(n.word);
        }
        if (c.enabled)
            EXPECT_EQ(ids, (std::vector<uint32_t>{BK_TOC_NOTIFY_INSERT, BK_TOC_NOTIFY_GO}));
        else
            EXPECT_EQ(ids, std::vector<uint32_t>{BK_TOC_NOTIFY_GO}) << "a disabled icon";
        for (uint32_t word : words)
            EXPECT_EQ(word, c.page);
    }
}

namespace {

// Draws both page corners over its own rectangle, as a page of another book type does.
int BkCornerTestProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Bit value 2 stands for layer 1, the layer the recorded corners are checked against. Without
    // the test the corners would be drawn again for each other layer that finishes painting.
    if (hdr->msgId == FRAME_MSG_PAINT_DONE &&
        (static_cast<const FramePaintDoneMsg*>(param)->layers & 2)) {
        const Rect2f rect = static_cast<const FramePaintDoneMsg*>(param)->frame;
        // The left corner is drawn first, so it is drawn[0] in the test below.
        BkArtDrawCorner(hdr->frameId, true, rect);
        BkArtDrawCorner(hdr->frameId, false, rect);
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Corners 64 x 64, 2 pixels above the bottom, the left one mirrored across its page's
// edge; curl shadows mirrored while the mode is 1 (forward turns), for every frame of the
// procedure; the paper's texture scale.
TEST_F(BkPageTest, CornersCurlsAndPaperArt) {
    OpenBook(BK_P_BOOK, 0);
    const FrameId corners = FrameCreate(m_host, 0, 5, BkCornerTestProc, nullptr, nullptr);
    FrameSetRect(corners, {0, 0}, {256, 450});
    const std::vector<BkDrawn> drawn = Paint(corners);
    ASSERT_EQ(drawn.size(), 2u);
    for (const BkDrawn& d : drawn) {
        EXPECT_EQ(d.file, BK_ART_CORNER);
        EXPECT_EQ(d.layer, 1u);
        EXPECT_EQ(d.rect.y0, 2.0f);
        EXPECT_EQ(d.rect.y1, 66.0f);
        EXPECT_EQ(d.texPos.y, 0.0f);
        EXPECT_EQ(d.texEnd.y, 1.0f);
    }
    // The left corner is also 64 wide but starts 4 pixels outside the page, so it covers -4 to 60;
    // its texture runs from 1 to 0.
    EXPECT_EQ(drawn[0].rect.x0, -4.0f);
    EXPECT_EQ(drawn[0].rect.x1, 60.0f);
    EXPECT_EQ(drawn[0].texPos.x, 1.0f) << "mirrored";
    EXPECT_EQ(drawn[0].texEnd.x, 0.0f);
    EXPECT_EQ(drawn[1].rect.x0, 192.0f);
    EXPECT_EQ(drawn[1].rect.x1, 256.0f);
    EXPECT_EQ(drawn[1].texPos.x, 0.0f);
    EXPECT_EQ(drawn[1].texEnd.x, 1.0f);

    struct Curl {
        FrameProc proc;
        uint32_t mode;
        uint32_t file;
        bool mirrored;
    } curls[] = {{BkArtCurlLeftProc, 1, BK_ART_CURL_LEFT, true},
                 {BkArtCurlLeftProc, 0, BK_ART_CURL_LEFT, false},
                 {BkArtCurlRightProc, 1, BK_ART_CURL_RIGHT, true},
                 {BkArtCurlRightProc, 0, BK_ART_CURL_RIGHT, false}};
    // The mode is sent to one frame and the other one is painted, which shows that it belongs to
    // the procedure and not to a frame. Each procedure is tried with 1 first and ends on 0, so no
    // mirrored mode is left behind.
    for (const Curl& c : curls) {
        const FrameId told = FrameCreate(m_host, 0, 6, c.proc, nullptr, nullptr);
        const FrameId other = FrameCreate(m_host, 0, 7, c.proc, nullptr, nullptr);
        FrameSetRect(other, {10, 0}, {100, 450});
        FrameSendMessage(told, BK_CURL_MSG_MODE, &c.mode, nullptr);
        const std::vector<BkDrawn> curl = Paint(other);
        ASSERT_EQ(curl.size(), 1u);
        EXPECT_EQ(curl[0].file, c.file);
        EXPECT_EQ(curl[0].texPos.x, c.mirrored ? 1.0f : 0.0f) << c.file << " mode " << c.mode;
        EXPECT_EQ(curl[0].texEnd.x, c.mirrored ? 0.0f : 1.0f);
        EXPECT_EQ(curl[0].rect.x1 - curl[0].rect.x0, 100.0f) << "over the whole frame";
        FrameDestroy(told);
        FrameDestroy(other);
    }

    // The paper: 256 x 450 of the art; insets and art by book type and side.
    struct Paper {
        uint32_t type, side;
        bool imageless;
        FrameInsets insets;
        uint32_t file;
    } papers[] = {
        {0, BK_PAGE_SIDE_LEFT, false, {20, 24, 8, 12}, BK_ART_LEFT_PICTURE},
        {0, BK_PAGE_SIDE_LEFT, true, {20, 24, 8, 12}, BK_ART_LEFT_BLANK},
        {0, BK_PAGE_SIDE_RIGHT, false, {8, 24, 20, 20}, BK_ART_RIGHT},
        {1, BK_PAGE_SIDE_LEFT, false, {8, 24, 16, 12}, BK_ART_MODEL_PAGE},
        {1, BK_PAGE_SIDE_RIGHT, true, {8, 24, 16, 12}, BK_ART_MODEL_PAGE},
    };
    for (const Paper& p : papers) {
        const FrameInsets insets = BkPageBackGetInsets(p.type, p.side);
        EXPECT_EQ(
            std::vector<float>({insets.left, insets.bottom, insets.right, insets.top}),
            std::vector<float>({p.insets.left, p.insets.bottom, p.insets.right, p.insets.top}))
            << p.type << "/" << p.side;
        // Starts at a value that is no art file, so a call that returned true without writing the
        // file would fail the next check.
        uint32_t file = ~0u;
        EXPECT_TRUE(BkPageBackGetArt(p.type, p.side, p.imageless, &file));
        EXPECT_EQ(file, p.file) << p.type << "/" << p.side;
    }
    uint32_t file = ~0u;
    EXPECT_FALSE(BkPageBackGetArt(0, BK_PAGE_SIDE_NONE, false, &file)) << "side none";
    const FrameId right = Half(BkRightPageFrameProc);
    Fill(right, 1);
    const std::vector<BkDrawn> paper = Paint(right);
    ASSERT_FALSE(paper.empty());
    EXPECT_EQ(paper[0].texEnd.x, 1.0f);
    // The page uses the texture's full width of 256, but only 450 of its 512 rows, about 0.879 of
    // the height.
    EXPECT_EQ(paper[0].texEnd.y, 450.0f / 512.0f);
    EXPECT_EQ(paper[0].layer, 1u);
}

// The icon: state + 3 x group, the automatic state 2 while disabled, 1 while hovered; above image
// 14 and in group 5 nothing; drawn over the frame grown by 5 left and bottom, 6 right and top.
TEST_F(BkPageTest, IconButtonImages) {
    OpenBook(BK_P_BOOK, 0);
    struct Case {
        uint32_t group, state;
        bool enabled;
        int32_t image; // -1 none
        // Last and with a default, so the rows without hovering can leave it out.
        bool hovered = false;
    } cases[] = {
        {4, BK_ICON_STATE_AUTO, true, 13, true},
        {4, BK_ICON_STATE_AUTO, false, 14, true},
        {5, BK_ICON_STATE_AUTO, true, -1, true},
        {3, 0, true, 9},
        {3, 1, true, 10},
        {3, 2, true, 11},
        {4, BK_ICON_STATE_AUTO, true, 12},
        {4, BK_ICON_STATE_AUTO, false, 14},
        {2, BK_ICON_STATE_AUTO, false, 8},
        {0, 0, true, 0},
        {5, 0, true, -1},
        {5, 1, true, -1},
        {5, 2, true, -1},
        {5, BK_ICON_STATE_AUTO, true, -1},
        {5, BK_ICON_STATE_AUTO, false, -1},
        {4, 3 + 1, true, -1}, // past the last image
    };
    for (const Case& c : cases) {
        const FrameId icon = FrameCreate(m_host, 0, 8, BkIconButtonFrameProc, nullptr, nullptr);
        FrameSetRect(icon, {50, 50}, {BK_ICON_SIZE, BK_ICON_SIZE});
        FrameSendMessage(icon, BK_ICON_MSG_GROUP, &c.group, nullptr);
        FrameSendMessage(icon, BK_ICON_MSG_STATE, &c.state, nullptr);
        FrameEnable(icon, c.enabled);
        // The pointer is moved in each round, also when nothing is hovered, because its place from
        // the round before would otherwise still count.
        Hover(c.hovered ? icon : 0);
        // Group 4 hovered gives 1 + 12 = 13. Disabled gives 2 + 12 = 14 even under the pointer, so
        // disabled wins over hovered. State 4 in group 4 would be image 16, past the last one, and
        // draws nothing.
        const std::vector<uint32_t> images = IconImages(icon);
        EXPECT_EQ(images,
                  c.image < 0 ? std::vector<uint32_t>{} : std::vector<uint32_t>{uint32_t(c.image)})
            << c.group << "/" << c.state << "/" << c.enabled << "/" << c.hovered;
        EXPECT_EQ(FrameMeasure(icon, {100, 100}).x, BK_ICON_SIZE);
        // The next round reuses child code 8, so the old icon has to go first.
        FrameDestroy(icon);
    }
    const FrameId icon = FrameCreate(m_host, 0, 8, BkIconButtonFrameProc, nullptr, nullptr);
    FrameSetRect(icon, {50, 50}, {BK_ICON_SIZE, BK_ICON_SIZE});
    const uint32_t group = 4;
    FrameSendMessage(icon, BK_ICON_MSG_GROUP, &group, nullptr);
    static Rect2f s_rect;
    FrameLayoutRun();
    FrameContentOnUpdate(0);
    UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
        // Filters by art only, which is enough here because the loop destroyed its icons and this
        // is the one left on the host.
        if (r.art == BK_ICON_ART)
            s_rect = r.rect;
    });
    FrameContentClear(icon);
    FrameContentOnUpdate(0);
    UiCtlTestSetContentTap(nullptr);
    // The rectangle is relative to the icon itself: the frame stands at 50, 50, yet its image
    // starts at -5, -5.
    EXPECT_EQ(s_rect.x0, -5.0f);
    EXPECT_EQ(s_rect.y0, -5.0f);
    EXPECT_EQ(s_rect.x1, BK_ICON_SIZE + 6);
    EXPECT_EQ(s_rect.y1, BK_ICON_SIZE + 6);
}

// The close and contents buttons: their own art, image 2 while disabled, 1 while hovered,
// 64 x 36 without insets.
TEST_F(BkPageTest, CloseAndContentsButtons) {
    OpenBook(BK_P_BOOK, 0);
    struct Case {
        uint32_t style, art;
        bool enabled;
        uint32_t image;
        bool hovered = false;
    } cases[] = {{BK_BUTTON_STYLE_CLOSE, BK_BUTTON_ART_CLOSE, true, 1, true},
                 {BK_BUTTON_STYLE_TOC, BK_BUTTON_ART_TOC, true, 1, true},
                 {BK_BUTTON_STYLE_TOC, BK_BUTTON_ART_TOC, false, 2, true},
                 {BK_BUTTON_STYLE_CLOSE, BK_BUTTON_ART_CLOSE, true, 0},
                 {BK_BUTTON_STYLE_CLOSE, BK_BUTTON_ART_CLOSE, false, 2},
                 {BK_BUTTON_STYLE_TOC, BK_BUTTON_ART_TOC, true, 0},
                 {BK_BUTTON_STYLE_TOC, BK_BUTTON_ART_TOC, false, 2}};
    for (const Case& c : cases) {
        // The style is passed as the frame's creation flags, so a button has its look from the
        // start and needs no message for it.
        const FrameId button = FrameCreate(m_host, c.style, 9, BkButtonFrameProc, nullptr, nullptr);
        FrameSetRect(button, {10, 10}, {BK_BUTTON_WIDTH, BK_BUTTON_HEIGHT});
        FrameEnable(button, c.enabled);
        Hover(c.hovered ? button : 0);
        static std::vector<std::pair<uint32_t, uint32_t>> s_images;
        FrameLayoutRun();
        FrameContentOnUpdate(0);
        s_images.clear();
        UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
            // Records images of all frames, without a filter. The exact comparison below therefore
            // also fails if the button draws a second image or something else paints one.
            if (r.kind == UI_CTL_CONTENT_IMAGE)
                s_images.push_back({r.art, r.index});
        });
        FrameContentClear(button);
        FrameContentOnUpdate(0);
        UiCtlTestSetContentTap(nullptr);
        EXPECT_EQ(s_images, (std::vector<std::pair<uint32_t, uint32_t>>{{c.art, c.image}}))
            << c.style << " enabled " << c.enabled << " hovered " << c.hovered;
        // Offered far more room than needed, the button still measures its fixed size.
        const Coord2f size = FrameMeasure(button, {500, 500});
        EXPECT_EQ(size.x, BK_BUTTON_WIDTH);
        EXPECT_EQ(size.y, BK_BUTTON_HEIGHT);
        EXPECT_EQ(FrameGetInsets(button).left, 0.0f);
        FrameDestroy(button);
    }
}

// The page picture's size modes, and file ids that name no archive file: logged, no
// picture.
TEST_F(BkPageTest, PagePictureModesAndBadFileIds) {
    // The texture part is the shown size over a 256 x 512 texture: 240 / 256 = 0.9375 and 330 /
    // 512 = 0.64453125. Mode 2 gives neither size nor texture.
    struct Mode {
        uint32_t mode;
        Coord2f size, tex;
    } modes[] = {{0, {64, 64}, {1, 1}}, {1, {240, 330}, {0.9375f, 0.64453125f}}, {2, {}, {}}};
    for (const Mode& m : modes) {
        // Started at -1, so the zeros expected for mode 2 must have been written by the call.
        Coord2f size{-1, -1}, tex{-1, -1};
        BkPageImageGetMode(m.mode, &size, &tex);
        EXPECT_EQ(std::vector<float>({size.x, size.y, tex.x, tex.y}),
                  std::vector<float>({m.size.x, m.size.y, m.tex.x, m.tex.y}))
            << m.mode;
    }
    OpenBook(BK_P_BOOK, 0);
    const FrameId image = FrameCreate(m_host, 0, 3, BkPageImageFrameProc, nullptr, nullptr);
    for (uint32_t id : {0u, 0x80000001u}) {
        // Empties the log, so that the message found below comes from this id. The id is logged in
        // decimal: 0x80000001 appears as 2147483649.
        m_log.Take();
        const BkPageImageMsg msg = {1, id, 1, 0};
        FrameSendMessage(image, BK_PAGE_IMAGE_MSG_SET, &msg, nullptr);
        EXPECT_NE(m_log.Take().find("BkPageImageSet (" + std::to_string(id) +
                                    "): not an archive file id"),
                  std::string::npos);
        EXPECT_EQ(FrameMeasure(image, {500, 500}).x, 0.0f);
    }
    // Sent to the same frame after two refused ids, so a bad id does not keep a later good one
    // from being shown.
    const BkPageImageMsg good = {1, BK_P_IMAGE2, 0, 1};
    FrameSendMessage(image, BK_PAGE_IMAGE_MSG_SET, &good, nullptr);
    EXPECT_EQ(FrameMeasure(image, {500, 500}).x, 64.0f) << "greyed, icon size";
}

// The books' view asks for the book's scroll bar, whose arrows, thumb and track wear the
// book's art.
TEST_F(BkPageTest, ViewWearsTheBookScrollBar) {
    OpenBook(BK_P_BOOK, 0);
    const FrameId view = FrameCreate(m_host, 0, 4, BkViewProc, nullptr, nullptr);
    FrameProc scroll = nullptr;
    // The view answers with a frame procedure written to the result pointer, the class to use for
    // its scroll bar.
    FrameSendMessage(view, CTL_VIEW_MSG_GET_SCROLL_CLASS, nullptr, &scroll);
    EXPECT_EQ(scroll, BkArtScrollProc);
    const FrameId bar = FrameCreate(m_host, 0, 5, BkArtScrollProc, nullptr, nullptr);
    FrameSetRect(bar, {300, 0}, {16, 200});
    const CtlRangeMsg range = {0, 100};
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
    // The size travels as the pointer's own value, not behind it, unlike the range above, which is
    // passed by address. A size of 10 in a range of 100 leaves something to scroll.
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_SIZE, reinterpret_cast<void*>(uintptr_t(10)), nullptr);
    static std::vector<std::pair<uint32_t, uint32_t>> s_parts;
    static FrameId s_bar;
    s_bar = bar;
    FrameLayoutRun();
    FrameContentOnUpdate(0);
    s_parts.clear();
    UiCtlTestSetContentTap([](const UiCtlContentRecord& r) {
        // Only image records carry an index that is compared; the thumb and the track are drawn as
        // another kind of content and get ~0u in its place.
        if (r.frameId == s_bar)
            s_parts.push_back({r.art, r.kind == UI_CTL_CONTENT_IMAGE ? r.index : ~0u});
    });
    FrameContentClear(bar);
    FrameContentOnUpdate(0);
    UiCtlTestSetContentTap(nullptr);
    // Sorted so that the check covers which parts are drawn and not the order in which they are
    // painted.
    std::sort(s_parts.begin(), s_parts.end());
    EXPECT_EQ(s_parts, (std::vector<std::pair<uint32_t, uint32_t>>{{BK_ART_SCROLL_ARROWS, 0},
                                                                   {BK_ART_SCROLL_ARROWS, 1},
                                                                   {BK_ART_SCROLL_THUMB, ~0u},
                                                                   {BK_ART_SCROLL_TRACK, ~0u}}));
}

// The same fixture under a name ending in DeathTest, which GoogleTest runs ahead of the other
// suites.
class BkPageDeathTest : public BkPageTest {};

// A contents range that ends before it starts is the book's own fault.
TEST_F(BkPageDeathTest, BackwardsContentsRangeAsserts) {
    OpenBook(BK_P_BOOK, 0);
    const FrameId half = Half(BkTocHalfFrameProc);
    // The statement runs in a child process, so the failed assertion does not end the test run. 3
    // to 2 asserts, while an equal pair such as 5 to 5 is an empty column and passes.
    EXPECT_DEATH(FillToc(half, 3, 2, 0), "tocDef.pageRange.min <= tocDef.pageRange.max");
}
