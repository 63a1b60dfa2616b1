#include "Kv/Ui/Game/AgentText/AtAvoid.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr size_t AT_AVOID_RESERVE = 64;

struct AtAvoidState {
    bool initialized = false;
    // Registration order: the order of the per-frame visit.
    std::vector<AtAvoid*> registry;
    // The visible objects of the last pass by centre; capacity is kept between frames so
    // that a steady crowd allocates nothing.
    std::vector<AtAvoid*> sorted;
    // The push's scratch, kept between frames too: the placed objects by top, and a bit
    // per placed object that lies across the pushed object's column.
    std::vector<uint32_t> byTop;
    std::vector<uint64_t> across;
};

AtAvoidState s_avoid;
uint32_t s_avoidCount;

float IAtAvoidCentre(const AtBase& text) {
    return text.m_rect.top + (text.m_rect.bottom - text.m_rect.top) * 0.5f;
}

// Before the first object whose centre is greater: equal centres keep the visiting order.
void IAtAvoidInsert(AtAvoid* text) {
    const float centre = IAtAvoidCentre(*text);
    auto& sorted = s_avoid.sorted;
    auto at = sorted.begin();
    while (at != sorted.end() && !(IAtAvoidCentre(**at) > centre))
        ++at;
    sorted.insert(at, text);
}

bool IAtAvoidOverlap(const AtRect& p, const AtRect& n) {
    return std::min(p.right, n.right) > std::max(p.left, n.left) &&
           std::min(p.bottom, n.bottom) > std::max(p.top, n.top);
}

// Each push puts N's top on the bottom of one predecessor, which does not move any more,
// so N is pushed at most once per predecessor. The walk from the nearest predecessor
// restarts after every push; the reference for IAtAvoidPushBounded.
void IAtAvoidPushPlain(AtAvoid* const* sorted, size_t count) {
    for (size_t i = 1; i < count; ++i) {
        AtBase& n = *sorted[i];
        size_t j = i;
        while (j > 0) {
            const AtBase& p = *sorted[j - 1];
            if (!IAtAvoidOverlap(p.m_rect, n.m_rect)) {
                --j;
                continue;
            }
            const float d = p.m_rect.bottom - n.m_rect.top;
            n.m_rect.top += d;
            n.m_rect.bottom += d;
            n.m_position.y += d;
            j = i;
        }
    }
}

bool IAtAvoidFinite(const AtRect& r) {
    return std::isfinite(r.left) && std::isfinite(r.top) && std::isfinite(r.right) &&
           std::isfinite(r.bottom);
}

// The plain walk's pushes, in its order, without its restarts: in a crowd on one spot
// each restart walks back over every name stacked below, which costs the cube of the
// crowd. Without a NaN the overlap test splits into single comparisons; N only moves
// down, so a predecessor starts to overlap N's band once N's bottom passes its top and
// never again once N's top passes its bottom. The plain walk pushes N onto the nearest
// predecessor that overlaps: the highest index among those whose top N's bottom has
// passed and whose bottom N's top has not.
void IAtAvoidPushBounded(AtAvoid* const* sorted, size_t count) {
    std::vector<uint32_t>& byTop = s_avoid.byTop;
    std::vector<uint64_t>& across = s_avoid.across;
    byTop.clear();
    across.assign((count + 63) / 64, 0);
    auto lower = [sorted](uint32_t a, uint32_t b) {
        return sorted[a]->m_rect.top < sorted[b]->m_rect.top;
    };
    for (size_t i = 0; i < count; ++i) {
        AtBase& n = *sorted[i];
        AtRect& nr = n.m_rect;
        const size_t words = (i + 63) / 64;
        size_t next = 0; // in byTop: the first predecessor N's bottom has not yet passed
        for (;;) {
            if (!(nr.right > nr.left) || !(nr.bottom > nr.top))
                break;
            for (; next < byTop.size() && sorted[byTop[next]]->m_rect.top < nr.bottom; ++next) {
                const uint32_t j = byTop[next];
                const AtRect& pr = sorted[j]->m_rect;
                if (pr.right > pr.left && pr.right > nr.left && nr.right > pr.left &&
                    pr.bottom > pr.top && pr.bottom > nr.top)
                    across[j >> 6] |= uint64_t(1) << (j & 63);
            }
            // The nearest predecessor still below N's top; the others above it are gone.
            const AtBase* p = nullptr;
            for (size_t w = words; w-- > 0 && !p;) {
                while (across[w]) {
                    const uint32_t j = uint32_t(w * 64 + 63 - size_t(__builtin_clzll(across[w])));
                    if (sorted[j]->m_rect.bottom > nr.top) {
                        p = sorted[j];
                        break;
                    }
                    across[w] &= ~(uint64_t(1) << (j & 63));
                }
            }
            if (!p)
                break;
            const float d = p->m_rect.bottom - nr.top;
            nr.top += d;
            nr.bottom += d;
            n.m_position.y += d;
        }
        for (size_t w = 0; w < words; ++w)
            across[w] = 0;
        byTop.insert(std::upper_bound(byTop.begin(), byTop.end(), uint32_t(i), lower), uint32_t(i));
    }
}

void IAtAvoidPush(AtAvoid* const* sorted, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (!IAtAvoidFinite(sorted[i]->m_rect)) {
            IAtAvoidPushPlain(sorted, count);
            return;
        }
    }
    IAtAvoidPushBounded(sorted, count);
}

} // namespace

AtAvoid::AtAvoid(FrameId frame) : AtBase(frame), m_key(frame) {
    s_avoid.registry.push_back(this);
    ++s_avoidCount;
}

AtAvoid::~AtAvoid() {
    ASSERT_MSG(s_avoidCount > 0, "s_avoidCount");
    if (s_avoidCount)
        --s_avoidCount;
    auto drop = [this](std::vector<AtAvoid*>& list) {
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    };
    drop(s_avoid.sorted);
    drop(s_avoid.registry);
}

void AtAvoidInitialize() {
    ASSERT_MSG(!s_avoidCount, "!s_avoidCount");
    if (s_avoid.initialized)
        return;
    ASSERT_MSG(s_avoid.registry.empty(), "!m_fullList.Head()");
    s_avoid.registry.reserve(AT_AVOID_RESERVE);
    s_avoid.sorted.reserve(AT_AVOID_RESERVE);
    s_avoid.initialized = true;
}

void AtAvoidDestroy() {
    while (!s_avoid.registry.empty())
        delete s_avoid.registry.front();
    s_avoid.sorted.clear();
}

AtAvoidSorted AtAvoidArrange() {
    s_avoid.sorted.clear();
    // Indexing: UpdatePosition may not (de)register, but the registry is re-read each turn.
    for (size_t i = 0; i < s_avoid.registry.size(); ++i) {
        AtAvoid* text = s_avoid.registry[i];
        text->UpdatePosition();
        if (!(text->m_flags & AT_FLAG_HIDDEN))
            IAtAvoidInsert(text);
    }
    IAtAvoidPush(s_avoid.sorted.data(), s_avoid.sorted.size());
    return {s_avoid.sorted.data(), uint32_t(s_avoid.sorted.size())};
}

void AtAvoidUpdate() {
    const AtAvoidSorted sorted = AtAvoidArrange();
    for (uint32_t i = 0; i < sorted.count; ++i)
        sorted.items[i]->MoveFrame();
}

uint32_t AtAvoidCount() {
    return s_avoidCount;
}
