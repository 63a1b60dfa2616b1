// The write side of the character client: what the user interface calls to make the
// controlled character act or to ask the game server for something. Each operation
// checks its preconditions, may change local state at once and sends one client
// message. Guards: "alive" operations do nothing without a living controlled
// character; "code" results are 0 without one and NOT (status >> 4) when it is dead;
// map-kind guards return the map kind.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

constexpr uint32_t CHAR_AI_MODES = 3;
constexpr uint32_t CHAR_VOTES = 6;
constexpr uint32_t CHAR_MAX_TRANSACT_ITEM_COUNT = 16;
// UI messages of the quest commands.
enum : uint32_t {
    CHAR_UI_MSG_QUEST_DESELECTED = 0x1000014b, // no payload
    CHAR_UI_MSG_QUEST_MARKER = 0x1000014c,     // CharCliQuestMarkerMsg
};

struct CharCliQuestMarkerMsg {
    uint32_t quest;
    float x, y;
    uint32_t plane;
    uint32_t extra;
    uint32_t mapId;
    uint32_t flags;
};

// How the hot-key use reads the skill bar: the skill sub-module's, unless a test sets
// its own.
struct CharCliSkillHooks {
    // 0 with the hot key's skill and second value, or the reason it holds none.
    int32_t (*getHotKey)(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* value);
    // 0 when the hot key's skill can be used now, else why not.
    int32_t (*checkUse)(AgentId agent, uint32_t hotKey);
    void (*recordUse)(AgentId agent, uint32_t hotKey);
};
// Null restores the skill sub-module's bar. The hooks are kept by address.
void CharCliSetSkillHooks(const CharCliSkillHooks* hooks);
// What an empty hot key answers.
constexpr int32_t CHAR_SKILL_HOTKEY_EMPTY = 1;

// Quests.
void CharCliQuestSetActive(uint32_t quest);
void CharCliQuestDeselect();
void CharCliQuestAbandon(uint32_t quest);
void CharCliQuestRequestInfo(uint32_t quest);

// How a hero's build takes the controlled player's look: the composite models install
// the procedure at their start; without one the look is zero. False: no composite.
using CharCliLookSummaryProc = bool (*)(CharCliLookSummary* summary);
void CharCliSetLookSummaryProc(CharCliLookSummaryProc proc);
CharCliLookSummaryProc CharCliGetLookSummaryProc();
// The controlled player's look through that procedure; false (and zeros) without it.
bool CharCliGetLookSummary(CharCliLookSummary* summary);

// Heroes (1..37); the hero's build records belong to the hero sub-module.
uint32_t CharCliHeroAdd(uint32_t hero);
uint32_t CharCliHeroKick(uint32_t hero);
void CharCliHeroDisableAndKick(uint32_t hero);
void CharCliHeroSetBuild(uint32_t hero, uint32_t build);
// A mercenary is a hero given the present character's look and a chatter (0..13): made
// (the chatter is the build) or dismissed (its look cleared and the server told so).
void CharCliMercenaryCreate(uint32_t hero, uint32_t chatter);
void CharCliMercenaryDismiss(uint32_t hero);
void CharCliHeroSetMode(AgentId hero, uint32_t mode);
void CharCliHeroCommand(AgentId hero, AgentId target);
void CharCliHeroCancel(AgentId hero);
void CharCliHeroUseSkill(AgentId hero, uint32_t hotKey);
uint32_t CharCliHeroMoveToPoint(AgentId hero, const CharCliPoint& point);
uint32_t CharCliHeroesMoveToPoint(const CharCliPoint& point);

// Movement and facing of the controlled character. forward and sideways give the
// direction code by their signs.
void CharCliMoveControlledByKeys(const float direction[2], float scale, int32_t forward,
                                 int32_t sideways, bool send);
// Direction code of the signs of (forward, sideways).
uint32_t CharCliMoveCode(int32_t forward, int32_t sideways);
void CharCliMoveControlledToPoint(const float point[2]);
void CharCliRotateControlled(float rotation);
int32_t CharCliSetControlledFacing(const float facing[2]);
void CharCliSetControlledFlag4(bool flag);
int32_t CharCliSendControlledPosition();
void CharCliSendMapPoint(const float point[2]);

// Skills: 0 when the hot key's skill was used, else the reason.
int32_t CharCliSkillUseHotKey(AgentId agent, uint32_t hotKey, AgentId target, uint32_t value);
// Fills the agent's eight hot keys from the list (at most 8) and sends it; outposts and
// synthetic bars only, else the map kind is returned.
uint32_t CharCliSkillApplyTemplate(AgentId agent, uint32_t count, const uint32_t* skills);
void CharCliSkillSwapHotKeys(AgentId agent, uint32_t hotKey1, uint32_t hotKey2);

// Attributes: one rank up or down, predicted at once; and a whole set of levels asked of
// the server (at most 16 pairs, as a template applies them).
void CharCliAttribIncrease(AgentId agent, uint32_t attrib);
void CharCliAttribDecrease(AgentId agent, uint32_t attrib);
void CharCliAttribCommit(AgentId agent, uint32_t count, const uint32_t* attribs,
                         const uint32_t* values);

