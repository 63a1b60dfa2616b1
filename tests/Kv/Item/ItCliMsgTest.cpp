/*
 * Checks the item client's message traffic in both directions. Incoming records go through Receive
 * and are judged by the client's state, the broadcasts and the log; outgoing commands are judged
 * by the raw records collected in gm_test::R().sent. The definition tables are tested first for
 * their ids and sizes, and the commands test then measures sent records against the same send
 * table. Broadcasts accumulate within a test unless it clears them, so the expected lists also fix
 * the order and show which messages stayed silent. Bad server data must be logged and dropped,
 * whereas bad arguments from the program itself must assert.
 */
#include "ItCliTestFixture.h"

#include <gmock/gmock.h>

#include <set>

using it_test::Broadcast;
using it_test::R;
using it_test::Record;

namespace {

using ItCliMsgTest = ItCliTest;

TEST_F(ItCliMsgTest, TheTablesHoldTheirIdsAndTheRecordsFitThem) {
    uint32_t recvCount = 0, sendCount = 0;
    const MsgRecvDef* recv = ItemMsgGetRecvDefs(&recvCount);
    const MsgSendDef* send = ItemMsgGetSendDefs(&sendCount);
    // Sets drop duplicates, so the sizes count distinct ids. From 0x134 to 0x16c there are 57
    // numbers, and without 0x149 56 remain; from 0x64 to 0x86 there are 35, and without 0x75 34.
    // Size, both ends and the one gap together leave no other id missing.
    std::set<uint32_t> recvIds, sendIds;
    for (uint32_t i = 0; i < recvCount; ++i) {
        recvIds.insert(recv[i].cmds[0]);
        // Measures a row with its variable fields at their largest, since a message of that size
        // still has to fit the buffer.
        EXPECT_LE(MsgDefCalcBytes(recv[i].cmds, recv[i].count, MSG_FIELD_MAX_BYTES_LARGE),
                  MSG_MAX_BUFFER_SIZE);
    }
    for (uint32_t i = 0; i < sendCount; ++i)
        sendIds.insert(send[i].cmds[0]);
    ASSERT_EQ(recvIds.size(), 56u);
    ASSERT_EQ(sendIds.size(), 34u);
    EXPECT_EQ(*recvIds.begin(), 0x134u);
    EXPECT_EQ(*recvIds.rbegin(), 0x16cu);
    EXPECT_EQ(recvIds.count(0x149), 0u);
    EXPECT_EQ(*sendIds.begin(), 0x64u);
    EXPECT_EQ(*sendIds.rbegin(), 0x86u);
    EXPECT_EQ(sendIds.count(0x75), 0u);
    // The handlers' records against the rows' sizes (every group item filled).
    auto bytesOf = [&](uint32_t id) {
        // Returns 0 for an id without a row, so a missing definition fails the size checks below
        // instead of passing unseen.
        for (uint32_t i = 0; i < recvCount; ++i)
            if (recv[i].cmds[0] == id)
                return CMsgPeerCodec::StructBytes(recv[i].cmds, recv[i].count);
        return 0u;
    };
    // The message id, inventory and count take 12 bytes, and seven rows of seven words take 196,
    // together 208. The struct a handler reads must have this very layout.
    EXPECT_EQ(bytesOf(0x15b), 208u);
    EXPECT_EQ(bytesOf(0x15d), 40u);
    // The parts are the message id, three words, a text of 64 two-byte units, the array's count,
    // and 64 code words.
    EXPECT_EQ(bytesOf(0x15f), 4u + 12 + 128 + 4 + 256);
    // This is the general record's 40 bytes with two more words, followed by the same text and
    // code array as in 0x15f.
    EXPECT_EQ(bytesOf(0x160), 40u + 8 + 128 + 4 + 256);
    EXPECT_EQ(bytesOf(0x137), 12u + 4 * 16);
    // Seven words: the message id, two plain words, the array's count and room for three elements,
    // whether or not they are used.
    EXPECT_EQ(bytesOf(0x162), 28u);
}

// Calls the commands in a fixed order and compares what was sent word for word. Of the 28 calls,
// four must send nothing; they stand among the others so that a stray record would shift the whole
// list.
TEST_F(ItCliMsgTest, CommandsSendTheirRecordsByTheClientTable) {
    ASSERT_TRUE(Receive(General(0x15d, 1, 100, 2)));
    ASSERT_TRUE(Receive(General(0x15d, 2, 100, 2)));
    // Makes inventory 9 known, as the PvP item command asserts its inventory. The two items above
    // serve the commands that take item ids.
    ASSERT_TRUE(Receive(Record(0x143).Words({9, 0})));
    const uint32_t dyes[] = {1, 2, 1, 2};
    // Holds 389, the highest unlock id allowed, and a 0 in the middle to show that it is neither
    // skipped nor taken as the end.
    const uint32_t unlocks[] = {389, 0, 7};
    ItemCliBookAct(1);
    ItemCliBookInsertPage(1, 2, 3);
    // A bag slot of -1 or 21 is sent as 0 in place of a bag's item id, so this call and the next
    // differ only in their page, 17 being the last one allowed.
    ItemCliBookRemovePage(1, 17, -1, 4);
    ItemCliBookRemovePage(1, 0, 21, 4);
    ItemCliBookRemovePage(1, 0, 3, 4); // no bag in slot 3: nothing
    ItemCliTrashItem(2);
    ItemCliDyeItem(1, 4, dyes);
    // One dye still fills a record with room for four: the count is 1, and the unused places are
    // sent as 0 although the array passed in has more values.
    ItemCliDyeItem(1, 1, dyes);
    ItemCliUseItemOnItem(2, 1);
    ItemCliUseSkillTome(1, 6);
    ItemCliSendMsg6F(1);
    ItemCliAcceptAuxItems(5); // only for bag slot 6
    ItemCliAcceptAuxItems(6); // no bag there: nothing
    // No record is expected from this call: the list below goes straight from 0x6f to 0x76.
    ItemCliMoveBag(-1, 0);
    ItemCliUseKitOnItem(9, 1, 2);
    // The three calls send records of nothing but their id, 0x77, 0x78 and 0x79, so the id alone
    // tells cancelling from the two ways of confirming.
    ItemCliKitCancel();
    ItemCliKitConfirmAlt();
    ItemCliKitConfirm();
    ItemCliSalvageComponent(8);
    ItemCliSetGoldSplit(1000, 2000);
    ItemCliUseItem(1);
    ItemCliUpgradeSetItem(3, 2);
    ItemCliUpgradeSetTarget(9, 2);
    ItemCliUpgradeCancel();
    ItemCliUpgradeConfirm();
    // Slot 8 and colour 13 are the highest accepted; the death test below shows 9 and 14 being
    // refused.
    ItemCliSetEquipColor(8, 13);
    ItemCliRequestEquipSpec(9);
    // Passes the upper bound for the index, the unlock count, an unlock id and the slot: 339, 3,
    // 389 and 9. The death test goes one past each.
    ItemCliCreatePvpItem(9, 339, 3, unlocks, 1, 9, 2);
    const std::vector<std::vector<uint32_t>> expected = {
        {0x64, 1},
        {0x65, 1, 2, 3},
        {0x66, 1, 17, 0, 4},
        {0x66, 1, 0, 0, 4},
        {0x68, 2},
        {0x69, 1, 4, 1, 2, 1, 2},
        {0x69, 1, 1, 1, 0, 0, 0},
        {0x6b, 2, 1},
        {0x6c, 1, 6},
        {0x6f, 1},
        {0x76, 9, 1, 2},
        {0x77},
        {0x78},
        {0x79},
        {0x7a, 8},
        {0x7b, 1000, 2000},
        {0x7d, 1},
        {0x7e, 3, 2},
        {0x7f, 9, 2},
        {0x80},
        {0x81},
        {0x83, 8, 13},
        {0x84, 9},
    };
    // The extra record is 0x85, compared on its own below.
    ASSERT_EQ(gm_test::R().sent.size(), expected.size() + 1);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(SentWords(i), expected[i]) << i;
    const std::vector<uint32_t> pvp = SentWords(expected.size());
    // After the count of 3, the unlock ids are packed as 16-bit values: 389 and 0 share one word,
    // which reads 389, and 7 fills the next. That is why three ids take two words.
    EXPECT_EQ(pvp, (std::vector<uint32_t>{0x85, 9, 339, 3, 389, 7, 1, 9, 2}));
    // Every record has its definition's size, so the message layer packs it.
    uint32_t sendCount = 0;
    const MsgSendDef* send = ItemMsgGetSendDefs(&sendCount);
    for (const std::vector<uint8_t>& record : gm_test::R().sent) {
        uint32_t id;
        // The record is a plain byte buffer, so its leading message id is copied out instead of
        // being read through a cast pointer.
        std::memcpy(&id, record.data(), 4);
        for (uint32_t i = 0; i < sendCount; ++i) {
            if (send[i].cmds[0] == id) {
                EXPECT_EQ(record.size(),
                          MsgDefCalcBytes(send[i].cmds, send[i].count, MSG_FIELD_MAX_BYTES_LARGE))
                    << std::hex << id;
            }
        }
    }
}

// Record 0x15c carries the new id first and the old one second, and either may be 0. The steps go
// through equal, both, old only, new only and neither.
TEST_F(ItCliMsgTest, ReplacingAPvpItem) {
    ASSERT_TRUE(Receive(General(0x15d, 4, 100, 2)));
    // Equal ids: only the notice.
    ASSERT_TRUE(Receive(Record(0x15c).Words({4, 4})));
    EXPECT_TRUE(ItemCliValidate(4));
    // A new id for a known old one: deleted, then created.
    ASSERT_TRUE(Receive(Record(0x15c).Words({5, 4})));
    EXPECT_FALSE(ItemCliValidate(4));
    // No new id: the deletion alone; no old id: the creation alone.
    ASSERT_TRUE(Receive(General(0x15d, 6, 100, 2)));
    ASSERT_TRUE(Receive(Record(0x15c).Words({0, 6})));
    ASSERT_TRUE(Receive(Record(0x15c).Words({7, 0})));
    // Two zeros are equal as well, but give no "same" notice: the five broadcasts below leave no
    // place for one.
    ASSERT_TRUE(Receive(Record(0x15c).Words({0, 0})));
    // The deletion comes before the creation, so a window drops the old item before it hears of
    // the new one.
    EXPECT_EQ(R().broadcasts, (std::vector<Broadcast>{{UI_MSG_ITEM_PVP_SAME, {4}},
                                                      {UI_MSG_ITEM_DELETE, {4}},
                                                      {UI_MSG_ITEM_PVP_CREATED, {5}},
                                                      {UI_MSG_ITEM_DELETE, {6}},
                                                      {UI_MSG_ITEM_PVP_CREATED, {7}}}));
    // An old id without a record is logged and the message dropped.
    ASSERT_TRUE(Receive(Record(0x15c).Words({8, 9})));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliPvpReplace (item 9): item\n");
    // The count is still five: with the old item unknown, the new id 8 is not announced either.
    EXPECT_EQ(R().broadcasts.size(), 5u);
}

// Sends four creation messages to an item that is already set up. 0x15d and 0x160 update it,
// keeping price and inventory place and announcing a change; 0x15e and 0x161 start afresh and stay
// silent.
TEST_F(ItCliMsgTest, RecreationDropsTheOldRecordWithoutANotice) {
    for (uint32_t id : {0x15du, 0x15eu, 0x160u, 0x161u}) {
        R().broadcasts.clear();
        ASSERT_TRUE(Receive(Full(0x160, 1, 2, {})));
        ASSERT_TRUE(Receive(Record(0x139).Word(1).Text(u"x", 32)));
        // Without the inventory bit, even an update would clear the slot, and the two kinds of
        // message would look alike in that check.
        Item(1)->internal |= ITEM_FLAG_INTERNAL_INVENTORY;
        Item(1)->slot = 3;
        ASSERT_TRUE(Receive(Record(0x154).Words({1, 70})));
        const ItemClient::CItem* before = Item(1);
        // Discards the notices caused by the setup, leaving just those of the message under test.
        R().broadcasts.clear();
        if (id == 0x15d || id == 0x15e)
            ASSERT_TRUE(Receive(General(id, 1, 100, 4)));
        else
            ASSERT_TRUE(Receive(Full(id, 1, 4, {})));
        const bool recreated = id == 0x15e || id == 0x161;
        EXPECT_EQ(Item(1)->price, recreated ? 0u : 70u) << std::hex << id;
        EXPECT_EQ(Item(1)->IsInInventory(), !recreated) << std::hex << id;
        EXPECT_EQ(Item(1)->slot, recreated ? 0u : 3u) << std::hex << id;
        // The custom text is lost in both kinds, unlike price and place, so it has no case of its
        // own.
        EXPECT_EQ(Item(1)->customText, nullptr);
        EXPECT_EQ(Item(1)->GetType(), 4);
        EXPECT_EQ(Ids(),
                  recreated ? std::vector<uint32_t>{} : std::vector<uint32_t>{UI_MSG_ITEM_CHANGE})
            << std::hex << id;
        (void)before;
    }
}

// Four messages change two balances: 0x13f adds to carried gold and 0x14e takes from it, while
// 0x140 and 0x14f do the same for storage. Carried gold goes 1000, 700, 500 and storage 50, 30.
TEST_F(ItCliMsgTest, GoldChangesByItsDeltas) {
    ASSERT_TRUE(Receive(Record(0x143).Words({3, 0})));
    ASSERT_TRUE(Receive(Record(0x13f).Words({3, 1000})));
    // The delta travels as an unsigned word. -300 wraps around to a large number, and adding it to
    // 1000 wraps back to 700.
    ASSERT_TRUE(Receive(Record(0x13f).Words({3, uint32_t(-300)}))); // a negative delta
    ASSERT_TRUE(Receive(Record(0x14e).Words({3, 200})));
    ASSERT_TRUE(Receive(Record(0x140).Words({3, 50})));
    ASSERT_TRUE(Receive(Record(0x14f).Words({3, 20})));
    EXPECT_EQ(ItemCliGetGold(), 500u);
    EXPECT_EQ(ItemCliGetGoldStorage(), 30u);
    // The notices carry the inventory and its new balance, not the delta, so a window can show the
    // value without adding anything up.
    EXPECT_EQ(R().broadcasts, (std::vector<Broadcast>{{UI_MSG_ITEM_GOLD, {3, 1000}},
                                                      {UI_MSG_ITEM_GOLD, {3, 700}},
                                                      {UI_MSG_ITEM_GOLD, {3, 500}},
                                                      {UI_MSG_ITEM_GOLD_STORAGE, {3, 50}},
                                                      {UI_MSG_ITEM_GOLD_STORAGE, {3, 30}}}));
    // Another inventory keeps its own; an unknown one is logged.
    ASSERT_TRUE(Receive(Record(0x143).Words({4, 1})));
    ASSERT_TRUE(Receive(Record(0x13f).Words({4, 5})));
    // The 5 went to inventory 4; the query reads the player's own inventory, which still holds
    // 500.
    EXPECT_EQ(ItemCliGetGold(), 500u);
    ASSERT_TRUE(Receive(Record(0x14e).Words({5, 5})));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliGoldChange (inventory 5): inventory\n");
    // Inventories: a second with the same id, destroying an unknown one.
    ASSERT_TRUE(Receive(Record(0x143).Words({3, 1})));
    ASSERT_TRUE(Receive(Record(0x144).Word(6)));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliInventoryCreate (inventory 3): !inventory\n"
                            "Error: ItemCliInventoryDestroy (inventory 6): inventory\n");
    ASSERT_TRUE(Receive(Record(0x141).Word(3)));
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    // Inventory 4 is left. The repeated creation of 3 added no second entry, or the count would be
    // two.
    EXPECT_EQ(IItCliGet()->inventoryTable.Count(), 1u);
}

