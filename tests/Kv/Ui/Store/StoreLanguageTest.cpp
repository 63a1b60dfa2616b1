// The store's language check at creation: a text language the store does not offer gives
// way to the default language and is told, with its name, in an error frame under the root.
#include "Kv/Ui/Store/Store.h"

#include "Kv/Ui/UiCtlTest.h"
#include "Kv/Ui/UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The UI state that the tests pretend the program is in. The listener below hands it back whenever
// the state is queried, so a test enters or leaves the store just by assigning it before it calls
// the language code.
uint32_t s_storeLanguageState = UI_STATE_NONE;

// Writes the pretended state through result for the one query it knows, then passes that message,
// like the others, on to FrameDefProc.
int StoreLanguageTestListener(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_QUERY_UI_STATE)
        *static_cast<uint32_t*>(result) = s_storeLanguageState;
    return FrameDefProc(hdr, param, result);
}

// A null pointer becomes an empty string, because building a std::u16string from null is undefined
// behaviour.
std::u16string StoreLanguageCoded(const char16_t* coded) {
    return coded ? std::u16string(coded) : std::u16string();
}

} // namespace

class StoreLanguageTest : public UiCtlTest {
protected:
    // The base fixture is set up first, since the listener is created under its m_parent. Language
    // and territory are reset here so that nothing left by an earlier test decides the outcome.
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        UiLanguageTestReset();
        UiLanguageTestSetInstallTerritory(-1);
        KcApiAccountTestSetTerritory(0);
        s_storeLanguageState = UI_STATE_NONE;
        m_listener = FrameCreate(m_parent, 0, 7, StoreLanguageTestListener, nullptr, nullptr);
        FrameSubscribe(m_listener, UI_MSG_QUERY_UI_STATE);
    }
    // Undoes the territory and language settings, then releases the text context before the base
    // fixture is torn down.
    void TearDown() override {
        KcApiAccountTestSetTerritory(0);
        UiLanguageTestReset();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    // Walks from the error frame to its first child, then to the message view, and reads the text
    // of that view's page frame. The result is still in coded form, so it must be compared with
    // encoded text, not with displayed words. An empty array gives an empty string.
    static std::u16string Message(FrameId error) {
        EXPECT_TRUE(FrameHasClass(error, UiErrorFrameProc));
        FrameId view = FrameGetChild(FrameGetChild(error, 0), DLG_MSG_CHILD_MESSAGE);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(CtlViewGetPageFrame(view), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_listener = 0;
};

TEST_F(StoreLanguageTest, ALanguageTheStoreDoesNotOfferGivesWay) {
    const struct {
        int32_t language; // chosen before the store opened
        bool kept;
        bool told;
        // Rows that leave this out get 0; only the German row sets 5.
        int32_t territory = 0; // the account's
    } cases[] = {
        {LANGUAGE_FRENCH, true, false},
        {LANGUAGE_RUSSIAN, true, false},
        {LANGUAGE_CHINESE_TRADITIONAL, false, true},
        {LANGUAGE_FURTHER, false, true},
        {UI_LANGUAGE_NONE, true, false},
        // Refused for another reason than the store's: the default, without a word.
        {LANGUAGE_GERMAN, false, false, 5},
    };
    for (const auto& c : cases) {
        UiLanguageTestReset();
        s_storeLanguageState = UI_STATE_NONE;
        // The language is chosen while the state is still UI_STATE_NONE. The UI_LANGUAGE_NONE row
        // makes no choice at all and expects to find it still unset after the check.
        if (c.language != UI_LANGUAGE_NONE)
            UiLanguageSet(uint32_t(c.language), LANGUAGE_USE_TEXT);
        s_storeLanguageState = UI_STATE_STORE;
        // The territory applies only around the check: German is chosen under 0, checked under 5,
        // and the territory is back at 0 before the results are read.
        KcApiAccountTestSetTerritory(c.territory);
        FrameId error = StoreCheckLanguage();
        KcApiAccountTestSetTerritory(0);
        const int32_t now = UiLanguageGet(LANGUAGE_USE_TEXT);
        if (c.kept)
            EXPECT_EQ(now, c.language) << c.language;
        else
            EXPECT_EQ(now, int32_t(UiLanguageGetDefault())) << c.language;
        EXPECT_EQ(error != 0, c.told) << c.language;
        if (!error)
            continue;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(LangGetName(uint32_t(c.language)))),
            TEXT_PARAM_END};
        EXPECT_EQ(Message(error), StoreLanguageCoded(TextEncodeIdParams(40930, params))) << c.language;
        // The error must be a sibling of m_parent, not its child.
        EXPECT_EQ(FrameGetParent(error), FrameGetParent(m_parent)) << "under the root";
        // Destroyed here so that the next row does not start with this row's error still open.
        FrameDestroy(error);
    }
}

