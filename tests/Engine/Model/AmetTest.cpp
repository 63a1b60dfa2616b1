// The model effects file: the header check of the load, the whole-file check, the two
// tables and the lookups the material rules make.
#include "Engine/Model/Amet/Amet.h"

#include "../Gr/GrTestFixture.h"
#include "AmetWriter.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Model/MdlFile.h"
#include "Engine/Model/MdlTex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <cstdlib>
#include <string>

namespace {

uint32_t AmetTestWord(const std::vector<uint8_t>& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, &b[at], 4);
    return v;
}
void AmetTestPut(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
// The position the offset at `field` names.
uint32_t AmetTestFollow(const std::vector<uint8_t>& b, uint32_t field) {
    return field + AmetTestWord(b, field);
}

class Amet : public GrTest {
protected:
    void SetUp() override {
        GrTest::SetUp();
        ImgStartup();
        IGrFileSetProcs(AmetTestNoFiles());
    }
    void TearDown() override {
        IMdlTexShutdown();
        IGrFileSetProcs(nullptr);
        std::error_code ignored;
        std::filesystem::remove_all(Folder(), ignored);
        GrTest::TearDown();
    }
    static std::filesystem::path Folder() {
        return std::filesystem::temp_directory_path() / "kv-amet-test";
    }
    // The bytes as a file of the temporary folder; its path.
    static std::u16string File(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::filesystem::create_directories(Folder());
        std::filesystem::path path = Folder() / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path.u16string();
    }
    static std::vector<uint8_t> Header(uint32_t bytes, uint32_t signature, uint32_t version,
                                       uint32_t size) {
        std::vector<uint8_t> b(bytes, 0);
        for (uint32_t i = 0; i < 3 && 4 * i + 4 <= bytes; ++i)
            AmetTestPut(b, 4 * i, i == 0 ? signature : i == 1 ? version : size);
        return b;
    }
};

TEST_F(Amet, LoadChecksTheHeaderAlone) {
    const struct {
        uint32_t bytes, signature, version, size;
        bool ok;
    } cases[] = {
        {12, AMET_SIGNATURE, 1, 11, false},  // not more than 12 bytes
        {13, AMET_SIGNATURE, 1, 12, true},   // the header check passes
        {13, AMET_SIGNATURE, 1, 13, false},  // size word not below the byte count
        {13, 0x54454D42, 1, 0, false},
        {13, AMET_SIGNATURE, 2, 0, false},
    };
    for (const auto& c : cases) {
        std::u16string path = File("h.amet", Header(c.bytes, c.signature, c.version, c.size));
        TArray<uint8_t> bytes;
        const uint8_t* data = reinterpret_cast<const uint8_t*>(1);
        EXPECT_EQ(AmetLoad(path.c_str(), &bytes, &data), c.ok) << c.bytes << " " << c.size;
        EXPECT_EQ(data, c.ok ? bytes.Ptr() : nullptr);
        EXPECT_EQ(bytes.Count(), c.bytes); // kept either way
    }
    TArray<uint8_t> bytes;
    const uint8_t* data;
    EXPECT_FALSE(AmetLoad((Folder() / "none.amet").u16string().c_str(), &bytes, &data));
}

TEST_F(Amet, AFileFailingAnyCheckLeavesTheTableEmptyWithOneLine) {
    ModelEffectTable* table = ModelEffectGetTable(1);
    // A valid header on 13 bytes: the header check passes, the rest of the header is
    // missing, so the whole-file check refuses it.
    std::u16string shortFile = File("short.amet", Header(13, AMET_SIGNATURE, 1, 12));
    std::u16string missing = (Folder() / "missing.amet").u16string();
    for (const std::u16string& path : {shortFile, missing}) {
        CAmetTestLog log;
        ModelEffectsInitialize(table, path.c_str());
        EXPECT_EQ(table->data, nullptr);
        EXPECT_EQ(table->bytes.Count(), 0u);
        EXPECT_EQ(table->textures, nullptr);
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].first, uint32_t(LOG_ERROR));
        EXPECT_NE(log.Lines()[0].second.find("ModelEffectsInitialize() failed on file '"),
                  std::string::npos);
        EXPECT_NE(log.Lines()[0].second.find(".amet'"), std::string::npos);
    }
    // Kinds sharing the words of the operations: stored code 1 reads as a texture kind,
    // but the conversion makes it operation 3, no kind at all.
    AmetTestLayout layout;
    AmetTestFile shared = AmetTestIds();
    shared.effects[0].layers[0].op = 1;
    shared.effects[0].layers[1].op = 1;
    std::vector<uint8_t> aliased = AmetWrite(shared, &layout);
    const uint32_t r0 = layout.records[0];
    AmetTestPut(aliased, r0 + 12, AmetTestFollow(aliased, r0 + 8) - (r0 + 12));
    ASSERT_TRUE(AmetValidate(aliased.data(), uint32_t(aliased.size()))); // before conversion
    {
        CAmetTestLog log;
        ModelEffectsInitialize(table, File("aliased.amet", aliased).c_str());
        EXPECT_EQ(table->data, nullptr);
        EXPECT_EQ(log.Count("ModelEffectsInitialize() failed on file '"), 1u);
    }
    // A good file, then a bad one: the old table is gone with the new failure.
    ModelEffectsInitialize(table, File("good.amet", AmetWrite(AmetTestIds())).c_str());
    ASSERT_NE(table->data, nullptr);
    EXPECT_EQ(table->textureCount, 2u);
    EXPECT_EQ(table->colorCount, 2u);
    ModelEffectsInitialize(table, shortFile.c_str());
    EXPECT_EQ(table->data, nullptr);
    EXPECT_EQ(table->textureCount, 0u);
}

