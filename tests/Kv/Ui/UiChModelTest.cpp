// The pregame's character figure on models built from model-file records, its composite
// calls recorded: reference count, sequence slots and the sequences they start, the fade,
// the random start, starter outfits, new looks and the active figure, the height range.
#include "UiChModelFake.h"

#include "../../Engine/Frame/FrameDrawTest.h"
#include "../../Engine/Model/MdlWriter.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstItem.h"

#include "Base/Rtl/Random.h"
#include "Engine/Model/MdlModel.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace {

constexpr uint32_t kIdle = CHAR_MODEL_IDLE_SEQUENCE;
constexpr uint32_t kSlot3 = 0x7F6FAA22;

class CCharModelTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        SndSetDeviceChoice(SND_DEVICE_SILENT);
        SndInit(0);
        ModelSetKeepUnused(1);
        RandomSetSeed(11, 13);
    }
    void TearDown() override {
        ModelSetKeepUnused(0);
        ModelShutdown();
        MdlCacheFlush();
        SndShutdown();
        FrameDrawTest::TearDown();
    }
    // The fake's figures get a skeleton with sequences of these ids (sorted, as files keep
    // them), each `ticks` long (100,000 a second).
    void Figures(std::vector<uint32_t> ids, uint32_t ticks = 200000) {
        std::sort(ids.begin(), ids.end());
        static uint32_t serial;
        UiChFakeGet().makeModel = [ids, ticks] {
            const std::u16string name = u"chmodel_" + std::u16string(1, char16_t(u'a' + serial++ % 26));
            MdlTestSkeleton skeleton;
            skeleton.sequences.clear();
            for (uint32_t id : ids)
                skeleton.sequences.push_back(MdlFileSequence{0, id, 0, ticks, 0, 0, 0, 0.0f});
            CModelGeom* geom = CModelGeom::Create(name.c_str());
            IMdlCacheAdd(geom);
            const MdlBytes g = MdlWriteGeometry(MdlTestGeometry{});
            EXPECT_EQ(MdlParseGeometry(geom, g.data(), uint32_t(g.size())), 0u);
            CModelSkel* skel = CModelSkel::Create(name.c_str());
            IMdlCacheAdd(skel);
            const MdlBytes k = MdlWriteSkeleton(skeleton);
            EXPECT_EQ(MdlParseSkeleton(skel, k.data(), uint32_t(k.size())), 0u);
            const Coord3f origin = {0, 0, 0};
            return ModelCreate(name.c_str(), &origin, 0);
        };
    }
    static CCharModel* Made(uint32_t appearance = 0) {
        CCharModel* model = CCharModel::Create();
        model->AddRef();
        model->SetAppearance(appearance);
        return model;
    }
    static uint32_t SequenceOf(const CCharModel* model, uint32_t index) {
        ModelSequenceInfo info = {};
        ModelQuerySequence(model->GetModel(), index, &info);
        return info.id;
    }
    UiChFakeScope m_fake;
};

TEST_F(CCharModelTest, StartsWithoutAReferenceAndWithTheSequenceSlots) {
    CCharModel* model = CCharModel::Create();
    EXPECT_EQ(model->GetRefCount(), 0u) << "the creator adds its own";
    const std::vector<std::vector<uint32_t>> slots = {
        {}, {kIdle}, {}, {kSlot3}, {0xC2420D5A}, {0xD0EB63A4}, {0x372E7A83}};
    for (uint32_t s = 0; s < CHAR_MODEL_SEQUENCE_SLOTS; ++s) {
        const TArray<uint32_t>& ids = model->GetSequenceSlot(s);
        EXPECT_EQ(std::vector<uint32_t>(ids.Ptr(), ids.Ptr() + ids.Count()), slots[s]) << s;
    }
    EXPECT_EQ(model->GetForward().y, 1.0f);
    EXPECT_EQ(model->GetOpacity(), 1.0f);
    // Nothing built yet: an update does nothing, the scale is 1, no height.
    TArray<HGrModel> list;
    model->Update(1.0f, &list);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(model->GetScale(), 1.0f);
    float range[2] = {-1, -1}, height = -1;
    model->GetHeightRange(range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0.0f);
    model->AddRef();
    model->AddRef();
    model->Release();
    EXPECT_EQ(model->GetRefCount(), 1u);
    model->Release();
}

