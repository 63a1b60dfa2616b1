// The mission-select dialog on the UI kit: its rows and foe panel, the random row and the
// random foe option, confirming by button or double click, a parent that closes the
// dialog while it hears the choice, and requests with missions the tables do not know.
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Const/ConstMission.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Mission/GmSelectMission.h"
#include "Kv/Ui/Game/Mission/GmSelectMissionFiles.h"
#include "Kv/Ui/UiMissionImage.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct GmSmWorld {
    std::vector<GmSelectMissionResult> results;
    uint32_t notifications = 0;
    bool destroyOnResult = false;
    std::vector<uint32_t> randoms; // consumed from the front, then 0
};
GmSmWorld g_gmSm;

uint32_t GmSmRandom() {
    if (g_gmSm.randoms.empty())
        return 0;
    const uint32_t value = g_gmSm.randoms.front();
    g_gmSm.randoms.erase(g_gmSm.randoms.begin());
    return value;
}

int GmSmParentProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        ++g_gmSm.notifications;
        if (note.notifyId == 6 && note.data) {
            g_gmSm.results.push_back(*static_cast<const GmSelectMissionResult*>(note.data));
            if (g_gmSm.destroyOnResult)
                FrameDestroy(note.frameId);
        }
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

const GmSelectMissionFoeOption s_gmSmFoes[] = {{50, 9001, 9101}, {60, 9002, 9102}, {70, 9003, 9103}};

} // namespace

class GmSelectMissionTest : public UiKitTest {
protected:
    void SetUp() override {
        UiKitTest::SetUp();
        g_gmSm = GmSmWorld{};
        GmSelectMissionTestSetRandom(GmSmRandom);
        DnFileCliSet(&gm_select_mission::s_gmSmFileCli);
        DownloadEnable(true);
        m_host = FrameCreate(m_parent, 0, 9, GmSmParentProc, nullptr, nullptr);
        FrameSetRect(m_host, {0, 0}, {800, 700});
    }
    void TearDown() override {
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        GmSelectMissionTestSetRandom(nullptr);
        uint32_t bytes;
        DownloadGetProgress(&bytes);
        DnFileCliSet(nullptr);
        UiKitTest::TearDown();
    }
    FrameId Make(std::vector<uint32_t> missions, uint32_t foes = 3) {
        m_missions = std::move(missions);
        const GmSelectMissionCreate create = {m_missions.data(), uint32_t(m_missions.size()),
                                              s_gmSmFoes, foes};
        m_dialog = FrameCreate(m_host, 0x20, 42, GmSelectMissionFrameProc, &create, nullptr);
        FrameSetRect(m_dialog, {0, 0}, {600, 600});
        Turn(0.05f);
        return m_dialog;
    }
    static bool Alive(FrameId frame) {
        return frame && FrameIsValid(frame) && !FrameIsDestroying(frame);
    }
    FrameId List() const {
        return CtlViewGetPageFrame(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_LIST));
    }
    FrameId Row(uint32_t mission) const {
        return CtlFrameListGetItemFrameId(List(), int32_t(mission));
    }
    FrameId Foe() const {
        return FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_FOE);
    }
    // A press and release of the left button on the row's middle, as the event layer
    // hands them over.
    static void Press(FrameId row, bool doubleClick) {
        Turn();
        const Coord2f at = Middle(row);
        FrameDragCancel();
        if (FrameIsMouseButtonDown(0))
            MouseUp(at, 0);
        MouseMove(at);
        const Coord2f screen = FrameGetScreenSize();
        EventMouseMsg down{0, doubleClick ? 1u : 0u, at.x / screen.x, at.y / screen.y, 1u, 0};
        EventInfo info{0, EVENT_MOUSE_DOWN, sizeof(down), nullptr, nullptr};
        FrameOnMouseDown(&info, &down);
        MouseUp(at, 0);
    }
    std::u16string FoeDescription() const {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(
            CtlViewGetPageFrame(FrameGetChild(Foe(), GM_SELECT_MISSION_FOE_DESCRIPTION)), &coded);
        std::u16string out(coded.Ptr(), coded.Count());
        while (!out.empty() && !out.back())
            out.pop_back();
        return out;
    }
    void PickFoe(uint32_t index) const {
        const FrameId drop = FrameGetChild(Foe(), GM_SELECT_MISSION_FOE_LIST);
        FrameSendMessage(drop, CTL_DROPLIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(index)),
                         nullptr);
        Notify(drop, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(uintptr_t(index)));
    }
    static std::u16string Name(uint32_t mission) {
        return Id(ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME]);
    }
    FrameId m_host = 0, m_dialog = 0;
    std::vector<uint32_t> m_missions;
};

