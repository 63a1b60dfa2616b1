// The profession panel on the recording back end: the cards of each chapter and the first
// selection, a chosen card asking the context for its profession, a confirming one, the
// rebuild on a new chapter, the name and description texts, the name label's languages
// and the description's place.
#include "UiCtlTest.h"

#include "Kv/Const/ConstChar.h"
#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrProfession.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the real profession panel under a small owner frame and plays the server's part by hand. A
// card notification makes the panel ask the context for a profession, and the fake call records
// that request without answering it. Answer() then confirms it, and the context's broadcast
// updates the panel. Notifications that the panel passes upwards are recorded by the owner, so a
// test can tell a mere choice from a confirmed one.
std::vector<uint32_t> g_crProfessionHeard;
std::vector<uint32_t> g_crProfessionSent;
uint32_t g_crProfessionNow = 100000;

// Stands in for the panel's parent. The message id is tested before param is cast, because only a
// notification carries a FrameNotifyMsg. Ids below FRAME_NOTIFY_EX are not recorded, and every
// message still goes on to the default procedure.
int CrProfessionOwnerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY &&
        static_cast<const FrameNotifyMsg*>(param)->notifyId >= FRAME_NOTIFY_EX)
        g_crProfessionHeard.push_back(static_cast<const FrameNotifyMsg*>(param)->notifyId);
    return FrameDefProc(hdr, param, result);
}

// Matched to the fields of CrContextCalls by position. The fourth entry only records the
// profession asked for, so a request stays open until the test answers it. The first really
// broadcasts, without which a live panel would not hear of a change.
const CrContextCalls s_crProfessionCalls = {
    [](uint32_t msgId, uintptr_t data) {
        FrameBroadcast(msgId, reinterpret_cast<const void*>(data), nullptr);
    },
    [] { return g_crProfessionNow; },
    [] { return 0u; },
    [](uint32_t, uint32_t profession) { g_crProfessionSent.push_back(profession); },
    [](uint32_t, uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t, uint32_t) {},
    [](uint32_t) { return 9u; },
    [](uint32_t) {},
    [](uint32_t) { return 0u; },
};

