// The item slot, the bag and the bags bar over the game feeder: the player's bags and items
// come as the server sends them (0x13e bags, 0x160 items in full detail, 0x13d placed,
// 0x14c taken out), drags start from mouse records handed to the frame system, and what
// the controls ask for is read where it leaves: the item client's client messages, the
// character client's, the UI requests to the game view and the sounds.
#include "../GameFeeder.h"

#include "Kv/Char/CharMsg.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Item/Cli/ItCliContext.h"
#include "Kv/Trade/Cli/TrdCliApi.h"
#include "Kv/Ui/Controls/UiCtlStat.h"
#include "Kv/Ui/Game/GmItemHelpers.h"
#include "Kv/Ui/Game/Inventory/InvBag.h"
#include "Kv/Ui/Game/Inventory/InvBags.h"
#include "Kv/Ui/Game/Inventory/InvSlot.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameMouseDrag.h"
#include "Engine/Frame/FrameObject.h"

#include <gmock/gmock.h>

#include <vector>

// The controls read their art and cursors from a scratch archive: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"

namespace {

constexpr AgentId IB_OWN = 1;
constexpr uint32_t IB_INV = 7;
constexpr uint32_t IB_EQUIP_BAG = 50, IB_BAG0 = 51, IB_BAG1 = 52, IB_BAG2 = 53, IB_BAG4 = 54;
constexpr uint32_t IB_BAG_ITEM0 = 30, IB_BAG_ITEM1 = 31, IB_BAG_ITEM2 = 32, IB_BAG_ITEM4 = 34;
constexpr uint32_t IB_BAG0_SLOTS = 10;
enum : uint32_t {
    IB_WEAPON = 1, // equipped
    IB_ARMOR,      // bag 0: slots 0..
    IB_POTION,     // type 9, used from the bag
    IB_STACK,      // 5 of them
    IB_KIT,        // a tool of kind 1
    IB_SALVAGE,    // a salvage kit (tool kind 2)
    IB_DYE,
    IB_SWORD, // inscribed, with a formula
    IB_COMPONENT,
    IB_LOOSE_BAG, // a bag item in bag 0
    IB_IN_BAG2,   // the item of bag 2
};
constexpr uint32_t IB_WEAPON_TYPE = 2, IB_NEW_BAG_ITEM = 40, IB_NEW_ITEM = 41;
constexpr uint32_t IB_FLAG_USE = 0x1000000;

struct IbNote {
    uint32_t id;
    uint32_t word;
};
std::vector<IbNote> s_ibNotes;
std::vector<gm_test::Broadcast> s_ibRequests;
std::vector<uint32_t> s_ibSounds;
std::vector<uint32_t> s_ibCursors;
AgentId s_ibEquipAnswer;

// The window the controls live in: notifications and the UI requests to the game view.
int IbHostProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId < FRAME_NOTIFY_EX)
            return FrameDefProc(hdr, param, result);
        s_ibNotes.push_back(
            {note->notifyId, note->data ? *static_cast<const uint32_t*>(note->data) : 0});
        return 1;
    }
    uint32_t count = 0;
    switch (hdr->msgId) {
    case UI_MSG_ITEM_EQUIP_AGENT:
        s_ibEquipAnswer = *static_cast<AgentId*>(result);
        break;
    case UI_MSG_ITEM_USE_ON_AGENT:
    case UI_MSG_ITEM_KIT_SELECT:
    case UI_MSG_ITEM_DYE:
        count = 2;
        break;
    case UI_MSG_ITEM_MOVE:
    case UI_MSG_ITEM_UPGRADE:
        count = 4;
        break;
    default:
        return FrameDefProc(hdr, param, result);
    }
    gm_test::Broadcast b{hdr->msgId};
    gm_test::Words(&b, param, count);
    s_ibRequests.push_back(b);
    return 1;
}

const InvCalls s_ibCalls = {
    [](uint32_t fileId) { s_ibSounds.push_back(fileId); },
    [](FrameId, uint32_t fileId, Coord2u) { s_ibCursors.push_back(fileId); },
    [](FrameId, uint32_t fileId) { s_ibCursors.push_back(fileId); },
};

} // namespace

