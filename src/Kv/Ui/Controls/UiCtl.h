// The game's skinned controls: the dialog frame, buttons, the tooltip frame and the
// skins of the engine's scroll bars, sliders, drop-down lists, title strips, panels and
// edit boxes. Each is a frame procedure over an engine control that answers its paint
// records and skin requests with the game's art. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- Dialog frame ----

// Dialog style: the class flags given with FrameAddClass(frame, UiCtlDlgProc, style).
constexpr uint32_t UI_CTL_DLG_STYLE_CLOSE = 0x01;
constexpr uint32_t UI_CTL_DLG_STYLE_NO_ESCAPE = 0x02;
constexpr uint32_t UI_CTL_DLG_STYLE_NO_RECT_NOTIFY = 0x04;
constexpr uint32_t UI_CTL_DLG_STYLE_SIZE_X = 0x08;
constexpr uint32_t UI_CTL_DLG_STYLE_SIZE_Y = 0x10;
constexpr uint32_t UI_CTL_DLG_STYLE_NO_MARGIN = 0x20;
constexpr uint32_t UI_CTL_DLG_STYLE_TITLE = 0x40;
constexpr uint32_t UI_CTL_DLG_STYLE_TRANSLUCENT = 0x80;

// Parameter: pointer to an ARGB tint colour (dialog and tooltip frames).
constexpr uint32_t UI_CTL_DLG_MSG_SET_COLOR = 0x7FFFFFFF;
// Broadcast when the user ends a move or a resize; data: pointer to the frame id.
constexpr uint32_t UI_MSG_DIALOG_RECT_CHANGED = 0x10000083;
// The flag preference that turns the Escape hotkey of dialogs off.
constexpr uint32_t UI_CTL_DLG_PREF_NO_ESCAPE = 69;

// Makes the frame a message box whose buttons and text wear the game's skins.
int UiCtlDlgFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The dialog frame itself, pushed with FrameAddClass or named as a base.
int UiCtlDlgProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Escape (without modifiers) closes the frame while both flags are set and flag
// preference 69 is clear.
void UiCtlDlgUpdateCloseHotkey(FrameId frameId, uint32_t closeFlag, uint32_t escapeFlag);

// ---- Buttons ----

// Class flags of UiCtlBtnProc (FrameSetClassFlags).
constexpr uint32_t UI_CTL_BTN_FLAG_COMPACT = 0x01;
constexpr uint32_t UI_CTL_BTN_FLAG_MIN_WIDTH_100 = 0x02;
constexpr uint32_t UI_CTL_BTN_FLAG_MIN_WIDTH_120 = 0x04;
// Frame styles of the engine button the skin reads.
constexpr uint32_t UI_CTL_BTN_STYLE_PUSH = 0x20000;
constexpr uint32_t UI_CTL_BTN_STYLE_EMPHASIS = 0x4000;
constexpr uint32_t UI_CTL_BTN_STYLE_EMPHASIS2 = 0x400000;

int UiCtlBtnProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Tooltip frame ----

// Class flags of UiCtlTipProc.
constexpr uint32_t UI_CTL_TIP_FLAG_CLOSE = 0x01;

int UiCtlTipProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Control skins ----

int UiCtlViewProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlScrollProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlSliderProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlDropListProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlDropListListProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlTitleTextProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Class flags of UiCtlPanelProc: the first that is set picks the look.
constexpr uint32_t UI_CTL_PANEL_FLAG_OVERLAY = 0x01;
constexpr uint32_t UI_CTL_PANEL_FLAG_DARK = 0x02;
constexpr uint32_t UI_CTL_PANEL_FLAG_LIGHT = 0x04;
constexpr uint32_t UI_CTL_PANEL_FLAG_INSET = 0x08;
constexpr uint32_t UI_CTL_PANEL_FLAG_ALT = 0x10;
constexpr uint32_t UI_CTL_PANEL_FLAG_HALF = 0x20; // half transparent
int UiCtlPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);

int UiCtlEditFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The labelled edit box: the create parameter points at this record.
struct UiCtlLabelEditCreate {
    uint32_t editStyle;
    const char16_t* label; // coded
};
enum : uint32_t {
    UI_CTL_LABEL_EDIT_MSG_GET_LABEL_SIZE = 83, // result: Coord2f
    UI_CTL_LABEL_EDIT_MSG_SET_LABEL_COLOR = 84,
};
int UiCtlLabelEditProc(const FrameMsgHdr* hdr, const void* param, void* result);
// {0, 0} when unanswered.
Coord2f UiCtlLabelEditGetLabelSize(FrameId frameId);
