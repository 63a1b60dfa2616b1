#include "Base/Rtl/BTree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

struct Item {
    uint32_t key;
    uint32_t seq; // not compared: shows where equal keys went
};

int CompareItems(const void* a, const void* b, uintptr_t) {
    uint32_t x = static_cast<const Item*>(a)->key, y = static_cast<const Item*>(b)->key;
    return x < y ? -1 : x > y;
}

// Checks the tree's shape and returns its items in order: counts 1..16 at the root
// and 8..16 elsewhere, leaves all at one depth, items sorted. Plain checks, with one
// message for the first fault, keep the per-step check cheap.
struct Shape {
    std::vector<Item> items;
    int leafDepth = -1;
    std::string fault;
};

void Walk(const BTreeNode* node, int depth, bool root, Shape& shape) {
    if (node->count > 16 || node->count < (root ? 1u : 8u)) {
        shape.fault = "node of " + std::to_string(node->count) + " items";
        return;
    }
    bool leaf = !node->child[0];
    if (leaf && shape.leafDepth < 0)
        shape.leafDepth = depth;
    if (leaf && depth != shape.leafDepth) {
        shape.fault = "leaves at different depths";
        return;
    }
    for (uint32_t i = 0; i <= node->count && shape.fault.empty(); ++i) {
        if (!node->child[i] != leaf) {
            shape.fault = "child " + std::to_string(i) + " missing or extra";
            return;
        }
        if (!leaf)
            Walk(node->child[i], depth + 1, false, shape);
        if (i < node->count) {
            const Item& item = *static_cast<const Item*>(node->item[i]);
            if (!shape.items.empty() && shape.items.back().key > item.key)
                shape.fault = "out of order at " + std::to_string(shape.items.size());
            shape.items.push_back(item);
        }
    }
}

Shape Check(const TBTree<Item>& tree) {
    Shape shape;
    if (tree.GetRoot())
        Walk(tree.GetRoot(), 0, true, shape);
    EXPECT_EQ(shape.fault, "");
    return shape;
}

// Item counts of a two-level tree, left to right, each root item shown as 1:
// "8|1|8" is a root of one item over two leaves of 8.
std::string Counts(const TBTree<Item>& tree) {
    const BTreeNode* root = tree.GetRoot();
    if (!root->child[0])
        return std::to_string(root->count);
    std::string s = std::to_string(root->child[0]->count);
    for (uint32_t i = 1; i <= root->count; ++i)
        s += "|1|" + std::to_string(root->child[i]->count);
    return s;
}

uint32_t RootKey(const TBTree<Item>& tree, uint32_t i) {
    return static_cast<const Item*>(tree.GetRoot()->item[i])->key;
}

