/*
 * Maps characters to glyph info in one array: the first mask + 1 slots are homes, and entries
 * displaced by collisions are appended after them, linked by index.
 */
#include "FntHash.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

void CFntGlyphHash::Add(uint16_t ch, const CFntGlyphInfo& info) {
    ASSERT_MSG(ch, "ch");
    if (!m_entries.Count()) {
        m_entries.SetCount(m_mask + 1);
        MemZero(m_entries.Ptr(), size_t(m_mask + 1) * sizeof(CFntGlyphEntry));
    }
    uint32_t home = m_mask & ch;
    if (m_entries[home].ch) {
        // With mask 7, 0x49 added after 0x41 shares slot 1: the older entry moves to slot 8 and
        // the new one links to it. Appended indices are never 0, the end mark.
        CFntGlyphEntry moved = m_entries[home];
        uint32_t index = m_entries.Add(moved);
        m_entries[home].next = index;
    }
    m_entries[home].info = info;
    m_entries[home].ch = ch;
}

const CFntGlyphEntry* CFntGlyphHash::Find(uint32_t ch) const {
    if (!ch || ch > 0xFFFF || !m_entries.Count())
        return nullptr;
    uint32_t index = m_mask & ch;
    for (;;) {
        const CFntGlyphEntry& entry = m_entries[index];
        if (entry.ch == ch)
            return &entry;
        if (!entry.next)
            return nullptr;
        index = entry.next;
    }
}

const CFntGlyphEntry* CFntGlyphHash::Next(const CFntGlyphEntry* entry, uint16_t* ch) const {
    const CFntGlyphEntry* end = m_entries.end();
    for (const CFntGlyphEntry* it = entry ? entry + 1 : m_entries.begin(); it < end; ++it) {
        if (it->ch) {
            *ch = it->ch;
            return it;
        }
    }
    return nullptr;
}

// Must precede the first Add, as slots are placed by this mask. 100 characters give 128 slots and
// mask 127.
void CFntGlyphHash::SetMask(uint32_t characterCount) {
    // A range holds at most every 16-bit character.
    uint32_t slots = 1;
    while (slots < characterCount && slots < 0x10000u)
        slots <<= 1;
    m_mask = slots - 1;
}

void CFntGlyphHash::Clear() {
    m_entries = TArray<CFntGlyphEntry>(4);
}
