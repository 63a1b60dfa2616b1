/*
 * Decides what a character visibly carries and wears, and applies it to its model. Free functions
 * and lookup tables turn an item type or a status word into a stance, a sound class, link points
 * and replacement model files; the CChar methods record those results and act on them. Worn items
 * go to the composite through a replaceable call table, while extra models are created, linked to
 * the character's model and kept in m_linkObjects until freed. Equipping and removing store the
 * items and style first, because the override and alternate weapon steps read that stored state
 * together with the status bits. Glow, tabard and team colour are refreshed from the character
 * flags, the team data and the map's mission flags.
 */
#include "Kv/AgentView/AvCharAppearance.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSound.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Both scale bounds are exclusive: a scale equal to either one is rejected by AvCharCheckScale.
constexpr float SCALE_MIN = 0.05f;
// Tested against the map's mission flags. While it is clear, tabards are given colour 0 and
// characters that aren't players get no team glow.
constexpr uint32_t AV_APPEARANCE_TEAM_COLORS = 0x40000;
constexpr float SCALE_MAX = 20.0f;

} // namespace

// Folds three cases into AV_WEAPON_NONE: item 0, an item that does not validate, and an item
// without data. Callers can therefore switch on the result without checking the item themselves.
uint32_t AvCharItemWeaponType(uint32_t item) {
    if (!item || !ItemCliValidate(item))
        return AV_WEAPON_NONE;
    const ItemCliData* data = ItemCliGetData(item);
    return data ? data->type : AV_WEAPON_NONE;
}

// Each pair is stance, then sound class. Types missing from the switch keep {0, 0}, and only type
// 6 looks at altStance.
AvWeaponStyle AvCharWeaponStyle(uint32_t mainType, uint32_t offType, bool altStance,
                                uint32_t attackKind) {
    AvWeaponStyle style = {0, 0};
    switch (mainType) {
    case 2:
        style = {2, 2};
        break;
    case 5:
        style = {4, 1};
        break;
    case 6:
        style = {uint8_t(altStance ? 3 : 6), 0};
        break;
    case 15:
        style = {3, 3};
        break;
    case 22: // ranged: the sound class is the impact sound kind of the attack
        style = {7, uint8_t(AvSoundKindFromType(attackKind))};
        break;
    case 26:
        style = {8, uint8_t(AvSoundKindFromType(attackKind))};
        break;
    case 27:
        style = {2, 7};
        break;
    case 28:
    case 42:
        style = {5, 0};
        break;
    case 32:
        style = {9, 4};
        break;
    case 35:
        style = {10, 5};
        break;
    case 36:
        style = {11, 6};
        break;
    default:
        break;
    }
    // Runs after the switch because a shield replaces just the stance and keeps the sound class:
    // type 15 with a shield goes from {3, 3} to {1, 3}. Types 22 and 36 keep their own stance.
    if (offType == AV_WEAPON_SHIELD && mainType != 22 && mainType != 36)
        style.stance = 1;
    return style;
}

// The alternate stance and attack kind are queried only once the main item has given a known type,
// so those calls are not made for an empty or unvalidated item.
AvWeaponStyle AvCharItemWeaponStyle(uint32_t mainItem, uint32_t offItem) {
    const uint32_t mainType = AvCharItemWeaponType(mainItem);
    const uint32_t offType = AvCharItemWeaponType(offItem);
    const bool known = mainType != AV_WEAPON_NONE;
    return AvCharWeaponStyle(mainType, offType, known && ItemCliIsAltStance(mainItem),
                             known ? ItemCliGetAttackKind(mainItem) : 0);
}

bool AvCharLinkKindIsPair(uint32_t kind) {
    return kind == AV_LINK_EMOTE || kind == AV_LINK_ALT_PAIR;
}

