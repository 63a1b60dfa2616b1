/*
 * Checks the UI helper functions mostly through tables of inputs and expected answers: refused
 * graphics devices, display mode choice, anchor flags, territory names, preference lists, skill
 * icons and the preferred district. The district tests run on preferences kept in memory by stub
 * seams, and put back the territories and language they set. The message tests start the frame
 * system and let a listening frame answer the state query and record opened addresses. The last
 * test expects bad arguments to stop the process with a given assertion text.
 */
#include "Kv/Ui/UiApi.h"

#include "Base/Services/Url.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiDevice.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// always and once are the expected memberships in two separate tables, the devices always refused
// and those refused once.
struct UiRefusalCase {
    uint32_t vendor;
    uint32_t device;
    bool always;
    bool once;
};

TEST(UiDeviceRefusal, TheTablesListClosedRangesOfTheirVendorOnly) {
    // Rows sit on both sides of a range's ends, since the ends belong to it: 0x7120 and 0x712A are
    // listed, 0x711F and 0x712B are not. Device 0x0020 is listed for vendor 0x10DE but not for
    // 0x10DF or 0x1002, so the vendor has to match as well.
    const UiRefusalCase cases[] = {
        {0x10DE, 0x0020, true, false},  {0x10DE, 0x001F, false, false}, {0x10DE, 0x0021, false, false},
        {0x10DE, 0x0028, true, false},  {0x10DE, 0x002D, true, false},  {0x10DE, 0x002F, true, false},
        {0x10DE, 0x0030, false, false}, {0x10DE, 0x00A0, true, false},  {0x10DF, 0x0020, false, false},
        {0x5333, 0x8A26, true, false},  {0x5333, 0x8A27, false, false}, {0x5333, 0x8D04, true, false},
        {0x1002, 0x4337, false, true},  {0x1002, 0x4C59, false, true},  {0x1002, 0x4C5A, false, true},
        {0x1002, 0x4C5B, false, false}, {0x1002, 0x4C58, false, false}, {0x1002, 0x515A, false, true},
        {0x8086, 0x711F, false, false}, {0x8086, 0x7120, false, true},  {0x8086, 0x712A, false, true},
        {0x8086, 0x712B, false, false}, {0x8086, 0x2572, false, true},  {0x10DE, 0x0100, false, true},
        {0x10DE, 0x011F, false, true},  {0x10DE, 0x0120, false, false}, {0x10DE, 0x014F, false, false},
        {0x10DE, 0x015F, false, true},  {0x10DE, 0x0160, false, false}, {0x1002, 0x0020, false, false},
    };
    // Both tables are asked for every row, so a device that lands in the wrong table fails too.
    for (const UiRefusalCase& c : cases) {
        EXPECT_EQ(UiDeviceIsListed(UiDeviceGetAlwaysRefused(), UI_DEVICE_ALWAYS_REFUSED, c.vendor, c.device),
                  c.always)
            << std::hex << c.vendor << " " << c.device;
        EXPECT_EQ(UiDeviceIsListed(UiDeviceGetRefusedOnce(), UI_DEVICE_REFUSED_ONCE, c.vendor, c.device), c.once)
            << std::hex << c.vendor << " " << c.device;
    }
}

// The last three fields are the expected mode; a refresh of 0 means that no particular rate was
// chosen.
struct UiModeCase {
    const char* name;
    std::vector<UiOfferedMode> offered;
    uint32_t prefX, prefY, prefRefresh;
    bool safe;
    uint32_t width, height, refresh;
};

TEST(UiDeviceMode, TheFullScreenSizeIsThePreferredOneAt24BitsElseSafeMode) {
    // Each entry is width, height, bits and refresh. 1280x1024 at 75 appears twice on purpose, and
    // 1600x1200 exists only at 32 bits.
    const std::vector<UiOfferedMode> adapter = {
        {1280, 1024, 24, 75}, {1280, 1024, 24, 60}, {1280, 1024, 24, 75}, {1600, 1200, 32, 60},
        {1024, 768, 16, 60},  {1024, 768, 24, 0},
    };
    // Size and rate fail differently. 1280x1024 at 85 keeps its size, because that size is offered
    // at 24 bits, but gets refresh 0, because only 75 and 60 are listed. 1600x1200 has no 24-bit
    // entry, so the whole choice falls back to 800x600 with refresh 0, the same answer as safe
    // mode or an empty list.
    const UiModeCase cases[] = {
        {"offered rate", adapter, 1280, 1024, 60, false, 1280, 1024, 60},
        {"second of duplicates", adapter, 1280, 1024, 75, false, 1280, 1024, 75},
        {"rate not listed", adapter, 1280, 1024, 85, false, 1280, 1024, 0},
        {"size only at 32 bits", adapter, 1600, 1200, 60, false, 800, 600, 0},
        {"size only at 16 bits", {{1024, 768, 16, 60}}, 1024, 768, 60, false, 800, 600, 0},
        {"safe mode", adapter, 1280, 1024, 60, true, 800, 600, 0},
        {"no modes", {}, 1280, 1024, 60, false, 800, 600, 0},
    };
    for (const UiModeCase& c : cases) {
        UiDisplayMode mode = UiDeviceChooseMode(c.offered.data(), uint32_t(c.offered.size()), c.prefX, c.prefY,
                                                c.prefRefresh, c.safe);
        EXPECT_EQ(mode.width, c.width) << c.name;
        EXPECT_EQ(mode.height, c.height) << c.name;
        EXPECT_EQ(mode.refresh, c.refresh) << c.name;
    }
}

