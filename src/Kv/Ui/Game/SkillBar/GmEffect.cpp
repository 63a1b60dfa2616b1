// The effects bar and its icons.
#include "Kv/Ui/Game/SkillBar/GmEffect.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliBuff.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmHelpGuide.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/Hud/GmEffectFloater.h"
#include "Kv/Ui/Game/SkillBar/GmUpkeepInfo.h"
#include "Kv/Ui/Game/GmViewInput.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace {

// Morale is not reported for every agent: none reads as neutral.
uint32_t IGmEffectPercent(AgentId agent) {
    // A zero answer becomes 100, the value at which IGmEffectPercentCheck makes no icon and
    // IGmEffectPercentUpdate asks for an existing one to be destroyed.
    const uint32_t morale = CharCliAgentGetMorale(agent);
    return morale ? morale : 100;
}

// The entries are positional and must follow the field order of GmEffectCalls. Two functions with
// the same signature can be swapped without a compile error, so add a call at the same place in
// both.
const GmEffectCalls s_gmEffectProductCalls = {
    CharCliBuffEnumEffects, CharCliBuffEnumMaintained, CharCliAgentGetValue, IGmEffectPercent,
    CharCliAgentGetControlled, AvValidate, AvSetTarget, GmChatIsCallKeyDown, CharCliSendAgentCall,
    CharCliSendCallEffect, CharCliSendCallBuff, CharCliSendDropBuff, HelpGuideAddSkill,
    TimeGetMs, MissionCliGetMission, CharCliGetMissionCompletionMode1,
    CharCliGetMissionCounterFlag, CharCliGetMissionCounter,
};
// The code here makes these calls through this pointer, so GmEffectTestSetCalls can replace them
// all at once. It points at the given table and does not copy it, so a replacement must outlive
// its use.
const GmEffectCalls* s_gmEffectCalls = &s_gmEffectProductCalls;

// The starting upper limit for an icon's side. GM_EFFECT_MSG_ICON_SIZE replaces it per bar, and a
// bar narrower or lower than this gets smaller icons.
constexpr float GM_EFFECT_ICON_SIZE = 52.0f;
constexpr uint32_t GM_EFFECT_ICON_STYLE = 0x300;
// Differs from GM_EFFECT_ICON_STYLE in bit 0x1000 alone. IGmEffectCreateIcon picks it when the bar
// has GM_EFFECT_STYLE_ICON_INPUT.
constexpr uint32_t GM_EFFECT_ICON_STYLE_INPUT = 0x1300;
constexpr uint32_t GM_EFFECT_SKILL_IMAGE_STYLE = 0x1080;
constexpr uint32_t GM_EFFECT_OTHER_IMAGE_STYLE = 0x80;
constexpr uint32_t GM_EFFECT_TEXT_STYLE = 0x94080;
constexpr uint32_t GM_EFFECT_FLOATER_STYLE = 0x1080;
// A buff of this skill gets the mission icon instead of a skill icon, see IGmEffectAddBuff.
constexpr uint32_t GM_EFFECT_SKILL_MISSION = 1912;
// A call on this skill's icon goes out through sendAgentCall, where other skills use
// sendCallEffect.
constexpr uint32_t GM_EFFECT_SKILL_CALL_AS_AGENT = 2854;
constexpr uint32_t GM_EFFECT_SKILL_TYPE_NO_GUIDE = 8;
// The first type past the known ones: types 1 to 29 get a sort group, while 0 and anything from 30
// up are logged.
constexpr uint32_t GM_EFFECT_SKILL_TYPES = 30;
constexpr uint32_t GM_EFFECT_CALL_SKILL_AGENT = 8;
constexpr uint32_t GM_EFFECT_CALL_COUNTER = 6;
constexpr uint32_t GM_EFFECT_CALL_PERCENT = 7;
constexpr uint32_t GM_EFFECT_TEXT_NUMBER = 4;
// The base flags of a selection made by clicking an icon. A double click adds bit 1, which gives
// 7.
constexpr uint32_t GM_EFFECT_SELECT_FLAGS = 6;
// Levels from this value up carry it as an offset, which is taken off for display: 112 is shown as
// 12.
constexpr uint32_t GM_EFFECT_LEVEL_RAISED = 100;
constexpr uint32_t GM_EFFECT_CALL_MISSION = 4;
// The mission record's word that says how the mission is completed.
constexpr uint32_t GM_EFFECT_MISSION_WORD_COMPLETION = 28;
constexpr uint32_t GM_EFFECT_MISSION_FLAG_COUNTER = 0x10000000;
// The missionCompletion answer that counts as complete. Any other answer leaves the mission open.
constexpr uint32_t GM_EFFECT_MISSION_COMPLETE = 3;
constexpr uint32_t GM_EFFECT_MISSION_BAR_GOOD = 0xFFCCAA00;
constexpr uint32_t GM_EFFECT_MISSION_BAR_BAD = 0xFFCC0000;

// The state of one bar. It shows one agent at a time and owns no icon directly: icons are child
// frames found by their code, so their order and sort group live in the frame tree.
struct GmEffectBar {
    FrameId frame;
    AgentId agent;
    float largestIcon;
    // The next layer number to hand out. It only goes up, and an icon takes a new one when it is
    // created and when it is activated.
    int32_t layer;
    // Bit 1: the bar's centre is in the right half of the screen. Bit 2: it is in the half with
    // the smaller y. Bit 4: the bar is no wider than it is high. Layout uses the first two,
    // tooltips use all three.
    uint32_t edges;
};

// What a skill icon keeps of one buff: the id to find it again, the agent to select on a click,
// and the level as received, with any offset of 100 still in it.
struct GmEffectBuffRecord {
    uint32_t buffId;
    AgentId source;
    uint32_t level;
};
static_assert(sizeof(GmEffectBuffRecord) == 12);

// All four are in seconds. elapsed and nextBlink count from the last start of the timer, while
// longest is the greatest duration this icon has ever been started with.
struct GmEffectTimer {
    float longest, elapsed, duration, nextBlink;
};

// One icon stands for all buffs of one skill on the agent, so it holds a list of records but a
// single timer. It lives until its last record is removed.
struct GmEffectSkillIcon {
    FrameId frame;
    AgentId m_agentId;
    uint32_t m_skillId;
    // The level last written into the tooltip. It starts at 0, which is also the level of an icon
    // without records, so an unchanged level causes no tooltip work.
    uint32_t shownLevel;
    TArray<GmEffectBuffRecord> records;
    GmEffectTimer timer;
};

// One icon per maintained buff, unlike the skill icons. The buff is held by value, so the icon
// does not depend on the client's record after creation.
struct GmEffectUpkeepIcon {
    FrameId frame;
    AgentId m_sourceAgentId;
    BuffSource m_sourceBuff;
};

// The counter and percentage icons.
struct GmEffectValueIcon {
    FrameId frame;
    AgentId agent;
};
using GmEffectCounterIcon = GmEffectValueIcon;
using GmEffectPercentIcon = GmEffectValueIcon;
// barStyle carries the style of the bar, because the text style chosen in IGmEffectValueCreate
// depends on GM_EFFECT_STYLE_TAKE_SIZE.
struct GmEffectValueCreate {
    AgentId agent;
    uint32_t barStyle;
};

struct GmEffectMissionIcon {
    FrameId frame;
    AgentId agent;
    uint32_t counter; // the last shown, to flash the bar when it rises
};

// Create parameters.
struct GmEffectSkillCreate {
    AgentId agent;
    uint32_t skill;
};
struct GmEffectUpkeepCreate {
    AgentId agent;
    BuffSource buff;
};

// hdr->param is the frame's own state slot. It is empty until the create message has filled it and
// again after destroy, so handlers must test the result for null.
template <class T> T* IGmEffectState(const FrameMsgHdr* hdr) {
    return static_cast<T*>(hdr->param ? *hdr->param : nullptr);
}

// The create message delivers a pointer to the pointer given to FrameCreate, hence the double
// step. The callers here pass the address of a local, so the frame procedure must copy what it
// needs while handling create.
template <class T> const T* IGmEffectCreateParam(const void* param) {
    return param ? static_cast<const T*>(*static_cast<const void* const*>(param)) : nullptr;
}

// True when at least one of the given bits is set, not only when all are.
bool IGmEffectHasStyle(FrameId frame, uint32_t style) {
    return (FrameGetStyle(frame) & style) != 0;
}

