/*
 * Keeps every live font in one shared state, loads glyph ranges when a character first needs them,
 * and measures text in font pixels. A lookup that loads a range marks the font dirty, and the
 * caller must then run RecomputeIfDirty before it relies on profiles, thresholds or spacing. The
 * end of a frame sets the time that stamps range use, and the purge compares those stamps with the
 * same time. A purged range keeps its path and loads again at the next lookup.
 */
#include "Engine/Gr/FntFont.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntHist.h"
#include "Engine/Gr/FntFontSheet.h"
#include "Engine/Gr/GrFrameHooks.h"
#include "Engine/Gr/GrPerf.h"

namespace {

struct CFntFontState {
    TArray<CGrFont*> fonts{8};
    uint32_t frameTime = 0; // 0 until the first end of frame
    GrFontWatch watch{};
    const GrFontFileProcs* procs = nullptr;
};

// Allocated once and never deleted, so a font destroyed during static teardown still finds the
// list it must leave.
CFntFontState& FntFontState() {
    static CFntFontState& state = *new CFntFontState;
    return state;
}

#if defined(_WIN32)
void* FntFontFileOpen(const char16_t* path) {
    uint32_t error = 0;
    return FileOpen(path, FILE_OPEN_READ, &error);
}

const void* FntFontFileLock(void* file, uint32_t* bytes) {
    return FileLockData(static_cast<HFile>(file), bytes);
}

void FntFontFileUnlock(void* file, const void* data) {
    FileUnlockData(static_cast<HFile>(file), data);
}

void FntFontFileClose(void* file) {
    HandleClose(static_cast<HFile>(file));
}
#else
// The file layer exists on Windows only: elsewhere no font file opens.
void* FntFontFileOpen(const char16_t*) {
    return nullptr;
}
const void* FntFontFileLock(void*, uint32_t*) {
    return nullptr;
}
void FntFontFileUnlock(void*, const void*) {}
void FntFontFileClose(void*) {}
#endif

// Used by ILoad as long as no other set of procs is installed.
constexpr GrFontFileProcs FNT_FONT_FILE_PROCS = {FntFontFileOpen, FntFontFileLock, FntFontFileUnlock,
                                                 FntFontFileClose};

// Builds the range's glyph table from its data; false (table emptied) when a record is bad,
// runs past the data or the data holds more characters than the range.
bool FntFontBuildTable(GrFontRange* range, uint32_t rangeIndex, uint32_t* badOffset) {
    range->table.Clear();
    // Sized from the character count plus one: the built-in font passes 127 - 33 + 1 = 95.
    range->table.SetMask(uint32_t(range->termChar - range->firstChar) + 1);
    const uint8_t* data = range->data.Ptr();
    uint32_t bytes = range->data.Count();
    uint32_t ch = range->firstChar;
    // Records lie back to back without an index, so the n-th record belongs to firstChar + n. Data
    // that ends early is accepted and leaves the last characters without glyphs; empty data gives
    // an empty table and success.
    for (uint32_t offset = 0; offset < bytes; ++ch) {
        CFntGlyphInfo info{};
        // Size 0 covers both a bad record and a record past the last character. Since it ends the
        // build, offset grows on every pass that continues and the loop must finish.
        uint32_t size = ch < range->termChar ? GlyphInfoInit(&info, data, bytes, offset, rangeIndex) : 0;
        if (!size) {
            *badOffset = offset;
            // Glyphs added before the fault go too, so a failed range never answers with part of
            // its characters.
            range->table.Clear();
            return false;
        }
        // Character 0 ends every text, so its record is never looked up.
        if (ch)
            range->table.Add(uint16_t(ch), info);
        offset += size;
    }
    return true;
}

} // namespace

// An automatic font derives everything from its glyphs. Any other keeps the thresholds 0, 255,
// 255, 255 from the class and derives only the two widths from the line height.
CGrFont::CGrFont(bool automatic, const FntSize& extents)
    : m_extents(extents), m_derive(automatic ? 0xFFFFFFFFu : FONT_DERIVE_SPACING | FONT_DERIVE_SPACE_WIDTH) {
    // Paired with the release in the destructor, so the sheet set is referenced as long as a font
    // lives.
    IGrFontSheetSetAddRef();
    FntFontState().fonts.Add(this);
}

