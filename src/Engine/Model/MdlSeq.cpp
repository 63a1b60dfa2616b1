// Sequences: lookup by id with the fallback table, starting, cross-fades, explicit
// blends, loop seams, linked models following their parent, and deformers playing
// sequences on single nodes. Game thread only.
#include "Engine/Model/MdlModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlKeys.h"

#include <cstdlib>
#include <cstring>

namespace {

// A cross-fade from the previous sequence lasts 0.2 seconds.
constexpr int32_t kMdlSeqFadeTicks = 20000;
// Loop seams are smoothed over 0.1 seconds on each side.
constexpr int32_t kMdlSeqSeamTicks = 10000;
// Children linked at this key keep their time when the parent changes sequence.
constexpr uint32_t kMdlSeqKeepTimeKey = 36543;

// Each entry is both a key (the id asked for) and the hash link of its own table, so the table
// holds no copies: it points into the s_fallbackEntries block.
struct MdlSeqFallback : THashKeyVal<uint32_t> {
    THashLink<MdlSeqFallback> link;
    uint32_t fallback;
};
using CMdlSeqFallbackTable = THash<MdlSeqFallback, THashKeyVal<uint32_t>>;
CMdlSeqFallbackTable* s_fallback = nullptr;
MdlSeqFallback* s_fallbackEntries = nullptr;

// The table goes first because its links live inside the entries. Both pointers are cleared so
// that a new table can be set afterwards and a later run at exit does not release the old ones
// twice.
void MdlSeqFreeFallbacks() {
    delete s_fallback;
    s_fallback = nullptr;
    MemFree(s_fallbackEntries);
    s_fallbackEntries = nullptr;
}

// First index whose id is not below the given one, or m_seqCount when all are smaller. It relies
// on m_seqs being sorted by id. With ids 1, 4, 4, 9, asking for 4 gives 1, 5 gives 3 and 10 gives
// 4.
uint32_t MdlSeqLowerBound(const CModelSkel* skel, uint32_t id) {
    uint32_t lo = 0, hi = skel->m_seqCount;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (skel->m_seqs[mid].id < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Copies the bytes out, since a value inside a packed record need not be aligned for T.
template <class T> T MdlSeqRead(const uint8_t* at) {
    T v;
    std::memcpy(&v, at, sizeof(T));
    return v;
}

CModel* MdlSeqModel(HModel model) {
    ASSERT(PropIsInteractive());
    CModel* m = ModelGet(model);
    ASSERT_MSG(m, "iModel");
    return m;
}

// Closes the gap by moving the tail down, which keeps the list's node order. The index must be
// below the count, or the unsigned tail length wraps. Entries are moved as raw bytes.
void MdlSeqRemoveAt(TArray<ModelDeformer>* list, uint32_t i) {
    uint32_t n = list->Count();
    ModelDeformer* e = list->Ptr();
    std::memmove(e + i, e + i + 1, sizeof(ModelDeformer) * (n - i - 1));
    list->Shrink(n - 1);
}

int32_t MdlSeqTicks(float seconds) {
    return MdlSecondsToTicks(seconds);
}

// The sequence time after a loop wrap; the span is never empty.
int32_t MdlSeqWrap(int64_t t, int64_t loop, int64_t end) {
    // Past the end, the overshoot is counted from the loop start: with loop 100 and end 400, 750
    // gives 100 + 650 % 300 = 150.
    int64_t span = end - loop;
    if (t > end)
        return int32_t(loop + (t - loop) % span);
    // Before the start, as after a negative step, the distance is counted back from the end: with
    // the same numbers, 50 gives 400 - 350 % 300 = 350.
    return int32_t(end - (end - t) % span);
}

// Passes a newly started id on to the linked children that follow sequences. IMdlSeqStart calls
// back here for each child, so the change runs down the whole chain of links, which therefore must
// not form a circle.
void MdlSeqFollowers(CModel* m, uint32_t id) {
    ModelLinkPoints* points = m->m_actionPoints;
    if (!m->m_linkCount || !points)
        return;
    for (uint32_t p = 0; p < points->count; ++p) {
        const LinkPoint& point = points->points[p];
        if (!point.linked)
            continue;
        for (CModel* child : *point.linked) {
            // A child without sequences is skipped because IMdlSeqFind hands out sequence 0 as its
            // last resort and needs at least one to exist.
            if (!(child->m_flags & MODEL_INSTANCE_FLAG_FOLLOW_SEQUENCES) || !child->m_skel->m_seqCount)
                continue;
            uint32_t flags = child->m_seqState[0].flags;
            // With this flag IMdlSeqStart leaves the time alone if the child already plays the
            // sequence found; a different sequence still starts over.
            if (point.key == kMdlSeqKeepTimeKey || (child->m_flags & MODEL_INSTANCE_FLAG_TEMPORARY))
                flags |= MODEL_PLAY_FLAGS_ONLY;
            // The id is looked up in the child's own skeleton, so a child lacking it plays its
            // fallback or its sequence 0.
            IMdlSeqStart(child, IMdlSeqFind(child->m_skel, id), flags);
        }
    }
}

// Plays a sequence on single nodes beside the main one. If the model already has entries for it,
// they are updated in place; otherwise the nodes come from the deformer record of the skeleton
// that supplies the sequence. The weight is used only for entries added here.
void MdlSeqAddDeformers(CModel* m, const MdlSequence* s, uint32_t variant, float weight,
                        uint32_t flags) {
    if (!m->m_skel->m_seqCount)
        return;
    weight = weight < 0.0f ? 0.0f : weight > 1.0f ? 1.0f : weight;
    bool found = false;
    // Entries are matched by sequence pointer, not by id, so two sequences sharing an id count as
    // different ones.
    for (ModelDeformer& entry : m->m_activeSeqs)
        if (entry.state.seq == s) {
            entry.state.flags = flags;
            if (!(flags & MODEL_PLAY_FLAGS_ONLY))
                entry.state.time = s->start;
            found = true;
        }
    if (found) {
        m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        return;
    }
    // The source can be null when the sequence's animation file has no skeleton here; that is
    // handled as an empty table and ends in the log message below.
    const CModelSkel* source = IMdlSeqSource(m, s);
    const MdlRecordList* table = source ? &source->m_deformers : nullptr;
    uint32_t count = table ? table->count : 0;
    // Sorted by (id, variant): the lower bound by id, then by variant within the id.
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        // Record layout as read here: id at byte 4, variant at 8, node count at 12, then 32-bit
        // node numbers from byte 16.
        const uint8_t* r = table->records[mid];
        uint32_t id = MdlSeqRead<uint32_t>(r + 4), v = MdlSeqRead<uint32_t>(r + 8);
        if (id < s->id || (id == s->id && v < variant))
            lo = mid + 1;
        else
            hi = mid;
    }
    // Only the id is checked, so a variant that is absent gives way to the next higher one. With
    // records (7,0), (7,2), (9,0), asking for (7,1) takes (7,2), while (7,3) lands on id 9 and is
    // reported as having none.
    if (lo >= count || MdlSeqRead<uint32_t>(table->records[lo] + 4) != s->id) {
        const char16_t* name = m->m_skel->m_fileName;
        uint32_t archiveId = name ? ExtractArchiveFileId(name, nullptr) : 0;
        if (archiveId)
            LogMsg(LOG_DEBUG, u"model %#08x has no deformers for sequence 0x%x:%d", archiveId,
                   s->id, int(variant));
        else
            LogMsg(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x:%d",
                   name ? name : u"", s->id, int(variant));
        return;
    }
    const uint8_t* record = table->records[lo];
    uint32_t n = MdlSeqRead<uint32_t>(record + 12);
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t node = MdlSeqRead<uint32_t>(record + 16 + 4 * uint64_t(k));
        // Node numbers in the record count from one and the entries count from zero: 5 in the
        // record becomes node 4.
        m->m_activeSeqs.Add({{flags, s->start, s}, node - 1, weight});
    }
    // Insertion sort by node, stable: entries of one node keep their order.
    ModelDeformer* e = m->m_activeSeqs.Ptr();
    for (uint32_t i = 1; i < m->m_activeSeqs.Count(); ++i) {
        ModelDeformer v = e[i];
        uint32_t j = i;
        while (j && e[j - 1].node > v.node) {
            e[j] = e[j - 1];
            --j;
        }
        e[j] = v;
    }
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
}

} // namespace

