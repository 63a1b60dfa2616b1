// The log: formatting, the four sink slots, the file sink and the queue sink with
// its readers, and the repeat test of LogMsgOnce. One critical section guards the
// slots, the files, the queue list, the queue count and the recent list; sinks are
// called outside it.
#include "Base/Rtl/Log.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/OsStr.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <new>
#include <thread>

// A node of the queue list: a kept message, its text stored right after the node,
// or (severity LOG_SEVERITY_NONE, empty text) a reader's marker, which is the
// reader's LogQueue handle.
struct LogEntry {
    TLink<LogEntry> link;
    uint32_t severity;
    uint32_t returned; // marker: the next message was returned by the last read
};

namespace {

const char* const s_types[LOG_NUM_LOGTYPES] = {"Debug", "Perf", "Error", "Fatal"};
constexpr uint32_t LOG_SINKS = 4;
constexpr uint32_t LOG_ONCE_MS = 10000;
// Lines reach the disk at most this long after they were written: a run that is
// killed or watched while it runs still has its log, without a flush per line.
constexpr uint32_t LOG_FLUSH_MS = 1000;

// A message of LogMsgOnce, text stored right after it.
struct LogRecent {
    TLink<LogRecent> link;
    const char* path;
    int line;
    uint32_t time;
};

struct LogState {
    CCritSect critSect;
    LogSinkProc sinks[LOG_SINKS] = {};
    TArray<FILE*> files;
    uint32_t flushedMs = 0; // when the files were last flushed
    bool unflushed = false;
    TList<LogEntry> queue{uint32_t(offsetof(LogEntry, link))};
    TList<LogRecent> recent{uint32_t(offsetof(LogRecent, link))};
    uint32_t queueCount = 0;
};

// Set while this thread runs the sinks: what they log is dropped, so a sink that
// logs can neither recurse without end nor wait on itself.
constinit thread_local bool s_inSinks = false;

// Built on first use and never destroyed: static start-up and exit handlers log too.
LogState& ILog() {
    alignas(LogState) static unsigned char s_storage[sizeof(LogState)];
    static LogState* s_log = new (s_storage) LogState;
    return *s_log;
}

template <class T> char16_t* IText(T* node) {
    return reinterpret_cast<char16_t*>(node + 1);
}

LogEntry* ILogNewEntry(uint32_t severity, const char16_t* text, int line) {
    uint32_t chars = StrLen(text) + 1;
    void* block = MemAlloc(sizeof(LogEntry) + chars * sizeof(char16_t), 0, "Base\\Rtl\\Log", line);
    LogEntry* entry = new (block) LogEntry;
    entry->severity = severity;
    entry->returned = 0;
    MemCopy(IText(entry), text, chars * sizeof(char16_t));
    return entry;
}

void ILogFreeEntry(LogEntry* entry) {
    entry->~LogEntry(); // unlinks
    MemFree(entry);
}

void ILogFreeRecent(LogRecent* recent) {
    recent->~LogRecent();
    MemFree(recent);
}

bool ILogAddSinkLocked(LogState& log, LogSinkProc sink) {
    for (LogSinkProc installed : log.sinks) {
        if (installed == sink)
            return true;
    }
    for (LogSinkProc& slot : log.sinks) {
        if (!slot) {
            slot = sink;
            return true;
        }
    }
    return false;
}

void ILogRemoveSinkLocked(LogState& log, LogSinkProc sink) {
    for (LogSinkProc& slot : log.sinks) {
        if (slot == sink) {
            slot = nullptr;
            return;
        }
    }
}

void ILogDeliver(uint32_t severity, const char16_t* text) {
    if (s_inSinks)
        return;
    LogState& log = ILog();
    LogSinkProc sinks[LOG_SINKS];
    {
        CCritSectLock lock(log.critSect);
        for (uint32_t i = 0; i < LOG_SINKS; ++i)
            sinks[i] = log.sinks[i];
    }
    s_inSinks = true;
    for (LogSinkProc sink : sinks) {
        if (sink)
            sink(severity, text);
    }
    s_inSinks = false;
}

void ILogFlushLocked(LogState& log, uint32_t now) {
    for (FILE* file : log.files)
        std::fflush(file);
    log.flushedMs = now;
    log.unflushed = false;
}

void ILogFileSink(uint32_t severity, const char16_t* text) {
    ASSERT_MSG(severity < sizeof(s_types) / sizeof(s_types[0]), "severity < arrsize(s_types)");
    char line[LOG_MSG_CHARS + 16];
    StrPrintf(line, sizeof(line), "%s: %S\n", s_types[severity], text);
    LogState& log = ILog();
    // Held while printing, so lines of different threads never interleave.
    CCritSectLock lock(log.critSect);
    for (FILE* file : log.files)
        std::fputs(line, file);
    log.unflushed = true;
    uint32_t now = TimeGetMs();
    if (now - log.flushedMs >= LOG_FLUSH_MS)
        ILogFlushLocked(log, now);
}

// Drops the messages before every reader's marker: all readers have them.
void ILogTrimLocked(LogState& log) {
    while (LogEntry* head = log.queue.Head()) {
        if (head->severity == LOG_SEVERITY_NONE)
            break;
        ILogFreeEntry(head);
    }
}

void ILogQueueSink(uint32_t severity, const char16_t* text) {
    LogEntry* entry = ILogNewEntry(severity, text, 104);
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    // The last queue may have gone since this message copied the sink slots.
    if (!log.queueCount) {
        ILogFreeEntry(entry);
        return;
    }
    log.queue.LinkTail(entry);
}

void ILogCheck(uint32_t severity, const void* format) {
    ASSERT(format);
    ASSERT_MSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
}

// Formats an 8-bit message and converts it through the ANSI code page.
void ILogFormat8(char16_t* text, const char* format, va_list args) {
    char narrow[LOG_MSG_CHARS];
    StrPrintfV(narrow, LOG_MSG_CHARS, format, args);
    StrAnsiToUnicode(text, narrow, LOG_MSG_CHARS);
}

void ILogOnce(uint32_t severity, const char* path, int line, const char16_t* text) {
    uint32_t now = TimeGetMs();
    {
        LogState& log = ILog();
        CCritSectLock lock(log.critSect);
        while (LogRecent* head = log.recent.Head()) {
            if (now - head->time < LOG_ONCE_MS)
                break;
            ILogFreeRecent(head);
        }
        for (LogRecent* recent = log.recent.Head(); recent; recent = log.recent.Next(recent)) {
            // The age is checked again: entries of threads on another clock need not be
            // in time order, so an old one may outlive the trim above.
            if (recent->path == path && recent->line == line && now - recent->time < LOG_ONCE_MS &&
                !StrCmp(IText(recent), text))
                return;
        }
        uint32_t chars = StrLen(text) + 1;
        void* block =
            MemAlloc(sizeof(LogRecent) + chars * sizeof(char16_t), 0, "Base\\Rtl\\Log", 177);
        LogRecent* recent = new (block) LogRecent;
        recent->path = path;
        recent->line = line;
        recent->time = now;
        MemCopy(IText(recent), text, chars * sizeof(char16_t));
        log.recent.LinkTail(recent);
    }
    ILogDeliver(severity, text);
}

} // namespace

