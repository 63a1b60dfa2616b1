// The loading screen's downloader, quiet, for tests that bring up the Game frame's
// screens: every file present, nothing to fetch.
#pragma once

#include "Kv/Ui/Loading/LdFrame.h"

inline const LdFrameTestSeams& UiGameTestLdSeams() {
    static const LdFrameTestSeams seams = {
        [](uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes, uint32_t* rate,
           uint32_t* remaining) {
            *key = 1;
            *percent = *phase = *bytes = *rate = 0;
            *remaining = 0xFFFFFFFF;
        },
        [] {},
        [](uint32_t, uint32_t) {},
        [] {},
        [](IoAddr* addr) { *addr = {}; },
    };
    return seams;
}