// ----- internal

const CModelSkel* IMdlSeqSource(const CModel* m, const MdlSequence* s) {
    // The skeleton whose tables belong to the sequence. An animIndex of 0 means the model's own; N
    // means lineage element N - 1. The result is null if that index is out of range or no lineage
    // is set, so callers must test it.
    const CModelSkel* skel = m->m_skel;
    if (!s || !s->animIndex)
        return skel;
    uint32_t index = s->animIndex - 1;
    if (index >= skel->m_animFiles.count || !skel->m_lineage)
        return nullptr;
    return skel->m_lineage[index];
}

// Tries the exact id, then one fallback, then settles for sequence 0, so the result is not null as
// long as the skeleton has a sequence. Callers check m_seqCount first. Among equal ids the first
// one is returned.
const MdlSequence* IMdlSeqFind(const CModelSkel* skel, uint32_t id) {
    bool fallbackUsed = false;
    for (;;) {
        uint32_t i = MdlSeqLowerBound(skel, id);
        if (i < skel->m_seqCount && skel->m_seqs[i].id == id)
            return &skel->m_seqs[i];
        // One hop only, which also keeps pairs that point at each other from looping forever. With
        // 10 to 20 and 20 to 30 in the table, a skeleton holding only 30 answers 10 with sequence
        // 0.
        if (!s_fallback || fallbackUsed)
            break;
        fallbackUsed = true;
        const MdlSeqFallback* entry = s_fallback->Find(THashKeyVal<uint32_t>(id));
        if (!entry || entry->fallback == MDL_NONE)
            break;
        id = entry->fallback;
    }
    return &skel->m_seqs[0];
}