CGrFont::~CGrFont() {
    ASSERT_MSG(!RefCount(), "!m_refCount");
    FntCacheEndFrame(true);
    IGrFontSheetSetRelease();
    TArray<CGrFont*>& fonts = FntFontState().fonts;
    for (uint32_t i = 0; i < fonts.Count(); ++i) {
        if (fonts[i] == this) {
            // The last font fills the gap, so the list does not keep its order.
            fonts[i] = fonts[fonts.Count() - 1];
            fonts.SetCount(fonts.Count() - 1);
            break;
        }
    }
    for (GrFontRange* range : m_ranges)
        delete range;
}

// Copies the whole file into the range and closes it before any record is parsed. Either failure
// leaves FONT_RANGE_FAILED, a state ITouch does not load again, so a missing or bad file is logged
// once rather than at each lookup.
void CGrFont::ILoad(GrFontRange* range) {
    const GrFontFileProcs* procs = FntFontState().procs ? FntFontState().procs : &FNT_FONT_FILE_PROCS;
    void* file = procs->open(range->path.Ptr());
    if (!file) {
        LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x", range->firstChar, range->termChar);
        range->state = FONT_RANGE_FAILED;
        return;
    }
    uint32_t bytes = 0;
    const void* content = procs->lock(file, &bytes);
    range->data = TArray<uint8_t>(4);
    if (content && bytes)
        range->data.Add(static_cast<const uint8_t*>(content), bytes);
    procs->unlock(file, content);
    procs->close(file);

    // Each glyph stores its range's position in m_ranges, which Range() later uses to find the
    // data. The range must already be in the list, and the positions hold because ranges are only
    // appended.
    uint32_t index = 0;
    while (m_ranges[index] != range)
        ++index;
    uint32_t badOffset = 0;
    if (!FntFontBuildTable(range, index, &badOffset)) {
        LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x: bad glyph record at byte %u", range->firstChar,
               range->termChar, badOffset);
        range->data = TArray<uint8_t>(4);
        range->state = FONT_RANGE_FAILED;
        return;
    }
    // The new glyphs still need their profiles measured, and an automatic font's thresholds may
    // shift with them.
    m_dirty = 1;
    range->state = FONT_RANGE_LOADED;
}

// Sets loaded only when a load succeeds and never clears it, which is why Lookup does that first.
// The stamp is the time of the last end of frame, so all uses within one frame share it.
void CGrFont::ITouch(GrFontRange* range, bool* loaded) {
    if (range->state == FONT_RANGE_NOT_LOADED || range->state == FONT_RANGE_DROPPED) {
        ILoad(range);
        if (range->state == FONT_RANGE_LOADED)
            *loaded = true;
    }
    range->lastUse = FntFontState().frameTime;
}

// Tries the two ranges used last before it walks the list, which suits text that alternates
// between two scripts. The returned pointer leads into the range's table and is good only until
// that table is cleared, as a purge does.
const CFntGlyphInfo* CGrFont::Lookup(uint32_t ch, bool* loaded) {
    *loaded = false;
    // Answered before any range is touched, so a space never causes a file to load.
    if (ch == ' ')
        return nullptr;
    auto covers = [ch](const GrFontRange* range) {
        return range && range->firstChar <= ch && ch < range->termChar;
    };
    GrFontRange* range = nullptr;
    if (covers(m_recent)) {
        range = m_recent;
    } else if (covers(m_previous)) {
        range = m_previous;
        m_previous = m_recent;
        m_recent = range;
    } else {
        // Where ranges overlap, the first one added wins here, but a remembered range that covers
        // the character has already been taken before this search.
        for (GrFontRange* candidate : m_ranges) {
            if (covers(candidate)) {
                range = candidate;
                m_previous = m_recent;
                m_recent = range;
                break;
            }
        }
        if (!range)
            return nullptr;
    }
    ITouch(range, loaded);
    const CFntGlyphEntry* entry = range->table.Find(ch);
    return entry ? &entry->info : nullptr;
}

void CGrFont::RecomputeIfDirty() {
    if (m_dirty)
        IRecompute();
}

