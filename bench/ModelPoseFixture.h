// The benches' models, parsed into the model cache as a loaded file's records: the posing
// benches' 40 bones (a root and three chains of 13 nodes, each node with translation and
// rotation keys) over one vertex per group of four bones, and a character's small model. The includer compiles
// tests/Engine/Model/MdlWriter.cpp (directly or as a bench source).
#pragma once

#include "../tests/Engine/Model/MdlTestRecords.h"

#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstdint>

namespace {

constexpr uint32_t BENCH_POSE_BONES = 40;
constexpr uint32_t BENCH_POSE_CHAINS = 3;
constexpr uint32_t BENCH_POSE_KEYS = 4;
constexpr uint32_t BENCH_POSE_MODELS = 200;
constexpr int32_t BENCH_POSE_SPAN = 3000;

// A root and three chains of 13 nodes, each node with translation and rotation keys.
inline MdlTestSkeleton BenchPoseSkeleton() {
    MdlTestSkeleton s;
    s.nodes.clear();
    uint32_t perChain = (BENCH_POSE_BONES - 1) / BENCH_POSE_CHAINS;
    for (uint32_t i = 0; i < BENCH_POSE_BONES; ++i) {
        MdlTestNode node;
        node.entry.pivot[0] = float(i % 7);
        node.entry.pivot[1] = float(i);
        uint32_t inChain = i ? (i - 1) % perChain : 0;
        node.entry.flags = (i > 1 && inChain == 0) ? perChain : 0;
        for (uint32_t k = 0; k < BENCH_POSE_KEYS; ++k) {
            int32_t t = int32_t(k) * (BENCH_POSE_SPAN / int32_t(BENCH_POSE_KEYS - 1));
            node.times[0].push_back(t);
            node.times[1].push_back(t);
            float a = 0.3f * float(k + i);
            node.values[0].insert(node.values[0].end(), {float(k), 0.5f * float(i), 1.0f});
            node.values[1].insert(node.values[1].end(),
                                  {0, std::sin(a) * 0.6f, std::sin(a) * 0.8f, std::cos(a)});
        }
        s.nodes.push_back(node);
    }
    s.header.nodeStack = int32_t(perChain + 1);
    s.sequences = {MdlFileSequence{0, 1, 0, BENCH_POSE_SPAN, 0, 0, 0, 0.0f}};
    return s;
}

inline MdlTestGeometry BenchPoseGeometry() {
    MdlTestGeometry g;
    g.geosets[0].palette.clear();
    for (uint32_t i = 0; i < BENCH_POSE_BONES; ++i)
        g.geosets[0].palette.push_back(i);
    // Four bones a group at most; one vertex per group.
    MdlTestGeoset& geoset = g.geosets[0];
    uint32_t groups = BENCH_POSE_BONES / 4;
    geoset.groups.assign(groups, 4);
    geoset.storedFvf = 0x1 | 0x2;
    geoset.vertexCount = groups;
    geoset.vertexGroups.clear();
    for (uint32_t i = 0; i < groups; ++i)
        geoset.vertexGroups.push_back(i);
    geoset.indices[0] = {0, 1, 2};
    return g;
}

inline HModel BenchPoseModel(const char16_t* name) {
    MdlTestRecords r = MdlTestCacheRecords(name, BenchPoseGeometry(), BenchPoseSkeleton());
    return ModelCreateFromRecords(r.skel, r.geom, 0, {0, 0, 0});
}

// A character's own model: one node, one geoset and the bounding cylinders the shadows
// and the pick measure.
inline HModel BenchCharacterModel() {
    MdlTestSkeleton skeleton;
    skeleton.cylinders = {{0, 20, 100, 0}, {1, 20, 100, 0}};
    MdlTestRecords r = MdlTestCacheRecords(u"bench-char", MdlTestGeometry{}, skeleton);
    return ModelCreateFromRecords(r.skel, r.geom, 0, {0, 0, 0});
}

} // namespace
