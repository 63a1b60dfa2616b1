// The dye window over the game feeder: dyes dropped into its slots mix and warn through
// the dye rules, one stack is shared between slots, a dye or item the server takes away
// leaves the window, drops it must refuse, the doll's view and background, and Apply's
// request. Items come as the server sends them (0x160 in full detail, 0x13d placed,
// 0x14c taken out).
#include "../GameFeeder.h"

#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmDye.h"
#include "Kv/Ui/Game/Style/GmDyeWnd.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <cstring>
#include <string>
#include <vector>

// The controls read their art from a scratch archive: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"

namespace {

constexpr AgentId DW_OWN = 1, DW_HERO_AGENT = 21;
constexpr uint32_t DW_HERO = 4, DW_INV = 7, DW_HERO_INV = 8;
constexpr uint32_t DW_EQUIP_BAG = 50, DW_HERO_EQUIP = 60, DW_BAG = 51, DW_BAG_ITEM = 30;
constexpr uint32_t DW_MODIFIER_DYE = 590;
constexpr uint32_t DW_WEAPON_TYPE = 2;
// Items: the own weapon (equipped), a loose bag item, the hero's weapon, an item dyed
// 0x34 already, and dyes: two stacks of colour 3 (quantities 1 and 2), colour 4, a
// two-colour dye 0x21, and a dye without colours.
enum : uint32_t {
    DW_WEAPON = 1,
    DW_ARMOR,
    DW_HERO_WEAPON,
    DW_DYED,
    DW_RED1 = 10,
    DW_RED2,
    DW_BLUE,
    DW_DUO,
    DW_BLANK,
};

std::vector<std::vector<uint32_t>> s_dwSent;
void DwRecordSend(const void* record, uint32_t bytes) {
    const auto* words = static_cast<const uint32_t*>(record);
    s_dwSent.emplace_back(words, words + bytes / 4);
}
std::vector<uint32_t> s_dwSounds;

// The doll's composite layer answers "none": the doll keeps what it is told.
const GmDollCalls s_dwDollCalls = {
    [](uint32_t, uint32_t, uint32_t, const Coord3f*, HModel* model,
       float*) -> HCompositePlayer {
        *model = nullptr;
        return nullptr;
    },
    [](HCompositePlayer, uint32_t, float*) { return false; },
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, uint32_t, uint32_t, uint32_t, uint32_t) {},
    [](HCompositePlayer, const GuildCliTabard*, uint32_t) {},
    [](HCompositePlayer, uint32_t) {},
    [](HCompositePlayer) {},
    [](HComposite, HModel, const uint32_t*, const uint32_t*, uint32_t, uint32_t) {},
    [](HComposite composite) { return composite; },
    [](HComposite) {},
    [](HComposite) -> HModel { return nullptr; },
    [](uint32_t) { return true; },
    [](HModel, uint32_t, Coord3f*, float*) { return false; },
};

uint32_t DwRgb(uint32_t color) {
    uint8_t bgr[3];
    ConstItemColorToRgb(ConstItemGetColorMaterial(color, 0), bgr);
    return 0xFF000000u | uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

} // namespace

