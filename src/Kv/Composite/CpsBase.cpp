// The equipment slots of every composite: costume overrides, and the models of held items
// linked to the character's attachment points.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Kv/Composite/CpsInt.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <algorithm>

namespace {

// Attachment-point keys of the four link points.
const uint32_t s_actionPoint[COMPOSITE_LINK_POINTS] = {0x0932B878, 0x5F19EA9B, 0x00009A20,
                                                       0x002AE38F};

// Held items linked at a character of a height outside this range are scaled by h / 72,
// within 0.8..1.2.
constexpr float COMPOSITE_LINK_HEIGHT_LOW = 48.0f;
constexpr float COMPOSITE_LINK_HEIGHT_HIGH = 96.0f;
constexpr float COMPOSITE_LINK_HEIGHT_BASE = 72.0f;
constexpr float COMPOSITE_LINK_SCALE_MIN = 0.8f;
constexpr float COMPOSITE_LINK_SCALE_MAX = 1.2f;

// The slots a body costume replaces, by the costume's part 0..3.
const uint32_t s_bodyCostumeSlot[4] = {5, 3, 6, 2};

// Turns an equipment slot into the part number that ConstCostumeBodyGetValue takes: slot 6 gives
// part 2, slot 4 gives -1, as a body costume does not replace it.
int32_t ICpsBaseBodyPart(uint32_t slot) {
    for (int32_t part = 0; part < 4; ++part)
        if (s_bodyCostumeSlot[part] == slot)
            return part;
    return -1;
}

// The link point of an item type, -1 for both 0 and 1, -2 for none.
int32_t ICpsBaseLinkOfType(uint32_t type) {
    switch (type) {
    case 5:
    case 12:
    case 15:
    case 35:
        return 0;
    case 1:
    case 2:
    case 6:
    case 22:
    case 26:
    case 27:
    case 28:
    case 36:
    case 42:
        return 1;
    case 16:
        return 2;
    case 24:
        return 3;
    // One item of this type fills points 0 and 1; LinkSlot splits the value into two calls.
    case 32:
        return COMPOSITE_LINK_BOTH;
    default:
        return -2;
    }
}

// The model parameters of linked items: made at the origin.
const Coord3f s_linkPosition = {0.0f, 0.0f, 0.0f};

} // namespace

// A file scale other than 1 wins outright. Otherwise heights of 48 to 96 give 1. Outside that the
// clamp decides: 47 / 72 is 0.65 and becomes 0.8, 100 / 72 is 1.39 and becomes 1.2.
float ICompositeLinkScale(float fileScale, float h) {
    if (fileScale != 1.0f)
        return fileScale;
    if (h < COMPOSITE_LINK_HEIGHT_LOW || h > COMPOSITE_LINK_HEIGHT_HIGH)
        return std::clamp(h / COMPOSITE_LINK_HEIGHT_BASE, COMPOSITE_LINK_SCALE_MIN,
                          COMPOSITE_LINK_SCALE_MAX);
    return 1.0f;
}

// Finds the costume set whose entry for part 0 and the first profession index equals the key. Sets
// count from 1, so 0 is free to mean no match.
uint32_t ICompositeFindBodySet(uint32_t key) {
    // A zero key would otherwise match a set whose first entry is 0.
    if (!key)
        return 0;
    for (uint32_t set = 1; set <= COSTUME_BODY_COUNT; ++set)
        if (ConstCostumeBodyGetValue(set, 0, 0) == key)
            return set;
    return 0;
}

// ---- Slots -----------------------------------------------------------------------

const ItemCliData& CIComposite::GetSlotItemData(uint32_t slot) const {
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemData)");
    return m_slotItemData[slot];
}

// Gives the model file that overrides the slot's item, or 0 for none. A costume slot answers its
// own item's file; the head and the four body slots look up the set worn in their costume slot,
// then that set's file for the profession.
uint32_t CIComposite::GetCostume(uint32_t slot, uint32_t itemId, uint32_t profession) const {
    // Needs a profession of at least 1, since 0 would wrap round; SetSlotItem calls only for 1 to
    // 10.
    const uint32_t index = profession - 1;
    if (slot == COMPOSITE_SLOT_BODY_COSTUME || slot == COMPOSITE_SLOT_HEAD_COSTUME) {
        // Asks the item client, because SetSlotItem has not stored the new item in the slot's
        // record yet.
        const ItemCliData* data = itemId ? ItemCliGetData(itemId) : nullptr;
        return data ? data->modelFileId : 0;
    }
    if (slot == COMPOSITE_SLOT_HEAD) {
        if (!m_slotItemId[COMPOSITE_SLOT_HEAD_COSTUME])
            return 0;
        const uint32_t set =
            ConstCostumeHatFind(m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].modelFileId, 0);
        return set ? ConstCostumeHatGetValue(set, index) : 0;
    }
    const int32_t part = ICpsBaseBodyPart(slot);
    if (part < 0 || !m_slotItemId[COMPOSITE_SLOT_BODY_COSTUME])
        return 0;
    const uint32_t set =
        ICompositeFindBodySet(m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].modelFileId);
    return set ? ConstCostumeBodyGetValue(set, uint32_t(part), index) : 0;
}

