/*
 * Tests an intrusive doubly linked list whose nodes hold their own link, found by a byte offset
 * given to the list. A link stores the address of the previous link and the next element, and the
 * end is marked by the low bit, so a link can be removed without knowing its list. Linking a node
 * first takes it out of wherever it was. Helpers turn a list into letters, 'a' for node 0, and the
 * tests compare those strings after each operation.
 */
#include "Base/Rtl/List.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

struct Node {
    int id;
    TLink<Node> link;
};

// The list reaches a node's link by adding this offset to the element's address, so it must match
// the member that is used.
constexpr uint32_t NODE_LINK = offsetof(Node, link);

// The list's ids head to tail, checked against the walk from the tail.
std::string Ids(const TList<Node>& list) {
    std::string forward, backward;
    for (Node* n = list.Head(); n; n = list.Next(n))
        forward += char('a' + n->id);
    for (Node* n = list.Tail(); n; n = list.Prev(n))
        backward.insert(backward.begin(), char('a' + n->id));
    // Both directions must agree; a link with only one of its two words updated would show up
    // here.
    EXPECT_EQ(forward, backward);
    return forward;
}

// The link's two words: prev link address, next element (or terminator + 1).
const uintptr_t* Words(const TLink<Node>& link) {
    // Reads the link's private words directly, so the tests that use it depend on the link being
    // exactly this pair.
    return reinterpret_cast<const uintptr_t*>(&link);
}

class ListTest : public ::testing::Test {
protected:
    ListTest() {
        for (int i = 0; i < 8; ++i)
            nodes[i].id = i;
    }
    // A negative id stands for null, which the list calls read as "no existing node".
    Node* N(int id) { return id < 0 ? nullptr : &nodes[id]; }
    Node nodes[8];
    // Declared after the nodes, so the lists are destroyed before the nodes they link.
    TList<Node> list{NODE_LINK};
    TList<Node> other{NODE_LINK};
};

