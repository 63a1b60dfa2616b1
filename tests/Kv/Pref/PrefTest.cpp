/*
 * Exercises the preference store end to end: its static tables, clamping and mapping of incoming
 * values, change messages, delayed writes, and the local, account and character copies. The
 * fixture-based tests drive it through Init, setters and a clock moved by Advance, then read back
 * getters, recorded messages, armed timers, the text of the local file and the sent blobs.
 * Recorded messages, timers, file and counters sit in the shared state behind S(), which SetUp
 * replaces before each test. Anything that start-up should see, such as capability bits, file text
 * or a parameter, has to be set before Init.
 */
#include "PrefTestFixture.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Lang/LangApi.h"
#include "support/LogCapture.h"

#include <gmock/gmock.h>

#include <set>

#if defined(_WIN32)
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Rtl/File.h"
#endif

namespace {

using namespace pref_test;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Walks each table and inserts its keys into a set, where insert().second turns false on a
// duplicate. The set is emptied between tables, so the same key may appear in two kinds but not
// twice in one.
TEST(PrefTables, KeysAreUniquePerKindAndLocationsAsDefined) {
    std::set<uint32_t> keys;
    for (const PrefEnumInfo& info : g_prefEnumInfo) {
        EXPECT_TRUE(keys.insert(info.key).second) << info.key;
        EXPECT_EQ(info.location, PREF_LOCATION_LOCAL);
    }
    keys.clear();
    uint32_t named = 0;
    std::vector<uint32_t> characterFlags;
    // The flag and window tables are indexed by preference number, so these loops count up to the
    // limits and print the index that failed.
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        EXPECT_TRUE(keys.insert(info.key).second) << pref;
        // Only local flags have a name in the local file.
        EXPECT_EQ(info.name != nullptr, info.location == PREF_LOCATION_LOCAL) << pref;
        named += info.name != nullptr;
        if (info.location == PREF_LOCATION_CHAR)
            characterFlags.push_back(pref);
    }
    EXPECT_THAT(characterFlags, ElementsAre(11, 12, 13, 14, 15, 16, 48, 49));
    EXPECT_EQ(named, 25u);
    keys.clear();
    for (const PrefValueInfo& info : g_prefValueInfo)
        EXPECT_TRUE(keys.insert(info.key).second) << info.key;
    keys.clear();
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        const PrefWindowInfo& info = g_prefWindowInfo[pref];
        EXPECT_TRUE(keys.insert(info.key).second) << pref;
        // Windows belong to the account except two: 70 is stored locally and 93 with the
        // character. Later tests rely on this when they use window 70 to arm the local timer and
        // window 60 or 3 for the account.
        uint32_t location = pref == 70   ? PREF_LOCATION_LOCAL
                            : pref == 93 ? PREF_LOCATION_CHAR
                                         : PREF_LOCATION_ACCT;
        EXPECT_EQ(info.location, location) << pref;
        EXPECT_EQ(info.defaultVisible, pref <= 50 ? 1u : 0u) << pref;
    }
    EXPECT_EQ(g_prefWindowInfo[6].key, 103u);
    EXPECT_EQ(g_prefValueInfo[PREF_VALUE_CLOCK_MODE].key, 40u);
}

TEST_F(PrefTest, ValuesAreClampedOnTheWayIn) {
    Init();
    uint32_t user = OsGetUserLanguage();
    // Language 7 has no texts and becomes 0, so a user whose system language is 7 must be expected
    // to get 0 from the fallback as well.
    uint32_t userText = user == 7 ? 0 : user;
    struct {
        uint32_t pref, in, out;
    } const cases[] = {
        {PREF_VALUE_CAMERA_FOV, 120, 50}, // above the range gives the minimum
        {PREF_VALUE_CAMERA_FOV, 49, 50},
        {PREF_VALUE_CAMERA_FOV, 100, 100},
        {PREF_VALUE_SCREEN_SIZE_X, 600, 640},
        {PREF_VALUE_SCREEN_SIZE_X, 7680, 7680},
        {PREF_VALUE_WINDOW_POS_X, 0x80000010, 0}, // a monitor left of the primary one
        {PREF_VALUE_WINDOW_POS_X, 0x7FFFFFFF, 0x7FFFFFFF},
        {PREF_VALUE_WINDOW_SIZE_Y, 19, 20},
        {PREF_VALUE_STORAGE_BAG_PAGE, 15, 0},
        {PREF_VALUE_TEXTURE_LOD, 2, 2},
        {PREF_VALUE_LAST_DEVICE, 0xFFFFFFFF, 0xFFFFFFFF}, // no range
        {PREF_VALUE_LANGUAGE, 17, 17},
        {PREF_VALUE_LANGUAGE, 10, 10},
        {PREF_VALUE_LANGUAGE, 7, 0}, // no texts
        {PREF_VALUE_LANGUAGE, 12, userText},
        {PREF_VALUE_LANGUAGE, 0xFFFFFFFF, userText},
        {PREF_VALUE_LANGUAGE_AUDIO, 7, 7},
        {PREF_VALUE_LANGUAGE_AUDIO, 5, 5},
        {PREF_VALUE_LANGUAGE_AUDIO, 6, LangResolve(user)},
        {PREF_VALUE_LANGUAGE_AUDIO, 17, LangResolve(user)},
    };
    for (const auto& c : cases) {
        // Setting 3 first gives every case the same previous input, so a result cannot simply be
        // what the preceding row left behind where 3 is itself a different, accepted value.
        IPrefSetValue(c.pref, 3, false);
        IPrefSetValue(c.pref, c.in, false);
        EXPECT_EQ(PrefGetValue(c.pref), c.out) << c.pref << " " << c.in;
    }
}