TEST_F(ItCliMsgTest, EquipmentSpecificationOnRequest) {
    ASSERT_TRUE(Receive(Record(0x143).Words({3, 0})));
    // Builds a specification record. Seven rows are written whatever the count, as the record has
    // a fixed size, and rows past the count still carry nonzero values, so a client that copied
    // them would be caught. A row is two words, n, three values and a last word.
    auto spec = [](uint32_t count, uint32_t n, uint32_t inventory = 3) {
        Record record(0x15b);
        record.Words({inventory, count});
        for (uint32_t row = 0; row < 7; ++row)
            record.Words({10 + row, 20 + row, row < count ? n : 0, 31, 32, 33, 40 + row});
        return record;
    };
    // Not requested: nothing.
    ASSERT_TRUE(Receive(spec(2, 1)));
    EXPECT_FALSE(ItemCliHasEquipSpec(3));
    // A specification is accepted only while a request is open, so this call must come before the
    // record is sent again.
    ItemCliRequestEquipSpec(3);
    EXPECT_EQ(SentWords(0), (std::vector<uint32_t>{0x84, 3}));
    EXPECT_FALSE(ItemCliHasEquipSpec(3));
    ASSERT_TRUE(Receive(spec(2, 2)));
    EXPECT_TRUE(ItemCliHasEquipSpec(3));
    // Room for the count and seven rows of seven words: 1 + 49.
    uint32_t out[50];
    ASSERT_TRUE(ItemCliGetEquipSpec(3, out));
    EXPECT_EQ(out[0], 2u);
    // Row 0 fills out[1] to out[7]. With n at 2 the values 31 and 32 are kept, and the 33 that was
    // sent becomes 0.
    EXPECT_EQ(std::vector<uint32_t>(out + 1, out + 8),
              (std::vector<uint32_t>{10, 20, 2, 31, 32, 0, 40})); // the first n of three
    // out[15] is 1 + 2 * 7, the start of the first row past the count of 2. The record held 12 and
    // 22 there, and the client returns zeros.
    EXPECT_EQ(std::vector<uint32_t>(out + 15, out + 22), std::vector<uint32_t>(7, 0));
    EXPECT_EQ(R().broadcasts, (std::vector<Broadcast>{{UI_MSG_ITEM_EQUIP_SPEC, {3}}}));
    // Requested again: invalid until it comes; zeros meanwhile.
    ItemCliRequestEquipSpec(3);
    // The request makes the stored specification invalid at once, so a caller cannot take the old
    // rows for the answer to the new request.
    EXPECT_FALSE(ItemCliGetEquipSpec(3, out));
    EXPECT_EQ(out[0] | out[1] | out[49], 0u);
    // Three is the most; four is logged and dropped.
    ASSERT_TRUE(Receive(spec(7, 4)));
    EXPECT_FALSE(ItemCliHasEquipSpec(3));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliSetEquipSpec (inventory 3, row 0): n 4 past 3\n");
    // No new request is made here: the dropped record left the earlier one open, so a correct
    // record that follows is still accepted.
    ASSERT_TRUE(Receive(spec(7, 3)));
    ASSERT_TRUE(ItemCliGetEquipSpec(3, out));
    // Index 48 is the third value of the last row: 1 for the count, 42 for six rows, then 5. With
    // n at 3 it keeps its 33.
    EXPECT_EQ(out[1 + 6 * 7 + 5], 33u);
    // No rows: valid and empty.
    ItemCliRequestEquipSpec(3);
    ASSERT_TRUE(Receive(spec(0, 0)));
    EXPECT_TRUE(ItemCliGetEquipSpec(3, out));
    EXPECT_EQ(out[0], 0u);
    // An unknown inventory: nothing.
    ASSERT_TRUE(Receive(spec(1, 1, 8)));
    EXPECT_FALSE(ItemCliHasEquipSpec(8));
    // An unknown inventory is passed over without a log entry, unlike in the gold messages.
    EXPECT_EQ(m_log.Take(), "");
}

