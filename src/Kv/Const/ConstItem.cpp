/*
 * Serves constant item data, turns packed item colours into colour shifts, and indexes the store
 * catalogue. Table lookups assert their index and return a word or a pointer to the row. Colour
 * decoding splits on the dyed flag: undyed values unpack as five quantised fields, dyed ones go
 * through ConstItemColorMix, which averages up to four dyes. The store lookups by position and
 * category share one static index, built by ConstStoreInitCategories at start-up or on first use.
 */
#include "Kv/Const/ConstItem.h"

#include "Kv/Const/ConstData.h"
#include "Kv/Const/ConstText.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Services/Color.h"

#include <algorithm>

namespace {

const uint32_t s_constItemColorNames[ITEM_COLORS] = {
    2156, 2157, 2158, 2159, 2160, 2161, 2162, 2163, 2164, 2165, 2166, 53231, 53649, 92318,
};

// The undyed packed colour: five quantised fields.
struct ConstItemColorField {
    // The widths add up to 16 and the fields do not overlap, so they fill the low 16 bits of the
    // packed value.
    uint32_t bits, shift;
    float minimum, maximum;
};
// The order must match the members of ConstColorShift, because ConstItemColorDecode copies the
// results across by position.
const ConstItemColorField s_constItemColorFields[5] = {
    {2, 14, -0.25f, 0.0f}, {2, 12, 0.5f, 1.25f}, {5, 7, 0.0f, 6.28319f},
    {5, 2, 0.0f, 2.214f},  {2, 0, 1.0f, 1.3f},
};

constexpr float s_constItemPi = 3.14159265358979f;
constexpr uint32_t s_constItemMixMax = 4;

const uint32_t s_constItemCreationChoices[8] = {9, 2, 3, 4, 5, 6, 7, 8};

// `ordered` holds item indices, and each category is an inclusive run of positions in `ordered`,
// not of item indices.
struct ConstStoreIndex {
    bool built;
    uint32_t ordered[CONST_STORE_ITEMS];
    uint32_t categoryCount;
    // The extra slot leaves room for the closing {0, 0} entry when all CONST_STORE_CATEGORIES_MAX
    // categories are in use.
    ConstStoreCategory categories[CONST_STORE_CATEGORIES_MAX + 1];
};
ConstStoreIndex s_constStore;

} // namespace

uint32_t ConstItemGetAttributeText(uint32_t attribute) {
    ASSERT_MSG(attribute < ITEM_ATTRIBUTES, "attribute < ITEM_ATTRIBUTES");
    return g_constItemAttributeTexts[attribute];
}

const ConstItemBook* ConstItemGetBook(uint32_t book) {
    ASSERT_MSG(book < ITEM_BOOKS, "book < ITEM_BOOKS");
    return &g_constItemBooks[book];
}

uint32_t ConstItemGetColor(uint32_t color) {
    ASSERT_MSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    return s_constItemColorNames[color];
}

// The material selects the run and the colour the record within it: material 2, colour 3 is record
// 2 * 14 + 3 = 31.
const ConstItemColorRecord* ConstItemGetColorMaterial(uint32_t color, uint32_t material) {
    ASSERT_MSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    ASSERT_MSG(material < ITEM_MATERIALS, "material < ITEM_MATERIALS");
    return &g_constItemColorMaterials[material * ITEM_COLORS + color];
}

uint32_t ConstItemGetDescription(uint32_t description) {
    ASSERT_MSG(description < ITEM_DESCRIPTIONS, "description < ITEM_DESCRIPTIONS");
    return g_constItemDescriptions[description];
}