// A rectangle by position and size. noCentre takes the centre out of the comparison, so that each
// axis must get an edge bit.
struct UiAnchorCase {
    float x, y, w, h;
    bool noCentre;
    uint32_t flags;
};

// On each axis three gaps compete: to the near edge, to the far edge, and between the two centres.
// The centre wins only when strictly smaller, and then the axis has no bit. With x 20 and width 20
// in a parent of 100, the near gap is 20, the far gap 60 and the centre gap |30 - 50| = 20, so the
// tie gives LEFT. The y axis counts up from the bottom, so a small y gives BOTTOM.
TEST(UiApiAnchor, TheNearerEdgeWinsTiesGoNearAndACentredAxisHasNoBit) {
    const float parent[2] = {100, 100};
    const UiAnchorCase cases[] = {
        {10, 10, 20, 20, false, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},
        {70, 70, 20, 20, false, UI_ANCHOR_RIGHT | UI_ANCHOR_TOP},
        {40, 40, 20, 20, false, 0},                                   // centred on both
        {40, 40, 20, 20, true, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},    // ties: the near edges
        {0, 0, 100, 100, false, UI_ANCHOR_LEFT | UI_ANCHOR_BOTTOM},   // centre gap 0 is not below 0
        {30, 5, 20, 10, false, UI_ANCHOR_BOTTOM},                     // x: centre 10 < 30, 50
        {35, 80, 20, 10, false, UI_ANCHOR_TOP},                        // x: centre 5 beats 35 and 45
        {20, 85, 20, 10, false, UI_ANCHOR_LEFT | UI_ANCHOR_TOP},      // x: centre 20 = near 20
    };
    for (const UiAnchorCase& c : cases) {
        const float position[2] = {c.x, c.y};
        const float size[2] = {c.w, c.h};
        EXPECT_EQ(UiCalcAnchorFlags(position, size, parent, c.noCentre), c.flags)
            << c.x << "," << c.y << " " << c.w << "x" << c.h << (c.noCentre ? " no-centre" : "");
    }
}

TEST(UiApiTables, TerritoryNamesAndValueLists) {
    // 5 and 6 share one name and -2 has its own, while the values outside the known set, -1 among
    // them, get the fallback 100298.
    const std::pair<int32_t, uint32_t> names[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579},
                                                  {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298},
                                                  {-3, 100298}};
    for (const auto& [territory, id] : names)
        EXPECT_EQ(UiTerritoryGetNameId(territory), id) << territory;

    const std::pair<uint32_t, uint32_t> lists[] = {{PREF_VALUE_SKILL_LIST_FILTER_RARITY, 3},
                                                   {PREF_VALUE_SKILL_LIST_SORT_METHOD, 8},
                                                   {PREF_VALUE_SKILL_LIST_VIEW_MODE, 3},
                                                   {PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0},
                                                   {PREF_VALUE_CHAT_TAB, 0}};
    for (const auto& [pref, count] : lists) {
        // Both outputs start with values the function should not return, so a preference without a
        // list passes only if the call itself writes null and 0.
        const uint32_t* values = reinterpret_cast<const uint32_t*>(1);
        uint32_t got = 99;
        UiPrefGetValueList(pref, &values, &got);
        EXPECT_EQ(got, count) << pref;
        EXPECT_EQ(values == nullptr, count == 0) << pref;
        // Each list is simply 0, 1, 2 and so on, so a value equals its index.
        for (uint32_t i = 0; i < got; ++i)
            EXPECT_EQ(values[i], i) << pref;
    }
    // The word wiki in the path is not enough: the second address has it there and is refused.
    EXPECT_TRUE(UiUrlIsWiki("https://wiki.example.com/x"));
    EXPECT_FALSE(UiUrlIsWiki("https://www.example.com/wiki"));
}

