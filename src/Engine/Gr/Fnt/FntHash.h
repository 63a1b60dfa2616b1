// Per-range table from a character to its glyph info; the newest character of a chain
// sits in the home slot.
#pragma once

#include "Base/Rtl/Array.h"
#include "FntRle.h"

#include <cstdint>

struct CFntGlyphEntry {
    CFntGlyphInfo info;
    uint16_t ch; // 0 = empty slot
    uint32_t next; // 0 ends a chain
};
static_assert(sizeof(CFntGlyphEntry) == 52, "glyph table entries are 52 bytes");

class CFntGlyphHash {
public:
    CFntGlyphHash() : m_entries(4) {}
    void Add(uint16_t ch, const CFntGlyphInfo& info);
    const CFntGlyphEntry* Find(uint32_t ch) const;
    const CFntGlyphEntry* Next(const CFntGlyphEntry* entry, uint16_t* ch) const;
    void SetMask(uint32_t characterCount);
    void Clear();
    uint32_t Mask() const { return m_mask; }
    uint32_t Count() const { return m_entries.Count(); }

private:
    TArray<CFntGlyphEntry> m_entries;
    uint32_t m_mask = 2047;
};
