// bench-libs: Model Gr Sound
// bench-pkgs: glm
// Skeleton posing: bones posed per second by the model engine's posing pass (keys found
// by binary search, translation and rotation interpolated, the quaternion blended and
// normalised, composed on the world stack and stored as bone matrices) against the same
// loop written with glm; and one 90-Hz frame of 200 models of 40 bones ticked, updated
// (posed) and submitted, against its 2-ms budget.
#include "BenchUtil.h"

#include "../tests/Engine/Model/MdlWriter.cpp"
#include "ModelPoseFixture.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlModel.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// ----- the same loop with glm

struct BenchGlmNode {
    glm::vec3 pivot;
    // Number of stack levels to drop before this node finds its parent; 0 makes it a child of the
    // node just before it.
    uint32_t back;
    // One time array serves both moves and turns.
    int32_t times[BENCH_POSE_KEYS];
    glm::vec3 moves[BENCH_POSE_KEYS];
    glm::quat turns[BENCH_POSE_KEYS];
};

// Finds the key pair around t and returns the fraction between them. Needs at least two keys in
// rising order. With times 0, 1000, 2000, 3000 and t = 1370, the search narrows to lo = 1 and
// returns 0.37.
float BenchGlmLocate(const int32_t* times, uint32_t count, int32_t t, uint32_t* lo) {
    if (t <= times[0]) {
        *lo = 0;
        return 0.0f;
    }
    // Stepping back to count - 2 keeps lo + 1 a valid key, and the fraction 1 then selects the
    // last one.
    if (t >= times[count - 1]) {
        *lo = count - 2;
        return 1.0f;
    }
    uint32_t l = 0, h = count - 1;
    // Holds times[l] <= t < times[h] throughout, so the loop ends with neighbouring keys.
    while (h - l >= 2) {
        uint32_t mid = l + (h - l) / 2;
        if (times[mid] <= t)
            l = mid;
        else
            h = mid;
    }
    *lo = l;
    return float(t - times[l]) / float(times[l + 1] - times[l]);
}

void BenchGlmPose(const std::vector<BenchGlmNode>& nodes, const glm::mat4& world, int32_t t,
                  glm::mat4* bones) {
    // The bench skeleton reaches depth 14, the root at 1 and its 13 chain nodes below, so 32
    // entries are enough; nothing checks this for deeper skeletons.
    glm::mat4 stack[32];
    uint32_t depth = 0;
    stack[0] = world;
    for (uint32_t i = 0; i < nodes.size(); ++i) {
        const BenchGlmNode& n = nodes[i];
        // The first node of the second chain has back = 13: depth falls from 14 to 1, where the
        // root's matrix lies.
        depth -= n.back;
        const glm::mat4& parent = stack[depth];
        uint32_t lo;
        float f = BenchGlmLocate(n.times, BENCH_POSE_KEYS, t, &lo);
        glm::vec3 move = n.pivot + glm::mix(n.moves[lo], n.moves[lo + 1], f);
        // Finds the same keys as the search above, but keeps the cost of a separate rotation
        // search in the measured time.
        f = BenchGlmLocate(n.times, BENCH_POSE_KEYS, t, &lo);
        glm::quat q0 = n.turns[lo], q1 = n.turns[lo + 1];
        // q and -q are the same rotation, so flipping the sign on a negative dot product blends
        // along the shorter way. The blend is shorter than unit length, hence the normalize.
        float s = glm::dot(q0, q1) < 0 ? -1.0f : 1.0f;
        glm::quat q = glm::normalize(q0 * (1.0f - f) + q1 * (f * s));
        glm::mat4 local = glm::mat4_cast(q);
        local[3] = glm::vec4(move, 1.0f);
        glm::mat4 m = parent * local;
        // The node's pivot was added to its move, and here it is taken off first, so the bone
        // turns about its pivot and not about the origin.
        m = m * glm::mat4(glm::vec4(1, 0, 0, 0), glm::vec4(0, 1, 0, 0), glm::vec4(0, 0, 1, 0),
                          glm::vec4(-n.pivot, 1.0f));
        stack[++depth] = m;
        bones[i] = m;
    }
}

std::vector<BenchGlmNode> BenchGlmNodes() {
    MdlTestSkeleton s = BenchPoseSkeleton();
    std::vector<BenchGlmNode> nodes;
    for (const MdlTestNode& in : s.nodes) {
        BenchGlmNode n;
        n.pivot = {in.entry.pivot[0], in.entry.pivot[1], in.entry.pivot[2]};
        // Only the low byte of the flags holds the number of levels to go back.
        n.back = in.entry.flags & 0xFF;
        for (uint32_t k = 0; k < BENCH_POSE_KEYS; ++k) {
            n.times[k] = in.times[0][k];
            const float* v = &in.values[0][3 * k];
            n.moves[k] = {v[0], v[1], v[2]};
            const float* q = &in.values[1][4 * k];
            // The keys store x, y, z, w, while this glm constructor takes w first.
            n.turns[k] = glm::quat(q[3], q[0], q[1], q[2]);
        }
        nodes.push_back(n);
    }
    return nodes;
}

} // namespace

