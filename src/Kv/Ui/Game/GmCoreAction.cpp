// Core actions: the default world action for an agent, the list the target's menu offers
// and running one of them.
#include "Kv/Ui/Game/GmCoreAction.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmWalk.h"

#include "Kv/Ui/Controls/UiCtlDropMenu.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <new>

namespace {

constexpr uint32_t GM_CORE_DEAD = 0x10;
constexpr uint32_t GM_CORE_WEAPON_BIT = 1u << 25;
constexpr uint32_t GM_CORE_CALL_APPROACH = 3;
constexpr uint32_t GM_CORE_CALL_DEAD = 0;
constexpr uint32_t GM_CORE_CALL_TARGET = 10;
// The order in which the menu lists the world actions left over once the default one has been put
// first.
constexpr uint32_t GM_CORE_DISPLAY_ORDER[WORLD_ACTIONS] = {0, 3, 5, 1, 2, 4};
// Indexed by world action; action 1 has a second text, below, for targets that are not living
// characters.
constexpr uint32_t GM_CORE_WORLD_TEXTS[WORLD_ACTIONS] = {38887, 38890, 38892, 38893, 38894, 38895};
constexpr uint32_t GM_CORE_TEXT_APPROACH_OBJECT = 38891;

bool IGmCoreIsDead(AgentId agent) {
    return (AvGetCharFlags(agent) & GM_CORE_DEAD) != 0;
}

// The agent views keep no per-character extra flag yet: an outpost ally offers no
// world action 2 until they do.
bool IGmCoreExtraFlag(AgentId) {
    return false;
}

// Must not return: callers go on to subtract CORE_ACTION_WORLD_FIRST, and a core action of 5 would
// wrap to a huge index.
[[noreturn]] void IGmCoreBadCase() {
    ErrAssert("No valid case for switch variable '\"\"'", __FILE__, __LINE__);
}

// The world actions a character target allows besides the player-id one.
uint32_t IGmCoreCharMask(AgentId target) {
    const uint32_t allegiance = AvGetAllegiance(target);
    if (IGmCoreIsDead(target) || allegiance < 1 || allegiance > 6)
        return 1u << 1;
    switch (allegiance) {
    case 2:
    case 3:
        return (1u << 1) | (GmCoreActionWeaponFlag() ? 1u : 0u);
    case 6:
        return (1u << 1) | (1u << 2);
    default:
        if (MissionCliGetMap() == MISSION_MAP_OUTPOST && IGmCoreExtraFlag(target))
            return (1u << 1) | (1u << 2);
        return 1u << 1;
    }
}

void IGmCoreCall(AgentId agent) {
    CharCliSendAgentCall(uint8_t(IGmCoreIsDead(agent) ? GM_CORE_CALL_DEAD : GM_CORE_CALL_TARGET),
                         agent);
}

void IGmCoreWorld(uint32_t action, AgentId agent, bool call) {
    switch (action) {
    case 0:
        CharMsgSendCoreAction25(agent, call); // sent on a game map only
        // If the agent was only the automatic target, it now becomes the set one.
        if (AvGetAutoTarget() == agent)
            AvSetTarget(agent);
        return;
    case 1:
        // Objects and dead characters are just walked to; only a living character gets the message
        // to the server.
        if (!AvIsCharacter(agent) || IGmCoreIsDead(agent)) {
            AgentPoint at = {};
            AgentGetPosition(&at, agent);
            GmWalkMoveTo(at);
        } else {
            CharMsgSendCoreAction32(agent);
        }
        // Neither branch above carries the call flag, unlike the other messages here, so the call
        // goes out separately.
        if (call)
            CharCliSendAgentCall(uint8_t(GM_CORE_CALL_APPROACH), agent);
        return;
    case 2:
        CharMsgSendCoreAction38(agent, call);
        return;
    case 3:
        CharMsgSendCoreAction3E(agent, call);
        return;
    case 4:
        // Handlers get the address of this parameter, so they must copy the id before they return.
        // The call flag plays no part here.
        FrameBroadcast(UI_MSG_CORE_ACTION_TRADE, &agent, nullptr);
        return;
    case 5:
        CharMsgSendCoreAction50(agent, call);
        return;
    default:
        IGmCoreBadCase();
    }
}

// The menu's target: an agent, a name, or one of two further ids; one at a time.
struct GmCoreActionMenu {
    FrameId frame;
    AgentId agent;
    char16_t name[CORE_ACTION_NAME_CHARS];
    uint32_t ids[2];
};

void IGmCoreMenuFill(const GmCoreActionMenu& menu, FrameId dropMenu) {
    TArray<uint32_t> actions;
    GmCoreActionBuildList(menu.agent, &actions);
    for (uint32_t action : actions) {
        // The entry's id is the core action itself; it comes back in the chosen notification, so
        // no separate table is needed.
        const UiCtlDropMenuEntryRecord entry = {
            action,
            nullptr,
            {nullptr, nullptr, TextEncodeId(GmCoreActionGetLabel(action, menu.agent))}};
        FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY, &entry, nullptr);
    }
    // Happens for an agent of 0, for one that is no longer valid and while observing. The id 31
    // lies outside the core actions 0 to 30, so it can't be mistaken for one.
    if (!actions.Count()) {
        const UiCtlDropMenuEntryRecord entry = {
            CORE_ACTION_NONE, nullptr, {nullptr, nullptr, TextEncodeId(CORE_ACTION_TEXT_NONE)}};
        FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_ADD_ENTRY_DISABLED, &entry, nullptr);
    }
}

