#include "Kv/AgentView/AvCharAppearance.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/AgentView/AvCharAnim.h"
#include "Kv/AgentView/AvGhost.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvTestFixture.h"
#include "Kv/AgentView/AvTrigger.h"
#include "Kv/AgentView/support/AvModelStandIn.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstEffect.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using IAgentView::CChar;
using IAgentView::LinkObject;

namespace {

// Each row gives the two hands' item types, the alternate flag and the attack kind, then the
// stance and sound class they must yield. The main hand's type settles the stance unless the off
// hand is type 24. For type 22 the stance stays 7 and the attack kind picks the sound: kind 3
// gives 9, while 7 and 13 share 10. The last row shows that type 23 in the off hand is not treated
// as a shield.
TEST(AvCharAppearance, StanceAndSoundClassFollowTheMainHand) {
    struct Case {
        uint32_t main, off;
        bool alt;
        uint32_t attack;
        uint8_t stance, sound;
    };
    const Case cases[] = {
        {2, 46, false, 0, 2, 2},
        {5, 46, false, 0, 4, 1},
        {6, 46, false, 0, 6, 0},
        {6, 46, true, 0, 3, 0},
        {15, 46, false, 0, 3, 3},
        {22, 46, false, 3, 7, 9},
        {22, 46, false, 4, 7, 12},
        {22, 46, false, 5, 7, 13},
        {22, 46, false, 6, 7, 8},
        {22, 46, false, 7, 7, 10},
        {22, 46, false, 13, 7, 10},
        {22, 46, false, 8, 7, 14},
        {22, 46, false, 11, 7, 11},
        {22, 46, false, 14, 7, 3},
        {26, 46, false, 8, 8, 14},
        {27, 46, false, 0, 2, 7},
        {28, 46, false, 0, 5, 0},
        {42, 46, false, 0, 5, 0},
        {32, 46, false, 0, 9, 4},
        {35, 46, false, 0, 10, 5},
        {36, 46, false, 0, 11, 6},
        {46, 46, false, 0, 0, 0},
        {12, 46, false, 0, 0, 0},
        // A shield in the off hand: stance 1, except with types 22 and 36.
        {2, 24, false, 0, 1, 2},
        {46, 24, false, 0, 1, 0},
        {22, 24, false, 3, 7, 9},
        {36, 24, false, 0, 11, 6},
        {2, 23, false, 0, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.main << "/" << c.off << " alt " << c.alt << " kind " << c.attack);
        const AvWeaponStyle s = AvCharWeaponStyle(c.main, c.off, c.alt, c.attack);
        EXPECT_EQ(s.stance, c.stance);
        EXPECT_EQ(s.soundClass, c.sound);
    }
}

// The same lookups, started from item ids, so types and modifiers come out of the item client. The
// item table is reset at both ends because it outlives the test, and items left in it could answer
// for ids used elsewhere.
TEST(AvCharAppearance, ItemTypesFromTheItemClient) {
    ItemCliTestReset();
    ItemCliTestAdd(101, 5, 1);
    ItemCliTestAdd(102, 24, 1);
    ItemCliTestAdd(103, 6, 1);
    ItemCliTestSetModifier(103, 598, 1);
    ItemCliTestAdd(104, 22, 1);
    ItemCliTestSetModifier(104, 587, 8);
    EXPECT_EQ(AvCharItemWeaponType(0), AV_WEAPON_NONE);
    EXPECT_EQ(AvCharItemWeaponType(999), AV_WEAPON_NONE); // unknown
    EXPECT_EQ(AvCharItemWeaponType(101), 5u);
    AvWeaponStyle s = AvCharItemWeaponStyle(101, 0);
    EXPECT_EQ(s.stance, 4);
    s = AvCharItemWeaponStyle(101, 102);
    EXPECT_EQ(s.stance, 1);
    s = AvCharItemWeaponStyle(103, 0); // modifier 598: the alternate stance
    EXPECT_EQ(s.stance, 3);
    s = AvCharItemWeaponStyle(104, 102); // modifier 587 = 8; a shield leaves type 22 alone
    EXPECT_EQ(s.stance, 7);
    // 14 is the sound class the table in the test above expects for type 22 with attack kind 8, so
    // the value of modifier 587 has arrived as the attack kind. Stance 7 alone would not show
    // that, as it is the same for the other kinds tried there.
    EXPECT_EQ(s.soundClass, 14);
    ItemCliTestReset();
}

// The status word carries two selectors that can act together, one in bits 16 and up and one in
// bits 24 and up. 0x01050000 takes stance 2 and main file 14392 from its 05 part and off-hand file
// 175885 from its 01 part. Stance -1 means the override leaves the stance alone, and file 0 means
// it brings no model for that hand. The main hand's type matters too: 0x02000000 works with type 2
// and does nothing with type 5.
TEST(AvCharAppearance, WeaponOverridesAndAlternates) {
    struct Case {
        uint32_t status, mainType;
        bool stop;
        int32_t stance;
        uint32_t mainFile, offFile, offKind;
    };
    const Case cases[] = {
        {0x00010000, 2, false, 11, 369360, 0, 0},
        {0x00020000, 2, false, 1, 369359, 369356, AV_LINK_OFF_HAND_ALT},
        {0x00030000, 2, false, 1, 14392, 0, 0},
        {0x00030000, 27, false, 1, 14392, 0, 0},
        {0x00030000, 5, true, -1, 0, 0, 0},
        {0x00040000, 5, false, 9, 14392, 158394, AV_LINK_OFF_HAND},
        {0x00050000, 5, false, 2, 14392, 0, 0},
        {0x00060000, 5, false, -1, 0, 0, 0},
        {0x01000000, 5, false, -1, 0, 175885, AV_LINK_OFF_HAND},
        {0x01050000, 5, false, 2, 14392, 175885, AV_LINK_OFF_HAND},
        {0x02000000, 2, false, 9, 0, 230701, AV_LINK_OFF_HAND},
        {0x02000000, 5, false, -1, 0, 0, 0},
        {0x7F000000, 2, false, -1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.status << " type " << std::dec << c.mainType);
        const AvWeaponOverride o = AvCharWeaponOverride(c.status, c.mainType);
        EXPECT_EQ(o.stop, c.stop);
        // A stopping override is judged by its flag alone, so the row's stance and files are not
        // compared.
        if (c.stop)
            continue;
        EXPECT_EQ(o.stance, c.stance);
        EXPECT_EQ(o.mainFile, c.mainFile);
        EXPECT_EQ(o.offFile, c.offFile);
        EXPECT_EQ(o.offKind, c.offKind);
    }
    // The kind says where the alternate model is linked, as the link key test below spells out: 7
    // is a pair, 8 goes to the off hand and 9 to the main hand. So type 32 gets a model for each
    // hand from one file, and type 5 carries its alternate in the off hand. File 0 with kind 0
    // means the type has no alternate, as with 6 and 46.
    struct Alt {
        uint32_t type, file, kind;
    };
    for (const Alt& a :
         {Alt{2, 153621, 9}, Alt{5, 153624, 8}, Alt{15, 153627, 8}, Alt{22, 153630, 9},
          Alt{26, 153633, 9}, Alt{27, 153636, 9}, Alt{32, 164529, 7}, Alt{35, 265607, 8},
          Alt{36, 265608, 9}, Alt{6, 0, 0}, Alt{46, 0, 0}}) {
        const AvAlternateWeapon w = AvCharAlternateWeapon(a.type);
        EXPECT_EQ(w.file, a.file) << a.type;
        EXPECT_EQ(w.kind, a.kind) << a.type;
    }
}

// Both ends of the range are excluded: 0.05 and 20 are themselves corrected to values just inside.
// NaN, which fails ordinary comparisons, must land at the low end with zero and the negatives, and
// infinity at the high end.
TEST(AvCharAppearance, CompositeScaleIsKeptInsideItsRange) {
    CLogCapture log;
    // Emptying the log first makes the next Take() hold just what the call in between wrote, so an
    // accepted scale is shown to log nothing.
    log.Take();
    EXPECT_FLOAT_EQ(AvCharCheckScale(1.5f), 1.5f);
    EXPECT_TRUE(log.Take().empty());
    for (float bad : {0.05f, 0.0f, -3.0f, NAN}) {
        const float s = AvCharCheckScale(bad);
        EXPECT_GT(s, 0.05f) << bad;
        EXPECT_LT(s, 0.06f) << bad;
    }
    for (float bad : {20.0f, 1e9f, INFINITY}) {
        const float s = AvCharCheckScale(bad);
        EXPECT_LT(s, 20.0f) << bad;
        EXPECT_GT(s, 19.9f) << bad;
    }
    // Take() has not been called since the corrections began, so this text covers both loops. It
    // proves that correcting a scale is logged, not that each bad value gives its own message.
    EXPECT_NE(log.Take().find("Composite scale"), std::string::npos);
}

// Attachment keys over a model file's keys, on a context clock of our own.
class AvCharLinkKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        AvStandInInstall();
    }
    void TearDown() override {
        if (m_anim)
            CharAnimRelease(m_anim);
        CharAnimShutdown();
        if (m_model)
            AvModel().close(m_model);
        AvStandInRemove();
        PropContextDestroy(m_context);
        PropContextSet(nullptr);
    }
    PropContext* m_context = nullptr;
    HModel m_model = nullptr;
    CCharAnim* m_anim = nullptr;
};