// A mapped preference has an internal value, used by callers, and a stored value, used for saving.
// A table of pairs translates in both directions, so the two accessors can give different numbers
// for one preference.
TEST_F(PrefTest, MappedValuesKeepInternalValuesAndStoreTheirPairs) {
    Init();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u); // the first pair
    EXPECT_EQ(IPrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    const uint32_t sort = PREF_VALUE_SKILL_LIST_SORT_METHOD;
    // Internal 3 is paired with stored 7. The opposite direction is a different pair: stored 3
    // comes back as internal 4, which shows that the two number ranges must not be mixed up.
    PrefSetValue(sort, 3);
    EXPECT_EQ(IPrefGetValueStored(sort), 7u);
    IPrefSetValueStored(sort, 3, false);
    EXPECT_EQ(PrefGetValue(sort), 4u);
    EXPECT_EQ(IPrefGetValueStored(sort), 3u);
    IPrefSetValue(sort, 2, false); // a pair that maps to itself drops the entry
    EXPECT_EQ(IPrefGetValueStored(sort), 2u);
    IPrefSetValueStored(sort, 99, false); // no pair names it: the first pair
    EXPECT_EQ(PrefGetValue(sort), 0u);
    // The fallback is the first pair of the preference's own table, not a fixed 0: here the
    // unknown 99 gives internal 2, while the sort method above gives 0.
    IPrefSetValueStored(PREF_VALUE_SKILL_LIST_VIEW_MODE, 99, false);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE), 2u);
    // Entries of several keys stay apart.
    PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 0);
    PrefSetValue(sort, 7);
    EXPECT_EQ(IPrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 1u);
    EXPECT_EQ(IPrefGetValueStored(sort), 6u);
    // Going back to internal 1 changes the stored value from 1 to 0, and the neighbouring sort
    // entry must still hold 6 afterwards.
    PrefSetValue(PREF_VALUE_AUTO_TOURN_PARTY_SORT, 1);
    EXPECT_EQ(IPrefGetValueStored(PREF_VALUE_AUTO_TOURN_PARTY_SORT), 0u);
    EXPECT_EQ(IPrefGetValueStored(sort), 6u);
}

// Feeds capability bits, two levels and a memory size straight into the calculation, with no
// device or store involved. The rows sit on the borders: texture detail is 2 at 8 MB, 1 at 16 MB
// and 0 at 17 MB, and 63 MB loses the post-processing that 64 MB gets.
TEST(PrefGraphics, DefaultsFollowCapabilitiesLevelsAndMemory) {
    constexpr uint32_t B8 = 0x100, B15 = 0x8000, B23 = 0x800000, MB = 1u << 20;
    struct {
        uint32_t caps, levelA, levelB, mb;
        PrefGraphicsDefaults want; // force, post, reflections, shadow, terrain, lod
    } const cases[] = {
        {0, 1, 1, 16, {0, 0, 0, 1, 1, 1}},
        {B8, 1, 1, 8, {0, 0, 0, 1, 1, 2}},
        {B8, 1, 0, 32, {0, 0, 1, 1, 2, 0}},
        {B8, 1, 1, 32, {0, 0, 2, 1, 2, 0}},
        {B8 | B15, 0, 0, 256, {0, 0, 1, 1, 1, 0}},
        {B8 | B15, 1, 2, 33, {0, 0, 3, 2, 3, 0}},
        {B8 | B15 | B23, 1, 1, 64, {0, 1, 2, 2, 3, 0}},
        {B8 | B15 | B23, 2, 1, 63, {1, 0, 2, 2, 3, 0}},
        {B15 | B23, 2, 1, 17, {1, 0, 0, 1, 1, 0}},
    };
    for (const auto& c : cases) {
        PrefGraphicsDefaults got;
        // Memory is passed in bytes while the table holds megabytes, so 16 becomes 16777216. The
        // largest row, 256 MB, still fits in 32 bits.
        PrefGraphicsDefaultsFrom(c.caps, c.levelA, c.levelB, c.mb * MB, &got);
        EXPECT_EQ(got.forceFiltering, c.want.forceFiltering) << c.caps << " " << c.mb;
        EXPECT_EQ(got.postProcess, c.want.postProcess) << c.caps << " " << c.mb;
        EXPECT_EQ(got.reflections, c.want.reflections) << c.caps << " " << c.mb;
        EXPECT_EQ(got.shadowQuality, c.want.shadowQuality) << c.caps << " " << c.mb;
        EXPECT_EQ(got.terrainQuality, c.want.terrainQuality) << c.caps << " " << c.mb;
        EXPECT_EQ(got.textureLod, c.want.textureLod) << c.caps << " " << c.mb;
    }
}