// Kinds with a fixed point ignore modelKey; the remaining kinds use it, or the default key when it
// is 0. For the pair kinds index picks the hand: 0 is the off hand, 1 the main hand.
uint32_t AvCharLinkPointKey(uint32_t kind, uint32_t index, uint32_t modelKey,
                            const CCharAnim* anim) {
    uint32_t key;
    switch (kind) {
    case AV_LINK_ATTACK:
    case AV_LINK_MAIN_HAND:
        key = AV_LINK_KEY_MAIN_HAND;
        break;
    case AV_LINK_MISSION:
        key = AV_LINK_KEY_MISSION;
        break;
    case AV_LINK_STATUS_MARK:
        key = AV_LINK_KEY_DEFAULT;
        break;
    case AV_LINK_EMOTE:
    case AV_LINK_ALT_PAIR:
        key = index ? AV_LINK_KEY_MAIN_HAND : AV_LINK_KEY_OFF_HAND;
        break;
    case AV_LINK_OFF_HAND:
        key = AV_LINK_KEY_OFF_HAND;
        break;
    case AV_LINK_OFF_HAND_ALT:
        key = AV_LINK_KEY_OFF_HAND_ALT;
        break;
    default:
        key = modelKey ? modelKey : AV_LINK_KEY_DEFAULT;
        break;
    }
    // An animation without the chosen point falls back to the default key. With a null anim the
    // key is returned unchecked.
    if (anim && !CharAnimHasLinkKey(anim, key))
        key = AV_LINK_KEY_DEFAULT;
    return key;
}

// Reads two independent fields of the status word: k from bits 16 to 23 and v from bits 24 to 30.
// v is applied second and can replace what k chose. With status 0x02010000 and main type 2, k = 1
// gives stance 11 and main file 369360, then v = 2 changes the stance to 9 and adds off file
// 230701, while the main file stays.
AvWeaponOverride AvCharWeaponOverride(uint32_t status, uint32_t mainType) {
    const uint32_t k = (status >> 16) & 0xFF;
    const uint32_t v = (status >> 24) & 0x7F;
    // The starting values mean no change: stance -1 leaves the stance alone, and a file of 0 lets
    // the real item show in that hand.
    AvWeaponOverride o = {false, -1, 0, 0, 0};
    switch (k) {
    case 1:
        o.stance = 11;
        o.mainFile = 369360;
        break;
    case 2:
        o.stance = 1;
        o.mainFile = 369359;
        o.offFile = 369356;
        o.offKind = AV_LINK_OFF_HAND_ALT;
        break;
    case 3:
        // This override exists only for main types 2 and 27. For others stop is returned at once,
        // so v is not looked at either.
        if (mainType != 2 && mainType != 27) {
            o.stop = true;
            return o;
        }
        o.stance = 1;
        o.mainFile = 14392;
        break;
    case 4:
        o.stance = 9;
        o.mainFile = 14392;
        o.offFile = 158394;
        o.offKind = AV_LINK_OFF_HAND;
        break;
    case 5:
        o.stance = 2;
        o.mainFile = 14392;
        break;
    default:
        break;
    }
    if (v == 1) {
        o.offFile = 175885;
        o.offKind = AV_LINK_OFF_HAND;
    } else if (v == 2 && mainType == 2) {
        o.stance = 9;
        o.offFile = 230701;
        o.offKind = AV_LINK_OFF_HAND;
    }
    return o;
}

// Gives the replacement file and the link kind that places it. A file of 0 means the type has no
// alternate model, which ApplyAlternateWeapon tests before it hides the item.
AvAlternateWeapon AvCharAlternateWeapon(uint32_t mainType) {
    switch (mainType) {
    case 2:
        return {153621, AV_LINK_MAIN_HAND};
    case 5:
        return {153624, AV_LINK_OFF_HAND};
    case 15:
        return {153627, AV_LINK_OFF_HAND};
    case 22:
        return {153630, AV_LINK_MAIN_HAND};
    case 26:
        return {153633, AV_LINK_MAIN_HAND};
    case 27:
        return {153636, AV_LINK_MAIN_HAND};
    case 32:
        return {164529, AV_LINK_ALT_PAIR};
    case 35:
        return {265607, AV_LINK_OFF_HAND};
    case 36:
        return {265608, AV_LINK_MAIN_HAND};
    default:
        return {0, 0};
    }
}

// Out-of-range values are moved to the nearest float inside the open range, so the result passes
// the same test if checked again. A scale of 25 becomes the float just below 20, and 0.05 itself
// becomes the one just above it.
float AvCharCheckScale(float scale) {
    if (scale > SCALE_MIN && scale < SCALE_MAX)
        return scale;
    AvLog(2, "Composite scale %f outside (0.05, 20)", double(scale));
    if (!(scale > SCALE_MIN)) // NaN too
        return std::nextafter(SCALE_MIN, SCALE_MAX);
    return std::nextafter(SCALE_MAX, SCALE_MIN);
}

