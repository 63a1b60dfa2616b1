// The district selector: its tables, the entries it offers (counts known or not, home
// and international entries, the walk for anything reachable), and on the recording
// back end its choices, confirmation, travel and wait bits.
#include "UiCtlTest.h"
#include "UiCtlTestText.h"

#include "Engine/Controls/Ctl.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Controls/UiCtlDistrict.h"
#include "Kv/Ui/UiContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace {

using E = UiDistrictEntry;
constexpr uint32_t ANY = UI_DISTRICT_ENTRY_ANY;
constexpr uint32_t NUM = UI_DISTRICT_ENTRY_NUMBERED;
constexpr uint32_t OTHER = UI_DISTRICT_ENTRY_OTHER;
const E s_districtOther{TERRITORIES, 18, OTHER, 0};

// Known counts of mission 100, by territory and language; unknown elsewhere.
std::map<std::pair<int32_t, uint32_t>, uint32_t> s_districtCounts;
bool UiDistrictTestCount(uint32_t mission, int32_t territory, uint32_t language, uint32_t* count) {
    bool known = false;
    for (auto& [key, value] : s_districtCounts) {
        if (mission == 100 && key.first == territory) {
            known = true;
            if (key.second == language)
                *count = value;
        }
    }
    if (known && !s_districtCounts.count({territory, language}))
        *count = 0;
    return known;
}

std::vector<E> UiDistrictTestEntries(const UiDistrictEntryInputs& in) {
    E entries[64];
    uint32_t count = UiDistrictBuildEntries(in, entries, 64);
    return std::vector<E>(entries, entries + std::min(count, 64u));
}

UiDistrictEntryInputs UiDistrictTestInputs(UiDistrict current, int32_t account) {
    UiDistrictEntryInputs in{};
    in.current = current;
    in.shown = current;
    in.uiLanguage = 2;
    in.accountTerritory = account;
    in.count = UiDistrictTestCount;
    in.homeTerritory = 0;
    in.homeLanguage = 0;
    return in;
}

} // namespace

TEST(UiDistrictTables, RegionsLanguagesAndEntryValues) {
    const std::pair<int32_t, uint32_t> regions[] = {{0, 0}, {6, 1}, {5, 2},  {1, 3}, {3, 3},
                                                    {4, 3}, {2, 4}, {-2, 5}, {7, 6}, {-1, 6}};
    for (auto [territory, region] : regions)
        EXPECT_EQ(UiDistrictRegionOf(territory), region) << territory;
    const std::tuple<uint32_t, uint32_t, int32_t> back[] = {
        {0, 9, 0}, {1, 0, 6},           {2, 0, 5}, {3, 1, 1},  {3, 6, 3},
        {3, 8, 4}, {3, 7, TERRITORIES}, {4, 3, 2}, {5, 0, -2}, {6, 0, TERRITORIES}};
    for (auto [region, language, territory] : back)
        EXPECT_EQ(UiDistrictRegionTerritory(region, language), territory)
            << region << " " << language;
    EXPECT_EQ((std::vector<uint32_t>{UiDistrictRegionName(0), UiDistrictRegionName(1),
                                     UiDistrictRegionName(3), UiDistrictRegionName(4),
                                     UiDistrictRegionName(5)}),
              (std::vector<uint32_t>{68161, 68162, 68162, 68163, 68164}));
    const std::tuple<int32_t, uint32_t, uint32_t> shown[] = {
        {1, 0, 1}, {3, 0, 6}, {4, 0, 8}, {5, 0, 7}, {6, 0, 7}, {2, 9, 9}, {0, 0, 0}, {-2, 0, 0}};
    for (auto [territory, language, expected] : shown)
        EXPECT_EQ(UiDistrictShownLanguage(territory, language), expected) << territory;

    // Territory in bits 24..31, language 16..23, type 12..15, instance 0..11.
    EXPECT_EQ(UiDistrictEntryEncode({-2, 0, ANY, 0}), 0xFE000000u);
    EXPECT_EQ(UiDistrictEntryEncode({2, 10, NUM, 4095}), 0x020A3FFFu);
    EXPECT_EQ(UiDistrictEntryEncode(s_districtOther), UI_DISTRICT_ENTRY_OTHER_VALUE);
    EXPECT_EQ(UiDistrictEntryDecode(UI_DISTRICT_ENTRY_OTHER_VALUE), s_districtOther);
    EXPECT_EQ(UiDistrictEntryDecode(0xFE013005), (E{-2, 1, NUM, 5}));
    EXPECT_EQ(UiDistrictEntryDecode(UiDistrictEntryEncode({1, 0, NUM, 4096})).instance, 0u)
        << "the instance keeps 12 bits";
}

