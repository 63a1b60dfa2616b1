// The skill bar and its slots.
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstSealedDeck.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmSkHelpers.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <limits>
#include <new>

namespace {

// State of one bar frame. It is allocated on FRAME_MSG_CREATE, reached through the frame's param
// pointer and freed on FRAME_MSG_DESTROY. The mode fields start at MODE_EDGES and MODE_TYPES,
// which are past the valid range, so the first IGmSkBarApplyMode always sees a change.
struct GmSkBar {
    FrameId frame;
    AgentId agentId;
    // Second index into s_gmSkBarModes, from 0 to 3 once a mode is applied. GmSkBarComputeEdge
    // derives it from where the bar lies in its parent.
    uint32_t modeEdge;
    uint32_t modeType;
};
static_assert(sizeof(GmSkBar) == 16);

// State of one slot frame, owned like the bar's record. The skill id and copy are a cache of what
// the character client holds for this agent and hot key. IGmSkSlotSetAgent and IGmSkSlotReread
// refill the cache, and GmSkSlotRefresh asserts that it still matches.
struct GmSkSlot {
    FrameId frame;
    AgentId m_agentId;
    uint32_t hotKey;
    // Kept as exactly 0 or 1, so GmSkSlotSetDarkened can compare it with a normalised flag and
    // create or destroy the darkener child once per change.
    uint32_t darkened;
    uint32_t m_skillId;
    uint32_t m_skillCopy;
    uint32_t modeEdge;
    uint32_t modeType;
};
static_assert(sizeof(GmSkSlot) == 32);

// The skill tooltip's record.
struct GmSkBarTip {
    uint32_t skill;
    uint32_t heroState; // 0 not a hero, 1 enabled, 2 disabled hot key
    uint32_t zero;
    AgentId agent;
};

// The entries are matched to the fields of GmSkBarCalls by position, so a field added or moved
// there must be added or moved here too. Bar and slot code reaches these functions through
// s_gmSkBarCalls, which lets GmSkBarTestSetCalls swap the whole set.
const GmSkBarCalls s_gmSkBarProductCalls = {
    SkillHotKeyGetSkill,
    SkillHotKeyGetAdrenaline,
    SkillHotKeyGetFlag,
    SkillHotKeyIsPending,
    SkillHotKeyIsActive,
    SkillHotKeyGetRecharge,
    MissionCliGetMap,
    MissionCliGetMission,
    CharCliAgentGetControlled,
    [](AgentId agent) { return CharCliHeroFindActivated(agent) != nullptr; },
    GmSkIsAvailable,
    GmChatIsCallKeyDown,
    CharCliSendAgentCall,
    GmSkUseHotkey,
    [](AgentId hero, uint32_t hotKey, AgentId target) { CharCliHeroSkillUse(hero, hotKey, target); },
    [](AgentId hero, uint32_t hotKey) { CharCliHeroCancelSkill(hero, hotKey); },
    CharCliHeroUseSkill, // the hot key's toggle
    AvGetTarget,
    CharCliSkillSwapHotKeys,
    [](AgentId agent, uint32_t hotKey, uint32_t skill, uint32_t copy) {
        SkillBarAssign(agent, hotKey, skill, copy);
    },
    SkillListGetCopies,
    [](uint32_t skill) { return AccountCliGetSkillUnlocks().GetBit(skill); },
    CommCliShowText,
    [](FrameId frame, uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        FrameSetCursorArt(frame, path, {0, 0});
    },
    [](FrameId frame, uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        FrameSetCursorFile(frame, path);
    },
};
const GmSkBarCalls* s_gmSkBarCalls = &s_gmSkBarProductCalls;

// Indexed by type first, then edge. The four border numbers widen the client rectangle at x0, y1,
// x1 and y0, in that order. Edges 0 and 3 share the horizontal art and edges 1 and 2 the vertical
// art; the last number tells IGmSkBarPaintArt to mirror it, with 1 swapping x and 2 swapping y.
const GmSkBarModeRow s_gmSkBarModes[MODE_TYPES][MODE_EDGES] = {
    {
        {0x010231AC,
         u"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga",
         {16, 11, 16, 7},
         {0xA, 0x3},
         {0, 18},
         0},
        {0x010231AD,
         u"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga",
         {11, 16, 7, 16},
         {0xC, 0xA},
         {18, 0},
         0},
        {0x010231AD,
         u"/Art/Ui/Game/SkillBar/SkillBarLockedVert.tga",
         {7, 16, 11, 16},
         {0xA, 0xC},
         {-18, 0},
         1},
        {0x010231AC,
         u"/Art/Ui/Game/SkillBar/SkillBarLockedHorz.tga",
         {16, 7, 16, 11},
         {0x3, 0xA},
         {0, -18},
         2},
    },
    {
        {0x010231AE,
         u"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga",
         {16, 11, 16, 7},
         {0xA, 0x3},
         {0, 18},
         0},
        {0x010231AF,
         u"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga",
         {11, 16, 7, 16},
         {0xC, 0xA},
         {18, 0},
         0},
        {0x010231AF,
         u"/Art/Ui/Game/SkillBar/SkillBarUnlockedVert.tga",
         {7, 16, 11, 16},
         {0xA, 0xC},
         {-18, 0},
         1},
        {0x010231AE,
         u"/Art/Ui/Game/SkillBar/SkillBarUnlockedHorz.tga",
         {16, 7, 16, 11},
         {0x3, 0xA},
         {0, -18},
         2},
    },
};

constexpr uint32_t GM_SK_BAR_ART_SIZE = 64;
constexpr uint32_t GM_SK_IMAGE_STYLE = 0x2080;
constexpr uint32_t GM_SK_DARKENER_STYLE = 0x80;
constexpr uint32_t GM_SK_DARKENER_MATERIAL_FLAGS = 0x3E0;
// One past the last valid skill id, so it can never be mistaken for a real linked skill.
constexpr uint32_t GM_SK_LINKED_NONE = SKILLS;
constexpr uint32_t GM_SK_SKILL_RENAMED_FROM = 3068;
constexpr uint32_t GM_SK_SKILL_RENAMED_TO = 411;
// Both ends of this mission range are inclusive: IGmSkSlotCopiesOwned grants one copy of a skill
// in missions 721 to 725.
constexpr uint32_t GM_SK_FREE_MISSION_FIRST = 721;
constexpr uint32_t GM_SK_FREE_MISSION_LAST = 725;
constexpr uint32_t GM_SK_PREF_DECK_SEED = 34;
constexpr uint8_t GM_SK_CALL_OUTPOST = 9;

// Gives null before the slot is created and after it is destroyed, so message handlers must test
// the result before using it.
GmSkSlot* IGmSkSlotGet(const FrameMsgHdr* hdr) {
    return static_cast<GmSkSlot*>(hdr->param ? *hdr->param : nullptr);
}

FrameId IGmSkSlotImage(const GmSkSlot* slot) {
    return FrameGetChild(slot->frame, GM_SK_SLOT_CHILD_IMAGE);
}

// If the image child does not exist the message is dropped without a report, so state sent before
// the image is created is lost.
void IGmSkSlotSend(const GmSkSlot* slot, uint32_t msg, const void* param) {
    if (const FrameId image = IGmSkSlotImage(slot))
        FrameSendMessage(image, msg, param, nullptr);
}
// The number travels in the pointer itself. A receiver must convert the param back to an integer
// and not dereference it.
void IGmSkSlotSendValue(const GmSkSlot* slot, uint32_t msg, uintptr_t value) {
    IGmSkSlotSend(slot, msg, reinterpret_cast<const void*>(value));
}

bool IGmSkSlotHas(const FrameMsgHdr* hdr, uint32_t style) {
    return (hdr->style & style) != 0;
}

// A skill id the character client handed over, checked before the skill table is read.
const ConstSkill* IGmSkBarSkill(uint32_t skill) {
    // Valid ids run from 0 to SKILLS - 1. Anything else is logged and gives null, so callers have
    // to handle a null result even for an id that is not zero.
    if (skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmSkBar: skill %u past the table", skill);
        return nullptr;
    }
    return ConstSkillGetData(skill);
}

// The darkener over a template-builder slot: a solid translucent black.
int IGmSkDarkenerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId != FRAME_MSG_PAINT)
        return FrameDefProc(hdr, param, result);
    const FramePaintMsg& paint = *static_cast<const FramePaintMsg*>(param);
    // A new material is made for each paint and its handle is closed here, after
    // FrameContentAddMaterial has used it. Returning without the close would leak one handle per
    // paint.
    HGrMaterial material =
        GrMaterialCreateColorEx(GM_SK_DARKENER_COLOR, GM_SK_DARKENER_MATERIAL_FLAGS, 0);
    FrameContentAddMaterial(hdr->frameId, paint.rect, material, {1, 1}, {0, 0}, paint.layer,
                            paint.modelOut);
    HandleClose(material);
    return 0;
}

