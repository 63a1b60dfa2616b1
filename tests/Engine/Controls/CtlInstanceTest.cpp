// The instance template over real frames: a window record with its layout, and the
// slot checks of its procedure.
#include "Engine/Frame/FrameGeomTest.h"

#include "Engine/Controls/CtlInstance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Shared by the window record and the class below it, so one list shows the order in which the two
// are called.
std::vector<std::string> s_ctlInstLog;
Coord2f s_ctlInstBelow{0, 0}; // what the class below answers to measuring

// Stands under the window as its base class. It fills in a size before the window's layout is
// consulted, and logs the custom messages that get through to it.
int CtlInstTestBelow(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *static_cast<const FrameMeasureMsg*>(param)->desired = s_ctlInstBelow;
    if (hdr->msgId >= FRAME_MSG_EX)
        s_ctlInstLog.push_back("below " + std::to_string(hdr->msgId));
    return FrameDefProc(hdr, param, result);
}

// Two children side by side in a row from the left; the create parameter says whether
// to build the layout at all.
struct CtlInstTestWindow : CtlInstance<CtlInstTestWindow> {
    // Static because it describes the class and not one window. The style bit is ORed in so that
    // the style given at creation survives.
    static void OnClassQuery(const FrameClassQuery* query) {
        *query->baseProc = CtlInstTestBelow;
        *query->style |= 0x40000;
    }
    static void OnClassInit() { s_ctlInstLog.push_back("init"); }
    static void OnClassShutdown() { s_ctlInstLog.push_back("shutdown"); }
    // Without a create parameter the layout stays empty, which the second test uses. The children
    // get codes 1 and 2, the same codes by which the layout finds them.
    void OnCreate(const void* createParam) {
        m_created = createParam;
        s_ctlInstLog.push_back("create");
        if (!createParam)
            return;
        for (int32_t code = 1; code <= 2; ++code)
            FrameCreate(m_frameId, 0, code, FrameTestProc<'G'>, nullptr, nullptr);
        m_layout.BeginRow(0, 0, 1);
        m_layout.AddFrame(1, 0, 0, 1);
        m_layout.AddFrame(2, 0, 0, 1);
        m_layout.End();
    }
    void OnDestroy() {
        // The node count shows that the record's layout still exists while this handler runs.
        s_ctlInstLog.push_back(m_layout.NodeCount() ? "destroy with layout" : "destroy");
    }
    void OnMessage(const FrameMsgHdr* hdr, const void*, void* result) {
        if (hdr->msgId == FRAME_MSG_EX) {
            // Answers through Ptr(hdr) and not through this, which shows that the slot in the
            // header leads to the record that saw the creation.
            s_ctlInstLog.push_back("window 71");
            *static_cast<uintptr_t*>(result) = reinterpret_cast<uintptr_t>(Ptr(hdr)->m_created);
        }
    }
    const void* m_created;
};

// Places its only child itself and measures a fixed size.
struct CtlInstTestFixed : CtlInstance<CtlInstTestFixed> {
    // The stored width is read back later through the slot, as proof that the message reached this
    // record.
    void OnResize(const FrameResizedMsg& msg) { m_resized = msg.clientWidth; }
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = {12, 34}; }
    float m_resized;
};

class CtlInstanceTest : public FrameGeomTest {
protected:
    void SetUp() override {
        FrameGeomTest::SetUp();
        s_ctlInstLog.clear();
        s_ctlInstBelow = {0, 0};
    }
    static FrameId Child(FrameId window, int32_t code, Coord2f measure) {
        FrameId id = FrameGetChild(window, code);
        g_frameGeom[id].measure = measure;
        return id;
    }
};