// A slot's id picks among the model's sequences of that id; an empty slot plays slot 1's
// first id; a model without the id plays index 0.
TEST_F(CCharModelTest, SlotsPlayTheirSequencesAndFallBack) {
    // Sorted: 5 at 0, slot 3's id at 1, the idle at 2 and 3.
    Figures({5, kIdle, kIdle, kSlot3}, 300000);
    CCharModel* model = Made();
    EXPECT_EQ(SequenceOf(model, model->GetSequenceIndex()), kIdle) << "the new figure idles";
    model->PlaySequence(3, 0);
    EXPECT_EQ(model->GetSequenceIndex(), 1u);
    EXPECT_EQ(SequenceOf(model, 1), kSlot3);
    EXPECT_NEAR(model->GetSequenceLength(), 3.0f, 1e-4);
    std::set<uint32_t> seen;
    for (int i = 0; i < 40; ++i) {
        model->PlaySequence(0, 0); // empty: slot 1's id
        seen.insert(model->GetSequenceIndex());
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{2, 3})) << "either sequence of the id";
    // A slot's ids chosen at random: both come up.
    const uint32_t two[2] = {5, kSlot3};
    model->SetSequenceSlot(2, 2, two);
    seen.clear();
    for (int i = 0; i < 40; ++i) {
        model->PlaySequence(2, 0);
        seen.insert(model->GetSequenceIndex());
    }
    EXPECT_EQ(seen, (std::set<uint32_t>{0, 1}));
    // The model lacks slot 4's id: index 0.
    model->PlaySequence(3, 0);
    model->PlaySequence(4, 0);
    EXPECT_EQ(model->GetSequenceIndex(), 0u);
    // Emptying slot 1 leaves no id at all: index 0.
    model->SetSequenceSlot(1, 0, nullptr);
    model->PlaySequence(0, 0);
    EXPECT_EQ(model->GetSequenceIndex(), 0u);
    model->Release();
}

TEST_F(CCharModelTest, OpacityMovesFourPerSecondAndStopsAtTheTarget) {
    Figures({kIdle});
    CCharModel* model = Made();
    TArray<HGrModel> list;
    model->Update(0, &list);
    ASSERT_GT(list.Count(), 0u) << "an opaque figure is drawn";
    model->SetTargetOpacity(0);
    const float steps[] = {0.6f, 0.2f, 0.0f};
    for (float expected : steps) {
        list.SetCount(0);
        model->Update(0.1f, &list);
        EXPECT_NEAR(model->GetOpacity(), expected, 1e-6);
    }
    EXPECT_EQ(list.Count(), 0u) << "a transparent figure is not drawn";
    EXPECT_EQ(model->GetOpacity(), 0.0f) << "stopped at the target";
    model->SetTargetOpacity(1);
    model->Update(0.2f, &list);
    EXPECT_NEAR(model->GetOpacity(), 0.8f, 1e-6);
    model->Update(0.2f, &list);
    EXPECT_EQ(model->GetOpacity(), 1.0f);
    EXPECT_GT(list.Count(), 0u);
    // The caller's list borrows the figure's handles; GetModels hands out the same.
    TArray<HGrModel> again;
    model->GetModels(&again);
    EXPECT_EQ(again.Count() * 2, list.Count());
    model->Release();
}

// The random start lands in the first half of the sequence, once.
TEST_F(CCharModelTest, ARandomStartIsInTheFirstHalf) {
    Figures({kIdle}, 400000);
    CCharModel* model = Made();
    std::set<float> starts;
    for (int i = 0; i < 30; ++i) {
        model->RandomiseStart();
        EXPECT_TRUE(model->IsRandomStartPending());
        model->Update(0.016f, nullptr);
        EXPECT_FALSE(model->IsRandomStartPending());
        EXPECT_GE(model->GetTime(), 0.0f);
        EXPECT_LE(model->GetTime(), 0.49f * 4.0f + 1e-4f);
        starts.insert(model->GetTime());
        // Then time runs on by the elapsed seconds.
        const float before = model->GetTime();
        model->Update(0.25f, nullptr);
        EXPECT_NEAR(model->GetTime(), before + 0.25f, 1e-5);
    }
    EXPECT_GT(starts.size(), 5u) << "a different point each time";
    model->Release();
}

// Dye colours stay; anything else becomes one of the eight at random; the starter items of
// (chapter, profession) are put on in that colour; no starter row: nothing, logged.
TEST_F(CCharModelTest, StarterOutfitsTakeADyeColour) {
    std::set<uint32_t> dyes;
    for (uint32_t i = 0; i < CHAR_MODEL_DYE_COLORS; ++i)
        dyes.insert(ConstItemColorGetCreationChoice(i));
    const uint32_t profession = 1;
    const uint32_t appearance = CharCliAppearanceEncode(CHAR_APPEARANCE_PROFESSION, profession);
    CCharModel* model = Made(appearance);
    for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter) {
        std::vector<UiChFakeItem> expected;
        for (uint32_t type = 0; type < CHAR_MODEL_STARTER_TYPES; ++type) {
            uint32_t value = 0;
            if (uint32_t item = ConstItemGetStarter(chapter, profession, type, &value))
                expected.push_back({item, 9, value});
        }
        model->DressStarter(chapter, 9);
        EXPECT_EQ(UiChFakeItems(model), expected) << chapter;
    }
    std::set<uint32_t> picked;
    for (uint32_t color : {0u, 1u, 10u, 14u, 0xFFFFFFFFu}) {
        for (int i = 0; i < 20; ++i) {
            model->DressStarter(1, color);
            for (const UiChFakeItem& item : UiChFakeItems(model)) {
                EXPECT_TRUE(dyes.count(item.color)) << color;
                picked.insert(item.color);
            }
        }
    }
    EXPECT_GT(picked.size(), 4u);
    for (uint32_t chapter : {0u, MISSION_CHAPTER_COUNT + 1}) {
        CLogCapture log;
        model->DressStarter(chapter, 9);
        EXPECT_TRUE(UiChFakeItems(model).empty()) << chapter;
        EXPECT_NE(log.Take().find("DressStarter"), std::string::npos) << chapter;
    }
    model->ClearItems();
    model->SetItem(77, 5, 6);
    EXPECT_EQ(UiChFakeItems(model), (std::vector<UiChFakeItem>{{77, 5, 6}}));
    model->Release();
}

