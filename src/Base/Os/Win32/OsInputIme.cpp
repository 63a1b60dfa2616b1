// Stand-in for the input-method layers while none is built: no input method.
#include "Base/Os/Win32/OsInputIme.h"

void ImeInit() {}

void ImeAttachWindow(HWND) {}

void ImeShutdown(HWND) {}

void ImeOnDisplayModeChange(bool) {}

void ImeDisable(HWND) {}

void ImeEnable(HWND) {}

void ImeCancelCandidates(HWND, uint32_t) {}

void ImeSelectCandidate(HWND, uint32_t, uint32_t) {}

void ImeSelectCandidatePage(HWND, uint32_t, uint32_t) {}

void ImeCancelComposition(HWND) {}

void ImeCompleteComposition(HWND) {}

int ImeFilterMessage(OsInputRecord*) {
    return 0;
}

bool ImeTranslateMessage(const OsInputRecord*, OsMsg*) {
    return false;
}

bool ImeTranslateServiceMessage(const OsInputRecord*, OsMsg*) {
    return false;
}

void ImeOnSetFocus(HWND) {}

void ImeOnKillFocus() {}

bool ImeServicesActive() {
    return false;
}

bool ImeServicesPeekMessage(MSG*) {
    return false;
}

BOOL ImeServicesGetMessage(MSG* msg) {
    return GetMessageA(msg, nullptr, 0, 0);
}

bool ImeServicesEatKey(const MSG*) {
    return false;
}

uint32_t ImeGetVirtualKey(HWND) {
    return 0;
}

void ImeNextPage() {}

void ImePrevPage() {}

void ImeSetText(const char16_t*, uint32_t) {}

void ImeSetCaretRect(int, int, int, int) {}

void ImeSetSelection(uint32_t, uint32_t, uint32_t) {}
