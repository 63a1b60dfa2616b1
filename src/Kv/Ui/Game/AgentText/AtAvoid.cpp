#include "Kv/Ui/Game/AgentText/AtAvoid.h"

#include "Base/Rtl/Err.h"

#include <algorithm>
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
// so N is pushed at most once per predecessor.
void IAtAvoidPush(AtAvoid* const* sorted, size_t count) {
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