// Updates only the recorded items, types, stance and sound class. It does not touch the composite,
// so callers follow it with SetSlotItem or one of the Apply methods.
void IAgentView::CChar::SetWeapons(uint32_t mainItem, uint32_t offItem) {
    m_weaponItem[0] = mainItem;
    m_weaponItem[1] = offItem;
    m_weaponType[0] = uint8_t(AvCharItemWeaponType(mainItem));
    m_weaponType[1] = uint8_t(AvCharItemWeaponType(offItem));
    const AvWeaponStyle style = AvCharItemWeaponStyle(mainItem, offItem);
    // The old stance is saved before it is overwritten because RestartBaseAnimation takes the
    // previous one.
    const uint32_t stance = m_stance;
    m_stance = style.stance;
    m_weaponSoundClass = style.soundClass;
    RestartBaseAnimation(stance);
}

// Asks the model for its own link point only for kinds without a fixed key. The listed cases
// mirror the fixed cases in AvCharLinkPointKey, so the two switches should be kept in step.
uint32_t IAgentView::CChar::GetLinkPointKey(uint32_t kind, HModel model, uint32_t index) const {
    bool ownKey = true;
    switch (kind) {
    case AV_LINK_ATTACK:
    case AV_LINK_MISSION:
    case AV_LINK_STATUS_MARK:
    case AV_LINK_EMOTE:
    case AV_LINK_ALT_PAIR:
    case AV_LINK_OFF_HAND:
    case AV_LINK_MAIN_HAND:
    case AV_LINK_OFF_HAND_ALT:
        ownKey = false;
        break;
    default:
        break;
    }
    const uint32_t modelKey = ownKey && model ? AvModel().getLinkPoint(model) : 0;
    return AvCharLinkPointKey(kind, index, modelKey, AnimData());
}

// Creates one model, or two for a pair kind, and links it to the character. Flag 1 returns a live
// object that already has this kind and key, and flag 2 skips the preload that can otherwise make
// the call fail. The result is null if the character is shown dead, has no model or the file is 0.
// The object belongs to m_linkObjects, so callers must not free it.
IAgentView::LinkObject* IAgentView::CChar::AttachObject(uint32_t kind, uint32_t key,
                                                        uint32_t fileId, float scale,
                                                        uint32_t flags) {
    if (IsShownDead() || !fileId || !m_model)
        return nullptr;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    if (!(flags & 2) && !AvModel().preload(path))
        return nullptr;
    if (flags & 1)
        for (LinkObject* object : m_linkObjects)
            if (object->kind == kind && object->key == key && !object->detaching)
                return object;
    // The free and detach loops look at both model entries, so the entry that a one-model kind
    // leaves unset has to read as null.
    auto* object = new (MemAlloc(sizeof(LinkObject), MEM_FLAG_ZERO)) LinkObject;
    object->kind = kind;
    object->key = key;
    m_linkObjects.Add(object);
    // The file scale of the character's model takes precedence over the argument unless it is
    // exactly 1: with a file scale of 1.5 and an argument of 1.0, the object is scaled by 1.5.
    const float fileScale = AvModel().getFileScale(m_model);
    const float use = fileScale != 1.0f ? fileScale : scale;
    const Coord3f origin = {0, 0, 0};
    for (uint32_t i = 0; i < (AvCharLinkKindIsPair(kind) ? 2u : 1u); ++i) {
        HModel model = AvModel().create(path, &origin, 2);
        if (use != 1.0f)
            AvModel().setScale(model, use);
        AvModel().setGroup(model, 2);
        // The key is stored because it depends on the current animation; unlinking later must name
        // the point that was used here, not one worked out afresh.
        object->linkKey[i] = GetLinkPointKey(kind, model, i);
        AvModel().link(m_model, object->linkKey[i], model, 2);
        object->model[i] = model;
    }
    return object;
}

