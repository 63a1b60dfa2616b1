// The languages the client uses for its texts and for its speech: the regional rules
// on which may be chosen, applying a choice to every module that shows or sends it,
// and the held-key preview of the default language. Game thread only.
#pragma once

#include <cstdint>

enum : int32_t {
    LANGUAGE_USE_TEXT = 0,
    LANGUAGE_USE_AUDIO = 1,
};
constexpr int32_t LANGUAGE_USES = 2;
// A use without a chosen (or previewed) language.
constexpr int32_t UI_LANGUAGE_NONE = -1;

// Why a language may not be chosen.
enum : uint32_t {
    UI_LANGUAGE_OK = 0,
    UI_LANGUAGE_REFUSED_TERRITORY = 1, // language 7 outside its territories
    UI_LANGUAGE_REFUSED_USE = 2,       // not a language of that use
    UI_LANGUAGE_REFUSED_STORE = 3,     // not offered while the store is up
    UI_LANGUAGE_REFUSED_ACCOUNT = 4,   // the account's territory allows only language 7
};

int32_t UiLanguageGet(int32_t use);
int32_t UiLanguageGetEffective(int32_t use);
bool UiLanguageIsAvailable(uint32_t language, int32_t use, uint32_t* reason);
bool UiLanguageTrySet(uint32_t language, int32_t use, uint32_t* reason);
void UiLanguageSet(uint32_t language, int32_t use);
uint32_t UiLanguageGetDefault();
void UiLanguageReset();
// A language refused while the store is up: the default takes its place and the chosen
// languages are held until the store ends, when they come back if they are allowed then.
// A choice made meanwhile replaces what is held for its use.
void UiLanguageApplyDefault();
void UiLanguageRestorePending();
void UiLanguageSetPreview(uint32_t language, uint32_t alternate, int32_t use);
void UiLanguageTogglePreview();
void UiLanguageEndPreview();
void UiLanguagePreviewDefault();
void UiLanguageRegisterFiles();

// Tests: both uses back to none without side effects, and the installation's
// territory read from the installation again.
void UiLanguageTestReset();
// Tests: the installation's territory as the rules see it.
void UiLanguageTestSetInstallTerritory(int territory);
// The installation's territory as the rules see it (-1 without an installation).
int UiLanguageGetInstallTerritory();