// Each row is looked up twice. Without animation data the answer is the key the kind asks for;
// with it, a key the model's file lacks turns into the default one. The file has 0x4444 but not
// 0x5555, so kind 1 keeps the first and loses the second. Kinds 1 and 11 use the linked model's
// own key, while kinds 0 and 3 ignore it. For the pair kinds 5 and 7, index 0 is the off hand and
// index 1 the main hand.
TEST_F(AvCharLinkKeyTest, KindsHaveTheirKeysAndMissingOnesFallBack) {
    m_model = AvStandInCreate();
    AvStandInGet(m_model)->fileName = u"hands.mdl";
    for (uint32_t key : {AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_MISSION, 0x4444u})
        AvStandInGet(m_model)->linkPoints[key] = {};
    // Got after the link points are filled in, since the checked lookups ask this data which keys
    // the file has.
    m_anim = CharAnimGet(m_model, false);
    struct Case {
        uint32_t kind, index, modelKey, unchecked, checked;
    };
    const Case cases[] = {
        {0, 0, 0x4444, AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_MAIN_HAND},
        {9, 0, 0, AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_MAIN_HAND},
        {2, 0, 0, AV_LINK_KEY_MISSION, AV_LINK_KEY_MISSION},
        {3, 0, 0x4444, AV_LINK_KEY_DEFAULT, AV_LINK_KEY_DEFAULT},
        {5, 0, 0, AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_OFF_HAND},
        {5, 1, 0, AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_MAIN_HAND},
        {7, 0, 0, AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_OFF_HAND},
        {7, 1, 0, AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_MAIN_HAND},
        {8, 0, 0, AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_OFF_HAND},
        {10, 0, 0, AV_LINK_KEY_OFF_HAND_ALT, AV_LINK_KEY_DEFAULT}, // the file lacks it
        {1, 0, 0x4444, 0x4444, 0x4444},
        {1, 0, 0x5555, 0x5555, AV_LINK_KEY_DEFAULT},
        {6, 0, 0, AV_LINK_KEY_DEFAULT, AV_LINK_KEY_DEFAULT},
        {11, 0, 0x4444, 0x4444, 0x4444},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " index " << c.index);
        EXPECT_EQ(AvCharLinkPointKey(c.kind, c.index, c.modelKey, nullptr), c.unchecked);
        EXPECT_EQ(AvCharLinkPointKey(c.kind, c.index, c.modelKey, m_anim), c.checked);
    }
    // Kind 8 shares the off-hand key with index 0 of the pairs but stands for a single model, so
    // the key alone does not tell the two apart.
    EXPECT_TRUE(AvCharLinkKindIsPair(5));
    EXPECT_TRUE(AvCharLinkKindIsPair(7));
    EXPECT_FALSE(AvCharLinkKindIsPair(8));
}

} // namespace

namespace {

// A character view over a stand-in model with attachment points, on a game map.
class AvCharAttachTest : public AvTest {
protected:
    // Builds the world before the view: clock, mission, map, character module and agent 5 at (100,
    // 100). The view is created for that same agent and goes to the manager last, once it has its
    // model and animation data. The fixture never deletes it; the manager's shutdown or
    // AvManagerRemove ends it.
    void SetUp() override {
        AvTest::SetUp();
        TimeUseContextClock(); // the animation data's cache asks the time
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        MissionCliTestReset();
        // Set before AvMapInitialize, as the map takes up the mission client's state there. A test
        // that changes the mission later has to call AvMapInitialize again.
        MissionCliTestSetMap(MISSION_MAP_GAME);
        AvMapInitialize();
        AvCharInitialize();
        MakeAgent(5, 100, 100);
        view = new CChar({5, AV_TYPE_CHAR, 0x1234, 1, 0});
        HModel model = AvStandInCreate();
        // The first number is the radius. The ghost test relies on this 20 when it expects a model
        // scaled by 20 / 14.
        AvStandInGet(model)->cylinders[1] = {20, 100, 0};
        for (uint32_t key : {AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_OFF_HAND, 0x4444u})
            AvStandInGet(model)->linkPoints[key] = {};
        view->SetModel(model);
        view->SetAnimData(CharAnimGet(model, false));
        // Gives up the fixture's own handle. The view still holds the model, which is why
        // character can be looked up through m_model afterwards.
        AvModel().close(model);
        AvManagerAdd(view);
        character = AvStandInGet(view->m_model);
    }
    void TearDown() override {
        // The manager goes first because the view it drops still uses the character module, the
        // animation cache and the map, which are shut down after it.
        AvManagerShutdown();
        AvCharShutdown();
        CharAnimShutdown();
        AvMapShutdown();
        MissionCliTestReset();
        AvTest::TearDown();
    }
    static std::u16string Path(uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        return path;
    }
    // The link point of each child model, in the order they were linked, so back() is the newest.
    std::vector<uint32_t> Keys() const {
        std::vector<uint32_t> keys;
        for (const auto& child : character->children)
            keys.push_back(child.first);
        return keys;
    }
    CChar* view = nullptr;
    AvStandInModel* character = nullptr;
};

TEST_F(AvCharAttachTest, ModelsLinkAtTheirKindsKeys) {
    LinkObject* pair = view->AttachObject(AV_LINK_ALT_PAIR, 0, 164529, 1.0f, 0);
    ASSERT_TRUE(pair);
    // One call on a pair kind links two models, index 0 at the off hand and index 1 at the main
    // hand, in that order.
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_MAIN_HAND}));
    AvStandInModel* first = AvStandInGet(pair->model[0]);
    EXPECT_EQ(first->fileName, Path(164529));
    EXPECT_EQ(first->createFlags, 2u);
    EXPECT_EQ(first->group, 2u);
    EXPECT_FLOAT_EQ(first->scale, 1.0f); // 1.0: not scaled
    // A key the file lacks goes to the default one; scale from the call.
    LinkObject* mission = view->AttachObject(AV_LINK_MISSION, 0, 14930, 0.5f, 0);
    ASSERT_TRUE(mission);
    EXPECT_EQ(Keys().back(), AV_LINK_KEY_DEFAULT);
    EXPECT_FLOAT_EQ(AvStandInGet(mission->model[0])->scale, 0.5f);
    // The character file's own scale wins.
    character->fileScale = 2;
    LinkObject* aura = view->AttachObject(AV_LINK_AURA, 77, 900, 0.5f, 0);
    // The call asked for 0.5, but the file's scale of 2 replaces it; the two are not multiplied,
    // which would have given 1.
    EXPECT_FLOAT_EQ(AvStandInGet(aura->model[0])->scale, 2.0f);
    // With flag 1 the live object of the kind and key is returned.
    EXPECT_EQ(view->AttachObject(AV_LINK_AURA, 77, 900, 1.0f, 1), aura);
    EXPECT_NE(view->AttachObject(AV_LINK_AURA, 77, 900, 1.0f, 0), aura);
    // The pair, the mission object and two auras. The pair is one object although it holds two
    // models, and the call with flag 1 added none.
    EXPECT_EQ(view->LinkObjects().Count(), 4u);
}

