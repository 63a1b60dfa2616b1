// The frame-class template over real frames: which message reaches which operation with
// which argument, what always goes on to the classes below, and the object's life.
#include "Engine/Frame/FrameGeomTest.h"

#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

std::vector<std::string> s_uiInstLog;
// Big enough for any record a slot may read.
uintptr_t s_uiInstParam[8];
uintptr_t s_uiInstResult[8];
int s_uiInstLive;

// The most basic class: logs what the template passed on.
int UiInstTestBelow(const FrameMsgHdr* hdr, const void*, void*) {
    // Class-wide messages come with no slot.
    if (hdr->param)
        s_uiInstLog.push_back("below " + std::to_string(hdr->msgId));
    return 5;
}

// Logs each operation with the arguments it got: p the message's parameter, r its result.
struct UiInstTestWin : UiCtlInstance {
    UiInstTestWin() { ++s_uiInstLive; }
    ~UiInstTestWin() { --s_uiInstLive; }

    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        // The table's own query record has no base to name.
        auto query = static_cast<const FrameClassQuery*>(param);
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY && query->baseProc) {
            *query->baseProc = UiInstTestBelow;
            return false;
        }
        if (hdr.msgId == FRAME_MSG_EX + 4) {
            s_uiInstLog.push_back("class 75");
            *answer = 9;
            return true;
        }
        return false;
    }
    static std::string Args(const void* p, const void* r) {
        std::string s;
        if (p)
            s += p == s_uiInstParam ? " p" : " ?";
        if (r)
            s += r == s_uiInstResult ? " r" : " ?";
        return s;
    }
    void L(const char* name, const void* p = nullptr, const void* r = nullptr) {
        s_uiInstLog.push_back(name + Args(p, r));
    }
    void OnRenderBegin(const void* p) override { L("RenderBegin", p); }
    void OnUpdate(const void* p) override { L("Update", p); }
    void OnPaint(const void* p) override { L("Paint", p); }
    void OnChar(const void* p) override { L("Char", p); }
    void OnCloseQuery(void* r) override {
        L("CloseQuery", nullptr, r);
        if (m_refuseClose && r != s_uiInstResult)
            *static_cast<uint32_t*>(r) = 1;
    }
    void OnPaintDone(const void* p) override { L("PaintDone", p); }
    void OnCreate(const void* p) override {
        m_createdWith = *static_cast<const void* const*>(p);
        m_frameAtCreate = ThisFrame();
        L("Create");
    }
    void OnDestroy() override { L("Destroy"); }
    void OnEnable(const void* p) override { L("Enable", p); }
    void OnGetInsets(void* r) override { L("GetInsets", nullptr, r); }
    void OnKeyDown(const void* p) override { L("KeyDown", p); }
    void OnKeyMapChanged() override { L("KeyMapChanged"); }
    void OnLanguageChanged(const void* p) override { L("LanguageChanged", p); }
    void OnMouseDown(const void* p) override { L("MouseDown", p); }
    void OnHover(const void* p) override { L("Hover", p); }
    void OnMouseMove(const void* p) override { L("MouseMove", p); }
    void OnMouseUp(const void* p) override { L("MouseUp", p); }
    void OnEvent(const void* p) override { L("Event", p); }
    void OnNotify(const void* p) override { L("Notify", p); }
    void OnNotifySelf(const void* p, void* r) override { L("NotifySelf", p, r); }
    void OnMoved(const void* p) override { L("Moved", p); }
    void OnRender(const void* p) override { L("Render", p); }
    void OnDraw(const void* p) override { L("Draw", p); }
    void OnShow(const void* p) override { L("Show", p); }
    void OnResized(const void* p) override { L("Resized", p); }
    void OnMeasure(const void* p) override { L("Measure", p); }
    void OnTextDecoded(const void* p) override { L("TextDecoded", p); }
    void OnTimer(const void* p) override { L("Timer", p); }

    const void* m_createdWith = nullptr;
    FrameId m_frameAtCreate = 0;
    bool m_refuseClose = false;
};

constexpr FrameProc s_uiInstProc = UiCtlInstance::FrameProc<UiInstTestWin>;

} // namespace

class UiCtlInstanceTest : public FrameGeomTest {
protected:
    void SetUp() override {
        FrameGeomTest::SetUp();
        s_uiInstLog.clear();
        s_uiInstLive = 0;
    }
    static std::vector<std::string> Take() {
        std::vector<std::string> log;
        log.swap(s_uiInstLog);
        return log;
    }
    // One message through the template's procedure on the frame's template class, with
    // a slot of the test's own.
    static std::vector<std::string> Send(FrameId id, void** slot, uint32_t msgId) {
        FrameMsgHdr hdr{id, msgId, slot, 0, 0, 1};
        s_uiInstLog.clear();
        s_uiInstProc(&hdr, s_uiInstParam, s_uiInstResult);
        return Take();
    }
};