class GmDyeWndTest : public CGameFeedTest {
protected:
    void Items(std::initializer_list<uint32_t> words) {
        Rec record(words.begin()[0]);
        for (const uint32_t* w = words.begin() + 1; w != words.end(); ++w)
            record.Word(*w);
        ASSERT_TRUE(Receive(record)) << std::hex << words.begin()[0];
    }
    // An item in full detail: its type, colour field, flags, stack and dye colours.
    void Item(uint32_t item, uint32_t type, uint32_t quantity = 1, uint32_t colors = 0,
              uint32_t color = 0, uint32_t flags = 0) {
        Rec record(0x160);
        record.Word(item).Word(100).Word(type).Word(3).Word(color).Word(0).Word(0).Word(flags).Word(
            250);
        record.Word(900 + item).Word(quantity).Text(u"\x0108\x0101\x0102", 64);
        record.Word(colors ? 1 : 0);
        if (colors)
            record.Word(DW_MODIFIER_DYE << 20 | colors);
        for (uint32_t i = colors ? 1 : 0; i < 64; ++i)
            record.Word(0);
        EXPECT_TRUE(Receive(record)) << item;
    }
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        CGameFeedTest::SetUp();
        GmDollTestSetCalls(&s_dwDollCalls);
        s_dwSent.clear();
        s_dwSounds.clear();
        ItemCliTestSetSendProc(DwRecordSend);
        GmDyeTestSetSoundProc([](uint32_t file) { s_dwSounds.push_back(file); });
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(DW_OWN);
        Npc(DW_HERO_AGENT, {1100, 1000}, gm_feed::GAME_FEED_OWN_TEAM);
        EXPECT_TRUE(Receive(
            Rec(0x72).Word(DW_HERO).Word(1).Word(0).Word(0).Word(0).Word(0).Word(0).Word(0)));
        EXPECT_TRUE(Receive(Rec(0x71).Word(DW_HERO).Word(DW_HERO_AGENT).Word(DW_HERO_INV).Word(0)));
        Items({0x143, DW_INV, 0});
        Items({0x143, DW_HERO_INV, 1});
        Items({0x13e, DW_INV, ITEM_BAG_TYPE_EQUIP, 0, DW_EQUIP_BAG, 9, 0});
        Items({0x13e, DW_HERO_INV, ITEM_BAG_TYPE_EQUIP, 0, DW_HERO_EQUIP, 9, 0});
        Item(DW_BAG_ITEM, ITEM_TYPE_BAG);
        Items({0x13e, DW_INV, ITEM_BAG_TYPE_BASIC, 0, DW_BAG, 10, DW_BAG_ITEM});
        Item(DW_WEAPON, DW_WEAPON_TYPE);
        Item(DW_ARMOR, ArmorType());
        Item(DW_HERO_WEAPON, DW_WEAPON_TYPE);
        Item(DW_DYED, DW_WEAPON_TYPE, 1, 0, 0x34, GM_DYE_ITEM_FLAG_DYED);
        Item(DW_RED1, GM_DYE_ITEM_TYPE, 1, 0x3);
        Item(DW_RED2, GM_DYE_ITEM_TYPE, 2, 0x3);
        Item(DW_BLUE, GM_DYE_ITEM_TYPE, 1, 0x4);
        Item(DW_DUO, GM_DYE_ITEM_TYPE, 1, 0x21);
        Item(DW_BLANK, GM_DYE_ITEM_TYPE, 1, 0);
        Items({0x13d, DW_INV, DW_WEAPON, DW_EQUIP_BAG, 0});
        Items({0x13d, DW_HERO_INV, DW_HERO_WEAPON, DW_HERO_EQUIP, 0});
        uint32_t slot = 0;
        for (uint32_t item : {uint32_t(DW_ARMOR), uint32_t(DW_DYED), uint32_t(DW_RED1),
                              uint32_t(DW_RED2), uint32_t(DW_BLUE), uint32_t(DW_DUO),
                              uint32_t(DW_BLANK)})
            Items({0x13d, DW_INV, item, DW_BAG, slot++});
        Clear();
    }
    void TearDown() override {
        if (FrameIsValid(m_window))
            FrameDestroy(m_window);
        GmDyeTestSetSoundProc(nullptr);
        ItemCliTestSetSendProc(nullptr);
        GmDollTestSetCalls(nullptr);
        CGameFeedTest::TearDown();
        HandleClose(m_archive);
    }
    // A type the item tables put in an equipment slot other than the weapon's.
    static uint32_t ArmorType() {
        for (uint32_t type = 0; type < 256; ++type) {
            const uint32_t slot = ItemCliItemTypeGetEquipSlot(type);
            if (slot >= 2 && slot < ITEM_EQUIP_SLOTS)
                return type;
        }
        return 0;
    }
    FrameId Open(uint32_t dye, uint32_t item) {
        const GmDyeCreate create = {dye, item};
        m_window = FrameCreate(m_frame, 0, 57, GmDyeFrameProc, &create, u"Dye");
        return m_window;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_window, code); }
    FrameId Slot(uint32_t s) const { return Child(GM_DYE_SLOT_FIRST + int32_t(s)); }
    // A drag over the frame and, when it was accepted, its drop (as the frame system does).
    uint32_t Drop(FrameId target, uint32_t item, uint32_t kind = GM_DYE_DRAG_BAG_ITEM) {
        uint32_t accept = 0;
        FrameDragMsg drag = {};
        drag.kind = kind;
        drag.data = &item;
        drag.acceptOut = &accept;
        FrameMsgSendToClasses(FrameFromId(target), FRAME_MSG_DRAG_OVER, &drag, nullptr);
        if (accept) {
            uint32_t dropped = 0;
            drag.acceptOut = &dropped;
            FrameMsgSendToClasses(FrameFromId(target), FRAME_MSG_DRAG_DROP, &drag, nullptr);
        }
        return accept;
    }
    const GmDoll& Doll() const {
        const GmDoll* doll = GmDollTestGet(Child(GM_DYE_PREVIEW));
        EXPECT_TRUE(doll);
        return *doll;
    }
    uint32_t DollBackground() const {
        const GmDollBackground* bg = Doll().background;
        return uint32_t(bg->goal[0]) << 24 | uint32_t(bg->goal[1]) << 16 |
               uint32_t(bg->goal[2]) << 8 | uint32_t(bg->goal[3]);
    }
    std::u16string WarningText() const {
        TArray<char16_t> text;
        CtlTextMlGetCodedText(Child(GM_DYE_WARNING), &text);
        return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
    }
    static std::u16string Coded(uint32_t id) { return TextEncodeId(id); }
    FrameId m_window = 0;
    CIoTestFolder m_folder{"dyewnd"};
    HArchive m_archive = nullptr;
};