void LogMsg(uint32_t severity, const char16_t* format, ...) {
    ILogCheck(severity, format);
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MSG_CHARS, format, args);
    va_end(args);
    ILogDeliver(severity, text);
}

void LogMsg(uint32_t severity, const char* format, ...) {
    ILogCheck(severity, format);
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    ILogFormat8(text, format, args);
    va_end(args);
    ILogDeliver(severity, text);
}

void LogMsgV(uint32_t severity, const char16_t* format, va_list argListPtr) {
    ILogCheck(severity, format);
    ASSERT(argListPtr);
    char16_t text[LOG_MSG_CHARS];
    StrPrintfV(text, LOG_MSG_CHARS, format, argListPtr);
    ILogDeliver(severity, text);
}

void LogMsgOnce(uint32_t severity, const char* path, int line, const char16_t* format, ...) {
    ILogCheck(severity, format);
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_MSG_CHARS, format, args);
    va_end(args);
    ILogOnce(severity, path, line, text);
}

void LogMsgOnce(uint32_t severity, const char* path, int line, const char* format, ...) {
    ILogCheck(severity, format);
    char16_t text[LOG_MSG_CHARS];
    va_list args;
    va_start(args, format);
    ILogFormat8(text, format, args);
    va_end(args);
    ILogOnce(severity, path, line, text);
}

bool LogAddSink(LogSinkProc sink) {
    ASSERT(sink);
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    return ILogAddSinkLocked(log, sink);
}