// A look the composite takes keeps it; another makes a new composite (and model), which
// stays the current player composite when the figure was the active one.
TEST_F(CCharModelTest, NewLooksAndTheActiveFigure) {
    Figures({kIdle});
    CCharModel* model = Made(0x10);
    const HCompositePlayer first = model->GetComposite();
    const HModel firstModel = model->GetModel();
    model->MakeActive();
    EXPECT_EQ(CCharModel::GetActive(), model);
    EXPECT_EQ(UiChFakeGet().controlled, first);
    model->SetAppearance(0x12);
    EXPECT_EQ(model->GetComposite(), first);
    EXPECT_EQ(UiChFakeOf(first).appearance, 0x12u);
    UiChFakeGet().fits = [](uint32_t, uint32_t) { return false; };
    const Coord3f at = {5, 6, 7}, forward = {1, 0, 0};
    model->SetPosition(at, forward);
    model->SetAppearance(0x20);
    EXPECT_NE(model->GetComposite(), first);
    EXPECT_NE(model->GetModel(), firstModel);
    EXPECT_TRUE(UiChFakeOf(first).closed);
    EXPECT_EQ(UiChFakeGet().controlled, model->GetComposite());
    EXPECT_EQ(model->GetAppearance(), 0x20u);
    EXPECT_EQ(SequenceOf(model, model->GetSequenceIndex()), kIdle);
    // Destroying the active figure clears the current player composite.
    const HCompositePlayer second = model->GetComposite();
    model->Release();
    EXPECT_EQ(CCharModel::GetActive(), nullptr);
    EXPECT_EQ(UiChFakeGet().controlled, nullptr);
    EXPECT_TRUE(UiChFakeOf(second).closed);
    // Another figure's end leaves the active one alone.
    CCharModel* a = Made();
    CCharModel* b = Made();
    a->MakeActive();
    b->Release();
    EXPECT_EQ(CCharModel::GetActive(), a);
    a->Release();
}

// The range: the model's drawn height per unit of scale, at the shortest (-8) and the
// tallest (7) height field; the real look is applied again afterwards.
TEST_F(CCharModelTest, HeightRangeFromTheShortestAndTallestLook) {
    Figures({kIdle});
    // Scale 1 + height / 10 (two's complement field in bits 1-4).
    UiChFakeGet().scale = [](uint32_t appearance) {
        const int32_t field = int32_t(CharCliAppearanceDecode(CHAR_APPEARANCE_HEIGHT, appearance));
        return 1.0f + float(field >= 8 ? field - 16 : field) / 10;
    };
    const uint32_t look = CharCliAppearanceEncode(CHAR_APPEARANCE_HEIGHT, 2) | 0x00100001;
    CCharModel* model = Made(look);
    float range[2] = {-1, -1}, height = -1;
    model->GetHeightRange(range, &height);
    EXPECT_EQ(range[0] + range[1] + height, 0.0f) << "nothing drawn yet";
    model->Update(0, nullptr);
    model->GetHeightRange(range, &height);
    ASSERT_GT(height, 0.0f);
    // h = height / 1.2; the shortest look's scale is 0.2, the tallest's 1.7.
    EXPECT_NEAR(range[0], 0.2f * height / 1.2f, 1e-4);
    EXPECT_NEAR(range[1], 1.7f * height / 1.2f, 1e-4);
    EXPECT_EQ(UiChFakeOf(model->GetComposite()).appearance, look) << "the real look again";
    model->Release();
}

using CCharModelDeathTest = CCharModelTest;

TEST_F(CCharModelDeathTest, OutOfRangeSlotsAndAMissingCompositeAreAsserted) {
    CCharModel* model = CCharModel::Create();
    model->AddRef();
    const uint32_t id = 1;
    EXPECT_DEATH(model->SetSequenceSlot(7, 1, &id), "sequence < arrsize\\(m_sequence\\)");
    EXPECT_DEATH(model->ClearItems(), "m_composite");
    EXPECT_DEATH(model->PlaySequence(1, 0), "m_model");
    model->Release();
}

} // namespace