// A hot key as the character client holds it; a skill past the table (the server's) reads
// as an empty hot key.
void IGmSkBarReadHotKey(AgentId agent, uint32_t hotKey, uint32_t* skill, uint32_t* copy) {
    *skill = *copy = 0;
    // With no agent the outputs keep the zeros written above, so the caller sees an empty hot key
    // and the character client is not asked.
    if (!agent)
        return;
    s_gmSkBarCalls->getHotKey(agent, hotKey, skill, copy);
    if (*skill >= SKILLS) {
        LogMsg(LOG_ERROR, "GmSkBar: hot key %u of agent %u holds skill %u past the table", hotKey,
               agent, *skill);
        *skill = *copy = 0;
    }
}

// ----- Slot: tooltip, key label, refresh

void GmSkSlotUpdateTip(const FrameMsgHdr* hdr, GmSkSlot* slot) {
    // An empty slot has no tip. The preference that turns tips off is ignored for slots with
    // SKILL_SLOT_STYLE_ALWAYS_TIP.
    if (!slot->m_skillId ||
        (PrefGetFlag(GM_SK_BAR_PREF_NO_TIPS) && !IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_ALWAYS_TIP))) {
        FrameClearTip(slot->frame);
        return;
    }
    GmSkBarTip tip = {slot->m_skillId, 0, 0, slot->m_agentId};
    // The state stays 0 for an agent that is not an activated hero. For a hero the disabled flag
    // is read now and copied into the tip, so a later flag change has to come back through this
    // function.
    if (slot->m_agentId && s_gmSkBarCalls->isActivatedHero(slot->m_agentId))
        tip.heroState = s_gmSkBarCalls->disabled(slot->m_agentId, slot->hotKey) ? 2 : 1;
    FrameSetTip(slot->frame, 0, GmTipSkillProc, &tip, sizeof(tip));
}

// Finds the key to print on the slot by searching the key map backwards, from command to key.
// FRAME_KEYS is one past the last key and is sent when there is no label: no binding, no USE
// style, or an agent that is not the controlled one.
void IGmSkSlotUpdateKey(const FrameMsgHdr* hdr, GmSkSlot* slot) {
    uint32_t key = FRAME_KEYS;
    if (IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_USE) && slot->m_agentId &&
        slot->m_agentId == s_gmSkBarCalls->controlled()) {
        uint32_t map[FRAME_KEYS];
        FrameKeyMapGet(FRAME_KEYS, map);
        for (uint32_t k = 0; k < FRAME_KEYS; ++k) {
            // Commands for the hot keys are consecutive, so hot key 2 looks for
            // GM_SK_BAR_FIRST_COMMAND + 2. If several keys share the command, the lowest key
            // number wins.
            if (map[k] == GM_SK_BAR_FIRST_COMMAND + slot->hotKey) {
                key = k;
                break;
            }
        }
    }
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_KEY, key);
}

void IGmSkSlotUpdateAdrenaline(GmSkSlot* slot) {
    const ConstSkill* skill = slot->m_skillId ? IGmSkBarSkill(slot->m_skillId) : nullptr;
    // A null record tells the image to show no adrenaline. That covers an empty slot, an id past
    // the table and every map state except MISSION_MAP_GAME.
    if (!skill || s_gmSkBarCalls->map() != MISSION_MAP_GAME) {
        IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_ADRENALINE, nullptr);
        return;
    }
    // The image gets the current amount and the skill's cost, of which just the low 16 bits of the
    // table field are used.
    const GmSkImageAdrenaline adrenaline = {
        s_gmSkBarCalls->adrenaline(slot->m_agentId, slot->hotKey), skill->adrenaline & 0xFFFF};
    IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_ADRENALINE, &adrenaline);
}