// Ids 0..80: 28 reach an operation with the argument the table names, every other one
// only the class below; whatever an operation did, the message then goes below.
TEST_F(UiCtlInstanceTest, DispatchMapsExactlyTheTableAndAlwaysPassesOn) {
    const std::map<uint32_t, std::string> table = {
        {60, "RenderBegin p"}, {61, "Update p"},          {1, "Paint p"},
        {3, "Char p"},         {7, "CloseQuery r"},       {8, "PaintDone p"},
        {12, "Enable p"},      {19, "GetInsets r"},       {30, "KeyDown p"},
        {63, "KeyMapChanged"}, {64, "LanguageChanged p"}, {34, "MouseDown p"},
        {35, "Hover p"},       {42, "MouseMove p"},       {44, "MouseUp p"},
        {66, "Event p"},       {46, "Notify p"},          {47, "NotifySelf p r"},
        {48, "Moved p"},       {68, "Render p"},          {49, "Draw p"},
        {50, "Show p"},        {51, "Resized p"},         {52, "Measure p"},
        {54, "TextDecoded p"}, {55, "Timer p"},
    };
    FrameId id = FrameCreate(0, 0, 0, s_uiInstProc, nullptr, nullptr);
    uint32_t slots = 0;
    for (uint32_t msgId = 0; msgId <= 80; ++msgId) {
        void* slot = nullptr;
        std::vector<std::string> created = Send(id, &slot, FRAME_MSG_CREATE);
        ASSERT_EQ(created, std::vector<std::string>{"Create"});
        ASSERT_EQ(static_cast<UiCtlInstance*>(slot)->ThisFrame(), id);
        if (msgId == FRAME_MSG_CREATE) {
            // The create row is the one above; a second create over a live object asserts.
            Send(id, &slot, FRAME_MSG_DESTROY);
            continue;
        }
        std::vector<std::string> got = Send(id, &slot, msgId);
        std::vector<std::string> want;
        if (msgId == FRAME_MSG_DESTROY) {
            want = {"Destroy"}; // FrameDefProc passes create and destroy to nobody
            EXPECT_EQ(slot, nullptr);
            EXPECT_EQ(s_uiInstLive, 1) << "only the frame's own object is left";
        } else if (msgId == FRAME_MSG_EX + 4) {
            want = {"class 75"}; // the class's own message ends there
        } else {
            auto row = table.find(msgId);
            if (row != table.end()) {
                want.push_back(row->second);
                ++slots;
            }
            want.push_back("below " + std::to_string(msgId));
        }
        EXPECT_EQ(got, want) << "message " << msgId;
        if (slot)
            Send(id, &slot, FRAME_MSG_DESTROY);
    }
    EXPECT_EQ(slots + 2, 28u) << "create and destroy are the other two";
    // Before create nothing is dispatched or passed on.
    void* empty = nullptr;
    EXPECT_TRUE(Send(id, &empty, FRAME_MSG_CLOSE_QUERY).empty());
    EXPECT_TRUE(Send(id, &empty, FRAME_MSG_EX + 1).empty());
    FrameDestroy(id);
    EXPECT_EQ(s_uiInstLive, 0);
}

// Create binds the frame and the create parameter word (a zero word for a class pushed
// later); a refused close stays refused while the classes below still see the query;
// destroy runs the operation, then frees each object and empties its slot.
TEST_F(UiCtlInstanceTest, TheObjectLivesFromCreateToDestroy) {
    int param = 0;
    FrameId id = FrameCreate(0, 0, 0, s_uiInstProc, &param, nullptr);
    auto first = static_cast<UiInstTestWin*>(
        UiCtlInstance::Ptr({id, 0, &F(id)->msg.m_classes[1].slot, 0, 0, 1}));
    EXPECT_EQ(first->m_createdWith, &param);
    EXPECT_EQ(first->m_frameAtCreate, id);
    FrameAddClass(id, s_uiInstProc, 0x5u);
    ASSERT_EQ(F(id)->msg.m_classes.Count(), 3u);
    auto second =
        static_cast<UiInstTestWin*>(static_cast<UiCtlInstance*>(F(id)->msg.m_classes[2].slot));
    EXPECT_EQ(second->m_createdWith, nullptr);
    EXPECT_EQ(s_uiInstLive, 2);
    second->m_refuseClose = true;
    Take();
    FrameClose(id);
    ASSERT_TRUE(FrameIsValid(id));
    EXPECT_EQ(Take(), (std::vector<std::string>{"CloseQuery ?", "CloseQuery ?", "below 7"}));
    FrameDestroy(id);
    std::vector<std::string> destroyed = Take();
    std::erase_if(destroyed, [](const std::string& e) {
        return e.find("Destroy") == std::string::npos && e != "below 11";
    });
    // Top class first; the frame system itself destroys the class below.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"Destroy", "Destroy", "below 11"}));
    EXPECT_EQ(s_uiInstLive, 0);
}

TEST_F(UiCtlInstanceTest, ASecondCreateOverALiveObjectAsserts) {
    FrameId id = FrameCreate(0, 0, 0, s_uiInstProc, nullptr, nullptr);
    void* slot = nullptr;
    Send(id, &slot, FRAME_MSG_CREATE);
    EXPECT_DEATH(Send(id, &slot, FRAME_MSG_CREATE), "!\\*hdr.param");
    void* none = nullptr;
    EXPECT_DEATH(UiCtlInstance::Ptr({id, 0, &none, 0, 0, 1}), "ptr");
    Send(id, &slot, FRAME_MSG_DESTROY);
    FrameDestroy(id);
}