// The row measures 40 + 30 = 70 wide and max(20, 25) = 25 high. Its items hang from the window's
// top edge at y 200, so a covers y 180 to 200 and b, starting at x 140, covers y 175 to 200.
TEST_F(CtlInstanceTest, TheRecordLivesInTheSlotAndItsLayoutArrangesAndMeasures) {
    int param = 0;
    FrameId window = FrameCreate(0, 0, 0, CtlInstance<CtlInstTestWindow>::Proc, &param, nullptr);
    EXPECT_TRUE(FrameHasClass(window, CtlInstTestBelow));
    EXPECT_EQ(FrameGetStyle(window) & 0x40000, 0x40000u) << "the class query may change the style";
    FrameId a = Child(window, 1, {40, 20}), b = Child(window, 2, {30, 25});
    EXPECT_EQ(FrameMeasure(window, {300, 300}), (Coord2f{70, 25}));
    FrameSetRect(window, {100, 100}, {200, 100});
    FrameLayoutRun();
    EXPECT_EQ(FrameRectOf(a), (Rect2f{100, 180, 140, 200}));
    EXPECT_EQ(FrameRectOf(b), (Rect2f{140, 175, 170, 200}));

    uintptr_t answer = 0;
    FrameSendMessage(window, FRAME_MSG_EX, nullptr, &answer);
    EXPECT_EQ(answer, reinterpret_cast<uintptr_t>(&param))
        << "the create step saw the create parameter";
    FrameDestroy(window);
    EXPECT_EQ(s_ctlInstLog, (std::vector<std::string>{"init", "create", "window 71", "below 71",
                                                      "destroy with layout"}));
    // The class outlives its last window: shutdown is logged here and not at FrameDestroy. The
    // frame system is then started again because the fixture's TearDown is still to come.
    FrameShutdown();
    EXPECT_EQ(s_ctlInstLog.back(), "shutdown");
    FrameIdReleasePending();
    FrameInitialize();
}

// A layout result of (0, 0) counts as no answer and leaves the size from the class below. Once
// child 1 is shown again, its 40 x 20 replaces that size.
TEST_F(CtlInstanceTest, ALayoutMeasuringZeroKeepsTheSizeFromBelow) {
    s_ctlInstBelow = {55, 66};
    FrameId empty = FrameCreate(0, 0, 0, CtlInstance<CtlInstTestWindow>::Proc, nullptr, nullptr);
    EXPECT_EQ(FrameMeasure(empty, {300, 300}), (Coord2f{55, 66}));
    // A layout of hidden children only measures (0, 0) too.
    int param = 0;
    FrameId hidden = FrameCreate(0, 0, 0, CtlInstance<CtlInstTestWindow>::Proc, &param, nullptr);
    Child(hidden, 1, {40, 20});
    FrameShow(FrameGetChild(hidden, 1), 0);
    FrameShow(FrameGetChild(hidden, 2), 0);
    EXPECT_EQ(FrameMeasure(hidden, {300, 300}), (Coord2f{55, 66}));
    FrameShow(FrameGetChild(hidden, 1), 1);
    EXPECT_EQ(FrameMeasure(hidden, {300, 300}), (Coord2f{40, 20}));

    FrameId fixed = FrameCreate(0, 0, 0, CtlInstance<CtlInstTestFixed>::Proc, nullptr, nullptr);
    EXPECT_EQ(FrameMeasure(fixed, {300, 300}), (Coord2f{12, 34}));
    FrameSetRect(fixed, {0, 0}, {77, 10});
    FrameLayoutRun();
    // A header made by hand is enough for Ptr, which needs the address of the slot holding the
    // record.
    FrameMsgHdr hdr{fixed, FRAME_MSG_EX, &F(fixed)->msg.m_classes[0].slot, 0, 0, 0};
    EXPECT_EQ(CtlInstance<CtlInstTestFixed>::Ptr(&hdr)->m_resized, 77.0f);
}

using CtlInstanceDeathTest = CtlInstanceTest;

// The record may be fetched only through a slot that exists and is filled. Death statements run in
// a child process, so the header changes step by step here while the frame stays as it is.
TEST_F(CtlInstanceDeathTest, TheSlotIsChecked) {
    using Proc = CtlInstance<CtlInstTestFixed>;
    FrameId frame = FrameCreate(0, 0, 0, Proc::Proc, nullptr, nullptr);
    void* slot = nullptr;
    FrameMsgHdr hdr{frame, FRAME_MSG_EX, nullptr, 0, 0, 0};
    EXPECT_DEATH(Proc::Ptr(&hdr), "hdr.param");
    hdr.param = &slot;
    EXPECT_DEATH(Proc::Ptr(&hdr), "\\*hdr.param");
    // The procedure itself accepts a header without a slot, but not one whose slot is still empty.
    EXPECT_DEATH(Proc::Proc(&hdr, nullptr, nullptr),
                 "hdr.param == NULL \\|\\| \\*hdr.param != NULL");
    // Creation has the opposite rule: the slot must be empty, and this one already holds the
    // frame's record.
    hdr.param = &F(frame)->msg.m_classes[0].slot;
    hdr.msgId = FRAME_MSG_CREATE;
    const void* word = nullptr;
    EXPECT_DEATH(Proc::Proc(&hdr, &word, nullptr), "!\\*hdr.param");
}

} // namespace
