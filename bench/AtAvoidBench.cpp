// Agent names keeping out of each other's way in a town crowd (50, 200 and 500 names
// bunched round a few busy spots, a fixed seed): our per-frame pass (order by centre,
// push down past every earlier overlapping name) beside a resolver built on a
// Boost.Geometry R-tree that applies the same rules (same order, strict overlap, pushed
// below the earlier names). Both must give the same placements bit for bit before
// anything is timed. Each name's projection is a fixed rectangle here, so the figures are
// the placement alone; moving the frames and projecting the anchors are not in them.
// The C library's allocator is wrapped to count the allocations of the timed frames: a
// steady crowd must cost ours none.
// bench-libs: Ui
#include "AtBenchCrowd.h"
#include "BenchUtil.h"
#include "Kv/Ui/Game/AgentText/AtAvoid.h"

// Boost 1.74's geometry headers include one of its own deprecated headers, which
// otherwise prints a note on every build.
#define BOOST_ALLOW_DEPRECATED_HEADERS
#include <boost/geometry/geometries/box.hpp>
#include <boost/geometry/geometries/point.hpp>
#include <boost/geometry/index/rtree.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

namespace {
bool s_atBenchCounting;
uint64_t s_atBenchAllocs;
} // namespace

extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* block, size_t bytes);

void* malloc(size_t bytes) {
    s_atBenchAllocs += s_atBenchCounting;
    return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) {
    s_atBenchAllocs += s_atBenchCounting;
    return __libc_calloc(count, bytes);
}
void* realloc(void* block, size_t bytes) {
    s_atBenchAllocs += s_atBenchCounting;
    return __libc_realloc(block, bytes);
}
}

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;

constexpr double AT_BENCH_FRAME_MS = 11.1, AT_BENCH_BUDGET_MS = 2.0;

struct AtBenchName {
    AtRect rect;
    bool hidden;
};

// The town crowd as rectangles: 7 pixels a character and a margin, 19 pixels high or 35
// with a description. Quarter-pixel edges keep sums and differences exact in float, so
// the two resolvers can only agree or differ in their rules, never in rounding.
std::vector<AtBenchName> AtBenchCrowd(uint32_t count) {
    std::vector<AtBenchName> crowd;
    for (const bench::AtCrowdName& name : bench::AtCrowd(count)) {
        const float width = float(name.chars) * 7.0f + 3.0f;
        const float height = name.described ? 35.0f : 19.0f;
        crowd.push_back({{name.x - width * 0.5f, name.y - height * 0.5f, name.x + width * 0.5f,
                          name.y + height * 0.5f},
                         name.hidden});
    }
    return crowd;
}

// A registered name whose projection is the crowd's rectangle.
class AtBenchText : public AtAvoid {
public:
    AtBenchText(FrameId frame, const AtBenchName& name) : AtAvoid(frame), m_name(name) {}
    void UpdatePosition() override {
        if (m_name.hidden) {
            m_flags |= AT_FLAG_HIDDEN;
            return;
        }
        m_flags &= ~AT_FLAG_HIDDEN;
        m_rect = m_name.rect;
        m_position = {m_name.rect.left, m_name.rect.top};
    }
    AtBenchName m_name;
};

bool AtBenchOverlap(const AtRect& p, const AtRect& n) {
    return std::min(p.right, n.right) > std::max(p.left, n.left) &&
           std::min(p.bottom, n.bottom) > std::max(p.top, n.top);
}

float AtBenchCentre(const AtRect& r) {
    return r.top + (r.bottom - r.top) * 0.5f;
}

// The peer: the same order (by centre, ties in crowd order), each name set below the
// lowest earlier name it strictly overlaps until it overlaps none; the earlier names are
// found through an R-tree of the names already placed.
class AtBenchPeer {
public:
    using Point = bg::model::point<float, 2, bg::cs::cartesian>;
    using Box = bg::model::box<Point>;
    using Value = std::pair<Box, uint32_t>;

    void Resolve(const std::vector<AtBenchName>& crowd) {
        m_order.clear();
        for (uint32_t i = 0; i < crowd.size(); ++i)
            if (!crowd[i].hidden)
                m_order.push_back(i);
        std::stable_sort(m_order.begin(), m_order.end(), [&crowd](uint32_t a, uint32_t b) {
            return AtBenchCentre(crowd[a].rect) < AtBenchCentre(crowd[b].rect);
        });
        m_placed.resize(crowd.size());
        m_tree.clear();
        for (uint32_t index : m_order) {
            AtRect r = crowd[index].rect;
            for (;;) {
                m_hits.clear();
                const Box box(Point(r.left, r.top), Point(r.right, r.bottom));
                m_tree.query(bgi::intersects(box) && bgi::satisfies([this, &r](const Value& v) {
                                 return AtBenchOverlap(m_placed[v.second], r);
                             }),
                             std::back_inserter(m_hits));
                if (m_hits.empty())
                    break;
                float lowest = r.top;
                for (const Value& hit : m_hits)
                    lowest = std::max(lowest, m_placed[hit.second].bottom);
                const float d = lowest - r.top;
                r.top += d;
                r.bottom += d;
            }
            m_placed[index] = r;
            m_tree.insert(Value(Box(Point(r.left, r.top), Point(r.right, r.bottom)), index));
        }
    }