TEST_F(PrefTest, StartUpDefaultsReadTheFirstAdapter) {
    // The recorder answers the adapter query from these two fields while Init runs, so they have
    // to be filled in first. With 512 MB and both levels at 1, the result matches the 64 MB row of
    // the table test above: reflections 2, shadows 2, terrain 3.
    S().caps = 0x100 | 0x8000 | 0x800000;
    S().videoMemory = 512u << 20;
    // Clearing the recorder ties the adapter query found below to Init, and setting the shadow
    // quality to 0 ensures that the 2 read afterwards was put there by Init.
    m_recorder.Clear();
    AvShadowSetQuality(0);
    Init();
    EXPECT_FALSE(m_recorder.PacketsOf(DDI_ENUM_ADAPTERS).empty());
    // Both levels count as 1 before a device exists.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), 2);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), 3);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), 2);
    EXPECT_EQ(AvShadowGetQuality(), 2u); // handed down to the agent views' shadows
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 0u);

    // The other defaults, a few of each kind.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0); // the second entry of {-1, 0, 1, 2}
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 100u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LANGUAGE_2), 7u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS), 2u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_SEALED_C0 + 4), 1u);
    EXPECT_EQ(PrefGetFlag(18), 1u);
    EXPECT_EQ(PrefGetFlag(13), 1u);
    EXPECT_EQ(PrefGetFlag(49), 0u);
    // The sizes are in bytes: each key is a 32-bit number, hence the factor 4. MemCmp returns 0
    // for equal blocks.
    EXPECT_EQ(0, MemCmp(PrefGetKeys(), ConstKeyGetDefaultBindings(), PREF_KEYS * 4));
    uint32_t frameKeys[FRAME_KEYS];
    // The frame system keeps its own key map, so the defaults must have reached it too. It is
    // compared with the leading FRAME_KEYS entries of the same binding table.
    FrameKeyMapGet(FRAME_KEYS, frameKeys);
    EXPECT_EQ(0, MemCmp(frameKeys, ConstKeyGetDefaultBindings(), sizeof(frameKeys)));
    PrefWindow window;
    PrefGetWindow(0, &window);
    // Window 0 is visible by default and window 51 is not, as the table test checks for indexes up
    // to 50. Their flag words, 3 and 2, differ just in the lowest bit.
    EXPECT_EQ(window.flags, 3u);
    PrefGetWindow(51, &window);
    EXPECT_EQ(window.flags, 2u);
    EXPECT_TRUE(PrefIsWindowDefault(70));
    // Nothing waits to be written.
    EXPECT_TRUE(S().timers.empty());
    // A change reaches the shadows too.
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, 4);
    EXPECT_EQ(AvShadowGetQuality(), 4u);
}

// Passing true makes the calculation use the current device's metrics in place of the first
// adapter's. The fixture's scripted capabilities stay 0 here, so the results below cannot come
// from the adapter query.
TEST_F(PrefTest, TheOptionsDialogReadsTheCurrentDevice) {
    Init();
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    ASSERT_TRUE(device);
    GrDeviceSetCurrent(device);
    uint32_t id = IGrDeviceGetCurrentId();
    uint32_t mode = GR_MODE_WINDOWED;
    GrDeviceSetMode(device, mode);
    // Metrics are written per device and mode, so the mode is chosen first and the same value is
    // used for each metric.
    DdiDeviceSetMode(id, mode, false);
    DdiDeviceSetMetric(id, mode, GR_METRIC_CAPS, 0x100 | 0x8000 | 0x800000, false);
    DdiDeviceSetMetric(id, mode, GR_METRIC_COMPAT_VALUE1, 2, false);
    DdiDeviceSetMetric(id, mode, GR_METRIC_COMPAT_VALUE2, 0, false);
    DdiDeviceSetMetric(id, mode, GR_METRIC_VIDEO_MEMORY, 64u << 20, false);
    PrefGraphicsDefaults got;
    PrefComputeGraphicsDefaults(true, &got);
    // Level A is 2, which forces filtering, and level B is 0, which holds reflections and shadows
    // at 1. Exactly 64 MB is enough for post-processing.
    EXPECT_EQ(got.forceFiltering, 1u);
    EXPECT_EQ(got.postProcess, 1u);
    EXPECT_EQ(got.reflections, 1u); // level B 0
    EXPECT_EQ(got.shadowQuality, 1u);
    EXPECT_EQ(got.terrainQuality, 3u);
    EXPECT_EQ(got.textureLod, 0u);
    // The test holds this handle and TearDown does not close it. It is closed here while the
    // fixture's context, whose clock the end of the device's frame reads, still exists.
    HandleClose(device);
}

