// The installation's texts and registry folder, set once per test program (the install
// code takes them only once).
#pragma once

#include "Kv/Main/MainInst.h"

inline void MainTestInstallOnce() {
    static bool s_done = false;
    if (!s_done)
        MainInstInitialize();
    s_done = true;
}
