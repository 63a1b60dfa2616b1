// The stylist dialog as the game view's "HairStyle" row opens it, over the real character,
// item, mission and account clients: the strips' sizes and selections, the wrap rule of
// every way a part is set, the sex change, the scale's height, the preview's equipment
// and fade, the cost text and Apply, and what Apply's boxes send.
#include "../Controls/GmDollNoComposite.h"
#include "../GmViewTestFixture.h"

#include "Base/Rtl/File.h"
#include "Kv/Account/Cli/AcctCliContext.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/Game/Style/GmHairStyle.h"
#include "Kv/Ui/Game/Style/GmStylist.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t STYLIST_ROW = 15; // "HairStyle" among the game view's floating dialogs

// An appearance word by hand: face bits 15..19, hair colour 10..14, hair style 24..29,
// profession 20..23, height 1..4, sex bit 0, skin colour 5..9.
constexpr uint32_t StylistWord(uint32_t profession, uint32_t sex, uint32_t face, uint32_t hairColor,
                               uint32_t hair, uint32_t skin, uint32_t height) {
    return face << 15 | hairColor << 10 | hair << 24 | profession << 20 | height << 1 | sex |
           skin << 5;
}

uint32_t s_stylistLook = 0;
bool s_stylistHasLook = true;
bool StylistLook(CharCliLookSummary* summary) {
    summary->appearance = s_stylistLook;
    return s_stylistHasLook;
}

std::vector<std::vector<uintptr_t>>& StylistSent() {
    static std::vector<std::vector<uintptr_t>> sent;
    return sent;
}
void StylistSend(const uintptr_t* values, uint32_t count) {
    StylistSent().emplace_back(values, values + count);
}

std::vector<uint32_t> s_stylistRandom;
uint32_t StylistRandom() {
    const uint32_t r = s_stylistRandom.front();
    s_stylistRandom.erase(s_stylistRandom.begin());
    return r;
}

std::u16string StylistMl(FrameId text) {
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(text, &coded);
    std::u16string out(coded.Ptr(), coded.Count());
    while (!out.empty() && !out.back())
        out.pop_back();
    return out;
}

} // namespace

class GmStylistTest : public GmViewTestBase {
protected:
    void SetUp() override {
        PropRegisterCreateProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_ACCOUNT_CLI, AccountCliContextDestroy);
        GmViewTestBase::SetUp();
        s_stylistLook = 0;
        s_stylistHasLook = true;
        s_stylistRandom.clear();
        StylistSent().clear();
        CharCliSetLookSummaryProc(StylistLook);
        CharMsgTestSetSend(StylistSend);
        GmDollTestSetCalls(GmDollTestNoComposite());
        GmHairStyleTestSetRandom(StylistRandom);
        ItemCliTestReset();
        MissionCliTestSetGameMaster(false);
    }
    void Restore() override {
        CharCliSetLookSummaryProc(nullptr);
        CharMsgTestSetSend(nullptr);
        GmDollTestSetCalls(nullptr);
        GmHairStyleTestSetRandom(nullptr);
        ItemCliTestReset();
        MissionCliTestSetGameMaster(false);
    }
    // {feature, granted, used}, ascending by feature.
    static void Credits(uint32_t style, uint32_t sex) {
        AccountCliContextGet()->features.Clear();
        if (style)
            AccountCliContextGet()->features.Add({GM_HAIR_FEATURE_STYLE, style, 0});
        if (sex)
            AccountCliContextGet()->features.Add({GM_HAIR_FEATURE_SEX, sex + 2, 2});
    }
    FrameId Open(uint32_t look) {
        s_stylistLook = look;
        if (!m_view)
            View();
        m_dialog = GmViewDialogShow(m_view, STYLIST_ROW, true, nullptr);
        Turn();
        return m_dialog;
    }
    FrameId Child(int32_t code) const { return FrameGetChild(m_dialog, code); }
    uint32_t Icons(int32_t strip) const { return GmHairStyleTestGetIconCount(Child(strip)); }
    const GmDoll& Doll(FrameId frame) const {
        const GmDoll* doll = GmDollTestGet(frame);
        EXPECT_TRUE(doll);
        static const GmDoll s_none = GmDoll();
        return doll ? *doll : s_none;
    }
    const GmDoll& Preview() const { return Doll(Child(GM_HAIR_CHILD_PREVIEW)); }
    // The index whose icon wears the selected background.
    uint32_t Selected(int32_t strip) const {
        uint32_t selected = ~0u;
        for (uint32_t i = 0; i < Icons(strip); ++i) {
            const GmDoll& icon = Doll(GmHairStyleTestGetIcon(Child(strip), i));
            if (icon.background && icon.background->goal[1] == 0xF0) {
                EXPECT_EQ(selected, ~0u) << "two selected icons in strip " << strip;
                selected = i;
            }
        }
        return selected;
    }
    bool ApplyEnabled() const { return FrameIsEnabled(Child(GM_HAIR_CHILD_APPLY)); }
    bool CostShown() const { return FrameIsShown(Child(GM_HAIR_CHILD_COST)); }
    std::u16string CostText() const { return StylistMl(Child(GM_HAIR_CHILD_COST)); }
    void Choose(int32_t strip, uint32_t index) {
        Notify(Child(strip), GM_HAIR_PICKER_NOTIFY_CHOSEN,
               reinterpret_cast<const void*>(uintptr_t(index)));
    }
    void Slide(uint32_t value) {
        Notify(Child(GM_HAIR_CHILD_SIZE), CTL_SLIDER_NOTIFY_CHANGED,
               reinterpret_cast<const void*>(uintptr_t(value)));
    }
    static uint32_t Field(uint32_t word, uint32_t field) {
        return CharCliAppearanceDecode(field, word);
    }

    FrameId m_dialog = 0;
};

