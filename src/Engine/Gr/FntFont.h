// Fonts: lists of character ranges, each one font file of run-length glyph records that
// loads on first use and may be dropped again after five minutes without use. Fonts
// measure texts and build text models. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Fnt/FntConvert.h"
#include "Engine/Gr/Fnt/FntGeo.h"
#include "Engine/Gr/Fnt/FntHash.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <cstdint>

// Handle type "HGrFont", access key 'grfo'.
using HGrFont = HHandle;
constexpr uint32_t GR_FONT_KEY = HandleKey("grfo");

// Layout flags beside the converters' effect bits (FONT_EFFECT_*, 0x01 and 0x04 to 0x40).
enum : uint32_t {
    FONT_FLAG_ACCELERATOR = 0x002,
    FONT_FLAG_STRIKEOUT = 0x080,
    FONT_FLAG_UNDERLINE = 0x100,
};

// Derivation flags: which values a recomputation takes from the glyphs.
enum : uint32_t {
    FONT_DERIVE_T0 = 0x01,
    FONT_DERIVE_T1 = 0x02,
    FONT_DERIVE_T2 = 0x04,
    FONT_DERIVE_T3 = 0x08,
    FONT_DERIVE_SPACING = 0x10,
    FONT_DERIVE_SPACE_WIDTH = 0x20,
};

enum : int32_t {
    FONT_RANGE_LOADED = 0,
    FONT_RANGE_FAILED = 1,
    FONT_RANGE_NOT_LOADED = 2,
    FONT_RANGE_MEMORY = 3,
    FONT_RANGE_DROPPED = 4,
};

// Loaded ranges unused for longer than this are dropped by GrFontPurgeRanges.
constexpr uint32_t FONT_PURGE_MS = 300000;

struct GrFontRange {
    int32_t state = FONT_RANGE_NOT_LOADED;
    TArray<char16_t> path{16}; // with its terminator
    uint16_t firstChar = 0;
    uint16_t termChar = 0; // exclusive
    uint32_t lastUse = 0;
    TArray<uint8_t> data; // the whole font file
    CFntGlyphHash table;
};

class CGrFont : public CHandleObject {
public:
    CGrFont(bool automatic, const FntSize& extents);
    ~CGrFont() override;

    // The glyph of ch, loading its range when needed; null for a space or a character
    // no range holds. loaded tells whether a range was loaded by this lookup.
    const CFntGlyphInfo* Lookup(uint32_t ch, bool* loaded);
    void RecomputeIfDirty();
    // Font pixels of text up to limit; taken counts the characters consumed.
    uint32_t Measure(const char16_t* text, uint32_t count, uint64_t limit, uint32_t flags, uint32_t* taken);
    // The range's data and size, for drawing a glyph the lookup returned.
    const GrFontRange& Range(uint32_t index) const { return *m_ranges[index]; }

    uint32_t m_dirty = 1;
    GrFontRange* m_recent = nullptr;
    GrFontRange* m_previous = nullptr;
    FntSize m_extents;
    uint32_t m_derive;
    uint8_t m_t0 = 0;
    uint8_t m_t1 = 255;
    uint8_t m_t2 = 255;
    uint8_t m_t3 = 255;
    int32_t m_spacing = 0;
    int32_t m_spaceWidth = 0;
    uint8_t m_profileThreshold = 0;
    TArray<GrFontRange*> m_ranges{4};

private:
    void ITouch(GrFontRange* range, bool* loaded);
    void ILoad(GrFontRange* range);
    void IRecompute();
};

HGrFont GrFontCreate(bool automatic, const FntSize& extents);
HGrFont GrFontCreateDefault();
void GrFontAddRange(HGrFont font, uint16_t firstChar, uint16_t termChar, const char16_t* path);
FntSize GrFontGetExtents(HGrFont font);
// maxWidth and height in the caller's units; the width comes back in the same units.
void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
// A model of textured quads, its lower edge at origin.y, drawn within clip; null when
// nothing of the text is visible.
HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const Coord3f& origin,
                          const Rect2f& clip, uint32_t color, uint32_t flags);
void GrFontPurgeRanges();
// Per-frame bookkeeping; the device's end of frame runs it.
void GrFontEndFrame();

// The font behind a handle; asserts "fontPtr" when there is none.
CGrFont* IGrFontFromHandle(HGrFont font);
// GrFontEndFrame with the time given (milliseconds, as TimeGetMs).
void IGrFontEndFrameAt(uint32_t nowMs);
// The time of the last end of frame, which stamps range use.
uint32_t IGrFontGetFrameTime();
// Counts one model build for the call-rate watch.
void IGrFontCountBuild();

// The call-rate watch, for tests and diagnostics.
struct GrFontWatch {
    uint32_t builds;      // this frame
    uint32_t streak;      // frames in a row above 50 builds
    uint32_t accumulator; // builds summed, worn down while calls are rare
    uint32_t reports;     // times the frequent-call trace was written
};
GrFontWatch IGrFontGetWatch();
void IGrFontResetWatch();

// Test seam: sees each band of a build once rendered, before its conversion.
using GrFontBandHook = void (*)(void* param, uint32_t index, const uint8_t* buffer, const FntSize& size,
                                const FntClip& clip);
void IGrFontSetBandHook(GrFontBandHook hook, void* param);
// What the last build laid out, for tests.
constexpr uint32_t GR_FONT_STATS_PAGES = 4;
struct GrFontBuildStats {
    uint32_t bands;
    uint32_t pages;
    ImgRect rects[GR_FONT_STATS_PAGES]; // the first pages' sheet rectangles
};
GrFontBuildStats IGrFontGetBuildStats();

// How ranges reach their files; tests and the fuzzer install their own (null restores
// the file layer). open gives null when the file cannot be opened.
struct GrFontFileProcs {
    void* (*open)(const char16_t* path);
    const void* (*lock)(void* file, uint32_t* bytes);
    void (*unlock)(void* file, const void* data);
    void (*close)(void* file);
};
void IGrFontSetFileProcs(const GrFontFileProcs* procs);

// The built-in font's glyph records (characters 33 to 126).
extern const uint8_t FONT_DEFAULT_DATA[];
extern const uint32_t FONT_DEFAULT_BYTES;
constexpr uint16_t FONT_DEFAULT_FIRST = 33;
constexpr uint16_t FONT_DEFAULT_TERM = 127;
constexpr FntSize FONT_DEFAULT_EXTENTS = {18, 21};