// Holds the context and the owner frame, while each test creates and destroys its own panel.
class CrProfessionTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        TextStartup();
        m_previous = PropContextGet();
        m_prop = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_prop);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01DA0000, 5000);
        // Selecting cards would otherwise reach the real sound procedure. TearDown restores the
        // default with nullptr.
        UiCardSelectTestSetSoundProc([](uint32_t) {});
        CrContextTestSetCalls(&s_crProfessionCalls);
        CrContextInit(&m_context, 0);
        CrContextSetRoleplay(&m_context);
        g_crProfessionHeard.clear();
        g_crProfessionSent.clear();
        m_owner = FrameCreate(m_parent, 0, 0, CrProfessionOwnerProc, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        // The owner goes before the fakes are removed, and a panel left behind by a failed ASSERT
        // would go with it as its child.
        FrameDestroy(m_owner);
        CrContextTestSetCalls(nullptr);
        UiCardSelectTestSetSoundProc(nullptr);
        PropContextSet(m_previous);
        PropContextDestroy(m_prop);
        UiCtlTest::TearDown();
    }
    // The chapter as the chapter panel gives it, its profession exchange answered.
    void Chapter(uint32_t chapter) {
        CrContextSetChapter(&m_context, chapter);
        Answer();
    }
    // Confirms the open request, if there is one, and moves the clock on for the next. It also
    // empties the list of sent requests, so a test must look at g_crProfessionSent before calling
    // it.
    void Answer() {
        if (m_context.sentProfession)
            CrContextSetProfession(&m_context, m_context.sentProfession);
        g_crProfessionNow += 1000;
        g_crProfessionSent.clear();
    }
    FrameId Panel() {
        FrameId id = FrameCreate(m_owner, 0, 4, CrProfessionFrameProc, &m_context, nullptr);
        FrameSetRect(id, {0, 0}, {800, 600});
        // Lays the panel out at once, so that its children have their geometry when a test reads
        // it.
        FrameLayoutRun();
        return id;
    }
    // Looked up anew on each use, because a new chapter replaces the strip and an old id would no
    // longer be valid.
    static FrameId Cards(FrameId id) { return FrameGetChild(id, CR_PROFESSION_CHILD_CARDS); }
    static uint32_t Selected(FrameId id) {
        uint32_t selected = 0;
        FrameSendMessage(Cards(id), UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        return selected;
    }
    // Reads the encoded text, not the displayed words, so the comparison does not depend on loaded
    // strings. Trailing zeros are cut off because the array may end in them, while Expected()
    // builds its text from terminated strings.
    static std::u16string Coded(FrameId frame) {
        TArray<char16_t> coded;
        FrameSendMessage(frame, CTL_TEXT_MSG_GET_CODED_TEXT, nullptr, &coded);
        std::u16string text(coded.begin(), coded.end());
        while (!text.empty() && !text.back())
            text.pop_back();
        return text;
    }
    // Builds the same "name|description" form as Texts(). The description takes the encoded name
    // as its parameter 10, so a panel that showed the right description with the wrong name inside
    // would fail.
    static std::u16string Expected(uint32_t profession) {
        TextWordArray name;
        const char16_t* codedName = TextEncodeIdTo(&name, ConstCharGetProfessionName(profession));
        std::u16string out = codedName;
        const TextParam params[] = {TextParamText(10, codedName), TEXT_PARAM_END};
        return out + u"|" + TextEncodeIdParams(CrProfessionDescriptionText(profession), params);
    }
    static std::u16string Texts(FrameId id) {
        return Coded(FrameGetChild(id, CR_PROFESSION_CHILD_NAME)) + u"|" +
               Coded(FrameGetChild(id, CR_PROFESSION_CHILD_DESCRIPTION));
    }
    // Inside the fixture this member hides any free function of the same name, so Expected() uses
    // this table and not the panel's own rule. The profession must be 1 to 10, as there is no
    // range check.
    static uint32_t CrProfessionDescriptionText(uint32_t profession) {
        const uint32_t texts[10] = {425, 428, 429, 430, 431, 432, 426, 427, 31546, 31547};
        return texts[profession - 1];
    }

    FrameId m_owner = 0;
    CrContext m_context;
    PropContext* m_previous = nullptr;
    PropContext* m_prop = nullptr;
};

TEST_F(CrProfessionTest, EachChapterShowsItsProfessionsWithTheFirstSelected) {
    struct Case {
        uint32_t chapter;
        std::vector<uint32_t> professions;
    } cases[] = {
        {1, {1, 2, 3, 4, 5, 6}},
        {2, {1, 2, 3, 4, 5, 6, 7, 8}},
        {3, {1, 2, 3, 4, 5, 6, 9, 10}},
    };
    for (const Case& c : cases) {
        Chapter(c.chapter);
        FrameId id = Panel();
        // The count takes no frame, so each panel is destroyed before the next case, and the final
        // check expects 0.
        EXPECT_EQ(UiCardSelectGetCardCount(), c.professions.size()) << c.chapter;
        EXPECT_EQ(Selected(id), 0u) << c.chapter;
        // Each card asks for its own profession, in card order.
        for (uint32_t i = 0; i < c.professions.size(); ++i) {
            // The first field is 0 for a card that is only chosen and 1 for a confirmed one; the
            // second is the card's position. In chapter 3, card 6 must therefore ask for
            // profession 9.
            UiCardSelectNotify choose = {0, i};
            FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &choose, nullptr);
            Answer();
            EXPECT_EQ(CrContextGetProfession(&m_context), c.professions[i]) << c.chapter << " " << i;
        }
        // Choosing alone must not tell the owner to move on.
        EXPECT_TRUE(g_crProfessionHeard.empty());
        FrameDestroy(id);
    }
    EXPECT_EQ(UiCardSelectGetCardCount(), 0u);
}

