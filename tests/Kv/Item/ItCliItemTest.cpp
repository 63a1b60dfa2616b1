/*
 * Drives the item client by feeding it server records through the fixture's Receive and then
 * reading the result back. Creation and detail records build items, later records change them, and
 * the ItemCli queries or the raw record from Item(id) show what was kept. Side effects are checked
 * in three shared recorders: file requests in D().tasks, window notices in R().broadcasts and
 * errors in m_log. Requests and notices pile up within a test, so expected counts include earlier
 * steps, while m_log.Take() empties the log it returns. The last test expects queries to stop on a
 * missing item, missing detail or a null output.
 */
#include "ItCliTestFixture.h"

#include "Kv/Const/ConstItem.h"

#include <gmock/gmock.h>

using it_test::R;
using ::testing::ElementsAre;

namespace {

using ItCliItemTest = ItCliTest;

TEST_F(ItCliItemTest, GeneralInformationMakesTheRecordWithItsDefaults) {
    // The file word carries the file id in its low bits and a fetch request in bit 31, so
    // 0x80000000 | 4321 is stored as 4321. The formula word is sent one too high to leave 0 free
    // for "none": 8 is read back as 7.
    ASSERT_TRUE(Receive(General(0x15d, 5, 0x80000000 | 4321, 24, 0x20000000, 8)));
    const ItemClient::CItem* item = Item(5);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->itemId, 5u);
    const ItemCliData* data = ItemCliGetData(5);
    EXPECT_EQ(data->modelFileId, 4321u); // bit 31 removed
    EXPECT_EQ(data->type, 24);
    EXPECT_EQ(data->dye, 3);
    EXPECT_EQ(data->color, 0x1234);
    EXPECT_EQ(data->colorFlags, 250u);
    EXPECT_EQ(data->flags, 0x20000000u);
    EXPECT_EQ(ItemCliGetQuantity(5), 1u);
    EXPECT_EQ(ItemCliGetFormula(5), 7u); // the word minus one
    EXPECT_EQ(ItemCliGetFormulaExtra(5), 9u);
    EXPECT_EQ(item->profession, ITEM_PROFESSION_NONE);
    EXPECT_FALSE(item->IsDetailHigh());
    EXPECT_EQ(ItemCliGetName(5, 255, 0), nullptr);
    // Bit 31 fetches the file; a new record is no change.
    EXPECT_EQ(it_test::D().tasks, (std::vector<std::vector<uint32_t>>{{4321}}));
    EXPECT_TRUE(R().broadcasts.empty());
    // The ids around the record have none.
    EXPECT_FALSE(ItemCliValidate(4));
    EXPECT_FALSE(ItemCliValidate(6));
    EXPECT_EQ(ItemCliGetData(4), nullptr);

    // Formula 0 is none; a composite fetches nothing on arrival; a known id is a change.
    ASSERT_TRUE(Receive(General(0x15d, 5, 0x80000000 | 4322, 2, ITEM_FLAG_COMPOSITE, 0)));
    // A repeated record overwrites the old formula and its extra value as well, so neither the 7
    // nor the 9 from the first message survives.
    EXPECT_EQ(ItemCliGetFormula(5), ITEM_FORMULA_NONE);
    EXPECT_EQ(ItemCliGetFormulaExtra(5), 0u);
    // File 4322 has not been seen before and bit 31 is set, so the composite flag alone keeps the
    // count at one.
    EXPECT_EQ(it_test::D().tasks.size(), 1u);
    EXPECT_EQ(R().broadcasts, (std::vector<gm_test::Broadcast>{{UI_MSG_ITEM_CHANGE, {5}}}));
    // Without bit 31 nothing is fetched.
    ASSERT_TRUE(Receive(General(0x15d, 6, 4323, 2)));
    // File 4323 is new too; the count would rise to two if the client fetched on a new file id
    // without looking at bit 31.
    EXPECT_EQ(it_test::D().tasks.size(), 1u);
}

