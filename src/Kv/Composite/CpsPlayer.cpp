/*
 * Turns a packed appearance and the equipped items into a painted character model. Create settles
 * race, sex and profession, makes the model and chooses the base parts; later changes mostly just
 * swap components, set mask and dirty bits and link the composite to the pending list. Build then
 * does the work: it swaps arrived textures, repaints dirty components and gives the model its
 * geometry list. Base parts and items sit in two arrays with the same component numbers, and bit i
 * of each mask stands for component i in both. CreateItemModel stands apart and makes the model of
 * a single item.
 */
#include "Kv/Composite/CpsPlayer.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Composite/CpsLayout.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstColorBody.h"
#include "Kv/Const/ConstCostume.h"

#include <cstring>

namespace {

// The middle of each profession's scale range, before the shift for sex 1; GetScale indexes it by
// profession.
const float s_scaleBase[COMPOSITE_PROFESSIONS] = {1.0f,  1.05f, 1.0f, 0.95f, 1.03f, 1.05f,
                                                  1.05f, 1.0f,  1.03f, 1.0f, 1.0f};
constexpr float COMPOSITE_SCALE_SPREAD = 0.08f;
// Taken from both ends of the range, so sex 1 is shorter but has the same spread.
constexpr float COMPOSITE_SCALE_SEX1 = 0.06f;

// Composite types of the body parts.
enum : uint32_t {
    // Faces and hair have a type for each sex. The skeleton types serve both, and the sex picks
    // the geometry column inside the record.
    TYPE_SKELETON = 1,
    TYPE_SKELETON_ALT = 2,
    TYPE_EMBLEM = 9,
    TYPE_FACE_SEX1 = 10,
    TYPE_FACE_SEX0 = 11,
    TYPE_HAIR_SEX1 = 12,
    TYPE_HAIR_SEX0 = 13,
};
// Body components 3..6 show the first id of these types.
const uint32_t s_bodyType[4] = {3, 5, 6, 4};
// The body costume that hides the head, hair and hat, and the hats that hide the face.
constexpr uint32_t COMPOSITE_HOODED_BODY = 2801;
const uint32_t s_hidingHats[] = {2784, 2795, 2804, 3548, 3668};
constexpr uint32_t COMPOSITE_HOODED_BODY_SET = 15;
// These are rows of the costume tables, which SetItem compares with composite ids; s_hidingHats is
// compared with the model file id in the head costume slot instead.
const uint32_t s_hidingHatSets[] = {10, 12, 13, 16, 17};
// Components 0, 1 and 2: face, hat and hair.
constexpr uint32_t COMPOSITE_HEAD_BITS = 0x7;
constexpr uint32_t COMPOSITE_FACE_BIT = 0x1;
// The summary visits these slots; a dyed item without a dye byte counts as dye 43.
const uint32_t s_summarySlots[CHAR_LOOK_SUMMARY_ITEMS] = {4, 2, 6, 3, 5};
constexpr uint32_t COMPOSITE_DEFAULT_DYE = 43;
constexpr uint32_t COMPOSITE_MATERIAL_TEAM = 3;

uint32_t IPlayerGeometrySlot(uint32_t sex) {
    return sex == 1 ? COMPOSITE_SLOT_GEOMETRY_SEX1 : COMPOSITE_SLOT_GEOMETRY_SEX0;
}

uint32_t IPlayerField(uint32_t appearance, uint32_t field) {
    return CharCliAppearanceDecode(field, appearance);
}

bool IPlayerIsHidingHat(uint32_t id) {
    for (uint32_t hat : s_hidingHats)
        if (hat == id)
            return true;
    return false;
}

// The skeleton file of (race row, profession, sex), 0 when there is none.
uint32_t IPlayerSkeleton(uint32_t type, uint32_t row, uint32_t profession, uint32_t sex) {
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(type, row, profession, &count);
    // The count is tested before ids[0] is read, and an id outside the item table gives a null
    // record, so each failure ends as 0.
    const CompositeDataItem* item = count ? ICompositeFindItem(ids[0]) : nullptr;
    return item ? item->file[IPlayerGeometrySlot(sex)] : 0;
}

uint32_t IPlayerFirstId(uint32_t type, uint32_t row, uint32_t profession) {
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(type, row, profession, &count);
    return count ? ids[0] : 0;
}

uint32_t IPlayerPick(uint32_t type, uint32_t row, uint32_t profession, uint32_t index) {
    uint32_t count = 0;
    const uint16_t* ids = CompositeDataGetIds(type, row, profession, &count);
    // An index past the end wraps round: with 5 ids, index 7 gives entry 2. An empty list gives 0,
    // which callers take as no part.
    return count ? ids[index % count] : 0;
}

HModel IPlayerPlaceholderModel(const Coord3f* position) {
    return ModelCreateFromFile(u"", position);
}

} // namespace

const CompositeDataItem* ICompositeFindItem(uint32_t id) {
    uint32_t count = 0;
    const CompositeDataItem* items = CompositeDataGetItems(&count);
    // Id 0 means none and is refused like an id past the table.
    return id && id < count ? &items[id] : nullptr;
}