class InvBagTest : public CGameFeedTest {
protected:
    using V = std::vector<uintptr_t>;
    using W = std::vector<uint32_t>;
    using B = gm_test::Broadcast;

    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        CGameFeedTest::SetUp();
        CharMsgTestSetSend(gm_test::SentValues);
        ItemCliTestSetSendProc(gm_test::Sent);
        InvTestSetCalls(&s_ibCalls);
        GmItemTestSetSoundProc([](uint32_t fileId) { s_ibSounds.push_back(fileId); });
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(IB_OWN);
        Items({0x143, IB_INV, 0});
        Items({0x13e, IB_INV, ITEM_BAG_TYPE_EQUIP, 0, IB_EQUIP_BAG, 9, 0});
        for (uint32_t bagItem : {IB_BAG_ITEM0, IB_BAG_ITEM1, IB_BAG_ITEM2, IB_BAG_ITEM4})
            Item(bagItem, ITEM_TYPE_BAG);
        Items({0x13e, IB_INV, ITEM_BAG_TYPE_BASIC, 0, IB_BAG0, IB_BAG0_SLOTS, IB_BAG_ITEM0});
        Items({0x13e, IB_INV, ITEM_BAG_TYPE_BASIC, 1, IB_BAG1, 5, IB_BAG_ITEM1});
        Items({0x13e, IB_INV, ITEM_BAG_TYPE_BASIC, 2, IB_BAG2, 5, IB_BAG_ITEM2});
        Items({0x13e, IB_INV, ITEM_BAG_TYPE_BASIC, 4, IB_BAG4, 5, IB_BAG_ITEM4});
        Item(IB_WEAPON, IB_WEAPON_TYPE);
        Item(IB_ARMOR, ArmorType());
        Item(IB_POTION, 9, 1, IB_FLAG_USE);
        Item(IB_STACK, PlainType(), 5);
        Item(IB_KIT, 29, 1, IB_FLAG_USE, {606u << 20 | 1u << 8});
        Item(IB_SALVAGE, 29, 1, IB_FLAG_USE, {606u << 20 | 2u << 8});
        Item(IB_DYE, 10, 1, 0, {590u << 20 | 3});
        Item(IB_SWORD, IB_WEAPON_TYPE, 1, 0, {}, 8);
        Item(IB_COMPONENT, 8, 1, 0x10000, {603u << 20 | 2u << 8});
        Item(IB_LOOSE_BAG, ITEM_TYPE_BAG);
        Item(IB_IN_BAG2, PlainType());
        Item(IB_NEW_BAG_ITEM, ITEM_TYPE_BAG);
        EXPECT_TRUE(Receive(Rec(0x139).Word(IB_SWORD).Text(u"For a friend", 32)));
        Items({0x13d, IB_INV, IB_WEAPON, IB_EQUIP_BAG, 0});
        uint32_t slot = 0;
        for (uint32_t item : {uint32_t(IB_ARMOR), uint32_t(IB_POTION), uint32_t(IB_STACK),
                              uint32_t(IB_KIT), uint32_t(IB_SALVAGE), uint32_t(IB_DYE),
                              uint32_t(IB_SWORD), uint32_t(IB_COMPONENT), uint32_t(IB_LOOSE_BAG)})
            Items({0x13d, IB_INV, item, IB_BAG0, slot++});
        Items({0x13d, IB_INV, IB_IN_BAG2, IB_BAG2, 0});
        FrameComputeScale(1024, 768);
        m_host = FrameCreate(0, 0, 77, IbHostProc, nullptr, u"InvHost");
        FrameSetRect(m_host, {0, 0}, {900, 700});
        for (uint32_t msg : {UI_MSG_ITEM_EQUIP_AGENT, UI_MSG_ITEM_USE_ON_AGENT, UI_MSG_ITEM_MOVE,
                             UI_MSG_ITEM_KIT_SELECT, UI_MSG_ITEM_DYE, UI_MSG_ITEM_UPGRADE})
            FrameSubscribe(m_host, msg);
        Clear();
        s_ibNotes.clear();
        s_ibRequests.clear();
        s_ibSounds.clear();
        s_ibCursors.clear();
        s_ibEquipAnswer = 0;
    }
    void TearDown() override {
        if (FrameMouseDragIsActive())
            FrameDragCancel();
        if (FrameIsValid(m_host))
            FrameDestroy(m_host);
        InvTestSetCalls(nullptr);
        GmItemTestSetSoundProc(nullptr);
        ItemCliTestSetSendProc(nullptr);
        CharMsgTestSetSend(nullptr);
        CGameFeedTest::TearDown();
        HandleClose(m_archive);
    }

    void Items(std::initializer_list<uint32_t> words) {
        Rec record(words.begin()[0]);
        for (const uint32_t* w = words.begin() + 1; w != words.end(); ++w)
            record.Word(*w);
        ASSERT_TRUE(Receive(record)) << std::hex << words.begin()[0];
    }
    // An item in full detail: type, quantity, flags, modifier words and formula (0: none).
    void Item(uint32_t item, uint32_t type, uint32_t quantity = 1, uint32_t flags = 0,
              std::initializer_list<uint32_t> modifiers = {}, uint32_t formula = 0) {
        Rec record(0x160);
        record.Word(item)
            .Word(100)
            .Word(type)
            .Word(3)
            .Word(0)
            .Word(formula)
            .Word(0)
            .Word(flags)
            .Word(250);
        record.Word(900 + item).Word(quantity).Text(u"\x0108\x0101\x0102", 64);
        record.Word(uint32_t(modifiers.size()));
        for (uint32_t m : modifiers)
            record.Word(m);
        for (size_t i = modifiers.size(); i < ITEM_CLI_CODE_MAX; ++i)
            record.Word(0);
        EXPECT_TRUE(Receive(record)) << item;
    }
    static uint32_t ArmorType() {
        for (uint32_t type = 1; type < 256; ++type) {
            const uint32_t slot = ItemCliItemTypeGetEquipSlot(type);
            if (slot >= 2 && slot < ITEM_EQUIP_SLOTS)
                return type;
        }
        return 0;
    }
    // A type without an equipment slot that no use rule names.
    static uint32_t PlainType() {
        for (uint32_t type = 11; type < 46; ++type) {
            if (type == 18 || type == 21 || type == 29 || type == 31 || type == 33 || type == 34 ||
                type == 43)
                continue;
            if (ItemCliItemTypeGetEquipSlot(type) == ITEM_EQUIP_SLOTS)
                return type;
        }
        return 0;
    }
    std::vector<W> ItemSent() const {
        std::vector<W> out;
        for (uint32_t i = 0; i < gm_test::R().sent.size(); ++i)
            out.push_back(SentWords(i));
        return out;
    }
    static std::vector<V> CharSent() { return gm_test::R().values; }

    FrameId OpenBag(uint32_t bagSlot, uint32_t style = INV_BAG_STYLE_NO_TITLE) {
        const FrameId bag = FrameCreate(m_host, style, int32_t(bagSlot), InvBagProc,
                                        reinterpret_cast<const void*>(uintptr_t(bagSlot)), nullptr);
        FrameSetRect(bag, {100, 100}, {211, 206});
        FrameLayoutRun();
        return bag;
    }
    static FrameId Slot(FrameId bag, uint32_t i) {
        return FrameGetChild(bag, int32_t(i) + INV_BAG_SLOT_CHILD_FIRST);
    }
    static InvSlotTestState State(FrameId slot) {
        InvSlotTestState state = {};
        EXPECT_TRUE(InvSlotTestGet(slot, &state));
        return state;
    }
    static uint32_t SlotCount(FrameId bag) {
        uint32_t n = 0;
        while (Slot(bag, n))
            ++n;
        return n;
    }
    // The middle of a laid-out frame, in screen units.
    static Coord2f Middle(FrameId frame) {
        FrameLayoutRun();
        const Rect2f rect = FrameFromId(frame)->rect.m_frame;
        return {(rect.x0 + rect.x1) / 2, (rect.y0 + rect.y1) / 2};
    }
    static void Mouse(uint32_t id, int32_t button, Coord2f at, uint32_t buttons,
                      uint32_t doubleClick = 0, uint32_t modifiers = 0) {
        const Coord2f screen = FrameGetScreenSize();
        EventMouseMsg e{button, doubleClick, at.x / screen.x, at.y / screen.y, buttons, modifiers};
        EventInfo info{0, id, sizeof(e), nullptr, nullptr};
        if (id == EVENT_MOUSE_DOWN)
            FrameOnMouseDown(&info, &e);
        else if (id == EVENT_MOUSE_UP)
            FrameOnMouseUp(&info, &e);
        else
            FrameOnMouseMove(&info, &e);
    }
    static void Press(Coord2f at) {
        Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), at, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, at, 1);
    }
    static void DoubleClick(FrameId frame) {
        const Coord2f at = Middle(frame);
        Press(at);
        Mouse(EVENT_MOUSE_UP, 0, at, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, at, 1, 1);
        Mouse(EVENT_MOUSE_UP, 0, at, 0);
    }
    // A drag of the kind over the target, and its drop when asked (as the frame system
    // does once the target accepted); the accept value.
    static uint32_t Over(FrameId target, uint32_t kind, uint32_t item, bool drop = false,
                         uint32_t modifiers = 0) {
        uint32_t accept = 0;
        FrameDragMsg drag = {};
        drag.kind = kind;
        drag.data = &item;
        drag.acceptOut = &accept;
        drag.modifiers = modifiers;
        FrameMsgSendToClasses(FrameFromId(target), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        const uint32_t value = accept;
        if (drop && accept)
            FrameMsgSendToClasses(FrameFromId(target), FRAME_MSG_DRAG_DROP, &drag, nullptr);
        return value;
    }

    FrameId m_host = 0;
    CIoTestFolder m_folder{"invbag"};
    HArchive m_archive = nullptr;
};

