// Player composites over the generated data set: blank sheets and the painting of parts
// (checked against the same steps done by hand), tabards, creation with substitution,
// components, masks, costumes, linked items and appearance changes.
#include "CpsTestFixture.h"

#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltDxt.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvCharAppearance.h"
#include "Kv/AgentView/AvGadget.h"
#include "Kv/AgentView/AvMannequin.h"
#include "Kv/Composite/CpsPlayer.h"
#include "Kv/Const/ConstColor.h"
#include "Kv/Const/ConstCostume.h"
#include "Kv/Const/ConstGuild.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Mission/Cli/MsCliApi.h"

#include <cmath>

namespace {

using namespace cps_test;

const Coord3f kOrigin = {0.0f, 0.0f, 0.0f};

std::vector<uint8_t> CpsBytes(HGrTexture texture) {
    IGrTextureFlushUpdates();
    const CpsTexInfo info = CpsTexGet(texture);
    uint8_t* bits = nullptr;
    uint32_t format = 0;
    Coord2u dims{};
    CpsTexData(texture)->GetLevel(0, &bits, &format, &dims);
    if (!bits)
        return {};
    const size_t bytes = size_t(dims.x) * dims.y * ImgFmtGetBitCount(info.format) / 8;
    return std::vector<uint8_t>(bits, bits + bytes);
}

std::pair<uint32_t, uint32_t> Dims(const Coord2u& dims) {
    return {dims.x, dims.y};
}

// A texture of an archive file, loaded.
HGrTexture CpsLoad(uint32_t fileId) {
    char16_t path[FILE_ID_MAX_PATH];
    ICompositeFilePath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, GR_TEXTURE_ENABLE_MODIFICATION);
    CpsTexGet(texture);
    return texture;
}

HGrTexture CpsSheet(HModel model, uint32_t blitId) {
    HGrTexture sheet = nullptr;
    ModelGetTexture(model, blitId, &sheet, nullptr);
    return sheet;
}

uint32_t Appearance(uint32_t profession, uint32_t race, uint32_t sex, uint32_t height = 0,
                    uint32_t skin = 0, uint32_t face = 0) {
    return CharCliAppearanceEncode(COMPOSITE_APPEARANCE_PROFESSION, profession) |
           CharCliAppearanceEncode(COMPOSITE_APPEARANCE_RACE, race) |
           CharCliAppearanceEncode(COMPOSITE_APPEARANCE_SEX, sex) |
           CharCliAppearanceEncode(COMPOSITE_APPEARANCE_HEIGHT, height) |
           CharCliAppearanceEncode(COMPOSITE_APPEARANCE_SKIN_COLOR, skin) |
           CharCliAppearanceEncode(COMPOSITE_APPEARANCE_FACE, face);
}

// The first id of a type and profession in the default set.
uint32_t FindId(uint32_t type, uint32_t profession) {
    const cpsgen::Data data = cpsgen::Default();
    for (uint32_t id = 1; id < data.records.size(); ++id)
        if (data.records[id].header >> 22 == type &&
            ((data.records[id].header >> 18) & 0xF) == profession &&
            !(data.records[id].header & COMPOSITE_HEADER_DEV))
            return id;
    return 0;
}

class CpsPlayerTest : public CpsTest {
protected:
    // The default set under file ids of its own (the graphics core remembers files by
    // name, also missing ones), with profession 1's textures in the archive (small: the
    // pieces are clipped to them).
    static void PutParts(uint32_t offset) {
        cpsgen::Data data = cpsgen::Default();
        for (cpsgen::Record& record : data.records)
            for (uint32_t& file : record.files)
                file += offset;
        const std::vector<uint8_t> bytes = cpsgen::Write(data);
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
        for (uint32_t id = 1; id < data.records.size(); ++id) {
            const cpsgen::Record& record = data.records[id];
            if (((record.header >> 18) & 0xF) != 1)
                continue;
            uint32_t n = 0;
            for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
                if (!(record.header & (1u << slot)))
                    continue;
                const uint32_t file = record.files[n++];
                if (CompositeDataIsTextureFile(slot)) {
                    PutImage(file, 16, 0xFF000000 | (file * 0x9E3779B1u >> 8), 0, GR_FORMAT_DXT5);
                    PutImage(file + 1, 8, 0xFF000000 | (file * 0x9E3779B1u >> 8), 0,
                             GR_FORMAT_DXT5);
                }
            }
        }
        PutImage(COMPOSITE_CUBE_FILE, 16, 0xFF808080);
    }
    // Frames until the composite and every modification of the sheet are done.
    static void Finish(HGrTexture sheet) {
        for (int frame = 0; frame < 5000; ++frame) {
            CompositeUpdate();
            GrTextureEndFrame();
            CompositeStats stats;
            CompositeGetStats(&stats);
            if (!stats.pending && CpsTexData(sheet)->m_bits && !CpsTexData(sheet)->m_modHead)
                return;
            Sleep(1);
        }
    }
    // The default set with item records of profession 1 at the given ids.
    static void AddItems(std::initializer_list<std::pair<uint32_t, uint32_t>> idTypes) {
        cpsgen::Data data = cpsgen::Default();
        uint32_t next = 0x70000;
        for (const auto& [id, type] : idTypes) {
            if (data.records.size() <= id)
                data.records.resize(id + 1);
            data.records[id] = cpsgen::MakeRecord(type, 1, 0x1, &next);
        }
        const std::vector<uint8_t> bytes = cpsgen::Write(data);
        ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    }
    CICompositePlayer* Create(uint32_t appearance, uint32_t flags = 0, uint32_t resolution = 0) {
        HModel model = nullptr;
        float scale = 0.0f;
        m_player = CompositeCreatePlayer(flags, resolution, appearance, &kOrigin, &model, &scale);
        m_scale = scale;
        HandleClose(model);
        return ICompositeGet(m_player)->AsPlayer();
    }
    void SetUp() override {
        CpsTest::SetUp();
        // Every modification at once: no frame ends here to spread them over.
        GrTextureSetModificationLimit(false);
    }
    void TearDown() override {
        HandleCloseIfValid(m_player);
        GrTextureSetModificationLimit(true);
        CpsTest::TearDown();
    }
    // An item of the item client.
    static void MakeItem(uint32_t item, uint32_t fileId, uint32_t type, uint32_t flags,
                         uint16_t color = 0, uint8_t dye = 0) {
        ItemCliTestAdd(item, uint8_t(type), 1);
        ItemCliData data = {};
        data.modelFileId = fileId;
        data.type = uint8_t(type);
        data.flags = flags;
        data.color = color;
        data.dye = dye;
        ItemCliTestSetData(item, data);
    }
    HCompositePlayer m_player = nullptr;
    float m_scale = 0.0f;
};