TEST_F(PrefTest, MessagesGoOutOnlyForChanges) {
    Init();
    // A value set to what it holds still announces itself but arms nothing.
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 75);
    EXPECT_THAT(S().msgs, ElementsAre(Msg{UI_MSG_PREF_VALUE, PREF_VALUE_VOL_MUSIC, 75}));
    EXPECT_TRUE(S().timers.empty());
    S().msgs.clear();
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 120); // announced as stored
    EXPECT_THAT(S().msgs, ElementsAre(Msg{UI_MSG_PREF_VALUE, PREF_VALUE_CAMERA_FOV, 50}));
    S().msgs.clear();

    // Flags: only a change of truth.
    PrefSetFlag(5, 1);
    // 7 is as true as the 1 already set, so this call sends no message and the flag still reads 1.
    PrefSetFlag(5, 7);
    EXPECT_EQ(PrefGetFlag(5), 1u);
    PrefSetFlag(5, 0);
    EXPECT_THAT(S().msgs, ElementsAre(Msg{UI_MSG_PREF_FLAG, 5, 1}, Msg{UI_MSG_PREF_FLAG, 5, 0}));
    S().msgs.clear();

    // Enums: by index; a value not in the table picks index 0.
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 9);
    // The table is {-1, 0, 1, 2}: value 2 sits at index 3, and the unknown 9 selects index 0,
    // which reads back as -1. The repeated 2 changes nothing, so three calls give two messages.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_THAT(S().msgs, ElementsAre(Msg{UI_MSG_PREF_ENUM, PREF_ENUM_UI_SCALE, 3},
                                      Msg{UI_MSG_PREF_ENUM, PREF_ENUM_UI_SCALE, 0}));
    S().msgs.clear();

    // Windows: the address of the stored record; strings: no message.
    PrefWindow window = {PREF_WINDOW_POSITION | PREF_WINDOW_LEFT, 10, 0, 0, 0};
    PrefSetWindow(60, &window);
    PrefSetWindow(60, &window);
    // A fatal check, because the next lines index the first message and follow the pointer it
    // carries.
    ASSERT_EQ(S().msgs.size(), 1u);
    EXPECT_EQ(S().msgs[0].id, UI_MSG_PREF_WINDOW);
    auto stored = reinterpret_cast<const PrefWindow*>(S().msgs[0].word);
    EXPECT_EQ(stored->left, 10.0f);
    PrefSetWindowVisible(60, true);
    PrefSetWindowVisible(60, true);
    // The pointer taken from the first message shows the later visibility change too, since it
    // refers to the record in the store and not to a copy made for the message.
    EXPECT_EQ(stored->flags, PREF_WINDOW_VISIBLE | PREF_WINDOW_POSITION | PREF_WINDOW_LEFT);
    EXPECT_EQ(S().msgs.size(), 2u);
    PrefSetString(PREF_STRING_EMAIL, u"a@b.example");
    EXPECT_EQ(S().msgs.size(), 2u);
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_EMAIL), u"a@b.example"), 0);

    // Keys: the frame system hears of a change only.
    uint32_t keys[PREF_KEYS];
    // A local copy lets the first call pass identical keys and the second differ in a single
    // entry.
    MemCopy(keys, PrefGetKeys(), sizeof(keys));
    PrefSetKeys(PREF_KEYS, keys);
    EXPECT_EQ(S().keyMapChanges, 0u);
    keys[4] = 300;
    PrefSetKeys(PREF_KEYS, keys);
    EXPECT_EQ(S().keyMapChanges, 1u);
    // Several account preferences have changed by now, yet they share one pending timer.
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT), 1u);
}

TEST_F(PrefTest, StrictValuesOutsideTheirClampAreRefused) {
    Init();
    // A strict value without a clamp procedure has nothing to break.
    PrefSetValue(PREF_VALUE_VOL_MASTER, 150);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MASTER), 150u);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 100);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 100u);
    // In the threadsafe style the test runs again in a child process up to the death statement.
    // The log sink is added inside that statement so that the child's log reaches stderr, which is
    // where the expected text is matched.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LogAddSink(LogTestSinkStderr);
            PrefSetValue(PREF_VALUE_VOL_MUSIC, 101);
        },
        HasSubstr("Pref: Client value out of range (pref: 27, value: 101, clamped: 0)"));
}

// The e-mail string ignores case when it looks for a change, while the slot order treats a
// difference in case as a new value.
TEST_F(PrefTest, StringChangesFollowEachStringsCaseRule) {
    Init();
    PrefSetString(PREF_STRING_EMAIL, u"Player@Example");
    // Lets the three-second deadline pass so that the first change is written and no timer is
    // left. Otherwise the empty timer list below would prove nothing about the second call.
    Advance(3000);
    uint32_t saves = S().saves;
    PrefSetString(PREF_STRING_EMAIL, u"PLAYER@example");
    EXPECT_TRUE(S().timers.empty()); // same text without case
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_EMAIL), u"Player@Example"), 0);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"abc");
    Advance(3000);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"ABC");
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT), 1u);
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_SLOT_ORDER), u"ABC"), 0);
    // The slot order belongs to the account, so its changes must not cause another write of the
    // local file.
    EXPECT_EQ(S().saves, saves);

    // At most 255 characters are kept.
    std::u16string longText(300, u'x');
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, longText.c_str());
    EXPECT_EQ(StrLen(PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME)), 255u);
}