uint32_t ICompositeComponentOf(uint32_t id) {
    const uint32_t type = CompositeGetType(id);
    // The type is checked against the table size before the lookup, so a bad one ends as
    // COMPOSITE_COMPONENTS.
    return type < COMPOSITE_TYPES ? ICompositeTypeComponent(type) : COMPOSITE_COMPONENTS;
}

HGrTexture ICompositeEnvironmentCube() {
    if (HGrTexture cube = ICompositeMapCube())
        return cube;
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(COMPOSITE_CUBE_FILE, path);
    return GrTextureCreateFromFile(path, 0);
}

// ---- Creation --------------------------------------------------------------------

CICompositePlayer::CICompositePlayer(uint32_t createFlags, uint32_t resolution,
                                     uint32_t appearance)
    : m_appearance(appearance), m_createFlags(createFlags), m_resolution(resolution) {
    // Set, Clear and the shift setters release whatever the fields hold, so these must start out
    // as null.
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        m_componentBase[i].Init();
        m_componentItem[i].Init();
    }
}

// Components have no destructor, so their textures and shifts are released here, before the base
// destructor closes the models.
CICompositePlayer::~CICompositePlayer() {
    for (uint32_t i = COMPOSITE_COMPONENTS; i-- > 0;)
        m_componentItem[i].Clear();
    for (uint32_t i = COMPOSITE_COMPONENTS; i-- > 0;)
        m_componentBase[i].Clear();
}

bool CICompositePlayer::FindAssets(uint32_t createFlags, uint32_t race, uint32_t sex,
                                   uint32_t profession, bool log) {
    ASSERT_MSG(race < CHAR_APPEARANCE_RACES, "race < CHAR_APPEARANCE_RACES");
    ASSERT_MSG(sex < CHAR_APPEARANCE_SEXES, "sex < CHAR_APPEARANCE_SEXES");
    ASSERT_MSG(profession < CHAR_PROFESSIONS, "prof < CHAR_PROFESSIONS");
    // Holds the first gap found. The else chain and the loop condition both stop at it, so one
    // call logs at most one reason.
    const char* missing = nullptr;
    uint32_t count = 0;
    const uint32_t skeletonType =
        createFlags & COMPOSITE_CREATE_ALT_SKELETON ? TYPE_SKELETON_ALT : TYPE_SKELETON;
    if (!IPlayerSkeleton(skeletonType, race, profession, sex))
        missing = "Missing skeleton";
    else if (!IPlayerFirstId(sex ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, race, profession))
        missing = "Missing face";
    else if (!IPlayerFirstId(sex ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, race, profession))
        missing = "Missing hair";
    else if (ConstColorSkinGetColors(race, sex, profession, &count), !count)
        missing = "Missing skin color";
    else if (ConstColorHairGetColors(race, sex, profession, &count), !count)
        missing = "Missing hair color";
    // Types 3 to 6 are the four body parts of s_bodyType. Each needs an id for this race and
    // profession, and a geometry file for this sex.
    for (uint32_t type = 3; !missing && type <= 6; ++type) {
        const uint32_t id = IPlayerFirstId(type, race, profession);
        const CompositeDataItem* item = ICompositeFindItem(id);
        if (!id)
            missing = "Missing base composite";
        else if (!item || !item->file[IPlayerGeometrySlot(sex)])
            missing = "Missing base geometry";
    }
    if (missing && log)
        LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", missing, race, sex,
               profession);
    return !missing;
}

// Has to run before SetAppearance and Build, which work on m_model. The caller gets a duplicate
// handle of its own in model.
void CICompositePlayer::Create(const Coord3f* position, HModel* model, float* scale) {
    // Fields from outside data beyond their ranges start the search at a valid value.
    uint32_t race = IPlayerField(m_appearance, COMPOSITE_APPEARANCE_RACE) % CHAR_APPEARANCE_RACES;
    uint32_t sex = IPlayerField(m_appearance, COMPOSITE_APPEARANCE_SEX) % CHAR_APPEARANCE_SEXES;
    uint32_t profession =
        IPlayerField(m_appearance, COMPOSITE_APPEARANCE_PROFESSION) % CHAR_PROFESSIONS;
    // The starting point of the search, kept to notice when each counter has come full circle.
    const uint32_t race0 = race, sex0 = sex, profession0 = profession;
    bool first = true;
    // Race moves fastest, then sex, then profession. Starting at sex 1, all races are tried with
    // sex 1, then all with sex 0; when sex is back at 1 the profession advances. Only the first
    // try logs what is missing, so a long search does not fill the log.
    while (!FindAssets(m_createFlags, race, sex, profession, first)) {
        first = false;
        race = (race + 1) % CHAR_APPEARANCE_RACES;
        if (race != race0)
            continue;
        sex ^= 1;
        if (sex != sex0)
            continue;
        profession = (profession + 1) % CHAR_PROFESSIONS;
        if (profession == profession0)
            ErrFatal("Failed to find any composite assets");
    }
    if (!first)
        LogMsg(LOG_PERF, "Composite: %s [race %u, sex %u, profession %u]", "Substituting", race,
               sex, profession);
    // These may differ from the fields in m_appearance, which is kept as it was given. Part and
    // colour lookups therefore use the members and not the decoded race, sex or profession.
    m_race = race;
    m_sex = sex;
    m_profession = profession;

    const uint32_t skeletonType =
        m_createFlags & COMPOSITE_CREATE_ALT_SKELETON ? TYPE_SKELETON_ALT : TYPE_SKELETON;
    // Cannot be 0 here, since FindAssets has just accepted the same type, race, profession and
    // sex.
    const uint32_t skeleton = IPlayerSkeleton(skeletonType, race, profession, sex);
    m_model = CreateSkeletonModel(
        skeleton, m_resolution, position,
        COMPOSITE_MODEL_COMPOSITE | (m_createFlags & COMPOSITE_CREATE_OWN ? uint32_t(COMPOSITE_MODEL_OWN) : 0u));
    *model = HandleDuplicate(m_model);
    *scale = GetScale(m_appearance, sex, profession);
    ModelSetScale(m_model, *scale);
    // Needs the race, sex and profession stored above. It only chooses parts and tints; painting
    // waits for Build.
    BuildBase();
    ICompositeLinkPending(this);
}