TEST_F(CpsPlayerTest, SheetsTintTemporariesAndShiftsHaveTheirSizes) {
    struct Case {
        uint32_t blit, resolution, width, height, format;
    } const cases[] = {
        {0, 0, 512, 256, GR_FORMAT_DXT1}, {1, 0, 512, 512, GR_FORMAT_DXT5},
        {2, 0, 256, 128, GR_FORMAT_DXT5}, {0, 1, 256, 128, GR_FORMAT_DXT1},
        {1, 1, 256, 256, GR_FORMAT_DXT5}, {2, 1, 128, 64, GR_FORMAT_DXT5},
    };
    for (const Case& c : cases) {
        HGrTexture sheet = Composite::ITextureCreate(c.blit, c.resolution, 0x40);
        // A blank texture's description (it has no pixels yet).
        const CIGrTexture2dData* info = CpsTexData(sheet);
        EXPECT_EQ(info->m_dims.x, c.width) << c.blit << "/" << c.resolution;
        EXPECT_EQ(info->m_dims.y, c.height) << c.blit << "/" << c.resolution;
        EXPECT_EQ(info->m_format, c.format) << c.blit;
        EXPECT_EQ(CpsTexData(sheet)->GetFlags() & GR_TEXTURE_KEEP_DETAIL_LEVEL,
                  c.resolution ? GR_TEXTURE_KEEP_DETAIL_LEVEL : 0u);
        HandleClose(sheet);
    }
    // Powers of two, at least as wide as high.
    EXPECT_EQ(Dims(Composite::ITintDims(100, 40)), (std::pair<uint32_t, uint32_t>{128, 64}));
    EXPECT_EQ(Dims(Composite::ITintDims(40, 100)), (std::pair<uint32_t, uint32_t>{128, 128}));
    EXPECT_EQ(Dims(Composite::ITintDims(64, 64)), (std::pair<uint32_t, uint32_t>{64, 64}));
    EXPECT_EQ(Dims(Composite::ITintDims(65, 1)), (std::pair<uint32_t, uint32_t>{128, 1}));
    // Component 2's pieces on the armour sheet of profession 1, sex 0.
    ImgRect bounds;
    Composite::IGetPartBounds(1, 0, 1, 2, &bounds);
    EXPECT_EQ(bounds.x0, 256u);
    EXPECT_EQ(bounds.y0, 256u);
    EXPECT_EQ(bounds.x1, 512u);
    EXPECT_EQ(bounds.y1, 448u);
    // Skin and hair colours: five bytes to five floats.
    const CColorShift shift(ConstItemColorRecord{{0, 64, 128, 255, 128}});
    EXPECT_FLOAT_EQ(shift.m_brightness, -128.0f / 255.0f);
    EXPECT_FLOAT_EQ(shift.m_contrast, 1.0f);
    EXPECT_NEAR(shift.m_hue, 3.14159265f, 1e-5f);
    EXPECT_FLOAT_EQ(shift.m_saturation, 255.0f * 4.0f / 256.0f);
    EXPECT_FLOAT_EQ(shift.m_value, 1.0f);
}

