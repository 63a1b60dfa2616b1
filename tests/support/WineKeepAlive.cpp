// Keeps Wine's desktop process up between test processes: without it each GUI
// test process pays about a second for the desktop to restart.
#include <windows.h>

int main() {
    CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    Sleep(INFINITE);
    return 0;
}
