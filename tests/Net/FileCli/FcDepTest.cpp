#include "Net/FileCli/FcDep.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

using DepWords = std::vector<uint32_t>;
using DepPairs = std::vector<std::pair<uint32_t, uint32_t>>; // {file id, base id}

class FcDepTest : public ::testing::Test {
protected:
    void SetUp() override { FcDepEmpty(); }
    void TearDown() override {
        FcDepFreeSort(m_sort);
        FcDepEmpty();
    }

    static uint32_t Load(const DepWords& words) {
        return FcDepLoad(uint32_t(words.size() * 4), words.data());
    }
    DepPairs Expand(const std::vector<uint32_t>& bases, bool noDeps = false,
                    uint32_t* error = nullptr) {
        TArray<FcDepEntry> entries;
        for (uint32_t base : bases)
            entries.Add({0, base});
        uint32_t result = FcDepExpand(&entries, &m_sort, noDeps);
        if (error)
            *error = result;
        DepPairs out;
        for (const FcDepEntry& e : entries)
            out.push_back({e.fileId, e.baseId});
        return out;
    }
    static DepPairs All() {
        TArray<FcDepEntry> all;
        FcDepGetAll(&all);
        DepPairs out;
        for (const FcDepEntry& e : all)
            out.push_back({e.fileId, e.baseId});
        return out;
    }

    FcDepSort* m_sort = nullptr;
};

// Base ids 0xA.., file ids 0xF..: A needs B and C, B needs C, D needs C, E alone.
const DepWords s_fcDepTestList = {0,      0xF1, 0xA1, 0xA2, 0xA3, 0, 0xF2, 0xA2, 0xA3, 0,
                                  0xF3,   0xA3, 0,    0xF4, 0xA4, 0xA3, 0, 0xF5, 0xA5, 0};

TEST_F(FcDepTest, ExpansionListsEachBaseOnceAfterWhatItNeeds) {
    ASSERT_EQ(Load(s_fcDepTestList), 0u);
    EXPECT_EQ(All(), (DepPairs{{0xF1, 0xA1}, {0xF2, 0xA2}, {0xF3, 0xA3}, {0xF4, 0xA4},
                               {0xF5, 0xA5}}));
    EXPECT_EQ(Expand({0xA1}), (DepPairs{{0xF3, 0xA3}, {0xF2, 0xA2}, {0xF1, 0xA1}}));
    // Shared dependency once, before the first that needs it; the caller's order stays.
    EXPECT_EQ(Expand({0xA1, 0xA4}),
              (DepPairs{{0xF3, 0xA3}, {0xF2, 0xA2}, {0xF1, 0xA1}, {0xF4, 0xA4}}));
    EXPECT_EQ(Expand({0xA4, 0xA5, 0xA1}),
              (DepPairs{{0xF3, 0xA3}, {0xF4, 0xA4}, {0xF5, 0xA5}, {0xF2, 0xA2}, {0xF1, 0xA1}}));
    // A base named twice, or one already listed as a dependency, comes once.
    EXPECT_EQ(Expand({0xA3, 0xA2, 0xA3}), (DepPairs{{0xF3, 0xA3}, {0xF2, 0xA2}}));
    // Without dependencies: the bases alone, with the lists' file ids.
    EXPECT_EQ(Expand({0xA1, 0xA4}, true), (DepPairs{{0xF1, 0xA1}, {0xF4, 0xA4}}));
    // A base without a record yields nothing; the state is reusable after every call.
    EXPECT_EQ(Expand({0xB0, 0xA5, 0xB1}), (DepPairs{{0xF5, 0xA5}}));
    EXPECT_EQ(Expand({}), DepPairs{});
}

TEST_F(FcDepTest, DiamondsStayLinear) {
    // Every level needs both bases of the level below: a walk that re-entered shared
    // dependencies would take 2^40 steps.
    DepWords words = {0};
    const uint32_t levels = 40;
    for (uint32_t k = 0; k < 2 * levels; ++k) {
        uint32_t level = k / 2;
        words.insert(words.end(), {0x1000 + k, 0x100 + k});
        if (level + 1 < levels)
            words.insert(words.end(), {0x100 + 2 * (level + 1), 0x100 + 2 * (level + 1) + 1});
        words.push_back(0);
    }
    ASSERT_EQ(Load(words), 0u);
    DepPairs out = Expand({0x100});
    ASSERT_EQ(out.size(), 2 * levels - 1);
    EXPECT_EQ(out.back(), (std::pair<uint32_t, uint32_t>{0x1000, 0x100}));
    EXPECT_EQ(out.front(), (std::pair<uint32_t, uint32_t>{0x1000 + 2 * levels - 1,
                                                          0x100 + 2 * levels - 1}));
}