// Items and trade: quantities may be null; those equal to every item's whole stack are
// left out.
int32_t CharCliSendTransaction(uint32_t kind, uint32_t value, uint32_t giveCount,
                               const uint32_t* giveItems, const uint32_t* giveQuantities,
                               uint32_t value2, uint32_t recvCount, const uint32_t* recvItems,
                               uint32_t data);

// Plain senders: one message each with the arguments in order.
void CharCliSetObserveAuto(uint8_t value);
void CharCliSendCallBuff(AgentId agent, uint32_t value);
void CharCliSendCallEffect(AgentId agent, uint32_t value);
void CharCliSendAgentCall(uint8_t kind, AgentId agent);
void CharCliSendCallSkill(AgentId agent, uint32_t value);
void CharCliAnnounceEquipSet(AgentId agent, uint32_t value1, uint32_t value2);
void CharMsgSendCoreAction25(AgentId agent, uint8_t value);
void CharCliSendMsg27();
void CharCliSendDropBuff(uint32_t value);
// Asserts "count <= CHAR_MSG_LIST_MAX".
void CharCliDrawMinimap(uint32_t value, uint32_t count, const uint32_t* values);
void CharMsgSendViewCmd2B(uint32_t value, uint8_t flag);
void CharCliSendMsg2BSet(uint32_t value);
void CharCliSendControlledLinkCommand();
void CharMsgSendViewCmd2E(uint32_t value);
void CharCliSendUseItem(uint32_t value);
void CharCliSendHeroUseItem(AgentId agent, uint32_t value);
void CharCliRequestEquipSet(uint8_t slot);
void CharMsgSendCoreAction32(AgentId agent);
// Asserts "count <= CHAR_MSG_SHORT_LIST_MAX".
void CharCliGuildAddService(uint32_t value, uint8_t flag, uint32_t count, const uint32_t* values);
void CharCliGuildAdjustFaction(uint32_t value1, uint8_t flag, uint32_t value2);
// Player texts are cut to their capacity (31 and 5 characters).
void CharCliGuildRegister(uint32_t value, const char16_t* text, const char16_t* shortText);
void CharCliGuildSetTabard(uint32_t value, const uint8_t bytes[5], uint16_t word, uint8_t last);
void CharMsgSendCoreAction38(AgentId agent, uint8_t value);
void CharCliSendAgentCommand(uint32_t value);
void CharMsgSendSkillPlace(uint32_t value);
void CharMsgSendCoreAction3E(AgentId agent, uint8_t value);
void CharCliSendSetProfessionSecondary(AgentId agent, uint8_t value);
void CharCliSendFocusAgent(AgentId agent);
void CharCliMarkerActivate(uint8_t value);
void CharCliSendFocusPlayer(uint32_t value);
void CharMsgSendViewCmd48(AgentId agent);
void CharCliCancelQuote(uint8_t value);
// Asserts both counts <= CHAR_MSG_LIST_MAX.
void CharCliRequestQuote(uint8_t a, uint8_t b, uint32_t value1, uint32_t count1,
                         const uint32_t* values1, uint32_t value2, uint32_t count2,
                         const uint32_t* values2);
// The text is cut to 121 characters.
void CharCliSetAccountName(uint8_t value, const char16_t* text);
void CharCliSendUnequip(uint8_t a, uint16_t b, uint8_t c);
void CharCliSendHeroUnequip(AgentId agent, uint8_t a, uint16_t b, uint8_t c);
void CharMsgSendCoreAction50(AgentId agent, uint8_t value);
void CharMsgSendViewCmd51(AgentId agent, uint32_t value);
void CharCliSendGadgetAnswer(uint32_t value);
void CharCliSendChangeAppearance(uint32_t value);
void CharCliSetEquipVisibility(uint32_t value1, uint32_t value2);
void CharMsgSendTitleCmd57(uint32_t value);
void CharMsgSendTitleCmd58();
void CharMsgSendSkillCaptureCmd59();
void CharMsgSendSkillCaptureCmd5A(uint32_t value);
// The skill dialogs' names for them: a capture chosen or cancelled, and the slot (0..7;
// -1 none) a learned skill goes to.
inline void CharCliSkillCaptureCancel() {
    CharMsgSendSkillCaptureCmd59();
}
inline void CharCliSkillCaptureSelect(uint32_t skill) {
    CharMsgSendSkillCaptureCmd5A(skill);
}
inline void CharCliSkillPlace(int32_t slot) {
    CharMsgSendSkillPlace(uint32_t(slot));
}
void CharCliSendChangeProfession(uint8_t a, uint8_t b);
// The text is cut to 31 characters; asserts "vote < CHAR_VOTES".
void CharCliVote(const char16_t* text, uint32_t vote);
void CharMsgSendAgentSelect(AgentId agent1, AgentId agent2);
