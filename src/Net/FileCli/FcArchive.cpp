// The file client's archive side: whether a file is present, the old version kept as
// the base of a delta, and each received file checked, expanded and stored, in
// priority order on a background list (its timer) and a client list (maps, on the
// client's event context). Data that cannot be expanded now is parked in stream 255.
#include "Net/FileCli/FcArchive.h"

// The archive's file layer exists on Windows only.
#if defined(_WIN32)

#include "Base/Os/CritSect.h"
#include "Base/Os/Io.h"
#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtApi.h"

#include <algorithm>
#include <cstring>

namespace {

// Set in an id, this bit names the kept old version of that file, which a later delta can
// decompress against.
constexpr uint32_t FCARC_OLD_BIT = FILE_ID_RESERVED_BIT;
// Set until getFlags has seen the expanded data; its answer then replaces the whole value.
constexpr uint32_t FCARC_UNCLASSIFIED = 0x80000000;
constexpr uint32_t FCARC_SLOTS = 2048;
// The timer's delay after a pass that found nothing to do; FcArcWake cuts it short when work turns
// up.
constexpr int32_t FCARC_IDLE_MS = 255;

// Indexes into lists, markers and passRunning.
enum : uint32_t { FCARC_BG = 0, FCARC_CLIENT = 1 };

// The downloader's expansion classes.
constexpr uint32_t FCARC_BLOAT_CLIENT = 1;
// Such a file is put off while the defer mode is on.
constexpr uint32_t FCARC_BLOAT_EXPENSIVE = 2;

// FcArcWork: nothing done, waiting for the archive, one record finished.
enum : uint32_t { FCARC_WORK_NONE = 0, FCARC_WORK_WAIT = 2, FCARC_WORK_DONE = 3 };

// What FcArcStep tells the pass: leave the record where it is (or free it at shut-down), free it,
// end the pass and come back to it, or move it to the client list.
enum : uint32_t {
    FCARC_STEP_NOTHING = 0,
    FCARC_STEP_FINISHED = 1,
    FCARC_STEP_WAIT = 2,
    FCARC_STEP_TO_CLIENT = 3,
};

// One file that is wanted but not yet in the archive. It sits in the hash by file id and in
// exactly one work list until FcArcFree, and it owns data.
struct FcArchiveRecord : THashKeyVal<uint32_t> {
    TLink<FcArchiveRecord> workLink;
    uint32_t priority;
    THashLink<FcArchiveRecord> hashLink;
    uint32_t fileId; // 0: a segment marker
    uint32_t baseId;
    // Archive id the received data is a delta against, 0 for none. First a proposal from
    // FcArcFindDeltaBase, then overwritten with the version the arriving file was really made
    // from.
    uint32_t deltaBase;
    // The park stream holds the data; data may be null meanwhile, or be a copy loaded from it.
    bool savedDataOnDisk;
    bool busy;    // its step runs with the lock released
    bool dropped; // given up while busy: freed after the step
    // The list workLink is on; FcArcFree unlinks from this one, so it changes only through
    // FcArcPlace.
    uint32_t list;
    uint32_t checksum;
    uint32_t expandedBytes;
    // While it is not 0 it is also the size of data; after that the size is expandedBytes.
    uint32_t compressedBytes; // 0 once expanded
    // Not null between the steps of a stepwise expansion, which then has to be carried on with the
    // same data and newData.
    DnBloatState* incrementalBloat;
    // What the expansion made so far: a stepwise one adds to it over several steps.
    TArray<uint8_t> newData{};
    uint8_t* data;
    uint32_t bloatFlags;
};

// Shared by the timer and the client context. The lock guards the lists, the hash and the mode; it
// is released while a record's step runs, and the record's busy flag protects it for that time.
struct FcArchiveState {
    CCritSect lock;
    CExeFileArchive* archive = nullptr;
    const FileCliBloatProcs* bloat = nullptr;
    // Null when set up outside any event context, and again once that context has closed.
    EventContext* clientContext = nullptr;
    IoTimer* timer = nullptr;
    // Records of a lower priority are not expanded; their data is parked on arrival.
    uint32_t threshold = 0;
    bool defer = false;
    // One pass per list at a time: the lock alone does not ensure it, since a pass releases it
    // during each step.
    bool passRunning[2] = {};
    THash<FcArchiveRecord, THashKeyVal<uint32_t>> pending{
        LinkOffset<FcArchiveRecord>(&FcArchiveRecord::hashLink), FCARC_SLOTS, FCARC_SLOTS};
    TList<FcArchiveRecord> lists[2];
    // Per list, the end of each priority's segment; the list runs 2, marker 2, 1, ...
    FcArchiveRecord markers[2][FILECLI_NUM_PRIORITY] = {};

