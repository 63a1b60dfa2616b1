// The text-services back end of the input-method layer: the focused edit exposed to
// the Text Services Framework as one text store. Reached only through OsInputIme.cpp,
// which decides when it is used. Game thread only.
#pragma once

#include <windows.h>

#include <cstdint>

// False when the framework cannot be started (the input method manager is used).
bool CtfInit();
void CtfAttach(HWND window);
// Unadvises every sink, releases every object and uninitializes COM.
void CtfShutdown();
// The thread manager's focus goes to the text store's document / the empty one; then
// the open state is refreshed for the current language.
void CtfActivate();
void CtfDeactivate();
// Records are queued only while the device window has the focus.
void CtfSetFocused(bool focused);
// On: the framework shows its own candidate and reading windows, nothing is queued.
void CtfSetNativeUi(bool on);

// Edit services.
void CtfSetText(const char16_t* text, uint32_t count);
void CtfSetSelection(uint32_t caret, uint32_t a, uint32_t b);
void CtfSetCaretRect(int left, int top, int right, int bottom);
// Window commands.
void CtfCancelCandidates();
void CtfSelectCandidate(uint32_t index);
void CtfCancelComposition();
void CtfCompleteComposition();

// The framework's message pump and keystroke manager.
bool CtfPeekMessage(MSG* msg);
BOOL CtfGetMessage(MSG* msg);
bool CtfEatKey(const MSG* msg);

// For tests: the framework's managers were created / the text store is attached.
bool CtfTestStarted();
bool CtfTestAttached();
