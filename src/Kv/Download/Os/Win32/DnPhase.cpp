#include "Kv/Download/Os/Win32/DnPhase.h"

#include "Base/Os/Product.h"
#include "Base/Os/Win32/Install/InFolder.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnBloat.h"
#include "Kv/Download/DnTrack.h"
#include "Kv/Download/Download.h"
#include "Net/FileCli/FcApi.h"

namespace {

const FileCliBloatProcs s_phaseBloat = {DnBloatGetFlags, DnBloatFile};

void DnPhaseInitialize(void* archive, uint32_t lookupFlags) {
    FileCliInitialize(static_cast<CExeFileArchive*>(archive), lookupFlags, &s_phaseBloat);
}

const DnPhaseProcs s_phaseRealProcs = {DnPhaseInitialize, FileCliRequestProgram, OsPatchExecute};
const DnPhaseProcs* s_phaseProcs = &s_phaseRealProcs;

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

// False when the archive does not hold the announced program file.
bool DnHeadlessInstallExecutable(uint32_t programFileId, bool image) {
    uint32_t error = 0;
    HFile file = FileOpenId(programFileId, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Program file %#x not in the archive (%u)", programFileId, error);
        return false;
    }
    uint32_t bytes = 0;
    const void* data = FileLockData(file, &bytes);
    TArray<uint8_t> buffer(256);
    if (data && bytes)
        buffer.Add(static_cast<const uint8_t*>(data), bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    if (!buffer.Count()) {
        LogMsg(LOG_ERROR, "Program file %#x is empty", programFileId);
        return false;
    }
    char16_t folder[MAX_PATH];
    char16_t joined[MAX_PATH];
    char16_t target[MAX_PATH];
    InFolderGetDefault(MAX_PATH, folder);
    PathCombine(joined, folder, ProductGetShortName(), MAX_PATH);
    PathRenameExtension(target, joined, u".exe", MAX_PATH);
    // The image is started only once its signature verifies (the patch step's check).
    s_phaseProcs->apply(buffer.Ptr(), buffer.Count(), target, image);
    return true;
}

} // namespace

void DnPhaseTestSet(const DnPhaseProcs* procs) {
    s_phaseProcs = procs ? procs : &s_phaseRealProcs;
}

void DownloadStartHeadless(bool image, bool fqdn) {
    DnPhaseAssertContext();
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

uint32_t DownloadPollHeadless() {
    DnPhaseAssertContext();
    DnHeadless& h = s_headless;
    const DnFileCliProcs& fc = DnFileCli();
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
        if (!programFileId) {
            h.state = DN_HEADLESS_FAILED;
            break;
        }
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
        fc.process();
        break;
    }
    case DN_HEADLESS_PROGRAM:
    case DN_HEADLESS_MANIFEST: {
        uint32_t taskState = fc.getTaskState(h.seq);
        if (taskState < FILECLI_STATE_READY)
            break;
        h.seq = 0;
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
