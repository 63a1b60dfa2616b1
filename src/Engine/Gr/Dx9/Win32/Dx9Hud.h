// The Direct3D 9 performance overlay: the core's performance graphs drawn over the
// frame, one at a time, with value labels, a legend and keyboard toggles. Labels are
// drawn with GDI into a bitmap and uploaded as managed textures.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <cstdint>

struct Dx9Context;
struct Dx9Hud;

// DDI_PERF_HUD: show creates the overlay or makes it visible again; hide keeps it.
uint32_t Dx9HudShow(Dx9Context* context, bool show);
// DDI_PERF_GRAPH: ignored without an overlay.
uint32_t Dx9HudAddSamples(Dx9Context* context, const DdiPerfGraph& packet);
// DDI_RELEASE of kind 6.
void Dx9HudRelease(Dx9Context* context, uint32_t graphId);
// At the end of the frame and before a read-back.
void Dx9HudDraw(Dx9Context* context);
// Tab (backwards with Shift) and Alt+key of the device window.
void Dx9HudSelect(Dx9Hud* hud, bool backwards);
void Dx9HudKey(Dx9Hud* hud, uint32_t character);
// With the device.
void Dx9HudDestroy(Dx9Context* context);

// For tests: the graph shown (0 none), whether it is visible, a graph's toggle word
// and its ring position, and the y of a series' ring point.
uint32_t Dx9HudTestGetShown(const Dx9Hud* hud);
bool Dx9HudTestIsVisible(const Dx9Hud* hud);
bool Dx9HudTestGetGraph(const Dx9Hud* hud, uint32_t graphId, uint32_t* toggles, uint32_t* position,
                        uint32_t* labelTextures);
float Dx9HudTestGetPointY(const Dx9Hud* hud, uint32_t graphId, uint32_t series, uint32_t point);
// The texels of a label texture made from these texts: count of non-black texels.
uint32_t Dx9HudTestRenderLabels(Dx9Context* context, uint32_t count, const char16_t* const* texts);
