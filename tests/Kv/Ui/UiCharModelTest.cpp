// The UI character lights on the recording back end (their table, reference count and
// half intensity in the alternate-material mode), the weapon idle letters and sequence
// ids, and the slots with the model and composite calls recorded.
#include "Kv/Ui/UiCharModel.h"

#include "../../Engine/Frame/FrameDrawTest.h"
#include "../../Engine/Model/MdlWriter.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Kv/Item/Cli/ItCliApi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using UiCharLightTest = FrameDrawTest;

CIGrLight* Light(HGrLight light) {
    return IGrLightResolve(light);
}

// Walks the count 0, 1, 2, 1, 0. The zone and the lights appear on the first step up, stay the
// same handles while the count is above zero, and read as null once it is back at zero.
TEST_F(UiCharLightTest, TwoReferencesKeepTheLightsAndTheLastReleaseClosesThem) {
    // Holds only if no earlier test has left a reference behind, so a test that takes one must
    // also release it.
    EXPECT_EQ(UiCharLightTestGet().zone, nullptr);
    UiCharLightAddRef();
    const UiCharLightState first = UiCharLightTestGet();
    ASSERT_NE(first.zone, nullptr);
    // The duplicate keeps the zone object alive past the last release, so zonePtr can still be
    // read afterwards. Without it the object could be gone by the time its reference count and
    // member list are checked.
    HGrLightZone zone = HandleDuplicate(first.zone);
    CIGrLightZone* zonePtr = IGrLightZoneResolve(zone);
    UiCharLightAddRef();
    EXPECT_EQ(UiCharLightTestGet().refCount, 2u);
    EXPECT_EQ(UiCharLightTestGet().zone, first.zone); // made once
    UiCharLightRelease();
    EXPECT_EQ(UiCharLightTestGet().zone, first.zone);
    EXPECT_EQ(UiCharLightTestGet().lights[1], first.lights[1]);
    UiCharLightRelease();
    const UiCharLightState last = UiCharLightTestGet();
    EXPECT_EQ(last.refCount, 0u);
    EXPECT_EQ(last.zone, nullptr);
    EXPECT_EQ(last.lights[0], nullptr);
    // The lights and the zone's own handle are closed: only this test's reference is left.
    EXPECT_EQ(zonePtr->RefCount(), 1);
    // The lights have left the zone's list as well, so closing the zone later finds no members in
    // it.
    EXPECT_TRUE(zonePtr->m_members.IsEmpty());
    // Closes the duplicate, the last reference. zonePtr must not be used after this.
    HandleClose(zone);
    // A new first reference makes them again.
    UiCharLightAddRef();
    EXPECT_NE(UiCharLightTestGet().zone, nullptr);
    UiCharLightRelease();
}

// Colours are the rows' bytes (blue, green, red) times intensity / 255; the second colour
// takes the factor alone as its intensity.
TEST_F(UiCharLightTest, TheTableAtFullAndHalfIntensity) {
    // Each row pairs the material mode with the factor that the lights must be made with.
    const struct {
        bool alternate;
        float factor;
    } modes[] = {{false, 1.0f}, {true, 0.5f}};
    // This and the next three tables are indexed by light: row 0 belongs to lights[0], row 1 to
    // lights[1].
    const float intensity[2] = {0.347f, 0.323232f};
    const uint8_t color[2][3] = {{0x86, 0xA4, 0xD1}, {0xFF, 0xCD, 0x7D}};
    const uint8_t color2[2][3] = {{0x70, 0x62, 0x62}, {0, 0, 0}};
    const Coord3f direction[2] = {{0.219465f, -0.845841f, 0.484308f}, {0, -1, 0}};
    for (const auto& mode : modes) {
        // The mode is set before the reference is taken, and the release at the end of the pass
        // brings the count back to zero. Each pass therefore makes its own lights; with a
        // reference still held, the second pass would see those of the first.
        ModelSetMaterialMode(mode.alternate);
        UiCharLightAddRef();
        const UiCharLightState state = UiCharLightTestGet();
        EXPECT_EQ(state.factor, mode.factor);
        EXPECT_EQ(IGrLightZoneResolve(state.zone)->m_flags, 1u);
        for (uint32_t i = 0; i < UI_CHAR_LIGHTS; ++i) {
            const CIGrLight* light = Light(state.lights[i]);
            // An ASSERT, because the checks below read through the pointer.
            ASSERT_TRUE(light);
            EXPECT_EQ(light->m_zone, IGrLightZoneResolve(state.zone));
            EXPECT_EQ(light->m_type, uint32_t(GR_LIGHT_DIRECTIONAL));
            for (uint32_t c = 0; c < 3; ++c) {
                // Light 0, blue: 0x86 is 134, so the full mode gives 134 * 0.347 / 255, about
                // 0.182, and the alternate mode half of that, about 0.091.
                EXPECT_FLOAT_EQ(light->m_color[c],
                                color[i][c] * (mode.factor * intensity[i]) / 255.0f)
                    << i << " " << c;
                // The table's intensity plays no part here. Light 0, blue: 0x70 is 112, which
                // gives 112 / 255, about 0.439, and about 0.220 at half. Light 1 has no second
                // colour in either mode.
                EXPECT_FLOAT_EQ(light->m_color2[c], color2[i][c] * mode.factor / 255.0f)
                    << i << " " << c;
            }
            // The light keeps its direction as a unit vector.
            const Coord3f& d = direction[i];
            // The first direction is not quite of unit length (about 0.9991), so comparing with
            // the raw table values would fail. The second already has length 1.
            const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            EXPECT_FLOAT_EQ(light->m_position.x, d.x / length);
            EXPECT_FLOAT_EQ(light->m_position.y, d.y / length);
            EXPECT_FLOAT_EQ(light->m_position.z, d.z / length);
        }
        UiCharLightRelease();
    }
    // The mode is not tied to this test's objects, so it is put back for the tests that follow.
    ModelSetMaterialMode(false);
}

