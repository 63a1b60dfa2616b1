// Program entry of Kv.exe.
#include "Kv/Main/Main.h"

int main() {
    MainStartup();
    MainShutdown();
    return 0;
}
