/*
 * Keeps a chosen, a previewed and a held language for text and for speech, and passes changes on
 * to the modules that show or send them. IUiLangTest decides what may be chosen, from the UI
 * state, the game master flag and a territory; the default search, the preview and the restore ask
 * it too. UiLanguageSet checks only the range, so a caller that needs the regional rules goes
 * through UiLanguageTrySet. UiLanguageApplyDefault fills the held slots that
 * UiLanguageRestorePending later empties, so they are called in that order.
 */
#include "Kv/Ui/UiLang.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Services/Url.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstText.h"
#include "Kv/Download/Download.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiApi.h"

#include <iterator>

// The installation's territory (-1 when none is recorded); platform part.
int IUiLanguageGetInstallTerritory();

namespace {

constexpr uint32_t UI_LANG_TRADITIONAL = LANGUAGE_CHINESE_TRADITIONAL;
constexpr uint32_t UI_LANG_SIMPLIFIED = LANGUAGE_CHINESE_SIMPLIFIED;
constexpr uint32_t UI_LANG_STORE_FIRST_REFUSED = 11;
constexpr uint32_t UI_LANG_DEFAULT_LAST = 10;
constexpr uint32_t UI_LANG_STRINGS_PER_FILE = 1024;
// Marks that no test value is set. It cannot be -1, because -1 is a real answer: no territory is
// recorded.
constexpr int UI_LANG_INSTALL_FROM_SYSTEM = 0x7FFFFFFF;

// The languages that have string files, in the order they are registered.
constexpr uint32_t s_uiLangFileOrder[] = {0, 1, 2, 3, 4, 5, 6, 8, 17, 7, 9, 10};

int32_t s_uiLangChosen[LANGUAGE_USES] = {UI_LANGUAGE_NONE, UI_LANGUAGE_NONE};
// Overrides the chosen language in UiLanguageGetEffective while it is set; it is never written to
// the preferences.
int32_t s_uiLangPreview[LANGUAGE_USES] = {UI_LANGUAGE_NONE, UI_LANGUAGE_NONE};
int32_t s_uiLangPending[LANGUAGE_USES] = {UI_LANGUAGE_NONE, UI_LANGUAGE_NONE};
int s_uiLangTestInstallTerritory = UI_LANG_INSTALL_FROM_SYSTEM;

bool IUiLangIsValid(uint32_t language) {
    return language < LANGUAGES;
}

bool IUiLangIsValidId(int32_t language) {
    return language >= 0 && IUiLangIsValid(uint32_t(language));
}

// The unsigned cast turns a negative use into a huge number, so one comparison guards both ends of
// the array index.
void IUiLangAssertUse(int32_t use) {
    ASSERT_MSG(uint32_t(use) < uint32_t(LANGUAGE_USES), "(unsigned)use < LANGUAGE_USES");
}

int IUiLangInstallTerritory() {
    return s_uiLangTestInstallTerritory != UI_LANG_INSTALL_FROM_SYSTEM
               ? s_uiLangTestInstallTerritory
               : IUiLanguageGetInstallTerritory();
}

bool IUiLangIsRestrictedTerritory(int territory) {
    return territory == 5 || territory == 6;
}

// Territories 5 and 6 have the simplified script only (and English speech).
bool IUiLangTerritoryAllows(uint32_t language, int32_t use) {
    return language == UI_LANG_SIMPLIFIED || (use == LANGUAGE_USE_AUDIO && language == 0);
}

// The order of the tests decides which reason is reported. Text refuses language 7 as a matter of
// use, so the exceptions in IUiLangTerritoryAllows can only help speech, and in territories 5 and
// 6 the territory rule refuses every text language.
uint32_t IUiLangTest(uint32_t language, int32_t use) {
    bool base = use == LANGUAGE_USE_TEXT ? language != UI_LANG_SIMPLIFIED : LangIsValid(language);
    // An id that is no language at all (a damaged preference) is no language of the use.
    if (!base || !IUiLangIsValid(language))
        return UI_LANGUAGE_REFUSED_USE;
    uint32_t state = UiGetState();
    // In these two states the installation's territory stands in for the account's. An unrecorded
    // territory (-1) is not restricted, so it refuses nothing here.
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_NONE) {
        if (IUiLangIsRestrictedTerritory(IUiLangInstallTerritory()) &&
            !IUiLangTerritoryAllows(language, use))
            return UI_LANGUAGE_REFUSED_ACCOUNT;
        return UI_LANGUAGE_OK;
    }
    // A game master skips the store and territory rules, but not the use and range checks above.
    if (MissionCliIsGameMaster())
        return UI_LANGUAGE_OK;
    // Tested before the account's territory, so a language that both rules refuse is reported as a
    // store refusal.
    if (state == UI_STATE_STORE &&
        (language >= UI_LANG_STORE_FIRST_REFUSED || language == UI_LANG_TRADITIONAL))
        return UI_LANGUAGE_REFUSED_STORE;
    if (IUiLangIsRestrictedTerritory(KcApiGetAccountTerritory()))
        return IUiLangTerritoryAllows(language, use) ? UI_LANGUAGE_OK
                                                     : UI_LANGUAGE_REFUSED_ACCOUNT;
    // Text has already been refused for language 7, so this refusal is reached for speech alone.
    return language == UI_LANG_SIMPLIFIED ? UI_LANGUAGE_REFUSED_TERRITORY : UI_LANGUAGE_OK;
}

