// Character creation's appearance group (state 3): four pickers, one per free appearance
// field, each a grid of small character dolls showing the current character with one
// candidate value. The picker under the pointer is the active one: its dolls are shown,
// it takes the arrow keys and it follows every change at once; the others catch up when
// they become active. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct CrContext;

// The group: the create parameter is the creation context.
int CrAppearanceFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The backing art under a picker's label; the equipment colours' labels wear it too.
int CrAppearanceLabelBackProc(const FrameMsgHdr* hdr, const void* param, void* result);

// A picker: the create parameter points at this record; the view goes to the dolls.
struct CrAppearancePickCreate {
    CrContext* context;
    uint32_t property;
    uint32_t view;
};
enum : int32_t {
    CR_PICK_CHILD_BACKGROUND = 0,
    CR_PICK_CHILD_LABEL = 1,
    CR_PICK_CHILD_SELECTION = 2,
    CR_PICK_CHILD_CELL_FIRST = 3, // cells 0..15 are children 3..18
};
// Class message: the picker becomes active (1) or not (0).
constexpr uint32_t CR_PICK_MSG_ACTIVATE = FRAME_MSG_EX;
int CrAppearancePickFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// A doll cell: the create parameter points at this record.
struct CrAppearanceCellCreate {
    CrContext* context;
    uint32_t property;
    uint32_t index;
};
// Class messages, past the doll's own: the selected flag, and a fade of the opacity.
constexpr uint32_t CR_CELL_MSG_SELECT = 85;
constexpr uint32_t CR_CELL_MSG_FADE = 86;
struct CrAppearanceCellFade {
    float from, to, seconds;
};
int CrAppearanceCellProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The word cell `index` of a picker shows: the current word with the field replaced by
// the candidate and the height at its maximum, so every cell shows the same body.
uint32_t CrAppearanceCellWord(const CrContext* context, uint32_t property, uint32_t index);

// For tests.
struct CrAppearancePickState {
    uint32_t active;
    uint32_t textsDirty;
    uint32_t stateSeen;
    uint32_t revealPending;
    uint32_t revealCounter;
};
CrAppearancePickState CrAppearancePickTestGet(FrameId pick);
struct CrAppearanceCellState {
    float size, lift;
    float sizeTarget, liftTarget;
    float opacity;
    uint32_t fading;
};
CrAppearanceCellState CrAppearanceCellTestGet(FrameId cell);
// Test seam (never armed by the product): the click sound goes to the procedure, by
// archive file id, instead of being played.
void CrAppearanceTestSetSoundProc(void (*proc)(uint32_t art));
