// The registry of font effect converters, which turn rendered glyph bands into page
// pixels through a colour ramp.
#pragma once

#include "Base/Rtl/Hash.h"

#include <cstdint>

// Effect bits that select a converter; the others change nothing here.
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

    uint32_t m_row; // its place in the registration list, from 1
    THashLink<CFntConverter> m_link;
};

// The converter FontConvert uses: the one for the effects masked with 0x7D, else (after
// logging the miss) the one for effects 0; asserts "conv" when that is missing too.
const CFntConverter* FntConvertFind(uint32_t bytesPerPixel, uint32_t effects);
uint32_t FntConvertGetCount();
// Registers the sixteen converters once; part of GrStartup.
void FntConvertStartup();
