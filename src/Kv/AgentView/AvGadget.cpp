/*
 * Turns gadget commands into sequences and timed triggers. Launch plays its sequence and queues a
 * launch trigger; AddProjectile hangs an action on it; when it fires, OnSequenceEvent creates the
 * projectile and queues a hit trigger for the end of the flight, which AddProjectileHit hangs its
 * action on. The calls therefore belong in that order, and an action that finds no pending trigger
 * gets a new one without delay. Pending actions sit in the view's list and in their trigger's list
 * at once, and FlushSequences empties the view's lists. Team colours go through one replaceable
 * call table shared by the gadget views.
 */
#include "Kv/AgentView/AvGadget.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Kv/AgentView/AvItem.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvProj.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <bit>
#include <cmath>

using IAgentView::ActionChar;
using IAgentView::CGadget;
using IAgentView::CTrigger;

namespace {

constexpr uint32_t GADGET_SEQ_NONE = ~0u; // what SeqFindIndex finds without a sequence

constexpr AvGadgetCalls GADGET_DEFAULT_CALLS = {
    [](HGrTexture, const GuildCliTabard*, uint32_t) {},
    [](HGrTexture texture, const ConstColorShift& s) {
        GrTextureAdjust(texture, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
    },
};
// A change to this table affects later painting, not textures already painted.
AvGadgetCalls s_gadgetCalls = GADGET_DEFAULT_CALLS;

// Play flags of the open and close sequences: 4 unless the flags hold 0x8, 3 unless they
// hold the sequence's own bit.
uint32_t GadgetPlayFlags(uint32_t flags, uint32_t loopBit) {
    // With loopBit 0x2, flags 0 give 4 | 3 = 7, flags 0x2 give 4, flags 0x8 give 3 and flags 0xA
    // give 0.
    return ((flags & 0x8) ? 0 : 4) | ((flags & loopBit) ? 0 : 3);
}

// Blit texture 2, else 1; null when the model has neither (or no model).
HGrTexture GadgetTeamTexture(HModel model, uint32_t* blitTexId) {
    if (!model)
        return nullptr;
    for (uint32_t id : {2u, 1u}) {
        HGrTexture texture = nullptr;
        AvModel().getTexture(model, id, &texture, nullptr);
        // The handle passes to the caller, who has to close it. blitTexId is written only here, so
        // it says nothing after a null return.
        if (texture) {
            *blitTexId = id;
            return texture;
        }
    }
    return nullptr;
}

// The reset comes before the shift so that a second team colour is not laid over the first. Colour
// 0 stops after the reset, which leaves the texture untinted.
void GadgetTint(HModel model, uint32_t teamColorId) {
    uint32_t id = 0;
    HGrTexture texture = GadgetTeamTexture(model, &id);
    if (!texture)
        return;
    AvModel().resetTexture(model, id);
    if (teamColorId)
        s_gadgetCalls.adjustTexture(texture, *ConstColorGetTeamShift(teamColorId));
    HandleClose(texture);
}

} // namespace

const AvGadgetCalls& AvGadgetGetCalls() {
    return s_gadgetCalls;
}

void AvGadgetSetCalls(const AvGadgetCalls* calls) {
    // Starting from the defaults means that a table with one entry also drops what an earlier call
    // had set for the other.
    s_gadgetCalls = GADGET_DEFAULT_CALLS;
    if (calls && calls->buildTabard)
        s_gadgetCalls.buildTabard = calls->buildTabard;
    if (calls && calls->adjustTexture)
        s_gadgetCalls.adjustTexture = calls->adjustTexture;
}

CGadget::CGadget(AgentId agent, uint32_t gadgetIndex)
    : CAgent(agent, AV_TYPE_GADGET), m_actionList(LinkOffset<ActionChar>(&ActionChar::queueLink)),
      m_gadgetIndex(gadgetIndex), m_gadgetFlags(0),
      m_triggerList(LinkOffset<CTrigger>(&CTrigger::m_ownerLink)) {
    const GadgetCliGadget* record = GadgetCliGetData(gadgetIndex);
    m_gadgetFlags = record->flags;
    m_flags &= ~(AV_GADGET_FLAG_OPEN | AV_GADGET_FLAG_UNUSED);
    // The file id comes from the server; 0 names no file.
    char16_t path[FILE_ID_MAX_PATH] = {};
    if (record->value)
        MakeArchiveFileIdPath(record->value, path);
    if (HModel model =
            record->value ? AvModel().create(path, &m_position, AV_GADGET_MODEL_FLAGS) : nullptr) {
        // From here on the view works through m_model; the local handle from create is closed once
        // the group is set.
        SetModel(model);
        AvModel().setGroup(m_model, AV_GADGET_MODEL_GROUP);
        AvModel().close(model);
    }
    // The record's byte 8 is the scale in percent.
    if (record->kind != 100)
        SetScale(record->kind * 0.01f, true);
    if (m_model)
        AvModel().setSequence(m_model, AV_GADGET_SEQ_IDLE, AV_GADGET_IDLE_PLAY_FLAGS);
}

CGadget::~CGadget() {
    // The manager's removal flushed both lists first.
    m_triggerList.UnlinkAll();
    m_actionList.UnlinkAll();
}

void CGadget::GetSelectStyle(bool large, AvSelectStyle* style) {
    *style = {large ? 0xFF00FF00u : 0x6000FF00u, 1};
}

void CGadget::GetLabel(AvLabel* label, AvLabelExtra* extra) {
    // The second colour is the first with its top byte replaced: 0xFFFFFF00 becomes 0x00FFFF00,
    // and 192 << 24 makes it 0xC0FFFF00.
    if (label)
        *label = {GadgetCliAgentGetName(m_agentId), 0, AV_GADGET_LABEL_COLOR,
                  (AV_GADGET_LABEL_COLOR & 0x00FFFFFF) | AV_GADGET_LABEL_ALPHA << 24, 0};
    if (extra)
        *extra = {};
}

bool CGadget::Render(bool culled, float time, TArray<HGrModel>* list) {
    // A culled gadget is neither faded nor updated in this frame. Otherwise the fade runs before
    // the opacity test, so that the test sees the current value.
    if (culled)
        return false;
    UpdateFade();
    if (!m_opacity || !m_model)
        return false;
    AvModel().update(m_model, time, list, 0);
    // Set only once the model has been updated: a ghost that follows this view uses the model's
    // attachment point only while this flag is set.
    m_flags |= AV_FLAG_POSED;
    return true;
}

bool CGadget::MatchFilter(uint32_t mask, float* bias) {
    *bias = 0;
    // Either bit of the selectable mask is enough: record flags 0x2, 0x4 and 0x6 pass, 0x1 does
    // not.
    return (mask & AV_TYPE_GADGET) && (m_gadgetFlags & AV_GADGET_SELECTABLE) &&
           !(m_flags & AV_GADGET_FLAG_EXCLUDED);
}

// Linking the trigger into m_triggerList is what lets FindTrigger hang later actions on it and
// FlushSequences reach it.
CTrigger* CGadget::AddTrigger(uint32_t code, float delay) {
    CTrigger* trigger = AvTriggerCreate(code, delay, 0, nullptr, m_agentId);
    m_triggerList.LinkTail(trigger);
    return trigger;
}

// A fired trigger is passed over, since an action hung on it would come too late. Of several
// pending ones, the first in the list is returned.
CTrigger* CGadget::FindTrigger(uint32_t code) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->m_type == code && !t->m_fired)
            return t;
    return nullptr;
}

