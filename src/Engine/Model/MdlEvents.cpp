// Sequence events: the sounds and spawned models of the time span a sequence state
// crossed, the model's sounds following it, and the keyed values applied to its sounds.
// Game thread only.
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cstring>

namespace {

// Copies the value out byte by byte, since the file's packed records need not be aligned for T.
template <class T> T MdlEventRead(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

// Spawned models spawning in turn from their own events are cut at this depth.
uint32_t s_mdlEventSpawnDepth = 0;

const ModelSoundProcs s_mdlSoundSilent = {
    [](const char16_t*, uint32_t, const float*, float) -> HHandle { return nullptr; },
    [](HHandle, uint32_t, uint32_t) {},
    [](HHandle, const float*) { return false; },
};
const ModelSoundProcs* s_mdlSoundProcs = &s_mdlSoundSilent;

void MdlEventApplyValues(const CModel* m, HHandle sound) {
    for (const ModelSoundValue& value : m->m_soundValues)
        ModelSoundGetProcs().setScriptValue(sound, value.key, value.value);
}

// Moves the sounds with the model; the ended ones are closed and dropped.
void MdlEventFollow(CModel* m, TArray<ModelSound>* sounds) {
    // The index advances only past a kept sound. After a removal the next record has moved into
    // slot i and must be looked at too: with 4 records and i = 1, two records move down.
    for (uint32_t i = 0; i < sounds->Count();) {
        ModelSound& record = (*sounds)[i];
        float world[3];
        m->ToWorld(record.local, world);
        if (ModelSoundGetProcs().setPosition(record.sound, world)) {
            m->m_flags |= MODEL_INSTANCE_FLAG_PATH_SOUNDS;
            ++i;
            continue;
        }
        HandleCloseIfValid(record.sound);
        uint32_t n = sounds->Count();
        ModelSound* e = sounds->Ptr();
        std::memmove(e + i, e + i + 1, sizeof(ModelSound) * (n - i - 1));
        sounds->Shrink(n - 1);
    }
}

} // namespace

void ModelSoundSetProcs(const ModelSoundProcs* procs) {
    s_mdlSoundProcs = procs ? procs : &s_mdlSoundSilent;
}

const ModelSoundProcs& ModelSoundGetProcs() {
    return *s_mdlSoundProcs;
}

// Starts the sounds of the half-open span [from, to), so an event exactly at `to` is left for a
// span that begins there. The event block holds one 4-byte sequence index per event, ascending,
// followed by the 18-byte records in the same order. With 3 events the records begin at byte 12,
// and record 2 at byte 48.
void IMdlEventsSound(CModel* m, int64_t from, int64_t to, const ModelSeqState* state) {
    const CModelSkel* skel = m->m_skel;
    uint32_t events = skel->m_soundEventCount;
    if (!events || (m->m_flags & MODEL_INSTANCE_FLAG_NO_SOUNDS) || !state->seq)
        return;
    uint32_t n = uint32_t(state->seq - skel->m_seqs);
    const uint8_t* keys = skel->m_soundEvents;
    // Finds the first event of sequence n; if it has none, the loop below ends at once.
    uint32_t lo = 0, hi = events;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (MdlEventRead<uint32_t>(keys + 4 * uint64_t(mid)) < n)
            lo = mid + 1;
        else
            hi = mid;
    }
    const uint8_t* records = keys + 4 * uint64_t(events);
    const char16_t* file = skel->m_fileName ? skel->m_fileName : u"";
    bool loose = !ExtractArchiveFileId(file, nullptr);
    for (uint32_t e = lo; e < events && MdlEventRead<uint32_t>(keys + 4 * uint64_t(e)) == n; ++e) {
        MdlFileSoundEvent event = MdlEventRead<MdlFileSoundEvent>(records + 18 * uint64_t(e));
        // Stopping here relies on the events of one sequence being ordered by time.
        if (event.time >= to)
            break;
        if (event.time < from)
            continue;
        ASSERT_MSG(event.pathIndex < skel->m_soundPathCount, "pathIndex<m_skel->m_soundPathCount");
        const char16_t* name = skel->m_soundPaths[event.pathIndex];
        char16_t folder[MAX_PATH];
        char16_t joined[MAX_PATH];
        if (loose) {
            PathRemoveFileName(folder, file, MAX_PATH);
            // The 2 leaves room for a separator and the terminator. If the joined path would not
            // fit, the name is used as written.
            if (folder[0] && PathIsRelative(name) &&
                uint64_t(StrLen(folder)) + StrLen(name) + 2 <= MAX_PATH) {
                PathCombine(joined, folder, name, MAX_PATH);
                name = joined;
            }
        }
        uint32_t flags = (m->m_flags & MODEL_INSTANCE_FLAG_LOUD_EVENTS) ? 0x2801 : 0x801;
        Coord3f local = {float(event.x), float(event.y), float(event.z)};
        float world[3];
        m->ToWorld(local, world);
        uint32_t index = m->m_eventSounds.Add({nullptr, local});
        HHandle sound = ModelSoundGetProcs().play3d(name, flags, world, event.volume);
        m->m_eventSounds[index].sound = sound;
        // A new sound needs the whole stored set, because ModelSetSoundValue() passes on only the
        // one value that changed.
        MdlEventApplyValues(m, sound);
        m->m_flags |= MODEL_INSTANCE_FLAG_PATH_SOUNDS;
    }
}

