// Host build: record files are created for the current user alone (mode 0600).
#include "Engine/Event/EvtRecord.h"

#include "Base/Rtl/Str.h"

#include "Base/Rtl/Mem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Writes a list of memory parts back to back into a new file, and reads a file back whole through
// open, lock and close calls. The writer succeeds only when the bytes of the parts and the final
// close went through; a file that fails midway is removed again. On the read side the open call
// copies the content into memory and closes the descriptor at once, so the lock call merely hands
// out that buffer, which stays valid until the close call frees it.
bool IEventRecordWriteFile(const char16_t* path, const EventRecordPart* parts, uint32_t count) {
    char name[1024];
    if (!StrToUtf8(name, path, sizeof(name)))
        return false;
    // A file left by an earlier run keeps its own mode: it goes first.
    unlink(name);
    // O_EXCL makes the open fail if the name exists again after the unlink, so mode 0600 applies
    // to a file created here.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = true;
    for (uint32_t i = 0; i < count && ok; ++i) {
        auto* at = static_cast<const char*>(parts[i].data);
        uint32_t left = parts[i].bytes;
        // One write may take less than asked: 60 of 100 bytes moves the pointer by 60 and leaves
        // 40 for the next pass.
        while (left && ok) {
            ssize_t written = write(fd, at, left);
            ok = written > 0;
            if (ok) {
                at += written;
                left -= uint32_t(written);
            }
        }
    }
    // The close stands first so that it also runs after a failed write.
    ok = close(fd) == 0 && ok;
    if (!ok)
        unlink(name);
    return ok;
}

namespace {

struct CEvtRecordHostFile {
    uint8_t* data;
    uint32_t bytes;
};

} // namespace

// Host build: the whole file is read at open.
void* IEventRecordFileOpen(const char16_t* path) {
    char name[1024];
    if (!StrToUtf8(name, path, sizeof(name)))
        return nullptr;
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || info.st_size < 0 || uint64_t(info.st_size) > 0x7FFFFFFF) {
        close(fd);
        return nullptr;
    }
    auto* file = static_cast<CEvtRecordHostFile*>(MemAlloc(sizeof(CEvtRecordHostFile)));
    file->bytes = uint32_t(info.st_size);
    file->data = static_cast<uint8_t*>(MemAlloc(file->bytes ? file->bytes : 1));
    uint32_t done = 0;
    while (done < file->bytes) {
        ssize_t got = read(fd, file->data + done, file->bytes - done);
        if (got <= 0)
            break;
        done += uint32_t(got);
    }
    close(fd);
    // A read that ends early lowers the size to what arrived, so the lock call reports no unfilled
    // bytes.
    file->bytes = done;
    return file;
}

const void* IEventRecordFileLockData(void* file, uint32_t* bytes) {
    auto* host = static_cast<CEvtRecordHostFile*>(file);
    *bytes = host->bytes;
    return host->data;
}

void IEventRecordFileClose(void* file, const void*) {
    auto* host = static_cast<CEvtRecordHostFile*>(file);
    MemFree(host->data);
    MemFree(host);
}