TEST_F(UiCharLightTest, ModelsTakeTheZone) {
    HGrMaterial material = GrMaterialCreateColor(0xFF808080);
    HGrModel models[2] = {GrBuildQuad({0, 0, 1, 1}, 0, 0, material),
                          GrBuildQuad({0, 0, 1, 1}, 0, 0, material)};
    UiCharLightAddRef();
    // One call covers the whole array; the loop below checks that both models got the zone, not
    // just the first.
    UiCharLightApply(2, models);
    CIGrLightZone* zone = IGrLightZoneResolve(UiCharLightTestGet().zone);
    for (HGrModel model : models)
        EXPECT_EQ(IGrModelFromHandle(model)->m_lightZone, zone);
    for (HGrModel model : models)
        HandleClose(model);
    HandleClose(material);
    UiCharLightRelease();
}

using UiCharLightDeathTest = UiCharLightTest;

// EXPECT_DEATH runs its statement in a child process, so a call that dies there leaves this
// process's reference count as it was. The second argument is matched against the assertion's
// message, which ties the test to the names used in the asserted expressions.
TEST_F(UiCharLightDeathTest, UseWithoutAReferenceIsAsserted) {
    HGrModel model = nullptr;
    // The count and the array are valid here, so only the missing reference can stop the call.
    EXPECT_DEATH(UiCharLightApply(1, &model), "s_charLightRefCount");
    EXPECT_DEATH(UiCharLightRelease(), "s_charLightRefCount");
    // With a reference held, the next two calls get past the reference check and reach the check
    // of their arguments.
    UiCharLightAddRef();
    EXPECT_DEATH(UiCharLightApply(0, &model), "count && models");
    EXPECT_DEATH(UiCharLightApply(1, nullptr), "count && models");
    EXPECT_DEATH(UiCharModelPlayWeaponIdle(nullptr, 0, false), "model");
    UiCharLightRelease();
}

// ----- Weapon idles and slots -------------------------------------------------------------

TEST(UiCharIdle, LettersGiveTheirSequenceIds) {
    // The ids rise by one for each counted letter from 'a' at 0x8985FC25. 'l' is the 11th letter
    // after 'a', but 'k' is left out, so it gets 0x8985FC25 + 10 = 0x8985FC2F. 'w' is the 22nd,
    // less 'k' and 'v', which gives + 20 = 0x8985FC39. The characters '`' and '{' stand directly
    // before 'a' and after 'z' and test both ends of the range.
    const struct {
        char letter;
        uint32_t id;
    } cases[] = {
        {'a', 0x8985FC25},
        {'b', 0x8985FC26},
        {'c', 0x8985FC27},
        {'d', 0x8985FC28},
        {'h', 0x8985FC2C},
        {'j', 0x8985FC2E},
        {'l', 0x8985FC2F},
        {'p', 0x8985FC33},
        {'r', 0x8985FC35},
        {'s', 0x8985FC36},
        {'t', 0x8985FC37},
        {'u', 0x8985FC38},
        {'w', 0x8985FC39},
        {'x', 0x8985FC3A},
        {'y', 0x8985FC3B},
        // Left out of the count, and anything that is no small letter.
        {'k', 0x33E46F23},
        {'v', 0x33E46F23},
        {'z', 0x33E46F23},
        {'\0', 0x33E46F23},
        {'A', 0x33E46F23},
        {'`', 0x33E46F23},
        {'{', 0x33E46F23},
        {'5', 0x33E46F23},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UiCharModelGetIdleSequenceId(c.letter), c.id) << c.letter;
}