void LogRemoveSink(LogSinkProc sink) {
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    ILogRemoveSinkLocked(log, sink);
}

// Opened by its 16-bit name: the program folder may hold characters that the ANSI
// code page cannot name.
static FILE* ILogOpenFile(const char16_t* path) {
    if (StrLen(path) >= MAX_PATH)
        return nullptr;
#ifdef _WIN32
    return _wfopen(reinterpret_cast<const wchar_t*>(path), L"wt");
#else
    char utf8[3 * MAX_PATH + 1];
    StrToUtf8(utf8, path, sizeof(utf8));
    return std::fopen(utf8, "wt");
#endif
}

uint32_t LogFileOpen(const char16_t* path) {
    ASSERT(path);
    FILE* file = ILogOpenFile(path);
    if (!file)
        return 0;
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    if (!log.files.Count() && !ILogAddSinkLocked(log, ILogFileSink)) {
        std::fclose(file);
        return 0;
    }
    return log.files.Add(file) + 1;
}

void LogFileClose(uint32_t number) {
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    uint32_t count = log.files.Count();
    if (number < 1 || number > count)
        return;
    FILE* file = log.files[number - 1];
    log.files[number - 1] = log.files[count - 1];
    log.files.Shrink(count - 1);
    std::fclose(file);
    if (count == 1)
        ILogRemoveSinkLocked(log, ILogFileSink);
}

LogQueue* LogQueueCreate(uint32_t flags) {
    LogEntry* marker = ILogNewEntry(LOG_SEVERITY_NONE, u"", 364);
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    if (flags & LOG_QUEUE_FLAG_OLDEST)
        log.queue.LinkHead(marker);
    else
        log.queue.LinkTail(marker);
    if (!log.queueCount++) {
        bool installed = ILogAddSinkLocked(log, ILogQueueSink);
        ASSERT_MSG(installed, "LogAddSink(queue sink)");
    }
    return reinterpret_cast<LogQueue*>(marker);
}

const char16_t* LogQueueRead(LogQueue* logQ, uint32_t* severity) {
    ASSERT(logQ);
    LogEntry* marker = reinterpret_cast<LogEntry*>(logQ);
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    bool skip = marker->returned;
    LogEntry* answer = log.queue.Next(marker);
    for (; answer; answer = log.queue.Next(answer)) {
        if (answer->severity == LOG_SEVERITY_NONE)
            continue; // another reader's marker
        if (skip) {
            skip = false; // returned by the previous read
            continue;
        }
        break;
    }
    if (!answer) {
        log.queue.LinkTail(marker);
        marker->returned = 0;
        ILogTrimLocked(log);
        if (severity)
            *severity = LOG_SEVERITY_NONE;
        return nullptr;
    }
    // The marker right before the answer keeps it alive while this reader holds it.
    log.queue.Link(marker, LIST_LINK_BEFORE, answer);
    marker->returned = 1;
    ILogTrimLocked(log);
    if (severity)
        *severity = answer->severity;
    return IText(answer);
}

void LogQueueDestroy(LogQueue* logQ) {
    ASSERT(logQ);
    LogEntry* marker = reinterpret_cast<LogEntry*>(logQ);
    LogState& log = ILog();
    CCritSectLock lock(log.critSect);
    ILogFreeEntry(marker);
    ILogTrimLocked(log);
    if (!--log.queueCount)
        ILogRemoveSinkLocked(log, ILogQueueSink);
}

bool LogFileFlush(uint32_t waitMs) {
    LogState& log = ILog();
    uint32_t start = TimeGetSystemMs();
    while (!log.critSect.TryEnter()) {
        if (TimeGetSystemMs() - start >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (log.unflushed)
        ILogFlushLocked(log, TimeGetMs());
    log.critSect.Leave();
    return true;
}

bool LogEnumKept(LogKeptProc proc, void* param, uint32_t waitMs) {
    ASSERT(proc);
    LogState& log = ILog();
    uint32_t start = TimeGetSystemMs();
    while (!log.critSect.TryEnter()) {
        if (TimeGetSystemMs() - start >= waitMs)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (LogEntry* entry = log.queue.Head(); entry; entry = log.queue.Next(entry)) {
        if (entry->severity != LOG_SEVERITY_NONE)
            proc(param, entry->severity, IText(entry));
    }
    log.critSect.Leave();
    return true;
}
