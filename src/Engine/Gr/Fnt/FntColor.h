// Colour ramps: per colour, page format and threshold set, the packed page pixel for
// every coverage level, plain and laid over 16 shades of black for the effects.
// Ramps are shared through a process-wide cache and age out once unused.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

constexpr uint32_t FONT_RAMP_NORMAL = 0;
constexpr uint32_t FONT_RAMP_BLENDED_BLACK = 256;
constexpr uint32_t FONT_RAMP_BLOCKS = 17;
constexpr uint32_t FONT_RAMP_ENTRIES = FONT_RAMP_BLOCKS * 256;
// A ramp goes once it has been this many end-of-frame steps without a request.
constexpr uint32_t FONT_RAMP_MAX_AGE = 6001;

// Packs an ARGB 8888 word into the page format.
using FntColorPackProc = uint32_t (*)(uint32_t format, uint32_t argb);

class CFntColorRampKey {
public:
    CFntColorRampKey(int32_t format, uint32_t argb, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3);
    uint32_t GetHash() const;
    bool operator==(const CFntColorRampKey& other) const;

    int32_t m_format;
    uint8_t m_color[4]; // B, G, R, A
    uint8_t m_threshold[4];
};

class CFntColorRamp : public CFntColorRampKey {
public:
    explicit CFntColorRamp(const CFntColorRampKey& key);
    CFntColorRamp(const CFntColorRamp&) = delete;
    CFntColorRamp& operator=(const CFntColorRamp&) = delete;

    uint32_t m_ramp[FONT_RAMP_ENTRIES];
    uint32_t m_age = 0;
    THashLink<CFntColorRamp> m_link;
};

void FntColorSetPackProc(FntColorPackProc proc);
// The ramp table (FONT_RAMP_ENTRIES words); valid until the ramp ages out or all are freed.
const uint32_t* FntColorGetRamp(int32_t format, uint32_t argb, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3);
// all: free every ramp; else age each by one frame and free those reaching FONT_RAMP_MAX_AGE.
void FntColorAgeRamps(bool all);
uint32_t FntColorGetRampCount();
