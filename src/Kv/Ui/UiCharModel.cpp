/*
 * Lights, dresses and animates character models drawn outside the world. The light functions share
 * one zone and its lights through a reference count, so UiCharLightApply needs a reference to be
 * held. UiCharModelSetSlotItem filters the requested item, writes it to the composite and, for the
 * two hand slots, goes on to UiCharModelPlayWeaponIdle, which turns the weapon's type into
 * preference letters, those into sequence ids, and plays the first one the model has. The model
 * and composite calls used for this pass through small wrappers that a test table can redirect.
 */
#include "Kv/Ui/UiCharModel.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

const UiCharLightRow g_uiCharLights[UI_CHAR_LIGHTS] = {
    {{0x86, 0xA4, 0xD1}, 0.347f, {0.219465f, -0.845841f, 0.484308f}, {0x70, 0x62, 0x62}},
    {{0xFF, 0xCD, 0x7D}, 0.323232f, {0.0f, -1.0f, 0.0f}, {0x00, 0x00, 0x00}},
};

namespace {

UiCharLightState s_charLights;
// The table is kept by pointer, so it must outlive its use. The wrappers test only this pointer,
// not its members, so a table set here needs all three procedures.
const UiCharModelTestCalls* s_uiCharModelTestCalls;

void IUiCharFindSequences(HModel model, uint32_t id, uint32_t* count, uint32_t* first) {
    if (s_uiCharModelTestCalls)
        s_uiCharModelTestCalls->findSequences(model, id, count, first);
    else
        ModelFindSequences(model, id, count, first);
}

void IUiCharSetSequenceIndex(HModel model, uint32_t index, uint32_t flags) {
    if (s_uiCharModelTestCalls)
        s_uiCharModelTestCalls->setSequenceIndex(model, index, flags);
    else
        ModelSetSequenceIndex(model, index, flags);
}

void IUiCharSetSlot(HComposite composite, uint32_t slot, uint32_t item, uint32_t dye) {
    if (s_uiCharModelTestCalls)
        s_uiCharModelTestCalls->setSlotItem(composite, slot, item, dye);
    else
        CompositeSetSlotItem(composite, slot, item, dye);
}

// The ARGB word whose blue, green and red bytes the row gives.
uint32_t IUiCharLightColor(const uint8_t bytes[3]) {
    // The first byte lands in the lowest bits and the top byte stays 0: {0x86, 0xA4, 0xD1} gives
    // 0x00D1A486.
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16;
}

void IUiCharLightCreate() {
    UiCharLightState& s = s_charLights;
    // The material mode is read only here, so a change of mode takes effect once the last
    // reference is gone and a new first one is taken.
    s.factor = ModelGetMaterialMode() ? UI_CHAR_LIGHT_ALT_FACTOR : 1.0f;
    s.zone = GrLightZoneCreate(GR_LIGHTZONE_NO_DEFAULT);
    for (uint32_t i = 0; i < UI_CHAR_LIGHTS; ++i) {
        const UiCharLightRow& row = g_uiCharLights[i];
        const uint32_t color = IUiCharLightColor(row.color);
        const uint32_t color2 = IUiCharLightColor(row.color2);
        s.lights[i] =
            GrLightCreateInZone(s.zone, GR_LIGHT_DIRECTIONAL, &color, s.factor * row.intensity);
        // The second colour is scaled by the factor alone, not by the row's intensity. In the
        // alternate mode the first row gives 0.347 * 0.5 = 0.1735 for the main colour and 0.5 for
        // this one.
        GrLightSetColor2(s.lights[i], &color2, s.factor);
        GrLightSetDirection(s.lights[i], {row.direction[0], row.direction[1], row.direction[2]}, 0);
    }
}

struct UiCharIdleRow {
    uint32_t types[4]; // 0 ends a shorter list (no weapon type is 0)
    char letters[UI_CHAR_IDLE_CHARS];
};

// Each item type appears in one row only; the lookup returns the first match, so a type repeated
// further down would have no effect.
const UiCharIdleRow s_uiCharIdleRows[] = {
    {{1, 2, 12, 27}, "wstuhcr"}, {{5}, "bswuhcr"},  {{6}, "phbuscr"},  {{15}, "hbwsucr"},
    {{22}, "rswcubh"},           {{24}, "stuhbcr"}, {{26}, "crswuhb"}, {{28}, "tsrcubh"},
    {{32}, "dswtuhc"},           {{35}, "yhcwsur"}, {{36}, "atrswch"},
};
const char s_uiCharIdleDefault[UI_CHAR_IDLE_CHARS] = "usthbcr";

} // namespace

// ----- Lights ---------------------------------------------------------------------------

void UiCharLightAddRef() {
    if (!s_charLights.refCount++)
        IUiCharLightCreate();
}

void UiCharLightApply(uint32_t count, const HGrModel models[]) {
    ASSERT_MSG(s_charLights.refCount, "s_charLightRefCount");
    ASSERT_MSG(count && models, "count && models");
    GrModelSetLightZoneList(count, models, s_charLights.zone);
}