// The grid: one slot child per bag slot, the item mark's flags, and the server's changes
// to it; slot indexes from the server are checked at the limit.
TEST_F(InvBagTest, TheBagShowsItsSlotsAndFollowsTheServer) {
    const FrameId bag = OpenBag(0);
    ASSERT_EQ(SlotCount(bag), IB_BAG0_SLOTS);
    EXPECT_FALSE(FrameGetChild(bag, 0));
    EXPECT_FALSE(FrameGetChild(bag, 1));
    const uint32_t shown[IB_BAG0_SLOTS] = {IB_ARMOR,     IB_POTION, IB_STACK, IB_KIT,
                                           IB_SALVAGE,   IB_DYE,    IB_SWORD, IB_COMPONENT,
                                           IB_LOOSE_BAG, 0};
    for (uint32_t i = 0; i < IB_BAG0_SLOTS; ++i) {
        EXPECT_EQ(State(Slot(bag, i)).item, shown[i]) << i;
        EXPECT_EQ(State(Slot(bag, i)).flags, shown[i] == IB_SWORD ? 0xA25u : 0xA05u) << i;
    }
    // Slots lie 41 apart on rows 50 apart, cells 39 x 48.
    Coord2f pos0{}, pos1{}, pos5{}, size{};
    FrameGetClientGeometry(Slot(bag, 0), &pos0, &size, nullptr, nullptr);
    FrameGetClientGeometry(Slot(bag, 1), &pos1, nullptr, nullptr, nullptr);
    FrameGetClientGeometry(Slot(bag, 5), &pos5, nullptr, nullptr, nullptr);
    EXPECT_EQ(size.x, 39);
    EXPECT_EQ(size.y, 48);
    EXPECT_EQ(pos1.x - pos0.x, 41);
    EXPECT_EQ(pos0.y - pos5.y, 50);
    // The server places and takes items.
    Item(IB_NEW_ITEM, PlainType());
    Items({0x13d, IB_INV, IB_NEW_ITEM, IB_BAG0, 9});
    EXPECT_EQ(State(Slot(bag, 9)).item, uint32_t(IB_NEW_ITEM));
    Items({0x14c, IB_INV, IB_ARMOR});
    EXPECT_EQ(State(Slot(bag, 0)).item, 0u);
    // A slot index at the count is refused with a log line; the last slot is taken.
    const uint32_t past[4] = {IB_INV, IB_ARMOR, 0, IB_BAG0_SLOTS};
    FrameBroadcast(UI_MSG_ITEM_PLACE, past, nullptr);
    EXPECT_THAT(Logged(), ::testing::HasSubstr("index < m_count"));
    const uint32_t last[4] = {IB_INV, IB_ARMOR, 0, IB_BAG0_SLOTS - 1};
    FrameBroadcast(UI_MSG_ITEM_PLACE, last, nullptr);
    EXPECT_EQ(State(Slot(bag, IB_BAG0_SLOTS - 1)).item, uint32_t(IB_ARMOR));
    EXPECT_TRUE(Logged().empty());
    const uint32_t removedPast[4] = {IB_INV, IB_ARMOR, 0, 0xFFFFFFFF};
    FrameBroadcast(UI_MSG_ITEM_REMOVE, removedPast, nullptr);
    EXPECT_THAT(Logged(), ::testing::HasSubstr("index < m_count"));
    // Another bag slot's and another inventory's messages are not this bag's.
    const uint32_t other[4] = {IB_INV, IB_ARMOR, 1, 0};
    FrameBroadcast(UI_MSG_ITEM_PLACE, other, nullptr);
    const uint32_t stranger[4] = {IB_INV + 1, IB_ARMOR, 0, 0};
    FrameBroadcast(UI_MSG_ITEM_PLACE, stranger, nullptr);
    EXPECT_EQ(State(Slot(bag, 0)).item, 0u);
    // Trade offers mark their slots.
    const uint32_t offered = IB_POTION;
    FrameBroadcast(UI_MSG_TRADE_ITEM_ADDED, &offered, nullptr);
    EXPECT_EQ(State(Slot(bag, 1)).mark, 1u);
    FrameBroadcast(UI_MSG_TRADE_ITEM_REMOVED, &offered, nullptr);
    EXPECT_EQ(State(Slot(bag, 1)).mark, 0u);
}

