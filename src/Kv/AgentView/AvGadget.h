// The view of a gadget agent: its model with the open, close and launch sequences, the
// projectiles it launches, the items it drops revealed when it opens, and its team colours.
#pragma once

#include "Base/Rtl/List.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvTrigger.h"

#include <cstdint>

enum : uint32_t {
    AV_GADGET_FLAG_OPEN = 0x8000,
    AV_GADGET_FLAG_UNUSED = 0x10000, // cleared at creation, set by nothing
    AV_GADGET_FLAG_EXCLUDED = 0x20000,
};
// Gadget record flags that make the gadget selectable.
constexpr uint32_t AV_GADGET_SELECTABLE = 0x6;
constexpr uint32_t AV_GADGET_SEQ_IDLE = 0x36F05E31; // also the close sequence
constexpr uint32_t AV_GADGET_SEQ_OPEN = 0x35E6AE29;
constexpr uint32_t AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
constexpr uint32_t AV_GADGET_MODEL_FLAGS = 2;
constexpr uint32_t AV_GADGET_MODEL_GROUP = 3;
constexpr uint32_t AV_GADGET_IDLE_PLAY_FLAGS = 7;
constexpr uint32_t AV_GADGET_LAUNCH_PLAY_FLAGS = 4;
// The sequence event that times the open and launch moments.
constexpr uint32_t AV_GADGET_EVENT = 1;
// Where projectiles leave the model.
constexpr uint32_t AV_GADGET_LAUNCH_POINT = 0x884E;
constexpr uint32_t AV_GADGET_LABEL_COLOR = 0xFFFFFF00;
constexpr uint32_t AV_GADGET_LABEL_ALPHA = 192;
// Trigger codes: the open moment, the projectile hits, the launch moment. The character
// trigger table says which of them a flush fires.
enum : uint32_t {
    AV_TRIGGER_GADGET_OPEN = 0,
    AV_TRIGGER_GADGET_HIT = AV_CHAR_TRIGGER_APPLY_EFFECTS,
    AV_TRIGGER_GADGET_LAUNCH = AV_CHAR_TRIGGER_PICK_UP,
};
// Action codes of the gadget's list.
enum : uint32_t {
    AV_GADGET_ACTION_PROJECTILE = 11,
    AV_GADGET_ACTION_HIT = 12,
};

// What the gadget view needs from modules it may not call itself. The cape painting
// defaults to nothing, the texture adjustment to the graphics library's; a null entry
// keeps its default.
struct AvGadgetCalls {
    // Paints the team's cape in the team's colour onto the texture.
    void (*buildTabard)(HGrTexture texture, const struct GuildCliTabard* tabard,
                        uint32_t teamColorId);
    void (*adjustTexture)(HGrTexture texture, const struct ConstColorShift& shift);
};
const AvGadgetCalls& AvGadgetGetCalls();
// Null puts the defaults back.
void AvGadgetSetCalls(const AvGadgetCalls* calls);

namespace IAgentView {

class CGadget : public CAgent {
public:
    CGadget(AgentId agent, uint32_t gadgetIndex);

    void GetSelectStyle(bool large, AvSelectStyle* style) override;
    void GetLabel(AvLabel* label, AvLabelExtra* extra) override;
    ~CGadget() override;
    void FlushSequences() override;
    bool Render(bool culled, float time, TArray<HGrModel>* list) override;
    bool MatchFilter(uint32_t mask, float* bias) override;
    void OnSequenceEvent(const void* event) override;

    void Open(uint32_t flags);
    void Close(uint32_t flags);
    void Launch();
    void AddProjectile(const AgentPoint& target, float flightTime, uint32_t effectId, uint32_t key);
    void AddProjectileHit(uint32_t key, uint32_t streak);
    void SetTeamColor(uint32_t teamColorId);
    void SetTeam(uint32_t teamToken);
    void SetExcluded(bool excluded);

    // Pending triggers of the list with the code, null when none.
    CTrigger* FindTrigger(uint32_t code);

    TList<ActionChar> m_actionList; // through their queue link
    uint32_t m_gadgetIndex;
    uint32_t m_gadgetFlags;
    TList<CTrigger> m_triggerList;

private:
    CTrigger* AddTrigger(uint32_t code, float delay);
    // The list's trigger of the code, else a new one at once that the list does not keep.
    CTrigger* TriggerFor(uint32_t code);
    ActionChar* AddAction(uint32_t code, CTrigger* trigger);
    void LaunchProjectile(const ActionChar& action);
};

} // namespace IAgentView

// ----- The agent-view API's entry points (the view by agent id; see AvApi.h)
IAgentView::CGadget* AvGadgetViewCreate(AgentId agent, uint32_t gadgetIndex);
IAgentView::CGadget* AvGadgetViewFind(AgentId agent);