    std::vector<uint32_t> m_order;
    std::vector<AtRect> m_placed;

private:
    bgi::rtree<Value, bgi::quadratic<16>> m_tree;
    std::vector<Value> m_hits;
};

bool AtBenchSame(const AtRect& a, const AtRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Ours against the peer on one crowd: false (with the first difference) when they differ.
bool AtBenchCheck(const std::vector<AtBenchName>& crowd, AtBenchPeer& peer, uint32_t* pushed) {
    const AtAvoidSorted ours = AtAvoidArrange();
    peer.Resolve(crowd);
    if (ours.count != peer.m_order.size()) {
        std::printf("placements differ: %u shown by ours, %zu by the peer\n", ours.count,
                    peer.m_order.size());
        return false;
    }
    *pushed = 0;
    for (uint32_t i = 0; i < ours.count; ++i) {
        const AtAvoid& text = *ours.items[i];
        const uint32_t index = peer.m_order[i];
        const AtRect& theirs = peer.m_placed[index];
        if (text.m_key != index + 1 || !AtBenchSame(text.m_rect, theirs) ||
            text.m_position.y != theirs.top) {
            std::printf("placements differ at %u: ours name %u top %.2f, peer name %u top %.2f\n",
                        i, text.m_key - 1, double(text.m_rect.top), index, double(theirs.top));
            return false;
        }
        *pushed += text.m_rect.top != crowd[index].rect.top;
    }
    return true;
}

} // namespace

int main() {
    const uint32_t sizes[] = {50, 200, 500};
    const uint32_t frames = bench::Size<uint32_t>(200, 2);
    bench::Table table("Agent names kept apart, one frame's placement (town crowd)", "frames/s",
                       "rtree");
    double ms200 = 0;
    bool measured = false;
    for (uint32_t count : sizes) {
        const std::vector<AtBenchName> crowd = AtBenchCrowd(count);
        AtAvoidInitialize();
        for (uint32_t i = 0; i < count; ++i)
            new AtBenchText(FrameId(i + 1), crowd[i]);
        AtBenchPeer peer;
        uint32_t pushed = 0;
        if (!AtBenchCheck(crowd, peer, &pushed)) {
            AtAvoidDestroy();
            return 1;
        }

        uint64_t ourAllocs = 0, peerAllocs = 0;
        const double ours = bench::BestCpuSeconds([&] {
            s_atBenchAllocs = 0;
            s_atBenchCounting = true;
            for (uint32_t f = 0; f < frames; ++f)
                bench::Keep(AtAvoidArrange().count);
            s_atBenchCounting = false;
            ourAllocs = std::max(ourAllocs, s_atBenchAllocs);
        });
        const double theirs = bench::BestCpuSeconds([&] {
            s_atBenchAllocs = 0;
            s_atBenchCounting = true;
            for (uint32_t f = 0; f < frames; ++f) {
                peer.Resolve(crowd);
                bench::Keep(peer.m_placed.data());
            }
            s_atBenchCounting = false;
            peerAllocs = std::max(peerAllocs, s_atBenchAllocs);
        });
        AtAvoidDestroy();
        measured = measured || (ours > 0 && theirs > 0);

        table.Row(std::to_string(count) + " names (" + std::to_string(pushed) + " pushed)",
                  frames / ours, frames / theirs);
        const double ourMs = ours * 1000.0 / frames;
        std::printf("  %u names: ours %.4f ms/frame (%.2f%% of the %.1f ms frame), peer %.4f ms; "
                    "allocations over %u frames: ours %llu, peer %llu\n",
                    count, ourMs, ourMs * 100.0 / AT_BENCH_FRAME_MS, AT_BENCH_FRAME_MS,
                    theirs * 1000.0 / frames, frames, (unsigned long long)ourAllocs,
                    (unsigned long long)peerAllocs);
        if (count == 200)
            ms200 = ourMs;
        if (ourAllocs != 0) {
            std::printf("ours allocated during steady frames\n");
            return 1;
        }
    }
    std::printf("\nHUD agent-text placement of 200 names: %.4f ms of the %.1f ms budget (%.1f ms "
                "frame): %s\n",
                ms200, AT_BENCH_BUDGET_MS, AT_BENCH_FRAME_MS,
                ms200 <= AT_BENCH_BUDGET_MS ? "within" : "over");
    if (!measured) {
        std::printf("nothing measured\n");
        return 1;
    }
    return 0;
}

#undef BOOST_ALLOW_DEPRECATED_HEADERS
