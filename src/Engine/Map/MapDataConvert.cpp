// Conversion of a map file from one stage to the next, chunk by chunk.
#include "Engine/Map/MapData.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Riff.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnTerrain.h"
#include "Engine/Map/Zone/Zones.h"

#include <cstring>

namespace {

// Frees the objects that the bloat functions left in the shared state. It runs once after the
// loop, on success and failure alike, so a conversion that stops halfway releases whatever had
// been built by then.
void IMapConvertDestroyState(MapBloatState* state) {
    if (state->terrain)
        TrnDestroy(state->terrain);
    if (state->props)
        PropsDestroy(state->props);
    if (state->zones)
        ZonesDestroy(state->zones);
    CollDestroy(state->collision);
    // Clears the freed pointers along with the params, so the state holds nothing stale.
    std::memset(state, 0, sizeof(*state));
}

} // namespace

bool MapDataConvert(const char16_t* fileName, uint32_t bytes, const void* data,
                    uint32_t mapType, uint32_t targetStage, MsProgress* progress,
                    TArray<uint8_t>* out) {
    ASSERT_MSG(fileName, "filename");
    ASSERT_MSG(bytes, "dataBytes");
    ASSERT_MSG(data, "data");
    ASSERT_MSG(mapType < MAP_TYPES, "mapType < MAP_TYPES");
    ASSERT_MSG(targetStage < MAP_STAGES, "mapStage < MAP_STAGES");
    ASSERT_MSG(mapType != MAP_TYPE_EDIT || targetStage == MAP_STAGE_RAW,
               "mapType != MAP_TYPE_EDIT || mapStage == MAP_STAGE_RAW");
    ASSERT_MSG(out, "buffer");
    ASSERT_MSG(progress, "progress");
    out->SetChunk(MAP_CONVERT_GROWTH);

    uint32_t riffType = RiffGetType(bytes, data);
    if (riffType != 1 && riffType != 3) {
        char16_t* display = FileMakeDisplayName(fileName);
        LogMsg(LOG_ERROR, u"Map '%s' is not a valid riff type", display);
        MemFree(display);
        return false;
    }
    // A conversion moves one stage at a time: target 2 reads the chunks of stage 1. Target 0 has
    // no stage before it and reads the raw stage.
    uint32_t sourceStage = targetStage ? targetStage - 1 : MAP_STAGE_RAW;
    HRiff source = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
    HRiff dest = RiffCreate(MapTypeGetFileType(mapType));
    MapBloatState state = {};
    TArray<char16_t> names(128);
    // Remembers the depth of the task stack, because a failure leaves the loop with its own task
    // still pushed.
    uint32_t depth = progress->m_tasks.Count();
    uint32_t count = 0;
    const MapChunkOrderEntry* order = MapTypeGetOrder(mapType, &count);

    const char* problem = nullptr;
    uint32_t failedType = 0, failedKind = MAP_CHUNK_KIND_DATA;
    for (uint32_t i = 0; i < count && !problem; ++i) {
        uint32_t chunkType = order[i].chunkType;
        const MapChunkInfo& info = MapChunkGetInfo(chunkType);
        progress->Push(1.0f / float(count));
        // Set before any check, so that whichever step fails, the error names this chunk type.
        failedType = chunkType;

        names.Shrink(0);
        bool hasNames = false;
        if (!order[i].noNames) {
            MapPathChunkResult deps = MapPathReadChunk(
                source, MapChunkId(sourceStage, MAP_CHUNK_KIND_DEPS, chunkType), &names);
            if (deps == MAP_PATH_CHUNK_CORRUPT) {
                problem = "corrupt";
                failedKind = MAP_CHUNK_KIND_DEPS;
                break;
            }
            hasNames = deps == MAP_PATH_CHUNK_READ;
        }

        uint32_t sourceId = MapChunkId(sourceStage, MAP_CHUNK_KIND_DATA, chunkType);
        uint32_t chunkBytes = 0;
        const void* chunk = RiffChunkRead(source, sourceId, &chunkBytes);
        // With neither data nor names, the table decides: a type without a create function is
        // required and its absence ends the loop, while one with a create function is left out of
        // the output.
        if (!chunk && !hasNames) {
            if (!info.create)
                problem = "missing";
            else
                progress->Pop();
            continue;
        }
        uint32_t destId = MapChunkId(targetStage, MAP_CHUNK_KIND_DATA, chunkType);
        // Opened for a chunk that has only names too, which therefore gets an empty data chunk
        // beside its names.
        TArray<uint8_t>* payload = RiffChunkWrite(dest, destId);
        payload->SetChunk(MAP_CONVERT_GROWTH);
        bool ok = true;
        if (info.bloat)
            ok = info.bloat(targetStage, mapType, chunkBytes, chunk,
                            names.Count() > 1 ? names.Ptr() : nullptr, &state, progress, payload);
        // Copies the source bytes unchanged when there is no bloat function or it succeeded
        // without writing. The copy has to come before the source chunk is closed below.
        if (ok && !payload->Count() && chunkBytes)
            payload->Add(static_cast<const uint8_t*>(chunk), chunkBytes);
        RiffChunkWriteEnd(dest, destId);
        if (chunk)
            RiffChunkReadEnd(source, sourceId);
        // Tested only after both chunks are closed, so a failed bloat leaves neither open.
        if (!ok) {
            problem = "corrupt";
            break;
        }
        // The names pass to the target stage as they were read; only the stage in the chunk id
        // changes.
        if (hasNames) {
            uint32_t namesId = MapChunkId(targetStage, MAP_CHUNK_KIND_DEPS, chunkType);
            MapPathWrite(names.Ptr(), RiffChunkWrite(dest, namesId));
            RiffChunkWriteEnd(dest, namesId);
        }
        progress->Pop();
    }

    IMapConvertDestroyState(&state);
    if (problem) {
        // Drops the failed chunk's task and anything pushed above it, giving the caller back the
        // stack it passed in.
        progress->m_tasks.Shrink(depth);
        MapChunkError(LOG_ERROR, fileName, problem, failedType, sourceStage, failedKind);
    } else {
        // The output receives bytes only here, after every chunk has succeeded, so a failure
        // appends nothing.
        RiffSave(dest, out);
    }
    HandleClose(dest);
    HandleClose(source);
    return !problem;
}