// Sends the messages that mostly just pass their words on to the windows, mixed with some that
// must be held back. One comparison at the end covers contents, order and silence together.
TEST_F(ItCliMsgTest, MessagesForTheWindowsAreBroadcast) {
    ASSERT_TRUE(Receive(Record(0x135).Word(7)));
    ASSERT_TRUE(Receive(Record(0x136).Words({1, 2})));
    // Kind 3 is passed on with a 0 in its place, followed by the second word. The next record has
    // kind 2 and produces nothing.
    ASSERT_TRUE(Receive(Record(0x13b).Words({3, 9})));
    ASSERT_TRUE(Receive(Record(0x13b).Words({2, 9}))); // other kinds: nothing
    ASSERT_TRUE(Receive(Record(0x153).Words({5, 6, 7})));
    ASSERT_TRUE(Receive(Record(0x15a).Words({4, 4})));
    ASSERT_TRUE(Receive(Record(0x15a).Words({4, 5}))); // unequal: nothing
    ASSERT_TRUE(Receive(Record(0x15a).Words({0, 0}))); // zero: nothing
    // Two of three elements are filled. The notice has no count but shows the unused element as 0:
    // {1, 2, 3, 4, 0}.
    ASSERT_TRUE(Receive(Record(0x162).Words({1, 2}).Array({3, 4}, 3)));
    ASSERT_TRUE(Receive(Record(0x163)));
    ASSERT_TRUE(Receive(Record(0x164)));
    ASSERT_TRUE(Receive(Record(0x165)));
    ASSERT_TRUE(Receive(Record(0x166).Word(200)));
    // The window numbers do not follow the message ids here: 0x168 leads to view 107 and 0x169 to
    // view 106.
    ASSERT_TRUE(Receive(Record(0x168).Words({1, 2})));
    ASSERT_TRUE(Receive(Record(0x169).Words({5, 6}).Array({7, 8, 9}, 3)));
    ASSERT_TRUE(Receive(Record(0x16a)));
    ASSERT_TRUE(Receive(Record(0x16b)));
    ASSERT_TRUE(Receive(Record(0x16c).Word(1)));
    EXPECT_EQ(R().broadcasts, (std::vector<Broadcast>{
                                  {UI_MSG_ITEM_BOOK, {7}},
                                  {UI_MSG_ITEM_BOOK_OPEN, {1, 2}},
                                  {UI_MSG_ITEM_WEAPON_BAR, {0, 9}},
                                  {UI_MSG_ITEM_VIEW_101, {5, 6, 7}},
                                  {UI_MSG_ITEM_PVP_CONFIRM, {4}},
                                  {UI_MSG_ITEM_VIEW_FB, {1, 2, 3, 4, 0}},
                                  {UI_MSG_ITEM_VIEW_FC, {}},
                                  {UI_MSG_ITEM_VIEW_FD, {}},
                                  {UI_MSG_ITEM_VIEW_FE, {}},
                                  {UI_MSG_ITEM_VIEW_FF, {200}},
                                  {UI_MSG_ITEM_VIEW_107, {1, 2}},
                                  {UI_MSG_ITEM_VIEW_106, {5, 6, 7, 8, 9}},
                                  {UI_MSG_ITEM_VIEW_108, {}},
                                  {UI_MSG_ITEM_VIEW_109, {}},
                                  {UI_MSG_ITEM_VIEW_10A, {1}},
                              }));
    // The messages of the bags and assignments keep the stream going.
    ASSERT_TRUE(Receive(Record(0x13e).Words({1, 1, 0, 2, 10, 0})));
    ASSERT_TRUE(Receive(Record(0x134).Words({1, 2, 0x3f800000})));
    EXPECT_EQ(R().broadcasts.size(), 15u);
}