// Each filling of the slots gives its mixed word (first slot highest), its warning in
// the warning line, Apply only without one, and the preview wears the item in that mix.
TEST_F(GmDyeWndTest, SlotsMixAndWarnThroughTheRules) {
    struct Case {
        uint32_t item;
        uint32_t dyes[GM_DYE_SLOTS];
        uint32_t mixed, warning;
    };
    const Case cases[] = {
        {DW_WEAPON, {DW_RED2, 0, 0, 0}, 0x3, 0},
        {DW_WEAPON, {DW_BLUE, 0, DW_RED2, 0}, 0x43, 0},
        {DW_WEAPON, {0, DW_RED1, DW_RED2, 0}, 0x33, GM_DYE_TEXT_ONE_COLOR},
        {DW_WEAPON, {DW_RED2, DW_DUO, 0, 0}, 0x312, GM_DYE_TEXT_SINGLE_WITH_MULTI},
        {DW_WEAPON, {0, 0, 0, 0}, 0, GM_DYE_TEXT_NO_DYE},
        {DW_WEAPON, {0, 0, 0, DW_RED2}, 0x3, 0},
        {0, {DW_RED2, 0, 0, 0}, 0x3, GM_DYE_TEXT_NO_ITEM},
        // Dyed 0x34 already: the same two colours in either order are refused.
        {DW_DYED, {DW_BLUE, DW_RED2, 0, 0}, 0x43, GM_DYE_TEXT_SAME_AGAIN},
        {DW_DYED, {DW_RED2, DW_BLUE, 0, 0}, 0x34, GM_DYE_TEXT_SAME_AGAIN},
        {DW_DYED, {DW_RED2, 0, 0, 0}, 0x3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "item " << c.item << " mix " << std::hex << c.mixed);
        Open(0, c.item);
        for (uint32_t s = 0; s < GM_DYE_SLOTS; ++s) {
            if (c.dyes[s]) {
                EXPECT_EQ(Drop(Slot(s), c.dyes[s]), GM_DYE_DROP_EFFECT);
            }
        }
        const GmDyeWndState state = GmDyeTestGetState(m_window);
        EXPECT_EQ(state.mixed, c.mixed);
        EXPECT_EQ(state.warning, c.warning);
        EXPECT_EQ(WarningText(), Coded(c.warning ? c.warning : 1));
        EXPECT_EQ(FrameIsEnabled(Child(GM_DYE_APPLY)), c.warning == 0);
        if (c.item) {
            const uint32_t slot = ItemCliItemTypeGetEquipSlot(DW_WEAPON_TYPE);
            EXPECT_EQ(Doll().slotItems[slot], c.item);
            EXPECT_EQ(Doll().slotDyes[slot], c.mixed);
        }
        EXPECT_EQ(DollBackground(), GmDyeMixBackground(c.mixed));
        FrameDestroy(m_window);
    }
}

// The background mixes the colours as paints: per channel 255 minus the average of
// (255 minus the channel), worked here from the two colours' table values.
TEST_F(GmDyeWndTest, BackgroundIsTheSubtractiveMix) {
    Open(0, DW_WEAPON);
    EXPECT_EQ(DollBackground(), 0xFF808080u);
    Drop(Slot(0), DW_RED2);
    EXPECT_EQ(DollBackground(), DwRgb(3));
    Drop(Slot(1), DW_BLUE);
    const uint32_t a = DwRgb(3), b = DwRgb(4);
    uint32_t expected = 0xFF000000u;
    for (uint32_t shift : {16u, 8u, 0u}) {
        const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        expected |= (255u - ((255u - ca) + (255u - cb)) / 2) << shift;
    }
    EXPECT_EQ(DollBackground(), expected);
}

