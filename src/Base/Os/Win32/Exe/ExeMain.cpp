// Program entry of Kv.exe.
#include "Base/Os/Win32/Exe/ExeEntry.h"
#include "Kv/Main/Main.h"

int main() {
    return ExeMainRun(MainStartup, MainShutdown, nullptr);
}