// The random row first, then one row per mission with its picture, name and description.
TEST_F(GmSelectMissionTest, RowsAndFoePanel) {
    ASSERT_TRUE(Alive(Make({10, 876})));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CONFIRM), UiCtlBtnProc));
    std::vector<int32_t> codes;
    for (FrameId row = FrameGetRelative(List(), FRAME_RELATION_FIRST, 0); row;
         row = FrameGetRelative(List(), FRAME_RELATION_NEXT, row))
        codes.push_back(FrameGetChildCode(row));
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 10, 876}));
    CtlFrameListSelection selection = {0, -1};
    FrameSendMessage(List(), CTL_FRAMELIST_MSG_GET_SELECTION, nullptr, &selection);
    EXPECT_TRUE(selection.selected);
    EXPECT_EQ(selection.code, 0) << "the random row is selected first";
    EXPECT_EQ(Coded(FrameGetChild(Row(0), GM_SELECT_MISSION_ROW_NAME)), Id(841));
    EXPECT_EQ(Coded(FrameGetChild(Row(10), GM_SELECT_MISSION_ROW_NAME)), Name(10));
    TArray<char16_t> desc;
    CtlTextMlGetCodedText(CtlViewGetPageFrame(FrameGetChild(Row(10), GM_SELECT_MISSION_ROW_DESCRIPTION)),
                          &desc);
    EXPECT_EQ(std::u16string(desc.Ptr()), Id(ConstMissionGetClientData(10)->word[MISSION_WORD_TEXT2]));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(Row(876), GM_SELECT_MISSION_ROW_PICTURE),
                              UiMissionImageFrameProc));
    // The foe panel: "random" and the three options; its description follows the choice.
    uint32_t count = 0;
    FrameSendMessage(FrameGetChild(Foe(), GM_SELECT_MISSION_FOE_LIST), CTL_DROPLIST_MSG_GET_COUNT,
                     &count, nullptr);
    EXPECT_EQ(count, 4u);
    EXPECT_EQ(FoeDescription(), Id(839));
    PickFoe(2);
    EXPECT_EQ(FoeDescription(), Id(9102));
    PickFoe(0);
    EXPECT_EQ(FoeDescription(), Id(839));
    // Selecting a row names its mission on the foe panel.
    Press(Row(876), false);
    EXPECT_EQ(Coded(FrameGetChild(Foe(), GM_SELECT_MISSION_FOE_MISSION)), Name(876));
    Press(Row(0), false);
    EXPECT_EQ(Coded(FrameGetChild(Foe(), GM_SELECT_MISSION_FOE_MISSION)), Id(841));
    EXPECT_TRUE(g_gmSm.results.empty());
    // Cancel at the bottom right, confirm left of it, each at least 100 wide; the foe
    // panel above them across the width, the list above it.
    const Rect2f ok = F(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CONFIRM))->rect.m_frame;
    const Rect2f cancel = F(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CANCEL))->rect.m_frame;
    const Rect2f foe = F(Foe())->rect.m_frame;
    const Rect2f list = F(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_LIST))->rect.m_frame;
    const Rect2f all = F(m_dialog)->rect.m_client;
    EXPECT_GE(ok.x1 - ok.x0, 100);
    EXPECT_GE(cancel.x1 - cancel.x0, 100);
    EXPECT_NEAR(cancel.x1, all.x1, 0.01);
    EXPECT_NEAR(ok.x1, cancel.x0, 0.01);
    EXPECT_NEAR(cancel.y0, all.y0, 0.01);
    EXPECT_NEAR(foe.y0, std::max(ok.y1, cancel.y1), 0.01);
    EXPECT_NEAR(foe.y1 - foe.y0, 160, 0.01);
    EXPECT_NEAR(list.y0, foe.y1, 0.01);
    EXPECT_NEAR(F(Row(10))->rect.m_frame.y1 - F(Row(10))->rect.m_frame.y0, 100, 0.01);
}

