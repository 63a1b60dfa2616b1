/*
 * Builds and caches tables that turn a coverage byte into a packed page pixel for one colour,
 * format and set of four thresholds. A request looks its key up in a shared hash table and builds
 * the ramp on a miss, so the pack proc has to be set before the first request. Each request resets
 * the ramp's age, while the end-of-frame step raises it and frees ramps left unused too long. The
 * table itself is made on demand and destroyed when all ramps are freed.
 */
#include "FntColor.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFrameHooks.h"

#include <new>

namespace {

using FntColorTable = THash<CFntColorRamp, CFntColorRampKey>;

FntColorTable* s_fntColorTable;
FntColorPackProc s_fntColorPack;

uint32_t FntColorPack(int32_t format, uint32_t alpha, const uint32_t bgr[3]) {
    // Each channel must be at most 255, or its bits would spill into the next one.
    return s_fntColorPack(uint32_t(format), (alpha << 24) | (bgr[2] << 16) | (bgr[1] << 8) | bgr[0]);
}

uint32_t FntColorLerp(uint32_t from, uint32_t to, uint32_t step, uint32_t denom) {
    ASSERT_MSG(denom, "denom");
    return uint32_t(int32_t(from) + (int32_t(to) - int32_t(from)) * int32_t(step) / int32_t(denom));
}

void FntColorBuild(CFntColorRamp* ramp) {
    const uint32_t t0 = ramp->m_threshold[0];
    const uint32_t t1 = ramp->m_threshold[1];
    const uint32_t t2 = ramp->m_threshold[2];
    const uint32_t t3 = ramp->m_threshold[3];
    const uint32_t alphaMax = ramp->m_color[3];

    uint32_t alpha[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // The first two tests leave t0 < i < t1 for the division, so it cannot divide by zero.
        // With t0 10, t1 20 and alphaMax 255, level 15 gives 255 * 5 / 10 = 127.
        if (i <= t0)
            alpha[i] = 0;
        else if (i < t1)
            alpha[i] = alphaMax * (i - t0) / (t1 - t0);
        else
            alpha[i] = alphaMax;
    }

    uint32_t color[3], dark[3], light[3];
    for (uint32_t ch = 0; ch < 3; ++ch)
        color[ch] = ramp->m_color[ch];
    for (uint32_t ch = 0; ch < 3; ++ch) {
        dark[ch] = t1 < t2 ? color[ch] * t1 / t2 : color[ch];
        const uint32_t a = color[(ch + 1) % 3];
        const uint32_t b = color[(ch + 2) % 3];
        // Weighs the channel by 5/3 and adds a third of the stronger other channel: 90 beside 30
        // and 60 gives (450 + 60) / 3 = 170.
        const uint32_t lit = (5 * color[ch] + (a > b ? a : b)) / 3;
        light[ch] = lit < 255 ? lit : 255;
    }

    uint32_t levels[256][3];
    for (uint32_t j = 0; j < 256; ++j) {
        for (uint32_t ch = 0; ch < 3; ++ch) {
            if (j <= t1)
                levels[j][ch] = dark[ch];
            else if (j <= t2)
                levels[j][ch] = FntColorLerp(dark[ch], color[ch], j - t1, t2 - t1);
            else if (j < t3)
                levels[j][ch] = FntColorLerp(color[ch], light[ch], j - t2, t3 - t2);
            else
                levels[j][ch] = light[ch];
        }
        ramp->m_ramp[FONT_RAMP_NORMAL + j] = FntColorPack(ramp->m_format, alpha[j], levels[j]);
    }

    for (uint32_t block = 0; block < 16; ++block) {
        const uint32_t below = alpha[16 * block];
        for (uint32_t j = 0; j < 256; ++j) {
            // Combined opacity of level j over a black layer of alpha below: 128 over 128 gives
            // 255 - 127 * 127 / 255 = 192. Colour 200 is then scaled to 200 * 128 / 192 = 133,
            // since black adds no colour. g is never less than alpha[j], so over stays within a
            // byte.
            const uint32_t g = 255 - (255 - below) * (255 - alpha[j]) / 255;
            uint32_t over[3];
            for (uint32_t ch = 0; ch < 3; ++ch)
                over[ch] = g ? levels[j][ch] * alpha[j] / g : levels[j][ch];
            const uint32_t index = 256 * block + j;
            ramp->m_ramp[index + FONT_RAMP_BLENDED_BLACK] = FntColorPack(ramp->m_format, g, over);
            const uint32_t blackIndex = block;
            // Block 0 has below = alpha[0] = 0 whatever the thresholds, so it must repeat the
            // plain ramp.
            ASSERT_MSG(blackIndex || (ramp->m_ramp[index + FONT_RAMP_BLENDED_BLACK] == ramp->m_ramp[index + FONT_RAMP_NORMAL]),
                       "blackIndex || (m_ramp[index + FONT_RAMP_BLENDED_BLACK] == m_ramp[index + FONT_RAMP_NORMAL])");
        }
    }
}

void FntColorFree(CFntColorRamp* ramp) {
    s_fntColorTable->Remove(ramp);
    ramp->~CFntColorRamp();
    MemFree(ramp);
}

} // namespace