// Works in a fixed order: thresholds from the histograms, then the profile threshold, then the
// profiles of all resident glyphs, which depend on it.
void CGrFont::IRecompute() {
    ASSERT_MSG(m_dirty, "m_dirty");
    m_dirty = 0;
    if (m_derive & (FONT_DERIVE_T0 | FONT_DERIVE_T1 | FONT_DERIVE_T2 | FONT_DERIVE_T3)) {
        // Each start value is neutral for what follows: m_t1 and m_t3 grow as maxima from 0, m_t2
        // shrinks as a minimum from 255.
        if (m_derive & FONT_DERIVE_T0)
            m_t0 = 0;
        if (m_derive & FONT_DERIVE_T1)
            m_t1 = 0;
        if (m_derive & FONT_DERIVE_T2)
            m_t2 = 255;
        if (m_derive & FONT_DERIVE_T3)
            m_t3 = 0;
        uint32_t hist[FNT_HIST_LEVELS];
        for (const GrFontRange* range : m_ranges) {
            if (range->state != FONT_RANGE_LOADED && range->state != FONT_RANGE_MEMORY)
                continue;
            const uint8_t* data = range->data.Ptr();
            // The table was built from the same records, so they cannot fail here.
            if (!FntHistBuild(hist, data, data + range->data.Count()))
                continue;
            if (m_derive & FONT_DERIVE_T2) {
                uint32_t peak = FntHistMode(hist, FntHistPercentile(hist, 1, 254, 50), 254);
                if (peak < m_t2)
                    m_t2 = uint8_t(peak);
            }
            // The neighbours of m_t2 bound the two searches below: 200 gives 199 and 201, while
            // 255 keeps hi at 255 and 1 keeps lo at 1. When m_t2 is derived it is the minimum so
            // far, so m_t1 and m_t3 can depend on the order of the ranges.
            uint32_t lo = m_t2 > 1 ? m_t2 - 1u : m_t2;
            uint32_t hi = m_t2 < 255 ? m_t2 + 1u : m_t2;
            if (m_derive & FONT_DERIVE_T0)
                m_t0 = 0;
            if (m_derive & FONT_DERIVE_T1) {
                uint32_t level = FntHistPercentile(hist, 1, lo, 90);
                if (level > m_t1)
                    m_t1 = uint8_t(level);
            }
            if (m_derive & FONT_DERIVE_T3) {
                uint32_t level = FntHistPercentile(hist, hi, 255, 95);
                if (level > m_t3)
                    m_t3 = uint8_t(level);
            }
        }
    }
    // Taken before m_t1 is raised to m_t0. With the fixed thresholds it is (0 + 255) / 2 = 127.
    m_profileThreshold = uint8_t((m_t0 + m_t1) / 2);
    if (m_t1 < m_t0)
        m_t1 = m_t0;
    if (m_t3 < m_t2)
        m_t3 = m_t2;
    // Ranges measured earlier are measured again, because one new range can move the threshold for
    // all of them.
    for (GrFontRange* range : m_ranges) {
        if (range->state != FONT_RANGE_LOADED && range->state != FONT_RANGE_MEMORY)
            continue;
        uint16_t ch = 0;
        for (const CFntGlyphEntry* entry = range->table.Next(nullptr, &ch); entry;
             entry = range->table.Next(entry, &ch)) {
            // The table hands out const entries; the font owns it and refreshes the profiles.
            auto* info = const_cast<CFntGlyphInfo*>(&entry->info);
            GlyphInfoMeasure(info, range->data.Ptr(), range->data.Count(), m_extents, m_profileThreshold,
                             FntGlyphIsLetter(ch));
        }
    }
    // Both widths round up: a line height of 21 gives a spacing of (21 + 23) / 24 = 1 and a space
    // of (21 + 3) / 4 = 6.
    if (m_derive & FONT_DERIVE_SPACING)
        m_spacing = int32_t((m_extents.y + 23) / 24);
    if (m_derive & FONT_DERIVE_SPACE_WIDTH)
        m_spaceWidth = int32_t((m_extents.y + 3) / 4);
}