    // Counting p down while linking at the tail leaves marker 2, marker 1, marker 0 in each list.
    // The markers are never unlinked, so every priority has a fixed place to insert before, even
    // when its segment is empty.
    FcArchiveState() {
        for (uint32_t l = 0; l < 2; ++l) {
            lists[l].SetLinkOffset(LinkOffset<FcArchiveRecord>(&FcArchiveRecord::workLink));
            for (uint32_t p = FILECLI_NUM_PRIORITY; p--;) {
                markers[l][p].workLink.InitUnlinked();
                markers[l][p].list = l;
                markers[l][p].priority = p;
                lists[l].LinkTail(&markers[l][p]);
            }
        }
    }
};

// Made on first use and never deleted, so no destructor runs at exit while a late callback could
// still use it.
FcArchiveState& FcArcModule() {
    static FcArchiveState& state = *new FcArchiveState;
    return state;
}

// Called with the lock held, because FcArchiveDestroy clears the timer under it. Does nothing
// before the timer exists or after it is gone.
void FcArcWake() {
    FcArchiveState& m = FcArcModule();
    if (m.timer)
        IoTimerSet(m.timer, 0, 0);
}

// Linking before the marker puts the record last in its priority's segment, so equal priorities
// run first come, first served. Set rec->priority first. It also moves a record that is already
// linked, after a priority or list change.
void FcArcPlace(FcArchiveRecord* rec, uint32_t list) {
    FcArchiveState& m = FcArcModule();
    rec->list = list;
    m.lists[list].Link(rec, LIST_LINK_BEFORE, &m.markers[list][rec->priority]);
}

FcArchiveRecord* FcArcFind(uint32_t fileId) {
    return FcArcModule().pending.Find(THashKeyVal<uint32_t>(fileId));
}

// Not for a busy record, whose step is still using it without the lock; set dropped instead.
// Parked data stays in the archive, where a later FcArchiveQuery finds it.
void FcArcFree(FcArchiveRecord* rec) {
    FcArchiveState& m = FcArcModule();
    m.lists[rec->list].Unlink(rec);
    m.pending.Remove(rec);
    MemFree(rec->data);
    delete rec;
}

// The data alone is not enough: the ids linked to it must run exactly from the base to the file.
// For base 5000 and file 9000 the range must be 5000..9000; a file stored but not yet linked to
// its base counts as absent.
bool FcArcPresent(uint32_t fileId, uint32_t baseId) {
    CExeFileArchive* a = FcArcModule().archive;
    uint32_t lo = 0, hi = 0;
    if (!ExeFileExists(a, fileId, 0) || !ExeFileGetLinkRange(a, fileId, &lo, &hi))
        return false;
    return lo == std::min(baseId, fileId) && hi == std::max(baseId, fileId);
}

void FcArcKeepAsOld(uint32_t id) {
    CExeFileArchive* a = FcArcModule().archive;
    // Link before delete: the other way round, data with no other id would be lost.
    ExeFileLink(a, id | FCARC_OLD_BIT, id);
    ExeFileDelete(a, id);
}

// The old version to decompress against, after clearing foreign links and newer
// versions out of the base's slots.
uint32_t FcArcFindDeltaBase(uint32_t fileId, uint32_t baseId) {
    CExeFileArchive* a = FcArcModule().archive;
    // The base's own slot is cleared first, then the slot of its old version. With base 5000,
    // stored file 7000 and wanted file 9000, the first passes rename 5000 and 7000 to their old
    // ids, and the old slot then yields 7000 with the old bit as the delta base.
    uint32_t slot = baseId;
    // Each pass deletes or moves an id, so the ids run out; the bound is a guard.
    for (uint32_t guard = 0; guard < 64; ++guard) {
        uint32_t lo, hi;
        if (!ExeFileGetLinkRange(a, slot, &lo, &hi)) {
            // The old slot is empty too, so there is nothing to decompress against and the whole
            // file is needed.
            if (slot & FCARC_OLD_BIT)
                return 0;
            slot = baseId | FCARC_OLD_BIT;
            continue;
        }
        // Compared without the old bit, so a kept version ranks by its plain id.
        uint32_t l = lo & ~FCARC_OLD_BIT, h = hi & ~FCARC_OLD_BIT;
        // Ids below the base or above the wanted file do not belong in this range and are
        // unlinked, one per pass, after which the range is read again.
        if (l < baseId) {
            ExeFileDelete(a, lo);
        } else if (h > fileId) {
            ExeFileDelete(a, hi);
        } else if (!(lo & FCARC_OLD_BIT) && lo != fileId) {
            FcArcKeepAsOld(lo);
        } else if (!(hi & FCARC_OLD_BIT) && hi != fileId) {
            // The wanted file's own id is exempt from renaming; the other plain ids become old
            // versions.
            FcArcKeepAsOld(hi);
        } else if (hi == fileId) {
            // The wanted file itself is the highest id here, so there is no older version to
            // offer.
            return 0;
        } else if (!ExeFileExists(a, hi, 0)) {
            // An id without a main stream has no data to serve as a base.
            ExeFileDelete(a, hi);
        } else {
            // The highest version below the wanted file wins; if the top id is the wanted number
            // itself, the lowest is tried.
            return h < fileId ? hi : (l < fileId ? lo : 0);
        }
    }
    return 0;
}

// Expands {file, base} through the lists and raises every record among them.
bool FcArcRaise(FcDepSort** state, FcArchiveRecord* rec, uint32_t priority) {
    // Priorities only go up here, and the early return saves expanding the lists again for a
    // record already raised.
    if (rec->priority >= priority)
        return false;
    TArray<FcDepEntry> entries;
    entries.Add({rec->fileId, rec->baseId});
    FcDepExpand(&entries, state, false);
    // Added again after the expansion so that the record itself is raised whatever the expansion
    // left in the list. A repeated entry is harmless: its priority is already up, so it is not
    // moved twice.
    entries.Add({rec->fileId, rec->baseId});
    for (const FcDepEntry& e : entries) {
        FcArchiveRecord* r = e.fileId ? FcArcFind(e.fileId) : nullptr;
        if (r && r->priority < priority) {
            r->priority = priority;
            FcArcPlace(r, r->list);
        }
    }
    return true;
}

void FcArcSaveData(FcArchiveRecord* rec) {
    if (!rec->data)
        return;
    // Data loaded from the park stream is still there, so only the memory has to be released.
    if (!rec->savedDataOnDisk) {
        uint32_t dataBytes = rec->compressedBytes ? rec->compressedBytes : rec->expandedBytes;
        // The trailer starts on a 4-byte boundary: 1001 data bytes are padded with zeros to 1004
        // and the trailer follows there. The true size comes back from the trailer's own fields.
        uint32_t padded = (dataBytes + 3) & ~3u;
        uint32_t total = padded + uint32_t(sizeof(FcParkedTrailer));
        uint8_t* out = static_cast<uint8_t*>(MemAlloc(total));
        std::memcpy(out, rec->data, dataBytes);
        std::memset(out + dataBytes, 0, padded - dataBytes);
        FcParkedTrailer trailer = {rec->checksum, rec->expandedBytes, rec->compressedBytes};
        std::memcpy(out + padded, &trailer, sizeof(trailer));
        uint32_t opened = 0;
        CExeFileArchive* a = FcArcModule().archive;
        ExeFileWrite(a, rec->fileId, FCARCHIVE_PARK_STREAM, out, total, 0, &opened);
        ExeFileClose(a, rec->fileId, FCARCHIVE_PARK_STREAM, &opened);
        MemFree(out);
        rec->savedDataOnDisk = true;
    }
    MemFree(rec->data);
    rec->data = nullptr;
}

// The parked data back in memory; false when it is gone or not valid.
bool FcArcLoadParked(FcArchiveRecord* rec) {
    CExeFileArchive* a = FcArcModule().archive;
    uint32_t opened = 0;
    if (!ExeFileOpen(a, rec->fileId, FCARCHIVE_PARK_STREAM, FILE_OPEN_READ, &opened))
        return false;
    uint32_t bytes = 0;
    const uint8_t* p =
        static_cast<const uint8_t*>(ExeFileLockData(a, rec->fileId, FCARCHIVE_PARK_STREAM, &bytes));
    // Strictly more than the trailer, so that at least one byte of data precedes it and the
    // subtraction below cannot wrap.
    bool ok = bytes > sizeof(FcParkedTrailer);
    FcParkedTrailer t = {};
    if (ok) {
        std::memcpy(&t, p + bytes - sizeof(t), sizeof(t));
        uint32_t dataBytes = t.compressedBytes ? t.compressedBytes : t.expandedBytes;
        // The stream is on the player's disk: it meets the file header's limits again.
        ok = dataBytes && dataBytes <= bytes - sizeof(t) && t.expandedBytes &&
             t.expandedBytes <= FCSRV_MAX_FILE_BYTES && t.compressedBytes <= t.expandedBytes;
        if (ok) {
            // The record is touched only once the trailer has passed, so a bad stream leaves it as
            // it was.
            rec->checksum = t.checksum;
            rec->expandedBytes = t.expandedBytes;
            rec->compressedBytes = t.compressedBytes;
            rec->data = static_cast<uint8_t*>(MemAlloc(dataBytes));
            std::memcpy(rec->data, p, dataBytes);
        }
    }
    ExeFileUnlockData(p);
    ExeFileClose(a, rec->fileId, FCARCHIVE_PARK_STREAM, &opened);
    if (!ok)
        LogMsg(LOG_ERROR, "FileCli: parked data of %#x is not valid (%u bytes)", rec->fileId,
               bytes);
    return ok;
}

// Pairs sorted by base id for binary search. Find relies on that order, so code that fills pairs
// directly, as FcArchiveSync does, must sort them itself.
struct FcArcPairs {
    TArray<FcDepEntry> pairs;
    void Read(uint32_t bytes, const void* data) {
        FcDepReadPairs(bytes, data, &pairs);
        std::sort(pairs.begin(), pairs.end(),
                  [](const FcDepEntry& a, const FcDepEntry& b) { return a.baseId < b.baseId; });
    }
    const FcDepEntry* Find(uint32_t baseId) const {
        const FcDepEntry* it = std::lower_bound(
            pairs.begin(), pairs.end(), baseId,
            [](const FcDepEntry& e, uint32_t base) { return e.baseId < base; });
        return it != pairs.end() && it->baseId == baseId ? it : nullptr;
    }
};

// Bases the new list drops lose their files, so nothing stale stays behind.
void FcArcDropRemovedBases(uint32_t oldBytes, const void* oldData, uint32_t newBytes,
                           const void* newData) {
    CExeFileArchive* a = FcArcModule().archive;
    FcArcPairs oldPairs, newPairs;
    oldPairs.Read(oldBytes, oldData);
    newPairs.Read(newBytes, newData);
    for (const FcDepEntry& e : oldPairs.pairs) {
        if (newPairs.Find(e.baseId))
            continue;
        // The file and its base, each under its plain id and its old-version id. A base that the
        // new list merely gives another file is not touched.
        const uint32_t ids[4] = {e.fileId, e.baseId, e.fileId | FCARC_OLD_BIT,
                                 e.baseId | FCARC_OLD_BIT};
        for (uint32_t id : ids) {
            // A zero id in a pair means no file, with or without the old bit.
            if (id & ~FCARC_OLD_BIT)
                ExeFileDelete(a, id);
        }
    }
}

bool FcArcDecompress(FcArchiveRecord* rec) {
    CExeFileArchive* a = FcArcModule().archive;
    // Compressed data larger than its result is refused before any buffer is allocated.
    bool ok = rec->compressedBytes <= rec->expandedBytes;
    uint32_t opened = 0, oldBytes = 0;
    const void* oldData = nullptr;
    if (ok && rec->deltaBase && ExeFileOpen(a, rec->deltaBase, 0, FILE_OPEN_READ, &opened))
        oldData = ExeFileLockData(a, rec->deltaBase, 0, &oldBytes);
    uint8_t* out = nullptr;
    if (ok) {
        out = static_cast<uint8_t*>(MemAlloc(rec->expandedBytes));
        ok = CmpDecompress(out, rec->expandedBytes, rec->data, rec->compressedBytes, oldData,
                           oldBytes);
    }
    if (ok) {
        // The checksum covers the contents and then the file id, low byte first (0x01020304 adds
        // 04 03 02 01), so correct contents delivered under the wrong id fail as well.
        uint8_t idBytes[4] = {uint8_t(rec->fileId), uint8_t(rec->fileId >> 8),
                              uint8_t(rec->fileId >> 16), uint8_t(rec->fileId >> 24)};
        uint32_t crc = CrcCompute(CrcCompute(0, out, rec->expandedBytes), idBytes, 4);
        ok = crc == rec->checksum;
        if (!ok)
            LogMsg(LOG_ERROR, "FileCli: file %#x checksum %#x, expected %#x", rec->fileId, crc,
                   rec->checksum);
    } else {
        LogMsg(LOG_ERROR, "FileCli: file %#x does not decompress (%u of %u bytes, delta %#x)",
               rec->fileId, rec->compressedBytes, rec->expandedBytes, rec->deltaBase);
    }
    bool depList =
        rec->baseId == FILECLI_BASE_DEPLIST || rec->baseId == FILECLI_BASE_DEPLIST_OLD;
    // Only after the checksum has passed, since a damaged list would delete good files, and before
    // the old list is unlocked, since it is read here.
    if (ok && depList && oldData)
        FcArcDropRemovedBases(oldBytes, oldData, rec->expandedBytes, out);
    if (oldData)
        ExeFileUnlockData(oldData);
    ExeFileClose(a, rec->deltaBase, 0, &opened);
    rec->deltaBase = 0;
    MemFree(rec->data);
    rec->data = nullptr;
    if (ok) {
        rec->data = out;
        // Marks data as expanded, so a later step goes past decompression and FcArcSaveData takes
        // its size from expandedBytes.
        rec->compressedBytes = 0;
        return true;
    }
    MemFree(out);
    // The parked copy is as bad as what was loaded from it; left there, it would be picked up
    // again instead of a new transfer.
    if (rec->savedDataOnDisk)
        ExeFileDelete(a, rec->fileId);
    rec->savedDataOnDisk = false;
    FcApiRerequest(rec->fileId, rec->baseId);
    return false;
}

// True once the file is written.
bool FcArcWriteFile(FcArchiveRecord* rec, bool defer, bool finishing) {
    FcArchiveState& m = FcArcModule();
    CExeFileArchive* a = m.archive;
    // First step only. A continued expansion must keep the output it has made so far. The delete
    // also removes the parked copy, so from here until the write the data exists only in memory.
    if (!rec->incrementalBloat) {
        rec->deltaBase = 0;
        rec->savedDataOnDisk = false;
        ExeFileDelete(a, rec->fileId);
        rec->newData.Clear();
    }
    TArray<uint8_t>& newData = rec->newData;
    uint32_t failed = 0;
    // With a null state pointer the expansion cannot leave anything open and ends in this one
    // call. Stepwise work is allowed only in defer mode, or to carry on one already begun.
    DnBloatState** state = rec->incrementalBloat || defer ? &rec->incrementalBloat : nullptr;
    m.bloat->bloat(rec->fileId, rec->expandedBytes, rec->data, &failed, &newData, state);
    while (rec->incrementalBloat) {
        // Between steps the record keeps its state and its place; the next pass comes back here.
        // At shut-down there is no next pass, so the loop runs to the end.
        if (!finishing)
            return false;
        m.bloat->bloat(rec->fileId, rec->expandedBytes, rec->data, &failed, &newData, state);
    }
    // The record is emptied before the new request, because FcArchiveFileArrived refuses a file
    // for a record that still holds data.
    if (failed) {
        newData.Clear();
        MemFree(rec->data);
        rec->data = nullptr;
        rec->savedDataOnDisk = false;
        FcApiRerequest(rec->fileId, rec->baseId);
        return false;
    }
    // An expansion that produced nothing means the file is stored as it arrived.
    const void* out = newData.Count() ? newData.Ptr() : rec->data;
    uint32_t outBytes = newData.Count() ? newData.Count() : rec->expandedBytes;
    uint32_t opened = 0;
    ExeFileWrite(a, rec->fileId, 0, out, outBytes, 0, &opened);
    ExeFileClose(a, rec->fileId, 0, &opened);
    uint32_t lo, hi;
    // Ids above the new file leave the old base's group, highest first. The range is read afresh
    // each time, and the loop also ends when the old base id itself has been deleted.
    while (ExeFileGetLinkRange(a, rec->baseId | FCARC_OLD_BIT, &lo, &hi) && hi > rec->fileId)
        ExeFileDelete(a, hi);
    // Linked only after the data is written, so the base id never leads to an unwritten file. This
    // link is what makes FcArcPresent true from now on; a file that is its own base needs none.
    if (rec->baseId != rec->fileId && !ExeFileLink(a, rec->baseId, rec->fileId))
        LogMsg(LOG_ERROR, "FileCli: base %#x not linked to %#x", rec->baseId, rec->fileId);
    if (rec->baseId == FILECLI_BASE_DEPLIST || rec->baseId == FILECLI_BASE_DEPLIST_OLD) {
        ASSERT_MSG(!newData.Bytes(), "!newData.Bytes()");
        // The list is handed on from rec->data, which is why no separate expansion output may
        // exist for it.
        uint32_t error = FcApiOnDependencyFile(rec->baseId, rec->expandedBytes, rec->data);
        FileCliReportCorrupt(rec->fileId, rec->baseId, error);
    }
    return true;
}

uint32_t FcArcStep(FcArchiveRecord* rec, bool defer, bool finishing) {
    FcArchiveState& m = FcArcModule();
    // At shut-down only a half-done expansion is carried through. Anything else is parked as it
    // is, compressed or not, and reported finished so that the caller frees the record.
    if (finishing && !rec->incrementalBloat) {
        FcArcSaveData(rec);
        return FCARC_STEP_FINISHED;
    }
    if (rec->savedDataOnDisk && !rec->data) {
        if (!FcArcLoadParked(rec)) {
            // Clearing the flag and the stream leaves an empty record that can accept the file
            // when it arrives again.
            rec->savedDataOnDisk = false;
            ExeFileDelete(m.archive, rec->fileId);
            FcApiRerequest(rec->fileId, rec->baseId);
            return FCARC_STEP_NOTHING;
        }
    }
    if (rec->data && rec->compressedBytes && !FcArcDecompress(rec))
        return FCARC_STEP_NOTHING;
    if (!rec->data)
        return FCARC_STEP_NOTHING;
    // The classes are judged from expanded data, so this cannot come before decompression; it is
    // done once per record.
    if (rec->bloatFlags & FCARC_UNCLASSIFIED)
        rec->bloatFlags = m.bloat->getFlags(rec->expandedBytes, rec->data);
    if (rec->bloatFlags & FCARC_BLOAT_CLIENT) {
        if (!m.clientContext) {
            // Parked, and the record waits on the client list until shut-down: freed,
            // the next query would make it again from the parked data, pass after pass.
            FcArcSaveData(rec);
            return FCARC_STEP_TO_CLIENT;
        }
        // Wrong context: the record changes lists with its expanded data still in memory, and the
        // client's own pass gets past this point.
        if (FcActiveEventContext() != m.clientContext)
            return FCARC_STEP_TO_CLIENT;
    }
    // The expanded data stays in memory until the mode changes.
    if (defer && (rec->bloatFlags & FCARC_BLOAT_EXPENSIVE))
        return FCARC_STEP_NOTHING;
    // Wait covers both an expansion with steps left and one that failed and was asked for again;
    // either way the record is kept.
    return FcArcWriteFile(rec, defer, finishing) ? FCARC_STEP_FINISHED : FCARC_STEP_WAIT;
}

// One pass over a list: finishes at most one record. Under the lock.
uint32_t FcArcWork(uint32_t list, bool finishing) {
    FcArchiveState& m = FcArcModule();
    for (FcArchiveRecord* rec = m.lists[list].Head(); rec;) {
        if (!rec->fileId) {
            rec = m.lists[list].Next(rec);
            continue;
        }
        if (!finishing) {
            bool classified = !(rec->bloatFlags & FCARC_UNCLASSIFIED);
            // Returning is enough for the threshold because the list runs from high to low
            // priority: with threshold 1, the first record of priority 0 proves that everything
            // behind it is too low as well. A known expensive record in defer mode ends the pass
            // in the same way.
            if ((m.defer && classified && (rec->bloatFlags & FCARC_BLOAT_EXPENSIVE)) ||
                rec->priority < m.threshold)
                return FCARC_WORK_NONE;
            // Nothing to do before its file arrives. Stepping it anyway would mark it busy
            // with the lock released, and a file arriving just then would be dropped as a
            // duplicate, its request never asked again.
            if (!rec->data && !rec->savedDataOnDisk) {
                rec = m.lists[list].Next(rec);
                continue;
            }
        }
        // While the lock is released, busy makes FcArchiveForget set dropped rather than free the
        // record under the running step.
        rec->busy = true;
        m.lock.Leave();
        uint32_t state = FcArcStep(rec, m.defer && !finishing, finishing);
        m.lock.Enter();
        rec->busy = false;
        // Read only now, because the list may have changed while the lock was released, and before
        // the record is freed or moved, which would lose the place.
        FcArchiveRecord* next = m.lists[list].Next(rec);
        if (rec->dropped) {
            FcArcFree(rec);
            rec = next;
            continue;
        }
        switch (state) {
        case FCARC_STEP_NOTHING:
            if (finishing) {
                FcArcFree(rec);
                // Each finishing call ends one record, and the caller repeats until none are left.
                return FCARC_WORK_DONE;
            }
            // A record still waiting for its data must not hold up those behind it.
            rec = next;
            break;
        case FCARC_STEP_FINISHED:
            FcArcFree(rec);
            return FCARC_WORK_DONE;
        case FCARC_STEP_WAIT:
            return FCARC_WORK_WAIT;
        case FCARC_STEP_TO_CLIENT:
            ASSERT_MSG(list == FCARC_BG, "thread == THREAD_BG");
            FcArcPlace(rec, FCARC_CLIENT);
            rec = next;
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'state'");
        }
    }
    return FCARC_WORK_NONE;
}

// Last chance for work that must run on this context: half-done expansions are completed, the rest
// is parked for a later run.
void FcArcOnClientClose(const EventInfo*, const void*) {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    for (;;) {
        // Starts from the head each time, since the lock was released during the last step.
        FcArchiveRecord* rec = m.lists[FCARC_CLIENT].Head();
        while (rec && !rec->fileId)
            rec = m.lists[FCARC_CLIENT].Next(rec);
        if (!rec)
            break;
        rec->busy = true;
        m.lock.Leave();
        uint32_t state = FcArcStep(rec, false, true);
        m.lock.Enter();
        rec->busy = false;
        ASSERT_MSG(state != FCARC_STEP_TO_CLIENT, "thread == THREAD_BG");
        // A failed expansion reports wait; the next round finds no expansion open and frees the
        // record.
        if (state != FCARC_STEP_WAIT)
            FcArcFree(rec);
    }
    // From now on steps park client files instead of sending them on, and FcArchiveDestroy may
    // run.
    m.clientContext = nullptr;
}

} // namespace

