// The compass: the head-up display's radar around the player's character (HUD child
// 14). Its frame lays out the disc, keeps the centre and view direction, routes its
// class messages and keeps the flag-command state. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t COMPASS_MSG_WORLD_CLICK = FRAME_MSG_EX;        // 71: mouse record; *result 1 when armed
constexpr uint32_t COMPASS_MSG_WORLD_POINT = FRAME_MSG_EX + 1;    // 72: world point {x, y}
constexpr uint32_t COMPASS_MSG_IS_ARMED = FRAME_MSG_EX + 2;       // 73
constexpr uint32_t COMPASS_MSG_SHOW_PATH = FRAME_MSG_EX + 3;      // 74
constexpr uint32_t COMPASS_MSG_SELECT_COMMAND = FRAME_MSG_EX + 4; // 75: command (8 = none)
constexpr uint32_t COMPASS_MSG_CLEAR_FLAGS = FRAME_MSG_EX + 5;    // 76
constexpr uint32_t COMPASS_MSG_GET_COMMAND = FRAME_MSG_EX + 6;    // 77
constexpr uint32_t COMPASS_MSG_IS_FLAG_PLACED = FRAME_MSG_EX + 7; // 78: command; *result 1 when placed

// Flag commands: 0 the party-wide flag, 1..7 heroes 1..7.
constexpr uint32_t AI_COMMAND_FLAGS = 8;
constexpr uint32_t COMPASS_NO_COMMAND = AI_COMMAND_FLAGS;

// The projection every layer shares: 4,500 world units to the rim at 0.40625.
constexpr float COMPASS_RANGE = 4500.0f;
constexpr float COMPASS_RIM = 0.40625f;
constexpr float COMPASS_INVERSE_SCALE = 11076.923f; // COMPASS_RANGE / COMPASS_RIM
// The preference that keeps north up.
constexpr uint32_t COMPASS_PREF_NORTH_UP = 92;
constexpr uint32_t COMPASS_ART_BUTTONS = 256681;
constexpr uint32_t COMPASS_ART_FLAG_ICONS = 256682;

int CompassFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
struct CompassCanvas;
// The compass's canvas: strokes, pings (null before the first layout).
CompassCanvas* CompassGetCanvas(FrameId compass);

// World point -> frame pixel in the compass rectangle (sy already includes y0).
Coord2f CompassProject(const Coord2f& point, const Coord2f& centre, const Coord2f& dir, const Rect2f& rect);
// Frame pixel -> world point.
Coord2f CompassUnproject(const Coord2f& pixel, const Coord2f& centre, const Coord2f& dir, const Rect2f& rect);
// The measure answer that keeps height = 1.1 x width.
Coord2f CompassMeasure(float width, float height);
// The disc's rectangle in a frame of the size; *arcSize the command buttons' edge.
Rect2f CompassLayoutRect(float width, float height, float* arcSize);
