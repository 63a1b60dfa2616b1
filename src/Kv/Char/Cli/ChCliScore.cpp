/*
 * Keeps each team's scores as one flat buffer of slices, three values to a slice, inside the
 * context. ScoreSetAll replaces all histories at once and ScoreAppend adds the next slice; both
 * compare the value count with the mask before they change anything. Both leave m_timeSliceCount
 * at the number of slices, which ScoreAppend uses to insist on the right order. IChScoreTeam and
 * IChScoreGrow make room filled with zeros, and ScoreEnumTeams and ScoreGetColumn read the result.
 */
#include "Kv/Char/Cli/ChCliScore.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

constexpr uint32_t CHAR_SCORE_GROWTH = 21;

// Each pass clears the lowest set bit, so the loop runs once per team: mask 0x0B takes three
// passes.
uint32_t IChScoreTeamCount(uint32_t mask) {
    uint32_t count = 0;
    for (; mask; mask &= mask - 1)
        ++count;
    return count;
}

// Grows the history to at least the slice count, new slices zero.
void IChScoreGrow(CharCliScoreHistory& history, uint32_t slices) {
    // Capacity grows by at least 21 slices: from 0, a request for 5 gives 21, and a later request
    // for 60 gives 60 because 42 is too few.
    if (slices > history.alloc) {
        uint32_t alloc = history.alloc + CHAR_SCORE_GROWTH;
        if (alloc < slices)
            alloc = slices;
        history.values = static_cast<uint32_t*>(
            MemRealloc(history.values, size_t(alloc) * CHAR_CLI_SCORE_COLUMNS * sizeof(uint32_t)));
        history.alloc = alloc;
    }
    // A team missing from earlier messages gets zero rows for them, which keeps row n at time
    // slice n.
    if (slices > history.slices) {
        std::memset(history.values + size_t(history.slices) * CHAR_CLI_SCORE_COLUMNS, 0,
                    size_t(slices - history.slices) * CHAR_CLI_SCORE_COLUMNS * sizeof(uint32_t));
        history.slices = slices;
    }
}

// Grows the array of teams to the index with empty histories.
CharCliScoreHistory& IChScoreTeam(uint32_t team) {
    TArray<CharCliScoreHistory>& scores = CharCliContextGet()->scores;
    if (team >= scores.Count()) {
        const uint32_t old = scores.Count();
        scores.SetCount(team + 1);
        // The zeros matter: IChScoreGrow reads the slice count, the capacity and the buffer
        // pointer of a new history.
        std::memset(scores.Ptr() + old, 0, size_t(team + 1 - old) * sizeof(CharCliScoreHistory));
    }
    return scores[team];
}

// The message's value count against what its slices and teams need, before any read.
bool IChScoreCountMatches(const char* op, uint32_t slice, uint32_t mask, uint64_t wanted,
                          uint32_t count) {
    if (wanted == count)
        return true;
    LogMsg(LOG_ERROR, "%s (slice %u, mask 0x%08x): %u values, %llu wanted", op, slice, mask, count,
           static_cast<unsigned long long>(wanted));
    return false;
}

} // namespace

void ScoreClear(CharCliContext* context) {
    // The histories hold their buffers as raw pointers, so these are freed before the array is
    // emptied. With the slice counter back at 0, the next append has to be slice 0.
    for (CharCliScoreHistory& history : context->scores)
        MemFree(history.values);
    context->scores.Clear();
    context->m_timeSliceCount = 0;
}

