/*
 * Build fills two linear-probing tables from one token list, one placed by a hash of the folded
 * text and one by the value. Match and Find share the text probe in ILookup, and GetText walks the
 * value table. Until Build has run, both tables have no slots and the lookups find nothing.
 */
#include "Base/Services/TokenTable.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

void CTokenTable::Build(uint32_t count, const TokenDef* tokens) {
    ASSERT(count);
    ASSERT(tokens);
    ASSERT_MSG(count <= (1u << 30), "count <= (1 << 30)");
    uint32_t slots = 1;
    // Five tokens give 16 slots and a mask of 15. At least half the slots stay empty, and an empty
    // slot is what ends an unsuccessful probe. The limit on count keeps 2 * count and the shift
    // within 32 bits.
    while (slots < 2 * count)
        slots <<= 1;
    m_mask = slots - 1;

    // The hash covers only as many characters as the shortest token has, so Match can hash its
    // input before knowing where a token ends. With "go" and "stop", two characters are hashed.
    m_hashLength = UINT32_MAX;
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t length = StrLen(tokens[k].text);
        if (length < m_hashLength)
            m_hashLength = length;
    }
    ASSERT(m_hashLength);

    m_textTable.SetCount(slots);
    MemZero(m_textTable.Ptr(), size_t(slots) * sizeof(TextSlot));
    for (uint32_t k = 0; k < count; ++k) {
        uint32_t hash = StrHashI(tokens[k].text, m_hashLength);
        uint32_t index = hash & m_mask;
        while (m_textTable[index].text)
            index = (index + 1) & m_mask;
        m_textTable[index] = {tokens[k].text, tokens[k].value, hash, StrLen(tokens[k].text)};
    }

    m_valueTable.SetCount(slots);
    MemZero(m_valueTable.Ptr(), size_t(slots) * sizeof(ValueSlot));
    for (uint32_t k = 0; k < count; ++k) {
        // Tokens with equal values lie in build order along the probe, so GetText meets the
        // earliest first.
        uint32_t index = tokens[k].value & m_mask;
        while (m_valueTable[index].text)
            index = (index + 1) & m_mask;
        m_valueTable[index] = {tokens[k].text, tokens[k].value};
    }
}

const CTokenTable::TextSlot* CTokenTable::ILookup(const char16_t* text, bool whole) const {
    if (!m_textTable.Count())
        return nullptr;
    uint32_t hash = StrHashI(text, m_hashLength);
    uint32_t textLength = whole ? StrLen(text) : 0;
    for (uint32_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const TextSlot& slot = m_textTable[index];
        if (!slot.text)
            return nullptr;
        if (slot.hash != hash)
            continue;
        // A prefix match compares only the slot's own length; a whole match needs equal lengths
        // first.
        if (whole ? (slot.length == textLength && !StrCmpI(slot.text, text))
                  : !StrCmpI(slot.text, text, slot.length))
            return &slot;
    }
}

bool CTokenTable::Match(const char16_t** text, uint32_t* value) const {
    ASSERT(text && *text);
    ASSERT(value);
    const TextSlot* slot = ILookup(*text, false);
    if (!slot) {
        *value = uint32_t(-1);
        return false;
    }
    *text += slot->length;
    *value = slot->value;
    return true;
}

bool CTokenTable::Find(const char16_t* text, uint32_t* value) const {
    ASSERT(text);
    ASSERT(value);
    const TextSlot* slot = ILookup(text, true);
    *value = slot ? slot->value : uint32_t(-1);
    return slot != nullptr;
}

const char16_t* CTokenTable::GetText(uint32_t value) const {
    if (!m_valueTable.Count())
        return nullptr;
    for (uint32_t index = value & m_mask;; index = (index + 1) & m_mask) {
        const ValueSlot& slot = m_valueTable[index];
        if (!slot.text)
            return nullptr;
        if (slot.value == value)
            return slot.text;
    }
}
