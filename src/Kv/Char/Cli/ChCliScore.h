// Score histories of a match's teams: per team index, time slices of three values.
#pragma once

#include "Kv/Char/Cli/ChCliContext.h"

#include <cstdint>

// Message 0xc0 with the accumulated values: every history replaced by `slices` slices
// of the teams in the mask. The count must be 3 x slices x teams.
void ScoreSetAll(uint32_t slices, uint32_t teamMask, const uint32_t* values, uint32_t count);
// Message 0xc1: slice `slice` (the next one) of each team in the mask.
void ScoreAppend(uint32_t slice, uint32_t teamMask, const uint32_t* values, uint32_t count);
// The next team index at or after *index with a history, 0 at the end (team 0 is
// therefore never reported).
uint32_t ScoreEnumTeams(uint32_t* index);
// Appends the column's value of every slice of the team, in slice order.
void ScoreGetColumn(uint32_t team, uint32_t column, TArray<uint32_t>* out);
void ScoreClear(CharCliContext* context);
