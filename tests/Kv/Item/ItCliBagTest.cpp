/*
 * Tests the item client's inventories, bags and equipment sets by feeding it server messages and
 * checking the broadcasts in order, the log, and the state seen through its queries. SetUp makes
 * two inventories; the helpers then add item records, hang bags in bag slots and place items in
 * bags, in that order, since each step refers to ids made by the one before. A bag slot is a bag's
 * position in the inventory, while a slot is an item's position in its bag, and many checks depend
 * on keeping the two apart. Refused messages are logged and leave the state unchanged.
 */
#include "ItCliTestFixture.h"

#include <gmock/gmock.h>

using it_test::Broadcast;
using it_test::R;
using it_test::Record;
using ::testing::HasSubstr;

namespace {

// The inventory whose equipment sets the client tracks. SetUp creates it with second word 0 and
// OTHER with 1.
constexpr uint32_t INV = 7;
constexpr uint32_t OTHER = 8;
constexpr uint32_t EQUIP_BAG = 50;
// The bag slot reported for an equipment bag and its items, since that bag hangs in no numbered
// bag slot.
constexpr uint32_t NONE = ITEM_BAG_SLOT_NONE;
// Types by equipment slot: 2 slot 0, 12 slot 1, 6 slot 0 (an override shows), 4 slot 5.
constexpr uint32_t WEAPON = 2, SHIELD = 12, COSTUME = 6;

class ItCliBagTest : public ItCliTest {
protected:
    void SetUp() override {
        ItCliTest::SetUp();
        ASSERT_TRUE(Receive(Record(0x143).Words({INV, 0})));
        ASSERT_TRUE(Receive(Record(0x143).Words({OTHER, 1})));
    }
    // A failed ASSERT in these void helpers leaves the helper only, not the test, so look at the
    // first failure when several are reported.
    void Add(uint32_t item, uint32_t type, uint32_t flags = 0) {
        ASSERT_TRUE(Receive(General(0x15d, item, 100, type, flags)));
    }
    // 0x13e. The slot is the bag slot, count is the number of places in the bag, and bagItem is
    // the item the bag was made from, 0 for none.
    void NewBag(uint32_t inventory, uint32_t type, uint32_t slot, uint32_t bagId, uint32_t count,
                uint32_t bagItem = 0) {
        ASSERT_TRUE(Receive(Record(0x13e).Words({inventory, type, slot, bagId, count, bagItem})));
    }
    // 0x13d. Here the slot is a place inside the bag, and the bag is named by its id, not by its
    // bag slot.
    void Place(uint32_t inventory, uint32_t item, uint32_t bagId, uint32_t slot) {
        ASSERT_TRUE(Receive(Record(0x13d).Words({inventory, item, bagId, slot})));
    }
    // The first word is the message id and the rest are its body, so the list must not be empty.
    void Send(std::initializer_list<uint32_t> words) {
        Record record(words.begin()[0]);
        for (const uint32_t* w = words.begin() + 1; w != words.end(); ++w)
            record.Word(*w);
        ASSERT_TRUE(Receive(record));
    }
    // Hands over the broadcasts so far and empties the recorder; called without using the result,
    // it discards the noise of the preparation steps.
    static std::vector<Broadcast> Take() {
        std::vector<Broadcast> out;
        out.swap(R().broadcasts);
        return out;
    }
    // Reads the set through the public query, which can differ from the stored pair: a hidden
    // second item reads as 0.
    static std::vector<uint32_t> Set(uint32_t set) {
        uint32_t out[2];
        ItemCliGetEquipSet(set, out);
        return {out[0], out[1]};
    }
    // The player inventory with an equipment bag of 9 slots and basic bag 51 in bag slot 0.
    void Player() {
        NewBag(INV, ITEM_BAG_TYPE_EQUIP, 0, EQUIP_BAG, 9);
        // The record of item 30 comes first, so that bag 51 can be linked to it as its own item.
        Add(30, ITEM_TYPE_BAG);
        NewBag(INV, ITEM_BAG_TYPE_BASIC, 0, 51, 3, 30);
        Take();
    }
};

TEST_F(ItCliBagTest, BagsTakeTheirSlotByTypeAndAnnounceBasicBags) {
    Add(1, WEAPON);
    Add(30, ITEM_TYPE_BAG);
    // Types 1 and 4 keep the slot the message asks for. Type 3 goes to 6 and type 5 to 5 although
    // both ask for 2, and type 2, the equipment bag, gets no bag slot at all.
    struct Case {
        uint32_t type, slot, bagId, expectSlot;
    } cases[] = {{1, 3, 60, 3}, {4, 9, 61, 9}, {3, 2, 62, 6}, {5, 2, 63, 5}, {2, 4, 64, NONE}};
    for (const Case& c : cases)
        NewBag(INV, c.type, c.slot, c.bagId, 2, c.type == 1 ? 30 : 0);
    for (const Case& c : cases)
        EXPECT_EQ(IItCliBagFind(c.bagId)->bagSlot, c.expectSlot) << c.type;
    EXPECT_EQ(IItCliInventoryFind(INV)->m_bagEquip, IItCliBagFind(64));
    // Only bag 61, of type 4, counts as a storage bag.
    EXPECT_EQ(ItemCliGetStorageBagCount(), 1u);
    EXPECT_EQ(ItemCliGetBagId(3), 60u);
    // An index of -1 and an empty bag slot both read as 0 instead of failing.
    EXPECT_EQ(ItemCliGetBagId(-1), 0u);
    EXPECT_EQ(ItemCliGetBagId(4), 0u);
    EXPECT_EQ(ItemCliGetBagItemId(3), 30u);
    uint32_t slot = 0, count = 0;
    ItemCliBagItemGetSlot(30, &slot, &count);
    EXPECT_EQ(slot, 3u);
    // A bag's own item lies in no bag, yet it counts as being in the inventory through the bag it
    // became.
    EXPECT_TRUE(ItemCliIsInInventory(30));
    EXPECT_EQ(ItemCliGetInventoryId(30), INV);
    // Only the basic bag is announced (empty: no places follow).
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_BAG_ADD, {INV, 3, 30}}));

    // A slot above 20 leaves the bag outside; a taken slot, a second equipment bag and an
    // unknown type are logged and dropped.
    NewBag(INV, 1, 21, 65, 2);
    EXPECT_EQ(IItCliBagFind(65)->inventory, nullptr);
    m_log.Take();
    // In turn: bag slot 3 is held by bag 60, bag 64 is already the equipment bag, 6 is no known
    // type, and inventory 9 does not exist.
    NewBag(INV, 1, 3, 66, 2);
    NewBag(INV, 2, 0, 67, 9);
    NewBag(INV, 6, 0, 68, 9);
    NewBag(9, 1, 0, 69, 2);
    const std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("ItemCliBagCreate (inventory 7, bag 66): !m_bag[bagSlot]"));
    EXPECT_THAT(log, HasSubstr("ItemCliBagCreate (inventory 7, bag 67): !m_bagEquip"));
    EXPECT_THAT(log, HasSubstr("(bag 68, type 6): No valid case for switch variable 'bagType'"));
    EXPECT_THAT(log, HasSubstr("ItemCliBagCreate (inventory 9): inventory"));
    // The refused bags must not stay findable, unlike bag 65 above, which exists without an
    // inventory.
    for (uint32_t bagId : {66u, 67u, 68u, 69u})
        EXPECT_EQ(IItCliBagFind(bagId), nullptr);
    // The same id again replaces the bag in its slot.
    NewBag(INV, 1, 3, 60, 4);
    // The new bag 60 has 4 places and names no bag item, so the link to item 30 must be undone on
    // both sides.
    EXPECT_EQ(ItemCliBagGetSlotCount(3), 4u);
    EXPECT_EQ(ItemCliGetBagItemId(3), 0u);
    EXPECT_EQ(Item(30)->ownBag, nullptr);
}

