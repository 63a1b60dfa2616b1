// The character client's view calls onto the agent views. The character client sits below
// the views' callers and knows them only through this procedure, which start-up installs.
// Operations whose effect on a view no word of the protocol names pass unseen.
#include "Kv/Main/Main.h"

#include "Base/Rtl/File.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliUpdate.h"

#include <cstring>

namespace {

float MainCharViewFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Plain forwards of character messages: {message id, fields...}.
void MainCharViewForward(const CharCliViewCall& call) {
    const AgentId agent = call.agent;
    const uint32_t* f = call.arg + 1;
    // The agent's operations take no agent 0.
    if (!agent)
        return;
    switch (call.arg[0]) {
    case 0x35: // base, modifier (finite: checked where they came in)
        if (call.count >= 4 && AvCharFind(agent))
            AvCharSetSpeed(agent, MainCharViewFloat(f[1]), MainCharViewFloat(f[2]));
        break;
    case 0xa5: // the agent's profession values
        if (call.count >= 4)
            AvCharSetProfessions(agent, f[1], f[2]);
        break;
    case 0xa8: { // an archive file played as the agent's voice
        if (call.count < 3 || !f[1] || (f[1] & FILE_ID_RESERVED_BIT))
            break;
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(f[1], path);
        AvCharPlaySound(agent, path, 4);
        break;
    }
    default:
        break;
    }
}

} // namespace

void MainCharViewCall(const CharCliViewCall& call) {
    const AgentId agent = call.agent;
    const uint32_t* a = call.arg;
    if (call.op == CHAR_VIEW_FORWARD) {
        MainCharViewForward(call);
        return;
    }
    // Every other operation is about an agent; the views take no agent 0.
    if (!agent)
        return;
    switch (call.op) {
    case CHAR_VIEW_EQUIP:
        // The hands go through the action queue (they change the stance); the other
        // slots are read back from the character client.
        if (!AvCharFind(agent))
            break;
        if (a[0] < 2) {
            if (a[1])
                AvCharAction9(agent, a[0], a[1]);
            else
                AvCharAction27(agent, a[0]);
        } else {
            AvCharRefreshEquipment(agent);
        }
        break;
    case CHAR_VIEW_AURA_OFF:
        AvCharEffect0(agent, a[0], 0);
        break;
    case CHAR_VIEW_AURA_ON:
        AvCharEffect0(agent, a[0], 1);
        break;
    case CHAR_VIEW_PROFESSION:
        AvCharSetProfessions(agent, a[0], a[1]);
        break;
    case CHAR_VIEW_CLASS:
        // Both ends of a disguise need the view.
        if (!AvCharFind(agent))
            break;
        if (a[0])
            AvCharSetModel(agent, a[0]);
        else
            AvCharRestoreModel(agent);
        break;
    case CHAR_VIEW_FLAGS1:
        AvCharSetStatus(agent, a[0]);
        break;
    case CHAR_VIEW_FLAGS2:
        AvCharChangeStatus(agent, a[0]);
        break;
    case CHAR_VIEW_APPEARANCE:
        AvCharAction15(agent);
        break;
    case CHAR_VIEW_BAR:
        // Bar kinds are the view's stats (0 energy, 1 health).
        if (a[0] >= AV_CHAR_STATS)
            break;
        if (a[1] == 0)
            AvCharSetStatValue(agent, a[0], MainCharViewFloat(a[2]));
        else if (a[1] == 1)
            AvCharSetStatRate(agent, a[0], MainCharViewFloat(a[2]));
        break;
    case CHAR_VIEW_VALUE:
        // {type, argument, amount, source}: 16 a health change; 52 and 55 a change of
        // energy and of health.
        if (a[0] == 16)
            AvCharChangeHealth(agent, a[3], MainCharViewFloat(a[2]), a[1], 0);
        else if (a[0] == 52)
            AvCharChangeStat(agent, 0, AV_CHAR_STAT_ENERGY, MainCharViewFloat(a[2]), a[1], 0);
        else if (a[0] == 55)
            AvCharChangeStat(agent, a[3], AV_CHAR_STAT_HEALTH, MainCharViewFloat(a[2]), a[1], 0);
        break;
    case CHAR_VIEW_WORD11:
        AvCharSetLevel(agent, a[0]);
        break;
    default:
        break;
    }
}
