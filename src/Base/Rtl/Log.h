// The diagnostic log of the whole program. A message is formatted once (at most
// 1,023 characters; longer output is cut) and handed to up to four sinks: the file
// sink writes it to every open log file, the queue sink keeps it in memory for the
// log queues (start-up keeps one queue for the run, so the crash report can list
// every message since start-up).
#pragma once

#include <cstdarg>
#include <cstdint>

enum : uint32_t {
    LOG_DEBUG = 0,
    LOG_PERF = 1,
    LOG_ERROR = 2,
    LOG_FATAL = 3,
    LOG_NUM_LOGTYPES = 4,
};
// The severity LogQueueRead reports when no message is left.
constexpr uint32_t LOG_SEVERITY_NONE = 4;
constexpr uint32_t LOG_MSG_CHARS = 1024; // formatting buffer, terminator included

// Formats (Str.h conventions: %s is a text of the format's width, %S the other) and
// hands the text to every sink in slot order. The 8-bit forms convert the formatted
// text through the ANSI code page.
void LogMsg(uint32_t severity, const char16_t* format, ...);
void LogMsg(uint32_t severity, const char* format, ...);
void LogMsgV(uint32_t severity, const char16_t* format, va_list argListPtr);
// As LogMsg, unless a message with the same source path (compared by pointer), line
// and formatted text went through LogMsgOnce within the last 10,000 ms.
void LogMsgOnce(uint32_t severity, const char* path, int line, const char16_t* format, ...);
void LogMsgOnce(uint32_t severity, const char* path, int line, const char* format, ...);

// A sink gets every message (severity, text) outside the log's lock, on the thread
// that logged it. A message a sink logs while it runs is dropped: sinks cannot
// recurse into themselves.
using LogSinkProc = void (*)(uint32_t severity, const char16_t* text);
// Installs the sink in the first empty slot of four; false when all are taken.
// Installing a sink that is already installed does nothing.
bool LogAddSink(LogSinkProc sink);
// Clears the slot that holds the sink, if any.
void LogRemoveSink(LogSinkProc sink);

// Opens (creates or truncates) a text log file; its number, or 0 on failure.
uint32_t LogFileOpen(const char16_t* path);
// Lines written to the files reach the disk within about a second of the next line,
// or at the next LogFileFlush: the caller's timer and the crash reporter flush.
// Waits at most waitMs for the log's lock (a thread may have died holding it);
// false when it could not be had.
bool LogFileFlush(uint32_t waitMs);
// Closes the file with that number (1..count; others are ignored). The last file
// takes over the closed file's number.
void LogFileClose(uint32_t number);

// A reader of kept messages.
struct LogQueue;
constexpr uint32_t LOG_QUEUE_FLAG_OLDEST = 1; // start at the oldest kept message
// Messages are kept from the first queue's creation until every queue has read them.
LogQueue* LogQueueCreate(uint32_t flags);
// The next message, oldest first, and its severity; null (and LOG_SEVERITY_NONE)
// when none is left. The text stays valid until this queue's next read or destroy.
const char16_t* LogQueueRead(LogQueue* logQ, uint32_t* severity);
void LogQueueDestroy(LogQueue* logQ);

// For the crash reporter: calls `proc` for every kept message, oldest first, without
// allocating and holding the log's lock. Waits at most waitMs for the lock and
// returns false when it could not be had (a thread died holding it). `proc` must not
// log. Returns true when the messages were walked.
using LogKeptProc = void (*)(void* param, uint32_t severity, const char16_t* text);
bool LogEnumKept(LogKeptProc proc, void* param, uint32_t waitMs);
