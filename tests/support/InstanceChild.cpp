// Second process of the single-instance tests.
//   instance_child hold TITLE READY_EVENT QUIT_EVENT MAX_MS
//     becomes the first instance, sets READY_EVENT, waits for QUIT_EVENT at most
//     MAX_MS and ends without letting the mutex go (the system marks it abandoned);
//     exit code 0, or 3 when it was not the first instance.
//   instance_child check TITLE ROUND_MS LIMIT_MS
//     runs the check with that timing; exit code 0 single instance, 1 another
//     instance's window was found, 2 failed.
#include "Base/Os/Win32/OsInstance.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc == 6 && !std::strcmp(argv[1], "hold")) {
        bool failed;
        if (OsSingleInstanceCheck(argv[2], &failed))
            return 3;
        HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
        HANDLE quit = OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
        if (!ready || !quit)
            return 4;
        SetEvent(ready);
        WaitForSingleObject(quit, static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10)));
        ExitProcess(0);
    }
    if (argc == 5 && !std::strcmp(argv[1], "check")) {
        OsSingleInstanceSetTiming(static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)),
                                  static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)));
        bool failed;
        if (!OsSingleInstanceCheck(argv[2], &failed))
            return 0;
        return failed ? 2 : 1;
    }
    return 5;
}