TEST_F(ItCliBagTest, EquipmentSlotsZeroAndOneFillTheCurrentSet) {
    Player();
    Add(1, WEAPON);
    Add(2, SHIELD);
    Place(INV, 2, EQUIP_BAG, 1);
    // The words of an equip broadcast are inventory, item, equipment slot and whether it shows.
    // The mask has one bit for each set, so 1 means set 0.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP, {INV, 2, 1, 1}},
                                               Broadcast{UI_MSG_ITEM_SET_MASK, {INV, 2, 1}},
                                               Broadcast{UI_MSG_ITEM_EQUIP_SET_CHANGE, {INV, 0}}));
    Place(INV, 1, EQUIP_BAG, 0);
    // Filling slot 0 announces slot 1 again, because the item in slot 0 decides whether the second
    // one shows.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP, {INV, 1, 0, 1}},
                                               Broadcast{UI_MSG_ITEM_EQUIP, {INV, 2, 1, 1}},
                                               Broadcast{UI_MSG_ITEM_SET_MASK, {INV, 1, 1}},
                                               Broadcast{UI_MSG_ITEM_EQUIP_SET_CHANGE, {INV, 0}}));
    EXPECT_EQ(Set(0), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(ItemCliGetEquipSlot(1), 0u);
    EXPECT_EQ(ItemCliGetBagSlot(1), NONE);
    bool shown = false;
    EXPECT_EQ(ItemCliInventoryGetEquipped(INV, 1, &shown), 2u);
    EXPECT_TRUE(shown);

    // Slot 0 emptied: unequip, slot 1 again, remove with bag slot 21, the set's first gone.
    Send({0x14c, INV, 1});
    EXPECT_THAT(Take(),
                ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_UNEQUIP, {INV, 1, 0}},
                                       Broadcast{UI_MSG_ITEM_EQUIP, {INV, 2, 1, 1}},
                                       Broadcast{UI_MSG_ITEM_REMOVE, {INV, 1, NONE, 0}},
                                       Broadcast{UI_MSG_ITEM_SET_MASK, {INV, 1, 0}},
                                       Broadcast{UI_MSG_ITEM_EQUIP_SET_CHANGE, {INV, 0}}));
    EXPECT_EQ(Set(0), (std::vector<uint32_t>{0, 2}));
    EXPECT_FALSE(ItemCliIsInInventory(1));
    // The number of equipment slots, one past the last valid index, stands for "not equipped".
    EXPECT_EQ(ItemCliGetEquipSlot(1), ITEM_EQUIP_SLOTS);

    // A fill that changes nothing still broadcasts; set 4 is dropped; selection.
    Send({0x146, INV, 0, 0, 2});
    // The set already held {0, 2}, so no item's mask changes and there is no mask broadcast.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP_SET_CHANGE, {INV, 0}}));
    Send({0x146, INV, 4, 1, 2});
    EXPECT_THAT(m_log.Take(), HasSubstr("(set 4): set < ITEM_PLAYER_EQUIP_SETS"));
    Send({0x146, INV, 3, 1, 999}); // an id without a record is none
    EXPECT_EQ(Set(3), (std::vector<uint32_t>{1, 0}));
    // Set 3 is bit 3, hence 8. Item 1 counts here although it is in no bag at the moment.
    EXPECT_EQ(ItemCliGetSetMask(1), 8u);
    Take();
    // Set 0 is already the current one, so selecting it again broadcasts nothing; only the change
    // to set 2 does.
    Send({0x147, INV, 0});
    Send({0x147, INV, 2});
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP_SET_SELECT, {INV, 2}}));
    EXPECT_EQ(ItemCliGetCurrentEquipSet(), 2u);

    // Another inventory's bags change, its sets never.
    NewBag(OTHER, ITEM_BAG_TYPE_EQUIP, 0, 70, 9);
    Add(3, WEAPON);
    Place(OTHER, 3, 70, 0);
    Send({0x146, OTHER, 0, 3, 0});
    Send({0x147, OTHER, 1});
    // Equipping in the other inventory gives the equip broadcast alone: no mask and no set change,
    // and the fill and select messages have no effect.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP, {OTHER, 3, 0, 1}}));
    EXPECT_EQ(ItemCliGetSetMask(3), 0u);
    EXPECT_EQ(ItemCliInventoryGetEquipped(OTHER, 0, nullptr), 3u);
}