// Works out the costume override, then empties or fills the slot, and lastly passes a costume
// change on to the slots it covers. With dye 0 and no override the colour is the one in the item's
// own data.
void CIComposite::SetSlotItem(uint32_t slot, uint32_t itemId, uint32_t dye) {
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    const uint32_t profession = GetProfession();
    uint32_t costume = 0;
    bool costumeChanged = false;
    if (profession >= 1 && profession <= 10) {
        costume = GetCostume(slot, itemId, profession);
        // Any override counts as a change, even an equal one. RefreshCostumeSlots relies on this:
        // it sends the same item again, and the slot still gets past the early returns to pick up
        // the costume's new colour.
        costumeChanged = costume != m_slotCostume[slot] || costume;
        m_slotCostume[slot] = costume;
    }

    // An empty slot under a costume takes the other branch, so it still receives the costume's
    // file.
    if (!itemId && !costume) {
        if (!m_slotItemId[slot] && !costumeChanged)
            return;
        // RemoveItem finds the link point from the old record's type, so it must run before the
        // record is cleared.
        if (m_slotItemData[slot].modelFileId)
            RemoveItem(slot);
        m_slotItemData[slot] = {};
        m_slotItemId[slot] = 0;
    } else {
        // An id the item client does not know (bad server data) reads as an empty record.
        ItemCliData record = {};
        if (itemId)
            if (const ItemCliData* data = ItemCliGetData(itemId))
                record = *data;
        if (costume) {
            record.modelFileId = costume;
            record.flags |= COMPOSITE_ITEM_FLAGS_COSTUME;
            if (slot == COMPOSITE_SLOT_BODY_COSTUME || slot == COMPOSITE_SLOT_HEAD_COSTUME) {
                if (dye)
                    record.color = uint16_t(dye);
            } else {
                // A covered slot ignores the dye argument and takes its colour from the costume
                // slot's stored record.
                const ItemCliData& source =
                    m_slotItemData[slot == COMPOSITE_SLOT_HEAD ? COMPOSITE_SLOT_HEAD_COSTUME
                                                               : COMPOSITE_SLOT_BODY_COSTUME];
                record.dye = source.dye;
                record.color = source.color;
            }
        } else if (dye) {
            // Only the low 16 bits of the dye are kept.
            record.color = uint16_t(dye);
            record.flags |= COMPOSITE_ITEM_FLAG_DYED;
        }
        const ItemCliData& old = m_slotItemData[slot];
        const bool colorChanged =
            ((record.flags ^ old.flags) & COMPOSITE_ITEM_FLAG_DYED) || record.color != old.color;
        if (m_slotItemId[slot] == itemId) {
            if (!colorChanged && !costumeChanged)
                return;
            // With only the colour changed, the slot keeps its link point, and the new record just
            // has to be built again.
            if (!costumeChanged) {
                m_slotItemData[slot] = record;
                UpdateItem(slot);
                return;
            }
        }
        // As above, the old record must still be in place here, for its type names the point to
        // free.
        if (m_slotItemData[slot].modelFileId)
            RemoveItem(slot);
        m_slotItemId[slot] = itemId;
        m_slotItemData[slot] = record;
        // An item without a file (unknown to the item client) has nothing to show.
        if (record.modelFileId || slot >= COMPOSITE_SLOT_BODY_COSTUME)
            AddItem(slot);
    }
    // Runs after the store, because GetCostume reads the costume slot's stored id and record for
    // the slots it covers.
    if (costumeChanged)
        RefreshCostumeSlots(slot);
}

// Sends each covered slot its own item again so that SetSlotItem works out the override afresh,
// whether the costume was put on, recoloured or taken off.
void CIComposite::RefreshCostumeSlots(uint32_t slot) {
    if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
        for (uint32_t part : s_bodyCostumeSlot)
            SetSlotItem(part, m_slotItemId[part], 0);
        // The head slot follows a body costume too, unless this configuration value is 0.
        if (MissionCliConfigGetValue("CostumeRefreshFix", 1))
            SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
    } else if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
        SetSlotItem(COMPOSITE_SLOT_HEAD, m_slotItemId[COMPOSITE_SLOT_HEAD], 0);
    }
}

