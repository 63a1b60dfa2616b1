// The matrix-card challenge of a login: the printed card's 9 x 9 codes with the three
// cells the server named marked 1, 2 and 3, an answer edit and an on-screen keypad
// whose keys change places each time it is laid out. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The card with its label row and column.
constexpr uint32_t MATRIX_ROW_COUNT = 10;
constexpr uint32_t MATRIX_COLUMN_COUNT = 10;
constexpr uint32_t MATRIX_CODES = 9;
constexpr uint32_t MATRIX_CHALLENGES = 3;
// A challenge index names row b / 9 and column b % 9 of the codes.
constexpr uint32_t MATRIX_INDEX_LIMIT = MATRIX_CODES * MATRIX_CODES;
constexpr uint32_t ActMatrixCellOfIndex(uint32_t index) {
    return index % MATRIX_CODES + index / MATRIX_CODES * MATRIX_COLUMN_COUNT + 11;
}

// Dialog children.
enum : int32_t {
    ACT_MATRIX_CHILD_TEXT = 0,
    ACT_MATRIX_CHILD_CANCEL = 1,
    ACT_MATRIX_CHILD_OK = 2,
    ACT_MATRIX_CHILD_ANSWER = 3,
    ACT_MATRIX_CHILD_TEXT_2 = 4,
    ACT_MATRIX_CHILD_GRID = 5,
    ACT_MATRIX_CHILD_KEYPAD = 6,
    // The error of a challenge the server sent out of range; confirming it cancels.
    ACT_MATRIX_CHILD_ERROR = 7,
};
// Notifications to the login screen: 6 cancel, 7 the answer (const char16_t*).
constexpr uint32_t ACT_MATRIX_NOTIFY_CANCEL = 6;
constexpr uint32_t ACT_MATRIX_NOTIFY_ANSWER = 7;
constexpr uint32_t ACT_MATRIX_ANSWER_CHARS = 32;
// The keypad adds digits only while the answer is at most this long.
constexpr uint32_t ACT_MATRIX_KEYPAD_LAST = 30;

// Cells: types and their fill colours; class messages 71 (a label) and 72 (a challenge
// cell), parameter the character as a word.
enum : uint32_t { ACT_MATRIX_CELL_PLAIN, ACT_MATRIX_CELL_LABEL, ACT_MATRIX_CELL_CHALLENGE, TYPES };
constexpr uint32_t ACT_MATRIX_CELL_MSG_LABEL = 71;
constexpr uint32_t ACT_MATRIX_CELL_MSG_CHALLENGE = 72;
constexpr uint32_t ACT_MATRIX_CELL_MSG_GET_TYPE = 73; // result: uint32_t
constexpr uint32_t ACT_MATRIX_COLOR_LABEL = 0x7F0000FF;
constexpr uint32_t ACT_MATRIX_COLOR_CHALLENGE = 0x7F00FF00;
constexpr uint32_t ACT_MATRIX_ART_CELL = 282827;
constexpr uint32_t ACT_MATRIX_CELL_LAYER_FILL = 0;
constexpr uint32_t ACT_MATRIX_CELL_LAYER_FRAME = 1;

// Keypad children: digits 0..9, then the clear button; notifications 6 with the digit,
// 7 for clear.
constexpr int32_t ACT_MATRIX_KEY_CLEAR = 10;
constexpr uint32_t ACT_MATRIX_KEYPAD_NOTIFY_DIGIT = 6;
constexpr uint32_t ACT_MATRIX_KEYPAD_NOTIFY_CLEAR = 7;
constexpr float ACT_MATRIX_KEY_SIZE = 32;
constexpr float ACT_MATRIX_GRID_SIZE = 256;

// Create parameter: the login's challenge, three 32-bit indices.
int ActMatrixCardProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActMatrixCardGridProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActMatrixCardCellProc(const FrameMsgHdr* hdr, const void* param, void* result);
int ActMatrixCardKeypadProc(const FrameMsgHdr* hdr, const void* param, void* result);
