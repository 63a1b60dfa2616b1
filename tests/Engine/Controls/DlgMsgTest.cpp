/*
 * Tests the message box: which buttons its style bits produce, what it reports and when it closes,
 * how a skin reaches its children, how it lays itself out and which shared icon it shows.
 * DlgMsgTest builds boxes with Box, finds their parts by child code and compares the notes the
 * parent receives, draining leftovers with Taken before an action. The two image list tests need
 * an event context, because the shared list is set inside one and let go when it closes. They move
 * fake clocks by hand in bounded loops.
 */
#include "CtlRangeTest.h"
#include "CtlStringFileTest.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtTestUtil.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// This skin and the next only pass messages on. They are separate functions so that FrameHasClass
// can tell the buttons' class from the message's.
int DlgMsgTestButtonSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}
int DlgMsgTestMessageSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    return FrameDefProc(hdr, param, result);
}
// A skin class over the box from its creation on: it answers the skin request.
int DlgMsgTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Naming DlgMsgProc as the base keeps the box's own behaviour running beneath this class.
    // There is no return here, so the query also goes on to FrameDefProc.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY)
        *static_cast<const FrameClassQuery*>(param)->baseProc = DlgMsgProc;
    if (hdr->msgId == DLG_MSG_MSG_GET_SKIN) {
        *static_cast<DlgMsgSkin*>(result) = {DlgMsgTestButtonSkin, DlgMsgTestMessageSkin};
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class DlgMsgTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        ASSERT_TRUE(m_file.Install("tests/Engine/Controls/data/markup.bin", true));
    }
    // Teardown is split: the string file's context ends while the base fixture still stands, and
    // the file is uninstalled after the base has been torn down.
    void TearDown() override {
        m_file.EndContext();
        CtlRangeTest::TearDown();
        m_file.Uninstall();
    }
    // The create data is a struct holding one coded string, the message. It points into the local
    // coded, which lives until the function returns, so the text stays valid through creation and
    // the first Update.
    FrameId Box(uint32_t style, FrameProc proc = DlgMsgProc) {
        std::u16string coded = TextEncodeId(0);
        struct {
            CodedString text;
        } create{coded.c_str()};
        FrameId id = FrameCreate(m_parent, style, 0, proc, &create, nullptr);
        FrameSetRect(id, {100, 100}, {400, 200});
        Update();
        return id;
    }
    // Child code -> the button styles it carries.
    static std::map<int32_t, uint32_t> Children(FrameId box) {
        // Only four button bits are kept. An icon therefore reads as 0, and the message view as
        // the single bit it shares with push-like buttons.
        std::map<int32_t, uint32_t> out;
        for (FrameId c = FrameGetRelative(box, FRAME_RELATION_FIRST, 0); c;
             c = FrameGetRelative(box, FRAME_RELATION_NEXT, c))
            out[FrameGetChildCode(c)] = FrameGetStyle(c) & (CTL_BTN_STYLE_DEFAULT | CTL_BTN_STYLE_CANCEL |
                                                             CTL_BTN_STYLE_CHECK | CTL_BTN_STYLE_PUSHLIKE);
        return out;
    }
    // Walks the frame's own key registration list, so a test sees which keys are bound without
    // sending key events.
    static std::set<uint32_t> Hotkeys(FrameId id) {
        std::set<uint32_t> keys;
        const TList<FrameKeyRegNode>& list = F(id)->key.m_registerList;
        for (const FrameKeyRegNode* node = list.Head(); node; node = list.Next(node))
            keys.insert(node->key);
        return keys;
    }
    // The click message goes straight to the button, so neither layout nor mouse position matters.
    static void Click(FrameId box, int32_t code) {
        FrameSendMessage(FrameGetChild(box, code), CTL_BTN_MSG_CLICK, nullptr, nullptr);
    }

    CtlStringFile m_file;
};