// Weight factor of a blend: rises from 0 to 1 over rampIn, holds, and falls back to 0 over
// rampOut. With duration and rampOut both 20000 and no rampIn, 5000 ticks in gives 1 - 5000 /
// 20000 = 0.75. While elapsed stays within 0 to duration, a ramp of zero length is not divided by.
float IMdlSeqRamp(int32_t elapsed, int32_t duration, int32_t rampIn, int32_t rampOut) {
    if (elapsed < rampIn)
        return 1.0f - float(rampIn - elapsed) / float(rampIn);
    if (elapsed > duration - rampOut)
        return 1.0f - float(elapsed + rampOut - duration) / float(rampOut);
    return 1.0f;
}

// Makes s, which must not be null, the main sequence in slot 0. Slot 1 holds the sequence being
// blended with it, and m_blendWeight scales slot 1's share, so a cross-fade is the old state moved
// to slot 1 with a falling weight.
void IMdlSeqStart(CModel* m, const MdlSequence* s, uint32_t flags) {
    ModelSeqState& a = m->m_seqState[0];
    // Same sequence and flags only: the time, any running fade and the followers are left as they
    // are.
    if ((flags & MODEL_PLAY_FLAGS_ONLY) && a.seq == s) {
        a.flags = flags;
        m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        return;
    }
    // A zero duration is what tells IMdlSeqAdvance that slot 1 has no share, so its old content
    // can stay.
    if (flags & MODEL_PLAY_NO_FADE) {
        m->m_blendWeight = 0.0f;
        m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_EXPLICIT_BLEND);
        m->m_blendDuration = 0;
    } else if (m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND) {
        float w = IMdlSeqRamp(m->m_blendElapsed, m->m_blendDuration, m->m_rampIn, m->m_rampOut) *
                  m->m_blendWeight;
        // Slot 1 has room for one outgoing sequence, so the heavier of the two is kept: below one
        // half the main sequence takes the slot, otherwise the blended one stays in it.
        if (w < 0.5f) {
            m->m_seqState[1] = a;
            m->m_blendWeight = 1.0f - w;
            m->m_blendDuration = m->m_rampOut = int32_t(w * 0.2f * 100000.0f);
            m->m_rampIn = 0;
        }
    } else {
        // The ramp is only valid inside the fade; with no fade running the outgoing share counts
        // as 0 and the main sequence is the one to fade out.
        float w = m->m_blendElapsed < m->m_blendDuration
                      ? IMdlSeqRamp(m->m_blendElapsed, m->m_blendDuration, m->m_rampIn,
                                    m->m_rampOut) * m->m_blendWeight
                      : 0.0f;
        // Starting again in mid-fade keeps whichever sequence is more visible. At 5000 of 20000
        // ticks slot 1 still weighs 0.75, so it stays and its fade runs on. At 15000 it weighs
        // 0.25, so the main sequence replaces it and a full new fade begins.
        if (w < 0.5f) {
            m->m_seqState[1] = a;
            m->m_blendDuration = m->m_rampOut = kMdlSeqFadeTicks;
            m->m_rampIn = 0;
            m->m_blendWeight = 1.0f;
            m->m_blendElapsed = 0;
        }
    }
    a = {flags, (flags & MODEL_PLAY_FROM_END) ? s->end : s->start, s};
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    MdlSeqFollowers(m, s->id);
}

