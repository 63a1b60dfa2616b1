// Font sets: the registered font descriptions by (set, scale, style), the fonts of the
// current set and scale created on demand and cached by style, and the text-size factor.
#include "Engine/Frame/FrameObject.h"
#include "Engine/Gr/FntFont.h"

namespace {

// Stores font descriptions by set, scale and style, and makes fonts from them on first request.
// FrameFontGet resolves a style against the current set and scale, falls back to a lower style or
// the built-in font, and caches the result by style. Registering, selecting and flushing close the
// cached handles, so the next request builds them again. File names and character ranges lie in
// two shared arrays that the descriptions point into by index.
struct FontDesc {
    uint32_t flags;
    Coord2u extents;
    uint32_t fileCount;
    uint32_t firstName;
    uint32_t firstRange;
};

using FontStyles = TArray<FontDesc>;
// A set holds its scales; each scale its descriptions by style.
struct FontSet {
    // Indexed by scale number.
    TArray<FontStyles*> scales;
};

// Owns its handle; a null font means that the style has not been asked for yet.
struct FontCacheEntry {
    HGrFont font;
    uint32_t flags;
    uint32_t height; // pixels
};

// Set numbers that were skipped at registration hold null.
TArray<FontSet*> s_fontSets;
// Zero-terminated names, back to back. A description's firstName counts whole names here, not
// characters.
TArray<char16_t> s_fontNames{256};
TArray<FrameFontRange> s_fontRanges{64};
int32_t s_curSet;
int32_t s_curScale;
TArray<FontCacheEntry> s_fontCache;

// The built-in font's line height in pixels when nothing is registered.
constexpr uint32_t FONT_DEFAULT_HEIGHT = 14;

// Unknown sets fall back to set 0 and scales are clamped to what exists: with three scales, 5
// gives index 2 and -2 gives index 0. A non-null result has at least one style.
const FontStyles* IFontStyles(int32_t set, int32_t scale) {
    if (!s_fontSets.Count())
        return nullptr;
    auto hasScales = [](int32_t index) {
        return index >= 0 && uint32_t(index) < s_fontSets.Count() && s_fontSets[uint32_t(index)] &&
               s_fontSets[uint32_t(index)]->scales.Count();
    };
    if (!hasScales(set))
        set = 0;
    if (!hasScales(set))
        return nullptr;
    const TArray<FontStyles*>& scales = s_fontSets[uint32_t(set)]->scales;
    uint32_t index = scale < 0 ? 0 : uint32_t(scale);
    if (index >= scales.Count())
        index = scales.Count() - 1;
    const FontStyles* styles = scales[index];
    // A scale skipped at registration has no styles: served like no registration.
    return styles && styles->Count() ? styles : nullptr;
}

// Callers hold duplicates of their own, so closing the cached handles leaves theirs open.
void IFontClearCache() {
    for (FontCacheEntry& entry : s_fontCache)
        HandleCloseIfValid(entry.font);
    s_fontCache.Clear();
}

// Steps over one terminated name at a time, so index must not exceed the number of stored names.
const char16_t* IFontName(uint32_t index) {
    const char16_t* name = s_fontNames.Ptr();
    for (uint32_t i = 0; i < index; ++i)
        name += StrLen(name) + 1;
    return name;
}

void IFontCreate(FontCacheEntry* entry, const FontDesc& desc) {
    entry->flags = desc.flags;
    // Without files the built-in font is used, but the height reported is the one registered.
    if (!desc.fileCount) {
        entry->font = GrFontCreateDefault();
        entry->height = desc.extents.y;
        return;
    }
    HGrFont font = GrFontCreate(false, FntSize{desc.extents.x, desc.extents.y});
    const char16_t* name = IFontName(desc.firstName);
    for (uint32_t i = 0; i < desc.fileCount; ++i) {
        const FrameFontRange& range = s_fontRanges[desc.firstRange + i];
        // Ranges are 16-bit characters; wider bounds are clamped.
        if (*name && range.first < range.end && range.first <= 0xFFFF)
            GrFontAddRange(font, uint16_t(range.first), uint16_t(range.end > 0xFFFF ? 0xFFFF : range.end), name);
        // Advances past a skipped file too, which keeps names and ranges paired. An empty name
        // moves on by its terminator alone.
        name += StrLen(name) + 1;
    }
    entry->font = font;
    // Read from the font after its ranges are added, so it may differ from the height asked for.
    entry->height = GrFontGetExtents(font).y;
}

} // namespace

