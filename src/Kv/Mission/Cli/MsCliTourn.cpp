/*
 * Mirrors the server's tournament list in two tables: readers use tables[current], message
 * procedures write tables[target]. Begin points target at the other table, the messages that
 * follow fill it, and End frees the old table and makes the new one current, so readers do not see
 * a half-built list. Outside a batch both indices are equal and a message changes the visible
 * table at once. Registrations exist once, outside the tables, and are joined to tournaments by
 * id. Match messages collect in a pending list until Attach moves them into a round. Changes reach
 * the UI as frame broadcasts.
 */
#include "Kv/Mission/Cli/MsCliTourn.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliContext.h"
#include "Kv/Mission/Cli/MsCliSlots.h"

#include "Kv/Const/ConstObserve.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <new>

// A slot's index is the tournament id, so the array has null holes. count is the number of
// non-null slots and must change together with them.
struct MissionCliTournTable {
    TArray<MissionCliTourn*> slots{64};
    uint32_t count = 0;
};

struct MissionCliTournState {
    MissionCliTournTable tables[2];
    uint32_t current = 0; // the table the UI reads
    uint32_t target = 0;  // the table messages write; batching while they differ
    uint32_t flags = 0;
    // Owned here. One key may occur more than once; lookups take the first hit.
    TArray<MissionCliTournReg*> registrations{64};
    // Matches received but not yet given to a round. Owned here until IMsCliOnTournAttach hands
    // them over.
    TArray<MissionCliTournMatch*> pending{64};
};

