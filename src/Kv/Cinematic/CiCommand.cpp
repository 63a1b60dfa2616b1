/*
 * Describes the byte layout of each cut-scene statement and converts angles for the parser. A
 * field list gives, in byte order, where each value goes and how wide it is, and statements with
 * the same layout share one list. CiCommandGetFields finds the list for an id through a table of
 * rows, and the caller walks it up to the end marker. Reordering a list's entries therefore
 * changes how scripts are read.
 */
#include "Kv/Cinematic/CiCommand.h"

#include <cmath>

namespace {

constexpr float CI_CMD_PI = 3.14159265358979f;

// Every timed statement starts with its id, group key, track and time.
#define CI_TIMED                                                                                   \
    {CINE_TARGET_ID, CINE_ENC_U8}, {CINE_TARGET_GROUP, CINE_ENC_U8},                               \
        {CINE_TARGET_TRACK, CINE_ENC_U8}, {                                                        \
        CINE_TARGET_TIME, CINE_ENC_U32                                                             \
    }
// The parser stops on the target alone, so the encoding of the end entry is not used.
#define CI_END                                                                                     \
    { CINE_TARGET_END, 0 }
#define CI_A(enc)                                                                                  \
    { CINE_TARGET_A, CINE_ENC_##enc }
#define CI_B(enc)                                                                                  \
    { CINE_TARGET_B, CINE_ENC_##enc }
#define CI_C(enc)                                                                                  \
    { CINE_TARGET_C, CINE_ENC_##enc }

const CineField s_ciCmdEvent[] = {CI_TIMED, CI_A(U32), CI_END}; // 1
// 8 and 9 carry no group key, track or time.
const CineField s_ciCmdPoint[] = {
    {CINE_TARGET_ID, CINE_ENC_U8},       CI_A(U8),
    {CINE_TARGET_B_FLOAT, CINE_ENC_U32}, {CINE_TARGET_C_FLOAT, CINE_ENC_U32},
    {CINE_TARGET_D_FLOAT, CINE_ENC_U32}, CI_END};
// There is no third coordinate here. The parser fills it from the terrain altitude under the
// point, or with 0 when no map exists.
const CineField s_ciCmdPoint2d[] = {{CINE_TARGET_ID, CINE_ENC_U8},
                                    CI_A(U8),
                                    {CINE_TARGET_B_FLOAT, CINE_ENC_U32},
                                    {CINE_TARGET_C_FLOAT, CINE_ENC_U32},
                                    CI_END};
const CineField s_ciCmdMs[] = {CI_TIMED, CI_A(U16), CI_END};                         // 10 11 82 85
const CineField s_ciCmdFadeColour[] = {CI_TIMED, CI_A(U16), CI_B(U8), CI_END};       // 12
const CineField s_ciCmdVolume[] = {CI_TIMED, CI_A(U8), CI_B(U8), CI_C(U16), CI_END}; // 13
const CineField s_ciCmdSound[] = {CI_TIMED, CI_A(U32), CI_B(U8), CI_END};            // 14 16 18
const CineField s_ciCmdSoundAt[] = {CI_TIMED, CI_A(U32), CI_B(U32), CI_C(U8), CI_END};  // 15 17 19
const CineField s_ciCmdEnvFade[] = {CI_TIMED, CI_A(U16), CI_B(U16), CI_C(U16), CI_END}; // 20
const CineField s_ciCmdUi70[] = {CI_TIMED, CI_A(U8), CI_B(U32), CI_END};                // 21
const CineField s_ciCmdUi71[] = {CI_TIMED, CI_A(U8), CI_B(U8), CI_C(U32), CI_END};      // 22
// With a script header of 0 this statement takes 12 bytes: id 1, track 1, time 4, then 2, 2, 1 and
// 1. Any other header adds one byte for the group key.
const CineField s_ciCmdAngle[] = {CI_TIMED,                                             // 23
                                  {CINE_TARGET_A_FLOAT, CINE_ENC_U16},
                                  {CINE_TARGET_B_DEG16, CINE_ENC_U16},
                                  {CINE_TARGET_C_DEG8, CINE_ENC_U8},
                                  {CINE_TARGET_D, CINE_ENC_U8},
                                  CI_END};
// The easing goes to slot D, as in statement 23, because scheduling reads both from there. The
// angle itself is the camera's start angle, so the script carries none.
const CineField s_ciCmdAngleStart[] = {CI_TIMED, {CINE_TARGET_D, CINE_ENC_U8}, CI_END}; // 24
// The angle is one signed byte, so a script can name at most 127 degrees.
const CineField s_ciCmdFov[] = {
    CI_TIMED, {CINE_TARGET_A_DEG8, CINE_ENC_U8}, CI_B(U8), CI_END};                    // 25
// Slot A stays 0. Statement 26 returns to the start field of view and 32 to the start look point,
// so only the easing is needed.
const CineField s_ciCmdEasing[] = {CI_TIMED, CI_B(U8), CI_END};                        // 26 32
const CineField s_ciCmdChar[] = {CI_TIMED, CI_A(U32), CI_END};                         // 27 54
const CineField s_ciCmdNone[] = {CI_TIMED, CI_END};                                    // 28
const CineField s_ciCmdLookAt[] = {CI_TIMED, CI_A(U8), CI_B(U8), CI_END};              // 29 30 84
const CineField s_ciCmdLookAtRel[] = {CI_TIMED, CI_A(U8), CI_B(U8), CI_C(U8), CI_END}; // 31 86
const CineField s_ciCmdByte[] = {CI_TIMED, CI_A(U8), CI_END};                // 33 83 89 90
const CineField s_ciCmdCaption[] = {CI_TIMED, CI_A(TEXT), CI_B(U8), CI_END}; // 34
const CineField s_ciCmdViewValue[] = {CI_TIMED, CI_A(U32), CI_B(U8), CI_C(U16), CI_END}; // 37
// A TEXT field leaves an offset into the script's text store in its slot, not a pointer.
const CineField s_ciCmdSay[] = {CI_TIMED, CI_A(U32), CI_B(TEXT), CI_END};                // 40
const CineField s_ciCmdSay2[] = {CI_TIMED, CI_A(U32), CI_B(TEXT), CI_C(TEXT), CI_END};   // 41
const CineField s_ciCmdCharByte[] = {CI_TIMED, CI_A(U32), CI_B(U8), CI_END};             // 44
const CineField s_ciCmdCharWord[] = {CI_TIMED, CI_A(U32), CI_B(U32), CI_END}; // 50 51 55 56 58
const CineField s_ciCmdAnimOffset[] = {CI_TIMED, CI_A(U32), CI_B(U32), CI_C(U32), CI_END}; // 52 53
const CineField s_ciCmdAnimScale[] = {CI_TIMED, CI_A(U32), CI_B(U32), CI_C(U8), CI_END};   // 57
const CineField s_ciCmdUi77[] = {CI_TIMED, CI_A(TEXT), CI_B(TEXT), CI_C(U16), CI_END};     // 76

#undef CI_TIMED
#undef CI_END
#undef CI_A
#undef CI_B
#undef CI_C

// Ties an id to its field list. Several rows may point at the same list.
struct CiCmdRow {
    uint8_t id;
    const CineField* fields;
};

const CiCmdRow s_ciCmdRows[] = {
    {1, s_ciCmdEvent},      {8, s_ciCmdPoint},       {9, s_ciCmdPoint2d},
    {10, s_ciCmdMs},        {11, s_ciCmdMs},         {12, s_ciCmdFadeColour},
    {13, s_ciCmdVolume},    {14, s_ciCmdSound},      {15, s_ciCmdSoundAt},
    {16, s_ciCmdSound},     {17, s_ciCmdSoundAt},    {18, s_ciCmdSound},
    {19, s_ciCmdSoundAt},   {20, s_ciCmdEnvFade},    {21, s_ciCmdUi70},
    {22, s_ciCmdUi71},      {23, s_ciCmdAngle},      {24, s_ciCmdAngleStart},
    {25, s_ciCmdFov},       {26, s_ciCmdEasing},     {27, s_ciCmdChar},
    {28, s_ciCmdNone},      {29, s_ciCmdLookAt},     {30, s_ciCmdLookAt},
    {31, s_ciCmdLookAtRel}, {32, s_ciCmdEasing},     {33, s_ciCmdByte},
    {34, s_ciCmdCaption},   {37, s_ciCmdViewValue},  {40, s_ciCmdSay},
    {41, s_ciCmdSay2},      {44, s_ciCmdCharByte},   {50, s_ciCmdCharWord},
    {51, s_ciCmdCharWord},  {52, s_ciCmdAnimOffset}, {53, s_ciCmdAnimOffset},
    {54, s_ciCmdChar},      {55, s_ciCmdCharWord},   {56, s_ciCmdCharWord},
    {57, s_ciCmdAnimScale}, {58, s_ciCmdCharWord},   {76, s_ciCmdUi77},
    {82, s_ciCmdMs},        {83, s_ciCmdByte},       {84, s_ciCmdLookAt},
    {85, s_ciCmdMs},        {86, s_ciCmdLookAtRel},  {89, s_ciCmdByte},
    {90, s_ciCmdByte},
};
// Catches a row added or lost by accident. 49 defined ids leave 46 of the 95 without a definition,
// as the header states.
static_assert(sizeof(s_ciCmdRows) / sizeof(s_ciCmdRows[0]) == 49);

} // namespace

// Searches the rows in turn and returns null for a gap such as 35 as well as for ids from 95 up.
// The parser discards the whole script on null, so a new statement needs its row before scripts
// may use it.
const CineField* CiCommandGetFields(uint32_t id) {
    if (id >= CINE_STATEMENTS)
        return nullptr;
    for (const CiCmdRow& row : s_ciCmdRows)
        if (row.id == id)
            return row.fields;
    return nullptr;
}

float CiCommandDegreesToRadians(float degrees) {
    // fmod keeps the sign of its input and gives a result strictly between -2 pi and 2 pi, so a
    // single correction of one turn is enough. 270 degrees becomes 3/2 pi and then -pi/2, while
    // 450 degrees becomes pi/2 with no correction.
    float radians = std::fmod(degrees * CI_CMD_PI / 180.0f, 2.0f * CI_CMD_PI);
    if (radians > CI_CMD_PI)
        radians -= 2.0f * CI_CMD_PI;
    else if (radians <= -CI_CMD_PI)
        radians += 2.0f * CI_CMD_PI;
    return radians;
}
