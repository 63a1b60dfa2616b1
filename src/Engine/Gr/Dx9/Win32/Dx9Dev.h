// The device side of the Direct3D 9 back end: the API device made from the device's
// metrics at the first settings application, settings, scenes, clears, presenting and
// reading the back buffer back.
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"

#include <cstdint>

uint32_t Dx9DevOnApplySettings(Dx9Context* context, const DdiApplySettings& cmd,
                               const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnClear(Dx9Context* context, const DdiClear& cmd, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnEndFrame(Dx9Context* context, const DdiEndFrame& cmd);
uint32_t Dx9DevOnReadBack(Dx9Context* context, const DdiReadBack& cmd);
uint32_t Dx9DevOnSetViewport(Dx9Context* context, const DdiSetViewport& cmd);
// Begins the scene once per frame, restoring a lost device first: 0, or 2 while lost.
uint32_t Dx9DevBeginScene(Dx9Context* context, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnReset(Dx9Context* context, const GrDdiCallbacks& callbacks);
// The viewport of a target of width x height for x0, y0, x1, y1 in 0..1 (origin at the
// bottom left), rounded to whole pixels.
void Dx9DevComputeViewport(uint32_t width, uint32_t height, const float rect[4], D3DVIEWPORT9* out);
// After a present: sleeps the rest of the minimum frame period, then stamps the time.
void Dx9DevLimitFrame(Dx9Context* context);
// Test seam (never armed by the product): the clock (file time) and the sleep the
// limiter uses; null goes back to the system's.
void Dx9DevTestSetClock(uint64_t (*now)(), void (*sleep)(uint32_t ms));
// Releases the surfaces and the API device (destruction).
void Dx9DevRelease(Dx9Context* context);