// Pushes the slot's complete state to the image child and then updates the tip. The cached skill
// and copy must already agree with the character client, so callers refill them first; this
// function checks them but does not correct them.
void GmSkSlotRefresh(const FrameMsgHdr* hdr, GmSkSlot* slot) {
    const AgentId agent = slot->m_agentId;
    const uint32_t skillId = slot->m_skillId;
    if (agent) {
        uint32_t skill = 0, copy = 0;
        IGmSkBarReadHotKey(agent, slot->hotKey, &skill, &copy);
        ASSERT_MSG(skill == skillId, "charCliSkillId == m_skillId");
        ASSERT_MSG(copy == slot->m_skillCopy, "charCliSkillCopy == m_skillCopy");
    }
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_SKILL, skillId);
    IGmSkSlotUpdateAdrenaline(slot);
    // The hot key queries below are skipped for a slot without an agent or skill. The image is
    // still sent zeros, which wipes whatever the previous skill left on it.
    const bool has = agent && skillId;
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DISABLED,
                       has && s_gmSkBarCalls->disabled(agent, slot->hotKey));
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_PENDING,
                       has && s_gmSkBarCalls->pending(agent, slot->hotKey));
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_ACTIVE,
                       has && s_gmSkBarCalls->active(agent, slot->hotKey));
    float recharge[2] = {0, 0};
    const uint32_t ms = has ? s_gmSkBarCalls->rechargeMs(agent, slot->hotKey) : 0;
    // This value is passed on as infinity in both places instead of being turned into a number of
    // seconds.
    if (ms == 0x7FFFFFFF) {
        recharge[0] = recharge[1] = std::numeric_limits<float>::infinity();
    } else if (ms) {
        // The remaining time comes in milliseconds and the skill table's total in seconds. With
        // 2500 ms left of a 10 second recharge the image gets 2.5 and 10.
        recharge[0] = float(ms) / 1000.0f;
        const ConstSkill* skill = IGmSkBarSkill(skillId);
        const uint32_t total = skill ? skill->recharge : 0x7FFFFFFF;
        // With no usable total in the table, the remaining time also serves as the full time.
        recharge[1] = total == 0x7FFFFFFF ? recharge[0] : float(total);
        // Keeps the remaining time from exceeding the full time: 12 seconds left on a skill with a
        // total of 10 is sent as 12 and 12.
        if (recharge[1] < recharge[0])
            recharge[1] = recharge[0];
    }
    IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_RECHARGE, recharge);
    // The range test comes before the call, so isAvailable is asked about valid, nonzero ids only.
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_UNAVAILABLE,
                       skillId && skillId < SKILLS && !s_gmSkBarCalls->isAvailable(skillId));
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_USABLE,
                       IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_USE) && skillId &&
                           s_gmSkBarCalls->map() == MISSION_MAP_GAME);
    GmSkSlotUpdateTip(hdr, slot);
}

void GmSkSlotSetDarkened(const FrameMsgHdr* hdr, GmSkSlot* slot, uint32_t flag) {
    // The && turns any nonzero flag into 1, so repeated requests with different nonzero values
    // compare equal and stop at the test below. Slots without the deck builder style always
    // compute 0.
    const uint32_t darkened = IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON) && flag;
    if (darkened == slot->darkened)
        return;
    slot->darkened = darkened;
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DARKENED, darkened);
    const FrameId darkener = FrameGetChild(slot->frame, GM_SK_SLOT_CHILD_DARKENER);
    if (darkened) {
        ASSERT_MSG(!darkener, "!darkenerFrameId");
        const FrameId made =
            FrameCreate(slot->frame, GM_SK_DARKENER_STYLE, GM_SK_SLOT_CHILD_DARKENER,
                        IGmSkDarkenerProc, nullptr, nullptr);
        if (made) {
            FrameSetMouseInputMask(made, 0, ~0u);
            FrameSetLayer(made, 2);
        }
    } else {
        // Reaching this branch means the slot was darkened before, so the child is expected to
        // exist. The test after the assertion covers the case where creating it had failed.
        ASSERT_MSG(darkener, "darkenerFrameId");
        if (darkener)
            FrameDestroy(darkener);
    }
}

void IGmSkSlotReadHotKey(GmSkSlot* slot, uint32_t* skill, uint32_t* copy) {
    IGmSkBarReadHotKey(slot->m_agentId, slot->hotKey, skill, copy);
}

void IGmSkSlotSetAgent(const FrameMsgHdr* hdr, GmSkSlot* slot, AgentId agent) {
    if (agent == slot->m_agentId)
        return;
    // The order matters. The new agent must be stored before the hot key is read, and the skill
    // and copy must be read before GmSkSlotRefresh, which asserts that they match the client.
    slot->m_agentId = agent;
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_AGENT, agent);
    IGmSkSlotReadHotKey(slot, &slot->m_skillId, &slot->m_skillCopy);
    GmSkSlotRefresh(hdr, slot);
    IGmSkSlotUpdateKey(hdr, slot);
    // The slot asks for the current darken state because it may have missed earlier
    // UI_MSG_SKILL_BAR_DARKEN messages for its new role. If nobody answers the broadcast the flag
    // stays 0 and the slot is not darkened.
    uint32_t darken = 0;
    FrameBroadcast(UI_MSG_SKILL_BAR_DARKEN_QUERY, nullptr, &darken);
    GmSkSlotSetDarkened(hdr, slot, darken);
}

void IGmSkSlotReread(const FrameMsgHdr* hdr, GmSkSlot* slot) {
    uint32_t skill = 0, copy = 0;
    IGmSkSlotReadHotKey(slot, &skill, &copy);
    // The comparison needs the old cached id, so it has to run before the two assignments below. A
    // slot flashes when a different skill arrives during play, not when it is emptied and not when
    // just the copy number changes.
    if (skill && skill != slot->m_skillId && s_gmSkBarCalls->map() == MISSION_MAP_GAME)
        IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_FLASH, nullptr);
    slot->m_skillId = skill;
    slot->m_skillCopy = copy;
    GmSkSlotRefresh(hdr, slot);
}

void IGmSkSlotSetMode(GmSkSlot* slot, const GmSkSlotMode& mode) {
    ASSERT_MSG(mode.edge < MODE_EDGES && mode.type < MODE_TYPES,
               "edge < MODE_EDGES && type < MODE_TYPES");
    // A repeated mode is skipped. A new slot holds MODE_EDGES and MODE_TYPES, which no accepted
    // mode can equal, so its first valid mode always sets the tip placement.
    if (mode.edge >= MODE_EDGES || mode.type >= MODE_TYPES ||
        (mode.edge == slot->modeEdge && mode.type == slot->modeType))
        return;
    slot->modeEdge = mode.edge;
    slot->modeType = mode.type;
    const GmSkBarModeRow& row = GmSkBarGetModeRow(mode.type, mode.edge);
    FrameSetTipPlacement(slot->frame, row.tipFlags[0], row.tipFlags[1], row.tipOffset);
}

// ----- Slot: assigning a skill from a list