// Flag 2 lifts the demand that the file be resident, but it does not lift the ban on attaching to
// a dead character. The count of 1 at the end is the one attachment that got through, so the
// refused calls left nothing half made in the list.
TEST_F(AvCharAttachTest, NothingIsAttachedWhileDeadOrNotResident) {
    AvStandInSetAbsent(Path(8502), true);
    EXPECT_FALSE(view->AttachObject(AV_LINK_ATTACK, 0, 8502, 1.0f, 0));
    EXPECT_TRUE(view->AttachObject(AV_LINK_ATTACK, 0, 8502, 1.0f, 2)); // need not be resident
    view->m_charFlags |= AV_CHAR_DEAD;
    EXPECT_FALSE(view->AttachObject(AV_LINK_ATTACK, 0, 8502, 1.0f, 2));
    EXPECT_EQ(view->LinkObjects().Count(), 1u);
}

TEST_F(AvCharAttachTest, DetachingWaitsForParticles) {
    LinkObject* a = view->AttachObject(AV_LINK_MAIN_HAND, 0, 153621, 1.0f, 0);
    LinkObject* b = view->AttachObject(AV_LINK_OFF_HAND, 0, 153624, 1.0f, 0);
    view->AttachObject(AV_LINK_AURA, 3, 900, 1.0f, 0);
    view->AttachObject(AV_LINK_KEPT, 0, 901, 1.0f, 0);
    // Emitter life left on a model is what makes its removal wait. The other object has none, so
    // the two detach calls below take different paths.
    AvStandInGet(b->model[0])->emitterLife = 1.5f;
    // The handle is copied out beforehand, because the link object itself may not be read once
    // DetachObject has dropped it from the list.
    HModel aModel = a->model[0];
    view->DetachObject(AV_LINK_MAIN_HAND, 0);
    EXPECT_EQ(AvStandInGet(aModel), nullptr); // freed at once: no particles
    view->DetachObject(AV_LINK_OFF_HAND, 0);
    // The aura, the kept object and b, which stays in the list marked as detaching until its
    // particles are done.
    ASSERT_EQ(view->LinkObjects().Count(), 3u);
    EXPECT_EQ(b->detaching, 1u);
    // A detaching object is not the live one flag 1 asks for.
    LinkObject* again = view->AttachObject(AV_LINK_OFF_HAND, 0, 153624, 1.0f, 1);
    EXPECT_NE(again, b);
    view->DetachObject(AV_LINK_OFF_HAND, 0);
    // Does not wait for particles: b goes with its emitter life unspent, and the newer off-hand
    // object has already gone through DetachObject. The aura and the kept object are left.
    view->FreeDetachedObjects(AV_LINK_OFF_HAND, 0);
    EXPECT_EQ(view->LinkObjects().Count(), 2u);
    // Key 0 detaches every key of the kind.
    view->AttachObject(AV_LINK_AURA, 4, 900, 1.0f, 0);
    view->DetachObject(AV_LINK_AURA, 0);
    view->AttachObject(AV_LINK_AURA, 3, 900, 1.0f, 0);
    // At death all but kind 1, particles fading; rebuilt models: all but kind 11 at once.
    LinkObject* c = view->AttachObject(AV_LINK_OFF_HAND, 0, 153624, 1.0f, 0);
    AvStandInGet(c->model[0])->emitterLife = 1;
    view->DetachAllObjects(false, AV_LINK_AURA);
    // Before the call the list held the kept object, the aura and c. The kept object had no
    // particles and went at once, the aura was spared by its kind, and c lingers as detaching.
    ASSERT_EQ(view->LinkObjects().Count(), 2u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_AURA);
    EXPECT_EQ(view->LinkObjects()[1]->detaching, 1u);
    // With true the wait for particles is skipped, so c goes although it is still fading. The aura
    // is no longer the spared kind, and the object of the spared kind went in the previous call,
    // which leaves the list empty.
    view->DetachAllObjects(true, AV_LINK_KEPT);
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    EXPECT_TRUE(character->children.empty());
}

} // namespace

namespace {

// The slots put into each composite, in order: {composite, slot, item}.
std::vector<std::vector<uint32_t>>& Slots() {
    // Held in a function's static so that the recorder's lambdas, which become plain function
    // pointers and cannot capture, can reach it. It outlives each test, so the fixture clears it,
    // and tests clear it again before the step they want to read.
    static std::vector<std::vector<uint32_t>> slots;
    return slots;
}
// The item last put into a slot of the composite.
uint32_t SlotItem(HHandle composite, uint32_t slot) {
    // Composite handles here are small numbers cast to pointers and are never followed, so the
    // number itself identifies the composite in the record.
    const uint32_t id = uint32_t(reinterpret_cast<uintptr_t>(composite));
    // Searched from the newest entry back, so after {8, 0, 11} and {8, 0, 15} slot 0 of composite
    // 8 holds 15. The size test passes over the longer and shorter records of other calls.
    // Clearing Slots() also forgets what the composites hold, and a slot without a record reads as
    // 0.
    for (size_t i = Slots().size(); i-- > 0;)
        if (Slots()[i].size() == 3 && Slots()[i][0] == id && Slots()[i][1] == slot)
            return Slots()[i][2];
    return 0;
}
// What new composites' models start as.
float s_compositeScale = 1;
bool s_monsterTransforms = false; // the monster model has animation 15 (unarmed)
// Makes the model a new composite hands out. It has the mission key that the attach fixture's
// model lacks, so mission objects need no fallback here. Its radius of 10 is the base for size
// checks: at scale 1.5 the view must report 15. The caller gets the handle and is the one to close
// it.
HModel NewCompositeModel(const char16_t* file) {
    HModel model = AvStandInCreate();
    AvStandInModel* m = AvStandInGet(model);
    m->fileName = file;
    if (s_monsterTransforms && m->fileName == u"monster.mdl")
        m->sequences.push_back(
            {SeqVariantId(s_charAnimInfo[AV_ANIM_TRANSFORM].key, CharAnimLetterIndex('u')), 1, {}});
    m->cylinders[1] = {10, 50, 0};
    for (uint32_t key : {AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_OFF_HAND, AV_LINK_KEY_MISSION})
        m->linkPoints[key] = {};
    return model;
}
// The table is filled by position, so a lambda's place decides which call it answers. Records
// start with the composite's number, or with 200 for a new monster and 201 for a new player. The
// next word is a slot, or a code from 100 up that no slot reaches: 100 clears the emblem, 101 sets
// a tabard, 102 a team colour, 103 adds an item with dye and variant, 104 marks the controlled
// player, 105 makes the model anew and 106 closes.
const AvCharCompositeCalls s_recordComposites = {
    [](HHandle composite, uint32_t slot, uint32_t item, uint32_t) {
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), slot, item});
    },
    [](HHandle composite, uint32_t slot) { return SlotItem(composite, slot); },
    [](HHandle composite) {
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), 100});
    },
    [](HHandle composite, const GuildCliTabard* tabard, uint32_t team) {
        Slots().push_back(
            {uint32_t(reinterpret_cast<uintptr_t>(composite)), 101, tabard->word[0], team});
    },
    [](HHandle composite, uint32_t team) {
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), 102, team});
    },
    [](AgentId agent, uint32_t classWord, const Coord3f*, HModel* model, float* scale) -> HHandle {
        Slots().push_back({200, agent, classWord});
        *model = NewCompositeModel(u"monster.mdl");
        *scale = s_compositeScale;
        // Each monster gets handle 7 and each player 8, even when an earlier one was just closed.
        // A rebuilt composite therefore shows the same number as the old one, and the order of
        // records tells them apart.
        return reinterpret_cast<HHandle>(uintptr_t(7));
    },
    [](uint32_t flags, uint32_t resolution, uint32_t appearance, const Coord3f*, HModel* model,
       float* scale) -> HHandle {
        Slots().push_back({201, flags, resolution, appearance});
        *model = NewCompositeModel(u"player.mdl");
        *scale = s_compositeScale;
        return reinterpret_cast<HHandle>(uintptr_t(8));
    },
    [](HHandle composite, uint32_t item, uint32_t dye, uint32_t variant) {
        // Five words long, so SlotItem skips it: items added this way do not count as slot
        // contents.
        Slots().push_back(
            {uint32_t(reinterpret_cast<uintptr_t>(composite)), 103, item, dye, variant});
    },
    [](HHandle composite) {
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), 104});
    },
    [](HHandle composite) -> HModel {
        // Gives back a model but no scale, unlike the two creating calls, so the view has to
        // remember the composite's scale itself.
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), 105});
        return NewCompositeModel(u"player.mdl");
    },
    [](HHandle composite) {
        Slots().push_back({uint32_t(reinterpret_cast<uintptr_t>(composite)), 106});
    },
    [](HHandle, uint32_t, uint32_t) -> HModel { return nullptr; },
    [](HHandle, uint32_t) { return 0u; },
};

