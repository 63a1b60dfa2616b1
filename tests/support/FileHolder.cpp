// Second process of the file tests: holds a file open the way another program would.
//   file_holder PATH ACCESS SHARE READY_EVENT QUIT_EVENT MAX_MS
//     ACCESS r or rw; SHARE none, r or rw. Opens PATH, sets READY_EVENT, waits for
//     QUIT_EVENT at most MAX_MS, closes the file. Exit code 0, or 2 when the open
//     failed (READY_EVENT is set all the same), 5 on bad arguments.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc != 7)
        return 5;
    DWORD access = !std::strcmp(argv[2], "rw") ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share = !std::strcmp(argv[3], "rw")  ? FILE_SHARE_READ | FILE_SHARE_WRITE
                  : !std::strcmp(argv[3], "r") ? FILE_SHARE_READ
                                               : 0;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[4]);
    HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[5]);
    if (!ready || !quit)
        return 5;
    HANDLE file = CreateFileA(argv[1], access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    SetEvent(ready);
    if (file == INVALID_HANDLE_VALUE)
        return 2;
    WaitForSingleObject(quit, static_cast<DWORD>(std::strtoul(argv[6], nullptr, 10)));
    CloseHandle(file);
    return 0;
}