namespace {

// Whether a span of the sequence can play or spawn anything. Most skeletons have no
// events, and the event passes are then left out.
bool MdlSeqHasEvents(const CModel* m, const MdlSequence* s) {
    // Sound events are counted on the model's own skeleton, spawn events on the one that supplies
    // the sequence.
    if (m->m_skel->m_soundEventCount)
        return true;
    const CModelSkel* source = IMdlSeqSource(m, s);
    return source && source->m_spawnEventCount;
}

} // namespace

// Moves one state on by elapsed ticks, firing the events passed on the way. False means that
// nothing is left to play; IMdlSeqAdvance removes a deformer on that answer. A state with no
// sequence gives false.
bool IMdlSeqAdvanceState(CModel* m, ModelSeqState* state, int32_t elapsed) {
    const MdlSequence* s = state->seq;
    if (!s)
        return false;
    // A frozen state keeps its time and fires no events, but reports true if the sequence has any
    // length, so a frozen deformer stays in the list.
    if (state->flags & MODEL_PLAY_FROZEN)
        return s->start != s->end;
    int32_t old = state->time;
    // 64 bits: a time near the end plus a long frame passes the 32-bit range.
    int64_t t = int64_t(old) + elapsed;
    int64_t start = s->start, end = s->end;
    // The end itself is excluded, so reaching it exactly is handled by the cases below. Sound
    // events take times relative to the start, spawn events take the sequence's own times.
    if (t >= start && t < end) {
        state->time = int32_t(t);
        if (MdlSeqHasEvents(m, s)) {
            IMdlEventsSound(m, old - start, t - start, state);
            IMdlEventsSpawn(m, old, t, state);
        }
        return true;
    }
    if (start == end) {
        // Kept at the sequence's only time: a time running on would leave 32 bits.
        state->time = s->start;
        return false;
    }
    // Stops at the end. The step that arrives there still returns true and fires the last events;
    // the next one returns false. With end 400, a step of 20 from 390 stores 400 and returns true,
    // and the step after that returns false.
    if (state->flags & MODEL_PLAY_ONCE) {
        state->time = s->end;
        if (old >= end)
            return false;
        if (MdlSeqHasEvents(m, s)) {
            IMdlEventsSound(m, old - start, end - start, state);
            IMdlEventsSpawn(m, old, end, state);
        }
        return true;
    }
    // loopStart is an offset from the start, not a time of its own.
    int64_t loop = start + int64_t(s->loopStart);
    // A loop start at or past the end (or before the start) loops the whole sequence.
    if (loop >= end || loop < start)
        loop = start;
    // Landing exactly on the end keeps the end pose for this step, and the next step wraps. With
    // loop 100 and end 400, 390 plus 10 stays at 400, while 390 plus 60 wraps to 150.
    if (t != end)
        state->time = MdlSeqWrap(t, loop, end);
    else
        state->time = s->end;
    // A wrap passes events in two spans: from the old time to the end, then from the loop start to
    // the new time. A step long enough for several loops still passes just these two.
    if (MdlSeqHasEvents(m, s)) {
        IMdlEventsSound(m, old - start, end - start, state);
        IMdlEventsSound(m, loop - start, int64_t(state->time) - start, state);
        IMdlEventsSpawn(m, old, end, state);
        IMdlEventsSpawn(m, loop, state->time, state);
    }
    return true;
}