TEST_F(DlgMsgTest, ButtonSetsByStyle) {
    // The message view's scroll-bar bit shares its value with the buttons' push-like one.
    const uint32_t view = CTL_VIEW_STYLE_SCROLL_ON_RIGHT;
    const uint32_t push = CTL_BTN_STYLE_PUSHLIKE, def = CTL_BTN_STYLE_DEFAULT, cancel = CTL_BTN_STYLE_CANCEL;
    // One choice bit alone falls back to button 2, both together give 6 and 4, and the accept bit
    // wins over the choices. Of two or three buttons, the first listed is the default and the last
    // takes cancel; button 4 between 6 and 2 is neither. A lone button is both.
    const struct {
        uint32_t style;
        std::map<int32_t, uint32_t> children;
    } cases[] = {
        {0, {{1, view}, {2, push | def | cancel}}},
        {DLG_MSG_STYLE_BTN_CHOICE1, {{1, view}, {2, push | def | cancel}}},
        {DLG_MSG_STYLE_BTN_CHOICE2 | DLG_MSG_STYLE_BTN_DISMISS, {{1, view}, {2, push | def | cancel}}},
        {DLG_MSG_STYLE_BTN_ACCEPT, {{1, view}, {5, push | def | cancel}}},
        {DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_DISMISS, {{1, view}, {5, push | def}, {2, push | cancel}}},
        {DLG_MSG_STYLE_BTN_ACCEPT | DLG_MSG_STYLE_BTN_DISMISS | DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2,
         {{1, view}, {5, push | def}, {2, push | cancel}}},
        {DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2, {{1, view}, {6, push | def}, {4, push | cancel}}},
        {DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2 | DLG_MSG_STYLE_BTN_DISMISS,
         {{1, view}, {6, push | def}, {4, push}, {2, push | cancel}}},
        {DLG_MSG_STYLE_BTN_CHECK | 0x40000, {{0, 0}, {1, view}, {2, push | def | cancel}, {3, CTL_BTN_STYLE_CHECK}}},
    };
    for (const auto& c : cases) {
        FrameId box = Box(c.style);
        EXPECT_EQ(Children(box), c.children) << std::hex << c.style;
        // Box passes neither the popup nor the modal style here, so the box must have added them
        // itself.
        EXPECT_TRUE(FrameTestStyles(box, FRAME_STYLE_POPUP | FRAME_STYLE_MODAL) ==
                    (FRAME_STYLE_POPUP | FRAME_STYLE_MODAL));
        EXPECT_TRUE(FrameHasClass(box, CtlDefDlgProc));
        FrameDestroy(box);
    }
    // The lone button answers both Enter and Escape.
    FrameId box = Box(0);
    std::set<uint32_t> keys = Hotkeys(FrameGetChild(box, DLG_MSG_CHILD_BTN2));
    EXPECT_TRUE(keys.count(KEY_RETURN) && keys.count(KEY_ESCAPE));
    // The create text is the message's.
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), TextEncodeId(0));
    // The temporary string lasts until the end of the full expression, so its pointer is valid for
    // the whole send.
    FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, std::u16string(TextEncodeId(1)).c_str(), nullptr);
    FrameSendMessage(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), CTL_TEXTML_MSG_GET_CODED_TEXT, nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), TextEncodeId(1));
    // Labels of children that do not exist change nothing.
    for (uint32_t msg : {DLG_MSG_MSG_SET_BTN4_TEXT, DLG_MSG_MSG_SET_BTN5_TEXT, DLG_MSG_MSG_SET_BTN6_TEXT,
                         DLG_MSG_MSG_SET_CHECK_TEXT, DLG_MSG_MSG_SET_BTN2_TEXT})
        FrameSendMessage(box, msg, std::u16string(TextEncodeId(2)).c_str(), nullptr);
    // The message and button 2 are still the two children. Button 2 does exist here, and its label
    // message adds no child either.
    EXPECT_EQ(Children(box).size(), 2u);
}

TEST_F(DlgMsgTest, ButtonsReportAndClose) {
    const struct {
        uint32_t style;
        int32_t code;
        uint32_t notifyId;
    } cases[] = {
        {0, DLG_MSG_CHILD_BTN2, DLG_MSG_NOTIFY_BTN2},
        {DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2, DLG_MSG_CHILD_BTN4, DLG_MSG_NOTIFY_BTN4},
        {DLG_MSG_STYLE_BTN_ACCEPT, DLG_MSG_CHILD_BTN5, DLG_MSG_NOTIFY_BTN5},
        {DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2, DLG_MSG_CHILD_BTN6, DLG_MSG_NOTIFY_BTN6},
    };
    // Each case runs twice. Without KEEP_OPEN the click leaves the box's id invalid; with it the
    // box survives, so the test has to destroy it.
    for (const auto& c : cases) {
        FrameId box = Box(c.style);
        Taken();
        Click(box, c.code);
        EXPECT_EQ(Taken(), (Notes{{c.notifyId, 0}})) << c.code;
        EXPECT_FALSE(FrameIsValid(box)) << c.code;
        box = Box(c.style | DLG_MSG_STYLE_KEEP_OPEN);
        Taken();
        Click(box, c.code);
        EXPECT_EQ(Taken(), (Notes{{c.notifyId, 0}})) << c.code;
        EXPECT_TRUE(FrameIsValid(box)) << c.code;
        FrameDestroy(box);
    }
    // A link of the message: its value, then the box closes.
    FrameId box = Box(0);
    Taken();
    // Sent from the page inside the message view, so the note passes through that view before the
    // box reports it as its own link note, with the value 5 kept.
    FrameNotifyParent(CtlViewGetPageFrame(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE)), CTL_TEXTML_NOTIFY_ANCHOR_CLICKED,
                      reinterpret_cast<const void*>(uintptr_t(5)), nullptr);
    EXPECT_EQ(Taken(), (Notes{{DLG_MSG_NOTIFY_LINK, 5}}));
    EXPECT_FALSE(FrameIsValid(box));

    // A parent that destroys the box in its handler: no second destroy.
    box = Box(0);
    // The handler runs inside the box's own notification, so the frame is already gone when
    // control returns to the box. The hook is cleared after the click, or it would destroy the
    // sender of later notes too.
    g_ctlRangeOnNotify = [&](const FrameNotifyMsg& note) { FrameDestroy(note.frameId); };
    Click(box, DLG_MSG_CHILD_BTN2);
    g_ctlRangeOnNotify = nullptr;
    EXPECT_EQ(Taken(), (Notes{{DLG_MSG_NOTIFY_BTN2, 0}}));
    EXPECT_FALSE(FrameIsValid(box));
    FrameId other = Box(0);
    EXPECT_TRUE(FrameIsValid(other)) << "the frame system is still sound";
}

