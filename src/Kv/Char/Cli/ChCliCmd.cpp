/*
 * Turns user interface requests into client messages for the game server, running each through
 * shared guards first. A typical operation asserts its argument ranges, checks the map kind or the
 * controlled character, changes local state through the character, hero, skill or attribute code,
 * and then hands a field list beginning with the message number to CharMsgSend. The controlled
 * character, the quest list and the last sent position live in the CharCliContext and are fetched
 * anew by each call; the skill hooks and the look procedure are held here as replaceable pointers.
 * Lists and texts travel as addresses, so their storage must stay alive until the send returns.
 */
#include "Kv/Char/Cli/ChCliCmd.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>

namespace {

// Starts at the skill sub-module's table, so a hot key can be used without any earlier call to
// CharCliSetSkillHooks.
const CharCliSkillHooks* s_chCmdSkillHooks = &g_charSkillHooks;
// Null until a procedure is installed; the readers below test for that and fall back to a zero
// look.
CharCliLookSummaryProc s_chCmdLookSummary = nullptr;

// Null when there is no controlled character. A dead one is still returned, so callers that need a
// living one go through IChCmdAlive or IChCmdAliveCode.
CharCliChar* IChCmdControlled() {
    return CharCliContextGet()->playerControlledChar;
}

// The living controlled character, or null.
CharCliChar* IChCmdAlive() {
    CharCliChar* character = IChCmdControlled();
    return character && !(character->m_status & CHAR_STATUS_DEAD) ? character : nullptr;
}

// 0 for a living controlled character, else the guard's code.
int32_t IChCmdAliveCode(CharCliChar** out) {
    CharCliChar* character = IChCmdControlled();
    *out = character;
    // No character and a living character both give 0, so callers have to test the pointer in out
    // as well as the code. For a dead one the status is shifted before it is inverted: a shifted
    // value of 1 returns ~1, that is -2.
    if (!character)
        return 0;
    if (character->m_status & CHAR_STATUS_DEAD)
        return int32_t(~(character->m_status >> 4));
    return 0;
}

// A player text within its capacity: cut to capacity - 1 characters and terminated.
template <uint32_t N> struct ChCmdText {
    // With N = 6 the loop copies at most 5 characters, because it stops once length + 1 reaches N.
    // A null source gives an empty text.
    char16_t text[N];
    explicit ChCmdText(const char16_t* source) {
        uint32_t length = 0;
        while (source && length + 1 < N && source[length]) {
            text[length] = source[length];
            ++length;
        }
        // Zeroes the whole tail and not just one terminator, so no leftover stack contents remain
        // in the array the message points to.
        for (uint32_t i = length; i < N; ++i)
            text[i] = 0;
    }
    // The address is that of this object's own array. Callers therefore keep the object in a named
    // local until CharMsgSend has returned.
    uintptr_t Field() const { return uintptr_t(text); }
};

// Lists with no elements still point somewhere.
const uint32_t s_chCmdNoValues[1] = {0};

// Replaces a null list by a one-element dummy so that the field holds a valid address. A null list
// must come with a count of 0 or 1, since the dummy has nothing to read beyond its first element.
uintptr_t IChCmdList(const uint32_t* values) {
    return uintptr_t(values ? values : s_chCmdNoValues);
}

// The lower edges belong to the map and the upper edges do not: with x0 = 0 and x1 = 100, x = 0 is
// inside and x = 100 is outside. A NaN coordinate fails the comparisons and counts as outside.
bool IChCmdInsideMap(const float point[2]) {
    Rect2f rect;
    MapGetRect(&rect);
    return point[0] >= rect.x0 && point[0] < rect.x1 && point[1] >= rect.y0 && point[1] < rect.y1;
}

// The move was refused: stop, and put back an agent that left the map's path data.
void IChCmdRefused(CharCliChar* character) {
    // Stops before reading the position, so the path test looks at the place where the agent was
    // halted. The resync covers all agents and is therefore kept for the case where the position
    // is off the path data.
    CharCliCharStop(character);
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    if (!MapIsNearPath({position.x, position.y, position.plane, nullptr}))
        AgentResyncAll();
}

// Does nothing without a controlled character. The action senders below call it before their
// message, so the local walk has ended by the time the request goes out.
void IChCmdStopControlled() {
    if (CharCliChar* character = IChCmdControlled())
        CharCliCharStop(character);
}

// Linear search by id; null when the quest is not in the list. The result points into the
// context's array, so use it at once and do not keep it across changes to the list.
const CharCliQuest* IChCmdQuest(uint32_t quest) {
    const TArray<CharCliQuest>& quests = CharCliContextGet()->challengeSortArray;
    for (const CharCliQuest& entry : quests)
        if (entry.questId == quest)
            return &entry;
    return nullptr;
}

// Heroes join and leave only in an outpost; elsewhere the map kind is the answer. Hero ids
// stop below HEROES for the kick as for the add.
uint32_t IChCmdHeroSend(uint32_t op, uint32_t hero) {
    // Checked before the map kind, so a bad id asserts even where the request would have been
    // turned down anyway.
    ASSERT_MSG(hero < HEROES, "hero < HEROES");
    ASSERT_MSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_OUTPOST)
        return map;
    CharMsgSend({op, hero});
    return 0;
}

} // namespace