// Adds items and recorded composites to the attach fixture. The view holds two composites, 1 for
// itself and 2 for a transformation, so a change to a hand slot is expected twice in the record,
// once for each.
class AvCharWeaponTest : public AvCharAttachTest {
protected:
    void SetUp() override {
        AvCharAttachTest::SetUp();
        ItemCliTestReset();
        // Item id to type: 11 is type 5, 12 the shield type 24, 13 type 32, 14 type 6 and 15 type
        // 2. Id 999 is left out on purpose and serves as the unknown item.
        for (auto [item, type] : {std::pair{11u, 5u}, {12u, 24u}, {13u, 32u}, {14u, 6u}, {15u, 2u}})
            ItemCliTestAdd(item, uint8_t(type), 1);
        AvCharSetCompositeCalls(&s_recordComposites);
        view->m_composite = reinterpret_cast<HHandle>(uintptr_t(1));
        view->m_transformComposite = reinterpret_cast<HHandle>(uintptr_t(2));
        Slots().clear();
    }
    void TearDown() override {
        // The handles are bare numbers, so they are taken from the view before the recorder is
        // removed; otherwise the view's end would ask the real calls to close composites that do
        // not exist.
        view->m_composite = view->m_transformComposite = nullptr;
        AvCharSetCompositeCalls(nullptr);
        ItemCliTestReset();
        AvCharAttachTest::TearDown();
    }
    std::vector<uint32_t> Kinds() const {
        std::vector<uint32_t> kinds;
        for (const LinkObject* o : view->LinkObjects())
            kinds.push_back(o->kind);
        return kinds;
    }
};

// Follows the main hand's type 5 to stance 4 and sound 1, then the shield to stance 1. Slots 0 and
// 1 are written to both composites, while slot 4 reaches just the view's own.
TEST_F(AvCharWeaponTest, EquippingSetsTheStanceAndTheSlots) {
    view->EquipItem(0, 11);
    EXPECT_EQ(view->m_stance, 4);
    EXPECT_EQ(view->m_weaponSoundClass, 1);
    view->EquipItem(1, 12);
    EXPECT_EQ(view->m_stance, 1);
    view->EquipItem(4, 14); // not a hand: this composite only
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{
                           {1, 0, 11}, {2, 0, 11}, {1, 1, 12}, {2, 1, 12}, {1, 4, 14}}));
    // An item the item client does not know changes nothing (it is logged once the
    // agent's name decodes).
    Slots().clear();
    view->EquipItem(0, 999);
    EXPECT_EQ(view->m_weaponItem[0], 11);
    EXPECT_TRUE(Slots().empty());
    view->RemoveWeapon(0);
    EXPECT_EQ(view->m_weaponType[0], AV_WEAPON_NONE);
    EXPECT_EQ(view->m_stance, 1); // the shield stays
    // Taking a weapon off writes item 0 into the slot of both composites; the slot is emptied, not
    // left with its last item.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{1, 0, 0}, {2, 0, 0}}));
}

// Item ids run past 16 bits: the view keeps them whole, so taking off the off hand
// re-derives the stance from item 70,000 and not from the item its low 16 bits name.
TEST_F(AvCharWeaponTest, WeaponItemIdsPast16BitsAreKeptWhole) {
    ItemCliTestAdd(70000, 5, 1);
    // 70,000 - 65,536 is 4,464, the id that would be left if the upper bits were lost. Registering
    // it as type 24, where 70,000 is type 5, makes such a loss show up in the type and stance
    // checked at the end.
    ItemCliTestAdd(70000 - 65536, 24, 1);
    view->EquipItem(0, 70000);
    view->EquipItem(1, 12);
    EXPECT_EQ(view->m_stance, 1);
    view->RemoveWeapon(1);
    EXPECT_EQ(view->m_weaponItem[0], 70000u);
    EXPECT_EQ(view->m_weaponItem[1], 0u);
    EXPECT_EQ(view->m_stance, 4);
    EXPECT_EQ(view->m_weaponType[0], 5u);
}

// Walks an override through its whole life: put on, kept through an equip, and taken off. The view
// must remember the real items meanwhile, since the composites' hand slots are empty.
TEST_F(AvCharWeaponTest, OverridesReplaceTheHandsModels) {
    view->EquipItem(0, 11);
    view->EquipItem(1, 12);
    view->m_dataVisible.status = 0x00040000; // kind 4
    Slots().clear();
    view->ApplyWeaponOverride();
    EXPECT_EQ(view->m_stance, 9);
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{AV_LINK_MAIN_HAND, AV_LINK_OFF_HAND}));
    // Both hands are emptied in both composites, so the items' own models do not show together
    // with the override's linked ones.
    EXPECT_EQ(Slots(),
              (std::vector<std::vector<uint32_t>>{{1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {2, 1, 0}}));
    // Equipping under an override keeps the override's models.
    view->EquipItem(0, 15);
    EXPECT_EQ(view->m_stance, 9);
    EXPECT_EQ(view->LinkObjects().Count(), 2u);
    // Override gone: the items go back and the stance follows them.
    view->m_dataVisible.status = 0;
    Slots().clear();
    view->ApplyWeaponOverride();
    EXPECT_TRUE(Kinds().empty());
    EXPECT_EQ(view->m_stance, 1);
    // Item 15 comes back, not 11, so the equip made under the override was stored even though
    // nothing changed on screen then. Item 12 is the shield, which makes the stance 1 instead of
    // the 2 that type 2 has alone.
    EXPECT_EQ(Slots(),
              (std::vector<std::vector<uint32_t>>{{1, 0, 15}, {2, 0, 15}, {1, 1, 12}, {2, 1, 12}}));
    // A main-hand type 6 keeps its items under any override.
    view->EquipItem(0, 14);
    view->m_dataVisible.status = 0x00010000;
    // This status would give stance 11 to a main hand of type 2. With type 6 no model is linked,
    // and the shield's stance 1 stays.
    view->ApplyWeaponOverride();
    EXPECT_TRUE(Kinds().empty());
    EXPECT_EQ(view->m_stance, 1);
}

TEST_F(AvCharWeaponTest, AlternateMainHandModels) {
    view->EquipItem(0, 13); // type 32: a pair of models
    view->m_dataVisible.status = AV_STATUS_ALT_WEAPON;
    Slots().clear();
    // Type 32 has a pair as its alternate, so a single link object fills both of its model places.
    // Just the main-hand slot is emptied; the off hand is left as it was.
    view->ApplyAlternateWeapon();
    ASSERT_EQ(Kinds(), (std::vector<uint32_t>{AV_LINK_ALT_PAIR}));
    EXPECT_TRUE(view->LinkObjects()[0]->model[1]);
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{1, 0, 0}, {2, 0, 0}}));
    // Type 6 keeps its item.
    view->EquipItem(0, 14);
    // EquipItem applies the alternate weapon itself: with the status bit still set, changing to a
    // type without an alternate drops the pair and puts the real item in the slot.
    EXPECT_TRUE(Kinds().empty());
    EXPECT_EQ(Slots().back(), (std::vector<uint32_t>{2, 0, 14}));
    // Nothing while an override is active.
    view->EquipItem(0, 13);
    view->m_dataVisible.status = AV_STATUS_ALT_WEAPON | 0x00010000;
    const size_t before = Slots().size();
    view->ApplyAlternateWeapon();
    // No new record means the call returned without touching a slot, so the override wins when
    // both bits are set.
    EXPECT_EQ(Slots().size(), before);
}

} // namespace

