// The agent views' timed events on their own clock, and the pooled action and effect
// records that character views queue (and sequence-change triggers carry).
#pragma once

#include "Base/Rtl/List.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Agent/Agent.h"

#include <cstdint>

enum : uint32_t {
    TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11,
    TRIGGER_TYPE_GHOST_DESTROY_START = 12,
    TRIGGER_TYPE_SEQUENCE_CHANGE = 17,
};
// The action a sequence-change trigger holds: p1 is the sequence id.
constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;

namespace IAgentView {

struct EffectChar;

struct ActionChar {
    uint32_t code;
    AgentId agentId;
    float created; // trigger clock
    TLink<ActionChar> queueLink;
    TLink<ActionChar> sequenceLink; // in a trigger's action list
    TLink<ActionChar> globalLink;
    TList<EffectChar> effects; // bound effects, through their effect link
    uint32_t p[6];

    ActionChar();

    // Callback records (code 16): pointer-sized, which a payload word cannot hold.
    void (*callback)() = nullptr;
};

struct EffectChar {
    uint32_t code;
    AgentId agentId;
    ActionChar* action; // bound to, null when free
    TLink<EffectChar> queueLink;
    TLink<EffectChar> effectLink;
    uint32_t q[6];
};

inline ActionChar::ActionChar()
    : code(0), agentId(0), created(0),
      effects(LinkOffset<EffectChar>(&EffectChar::effectLink)), p{} {}

class CTrigger;
using AvTriggerProc = void (*)(CTrigger* trigger);

// The fire time is a double: the clock it is compared with is one.
class CTriggerNode : public CBasePriority {
public:
    bool IsPriorityHigher(const CTriggerNode& other) const { return fireTime < other.fireTime; }
    double fireTime = 0;
};

class CTrigger {
public:
    CTrigger();
    virtual ~CTrigger();
    CTrigger(const CTrigger&) = delete;
    CTrigger& operator=(const CTrigger&) = delete;

    CTriggerNode m_node;
    TLink<CTrigger> m_ownerLink; // in its owner's trigger list
    AgentId m_agentId = 0;
    uint32_t m_fired = 0;
    uint32_t m_type = 0;
    AvTriggerProc m_proc = nullptr;
    // Pointer-sized: creators keep pointers in both.
    uintptr_t m_value = 0;
    void* m_user = nullptr;
    TList<ActionChar> m_actions;
};

} // namespace IAgentView

// ----- Triggers
IAgentView::CTrigger* AvTriggerCreate(uint32_t type, float delay, uintptr_t value, void* user,
                                      AgentId agent);
IAgentView::CTrigger* AvTriggerCreateProc(uint32_t type, float delay, uintptr_t value, void* user,
                                          IAgentView::AvTriggerProc proc);
void AvTriggerUpdate(float seconds);
void AvTriggerFire(IAgentView::CTrigger* trigger);
// Out of the heap and its owner's list; destroyed unless it has fired (a trigger that
// cancels itself while firing is destroyed when the firing ends).
void AvTriggerCancel(IAgentView::CTrigger* trigger);
void AvTriggerReset();
void AvTriggerShutdown();
double AvTriggerGetClock();
uint32_t AvTriggerPendingCount();

// ----- Action and effect records
IAgentView::ActionChar* AvActionCharAlloc();
// Unlinks it from its lists; effects still bound to it become free (unbound).
void AvActionCharFree(IAgentView::ActionChar* action);
IAgentView::EffectChar* AvEffectCharAlloc();
void AvEffectCharFree(IAgentView::EffectChar* effect);
// Frees both pools (every record must be free).
void AvRecordPoolsShutdown();
uint32_t AvActionCharLiveCount();
uint32_t AvEffectCharLiveCount();