// Takes a copy of the old target, clears all target fields and sets the one that the message
// names, which keeps at most one in use. The copy then shows whether anything really changed.
void IGmCoreMenuSet(GmCoreActionMenu* menu, uint32_t msg, const void* param) {
    const GmCoreActionMenu old = *menu;
    menu->agent = 0;
    menu->name[0] = 0;
    menu->ids[0] = menu->ids[1] = 0;
    // For the agent and id messages the pointer value itself is the number; for the name message
    // it is a real pointer and this word is not used.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(param));
    switch (msg) {
    case GM_CORE_ACTION_MSG_SET_AGENT:
        ASSERT_MSG(!word || AvValidate(word), "AvValidate(agentId)");
        menu->agent = word;
        break;
    case GM_CORE_ACTION_MSG_SET_NAME: {
        const auto* decodedName = static_cast<const char16_t*>(param);
        // A null name leaves the target cleared.
        if (decodedName) {
            // With 20 elements, 19 characters and the terminator fit.
            ASSERT_MSG(StrLen(decodedName) < CORE_ACTION_NAME_CHARS,
                       "StrLen(decodedName) < arrsize(m_target.decodedName)");
            StrCopy(menu->name, decodedName, CORE_ACTION_NAME_CHARS);
        }
        break;
    }
    default:
        // Relies on the two id messages being consecutive: SET_ID_A gives index 0 and SET_ID_B
        // index 1. Any other message would index outside the array, so the frame proc passes on
        // only the four set messages.
        menu->ids[msg - GM_CORE_ACTION_MSG_SET_ID_A] = word;
        break;
    }
    const bool changed = old.agent != menu->agent || old.ids[0] != menu->ids[0] ||
                         old.ids[1] != menu->ids[1] || StrCmp(old.name, menu->name) != 0;
    // Setting the same target again leaves the list alone.
    if (changed)
        if (FrameId dropMenu = FrameGetChild(menu->frame, 0))
            FrameSendMessage(dropMenu, UI_CTL_DROP_MENU_MSG_REFILL, nullptr, nullptr);
}

} // namespace