namespace {

TEST_F(AvCharAttachTest, StatusMarksAndGlow) {
    // A mark's key is its file id. Marks 4 and 3 name the same file, so asking for 3 while 4 is
    // shown leaves the object alone, whereas going from 1 to 4 replaces it.
    view->ShowStatusModel(1); // class flags 0: the record's first file
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_STATUS_MARK);
    EXPECT_EQ(view->LinkObjects()[0]->key, 266103u);
    EXPECT_EQ(AvStandInGet(view->LinkObjects()[0]->model[0])->fileName, Path(266103));
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_STATUS_MODEL);
    view->ShowStatusModel(4); // another mark replaces it
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->key, 275832u);
    view->ShowStatusModel(3); // the same file: kept
    EXPECT_EQ(view->LinkObjects().Count(), 1u);
    view->ShowStatusModel(CONST_NPC_BANGS); // from the server: ignored
    EXPECT_EQ(view->LinkObjects()[0]->key, 275832u);
    view->HideStatusModel();
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_STATUS_MODEL);

    view->SetGlow(5);
    EXPECT_EQ(view->m_charFlags & 0xC00u, 0xC00u);
    EXPECT_EQ(character->effects.back(), 10u);
    // The colour is stored as fractions of 255: a red of 192 becomes about 0.753, and the alpha of
    // 255 becomes 1.
    EXPECT_FLOAT_EQ(character->materialParam0[0], 192 / 255.0f);
    EXPECT_FLOAT_EQ(character->materialParam0[1], 0);
    EXPECT_FLOAT_EQ(character->materialParam0[3], 1);
    const size_t effects = character->effects.size();
    // An index of CONST_GLOWS must be refused. An unchanged effect count shows that nothing was
    // added for it.
    view->SetGlow(CONST_GLOWS);
    EXPECT_EQ(character->effects.size(), effects);
}

} // namespace

namespace {

TEST_F(AvCharWeaponTest, TeamColoursAndTheCape) {
    AvCharDataGet(5)->teamColor = 3;
    // The view is pointed at the agent's shared data, so the test can set a team colour with or
    // without going through AvCharSetTeamColor, which also refreshes the view.
    view->m_data = AvCharDataGet(5);
    // A non-player on a game map without team colours: no effect.
    view->SetFlags(AV_FLAG_POSED, true);
    view->RefreshTeamColors();
    EXPECT_TRUE(character->effects.empty());
    // With team colours: effect 10 once, the team's colour; not before the first drawing.
    uint32_t mission = MISSION_ID_NONE;
    // Takes the first mission whose flags word has the 0x40000 bit, the one that turns team
    // colours on. Searching the table keeps the test free of a fixed mission id.
    for (uint32_t m = 1; m < CONST_MISSIONS && mission == MISSION_ID_NONE; ++m)
        if (ConstMissionGetClientData(m)->word[MISSION_WORD_FLAGS] & 0x40000)
            mission = m;
    MissionCliTestSetMission(mission);
    AvMapInitialize();
    view->SetFlags(AV_FLAG_POSED, false);
    view->RefreshTeamColors();
    EXPECT_TRUE(character->effects.empty());
    view->SetFlags(AV_FLAG_POSED, true);
    view->RefreshTeamColors();
    view->RefreshTeamColors();
    // One entry after two refreshes: the effect is not stacked when the view already has it.
    EXPECT_EQ(character->effects, (std::vector<uint32_t>{10}));
    uint32_t argb = 0;
    ConstColorGetTeamArgb(&argb, 3);
    // The colour is packed with alpha in the top byte and red below it, while the material wants
    // red first and alpha last, each divided by 255.
    EXPECT_FLOAT_EQ(character->materialParam0[0], float(argb >> 16 & 0xFF) / 255);
    EXPECT_FLOAT_EQ(character->materialParam0[3], float(argb >> 24) / 255);
    // No team colour (the data operation refreshes the view): removed.
    AvCharSetTeamColor(5, 0);
    EXPECT_TRUE(character->effects.empty());
    // A player: the emblem is cleared, then the team colour painted; a hidden cape shows
    // while team colours are on and it has one, else it is only cleared.
    view->m_playerId = 9;
    view->m_data->teamColor = 3;
    Slots().clear();
    view->SetCapeShown(false);
    // The clearing has to come before the painting, or it would wipe the team colour just applied.
    // The class also decides the path: with a player id set the colour goes to the composite, not
    // to a model effect.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{1, 100}, {1, 102, 3}}));
    view->m_data->teamColor = 0;
    Slots().clear();
    // The team colour was changed directly in the data, which refreshes nothing, and the cape
    // setting is the same as before. The change is therefore picked up by the explicit refresh
    // below.
    view->SetCapeShown(false); // unchanged: no refresh
    EXPECT_TRUE(Slots().empty());
    view->RefreshTeamColors();
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{1, 100}}));
    view->m_playerId = 0;
}

} // namespace

namespace {

TEST_F(AvCharWeaponTest, PreviewModelsByKind) {
    struct Case {
        uint32_t playerId, transformClass, made, word;
    };
    // The rows are a plain character, a player, and a player under a transformation. The last must
    // preview as the monster of its transformation class 0x77, so the transformation counts before
    // the player id. 0x1234 is the class word the fixture gave the view.
    for (const Case& c : {Case{0, 0, 200, 0x1234}, Case{9, 0, 201, 0}, Case{9, 0x77, 200, 0x77}}) {
        view->m_playerId = c.playerId;
        view->m_transformClass = c.transformClass;
        Slots().clear();
        HModel model = nullptr;
        HHandle composite = nullptr;
        view->CreatePreviewModel(&model, &composite);
        ASSERT_TRUE(model);
        EXPECT_EQ(AvStandInGet(model)->sequenceSet, AV_PREVIEW_SEQUENCE);
        ASSERT_FALSE(Slots().empty());
        EXPECT_EQ(Slots()[0][0], c.made);
        if (c.made == 200)
            EXPECT_EQ(Slots()[0][2], c.word);
        else // a player's nine slots are copied into the new composite
            EXPECT_EQ(Slots().size(), 1u + AV_COMPOSITE_SLOTS);
        // The preview's model belongs to the caller, so each round closes its own.
        AvModel().close(model);
    }
    view->m_playerId = 0;
    view->m_transformClass = 0;
}

} // namespace

