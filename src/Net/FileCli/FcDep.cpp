// Dependency lists. The lists arrive from a server, so nothing in them may stop the
// program: a base given twice, a dependency on a base that has no record and a base
// that needs itself through others are load errors, and the expansion checks again
// rather than trusting what a partial load left behind.
#include "Net/FileCli/FcDep.h"

#include "Base/Os/CritSect.h"
#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>
#include <new>

// Named outside the unnamed namespace: the caller's FcDepSort holds them.
enum : uint8_t {
    FCDEP_SORT_ENTERED = 1, // its dependencies are being listed
    FCDEP_SORT_EMITTED = 2,
};

// One visited base of a walk. FcDepExpand keeps the real file id and an FCDEP_SORT_ state here;
// FcDepCheckGraph reuses the type with a record index in fileId and a colour in state, and leaves
// outLink alone.
struct SortFileDepend : THashKeyVal<uint32_t> { // key: base id
    THashLink<SortFileDepend> hashLink;
    TLink<SortFileDepend> outLink; // emitted records, in emission order
    uint32_t fileId;
    uint8_t state;
};

namespace {

constexpr uint32_t FCDEP_HASH_SLOTS = 2048;

// One loaded record, linked both by base id and in load order. Its dependencies are kept as an
// index and a count, not as a pointer, because the shared array can move while later records are
// added.
struct LookupFileDepend : THashKeyVal<uint32_t> { // key: base id
    THashLink<LookupFileDepend> hashLink;
    TLink<LookupFileDepend> allLink;
    uint32_t fileId;
    uint32_t depCount;
    uint32_t depFirst; // index in the shared dependency array
};

struct FcDepState {
    CCritSect lock;
    THash<LookupFileDepend, THashKeyVal<uint32_t>> fileDeps{
        LinkOffset<LookupFileDepend>(&LookupFileDepend::hashLink), FCDEP_HASH_SLOTS,
        FCDEP_HASH_SLOTS};
    TList<LookupFileDepend> all{LinkOffset<LookupFileDepend>(&LookupFileDepend::allLink)};
    TArray<uint32_t> deps;
    CBlockPool pool;
};

// Never destroyed: the exit clean-up may still empty the lists.
FcDepState& IFcDepState() {
    static FcDepState& state = *new FcDepState;
    return state;
}

// Walks the file's records; `record` gets (file id, base id, count, first word of the
// dependencies) and returns false to stop. The format error, or 0.
template <class F> uint32_t FcDepWalk(uint32_t bytes, const void* data, F record) {
    // The file is read as 32-bit words: a 0, then for each record a file id, a base id, its
    // dependencies and a closing 0. The words 0, 10, 1, 2, 0, 11, 2, 0 give file 10 for base 1
    // with one dependency (2), then file 11 for base 2 with none.
    if (bytes < 4 || !data)
        return FCDEP_ERROR_SHORT;
    const auto* p = static_cast<const uint8_t*>(data);
    if (MemRead32(p))
        return FCDEP_ERROR_FORMAT;
    uint64_t words = bytes / 4;
    uint64_t pos = 1;
    while (pos < words) {
        // One lone word is left, too little for a pair. A pair that ends exactly at the last word
        // passes here and fails below as unterminated, because end then starts out equal to words.
        if (pos + 2 > words)
            return FCDEP_ERROR_SHORT;
        uint32_t fileId = MemRead32(p + pos * 4);
        uint32_t baseId = MemRead32(p + pos * 4 + 4);
        if (!fileId)
            return FCDEP_ERROR_FILE_ID;
        if (!baseId)
            return FCDEP_ERROR_BASE_ID;
        uint64_t first = pos + 2;
        uint64_t end = first;
        while (end < words && MemRead32(p + end * 4))
            ++end;
        if (end == words)
            return FCDEP_ERROR_UNTERMINATED;
        uint32_t error = record(fileId, baseId, uint32_t(end - first), p + first * 4);
        if (error)
            return error;
        pos = end + 1;
    }
    return FCDEP_OK;
}

LookupFileDepend* FcDepFind(FcDepState& state, uint32_t baseId) {
    return state.fileDeps.Find(THashKeyVal<uint32_t>(baseId));
}

// Under the lock: every dependency has a record and no base needs itself. Iterative
// depth-first walk with three colours (0 new, 1 on the path, 2 done).
uint32_t FcDepCheckGraph(FcDepState& state) {
    TArray<LookupFileDepend*> records;
    for (LookupFileDepend* rec = state.all.Head(); rec; rec = state.all.Next(rec))
        records.Add(rec);
    if (!records.Count())
        return FCDEP_OK;
    // Colours by record index; the record's position is found through a side table.
    THash<SortFileDepend, THashKeyVal<uint32_t>> index(
        LinkOffset<SortFileDepend>(&SortFileDepend::hashLink), 64, 1u << 20);
    CBlockPool pool;
    for (uint32_t k = 0; k < records.Count(); ++k) {
        auto* node = new (pool.Alloc(sizeof(SortFileDepend))) SortFileDepend;
        node->SetValue(records[k]->GetValue());
        node->fileId = k; // the record's index
        node->state = 0;
        index.Add(node);
    }
    struct Frame {
        uint32_t record;
        uint32_t next; // the next dependency to look at
    };
    TArray<Frame> stack;
    uint32_t result = FCDEP_OK;
    // Each record not yet coloured starts a walk, so parts of the graph that do not touch each
    // other are all covered. The first error ends both loops.
    for (uint32_t start = 0; start < records.Count() && !result; ++start) {
        SortFileDepend* startNode = index.Find(THashKeyVal<uint32_t>(records[start]->GetValue()));
        if (startNode->state)
            continue;
        startNode->state = 1;
        stack.Add({start, 0});
        while (stack.Count() && !result) {
            // Adding a frame can move the array, so next is advanced before the push and this
            // reference is not used after it.
            Frame& frame = *stack.Top();
            LookupFileDepend* rec = records[frame.record];
            // With its dependencies finished the record leaves the path. Colour 2 keeps a shared
            // base from being taken for a cycle: with 1 needing 2 and 3, and both needing 4, the
            // second visit finds 4 done.
            if (frame.next == rec->depCount) {
                index.Find(THashKeyVal<uint32_t>(rec->GetValue()))->state = 2;
                stack.Shrink(stack.Count() - 1);
                continue;
            }
            uint32_t depBase = state.deps[rec->depFirst + frame.next++];
            SortFileDepend* dep = index.Find(THashKeyVal<uint32_t>(depBase));
            if (!dep) {
                LogMsg(LOG_ERROR, "FcDepLoad: %#x:%#x needs %#x, which has no record",
                       rec->fileId, rec->GetValue(), depBase);
                result = FCDEP_ERROR_MISSING;
            } else if (dep->state == 1) {
                // With 1 needing 2 and 2 needing 1, the walk from 1 reaches 2, whose dependency 1
                // still has colour 1.
                LogMsg(LOG_ERROR, "FcDepLoad: %#x:%#x needs itself through %#x", rec->fileId,
                       rec->GetValue(), depBase);
                result = FCDEP_ERROR_CYCLE;
            } else if (!dep->state) {
                dep->state = 1;
                stack.Add({dep->fileId, 0});
            }
        }
        stack.Shrink(0);
    }
    // Locals go in reverse order of declaration, so the pool would be gone before the table. The
    // nodes are therefore destroyed here, with next read first; their memory goes with the pool.
    for (SortFileDepend* node = index.Head(); node;) {
        SortFileDepend* next = index.Next(node);
        node->~SortFileDepend();
        node = next;
    }
    return result;
}

} // namespace