void ScoreSetAll(uint32_t slices, uint32_t teamMask, const uint32_t* values, uint32_t count) {
    if (slices > CHAR_CLI_SCORE_SLICE_LIMIT) {
        LogMsg(LOG_ERROR, "ScoreSetAll (slices %u, mask 0x%08x): slice count past its limit %u",
               slices, teamMask, CHAR_CLI_SCORE_SLICE_LIMIT);
        return;
    }
    // Computed in 64 bits so the product cannot wrap: 10 slices and mask 0x5 want 3 x 10 x 2 = 60
    // values.
    const uint64_t wanted = uint64_t(CHAR_CLI_SCORE_COLUMNS) * slices * IChScoreTeamCount(teamMask);
    if (!IChScoreCountMatches("ScoreSetAll", slices, teamMask, wanted, count))
        return;
    // Reached only after both checks, so a refused message leaves the old scores in place.
    ScoreClear(CharCliContextGet());
    const uint32_t* curr = values;
    for (uint32_t team = 0; team < CHAR_CLI_SCORE_TEAMS; ++team) {
        if (!(teamMask & (1u << team)))
            continue;
        CharCliScoreHistory& history = IChScoreTeam(team);
        IChScoreGrow(history, slices);
        // No slices: the history may have no buffer at all.
        if (slices)
            std::memcpy(history.values, curr, size_t(slices) * CHAR_CLI_SCORE_COLUMNS * sizeof(uint32_t));
        curr += size_t(slices) * CHAR_CLI_SCORE_COLUMNS;
    }
    ASSERT_MSG(curr == values + count, "scoreDataCurr == scoreData + scoreCount");
    CharCliContextGet()->m_timeSliceCount = slices;
}

void ScoreAppend(uint32_t slice, uint32_t teamMask, const uint32_t* values, uint32_t count) {
    CharCliContext* context = CharCliContextGet();
    if (slice != context->m_timeSliceCount) {
        LogMsg(LOG_ERROR, "ScoreAppend (slice %u, mask 0x%08x): timeSlice == m_timeSliceCount (%u)",
               slice, teamMask, context->m_timeSliceCount);
        return;
    }
    if (slice >= CHAR_CLI_SCORE_SLICE_LIMIT) {
        LogMsg(LOG_ERROR, "ScoreAppend (slice %u, mask 0x%08x): slice count past its limit %u",
               slice, teamMask, CHAR_CLI_SCORE_SLICE_LIMIT);
        return;
    }
    const uint64_t wanted = uint64_t(CHAR_CLI_SCORE_COLUMNS) * IChScoreTeamCount(teamMask);
    if (!IChScoreCountMatches("ScoreAppend", slice, teamMask, wanted, count))
        return;
    const uint32_t* curr = values;
    for (uint32_t team = 0; team < CHAR_CLI_SCORE_TEAMS; ++team) {
        if (!(teamMask & (1u << team)))
            continue;
        CharCliScoreHistory& history = IChScoreTeam(team);
        // Slices the team missed are filled with zeros on the way to this one; a team outside the
        // mask keeps its shorter history.
        IChScoreGrow(history, slice + 1);
        std::memcpy(history.values + size_t(slice) * CHAR_CLI_SCORE_COLUMNS, curr,
                    CHAR_CLI_SCORE_COLUMNS * sizeof(uint32_t));
        curr += CHAR_CLI_SCORE_COLUMNS;
    }
    ASSERT_MSG(curr == values + count, "scoreDataCurr == scoreData + scoreCount");
    context->m_timeSliceCount += 1;
}

uint32_t ScoreEnumTeams(uint32_t* index) {
    const TArray<CharCliScoreHistory>& scores = CharCliContextGet()->scores;
    for (uint32_t team = *index; team < scores.Count(); ++team) {
        if (scores[team].slices) {
            *index = team + 1;
            return team;
        }
    }
    *index = scores.Count();
    return 0;
}

void ScoreGetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out) {
    ASSERT_MSG(column < CHAR_CLI_SCORE_COLUMNS, "column < 3");
    const TArray<CharCliScoreHistory>& scores = CharCliContextGet()->scores;
    if (team >= scores.Count())
        return;
    const CharCliScoreHistory& history = scores[team];
    // The values of one slice sit side by side: column 1 of slice 2 is at index 2 x 3 + 1 = 7.
    for (uint32_t slice = 0; slice < history.slices; ++slice)
        out->Add(history.values[size_t(slice) * CHAR_CLI_SCORE_COLUMNS + column]);
}