namespace {

// What the character client answers for the agent's appearance and equipment.
struct AppearanceClient {
    // 0 means the agent has no appearance of its own, and the class record's appearance is used in
    // its place.
    uint32_t appearance = 0;
    uint32_t classAppearance = 0x77;
    // An entry packs the item in its low 16 bits and the variant in the high ones: 0x00030010 is
    // item 0x10, variant 3. A variant of 0 is replaced by 43, and an entry of 0 puts nothing on.
    uint32_t equip[AV_EQUIP_ENTRIES] = {};
} g_look;

// Answers for the character client, by position in the table. The dye is made from the entry's
// index as entry * 10 + 1, so a record shows which entry it came from: entry 4 carries dye 41.
const AvCharClient s_lookClient = {
    [](uint32_t, AvCharClass* out) {
        *out = {0, AV_CHAR_LEVEL_NONE, 0, g_look.classAppearance};
    },
    [](AgentId) -> const char16_t* { return u""; },
    [](AgentId) { return false; },
    [](uint32_t) { return 0u; },
    [] { return false; },
    [](uint32_t) { return 1u; },
    [](uint32_t) { return 0u; },
    [](AgentId) { return g_look.appearance; },
    [](AgentId, uint32_t entry) { return g_look.equip[entry]; },
    [](AgentId, uint32_t entry) { return entry * 10 + 1; },
    [](uint32_t, uint32_t) -> const char16_t* { return nullptr; },
};

// The first mission whose word is the value (none: CONST_MISSIONS).
uint32_t FindMission(uint32_t word, uint32_t value) {
    for (uint32_t m = 1; m < CONST_MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->word[word] == value)
            return m;
    return CONST_MISSIONS;
}

// Composites built for the view: a player (handle 8) or a monster (handle 7).
class AvCharCompositeTest : public AvCharWeaponTest {
protected:
    // The client is installed before the base fixture creates the view, so its answers are there
    // from the start. Afterwards the composites 1 and 2 are taken away, so the first
    // BuildComposite has nothing to close and the record starts with the creation.
    void SetUp() override {
        g_look = {};
        AvCharSetClient(&s_lookClient);
        AvCharWeaponTest::SetUp();
        view->m_composite = view->m_transformComposite = nullptr;
        s_compositeScale = 1;
        s_monsterTransforms = false;
    }
    // The list of children is copied for the loop because unlinking changes the real one. The
    // client is removed last, after the base teardown has ended the view.
    void TearDown() override {
        // Models linked to the character are let go with it.
        if (AvStandInModel* m = AvStandInGet(view->m_model))
            for (auto child : std::vector(m->children))
                AvModel().unlink(view->m_model, child.first, child.second);
        AvCharSetPlayerResolution(false);
        // The recorder's composites are no handles.
        for (uint32_t id = 0; id < AvManagerTableCount(); ++id)
            if (CChar* other = AvCharFind(id))
                other->m_composite = other->m_transformComposite = nullptr;
        AvCharWeaponTest::TearDown();
        AvCharSetClient(nullptr);
    }
    std::u16string ModelFile() const { return AvStandInGet(view->m_model)->fileName; }
};

TEST_F(AvCharCompositeTest, PlayersAreBuiltFromTheirAppearanceAndEquipment) {
    g_look.appearance = 0x55;
    g_look.equip[0] = 0x00030010; // item 0x10, variant 3
    g_look.equip[1] = 0x20;       // variant 43
    g_look.equip[2] = 0x5000;     // a model file
    g_look.equip[4] = 0x00070040;
    AvStandInModel part;
    part.linkKey = 0x4444;
    AvStandInSetFileTemplate(Path(0x5000), part);
    view->m_playerId = 9;
    s_compositeScale = 1.5f;
    view->BuildComposite();
    // Entries become items in order, with their dyes and variants. Entry 2 is missing because its
    // file is a model, which is linked to the character instead, and entry 3 because it is empty.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{201, 0, 0, 0x55},
                                                           {8, 103, 0x10, 1, 3},
                                                           {8, 103, 0x20, 11, 43},
                                                           {8, 103, 0x40, 41, 7}}));
    EXPECT_EQ(view->m_composite, reinterpret_cast<HHandle>(uintptr_t(8)));
    EXPECT_EQ(ModelFile(), u"player.mdl");
    EXPECT_FLOAT_EQ(view->m_scale, 1.5f);
    EXPECT_FLOAT_EQ(view->Radius(), 15);
    ASSERT_TRUE(view->m_animData);
    EXPECT_TRUE(CharAnimHasLinkKey(view->m_animData, AV_LINK_KEY_MISSION));
    const auto& children = AvStandInGet(view->m_model)->children;
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children[0].first, 0x4444u);
    EXPECT_EQ(AvStandInGet(children[0].second)->file, Path(0x5000));

    // A file that is no model: entry 2 goes into the composite; the old composite closes.
    AvModel().unlink(view->m_model, children[0].first, children[0].second);
    part.valid = false;
    AvStandInSetFileTemplate(Path(0x5000), part);
    Slots().clear();
    s_compositeScale = 30; // outside the range: kept inside
    view->BuildComposite();
    ASSERT_GE(Slots().size(), 4u);
    EXPECT_EQ(Slots()[0], (std::vector<uint32_t>{8, 106}));
    // Record 0 closes the old composite, 1 creates the new one and 2 and 3 are entries 0 and 1, so
    // index 4 is entry 2. Now that its file is no model, 0x5000 is added as an item with dye 21
    // and the usual variant 43.
    EXPECT_EQ(Slots()[4], (std::vector<uint32_t>{8, 103, 0x5000, 21, 43}));
    EXPECT_LT(view->m_scale, 20.0f);
    EXPECT_GT(view->m_scale, 19.9f);
}

TEST_F(AvCharCompositeTest, DetailOwnAndClassFallbacks) {
    struct Case {
        uint32_t map;
        bool own, pref;
        uint32_t detail;
    };
    // Detail 1 comes up just for someone else's character in an outpost with the preference off.
    // Being the own character or turning the preference on brings it back to 0, as does the game
    // map.
    for (const Case& c :
         {Case{MISSION_MAP_GAME, false, false, 0}, Case{MISSION_MAP_OUTPOST, false, false, 1},
          Case{MISSION_MAP_OUTPOST, true, false, 0}, Case{MISSION_MAP_OUTPOST, false, true, 0}}) {
        MissionCliTestSetMap(c.map);
        AvMapInitialize();
        AvCharSetPlayerResolution(c.pref);
        EXPECT_EQ(AvCharCompositeDetail(c.own), c.detail) << c.map << c.own << c.pref;
    }
    // Players without an appearance of their own take the class record's; the own one
    // is built with the own flag and becomes the controlled player.
    view->m_playerId = 9;
    view->m_charFlags |= AV_CHAR_OWN;
    view->BuildComposite();
    // The record reads player, flags 2 for the own character, detail 0, class appearance 0x77.
    // Code 104 follows because the composite must exist before it can be made the controlled
    // player.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{201, 2, 0, 0x77}, {8, 104}}));
    // Other characters: the class word's monster.
    view->m_playerId = 0;
    view->m_charFlags &= ~uint32_t(AV_CHAR_OWN);
    Slots().clear();
    view->BuildComposite();
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{8, 106}, {200, 5, 0x1234}}));
    EXPECT_EQ(ModelFile(), u"monster.mdl");
    // While a transformation is shown, the view keeps its model.
    HModel shown = view->m_model;
    view->m_transformComposite = reinterpret_cast<HHandle>(uintptr_t(2));
    view->BuildComposite();
    // The composite is rebuilt underneath and its animation data is ready, but the model on show
    // stays until the transformation ends.
    EXPECT_EQ(view->m_model, shown);
    EXPECT_TRUE(view->m_animData);
}

TEST_F(AvCharCompositeTest, NewViewsBuildTheirCompositeAndStatusModel) {
    MakeAgent(6, 200, 100);
    // Set before the view is created: the status model has to come from what the agent data
    // already says, with no later change to trigger it.
    AvCharDataGet(6)->status = AV_STATUS_MODEL;
    auto* other = new CChar({6, AV_TYPE_CHAR, 0x4321, 1, 0});
    AvManagerAdd(other);
    // The test never calls BuildComposite here; adding the view to the manager is what builds it.
    EXPECT_EQ(Slots(), (std::vector<std::vector<uint32_t>>{{200, 6, 0x4321}}));
    EXPECT_EQ(other->m_composite, reinterpret_cast<HHandle>(uintptr_t(7)));
    ASSERT_TRUE(other->m_model);
    EXPECT_EQ(AvStandInGet(other->m_model)->fileName, u"monster.mdl");
    ASSERT_EQ(other->LinkObjects().Count(), 1u);
    EXPECT_EQ(other->LinkObjects()[0]->kind, AV_LINK_STATUS_MODEL);
    EXPECT_EQ(AvStandInGet(other->LinkObjects()[0]->model[0])->file, Path(AV_STATUS_MODEL_FILE));
    AvManagerRemove(other);
    EXPECT_EQ(Slots().back(), (std::vector<uint32_t>{7, 106})); // closed with the view
}

TEST_F(AvCharCompositeTest, MissionRegionsGiveTheKindTwoObject) {
    view->m_playerId = 9;
    for (auto [region, objects] : {std::pair{3u, 1u}, {19u, 1u}, {4u, 0u}}) {
        const uint32_t mission = FindMission(MISSION_WORD_REGION, region);
        ASSERT_LT(mission, CONST_MISSIONS) << region;
        MissionCliTestSetMission(mission);
        AvMapInitialize();
        view->BuildComposite();
        // The view is rebuilt for each region without clearing its objects. Still 1 at region 19
        // means the object from region 3 was replaced, not doubled, and 0 at region 4 means it was
        // taken away.
        ASSERT_EQ(view->LinkObjects().Count(), objects) << region;
        if (objects) {
            EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_MISSION);
            EXPECT_EQ(AvStandInGet(view->LinkObjects()[0]->model[0])->file,
                      Path(AV_MISSION_OBJECT_FILE));
            EXPECT_EQ(view->LinkObjects()[0]->linkKey[0], AV_LINK_KEY_MISSION);
        }
    }
}