CFntColorRampKey::CFntColorRampKey(int32_t format, uint32_t argb, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3)
    : m_format(format),
      m_color{uint8_t(argb), uint8_t(argb >> 8), uint8_t(argb >> 16), uint8_t(argb >> 24)},
      m_threshold{t0, t1, t2, t3} {}

uint32_t CFntColorRampKey::GetHash() const {
    uint32_t hash = uint32_t(m_format);
    // A plain sum, so reordered bytes collide; operator== tells them apart.
    for (uint32_t i = 0; i < 4; ++i)
        hash += uint32_t(m_color[i]) + m_threshold[i];
    return hash;
}

bool CFntColorRampKey::operator==(const CFntColorRampKey& other) const {
    return m_format == other.m_format && !MemCmp(m_color, other.m_color, 4) &&
           !MemCmp(m_threshold, other.m_threshold, 4);
}

CFntColorRamp::CFntColorRamp(const CFntColorRampKey& key) : CFntColorRampKey(key) {}

void FntColorSetPackProc(FntColorPackProc proc) {
    // Ramps already cached keep the pixels packed by the earlier proc.
    s_fntColorPack = proc;
}

const uint32_t* FntColorGetRamp(int32_t format, uint32_t argb, uint8_t t0, uint8_t t1, uint8_t t2, uint8_t t3) {
    if (!s_fntColorTable)
        s_fntColorTable = new (MemAlloc(sizeof(FntColorTable)))
            FntColorTable(LinkOffset<CFntColorRamp>(&CFntColorRamp::m_link));
    const CFntColorRampKey key(format, argb, t0, t1, t2, t3);
    CFntColorRamp* ramp = s_fntColorTable->Find(key);
    if (!ramp) {
        ASSERT_MSG(s_fntColorPack, "s_fntColorPack");
        ramp = new (MemAlloc(sizeof(CFntColorRamp))) CFntColorRamp(key);
        FntColorBuild(ramp);
        s_fntColorTable->Add(ramp);
    }
    ramp->m_age = 0;
    return ramp->m_ramp;
}

void FntColorAgeRamps(bool all) {
    if (!s_fntColorTable)
        return;
    for (CFntColorRamp* ramp = s_fntColorTable->Head(); ramp;) {
        // Read before the ramp may be freed, as its link goes with it.
        CFntColorRamp* next = s_fntColorTable->Next(ramp);
        if (all || ++ramp->m_age >= FONT_RAMP_MAX_AGE)
            FntColorFree(ramp);
        ramp = next;
    }
    if (all) {
        s_fntColorTable->~FntColorTable();
        MemFree(s_fntColorTable);
        s_fntColorTable = nullptr;
    }
}

uint32_t FntColorGetRampCount() {
    uint32_t count = 0;
    for (CFntColorRamp* r = s_fntColorTable ? s_fntColorTable->Head() : nullptr; r; r = s_fntColorTable->Next(r))
        ++count;
    return count;
}

// The device's name for the ramps' end-of-frame step.
void FntCacheEndFrame(bool all) {
    FntColorAgeRamps(all);
}