// A general record for a known id wipes what detail, naming and customizing had added. Price
// survives in both items, whereas setMask, slot and the inventory bit survive only where that bit
// was set beforehand, which is why two items run through the same steps.
TEST_F(ItCliItemTest, ASecondGeneralInformationKeepsOnlyPriceAndInventoryPlace) {
    for (uint32_t id : {1u, 2u}) {
        // Full detail comes first so that the item holds a code, names, a definition id and a
        // quantity of 5 that the later general record can be seen to clear.
        ASSERT_TRUE(Receive(Full(0x160, id, 2, {Word(587, 3)})));
        ASSERT_TRUE(Receive(it_test::Record(0x154).Words({id, 900})));
        ItemClient::CItem* item = Item(id);
        // These fields are written straight into the record with values unlike their defaults, so
        // a field that was reset can be told from one that was kept.
        item->setMask = 5;
        item->slot = 7;
        item->profession = 2;
    }
    // Item 2 lies in an inventory.
    Item(2)->internal |= ITEM_FLAG_INTERNAL_INVENTORY;
    ASSERT_TRUE(Receive(it_test::Record(0x139).Word(1).Text(u"mine", 32)));
    for (uint32_t id : {1u, 2u}) {
        ASSERT_TRUE(Receive(General(0x15d, id, 7000, 4)));
        // Looked up again instead of reusing the earlier pointer, so the checks do not depend on
        // the record keeping its address across the message.
        const ItemClient::CItem* item = Item(id);
        EXPECT_FALSE(item->IsDetailHigh()) << id;
        EXPECT_EQ(item->code, nullptr);
        EXPECT_EQ(item->baseName, nullptr);
        EXPECT_EQ(item->name, nullptr);
        EXPECT_EQ(item->customText, nullptr);
        EXPECT_EQ(item->defId, 0u);
        EXPECT_EQ(item->price, 900u) << id;
        // The quantity falls from the 5 of the full record to the default 1, because a general
        // record carries none.
        EXPECT_EQ(item->quantity, 1u);
        EXPECT_EQ(item->profession, ITEM_PROFESSION_NONE);
        EXPECT_EQ(item->GetType(), 4);
    }
    // Item 1 had no inventory bit, so its place is cleared; item 2 below keeps 5 and 7 from the
    // same message.
    EXPECT_EQ(Item(1)->setMask, 0u);
    EXPECT_EQ(Item(1)->slot, 0u);
    EXPECT_FALSE(Item(1)->IsInInventory());
    EXPECT_EQ(Item(2)->setMask, 5u);
    EXPECT_EQ(Item(2)->slot, 7u);
    EXPECT_TRUE(Item(2)->IsInInventory());
}