TEST_F(AvCharCompositeTest, RefreshingEquipmentKeepsTheNineSlots) {
    view->m_playerId = 9;
    view->BuildComposite();
    for (uint32_t slot = 0; slot < AV_COMPOSITE_SLOTS; ++slot)
        Slots().push_back({8, slot, 100 + slot});
    view->m_transformComposite = reinterpret_cast<HHandle>(uintptr_t(2));
    // The start is noted instead of clearing the record, because the record is also where SlotItem
    // finds the slots' contents; clearing it would make all nine items read as 0.
    const size_t start = Slots().size();
    view->RefreshEquipment();
    // The old composite closes, a new one is made, and the nine items return to the same slots.
    // The two hand slots are also written to the transformation's composite 2, so the expected
    // list has 2 + 9 + 2 entries.
    std::vector<std::vector<uint32_t>> expected = {{8, 106}, {201, 0, 0, 0x77}};
    for (uint32_t slot = 0; slot < AV_COMPOSITE_SLOTS; ++slot) {
        expected.push_back({8, slot, 100 + slot});
        if (slot < 2)
            expected.push_back({2, slot, 100 + slot});
    }
    EXPECT_EQ(std::vector(Slots().begin() + start, Slots().end()), expected);
    EXPECT_EQ(view->m_animation, AV_ANIM_EQUIP);
}

TEST_F(AvCharCompositeTest, TransformationsAndBack) {
    view->m_playerId = 9;
    s_compositeScale = 1.5f;
    view->BuildComposite();
    view->EquipItem(0, 11);
    view->AttachObject(AV_LINK_AURA, 3, 900, 1.0f, 0);
    view->AttachObject(AV_LINK_KEPT, 0, 901, 1.0f, 0);
    view->m_charFlags |= AV_CHAR_HIT_FLASH;
    AvModel().effectAdd(view->m_model, 8);
    // Kept so that the character's former model can still be checked once the view shows the
    // monster.
    AvStandInModel* player = AvStandInGet(view->m_model);
    HModel playerModel = view->m_model;
    Slots().clear();
    s_compositeScale = 2;
    // Starts some other animation first, so that animation 2 afterwards can be put down to the
    // transformation.
    view->PlayAnimation(41);
    view->SetTransform(0x99);
    EXPECT_EQ(view->m_animation, 2u); // no animation 15 in this model: the idle
    EXPECT_EQ(view->m_transformClass, 0x99u);
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_HIT_FLASH);
    EXPECT_TRUE(player->effects.empty());
    // The weapon's and the aura's objects do not survive the change of model; an object of kind
    // AV_LINK_KEPT does.
    EXPECT_EQ(Kinds(), (std::vector<uint32_t>{AV_LINK_KEPT}));
    // (the kept model stays linked to the composite's model)
    AvModel().unlink(playerModel, view->LinkObjects()[0]->linkKey[0],
                     view->LinkObjects()[0]->model[0]);
    EXPECT_EQ(ModelFile(), u"monster.mdl");
    EXPECT_FLOAT_EQ(view->m_scale, 2);
    ASSERT_TRUE(view->m_transformAnimData);
    EXPECT_EQ(view->AnimData(), view->m_transformAnimData);
    ASSERT_GE(Slots().size(), 3u);
    // The monster is created with the transformation's class word, then gets both hands' items:
    // item 11 in the main hand and 0 for the empty off hand.
    EXPECT_EQ(std::vector(Slots().begin(), Slots().begin() + 3),
              (std::vector<std::vector<uint32_t>>{{200, 5, 0x99}, {7, 0, 11}, {7, 1, 0}}));
    EXPECT_EQ(Slots().back(), (std::vector<uint32_t>{7, 0, 11})); // the alternate's pass
    EXPECT_EQ(view->m_stance, 4);

    // A second transformation closes the first.
    Slots().clear();
    view->SetTransform(0x9A);
    EXPECT_EQ(Slots()[0], (std::vector<uint32_t>{7, 106}));

    Slots().clear();
    view->PlayAnimation(41);
    view->ClearTransform();
    EXPECT_EQ(view->m_animation, 2u);
    // The transformation's composite closes first, then the player's own composite, which stayed
    // open all along, makes its model anew.
    EXPECT_EQ(Slots()[0], (std::vector<uint32_t>{7, 106}));
    EXPECT_EQ(Slots()[1], (std::vector<uint32_t>{8, 105}));
    EXPECT_EQ(view->m_transformComposite, nullptr);
    EXPECT_EQ(view->m_transformAnimData, nullptr);
    EXPECT_EQ(view->m_transformClass, 0u);
    EXPECT_EQ(ModelFile(), u"player.mdl");
    // The player's scale comes back although new composites now start at 2, so it was kept through
    // both transformations.
    EXPECT_FLOAT_EQ(view->m_scale, 1.5f);
    EXPECT_EQ(view->AnimData(), view->m_animData);
}

TEST_F(AvCharCompositeTest, TransformationsPlayTheirOwnAnimation) {
    // Gives the monster model a sequence for the transform animation in its unarmed form, which
    // fits a view with nothing equipped. It is the model's sole sequence, hence index 0 below.
    s_monsterTransforms = true;
    view->SetTransform(0x99);
    EXPECT_EQ(view->m_animation, AV_ANIM_TRANSFORM);
    EXPECT_EQ(view->m_seqIndex, 0);
}

// Animation 2 or 3 restarts (resolved anew) when the weapons or an override change the
// stance; other animations and unchanged stances are left playing.
TEST_F(AvCharWeaponTest, StanceChangesRestartTheIdle) {
    const struct {
        uint32_t animation;
        bool change, restarted;
    } cases[] = {{2, true, true},   {3, true, true},  {2, false, false},
                 {41, true, false}, {1, true, false}, {4, true, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.animation << " " << c.change);
        // Brings the stance back to 0, so that item 11 is a real change in each case, whatever the
        // case before it left equipped.
        view->RemoveWeapon(0);
        view->PlayAnimation(c.animation);
        // Starting an animation can set this flag too. Clearing it here means that, if it is set
        // later, EquipItem did it.
        view->m_charFlags &= ~uint32_t(AV_CHAR_SEQ_NEW);
        view->EquipItem(0, c.change ? 11 : 999); // 999: unknown, nothing changes
        EXPECT_EQ(view->m_stance, c.change ? 4 : 0);
        EXPECT_EQ((view->m_charFlags & AV_CHAR_SEQ_NEW) != 0, c.restarted);
        if (c.restarted) {
            // Holds for the case that began with animation 3 as well: a restart goes to animation
            // 2, not back to the one that was playing.
            EXPECT_EQ(view->m_animation, 2u);
        }
    }
    // Through an override (kind 4: stance 9).
    view->EquipItem(0, 11);
    view->PlayAnimation(2);
    view->m_charFlags &= ~uint32_t(AV_CHAR_SEQ_NEW);
    view->m_dataVisible.status = 0x00040000;
    view->ApplyWeaponOverride();
    EXPECT_EQ(view->m_stance, 9);
    EXPECT_TRUE(view->m_charFlags & AV_CHAR_SEQ_NEW);
    view->m_charFlags &= ~uint32_t(AV_CHAR_SEQ_NEW);
    view->ApplyWeaponOverride(); // the same stance again
    EXPECT_FALSE(view->m_charFlags & AV_CHAR_SEQ_NEW);
}

TEST_F(AvCharAttachTest, StatusModelFollowsVisibleStatus) {
    view->m_dataVisible.status = AV_STATUS_MODEL;
    view->UpdateStatusModel();
    // The second call finds the model already attached and must not add another.
    view->UpdateStatusModel();
    ASSERT_EQ(view->LinkObjects().Count(), 1u);
    EXPECT_EQ(view->LinkObjects()[0]->kind, AV_LINK_STATUS_MODEL);
    EXPECT_EQ(AvStandInGet(view->LinkObjects()[0]->model[0])->file, Path(AV_STATUS_MODEL_FILE));
    view->m_dataVisible.status = 0;
    view->UpdateStatusModel();
    EXPECT_EQ(view->LinkObjects().Count(), 0u);
}

} // namespace