TEST_F(ItCliBagTest, AnItemThatHidesTheSecondAndTheOverride) {
    Player();
    Add(1, WEAPON, ITEM_FLAG_HIDES_SECOND);
    Add(2, SHIELD);
    Add(5, COSTUME);
    Place(INV, 2, EQUIP_BAG, 1);
    Place(INV, 1, EQUIP_BAG, 0);
    bool shown = true;
    // The second item is still equipped and still returned; only its shown flag is off.
    EXPECT_EQ(ItemCliInventoryGetEquipped(INV, 1, &shown), 2u);
    EXPECT_FALSE(shown);
    EXPECT_EQ(Set(0), (std::vector<uint32_t>{1, 0})); // the second reads as none
    // The stored set keeps item 2, so it can read normally again once slot 0 no longer hides it.
    EXPECT_EQ(IItCliInventoryFind(INV)->sets[0][1], 2u);
    Take();
    Send({0x150, INV, 5});
    // The item in slot 0 is announced as hidden, then the override as shown in the same slot, then
    // slot 1 with its unchanged hidden state. The override item itself lies in no bag.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP, {INV, 1, 0, 0}},
                                               Broadcast{UI_MSG_ITEM_EQUIP, {INV, 5, 0, 1}},
                                               Broadcast{UI_MSG_ITEM_EQUIP, {INV, 2, 1, 0}}));
    // An override of 0 takes it away, and slot 0 shows again.
    Send({0x150, INV, 0});
    ItemCliInventoryGetEquipped(INV, 0, &shown);
    EXPECT_TRUE(shown);
    EXPECT_EQ(IItCliInventoryFind(INV)->overrideId, 0u);
    // An override of another type hides slot 0 but is not announced itself.
    Add(6, WEAPON);
    Take();
    Send({0x150, INV, 6});
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_EQUIP, {INV, 1, 0, 0}},
                                               Broadcast{UI_MSG_ITEM_EQUIP, {INV, 2, 1, 0}}));
}