// Walks the text with the same pen steps as the band renderer, so a change to spacing or
// underscore handling here must be made there too. It stops at a terminator even when count is
// larger.
uint32_t CGrFont::Measure(const char16_t* text, uint32_t count, uint64_t limit, uint32_t flags,
                          uint32_t* taken) {
    RecomputeIfDirty();
    // The masked flag bit is itself the number of extra pixels.
    uint32_t spacing = uint32_t(m_spacing) + (flags & FONT_EFFECT_BOLD);
    CFntPenProfile pen;
    pen.Clear();
    // Starts true so that the first glyph gets no gap in front of it.
    bool previousProfiled = true;
    bool marked = false;
    uint32_t width = 0;
    uint32_t i = 0;
    for (; i < count && text[i]; ++i) {
        // The first underscore is a marker without width, and a second one right after it is an
        // ordinary character: "a__b" measures a, one underscore and b.
        if (text[i] == u'_' && (flags & FONT_FLAG_ACCELERATOR) && !marked) {
            marked = true;
            continue;
        }
        marked = false;
        bool loaded = false;
        const CFntGlyphInfo* info = Lookup(text[i], &loaded);
        // The recomputation writes the profiles in place, so info stays usable and is up to date
        // afterwards.
        if (loaded)
            RecomputeIfDirty();
        uint32_t next;
        if (info) {
            bool profiled = info->profile.valid != 0;
            // A plain box advances without the normal spacing, so a profiled glyph that follows
            // one brings the gap itself.
            pen.Place(info->profile, profiled && !previousProfiled ? spacing : 0, previousProfiled);
            next = pen.Advance(info->profile, profiled ? spacing : (flags & FONT_EFFECT_BOLD));
            previousProfiled = profiled;
        } else {
            next = pen.Space(uint32_t(m_spaceWidth)) + uint32_t(m_spaceWidth);
            previousProfiled = true;
        }
        // Tested before width is updated, so width and taken leave out the character that did not
        // fit.
        if (next > limit)
            break;
        width = next;
    }
    if (taken)
        *taken = i;
    return width;
}

CGrFont* IGrFontFromHandle(HGrFont font) {
    auto* ptr = static_cast<CGrFont*>(HandleGet(font, GR_FONT_KEY));
    ASSERT_MSG(ptr, "fontPtr");
    return ptr;
}

HGrFont GrFontCreate(bool automatic, const FntSize& extents) {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    return HandleCreate(new CGrFont(automatic, extents), "HGrFont", GR_FONT_KEY);
}

HGrFont GrFontCreateDefault() {
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
    auto* font = new CGrFont(false, FONT_DEFAULT_EXTENTS);
    auto* range = new GrFontRange;
    // This state is neither loaded by ITouch nor dropped by the purge, as there is no file to read
    // the data back from.
    range->state = FONT_RANGE_MEMORY;
    range->path.Add(u'\0');
    range->firstChar = FONT_DEFAULT_FIRST;
    range->termChar = FONT_DEFAULT_TERM;
    range->lastUse = FntFontState().frameTime;
    range->data.Add(FONT_DEFAULT_DATA, FONT_DEFAULT_BYTES);
    font->m_ranges.Add(range);
    uint32_t badOffset = 0;
    // Index 0 is right because this is the font's only range so far. The font starts dirty, so its
    // profiles are measured at first use.
    bool built = FntFontBuildTable(range, 0, &badOffset);
    ASSERT_MSG(built, "built-in font records");
    return HandleCreate(font, "HGrFont", GR_FONT_KEY);
}

void GrFontAddRange(HGrFont font, uint16_t firstChar, uint16_t termChar, const char16_t* path) {
    CGrFont* ptr = IGrFontFromHandle(font);
    auto* range = new GrFontRange;
    range->state = FONT_RANGE_NOT_LOADED;
    range->path.Add(path, StrLen(path) + 1);
    range->firstChar = firstChar;
    range->termChar = termChar;
    range->lastUse = FntFontState().frameTime;
    // Lookup searches the table even if the file never opens, so it gets its mask before any load.
    range->table.SetMask(uint32_t(termChar - firstChar) + 1);
    ptr->m_ranges.Add(range);
    // The old pointers would stay valid, as ranges are separate allocations; the reset makes the
    // next lookup search the list afresh.
    ptr->m_recent = nullptr;
    ptr->m_previous = nullptr;
}