void CharCliSetSkillHooks(const CharCliSkillHooks* hooks) {
    s_chCmdSkillHooks = hooks ? hooks : &g_charSkillHooks;
}

// ---- Quests ----------------------------------------------------------------------

void CharCliQuestSetActive(uint32_t quest) {
    // Marks the quest active, tells the user interface about its marker if there is one, then
    // informs the server. The quest must already be in the context's list, or the assertion below
    // fires.
    CharCliContext* context = CharCliContextGet();
    context->activeQuest = quest;
    const CharCliQuest* ptr = IChCmdQuest(quest);
    ASSERT_MSG(ptr, "ptr");
    // One finite coordinate is enough to count as a marker; only when both are infinite or NaN is
    // there none.
    const bool marker = std::isfinite(ptr->markerX) || std::isfinite(ptr->markerY);
    if (marker) {
        // The payload lives on the stack, so a receiver that needs it after the broadcast has to
        // copy it.
        const CharCliQuestMarkerMsg msg = {quest,          ptr->markerX, ptr->markerY,
                                           ptr->markerPlane, ptr->markerExtra, ptr->mapId,
                                           ptr->flags};
        FrameBroadcast(CHAR_UI_MSG_QUEST_MARKER, &msg, nullptr);
    }
    // The last field is 1 when the quest has no marker coordinates here, and 0 when the broadcast
    // above was made.
    CharMsgSend({0x13, quest, marker ? 0u : 1u});
}

void CharCliQuestDeselect() {
    // All bits set stands for "no active quest". It is stored before the broadcast, so a handler
    // that reads the context already sees the deselected state.
    CharCliContextGet()->activeQuest = 0xFFFFFFFF;
    FrameBroadcast(CHAR_UI_MSG_QUEST_DESELECTED, nullptr, nullptr);
    CharMsgSend({0x12});
}

void CharCliQuestAbandon(uint32_t quest) {
    // Only the presence of the quest is checked; the local list is left as it is and just the
    // request goes out.
    ASSERT_MSG(IChCmdQuest(quest), "context->challengeSortArray.Find(challenge)");
    CharMsgSend({0x10, quest});
}

void CharCliQuestRequestInfo(uint32_t quest) {
    ASSERT_MSG(IChCmdQuest(quest), "context->challengeSortArray.Find(challenge)");
    CharMsgSend({0x11, quest});
}

// ---- Heroes ----------------------------------------------------------------------

uint32_t CharCliHeroAdd(uint32_t hero) {
    return IChCmdHeroSend(0x1d, hero);
}

uint32_t CharCliHeroKick(uint32_t hero) {
    return IChCmdHeroSend(0x1e, hero);
}