TEST_F(GmStylistTest, OpensOnTheCurrentLookWithApplyDisabled) {
    // Profession 1, sex 0, face 3, hair colour 4, hair style 0, skin 6, height 9 (scale 1).
    const uint32_t look = StylistWord(1, 0, 3, 4, 0, 6, 9);
    Open(look);
    ASSERT_TRUE(m_dialog);
    EXPECT_TRUE(FrameHasClass(m_dialog, GmHairStyleFrameProc)) << "the row's procedure";
    // Highest indexes of profession 1, sex 0: face 9 + 7 + 8 - 1, hair style 26 - 1,
    // hair colour 24 - 1, skin colour 22 - 1; a strip holds 0..highest.
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_FACE), 24u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_STYLE), 26u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_COLOR), 24u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_SKIN_COLOR), 22u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 3u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_COLOR), 4u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_STYLE), 0u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_SKIN_COLOR), 6u);
    uintptr_t scale = 99;
    FrameSendMessage(Child(GM_HAIR_CHILD_SIZE), CTL_SLIDER_MSG_GET_VALUE, nullptr, &scale);
    EXPECT_EQ(scale, 1u) << "height 9 is scale (9 - 8) mod 16";
    EXPECT_EQ(Preview().appearance, look);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CostShown());
    EXPECT_EQ(StylistMl(Child(GM_HAIR_CHILD_INFO)), Id(87739)) << "no credits";

    // Each strip's icon c shows the look with its part set to c; the hair-colour icons
    // show hair style 0 of profession 1, sex 0 as style 3.
    const FrameId colorIcon = GmHairStyleTestGetIcon(Child(GM_HAIR_CHILD_PICK_HAIR_COLOR), 7);
    EXPECT_EQ(Doll(colorIcon).appearance, StylistWord(1, 0, 3, 7, 3, 6, 9));
    const FrameId faceIcon = GmHairStyleTestGetIcon(Child(GM_HAIR_CHILD_PICK_FACE), 23);
    EXPECT_EQ(Doll(faceIcon).appearance, StylistWord(1, 0, 23, 4, 0, 6, 9));
    const FrameId hairIcon = GmHairStyleTestGetIcon(Child(GM_HAIR_CHILD_PICK_HAIR_STYLE), 25);
    EXPECT_EQ(Doll(hairIcon).appearance, StylistWord(1, 0, 3, 4, 25, 6, 9));

    // Choosing and choosing back: the cost comes and goes with the change.
    Choose(GM_HAIR_CHILD_PICK_FACE, 5);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 5u);
    EXPECT_EQ(Preview().appearance, StylistWord(1, 0, 5, 4, 0, 6, 9));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(CostText(), Id(87541));
    Choose(GM_HAIR_CHILD_PICK_FACE, 3);
    EXPECT_FALSE(ApplyEnabled());
    EXPECT_FALSE(CostShown());
    Slide(0);
    EXPECT_EQ(Preview().appearance, StylistWord(1, 0, 3, 4, 0, 6, 8)) << "scale 0 is height 8";
    EXPECT_TRUE(ApplyEnabled());
    Slide(1);
    EXPECT_FALSE(ApplyEnabled());

    Click(Child(GM_HAIR_CHILD_CANCEL));
    Turn();
    EXPECT_FALSE(FrameIsValid(m_dialog));
    EXPECT_TRUE(StylistSent().empty());
}