TEST(UiApiSkill, TheAlternateIconOnlyInTheAlternateRegionAndOnlyWhenThereIsOne) {
    // The skills are searched for in the data instead of being fixed by number. The search stops
    // once one of each kind is found.
    uint32_t withAlt = 0, withoutAlt = 0;
    for (uint32_t skill = 1; skill < SKILLS && (!withAlt || !withoutAlt); ++skill) {
        const ConstSkill* data = ConstSkillGetData(skill);
        // An alternate image equal to the normal icon would let both checks below pass whichever
        // one was returned, so such skills are passed over.
        if (data->image2 && data->image2 != data->icon && !withAlt)
            withAlt = skill;
        if (!data->image2 && data->icon && !withoutAlt)
            withoutAlt = skill;
    }
    ASSERT_TRUE(withAlt);
    MissionCliTestSetAltContent(false);
    EXPECT_EQ(UiSkillGetIcon(withAlt), ConstSkillGetData(withAlt)->icon);
    MissionCliTestSetAltContent(true);
    EXPECT_EQ(UiSkillGetIcon(withAlt), ConstSkillGetData(withAlt)->image2);
    // The data need not hold a skill without an alternate image, so this check is optional, unlike
    // the one for withAlt.
    if (withoutAlt) {
        EXPECT_EQ(UiSkillGetIcon(withoutAlt), ConstSkillGetData(withoutAlt)->icon);
    }
    // The setting outlives this test, so it is put back for those that follow.
    MissionCliTestSetAltContent(false);
}

// The last visited district in the preferences, the client API's territories and the
// mission client's district language.
class UiDistrictPrefsTest : public ::testing::Test {
protected:
    // The seams must be in place before PrefInitialize. Loading reports failure, saving reports
    // success and the timers do nothing, so the preferences start without a stored file and the
    // tests write none.
    void SetUp() override {
        PrefTestReset();
        PrefTestSeams seams = {};
        seams.loadLocal = [](void*) { return false; };
        seams.saveLocal = [](void*) { return true; };
        seams.timerSet = [](float, EventHandler, uint32_t) {};
        seams.timerKill = [](EventHandler, uint32_t) {};
        PrefTestSetSeams(&seams);
        PrefInitialize();
    }
    // The territories and the district language live outside the preferences, so PrefTestReset
    // does not cover them and they are set back to 0 one by one.
    void TearDown() override {
        PrefTestSetSeams(nullptr);
        PrefTestReset();
        KcApiSetTerritory(0);
        KcApiAccountTestSetTerritory(0);
        MissionCliTestSetDistrictLanguage(0);
    }
};

// Inputs are the mission, the two stored preferences, the client API's and the account's
// territory, and the mission client's language. The want fields are signed because the
// international territory is -2.
struct UiDistrictCase {
    const char* name;
    uint32_t mission;
    uint32_t prefTerritory, prefLanguage;
    int32_t territory, accountTerritory;
    uint32_t missionLanguage;
    int32_t wantTerritory, wantLanguage;
};

TEST_F(UiDistrictPrefsTest, TheLastDistrictIsCheckedAgainstTheTerritoryAndTheInternationalMissions) {
    const uint32_t outpost = 0;   // an ordinary mission
    const uint32_t arena = 151;   // mission type 19
    // The territory falls back in steps: a stored 9 with 8 from the client API ends at the
    // account's 2, while a stored 6 is kept. The language is then checked against that territory.
    // For territory 2, a stored 7 gives way to the mission client's 9, but with 11 stored and 1
    // from the mission client neither fits and the result is 0. On mission 151, stored 2 and 3
    // become -2 and 0, while territory 5 stays.
    const UiDistrictCase cases[] = {
        {"kept", outpost, 2, 3, 0, 0, 0, 2, 3},
        {"language the territory lacks: the mission client's", outpost, 2, 7, 0, 0, 9, 2, 9},
        {"both lacking: the territory's for it", outpost, 2, 11, 0, 0, 1, 2, 0},
        {"last district language at the limit", outpost, 2, 10, 0, 0, 0, 2, 10},
        {"territory 7: the client API's", outpost, 7, 4, 2, 0, 0, 2, 4},
        {"both 7 or more: the account's", outpost, 9, 4, 8, 2, 0, 2, 4},
        {"territory 6 is a territory", outpost, 6, 0, 2, 2, 0, 6, 0},
        {"international mission", arena, 2, 3, 0, 1, 0, -2, 0},
        {"international mission, territory kept apart", arena, 5, 0, 0, 5, 0, 5, 0},
    };
    for (const UiDistrictCase& c : cases) {
        // Despite its name, the preference ending in _2 holds the territory; the one without the
        // suffix holds the language.
        PrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE_2, c.prefTerritory);
        PrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE, c.prefLanguage);
        KcApiSetTerritory(c.territory);
        KcApiAccountTestSetTerritory(c.accountTerritory);
        MissionCliTestSetDistrictLanguage(c.missionLanguage);
        // No row expects -9, so an output left unwritten fails.
        int32_t territory = -9, language = -9;
        UiGetMissionDistrictPrefs(c.mission, &territory, &language);
        EXPECT_EQ(territory, c.wantTerritory) << c.name;
        EXPECT_EQ(language, c.wantLanguage) << c.name;
    }
}