void IMdlEventsSpawn(CModel* m, int64_t from, int64_t to, const ModelSeqState* state) {
    const CModelSkel* source = IMdlSeqSource(m, state->seq);
    if (!source || !source->m_spawnEventCount)
        return;
    uint32_t count = source->m_spawnEventCount;
    for (uint32_t k = 0; k < count; ++k) {
        int64_t c = int32_t(source->m_spawnTimes[k]);
        if (c < from)
            continue;
        // The spawn times must ascend for this break to be right. As above, the span includes
        // `from` and excludes `to`.
        if (c >= to)
            break;
        // Entries are pairs of words: only those whose first word is 0 are spawned here, and the
        // second word is the index into the spawn files.
        if (source->m_spawnEntries[2 * k])
            continue;
        IMdlEventsSpawnEntry(m, source, k);
    }
}

void IMdlEventsSpawnEntry(CModel* m, const CModelSkel* source, uint32_t k) {
    uint32_t index = source->m_spawnEntries[2 * k + 1];
    if (index >= source->m_spawnFiles.count)
        return;
    const CModelSkel* skel = m->m_skel;
    if (s_mdlEventSpawnDepth >= MODEL_SPAWN_DEPTH_LIMIT) {
        LogMsg(LOG_ERROR, u"Model: spawn chain too deep at '%s'", skel->m_fileName);
        return;
    }
    const char16_t* name = source->m_spawnFiles.names[index];
    const char16_t* file = skel->m_fileName ? skel->m_fileName : u"";
    char16_t path[MAX_PATH];
    char16_t folder[MAX_PATH] = {};
    if (!ExtractArchiveFileId(file, nullptr))
        PathRemoveFileName(folder, file, MAX_PATH);
    // Unlike a sound name, a spawn path that would not fit is dropped without a message.
    if (uint64_t(StrLen(folder)) + StrLen(name) + 2 > MAX_PATH)
        return;
    if (folder[0])
        PathCombine(path, folder, name, MAX_PATH);
    else
        StrCopy(path, name, MAX_PATH);
    // Creating the model can run its own spawn events and come back into this function, so the
    // counter is raised only around this call.
    ++s_mdlEventSpawnDepth;
    const Coord3f origin = {0, 0, 0};
    HModel spawned = ModelCreate(path, &origin);
    --s_mdlEventSpawnDepth;
    CModel* child = ModelGet(spawned);
    if (uint32_t key = child->m_skel->m_linkPoint) {
        // An entry timed at INT32_MAX is linked for good; one with another time gets a temporary
        // link. A child whose skeleton has link key 0 is not linked at all.
        bool permanent = int32_t(source->m_spawnTimes[k]) == INT32_MAX;
        IMdlLink(m, key, child, permanent ? 0u : uint32_t(MODEL_LINK_TEMPORARY));
    }
    HandleClose(spawned);
}

void IMdlEventsFollow(CModel* m) {
    // Cleared first, then set again by each sound still playing in either list, so it stays clear
    // once both are empty.
    m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_PATH_SOUNDS);
    MdlEventFollow(m, &m->m_eventSounds);
    MdlEventFollow(m, &m->m_pathSounds);
}

// Keeps the values sorted by key with one entry per key. Setting the value a key already has
// returns early and reaches no sound.
void ModelSetSoundValue(HModel model, uint32_t key, uint32_t value) {
    ASSERT(PropIsInteractive());
    CModel* m = ModelGet(model);
    ASSERT_MSG(m, "iModel");
    TArray<ModelSoundValue>& values = m->m_soundValues;
    uint32_t lo = 0, hi = values.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (values[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < values.Count() && values[lo].key == key) {
        if (values[lo].value == value)
            return;
        values[lo].value = value;
    } else {
        uint32_t n = values.Count();
        // Add() only makes room at the end, and the pointer is taken afterwards because growing
        // may move the storage. Inserting key 7 into 2, 5, 9 gives lo = 2: the 9 moves up one slot
        // and 7 is written to slot 2.
        values.Add({key, value});
        ModelSoundValue* e = values.Ptr();
        std::memmove(e + lo + 1, e + lo, sizeof(ModelSoundValue) * (n - lo));
        e[lo] = {key, value};
    }
    for (const ModelSound& sound : m->m_eventSounds)
        ModelSoundGetProcs().setScriptValue(sound.sound, key, value);
    for (const ModelSound& sound : m->m_pathSounds)
        ModelSoundGetProcs().setScriptValue(sound.sound, key, value);
}