void CharCliHeroDisableAndKick(uint32_t hero) {
    // Asserted here because two local changes come before CharCliHeroKick makes its own check.
    ASSERT_MSG(hero < HEROES, "hero < HEROES");
    HeroDisable(hero);
    HeroSetBuild(hero, nullptr);
    // The kick's result is dropped: outside an outpost it sends nothing, yet the build is still
    // cleared locally and by the 0x55 below.
    CharCliHeroKick(hero);
    CharMsgSend({0x55, hero, 0});
}

void CharCliSetLookSummaryProc(CharCliLookSummaryProc proc) {
    s_chCmdLookSummary = proc;
}

CharCliLookSummaryProc CharCliGetLookSummaryProc() {
    return s_chCmdLookSummary;
}

// The output is zeroed first, so a caller that ignores a false result without an installed
// procedure still reads zeros.
bool CharCliGetLookSummary(CharCliLookSummary* summary) {
    *summary = {};
    return s_chCmdLookSummary && s_chCmdLookSummary(summary);
}

// Gives the hero the controlled player's look, kicks it and reports the build. The look is passed
// even when no procedure is installed and it is all zeros; a null look is what the clearing
// operations pass instead.
void CharCliHeroSetBuild(uint32_t hero, uint32_t build) {
    CharCliLookSummary look = {};
    if (s_chCmdLookSummary)
        s_chCmdLookSummary(&look);
    HeroSetBuild(hero, &look);
    CharCliHeroKick(hero);
    // Builds are sent one higher, leaving 0 for the clearing sent by CharCliMercenaryDismiss and
    // CharCliHeroDisableAndKick: build 0 goes out as 1, build 13 as 14.
    CharMsgSend({0x55, hero, build + 1});
}

void CharCliMercenaryCreate(uint32_t hero, uint32_t chatter) {
    ASSERT_MSG(hero <= HEROES, "hero <= HEROES");
    ASSERT_MSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    CharCliHeroSetBuild(hero, chatter);
}

void CharCliMercenaryDismiss(uint32_t hero) {
    // The same steps as CharCliHeroDisableAndKick, but without HeroDisable.
    HeroSetBuild(hero, nullptr);
    CharCliHeroKick(hero);
    CharMsgSend({0x55, hero, 0});
}

void CharCliHeroSetMode(AgentId hero, uint32_t mode) {
    ASSERT_MSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    CharMsgSend({0x14, hero, mode});
}

void CharCliHeroCommand(AgentId hero, AgentId target) {
    CharMsgSend({0x15, hero, target});
}

void CharCliHeroCancel(AgentId hero) {
    CharMsgSend({0x16, hero});
}

void CharCliHeroUseSkill(AgentId hero, uint32_t hotKey) {
    // The range of the hot key is the only check made here; map kind and the state of the skill
    // are not looked at, unlike in CharCliSkillUseHotKey.
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CharMsgSend({0x18, hero, hotKey});
}

uint32_t CharCliHeroMoveToPoint(AgentId hero, const CharCliPoint& point) {
    // Returns 0 once the message is sent, or the map kind when this is not a game map. The hero is
    // not moved locally; coordinates are packed by CharMsgFloat because the fields of a message
    // are integers.
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    CharMsgSend({0x19, hero, CharMsgFloat(point.x), CharMsgFloat(point.y), point.plane});
    return 0;
}

uint32_t CharCliHeroesMoveToPoint(const CharCliPoint& point) {
    // The same guard and result as for a single hero, but the message names no agent.
    const uint32_t map = MissionCliGetMap();
    if (map != MISSION_MAP_GAME)
        return map;
    CharMsgSend({0x1a, CharMsgFloat(point.x), CharMsgFloat(point.y), point.plane});
    return 0;
}

// ---- Movement and facing -----------------------------------------------------------