// A resize rebuilds the grid and tells the window; 0 slots leave a bag one unit high; a
// swap or removal of the bag closes its frame.
TEST_F(InvBagTest, ResizeRebuildsAndSwapOrRemovalCloses) {
    const FrameId bag0 = OpenBag(0);
    const FrameId bag1 = OpenBag(1);
    const FrameId bag2 = OpenBag(2);
    Items({0x148, IB_INV, IB_BAG1, 7});
    EXPECT_EQ(SlotCount(bag1), 7u);
    ASSERT_EQ(s_ibNotes.size(), 1u);
    EXPECT_EQ(s_ibNotes[0].id, INV_BAG_NOTIFY_REBUILT);
    Items({0x148, IB_INV, IB_BAG1, 0});
    EXPECT_EQ(SlotCount(bag1), 0u);
    Coord2f desired = {};
    FrameMeasureMsg measure = {0, 0, &desired};
    FrameMsgSendToClasses(FrameFromId(bag1), FRAME_MSG_MEASURE, &measure, nullptr);
    EXPECT_EQ(desired.y, 1);
    EXPECT_EQ(desired.x, 211);
    EXPECT_TRUE(FrameIsValid(bag2));
    Items({0x14b, IB_INV, 0, 1});
    EXPECT_FALSE(FrameIsValid(bag0));
    EXPECT_FALSE(FrameIsValid(bag1));
    EXPECT_TRUE(FrameIsValid(bag2));
    Items({0x14d, IB_INV, IB_BAG2});
    EXPECT_FALSE(FrameIsValid(bag2));
}

// Mouse records: a press and a move of 2 units start nothing; 3 units start the item's
// drag (busy, ghosted); releasing it over an empty cell asks the view to move it there;
// the drag's end restores the slot and tells the window.
TEST_F(InvBagTest, AMoveOfThreeUnitsStartsTheDragAndTheDropAsksForTheMove) {
    const FrameId bag = OpenBag(0);
    const Coord2f at = Middle(Slot(bag, 0));
    Press(at);
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x + 2, at.y}, 1);
    EXPECT_FALSE(FrameMouseDragIsActive());
    EXPECT_EQ(State(Slot(bag, 0)).flags & INV_SLOT_BUSY, 0u);
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x + 2, at.y + 2}, 1);
    EXPECT_FALSE(FrameMouseDragIsActive()); // 8 squared units
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x, at.y + 3}, 1);
    EXPECT_TRUE(FrameMouseDragIsActive());
    EXPECT_NE(State(Slot(bag, 0)).flags & INV_SLOT_BUSY, 0u);
    // Over another item's cell the drag is accepted as a move, the cursor says so.
    s_ibCursors.clear();
    const Coord2f to = Middle(Slot(bag, 9));
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), to, 1);
    EXPECT_EQ(s_ibCursors, (W{INV_CURSOR_ACCEPTED}));
    EXPECT_TRUE(State(Slot(bag, 9)).hover);
    Mouse(EVENT_MOUSE_UP, 0, to, 0);
    EXPECT_FALSE(FrameMouseDragIsActive());
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_MOVE, {IB_ARMOR, 0, 9, 0}}}));
    EXPECT_EQ(State(Slot(bag, 0)).flags, INV_BAG_SLOT_FLAGS);
    EXPECT_FALSE(State(Slot(bag, 9)).hover);
    ASSERT_FALSE(s_ibNotes.empty());
    EXPECT_EQ(s_ibNotes.back().id, INV_BAG_NOTIFY_DRAG_ENDED);
    // A press and release without a drag is a click (no request).
    s_ibRequests.clear();
    Press(at);
    Mouse(EVENT_MOUSE_UP, 0, at, 0);
    EXPECT_TRUE(s_ibRequests.empty());
}

