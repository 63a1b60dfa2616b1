// Keeps Wine's desktop process up between test processes: without it each GUI
// test process pays about a second for the desktop to restart.
#include <windows.h>

#include <cstdio>

int main() {
    CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The desktop is up: tests may start (tools/wine-run.sh waits for this line).
    std::puts("ready");
    std::fflush(stdout);
    Sleep(INFINITE);
    return 0;
}
