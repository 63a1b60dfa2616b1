// The input-method layer of the device window: the input method manager (IMM32,
// loaded at run time) or the text services' text store, chosen by keyboard layout.
// The input method's state reaches the game's edit controls as OsMsg records with
// data blocks (OsImeBlock.h); its own windows are suppressed. Game thread only.
#pragma once

#include "Base/Os/OsInput.h"

#include <windows.h>

#include <imm.h>

// Language of the current input method.
enum IME_LANG : uint32_t {
    IME_LANG_NONE = 0,
    IME_LANG_KOR = 1,
    IME_LANG_CHT = 2,
    IME_LANG_CHS = 3,
    IME_LANG_JPN = 4,
};

// Life of the layers with the device window: init before the window is created,
// attach once it exists, shut down on its WM_DESTROY.
void ImeInit();
void ImeAttachWindow(HWND window);
void ImeShutdown(HWND window);
// The display is going exclusive full screen (true) or leaving it (false).
void ImeOnDisplayModeChange(bool fullScreen);

// Window commands of the device window (its input-method sub-commands 0-6).
void ImeDisable(HWND window);
void ImeEnable(HWND window);
void ImeCancelCandidates(HWND window, uint32_t index);
void ImeSelectCandidate(HWND window, uint32_t index, uint32_t which);
// Selects the candidate and starts the list's page there.
void ImeSelectCandidatePage(HWND window, uint32_t index, uint32_t which);
void ImeCancelComposition(HWND window);
void ImeCompleteComposition(HWND window);

// Filter of every device-window message before it is queued; may store a data block
// in the record's extra word. Nonzero: the message skips the default window procedure.
int ImeFilterMessage(OsInputRecord* record);
// Translators of input-method messages (WM_IME_*, WM_INPUTLANGCHANGE, 0x8002) and of
// the text-services records (0x8004-0x800A).
bool ImeTranslateMessage(const OsInputRecord* record, OsMsg* osMsg);
bool ImeTranslateServiceMessage(const OsInputRecord* record, OsMsg* osMsg);
void ImeOnSetFocus(HWND window);
void ImeOnKillFocus();

// The text services' message pump and keystroke manager, while the framework is active.
bool ImeServicesActive();
// PeekMessage without removal / GetMessage through the framework's pump.
bool ImeServicesPeekMessage(MSG* msg);
BOOL ImeServicesGetMessage(MSG* msg);
// Offers a WM_KEYDOWN / WM_KEYUP to the keystroke manager; true when it ate the key.
bool ImeServicesEatKey(const MSG* msg);
// The input method's real virtual key of a VK_PROCESSKEY message; 0 when unknown.
uint32_t ImeGetVirtualKey(HWND window);

// Services of the game's edit controls.
void ImeNextPage();
void ImePrevPage();
void ImeSetText(const char16_t* text, uint32_t count);
void ImeSetCaretRect(int left, int top, int right, int bottom);
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);

// IME_LANG of a language id (primary language and sublanguage).
uint32_t ImeLanguageOf(uint32_t langId);

// ---- Test seams (never armed by the product) ----

// The input method manager's entry points and those of the input method's own DLL,
// loaded by name; a missing one is null and every call through it is skipped.
struct ImeImmProcs {
    HIMC(WINAPI* getContext)(HWND);
    BOOL(WINAPI* releaseContext)(HWND, HIMC);
    HIMC(WINAPI* associateContext)(HWND, HIMC);
    HIMC(WINAPI* createContext)();
    BOOL(WINAPI* destroyContext)(HIMC);
    void*(WINAPI* lockIMC)(HIMC);
    BOOL(WINAPI* unlockIMC)(HIMC);
    void*(WINAPI* lockIMCC)(HIMCC);
    BOOL(WINAPI* unlockIMCC)(HIMCC);
    DWORD(WINAPI* getIMCCSize)(HIMCC);
    BOOL(WINAPI* getConversionStatus)(HIMC, DWORD*, DWORD*);
    BOOL(WINAPI* getOpenStatus)(HIMC);
    LONG(WINAPI* getCompositionStringW)(HIMC, DWORD, void*, DWORD);
    DWORD(WINAPI* getCandidateListW)(HIMC, DWORD, CANDIDATELIST*, DWORD);
    UINT(WINAPI* getIMEFileNameA)(HKL, char*, UINT);
    UINT(WINAPI* getVirtualKey)(HWND);
    BOOL(WINAPI* notifyIME)(HIMC, DWORD, DWORD, DWORD);
    BOOL(WINAPI* disableTextFrameService)(DWORD);
    void(WINAPI* restoreToolbarWnd)(DWORD);
    DWORD(WINAPI* hideToolbarWnd)();
    // The input method's own DLL.
    UINT(WINAPI* getReadingString)(HIMC, UINT, WCHAR*, INT*, BOOL*, UINT*);
    BOOL(WINAPI* showReadingWindow)(HIMC, BOOL);
    // Its version resource (version.dll).
    DWORD(WINAPI* getFileVersionInfoSizeA)(const char*, DWORD*);
    BOOL(WINAPI* getFileVersionInfoA)(const char*, DWORD, DWORD, void*);
};
// Non-null: the layers use these procedures in place of the libraries, take `layout`
// as the current keyboard layout, and never start the real text services; with
// `servicesAvailable` they act as if those had come up. Null: back to the libraries
// (set between ImeShutdown and ImeInit).
void ImeTestSetImmProcs(const ImeImmProcs* procs, HKL layout, bool servicesAvailable);
// The layer's view of the current language (IME_LANG_*), the own context, and
// whether the candidates are open.
uint32_t ImeTestGetLanguage();
HIMC ImeTestGetOwnContext();
bool ImeTestCandidatesOpen();
// The edit record's composition range and cursor, and its text (count with the
// terminator).
void ImeTestGetEdit(uint32_t* start, uint32_t* end, uint32_t* cursor, const char16_t** text,
                    uint32_t* count);
