// The skill capture effect: three textured rings spin and shrink over a skill icon, fade
// in, hold and fade out within three seconds; the frame then destroys itself.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeo.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SK_CAPTURE_ART = 85012;
constexpr uint32_t GM_CTL_SK_CAPTURE_LAYER = 4;
constexpr uint32_t GM_CTL_SK_CAPTURE_PARTS = 3;
constexpr float GM_CTL_SK_CAPTURE_SECONDS = 3.0f;

int GmCtlSkCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The three quads over -1..1, one index group (and world transform) per part.
HGrGeoset GmCtlSkCaptureBuildGeoset();
// Opacity (0..1) at t = elapsed / 3 clamped to 0..1.
float GmCtlSkCaptureOpacity(float t);
