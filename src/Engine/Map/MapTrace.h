// A record of the calls the facade makes into the map's modules and its neighbours,
// in order, with their numeric arguments, so the per-frame order can be read back.
// Off until enabled; game thread only.
#pragma once

#include <cstdint>
#include <initializer_list>

constexpr uint32_t MAP_TRACE_ARGS = 6;

struct MapTraceCall {
    const char* name;
    uint32_t count;
    float args[MAP_TRACE_ARGS];
};

// Enabling or disabling empties the record.
void MapTraceEnable(bool on);
void MapTraceAdd(const char* name, std::initializer_list<float> args = {});
uint32_t MapTraceGet(const MapTraceCall** calls);