uint32_t IGmSkSlotCopiesOwned(GmSkSlot* slot, uint32_t skill, const ConstSkill& data) {
    // Returns how many copies of the skill this agent may place, with 0 meaning that the
    // assignment must stop. The controlled character's count comes from its skill list, adjusted
    // by mission; an activated hero has one copy of an unlocked skill; any other agent has none.
    const AgentId agent = slot->m_agentId;
    if (agent == s_gmSkBarCalls->controlled()) {
        uint32_t owned = s_gmSkBarCalls->copiesOwned(skill);
        const uint32_t mission = s_gmSkBarCalls->mission();
        const uint32_t seed = PrefGetValue(GM_SK_PREF_DECK_SEED);
        // In a sealed deck mission a nonzero seed selects the deck, and the skill is looked up
        // under its own profession and then under 0. A hit replaces the listed count with 1, even
        // if that count was higher. A miss leaves it unchanged.
        if (ConstSealedDeckIsMission(mission)) {
            if (seed && (ConstSealedDeckHasSkill(skill, seed, data.profession, false) ||
                         ConstSealedDeckHasSkill(skill, seed, 0, false)))
                owned = 1;
        } else if (mission >= GM_SK_FREE_MISSION_FIRST && mission <= GM_SK_FREE_MISSION_LAST) {
            owned = 1;
        }
        return owned;
    }
    if (s_gmSkBarCalls->isActivatedHero(agent)) {
        const bool unlocked = s_gmSkBarCalls->isUnlocked(skill);
        ASSERT_MSG(unlocked, "unlockedSkills->BitTest(sourceSkillId)");
        return unlocked ? 1 : 0;
    }
    ASSERT_MSG(false, "a skill list's skill placed on the bar of neither the own character "
                      "nor an activated hero");
    return 0;
}

// Places a skill from a list on this slot's hot key. It resolves the id, counts the copies owned,
// picks a copy number and clears hot keys that stand in the way before setting this one. The
// slot's cached skill is not written here; it follows when the hot key is next read again.
void GmSkSlotAssignSkill(GmSkSlot* slot, uint32_t sourceSkillId) {
    ASSERT_MSG(sourceSkillId, "sourceSkillId");
    ASSERT_MSG(sourceSkillId != slot->m_skillId, "sourceSkillId != m_skillId");
    const ConstSkill* source = IGmSkBarSkill(sourceSkillId);
    if (!source || sourceSkillId == slot->m_skillId)
        return;
    uint32_t skill = sourceSkillId;
    // A linked skill stands in for the one that was dragged. This runs before the rename below, so
    // a link that leads to 3068 still ends as 411.
    if ((source->flags & GM_SK_SKILL_FLAG_LINKED) && source->linkedSkill != GM_SK_LINKED_NONE)
        skill = source->linkedSkill;
    if (skill == GM_SK_SKILL_RENAMED_FROM)
        skill = GM_SK_SKILL_RENAMED_TO;
    const ConstSkill* data = IGmSkBarSkill(skill);
    if (!data)
        return;
    const uint32_t owned = IGmSkSlotCopiesOwned(slot, skill, *data);
    if (!owned)
        return;
    const AgentId agent = slot->m_agentId;
    uint32_t skills[CHAR_SKILL_HOTKEYS] = {};
    uint32_t used = 0; // copy numbers below 32 in use
    uint32_t hotKeyOfCopyZero = CHAR_SKILL_HOTKEYS;
    // Takes a snapshot of the whole bar, which the conflict check below uses, and records which
    // copies of this skill are already placed.
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        uint32_t copy = 0;
        IGmSkBarReadHotKey(agent, i, &skills[i], &copy);
        if (skills[i] != skill)
            continue;
        // The mask has 32 bits and a shift by 32 or more is undefined, so higher copy numbers are
        // left out.
        if (copy < 32)
            used |= 1u << copy;
        if (copy == 0)
            hotKeyOfCopyZero = i;
    }
    uint32_t freeCopy = 0;
    // Finds the lowest unused copy number. With copies 0, 1 and 3 placed the mask is 1011 in
    // binary and the result is 2; with all 32 bits set the loop stops at 32.
    while (freeCopy < 32 && (used & (1u << freeCopy)))
        ++freeCopy;
    uint32_t copy = freeCopy;
    // Valid copy numbers are 0 to owned - 1. With one copy owned and copy 0 placed, the free
    // number is 1, which is not below 1, so the existing copy moves. With two owned, copy 1 is
    // placed beside it.
    if (freeCopy >= owned) {
        // Every copy is placed: the one in copy 0 moves here.
        ASSERT_MSG(CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero,
                   "CHAR_SKILL_HOTKEYS != hotKeyOfCopyZero");
        // The old hot key is emptied before this one is set, so copy 0 is not on two hot keys at
        // once.
        if (hotKeyOfCopyZero < CHAR_SKILL_HOTKEYS)
            s_gmSkBarCalls->setHotKey(agent, hotKeyOfCopyZero, 0, 0);
        copy = 0;
    } else {
        // Bit i of the result stands for hot key i. A mask of 101 in binary clears hot keys 0 and
        // 2.
        const uint32_t conflicts = ConstSkillGetBarConflicts(skill, slot->hotKey, skills);
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
            if (!(conflicts & (1u << i)))
                continue;
            const uint32_t removedSkill = skills[i];
            ASSERT_MSG(removedSkill < SKILLS, "removedSkill < SKILLS");
            s_gmSkBarCalls->setHotKey(agent, i, 0, 0);
            const ConstSkill* removed = IGmSkBarSkill(removedSkill);
            // Conflicting skills have been cleared by this point in either case. The chat line is
            // added just for a removed skill that carries the two-per-bar flag.
            if (!removed || !(removed->flags & GM_SK_SKILL_FLAG_TWO_PER_BAR))
                continue;
            char16_t name[64];
            StrCopy(name, TextEncodeId(removed->name), 64);
            const TextParam params[] = {TextParamNumber(1, 3), TextParamText(10, name),
                                        TEXT_PARAM_END};
            s_gmSkBarCalls->showText(GM_SK_CHAT_CHANNEL,
                                     TextEncodeIdParams(GM_SK_TEXT_TWO_PER_BAR, params));
        }
    }
    s_gmSkBarCalls->setHotKey(agent, slot->hotKey, skill, copy);
}

// ----- Slot: mouse and drags

