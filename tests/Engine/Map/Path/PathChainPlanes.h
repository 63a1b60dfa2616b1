// Path planes from plain trapezoid lists: the search DAG is a chain that tests each
// trapezoid in turn (bottom, top, left side, right side) and falls through to the next,
// so every point, on the plane or up to 50 units off it, reaches every trapezoid.
#pragma once

#include "PathTestPlanes.h"

#include "Engine/Map/Path/PathApi.h"

#include <cstdint>
#include <vector>

namespace pathtest {

struct ChainTrap {
    float bottomY, topY, bottomLeftX, bottomRightX, topLeftX, topRightX;
    uint32_t ul = kNone, ur = kNone, ll = kNone, lr = kNone;
    uint16_t portalLeft = 0xFFFF, portalRight = 0xFFFF;
};

inline Plane ChainPlane(const std::vector<ChainTrap>& traps) {
    Plane p;
    const uint32_t n = uint32_t(traps.size());
    for (uint32_t i = 0; i < n; ++i) {
        const ChainTrap& t = traps[i];
        p.traps.push_back({t.ul, t.ur, t.ll, t.lr, t.portalLeft, t.portalRight, t.topY, t.bottomY,
                           t.topLeftX, t.topRightX, t.bottomLeftX, t.bottomRightX});
        p.sinks.push_back(i);
        uint32_t v = uint32_t(p.vertices.size() / 2);
        p.vertices.insert(p.vertices.end(),
                          {t.bottomLeftX, t.bottomY, t.topLeftX, t.topY, t.bottomRightX,
                           t.bottomY, t.topRightX, t.topY, -1e6f, t.bottomY, 1e6f, t.topY});
        uint32_t next = i + 1 < n ? kY + 2 * (i + 1) : kNone;
        // Bottom: at or above goes on; top: at or below goes on.
        p.yNodes.push_back({v + 4, kY + 2 * i + 1, next});
        p.yNodes.push_back({v + 5, next, 2 * i});
        // Left side upward: left of it is outside; right side upward: left of it inside.
        p.xNodes.push_back({v, v + 1, 2 * i + 1, next});
        p.xNodes.push_back({v + 2, v + 3, next, kSink + i});
    }
    p.rootType = n ? 1 : 2;
    return p;
}

// Rows of w x w cells, every other row shifted by w / 2 (and cut at the ends), so each
// cell meets two cells above and two below; each such link is open at the given odds,
// the rest are walls. Cells of one row never meet: their sides are walls.
template <class Rng>
std::vector<ChainTrap> BrickCells(uint32_t rows, uint32_t cols, float w, Rng* rng,
                                  uint32_t openPercent) {
    std::vector<ChainTrap> t;
    std::vector<uint32_t> first;
    for (uint32_t r = 0; r < rows; ++r) {
        first.push_back(uint32_t(t.size()));
        float y0 = float(r) * w;
        if (r % 2 == 0) {
            for (uint32_t c = 0; c < cols; ++c)
                t.push_back({y0, y0 + w, c * w, (c + 1) * w, c * w, (c + 1) * w});
        } else {
            for (uint32_t k = 0; k <= cols; ++k) {
                float x0 = k ? (float(k) - 0.5f) * w : 0;
                float x1 = k < cols ? (float(k) + 0.5f) * w : float(cols) * w;
                t.push_back({y0, y0 + w, x0, x1, x0, x1});
            }
        }
    }
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        uint32_t below = uint32_t((r % 2 == 0 ? cols : cols + 1));
        for (uint32_t i = 0; i < below; ++i) {
            // The cells above that overlap cell i, left first.
            uint32_t a0 = r % 2 == 0 ? i : (i ? i - 1 : 0);
            uint32_t a1 = r % 2 == 0 ? i + 1 : i;
            if (r % 2 == 1 && i == cols)
                a1 = cols - 1;
            if (r % 2 == 1 && i == 0)
                a1 = 0;
            for (uint32_t a = a0; a <= a1; ++a) {
                if ((*rng)() % 100 >= openPercent)
                    continue;
                ChainTrap& lo = t[first[r] + i];
                ChainTrap& hi = t[first[r + 1] + a];
                uint32_t& up = lo.ul == kNone ? lo.ul : lo.ur;
                up = first[r + 1] + a;
                uint32_t& down = hi.ll == kNone ? hi.ll : hi.lr;
                down = first[r] + i;
            }
        }
    }
    return t;
}

// Adds a portal on the plane's trapezoids (their sides are set by the caller).
inline void AddPortal(Plane* p, uint16_t otherPlane, uint16_t id,
                      const std::vector<uint32_t>& traps, uint8_t flags = 0) {
    uint16_t first = uint16_t(p->list.size());
    p->list.insert(p->list.end(), traps.begin(), traps.end());
    p->portals.push_back({uint16_t(traps.size()), first, otherPlane, id, flags});
}

// Two ground rooms R0 [0, 100] and R1 [200, 300] (y in [0, 100]) joined only by a deck
// on plane 1 over [100, 200]: R0's right side and R1's left side are portals; the
// ground's portal into the deck carries the flags.
inline File BridgeFile(uint8_t leftFlags) {
    std::vector<ChainTrap> ground = {{0, 100, 0, 100, 0, 100}, {0, 100, 200, 300, 200, 300}};
    ground[0].portalRight = 0;
    ground[1].portalLeft = 1;
    Plane p0 = ChainPlane(ground);
    AddPortal(&p0, 1, 1, {0}, leftFlags);
    AddPortal(&p0, 1, 2, {1});
    std::vector<ChainTrap> deck = {{0, 100, 100, 200, 100, 200}};
    deck[0].portalLeft = 0;
    deck[0].portalRight = 1;
    Plane p1 = ChainPlane(deck);
    AddPortal(&p1, 0, 1, {0});
    AddPortal(&p1, 0, 2, {0});
    File f;
    f.planes = {p0, p1};
    return f;
}

inline PathState* ImportFile(const File& f) {
    std::vector<uint8_t> bytes = Write(f);
    MsProgress progress;
    MapProgressInit(&progress, nullptr, nullptr);
    const uint32_t guid[4] = {7, 7, 7, 7};
    return PathImport(guid, bytes.data(), uint32_t(bytes.size()), &progress);
}

} // namespace pathtest