// The random row draws one of the listed missions, never 0; the random foe option one of
// the offered values.
TEST_F(GmSelectMissionTest, RandomRowAndRandomFoePickOfferedValues) {
    const struct {
        uint32_t missionDraw, foeDraw;
        uint32_t mission, foeValue;
    } cases[] = {
        {0, 0, 10, 50}, {1, 1, 20, 60}, {2, 2, 30, 70}, {3, 3, 10, 50}, {0xFFFFFFFF, 5, 10, 70},
    };
    for (const auto& c : cases) {
        g_gmSm = GmSmWorld{};
        g_gmSm.randoms = {c.missionDraw, c.foeDraw};
        ASSERT_TRUE(Alive(Make({10, 20, 30})));
        Click(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CONFIRM));
        ASSERT_EQ(g_gmSm.results.size(), 1u) << c.missionDraw;
        EXPECT_EQ(g_gmSm.results[0].mission, c.mission) << c.missionDraw;
        EXPECT_EQ(g_gmSm.results[0].foeValue, c.foeValue) << c.foeDraw;
        EXPECT_FALSE(Alive(m_dialog));
    }
}

// A chosen row and foe option are reported as they are; cancel reports nothing.
TEST_F(GmSelectMissionTest, ChosenRowAndOptionAndCancel) {
    ASSERT_TRUE(Alive(Make({10, 20})));
    Press(Row(20), false);
    PickFoe(1);
    Click(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CONFIRM));
    ASSERT_EQ(g_gmSm.results.size(), 1u);
    EXPECT_EQ(g_gmSm.results[0].mission, 20u);
    EXPECT_EQ(g_gmSm.results[0].foeValue, 50u);
    EXPECT_FALSE(Alive(m_dialog));

    ASSERT_TRUE(Alive(Make({10})));
    g_gmSm.notifications = 0;
    Click(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CANCEL));
    EXPECT_FALSE(Alive(m_dialog));
    EXPECT_EQ(g_gmSm.results.size(), 1u);
}

// A double click on a row confirms that row at once; a single click only selects.
TEST_F(GmSelectMissionTest, DoubleClickConfirms) {
    ASSERT_TRUE(Alive(Make({10, 20})));
    PickFoe(3);
    Press(Row(10), false);
    EXPECT_TRUE(g_gmSm.results.empty());
    Press(Row(20), true);
    ASSERT_EQ(g_gmSm.results.size(), 1u);
    EXPECT_EQ(g_gmSm.results[0].mission, 20u);
    EXPECT_EQ(g_gmSm.results[0].foeValue, 70u);
    EXPECT_FALSE(Alive(m_dialog));
}

// The parent closes the dialog while it hears the choice: it goes once.
TEST_F(GmSelectMissionTest, AParentThatClosesTheDialogWhileNotified) {
    g_gmSm.destroyOnResult = true;
    ASSERT_TRUE(Alive(Make({10})));
    Press(Row(10), true);
    ASSERT_EQ(g_gmSm.results.size(), 1u);
    EXPECT_FALSE(Alive(m_dialog));
    Turn();
    EXPECT_EQ(Logged(), "");
}

// Missions the tables do not know (0 and from 877 on) are logged and skipped; a request
// left without a mission or foe option, or without its lists, opens nothing.
TEST_F(GmSelectMissionTest, BadRequestsAreLoggedAndSkipped) {
    ASSERT_TRUE(Alive(Make({877, 0, 876, 5000})));
    std::vector<int32_t> codes;
    for (FrameId row = FrameGetRelative(List(), FRAME_RELATION_FIRST, 0); row;
         row = FrameGetRelative(List(), FRAME_RELATION_NEXT, row))
        codes.push_back(FrameGetChildCode(row));
    EXPECT_EQ(codes, (std::vector<int32_t>{0, 876}));
    const std::string log = Logged();
    EXPECT_NE(log.find("mission 877 is no mission"), std::string::npos);
    EXPECT_NE(log.find("mission 0 is no mission"), std::string::npos);
    EXPECT_NE(log.find("mission 5000 is no mission"), std::string::npos);
    g_gmSm.randoms = {7};
    Click(FrameGetChild(m_dialog, GM_SELECT_MISSION_CHILD_CONFIRM));
    ASSERT_EQ(g_gmSm.results.size(), 1u);
    EXPECT_EQ(g_gmSm.results[0].mission, 876u);

    EXPECT_FALSE(Alive(Make({877})));
    EXPECT_NE(Logged().find("0 missions and 3 foe options"), std::string::npos);
    EXPECT_FALSE(Alive(Make({10}, 0)));
    EXPECT_NE(Logged().find("1 missions and 0 foe options"), std::string::npos);
    const FrameId none = FrameCreate(m_host, 0x20, 43, GmSelectMissionFrameProc, nullptr, nullptr);
    Turn(0.05f);
    EXPECT_FALSE(Alive(none));
    EXPECT_NE(Logged().find("without its lists"), std::string::npos);
}