namespace {

// Ghost models of the view's character.
class AvCharGhostTest : public AvCharAttachTest {
protected:
    void SetUp() override {
        AvCharAttachTest::SetUp();
        AvTriggerReset();
    }
    void TearDown() override {
        // The last ghost test removes the view itself and sets the pointer to null; character
        // would then point at a model that is gone. The children are copied because unlinking
        // alters the list being walked.
        if (view)
            for (auto child : std::vector(character->children))
                AvModel().unlink(view->m_model, child.first, child.second);
        AvGhostShutdown();
        AvTriggerShutdown();
        AvRecordPoolsShutdown();
        AvCharAttachTest::TearDown();
    }
    // Models made from the file so far.
    std::vector<AvStandInModel*> Made(uint32_t fileId) const {
        // Tries handle numbers from 1 up and keeps those whose model came from the file, in handle
        // order. Closed models no longer resolve and are not found, nor is anything numbered 1000
        // or more.
        std::vector<AvStandInModel*> made;
        for (uintptr_t i = 1; i < 1000; ++i)
            if (AvStandInModel* m = AvStandInGet(reinterpret_cast<HModel>(i)))
                if (m->file == Path(fileId))
                    made.push_back(m);
        return made;
    }
    // Describes what models created from the file from now on look like, so it has to run before
    // the ghost is spawned. The link key and class flags decide whether the model is linked to the
    // character or stands as a ghost.
    static void Template(uint32_t fileId, uint32_t linkKey, uint32_t classFlags) {
        AvStandInModel m;
        m.linkKey = linkKey;
        m.classFlags = classFlags;
        m.sequences = {{0, 2.0f, {}}};
        AvStandInSetFileTemplate(Path(fileId), m);
    }
};

TEST_F(AvCharGhostTest, GhostsLinkOrStandBesideTheCharacter) {
    Template(700, 0, 0);                // no key: a ghost
    Template(701, 0x4444, 0);           // a key: linked there
    Template(702, AV_LINK_KEY_PAIR, 0); // the pair: two models at the hands
    Template(703, 0x4444, 0x200);       // a beam: a ghost even with a key
    view->SpawnGhostFile(700, 0);
    EXPECT_EQ(AvGhostLiveCount(), 1u);
    ASSERT_EQ(Made(700).size(), 1u);
    EXPECT_EQ(Made(700)[0]->createFlags, 2u);
    EXPECT_EQ(Made(700)[0]->group, 2u);
    EXPECT_EQ(Made(700)[0]->refs, 1); // the ghost's
    view->SpawnGhostFile(701, 0);
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{0x4444}));
    view->SpawnGhostFile(702, 0);
    // The pair is linked main hand first here, the other way round from AttachObject, where the
    // off hand comes first.
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{0x4444, AV_LINK_KEY_MAIN_HAND, AV_LINK_KEY_OFF_HAND}));
    ASSERT_EQ(Made(702).size(), 2u);
    EXPECT_EQ(Made(702)[0]->createFlags, 2u);
    EXPECT_EQ(Made(702)[1]->createFlags, 0u); // the second: the model flags alone
    EXPECT_EQ(Made(702)[1]->group, 2u);
    view->m_charFlags |= AV_CHAR_MARKED;
    view->SpawnGhostFile(703, 5);
    // The ghosts from 700 and 703. Files 701 and 702 were linked as children and do not count as
    // ghosts.
    EXPECT_EQ(AvGhostLiveCount(), 2u);
    // 10 is the usual 2 joined with 8.
    EXPECT_EQ(Made(703)[0]->createFlags, 10u); // model flags 8 for the marked agent
    // One model from 701 and two from 702. The beam adds none, although the character has its key
    // 0x4444.
    EXPECT_EQ(character->children.size(), 3u);
    view->SpawnGhostFile(0, 0);
    EXPECT_EQ(AvGhostLiveCount(), 2u);
}

TEST_F(AvCharGhostTest, GhostsFollowFaceOrReachTheirTargets) {
    // Placed straight up the y axis from the character at (100, 100), so a ghost that faces it
    // must have forward.y at 1.
    MakeAgent(6, 100, 300);
    auto* target = new av_test::CTestView(6);
    AvManagerAdd(target);
    target->SetFlags(AV_FLAG_POSED, true);
    view->SetFlags(AV_FLAG_POSED, true);
    AvStandInModel face;
    face.fileFlags = 0x20;
    AvStandInSetFileTemplate(Path(720), face);
    AvStandInModel follow;
    follow.fileFlags = 0x10;
    AvStandInSetFileTemplate(Path(721), follow);
    Template(722, 0x4444, 0x200); // a beam
    view->SpawnGhostFile(720, 6);
    view->SpawnGhostFile(720, 99); // no such agent: faces nothing
    view->SpawnGhostFile(721, 0);
    view->SpawnGhostFile(722, 6);
    // Moved after the spawning, to tell ghosts that follow their owner from those that stay where
    // they were made.
    view->m_position.x = 150;
    TArray<HGrModel> list;
    AvGhostRenderAll(0.1f, &list); // (the stand-in lists the models themselves)
    const std::vector<AvStandInModel*> faced = Made(720);
    ASSERT_EQ(faced.size(), 2u);
    EXPECT_FLOAT_EQ(faced[0]->forward.y, 1);
    // The ghost whose target does not exist keeps facing along x.
    EXPECT_FLOAT_EQ(faced[1]->forward.x, 1);
    EXPECT_FLOAT_EQ(faced[0]->position.x, 100); // stays where it was made
    ASSERT_EQ(Made(721).size(), 1u);
    EXPECT_FLOAT_EQ(Made(721)[0]->position.x, 150);
    ASSERT_EQ(Made(722).size(), 1u);
    // The far end takes the target's y of 300, while the near end, checked next, has moved with
    // the character to x 150.
    EXPECT_FLOAT_EQ(Made(722)[0]->material[2][1], 300); // the beam's far end
    EXPECT_FLOAT_EQ(Made(722)[0]->position.x, 150);
}

TEST_F(AvCharGhostTest, QueuedGhostsWaitForTheirFiles) {
    Template(710, 0, 0);
    AvStandInSetAbsent(Path(710), true);
    view->SpawnGhostFile(710, 0);
    view->SpawnGhostFile(710, 0);
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    EXPECT_TRUE(Made(710).empty());
    // An update while the file is still absent must neither drop the queued ghosts nor create
    // them.
    AvCharUpdatePendingGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 2u);
    AvStandInSetAbsent(Path(710), false);
    AvCharUpdatePendingGhosts();
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    EXPECT_EQ(Made(710).size(), 2u);
    EXPECT_EQ(AvGhostLiveCount(), 2u);

    // Stand at a position, scaled by the radius (20 / 14), with flags 0x4: created with 0xA.
    IAgentView::PendingGhost g = {};
    g.owner = view;
    g.mode = AV_GHOST_MODE_AT | AV_GHOST_MODE_SCALE;
    g.ghostFlags = GHOST_FLAG_NO_IMPOSTOR_SOUNDS;
    g.position = {1, 2, 3};
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(711, path);
    g.fileName = path;
    Template(711, 0x4444, 0);
    AvCharQueueGhost(g);
    // The file is resident, so the ghost is made within AvCharQueueGhost and needs no update.
    ASSERT_EQ(Made(711).size(), 1u);
    EXPECT_EQ(Made(711)[0]->createFlags, 0xAu);
    EXPECT_FLOAT_EQ(Made(711)[0]->scale, 20.0f / 14);
    EXPECT_FLOAT_EQ(Made(711)[0]->position.y, 2);
    EXPECT_TRUE(character->children.empty()); // mode 1 not set: never linked

    // A view destroyed first takes its queued ghosts along.
    AvStandInSetAbsent(Path(710), true);
    view->SpawnGhostFile(710, 0);
    AvManagerRemove(view);
    // Tells TearDown that the view is gone, so it leaves the character's children alone.
    view = nullptr;
    EXPECT_EQ(AvCharPendingGhostCount(), 0u);
    AvStandInSetAbsent(Path(710), false);
    AvCharUpdatePendingGhosts();
    // Still the two made earlier: the third went with its view and is not created when the file
    // turns up, while the two live ones outlast their owner.
    EXPECT_EQ(Made(710).size(), 2u);
}

} // namespace