TEST_F(ItCliItemTest, FullDetailEndsTheCodeAndAnswersTheModifierLookups) {
    // Word places its second argument directly above eight bits for the third, so Word(590, 1,
    // 0x23) holds the argument 0x123 and Word(614, 1) holds 0x100. Some getters return that whole
    // argument, others just the upper part, as 592 does with 12.
    const std::vector<uint32_t> code = {
        Word(1, 2),
        Word(587, 6),
        Word(587, 9),
        Word(590, 1, 0x23),
        ITEM_CODE_TERMINATOR | Word(592, 30), // never a modifier, whatever its id bits say
        Word(592, 12),
        Word(606, 3),
        Word(598, 0x3ff, 0xff),
        Word(614, 1),
        Word(648, 0, 77),
        Word(603, 40),
        ITEM_CODE_TERMINATOR + 5,
        Word(999, 1),
    };
    ASSERT_TRUE(Receive(Full(0x160, 9, 2, code)));
    const ItemClient::CItem* item = Item(9);
    ASSERT_TRUE(item->IsDetailHigh());
    // Thirteen words are sent and fourteen kept: the client appends the terminator itself. The
    // word five above the terminator's value, at index 11, did not cut the code short.
    ASSERT_EQ(item->codeCount, code.size() + 1);
    EXPECT_EQ(item->code[code.size() - 1], Word(999, 1));
    EXPECT_EQ(item->code[code.size()], ITEM_CODE_TERMINATOR);
    EXPECT_EQ(item->defId, 77u);
    EXPECT_EQ(item->quantity, 5u);
    EXPECT_EQ(std::u16string(item->baseName), u"\x0108\x0101\x0102");
    // Starts at a value that neither lookup yields, so both 0x123 here and 0 for the item without
    // a 590 word must have been written by the call.
    uint32_t components = 99;
    EXPECT_EQ(ItemCliGetDamageType(9), 6u); // the first word wins
    EXPECT_EQ(ItemCliGetAttackKind(9), 6u);
    EXPECT_EQ(ItemCliGetDyeColors(9, &components), 0x123u);
    EXPECT_EQ(components, 0x123u);
    EXPECT_EQ(ItemCliGetElement(9), 12u);
    EXPECT_EQ(ItemCliGetModifier606(9), 3u);
    // Both parts are at their largest here: 0x3ff shifted up by eight, with 0xff below it, gives
    // 0x3ffff.
    EXPECT_EQ(ItemCliGetModifier598(9), 0x3ffffu);
    EXPECT_TRUE(ItemCliIsAltStance(9));
    EXPECT_EQ(ItemCliGetModifier614(9), 0x100u);
    EXPECT_EQ(ItemCliGetModifier648(9), 77u);
    // The code has no 647 word, and the answer for that is ITEM_BOOKS, one of several count
    // constants that stand for "none" in these lookups.
    EXPECT_EQ(ItemCliGetBook(9), ITEM_BOOKS);
    // The 603 word with 40 is present, but this item has type 2, so the type check comes before
    // the word is used.
    EXPECT_EQ(ItemCliGetComponentKind(9), ITEM_COMPONENT_KIND_NONE); // not a component
    uint32_t def = 1;
    EXPECT_TRUE(ItemCliGetItemDef(9, &def));
    EXPECT_EQ(def, 77u);
    // Item and loot definitions share the one defId, and ITEM_FLAG_LOOT_DEF decides which query
    // may answer. The refused query also sets the output to 0, so a caller never keeps the 77 of
    // the call before.
    EXPECT_FALSE(ItemCliGetLootDef(9, &def));
    EXPECT_EQ(def, 0u);

    // Without the modifiers: the defaults; a component reads 603; a loot definition.
    ASSERT_TRUE(Receive(Full(0x160, 10, ITEM_TYPE_COMPONENT, {Word(603, 41)}, ITEM_FLAG_LOOT_DEF)));
    EXPECT_EQ(ItemCliGetComponentKind(10), 41u);
    EXPECT_EQ(ItemCliGetDamageType(10), ITEM_DAMAGE_TYPE_NONE);
    EXPECT_EQ(ItemCliGetAttackKind(10), ITEM_ATTACK_KIND_DEFAULT);
    EXPECT_EQ(ItemCliGetDyeColors(10, &components), ITEM_COLORS);
    EXPECT_EQ(components, 0u);
    EXPECT_EQ(ItemCliGetElement(10), ITEM_ELEMENTS);
    // The default for a missing 606 word is 10, not 0, unlike the lookups of 598 and the dye
    // components.
    EXPECT_EQ(ItemCliGetModifier606(10), 10u);
    EXPECT_EQ(ItemCliGetModifier598(10), 0u);
    EXPECT_FALSE(ItemCliIsAltStance(10));
    EXPECT_FALSE(ItemCliGetItemDef(10, &def));
    EXPECT_TRUE(ItemCliGetLootDef(10, &def));
    EXPECT_EQ(def, 77u);
    // No code at all: only the terminator.
    ASSERT_TRUE(Receive(Full(0x160, 11, 2, {})));
    EXPECT_EQ(Item(11)->codeCount, 1u);
    EXPECT_EQ(Item(11)->code[0], ITEM_CODE_TERMINATOR);
}