void FrameFontRegister(uint32_t set, uint32_t scale, uint32_t style, uint32_t flags, Coord2u extents,
                       uint32_t fileCount, const char16_t* const* fileNames, const FrameFontRange* charRanges) {
    // A zero height marks an empty style slot, so a real description must have one.
    ASSERT_MSG(extents.y, "extents.y");
    ASSERT_MSG(!fileCount || fileNames, "!fileCount || filenames");
    ASSERT_MSG(!fileCount || charRanges, "!fileCount || charRange");
    while (s_fontSets.Count() <= set)
        s_fontSets.Add(nullptr);
    if (!s_fontSets[set])
        s_fontSets[set] = new FontSet;
    TArray<FontStyles*>& scales = s_fontSets[set]->scales;
    while (scales.Count() <= scale)
        scales.Add(new FontStyles(8));
    FontStyles& styles = *scales[scale];
    // Skipped styles get zeroed descriptions, which FrameFontGet steps over.
    while (styles.Count() <= style)
        styles.Add(FontDesc{});
    FontDesc* data = &styles[style];
    // A description that has files cannot be registered twice without a reset.
    ASSERT_MSG(data->fileCount == 0, "data->fileCount == 0");
    *data = {flags, extents, fileCount, 0, s_fontRanges.Count()};
    if (fileCount) {
        uint32_t names = 0;
        // The number of terminators is the number of names stored so far, hence the index of the
        // next: after two names, firstName is 2.
        for (char16_t ch : s_fontNames)
            names += ch == 0;
        data->firstName = names;
        for (uint32_t i = 0; i < fileCount; ++i) {
            // A null name is stored as an empty string, so the name count stays in step with the
            // ranges.
            const char16_t* name = fileNames[i] ? fileNames[i] : u"";
            s_fontNames.Add(name, StrLen(name) + 1);
            s_fontRanges.Add(charRanges[i]);
        }
    }
    // A description registered after fonts were made must be seen.
    IFontClearCache();
}

void FrameFontGet(uint32_t style, HGrFont* font, float* height, uint32_t* flags) {
    // The fallback style is not above the requested one, so growing the cache to style covers both
    // slots.
    while (s_fontCache.Count() <= style)
        s_fontCache.Add(FontCacheEntry{});
    if (!s_fontCache[style].font) {
        const FontStyles* styles = IFontStyles(s_curSet, s_curScale);
        uint32_t s = 0;
        if (!styles) {
            if (!s_fontCache[0].font)
                s_fontCache[0] = {GrFontCreateDefault(), 0, FONT_DEFAULT_HEIGHT};
        } else {
            // Styles past the end use the last one, then the search walks down to a filled slot.
            // With only 0 and 3 registered, 2 gives 0 and 7 gives 3.
            s = style < styles->Count() ? style : styles->Count() - 1;
            while (s && !(*styles)[s].extents.y)
                --s;
            ASSERT_MSG((*styles)[s].extents.y != 0, "(*fontDataArray)[fontDataIndex].height != 0");
            if (!s_fontCache[s].font)
                IFontCreate(&s_fontCache[s], (*styles)[s]);
        }
        // The slot gets its own handle because IFontClearCache closes each entry. Its flags are 0,
        // not those of the style it borrowed from.
        if (s != style)
            s_fontCache[style] = {HandleDuplicate(s_fontCache[s].font), 0, s_fontCache[s].height};
    }
    const FontCacheEntry& entry = s_fontCache[style];
    // The caller owns this duplicate and must close it.
    if (font)
        *font = HandleDuplicate(entry.font);
    if (height)
        *height = float(entry.height) * FrameGetPixelSize();
    if (flags)
        *flags = entry.flags;
}

// The cache is keyed by style alone, so fonts of the old set would be served if it were kept. An
// unknown set is accepted and resolved at lookup.
void FrameFontSelectSet(int32_t set) {
    s_curSet = set;
    IFontClearCache();
}

void FrameFontSelectScale(int32_t scale) {
    s_curScale = scale;
    IFontClearCache();
}

int32_t FrameFontGetSelectedSet() {
    return s_curSet;
}

int32_t FrameFontGetSelectedScale() {
    return s_curScale;
}

void FrameFontFlush() {
    IFontClearCache();
}

// Closes the fonts first, then frees the descriptions, and returns to set 0 and scale 0.
void FrameFontReset() {
    IFontClearCache();
    for (FontSet* set : s_fontSets) {
        if (!set)
            continue;
        for (FontStyles* styles : set->scales)
            delete styles;
        delete set;
    }
    s_fontSets = TArray<FontSet*>();
    s_fontNames.Clear();
    s_fontRanges.Clear();
    s_curSet = 0;
    s_curScale = 0;
}

float FrameFontGetScale() {
    // At -10 the factor would reach zero; -3 gives 0.7 and -9 gives 0.1.
    ASSERT_MSG(s_curScale > -10, "s_curScale > -10");
    // Negative sizes shrink the text in tenths.
    if (s_curScale < 0)
        return 1 + 0.1f * float(s_curScale);
    const FontStyles* base = IFontStyles(0, 0);
    const FontStyles* current = IFontStyles(s_curSet, s_curScale);
    if (!base || !current || base == current)
        return 1.0f;
    uint32_t baseHeight = (*base)[0].extents.y;
    uint32_t height = (*current)[0].extents.y;
    // A current set without a style-0 height would make the UI scale infinite.
    if (!baseHeight || !height)
        return 1.0f;
    // A base height of 14 and a current height of 21 give 1.5.
    return float(height) / float(baseHeight);
}

float FrameGetTextStyleHeight(int32_t style) {
    ASSERT_MSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    float height = 0;
    // Only the height is requested, so no handle is passed out that would need closing.
    FrameFontGet(FrameTextStyleGet(style).fontStyle, nullptr, &height, nullptr);
    return height;
}
