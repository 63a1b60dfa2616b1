// The card carousel: a short list of choices shown as picture cards in 3-D along a half
// ellipse in front of the camera. The cards swing up one after another when the control
// is shown, grow when hovered or selected, wear a running highlight ring when selected,
// scroll sideways while the pointer rests near an edge, and are chosen with the mouse or
// the arrow keys. Disabled cards are greyed by their owner and cannot be chosen.
// Game thread only.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"

#include <cstdint>

// The create parameter (points at this record).
struct UiCardSelectParams {
    float cardWidth;
    float cardHeight;
    float nearDepth; // the path's depth at its ends
    float farDepth;  // the path's depth in the middle
    float textScale;
    uint32_t visibleCards; // at least 2
};
static_assert(sizeof(UiCardSelectParams) == 24);

// Class messages.
enum : uint32_t {
    UI_CARD_SELECT_MSG_ADD = FRAME_MSG_EX, // param: const UiCardSelectAdd*
    UI_CARD_SELECT_MSG_CLEAR,
    UI_CARD_SELECT_MSG_DISABLE,       // param: the card index
    UI_CARD_SELECT_MSG_ENABLE,        // param: the card index
    UI_CARD_SELECT_MSG_GET_SELECTED,  // result: uint32_t, UI_CARD_SELECT_NONE for none
    UI_CARD_SELECT_MSG_IS_IN_VIEW,    // param: the card index; result: uint32_t
    UI_CARD_SELECT_MSG_RESTART_FADE_IN,
    UI_CARD_SELECT_MSG_SELECT,        // param: the card index
    UI_CARD_SELECT_MSG_SET_PICTURE,   // param: const UiCardSelectPicture*
    UI_CARD_SELECT_MSG_SET_LABEL,     // param: const UiCardSelectLabel*
    // param: const Coord2f*, a point as the control's mouse messages give it (-1..1 over
    // the frame); result: uint32_t, the card a click there lands on, or UI_CARD_SELECT_NONE
    UI_CARD_SELECT_MSG_HIT_TEST,
};
static_assert(UI_CARD_SELECT_MSG_SET_LABEL == 80);

constexpr uint32_t UI_CARD_SELECT_NONE = 0xFFFFFFFF;

// A card: the control takes its own reference to the picture material; the texture
// rectangle is (uMin, vMin, uMax, vMax).
struct UiCardSelectAdd {
    uint32_t enabled;
    HGrMaterial picture;
    float uMin, vMin, uMax, vMax;
};
static_assert(sizeof(UiCardSelectAdd) == (sizeof(void*) == 8 ? 32 : 24));

struct UiCardSelectPicture {
    uint32_t index;
    HGrMaterial picture;
};
static_assert(sizeof(UiCardSelectPicture) == (sizeof(void*) == 8 ? 16 : 8));

// Label flags: bit 0 a vertical label.
constexpr uint32_t UI_CARD_SELECT_LABEL_VERTICAL = 0x1;
struct UiCardSelectLabel {
    uint32_t index;
    uint32_t flags;
    uint32_t unused;
    CodedString text;
};
static_assert(sizeof(UiCardSelectLabel) == (sizeof(void*) == 8 ? 24 : 16));

// Notifications to the parent.
enum : uint32_t {
    UI_CARD_SELECT_NOTIFY_HOVER = FRAME_NOTIFY_EX, // data: UiCardSelectNotify* {hovered, index}
    // data: UiCardSelectNotify* {confirm, index}; the parent may clear confirm
    UI_CARD_SELECT_NOTIFY_SELECT,
    UI_CARD_SELECT_NOTIFY_DISABLED, // data: the index of the disabled card clicked
};
struct UiCardSelectNotify {
    uint32_t flag;
    uint32_t index;
};
static_assert(sizeof(UiCardSelectNotify) == 8);

int UiCardSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Cards of all carousels alive (the shared frame model lives while there are any).
uint32_t UiCardSelectGetCardCount();

// Test seam (never armed by the product): the control's sounds go to the procedure, by
// archive file id, instead of being played.
void UiCardSelectTestSetSoundProc(void (*proc)(uint32_t art));
// Tests only: column labels on (1) or off (0) whatever the language, -1 back to the
// language; the label models of a card.
void UiCardSelectTestSetColumnLabels(int32_t columns);
uint32_t UiCardSelectTestGetLabelModels(FrameId frameId, uint32_t index);
