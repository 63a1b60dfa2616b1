// The bloat of one model or animation file: every compressed chunk expanded into the
// runtime chunk file (stream 2) and the side file (stream 11), the pictures of files
// of the second type into streams 1 and 12. A chunk that fails is logged with a
// checksum of its bytes and written empty; the rest of the file is still expanded.
#include "Engine/Model/MdlBloatInt.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Model/MdlFile.h"

#include <atomic>

// The platform's store (the archive's file layer, or none on the host).
const MdlBloatStore* IMdlBloatPlatformStore();

// What one expansion carries from call to call. A first call fills streams 2 and 11 and sets
// produced. For a file with pictures it then returns with the state still in the caller's slot,
// and the next call skips straight to the pictures and frees the state.
struct MdlBloatState {
    uint32_t type;
    // Both handles stay open until IMdlBloatCleanUp closes them, also between the two calls of a
    // file with pictures.
    void* runtimeFile;
    void* sideFile;
    char16_t path[FILE_ID_MAX_PATH];
    bool produced;
    // Kept so that the later picture call can still report a chunk that failed in the first.
    bool failed;
};

namespace {

constexpr uint8_t MDL_BLOAT_STREAM_PICTURE = 1;
constexpr uint8_t MDL_BLOAT_STREAM_SIDE = 11;
constexpr uint8_t MDL_BLOAT_STREAM_PICTURE2 = 12;
// Also the checksum of zero bytes, since the loop then never runs.
constexpr uint32_t MDL_BLOAT_CHECKSUM_START = 0xA20B56F5;
// Bloats of one id take turns: the file client's background work and a load on the
// game thread may both find a file to bloat.
constexpr uint32_t MDL_BLOAT_LOCKS = 16;

std::atomic<const MdlBloatStore*> s_mdlBloatStore{nullptr};

// Picks the lock by the id modulo 16, so ids 5 and 21 share one; unrelated ids then merely wait
// for each other. The static's initializer runs once even when two threads arrive together, and
// the array is never freed, so a returned reference stays valid.
CCritSect& IMdlBloatLock(uint32_t fileId) {
    static CCritSect* s_locks = [] {
        // MemAlloc gives raw memory, so each lock is constructed in place below.
        auto* locks = static_cast<CCritSect*>(MemAlloc(sizeof(CCritSect) * MDL_BLOAT_LOCKS, 0));
        for (uint32_t i = 0; i < MDL_BLOAT_LOCKS; ++i)
            new (locks + i) CCritSect;
        return locks;
    }();
    return s_locks[fileId % MDL_BLOAT_LOCKS];
}

// Compressed chunks that are copied after their version word.
struct MdlBloatCopy {
    uint32_t from, to;
    uint32_t version;
    bool keepVersion;
};
// With keepVersion off the leading word is dropped: a 20-byte chunk 3003 becomes 16 bytes, while a
// 20-byte chunk 3006 stays 20.
const MdlBloatCopy s_mdlBloatCopies[] = {
    {3003, MDL_CHUNK_TEXTURE_NAMES, 1, false}, {3004, MDL_CHUNK_SOUND_PATHS, 1, false},
    {3006, MDL_CHUNK_PASSTHROUGH, 1, true},    {3008, MDL_CHUNK_MATERIAL_NAMES, 1, false},
    {3009, MDL_CHUNK_SPAWN_FILES, 1, false},
};

// With zero bytes the chunk is still opened and ended, which is how an absent or failed source
// chunk becomes an empty one.
void IMdlBloatWriteChunk(HRiff riff, uint32_t id, const void* data, uint32_t bytes) {
    TArray<uint8_t>* buffer = RiffChunkWrite(riff, id);
    if (bytes)
        buffer->Add(static_cast<const uint8_t*>(data), bytes);
    RiffChunkWriteEnd(riff, id);
}

// Must run while the chunk is still being read, because the checksum walks its bytes.
void IMdlBloatFail(const MdlBloatJob& job, uint32_t id, const void* data, uint32_t bytes,
                   uint32_t flags) {
    char16_t* shown = FileMakeDisplayName(job.path);
    LogMsg(LOG_ERROR, u"Model Decomp failed on '%s' chunk %u size %u flags %x", shown, id, bytes,
           flags);
    MemFree(shown);
    LogMsg(LOG_ERROR, "checksum %x", IMdlBloatChecksum(data, bytes));
}

// Chunk 3007: copied only when every plane set fits.
bool IMdlBloatPlanes(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    CMdlBloatIn in(data, bytes);
    uint32_t version = 0, sets = 0;
    if (!in.U32(&version) || version != 1 || !in.U32(&sets) || !sets)
        return false;
    const uint8_t* start = in.Pos();
    for (uint32_t s = 0; s < sets; ++s) {
        const uint8_t* set = in.Take(8);
        // Multiplied in 64 bits: a count of 0x10000000 would wrap to zero in 32 bits and pass.
        if (!set || !in.Take(16 * uint64_t(MdlBloatGet<uint32_t>(set + 4))))
            return false;
    }
    out->Add(data, 8);
    out->Add(start, uint32_t(in.Pos() - start));
    return true;
}

// Chunk 3002: {2, count, count x 16}.
bool IMdlBloatPathPoints(const uint8_t* data, uint32_t bytes, TArray<uint8_t>* out) {
    CMdlBloatIn in(data, bytes);
    uint32_t version = 0, count = 0;
    // A count of zero is accepted and gives a chunk of just the two words.
    if (!in.U32(&version) || version != 2 || !in.U32(&count) || !in.Take(16 * uint64_t(count)))
        return false;
    out->Add(data, uint32_t(8 + 16 * uint64_t(count)));
    return true;
}

// Every chunk of the table: the runtime file and the side file; false when any failed.
bool IMdlBloatChunks(MdlBloatJob* job, HRiff runtime, HRiff side) {
    bool ok = true;
    // One output buffer serves all chunks in turn, so it has to be emptied after each write or the
    // next chunk would start with the last one's bytes.
    TArray<uint8_t> out, animFiles, cylinders;
    auto read = [&](uint32_t id, uint32_t* bytes) {
        return static_cast<const uint8_t*>(RiffChunkRead(job->source, id, bytes));
    };
    // Ends a read only if it returned data. It is called after any fail(), which still needs the
    // bytes.
    auto done = [&](uint32_t id, const uint8_t* data) {
        if (data)
            RiffChunkReadEnd(job->source, id);
    };
    // Drops partial output so that the chunk is written empty, and remembers the failure without
    // stopping the remaining chunks.
    auto fail = [&](uint32_t id, const uint8_t* data, uint32_t bytes, uint32_t flags) {
        IMdlBloatFail(*job, id, data, bytes, flags);
        out.Shrink(0);
        ok = false;
    };

    uint32_t bytes = 0;
    const uint8_t* data = read(3000, &bytes);
    if (data && !IMdlBloatGeometry(data, bytes, &out, &job->geomClassFlags))
        fail(3000, data, bytes, job->geomClassFlags);
    done(3000, data);
    IMdlBloatWriteChunk(runtime, MDL_CHUNK_GEOMETRY, out.Ptr(), out.Count());
    out.Shrink(0);

    data = read(3001, &bytes);
    if (data && !IMdlBloatSkeleton(job, data, bytes, &out, &animFiles, &cylinders))
        fail(3001, data, bytes, job->skelClassFlags);
    done(3001, data);
    IMdlBloatWriteChunk(runtime, MDL_CHUNK_SKELETON, out.Ptr(), out.Count());
    // Unlike the other chunks, the animation list and the cylinders are left out altogether when
    // there are none.
    if (animFiles.Count())
        IMdlBloatWriteChunk(runtime, MDL_CHUNK_ANIM_FILES, animFiles.Ptr(), animFiles.Count());
    if (cylinders.Count())
        IMdlBloatWriteChunk(side, MDL_CHUNK_BOUNDING_CYLINDERS, cylinders.Ptr(), cylinders.Count());
    out.Shrink(0);

    for (const MdlBloatCopy& copy : s_mdlBloatCopies) {
        data = read(copy.from, &bytes);
        if (data) {
            // The size is tested first, so the version word is never read from a chunk shorter
            // than it.
            if (bytes < 4 || MdlBloatGet<uint32_t>(data) != copy.version)
                fail(copy.from, data, bytes, 0);
            else if (copy.keepVersion)
                out.Add(data, bytes);
            else
                out.Add(data + 4, bytes - 4);
        }
        done(copy.from, data);
        IMdlBloatWriteChunk(runtime, copy.to, out.Ptr(), out.Count());
        out.Shrink(0);
    }

    data = read(3002, &bytes);
    if (data && !IMdlBloatPathPoints(data, bytes, &out))
        fail(3002, data, bytes, 0);
    done(3002, data);
    IMdlBloatWriteChunk(side, MDL_CHUNK_PATH_POINTS, out.Ptr(), out.Count());
    out.Shrink(0);

    data = read(3007, &bytes);
    if (data && !IMdlBloatPlanes(data, bytes, &out))
        fail(3007, data, bytes, 0);
    done(3007, data);
    IMdlBloatWriteChunk(side, MDL_CHUNK_COLLISION_PLANES, out.Ptr(), out.Count());

    // Written last because the two expanders fill the flags in. A source without chunk 3000 leaves
    // the geometry flags at the zero the job began with.
    uint32_t classes[3] = {1, job->geomClassFlags, job->skelClassFlags};
    IMdlBloatWriteChunk(side, MDL_CHUNK_CLASS_FLAGS, classes, sizeof(classes));
    return ok;
}

// The chunk file is gathered in memory first, because a stream opened by the store is replaced by
// a single write.
void IMdlBloatWriteWhole(const MdlBloatStore* store, void* file, HRiff riff) {
    TArray<uint8_t> saved(256);
    RiffSave(riff, &saved);
    store->write(file, saved.Ptr(), saved.Count());
}

// Chunk 4003 to stream 1 and 4010 to stream 12; false without 4003.
bool IMdlBloatPictures(const MdlBloatStore* store, uint32_t fileId, HRiff source) {
    const uint32_t ids[2] = {MDL_CHUNK_UI_IMAGE, MDL_CHUNK_UI_IMAGE2};
    const uint8_t streams[2] = {MDL_BLOAT_STREAM_PICTURE, MDL_BLOAT_STREAM_PICTURE2};
    bool wrote = false;
    for (uint32_t i = 0; i < 2; ++i) {
        uint32_t bytes = 0;
        const void* data = RiffChunkRead(source, ids[i], &bytes);
        if (!data) {
            if (!i)
                return false;
            continue;
        }
        if (void* file = store->openWrite(fileId, streams[i])) {
            store->write(file, data, bytes);
            store->close(file);
            wrote = wrote || !i;
        }
        RiffChunkReadEnd(source, ids[i]);
    }
    return wrote;
}

// Null handles are skipped, so this also works for a state that opened nothing, even with a null
// store. Clearing the slot tells the caller that no further call is due.
void IMdlBloatCleanUp(const MdlBloatStore* store, MdlBloatState* state, MdlBloatState** slot) {
    if (state->runtimeFile)
        store->close(state->runtimeFile);
    if (state->sideFile)
        store->close(state->sideFile);
    MemFree(state);
    if (slot)
        *slot = nullptr;
}

} // namespace