// Runs the menu frame: create allocates the state and builds the drop menu as child 0, the set
// messages change the target, and the drop menu's notifications fill the list or run the chosen
// entry. Messages that break out of the switch go on to FrameDefProc.
int GmCoreActionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* menu = hdr->param ? static_cast<GmCoreActionMenu*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        menu = new (MemAlloc(sizeof(GmCoreActionMenu), MEM_FLAG_ZERO)) GmCoreActionMenu{};
        menu->frame = hdr->frameId;
        *hdr->param = menu;
        const UiCtlDropMenuCreate create = {UiCtlToggleFrameProc, nullptr};
        FrameCreate(hdr->frameId, GM_CORE_ACTION_MENU_STYLE, 0, UiCtlDropMenuFrameProc, &create,
                    nullptr);
        return 1;
    }
    case FRAME_MSG_DESTROY:
        // Pairs with MemAlloc in create; the struct holds plain values only, so no destructor has
        // to run.
        MemFree(menu);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_MEASURE: {
        const auto* measure = static_cast<const FrameMeasureMsg*>(param);
        // The frame takes the size its drop menu wants, or zero size without one.
        const FrameId dropMenu = FrameGetChild(hdr->frameId, 0);
        *measure->desired =
            dropMenu ? FrameMeasure(dropMenu, {measure->availWidth, measure->availHeight})
                     : Coord2f{};
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
        if (!menu || notify.childCode != 0)
            break;
        if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_FILL) {
            IGmCoreMenuFill(*menu, notify.frameId);
        } else if (notify.notifyId == UI_CTL_DROP_MENU_NOTIFY_CHOSEN) {
            // The data word is the core action that IGmCoreMenuFill gave the entry, for example 24
            // for world action 0.
            const uint32_t action = uint32_t(reinterpret_cast<uintptr_t>(notify.data));
            // The target may have left since the list was filled.
            if (action != CORE_ACTION_NONE && AvValidate(menu->agent))
                GmCoreActionExecute(action, menu->agent);
        }
        return 0;
    }
    case GM_CORE_ACTION_MSG_SET_AGENT:
    case GM_CORE_ACTION_MSG_SET_NAME:
    case GM_CORE_ACTION_MSG_SET_ID_A:
    case GM_CORE_ACTION_MSG_SET_ID_B:
        if (menu)
            IGmCoreMenuSet(menu, hdr->msgId, param);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Each missing link gives false: a linked agent, no inventory, nothing equipped in slot 0 or no
// data for the item. Only then does the item's flag bit 25 decide.
bool GmCoreActionWeaponFlag() {
    const AgentId player = CharCliAgentGetControlled();
    if (player && CharCliAgentGetLinkedAgent(player))
        return false;
    const uint32_t inventory = ItemCliGetPlayerInventoryId();
    if (!inventory)
        return false;
    bool shown = false;
    const uint32_t weapon = ItemCliInventoryGetEquipped(inventory, 0, &shown);
    const ItemCliData* data = weapon ? ItemCliGetData(weapon) : nullptr;
    return data && (data->flags & GM_CORE_WEAPON_BIT);
}

// Picks by agent type first, then by death, then by allegiance. The choices must stay in step with
// the masks in GmCoreActionBuildList, which puts the default first only if its mask bit is set.
uint32_t GmCoreActionForAgent(AgentId agent) {
    ASSERT_MSG(AvValidate(agent), "AvValidate(targetAgentId)");
    switch (AvGetAgentType(agent)) {
    case AV_TYPE_CHAR:
        break;
    case AV_TYPE_GADGET:
        return 5;
    case AV_TYPE_ITEM:
        return 3;
    default:
        return WORLD_ACTION_NONE;
    }
    if (IGmCoreIsDead(agent))
        return 1;
    switch (AvGetAllegiance(agent)) {
    case 2:
    case 3:
        return GmCoreActionWeaponFlag() ? 0 : 1;
    case 6:
        return 2;
    case 1:
    case 4:
    case 5:
        if (MissionCliGetMap() != MISSION_MAP_OUTPOST)
            return 1;
        return IGmCoreExtraFlag(agent) ? 2 : 1;
    default:
        return WORLD_ACTION_NONE;
    }
}

