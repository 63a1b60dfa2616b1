// Frame layout: one full layout pass over 5,000 frames after FrameRelayoutAll (50
// panels of 99 children, anchored by every flag combination, ten of each panel's
// children placed by sibling anchors, classes answering insets and measuring). The
// peer is a plain recursive pass over a tree of the same anchored rectangles: no
// messages, queue, tolerance, clipping or re-checks.
// bench-libs: Frame
#include "Engine/Frame/FrameObject.h"

#include "BenchUtil.h"

#include <memory>
#include <vector>

namespace {

// Compares a full relayout in the frame system with a bare recursion over a mirrored tree. Setup
// creates each engine frame, reads its position back and stores it in a PlainRectNode, so both
// sides start from the same anchored positions. BenchLayoutProc answers the inset and measure
// messages with constants, and PlainLayout has the same constants built in; the two must be
// changed together.
constexpr int PANELS = 50;
constexpr int CHILDREN = 99;
constexpr int ANCHORED = 10;

int BenchLayoutProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {1, 1, 1, 1};
        break;
    case FRAME_MSG_MEASURE:
        *static_cast<const FrameMeasureMsg*>(param)->desired = {20, 10};
        break;
    default:
        break;
    }
    return 0;
}

struct PlainRectNode {
    FramePosition pos;
    Rect2f rect, client;
    std::vector<std::unique_ptr<PlainRectNode>> children;
};

// Turns two offsets into a span along one axis. With extent 100, offsets 10 and 30 give 10 to 70
// when both edges are anchored, 10 to 30 from the low edge and 40 to 80 around the centre. From
// the high edge, 30 and 10 give 70 to 90. With both anchors, the end is held at or above the
// start, so a tight parent gives zero size, not a negative one.
void PlainAxis(bool lo, bool hi, float a, float b, float extent, float* x0, float* x1) {
    if (lo && hi) {
        *x0 = a;
        *x1 = std::max(a, extent - b);
    } else if (lo) {
        *x0 = a;
        *x1 = b;
    } else if (hi) {
        *x0 = extent - a;
        *x1 = extent - b;
    } else {
        *x0 = extent / 2 - a;
        *x1 = extent / 2 + b;
    }
}

void PlainLayout(PlainRectNode* node, const Rect2f& parentClient) {
    float pw = parentClient.x1 - parentClient.x0, ph = parentClient.y1 - parentClient.y0;
    float x0, x1, y0, y1;
    const FramePosition& p = node->pos;
    PlainAxis(p.flags & 2, p.flags & 8, p.left, p.right, pw, &x0, &x1);
    PlainAxis(p.flags & 4, p.flags & 0x10, p.bottom, p.top, ph, &y0, &y1);
    float w = x1 - x0, h = y1 - y0;
    // Zero size means the measured size: 20 wide plus 1 of inset on each side is 22, and likewise
    // 10 high becomes 12.
    if (w == 0)
        w = 20 + 2;
    if (h == 0)
        h = 10 + 2;
    node->rect = {parentClient.x0 + x0, parentClient.y0 + y0, parentClient.x0 + x0 + w,
                  parentClient.y0 + y0 + h};
    // Shrinks by the same 1 per side, and the children are placed inside this rectangle, so it
    // must be set before the recursion.
    node->client = {node->rect.x0 + 1, node->rect.y0 + 1, node->rect.x1 - 1, node->rect.y1 - 1};
    for (auto& child : node->children)
        PlainLayout(child.get(), node->client);
}

} // namespace

int main() {
    FrameInitialize();
    FrameComputeScale(1920, 1080);
    PlainRectNode plainRoot{};
    int frames = 0;
    for (int p = 0; p < PANELS; ++p) {
        FrameId panel = FrameCreate(0, 0, p, BenchLayoutProc, nullptr, nullptr);
        FrameSetRect(panel, {float(p * 30 % 1500), float(p * 17 % 700)}, {400, 300});
        auto plainPanel = std::make_unique<PlainRectNode>();
        FrameGetPosition(panel, &plainPanel->pos);
        ++frames;
        for (int c = 0; c < CHILDREN; ++c) {
            FrameId child = FrameCreate(panel, 0, c, BenchLayoutProc, nullptr, nullptr);
            // The low four bits of c, shifted up by one, run through all 16 mixes of 0x2, 0x4, 0x8
            // and 0x10. For c = 5 that is 0xA, both horizontal anchors.
            uint32_t flags = uint32_t(c % 16) << 1;
            FrameSetAnchoredRect(child, {float(c % 9 * 40), float(c / 9 * 25)},
                                 {c % 4 ? 35.0f : 0, 20}, flags);
            // Only the engine side follows these sibling anchors; the plain tree places such
            // children from their stored position alone.
            if (c < ANCHORED)
                FrameAddAnchor(panel, c, c ? 0x2 | 0x20 : 0x940, -1);
            auto plainChild = std::make_unique<PlainRectNode>();
            FrameGetPosition(child, &plainChild->pos);
            plainPanel->children.push_back(std::move(plainChild));
            ++frames;
        }
        plainRoot.children.push_back(std::move(plainPanel));
    }
    // Settles the first layout outside the timing, so the timed runs measure relayouts only.
    FrameLayoutRun();

    double ours = bench::BestSeconds([&] {
        FrameRelayoutAll();
        FrameLayoutRun();
    });
    double plain = bench::BestSeconds([&] {
        // Starts at the panels, since the plain root is just a holder; the screen size matches the
        // one given to FrameComputeScale.
        for (auto& panel : plainRoot.children)
            PlainLayout(panel.get(), {0, 0, 1920, 1080});
        bench::Keep(plainRoot.children[0]->rect.x0);
    });
    std::printf("\nlayout pass after FrameRelayoutAll: %d frames, %.3f ms per pass (plain "
                "recursion %.3f ms)\n",
                frames, ours * 1e3, plain * 1e3);
    bench::Table table("Frame layout pass", "kframes/s", "plain");
    table.Row("full relayout of 5,000 frames", frames / ours / 1e3, frames / plain / 1e3);
    FrameShutdown();
    return 0;
}
