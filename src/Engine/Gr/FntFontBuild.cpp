/*
 * Turns a text into a model of textured quads, one geoset and material per page. The text is
 * measured first, then CFntBand divides its visible part into bands; each is rendered as 8-bit
 * coverage, converted through a colour ramp into a page image, and the pages are placed on shared
 * font sheets. The quads come last, because their texture coordinates depend on where the sheets
 * put the pages. Bands must be rendered in ascending order, since each hands the next its starting
 * character and pen.
 */
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/Fnt/FntConvert.h"
#include "Engine/Gr/Fnt/FntGeo.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/FntFontSheet.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

constexpr uint32_t FNT_BUILD_TEXOP = 7;
constexpr uint32_t FNT_BUILD_LAYER_FLAGS = 410;
constexpr uint32_t FNT_BUILD_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t FNT_BUILD_RENDER_GROUP = 6;
constexpr uint32_t FNT_BUILD_BYTES_PER_PIXEL = 2;
// Half a texel on a sheet 256 texels wide; it is a fixed number and does not follow
// FONT_SHEET_SIZE.
constexpr float FNT_BUILD_HALF_TEXEL = 1.0f / 512;

GrFontBandHook s_fntBuildBandHook = nullptr;
void* s_fntBuildBandHookParam = nullptr;
GrFontBuildStats s_fntBuildStats{};

uint32_t FntBuildPack(uint32_t format, uint32_t argb) {
    return ImgFmtConvertPixel(format, GR_FORMAT_ARGB_8888, argb);
}

// Where the walk of a band starts: the character and the pen there.
struct FntBuildCarry {
    uint32_t index = 0;
    uint32_t pen = 0;
};

// Fills with full coverage and cuts the length to the pitch, so a line cannot run on into the next
// row. Only negative rows are refused; the caller must keep row below the buffer's height.
void FntBuildLine(uint8_t* buffer, uint32_t pitch, int64_t row, int64_t columns) {
    if (row < 0 || columns <= 0)
        return;
    MemSet(buffer + size_t(row) * pitch, 255, size_t(std::min<int64_t>(columns, pitch)));
}

// Renders one band of the text into its zeroed level-0 buffer (rows are size.x apart, row
// 0 is clip row y0); carry moves to the start of the next band.
void FntBuildRenderBand(CGrFont* font, const char16_t* text, uint32_t count, uint32_t flags, uint8_t* buffer,
                        const FntSize& size, const FntClip& clip, int32_t nextClipLeft, FntBuildCarry* carry,
                        uint32_t* highest, uint32_t* lowest) {
    CFntPenProfile pen;
    pen.Reset(carry->pen);
    const int64_t lineHeight = font->m_extents.y;
    // Exclusive bottom row: the clip may reach below the line box, but nothing is drawn there.
    const int64_t d = std::min<int64_t>(clip.y1, lineHeight);
    const uint32_t spacing = uint32_t(font->m_spacing) + (flags & FONT_EFFECT_BOLD);
    const int64_t bandColumns = int64_t(clip.x1) - clip.x0;
    // The carried pen is the glyph's final position with any gap already in it, so the restart
    // must not add that gap again.
    bool previousProfiled = true;
    bool marked = false;
    bool underlined = false;
    int64_t underlineStart = 0;
    int64_t underlineWidth = 0;
    // If no glyph starts at or before the next band's left edge, that band begins from the same
    // place as this one.
    FntBuildCarry next = *carry;
    for (uint32_t i = carry->index; i < count && text[i]; ++i) {
        if (text[i] == u'_' && (flags & FONT_FLAG_ACCELERATOR) && !marked) {
            marked = true;
            continue;
        }
        const bool accelerated = marked;
        marked = false;
        bool loaded = false;
        const CFntGlyphInfo* info = font->Lookup(text[i], &loaded);
        // Measuring has normally loaded these ranges already; this covers one that loads only now,
        // before its profile is used.
        if (loaded)
            font->RecomputeIfDirty();
        if (!info) {
            pen.Space(uint32_t(font->m_spaceWidth));
            previousProfiled = true;
            continue;
        }
        const bool profiled = info->profile.valid != 0;
        const int64_t x = pen.Place(info->profile, profiled && !previousProfiled ? spacing : 0, previousProfiled);
        pen.Advance(info->profile, profiled ? spacing : (flags & FONT_EFFECT_BOLD));
        previousProfiled = profiled;
        // The line box width stands in for the glyph's own. With width 18 and a band starting at
        // 256, a glyph at 239 is drawn and one at 238 is skipped.
        if (x + font->m_extents.x > clip.x0 && x < clip.x1) {
            const GrFontRange& range = font->Range(info->rangeIndex);
            // A glyph at 250 in a band starting at 256 loses its first 6 columns and lands in
            // column 0; one at 260 loses none and lands in column 4.
            const int64_t cut = std::max<int64_t>(int64_t(clip.x0) - x, 0);
            const int64_t column = x + cut - clip.x0;
            const FntClip glyphClip = {int32_t(cut), clip.y0, int32_t(int64_t(clip.x1) - x), int32_t(d)};
            // Keeps the larger coverage per pixel, so glyphs whose boxes overlap do not erase each
            // other.
            GlyphInfoBlit(*info, buffer + column, range.data.Ptr(), range.data.Count(), size.x, glyphClip);
            // Only the first marked glyph drawn in the band gets an underline.
            if (accelerated && !underlined) {
                underlined = true;
                underlineStart = column;
                underlineWidth = GlyphInfoGetSize(*info, range.data.Ptr(), range.data.Count()).x;
            }
        }
        // Remembers the last glyph starting at or before the next band's left edge, so one that
        // crosses the edge is drawn again there.
        if (x <= nextClipLeft)
            next = {i, uint32_t(x)};
        // Comes after the carry update, so that the glyph ending this band can still be the next
        // one's start.
        if (x >= clip.x1)
            break;
    }
    *carry = next;

    const int64_t lineColumns = std::min<int64_t>(size.x, bandColumns);
    if (d > clip.y0) {
        // The bottom visible row, counted from the top of the clip: 20 for an unclipped line of 21
        // rows.
        const int64_t lastRow = d - 1 - clip.y0;
        // A full underline fills the same row, so the short one is needed only without it.
        if (underlined && !(flags & FONT_FLAG_UNDERLINE)) {
            const int64_t columns = std::min<int64_t>(underlineWidth, bandColumns - underlineStart);
            if (columns > 0)
                MemSet(buffer + size_t(lastRow) * size.x + underlineStart, 255,
                       size_t(std::min<int64_t>(columns, int64_t(size.x) - underlineStart)));
        }
        if (flags & FONT_FLAG_UNDERLINE)
            FntBuildLine(buffer, size.x, lastRow, lineColumns);
    }
    if (flags & FONT_FLAG_STRIKEOUT)
        FntBuildLine(buffer, size.x, (d - clip.y0) / 2, lineColumns);
    *highest = std::min<uint32_t>(*highest, uint32_t(std::max<int32_t>(clip.y0, 0)));
    *lowest = std::max<uint32_t>(*lowest, uint32_t(std::max<int64_t>(d, 0)));
}

} // namespace