// Without counts: the current district, instance 1 and the current one when higher, the
// other languages (0 and the UI language only), the international and other entries.
TEST(UiDistrictEntries, WithoutCountsInAManyLanguageTerritory) {
    s_districtCounts.clear();
    UiDistrictEntryInputs in = UiDistrictTestInputs({100, 2, 3, 2}, 2);
    EXPECT_EQ(UiDistrictTestEntries(in), (std::vector<E>{{2, 3, ANY, 0},
                                                         {2, 3, NUM, 1},
                                                         {2, 3, NUM, 2},
                                                         {2, 0, ANY, 0},
                                                         {2, 2, ANY, 0},
                                                         {-2, 0, ANY, 0},
                                                         s_districtOther}));
    // Counts known: as many instances as the language has, the current one among them.
    s_districtCounts = {{{2, 3}, 3}};
    EXPECT_EQ(UiDistrictTestEntries(in), (std::vector<E>{{2, 3, ANY, 0},
                                                         {2, 3, NUM, 1},
                                                         {2, 3, NUM, 2},
                                                         {2, 3, NUM, 3},
                                                         {2, 0, ANY, 0},
                                                         {2, 2, ANY, 0},
                                                         {-2, 0, ANY, 0},
                                                         s_districtOther}));
    // A known count of 0 still offers instance 1.
    s_districtCounts = {{{2, 0}, 5}};
    in.current.instance = 0;
    in.shown.instance = 0;
    EXPECT_EQ(UiDistrictTestEntries(in)[1], (E{2, 3, NUM, 1}));
    EXPECT_EQ(UiDistrictTestEntries(in)[2], (E{2, 0, ANY, 0}));
    s_districtCounts.clear();
}

TEST(UiDistrictEntries, ShownHomeInternationalAndUnreachable) {
    s_districtCounts.clear();
    // A shown district of another language (or a high instance) joins the list.
    UiDistrictEntryInputs in = UiDistrictTestInputs({100, 0, 0, 1}, 0);
    in.shown = {100, 0, 0, 7};
    EXPECT_EQ(
        UiDistrictTestEntries(in),
        (std::vector<E>{
            {0, 0, ANY, 0}, {0, 0, NUM, 1}, {0, 0, NUM, 7}, {-2, 0, ANY, 0}, s_districtOther}));
    in.shown = {MISSIONS, 0, 0, 7};
    EXPECT_EQ(UiDistrictTestEntries(in).size(), 4u) << "no mission: not shown";

    // In the international district: the home district from the preferences...
    in = UiDistrictTestInputs({100, -2, 0, 0}, 2);
    in.homeTerritory = 2;
    in.homeLanguage = 10;
    std::vector<E> got = UiDistrictTestEntries(in);
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[got.size() - 2], (E{2, 10, ANY, 0}));
    EXPECT_EQ(got.back(), s_districtOther);
    // ... unless they are unusable: the account's territory in the UI language.
    const std::pair<int32_t, uint32_t> bad[] = {{2, 11}, {7, 0}, {5, 0}, {0, 3}, {-1, 0}};
    for (auto [territory, language] : bad) {
        in.homeTerritory = territory;
        in.homeLanguage = language;
        got = UiDistrictTestEntries(in);
        EXPECT_EQ(got[got.size() - 2], (E{2, 2, ANY, 0})) << territory << " " << language;
    }

    // An account of territory 5 reaches nothing else: no international, no other entry.
    in = UiDistrictTestInputs({100, 5, 0, 1}, 5);
    EXPECT_EQ(UiDistrictTestEntries(in), (std::vector<E>{{5, 0, ANY, 0}, {5, 0, NUM, 1}}));

    // An outpost of the international district lists only its own.
    in = UiDistrictTestInputs({100, 0, 0, 1}, 0);
    in.outpostOfInternational = true;
    EXPECT_EQ(UiDistrictTestEntries(in), (std::vector<E>{{0, 0, ANY, 0}, {0, 0, NUM, 1}}));
}