EventContext* FcActiveEventContext() {
    return PropContextGet() ? EventContextGetActive() : nullptr;
}

void FcArchiveSetClientContext() {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    // Null outside any event context; then there is no close to wait for and no handler is added.
    m.clientContext = FcActiveEventContext();
    if (m.clientContext)
        EventHandlerAdd(EVENT_CLOSE, FcArcOnClientClose, 0);
}

void FcArchiveInitialize(CExeFileArchive* archive, const FileCliBloatProcs* bloat,
                         PropContext* background) {
    FcArchiveState& m = FcArcModule();
    {
        CCritSectLock lock(m.lock);
        m.archive = archive;
        m.bloat = bloat;
        m.threshold = 0;
        m.defer = false;
    }
    // Created last, because its callback reads the archive and the expansion procedures as soon as
    // it runs.
    IoTimerCreate(&m.timer, FcArchiveTimerProc, 0, nullptr, background);
}

void FcArchiveDestroy() {
    FcArchiveState& m = FcArcModule();
    ASSERT_MSG(!m.clientContext, "!s_clientContext");
    IoTimer* timer;
    {
        CCritSectLock lock(m.lock);
        // Taken out under the lock so that nobody wakes it any more, but deleted after the lock is
        // released: the delete waits for a running callback, which itself needs the lock.
        timer = m.timer;
        m.timer = nullptr;
    }
    if (timer)
        IoTimerDelete(timer, IO_TIMER_DELETE_WAIT);
    CCritSectLock lock(m.lock);
    // The background list goes first. With no client context left, every record is parked or
    // completed here and freed.
    for (uint32_t list : {FCARC_BG, FCARC_CLIENT}) {
        while (FcArcWork(list, true) != FCARC_WORK_NONE) {
        }
    }
    ASSERT_MSG(!m.pending.Head(), "!s_pending.Head()");
    // Late calls see the null archive: an arriving file is just freed and the client pass returns
    // at once.
    m.archive = nullptr;
    m.bloat = nullptr;
}