uint32_t CharCliMoveCode(int32_t forward, int32_t sideways) {
    static const uint32_t s_codes[3][3] = {
        {5, 4, 6}, // back: left, straight, right
        {7, 1, 8}, // none
        {2, 1, 3}, // forward
    };
    // Only the signs matter. Forward 5 with sideways -2 gives row 2, column 0, so code 2; back and
    // right gives row 0, column 2, so code 6. No input at all gives 1, the same code as straight
    // forward.
    const int32_t f = forward > 0 ? 2 : forward < 0 ? 0 : 1;
    const int32_t s = sideways > 0 ? 2 : sideways < 0 ? 0 : 1;
    return s_codes[f][s];
}

void CharCliMoveControlledByKeys(const float direction[2], float scale, int32_t forward,
                                 int32_t sideways, bool send) {
    // Moves the character locally first and reports to the server afterwards, if asked to. Without
    // a living character neither happens.
    CharCliChar* character = IChCmdAlive();
    if (!character)
        return;
    AgentPoint position;
    // Read before the move, since both the local start point and the message need the position
    // from which the step begins.
    AgentGetPosition(&position, character->m_agent);
    // The step keeps the length of the direction, while the facing is a unit vector. Direction (3,
    // 4) with scale 2 gives step (6, 8) and facing (0.6, 0.8); a zero direction gives facing (0,
    // 0) instead of a division by zero.
    const float step[2] = {direction[0] * scale, direction[1] * scale};
    const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1]);
    const float facing[2] = {length > 0 ? direction[0] / length : 0.0f,
                             length > 0 ? direction[1] / length : 0.0f};
    const uint32_t code = CharCliMoveCode(forward, sideways);
    const CharCliPoint start = {position.x, position.y, position.plane, position.extra};
    if (!CharCliCharMoveInDirection(character, start, facing, step, code))
        IChCmdRefused(character);
    // Sent even when the local move was refused, with the position read before it. With send false
    // the move stays local.
    if (send)
        CharMsgSend({0x3c, CharMsgFloat(position.x), CharMsgFloat(position.y), position.plane,
                     CharMsgFloat(step[0]), CharMsgFloat(step[1]), code});
}

void CharCliMoveControlledToPoint(const float point[2]) {
    // Tested before the character is looked up: a point outside the map is dropped without
    // stopping a walk in progress.
    if (!IChCmdInsideMap(point))
        return;
    CharCliChar* character = IChCmdAlive();
    if (!character)
        return;
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    // The caller gives only x and y, so the target takes the plane on which the character stands
    // now.
    const CharCliPoint target = {point[0], point[1], position.plane, 0};
    if (!CharCliCharMoveToPoint(character, target))
        IChCmdRefused(character);
    // Goes out whether or not the local move was accepted.
    CharMsgSend({0x3d, CharMsgFloat(point[0]), CharMsgFloat(point[1]), position.plane});
}

