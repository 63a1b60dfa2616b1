// Painting the player model's blit textures: blank sheets, the colour shifts, part
// textures painted (and tinted through a mask) onto their places, and guild tabards and
// team colours on the emblem sheet. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Model/Model.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Guild/Cli/GuCliApi.h"

#include <cstdint>

// Body components of a player composite; this value also means "no component".
constexpr uint32_t COMPOSITE_COMPONENTS = 8;
// The blit textures: skin, armour and emblem sheets.
enum : uint32_t {
    COMPOSITE_BLIT_SKIN = 0,
    COMPOSITE_BLIT_ARMOR = 1,
    COMPOSITE_BLIT_EMBLEM = 2,
};
// Resolutions: 0 full size, 1 half size.
constexpr uint32_t COMPOSITE_RESOLUTIONS = 2;
// Blending by the source's alpha (with GR_BLT_PRESERVE_DEST_ALPHA / _RGB).
constexpr uint32_t COMPOSITE_BLT_BLEND = 0x1;

// Tabard record words.
enum : uint32_t {
    COMPOSITE_TABARD_CAPE_COLOR = 0,
    COMPOSITE_TABARD_PATTERN_COLOR = 1,
    COMPOSITE_TABARD_EMBLEM_COLOR = 2,
    COMPOSITE_TABARD_DESIGN = 3,
    COMPOSITE_TABARD_PATTERN = 4,
    COMPOSITE_TABARD_EMBLEM = 5,
    COMPOSITE_TABARD_TRIM = 6,
};

// A tint: brightness, contrast, hue, saturation and value for GrTextureAdjust.
class CColorShift {
public:
    explicit CColorShift(const ConstColorShift& shift);
    // A 5-byte skin or hair colour of the constant tables.
    explicit CColorShift(const ConstItemColorRecord& record);
    virtual ~CColorShift() = default;
    virtual void Apply(HGrTexture texture) const;

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    float m_brightness, m_contrast, m_hue, m_saturation, m_value;
};

namespace Composite {

// A blank sheet of the blit id at the resolution (8 added to the flags at half size).
HGrTexture ITextureCreate(uint32_t blitId, uint32_t resolution, uint32_t flags);
// The union of the component's part rectangles on the sheet (full-size texels).
void IGetPartBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                    ImgRect* rect);
// The size of the tinting temporary for a part union: powers of two, at least as wide as
// high.
Coord2u ITintDims(uint32_t width, uint32_t height);
// Paints the part texture's pieces onto the model's sheet of the blit id.
void ITextureBlitPlain(HModel model, HGrTexture part, uint32_t profession, uint32_t sex,
                       uint32_t blitId, uint32_t component, uint32_t resolution,
                       uint32_t bltFlags);
// The same, tinted by the shift (only where the mask's alpha says, with a mask).
void ITextureBlit(HModel model, HGrTexture part, uint32_t profession, uint32_t sex,
                  uint32_t blitId, uint32_t component, uint32_t resolution, uint32_t bltFlags,
                  const CColorShift& shift, HGrTexture mask);
// Paints a tabard (or, without one, the team colour's cape) into an emblem sheet.
void ITabardCompose(HGrTexture texture, uint32_t resolution, uint32_t teamColorId,
                    const GuildCliTabard* tabard);

} // namespace Composite