TEST_F(GmStylistTest, EveryWayOfSettingWrapsAtOnePastTheHighest) {
    // Profession 1, sex 1: face highest 30, hair style 28, hair colour 23, skin colour 21.
    Open(StylistWord(1, 1, 2, 2, 2, 2, 0));
    struct Case {
        int32_t strip;
        uint32_t index, selected;
    };
    const Case cases[] = {
        {GM_HAIR_CHILD_PICK_FACE, 30, 30},      {GM_HAIR_CHILD_PICK_FACE, 31, 0},
        {GM_HAIR_CHILD_PICK_FACE, 32, 30},      {GM_HAIR_CHILD_PICK_FACE, ~0u, 30},
        {GM_HAIR_CHILD_PICK_HAIR_STYLE, 29, 0}, {GM_HAIR_CHILD_PICK_HAIR_STYLE, 30, 28},
        {GM_HAIR_CHILD_PICK_HAIR_COLOR, 24, 0}, {GM_HAIR_CHILD_PICK_HAIR_COLOR, 23, 23},
        {GM_HAIR_CHILD_PICK_SKIN_COLOR, 22, 0}, {GM_HAIR_CHILD_PICK_SKIN_COLOR, 23, 21},
    };
    for (const Case& c : cases) {
        Choose(c.strip, c.index);
        EXPECT_EQ(Selected(c.strip), c.selected) << c.strip << " " << c.index;
    }
    // Random: r mod the chapters' sum of each part; the sums of hair colour (8 + 8 + 16)
    // and skin colour (8 + 7 + 8) pass the totals, so the wrap rule follows.
    // Order: face, hair colour, hair style, skin colour.
    s_stylistRandom = {31 + 5 * 31, 24, 29 * 3 + 4, 23 + 22};
    Click(Child(GM_HAIR_CHILD_RANDOM));
    EXPECT_TRUE(s_stylistRandom.empty());
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 0u) << "(31 + 155) mod 31";
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_COLOR), 0u) << "24 = highest + 1";
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_STYLE), 4u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_SKIN_COLOR), 0u) << "22 = highest + 1";
    EXPECT_EQ(Preview().appearance, StylistWord(1, 1, 0, 0, 4, 0, 0));
    s_stylistRandom = {30, 31, 28, 21};
    Click(Child(GM_HAIR_CHILD_RANDOM));
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 30u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_COLOR), 23u) << "31 is past highest + 1";
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_STYLE), 28u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_SKIN_COLOR), 21u);
    EXPECT_EQ(Field(Preview().appearance, CHAR_APPEARANCE_HEIGHT), 0u) << "Random keeps the scale";
}

