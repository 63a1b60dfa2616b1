/*
 * Applies server updates to the client's records of characters, players, minions, pools and chat
 * text, then tells the rest of the client. A typical call checks its arguments, grows or finds the
 * record in the shared context, writes it, and ends in a frame broadcast or a call to the single
 * view callback. Bad input is logged and dropped before the record it names is written. Some state
 * spans calls: chat and dialog pieces pile up until a closing call sends them, and composite
 * values and a value source wait for the event that uses them.
 */
#include "Kv/Char/Cli/ChCliUpdate.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/CharData.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Char/Cli/ChCliHero.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Char/Cli/ChCliObserver.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliApi.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

namespace {

// The one receiver of view calls. While it is null, view calls are dropped, yet the records are
// still updated, so views attached later do not hear of earlier changes.
CharCliViewProc s_updViewProc = nullptr;

// Maps an equipment slot to the view's slot number. Slots 0 to 2, 7 and 8 keep their number, while
// 3, 4, 5 and 6 become 5, 3, 6 and 4.
constexpr uint32_t s_updViewSlot[CHAR_EQUIP_SLOTS] = {0, 1, 2, 5, 3, 6, 4, 7, 8};
constexpr uint32_t CH_UPD_ITEM_TYPE_BUNDLE = 6;
constexpr uint32_t CH_UPD_MAX_TEAMS = 64;
constexpr uint32_t CH_UPD_PROFESSIONS = 10;
// The highest archive file id a path can carry.
constexpr uint64_t CH_UPD_FILE_ID_LIMIT = uint64_t(0xFF00) * 0xFF00;

// Copies the float's bit pattern, so 1.0f becomes 0x3F800000 and not 1. View arguments are 32-bit
// words, and a plain conversion would lose the fraction.
uint32_t IChUpdBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

// Packs the arguments into a fixed-size call record. Arguments beyond its room are dropped without
// a log, so an operation that needs more must have the record's array enlarged first.
void IChUpdView(uint32_t op, AgentId agent, std::initializer_list<uint32_t> args) {
    if (!s_updViewProc)
        return;
    CharCliViewCall call = {op, agent, 0, {}};
    for (uint32_t arg : args)
        if (call.count < sizeof(call.arg) / sizeof(call.arg[0]))
            call.arg[call.count++] = arg;
    s_updViewProc(call);
}

// Gives null both when the agent has no definition and when it is something other than a
// character. The definition type has to be tested before the cast, since the data pointer is
// untyped.
CharCliChar* IChUpdChar(AgentId agent) {
    uint32_t def = 0;
    void* data = nullptr;
    if (!AgentGetDef(agent, &def, &data) || def != KV_AGENTDEF_CHAR)
        return nullptr;
    return static_cast<CharCliChar*>(data);
}

// Frees the old string before copying the new one, so the text must not point into the old string.
// A null text leaves the field null, and callers that need a string at all times pass an empty one
// instead.
char16_t* IChUpdReplace(char16_t* old, const char16_t* text) {
    MemFree(old);
    return text ? StrDup(text) : nullptr;
}

// A server name becomes a literal of a coded text, where words below STRING_CHAR_FIRST
// are the grammar's own: such a name is logged and its message dropped.
bool IChUpdNameIsLiteral(const char* op, uint32_t playerId, const char16_t* name) {
    // A null or empty name passes, as the loop then finds nothing to object to.
    for (const char16_t* c = name; c && *c; ++c) {
        if (*c < STRING_CHAR_FIRST) {
            LogMsg(LOG_ERROR, "%s (player %u): name holds the control word %u", op, playerId, uint32_t(*c));
            return false;
        }
    }
    return true;
}

// Player names are kept twice: as given and as the coded display text.
void IChUpdSetPlayerName(CharCliPlayer* player, const char16_t* name) {
    // The plain name is stored first because the parameter below points at this stored copy. The
    // display text is then encoded from it, so the two cannot drift apart.
    player->name = IChUpdReplace(player->name, name ? name : u"");
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, player->name), TEXT_PARAM_END};
    player->displayName = IChUpdReplace(player->displayName,
                                        TextEncodeIdParams(CHAR_PLAYER_NAME_TEXT, params));
}

// The agent's profession as a costume table index; false when not known.
bool IChUpdCostumeProfession(AgentId agent, uint32_t* index) {
    // Professions count from 1 and the costume tables from 0: profession 1 gives index 0 and 10
    // gives 9. Zero and values above 10 are turned away, which keeps the index within the tables.
    const uint32_t primary = ProfessionGetPrimary(agent);
    if (!primary || primary > CH_UPD_PROFESSIONS)
        return false;
    *index = primary - 1;
    return true;
}

// Finds the aura a costume piece brings, by looking up its model file together with the wearer's
// profession. An empty slot, an item without client data and a piece with no costume set all give
// CHAR_AURA_NONE.
uint32_t IChUpdCostumeAura(uint32_t viewSlot, uint32_t item, uint32_t profession) {
    const ItemCliData* data = item ? ItemCliGetData(item) : nullptr;
    if (!data)
        return CHAR_AURA_NONE;
    // View slot 7 is looked up in the body table and whatever else comes in goes to the hat table,
    // so callers must pass only 7 or 8.
    if (viewSlot == 7) {
        const uint32_t set = ConstCostumeBodyFind(data->modelFileId, profession);
        return set ? ConstCostumeBodyGetAura(set) : CHAR_AURA_NONE;
    }
    const uint32_t set = ConstCostumeHatFind(data->modelFileId, profession);
    return set ? ConstCostumeHatGetAura(set) : CHAR_AURA_NONE;
}

