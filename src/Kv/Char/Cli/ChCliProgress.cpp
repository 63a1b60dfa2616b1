/*
 * Applies updates about quests, dialogs, markers, unlocks, titles and notices to the character
 * context and tells the UI through FrameBroadcast. Input with a limit or a float is generally
 * checked before the shared state is touched, and the broadcast follows the change, so listeners
 * read the new state. Quests live in an array sorted by id that the IChPrgQuest helpers search and
 * grow, and their texts are owned copies. Longer lists arrive in pieces: append functions fill the
 * accumulators, and a later notify or score function hands them over and empties them.
 * CharCliAgentSetFocus leaves a source that the next notice with a head takes along.
 */
#include "Kv/Char/Cli/ChCliProgress.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Char/Cli/ChCliBase.h"
#include "Kv/Char/Cli/ChCliScore.h"
#include "Kv/Char/Cli/ChCliSkill.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Download/Download.h"
#include "Kv/Pref/Pref.h"

#include <cmath>
#include <cstring>
#include <limits>


namespace {

// Infinity stands for "no position", both in quest markers and in the last sent position.
constexpr float s_prgInf = std::numeric_limits<float>::infinity();

// Lower bound search: returns the index of the quest, or the place where it would be inserted.
// With ids 3, 7, 9 and quest 8 it goes to index 1, then 2, and returns 2 with *found false.
uint32_t IChPrgQuestIndex(uint32_t quest, bool* found) {
    const TArray<CharCliQuest>& quests = CharCliContextGet()->challengeSortArray;
    uint32_t low = 0, high = quests.Count();
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (quests[mid].questId < quest)
            low = mid + 1;
        else
            high = mid;
    }
    *found = low < quests.Count() && quests[low].questId == quest;
    return low;
}

// For updates that need an existing quest: an unknown id is logged and gives null. The pointer
// holds only until the array next grows or shrinks.
CharCliQuest* IChPrgQuestFind(const char* op, uint32_t quest) {
    bool found = false;
    const uint32_t at = IChPrgQuestIndex(quest, &found);
    if (!found) {
        LogMsg(LOG_ERROR, "%s (quest %u): ptr", op, quest);
        return nullptr;
    }
    return &CharCliContextGet()->challengeSortArray[at];
}

// Finds or inserts (all texts empty, no marker); *created tells which.
CharCliQuest* IChPrgQuestGrow(const char* op, uint32_t quest, bool* created) {
    bool found = false;
    const uint32_t at = IChPrgQuestIndex(quest, &found);
    TArray<CharCliQuest>& quests = CharCliContextGet()->challengeSortArray;
    *created = !found;
    if (found)
        return &quests[at];
    // Only a new quest can hit the limit; updates to known ones returned above.
    if (quests.Count() >= CHAR_CLI_QUEST_LIMIT) {
        LogMsg(LOG_ERROR, "%s (quest %u): quest log full (%u)", op, quest, CHAR_CLI_QUEST_LIMIT);
        return nullptr;
    }
    const uint32_t count = quests.Count();
    quests.SetCount(count + 1);
    // count is still the old size, so count - at records move up. With 3 records and at = 1, two
    // move; the ranges overlap, hence memmove.
    std::memmove(quests.Ptr() + at + 1, quests.Ptr() + at, size_t(count - at) * sizeof(CharCliQuest));
    CharCliQuest& record = quests[at];
    // The slot still holds the bits of the record that moved up. They are wiped without freeing,
    // because the texts now belong to the moved copy.
    std::memset(&record, 0, sizeof(record));
    record.questId = quest;
    record.markerX = record.markerY = s_prgInf;
    record.mapId = CHAR_MAP_NONE;
    return &record;
}

// Returns the new owned copy, which the caller must store in place of old. The old text is freed
// first, so text must not point into it; a null text leaves the field null.
char16_t* IChPrgReplace(char16_t* old, const char16_t* text) {
    MemFree(old);
    return text ? StrDup(text) : nullptr;
}

// Leaves the freed pointers in the record, so the caller must overwrite or drop it straight away.
void IChPrgQuestFree(CharCliQuest& quest) {
    for (char16_t* text : {quest.name, quest.category, quest.giver, quest.description, quest.objectives})
        MemFree(text);
}

// The payload lives on the stack and ends with this call. Without withMap the map id is sent as 0
// whatever the record holds.
void IChPrgQuestBroadcast(uint32_t msg, const CharCliQuest& quest, bool withMap = true) {
    const CharCliQuestMsg payload = {quest.questId, quest.markerX, quest.markerY, quest.markerPlane,
                                     quest.markerExtra, withMap ? quest.mapId : 0, quest.flags};
    FrameBroadcast(msg, &payload, nullptr);
}

bool IChPrgPoint(const char* op, float x, float y) {
    return CharCliCheckFloat(op, "x", x) && CharCliCheckFloat(op, "y", y);
}

// Appends words to a list under a cap; false (logged, nothing added) past it.
bool IChPrgAppend(const char* op, TArray<uint32_t>& list, uint32_t count, const uint32_t* words,
                  uint32_t limit) {
    // Subtracting instead of adding keeps a huge count from wrapping round. It relies on the list
    // never exceeding the limit: with limit 100 and 90 held, 10 more fit and 11 are refused.
    if (count > limit - list.Count()) {
        LogMsg(LOG_ERROR, "%s (%u words): list past %u", op, count, limit);
        return false;
    }
    list.Add(words, count);
    return true;
}

// Replaces the whole bit set rather than merging into it. A count of 0 empties it; a count past
// the limit leaves the old bits as they were.
bool IChPrgSetBits(const char* op, TArray<uint32_t>& bits, uint32_t count, const uint32_t* words,
                   uint32_t limit) {
    if (count > limit) {
        LogMsg(LOG_ERROR, "%s (%u words): count <= %u", op, count, limit);
        return false;
    }
    bits.SetCount(count);
    // With no words the pointer is not touched, so it may be null.
    if (count)
        std::memcpy(bits.Ptr(), words, size_t(count) * sizeof(uint32_t));
    return true;
}

// Sets one bit, growing the set as needed: bit 70 is bit 6 of word 2, so a shorter set grows to
// three words. There is no upper limit here; callers bound the index where it matters.
void IChPrgSetBit(TArray<uint32_t>& bits, uint32_t bit) {
    const uint32_t word = bit >> 5;
    if (word >= bits.Count()) {
        const uint32_t old = bits.Count();
        bits.SetCount(word + 1);
        // The words added by growing must read as clear bits.
        std::memset(bits.Ptr() + old, 0, size_t(word + 1 - old) * sizeof(uint32_t));
    }
    bits[word] |= 1u << (bit & 31);
}

