// The Terrain chunk of a map file: the bloat from its distributed form and the import
// of its loadable form into a terrain record.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct MsProgress;
struct TrnTerrain;

constexpr uint32_t TRN_CHUNK_MAGIC = 0x87821134;
constexpr uint32_t TRN_CHUNK_VERSION = 17;

// What the map hands the terrain chunk and learns from its bloat.
struct TrnMapContext {
    Rect2f mapRect;
    uint32_t flags;
    uint32_t width, height; // cells, set by the bloat
    float sunAngle;         // set by the bloat
};

// Appends the Bloated payload of a Stripped one; false on bad data (the output may then
// hold part of a payload).
bool TrnBloatData(TrnMapContext* context, const void* data, uint32_t bytes, MsProgress* progress,
                  TArray<uint8_t>* output);
// Builds a client terrain from a Bloated payload; null on bad data. `deps` are
// zero-terminated names closed by an empty one (null for none).
TrnTerrain* TrnImportData(const TrnMapContext& context, uint32_t mapFlags, const void* data,
                          uint32_t bytes, const char16_t* deps, MsProgress* progress);
// The import with its log line on failure.
TrnTerrain* TrnImport(const TrnMapContext& context, uint32_t flags, uint32_t bytes,
                      const void* data, const char16_t* deps, MsProgress* progress);
