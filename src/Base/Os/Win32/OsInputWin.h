// Window input inside the Windows layer: the translator shared by the device window's
// queue and the native dialog windows, and the seams the tests arm.
#pragma once

#include "Base/Os/OsInput.h"

#include <windows.h>
#include <xinput.h>

// Turns one window-message record into an OsMsg (fields set by type, the rest left
// as the caller cleared them); false when the record yields none.
bool OsInputTranslate(const OsInputRecord* record, OsMsg* osMsg);
// True for an input method's hot key (its real virtual key with the states of Ctrl
// and Shift) that the pump keeps from the window.
bool OsInputIsBlockedImeKey(uint32_t vKey, bool ctrl, bool shift);

// Test seams (never armed by the product).
// The queue's byte count, read position and close index (-1: none).
void OsInputTestGetQueue(uint32_t* bytes, uint32_t* readPos, int32_t* closeIndex);
// Stands in for XInput's XInputGetState; null goes back to the library (loaded once).
using OsInputXInputGetStateProc = DWORD(WINAPI*)(DWORD index, XINPUT_STATE* state);
void OsInputTestSetXInputGetState(OsInputXInputGetStateProc proc);
// The cursor-lock state: locked flag and the basis point.
bool OsInputTestGetCursorLock(POINT* basis);
