/*
 * Loads the part textures of one composite id, keeps them with their tints, and paints them onto a
 * model's sheets. Set picks the files for a sex and notes which textures are still placeholders,
 * RefreshTextures swaps those later, and Blit draws whatever is held at that moment. The object
 * owns its texture handles and heap-allocated shifts but has no constructor or destructor, so its
 * user calls Init before anything else and Clear at the end.
 */
#include "Kv/Composite/CpsComponent.h"

#include "Base/Rtl/Err.h"
#include "Kv/Composite/CpsCache.h"
#include "Kv/Composite/Data/CpsData.h"

#include <cstring>

namespace {

// The order follows the record's file columns: texture i comes from file[m_variant + 1 + i], right
// after the geometry at file[m_variant].
enum : uint32_t {
    TEX_PRIMARY = 0,
    TEX_PRIMARY_MASK = 1,
    TEX_SECONDARY = 2,
    TEX_SECONDARY_MASK = 3,
};

// Half size asks the same way each time; at full size only the first request accepts a
// placeholder, and a refresh asks for the real file.
uint32_t IComponentRequest(uint32_t flags, bool first) {
    if (flags & COMPONENT_FLAG_HALF)
        return COMPOSITE_CACHE_HALF;
    return first ? uint32_t(COMPOSITE_CACHE_PLACEHOLDER) : 0u;
}

} // namespace

// Overwrites without releasing, so it is for fresh storage only; on a filled component the handles
// and shifts would leak.
void CComponent::Init() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void CComponent::Clear() {
    m_flags = m_variant = m_id = m_geometry = 0;
    for (HGrTexture& texture : m_texture) {
        HandleCloseIfValid(texture);
        texture = nullptr;
    }
    delete m_primaryShift;
    delete m_secondaryShift;
    m_primaryShift = m_secondaryShift = nullptr;
}

void CComponent::Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending) {
    ASSERT_MSG(id, "id");
    const CompositeDataItem& item = CompositeDataGetItem(id);
    m_variant = sex == 1 ? COMPOSITE_SLOT_GEOMETRY_SEX1 : COMPOSITE_SLOT_GEOMETRY_SEX0;
    m_flags = 0;
    if (item.header & COMPOSITE_HEADER_OVERLAY)
        m_flags |= COMPONENT_FLAG_OVERLAY;
    if (resolution == 1)
        m_flags |= COMPONENT_FLAG_HALF;
    // Body parts may take both tints. An item takes the primary one only with a primary mask, and
    // the secondary one with a mask or the header bit. Blit also needs the shift itself.
    if (CompositeHeaderGetType(item.header) >= COMPOSITE_TYPE_ITEM_FIRST) {
        if (item.file[m_variant + 2])
            m_flags |= COMPONENT_FLAG_PRIMARY_SHIFT;
        if (item.file[m_variant + 4] || (item.header & COMPOSITE_HEADER_SECONDARY_SHIFT))
            m_flags |= COMPONENT_FLAG_SECONDARY_SHIFT;
    } else {
        m_flags |= COMPONENT_FLAG_PRIMARY_SHIFT | COMPONENT_FLAG_SECONDARY_SHIFT;
    }
    m_id = id;
    m_geometry = item.file[m_variant];
    const uint32_t request = IComponentRequest(m_flags, true);
    // Old handles are closed even when the id stays the same. A file id of 0 leaves the texture
    // null, and Blit then skips it.
    for (uint32_t i = 0; i < COMPONENT_TEXTURES; ++i) {
        HandleCloseIfValid(m_texture[i]);
        m_texture[i] = nullptr;
        if (const uint32_t fileId = item.file[m_variant + 1 + i]) {
            bool waits = false;
            m_texture[i] = CompositeCacheGetTexture(fileId, request, &waits);
            // Texture 2, for example, gets bit 5 + 2 = 7, that is 0x80.
            if (waits)
                m_flags |= 1u << (COMPONENT_FLAG_PENDING_SHIFT + i);
        }
    }
    if (pending)
        *pending = (m_flags & COMPONENT_FLAG_PENDING) != 0;
}

uint32_t CComponent::GetGeometry(bool* overlay) const {
    ASSERT_MSG(m_id, "m_id");
    ASSERT_MSG(overlay, "overlay");
    *overlay = (m_flags & COMPONENT_FLAG_OVERLAY) != 0;
    return m_geometry;
}

void CComponent::SetPrimaryShift(const ConstItemColorRecord& color) {
    delete m_primaryShift;
    m_primaryShift = new CColorShift(color);
}

void CComponent::SetSecondaryShift(const ConstItemColorRecord& color) {
    delete m_secondaryShift;
    m_secondaryShift = new CColorShift(color);
}

// Each side gets its own copy, because the two shifts are deleted separately.
void CComponent::SetItemShift(const ConstColorShift& shift) {
    delete m_primaryShift;
    delete m_secondaryShift;
    m_primaryShift = new CColorShift(shift);
    m_secondaryShift = new CColorShift(shift);
}

bool CComponent::RefreshTextures() {
    if (!(m_flags & COMPONENT_FLAG_PENDING))
        return false;
    ASSERT_MSG(m_id, "m_id");
    const CompositeDataItem& item = CompositeDataGetItem(m_id);
    const uint32_t request = IComponentRequest(m_flags, false);
    for (uint32_t i = 0; i < COMPONENT_TEXTURES; ++i) {
        const uint32_t bit = 1u << (COMPONENT_FLAG_PENDING_SHIFT + i);
        if (!(m_flags & bit))
            continue;
        const uint32_t fileId = item.file[m_variant + 1 + i];
        ASSERT_MSG(fileId, "fileId");
        bool waits = false;
        HGrTexture texture = CompositeCacheGetTexture(fileId, request, &waits);
        // Still not there: the placeholder stays in use and the bit stays set for the next call.
        if (waits) {
            HandleClose(texture);
            continue;
        }
        ASSERT_MSG(m_texture[i], "m_texture[index]");
        HandleClose(m_texture[i]);
        m_texture[i] = texture;
        m_flags &= ~bit;
    }
    return (m_flags & COMPONENT_FLAG_PENDING) != 0;
}

void CComponent::Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
                      uint32_t resolution) const {
    ASSERT_MSG(model, "model");
    // Without both the flag and a shift the texture is drawn plain and its mask is not used.
    if (m_texture[TEX_SECONDARY]) {
        if ((m_flags & COMPONENT_FLAG_SECONDARY_SHIFT) && m_secondaryShift)
            Composite::ITextureBlit(model, m_texture[TEX_SECONDARY], profession, sex,
                                    COMPOSITE_BLIT_SKIN, component, resolution,
                                    COMPOSITE_BLT_BLEND, *m_secondaryShift,
                                    m_texture[TEX_SECONDARY_MASK]);
        else
            Composite::ITextureBlitPlain(model, m_texture[TEX_SECONDARY], profession, sex,
                                         COMPOSITE_BLIT_SKIN, component, resolution,
                                         COMPOSITE_BLT_BLEND);
    }
    if (m_texture[TEX_PRIMARY]) {
        if ((m_flags & COMPONENT_FLAG_PRIMARY_SHIFT) && m_primaryShift)
            Composite::ITextureBlit(model, m_texture[TEX_PRIMARY], profession, sex,
                                    COMPOSITE_BLIT_ARMOR, component, resolution, 0,
                                    *m_primaryShift, m_texture[TEX_PRIMARY_MASK]);
        else
            Composite::ITextureBlitPlain(model, m_texture[TEX_PRIMARY], profession, sex,
                                         COMPOSITE_BLIT_ARMOR, component, resolution, 0);
    }
}
