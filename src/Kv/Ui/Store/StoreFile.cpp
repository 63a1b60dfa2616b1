/*
 * Keeps one table entry per requested archive file and moves it from asked for, to open, to ready.
 * Nothing advances by itself: an entry's state changes only inside a request, so a panel has to
 * ask again until the file has arrived. The table is made by the first request and lives until
 * StoreFileDestroyAll. Downloader and archive are reached through a replaceable set of procedures.
 */
#include "Kv/Ui/Store/StoreFile.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/Store/StoreShopCart.h"

namespace {

struct StoreFileEntry : public THashKeyVal<uint32_t> {
    HFile file = nullptr;
    uint32_t ready = 0;
    THashLink<StoreFileEntry> link; // also chains every entry for StoreFileDestroyAll

    explicit StoreFileEntry(uint32_t fileId) : THashKeyVal<uint32_t>(fileId) {}
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }
};
using StoreFileTable = THash<StoreFileEntry, THashKeyVal<uint32_t>>;

#if defined(_WIN32)
HFile IStoreFileOpen(uint32_t fileId, uint32_t flags, uint32_t* error) {
    return FileOpenId(fileId, flags, error);
}
bool IStoreFileIsReady(HFile file) {
    return FileIsReady(file);
}
#else
// The host build has no data archive: nothing ever arrives.
HFile IStoreFileOpen(uint32_t, uint32_t, uint32_t*) {
    return nullptr;
}
bool IStoreFileIsReady(HFile) {
    return false;
}
#endif
void IStoreFileClose(HFile file) {
    HandleClose(file);
}

const StoreFileProcs s_storeFileProductProcs = {DownloadRequest, IStoreFileOpen,
                                                IStoreFileIsReady, IStoreFileClose};
const StoreFileProcs* s_storeFileProcs = &s_storeFileProductProcs;
StoreFileTable* s_storeFiles;

// Steps of a request after id 0 is ruled out.
bool IStoreFileRequest(uint32_t fileId, bool closeWhenReady) {
    if (!s_storeFiles)
        s_storeFiles = new StoreFileTable(LinkOffset<StoreFileEntry>(&StoreFileEntry::link));
    StoreFileEntry* entry = s_storeFiles->Find(THashKeyVal<uint32_t>(fileId));
    if (!entry) {
        // Runs only when the id has no entry yet, so repeated polling does not ask the downloader
        // again.
        s_storeFileProcs->download(1, &fileId, STORE_FILE_DOWNLOAD_FLAGS);
        entry = new StoreFileEntry(fileId);
        s_storeFiles->Add(entry);
    }
    if (entry->ready)
        return true;
    if (!entry->file) {
        // Not delivered yet: the next request tries again.
        entry->file = s_storeFileProcs->open(fileId, FILE_OPEN_READ, nullptr);
        if (!entry->file)
            return false;
    }
    if (!s_storeFileProcs->isReady(entry->file))
        return false;
    // Set before the broadcast, so a panel that asks for the file while handling the message gets
    // true at once and causes no second broadcast.
    entry->ready = 1;
    StoreBroadcastValue(STORE_MSG_FILE_READY, fileId);
    if (closeWhenReady) {
        s_storeFileProcs->close(entry->file);
        // Cleared so that StoreFileDestroyAll does not close the handle a second time; the ready
        // flag goes on answering without it.
        entry->file = nullptr;
    }
    return true;
}

} // namespace

void StoreFileSetProcs(const StoreFileProcs* procs) {
    s_storeFileProcs = procs ? procs : &s_storeFileProductProcs;
}

bool StoreFileRequest(uint32_t fileId, bool closeWhenReady) {
    if (!fileId)
        return false;
    return IStoreFileRequest(fileId, closeWhenReady);
}

bool StoreFileIsReady(uint32_t fileId) {
    return StoreFileRequest(fileId, true);
}

void StoreFileRequestCategory(const ConstStoreCategory* run) {
    const uint32_t locale = StoreGetLocale();
    for (uint32_t pos = run->first; pos <= run->last; ++pos) {
        const ConstStoreItem* item = ConstStoreGetItem(ConstStoreGetOrdered(pos));
        // Items of locale 0 are requested whatever the store's locale is.
        if (item->locale != locale && item->locale != 0)
            continue;
        for (uint32_t fileId : item->fileIds)
            if (fileId)
                IStoreFileRequest(fileId, false);
    }
}

void StoreFileDestroyAll() {
    if (!s_storeFiles)
        return;
    // Each entry is unlinked before it is deleted, so Head never returns a freed one. A request
    // made after this starts over with a new table and a new download.
    while (StoreFileEntry* entry = s_storeFiles->Head()) {
        s_storeFiles->Remove(entry);
        if (entry->file)
            s_storeFileProcs->close(entry->file);
        delete entry;
    }
    delete s_storeFiles;
    s_storeFiles = nullptr;
}
