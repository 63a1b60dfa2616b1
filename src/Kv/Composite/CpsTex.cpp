/*
 * Paints the blank sheets that a model takes its skin, armour and emblem pictures from. The part
 * painters fetch the model's sheet for a blit id, look up the component's rectangles, and copy
 * each piece from a part texture packed around the corner of their union. Rectangles are kept in
 * full-size texels and divided by the resolution's divisor just before use, so part textures must
 * come at the same resolution as the sheet. Tints are applied to temporary copies, which leaves
 * the caller's part and mask unchanged. Tabards are built in place on a texture the caller
 * supplies, layer by layer from cape to emblem.
 */
#include "Kv/Composite/CpsTex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/Composite/CpsCache.h"
#include "Kv/Composite/CpsLayout.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstGuild.h"

#include <algorithm>

namespace {

// The divisor of every coordinate and size by resolution.
const uint32_t s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};

// Trim shifts by trim kind 1..13.
const ConstColorShift s_trimShift[] = {
    {0.15f, 0.6f, 0.0f, 0.0f, 1.0f}, {0.15f, 1.0f, 0.8f, 0.65f, 1.0f},
    {0.15f, 1.0f, 0.6f, 0.9f, 0.4f}, {0.15f, 0.9f, 0.0f, 0.9f, 0.35f},
    {0.15f, 1.0f, 3.8f, 0.8f, 0.5f}, {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f}, {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},
    {0.15f, 0.0f, 0.0f, 0.0f, 0.0f}, {0.3f, 0.8f, 0.0f, 0.0f, 1.0f},
    {0.15f, 1.0f, 5.8f, 0.7f, 0.6f}, {0.3f, 1.0f, 0.0f, 0.0f, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};
// Taken from the table's size, so a row added there also raises the highest trim kind that
// ITabardCompose accepts.
constexpr uint32_t COMPOSITE_TRIMS = sizeof(s_trimShift) / sizeof(s_trimShift[0]);

// The pattern with a team colour is that colour darkened.
constexpr float COMPOSITE_TEAM_PATTERN_DARKEN = 0.25f;

// Doubles from 1 until n is reached: 96 gives 128, 128 stays 128 and 0 gives 1. n must not exceed
// 2^31, the largest power a uint32_t holds.
uint32_t ICpsTexPow2(uint32_t n) {
    uint32_t p = 1;
    while (p < n)
        p <<= 1;
    return p;
}

void ICpsTexAdjust(HGrTexture texture, const ConstColorShift& s) {
    GrTextureAdjust(texture, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
}

void ICpsTexCheck(uint32_t profession, uint32_t blitId, uint32_t component, uint32_t resolution) {
    ASSERT_MSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERT_MSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
}

// Each piece goes from the part texture (packed from its top-left corner) to its place.
template <typename Paint>
void ICpsTexEachPart(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                     uint32_t d, const Coord2u& origin, Paint paint) {
    uint32_t count = 0;
    // origin must already be divided by d and lie at or before each part's corner, as the unsigned
    // subtractions below would otherwise wrap. Edges are divided before origin is taken off, so
    // sheet and source round alike: with d 2, origin.x 32 and a part from x 130 to 195, pos.x is
    // 65 and the source runs from 33 to 65.
    const ImgRect* parts = ICompositeGetParts(profession, sex, blitId, component, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const ImgRect& r = parts[i];
        const Coord2u pos = {r.x0 / d, r.y0 / d};
        const ImgRect source = {r.x0 / d - origin.x, r.y0 / d - origin.y, r.x1 / d - origin.x,
                                r.y1 / d - origin.y};
        paint(pos, source);
    }
}

} // namespace

// ---- Colour shifts -----------------------------------------------------------------

CColorShift::CColorShift(const ConstColorShift& shift)
    : m_brightness(shift.brightness), m_contrast(shift.contrast), m_hue(shift.hue),
      m_saturation(shift.saturation), m_value(shift.lightness) {}

CColorShift::CColorShift(const ConstItemColorRecord& record) {
    // The record's packed bytes are first expanded to floats, then go through the other
    // constructor, so both kinds of shift end in the same five fields.
    ConstColorShift shift;
    ConstItemColorShiftFromBytes(&record, &shift);
    *this = CColorShift(shift);
}

void CColorShift::Apply(HGrTexture texture) const {
    GrTextureAdjust(texture, m_brightness, m_contrast, m_hue, m_saturation, m_value);
}

// Paired with the operator delete below: memory from MemAlloc must go back through MemFree.
// Derived shifts inherit both, and the virtual destructor lets them be deleted through a
// CColorShift pointer.
void* CColorShift::operator new(size_t bytes) {
    return MemAlloc(bytes);
}
void CColorShift::operator delete(void* block) {
    MemFree(block);
}

// ---- Sheets and parts --------------------------------------------------------------

namespace Composite {

HGrTexture ITextureCreate(uint32_t blitId, uint32_t resolution, uint32_t flags) {
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    const uint32_t d = s_scaleR[resolution];
    const Coord2u dims = {ICompositeSheetWidth(blitId) / d, ICompositeSheetHeight(blitId) / d};
    // The half-size flag is added, not or-ed, so callers must not pass
    // GR_TEXTURE_KEEP_DETAIL_LEVEL themselves: the sum would carry into another bit.
    return GrTextureCreateBlank(ICompositeSheetFormat(blitId), dims, 0,
                                resolution == 1 ? flags + GR_TEXTURE_KEEP_DETAIL_LEVEL : flags);
}

void IGetPartBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                    ImgRect* rect) {
    *rect = {ICompositeSheetWidth(blitId), ICompositeSheetHeight(blitId), 0, 0};
    // The rectangle starts inside out (far corner as minimum, zero as maximum), so the first part
    // replaces all four edges. A component without parts leaves it that way, with x0 at the
    // sheet's width and x1 at 0.
    uint32_t count = 0;
    const ImgRect* parts = ICompositeGetParts(profession, sex, blitId, component, &count);
    for (uint32_t i = 0; i < count; ++i) {
        rect->x0 = std::min(rect->x0, parts[i].x0);
        rect->y0 = std::min(rect->y0, parts[i].y0);
        rect->x1 = std::max(rect->x1, parts[i].x1);
        rect->y1 = std::max(rect->y1, parts[i].y1);
    }
}

Coord2u ITintDims(uint32_t width, uint32_t height) {
    // A union of 40 by 100 becomes 64 by 128 and is then widened to 128 by 128, while 200 by 60
    // becomes 256 by 64.
    const uint32_t w = ICpsTexPow2(width);
    const uint32_t h = ICpsTexPow2(height);
    return {std::max(w, h), h};
}

void ITextureBlitPlain(HModel model, HGrTexture part, uint32_t profession, uint32_t sex,
                       uint32_t blitId, uint32_t component, uint32_t resolution,
                       uint32_t bltFlags) {
    ICpsTexCheck(profession, blitId, component, resolution);
    HGrTexture sheet = nullptr;
    // A model without this sheet is skipped silently here, whereas ITextureBlit logs it. The sheet
    // handle obtained is closed at the end; the part stays the caller's to close.
    ModelGetTexture(model, blitId, &sheet, nullptr);
    if (!sheet)
        return;
    const uint32_t d = s_scaleR[resolution];
    ImgRect bounds;
    IGetPartBounds(profession, sex, blitId, component, &bounds);
    const Coord2u origin = {bounds.x0 / d, bounds.y0 / d};
    ICpsTexEachPart(profession, sex, blitId, component, d, origin,
                    [&](const Coord2u& pos, const ImgRect& source) {
                        GrTextureBlt(sheet, pos, part, source, 0, bltFlags);
                    });
    HandleClose(sheet);
}

void ITextureBlit(HModel model, HGrTexture part, uint32_t profession, uint32_t sex, uint32_t blitId,
                  uint32_t component, uint32_t resolution, uint32_t bltFlags,
                  const CColorShift& shift, HGrTexture mask) {
    ICpsTexCheck(profession, blitId, component, resolution);
    HGrTexture sheet = nullptr;
    ModelGetTexture(model, blitId, &sheet, nullptr);
    if (!sheet) {
        LogMsg(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed",
               blitId);
        return;
    }
    const uint32_t d = s_scaleR[resolution];
    ImgRect bounds;
    IGetPartBounds(profession, sex, blitId, component, &bounds);
    const Coord2u origin = {bounds.x0 / d, bounds.y0 / d};
    HGrTexture tinted;
    if (mask) {
        // The bounds are scaled down before measuring, so the temporary matches the part texture's
        // resolution rather than the full-size sheet.
        const Rect2f rect = {float(origin.x), float(origin.y), float(bounds.x1 / d),
                             float(bounds.y1 / d)};
        const Coord2f size = MathRectGetSize(rect);
        // A power-of-two DXT5 whose alpha is the mask.
        tinted = GrTextureCreateBlank(GR_FORMAT_DXT5, ITintDims(uint32_t(size.x), uint32_t(size.y)),
                                      0, 0);
        // The order matters: the part fills the temporary first, then the mask replaces only its
        // alpha. Swapped, the part's own alpha would overwrite the mask. Both start at the
        // top-left corner, so the source rectangles made for the part also fit this larger,
        // power-of-two texture.
        GrTextureCopy(tinted, {0, 0}, part, 0);
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
    } else {
        tinted = GrTextureDuplicate(part);
    }
    shift.Apply(tinted);
    ICpsTexEachPart(profession, sex, blitId, component, d, origin,
                    [&](const Coord2u& pos, const ImgRect& source) {
                        // With a mask, the untinted piece is laid down first and the tinted one
                        // blended over it by the mask's alpha, so the part's own colours remain
                        // where the mask is zero. The second pass keeps the sheet's alpha as the
                        // first one left it.
                        if (mask) {
                            GrTextureBlt(sheet, pos, part, source, 0, bltFlags);
                            GrTextureBlt(sheet, pos, tinted, source, 0,
                                         COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
                        } else {
                            GrTextureBlt(sheet, pos, tinted, source, 0, bltFlags);
                        }
                    });
    HandleClose(tinted);
    HandleClose(sheet);
}

// ---- Tabards -----------------------------------------------------------------------

void ITabardCompose(HGrTexture texture, uint32_t resolution, uint32_t teamColorId,
                    const GuildCliTabard* tabard) {
    // At least one source of colour is needed, because without a team colour the cape shift is
    // read from the tabard's words.
    ASSERT_MSG(teamColorId || tabard, "teamColorId || tabard");
    ASSERT_MSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    // Half size is made from the full files.
    const uint32_t flags = resolution == 1 ? COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER : 0;
    const uint32_t* word = tabard ? tabard->word : nullptr;
    // With only a team colour there are no words, and design 0 supplies the cape.
    const ConstGuildCapeDesign* design =
        ConstGuildGetCapeDesign(word ? word[COMPOSITE_TABARD_DESIGN] : 0);

    // A missing file (null) leaves its layer out.
    HGrTexture base = CompositeCacheGetTexture(design->base, flags, nullptr);
    if (base)
        GrTextureCopy(texture, {0, 0}, base, 0);
    ConstColorShift shift;
    if (teamColorId)
        shift = *ConstColorGetTeamShift(teamColorId);
    else
        ConstColorGuildGetShiftPacked(word[COMPOSITE_TABARD_CAPE_COLOR] & 0xFF, &shift);
    // This shifts the whole texture, so it has to come before the pattern, trim and emblem, which
    // carry their own colours. A team colour takes precedence over the guild's cape colour.
    ICpsTexAdjust(texture, shift);
    // A team colour alone ends here with just the tinted cape. The same happens when the base file
    // is missing, so base is valid from here on.
    if (!word || !base) {
        HandleCloseIfValid(base);
        return;
    }

    const uint32_t patternFile = *ConstGuildGetPattern(word[COMPOSITE_TABARD_PATTERN]);
    HGrTexture pattern =
        patternFile ? CompositeCacheGetTexture(patternFile, flags, nullptr) : nullptr;
    if (pattern) {
        // The pattern file supplies only a shape: the layer takes its RGB from the untinted base
        // and its alpha from the pattern, is tinted, and is then blended over the cape. The cape
        // therefore shows wherever the pattern's alpha is zero.
        HGrTexture layer = GrTextureDuplicate(base);
        GrTextureCopy(layer, {0, 0}, pattern, GR_BLT_PRESERVE_DEST_RGB);
        if (teamColorId) {
            shift = *ConstColorGetTeamShift(teamColorId);
            shift.brightness -= COMPOSITE_TEAM_PATTERN_DARKEN;
        } else {
            // Only the low byte of a colour word selects the colour, so 0x105 is read as 5.
            ConstColorGuildGetShiftPacked(word[COMPOSITE_TABARD_PATTERN_COLOR] & 0xFF, &shift);
        }
        ICpsTexAdjust(layer, shift);
        GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(layer);
        HandleClose(pattern);
    }

    uint32_t trim = word[COMPOSITE_TABARD_TRIM];
    // The design words come from the server's guild record: an unknown trim paints none.
    if (trim > COMPOSITE_TRIMS) {
        LogMsg(LOG_ERROR, "Composite::ITabardCompose(%u): trim kind out of range", trim);
        trim = 0;
    }
    if (trim) {
        if (HGrTexture source = CompositeCacheGetTexture(design->trim, flags, nullptr)) {
            HGrTexture layer = GrTextureDuplicate(source);
            // Two passes split the work: this one changes only the sheet's alpha, using the layer
            // as loaded, and the one after the tint and unpack changes only its RGB. The alpha
            // pass must stay ahead of those steps, since they modify the layer. The emblem below
            // is painted the same way.
            GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
            ICpsTexAdjust(layer, s_trimShift[trim - 1]);
            GrTextureUnpack(layer, 1);
            GrTextureCopy(texture, {0, 0}, layer, COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
            HandleClose(layer);
            HandleClose(source);
        }
    }

    const uint32_t emblemFile = *ConstGuildGetEmblem(word[COMPOSITE_TABARD_EMBLEM]);
    HGrTexture source = emblemFile ? CompositeCacheGetTexture(emblemFile, flags, nullptr) : nullptr;
    if (source) {
        const uint32_t d = s_scaleR[resolution];
        // Two thirds of the sheet's width, rounded down to a multiple of 4; the emblem's left edge
        // lies 64 full-size texels before that. For a width of 512 this gives 341, then 340, so x
        // is 276, or 138 at half size. The rounded value must be at least 64, or the unsigned
        // subtraction wraps.
        const uint32_t third = (2 * ICompositeSheetWidth(COMPOSITE_BLIT_EMBLEM) / 3) & ~3u;
        const Coord2u pos = {(third - 64) / d, 0};
        HGrTexture layer = GrTextureDuplicate(source);
        GrTextureCopy(texture, pos, layer, COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
        ConstColorGuildGetShiftPacked(word[COMPOSITE_TABARD_EMBLEM_COLOR] & 0xFF, &shift);
        ICpsTexAdjust(layer, shift);
        GrTextureUnpack(layer, 1);
        GrTextureCopy(texture, pos, layer, COMPOSITE_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(layer);
        HandleClose(source);
    }
    HandleClose(base);
}

} // namespace Composite