// Advances the main sequence, whatever shares slot 1, and the deformers, and returns slot 1's
// weight for this frame, 0 when the main sequence stands alone. An explicit blend comes before a
// cross-fade and that before loop smoothing, since all three use the same slot. The changed result
// speaks for the main sequence only.
float IMdlSeqAdvance(CModel* m, int32_t elapsed, bool* changed) {
    float w = 0.0f;
    *changed = IMdlSeqAdvanceState(m, &m->m_seqState[0], elapsed);
    if (*changed)
        m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
    bool seam = true;
    if (m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND) {
        m->m_blendElapsed += elapsed;
        if (m->m_blendElapsed > 0 && m->m_blendElapsed < m->m_blendDuration) {
            w = IMdlSeqRamp(m->m_blendElapsed, m->m_blendDuration, m->m_rampIn, m->m_rampOut) *
                m->m_blendWeight;
            if (IMdlSeqAdvanceState(m, &m->m_seqState[1], elapsed))
                m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
            seam = false;
        } else {
            // Clearing the duration as well keeps the cross-fade step below from taking the
            // finished blend for its own, and leaves slot 1 free for a loop seam in this same
            // call.
            m->m_flags &= ~uint32_t(MODEL_INSTANCE_FLAG_EXPLICIT_BLEND);
            m->m_blendElapsed = m->m_blendDuration = 0;
        }
    }
    if (seam && m->m_blendDuration) {
        m->m_blendElapsed += elapsed;
        if (m->m_blendElapsed > 0 && m->m_blendElapsed < m->m_blendDuration) {
            w = IMdlSeqRamp(m->m_blendElapsed, m->m_blendDuration, m->m_rampIn, m->m_rampOut) *
                m->m_blendWeight;
            if (IMdlSeqAdvanceState(m, &m->m_seqState[1], elapsed))
                m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
        } else {
            m->m_blendDuration = m->m_blendElapsed = 0;
        }
        // Also cleared on the frame the fade ends, so seam smoothing begins with the next call at
        // the earliest.
        seam = false;
    }
    const ModelSeqState& a = m->m_seqState[0];
    // Only sequences that loop as a whole are smoothed, and only if longer than both windows
    // together; otherwise one time could lie in both.
    if (seam && a.seq && !(a.flags & (MODEL_PLAY_NO_FADE | MODEL_PLAY_ONCE)) &&
        !a.seq->loopStart && int64_t(a.seq->end) - a.seq->start > 2 * kMdlSeqSeamTicks) {
        // Near the start the end pose is mixed in, near the end the start pose. The weight is 0.5
        // at the seam, 0.25 at 5000 ticks from it and 0 at 10000, so both sides meet in the same
        // half-and-half pose.
        int64_t d1 = int64_t(a.time) - a.seq->start, d2 = int64_t(a.seq->end) - a.time;
        if (d1 < kMdlSeqSeamTicks) {
            m->m_seqState[1] = a;
            m->m_seqState[1].time = a.seq->end;
            m->m_blendWeight = 0.0f;
            w = 0.5f - float(d1) / 20000.0f;
        } else if (d2 < kMdlSeqSeamTicks) {
            m->m_seqState[1] = a;
            m->m_seqState[1].time = a.seq->start;
            m->m_blendWeight = 0.0f;
            w = 0.5f - float(d2) / 20000.0f;
        }
    }
    // The index moves on only when an entry stays, because a removal brings the next entry to the
    // same place.
    for (uint32_t i = 0; i < m->m_activeSeqs.Count();) {
        if (IMdlSeqAdvanceState(m, &m->m_activeSeqs[i].state, elapsed)) {
            m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
            ++i;
        } else {
            MdlSeqRemoveAt(&m->m_activeSeqs, i);
        }
    }
    return w;
}

// Brings a child to the parent's current sequence, found by id in the child's skeleton. Nothing
// happens if the child has no sequences or the parent has not started one.
void IMdlSeqFollowParent(CModel* parent, CModel* child, uint32_t flags) {
    if (!child->m_skel->m_seqCount || !parent->m_seqState[0].seq)
        return;
    IMdlSeqStart(child, IMdlSeqFind(child->m_skel, parent->m_seqState[0].seq->id), flags);
}

// Needed before ModelSetSequenceFallbacks can be called again, as that asserts that no table is
// set.
void IMdlSeqResetFallbacks() {
    MdlSeqFreeFallbacks();
}

// ----- handle API

void ModelSetSequence(HModel model, uint32_t id, uint32_t flags) {
    CModel* m = MdlSeqModel(model);
    if (!m->m_skel->m_seqCount)
        return;
    IMdlSeqStart(m, IMdlSeqFind(m->m_skel, id), flags);
}

// Chooses by position, with no fallback, which allows a particular one of several sequences with
// the same id.
void ModelSetSequenceIndex(HModel model, uint32_t index, uint32_t flags) {
    CModel* m = MdlSeqModel(model);
    if (!m->m_skel->m_seqCount)
        return;
    ASSERT_MSG(index < m->m_skel->m_seqCount, "seqIndex < m_skel->m_seqCount");
    IMdlSeqStart(m, &m->m_skel->m_seqs[index], flags);
}

