// The language table and the UI languages: the rules of each UI state and territory,
// what a choice reaches, the held-key preview and the defaults. The UI state comes from
// a frame that answers the state query, as the Game frame does.
#include "Kv/Pref/PrefTestFixture.h"

#include "Base/Os/OsSys.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiLang.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#endif

namespace {

// What the state frame answers and what it has heard: a test writes `state` before it calls the
// language functions, whose state query reads it back through UiLangStateProc, and `frames`
// collects the language broadcasts until Frames() takes them.
struct UiLangSeen {
    uint32_t state = UI_STATE_NONE;
    std::vector<FrameLanguageMsg> frames;
};
// One instance for the whole process, because a frame procedure has no other way to reach the
// test's data; SetUp assigns a fresh one so nothing carries over from the test before.
UiLangSeen& UiLangS() {
    static UiLangSeen seen;
    return seen;
}

// The query is answered by writing through `result`, and the language message is copied because
// `param` is only looked at during the call. Both messages still go on to FrameDefProc.
int UiLangStateProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_QUERY_UI_STATE)
        *static_cast<UiState*>(result) = UiState(UiLangS().state);
    else if (hdr->msgId == FRAME_MSG_LANGUAGE_CHANGED)
        UiLangS().frames.push_back(*static_cast<const FrameLanguageMsg*>(param));
    return FrameDefProc(hdr, param, result);
}

} // namespace

class UiLangTest : public pref_test::PrefTest {
protected:
    // The text system and, on Windows, the default archive are in place before the base fixture
    // and Init() run. The state frame is created and subscribed before the language reset, so
    // state queries from then on have an answer.
    void SetUp() override {
        TextStartup();
#if defined(_WIN32)
        // The mission client keeps its mission cache in the data archive.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
#endif
        PrefTest::SetUp();
        UiLangS() = UiLangSeen();
        Init();
        m_stateFrame = FrameCreate(0, 0, 0, UiLangStateProc, nullptr, nullptr);
        FrameSubscribe(m_stateFrame, UI_MSG_QUERY_UI_STATE);
        FrameSubscribe(m_stateFrame, FRAME_MSG_LANGUAGE_CHANGED);
        UiLanguageTestReset();
        // With -1 no installation territory is given, and the account's decides even before a
        // login: the table test has a row with install -1 and account 5 that allows language 7 as
        // speech.
        UiLanguageTestSetInstallTerritory(-1);
        MissionCliTestSetGameMaster(false);
        // A fixed user language keeps the defaults independent of the machine the test runs on.
        OsTestSetUserLanguage(LANGUAGE_GERMAN);
    }
    // Puts the process-wide overrides back for later fixtures. LangStartup() runs after the user's
    // language is restored, since the language table is ordered by it. The archive is closed only
    // after the base teardown, and the wait lets its pending bytes reach zero before the folder
    // member is destroyed.
    void TearDown() override {
        UiLanguageTestReset();
        MissionCliTestSetGameMaster(false);
        OsTestSetUserLanguage(OS_USER_LANGUAGE_SYSTEM);
        LangStartup();
        PrefTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
        EXPECT_TRUE(IoTestWaitFor([&] { return ExeFileGetPendingBytes() == 0; }));
#endif
    }
#if defined(_WIN32)
    // A member, so the folder exists before SetUp opens the archive in it and outlives the close
    // in TearDown.
    CIoTestFolder m_folder{"uilang"};
    HArchive m_archive = nullptr;
#endif

    // The language preferences written since the last call, as {pref, value}.
    std::vector<std::pair<uint32_t, uint32_t>> LanguagePrefs() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const pref_test::Msg& msg : pref_test::S().msgs) {
            if (msg.id == UI_MSG_PREF_VALUE &&
                (msg.pref == PREF_VALUE_LANGUAGE || msg.pref == PREF_VALUE_LANGUAGE_AUDIO))
                out.push_back({msg.pref, uint32_t(msg.word)});
        }
        // Drops the whole message log, not just the language entries, so a test that needs other
        // preference messages must read them before this call.
        pref_test::S().msgs.clear();
        return out;
    }
    // The frame language changes since the last call, as "language/flag".
    std::string Frames() {
        // Several changes are joined by a blank in the order they came, for example "0/1 4/1"; no
        // change gives an empty string.
        std::string text;
        for (const FrameLanguageMsg& msg : UiLangS().frames)
            text += (text.empty() ? "" : " ") + std::to_string(msg.language) + "/" +
                    std::to_string(msg.flag);
        UiLangS().frames.clear();
        return text;
    }

    FrameId m_stateFrame = 0;
};

