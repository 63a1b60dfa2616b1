/*
 * Keeps two lists of observable games, one filling and one shown. A list request sends 0x8e; each
 * game message then adds a record to the pending array, and the end message frees the shown
 * records, moves the pending ones over and broadcasts UI_MSG_OBSERVE_LIST. The getters read only
 * the shown side, and the pointers they return last until the next end message or a reset.
 */
#include "Kv/Mission/Cli/MsCliObserve.h"

#include "Kv/Mission/Cli/MsCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"

#include <new>

namespace {

struct MsObserveMsgTeam {
    uint32_t bits;
    uint32_t value;
    uint32_t values[7];
    char16_t name[MISSION_OBSERVE_NAME_CHARS];
};
// Laid over the received message by a cast, so field order and sizes must match what the channel
// delivers.
struct MsObserveMsg {
    uint32_t id;
    uint32_t gameKey;
    uint32_t value16[2];
    uint32_t value8[3];
    uint32_t teamCount;
    MsObserveMsgTeam teams[MISSION_OBSERVE_TEAMS];
};

MsCliObserveTable& IMsObserve() {
    return IMsCliGet()->observe;
}

void IMsObserveFree(MsCliObserveRecord* record) {
    MemFree(record->names);
    MemFree(record);
}

// Frees the visible records and empties the table.
void IMsObserveClearVisible(MsCliObserveTable& table) {
    // The hash links sit inside the records, so they are unlinked before the records are freed.
    table.visible.UnlinkAll();
    for (MsCliObserveRecord* record : table.visibleByIndex)
        IMsObserveFree(record);
    table.visibleByIndex.Clear();
}

} // namespace

void MissionCliObserveRequestList() {
    MissionCliContext* context = IMsCliGet();
    const uint32_t now = TimeGetMs();
    // Zero means no request yet. The unsigned difference survives a clock wrap: last 0xFFFFFF00
    // and now 0x100 give 0x200, 512 ms, which is still under the limit.
    if (context->observeRequestMs && now - context->observeRequestMs < MISSION_OBSERVE_REQUEST_MS) {
        FrameBroadcast(UI_MSG_OBSERVE_LIST, nullptr, nullptr);
        return;
    }
    const uintptr_t request[] = {0x8e};
    IMsCliNet().send(request, 1);
    context->observeRequestMs = now;
}

uint32_t MissionCliObserveGetCount() {
    return IMsObserve().visibleByIndex.Count();
}

const MissionCliObserveGame* MissionCliObserveGetGame(uint32_t index) {
    const TArray<MsCliObserveRecord*>& games = IMsObserve().visibleByIndex;
    return index < games.Count() ? &games[index]->game : nullptr;
}

const MissionCliObserveGame* MissionCliObserveFindGame(uint32_t gameKey) {
    const MsCliObserveRecord* record = IMsObserve().visible.Find(THashKeyVal<uint32_t>(gameKey));
    return record ? &record->game : nullptr;
}

void MissionCliObserveJoin(uint32_t gameKey) {
    // A newer list from the server may have dropped the game the UI still shows.
    if (!MissionCliObserveFindGame(gameKey)) {
        LogMsg(LOG_ERROR, "MissionCliObserveJoin (game %u): context->observeTable.Find(gameKey)",
               gameKey);
        return;
    }
    const uintptr_t join[] = {0x8d, gameKey};
    IMsCliNet().send(join, 2);
}

void IMsCliObserveReset(MissionCliContext* context) {
    MsCliObserveTable& table = context->observe;
    for (MsCliObserveRecord* record : table.pending)
        IMsObserveFree(record);
    table.pending.Clear();
    IMsObserveClearVisible(table);
}

uint32_t MissionCliOnObserveGame(const void* msg, void*) {
    const auto& m = *static_cast<const MsObserveMsg*>(msg);
    // The empty braces zero the game, which keeps team entries past teamCount at zero.
    auto* record = new (MemAlloc(sizeof(MsCliObserveRecord))) MsCliObserveRecord{};
    record->SetValue(m.gameKey);
    MissionCliObserveGame& game = record->game;
    game.gameKey = m.gameKey;
    game.value16[0] = m.value16[0];
    game.value16[1] = m.value16[1];
    for (uint32_t i = 0; i < 3; ++i)
        game.value8[i] = m.value8[i];
    game.teamCount = m.teamCount;
    // One block holds all names with their terminators: lengths 3 and 5 need 4 + 6 = 10
    // characters, and the second name starts at 4.
    uint32_t chars = 0;
    for (uint32_t team = 0; team < m.teamCount; ++team)
        chars += StrLen(m.teams[team].name) + 1;
    record->names = chars ? static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t))) : nullptr;
    uint32_t at = 0;
    for (uint32_t team = 0; team < m.teamCount; ++team) {
        const MsObserveMsgTeam& from = m.teams[team];
        MissionCliObserveTeam& to = game.teams[team];
        to.value = from.value;
        to.bit0 = from.bits & 1;
        to.bit1 = from.bits >> 1 & 1;
        for (uint32_t i = 0; i < 7; ++i)
            to.values[i] = from.values[i];
        to.name = record->names + at;
        at += StrCopyCount(record->names + at, from.name, chars - at) + 1;
    }
    IMsObserve().pending.Add(record);
    return 1;
}

uint32_t MissionCliOnObserveEnd(const void*, void*) {
    MsCliObserveTable& table = IMsObserve();
    // Must precede the loop, because it frees whatever is visible. With nothing pending, the list
    // simply becomes empty.
    IMsObserveClearVisible(table);
    for (MsCliObserveRecord* record : table.pending) {
        table.visible.Add(record);
        table.visibleByIndex.Add(record);
    }
    // Drops only the pointers. The visible list owns the records now, and entries left here would
    // be freed twice by a reset.
    table.pending.Clear();
    FrameBroadcast(UI_MSG_OBSERVE_LIST, nullptr, nullptr);
    return 1;
}