CTrigger* CGadget::TriggerFor(uint32_t code) {
    CTrigger* trigger = FindTrigger(code);
    return trigger ? trigger : AvTriggerCreate(code, 0, 0, nullptr, m_agentId);
}

// The trigger's list gives OnSequenceEvent its work; the view's list lets a flush free the action
// even when m_triggerList does not hold the trigger. The trigger must not be null.
ActionChar* CGadget::AddAction(uint32_t code, CTrigger* trigger) {
    ActionChar* action = AvActionCharAlloc();
    action->code = code;
    action->agentId = m_agentId;
    action->created = float(AvTriggerGetClock());
    m_actionList.LinkTail(action);
    trigger->m_actions.LinkTail(action);
    return action;
}

void CGadget::Open(uint32_t flags) {
    // The delay stays 0 without a model, without the open sequence, or when the event time is
    // infinite because the sequence lacks the event. The trigger is created in all these cases.
    float at = 0;
    if (m_model) {
        const uint32_t index = SeqFindIndex(m_model, AV_GADGET_SEQ_OPEN, 1);
        if (index != GADGET_SEQ_NONE) {
            AvModel().setSequenceIndex(m_model, index, GadgetPlayFlags(flags, 0x2));
            const float event = SeqGetEventTime(m_model, index, AV_GADGET_EVENT);
            at = std::isinf(event) ? 0 : event;
        }
    }
    // Not kept in the list: the drops are revealed even after a flush.
    AvTriggerCreate(AV_TRIGGER_GADGET_OPEN, at, AV_GADGET_SEQ_OPEN, nullptr, m_agentId);
    m_flags |= AV_GADGET_FLAG_OPEN;
}