// What the store refused comes back when it ends, both uses, unless the player chose
// again meanwhile or the language is still refused when the store ends.
TEST_F(StoreLanguageTest, TheRefusedLanguageComesBackWhenTheStoreEnds) {
    enum class Meanwhile { Nothing, ChoseText, StillInStore, NothingHeld };
    for (Meanwhile meanwhile :
         {Meanwhile::Nothing, Meanwhile::ChoseText, Meanwhile::StillInStore, Meanwhile::NothingHeld}) {
        // A scoped enum does not stream into a failure message, so the case is reported by its
        // number.
        const int m = int(meanwhile);
        UiLanguageTestReset();
        s_storeLanguageState = UI_STATE_PREGAME;
        // Traditional Chinese is refused by the store, so there is something to give back; German
        // is kept here, so nothing is held.
        const uint32_t text = meanwhile == Meanwhile::NothingHeld ? LANGUAGE_GERMAN : LANGUAGE_CHINESE_TRADITIONAL;
        UiLanguageSet(text, LANGUAGE_USE_TEXT);
        UiLanguageSet(LANGUAGE_FRENCH, LANGUAGE_USE_AUDIO);
        s_storeLanguageState = UI_STATE_STORE;
        if (FrameId error = StoreCheckLanguage())
            FrameDestroy(error);
        const int32_t fallback = int32_t(UiLanguageGetDefault());
        if (meanwhile != Meanwhile::NothingHeld) {
            ASSERT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), fallback) << m;
            // If the default were French, the later audio checks would pass even when nothing had
            // been restored.
            ASSERT_NE(fallback, int32_t(LANGUAGE_FRENCH)) << "the audio language must change too";
        }
        // Only the text use is chosen again, so the audio use must still return to French.
        if (meanwhile == Meanwhile::ChoseText)
            UiLanguageSet(LANGUAGE_KOREAN, LANGUAGE_USE_TEXT);
        // StillInStore keeps the store state through the first restore, which therefore meets a
        // language that is still refused. The second restore runs outside the store in every case.
        if (meanwhile != Meanwhile::StillInStore)
            s_storeLanguageState = UI_STATE_PREGAME;
        UiLanguageRestorePending();
        s_storeLanguageState = UI_STATE_PREGAME;
        UiLanguageRestorePending(); // what was refused once is not held for later
        switch (meanwhile) {
        case Meanwhile::Nothing:
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), int32_t(LANGUAGE_CHINESE_TRADITIONAL));
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), int32_t(LANGUAGE_FRENCH));
            break;
        case Meanwhile::ChoseText:
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), int32_t(LANGUAGE_KOREAN));
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), int32_t(LANGUAGE_FRENCH));
            break;
        case Meanwhile::StillInStore:
            // The second restore ran in UI_STATE_PREGAME, yet the default stays: the first attempt
            // used up what was held.
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), fallback);
            break;
        case Meanwhile::NothingHeld:
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), int32_t(LANGUAGE_GERMAN));
            EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), int32_t(LANGUAGE_FRENCH));
            break;
        }
    }
}