// Each piece of component 2 (two rectangles) goes to its place, tinted through the DXT5
// temporary whose alpha is the mask; at half size every coordinate is halved.
TEST_F(CpsPlayerTest, PaintingAPartMatchesTheStepsDoneByHand) {
    // Part textures come at the sheet's size: the half-size files at resolution 1.
    PutImage(0x60000, 256, 0x808040C0); // half-transparent: alphas show
    PutImage(0x60001, 128, 0x808040C0);
    PutImage(0x60002, 256, 0x80FFFFFF);
    PutImage(0x60003, 128, 0x80FFFFFF);
    const ConstColorShift tint = {0.1f, 1.2f, 2.0f, 0.5f, 0.9f};
    const CColorShift shift(tint);
    for (uint32_t resolution : {0u, 1u}) {
        const uint32_t d = resolution + 1;
        HGrTexture part = CpsLoad(0x60000 + resolution);
        HGrTexture mask = CpsLoad(0x60002 + resolution);
        HModel model = CICompositePlayer::CreateSkeletonModel(0x7777, resolution, &kOrigin, 0x100);
        HModel plain = CICompositePlayer::CreateSkeletonModel(0x7777, resolution, &kOrigin, 0x100);
        Composite::ITextureBlit(model, part, 1, 0, 1, 2, resolution, 0, shift, mask);
        Composite::ITextureBlitPlain(plain, part, 1, 0, 1, 2, resolution, 1);

        HGrTexture tinted = GrTextureCreateBlank(GR_FORMAT_DXT5, {256 / d, 256 / d}, 0, 0);
        GrTextureCopy(tinted, {0, 0}, part, 0);
        GrTextureCopy(tinted, {0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
        shift.Apply(tinted);
        CpsTexGet(tinted); // made before it is painted from
        HModel byHand = CICompositePlayer::CreateSkeletonModel(0x7777, resolution, &kOrigin, 0x100);
        HModel byHandPlain =
            CICompositePlayer::CreateSkeletonModel(0x7777, resolution, &kOrigin, 0x100);
        HGrTexture expect = CpsSheet(byHand, 1);
        HGrTexture expectPlain = CpsSheet(byHandPlain, 1);
        const ImgRect first = {0, 0, 256 / d, 128 / d};
        const ImgRect second = {0, 128 / d, 256 / d, 192 / d};
        GrTextureBlt(expect, {256 / d, 256 / d}, part, first, 0, 0);
        GrTextureBlt(expect, {256 / d, 256 / d}, tinted, first, 0, 3);
        GrTextureBlt(expect, {256 / d, 384 / d}, part, second, 0, 0);
        GrTextureBlt(expect, {256 / d, 384 / d}, tinted, second, 0, 3);
        GrTextureBlt(expectPlain, {256 / d, 256 / d}, part, first, 0, 1);
        GrTextureBlt(expectPlain, {256 / d, 384 / d}, part, second, 0, 1);
        HandleClose(tinted);

        HGrTexture sheet = CpsSheet(model, 1);
        HGrTexture plainSheet = CpsSheet(plain, 1);
        const std::vector<uint8_t> got = CpsBytes(sheet);
        ASSERT_FALSE(got.empty()) << resolution;
        EXPECT_TRUE(got == CpsBytes(expect)) << resolution;
        EXPECT_TRUE(CpsBytes(plainSheet) == CpsBytes(expectPlain)) << resolution;
        for (HGrTexture t : {expect, expectPlain, sheet, plainSheet})
            HandleClose(t);
        for (HModel m : {model, plain, byHand, byHandPlain})
            HandleClose(m);
        HandleClose(part);
        HandleClose(mask);
    }
    // Without a sheet: painting logs and does nothing.
    HModel bare = CICompositePlayer::CreateSkeletonModel(0x7777, 0, &kOrigin, 0x101);
    HGrTexture part = CpsLoad(0x60000);
    Composite::ITextureBlit(bare, part, 1, 0, 0, 3, 0, 0, shift, nullptr);
    EXPECT_EQ(m_log.Take(), "Error: Composite::ITextureBlit(): ModelGetTexture() with blit id 0 "
                            "failed\n");
    HandleClose(bare);
    HandleClose(part);
}

// The memo of block blends lives from the first composite until shut-down. With it, a part painted
// with other bytes, or the same part with another colour (the same sheet under the
// tinted blend, another tinted source), paints what it paints without the memo; the
// first painting again gives what it gave.
TEST_F(CpsPlayerTest, RepaintsThroughTheBlendMemoGiveWhatPaintingAfreshGives) {
    PutImage(0x60000, 256, 0x808040C0);
    PutImage(0x60004, 256, 0x80C04080); // the same part with other bytes
    PutImage(0x60002, 256, 0x80FFFFFF);
    const CColorShift shift(ConstColorShift{0.1f, 1.2f, 2.0f, 0.5f, 0.9f});
    const CColorShift other(ConstColorShift{0.1f, 1.2f, 4.0f, 0.5f, 0.9f});
    auto paint = [&](uint32_t partFile, const CColorShift& tint) {
        HGrTexture part = CpsLoad(partFile);
        HGrTexture mask = CpsLoad(0x60002);
        HModel model = CICompositePlayer::CreateSkeletonModel(0x7777, 0, &kOrigin, 0x100);
        Composite::ITextureBlit(model, part, 1, 0, 1, 2, 0, 0, tint, mask);
        HGrTexture sheet = CpsSheet(model, 1);
        const std::vector<uint8_t> bytes = CpsBytes(sheet);
        HandleClose(sheet);
        HandleClose(model);
        HandleClose(part);
        HandleClose(mask);
        return bytes;
    };
    auto memo = [] {
        ImgBltDxtMemoCounts counts;
        ImgBltDxtMemoGetCounts(&counts);
        return counts;
    };
    const std::vector<uint8_t> freshPart = paint(0x60004, shift);
    const std::vector<uint8_t> freshTint = paint(0x60000, other);
    ASSERT_FALSE(freshPart.empty());
    EXPECT_EQ(memo().capacity, 0u);
    Create(Appearance(1, 0, 0));
    EXPECT_GT(memo().capacity, 0u);
    const std::vector<uint8_t> first = paint(0x60000, shift);
    EXPECT_FALSE(first == freshPart);
    EXPECT_FALSE(first == freshTint);
    const uint64_t misses = memo().misses;
    EXPECT_TRUE(paint(0x60004, shift) == freshPart);
    EXPECT_TRUE(paint(0x60000, other) == freshTint);
    EXPECT_GT(memo().misses, misses);
    const uint64_t hits = memo().hits;
    EXPECT_TRUE(paint(0x60000, shift) == first);
    EXPECT_GT(memo().hits, hits);
    HandleClose(m_player);
    m_player = nullptr;
    // Kept for the next composite, as are the texel blocks of the sheets painted.
    EXPECT_GT(memo().capacity, 0u);
    EXPECT_TRUE(paint(0x60000, shift) == first);
    uint32_t spares;
    uint64_t spareBytes;
    IGrTextureGetSpareBits(&spares, &spareBytes);
    EXPECT_GT(spares, 0u);
    CompositeShutdown();
    EXPECT_EQ(memo().capacity, 0u);
    IGrTextureGetSpareBits(&spares, &spareBytes);
    EXPECT_EQ(spares, 0u);
    EXPECT_EQ(spareBytes, 0u);
}

// Cape, pattern (the team's shift darkened by 0.25), trim and the emblem at x 104, each
// with its own blit flags; without a tabard only the team-tinted cape.
TEST_F(CpsPlayerTest, TabardsPaintCapePatternTrimAndEmblemInTurn) {
    // Compressed, as the game's tabard files are; uncompressed files (other designs,
    // patterns and emblems, so nothing is cached twice) paint the same way.
    struct Case {
        uint32_t format, design, pattern, emblem;
    };
    for (const Case& c : {Case{GR_FORMAT_DXT5, 1, 2, 3}, Case{GR_FORMAT_ARGB_8888, 2, 3, 4}}) {
        SCOPED_TRACE(c.format);
        const ConstGuildCapeDesign* design = ConstGuildGetCapeDesign(c.design);
        const uint32_t pattern = *ConstGuildGetPattern(c.pattern);
        const uint32_t emblem = *ConstGuildGetEmblem(c.emblem);
        ASSERT_NE(design->base, ConstGuildGetCapeDesign(0)->base);
        PutImage(design->base, 256, 0xFF808080, 0, c.format);
        PutImage(ConstGuildGetCapeDesign(0)->base, 256, 0xFF707070, 0, GR_FORMAT_DXT5);
        PutImage(design->trim, 256, 0x30FFFFFF, 0, c.format); // faint: what is under it shows
        PutImage(pattern, 256, 0xE0FFFFFF, 0, c.format);
        PutImage(emblem, 64, 0xC0FF0000, 0, c.format);
        // Loaded (and cached) before painting, as a composite's earlier frames leave them.
        std::vector<HGrTexture> cached;
        for (uint32_t file :
             {design->base, design->trim, pattern, emblem, ConstGuildGetCapeDesign(0)->base}) {
            cached.push_back(CompositeCacheGetTexture(file, 0, nullptr));
            CpsTexGet(cached.back());
        }
        GuildCliTabard tabard = {{0x35, 0x72, 0xA9, c.design, c.pattern, c.emblem, 3}};
        for (uint32_t team : {0u, 2u}) {
            HGrTexture got = CompositeCreateTabardTexture(0);
            CompositeBuildTabard(got, 0, &tabard, team);
            const std::vector<uint8_t> painted = CpsBytes(got);

            HGrTexture expect = CompositeCreateTabardTexture(0);
            HGrTexture base = CpsLoad(design->base);
            GrTextureCopy(expect, {0, 0}, base, 0);
            ConstColorShift s;
            if (team)
                s = *ConstColorGetTeamShift(team);
            else
                ConstColorGuildGetShiftPacked(0x35, &s);
            GrTextureAdjust(expect, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
            HGrTexture layer = GrTextureDuplicate(base);
            HGrTexture p = CpsLoad(pattern);
            GrTextureCopy(layer, {0, 0}, p, 4);
            if (team) {
                s = *ConstColorGetTeamShift(team);
                s.brightness -= 0.25f;
            } else {
                ConstColorGuildGetShiftPacked(0x72, &s);
            }
            GrTextureAdjust(layer, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
            GrTextureCopy(expect, {0, 0}, layer, 3);
            HGrTexture trim = CpsLoad(design->trim);
            GrTextureCopy(expect, {0, 0}, trim, 5);
            GrTextureAdjust(trim, 0.15f, 1.0f, 0.6f, 0.9f, 0.4f);
            GrTextureUnpack(trim, 1);
            GrTextureCopy(expect, {0, 0}, trim, 3);
            HGrTexture e = CpsLoad(emblem);
            GrTextureCopy(expect, {104, 0}, e, 5);
            ConstColorGuildGetShiftPacked(0xA9, &s);
            GrTextureAdjust(e, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
            GrTextureUnpack(e, 1);
            GrTextureCopy(expect, {104, 0}, e, 3);
            ASSERT_FALSE(painted.empty());
            EXPECT_TRUE(painted == CpsBytes(expect)) << team;
            for (HGrTexture t : {got, expect, base, layer, p, trim, e})
                HandleClose(t);
        }
        for (HGrTexture t : cached)
            HandleClose(t);
    }
    // No tabard: the cape in the team's colour.
    HGrTexture got = CompositeCreateTabardTexture(0);
    CompositeBuildTabard(got, 0, nullptr, 4);
    HGrTexture expect = CompositeCreateTabardTexture(0);
    HGrTexture base = CpsLoad(ConstGuildGetCapeDesign(0)->base);
    GrTextureCopy(expect, {0, 0}, base, 0);
    const ConstColorShift& s = *ConstColorGetTeamShift(4);
    GrTextureAdjust(expect, s.brightness, s.contrast, s.hue, s.saturation, s.lightness);
    const std::vector<uint8_t> painted = CpsBytes(got);
    ASSERT_FALSE(painted.empty());
    EXPECT_TRUE(painted == CpsBytes(expect));
    for (HGrTexture t : {got, expect, base})
        HandleClose(t);
}

// The trim kind comes from the server: the last one paints its trim, one past it paints the
// cape as without a trim, never an assertion.
TEST_F(CpsPlayerTest, ATrimKindPastTheTableIsLeftOut) {
    const ConstGuildCapeDesign* design = ConstGuildGetCapeDesign(1);
    PutImage(design->base, 256, 0xFF808080, 0, GR_FORMAT_ARGB_8888);
    PutImage(design->trim, 256, 0xC0FFFFFF, 0, GR_FORMAT_ARGB_8888);
    const auto paint = [](uint32_t trim) {
        GuildCliTabard tabard = {{0x35, 0x72, 0xA9, 1, 0, 0, trim}};
        HGrTexture t = CompositeCreateTabardTexture(0);
        CompositeBuildTabard(t, 0, &tabard, 0);
        std::vector<uint8_t> bytes = CpsBytes(t);
        HandleClose(t);
        return bytes;
    };
    const std::vector<uint8_t> none = paint(0);
    ASSERT_FALSE(none.empty());
    EXPECT_FALSE(paint(13) == none);
    EXPECT_TRUE(paint(14) == none);
    EXPECT_TRUE(paint(0xFFFFFFFF) == none);
}

TEST_F(CpsPlayerTest, CreationFindsTheAssetsScalesAndBuildsTheBaseComponents) {
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    EXPECT_EQ(TakeLogBesidesMissingFiles(), "");
    EXPECT_NEAR(m_scale, 0.97f + 8 * 0.16f / 15, 1e-6f);
    EXPECT_FLOAT_EQ(ModelGetScale(player->m_model), m_scale);
    EXPECT_EQ(player->m_profession, 1u);
    EXPECT_EQ(player->m_componentBase[0].m_id, FindId(11, 1));
    EXPECT_EQ(player->m_componentBase[2].m_id, FindId(13, 1));
    EXPECT_EQ(player->m_componentBase[3].m_id, FindId(3, 1));
    EXPECT_EQ(player->m_componentBase[4].m_id, FindId(5, 1));
    EXPECT_EQ(player->m_componentBase[5].m_id, FindId(6, 1));
    EXPECT_EQ(player->m_componentBase[6].m_id, FindId(4, 1));
    EXPECT_EQ(player->m_componentBase[1].m_id, 0u);
    EXPECT_TRUE(player->m_componentBase[0].m_primaryShift &&
                player->m_componentBase[0].m_secondaryShift);
    EXPECT_EQ(Stats().pending, 1u);
    CompositeUpdate();
    EXPECT_EQ(player->m_geometryDirty, 0u);
    EXPECT_EQ(player->m_textureDirty, 0u);
    // The part files are missing at both sizes: failed loads, so no modification of the
    // sheet waits for them and it is painted without them.
    HGrTexture sheet = CpsSheet(player->m_model, 1);
    ASSERT_TRUE(sheet);
    for (int frame = 0; frame < 200 && CpsTexData(sheet)->m_modHead; ++frame) {
        GrTextureEndFrame();
        Sleep(1);
    }
    EXPECT_FALSE(CpsTexData(sheet)->m_modHead);
    HandleClose(sheet);
    // Heights and sexes: signed four bits around the middle, sex 1 lower.
    EXPECT_NEAR(CICompositePlayer::GetScale(Appearance(1, 0, 0, 7), 0, 1), 0.97f + 15 * 0.16f / 15,
                1e-6f);
    EXPECT_NEAR(CICompositePlayer::GetScale(Appearance(1, 0, 0, 8), 0, 1), 0.97f, 1e-6f);
    EXPECT_NEAR(CICompositePlayer::GetScale(Appearance(3, 0, 1, 0), 1, 3), 0.81f + 8 * 0.16f / 15,
                1e-6f);
    HandleClose(m_player);

    // Profession 0 has no assets in the set: race, then sex, then profession move on.
    player = Create(Appearance(0, 1, 1));
    EXPECT_EQ(player->m_profession, 1u);
    EXPECT_EQ(player->m_race, 1u);
    EXPECT_EQ(player->m_sex, 1u);
    EXPECT_EQ(TakeLogBesidesMissingFiles(), "Perf: Composite: Missing skeleton [race 1, sex 1, profession 0]\n"
                            "Perf: Composite: Substituting [race 1, sex 1, profession 1]\n");
    HandleClose(m_player);

    // Without race 0's faces of sex 0 the next race is tried first, before the other sex.
    cpsgen::Data data = cpsgen::Default();
    data.List(0, 1, 11).clear();
    const std::vector<uint8_t> bytes = cpsgen::Write(data);
    ASSERT_TRUE(CompositeDataParse(bytes.data(), uint32_t(bytes.size())));
    player = Create(Appearance(1, 0, 0));
    EXPECT_EQ(TakeLogBesidesMissingFiles(), "Perf: Composite: Missing face [race 0, sex 0, profession 1]\n"
                            "Perf: Composite: Substituting [race 1, sex 0, profession 1]\n");
    EXPECT_EQ(player->m_race, 1u);
    EXPECT_EQ(player->m_sex, 0u);
}

// The character screens dress a new character in its chapter's starter items (the item
// constants'): in the default set each is an item of the profession it is offered to,
// so a character of that profession takes every one without a line.
TEST_F(CpsPlayerTest, EveryStarterItemFitsTheProfessionItIsOfferedTo) {
    for (uint32_t profession = 1; profession < CHAR_PROFESSIONS; ++profession) {
        CICompositePlayer* player = Create(Appearance(profession, 0, profession & 1));
        ASSERT_EQ(player->m_profession, profession);
        TakeLogBesidesMissingFiles();
        uint32_t dressed = 0;
        for (uint32_t chapter = 1; chapter <= MISSION_CHAPTER_COUNT; ++chapter)
            for (uint32_t type = 0; type < ITEM_STARTER_TYPES; ++type)
                if (const uint32_t item = ConstItemGetStarter(chapter, profession, type, nullptr)) {
                    CompositeSetItem(m_player, item, 0, 0);
                    ++dressed;
                }
        EXPECT_GE(dressed, 4u * MISSION_CHAPTER_COUNT) << profession;
        EXPECT_EQ(TakeLogBesidesMissingFiles(), "") << profession;
        HandleClose(m_player);
        m_player = nullptr;
    }
}

TEST_F(CpsPlayerTest, BuildCombinesShownPartsAndPaintsOnlyDirtyComponents) {
    CICompositePlayer* player = Create(Appearance(2, 0, 0));
    CompositeUpdate();
    const cpsgen::Data data = cpsgen::Default();
    const uint32_t boots = FindId(15, 2), hat = FindId(19, 2), hair = FindId(17, 2);
    // An item geometry replaces the base part's; an overlay (type 19) adds to it.
    CompositeSetItem(m_player, boots, 0, 0);
    CompositeSetItem(m_player, hat, 0, 0);
    EXPECT_EQ(player->m_componentItem[3].m_id, boots);
    EXPECT_EQ(player->m_componentItem[1].m_id, hat);
    EXPECT_EQ(player->m_geometryDirty, (1u << 3) | (1u << 1));
    CompositeUpdate();
    // Face, hair, boots; the hat's geometry serves both sexes (slot 10), so it has none
    // as a component.
    EXPECT_EQ(player->m_componentClassIndex[3], 2u);
    EXPECT_EQ(player->m_componentClassIndex[1], 255u);
    EXPECT_EQ(player->m_componentClassIndex[0], 255u);
    // Hat and hair items go together.
    CompositeSetItem(m_player, hair, 0, 0);
    player->RemoveItem(0); // a slot without a composite item: nothing
    EXPECT_EQ(player->m_componentItem[2].m_id, hair);
    player->m_slotItemData[1] = {hair, 0, 0, 0, 0, ITEM_FLAG_COMPOSITE};
    player->RemoveItem(1);
    EXPECT_EQ(player->m_componentItem[2].m_id, 0u);
    EXPECT_EQ(player->m_componentItem[1].m_id, 0u);
    // Items that do not fit: logged, not shown.
    CompositeSetItem(m_player, FindId(15, 3), 0, 0);
    CompositeSetItem(m_player, data.records.size() - 1, 0, 0); // the development item
    player->m_profession = 1;
    CompositeSetItem(m_player, uint32_t(data.records.size() - 1), 0, 0);
    player->m_profession = 2;
    CompositeSetItem(m_player, FindId(1, 2), 0, 0);
    EXPECT_EQ(TakeLogBesidesMissingFiles(),
              "Error: Composite item " + std::to_string(FindId(15, 3)) +
                  " is not compatible with character profession 2\n"
                  "Error: Composite item " +
                  std::to_string(data.records.size() - 1) +
                  " is not compatible with character profession 2\n"
                  "Error: Composite::ValidateComposite(): Composite item " +
                  std::to_string(data.records.size() - 1) +
                  " marked with DEV flag used in LIVE build\n"
                  "Error: CICompositePlayer::SetItem(): Undefined component for composite item " +
                  std::to_string(FindId(1, 2)) + ".\n");
    // Clearing the items keeps the slots and repaints everything.
    CompositeClearItems(m_player);
    EXPECT_EQ(player->m_componentItem[3].m_id, 0u);
    EXPECT_EQ(player->m_textureDirty, 0xFFFFu);
}

// Face, hat and hair share their sheet regions: a new hat repaints the face too (the
// face alone paints the skin sheet's corner; the hat has no skin part).
TEST_F(CpsPlayerTest, AHeadComponentRepaintsAllThree) {
    PutParts(0x500000);
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    HGrTexture skin = CpsSheet(player->m_model, 0);
    Finish(skin);
    HGrTexture green = GrTextureCreateColor(0xFF00FF00);
    CpsTexGet(green);
    GrTextureCopy(skin, {0, 0}, green, 0);
    const std::vector<uint8_t> marked = CpsBytes(skin);
    ASSERT_FALSE(marked.empty());
    CompositeSetItem(m_player, FindId(19, 1), 0, 0);
    Finish(skin);
    EXPECT_FALSE(std::equal(marked.begin(), marked.begin() + 8, CpsBytes(skin).begin()));
    // Without a head component dirty, the corner stays.
    GrTextureCopy(skin, {0, 0}, green, 0);
    const std::vector<uint8_t> again = CpsBytes(skin);
    CompositeSetItem(m_player, FindId(15, 1), 0, 0);
    Finish(skin);
    EXPECT_TRUE(std::equal(again.begin(), again.begin() + 8, CpsBytes(skin).begin()));
    HandleClose(green);
    HandleClose(skin);
}

TEST_F(CpsPlayerTest, MasksMarkOnlyChangedBitsAndCostumesHideTheHead) {
    // Part 0 of body set 15 and the hat of a hiding hat set, as items.
    const uint32_t hood = ConstCostumeBodyGetValue(15, 0, 0);
    const uint32_t mask = ConstCostumeHatGetValue(12, 0);
    ASSERT_TRUE(hood && mask);
    AddItems({{hood, 15}, {mask, 19}});
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    CompositeUpdate();
    CompositeSetComponentMasks(m_player, 0, 0x5, 0, 0x1);
    EXPECT_EQ(player->m_baseMask, 0xFFFAu);
    EXPECT_EQ(player->m_itemMask, 0xFFFEu);
    EXPECT_EQ(player->m_geometryDirty, 0x5u);
    EXPECT_EQ(player->m_textureDirty, 0x5u);
    CompositeSetComponentMasks(m_player, 0x5, 0, 0x1, 0);
    CompositeUpdate();
    // The hooded body costume in slot 7 hides components 0..2; a face-hiding hat in
    // slot 8 hides component 0 until it is taken off.
    MakeItem(70, 2801, 0, 0);
    MakeItem(80, 2784, 0, 0);
    CompositeSetSlotItem(m_player, 7, 70, 0);
    EXPECT_EQ(player->m_baseMask & 0x7, 0u);
    EXPECT_EQ(player->m_itemMask & 0x7, 0u);
    CompositeSetSlotItem(m_player, 7, 0, 0);
    EXPECT_EQ(player->m_baseMask & 0x7, 0x7u);
    CompositeSetSlotItem(m_player, 8, 80, 0);
    EXPECT_EQ(player->m_baseMask & 0x7, 0x6u);
    CompositeSetSlotItem(m_player, 8, 0, 0);
    EXPECT_EQ(player->m_baseMask & 0x7, 0x7u);
    player->SetItem(hood, 0, 0, 0);
    EXPECT_EQ(player->m_itemMask & 0x7, 0u);
    CompositeSetComponentMasks(m_player, 7, 0, 7, 0);
    player->SetItem(mask, 0, 0, 0);
    EXPECT_EQ(player->m_itemMask & 0x7, 0x6u);
}

TEST_F(CpsPlayerTest, SlotsSkipRepeatsRecolourAndApplyBodyCostumesToTheirSlots) {
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    CompositeUpdate();
    const uint32_t boots = FindId(15, 1), legs = FindId(16, 1), gloves = FindId(18, 1);
    MakeItem(5, boots, 0, ITEM_FLAG_COMPOSITE);
    MakeItem(3, legs, 0, ITEM_FLAG_COMPOSITE);
    MakeItem(6, gloves, 0, ITEM_FLAG_COMPOSITE);
    CompositeSetSlotItem(m_player, 5, 5, 0);
    CompositeSetSlotItem(m_player, 3, 3, 0);
    CompositeSetSlotItem(m_player, 6, 6, 0);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetSlotItem(m_player, 5), 5u);
    // The same item and colour again: nothing to do.
    CompositeSetSlotItem(m_player, 5, 5, 0);
    EXPECT_EQ(Stats().pending, 0u);
    // A new colour: only re-applied (the item shifts), never removed.
    CompositeSetSlotItem(m_player, 5, 5, 0x123);
    EXPECT_EQ(player->m_slotItemData[5].color, 0x123u);
    EXPECT_EQ(player->m_slotItemData[5].flags, ITEM_FLAG_COMPOSITE | COMPOSITE_ITEM_FLAG_DYED);
    EXPECT_EQ(player->m_componentItem[player->m_componentItem[3].m_id == boots ? 3 : 5].m_id,
              boots);
    EXPECT_TRUE(player->m_componentItem[3].m_primaryShift);

    // A body costume of set 1: slots 5, 3, 6 and 2 carry its parts with slot 7's colour;
    // their item ids stay. Slot 4 is set again too (its default).
    const uint32_t key = ConstCostumeBodyGetValue(1, 0, 0);
    MakeItem(7, key, 0, 0);
    CompositeSetSlotItem(m_player, 7, 7, 0x456);
    const uint32_t slots[4] = {5, 3, 6, 2};
    for (uint32_t part = 0; part < 4; ++part) {
        const ItemCliData& record = player->m_slotItemData[slots[part]];
        EXPECT_EQ(record.modelFileId, ConstCostumeBodyGetValue(1, part, 0)) << part;
        EXPECT_EQ(record.flags, COMPOSITE_ITEM_FLAGS_COSTUME) << part;
        EXPECT_EQ(record.color, 0x456u) << part;
    }
    EXPECT_EQ(CompositeGetSlotItem(m_player, 5), 5u);
    EXPECT_EQ(CompositeGetSlotItem(m_player, 2), 0u);
    EXPECT_EQ(player->m_slotItemData[7].flags, COMPOSITE_ITEM_FLAGS_COSTUME);
    // Taking it off gives the slots back their own items.
    CompositeSetSlotItem(m_player, 7, 0, 0);
    EXPECT_EQ(player->m_slotItemData[5].modelFileId, boots);
    EXPECT_EQ(player->m_slotItemData[2].modelFileId, 0u);

    // A hat costume covers slot 4 with the hat set's value for the profession.
    const uint32_t hatKey = ConstCostumeHatGetValue(3, 0);
    MakeItem(8, hatKey, 0, 0, 0x77, 9);
    CompositeSetSlotItem(m_player, 8, 8, 0);
    EXPECT_EQ(player->m_slotItemData[4].modelFileId, ConstCostumeHatGetValue(3, 0));
    EXPECT_EQ(player->m_slotItemData[4].color, 0x77u);
    EXPECT_EQ(player->m_slotItemData[4].dye, 9u);
    // The summary: slots 4, 2, 6, 3, 5 with composite items; dyed without a byte is 43.
    CompositeSummary summary;
    EXPECT_TRUE(CompositeGetSummary(m_player, &summary));
    EXPECT_EQ(summary.count, 4u);
    EXPECT_EQ(summary.ids[0], ConstCostumeHatGetValue(3, 0));
    EXPECT_EQ(summary.dyes[0], 9u);
    EXPECT_EQ(summary.ids[1], gloves);
    EXPECT_EQ(summary.dyes[1], 0u);
    EXPECT_EQ(summary.ids[2], legs);
    EXPECT_EQ(summary.ids[3], boots);
}

TEST_F(CpsPlayerTest, TheRefreshFixDecidesWhetherABodyCostumeResetsTheHeadSlot) {
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    MakeItem(7, ConstCostumeBodyGetValue(1, 0, 0), 0, 0);
    MakeItem(8, ConstCostumeHatGetValue(3, 0), 0, 0, 0x11);
    CompositeSetSlotItem(m_player, 8, 8, 0);
    // Slot 4 follows slot 8's colour only when set again.
    player->m_slotItemData[8].color = 0x22;
    MissionCliTestSetConfigValue("CostumeRefreshFix", 0);
    CompositeSetSlotItem(m_player, 7, 7, 0);
    EXPECT_EQ(player->m_slotItemData[4].color, 0x11u);
    CompositeSetSlotItem(m_player, 7, 0, 0);
    MissionCliTestSetConfigValue("CostumeRefreshFix", 1);
    CompositeSetSlotItem(m_player, 7, 7, 0);
    EXPECT_EQ(player->m_slotItemData[4].color, 0x22u);
}

TEST_F(CpsPlayerTest, HeldItemsLinkByTypeAndMonstersNeverWearCostumes) {
    HModel model = nullptr;
    float scale = 0.0f;
    HComposite monster = CompositeCreateMonster(kModelFile, 0, &kOrigin, &model, &scale);
    HandleClose(model);
    struct Case {
        uint32_t type;
        int32_t link; // -2: none
    } const cases[] = {{5, 0},  {35, 0},  {1, 1},  {42, 1}, {16, 2},
                       {24, 3}, {32, -1}, {3, -2}, {46, -2}};
    CIComposite* object = ICompositeGet(monster);
    for (const Case& c : cases) {
        object->m_slotItemData[0] = {0x9000, uint8_t(c.type), 0, 0, 0, 0};
        int32_t link = -2;
        EXPECT_EQ(object->GetSlotLink(0, &link), c.link != -2) << c.type;
        EXPECT_EQ(link, c.link) << c.type;
    }
    object->m_slotItemData[0] = {};
    // A two-handed item (type 32) links one model at each of points 0 and 1.
    Put(0x9100, 0, {1, 2, 3, 4});
    MakeItem(1, 0x9100, 32, 0);
    CompositeSetSlotItem(monster, 0, 1, 0);
    EXPECT_EQ(object->m_linkSlot[0], 0u);
    EXPECT_EQ(object->m_linkSlot[1], 0u);
    CompositeUpdate();
    HModel first = CompositeGetSlotModel(monster, 0, 0);
    HModel second = CompositeGetSlotModel(monster, 0, 1);
    ASSERT_TRUE(first && second);
    EXPECT_NE(HandleGet(first, MODEL_HANDLE_KEY), HandleGet(second, MODEL_HANDLE_KEY));
    HandleClose(first);
    HandleClose(second);
    // A file not in the archive leaves the point empty.
    MakeItem(2, 0x9200, 16, 0);
    CompositeSetSlotItem(monster, 1, 2, 0);
    CompositeUpdate();
    EXPECT_EQ(CompositeGetSlotModel(monster, 1, 0), nullptr);
    EXPECT_EQ(CompositeGetItemClassFlags(monster, 1), 0u);
    // Emptying the slot frees the points.
    CompositeSetSlotItem(monster, 0, 0, 0);
    CompositeUpdate();
    EXPECT_EQ(object->m_linkModels[0], nullptr);
    EXPECT_EQ(object->m_linkSlot[1], 9u);
    // Costume slots of a monster keep the item as it is.
    MakeItem(7, ConstCostumeBodyGetValue(1, 0, 0), 0, 0);
    CompositeSetSlotItem(monster, 7, 7, 0x55);
    EXPECT_EQ(object->m_slotCostume[7], 0u);
    EXPECT_EQ(object->m_slotItemData[7].flags, COMPOSITE_ITEM_FLAG_DYED);
    HandleClose(monster);
}

TEST_F(CpsPlayerTest, AppearanceChangesApplyInPlaceUnlessTheBodyChanges) {
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    CompositeUpdate();
    float scale = 0.0f;
    EXPECT_FALSE(CompositeSetAppearance(m_player, Appearance(1, 0, 1), &scale));
    EXPECT_EQ(player->m_appearance, Appearance(1, 0, 0));
    EXPECT_FALSE(CompositeSetAppearance(m_player, Appearance(2, 0, 0), &scale));
    EXPECT_TRUE(CompositeSetAppearance(m_player, Appearance(1, 0, 0), &scale));
    EXPECT_FLOAT_EQ(scale, m_scale);
    EXPECT_EQ(Stats().pending, 0u);
    EXPECT_TRUE(CompositeSetAppearance(m_player, Appearance(1, 0, 0, 7), &scale));
    EXPECT_NEAR(scale, 1.13f, 1e-6f);
    EXPECT_FLOAT_EQ(ModelGetScale(player->m_model), scale);
    EXPECT_EQ(player->m_textureDirty, 0u);
    // A new skin colour repaints everything, a new face re-combines component 0 too.
    EXPECT_TRUE(CompositeSetAppearance(m_player, Appearance(1, 0, 0, 7, 1), &scale));
    EXPECT_EQ(player->m_textureDirty, 0xFFFFu);
    EXPECT_EQ(player->m_geometryDirty, 0u);
    CompositeUpdate();
    EXPECT_TRUE(CompositeSetAppearance(m_player, Appearance(1, 0, 0, 7, 1, 1), &scale));
    EXPECT_EQ(player->m_geometryDirty, 0x1u);
    EXPECT_EQ(Stats().pending, 1u);
}

TEST_F(CpsPlayerTest, ItemModelsAndEmblems) {
    const uint32_t cape = FindId(19, 1);
    const uint32_t boots = FindId(15, 1);
    MakeItem(1, FindId(3, 1), 0, ITEM_FLAG_COMPOSITE);
    MakeItem(2, cape, 0, ITEM_FLAG_COMPOSITE);
    MakeItem(3, boots, 0, ITEM_FLAG_COMPOSITE, 0x10);
    // The boots' part files, so the dyed secondary part is painted.
    for (uint32_t slot = 0; slot < COMPOSITE_FILE_SLOTS; ++slot) {
        const uint32_t file = CompositeDataGetItem(boots).file[slot];
        if (file && CompositeDataIsTextureFile(slot)) {
            PutImage(file, 16, 0xFF808080, 0, GR_FORMAT_DXT5);
            PutImage(file + 1, 8, 0xFF808080, 0, GR_FORMAT_DXT5);
        }
    }
    HModel model = CompositeCreateItemModel(1, &kOrigin);
    EXPECT_FALSE(ModelIsValid(model));
    EXPECT_EQ(m_log.Take(), "Error: CICompositePlayer::CreateItemModel(): Composite id " +
                                std::to_string(FindId(3, 1)) + " is not an item.\n");
    HandleClose(model);
    HandleClose(CompositeCreateItemModel(2, &kOrigin));
    model = CompositeCreateItemModel(3, &kOrigin);
    // Half size, the armour sheet only: the dyed secondary part has no sheet to go to.
    HGrTexture sheet = CpsSheet(model, 1);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(CpsTexData(sheet)->m_dims.x, 256u);
    EXPECT_EQ(CpsSheet(model, 0), nullptr);
    HandleClose(sheet);
    HandleClose(model);
    EXPECT_EQ(TakeLogBesidesMissingFiles(),
              "Error: Composite::ITextureBlit(): ModelGetTexture() with blit id 0 failed\n");
    EXPECT_EQ(CompositeCreateItemModel(99, &kOrigin), nullptr);

    // The emblem: component 7 and the team colour's material value.
    CICompositePlayer* player = Create(Appearance(1, 0, 0));
    CompositeUpdate();
    CompositeSetTeamColor(m_player, 2);
    EXPECT_EQ(player->m_componentBase[7].m_id, FindId(9, 1));
    EXPECT_EQ(player->m_geometryDirty, 0x80u);
    CompositeUpdate();
    CompositeClearTabard(m_player);
    EXPECT_EQ(player->m_componentBase[7].m_id, 0u);
}

// Item models linked to a character outside 48..96 units are scaled into 0.8..1.2.
TEST_F(CpsPlayerTest, LinkScaleFollowsTheCharactersHeight) {
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 40.0f), 0.8f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 100.0f), 1.2f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 60.0f), 1.0f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 47.0f), 0.8f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 48.0f), 1.0f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 96.0f), 1.0f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 97.0f), 1.2f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.0f, 30.0f), 0.8f);
    EXPECT_FLOAT_EQ(ICompositeLinkScale(1.7f, 30.0f), 1.7f);
}