// Three things must hold for a nonzero answer: the PvP flag, a 630 word, and an index whose row in
// the constant table is filled. The cases take these away one at a time.
TEST_F(ItCliItemTest, PvpItemsNameTheirRecordOnlyWhenItIsFilled) {
    // ITEM_PVP_ITEM_COUNT means "not found yet", being one past the last index. The search starts
    // at 1 because 0 is also the answer for no record and could not be told apart from it.
    uint32_t filled = ITEM_PVP_ITEM_COUNT, empty = ITEM_PVP_ITEM_COUNT;
    for (uint32_t i = 1; i < ITEM_PVP_ITEM_COUNT; ++i) {
        if (ConstItemPvpGetItem(i)->first && filled == ITEM_PVP_ITEM_COUNT)
            filled = i;
        if (!ConstItemPvpGetItem(i)->first && empty == ITEM_PVP_ITEM_COUNT)
            empty = i;
    }
    // The first case needs a filled row. An empty row is optional, so the check that uses one is
    // guarded further down.
    ASSERT_LT(filled, ITEM_PVP_ITEM_COUNT);
    // The index runs across both arguments of the 630 word, so it is ORed in whole: 339 is 0x153
    // and would not fit the eight low bits. 339 is the last index in range, and its expected
    // answer is taken from the table.
    struct {
        uint32_t flags;
        std::vector<uint32_t> code;
        uint32_t expected;
    } const cases[] = {
        {ITEM_FLAG_PVP, {Word(630, 0, 0) | filled}, filled},
        {0, {Word(630, 0, 0) | filled}, 0}, // not a PvP item
        {ITEM_FLAG_PVP, {}, 0},             // no 630
        {ITEM_FLAG_PVP, {Word(630, 0, 0) | 339}, ConstItemPvpGetItem(339)->first ? 339u : 0u},
        {ITEM_FLAG_PVP, {Word(630, 0, 0) | 340}, 0}, // past the records
        {ITEM_FLAG_PVP, {Word(630, 0, 0) | 0x3ffff}, 0},
    };
    uint32_t id = 20;
    for (const auto& c : cases) {
        // A fresh id for each case keeps the code and flags of the case before from affecting the
        // answer.
        ASSERT_TRUE(Receive(Full(0x160, id, 2, c.code, c.flags)));
        EXPECT_EQ(ItemCliGetPvpItem(id), c.expected) << id;
        ++id;
    }
    // An index in range whose row is empty must give 0 like an index past the table. This runs
    // only if the constant table has such a row.
    if (empty < ITEM_PVP_ITEM_COUNT) {
        ASSERT_TRUE(Receive(Full(0x160, id, 2, {Word(630, 0, 0) | empty}, ITEM_FLAG_PVP)));
        EXPECT_EQ(ItemCliGetPvpItem(id), 0u);
    }
}

TEST_F(ItCliItemTest, BookItemsFetchTheirPagesUnlessTheyAreNoBook) {
    const ConstItemBook* book = ConstItemGetBook(2);
    std::vector<uint32_t> pages;
    // The expected request is built as the client orders it: page images from first to last, pages
    // without an image skipped, and the book's text file at the end. The comparison below is
    // sensitive to this order.
    for (const ConstItemBookPage* page = book->first; page != book->end; ++page)
        if (page->image)
            pages.push_back(page->image);
    pages.push_back(book->text);
    // The low argument of the 647 word is the book number, here 2, the same row that the expected
    // list was built from.
    ASSERT_TRUE(Receive(Full(0x160, 3, ITEM_TYPE_BOOK, {Word(647, 0, 2)})));
    ASSERT_EQ(it_test::D().tasks.size(), 2u); // the model file, then the pages
    EXPECT_EQ(it_test::D().tasks[1], pages);
    // 33 is no book; 34 is past the table (logged); another type never fetches pages.
    ASSERT_TRUE(Receive(Full(0x160, 4, ITEM_TYPE_BOOK, {Word(647, 0, 33)})));
    ASSERT_TRUE(Receive(Full(0x160, 5, 2, {Word(647, 0, 3)})));
    // Taken before book 34 arrives, which proves that 33 and the item of another type were passed
    // over silently.
    EXPECT_EQ(m_log.Take(), "");
    ASSERT_TRUE(Receive(Full(0x160, 6, ITEM_TYPE_BOOK, {Word(647, 0, 34)})));
    EXPECT_EQ(m_log.Take(), "Error: ItemCliItemDetail (item 6): book 34 past 33\n");
    EXPECT_EQ(it_test::D().tasks.size(), 5u); // the three model files alone
}

