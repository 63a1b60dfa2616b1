/*
 * Tests an intrusive hash table whose elements derive from their key and carry their own link, so
 * the table allocates no nodes and finds the link by its byte offset. The link stores the hash and
 * places the element in a slot list, for lookup, and in a full list that keeps insertion order.
 * Elements must stay at a fixed address while linked. Table and elements may go in either order,
 * since both unlink on destruction.
 */
#include "Base/Rtl/Hash.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The key is a base class with data of its own, so the type isn't standard layout and the link
// offset comes from `LinkOffset` rather than `offsetof`.
struct Item : THashKeyVal<unsigned> {
    THashLink<Item> link;
    int tag = 0;
};

using ItemHash = THash<Item, THashKeyVal<unsigned>>;
const uint32_t ITEM_LINK = LinkOffset<Item>(&Item::link);

// Walks the list of all elements, not the slots, so the result doesn't depend on the slot count.
std::vector<Item*> FullList(const ItemHash& hash) {
    std::vector<Item*> all;
    for (Item* i = hash.Head(); i; i = hash.Next(i))
        all.push_back(i);
    return all;
}

TEST(Hash, LinkOffsetOfElementsThatDeriveFromTheirKey) {
    struct Base {
        uint64_t a;
        TLink<Base> first;
    };
    // The virtual destructor brings in a vtable pointer that usually sits ahead of the base data,
    // so `first` lies at another offset in Derived than in Base. The offset must be taken for the
    // type that is stored.
    struct Derived : Base {
        virtual ~Derived() = default;
        uint32_t b;
        THashLink<Derived> link;
    };
    Derived d;
    EXPECT_EQ(LinkOffset<Derived>(&Derived::link), uintptr_t(&d.link) - uintptr_t(&d));
    EXPECT_EQ(LinkOffset<Derived>(&Derived::first), uintptr_t(&d.first) - uintptr_t(&d));
    Item item;
    EXPECT_EQ(ITEM_LINK, uintptr_t(&item.link) - uintptr_t(&item));
}

TEST(Hash, AddFindAndRemoveByValue) {
    // Sized once up front: growing the vector would move elements that the table points to.
    std::vector<Item> items(300);
    // Starts with 8 slots and may grow to 1024, so 300 elements also exercise growth during the
    // adds.
    ItemHash hash(ITEM_LINK, 8, 1024);
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].SetValue(i * 7919);
        items[i].tag = int(i);
        hash.Add(&items[i]);
    }
    for (unsigned i = 0; i < items.size(); ++i)
        ASSERT_EQ(hash.Find(THashKeyVal<unsigned>(i * 7919)), &items[i]) << i;
    EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(5)), nullptr);
    // The hash is kept in the link when the element is added.
    EXPECT_EQ(items[3].link.m_hash, THashKeyVal<unsigned>(3 * 7919).GetHash());
    EXPECT_EQ(THashKeyVal<unsigned>(0x12345678).GetHash(), 0x3C4CEC63u); // MemHash of 78 56 34 12

    // Equal keys: the one added first is found; removing it uncovers the next.
    Item twin;
    // 7919 is also the key of items[1], which was added earlier.
    twin.SetValue(7919);
    hash.Add(&twin);
    EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(7919)), &items[1]);
    hash.Remove(&items[1]);
    hash.Remove(&items[1]); // harmless when not linked
    EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(7919)), &twin);
    EXPECT_EQ(FullList(hash).back(), &twin); // the full list keeps insertion order
    // One element was removed and the twin added, so the size is 300 again.
    EXPECT_EQ(FullList(hash).size(), items.size());
}

TEST(Hash, DoublesWhenASlotHoldsFourAndTheLimitAllows) {
    // Explicit hashes: multiples of 8 all land in slot 0 of 8 slots.
    struct Case {
        uint32_t limit;
        std::vector<uint32_t> hashes;
        std::vector<uint32_t> slotsAfter; // slot count after each Add
    } cases[] = {
        {1024, {0, 8, 16, 24, 32}, {8, 8, 8, 8, 16}},
        // After doubling, slot 0 of 16 holds 0, 16, 32; 48 makes four, so 64 doubles.
        {1024, {0, 8, 16, 24, 32, 48, 64, 80}, {8, 8, 8, 8, 16, 16, 32, 32}},
        {16, {0, 8, 16, 24, 32, 48, 64, 80, 96}, {8, 8, 8, 8, 16, 16, 16, 16, 16}},
        {8, {0, 8, 16, 24, 32, 40}, {8, 8, 8, 8, 8, 8}},
        {1024, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {8, 8, 8, 8, 8, 8, 8, 8, 8, 8}}, // spread out
    };
    // An Add that meets a slot already holding four doubles the table if the limit allows. With
    // limit 16, hashes 0, 8, 16 and 24 fill slot 0 and 32 doubles 8 to 16. Slot 0 then gets 0, 16,
    // 32 and 48, but 64 can't double again, so chains simply grow longer.
    for (const Case& c : cases) {
        std::vector<Item> items(c.hashes.size());
        ItemHash hash(ITEM_LINK, 8, c.limit);
        for (size_t i = 0; i < items.size(); ++i) {
            items[i].SetValue(unsigned(i));
            hash.Add(&items[i], c.hashes[i]);
            EXPECT_EQ(hash.GetSlotCount(), c.slotsAfter[i]) << "limit " << c.limit << " add " << i;
        }
        // The lookup has to pass the same explicit hash as the Add, because the hash computed from
        // the key would lead to another slot.
        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(unsigned(i)), c.hashes[i]), &items[i]);
    }
}