bool IUiLangAllowed(uint32_t language, int32_t use) {
    return IUiLangTest(language, use) == UI_LANGUAGE_OK;
}

void IUiLangDownload(uint32_t fileId) {
    DownloadRequest(1, &fileId, 0);
}

} // namespace

int32_t UiLanguageGet(int32_t use) {
    IUiLangAssertUse(use);
    return s_uiLangChosen[use];
}

int32_t UiLanguageGetEffective(int32_t use) {
    IUiLangAssertUse(use);
    return s_uiLangPreview[use] != UI_LANGUAGE_NONE ? s_uiLangPreview[use] : s_uiLangChosen[use];
}

bool UiLanguageIsAvailable(uint32_t language, int32_t use, uint32_t* reason) {
    IUiLangAssertUse(use);
    uint32_t result = IUiLangTest(language, use);
    if (reason)
        *reason = result;
    return result == UI_LANGUAGE_OK;
}

bool UiLanguageTrySet(uint32_t language, int32_t use, uint32_t* reason) {
    if (!UiLanguageIsAvailable(language, use, reason))
        return false;
    UiLanguageSet(language, use);
    return true;
}

void UiLanguageSet(uint32_t language, int32_t use) {
    ASSERT_MSG(IUiLangIsValid(language), "ValidateLanguage(language)");
    IUiLangAssertUse(use);
    // Setting the same language again touches neither the preferences nor the modules. The first
    // call after start gets past this, since the slot holds -1.
    if (s_uiLangChosen[use] == int32_t(language))
        return;
    // The slots change before the modules are told, so UiLanguageGetEffective already returns the
    // new language during the calls below.
    s_uiLangChosen[use] = int32_t(language);
    s_uiLangPreview[use] = UI_LANGUAGE_NONE;
    s_uiLangPending[use] = UI_LANGUAGE_NONE;
    if (use == LANGUAGE_USE_TEXT) {
        PrefSetValue(PREF_VALUE_LANGUAGE, language);
        TextSetLanguage(Language(language));
        // Ids above NET_LANGUAGE_LAST are not given to the account interface; the other modules
        // still get them.
        if (language <= NET_LANGUAGE_LAST)
            KcApiSetLanguage(language);
        UrlSetLanguage(int(language));
        MissionCliSetTextLanguage(language);
        FrameSetLanguage(language, 0);
    } else {
        MissionCliSetAudioLanguage(language);
        PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language);
    }
}

// Tries the system user's language, then the lowest allowed id from 0 to 10. With the store up, a
// user language of 12 is refused, and the search returns 0 if English is allowed.
uint32_t UiLanguageGetDefault() {
    uint32_t user = OsGetUserLanguage();
    if (IUiLangAllowed(user, LANGUAGE_USE_TEXT))
        return user;
    for (uint32_t language = 0; language <= UI_LANG_DEFAULT_LAST; ++language) {
        if (IUiLangAllowed(language, LANGUAGE_USE_TEXT))
            return language;
    }
    // Nothing may be chosen (territories 5 and 6): the user's own language still reads
    // best, and a language the tables lack falls back to English.
    return IUiLangIsValid(user) ? user : 0;
}

// Text is set first because speech follows it: a text language that has no speech is mapped to one
// by LangResolve.
void UiLanguageReset() {
    UiLanguageSet(UiLanguageGetDefault(), LANGUAGE_USE_TEXT);
    uint32_t text = uint32_t(s_uiLangChosen[LANGUAGE_USE_TEXT]);
    UiLanguageSet(LangIsValid(text) ? text : LangResolve(text), LANGUAGE_USE_AUDIO);
}