// An icon being destroyed frees its code.
FrameId IGmEffectChild(FrameId bar, int32_t code) {
    const FrameId child = FrameGetChild(bar, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// A half-open range that must hold every icon code. Children outside it are skipped by layout,
// measuring and edge updates, and their notifications are ignored.
bool IGmEffectIsIcon(int32_t code) {
    return code >= CTL_EFFECT_MISSION && code < CTL_EFFECT_UPKEEP_TERM;
}

// ----- Bar

void IGmEffectMoveLast(FrameId bar, FrameId icon) {
    // The test for the icon itself avoids asking for it to be placed after itself when it is
    // already last.
    const FrameId last = FrameGetRelative(bar, FRAME_RELATION_LAST, 0);
    if (last && last != icon)
        FrameReorder(icon, FRAME_REORDER_AFTER, last);
}

// Puts an icon at the end of its sort group, then replays its floater if it was new or had to
// move. With siblings in groups 0, 4, 4, 13, an icon of group 4 goes before the 13. One that
// already stands there is left alone, so repeated sort requests do not make it flicker.
void IGmEffectActivate(GmEffectBar* bar, FrameId icon) {
    const int32_t code = FrameGetChildCode(icon);
    bool grouped = false;
    // The group is derived from the code once and then kept in the frame's user data, where the
    // comparison with the siblings below reads it.
    if (FrameGetUserData(icon) == GM_EFFECT_GROUP_UNSORTED) {
        FrameSetUserData(icon, GmEffectGetGroup(code));
        grouped = true;
    }
    const uintptr_t group = FrameGetUserData(icon);
    FrameId before = 0;
    for (FrameId child = FrameGetRelative(bar->frame, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(bar->frame, FRAME_RELATION_NEXT, child)) {
        // The first sibling of a higher group marks the place. Equal groups are passed over, so an
        // icon lands behind those of its own group.
        if (child != icon && FrameGetChildCode(child) < CTL_EFFECT_UPKEEP_TERM &&
            FrameGetUserData(child) > group) {
            before = child;
            break;
        }
    }
    // Comparing the next sibling covers both cases: when no higher group exists, before is 0,
    // which is also the next sibling of an icon that is already last.
    const bool moved = FrameGetRelative(bar->frame, FRAME_RELATION_NEXT, icon) != before;
    if (moved) {
        if (before)
            FrameReorder(icon, FRAME_REORDER_BEFORE, before);
        else
            IGmEffectMoveLast(bar->frame, icon);
        FrameInvalidateLayout(bar->frame, 1);
    }
    // A new icon may already stand in the right place, so moved alone would leave it without its
    // floater. grouped covers that first activation.
    if (moved || grouped) {
        FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ACTIVATE, nullptr, nullptr);
        FrameSetLayer(icon, bar->layer++);
    }
}

// Makes one icon and brings it fully into the bar, or returns 0 when the code is taken or the
// frame could not be made. The icon gets the current edges before it is activated, because
// IGmEffectOnMoved sends them only when they change.
FrameId IGmEffectCreateIcon(GmEffectBar* bar, int32_t code, FrameProc proc, const void* param) {
    if (IGmEffectChild(bar->frame, code)) {
        // Codes come from server ids: a repeat is the server's, not ours.
        LogMsg(LOG_ERROR, "GmEffect: icon %d exists already", code);
        return 0;
    }
    const uint32_t style = IGmEffectHasStyle(bar->frame, GM_EFFECT_STYLE_ICON_INPUT)
                               ? GM_EFFECT_ICON_STYLE_INPUT
                               : GM_EFFECT_ICON_STYLE;
    const FrameId icon = FrameCreate(bar->frame, style, code, proc, param, nullptr);
    if (!icon || !FrameIsValid(icon))
        return 0;
    FrameSetLayer(icon, bar->layer++);
    FrameSendMessage(icon, GM_EFFECT_ICON_MSG_EDGES,
                     reinterpret_cast<const void*>(uintptr_t(bar->edges)), nullptr);
    // This marker makes IGmEffectActivate look up the group and treat the icon as new. It has to
    // be set before that call.
    FrameSetUserData(icon, GM_EFFECT_GROUP_UNSORTED);
    // Starting from the end means an icon of the highest group needs no further move, and the
    // others are brought forward by IGmEffectActivate.
    IGmEffectMoveLast(bar->frame, icon);
    IGmEffectActivate(bar, icon);
    return icon;
}

// Only ever creates the icon. Once it exists it follows the same message itself, and asks to be
// destroyed when the counter falls to zero.
void IGmEffectCounterCheck(GmEffectBar* bar) {
    if (s_gmEffectCalls->counter(bar->agent) && !IGmEffectChild(bar->frame, CTL_EFFECT_COUNTER)) {
        const GmEffectValueCreate create = {bar->agent, FrameGetStyle(bar->frame)};
        IGmEffectCreateIcon(bar, CTL_EFFECT_COUNTER, GmEffectCounterIconProc, &create);
    }
}

// The counterpart of IGmEffectCounterCheck, with 100 as the value that needs no icon.
void IGmEffectPercentCheck(GmEffectBar* bar) {
    if (s_gmEffectCalls->percent(bar->agent) != 100 &&
        !IGmEffectChild(bar->frame, CTL_EFFECT_PERCENT)) {
        const GmEffectValueCreate create = {bar->agent, FrameGetStyle(bar->frame)};
        IGmEffectCreateIcon(bar, CTL_EFFECT_PERCENT, GmEffectPercentIconProc, &create);
    }
}

// Buff and skill ids come from the server.
bool IGmEffectBuffFits(uint32_t buffId, uint32_t skill) {
    // Both numbers are turned into child codes by adding them to a range start, and the skill also
    // indexes the skill table. An id past its limit would land in another icon's range or outside
    // the table; skill 0 is refused as well.
    if (buffId < GM_EFFECT_BUFF_IDS && skill && skill < SKILLS)
        return true;
    LogMsg(LOG_ERROR, "GmEffect: buff %u of skill %u out of range", buffId, skill);
    return false;
}

// Routes one buff on the agent to its icon, creating the icon if needed. It serves both the
// enumeration in IGmEffectSetAgent and the message for a newly added buff.
void IGmEffectAddBuff(GmEffectBar* bar, const BuffTarget& buff) {
    if (!IGmEffectBuffFits(buff.buffId, buff.skill))
        return;
    if (buff.skill == GM_EFFECT_SKILL_MISSION) {
        // The mission's buff shows the mission's state in place of the skill.
        if (!IGmEffectChild(bar->frame, CTL_EFFECT_MISSION)) {
            const AgentId agent = bar->agent;
            IGmEffectCreateIcon(bar, CTL_EFFECT_MISSION, GmEffectMissionIconProc, &agent);
        }
    } else {
        // The code depends on the skill alone, so further buffs of the same skill find the icon
        // made for the first one and become extra records in it.
        const int32_t code = CTL_EFFECT_SKILL_FIRST + int32_t(buff.skill);
        FrameId icon = IGmEffectChild(bar->frame, code);
        if (!icon) {
            const GmEffectSkillCreate create = {bar->agent, buff.skill};
            icon = IGmEffectCreateIcon(bar, code, GmEffectSkillIconProc, &create);
        }
        // An icon is created without records, so this message is what gives a new icon its first
        // level and timer. An existing icon gets the buff the same way.
        if (icon)
            FrameSendMessage(icon, GM_EFFECT_ICON_MSG_ADD_BUFF, &buff, nullptr);
    }
    // This applies to the mission skill too. The table lookup relies on the range check at the top
    // of the function.
    if (ConstSkillGetData(buff.skill)->type != GM_EFFECT_SKILL_TYPE_NO_GUIDE)
        s_gmEffectCalls->addRecentSkill(buff.skill);
}

// The code depends on the buff id, so two maintained buffs of one skill get two icons. An id that
// already has an icon is logged and dropped by IGmEffectCreateIcon.
void IGmEffectAddUpkeep(GmEffectBar* bar, const BuffSource& buff) {
    if (!IGmEffectBuffFits(buff.buffId, buff.skill))
        return;
    const GmEffectUpkeepCreate create = {bar->agent, buff};
    IGmEffectCreateIcon(bar, CTL_EFFECT_UPKEEP_FIRST + int32_t(buff.buffId),
                        GmEffectUpkeepIconProc, &create);
}

// Empties the bar and fills it again for another agent. The same agent is a no-op, so this cannot
// be used to refresh, and agent 0 leaves the bar empty until the next call.
void IGmEffectSetAgent(GmEffectBar* bar, AgentId agent) {
    if (agent == bar->agent)
        return;
    // The old icons go before the new ones are made, since both may use the same codes.
    // IGmEffectChild ignores a frame that is still being destroyed, so those codes can be used
    // again at once.
    FrameDestroyChildren(bar->frame);
    bar->agent = agent;
    if (!agent)
        return;
    // The enumerators keep their position in this index. It has to start at 0, and a null result
    // ends the loop.
    uint32_t index = 0;
    // The style fixes what a bar shows: either the buffs the agent maintains, or the counter, the
    // percentage and the effects on it, never both.
    if (IGmEffectHasStyle(bar->frame, GM_EFFECT_STYLE_UPKEEP)) {
        while (const BuffSource* buff = s_gmEffectCalls->enumMaintained(agent, &index))
            IGmEffectAddUpkeep(bar, *buff);
        return;
    }
    IGmEffectCounterCheck(bar);
    IGmEffectPercentCheck(bar);
    while (const BuffTarget* buff = s_gmEffectCalls->enumEffects(agent, &index))
        IGmEffectAddBuff(bar, *buff);
}

// Works out which part of the screen the bar is in and whether it is tall, and passes a change on
// to the icons. On a 1920 by 1080 screen, a 300 by 50 bar centred at (1800, 100) gives 1 | 2 = 3.
void IGmEffectOnMoved(GmEffectBar* bar, const FrameMovedMsg& moved) {
    const Coord2f centre = FrameMapPoint(FrameGetParent(bar->frame),
                                         {moved.x + moved.width / 2, moved.y + moved.height / 2}, 0);
    const Coord2f root = FrameGetScreenSize();
    uint32_t edges = 0;
    if (centre.x >= root.x / 2)
        edges |= 1;
    if (centre.y <= root.y / 2)
        edges |= 2;
    if (moved.width <= moved.height)
        edges |= 4;
    // Most moves leave the edges as they were, and then neither icons nor layout need work.
    if (edges == bar->edges)
        return;
    bar->edges = edges;
    // Each icon turns the edges into its own tooltip placement, so existing icons must be told.
    // Icons made later get the stored value from IGmEffectCreateIcon.
    for (FrameId child = FrameGetRelative(bar->frame, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(bar->frame, FRAME_RELATION_NEXT, child))
        if (IGmEffectIsIcon(FrameGetChildCode(child)))
            FrameSendMessage(child, GM_EFFECT_ICON_MSG_EDGES,
                             reinterpret_cast<const void*>(uintptr_t(edges)), nullptr);
    FrameInvalidateLayout(bar->frame, 1);
}

// The smallest of the width, the height and the limit, but at least 1: IGmEffectGrid divides by
// it, and a bar may have no size yet.
float IGmEffectIconSize(const GmEffectBar* bar, float width, float height) {
    return std::max(1.0f, std::min({width, height, bar->largestIcon}));
}

uint32_t IGmEffectCountIcons(FrameId frame) {
    uint32_t count = 0;
    for (FrameId child = FrameGetRelative(frame, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(frame, FRAME_RELATION_NEXT, child))
        count += IGmEffectIsIcon(FrameGetChildCode(child)) ? 1 : 0;
    return count;
}

// The icon grid of a bar's size: lines run along its long side.
struct GmEffectGrid {
    float size;
    bool wide;
    uint32_t perLine, lines;
};

// With the 52 limit, a 260 by 104 bar gives icons of 52, 5 per line and 2 lines. At 260 by 40 the
// icons shrink to 40, with 6 per line and 1 line.
GmEffectGrid IGmEffectGrid(const GmEffectBar* bar, float width, float height) {
    const float size = IGmEffectIconSize(bar, width, height);
    const bool wide = width >= height;
    // Kept at 1 or more, since the result may become perLine, which layout and measuring divide
    // by.
    const auto columns = uint32_t(std::max(1.0f, std::floor(width / size)));
    const auto rows = uint32_t(std::max(1.0f, std::floor(height / size)));
    return {size, wide, wide ? columns : rows, wide ? rows : columns};
}

// Places the icons in sibling order, which IGmEffectActivate keeps sorted by group. They start in
// the corner picked by the edge bits and grow away from it.
void IGmEffectLayout(const GmEffectBar* bar, float width, float height) {
    const auto [size, wide, perLine, lines] = IGmEffectGrid(bar, width, height);
    // With bit 1 the first icon sits at the right end and the step is negative, so a bar on the
    // right half of the screen fills from right to left. Bit 2 does the same kind of choice for y.
    const float x0 = (bar->edges & 1) ? width - size : 0;
    const float dx = (bar->edges & 1) ? -size : size;
    const float y0 = (bar->edges & 2) ? 0 : height - size;
    const float dy = (bar->edges & 2) ? size : -size;
    uint32_t place = 0;
    for (FrameId child = FrameGetRelative(bar->frame, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(bar->frame, FRAME_RELATION_NEXT, child)) {
        // place does not advance for other children, so they leave no gap between the icons.
        if (!IGmEffectIsIcon(FrameGetChildCode(child)))
            continue;
        uint32_t along = place % perLine, line = place / perLine;
        if (lines <= 1) {
            along = place; // one line: it runs on past the bar's end
            line = 0;
        }
        const float a = float(along), l = float(line);
        const Coord2f at = wide ? Coord2f{x0 + a * dx, y0 + l * dy} : Coord2f{x0 + l * dx, y0 + a * dy};
        FrameSetRect(child, at, {size, size});
        ++place;
    }
}

// Asks for just the room the icons take. Offered 260 by 104 at size 52, 3 icons need 156 by 52 and
// 7 icons need 260 by 104. An empty bar keeps the thickness of one line but has no length.
Coord2f IGmEffectMeasure(const GmEffectBar* bar, float width, float height) {
    if (IGmEffectHasStyle(bar->frame, GM_EFFECT_STYLE_TAKE_SIZE))
        return {width, height};
    const auto [size, wide, perLine, lines] = IGmEffectGrid(bar, width, height);
    const uint32_t icons = IGmEffectCountIcons(bar->frame);
    // Capped at one full line, so icons that run on past the end of a single-line bar do not
    // enlarge the size asked for.
    const uint32_t along = std::min(perLine, icons);
    // Rounds the line count up: 7 icons at 5 per line give (7 + 4) / 5 = 2. The lower bound of 1
    // covers a bar without icons.
    const uint32_t needed = lines <= 1 ? 1 : std::max(1u, (icons + perLine - 1) / perLine);
    const float a = size * float(along), l = size * float(needed);
    return wide ? Coord2f{a, l} : Coord2f{l, a};
}

// ----- Icons

void IGmEffectSetEdges(FrameId icon, uint32_t edges) {
    uint32_t first = 0, second = 0;
    GmEffectTipFlags(edges, &first, &second);
    const float offset[2] = {0, 0};
    FrameSetTipPlacement(icon, first, second, offset);
}

// Clears the tooltip when tips are switched off or there is no text. Otherwise the size passed
// counts bytes and includes the terminator: 10 characters make 22 bytes.
void IGmEffectSetTextTip(FrameId icon, const char16_t* coded) {
    if (PrefGetFlag(GM_EFFECT_PREF_NO_TIPS) || !coded) {
        FrameClearTip(icon);
        return;
    }
    FrameSetTip(icon, 0, UiTipTextProc, coded, uint32_t((StrLen(coded) + 1) * sizeof(char16_t)));
}

// Pops the icon in: its static image waits behind the floater until it ends.
void IGmEffectPlayFloater(FrameId icon, int32_t imageCode, int32_t floaterCode) {
    // A floater that still exists is still playing, so a second activation in that time changes
    // nothing.
    if (FrameGetChild(icon, floaterCode))
        return;
    // The image stays hidden until IGmEffectFloaterDone shows it again, so both must be given the
    // same image code.
    if (const FrameId image = FrameGetChild(icon, imageCode))
        FrameShow(image, 0);
    // Centred, fading in while it grows past its size and settles.
    static const EffectFloaterKey2d position[] = {{0, 0, 0.5f, 0.5f}};
    static const EffectFloaterKey opacity[] = {{0, 0, 0}, {0.2f, 3, 1.0f}};
    // The icon grows from a quarter of its size over a peak and back to 1.0. The tables are static
    // because create holds only pointers to them, which must not refer to this call's stack.
    static const EffectFloaterKey scaleSmall[] = {{0, 0, 0.25f}, {0.2f, 3, 1.6f}, {0.3f, 2, 1.0f}};
    static const EffectFloaterKey scaleLarge[] = {{0, 0, 0.25f}, {0.2f, 3, 4.0f}, {0.3f, 2, 1.0f}};
    // Despite its name this tests the bar's GM_EFFECT_STYLE_TAKE_SIZE and not a size. Such a bar
    // gets the peak of 1.6 instead of 4.0.
    const bool small =
        IGmEffectHasStyle(FrameGetParent(icon), GM_EFFECT_STYLE_TAKE_SIZE);
    EffectFloaterCreate create = {};
    create.opacity = opacity;
    create.opacityCount = 2;
    create.position = position;
    create.positionCount = 1;
    create.scale = small ? scaleSmall : scaleLarge;
    create.scaleCount = 3;
    const FrameId floater =
        FrameCreate(icon, GM_EFFECT_FLOATER_STYLE, floaterCode, GmEffectFloaterProc, &create, nullptr);
    if (floater && FrameIsValid(floater)) {
        FrameSetMouseInputMask(floater, 0, ~0u);
        FrameSetLayer(floater, 1);
    }
}

// Ends the pop-in started by IGmEffectPlayFloater: the image comes back and the floater is
// destroyed, which frees the way for the next activation. Returns false for any other
// notification, so the caller can handle it.
bool IGmEffectFloaterDone(FrameId icon, const FrameNotifyMsg& notify, int32_t imageCode,
                          int32_t floaterCode) {
    if (notify.childCode != floaterCode || notify.notifyId != GM_EFFECT_FLOATER_NOTIFY_DONE)
        return false;
    if (const FrameId image = FrameGetChild(icon, imageCode))
        FrameShow(image, 1);
    FrameDestroy(notify.frameId);
    return true;
}

// Gives every child the full client area. The mission icon then places its bar and text more
// narrowly in IGmEffectMissionLayout, which has to run after this.
void IGmEffectFill(FrameId icon, const FrameResizedMsg& resized) {
    for (FrameId child = FrameGetRelative(icon, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(icon, FRAME_RELATION_NEXT, child))
        FrameSetRect(child, {0, 0}, {resized.clientWidth, resized.clientHeight});
}

// What every icon does alike: free its state, fill itself with its children, pop in with
// its floater and place its tooltip. True when the message is done, with its result.
template <class T>
bool IGmEffectIconCommon(const FrameMsgHdr* hdr, const void* param, int32_t imageCode,
                         int32_t floaterCode, int* done) {
    *done = 1;
    // The icon procedures call this first and go on with their own switch when it returns false.
    // Destroy and resize take that way on purpose, so they also reach the icon's own handler or
    // FrameDefProc.
    switch (hdr->msgId) {
    case FRAME_MSG_DESTROY:
        if (T* icon = IGmEffectState<T>(hdr)) {
            // The state was built with placement new in a MemAlloc block, and MemFree runs no
            // destructor. Without this call the record array of a skill icon would leak.
            icon->~T();
            MemFree(icon);
            *hdr->param = nullptr;
        }
        return false;
    case FRAME_MSG_RESIZED:
        IGmEffectFill(hdr->frameId, *static_cast<const FrameResizedMsg*>(param));
        return false;
    case GM_EFFECT_ICON_MSG_ACTIVATE:
        IGmEffectPlayFloater(hdr->frameId, imageCode, floaterCode);
        return true;
    case GM_EFFECT_ICON_MSG_EDGES:
        // The edge bits travel in the pointer value itself; there is nothing to dereference.
        IGmEffectSetEdges(hdr->frameId, uint32_t(uintptr_t(param)));
        return true;
    case FRAME_MSG_NOTIFY:
        return IGmEffectFloaterDone(hdr->frameId, *static_cast<const FrameNotifyMsg*>(param),
                                    imageCode, floaterCode);
    default:
        return false;
    }
}

// ----- Buff icon

uint32_t IGmEffectShownLevel(const GmEffectSkillIcon* icon) {
    // The last record supplies the level. An icon without records shows 0.
    if (!icon->records.Count())
        return 0;
    const uint32_t level = icon->records[icon->records.Count() - 1].level;
    // 112 gives 12, 100 gives 0, and 99 stays 99.
    return level >= GM_EFFECT_LEVEL_RAISED ? level - GM_EFFECT_LEVEL_RAISED : level;
}

// The level is written into the tooltip data at this moment, so this must run again whenever
// shownLevel or the tips preference changes.
void IGmEffectSkillTip(GmEffectSkillIcon* icon) {
    if (PrefGetFlag(GM_EFFECT_PREF_NO_TIPS)) {
        FrameClearTip(icon->frame);
        return;
    }
    const uint32_t tip[5] = {icon->m_skillId, 0, 2, 0, icon->shownLevel};
    FrameSetTip(icon->frame, 0, GmTipSkillProc, tip, sizeof(tip));
}

// Called after every change to the records. It rewrites the tooltip only if the visible level is a
// different one.
void IGmEffectSkillLevel(GmEffectSkillIcon* icon) {
    const uint32_t level = IGmEffectShownLevel(icon);
    if (level == icon->shownLevel)
        return;
    icon->shownLevel = level;
    IGmEffectSkillTip(icon);
}

FrameId IGmEffectSkillImage(const GmEffectSkillIcon* icon) {
    return FrameGetChild(icon->frame, GM_EFFECT_SKILL_CHILD_IMAGE);
}

// Starts or prolongs the one countdown that all records of the icon share.
void IGmEffectTimerStart(GmEffectSkillIcon* icon, float seconds) {
    GmEffectTimer& timer = icon->timer;
    // Only a time longer than what is left restarts the timer. With 10 seconds of which 4 have
    // passed, 5 is ignored and 8 is taken. Written as a negated comparison, it also turns away a
    // NaN.
    if (!(seconds > timer.duration - timer.elapsed))
        return;
    timer.longest = std::max(timer.longest, seconds);
    timer.elapsed = 0;
    timer.duration = seconds;
    // For 30 seconds the blinking starts at 26, for 10 at 8. At 1 second the two-second minimum
    // would start it before the beginning, so it is held at 0 and blinks at once.
    timer.nextBlink = std::max(0.0f, seconds - GmEffectBlinkStart(seconds));
    const FrameId image = IGmEffectSkillImage(icon);
    if (image) {
        // Undoes the dimming that blinking or an earlier expiry may have left behind.
        FrameSetOpacity(image, 1);
        // The image gets the time left together with the longest duration seen, so a shorter
        // restart can be shown as a part of the longest run.
        const float run[2] = {seconds, timer.longest};
        FrameSendMessage(image, GM_EFFECT_IMAGE_MSG_TIMER, run, nullptr);
    }
    // Updates are needed only while a timer runs. IGmEffectTimerUpdate ends the subscription at
    // expiry.
    FrameSubscribe(icon->frame, FRAME_MSG_UPDATE);
}

void IGmEffectTimerUpdate(GmEffectSkillIcon* icon, float elapsed) {
    GmEffectTimer& timer = icon->timer;
    timer.elapsed += elapsed;
    const FrameId image = IGmEffectSkillImage(icon);
    // Running out does not remove the icon. It stays dimmed, without further updates, until the
    // buff's removal message arrives or a new duration restarts the timer.
    if (timer.elapsed > timer.duration) {
        if (image)
            FrameSetOpacity(image, GM_EFFECT_BLINK_OPACITY);
        FrameUnsubscribe(icon->frame, FRAME_MSG_UPDATE);
        return;
    }
    if (timer.elapsed < timer.nextBlink)
        return;
    // Each due blink switches between full and dimmed opacity. The exact comparison works because
    // these two values are the ones the timer code sets.
    if (image)
        FrameSetOpacity(image, FrameGetOpacity(image) == 1.0f ? GM_EFFECT_BLINK_OPACITY : 1.0f);
    // The next interval depends on the time left at this blink, so the blinking speeds up towards
    // the end. One update advances a single blink, however long it took.
    timer.nextBlink += GmEffectBlinkInterval(timer.duration, timer.nextBlink);
}

void IGmEffectSkillAddRecord(GmEffectSkillIcon* icon, const BuffTarget& buff) {
    // The bar hands each buff on and the icon hears it too: keep it once.
    for (const GmEffectBuffRecord& record : icon->records)
        if (record.buffId == buff.buffId)
            return;
    TArray<GmEffectBuffRecord>& records = icon->records;
    uint32_t at = 0;
    // A new record goes before the first one whose level is not lower, so with levels 3 and 5 a
    // new 5 lands between them and the older 5 stays last. Raw levels are compared: 101 ranks
    // above 12 although it is shown as 1.
    while (at < records.Count() && records[at].level < buff.value)
        ++at;
    records.Add({});
    // Moves the tail up by one from the end backwards, so no record is overwritten before it has
    // been copied.
    for (uint32_t i = records.Count() - 1; i > at; --i)
        records[i] = records[i - 1];
    records[at] = {buff.buffId, buff.sourceAgent, buff.value};
    // A buff without a positive duration starts no timer.
    if (buff.durationSec > 0) {
        // The buff may have begun well before the icon was made, for instance when the bar
        // switches agents. One of 20 seconds that started 5000 ms ago gets 15.
        const float passed = float(s_gmEffectCalls->nowMs() - buff.startMs) / 1000.0f;
        const float left = buff.durationSec - passed;
        if (left > 0)
            IGmEffectTimerStart(icon, left);
    }
    IGmEffectSkillLevel(icon);
    // Makes the bar move the icon to the end of its group. If it has to move, it also pops in
    // again, which shows that the skill was renewed.
    FrameNotifyParent(icon->frame, GM_EFFECT_NOTIFY_SORT, nullptr, nullptr);
}

// Buff ids are unique within an icon because IGmEffectSkillAddRecord drops repeats, so the first
// match is the only one. index is left untouched when nothing is found.
GmEffectBuffRecord* IGmEffectSkillFind(GmEffectSkillIcon* icon, uint32_t buffId, uint32_t* index) {
    for (uint32_t i = icon->records.Count(); i--;) {
        if (icon->records[i].buffId == buffId) {
            *index = i;
            return &icon->records[i];
        }
    }
    return nullptr;
}

// The removal message carries only a buff id and reaches every skill icon. An icon that does not
// hold the id stops at the search.
void IGmEffectSkillRemove(GmEffectSkillIcon* icon, uint32_t buffId) {
    uint32_t index = 0;
    if (!IGmEffectSkillFind(icon, buffId, &index))
        return;
    TArray<GmEffectBuffRecord>& records = icon->records;
    // Closes the gap by moving the later records down one place, which keeps their order.
    for (uint32_t i = index; i + 1 < records.Count(); ++i)
        records[i] = records[i + 1];
    records.Shrink(records.Count() - 1);
    IGmEffectSkillLevel(icon);
    // The icon does not destroy itself. It asks the bar, which destroys the frame and then closes
    // the gap in the layout.
    if (!records.Count())
        FrameNotifyParent(icon->frame, GM_EFFECT_NOTIFY_DESTROY, nullptr, nullptr);
}

// Handles a buff that got a new level and duration. Ids unknown to this icon are ignored, since
// every skill icon hears the message.
void IGmEffectSkillChange(GmEffectSkillIcon* icon, const CharCliBuffExtendedMsg& msg) {
    uint32_t index = 0;
    GmEffectBuffRecord* record = IGmEffectSkillFind(icon, msg.buffId, &index);
    if (!record)
        return;
    record->level = msg.value;
    // The duration counts from now, so no passed time is taken off as in IGmEffectSkillAddRecord.
    // It still takes effect only if it is longer than the time left.
    IGmEffectTimerStart(icon, msg.durationSec);
    IGmEffectSkillLevel(icon);
    FrameNotifyParent(icon->frame, GM_EFFECT_NOTIFY_SORT, nullptr, nullptr);
}

void IGmEffectSkillClick(GmEffectSkillIcon* icon, const FrameMouseMsg& mouse) {
    // Goes from the last record backwards and selects the first source that still validates. If
    // none does, nothing is selected.
    for (uint32_t i = icon->records.Count(); i--;) {
        const AgentId source = icon->records[i].source;
        if (source && s_gmEffectCalls->validate(source)) {
            const UiMsgGameSelect select = {GM_EFFECT_SELECT_FLAGS | (mouse.doubleClick ? 1u : 0u),
                                            source};
            FrameBroadcast(UI_MSG_GAME_SELECT, &select, nullptr);
            break;
        }
    }
    // Selecting and calling are independent: with the call key down, one click can do both.
    if (!s_gmEffectCalls->isCallKeyDown())
        return;
    if (icon->m_skillId == GM_EFFECT_SKILL_CALL_AS_AGENT)
        s_gmEffectCalls->sendAgentCall(GM_EFFECT_CALL_SKILL_AGENT, icon->m_agentId);
    else
        s_gmEffectCalls->sendCallEffect(icon->m_agentId, icon->m_skillId);
}

// ----- Mission icon

void IGmEffectMissionCreate(GmEffectMissionIcon* icon) {
    // Creates the children only. IGmEffectMissionUpdate finds each by its code and skips one that
    // is absent, so a failed creation costs that part of the icon and no more.
    const FrameId image =
        FrameCreate(icon->frame, GM_EFFECT_OTHER_IMAGE_STYLE, GM_EFFECT_OTHER_CHILD_IMAGE,
                    GmStandInProc, nullptr, nullptr); // the module's image lists are not built
    if (image)
        FrameSetLayer(image, 0);
    const FrameId bar = FrameCreate(icon->frame, 0, GM_EFFECT_MISSION_CHILD_BAR,
                                    UiCtlProgressThinProc, nullptr, nullptr);
    if (bar) {
        FrameSetMouseInputMask(bar, 0, ~0u);
        FrameSetLayer(bar, 2);
    }
    const FrameId text = FrameCreate(icon->frame, 0, GM_EFFECT_MISSION_CHILD_TEXT, CtlTextProc,
                                     nullptr, nullptr);
    if (text) {
        FrameSetMouseInputMask(text, 0, ~0u);
        FrameSetLayer(text, 1);
        FrameSetTextStyle(text, 0);
    }
}

uint32_t IGmEffectMissionFlags(uint32_t mission) {
    // A mission number outside the table has no flags, so the callers treat it as a mission
    // without a counter.
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word[MISSION_WORD_FLAGS]
                                    : 0;
}

const char16_t* IGmEffectMissionTip(uint32_t mission, GmEffectMedalState state, uint32_t flag,
                                    uint32_t counter) {
    // For a mission with the counter bit the text depends on the counter alone, and the medal
    // state is not looked at.
    if (IGmEffectMissionFlags(mission) & GM_EFFECT_MISSION_FLAG_COUNTER) {
        const TextParam params[] = {TextParamNumber(1, counter), TEXT_PARAM_END};
        return TextEncodeIdParams(flag ? 64880 : 64879, params);
    }
    switch (state) {
    case GM_EFFECT_MEDAL_NONE:
        return TextEncodeId(64878);
    case GM_EFFECT_MEDAL_COMPLETE:
        return TextEncodeId(64875);
    case GM_EFFECT_MEDAL_MEDALS:
        return TextEncodeId(64876);
    // This takes GM_EFFECT_MEDAL_OPEN, the one other state GmEffectGetMissionMedalState returns.
    default:
        return TextEncodeId(64877);
    }
}

// Reads the whole mission state afresh and applies it to image, number, bar and tooltip. It keeps
// nothing but the last counter, so it can be called at any time once the children exist.
void IGmEffectMissionUpdate(GmEffectMissionIcon* icon) {
    const uint32_t mission = s_gmEffectCalls->mission();
    const uint32_t flag = s_gmEffectCalls->missionCounterFlag();
    const uint32_t counter = s_gmEffectCalls->missionCounter();
    const GmEffectMedalState state = GmEffectGetMissionMedalState(mission);
    const bool good = GmEffectMissionIsGood(mission, state, flag);
    if (const FrameId image = FrameGetChild(icon->frame, GM_EFFECT_OTHER_CHILD_IMAGE))
        FrameSendMessage(image, CTL_IMAGELIST_MSG_SET_INDEX,
                         reinterpret_cast<const void*>(uintptr_t(good ? 1 : 0)), nullptr);
    if (const FrameId text = FrameGetChild(icon->frame, GM_EFFECT_MISSION_CHILD_TEXT)) {
        const TextParam params[] = {TextParamNumber(1, counter), TEXT_PARAM_END};
        CtlTextSetCodedText(text, TextEncodeIdParams(GM_EFFECT_TEXT_NUMBER, params));
        // The number is visible only while the flag word is not zero.
        FrameShow(text, flag ? 1 : 0);
    }
    if (const FrameId bar = FrameGetChild(icon->frame, GM_EFFECT_MISSION_CHILD_BAR)) {
        // Both words are the server's: their sum may not fit the bar's range.
        uint64_t total = uint64_t(flag) + counter;
        if (total > UINT32_MAX) {
            LogMsg(LOG_ERROR, "GmEffect: mission counter %u with flag %u out of range", counter,
                   flag);
            total = UINT32_MAX;
        }
        // Without a total there is nothing to measure against, so the bar is hidden and its range
        // is left as it was.
        FrameShow(bar, total ? 1 : 0);
        if (total) {
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX,
                             reinterpret_cast<const void*>(uintptr_t(total)), nullptr);
            FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_CURR,
                             reinterpret_cast<const void*>(uintptr_t(counter)), nullptr);
            // Compares with the counter of the previous update, so the new one must not be stored
            // before this. The stored value starts at 0, so a counter already above 0 at creation
            // flashes too.
            if (counter > icon->counter)
                FrameSendMessage(bar, UI_CTL_PROGRESS_THIN_MSG_FLASH, nullptr, nullptr);
            const uint32_t color = good ? GM_EFFECT_MISSION_BAR_GOOD : GM_EFFECT_MISSION_BAR_BAD;
            FrameSendMessage(bar, UI_CTL_PROGRESS_THIN_MSG_COLOR, &color, nullptr);
        }
    }
    icon->counter = counter;
    IGmEffectSetTextTip(icon->frame, IGmEffectMissionTip(mission, state, flag, counter));
}

// On a 52 by 52 icon the bar is 44.2 wide at (3.9, 2.08), which centres it. The text ends at x
// 46.28 with its top at 6.5, so a longer number grows to the left.
void IGmEffectMissionLayout(FrameId icon, const FrameResizedMsg& resized) {
    const float w = resized.clientWidth, h = resized.clientHeight;
    if (const FrameId bar = FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_BAR)) {
        const float width = w * 0.85f;
        const Coord2f size = FrameMeasure(bar, {width, h});
        FrameSetRect(bar, {(w - width) / 2, h * 0.04f}, {width, size.y});
    }
    if (const FrameId text = FrameGetChild(icon, GM_EFFECT_MISSION_CHILD_TEXT)) {
        const Coord2f size = FrameMeasure(text, {w, h});
        FrameSetRect(text, {w * 0.89f - size.x, h * 0.125f}, size);
    }
}

// ----- Counter and percentage icons

void IGmEffectValueCreate(GmEffectValueIcon* icon, uint32_t barStyle) {
    // Builds the image and text shared by the counter and percentage icons. Their contents come
    // from the update function that runs right after.
    const FrameId image =
        FrameCreate(icon->frame, GM_EFFECT_OTHER_IMAGE_STYLE, GM_EFFECT_OTHER_CHILD_IMAGE,
                    GmStandInProc, nullptr, nullptr); // the module's image lists are not built
    if (image)
        FrameSetLayer(image, 0);
    const FrameId text = FrameCreate(icon->frame, GM_EFFECT_TEXT_STYLE, GM_EFFECT_OTHER_CHILD_TEXT,
                                     CtlTextProc, nullptr, nullptr);
    if (text) {
        FrameSetLayer(text, 1);
        // Bars with GM_EFFECT_STYLE_TAKE_SIZE keep the control's own text style.
        if (!(barStyle & GM_EFFECT_STYLE_TAKE_SIZE))
            FrameSetTextStyle(text, 8);
    }
}

// The controlled agent's text takes the number alone. For any other agent the name is added as
// parameter 7, with an empty text standing in when the client has no name for it.
const char16_t* IGmEffectAgentText(uint32_t ownText, uint32_t otherText, uint32_t number,
                                   AgentId agent) {
    if (agent == s_gmEffectCalls->controlled()) {
        const TextParam params[] = {TextParamNumber(1, number), TEXT_PARAM_END};
        return TextEncodeIdParams(ownText, params);
    }
    const char16_t* name = CharCliAgentGetName(agent);
    const TextParam params[] = {TextParamNumber(1, number),
                                TextParamText(7, name ? name : u""), TEXT_PARAM_END};
    return TextEncodeIdParams(otherText, params);
}

// At create the icon only shows its value: the bar places it once it is made.
void IGmEffectValueNotify(GmEffectValueIcon* icon, bool notify, uint32_t notifyId) {
    if (notify)
        FrameNotifyParent(icon->frame, notifyId, nullptr, nullptr);
}

// Shows the counter, or asks to be removed when it is zero. notify is false at creation and after
// a preference change, so the bar is not asked to sort or destroy the icon then.
void IGmEffectCounterUpdate(GmEffectValueIcon* icon, bool notify) {
    const uint32_t value = s_gmEffectCalls->counter(icon->agent);
    if (!value) {
        IGmEffectValueNotify(icon, notify, GM_EFFECT_NOTIFY_DESTROY);
        return;
    }
    const TextParam params[] = {TextParamNumber(1, value), TEXT_PARAM_END};
    if (const FrameId text = FrameGetChild(icon->frame, GM_EFFECT_OTHER_CHILD_TEXT))
        CtlTextSetCodedText(text, TextEncodeIdParams(GM_EFFECT_TEXT_NUMBER, params));
    IGmEffectSetTextTip(icon->frame, IGmEffectAgentText(50499, 50498, value, icon->agent));
    IGmEffectValueNotify(icon, notify, GM_EFFECT_NOTIFY_SORT);
}

// The same scheme as the counter, with 100 as the value that removes the icon.
void IGmEffectPercentUpdate(GmEffectValueIcon* icon, bool notify) {
    const uint32_t value = s_gmEffectCalls->percent(icon->agent);
    if (value == 100) {
        IGmEffectValueNotify(icon, notify, GM_EFFECT_NOTIFY_DESTROY);
        return;
    }
    // Image 0 stands for values above 100 and image 1 for values below; 100 itself has already
    // returned.
    if (const FrameId image = FrameGetChild(icon->frame, GM_EFFECT_OTHER_CHILD_IMAGE))
        FrameSendMessage(image, CTL_IMAGELIST_MSG_SET_INDEX,
                         reinterpret_cast<const void*>(uintptr_t(value > 100 ? 0 : 1)), nullptr);
    // The longest text is a sign, ten digits and the percent sign, which with the terminator makes
    // 13 characters.
    char16_t shown[16];
    GmEffectFormatPercent(value, shown, 16);
    if (const FrameId text = FrameGetChild(icon->frame, GM_EFFECT_OTHER_CHILD_TEXT))
        CtlTextSetText(text, shown);
    // The first text is for the controlled agent and the second for others, each in a version for
    // above and below 100.
    IGmEffectSetTextTip(icon->frame, IGmEffectAgentText(value > 100 ? 50501 : 50503,
                                                        value > 100 ? 50500 : 50502, value,
                                                        icon->agent));
    IGmEffectValueNotify(icon, notify, GM_EFFECT_NOTIFY_SORT);
}

// The shared procedure of the counter and percentage icons. They differ only in the message they
// follow, the function that shows the value, and the kind sent with a call.
int IGmEffectValueProc(const FrameMsgHdr* hdr, const void* param, void* result, uint32_t msgId,
                       void (*update)(GmEffectValueIcon*, bool), uint32_t callKind) {
    int done = 0;
    if (IGmEffectIconCommon<GmEffectValueIcon>(hdr, param, GM_EFFECT_OTHER_CHILD_IMAGE,
                                               GM_EFFECT_OTHER_CHILD_FLOATER, &done))
        return done;
    auto* icon = IGmEffectState<GmEffectValueIcon>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create = IGmEffectCreateParam<GmEffectValueCreate>(param);
        ASSERT_MSG(create, "createParam");
        *hdr->param = new (MemAlloc(sizeof(GmEffectValueIcon), MEM_FLAG_ZERO, __FILE__))
            GmEffectValueIcon{hdr->frameId, create ? create->agent : 0};
        // The local pointer was read before the slot was filled, so it has to be fetched again.
        icon = IGmEffectState<GmEffectValueIcon>(hdr);
        IGmEffectValueCreate(icon, create ? create->barStyle : 0);
        // The bar listens to the same message. It makes the icon when a value appears, while the
        // icon itself handles later changes.
        FrameSubscribe(hdr->frameId, msgId);
        FrameSubscribe(hdr->frameId, UI_MSG_PREF_FLAG);
        update(icon, false);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        if (icon && mouse.button == 0 && s_gmEffectCalls->isCallKeyDown())
            s_gmEffectCalls->sendAgentCall(uint8_t(callKind), icon->agent);
        return 1;
    }
    default:
        // msgId is a parameter and cannot be a case label, so it is compared here.
        if (icon && hdr->msgId == msgId) {
            const auto* words = static_cast<const uint32_t*>(param);
            // The first word names the agent. Messages about other agents are ignored.
            if (words && words[0] == icon->agent)
                update(icon, true);
            return 0;
        }
        if (icon && hdr->msgId == UI_MSG_PREF_FLAG) {
            // Here the first word is the preference that changed. The update runs without
            // notifying, so switching tips on or off neither moves nor replays the icon.
            const auto* words = static_cast<const uint32_t*>(param);
            if (words && words[0] == GM_EFFECT_PREF_NO_TIPS)
                update(icon, false);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// ----- Pure rules

uint32_t GmEffectGetGroup(int32_t code) {
    // Lower groups come first in the bar: mission, percentage, counter, maintained buffs, then the
    // skills by type. IGmEffectActivate stores the result in the icon and sorts by it.
    if (code == CTL_EFFECT_MISSION)
        return 0;
    if (code == CTL_EFFECT_PERCENT)
        return 1;
    if (code == CTL_EFFECT_COUNTER)
        return 2;
    if (code >= CTL_EFFECT_UPKEEP_FIRST && code < CTL_EFFECT_UPKEEP_TERM)
        return 3;
    // Every other kind of icon has returned by now, so only skill codes are left.
    ASSERT_MSG(code >= CTL_EFFECT_SKILL_FIRST && code < CTL_EFFECT_SKILL_TERM,
               "effectCode within the icon ranges");
    const auto skill = uint32_t(code - CTL_EFFECT_SKILL_FIRST);
    const uint32_t type = skill < SKILLS ? ConstSkillGetData(skill)->type : 0;
    // The listed types have a rank of their own: type 4 gives group 5 and comes before type 5 with
    // group 7.
    switch (type) {
    case 8:
        return 4;
    case 4:
        return 5;
    case 22:
        return 6;
    case 5:
        return 7;
    case 10:
        return 8;
    case 3:
        return 9;
    case 19:
        return 10;
    case 12:
        return 11;
    case 6:
        return 12;
    default:
        break;
    }
    // Known types without a rank of their own share group 13, behind all listed ones.
    if (type >= 1 && type < GM_EFFECT_SKILL_TYPES)
        return 13;
    LogMsg(LOG_ERROR,
           "GmEffect::ActivateEffect() ERROR: Skill type %u could not be assigned to a sort "
           "group. (Skill: %u) \n PLEASE REPORT THIS ERROR IN THE FORUMS!",
           type, skill);
    return GM_EFFECT_GROUP_UNSORTED;
}

GmEffectMedalState GmEffectGetMissionMedalState(uint32_t mission) {
    // A mission outside the table reads as one without medals, which GmEffectMissionIsGood counts
    // as good.
    if (mission >= CONST_MISSIONS)
        return GM_EFFECT_MEDAL_NONE;
    const ConstMissionData* data = ConstMissionGetClientData(mission);
    const uint32_t type = data->word[MISSION_WORD_TYPE];
    // Only missions of type 5 or 6 have a medal state.
    if (type != 5 && type != 6)
        return GM_EFFECT_MEDAL_NONE;
    const bool complete = s_gmEffectCalls->missionCompletion(mission) == GM_EFFECT_MISSION_COMPLETE;
    // Complete gives the same answer for each kind. The kind decides only what an unfinished
    // mission reports: open for 0, medals for 2, 4, 5 and 6.
    switch (data->word[GM_EFFECT_MISSION_WORD_COMPLETION]) {
    case 0:
        return complete ? GM_EFFECT_MEDAL_COMPLETE : GM_EFFECT_MEDAL_OPEN;
    case 2:
    case 4:
    case 5:
    case 6:
        return complete ? GM_EFFECT_MEDAL_COMPLETE : GM_EFFECT_MEDAL_MEDALS;
    default:
        // The table is ours: a kind without a case is a fault in it.
        ASSERT_MSG(false, "No valid case for switch variable 'completion'");
        return GM_EFFECT_MEDAL_NONE;
    }
}

bool GmEffectMissionIsGood(uint32_t mission, GmEffectMedalState state, uint32_t counterFlag) {
    // A mission with the counter bit is not good while its flag word is not zero, whatever its
    // medal state. Once the word is zero, the medal state decides as for other missions.
    if ((IGmEffectMissionFlags(mission) & GM_EFFECT_MISSION_FLAG_COUNTER) && counterFlag)
        return false;
    return state == GM_EFFECT_MEDAL_NONE || state == GM_EFFECT_MEDAL_COMPLETE;
}

// How long before its end a timer starts to blink: a fifth of the duration, held between 2 and 4
// seconds. 5 seconds gives 2, 15 gives 3 and 60 gives 4.
float GmEffectBlinkStart(float seconds) {
    return std::clamp(seconds * 0.2f, 2.0f, 4.0f);
}

// An eighth of the time left, within limits: with 4 seconds left 0.333, with 1 second 0.125, and
// from half a second down 0.0625.
float GmEffectBlinkInterval(float duration, float blinkTime) {
    return std::clamp((duration - blinkTime) * 0.125f, 0.0625f, 0.333f);
}

// Each result combines one of the bits 2 and 4, chosen by x, with one of 1 and 8, chosen by y. The
// second placement turns one of them round: y for a wide bar, x for a tall one. Edges 0 give 5 and
// 12, edges 4 give 5 and 3.
void GmEffectTipFlags(uint32_t b, uint32_t* first, uint32_t* second) {
    *first = ((b & 1) ? 2u : 4u) | ((b & 2) ? 8u : 1u);
    *second = ((b & 4) ? ((b & 1) ? 4u : 2u) : ((b & 1) ? 2u : 4u)) |
              ((b & 2) ? ((b & 4) ? 8u : 1u) : ((b & 4) ? 1u : 8u));
}

void GmEffectFormatPercent(uint32_t value, char16_t* text, uint32_t chars) {
    char narrow[16];
    // The value is shown as its distance from 100 with its sign: 115 gives "+15%" and 85 gives
    // "-15%". Widening first keeps values below 100 from wrapping round as unsigned numbers.
    std::snprintf(narrow, sizeof(narrow), "%+i%%", int(int64_t(value) - 100));
    uint32_t i = 0;
    // Stops one short of the buffer so the terminator fits; longer text is cut. With chars 0
    // nothing is written at all.
    for (; narrow[i] && i + 1 < chars; ++i)
        text[i] = char16_t(narrow[i]);
    if (chars)
        text[i] = 0;
}

// ----- Frame procedures

int GmEffectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* bar = IGmEffectState<GmEffectBar>(hdr);
    const auto upkeep = [&] { return IGmEffectHasStyle(hdr->frameId, GM_EFFECT_STYLE_UPKEEP); };
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!bar, "!bar");
        *hdr->param = new (MemAlloc(sizeof(GmEffectBar), MEM_FLAG_ZERO, __FILE__))
            GmEffectBar{hdr->frameId, 0, GM_EFFECT_ICON_SIZE, 0, 0};
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        // The bar subscribes once, whatever agent it shows, and each handler compares the
        // message's agent with its own.
        FrameSubscribe(hdr->frameId, UI_MSG_EFFECT_COUNTER);
        FrameSubscribe(hdr->frameId, UI_MSG_EFFECT_PERCENT);
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_TARGET_ADDED);
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_SOURCE_ADDED);
        break;
    case FRAME_MSG_DESTROY:
        if (bar) {
            // The bar's state holds only plain values, so unlike the icons it needs no destructor
            // call.
            MemFree(bar);
            *hdr->param = nullptr;
        }
        break;
    case GM_EFFECT_MSG_SET_AGENT:
        // The agent id is the pointer value itself, so a null parameter means agent 0 and empties
        // the bar.
        if (bar)
            IGmEffectSetAgent(bar, AgentId(uintptr_t(param)));
        return 1;
    case GM_EFFECT_MSG_ICON_SIZE:
        if (bar && param) {
            bar->largestIcon = *static_cast<const float*>(param);
            // Both the places of the icons and the size the bar asks for depend on the limit, so
            // both have to be worked out again.
            FrameInvalidateLayout(hdr->frameId, 1);
            FrameInvalidateSize(hdr->frameId);
        }
        return 1;
    case FRAME_MSG_MOVED:
        if (bar)
            IGmEffectOnMoved(bar, *static_cast<const FrameMovedMsg*>(param));
        break;
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        if (bar)
            IGmEffectLayout(bar, resized.clientWidth, resized.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (bar && measure.desired) {
            *measure.desired = IGmEffectMeasure(bar, measure.availWidth, measure.availHeight);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
        if (!bar || !IGmEffectIsIcon(notify.childCode))
            return 1;
        // Icons never reorder or destroy themselves; they send one of these two requests, and the
        // bar acts on the frame that sent it.
        if (notify.notifyId == GM_EFFECT_NOTIFY_SORT)
            IGmEffectActivate(bar, notify.frameId);
        else if (notify.notifyId == GM_EFFECT_NOTIFY_DESTROY) {
            FrameDestroy(notify.frameId);
            FrameInvalidateLayout(hdr->frameId, 1);
            FrameInvalidateSize(hdr->frameId);
        }
        return 1;
    }
    case UI_MSG_EFFECT_COUNTER:
    case UI_MSG_EFFECT_PERCENT: {
        const auto* words = static_cast<const uint32_t*>(param);
        // An empty bar has agent 0, so it is ruled out explicitly and a message naming agent 0
        // cannot fill it.
        if (bar && bar->agent && !upkeep() && words && words[0] == bar->agent) {
            if (hdr->msgId == UI_MSG_EFFECT_COUNTER)
                IGmEffectCounterCheck(bar);
            else
                IGmEffectPercentCheck(bar);
        }
        return 0;
    }
    case UI_MSG_BUFF_TARGET_ADDED: {
        const auto* msg = static_cast<const CharCliBuffTargetMsg*>(param);
        // Buffs on the agent belong to the ordinary bar. The next message, for buffs the agent
        // maintains, is taken only by the upkeep bar.
        if (bar && bar->agent && !upkeep() && msg && msg->buff && msg->targetAgent == bar->agent)
            IGmEffectAddBuff(bar, *msg->buff);
        return 0;
    }
    case UI_MSG_BUFF_SOURCE_ADDED: {
        const auto* msg = static_cast<const CharCliBuffSourceMsg*>(param);
        if (bar && bar->agent && upkeep() && msg && msg->buff && msg->sourceAgent == bar->agent)
            IGmEffectAddUpkeep(bar, *msg->buff);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmEffectSkillIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    int done = 0;
    if (IGmEffectIconCommon<GmEffectSkillIcon>(hdr, param, GM_EFFECT_SKILL_CHILD_IMAGE,
                                               GM_EFFECT_SKILL_CHILD_FLOATER, &done))
        return done;
    auto* icon = IGmEffectState<GmEffectSkillIcon>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create = IGmEffectCreateParam<GmEffectSkillCreate>(param);
        ASSERT_MSG(create, "createParam");
        icon = new (MemAlloc(sizeof(GmEffectSkillIcon), MEM_FLAG_ZERO, __FILE__))
            GmEffectSkillIcon{hdr->frameId, create ? create->agent : 0, create ? create->skill : 0,
                              0, TArray<GmEffectBuffRecord>(4), {}};
        *hdr->param = icon;
        const FrameId image = FrameCreate(hdr->frameId, GM_EFFECT_SKILL_IMAGE_STYLE,
                                          GM_EFFECT_SKILL_CHILD_IMAGE, GmCtlSkImageProc, nullptr,
                                          nullptr);
        if (image) {
            FrameSetMouseInputMask(image, 0, ~0u);
            FrameSendMessage(image, GM_EFFECT_IMAGE_MSG_SKILL,
                             reinterpret_cast<const void*>(uintptr_t(icon->m_skillId)), nullptr);
        }
        // The icon follows its buffs itself from here on. The bar steps in only to create, sort or
        // destroy it.
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_TARGET_ADDED);
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_EXTENDED);
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_TARGET_REMOVED);
        FrameSubscribe(hdr->frameId, UI_MSG_PREF_FLAG);
        // Sets the tooltip at level 0, as there are no records yet. The first record replaces it
        // if its level differs.
        IGmEffectSkillTip(icon);
        break;
    }
    case FRAME_MSG_UPDATE:
        if (icon)
            IGmEffectTimerUpdate(icon, static_cast<const FrameUpdateMsg*>(param)->elapsed);
        return 1;
    case GM_EFFECT_ICON_MSG_ADD_BUFF: {
        const auto* buff = static_cast<const BuffTarget*>(param);
        ASSERT_MSG(!icon || !buff || buff->skill == icon->m_skillId, "targetBuff.skill == m_skillId");
        // Tested again after the assertion, so a buff of another skill is not recorded even where
        // the assertion lets execution go on.
        if (icon && buff && buff->skill == icon->m_skillId)
            IGmEffectSkillAddRecord(icon, *buff);
        return 1;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        if (icon && mouse.button == 0)
            IGmEffectSkillClick(icon, mouse);
        return 1;
    }
    case UI_MSG_BUFF_TARGET_ADDED: {
        const auto* msg = static_cast<const CharCliBuffTargetMsg*>(param);
        // Every skill icon hears every added buff, so both the agent and the skill have to match.
        if (icon && msg && msg->buff && msg->targetAgent == icon->m_agentId &&
            msg->buff->skill == icon->m_skillId)
            IGmEffectSkillAddRecord(icon, *msg->buff);
        return 0;
    }
    case UI_MSG_BUFF_EXTENDED:
        if (icon && param)
            IGmEffectSkillChange(icon, *static_cast<const CharCliBuffExtendedMsg*>(param));
        return 0;
    case UI_MSG_BUFF_TARGET_REMOVED:
        // The parameter is the buff id itself, not a pointer to it.
        if (icon)
            IGmEffectSkillRemove(icon, uint32_t(uintptr_t(param)));
        return 0;
    case UI_MSG_PREF_FLAG: {
        const auto* words = static_cast<const uint32_t*>(param);
        if (icon && words && words[0] == GM_EFFECT_PREF_NO_TIPS)
            IGmEffectSkillTip(icon);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmEffectUpkeepIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    int done = 0;
    if (IGmEffectIconCommon<GmEffectUpkeepIcon>(hdr, param, GM_EFFECT_OTHER_CHILD_IMAGE,
                                                GM_EFFECT_OTHER_CHILD_FLOATER, &done))
        return done;
    auto* icon = IGmEffectState<GmEffectUpkeepIcon>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create = IGmEffectCreateParam<GmEffectUpkeepCreate>(param);
        ASSERT_MSG(create, "createParam");
        icon = new (MemAlloc(sizeof(GmEffectUpkeepIcon), MEM_FLAG_ZERO, __FILE__))
            GmEffectUpkeepIcon{hdr->frameId, create ? create->agent : 0,
                               create ? create->buff : BuffSource{}};
        *hdr->param = icon;
        const FrameId image =
            FrameCreate(hdr->frameId, GM_EFFECT_OTHER_IMAGE_STYLE, GM_EFFECT_OTHER_CHILD_IMAGE,
                        GmCtlSkImageProc, nullptr, nullptr);
        if (image) {
            FrameSetLayer(image, 0);
            FrameSendMessage(image, GM_EFFECT_IMAGE_MSG_SKILL,
                             reinterpret_cast<const void*>(uintptr_t(icon->m_sourceBuff.skill)),
                             nullptr);
        }
        // The icon stands for a single buff, so its removal is the only buff message it needs.
        FrameSubscribe(hdr->frameId, UI_MSG_BUFF_SOURCE_REMOVED);
        if (!PrefGetFlag(GM_EFFECT_PREF_NO_TIPS)) {
            const GmUpkeepInfoCreate tip = {0, icon->m_sourceBuff.skill, icon->m_sourceAgentId};
            FrameSetTip(hdr->frameId, 0, GmUpkeepInfoProc, &tip, sizeof(tip));
        }
        break;
    }
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        if (!icon || mouse.button != 0)
            return 1;
        // A double click asks to drop the buff and does nothing more. A single click targets the
        // buff's agent and, with the call key down, also sends a call.
        if (mouse.doubleClick) {
            s_gmEffectCalls->sendDropBuff(icon->m_sourceBuff.buffId);
            return 1;
        }
        const AgentId target = icon->m_sourceBuff.targetAgent;
        // The target may be gone by now, so it is validated before it is selected. The call below
        // does not depend on it.
        if (target && s_gmEffectCalls->validate(target))
            s_gmEffectCalls->setTarget(target);
        if (s_gmEffectCalls->isCallKeyDown())
            s_gmEffectCalls->sendCallBuff(icon->m_sourceAgentId, icon->m_sourceBuff.buffId);
        return 1;
    }
    case UI_MSG_BUFF_SOURCE_REMOVED: {
        // {source agent, buff id}
        const auto* words = static_cast<const uint32_t*>(param);
        // Both words must match, as upkeep icons hear the removals of other agents' buffs too.
        if (icon && words && words[0] == icon->m_sourceAgentId &&
            words[1] == icon->m_sourceBuff.buffId)
            FrameNotifyParent(hdr->frameId, GM_EFFECT_NOTIFY_DESTROY, nullptr, nullptr);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmEffectCounterIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IGmEffectValueProc(hdr, param, result, UI_MSG_EFFECT_COUNTER, IGmEffectCounterUpdate,
                              GM_EFFECT_CALL_COUNTER);
}

int GmEffectPercentIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IGmEffectValueProc(hdr, param, result, UI_MSG_EFFECT_PERCENT, IGmEffectPercentUpdate,
                              GM_EFFECT_CALL_PERCENT);
}

int GmEffectMissionIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    int done = 0;
    if (IGmEffectIconCommon<GmEffectMissionIcon>(hdr, param, GM_EFFECT_OTHER_CHILD_IMAGE,
                                                 GM_EFFECT_OTHER_CHILD_FLOATER, &done))
        return done;
    auto* icon = IGmEffectState<GmEffectMissionIcon>(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The parameter is a bare agent id, not a structure as for the other icons.
        const auto* agent = IGmEffectCreateParam<AgentId>(param);
        ASSERT_MSG(agent, "createParam");
        icon = new (MemAlloc(sizeof(GmEffectMissionIcon), MEM_FLAG_ZERO, __FILE__))
            GmEffectMissionIcon{hdr->frameId, agent ? *agent : 0, 0};
        *hdr->param = icon;
        IGmEffectMissionCreate(icon);
        FrameSubscribe(hdr->frameId, UI_MSG_LAST_PAIR);
        FrameSubscribe(hdr->frameId, UI_MSG_LOCATION);
        FrameSubscribe(hdr->frameId, UI_MSG_PREF_FLAG);
        // Has to come after IGmEffectMissionCreate, because it fills in the children made there.
        IGmEffectMissionUpdate(icon);
        break;
    }
    case FRAME_MSG_RESIZED:
        // IGmEffectIconCommon has already stretched all children over the icon. This gives the bar
        // and the text their own places again.
        IGmEffectMissionLayout(hdr->frameId, *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto& mouse = *static_cast<const FrameMouseMsg*>(param);
        if (icon && mouse.button == 0 && s_gmEffectCalls->isCallKeyDown())
            s_gmEffectCalls->sendAgentCall(GM_EFFECT_CALL_MISSION, icon->agent);
        return 1;
    }
    case UI_MSG_LAST_PAIR:
    case UI_MSG_LOCATION:
        // Neither message's contents are read: the update asks the client for the present state.
        if (icon)
            IGmEffectMissionUpdate(icon);
        return 0;
    case UI_MSG_PREF_FLAG: {
        const auto* words = static_cast<const uint32_t*>(param);
        // A full update is the simple way to set or clear the tooltip, whose text depends on the
        // mission state.
        if (icon && words && words[0] == GM_EFFECT_PREF_NO_TIPS)
            IGmEffectMissionUpdate(icon);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmEffectTestSetCalls(const GmEffectCalls* calls) {
    // Null brings back the product's table, so a test can undo its replacement.
    s_gmEffectCalls = calls ? calls : &s_gmEffectProductCalls;
}
