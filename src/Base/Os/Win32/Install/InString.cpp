/*
 * Keeps the installer's text pointers in one static table and serves them as narrow text, as
 * UTF-16 or straight into dialog items. IInStrSet fills the table first; the getters read that
 * shared state without locking.
 */
#include "Base/Os/Win32/Install/InInstall.h"

#include "Base/Rtl/Err.h"

namespace {

const char* s_installStrings[IN_STRING_COUNT];
char16_t s_installGameName[MAX_PATH];

} // namespace

void IInStrSet(const char* const texts[IN_STRING_COUNT]) {
    for (uint32_t i = 0; i < IN_STRING_COUNT; ++i)
        s_installStrings[i] = texts[i] ? texts[i] : "";
    // Must follow the loop, because it converts the entry 0 just stored.
    IInStrGet(0, s_installGameName, MAX_PATH);
}

const char* IInStrGet(uint32_t index) {
    ASSERT_MSG(index < IN_STRING_COUNT, "index < arrsize(s_installStrings)");
    // Entries are null until IInStrSet has run, so early callers get an empty text.
    return s_installStrings[index] ? s_installStrings[index] : "";
}

void IInStrGet(uint32_t index, char16_t* dest, uint32_t chars) {
    const char* text = IInStrGet(index);
    if (!chars)
        return;
    int got = MultiByteToWideChar(CP_ACP, 0, text, -1, reinterpret_cast<wchar_t*>(dest), int(chars));
    // The count includes the terminator, hence got - 1; after a failure the index is 0.
    dest[got > 0 ? got - 1 : 0] = 0;
    if (got <= 0 && chars > 1) {
        // Too long: keep what fits.
        dest[0] = 0;
        // Widens byte by byte without the code page: "Setup" with chars 4 becomes "Set".
        for (uint32_t i = 0; i + 1 < chars && text[i]; ++i) {
            dest[i] = static_cast<unsigned char>(text[i]);
            dest[i + 1] = 0;
        }
    }
}

const char16_t* IInStrGetLocalizedGameName() {
    return s_installGameName;
}

void IInStrSetDialogTexts(HWND window, uint32_t count, const int* itemIds,
                          const uint32_t* textIndices) {
    for (uint32_t i = 0; i < count; ++i) {
        HWND item = itemIds[i] ? GetDlgItem(window, itemIds[i]) : window;
        if (item)
            SetWindowTextA(item, IInStrGet(textIndices[i]));
    }
}