namespace {

std::vector<std::pair<uint32_t, UiDistrict>> s_districtSeen;

int UiDistrictTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode == 4 && note->notifyId >= FRAME_NOTIFY_EX && note->data)
            s_districtSeen.push_back({note->notifyId, *static_cast<const UiDistrict*>(note->data)});
    } else if (hdr->msgId == UI_MSG_DISTRICT_TRAVEL) {
        s_districtSeen.push_back({UI_MSG_DISTRICT_TRAVEL, *static_cast<const UiDistrict*>(param)});
    }
    return FrameDefProc(hdr, param, result);
}

} // namespace

class UiCtlDistrictTest : public UiCtlTest {
protected:
    void SetUp() override {
        UiCtlTest::SetUp();
        m_text = std::make_unique<UiCtlTestTextContext>();
        DistrictCountsContextCreate();
        UiCtlDistrictTestSetCountProc(UiDistrictTestCount);
        s_districtCounts.clear();
        s_districtSeen.clear();
        KcApiAccountTestSetTerritory(0);
        m_owner = FrameCreate(m_parent, 0, 0, UiDistrictTestParent, nullptr, nullptr);
        FrameSetRect(m_owner, {0, 0}, {600, 600});
        FrameSubscribe(m_owner, UI_MSG_DISTRICT_TRAVEL);
    }
    void TearDown() override {
        FrameDestroy(m_owner);
        UiCtlDistrictTestSetCountProc(nullptr);
        s_districtCounts.clear();
        DistrictCountsContextDestroy();
        m_text.reset();
        UiCtlTest::TearDown();
    }
    FrameId Selector(uint32_t style, const UiDistrict& current) {
        FrameId id = FrameCreate(m_owner, style, 4, UiCtlDistrictFrameProc, nullptr, nullptr);
        FrameSetRect(id, {10, 10}, {300, 30});
        FrameSendMessage(id, UI_CTL_DISTRICT_MSG_SET_CURRENT, &current, nullptr);
        return id;
    }
    static FrameId List(FrameId id) { return FrameGetChild(id, UI_CTL_DISTRICT_CHILD_LIST); }
    static E Selected(FrameId id) {
        FrameId list = List(id);
        return UiDistrictEntryDecode(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)));
    }
    // The player picks the entry.
    static void Choose(FrameId id, const E& entry) {
        FrameId list = List(id);
        uint32_t value = UiDistrictEntryEncode(entry);
        for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i) {
            if (CtlDropListGetItemValue(list, i) == value) {
                CtlDropListSelect(list, i);
                FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT,
                                  reinterpret_cast<const void*>(uintptr_t(i)), nullptr);
                return;
            }
        }
        ADD_FAILURE() << "no entry " << value;
    }
    // The player picks a region in the selection dialog.
    static void PickRegion(FrameId dialog, uint32_t region) {
        FrameId regions = FrameGetChild(dialog, 4);
        for (uint32_t i = 0; i < CtlDropListGetCount(regions); ++i) {
            if (CtlDropListGetItemValue(regions, i) == region) {
                CtlDropListSelect(regions, i);
                FrameNotifyParent(regions, CTL_DROPLIST_NOTIFY_SELECT, nullptr, nullptr);
                return;
            }
        }
        ADD_FAILURE() << "no region " << region;
    }

    std::unique_ptr<UiCtlTestTextContext> m_text;
    FrameId m_owner = 0;
};