// The shared path of the equipment setters. It stores the item, announces bundles, switches
// costume auras and finally updates the view. The slot indexes arrays without a check here, so the
// caller must keep it below CHAR_EQUIP_SLOTS.
void IChUpdSetEquip(AgentId agent, uint32_t slot, uint32_t item) {
    CharCliChar* character = IChUpdChar(agent);
    if (!character) {
        LogMsg(LOG_ERROR, "CharCliAgentSetEquip (agent %u, slot %u, item %u): not a character", agent,
               slot, item);
        return;
    }
    // Read before the setter overwrites it, since the bundle and aura steps both compare the old
    // item with the new one.
    const uint32_t old = character->equipment[slot];
    CharCliCharSetEquipment(character, slot, item);
    // Bundles matter only in slot 0, and only when the item really changes. Going from a bundle to
    // a sword or to nothing announces its end, while going from one bundle to another sends just
    // the message for the new one.
    if (!slot && item != old) {
        const ItemCliData* now = item ? ItemCliGetData(item) : nullptr;
        const ItemCliData* before = old ? ItemCliGetData(old) : nullptr;
        if (now && now->type == CH_UPD_ITEM_TYPE_BUNDLE) {
            const uint32_t payload[2] = {agent, item};
            FrameBroadcast(UI_MSG_EQUIP_BUNDLE, payload, nullptr);
        } else if (before && before->type == CH_UPD_ITEM_TYPE_BUNDLE) {
            const uint32_t payload[1] = {agent};
            FrameBroadcast(UI_MSG_EQUIP_BUNDLE_GONE, payload, nullptr);
        }
    }
    const uint32_t viewSlot = s_updViewSlot[slot];
    uint32_t profession = 0;
    // Auras need a known profession, because the costume tables are searched by it. Without one
    // the aura steps are skipped, but the equip call at the end still goes out.
    if ((viewSlot == 7 || viewSlot == 8) && IChUpdCostumeProfession(agent, &profession)) {
        // The old aura goes off before the new one comes on. If the same item is sent again the
        // old aura is left alone, and the step below sends its on call once more.
        if (old && old != item) {
            const uint32_t aura = IChUpdCostumeAura(viewSlot, old, profession);
            if (aura != CHAR_AURA_NONE)
                IChUpdView(CHAR_VIEW_AURA_OFF, agent, {aura});
        }
        if (item) {
            const uint32_t aura = IChUpdCostumeAura(viewSlot, item, profession);
            if (aura != CHAR_AURA_NONE) {
                // The model is requested for preload before the view is told to show the aura that
                // uses it.
                const uint32_t fileId = ConstAuraGetData(aura)->modelFileId;
                char16_t path[FILE_ID_MAX_PATH];
                MakeArchiveFileIdPath(fileId, path);
                ModelPreload(path);
                IChUpdView(CHAR_VIEW_AURA_ON, agent, {aura, fileId});
            }
        }
    }
    // Sent even when the item is unchanged or zero, so the view also hears of an emptied slot. It
    // comes after the aura calls.
    IChUpdView(CHAR_VIEW_EQUIP, agent, {viewSlot, item});
}

// Accumulated texts: the piece replaces the terminator, so the pieces stay one string.
void IChUpdAppend(const char* op, TArray<char16_t>& accum, const char16_t* piece) {
    const uint32_t chars = piece ? StrLen(piece) : 0;
    // Counts the characters without the terminator. With "ab" stored the count is 3 and kept is 2,
    // so adding "cd" needs 2 + 2 + 1 = 5 places.
    const uint32_t kept = accum.Count() ? accum.Count() - 1 : 0;
    // The limit includes the terminator. When it is passed the whole text is thrown away, not just
    // the new piece, because a coded text cut short could no longer be read properly.
    if (kept + chars + 1 > CHAR_CLI_TEXT_ACCUM_LIMIT) {
        LogMsg(LOG_ERROR, "%s (%u characters): text longer than %u", op, kept + chars,
               CHAR_CLI_TEXT_ACCUM_LIMIT);
        accum.Clear();
        return;
    }
    // Drops the old terminator so that the new piece follows the last real character. A null or
    // empty piece still leaves a terminated string behind.
    accum.SetCount(kept);
    accum.Add(piece ? piece : u"", chars);
    accum.Add(u'\0');
}

// The player numbers inside a server's chat text are the server's data: one with class
// bits names no player (logged), where the query asserts on a caller's mistake.
const char16_t* IChUpdChatPlayerName(uint32_t playerId) {
    // The check comes before the lookup because CharCliPlayerGetName would assert on such a
    // number.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "CharCliChatText (player %u): !(playerId & CHAR_CLASS_BASE_MASK)", playerId);
        return nullptr;
    }
    return CharCliPlayerGetName(playerId);
}

// The accumulated chat text, validated and filtered; false when invalid (logged,
// emptied). *text is null when nothing was accumulated.
bool IChUpdChatText(const char16_t** text) {
    TArray<char16_t>& accum = CharCliContextGet()->chatTextAccum;
    *text = nullptr;
    // No text is a valid outcome: the result is true with a null text, and callers still
    // broadcast. Only a text that fails validation gives false.
    if (!accum.Count())
        return true;
    // Validation has to come before the filter, which walks the same coded text.
    if (!TextValidateCoded(accum.Ptr())) {
        LogMsg(LOG_ERROR, "Invalid coded string received from server");
        accum.Clear();
        return false;
    }
    *text = TextFilterCoded(accum.Ptr(), 13, 15, IChUpdChatPlayerName);
    return true;
}

// The player check of 0x5d and 0x60: false when the line must not be shown.
bool IChUpdChatPlayerShown(const char* op, uint32_t playerId) {
    const CharCliContext* context = CharCliContextGet();
    if (playerId & CHAR_CLASS_BASE_MASK) {
        LogMsg(LOG_ERROR, "%s (player %u): !(playerId & CHAR_CLASS_BASE_MASK)", op, playerId);
        return false;
    }
    // Only a player with a row and a name can be on the ignore list. Player 0, a number beyond the
    // table and a player still without a name are all let through.
    if (playerId && playerId < context->players.Count()) {
        const char16_t* name = context->players[playerId].name;
        if (name && FriendIsIgnored(name))
            return false;
    }
    return true;
}

// Binary search for the first entry whose key is not below the one sought. In {3, 7, 9} the key 7
// gives 1, 8 gives 2 and 10 gives 3, the count, so callers must test the index against the count
// before reading the entry. The array has to be sorted by that key.
template <class T, class K> uint32_t IChUpdLowerBound(const TArray<T>& array, uint32_t key, K keyOf) {
    uint32_t low = 0, high = array.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (keyOf(array[mid]) < key)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Opens a gap at the index and writes the value there. Entries are moved as raw bytes, so the type
// must be trivially copyable. The index may equal the count, which appends. The value must not
// refer into the array, as growing may move its storage.
template <class T> void IChUpdInsert(TArray<T>& array, uint32_t index, const T& value) {
    const uint32_t count = array.Count();
    array.SetCount(count + 1);
    // Source and target overlap by all but one entry, which is why this is memmove and not memcpy.
    std::memmove(array.Ptr() + index + 1, array.Ptr() + index, size_t(count - index) * sizeof(T));
    array[index] = value;
}

} // namespace