void CGadget::Close(uint32_t flags) {
    // The close sequence is tried first, then sequence id 0. With neither, the model keeps playing
    // what it played and only the open flag changes.
    uint32_t index = GADGET_SEQ_NONE;
    if (m_model) {
        index = SeqFindIndex(m_model, AV_GADGET_SEQ_IDLE, 1);
        if (index == GADGET_SEQ_NONE)
            index = SeqFindIndex(m_model, 0, 1);
    }
    if (index != GADGET_SEQ_NONE)
        AvModel().setSequenceIndex(m_model, index, GadgetPlayFlags(flags, 0x4));
    m_flags &= ~AV_GADGET_FLAG_OPEN;
}

// Each fallback still ends in the launch trigger, so a projectile queued on it does not depend on
// the model's animation. A missing sequence is replaced by index 0, and an infinite event time by
// a delay of 0.
void CGadget::Launch() {
    uint32_t index = m_model ? SeqFindIndex(m_model, AV_GADGET_SEQ_LAUNCH, 1) : GADGET_SEQ_NONE;
    if (index == GADGET_SEQ_NONE) {
        AvLog(2, "Gadget lacks launch animation");
        index = 0;
    }
    float at = 0;
    if (m_model) {
        AvModel().setSequenceIndex(m_model, index, AV_GADGET_LAUNCH_PLAY_FLAGS);
        at = SeqGetEventTime(m_model, index, AV_GADGET_EVENT);
    }
    if (std::isinf(at) || !m_model) {
        AvLog(2, "Gadget launch animation lacks execute trigger");
        at = 0;
    }
    AddTrigger(AV_TRIGGER_GADGET_LAUNCH, at);
}

void CGadget::AddProjectile(const AgentPoint& target, float flightTime, uint32_t effectId,
                            uint32_t key) {
    ActionChar* action =
        AddAction(AV_GADGET_ACTION_PROJECTILE, TriggerFor(AV_TRIGGER_GADGET_LAUNCH));
    // This layout must match what LaunchProjectile reads: p[1] flight time, p[2] effect, p[3] to
    // p[5] the target. Floats are stored bit for bit, so 1.0 is kept as 0x3F800000 and not rounded
    // to an integer.
    action->p[0] = key;
    action->p[1] = std::bit_cast<uint32_t>(flightTime);
    action->p[2] = effectId;
    action->p[3] = std::bit_cast<uint32_t>(target.x);
    action->p[4] = std::bit_cast<uint32_t>(target.y);
    action->p[5] = target.plane;
}

// The hit waits for the trigger that LaunchProjectile queued, so it is applied on arrival; with
// none pending it is applied without delay. The key in p[0] is the one OnSequenceEvent later
// passes on to apply the hit.
void CGadget::AddProjectileHit(uint32_t key, uint32_t streak) {
    ActionChar* action = AddAction(AV_GADGET_ACTION_HIT, TriggerFor(AV_TRIGGER_GADGET_HIT));
    action->p[0] = key;
    AvCharNullAddProjectileHit(key, streak);
}

