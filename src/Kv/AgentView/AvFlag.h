// Marker flags the compass window places on the ground: up to AV_FLAGS ghost models that
// live until they are replaced or released.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t AV_FLAGS = 8;

uint32_t AvFlagFileId(uint32_t flag);
// Replaces flag n's marker by one at the point (none while the views are hidden).
void AvFlagsGet(uint32_t flag, const Coord3f& point);
void AvFlagsRelease(uint32_t flag);
void AvFlagsShutdown();
// Whether flag n has a marker.
bool AvFlagsIsPlaced(uint32_t flag);