// Unlinks and closes the object's models, frees its memory and closes the gap in the array.
// Entries above index move down by one, which is why loops that call this run from the end.
void IAgentView::CChar::FreeLinkObject(uint32_t index) {
    LinkObject* object = m_linkObjects[index];
    for (uint32_t i = 0; i < 2; ++i)
        if (object->model[i]) {
            // Without a character model there is nothing to unlink from, but the attached model
            // must still be closed.
            if (m_model)
                AvModel().unlink(m_model, object->linkKey[i], object->model[i]);
            AvModel().close(object->model[i]);
        }
    // Pairs with MemAlloc and runs no destructor, so a member that needed one would not be cleaned
    // up.
    MemFree(object);
    for (uint32_t i = index + 1; i < m_linkObjects.Count(); ++i)
        m_linkObjects[i - 1] = m_linkObjects[i];
    m_linkObjects.Shrink(m_linkObjects.Count() - 1);
}

// A key of 0 matches every key of the kind. Objects with no emitter life left are freed at once;
// the others stay in the array marked as detaching, and are skipped here on later calls so that no
// second trigger is added.
void IAgentView::CChar::DetachObject(uint32_t kind, uint32_t key) {
    for (uint32_t i = m_linkObjects.Count(); i-- > 0;) {
        LinkObject* object = m_linkObjects[i];
        if (object->kind != kind || (key && object->key != key) || object->detaching)
            continue;
        // Ends up as the longest remaining life of the object's models, so with 0.4 and 1.2 the
        // pair is kept for 1.2.
        float life = 0;
        for (HModel model : object->model)
            if (model)
                life = std::max(life, AvModel().stopEmitters(model, false));
        if (life > 0) // frees it when its particles are gone
            AddTrigger(life, AV_CHAR_TRIGGER_FREE_DETACHED, object->kind, object->key);
        if (life <= 0)
            FreeLinkObject(i);
        else
            object->detaching = 1;
    }
}

// Works on every kind except keptKind. With immediate set, life stays 0 and everything else is
// freed now, including objects that are already detaching, which this loop does not skip.
void IAgentView::CChar::DetachAllObjects(bool immediate, uint32_t keptKind) {
    for (uint32_t i = m_linkObjects.Count(); i-- > 0;) {
        LinkObject* object = m_linkObjects[i];
        if (object->kind == keptKind)
            continue;
        float life = 0;
        if (!immediate)
            for (HModel model : object->model)
                if (model)
                    life = std::max(life, AvModel().stopEmitters(model, false));
        if (life > 0) // frees it when its particles are gone
            AddTrigger(life, AV_CHAR_TRIGGER_FREE_DETACHED, object->kind, object->key);
        if (life <= 0)
            FreeLinkObject(i);
        else
            object->detaching = 1;
    }
}

// Matches on the kind and key that were handed to the trigger. The detaching test protects an
// object attached again under the same pair while the old one was still fading.
void IAgentView::CChar::FreeDetachedObjects(uint32_t kind, uint32_t key) {
    for (uint32_t i = m_linkObjects.Count(); i-- > 0;)
        if (m_linkObjects[i]->detaching && m_linkObjects[i]->kind == kind &&
            m_linkObjects[i]->key == key)
            FreeLinkObject(i);
}

namespace {

const AvCharCompositeCalls s_noComposites = {
    [](HHandle, uint32_t, uint32_t, uint32_t) {},
    [](HHandle, uint32_t) { return 0u; },
    [](HHandle) {},
    [](HHandle, const GuildCliTabard*, uint32_t) {},
    [](HHandle, uint32_t) {},
    [](AgentId, uint32_t, const Coord3f*, HModel* model, float* scale) -> HHandle {
        *model = nullptr;
        *scale = 1;
        return nullptr;
    },
    [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model, float* scale) -> HHandle {
        *model = nullptr;
        *scale = 1;
        return nullptr;
    },
    [](HHandle, uint32_t, uint32_t, uint32_t) {},
    [](HHandle) {},
    [](HHandle) -> HModel { return nullptr; },
    [](HHandle composite) {
        if (composite)
            HandleClose(composite);
    },
    [](HHandle, uint32_t, uint32_t) -> HModel { return nullptr; },
    [](HHandle, uint32_t) { return 0u; },
};
const AvCharCompositeCalls* s_compositeCalls = &s_noComposites;

} // namespace

// Stores the pointer and does not copy the table, so the table must stay alive while it is set.
// Null brings back the do-nothing calls, so AvCharComposite can always return a reference.
void AvCharSetCompositeCalls(const AvCharCompositeCalls* calls) {
    s_compositeCalls = calls ? calls : &s_noComposites;
}