// Each notice carries the source and clears its valid flag.
CharCliNoticeHead IChPrgHead(uint32_t kind, uint32_t value) {
    // The flag is copied before it is cleared, so one source serves one notice. Later heads still
    // carry the old source value, but marked as not valid.
    const CharCliNoticeHead head = {kind, lastEventSource, value, lastEventSourceValid};
    lastEventSourceValid = 0;
    return head;
}

// Sends up to one plain reward: if all three words are 0, the notice goes out with a count of 0
// and a null reward pointer.
void IChPrgTriple(uint32_t msg, uint32_t a, uint32_t b, uint32_t c) {
    const bool has = a || b || c;
    const CharCliRecord8 reward = {CHAR_CLI_REWARD_PLAIN, a, b, c, {}};
    const UiMsgQuestComplete payload = {nullptr, has ? 1u : 0u, has ? &reward : nullptr};
    FrameBroadcast(msg, &payload, nullptr);
}

// Sends a small record of plain words. At most eight fit, which callers must respect; the longest
// list passed here has six, and unused words stay 0.
void IChPrgWords(uint32_t msg, std::initializer_list<uint32_t> words) {
    uint32_t payload[8] = {};
    uint32_t count = 0;
    for (uint32_t word : words)
        payload[count++] = word;
    FrameBroadcast(msg, payload, nullptr);
}

} // namespace

// Quests.

const CharCliQuest* CharCliQuestFind(uint32_t quest) {
    // The quiet lookup for readers: an unknown quest gives null without a log line.
    bool found = false;
    const uint32_t at = IChPrgQuestIndex(quest, &found);
    return found ? &CharCliContextGet()->challengeSortArray[at] : nullptr;
}

void CharCliChallengeAdd(uint32_t quest, uint32_t flags, const char16_t* name, const char16_t* category,
                         const char16_t* giver, uint32_t value) {
    // This flag belongs to CharCliChallengeSetDesc, which sets it when the description arrives; an
    // add that already carries it is refused.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        LogMsg(LOG_ERROR, "CharCliChallengeAdd (quest %u, flags %#x): !(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)",
               quest, flags);
        return;
    }
    bool created = false;
    CharCliQuest* record = IChPrgQuestGrow("CharCliChallengeAdd", quest, &created);
    if (!record)
        return;
    // On a known quest this also drops the description and marker flags, so
    // CharCliChallengeAppendDesc ignores objectives until the description is set again.
    record->flags = flags;
    record->name = IChPrgReplace(record->name, name);
    record->category = IChPrgReplace(record->category, category);
    record->giver = IChPrgReplace(record->giver, giver);
    record->value = value;
    // Adding a known quest again takes away the marker it had.
    record->markerX = record->markerY = s_prgInf;
    record->markerPlane = record->markerExtra = 0;
    record->mapId = CHAR_MAP_NONE;
    IChPrgQuestBroadcast(UI_MSG_QUEST, *record);
}

void CharCliChallengeSet(uint32_t quest, float x, float y, uint32_t plane, uint32_t mapId, uint32_t flags,
                         const char16_t* name, const char16_t* category, const char16_t* giver,
                         uint32_t value) {
    // Checked before the record is made, so a bad coordinate does not leave a half-filled quest in
    // the log.
    if (!IChPrgPoint("CharCliChallengeSet", x, y))
        return;
    bool created = false;
    CharCliQuest* record = IChPrgQuestGrow("CharCliChallengeSet", quest, &created);
    if (!record)
        return;
    // A known quest keeps its flags, and with them the marks for a filled description and a set
    // marker.
    if (created)
        record->flags = flags;
    record->name = IChPrgReplace(record->name, name);
    record->category = IChPrgReplace(record->category, category);
    record->giver = IChPrgReplace(record->giver, giver);
    record->markerX = x;
    record->markerY = y;
    record->markerPlane = plane;
    record->markerExtra = 0;
    record->mapId = mapId;
    record->value = value;
    // Unlike CharCliChallengeAdd, this also makes the quest the active one, before the broadcast
    // so that listeners already see it.
    CharCliContextGet()->activeQuest = quest;
    IChPrgQuestBroadcast(UI_MSG_QUEST, *record);
}

// Needs the quest to be in the log already. The flag set here is what later lets
// CharCliChallengeAppendDesc store objectives.
void CharCliChallengeSetDesc(uint32_t quest, const char16_t* description, const char16_t* objectives) {
    CharCliQuest* record = IChPrgQuestFind("CharCliChallengeSetDesc", quest);
    if (!record)
        return;
    record->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    record->description = IChPrgReplace(record->description, description);
    record->objectives = IChPrgReplace(record->objectives, objectives);
    IChPrgQuestBroadcast(UI_MSG_QUEST_DESC, *record, false);
}

void CharCliChallengeAppendDesc(uint32_t quest, const char16_t* objectives) {
    CharCliQuest* record = IChPrgQuestFind("CharCliChallengeAppendDesc", quest);
    if (!record)
        return;
    // The objectives are replaced as a whole, not extended, and only once a description has been
    // set. The broadcast goes out in both cases.
    if (record->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)
        record->objectives = IChPrgReplace(record->objectives, objectives);
    IChPrgQuestBroadcast(UI_MSG_QUEST_DESC, *record, false);
}

namespace {
// Shared by the three marker updates below. It checks the point and the quest before writing and
// returns null if either fails; flags, the active quest and the broadcast are left to the caller.
CharCliQuest* IChPrgQuestMarker(const char* op, uint32_t quest, float x, float y, uint32_t plane,
                                uint32_t map) {
    if (!IChPrgPoint(op, x, y))
        return nullptr;
    CharCliQuest* record = IChPrgQuestFind(op, quest);
    if (!record)
        return nullptr;
    record->markerX = x;
    record->markerY = y;
    record->markerPlane = plane;
    record->markerExtra = 0;
    record->mapId = map;
    return record;
}
} // namespace

void CharCliChallengeSetTarget(uint32_t quest, float x, float y, uint32_t plane, uint32_t map) {
    if (CharCliQuest* record = IChPrgQuestMarker("CharCliChallengeSetTarget", quest, x, y, plane, map)) {
        // Of the three marker updates, this is the one that records the marker in the flags.
        record->flags |= CHAR_CHALLENGE_FLAG_MARKER;
        IChPrgQuestBroadcast(UI_MSG_QUEST_TARGET, *record);
    }
}