HModel CICompositePlayer::CreateSkeletonModel(uint32_t skeletonFileId, uint32_t resolution,
                                              const Coord3f* position, uint32_t modelFlags) {
    // Indexed by blit id; entries that are not filled stay null.
    HGrTexture textures[MODEL_NUM_TEX_BLITIDS] = {};
    textures[COMPOSITE_BLIT_ARMOR] =
        Composite::ITextureCreate(COMPOSITE_BLIT_ARMOR, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    // A model for armour alone does without the emblem and skin sheets.
    if (!(modelFlags & COMPOSITE_MODEL_ARMOR_ONLY)) {
        textures[COMPOSITE_BLIT_EMBLEM] = Composite::ITextureCreate(
            COMPOSITE_BLIT_EMBLEM, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
        textures[COMPOSITE_BLIT_SKIN] = Composite::ITextureCreate(
            COMPOSITE_BLIT_SKIN, resolution, GR_TEXTURE_ENABLE_MODIFICATION);
    }
    textures[4] = ICompositeEnvironmentCube();
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(skeletonFileId, path);
    HModel model = ModelCreateFromSkeleton(path, position, modelFlags, textures);
    // The handles made here belong to this function and are closed once the model call has
    // returned; null entries are skipped.
    for (HGrTexture texture : textures)
        HandleCloseIfValid(texture);
    return model;
}

float CICompositePlayer::GetScale(uint32_t appearance, uint32_t sex, uint32_t profession) {
    ASSERT_MSG(profession < COMPOSITE_PROFESSIONS, "profession < arrsize(s_scaleBase)");
    float low = s_scaleBase[profession] - COMPOSITE_SCALE_SPREAD;
    float high = s_scaleBase[profession] + COMPOSITE_SCALE_SPREAD;
    if (sex == 1) {
        low -= COMPOSITE_SCALE_SEX1;
        high -= COMPOSITE_SCALE_SEX1;
    }
    // The height field is a signed 4-bit value; 0 is the middle of sixteen steps.
    const uint32_t field = IPlayerField(appearance, COMPOSITE_APPEARANCE_HEIGHT) & 0xF;
    // Flipping bit 3 puts the signed values in rising order from 0 to 15. With base 1.0 and sex 0
    // the range is 0.92 to 1.08: field 8 gives step 0 and 0.92, field 0 gives step 8 and about
    // 1.005, field 7 gives step 15 and 1.08.
    const int32_t h = int32_t(field ^ 8) - 8 + 8;
    return low + float(h) * (high - low) / 15.0f;
}

const ConstItemColorRecord* CICompositePlayer::GetHairColor(uint32_t appearance) const {
    // The row starts as the character's own race, and the mapping can replace it along with the
    // index. The index wraps at the number of colours, and with no colours the result is null and
    // callers leave the tint alone.
    uint32_t index = 0, row = m_race, count = 0;
    ConstCharMapHairColor(IPlayerField(appearance, COMPOSITE_APPEARANCE_HAIR_COLOR), m_profession,
                          &index, &row);
    const ConstItemColorRecord* colors = ConstColorHairGetColors(row, m_sex, m_profession, &count);
    return count ? &colors[index % count] : nullptr;
}

const ConstItemColorRecord* CICompositePlayer::GetSkinColor(uint32_t appearance) const {
    // Works as GetHairColor does, on the skin mapping and the skin tables.
    uint32_t index = 0, row = m_race, count = 0;
    ConstCharMapSkinColor(IPlayerField(appearance, COMPOSITE_APPEARANCE_SKIN_COLOR), m_profession,
                          &index, &row);
    const ConstItemColorRecord* colors = ConstColorSkinGetColors(row, m_sex, m_profession, &count);
    return count ? &colors[index % count] : nullptr;
}

void CICompositePlayer::SetFace(uint32_t appearance, bool* pending) {
    // The face number runs through three rows laid end to end. With counts 5, 4 and 3, face 7 is
    // entry 2 of row 1 and face 10 is entry 1 of row 2. Face 12 is past them all: it keeps the
    // character's own race row and is wrapped by IPlayerPick. The subtractions cannot go below
    // zero, because each test is reached only when the earlier ones failed.
    uint32_t n = IPlayerField(appearance, COMPOSITE_APPEARANCE_FACE);
    uint32_t row = m_race;
    const uint32_t c0 = ConstCharGetAppearanceCount(0, 0, m_profession, m_sex);
    const uint32_t c1 = ConstCharGetAppearanceCount(0, 1, m_profession, m_sex);
    const uint32_t c2 = ConstCharGetAppearanceCount(0, 2, m_profession, m_sex);
    if (n < c0) {
        row = 0;
    } else if (n - c0 < c1) {
        row = 1;
        n -= c0;
    } else if (n - c0 - c1 < c2) {
        row = 2;
        n -= c0 + c1;
    }
    CComponent& face = m_componentBase[0];
    const uint32_t id = IPlayerPick(m_sex ? TYPE_FACE_SEX1 : TYPE_FACE_SEX0, row, m_profession, n);
    // Without an id the face shown before stays and pending is not written, though the tints below
    // are still applied.
    if (id)
        face.Set(id, m_sex, m_resolution, pending);
    // On a face the primary texture takes the hair colour and the secondary one the skin colour.
    if (const ConstItemColorRecord* hair = GetHairColor(appearance))
        face.SetPrimaryShift(*hair);
    if (const ConstItemColorRecord* skin = GetSkinColor(appearance))
        face.SetSecondaryShift(*skin);
}

void CICompositePlayer::SetHair(uint32_t appearance, bool* pending) {
    // Here the mapping itself turns the hair number into a row and an index, so no counting
    // through rows is needed as in SetFace.
    uint32_t index = 0, row = m_race;
    ConstCharMapHair(IPlayerField(appearance, COMPOSITE_APPEARANCE_HAIR), m_profession, &index, &row,
                     m_sex);
    CComponent& hair = m_componentBase[2];
    const uint32_t id =
        IPlayerPick(m_sex ? TYPE_HAIR_SEX1 : TYPE_HAIR_SEX0, row, m_profession, index);
    if (id)
        hair.Set(id, m_sex, m_resolution, pending);
    if (const ConstItemColorRecord* color = GetHairColor(appearance))
        hair.SetPrimaryShift(*color);
}

void CICompositePlayer::BuildBase() {
    bool pending = false;
    SetFace(m_appearance, &pending);
    if (pending)
        m_texturePending |= 1u << 0;
    // Reset before each part, because a part without an id leaves the flag untouched and would
    // inherit the answer of the one before.
    pending = false;
    SetHair(m_appearance, &pending);
    if (pending)
        m_texturePending |= 1u << 2;
    const ConstItemColorRecord* skin = GetSkinColor(m_appearance);
    // Pairs the types with components 3 to 6: i = 1, for example, puts the first id of type 5 into
    // component 4.
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t component = 3 + i;
        const uint32_t id = IPlayerFirstId(s_bodyType[i], m_race, m_profession);
        if (!id)
            continue;
        pending = false;
        m_componentBase[component].Set(id, m_sex, m_resolution, &pending);
        // Build calls RefreshTextures only for components with this bit set.
        if (pending)
            m_texturePending |= 1u << component;
        if (skin)
            m_componentBase[component].SetSecondaryShift(*skin);
    }
}

// ---- Queries ---------------------------------------------------------------------

uint32_t CICompositePlayer::GetProfession() {
    return m_profession;
}

uint32_t CICompositePlayer::GetSex() {
    return m_sex;
}

CICompositePlayer* CICompositePlayer::AsPlayer() {
    return this;
}

bool CICompositePlayer::AcceptLinkModel(HModel model) {
    // Without the create flag each link model is accepted untested.
    return m_createFlags & COMPOSITE_CREATE_VALID_LINKS ? ModelIsValid(model) : true;
}

bool CICompositePlayer::GetSummary(CompositeSummary* summary) {
    *summary = {};
    // The appearance as it was asked for, even when Create substituted another race, sex or
    // profession.
    summary->appearance = m_appearance;
    for (uint32_t slot : s_summarySlots) {
        const ItemCliData& data = m_slotItemData[slot];
        if (!(data.flags & ITEM_FLAG_COMPOSITE))
            continue;
        // Counts only composite items, so the arrays are filled without gaps and an entry's index
        // does not tell its slot.
        const uint32_t n = summary->count++;
        summary->ids[n] = data.modelFileId;
        summary->colors[n] = data.color;
        // An item without the dyed flag reports 0; a dyed one reports its dye byte, or the default
        // when that byte is 0.
        summary->dyes[n] = data.flags & COMPOSITE_ITEM_FLAG_DYED
                               ? (data.dye ? data.dye : COMPOSITE_DEFAULT_DYE)
                               : 0;
    }
    return true;
}

uint32_t CICompositePlayer::GetItemClassFlags(uint32_t slot) {
    ASSERT_MSG(slot < COMPOSITE_ITEM_EQUIP_SLOTS, "slot < arrsize(m_slotItemId)");
    const ItemCliData& data = m_slotItemData[slot];
    if (!data.modelFileId)
        return 0;
    // Other items are linked models, which the base class answers for.
    if (!(data.flags & ITEM_FLAG_COMPOSITE))
        return CIComposite::GetItemClassFlags(slot);
    const uint32_t component = ICompositeComponentOf(data.modelFileId);
    if (component == COMPOSITE_COMPONENTS) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::GetItemClassFlags(): Undefined component for composite item "
               "%u.",
               data.modelFileId);
        return 0;
    }
    ASSERT_MSG(component < COMPOSITE_COMPONENTS, "component < arrsize(m_componentClassIndex)");
    // The item's place in the geometry list of the last Build, which is also where its class flags
    // are. An item that added no geometry there has no index and gives 0.
    const uint32_t index = m_componentClassIndex[component];
    return index != COMPOSITE_NO_CLASS_INDEX ? m_geomClassFlags[index] : 0;
}

