/*
 * Looks up music cues and music keys by index in constant tables and answers null for an index
 * past the end, so callers test the pointer instead of the range.
 */
#include "Kv/Const/ConstMusicCue.h"

#include "Kv/Const/ConstDataLate.h"

namespace {

// Code 22, the last row, is the one cue with mode 0.
const ConstMusicCue s_musicCues[CONST_MUSIC_CUES] = {
    {4, 811640621},  {4, 805307972},  {4, 3737257197}, {4, 806639029},  {4, 2409583183},
    {4, 949426892},  {4, 950874842},  {4, 1953448773}, {4, 2406557438}, {4, 2633354939},
    {4, 805473102},  {4, 4168935610}, {4, 921211950},  {4, 805522500},  {4, 805802341},
    {4, 806082182},  {4, 921774291},  {4, 1069810180}, {4, 1217846069}, {4, 1365881958},
    {4, 1513917847}, {4, 1413734861}, {0, 805308235},
};

} // namespace

const ConstMusicCue* ConstMusicCueGet(uint32_t code) {
    return code < CONST_MUSIC_CUES ? &s_musicCues[code] : nullptr;
}

const ConstMusicKey* ConstMusicGetKey(uint32_t index) {
    return index < CONST_MUSIC_KEYS ? &g_constMusicKeys[index] : nullptr;
}