TEST_F(UiLangTest, LanguageTableListsTheUsersLanguageFirstAndNamesEveryId) {
    OsTestSetUserLanguage(LANGUAGE_POLISH);
    LangStartup();
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < LangGetCount(); ++i)
        ids.push_back(LangGetEnum(i));
    // Polish is 9: it moves to the front and the others keep ascending order without it. The ids
    // 11 to 16 are not in the list, 17 is.
    EXPECT_EQ(ids, (std::vector<uint32_t>{9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 17}));

    struct Name {
        uint32_t language, name, alt;
    };
    // Ids outside the table (11, 16, 18 and ~0) share one text id, 100298, for both the name and
    // the alternative name.
    const Name names[] = {
        {0, 2563, 57796},  {7, 2570, 57803},   {8, 57795, 57804},   {9, 44179, 57805},
        {10, 58781, 58782}, {11, 100298, 100298}, {16, 100298, 100298}, {17, 2572, 57806},
        {18, 100298, 100298}, {~0u, 100298, 100298},
    };
    for (const Name& n : names) {
        EXPECT_EQ(LangGetName(n.language), n.name) << n.language;
        EXPECT_EQ(LangGetAltName(n.language), n.alt) << n.language;
    }
    const LangFlagToken* tokens = LangGetFlagTokens();
    EXPECT_STREQ(tokens[0].name, "LangEnglish");
    EXPECT_EQ(tokens[0].flag, 1u);
    EXPECT_STREQ(tokens[LANG_FLAG_TOKENS - 1].name, "LangJPN");
    // In both tokens checked the flag is the bit of the language id: English 0 gives 1, Japanese 8
    // gives 256.
    EXPECT_EQ(tokens[LANG_FLAG_TOKENS - 1].flag, 256u);

    // Neither Chinese (traditional) nor Japanese has speech: English.
    OsTestSetUserLanguage(LANGUAGE_JAPANESE);
    EXPECT_EQ(LangResolve(6), 0u);
    OsTestSetUserLanguage(LANGUAGE_ITALIAN);
    // LangStartup() is not run again after the user's language changes, so LangResolve has to look
    // it up at the call. Language 6 has no speech and falls back to the user's Italian, 4;
    // language 7 has speech and stays itself.
    EXPECT_EQ(LangResolve(6), 4u);
    EXPECT_EQ(LangResolve(7), 7u);
}

