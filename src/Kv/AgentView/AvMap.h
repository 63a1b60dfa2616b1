// What the agent views read about the current map and the camera every frame.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Kind after AvMapShutdown (no map).
constexpr uint32_t AV_MAP_KIND_NONE = 2;

void AvMapInitialize();
void AvMapShutdown();
uint32_t AvMapGetKind();
// The current mission's record words; 0 without a mission record.
uint32_t AvMapGetMissionFlags();
uint32_t AvMapGetMissionRegion();

// The camera: eye, and the horizontal unit vector from the eye to the look-at point.
void AvMapSetCamera(const Coord3f& eye, const Coord3f& lookAt);
const Coord3f& AvGetCameraEye();
const Coord2f& AvGetCameraFacing();
float AvGetCameraDistance(const Coord3f& point);
// x, y copied; z the ground on the plane there.
Coord3f* AvGetGroundPoint(Coord3f* out, const Coord2f& position, uint32_t plane);