// Covers the conversion between a stored window record and a frame position. The two use different
// flag bits, so each anchor is translated separately, and the offsets are carried over by name.
TEST_F(PrefTest, WindowRecordsAndFramePositionsMapBitByBit) {
    Init();
    PrefWindow visible = {PREF_WINDOW_VISIBLE | PREF_WINDOW_POSITION | PREF_WINDOW_TOP, 1, 2, 3, 4};
    PrefSetWindow(60, &visible);
    FramePosition position = {FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM, 10, 20, 30, 40};
    PrefWindow window;
    // The window number is needed because the visible bit comes from the record stored for window
    // 60. That record's top and position bits are dropped, since the new position carries just
    // left and bottom.
    PrefWindowFromPosition(60, &position, &window);
    // The visible bit stays; the position's bits replace the rest.
    EXPECT_EQ(window.flags, PREF_WINDOW_VISIBLE | PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM);
    EXPECT_EQ(window.left, 10.0f);
    EXPECT_EQ(window.bottom, 20.0f);
    EXPECT_EQ(window.right, 30.0f);
    EXPECT_EQ(window.top, 40.0f);
    struct {
        uint32_t position, record;
    } const bits[] = {{FRAME_ANCHOR_FORM, PREF_WINDOW_POSITION},
                      {FRAME_ANCHOR_LEFT, PREF_WINDOW_LEFT},
                      {FRAME_ANCHOR_TOP, PREF_WINDOW_TOP},
                      {FRAME_ANCHOR_RIGHT, PREF_WINDOW_RIGHT},
                      {FRAME_ANCHOR_BOTTOM, PREF_WINDOW_BOTTOM}};
    for (const auto& b : bits) {
        position.flags = b.position;
        PrefWindowFromPosition(60, &position, &window);
        EXPECT_EQ(window.flags, PREF_WINDOW_VISIBLE | b.record) << b.position;
        FramePosition back;
        PrefWindowToPosition(&window, &back);
        // The frame position has no visible bit, so converting back must yield exactly the single
        // anchor bit that went in.
        EXPECT_EQ(back.flags, b.position);
        EXPECT_EQ(back.top, 40.0f);
        EXPECT_EQ(back.bottom, 20.0f);
    }
    // Offsets compare after rounding to whole units.
    PrefWindow a = {2, 10.4f, 0, 0, 0}, b = {2, 9.6f, 0, 0, 0}, c = {2, 10.6f, 0, 0, 0};
    // 10.4 and 9.6 both round to 10 and count as equal, while 10.6 rounds to 11. Flags are
    // compared exactly, so changing 2 to 3 is enough to make the records differ.
    EXPECT_TRUE(PrefWindowEqual(&a, &b));
    EXPECT_FALSE(PrefWindowEqual(&a, &c));
    b.flags = 3;
    EXPECT_FALSE(PrefWindowEqual(&a, &b));
}

// Territories 5 and 6 give level 3 whatever the flags say. For the others flag A gives 2
// regardless of flag B, and with A off, B selects 0 when set and 1 when clear.
TEST_F(PrefTest, ChatFilterLevelFromTerritoryAndTwoFlags) {
    Init();
    struct {
        int32_t territory;
        uint32_t flagA, flagB, level;
    } const cases[] = {
        {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 1, 1, 2}, {0, 1, 0, 2}, {5, 0, 1, 3}, {6, 0, 0, 3},
        {4, 0, 1, 0}, {-2, 1, 0, 2},
    };
    for (const auto& c : cases) {
        SetAccount(c.territory);
        IPrefSetFlag(PREF_FLAG_CHAT_FILTER_A, c.flagA, false);
        IPrefSetFlag(PREF_FLAG_CHAT_FILTER_B, c.flagB, false);
        EXPECT_EQ(PrefGetChatFilterLevel(), c.level) << c.territory << c.flagA << c.flagB;
    }
    // Back to a territory where the flags decide, so that each level from 0 to 2 can be set and
    // read back. Level 3 is left out because in the table above it comes from the territory alone.
    SetAccount(0);
    for (uint32_t level : {0u, 1u, 2u}) {
        PrefSetChatFilterLevel(level);
        EXPECT_EQ(PrefGetChatFilterLevel(), level);
    }
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT), 1u);
}