void CharCliRotateControlled(float rotation) {
    // Both ends of the range are allowed and NaN fails. The check comes before the guard, so a bad
    // value asserts even without a living character. The rotation is applied locally and no
    // message is sent from here.
    ASSERT_MSG(rotation >= -1.0f && rotation <= 1.0f, "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CharCliChar* character = IChCmdAlive())
        CharCliCharRotate(character, rotation);
}

int32_t CharCliSetControlledFacing(const float facing[2]) {
    CharCliChar* character;
    // Three outcomes: 0 without a character, the guard's code for a dead one, and 1 below when the
    // facing was set.
    if (const int32_t code = IChCmdAliveCode(&character); code || !character)
        return code;
    CharCliCharSetFacing(character, facing);
    return 1;
}

void CharCliSetControlledFlag4(bool flag) {
    // Uses the plain lookup, so the flag is also set on a dead character.
    if (CharCliChar* character = IChCmdControlled())
        CharCliCharSetAutoFace(character, flag);
}

int32_t CharCliSendControlledPosition() {
    CharCliChar* character;
    // A result of 0 covers three cases: no character, no movement worth sending, and a position
    // that was sent.
    if (const int32_t code = IChCmdAliveCode(&character); code || !character)
        return code;
    CharCliContext* context = CharCliContextGet();
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    const CharCliPoint& last = context->lastSentPos;
    // The limit holds for each axis separately: an offset of (0.9, 0.9) is not sent, one of (1.0,
    // 0) is. A change of plane is sent even without any offset.
    if (std::fabs(position.x - last.x) < 1.0f && std::fabs(position.y - last.y) < 1.0f &&
        position.plane == last.plane)
        return 0;
    ASSERT_MSG(character == context->playerControlledChar,
               "character == context->playerControlledChar");
    // Updated only when a message goes out, so small steps add up: moving 0.4 per call along x,
    // the third call sees 1.2 and sends.
    context->lastSentPos = {position.x, position.y, position.plane, position.extra};
    CharMsgSend({0x46, CharMsgFloat(position.x), CharMsgFloat(position.y), position.plane});
    return 0;
}

// Has the guards of CharCliMoveControlledToPoint but moves nothing; the point is only sent, with
// the plane of the character.
void CharCliSendMapPoint(const float point[2]) {
    if (!IChCmdInsideMap(point))
        return;
    CharCliChar* character = IChCmdAlive();
    if (!character)
        return;
    AgentPoint position;
    AgentGetPosition(&position, character->m_agent);
    CharMsgSend({0x47, CharMsgFloat(point[0]), CharMsgFloat(point[1]), position.plane});
}

// ---- Skills ------------------------------------------------------------------------

int32_t CharCliSkillUseHotKey(AgentId agent, uint32_t hotKey, AgentId target, uint32_t value) {
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    const uint32_t map = MissionCliGetMap();
    // The checks run from cheap to specific, and each returns its own nonzero reason. Nothing is
    // stopped, recorded or sent until all of them have passed.
    if (map != MISSION_MAP_GAME)
        return int32_t(map);
    CharCliChar* character;
    // A missing character must not return the guard's 0, because 0 here means that the skill was
    // used; it becomes 1.
    if (const int32_t code = IChCmdAliveCode(&character); code || !character)
        return character ? code : 1;
    // Starts past the table, so a hook that answers 0 without filling in a skill is caught by the
    // range check below.
    uint32_t skill = SKILLS, hotKeyValue = 0;
    if (const int32_t held = s_chCmdSkillHooks->getHotKey(agent, hotKey, &skill, &hotKeyValue))
        return held;
    if (const int32_t usable = s_chCmdSkillHooks->checkUse(agent, hotKey))
        return usable;
    // Has to come before ConstSkillGetData, which is given only ids within the table.
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "CharCliSkillUseHotKey (agent %u, hot key %u): skill %u past the table",
               agent, hotKey, skill);
        return CHAR_SKILL_HOTKEY_EMPTY;
    }
    const ConstSkill* record = ConstSkillGetData(skill);
    const uint32_t mission = MissionCliGetMission();
    // Stays 1 for the two kinds of sealed deck mission, which skip the campaign check.
    int32_t reason = 1;
    if (!ConstSealedDeckIsAllSkillsMission(mission) && !ConstSealedDeckIsMission(mission)) {
        // The campaign becomes a bit to test against the chapter mask: campaign 3 gives 1 << 3 =
        // 8, and if the mask lacks 8 the result is 8. The limit of 31 keeps the shift in range and
        // the result positive; a higher campaign gives 0, which is returned as 1.
        reason = record->campaign < 31 ? int32_t(1u << record->campaign) : 0;
        const uint32_t chapters =
            CharCliIsPvpCharacter() ? MissionCliGetPvpChapterMask() : MissionCliGetPvmChapterMask();
        if (!reason || !(chapters & uint32_t(reason)))
            return reason ? reason : 1;
    }
    // These two types are not used from a hot key. The reason is nonzero by now, either the
    // campaign bit or 1, so the caller does not take it for success.
    if (record->type == 0 || record->type == 17)
        return reason;
    // The character keeps walking if either the type or the skill's own flag allows it; otherwise
    // it is stopped before the request goes out.
    if (!ConstSkillTypeKeepsMoving(record->type) && !(record->flags & SKILL_FLAG_KEEPS_MOVING))
        CharCliCharStop(character);
    // Recorded only after the last check, so a refused use leaves no trace in the hooks.
    s_chCmdSkillHooks->recordUse(agent, hotKey);
    // Type 14 has its own message number, but the fields and their order are the same.
    CharMsgSend({record->type == 14 ? 0x26u : 0x45u, skill, hotKeyValue, target, value});
    return 0;
}

