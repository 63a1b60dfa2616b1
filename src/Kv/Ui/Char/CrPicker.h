// Character creation's appearance pickers: a grid of up to 16 small dolls per free
// appearance field (skin colour, hair style, hair colour, face), each showing the current
// character with one candidate value. These are the rules the picker frames follow: the
// grid's geometry, the arrow keys, the one-cell-per-tick reveal and the cells' springs.
// Pure; game thread only.
#pragma once

#include "Base/Rtl/Smooth.h"

#include <cstdint>

constexpr uint32_t CR_PICK_CELLS = 16;
constexpr uint32_t CR_PICK_COLUMNS = 4;
constexpr float CR_PICK_PITCH = 73.0f;
constexpr float CR_PICK_WIDTH = 308.0f;
constexpr float CR_PICK_CELL_X = 8.0f;
constexpr float CR_PICK_CELL_Y = 23.0f;
constexpr float CR_PICK_HEIGHT_EXTRA = 27.0f;
// The selection marker around the chosen cell.
constexpr float CR_PICK_SELECTION_DX = 8.1f;
constexpr float CR_PICK_SELECTION_DY = 7.1f;
constexpr float CR_PICK_SELECTION_SIZE = 85.1f;
// One more cell gets its picture every reveal tick.
constexpr float CR_PICK_REVEAL_SECONDS = 0.03125f;
// Cells: size and lift glide on springs; a hovered or selected cell grows and lifts.
constexpr float CR_CELL_SMOOTH_SECONDS = 0.075f;
constexpr float CR_CELL_SIZE = 68.0f;
constexpr float CR_CELL_SIZE_RAISED = 78.2f;
constexpr float CR_CELL_LIFT_RAISED = 5.1f;

// The four pickers: child code, field, doll view, label text.
struct CrPickerDef {
    int32_t code;
    const char* name;
    uint32_t property;
    uint32_t view;
    uint32_t labelText;
};
constexpr uint32_t CR_PICKERS = 4;
// In creation order: SkinColor, HairStyle, HairColor, FaceType.
const CrPickerDef* CrPickerGetDefs();

// Arrow keys registered on a picker.
enum : uint32_t {
    CR_PICK_KEY_DOWN = 28,
    CR_PICK_KEY_LEFT = 29,
    CR_PICK_KEY_RIGHT = 30,
    CR_PICK_KEY_UP = 31,
};

// Cell i's bottom-left corner within a picker of height h.
void CrPickerCellPosition(uint32_t index, float height, float* x, float* y);
// The picker's size for n choices.
void CrPickerMeasure(uint32_t choices, float* width, float* height);
// The choice an arrow key moves to from current; false with no choices or another key.
bool CrPickerKey(uint32_t key, uint32_t current, uint32_t choices, uint32_t* result);

// The reveal after another field changed: a cell's picture per tick, lowest first.
struct CrPickReveal {
    uint32_t pending; // restart when the picker becomes active
    uint32_t counter;
};
void CrPickRevealStart(CrPickReveal* reveal);
// The cell to redraw this tick, or CR_PICK_CELLS when the reveal is over (stop the timer).
uint32_t CrPickRevealTick(CrPickReveal* reveal, uint32_t choices);

// What a picker does when a field of the appearance changed (UI message 0x20000000):
// its own field only moves the selection; the height and the profession change nothing
// drawn; any other field redraws the cells one per reveal tick.
enum CrPickChange : uint32_t {
    CR_PICK_CHANGE_NONE,
    CR_PICK_CHANGE_MOVE_SELECTION,
    CR_PICK_CHANGE_REVEAL,
};
CrPickChange CrPickerOnPropertyChanged(uint32_t ownProperty, uint32_t changedProperty);

// A doll cell's springs.
struct CrCellMotion {
    SmoothSpring size;
    SmoothSpring lift;
};
void CrCellMotionInit(CrCellMotion* motion);
void CrCellMotionRaise(CrCellMotion* motion, bool raised);
// Advances both springs and gives the cell's rectangle at grid position (x, y).
void CrCellMotionUpdate(CrCellMotion* motion, float seconds, float x, float y, float* left,
                        float* bottom, float* side);
