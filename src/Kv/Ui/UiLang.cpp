#include "Kv/Ui/UiLang.h"

int32_t UiLanguageGet(int32_t /*use*/) {
    return UI_LANGUAGE_NONE;
}
int32_t UiLanguageGetEffective(int32_t /*use*/) {
    return UI_LANGUAGE_NONE;
}
bool UiLanguageIsAvailable(uint32_t /*language*/, int32_t /*use*/, uint32_t* /*reason*/) {
    return true;
}
bool UiLanguageTrySet(uint32_t /*language*/, int32_t /*use*/, uint32_t* /*reason*/) {
    return true;
}
void UiLanguageSet(uint32_t /*language*/, int32_t /*use*/) {}
uint32_t UiLanguageGetDefault() {
    return 0;
}
void UiLanguageReset() {}
void UiLanguageSetPreview(uint32_t /*language*/, uint32_t /*alternate*/, int32_t /*use*/) {}
void UiLanguageTogglePreview() {}
void UiLanguageEndPreview() {}
void UiLanguagePreviewDefault() {}
void UiLanguageRegisterFiles() {}
void UiLanguageTestReset() {}