namespace {

// Set while the last banner broadcast carried a text, so that the empty banner that takes it down
// is sent once and not on each update.
constexpr uint32_t MS_TOURN_BANNER_SHOWN = 2;
// Registration types that give a banner: 1, 4, 6, 7, 8, 9, 10, 11, 12.
constexpr uint32_t MS_TOURN_BANNER_TYPES = 0x1FD2;

// Field n is at field[n - 1]: the id is field[0], the server's clock (field 5) is field[4], the
// challenge code (field 19) is field[18].
struct MsTournMsg {
    uint32_t id;
    uint32_t field[23]; // the message's fields 1..23
};
struct MsTournIdMsg {
    uint32_t id;
    uint32_t tourn;
};
struct MsTournRegMsg {
    uint32_t id;
    uint32_t key, type, value;
    char16_t name[64];
};
struct MsTournRegKeyMsg {
    uint32_t id;
    uint32_t key, type;
};
struct MsTournMatchMsg {
    uint32_t id;
    uint32_t field1;
    char16_t name[64];
    char16_t tag[6];
    // The two strings take the places of fields 2 and 3, so field n is at field[n - 4].
    uint32_t field[17]; // fields 4..20
};
struct MsTournAttachMsg {
    uint32_t id;
    uint32_t tourn, round, value;
};

// Creates the state on first use, so even a plain read may allocate it. After IMsCliTournFree the
// next call starts again with two empty tables. The memory comes from MemAlloc, hence the explicit
// destructor call and MemFree there.
MissionCliTournState& IMsTourn() {
    MissionCliContext* context = IMsCliGet();
    if (!context->tourn)
        context->tourn = new (MemAlloc(sizeof(MissionCliTournState))) MissionCliTournState{};
    return *context->tourn;
}

bool IMsTournIsBatching(const MissionCliTournState& state) {
    return state.current != state.target;
}

MissionCliTournTable& IMsTournCurrent() {
    MissionCliTournState& state = IMsTourn();
    return state.tables[state.current];
}

MissionCliTournTable& IMsTournTarget() {
    MissionCliTournState& state = IMsTourn();
    return state.tables[state.target];
}

// Matches are plain data, so MemFree is enough for them; rounds and tournaments hold arrays and
// need their destructors run first.
void IMsTournFreeMatches(TArray<MissionCliTournMatch*>& matches) {
    for (MissionCliTournMatch* match : matches)
        MemFree(match);
    matches.Clear();
}

void IMsTournFreeRounds(MissionCliTourn* tourn) {
    for (MissionCliTournRound* round : tourn->rounds) {
        // Rounds are indexed by round number, and a round without an attach leaves a null entry.
        if (!round)
            continue;
        IMsTournFreeMatches(round->matches);
        round->~MissionCliTournRound();
        MemFree(round);
    }
    tourn->rounds.Clear();
}

void IMsTournFree(MissionCliTourn* tourn) {
    // The rounds go first: the record's array holds only pointers to them, and these are lost once
    // the destructor has run.
    IMsTournFreeRounds(tourn);
    tourn->~MissionCliTourn();
    MemFree(tourn);
}

void IMsTournFreeTable(MissionCliTournTable& table) {
    for (MissionCliTourn* tourn : table.slots)
        if (tourn)
            IMsTournFree(tourn);
    table.slots.Clear();
    table.count = 0;
}

void IMsTournFreeRegistrations(MissionCliTournState& state) {
    for (MissionCliTournReg* reg : state.registrations)
        MemFree(reg);
    state.registrations.Clear();
}

// The first registration with the key (and the type, when nonzero), or the count.
uint32_t IMsTournFindReg(uint32_t key, uint32_t type) {
    const TArray<MissionCliTournReg*>& regs = IMsTourn().registrations;
    // A miss gives the count, so callers must compare the result with it before indexing.
    for (uint32_t at = 0; at < regs.Count(); ++at)
        if (regs[at]->key == key && (!type || regs[at]->type == type))
            return at;
    return regs.Count();
}

// The last registration takes the removed one's place.
bool IMsTournRemoveReg(uint32_t key, uint32_t type) {
    TArray<MissionCliTournReg*>& regs = IMsTourn().registrations;
    const uint32_t at = IMsTournFindReg(key, type);
    if (at == regs.Count())
        return false;
    MemFree(regs[at]);
    // Taking index 1 out of A, B, C, D leaves A, D, C. The order changes, so with duplicate keys
    // another registration may become the first. When the removed one is last, it is overwritten
    // with itself and cut off by the Shrink.
    regs[at] = regs[regs.Count() - 1];
    regs.Shrink(regs.Count() - 1);
    return true;
}

// Silent during a batch, since the visible table has not changed; End calls it after the switch,
// so a whole batch gives one list message.
void IMsTournAnnounce() {
    if (!IMsTournIsBatching(IMsTourn()))
        FrameBroadcast(UI_MSG_TOURN_LIST, nullptr, nullptr);
}

// Takes the tournament out of the target table; false (logged) when it is not there.
bool IMsTournRemove(const char* function, uint32_t id) {
    MissionCliTournTable& table = IMsTournTarget();
    MissionCliTourn* tourn = IMsCliSlotGet(table.slots, id);
    if (!tourn) {
        LogMsg(LOG_ERROR, "%s (tournament %u): tourn", function, id);
        return false;
    }
    IMsTournFree(tourn);
    // The slot is emptied, not closed up: moving later entries would break the rule that index
    // equals id.
    table.slots[id] = nullptr;
    --table.count;
    return true;
}

// Stores the record in the target table; clockBase: local seconds at arrival minus the
// message's field 5.
void IMsTournStore(const MsTournMsg& m, uint32_t clockBase) {
    // f(n): the message's field n (no pointer before the array: that is undefined)
    const auto f = [&m](uint32_t n) { return m.field[n - 1]; };
    auto* tourn = new (MemAlloc(sizeof(MissionCliTourn))) MissionCliTourn{};
    tourn->id = f(1);
    tourn->kind = f(2);
    tourn->nameId = f(3);
    tourn->value3 = f(4);
    // Field 5 has no member of its own; it went into clockBase.
    tourn->value4 = f(6);
    tourn->value5 = f(7);
    tourn->start = f(8);
    tourn->value7 = f(9);
    tourn->value8 = f(10);
    tourn->scheduleA = f(11);
    tourn->scheduleKind = f(12);
    tourn->scheduleB = f(13);
    for (uint32_t n = 0; n < 5; ++n)
        tourn->values12[n] = f(14 + n);
    tourn->challengeCode = f(19);
    // Fields 20 and 21 are stored crosswise: 21 in value18, 20 in value19.
    tourn->value18 = f(21);
    tourn->value19 = f(20);
    tourn->value20 = f(22);
    tourn->state = f(23);
    tourn->clockBase = clockBase;
    MissionCliTournTable& table = IMsTournTarget();
    // A reference into the table, so the assignment at the end puts the record in place. If the id
    // is already there, the old record and its rounds are freed and count stays as it is.
    MissionCliTourn*& slot = IMsCliSlotAt(table.slots, tourn->id);
    if (slot)
        IMsTournFree(slot);
    else
        ++table.count;
    slot = tourn;
}

// The id becomes an array index, so it must be checked before IMsTournStore: 65535 is the last one
// accepted, 65536 is logged and dropped.
bool IMsTournIdIsValid(const char* function, uint32_t id) {
    if (id < MS_TOURN_ID_LIMIT)
        return true;
    LogMsg(LOG_ERROR, "%s (tournament %u): id < %u", function, id, MS_TOURN_ID_LIMIT);
    return false;
}

// Tells the UI that registrations or the table changed. Unlike IMsTournAnnounce it is also sent
// during a batch.
void IMsTournBattlesChanged() {
    FrameBroadcast(UI_MSG_PARTY_BATTLES_CHANGED, nullptr, nullptr);
}

// The banner's text and kind for the tournament, or null when its state gives none.
const char16_t* IMsTournBannerText(const MissionCliTourn& tourn, const MissionCliTournReg& reg,
                                   TextWordArray* out, uint32_t* kind) {
    TextWordArray name;
    const char16_t* coded = TextEncodeIdTo(&name, tourn.nameId);
    // Reorders the schedule for the format text: the record keeps the kind between the two
    // numbers, the entry wants it first.
    const TournamentEntry entry = {tourn.scheduleKind, tourn.scheduleA, tourn.scheduleB};
    switch (tourn.state) {
    case 1: {
        const TextParam params[] = {TextParamText(10, coded), TEXT_PARAM_END};
        *kind = 4;
        return TextEncodeIdParamsTo(out, 59884, params);
    }
    case 3: {
        const TextParam params[] = {TextParamText(10, coded),
                                    TextParamText(12, ConstTournamentGetFormatText(entry)),
                                    TextParamNumber(1, tourn.scheduleA),
                                    TextParamNumber(2, tourn.scheduleB), TEXT_PARAM_END};
        *kind = 4;
        return TextEncodeIdParamsTo(out, 59901, params);
    }
    case 2: {
        // Type 1 has a fixed text without parameters, whatever the party is doing.
        if (reg.type == 1) {
            *kind = 4;
            return TextEncodeIdTo(out, 63053);
        }
        uint32_t textId = 61782;
        *kind = 5;
        // The party decides text and kind together: not busy gives 61782 with kind 5; busy gives
        // 59885, with kind 6 for the leader of a waiting party and 4 otherwise.
        if (PartyCliIsBusy()) {
            textId = 59885;
            *kind = PartyCliIsWaiting() && PartyCliIsLeader() ? 6 : 4;
        }
        const TextParam params[] = {TextParamNumber(1, tourn.scheduleA),
                                    TextParamNumber(2, tourn.scheduleB),
                                    TextParamText(10, coded),
                                    TextParamText(8, reg.name),
                                    TextParamText(12, ConstTournamentGetFormatText(entry)),
                                    TEXT_PARAM_END};
        return TextEncodeIdParamsTo(out, textId, params);
    }
    default:
        return nullptr;
    }
}

} // namespace

