// Unicode text to and from the clipboard (the edit controls' cut, copy and paste).
// The clipboard is opened and closed within each call.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Appends at most maxChars - 1 characters of the clipboard's text and a terminator
// to the empty array; gives the array's characters (1 when there is no text).
uint32_t OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text);
// Replaces the clipboard's contents with the text; nothing when the clipboard cannot
// be opened or emptied.
void OsClipboardSetText(const char16_t* text);