const AvCharCompositeCalls& AvCharComposite() {
    return *s_compositeCalls;
}

// Weapon slots are also written to the transform composite, so the weapons match in both; other
// slots go to the normal composite only.
void IAgentView::CChar::SetSlotItem(uint32_t slot, uint32_t item) {
    if (m_composite)
        AvCharComposite().setSlotItem(m_composite, slot, item, 0);
    if (slot < AV_WEAPON_SLOTS && m_transformComposite)
        AvCharComposite().setSlotItem(m_transformComposite, slot, item, 0);
}

// Lists the link kinds that the override and alternate weapon tables can attach. A kind newly used
// in those tables has to be added here, or its old model would remain after a change.
void IAgentView::CChar::DetachWeaponModels() {
    for (uint32_t kind :
         {AV_LINK_ALT_PAIR, AV_LINK_OFF_HAND, AV_LINK_MAIN_HAND, AV_LINK_OFF_HAND_ALT})
        DetachObject(kind, 0);
}

// Rebuilds both hands from the stored items and the status word. The old models are detached
// first, so calling it again replaces them and does not stack them.
void IAgentView::CChar::ApplyWeaponOverride() {
    DetachWeaponModels();
    const uint32_t status = m_dataVisible.status;
    const uint32_t k = (status >> 16) & 0xFF;
    // With both hands empty there is nothing to replace, except for k = 5, which shows its model
    // and stance without any item.
    if (!m_weaponItem[0] && !m_weaponItem[1] && k != 5)
        return;
    // Main type 6 is exempt from overrides. Here, as when no override bit is set, the real items
    // return to their slots and SetWeapons restores their own stance.
    if (m_weaponType[0] == 6 || !(status & AV_STATUS_OVERRIDE_MASK)) {
        SetSlotItem(0, m_weaponItem[0]);
        SetSlotItem(1, m_weaponItem[1]);
        SetWeapons(m_weaponItem[0], m_weaponItem[1]);
        return;
    }
    const AvWeaponOverride o = AvCharWeaponOverride(status, m_weaponType[0]);
    if (o.stop)
        return;
    // The slot is emptied before the replacement is attached, so the item and the replacement
    // don't show in the same hand. m_weaponItem keeps the real item for restoring it later.
    if (o.mainFile) {
        SetSlotItem(0, 0);
        AttachObject(AV_LINK_MAIN_HAND, 0, o.mainFile, 1.0f, 0);
    } else {
        SetSlotItem(0, m_weaponItem[0]);
    }
    if (o.offFile) {
        SetSlotItem(1, 0);
        AttachObject(o.offKind, 0, o.offFile, 1.0f, 0);
    } else {
        SetSlotItem(1, m_weaponItem[1]);
    }
    // Sets the stance directly, leaving the recorded items, types and sound class as they are.
    if (o.stance >= 0) {
        const uint32_t stance = m_stance;
        m_stance = uint8_t(o.stance);
        RestartBaseAnimation(stance);
    }
}

// An active override takes precedence, so this leaves the models alone while one is set. Only slot
// 0 is written, even where the replacement is linked to the off hand.
void IAgentView::CChar::ApplyAlternateWeapon() {
    if (m_dataVisible.status & AV_STATUS_OVERRIDE_MASK)
        return;
    DetachWeaponModels();
    if (!m_weaponItem[0])
        return;
    if (m_weaponType[0] != 6 && (m_dataVisible.status & AV_STATUS_ALT_WEAPON)) {
        const AvAlternateWeapon w = AvCharAlternateWeapon(m_weaponType[0]);
        if (!w.file)
            return;
        SetSlotItem(0, 0);
        AttachObject(w.kind, 0, w.file, 1.0f, 0);
        return;
    }
    SetSlotItem(0, m_weaponItem[0]);
}