void CharCliSetViewProc(CharCliViewProc proc) {
    s_updViewProc = proc;
}

CharCliViewProc CharCliGetViewProc() {
    return s_updViewProc;
}

// Gives other code the same slot mapping that equipment updates use. A slot out of range is a
// caller's mistake here and asserts, unlike one from a message, which is logged.
uint32_t CharCliEquipViewSlot(uint32_t slot) {
    ASSERT_MSG(slot < CHAR_EQUIP_SLOTS, "slot < CHAR_EQUIP_SLOTS");
    return s_updViewSlot[slot];
}

// Rejects NaN and both infinities, and logs which value of which operation was wrong.
bool CharCliCheckFloat(const char* op, const char* name, float value) {
    if (std::isfinite(value))
        return true;
    LogMsg(LOG_ERROR, "%s (%s %f): not a finite number", op, name, double(value));
    return false;
}

// A flag point may be positive infinity in both coordinates, a special pair that is let through.
// One infinite coordinate beside a finite one, or a negative infinity, is refused.
bool CharCliCheckFlagPoint(const char* op, float x, float y) {
    if (x == INFINITY && y == INFINITY)
        return true;
    return CharCliCheckFloat(op, "x", x) && CharCliCheckFloat(op, "y", y);
}

// Account record.

void CharCliAcctNameCreate(const char16_t* name, const uint32_t values[6]) {
    CharCliContext* context = CharCliContextGet();
    // The record is created once and a second create is refused, so the strings and the pointer
    // already handed out stay valid. The two setters below need this call to have come first.
    if (context->acctNameData) {
        LogMsg(LOG_ERROR, "CharCliAcctNameCreate: !context->acctNameData");
        return;
    }
    CharCliAcctNameData* record = static_cast<CharCliAcctNameData*>(MemAlloc(sizeof(CharCliAcctNameData)));
    record->ownedName = StrDup(name ? name : u"");
    // Both fields point at one string and only ownedName owns it. Whoever replaces the string has
    // to set both, or name would point at freed memory.
    record->name = record->ownedName;
    std::memcpy(record->value, values, sizeof(record->value));
    record->reserved = 0;
    context->acctNameData = record;
    FrameBroadcast(UI_MSG_ACCT_NAME_CREATED, record, nullptr);
}

void CharCliAcctNameSetName(const char16_t* name) {
    CharCliAcctNameData* record = CharCliContextGet()->acctNameData;
    if (!record) {
        LogMsg(LOG_ERROR, "CharCliAcctNameSetName: context->acctNameData");
        return;
    }
    // The old string is freed here, so the name pointer is dangling until the next line renews it.
    // The broadcast must stay after both.
    record->ownedName = IChUpdReplace(record->ownedName, name ? name : u"");
    record->name = record->ownedName;
    FrameBroadcast(UI_MSG_ACCT_NAME_NAME, record, nullptr);
}

void CharCliAcctNameSetValues(const uint32_t values[6]) {
    CharCliAcctNameData* record = CharCliContextGet()->acctNameData;
    if (!record) {
        LogMsg(LOG_ERROR, "CharCliAcctNameSetValues: context->acctNameData");
        return;
    }
    std::memcpy(record->value, values, sizeof(record->value));
    FrameBroadcast(UI_MSG_ACCT_NAME_VALUES, record, nullptr);
}

void CharCliAnnounceText(const char16_t* text) {
    FrameBroadcast(UI_MSG_ANNOUNCE_TEXT, text, nullptr);
}

// Players and monster classes.

void CharCliNpcSet(uint32_t monsterClass, const uint32_t values[5], uint32_t b1, uint32_t b2,
                   const char16_t* name) {
    // Growing may refuse the class number and give null, in which case the message is dropped.
    CharCliMonster* monster = CharCliMonsterGrow("CharCliNpcSet", monsterClass);
    if (!monster)
        return;
    // The eight words are the five values in order, then b1, a zero and b2.
    std::memcpy(monster->data, values, 5 * sizeof(uint32_t));
    monster->data[5] = b1;
    monster->data[6] = 0;
    monster->data[7] = b2;
    monster->name = IChUpdReplace(monster->name, name);
    // Setting a class forgets its composite ids, so CharCliNpcSetComposite has to come after this
    // call for the same class.
    monster->compositeCount = 0;
}

void CharCliNpcSetComposite(uint32_t monsterClass, uint32_t count, const uint32_t* ids) {
    // The ids go into an array of fixed size, so the count is tested before the copy, and before
    // the table grows for a message that will be dropped.
    if (count > MONSTER_COMPOSITE_MAX_DWORDS) {
        LogMsg(LOG_ERROR, "CharCliNpcSetComposite (class %u, count %u): count <= MONSTER_COMPOSITE_MAX_DWORDS",
               monsterClass, count);
        return;
    }
    CharCliMonster* monster = CharCliMonsterGrow("CharCliNpcSetComposite", monsterClass);
    if (!monster)
        return;
    std::memcpy(monster->composites, ids, size_t(count) * sizeof(uint32_t));
    monster->compositeCount = count;
}

void CharCliPlayerSetName(uint32_t playerId, const char16_t* name) {
    if (!IChUpdNameIsLiteral("CharCliPlayerSetName", playerId, name))
        return;
    CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerSetName", playerId);
    if (!player)
        return;
    // Starts the player afresh with only a name: the agent link and the data words are cleared,
    // and the filled flag goes with them. CharCliPlayerAdd supplies these again.
    player->agentId = 0;
    std::memset(player->data, 0, sizeof(player->data));
    IChUpdSetPlayerName(player, name);
}