// Equal ids lie side by side, so a range describes them all. The fallback table is not consulted:
// for an unknown id the count is 0 and startIndex is merely where the id would sort, possibly
// m_seqCount.
void ModelFindSequences(HModel model, uint32_t id, uint32_t* count, uint32_t* startIndex) {
    ASSERT_MSG(count, "seqCount");
    ASSERT_MSG(startIndex, "seqStartIndex");
    const CModelSkel* skel = MdlSeqModel(model)->m_skel;
    uint32_t first = MdlSeqLowerBound(skel, id), end = first;
    while (end < skel->m_seqCount && skel->m_seqs[end].id == id)
        ++end;
    *startIndex = first;
    *count = end - first;
}

void ModelQuerySequence(HModel model, uint32_t index, ModelSequenceInfo* data) {
    ASSERT_MSG(data, "data");
    const CModelSkel* skel = MdlSeqModel(model)->m_skel;
    *data = {};
    // A bad index is logged and answered with sequence 0; a skeleton with no sequences leaves the
    // data zeroed.
    if (index >= skel->m_seqCount) {
        char16_t* name = FileMakeDisplayName(skel->m_fileName ? skel->m_fileName : u"");
        LogMsg(LOG_ERROR, u"Attempt to query invalid sequence %d on model %S", int(index), name);
        MemFree(name);
        index = 0;
    }
    if (!skel->m_seqCount)
        return;
    const MdlSequence& s = skel->m_seqs[index];
    data->id = s.id;
    // One tick is 0.00001 seconds, so a span of 20000 gives 0.2. The subtraction is done in 64
    // bits to keep a wide span from overflowing.
    data->seconds = float(int64_t(s.end) - s.start) * 0.00001f;
    data->param = s.param;
}

// The returned pointer refers to the skeleton's own events, so the caller must not free it. An
// index out of range gives null and a count of 0.
const MdlSeqEvent* ModelGetSequenceEvents(HModel model, uint32_t index, uint32_t* count) {
    ASSERT_MSG(count, "count");
    const CModelSkel* skel = MdlSeqModel(model)->m_skel;
    if (index >= skel->m_seqCount) {
        *count = 0;
        return nullptr;
    }
    *count = skel->m_seqs[index].eventCount;
    return skel->m_seqs[index].events;
}

// Appends in index order without clearing the array; repeated ids appear as often as they occur.
void ModelGetSequenceIds(HModel model, TArray<uint32_t>* ids) {
    ASSERT_MSG(ids, "sequenceArray");
    const CModelSkel* skel = MdlSeqModel(model)->m_skel;
    for (uint32_t i = 0; i < skel->m_seqCount; ++i)
        ids->Add(skel->m_seqs[i].id);
}

// Mixes a sequence over the main one without replacing it, at a share of blendRatio times the
// ramp. With ratio 0.5 and a rampIn of 20000 ticks, 10000 ticks in gives 0.25.
void ModelBlendSequence(HModel model, uint32_t index, float startTime, float blendTime,
                        float rampInTime, float rampOutTime, float blendRatio) {
    ASSERT_MSG(blendRatio > 0 && blendRatio <= 1.0f, "blendRatio > 0 && blendRatio <= 1.0f");
    CModel* m = MdlSeqModel(model);
    int32_t start = MdlSeqTicks(startTime), blend = MdlSeqTicks(blendTime);
    int32_t rampIn = MdlSeqTicks(rampInTime), rampOut = MdlSeqTicks(rampOutTime);
    if (!m->m_skel->m_seqCount)
        return;
    // Ramps that overlapped would make the weight jump, because IMdlSeqRamp applies only one of
    // them at a time.
    ASSERT_MSG(int64_t(rampIn) + rampOut <= blend, "rampInTime+rampOutTime<=blendTime");
    // A blend already running wins and the new request is dropped.
    if (m->m_flags & MODEL_INSTANCE_FLAG_EXPLICIT_BLEND)
        return;
    ASSERT_MSG(index < m->m_skel->m_seqCount, "seqIndex < m_skel->m_seqCount");
    const MdlSequence* s = &m->m_skel->m_seqs[index];
    // The start time is an offset into the sequence, held to its end; the sum is made in 64 bits
    // so it cannot overflow before that.
    int64_t time = int64_t(start) + s->start;
    m->m_seqState[1] = {0, int32_t(time < s->end ? time : s->end), s};
    m->m_blendDuration = blend;
    m->m_rampIn = rampIn;
    m->m_rampOut = rampOut;
    m->m_blendWeight = blendRatio;
    m->m_blendElapsed = 0;
    m->m_flags |= uint32_t(MODEL_INSTANCE_FLAG_EXPLICIT_BLEND) | uint32_t(MODEL_INSTANCE_FLAG_DIRTY);
    // Followers get an ordinary start of this sequence, not a blend.
    MdlSeqFollowers(m, s->id);
}