const ConstItemElement* ConstItemGetElement(uint32_t element) {
    ASSERT_MSG(element < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
    return &g_constItemElements[element];
}

const ConstItemFormula* ConstItemGetFormula(uint32_t formula) {
    ASSERT_MSG(formula < ITEM_FORMULAS, "formula < ITEM_FORMULAS");
    return &g_constItemFormulas[formula];
}

// The arguments come as chapter, profession, type, but the tables are indexed type first.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type,
                             uint32_t* second) {
    ASSERT_MSG(chapter, "chapter");
    ASSERT_MSG(chapter <= MISSION_CHAPTER_COUNT, "chapter <= MISSION_CHAPTER_COUNT");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_MSG(type < ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES");
    if (second)
        *second = g_constItemStarterSecond[type][chapter][profession];
    return g_constItemStarter[type][chapter][profession];
}

const ConstItemPvpItem* ConstItemPvpGetItem(uint32_t item) {
    ASSERT_MSG(item < ITEM_PVP_ITEM_COUNT, "item < ITEM_PVP_ITEM_COUNT");
    return &g_constItemPvpItems[item];
}

const ConstItemPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlock) {
    ASSERT_MSG(unlock < ITEM_PVP_UNLOCK_COUNT, "unlock < ITEM_PVP_UNLOCK_COUNT");
    return &g_constItemPvpUnlocks[unlock];
}

const ConstStoreItem* ConstStoreGetItem(uint32_t item) {
    ASSERT_MSG(item < CONST_STORE_ITEMS, "item < arrsize(s_storeItems)");
    return &g_constStoreItems[item];
}

// ---- Colours ----

bool ConstItemColorIsIdentity(uint32_t packed, uint32_t itemFlags) {
    // The neutral value depends on the flag. An undyed 0 is not neutral: it decodes to the minimum
    // of each field, such as brightness -0.25.
    return (itemFlags & ITEM_FLAG_DYED) ? packed == 0 : packed == ITEM_COLOR_IDENTITY;
}

static void ConstItemColorIdentityShift(ConstColorShift* out) {
    *out = {0.0f, 1.0f, 0.0f, 1.0f, 1.0f};
}

