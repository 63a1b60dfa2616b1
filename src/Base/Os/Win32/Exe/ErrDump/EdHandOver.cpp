// Handing a report over: the crash log, the crash dialog and the minidump.
#include "Base/Os/Io.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Str.h"

#include <dbghelp.h>

// The separator goes in only after a non-empty directory that lacks one, so an empty directory
// leaves the bare name, a relative path. chars is the size of the whole buffer in each call, not
// the room left.
void EdGetUserDataPath(const char16_t* name, char16_t* dest, uint32_t chars) {
    OsGetUserDataDir(chars, dest);
    uint32_t length = StrLen(dest);
    if (length && dest[length - 1] != u'\\' && dest[length - 1] != u'/')
        StrCat(dest, u"\\", chars);
    StrCat(dest, name, chars);
}

void EdReportAppendToLog(EdReport* report) {
    HANDLE file =
        CreateFileW(reinterpret_cast<const wchar_t*>(report->logPath), GENERIC_WRITE,
                    FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    // The return value is the low half of the new position, so INVALID_SET_FILE_POINTER can also
    // be a real offset; only the last error tells the two apart.
    if (SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER ||
        GetLastError() == NO_ERROR)
        WriteFile(file, report->text, report->length, &written, nullptr);
    CloseHandle(file);
}

void EdWriteMiniDump(EXCEPTION_POINTERS* exception) {
    using MiniDumpWriteDumpProc =
        BOOL(WINAPI*)(HANDLE, DWORD, HANDLE, MINIDUMP_TYPE, PMINIDUMP_EXCEPTION_INFORMATION,
                      PMINIDUMP_USER_STREAM_INFORMATION, PMINIDUMP_CALLBACK_INFORMATION);
    HMODULE library = LoadLibraryW(L"DbgHelp.dll");
    if (!library)
        return;
    auto writeDump = reinterpret_cast<MiniDumpWriteDumpProc>(
        reinterpret_cast<void*>(GetProcAddress(library, "MiniDumpWriteDump")));
    if (writeDump) {
        char16_t path[MAX_PATH];
        EdGetUserDataPath(u"Crash.dmp", path, MAX_PATH);
        HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(path), GENERIC_WRITE, 0, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            // The dump ties the exception to the calling thread, so this must run on the thread
            // that raised it. FALSE says that the pointers belong to this process's own address
            // space.
            MINIDUMP_EXCEPTION_INFORMATION info = {GetCurrentThreadId(), exception, FALSE};
            writeDump(GetCurrentProcess(), GetCurrentProcessId(), file,
                      MINIDUMP_TYPE(MiniDumpWithIndirectlyReferencedMemory),
                      exception ? &info : nullptr, nullptr, nullptr);
            CloseHandle(file);
        }
    }
    FreeLibrary(library);
}

void EdReportHandOver(EdReport* report, const char* label, const char* path, int line,
                      EXCEPTION_POINTERS* exception) {
    // The log comes first because it needs the full text: making room for the mail parameters
    // below may shorten report->length for good.
    EdReportAppendToLog(report);
    IoHideTopmostWindow();
    const ErrTestSeams* seams = EdGetSeams();
    if (!seams->skipDialog) {
        // The mail parameters take the tail of the text area; the text ends before them.
        uint32_t areaBytes = (sizeof(EdMailParams) + 7) & ~7u;
        // Rounding the size up and the address down to 8 keeps the area aligned and inside the
        // buffer. Text that reaches the area is cut to offset - 1, which leaves the byte before it
        // for the terminator.
        uintptr_t area = (uintptr_t(report->text) + ED_TEXT_BYTES - areaBytes) & ~uintptr_t(7);
        uint32_t offset = uint32_t(area - uintptr_t(report->text));
        if (report->length >= offset)
            report->length = offset - 1;
        report->text[report->length] = 0;
        EdDialogRun(label, path, line, report->text, reinterpret_cast<void*>(area), areaBytes);
    }
    if (!seams->skipDump)
        EdWriteMiniDump(exception);
}
