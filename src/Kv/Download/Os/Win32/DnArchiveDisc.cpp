// Filling the client's archive from the installation discs.
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"

#include "Base/Os/Io.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/Os/Win32/DnArchiveWnd.h"

namespace {

// The copy reports far more often than a bar needs redrawing, so the percentage is refreshed only
// after this gap, while messages are still pumped on every report.
constexpr uint32_t DN_DISC_UPDATE_MS = 500;
constexpr uint32_t DN_DISC_POLL_MS = 10;
// More discs than any series had; a larger count is a broken description.
constexpr uint32_t DN_DISC_MAX = 64;

char16_t s_discTestPath[MAX_PATH];
bool s_discTestPathSet;
DnArchiveChapterProc s_discTestChapter;

// The figures of one disc's CDROM.ini. They are unchecked here: DnArchiveInstallFromDisc tests
// them before it does arithmetic with them.
struct DnDiscValues {
    uint32_t discBytes;
    uint32_t seriesBytes;
    uint32_t disc;
    uint32_t discs;
    uint32_t chapter;
};

// Bytes and Disc are each read twice: last argument 0 gives this disc's own figure, 1 the figure
// of the whole series.
DnDiscValues DnDiscRead(HProfile profile) {
    DnDiscValues v;
    v.discBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 0);
    v.seriesBytes = ProfileGetUnsigned(profile, u"CDROM", u"Bytes", 1, 1);
    v.disc = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 0);
    v.discs = ProfileGetUnsigned(profile, u"CDROM", u"Disc", 1, 1);
    v.chapter = ProfileGetUnsigned(profile, u"CDROM", u"Chapter", 0, 0);
    return v;
}

// Pumps every 10 ms until OK, a disc arrives or the window is gone (false).
bool DnArchiveAskDisc(DnDiscWindow* window, uint32_t disc) {
    window->ShowPrompt(disc);
    bool answer = false;
    for (;;) {
        if (!DnDialogPump(window, false))
            return false;
        // An inserted disc answers the prompt just as OK does. Neither proves that it is the right
        // disc, so the caller loads and checks again after each answer.
        if (window->m_okPressed || window->m_deviceArrived) {
            window->m_deviceArrived = false;
            answer = true;
            break;
        }
        IoSleep(DN_DISC_POLL_MS);
    }
    window->ShowProgress();
    return answer;
}

// Maps the progress within one disc onto the whole series. With 1024 bytes in the series, 512 on
// earlier discs and 256 on this one, half a copy gives 0.125 + 0.5, shown as 62. Returns 0 once
// the window is gone, else 1.
int DnArchiveCopyProgress(void* param, uint64_t done, uint64_t total) {
    auto* window = static_cast<DnDiscWindow*>(param);
    uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps. A series size of 0
    // would divide by zero, so the bar is then left alone.
    if (now - window->m_lastUpdate > DN_DISC_UPDATE_MS && window->m_seriesBytes) {
        float part = total ? float(done) / float(total) : 1.0f;
        float percent = (part * float(window->m_discBytes) / float(window->m_seriesBytes) +
                         float(window->m_discOffset) / float(window->m_seriesBytes)) *
                        100.0f;
        uint32_t value = percent >= 100.0f ? 100 : percent > 0.0f ? uint32_t(percent) : 0;
        DnDialogSetControlValue(window, DN_DISC_ID_PERCENT, value);
        window->m_lastUpdate = now;
        window->Redraw();
    }
    return DnDialogPump(window, false) ? 1 : 0;
}

void DnDiscArchivePath(char16_t* path, const char16_t* discPath, uint32_t disc) {
    char16_t name[MAX_PATH];
    if (disc > 1)
        StrPrintf(name, MAX_PATH, u"%s%u.dat", ProductGetShortName(), disc);
    else
        StrPrintf(name, MAX_PATH, u"%s.dat", ProductGetShortName());
    PathCombine(path, discPath, name, MAX_PATH);
}

} // namespace

// The flag is kept apart from the text so that an empty path can be set too: it stands for an
// installation without discs, while null goes back to the installation's own value.
void DnArchiveTestSetDiscPath(const char16_t* path) {
    s_discTestPathSet = path != nullptr;
    s_discTestPath[0] = 0;
    if (path)
        StrCopy(s_discTestPath, path, MAX_PATH);
}