TEST_F(UiCtlDistrictTest, TheCurrentDistrictIsShownAndAChoiceReported) {
    FrameId id = Selector(0, {100, 0, 0, 2});
    FrameId list = List(id);
    ASSERT_TRUE(list);
    EXPECT_TRUE(FrameHasClass(list, UiCtlDropListProc));
    EXPECT_EQ(Selected(id), (E{0, 0, NUM, 2}));
    EXPECT_TRUE(FrameIsEnabled(list));
    // The same district again changes nothing.
    UiDistrict same{100, 0, 0, 2};
    uint32_t count = CtlDropListGetCount(list);
    FrameSendMessage(id, UI_CTL_DISTRICT_MSG_SET_CURRENT, &same, nullptr);
    EXPECT_EQ(CtlDropListGetCount(list), count);

    Choose(id, {0, 0, NUM, 1});
    ASSERT_EQ(s_districtSeen.size(), 1u);
    EXPECT_EQ(s_districtSeen[0].first, UI_CTL_DISTRICT_NOTIFY_CHOSEN);
    EXPECT_EQ(s_districtSeen[0].second, (UiDistrict{100, 0, 0, 1}));
    EXPECT_EQ(Selected(id), (E{0, 0, NUM, 1})) << "the chosen district is shown";
    Choose(id, {-2, 0, ANY, 0});
    EXPECT_EQ(s_districtSeen.back().second, (UiDistrict{100, -2, 0, 0}));

    // Counts known: the current language's instances; a numbered district of a language
    // counted 0 is reported as any.
    s_districtCounts = {{{0, 0}, 3}};
    UiDistrict other{100, 0, 0, 3};
    FrameSendMessage(id, UI_CTL_DISTRICT_MSG_SET_CURRENT, &other, nullptr);
    EXPECT_EQ(CtlDropListGetCount(List(id)), 6u) << "any, 1..3, international, other";
    Choose(id, {0, 0, NUM, 2});
    EXPECT_EQ(s_districtSeen.back().second, (UiDistrict{100, 0, 0, 2}));
    s_districtCounts = {{{0, 5}, 3}};
    Choose(id, {0, 0, NUM, 1});
    EXPECT_EQ(s_districtSeen.back().second, (UiDistrict{100, 0, 0, 0}));
}

// With the travel style: a confirmation first (the list waits), "stay" shows the current
// district again, "go" broadcasts the travel and waits for the party's answer.
TEST_F(UiCtlDistrictTest, TravelAsksFirstAndWaitsForTheParty) {
    FrameId id = Selector(UI_CTL_DISTRICT_STYLE_TRAVEL, {100, 0, 0, 1});
    FrameId list = List(id);
    Choose(id, {-2, 0, ANY, 0});
    FrameId confirm = FrameGetChild(id, UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    EXPECT_TRUE(FrameHasClass(confirm, UiCtlDlgProc));
    EXPECT_EQ(FrameGetStyle(confirm) & 0x254000, 0x254000u);
    EXPECT_FALSE(FrameIsEnabled(list));
    EXPECT_TRUE(s_districtSeen.empty());
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_BTN4, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(id), (E{0, 0, NUM, 1})) << "stayed";
    FrameDestroy(confirm);

    Choose(id, {-2, 0, ANY, 0});
    confirm = FrameGetChild(id, UI_CTL_DISTRICT_CHILD_CONFIRM);
    ASSERT_TRUE(confirm);
    FrameNotifyParent(confirm, DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
    ASSERT_EQ(s_districtSeen.size(), 1u);
    EXPECT_EQ(s_districtSeen[0].first, UI_MSG_DISTRICT_TRAVEL);
    EXPECT_EQ(s_districtSeen[0].second, (UiDistrict{100, -2, 0, 0}));
    EXPECT_FALSE(FrameIsEnabled(list)) << "waiting for the travel";
    uint32_t waiting = 1;
    FrameBroadcast(UI_MSG_PARTY_WAITING, &waiting, nullptr);
    EXPECT_FALSE(FrameIsEnabled(list));
    waiting = 0;
    FrameBroadcast(UI_MSG_PARTY_WAITING, &waiting, nullptr);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(id), (E{0, 0, NUM, 1}));
    // The other answers clear the wait as well; a disabled selector keeps the list off.
    Choose(id, {-2, 0, ANY, 0});
    FrameNotifyParent(FrameGetChild(id, UI_CTL_DISTRICT_CHILD_CONFIRM), DLG_MSG_NOTIFY_BTN6,
                      nullptr, nullptr);
    FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(list));
    FrameEnable(id, 0);
    EXPECT_FALSE(FrameIsEnabled(list));
    FrameEnable(id, 1);
    EXPECT_TRUE(FrameIsEnabled(list));
}