TEST_F(ItCliBagTest, CompactResizeSwapAndRemoveBags) {
    Player();
    NewBag(INV, ITEM_BAG_TYPE_BASIC, 2, 52, 4);
    for (uint32_t i : {1u, 2u, 3u})
        Add(i, WEAPON);
    Place(INV, 1, 51, 2);
    Place(INV, 2, 52, 1);
    Place(INV, 3, 52, 3);
    Take();
    Send({0x142, INV, 52});
    // Items 2 and 3 were in places 1 and 3; compacting moves them to 0 and 1 and keeps their
    // order.
    EXPECT_EQ(ItemCliGetSlot(2), 0u);
    EXPECT_EQ(ItemCliGetSlot(3), 1u);
    TArray<uint32_t> items;
    // The list has one entry for each place, with 0 for an empty one, so its count is the bag's
    // size and not the number of items.
    ItemCliBagEnumItems(2, &items);
    ASSERT_EQ(items.Count(), 4u);
    EXPECT_EQ(items[1], 3u);
    EXPECT_EQ(items[2], 0u);
    // Fewer slots: the items of the removed slots leave the bag.
    Send({0x148, INV, 52, 1});
    EXPECT_FALSE(ItemCliIsInInventory(3));
    EXPECT_EQ(Item(3)->bagParent, nullptr);
    EXPECT_EQ(ItemCliBagGetItemCount(2), 1u);
    // Growing the bag again adds empty places; item 3, which fell out when it shrank, does not
    // come back.
    Send({0x148, INV, 52, 3});
    EXPECT_EQ(ItemCliBagGetSlotCount(2), 3u);
    Send({0x14b, INV, 0, 2});
    // The item that fell out in the resize gets no remove broadcast of its own, so a listener has
    // to take it from the resize.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_BAG_COMPACT, {INV, 2}},
                                               Broadcast{UI_MSG_ITEM_BAG_RESIZE, {INV, 2, 1}},
                                               Broadcast{UI_MSG_ITEM_BAG_RESIZE, {INV, 2, 3}},
                                               Broadcast{UI_MSG_ITEM_BAG_SWAP, {INV, 0, 2}}));
    EXPECT_EQ(ItemCliGetBagId(0), 52u);
    // Item 1 did not move within bag 51, but the swap took the whole bag to bag slot 2.
    EXPECT_EQ(ItemCliGetBagSlot(1), 2u);
    // Only basic bag slots can be swapped, and 5 lies past the last of them.
    Send({0x14b, INV, 4, 5});
    EXPECT_THAT(m_log.Take(), HasSubstr("slot1 <= ITEM_BAG_SLOT_BASIC_LAST"));
    Send({0x14d, INV, 51});
    // The contents are announced first, while the bag still has its bag slot, and the bag itself
    // last.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_REMOVE, {INV, 1, 2, 2}},
                                               Broadcast{UI_MSG_ITEM_BAG_REMOVE, {INV, 2}}));
    EXPECT_EQ(ItemCliGetBagId(2), 0u);
    EXPECT_FALSE(ItemCliIsInInventory(1));
    EXPECT_EQ(Item(30)->ownBag, nullptr);
    Send({0x14d, INV, 51}); // no longer in its slot
    EXPECT_THAT(m_log.Take(), HasSubstr("ItemCliBagRemove (bag 51): m_bag[bagSlot]"));
}