void CharCliPlayerAdd(uint32_t playerId, AgentId agent, uint32_t appearance, uint32_t value,
                      uint32_t flags, uint32_t, const char16_t* name) {
    // The agent and the name are both checked before the table grows, so a refused message leaves
    // no half-written row.
    if (agent >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliPlayerAdd (player %u, agent %u): agent past its limit", playerId, agent);
        return;
    }
    if (!IChUpdNameIsLiteral("CharCliPlayerAdd", playerId, name))
        return;
    CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerAdd", playerId);
    if (!player)
        return;
    // The profession is not sent on its own but unpacked from the appearance word. It is stored
    // beside that word and also passed to the view.
    const uint32_t profession = CharDataAppearanceDecode(3, appearance);
    player->agentId = agent;
    // Overwrites the whole block, so nothing of an earlier player with this number remains. The
    // filled flag is added here whatever flags the message carried.
    const uint32_t data[8] = {0, 0, 0, appearance, flags | CHAR_PLAYER_FLAG_FILLED, profession, value, 0};
    std::memcpy(player->data, data, sizeof(data));
    IChUpdSetPlayerName(player, name);
    // Agent 0 means the player has no agent for the view to change, so only the record is written.
    if (agent)
        IChUpdView(CHAR_VIEW_PROFESSION, agent, {profession, value});
}

void CharCliPlayerSetState(uint32_t playerId, uint32_t value) {
    CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerSetState", playerId);
    if (player)
        PlayerGroupSetInfo(player, playerId, value);
}

void CharCliPlayerSetValue(uint32_t playerId, uint32_t owner) {
    // The owner indexes the table too: both must be within it before anything moves.
    if (owner >= CHAR_CLI_PLAYER_LIMIT || (owner & CHAR_CLASS_BASE_MASK)) {
        LogMsg(LOG_ERROR, "CharCliPlayerSetValue (player %u, owner %u): owner past the player limit",
               playerId, owner);
        return;
    }
    // Both rows are made to exist before either is used. The code below goes by index and keeps no
    // row pointer, since growing for the owner could move the row of the player.
    if (!CharCliPlayerGrow("CharCliPlayerSetValue", playerId) ||
        !CharCliPlayerGrow("CharCliPlayerSetValue", owner))
        return;
    TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    const uint32_t old = players[playerId].groupOwner;
    // The same owner again changes nothing, so the member list is not touched and no message is
    // sent.
    if (old == owner)
        return;
    if (old && old < players.Count())
        PlayerGroupRemove(&players[old].members, playerId);
    players[playerId].groupOwner = owner;
    PlayerGroupAdd(&players[owner].members, playerId);
    // The payload is the player number itself carried in the pointer, not an address, so listeners
    // must convert it back and never dereference it.
    FrameBroadcast(UI_MSG_PLAYER_GROUP, reinterpret_cast<const void*>(uintptr_t(playerId)), nullptr);
}

void CharCliPlayerSetValueF3(uint32_t playerId, uint32_t value) {
    CharCliPlayer* player = CharCliPlayerGrow("CharCliPlayerSetValueF3", playerId);
    if (!player)
        return;
    player->value = value;
    const uint32_t payload[2] = {playerId, value};
    FrameBroadcast(UI_MSG_PLAYER_VALUE, payload, nullptr);
}

// Character agents.

void CharCliAgentListAdd(AgentId agent) {
    TArray<uint32_t>& list = CharCliContextGet()->announcedAgents;
    // The list is kept sorted by agent and free of duplicates, which the search relies on. An
    // agent already listed is not inserted again, but its announcement is still broadcast.
    const uint32_t at = IChUpdLowerBound(list, agent, [](uint32_t v) { return v; });
    if (at == list.Count() || list[at] != agent) {
        if (list.Count() >= CHAR_CLI_AGENT_LIMIT) {
            LogMsg(LOG_ERROR, "CharCliAgentListAdd (agent %u): list full", agent);
            return;
        }
        IChUpdInsert(list, at, agent);
    }
    const uint32_t payload[1] = {agent};
    FrameBroadcast(UI_MSG_AGENT_ANNOUNCED, payload, nullptr);
}

void CharCliAgentSetValue(AgentId agent, uint32_t value) {
    if (CharCliDisplay* display = CharCliDisplayGrow("CharCliAgentSetValue", agent))
        display->word12 = value;
}

void CharCliAgentSetName(AgentId agent, const char16_t* name) {
    CharCliDisplay* display = CharCliDisplayGrow("CharCliAgentSetName", agent);
    if (!display)
        return;
    // Must be worked out before the replacement below, which frees the old name. A missing or
    // empty old name counts as a change whatever the new one is.
    const bool changed = !display->nameOverride || !*display->nameOverride ||
                         StrCmp(display->nameOverride, name ? name : u"");
    display->nameOverride = IChUpdReplace(display->nameOverride, name);
    const TArray<CharCliMinion>& minions = CharCliContextGet()->minions;
    // Only agents in the sorted minion list have their name change broadcast. For others the
    // stored name is updated silently.
    const uint32_t at = IChUpdLowerBound(minions, agent, [](const CharCliMinion& m) { return m.agent; });
    if (changed && at < minions.Count() && minions[at].agent == agent) {
        const CharCliAgentTextMsg payload = {agent, display->nameOverride};
        FrameBroadcast(UI_MSG_MINION_NAME, &payload, nullptr);
    }
}

void CharCliAgentSetTransform(AgentId agent, uint32_t monsterClass) {
    CharCliChar* character = IChUpdChar(agent);
    if (!character) {
        LogMsg(LOG_ERROR, "CharCliAgentSetTransform (agent %u, class %u): targetDef == KV_AGENTDEF_CHAR",
               agent, monsterClass);
        return;
    }
    // The class is checked before the base is added, so the sum stays within the range of monster
    // class words.
    if (monsterClass >= CHAR_CLI_MONSTER_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliAgentSetTransform (agent %u, class %u): class past its limit", agent,
               monsterClass);
        return;
    }
    // Class 0 ends the transform: the override word becomes 0 instead of the bare base. The view
    // gets the same word that was stored.
    character->overrideClassWord = monsterClass ? CHAR_CLASS_MONSTER_BASE + monsterClass : 0;
    IChUpdView(CHAR_VIEW_CLASS, agent, {character->overrideClassWord});
}