struct FcDepSort {
    TArray<uintptr_t> stack; // record pointers; bit 0: its dependencies were pushed
    CBlockPool pool;
    THash<SortFileDepend, THashKeyVal<uint32_t>> visited{
        LinkOffset<SortFileDepend>(&SortFileDepend::hashLink), 64, 1u << 20};
    TList<SortFileDepend> out{LinkOffset<SortFileDepend>(&SortFileDepend::outLink)};

    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    // Empties the work space after an expansion, failed or not, and gives the nodes back to the
    // pool for the next one. After an error the stack still holds record pointers, which must not
    // outlive the lock they were taken under.
    void Reset() {
        for (SortFileDepend* node = visited.Head(); node;) {
            SortFileDepend* next = visited.Next(node);
            node->~SortFileDepend();
            pool.Free(node);
            node = next;
        }
        stack.Shrink(0);
    }
    ~FcDepSort() { Reset(); }
};

uint32_t FcDepLoad(uint32_t bytes, const void* data) {
    FcDepState& state = IFcDepState();
    CCritSectLock lock(state.lock);
    uint32_t reserve = state.deps.Count() + (bytes < 4 ? 0 : bytes / 4);
    state.deps.SetCount(reserve, state.deps.Count());
    uint32_t error = FcDepWalk(bytes, data, [&state](uint32_t fileId, uint32_t baseId,
                                                     uint32_t count, const uint8_t* list) {
        // The lookup covers earlier loads too, so loading a list again without FcDepEmpty first
        // fails at its first record whose base is already there.
        if (FcDepFind(state, baseId)) {
            LogMsg(LOG_ERROR, "FcDepLoad: base %#x has a second record (%#x)", baseId, fileId);
            return uint32_t(FCDEP_ERROR_DUPLICATE);
        }
        auto* rec = new (state.pool.Alloc(sizeof(LookupFileDepend))) LookupFileDepend;
        rec->SetValue(baseId);
        rec->fileId = fileId;
        rec->depCount = count;
        rec->depFirst = state.deps.Count();
        for (uint32_t k = 0; k < count; ++k)
            state.deps.Add(MemRead32(list + 4 * k));
        state.fileDeps.Add(rec);
        state.all.LinkTail(rec);
        return uint32_t(FCDEP_OK);
    });
    state.deps.SetAlloc(state.deps.Count(), state.deps.Count());
    // The graph check waits for the whole file because a record may name a base that comes later
    // in it. Its errors remove nothing: the records stay loaded.
    if (!error)
        error = FcDepCheckGraph(state);
    return error;
}