struct FcDepLoadCase {
    const char* name;
    DepWords words;
    uint32_t error;
    DepPairs loaded; // what stays loaded
};

TEST_F(FcDepTest, LoadErrors) {
    const FcDepLoadCase cases[] = {
        {"format word alone", {0}, 0, {}},
        {"empty", {}, 1, {}},
        {"format word 1", {1, 0xF1, 0xA1, 0}, 2, {}},
        {"pair cut short", {0, 0xF1, 0xA1, 0, 0xF2}, 1, {{0xF1, 0xA1}}},
        {"file id 0", {0, 0xF1, 0xA1, 0, 0, 0xA2, 0}, 3, {{0xF1, 0xA1}}},
        {"base id 0", {0, 0xF1, 0, 0}, 4, {}},
        {"list without its end", {0, 0xF1, 0xA1, 0, 0xF2, 0xA2, 0xA1}, 5, {{0xF1, 0xA1}}},
        {"pair without its end", {0, 0xF1, 0xA1}, 5, {}},
        {"base twice", {0, 0xF1, 0xA1, 0, 0xF2, 0xA1, 0}, 6, {{0xF1, 0xA1}}},
        {"missing dependency", {0, 0xF1, 0xA1, 0xA9, 0}, 7, {{0xF1, 0xA1}}},
        {"needs itself", {0, 0xF1, 0xA1, 0xA1, 0}, 8, {{0xF1, 0xA1}}},
        {"cycle through others",
         {0, 0xF1, 0xA1, 0xA2, 0, 0xF2, 0xA2, 0xA3, 0, 0xF3, 0xA3, 0xA1, 0},
         8,
         {{0xF1, 0xA1}, {0xF2, 0xA2}, {0xF3, 0xA3}}},
    };
    for (const FcDepLoadCase& c : cases) {
        FcDepEmpty();
        EXPECT_EQ(Load(c.words), c.error) << c.name;
        EXPECT_EQ(All(), c.loaded) << c.name;
    }
    // A base of an earlier load given again.
    FcDepEmpty();
    ASSERT_EQ(Load({0, 0xF1, 0xA1, 0}), 0u);
    EXPECT_EQ(Load({0, 0xF2, 0xA1, 0}), 6u);
}

TEST_F(FcDepTest, BadListsLeftLoadedNeverStopTheExpansion) {
    // A cycle and a missing dependency that failed their loads are still in the lists:
    // expanding them is an error, never an endless walk or an assertion.
    ASSERT_EQ(Load({0, 0xF1, 0xA1, 0xA2, 0, 0xF2, 0xA2, 0xA1, 0}), 8u);
    uint32_t error = 0;
    EXPECT_EQ(Expand({0xA1}, false, &error), DepPairs{});
    EXPECT_EQ(error, 8u);
    FcDepEmpty();
    ASSERT_EQ(Load({0, 0xF1, 0xA1, 0xA9, 0, 0xF2, 0xA2, 0}), 7u);
    EXPECT_EQ(Expand({0xA2, 0xA1}, false, &error), DepPairs{});
    EXPECT_EQ(error, 7u);
    EXPECT_EQ(Expand({0xA2}, false, &error), (DepPairs{{0xF2, 0xA2}}));
    EXPECT_EQ(error, 0u);
}

TEST_F(FcDepTest, ReadPairsLoadsNothing) {
    TArray<FcDepEntry> pairs;
    EXPECT_EQ(FcDepReadPairs(uint32_t(s_fcDepTestList.size() * 4), s_fcDepTestList.data(), &pairs),
              0u);
    ASSERT_EQ(pairs.Count(), 5u);
    EXPECT_EQ(pairs[3].fileId, 0xF4u);
    EXPECT_EQ(pairs[3].baseId, 0xA4u);
    EXPECT_EQ(All(), DepPairs{});
    // A format error is returned with the pairs before it, not asserted.
    const DepWords bad = {0, 0xF1, 0xA1, 0, 0, 0xA2, 0};
    pairs.Clear();
    EXPECT_EQ(FcDepReadPairs(uint32_t(bad.size() * 4), bad.data(), &pairs), 3u);
    EXPECT_EQ(pairs.Count(), 1u);
}

} // namespace
