// Building a character view's composite model, its equipment refresh and the
// transformation into another class's composite.
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/Mission/Cli/MsCliApi.h"

using IAgentView::CChar;

namespace {

constexpr uint32_t AV_COMPOSITE_OWN = 0x2; // the own character's model flag
constexpr uint32_t AV_EFFECT_HIT_FLASH = 8;
constexpr uint32_t AV_ENTRY_MODEL_FLAGS = 2;
constexpr uint32_t AV_ENTRY_LINK_FLAGS = 2;

// Read by AvCharCompositeDetail at build time, so setting it rebuilds nothing by itself: a
// composite keeps its detail until BuildComposite runs again.
bool s_playerResolution = false;

} // namespace

void AvCharSetPlayerResolution(bool full) {
    s_playerResolution = full;
}

// The three conditions are joined before the choice, so one of them is enough for detail 0. An own
// character in an outpost without the preference still gets 0, another player there gets 1.
uint32_t AvCharCompositeDetail(bool own) {
    return own || AvMapGetKind() == MISSION_MAP_GAME || s_playerResolution ? 0 : 1;
}

bool AvCharRegionHasMissionObject(uint32_t region) {
    return region == 3 || region == 19;
}

// BuildComposite and ClearTransform call this after they have detached the objects; SetTransform
// does not.
void CChar::AttachMissionObject() {
    if (IsPlayer() && AvCharRegionHasMissionObject(AvMapGetMissionRegion()))
        AttachObject(AV_LINK_MISSION, 0, AV_MISSION_OBJECT_FILE, 1.0f, 2);
}

// Rebuilds the base composite from scratch. The old animation data and composite are released and
// their pointers nulled first, so the early return below leaves no dangling pointer behind.
void CChar::BuildComposite() {
    const AvCharCompositeCalls& cps = AvCharComposite();
    const AvCharClient& client = AvCharGetClient();
    DetachAllObjects(true, AV_LINK_KEPT);
    if (m_animData) {
        CharAnimRelease(m_animData);
        m_animData = nullptr;
    }
    if (m_composite) {
        cps.close(m_composite);
        m_composite = nullptr;
    }
    const bool own = (m_charFlags & AV_CHAR_OWN) != 0;
    const uint32_t createFlags = own ? AV_COMPOSITE_OWN : 0;
    const uint32_t detail = AvCharCompositeDetail(own);
    const uint32_t appearance =
        client.agentGetAppearance ? client.agentGetAppearance(m_agentId) : 0;
    HModel model = nullptr;
    float scale = 1;
    // An appearance from the agent client wins over the view's own class, even for a view that is
    // not a player's. Without one, a player is built from its class record and anything else as a
    // monster.
    if (appearance) {
        m_composite =
            cps.createPlayer(createFlags, detail, appearance, &m_position, &model, &scale);
        for (uint32_t entry = 0; m_composite && entry < AV_EQUIP_ENTRIES; ++entry) {
            const uint32_t packed =
                client.agentGetEquipModel ? client.agentGetEquipModel(m_agentId, entry) : 0;
            if (!packed)
                continue;
            // This entry may name a model file instead of an item. If the file gives a valid model
            // it is linked to the body and the entry is done; otherwise the same number is read as
            // an item below.
            if (entry == AV_EQUIP_MODEL_ENTRY && model) {
                char16_t path[FILE_ID_MAX_PATH];
                MakeArchiveFileIdPath(packed, path);
                const Coord3f origin = {0, 0, 0};
                HModel part = AvModel().create(path, &origin, AV_ENTRY_MODEL_FLAGS);
                const bool valid = part && AvModel().isValid(part);
                if (valid)
                    AvModel().link(model, AvModel().getLinkPoint(part), part, AV_ENTRY_LINK_FLAGS);
                // The handle from create is owned here, so it is closed whether or not the part
                // was linked.
                if (part)
                    AvModel().close(part);
                if (valid)
                    continue;
            }
            // The low 16 bits are the item, the high 16 its variant, and a number without high
            // bits takes the default variant. So 0x00070123 is item 0x123 in variant 7, and 0x0123
            // is the same item in variant 43.
            const uint32_t item = packed & 0xFFFF;
            const uint32_t variant = packed < 0x10000 ? AV_EQUIP_VARIANT_DEFAULT : packed >> 16;
            const uint32_t dye =
                client.agentGetEquipDye ? client.agentGetEquipDye(m_agentId, entry) : 0;
            cps.setItem(m_composite, item, dye, variant);
        }
    } else if (IsPlayer()) {
        m_composite =
            cps.createPlayer(createFlags, detail, m_class.appearance, &m_position, &model, &scale);
    } else {
        m_composite =
            cps.createMonsterFromAgent(m_agentId, m_classWord, &m_position, &model, &scale);
    }
    if (!model) // composites are not installed
        return;
    m_compositeScale = AvCharCheckScale(scale);
    // During a transformation the other class's model stays on show. The new scale is only
    // remembered, for ClearTransform to put back together with this composite's model.
    if (!m_transformComposite) {
        SetModel(model);
        SetScale(m_compositeScale, true);
    }
    m_animData = CharAnimGet(model, (m_class.flags & AV_CLASS_RANDOM_IDLES) != 0);
    AvModel().close(model);
    AttachMissionObject();
    if (own)
        cps.setControlledPlayer(m_composite);
}