void UiLanguageApplyDefault() {
    int32_t held[LANGUAGE_USES];
    // Read before the reset, because UiLanguageSet clears the held slot. A slot already held wins
    // over the chosen language, so a second call does not replace the player's choice with the
    // default. With text 12 chosen and a default of 0, the first call holds 12, and the second
    // finds 12 again.
    for (int32_t use = 0; use < LANGUAGE_USES; ++use)
        held[use] = s_uiLangPending[use] != UI_LANGUAGE_NONE ? s_uiLangPending[use] : s_uiLangChosen[use];
    UiLanguageReset();
    for (int32_t use = 0; use < LANGUAGE_USES; ++use)
        s_uiLangPending[use] = held[use] != s_uiLangChosen[use] ? held[use] : UI_LANGUAGE_NONE;
}

void UiLanguageRestorePending() {
    for (int32_t use = 0; use < LANGUAGE_USES; ++use) {
        const int32_t held = s_uiLangPending[use];
        // Emptied before the check, so a language still refused at this point is dropped and not
        // tried again later.
        s_uiLangPending[use] = UI_LANGUAGE_NONE;
        if (IUiLangIsValidId(held) && IUiLangAllowed(uint32_t(held), use))
            UiLanguageSet(uint32_t(held), use);
    }
}

void UiLanguageSetPreview(uint32_t language, uint32_t alternate, int32_t use) {
    ASSERT_MSG(IUiLangIsValid(language), "ValidateLanguage(primaryLanguage)");
    ASSERT_MSG(IUiLangIsValid(alternate), "ValidateLanguage(alternateLanguage)");
    IUiLangAssertUse(use);
    // Asking for the language already in effect gives the alternate, which makes a repeated call a
    // toggle. With a default of 2, UiLanguageTogglePreview goes from English to 2, and from
    // anything else to English.
    uint32_t preview = UiLanguageGetEffective(use) == int32_t(language) ? alternate : language;
    if (!IUiLangAllowed(preview, use))
        return;
    s_uiLangPreview[use] = int32_t(preview);
    if (use == LANGUAGE_USE_TEXT) {
        TextSetLanguage(Language(preview));
        FrameSetLanguage(preview, preview == LANGUAGE_ENGLISH ? 3 : 2);
    }
}

void UiLanguageTogglePreview() {
    UiLanguageSetPreview(LANGUAGE_ENGLISH, UiLanguageGetDefault(), LANGUAGE_USE_TEXT);
}

void UiLanguageEndPreview() {
    for (int32_t use = 0; use < LANGUAGE_USES; ++use) {
        int32_t chosen = s_uiLangChosen[use];
        // A preview stays up when there is no chosen language to return to, or when the check
        // below finds the chosen one no longer allowed.
        if (!IUiLangIsValidId(s_uiLangPreview[use]) || !IUiLangIsValidId(chosen))
            continue;
        if (!IUiLangAllowed(uint32_t(chosen), use))
            continue;
        s_uiLangPreview[use] = UI_LANGUAGE_NONE;
        if (use == LANGUAGE_USE_TEXT) {
            TextSetLanguage(Language(chosen));
            FrameSetLanguage(uint32_t(chosen), 2);
        }
    }
}

void UiLanguagePreviewDefault() {
    uint32_t language = UiLanguageGetDefault();
    // Passing the same language twice disables the toggle, so the default is previewed whatever is
    // in effect.
    UiLanguageSetPreview(language, language, LANGUAGE_USE_TEXT);
}

void UiLanguageRegisterFiles() {
    TextSetDownloadProc(IUiLangDownload, UI_LANG_STRINGS_PER_FILE);
    for (uint32_t language : s_uiLangFileOrder)
        TextSetLanguageFiles(Language(language), CONST_TEXT_FILES_PER_LANGUAGE,
                             ConstTextGetFiles(language)->file);
}

void UiLanguageTestReset() {
    // Written directly rather than through UiLanguageSet, which would store preferences and call
    // the modules.
    for (int32_t use = 0; use < LANGUAGE_USES; ++use)
        s_uiLangChosen[use] = s_uiLangPreview[use] = s_uiLangPending[use] = UI_LANGUAGE_NONE;
    s_uiLangTestInstallTerritory = UI_LANG_INSTALL_FROM_SYSTEM;
}

void UiLanguageTestSetInstallTerritory(int territory) {
    s_uiLangTestInstallTerritory = territory;
}

int UiLanguageGetInstallTerritory() {
    return IUiLangInstallTerritory();
}
