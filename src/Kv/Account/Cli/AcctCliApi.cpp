/*
 * Turns the account messages of the game server into per-thread state and answers queries about
 * it. The message layer unpacks a message into a fixed record and calls the handler paired with it
 * in s_acctMsgRecv. The handler checks an index that needs a range, changes the AccountCliContext
 * and then broadcasts, so a listener that queries back finds the new state. Features stay sorted
 * for binary search, while promotions keep arrival order with the active one at index 0. A full
 * PvP list arrives in pieces, gathered aside until an end message commits them. Every handler
 * returns 1, even for a message it rejects or ignores.
 */
#include "Kv/Account/Cli/AcctCliApi.h"

#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Account/Cli/AcctCliMsg.h"
#include "Kv/Account/Cli/AcctCliUnlock.h"
#include "Kv/Const/ConstAccount.h"
#include "Kv/Const/ConstHero.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Item/Cli/ItCliUnlock.h"

#include "Engine/Frame/Frame.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"

namespace {

// ---- Received messages: the message layer's unpacked records ----

constexpr uint32_t ACCT_MSG_TEXT_CHARS = 122;
// These sizes fix the record layouts below, so they have to agree with what the message layer
// unpacks.
constexpr uint32_t ACCT_MSG_HERO_WORDS = 8;
constexpr uint32_t ACCT_MSG_PVP_WORDS = 64;
constexpr uint32_t ACCT_MSG_SKILL_WORDS = 128;

// Each record starts with the message id, which the handlers do not read. They cast a raw pointer
// to the record, so the order and width of the fields must match the unpacked words; the compiler
// cannot check it.
struct AcctMsgFeature {
    uint32_t id, feature, count, used;
};
struct AcctMsgValue { // hero, unlock, skill or promotion
    uint32_t id, value;
};
// duration and deadline are seconds counted from receipt, not clock times; OnPromotionSet adds the
// current time to both.
struct AcctMsgPromotionSet {
    uint32_t id, promotion, duration, deadline;
};
struct AcctMsgPromotionTime {
    uint32_t id, promotion, duration;
};
struct AcctMsgText {
    uint32_t id;
    char16_t text[ACCT_MSG_TEXT_CHARS];
};
// A nonzero silent stores the unlock without a UI message. The three values are passed on to the
// UI and not stored.
struct AcctMsgHeroUnlock {
    uint32_t id, hero, value1, value2, value3, silent;
};
struct AcctMsgHeroList {
    uint32_t id, count, words[ACCT_MSG_HERO_WORDS];
};
struct AcctMsgPvpUnlock {
    uint32_t id, unlock, silent, count, words[ACCT_MSG_PVP_WORDS];
};
struct AcctMsgPvpListAdd {
    uint32_t id, unlock, count, words[ACCT_MSG_PVP_WORDS];
};
struct AcctMsgSkillUnlock {
    uint32_t id, skill, silent;
};
struct AcctMsgSkillList {
    uint32_t id, count, words[ACCT_MSG_SKILL_WORDS];
};

// Warning thresholds of a running promotion, in seconds left.
constexpr uint32_t s_acctPromotionThresholds[] = {2700, 1800, 600, 300, 60, 30};
// Must equal the length of the array above, and stay within the 32 bits of warnedBits. The loops
// stop at the first threshold not yet passed, which is right just as long as the array descends.
constexpr uint32_t ACCT_PROMOTION_THRESHOLDS = 6;

void IAcctBroadcast(uint32_t msgId, const void* data) {
    FrameBroadcast(msgId, data, nullptr);
}

// Data the server should never send: one error line, and the message changes nothing.
#define ACCT_REJECT(...) LogMsg(LOG_ERROR, __VA_ARGS__)

// A lower-bound search: on a miss, index is where the feature has to be inserted to keep the
// order. With features 2, 5 and 9, a search for 7 gives null and index 2.
AccountFeature* IAcctFindFeature(AccountCliContext* context, uint32_t feature, uint32_t* index) {
    TArray<AccountFeature>& features = context->features;
    uint32_t low = 0, high = features.Count();
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if (features[mid].feature < feature)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return low < features.Count() && features[low].feature == feature ? &features[low] : nullptr;
}

// Scans from the front because promotions are in arrival order, not sorted. On a miss index is
// left unset, so callers must test the result before using it.
AccountPromotion* IAcctFindPromotion(AccountCliContext* context, uint32_t promotion,
                                     uint32_t* index) {
    for (uint32_t i = 0; i < context->promotions.Count(); ++i) {
        if (context->promotions[i].promotion == promotion) {
            *index = i;
            return &context->promotions[i];
        }
    }
    return nullptr;
}

// now + seconds, held at the end of the clock rather than wrapping to the past.
uint32_t IAcctTimeAfter(uint32_t now, uint32_t seconds) {
    // Summed in 64 bits so that an overflow can be seen: 4294967290 + 10 gives 4294967300, which
    // is held at 4294967295.
    uint64_t time = uint64_t(now) + seconds;
    return time > UINT32_MAX ? UINT32_MAX : uint32_t(time);
}

// A time already past gives 0 instead of a huge unsigned difference: time 100 at now 130 returns
// 0.
uint32_t IAcctSecondsTo(uint32_t time, uint32_t now) {
    return time > now ? time - now : 0;
}

uint32_t IAcctMin(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// The message carries totals, so both amounts replace the old ones and nothing is added up.
uint32_t OnAccountFeature(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgFeature*>(data);
    if (msg->feature >= ACCOUNT_FEATURES) {
        ACCT_REJECT("OnAccountFeature (feature %u, count %u, used %u): Unknown feature",
                    msg->feature, msg->count, msg->used);
        return 1;
    }
    AccountCliContext* context = AccountCliContextGet();
    uint32_t index;
    // On a miss, index is kept as the insertion place; it is a position and not a pointer, so it
    // holds after the array grows.
    if (AccountFeature* record = IAcctFindFeature(context, msg->feature, &index)) {
        record->count = msg->count;
        record->used = msg->used;
    } else {
        TArray<AccountFeature>& features = context->features;
        features.SetCount(features.Count() + 1);
        // Moves the tail up from the end, so no record is overwritten before it is copied.
        // Inserting 7 at index 2 of 2, 5, 9 moves 9 to index 3 and leaves index 2 for the new
        // record.
        for (uint32_t i = features.Count() - 1; i > index; --i)
            features[i] = features[i - 1];
        features[index] = {msg->feature, msg->count, msg->used};
    }
    UiMsgAccountFeature ui = {msg->feature, msg->count, msg->used};
    IAcctBroadcast(UI_MSG_ACCOUNT_FEATURE, &ui);
    return 1;
}

uint32_t OnHeroUnlockRemove(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgValue*>(data);
    if (msg->value >= CONST_HEROES) {
        ACCT_REJECT("OnHeroUnlockRemove (hero %u): Unknown hero", msg->value);
        return 1;
    }
    // Whether the bit was set is not checked, so the UI message goes out even for a hero that was
    // not held.
    AccountCliContextGet()->unlocks.heroUnlocks.ClearBit(msg->value);
    uint32_t ui = msg->value;
    IAcctBroadcast(UI_MSG_HERO_UNLOCK_REMOVED, &ui);
    return 1;
}

uint32_t OnPvpUnlockRemove(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgValue*>(data);
    if (msg->value >= ITEM_PVP_UNLOCK_COUNT) {
        ACCT_REJECT("OnPvpUnlockRemove (unlock %u): Unknown unlock", msg->value);
        return 1;
    }
    // Unlike the hero and skill removals, this one sends no UI message when the store reports
    // false.
    if (!IAccountUnlockRemovePvp(&AccountCliContextGet()->unlocks, msg->value))
        return 1;
    uint32_t ui = msg->value;
    IAcctBroadcast(UI_MSG_PVP_UNLOCK_REMOVED, &ui);
    return 1;
}

uint32_t OnSkillUnlockRemove(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgValue*>(data);
    if (msg->value >= SKILLS) {
        ACCT_REJECT("OnSkillUnlockRemove (skill %u): Unknown skill", msg->value);
        return 1;
    }
    AccountCliContextGet()->unlocks.skillUnlocks.ClearBit(msg->value);
    uint32_t ui = msg->value;
    IAcctBroadcast(UI_MSG_SKILL_UNLOCK_REMOVED, &ui);
    return 1;
}

// Needs no range check, since the value is just compared with the stored promotions and an unknown
// one ends the call.
uint32_t OnPromotionRemove(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgValue*>(data);
    AccountCliContext* context = AccountCliContextGet();
    uint32_t index;
    if (!IAcctFindPromotion(context, msg->value, &index))
        return 1;
    TArray<AccountPromotion>& promotions = context->promotions;
    // Closes the gap by moving later records down one by one, which keeps arrival order; swapping
    // in the last record would change which promotion is next.
    for (uint32_t i = index; i + 1 < promotions.Count(); ++i)
        promotions[i] = promotions[i + 1];
    promotions.Shrink(promotions.Count() - 1);
    uint32_t removed = msg->value;
    IAcctBroadcast(UI_MSG_PROMOTION_REMOVED, &removed);
    if (promotions.Count()) {
        // The next promotion starts now, with its whole duration.
        AccountPromotion& first = promotions[0];
        uint32_t now = TimeGetSeconds();
        first.endTime = IAcctTimeAfter(now, first.durationSec);
        UiMsgPromotionStarted ui = {first.promotion, first.durationSec,
                                    IAcctSecondsTo(first.deadlineTime, now), first.deadlineTime};
        IAcctBroadcast(UI_MSG_PROMOTION_STARTED, &ui);
    }
    return 1;
}

// Adds a promotion at the end or, if it is already listed, overwrites it where it stands. A
// repeated message thus keeps its place in the queue but gets new times and cleared warning bits.
uint32_t OnPromotionSet(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgPromotionSet*>(data);
    if (msg->promotion >= ACCOUNT_PROMOTIONS) {
        ACCT_REJECT("OnPromotionSet (promotion %u, duration %u, deadline %u): Unknown promotion",
                    msg->promotion, msg->duration, msg->deadline);
        return 1;
    }
    AccountCliContext* context = AccountCliContextGet();
    uint32_t index;
    AccountPromotion* record = IAcctFindPromotion(context, msg->promotion, &index);
    if (!record) {
        // The new record's index decides below whether it is active, so it is taken from Add; 0
        // means the list was empty.
        index = context->promotions.Add({});
        record = &context->promotions[index];
    }
    uint32_t now = TimeGetSeconds();
    *record = {msg->promotion, msg->duration, IAcctTimeAfter(now, msg->duration),
               IAcctTimeAfter(now, msg->deadline), 0};
    // The active promotion is measured by its running end, a waiting one by its full duration, as
    // its time has not begun; the deadline limits both. With duration 3600 and deadline 1200, left
    // is 1200, so the thresholds 2700 and 1800 count as passed and warnedBits becomes 3.
    uint32_t left = index == 0 ? IAcctSecondsTo(IAcctMin(record->endTime, record->deadlineTime), now)
                               : IAcctMin(msg->duration, now < record->deadlineTime ? msg->deadline : 0);
    // Thresholds already passed are never announced.
    for (uint32_t j = 0; j < ACCT_PROMOTION_THRESHOLDS && left < s_acctPromotionThresholds[j]; ++j)
        record->warnedBits |= 1u << j;
    // A waiting promotion is stored without a message. It is announced when OnPromotionRemove
    // finds it at the front.
    if (index == 0) {
        UiMsgPromotionStarted ui = {record->promotion, left, msg->deadline, record->deadlineTime};
        IAcctBroadcast(UI_MSG_PROMOTION_STARTED, &ui);
    }
    return 1;
}

// Shortens a known promotion and sends the warnings that have come due. Warnings are worked out
// only when this message arrives; no timer here drives them.
uint32_t OnPromotionTime(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgPromotionTime*>(data);
    AccountCliContext* context = AccountCliContextGet();
    uint32_t index;
    AccountPromotion* record = IAcctFindPromotion(context, msg->promotion, &index);
    if (!record)
        return 1;
    uint32_t now = TimeGetSeconds();
    // Only ever shortened: a later end is ignored.
    uint32_t end = IAcctTimeAfter(now, msg->duration);
    // durationSec changes along with endTime, because a waiting promotion is later started from
    // durationSec and would otherwise get its old length back.
    if (end < record->endTime) {
        record->durationSec = msg->duration;
        record->endTime = end;
    }
    // Same split as in OnPromotionSet: running end for the active one, full duration for a waiting
    // one, each limited by the deadline.
    uint32_t left = index == 0
                        ? IAcctSecondsTo(IAcctMin(record->endTime, record->deadlineTime), now)
                        : IAcctMin(IAcctSecondsTo(record->deadlineTime, now), record->durationSec);
    // Sends one warning for each threshold newly passed. With warnedBits 3 and 250 seconds left,
    // 600 and 300 are both passed, so two messages go out, both saying 250; the loop then ends at
    // 60.
    for (uint32_t j = 0; j < ACCT_PROMOTION_THRESHOLDS; ++j) {
        if (record->warnedBits & (1u << j))
            continue;
        if (s_acctPromotionThresholds[j] <= left)
            break;
        // The bit is set before the broadcast, so the same threshold is not announced again by a
        // later message.
        record->warnedBits |= 1u << j;
        UiMsgPromotionWarning ui = {record->promotion, left, 0};
        IAcctBroadcast(UI_MSG_PROMOTION_WARNING, &ui);
    }
    return 1;
}

uint32_t OnAccountText(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgText*>(data);
    // The payload is the text inside the received record, not a copy, so a listener that wants to
    // keep it must copy it.
    IAcctBroadcast(UI_MSG_ACCOUNT_TEXT, msg->text);
    return 1;
}

uint32_t OnHeroUnlock(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgHeroUnlock*>(data);
    if (msg->hero >= CONST_HEROES) {
        ACCT_REJECT("OnHeroUnlock (hero %u, value1 %u, value2 %u, value3 %u, silent %u): "
                    "Unknown hero",
                    msg->hero, msg->value1, msg->value2, msg->value3, msg->silent);
        return 1;
    }
    IAccountUnlockSetBit(&AccountCliContextGet()->unlocks.heroUnlocks, msg->hero);
    if (!msg->silent) {
        UiMsgHeroUnlocked ui = {msg->hero, msg->value1, msg->value2, msg->value3};
        IAcctBroadcast(UI_MSG_HERO_UNLOCKED, &ui);
    }
    return 1;
}

uint32_t OnHeroUnlockList(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgHeroList*>(data);
    // count goes to the store with the full-size array, as it says how many of the words belong to
    // the list.
    IAccountUnlockSetWords(&AccountCliContextGet()->unlocks.heroUnlocks, msg->count, msg->words);
    IAcctBroadcast(UI_MSG_HERO_UNLOCKS, nullptr);
    return 1;
}

uint32_t OnPvpUnlock(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgPvpUnlock*>(data);
    if (msg->unlock >= ITEM_PVP_UNLOCK_COUNT) {
        ACCT_REJECT("OnPvpUnlock (unlock %u, silent %u, words %u): Unknown unlock", msg->unlock,
                    msg->silent, msg->count);
        return 1;
    }
    // Stored before the description is asked for, since that query reads the same store and
    // prefers the account's own words to the constant ones.
    IAccountUnlockSetPvp(&AccountCliContextGet()->unlocks, msg->unlock, msg->count, msg->words);
    if (!msg->silent) {
        UiMsgPvpUnlocked ui = {msg->unlock, 0, 0, ConstItemPvpGetUnlock(msg->unlock)->first};
        AccountCliUnlockGetDescription(msg->unlock, 1, &ui.nameText, &ui.secondText);
        IAcctBroadcast(UI_MSG_PVP_UNLOCKED, &ui);
    }
    return 1;
}

uint32_t OnPvpUnlockListAdd(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgPvpListAdd*>(data);
    if (msg->unlock >= ITEM_PVP_UNLOCK_COUNT) {
        ACCT_REJECT("OnPvpUnlockListAdd (unlock %u, words %u): Unknown unlock", msg->unlock,
                    msg->count);
        return 1;
    }
    // Pieces must come in ascending unlock order. A piece refused here is logged, and the list
    // being received is not announced until its end message.
    if (!IAccountUnlockAddPending(&AccountCliContextGet()->unlocks, msg->unlock, msg->count,
                                  msg->words))
        ACCT_REJECT("OnPvpUnlockListAdd (unlock %u, words %u): Unlock out of ascending order",
                    msg->unlock, msg->count);
    return 1;
}

// Closes the list begun by OnPvpUnlockListAdd. The commit comes first, so a listener told that the
// unlocks are ready reads the finished list.
uint32_t OnPvpUnlockListEnd(const void*, void*) {
    IAccountUnlockCommitPending(&AccountCliContextGet()->unlocks);
    IAcctBroadcast(UI_MSG_PVP_UNLOCKS_READY, nullptr);
    return 1;
}

uint32_t OnSkillUnlock(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgSkillUnlock*>(data);
    if (msg->skill >= SKILLS) {
        ACCT_REJECT("OnSkillUnlock (skill %u, silent %u): Unknown skill", msg->skill,
                    msg->silent);
        return 1;
    }
    IAccountUnlockSetBit(&AccountCliContextGet()->unlocks.skillUnlocks, msg->skill);
    if (!msg->silent) {
        UiMsgSkillUnlocked ui = {msg->skill, 0};
        IAcctBroadcast(UI_MSG_SKILL_UNLOCKED, &ui);
    }
    return 1;
}

uint32_t OnSkillUnlockList(const void* data, void*) {
    auto* msg = static_cast<const AcctMsgSkillList*>(data);
    IAccountUnlockSetWords(&AccountCliContextGet()->unlocks.skillUnlocks, msg->count, msg->words);
    // Carries no payload; a listener gets the new set from AccountCliGetSkillUnlocks.
    IAcctBroadcast(UI_MSG_SKILL_UNLOCKS, nullptr);
    return 1;
}

#undef ACCT_REJECT

// Each array opens with its message id. The table below takes the lengths from the arrays
// themselves, so a changed array needs no second edit there.
const uint32_t s_acctMsg0f[] = {0x0f, 0x204, 0x204, 0x204};
const uint32_t s_acctMsg10[] = {0x10, 0x104};
const uint32_t s_acctMsg11[] = {0x11, 0x204};
const uint32_t s_acctMsg12[] = {0x12, 0x204};
const uint32_t s_acctMsg13[] = {0x13, 0x104};
const uint32_t s_acctMsg14[] = {0x14, 0x104, 0x404, 0x404};
const uint32_t s_acctMsg15[] = {0x15, 0x104, 0x404};
const uint32_t s_acctMsg16[] = {0x16, 0x7a17};
const uint32_t s_acctMsg17[] = {0x17, 0x104, 0x104, 0x404, 0x404, 0x104};
const uint32_t s_acctMsg18[] = {0x18, 0x82b, 0x6};
const uint32_t s_acctMsg19[] = {0x19, 0x204, 0x104, 0x400c, 0x404};
const uint32_t s_acctMsg1a[] = {0x1a, 0x204, 0x400c, 0x404};
const uint32_t s_acctMsg1b[] = {0x1b};
const uint32_t s_acctMsg1c[] = {0x1c, 0x204, 0x104};
const uint32_t s_acctMsg1d[] = {0x1d, 0x802b, 0x6};

// Takes the length from the array's type, so passing a plain pointer fails to compile instead of
// giving a wrong count.
template <size_t N> constexpr uint32_t IAcctWords(const uint32_t (&)[N]) {
    return uint32_t(N);
}

// Handlers share one untyped signature, so pairing an array with the wrong handler would still
// compile and make it read the record by the wrong layout.
const MsgRecvDef s_acctMsgRecv[] = {
    {s_acctMsg0f, IAcctWords(s_acctMsg0f), OnAccountFeature},
    {s_acctMsg10, IAcctWords(s_acctMsg10), OnHeroUnlockRemove},
    {s_acctMsg11, IAcctWords(s_acctMsg11), OnPvpUnlockRemove},
    {s_acctMsg12, IAcctWords(s_acctMsg12), OnSkillUnlockRemove},
    {s_acctMsg13, IAcctWords(s_acctMsg13), OnPromotionRemove},
    {s_acctMsg14, IAcctWords(s_acctMsg14), OnPromotionSet},
    {s_acctMsg15, IAcctWords(s_acctMsg15), OnPromotionTime},
    {s_acctMsg16, IAcctWords(s_acctMsg16), OnAccountText},
    {s_acctMsg17, IAcctWords(s_acctMsg17), OnHeroUnlock},
    {s_acctMsg18, IAcctWords(s_acctMsg18), OnHeroUnlockList},
    {s_acctMsg19, IAcctWords(s_acctMsg19), OnPvpUnlock},
    {s_acctMsg1a, IAcctWords(s_acctMsg1a), OnPvpUnlockListAdd},
    {s_acctMsg1b, IAcctWords(s_acctMsg1b), OnPvpUnlockListEnd},
    {s_acctMsg1c, IAcctWords(s_acctMsg1c), OnSkillUnlock},
    {s_acctMsg1d, IAcctWords(s_acctMsg1d), OnSkillUnlockList},
};

} // namespace

// The table is static: callers borrow the pointer and must not free it.
const MsgRecvDef* AccountMsgGetRecvDefs(uint32_t* count) {
    *count = uint32_t(sizeof(s_acctMsgRecv) / sizeof(s_acctMsgRecv[0]));
    return s_acctMsgRecv;
}

// ---- Queries ----

uint32_t AccountCliGetFeatureCount(uint32_t feature) {
    uint32_t index;
    const AccountFeature* record = IAcctFindFeature(AccountCliContextGet(), feature, &index);
    return record ? record->count : 0;
}

// The comparison comes before the subtraction because both are unsigned: count 3 with used 5 gives
// 0, not 4294967294.
uint32_t AccountCliGetFeatureAvailable(uint32_t feature) {
    uint32_t index;
    const AccountFeature* record = IAcctFindFeature(AccountCliContextGet(), feature, &index);
    return record && record->used < record->count ? record->count - record->used : 0;
}

// Does not look at the clock: the first promotion is reported until it is taken off the list, even
// past its end time.
uint32_t AccountCliGetActivePromotion() {
    const TArray<AccountPromotion>& promotions = AccountCliContextGet()->promotions;
    return promotions.Count() ? promotions[0].promotion : ACCOUNT_PROMOTION_NONE;
}

// Both texts are zeroed before the lookup, so they hold a defined value whatever the description
// call writes.
uint32_t AccountCliUnlockGetDescription(uint32_t unlock, uint32_t flags, uint32_t* nameText,
                                        uint32_t* secondText) {
    ASSERT_MSG(nameText && secondText, "nameText");
    *nameText = 0;
    *secondText = 0;
    AccountUnlockStore& store = AccountCliContextGet()->unlocks;
    uint32_t index;
    if (store.pvpBits.GetBit(unlock)) {
        // A set bit without a matching entry falls through to the constant record. The entry holds
        // an index into pvpWords instead of a pointer, so the address is formed afresh at each
        // call.
        if (const AccountPvpUnlockEntry* entry =
                IAccountUnlockFindPvp(&store.pvpEntries, unlock, &index))
            return ItemCliGetUnlockDescription(unlock, flags, entry->wordCount,
                                               store.pvpWords.Ptr() + entry->firstWord, nameText,
                                               secondText);
    }
    const ConstItemPvpUnlock* record = ConstItemPvpGetUnlock(unlock);
    return ItemCliGetUnlockDescription(unlock, flags, record->modifierCount, record->modifiers,
                                       nameText, secondText);
}

// Returns the live array, not a snapshot, so its bits change with later messages.
const CBitArray& AccountCliGetPvpUnlocks() {
    return AccountCliContextGet()->unlocks.pvpBits;
}

bool AccountCliUnlockIsReady() {
    return AccountCliContextGet()->unlocks.flags & ACCOUNT_UNLOCK_FLAG_PVP_READY;
}

const CBitArray& AccountCliGetSkillUnlocks() {
    return AccountCliContextGet()->unlocks.skillUnlocks;
}

void AccountCliOnConnect() {}

// This function sends no UI message itself, so listeners are not told here that features and
// promotions are gone.
void AccountCliReset() {
    AccountCliContext* context = AccountCliContextGet();
    context->features.Clear();
    IAccountUnlockFreePending(&context->unlocks);
    context->promotions.Clear();
}