void CharCliMinionAdd(AgentId agent, uint32_t owner, uint32_t classWord) {
    TArray<CharCliMinion>& minions = CharCliContextGet()->minions;
    const uint32_t at = IChUpdLowerBound(minions, agent, [](const CharCliMinion& m) { return m.agent; });
    // The first entry for an agent wins. A repeat keeps the stored owner and class word and does
    // not join the teams again.
    if (at < minions.Count() && minions[at].agent == agent)
        return;
    if (minions.Count() >= CHAR_CLI_AGENT_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliMinionAdd (agent %u): list full", agent);
        return;
    }
    IChUpdInsert(minions, at, CharCliMinion{agent, owner, classWord});
    if (MissionCliGetMap() != MISSION_MAP_GAME)
        return;
    uint32_t keys[CH_UPD_MAX_TEAMS];
    // The owner's teams each take the minion as well, but only on a game map. The loop is held by
    // the array's size as well as by the returned count, so a larger count could not read past the
    // keys.
    const uint32_t teams = MissionCliFindTeam(owner, keys, CH_UPD_MAX_TEAMS);
    for (uint32_t i = 0; i < teams && i < CH_UPD_MAX_TEAMS; ++i)
        PartyCliAddTeamAgent(keys[i], agent);
}

void CharCliAgentNotify46(AgentId agent, uint32_t value) {
    TArray<CharCliAgentValue>& values = CharCliContextGet()->agentValues;
    for (CharCliAgentValue& entry : values)
        if (entry.agent == agent)
            entry.value = value;
    if (values.Count() < CHAR_CLI_AGENT_VALUE_LIMIT)
        values.Add({agent, value});
    else
        LogMsg(LOG_ERROR, "CharCliAgentNotify46 (agent %u, value %u): list full (%u)", agent, value,
               CHAR_CLI_AGENT_VALUE_LIMIT);
    const uint32_t payload[2] = {agent, value};
    FrameBroadcast(UI_MSG_AGENT_VALUE, payload, nullptr);
}

void CharCliAgentForget(AgentId agent) {
    CharCliAgentRemoveSubModules(agent);
    TArray<CharCliAgentValue>& values = CharCliContextGet()->agentValues;
    for (uint32_t i = 0; i < values.Count(); ++i) {
        if (values[i].agent == agent) {
            // Later entries move down by one, which keeps the list dense and in its old order.
            // Removing the last entry moves zero bytes.
            std::memmove(values.Ptr() + i, values.Ptr() + i + 1,
                         size_t(values.Count() - i - 1) * sizeof(CharCliAgentValue));
            values.Shrink(values.Count() - 1);
            break;
        }
    }
}

void CharCliAgentSetEquipPair(AgentId agent, uint32_t item0, uint32_t item1) {
    IChUpdSetEquip(agent, 0, item0);
    IChUpdSetEquip(agent, 1, item1);
}

// Goes through the slots in order using the single-slot path, so each slot gets its own aura and
// view calls. The array must hold CHAR_EQUIP_SLOTS entries, with 0 for an empty slot.
void CharCliAgentSetEquipAll(AgentId agent, const uint32_t items[CHAR_EQUIP_SLOTS]) {
    for (uint32_t slot = 0; slot < CHAR_EQUIP_SLOTS; ++slot)
        IChUpdSetEquip(agent, slot, items[slot]);
}

void CharCliAgentSetEquipSlot(AgentId agent, uint32_t slot, uint32_t item) {
    // The slot comes from a message, so it is checked here before it can index the equipment and
    // mapping arrays.
    if (slot >= CHAR_EQUIP_SLOTS) {
        LogMsg(LOG_ERROR, "CharCliAgentSetEquipSlot (agent %u, slot %u, item %u): No valid case for switch variable 'prop'",
               agent, slot, item);
        return;
    }
    IChUpdSetEquip(agent, slot, item);
}

void CharCliAgentSetViewPair(AgentId agent, uint32_t a, uint32_t b) {
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("CharCliAgentSetViewPair", agent);
    if (!pools)
        return;
    const uint32_t now = TimeGetMs();
    CharPool& pool = pools->pool[1];
    // Both numbers are taken as multiples of the pool's range: with a range of 480, a value of 1
    // sets 480 and 0 empties the pool. The view receives the numbers unscaled.
    pool.SetValue(now, float(a) * pool.GetRange());
    pool.SetRate(now, float(b) * pool.GetRange());
    IChUpdView(CHAR_VIEW_POOL, agent, {0, a, b});
}