int main() {
    // The model clock and the per-frame update read the context's clock, as the
    // program's main thread does.
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    // The context has to be current before the clock calls below.
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    constexpr int kPoses = 20000;

    HModel model = BenchPoseModel(u"bench");
    CModel* m = ModelGet(model);
    if (!ModelIsValid(model)) {
        std::fprintf(stderr, "ModelPoseBench: the bench model did not build\n");
        return 1;
    }
    m->m_seqState[0].seq = nullptr;
    std::vector<BenchGlmNode> nodes = BenchGlmNodes();
    glm::mat4 bones[BENCH_POSE_BONES];
    auto oursLoop = [&] {
        for (int i = 0; i < kPoses; ++i) {
            // Steps of 37 share no factor with the span of 3000, so the loop visits every time
            // from 0 to 2999 before repeating. The peer loop uses the same times.
            m->m_seqState[0].time = (i * 37) % BENCH_POSE_SPAN;
            m->LoadWorldTransform();
            IMdlPoseSkeleton(m, 0.0f);
        }
    };
    auto peerLoop = [&] {
        for (int i = 0; i < kPoses; ++i) {
            BenchGlmPose(nodes, glm::mat4(1.0f), (i * 37) % BENCH_POSE_SPAN, bones);
            // Using one value of the result stops the compiler from dropping the posing work.
            bench::Keep(bones[BENCH_POSE_BONES - 1][3][0]);
        }
    };
    // Alternated rounds, the best of each side: the machine is shared.
    double ours = 1e30, peer = 1e30;
    for (int round = 0; round < 5; ++round) {
        ours = std::min(ours, bench::BestSeconds(oursLoop, 0.2));
        peer = std::min(peer, bench::BestSeconds(peerLoop, 0.2));
    }
    bench::Table poses("Skeleton posing, 40 bones of translation and rotation keys",
                       "Mbones/s", "glm");
    double count = double(kPoses) * BENCH_POSE_BONES;
    poses.Row("pose 40 bones", count / ours / 1e6, count / peer / 1e6);
    // 1e30 is the starting value, so this catches a side that was never timed; the negated form
    // also fails on NaN.
    if (!(ours > 0.0 && ours < 1e30 && peer > 0.0 && peer < 1e30)) {
        std::fprintf(stderr, "ModelPoseBench: posing measured nothing\n");
        return 1;
    }
    HandleClose(model);

    std::vector<HModel> models;
    for (uint32_t i = 0; i < BENCH_POSE_MODELS; ++i)
        models.push_back(BenchPoseModel(u"bench"));
    TArray<HGrModel> list(BENCH_POSE_MODELS);
    constexpr int kFrames = 200;
    double frame = bench::BestSeconds([&] {
        for (int f = 0; f < kFrames; ++f) {
            ModelTick(0.0111f);
            // Emptied every frame, so the count checked after the timing is that of the last frame
            // alone.
            list.Clear();
            for (HModel each : models) {
                // Time is set by hand for each model, which makes every run pose the same sequence
                // of moments.
                ModelGet(each)->m_seqState[0].time = (f * 1111) % BENCH_POSE_SPAN;
                ModelUpdate(each, 0.0111f, &list, 0);
            }
        }
    });
    double perFrame = frame / kFrames;
    bench::Table frames("One frame: 200 models of 40 bones ticked, posed and submitted",
                        "frames/s", "2ms-budget");
    // 500 frames per second is the 2 ms budget expressed as a rate.
    frames.Row("200 models x 40 bones", 1.0 / perFrame, 500.0);
    std::printf("frame time %.3f ms (%u models submitted)\n", perFrame * 1e3, list.Count());
    std::fflush(stdout);
    // With fewer models submitted than made, the frame time would cover only part of the work, so
    // the run counts as failed.
    if (list.Count() < BENCH_POSE_MODELS) {
        std::fprintf(stderr, "ModelPoseBench: the frame submitted %u of %u models\n", list.Count(),
                     BENCH_POSE_MODELS);
        return 1;
    }
    // Model handles go first, then the model system and its cache, and last the context whose
    // clock they read.
    for (HModel each : models)
        HandleClose(each);
    ModelShutdown();
    MdlCacheFlush();
    PropContextDestroy(context);
    PropContextSet(nullptr);
    return 0;
}
