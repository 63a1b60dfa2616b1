// Performance counters of the graphics core: program-wide running totals with a
// snapshot per end of frame for about the last second, and perf graphs, named series
// of values that the back end draws as an overlay.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

constexpr uint32_t GR_COUNTERS = 18;
constexpr uint32_t GR_PERIODS = 5;

enum : uint32_t {
    GR_COUNTER_RENDER_CALLS = 0,
    GR_COUNTER_TRANSFORMS = 1, // texture and world transforms of queued models
    GR_COUNTER_DRAW_CALLS = 2,
    GR_COUNTER_FONT = 3, // the font pages' per-frame work
    GR_COUNTER_FRAMES = 4,
    GR_COUNTER_LIGHTS = 5, // most lights on one render item in the frame
    GR_COUNTER_MATERIALS = 6,
    GR_COUNTER_MATERIAL_PASSES = 7,
    GR_COUNTER_MODELS = 8,
    GR_COUNTER_EFFECTS = 9,
    GR_COUNTER_SUBMODELS = 10,
    GR_COUNTER_SUBMODELS_QUEUED = 11,
    GR_COUNTER_TRIANGLES = 12,
    GR_COUNTER_VERTICES = 13,
    GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14,
    GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15,
    GR_COUNTER_VIDMEM_RESOURCES = 16,
    GR_COUNTER_VIDMEM_TOTAL = 17,
};

// Periods of GrPerfGetCounter.
enum : uint32_t {
    GR_PERIOD_AVERAGE = 0,    // per frame over the list, rounded half up
    GR_PERIOD_CURRENT = 1,    // the frame in progress
    GR_PERIOD_LAST_FRAME = 2, // the last completed frame
    GR_PERIOD_TOTAL = 3,      // over the list (about the last second)
    GR_PERIOD_RUNNING = 4,    // running total at the last end of frame
};

// The back end's counters (2, 6, 7, 14 to 17); callback slot 20.
void GrPerfAddCounter(uint32_t counter, uint32_t amount);
// The core's own counters; the frame counter belongs to GrPerfEndFrame alone.
void IGrPerfAdd(uint32_t counter, uint32_t amount);
uint32_t GrPerfGetCounter(uint32_t counter, uint32_t period);
// The snapshot taken at every end of frame.
void GrPerfEndFrame();
// The same with the time given (milliseconds, as TimeGetMs).
void IGrPerfEndFrameAt(uint32_t nowMs);
// Builds the counters' state (one zeroed snapshot stamped now); the first use does it too.
void IGrPerfStartup();
// Snapshots in the frame list and records kept for reuse, for tests and diagnostics.
void IGrPerfGetListCounts(uint32_t* frames, uint32_t* spares);

// Called by image conversions that found no direct blitter between two formats; the
// line goes to DebugTrace. IGrFormatMissingBlitter writes the same line.
void IGrReportMissingBlitter(const char* file, int line, const char* label, uint32_t destFormat,
                             uint32_t sourceFormat, uint32_t flags);
void IGrFormatMissingBlitter(char* buffer, uint32_t chars, const char* label, uint32_t destFormat,
                             uint32_t sourceFormat, uint32_t flags);

// Perf graphs: handle type "HGrPerfGraph", access key 'grpg', DDI id type 6.
using HGrPerfGraph = HHandle;
constexpr uint32_t GR_PERF_GRAPH_TOGGLES = 32;

struct GrPerfRange {
    float minimum;
    float maximum;
};

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const GrPerfRange* range, uint32_t toggleCount,
                               const char16_t* const* toggleNames);
// Copies one value per series and queues DDI_PERF_GRAPH on the current device.
void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values);
// The same for the graph of a DDI id, on the device of a DDI id (the device's own graph).
void IGrPerfGraphUpdate(uint32_t graphId, const float* values, uint32_t deviceId);
uint32_t IGrPerfGraphGetId(HGrPerfGraph graph);

// Callback slots 21 and 22. A graph id that is no longer live answers counts of 0.
void DdiPerfGraphGetData(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors,
                         const float** range, uint32_t* toggleCount,
                         const char16_t* const** toggleNames, uint32_t* toggles);
void DdiPerfGraphSetToggles(uint32_t graphId, uint32_t toggles);
