// The chapter panel on the recording back end: cards by the account's chapter masks, the
// first selection given to the context, a chosen card and a confirming one, a rebuild
// when the masks change.
#include "UiCtlTest.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Ui/Char/CrAdvertisement.h"
#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<uint32_t> g_crChapterHeard;

int CrChapterOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_crChapterHeard.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

std::vector<uint32_t> g_crChapterSent;

const CrContextCalls s_crChapterCalls = {
    [](uint32_t, uintptr_t) {},
    [] { return 100000u; },
    [] { return 0u; },
    [](uint32_t chapter, uint32_t) { g_crChapterSent.push_back(chapter); },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

class CrChapterTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        PropRegisterCreateProc(PROP_SLOT_MISSION_CLI, MissionCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_MISSION_CLI, MissionCliContextDestroy);
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        MissionCliTestReset();
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        CrContextTestSetCalls(&s_crChapterCalls);
        CrContextInit(&m_context, 0);
        CrContextSetRoleplay(&m_context);
        g_crChapterHeard.clear();
        g_crChapterSent.clear();
        m_owner = FrameCreate(m_parent, 0, 0, CrChapterOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        CrContextTestSetCalls(nullptr);
        UiCardSelectTestSetSoundProc(nullptr);
        MissionCliTestReset();
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    FrameId Panel() {
        FrameId id = FrameCreate(m_owner, 0, 3, CrChapterFrameProc, &m_context, nullptr);
        FrameLayoutRun();
        return id;
    }
    static FrameId Cards(FrameId id) { return FrameGetChild(id, CR_CHAPTER_CHILD_CARDS); }
    static uint32_t Selected(FrameId id) {
        uint32_t selected = 0;
        FrameSendMessage(Cards(id), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }

    FrameId m_owner = 0;
    CrContext m_context;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrChapterTest, TheHighestOwnedChapterStartsSelected) {
    struct Case {
        uint32_t pvm, selected;
    } cases[] = {{0x0A, 2}, {0x04, 1}, {0x00, 0}};
    for (const Case& c : cases) {
        MissionCliTestSetChapterMasks(0, c.pvm);
        g_crChapterSent.clear();
        FrameId id = Panel();
        EXPECT_EQ(Selected(id), c.selected) << c.pvm;
        EXPECT_EQ(CrContextGetChapter(&m_context), c.selected + 1) << c.pvm;
        EXPECT_EQ(g_crChapterSent, std::vector<uint32_t>{c.selected + 1}) << c.pvm;
        FrameDestroy(id);
        // Let the next panel's chapter be sent at once.
        m_context.m_netRequestPending = 0;
        m_context.sentProfession = 0;
    }
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
}

TEST_F(CrChapterTest, AChosenCardSetsTheChapterAndAConfirmedOneAdvances) {
    MissionCliTestSetChapterMasks(0, 0x0E);
    FrameId id = Panel();
    UiCardSelectNotify choose = {0, 1};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &choose, nullptr);
    EXPECT_EQ(CrContextGetChapter(&m_context), 2u);
    EXPECT_TRUE(g_crChapterHeard.empty());
    UiCardSelectNotify confirm = {1, 0};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &confirm, nullptr);
    EXPECT_EQ(CrContextGetChapter(&m_context), 1u);
    EXPECT_EQ(g_crChapterHeard, std::vector<uint32_t>{CR_NOTIFY_NEXT});
    // New masks rebuild the strip: a PvP account's own mask counts for a PvP character.
    CrContextSetPvp(&m_context);
    MissionCliTestSetChapterMasks(0x04, 0x0E);
    FrameSendMessage(id, UI_MSG_CHAPTER_MASKS, nullptr, nullptr);
    EXPECT_EQ(Selected(id), 1u);
    EXPECT_EQ(CrContextGetChapter(&m_context), 2u);
    FrameDestroy(id);
}

TEST_F(CrChapterTest, ADisabledCardOpensTheAdvertisementAndOkClosesIt) {
    MissionCliTestSetChapterMasks(0, 0x02);
    FrameId id = Panel();
    EXPECT_EQ(FrameGetChild(id, CR_CHAPTER_CHILD_ADVERTISEMENT), 0u);
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_DISABLED,
                      reinterpret_cast<const void*>(uintptr_t(2)), nullptr);
    const FrameId ad = FrameGetChild(id, CR_CHAPTER_CHILD_ADVERTISEMENT);
    ASSERT_NE(ad, 0u);
    EXPECT_TRUE(FrameHasClass(ad, CrAdvertisementFrameProc));
    // A modal popup.
    EXPECT_EQ(FrameTestStyles(ad, 0x30), 0x30u);
    EXPECT_TRUE(FrameHasClass(FrameGetChild(ad, CR_AD_CHILD_IMAGE), CtlImgProc));
    EXPECT_TRUE(FrameHasClass(FrameGetChild(ad, CR_AD_CHILD_TEXT), CtlTextProc));
    EXPECT_EQ(FrameGetLayer(FrameGetChild(ad, CR_AD_CHILD_TEXT)), 1);
    EXPECT_EQ(FrameGetLayer(FrameGetChild(ad, CR_AD_CHILD_URL)), 1);
    const FrameId ok = FrameGetChild(ad, CR_AD_CHILD_OK);
    ASSERT_NE(ok, 0u);
    // The chapter stays what it was, and nothing moves on.
    EXPECT_EQ(CrContextGetChapter(&m_context), 1u);
    EXPECT_TRUE(g_crChapterHeard.empty());
    FrameNotifyParent(ok, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(ad));
    EXPECT_EQ(FrameGetChild(id, CR_CHAPTER_CHILD_ADVERTISEMENT), 0u);
    FrameDestroy(id);
}

} // namespace