void IGmSkSlotStartDrag(GmSkSlot* slot) {
    Coord2f size = {};
    // Without an image child the size stays zero, and the drag image is then started with a zero
    // size and offset.
    if (const FrameId image = IGmSkSlotImage(slot))
        FrameGetClientGeometry(image, nullptr, &size, nullptr, nullptr);
    const FrameId drag = FrameCursorBeginDrag(GM_SK_IMAGE_STYLE, GmCtlSkImageProc, nullptr, size,
                                              {size.x / 2, size.y / 2});
    if (drag)
        FrameSendMessage(drag, GM_SK_IMAGE_MSG_SKILL,
                         reinterpret_cast<const void*>(uintptr_t(slot->m_skillId)), nullptr);
    // The record names the source hot key as well as the skill, so the receiving slot can check
    // that the source still holds it. A hotKeyIndex equal to CHAR_SKILL_HOTKEYS marks a skill that
    // came from a list instead of a bar.
    const GmSkDragRecord record = {slot->m_skillId, slot->m_agentId, slot->hotKey};
    FrameDragBegin(slot->frame, 0, 0, MOUSE_OP_DRAG_SKILL, &record, sizeof(record));
}

// The checks are ordered by priority: hero toggle, outpost call, template builder, use in play,
// then drag. The first that applies ends the handling, so moving one changes what a click does
// when several conditions hold.
void GmSkSlotOnMouseDown(const FrameMsgHdr* hdr, GmSkSlot* slot, const FrameMouseMsg& mouse) {
    if (mouse.button != 0)
        return;
    const AgentId agent = slot->m_agentId;
    // The controlled character never counts as a hero here, even if isActivatedHero would accept
    // it, so its skills go through useHotKey.
    const bool hero =
        agent && agent != s_gmSkBarCalls->controlled() && s_gmSkBarCalls->isActivatedHero(agent);
    if (hero && slot->m_skillId) {
        // While the game view holds actions back, a click toggles the hero's hot key.
        uint32_t suppressing = 0;
        // Whoever holds actions back writes a nonzero value. With no answer it stays 0 and the
        // click goes on as usual.
        FrameBroadcast(UI_MSG_SKILL_BAR_SUPPRESS_QUERY, nullptr, &suppressing);
        if (suppressing) {
            s_gmSkBarCalls->heroToggleSkill(agent, slot->hotKey);
            return;
        }
    }
    const uint32_t map = s_gmSkBarCalls->map();
    if (s_gmSkBarCalls->isCallKeyDown() && map == MISSION_MAP_OUTPOST) {
        s_gmSkBarCalls->sendAgentCall(GM_SK_CALL_OUTPOST, agent);
        return;
    }
    if (IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON)) {
        FrameBroadcast(UI_MSG_SKILL_BAR_BUILDER_OPEN, &agent, nullptr);
        return;
    }
    // An empty usable slot ignores the click. Outside MISSION_MAP_GAME a filled one falls through
    // to the drag below, so the same slot uses its skill in play and lets it be rearranged
    // elsewhere.
    if (IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_USE)) {
        if (!slot->m_skillId)
            return;
        if (map == MISSION_MAP_GAME) {
            if (hero) {
                // A second click on a hero's active skill cancels it; otherwise the hero uses the
                // skill on the player's current target.
                if (s_gmSkBarCalls->active(agent, slot->hotKey))
                    s_gmSkBarCalls->heroCancelSkill(agent, slot->hotKey);
                else
                    s_gmSkBarCalls->heroUseSkill(agent, slot->hotKey, s_gmSkBarCalls->target());
            } else
                s_gmSkBarCalls->useHotKey(agent, slot->hotKey);
            return;
        }
    }
    if (slot->m_skillId && agent)
        IGmSkSlotStartDrag(slot);
}

const GmSkDragRecord* IGmSkDragRecordOf(const FrameDragMsg& drag) {
    // The data pointer is interpreted as a skill record for this drag kind alone; other kinds give
    // null, which callers treat as not acceptable.
    return drag.kind == MOUSE_OP_DRAG_SKILL ? static_cast<const GmSkDragRecord*>(drag.data)
                                            : nullptr;
}

// A slot takes skills of its own agent that differ from the one it shows, so dropping a slot on
// itself is refused. Skills from a list are taken in an outpost only, while moves between hot keys
// are not limited by map.
bool IGmSkSlotAccepts(const GmSkSlot* slot, const GmSkDragRecord& record) {
    return slot->m_agentId && record.agentId == slot->m_agentId &&
           record.skillId != slot->m_skillId &&
           !(s_gmSkBarCalls->map() != MISSION_MAP_OUTPOST &&
             record.hotKeyIndex == CHAR_SKILL_HOTKEYS);
}

void IGmSkSlotOnDrop(GmSkSlot* slot, const FrameDragMsg& drag) {
    ASSERT_MSG(MOUSE_OP_DRAG_SKILL == drag.kind, "MOUSE_OP_DRAG_SKILL == msg.code");
    const GmSkDragRecord* record = IGmSkDragRecordOf(drag);
    ASSERT_MSG(record, "mouseOp");
    if (!record)
        return;
    ASSERT_MSG(slot->m_agentId, "m_agentId");
    ASSERT_MSG(record->skillId, "mouseOp.skillId");
    ASSERT_MSG(record->agentId, "mouseOp.agentId");
    ASSERT_MSG(record->hotKeyIndex <= CHAR_SKILL_HOTKEYS,
               "mouseOp.hotKeyIndex <= CHAR_SKILL_HOTKEYS");
    // The index equal to CHAR_SKILL_HOTKEYS means a list drag and goes through the ownership and
    // conflict checks. Smaller indexes are moves within the bar and become a swap, which needs no
    // copy count.
    if (record->hotKeyIndex == CHAR_SKILL_HOTKEYS) {
        GmSkSlotAssignSkill(slot, record->skillId);
    } else if (record->hotKeyIndex < CHAR_SKILL_HOTKEYS) {
        uint32_t skill = 0, copy = 0;
        // The bar can change while a drag is under way. The source hot key is read again, and the
        // swap happens only if it still holds the dragged skill.
        IGmSkBarReadHotKey(slot->m_agentId, record->hotKeyIndex, &skill, &copy);
        if (skill == record->skillId)
            s_gmSkBarCalls->swapHotKeys(slot->m_agentId, record->hotKeyIndex, slot->hotKey);
    }
    IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DROP_TARGET, 0);
}

// ----- UI messages

template <class T> const T* IGmSkSlotPayload(const void* param, AgentId agent) {
    // Reads param as a T and filters by agent. The result is null for a missing payload, for a
    // slot without an agent and for a message about another agent, so one test in the caller
    // covers all three.
    const auto* msg = static_cast<const T*>(param);
    return msg && agent && msg->agent == agent ? msg : nullptr;
}

// This and the two structs below are laid over raw message payloads, so their field order and
// sizes have to agree with what the sender passes.
struct GmSkSlotAgentMsg {
    AgentId agent;
};
struct GmSkSlotHotKeyMsg {
    AgentId agent;
    uint32_t hotKey;
    uint32_t flag;
};
struct GmSkSlotSkillMsg {
    AgentId agent;
    uint32_t skill;
    uint32_t copy;
    uint32_t flag;
};