void FcArchiveSetMode(uint32_t threshold, bool defer) {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    // No timer means not initialised or already destroyed.
    if (!m.timer)
        return;
    m.threshold = threshold;
    m.defer = defer;
    // Records held back by the old threshold or by defer may be due now.
    FcArcWake();
}

uint32_t FcArchiveQuery(FcDepSort** state, uint32_t priority, uint32_t fileId, uint32_t baseId,
                        uint32_t* oldVersion, uint32_t* held) {
    ASSERT_MSG(priority < FILECLI_NUM_PRIORITY, "priority < FILECLI_NUM_PRIORITY");
    ASSERT_MSG(int32_t(fileId) > 0, "(int) fileId > 0");
    ASSERT_MSG(int32_t(baseId) > 0, "(int) baseId > 0");
    *oldVersion = 0;
    *held = 0;
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    // Already wanted: the answer comes from the record, whose priority may rise but never falls
    // here.
    if (FcArchiveRecord* rec = FcArcFind(fileId)) {
        if (FcArcRaise(state, rec, priority))
            FcArcWake();
        *oldVersion = rec->deltaBase;
        *held = rec->data || rec->savedDataOnDisk;
        return 0;
    }
    // Returns 1 only here, and no record is made. With 0, a record is pending; oldVersion is the
    // base a delta may use and held tells that the data needs no transfer.
    if (FcArcPresent(fileId, baseId))
        return 1;
    FcArchiveRecord* rec = new FcArchiveRecord{};
    rec->SetValue(fileId);
    rec->workLink.InitUnlinked();
    rec->fileId = fileId;
    rec->baseId = baseId;
    rec->priority = priority;
    rec->bloatFlags = FCARC_UNCLASSIFIED;
    // This also tidies the base's slots in the archive, so it runs only for a file that is really
    // missing.
    rec->deltaBase = FcArcFindDeltaBase(fileId, baseId);
    m.pending.Add(rec);
    FcArcPlace(rec, FCARC_BG);
    // Data parked earlier, perhaps by a previous run, is taken up again instead of being
    // transferred.
    if (ExeFileExists(m.archive, fileId, FCARCHIVE_PARK_STREAM)) {
        rec->savedDataOnDisk = true;
        *held = 1;
        if (priority >= m.threshold)
            FcArcWake();
    }
    *oldVersion = rec->deltaBase;
    return 0;
}