// ---- Slots -----------------------------------------------------------------------

void CICompositePlayer::SetComponentMasks(uint32_t setBase, uint32_t clearBase, uint32_t setItem,
                                          uint32_t clearItem) {
    // Bits are cleared first and set afterwards, so a bit named in both ends up set, and clearing
    // 0xFFFF replaces the whole mask. Only components whose bit really changes become dirty:
    // clearing 0x7 from 0xFF leaves 0xF8 and marks 0x7.
    const uint16_t base = uint16_t((m_baseMask & ~clearBase) | setBase);
    const uint16_t item = uint16_t((m_itemMask & ~clearItem) | setItem);
    const uint16_t changed = uint16_t((base ^ m_baseMask) | (item ^ m_itemMask));
    m_baseMask = base;
    m_itemMask = item;
    m_geometryDirty |= changed;
    m_textureDirty |= changed;
    ICompositeLinkPending(this);
}

// Does not link the composite to the pending list; the callers do so afterwards, directly or
// through SetComponentMasks.
void CICompositePlayer::ClearItem(uint32_t component) {
    m_componentItem[component].Clear();
    m_geometryDirty |= 1u << component;
    m_textureDirty |= 1u << component;
}

void CICompositePlayer::AddItem(uint32_t slot) {
    const uint32_t body = m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].modelFileId;
    // A costume slot puts no item into a component here; it only decides which head parts are
    // visible.
    if (slot == COMPOSITE_SLOT_HEAD_COSTUME || slot == COMPOSITE_SLOT_BODY_COSTUME) {
        if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
            ClearItem(1);
            ClearItem(2);
        }
        // Face, hat and hair go for both base and items, so there is no need to look at the hat.
        if (body == COMPOSITE_HOODED_BODY) {
            SetComponentMasks(0, COMPOSITE_HEAD_BITS, 0, COMPOSITE_HEAD_BITS);
            return;
        }
        // All head parts are shown first, to undo what an earlier costume hid, and only then does
        // a hiding hat take the face away again.
        SetComponentMasks(COMPOSITE_HEAD_BITS, 0, COMPOSITE_HEAD_BITS, 0);
        if (IPlayerIsHidingHat(m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].modelFileId))
            SetComponentMasks(0, COMPOSITE_FACE_BIT, 0, COMPOSITE_FACE_BIT);
        return;
    }
    const ItemCliData& data = m_slotItemData[slot];
    ASSERT_MSG(data.modelFileId, "itemData.fileId");
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.modelFileId, data.color, data.flags, data.dye);
    else
        CIComposite::AddItem(slot);
}

