// The pregame frame: child 5 of the Game frame, shown before a character enters the
// world. A full-screen 3-D stage with three lights and an orbiting camera, on which the
// account's characters stand one at a time, under the login, character-select,
// character-type and download-status panels. It builds a character model for every
// character the character-select panel reports, loads their equipment as the files
// arrive, answers the pregame UI states and relays the panels' notifications to the
// Game frame. One pregame frame at a time; game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Smooth.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

class CCharModel;

// Class messages (FrameSendMessage).
enum : uint32_t {
    UI_PREGAME_MSG_CREATE_ENDED = FRAME_MSG_EX, // 71
    UI_PREGAME_MSG_CREATE_BEGIN,                // 72, result: u32 1 begun, 0 refused
    UI_PREGAME_MSG_GET_CREATE_HEIGHT,           // 73, result: float
    UI_PREGAME_MSG_GET_CREATE_SPAN,             // 74, result: float[2]
    UI_PREGAME_MSG_SET_CREATE_APPEARANCE,       // 75, parameter: the appearance word
    UI_PREGAME_MSG_SET_CREATE_PART,             // 76, parameter: const UiPregamePart*
    UI_PREGAME_MSG_SHOW_CREATE,                 // 77, parameter: 0 or 1
    UI_PREGAME_MSG_GET_CREATE_SLOT,             // 78, result: u32
    UI_PREGAME_MSG_GET_STATE,                   // 79, result: a UiState word
    // 80 is unused.
    UI_PREGAME_MSG_LOGIN_DONE = FRAME_MSG_EX + 10, // 81
    UI_PREGAME_MSG_SET_CAMERA_MODE,                // 82, parameter: 0..3
    UI_PREGAME_MSG_REFRESH_LIST,                   // 83
    UI_PREGAME_MSG_SHOW_PANEL,                     // 84, parameter: 0 or 1
};
static_assert(UI_PREGAME_MSG_SHOW_PANEL == 84);

// Children by code.
enum : int32_t {
    UI_PREGAME_CHILD_LOGIN = 0,
    UI_PREGAME_CHILD_CHAR_SELECT = 1,
    UI_PREGAME_CHILD_CHAR_TYPE = 2,
    UI_PREGAME_CHILD_DN_STAT = 3,
};

struct UiPregamePart {
    uint32_t value;
    uint32_t index;
};

// Camera modes: 0 login and character type (circling), 1 and 2 for character creation,
// 3 character select.
constexpr uint32_t UI_PREGAME_CAMERA_MODES = 4;

int UiPregameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
void UiPregameGetState(uint32_t* state);

// What the frame's scene holds, for tests and the bench; false without a pregame frame.
constexpr uint32_t UI_PREGAME_NAME_CHARS = 20;
struct UiPregameView {
    uint32_t cameraMode;
    SmoothSpring pitch, yaw, distance, fov;
    SmoothSpring2 offset;
    Coord3f eye, lookAt;
    Coord3f origin, facing;
    float modelHeight;
    float modelSpan[2];
    uint32_t selected;
    uint32_t savedSelected;
    uint32_t charCreation;
    uint32_t createSlot;
    uint32_t slotCount;
    uint32_t deferredCount;
};
bool UiPregameGetView(UiPregameView* view);
// Slot `index`'s model (null when empty) and name; false past the last slot.
bool UiPregameGetSlot(uint32_t index, CCharModel** model, const char16_t** name);

// The OS layer: whether the default archive holds the file (the host build has none).
bool IUiPregameFilePresent(uint32_t fileId);

// Test seam (never armed by the product): the scene's sounds go to the procedure, by
// archive file id and play flags, instead of the sound layer; it answers whether the file
// is there (false: not played, the ambience is tried again later).
void UiPregameTestSetSoundProc(bool (*proc)(uint32_t fileId, uint32_t flags));
