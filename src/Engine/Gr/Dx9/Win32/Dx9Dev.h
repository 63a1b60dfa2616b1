// The device side of the Direct3D 9 back end: the API device made from the device's
// metrics at the first settings application, settings, lost device and restore,
// scenes, clears, presenting, render targets, copies and read back, the viewport, clip
// planes, haze, cursor and gamma, and the device window's notifications.
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/Window/Win32/Win32Window.h"

#include <cstdint>

// Command handlers (result codes of the back-end contract).
uint32_t Dx9DevOnApplySettings(Dx9Context* context, const DdiApplySettings& cmd,
                               const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnClear(Dx9Context* context, const DdiClear& cmd, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnEndFrame(Dx9Context* context, const DdiEndFrame& cmd, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnReadBack(Dx9Context* context, const DdiReadBack& cmd);
uint32_t Dx9DevOnSetViewport(Dx9Context* context, const DdiSetViewport& cmd);
uint32_t Dx9DevOnReset(Dx9Context* context, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnSetClipPlanes(Dx9Context* context, const DdiSetClipPlanes& cmd);
uint32_t Dx9DevOnSetHaze(Dx9Context* context, const DdiSetHaze& cmd);
uint32_t Dx9DevOnSetHazeHeight(Dx9Context* context, const DdiSetHazeHeight& cmd);
uint32_t Dx9DevOnSetCursor(Dx9Context* context, const DdiSetCursor& cmd, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnDisableCaps(Dx9Context* context, const DdiDisableCaps& cmd, const GrDdiCallbacks& callbacks);
uint32_t Dx9DevOnSetRenderTarget(Dx9Context* context, const DdiSetRenderTarget& cmd);
uint32_t Dx9DevOnCopyToTexture(Dx9Context* context, const DdiCopyToTexture& cmd);
// Destroys the device window alone; it must clear devWindow through its notification.
uint32_t Dx9DevOnDestroyWindow(Dx9Context* context);
// Destruction: every resource, the API device and the window.
void Dx9DevDestroy(Dx9Context* context);

// Begins the scene once per frame, restoring a lost device first: 0, or 2 while lost.
uint32_t Dx9DevBeginScene(Dx9Context* context, const GrDdiCallbacks& callbacks);
void Dx9DevEndScene(Dx9Context* context);
// Applies the settings mask 0x80 (re-create everything); false while it cannot.
bool Dx9DevRestore(Dx9Context* context, const GrDdiCallbacks& callbacks);
// A driver-internal error: draws are skipped until the next end of frame posts 0x8000.
void Dx9DevRequestReset(Dx9Context* context);
uint32_t IDxDeviceGetRenderTarget(Dx9Context* context);
// The clip planes in the space of a frustum (its matrix required unless the id is -1).
void Dx9DevSetFrustum(Dx9Context* context, uint32_t frustumId, const float (*matrix)[4]);
// The procedure handed to the device window.
void Dx9DevOnWindowNotify(const Win32WindowNotify* notify, void* user);

// Applying stored state to the device (settings, restore, commands).
uint32_t Dx9DevApplyViewport(Dx9Context* context);
// matrix: 4 x 4 of the frustum, or null for none. 7 when the device refuses a plane.
uint32_t Dx9DevApplyClipPlanes(Dx9Context* context, const float (*matrix)[4]);
void Dx9DevApplyCursor(Dx9Context* context, const GrDdiCallbacks& callbacks);
void Dx9DevApplyGamma(Dx9Context* context, const GrDdiCallbacks& callbacks);
// Metric 19 for the current mode: the capabilities, with 0x200000 when there is a stencil.
void Dx9DevReportCaps(Dx9Context* context, const GrDdiCallbacks& callbacks);
// The back-buffer and default depth surfaces fetched for render targets.
void Dx9DevReleaseCachedSurfaces(Dx9Context* context);

// Pure arithmetic, shared with the tests.
// The viewport of a target of width x height for x0, y0, x1, y1 in 0..1 (origin at the
// bottom left), rounded to whole pixels.
void Dx9DevComputeViewport(uint32_t width, uint32_t height, const float rect[4], D3DVIEWPORT9* out);
// Multisampling for anti-aliasing level `level` (device metric 5).
void Dx9DevChooseMultisample(const Dx9Adapter& adapter, uint32_t level, D3DMULTISAMPLE_TYPE* type,
                             DWORD* quality);
// The ramp for device metric 4 (16.16 gamma, 0 = 1.0); one that equals the current ramp
// gets bit 0 of its last entries flipped, so that the driver takes it again.
void Dx9DevBuildGammaRamp(uint32_t gammaMetric, const D3DGAMMARAMP& current, D3DGAMMARAMP* ramp);
// Haze and haze-height constants into the context (on flag, colour, constants).
void Dx9DevComputeHaze(Dx9Context* context, uint32_t color, float start, float end);
void Dx9DevComputeHazeHeight(Dx9Context* context, float low, float high);
// A plane (a, b, c, d) in the space of a 4 x 4 row-vector matrix.
void Dx9DevTransformPlane(const float plane[4], const float (*matrix)[4], float out[4]);
// Cursor colour pixels whose alpha is below 128 become 0 (32 x 32, rows packed).
void Dx9DevMaskCursor(bool argb8888, void* colour, const uint8_t* alpha);
// The crash report's "DirectX Device Info" text of the adapter the device was made on.
void Dx9DevFormatDeviceInfo(const D3DADAPTER_IDENTIFIER9& id, uint32_t compatFlags, uint32_t videoMemory,
                            char* text, uint32_t bytes);
// Bits per pixel of a Direct3D format, as the memory estimates count them.
uint32_t Dx9DevFormatBits(D3DFORMAT format);
// The video memory a frame needs beside its textures.
uint32_t Dx9DevFrameMemory(Dx9Context* context);

// After a present: sleeps the rest of the minimum frame period, then stamps the time.
void Dx9DevLimitFrame(Dx9Context* context);
// Test seam (never armed by the product): the clock (file time) and the sleep the
// limiter uses; null goes back to the system's.
void Dx9DevTestSetClock(uint64_t (*now)(), void (*sleep)(uint32_t ms));
// Test seam: whether settings are being applied now.
bool Dx9DevTestIsUpdating();