TEST_F(ItCliBagTest, EquipAndUnequipABagItem) {
    Player();
    Add(31, ITEM_TYPE_BAG);
    Place(INV, 31, 51, 1);
    Take();
    // 0x145: inventory, bag slot, new bag id, number of places, bag item.
    Send({0x145, INV, 1, 53, 2, 31});
    // The item leaves its place (bag slot 0, place 1) before the bag made from it is announced.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_REMOVE, {INV, 31, 0, 1}},
                                               Broadcast{UI_MSG_ITEM_BAG_ADD, {INV, 1, 31}}));
    // The item now hangs on its own bag and no longer lies in another, so exactly one of the two
    // links is set.
    EXPECT_EQ(Item(31)->ownBag, IItCliBagFind(53));
    EXPECT_EQ(Item(31)->bagParent, nullptr);
    EXPECT_TRUE(ItemCliIsInInventory(31));
    Add(1, WEAPON);
    Place(INV, 1, 53, 0);
    Take();
    // 0x152: inventory, bag item, target bag, place in that bag.
    Send({0x152, INV, 31, 51, 2});
    // Three steps in this order: the bag's contents leave, the bag goes, and its item appears in
    // bag 51. Item 1 is not moved along and ends up in no bag.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_REMOVE, {INV, 1, 1, 0}},
                                               Broadcast{UI_MSG_ITEM_BAG_REMOVE, {INV, 1}},
                                               Broadcast{UI_MSG_ITEM_PLACE, {INV, 31, 0, 2}}));
    EXPECT_EQ(ItemCliGetBagId(1), 0u);
    EXPECT_EQ(Item(31)->ownBag, nullptr);
    // A bag item without a basic bag, or a taken target slot, is dropped.
    Send({0x152, INV, 31, 51, 0});
    Send({0x145, INV, 21, 54, 2, 31});
    const std::string log = m_log.Take();
    EXPECT_THAT(log, HasSubstr("ItemCliBagUnequip (item 31): no basic bag of this inventory"));
    EXPECT_THAT(log, HasSubstr("ItemCliBagEquip (bag 54, slot 21): bagSlot < ITEM_BAG_SLOTS"));
}