TEST_F(PrefTest, EachLocationWaitsForTheDeadlineOfItsFirstChange) {
    Init();
    // A flag change fixes a 3 s deadline.
    PrefSetFlag(PREF_FLAG_NO_LOD, 1);
    // The clock starts at 50000, so the deadline is 53000. The window change at 52900 keeps it:
    // nothing is written at 52999, and the write comes at 53000.
    EXPECT_EQ(Due(PREF_LOCATION_LOCAL), S().now + 3000);
    uint32_t deadline = S().now + 3000;
    // A window change later on keeps that deadline and replaces the timer.
    Advance(2900);
    PrefWindow window = {PREF_WINDOW_POSITION, 5, 5, 5, 5};
    PrefSetWindow(70, &window);
    EXPECT_EQ(Armed(PREF_LOCATION_LOCAL), 1u);
    EXPECT_EQ(Due(PREF_LOCATION_LOCAL), deadline);
    Advance(99);
    EXPECT_EQ(S().saves, 0u);
    Advance(1);
    EXPECT_EQ(S().saves, 1u);
    EXPECT_TRUE(S().timers.empty());

    // A window change alone may wait 30 s; a flag change meanwhile brings it forward.
    PrefSetWindowVisible(70, true);
    EXPECT_EQ(Due(PREF_LOCATION_LOCAL), S().now + 30000);
    Advance(1000);
    PrefSetFlag(PREF_FLAG_NO_LOD, 0);
    // The three seconds count from the first unsaved change, not from the flag change. The window
    // changed at 53000 and the flag at 54000, so the write is due at 56000.
    EXPECT_EQ(Due(PREF_LOCATION_LOCAL), S().now + 2000);

    // A window change 29 s after a flag change whose timer has not run yet is
    // written at once: the flag's 3 s are over.
    S().timers.clear();
    // Clearing the list removes the timer from the test's side alone; the store still holds an
    // unsaved change. Firing by hand writes it, so the next step starts with nothing pending.
    PrefTestFireTimer(PREF_LOCATION_LOCAL);
    PrefSetFlag(PREF_FLAG_NO_LOD, 1);
    S().timers.clear();
    // The clock is moved directly because Advance would fire timers that come due. The flag
    // changed at 54000 and was due at 57000; at 83000 that is past, so the remaining wait is zero
    // and not negative.
    S().now += 29000;
    PrefSetWindowVisible(70, false);
    EXPECT_EQ(Due(PREF_LOCATION_LOCAL), S().now);

    // Locations keep their own timers.
    S().timers.clear();
    PrefTestFireTimer(PREF_LOCATION_LOCAL);
    PrefSetFlag(0, 1);
    PrefSetFlag(PREF_FLAG_NO_LOD, 0);
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT), 1u);
    EXPECT_EQ(Armed(PREF_LOCATION_LOCAL), 1u);
    EXPECT_EQ(Armed(PREF_LOCATION_CHAR), 0u);
}

// A thousand rounds of 2 ms take two seconds, less than the three-second deadline, so every change
// falls before the first write. Each location must then send or save exactly once.
TEST_F(PrefTest, ABurstOfChangesWritesOncePerLocation) {
    Init();
    CharCliSetActive(true);
    uint32_t acctSends = KcApiTestGetQueueCount();
    uint32_t charSends = CharCliTestGetPrefsSends();
    for (uint32_t i = 0; i < 1000; ++i) {
        // The remainder keeps the volume between 0 and 100; 101 would be refused as a strict value
        // outside its clamp.
        PrefSetValue(PREF_VALUE_VOL_MUSIC, i % 101);
        PrefSetFlag(0, i & 1);
        PrefSetFlag(13, i & 1);
        PrefSetWindowVisible(70, i & 1);
        Advance(2);
        // There are three locations, and each may have at most one timer armed however many
        // changes it has seen.
        EXPECT_LE(S().timers.size(), 3u);
    }
    Advance(30000);
    EXPECT_EQ(S().saves, 1u);
    EXPECT_EQ(KcApiTestGetQueueCount(), acctSends + 1);
    EXPECT_EQ(CharCliTestGetPrefsSends(), charSends + 1);
    // What went out is what the store holds.
    TArray<uint8_t> blob;
    // Building the blob again from the current store gives the bytes to compare with what was
    // sent. The sizes are checked first with a fatal check, so that the comparison does not run
    // past the shorter block.
    PrDataBuild(PREF_LOCATION_CHAR, &blob);
    const CharPrefsMsg& sent = CharCliTestGetLastPrefs();
    ASSERT_EQ(sent.bytes, blob.Count());
    EXPECT_EQ(0, MemCmp(sent.data, blob.Ptr(), blob.Count()));
    TArray<uint8_t> authData;
    KcApiGetAuthData(&authData);
    PrDataBuild(PREF_LOCATION_ACCT, &blob);
    ASSERT_EQ(authData.Count(), blob.Count());
    EXPECT_EQ(0, MemCmp(authData.Ptr(), blob.Ptr(), blob.Count()));
    EXPECT_TRUE(S().timers.empty());
}

