// The bloat's store on Windows: archive streams and ordinary files of the file layer.
#include "Engine/Model/MdlBloat.h"

#include "Base/Rtl/File.h"

namespace {

// Gives a null handle when the stream cannot be opened; the error code is not asked for.
void* MdlBloatStoreOpenWrite(uint32_t fileId, uint8_t stream) {
    return FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
}

void MdlBloatStoreWrite(void* file, const void* data, uint32_t bytes) {
    FileWrite(static_cast<HFile>(file), data, bytes);
}

void* MdlBloatStoreOpenRead(const char16_t* path, uint8_t stream) {
    // An id of 0 means the path is an ordinary file, which has no streams, so the stream argument
    // then has no effect.
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr))
        return FileOpenArchiveId(nullptr, fileId, stream, FILE_OPEN_READ, nullptr);
    return FileOpen(path, FILE_OPEN_READ, nullptr);
}

const void* MdlBloatStoreLock(void* file, uint32_t* bytes) {
    return FileLockData(static_cast<HFile>(file), bytes);
}

void MdlBloatStoreUnlock(void* file, const void* data) {
    FileUnlockData(static_cast<HFile>(file), data);
}

void MdlBloatStoreClose(void* file) {
    HandleClose(static_cast<HFile>(file));
}

// The entries are matched by position, so their order must follow the members of MdlBloatStore.
const MdlBloatStore s_mdlBloatArchiveStore = {
    MdlBloatStoreOpenWrite, MdlBloatStoreWrite,  MdlBloatStoreOpenRead,
    MdlBloatStoreLock,      MdlBloatStoreUnlock, MdlBloatStoreClose,
};

} // namespace

// The table is static and never null here, unlike the host build's; callers must not free it.
const MdlBloatStore* IMdlBloatPlatformStore() {
    return &s_mdlBloatArchiveStore;
}
