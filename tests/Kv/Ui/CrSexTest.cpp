// The sex panel on the recording back end: the cards by the device's render-target
// capability, the figures dressed from the context, the render turn (cleared targets and
// nothing drawn while the figure has no link point), targets remade after a device reset,
// and the chosen and confirmed cards.
#include "UiChModelFake.h"
#include "UiCtlTest.h"

#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPanels.h"
#include "Kv/Ui/Char/CrSex.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiCharModel.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstChar.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// The notification ids that reached the owner, in arrival order. It sits at file scope because a
// frame procedure is a plain function that cannot see the fixture; SetUp empties it so that no
// test reads an earlier one's ids.
std::vector<uint32_t> g_crSexHeard;

// Plays the panel's parent. Ids below FRAME_NOTIFY_EX are left out, so that ordinary frame notices
// cannot upset the exact comparisons below, and the message still goes on to FrameDefProc whether
// or not it was recorded.
int CrSexOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_crSexHeard.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// The entries are matched by position, so their order must follow CrContextCalls. The first one is
// live: it turns the context's messages into frame broadcasts, which is how frames hear of a
// change. The rest do nothing or answer a constant.
const CrContextCalls s_crSexCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return 100000u; },
    [] { return 0u; },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

class CrSexTest : public UiCtlTest {
protected:
    // The fakes and the call table go in before CrContextInit, so that whatever the context calls
    // while it is set up already lands on them. The owner comes last and gives the panel a parent
    // whose notices are recorded.
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        // The fake is one shared object reached by reference; assigning a fresh value drops what
        // an earlier test left in it.
        UiChFakeGet() = UiChFake{};
        CCharModelTestSetCompositeCalls(&UiChFakeCalls());
        CrContextTestSetCalls(&s_crSexCalls);
        CrContextInit(&m_context, 0);
        CrContextSetRoleplay(&m_context);
        CrContextSetChapter(&m_context, 2);
        CrContextSetProfession(&m_context, 1);
        g_crSexHeard.clear();
        m_owner = FrameCreate(m_parent, 0, 0, CrSexOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
        // Commands are accepted unless a test sets another answer for one of them, as the failed
        // flush test does.
        m_recorder->SetDefaultAnswer(DDI_RESULT_OK);
    }
    // The owner goes first, taking along a panel that a failed ASSERT left behind, while the calls
    // it may use are still installed. The previous property context is made current before the
    // test's own is destroyed, so the current one is never a dead one.
    void TearDown() override {
        FrameDestroy(m_owner);
        CrSexTestSetCaps(-1);
        CrContextTestSetCalls(nullptr);
        CCharModelTestSetCompositeCalls(nullptr);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        UiCardSelectTestSetSoundProc(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    // The capabilities must be set before this call, since the tests look at the targets as soon
    // as it returns. The layout is run here so that the panel has its geometry before the first
    // render turn.
    FrameId Panel() {
        FrameId id = FrameCreate(m_owner, 0, 5, CrSexFrameProc, &m_context, nullptr);
        FrameSetRect(id, {0, 0}, {800, 600});
        FrameLayoutRun();
        return id;
    }
    static FrameId Cards(FrameId id) { return FrameGetChild(id, CR_SEX_CHILD_CARDS); }
    static uint32_t Selected(FrameId id) {
        // Stays 0 if nothing answers the message, so a 0 alone does not prove that the first card
        // is selected.
        uint32_t selected = 0;
        FrameSendMessage(Cards(id), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    // Drives one render turn by hand, with a frame time of 0.016, so that the tests decide exactly
    // when drawing happens.
    static void Render() {
        const FrameRenderMsg msg = {0.016f};
        FrameMsgBroadcast(FRAME_MSG_RENDER, &msg, nullptr);
    }
    // The clear flags of each DDI_CLEAR since the recorder was cleared.
    std::vector<uint32_t> Clears() const {
        std::vector<uint32_t> flags;
        for (const GrDdiRecordedPacket& p : m_recorder->PacketsOf(DDI_CLEAR)) {
            // The flags are read at byte 8 of the packet and the colour at byte 12, by memcpy
            // because a byte buffer promises no alignment for a uint32_t.
            uint32_t f = 0, colour = 1;
            std::memcpy(&f, p.bytes.data() + 8, 4);
            std::memcpy(&colour, p.bytes.data() + 12, 4);
            // A clear to a colour other than 0 is reported as 0xDEAD, so comparing the flags also
            // checks the colour.
            flags.push_back(colour == 0 ? f : 0xDEAD);
        }
        return flags;
    }

    FrameId m_owner = 0;
    // The panel gets this object's address when it is created, so the context has to outlive the
    // panel.
    CrContext m_context;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrSexTest, WithoutRenderTargetsTheCardsAreStillAndRenderDoesNothing) {
    // Every bit but the render-target one is set, so the still cards can be due to that bit alone.
    CrSexTestSetCaps(~CR_SEX_CAPS_RENDER_TARGETS & 0xFFFFFFFFu);
    FrameId id = Panel();
    EXPECT_EQ(UiCardSelectGetCardCount(), 2u);
    EXPECT_EQ(Selected(id), CrContextGetSex(&m_context));
    EXPECT_EQ(CrSexTestGetTarget(0), nullptr);
    EXPECT_EQ(CrSexTestGetTarget(1), nullptr);
    // Drops the packets from creating the panel, so that the checks below see the render turn
    // alone.
    m_recorder->Clear();
    Render();
    EXPECT_TRUE(m_recorder->PacketsOf(DDI_SET_RENDER_TARGET).empty());
    EXPECT_TRUE(Clears().empty());
    FrameDestroy(id);
}

TEST_F(CrSexTest, TargetsAreClearedEachTurnAndRemadeAfterAReset) {
    CrSexTestSetCaps(CR_SEX_CAPS_RENDER_TARGETS);
    FrameId id = Panel();
    // Kept to tell a remade target from one that merely survived the reset.
    const HGrTexture first[2] = {CrSexTestGetTarget(0), CrSexTestGetTarget(1)};
    ASSERT_NE(first[0], nullptr);
    ASSERT_NE(first[1], nullptr);
    EXPECT_NE(CrSexTestGetTargetMaterial(0), nullptr);
    // The figures have no link point here, which counts as (0, 0, 0): each target is
    // cleared (colour and depth, to 0) and nothing is drawn into it.
    m_recorder->Clear();
    Render();
    // Two entries, one for each sex's target, in a single turn.
    EXPECT_EQ(Clears(), (std::vector<uint32_t>{DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH,
                                               DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH}));
    EXPECT_TRUE(m_recorder->PacketsOf(DDI_DRAW_BATCH).empty());
    // A hidden panel renders nothing.
    FrameShow(id, 0);
    m_recorder->Clear();
    Render();
    EXPECT_TRUE(Clears().empty());
    FrameShow(id, 1);
    // After a device reset the targets are made again.
    GrDeviceReset(nullptr);
    // The targets are looked at after a render turn, so the test does not say whether the reset or
    // the turn makes them.
    Render();
    EXPECT_NE(CrSexTestGetTarget(0), nullptr);
    EXPECT_NE(CrSexTestGetTarget(0), first[0]);
    FrameDestroy(id);
    // The last panel takes the targets with it.
    EXPECT_EQ(CrSexTestGetTarget(0), nullptr);
    EXPECT_EQ(CrSexTestGetTargetMaterial(1), nullptr);
}

TEST_F(CrSexTest, FiguresAreDressedFromTheContextAndRedressedOnItsMessages) {
    // No capability at all: the figures exist and are dressed even when there are no targets to
    // draw them into.
    CrSexTestSetCaps(0);
    FrameId id = Panel();
    for (uint32_t sex = 0; sex < 2; ++sex)
        EXPECT_EQ(CrSexTestGetModel(id, sex)->GetAppearance(),
                  CrContextGetAppearanceForSex(&m_context, sex));
    const uint32_t before = CrSexTestGetModel(id, CrContextGetSex(&m_context))->GetAppearance();
    // A hair colour of 0 becomes 1 and any other becomes 0, so the property is sure to change.
    CrContextSetProperty(&m_context, CHAR_APPEARANCE_HAIR_COLOR,
                         CrContextGetProperty(&m_context, CHAR_APPEARANCE_HAIR_COLOR) ? 0 : 1);
    // An appearance change alone is the pickers' business.
    EXPECT_EQ(CrSexTestGetModel(id, CrContextGetSex(&m_context))->GetAppearance(), before);
    // The message carries no data; the panel reads the appearance from the context again.
    FrameBroadcast(UI_MSG_CHAR_CREATE_REDRESS, nullptr, nullptr);
    EXPECT_EQ(CrSexTestGetModel(id, CrContextGetSex(&m_context))->GetAppearance(),
              CrContextGetAppearance(&m_context));
    FrameDestroy(id);
}

TEST_F(CrSexTest, AChosenCardSetsTheSexAndAConfirmedOneAdvances) {
    CrSexTestSetCaps(0);
    FrameId id = Panel();
    // The sexes are 0 and 1, so 1 - sex is the other one.
    const uint32_t other = 1 - CrContextGetSex(&m_context);
    UiCardSelectNotify choose = {0, other};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &choose, nullptr);
    EXPECT_EQ(CrContextGetSex(&m_context), other);
    EXPECT_TRUE(g_crSexHeard.empty());
    // The first field tells a confirmed card (1) from a chosen one (0). The card confirmed here is
    // the opposite of the one just chosen: if 1 was chosen, 0 is confirmed, so a confirmation that
    // advanced without setting the sex would be caught.
    UiCardSelectNotify confirm = {1, 1 - other};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &confirm, nullptr);
    EXPECT_EQ(CrContextGetSex(&m_context), 1 - other);
    EXPECT_EQ(g_crSexHeard, std::vector<uint32_t>{CR_NOTIFY_NEXT});
    FrameDestroy(id);
}

TEST_F(CrSexTest, AFailedTargetFlushDropsTheTargetsUntilTheNextReset) {
    CrSexTestSetCaps(CR_SEX_CAPS_RENDER_TARGETS);
    // The back end refuses the flush that selects a target.
    m_recorder->SetAnswer(DDI_SET_RENDER_TARGET, 1);
    // The refusal is already in place, so it hits the targets while the panel is being created.
    FrameId id = Panel();
    EXPECT_EQ(CrSexTestGetTarget(0), nullptr);
    EXPECT_EQ(CrSexTestGetTarget(1), nullptr);
    EXPECT_EQ(CrSexTestGetTargetMaterial(0), nullptr);
    m_recorder->Clear();
    Render();
    // The render turn does not try again by itself while the targets are gone.
    EXPECT_TRUE(Clears().empty());
    EXPECT_TRUE(m_recorder->PacketsOf(DDI_DRAW_BATCH).empty());
    // The next device reset makes them again.
    m_recorder->SetAnswer(DDI_SET_RENDER_TARGET, DDI_RESULT_OK);
    GrDeviceReset(nullptr);
    m_recorder->Clear();
    Render();
    EXPECT_NE(CrSexTestGetTarget(0), nullptr);
    EXPECT_NE(CrSexTestGetTarget(1), nullptr);
    // Both targets are back in use within the same turn.
    EXPECT_EQ(Clears().size(), 2u);
    FrameDestroy(id);
}

} // namespace