// Works on the given context and not through IMsTourn, which would create a state just to free it.
// Clearing the pointer at the end lets a later IMsTourn build a new one.
void IMsCliTournFree(MissionCliContext* context) {
    MissionCliTournState* state = context->tourn;
    if (!state)
        return;
    IMsTournFreeTable(state->tables[0]);
    IMsTournFreeTable(state->tables[1]);
    IMsTournFreeRegistrations(*state);
    IMsTournFreeMatches(state->pending);
    state->~MissionCliTournState();
    MemFree(state);
    context->tourn = nullptr;
}

// The pointer holds only until the tournament is removed or replaced or a batch ends, so it should
// not be kept across messages.
const MissionCliTourn* MissionCliTournGet(uint32_t id) {
    return IMsCliSlotGet(IMsTournCurrent().slots, id);
}

// Start with *index at 0; tournaments come in rising id order. With ids 3 and 7 the calls return 3
// (index 4), 7 (index 8), then null with the index at the slot count.
const MissionCliTourn* MissionCliTournEnum(uint32_t* index) {
    const TArray<MissionCliTourn*>& slots = IMsTournCurrent().slots;
    for (uint32_t at = *index; at < slots.Count(); ++at) {
        if (slots[at]) {
            *index = at + 1;
            return slots[at];
        }
    }
    *index = slots.Count();
    return nullptr;
}

uint32_t MissionCliTournGetCount() {
    return IMsTournCurrent().count;
}

uint32_t MissionCliTournGetRegistrationType(uint32_t key) {
    const uint32_t at = IMsTournFindReg(key, 0);
    const TArray<MissionCliTournReg*>& regs = IMsTourn().registrations;
    return at < regs.Count() ? regs[at]->type : 0;
}