TEST(UiCharIdle, EntriesByItemType) {
    // The order of the letters matters, as the idle is the first one that the model has. Type 37
    // is one past the largest type with letters of its own here, and 0xFFFFFFFF checks that a huge
    // type also gets the default entry and is not used as an index.
    const struct {
        uint32_t type;
        const char* letters;
    } cases[] = {
        {1, "wstuhcr"},
        {2, "wstuhcr"},
        {12, "wstuhcr"},
        {27, "wstuhcr"},
        {5, "bswuhcr"},
        {6, "phbuscr"},
        {15, "hbwsucr"},
        {22, "rswcubh"},
        {24, "stuhbcr"},
        {26, "crswuhb"},
        {28, "tsrcubh"},
        {32, "dswtuhc"},
        {35, "yhcwsur"},
        {36, "atrswch"},
        // Outside the table.
        {0, "usthbcr"},
        {3, "usthbcr"},
        {46, "usthbcr"},
        {37, "usthbcr"},
        {0xFFFFFFFF, "usthbcr"},
    };
    for (const auto& c : cases) {
        const char* entry = UiCharModelGetIdleEntry(c.type);
        // The string ends at the first zero, so this compares the letters alone; the loop below
        // checks the rest, characters 7 to 11.
        EXPECT_EQ(std::string(entry), c.letters) << c.type;
        // Zero padding fills the 12 characters.
        for (uint32_t i = 7; i < UI_CHAR_IDLE_CHARS; ++i)
            EXPECT_EQ(entry[i], 0) << c.type;
    }
}

// What the model and composite were told.
struct UiCharCalls {
    std::vector<uint32_t> sequences; // ids the model has, each at index 10 + its position
    // Ids looked up, in the order of the calls, including those the model lacks.
    std::vector<uint32_t> asked;
    std::vector<std::pair<uint32_t, uint32_t>> started; // {index, flags}
    std::vector<std::vector<uint32_t>> slots;           // {slot, item, dye}
};
// A global, because the recording calls below are lambdas without captures, stored as plain
// function pointers, and have no other way to reach the record.
UiCharCalls g_uiCharCalls;

// Takes the place of the sequence lookup, the sequence start and the composite's slot call. An id
// found reports two sequences, the first at 10 plus its position, so an index started from a match
// cannot be confused with the fallback index 0. For an id not found, the count is 0 and *first is
// left unwritten.
const UiCharModelTestCalls s_uiCharCallsProcs = {
    [](HModel, uint32_t id, uint32_t* count, uint32_t* first) {
        // Recorded before the search, so that failed lookups show up too; the tests check their
        // order.
        g_uiCharCalls.asked.push_back(id);
        *count = 0;
        for (size_t i = 0; i < g_uiCharCalls.sequences.size(); ++i)
            if (g_uiCharCalls.sequences[i] == id) {
                *count = 2;
                *first = uint32_t(10 + i);
                return;
            }
    },
    [](HModel, uint32_t index, uint32_t flags) {
        g_uiCharCalls.started.push_back({index, flags});
    },
    [](HComposite, uint32_t slot, uint32_t item, uint32_t dye) {
        g_uiCharCalls.slots.push_back({slot, item, dye});
    },
};

class UiCharModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_uiCharCalls = {};
        // From here on the model and composite calls only reach the record, until TearDown passes
        // null.
        UiCharModelTestSetCalls(&s_uiCharCallsProcs);
        ItemCliTestReset();
        // Items: 100 a sword (type 27), 101 a shield (24), 102 a two-handed staff (26),
        // 103 a focus (12), 104 of type 3 (outside the table); 9 is unknown.
        const struct {
            uint32_t item;
            uint8_t type;
            uint32_t flags;
        } items[] = {{100, 27, 0},
                     {101, 24, 0},
                     {102, 26, ITEM_FLAG_HIDES_SECOND},
                     {103, 12, 0},
                     {104, 3, 0}};
        for (const auto& i : items) {
            ItemCliTestAdd(i.item, i.type, 1);
            // The flags reach the client only through this data, and the two-handed case depends
            // on them.
            ItemCliTestSetData(i.item, ItemCliData{0, i.type, 0, 0, 0, i.flags});
        }
    }
    void TearDown() override {
        // The model-file tests further down install no calls and read the real model's state, so
        // the recording must not stay in place.
        UiCharModelTestSetCalls(nullptr);
        ItemCliTestReset();
    }
    // A made-up handle that refers to no model. It only has to be non-null, as playing an idle
    // asserts the model, and the recording calls ignore it.
    static HModel Model() { return reinterpret_cast<HModel>(uintptr_t(0x40)); }
};

// In the first case 100's entry is "wstuhcr" and the model has {s, w}: w is asked first and found
// at position 1, so index 11 is started. Flags are 16, or 18 with the alternate idle.
TEST_F(UiCharModelTest, TheFirstLetterTheModelHasIsPlayed) {
    const uint32_t s = UiCharModelGetIdleSequenceId('s');
    const uint32_t u = UiCharModelGetIdleSequenceId('u');
    const uint32_t w = UiCharModelGetIdleSequenceId('w');
    // The id that a zero character gives. An entry has seven letters in 12 characters, so this id
    // is first asked as the eighth.
    const uint32_t pad = UI_CHAR_IDLE_SEQUENCE_OTHER;
    const struct {
        const char* name;
        uint32_t item;
        std::vector<uint32_t> has;
        bool alternate;
        // The exact lookups expected; an empty list stands for a search through the whole entry.
        std::vector<uint32_t> asked;
        uint32_t index, flags;
    } cases[] = {
        {"a sword's first letter", 100, {s, w}, false, {w}, 11, 16},
        {"a sword's second letter", 100, {s}, true, {w, s}, 10, 18},
        {"no item: u of the default", 0, {u}, false, {u}, 10, 16},
        {"an unknown item: the default", 9, {u}, false, {u}, 10, 16},
        {"a type outside the table", 104, {u, s}, false, {u}, 10, 16},
        {"none of the letters: the padding's id",
         100,
         {pad},
         false,
         {w, s, UiCharModelGetIdleSequenceId('t'), u, UiCharModelGetIdleSequenceId('h'),
          UiCharModelGetIdleSequenceId('c'), UiCharModelGetIdleSequenceId('r'), pad},
         10,
         16},
        {"nothing at all: index 0", 100, {}, false, {}, 0, 16},
    };
    for (const auto& c : cases) {
        g_uiCharCalls = {};
        g_uiCharCalls.sequences = c.has;
        UiCharModelPlayWeaponIdle(Model(), c.item, c.alternate);
        // When nothing matches, 12 lookups are made, seven for the letters and five for the
        // padding, and index 0 is started regardless.
        if (!c.asked.empty())
            EXPECT_EQ(g_uiCharCalls.asked, c.asked) << c.name;
        else
            EXPECT_EQ(g_uiCharCalls.asked.size(), UI_CHAR_IDLE_CHARS) << c.name;
        EXPECT_EQ(g_uiCharCalls.started,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{c.index, c.flags}}))
            << c.name;
    }
}

