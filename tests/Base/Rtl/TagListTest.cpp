/*
 * Checks that the tagged list keeps entries in the order they were added, finds and removes the
 * first match of a tag, and takes removed nodes again for later adds, with Tags turning a list
 * into text so that order and content compare at once.
 */
#include "Base/Rtl/TagList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Entry {
    uint32_t skill, flags;
};

std::string Tags(const TTagList<Entry>& list) {
    std::string s;
    for (auto* n = list.Head(); n; n = list.Next(n))
        s += std::to_string(n->m_tag) + ":" + std::to_string(n->m_value.flags) + " ";
    return s;
}

TEST(TagList, AddFindCountAndRemoveInOrder) {
    TTagList<Entry> list;
    list.Add(7, {7, 1});
    list.Add(9, {9, 2});
    list.Add(7, {7, 3});
    EXPECT_EQ(Tags(list), "7:1 9:2 7:3 ");
    EXPECT_EQ(list.Count(), 3u);
    EXPECT_EQ(list.CountTag(7), 2u);
    EXPECT_EQ(list.CountTag(8), 0u);
    EXPECT_EQ(list.Find(7)->m_value.flags, 1u);
    EXPECT_EQ(list.Find(8), nullptr);
    EXPECT_TRUE(list.RemoveTag(7)); // the first one
    EXPECT_FALSE(list.RemoveTag(8));
    EXPECT_EQ(Tags(list), "9:2 7:3 ");
}

TEST(TagList, RemovedNodesAreReused) {
    TTagList<Entry> list;
    auto* a = list.Add(1, {1, 0});
    auto* b = list.Add(2, {2, 0});
    list.Remove(a);
    // Remove gave back only a, so the next Add must return that very address.
    EXPECT_EQ(list.Add(3, {3, 0}), a);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(list.Head(), nullptr);
    auto* c = list.Add(4, {4, 5});
    EXPECT_TRUE(c == a || c == b);
    EXPECT_EQ(Tags(list), "4:5 ");
}

} // namespace
