// Crash-report building blocks shared by the files of the crash reporter: the report
// buffer and its formatter, the report sections, the hand-over (crash log, dialog,
// dump), the crash dialog and the mail sender.
#pragma once

#include "Base/Os/Win32/Exe/ErrDump/EdError.h"

#include <windows.h>

#include <cstdint>

// This module's own source path, reported by assertions without one.
constexpr char ED_MODULE_PATH[] = "Base\\Os\\Win32\\Exe\\ErrDump\\EdError";
constexpr uint32_t ED_TEXT_BYTES = 0x80000;

// Deployment configuration of the crash-report mail.
constexpr char ED_MAIL_HOST[] = "crashreport.hollowmere.com";
constexpr uint32_t ED_MAIL_PORT = 6112;
constexpr char ED_MAIL_DOMAIN[] = "hollowmere.com";
constexpr char ED_MAIL_SENDER[] = "crashreport@hollowmere.com";
constexpr char ED_MAIL_RECIPIENTS[] = "crashreport@hollowmere.com";
constexpr uint32_t ED_MAIL_TIMEOUT_MS = 60000;

// One report: a freshly committed virtual-memory block, so that a report can be
// built when the heap is exhausted.
struct EdReport {
    uint32_t length;
    char16_t logPath[MAX_PATH];
    char text[ED_TEXT_BYTES];
    char terminator; // keeps the text terminated when its area is full
};

// Null when the block cannot be committed.
EdReport* EdReportCreate();
void EdReportRelease(EdReport* report);
// Formats into the room left; within the piece written, an LF that does not follow a
// CR becomes a space.
// Our own formatter's conventions (%S is a 16-bit text), hence no format checking.
void EdReportPrintf(EdReport* report, const char* format, ...);
void EdReportHeader(EdReport* report, const char* name);

// Symbol engine for the stack walks; every entry point may be missing.
struct EdSymbols {
    HMODULE library;
    HANDLE process; // set once SymInitialize succeeded
    const char* programName;
    char modulePath[MAX_PATH];
    void* stackWalk;
    void* functionTableAccess;
    void* getModuleBase;
};
void EdSymbolsOpen(EdSymbols* symbols);
void EdSymbolsClose(EdSymbols* symbols);

// Report sections.
void EdReportApp(EdReport* report);
void EdReportSystem(EdReport* report);
void EdReportThread(EdReport* report, EdSymbols* symbols, const char16_t* label, HANDLE thread,
                    const CONTEXT* context, bool dumpRegisters);
void EdReportErrorLogs(EdReport* report);
void EdReportExtraText(EdReport* report);

// Repeat filter of the "Error Logs" section: a text equal to one of the last four
// printed is skipped (the ring starts with four empty texts).
class CEdLogRing {
public:
    static constexpr uint32_t SIZE = 4;
    static constexpr uint32_t TEXT_CHARS = 1024;
    // True when the text is new; it then replaces the oldest text of the ring.
    bool Admit(const char16_t* text);

private:
    char16_t m_texts[SIZE][TEXT_CHARS] = {};
    uint32_t m_next = 0;
};
// One kept message of the log into the section (through the ring).
void EdReportLogMessage(EdReport* report, CEdLogRing* ring, uint32_t severity,
                        const char16_t* text);

// Appends the text to the crash log, hides a top-most window, runs the crash dialog
// and writes the minidump (exception pointers may be null).
void EdReportHandOver(EdReport* report, const char* label, const char* path, int line,
                      EXCEPTION_POINTERS* exception);
// Appends the report text to the crash log only.
void EdReportAppendToLog(EdReport* report);
// The crash log's and dump's folder with the name appended.
void EdGetUserDataPath(const char16_t* name, char16_t* dest, uint32_t chars);
void EdWriteMiniDump(EXCEPTION_POINTERS* exception);

// The program's file name (after the last backslash of the module path).
const char* EdGetProgramName();
const char* EdGetDialogText(uint32_t index);
const char* EdGetReplyAddress();
const ErrTestSeams* EdGetSeams();
// The mail server text "host:port" of the settings.
void EdGetMailServer(char* dest, uint32_t chars);
uint32_t EdGetMailTimeout();

// Crash dialog: returns when the player closed it. The mail parameters are built in
// `mailArea` (the tail of the report's text area).
void EdDialogRun(const char* label, const char* path, int line, const char* reportText,
                 void* mailArea, uint32_t mailAreaBytes);

// Mail parameters of the sender thread.
struct EdMailParams {
    const char* text; // the report
    uint32_t port;
    char host[128];
    char reply[128];
    char subject[512];
    char notes[1554];
};
// Result of the sender: 0 sent, 1 not sent.
constexpr uint32_t ED_MAIL_SENT = 0;
constexpr uint32_t ED_MAIL_NOT_SENT = 1;
// server: "host[:port]"; notes: UTF-8 (empty: none); includeReply: the stored reply
// address, else the fixed sender address.
void EdMailBuild(EdMailParams* params, const char* server, const char* label,
                 const char* programName, const char* path, int line, const char* notes,
                 const char* text, bool includeReply);
// Runs the mail dialogue. `cancel` (may be null) is polled; the whole dialogue is
// bounded by the mail time-out setting.
uint32_t EdMailSend(const EdMailParams* params, volatile LONG* cancel);
