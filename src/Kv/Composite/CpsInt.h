// Inside the composite module: the object behind both handle types, the module's lists
// and the few file-layer questions it asks.
#pragma once

#include "Base/Rtl/List.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <cstdint>

// The four points weapons, shields and other held items are linked at.
constexpr uint32_t COMPOSITE_LINK_POINTS = 4;
// A slot's item linked at both points 0 and 1; no slot at a point.
constexpr int32_t COMPOSITE_LINK_BOTH = -1;
constexpr uint8_t COMPOSITE_LINK_NO_SLOT = 9;
// Item flags a costume override gives its slot: dyed, composite and bit 1.
constexpr uint32_t COMPOSITE_ITEM_FLAGS_COSTUME = 0x20000006;
// Slots of costumes and of what they replace.
enum : uint32_t {
    COMPOSITE_SLOT_HEAD = 4,
    COMPOSITE_SLOT_BODY_COSTUME = 7,
    COMPOSITE_SLOT_HEAD_COSTUME = 8,
};

// The base of monster and player composites. Construction links it to the tail of the
// live list; destruction unlinks it from both lists, closes its models and, when it was
// the last composite, empties both caches. It keeps the equipment slots (with their
// costume overrides) and links the models of held items to the character's points.
class CIComposite : public CHandleObject {
public:
    CIComposite();
    ~CIComposite() override;

    virtual uint32_t GetItemClassFlags(uint32_t slot);
    virtual void AddItem(uint32_t slot);
    virtual void UpdateItem(uint32_t slot);
    virtual void RemoveItem(uint32_t slot);
    // True when no work is left.
    virtual bool Build();
    virtual bool AcceptLinkModel(HModel model);
    // 11: none (costumes never apply).
    virtual uint32_t GetProfession();
    // What only player composites have: a sex (0 otherwise) and a look summary.
    virtual uint32_t GetSex();
    virtual bool GetSummary(CompositeSummary* summary);
    // The player composite this is, or null for a monster.
    virtual class CICompositePlayer* AsPlayer();

    // The one entry that changes a slot; item id 0 empties it.
    void SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dye);
    const ItemCliData& GetSlotItemData(uint32_t slot) const;
    // The link point of the slot's item (COMPOSITE_LINK_BOTH for points 0 and 1); false
    // when it is not linked.
    bool GetSlotLink(uint32_t slot, int32_t* link) const;
    void LinkSlot(int32_t link, uint32_t slot);
    // A new handle of the slot's linked model (which: point 1 of a double link), or null.
    HModel GetSlotModel(uint32_t slot, uint32_t which) const;
    // Re-reads the item's data into each slot holding it and applies it again.
    void RefreshItem(uint32_t itemId);

    static void* operator new(size_t bytes);
    static void operator delete(void* block);

    HModel m_model = nullptr;
    uint32_t m_linkInvalid = 0;
    HModel m_linkModels[COMPOSITE_LINK_POINTS] = {};
    uint8_t m_linkSlot[COMPOSITE_LINK_POINTS] = {9, 9, 9, 9};
    ItemCliData m_slotItemData[COMPOSITE_ITEM_EQUIP_SLOTS] = {};
    uint32_t m_slotItemId[COMPOSITE_ITEM_EQUIP_SLOTS] = {};
    uint32_t m_slotCostume[COMPOSITE_ITEM_EQUIP_SLOTS] = {};
    TLink<CIComposite> m_pendingLink;
    TLink<CIComposite> m_compositeLink;

protected:
    void RefreshCostumeSlots(uint32_t slot);
    void BuildLink(uint32_t point);
    // The costume override of a slot for an item about to be set.
    uint32_t GetCostume(uint32_t slot, uint32_t itemId, uint32_t profession) const;
};

class CICompositeMonster final : public CIComposite {};

constexpr uint32_t COMPOSITE_PROFESSION_NONE = 11;

// The object of a handle (either kind); asserts on a handle of another key.
CIComposite* ICompositeGet(HComposite composite);
// The handle's object, or the controlled player's for null (null when there is none).
CIComposite* ICompositeGetOrControlled(HComposite composite);
// A new handle of a new composite.
HComposite ICompositeCreateHandle(CIComposite* composite, bool player);
// Links to the tail of the pending list (a linked composite moves there).
void ICompositeLinkPending(CIComposite* composite);
// Each live composite, in list order.
CIComposite* ICompositeFirst();
CIComposite* ICompositeNext(CIComposite* composite);
// The environment cube of the current map (or of the default cube file); the caller
// closes it.
HGrTexture ICompositeEnvironmentCube();
// A new handle of the map's environment cube, or null when the map has none.
HGrTexture ICompositeMapCube();

// The character's composite ids (at most COMPOSITE_AGENT_IDS); more are cut off, logged.
uint32_t ICompositeAgentIds(AgentId agent, uint32_t ids[COMPOSITE_AGENT_IDS]);
// The geometry file of a composite item for a sex (slot 10 first), else 0 (logged).
uint32_t ICompositeGetCompositeGeometry(uint32_t id, uint32_t sex);
// Entries of the two caches.
void ICompositeCountCaches(uint32_t* textures, uint32_t* hues);

// Whether the archive file is resident in the default archive (never on the host).
bool ICompositeFileResident(uint32_t fileId);
// The scale of an item linked to a character of the file scale and height.
float ICompositeLinkScale(float fileScale, float height);
// Body costumes: the set whose part 0 for the first profession is the key (0: none).
uint32_t ICompositeFindBodySet(uint32_t key);
// The record of a known composite id, else null (ids from items are outside data).
const CompositeDataItem* ICompositeFindItem(uint32_t id);
// The component a composite id shows in (COMPOSITE_COMPONENTS: none or unknown id).
uint32_t ICompositeComponentOf(uint32_t id);
// A texture or image file name of an archive file id.
void ICompositeFilePath(uint32_t fileId, char16_t path[FILE_ID_MAX_PATH]);