// The other-districts entry opens the dialog and the list waits; Cancel shows the current
// district again, OK reports the dialog's district.
TEST_F(UiCtlDistrictTest, OtherDistrictsOpenTheSelectionDialog) {
    FrameId id = Selector(0, {100, 0, 0, 1});
    FrameId list = List(id);
    Choose(id, s_districtOther);
    FrameId dialog = FrameGetChild(id, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(FrameHasClass(dialog, UiCtlDlgProc));
    EXPECT_FALSE(FrameIsEnabled(list));
    EXPECT_TRUE(s_districtSeen.empty());
    // The dialog's lists: the regions a territory-0 account reaches, in their order.
    FrameId regions = FrameGetChild(dialog, 4);
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < CtlDropListGetCount(regions); ++i)
        got.push_back(CtlDropListGetItemValue(regions, i));
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 4, 3, 5}));
    EXPECT_EQ(CtlDropListGetItemValue(regions, CtlDropListGetSelection(regions)), 0u);

    FrameNotifyParent(dialog, UI_CTL_DISTRICT_SELECT_NOTIFY_CANCEL, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Selected(id), (E{0, 0, NUM, 1}));
    FrameDestroy(dialog);

    Choose(id, s_districtOther);
    dialog = FrameGetChild(id, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    // Region 4 (territory 2) chosen in the dialog: its languages, then OK.
    PickRegion(dialog, 4);
    FrameId languages = FrameGetChild(dialog, 3);
    EXPECT_EQ(CtlDropListGetCount(languages), 7u);
    EXPECT_EQ(s_districtSeen.size(), 0u) << "0x49 goes to the selector, which shows it";
    EXPECT_EQ(Selected(id), (E{2, 0, ANY, 0}));
    FrameNotifyParent(FrameGetChild(dialog, 0), CTL_BTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(dialog));
    EXPECT_TRUE(FrameIsEnabled(list));
    ASSERT_EQ(s_districtSeen.size(), 1u);
    EXPECT_EQ(s_districtSeen[0].second, (UiDistrict{100, 2, 0, 0}));
}

using UiCtlDistrictDeathTest = UiCtlDistrictTest;

TEST_F(UiCtlDistrictDeathTest, InvalidDistrictsAreAssertedBeforeTheyLeave) {
    FrameId id = Selector(0, {MISSIONS, 0, 0, 1});
    EXPECT_DEATH(Choose(id, {0, 0, NUM, 1}), "MISSIONS != district.mission");
}

