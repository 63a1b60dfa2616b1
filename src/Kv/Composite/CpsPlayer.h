// The player composite: a skeleton model whose geometry is combined from eight body
// components (each the character's own part or a worn composite item) and whose sheets
// are painted from their part textures, with visibility masks for costumes and hats.
#pragma once

#include "Kv/Composite/CpsComponent.h"
#include "Kv/Composite/CpsInt.h"

#include <cstdint>

// Create flags.
enum : uint32_t {
    COMPOSITE_CREATE_ALT_SKELETON = 0x1,
    COMPOSITE_CREATE_OWN = 0x2,         // model flag 0x10
    COMPOSITE_CREATE_VALID_LINKS = 0x4, // link only models that were built
};
// Appearance fields.
enum : uint32_t {
    COMPOSITE_APPEARANCE_FACE = 0,
    COMPOSITE_APPEARANCE_HAIR_COLOR = 1,
    COMPOSITE_APPEARANCE_HAIR = 2,
    COMPOSITE_APPEARANCE_PROFESSION = 3,
    COMPOSITE_APPEARANCE_RACE = 4,
    COMPOSITE_APPEARANCE_HEIGHT = 5,
    COMPOSITE_APPEARANCE_SEX = 6,
    COMPOSITE_APPEARANCE_SKIN_COLOR = 7,
    COMPOSITE_APPEARANCE_FIELDS = 8,
};
// Model flags of skeleton models: the composite's own sheets; bit 0 only the armour one.
enum : uint32_t {
    COMPOSITE_MODEL_ARMOR_ONLY = 0x1,
    COMPOSITE_MODEL_OWN = 0x10,
    COMPOSITE_MODEL_COMPOSITE = 0x100,
};
// The environment cube when the map has none.
constexpr uint32_t COMPOSITE_CUBE_FILE = 296939;
constexpr uint32_t COMPOSITE_NO_CLASS_INDEX = 255;
constexpr uint32_t COMPOSITE_GEOMETRIES = 2 * COMPOSITE_COMPONENTS;

class CICompositePlayer final : public CIComposite {
public:
    CICompositePlayer(uint32_t createFlags, uint32_t resolution, uint32_t appearance);
    ~CICompositePlayer() override;
    // Finds the assets (substituting), makes the skeleton model and the base components.
    void Create(const Coord3f* position, HModel* model, float* scale);

    uint32_t GetItemClassFlags(uint32_t slot) override;
    void AddItem(uint32_t slot) override;
    void UpdateItem(uint32_t slot) override;
    void RemoveItem(uint32_t slot) override;
    bool Build() override;
    bool AcceptLinkModel(HModel model) override;
    uint32_t GetProfession() override;
    uint32_t GetSex() override;
    bool GetSummary(CompositeSummary* summary) override;
    CICompositePlayer* AsPlayer() override;

    void SetItem(uint32_t id, uint32_t color, uint32_t itemFlags, uint32_t dye);
    void SetComponentMasks(uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                           uint32_t clearItem);
    // False (nothing applied) when profession, race or sex would change.
    bool SetAppearance(uint32_t appearance, float* scale);
    void SetEmblem(uint32_t teamColorId, const GuildCliTabard* tabard);
    void ClearItems();
    void ClearEmblem();

    static HModel CreateItemModel(CICompositePlayer* player, uint32_t itemId,
                                  const Coord3f* position);
    // The geometry file of a composite item for the player's sex (sex 0 without one).
    static uint32_t GetCompositeGeometry(uint32_t id, CICompositePlayer* player);
    static bool FindAssets(uint32_t createFlags, uint32_t race, uint32_t sex,
                           uint32_t profession, bool log);
    static HModel CreateSkeletonModel(uint32_t skeletonFileId, uint32_t resolution,
                                      const Coord3f* position, uint32_t modelFlags);
    static float GetScale(uint32_t appearance, uint32_t sex, uint32_t profession);

    uint32_t m_appearance;
    CComponent m_componentBase[COMPOSITE_COMPONENTS];
    uint32_t m_geomClassFlags[COMPOSITE_GEOMETRIES] = {};
    uint8_t m_componentClassIndex[COMPOSITE_COMPONENTS] = {};
    CComponent m_componentItem[COMPOSITE_COMPONENTS];
    uint16_t m_geometryDirty = 0xFFFF;
    uint16_t m_textureDirty = 0xFFFF;
    uint32_t m_texturePending = 0;
    uint16_t m_baseMask = 0xFFFF;
    uint16_t m_itemMask = 0xFFFF;
    uint32_t m_createFlags;
    uint32_t m_profession = 0;
    uint32_t m_resolution;
    uint32_t m_race = 0;
    uint32_t m_sex = 0;

private:
    void BuildBase();
    void SetFace(uint32_t appearance, bool* pending);
    void SetHair(uint32_t appearance, bool* pending);
    const ConstItemColorRecord* GetHairColor(uint32_t appearance) const;
    const ConstItemColorRecord* GetSkinColor(uint32_t appearance) const;
    void ClearItem(uint32_t component);
};