TEST_F(UiLangTest, EachStateAndTerritoryAllowsItsLanguages) {
    // One row: the four inputs of the decision (UI state, installation territory, account
    // territory, game master), the language and use asked for, and the reason expected,
    // UI_LANGUAGE_OK meaning allowed.
    struct Case {
        uint32_t state;
        int install;
        int32_t account;
        bool gm;
        uint32_t language;
        int32_t use;
        uint32_t reason;
    };
    constexpr int32_t T = LANGUAGE_USE_TEXT, A = LANGUAGE_USE_AUDIO;
    // Rows next to each other mostly differ in one input, which shows the rule. In territory 5
    // speech 0 and 7 pass while speech 1 and text 0 are refused. A game master passes the account
    // and store rules (text 0 in territory 5, text 6 in the store) but not the base test of the
    // use: text 7 stays refused.
    const Case cases[] = {
        // The base test of each use; an id past the table is no language at all.
        {UI_STATE_NONE, 0, 0, false, 7, T, UI_LANGUAGE_REFUSED_USE},
        {UI_STATE_NONE, 0, 0, false, 6, T, UI_LANGUAGE_OK},
        {UI_STATE_NONE, 0, 0, false, 17, T, UI_LANGUAGE_OK},
        {UI_STATE_NONE, 0, 0, false, 18, T, UI_LANGUAGE_REFUSED_USE},
        {UI_STATE_NONE, 0, 0, false, 6, A, UI_LANGUAGE_REFUSED_USE},
        {UI_STATE_NONE, 0, 0, false, 7, A, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 0, true, 7, T, UI_LANGUAGE_REFUSED_USE},
        // Before a login the installation's territory decides.
        {UI_STATE_PREGAME_LOGIN, 5, 0, false, 0, A, UI_LANGUAGE_OK},
        {UI_STATE_PREGAME_LOGIN, 5, 0, false, 7, A, UI_LANGUAGE_OK},
        {UI_STATE_PREGAME_LOGIN, 5, 0, false, 1, A, UI_LANGUAGE_REFUSED_ACCOUNT},
        {UI_STATE_PREGAME_LOGIN, 5, 0, false, 0, T, UI_LANGUAGE_REFUSED_ACCOUNT},
        {UI_STATE_NONE, 6, 0, false, 3, T, UI_LANGUAGE_REFUSED_ACCOUNT},
        {UI_STATE_NONE, 4, 5, false, 3, T, UI_LANGUAGE_OK},
        {UI_STATE_PREGAME_LOGIN, -1, 5, false, 7, A, UI_LANGUAGE_OK},
        // After it, the account's.
        {UI_STATE_GAME, 5, 0, false, 3, T, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 0, false, 7, A, UI_LANGUAGE_REFUSED_TERRITORY},
        {UI_STATE_GAME, 0, 0, false, 9, T, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 5, false, 0, A, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 5, false, 7, A, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 5, false, 1, A, UI_LANGUAGE_REFUSED_ACCOUNT},
        {UI_STATE_PREGAME, 0, 6, false, 0, T, UI_LANGUAGE_REFUSED_ACCOUNT},
        {UI_STATE_CHAR_CREATE, 0, 4, false, 2, T, UI_LANGUAGE_OK},
        {UI_STATE_GAME, 0, 5, true, 0, T, UI_LANGUAGE_OK},
        // The store offers neither language 6 nor the ids from 11.
        {UI_STATE_STORE, 0, 0, false, 6, T, UI_LANGUAGE_REFUSED_STORE},
        {UI_STATE_STORE, 0, 0, false, 10, T, UI_LANGUAGE_OK},
        {UI_STATE_STORE, 0, 0, false, 11, T, UI_LANGUAGE_REFUSED_STORE},
        {UI_STATE_STORE, 0, 0, false, 17, T, UI_LANGUAGE_REFUSED_STORE},
        {UI_STATE_STORE, 0, 0, false, 7, A, UI_LANGUAGE_REFUSED_TERRITORY},
        {UI_STATE_STORE, 0, 0, true, 6, T, UI_LANGUAGE_OK},
    };
    // Each row sets all four inputs again, so rows can be added or moved without affecting one
    // another.
    for (const Case& c : cases) {
        UiLangS().state = c.state;
        UiLanguageTestSetInstallTerritory(c.install);
        pref_test::SetAccount(c.account);
        MissionCliTestSetGameMaster(c.gm);
        // Preset so that a call that leaves the reason unwritten shows up as 99; an allowed
        // language must write UI_LANGUAGE_OK too.
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageIsAvailable(c.language, c.use, &reason), c.reason == UI_LANGUAGE_OK)
            << c.state << " " << c.install << " " << c.account << " " << c.language << " " << c.use;
        EXPECT_EQ(reason, c.reason) << c.state << " " << c.language << " " << c.use;
    }
}

TEST_F(UiLangTest, AChoiceReachesEveryModuleOnce) {
    UiLangS().state = UI_STATE_GAME;
    EXPECT_TRUE(UiLanguageTrySet(LANGUAGE_FRENCH, LANGUAGE_USE_TEXT, nullptr));
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 2);
    EXPECT_EQ(LanguagePrefs(), (std::vector<std::pair<uint32_t, uint32_t>>{{PREF_VALUE_LANGUAGE, 2}}));
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_FRENCH);
    EXPECT_EQ(KcApiGetLanguage(), 2u);
    EXPECT_EQ(UrlGetLanguage(), 2);
    EXPECT_EQ(MissionCliTestGetTextLanguage(), 2u);
    // The flag is 0 for a choice and 1 for a preview, as the preview test shows.
    EXPECT_EQ(Frames(), "2/0");
    EXPECT_EQ(FrameFontGetSelectedSet(), 2);
    // Choosing a text language leaves the speech language unset, as the reset in SetUp left it.
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), UI_LANGUAGE_NONE);

    // The same language again changes nothing.
    UiLanguageSet(LANGUAGE_FRENCH, LANGUAGE_USE_TEXT);
    EXPECT_TRUE(LanguagePrefs().empty());
    EXPECT_EQ(Frames(), "");

    // The further text language is beyond what the servers and the web site know.
    UiLanguageSet(LANGUAGE_FURTHER, LANGUAGE_USE_TEXT);
    // Language 17 reaches the texts and the frames, but the other modules differ in how they pass
    // over it: the client API and the mission client keep French, 2, while the web address
    // language goes back to 0.
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_FURTHER);
    EXPECT_EQ(KcApiGetLanguage(), 2u);
    EXPECT_EQ(UrlGetLanguage(), 0);
    EXPECT_EQ(MissionCliTestGetTextLanguage(), 2u);
    EXPECT_EQ(Frames(), "17/0");
    // Takes the preference written for 17, so that the empty check after the refusal sees only
    // what the refused call did.
    LanguagePrefs();

    // A refused language leaves everything as it was.
    uint32_t reason = 0;
    EXPECT_FALSE(UiLanguageTrySet(LANGUAGE_CHINESE_SIMPLIFIED, LANGUAGE_USE_TEXT, &reason));
    EXPECT_EQ(reason, UI_LANGUAGE_REFUSED_USE);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 17);
    EXPECT_TRUE(LanguagePrefs().empty());

    // Speech: the mission client and its own preference, the texts untouched.
    EXPECT_TRUE(UiLanguageTrySet(LANGUAGE_SPANISH, LANGUAGE_USE_AUDIO, nullptr));
    EXPECT_EQ(LanguagePrefs(), (std::vector<std::pair<uint32_t, uint32_t>>{{PREF_VALUE_LANGUAGE_AUDIO, 5}}));
    EXPECT_EQ(MissionCliTestGetAudioLanguage(), 5u);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_FURTHER);
    EXPECT_EQ(Frames(), "");
}

