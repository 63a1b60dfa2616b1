// Progress of a map load or bloat: a stack of nested ranges within [0, 1]. Each piece
// of work pushes its share of the current range, runs, and pops; the pop reports the
// range's end to the callback.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Progress of a long conversion or load: the user value and the position in [0, 1].
using MapProgressProc = void (*)(void* user, float done);

struct MsProgressRange {
    float start, end;
};

struct MsProgress {
    MapProgressProc m_callback = nullptr;
    void* m_userData = nullptr;
    float m_current = 0;
    float m_base = 0;
    float m_reported = 0;
    TArray<MsProgressRange> m_tasks{32};

    // A child range of `cost` times the top range, starting where the last pop ended.
    void Push(float cost);
    // Closes the top range and reports its end.
    void Pop();
    // Reports the position `fraction` of the way into the top range, leaving it open.
    void Report(float fraction);
};

// Resets the tracker to the single range [0, 1] with the callback and user value.
void MapProgressInit(MsProgress* progress, MapProgressProc callback, void* user);