// The caller keeps the action and frees it afterwards. An unknown effect costs only the visible
// projectile: the hit trigger is queued either way, so that hits still have something to wait for.
void CGadget::LaunchProjectile(const ActionChar& action) {
    const float flightTime = std::bit_cast<float>(action.p[1]);
    const uint32_t effectId = action.p[2];
    // The effect id comes from the server.
    if (effectId >= CONST_EFFECTS || !ConstEffectGetData(effectId)->modelFileId) {
        AvLog(2, "Gadget projectile of unknown effect %u", effectId);
    } else {
        // From the view's own position when the model lacks the point.
        Coord3f start = m_position, point;
        if (m_model && AvGetActionPoint(m_model, AV_GADGET_LAUNCH_POINT, &point))
            start = point;
        Coord3f end;
        AvGetGroundPoint(&end,
                         {std::bit_cast<float>(action.p[3]), std::bit_cast<float>(action.p[4])},
                         action.p[5]);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(ConstEffectGetData(effectId)->modelFileId, path);
        AvProjCreate(path, start, end, flightTime, 0);
    }
    AddTrigger(AV_TRIGGER_GADGET_HIT, flightTime);
}

void CGadget::OnSequenceEvent(const void* event) {
    const auto* trigger = static_cast<const CTrigger*>(event);
    switch (trigger->m_type) {
    case AV_TRIGGER_GADGET_HIT:
        // The queue may be empty: nothing need have been hung on the trigger, and a flush can free
        // an action while its trigger remains.
        if (ActionChar* action = trigger->m_actions.Head()) {
            AvCharNullApplyProjectileHit(action->p[0]);
            AvActionCharFree(action);
        }
        break;
    case AV_TRIGGER_GADGET_LAUNCH:
        if (ActionChar* action = trigger->m_actions.Head()) {
            LaunchProjectile(*action);
            AvActionCharFree(action);
        }
        break;
    case AV_TRIGGER_GADGET_OPEN:
        if (trigger->m_value == AV_GADGET_SEQ_OPEN)
            AvItemViewDropHeld(AV_ITEM_HOLDER_GADGET, m_agentId);
        break;
    default:
        break;
    }
}

void CGadget::FlushSequences() {
    // Those added while flushing (the hit of a launch) are cancelled below.
    AvCharFlushTriggerList(&m_triggerList);
    // Actions go before triggers, so no cancelled trigger still holds one of them. Both loops rely
    // on the call taking the head out of the list.
    while (ActionChar* action = m_actionList.Head())
        AvActionCharFree(action);
    while (CTrigger* trigger = m_triggerList.Head())
        AvTriggerCancel(trigger);
}

void CGadget::SetTeamColor(uint32_t teamColorId) {
    GadgetTint(m_model, teamColorId);
}

void CGadget::SetTeam(uint32_t teamToken) {
    uint32_t party = 0;
    // The token comes from the server: an unknown one leaves the colours.
    if (!MissionCliFindTeam(teamToken, &party, 1) || !party) {
        AvLog(2, "Gadget team %u not found", teamToken);
        return;
    }
    const uint32_t colorId = MissionCliTeamGetColor(party);
    HGrTexture cape = nullptr;
    if (m_model)
        AvModel().getTexture(m_model, 2, &cape, nullptr);
    // Without texture 2 the tint falls through to texture 1, if the model has one.
    if (!cape) {
        SetTeamColor(colorId);
        return;
    }
    // The reset clears the previous team's painting before the tabard is built. A team without a
    // tabard gets the plain colour tint on the same texture.
    AvModel().resetTexture(m_model, 2);
    if (const GuildCliTabard* tabard = MissionCliTeamGetTabard(party))
        s_gadgetCalls.buildTabard(cape, tabard, colorId);
    else
        GadgetTint(m_model, colorId);
    HandleClose(cape);
}

void CGadget::SetExcluded(bool excluded) {
    SetFlags(AV_GADGET_FLAG_EXCLUDED, excluded);
    // Exclusion also ends a current selection and mark, because MatchFilter only stops new
    // matches. Lifting it restores neither.
    if (excluded) {
        SetSelected(false);
        SetMarked(false);
    }
}

CGadget* AvGadgetViewFind(AgentId agent) {
    // The cast is valid because the lookup is limited to gadget views; a null result stays null.
    return static_cast<CGadget*>(ManagerFindAgentTyped(agent, AV_TYPE_GADGET));
}

CGadget* AvGadgetViewCreate(AgentId agent, uint32_t gadgetIndex) {
    // An agent id may have only one view, of whatever type.
    ASSERT_MSG(!ManagerFindAgent(agent), "!ManagerFindAgent(agent)");
    auto* view = new CGadget(agent, gadgetIndex);
    AvManagerAdd(view);
    return view;
}