uint32_t CharCliSkillApplyTemplate(AgentId agent, uint32_t count, const uint32_t* skills) {
    // The whole work is done by the skill bar code and its result is passed on; no character guard
    // is applied here.
    return SkillBarAssignAll(agent, count, skills);
}

void CharCliSkillSwapHotKeys(AgentId agent, uint32_t hotKey1, uint32_t hotKey2) {
    SkillBarSwap(agent, hotKey1, hotKey2);
}

void CharCliAttribIncrease(AgentId agent, uint32_t attrib) {
    AttribIncrease(agent, attrib);
}

void CharCliAttribDecrease(AgentId agent, uint32_t attrib) {
    AttribDecrease(agent, attrib);
}

void CharCliAttribCommit(AgentId agent, uint32_t count, const uint32_t* attribs,
                         const uint32_t* values) {
    AttribRequestSet(agent, count, attribs, values);
}

// ---- Items and trade ---------------------------------------------------------------

int32_t CharCliSendTransaction(uint32_t kind, uint32_t value, uint32_t giveCount,
                               const uint32_t* giveItems, const uint32_t* giveQuantities,
                               uint32_t value2, uint32_t recvCount, const uint32_t* recvItems,
                               uint32_t data) {
    CharCliChar* character;
    // A result of 0 means either that the transaction was sent or that there is no controlled
    // character.
    if (const int32_t code = IChCmdAliveCode(&character); code || !character)
        return code;
    // Both counts are checked before the loop below reads the give arrays.
    ASSERT_MSG(giveCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
               "giveItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    ASSERT_MSG(recvCount <= CHAR_MAX_TRANSACT_ITEM_COUNT,
               "recvItemCount <= CHAR_MAX_TRANSACT_ITEM_COUNT");
    // Quantities are dropped only if each one equals its item's full stack. For stacks of 5 and
    // 250, {5, 250} becomes null while {5, 100} is passed on complete. The search ends at the
    // first partial stack, and a count of 0 counts as whole.
    if (giveQuantities) {
        bool whole = true;
        for (uint32_t i = 0; i < giveCount && whole; ++i)
            whole = giveQuantities[i] == ItemCliGetQuantity(giveItems[i]);
        if (whole)
            giveQuantities = nullptr;
    }
    // No field of 0x49 or 0x4c carries `data`.
    (void)data;
    CharMsgSendTransaction(kind, value, giveCount, giveItems, giveQuantities, value2, recvCount,
                           recvItems, nullptr);
    return 0;
}

// ---- Plain senders -----------------------------------------------------------------

void CharCliSetObserveAuto(uint8_t value) {
    CharMsgSend({0x1f, value});
}

void CharCliSendCallBuff(AgentId agent, uint32_t value) {
    CharMsgSend({0x20, agent, value});
}

void CharCliSendCallEffect(AgentId agent, uint32_t value) {
    CharMsgSend({0x21, agent, value});
}

void CharCliSendAgentCall(uint8_t kind, AgentId agent) {
    CharMsgSend({0x22, kind, agent});
}

void CharCliSendCallSkill(AgentId agent, uint32_t value) {
    CharMsgSend({0x23, agent, value});
}

void CharCliAnnounceEquipSet(AgentId agent, uint32_t value1, uint32_t value2) {
    CharMsgSend({0x24, agent, value1, value2});
}

void CharMsgSendCoreAction25(AgentId agent, uint8_t value) {
    // Unlike the other action senders that stop the character, this one asks for a game map and
    // accepts a dead character.
    if (MissionCliGetMap() != MISSION_MAP_GAME || !IChCmdControlled())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x25, agent, value});
}