TEST_F(GmStylistTest, SexChangeResizesTheStripsClampsAndCostsTheSexCredit) {
    Credits(2, 1);
    // Profession 1, sex 1, face 30 (the highest for sex 1), hair style 28.
    const uint32_t look = StylistWord(1, 1, 30, 3, 28, 4, 2);
    Open(look);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_FACE), 31u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_STYLE), 29u);
    const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, 2),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, 1),
                                TEXT_PARAM_END};
    TextWordArray words;
    EXPECT_EQ(StylistMl(Child(GM_HAIR_CHILD_INFO)),
              std::u16string(TextEncodeIdParamsTo(&words, 87540, params)));

    Click(Child(GM_HAIR_CHILD_GENDER));
    // Sex 0: face highest 23, hair style 25; the chosen indexes clamp to them.
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_FACE), 24u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_STYLE), 26u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_COLOR), 24u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 23u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_STYLE), 25u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_COLOR), 3u);
    EXPECT_EQ(Preview().appearance, StylistWord(1, 0, 23, 3, 25, 4, 2));
    // The strips show the other sex at the neutral height.
    const FrameId skinIcon = GmHairStyleTestGetIcon(Child(GM_HAIR_CHILD_PICK_SKIN_COLOR), 9);
    EXPECT_EQ(Doll(skinIcon).appearance, StylistWord(1, 0, 30, 3, 28, 9, 0));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(CostText(), Id(87542));

    // Back to sex 1: the strips grow again, the clamped choices stay and still differ.
    Click(Child(GM_HAIR_CHILD_GENDER));
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_FACE), 31u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 23u);
    EXPECT_EQ(Preview().appearance, StylistWord(1, 1, 23, 3, 25, 4, 2));
    EXPECT_EQ(CostText(), Id(87541));
    Choose(GM_HAIR_CHILD_PICK_FACE, 30);
    Choose(GM_HAIR_CHILD_PICK_HAIR_STYLE, 28);
    EXPECT_FALSE(ApplyEnabled());
    Click(Child(GM_HAIR_CHILD_CANCEL));
    Turn();

    // A choice of exactly one past the new highest index clamps too (it does not wrap).
    Open(StylistWord(1, 1, 24, 3, 26, 4, 2));
    Click(Child(GM_HAIR_CHILD_GENDER));
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 23u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_STYLE), 25u);
    Click(Child(GM_HAIR_CHILD_CANCEL));
    Turn();

    // The sex change alone is a change, with choices both sexes have.
    Open(StylistWord(1, 1, 3, 3, 3, 3, 2));
    EXPECT_FALSE(ApplyEnabled());
    Click(Child(GM_HAIR_CHILD_GENDER));
    EXPECT_EQ(Preview().appearance, StylistWord(1, 0, 3, 3, 3, 3, 2));
    EXPECT_TRUE(ApplyEnabled());
    EXPECT_TRUE(CostShown());
    EXPECT_EQ(CostText(), Id(87542));
}

TEST_F(GmStylistTest, CostTextFollowsTheCreditsLeft) {
    struct Case {
        uint32_t style, sex, text;
    };
    const Case cases[] = {{1, 0, 87541}, {1, 3, 87541}, {0, 1, 87542}, {0, 0, 87541}};
    for (const Case& c : cases) {
        Credits(c.style, c.sex);
        Open(StylistWord(2, 0, 1, 1, 1, 1, 0));
        Choose(GM_HAIR_CHILD_PICK_SKIN_COLOR, 2);
        EXPECT_EQ(CostText(), Id(c.text)) << c.style << " " << c.sex;
        Click(Child(GM_HAIR_CHILD_CANCEL));
        Turn();
    }
}