FntSize GrFontGetExtents(HGrFont font) {
    return IGrFontFromHandle(font)->m_extents;
}

void GrFontMeasureText(HGrFont font, const char16_t* text, uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width) {
    CGrFont* ptr = IGrFontFromHandle(font);
    ASSERT_MSG(text, "text");
    ASSERT_MSG(height > 0, "height > 0");
    ASSERT_MSG(chars || width, "chars || width");
    ptr->RecomputeIfDirty();
    double lineHeight = ptr->m_extents.y;
    // Converts to font pixels, with a half added so that the later truncation rounds to nearest:
    // width 0.5 at height 1 and line height 21 gives 10.5 + 0.5 = 11.
    double limitPixels = (double(maxWidth) * lineHeight + double(height) * 0.5) / double(height);
    // A negative width fits nothing; one beyond 32 bits means no limit.
    uint64_t limit = UINT64_MAX;
    // Written as a negation so that a NaN also ends up as limit 0.
    if (!(limitPixels >= 0))
        limit = 0;
    else if (limitPixels <= 4294967296.0)
        limit = uint64_t(limitPixels);
    uint32_t taken = 0;
    uint32_t pixels = ptr->Measure(text, count, limit, flags & 0xFF, &taken);
    if (chars)
        *chars = taken;
    // A line height of 0 would divide by zero here.
    if (width)
        *width = lineHeight ? float(double(pixels) * double(height) / lineHeight) : 0.0f;
}

void GrFontPurgeRanges() {
    CFntFontState& state = FntFontState();
    for (CGrFont* font : state.fonts) {
        for (GrFontRange* range : font->m_ranges) {
            // The unsigned difference stays right when the millisecond clock wraps around.
            if (range->state != FONT_RANGE_LOADED || state.frameTime - range->lastUse <= FONT_PURGE_MS)
                continue;
            range->table.Clear();
            range->data = TArray<uint8_t>(4);
            range->state = FONT_RANGE_DROPPED;
        }
    }
}

void IGrFontCountBuild() {
    ++FntFontState().watch.builds;
}

void IGrFontEndFrameAt(uint32_t nowMs) {
    CFntFontState& state = FntFontState();
    IGrPerfAdd(GR_COUNTER_FONT, IGrFontSheetSetCount());
    GrFontWatch& watch = state.watch;
    uint32_t n = watch.builds;
    // The first busy frame of a streak is not counted, so a single burst adds nothing; quieter
    // frames add their builds in full.
    if (n > 50) {
        if (!watch.streak++)
            n = 0;
    } else if (watch.streak) {
        --watch.streak;
    }
    watch.accumulator += n;
    watch.builds = 0;
    // At 60 builds a frame and short frames, the first adds 0 and later ones 60 less 1. The sum
    // reaches 59 * 13 + 60 = 827 in the fifteenth frame and is reported.
    if (watch.accumulator < 800) {
        // A frame longer than 100 ms clears the sum, since calls are then not frequent in time.
        // The old frameTime is needed here, so it is replaced last.
        if (state.frameTime && nowMs - state.frameTime > 100)
            watch.accumulator = 0;
        else if (watch.accumulator)
            --watch.accumulator;
    } else {
        DebugTrace("GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", IGrFontSheetSetCount());
        ++watch.reports;
        watch.accumulator = 0;
    }
    state.frameTime = nowMs;
}

void GrFontEndFrame() {
    // Without fonts and recent builds there is nothing to count, watch or stamp; a device may
    // also end (at its destruction) before its context's clock has started.
    const CFntFontState& state = FntFontState();
    if (!state.fonts.Count() && !state.watch.builds && !state.watch.accumulator && !state.watch.streak)
        return;
    IGrFontEndFrameAt(TimeGetMs());
}

uint32_t IGrFontGetFrameTime() {
    return FntFontState().frameTime;
}

GrFontWatch IGrFontGetWatch() {
    return FntFontState().watch;
}

void IGrFontResetWatch() {
    FntFontState().watch = {};
    FntFontState().frameTime = 0;
}

// Only the pointer is kept, so the table must live as long as it is installed.
void IGrFontSetFileProcs(const GrFontFileProcs* procs) {
    FntFontState().procs = procs;
}