void CharCliChallengeMove(uint32_t quest, float x, float y, uint32_t plane, uint32_t map) {
    // The new position is stored for whichever quest it names, but announced only if that quest is
    // the active one.
    if (CharCliQuest* record = IChPrgQuestMarker("CharCliChallengeMove", quest, x, y, plane, map))
        if (CharCliContextGet()->activeQuest == quest)
            IChPrgQuestBroadcast(UI_MSG_QUEST_MOVED, *record);
}

void CharCliChallengeSelect(uint32_t quest, float x, float y, uint32_t plane, uint32_t map) {
    if (CharCliQuest* record = IChPrgQuestMarker("CharCliChallengeSelect", quest, x, y, plane, map)) {
        // Selection goes through a known quest and a valid point; otherwise the active quest stays
        // as it was.
        CharCliContextGet()->activeQuest = quest;
        IChPrgQuestBroadcast(UI_MSG_QUEST_SELECTED, *record);
    }
}

void CharCliChallengeRemove(uint32_t quest) {
    CharCliContext* context = CharCliContextGet();
    bool found = false;
    const uint32_t at = IChPrgQuestIndex(quest, &found);
    if (found) {
        TArray<CharCliQuest>& quests = context->challengeSortArray;
        // Texts are freed before the move, because the move overwrites the only pointers to them.
        IChPrgQuestFree(quests[at]);
        // Closes the gap: with 5 records and at = 1, three move down. The last slot is then a
        // stale duplicate whose texts belong to the copy below it, and Shrink drops it.
        std::memmove(quests.Ptr() + at, quests.Ptr() + at + 1,
                     size_t(quests.Count() - at - 1) * sizeof(CharCliQuest));
        quests.Shrink(quests.Count() - 1);
    }
    // This part runs for an unknown quest too, so the active quest cannot keep naming it and the
    // UI is told in either case.
    if (context->activeQuest == quest)
        context->activeQuest = 0;
    IChPrgWords(UI_MSG_QUEST_REMOVED, {quest});
}

void CharCliChallengeComplete(uint32_t quest) {
    // Bounds how far IChPrgSetBit can grow the history. An id past the end is not recorded, yet
    // the quest still leaves the log below.
    if (quest >= CHAR_CLI_QUEST_HISTORY_WORDS * 32) {
        LogMsg(LOG_ERROR, "CharCliChallengeComplete (quest %u): past the history's %u bits", quest,
               CHAR_CLI_QUEST_HISTORY_WORDS * 32);
    } else {
        IChPrgSetBit(CharCliContextGet()->questHistory, quest);
    }
    CharCliChallengeRemove(quest);
}

// Replaces the completed history as a whole and sends no broadcast.
void CharCliChallengeSetCompleted(uint32_t count, const uint32_t* words) {
    IChPrgSetBits("CharCliChallengeSetCompleted", CharCliContextGet()->questHistory, count, words,
                  CHAR_CLI_QUEST_HISTORY_WORDS);
}

void CharCliChallengeNotify(uint32_t a, uint32_t b, uint32_t c) {
    IChPrgTriple(UI_MSG_QUEST_NOTICE, a, b, c);
}

// Keeps the groups sorted by id. A repeated id is ignored without a broadcast, so the first name
// and value stand.
void CharCliDialogAddButton(uint32_t id, uint32_t value, const char16_t* name) {
    TArray<CharCliQuestGroup>& groups = CharCliContextGet()->questGroups;
    uint32_t at = 0;
    while (at < groups.Count() && groups[at].id < id)
        ++at;
    if (at < groups.Count() && groups[at].id == id)
        return;
    if (groups.Count() >= CHAR_CLI_QUEST_GROUP_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliDialogAddButton (id %u): list full (%u)", id, CHAR_CLI_QUEST_GROUP_LIMIT);
        return;
    }
    const uint32_t count = groups.Count();
    groups.SetCount(count + 1);
    std::memmove(groups.Ptr() + at + 1, groups.Ptr() + at, size_t(count - at) * sizeof(CharCliQuestGroup));
    // Overwrites the slot without freeing its name, since that pointer moved up with its owner.
    // The name is copied, and the payload below uses the stored copy.
    groups[at] = {id, name ? StrDup(name) : nullptr, value};
    const CharCliQuestGroupMsg payload = {id, groups[at].name, value};
    FrameBroadcast(UI_MSG_QUEST_GROUP, &payload, nullptr);
}

namespace {
// Null for an unknown id, on which the two notifies below do nothing and log nothing.
CharCliQuestGroup* IChPrgGroup(uint32_t id) {
    for (CharCliQuestGroup& group : CharCliContextGet()->questGroups)
        if (group.id == id)
            return &group;
    return nullptr;
}
} // namespace

void CharCliDialogNotify156(uint32_t id) {
    if (CharCliQuestGroup* group = IChPrgGroup(id)) {
        // Bit 1 marks the group as done; the entry stays in the list until CharCliNotify13 clears
        // it.
        group->flags |= 2;
        IChPrgWords(UI_MSG_QUEST_GROUP_DONE, {id});
    }
}

void CharCliDialogNotify157(uint32_t id, const char16_t* name) {
    if (CharCliQuestGroup* group = IChPrgGroup(id)) {
        // Only the id is broadcast, so a listener has to read the new name from the group itself.
        group->name = IChPrgReplace(group->name, name);
        IChPrgWords(UI_MSG_QUEST_GROUP_NAME, {id});
    }
}

// Explored map, markers, bits.

void CharCliMapInitAppend(uint32_t count, const uint32_t* words) {
    // The check comes before the conversion to bytes, so the product is at most 64 * 4 = 256.
    if (count > 64) {
        LogMsg(LOG_ERROR, "CharCliMapInitAppend (%u words): count <= 64", count);
        return;
    }
    CharCliMapInitData(count * uint32_t(sizeof(uint32_t)), reinterpret_cast<const uint8_t*>(words));
}

