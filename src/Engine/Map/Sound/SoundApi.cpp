/*
 * Each turn works out which sounds should be heard at the listener's position and how loudly, then
 * drives the installed procs to match. MapSoundUpdate walks the sources, adds weighted entries to
 * the two layers, and lets the mix step stop, start and set the volume of each layer's sounds.
 * Entries live from turn to turn and own their handles, and a stamp tells the current ones from
 * those left over. Sound names come from one shared, counted list, so a name must be released as
 * often as it was acquired.
 */
#include "Engine/Map/Sound/MapSound.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <new>

namespace {

// Stands in whenever no table is installed, so callers need not test s_procs. Its play returns
// null, which the mix step records as a failed start.
const MapSoundProcs s_mapSoundSilent = {
    [](const char16_t*, uint32_t) -> HHandle { return nullptr; },
    [](HHandle, uint32_t) {},
    [](HHandle, float) {},
    [](uint32_t) {},
    [](const float*, const float*) {},
    [] {},
};
const MapSoundProcs* s_procs = &s_mapSoundSilent;

// The names in use: few per map, so a short list searched in order.
struct MapSoundName {
    char16_t* text;
    uint32_t refs;
};
TArray<MapSoundName> s_names(16);

// The stop has to come before the close, because it needs the open handle. Clearing the field
// makes a second call harmless.
void IMapSoundStopEntry(MapSoundEntry* entry, uint32_t fade) {
    if (!entry->handle)
        return;
    s_procs->stop(entry->handle, fade);
    HandleClose(entry->handle);
    entry->handle = nullptr;
}

// An entry from an earlier turn is taken over with its handle, so a sound that still counts plays
// on without a restart. A second add under the same key in one turn sums the weights.
void IMapSoundLayerAdd(MapSoundLayer* layer, int32_t key, const char16_t* sound, float weight) {
    if (!layer->enabled)
        return;
    for (MapSoundEntry& entry : layer->entries) {
        if (entry.key != key)
            continue;
        if (entry.stamp == layer->stamp) {
            entry.weight += weight;
        } else {
            entry.stamp = layer->stamp;
            entry.weight = weight;
        }
        return;
    }
    layer->entries.Add({0, layer->stamp, key, sound, nullptr, weight});
}

// Picks the entries to keep, stops and removes the rest, starts the new ones and only then sets
// volumes.
void IMapSoundLayerMix(MapSoundLayer* layer, uint32_t playFlags) {
    if (!layer->enabled || !layer->entries.Count())
        return;
    // The four heaviest current entries stay; on equal weights the earlier one.
    MapSoundEntry* kept[MAP_SOUND_LAYER_MAX];
    uint32_t keptCount = 0;
    for (MapSoundEntry& entry : layer->entries) {
        if (entry.stamp != layer->stamp)
            continue;
        // Insertion into a list sorted by falling weight: 0.2, 0.9, 0.5, 0.9, 0.3 leaves 0.9, 0.9,
        // 0.5, 0.3, and the 0.2 falls off the end.
        uint32_t at = keptCount;
        while (at > 0 && kept[at - 1]->weight < entry.weight)
            --at;
        if (at >= MAP_SOUND_LAYER_MAX)
            continue;
        if (keptCount < MAP_SOUND_LAYER_MAX)
            ++keptCount;
        for (uint32_t k = keptCount - 1; k > at; --k)
            kept[k] = kept[k - 1];
        kept[at] = &entry;
    }
    // Compacted in place (the layer mixes every turn): an entry is compared with the
    // kept ones before anything is written over it.
    float total = 0;
    uint32_t count = 0;
    for (uint32_t i = 0; i < layer->entries.Count(); ++i) {
        MapSoundEntry& entry = layer->entries[i];
        bool keep = false;
        for (uint32_t k = 0; k < keptCount; ++k)
            keep = keep || kept[k] == &entry;
        if (keep) {
            total += entry.weight;
            if (count != i)
                layer->entries[count] = entry;
            ++count;
        } else {
            IMapSoundStopEntry(&entry, MAP_SOUND_STOP_DROPPED);
        }
    }
    layer->entries.Shrink(count);
    for (MapSoundEntry& entry : layer->entries) {
        if (!entry.handle && !entry.failed) {
            entry.handle = s_procs->play(entry.sound, playFlags);
            // The mark lasts as long as the entry. A source that drops out and comes back gets a
            // new entry and a new start.
            entry.failed = entry.handle ? 0 : 1;
        }
    }
    // Volumes are scaled down only when they add up to more than 1: weights 1, 0.5 and 0.5 play at
    // 0.5, 0.25 and 0.25, while a lone 0.3 stays 0.3.
    const float scale = total > 1 ? total : 1;
    for (MapSoundEntry& entry : layer->entries)
        if (entry.handle)
            s_procs->setVolume(entry.handle, entry.weight / scale);
}

void IMapSoundLayerSwitch(MapSoundLayer* layer, uint32_t on) {
    layer->enabled = on;
    if (on)
        return;
    for (MapSoundEntry& entry : layer->entries)
        IMapSoundStopEntry(&entry, MAP_SOUND_STOP_SWITCH);
    layer->entries.Clear();
}

// 0/0 when the two radii are equal: full weight.
float IMapSoundRatio(float num, float den) {
    return den != 0 ? num / den : 1.0f;
}

} // namespace