// The server takes the dragged item away: the drag ends, the slot is itself again.
TEST_F(InvBagTest, AnItemTheServerTakesDuringTheDragCancelsIt) {
    const FrameId bag = OpenBag(0);
    const Coord2f at = Middle(Slot(bag, 2));
    Press(at);
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x + 3, at.y}, 1);
    ASSERT_TRUE(FrameMouseDragIsActive());
    s_ibCursors.clear();
    Items({0x14c, IB_INV, IB_STACK});
    EXPECT_FALSE(FrameMouseDragIsActive());
    const InvSlotTestState state = State(Slot(bag, 2));
    EXPECT_EQ(state.item, 0u);
    EXPECT_EQ(state.flags & INV_SLOT_BUSY, 0u);
    EXPECT_EQ(state.mouse, 0u);
    // Another item leaving its bag does not end a drag.
    Press(Middle(Slot(bag, 0)));
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x, at.y + 40}, 1);
    ASSERT_TRUE(FrameMouseDragIsActive());
    Items({0x14c, IB_INV, IB_POTION});
    EXPECT_TRUE(FrameMouseDragIsActive());
    FrameDragCancel();
}

// Double clicks: the use table for items with the use flag, equipping through the view,
// a loose bag placed in the first free bag slot, tools entering their use modes.
TEST_F(InvBagTest, DoubleClicksUseEquipPlaceOrPickATool) {
    const FrameId bag = OpenBag(0);
    DoubleClick(Slot(bag, 1)); // the potion: used at once
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x7d, IB_POTION}}));
    Clear();
    DoubleClick(Slot(bag, 0)); // the armor: equipped on the agent the panel shows
    EXPECT_EQ(s_ibEquipAnswer, IB_OWN);
    // The panel's agent is asked first, then the view equips.
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_EQUIP_AGENT},
                                            B{UI_MSG_ITEM_USE_ON_AGENT, {IB_ARMOR, IB_OWN}}}));
    DoubleClick(Slot(bag, 8)); // the loose bag: the first free bag slot
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x6a, IB_LOOSE_BAG, 0}}));
    Clear();
    DoubleClick(Slot(bag, 2)); // a plain item: nothing
    EXPECT_TRUE(ItemSent().empty());
    // The salvage kit: use mode 14 without a texture.
    DoubleClick(Slot(bag, 4));
    InvSlotTestState state = State(Slot(bag, 4));
    EXPECT_NE(state.flags & INV_SLOT_BUSY, 0u);
    EXPECT_EQ(state.overlay, nullptr);
    EXPECT_TRUE(FrameMouseDragIsActive());
    EXPECT_EQ(s_ibSounds, (W{INV_SOUND_TOOL_PICK}));
    // Over the sword the salvage cursor shows; the drop salvages it.
    s_ibCursors.clear();
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), Middle(Slot(bag, 6)), 0);
    EXPECT_EQ(s_ibCursors, (W{INV_CURSOR_SALVAGE_WHOLE}));
    Mouse(EVENT_MOUSE_DOWN, 0, Middle(Slot(bag, 6)), 1);
    EXPECT_FALSE(FrameMouseDragIsActive());
    EXPECT_EQ(State(Slot(bag, 4)).flags & INV_SLOT_BUSY, 0u);
    EXPECT_EQ(s_ibRequests.back(), (B{UI_MSG_ITEM_KIT_SELECT, {IB_SWORD, IB_SALVAGE}}));
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x76, IB_INV, IB_SALVAGE, IB_SWORD}}));
    Mouse(EVENT_MOUSE_UP, 0, Middle(Slot(bag, 6)), 0);
    // The kit (tool kind 1) and the dye carry a cursor texture.
    s_ibSounds.clear();
    DoubleClick(Slot(bag, 3));
    state = State(Slot(bag, 3));
    EXPECT_NE(state.flags & INV_SLOT_BUSY, 0u);
    EXPECT_NE(state.overlay, nullptr);
    FrameDragCancel();
    EXPECT_EQ(State(Slot(bag, 3)).overlay, nullptr);
    EXPECT_EQ(s_ibSounds, (W{INV_SOUND_TOOL_PICK}));
}