// The list at the origin at its measured size, or as wide as the frame with the stretch
// style; the selector measures as its list. A disabled selector takes a district quietly.
TEST_F(UiCtlDistrictTest, LayoutMeasureAndADisabledStart) {
    for (uint32_t style : {0u, UI_CTL_DISTRICT_STYLE_STRETCH}) {
        FrameId id = Selector(style, {100, 0, 0, 1});
        FrameSetRect(id, {10, 10}, {400, 40});
        Update();
        FrameId list = List(id);
        Coord2f natural = FrameMeasure(list, {400, 0});
        Coord2f pos{-1, -1}, size{0, 0};
        FrameGetClientGeometry(list, &pos, &size, nullptr, nullptr);
        EXPECT_EQ(pos, (Coord2f{0, 0}));
        EXPECT_EQ(size, (Coord2f{style ? 400 : natural.x, natural.y})) << style;
        Coord2f desired{0, 0};
        FrameMeasureMsg measure{400, 40, &desired};
        FrameMsgSendToClasses(F(id), FRAME_MSG_MEASURE, &measure, nullptr);
        EXPECT_EQ(desired, natural);
        FrameDestroy(id);
    }
    FrameId id =
        FrameCreate(m_owner, FRAME_STYLE_DISABLED, 4, UiCtlDistrictFrameProc, nullptr, nullptr);
    EXPECT_FALSE(FrameIsEnabled(List(id)));
    UiDistrict current{100, 0, 0, 1};
    FrameSendMessage(id, UI_CTL_DISTRICT_MSG_SET_CURRENT, &current, nullptr);
    EXPECT_EQ(CtlDropListGetCount(List(id)), 4u);
    FrameEnable(id, 1);
    EXPECT_TRUE(FrameIsEnabled(List(id)));
}

// Opening the list without counts asks for them and waits; their answer opens it again.
TEST_F(UiCtlDistrictTest, OpeningWithoutCountsWaitsForThem) {
    FrameId id = Selector(0, {100, 0, 0, 1});
    FrameId list = List(id);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(list));
    EXPECT_FALSE(FrameIsEnabled(list));
    EXPECT_EQ(DistrictCountsGetState(100, 0), DISTRICT_COUNTS_FRESH) << "asked";
    UiMsgDistrictCounts other{100, 3};
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, &other, nullptr);
    EXPECT_FALSE(FrameIsEnabled(list)) << "another territory's answer";
    UiMsgDistrictCounts counts{100, 0};
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, &counts, nullptr);
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_TRUE(CtlDropListIsOpen(list));
    // Counts asked lately (fresh): the list opens at once, rebuilt, without waiting.
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_TRUE(CtlDropListIsOpen(list));
    EXPECT_TRUE(FrameIsEnabled(list));
}

// With the travel style, choosing the district the player is in asks nothing and reports
// nothing.
TEST_F(UiCtlDistrictTest, TravelToTheDistrictThePlayerIsInDoesNothing) {
    MissionCliTestSetMission(100);
    MissionCliTestSetDistrictLanguage(0);
    MissionCliTestSetDistrict(2);
    FrameId id = Selector(UI_CTL_DISTRICT_STYLE_TRAVEL, {100, 0, 0, 2});
    Choose(id, {0, 0, NUM, 2});
    EXPECT_FALSE(FrameGetChild(id, UI_CTL_DISTRICT_CHILD_CONFIRM));
    EXPECT_TRUE(FrameIsEnabled(List(id)));
    Choose(id, {0, 0, NUM, 1});
    EXPECT_TRUE(FrameGetChild(id, UI_CTL_DISTRICT_CHILD_CONFIRM)) << "elsewhere: asked first";
    EXPECT_TRUE(s_districtSeen.empty());
    MissionCliTestSetDistrict(-1);
    MissionCliTestReset();
}

