// The book window's fixture over the game feeder: book items, their page masks and the
// page items in the bags come from the item client's own server messages; the book
// definitions, the played sounds and the drawn book art go through the book's test seam;
// the item client's requests are caught at its send seam.
#pragma once

#include "Kv/Ui/Game/GameFeeder.h"
#include "Kv/Ui/UiKit/UiKit.h"

#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Book/BkArt.h"
#include "Kv/Ui/Game/Book/BkBook.h"
#include "Kv/Ui/Game/Book/BkGrid.h"
#include "Kv/Ui/Game/Book/BkModel.h"
#include "Kv/Ui/Game/Book/BkContext.h"
#include "Kv/Ui/Game/Book/BkMain.h"
#include "Kv/Ui/Game/Book/BkUtil.h"

#include "Base/Os/OsInput.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

constexpr uint32_t BK_T_INV = 7, BK_T_BAG = 30, BK_T_BAG_ID = 51;
constexpr uint32_t BK_T_PAGE_ITEM = 20, BK_T_PAGE_MODEL = 700, BK_T_OTHER_ITEM = 21;
constexpr uint32_t BK_T_MOD_BOOK = 647, BK_T_MOD_PAGES = 648;
// Not the book item type: that one makes the item client fetch the book's page files.
constexpr uint32_t BK_T_TYPE_BOOK = 2;

// Page 1 is an item the player carries, page 2 an item not carried, page 3 no item.
const ConstItemBookPage s_bkPages[] = {
    {BK_T_PAGE_MODEL, 0, 7, 11}, {701, 1, 5, 0}, {BK_PAGE_MODEL_NONE, 2, 0, 0}};
ConstItemBook s_bkBooks[ITEM_BOOKS];
std::vector<uint32_t> s_bkSounds;
// The book art drawn, as the seam reports it.
struct BkDrawn {
    FrameId frame;
    uint32_t file;
    Rect2f rect;
    Coord2f texPos, texEnd;
    uint32_t layer;
};
std::vector<BkDrawn> s_bkDrawn;
// The book window's messages each book frame took.
std::vector<std::pair<FrameId, uint32_t>> s_bkBookMsgs;

const BkTestCalls s_bkCalls = {
    [](uint32_t book) -> const ConstItemBook* { return &s_bkBooks[book]; },
    [](uint32_t file) { s_bkSounds.push_back(file); },
    [](FrameId frame, uint32_t file, const Rect2f& rect, Coord2f texPos, Coord2f texEnd,
       uint32_t layer) {
        s_bkDrawn.push_back({frame, file, rect, texPos, texEnd, layer});
    },
    [](FrameId book, uint32_t msg) { s_bkBookMsgs.push_back({book, msg}); },
};

void BkSetBook(uint32_t book, uint32_t type, uint32_t pages) {
    s_bkBooks[book] = {book, type, 3, 77031, 0x52EC3, s_bkPages, s_bkPages + pages};
}

} // namespace

class BkMainTest : public CGameFeedTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The book art, the cursor and the fixture's pictures as solid pictures.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        for (uint32_t file = 0; file < BK_ART_FILES; ++file)
            m_files.push_back({BkArtGetFileId(file), BkArtGetSize(file)});
        m_files.push_back({BK_BOOK_CURSOR_ART, {32, 32}});
        for (const auto& [id, size] : m_files) {
            HFile out = FileOpenArchiveId(m_archive, id, 0, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out);
            const std::vector<uint8_t> bmp = UiCtlTestBmp(size.x, size.y, 0xFF000000 | id);
            FileWrite(out, bmp.data(), uint32_t(bmp.size()));
            HandleClose(out);
        }
        ArchiveSetDefault(m_archive);
