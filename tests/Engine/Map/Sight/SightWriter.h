// Sight payloads for the tests and the fuzz seeds: axis-aligned boxes placed in a
// hand-made tree.
#pragma once

#include "Engine/Map/Sight/Sight.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace sighttest {

using Bytes = std::vector<uint8_t>;

inline void Put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b->push_back(uint8_t(v >> (8 * i)));
}
inline void PutF(Bytes* b, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
}
// Overwrites four bytes that must already be there, as the vector does not grow here. The copy is
// in host order, which matches Put32 on a little-endian host.
inline void Set32(Bytes* b, size_t at, uint32_t v) {
    std::memcpy(b->data() + at, &v, 4);
}

struct Box {
    Coord3f lo, hi;
    uint32_t flags = ST_SOLID_CLASS_8;
    uint32_t key = ST_NO_KEY;
};

struct Node {
    float split = 0;
    std::vector<uint32_t> placements;
    int child0 = -1, child1 = -1; // indices into the node list, after the node
};

// One model per box: the unit cube [0, 1]^3 with its flags, placed by a matrix that
// maps the world box onto it.
inline Bytes SightPayload(const std::vector<Box>& boxes, const std::vector<Node>& nodes) {
    Bytes models, placements, tree;
    for (const Box& box : boxes) {
        uint32_t model = uint32_t(models.size());
        Put32(&models, 1);
        // Offset of the flags word from the start of the models block. A model takes 16 + 96 = 112
        // bytes, so the second box's model starts at 112 and this word holds 120.
        Put32(&models, model + 8);
        Put32(&models, box.flags);
        Put32(&models, 6);
        const float planes[6][4] = {{1, 0, 0, -1}, {-1, 0, 0, 0}, {0, 1, 0, -1},
                                    {0, -1, 0, 0}, {0, 0, 1, -1}, {0, 0, -1, 0}};
        for (const auto& p : planes)
            for (float v : p)
                PutF(&models, v);
        Put32(&placements, model);
        const float size[3] = {box.hi.x - box.lo.x, box.hi.y - box.lo.y, box.hi.z - box.lo.z};
        const float lo[3] = {box.lo.x, box.lo.y, box.lo.z};
        // Row r computes (world - lo) / size, so a box needs a non-zero extent on each axis. With
        // lo 10 and hi 14 the row holds 0.25 and -2.5, and world 12 maps to 0.5.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                PutF(&placements, c == 3 ? -lo[r] / size[r] : c == r ? 1 / size[r] : 0);
        Put32(&placements, box.key);
    }
    std::vector<uint32_t> offsets;
    // Children follow their parent, so their offsets are not known yet: both slots get 0 and are
    // patched in the second pass. A node takes 16 bytes plus 4 per placement.
    for (const Node& n : nodes) {
        offsets.push_back(uint32_t(tree.size()));
        Put32(&tree, 0);
        Put32(&tree, 0);
        PutF(&tree, n.split);
        Put32(&tree, uint32_t(n.placements.size()));
        for (uint32_t p : n.placements)
            Put32(&tree, p);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        // A negative index leaves the slot at 0. That is also node 0's offset, so the first node
        // cannot be told apart from no child.
        if (nodes[i].child0 >= 0)
            Set32(&tree, offsets[i], offsets[size_t(nodes[i].child0)]);
        if (nodes[i].child1 >= 0)
            Set32(&tree, offsets[i] + 4, offsets[size_t(nodes[i].child1)]);
    }
    Bytes out;
    Put32(&out, ST_MAGIC);
    Put32(&out, ST_VERSION);
    for (auto [tag, block] : {std::pair{ST_TAG_NODES, &tree}, std::pair{ST_TAG_PLACEMENTS, &placements},
                              std::pair{ST_TAG_MODELS, &models}}) {
        out.push_back(uint8_t(tag));
        Put32(&out, uint32_t(block->size()));
        out.insert(out.end(), block->begin(), block->end());
    }
    out.push_back(ST_TAG_END);
    Put32(&out, 0);
    return out;
}

} // namespace sighttest