TEST_F(GmStylistTest, ApplyAsksWithTheRightTextOrInformsAndSendsOnlyWhenConfirmed) {
    RecordSounds();
    struct Case {
        bool gameMaster, sexChange;
        uint32_t style, sex;
        uint32_t text; // 87741: the information box, nothing can be sent
    };
    const Case cases[] = {
        {false, false, 1, 0, 87543}, {false, true, 1, 1, 87544},  {false, false, 0, 1, 87544},
        {false, true, 1, 0, 87741},  {false, false, 0, 0, 87741}, {true, false, 0, 0, 87544},
        {true, true, 0, 0, 87544},   {true, false, 1, 0, 87543},
    };
    const uint32_t look = StylistWord(3, 0, 2, 2, 2, 2, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameMaster << c.sexChange << c.style << c.sex);
        MissionCliTestSetGameMaster(c.gameMaster);
        Credits(c.style, c.sex);
        StylistSent().clear();
        Open(look);
        if (c.sexChange)
            Click(Child(GM_HAIR_CHILD_GENDER));
        Choose(GM_HAIR_CHILD_PICK_HAIR_STYLE, 6);
        Slide(9);
        Click(Child(GM_HAIR_CHILD_APPLY));
        const FrameId box = Child(GM_HAIR_CHILD_MSG_BOX);
        ASSERT_TRUE(box);
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(At(box, {DLG_MSG_CHILD_MESSAGE}), &coded);
        EXPECT_EQ(std::u16string(coded.Ptr()), Id(c.text));
        if (c.text == 87741) {
            const FrameId ok = At(box, {DLG_MSG_CHILD_BTN5});
            ASSERT_TRUE(ok);
            EXPECT_FALSE(At(box, {DLG_MSG_CHILD_BTN6}));
            Click(ok);
            Turn();
            EXPECT_TRUE(StylistSent().empty());
            EXPECT_TRUE(FrameIsValid(m_dialog));
            Click(Child(GM_HAIR_CHILD_CANCEL));
            Turn();
            continue;
        }
        const FrameId yes = At(box, {DLG_MSG_CHILD_BTN6});
        ASSERT_TRUE(yes);
        Click(yes);
        Turn();
        ASSERT_EQ(StylistSent().size(), 1u);
        const uint32_t sent = StylistWord(3, c.sexChange ? 1 : 0, 2, 2, 6, 2, 1);
        EXPECT_EQ(StylistSent()[0], (std::vector<uintptr_t>{0x54, sent}));
        EXPECT_FALSE(FrameIsValid(m_dialog)) << "the dialog ends after the change";
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(0x1023876, path);
    EXPECT_EQ(Sounds(), std::vector<std::u16string>{path});
}

TEST_F(GmStylistTest, PreviewFadesForOneSecondAndTheScaleDoesNotRestartIt) {
    Open(StylistWord(1, 0, 1, 1, 1, 1, 0));
    const FrameId preview = Child(GM_HAIR_CHILD_PREVIEW);
    // Let the opening fade end.
    for (int i = 0; i < 70; ++i)
        Turn(GM_HAIR_FADE_TICK);
    EXPECT_LT(GmHairStyleTestGetFadeClock(preview), 0.0f);
    ASSERT_TRUE(Preview().background);
    EXPECT_EQ(Preview().background->alpha, 1.0f);

    Choose(GM_HAIR_CHILD_PICK_FACE, 4);
    EXPECT_EQ(GmHairStyleTestGetFadeClock(preview), 0.0f);
    EXPECT_EQ(Preview().background->alpha, 0.0f);
    for (int i = 0; i < 30; ++i)
        Turn(GM_HAIR_FADE_TICK);
    const float half = GmHairStyleTestGetFadeClock(preview);
    EXPECT_NEAR(half, 30 * GM_HAIR_FADE_TICK, 1e-4);
    Slide(12);
    EXPECT_EQ(Field(Preview().appearance, CHAR_APPEARANCE_HEIGHT), 4u) << "(12 - 8) mod 16";
    EXPECT_EQ(GmHairStyleTestGetFadeClock(preview), half) << "the scale leaves the fade running";
    EXPECT_NEAR(Preview().background->alpha, half, 1e-4);
    // 60 ticks of 0.01666 s fall short of the second; the 61st ends the fade.
    for (int i = 30; i < 60; ++i)
        Turn(GM_HAIR_FADE_TICK);
    EXPECT_GE(GmHairStyleTestGetFadeClock(preview), 0.0f);
    EXPECT_LT(Preview().background->alpha, 1.0f);
    Turn(GM_HAIR_FADE_TICK);
    EXPECT_LT(GmHairStyleTestGetFadeClock(preview), 0.0f);
    EXPECT_EQ(Preview().background->alpha, 1.0f);

    // The strips fade their icons the same way after a new base word.
    const FrameId strip = Child(GM_HAIR_CHILD_PICK_HAIR_COLOR);
    FrameSendMessage(strip, GM_HAIR_PICKER_MSG_SET_BASE,
                     reinterpret_cast<const void*>(uintptr_t(StylistWord(1, 0, 2, 2, 2, 2, 0))),
                     nullptr);
    const FrameId icon = GmHairStyleTestGetIcon(strip, 5);
    EXPECT_EQ(Doll(icon).background->alpha, 0.0f);
    for (int i = 0; i < 60; ++i)
        Turn(GM_HAIR_FADE_TICK);
    EXPECT_GE(GmHairStyleTestGetFadeClock(strip), 0.0f);
    Turn(GM_HAIR_FADE_TICK);
    EXPECT_LT(GmHairStyleTestGetFadeClock(strip), 0.0f);
    EXPECT_EQ(Doll(icon).background->alpha, 1.0f);
}