void DnArchiveTestSetChapter(DnArchiveChapterProc proc) {
    s_discTestChapter = proc;
}

bool DnArchiveInstallFromDisc() {
    char16_t discPath[MAX_PATH] = {};
    if (s_discTestPathSet)
        StrCopy(discPath, s_discTestPath, MAX_PATH);
    else
        InstallGetCdPath(discPath, MAX_PATH);
    // Without a disc folder there is nothing to copy. That counts as success, and no chapter is
    // recorded.
    if (!discPath[0])
        return true;

    DnDiscWindow window;
    // Dated back by the whole gap, so the first report need not wait half a second before it moves
    // the bar.
    window.m_lastUpdate = TimeGetMs() - DN_DISC_UPDATE_MS;
    char16_t iniPath[MAX_PATH];
    PathCombine(iniPath, discPath, u"..\\CDROM.ini", MAX_PATH);

    uint64_t seriesBytes = 0, offset = 0;
    uint32_t discs = 0, chapter = 0;
    bool cancelled = false;
    for (uint32_t disc = 1; !cancelled; ++disc) {
        HProfile profile = ProfileCreate();
        while (!cancelled && !ProfileLoad(profile, iniPath))
            cancelled = !DnArchiveAskDisc(&window, disc);
        DnDiscValues v{};
        while (!cancelled) {
            v = DnDiscRead(profile);
            // The first nonzero values read hold for the whole run, so later discs are measured
            // against them and cannot change the series size, the count or the chapter.
            if (!seriesBytes)
                seriesBytes = v.seriesBytes;
            if (!discs)
                discs = v.discs;
            if (!chapter)
                chapter = v.chapter;
            if (v.disc == disc && v.chapter == chapter)
                break;
            if (!DnArchiveAskDisc(&window, disc)) {
                cancelled = true;
                break;
            }
            // The next disc is read into a new profile, so no value of the rejected one can
            // linger.
            HandleClose(profile);
            profile = ProfileCreate();
            // A disc taken out before the file is read is asked for again.
            while (!cancelled && !ProfileLoad(profile, iniPath))
                cancelled = !DnArchiveAskDisc(&window, disc);
        }
        HandleClose(profile);
        if (cancelled)
            break;
        // A broken description ends the installation instead of the program.
        if (!seriesBytes || offset >= seriesBytes || !discs || discs > DN_DISC_MAX ||
            disc > discs || v.discBytes > seriesBytes - offset) {
            LogMsg(LOG_ERROR, "CDROM.ini of disc %u is not valid", disc);
            cancelled = true;
            break;
        }

        // From here the offset is below the series size and the disc fits into the rest, so the
        // sums cannot wrap. In a series of 1000 bytes at offset 600, a disc of 400 passes and one
        // of 401 ends the run.
        char16_t archivePath[MAX_PATH];
        DnDiscArchivePath(archivePath, discPath, disc);
        HArchive source = nullptr;
        while (!cancelled) {
            uint32_t error = 0;
            source = ArchiveOpen(archivePath, FILE_OPEN_READ, &error, nullptr);
            if (source)
                break;
            cancelled = !DnArchiveAskDisc(&window, disc);
        }
        if (cancelled)
            break;
        // The progress procedure reads these three from the window, so they must be set before the
        // copy starts.
        window.m_discOffset = offset;
        window.m_discBytes = v.discBytes;
        window.m_seriesBytes = seriesBytes;
        TArray<ArchiveListRecord> files(10);
        auto* sourceArchive = static_cast<CExeFileArchive*>(FileGetRaw(source));
        ExeArchiveListFiles(sourceArchive, &files);
        ExeArchiveCopyFiles(sourceArchive, static_cast<CExeFileArchive*>(DnArchiveGetInterface()),
                            &files, DnArchiveCopyProgress, &window, &cancelled);
        HandleClose(source);
        if (cancelled || disc == discs)
            break;
        // Moved on only after a complete disc, so the next disc's percentage starts where this one
        // ended.
        offset += v.discBytes;
    }
    // The chapter is recorded last: a cancelled or failed run leaves the recorded one untouched.
    if (!cancelled) {
        if (s_discTestChapter)
            s_discTestChapter(chapter);
        else
            InstallSetChapter(int(chapter));
    }
    return !cancelled;
}
