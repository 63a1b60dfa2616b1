#include "Engine/Gr/GrStage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using ::testing::HasSubstr;

struct Stage {
    uint32_t colorOp, alphaOp, texFlags;
    int32_t layer;
    bool operator==(const Stage&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Stage& s) {
    return os << "{" << s.colorOp << ", " << s.alphaOp << ", 0x" << std::hex << s.texFlags
              << std::dec << ", " << s.layer << "}";
}

struct Pass {
    std::vector<Stage> stages;
    bool done;
};

// Builds every pass with the given budget each, as a back end would ask for them.
std::vector<Pass> BuildAll(const std::vector<uint32_t>& ops, const std::vector<uint32_t>& flags,
                           uint32_t budget) {
    std::vector<Pass> passes;
    uint32_t counts[16];
    for (uint32_t pass = 0; pass < 16; ++pass) {
        counts[pass] = budget;
        DdiStageDef defs[16];
        bool done = false;
        EXPECT_TRUE(GrStageBuildPasses(uint32_t(ops.size()), ops.data(), flags.data(), counts,
                                       defs, pass, &done));
        Pass p;
        for (uint32_t i = 0; i < counts[pass]; ++i) {
            EXPECT_EQ(defs[i].trailing[0], -1);
            p.stages.push_back({defs[i].colorOp, defs[i].alphaOp, defs[i].texFlags, defs[i].textureId});
        }
        p.done = done;
        passes.push_back(p);
        if (done)
            break;
    }
    return passes;
}

TEST(GrStage, CheckLoadOp) {
    for (uint32_t op = 0; op < 24; ++op) {
        bool turnable = op == 0 || op == 3 || op == 6 || op == 9 || op == 10 || op == 13 || op == 14;
        EXPECT_EQ(CheckLoadOp(op), !turnable) << op;
    }
}

TEST(GrStage, SingleLoadLayer) {
    for (uint32_t budget : {2u, 4u}) {
        auto passes = BuildAll({0}, {0}, budget);
        ASSERT_EQ(passes.size(), 1u);
        EXPECT_TRUE(passes[0].done);
        EXPECT_THAT(passes[0].stages, ::testing::ElementsAre(Stage{0, 16, 0, 0}, Stage{0, 24, 0, -1}));
    }
}

TEST(GrStage, Arguments) {
    // A texture layer with a constant argument on op 3: the argument goes first.
    auto passes = BuildAll({3}, {0x1}, 4);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_THAT(passes[0].stages, ::testing::ElementsAre(Stage{3, 16, 0x1, 0}, Stage{3, 24, 0, -1}));

    // Argument bits map to their ops in order 0x1, 0x100000, 0x2, 0x4.
    struct {
        uint32_t flags, op;
    } argOps[] = {{0x1 | 0x2, 3}, {0x100000 | 0x2, 7}, {0x2 | 0x4, 13}, {0x4, 14}};
    for (const auto& c : argOps) {
        auto p = BuildAll({5}, {c.flags}, 4);
        EXPECT_EQ(p[0].stages[0].colorOp, c.op) << std::hex << c.flags;
    }

    // An identity layer with an argument on a load gets a stage of its own, no texture.
    passes = BuildAll({0, 13}, {0, 0x200000 | 0x2}, 4);
    ASSERT_FALSE(passes.empty());
    EXPECT_TRUE(passes.back().done);
    bool identityStage = false;
    for (const Stage& s : passes[0].stages)
        identityStage |= s.layer == -1 && s.colorOp == 13;
    EXPECT_TRUE(identityStage);
}

TEST(GrStage, ArgumentsFoldedOntoALoadTurnTheLoadAround) {
    // The argument stage goes first; the load layer follows with the argument layer's op
    // turned around, a base op for the ops that commute.
    const struct {
        std::vector<uint32_t> ops, flags;
        uint32_t budget;
        std::vector<std::vector<Stage>> passes;
    } cases[] = {
        {{0, 13, 3}, {0, 0x22, 0}, 8,
         {{{13, 16, 0x22, 1}, {13, 16, 0, 0}, {3, 16, 0, 2}, {0, 24, 0, -1}}}},
        {{0, 3}, {0, 0x1}, 4, {{{3, 16, 0x1, 1}, {3, 16, 0, 0}, {0, 24, 0, -1}}}},
        {{0, 13, 3}, {0, 0x22, 0}, 3,
         {{{13, 16, 0x22, 1}, {13, 16, 0, 0}, {0, 24, 0, -1}}, {{0, 16, 0, 2}, {3, 24, 0, -1}}}},
    };
    for (const auto& c : cases) {
        auto passes = BuildAll(c.ops, c.flags, c.budget);
        ASSERT_EQ(passes.size(), c.passes.size()) << c.ops.size() << " layers, budget " << c.budget;
        for (size_t p = 0; p < passes.size(); ++p) {
            EXPECT_EQ(passes[p].stages, c.passes[p]) << "pass " << p << ", budget " << c.budget;
            EXPECT_EQ(passes[p].done, p + 1 == passes.size());
        }
    }
}

TEST(GrStage, GroupsAndPasses) {
    // Two layers whose arguments do not fold cannot share a group: two passes.
    auto passes = BuildAll({5, 5}, {0x1, 0x1}, 4);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_FALSE(passes[0].done);
    EXPECT_TRUE(passes[1].done);
    EXPECT_EQ(passes[0].stages[0].layer, 0);
    EXPECT_EQ(passes[1].stages[0].layer, 1);

    // A layer that starts a new pass ends the pass it lands in, carrying its bit.
    passes = BuildAll({0, 3, 3}, {0, 0, 0x400000}, 8);
    ASSERT_EQ(passes.size(), 2u);
    const Pass& second = passes[1];
    EXPECT_EQ(second.stages.back().colorOp, 3u);
    EXPECT_EQ(second.stages.back().alphaOp, 24u);
    EXPECT_EQ(second.stages.back().texFlags, 0x400000u);
    EXPECT_TRUE(second.done);

    // A chain of modulates on a load folds into one pass when the budget allows,
    // and is split when it does not.
    passes = BuildAll({0, 3, 3}, {0, 0, 0}, 8);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_THAT(passes[0].stages, ::testing::ElementsAre(Stage{0, 16, 0, 0}, Stage{3, 16, 0, 1},
                                                         Stage{3, 16, 0, 2}, Stage{0, 24, 0, -1}));
    passes = BuildAll({0, 3, 3}, {0, 0, 0}, 2);
    ASSERT_EQ(passes.size(), 3u);
    for (const Pass& p : passes)
        EXPECT_EQ(p.stages.size(), 2u);
    EXPECT_EQ(passes[1].stages[1].colorOp, 3u); // later passes combine with op 3
}

TEST(GrStage, CarriedFlagsAndAssertions) {
    auto passes = BuildAll({0, 3}, {0x80000, 0}, 4);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0].stages[1].texFlags, 0x80000u); // carried into the later stage
    EXPECT_EQ(passes[0].stages.back().texFlags, 0x80000u);

    uint32_t ops[1] = {0}, flags[1] = {0x200000}, counts[1] = {4}, zero[1] = {0};
    DdiStageDef defs[4];
    bool done;
    EXPECT_EXIT(GrStageBuildPasses(1, ops, flags, counts, defs, 0, &done),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: colorOp != GR_TEXOPS"));
    EXPECT_EXIT(GrStageBuildPasses(0, ops, flags, counts, defs, 0, &done),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: layerCount"));
    // Asking past the last pass writes nothing and says so.
    uint32_t one[2] = {2, 4};
    defs[0].colorOp = 99;
    EXPECT_FALSE(GrStageBuildPasses(1, ops, zero, one, defs, 1, &done));
    EXPECT_TRUE(done);
    EXPECT_EQ(one[1], 4u);
    EXPECT_EQ(defs[0].colorOp, 99u);
    // An earlier pass must hold its exact count.
    uint32_t two[2] = {0, 3}, noFlags[2] = {0, 0}, wrong[2] = {4, 2};
    EXPECT_EXIT(GrStageBuildPasses(2, two, noFlags, wrong, defs, 1, &done),
                ::testing::ExitedWithCode(1), HasSubstr("state.currentStage == stageCount"));
}

} // namespace