TEST_F(UiLangTest, DefaultAndResetNeverLeaveTheTextLanguageUnset) {
    struct Case {
        uint32_t state;
        int install;
        int32_t account;
        uint32_t user;
        uint32_t text, audio;
    };
    // Text and speech are settled separately: a Japanese user gets texts in 8 but speech in 0, as
    // Japanese has none. Simplified Chinese fails as text for its use and as speech for territory
    // 0, so both become 0. User language 40 is not in the table and ends as English.
    const Case cases[] = {
        {UI_STATE_GAME, 0, 0, LANGUAGE_GERMAN, 3, 3},
        {UI_STATE_GAME, 0, 0, LANGUAGE_JAPANESE, 8, 0},
        // The user's language refused: the first allowed one.
        {UI_STATE_GAME, 0, 0, LANGUAGE_CHINESE_SIMPLIFIED, 0, 0},
        // No text language may be chosen: the user's own, else English.
        {UI_STATE_GAME, 0, 5, LANGUAGE_GERMAN, 3, 3},
        {UI_STATE_PREGAME_LOGIN, 6, 0, LANGUAGE_KOREAN, 1, 1},
        {UI_STATE_NONE, 5, 0, 40, 0, 0},
    };
    for (const Case& c : cases) {
        // Clears the choice of the row before, so the result comes from this row's inputs alone.
        UiLanguageTestReset();
        UiLangS().state = c.state;
        UiLanguageTestSetInstallTerritory(c.install);
        pref_test::SetAccount(c.account);
        OsTestSetUserLanguage(c.user);
        // The default is asked for before the reset, and the reset must then choose that same text
        // language.
        EXPECT_EQ(UiLanguageGetDefault(), c.text) << c.user;
        UiLanguageReset();
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), int32_t(c.text)) << c.user;
        EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_AUDIO), int32_t(c.audio)) << c.user;
    }
}

TEST_F(UiLangTest, PreviewShowsEnglishWhileHeldAndTheChoiceAfter) {
    UiLangS().state = UI_STATE_GAME;
    UiLanguageSet(LANGUAGE_GERMAN, LANGUAGE_USE_TEXT);
    UiLanguageSet(LANGUAGE_GERMAN, LANGUAGE_USE_AUDIO);
    // Takes what the two choices recorded, so the checks below see the preview's effects alone.
    Frames();
    LanguagePrefs();

    UiLanguageTogglePreview();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 0);
    // A preview changes only the effective language; the chosen one stays German and no preference
    // is written, so ending the preview has something to return to.
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_ENGLISH);
    // English keeps the fonts of the chosen language.
    EXPECT_EQ(Frames(), "0/1");
    EXPECT_EQ(FrameFontGetSelectedSet(), 3);
    EXPECT_TRUE(LanguagePrefs().empty());

    // English already shows: the default (the user's German) instead.
    OsTestSetUserLanguage(LANGUAGE_ITALIAN);
    // The user's language is Italian by now, so the default, 4, can be told from both the chosen
    // German, 3, and the English already showing, 0. Unlike English, it brings its own font set.
    UiLanguageTogglePreview();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 4);
    EXPECT_EQ(Frames(), "4/1");
    EXPECT_EQ(FrameFontGetSelectedSet(), 4);

    UiLanguageEndPreview();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 3);
    EXPECT_EQ(TextGetLanguage(), LANGUAGE_GERMAN);
    EXPECT_EQ(Frames(), "3/1");
    EXPECT_EQ(FrameFontGetSelectedSet(), 3);

    // Released while the chosen language is no longer allowed: the preview stays.
    UiLanguagePreviewDefault();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 4);
    // Territory 5 refuses German as text, so ending the preview cannot go back to it: Italian
    // stays in effect while the chosen language is still 3.
    pref_test::SetAccount(5);
    UiLanguageEndPreview();
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), 4);
    EXPECT_EQ(UiLanguageGet(LANGUAGE_USE_TEXT), 3);

    // A refused preview shows nothing.
    Frames();
    UiLanguageTestReset();
    // The reset has cleared the choice as well, so with the preview refused the effective language
    // is none at all.
    UiLanguageSetPreview(LANGUAGE_CHINESE_SIMPLIFIED, LANGUAGE_CHINESE_SIMPLIFIED, LANGUAGE_USE_TEXT);
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_TEXT), UI_LANGUAGE_NONE);
    EXPECT_EQ(Frames(), "");
    // A choice ends the preview of its use.
    pref_test::SetAccount(0);
    // The account is back in territory 0, where French speech is allowed. If the choice of Spanish
    // did not end this preview, the effective language would still read 2 instead of 5.
    UiLanguageSetPreview(LANGUAGE_FRENCH, LANGUAGE_FRENCH, LANGUAGE_USE_AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 2);
    UiLanguageSet(LANGUAGE_SPANISH, LANGUAGE_USE_AUDIO);
    EXPECT_EQ(UiLanguageGetEffective(LANGUAGE_USE_AUDIO), 5);
}

