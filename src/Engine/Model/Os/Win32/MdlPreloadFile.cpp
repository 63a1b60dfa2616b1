// The preload queue: model files asked for ahead of their first use are read in the
// background and kept as built models, so that their records stay loaded for the real
// ModelCreate. At most MODEL_PRELOAD_MAX finished preloads are kept.
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/MdlPreload.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Prop.h"

namespace {

// A record starts with an open file and sits in the hash, the lru list and the pending list;
// completing it closes the file and takes it off the pending list, while the other two links last
// until MdlPreloadDestroy.
struct CModelPreload : THashKeyVal<uint32_t> {
    uint32_t fileId = 0;
    HFile file = nullptr;
    THashLink<CModelPreload> hashLink;
    TLink<CModelPreload> lruLink;
    HModel model = nullptr;
    TLink<CModelPreload> pendingLink;
};

struct MdlPreloadState {
    THash<CModelPreload, THashKeyVal<uint32_t>> hash{LinkOffset<CModelPreload>(&CModelPreload::hashLink), 8, 1u << 30};
    TList<CModelPreload> lru{LinkOffset<CModelPreload>(&CModelPreload::lruLink)};
    TList<CModelPreload> pending{LinkOffset<CModelPreload>(&CModelPreload::pendingLink)};
    uint32_t count = 0;
};

// Made on first use so that nothing runs before main.
MdlPreloadState* s_preload = nullptr;
bool (*s_mdlPreloadIsReady)(HFile file) = FileIsReady;

MdlPreloadState& MdlPreloadGet() {
    if (!s_preload)
        s_preload = new MdlPreloadState;
    return *s_preload;
}

// The model is built once the read is in; the open file is no longer needed then.
bool MdlPreloadComplete(CModelPreload* record) {
    // A finished record has given up its file, so the readiness check below must not run on it.
    if (record->model)
        return true;
    if (!s_mdlPreloadIsReady(record->file))
        return false;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(record->fileId, path);
    const Coord3f origin = {0.0f, 0.0f, 0.0f};
    record->model = ModelCreate(path, &origin);
    MdlPreloadGet().pending.Unlink(record);
    HandleClose(record->file);
    record->file = nullptr;
    return true;
}

void MdlPreloadDestroy(CModelPreload* record) {
    MdlPreloadState& state = MdlPreloadGet();
    HandleCloseIfValid(record->file);
    HandleCloseIfValid(record->model);
    state.hash.Remove(record);
    state.lru.Unlink(record);
    state.pending.Unlink(record);
    --state.count;
    delete record;
}

} // namespace

// True tells the caller to stop waiting, not that a preload exists: a name without a file id, a
// cached model and a missing or unopenable file return true as well. False means the read is still
// in progress, and asking again gives the current state.
bool ModelPreload(const char16_t* fileName) {
    ASSERT(PropIsInteractive());
    uint8_t stream = 0;
    const uint32_t fileId = fileName ? ExtractArchiveFileId(fileName, &stream) : 0;
    if (!fileId)
        return true;
    MdlPreloadState& state = MdlPreloadGet();
    THashKeyVal<uint32_t> key;
    key.SetValue(fileId);
    if (CModelPreload* record = state.hash.Find(key)) {
        const bool done = MdlPreloadComplete(record);
        // A repeated request makes the record the newest, so the trimming in ModelPreloadTick
        // reaches it last.
        state.lru.LinkTail(record);
        return done;
    }
    if (ModelFileIsCached(MODEL_FILE_KIND_GEOMETRY, fileName))
        return true;
    if (!FileExistsId(nullptr, fileId, MDL_STREAM_RUNTIME))
        return true;
    HFile file = FileOpenArchiveId(nullptr, fileId, MDL_STREAM_RUNTIME, FILE_OPEN_READ, nullptr);
    if (!file)
        return true;
    auto* record = new CModelPreload;
    record->SetValue(fileId);
    record->fileId = fileId;
    record->file = file;
    state.hash.Add(record);
    state.lru.LinkTail(record);
    state.pending.LinkTail(record);
    ++state.count;
    // Tried at once, so a read that is already in returns true on the first call.
    return MdlPreloadComplete(record);
}

void ModelPreloadTick() {
    ASSERT(PropIsInteractive());
    if (!s_preload)
        return;
    MdlPreloadState& state = *s_preload;
    for (CModelPreload* record = state.pending.Head(); record;) {
        // Completion unlinks the record from this list, so its successor is read beforehand.
        CModelPreload* next = state.pending.Next(record);
        MdlPreloadComplete(record);
        record = next;
    }
    // Trimming runs from the oldest end and passes over records without a model, so the count can
    // stay above the limit while reads are pending.
    for (CModelPreload* record = state.lru.Head(); record && state.count > MODEL_PRELOAD_MAX;) {
        CModelPreload* next = state.lru.Next(record);
        if (record->model)
            MdlPreloadDestroy(record);
        record = next;
    }
}

void ModelPreloadShutdown() {
    if (!s_preload)
        return;
    // MdlPreloadDestroy takes the record out of the hash, which is what moves this loop on. The
    // state object stays, empty and ready for later requests.
    while (CModelPreload* record = s_preload->hash.Head())
        MdlPreloadDestroy(record);
}

uint32_t IMdlPreloadCount() {
    return s_preload ? s_preload->count : 0;
}

bool IMdlPreloadIsHeld(uint32_t fileId) {
    if (!s_preload)
        return false;
    THashKeyVal<uint32_t> key;
    key.SetValue(fileId);
    return s_preload->hash.Find(key) != nullptr;
}

void IMdlPreloadSetReadyCheck(bool (*isReady)(HFile file)) {
    s_mdlPreloadIsReady = isReady ? isReady : FileIsReady;
}