void CharCliSendMsg27() {
    if (IChCmdAlive())
        CharMsgSend({0x27});
}

void CharCliSendDropBuff(uint32_t value) {
    // Needs a controlled character, but not a living one.
    if (IChCmdControlled())
        CharMsgSend({0x28, value});
}

void CharCliDrawMinimap(uint32_t value, uint32_t count, const uint32_t* values) {
    // The limit is asserted, not clamped, so callers must split or shorten a longer list
    // themselves.
    ASSERT_MSG(count <= CHAR_MSG_LIST_MAX, "count <= CHAR_MSG_LIST_MAX");
    CharMsgSend({0x2a, value, count, IChCmdList(values)});
}

void CharMsgSendViewCmd2B(uint32_t value, uint8_t flag) {
    // On any other map kind the request is dropped silently, as there is no result to report it.
    if (MissionCliGetMap() == MISSION_MAP_GAME)
        CharMsgSend({0x2b, value, flag});
}

void CharCliSendMsg2BSet(uint32_t value) {
    CharMsgSendViewCmd2B(value, 1);
}

void CharCliSendControlledLinkCommand() {
    const CharCliChar* character = IChCmdControlled();
    // Sent only while the controlled character has a linked agent. The message names neither
    // agent.
    if (character && CharCliAgentGetLinkedAgent(character->m_agent))
        CharMsgSend({0x2d});
}

void CharMsgSendViewCmd2E(uint32_t value) {
    CharMsgSend({0x2e, value});
}

void CharCliSendUseItem(uint32_t value) {
    CharMsgSend({0x2f, value});
}

void CharCliSendHeroUseItem(AgentId agent, uint32_t value) {
    CharMsgSend({0x30, agent, value});
}

void CharCliRequestEquipSet(uint8_t slot) {
    CharMsgSend({0x31, slot});
}

void CharMsgSendCoreAction32(AgentId agent) {
    // Guard, stop, send: the same order is used by the other action and view senders below that
    // stop the character, so a request that is turned down does not interrupt a walk.
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x32, agent});
}

void CharCliGuildAddService(uint32_t value, uint8_t flag, uint32_t count, const uint32_t* values) {
    // Asserted before the guard, so too long a list is caught even when nothing would be sent.
    ASSERT_MSG(count <= CHAR_MSG_SHORT_LIST_MAX, "count <= CHAR_MSG_SHORT_LIST_MAX");
    if (IChCmdAlive())
        CharMsgSend({0x33, value, flag, count, IChCmdList(values)});
}

void CharCliGuildAdjustFaction(uint32_t value1, uint8_t flag, uint32_t value2) {
    if (IChCmdAlive())
        CharMsgSend({0x34, value1, flag, value2});
}

void CharCliGuildRegister(uint32_t value, const char16_t* text, const char16_t* shortText) {
    if (!IChCmdAlive())
        return;
    // Both copies are locals of this function because the message carries their addresses; they
    // must outlive the send.
    const ChCmdText<CHAR_MSG_TEXT32> field(text);
    const ChCmdText<CHAR_MSG_TEXT6> shortField(shortText);
    CharMsgSend({0x35, value, field.Field(), shortField.Field()});
}

void CharCliGuildSetTabard(uint32_t value, const uint8_t bytes[5], uint16_t word, uint8_t last) {
    // Each of the five bytes travels as a field of its own, so the caller's array is not
    // referenced by the message.
    if (IChCmdAlive())
        CharMsgSend({0x37, value, bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], word, last});
}

void CharMsgSendCoreAction38(AgentId agent, uint8_t value) {
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x38, agent, value});
}

void CharCliSendAgentCommand(uint32_t value) {
    if (IChCmdAlive())
        CharMsgSend({0x3a, value});
}

void CharMsgSendSkillPlace(uint32_t value) {
    // A slot of -1 given to CharCliSkillPlace arrives here as 0xFFFFFFFF and is passed on
    // unchanged.
    if (IChCmdAlive())
        CharMsgSend({0x3b, value});
}

