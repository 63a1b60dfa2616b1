/*
 * Brings the program and its first files up to date before the game starts, with a window or
 * without. DownloadRunSplash loops in place until the work is done or given up; the headless pair
 * keeps its state in a static and advances as it is polled. Both learn the current program file's
 * id from the file client, fetch and install that file when it differs from the built-in id, and
 * otherwise fetch the manifest's files. The window is shared static state, tied to the thread and
 * the event context that made it.
 */
#include "Kv/Download/Os/Win32/DnPhase.h"

#include "Base/Os/Product.h"
#include "Base/Os/Io.h"
#include "Base/Os/Win32/Install/InFolder.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPath.h"
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"
#include "Kv/Download/Os/Win32/DnSplash.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnBloat.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Net/FileCli/FcApi.h"

#include <windows.h>

namespace {

// Static, so the pointer handed to the file client stays valid after the call.
const FileCliBloatProcs s_phaseBloat = {DnBloatGetFlags, DnBloatFile};

void DnPhaseInitialize(void* archive, uint32_t lookupFlags) {
    FileCliInitialize(static_cast<CExeFileArchive*>(archive), lookupFlags, &s_phaseBloat);
}

const DnPhaseProcs s_phaseRealProcs = {DnPhaseInitialize, FileCliRequestProgram, OsPatchExecute,
                                       InstallRun, InstallIsAdmin};
// Every outside step goes through this pointer, so a test can replace them together. It is never
// null.
const DnPhaseProcs* s_phaseProcs = &s_phaseRealProcs;

// What one headless run carries from poll to poll. seq is 0 while no task is under way;
// programFileId is set only when a new program is being fetched.
struct DnHeadless {
    bool image;
    uint32_t seq;
    uint32_t state;
    uint32_t programFileId;
};
DnHeadless s_headless;

void DnPhaseAssertContext() {
    ASSERT_MSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
}

// False when the archive does not hold the announced program file, or an
// installation step failed.
bool DnPhaseInstallExecutable(uint32_t programFileId, const char16_t* folder, bool install,
                              bool image) {
    uint32_t error = 0;
    HFile file = FileOpenId(programFileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Program file %#x not in the archive (%u)", programFileId, error);
        return false;
    }
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    // The bytes are copied out so that the archive file can be unlocked and closed before the
    // program is written or started.
    TArray<uint8_t> buffer(256);
    if (data && bytes)
        buffer.Add(static_cast<const uint8_t*>(data), bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    // Covers both a failed lock and a file of no bytes.
    if (!buffer.Count()) {
        LogMsg(LOG_ERROR, "Program file %#x is empty", programFileId);
        return false;
    }
    char16_t joined[MAX_PATH];
    char16_t target[MAX_PATH];
    PathCombine(joined, folder, ProductGetShortName(), MAX_PATH);
    PathRenameExtension(target, joined, u".exe", MAX_PATH);
    // Here the installation's own result is passed on. The patch step below gives no result to
    // this function, which then reports true.
    if (install)
        return s_phaseProcs->install(buffer.Ptr(), buffer.Count(), target, image);
    // The image is started only once its signature verifies (the patch step's check).
    s_phaseProcs->apply(buffer.Ptr(), buffer.Count(), target, image);
    return true;
}

// The headless way has no folder to choose and never runs the full installation, only the patch
// step in the default folder.
bool DnHeadlessInstallExecutable(uint32_t programFileId, bool image) {
    char16_t folder[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    return DnPhaseInstallExecutable(programFileId, folder, false, image);
}

// The stages of the window's loop. A new program or an installation goes 0, 1, 2 and ends there;
// otherwise the path is 0, 3, 4, 5. A failure in any download leads to 6.
enum : uint32_t {
    DN_PHASE_WAIT_PROGRAM_ID = 0,
    DN_PHASE_PROGRAM = 1,
    DN_PHASE_READY_TO_INSTALL = 2,
    DN_PHASE_DISC = 3,
    DN_PHASE_MANIFEST = 4,
    DN_PHASE_DONE = 5,
    DN_PHASE_FAILED = 6,
};
constexpr uint32_t DN_PHASE_PASS_MS = 10;

DnPhaseWindow* s_phaseWindow;
// A window belongs to the thread that made it: only that thread can destroy it. The
// game's context closes it on that thread as the context ends.
DWORD s_phaseWindowThread;
// The context that holds the close handler, or null when none is registered.
EventContext* s_phaseCloseContext;

void DnPhaseOnContextClose(const EventInfo*, const void*) {
    DownloadCloseDialog();
}

// The install window gets the caller's own folder buffer, the same one DnSplashRun later installs
// into, so it must hold MAX_PATH characters.
void DnPhaseCreateWindow(bool installMode, char16_t* folder) {
    s_phaseWindow = installMode ? DnInstallWindowCreate(folder, MAX_PATH) : DnProgressWindowCreate();
    s_phaseWindowThread = GetCurrentThreadId();
    // Once per context, whatever an earlier context left behind.
    s_phaseCloseContext = EventContextGetActive();
    EventHandlerRemove(EVENT_CLOSE, DnPhaseOnContextClose);
    EventHandlerAdd(EVENT_CLOSE, DnPhaseOnContextClose, 0);
}

// Whether a new program can be written beside this one: ".tmp", then ".000".
// False when that needs rights this process lacks.
bool DnPhaseWriteTest() {
    char16_t self[MAX_PATH];
    char16_t probe[MAX_PATH];
    PathGetProgramPath(self, MAX_PATH);
    const char16_t* const extensions[] = {u".tmp", u".000"};
    for (const char16_t* extension : extensions) {
        PathRenameExtension(probe, self, extension, MAX_PATH);
        uint32_t error = 0;
        HFile file = FileOpen(probe, FILE_OPEN_WRITE, &error);
        if (file)
            HandleClose(file);
        // Only a refused access without administrator rights fails the test. Other errors lead to
        // the second extension, and if that fails too the answer is still true.
        if (!file && error == FILE_ERROR_ACCESS && !s_phaseProcs->isAdmin())
            return false;
        // The probe keeps the access of its folder: opening it to everyone would let any
        // local user replace the program that the next elevated start runs.
        if (file || !error)
            break;
    }
    return true;
}

// The task's state, read once more when the progress already says complete.
uint32_t DnPhaseTaskState(uint32_t seq) {
    const DnFileCliProcs& fc = DnFileCli();
    // The client's work is done first, so the state read next is current.
    fc.process();
    uint32_t taskState = fc.getTaskState(seq);
    FileCliProgress progress;
    // The task may finish between the two reads. Without the second look, the window would be
    // shown complete progress with a task still counted as running.
    if (taskState < FILECLI_STATE_READY && fc.getProgress(&progress) >= FILECLI_STATE_READY)
        taskState = fc.getTaskState(seq);
    return taskState;
}

// The stages are separate ifs, not a switch, so one pass can run through several of them when
// their work is already done. True means that the game may start in this process: it is returned
// only when the manifest is complete and image is false.
bool DnSplashRun(bool installMode, bool image, bool repairOrUpdate, bool restartWithImage) {
    if (installMode && !s_phaseProcs->isAdmin())
        return false;
    char16_t folder[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    const DnFileCliProcs& fc = DnFileCli();
    uint32_t phase = DN_PHASE_WAIT_PROGRAM_ID;
    uint32_t seq = 0;
    uint32_t programFileId = 0;
    // Marks a state never read; the first pass always replaces it before the window sees it.
    uint32_t state = uint32_t(-1);
    FileCliProgress progress = {};
    for (;;) {
        if (phase == DN_PHASE_WAIT_PROGRAM_ID) {
            fc.process();
            state = fc.getState(&programFileId);
            if (state < FILECLI_STATE_READY && fc.getProgress(&progress) >= FILECLI_STATE_READY)
                state = fc.getState(&programFileId);
            // Values above ready are failures. No stage handles the failed phase, so the loop then
            // only keeps the window alive until its Update returns false.
            if (state > FILECLI_STATE_READY) {
                phase = DN_PHASE_FAILED;
            } else if (state == FILECLI_STATE_READY) {
                // An installation fetches the program even when the ids match, since it has to be
                // written to the chosen folder.
                bool newExe = programFileId != ConstManifestGetProgramFileId();
                // Tested before the download, so nothing is fetched that could not be put in
                // place.
                if (newExe && !DnPhaseWriteTest())
                    return false;
                phase = installMode || newExe ? DN_PHASE_PROGRAM : DN_PHASE_DISC;
            }
        }
        if (phase == DN_PHASE_PROGRAM) {
            // 0 means no request yet, which keeps later passes from asking again. It is set back
            // to 0 at the end because the manifest stage uses the same variable.
            if (!seq)
                seq = s_phaseProcs->requestProgram();
            uint32_t taskState = DnPhaseTaskState(seq);
            if (taskState >= FILECLI_STATE_READY) {
                seq = 0;
                phase = taskState > FILECLI_STATE_READY ? DN_PHASE_FAILED : DN_PHASE_READY_TO_INSTALL;
            }
        }
        if (phase == DN_PHASE_DISC) {
            if (repairOrUpdate) {
                // The disc installation has its own window, so this one goes first. If the run
                // continues, a new one is made further down.
                DownloadCloseDialog();
                if (!DnArchiveInstallFromDisc())
                    return false;
            }
            phase = DN_PHASE_MANIFEST;
        }
        if (phase == DN_PHASE_MANIFEST) {
            if (!seq) {
                uint32_t count = 0;
                const uint32_t* ids = ConstManifestGet(0, &count);
                seq = fc.request(ids, count, image ? 0x42 : 2);
            }
            uint32_t taskState = DnPhaseTaskState(seq);
            if (taskState >= FILECLI_STATE_READY) {
                seq = 0;
                phase = taskState > FILECLI_STATE_READY ? DN_PHASE_FAILED : DN_PHASE_DONE;
            }
        }
        // Made only after the stages have run, so the early returns above show no window on the
        // first pass.
        if (!s_phaseWindow)
            DnPhaseCreateWindow(installMode, folder);
        ASSERT_MSG(s_phaseWindow, "s_dlg");
        ASSERT_MSG(state != uint32_t(-1), "state != (EFileCliState)-1");
        fc.getProgress(&progress);
        if (!s_phaseWindow->Update(state, &progress)) {
            DownloadCloseDialog();
            return false;
        }
        // A finished download waits here, pass after pass, until the window agrees to install.
        if (phase == DN_PHASE_READY_TO_INSTALL && s_phaseWindow->ReadyToInstall()) {
            if (DnPhaseInstallExecutable(programFileId, folder, installMode, restartWithImage))
                return false; // the new program runs
            s_phaseWindow->ShowInstallFailed();
            // The run does not end here: the window stays to show the failure.
            phase = DN_PHASE_FAILED;
        }
        if (phase == DN_PHASE_DONE) {
            // Shows the final state. The window is left open for DownloadCloseDialog or the end of
            // the context.
            s_phaseWindow->Redraw();
            return !image;
        }
        IoSleep(DN_PHASE_PASS_MS);
    }
}

} // namespace

// Null restores the real steps.
void DnPhaseTestSet(const DnPhaseProcs* procs) {
    s_phaseProcs = procs ? procs : &s_phaseRealProcs;
}

bool DownloadRunSplash(bool installMode, bool image, bool repairOrUpdate, bool restartWithImage,
                       bool fqdn) {
    // With downloading disabled the answer is true, and the file client is not even initialized.
    DnPhaseAssertContext();
    if (!DownloadIsEnabled())
        return true;
    s_phaseProcs->initialize(DnArchiveGetInterface(), fqdn ? 1 : 0);
    DownloadSetMode(0);
    DnFileCli().setMode(1);
    return DnSplashRun(installMode, image, repairOrUpdate, restartWithImage);
}

// With no window the delete does nothing, so it can be called at any stage. After a refusal on the
// wrong thread, the pointer and the close handler stay for the owning thread.
void DownloadCloseDialog() {
    if (s_phaseWindow && s_phaseWindowThread != GetCurrentThreadId()) {
        // Only its own thread can destroy it: left to that thread's context's end.
        LogMsg(LOG_ERROR, "Download: the window of thread %u is not this thread's to close",
               unsigned(s_phaseWindowThread));
        return;
    }
    delete s_phaseWindow;
    s_phaseWindow = nullptr;
    // The handler can be removed only in the context where it was added. The default case is
    // tested first, so the active context is not asked for where there is none.
    if (s_phaseCloseContext && !PropIsDefault() && EventContextGetActive() == s_phaseCloseContext) {
        EventHandlerRemove(EVENT_CLOSE, DnPhaseOnContextClose);
        s_phaseCloseContext = nullptr;
    }
}

void DownloadStartHeadless(bool image, bool fqdn) {
    DnPhaseAssertContext();
    // Clears whatever an earlier run left, including its task number.
    s_headless = {};
    s_headless.image = image;
    if (!DownloadIsEnabled()) {
        // Nothing to fetch: the game starts.
        s_headless.state = DN_HEADLESS_DONE;
        return;
    }
    s_phaseProcs->initialize(DnArchiveGetInterface(), fqdn ? 1 : 0);
    DownloadSetMode(0); // flushes the batch first
    DnFileCli().setMode(1);
    s_headless.state = DN_HEADLESS_WAIT_PROGRAM_ID;
}

// Never blocks: each call does at most one change of state and returns the new one. The caller has
// to keep polling, since the file client's work is driven from here.
uint32_t DownloadPollHeadless() {
    DnPhaseAssertContext();
    DnHeadless& h = s_headless;
    const DnFileCliProcs& fc = DnFileCli();
    // From this state on nothing more is done, and later polls give the same answer.
    if (h.state >= DN_HEADLESS_PATCHED)
        return h.state;
    fc.process();
    switch (h.state) {
    case DN_HEADLESS_WAIT_PROGRAM_ID: {
        fc.process();
        uint32_t programFileId = 0;
        uint32_t state = fc.getState(&programFileId);
        if (state < FILECLI_STATE_READY)
            break;
        // Without an id there is nothing to compare or fetch, whatever the state says.
        if (!programFileId) {
            h.state = DN_HEADLESS_FAILED;
            break;
        }
        // The manifest is requested in all other cases, even for a state above ready once the id
        // is known; the outcome of that task then decides.
        if (state == FILECLI_STATE_READY && programFileId != ConstManifestGetProgramFileId()) {
            h.programFileId = programFileId;
            h.seq = s_phaseProcs->requestProgram();
            h.state = DN_HEADLESS_PROGRAM;
        } else {
            uint32_t count = 0;
            const uint32_t* ids = ConstManifestGet(0, &count);
            h.seq = fc.request(ids, count, h.image ? 0x42 : 2);
            h.state = DN_HEADLESS_MANIFEST;
        }
        // Lets the client start on the new request without waiting for the next poll.
        fc.process();
        break;
    }
    case DN_HEADLESS_PROGRAM:
    case DN_HEADLESS_MANIFEST: {
        uint32_t taskState = fc.getTaskState(h.seq);
        if (taskState < FILECLI_STATE_READY)
            break;
        h.seq = 0;
        // Failure is tested first, for both kinds of task. A finished manifest ends the run; a
        // finished program still has to be installed, and only that result decides between patched
        // and failed.
        if (taskState > FILECLI_STATE_READY)
            h.state = DN_HEADLESS_FAILED;
        else if (h.state == DN_HEADLESS_MANIFEST)
            h.state = DN_HEADLESS_DONE;
        else
            h.state = DnHeadlessInstallExecutable(h.programFileId, h.image) ? DN_HEADLESS_PATCHED
                                                                            : DN_HEADLESS_FAILED;
        break;
    }
    default:
        break;
    }
    return h.state;
}
