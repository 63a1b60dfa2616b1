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
// Releases the surfaces and the API device (destruction).
void Dx9DevRelease(Dx9Context* context);