TEST_F(DlgMsgTest, TheCheckBoxReportsAndStays) {
    FrameId box = Box(DLG_MSG_STYLE_BTN_CHECK);
    Taken();
    // 7 is neither state, so a query that wrote nothing could not pass for an unchecked box.
    uintptr_t checked = 7;
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 0u);
    Click(box, DLG_MSG_CHILD_CHECK);
    // The note's data is the state after the click: 1 here, 0 on the second click.
    EXPECT_EQ(Taken(), (Notes{{DLG_MSG_NOTIFY_CHECK, 1}}));
    EXPECT_TRUE(FrameIsValid(box));
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    Click(box, DLG_MSG_CHILD_CHECK);
    EXPECT_EQ(Taken(), (Notes{{DLG_MSG_NOTIFY_CHECK, 0}}));
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(1)), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECK, nullptr, &checked);
    EXPECT_EQ(checked, 1u);
    EXPECT_TRUE(FrameIsValid(box));

    FrameId plain = Box(0);
    // Asking a box that has no check box, or giving no place for the answer, is a caller's error
    // and ends in an assertion.
    EXPECT_DEATH(FrameSendMessage(plain, DLG_MSG_MSG_GET_CHECK, nullptr, &checked),
                 "FrameTestStyles\\(frameId, DLG_MSG_STYLE_BTN_CHECK\\)");
    EXPECT_DEATH(FrameSendMessage(box, DLG_MSG_MSG_GET_CHECK, nullptr, nullptr), "isChecked");
}

TEST_F(DlgMsgTest, ASkinClassesTheChildren) {
    // Without the accept bit there is no child 5, which is why the loop over the codes skips it.
    FrameId box = Box(DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2 | DLG_MSG_STYLE_BTN_DISMISS |
                          DLG_MSG_STYLE_BTN_CHECK,
                      DlgMsgTestSkin);
    // Children 2 to 6: the check box among them.
    for (int32_t code : {2, 3, 4, 6})
        EXPECT_TRUE(FrameHasClass(FrameGetChild(box, code), DlgMsgTestButtonSkin)) << code;
    EXPECT_FALSE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), DlgMsgTestButtonSkin));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), DlgMsgTestMessageSkin));
    EXPECT_FALSE(FrameHasClass(FrameGetChild(Box(0), DLG_MSG_CHILD_BTN2), DlgMsgTestButtonSkin));
}

