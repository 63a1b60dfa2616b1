// The composites over a data archive holding the generated composite data file, the
// character client's records and the recording graphics back end: id queries, download
// lists, the part-texture cache with its placeholders, monster models with the skin
// cache, item icons, handles, pending builds and the look summary of a hero's build.
#include "CpsTestFixture.h"

namespace {

using namespace cps_test;

TEST_F(CpsTest, IdQueriesAnswerFromTheDataFileAndNoneOutsideIt) {
    const cpsgen::Data data = cpsgen::Default();
    uint32_t count = 0;
    CompositeDataGetItems(&count);
    ASSERT_EQ(count, data.records.size());
    uint32_t item = 0, part = 0;
    for (uint32_t id = 1; id < count; ++id) {
        uint32_t& first = data.records[id].header >> 22 >= 14 ? item : part;
        first = first ? first : id;
    }
    ASSERT_TRUE(item && part);
    const uint32_t itemProfession = (data.records[item].header >> 18) & 0xF;
    EXPECT_EQ(CompositeGetType(item), data.records[item].header >> 22);
    EXPECT_TRUE(CompositeIsItem(item));
    EXPECT_FALSE(CompositeIsItem(part));
    EXPECT_TRUE(CompositeIsType(item, itemProfession, CompositeGetType(item)));
    EXPECT_FALSE(CompositeIsType(item, itemProfession + 1, CompositeGetType(item)));
    for (uint32_t none : {0u, count, count + 1000})
        EXPECT_EQ(CompositeGetType(none), COMPOSITE_TYPE_NONE) << none;
    EXPECT_FALSE(CompositeIsItem(0));
    EXPECT_FALSE(CompositeIsItem(count));
    uint32_t n = 0;
    const uint16_t* skeletons = CompositeGetTypeIds(1, 2, 4, &n);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(CompositeGetType(skeletons[0]), 1u);
    EXPECT_TRUE(CompositeIsType(skeletons[0], 4, 1));

    // A type field past the table (a bad file) is no type and no item.
    cpsgen::Data bad = cpsgen::Empty(0);
    bad.records.push_back({cpsgen::Header(25, 1, 0), {}});
    bad.records.push_back({cpsgen::Header(19, 12, 0), {}});
    const std::vector<uint8_t> bytes = cpsgen::Write(bad);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    EXPECT_EQ(CompositeGetType(1), COMPOSITE_TYPE_NONE);
    EXPECT_FALSE(CompositeIsItem(1));
    EXPECT_FALSE(CompositeIsType(1, 1, 25));
    EXPECT_TRUE(CompositeIsItem(2));
}

TEST_F(CpsTest, DownloadListsSkipDevelopmentItemsAndGiveTextureSlotsTheirHalfSizeFile) {
    cpsgen::Data data = cpsgen::Empty(0);
    uint32_t next = 0x1000;
    data.records.push_back(cpsgen::MakeRecord(15, 1, 0x1 | 0x2 | 0x4 | 0x400, &next)); // 1
    data.records.push_back(cpsgen::MakeRecord(3, 1, 0x1 | 0x8, &next));                // 2
    data.records.push_back(cpsgen::MakeRecord(16, 1, 0x1 | 0x2, &next, 0x20000));      // 3: DEV
    data.records.push_back(cpsgen::MakeRecord(19, 1, 0x20 | 0x200, &next));            // 4
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));

    TArray<uint32_t> files;
    files.Add(7); // entries are appended
    const uint32_t ids[] = {1, 2, 3};
    CompositeEnumManifestFiles(3, ids, &files);
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{7, 0x1000, 0x1001, 0x1003, 0x1005, 0x1006, 0x1007}));
    EXPECT_EQ(m_log.Take(), "Perf: Non-item composite 2 requested for manifest\n");

    files.Clear();
    CompositeEnumAllFiles(&files);
    EXPECT_EQ(
        std::vector<uint32_t>(files.begin(), files.end()),
        (std::vector<uint32_t>{0x1000, 0x1002, 0x1004, 0x1005, 0x1006, 0x1008, 0x100C, 0x100E}));
    files.Clear();
    CompositeEnumManifestFiles(0, nullptr, &files);
    EXPECT_EQ(files.Count(), 0u);

    // Ids from the server without a record (0, one past the last, the largest) are logged
    // and name nothing; the last record still lists its files.
    const uint32_t unknown[] = {0, 5, 4, 0xFFFFFFFF};
    CompositeEnumManifestFiles(4, unknown, &files);
    EXPECT_EQ(std::vector<uint32_t>(files.begin(), files.end()),
              (std::vector<uint32_t>{0x100C, 0x100D}));
    EXPECT_EQ(m_log.Take(), "Error: Composite 0 requested for manifest has no record\n"
                            "Error: Composite 5 requested for manifest has no record\n"
                            "Error: Composite 4294967295 requested for manifest has no record\n");
}