// Replaces the records directly, without SetSlotItem: the stored override is used again, not
// looked up anew.
void CIComposite::RefreshItem(uint32_t itemId) {
    for (uint32_t slot = 0; slot < COMPOSITE_ITEM_EQUIP_SLOTS; ++slot) {
        if (m_slotItemId[slot] != itemId)
            continue;
        const ItemCliData* data = ItemCliGetData(itemId);
        m_slotItemData[slot] = data ? *data : ItemCliData{};
        // The record just read names the item's own file, so the override has to be laid over it
        // again.
        if (m_slotCostume[slot]) {
            ItemCliData& record = m_slotItemData[slot];
            record.modelFileId = m_slotCostume[slot];
            record.flags |= COMPOSITE_ITEM_FLAGS_COSTUME;
            // The slots a costume replaces take its colour; only those with an override.
            auto pass = [&](uint32_t target) {
                if (!m_slotCostume[target])
                    return;
                m_slotItemData[target].color = record.color;
                m_slotItemData[target].dye = record.dye;
                UpdateItem(target);
            };
            if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
                pass(COMPOSITE_SLOT_HEAD);
            } else if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
                for (uint32_t part : s_bodyCostumeSlot)
                    pass(part);
            } else {
                // The other direction of the pass above: a covered slot fetches the colour from
                // its costume.
                const ItemCliData& source =
                    m_slotItemData[slot == COMPOSITE_SLOT_HEAD ? COMPOSITE_SLOT_HEAD_COSTUME
                                                               : COMPOSITE_SLOT_BODY_COSTUME];
                record.color = source.color;
                record.dye = source.dye;
            }
        }
        UpdateItem(slot);
    }
}

// ---- Links -----------------------------------------------------------------------

bool CIComposite::GetSlotLink(uint32_t slot, int32_t* link) const {
    const ItemCliData& data = GetSlotItemData(slot);
    // Callers test the file id first; an empty slot must not get here.
    ASSERT_MSG(data.modelFileId, "GetSlotItemData(slot).fileId");
    const int32_t point = ICpsBaseLinkOfType(data.type);
    if (point == -2)
        return false;
    *link = point;
    return true;
}

// Only notes which slot owns the point and marks it; the models change later, in Build. Point 3
// sets bit 8, and an item for both hands sets bits 1 and 2. The last slot linked to a point takes
// it over.
void CIComposite::LinkSlot(int32_t link, uint32_t slot) {
    if (link == COMPOSITE_LINK_BOTH) {
        LinkSlot(0, slot);
        LinkSlot(1, slot);
        return;
    }
    ASSERT_MSG(link >= 0 && uint32_t(link) < COMPOSITE_LINK_POINTS,
               "linkPoint < arrsize(s_actionPoint)");
    m_linkSlot[link] = uint8_t(slot);
    m_linkInvalid |= 1u << link;
    ICompositeLinkPending(this);
}

// The caller owns the returned handle. The models come from the last build, so a newly set item
// answers null, or the point's former model, until Build has run.
HModel CIComposite::GetSlotModel(uint32_t slot, uint32_t which) const {
    if (!GetSlotItemData(slot).modelFileId)
        return nullptr;
    int32_t link = 0;
    if (!GetSlotLink(slot, &link))
        return nullptr;
    // The second argument matters only for items on both points; an item of type 5 reads point 0
    // whatever it is.
    const uint32_t point = link == COMPOSITE_LINK_BOTH ? (which ? 1 : 0) : uint32_t(link);
    return m_linkModels[point] ? HandleDuplicate(m_linkModels[point]) : nullptr;
}

uint32_t CIComposite::GetItemClassFlags(uint32_t slot) {
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    int32_t link = 0;
    // The file id test must stay first, as GetSlotLink asserts on it.
    if (!m_slotItemData[slot].modelFileId || !GetSlotLink(slot, &link))
        return 0;
    const HModel model = m_linkModels[link == COMPOSITE_LINK_BOTH ? 0 : link];
    return model ? ModelGetClassFlags(model) : 0;
}

void CIComposite::AddItem(uint32_t slot) {
    int32_t link = 0;
    if (m_slotItemData[slot].modelFileId && GetSlotLink(slot, &link))
        LinkSlot(link, slot);
}

// Marks the points the slot already holds, without changing their owner; an item on both points
// marks two.
void CIComposite::UpdateItem(uint32_t slot) {
    for (uint32_t point = 0; point < COMPOSITE_LINK_POINTS; ++point) {
        if (m_linkSlot[point] != slot)
            continue;
        m_linkInvalid |= 1u << point;
        ICompositeLinkPending(this);
    }
}