// Takes ownership of data in every case: it goes into the record or is freed.
void FcArchiveFileArrived(uint32_t fileId, uint32_t oldVersion, uint32_t checksum,
                          uint32_t expandedBytes, uint32_t compressedBytes, uint8_t* data) {
    ASSERT_MSG(fileId, "fileId");
    ASSERT_MSG(!data || expandedBytes, "outputBytes");
    ASSERT_MSG(!data || compressedBytes, "compressedBytes");
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    FcArchiveRecord* rec = m.archive ? FcArcFind(fileId) : nullptr;
    // Only an idle, empty record may take the file; anything else would overwrite data that a step
    // is using or that waits its turn.
    if (!rec || rec->busy || rec->data || rec->savedDataOnDisk || rec->incrementalBloat) {
        if (m.archive)
            LogMsg(LOG_ERROR, "FileCli: file %#x arrived again", fileId);
        MemFree(data);
        return;
    }
    rec->deltaBase = oldVersion;
    rec->checksum = checksum;
    rec->expandedBytes = expandedBytes;
    rec->compressedBytes = compressedBytes;
    rec->data = data;
    // Passes stop before such a record, so its data is moved to disk rather than kept in memory.
    if (rec->priority < m.threshold)
        FcArcSaveData(rec);
    else
        FcArcWake();
}