void CharCliMarkerSet(uint32_t markerId, float x, float y, uint32_t plane, uint32_t a, uint32_t b,
                      uint32_t c, const char16_t* name) {
    if (!IChPrgPoint("CharCliMarkerSet", x, y))
        return;
    CharCliMarker* marker = CharCliMarkerGrow("CharCliMarkerSet", markerId);
    if (!marker)
        return;
    char16_t* old = marker->name;
    // The id in the slot is what marks it as used: IChPrgMarker accepts a slot only if its id
    // equals its index.
    marker->markerId = markerId;
    // Positions are kept as words, so the bits of each float are copied unchanged.
    std::memcpy(&marker->pos[0], &x, sizeof(float));
    std::memcpy(&marker->pos[1], &y, sizeof(float));
    marker->pos[2] = plane;
    marker->pos[3] = 0;
    marker->value[0] = a;
    marker->value[1] = b;
    marker->value[2] = c;
    marker->name = IChPrgReplace(old, name);
    // The id itself travels in the data pointer; a listener must cast it back and never
    // dereference it.
    FrameBroadcast(UI_MSG_MARKER, reinterpret_cast<const void*>(uintptr_t(markerId)), nullptr);
}

namespace {
CharCliMarker* IChPrgMarker(uint32_t markerId) {
    TArray<CharCliMarker>& markers = CharCliContextGet()->markers;
    // A marker's id is its index. Id 0 is never valid, and an emptied slot holds id 0, so it does
    // not match either.
    if (!markerId || markerId >= markers.Count() || markers[markerId].markerId != markerId)
        return nullptr;
    return &markers[markerId];
}
} // namespace

void CharCliMarkerRemove(uint32_t markerId) {
    if (CharCliMarker* marker = IChPrgMarker(markerId)) {
        MemFree(marker->name);
        // The slot is emptied instead of removed, since moving the others would break the rule
        // that the id is the index. The observer's focus check also reads the zero id as gone.
        std::memset(marker, 0, sizeof(*marker));
        FrameBroadcast(UI_MSG_MARKER, reinterpret_cast<const void*>(uintptr_t(markerId)), nullptr);
    }
}

void CharCliMarkerSetState(uint32_t markerId, uint32_t a) {
    if (CharCliMarker* marker = IChPrgMarker(markerId)) {
        // Only value[0] changes; CharCliMarkerSetValue changes value[2], and value[1] is written
        // by CharCliMarkerSet.
        marker->value[0] = a;
        FrameBroadcast(UI_MSG_MARKER, reinterpret_cast<const void*>(uintptr_t(markerId)), nullptr);
    }
}

void CharCliMarkerSetValue(uint32_t markerId, uint32_t c) {
    if (CharCliMarker* marker = IChPrgMarker(markerId)) {
        marker->value[2] = c;
        FrameBroadcast(UI_MSG_MARKER, reinterpret_cast<const void*>(uintptr_t(markerId)), nullptr);
    }
}

void CharCliSetPoint(float x, float y, uint32_t plane) {
    if (!CharCliCheckFlagPoint("CharCliSetPoint", x, y))
        return;
    CharCliContext* context = CharCliContextGet();
    context->mapPoint = {x, y, plane, 0};
    FrameBroadcast(UI_MSG_MAP_POINT, &context->mapPoint, nullptr);
}

void CharCliMinimapPing(uint32_t a, uint32_t b) {
    // Splits a into two signed 16-bit halves, low half first: 0xFFFE0005 becomes 5 and -2.
    const int32_t payload[3] = {int16_t(a & 0xFFFF), int16_t(a >> 16), int32_t(b)};
    FrameBroadcast(UI_MSG_MINIMAP_PING, payload, nullptr);
}

void CharCliUnlockSetAll(const uint32_t counts[CHAR_MISSION_BIT_SETS],
                         const uint32_t* const words[CHAR_MISSION_BIT_SETS]) {
    // All counts are checked before any set is written, so a refused message changes nothing.
    for (uint32_t set = 0; set < CHAR_MISSION_BIT_SETS; ++set) {
        if (counts[set] > CHAR_CLI_MISSION_BIT_WORDS) {
            LogMsg(LOG_ERROR, "CharCliUnlockSetAll (set %u, %u words): count <= %u", set, counts[set],
                   CHAR_CLI_MISSION_BIT_WORDS);
            return;
        }
    }
    CharCliContext* context = CharCliContextGet();
    for (uint32_t set = 0; set < CHAR_MISSION_BIT_SETS; ++set)
        IChPrgSetBits("CharCliUnlockSetAll", context->missionBits[set], counts[set], words[set],
                      CHAR_CLI_MISSION_BIT_WORDS);
    FrameBroadcast(UI_MSG_MISSION_BITS, nullptr, nullptr);
}

void CharCliUnlockSet(uint32_t mission, uint32_t flags) {
    CharCliContext* context = CharCliContextGet();
    // Bit 2 picks the pair of sets, 0 and 1 or 2 and 3; bits 0 and 1 give the new state in each.
    // With flags 6 the mission is cleared in set 2 and set in set 3.
    const uint32_t first = (flags & 4) ? 2 : 0;
    for (uint32_t i = 0; i < 2; ++i) {
        TArray<uint32_t>& bits = context->missionBits[first + i];
        if (flags & (1u << i))
            IChPrgSetBit(bits, mission);
        else
            bits.ClearBit(mission);
    }
    FrameBroadcast(UI_MSG_MISSION_BITS, nullptr, nullptr);
}

void CharCliUnlockSetBit(uint32_t mission, uint32_t value) {
    // Set 4 lies outside the pairs that CharCliUnlockSet handles; here bits are set and not
    // cleared, and value is merely passed on to the UI.
    IChPrgSetBit(CharCliContextGet()->missionBits[4], mission);
    IChPrgWords(UI_MSG_MISSION_BIT, {mission, value});
}

// Replaces the location bits silently; CharCliUnlockNotify adds a single location and announces
// it.
void CharCliUnlockSetBits(uint32_t count, const uint32_t* words) {
    IChPrgSetBits("CharCliUnlockSetBits", CharCliContextGet()->locationBits, count, words,
                  CHAR_CLI_MISSION_BIT_WORDS);
}

void CharCliUnlockNotify(uint32_t location, uint32_t a, uint32_t b) {
    IChPrgSetBit(CharCliContextGet()->locationBits, location);
    // The reward is attached even when both words are 0, unlike in IChPrgTriple, and its middle
    // word is fixed at 0.
    const CharCliRecord8 reward = {CHAR_CLI_REWARD_PLAIN, a, 0, b, {}};
    const UiMsgQuestComplete payload = {nullptr, 1, &reward};
    FrameBroadcast(UI_MSG_LOCATION, &payload, nullptr);
}