// Handles an event in four steps: pools, then the character, then values kept for later events,
// and last the display and view. The early return before the last step means that pools and
// character stay current even when nothing is to be shown.
void CharCliAgentEvent(uint32_t type, AgentId agent, AgentId source, uint32_t value) {
    CharCliContext* context = CharCliContextGet();
    // The equipment entries a source names are checked before anything changes.
    if ((type == 14 || type == 15) && source >= CHAR_EVENT_SOURCE_SLOTS) {
        LogMsg(LOG_ERROR, "CharCliAgentEvent (type %u, agent %u, source %u): sourceAgent < 5", type,
               agent, source);
        return;
    }
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("CharCliAgentEvent", agent);
    if (!pools)
        return;
    const uint32_t now = TimeGetMs();
    const bool alive = !(pools->flags & CHAR_STATUS_DEAD);
    switch (type) {
    case 32:
        pools->pool[2].SetValue(now, 1.0f);
        pools->pool[2].SetRate(now, 0.0f);
        break;
    // Pools 0 and 1 always receive their range together here, which lets the value events compare
    // the two directly.
    case 41:
        pools->pool[0].SetRange(now, float(value), alive);
        pools->pool[1].SetRange(now, float(value), alive);
        break;
    case 42:
        pools->pool[2].SetRange(now, float(value), alive);
        break;
    default:
        break;
    }
    // The agent may have pools and no character yet. The character steps are then skipped and the
    // rest of the event still runs.
    CharCliChar* character = IChUpdChar(agent);
    if (character)
        CharCliCharApplyEvent(character, type, source, value);
    if ((type == 4 || type == 50 || type == 60) && source && character)
        CharCliCharTurnTowards(character, source);
    // Kept for the next value event of type 16, 17, 18, 55 or 56, which passes it to the view and
    // resets it. The type 10 event therefore has to arrive first.
    if (type == 10)
        context->pendingValueSource = value;
    if (type == 64)
        context->lastEventAgent = agent;
    // Under the synth flag the event ends here. Besides the view calls this also skips the display
    // words and the pending composite values written below.
    if ((context->clientFlags & CHAR_CLIENT_FLAG_SYNTH) || type > 66)
        return;
    uint32_t* pending = context->compositeApply; // a, b, c, d, e
    switch (type) {
    case 0:
        if (CharCliDisplay* display = CharCliDisplayGrow("CharCliAgentEvent", agent)) {
            display->appearance = value;
            IChUpdView(CHAR_VIEW_APPEARANCE, agent, {});
        }
        break;
    case 14:
    case 15:
        if (CharCliDisplay* display = CharCliDisplayGrow("CharCliAgentEvent", agent)) {
            (type == 14 ? display->equipModel : display->equipDye)[source] = value;
            IChUpdView(CHAR_VIEW_APPEARANCE, agent, {});
        }
        break;
    // Types 23 to 27 fill the five pending words in turn, so type 25 writes index 2. Nothing is
    // shown until type 22 or 28 uses them.
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
        pending[type - 23] = value;
        break;
    // Sends the pending values as one composite. The first nonzero word decides the kind, tried in
    // the order d, e, c, and otherwise a and b go together. With only a = 5 and b = 9 pending, the
    // view gets the value, 9 and 5.
    case 22:
        if (pending[3])
            IChUpdView(CHAR_VIEW_COMPOSITE_D, agent, {value, pending[3]});
        else if (pending[4])
            IChUpdView(CHAR_VIEW_COMPOSITE_E, agent, {value, pending[4]});
        else if (pending[2])
            IChUpdView(CHAR_VIEW_COMPOSITE_C, agent, {value, pending[2]});
        else
            IChUpdView(CHAR_VIEW_COMPOSITE_BA, agent, {value, pending[1], pending[0]});
        // All five words are cleared, used or not, so that the next composite does not pick up
        // leftovers from this one.
        std::memset(pending, 0, sizeof(context->compositeApply));
        break;
    // Sends the a and b form whatever else is pending, with bit 0x10 added to the word for a. The
    // other words are discarded by the same clearing.
    case 28:
        IChUpdView(CHAR_VIEW_COMPOSITE_BA, agent, {value, pending[1], pending[0] | 0x10});
        std::memset(pending, 0, sizeof(context->compositeApply));
        break;
    // Repeats for the view what was done to pool 2 above. The first argument 1 stands for pool 2,
    // and the second says whether the number is a rate (1) or a value (0): rate 0, then value 1.
    case 32:
        IChUpdView(CHAR_VIEW_BAR, agent, {1, 1, IChUpdBits(0.0f)});
        IChUpdView(CHAR_VIEW_BAR, agent, {1, 0, IChUpdBits(1.0f)});
        break;
    case 35:
        IChUpdView(CHAR_VIEW_BAR, agent, {0, 2, IChUpdBits(0.4f)});
        break;
    // Both types store the word and show it; type 37 also passes it on as the hero's level.
    case 36:
    case 37:
        if (CharCliDisplay* display = CharCliDisplayGrow("CharCliAgentEvent", agent)) {
            display->word11 = value;
            if (type == 37)
                HeroSetLevel(agent, value);
            IChUpdView(CHAR_VIEW_WORD11, agent, {value});
        }
        break;
    case 48: {
        const uint32_t payload[2] = {agent, value};
        FrameBroadcast(UI_MSG_AGENT_EVENT_48, payload, nullptr);
        break;
    }
    case 1: case 2: case 3: case 6: case 7: case 9: case 11: case 12: case 13: case 19:
    case 20: case 21: case 29: case 30: case 31: case 38: case 39: case 41: case 42:
    case 45: case 46: case 47: case 49: case 50: case 54: case 57: case 58: case 59:
    case 60: case 65: case 66: {
        // 6 and 7 are one operation told which; 45 and 57 share one; 21 is its own source.
        const uint32_t viewType = type == 7 ? 6 : type == 57 ? 45 : type;
        // Types 6 and 7 both reach the view as 6, so this last word tells them apart: 1 for 6 and
        // 0 for 7.
        const uint32_t last = type == 6 ? 1 : 0;
        IChUpdView(CHAR_VIEW_EVENT, agent, {viewType, type == 21 ? agent : source, value, last});
        break;
    }
    default:
        break;
    }
}

void CharCliAgentValueEvent(uint32_t type, AgentId agent, uint32_t argument, float value) {
    // A NaN has to be stopped here, as it would slip through the clamps below: both comparisons
    // are false for it, and it would be stored in the pool.
    if (!CharCliCheckFloat("CharCliAgentValueEvent", "value", value))
        return;
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("CharCliAgentValueEvent", agent);
    if (!pools)
        return;
    CharCliContext* context = CharCliContextGet();
    const uint32_t now = TimeGetMs();
    CharPool* pool = pools->pool;
    switch (type) {
    // The value is a signed fraction of the range added to pool 2 as it stands now, then held
    // between 0 and the range. With range 40, level 30 and value 0.5, 30 + 20 = 50 is cut to 40.
    case 16:
    case 55: {
        const float range = pool[2].GetRange();
        float next = pool[2].Update(now) + value * range;
        next = next < 0.0f ? 0.0f : next > range ? range : next;
        pool[2].SetValue(now, next);
        break;
    }
    // Types 33 and 34 set the pool to the value as given, while 43 and 44 below multiply it by the
    // range to get a rate. With range 480, a rate value of 0.01 becomes 4.8.
    case 33:
        pool[0].SetValue(now, value);
        break;
    case 34:
        pool[2].SetValue(now, value);
        break;
    case 43:
        pool[0].SetRate(now, value * pool[0].GetRange());
        break;
    case 44:
        pool[2].SetRate(now, value * pool[2].GetRange());
        break;
    // The change starts from the lower of pools 0 and 1 and is written to pool 0 alone. With range
    // 500, levels 400 and 350 and value -0.2, the result is 350 - 100 = 250.
    case 52:
    case 62: {
        const float v0 = pool[0].Update(now);
        const float v1 = pool[1].Update(now);
        const float range = pool[0].GetRange();
        float next = (v0 < v1 ? v0 : v1) + value * range;
        next = next < 0.0f ? 0.0f : next > range ? range : next;
        pool[0].SetValue(now, next);
        break;
    }
    default:
        break;
    }
    // The character receives the unscaled value as raw bits. This comes before the synth test, so
    // its state follows the event even when the view is not told.
    if (CharCliChar* character = IChUpdChar(agent))
        CharCliCharApplyValue(character, type, IChUpdBits(value));
    if (context->clientFlags & CHAR_CLIENT_FLAG_SYNTH)
        return;
    const uint32_t bits = IChUpdBits(value);
    switch (type) {
    // These types use up the source left by a type 10 event. It is reset so that a later value is
    // not credited to an old source.
    case 16:
    case 17:
    case 18:
        IChUpdView(CHAR_VIEW_VALUE, agent, {type, argument, bits, context->pendingValueSource});
        context->pendingValueSource = 0;
        break;
    case 55:
    case 56:
        IChUpdView(CHAR_VIEW_VALUE, agent, {type, argument, bits, context->pendingValueSource});
        context->pendingValueSource = 0;
        break;
    // These types pass 0 in place of a source and leave a pending one for the event it belongs to.
    case 52:
    case 53:
    case 61:
    case 62:
    case 63:
        IChUpdView(CHAR_VIEW_VALUE, agent, {type, argument, bits, 0});
        break;
    case 33:
    case 34:
        // Turns the type into the view's bar number: 33 gives bar 0 for pool 0, and 34 gives bar 1
        // for pool 2. The second word 0 marks a value, as 1 marks a rate below.
        IChUpdView(CHAR_VIEW_BAR, agent, {type - 33, 0, bits});
        break;
    case 43:
    case 44:
        IChUpdView(CHAR_VIEW_BAR, agent, {type - 43, 1, bits});
        break;
    default:
        break;
    }
}