uint32_t FcDepExpand(TArray<FcDepEntry>* entries, FcDepSort** stateOut, bool noDependencies) {
    ASSERT_MSG(entries && stateOut, "entries && stateOut");
    if (!*stateOut)
        *stateOut = new FcDepSort;
    FcDepSort& sort = **stateOut;
    FcDepState& state = IFcDepState();
    CCritSectLock lock(state.lock);

    // Pushed last to first, so the first entry is popped first. With noDependencies the mark is
    // set from the start, which sends each record straight to the emitting step.
    for (uint32_t k = entries->Count(); k--;) {
        LookupFileDepend* rec = FcDepFind(state, (*entries)[k].baseId);
        if (!rec)
            continue;
        auto ref = reinterpret_cast<uintptr_t>(rec);
        ASSERT_MSG((ref & 1) == 0, "((unsigned_ptr) dep & PTRFLAGBIT) == 0");
        sort.stack.Add(noDependencies ? ref | 1 : ref);
    }

    uint32_t error = FCDEP_OK;
    while (sort.stack.Count() && !error) {
        uintptr_t ref = *sort.stack.Top();
        sort.stack.Shrink(sort.stack.Count() - 1);
        auto* rec = reinterpret_cast<LookupFileDepend*>(ref & ~uintptr_t(1));
        SortFileDepend* node = sort.visited.Find(THashKeyVal<uint32_t>(rec->GetValue()));
        // First meeting of a record that has dependencies. It goes back on the stack marked, with
        // its dependencies above it, and is emitted when the marked reference comes up again. If
        // base 1 needs 2 and 3, which need nothing, the stack becomes 1 marked, 2, 3 and the order
        // comes out as 3, 2, 1.
        if (!(ref & 1) && rec->depCount) {
            if (node) {
                // Done already: its dependencies were listed before it. On the path
                // still: a cycle the load check did not see (a partial load).
                if (node->state == FCDEP_SORT_ENTERED) {
                    LogMsg(LOG_ERROR, "FcDep (%#x:%#x): needs itself", rec->fileId,
                           rec->GetValue());
                    error = FCDEP_ERROR_CYCLE;
                }
                continue;
            }
            node = new (sort.pool.Alloc(sizeof(SortFileDepend))) SortFileDepend;
            node->SetValue(rec->GetValue());
            node->fileId = rec->fileId;
            node->state = FCDEP_SORT_ENTERED;
            sort.visited.Add(node);
            sort.stack.Add(ref | 1);
            for (uint32_t d = 0; d < rec->depCount; ++d) {
                uint32_t depBase = state.deps[rec->depFirst + d];
                LookupFileDepend* dep = FcDepFind(state, depBase);
                if (!dep) {
                    LogMsg(LOG_ERROR, "FcDep (%#x, %#x:%#x)", depBase, rec->fileId,
                           rec->GetValue());
                    error = FCDEP_ERROR_MISSING;
                    break;
                }
                sort.stack.Add(reinterpret_cast<uintptr_t>(dep));
            }
            continue;
        }
        // A base given twice, or needed by several others, is listed at its first emission and
        // skipped here later.
        if (node && node->state == FCDEP_SORT_EMITTED)
            continue;
        // No node yet: a record without dependencies, or one marked from the start by
        // noDependencies. A marked reference pushed by the walk already has its node.
        if (!node) {
            node = new (sort.pool.Alloc(sizeof(SortFileDepend))) SortFileDepend;
            node->SetValue(rec->GetValue());
            node->fileId = rec->fileId;
            sort.visited.Add(node);
        }
        node->state = FCDEP_SORT_EMITTED;
        sort.out.LinkTail(node);
    }

    // Emptied before the result is looked at, so an error leaves the caller no partial list.
    entries->Shrink(0);
    if (!error) {
        for (SortFileDepend* node = sort.out.Head(); node; node = sort.out.Next(node))
            entries->Add({node->fileId, node->GetValue()});
    }
    sort.Reset();
    return error;
}