// The use drops, by kind, on the slot's item: what reaches the server, the view and the
// speakers.
TEST_F(InvBagTest, UseDropsActOnTheTargetItem) {
    const FrameId bag = OpenBag(0);
    const FrameId sword = Slot(bag, 6), stack = Slot(bag, 2), armor = Slot(bag, 0);
    // Salvage kits refuse components, bags, kits and empty cells.
    EXPECT_EQ(Over(Slot(bag, 7), INV_DRAG_SALVAGE, IB_SALVAGE), 0u);
    EXPECT_EQ(Over(Slot(bag, 8), INV_DRAG_SALVAGE, IB_SALVAGE), 0u);
    EXPECT_EQ(Over(Slot(bag, 3), INV_DRAG_SALVAGE, IB_SALVAGE), 0u);
    EXPECT_EQ(Over(Slot(bag, 9), INV_DRAG_SALVAGE, IB_SALVAGE), 0u);
    EXPECT_EQ(Over(sword, INV_DRAG_SALVAGE, IB_SALVAGE), INV_ACCEPT_SALVAGE_WHOLE);
    // A kit on the sword: the item-on-item request and the kit sound.
    EXPECT_EQ(Over(sword, INV_DRAG_KIT, IB_KIT, true), INV_ACCEPT_KIT);
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x6b, IB_KIT, IB_SWORD}}));
    EXPECT_EQ(s_ibSounds, (W{INV_SOUND_KIT}));
    EXPECT_EQ(Over(Slot(bag, 3), INV_DRAG_KIT, IB_KIT), 0u);
    Clear();
    s_ibSounds.clear();
    // A dye on an item without an equipment slot dyes it; on armor the view is asked.
    FrameDragMsg drag = {};
    uint32_t dye = IB_DYE, accepted = INV_ACCEPT_DYE;
    drag.kind = INV_DRAG_DYE;
    drag.data = &dye;
    drag.acceptOut = &accepted;
    FrameMsgSendToClasses(FrameFromId(stack), FRAME_MSG_DRAG_DROP, &drag, nullptr);
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x69, IB_STACK, 1, IB_DYE, 0, 0, 0}}));
    EXPECT_EQ(s_ibSounds, (W{INV_SOUND_DYE}));
    FrameMsgSendToClasses(FrameFromId(armor), FRAME_MSG_DRAG_DROP, &drag, nullptr);
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_DYE, {IB_DYE, IB_ARMOR}}}));
    EXPECT_EQ(ItemSent().size(), 1u);
    // A component: its sound and class, the upgrade request.
    s_ibSounds.clear();
    s_ibRequests.clear();
    uint32_t component = IB_COMPONENT;
    accepted = INV_ACCEPT_UPGRADE;
    drag.kind = INV_DRAG_COMPONENT;
    drag.data = &component;
    FrameMsgSendToClasses(FrameFromId(sword), FRAME_MSG_DRAG_DROP, &drag, nullptr);
    EXPECT_EQ(s_ibSounds, (W{144763}));
    EXPECT_EQ(s_ibRequests,
              (std::vector<B>{B{UI_MSG_ITEM_UPGRADE, {0, 0, IB_SWORD, IB_COMPONENT}}}));
    // A use drop on the dragged item itself does nothing.
    s_ibRequests.clear();
    FrameMsgSendToClasses(FrameFromId(Slot(bag, 7)), FRAME_MSG_DRAG_DROP, &drag, nullptr);
    EXPECT_TRUE(s_ibRequests.empty());
    // A split drop asks for a quantity only for a stack of two or more.
    EXPECT_EQ(Over(Slot(bag, 9), INV_DRAG_ITEM, IB_STACK, true, 4), INV_ACCEPT_MOVE);
    EXPECT_EQ(Over(Slot(bag, 9), INV_DRAG_ITEM, IB_ARMOR, true, 4), INV_ACCEPT_MOVE);
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_MOVE, {IB_STACK, 0, 9, 1}},
                                            B{UI_MSG_ITEM_MOVE, {IB_ARMOR, 0, 9, 0}}}));
    // The storage tabs' move into the bag, any slot.
    s_ibRequests.clear();
    const uint32_t moveIn[2] = {IB_STACK, 1};
    FrameSendMessage(bag, INV_BAG_MSG_MOVE_IN, moveIn, nullptr);
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_MOVE, {IB_STACK, 0, 255, 1}}}));
    // Dropping an item on its own slot is refused.
    EXPECT_EQ(Over(armor, INV_DRAG_ITEM, IB_ARMOR), 0u);
    // The equipped weapon may not replace an item in a bag cell (0x200).
    EXPECT_EQ(Over(stack, INV_DRAG_ITEM, IB_WEAPON), 0u);
    EXPECT_EQ(Over(Slot(bag, 9), INV_DRAG_ITEM, IB_WEAPON), INV_ACCEPT_MOVE);
}