namespace {

// Looks in the current table; an unknown tournament and a round without data both give null.
const MissionCliTournRound* IMsTournRound(uint32_t id, uint32_t round) {
    const MissionCliTourn* tourn = MissionCliTournGet(id);
    return tourn ? IMsCliSlotGet(tourn->rounds, round) : nullptr;
}

} // namespace

// The index counts from 0, while a match's position counts from 1: index 0 holds position 1.
const MissionCliTournMatch* MissionCliTournGetMatch(uint32_t id, uint32_t round, uint32_t index) {
    const MissionCliTournRound* r = IMsTournRound(id, round);
    return r ? IMsCliSlotGet(r->matches, index) : nullptr;
}

uint32_t MissionCliTournGetMatchCount(uint32_t id, uint32_t round) {
    const MissionCliTournRound* r = IMsTournRound(id, round);
    return r ? r->matches.Count() : 0;
}

// An unknown tournament returns 0 with nothing sent. A round not held yet is asked for with value
// 0, and as it has no time stamp, repeated calls for it are not held back.
uint32_t MissionCliTournRequestMatches(uint32_t id, uint32_t round) {
    MissionCliTourn* tourn = IMsCliSlotGet(IMsTournCurrent().slots, id);
    if (!tourn)
        return 0;
    uint32_t value = 0;
    if (MissionCliTournRound* r = IMsCliSlotGet(tourn->rounds, round)) {
        value = r->value;
        const uint32_t now = TimeGetMs();
        if (r->requestMs) {
            // Unsigned subtraction stays right when the millisecond clock wraps: a request at
            // 0xFFFFFFFB seen at 5 is 10 ms old.
            const uint32_t elapsed = now - r->requestMs;
            // After 1500 ms the call returns 1500 and sends nothing; after 2000 ms it sends the
            // round's value; from 60001 ms on it sends 0.
            if (elapsed < MS_TOURN_REQUEST_MS)
                return elapsed;
            if (elapsed >= MS_TOURN_STALE_MS)
                value = 0;
        }
        r->requestMs = now;
    }
    const uintptr_t fields[] = {0x95, id, round, value};
    IMsCliNet().send(fields, 4);
    return 0;
}

// Picks, among the tournaments the player is registered for, the one with the least time left and
// broadcasts its banner. It goes through the whole table each time, so callers need not say what
// changed.
void MissionCliTournUpdateBanner() {
    MissionCliTournState& state = IMsTourn();
    const MissionCliTournTable& table = state.tables[state.current];
    const uint32_t missionType = MissionCliGetMissionType();
    // During a batch the visible table is about to be replaced; End calls this again after the
    // switch.
    if (IMsTournIsBatching(state) || !table.count || (missionType != 4 && missionType != 15))
        return;
    const MissionCliTourn* best = nullptr;
    const MissionCliTournReg* bestReg = nullptr;
    uint32_t bestRemaining = 0xFFFFFFFF;
    const uint32_t now = TimeGetSeconds();
    for (const MissionCliTourn* tourn : table.slots) {
        if (!tourn)
            continue;
        const uint32_t at = IMsTournFindReg(tourn->id, 0);
        if (at == state.registrations.Count())
            continue;
        // Kind 1 needs mission type 4 and kind 0 needs 15; other kinds pass in both.
        if ((tourn->kind == 1 && missionType != 4) || (tourn->kind == 0 && missionType != 15))
            continue;
        const MissionCliTournReg* reg = state.registrations[at];
        // start is in server seconds and clockBase turns it into local ones. Arrival at server
        // 1000 and local 1600 gives clockBase 600, so start 1300 means local 1900, and at local
        // 1700 there are 200 seconds left. The signed cast makes a start in the past negative,
        // which then counts as 0.
        const int32_t left = int32_t(tourn->start + tourn->clockBase - now);
        const uint32_t remaining = left > 0 ? uint32_t(left) : 0;
        // On equal times the lower id wins. The test against 32 must come before the shift, which
        // is undefined from 32 on. Type 4 passes because 0x1FD2 >> 4 is odd, type 5 fails because
        // 0x1FD2 >> 5 is 0xFE.
        if (remaining >= bestRemaining || reg->type >= 32 ||
            !(MS_TOURN_BANNER_TYPES >> reg->type & 1))
            continue;
        // Filtering the state here keeps IMsTournBannerText out of its default case and lets a
        // later tournament with a usable state win.
        if (tourn->state < 1 || tourn->state > 3)
            continue;
        best = tourn;
        bestReg = reg;
        bestRemaining = remaining;
    }
    if (best) {
        // Holds the encoded text during the broadcast. Both it and the message end with this
        // block, so a receiver must not keep the pointer.
        TextWordArray text;
        MissionCliTournBannerMsg banner = {nullptr, 0, best->id, bestRemaining};
        banner.text = IMsTournBannerText(*best, *bestReg, &text, &banner.kind);
        FrameBroadcast(UI_MSG_TOURN_BANNER, &banner, nullptr);
        state.flags |= MS_TOURN_BANNER_SHOWN;
    } else if (state.flags & MS_TOURN_BANNER_SHOWN) {
        const MissionCliTournBannerMsg none = {};
        FrameBroadcast(UI_MSG_TOURN_BANNER, &none, nullptr);
        state.flags &= ~MS_TOURN_BANNER_SHOWN;
    }
}