// Plays two runs of the program: the first writes the local file, then the store is reset and
// initialised again while the file text in S() survives. Account preferences must neither appear
// in the file nor come back from it.
TEST_F(PrefTest, TheLocalFileKeepsLocalPreferencesAcrossRuns) {
    Init();
    PrefSetValue(PREF_VALUE_CAMERA_FOV, 90);
    PrefSetEnum(PREF_ENUM_UI_SCALE, -1);
    PrefSetFlag(PREF_FLAG_WINDOWED, 0);
    PrefSetFlag(PREF_FLAG_AUTO_HIDE_UI, 9); // written as 1
    PrefSetString(PREF_STRING_EMAIL, u"me@example.org");
    PrefSetFlag(0, 1); // an account flag stays out of the file
    PrefFlush();
    EXPECT_EQ(S().saves, 1u);
    EXPECT_EQ(Armed(PREF_LOCATION_LOCAL), 1u); // the flush leaves the timer alone
    std::u16string file = S().file;
    EXPECT_NE(file.find(u"[Prefs]"), std::u16string::npos);
    EXPECT_NE(file.find(u"CameraFov=90"), std::u16string::npos);
    // Enums are saved as table indexes, so the scale -1 is written as 0.
    EXPECT_NE(file.find(u"UiScale=0"), std::u16string::npos);
    EXPECT_NE(file.find(u"AutoHideUi=1"), std::u16string::npos);
    EXPECT_EQ(file.find(u"SlotOrder"), std::u16string::npos);

    PrefTestReset();
    // The flush left its timer armed, so the list is emptied here. A timer found after the second
    // Init would then come from loading.
    S().timers.clear();
    Init();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 90u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), -1);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_AUTO_HIDE_UI), 1u);
    EXPECT_EQ(StrCmp(PrefGetString(PREF_STRING_EMAIL), u"me@example.org"), 0);
    EXPECT_EQ(PrefGetFlag(0), 0u);
    EXPECT_TRUE(S().timers.empty()); // loading marks nothing

    // Without a local change there is nothing to flush.
    PrefFlush();
    // The count stays at 1, the write from the first run, because the freshly loaded store has no
    // unsaved change.
    EXPECT_EQ(S().saves, 1u);
}

TEST_F(PrefTest, AResetLocalStartsFromDefaultsAndTheNextChangeOverwrites) {
    S().file = u"\uFEFF[Prefs]\r\nCameraFov=90\r\nVolUi=10\r\n";
    // The parameter has to be set before Init, which then ignores the 90 in the file and starts
    // from the default 75.
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    Init();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 75u);
    PrefSetValue(PREF_VALUE_VOL_UI, 20);
    Advance(3000);
    EXPECT_EQ(S().saves, 1u);
    // A save writes the whole local set and not just the changed entry, so one volume change also
    // replaces the old field of view with the default.
    EXPECT_NE(S().file.find(u"CameraFov=75"), std::u16string::npos);
    EXPECT_NE(S().file.find(u"VolUi=20"), std::u16string::npos);
}

TEST_F(PrefTest, JunkInTheLocalFileFallsBackToDefaults) {
    S().file = u"\uFEFF[Prefs]\r\nUiScale=4\r\nShaderQuality=99\r\nFpsLimit=2\r\n"
               u"Language=99\r\nCameraFov=1000\r\nWindowed=yes\r\nVolMusic=-5\r\n"
               u"ScreenSizeX=0x400\r\n[Other]\r\nVolUi=1\r\n";
    Init();
    // The table has four entries, so 3 is the last valid index and 4 falls back to the default. An
    // index in range, such as the frame limit's 2, is accepted.
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0);       // index past the table
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), 3); // the same
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_FPS_LIMIT), 2);
    uint32_t user = OsGetUserLanguage();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), user == 7 ? 0u : user);
    // A number outside its range goes through the clamp, which gives the minimum 50 and not the
    // default 75.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 50u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
    // Hexadecimal numbers are understood: 0x400 is 1024. The volume below stays at its default
    // because its line stands in another section.
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1024u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_UI), 75u);
    // A volume read from the file is not held to the strict rule of the UI.
    EXPECT_LE(PrefGetValue(PREF_VALUE_VOL_MUSIC), 100u);
    EXPECT_TRUE(S().timers.empty());
}

TEST_F(PrefTest, AFailedWriteIsLoggedAndCountsAsFlushed) {
    Init();
    CLogCapture log;
    S().saveFails = true;
    PrefSetFlag(PREF_FLAG_NO_LOD, 1);
    Advance(3000);
    EXPECT_THAT(log.Take(), HasSubstr("Error: Failed to write preferences file to archive."));
    EXPECT_TRUE(S().timers.empty());
    PrefFlush(); // clean again
    // The save stub counts an attempt before it fails, so a count of 1 shows that the flush did
    // not try again after the failed write.
    EXPECT_EQ(S().saves, 1u);
}