HGrModel GrFontBuildModel(HGrFont font, const char16_t* text, uint32_t count, float height, const Coord3f& origin,
                          const Rect2f& clip, uint32_t color, uint32_t flags) {
    CGrFont* ptr = IGrFontFromHandle(font);
    ASSERT_MSG(text, "text");
    ASSERT_MSG(height > 0, "height > 0");
    // Counted before any early return, so calls that draw nothing also weigh on the call-rate
    // watch.
    IGrFontCountBuild();
    s_fntBuildStats = {};

    uint32_t taken = 0;
    // Measuring without a limit also looks up every character, which loads the ranges and settles
    // the thresholds before the ramp is made from them.
    const uint32_t textWidth = ptr->Measure(text, count, UINT64_MAX, flags & 0xFF, &taken);
    const FntSize layout = {textWidth, ptr->m_extents.y};
    CFntBand band;
    band.Setup(height, {origin.x, origin.y}, clip, layout);
    // Nothing of the text is visible: no model.
    if (band.m_x0 >= band.m_x1 || band.m_y0 >= band.m_y1)
        return nullptr;
    uint32_t pageCount = 0;
    FntSize fullSize = {0, 0};
    FntSize lastSize = {0, 0};
    band.GetPages(&pageCount, &fullSize, &lastSize, nullptr, nullptr);
    if (!pageCount)
        return nullptr;
    // All pages share one size except the last, which may differ.
    auto pageSize = [&](uint32_t page) { return page + 1 == pageCount ? lastSize : fullSize; };

    TArray<uint8_t**> pages(4);
    for (uint32_t p = 0; p < pageCount; ++p) {
        const FntSize dims = pageSize(p);
        uint8_t** bits = GrImageAllocate(FONT_SHEET_FORMAT, {dims.x, dims.y}, 1, nullptr);
        // Texels that no band writes stay zero.
        MemZero(bits[0], size_t(dims.x) * dims.y * FNT_BUILD_BYTES_PER_PIXEL);
        pages.Add(bits);
    }
    // Installed before the ramp is requested, so that its colours can be packed for the sheet
    // format.
    FntColorSetPackProc(FntBuildPack);
    const uint32_t* ramp = FntColorGetRamp(int32_t(FONT_SHEET_FORMAT), color, ptr->m_t0, ptr->m_t1, ptr->m_t2,
                                           ptr->m_t3);

    // Lives across the whole loop, as each band continues from the one before.
    FntBuildCarry carry;
    // Start values for a running minimum and maximum over the rows the bands cover.
    uint32_t highest = FONT_MAX_CY;
    uint32_t lowest = 0;
    uint32_t bands = 0;
    for (;; ++bands) {
        FntSize bandSize;
        FntClip bandClip;
        int32_t nextClipLeft = 0;
        if (!band.GetBand(bands, &bandSize, &bandClip, &nextClipLeft))
            break;
        uint8_t* buffer = band.ClearBand(bandSize);
        FntBuildRenderBand(ptr, text, count, flags, buffer, bandSize, bandClip, nextClipLeft, &carry, &highest,
                           &lowest);
        if (s_fntBuildBandHook)
            s_fntBuildBandHook(s_fntBuildBandHookParam, bands, buffer, bandSize, bandClip);
        uint32_t page = 0;
        FntSize position = {0, 0};
        band.GetBandPlace(bands, &page, &position);
        FontConvert(pages[page], position, pageSize(page).x, band.GetLevels(), bandSize, 1, flags, ramp,
                    FNT_BUILD_BYTES_PER_PIXEL);
    }

    TArray<HGrTexture> textures(4);
    TArray<ImgRect> rects(4);
    for (uint32_t p = 0; p < pageCount; ++p) {
        const FntSize dims = pageSize(p);
        uint32_t rows = dims.y;
        if (bands < 2) {
            // A single band uses only the rows it drew.
            uint32_t used = lowest > highest ? lowest - highest : 0;
            // Rounds up to a multiple of 4, at least 4 and at most the page: 21 rows become 24,
            // and 0 become 4.
            rows = std::min(dims.y, std::max((used + 3) & ~3u, 4u));
        }
        ImgRect rect{};
        HGrTexture texture = IGrFontSheetSetAlloc({dims.x, rows}, pages[p], {dims.x, dims.y}, 1, &rect);
        // From here on only the texture handle and the rectangle stand for the page.
        GrImageFree(pages[p]);
        ASSERT_MSG(texture, "texture");
        textures.Add(texture);
        rects.Add(rect);
        if (p < GR_FONT_STATS_PAGES)
            s_fntBuildStats.rects[p] = rect;
    }
    s_fntBuildStats.bands = bands;
    s_fntBuildStats.pages = pageCount;

    TArray<FntGeoVertex> vertices(64);
    TArray<uint16_t> indices(96);
    TArray<uint32_t> pageStarts(4);
    FntGeoBuild(height, origin, clip, layout, band, bands, &vertices, &indices, &pageStarts);
    for (uint32_t p = 0; p < pageCount; ++p) {
        const FntSize dims = pageSize(p);
        // Moves page coordinates into the sheet: u = 0.5 on a page 128 wide placed at x 64 becomes
        // texel 128 before the division. The full page height scales v even when fewer rows were
        // uploaded, because v is relative to the whole page.
        for (uint32_t v = pageStarts[p]; v < pageStarts[p + 1]; ++v) {
            FntGeoVertex& vertex = vertices[v];
            // Within a page even vertices are left edges and odd ones right edges, so u is moved
            // inwards on both sides.
            const bool left = ((v - pageStarts[p]) & 1) == 0;
            vertex.u = (vertex.u * float(dims.x) + float(rects[p].x0)) / FONT_SHEET_SIZE +
                       (left ? FNT_BUILD_HALF_TEXEL : -FNT_BUILD_HALF_TEXEL);
            vertex.v = (vertex.v * float(dims.y) + float(rects[p].y0)) / FONT_SHEET_SIZE + FNT_BUILD_HALF_TEXEL;
        }
    }

    TArray<HHandle> geosets(4);
    TArray<HHandle> materials(4);
    for (uint32_t p = 0; p < pageCount; ++p) {
        const uint32_t first = pageStarts[p];
        const uint32_t vertexCount = pageStarts[p + 1] - first;
        // Each quad has 4 vertices and 6 indices, so vertex 8 corresponds to index 12. The geoset
        // receives its vertices from first onwards, so its indices must count from there.
        const uint32_t firstIndex = first / 4 * 6;
        geosets.Add(GrGeosetCreate(vertexCount, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices.Ptr() + first,
                                   vertexCount / 4 * 6, indices.Ptr() + firstIndex, 0));
        const HGrTexture texture = textures[p];
        materials.Add(GrMaterialCreate(1, &texture, &FNT_BUILD_TEXOP, &FNT_BUILD_LAYER_FLAGS, nullptr, nullptr,
                                       FNT_BUILD_MATERIAL_FLAGS, 0));
    }
    HGrModel model = GrModelCreate(pageCount, geosets.Ptr(), materials.Ptr(), nullptr, nullptr);
    GrModelSetRenderGroup(model, FNT_BUILD_RENDER_GROUP);
    IGrModelResetWorldTransform(IGrModelFromHandle(model), 0);
    for (uint32_t p = 0; p < pageCount; ++p) {
        // Only the model handle leaves this function; the handles used to assemble it are given up
        // here.
        HandleClose(textures[p]);
        HandleClose(materials[p]);
        HandleClose(geosets[p]);
    }
    return model;
}

void IGrFontSetBandHook(GrFontBandHook hook, void* param) {
    s_fntBuildBandHook = hook;
    s_fntBuildBandHookParam = param;
}

// Describes the last call even if it returned null, in which case the counts are zero. pages may
// exceed the number of rectangles kept.
GrFontBuildStats IGrFontGetBuildStats() {
    return s_fntBuildStats;
}
