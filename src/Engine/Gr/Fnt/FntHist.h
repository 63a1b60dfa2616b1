// Coverage histograms from which a font derives its colour thresholds.
#pragma once

#include <cstdint>

constexpr uint32_t FNT_HIST_LEVELS = 256;

// False when a record in [first, last) is bad or runs past last.
bool FntHistBuild(uint32_t* hist, const uint8_t* first, const uint8_t* last);
uint32_t FntHistMode(const uint32_t* hist, uint32_t first, uint32_t last);
uint32_t FntHistPercentile(const uint32_t* hist, uint32_t first, uint32_t last, uint32_t percent);