// For a composite item setting it again is enough: SetItem keeps loaded textures while the id is
// the same and renews only the tint.
void CICompositePlayer::UpdateItem(uint32_t slot) {
    const ItemCliData& data = m_slotItemData[slot];
    if (data.flags & ITEM_FLAG_COMPOSITE)
        SetItem(data.modelFileId, data.color, data.flags, data.dye);
    else
        CIComposite::UpdateItem(slot);
}

// The slot must still hold the outgoing item, as its data tells which component or which hidden
// parts are concerned.
void CICompositePlayer::RemoveItem(uint32_t slot) {
    const bool hooded =
        m_slotItemData[COMPOSITE_SLOT_BODY_COSTUME].modelFileId == COMPOSITE_HOODED_BODY;
    const bool hat = IPlayerIsHidingHat(m_slotItemData[COMPOSITE_SLOT_HEAD_COSTUME].modelFileId);
    // The hood gives the head parts back, then a hiding hat still worn takes the face. From a base
    // mask of 0xF8 that makes 0xFF and then 0xFE; the other order would show the face.
    if (slot == COMPOSITE_SLOT_BODY_COSTUME) {
        uint32_t base = m_baseMask, item = m_itemMask;
        if (hooded)
            base |= COMPOSITE_HEAD_BITS, item |= COMPOSITE_HEAD_BITS;
        if (hat)
            base &= ~COMPOSITE_FACE_BIT, item &= ~COMPOSITE_FACE_BIT;
        // Clearing 0xFFFF makes the computed values the complete masks, and a single call compares
        // them with the old ones, so only real differences become dirty.
        SetComponentMasks(base, 0xFFFF, item, 0xFFFF);
        return;
    }
    // The mirror case: the hat gives the face back, then a hooded body still worn hides all three
    // head parts.
    if (slot == COMPOSITE_SLOT_HEAD_COSTUME) {
        uint32_t base = m_baseMask, item = m_itemMask;
        if (hat)
            base |= COMPOSITE_FACE_BIT, item |= COMPOSITE_FACE_BIT;
        if (hooded)
            base &= ~COMPOSITE_HEAD_BITS, item &= ~COMPOSITE_HEAD_BITS;
        SetComponentMasks(base, 0xFFFF, item, 0xFFFF);
        return;
    }
    const ItemCliData& data = m_slotItemData[slot];
    if (!(data.flags & ITEM_FLAG_COMPOSITE)) {
        CIComposite::RemoveItem(slot);
        return;
    }
    const uint32_t component = ICompositeComponentOf(data.modelFileId);
    if (component == COMPOSITE_COMPONENTS) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::RemoveItem(): Undefined component for composite item %u.",
               data.modelFileId);
        return;
    }
    ClearItem(component);
    // The hat and hair items come and go together.
    if (component == 2)
        ClearItem(1);
    else if (component == 1)
        ClearItem(2);
    // ClearItem has only set dirty bits, so the link is made here.
    ICompositeLinkPending(this);
}

