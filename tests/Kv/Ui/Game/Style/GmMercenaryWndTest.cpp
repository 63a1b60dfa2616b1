// The mercenary roster over the game feeder: the slots the account's features give, how
// a slot is described (a mercenary, a copy allowed, the character already copied), the
// chatter spinner, and the requests to make and dismiss a mercenary (the dismissal only
// after its name was typed). Hero records come as the server sends them (0x73).
#include "../GameFeeder.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Ui/Char/UiChSelectDlg.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmMercenary.h"
#include "Kv/Ui/Game/Style/GmMercenaryWnd.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <memory>
#include <string>
#include <vector>

// The controls read their art from a scratch archive: Windows only.
#if defined(_WIN32)

#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"

namespace {

constexpr AgentId MW_OWN = 1;
constexpr uint32_t MW_APPEARANCE = 0x1234567;

const GmDollCalls s_mwDollCalls = {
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

} // namespace

class GmMercenaryWndTest : public CGameFeedTest {
protected:
    void SetUp() override {
        uint32_t error = 0;
        m_archive = ArchiveOpen(m_folder.Path(u"Kv.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                &error, nullptr);
        ASSERT_TRUE(m_archive);
        ArchiveSetDefault(m_archive);
        PropRegisterCreateProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextDestroy);
        CGameFeedTest::SetUp();
        // The spinner's arrows are textures: a recording device takes them.
        m_recorder = std::make_unique<CGrDdiRecorder>();
        ImgStartup();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        GmDollTestSetCalls(&s_mwDollCalls);
        CharMsgTestSetSend(gm_test::SentValues);
        EnterMap(gm_feed::GAME_FEED_EXPLORABLE);
        OwnCharacter(MW_OWN, {1000, 1000}, u"Own Character");
        Clear();
    }
    void TearDown() override {
        if (FrameIsValid(m_window))
            FrameDestroy(m_window);
        CharMsgTestSetSend(nullptr);
        GmDollTestSetCalls(nullptr);
        CGameFeedTest::TearDown();
        HandleClose(m_device);
        m_recorder.reset();
        HandleClose(m_archive);
    }
    // The account's three mercenary feature counts (the account client's records).
    static void Features(uint32_t f121, uint32_t f120, uint32_t f119) {
        TArray<AccountFeature>& features = AccountCliContextGet()->features;
        features.Clear();
        for (const AccountFeature& f :
             {AccountFeature{119, f119, 0}, AccountFeature{120, f120, 0},
              AccountFeature{121, f121, 0}})
            if (f.count)
                features.Add(f);
    }
    // A mercenary slot's hero record as the server sends it: a look and a name.
    void Mercenary(uint32_t slot, uint32_t appearance, const std::u16string& name,
                   uint32_t model = 0, uint32_t dye = 0) {
        Rec record(0x73);
        record.Word(ConstCharGetMercenaryHero(slot)).Word(20).Word(0).Word(0).Word(0).Word(0).Word(
            0).Word(0).Word(appearance);
        for (uint32_t i = 0; i < 5; ++i)
            record.Word(i == 0 ? model : 0);
        for (uint32_t i = 0; i < 5; ++i)
            record.Word(i == 0 ? dye : 0);
        record.Text(name, 32);
        EXPECT_TRUE(Receive(record));
    }
    FrameId Open() {
        m_window = FrameCreate(m_frame, 0, 102, GmMercenaryRosterFrameProc, nullptr,
                               u"MercenaryRoster");
        return m_window;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_window, code); }
    FrameId Icon(uint32_t slot) const {
        return GmMercenaryPickerTestGetIcon(Child(GM_MERC_PICKER), slot);
    }
    void Pick(uint32_t slot) {
        FrameMouseMsg press = {};
        FrameMsgSendToClasses(FrameFromId(Icon(slot)), FRAME_MSG_MOUSE_DOWN, &press, nullptr);
    }
    void Click(int32_t code) {
        FrameNotifyParent(Child(code), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    }
    void Spin(uint32_t notify) { FrameNotifyParent(Child(GM_MERC_SPINNER), notify, nullptr, nullptr); }
    static std::u16string Coded(FrameId text) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(text, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string Id(uint32_t id) { return TextEncodeId(id); }
    static std::u16string Named(uint32_t id, const char16_t* name) {
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                    TEXT_PARAM_END};
        return TextEncodeIdParams(id, params);
    }
    // The window's controls as the player sees them.
    struct Look {
        std::u16string info;
        bool spinner, cost, random, apply;
    };
    Look Seen() const {
        return {Coded(Child(GM_MERC_INFO)), FrameIsShown(Child(GM_MERC_SPINNER)),
                FrameIsShown(Child(GM_MERC_COST)), FrameIsEnabled(Child(GM_MERC_RANDOM)),
                FrameIsEnabled(Child(GM_MERC_APPLY))};
    }
    static std::vector<uintptr_t> Sent(size_t i) {
        return i < gm_test::R().values.size() ? gm_test::R().values[i] : std::vector<uintptr_t>{};
    }
    FrameId m_window = 0;
    CIoTestFolder m_folder{"mercwnd"};
    HArchive m_archive = nullptr;
    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
};

// The three features add up to the slots, at most 8; without any, no icons, and slot 0 is
// still selected and described.
TEST_F(GmMercenaryWndTest, SlotsComeFromTheThreeFeatures) {
    struct Case {
        uint32_t f121, f120, f119, slots;
    };
    const Case cases[] = {
        {0, 0, 0, 0}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 1, 0, 1}, {3, 2, 1, 6},
        {4, 4, 0, 8}, {8, 1, 0, 8}, {5, 4, 3, 8}, {0xFFFFFFFF, 1, 1, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f121 << " " << c.f120 << " " << c.f119);
        Features(c.f121, c.f120, c.f119);
        Open();
        const GmMercenaryState state = GmMercenaryTestGetState(m_window);
        EXPECT_EQ(state.slotCount, c.slots);
        EXPECT_EQ(state.selected, 0);
        for (uint32_t slot = 0; slot < c.slots; ++slot)
            EXPECT_TRUE(Icon(slot)) << slot;
        EXPECT_FALSE(Icon(c.slots));
        EXPECT_EQ(Coded(Child(GM_MERC_INFO)), Id(GM_MERC_TEXT_CAN_COPY));
        FrameDestroy(m_window);
    }
}

// A slot with a mercenary names it and offers only its dismissal; an empty one offers a
// copy unless the present character is a mercenary of a slot the account has.
TEST_F(GmMercenaryWndTest, SlotsAreDescribedAndTheCharacterIsCopiedOnce) {
    Features(2, 1, 0);
    Mercenary(0, MW_APPEARANCE, u"Merc One", 0x2B0011, 7);
    Mercenary(3, MW_APPEARANCE, u"Own Character"); // past the account's slots
    Open();
    Look seen = Seen();
    EXPECT_EQ(seen.info, Named(GM_MERC_TEXT_NAMED, u"Merc One"));
    EXPECT_FALSE(seen.spinner);
    EXPECT_FALSE(seen.cost);
    EXPECT_FALSE(seen.random);
    EXPECT_TRUE(seen.apply);
    const GmDoll* preview = GmDollTestGet(Child(GM_MERC_PREVIEW));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->appearance, uint32_t(MW_APPEARANCE));
    ASSERT_TRUE(GmDollTestGet(Icon(0)));
    EXPECT_EQ(GmDollTestGet(Icon(0))->appearance, uint32_t(MW_APPEARANCE));
    EXPECT_EQ(GmDollTestGet(Icon(1))->appearance, 0u);
    Pick(1);
    EXPECT_EQ(GmMercenaryTestGetState(m_window).selected, 1);
    seen = Seen();
    EXPECT_EQ(seen.info, Id(GM_MERC_TEXT_CAN_COPY));
    EXPECT_TRUE(seen.spinner);
    EXPECT_TRUE(seen.cost);
    EXPECT_TRUE(seen.random);
    EXPECT_FALSE(seen.apply);
    // Back to the mercenary: its dismissal is offered again.
    Pick(0);
    seen = Seen();
    EXPECT_EQ(seen.info, Named(GM_MERC_TEXT_NAMED, u"Merc One"));
    EXPECT_FALSE(seen.random);
    EXPECT_TRUE(seen.apply);
    // Now the character is the mercenary of slot 2: no second copy.
    Mercenary(2, MW_APPEARANCE, u"Own Character");
    Pick(1);
    seen = Seen();
    EXPECT_EQ(seen.info, Id(GM_MERC_TEXT_ALREADY));
    EXPECT_FALSE(seen.spinner);
    EXPECT_FALSE(seen.cost);
    EXPECT_FALSE(seen.random);
    EXPECT_FALSE(seen.apply);
}