// The equipment slot: equip drops by mask, none on a locked slot.
TEST_F(InvBagTest, AnEquipmentSlotTakesItsItemsUnlessLocked) {
    const FrameId slot = FrameCreate(m_host, 0, 3, InvSlotProc, nullptr, u"ChestArmor");
    const uint32_t chest = ItemCliItemTypeGetEquipSlot(ArmorType());
    FrameSendMessage(slot, INV_SLOT_MSG_SET_EQUIP_MASK,
                     reinterpret_cast<const void*>(uintptr_t(1u << chest)), nullptr);
    EXPECT_EQ(Over(slot, INV_DRAG_ITEM, IB_ARMOR, true), INV_ACCEPT_EQUIP);
    EXPECT_EQ(Over(slot, INV_DRAG_ITEM, IB_SWORD), 0u);
    ASSERT_EQ(s_ibNotes.size(), 1u);
    EXPECT_EQ(s_ibNotes[0].id, INV_SLOT_NOTIFY_EQUIP);
    EXPECT_EQ(s_ibNotes[0].word, uint32_t(IB_ARMOR));
    FrameSendMessage(slot, INV_SLOT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(INV_SLOT_LOCKED)), nullptr);
    EXPECT_EQ(Over(slot, INV_DRAG_ITEM, IB_ARMOR), 0u);
    // Locked and occupied: no drag starts.
    FrameSendMessage(slot, INV_SLOT_MSG_SET_ITEM,
                     reinterpret_cast<const void*>(uintptr_t(IB_ARMOR)), nullptr);
    FrameSetRect(slot, {300, 300}, {39, 48});
    const Coord2f at = Middle(slot);
    Press(at);
    Mouse(EVENT_MOUSE_MOVE, int32_t(EVENT_MOUSE_NO_BUTTON), {at.x + 5, at.y}, 1);
    EXPECT_FALSE(FrameMouseDragIsActive());
    Mouse(EVENT_MOUSE_UP, 0, at, 0);
}

// The bags bar: the bags at their positions, the open bag's background, clicks and hover
// opening bags, and the drop-on-bag rules.
TEST_F(InvBagTest, TheBagsBarShowsPlacesAndSwapsBags) {
    const FrameId bar = FrameCreate(m_host, 0, 6, InvBagsProc, nullptr, u"Bags");
    const uint32_t bagItems[5] = {IB_BAG_ITEM0, IB_BAG_ITEM1, IB_BAG_ITEM2, 0, IB_BAG_ITEM4};
    const uint32_t backgrounds[5] = {10, 12, 11, 11, 12};
    for (uint32_t i = 0; i < 5; ++i) {
        const InvSlotTestState state = State(FrameGetChild(bar, int32_t(i)));
        EXPECT_EQ(state.item, bagItems[i]) << i;
        EXPECT_EQ(state.flags, 7u) << i;
        EXPECT_EQ(state.background, backgrounds[i]) << i;
    }
    EXPECT_TRUE(FrameHasClass(FrameGetChild(bar, INV_BAGS_TRASH_CHILD), InvTrashProc));
    FrameSendMessage(bar, INV_BAGS_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(2)),
                     nullptr);
    EXPECT_EQ(State(FrameGetChild(bar, 2)).background, 13u);
    EXPECT_EQ(State(FrameGetChild(bar, 1)).background, 12u);
    // Every drag over a bag icon opens it on hover; a move into it is a move.
    const FrameId pos1 = FrameGetChild(bar, 1), pos3 = FrameGetChild(bar, 3),
                  pos4 = FrameGetChild(bar, 4);
    EXPECT_EQ(Over(pos1, INV_DRAG_USE, IB_POTION), INV_ACCEPT_OPEN);
    // Dropped there, a drag that only opens the bag does nothing to the bag item.
    EXPECT_EQ(Over(pos1, INV_DRAG_COMPONENT, IB_COMPONENT, true), INV_ACCEPT_OPEN);
    EXPECT_EQ(Over(pos1, INV_DRAG_KIT, IB_KIT), INV_ACCEPT_KIT);
    EXPECT_TRUE(s_ibRequests.empty());
    EXPECT_TRUE(s_ibSounds.empty());
    EXPECT_EQ(Over(pos1, INV_DRAG_ITEM, IB_STACK), INV_ACCEPT_MOVE);
    // Bag slot 4 takes only what can be equipped and stays shut for the rest.
    EXPECT_EQ(Over(pos4, INV_DRAG_ITEM, IB_STACK), 0u);
    FrameMsgSendToClasses(FrameFromId(pos4), FRAME_MSG_TIMER, nullptr, nullptr);
    FrameTimerMsg timer = {0, 0.5f};
    FrameMsgSendToClasses(FrameFromId(pos4), FRAME_MSG_TIMER, &timer, nullptr);
    EXPECT_TRUE(s_ibNotes.empty());
    EXPECT_EQ(Over(pos4, INV_DRAG_ITEM, IB_ARMOR), INV_ACCEPT_MOVE);
    FrameMsgSendToClasses(FrameFromId(pos4), FRAME_MSG_TIMER, &timer, nullptr);
    FrameMsgSendToClasses(FrameFromId(pos1), FRAME_MSG_TIMER, &timer, nullptr);
    ASSERT_EQ(s_ibNotes.size(), 2u);
    EXPECT_EQ(s_ibNotes[0].id, INV_BAGS_NOTIFY_HOVER_OPEN);
    EXPECT_EQ(s_ibNotes[0].word, 4u);
    EXPECT_EQ(s_ibNotes[1].word, 1u);
    s_ibNotes.clear();
    // Drops. A loose empty bag: placed on an empty position, into the bag on another.
    Over(pos3, INV_DRAG_BAG, IB_LOOSE_BAG, true);
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x6a, IB_LOOSE_BAG, 4}}));
    Over(pos1, INV_DRAG_BAG, IB_LOOSE_BAG, true);
    EXPECT_EQ(s_ibRequests, (std::vector<B>{B{UI_MSG_ITEM_MOVE, {IB_LOOSE_BAG, 1, 255, 0}}}));
    Clear();
    // A placed bag holding items swaps; an empty placed bag goes into the bag it meets.
    Over(pos1, INV_DRAG_BAG, IB_BAG_ITEM2, true);
    Over(FrameGetChild(bar, 2), INV_DRAG_BAG, IB_BAG_ITEM1, true);
    // An empty placed bag on an empty position moves there.
    Over(pos3, INV_DRAG_BAG, IB_BAG_ITEM1, true);
    EXPECT_EQ(ItemSent(),
              (std::vector<W>{{0x73, 2, 1}, {0x7c, IB_BAG_ITEM1, IB_BAG2, 256}, {0x73, 1, 3}}));
    // The equipped weapon comes off into that bag.
    Over(FrameGetChild(bar, 2), INV_DRAG_ITEM, IB_WEAPON, true);
    EXPECT_EQ(CharSent(), (std::vector<V>{{0x4e, 0, IB_BAG2, 255}}));
    // The server's bag changes.
    Items({0x14b, IB_INV, 1, 2});
    EXPECT_EQ(State(FrameGetChild(bar, 1)).item, uint32_t(IB_BAG_ITEM2));
    EXPECT_EQ(State(FrameGetChild(bar, 2)).item, uint32_t(IB_BAG_ITEM1));
    Items({0x14d, IB_INV, IB_BAG4});
    EXPECT_EQ(State(FrameGetChild(bar, 4)).item, 0u);
    Items({0x13e, IB_INV, ITEM_BAG_TYPE_BASIC, 3, 55, 5, IB_NEW_BAG_ITEM});
    EXPECT_EQ(State(pos3).item, uint32_t(IB_NEW_BAG_ITEM));
    // A click opens the bag of the position.
    s_ibNotes.clear();
    FrameSetRect(bar, {100, 400}, {300, 60});
    FrameSetRect(pos3, {126, 6}, {39, 48});
    const Coord2f at = Middle(pos3);
    Press(at);
    Mouse(EVENT_MOUSE_UP, 0, at, 0);
    ASSERT_EQ(s_ibNotes.size(), 1u);
    EXPECT_EQ(s_ibNotes[0].id, INV_BAGS_NOTIFY_OPEN);
    EXPECT_EQ(s_ibNotes[0].word, 3u);
}