// Every offset, count and index against the bytes: each at its limit, then one past.
TEST_F(Amet, WholeFileCheckBoundsEveryOffsetCountAndIndex) {
    AmetTestLayout ids, names;
    const std::vector<uint8_t> good = AmetWrite(AmetTestIds(), &ids);
    const std::vector<uint8_t> goodNames = AmetWrite(AmetTestNames(), &names);
    ASSERT_TRUE(AmetValidate(good.data(), uint32_t(good.size())));
    ASSERT_TRUE(AmetValidate(goodNames.data(), uint32_t(goodNames.size())));
    const uint32_t r0 = ids.records[0], e00 = ids.entryTables[0], e11 = ids.entryTables[1] + 32;
    // Layer arrays of record 0: kinds at +12, indices at +16, texture arrays at +24.
    auto layerWord = [&](uint32_t field, uint32_t layer) {
        return [=](std::vector<uint8_t>& b) { return AmetTestFollow(b, r0 + field) + 4 * layer; };
    };
    using Pos = std::function<uint32_t(std::vector<uint8_t>&)>;
    const struct {
        const char* what;
        bool namesFile;
        Pos at;
        uint32_t value;
        bool ok;
    } cases[] = {
        {"colour index C - 1", false, layerWord(16, 0), 1, true},
        {"colour index C", false, layerWord(16, 0), 2, false},
        {"texture index T - 1", false, layerWord(16, 1), 1, true},
        {"texture index T", false, layerWord(16, 1), 2, false},
        {"kind none", false, layerWord(12, 1), AMET_KIND_NONE, true},
        {"kind 3", false, layerWord(12, 1), 3, false},
        {"array -3", false, layerWord(24, 1), uint32_t(-3), true},
        {"array -4", false, layerWord(24, 1), uint32_t(-4), false},
        {"source 2", false, [&](auto& b) { return AmetTestFollow(b, e00 + 8); }, 2, true},
        {"source 0", false, [&](auto& b) { return AmetTestFollow(b, e00 + 8); }, 0, false},
        {"source 3", false, [&](auto& b) { return AmetTestFollow(b, e00 + 8); }, 3, false},
        {"source-1 index T", false, [&](auto& b) { return AmetTestFollow(b, e00 + 12); }, 2, false},
        // Source 2 indexes the binary material's own textures: checked at use.
        {"source-2 index", false, [&](auto& b) { return AmetTestFollow(b, e11 + 12); }, 99, true},
        {"constant name 1", false, [&](auto& b) { return AmetTestFollow(b, e00 + 20); }, 1, true},
        {"constant name 2", false, [&](auto& b) { return AmetTestFollow(b, e00 + 20); }, 2, false},
        {"value 0", false, [&](auto& b) { return AmetTestFollow(b, e00 + 28); }, 0, true},
        {"value 1", false, [&](auto& b) { return AmetTestFollow(b, e00 + 28); }, 1, false},
        // A skipped kind names nothing.
        {"skipped kind", false, [&](auto& b) { return AmetTestFollow(b, e00 + 20) + 8; }, 99, true},
        {"layer count", false, [&](auto&) { return r0 + 4; }, 0x10000000, false},
        {"texture count", false, [&](auto&) { return e00 + 4; }, 0x10000000, false},
        {"material count", false, [&](auto&) { return 32u; }, 0x10000000, false},
        {"odd text", true, [&](auto& b) { return AmetTestFollow(b, 56); }, 1, false},
        {"negative offset", false, [&](auto&) { return 20u; }, uint32_t(-24), false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> b = c.namesFile ? goodNames : good;
        uint32_t at = c.at(b);
        if (!strcmp(c.what, "odd text")) // the first name's offset, one byte on
            AmetTestPut(b, at, AmetTestWord(b, at) + 1);
        else
            AmetTestPut(b, at, c.value);
        EXPECT_EQ(AmetValidate(b.data(), uint32_t(b.size())), c.ok) << c.what;
    }
    // The effect keys moved to end exactly at the file's end, then one word past it.
    for (uint32_t past : {0u, 4u}) {
        std::vector<uint8_t> b = good;
        uint32_t target = uint32_t(b.size()) - 8 + past;
        AmetTestPut(b, 20, target - 20);
        EXPECT_EQ(AmetValidate(b.data(), uint32_t(b.size())), past == 0) << past;
    }
    // The header in full, then one byte short of it.
    for (uint32_t bytes : {76u, 75u}) {
        AmetTestFile empty;
        std::vector<uint8_t> b = AmetWrite(empty);
        b.resize(bytes);
        AmetTestPut(b, 8, 12);
        EXPECT_EQ(AmetValidate(b.data(), bytes), bytes == 76) << bytes;
    }
}

TEST_F(Amet, LayersAreAppendedWhileTheMaterialHasRoom) {
    ModelEffectTable* table = ModelEffectGetTable(0);
    ModelEffectsInitialize(table, File("ids.amet", AmetWrite(AmetTestIds())).c_str());
    ASSERT_NE(table->data, nullptr);
    MdlLayers l;
    l.count = 1;
    uint32_t bits = 0;
    const uint8_t* record = nullptr;
    ASSERT_TRUE(IMdlTexApplyEffectLayers(table, 1, &l.count, l.tex, l.op, l.flags, l.array,
                                         l.transform, 7, &bits, &record));
    ASSERT_EQ(l.count, 3u);
    EXPECT_EQ(l.tex[1], table->colors[1]);
    EXPECT_EQ(l.tex[2], table->textures[0]);
    EXPECT_EQ(l.op[2], MdlConvertOperation(5)); // stored codes converted at load
    EXPECT_EQ(l.flags[2], MdlConvertTexFlags(1));
    EXPECT_EQ(l.array[2], -3);
    EXPECT_EQ(l.transform[1], 0);
    EXPECT_EQ(bits, MODEL_FLAG_EFFECT_COLOR);
    EXPECT_EQ(AmetRecordFlags(record), AMET_RECORD_EFFECT_COLOR);
    // A projected record: its layers take the caller's transform index.
    bits = 0;
    ASSERT_TRUE(IMdlTexApplyEffectLayers(table, 0x0302, &l.count, l.tex, l.op, l.flags, l.array,
                                         l.transform, 7, &bits, nullptr));
    EXPECT_EQ(l.count, 4u);
    EXPECT_EQ(l.transform[3], 7);
    EXPECT_EQ(bits, MODEL_FLAG_PROJECTED_TEXTURE);
    // An unknown key changes nothing.
    bits = 0;
    EXPECT_FALSE(IMdlTexApplyEffectLayers(table, 2, &l.count, l.tex, l.op, l.flags, l.array,
                                          l.transform, 7, &bits, nullptr));
    EXPECT_EQ(l.count, 4u);
    EXPECT_EQ(bits, 0u);
    // Fifteen layers take one of the two; sixteen take none.
    for (uint32_t have : {15u, 16u}) {
        l.count = have;
        EXPECT_TRUE(IMdlTexApplyEffectLayers(table, 1, &l.count, l.tex, l.op, l.flags, l.array,
                                             l.transform, 7, &bits, nullptr));
        EXPECT_EQ(l.count, 16u);
    }
    // An empty table has no effects.
    ModelEffectTable* other = ModelEffectGetTable(1);
    l.count = 1;
    EXPECT_FALSE(IMdlTexApplyEffectLayers(other, 1, &l.count, l.tex, l.op, l.flags, l.array,
                                          l.transform, 7, &bits, nullptr));
}

TEST_F(Amet, KeysAndMaterialsAreFoundByLowerBound) {
    const std::vector<uint8_t> file = AmetWrite(AmetTestIds());
    const uint8_t* d = file.data();
    const struct {
        uint32_t key;
        bool found;
        uint32_t position;
    } keys[] = {{0, false, 0}, {1, true, 0}, {2, false, 0}, {0x0302, true, 1}, {0xFFFFFFFF, false, 0}};
    for (const auto& k : keys) {
        uint32_t position = 99;
        EXPECT_EQ(AmetFindEffect(d, k.key, &position), k.found) << k.key;
        if (k.found) {
            EXPECT_EQ(position, k.position);
        }
    }
    const uint8_t* entry = AmetFindEntryById(d, 0, 0x100);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(AmetEntryReplacementId(entry), 0x900u);
    ASSERT_EQ(AmetEntryTextureCount(entry), 2u);
    EXPECT_EQ(AmetEntryTextureSource(entry, 1), AMET_SOURCE_MATERIAL);
    ASSERT_EQ(AmetEntryConstCount(entry), 3u);
    EXPECT_STREQ(AmetEntryConstName(d, entry, 1), "mdlGlowAnim");
    float value[4];
    AmetEntryConstValue(d, entry, 0, value);
    EXPECT_EQ(value[2], 0.75f);
    EXPECT_EQ(AmetEntryReplacementId(AmetFindEntryById(d, 1, 0x200)), 0x902u);
    EXPECT_EQ(AmetFindEntryById(d, 0, 0x150), nullptr);
    EXPECT_EQ(AmetFindEntryById(d, 0, 0x201), nullptr);

    const std::vector<uint8_t> named = AmetWrite(AmetTestNames());
    const uint8_t* n = named.data();
    const uint8_t* a = AmetFindEntryByName(n, 0, u"chars\\a.amat");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(std::u16string(AmetEntryReplacementText(a)), u"fx\\ghost.amat");
    // Found by the folded order, kept only when the lower-case text matches exactly.
    EXPECT_EQ(AmetFindEntryByName(n, 0, u"props\\tree.amat"), nullptr);
    EXPECT_EQ(AmetFindEntryByName(n, 0, u"chars\\b.amat"), nullptr);
}

// The seeds of fuzz/corpus/MdlAmet are the writer's files; KV_MODEL_SEEDS=1 rewrites them.
TEST(AmetSeeds, CommittedSeedsAreTheWritersOutput) {
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"ids.amet", AmetWrite(AmetTestIds())}, {"names.amet", AmetWrite(AmetTestNames())}};
    for (const auto& [name, bytes] : seeds) {
        std::string path = std::string(KV_SOURCE_DIR) + "/fuzz/corpus/MdlAmet/" + name;
        if (std::getenv("KV_MODEL_SEEDS")) {
            std::filesystem::create_directories(std::string(KV_SOURCE_DIR) + "/fuzz/corpus/MdlAmet");
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        std::ifstream in(path, std::ios::binary);
        std::vector<uint8_t> committed((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
        EXPECT_TRUE(committed == bytes) << name << " is not current";
    }
}

} // namespace
