// CTokenTable: keywords to values and back, for keyword-driven parsers. Both
// directions are open-addressed tables of the same power-of-two size, at most half
// full. The token texts are not copied: they must outlive the table.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct TokenDef {
    const char16_t* text;
    uint32_t value;
};

class CTokenTable {
public:
    // count >= 1, no empty token.
    void Build(uint32_t count, const TokenDef* tokens);
    // The token at the start of *text (A-Z folded): advances *text past it and gives
    // its value. The first token in probe order wins, not necessarily the longest.
    // Not found: *value = -1 and false.
    bool Match(const char16_t** text, uint32_t* value) const;
    // The token equal to the whole text (A-Z folded).
    bool Find(const char16_t* text, uint32_t* value) const;
    // The first token built with the value; null when none has it.
    const char16_t* GetText(uint32_t value) const;

    uint32_t HashLength() const { return m_hashLength; }

private:
    struct TextSlot {
        const char16_t* text; // null: empty slot
        uint32_t value;
        uint32_t hash;
        uint32_t length;
    };
    struct ValueSlot {
        const char16_t* text;
        uint32_t value;
    };

    const TextSlot* ILookup(const char16_t* text, bool whole) const;

    TArray<TextSlot> m_textTable;
    uint32_t m_hashLength = 0;
    uint32_t m_mask = 0;
    TArray<ValueSlot> m_valueTable;
};