// A stack of one dragged to a second slot leaves the first; a stack of two fills both.
TEST_F(GmDyeWndTest, OneStackFillsNoMoreSlotsThanItHolds) {
    Open(DW_RED1, DW_WEAPON);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(0)), uint32_t(DW_RED1));
    Drop(Slot(1), DW_RED1);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(0)), 0u);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(1)), uint32_t(DW_RED1));
    GmDyeWndState state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[0], 0u);
    EXPECT_EQ(state.dyes[1], uint32_t(DW_RED1));
    EXPECT_EQ(state.warning, 0u) << "one dye alone";
    Drop(Slot(2), DW_RED2);
    Drop(Slot(3), DW_RED2);
    state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[2], uint32_t(DW_RED2));
    EXPECT_EQ(state.dyes[3], uint32_t(DW_RED2));
    EXPECT_EQ(state.dyes[1], uint32_t(DW_RED1));
    // A third slot of the stack of two: walking from slot 0, the second slot already
    // holding it lets it go.
    Drop(Slot(0), DW_RED2);
    state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[0], uint32_t(DW_RED2));
    EXPECT_EQ(state.dyes[2], uint32_t(DW_RED2));
    EXPECT_EQ(state.dyes[3], 0u);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(3)), 0u);
    EXPECT_EQ(state.mixed, 0x333u);
    // A slot dragged out empties itself and the mix follows.
    const FrameMouseMsg press = {0, 0, 5, 5, 1, 1, 0};
    FrameMsgSendToClasses(FrameFromId(Slot(2)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    FrameDragCancel();
    state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[2], 0u);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(2)), 0u);
    EXPECT_EQ(state.mixed, 0x33u);
}

// A dye used up or sold (taken out of its bag) leaves its slot and the warning follows;
// the item to dye taken away leaves the preview.
TEST_F(GmDyeWndTest, DyesAndItemsTheServerTakesAwayLeaveTheWindow) {
    Open(DW_RED2, DW_WEAPON);
    Drop(Slot(1), DW_DUO);
    EXPECT_EQ(GmDyeTestGetState(m_window).warning, GM_DYE_TEXT_SINGLE_WITH_MULTI);
    Items({0x14c, DW_INV, DW_DUO});
    GmDyeWndState state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[1], 0u);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(1)), 0u);
    EXPECT_EQ(state.mixed, 0x3u);
    EXPECT_EQ(state.warning, 0u);
    EXPECT_TRUE(FrameIsEnabled(Child(GM_DYE_APPLY)));
    Items({0x14c, DW_INV, DW_WEAPON});
    state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.item, 0u);
    EXPECT_EQ(state.warning, GM_DYE_TEXT_NO_ITEM);
    EXPECT_FALSE(FrameIsEnabled(Child(GM_DYE_APPLY)));
}

// The preview takes only the own character's dyeable items; the slots take only dyes
// with colours, from a bag or from another slot.
TEST_F(GmDyeWndTest, DropsTheWindowRefuses) {
    Open(0, 0);
    const FrameId preview = Child(GM_DYE_PREVIEW);
    EXPECT_EQ(Drop(preview, DW_RED2), 0u) << "a dye";
    EXPECT_EQ(Drop(preview, DW_HERO_WEAPON), 0u) << "another character's";
    EXPECT_EQ(Drop(preview, DW_WEAPON, GM_DYE_DRAG_DYE), 0u) << "not from a bag";
    EXPECT_EQ(GmDyeTestGetState(m_window).item, 0u);
    EXPECT_EQ(Drop(preview, DW_ARMOR), GM_DYE_DROP_EFFECT);
    EXPECT_EQ(GmDyeTestGetState(m_window).item, uint32_t(DW_ARMOR));
    EXPECT_EQ(GmDyeTestGetState(m_window).warning, GM_DYE_TEXT_NO_DYE);
    EXPECT_EQ(Drop(Slot(0), DW_WEAPON), 0u) << "not a dye";
    EXPECT_EQ(Drop(Slot(0), DW_BLANK), 0u) << "a dye without colours";
    EXPECT_EQ(Drop(Slot(0), DW_BLUE, 7), 0u) << "another drag kind";
    // A dye the server told without its detail has no colours to read yet.
    Items({0x15d, 40, 100, GM_DYE_ITEM_TYPE, 3, 0, 0, 0, 0, 250});
    EXPECT_EQ(Drop(Slot(0), 40), 0u) << "no detail";
    EXPECT_EQ(Drop(Slot(0), 999), 0u) << "unknown";
    EXPECT_NE(Logged().find("999"), std::string::npos);
    EXPECT_EQ(Drop(Slot(0), DW_BLUE, GM_DYE_DRAG_DYE), GM_DYE_DROP_EFFECT);
    EXPECT_EQ(GmDyeTestGetState(m_window).dyes[0], uint32_t(DW_BLUE));
}