// The UI messages the API broadcasts, heard by a frame of the frame system without a
// device.
std::vector<std::string> s_uiApiHeard;
// What the listening frame answers to the state query. SetUp does not reset it, so a test sets it
// before asking.
uint32_t s_uiApiStateAnswer;

// The query arrives with its result already set to UI_STATE_NONE, which is why UiGetState has a
// valid answer when nobody listens. Addresses are copied into strings, so the record does not
// depend on the sender's buffer after the call.
int UiApiListenProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_QUERY_UI_STATE) {
        EXPECT_EQ(param, nullptr);
        EXPECT_EQ(*static_cast<uint32_t*>(result), uint32_t(UI_STATE_NONE));
        *static_cast<uint32_t*>(result) = s_uiApiStateAnswer;
    } else if (hdr->msgId == UI_MSG_OPEN_URL) {
        s_uiApiHeard.push_back(static_cast<const char*>(param));
    }
    return FrameDefProc(hdr, param, result);
}

// Every test gets a fresh frame system. The record of addresses is static and has to be cleared by
// hand.
class UiApiMsgTest : public ::testing::Test {
protected:
    void SetUp() override {
        FrameInitialize();
        s_uiApiHeard.clear();
    }
    void TearDown() override { FrameShutdown(); }
    // Kept out of SetUp so that a test can first ask while no frame listens. The frame is not
    // destroyed here but left to FrameShutdown.
    static void Listen() {
        FrameId frame = FrameCreate(0, 0, 0, UiApiListenProc, nullptr, nullptr);
        FrameSubscribe(frame, UI_MSG_QUERY_UI_STATE);
        FrameSubscribe(frame, UI_MSG_OPEN_URL);
    }
};

TEST_F(UiApiMsgTest, TheStateIsNoneUntilAFrameAnswers) {
    EXPECT_EQ(UiGetState(), UI_STATE_NONE);
    Listen();
    s_uiApiStateAnswer = UI_STATE_STORE;
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
}

TEST_F(UiApiMsgTest, UrlsReachTheRootAsEightBitAddresses) {
    Listen();
    // The expected address is read from the same table by id, so the test holds no copy of it.
    // URL_IDS - 1 is the highest id allowed.
    char help[256];
    UrlGet(URL_IDS - 1, sizeof(help), help);
    UiUrlOpen(URL_IDS - 1);
    UiUrlOpenText("https://example.com/a");
    // The wide form is converted to UTF-8: the single character U+00E9 must arrive as the two
    // bytes C3 A9.
    UiUrlOpenWide(u"https://example.com/\u00e9");
    EXPECT_THAT(s_uiApiHeard, ::testing::ElementsAre(std::string(help), "https://example.com/a",
                                                      "https://example.com/\xc3\xa9"));
}

// Each statement runs in a child process, and its error output is matched as a regular expression,
// hence the escaped brackets. URL_IDS and 877 are each the first value past the valid range.
TEST(UiApiDeathTest, BadUrlAndDistrictArgumentsAssert) {
    EXPECT_DEATH(UiUrlOpen(URL_ID_NONE), "urlId != URL_ID_NONE");
    EXPECT_DEATH(UiUrlOpen(URL_IDS), "urlId < URL_IDS");
    EXPECT_DEATH(UiUrlOpenText(""), "url\\[0\\]");
    int32_t value = 0;
    EXPECT_DEATH(UiGetMissionDistrictPrefs(877, &value, &value), "MISSIONS != mission");
    EXPECT_DEATH(UiGetMissionDistrictPrefs(0, nullptr, &value), "preferredTerritory");
}

} // namespace