// Items that fail validation are logged and ignored, leaving the current equipment in place.
void IAgentView::CChar::EquipItem(uint32_t slot, uint32_t item) {
    if (!ItemCliValidate(item)) {
        AvLogAgent(2, GetDisplayName(), u"(AgentId=%d) equipped unreported item #%d", m_agentId,
                   item);
        return;
    }
    if (slot < AV_WEAPON_SLOTS) {
        // Must come before the Apply calls, which read the new item and type from the character.
        // The hand not being changed is passed its current item again.
        SetWeapons(slot == 0 ? item : m_weaponItem[0], slot == 1 ? item : m_weaponItem[1]);
        if (m_dataVisible.status & AV_STATUS_OVERRIDE_MASK) {
            ApplyWeaponOverride();
            return;
        }
        // The alternate model depends only on the main hand, so an off-hand item falls through to
        // the plain slot update.
        if (slot == 0 && (m_dataVisible.status & AV_STATUS_ALT_WEAPON)) {
            ApplyAlternateWeapon();
            return;
        }
    }
    SetSlotItem(slot, item);
}

// Does nothing for a slot outside the weapon slots or one with no recorded weapon type.
void IAgentView::CChar::RemoveWeapon(uint32_t slot) {
    if (slot >= AV_WEAPON_SLOTS || m_weaponType[slot] == AV_WEAPON_NONE)
        return;
    SetWeapons(slot == 0 ? 0 : m_weaponItem[0], slot == 1 ? 0 : m_weaponItem[1]);
    if (m_dataVisible.status & AV_STATUS_OVERRIDE_MASK) {
        ApplyWeaponOverride();
        // ApplyWeaponOverride can return early, for example when both hands are now empty, without
        // writing the slot. Clearing it here keeps the removed item from staying visible.
        if (!m_weaponItem[slot])
            SetSlotItem(slot, 0);
        return;
    }
    if (slot == 0 && (m_dataVisible.status & AV_STATUS_ALT_WEAPON)) {
        ApplyAlternateWeapon();
        // Needed because ApplyAlternateWeapon returns before writing slot 0 when there is no main
        // item.
        if (!m_weaponItem[0])
            SetSlotItem(0, 0);
        return;
    }
    SetSlotItem(slot, 0);
}

void IAgentView::CChar::ShowStatusModel(uint32_t index) {
    // The index arrives from the server.
    if (index >= CONST_NPC_BANGS) {
        AvLog(2, "Unknown status mark %u", index);
        return;
    }
    const ConstNpcBang* bang = ConstNpcBangGetData(index);
    const uint32_t classFlags = ClassRecord().flags;
    // Class flag 0x40 is tested first, so it decides the file when 0x80 is set as well.
    const uint32_t file = classFlags & 0x40   ? bang->fileId[1]
                          : classFlags & 0x80 ? bang->fileId[2]
                                              : bang->fileId[0];
    // The file id serves as the key, so marks with another file are detached while a matching one
    // is left for AttachObject to reuse.
    for (uint32_t i = m_linkObjects.Count(); i-- > 0;)
        if (m_linkObjects[i]->kind == AV_LINK_STATUS_MARK && m_linkObjects[i]->key != file)
            DetachObject(AV_LINK_STATUS_MARK, m_linkObjects[i]->key);
    // Flags 3 combine reuse of an existing mark with skipping the preload, so showing the same
    // mark twice does not create a second model.
    AttachObject(AV_LINK_STATUS_MARK, file, file, 1.0f, 3);
    m_charFlags |= AV_CHAR_STATUS_MODEL;
    AvManagerRetestMasks(this);
}

void IAgentView::CChar::HideStatusModel() {
    DetachObject(AV_LINK_STATUS_MARK, 0);
    m_charFlags &= ~uint32_t(AV_CHAR_STATUS_MODEL);
    AvManagerRetestMasks(this);
}

// The flags are set before the model test, so the glow is recorded even without a model.
// AV_CHAR_GLOW_KEEP stops RefreshTeamColors from removing the effect when no team colour applies.
void IAgentView::CChar::SetGlow(uint32_t glowId) {
    if (glowId >= CONST_GLOWS) {
        AvLog(2, "Unknown glow %u", glowId);
        return;
    }
    const ConstGlow* glow = ConstGlowGetData(glowId);
    m_charFlags |= AV_CHAR_GLOW | AV_CHAR_GLOW_KEEP;
    if (!m_model)
        return;
    AvModel().effectAdd(m_model, 10);
    // Maps channels from 0 to 255 onto 0 to 1, so 51 becomes 0.2; alpha is fixed at 1.
    const float colour[4] = {glow->color[0] / 255.0f, glow->color[1] / 255.0f,
                             glow->color[2] / 255.0f, 1.0f};
    AvModel().setMaterialParam(m_model, 0, colour);
}