// The dialog's instance list asks for counts when it opens without fresh ones: the lists
// wait, another mission's or territory's answer is not theirs, the matching one rebuilds
// and opens the list.
TEST_F(UiCtlDistrictTest, TheDialogsInstanceListWaitsForCounts) {
    FrameId id = Selector(0, {100, 0, 0, 1});
    Choose(id, s_districtOther);
    FrameId dialog = FrameGetChild(id, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    FrameId instances = FrameGetChild(dialog, 2), regions = FrameGetChild(dialog, 4);
    const uint32_t shown = CtlDropListGetSelection(instances);
    FrameNotifyParent(instances, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_FALSE(CtlDropListIsOpen(instances));
    EXPECT_FALSE(FrameIsEnabled(instances));
    EXPECT_FALSE(FrameIsEnabled(regions));
    EXPECT_EQ(DistrictCountsGetState(100, 0), DISTRICT_COUNTS_FRESH) << "asked";
    for (UiMsgDistrictCounts other : {UiMsgDistrictCounts{100, 3}, UiMsgDistrictCounts{101, 0}}) {
        FrameBroadcast(UI_MSG_DISTRICT_COUNTS, &other, nullptr);
        EXPECT_FALSE(FrameIsEnabled(instances)) << other.mission << " " << other.key;
    }
    UiMsgDistrictCounts counts{100, 0};
    FrameBroadcast(UI_MSG_DISTRICT_COUNTS, &counts, nullptr);
    EXPECT_TRUE(FrameIsEnabled(instances));
    EXPECT_TRUE(FrameIsEnabled(regions));
    EXPECT_TRUE(CtlDropListIsOpen(instances));
    EXPECT_EQ(CtlDropListGetCount(instances), 2u) << "any, 1: no count arrived";
    EXPECT_EQ(CtlDropListGetSelection(instances), shown);
    // Fresh counts: opening asks nothing more.
    FrameSendMessage(instances, CTL_DROPLIST_MSG_CLOSE, nullptr, nullptr);
    FrameNotifyParent(instances, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(instances));
}

// The dialog: the buttons at the top right, the instance and language lists at the bottom
// right, the region list in the rest; it measures as its widest row over its tallest. The
// international region hides the language list and its width.
TEST_F(UiCtlDistrictTest, TheDialogsLayoutAndMeasure) {
    FrameId id = Selector(0, {100, 0, 0, 1});
    Choose(id, s_districtOther);
    FrameId dialog = FrameGetChild(id, CHILD_SELECTION_DIALOG);
    ASSERT_TRUE(dialog);
    auto rect = [](FrameId frame) {
        Coord2f pos{-1, -1}, size{0, 0};
        FrameGetClientGeometry(frame, &pos, &size, nullptr, nullptr);
        return std::make_pair(pos, size);
    };
    auto measured = [&](int32_t code) {
        return FrameMeasure(FrameGetChild(dialog, code), {500, 0});
    };
    for (bool international : {false, true}) {
        if (international)
            PickRegion(dialog, 5);
        Coord2f desired{0, 0};
        FrameMeasureMsg measure{500, 0, &desired};
        FrameMsgSendToClasses(F(dialog), FRAME_MSG_MEASURE, &measure, nullptr);
        Coord2f ok = measured(0), cancel = measured(1), inst = measured(2), lang = measured(3),
                region = measured(4);
        float lists = inst.x + region.x + (international ? 0 : lang.x);
        EXPECT_EQ(desired,
                  (Coord2f{std::max(ok.x + cancel.x, lists),
                           std::max({inst.y, lang.y, region.y}) + std::max(ok.y, cancel.y)}))
            << international;
        EXPECT_EQ(FrameIsShown(FrameGetChild(dialog, 3)), !international);

        FrameSetRect(dialog, {0, 0}, {500, 200});
        Update();
        const FrameInsets insets = FrameGetInsets(dialog);
        const float w = 500 - insets.left - insets.right, h = 200 - insets.bottom - insets.top;
        EXPECT_EQ(rect(FrameGetChild(dialog, 1)), std::make_pair(Coord2f{w - cancel.x, 0}, cancel));
        EXPECT_EQ(rect(FrameGetChild(dialog, 0)),
                  std::make_pair(Coord2f{w - cancel.x - ok.x, 0}, ok));
        EXPECT_EQ(rect(FrameGetChild(dialog, 2)),
                  std::make_pair(Coord2f{w - inst.x, h - inst.y}, inst));
        float right = w - inst.x;
        if (!international) {
            EXPECT_EQ(rect(FrameGetChild(dialog, 3)),
                      std::make_pair(Coord2f{right - lang.x, h - lang.y}, lang));
            right -= lang.x;
        }
        EXPECT_EQ(rect(FrameGetChild(dialog, 4)),
                  std::make_pair(Coord2f{0, h - region.y}, Coord2f{right, region.y}))
            << international;
    }
}