TEST_F(CpsTest, TheTextureCacheKeysBothSizesAndReplacesAPlaceholderOnceTheFileIsResident) {
    constexpr uint32_t n = 0x40000, m = 0x40010, p = 0x40020;
    PutImage(n, 16, 0xFF102030);
    PutImage(n + 1, 8, 0xFF405060);
    PutImage(m, 16, 0xFF708090);
    PutImage(p + 1, 8, 0xFFA0B0C0);
    bool pending = true;

    // Full size twice: one entry, one texture.
    HGrTexture full = CompositeCacheGetTexture(n, 0, &pending);
    EXPECT_FALSE(pending);
    HGrTexture again = CompositeCacheGetTexture(n, 0, &pending);
    EXPECT_EQ(CpsTexData(full), CpsTexData(again));
    EXPECT_EQ(CpsTexGet(full).dims.x, 16u);
    // Half size from the sibling: a second entry (bit 31 of the key).
    HGrTexture half = CompositeCacheGetTexture(n, COMPOSITE_CACHE_HALF, &pending);
    EXPECT_FALSE(pending);
    EXPECT_NE(CpsTexData(half), CpsTexData(full));
    EXPECT_EQ(CpsTexGet(half).dims.x, 8u);
    EXPECT_EQ(Stats().textures, 2u);
    // Half size from the full file: the top level removed.
    HGrTexture cut =
        CompositeCacheGetTexture(m, COMPOSITE_CACHE_HALF | COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(CpsTexGet(cut).dims.x, 8u);
    EXPECT_EQ(CpsTexGet(cut).levels, 4u);

    // Not resident: twice the half-size file, one level more, pending until it is.
    HGrTexture holder = CompositeCacheGetTexture(p, COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_TRUE(pending);
    EXPECT_EQ(CpsTexGet(holder).dims.x, 16u);
    EXPECT_EQ(CpsTexGet(holder).levels, 5u);
    HGrTexture still = CompositeCacheGetTexture(p, COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_TRUE(pending);
    EXPECT_EQ(CpsTexData(still), CpsTexData(holder));
    PutImage(p, 32, 0xFFD0E0F0);
    HGrTexture real = CompositeCacheGetTexture(p, 0, &pending);
    EXPECT_FALSE(pending);
    EXPECT_NE(CpsTexData(real), CpsTexData(holder));
    EXPECT_EQ(CpsTexGet(real).dims.x, 32u);
    HGrTexture cached = CompositeCacheGetTexture(p, COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_FALSE(pending);
    EXPECT_EQ(CpsTexData(cached), CpsTexData(real));
    EXPECT_EQ(Stats().textures, 4u);

    // Neither file: a failed load (nothing would ever arrive to wait for), not cached.
    m_log.Take();
    HGrTexture none = CompositeCacheGetTexture(0x40030, COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_FALSE(pending);
    EXPECT_FALSE(none);
    EXPECT_EQ(m_log.Take(), "Error: Composite: texture file 0x040030 missing at both sizes\n");
    EXPECT_EQ(Stats().textures, 4u);

    for (HGrTexture t : {full, again, half, cut, holder, still, real, cached})
        HandleClose(t);
    CompositeCacheClear();
    EXPECT_EQ(Stats().textures, 0u);
}

TEST_F(CpsTest, MonsterSkinsKeepTheFirstAgentsShiftUntilTheLastCompositeGoes) {
    // Skin files of this run alone: the graphics core keeps loaded files by name, and a
    // loaded file takes its shift at once instead of queueing it where the test reads it.
    static uint32_t s_skin = kSkinFile;
    const uint32_t skinFile = s_skin += 4;
    PutImage(skinFile, 16, 0xFF808080);
    PutImage(skinFile + 2, 16, 0xFF808080);
    // Hue 10, saturation -20, value 5, scale 150 %.
    MakeMonster(kMonster, skinFile, 0x9605EC0A, 0);
    MakeChar(2, CHAR_CLASS_MONSTER_BASE + kMonster, 0x200);
    MakeChar(3, CHAR_CLASS_MONSTER_BASE + kMonster, 0x200);
    const uint32_t classWord = CHAR_CLASS_MONSTER_BASE + kMonster;
    const Coord3f origin = {0, 0, 0};

    // The frame's modifications used up, so the shift waits in the queue where the test
    // reads it, whether or not the file has been read by now.
    GrTextureSetModificationLimit(true);
    HGrTexture spent = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, 0);
    for (uint32_t i = 0; i <= GR_TEXTURE_MOD_LIMIT; ++i)
        GrTextureAdjust(spent, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    HandleClose(spent);

    HModel model = nullptr;
    float scale = 0;
    HComposite first = CompositeCreateMonsterFromAgent(2, classWord, &origin, &model, &scale);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_FLOAT_EQ(ModelGetScale(model), 1.5f);
    EXPECT_EQ(Stats().hues, 1u);
    HGrTexture skin = nullptr;
    ModelGetTexture(model, MODEL_TEX_BLITID_SKIN, &skin, nullptr);
    ASSERT_TRUE(skin);
    CIGrTexture2dData* data = CpsTexData(skin);
    ASSERT_TRUE(data->m_modHead);
    const float* adjust = data->m_modHead->m_adjust;
    EXPECT_FLOAT_EQ(adjust[0], 0.0f);
    EXPECT_FLOAT_EQ(adjust[1], 1.0f);
    EXPECT_FLOAT_EQ(adjust[2], 10 * 0.0628f);
    EXPECT_FLOAT_EQ(adjust[3], 1.0f - 0.2f);
    EXPECT_FLOAT_EQ(adjust[4], 1.05f);
    HandleClose(skin);

    // The second agent of the class shows the same texture: no shift of its own.
    CharCliMonster* monster = CharCliMonsterGrow("test", kMonster);
    monster->data[2] = 0x64000030;
    HModel second = nullptr;
    HComposite other = CompositeCreateMonsterFromAgent(3, classWord, &origin, &second, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    ModelGetTexture(second, MODEL_TEX_BLITID_SKIN, &skin, nullptr);
    ASSERT_TRUE(skin);
    EXPECT_EQ(CpsTexData(skin), data);
    EXPECT_EQ(data->m_modHead, data->m_modTail); // the first shift alone
    HandleClose(skin);
    EXPECT_EQ(Stats().hues, 1u);
    EXPECT_EQ(Stats().composites, 2u);

    // Both composites gone: the caches empty, and the next agent's shift is the one shown.
    HandleClose(model);
    HandleClose(second);
    HandleClose(first);
    EXPECT_EQ(Stats().hues, 1u);
    HandleClose(other);
    EXPECT_EQ(Stats().hues, 0u);
    EXPECT_EQ(Stats().composites, 0u);
    // (A skin file of its own: the first one's texture data may still be loading.)
    monster->data[1] = skinFile + 2;
    // Still this frame, its modifications still used up.
    HGrTexture filler = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {4, 4}, 0, 0);
    for (uint32_t i = 0; i <= GR_TEXTURE_MOD_LIMIT; ++i)
        GrTextureAdjust(filler, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f);
    HandleClose(filler);
    HComposite third = CompositeCreateMonsterFromAgent(3, classWord, &origin, &model, &scale);
    EXPECT_EQ(Stats().hues, 1u);
    ModelGetTexture(model, MODEL_TEX_BLITID_SKIN, &skin, nullptr);
    ASSERT_TRUE(skin);
    ASSERT_TRUE(CpsTexData(skin)->m_modHead);
    EXPECT_FLOAT_EQ(CpsTexData(skin)->m_modHead->m_adjust[2], 48 * 0.0628f);
    GrTextureResetModificationCount(); // a new frame for the rest
    HandleClose(skin);
    HandleClose(model);
    HandleClose(third);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CpsTest, MonsterLooksScalesAndCompositeIdsFromTheCharacterClient) {
    const uint32_t classWord = CHAR_CLASS_MONSTER_BASE + kMonster;
    const Coord3f origin = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    // No skin file and no shift: nothing cached. A scale byte of 0 is 100 %.
    MakeMonster(kMonster, 0, 0, 0);
    MakeChar(2, classWord, 0x200);
    HComposite plain = CompositeCreateMonsterFromAgent(2, classWord, &origin, &model, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(ModelGetScale(model), 1.0f);
    EXPECT_EQ(Stats().hues, 0u);
    HandleClose(model);
    // A shift but no skin texture in the model: logged, nothing cached.
    MakeMonster(kMonster + 1, 0, 0x64000001, COMPOSITE_CLASS_FLAG_COMPOSITED);
    MakeChar(3, classWord + 1, 0x200);
    const uint32_t ids[8] = {11, 12, 13, 14, 15, 16, 17, 18};
    CharCliNpcSetComposite(kMonster + 1, 8, ids);
    m_log.Take();
    HComposite shifted = CompositeCreateMonsterFromAgent(3, classWord + 1, &origin, &model, &scale);
    EXPECT_EQ(
        m_log.Take(),
        "Perf: CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the "
        "model geometry was truncated.\n"
        "Error: Monster class 536870918 specifies a hue shift but model does not use "
        "MODEL_TEX_BLITID_SKIN.  FileId=50000.\n");
    EXPECT_EQ(Stats().hues, 0u);
    HandleClose(model);
    // The composite's geometry again from the character's ids: composited classes only.
    CompositeSetAgentGeometry(shifted, 3);
    EXPECT_NE(m_log.Take().find("returned more than 7"), std::string::npos);
    CompositeSetAgentGeometry(plain, 2);
    EXPECT_EQ(m_log.Take(), "");
    HandleClose(plain);
    HandleClose(shifted);
}

TEST_F(CpsTest, HandlesTakeTheOneKeyAndTheControlledPlayerHoldsAReference) {
    const Coord3f origin = {0, 0, 0};
    HModel model = nullptr;
    float scale = 0;
    HComposite composite = CompositeCreateMonster(kModelFile, 0, &origin, &model, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_EQ(composite->accessKey, 0x636F6D70u);
    EXPECT_STREQ(composite->typeName, "HComposite");
    HModel again = CompositeGetModel(composite);
    EXPECT_EQ(HandleGet(again, MODEL_HANDLE_KEY), HandleGet(model, MODEL_HANDLE_KEY));
    HandleClose(again);
    HandleClose(model);
    CompositeSetControlledPlayer(composite);
    HandleClose(composite);
    EXPECT_EQ(Stats().composites, 1u);
    CompositeSetControlledPlayer(nullptr);
    EXPECT_EQ(Stats().composites, 0u);
}

// A composite whose build needs a number of calls, and which sums its look up.
class CCpsTestComposite final : public CIComposite {
public:
    bool Build() override { return ++builds >= needed; }
    uint32_t GetSex() override { return 1; }
    bool GetSummary(CompositeSummary* summary) override {
        *summary = {0xA5A5, 1, {77}, {0x1234}, {43}};
        return true;
    }
    uint32_t builds = 0;
    uint32_t needed = 1;
};

TEST_F(CpsTest, PendingCompositesBuildUntilDoneAndTheControlledPlayerSumsUpAHerosBuild) {
    auto* a = new CCpsTestComposite;
    auto* b = new CCpsTestComposite;
    b->needed = 3;
    HComposite ha = ICompositeCreateHandle(a, true);
    HComposite hb = ICompositeCreateHandle(b, true);
    EXPECT_STREQ(ha->typeName, "HCompositePlayer");
    ICompositeLinkPending(b);
    ICompositeLinkPending(a);
    ICompositeLinkPending(b); // moves to the tail
    CompositeUpdate();
    EXPECT_EQ(a->builds, 1u);
    EXPECT_EQ(b->builds, 1u);
    EXPECT_EQ(Stats().pending, 1u);
    CompositeUpdate();
    CompositeUpdate();
    EXPECT_EQ(b->builds, 3u);
    EXPECT_EQ(a->builds, 1u);
    EXPECT_EQ(Stats().pending, 0u);

    // No controlled player: false and zero.
    CompositeSummary summary = {1, 2, {}, {}, {}};
    EXPECT_FALSE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.appearance, 0u);
    EXPECT_EQ(summary.count, 0u);
    // Item geometry by the controlled player's sex: sex 0 without one, here sex 1.
    const cpsgen::Data data = cpsgen::Default();
    uint32_t item = 0;
    for (uint32_t id = 1; id < data.records.size() && !item; ++id)
        if (data.records[id].header >> 22 == 15)
            item = id;
    EXPECT_EQ(CompositeGetGeometry(item), data.records[item].files[0]);
    // A hero's build takes the controlled player's summary.
    CompositeSetControlledPlayer(ha);
    EXPECT_EQ(CompositeGetGeometry(item), data.records[item].files[5]);
    EXPECT_TRUE(CompositeGetSummary(nullptr, &summary));
    EXPECT_EQ(summary.ids[0], 77u);
    MakeOwn();
    CharCliHeroSetBuild(4, 2);
    EXPECT_EQ(HeroGetBuild(4).appearance, 0xA5A5u);
    EXPECT_EQ(HeroGetBuild(4).dyes[0], 43u);
    // After the shut-down the procedure is gone: a zero look.
    CompositeShutdown();
    CharCliHeroSetBuild(4, 2);
    EXPECT_EQ(HeroGetBuild(4).appearance, 0u);
    HandleClose(ha);
    HandleClose(hb);
    EXPECT_EQ(Stats().composites, 0u);
}

TEST_F(CpsTest, ItemIconsFallBackAndTintDyedIconsIntoADxt3Square) {
    const cpsgen::Data data = cpsgen::Default();
    // The item with a geometry for both sexes (type 19): its pictures in streams 1 and 12.
    uint32_t item = 0;
    for (uint32_t id = 1; id < data.records.size() && !item; ++id)
        if (data.records[id].header >> 22 == 19)
            item = id;
    ASSERT_TRUE(item);
    const uint32_t geometry = data.records[item].files.back(); // slot 10
    PutImage(geometry, 64, 0xFF406080, MDL_STREAM_UI_ICON);
    PutImage(geometry, 64, 0x80FFFFFF, MDL_STREAM_UI_MASK);
    PutImage(COMPOSITE_UI_ICON_FILE, 64, 0xFF000000);
    PutImage(COMPOSITE_UI_MASK_FILE, 64, 0xFF000000);

    // Dyed with a mix: a new 64 x 64 DXT3 texture.
    HGrTexture dyed = CompositeLoadItemUiTextureDyed(item, ITEM_FLAG_COMPOSITE, 0x1234, 3);
    CpsTexInfo info = CpsTexGet(dyed);
    EXPECT_EQ(info.format, uint32_t(GR_FORMAT_DXT3));
    EXPECT_EQ(info.dims.x, 64u);
    EXPECT_EQ(info.dims.y, 64u);
    // The identity colour of a dyed item is 0: the icon itself.
    HGrTexture icon = CompositeLoadItemUiTextureById(item, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(CpsTexGet(icon).format, uint32_t(GR_FORMAT_ARGB_8888));
    EXPECT_EQ(m_log.Take(), "");

    // A model file without pictures: the fallback files, logged.
    HGrTexture fallback = CompositeLoadUiTexture(0x45678);
    EXPECT_EQ(m_log.Take(),
              "Error: LoadUiTexture(): Model (fileId = 0x45678) missing ui texture.\n");
    // A composite id that is no item: white.
    HGrTexture white = CompositeLoadItemUiTextureById(1, ITEM_FLAG_COMPOSITE);
    EXPECT_EQ(m_log.Take(),
              "Error: CICompositePlayer::GetCompositeGeometry(): Composite id 1 is not an item.\n"
              "Error: LoadUiTexture(): Composite 1 does not have geometry.\n");
    // An item whose model file id has the reserved bit (bad item data): the fallback.
    HGrTexture reserved = CompositeLoadItemUiTextureById(0x80001234, 0);
    EXPECT_EQ(m_log.Take(),
              "Error: LoadUiTexture(): Model (fileId = 0x80001234) missing ui texture.\n");
    HandleClose(reserved);
    // An item through the item client.
    ItemCliData record = {};
    record.modelFileId = item;
    record.flags = ITEM_FLAG_COMPOSITE;
    ItemCliTestAdd(9, 0, 1);
    ItemCliTestSetData(9, record);
    HGrTexture byItem = CompositeLoadItemUiTexture(9);
    EXPECT_EQ(CpsTexGet(byItem).dims.x, 64u);
    EXPECT_EQ(m_log.Take(), "");
    HGrTexture gone = CompositeLoadItemUiTexture(10);
    EXPECT_EQ(m_log.Take(), "Error: CompositeLoadItemUiTexture (item 10): no such item\n");
    HandleClose(gone);
    for (HGrTexture t : {dyed, icon, fallback, white, byItem})
        HandleClose(t);
}

} // namespace
