// Checks the terrain tests share: drawn chunk meshes cover their chunks exactly and
// meet their neighbours without T-junctions.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

using Point = std::pair<int, int>;
using Triangles = std::vector<Point>; // three corners each, in cells of the terrain

// Each chunk's triangles cover its 32 x 32 cells exactly (no degenerate ones, area sum);
// across all chunks no used vertex lies inside another triangle's edge.
inline void CheckCover(const std::vector<Triangles>& chunks) {
    std::set<Point> used;
    for (const Triangles& t : chunks)
        used.insert(t.begin(), t.end());
    for (size_t c = 0; c < chunks.size(); ++c) {
        const Triangles& t = chunks[c];
        ASSERT_EQ(t.size() % 3, 0u);
        long long area2 = 0;
        for (size_t i = 0; i < t.size(); i += 3) {
            const Point* p = &t[i];
            long long cross = (long long)(p[1].first - p[0].first) * (p[2].second - p[0].second) -
                              (long long)(p[1].second - p[0].second) * (p[2].first - p[0].first);
            ASSERT_NE(cross, 0);
            area2 += std::llabs(cross);
        }
        EXPECT_EQ(area2, 2 * 1024) << "chunk " << c;
        for (size_t i = 0; i < t.size(); i += 3) {
            for (int e = 0; e < 3; ++e) {
                Point a = t[i + e], b = t[i + (e + 1) % 3];
                int dx = b.first - a.first, dy = b.second - a.second;
                int steps = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
                for (int s = 1; s < steps; ++s) {
                    Point mid = {a.first + dx * s / steps, a.second + dy * s / steps};
                    ASSERT_FALSE(used.count(mid)) << "T-junction at " << mid.first << "," << mid.second;
                }
            }
        }
    }
}