// The trash: any item, and only empty bags outside bag slot 0; the drop asks first, the
// confirmation destroys.
TEST_F(InvBagTest, TheTrashAsksAndDestroys) {
    const FrameId bar = FrameCreate(m_host, 0, 6, InvBagsProc, nullptr, u"Bags");
    const FrameId trash = FrameGetChild(bar, INV_BAGS_TRASH_CHILD);
    EXPECT_EQ(Over(trash, INV_DRAG_ITEM, IB_ARMOR), INV_ACCEPT_TRASH);
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_BAG_ITEM0), 0u); // the backpack
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_BAG_ITEM2), 0u); // holds an item
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_BAG_ITEM1), INV_ACCEPT_TRASH);
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_LOOSE_BAG), INV_ACCEPT_TRASH);
    EXPECT_EQ(Over(trash, INV_DRAG_KIT, IB_KIT), 0u);
    EXPECT_EQ(Over(trash, INV_DRAG_ITEM, 999), 0u); // unknown to the client
    // Bag slot 0 holds the empty bag now: still the backpack.
    Items({0x14b, IB_INV, 0, 1});
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_BAG_ITEM1), 0u);
    EXPECT_EQ(Over(trash, INV_DRAG_BAG, IB_BAG_ITEM0), 0u);
    Over(trash, INV_DRAG_ITEM, IB_ARMOR, true);
    const FrameId box = FrameGetChild(trash, INV_TRASH_BOX_CHILD);
    ASSERT_TRUE(box);
    EXPECT_EQ(FrameGetUserData(box), uintptr_t(IB_ARMOR));
    EXPECT_TRUE(ItemSent().empty());
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN5, nullptr, nullptr);
    EXPECT_EQ(ItemSent(), (std::vector<W>{{0x68, IB_ARMOR}}));
}

// The titled panel unless the creator asks for none.
TEST_F(InvBagTest, ABagWearsTheTitledPanelUnlessToldNot) {
    EXPECT_TRUE(FrameHasClass(OpenBag(0, 0), UiCtlTitledPanelProc));
    EXPECT_FALSE(FrameHasClass(OpenBag(1, INV_BAG_STYLE_NO_TITLE), UiCtlTitledPanelProc));
    EXPECT_TRUE(FrameHasClass(OpenBag(2, INV_BAG_STYLE_CONTINUOUS), UiCtlTitledPanelProc));
}

// After the game connection's reset there is no player inventory: the controls open
// empty and a drag over them reads nothing.
TEST_F(InvBagTest, WithoutAPlayerInventoryTheControlsAreEmpty) {
    ItemCliReset();
    ASSERT_FALSE(ItemCliHasPlayerInventory());
    const FrameId bag = OpenBag(0);
    EXPECT_EQ(SlotCount(bag), 0u);
    const FrameId bar = FrameCreate(m_host, 0, 6, InvBagsProc, nullptr, u"Bags");
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(State(FrameGetChild(bar, int32_t(i))).item, 0u) << i;
    EXPECT_EQ(Over(FrameGetChild(bar, 0), INV_DRAG_ITEM, IB_ARMOR), 0u);
    EXPECT_EQ(Over(FrameGetChild(bar, INV_BAGS_TRASH_CHILD), INV_DRAG_ITEM, IB_ARMOR), 0u);
}

#endif
