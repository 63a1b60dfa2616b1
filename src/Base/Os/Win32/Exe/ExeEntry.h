// The frame of main: multimedia timer period, client start-up, the main wait and
// client shut-down. Windows layer only.
#pragma once

#include <cstdint>

struct HINSTANCE__;

// The multimedia timer device (test seam; null in ExeMainRun means the real one).
struct ExeTimerDevice {
    bool (*getCaps)(uint32_t* minPeriod, uint32_t* maxPeriod);
    bool (*beginPeriod)(uint32_t period);
    void (*endPeriod)(uint32_t period);
};

// The period asked for: the device minimum, at least 1, at most the maximum.
uint32_t ExeTimerPeriod(uint32_t minPeriod, uint32_t maxPeriod);

// Runs main's steps with the client's start-up and shut-down; returns 0.
int ExeMainRun(void (*startup)(), void (*shutdown)(), const ExeTimerDevice* device);

// The program's instance, stored at static start-up.
HINSTANCE__* OsGetInstance();