void UiCharLightRelease() {
    ASSERT_MSG(s_charLights.refCount, "s_charLightRefCount");
    if (--s_charLights.refCount)
        return;
    for (HGrLight& light : s_charLights.lights)
        HandleCloseIfValid(light);
    HandleCloseIfValid(s_charLights.zone);
    // Clearing the whole state drops the closed handles and leaves the count at 0, so the next
    // UiCharLightAddRef builds everything afresh.
    s_charLights = {};
}

UiCharLightState UiCharLightTestGet() {
    return s_charLights;
}

// ----- Weapon idles ---------------------------------------------------------------------

const char* UiCharModelGetIdleEntry(uint32_t itemType) {
    // The test for a non-zero type keeps item type 0 from matching the padding of a short row; it
    // falls through to the default entry instead.
    for (const UiCharIdleRow& row : s_uiCharIdleRows)
        for (uint32_t type : row.types)
            if (type && type == itemType)
                return row.letters;
    return s_uiCharIdleDefault;
}

uint32_t UiCharModelGetIdleSequenceId(char letter) {
    if (letter < 'a' || letter > 'y' || letter == 'k' || letter == 'v')
        return UI_CHAR_IDLE_SEQUENCE_OTHER;
    // Each skipped letter below this one moves the position down by one: 'j' gives 9, 'l' gives 11
    // - 1 = 10, and 'w' gives 22 - 2 = 20, hence id 0x8985FC39.
    uint32_t position = uint32_t(letter - 'a');
    if (letter > 'k')
        --position;
    if (letter > 'v')
        --position;
    return UI_CHAR_IDLE_SEQUENCE_A + position;
}

void UiCharModelPlayWeaponIdle(HModel model, uint32_t weaponItem, bool alternate) {
    ASSERT_MSG(model, "model");
    const ItemCliData* data = weaponItem ? ItemCliGetData(weaponItem) : nullptr;
    const char* entry = UiCharModelGetIdleEntry(data ? data->type : ITEM_TYPE_NONE);
    // Index 0 is what plays when the model has none of the sequences tried.
    uint32_t index = 0;
    // The loop runs past the seven letters into the zero padding on purpose: a zero maps to the
    // plain idle, which is thereby tried last.
    for (uint32_t i = 0; i < UI_CHAR_IDLE_CHARS; ++i) {
        uint32_t count = 0, first = 0;
        IUiCharFindSequences(model, UiCharModelGetIdleSequenceId(entry[i]), &count, &first);
        if (count) {
            index = first;
            break;
        }
    }
    IUiCharSetSequenceIndex(model, index,
                            alternate ? UI_CHAR_IDLE_PLAY_FLAGS_ALT : UI_CHAR_IDLE_PLAY_FLAGS);
}

// ----- Slots ----------------------------------------------------------------------------

void UiCharModelSetSlotItem(HComposite composite, HModel model, const uint32_t* items,
                            const uint32_t* dyes, uint32_t slot, uint32_t flags) {
    ASSERT_MSG(items, "items");
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < COMPOSITE_ITEM_EQUIP_SLOTS");
    // An item that fails validation counts as an empty slot, but its dye is still passed on.
    auto itemOf = [items](uint32_t s) {
        return items[s] && ItemCliValidate(items[s]) ? items[s] : 0;
    };
    auto dyeOf = [dyes](uint32_t s) { return dyes ? dyes[s] : 0; };

    if ((flags & UI_CHAR_SLOT_EMPTY_4 && slot == 4) ||
        (flags & UI_CHAR_SLOT_EMPTY_7 && slot == 7) ||
        (flags & UI_CHAR_SLOT_EMPTY_8 && slot == 8)) {
        IUiCharSetSlot(composite, slot, 0, 0);
        return;
    }
    // These slots never touch the model, whereas slots 0 and 1 end in the idle choice, which
    // asserts that there is one.
    if (slot > 1) {
        IUiCharSetSlot(composite, slot, itemOf(slot), dyeOf(slot));
        return;
    }
    // The weapon hands go together: a two-handed main-hand item empties the other hand.
    const uint32_t main = itemOf(0);
    const uint32_t off = itemOf(1);
    const bool alternate = flags & UI_CHAR_SLOT_IDLE_ALT;
    // The item data is dereferenced directly, which relies on itemOf having passed main through
    // ItemCliValidate.
    if (main && (ItemCliGetData(main)->flags & ITEM_FLAG_HIDES_SECOND)) {
        IUiCharSetSlot(composite, 1, 0, 0);
        IUiCharSetSlot(composite, 0, main, dyeOf(0));
        UiCharModelPlayWeaponIdle(model, main, alternate);
        return;
    }
    // With an empty main hand the requested slot decides the idle: a call for slot 1 plays the
    // off-hand item's, a call for slot 0 plays the default entry. Setting slot 0 and then slot 1
    // therefore ends on the off hand's idle, and the reverse order on the default.
    IUiCharSetSlot(composite, 1, off, dyeOf(1));
    IUiCharSetSlot(composite, 0, main, dyeOf(0));
    // The off hand's idle only when the main hand is empty.
    UiCharModelPlayWeaponIdle(model, slot == 1 && !main ? off : main, alternate);
}

void UiCharModelTestSetCalls(const UiCharModelTestCalls* calls) {
    s_uiCharModelTestCalls = calls;
}