// Names and descriptions for the common display flags are built when an item's detail arrives and
// then served from the record. The build counter tells a stored text from a fresh one, since the
// two could read the same.
TEST_F(ItCliItemTest, CachedTextsAreReadWithoutTheBuilder) {
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {})));
    // Read after the item has arrived, so the builds done on arrival do not count against the
    // queries.
    const uint32_t builds = ItemNameTestGetBuildCount();
    // Built with display flags 255: the quantity template 2357 (base name, quantity 5),
    // wrapped for colour markup in text 2365.
    const TextParam quantity[] = {TextParamText(10, u"\x0108\x0101\x0102"),
                                  TextParamNumber(1, 5), TEXT_PARAM_END};
    const std::u16string named = TextEncodeIdParams(2357, quantity);
    const TextParam wrap[] = {TextParamText(10, named.c_str()), TEXT_PARAM_END};
    const std::u16string wrapped = TextEncodeIdParams(2365, wrap);
    EXPECT_EQ(std::u16string(ItemCliGetName(1, 3, 0)), wrapped);
    // EXPECT_EQ on two char16_t pointers compares addresses, so this demands the stored buffer
    // itself and not just an equal text.
    EXPECT_EQ(ItemCliGetName(1, 255, 0), Item(1)->name);
    EXPECT_EQ(ItemCliGetDescription(1, 0xe5, 0), Item(1)->description);
    const char16_t* text = nullptr;
    const char16_t* description = nullptr;
    // 0xfd is 0xff without bit 1, and that bit selects between the two stored names: clear gives
    // singularName, set gives name.
    ItemCliGetNameAndDescription(1, 0xfd, 0, &text, &description);
    EXPECT_EQ(text, Item(1)->singularName);
    ItemCliGetNameAndDescription(1, 0xff, 0, &text, &description);
    EXPECT_EQ(text, Item(1)->name);
    // Five queries have run since the counter was read and none of them reached the builder.
    EXPECT_EQ(ItemNameTestGetBuildCount(), builds);
    // Any other combination builds anew.
    ItemCliGetName(1, 3, 2);
    ItemCliGetName(1, 2, 0);
    ItemCliGetName(1, 1, 0);
    ItemCliGetDescription(1, 0xe4, 0);
    ItemCliGetDescription(1, 0xe5, 1);
    ItemCliGetNameAndDescriptionEx(1, 0xfd, 0, 1, &text, &description);
    ItemCliGetNameAndDescription(1, 0xfc, 0, &text, &description);
    EXPECT_EQ(ItemNameTestGetBuildCount(), builds + 7);
    // Quantity (0x138) rebuilds, price (0x154/0x155) too; the notice follows each.
    ASSERT_TRUE(Receive(it_test::Record(0x138).Words({1, 0x10003})));
    EXPECT_EQ(ItemCliGetQuantity(1), 3u);
    ASSERT_TRUE(Receive(it_test::Record(0x154).Words({1, 500})));
    EXPECT_EQ(ItemCliGetPrice(1), 500u);
    // This record names an item but no price, and the client takes that as price 0.
    ASSERT_TRUE(Receive(it_test::Record(0x155).Word(1)));
    EXPECT_EQ(ItemCliGetPrice(1), 0u);
    // Three messages add one build each to the seven above. The quantity and price queries in
    // between add none.
    EXPECT_EQ(ItemNameTestGetBuildCount(), builds + 10);
    EXPECT_EQ(Ids(), std::vector<uint32_t>(3, UI_MSG_ITEM_CHANGE));
}