// The sorted list remembers which files were asked for. A repeated id returns early, so a file
// already listed is not requested again.
void CharCliFileRequest(uint32_t fileId) {
    TArray<uint32_t>& ids = CharCliContextGet()->downloadIds;
    uint32_t at = 0;
    while (at < ids.Count() && ids[at] < fileId)
        ++at;
    if (at < ids.Count() && ids[at] == fileId)
        return;
    if (ids.Count() >= CHAR_CLI_DOWNLOAD_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliFileRequest (file %u): list full (%u)", fileId, CHAR_CLI_DOWNLOAD_LIMIT);
        return;
    }
    const uint32_t count = ids.Count();
    ids.SetCount(count + 1);
    std::memmove(ids.Ptr() + at + 1, ids.Ptr() + at, size_t(count - at) * sizeof(uint32_t));
    ids[at] = fileId;
    // Reached only for an id that was new and fitted in the list; past the limit nothing is
    // requested.
    DownloadRequest(1, &fileId, CHAR_DOWNLOAD_FLAGS);
}

// Titles and values of the own character.

void CharCliEntrySet(uint32_t titleId, const uint32_t data[8], const char16_t* name,
                     const char16_t* description) {
    CharCliTitle* title = CharCliTitleGrow("CharCliEntrySet", titleId);
    if (!title)
        return;
    // The size is taken from the destination, because data is a plain pointer here despite its
    // array form.
    std::memcpy(title->data, data, sizeof(title->data));
    title->name = IChPrgReplace(title->name, name);
    title->description = IChPrgReplace(title->description, description);
    IChPrgWords(UI_MSG_TITLE, {titleId});
}

void CharCliEntrySetValue(uint32_t titleId, uint32_t value) {
    TArray<CharCliTitle>& titles = CharCliContextGet()->titles;
    // A title whose description is missing or empty counts as not set up, and its value is dropped
    // without a log line.
    if (titleId >= titles.Count() || !titles[titleId].description || !*titles[titleId].description)
        return;
    titles[titleId].data[1] = value;
    IChPrgWords(UI_MSG_TITLE, {titleId});
}

// Tiers are stored without a broadcast, so nothing tells the UI of a change here.
void CharCliTableSetEntry(uint32_t tierId, uint32_t flags, uint32_t points, const char16_t* name) {
    CharCliTitleTier* tier = CharCliTitleTierGrow("CharCliTableSetEntry", tierId);
    if (!tier)
        return;
    tier->flags = flags;
    tier->points = points;
    tier->name = IChPrgReplace(tier->name, name);
}

void CharCliFactionSet(uint32_t index, uint32_t value) {
    // The index selects both the array slot and the message number, UI_MSG_FACTION0 + index, so it
    // must be in range for both.
    ASSERT_MSG(index < CHAR_FACTION_VALUES, "index < CHAR_FACTION_VALUES");
    CharCliContextGet()->factionValues[index] = value;
    FrameBroadcast(UI_MSG_FACTION0 + index, nullptr, nullptr);
}

void CharCliFlagsUpdate(uint32_t bits, uint32_t mask) {
    CharCliContext* context = CharCliContextGet();
    // Only the bits under mask give way to the new ones: 1010 with mask 0011 and bits 0001 becomes
    // 1001. The broadcast carries the mask and the merged result.
    context->equipVisibility = bits | (context->equipVisibility & ~mask);
    IChPrgWords(UI_MSG_EQUIP_VISIBILITY, {mask, context->equipVisibility});
}

void CharCliSetValueF1(uint32_t token) {
    CharCliContextGet()->playerTeamToken = token;
}

void CharCliSetMode(uint32_t value) {
    CharCliContextGet()->ownValue1 = value;
    IChPrgWords(UI_MSG_OWN_VALUE1, {value});
}

void CharCliSetValue7B(uint32_t value) {
    CharCliContextGet()->ownValue2 = value;
}

// Takes the value and deliberately has no effect on the context.
void CharCliSetValue7C(uint32_t) {}

void CharCliSetText(const char16_t* name) {
    CharCliContext* context = CharCliContextGet();
    // A null name removes the override.
    context->ownNameOverride = IChPrgReplace(context->ownNameOverride, name);
}

void CharCliSetValue5A(uint32_t flags) {
    CharCliContextGet()->clientFlags = flags;
}

void CharCliNotify6C(uint32_t a, uint32_t b) {
    CharCliContextGet()->lastPair = {a, b};
    IChPrgWords(UI_MSG_LAST_PAIR, {a, b});
}

void CharCliPrefSetData(uint32_t bytes, const uint8_t* data) {
    if (bytes > 256) {
        LogMsg(LOG_ERROR, "CharCliPrefSetData (%u bytes): count <= 256", bytes);
        return;
    }
    // With 0 bytes a null pointer is passed on, whatever data was.
    PrefLoadCharacterData(bytes, bytes ? data : nullptr);
}

void CharCliSkillBarSetPrefs(uint32_t a, uint32_t b) {
    PrefSetValue(PREF_VALUE_SEALED_SEED, b);
    PrefSetValue(PREF_VALUE_SEALED_COUNT, 20);
    // Sets five flags in a row, which relies on their enum values being consecutive from
    // PREF_FLAG_SEALED_C0.
    for (uint32_t flag = PREF_FLAG_SEALED_C0; flag <= PREF_FLAG_SEALED_C0 + 4; ++flag)
        PrefSetFlag(flag, 1);
    FrameBroadcast(UI_MSG_SEALED_SEED, reinterpret_cast<const void*>(uintptr_t(b)), nullptr);
    IChPrgWords(UI_MSG_SEALED_A, {a});
}

// Resets the per-entry dialog state. The texts are freed before each Clear, because the entries
// hold the only pointers to them.
void CharCliNotify13() {
    CharCliContext* context = CharCliContextGet();
    for (CharCliNameEntry& entry : context->nameList)
        MemFree(entry.text);
    context->nameList.Clear();
    for (CharCliQuestGroup& group : context->questGroups)
        MemFree(group.name);
    context->questGroups.Clear();
    // Infinity differs from every real position, so no finite position equals the last sent one
    // after this.
    context->lastSentPos = {s_prgInf, s_prgInf, 0, 0};
    FrameBroadcast(CHAR_UI_MSG_OWN_ENTERED, nullptr, nullptr);
}

// Accumulated lists and their notices.

