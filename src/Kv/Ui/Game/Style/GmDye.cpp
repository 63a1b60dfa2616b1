/*
 * Computes the rules behind a dye mix from the words and ids passed in, keeping no state between
 * calls. GmDyeMixWord folds the slots into one word; GmDyeMixWarning calls it to judge the mix,
 * and GmDyeMixBackground turns such a word into a colour. GmDyeCanDye alone asks the item client
 * and the character client about live items.
 */
#include "Kv/Ui/Game/Style/GmDye.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/GmItemHelpers.h"

#include "Base/Rtl/Log.h"
#include "Base/Services/Color.h"

namespace {

constexpr uint32_t GM_DYE_MIX_BITS = 0xFFFF;

bool IGmDyeIsMulti(uint32_t word) {
    return word > 0xF;
}

} // namespace

uint32_t GmDyeColorSignature(uint32_t word) {
    uint32_t signature = 0;
    for (uint32_t rest = word; rest; rest >>= 4) {
        // Each colour has a two-bit counter at twice its index. 0x355 counts 5 twice and 3 once,
        // giving 0x840, and 0x535 gives the same.
        const uint32_t shift = (rest & 0xF) * 2;
        const uint32_t count = (signature >> shift) & 3;
        signature &= ~(3u << shift);
        // A fourth of one colour carries into the bit above; colour 15's falls off.
        const uint64_t counted = uint64_t(count + 1) << shift;
        signature |= uint32_t(counted);
    }
    return signature;
}

uint32_t GmDyeMixWord(const uint32_t slotColors[GM_DYE_SLOTS]) {
    uint32_t mixed = 0;
    for (uint32_t slot = 0; slot < GM_DYE_SLOTS; ++slot) {
        const uint32_t word = slotColors[slot];
        uint32_t nibbles = 0;
        // The limit of 8 is tested first because shifting a 32-bit word by 32 is undefined.
        while (nibbles < 8 && (word >> (nibbles * 4)))
            ++nibbles;
        // Slots 0x5 and 0x32 give 0x5, then 0x52, then 0x523.
        for (uint32_t i = 0; i < nibbles; ++i)
            mixed = mixed << 4 | ((word >> (i * 4)) & 0xF);
    }
    return mixed & GM_DYE_MIX_BITS;
}

uint32_t GmDyeMixWarning(const GmDyeMixState& state) {
    if (!state.item)
        return GM_DYE_TEXT_NO_ITEM;
    const uint32_t mixed = GmDyeMixWord(state.slotColors);
    if (!mixed)
        return GM_DYE_TEXT_NO_DYE;
    bool single = false, multi = false;
    for (uint32_t word : state.slotColors) {
        if (!word)
            continue;
        (IGmDyeIsMulti(word) ? multi : single) = true;
    }
    // Judged on the slots' own words, since the mixed word no longer tells which slot a colour
    // came from.
    if (single && multi)
        return GM_DYE_TEXT_SINGLE_WITH_MULTI;
    if (IGmDyeIsMulti(mixed)) {
        bool oneColor = true;
        // Compares each nibble with the one below it: 0x55 stays one colour, while 0x523 fails at
        // once because 2 differs from 3.
        for (uint32_t i = 1; i < 8 && oneColor; ++i) {
            const uint32_t nibble = (mixed >> (i * 4)) & 0xF;
            if (nibble && nibble != ((mixed >> ((i - 1) * 4)) & 0xF))
                oneColor = false;
        }
        if (oneColor)
            return GM_DYE_TEXT_ONE_COLOR;
    }
    if ((state.itemFlags & GM_DYE_ITEM_FLAG_DYED) &&
        GmDyeColorSignature(state.itemColor) == GmDyeColorSignature(mixed))
        return GM_DYE_TEXT_SAME_AGAIN;
    return 0;
}

uint32_t GmDyeShareStack(const uint32_t slotDyes[GM_DYE_SLOTS], uint32_t slot, uint32_t dye,
                         uint32_t quantity) {
    uint32_t emptied = 0, held = 0;
    for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
        // The target slot is skipped because its present content is about to be replaced.
        if (s == slot || slotDyes[s] != dye)
            continue;
        // Lower slots keep their dye first. With dye 7 in slots 0 and 1, slot 2 as target and a
        // quantity of 2, only slot 1 is emptied; with a quantity of 1 both are.
        if (++held >= quantity)
            emptied |= 1u << s;
    }
    return emptied;
}

bool GmDyeViewPreset(uint32_t slot, uint32_t* preset) {
    static const uint32_t s_presets[ITEM_EQUIP_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    if (slot >= ITEM_EQUIP_SLOTS)
        return false;
    *preset = s_presets[slot];
    return true;
}

uint32_t GmDyeMixBackground(uint32_t mixed) {
    if (!mixed)
        return GM_DYE_NO_MIX_ARGB;
    uint8_t rgb[ITEM_DYE_MIX_MAX][3];
    uint32_t count = 0;
    for (uint32_t rest = mixed; rest && count < ITEM_DYE_MIX_MAX; rest >>= 4) {
        uint32_t color = rest & 0xF;
        if (!color)
            continue;
        // Colours come from the server: past the table the last colour stands in.
        if (color >= ITEM_COLORS)
            color = ITEM_COLORS - 1;
        uint8_t bgr[3];
        ConstItemColorToRgb(ConstItemGetColorMaterial(color, 0), bgr);
        // The conversion fills blue first, while the mixer's rows and the ARGB word below take red
        // first.
        rgb[count][0] = bgr[2];
        rgb[count][1] = bgr[1];
        rgb[count][2] = bgr[0];
        ++count;
    }
    if (!count)
        return GM_DYE_NO_MIX_ARGB;
    uint8_t out[3];
    ColorMixSubtractive(count, &rgb[0][0], out);
    return 0xFF000000u | uint32_t(out[0]) << 16 | uint32_t(out[1]) << 8 | out[2];
}

bool GmDyeCanDye(uint32_t item) {
    if (!item)
        return false;
    const ItemCliData* data = ItemCliGetData(item);
    if (!data) {
        LogMsg(LOG_ERROR, "GmDye: unknown item %u", item);
        return false;
    }
    if ((data->flags & GM_DYE_ITEM_FLAG_NO_DYE) || data->type == GM_DYE_ITEM_TYPE)
        return false;
    const uint32_t inventory = ItemCliGetInventoryId(item);
    if (!inventory)
        return false;
    const AgentId owner = GmItemInventoryToAgent(inventory);
    // The test for a nonzero owner keeps two missing agents from counting as a match.
    return owner && owner == CharCliAgentGetControlled();
}
