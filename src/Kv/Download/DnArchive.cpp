#include "Kv/Download/DnArchive.h"

#include "Base/Rtl/Err.h"

namespace {

// Written on the main thread before any event context exists and at shut-down; the
// archive stays open while the contexts read them, so no lock.
HArchive s_archive;
void* s_archiveInterface;
uint32_t s_archiveRefCount;
DnArchiveFlushWatch s_archiveFlushWatch;

} // namespace

void DnArchiveAddUser(HArchive archive) {
    ++s_archiveRefCount;
    if (!archive)
        return;
    ASSERT(!s_archive);
    s_archive = archive;
#if defined(_WIN32)
    s_archiveInterface = FileGetRaw(archive);
#endif
}

void DnArchiveRelease() {
    ASSERT(s_archiveRefCount);
    if (--s_archiveRefCount == 0 && s_archive) {
#if defined(_WIN32)
        ArchiveSetAutoFlush(s_archive, true);
#endif
        HandleClose(s_archive);
        s_archive = nullptr;
    }
    if (s_archiveRefCount == 0)
        s_archiveInterface = nullptr;
}

void DnArchiveSetAutoFlush(bool on) {
    ASSERT(s_archive);
    ASSERT(s_archiveRefCount);
    if (s_archiveFlushWatch)
        s_archiveFlushWatch(on);
#if defined(_WIN32)
    // The client archive is the default one from its opening on.
    ArchiveSetAutoFlush(nullptr, on);
#else
    (void)on;
#endif
}

void DnArchiveSetFlushWatch(DnArchiveFlushWatch watch) {
    s_archiveFlushWatch = watch;
}

bool DnArchiveIsOpen() {
    return s_archive != nullptr;
}

void* DnArchiveGetInterface() {
    ASSERT(s_archiveInterface);
    ASSERT(s_archiveRefCount);
    return s_archiveInterface;
}