// The copy number is compared too, because the same skill can sit on the bar more than once and
// its copies have separate states. An empty slot never matches.
bool IGmSkSlotShows(const GmSkSlot* slot, uint32_t skill, uint32_t copy) {
    return slot->m_skillId && skill == slot->m_skillId && copy == slot->m_skillCopy;
}

void IGmSkSlotOnUiMsg(const FrameMsgHdr* hdr, GmSkSlot* slot, const void* param) {
    const AgentId agent = slot->m_agentId;
    switch (hdr->msgId) {
    case UI_MSG_SKILL_ADRENALINE_GAIN:
        if (const auto* msg = IGmSkSlotPayload<CharSkillGainMsg>(param, agent))
            IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_ADRENALINE_TIMER, &msg->amount);
        break;
    case UI_MSG_SKILL_ADRENALINE:
        if (IGmSkSlotPayload<GmSkSlotAgentMsg>(param, agent))
            IGmSkSlotUpdateAdrenaline(slot);
        break;
    case UI_MSG_SKILL_HOTKEY_FLAG:
        if (const auto* msg = IGmSkSlotPayload<GmSkSlotHotKeyMsg>(param, agent);
            msg && msg->hotKey == slot->hotKey) {
            // The image takes the flag from the message, while the tip update asks the character
            // client for it again to work out the hero state.
            IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DISABLED, msg->flag);
            GmSkSlotUpdateTip(hdr, slot);
        }
        break;
    case UI_MSG_SKILL_PENDING:
    case UI_MSG_SKILL_ACTIVE:
        // Both messages share one payload layout and differ just in which image message carries
        // the flag.
        if (const auto* msg = IGmSkSlotPayload<GmSkSlotSkillMsg>(param, agent);
            msg && IGmSkSlotShows(slot, msg->skill, msg->copy))
            IGmSkSlotSendValue(slot,
                               hdr->msgId == UI_MSG_SKILL_PENDING ? GM_SK_IMAGE_MSG_PENDING
                                                                  : GM_SK_IMAGE_MSG_ACTIVE,
                               msg->flag);
        break;
    case UI_MSG_SKILL_RECHARGE:
        if (const auto* msg = IGmSkSlotPayload<CharSkillRechargeMsg>(param, agent);
            msg && IGmSkSlotShows(slot, msg->skill, msg->copy)) {
            const float recharge[2] = {msg->secondsLeft, msg->fullSeconds};
            IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_RECHARGE, recharge);
        }
        break;
    case UI_MSG_SKILL_BAR:
        if (IGmSkSlotPayload<GmSkSlotAgentMsg>(param, agent))
            IGmSkSlotReread(hdr, slot);
        break;
    case UI_MSG_PREF_FLAG:
        // Concerns every slot whatever its agent, so it does not go through the payload filter.
        if (const auto* msg = static_cast<const PrefMsg*>(param);
            msg && msg->pref == GM_SK_BAR_PREF_NO_TIPS)
            GmSkSlotUpdateTip(hdr, slot);
        break;
    case UI_MSG_SKILL_BAR_DARKEN:
        GmSkSlotSetDarkened(hdr, slot, uint32_t(uintptr_t(param) != 0));
        break;
    case UI_MSG_SKILL_BAR_FLASH:
        // The param is a number, not a pointer: hot key 3 answers to GM_SK_BAR_FLASH_BASE + 3.
        // Bars of other agents ignore it.
        if (uintptr_t(param) == slot->hotKey + GM_SK_BAR_FLASH_BASE && agent &&
            agent == s_gmSkBarCalls->controlled())
            IGmSkSlotSend(slot, GM_SK_IMAGE_MSG_FLASH, nullptr);
        break;
    default:
        break;
    }
}

// IGmSkSlotCreate subscribes the slot to these. The list mirrors the cases in IGmSkSlotOnUiMsg, so
// a case added there needs an entry here.
constexpr uint32_t s_gmSkSlotUiMsgs[] = {
    UI_MSG_SKILL_ADRENALINE_GAIN,
    UI_MSG_SKILL_ADRENALINE,
    UI_MSG_SKILL_HOTKEY_FLAG,
    UI_MSG_SKILL_PENDING,
    UI_MSG_SKILL_ACTIVE,
    UI_MSG_SKILL_RECHARGE,
    UI_MSG_SKILL_BAR,
    UI_MSG_PREF_FLAG,
    UI_MSG_SKILL_BAR_DARKEN,
    UI_MSG_SKILL_BAR_FLASH,
};

void IGmSkSlotCreate(const FrameMsgHdr* hdr, const void* param) {
    ASSERT_MSG(!*hdr->param, "!slot");
    // On creation param points to the value given to FrameCreate, so it is dereferenced once to
    // get the hot key index that GmSkBarFrameProc packed into a pointer. A null param gives hot
    // key 0.
    const auto hotKey =
        uint32_t(uintptr_t(param ? *static_cast<const void* const*>(param) : nullptr));
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKeyIndex < CHAR_SKILL_HOTKEYS");
    auto slot = new (MemAlloc(sizeof(GmSkSlot), MEM_FLAG_ZERO, __FILE__))
        GmSkSlot{hdr->frameId, 0, hotKey, 0, 0, 0, MODE_EDGES, MODE_TYPES};
    *hdr->param = slot;
    const FrameId image = FrameCreate(hdr->frameId, GM_SK_IMAGE_STYLE, GM_SK_SLOT_CHILD_IMAGE,
                                      GmCtlSkImageProc, nullptr, nullptr);
    if (image) {
        FrameSetMouseInputMask(image, 0, ~0u);
        FrameSetLayer(image, 0);
    }
    // Must come after the image child is made, since the refresh works by sending messages to it.
    // The agent is still 0 here, so the slot starts out empty until GM_SK_SLOT_MSG_SET_AGENT
    // arrives.
    GmSkSlotRefresh(hdr, slot);
    IGmSkSlotUpdateKey(hdr, slot);
    FrameSetMouseInputMask(hdr->frameId, FRAME_MOUSE_MASK_DROP, 0);
    FrameSubscribe(hdr->frameId, FRAME_MSG_KEY_MAP_CHANGED);
    // Builder button slots light up together when the bar is hovered, so they need to hear about
    // hover changes outside their own frame.
    if (IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
        FrameSubscribe(hdr->frameId, FRAME_MSG_HOVER_CHANGED);
    for (uint32_t msg : s_gmSkSlotUiMsgs)
        FrameSubscribe(hdr->frameId, msg);
}

// ----- Bar

GmSkBar* IGmSkBarGet(const FrameMsgHdr* hdr) {
    return static_cast<GmSkBar*>(hdr->param ? *hdr->param : nullptr);
}

// Passes a changed mode on to the slots, which adjust their tip placement, and clears the bar's
// content, where the border art for the old mode was added.
void IGmSkBarApplyMode(GmSkBar* bar, uint32_t edge, uint32_t type) {
    if (edge == bar->modeEdge && type == bar->modeType)
        return;
    bar->modeEdge = edge;
    bar->modeType = type;
    GmSkBarSetMode(bar->frame, edge, type);
    FrameContentClear(bar->frame);
}

void IGmSkBarLayout(const FrameMsgHdr* hdr, float width, float height) {
    const GmSkBarGrid grid = GmSkBarComputeGrid(width, height, hdr->style);
    // The first row starts at the high end of y and further rows go down in y. With 4 columns,
    // slots 0 to 3 lie at height - iconSize and slot 4 wraps to x = 0, y = height - 2 * iconSize.
    float x = 0, y = height - grid.iconSize;
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i) {
        if (const FrameId slot = FrameGetChild(hdr->frameId, int32_t(i)))
            FrameSetRect(slot, {x, y}, {grid.iconSize, grid.iconSize});
        x += grid.iconSize;
        if ((i + 1) % grid.columns == 0) {
            x = 0;
            y -= grid.iconSize;
        }
    }
}

