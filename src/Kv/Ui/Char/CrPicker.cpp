/*
 * Works out a picker's grid, keyboard moves, reveal and cell springs as plain functions on values
 * the caller holds. A reveal begins with CrPickRevealStart and hands out one cell per
 * CrPickRevealTick. A cell's motion needs CrCellMotionInit first; CrCellMotionRaise then sets the
 * targets and CrCellMotionUpdate moves toward them.
 */
#include "Kv/Ui/Char/CrPicker.h"

#include "Kv/Const/ConstChar.h"

namespace {

const CrPickerDef s_crPickerDefs[CR_PICKERS] = {
    {3, "SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3, 417},
    {0, "HairStyle", CHAR_APPEARANCE_HAIR, 5, 415},
    {1, "HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5, 416},
    {2, "FaceType", CHAR_APPEARANCE_FACE, 4, 419},
};

} // namespace

const CrPickerDef* CrPickerGetDefs() {
    return s_crPickerDefs;
}

// Rows count down from the top while y grows upward: cell 5 at height 300 is column 1, row 1, so x
// = 73 + 8 = 81 and y = 300 - 146 - 23 = 131.
void CrPickerCellPosition(uint32_t index, float height, float* x, float* y) {
    *x = float(index % CR_PICK_COLUMNS) * CR_PICK_PITCH + CR_PICK_CELL_X;
    *y = height - float(index / CR_PICK_COLUMNS + 1) * CR_PICK_PITCH - CR_PICK_CELL_Y;
}

void CrPickerMeasure(uint32_t choices, float* width, float* height) {
    const uint32_t rows = (choices + CR_PICK_COLUMNS - 1) / CR_PICK_COLUMNS;
    *width = CR_PICK_WIDTH;
    *height = float(rows) * CR_PICK_PITCH + CR_PICK_HEIGHT_EXTRA;
}

bool CrPickerKey(uint32_t key, uint32_t current, uint32_t choices, uint32_t* result) {
    if (!choices)
        return false;
    const int32_t n = int32_t(choices);
    int32_t c = int32_t(current < choices ? current : 0);
    switch (key) {
    case CR_PICK_KEY_DOWN:
        c += 4;
        // Past the end, the move wraps to the top of the same column: with 10 choices, 7 goes to
        // 11 and then to 3.
        if (c >= n)
            c %= 4;
        break;
    case CR_PICK_KEY_LEFT:
        c = c - 1 < 0 ? n - 1 : c - 1;
        break;
    case CR_PICK_KEY_RIGHT:
        c = c + 1 >= n ? 0 : c + 1;
        break;
    case CR_PICK_KEY_UP:
        c -= 4;
        // Going above the top lands in the last row, or one row higher if that cell is missing:
        // with 10 choices, 1 goes to -3 and then 9, while 3 goes to -1, 11 and then 7.
        if (c < 0) {
            c += (n + 3) / 4 * 4;
            if (c >= n)
                c -= 4;
        }
        break;
    default: return false;
    }
    // A short last row below a short grid can leave nothing to land on: stay put.
    if (c < 0 || c >= n)
        return false;
    *result = uint32_t(c);
    return true;
}

CrPickChange CrPickerOnPropertyChanged(uint32_t ownProperty, uint32_t changedProperty) {
    if (changedProperty == ownProperty)
        return CR_PICK_CHANGE_MOVE_SELECTION;
    if (changedProperty == CHAR_APPEARANCE_HEIGHT || changedProperty == CHAR_APPEARANCE_PROFESSION)
        return CR_PICK_CHANGE_NONE;
    return CR_PICK_CHANGE_REVEAL;
}

void CrPickRevealStart(CrPickReveal* reveal) {
    reveal->pending = 1;
    reveal->counter = 0;
}

uint32_t CrPickRevealTick(CrPickReveal* reveal, uint32_t choices) {
    if (!reveal->pending || reveal->counter >= choices || reveal->counter >= CR_PICK_CELLS) {
        reveal->pending = 0;
        return CR_PICK_CELLS;
    }
    return reveal->counter++;
}

void CrCellMotionInit(CrCellMotion* motion) {
    motion->size = {CR_CELL_SMOOTH_SECONDS, CR_CELL_SIZE, CR_CELL_SIZE, 0.0f};
    motion->lift = {CR_CELL_SMOOTH_SECONDS, 0.0f, 0.0f, 0.0f};
}

void CrCellMotionRaise(CrCellMotion* motion, bool raised) {
    motion->size.target = raised ? CR_CELL_SIZE_RAISED : CR_CELL_SIZE;
    motion->lift.target = raised ? CR_CELL_LIFT_RAISED : 0.0f;
}

// The lift shifts the corner by 5.1 while the side grows by 10.2, so a fully raised cell stays
// centred on its place.
void CrCellMotionUpdate(CrCellMotion* motion, float seconds, float x, float y, float* left,
                        float* bottom, float* side) {
    SmoothSpringUpdate(&motion->lift, seconds);
    SmoothSpringUpdate(&motion->size, seconds);
    *left = x - motion->lift.value;
    *bottom = y - motion->lift.value;
    *side = motion->size.value;
}
