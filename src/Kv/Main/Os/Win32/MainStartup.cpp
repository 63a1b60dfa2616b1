#include "Kv/Main/Main.h"

#include "Base/Os/Io.h"
#include "Base/Os/OsSys.h"
#include "Base/Os/Product.h"
#include "Base/Os/Thread.h"
#include "Base/Os/Win32/Install/InInstall.h"
#include "Base/Os/Win32/OsPatch.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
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
#include "Kv/Ui/UiApi.h"
#include "Net/DiagLib/DiagLib.h"

#include <windows.h>

namespace {

constexpr uint32_t MAIN_STARTUP_CRASH_TEXT_FIRST = 42;
constexpr uint32_t MAIN_STARTUP_CRASH_TEXTS = 10;

constexpr int32_t MAIN_STARTUP_LOG_FLUSH_MS = 500;
constexpr uint32_t MAIN_STARTUP_REPLAY_MAX = 8;

struct MainStartupState {
    LogQueue* logQueue;
    uint32_t logFile;
    IoTimer* logFlush;
    bool downloaderEnabled;
};
MainStartupState s_mainStartup;

// The log file is read while the program runs (and after a kill): its last lines
// must not wait for the next message.
int32_t MainStartupFlushLog(void*) {
    LogFileFlush(MAIN_STARTUP_LOG_FLUSH_MS);
    return MAIN_STARTUP_LOG_FLUSH_MS;
}

// Logs again what `early` kept from before the log was open (read first, so that the
// copies are not read back), then destroys it.
void MainStartupReplay(LogQueue* early) {
    char16_t texts[MAIN_STARTUP_REPLAY_MAX][LOG_MSG_CHARS];
    uint32_t severities[MAIN_STARTUP_REPLAY_MAX];
    uint32_t count = 0, more = 0, severity = 0;
    while (const char16_t* text = LogQueueRead(early, &severity)) {
        if (count < MAIN_STARTUP_REPLAY_MAX) {
            StrCopy(texts[count], text, LOG_MSG_CHARS);
            severities[count++] = severity;
        } else {
            ++more;
        }
    }
    LogQueueDestroy(early);
    for (uint32_t i = 0; i < count; ++i)
        LogMsg(severities[i], u"%s", texts[i]);
    if (more)
        LogMsg(LOG_ERROR, "Command line: %u more messages left out", more);
}

// Everything up to the context; false: shut down at once.
bool MainStartupSteps() {
    MainStartupState& st = s_mainStartup;
    PathSetProgramDirCurrent();
    UrlSetLanguage(int(OsGetUserLanguage()));
    for (uint32_t i = 0; i < MAIN_STARTUP_CRASH_TEXTS; ++i)
        ErrSetDialogText(i, ConstTxtEmbGetText(MAIN_STARTUP_CRASH_TEXT_FIRST + i));
    ThreadWatchSetFlags(THREAD_WATCH_FLAG_KEYS, 0);
    // What the parse says of dropped or cut options comes before any log exists: it is
    // kept here and logged again once the log is open.
    LogQueue* parseLog = LogQueueCreate(0);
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
        if (st.logFile)
            IoTimerCreate(&st.logFlush, MainStartupFlushLog, MAIN_STARTUP_LOG_FLUSH_MS, nullptr,
                          nullptr);
    }
    MainStartupReplay(parseLog);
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
    if (st.logFlush) {
        IoTimerDelete(st.logFlush, IO_TIMER_DELETE_WAIT);
        st.logFlush = nullptr;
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