// The slots have to be read before BuildComposite, which closes the composite that holds them.
// Empty slots are written back as 0 too, and without a composite all nine are.
void CChar::RefreshEquipment() {
    uint32_t items[AV_COMPOSITE_SLOTS] = {};
    if (m_composite)
        for (uint32_t slot = 0; slot < AV_COMPOSITE_SLOTS; ++slot)
            items[slot] = AvCharComposite().getSlotItem(m_composite, slot);
    BuildComposite();
    for (uint32_t slot = 0; slot < AV_COMPOSITE_SLOTS; ++slot)
        SetSlotItem(slot, items[slot]);
    RefreshTeamColors();
    PlayAnimation(AV_ANIM_EQUIP);
}

// The base composite is left alone here, which lets ClearTransform return to it without a rebuild.
void CChar::SetTransform(uint32_t classWord) {
    const AvCharCompositeCalls& cps = AvCharComposite();
    m_transformClass = classWord;
    DetachAllObjects(true, AV_LINK_KEPT);
    if (m_transformAnimData) {
        CharAnimRelease(m_transformAnimData);
        m_transformAnimData = nullptr;
    }
    if (m_transformComposite) {
        cps.close(m_transformComposite);
        m_transformComposite = nullptr;
    }
    // The flash sits on the model shown now, so it is removed before SetModel puts another in its
    // place. The flag is cleared even when there is no model.
    if (m_charFlags & AV_CHAR_HIT_FLASH) {
        if (m_model)
            AvModel().effectRemove(m_model, AV_EFFECT_HIT_FLASH);
        m_charFlags &= ~uint32_t(AV_CHAR_HIT_FLASH);
    }
    HModel model = nullptr;
    float scale = 1;
    m_transformComposite =
        cps.createMonsterFromAgent(m_agentId, classWord, &m_position, &model, &scale);
    if (!model)
        return;
    SetModel(model);
    m_transformAnimData = CharAnimGet(model, (m_class.flags & AV_CLASS_RANDOM_IDLES) != 0);
    SetScale(AvCharCheckScale(scale), true);
    AvModel().close(model);
    if (m_transformComposite)
        for (uint32_t slot = 0; slot < AV_WEAPON_SLOTS; ++slot)
            cps.setSlotItem(m_transformComposite, slot, m_weaponItem[slot], 0);
    // The transformation animation is played only if the new model's data has it for the current
    // stance; otherwise an idle one is chosen.
    uint32_t id = 0, index = 0;
    CCharAnim* data = AnimData();
    PlayAnimation(data && CharAnimResolve(data, m_stance, AV_ANIM_TRANSFORM, &id, &index)
                      ? AV_ANIM_TRANSFORM
                      : ChooseIdleAnimation());
    // Comes after the plain hand items were put in the new composite, because the weapon statuses
    // may choose other models for them.
    ApplyWeaponOverride();
    ApplyAlternateWeapon();
}

void CChar::ClearTransform() {
    const AvCharCompositeCalls& cps = AvCharComposite();
    DetachAllObjects(true, AV_LINK_KEPT);
    if (m_transformAnimData) {
        CharAnimRelease(m_transformAnimData);
        m_transformAnimData = nullptr;
    }
    if (m_transformComposite) {
        cps.close(m_transformComposite);
        m_transformComposite = nullptr;
    }
    m_transformClass = 0;
    ASSERT_MSG(m_composite, "m_composite");
    // getModel gives a new handle, closed again once SetModel has run. The scale is the one
    // BuildComposite stored, since the transformation set its own.
    HModel model = m_composite ? cps.getModel(m_composite) : nullptr;
    if (model) {
        SetModel(model);
        SetScale(m_compositeScale, true);
        AvModel().close(model);
    }
    AttachMissionObject();
    PlayAnimation(ChooseIdleAnimation());
    ApplyWeaponOverride();
    ApplyAlternateWeapon();
}

// Goes by the visible status, which can trail the record's, so it has to run after the visible one
// has changed.
void CChar::UpdateStatusModel() {
    if (m_dataVisible.status & AV_STATUS_MODEL)
        AttachObject(AV_LINK_STATUS_MODEL, 0, AV_STATUS_MODEL_FILE, 1.0f, 1);
    else
        DetachObject(AV_LINK_STATUS_MODEL, 0);
}