void CharCliIntListAppend(uint32_t count, const uint32_t* words) {
    // Accumulator 0; CharCliIntListAppendC fills accumulator 1. A piece that would pass the limit
    // is refused whole, and the earlier pieces stay.
    IChPrgAppend("CharCliIntListAppend", CharCliContextGet()->accumIntList[0], count, words,
                 CHAR_CLI_INT_LIST_LIMIT);
}

void CharCliIntListAppendC(uint32_t count, const uint32_t* words) {
    IChPrgAppend("CharCliIntListAppendC", CharCliContextGet()->accumIntList[1], count, words,
                 CHAR_CLI_INT_LIST_LIMIT);
}

void CharCliAccumListAppend(uint32_t which, uint32_t count, const uint32_t* words) {
    // Exactly 1 picks the second list; every other value falls to the first.
    IChPrgAppend("CharCliAccumListAppend", CharCliContextGet()->accumIntList[which == 1 ? 1 : 0], count,
                 words, CHAR_CLI_INT_LIST_LIMIT);
}

void CharCliNotifyB6(uint32_t a) {
    TArray<uint32_t>& list0 = CharCliContextGet()->accumIntList[0];
    // The payload points straight into the list, so the list may be cleared only after the
    // broadcast. The other accumulator notices follow the same order.
    const CharCliListMsg payload = {a, list0.Count(), list0.Ptr()};
    FrameBroadcast(UI_MSG_LIST0, &payload, nullptr);
    list0.Clear();
}

void CharCliAccumListDone(uint32_t a) {
    TArray<uint32_t>* lists = CharCliContextGet()->accumIntList;
    // The lists are read as pairs, entry i of one with entry i of the other, and the message has a
    // single count. Lists of unequal length are logged and not sent.
    if (lists[0].Count() != lists[1].Count()) {
        LogMsg(LOG_ERROR,
               "CharCliAccumListDone (%u, %u and %u values): context->accumIntList[0].Count() == context->accumIntList[1].Count()",
               a, lists[0].Count(), lists[1].Count());
    } else {
        const CharCliListPairMsg payload = {a, lists[0].Count(), lists[0].Ptr(), lists[1].Ptr()};
        FrameBroadcast(UI_MSG_LIST_PAIRS, &payload, nullptr);
    }
    // Cleared on the error path as well, so that leftovers do not shift the pairs of the next
    // message.
    lists[0].Clear();
    lists[1].Clear();
}

void CharCliNotify52() {
    TArray<uint32_t>* lists = CharCliContextGet()->accumIntList;
    // Here list 1 comes first, while CharCliNotifyB8 sends list 0 first. Each list has its own
    // count, so the lengths may differ.
    const CharCliListsMsg payload = {lists[1].Count(), lists[1].Ptr(), lists[0].Count(), lists[0].Ptr()};
    FrameBroadcast(UI_MSG_LISTS_52, &payload, nullptr);
    lists[0].Clear();
    lists[1].Clear();
}

void CharCliNotifyB8(uint32_t a) {
    TArray<uint32_t>* lists = CharCliContextGet()->accumIntList;
    const CharCliListsByteMsg payload = {a, lists[0].Count(), lists[0].Ptr(), lists[1].Count(),
                                         lists[1].Ptr()};
    FrameBroadcast(UI_MSG_LISTS_B8, &payload, nullptr);
    lists[0].Clear();
    lists[1].Clear();
}

void CharCliNotify53() {
    FrameBroadcast(UI_MSG_NOTICE_53, nullptr, nullptr);
}

void CharCliEntryAppend(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    TArray<CharCliRecord8>& records = CharCliContextGet()->recordAccum;
    // Records past the limit are dropped one by one; CharCliNotify152 then sends those that
    // fitted.
    if (records.Count() >= CHAR_CLI_RECORD_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliEntryAppend (%u, %u, %u, %u): list full (%u)", a, b, c, d,
               CHAR_CLI_RECORD_LIMIT);
        return;
    }
    records.Add(CharCliRecord8{a, b, c, d, {}});
}

void CharCliNotify152(uint32_t a, const char16_t* text) {
    TArray<CharCliRecord8>& records = CharCliContextGet()->recordAccum;
    const UiMsgQuestCompleteMedal payload = {text, records.Count(), records.Ptr(), a};
    FrameBroadcast(UI_MSG_RECORDS, &payload, nullptr);
    records.Clear();
}

// Gathers score words until CharCliScoreSet or CharCliScoreAdvance uses them.
void CharCliIntListAppendB(uint32_t count, const uint32_t* words) {
    IChPrgAppend("CharCliIntListAppendB", CharCliContextGet()->scoreAccum, count, words,
                 CHAR_CLI_SCORE_ACCUM_LIMIT);
}

void CharCliScoreSet(uint32_t a, uint32_t b) {
    TArray<uint32_t>& accum = CharCliContextGet()->scoreAccum;
    // The scores are stored before the broadcast, whose empty payload makes listeners read them
    // from there. The accumulator is emptied for the next update.
    ScoreSetAll(a, b, accum.Ptr(), accum.Count());
    FrameBroadcast(UI_MSG_SCORE_SET, nullptr, nullptr);
    accum.Clear();
}

void CharCliScoreAdvance(uint32_t a, uint32_t b) {
    CharCliContext* context = CharCliContextGet();
    ScoreAppend(a, b, context->scoreAccum.Ptr(), context->scoreAccum.Count());
    // The slice count is read after ScoreAppend, so the UI gets the count as that call left it.
    IChPrgWords(UI_MSG_SCORE_SLICE, {context->m_timeSliceCount});
    context->scoreAccum.SetCount(0);
}

// The notice.

void CharCliAgentSetFocus(AgentId agent) {
    // Turning needs an own character, but the source below is remembered without one.
    if (CharCliChar* own = CharCliContextGet()->playerControlledChar)
        CharCliCharTurnTowards(own, agent);
    // Held for the next notice: IChPrgHead copies the source and clears the valid flag.
    lastEventSource = agent;
    lastEventSourceValid = 1;
}

void CharCliAccumNotify(uint32_t kind, uint32_t value) {
    const CharCliNoticeHead head = IChPrgHead(kind, value);
    FrameBroadcast(UI_MSG_NOTICE, &head, nullptr);
}