void FcDepFreeSort(FcDepSort* state) {
    delete state;
}

void FcDepGetAll(TArray<FcDepEntry>* out) {
    FcDepState& state = IFcDepState();
    CCritSectLock lock(state.lock);
    for (LookupFileDepend* rec = state.all.Head(); rec; rec = state.all.Next(rec))
        out->Add({rec->fileId, rec->GetValue()});
}

// Same walk as FcDepLoad but without the shared state, so no lock is needed. Duplicate bases are
// passed on as they stand and the dependencies are not looked at.
uint32_t FcDepReadPairs(uint32_t bytes, const void* data, TArray<FcDepEntry>* out) {
    return FcDepWalk(bytes, data, [out](uint32_t fileId, uint32_t baseId, uint32_t,
                                        const uint8_t*) {
        out->Add({fileId, baseId});
        return uint32_t(FCDEP_OK);
    });
}

void FcDepEmpty() {
    FcDepState& state = IFcDepState();
    CCritSectLock lock(state.lock);
    for (LookupFileDepend* rec = state.all.Head(); rec;) {
        LookupFileDepend* next = state.all.Next(rec);
        rec->~LookupFileDepend();
        state.pool.Free(rec);
        rec = next;
    }
    // Must go with the records: depFirst of later records counts from the array's new start.
    state.deps.Clear();
}