uint32_t IMdlBloatChecksum(const void* data, uint32_t bytes) {
    uint32_t value = MDL_BLOAT_CHECKSUM_START;
    const auto* at = static_cast<const uint8_t*>(data);
    for (uint32_t i = 0; i < bytes; ++i) {
        uint32_t c = at[i];
        // Unsigned arithmetic drops the carry: a single byte 1 gives (0xA20B56F5 ^ 1 ^ 4) * 2 =
        // 0x4416ADE0.
        value = (value ^ c ^ (c << 2)) * 2;
    }
    return value;
}

void MdlBloatSetStore(const MdlBloatStore* store) {
    s_mdlBloatStore.store(store);
}

const MdlBloatStore* MdlBloatGetStore() {
    // Loaded once, so the pointer tested is the pointer returned.
    const MdlBloatStore* store = s_mdlBloatStore.load();
    return store ? store : IMdlBloatPlatformStore();
}

bool MdlBloatFile(uint32_t fileId, uint32_t bytes, const void* data, MdlBloatState** slot) {
    const MdlBloatStore* store = MdlBloatGetStore();
    // Held for this call alone; between the two calls of a file with pictures the lock is free.
    CCritSectLock lock(IMdlBloatLock(fileId));
    MdlBloatState* state = slot ? *slot : nullptr;
    if (!state) {
        // Zero-filled so that an early clean-up finds null handles and produced starts false.
        state = static_cast<MdlBloatState*>(MemAlloc(sizeof(MdlBloatState), MEM_FLAG_ZERO));
        if (slot)
            *slot = state;
    }
    if (!state->produced) {
        uint32_t type = data ? RiffGetType(bytes, data) : RIFF_TYPE_INVALID;
        // Data of another type, a missing store or id 0 means there is nothing to expand, and that
        // is reported as true, not as a failure.
        if ((type != MDL_RIFF_TYPE && type != MDL_RIFF_TYPE_UI) || !store || !fileId) {
            IMdlBloatCleanUp(store, state, slot);
            return true;
        }
        state->type = type;
        state->runtimeFile = store->openWrite(fileId, MDL_STREAM_RUNTIME);
        if (!state->runtimeFile) {
            IMdlBloatCleanUp(store, state, slot);
            return true;
        }
        MakeArchiveFileIdPath(fileId, state->path);
        state->sideFile = store->openWrite(fileId, MDL_BLOAT_STREAM_SIDE);
        if (!state->sideFile) {
            IMdlBloatCleanUp(store, state, slot);
            return true;
        }
        HRiff source = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
        // The runtime file keeps the source's type; the side file has the plain model type even
        // for a file with pictures.
        HRiff runtime = RiffCreate(type);
        HRiff side = RiffCreate(MDL_RIFF_TYPE);
        MdlBloatJob job{state->path, store, source, 0, 0};
        state->failed = !IMdlBloatChunks(&job, runtime, side);
        IMdlBloatWriteWhole(store, state->runtimeFile, runtime);
        IMdlBloatWriteWhole(store, state->sideFile, side);
        HandleClose(side);
        HandleClose(runtime);
        HandleClose(source);
        state->produced = true;
        // Returns with the state and both files still open, so the caller must call again. Without
        // a slot the pictures follow in this same call.
        if (slot && type == MDL_RIFF_TYPE_UI)
            return !state->failed;
    }
    // The data is an argument of each call, so its type is checked again. If it does not match,
    // the pictures are skipped but the state is still released.
    if (state->type == MDL_RIFF_TYPE_UI && data && RiffGetType(bytes, data) == MDL_RIFF_TYPE_UI) {
        HRiff source = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
        IMdlBloatPictures(store, fileId, source);
        HandleClose(source);
    }
    // Read before the clean-up frees the state.
    bool failed = state->failed;
    IMdlBloatCleanUp(store, state, slot);
    return !failed;
}

bool IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    const MdlBloatStore* store = MdlBloatGetStore();
    if (!store)
        return false;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    void* file = store->openRead(path, MDL_STREAM_STORED);
    if (!file)
        return false;
    // The same lock as MdlBloatFile takes, so the two never write the pictures of one id at once.
    CCritSectLock lock(IMdlBloatLock(fileId));
    uint32_t bytes = 0;
    const void* data = store->lock(file, &bytes);
    bool ok = false;
    if (!bytes) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
    } else if (RiffGetType(bytes, data) != RIFF_TYPE_INVALID) {
        HRiff source = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
        ok = IMdlBloatPictures(store, fileId, source);
        HandleClose(source);
    }
    // Only after the source is closed, since it was opened over the locked bytes.
    store->unlock(file, data);
    store->close(file);
    return ok;
}