void FcArchiveLowerAll() {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    // Walks the hash, not a work list, because placing a record changes the list order.
    for (FcArchiveRecord* rec = m.pending.Head(); rec; rec = m.pending.Next(rec)) {
        if (rec->priority) {
            rec->priority = 0;
            FcArcPlace(rec, rec->list);
        }
    }
}

// After new lists arrive, files they replace are renamed to old versions, so that their successors
// can come as deltas. With base 9000 stored as 12000 and now listed as 15000, both 9000 and 12000
// get the old bit.
void FcArchiveSync() {
    FcArchiveState& m = FcArcModule();
    CExeFileArchive* a = m.archive;
    if (!a)
        return;
    // Held off so that the many renames are not flushed one by one.
    ExeArchiveSetAutoFlush(a, false);
    FcArcPairs lists;
    FcDepGetAll(&lists.pairs);
    std::sort(lists.pairs.begin(), lists.pairs.end(),
              [](const FcDepEntry& x, const FcDepEntry& y) { return x.baseId < y.baseId; });
    TArray<ArchiveListRecord> files;
    ExeArchiveListFiles(a, &files);
    for (const ArchiveListRecord& f : files) {
        uint32_t lo = f.lowestFileId, hi = f.highestFileId;
        // Skips the special files' low ids and versions that are already kept as old.
        if (lo <= FILECLI_BASE_KEEP_MAX || (lo & FCARC_OLD_BIT))
            continue;
        const FcDepEntry* e = lists.Find(lo);
        // A base the lists do not know is left alone, as is one whose file is current.
        if (!e || e->fileId == hi)
            continue;
        // A second stream of a file already handled.
        uint32_t nowLo, nowHi;
        // The listing was taken before the renames, so the range is read again; once a file has
        // been renamed it no longer matches.
        if (!ExeFileGetLinkRange(a, lo, &nowLo, &nowHi) || nowLo != lo || nowHi != hi)
            continue;
        FcArcKeepAsOld(lo);
        if (hi != lo)
            FcArcKeepAsOld(hi);
    }
    ExeArchiveSetAutoFlush(a, true);
}