TEST_F(UiCharModelTest, SlotsByFlags) {
    using Slots = std::vector<std::vector<uint32_t>>;
    // Indexed by slot: slot 4 takes items[4], 3004, and dyes[4], 14.
    const uint32_t items[9] = {100, 101, 3002, 3003, 3004, 3005, 3006, 3007, 3008};
    const uint32_t dyes[9] = {10, 11, 12, 13, 14, 15, 16, 17, 18};
    // SetUp knows only items 100 to 104. Without these the client would reject the items and the
    // slots would go in empty.
    for (uint32_t item = 3002; item <= 3008; ++item)
        ItemCliTestAdd(item, 4, 1);
    // A slot emptied by its flag loses its dye as well, and without a dye array the dye is 0. Slot
    // 2 keeps its item even with the four lowest flag bits set.
    const struct {
        uint32_t slot, flags;
        bool withDyes;
        Slots slots;
    } cases[] = {
        {4, 0, true, {{4, 3004, 14}}},
        {4, UI_CHAR_SLOT_EMPTY_4, true, {{4, 0, 0}}},
        {7, UI_CHAR_SLOT_EMPTY_7, true, {{7, 0, 0}}},
        {8, UI_CHAR_SLOT_EMPTY_8, true, {{8, 0, 0}}},
        // Each flag empties only its own slot.
        {7, UI_CHAR_SLOT_EMPTY_4 | UI_CHAR_SLOT_EMPTY_8, true, {{7, 3007, 17}}},
        {4, UI_CHAR_SLOT_EMPTY_7, true, {{4, 3004, 14}}},
        {2, 0xF, true, {{2, 3002, 12}}},
        {3, 0, false, {{3, 3003, 0}}},
    };
    for (const auto& c : cases) {
        g_uiCharCalls = {};
        UiCharModelSetSlotItem(nullptr, Model(), items, c.withDyes ? dyes : nullptr, c.slot,
                               c.flags);
        EXPECT_EQ(g_uiCharCalls.slots, c.slots) << c.slot << " " << c.flags;
        // These slots leave the idle alone; only slots 0 and 1 start one.
        EXPECT_TRUE(g_uiCharCalls.started.empty());
    }
    // An item the client rejects goes in as none.
    const uint32_t unknown[9] = {0, 0, 0, 0, 0, 4444, 0, 0, 0};
    g_uiCharCalls = {};
    UiCharModelSetSlotItem(nullptr, Model(), unknown, dyes, 5, 0);
    // Unlike a slot emptied by its flag, a rejected item keeps the dye, here 15.
    EXPECT_EQ(g_uiCharCalls.slots, (Slots{{5, 0, 15}}));
}

// Setting slot 0 or slot 1 writes both, the off hand first. The idle follows the main hand if it
// holds a known item. If not, setting slot 1 takes the off hand's idle, while setting slot 0 takes
// the default entry, even with a shield in the off hand.
TEST_F(UiCharModelTest, WeaponHandsAreSetTogetherAndChooseTheIdle) {
    using Slots = std::vector<std::vector<uint32_t>>;
    const uint32_t dyes[9] = {10, 11};
    const uint32_t sword = UiCharModelGetIdleSequenceId('w');  // first of 100's entry
    const uint32_t shield = UiCharModelGetIdleSequenceId('s'); // first of 101's entry
    const uint32_t staff = UiCharModelGetIdleSequenceId('c');  // first of 102's entry
    // The two-handed staff clears the off hand's item and dye, while an empty or unknown main hand
    // keeps its dye 10. In the last case 'w' comes from the focus in the off hand; the default
    // entry would have asked 'u' first.
    const struct {
        const char* name;
        uint32_t items[2];
        uint32_t slot, flags;
        Slots slots;
        uint32_t idle; // the sequence id asked first
        uint32_t playFlags;
    } cases[] = {
        {"main hand set", {100, 101}, 0, 0, {{1, 101, 11}, {0, 100, 10}}, sword, 16},
        {"off hand set: the main hand's idle",
         {100, 101},
         1,
         0,
         {{1, 101, 11}, {0, 100, 10}},
         sword,
         16},
        {"off hand alone", {0, 101}, 1, 0, {{1, 101, 11}, {0, 0, 10}}, shield, 16},
        {"main hand empty, main set",
         {0, 101},
         0,
         UI_CHAR_SLOT_IDLE_ALT,
         {{1, 101, 11}, {0, 0, 10}},
         UiCharModelGetIdleSequenceId('u'),
         18},
        {"two-handed: the off hand empties",
         {102, 101},
         1,
         0,
         {{1, 0, 0}, {0, 102, 10}},
         staff,
         16},
        {"an unknown main hand is none",
         {9, 103},
         1,
         0,
         {{1, 103, 11}, {0, 0, 10}},
         UiCharModelGetIdleSequenceId('w'),
         16},
    };
    for (const auto& c : cases) {
        // This also leaves the model without sequences, so no lookup succeeds and the first id
        // asked is the first letter of the chosen entry.
        g_uiCharCalls = {};
        const uint32_t items[9] = {c.items[0], c.items[1]};
        UiCharModelSetSlotItem(nullptr, Model(), items, dyes, c.slot, c.flags);
        EXPECT_EQ(g_uiCharCalls.slots, c.slots) << c.name;
        ASSERT_FALSE(g_uiCharCalls.asked.empty()) << c.name;
        EXPECT_EQ(g_uiCharCalls.asked[0], c.idle) << c.name;
        // Two slots are written, but the idle is started once.
        ASSERT_EQ(g_uiCharCalls.started.size(), 1u) << c.name;
        EXPECT_EQ(g_uiCharCalls.started[0].second, c.playFlags) << c.name;
    }
}

