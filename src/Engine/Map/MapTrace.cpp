/*
 * Keeps named calls and their arguments in one static array while switched on.
 */
#include "Engine/Map/MapTrace.h"

#include "Base/Rtl/Array.h"

namespace {

bool s_mapTraceOn = false;
TArray<MapTraceCall> s_mapTraceCalls{64};

} // namespace

void MapTraceEnable(bool on) {
    s_mapTraceOn = on;
    s_mapTraceCalls.Clear();
}

void MapTraceAdd(const char* name, std::initializer_list<float> args) {
    if (!s_mapTraceOn)
        return;
    // Only the name's pointer is kept, so its text must outlive the record.
    MapTraceCall call = {name, 0, {}};
    // Arguments beyond MAP_TRACE_ARGS are dropped: of 8, the first 6 stay.
    for (float value : args)
        if (call.count < MAP_TRACE_ARGS)
            call.args[call.count++] = value;
    s_mapTraceCalls.Add(call);
}

uint32_t MapTraceGet(const MapTraceCall** calls) {
    *calls = s_mapTraceCalls.Ptr();
    return s_mapTraceCalls.Count();
}