#endif
        CGameFeedTest::SetUp();
        PrefTestReset();
        PrefTestSeams seams = {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        PrefTestSetSeams(&seams);
        PrefInitialize();
        for (uint32_t book = 0; book < ITEM_BOOKS; ++book)
            BkSetBook(book, 0, 0);
        BkSetBook(0, 0, 3);
        BkSetBook(1, 1, 0);
        BkSetBook(2, 2, 1);
        BkSetBook(3, 3, 1);
        BkSetBook(4, 0, 1);
        BkSetBook(5, BK_BOOK_TYPE_NONE, 0);
        BkSetBook(6, 0, 2);
        s_bkSounds.clear();
        s_bkDrawn.clear();
        s_bkBookMsgs.clear();
        BkTestSetCalls(&s_bkCalls);
        ItemCliTestSetSendProc(gm_test::Sent);
        // The player's inventory with one basic bag holding the first page's item.
        EXPECT_TRUE(Receive(Rec(0x143).Word(BK_T_INV).Word(0)));
        Item(BK_T_BAG, ITEM_TYPE_BAG, 1, {});
        EXPECT_TRUE(Receive(Rec(0x13e)
                                .Word(BK_T_INV)
                                .Word(ITEM_BAG_TYPE_BASIC)
                                .Word(0)
                                .Word(BK_T_BAG_ID)
                                .Word(10)
                                .Word(BK_T_BAG)));
        Item(BK_T_PAGE_ITEM, 2, BK_T_PAGE_MODEL, {});
        Item(BK_T_OTHER_ITEM, 2, 999, {});
        EXPECT_TRUE(
            Receive(Rec(0x13d).Word(BK_T_INV).Word(BK_T_PAGE_ITEM).Word(BK_T_BAG_ID).Word(0)));
        ASSERT_TRUE(ItemCliHasPlayerInventory());
        Clear();
    }
    void TearDown() override {
        if (FrameIsValid(m_window))
            FrameDestroy(m_window);
        BkTestSetCalls(nullptr);
        ItemCliTestSetSendProc(nullptr);
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        CGameFeedTest::TearDown();
#if defined(_WIN32)
        HandleClose(m_archive);
#endif
    }

    // An item in full detail (0x160) with its modifier words.
    void Item(uint32_t item, uint32_t type, uint32_t def,
              std::initializer_list<std::pair<uint32_t, uint32_t>> modifiers) {
        Rec record(0x160);
        record.Word(item).Word(100).Word(type).Word(3).Word(0x1234).Word(0).Word(0).Word(0).Word(
            250);
        record.Word(def).Word(1).Text(u"\x0108\x0101\x0102", 64).Word(uint32_t(modifiers.size()));
        for (auto [modifier, value] : modifiers)
            record.Word(modifier << 20 | value);
        for (size_t i = modifiers.size(); i < 64; ++i)
            record.Word(0);
        EXPECT_TRUE(Receive(record));
    }
    void BookItem(uint32_t item, uint32_t book, uint32_t mask) {
        Item(item, BK_T_TYPE_BOOK, 900 + item, {{BK_T_MOD_BOOK, book}, {BK_T_MOD_PAGES, mask}});
    }
    // As the game view makes the window and tells it the item client's open.
    void Open(uint32_t item, uint32_t sound = 0) {
        if (!FrameIsValid(m_window))
            m_window = FrameCreate(m_frame, 0x20, 10, BkMainFrameProc, nullptr, u"Book");
        const uint32_t words[2] = {item, sound};
        FrameSendMessage(m_window, BK_MAIN_MSG_OPEN, words, nullptr);
    }
    bool IsOpen() const { return FrameIsValid(m_window); }
    FrameId Book() const { return FrameGetChild(m_window, BK_MAIN_CHILD_BOOK); }
    uint32_t Told(uint32_t msg) const {
        return uint32_t(std::count(s_bkBookMsgs.begin(), s_bkBookMsgs.end(),
                                   std::pair<FrameId, uint32_t>(Book(), msg)));
    }
    bool HasCloseKey() const {
        const TList<FrameKeyRegNode>& list = FrameFromId(m_window)->key.m_registerList;
        for (const FrameKeyRegNode* node = list.Head(); node; node = list.Next(node))
            if (node->key == KEY_ESCAPE)
                return true;
        return false;
    }
    static std::vector<std::vector<uint32_t>> SentWords() {
        std::vector<std::vector<uint32_t>> out;
        for (const auto& bytes : gm_test::R().sent) {
            std::vector<uint32_t> words(bytes.size() / 4);
            std::memcpy(words.data(), bytes.data(), words.size() * 4);
            out.push_back(words);
        }
        return out;
    }
    void NotifyBook(uint32_t id, uint32_t page) { FrameNotifyParent(Book(), id, &page, nullptr); }
    static void Broadcast(uint32_t msg, std::vector<uint32_t> words) {
        FrameBroadcast(msg, words.data(), nullptr);
    }

    FrameId m_window = 0;
    // Archive files the fixture writes: {file id, picture size}.
    std::vector<std::pair<uint32_t, Coord2u>> m_files;
#if defined(_WIN32)
    CIoTestFolder m_folder{"bkbook"};
    HArchive m_archive = nullptr;
#endif
};