void CharMsgSendCoreAction3E(AgentId agent, uint8_t value) {
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x3e, agent, value});
}

void CharCliSendSetProfessionSecondary(AgentId agent, uint8_t value) {
    CharMsgSend({0x40, agent, value});
}

void CharCliSendFocusAgent(AgentId agent) {
    CharMsgSend({0x41, agent});
}

void CharCliMarkerActivate(uint8_t value) {
    CharMsgSend({0x42, value});
}

void CharCliSendFocusPlayer(uint32_t value) {
    CharMsgSend({0x43, value});
}

void CharMsgSendViewCmd48(AgentId agent) {
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x48, agent});
}

void CharCliCancelQuote(uint8_t value) {
    if (IChCmdAlive())
        CharMsgSend({0x4a, value});
}

void CharCliRequestQuote(uint8_t a, uint8_t b, uint32_t value1, uint32_t count1,
                         const uint32_t* values1, uint32_t value2, uint32_t count2,
                         const uint32_t* values2) {
    // Both lists have the same limit, checked before the guard. Either one may be null with a
    // count of 0, thanks to IChCmdList.
    ASSERT_MSG(count1 <= CHAR_MSG_LIST_MAX, "count1 <= CHAR_MSG_LIST_MAX");
    ASSERT_MSG(count2 <= CHAR_MSG_LIST_MAX, "count2 <= CHAR_MSG_LIST_MAX");
    if (IChCmdAlive())
        CharMsgSend({0x4b, a, b, value1, count1, IChCmdList(values1), value2, count2,
                     IChCmdList(values2)});
}

void CharCliSetAccountName(uint8_t value, const char16_t* text) {
    if (!IChCmdAlive())
        return;
    // Built only after the guard and kept in a local until the send is done.
    const ChCmdText<CHAR_MSG_TEXT122> field(text);
    CharMsgSend({0x4d, value, field.Field()});
}

void CharCliSendUnequip(uint8_t a, uint16_t b, uint8_t c) {
    CharMsgSend({0x4e, a, b, c});
}

void CharCliSendHeroUnequip(AgentId agent, uint8_t a, uint16_t b, uint8_t c) {
    CharMsgSend({0x4f, agent, a, b, c});
}

void CharMsgSendCoreAction50(AgentId agent, uint8_t value) {
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x50, agent, value});
}

void CharMsgSendViewCmd51(AgentId agent, uint32_t value) {
    if (!IChCmdAlive())
        return;
    IChCmdStopControlled();
    CharMsgSend({0x51, agent, value});
}

void CharCliSendGadgetAnswer(uint32_t value) {
    if (IChCmdAlive())
        CharMsgSend({0x52, value});
}

void CharCliSendChangeAppearance(uint32_t value) {
    CharMsgSend({0x54, value});
}

void CharCliSetEquipVisibility(uint32_t value1, uint32_t value2) {
    CharMsgSend({0x56, value1, value2});
}

void CharMsgSendTitleCmd57(uint32_t value) {
    CharMsgSend({0x57, value});
}

void CharMsgSendTitleCmd58() {
    CharMsgSend({0x58});
}

void CharMsgSendSkillCaptureCmd59() {
    CharMsgSend({0x59});
}

void CharMsgSendSkillCaptureCmd5A(uint32_t value) {
    CharMsgSend({0x5a, value});
}

void CharCliSendChangeProfession(uint8_t a, uint8_t b) {
    CharMsgSend({0x5f, a, b});
}

void CharCliVote(const char16_t* text, uint32_t vote) {
    // Valid votes are 0 to 5. There is no character guard, so a vote can be sent while dead or
    // without a controlled character.
    ASSERT_MSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    const ChCmdText<CHAR_MSG_TEXT32> field(text);
    CharMsgSend({0xbf, field.Field(), vote});
}

void CharMsgSendAgentSelect(AgentId agent1, AgentId agent2) {
    CharMsgSend({0xc0, agent1, agent2});
}