void CICompositePlayer::SetItem(uint32_t id, uint32_t color, uint32_t itemFlags, uint32_t dye) {
    const CompositeDataItem* record = ICompositeFindItem(id);
    const uint32_t header = record ? record->header : 0;
    // This and the next two refusals come before any change, so a rejected item leaves the
    // component as it was.
    if (CompositeHeaderGetProfession(header) != m_profession) {
        LogMsg(LOG_ERROR, "Composite item %u is not compatible with character profession %u", id,
               m_profession);
        return;
    }
    if (header & COMPOSITE_HEADER_DEV) {
        LogMsg(LOG_ERROR,
               "Composite::ValidateComposite(): Composite item %u marked with DEV flag used in "
               "LIVE build",
               id);
        return;
    }
    const uint32_t component = ICompositeComponentOf(id);
    if (component == COMPOSITE_COMPONENTS) {
        LogMsg(LOG_ERROR, "CICompositePlayer::SetItem(): Undefined component for composite item %u.",
               id);
        return;
    }
    const uint32_t bit = 1u << component;
    CComponent& item = m_componentItem[component];
    // With the same id the textures and geometry are kept, and a mere change of dye loads nothing.
    if (item.m_id != id) {
        bool pending = false;
        item.Set(id, m_sex, m_resolution, &pending);
        if (pending)
            m_texturePending |= bit;
        m_geometryDirty |= bit;
    }
    // The decoded shift goes to both sides, but Blit uses it only where Set found the item can be
    // tinted.
    if (!ConstItemColorIsIdentity(color, itemFlags)) {
        ConstColorShift shift;
        ConstItemColorDecode(color, itemFlags, dye, &shift);
        item.SetItemShift(shift);
    } else {
        // Back to the undyed colour: an earlier dye's tint must go.
        delete item.m_primaryShift;
        delete item.m_secondaryShift;
        // Blit tests these pointers and later calls delete them again, so they must not keep the
        // freed addresses.
        item.m_primaryShift = item.m_secondaryShift = nullptr;
    }
    // The costume tables start at profession 1, which has index 0; professions outside them skip
    // the checks.
    if (m_profession >= 1 && m_profession <= CONST_COSTUME_PROFESSIONS) {
        const uint32_t index = m_profession - 1;
        // Matches here only hide parts. Showing them again is left to AddItem and RemoveItem for
        // the costume slots.
        if (ConstCostumeBodyGetValue(COMPOSITE_HOODED_BODY_SET, 0, index) == id)
            SetComponentMasks(0, COMPOSITE_HEAD_BITS, 0, COMPOSITE_HEAD_BITS);
        for (uint32_t set : s_hidingHatSets)
            if (ConstCostumeHatGetValue(set, index) == id)
                SetComponentMasks(0, COMPOSITE_FACE_BIT, 0, COMPOSITE_FACE_BIT);
    }
    // Set even for an unchanged id, because the tint may be new.
    m_textureDirty |= bit;
    ICompositeLinkPending(this);
}

void CICompositePlayer::ClearItems() {
    for (CComponent& item : m_componentItem)
        item.Clear();
    // Everything is repainted, so that base parts show again where items had covered them. The
    // masks stay as they are.
    m_geometryDirty = m_textureDirty = 0xFFFF;
    ICompositeLinkPending(this);
}

// The emblem is base component 7, which SetEmblem fills.
void CICompositePlayer::ClearEmblem() {
    m_componentBase[7].Clear();
    m_geometryDirty |= 1u << 7;
    m_textureDirty |= 1u << 7;
    ICompositeLinkPending(this);
}

// ---- Appearance and emblem -------------------------------------------------------