// The spinner steps through the fourteen chatters and wraps at both ends; "Random" makes
// the present character the selected slot's mercenary with that chatter.
TEST_F(GmMercenaryWndTest, ChatterSpinsAndRandomMakesTheMercenary) {
    Features(2, 0, 0);
    Open();
    EXPECT_EQ(Coded(Child(GM_MERC_COST)), Id(93735));
    const struct {
        uint32_t notify, chatter, text;
    } steps[] = {
        {GM_MERC_SPIN_DOWN, 13, 93911}, {GM_MERC_SPIN_UP, 0, 93735}, {GM_MERC_SPIN_UP, 1, 93751},
        {GM_MERC_SPIN_DOWN, 0, 93735},  {GM_MERC_SPIN_DOWN, 13, 93911},
        {GM_MERC_SPIN_DOWN, 12, 93895}, {GM_MERC_SPIN_DOWN, 11, 93943},
        {GM_MERC_SPIN_DOWN, 10, 93927}, {GM_MERC_SPIN_DOWN, 9, 93879},
    };
    for (const auto& step : steps) {
        Spin(step.notify);
        EXPECT_EQ(GmMercenaryTestGetState(m_window).chatter, step.chatter);
        EXPECT_EQ(Coded(Child(GM_MERC_COST)), Id(step.text)) << step.chatter;
    }
    Pick(1);
    Clear();
    Click(GM_MERC_RANDOM);
    // Outside an outpost only the chatter goes (chatter 9 is sent as 10).
    ASSERT_EQ(gm_test::R().values.size(), 1u);
    EXPECT_EQ(Sent(0), (std::vector<uintptr_t>{0x55, ConstCharGetMercenaryHero(1), 10}));
    EXPECT_EQ(GmMercenaryTestGetState(m_window).selected, 1);
}

