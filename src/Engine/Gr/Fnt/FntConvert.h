// The registry of font effect converters, which turn rendered glyph bands into page
// pixels through a colour ramp.
#pragma once

#include "Base/Rtl/Hash.h"
#include "FntRle.h"

#include <cstdint>

// Effect bits of the layout flag word; only FNT_CONVERT_EFFECTS select a converter.
constexpr uint32_t FONT_EFFECT_BOLD = 0x01;
constexpr uint32_t FONT_EFFECT_INVERT = 0x04;
constexpr uint32_t FONT_EFFECT_OUTLINE = 0x08;
constexpr uint32_t FONT_EFFECT_SHADOW = 0x10;
constexpr uint32_t FONT_EFFECT_SHADOW_UP = 0x20;
constexpr uint32_t FONT_EFFECT_GLOW = 0x40;
constexpr uint32_t FNT_CONVERT_EFFECTS = 0x7D;

class CFntConverterKey {
public:
    CFntConverterKey(uint32_t bytesPerPixel, uint32_t effects)
        : m_bytesPerPixel(bytesPerPixel), m_effects(effects) {}
    uint32_t GetHash() const { return (m_effects << 2) ^ m_bytesPerPixel; }
    bool operator==(const CFntConverterKey& other) const {
        return m_bytesPerPixel == other.m_bytesPerPixel && m_effects == other.m_effects;
    }

    uint32_t m_bytesPerPixel; // 1, 2 or 4
    uint32_t m_effects;
};

// One converter, registered at start-up and alive for the whole run.
class CFntConverter : public CFntConverterKey {
public:
    CFntConverter(uint32_t bytesPerPixel, uint32_t effects, uint32_t row);
    CFntConverter(const CFntConverter&) = delete;
    CFntConverter& operator=(const CFntConverter&) = delete;

    // Writes size.x * size.y pixels of m_bytesPerPixel bytes, rows destPitch pixels apart; the
    // band's rows are size.x bytes apart. ramp is a colour ramp table (FntColor.h).
    virtual void Convert(uint8_t* dest, uint32_t destPitch, const uint8_t* band, FntSize size,
                         const uint32_t* ramp) const = 0;

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CFntConverter> m_link;
};

// The converter FontConvert uses: the one for the effects masked with 0x7D, else (after
// logging the miss) the one for effects 0; asserts "conv" when that is missing too.
const CFntConverter* FntConvertFind(uint32_t bytesPerPixel, uint32_t effects);
uint32_t FntConvertGetCount();
// The converter registered in that place (from 1), found or not; null past the end.
const CFntConverter* FntConvertGetRow(uint32_t row);
// Registers the sixteen converters once; part of GrStartup.
void FntConvertStartup();

// Converts levelCount levels of a band into the page at destPosition (level 0 coordinates);
// level l of the page is max(destWidth >> l, 1) pixels wide.
void FontConvert(uint8_t* const* destLevels, FntSize destPosition, uint32_t destWidth,
                 const uint8_t* const* bandLevels, FntSize bandSize, uint32_t levelCount, uint32_t effects,
                 const uint32_t* ramp, uint32_t bytesPerPixel);