bool CICompositePlayer::SetAppearance(uint32_t appearance, float* scale) {
    ASSERT_MSG(m_model, "m_model");
    *scale = ModelGetScale(m_model);
    // One bit per appearance field that differs from the stored value.
    uint32_t changed = 0;
    for (uint32_t field = 0; field < COMPOSITE_APPEARANCE_FIELDS; ++field)
        if (IPlayerField(appearance, field) != IPlayerField(m_appearance, field))
            changed |= 1u << field;
    if (!changed)
        return true;
    // The skeleton and the parts depend on these three, so this model cannot take the change.
    // False is returned with nothing altered, and scale holds the model's current value.
    if (changed & (1u << COMPOSITE_APPEARANCE_PROFESSION | 1u << COMPOSITE_APPEARANCE_RACE |
                   1u << COMPOSITE_APPEARANCE_SEX))
        return false;
    // Uses the sex and profession the model was built with, which may be substitutes.
    const float next = GetScale(appearance, m_sex, m_profession);
    if (changed & 1u << COMPOSITE_APPEARANCE_HEIGHT)
        ModelSetScale(m_model, next);
    *scale = next;
    // The components that show skin: the face and the four body parts, but not the hair.
    if (changed & 1u << COMPOSITE_APPEARANCE_SKIN_COLOR) {
        if (const ConstItemColorRecord* skin = GetSkinColor(appearance))
            for (uint32_t component : {0u, 3u, 4u, 5u, 6u})
                m_componentBase[component].SetSecondaryShift(*skin);
        m_textureDirty = 0xFFFF;
    }
    // A face carries both tints, so a new hair or skin colour sets it again too. Its geometry is
    // dirty only when the face itself changed.
    if (changed & (1u << COMPOSITE_APPEARANCE_FACE | 1u << COMPOSITE_APPEARANCE_HAIR_COLOR |
                   1u << COMPOSITE_APPEARANCE_SKIN_COLOR)) {
        SetFace(appearance, nullptr);
        m_textureDirty |= 1u << 0;
        if (changed & 1u << COMPOSITE_APPEARANCE_FACE)
            m_geometryDirty |= 1u << 0;
    }
    if (changed & (1u << COMPOSITE_APPEARANCE_HAIR_COLOR | 1u << COMPOSITE_APPEARANCE_HAIR)) {
        SetHair(appearance, nullptr);
        m_textureDirty |= 1u << 2;
        if (changed & 1u << COMPOSITE_APPEARANCE_HAIR)
            m_geometryDirty |= 1u << 2;
    }
    // A change of height alone was applied to the model above and needs no build.
    if (m_textureDirty)
        ICompositeLinkPending(this);
    // Stored last, since the comparisons above need the old value; the setters were handed the new
    // one.
    m_appearance = appearance;
    return true;
}

void CICompositePlayer::SetEmblem(uint32_t teamColorId, const GuildCliTabard* tabard) {
    const uint32_t emblem = IPlayerFirstId(TYPE_EMBLEM, m_race, m_profession);
    if (!emblem) {
        LogMsg(LOG_ERROR, "Composite: no emblems found for profession %u", m_profession);
        return;
    }
    HGrTexture sheet = nullptr;
    ModelGetTexture(m_model, COMPOSITE_BLIT_EMBLEM, &sheet, nullptr);
    if (!sheet) {
        LogMsg(LOG_ERROR, "Composite: emblem texture not found in model for profession %u",
               m_profession);
        return;
    }
    // Painted into the model's own sheet at once, not in Build. The sheet handle is needed only
    // for this and is closed right after.
    Composite::ITabardCompose(sheet, m_resolution, teamColorId, tabard);
    HandleClose(sheet);
    // Team colour 0 leaves the material parameter as it was.
    if (teamColorId) {
        uint32_t argb = 0;
        ConstColorGetTeamArgb(&argb, teamColorId);
        // Bytes become fractions and the top byte is ignored: 0xFF8000 gives 1.0, about 0.502 and
        // 0.0.
        const float value[4] = {float((argb >> 16) & 0xFF) / 255.0f,
                                float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
                                0.0f};
        ModelSetMaterialParam(m_model, COMPOSITE_MATERIAL_TEAM, value);
    }
    CComponent& component = m_componentBase[7];
    // Must be compared before Set, which overwrites m_id.
    if (component.m_id != emblem)
        m_geometryDirty |= 1u << 7;
    component.Set(emblem, m_sex, m_resolution, nullptr);
    m_textureDirty |= 1u << 7;
    ICompositeLinkPending(this);
}

// ---- Build -----------------------------------------------------------------------

bool CICompositePlayer::Build() {
    // The head components share their texture regions.
    if (m_textureDirty & COMPOSITE_HEAD_BITS)
        m_textureDirty |= COMPOSITE_HEAD_BITS;
    const bool rv = CIComposite::Build();
    // The base class has to finish in one pass; what this method returns depends on waiting
    // textures alone.
    ASSERT_MSG(rv, "rv");
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const uint32_t bit = 1u << i;
        if (!(m_texturePending & bit))
            continue;
        // Both are called before either result is tested, so an item's textures are swapped even
        // while the base part still waits.
        const bool baseWaits = m_componentBase[i].RefreshTextures();
        const bool itemWaits = m_componentItem[i].RefreshTextures();
        if (baseWaits || itemWaits)
            continue;
        // Only when base and item are both complete is the component marked for repainting; until
        // then its placeholders stay on the sheet.
        m_texturePending &= ~bit;
        m_geometryDirty |= bit;
        m_textureDirty |= bit;
    }
    // Nothing to draw. The result still says whether textures are awaited, so true means no work
    // is left.
    if (!m_geometryDirty && !m_textureDirty)
        return m_texturePending == 0;

    // The geometry list is put together anew below, so old positions no longer count.
    std::memset(m_componentClassIndex, COMPOSITE_NO_CLASS_INDEX, sizeof(m_componentClassIndex));
    uint32_t geometry[COMPOSITE_GEOMETRIES];
    uint32_t count = 0;
    for (uint32_t i = 0; i < COMPOSITE_COMPONENTS; ++i) {
        const uint32_t bit = 1u << i;
        const CComponent& base = m_componentBase[i];
        const CComponent& item = m_componentItem[i];
        const bool baseShows = (m_baseMask & bit) && base.m_id;
        const bool itemShows = (m_itemMask & bit) && item.m_id;
        bool overlay = false;
        const uint32_t itemGeometry = itemShows ? item.GetGeometry(&overlay) : 0;
        if (baseShows) {
            bool baseOverlay = false;
            const uint32_t baseGeometry = base.GetGeometry(&baseOverlay);
            // Item geometry takes the place of the base geometry unless it is an overlay. With
            // base 100 and item 200 the list gets 200 alone, or 100 and 200 for an overlay; an
            // item without geometry leaves 100.
            if (baseGeometry && !(itemShows && itemGeometry && !overlay))
                geometry[count++] = baseGeometry;
            // The base is painted even when its geometry was replaced, and before the item, so the
            // item's texture lies on top.
            if (m_textureDirty & bit)
                base.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
        if (itemShows) {
            if (itemGeometry) {
                // Taken before the count goes up, so it is the index of the entry written next.
                m_componentClassIndex[i] = uint8_t(count);
                geometry[count++] = itemGeometry;
            }
            if (m_textureDirty & bit)
                item.Blit(m_model, m_profession, m_sex, i, m_resolution);
        }
    }
    // When only textures are dirty the model keeps its geometry, and the class flags from the last
    // call still fit the indices. An empty list is not sent.
    if (count && m_geometryDirty)
        ModelSetGeometryIds(m_model, count, geometry, m_geomClassFlags);
    // Components that still wait keep their bit in m_texturePending and become dirty again once
    // their files arrive.
    m_geometryDirty = m_textureDirty = 0;
    return m_texturePending == 0;
}