// Players show their team through the composite's tabard or team colour, other characters through
// a glow on the model. Nothing happens until AV_FLAG_POSED is set.
void IAgentView::CChar::RefreshTeamColors() {
    if (!(m_flags & AV_FLAG_POSED))
        return;
    const bool teamOn = (AvMapGetMissionFlags() & AV_APPEARANCE_TEAM_COLORS) != 0;
    uint32_t c = m_data ? m_data->teamColor : 0;
    // A team colour on a map with team colours shows the cape even when the player has hidden it.
    const bool capeShows = (teamOn && c) || !(m_charFlags & AV_CHAR_CAPE_HIDDEN);
    if (!capeShows)
        c = 0;
    if (IsPlayer()) {
        if (m_composite) {
            AvCharComposite().clearTabard(m_composite);
            if (capeShows) {
                const GuildCliTabard* tabard =
                    m_data ? GuildCliGuildGetTabard(m_data->guild) : nullptr;
                if (tabard)
                    AvCharComposite().setTabard(m_composite, tabard, teamOn ? c : 0);
                else if (c)
                    AvCharComposite().setTeamColor(m_composite, c);
            }
        }
    } else if (c && teamOn && AvMapGetKind() == MISSION_MAP_GAME) {
        // The flag keeps the effect from being added again on each refresh; the colour below is
        // still updated every time.
        if (!(m_charFlags & AV_CHAR_GLOW)) {
            AvModel().effectAdd(m_model, 10);
            m_charFlags |= AV_CHAR_GLOW;
        }
        uint32_t argb = 0;
        ConstColorGetTeamArgb(&argb, c);
        // Unpacks ARGB into red, green, blue, alpha order: 0xFF336699 gives 0.2, 0.4, 0.6 and 1.
        const float colour[4] = {float(argb >> 16 & 0xFF) / 255, float(argb >> 8 & 0xFF) / 255,
                                 float(argb & 0xFF) / 255, float(argb >> 24) / 255};
        AvModel().setMaterialParam(m_model, 0, colour);
    } else {
        // A glow requested through SetGlow carries the keep flag and stays on the model.
        if ((m_charFlags & AV_CHAR_GLOW) && !(m_charFlags & AV_CHAR_GLOW_KEEP))
            AvModel().effectRemove(m_model, 10);
        m_charFlags &= ~uint32_t(AV_CHAR_GLOW);
    }
    if (IsLabelled())
        RefreshLabel();
}

// Refreshes only if the flag really changed, so repeated calls with the same value cost nothing.
void IAgentView::CChar::SetCapeShown(bool shown) {
    const uint32_t old = m_charFlags;
    if (shown)
        m_charFlags &= ~uint32_t(AV_CHAR_CAPE_HIDDEN);
    else
        m_charFlags |= AV_CHAR_CAPE_HIDDEN;
    if (old != m_charFlags)
        RefreshTeamColors();
}

// Builds a separate model and composite and hands both back through the pointers. A transformation
// wins over the player's own look, and other characters are built from m_classWord.
void IAgentView::CChar::CreatePreviewModel(HModel* model, HHandle* composite) {
    const Coord3f origin = {0, 0, 0};
    float scale = 1;
    *model = nullptr;
    if (m_transformClass) {
        *composite = AvCharComposite().createMonsterFromAgent(m_agentId, m_transformClass, &origin,
                                                              model, &scale);
    } else if (IsPlayer()) {
        *composite =
            AvCharComposite().createPlayer(0, 0, ClassRecord().appearance, &origin, model, &scale);
        // Copies what the live composite holds at this moment, not the recorded weapons, so a slot
        // emptied for a replacement model is empty in the preview too.
        if (*composite && m_composite)
            for (uint32_t slot = 0; slot < AV_COMPOSITE_SLOTS; ++slot)
                AvCharComposite().setSlotItem(*composite, slot,
                                              AvCharComposite().getSlotItem(m_composite, slot), 0);
    } else {
        *composite = AvCharComposite().createMonsterFromAgent(m_agentId, m_classWord, &origin,
                                                              model, &scale);
    }
    // The create calls may leave the model null, as the default call table does.
    if (*model)
        AvModel().setSequence(*model, AV_PREVIEW_SEQUENCE, 0);
}
