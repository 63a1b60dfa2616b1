/*
 * Keeps the description of a performance graph with its latest row of samples, and queues that row
 * to the device as a packet. GrPerfGraphUpdate finds the graph by handle and IGrPerfGraphUpdate by
 * id, and both end in GrPerfGraphQueue. The packet names the graph by id, and whoever holds that
 * id reads titles, colours and range through DdiPerfGraphGetData and writes the toggle bits back
 * through DdiPerfGraphSetToggles. The samples travel as a pointer into the graph, so the graph has
 * to outlive the packet.
 */
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrPerf.h"

namespace {

constexpr uint32_t GR_PERF_GRAPH_KEY = HandleKey("grpg");

class CGrPerfGraph : public CIGrIdObject {
public:
    CGrPerfGraph() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}
    ~CGrPerfGraph() override {
        // The graph owns every string it got from StrDup. The arrays hold bare pointers, so each
        // name is freed by hand.
        MemFree(m_title);
        for (char16_t* name : m_seriesNames)
            MemFree(name);
        for (char16_t* name : m_toggleNames)
            MemFree(name);
    }

    char16_t* m_title = nullptr;
    TArray<char16_t*> m_seriesNames;
    TArray<uint32_t> m_seriesColors;
    float m_range[2] = {};
    TArray<char16_t*> m_toggleNames;
    // One 32-bit word with all bits set at the start. Its width is the reason GrPerfGraphCreate
    // accepts at most 32 toggles.
    uint32_t m_toggles = 0xFFFFFFFF;
    TArray<float> m_values;
};

CGrPerfGraph* GrPerfGraphResolve(HGrPerfGraph graph) {
    auto ptr =
        static_cast<CGrPerfGraph*>(IGrIdFromHandle(graph, GR_PERF_GRAPH_KEY, DDI_ID_PERF_GRAPH));
    ASSERT(ptr);
    return ptr;
}

void GrPerfGraphQueue(CGrPerfGraph* graph, const float* values, CGrDevice* device) {
    // The length comes from the graph, not the caller: with 3 series this reads 12 bytes, so
    // values must hold one float per series.
    MemCopy(graph->m_values.Ptr(), values, graph->m_values.Bytes());
    auto packet = static_cast<DdiPerfGraph*>(
        IGrDeviceObjAllocCommand(device, GR_QUEUE_DEVICE, DdiPacketSize(sizeof(DdiPerfGraph))));
    packet->hdr.type = DDI_PERF_GRAPH;
    packet->graphId = graph->m_id;
    packet->samples = graph->m_values.Ptr();
}

} // namespace

HGrPerfGraph GrPerfGraphCreate(const char16_t* title, uint32_t seriesCount,
                               const char16_t* const* seriesNames, const uint32_t* seriesColors,
                               const GrPerfRange* range, uint32_t toggleCount,
                               const char16_t* const* toggleNames) {
    ASSERT(title);
    ASSERT(seriesCount);
    const char16_t* const* seriesName = seriesNames;
    const uint32_t* seriesColor = seriesColors;
    ASSERT(seriesName);
    ASSERT(seriesColor);
    ASSERT(range);
    ASSERT(toggleCount <= 32);
    ASSERT(!toggleCount || toggleNames);
    auto graph = new CGrPerfGraph;
    graph->m_title = StrDup(title);
    for (uint32_t i = 0; i < seriesCount; ++i)
        graph->m_seriesNames.Add(StrDup(seriesNames[i]));
    graph->m_seriesColors.Add(seriesColors, seriesCount);
    graph->m_range[0] = range->minimum;
    graph->m_range[1] = range->maximum;
    for (uint32_t i = 0; i < toggleCount; ++i)
        graph->m_toggleNames.Add(StrDup(toggleNames[i]));
    // Sized once and not resized afterwards, which keeps the pointer in queued packets steady and
    // fixes the copy length in GrPerfGraphQueue.
    graph->m_values.SetCount(seriesCount);
    MemZero(graph->m_values.Ptr(), graph->m_values.Bytes());
    return HandleCreate(graph, "HGrPerfGraph", GR_PERF_GRAPH_KEY);
}

void GrPerfGraphUpdate(HGrPerfGraph graph, const float* values) {
    GrPerfGraphQueue(GrPerfGraphResolve(graph), values, IGrDeviceResolve(nullptr));
}

void IGrPerfGraphUpdate(uint32_t graphId, const float* values, uint32_t deviceId) {
    GrPerfGraphQueue(IGrIdGet<CGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId), values,
                     IGrDeviceFromId(deviceId));
}

uint32_t IGrPerfGraphGetId(HGrPerfGraph graph) {
    return GrPerfGraphResolve(graph)->m_id;
}

void DdiPerfGraphGetData(uint32_t graphId, const char16_t** title, uint32_t* seriesCount,
                         const char16_t* const** seriesNames, const uint32_t** seriesColors,
                         const float** range, uint32_t* toggleCount,
                         const char16_t* const** toggleNames, uint32_t* toggles) {
    // For an unknown id just the two counts are written. The other outputs keep their old
    // contents, so callers test the counts before they use a pointer.
    if (!IGrIdGetMgr(DDI_ID_PERF_GRAPH).IsValid(graphId)) {
        *seriesCount = 0;
        *toggleCount = 0;
        return;
    }
    // The pointers returned below lead into the graph's own storage and last no longer than the
    // graph.
    auto graph = IGrIdGet<CGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId);
    *title = graph->m_title;
    *seriesCount = graph->m_seriesNames.Count();
    *seriesNames = graph->m_seriesNames.Ptr();
    *seriesColors = graph->m_seriesColors.Ptr();
    *range = graph->m_range;
    *toggleCount = graph->m_toggleNames.Count();
    *toggleNames = graph->m_toggleNames.Ptr();
    *toggles = graph->m_toggles;
}

void DdiPerfGraphSetToggles(uint32_t graphId, uint32_t toggles) {
    IGrIdGet<CGrPerfGraph>(DDI_ID_PERF_GRAPH, graphId)->m_toggles = toggles;
}
