#include "Kv/Cinematic/Cli/CiCliApi.h"

namespace {

bool s_ciCliRunning = false;

} // namespace

bool CinematicCliIsRunning() {
    return s_ciCliRunning;
}

void CinematicCliTestSetRunning(bool running) {
    s_ciCliRunning = running;
}

void CinematicCliReset() {}