TEST_F(CrProfessionTest, AConfirmedCardAdvancesAndANewChapterRebuildsTheStrip) {
    Chapter(1);
    FrameId id = Panel();
    // Card 3 is the fourth card of chapter 1, profession 4. Confirming it both sends the request
    // and notifies the owner.
    UiCardSelectNotify confirm = {1, 3};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &confirm, nullptr);
    EXPECT_EQ(g_crProfessionSent, std::vector<uint32_t>{4});
    EXPECT_EQ(g_crProfessionHeard, std::vector<uint32_t>{CR_NOTIFY_NEXT});
    // Closes the open request before the chapter changes, so that the next answer belongs to the
    // new chapter.
    Answer();
    const FrameId before = Cards(id);
    // The context's broadcast of the new chapter reaches the panel.
    Chapter(3);
    EXPECT_NE(Cards(id), before);
    // The old strip must be gone, not merely hidden behind the new one.
    EXPECT_FALSE(FrameIsValid(before));
    EXPECT_EQ(UiCardSelectGetCardCount(), 8u);
    EXPECT_EQ(Selected(id), 0u);
    FrameDestroy(id);
}

TEST_F(CrProfessionTest, TextsFollowTheProfession) {
    Chapter(2);
    FrameId id = Panel();
    EXPECT_EQ(Texts(id), Expected(1));
    // Card 6 in chapter 2 is profession 7, the first one that chapter 1 does not offer.
    UiCardSelectNotify choose = {0, 6};
    FrameNotifyParent(Cards(id), UI_CARD_SELECT_NOTIFY_SELECT, &choose, nullptr);
    // Nothing changes until the server confirms.
    EXPECT_EQ(Texts(id), Expected(1));
    Answer();
    EXPECT_EQ(Texts(id), Expected(7));
    FrameDestroy(id);
}

TEST_F(CrProfessionTest, TheNameLabelShowsInFourLanguages) {
    Chapter(1);
    FrameId id = Panel();
    const FrameId name = FrameGetChild(id, CR_PROFESSION_CHILD_NAME);
    // The test's language is English: hidden from the start.
    EXPECT_FALSE(FrameIsShown(name));
    for (uint32_t language = 0; language < LANGUAGES; ++language) {
        // The language changes while the panel is alive, so this checks that the label reacts to
        // the change and not only at creation.
        FrameSetLanguage(language, FRAME_LANGUAGE_KEEP_FONTS);
        const bool shown = language == 1 || language == 6 || language == 7 || language == 8;
        EXPECT_EQ(FrameIsShown(name), shown) << language;
    }
    EXPECT_TRUE(FrameIsShown(FrameGetChild(id, CR_PROFESSION_CHILD_DESCRIPTION)));
    FrameDestroy(id);
}

TEST_F(CrProfessionTest, TheDescriptionSitsCentredAtSixtyEight) {
    Chapter(1);
    FrameId id = Panel();
    const FrameId description = FrameGetChild(id, CR_PROFESSION_CHILD_DESCRIPTION);
    // The expected size is measured and not fixed, so the test holds for any font. The panel is
    // 800 wide: a text 300 wide would start at (800 - 300) / 2 = 250.
    const Coord2f measured = FrameMeasure(description, {400, 600});
    Coord2f position = {}, size = {};
    FrameGetClientGeometry(description, &position, &size, nullptr, nullptr);
    EXPECT_FLOAT_EQ(size.x, measured.x);
    EXPECT_FLOAT_EQ(size.y, measured.y);
    EXPECT_FLOAT_EQ(position.x, (800 - measured.x) / 2);
    EXPECT_FLOAT_EQ(position.y, 68);
    FrameDestroy(id);
}

} // namespace