void CharCliAccumNotifyText(uint32_t kind, const char16_t* text) {
    TArray<uint32_t>& list0 = CharCliContextGet()->accumIntList[0];
    // The first word is required, as it travels in a field of its own. Returning here, before
    // IChPrgHead, leaves the event source for the next notice.
    if (!list0.Count()) {
        LogMsg(LOG_ERROR, "CharCliAccumNotifyText (kind %u): context->accumIntList[0].Count() >= 1", kind);
        return;
    }
    // A list of 7, 20, 21 is sent as two words, 20 and 21, with 7 in the last field.
    const CharCliNoticeText payload = {IChPrgHead(kind, 0), 1.0f, list0.Count() - 1, list0.Ptr() + 1,
                                       text, list0[0]};
    FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
    list0.Clear();
}

void CharCliAccumNotifyList(uint32_t kind, uint32_t value, uint32_t count, const uint32_t* words) {
    // Checked before IChPrgHead, so a refused list does not use up the event source.
    if (count > 16) {
        LogMsg(LOG_ERROR, "CharCliAccumNotifyList (kind %u, %u words): count <= 16", kind, count);
        return;
    }
    const CharCliNoticeList payload = {IChPrgHead(kind, value), count, words};
    FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
}

void CharCliAccumNotifyPair(uint32_t kind, uint32_t a, uint32_t b) {
    // Unused words of the fixed three are sent as 0, here and in CharCliAccumNotifyByte.
    const CharCliNoticeWords payload = {IChPrgHead(kind, 0), {a, b, 0}};
    FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
}

void CharCliAccumNotifyByte(uint32_t kind, uint32_t value) {
    const CharCliNoticeWords payload = {IChPrgHead(kind, 0), {value, 0, 0}};
    FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
}

void CharCliAccumNotifyFloat(uint32_t kind, float value) {
    if (!CharCliCheckFloat("CharCliAccumNotifyFloat", "value", value))
        return;
    TArray<uint32_t>& list0 = CharCliContextGet()->accumIntList[0];
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    // The float travels as its bit pattern in the head's value word, so 1.0 arrives as 0x3F800000
    // and must be copied back. List 0 goes along, even when empty.
    const CharCliNoticeList payload = {IChPrgHead(kind, bits), list0.Count(), list0.Ptr()};
    FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
    list0.Clear();
}

void CharCliAccumNotifyKind(uint32_t kind) {
    TArray<uint32_t>& list0 = CharCliContextGet()->accumIntList[0];
    // Kind 10 is the one that sends anything; for other kinds the list is just emptied.
    if (kind == 10) {
        TArray<uint32_t> pairs(64);
        pairs.SetCount(2 * list0.Count());
        for (uint32_t i = 0; i < list0.Count(); ++i) {
            // Each word is split into its low 31 bits and its top bit: 0x80000005 becomes the pair
            // 5, 1. The count sent below is that of pairs, half the number of words.
            pairs[2 * i] = list0[i] & 0x7FFFFFFF;
            pairs[2 * i + 1] = list0[i] >> 31;
        }
        const CharCliNoticeList payload = {IChPrgHead(10, 0), list0.Count(), pairs.Ptr()};
        FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
    }
    list0.Clear();
}

void CharCliAccumNotifyMixed(uint32_t kind, uint32_t a, uint32_t b, uint32_t c) {
    // Kind 12 carries all three words and kind 13 ignores c. Other kinds send nothing and leave
    // the event source in place.
    if (kind == 12) {
        const CharCliNoticeWords payload = {IChPrgHead(12, 0), {a, b, c}};
        FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
    } else if (kind == 13) {
        const CharCliNoticeWords payload = {IChPrgHead(13, 0), {a, b, 0}};
        FrameBroadcast(UI_MSG_NOTICE, &payload, nullptr);
    }
}

void CharCliAccumNotifyB4(uint32_t a, uint32_t b) {
    // A plain word record without a notice head, so the event source is not used up; the next two
    // notices work the same way.
    IChPrgWords(UI_MSG_NOTICE_B4, {a, b});
}

void CharCliNotifyB9(uint32_t a) {
    IChPrgWords(UI_MSG_NOTICE_B9, {a});
}

void CharCliNotifyBA(uint32_t a, uint32_t b) {
    IChPrgWords(UI_MSG_NOTICE_BA, {15, a, b});
}

// Other notices.

void CharCliAnnounce(const char16_t* a, const char16_t* b, uint32_t c, uint32_t d) {
    // Empty texts are turned into null, so a listener needs only one test for a missing text.
    const CharCliAnnounceMsg payload = {a && *a ? a : nullptr, b && *b ? b : nullptr, c, -1.0f, d};
    FrameBroadcast(UI_MSG_ANNOUNCE, &payload, nullptr);
}

void CharCliNotifyPair(float a, float b) {
    if (!CharCliCheckFloat("CharCliNotifyPair", "a", a) || !CharCliCheckFloat("CharCliNotifyPair", "b", b))
        return;
    const float payload[2] = {a, b};
    FrameBroadcast(UI_MSG_PAIR_70, payload, nullptr);
}

void CharCliNotifyPairAgent(uint32_t a, uint32_t b, AgentId agent) {
    IChPrgWords(UI_MSG_PAIR_72, {a, b, agent});
}

void CharCliNotifyPairPoint(uint32_t a, uint32_t b, float x, float y, uint32_t plane) {
    if (!IChPrgPoint("CharCliNotifyPairPoint", x, y))
        return;
    // The floats go into the word record as bit patterns, giving a, b, x, y, plane and a closing
    // 0.
    uint32_t xb, yb;
    std::memcpy(&xb, &x, sizeof(xb));
    std::memcpy(&yb, &y, sizeof(yb));
    IChPrgWords(UI_MSG_PAIR_73, {a, b, xb, yb, plane, 0});
}

void CharCliNotifyFifths(uint32_t a, uint32_t b) {
    // The division is done in float, so 7 gives 1.4 and not 1. The result is sent as bits, after
    // b.
    const float fifths = float(a) / 5.0f;
    uint32_t bits;
    std::memcpy(&bits, &fifths, sizeof(bits));
    IChPrgWords(UI_MSG_FIFTHS, {b, bits});
}

void CharCliNotify151(uint32_t a, uint32_t b, uint32_t c) {
    IChPrgTriple(UI_MSG_NOTICE_151, a, b, c);
}