TEST_F(ListTest, LinkAfterAndBeforeAndMovingLinkedNodes) {
    struct Op {
        int node, linkType, existing;
    };
    // Without an existing node, BEFORE appends at the tail and AFTER inserts at the head, as if
    // next to the terminator. Inserting 1 and then 2 AFTER node 0 gives "ab" and then "acb", since
    // the later node goes directly behind 0.
    struct Case {
        std::vector<Op> ops;
        const char* expected;
    } cases[] = {
        {{{0, LIST_LINK_BEFORE, -1}, {1, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}}, "abc"},
        {{{0, LIST_LINK_AFTER, -1}, {1, LIST_LINK_AFTER, -1}, {2, LIST_LINK_AFTER, -1}}, "cba"},
        {{{0, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {1, LIST_LINK_AFTER, 0}}, "abc"},
        {{{0, LIST_LINK_BEFORE, -1}, {2, LIST_LINK_BEFORE, -1}, {1, LIST_LINK_BEFORE, 2}}, "abc"},
        {{{0, LIST_LINK_BEFORE, -1}, {1, LIST_LINK_AFTER, 0}, {2, LIST_LINK_AFTER, 0}}, "acb"},
        // A node already in the list moves.
        {{{0, LIST_LINK_BEFORE, -1},
          {1, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_BEFORE, -1},
          {0, LIST_LINK_BEFORE, -1}},
         "bca"},
        {{{0, LIST_LINK_BEFORE, -1},
          {1, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_AFTER, -1}},
         "cab"},
        {{{0, LIST_LINK_BEFORE, -1},
          {1, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_BEFORE, -1},
          {0, LIST_LINK_AFTER, 1}},
         "bac"},
        {{{0, LIST_LINK_BEFORE, -1},
          {1, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_BEFORE, -1},
          {2, LIST_LINK_BEFORE, 1}},
         "acb"},
    };
    for (const Case& c : cases) {
        // Empties the list so that a case doesn't inherit the nodes of the one before.
        list.UnlinkAll();
        for (const Op& op : c.ops)
            list.Link(N(op.node), op.linkType, N(op.existing));
        EXPECT_EQ(Ids(list), c.expected);
    }
}

TEST_F(ListTest, LinkingMovesANodeOutOfAnotherList) {
    other.LinkTail(N(0));
    other.LinkTail(N(1));
    other.LinkTail(N(2));
    list.LinkTail(N(5));
    // Node 1 is still in `other` here. No unlink is needed first, and its old neighbours 0 and 2
    // are joined.
    list.Link(N(1), LIST_LINK_AFTER, N(5));
    EXPECT_EQ(Ids(other), "ac");
    EXPECT_EQ(Ids(list), "fb");
}

TEST_F(ListTest, UnlinkedLinksPointToThemselvesAndTheEndIsMarked) {
    const uintptr_t* w = Words(nodes[0].link);
    EXPECT_FALSE(nodes[0].link.IsLinked());
    EXPECT_EQ(w[0], uintptr_t(&nodes[0].link));
    // The added 1 sets the low bit, which is free because links are aligned; it tells a terminator
    // from an element address.
    EXPECT_EQ(w[1], uintptr_t(&nodes[0].link) + 1);

    list.LinkTail(N(0));
    list.LinkTail(N(1));
    EXPECT_EQ(w[1], uintptr_t(&nodes[1])) << "next holds the element, not its link";
    const uintptr_t* last = Words(nodes[1].link);
    EXPECT_EQ(last[0], uintptr_t(&nodes[0].link)) << "prev holds the link";
    // The last element's next is the terminator (inside the list object) plus 1.
    EXPECT_TRUE(TermCheck(last[1]));
    // The terminator is part of the list object, so a list must not be moved while nodes are
    // linked to it.
    EXPECT_GE(last[1] - 1, uintptr_t(&list));
    EXPECT_LT(last[1] - 1, uintptr_t(&list) + sizeof(list));
    EXPECT_EQ(nodes[1].link.Next(), nullptr);
    EXPECT_EQ(nodes[0].link.CalcLinkOffset(), NODE_LINK);

    // Unlinking through the link alone works, and again is harmless.
    nodes[0].link.Unlink();
    nodes[0].link.Unlink();
    // Unlinking through the list is just as harmless once the node is already out.
    list.Unlink(N(0));
    EXPECT_EQ(Ids(list), "b");
    EXPECT_EQ(w[0], uintptr_t(&nodes[0].link));
}

TEST_F(ListTest, SpliceMovesARunInOrder) {
    // `first` is included and `end` is not; -1 means from the head or through the tail. Moving
    // 1..3 AFTER node 6 takes b and c, leaves "ade" and turns "gh" into "gbch". Equal bounds move
    // nothing.
    struct Case {
        int first, end, linkType, existing;
        const char* source;
        const char* dest;
    } cases[] = {
        // Source starts as abcde, destination as gh.
        {-1, -1, LIST_LINK_BEFORE, -1, "", "ghabcde"},
        {-1, -1, LIST_LINK_AFTER, -1, "", "abcdegh"},
        {1, 3, LIST_LINK_AFTER, 6, "ade", "gbch"},
        {1, 3, LIST_LINK_BEFORE, 6, "ade", "bcgh"},
        {-1, 2, LIST_LINK_AFTER, 7, "cde", "ghab"},
        {3, -1, LIST_LINK_BEFORE, 7, "abc", "gdeh"},
        {4, -1, LIST_LINK_BEFORE, -1, "abcd", "ghe"},
        {2, 2, LIST_LINK_BEFORE, -1, "abcde", "gh"}, // an empty run
    };
    for (const Case& c : cases) {
        // Both lists are rebuilt because the previous case left nodes of one in the other.
        list.UnlinkAll();
        other.UnlinkAll();
        for (int i = 0; i < 5; ++i)
            other.LinkTail(N(i));
        list.LinkTail(N(6));
        list.LinkTail(N(7));
        list.Splice(&other, N(c.first), N(c.end), c.linkType, N(c.existing));
        EXPECT_EQ(Ids(other), c.source) << c.first << ".." << c.end;
        EXPECT_EQ(Ids(list), c.dest) << c.first << ".." << c.end;
    }
    // Into an empty list.
    list.UnlinkAll();
    // Relies on the last case, an empty run, having left all five nodes in `other`. With no bounds
    // given the whole list moves.
    list.Splice(&other, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    EXPECT_EQ(Ids(list), "abcde");
    EXPECT_TRUE(other.IsEmpty());
}

TEST_F(ListTest, UnlinkAllLeavesEveryNodeUnlinked) {
    for (int i = 0; i < 4; ++i)
        list.LinkTail(N(i));
    list.UnlinkAll();
    EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(list.Head(), nullptr);
    EXPECT_EQ(list.Tail(), nullptr);
    // The nodes themselves are reset, not just the head, so they can be linked again at once.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(nodes[i].link.IsLinked()) << i;
    list.LinkTail(N(3));
    EXPECT_EQ(Ids(list), "d");
}

TEST_F(ListTest, NodeDyingWhileLinkedLeavesTheListIntact) {
    list.LinkTail(N(0));
    {
        // Linked between nodes 0 and 1 and destroyed at the end of the block. The link's
        // destructor must join its neighbours, or the list would point into dead stack memory.
        Node temp{5, {}};
        list.LinkTail(&temp);
        list.LinkTail(N(1));
    }
    EXPECT_EQ(Ids(list), "ab");
}

TEST(ListInitLinks2, MakesRawRecordsLinkable) {
    // The layout matters: one pointer-sized word comes first, then the two links side by side,
    // which is where the initialiser expects them.
    struct Record {
        uintptr_t key;
        TLink<Record> a;
        TLink<Record> b;
    };
    alignas(Record) unsigned char raw[sizeof(Record)];
    // Fills the memory with a nonzero pattern, so links that were not set up would hold garbage
    // instead of pointing to themselves.
    std::memset(raw, 0xCD, sizeof(raw));
    ListInitLinks2(raw);
    auto rec = reinterpret_cast<Record*>(raw);
    EXPECT_FALSE(rec->a.IsLinked());
    EXPECT_FALSE(rec->b.IsLinked());
    // Two lists can hold the same record at once because they use different links.
    TList<Record> la(offsetof(Record, a)), lb(offsetof(Record, b));
    la.LinkTail(rec);
    lb.LinkTail(rec);
    EXPECT_EQ(la.Head(), rec);
    EXPECT_EQ(lb.Tail(), rec);
    // No destructor runs for the record, as it is only raw bytes, so its links are taken out by
    // hand.
    la.UnlinkAll();
    lb.UnlinkAll();
}

using ListDeathTest = ListTest;

TEST_F(ListDeathTest, PreconditionsAreAssertions) {
    auto exits = ::testing::ExitedWithCode(1);
    list.LinkTail(N(0));
    list.LinkTail(N(1));
    // A list can't be spliced into itself: source and destination would share one terminator.
    EXPECT_EXIT(list.Splice(&list, nullptr, nullptr, LIST_LINK_BEFORE, nullptr), exits,
                HasSubstr("Assertion: sourceTerminator != &m_terminator"));
    EXPECT_EXIT(list.Link(N(0), LIST_LINK_AFTER, N(0)), exits,
                HasSubstr("Assertion: node != existingNode"));
    // 3 is neither of the two link types. The source has nodes here, so it isn't the empty-source
    // check that fails.
    EXPECT_EXIT(other.Splice(&list, nullptr, nullptr, 3, nullptr), exits,
                HasSubstr("No valid case for switch variable 'linkType'"));
    // `other` is empty, so there is no head to begin the run with. An empty run is allowed only
    // when a first node is given.
    EXPECT_EXIT(list.Splice(&other, nullptr, nullptr, LIST_LINK_BEFORE, nullptr), exits,
                HasSubstr("Assertion: firstNode"));
    // A list made without an offset can't find the link in a node, so it must be given one before
    // use.
    TList<Node> unbound;
    EXPECT_EXIT(unbound.LinkTail(N(3)), exits,
                HasSubstr("Assertion: m_linkOffset != LINK_OFFSET_UNINIT"));
    list.UnlinkAll();
}

} // namespace