TEST_F(DlgMsgTest, MeasureAndLayout) {
    // Short: never below 330 x 130.
    FrameId box = Box(0);
    // An offer of 0 by 0 does not shrink the box; the minimum size wins.
    Coord2f size = FrameMeasure(box, {0, 0});
    EXPECT_EQ(size.x, 330.0f);
    EXPECT_EQ(size.y, 130.0f);

    // A long message fills the base width: 360, 560 wide, 40 more with an icon.
    std::u16string longText;
    for (int i = 0; i < 60; ++i)
        longText += u"word ";
    const struct {
        uint32_t style;
        float width;
    } cases[] = {{0, 360}, {DLG_MSG_STYLE_WIDE, 560}, {0x80000, 400}, {DLG_MSG_STYLE_WIDE | 0x20000, 600}};
    for (const auto& c : cases) {
        FrameId id = Box(c.style);
        // Hands the page its text as though decoding had just finished, so no long entry is needed
        // in the string file. The pointer refers to longText, which outlives the loop.
        FrameTextDecodedMsg decoded{0, longText.c_str()};
        FrameMsgSendToClasses(F(CtlViewGetPageFrame(FrameGetChild(id, DLG_MSG_CHILD_MESSAGE))),
                              FRAME_MSG_TEXT_DECODED, &decoded, nullptr);
        Update();
        Coord2f measured = FrameMeasure(id, {0, 0});
        // Lines break between words, so the measured width stops a little short of the limit, and
        // the band of 50 allows for that. With an icon bit the limits are 360 + 40 = 400 and 560 +
        // 40 = 600.
        EXPECT_LE(measured.x, c.width) << std::hex << c.style;
        EXPECT_GT(measured.x, c.width - 50) << std::hex << c.style;
        EXPECT_GT(measured.y, 130.0f);
        FrameDestroy(id);
    }

    // Buttons at the bottom right, at least 120 wide; the icon 56 x 56 at the top left.
    box = Box(DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2 | DLG_MSG_STYLE_BTN_DISMISS | 0x40000 |
              DLG_MSG_STYLE_BTN_CHECK);
    // A message taller than the room: it takes all that the margins leave.
    std::u16string tall;
    for (int i = 0; i < 40; ++i)
        tall += u"line\n";
    FrameTextDecodedMsg decoded{0, tall.c_str()};
    FrameMsgSendToClasses(F(CtlViewGetPageFrame(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE))), FRAME_MSG_TEXT_DECODED,
                          &decoded, nullptr);
    FrameSetRect(box, {0, 0}, {500, 300});
    Update();
    Coord2f pos, sz;
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_BTN2), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x + sz.x, 500.0f);
    EXPECT_EQ(pos.y, 0.0f);
    EXPECT_GE(sz.x, 120.0f);
    // Buttons are packed leftward from the right edge without a gap: 4 ends where 2 begins, and 6
    // where 4 begins. pos and sz are reused by each query, so the values needed later are saved
    // here.
    float right = pos.x, buttonHeight = sz.y;
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_BTN4), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x + sz.x, right);
    EXPECT_GE(sz.x, 120.0f);
    right = pos.x;
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_BTN6), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x + sz.x, right);
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_ICON), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0.0f);
    // y runs upward, so an icon at the top spans 244 to 300.
    EXPECT_EQ(pos.y + sz.y, 300.0f);
    EXPECT_EQ(sz.x, 56.0f);
    EXPECT_EQ(sz.y, 56.0f);
    // The check box 10 above the buttons, right of the icon and its gap.
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_CHECK), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x, 66.0f);
    EXPECT_EQ(pos.y, buttonHeight + 10);
    float checkTop = pos.y + sz.y;
    // The message below a margin of 10, above the check box's 16, 20 off the right.
    FrameGetClientGeometry(FrameGetChild(box, DLG_MSG_CHILD_MESSAGE), &pos, &sz, nullptr, nullptr);
    EXPECT_EQ(pos.x, 66.0f);
    // The box is 300 tall and 500 wide: 300 - 10 = 290 for the upper edge, and 500 - 20 = 480 as
    // the limit on the right.
    EXPECT_EQ(pos.y + sz.y, 290.0f);
    EXPECT_EQ(pos.y, checkTop + 16);
    EXPECT_LE(pos.x + sz.x, 480.0f);
}

// The shared icon list lives until the event context closes.
namespace {
bool s_dlgMsgListAlive[2];
// Raises its flag when built and lowers it when destroyed, so a test can see the moment the last
// reference goes.
class DlgMsgTestList : public CHandleObject {
public:
    explicit DlgMsgTestList(int i) : m_i(i) { s_dlgMsgListAlive[i] = true; }
    ~DlgMsgTestList() override { s_dlgMsgListAlive[m_i] = false; }
    int m_i;
};
} // namespace

class DlgMsgListTest : public evt_test::EventTest {};