TEST_F(GmStylistTest, PreviewWearsTheEquipmentWithHeadgearHiddenUntilAsked) {
    const uint32_t inventory = 3;
    ItemCliTestSetInventory(inventory);
    const uint32_t hat = ItemCliItemTypeGetEquipSlot(45), helm = ItemCliItemTypeGetEquipSlot(16);
    ASSERT_LT(hat, 9u);
    ASSERT_LT(helm, 9u);
    for (uint32_t slot = 0; slot < 9; ++slot) {
        ItemCliTestAdd(100 + slot, 2, 1);
        ItemCliTestEquip(slot, 100 + slot, slot != 3);
    }
    CharCliContextGet()->equipVisibility = 0x20; // slot 7 shown, slot 8 not
    Open(StylistWord(1, 0, 1, 1, 1, 1, 0));
    const GmDoll& doll = Preview();
    for (uint32_t slot = 0; slot < 9; ++slot) {
        const bool empty = slot == hat || slot == helm || slot == 3 || slot == 8;
        EXPECT_EQ(doll.slotItems[slot], empty ? 0u : 100 + slot) << "slot " << slot;
    }
    Click(Child(GM_HAIR_CHILD_HELM));
    for (uint32_t slot = 0; slot < 9; ++slot) {
        const bool empty = slot == 3 || slot == 8;
        EXPECT_EQ(Preview().slotItems[slot], empty ? 0u : 100 + slot) << "shown, slot " << slot;
    }
    Click(Child(GM_HAIR_CHILD_HELM));
    EXPECT_EQ(Preview().slotItems[hat], 0u);
    EXPECT_EQ(Preview().slotItems[helm], 0u);
    // The slider at its present value changes nothing; another value refreshes the
    // preview (and so reads the equipment again).
    ItemCliTestEquip(1, 0, true);
    Slide(8);
    EXPECT_EQ(Preview().slotItems[1], 101u);
    Slide(9);
    EXPECT_EQ(Preview().slotItems[1], 0u);
    // An equipment change refreshes the preview.
    ItemCliTestEquip(0, 0, true);
    const uint32_t words[4] = {inventory, 100, 0, 0};
    FrameBroadcast(UI_MSG_ITEM_UNEQUIP, words, nullptr);
    EXPECT_EQ(Preview().slotItems[0], 0u);
}

TEST_F(GmStylistTest, ServerValuesOutsideTheTablesClampOrFallBack) {
    // Face 24 and hair colour 30 are past profession 1's highest indexes (23, 23): the
    // highest is chosen, not the wrap's 0.
    Open(StylistWord(1, 0, 24, 30, 2, 2, 0));
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 23u);
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_HAIR_COLOR), 23u);
    Click(Child(GM_HAIR_CHILD_CANCEL));
    Turn();
    Logged();
    // A profession the tables lack: one choice per strip, a log line, no assertion.
    Open(StylistWord(12, 0, 5, 5, 5, 5, 0));
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_FACE), 1u);
    EXPECT_EQ(Icons(GM_HAIR_CHILD_PICK_HAIR_STYLE), 1u);
    EXPECT_NE(Logged().find("has profession 12, which has no choices"), std::string::npos);
    s_stylistRandom = {7, 7, 7, 7};
    Click(Child(GM_HAIR_CHILD_RANDOM));
    EXPECT_EQ(Selected(GM_HAIR_CHILD_PICK_FACE), 0u);
}
