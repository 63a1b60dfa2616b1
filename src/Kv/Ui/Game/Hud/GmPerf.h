// The head-up display's performance readout: a line of frame, triangle and traffic
// figures refreshed once a second, and while any readout exists, a graph of the sound
// system that the graphics back end draws. Readouts share one timer and one graph.
// Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrPerf.h"

#include <cstdint>

using FrameId = uint32_t;
struct FrameMsgHdr;

int GmPerfFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The readouts' timer: builds the text, hands it to every readout and re-arms itself.
void GmPerfUpdateText(const EventInfo* info, const void* payload);

constexpr uint32_t GM_PERF_TEXT = 1115;
constexpr uint32_t GM_PERF_TEXT_LAYER = 6;
constexpr uint32_t GM_PERF_SERIES = 5;

// Test seam (never armed by the product): the event loop's timer calls (null: its own).
struct GmPerfTimer {
    void (*set)(float seconds, EventHandler handler, uint32_t param);
    void (*kill)(EventHandler handler, uint32_t param);
};
void GmPerfTestSetTimer(const GmPerfTimer* timer);
HGrPerfGraph GmPerfTestGetGraph();
uint32_t GmPerfTestGetCount();
// The readout's coded and decoded texts.
void GmPerfTestGetTexts(FrameId frameId, TArray<char16_t>* coded, TArray<char16_t>* decoded);
