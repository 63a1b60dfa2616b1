// Store resource files: item pictures, description images and the icons of the skills a
// store item unlocks are archive files the client may not have yet. The first request
// asks the downloader for one; a later request opens it once it has arrived, and every
// store panel hears STORE_MSG_FILE_READY (the file id) once, when it is ready. Panels
// poll StoreFileIsReady when they are built and repaint on the broadcast. Game thread.
#pragma once

#include "Base/Rtl/File.h"
#include "Kv/Const/ConstItem.h"

#include <cstdint>

constexpr uint32_t STORE_FILE_DOWNLOAD_FLAGS = 0x10;

// True once the file's data is complete; id 0 is never ready.
bool StoreFileRequest(uint32_t fileId, bool closeWhenReady);
// A request that lets the file go once it is ready (the entry remembers readiness).
bool StoreFileIsReady(uint32_t fileId);
// Requests, keeping them open, the files of every item of the run (first and last
// inclusive, in the store list ordered by category) for the current store locale.
void StoreFileRequestCategory(const ConstStoreCategory* run);
// Closes every held file and forgets every entry.
void StoreFileDestroyAll();

// The downloader and the archive as the store files see them; tests put in their own.
struct StoreFileProcs {
    void (*download)(uint32_t count, const uint32_t* fileIds, uint32_t flags);
    HFile (*open)(uint32_t fileId, uint32_t flags, uint32_t* error);
    bool (*isReady)(HFile file);
    void (*close)(HFile file);
};
// Null restores the product's procedures.
void StoreFileSetProcs(const StoreFileProcs* procs);