void CIComposite::RemoveItem(uint32_t slot) {
    int32_t link = 0;
    if (m_slotItemData[slot].modelFileId && GetSlotLink(slot, &link))
        LinkSlot(link, COMPOSITE_LINK_NO_SLOT);
}

bool CIComposite::AcceptLinkModel(HModel) {
    return true;
}

uint32_t CIComposite::GetProfession() {
    return COMPOSITE_PROFESSION_NONE;
}

uint32_t CIComposite::GetSex() {
    return 0;
}

bool CIComposite::GetSummary(CompositeSummary* summary) {
    *summary = {};
    return false;
}

CICompositePlayer* CIComposite::AsPlayer() {
    return nullptr;
}

// ---- Build -----------------------------------------------------------------------

bool CIComposite::Build() {
    // Walks a copy of the mask from the lowest bit: 1010 in binary rebuilds points 1 and 3.
    uint32_t point = 0;
    for (uint32_t invalid = m_linkInvalid; invalid; invalid >>= 1, ++point) {
        ASSERT_MSG(point < COMPOSITE_LINK_POINTS, "!m_linkInvalid");
        if (invalid & 1)
            BuildLink(point);
    }
    // Clears the whole mask at once, so a bit set while the loop runs would be lost.
    m_linkInvalid = 0;
    return true;
}

void CIComposite::BuildLink(uint32_t point) {
    // The old model goes first, so every early return below leaves the point empty. It is unlinked
    // before its handle is closed, because ModelUnlink needs the handle.
    if (m_linkModels[point]) {
        ModelUnlink(m_model, s_actionPoint[point], m_linkModels[point]);
        HandleClose(m_linkModels[point]);
        m_linkModels[point] = nullptr;
    }
    const uint32_t slot = m_linkSlot[point];
    if (slot == COMPOSITE_LINK_NO_SLOT)
        return;
    const ItemCliData& data = m_slotItemData[slot];
    // A file not yet here leaves the point empty until the slot changes again.
    if (!data.modelFileId || !ICompositeFileResident(data.modelFileId))
        return;
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(data.modelFileId, path);
    HModel item = ModelCreate(path, &s_linkPosition, MODEL_CREATE_NO_IMPOSTOR, nullptr);
    if (!AcceptLinkModel(item)) {
        HandleClose(item);
        return;
    }
    float radius = 0.0f, height = 0.0f, offset = 0.0f;
    // The height passed on is that of the character as scaled: height 80, offset 8 and scale 1
    // give 72, hence an item scale of 1; at scale 1.5 it is 108, hence 1.2, provided the file
    // scale is 1.
    ModelGetBoundingCylinder(m_model, 0, &radius, &height, &offset);
    const float scale =
        ICompositeLinkScale(ModelGetFileScale(m_model), (height - offset) * ModelGetScale(m_model));
    ModelSetScale(item, scale);
    ModelLink(m_model, s_actionPoint[point], item, 0);
    // The array now owns the handle, which the next rebuild of this point closes.
    m_linkModels[point] = item;

    if (ConstItemColorIsIdentity(data.color, data.flags))
        return;
    HGrTexture armor = nullptr;
    HGrTexture mask = nullptr;
    // Both handles are closed on each path below.
    ModelGetTexture(item, 1, &armor, &mask);
    if (!armor) {
        // The item stays linked, in its own colours.
        LogMsg(LOG_ERROR,
               "Linked item specifies a custom color but uses a model file %xthat does not "
               "define an armor texture.",
               data.modelFileId);
        HandleCloseIfValid(mask);
        return;
    }
    ConstColorShift shift;
    ConstItemColorDecode(data.color, data.flags, data.dye, &shift);
    // The shift is made on a copy, so the armor texture keeps its original colours until the last
    // step. The mask changes only the copy's alpha, and the final copy leaves the armor's own
    // alpha as it was.
    if (mask) {
        HGrTexture tinted = GrTextureDuplicate(armor);
        GrTextureAdjust(tinted, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                        shift.lightness);
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
        GrTextureCopy(armor, {0, 0}, tinted, 1 | GR_BLT_PRESERVE_DEST_ALPHA);
        HandleClose(tinted);
        HandleClose(mask);
    } else {
        // With no mask, the shift applies to the whole texture in place.
        GrTextureAdjust(armor, shift.brightness, shift.contrast, shift.hue, shift.saturation,
                        shift.lightness);
    }
    HandleClose(armor);
}