TEST(BTree, SixteenItemsMakeOneNodeAndTheSeventeenthSplitsEightOneEight) {
    struct Case {
        const char* name;
        std::vector<uint32_t> keys; // 17 keys; the last one causes the split
    } cases[] = {
        {"ascending", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"descending", {16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
        {"new item in the middle", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 8}},
        {"new item just left of the middle",
         {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 7}},
        {"all equal", std::vector<uint32_t>(17, 5)},
    };
    for (const Case& c : cases) {
        TBTree<Item> tree(CompareItems);
        for (uint32_t i = 0; i < 16; ++i)
            tree.Insert({c.keys[i], i});
        EXPECT_EQ(Counts(tree), "16") << c.name;
        tree.Insert({c.keys[16], 16});
        EXPECT_EQ(Counts(tree), "8|1|8") << c.name;
        Shape shape = Check(tree);
        std::vector<uint32_t> sorted = c.keys;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(static_cast<const Item*>(tree.GetRoot()->item[0])->key, sorted[8]) << c.name;
        ASSERT_EQ(shape.items.size(), 17u);
    }
}

TEST(BTree, DeletingAnyOneOfSeventeenMergesBackToOneNode) {
    for (uint32_t victim = 0; victim < 17; ++victim) {
        TBTree<Item> tree(CompareItems);
        for (uint32_t i = 0; i < 17; ++i)
            tree.Insert({i * 10, i});
        ASSERT_EQ(Counts(tree), "8|1|8");
        Item key{victim * 10, 0};
        EXPECT_TRUE(tree.Delete(key));
        EXPECT_EQ(Counts(tree), "16") << "deleting " << victim;
        Shape shape = Check(tree);
        ASSERT_EQ(shape.items.size(), 16u);
        for (const Item& item : shape.items)
            EXPECT_NE(item.key, victim * 10);
        EXPECT_FALSE(tree.Delete(key));
    }
}

// A child left with 7 items borrows from its left sibling when that has 9, else from
// its right sibling when that has 9, else merges (the first child: with its right).
TEST(BTree, RepairsBorrowOrMerge) {
    // Keys 0, 10 .. 250 make leaves 0-70 | 80 | 90-160 | 170 | 180-250.
    struct Case {
        std::vector<uint32_t> extra;
        uint32_t victim;
        const char* counts;
        uint32_t root0, root1; // root keys after (root1 unused when one item)
    } cases[] = {
        {{85}, 0, "8|1|8|1|8", 85, 170},      // first child borrows from its right
        {{}, 0, "16|1|8", 170, 0},            // first child merges with its right
        {{5}, 90, "8|1|8|1|8", 70, 170},      // middle borrows from the left
        {{5, 175}, 90, "8|1|8|1|9", 70, 170}, // the left is preferred
        {{175}, 90, "8|1|8|1|8", 80, 175},    // middle borrows from the right
        {{}, 90, "16|1|8", 170, 0},           // middle merges with the left
        {{85}, 250, "8|1|8|1|8", 80, 160},    // last borrows from the left
        {{}, 250, "8|1|16", 80, 0},           // last merges with the left
        {{175}, 80, "8|1|8|1|8", 90, 175},    // an inner item: exchanged with its successor
    };
    for (const Case& c : cases) {
        TBTree<Item> tree(CompareItems);
        for (uint32_t k = 0; k <= 250; k += 10)
            tree.Insert({k, 0});
        for (uint32_t k : c.extra)
            tree.Insert({k, 0});
        ASSERT_TRUE(tree.Delete({c.victim, 0}));
        EXPECT_EQ(Counts(tree), c.counts) << "deleting " << c.victim;
        EXPECT_EQ(RootKey(tree, 0), c.root0) << "deleting " << c.victim;
        if (tree.GetRoot()->count > 1) {
            EXPECT_EQ(RootKey(tree, 1), c.root1) << "deleting " << c.victim;
        }
        Check(tree);
    }
}

TEST(BTree, EqualItemsGoRightOfTheirEquals) {
    TBTree<Item> tree(CompareItems);
    std::mt19937 rng(5);
    for (uint32_t i = 0; i < 2000; ++i)
        tree.Insert({uint32_t(rng() % 20), i});
    Shape shape = Check(tree);
    ASSERT_EQ(shape.items.size(), 2000u);
    for (size_t i = 1; i < shape.items.size(); ++i) {
        if (shape.items[i - 1].key == shape.items[i].key) {
            ASSERT_LT(shape.items[i - 1].seq, shape.items[i].seq) << "insertion order kept";
        }
    }
}

// Random inserts, deletes and finds, with many duplicates or few, against
// std::multiset, checking the shape after every change. The tree grows and shrinks
// in phases so that splits and merges reach several levels.
TEST(BTree, MatchesAMultisetWithDuplicates) {
    for (uint32_t keyRange : {50u, 5000u}) {
        std::mt19937 rng(keyRange);
        TBTree<Item> tree(CompareItems);
        std::multiset<uint32_t> model;
        int deepest = 0;
        for (int step = 0; step < 4000; ++step) {
            uint32_t key = uint32_t(rng() % keyRange);
            uint32_t op = uint32_t(rng() % 10);
            bool growing = (step / 1000) % 2 == 0;
            if (op == 9) {
                Item* found = tree.Find(&key, nullptr, 0);
                ASSERT_EQ(found != nullptr, model.count(key) > 0) << step;
                if (found) {
                    ASSERT_EQ(found->key, key);
                }
                continue;
            }
            if (op < (growing ? 7u : 2u)) {
                EXPECT_EQ(tree.Insert({key, uint32_t(step)})->key, key);
                model.insert(key);
            } else {
                // Mostly keys that are present, so that deletions really happen.
                if (!model.empty() && rng() % 4) {
                    auto pick = model.lower_bound(key);
                    key = pick == model.end() ? *model.begin() : *pick;
                }
                auto it = model.find(key);
                ASSERT_EQ(tree.Delete({key, 0}), it != model.end()) << step;
                if (it != model.end())
                    model.erase(it);
            }
            Shape shape = Check(tree);
            ASSERT_FALSE(HasFailure()) << "after step " << step;
            ASSERT_EQ(shape.items.size(), model.size()) << step;
            deepest = std::max(deepest, shape.leafDepth);
            auto m = model.begin();
            for (const Item& item : shape.items)
                ASSERT_EQ(item.key, *m++) << step;
        }
        EXPECT_GE(deepest, 2) << "three levels reached";
        // Empty it completely.
        while (!model.empty()) {
            ASSERT_TRUE(tree.Delete({*model.begin(), 0}));
            model.erase(model.begin());
        }
        EXPECT_EQ(tree.GetRoot(), nullptr);
    }
}

TEST(BTree, FindWithItsOwnCompareAndClear) {
    TBTree<Item> tree(CompareItems);
    for (uint32_t i = 0; i < 500; ++i)
        tree.Insert({i * 3, i});
    auto byKey = [](const void* key, const void* item, uintptr_t user) {
        uint32_t k = *static_cast<const uint32_t*>(key) + uint32_t(user);
        uint32_t y = static_cast<const Item*>(item)->key;
        return k < y ? -1 : int(k > y);
    };
    uint32_t k = 297;
    EXPECT_EQ(tree.Find(&k, byKey, 0)->seq, 99u);
    EXPECT_EQ(tree.Find(&k, byKey, 3)->seq, 100u);
    EXPECT_EQ(tree.Find(&k, byKey, 1), nullptr);
    tree.Clear();
    EXPECT_EQ(tree.GetRoot(), nullptr);
    EXPECT_EQ(tree.Find(&k, byKey, 0), nullptr);
    tree.Insert({1, 1});
    EXPECT_EQ(Counts(tree), "1");
}

TEST(BTree, CeilAndFloorMatchASortedList) {
    // Even keys with duplicates over three levels; every key from below the smallest
    // to above the largest, against the sorted list.
    TBTree<Item> tree(CompareItems);
    std::vector<uint32_t> keys;
    std::mt19937 rng(7);
    for (uint32_t i = 0; i < 2000; ++i) {
        uint32_t key = 2 + 2 * uint32_t(rng() % 700);
        tree.Insert({key, i});
        keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    EXPECT_GE(Check(tree).leafDepth, 2);
    for (uint32_t k = 0; k <= 1404; ++k) {
        auto ceil = std::lower_bound(keys.begin(), keys.end(), k);
        Item* c = tree.FindCeil({k, 0});
        ASSERT_EQ(c != nullptr, ceil != keys.end()) << k;
        if (c) {
            ASSERT_EQ(c->key, *ceil) << k;
        }
        Item* f = tree.FindFloor({k, 0});
        ASSERT_EQ(f != nullptr, ceil != keys.begin()) << k;
        if (f) {
            ASSERT_EQ(f->key, *(ceil - 1)) << k;
        }
    }
    TBTree<Item> empty(CompareItems);
    EXPECT_EQ(empty.FindCeil({1, 0}), nullptr);
    EXPECT_EQ(empty.FindFloor({1, 0}), nullptr);
}

TEST(BTree, IteratesFromTheLargestDown) {
    TBTree<Item> tree(CompareItems);
    CBTreeIter empty;
    EXPECT_EQ(empty.Start(&tree), nullptr);
    EXPECT_EQ(tree.GetIterators(), 0u);

    std::mt19937 rng(9);
    std::multiset<uint32_t> model;
    for (int i = 0; i < 3000; ++i) {
        uint32_t key = uint32_t(rng() % 1000);
        tree.Insert({key, 0});
        model.insert(key);
    }
    std::vector<uint32_t> walked;
    {
        CBTreeIter it;
        for (void* item = it.Start(&tree); item; item = it.Prev()) {
            EXPECT_EQ(tree.GetIterators(), 1u);
            walked.push_back(static_cast<Item*>(item)->key);
        }
        EXPECT_EQ(tree.GetIterators(), 0u) << "running past the smallest unregisters";
        it.Start(&tree);
        EXPECT_EQ(tree.GetIterators(), 1u);
    } // releasing it unregisters
    EXPECT_EQ(tree.GetIterators(), 0u);
    EXPECT_EQ(walked, std::vector<uint32_t>(model.rbegin(), model.rend()));
}

TEST(BTreeDeathTest, ChangingTheTreeWhileIterating) {
    TBTree<Item> tree(CompareItems);
    tree.Insert({1, 0});
    CBTreeIter it;
    it.Start(&tree);
    EXPECT_EXIT(tree.Insert({2, 0}), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !m_iterators"));
    EXPECT_EXIT(tree.Delete({1, 0}), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !m_iterators"));
    it.Release();
}

} // namespace