// Needs the exact id, with no fallback, and uses the first sequence that has it, with variant 0.
void ModelPlayDeformers(HModel model, uint32_t id, float weight, uint32_t flags) {
    CModel* m = MdlSeqModel(model);
    uint32_t count = 0, first = 0;
    ModelFindSequences(model, id, &count, &first);
    if (!count) {
        char16_t* name = FileMakeDisplayName(m->m_skel->m_fileName ? m->m_skel->m_fileName : u"");
        LogMsg(LOG_DEBUG, u"model %s has no deformers for sequence 0x%x", name, id);
        MemFree(name);
        return;
    }
    MdlSeqAddDeformers(m, &m->m_skel->m_seqs[first], 0, weight, flags);
}

void ModelSetDeformerTime(HModel model, uint32_t id, float fraction) {
    CModel* m = MdlSeqModel(model);
    uint32_t count = 0, first = 0;
    ModelFindSequences(model, id, &count, &first);
    if (!count)
        return;
    const MdlSequence* s = &m->m_skel->m_seqs[first];
    fraction = fraction < 0.0f ? 0.0f : fraction > 1.0f ? 1.0f : fraction;
    // The fraction covers the whole span: from 1000 to 5000, 0.25 sets the time to 2000. No events
    // fire for the part skipped.
    for (ModelDeformer& entry : m->m_activeSeqs)
        if (entry.state.seq == s)
            entry.state.time = s->start + int32_t(fraction * float(int64_t(s->end) - s->start));
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
}

void ModelStopDeformers(HModel model, uint32_t id) {
    CModel* m = MdlSeqModel(model);
    uint32_t count = 0, first = 0;
    ModelFindSequences(model, id, &count, &first);
    if (!count)
        return;
    const MdlSequence* s = &m->m_skel->m_seqs[first];
    // All entries of the sequence go, one per node it drives; the index stays put after a removal
    // so the entry moved into its place is tested too.
    for (uint32_t i = 0; i < m->m_activeSeqs.Count();)
        if (m->m_activeSeqs[i].state.seq == s)
            MdlSeqRemoveAt(&m->m_activeSeqs, i);
        else
            ++i;
    m->m_flags |= MODEL_INSTANCE_FLAG_DIRTY;
}

// Copies the pairs into entries of its own, so the caller's array is not needed afterwards. The
// entry block must not move while the table links into it.
void ModelSetSequenceFallbacks(uint32_t count, const ModelSequenceFallback* pairs) {
    ASSERT_MSG(!s_fallback, "!s_fallback");
    s_fallback = new CMdlSeqFallbackTable(LinkOffset<MdlSeqFallback>(&MdlSeqFallback::link), 8, 1u << 30);
    // One entry more than needed, so that a count of 0 still asks for a block of some size.
    s_fallbackEntries = static_cast<MdlSeqFallback*>(
        MemAlloc(sizeof(MdlSeqFallback) * (size_t(count) + 1), MEM_FLAG_ZERO));
    for (uint32_t i = 0; i < count; ++i) {
        MdlSeqFallback* entry = new (&s_fallbackEntries[i]) MdlSeqFallback();
        entry->SetValue(pairs[i].id);
        entry->fallback = pairs[i].fallback;
        // A repeated id keeps its first entry.
        if (!s_fallback->Find(*entry))
            s_fallback->Add(entry);
    }
    // The table may be set again after a reset, but the exit handler is registered once and frees
    // whichever table is then current.
    static bool s_registered = false;
    if (!s_registered) {
        s_registered = true;
        std::atexit(MdlSeqFreeFallbacks);
    }
}