void FcArchiveForget(uint32_t fileId) {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    FcArchiveRecord* rec = FcArcFind(fileId);
    if (!rec)
        return;
    // Otherwise the next query for this id would take up the parked data of a file that was given
    // up.
    if (m.archive && ExeFileExists(m.archive, fileId, FCARCHIVE_PARK_STREAM))
        ExeFileDelete(m.archive, fileId);
    if (rec->busy)
        rec->dropped = true;
    else
        FcArcFree(rec);
}

// Records that only wait for the server do not count; those on the client list do, whatever they
// hold.
bool FcArchiveHasWork() {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    for (FcArchiveRecord* rec = m.pending.Head(); rec; rec = m.pending.Next(rec)) {
        if (rec->data || rec->savedDataOnDisk || rec->busy || rec->list == FCARC_CLIENT)
            return true;
    }
    return false;
}

uint32_t FcArchiveClientProcess() {
    FcArchiveState& m = FcArcModule();
    CCritSectLock lock(m.lock);
    // The lock is released during a step, so a nested call could get this far; it must not start a
    // second pass.
    if (!m.archive || m.passRunning[FCARC_CLIENT])
        return 0;
    ASSERT_MSG(m.clientContext, "s_clientContext");
    ASSERT_MSG(m.clientContext == FcActiveEventContext(),
               "s_clientContext == EventContextGetActive()");
    m.passRunning[FCARC_CLIENT] = true;
    uint32_t state = FcArcWork(FCARC_CLIENT, false);
    m.passRunning[FCARC_CLIENT] = false;
    return state == FCARC_WORK_DONE;
}

int32_t FcArchiveTimerProc(void*) {
    FcArchiveState& m = FcArcModule();
    uint32_t state;
    int32_t delay;
    {
        CCritSectLock lock(m.lock);
        // Another pass is under way, so try again shortly.
        if (m.passRunning[FCARC_BG])
            return 1;
        if (!m.archive)
            return IO_TIMER_NEVER;
        m.passRunning[FCARC_BG] = true;
        state = FcArcWork(FCARC_BG, false);
        m.passRunning[FCARC_BG] = false;
        // After a finished or waiting record the next pass follows at once, or after 1 ms in defer
        // mode to leave room for other work; only an empty pass waits the idle time.
        delay = state ? (m.defer ? 1 : 0) : FCARC_IDLE_MS;
    }
    // Called with the lock released, so the work it sets off does not run inside the archive's
    // lock.
    FcApiArchiveDone(state == FCARC_WORK_DONE);
    return delay;
}

#endif