// Changes preferences of all three locations and then resets. Pending account and character writes
// are cancelled, while the local one stays armed because window 70 is stored locally.
TEST_F(PrefTest, AnAccountResetDropsUnsentChangesAndRestoresDefaults) {
    Init();
    uint32_t sends = KcApiTestGetQueueCount();
    PrefSetFlag(0, 1);
    PrefSetFlag(17, 1); // kept
    PrefSetFlag(13, 0);
    PrefSetString(PREF_STRING_SLOT_ORDER, u"x");
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 5);
    PrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE, 3);
    PrefWindow window = {PREF_WINDOW_POSITION, 5, 5, 5, 5};
    PrefSetWindow(70, &window);
    PrefSetWindow(3, &window);
    PrefResetAccount();
    EXPECT_EQ(Armed(PREF_LOCATION_ACCT), 0u);
    EXPECT_EQ(Armed(PREF_LOCATION_CHAR), 0u);
    EXPECT_EQ(Armed(PREF_LOCATION_LOCAL), 1u);
    EXPECT_EQ(PrefGetFlag(0), 0u);
    EXPECT_EQ(PrefGetFlag(17), 1u);
    EXPECT_EQ(PrefGetFlag(13), 1u);
    EXPECT_EQ(PrefGetString(PREF_STRING_SLOT_ORDER)[0], u'\0');
    EXPECT_EQ(PrefGetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_DISTRICT_LANGUAGE), 3u); // set only at start-up
    EXPECT_TRUE(PrefIsWindowDefault(70));
    EXPECT_TRUE(PrefIsWindowDefault(3));
    // Sixty seconds is beyond even the thirty-second wait of window changes, so an account write
    // that had survived the reset would have been queued by now.
    Advance(60000);
    EXPECT_EQ(KcApiTestGetQueueCount(), sends);
}

TEST_F(PrefTest, CharacterDataHidesTheCharacterWindowFirst) {
    Init();
    PrefSetWindowVisible(PREF_WINDOW_CHAR_MAP, true);
    // Drops the message from showing the window, so the single one counted below comes from the
    // load. Loading with no data at all still has to hide the window and announce it.
    S().msgs.clear();
    PrefLoadCharacterData(0, nullptr);
    EXPECT_FALSE(PrefGetWindowVisible(PREF_WINDOW_CHAR_MAP));
    ASSERT_EQ(S().msgs.size(), 1u);
    EXPECT_EQ(S().msgs[0].id, UI_MSG_PREF_WINDOW);
    EXPECT_EQ(S().msgs[0].pref, PREF_WINDOW_CHAR_MAP);
}

using PrefDeathTest = PrefTest;

TEST_F(PrefDeathTest, MisuseAsserts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Runs before Init on purpose: once the store is initialised, this assertion could no longer
    // be reached.
    EXPECT_DEATH(PrefGetValue(0), "s_initialized");
    Init();
    // PREF_FLAGS is the number of flags, so it is the first index past the end.
    EXPECT_DEATH(PrefGetFlag(PREF_FLAGS), "pref < PREF_FLAGS");
    EXPECT_DEATH(PrefSetString(0, nullptr), "string");
    EXPECT_DEATH(PrefSetKeys(116, PrefGetKeys()), "count == KEYS");
    // A size of 0 demands a null pointer. The key array serves merely as a pointer that is not
    // null, and the bars are escaped because the expected text is a regular expression.
    EXPECT_DEATH(PrefLoadAccountData(0, PrefGetKeys()), "bytes \\|\\| !data");
}

#if defined(_WIN32)
// The product's own path: archive file 3 of the default archive.
TEST_F(PrefTest, TheLocalFileIsArchiveFile3) {
    // The load and save entries stay null here, unlike in the fixture, so the store reads and
    // writes through the archive. The clock and timers are still the test's.
    PrefTestSeams seams = {};
    seams.nowMs = [] { return S().now; };
    seams.timerSet = [](float seconds, EventHandler, uint32_t location) {
        // Seconds become whole milliseconds, with half a unit added for rounding: 3.0 gives
        // 3000.5, which is cut to 3000.
        S().timers.push_back({location, S().now + uint32_t(seconds * 1000.0f + 0.5f)});
    };
    seams.timerKill = [](EventHandler, uint32_t location) {
        for (auto it = S().timers.begin(); it != S().timers.end(); ++it) {
            if (it->location == location) {
                S().timers.erase(it);
                return;
            }
        }
    };
    PrefTestSetSeams(&seams);
    CIoTestFolder folder{"pref"};
    std::u16string path = folder.Path(u"Kv.dat");
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    ASSERT_TRUE(archive);
    // The default archive is set outside any context; it stays open to the end, as the
    // program's does.
    PropContext* context = PropContextGet();
    // The current context is put back directly after the archive is registered, because Init and
    // the fixture's TearDown rely on it.
    PropContextSet(nullptr);
    ArchiveSetDefault(archive);
    PropContextSet(context);
    Init(); // no file yet: defaults
    PrefSetValue(PREF_VALUE_CAMERA_ROTATION_SPEED, 150);
    PrefFlush();
    EXPECT_TRUE(FileExistsId(nullptr, 3, 0));
    // Resetting the store discards the value in memory, so the 150 read below must have come from
    // the archive.
    PrefTestReset();
    Init();
    EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 150u);
}
#endif

} // namespace
