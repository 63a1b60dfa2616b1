// Segments for the plane-build tests: made from two points as the build input makes them.
#pragma once

#include "Engine/Map/Path/PathBsp.h"

namespace pathbuildtest {

inline IPath::BuildSegment Seg(double ax, double ay, double bx, double by, int16_t portal = -1) {
    IPath::BuildSegment s = {};
    bool bUpper = by > ay || (by == ay && bx >= ax);
    s.upper = bUpper ? IPath::BuildVec{bx, by} : IPath::BuildVec{ax, ay};
    s.lower = bUpper ? IPath::BuildVec{ax, ay} : IPath::BuildVec{bx, by};
    s.vector = {s.lower.x - s.upper.x, s.lower.y - s.upper.y};
    s.plane = 0;
    s.portal = portal;
    return s;
}

} // namespace pathbuildtest
