#include "Kv/Main/Main.h"

#include "Base/Os/OsSys.h"
#include "Base/Os/Product.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Services/Url.h"
#include "Engine/Event/EvtApi.h"
#include "Kv/Const/ConstTxtEmb.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Main/MainInst.h"
#include "Kv/Main/MainRoad.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiShell.h"
#include "Net/DiagLib/DiagLib.h"

#include <windows.h>

namespace {

constexpr uint32_t MAIN_STARTUP_CRASH_TEXT_FIRST = 42;
constexpr uint32_t MAIN_STARTUP_CRASH_TEXTS = 10;

struct MainStartupState {
    LogQueue* logQueue;
    uint32_t logFile;
    bool downloaderEnabled;
};
MainStartupState s_mainStartup;

// Everything up to the context; false: shut down at once.
bool MainStartupSteps() {
    MainStartupState& st = s_mainStartup;
    PathSetProgramDirCurrent();
    UrlSetLanguage(int(OsGetUserLanguage()));
    for (uint32_t i = 0; i < MAIN_STARTUP_CRASH_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGetText(MAIN_STARTUP_CRASH_TEXT_FIRST + i));
    ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
    ParamParseCommandLine();
    st.logQueue = LogQueueCreate(0);
    if (ParamGetFlag(PARAM_FLAG_LOG)) {
        char16_t dir[MAX_PATH];
        char16_t joined[MAX_PATH];
        char16_t path[MAX_PATH];
        PathGetProgramDir(dir, MAX_PATH);
        PathCombine(joined, dir, ProductGetShortName(), MAX_PATH);
        PathAddExtension(path, joined, u".log", MAX_PATH);
        st.logFile = LogFileOpen(path);
    }
    if (ParamGetFlag(PARAM_FLAG_EXIT))
        return false;
    MainInstInitialize();
    char16_t userData[MAX_PATH];
    InstallGetUserDataPath(userData, MAX_PATH);
    OsSetUserDataDir(userData);
    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        char16_t report[MAX_PATH];
        PathCombine(report, userData, u"NetworkDiag.log", MAX_PATH);
        DiagRun(report);
        return false;
    }
    if (!MainInstCheck())
        return false;
    const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
    if (authServer[0])
        KcApiSetAuthServer(authServer);
    MainRoadReadHosts();
    st.downloaderEnabled = true;
    DownloadEnable(true);
    if (!DownloadOpenArchive())
        return false;
    PrefInitialize();
    MainLoginRecord record;
    MainCliFillLoginRecord(&record);
    // The record is the only copy the context gets.
    MainCliWipePasswordParam();
    UiSetPregameProc(MainRoadBegin);
    EventContextCreate(MainCliOnStart, sizeof(record), &record, nullptr);
    MainCliWipeLoginRecord(&record);
    return true;
}

} // namespace

void MainStartupRun() {
    if (!MainStartupSteps())
        EventQuit();
}

void MainShutdownRun() {
    MainStartupState& st = s_mainStartup;
    MainRoadShutdown();
    if (st.downloaderEnabled) {
        st.downloaderEnabled = false;
        DownloadShutdown();
    }
    if (st.logQueue) {
        LogQueueDestroy(st.logQueue);
        st.logQueue = nullptr;
    }
    if (st.logFile) {
        LogFileClose(st.logFile);
        st.logFile = 0;
    }
    if (ParamGetFlag(PARAM_FLAG_MCE))
        OsLaunchMediaCenter();
    InstallRelaunchElevated();
}

LogQueue** MainGetLogQueue() {
    return &s_mainStartup.logQueue;
}
