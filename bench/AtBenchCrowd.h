// The agent-name town crowd shared by the name benches: a fixed seed, most names round
// four busy spots (a merchant, storage, the portal, a guild hall), the rest spread over a
// 1920 x 1080 view. Every coordinate lies on a quarter pixel.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

constexpr float AT_CROWD_VIEW_W = 1920.0f, AT_CROWD_VIEW_H = 1080.0f;

struct AtCrowdName {
    float x, y;     // the name's centre in view pixels
    uint32_t chars; // 4 to 19 characters
    bool described; // a quarter carry a description line
    bool hidden;    // one in twenty is off screen
};

inline std::vector<AtCrowdName> AtCrowd(uint32_t count) {
    uint32_t seed = 0x5EED2601u;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % range;
    };
    const float spots[4][2] = {{700, 520}, {1150, 480}, {960, 700}, {400, 300}};
    std::vector<AtCrowdName> crowd;
    crowd.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        AtCrowdName name;
        if (next(10) < 7) {
            const float* spot = spots[next(4)];
            name.x = spot[0] + float(int(next(1201)) - 600) * 0.25f;
            name.y = spot[1] + float(int(next(601)) - 300) * 0.25f;
        } else {
            name.x = float(next(uint32_t(AT_CROWD_VIEW_W) * 4)) * 0.25f;
            name.y = float(next(uint32_t(AT_CROWD_VIEW_H) * 4)) * 0.25f;
        }
        name.chars = 4 + next(16);
        name.described = next(4) == 0;
        name.hidden = next(20) == 0;
        crowd.push_back(name);
    }
    return crowd;
}

} // namespace bench