void IGmSkBarPaintArt(const GmSkBar* bar, const FramePaintDoneMsg& paint) {
    if (bar->modeEdge >= MODE_EDGES || bar->modeType >= MODE_TYPES)
        return;
    const GmSkBarModeRow& row = GmSkBarGetModeRow(bar->modeType, bar->modeEdge);
    Rect2f rect = paint.client;
    // The art surrounds the slots, so the rectangle grows beyond the client area by the row's
    // border on each side.
    rect.x0 -= row.border[0];
    rect.y1 += row.border[1];
    rect.x1 += row.border[2];
    rect.y0 -= row.border[3];
    // Exchanging two opposite sides mirrors the art, so one file serves two edges. It must follow
    // the border step, which assumes x0 and y0 are the low sides.
    if (row.flip == 1)
        std::swap(rect.x0, rect.x1);
    else if (row.flip == 2)
        std::swap(rect.y0, rect.y1);
    // The art is an archive file: its path is the name it was stored under.
    char16_t art[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(row.artFileId, art);
    FrameContentAddArtBorderThirds(bar->frame, rect, art, {GM_SK_BAR_ART_SIZE, GM_SK_BAR_ART_SIZE},
                                   7, 26, 0, nullptr);
}

} // namespace

GmSkBarGrid GmSkBarComputeGrid(float width, float height, uint32_t style) {
    // Avoids the division by height below. The zero icon size still comes with a nonzero column
    // count, which IGmSkBarLayout needs for its modulo.
    if (height == 0)
        return {CHAR_SKILL_HOTKEYS, 1, 0};
    if (style & SKILL_BAR_STYLE_SINGLE_ROW)
        return {CHAR_SKILL_HOTKEYS, 1, std::fmin(width * 0.125f, height)};
    const float ratio = width / height;
    uint32_t best = 1;
    float bestDiff = std::numeric_limits<float>::infinity();
    for (uint32_t columns = 1; columns <= CHAR_SKILL_HOTKEYS; columns *= 2) {
        // Eight icons in c columns have a width to height ratio of c * c / 8, which is 0.125, 0.5,
        // 2 and 8 for 1, 2, 4 and 8 columns. A 400 by 200 area has ratio 2, so 4 columns in 2 rows
        // fit exactly with icons of 100. On a tie the smaller column count stays.
        const float diff = std::fabs(ratio - float(columns * columns) * 0.125f);
        if (diff < bestDiff) {
            bestDiff = diff;
            best = columns;
        }
    }
    const uint32_t rows = CHAR_SKILL_HOTKEYS / best;
    // Taking the smaller of the two limits keeps icons square and the whole grid inside the area.
    return {best, rows, std::fmin(height / float(rows), width / float(best))};
}

uint32_t GmSkBarComputeEdge(const FrameMovedMsg& moved) {
    // A wide or square bar is placed by its vertical centre, a tall one by its horizontal centre.
    // With a parent height of 600, a wide bar at y = 20 and height 60 has its centre at 50, not
    // above 300, and gets edge 0. A centre exactly in the middle goes to 0 or 1.
    if (moved.width >= moved.height)
        return moved.y + moved.height / 2 <= moved.parentHeight / 2 ? 0 : 3;
    return moved.x + moved.width / 2 <= moved.parentWidth / 2 ? 1 : 2;
}

const GmSkBarModeRow& GmSkBarGetModeRow(uint32_t type, uint32_t edge) {
    ASSERT_MSG(type < MODE_TYPES && edge < MODE_EDGES, "type < MODE_TYPES && edge < MODE_EDGES");
    // Indexes out of range fall back to row 0 of either dimension, so the table is not read past
    // its end if execution continues after the assertion.
    return s_gmSkBarModes[type < MODE_TYPES ? type : 0][edge < MODE_EDGES ? edge : 0];
}

void GmSkBarSetMode(FrameId bar, uint32_t edge, uint32_t type) {
    const GmSkSlotMode mode = {edge, type};
    for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
        if (const FrameId slot = FrameGetChild(bar, int32_t(i)))
            FrameSendMessage(slot, GM_SK_SLOT_MSG_SET_MODE, &mode, nullptr);
}

int GmSkBarFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    GmSkBar* bar = IGmSkBarGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!bar, "!bar");
        bar = new (MemAlloc(sizeof(GmSkBar), MEM_FLAG_ZERO, __FILE__))
            GmSkBar{hdr->frameId, 0, MODE_EDGES, MODE_TYPES};
        *hdr->param = bar;
        // The child id is also the hot key index. Layout, mode and agent messages find the slots
        // by that same id, so the two must stay equal.
        for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
            FrameCreate(hdr->frameId, hdr->style & SKILL_BAR_SLOT_STYLES, int32_t(i),
                        GmSkSlotFrameProc, reinterpret_cast<const void*>(uintptr_t(i)), nullptr);
        // Runs after the slots exist, because they receive the mode as a message. The type is
        // chosen here, 1 in an outpost and 0 elsewhere, and later moves change the edge alone.
        IGmSkBarApplyMode(bar, 0, s_gmSkBarCalls->map() == MISSION_MAP_OUTPOST ? 1 : 0);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (bar) {
            MemFree(bar);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_MOVED:
        if (bar)
            IGmSkBarApplyMode(bar, GmSkBarComputeEdge(*static_cast<const FrameMovedMsg*>(param)),
                              bar->modeType);
        break;
    case FRAME_MSG_RESIZED: {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        IGmSkBarLayout(hdr, resized.clientWidth, resized.clientHeight);
        break;
    }
    // Uses the same grid calculation as IGmSkBarLayout, so the size asked for is the size the
    // icons will fill.
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        const GmSkBarGrid grid =
            GmSkBarComputeGrid(measure.availWidth, measure.availHeight, hdr->style);
        if (measure.desired)
            *measure.desired = {grid.iconSize * float(grid.columns),
                                grid.iconSize * float(grid.rows)};
        return 1;
    }
    case FRAME_MSG_PAINT_DONE:
        if (bar && (hdr->style & SKILL_BAR_STYLE_MODE_ART))
            IGmSkBarPaintArt(bar, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    case GM_SK_BAR_MSG_ICON_DIMS: {
        auto* iconDims = static_cast<Coord2f*>(const_cast<void*>(param));
        ASSERT_MSG(iconDims, "iconDims");
        if (!iconDims)
            return 1;
        *iconDims = {};
        // Slot 0 can stand for the rest because the layout gives every slot the same size. Without
        // it the caller gets the zeros written above.
        if (const FrameId slot = FrameGetChild(hdr->frameId, 0))
            FrameGetClientGeometry(slot, nullptr, iconDims, nullptr, nullptr);
        return 1;
    }
    case GM_SK_BAR_MSG_SET_AGENT:
        if (bar) {
            // The agent id is packed into param, which is forwarded unchanged so that each slot
            // can unpack it the same way.
            bar->agentId = AgentId(uintptr_t(param));
            for (uint32_t i = 0; i < CHAR_SKILL_HOTKEYS; ++i)
                if (const FrameId slot = FrameGetChild(hdr->frameId, int32_t(i)))
                    FrameSendMessage(slot, GM_SK_SLOT_MSG_SET_AGENT, param, nullptr);
        }
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int GmSkSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    GmSkSlot* slot = IGmSkSlotGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IGmSkSlotCreate(hdr, param);
        break;
    case FRAME_MSG_DESTROY:
        if (slot) {
            MemFree(slot);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_MOUSE_DOWN:
        if (slot && param)
            GmSkSlotOnMouseDown(hdr, slot, *static_cast<const FrameMouseMsg*>(param));
        return 1;
    case FRAME_MSG_HOVER:
        // Builder button slots skip their own hover here; FRAME_MSG_HOVER_CHANGED lights them with
        // the bar as a whole. An empty slot is always sent 0.
        if (slot && !IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON))
            IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_HOVER, param && slot->m_skillId ? 1 : 0);
        break;
    case FRAME_MSG_HOVER_CHANGED:
        if (slot) {
            ASSERT_MSG(IGmSkSlotHas(hdr, SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON),
                       "SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON");
            const auto* msg = static_cast<const FrameHoverChangedMsg*>(param);
            const FrameId bar = FrameGetParent(hdr->frameId);
            // Counts as hovered when the new focus is the bar itself or a frame inside it, so
            // moving between slots keeps the highlight on.
            const bool on = msg && msg->newFocus &&
                            (msg->newFocus == bar || FrameIsAncestorOf(bar, msg->newFocus));
            IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_HOVER, on);
        }
        return 0;
    case FRAME_MSG_DRAG_OVER: {
        const auto& drag = *static_cast<const FrameDragMsg*>(param);
        const GmSkDragRecord* record = IGmSkDragRecordOf(drag);
        if (!slot || !record)
            return 1;
        const bool accept = IGmSkSlotAccepts(slot, *record);
        IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DROP_TARGET, accept);
        // The answer goes both to the image, as a drop mark, and back to the drag through
        // acceptOut when the sender supplied it.
        if (drag.acceptOut)
            *drag.acceptOut = accept ? GM_SK_DRAG_ACCEPT : 0;
        return 1;
    }
    case FRAME_MSG_DRAG_TARGET:
        if (slot && !param)
            IGmSkSlotSendValue(slot, GM_SK_IMAGE_MSG_DROP_TARGET, 0);
        break;
    case FRAME_MSG_DRAG_DROP:
        if (slot)
            IGmSkSlotOnDrop(slot, *static_cast<const FrameDragMsg*>(param));
        return 1;
    case FRAME_MSG_DRAG_MOVE: {
        const auto& drag = *static_cast<const FrameDragMsg*>(param);
        if (drag.accepted) {
            s_gmSkBarCalls->setCursorArt(hdr->frameId, GM_SK_CURSOR_ART_ACCEPTED);
        } else {
            s_gmSkBarCalls->setCursorArt(hdr->frameId, GM_SK_CURSOR_ART_REFUSED);
            s_gmSkBarCalls->setCursorFile(hdr->frameId, GM_SK_CURSOR_FILE_REFUSED);
        }
        return 1;
    }
    case FRAME_MSG_DRAG_END: {
        const auto& drag = *static_cast<const FrameDragMsg*>(param);
        // The slot where the drag began empties its hot key when the result asks for removal.
        // Drops onto another slot are handled by that slot in IGmSkSlotOnDrop.
        if (slot && drag.accepted == GM_SK_DRAG_RESULT_REMOVE && slot->m_agentId)
            s_gmSkBarCalls->setHotKey(slot->m_agentId, slot->hotKey, 0, 0);
        FrameClearCursor(hdr->frameId);
        return 1;
    }
    case FRAME_MSG_KEY_MAP_CHANGED:
        if (slot)
            IGmSkSlotUpdateKey(hdr, slot);
        break;
    case GM_SK_SLOT_MSG_SET_AGENT:
        if (slot)
            IGmSkSlotSetAgent(hdr, slot, AgentId(uintptr_t(param)));
        return 1;
    case GM_SK_SLOT_MSG_SET_MODE:
        if (slot && param)
            IGmSkSlotSetMode(slot, *static_cast<const GmSkSlotMode*>(param));
        return 1;
    default:
        // Message ids from UI_MSG upward are taken as game notifications and do not reach
        // FrameDefProc. Without a slot record they fall through to it.
        if (slot && hdr->msgId >= UI_MSG) {
            IGmSkSlotOnUiMsg(hdr, slot, param);
            return 0;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Passing null restores the product table. The pointer is kept and the table is not copied, so it
// must stay alive until the calls are set again.
void GmSkBarTestSetCalls(const GmSkBarCalls* calls) {
    s_gmSkBarCalls = calls ? calls : &s_gmSkBarProductCalls;
}