// ---- Item models -----------------------------------------------------------------

uint32_t CICompositePlayer::GetCompositeGeometry(uint32_t id, CICompositePlayer* player) {
    // Without a player, sex 0 is assumed.
    return ICompositeGetCompositeGeometry(id, player ? player->m_sex : 0);
}

HModel CICompositePlayer::CreateItemModel(CICompositePlayer* player, uint32_t itemId,
                                          const Coord3f* position) {
    ASSERT_MSG(itemId, "itemId");
    const ItemCliData* data = ItemCliGetData(itemId);
    if (!data)
        return nullptr; // an id the item client does not know
    ASSERT_MSG(data->flags & ITEM_FLAG_COMPOSITE, "data.flags & ITEM_FLAG_COMPOSITE");
    const uint32_t id = data->modelFileId;
    if (!CompositeIsItem(id)) {
        LogMsg(LOG_ERROR, "CICompositePlayer::CreateItemModel(): Composite id %u is not an item.",
               id);
        return IPlayerPlaceholderModel(position);
    }
    const CompositeDataItem& record = CompositeDataGetItem(id);
    char16_t path[FILE_ID_MAX_PATH];
    // A geometry that is not tied to a sex is loaded as a plain model file, without a skeleton,
    // sheets or a tint.
    if (const uint32_t any = record.file[COMPOSITE_SLOT_GEOMETRY_ANY]) {
        ICompositeFilePath(any, path);
        return ModelCreateFromFile(path, position);
    }
    uint32_t sex = player ? player->m_sex : 0;
    uint32_t geometry = record.file[IPlayerGeometrySlot(sex)];
    if (!geometry) {
        // The other sex's geometry, on that sex's skeleton.
        sex ^= 1;
        geometry = record.file[IPlayerGeometrySlot(sex)];
    }
    if (!geometry) {
        LogMsg(LOG_ERROR,
               "CICompositePlayer::CreateItemModel(): No geometry defined for composite id %u.",
               id);
        return IPlayerPlaceholderModel(position);
    }
    // The item's own profession decides the skeleton, not that of the player.
    const uint32_t profession = CompositeHeaderGetProfession(record.header);
    uint32_t skeleton = 0;
    if (profession < CHAR_PROFESSIONS) {
        // Chapters count from 1 and rows from 0, so chapter 3 reads row 2; chapter 0 also uses row
        // 0.
        const uint32_t chapter = ConstCharGetProfessionChapter(profession);
        skeleton = IPlayerSkeleton(TYPE_SKELETON, chapter ? chapter - 1 : 0, profession, sex);
    }
    if (!skeleton) {
        LogMsg(LOG_ERROR, "Composite: Failed to find skeleton for composite item %u", id);
        return IPlayerPlaceholderModel(position);
    }
    // Resolution 1 is half size. The sheets, the part textures and the blit below all use it, so
    // they must be changed together.
    HModel model = CreateSkeletonModel(skeleton, 1, position, COMPOSITE_MODEL_ARMOR_ONLY);
    ModelSetGeometryIds(model, 1, &geometry);
    const uint32_t component = ICompositeComponentOf(id);
    // An item without a component still gives a model, just without its textures painted on.
    if (component < COMPOSITE_COMPONENTS) {
        // A temporary component used only for painting. It goes through Init and Clear by hand, as
        // it would otherwise start with random pointers and leak its textures and shifts.
        CComponent paint;
        paint.Init();
        paint.Set(id, sex, 1, nullptr);
        if (!ConstItemColorIsIdentity(data->color, data->flags)) {
            ConstColorShift shift;
            ConstItemColorDecode(data->color, data->flags, data->dye, &shift);
            paint.SetItemShift(shift);
        }
        paint.Blit(model, profession, sex, component, 1);
        paint.Clear();
    }
    return model;
}
