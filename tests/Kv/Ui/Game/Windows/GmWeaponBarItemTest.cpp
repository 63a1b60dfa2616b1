// The weapon-set bar over the game feeder: sets filled and switched by the item client's
// server messages (0x143 inventory, 0x15d item, 0x146 set contents, 0x147 active set), the
// announce with the call key held, and weapons dropped on the slots.
#include "Kv/Ui/Game/GameFeeder.h"

#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmChat.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/GmWeaponBar.h"
#include "Kv/Ui/UiContext.h"

#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"

#include "uifixture/UiFixtureGen.h"

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#endif
#include "Base/Rtl/File.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr AgentId GM_WB_OWN = 1;
constexpr uint32_t GM_WB_INV = 7, GM_WB_SWORD = 500, GM_WB_SHIELD = 501, GM_WB_BAG = 30;
constexpr uint32_t GM_WB_TYPE_SWORD = 2, GM_WB_TYPE_SHIELD = 12, GM_WB_TYPE_ARMOR = 4;
constexpr uint32_t GM_WB_ARMOR = 502;

// One entry per use message, as {item, agent}. It is static because the frame procedure has no
// fixture to write to, so SetUp has to empty it before each test.
std::vector<std::vector<uint32_t>> s_wbUses;
// Keeps the first two words of a use message and still hands every message, that one included, to
// the default procedure.
int GmWbRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_ITEM_USE_ON_AGENT && param) {
        const auto* words = static_cast<const uint32_t*>(param);
        s_wbUses.push_back({words[0], words[1]});
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

// Builds the item client's state from server records first and creates the bar last, so the slots
// have to read a set that already exists. Tests then act through Select or Drop and compare what
// was sent (gm_test::R) with what was used (s_wbUses).
class GmWeaponBarItemTest : public CGameFeedTest {
protected:
    void SetUp() override {
#if defined(_WIN32)
        // The bar's pictures come from the default archive (set before any context): the
        // fixture's rows.
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        for (const uifix::Entry& entry : uifix::Entries()) {
            // Only the bar's background and digit pictures are copied; other fixture entries are
            // skipped.
            if (entry.fileId != GM_WEAPON_BAR_BG_FILE && entry.fileId != GM_WEAPON_BAR_DIGIT_FILE)
                continue;
            const uifix::File file = uifix::Make(entry);
            HFile out =
                FileOpenArchiveId(m_archive, file.fileId, file.stream, FILE_OPEN_WRITE, &error);
            ASSERT_TRUE(out);
            FileWrite(out, file.bytes.data(), uint32_t(file.bytes.size()));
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
        // Taken before a test can install its own key table; TearDown writes this copy back.
        FrameKeyMapGet(FRAME_KEYS, m_savedKeys);
        s_wbUses.clear();
        m_recorder = FrameCreate(0, 0, 0, GmWbRecordProc, nullptr, nullptr);
        FrameSubscribe(m_recorder, UI_MSG_ITEM_USE_ON_AGENT);
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(GM_WB_OWN);
        // The player inventory, its equipment bag and a basic bag; a sword and a shield.
        EXPECT_TRUE(Receive(Rec(0x143).Word(GM_WB_INV).Word(0)));
        EXPECT_TRUE(Receive(
            Rec(0x13e).Word(GM_WB_INV).Word(ITEM_BAG_TYPE_EQUIP).Word(0).Word(50).Word(9).Word(0)));
        // The bag item comes before the bag record below, which names it in its last word.
        Item(GM_WB_BAG, ITEM_TYPE_BAG);
        EXPECT_TRUE(Receive(Rec(0x13e)
                                .Word(GM_WB_INV)
                                .Word(ITEM_BAG_TYPE_BASIC)
                                .Word(0)
                                .Word(51)
                                .Word(3)
                                .Word(GM_WB_BAG)));
        Item(GM_WB_SWORD, GM_WB_TYPE_SWORD);
        Item(GM_WB_SHIELD, GM_WB_TYPE_SHIELD);
        Item(GM_WB_ARMOR, GM_WB_TYPE_ARMOR);
        // 51 is the id given to the basic bag above; the sword goes to place 0 and the shield to
        // place 1.
        EXPECT_TRUE(Receive(Rec(0x13d).Word(GM_WB_INV).Word(GM_WB_SWORD).Word(51).Word(0)));
        EXPECT_TRUE(Receive(Rec(0x13d).Word(GM_WB_INV).Word(GM_WB_SHIELD).Word(51).Word(1)));
        ASSERT_TRUE(ItemCliHasPlayerInventory());
        // Only set 1 gets weapons. Sets 0, 2 and 3 stay empty, which the tests rely on.
        Fill(1, GM_WB_SWORD, GM_WB_SHIELD);
        // A set without its preference has no slot, so all are turned on before the bar is
        // created.
        for (uint32_t set = 0; set < ITEM_PLAYER_EQUIP_SETS; ++set)
            PrefSetFlag(GM_WEAPON_BAR_PREF_SET + set, 1);
        CharMsgTestSetSend(gm_test::SentValues);
        m_bar = FrameCreate(m_frame, 0, 115, GmWeaponBarFrameProc, nullptr, u"WeaponBar");
        // Drops whatever was sent during setup, so a test counts only its own messages.
        Clear();
    }
    void TearDown() override {
        // A test may end with the key still held, and the tracked key state is not part of the
        // fixture.
        Key('C', false);
        FrameKeyMapSet(FRAME_KEYS, m_savedKeys);
        // An ASSERT that stops SetUp early leaves this id 0.
        if (FrameIsValid(m_bar))
            FrameDestroy(m_bar);
        FrameDestroy(m_recorder);
        CharMsgTestSetSend(nullptr);
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        CGameFeedTest::TearDown();
#if defined(_WIN32)
        if (m_archive)
            HandleClose(m_archive);
#endif
    }
    // An item with its full detail (0x160): no modifiers.
    void Item(uint32_t item, uint32_t type) {
        // Only the id and the type differ between items; every other field is the same.
        Rec record(0x160);
        record.Word(item).Word(100).Word(type).Word(3).Word(0x1234).Word(0).Word(0).Word(0).Word(
            250);
        record.Word(77).Word(5).Text(u"\x0108\x0101\x0102", 64).Word(0);
        for (uint32_t i = 0; i < 64; ++i)
            record.Word(0);
        EXPECT_TRUE(Receive(record));
    }
    // The set is a zero-based index, and 0 as an item leaves that hand empty.
    void Fill(uint32_t set, uint32_t first, uint32_t second) {
        EXPECT_TRUE(Receive(Rec(0x146).Word(GM_WB_INV).Word(set).Word(first).Word(second)));
    }
    static void Key(uint32_t key, bool down) {
        const EventKeyMsg msg = {key, 0, 0};
        EventOsTrackState(down ? EVENT_KEY_DOWN : EVENT_KEY_UP, &msg);
    }
    FrameId Slot(uint32_t set) const {
        return FrameGetChild(m_bar, GM_WEAPON_SLOT_CODE + int32_t(set));
    }
    // The set number itself travels in the pointer argument; it is not an address.
    void Select(uint32_t set) {
        FrameSendMessage(m_bar, GM_WEAPON_BAR_MSG_SELECT,
                         reinterpret_cast<const void*>(uintptr_t(set)), nullptr);
    }
    static std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        for (const auto& values : gm_test::R().values)
            ids.push_back(uint32_t(values.at(0)));
        return ids;
    }
    // Plays a whole drag, over and then drop, on one slot. The result is written through accept,
    // which is not reset here, so a caller that checks for a refusal must zero it first.
    void Drop(uint32_t set, uint32_t item, uint32_t* accept) {
        FrameDragMsg drag = {};
        drag.kind = GM_WEAPON_DRAG_ITEM;
        drag.data = &item;
        drag.acceptOut = accept;
        FrameMsgSendToClasses(FrameFromId(Slot(set)), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        // Keeps an acceptance left by the drag-over from carrying into the drop.
        drag.accepted = 0;
        FrameMsgSendToClasses(FrameFromId(Slot(set)), FRAME_MSG_DRAG_DROP, &drag, nullptr);
    }
#if defined(_WIN32)
    CIoTestFolder m_folder{"wbar"};
    HArchive m_archive = nullptr;
#endif
    FrameId m_bar = 0, m_recorder = 0;
    uint32_t m_savedKeys[FRAME_KEYS] = {};
};

// The slots read their sets; with the call key held a switch announces the set's items,
// and an empty set is never announced.
TEST_F(GmWeaponBarItemTest, SlotsReadTheirSetsAndTheCallKeyAnnounces) {
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).items[0], GM_WB_SWORD);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(1)).items[1], GM_WB_SHIELD);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(0)).items[0], 0u);
    uint32_t table[FRAME_KEYS];
    // Each key maps to itself, so only C gets a new meaning.
    for (uint32_t k = 0; k < FRAME_KEYS; ++k)
        table[k] = k;
    table['C'] = GM_CHAT_KEY_CALL;
    FrameKeyMapSet(FRAME_KEYS, table);
    Key('C', true);
    Select(1);
    // The request (0x31 with the set) goes first, then the announcement (0x24 with the own agent
    // and both items), without waiting for the server's answer.
    ASSERT_EQ(gm_test::R().values.size(), 2u);
    EXPECT_EQ(gm_test::R().values[0], (std::vector<uintptr_t>{0x31, 1}));
    EXPECT_EQ(gm_test::R().values[1],
              (std::vector<uintptr_t>{0x24, GM_WB_OWN, GM_WB_SWORD, GM_WB_SHIELD}));
    // The server switches: set 1 becomes current.
    EXPECT_TRUE(Receive(Rec(0x147).Word(GM_WB_INV).Word(1)));
    EXPECT_EQ(GmWeaponBarGetState(m_bar).current, 1);
    Clear();
    // The call key is still down, so the missing 0x24 comes from the empty set alone.
    Select(2);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{0x31}) << "an empty set is not announced";
    // A set's new contents reach its slot.
    Fill(3, GM_WB_SHIELD, 0);
    EXPECT_EQ(GmWeaponSlotGetState(Slot(3)).items[0], GM_WB_SHIELD);
}