// The doll closes in on the slot of the item: one view per equipment slot; an item no
// slot takes is shown without one and logged.
TEST_F(GmDyeWndTest, TheDollViewFollowsTheItemsSlot) {
    const uint32_t presets[ITEM_EQUIP_SLOTS] = {7, 8, 9, 10, 11, 12, 13, 9, 11};
    uint32_t tried = 0, item = 200;
    for (uint32_t type = 0; type < 64; ++type) {
        const uint32_t slot = ItemCliItemTypeGetEquipSlot(type);
        if (slot >= ITEM_EQUIP_SLOTS || type == GM_DYE_ITEM_TYPE)
            continue;
        Item(++item, type);
        Open(0, item);
        EXPECT_EQ(Doll().viewKind, presets[slot]) << "type " << type;
        EXPECT_EQ(Doll().deferredView, presets[slot]) << "type " << type;
        EXPECT_EQ(Doll().slotItems[slot], item);
        FrameDestroy(m_window);
        ++tried;
    }
    EXPECT_GE(tried, 3u);
    Item(++item, ITEM_TYPE_BAG);
    Logged();
    Open(0, item);
    EXPECT_NE(Logged().find("No valid case for switch variable 'slot'"), std::string::npos);
    EXPECT_EQ(Doll().viewKind, GM_DOLL_VIEW_NONE);
}

// Around the item the doll wears the own equipment; slot 8 only while the player shows it.
TEST_F(GmDyeWndTest, ThePreviewWearsTheOwnEquipmentAsShown) {
    Item(60, ArmorType());
    Items({0x13d, DW_INV, 60, DW_EQUIP_BAG, 8});
    EXPECT_TRUE(Receive(Rec(0xee).Word(0).Word(0xFF)));
    Open(0, DW_ARMOR);
    EXPECT_EQ(Doll().slotItems[0], uint32_t(DW_WEAPON));
    EXPECT_EQ(Doll().slotItems[8], 0u);
    FrameDestroy(m_window);
    EXPECT_TRUE(Receive(Rec(0xee).Word(0x80).Word(0x80)));
    Open(0, DW_ARMOR);
    EXPECT_EQ(Doll().slotItems[0], uint32_t(DW_WEAPON));
    EXPECT_EQ(Doll().slotItems[8], 60u);
}

// Apply sends the dyes in slot order without gaps, plays its sound and closes; unknown ids
// in the game view's words are logged and left out.
TEST_F(GmDyeWndTest, ApplySendsTheDyesInSlotOrder) {
    Open(DW_BLUE, DW_WEAPON);
    Drop(Slot(2), DW_RED2);
    FrameNotifyParent(Child(GM_DYE_APPLY), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    ASSERT_EQ(s_dwSent.size(), 1u);
    EXPECT_EQ(s_dwSent[0], (std::vector<uint32_t>{0x69, DW_WEAPON, 2, DW_BLUE, DW_RED2, 0, 0}));
    EXPECT_EQ(s_dwSounds, std::vector<uint32_t>{GM_DYE_SOUND_APPLY});
    EXPECT_FALSE(FrameIsValid(m_window));
    Logged();
    Open(777, 778);
    const GmDyeWndState state = GmDyeTestGetState(m_window);
    EXPECT_EQ(state.dyes[0], 0u);
    EXPECT_EQ(state.item, 0u);
    EXPECT_EQ(GmDyeSlotTestGetDye(Slot(0)), 0u);
    const std::string log = Logged();
    EXPECT_NE(log.find("777"), std::string::npos);
    EXPECT_NE(log.find("778"), std::string::npos);
}

#endif
