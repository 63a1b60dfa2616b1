// Sound sources placed on the map (the Sound chunk): circles with up to two sounds. Each
// frame two layers pick what plays from the listener's position: the area layer blends
// the first sound of every source in reach (topped up by the map's default), the
// nearest-source layer plays the second sound of the source that best contains the
// listener (or the map's default). At most four sounds per layer. The chunk is never
// bloated: Stripped sub-chunk headers in every stage.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t MAP_SOUND_SIGNATURE = 0x6D736E64; // "dnsm"
constexpr uint32_t MAP_SOUND_VERSION = 2;
constexpr uint32_t MAP_SOUND_NO_NAME = 0xFFFF;
constexpr uint32_t MAP_SOUND_ENTRY_BYTES = 24;
constexpr uint32_t MAP_SOUND_LAYER_MAX = 4;
constexpr uint32_t MAP_SOUND_AREA_PLAY_FLAGS = 0;
constexpr uint32_t MAP_SOUND_NEAREST_PLAY_FLAGS = 3;
constexpr uint32_t MAP_SOUND_STOP_DROPPED = 1000; // fade of a sound that stops counting
constexpr uint32_t MAP_SOUND_STOP_SWITCH = 500;   // fade of a layer switched off

struct MapSoundSource {
    const char16_t* areaSound;    // shared name or null
    const char16_t* nearestSound; // shared name or null
    float x, y;
    float innerSq, zoneSq, outerSq;
};

struct MapSoundEntry {
    uint32_t failed; // its start failed: never retried
    uint32_t stamp;
    int32_t key; // source index, -1 for the map's default
    const char16_t* sound;
    HHandle handle;
    float weight;
};

struct MapSoundLayer {
    uint32_t enabled = 1;
    uint32_t stamp = 0;
    TArray<MapSoundEntry> entries{10};
};

struct MapSound {
    MapSoundSource defaults = {}; // only the two names are used
    TArray<MapSoundSource> sources{9};
    MapSoundLayer areaLayer;
    MapSoundLayer nearestLayer;
};

MapSound* MapSoundCreate();
// Null on a short payload, a wrong header or a name index past the names.
MapSound* MapSoundImport(uint32_t bytes, const void* data, const char16_t* names);
void MapSoundDestroy(MapSound* record);
void MapSoundUpdate(MapSound* record, const Coord3f& listener);
void MapSoundEnable(MapSound* record, uint32_t nearest, uint32_t area);

// The shared copy of a name (case-insensitive), one more reference; and its release.
const char16_t* MapSoundNameAcquire(const char16_t* name);
void MapSoundNameRelease(const char16_t* name);
// Live shared names, for tests.
uint32_t MapSoundNameCount();

// The sound system's calls the map makes (its sources, the fireworks, the listener each
// frame, all sounds stopped at unload). The sound library sits above the map: the
// program's start-up installs them. Until then, and after null, the map is silent.
struct MapSoundProcs {
    HHandle (*play)(const char16_t* name, uint32_t flags);
    void (*stop)(HHandle sound, uint32_t fadeMilliseconds);
    void (*setVolume)(HHandle sound, float volume);
    void (*stopAll)(uint32_t fadeMilliseconds);
    void (*setListener)(const float position[3], const float forward[3]);
    void (*update)();
};
void MapSoundSetProcs(const MapSoundProcs* procs);
const MapSoundProcs& MapSoundGetProcs();
