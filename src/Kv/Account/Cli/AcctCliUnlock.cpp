/*
 * Keeps PvP unlocks as a bit set for membership, an entry array sorted by unlock, and one shared
 * word array in which each entry owns a run given by first word and count. Single changes edit
 * these live arrays in place and may end by packing the words. A whole list is instead gathered in
 * a parallel pending set, appended in ascending order, and then moved over the live one in a
 * single commit.
 */
#include "Kv/Account/Cli/AcctCliUnlock.h"

#include "Base/Rtl/Mem.h"

namespace {

// Replaced runs stay in the word array unreferenced until they outnumber the
// referenced words; then the live runs are packed in entry order, so repeated
// replacements cannot grow the array without bound.
void IAcctUnlockCompact(AccountUnlockStore* store) {
    uint64_t referenced = 0;
    for (const AccountPvpUnlockEntry& entry : store->pvpEntries)
        referenced += entry.wordCount;
    // Unreferenced words may equal the referenced ones but not exceed them. One entry of 2 words
    // replaced by 3 leaves 5 words, 3 referenced and 2 dead, so nothing moves; replaced next by 1
    // word, it leaves 6 with 5 dead, and the array is packed down to 1.
    if (store->pvpWords.Count() - referenced <= referenced)
        return;
    TArray<uint32_t> packed(64);
    for (AccountPvpUnlockEntry& entry : store->pvpEntries) {
        uint32_t first = packed.Count();
        packed.Add(store->pvpWords.Ptr() + entry.firstWord, entry.wordCount);
        entry.firstWord = first;
    }
    store->pvpWords = static_cast<TArray<uint32_t>&&>(packed);
}

} // namespace

void IAccountUnlockSetBit(CBitArray* bits, uint32_t bit) {
    bits->SetBits(bit, 1, 1);
}

void IAccountUnlockSetWords(CBitArray* bits, uint32_t count, const uint32_t* words) {
    bits->SetCount(count);
    // With a count of 0 the set ends up empty and the words pointer is not read.
    if (count)
        MemCopy(bits->Ptr(), words, size_t(count) * sizeof(uint32_t));
}

// Lower-bound search: the index is the first entry not below the unlock, also when null is
// returned. Among unlocks 3, 7, 9 a search for 8 ends at index 2, where 8 would be inserted.
AccountPvpUnlockEntry* IAccountUnlockFindPvp(TArray<AccountPvpUnlockEntry>* entries,
                                             uint32_t unlock, uint32_t* index) {
    uint32_t low = 0, high = entries->Count();
    while (low < high) {
        uint32_t mid = low + (high - low) / 2;
        if ((*entries)[mid].unlock < unlock)
            low = mid + 1;
        else
            high = mid;
    }
    *index = low;
    return low < entries->Count() && (*entries)[low].unlock == unlock ? &(*entries)[low]
                                                                      : nullptr;
}

void IAccountUnlockSetPvp(AccountUnlockStore* store, uint32_t unlock, uint32_t count,
                          const uint32_t* words) {
    IAccountUnlockSetBit(&store->pvpBits, unlock);
    uint32_t index;
    AccountPvpUnlockEntry* entry = IAccountUnlockFindPvp(&store->pvpEntries, unlock, &index);
    // A run of the same length is overwritten where it lies, so no words are orphaned and packing
    // is not needed.
    if (entry && entry->wordCount == count) {
        if (count)
            MemCopy(store->pvpWords.Ptr() + entry->firstWord, words, size_t(count) * 4);
        return;
    }
    uint32_t first = store->pvpWords.Count();
    store->pvpWords.Add(words, count);
    if (entry) {
        entry->firstWord = first;
        entry->wordCount = count;
    } else {
        TArray<AccountPvpUnlockEntry>& entries = store->pvpEntries;
        entries.SetCount(entries.Count() + 1);
        // Shifts from the end down, so no entry is overwritten before it has been copied.
        for (uint32_t i = entries.Count() - 1; i > index; --i)
            entries[i] = entries[i - 1];
        entries[index] = {unlock, first, count};
    }
    IAcctUnlockCompact(store);
}

bool IAccountUnlockRemovePvp(AccountUnlockStore* store, uint32_t unlock) {
    // The bit alone decides the result; the entry is looked up only after it.
    if (!store->pvpBits.GetBit(unlock))
        return false;
    store->pvpBits.ClearBit(unlock);
    uint32_t index;
    if (IAccountUnlockFindPvp(&store->pvpEntries, unlock, &index)) {
        TArray<AccountPvpUnlockEntry>& entries = store->pvpEntries;
        for (uint32_t i = index; i + 1 < entries.Count(); ++i)
            entries[i] = entries[i + 1];
        entries.Shrink(entries.Count() - 1);
        IAcctUnlockCompact(store);
    }
    return true;
}

bool IAccountUnlockAddPending(AccountUnlockStore* store, uint32_t unlock, uint32_t count,
                              const uint32_t* words) {
    // The live list is searched by bisection: it must arrive in ascending order.
    if (store->pendingEntries.Count() && store->pendingEntries.Top()->unlock >= unlock)
        return false;
    IAccountUnlockSetBit(&store->pendingBits, unlock);
    // The run's start is the word count before its words are appended, so this must precede the
    // next line.
    store->pendingEntries.Add({unlock, store->pendingWords.Count(), count});
    store->pendingWords.Add(words, count);
    return true;
}

void IAccountUnlockCommitPending(AccountUnlockStore* store) {
    // Entries hold offsets into their own word array, so words and entries have to be replaced
    // together.
    store->pvpWords = static_cast<TArray<uint32_t>&&>(store->pendingWords);
    store->pvpEntries = static_cast<TArray<AccountPvpUnlockEntry>&&>(store->pendingEntries);
    store->pvpBits = static_cast<CBitArray&&>(store->pendingBits);
    store->flags |= ACCOUNT_UNLOCK_FLAG_PVP_READY;
}

void IAccountUnlockFreePending(AccountUnlockStore* store) {
    store->pendingWords.Clear();
    store->pendingEntries.Clear();
    store->pendingBits.Clear();
}