TEST_F(ItCliBagTest, MovesAndSwapsOfItems) {
    Player();
    NewBag(INV, ITEM_BAG_TYPE_STORAGE, 7, 57, 2);
    Add(1, WEAPON);
    Add(2, WEAPON);
    Place(INV, 1, EQUIP_BAG, 0);
    Place(INV, 2, 51, 0);
    Take();
    // Into a storage bag: the set lets go of it.
    Send({0x14a, INV, 1, 57, 1});
    EXPECT_EQ(ItemCliGetBagSlot(1), 7u);
    EXPECT_EQ(ItemCliGetSetMask(1), 0u);
    EXPECT_EQ(Set(0), (std::vector<uint32_t>{0, 0}));
    // Swaps the places of the two items across bags: item 1 takes place 0 of bag 51, item 2 place
    // 1 of bag 57.
    Send({0x151, INV, 1, 2});
    EXPECT_EQ(ItemCliGetBagSlot(1), 0u);
    EXPECT_EQ(ItemCliGetBagSlot(2), 7u);
    EXPECT_EQ(ItemCliGetSlot(2), 1u);
    // Bad places are logged and change nothing.
    Add(3, WEAPON);
    Send({0x13d, INV, 3, 51, 0}); // taken
    Send({0x13d, INV, 3, 51, 3}); // past the slots
    Send({0x13d, INV, 3, 99, 0}); // no such bag
    Send({0x13d, INV, 2, 51, 1}); // already in a bag
    Send({0x151, INV, 1, 3});     // item 3 in no inventory
    Send({0x14c, INV, 999});      // no record: ignored
    const std::string log = m_log.Take();
    // An occupied place and a place past the end give the same message, as both fail the same
    // check; the slot number in the log tells them apart.
    EXPECT_THAT(log, HasSubstr("ItemCliItemPlace (bag 51, slot 0): !bagParent->GetItem(slot)"));
    EXPECT_THAT(log, HasSubstr("ItemCliItemPlace (bag 51, slot 3): !bagParent->GetItem(slot)"));
    EXPECT_THAT(log, HasSubstr("ItemCliItemPlace (bag 99): bagParent"));
    EXPECT_THAT(log, HasSubstr("ItemCliItemPlace (item 2): already in bag 57"));
    EXPECT_THAT(log, HasSubstr("ItemCliItemSwap (items 1, 3): item1->IsInInventory()"));
    EXPECT_FALSE(ItemCliIsInInventory(3));
    // Only item 1 is in bag 51: none of the refused messages left a trace.
    EXPECT_EQ(ItemCliBagGetItemCount(0), 1u);
    // An item of a set (not equipped) moved into storage leaves the set.
    Send({0x146, INV, 3, 1, 0});
    Send({0x14a, INV, 1, 57, 0});
    EXPECT_EQ(Set(3), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(ItemCliGetSetMask(1), 0u);
}

TEST_F(ItCliBagTest, DeletingAnItemTakesItOutOfItsBagAndSets) {
    Player();
    Add(1, WEAPON);
    Place(INV, 1, EQUIP_BAG, 0);
    // Item 1 is now equipped, in set 0 and the override as well, so its deletion has to clear all
    // three.
    Send({0x150, INV, 1});
    Take();
    Send({0x15c, 0, 1});
    // The delete broadcast comes last, after the item has left its slot and its set, so listeners
    // see the cleanup while the item is still known.
    EXPECT_THAT(Take(), ::testing::ElementsAre(Broadcast{UI_MSG_ITEM_UNEQUIP, {INV, 1, 0}},
                                               Broadcast{UI_MSG_ITEM_REMOVE, {INV, 1, NONE, 0}},
                                               Broadcast{UI_MSG_ITEM_SET_MASK, {INV, 1, 0}},
                                               Broadcast{UI_MSG_ITEM_EQUIP_SET_CHANGE, {INV, 0}},
                                               Broadcast{UI_MSG_ITEM_DELETE, {1}}));
    EXPECT_EQ(Set(0), (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(IItCliInventoryFind(INV)->overrideId, 0u);
    EXPECT_EQ(ItemCliInventoryGetEquipped(INV, 0, nullptr), 0u);
    // A bag item's record recreated: its bag lets go of it.
    ASSERT_TRUE(Receive(General(0x15e, 30, 100, ITEM_TYPE_BAG)));
    // Recreating a record removes the old one first, so the bag stays in bag slot 0 but without a
    // bag item.
    EXPECT_EQ(ItemCliGetBagItemId(0), 0u);
    EXPECT_EQ(Item(30)->ownBag, nullptr);
    // The inventory's end frees its bags; their items keep no references.
    Add(2, WEAPON);
    Place(INV, 2, 51, 0);
    Send({0x144, INV});
    // The item's record outlives the inventory; its pointers to the bag must be cleared, or they
    // would point at freed memory.
    EXPECT_FALSE(ItemCliIsInInventory(2));
    EXPECT_EQ(Item(2)->bagParent, nullptr);
    EXPECT_EQ(IItCliBagFind(51), nullptr);
}

TEST_F(ItCliBagTest, TheBagTableReusesTheLastFreedIndex) {
    NewBag(OTHER, ITEM_BAG_TYPE_STORAGE, 7, 70, 1);
    NewBag(OTHER, ITEM_BAG_TYPE_STORAGE, 8, 71, 1);
    NewBag(INV, ITEM_BAG_TYPE_STORAGE, 7, 60, 1);
    // Bags 70, 71 and 60 took indices 0, 1 and 2 as they were made.
    const TArray<ItemClient::CBag*>& bags = IItCliGet()->m_bagArray;
    Send({0x144, OTHER}); // frees indices 0 and 1, in that order
    NewBag(INV, ITEM_BAG_TYPE_STORAGE, 8, 61, 1);
    NewBag(INV, ITEM_BAG_TYPE_STORAGE, 9, 62, 1);
    ASSERT_EQ(bags.Count(), 3u);
    // Index 1 was freed last, so bag 61 gets it and bag 62 gets 0. The table does not grow while
    // there are freed indices.
    EXPECT_EQ(bags[1], IItCliBagFind(61));
    EXPECT_EQ(bags[0], IItCliBagFind(62));
    EXPECT_EQ(bags[2], IItCliBagFind(60));
    // A removed bag stays in the table until a bag of its id replaces it.
    Send({0x14d, INV, 60});
    EXPECT_EQ(bags[2], IItCliBagFind(60));
    // Bags 61 and 62. Bag 60 can still be found by id but hangs in no bag slot, so it is not
    // counted.
    EXPECT_EQ(ItemCliGetStorageBagCount(), 2u);
    NewBag(INV, ITEM_BAG_TYPE_STORAGE, 7, 60, 1);
    // Replacing bag 60 frees index 2 and takes it again at once, so the table keeps its size.
    EXPECT_EQ(bags[2], IItCliBagFind(60));
    EXPECT_EQ(bags.Count(), 3u);
}

TEST_F(ItCliBagTest, QueriesOverThePlayersBags) {
    Player();
    NewBag(INV, ITEM_BAG_TYPE_BASIC, 1, 52, 2);
    NewBag(INV, ITEM_BAG_TYPE_SLOT5, 0, 55, 2);
    for (uint32_t i = 1; i <= 6; ++i)
        Add(i, WEAPON);
    for (uint32_t i : {1u, 2u, 3u})
        ASSERT_TRUE(Receive(Full(0x160, i, WEAPON, {}))); // defId 77
    Place(INV, 1, 51, 2);
    Place(INV, 2, 52, 1);
    Place(INV, 3, 55, 0);
    Place(INV, 4, EQUIP_BAG, 3);
    Place(INV, 5, 51, 0);
    uint32_t ids[8] = {};
    uint32_t count = 0;
    ItemCliGetItems(INV, 8, ids, &count);
    // The order is by bag slot, then by place, with the equipment bag last: 5 and 1 from bag 51, 2
    // from bag 52, 4 equipped. Item 3, in the bag of bag slot 5, is left out.
    EXPECT_EQ(std::vector<uint32_t>(ids, ids + count), (std::vector<uint32_t>{5, 1, 2, 4}));
    // With room for two ids the query stops at two and does not report the full number.
    ItemCliGetItems(INV, 2, ids, &count);
    EXPECT_EQ(count, 2u);
    // Basic bags only: item 3 in bag slot 5 is never found.
    EXPECT_EQ(ItemCliFindItemByDef(77, 0), 1u);
    // The second argument is how many matches to skip: 0 gives item 1, 1 gives item 2, and past
    // the last match the answer is 0.
    EXPECT_EQ(ItemCliFindItemByDef(77, 1), 2u);
    EXPECT_EQ(ItemCliFindItemByDef(77, 2), 0u);
    EXPECT_EQ(ItemCliFindItemByDef(77, 3), 0u);

    // Moves: -1 takes the first basic bag with room and its first free slot.
    gm_test::R().sent.clear();
    EXPECT_TRUE(ItemCliMoveItem(6, -1, 0));
    EXPECT_FALSE(ItemCliMoveItem(1, 0, 2)); // already there
    EXPECT_FALSE(ItemCliMoveItem(1, 3, 0)); // empty bag slot
    // Item, quantity, bag slot and place. The message names the bag by id, so bag slot 1 becomes
    // 52.
    EXPECT_TRUE(ItemCliMoveStack(1, 5, 1, 0));
    EXPECT_FALSE(ItemCliMoveStack(1, 6, 1, 0)); // quantity 5
    // The three refused calls send nothing.
    ASSERT_EQ(gm_test::R().sent.size(), 2u);
    // Places 0 and 2 of bag 51 are taken, so -1 finds place 1.
    EXPECT_EQ(SentWords(0), (std::vector<uint32_t>{0x71, 6, 51, 1}));
    EXPECT_EQ(SentWords(1), (std::vector<uint32_t>{0x74, 1, 5, 52, 0}));
    // A move only sends a request; the item is placed when the server's message arrives, which
    // this line plays.
    Place(INV, 6, 51, 1);
    Add(7, WEAPON);
    Place(INV, 7, 52, 0);
    EXPECT_FALSE(ItemCliMoveItem(6, -1, 0)); // both basic bags full
    // Still two: with no free place, nothing is sent.
    EXPECT_EQ(gm_test::R().sent.size(), 2u);
}

TEST_F(ItCliBagTest, ComponentFitAndEquipability) {
    Player();
    ASSERT_TRUE(Receive(Full(0x160, 1, WEAPON, {})));
    // Value 2 of word 603 is what makes a component fit this weapon: item 3, with 41 alone, is
    // refused. Item 4 has the 2 but carries both fit flags, so the way to attach it is not clear.
    ASSERT_TRUE(Receive(Full(0x160, 2, ITEM_TYPE_COMPONENT, {Word(603, 41), Word(603, 2)},
                             ITEM_FLAG_FIT_PREFIX)));
    ASSERT_TRUE(Receive(Full(0x160, 3, ITEM_TYPE_COMPONENT, {Word(603, 41)}, ITEM_FLAG_FIT_PREFIX)));
    ASSERT_TRUE(Receive(Full(0x160, 4, ITEM_TYPE_COMPONENT, {Word(603, 2)},
                             ITEM_FLAG_FIT_PREFIX | ITEM_FLAG_FIT_SUFFIX)));
    EXPECT_TRUE(ItemCliCanApplyComponent(1, 2));
    EXPECT_FALSE(ItemCliCanApplyComponent(1, 3)); // no kind fits
    EXPECT_FALSE(ItemCliCanApplyComponent(1, 4)); // two ways to attach
    EXPECT_FALSE(ItemCliCanApplyComponent(2, 1)); // not a component
    // Only the first word differs between this message and the next, 2 against 1, so it alone
    // decides whether the same component is accepted.
    ASSERT_TRUE(Receive(Record(0x159).Words({2, 3})));
    EXPECT_FALSE(ItemCliCanApplyComponent(1, 2)); // another profession
    ASSERT_TRUE(Receive(Record(0x159).Words({1, 3})));
    EXPECT_TRUE(ItemCliCanApplyComponent(1, 2));

    // Item 1 can be equipped while it lies in no bag; placing it in the bag of bag slot 6 is what
    // rules it out below.
    EXPECT_TRUE(ItemCliCanEquip(1));
    NewBag(INV, ITEM_BAG_TYPE_SLOT6, 0, 56, 2);
    Place(INV, 1, 56, 0);
    EXPECT_FALSE(ItemCliCanEquip(1));
}

} // namespace
