// Child processes of the utility: a Windows tool run by its full path from the system
// folder, its standard input, output and error on pipes, its output gathered by two
// "Reader" threads line by line.
#include "Base/Os/CritSect.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Net/DiagLib/Os/Win32/DiagInt.h"

#include <windows.h>

namespace {

struct DiagExecReader {
    HANDLE pipe;
    TArray<char>* output;
    CCritSect* lock;
};

void IDiagExecFailed(TArray<char>* output, CCritSect& lock, const char* function, DWORD error) {
    char text[128] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof(text), nullptr);
    CCritSectLock hold(lock);
    DiagReportPrintf(output, "%s() failed %u\n%s", function, unsigned(error), text);
}

// A pipe whose child end (the read end when the child reads) is inheritable.
bool IDiagExecMakePipe(bool childReads, HANDLE* ours, HANDLE* child, TArray<char>* output,
                       CCritSect& lock) {
    HANDLE readEnd, writeEnd;
    if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) {
        IDiagExecFailed(output, lock, "CreatePipe", GetLastError());
        return false;
    }
    *ours = childReads ? writeEnd : readEnd;
    HANDLE childEnd = childReads ? readEnd : writeEnd;
    if (!DuplicateHandle(GetCurrentProcess(), childEnd, GetCurrentProcess(), child, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        DWORD error = GetLastError();
        CloseHandle(childEnd);
        CloseHandle(*ours);
        *ours = nullptr;
        IDiagExecFailed(output, lock, "DupHandle", error);
        return false;
    }
    CloseHandle(childEnd);
    return true;
}

uint32_t IDiagExecReaderProc(void* param) {
    DiagExecReader* reader = static_cast<DiagExecReader*>(param);
    uint8_t* buffer = static_cast<uint8_t*>(MemAlloc(DIAG_READ_BUFFER_BYTES));
    uint32_t held = 0;
    for (;;) {
        DWORD got = 0;
        // A read of no bytes is a child's empty write, not the end.
        bool ended =
            !ReadFile(reader->pipe, buffer + held, DIAG_READ_BUFFER_BYTES - held, &got, nullptr);
        held += got;
        if (uint32_t take = DiagReadTake(buffer, held, ended)) {
            {
                CCritSectLock hold(*reader->lock);
                DiagReportAppend(reader->output, buffer, take);
            }
            held -= take;
            memmove(buffer, buffer + take, held);
        }
        if (ended)
            break;
    }
    MemFree(buffer);
    return 0;
}

} // namespace

void DiagExecCommand(TArray<char>* output, uint32_t tool, const char16_t* args, const char* display,
                     HANDLE cancelEvent) {
    CCritSect lock;
    {
        CCritSectLock hold(lock);
        DiagReportPrintf(output, "*--> %s <--*\n", display);
    }

    // The full path, so that no program of the current or the program's folder is
    // taken for the tool; the arguments are ours (fixed flags, addresses we
    // formatted, our own temporary file), quoted where they vary.
    char16_t folder[MAX_PATH];
    const char16_t* seamFolder = IDiagSeam().toolFolder;
    if (seamFolder)
        StrCopy(folder, seamFolder, MAX_PATH);
    else if (!GetSystemDirectoryW(reinterpret_cast<wchar_t*>(folder), MAX_PATH))
        folder[0] = 0;
    TArray<char16_t> commandLine;
    StrPrintfAppend(&commandLine, u"\"%s\\%S.exe\" %s", folder, DiagGetToolName(tool), args);

    HANDLE inOurs = nullptr, inChild = nullptr, outOurs = nullptr, outChild = nullptr,
           errOurs = nullptr, errChild = nullptr;
    bool piped = IDiagExecMakePipe(true, &inOurs, &inChild, output, lock) &&
                 IDiagExecMakePipe(false, &outOurs, &outChild, output, lock) &&
                 IDiagExecMakePipe(false, &errOurs, &errChild, output, lock);

    PROCESS_INFORMATION process = {};
    bool started = false;
    if (piped) {
        // Only the three pipe ends go to the child: a tool started at the same time
        // by another thread must not hold this child's pipes open.
        HANDLE inherit[3] = {inChild, outChild, errChild};
        SIZE_T listBytes = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &listBytes);
        auto* list = static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(MemAlloc(listBytes));
        DWORD error = 0;
        if (!InitializeProcThreadAttributeList(list, 1, 0, &listBytes)) {
            error = GetLastError();
            MemFree(list);
            list = nullptr;
        } else if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                              sizeof(inherit), nullptr, nullptr)) {
            error = GetLastError();
        }
        if (!error) {
            STARTUPINFOEXW startup = {};
            startup.StartupInfo.cb = sizeof(startup);
            startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
            startup.StartupInfo.wShowWindow = SW_HIDE;
            startup.StartupInfo.hStdInput = inChild;
            startup.StartupInfo.hStdOutput = outChild;
            startup.StartupInfo.hStdError = errChild;
            startup.lpAttributeList = list;
            started = CreateProcessW(
                nullptr, reinterpret_cast<wchar_t*>(commandLine.Ptr()), nullptr, nullptr, TRUE,
                CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                nullptr, &startup.StartupInfo, &process);
            if (!started)
                error = GetLastError();
        }
        if (list) {
            DeleteProcThreadAttributeList(list);
            MemFree(list);
        }
        if (!started)
            IDiagExecFailed(output, lock, "Exec", error);
    }
    // The child meets the end of its input at once; its own ends live in it now.
    for (HANDLE* handle : {&inChild, &outChild, &errChild, &inOurs}) {
        if (*handle)
            CloseHandle(*handle);
        *handle = nullptr;
    }

    if (started) {
        ResumeThread(process.hThread);
        DiagExecReader outReader = {outOurs, output, &lock};
        DiagExecReader errReader = {errOurs, output, &lock};
        ThreadHandle outThread = ThreadCreate(IDiagExecReaderProc, &outReader, u"Reader");
        ThreadHandle errThread = ThreadCreate(IDiagExecReaderProc, &errReader, u"Reader");
        HANDLE waits[2] = {process.hProcess, cancelEvent};
        DWORD waited = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        bool endedItself = waited == WAIT_OBJECT_0;
        if (waited == WAIT_OBJECT_0 + 1) {
            TerminateProcess(process.hProcess, 1);
        } else if (!endedItself) {
            {
                CCritSectLock hold(lock);
                DiagReportPrintf(output, "'%s' failed to end\n", display);
            }
            TerminateProcess(process.hProcess, 1);
        }
        ThreadWaitAndClose(outThread);
        ThreadWaitAndClose(errThread);
        DWORD exitCode = 0;
        if (endedItself && GetExitCodeProcess(process.hProcess, &exitCode) && exitCode) {
            CCritSectLock hold(lock);
            DiagReportPrintf(output, "'%s' exit code %d", display, int(exitCode));
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    if (outOurs)
        CloseHandle(outOurs);
    if (errOurs)
        CloseHandle(errOurs);
}
