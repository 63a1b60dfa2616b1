// The mission pictures' downloads in the mission-select tests: the file client answers
// that everything is there at once (the host build has no file client of its own).
#pragma once

#include "Kv/Download/DnTrack.h"

namespace gm_select_mission {

inline const DnFileCliProcs s_gmSmFileCli = {
    [] { return 0u; },
    [](uint32_t* programFileId) {
        *programFileId = 0;
        return uint32_t(FILECLI_STATE_READY);
    },
    [](FileCliProgress* p) {
        *p = {};
        return uint32_t(FILECLI_STATE_READY);
    },
    [](const uint32_t*, uint32_t, uint32_t) { return 1u; },
    [](uint32_t) {},
    [](uint32_t) { return 3u; },
    [](uint32_t) {},
    [] { return 0u; },
    [] {},
};

} // namespace gm_select_mission
