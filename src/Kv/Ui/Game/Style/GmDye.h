// The dye window's rules: how the dyes in its four slots mix into one colour word, why a
// mix cannot be applied, how one dye stack is shared between slots, the doll view that
// shows an item's slot and the background colour of a mix. A colour word packs dye colour
// indexes one per nibble, the first in the lowest nibble, 0 = no colour.
#pragma once

#include <cstdint>

constexpr uint32_t GM_DYE_SLOTS = 4;
constexpr uint32_t GM_DYE_ITEM_TYPE = 10;            // a dye
constexpr uint32_t GM_DYE_ITEM_FLAG_NO_DYE = 0x200;   // an item that cannot be dyed
constexpr uint32_t GM_DYE_ITEM_FLAG_DYED = 0x20000000;
constexpr uint32_t GM_DYE_NO_MIX_ARGB = 0xFF808080;
// Warning texts, first matching rule wins; 0 = the mix can be applied.
constexpr uint32_t GM_DYE_TEXT_NO_ITEM = 56451;
constexpr uint32_t GM_DYE_TEXT_NO_DYE = 56450;
constexpr uint32_t GM_DYE_TEXT_SINGLE_WITH_MULTI = 56400;
constexpr uint32_t GM_DYE_TEXT_ONE_COLOR = 56453;
constexpr uint32_t GM_DYE_TEXT_SAME_AGAIN = 56452;

// Same value for two words exactly when they name the same colours the same number of
// times (up to three of each), in any order.
uint32_t GmDyeColorSignature(uint32_t word);
// The slots' colour words (0 for an empty slot) shifted in slot by slot, lowest nibble
// first, cut to the last four colours: the first slot's colours stand highest.
uint32_t GmDyeMixWord(const uint32_t slotColors[GM_DYE_SLOTS]);

struct GmDyeMixState {
    uint32_t item;      // the item to dye, 0 = none
    uint32_t itemFlags; // its data flags
    uint32_t itemColor; // its present colour word
    uint32_t slotColors[GM_DYE_SLOTS];
};
// The warning text of the first rule that refuses the mix, 0 when none does.
uint32_t GmDyeMixWarning(const GmDyeMixState& state);

// Putting dye item `dye` (not 0) into slot `slot`, when the stack holds `quantity`: the
// slots already holding that stack that must let it go so at most `quantity` slots, the
// new one included, hold it. Bit s set = empty slot s.
uint32_t GmDyeShareStack(const uint32_t slotDyes[GM_DYE_SLOTS], uint32_t slot, uint32_t dye,
                         uint32_t quantity);

// The doll view preset that shows equipment slot `slot`; false for a slot without one.
bool GmDyeViewPreset(uint32_t slot, uint32_t* preset);
// ARGB background of a mixed word: its colours mixed as paints, opaque; GM_DYE_NO_MIX_ARGB
// for the word 0.
uint32_t GmDyeMixBackground(uint32_t mixed);

// Whether the item can go into the preview: an item that may be dyed, held by the
// controlled character.
bool GmDyeCanDye(uint32_t item);