uint32_t IMsCliOnTournBegin(const void*, void*) {
    MissionCliTournState& state = IMsTourn();
    // A second Begin is refused, as it would throw away the table being filled.
    if (IMsTournIsBatching(state)) {
        LogMsg(LOG_ERROR, "IMsCliOnTournBegin: !IsBatching()");
        return 1;
    }
    // Flips between 0 and 1; from here on the state counts as batching.
    state.target = 1 - state.current;
    IMsTournFreeTable(state.tables[state.target]);
    // There is no second copy of the registrations: the old ones are gone at once, while the old
    // table stays readable until End.
    IMsTournFreeRegistrations(state);
    return 1;
}

uint32_t IMsCliOnTournEnd(const void*, void*) {
    MissionCliTournState& state = IMsTourn();
    if (!IMsTournIsBatching(state)) {
        LogMsg(LOG_ERROR, "IMsCliOnTournEnd: IsBatching()");
        return 1;
    }
    IMsTournFreeTable(state.tables[state.current]);
    // Ends the batch. It must come before the calls below, since the announcement and the banner
    // do nothing while the indices differ.
    state.current = state.target;
    IMsTournBattlesChanged();
    IMsTournAnnounce();
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IMsCliOnTournAdd(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournMsg*>(msg);
    if (!IMsTournIdIsValid("IMsCliOnTournAdd", m.field[0]))
        return 1;
    // May wrap when the server's clock is ahead, which is harmless: local 1000 and server 1600
    // give 0xFFFFFDA8 (-600), and adding a start of 1900 gives 1300.
    IMsTournStore(m, TimeGetSeconds() - m.field[4]);
    IMsTournAnnounce();
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IMsCliOnTournRemove(const void* msg, void*) {
    const uint32_t id = static_cast<const MsTournIdMsg*>(msg)->tourn;
    if (!IMsTournRemove("IMsCliOnTournRemove", id))
        return 1;
    // Type 0 matches any type; only the first registration with this id goes.
    IMsTournRemoveReg(id, 0);
    IMsTournAnnounce();
    return 1;
}

uint32_t IMsCliOnTournDropRounds(const void* msg, void*) {
    const uint32_t id = static_cast<const MsTournIdMsg*>(msg)->tourn;
    MissionCliTourn* tourn = IMsCliSlotGet(IMsTournTarget().slots, id);
    if (!tourn) {
        LogMsg(LOG_ERROR, "IMsCliOnTournDropRounds (tournament %u): tourn", id);
        return 1;
    }
    // The tournament itself stays in the table; only its rounds and its first registration go.
    IMsTournFreeRounds(tourn);
    IMsTournRemoveReg(id, 0);
    IMsTournAnnounce();
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IMsCliOnTournReplace(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournMsg*>(msg);
    // An id not in the table ends here, so Replace never adds a tournament. The old record's
    // rounds go with it, but the registration stays, unlike in IMsCliOnTournRemove.
    if (!IMsTournRemove("IMsCliOnTournReplace", m.field[0]))
        return 1;
    IMsTournStore(m, TimeGetSeconds() - m.field[4]);
    IMsTournAnnounce();
    MissionCliTournUpdateBanner();
    return 1;
}

// Appends without looking for the same key. The message's name has room for 64 characters, the
// record's for 32, so the copy is bounded by the smaller one.
uint32_t IMsCliOnTournRegAdd(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournRegMsg*>(msg);
    auto* reg = static_cast<MissionCliTournReg*>(MemAlloc(sizeof(MissionCliTournReg)));
    *reg = {m.key, m.type, m.value, {}};
    StrCopy(reg->name, m.name, 32);
    IMsTourn().registrations.Add(reg);
    IMsTournBattlesChanged();
    MissionCliTournUpdateBanner();
    return 1;
}

uint32_t IMsCliOnTournRegRemove(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournRegKeyMsg*>(msg);
    // A message type of 0 removes the first registration with the key whatever its type. Nothing
    // is broadcast when none matched.
    if (IMsTournRemoveReg(m.key, m.type)) {
        IMsTournBattlesChanged();
        MissionCliTournUpdateBanner();
    }
    return 1;
}

uint32_t IMsCliOnTournRegUpdate(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournRegMsg*>(msg);
    // Searched by key alone, because the type is one of the values being changed. An unknown key
    // is ignored without a log entry.
    const uint32_t at = IMsTournFindReg(m.key, 0);
    if (at == IMsTourn().registrations.Count())
        return 1;
    MissionCliTournReg* reg = IMsTourn().registrations[at];
    reg->type = m.type;
    reg->value = m.value;
    StrCopy(reg->name, m.name, 32);
    IMsTournBattlesChanged();
    MissionCliTournUpdateBanner();
    return 1;
}

// The message names neither tournament nor round, so the match waits in the pending list for the
// Attach that does.
uint32_t IMsCliOnTournMatch(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournMatchMsg*>(msg);
    // f(n): the message's field n (no pointer before the array: that is undefined)
    const auto f = [&m](uint32_t n) { return m.field[n - 4]; };
    auto* match = static_cast<MissionCliTournMatch*>(MemAlloc(sizeof(MissionCliTournMatch)));
    *match = {};
    match->value1 = m.field1;
    StrCopy(match->name, m.name, 32);
    StrCopy(match->tag, m.tag, 5);
    // 0xFFFF in the message means no opponent.
    match->opponent = f(4) == 0xFFFF ? -1 : int32_t(f(4));
    const uint32_t a[6] = {f(5), f(6), f(7), f(8), f(10), f(9)};
    const uint32_t b[6] = {f(11), f(12), f(13), f(14), f(16), f(15)};
    MemCopy(match->statsA, a, sizeof(a));
    MemCopy(match->statsB, b, sizeof(b));
    match->value17 = f(17);
    match->value18 = f(18);
    match->value19 = f(19);
    match->value20 = f(20);
    IMsTourn().pending.Add(match);
    return 1;
}

uint32_t IMsCliOnTournAttach(const void* msg, void*) {
    const auto& m = *static_cast<const MsTournAttachMsg*>(msg);
    MissionCliTournState& state = IMsTourn();
    MissionCliTourn* tourn = IMsCliSlotGet(state.tables[state.target].slots, m.tourn);
    if (!tourn) {
        // The waiting matches belonged to this attach; kept, they would end up in the next round
        // attached.
        IMsTournFreeMatches(state.pending);
        return 1;
    }
    MissionCliTournRound*& round = IMsCliSlotAt(tourn->rounds, m.round);
    if (!round)
        round = new (MemAlloc(sizeof(MissionCliTournRound))) MissionCliTournRound{};
    // An arrival counts like a request, so MissionCliTournRequestMatches waits 2 seconds from here
    // too.
    round->requestMs = TimeGetMs();
    round->value = m.value;
    // The pending matches replace the round's earlier ones; they are not merged.
    IMsTournFreeMatches(round->matches);
    for (MissionCliTournMatch* match : state.pending) {
        match->position = round->matches.Count() + 1;
        round->matches.Add(match);
    }
    // Only empties the list. The matches now belong to the round, so IMsTournFreeMatches here
    // would leave the round with freed pointers.
    state.pending.Shrink(0);
    const MissionCliTournMatchesMsg matches = {m.tourn, m.round};
    FrameBroadcast(UI_MSG_TOURN_MATCHES, &matches, nullptr);
    return 1;
}

// Fields other than id and challenge code are 0, so the state gives no banner, and nothing is
// broadcast.
void MissionCliTestAddTourn(uint32_t id, uint32_t challengeCode) {
    MsTournMsg m = {0x170, {}};
    m.field[0] = id;
    m.field[18] = challengeCode;
    MissionCliTournState& state = IMsTourn();
    const uint32_t target = state.target;
    // Points the writes at the visible table for the one store, even inside a batch, then puts the
    // target back.
    state.target = state.current;
    IMsTournStore(m, 0);
    state.target = target;
}
