/*
 * Decides at start-up whether the program may go on, and opens the data archive for reading and
 * writing. DownloadOpenArchive first runs the patch and single-instance checks, then
 * DnArchiveAcquire tries the file repeatedly and makes it the default archive. Every way out of
 * the acquiring counts one user, even a failure. While the archive layer repairs the file it calls
 * back into DnArchiveRepairProgress, which owns the one repair window through a static pointer.
 */
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"

#include "Base/Os/Io.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsInstance.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/Os/Win32/DnArchiveWnd.h"
#include "Kv/Download/Os/Win32/DnError.h"

namespace {

// Ten failures with 500 ms after each make about five seconds before the error window appears.
constexpr uint32_t DN_OPEN_TRIES = 10;
constexpr uint32_t DN_OPEN_RETRY_MS = 500;
constexpr uint32_t DN_OPEN_MESSAGE_CHARS = 520;

// Exists only from the first unfinished repair report until the report in which done equals total.
DnRepairWindow* s_openRepairWindow;
char16_t s_openTestPath[MAX_PATH];
int s_openTestAdmin = -1;
DnArchiveSleepProc s_openTestSleep;

void DnOpenGetPath(char16_t* path) {
    if (s_openTestPath[0]) {
        StrCopy(path, s_openTestPath, MAX_PATH);
        return;
    }
    char16_t dir[MAX_PATH];
    char16_t file[MAX_PATH];
    PathGetProgramDir(dir, MAX_PATH);
    PathCombine(file, dir, ProductGetShortName(), MAX_PATH);
    PathRenameExtension(path, file, u".dat", MAX_PATH);
}

bool DnOpenIsAdmin() {
    return s_openTestAdmin < 0 ? InstallIsAdmin() : s_openTestAdmin != 0;
}

// Scales to the bar's range of 4096: 1 of 4 gives 1024. The product is formed in 64 bits, because
// in 32 it would overflow from a done of 1,048,576 on.
void DnOpenSetBar(uint32_t done, uint32_t total) {
    // A layer that reports a total of 0 has nothing left to do.
    uint32_t value = total ? uint32_t(uint64_t(done) * 4096 / total) : 4096;
    DnDialogSetControlValue(s_openRepairWindow, DN_REPAIR_ID_BAR, value);
    s_openRepairWindow->Redraw();
    // The result is ignored: a repair goes on even when its window is gone.
    DnDialogPump(s_openRepairWindow, false);
}

} // namespace

void DnArchiveTestSetPath(const char16_t* path) {
    s_openTestPath[0] = 0;
    if (path)
        StrCopy(s_openTestPath, path, MAX_PATH);
}

DnDialog* DnArchiveTestGetRepairWindow() {
    return s_openRepairWindow;
}

void DnArchiveTestSetAdmin(int admin) {
    s_openTestAdmin = admin;
}

void DnArchiveTestSetSleep(DnArchiveSleepProc proc) {
    s_openTestSleep = proc;
}

// The window is made on the first unfinished report, so a repair that reports only its end never
// shows one. The final report fills the bar before the window is deleted, and a later repair
// starts with a new one.
void DnArchiveRepairProgress(uint32_t done, uint32_t total) {
    if (done != total) {
        if (!s_openRepairWindow)
            s_openRepairWindow = new DnRepairWindow();
        DnOpenSetBar(done, total);
        return;
    }
    if (!s_openRepairWindow)
        return;
    DnOpenSetBar(done, total);
    delete s_openRepairWindow;
    s_openRepairWindow = nullptr;
}

bool DnArchiveAcquire(bool open) {
    // An archive that is already open is shared: only the user count rises.
    if (!open || DnArchiveIsOpen()) {
        DnArchiveAddUser(nullptr);
        return true;
    }
    char16_t path[MAX_PATH];
    DnOpenGetPath(path);
    HArchive archive = nullptr;
    for (uint32_t attempt = 0; attempt < DN_OPEN_TRIES; ++attempt) {
        uint32_t error = 0;
        archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                              DnArchiveRepairProgress);
        if (archive)
            break;
        LogMsg(LOG_ERROR, u"Archive %s not opened (%u)", path, error);
        // Without rights the elevated restart at shut-down is the way on.
        if (attempt == 0 && !DnOpenIsAdmin()) {
            DnArchiveAddUser(nullptr);
            return false;
        }
        if (s_openTestSleep)
            s_openTestSleep(DN_OPEN_RETRY_MS);
        else
            IoSleep(DN_OPEN_RETRY_MS);
    }
    // The user is counted before the error window, which blocks until it is answered.
    if (!archive) {
        DnArchiveAddUser(nullptr);
        char message[DN_OPEN_MESSAGE_CHARS];
        StrPrintf(message, DN_OPEN_MESSAGE_CHARS,
                  ConstTxtEmbGetText(TEXTEMB_DN_CANNOT_OPEN_ARCHIVE), path);
        DnErrorShow(message);
        return false;
    }
    // The file keeps the access of its folder: opening it to everyone would let any
    // local user plant data that the next elevated start trusts.
    ArchiveSetDefault(archive);
    DnArchiveAddUser(archive);
    return true;
}

bool DownloadOpenArchive() {
    ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
    // A failed check still counts a user, but without touching the archive file.
    if (!OsPatchCheck()) {
        DnArchiveAcquire(false);
        return false;
    }
    bool stillRunning = false;
    // Another instance always ends this start, but the message appears only when that instance is
    // reported as still running.
    if (OsSingleInstanceCheck("Quorvast", &stillRunning)) {
        if (stillRunning)
            DnErrorShow(ConstTxtEmbGetText(TEXTEMB_DN_ALREADY_RUNNING));
        DnArchiveAcquire(false);
        return false;
    }
    return DnArchiveAcquire(true);
}