// Stores the flags in the pools even if the agent has no character yet. CharCliAgentSetFlagsAlt
// does the same work and differs only in the view operation, so a change to one usually belongs in
// both.
void CharCliAgentSetFlags(AgentId agent, uint32_t flags) {
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("CharCliAgentSetFlags", agent);
    if (!pools)
        return;
    CharCliAgentPoolsSetFlags(pools, flags);
    IChUpdView(CHAR_VIEW_FLAGS1, agent, {flags});
    if (CharCliChar* character = IChUpdChar(agent))
        CharCliCharSetStatus(character, flags);
}

void CharCliAgentSetFlagsAlt(AgentId agent, uint32_t flags) {
    CharCliAgentPools* pools = CharCliAgentPoolsGrow("CharCliAgentSetFlagsAlt", agent);
    if (!pools)
        return;
    CharCliAgentPoolsSetFlags(pools, flags);
    IChUpdView(CHAR_VIEW_FLAGS2, agent, {flags});
    if (CharCliChar* character = IChUpdChar(agent))
        CharCliCharSetStatus(character, flags);
}

void CharCliAgentSay(AgentId agent, const char16_t* text) {
    const CharCliAgentTextMsg payload = {agent, text};
    FrameBroadcast(UI_MSG_AGENT_SAY, &payload, nullptr);
}

void CharCliMinimapDraw(uint32_t a, uint32_t b, uint32_t count, const uint32_t* knots) {
    // Checked first because the coordinates are unpacked into a local array with room for exactly
    // this many knots.
    if (count > CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT) {
        LogMsg(LOG_ERROR, "CharCliMinimapDraw (a %u, b %u, count %u): message.knotCount <= CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT",
               a, b, count);
        return;
    }
    uint32_t pairs[2 * CHAR_MAX_DRAW_MINIMAP_KNOT_COUNT];
    // Each knot packs two signed 16-bit numbers, the first in the low half. 0xFFF60014 unpacks to
    // 20 and -10.
    for (uint32_t i = 0; i < count; ++i) {
        // Signed coordinates: knots west and south of the origin are negative.
        pairs[2 * i] = uint32_t(int32_t(int16_t(knots[i] & 0xFFFF)));
        pairs[2 * i + 1] = uint32_t(int32_t(int16_t(knots[i] >> 16)));
    }
    const CharCliMinimapDrawMsg payload = {a, b, count, pairs};
    FrameBroadcast(UI_MSG_MINIMAP_DRAW, &payload, nullptr);
}

// Passes a message on to the view undecoded. The message id takes the first argument place, so one
// field fewer fits than the record has room for, and further fields are dropped.
void CharCliViewForward(uint32_t msgId, AgentId agent, uint32_t count, const uint32_t* fields) {
    if (!s_updViewProc)
        return;
    CharCliViewCall call = {CHAR_VIEW_FORWARD, agent, 1, {msgId}};
    for (uint32_t i = 0; i < count && call.count < sizeof(call.arg) / sizeof(call.arg[0]); ++i)
        call.arg[call.count++] = fields[i];
    s_updViewProc(call);
}

void CharCliSoundAtPoint(float x, float y, uint32_t plane, uint32_t fileId) {
    if (!CharCliCheckFloat("CharCliSoundAtPoint", "x", x) || !CharCliCheckFloat("CharCliSoundAtPoint", "y", y))
        return;
    // Plane and file id are checked before the path is built: the plane must fit 16 bits, and the
    // file id must be nonzero and no higher than what a path can carry.
    if (plane > 0xFFFF || !fileId || uint64_t(fileId) > CH_UPD_FILE_ID_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliSoundAtPoint (plane %u, file %#x): not a plane and archive file id", plane,
               fileId);
        return;
    }
    TArray<HSound>& sounds = CharCliContextGet()->sounds;
    // Ended sounds are cleared out only once the list is full, so the usual call costs no scan.
    if (sounds.Count() >= CHAR_CLI_SOUND_LIMIT) {
        // Ended sounds need their handles no more; kept ones wait for the reset's fade.
        uint32_t kept = 0;
        // Packs the handles still playing to the front of the same array. This works in place
        // because kept never runs ahead of the entry being read.
        for (HSound sound : sounds) {
            if (SndIsSoundActive(sound))
                sounds[kept++] = sound;
            else
                HandleClose(sound);
        }
        // The list is cut before the second test, so closed handles are gone from it even when the
        // new sound is refused.
        sounds.Shrink(kept);
        if (kept >= CHAR_CLI_SOUND_LIMIT) {
            LogMsg(LOG_ERROR, "CharCliSoundAtPoint (file %#x): %u sounds playing", fileId, kept);
            return;
        }
    }
    // The message gives no height, so it is taken from the map at that point and plane.
    const float position[3] = {x, y, MapGetAltitude({x, y, plane}, 0)};
    char16_t name[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, name);
    sounds.Add(SndPlay3d(name, 0, position, 0));
}

