// One body or item component of a player composite: the composite id it shows, its
// geometry file, its four part textures (primary and its mask on the armour sheet,
// secondary and its mask on the skin sheet) and the shifts that tint them.
#pragma once

#include "Kv/Composite/CpsTex.h"

#include <cstdint>

enum : uint32_t {
    COMPONENT_FLAG_PRIMARY_SHIFT = 0x1,
    COMPONENT_FLAG_SECONDARY_SHIFT = 0x2,
    COMPONENT_FLAG_HALF = 0x8,
    COMPONENT_FLAG_OVERLAY = 0x10,
    COMPONENT_FLAG_PENDING_SHIFT = 5, // bits 5..8: texture i is a placeholder
    COMPONENT_FLAG_PENDING = 0xF << COMPONENT_FLAG_PENDING_SHIFT,
};
constexpr uint32_t COMPONENT_TEXTURES = 4;

class CComponent {
public:
    void Init();
    void Clear();
    // Shows a composite id (the shifts stay); pending: whether a texture is a placeholder.
    void Set(uint32_t id, uint32_t sex, uint32_t resolution, bool* pending);
    uint32_t GetGeometry(bool* overlay) const;
    void SetPrimaryShift(const ConstItemColorRecord& color);
    void SetSecondaryShift(const ConstItemColorRecord& color);
    void SetItemShift(const ConstColorShift& shift);
    // Swaps placeholders whose files have arrived; true while some still wait.
    bool RefreshTextures();
    void Blit(HModel model, uint32_t profession, uint32_t sex, uint32_t component,
              uint32_t resolution) const;

    uint32_t m_flags;
    uint32_t m_variant;
    uint32_t m_id;
    uint32_t m_geometry;
    HGrTexture m_texture[COMPONENT_TEXTURES];
    CColorShift* m_primaryShift;
    CColorShift* m_secondaryShift;
};