// The material matters only for dyed items; the undyed fields decode the same way for each
// material.
void ConstItemColorDecode(uint32_t packed, uint32_t itemFlags, uint32_t material,
                          ConstColorShift* out) {
    ASSERT_MSG(out, "shift");
    if (itemFlags & ITEM_FLAG_DYED) {
        ConstItemColorMix(packed, material, out);
        return;
    }
    float fields[5];
    for (uint32_t i = 0; i < 5; ++i) {
        const ConstItemColorField& f = s_constItemColorFields[i];
        uint32_t mask = (1u << f.bits) - 1;
        float scale = float(mask) / (f.maximum - f.minimum);
        // Maps 0..mask linearly onto minimum..maximum. For 57400 the raw fields are 3, 2, 0, 14
        // and 0, giving brightness 0, contrast 1, hue 0, saturation 14 / 31 * 2.214 (about 1) and
        // lightness 1.
        fields[i] = float((packed >> f.shift) & mask) * (1.0f / scale) + f.minimum;
    }
    *out = {fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// Neutral bytes are 128 for brightness, 64 for contrast and saturation, 0 for hue and 128 for
// lightness. Hue becomes radians, 256 steps to the full circle.
void ConstItemColorShiftFromBytes(const ConstItemColorRecord* color, ConstColorShift* out) {
    out->brightness = (float(color->b[0]) - 128.0f) / 255.0f;
    out->contrast = float(color->b[1] * 4) / 256.0f;
    out->hue = float(color->b[2]) * 2.0f * s_constItemPi / 256.0f;
    out->saturation = float(color->b[3] * 4) / 256.0f;
    out->lightness = float(color->b[4] * 2) / 256.0f;
}

// Produces a displayable colour rather than a shift, so the scales differ from
// ConstItemColorShiftFromBytes: saturation is full from byte 64 upwards, and lightness is squeezed
// into 0.25 to 0.75.
void ConstItemColorToRgb(const ConstItemColorRecord* color, uint8_t out[3]) {
    float h = float(color->b[2]) / 255.0f;
    float s = std::min(float(color->b[3]) / 64.0f, 1.0f);
    float l = float(color->b[4]) / 510.0f + 0.25f;
    float rgb[3];
    ColorHslToRgb(h, s, l, &rgb[0], &rgb[1], &rgb[2]);
    for (uint32_t i = 0; i < 3; ++i) {
        int v = MathFloatToInt(rgb[i] * 255.0f);
        out[2 - i] = uint8_t(std::clamp(v, 0, 255));
    }
}

// Treats the value as dye numbers of four bits each. A single dye uses its record directly;
// several are averaged as RGB, turned back into a record and sent through the same byte
// conversion.
void ConstItemColorMix(uint32_t packed, uint32_t material, ConstColorShift* out) {
    // Falling back to material 1 keeps an unknown material from failing the assertion in
    // ConstItemGetColorMaterial.
    if (material >= ITEM_MATERIALS)
        material = 1;
    ASSERT_MSG(out, "shift");
    // A dyed item's identity is 0: it has no dye, so nothing to mix.
    if (packed == 0) {
        ConstItemColorIdentityShift(out);
        return;
    }
    if (packed <= 15) {
        // 14 and 15 are no dye colour, as in a mix.
        if (packed < ITEM_COLORS)
            ConstItemColorShiftFromBytes(ConstItemGetColorMaterial(packed, material), out);
        else
            ConstItemColorIdentityShift(out);
        return;
    }
    uint8_t colors[s_constItemMixMax][3];
    uint32_t count = 0, brightness = 0, contrast = 0;
    // Reads from the lowest nibble up, so 0x53 mixes dyes 3 and 5. Empty nibbles between dyes are
    // skipped, and a repeated dye counts again, which gives it more weight.
    for (uint32_t rest = packed; rest; rest >>= 4) {
        uint32_t nibble = rest & 0xF;
        if (nibble == 0 || nibble >= ITEM_COLORS)
            continue;
        // The value comes from the server: a fifth colour is dropped rather than fatal.
        if (count == s_constItemMixMax)
            break;
        const ConstItemColorRecord* record = ConstItemGetColorMaterial(nibble, material);
        uint8_t bgr[3];
        ConstItemColorToRgb(record, bgr);
        // ConstItemColorToRgb writes blue first, while the averaging and HSL steps take red first,
        // so the channels are swapped back here.
        colors[count][0] = bgr[2];
        colors[count][1] = bgr[1];
        colors[count][2] = bgr[0];
        // Brightness and contrast are not part of the RGB colour, so they are summed separately
        // and averaged as bytes.
        brightness += record->b[0];
        contrast += record->b[1];
        ++count;
    }
    // No dye in any nibble: nothing defined to mix, so the item keeps its colours.
    if (!count) {
        ConstItemColorIdentityShift(out);
        return;
    }
    uint8_t average[3];
    ColorAverageRgb(count, &colors[0][0], average);
    float h, s, l;
    ColorRgbToHsl(float(average[0]) / 255.0f, float(average[1]) / 255.0f,
                  float(average[2]) / 255.0f, &h, &s, &l);
    ConstItemColorRecord mixed;
    mixed.b[0] = uint8_t(brightness / count);
    // A mix gets 9 or 10 contrast steps on top of the average, depending on how 9.6 is rounded,
    // which adds about 0.15 to the decoded contrast.
    mixed.b[1] = uint8_t(uint32_t(MathFloatToInt(9.6f)) + contrast / count);
    mixed.b[2] = uint8_t(MathFloatToInt(h * 255.0f));
    // Dividing by 4 returns to the record's scale, where 64 decodes to 1. With the added 0.1, a
    // fully saturated average gives byte 70, or about 1.09.
    mixed.b[3] = uint8_t(MathFloatToInt((s + 0.1f) * 255.0f / 4.0f));
    // An average lightness of 0.5 lands at 127 or 128 and so decodes to about 1, the neutral
    // value.
    mixed.b[4] = uint8_t(MathFloatToInt(l * 255.0f));
    ConstItemColorShiftFromBytes(&mixed, out);
}

// The cast to int8_t reads 0x80 to 0xFF as -128 to -1.
static float ConstItemSigned(uint8_t value) {
    return float(int8_t(value));
}

void ConstItemColorRotation(uint8_t flags, uint8_t a, uint8_t b, ConstItemRotation* out) {
    // The byte counts hundredths of a turn, since 0.06283186 is 2 pi / 100. A negative count gets
    // a full turn added: 0xE7 is -25, becomes 75 and yields about 4.71 radians.
    float angle = ConstItemSigned(flags);
    if (flags & 0x80)
        angle += 100.0f;
    out->angle = angle * 0.06283186f;
    // A signed percentage around 1, so 50 gives 1.5 and -50 gives 0.5.
    out->y = ConstItemSigned(a) * 0.01f + 1.0f;
    out->z = ConstItemSigned(b) * 0.01f + 1.0f;
}

// An index past the eight choices yields 0 instead of asserting.
uint32_t ConstItemColorGetCreationChoice(uint32_t index) {
    return index < 8 ? s_constItemCreationChoices[index] : 0;
}

// ---- Store ----

void ConstStoreInitCategories() {
    ConstStoreIndex& store = s_constStore;
    // Within a category the items keep the catalogue's listing, not the table order.
    for (uint32_t i = 0; i < CONST_STORE_ITEMS; ++i)
        store.ordered[i] = g_constStoreOrder[i];
    // The sort must be stable: it compares categories alone, so an unstable one could shuffle the
    // listing order inside a category.
    std::stable_sort(store.ordered, store.ordered + CONST_STORE_ITEMS, [](uint32_t a, uint32_t b) {
        return g_constStoreItems[a].category < g_constStoreItems[b].category;
    });
    store.categoryCount = 0;
    // Each pass takes one run of equal categories. If the first 60 positions held category 0 and
    // the other 40 category 1, the entries would be {0, 59} and {60, 99}.
    for (uint32_t pos = 0; pos < CONST_STORE_ITEMS;) {
        uint32_t end = pos;
        uint8_t category = g_constStoreItems[store.ordered[pos]].category;
        while (end < CONST_STORE_ITEMS && g_constStoreItems[store.ordered[end]].category == category)
            ++end;
        ASSERT_MSG(store.categoryCount < CONST_STORE_CATEGORIES_MAX,
                   "categories < CONST_STORE_CATEGORIES_MAX");
        store.categories[store.categoryCount++] = {pos, end - 1};
        pos = end;
    }
    // This entry looks the same as a one-item category at position 0, so readers must stop at
    // categoryCount.
    store.categories[store.categoryCount] = {0, 0};
    // Set last, once the index is complete. Calling the function again rebuilds the same index
    // from the constant tables.
    store.built = true;
}

// The store lookups that need the ordering go through here, so they work without the start-up
// call. There is no lock, so the first build must finish before other threads use it.
static const ConstStoreIndex& ConstStoreGetIndex() {
    if (!s_constStore.built)
        ConstStoreInitCategories();
    return s_constStore;
}

uint32_t ConstStoreGetOrdered(uint32_t position) {
    ASSERT_MSG(position < CONST_STORE_ITEMS, "position < arrsize(s_storeIndex)");
    return ConstStoreGetIndex().ordered[position];
}

uint32_t ConstStoreGetCategoryCount() {
    return ConstStoreGetIndex().categoryCount;
}

// The argument is a position among the categories found, not the category byte of an item; the two
// differ if some category value has no items.
const ConstStoreCategory* ConstStoreGetCategory(uint32_t category) {
    const ConstStoreIndex& store = ConstStoreGetIndex();
    ASSERT_MSG(category < store.categoryCount, "category < s_categories");
    return &store.categories[category];
}

uint32_t ConstStoreGetLocale(int32_t territory, uint32_t language) {
    // The language counts only in territory 2. There language 3 gives locale 5, and unlisted
    // languages give 2. The result is never 0, which item rows use for all locales.
    if (territory != 2)
        return 1;
    switch (language) {
    case 2: return 3;
    case 3: return 5;
    case 4: return 4;
    case 5: return 6;
    default: return 2;
    }
}

uint32_t ConstStoreGetKind(uint32_t a, uint32_t type) {
    // The first argument is taken as the territory and the second as the language.
    return ConstStoreGetLocale(int32_t(a), type);
}