// Feeds the client records it must refuse. Receive still succeeds, since a false result would stop
// the stream over one bad message; the refusal shows in the log and in the unchanged tables.
TEST_F(ItCliMsgTest, BadServerDataIsLoggedAndDropped) {
    // Pairs a record with the exact text it must log. Most cases name an item that does not exist,
    // so they also show that later records never create one. Item ids run from 1 to 1048575, so 0,
    // 1 << 20 and 0xffffffff are refused.
    struct {
        Record record;
        const char* log;
    } const cases[] = {
        {Record(0x138).Words({1, 2}), "Error: ItemCliSetQuantity (item 1): item\n"},
        {Record(0x139).Word(1).Text(u"x", 32), "Error: ItemCliSetCustomText (item 1): item\n"},
        {Record(0x154).Words({1, 2}), "Error: ItemCliSetPrice (item 1): item\n"},
        {Record(0x155).Word(2), "Error: ItemCliSetPrice (item 2): item\n"},
        {Record(0x158).Words({3, 4}), "Error: ItemCliAgentHandOver (item 3): item\n"},
        {Record(0x159).Words({3, 4}), "Error: ItemCliSetProfession (item 3): item\n"},
        {Record(0x15f).Words({3, 4, 1}).Text(u"", 64).Array({}, 64),
         "Error: ItemCliItemDetail (item 3): item\n"},
        {General(0x15d, 0, 100, 2),
         "Error: ItemCliItemUpdate (item 0): item id 0 or past 1048576\n"},
        {General(0x15d, 1u << 20, 100, 2),
         "Error: ItemCliItemUpdate (item 1048576): item id 0 or past 1048576\n"},
        {General(0x15e, 0xffffffff, 100, 2),
         "Error: ItemCliItemUpdate (item 4294967295): item id 0 or past 1048576\n"},
        {General(0x15d, 5, 0x80000000, 12), "Error: FileId=0, type=12\n"},
        {Record(0x160).Words({5, 0, 12, 0, 0, 0, 0, 0, 0, 1, 1}).Text(u"", 64).Array({}, 64),
         "Error: FileId=0, item name=5. type=12\n"},
        {Full(0x160, 6, 2, {1, ITEM_CODE_TERMINATOR}),
         "Error: ItemCliItemDetail (item 6, 2 words): the code ends in a terminator\n"},
        {Record(0x139).Word(1).Text(u"", 32), "Error: ItemCliSetCustomText (item 1): item\n"},
        {Record(0x137).Words({65536, 0}).Text(u"", 8).Text(u"", 8).Text(u"", 8).Text(u"", 8),
         "Error: ItemCliBookSetText (book 65536, column 0): book past 65536\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Receive(c.record));
        // Taken in each round, so the comparison sees the error of this case alone and an
        // additional message would fail it.
        EXPECT_EQ(m_log.Take(), c.log);
    }
    // A count of 0 also shows that a refused id did not make the array grow first, which matters
    // for ids as large as 0xffffffff.
    EXPECT_EQ(IItCliGet()->m_itemArray.Count(), 0u);
    EXPECT_EQ(IItCliGet()->bookRows.Count(), 0u);
    EXPECT_TRUE(R().broadcasts.empty());
    // 0x15f for an item without detail whose code ends in the terminator keeps it without.
    ASSERT_TRUE(Receive(General(0x15d, 6, 100, 2)));
    ASSERT_TRUE(
        Receive(Record(0x15f).Words({6, 4, 1}).Text(u"", 64).Array({ITEM_CODE_TERMINATOR}, 64)));
    EXPECT_FALSE(Item(6)->IsDetailHigh());
    // Empties the log so that the next comparison holds just the two text errors.
    m_log.Take();
    // Texts the coded texts cannot hold: a custom text with a word below 10, a name that
    // is no coded text.
    ASSERT_TRUE(Receive(Record(0x139).Word(6).Text(u"ab\x0009", 32)));
    EXPECT_EQ(Item(6)->customText, nullptr);
    ASSERT_TRUE(Receive(Full(0x160, 8, 2, {}, 0, u"plain")));
    // The name is checked before the record is made: item 8 does not exist afterwards, not even
    // without its name.
    EXPECT_FALSE(ItemCliValidate(8));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliSetCustomText (item 6): text holds the control word 9\n"
                            "Error: ItemCliItemDetail (item 8): the name is no coded text\n");
    // Word 10 is the lowest value allowed, so this text differs from the refused one by a single
    // step.
    ASSERT_TRUE(Receive(Record(0x139).Word(6).Text(u"ab\x000a", 32)));
    EXPECT_EQ(std::u16string(Item(6)->customText), u"ab\x000a");
    // The bounds themselves are taken.
    ASSERT_TRUE(Receive(General(0x15d, (1u << 20) - 1, 100, 2)));
    EXPECT_TRUE(ItemCliValidate((1u << 20) - 1));
    ASSERT_TRUE(Receive(
        Record(0x137).Words({65535, 255}).Text(u"", 8).Text(u"", 8).Text(u"", 8).Text(u"", 8)));
    // Rows are stored by book number, so book 65535 makes the table grow to 65536 entries, the
    // most it can reach.
    EXPECT_EQ(IItCliGet()->bookRows.Count(), 65536u);
    // The terminator's neighbour may stand in a code like another word, as long as the last word,
    // here 5, is not the terminator itself.
    ASSERT_TRUE(Receive(Full(0x160, 7, 2, {ITEM_CODE_TERMINATOR - 1, 5})));
    EXPECT_TRUE(Item(7)->IsDetailHigh());
    EXPECT_EQ(m_log.Take(), "");
}