TEST_F(ItCliItemTest, CustomAndExtraTextsFollowTheDescription) {
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {}, ITEM_FLAG_EXTRA_TEXT)));
    ASSERT_TRUE(Receive(Full(0x160, 2, 2, {})));
    // Full gives a quantity of 5, and a stack cannot be customized, so item 1 is first cut down to
    // a single piece.
    ASSERT_TRUE(Receive(it_test::Record(0x138).Words({1, 1})));
    // The placeholder builder gives no description: each text stands alone.
    EXPECT_EQ(std::u16string(ItemCliGetDescription(1, 0x10, 0)), TextEncodeId(ITEM_TEXT_EXTRA));
    // 0xef is 0xff without 0x10, the bit that asks for the extra text. With no description and no
    // custom text either, the result is null and not an empty string.
    EXPECT_EQ(ItemCliGetDescription(1, 0xef, 0), nullptr);
    // All bits are asked for, but item 2 lacks ITEM_FLAG_EXTRA_TEXT: the display bit and the item
    // flag are both needed.
    EXPECT_EQ(ItemCliGetDescription(2, 0xff, 0), nullptr);
    EXPECT_FALSE(ItemCliHasCustomText(1));
    EXPECT_TRUE(ItemCliCanCustomize(1));
    ASSERT_TRUE(Receive(it_test::Record(0x139).Word(1).Text(u"Sharp", 32)));
    EXPECT_TRUE(ItemCliHasCustomText(1));
    // A text can be given once: having one is itself a reason to refuse customizing.
    EXPECT_FALSE(ItemCliCanCustomize(1));
    const TextParam params[] = {TextParamText(7, u"Sharp"), TEXT_PARAM_END};
    const std::u16string custom = TextEncodeIdParams(ITEM_TEXT_CUSTOM, params);
    EXPECT_EQ(std::u16string(ItemCliGetDescription(1, 4, 0)), custom);
    // Rebuilds the expected text in the client's order: custom text, line break, extra text. The
    // line break stands between two parts and does not appear when either is alone.
    std::u16string both = TextConcatId(custom.c_str(), ITEM_TEXT_LINE_BREAK);
    both = TextConcatId(both.c_str(), ITEM_TEXT_EXTRA);
    EXPECT_EQ(std::u16string(ItemCliGetDescription(1, 0xff, 0)), both);
    // A stack or a flagged item cannot be customized.
    ASSERT_TRUE(Receive(it_test::Record(0x138).Words({2, 2})));
    EXPECT_FALSE(ItemCliCanCustomize(2));
    ASSERT_TRUE(Receive(Full(0x160, 3, 2, {}, ITEM_FLAG_NO_CUSTOMIZE)));
    EXPECT_FALSE(ItemCliCanCustomize(3));
}