TEST_F(DlgMsgListTest, TheImageListIsReleasedWhenTheContextCloses) {
    // The work sits in the start hook so that it runs on a context's turn; the list is tied to
    // that context's life.
    evt_test::Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
        HHandle first = HandleCreate(new DlgMsgTestList(0), "HFrameImageList", 0);
        HHandle second = HandleCreate(new DlgMsgTestList(1), "HFrameImageList", 0);
        DlgMsgSetImageList(first);
        DlgMsgSetImageList(first); // again: one handler, one reference
        // Drops the creator's reference, leaving list 0 alive on the one taken by
        // DlgMsgSetImageList. Had the repeated call taken another, list 0 would survive the switch
        // to list 1 and fail the check below.
        HandleClose(first);
        EXPECT_TRUE(s_dlgMsgListAlive[0]);
        DlgMsgSetImageList(second);
        HandleClose(second);
        EXPECT_FALSE(s_dlgMsgListAlive[0]) << "the earlier list is let go";
        EXPECT_TRUE(s_dlgMsgListAlive[1]);
        EventContextClose();
    };
    Create();
    // Ends as soon as no context is left, and after ten passes at worst, so a context that does
    // not close cannot hang the test.
    for (int pass = 0; pass < 10 && EventTestGetContextCount(); ++pass) {
        Run();
        evt_test::F().ms += 1;
        evt_test::F().us += 1000000;
    }
    EXPECT_FALSE(s_dlgMsgListAlive[1]);
    EXPECT_DEATH(DlgMsgSetImageList(nullptr), "imageList");
}

// The icon is image 2, 0 or 1 of the shared list by style. The list is set on an event
// context's turn, as the program does.
class DlgMsgIconTest : public CtlRangeTest {};

TEST_F(DlgMsgIconTest, TheIconIsPickedByStyle) {
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_ARGB_8888, 0, 0, {16, 8}, 0);
    for (int i = 0; i < 3; ++i)
        FrameImageListAllocImage(list);
    // This fixture derives from the control tests, not the event ones, so the fake clocks, hooks
    // and seams are put in place by hand.
    evt_test::F() = evt_test::Fake();
    evt_test::Hooks().assign(EVENT_IDS, evt_test::Hook());
    evt_test::Hooks()[EVENT_START] = [list](const EventInfo*, const void*) { DlgMsgSetImageList(list); };
    EventTestSeams seams = {};
    // Both clocks read the fake. Sleeping, shutdown and idle registration do nothing, so the
    // scheduler advances when the test calls EventSchedulerIdleProc itself.
    seams.systemMs = [] { return evt_test::F().ms; };
    seams.microseconds = [] { return evt_test::F().us; };
    seams.sleep = [](uint32_t) {};
    seams.signalShutdown = [] {};
    seams.idleProcAdd = [](uint32_t (*)(uint32_t, uint32_t)) {};
    seams.idleProcRemove = [](uint32_t (*)(uint32_t, uint32_t)) {};
    EventTestReset();
    EventTestSetSeams(&seams);
    EventContextCreate(&evt_test::Handler, 0, nullptr, nullptr);
    // This pass delivers the start event, whose hook sets the list; that has to happen before the
    // first box is created.
    EventSchedulerIdleProc(evt_test::F().ms, 1);

    // The combined bits show the precedence: 0x20000 beats 0x80000 and gives image 2, 0x80000
    // beats 0x40000 and gives image 0, and 0x40000 alone gives image 1.
    for (auto [style, index] : {std::pair<uint32_t, uint32_t>{0x20000 | 0x80000, 2}, {0x80000 | 0x40000, 0},
                                {0x40000, 1}}) {
        FrameId box = FrameCreate(m_parent, style, 0, DlgMsgProc, nullptr, nullptr);
        FrameSetRect(box, {100, 100}, {400, 200});
        Update();
        FrameId icon = FrameGetChild(box, DLG_MSG_CHILD_ICON);
        ASSERT_EQ(ModelCount(icon, CTL_IMG_LAYER), 1u) << index;
        // Each 16 x 8 image of this list has a page, and so a material, of its own.
        Coord2f extent, origin;
        HGrMaterial material = FrameImageListGetImage(list, index, &extent, &origin);
        EXPECT_EQ(Submodel(Model(icon, CTL_IMG_LAYER)).material, IGrMaterialFromHandle(material)) << index;
        // The handle from FrameImageListGetImage is the test's to close, once the objects have
        // been compared.
        HandleClose(material);
        FrameDestroy(box);
    }
    // Gives up the test's own reference; the one held for the dialogs goes when the context closes
    // below.
    HandleClose(list);

    EventQuit();
    for (int pass = 0; pass < 20 && EventTestGetContextCount(); ++pass) {
        EventSchedulerIdleProc(evt_test::F().ms, 1);
        evt_test::F().ms += 1;
        evt_test::F().us += 1000000;
    }
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    // seams is a local, so it is unhooked before the function returns.
    EventTestSetSeams(nullptr);
    EventTestReset();
    // Clears the start hook, which captured list; that handle is closed by now and must not be
    // used by a later context.
    evt_test::Hooks().assign(EVENT_IDS, evt_test::Hook());
}