// The idle on a model built from model-file records: the index started is the first
// sequence of the first letter the model has.
class UiCharModelFileTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        // The device is chosen before SndInit, which opens the sound system with it.
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        ItemCliTestReset();
        ItemCliTestAdd(100, 27, 1); // a sword: "wstuhcr"
        ItemCliTestSetData(100, ItemCliData{0, 27, 0, 0, 0, 0});
    }
    void TearDown() override {
        ItemCliTestReset();
        ModelSetKeepUnused(0);
        // The models go before the cache that holds their geometry and skeletons, and the base
        // fixture is torn down last.
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        FrameDrawTest::TearDown();
    }
    // A model whose skeleton has sequences of these ids (sorted, as files keep them).
    static HModel Create(const char16_t* name, std::vector<uint32_t> ids) {
        // The expected indices are therefore positions in sorted order, not in the order a test
        // lists the ids.
        std::sort(ids.begin(), ids.end());
        MdlTestSkeleton skeleton;
        // Drops the sequences the test skeleton comes with, so that index 0 is the lowest id
        // given.
        skeleton.sequences.clear();
        for (uint32_t id : ids)
            skeleton.sequences.push_back(MdlFileSequence{0, id, 0, 1000, 0, 0, 0, 0.0f});
        // Geometry and skeleton are added to the cache under the model's name before ModelCreate
        // asks for that name. Each model in these tests has a name of its own, so it does not meet
        // the parts of another.
        CModelGeom* geom = CModelGeom::Create(name);
        IMdlCacheAdd(geom);
        const MdlBytes g = MdlWriteGeometry(MdlTestGeometry{});
        EXPECT_EQ(MdlParseGeometry(geom, g.data(), uint32_t(g.size())), 0u);
        CModelSkel* skel = CModelSkel::Create(name);
        IMdlCacheAdd(skel);
        const MdlBytes k = MdlWriteSkeleton(skeleton);
        EXPECT_EQ(MdlParseSkeleton(skel, k.data(), uint32_t(k.size())), 0u);
        const Coord3f origin = {0, 0, 0};
        return ModelCreate(name, &origin, 0);
    }
    // The index of the sequence playing and its play flags.
    static std::pair<uint32_t, uint32_t> Playing(HModel model) {
        const CModel* m = ModelGet(model);
        const ModelSeqState& state = m->m_seqState[0];
        // The state points into the skeleton's sequence array, so the distance from its start is
        // the index. This needs a sequence to be playing already.
        return {uint32_t(state.seq - m->m_skel->m_seqs), state.flags};
    }
};

TEST_F(UiCharModelFileTest, TheIdleOfTheWeaponOnARealModel) {
    const uint32_t s = UiCharModelGetIdleSequenceId('s');
    const uint32_t w = UiCharModelGetIdleSequenceId('w');
    const uint32_t pad = UI_CHAR_IDLE_SEQUENCE_OTHER;
    // Sorted: s (0x8985FC36) twice at 1 and 2, w at 3; 5 below all of them.
    HModel model = Create(u"uichar_idle", {5, s, s, w});
    // The first letter, w, is present, so index 3 is started, with 18 for the alternate idle.
    UiCharModelPlayWeaponIdle(model, 100, true);
    EXPECT_EQ(Playing(model), (std::pair<uint32_t, uint32_t>{3, 18}));
    UiCharModelPlayWeaponIdle(model, 0, false); // "usthbcr": s is the first it has
    // 'u' is asked first and is missing. Of the two sequences with the id of s, the first is
    // started, hence 1 and not 2.
    EXPECT_EQ(Playing(model), (std::pair<uint32_t, uint32_t>{1, 16}));
    HandleClose(model);
    // None of the letters but the padding's id; then nothing at all: index 0.
    HModel padded = Create(u"uichar_pad", {5, pad, 0x40000000}); // pad at 1
    UiCharModelPlayWeaponIdle(padded, 100, false);
    EXPECT_EQ(Playing(padded).first, 1u);
    HandleClose(padded);
    HModel bare = Create(u"uichar_bare", {5, 7});
    UiCharModelPlayWeaponIdle(bare, 100, false);
    // Sequence 0 is started although its id, 5, was not among those asked for.
    EXPECT_EQ(Playing(bare).first, 0u);
    HandleClose(bare);
}

} // namespace