// Follows a file from its first request to the notice that an item's files are ready. The first
// half runs with notification off, the second with it on, and the same file table serves both.
TEST_F(ItCliItemTest, FilesAreRequestedOnceAndAnnouncedOnlyWithNotification) {
    ASSERT_TRUE(Receive(it_test::Record(0x13a).Words({1, 100}))); // no item: dropped
    EXPECT_EQ(m_log.Take(), "Error: ItemCliAddFile (item 1): item\n");
    ASSERT_TRUE(Receive(General(0x15d, 1, 0x80000000 | 100, 2)));
    ASSERT_TRUE(Receive(General(0x15d, 2, 0x80000000 | 100, 2))); // known file: no request
    ASSERT_TRUE(Receive(it_test::Record(0x13a).Words({2, 101})));
    EXPECT_EQ(it_test::D().tasks, (std::vector<std::vector<uint32_t>>{{100}, {101}}));
    EXPECT_EQ(it_test::D().taskWords[0], 0x22u); // high priority, no dependencies
    // Taken by reference, so the checks after ItemCliReset read the client's table and not a copy
    // from before.
    ItemClient::CFileTable& table = IItCliGet()->fileTable;
    EXPECT_TRUE(table.waiting.Count() == 0 && !table.waitingFlag); // notification off
    EXPECT_TRUE(R().broadcasts.empty());

    // Notification on: waiting items are announced in order once everything arrived.
    ItemCliEnableFileNotify();
    DownloadSetMode(1); // batched: the request stays pending
    ASSERT_TRUE(Receive(it_test::Record(0x13a).Words({2, 102})));
    // File 100 has already arrived, yet item 1 still has to wait behind item 2, whose file 102 is
    // pending. The list empties as a whole, not item by item.
    ASSERT_TRUE(Receive(it_test::Record(0x13a).Words({1, 100})));
    EXPECT_TRUE(table.waitingFlag);
    EXPECT_EQ(table.waiting.Count(), 2u);
    // Leaving batched mode and asking for progress lets the pending request finish, which in turn
    // sends the notices. The byte count itself is of no interest here.
    DownloadSetMode(0);
    uint32_t bytes;
    DownloadGetProgress(&bytes);
    EXPECT_EQ(R().broadcasts, (std::vector<gm_test::Broadcast>{{UI_MSG_ITEM_FILES_READY, {2}},
                                                               {UI_MSG_ITEM_FILES_READY, {1}}}));
    EXPECT_FALSE(table.waitingFlag);
    for (const ItemClient::CFileTable::FileDef& def : table.defs)
        EXPECT_EQ(def.ready, 1u) << def.fileId;
    // The reset turns notification off and forgets the files.
    ItemCliReset();
    EXPECT_FALSE(table.notify);
    EXPECT_EQ(table.defs.Count(), 0u);
}

TEST_F(ItCliItemTest, ResetDropsItemsAndInventoriesButKeepsBookTexts) {
    // The second word tells the player's own inventory from others: 0 makes inventory 7 the
    // player's, while 8 arrives with 1 and is not returned by the player queries.
    ASSERT_TRUE(Receive(it_test::Record(0x143).Words({7, 0})));
    ASSERT_TRUE(Receive(it_test::Record(0x143).Words({8, 1})));
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {Word(647, 0, 4)})));
    // The record holds a book, a column and four texts of eight units. "1234567" with its ending
    // zero fills such a field exactly and must come back uncut.
    ASSERT_TRUE(
        Receive(it_test::Record(0x137).Words({4, 2}).Text(u"a", 8).Text(u"b", 8).Text(u"", 8).Text(
            u"1234567", 8)));
    const char16_t* texts[4];
    // The item's 647 word leads to book 4, and its texts are then read from column 2. Texts belong
    // to the book, not to the item.
    ASSERT_TRUE(ItemCliGetBookTexts(1, 2, texts));
    EXPECT_EQ(std::u16string(texts[3]), u"1234567");
    // Column 3 is past the row's end, so the query fails and also nulls the outputs that the call
    // before had filled.
    EXPECT_FALSE(ItemCliGetBookTexts(1, 3, texts));
    EXPECT_EQ(texts[0], nullptr);
    EXPECT_TRUE(ItemCliGetBookTexts(1, 0, texts)); // the row grew with empty cells
    EXPECT_EQ(std::u16string(texts[0]), u"");
    EXPECT_TRUE(ItemCliHasPlayerInventory());
    EXPECT_EQ(ItemCliGetPlayerInventoryId(), 7u);

    ItemCliReset();
    EXPECT_FALSE(ItemCliValidate(1));
    EXPECT_FALSE(ItemCliHasPlayerInventory());
    EXPECT_EQ(IItCliGet()->inventoryTable.Count(), 0u);
    // The item must be sent again, since the reset dropped it, but record 0x137 is not: the texts
    // found below date from before the reset.
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {Word(647, 0, 4)})));
    ASSERT_TRUE(ItemCliGetBookTexts(1, 2, texts));
    EXPECT_EQ(std::u16string(texts[0]), u"a");
    // A second text replaces the cell's texts.
    ASSERT_TRUE(Receive(
        it_test::Record(0x137).Words({4, 2}).Text(u"c", 8).Text(u"", 8).Text(u"", 8).Text(u"", 8)));
    ASSERT_TRUE(ItemCliGetBookTexts(1, 2, texts));
    EXPECT_EQ(std::u16string(texts[0]), u"c");
    EXPECT_EQ(std::u16string(texts[3]), u"");
}