void CharCliEntryListSet(uint32_t a, uint32_t count, const uint32_t* entries, uint32_t b) {
    if (count > CHAR_CLI_ENTRY_GROUP_MAX) {
        LogMsg(LOG_ERROR, "CharCliEntryListSet (%u, %u entries): count <= %u", a, count,
               CHAR_CLI_ENTRY_GROUP_MAX);
        return;
    }
    // Entries are not copied: the payload passes on the caller's pointer with the count checked
    // above.
    const CharCliEntryListMsg payload = {a, b, count, entries};
    FrameBroadcast(UI_MSG_ENTRY_LIST, &payload, nullptr);
}

void CharCliHint(uint32_t hintId, const char16_t* text, uint32_t seconds, uint32_t a, uint32_t b) {
    if (hintId & UiMsgHint::HINT_ID_BIT_CLIENT) {
        LogMsg(LOG_ERROR, "CharCliHint (hint %#x): !(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)", hintId);
        return;
    }
    // Seconds become milliseconds with half a second added: 5 gives 5500.
    const UiMsgHint payload = {hintId, text, seconds * 1000 + 500, a, b};
    FrameBroadcast(UI_MSG_HINT, &payload, nullptr);
}

void CharCliNotifyE0(uint32_t a) {
    IChPrgWords(UI_MSG_NOTICE_E0, {a});
}

void CharCliNotifyA1(uint32_t a, const char16_t* text, uint32_t b, uint32_t c) {
    const CharCliNoticeA1Msg payload = {a, text, b, c};
    FrameBroadcast(UI_MSG_NOTICE_A1, &payload, nullptr);
}

void CharCliAgentNotifyA3(AgentId agent, uint32_t bit) {
    // The third word is the bit's current state, looked up at the time of sending.
    IChPrgWords(UI_MSG_SKILL_BIT, {agent, bit, SkillBitsIsSet(bit) ? 1u : 0u});
}

void CharCliAgentNotifyKind(AgentId agent, uint32_t kind, uint32_t value) {
    // The message number is UI_MSG_AGENT_KIND0 plus the kind, so those six numbers must stay
    // consecutive. Unknown kinds are dropped silently.
    switch (kind) {
    case 0:
        // The two low bits of value are sent as separate words: value 2 gives 0, then 1.
        IChPrgWords(UI_MSG_AGENT_KIND0, {agent, value & 1, (value >> 1) & 1});
        break;
    case 1:
        IChPrgWords(UI_MSG_AGENT_KIND0 + 1, {agent});
        break;
    case 2:
        IChPrgWords(UI_MSG_AGENT_KIND0 + 2, {agent, value});
        break;
    case 3:
    case 4:
    case 5:
        FrameBroadcast(UI_MSG_AGENT_KIND0 + kind, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// The server's five words lay out the notice's record with its text and reward pointers
// first; a peer cannot send pointers, so only the two flag words are read.
void CharCliNotify153(const uint32_t values[5]) {
    // Non-zero words are only logged; the notice still goes out, with null text and no rewards.
    if (values[0] || values[1] || values[2])
        LogMsg(LOG_ERROR, "CharCliNotify153 (%u, %u, %u, ...): text and reward words ignored",
               values[0], values[1], values[2]);
    const UiMsgQuestCompleteMissionNonMedal payload = {nullptr, 0, nullptr, values[3], values[4]};
    FrameBroadcast(UI_MSG_NOTICE_153, &payload, nullptr);
}

void CharCliAgentSpeech(AgentId agent, const char16_t* name, uint32_t a, const char16_t* text) {
    const CharCliSpeechMsg payload = {agent, name, text, 0, a};
    FrameBroadcast(UI_MSG_SPEECH, &payload, nullptr);
}

void CharCliDialogClear() {
    // Sends fixed words and leaves nameList alone; CharCliDialogShow and CharCliNotify13 are what
    // empty it.
    IChPrgWords(UI_MSG_DIALOG_CLEAR, {0, 0, 1});
}

void CharCliDialogAddText(const char16_t* name, uint32_t value) {
    TArray<CharCliNameEntry>& names = CharCliContextGet()->nameList;
    if (names.Count() >= CHAR_CLI_NAME_LIST_LIMIT) {
        LogMsg(LOG_ERROR, "CharCliDialogAddText (value %u): list full (%u)", value, CHAR_CLI_NAME_LIST_LIMIT);
        return;
    }
    names.Add({value, name ? StrDup(name) : nullptr});
    // Read back from the stored entry, so the UI gets the list's own copy of the text and not the
    // caller's buffer.
    const CharCliNameValueMsg payload = {names.Top()->text, value};
    FrameBroadcast(UI_MSG_DIALOG_ADD, &payload, nullptr);
}

void CharCliDialogShow() {
    CharCliContext* context = CharCliContextGet();
    // The list is already empty when the message goes out, so listeners must have taken each line
    // from its UI_MSG_DIALOG_ADD.
    for (CharCliNameEntry& entry : context->nameList)
        MemFree(entry.text);
    context->nameList.Clear();
    FrameBroadcast(UI_MSG_DIALOG_SHOW, nullptr, nullptr);
}

void CharCliNotify158(uint32_t a, uint32_t b, uint32_t c, const char16_t* d, const char16_t* e) {
    const CharCliNotice158Msg payload = {a, b, c, d, e};
    FrameBroadcast(UI_MSG_NOTICE_158, &payload, nullptr);
}

void CharCliNotifyBB(uint32_t a, uint32_t b) {
    IChPrgWords(UI_MSG_NOTICE_BB, {a, b});
}

void CharCliNotify6D(const char16_t* a, uint32_t b) {
    const CharCliNotice6DMsg payload = {b, a};
    FrameBroadcast(UI_MSG_NOTICE_6D, &payload, nullptr);
}

void CharCliControlledAgentLink(AgentId agent, AgentId other, uint32_t value) {
    const CharCliChar* own = CharCliContextGet()->playerControlledChar;
    // A link for an agent other than the controlled character, or one that arrives without such a
    // character, is ignored.
    if (own && own->m_agent == agent) {
        const uint32_t fields[2] = {other, value};
        CharCliViewForward(0x5b, agent, 2, fields);
    }
}

void CharCliControlledNotify(AgentId agent) {
    // The view is told for whichever agent is named; the broadcast below is limited to the
    // controlled character.
    CharCliViewForward(0xbd, agent, 0, nullptr);
    const CharCliChar* own = CharCliContextGet()->playerControlledChar;
    // A record {agent}, as the agent views send the same message when a view is made.
    if (own && own->m_agent == agent) {
        const uint32_t payload[1] = {agent};
        FrameBroadcast(UI_MSG_CONTROLLED_APPEARANCE, payload, nullptr);
    }
}
