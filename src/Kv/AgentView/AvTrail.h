// The trail grid: one recorded point of the own player's path per 1,152-unit cell of the
// map, read by the world-map window.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr float AV_TRAIL_CELL = 1152.0f;
constexpr uint16_t AV_TRAIL_SET = 0x8000;
// A cell's point: bits 0..5 x, bits 6..11 y within the cell, in 63rds.
constexpr uint32_t AV_TRAIL_STEPS = 63;

void AvTrailInitialize(const Rect2f& mapRect);
void AvTrailShutdown();
// Records the point when it is inside the map, its cell is empty and no recorded point of
// the 3 x 3 cells around lies within a cell's width; whether it was recorded.
bool AvTrailRecord(const Coord2f& point);
const uint16_t* AvGetTrailGrid(uint32_t* width, uint32_t* height);