// The mask has one bit per slot, such as 64 for type 13 and 256 for type 45, and is 0 for a type
// without a slot. Type 0 shows that a mask alone does not make an item equippable.
TEST_F(ItCliItemTest, EquipQueriesFollowTheTypeTable) {
    struct {
        uint32_t type;
        bool canEquip;
        uint32_t mask;
    } const cases[] = {
        {0, false, 4}, // type 0 has a slot but is never equipped
        {2, true, 1},  {3, false, 0}, {13, true, 64}, {45, true, 256}, {46, false, 0},
    };
    uint32_t id = 1;
    for (const auto& c : cases) {
        ASSERT_TRUE(Receive(Full(0x160, id, c.type, {})));
        EXPECT_EQ(ItemCliCanEquip(id), c.canEquip) << c.type;
        EXPECT_EQ(ItemCliGetEquipMask(id), c.mask) << c.type;
        EXPECT_EQ(ItemCliItemTypeGetEquipSlot(c.type), ItemNameItemTypeGetEquipSlot(c.type));
        ++id;
    }
    EXPECT_EQ(std::u16string(ItemCliFormatMoney(1500, 1)),
              std::u16string(ItemNameFormatMoney(1500, 1)));
}

// Checks that the helpers other tests use to set up items write through to records that the
// ordinary queries can read, so those tests need no encoded messages.
TEST_F(ItCliItemTest, TheNeighboursTestSettingsMakeRealRecords) {
    ItemCliTestAdd(7, 24, 3);
    ItemCliTestSetName(7, u"\x0108\x0101\x0102", nullptr);
    // The helper's value lands where the getter looks for it, so 587 with 8 reads back as damage
    // type 8.
    ItemCliTestSetModifier(7, 587, 8);
    EXPECT_EQ(ItemCliGetDamageType(7), 8u);
    EXPECT_EQ(ItemCliGetQuantity(7), 3u);
    EXPECT_EQ(std::u16string(ItemCliGetName(7, 0, 1)), u"\x0108\x0101\x0102");
    // Adding a modifier must leave the terminator as the last word, the same rule that holds for a
    // code received from the server.
    EXPECT_EQ(Item(7)->code[Item(7)->codeCount - 1], ITEM_CODE_TERMINATOR);
}

using ItCliItemDeathTest = ItCliTest;

// GoogleTest runs suites whose names end in DeathTest before the others, which is the use of the
// second alias. The patterns are regular expressions, hence the escaped parentheses.
TEST_F(ItCliItemDeathTest, QueriesAssertTheirItem) {
    ASSERT_TRUE(Receive(General(0x15d, 1, 100, 2)));
    uint32_t components;
    EXPECT_DEATH(ItemCliGetFormula(2), "item");
    // Item 1 exists but has had only general information, so the missing detail is what stops the
    // query, not a missing item.
    EXPECT_DEATH(ItemCliGetDamageType(1), "item->IsDetailHigh\\(\\)");
    ASSERT_TRUE(Receive(Full(0x160, 1, 2, {})));
    EXPECT_DEATH(ItemCliGetDyeColors(1, nullptr), "components");
    (void)components;
}

} // namespace
