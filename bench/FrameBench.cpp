// Frame system: creating and destroying 10,000 frames (half of them children of
// the other half, each with a two-class stack), and one broadcast to 1,000
// subscribers. The peer is a plain tree of heap nodes in vectors with an id map,
// and a vector of callbacks: the least that does the same bookkeeping without
// re-entrancy, classes or messages.
// bench-libs: Frame
#include "Engine/Frame/Frame.h"

#include "BenchUtil.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace {

// Measures the bookkeeping cost of frames and of message broadcast. The first part builds parent
// and child pairs and tears them down, beside a tree of PlainNode objects with an id map. The
// second part reuses the front of the id list for top-level subscribers and sends them one
// message, which BenchBaseProc counts. BenchProc names that procedure as its base class and passes
// other messages on to FrameDefProc.
constexpr int FRAMES = 10000;
constexpr int SUBSCRIBERS = 1000;
constexpr uint32_t UI_BENCH = UI_MSG + 1;

int s_calls;

int BenchBaseProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_BENCH)
        ++s_calls;
    return 0;
}
int BenchProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The answer goes out through the pointer in the query, not through the result argument.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = BenchBaseProc;
        return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Children are owned through the vector while parent is a bare back pointer. Nodes live on the
// heap, so pointers to them stay valid when a vector grows.
struct PlainNode {
    uint32_t id;
    PlainNode* parent;
    std::vector<std::unique_ptr<PlainNode>> children;
};

} // namespace

int main() {
    FrameInitialize();
    std::vector<FrameId> ids(FRAMES);
    double ours = bench::BestSeconds([&] {
        // Odd frames hang under the even frame made just before them: 1 under 0, 3 under 2. The
        // teardown therefore names only the even ones, last to first.
        for (int i = 0; i < FRAMES; ++i)
            ids[i] = FrameCreate(i & 1 ? ids[i - 1] : 0, 0, i, BenchProc, nullptr, nullptr);
        for (int i = FRAMES; i-- > 0;)
            if (!(i & 1))
                FrameDestroy(ids[i]);
        FrameIdReleasePending();
    });
    double plain = bench::BestSeconds([&] {
        PlainNode root{1, nullptr, {}};
        std::unordered_map<uint32_t, PlainNode*> map;
        std::vector<PlainNode*> nodes(FRAMES);
        for (int i = 0; i < FRAMES; ++i) {
            PlainNode* parent = i & 1 ? nodes[i - 1] : &root;
            // The root has id 1, so node ids start at 2.
            parent->children.push_back(std::make_unique<PlainNode>(PlainNode{uint32_t(i + 2), parent, {}}));
            nodes[i] = parent->children.back().get();
            map[nodes[i]->id] = nodes[i];
        }
        for (int i = FRAMES; i-- > 0;) {
            if (i & 1)
                continue;
            for (auto& child : nodes[i]->children)
                map.erase(child->id);
            map.erase(nodes[i]->id);
            // Walking backwards means the root's last child is the node just handled, so popping
            // it frees that node and its child. The map entries must go first, as their ids are
            // read from those nodes.
            root.children.pop_back();
        }
        bench::Keep(map.size());
    });
    bench::Table table("Frame system", "k frames/s", "plain tree");
    table.Row("create+destroy 10,000 frames", FRAMES / ours / 1e3, FRAMES / plain / 1e3);

    for (int i = 0; i < SUBSCRIBERS; ++i) {
        ids[i] = FrameCreate(0, 0, i, BenchProc, nullptr, nullptr);
        FrameSubscribe(ids[i], UI_BENCH);
    }
    std::vector<std::function<void(const void*, void*)>> callbacks;
    int plainCalls = 0;
    for (int i = 0; i < SUBSCRIBERS; ++i)
        callbacks.push_back([&](const void*, void*) { ++plainCalls; });
    double broadcast = bench::BestSeconds([&] { FrameBroadcast(UI_BENCH, nullptr, nullptr); });
    double plainBroadcast = bench::BestSeconds([&] {
        for (auto& callback : callbacks)
            callback(nullptr, nullptr);
    });
    bench::Table table2("Frame broadcast", "k calls/s", "plain callbacks");
    table2.Row("broadcast to 1,000 subscribers", SUBSCRIBERS / broadcast / 1e3, SUBSCRIBERS / plainBroadcast / 1e3);
    // Using both counters keeps the calls from being optimised away.
    bench::Keep(s_calls + plainCalls);
    FrameShutdown();
    return 0;
}