TEST_F(CpsPlayerTest, APartFileMissingAtBothSizesIsAFailedLoad) {
    const uint32_t missing = 0x50A00;
    // Every request of a file that is in the archive at neither size: no texture,
    // nothing to wait for, one message.
    for (uint32_t flags : {0u, 1u, 2u, 3u}) { // half, placeholder, both
        SCOPED_TRACE(flags);
        bool pending = true;
        EXPECT_EQ(CompositeCacheGetTexture(missing, flags, &pending), nullptr);
        EXPECT_FALSE(pending);
        EXPECT_EQ(m_log.Take(), "Error: Composite: texture file 0x050a00 missing at both sizes\n");
    }
    // The half file there: its placeholder waits for the full one.
    PutImage(missing + 1, 64, 0xFF204060);
    bool pending = false;
    HGrTexture placeholder = CompositeCacheGetTexture(missing, COMPOSITE_CACHE_PLACEHOLDER, &pending);
    EXPECT_NE(placeholder, nullptr);
    EXPECT_TRUE(pending);
    HandleCloseIfValid(placeholder);
    EXPECT_EQ(m_log.Take(), "");
}

TEST_F(CpsPlayerTest, AgentViewsComposeThroughTheCallsThisModuleInstalls) {
    PutParts(0);
    // A mannequin is a player composite; the agent views' render pass completes it.
    AvMannequinSet(0, Appearance(1, 0, 0), 0, nullptr, nullptr, nullptr);
    ASSERT_TRUE(AvMannequinGetModel(0));
    EXPECT_EQ(Stats().composites, 1u);
    TArray<HGrModel> list;
    uint32_t first = 0, count = 0;
    for (int frame = 0; frame < 5000 && Stats().pending; ++frame) {
        AvRender(0, &list, &first, &count);
        GrTextureEndFrame();
        Sleep(1);
    }
    EXPECT_EQ(Stats().pending, 0u);
    AvMannequinRemove(0);
    EXPECT_EQ(Stats().composites, 0u);
    // Shut down, the module's calls are gone: no figure is made.
    CompositeShutdown();
    AvMannequinSet(1, Appearance(1, 0, 0), 0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(AvMannequinGetModel(1));
    m_log.Take();
}

// A gadget's cape is painted through the call this module installs, at the composites'
// detail: full with the player-resolution preference, else half away from game maps.
TEST_F(CpsPlayerTest, GadgetCapesArePaintedThroughTheInstalledCall) {
    PutImage(ConstGuildGetCapeDesign(0)->base, 256, 0xFF707070, 0, GR_FORMAT_DXT5);
    const auto paint = [](void (*proc)(HGrTexture)) {
        HGrTexture texture = CompositeCreateTabardTexture(0);
        proc(texture);
        std::vector<uint8_t> bytes = CpsBytes(texture);
        HandleClose(texture);
        return bytes;
    };
    const std::vector<uint8_t> blank = paint([](HGrTexture) {});
    const std::vector<uint8_t> full =
        paint([](HGrTexture t) { CompositeBuildTabard(t, 0, nullptr, 4); });
    const std::vector<uint8_t> half =
        paint([](HGrTexture t) { CompositeBuildTabard(t, 1, nullptr, 4); });
    ASSERT_FALSE(full.empty());
    ASSERT_TRUE(full != half);

    const auto viaGadget = [](HGrTexture t) { AvGadgetGetCalls().buildTabard(t, nullptr, 4); };
    EXPECT_TRUE(paint(viaGadget) == blank); // not installed
    CompositeInstallAgentViewCalls(true);
    EXPECT_NE(AvGadgetGetCalls().adjustTexture, nullptr); // the tint keeps its default
    AvCharSetPlayerResolution(true);
    EXPECT_TRUE(paint(viaGadget) == full);
    AvCharSetPlayerResolution(false);
    EXPECT_TRUE(paint(viaGadget) == half);
    CompositeInstallAgentViewCalls(false);
    EXPECT_TRUE(paint(viaGadget) == blank);
}

} // namespace