// Apply opens the dismissal, which needs the exact name (blank runs collapsed); confirmed,
// the mercenary is dismissed (in an outpost the hero leaves the party first).
TEST_F(GmMercenaryWndTest, DismissNeedsTheTypedName) {
    Features(1, 0, 0);
    EnterMap(gm_feed::GAME_FEED_OUTPOST);
    Mercenary(0, MW_APPEARANCE, u"Merc One");
    Open();
    Click(GM_MERC_APPLY);
    const FrameId dialog = Child(GM_MERC_DISMISS);
    ASSERT_TRUE(dialog);
    TArray<char16_t> coded;
    FrameSendMessage(FrameGetChild(dialog, UI_CH_DELETE_CHILD_TEXT), CTL_TEXT_MSG_GET_CODED_TEXT,
                     nullptr, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), Named(GM_MERC_TEXT_DISMISS_ASK, u"Merc One"));
    const FrameId edit = FrameGetChild(dialog, UI_CH_DELETE_CHILD_EDIT);
    const FrameId remove = FrameGetChild(dialog, UI_CH_DELETE_CHILD_DELETE);
    const struct {
        const char16_t* typed;
        bool matches;
    } cases[] = {{u"Merc On", false}, {u"Merc Onee", false}, {u"Merc   One", true},
                 {u"MercOne", false}, {u"Merc One", true}};
    for (const auto& c : cases) {
        CtlEditSetText(edit, u"");
        for (const char16_t* ch = c.typed; *ch; ++ch) {
            FrameCharMsg msg{*ch, 0, 0};
            FrameMsgSendToClasses(FrameFromId(edit), FRAME_MSG_CHAR, &msg, nullptr);
        }
        EXPECT_EQ(FrameIsEnabled(remove), c.matches);
    }
    Clear();
    FrameNotifyParent(remove, CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    const uintptr_t hero = ConstCharGetMercenaryHero(0);
    ASSERT_EQ(gm_test::R().values.size(), 2u);
    EXPECT_EQ(Sent(0), (std::vector<uintptr_t>{0x1e, hero}));
    EXPECT_EQ(Sent(1), (std::vector<uintptr_t>{0x55, hero, 0}));
}

#endif
