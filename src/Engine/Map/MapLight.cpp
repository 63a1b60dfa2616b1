/*
 * Turns the map's stored light entries into omni lights of the graphics core and keeps both in two
 * lists that run in parallel. The import checks the whole size first and then adds entry by entry;
 * each add stores the record, creates its light and applies the record to it. Creation and
 * destruction pair placement new with an explicit destructor call, since the memory comes from
 * MemAlloc.
 */
#include "Engine/Map/MapLight.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDdi.h"

#include <new>

namespace {

// Built byte by byte, low byte first, so the entries need no alignment.
uint32_t IMapLightRead32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The ARGB word of the stored blue, green, red bytes.
uint32_t IMapLightColor(const MapLightRecord& record) {
    return uint32_t(record.color[0]) | uint32_t(record.color[1]) << 8 |
           uint32_t(record.color[2]) << 16;
}

} // namespace

// Code 0 gives -30, 128 gives 0 and 255 gives 29.765625.
float MapLightScale(uint8_t code) {
    return float(code) * 0.234375f - 30.0f;
}

MapLight* MapLightCreate() {
    return new (MemAlloc(sizeof(MapLight))) MapLight;
}

bool MapLightImport(MapLight* list, uint32_t bytes, const void* data) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (bytes < MAP_LIGHT_HEADER_BYTES || !p || IMapLightRead32(p) != MAP_LIGHT_SIGNATURE ||
        p[4] != MAP_LIGHT_VERSION)
        return false;
    uint32_t count = uint32_t(p[5]) | uint32_t(p[6]) << 8;
    // Checked before the first add, so a refused payload leaves the list unchanged. The
    // subtraction cannot wrap, as the header size was tested above.
    if (uint64_t(count) * MAP_LIGHT_ENTRY_BYTES > bytes - MAP_LIGHT_HEADER_BYTES)
        return false;
    p += MAP_LIGHT_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i, p += MAP_LIGHT_ENTRY_BYTES) {
        MapLightRecord record;
        // Positions are signed integers, while the two distances below are read as unsigned.
        record.position = {float(int32_t(IMapLightRead32(p))),
                           float(int32_t(IMapLightRead32(p + 4))),
                           float(int32_t(IMapLightRead32(p + 8)))};
        record.nearDist = float(IMapLightRead32(p + 12));
        record.farDist = float(IMapLightRead32(p + 16));
        record.color[0] = p[20];
        record.color[1] = p[21];
        record.color[2] = p[22];
        record.scale = MapLightScale(p[23]);
        MapLightAdd(list, record);
    }
    return true;
}

void MapLightDestroy(MapLight* list) {
    if (!list)
        return;
    for (HGrLight light : list->handles)
        if (light)
            HandleClose(light);
    list->~MapLight();
    MemFree(list);
}

// Adds to both lists in step; a record without its handle would shift all later pairs.
uint32_t MapLightAdd(MapLight* list, const MapLightRecord& record) {
    uint32_t index = list->lights.Add(record);
    uint32_t color = IMapLightColor(record);
    list->handles.Add(GrLightCreate(GR_LIGHT_OMNI, &color, record.scale));
    MapLightApply(list, index);
    return index;
}

// Reads the stored record again, so it can be repeated after that record changes.
void MapLightApply(MapLight* list, uint32_t index) {
    const MapLightRecord& record = list->lights[index];
    HGrLight light = list->handles[index];
    uint32_t color = IMapLightColor(record);
    GrLightSetColor(light, &color, record.scale);
    GrLightSetPosition(light, record.position, 0);
    GrLightSetRange(light, record.nearDist, record.farDist);
}