namespace {

// What the text cache and the downloader were asked for, filled by the two procedure tables below.
struct UiLangFiles {
    std::vector<std::u16string> opened;
    std::vector<std::pair<std::vector<uint32_t>, uint32_t>> requests; // ids, priority word
};
UiLangFiles& UiLangF() {
    static UiLangFiles files;
    return files;
}

// Records the path and reports failure, which is what sends the text cache on to the downloader.
HFile UiLangTestOpen(const char16_t* path) {
    UiLangF().opened.push_back(path);
    return nullptr;
}

const TextFileProcs s_uiLangTextProcs = {
    UiLangTestOpen, [](HFile) { return false; },
    [](HFile, uint32_t*) -> const void* { return nullptr; }, [](HFile, const void*) {},
    [](HFile) {},
};

const DnFileCliProcs s_uiLangFileCli = {
    [] { return 0u; },
    [](uint32_t*) { return 0u; },
    [](FileCliProgress*) { return 0u; },
    [](const uint32_t* ids, uint32_t count, uint32_t word) {
        UiLangF().requests.push_back({std::vector<uint32_t>(ids, ids + count), word});
        return uint32_t(UiLangF().requests.size());
    },
    [](uint32_t) {},
    [](uint32_t) { return 3u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

// Does nothing, as no text can arrive; with the language as parameter it identifies the decode to
// cancel.
void UiLangTestDecoded(uintptr_t, const char16_t*) {}

} // namespace

TEST_F(UiLangTest, EveryLanguageReadsItsOwnStringFilesOf1024Strings) {
    UiLangF() = UiLangFiles();
    TextCacheSetFileProcs(&s_uiLangTextProcs);
    DnFileCliSet(&s_uiLangFileCli);
    DownloadEnable(true);
    UiLanguageRegisterFiles();
    TextSetStringCount(CONST_TEXT_STRING_COUNT, ConstTextGetIdBits());
    // Text id 1500 lies in each language's second file: 1,024 strings a file.
    for (uint32_t language : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 17u}) {
        // Emptied for each language, so a path opened for the one before cannot satisfy the search
        // below.
        UiLangF().opened.clear();
        TextSetLanguage(Language(language));
        TextDecode(TextEncodeId(1500), UiLangTestDecoded, language);
        // Runs the pending decode far enough to try its file; the opened paths are checked only
        // after it.
        TextUpdate(0);
        // 1500 / 1024 is 1, so the string is number 476 of file[1]. The path is searched for among
        // those opened, since the cache may open others as well.
        const char16_t* path = ConstTextGetFiles(language)->file[1];
        ASSERT_TRUE(path) << language;
        EXPECT_NE(std::find(UiLangF().opened.begin(), UiLangF().opened.end(), std::u16string(path)),
                  UiLangF().opened.end())
            << language;
        // The decode is still waiting for a file that never loads, so it is withdrawn before the
        // next language is set.
        TextDecodeCancel(UiLangTestDecoded, language);
    }
    // Missing files are asked of the downloader at the usual priority.
    ASSERT_FALSE(UiLangF().requests.empty());
    EXPECT_EQ(UiLangF().requests[0].second, 1u);
    // Both tables are process-wide; null takes them out again so later tests do not run on these
    // recorders.
    TextCacheSetFileProcs(nullptr);
    DnFileCliSet(nullptr);
}