TEST(Hash, SetSlotCountRebuildsInInsertionOrder) {
    std::vector<Item> items(64);
    // A limit of 8 rules out automatic growth, so the slot count changes only through the calls
    // below.
    ItemHash hash(ITEM_LINK, 8, 8);
    for (unsigned i = 0; i < items.size(); ++i) {
        items[i].SetValue(i % 16); // four items per key
        items[i].tag = int(i);
        hash.Add(&items[i]);
    }
    // Covers shrinking, growing and setting the current count again. 4096 shows that the limit of
    // 8 binds only automatic growth.
    for (uint32_t slots : {2u, 64u, 8u, 8u, 4096u}) {
        hash.SetSlotCount(slots);
        EXPECT_EQ(hash.GetSlotCount(), slots);
        // Items 0 to 15 were the first with their keys. A rebuild that reversed the order would
        // find items 48 to 63 instead.
        for (unsigned k = 0; k < 16; ++k) // the first added of equal keys is still found
            ASSERT_EQ(hash.Find(THashKeyVal<unsigned>(k)), &items[k]) << slots;
        EXPECT_EQ(FullList(hash).size(), 64u);
    }
}

TEST(Hash, UnlinksEverythingWhenDestroyedAndElementsUnlinkThemselves) {
    std::vector<Item> items(10);
    {
        ItemHash hash(ITEM_LINK);
        for (unsigned i = 0; i < items.size(); ++i) {
            items[i].SetValue(i);
            hash.Add(&items[i]);
        }
        {
            auto temp = std::make_unique<Item>();
            temp->SetValue(99);
            hash.Add(temp.get());
        } // freed while in the table
        // The link's destructor took the element out, so the table holds no dangling pointer.
        EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(99)), nullptr);
        EXPECT_EQ(FullList(hash).size(), 10u);
        // Moving an element to another table takes it out of the first.
        ItemHash second(ITEM_LINK);
        second.Add(&items[0]);
        EXPECT_EQ(hash.Find(THashKeyVal<unsigned>(0)), nullptr);
        EXPECT_EQ(second.Find(THashKeyVal<unsigned>(0)), &items[0]);
    }
    // The items outlive both tables. Item 0 was unlinked by the second one, the rest by the first.
    for (const Item& item : items) {
        EXPECT_FALSE(item.link.m_slotLink.IsLinked());
        EXPECT_FALSE(item.link.m_listLink.IsLinked());
    }
}

// The base gets the address of `name` before the text is copied in, so the key reads the buffer
// through that pointer later. A Named must therefore stay where it was built, and its text may
// have at most 15 units plus the terminator.
struct Named : CHashKeyStrI {
    THashLink<Named> link;
    char16_t name[16];
    explicit Named(const char16_t* text) : CHashKeyStrI(name) {
        std::char_traits<char16_t>::copy(name, text, std::char_traits<char16_t>::length(text) + 1);
    }
};

TEST(Hash, TextKeysAreFoundRegardlessOfAToZCase) {
    Named a(u"Data\\Music.dat"), b(u"hello"), c(u"\u00e9t\u00e9"), d(u"HELLO");
    THash<Named, CHashKeyStrI> hash(LinkOffset<Named>(&Named::link));
    for (Named* n : {&a, &b, &c, &d})
        hash.Add(n);
    // The hash has to ignore case as the comparison does, or equal keys could land in different
    // slots.
    EXPECT_EQ(b.link.m_hash, StrHashI(u"HELLO"));
    struct Case {
        const char16_t* key;
        Named* expected;
    } cases[] = {
        {u"hello", &b},
        {u"HeLLo", &b}, // the first added of equal keys
        {u"DATA\\music.DAT", &a},
        {u"\u00e9t\u00e9", &c},
        {u"\u00c9T\u00c9", nullptr}, // only A-Z fold
        {u"hell", nullptr},
        {u"", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(hash.Find(CHashKeyStrI(k.key)), k.expected);
    // Uncovers `d`, the other spelling of the same key.
    hash.Remove(&b);
    EXPECT_EQ(hash.Find(CHashKeyStrI(u"hello")), &d);
}

TEST(HashDeathTest, SlotCountAssertions) {
    ItemHash hash(ITEM_LINK);
    // 12 & 11 is 8, so 12 is no power of two. A count of 1 passes that test (1 & 0 is 0) and fails
    // on the minimum of 2 instead.
    EXPECT_EXIT(hash.SetSlotCount(12), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: !(count & (count - 1))"));
    EXPECT_EXIT(hash.SetSlotCount(1), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: count >= 2"));
}

} // namespace
