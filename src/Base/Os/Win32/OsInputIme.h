// What window input needs of the input-method layers (IMM32 and the text services).
// Until those layers exist, OsInputIme.cpp answers for them as if no input method
// were installed: nothing is filtered, translated or eaten.
#pragma once

#include "Base/Os/OsInput.h"

#include <windows.h>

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