using ItCliMsgDeathTest = ItCliTest;

// Arguments from the program's own code are asserted, not logged and dropped as server data is.
// Each call breaks one rule, and the pattern names the condition that must stop it.
TEST_F(ItCliMsgDeathTest, CommandsAssertTheirArguments) {
    ASSERT_TRUE(Receive(General(0x15d, 1, 100, 2)));
    // Five ids, so the call with a count of 5 is wrong only in its count and not in the array
    // behind it.
    const uint32_t ids[] = {1, 1, 1, 1, 1};
    EXPECT_DEATH(ItemCliBookAct(2), "item");
    EXPECT_DEATH(ItemCliDyeItem(1, 0, ids), "dyeItemCount > 0");
    EXPECT_DEATH(ItemCliDyeItem(1, 5, ids), "dyeItemCount <= ITEM_DYE_MIX_MAX");
    // Item 1 has type 2, so it exists and fails on the type check alone.
    EXPECT_DEATH(ItemCliEquipBag(1, 0), "item->GetType\\(\\) == ITEM_TYPE_BAG");
    EXPECT_DEATH(ItemCliBookRemovePage(1, 18, -1, 0), "page < 18");
    EXPECT_DEATH(ItemCliUseKitOnItem(0, 1, 1), "targetInventoryId");
    EXPECT_DEATH(ItemCliSetEquipColor(9, 0), "equipSlot < ITEM_EQUIP_SLOTS");
    EXPECT_DEATH(ItemCliSetEquipColor(0, 14), "color < ITEM_COLORS");
    // 0x85 at each bound one past (the bounds themselves are sent by the commands test).
    ASSERT_TRUE(Receive(Record(0x143).Words({9, 0})));
    const uint32_t unlocks[] = {1, 2, 3, 4};
    const uint32_t pastUnlock[] = {390};
    EXPECT_DEATH(ItemCliCreatePvpItem(9, 0, 4, unlocks, 0, 0, 0),
                 "unlockCount <= ITEM_UPGRADE_SLOTS");
    EXPECT_DEATH(ItemCliCreatePvpItem(9, 340, 0, unlocks, 0, 0, 0),
                 "pvpItemIndex < ITEM_PVP_ITEM_COUNT");
    // Slot 9 is still accepted by this command, since the bound is inclusive, while
    // ItemCliSetEquipColor above already refuses it.
    EXPECT_DEATH(ItemCliCreatePvpItem(9, 0, 0, unlocks, 0, 10, 0), "equipSlot <= ITEM_EQUIP_SLOTS");
    EXPECT_DEATH(ItemCliCreatePvpItem(9, 0, 1, pastUnlock, 0, 0, 0),
                 "unlockIds\\[i\\] < ITEM_PVP_UNLOCK_COUNT");
    // Other arguments are valid here, which leaves the unknown inventory 8 as the one reason to
    // stop.
    EXPECT_DEATH(ItemCliCreatePvpItem(8, 0, 0, unlocks, 0, 0, 0), "inventory");
}

} // namespace