// A weapon dropped on an inactive slot selects its set and is not used; on the active one
// it is used on the controlled character.
TEST_F(GmWeaponBarItemTest, WeaponDropsSelectOrUse) {
    uint32_t accept = 0;
    // No active set has been received yet, so set 0 is active and slot 1 is an inactive one.
    Drop(1, GM_WB_SWORD, &accept);
    EXPECT_EQ(accept, GM_WEAPON_SLOT_DROP);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{0x31});
    EXPECT_TRUE(s_wbUses.empty());
    // Makes set 1 active, so the same drop now takes the other path: no 0x31, one use.
    EXPECT_TRUE(Receive(Rec(0x147).Word(GM_WB_INV).Word(1)));
    Clear();
    Drop(1, GM_WB_SWORD, &accept);
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(s_wbUses, (std::vector<std::vector<uint32_t>>{{GM_WB_SWORD, GM_WB_OWN}}));
    // Not a weapon: neither a bag nor armour (equipable, but not in either hand) is taken.
    for (uint32_t item : {GM_WB_BAG, GM_WB_ARMOR}) {
        // The sword drops may have left the accepted value here, which would hide a refusal.
        accept = 0;
        s_wbUses.clear();
        // Armour must count as equipable, or its refusal would not show that the slot checks for a
        // weapon; the bag is exempt.
        ASSERT_TRUE(item == GM_WB_BAG || ItemCliCanEquip(item));
        // Slot 1 is still active, so an item wrongly taken would show up as a use.
        Drop(1, item, &accept);
        EXPECT_EQ(accept, 0u) << item;
        EXPECT_TRUE(s_wbUses.empty()) << item;
    }
}