// Collects the allowed world actions as bits, moves the default to the front and appends the rest
// in display order. A gadget without a player id has mask 34 (bits 1 and 5) and default 5, so the
// list becomes 29, 25, 3.
void GmCoreActionBuildList(AgentId target, TArray<uint32_t>* actions) {
    ASSERT_MSG(actions, "actionsList");
    actions->Clear();
    actions->SetAlloc(CORE_ACTIONS, 0);
    if (!AvValidate(target) || MissionCliIsObserver())
        return;
    const AgentId controlled = CharCliAgentGetControlled();
    // For the player's own agent, or while that agent is dead, only the call is offered. With no
    // controlled agent the death test is skipped and world actions are listed.
    if (target != controlled && !(controlled && IGmCoreIsDead(controlled))) {
        uint32_t mask;
        switch (AvGetAgentType(target)) {
        case AV_TYPE_CHAR:
            mask = IGmCoreCharMask(target);
            break;
        case AV_TYPE_GADGET:
            mask = (1u << 1) | (1u << 5);
            break;
        case AV_TYPE_ITEM:
            mask = (1u << 1) | (1u << 3);
            break;
        default:
            mask = 1u << 1;
            break;
        }
        if (AvGetPlayerId(target) && AvGetAllegiance(target) != 3)
            mask |= 1u << 4;
        const uint32_t first = GmCoreActionForAgent(target);
        // The range test comes first because WORLD_ACTION_NONE is 6 and has no bit. Clearing the
        // bit afterwards keeps the default from being listed twice.
        if (first < WORLD_ACTIONS && (mask & (1u << first))) {
            actions->Add(CORE_ACTION_WORLD_FIRST + first);
            mask &= ~(1u << first);
        }
        for (uint32_t action : GM_CORE_DISPLAY_ORDER) {
            if (!(mask & (1u << action)))
                continue;
            ASSERT_MSG(action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST),
                       "action < (CORE_ACTION_WORLD_TERM - CORE_ACTION_WORLD_FIRST)");
            actions->Add(CORE_ACTION_WORLD_FIRST + action);
        }
    }
    actions->Add(CORE_ACTION_CALL);
}

// The call key is read at this moment, so it must still be held when the action runs.
void GmCoreActionRun(uint32_t action, AgentId agent, bool doubleClick) {
    ASSERT_MSG(action < WORLD_ACTIONS, "action < WORLD_ACTIONS");
    ASSERT_MSG(AvValidate(agent), "AvValidate(targetAgentId)");
    IGmCoreWorld(action, agent, GmChatIsCallKeyDown() && !doubleClick);
}

void GmCoreActionExecute(uint32_t coreAction, AgentId agent) {
    ASSERT_MSG(coreAction < CORE_ACTIONS, "action < CORE_ACTIONS");
    // Handled before the validity assert, which guards world actions only.
    if (coreAction == CORE_ACTION_CALL) {
        IGmCoreCall(agent);
        return;
    }
    if (coreAction < CORE_ACTION_WORLD_FIRST || coreAction >= CORE_ACTION_WORLD_TERM)
        IGmCoreBadCase();
    ASSERT_MSG(AvValidate(agent), "AvValidate(m_target.agentId)");
    // Core actions 24 to 29 become world actions 0 to 5, so 27 runs action 3.
    IGmCoreWorld(coreAction - CORE_ACTION_WORLD_FIRST, agent, GmChatIsCallKeyDown());
}

uint32_t GmCoreActionGetLabel(uint32_t coreAction, AgentId agent) {
    if (coreAction == CORE_ACTION_CALL)
        return CORE_ACTION_TEXT_CALL;
    if (coreAction < CORE_ACTION_WORLD_FIRST || coreAction >= CORE_ACTION_WORLD_TERM)
        IGmCoreBadCase();
    const uint32_t action = coreAction - CORE_ACTION_WORLD_FIRST;
    // Core action 25 reads 38890 for a living character and 38891 for a corpse or an object.
    if (action == 1 && !(AvIsCharacter(agent) && !IGmCoreIsDead(agent)))
        return GM_CORE_TEXT_APPROACH_OBJECT;
    return GM_CORE_WORLD_TEXTS[action];
}