// The first spelling acquired is the one all later callers get. The text stays at its address
// while the list changes, so the pointer holds until the last release.
const char16_t* MapSoundNameAcquire(const char16_t* name) {
    for (MapSoundName& entry : s_names) {
        if (!StrCmpI(entry.text, name)) {
            ++entry.refs;
            return entry.text;
        }
    }
    s_names.Add({StrDup(name), 1});
    return s_names.Top()->text;
}

// Matches by pointer, not by text, so it takes only what MapSoundNameAcquire returned. Null is
// ignored.
void MapSoundNameRelease(const char16_t* name) {
    if (!name)
        return;
    for (uint32_t i = 0; i < s_names.Count(); ++i) {
        if (s_names[i].text != name)
            continue;
        if (--s_names[i].refs == 0) {
            MemFree(s_names[i].text);
            // The last entry fills the gap, so the list keeps no order.
            s_names[i] = *s_names.Top();
            s_names.Shrink(s_names.Count() - 1);
            if (!s_names.Count())
                s_names.SetAlloc(0, 0); // nothing left for the leak checker at exit
        }
        return;
    }
}

uint32_t MapSoundNameCount() {
    return s_names.Count();
}

// The pointer is kept, not a copy, so the table must outlive its use.
void MapSoundSetProcs(const MapSoundProcs* procs) {
    s_procs = procs ? procs : &s_mapSoundSilent;
}

const MapSoundProcs& MapSoundGetProcs() {
    return *s_procs;
}

MapSound* MapSoundCreate() {
    return new (MemAlloc(sizeof(MapSound))) MapSound;
}

void MapSoundDestroy(MapSound* record) {
    MapSoundNameRelease(record->defaults.areaSound);
    MapSoundNameRelease(record->defaults.nearestSound);
    for (const MapSoundSource& source : record->sources) {
        MapSoundNameRelease(source.areaSound);
        MapSoundNameRelease(source.nearestSound);
    }
    // Handles are closed here without a stop call.
    for (MapSoundLayer* layer : {&record->areaLayer, &record->nearestLayer})
        for (MapSoundEntry& entry : layer->entries)
            if (entry.handle)
                HandleClose(entry.handle);
    record->~MapSound();
    MemFree(record);
}

// The nearest layer's switch comes first in the arguments.
void MapSoundEnable(MapSound* record, uint32_t nearest, uint32_t area) {
    IMapSoundLayerSwitch(&record->nearestLayer, nearest);
    IMapSoundLayerSwitch(&record->areaLayer, area);
}

void MapSoundUpdate(MapSound* record, const Coord3f& p) {
    // New stamps make all entries of the last turn stale; those not added again below are dropped
    // by the mix.
    ++record->areaLayer.stamp;
    ++record->nearestLayer.stamp;
    float sum = 0;
    int32_t best = -1;
    uint32_t bestClass = 0;
    float bestSq = 0;
    for (uint32_t i = 0; i < record->sources.Count(); ++i) {
        const MapSoundSource& s = record->sources[i];
        const float dx = p.x - s.x, dy = p.y - s.y;
        const float d = dx * dx + dy * dy;
        if (d > s.outerSq)
            continue;
        // The weight falls linearly in squared distance. With radii 10 and 20 and d = 250 it is
        // (400 - 250) / (400 - 100) = 0.5.
        const float w = d < s.innerSq ? 1.0f : IMapSoundRatio(s.outerSq - d, s.outerSq - s.innerSq);
        if (s.areaSound) {
            IMapSoundLayerAdd(&record->areaLayer, int32_t(i), s.areaSound, w);
            sum += w;
        }
        if (s.nearestSound) {
            // Being inside an inner circle beats being inside a zone, which beats the outer ring,
            // whatever the distances. Within a class the smaller distance wins, and on a tie the
            // later source.
            const uint32_t cls = d <= s.innerSq ? 0 : d <= s.zoneSq ? 1 : 2;
            if (best < 0 || cls < bestClass || (cls == bestClass && d <= bestSq)) {
                best = int32_t(i);
                bestClass = cls;
                bestSq = d;
            }
        }
    }
    // The default fills what the sources leave: a sum of 0.3 gives it 0.7.
    if (sum < 1 && record->defaults.areaSound)
        IMapSoundLayerAdd(&record->areaLayer, -1, record->defaults.areaSound, 1 - sum);
    const char16_t* fallback = record->defaults.nearestSound;
    if (best < 0) {
        if (fallback)
            IMapSoundLayerAdd(&record->nearestLayer, -1, fallback, 1);
    } else {
        const MapSoundSource& b = record->sources[uint32_t(best)];
        // The source's own sound fades out towards the zone edge, and past it the default fades
        // in. With squared radii 100, 400 and 900, the source has weight 0.5 at d = 250 and the
        // default 0.5 at d = 650.
        if (bestSq > b.zoneSq) {
            if (fallback)
                IMapSoundLayerAdd(&record->nearestLayer, -1, fallback,
                                  IMapSoundRatio(bestSq - b.zoneSq, b.outerSq - b.zoneSq));
        } else {
            const float w = bestSq <= b.innerSq
                                ? 1.0f
                                : IMapSoundRatio(b.zoneSq - bestSq, b.zoneSq - b.innerSq);
            IMapSoundLayerAdd(&record->nearestLayer, best, b.nearestSound, w);
        }
    }
    IMapSoundLayerMix(&record->areaLayer, MAP_SOUND_AREA_PLAY_FLAGS);
    IMapSoundLayerMix(&record->nearestLayer, MAP_SOUND_NEAREST_PLAY_FLAGS);
}