void CharCliPartyEntrySetAgent(uint32_t playerId, AgentId agent) {
    if (playerId > 0xFFFF) {
        LogMsg(LOG_ERROR, "CharCliPartyEntrySetAgent (player %u, agent %u): player past 16 bits", playerId, agent);
        return;
    }
    PartyCliSetPlayerMark(playerId, agent);
}

void CharCliTargetAgent(AgentId agent, uint32_t flag) {
    // The observer's focus follows the agent in any case; the view's target changes only when the
    // flag is set.
    ObserverSetFocusAgent(agent);
    if (flag)
        AvSetTarget(agent);
}

void CharCliTargetValue(uint32_t value, uint32_t) {
    // The focus goes to a marker here and not to an agent, so the view's target is set to 0.
    ObserverSetFocusMarker(value);
    AvSetTarget(0);
}

void CharCliAgentSetProfessions(AgentId agent, uint32_t primary, uint32_t secondary, uint32_t flag) {
    // The professions must be stored first, since the attribute step is handed only the agent and
    // has to find the new ones itself.
    ProfessionSet(agent, primary, secondary, flag ? 1 : 0);
    AttribOnProfessionChange(agent);
}

void CharCliSkillCopy(uint32_t targetSkill, uint32_t sourceSkill, uint32_t copy) {
    // The exchange logs and drops what it refuses; the UI hears only of one that ran.
    const uint32_t before = SkillListGetCopies(targetSkill);
    // The copies of both skills are noted before the exchange, as its success is judged by whether
    // either number moved.
    const uint32_t sourceBefore = SkillListGetCopies(sourceSkill);
    SkillListExchange(targetSkill, sourceSkill, copy);
    if (SkillListGetCopies(targetSkill) == before && SkillListGetCopies(sourceSkill) == sourceBefore)
        return;
    FrameBroadcast(UI_MSG_SKILL_EXCHANGED, reinterpret_cast<const void*>(uintptr_t(targetSkill)),
                   nullptr);
}

// Chat and dialog texts.

void CharCliChatAppend(const char16_t* piece) {
    IChUpdAppend("CharCliChatAppend", CharCliContextGet()->chatTextAccum, piece);
}

void CharCliChatFromPlayer(uint32_t playerId, uint32_t channel) {
    CharCliContext* context = CharCliContextGet();
    const char16_t* text = nullptr;
    // The text is checked before the player. If either fails, nothing is broadcast, but the buffer
    // is still emptied at the end.
    if (IChUpdChatText(&text) && IChUpdChatPlayerShown("CharCliChatFromPlayer", playerId)) {
        // Player 0 stands for the client's own player, whose appearance then picks the suffix.
        // With no text or no row for the sender, no suffix is added.
        const uint32_t sender = playerId ? playerId : context->playerId;
        if (text && sender && sender < context->players.Count()) {
            const uint32_t appearance = context->players[sender].data[CHAR_PLAYER_DATA_APPEARANCE];
            text = TextConcatId(text, CharDataAppearanceDecode(6, appearance) ? CHAR_CHAT_SUFFIX_SEX1
                                                                                : CHAR_CHAT_SUFFIX_SEX0);
        }
        const CharCliChatPlayerMsg payload = {channel, text};
        FrameBroadcast(UI_MSG_CHAT_PLAYER, &payload, nullptr);
    }
    // Emptied on every path and only after the broadcast, because the text sent was built from it.
    // Left in place, an ignored line would run into the next one.
    context->chatTextAccum.Clear();
}

void CharCliChatFromAgent(AgentId agent, uint32_t channel, const char16_t* tag) {
    const char16_t* text = nullptr;
    // An agent's line is not checked against the ignore list, unlike those that come with a player
    // number or a name.
    if (IChUpdChatText(&text)) {
        const CharCliChatAgentMsg payload = {agent, text, tag, channel, 0};
        FrameBroadcast(UI_MSG_CHAT_AGENT, &payload, nullptr);
    }
    CharCliContextGet()->chatTextAccum.Clear();
}

void CharCliChatFromName(uint32_t channel, const char16_t* name, const char16_t* tag) {
    const char16_t* text = nullptr;
    // A sender known only by name is checked directly against the ignore list. Without a name
    // there is nothing to compare and the line is shown.
    if (IChUpdChatText(&text) && !(name && FriendIsIgnored(name))) {
        const CharCliChatNameMsg payload = {name, text, tag, channel};
        FrameBroadcast(UI_MSG_CHAT_NAME, &payload, nullptr);
    }
    CharCliContextGet()->chatTextAccum.Clear();
}

void CharCliChatFromPlayerPlain(uint32_t playerId, uint32_t channel) {
    const char16_t* text = nullptr;
    // Applies the same checks as CharCliChatFromPlayer, but adds no suffix and sends the player
    // number as it came, with 0 left as 0.
    if (IChUpdChatText(&text) && IChUpdChatPlayerShown("CharCliChatFromPlayerPlain", playerId)) {
        const CharCliChatPlainMsg payload = {playerId, text, channel};
        FrameBroadcast(UI_MSG_CHAT_PLAIN, &payload, nullptr);
    }
    CharCliContextGet()->chatTextAccum.Clear();
}

void CharCliChatAppendAlt(const char16_t* piece) {
    // Dialog pieces have their own buffer, so a chat line arriving between two of them does not
    // mix with the dialog.
    IChUpdAppend("CharCliChatAppendAlt", CharCliContextGet()->dialogTextAccum, piece);
}

void CharCliAgentNotifyA4(AgentId agent) {
    CharCliContext* context = CharCliContextGet();
    // The player's own character turns to the speaker if there is one; the dialog goes out either
    // way.
    if (CharCliChar* own = context->playerControlledChar)
        CharCliCharTurnTowards(own, agent);
    // The payload points straight into the dialog buffer, or is null when no piece came. The
    // buffer may therefore be cleared only after the broadcast, and a listener that keeps the text
    // must copy it.
    const CharCliDialogMsg payload = {1, agent,
                                      context->dialogTextAccum.Count() ? context->dialogTextAccum.Ptr() : nullptr};
    FrameBroadcast(UI_MSG_DIALOG_TEXT, &payload, nullptr);
    context->dialogTextAccum.Clear();
}
