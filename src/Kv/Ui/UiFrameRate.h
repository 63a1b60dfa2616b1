// The turn rate the UI asks of the event loop: the shell's request, capped by the
// player's frame-rate limit and the display, or the `fps` option's value.
#pragma once

#include <cstdint>

// rate 0 asks for the most (90). fpsLimit: the `FpsLimit` preference (1: 30, 2: 60,
// 3: the display's refresh rate, 60 when unknown; else no cap). Gives 0 (no pacing)
// when the rate reaches the refresh rate of a display the device waits for.
uint32_t UiFrameRateCompute(uint32_t rate, int32_t fpsLimit, uint32_t refresh, bool vsync,
                            uint32_t fpsOption);
// Computes the rate for the current device (none yet: no refresh rate and no wait) and
// sets the event loop's pacing.
void UiSetFrameRateLimit(uint32_t rate);
