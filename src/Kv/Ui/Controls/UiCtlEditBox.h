// The game's skin of the engine's edit box (background by focus, caret and selection,
// text colours, the input-method indicator, the caps-lock bubble), the auto-complete
// edit of the chat line with its candidate list, and the skins of the input-method
// candidate and reading windows. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct HandleRec;

// Pushed onto an edit frame (UiCtlEditFrameProc does it on create).
int UiCtlEditBox(const FrameMsgHdr* hdr, const void* param, void* result);

// The chat line's edit: the engine's auto-complete edit with the game's skins.
int UiCtlEditAutoFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The auto-complete candidate list's background.
int UiCtlAutoListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Input-method windows.
int UiCtlImeCandFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlImeReadingFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlImeCandNextPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlImeCandPrevPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlImeCandEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlImeCandPageTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The indicator image of an input-method language and state word; asserts on a high
// state word of a language other than the two Chinese ones.
uint32_t UiCtlEditBoxImeImage(uint32_t imeLang, uint32_t state);

// Test views: the class-wide caret and selection materials and the indicator list
// (null outside the class's life).
HandleRec* UiCtlEditBoxTestGetMaterial(bool selection);
HandleRec* UiCtlEditBoxTestGetImeImageList();
