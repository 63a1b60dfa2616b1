// The drop menu with its entries and the owner-drawn toggle that menu buttons are built
// on, and the small skinned controls: bullet, expand button, check button, tab pages,
// selectable text, caption text and the skinned list. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct HandleRec;

// ---- Drop menu ----

// The create parameter of the drop menu: child 0 is the menu button.
struct UiCtlDropMenuCreate {
    FrameProc buttonProc;
    const void* buttonCreateParam;
};
// The create parameter of an entry.
struct UiCtlDropMenuEntryCreate {
    FrameProc iconProc; // null: no icon
    const void* iconCreateParam;
    const char16_t* text; // coded; null: no text
};
// Messages 71 and 72 of the drop menu.
struct UiCtlDropMenuEntryRecord {
    uint32_t value;      // returned when the entry is chosen
    FrameProc entryProc; // null: UiCtlDropMenuEntryFrameProc
    UiCtlDropMenuEntryCreate create;
};
enum : uint32_t {
    UI_CTL_DROP_MENU_MSG_ADD_ENTRY = FRAME_MSG_EX, // const UiCtlDropMenuEntryRecord*
    UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED,       // the same
    UI_CTL_DROP_MENU_MSG_ADD_LINE,                 // result: FrameProc* (null: group header)
    UI_CTL_DROP_MENU_MSG_GET_BUTTON,               // result: FrameId*
    UI_CTL_DROP_MENU_MSG_REFILL,
    UI_CTL_DROP_MENU_MSG_SET_VALUE, // the value as a word
};
enum : uint32_t {
    UI_CTL_DROP_MENU_NOTIFY_FILL = FRAME_NOTIFY_EX, // the list opened: add the entries now
    UI_CTL_DROP_MENU_NOTIFY_CHOSEN,                 // data: the entry's value as a word
};
namespace UiCtlDropMenu {
constexpr int32_t CHILD_BUTTON = 0;
constexpr int32_t CHILD_LIST = 1;
constexpr int32_t LIST_CODE_ENTRY = 0;
constexpr int32_t LIST_CODE_LINE = 1;
constexpr uint32_t LIST_STYLE = 0x4028;
} // namespace UiCtlDropMenu

int UiCtlDropMenuFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlDropMenuEntryFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Owner-drawn toggle ----

// Class messages (a flag or the value as a word); notifications 7 turned on, 6 turned off.
enum : uint32_t {
    UI_CTL_TOGGLE_MSG_SET_HOVER = FRAME_MSG_EX,
    UI_CTL_TOGGLE_MSG_SET_VALUE,
    UI_CTL_TOGGLE_MSG_SET_ON,
};
enum : uint32_t {
    UI_CTL_TOGGLE_NOTIFY_OFF = FRAME_NOTIFY_EX,
    UI_CTL_TOGGLE_NOTIFY_ON,
};
// A toggle with this frame style takes no mouse input and draws no on/off background.
constexpr uint32_t UI_CTL_TOGGLE_STYLE_PASSIVE = 0x1000;
// The paint records the toggle sends itself for the class above to draw (second = value).
enum : uint32_t {
    UI_CTL_TOGGLE_PAINT_BACK_ON = 1,
    UI_CTL_TOGGLE_PAINT_BACK_OFF,
    UI_CTL_TOGGLE_PAINT_HOVER,
    UI_CTL_TOGGLE_PAINT_FACE_ON,
    UI_CTL_TOGGLE_PAINT_FACE_OFF,
};
int UiCtlToggleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Small controls ----

// Class message 75: the flag as a word (image 0 when set, 1 when clear).
constexpr uint32_t UI_CTL_BULLET_MSG_SET = FRAME_MSG_EX + 4;
int UiCtlBulletFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlBtnExpandFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlCheckBtnFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlPageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlPageAreaFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlTabFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlSelectableTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// With this frame style the caption keeps half a line above and below.
constexpr uint32_t UI_CTL_CAPTION_STYLE_SPACED = 0x20000;
int UiCtlCaptionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiCtlListProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test views of the class-wide image lists (null outside the class's life).
HandleRec* UiCtlBulletTestGetImageList();
HandleRec* UiCtlBtnExpandTestGetImageList();
