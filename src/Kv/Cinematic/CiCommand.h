// The statement table of cut-scene scripts: for each statement id the fields it
// carries in the script's bytes, how each is encoded and where it goes in the
// statement record.
#pragma once

#include <cstdint>

constexpr uint32_t CINE_STATEMENTS = 95;
// Sound categories of statement 13 (sound types 0, 1, 3 and 4).
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;

// Where a field's value goes and how it is converted.
enum CineTarget : uint8_t {
    CINE_TARGET_ID = 0,
    CINE_TARGET_TRACK = 1,
    CINE_TARGET_TIME = 2,    // milliseconds to seconds
    CINE_TARGET_A_FLOAT = 7, // integer to float
    CINE_TARGET_B_DEG16 = 8, // signed 16-bit degrees to radians
    CINE_TARGET_C_DEG8 = 9,  // signed 8-bit degrees to radians
    CINE_TARGET_D = 10,
    CINE_TARGET_A_DEG8 = 11, // signed 8-bit degrees to radians
    CINE_TARGET_B = 12,      // also 13 and 17
    CINE_TARGET_B2 = 13,
    CINE_TARGET_A = 14, // also 16 and 19
    CINE_TARGET_C = 15, // also 18
    CINE_TARGET_A2 = 16,
    CINE_TARGET_B3 = 17,
    CINE_TARGET_C2 = 18,
    CINE_TARGET_A3 = 19,
    CINE_TARGET_B_FLOAT = 20,
    CINE_TARGET_C_FLOAT = 21,
    CINE_TARGET_D_FLOAT = 22,
    CINE_TARGET_GROUP = 23, // in the bytes only when the script's header byte is not 0
    CINE_TARGET_END = 24,
};

enum CineEncoding : uint8_t {
    CINE_ENC_U8 = 0,
    CINE_ENC_U16 = 1,
    CINE_ENC_U32 = 2,
    CINE_ENC_TEXT = 3, // 16-bit characters and their terminator
    CINE_ENC_U32B = 4,
};

struct CineField {
    uint8_t target;
    uint8_t encoding;
};

// A value slot holds an integer or a float, by statement.
union CineSlot {
    uint32_t u;
    int32_t i;
    float f;
};

// One statement as parsed: id, group key, track, time, values A to D.
struct CinematicStatement {
    uint32_t id;
    uint32_t group;
    uint32_t track;
    float time;
    CineSlot a, b, c, d;
};
static_assert(sizeof(CinematicStatement) == 32);

// The fields of a statement id, ended by CINE_TARGET_END; null for an id without a
// definition (46 of the 95).
const CineField* CiCommandGetFields(uint32_t id);

// Degrees to radians in (-pi, pi].
float CiCommandDegreesToRadians(float degrees);
