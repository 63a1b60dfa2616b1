/*
 * Feeds the shader cache hand-made shader records and checks what it hands back, then checks the
 * vertex-shader binding that sits on top of it. Tokens and constant names go through
 * CacheTestRecord into IDxShaderCacheAdd, and the id that comes back is either looked up directly
 * or placed in a CCacheTestShader, where the binding finds it by shader id. Without a data id the
 * cache generates a program from a key word, and Generated drains the list of keys tried. That
 * list outlives a test, so a test that compares it has to drain it first.
 */
#include "Dx9ShaderTestFixture.h"

#include "Engine/Gr/GrMatConst.h"

#include <gmock/gmock.h>

#include <string>
#include <utility>

// The shader cache and the vertex-shader binding on a real device: hand-built shader
// records, refusals forced at the vertex-shader creation point.

namespace {

using ::testing::HasSubstr;

// Plays two parts: as a data id it asks the cache for a generated program, and in a binding map it
// marks a constant the shader does not use.
constexpr uint32_t CACHE_TEST_NONE = 0xFFFFFFFFu;

// ps_1_1: mov r0, v0.
const std::vector<uint32_t> CACHE_TEST_PS = {0xFFFF0101u, 0x00000001u, 0x800F0000u, 0x90E40000u, 0x0000FFFFu};
// vs_1_1: dcl_position v0; m4x4 oPos, v0, c<first>.
std::vector<uint32_t> CacheTestVs(uint32_t first) {
    // The first register is ORed into the low bits of the last source token. m4x4 reads four
    // registers in a row, so 0 uses c0 to c3 and 4 uses c4 to c7.
    return {0xFFFE0101u, 0x0200001Fu, 0x80000000u, 0x900F0000u, 0x00000014u, 0xC00F0000u, 0x90E40000u,
            0xA0E40000u | first, 0x0000FFFFu};
}

// A shader record as a material chunk holds it, with self-relative offsets.
std::vector<uint32_t> CacheTestRecord(const std::vector<uint32_t>& tokens,
                                      const std::vector<std::pair<std::string, uint32_t>>& consts) {
    // Seven header words come first, then the tokens, one register word per constant, one name
    // offset per constant, and the names themselves. With the five tokens of CACHE_TEST_PS and one
    // constant, the registers start at word 12, the offsets at word 13 and the names at word 14.
    const uint32_t count = uint32_t(consts.size());
    const uint32_t tokenWord = 7;
    const uint32_t regWord = tokenWord + uint32_t(tokens.size());
    const uint32_t tableWord = regWord + count;
    uint32_t nameWord = tableWord + count;
    std::vector<uint32_t> record(nameWord);
    std::copy(tokens.begin(), tokens.end(), record.begin() + tokenWord);
    for (uint32_t index = 0; index < count; ++index) {
        record[regWord + index] = consts[index].second;
        const std::string& name = consts[index].first;
        // Each offset is in bytes and counts from the word that holds it: a name at word 14 with
        // its entry at word 13 is stored as 4.
        record[tableWord + index] = (nameWord - (tableWord + index)) * 4;
        // Rounds the name and its terminator up to whole words: 12 characters need 13 bytes and
        // get (12 + 4) / 4 = 4 words. The resize can move the storage, so the copy address must be
        // taken after it.
        record.resize(nameWord + (name.size() + 4) / 4, 0);
        std::memcpy(&record[nameWord], name.c_str(), name.size() + 1);
        nameWord = uint32_t(record.size());
    }
    // The size is known once the last name is in. It leaves out the first two words: 18 words make
    // 72 - 8 = 64.
    record[1] = uint32_t(record.size() * 4 - 8);
    record[2] = uint32_t(tokens.size());
    // The token offset follows the same self-relative rule, so word 3 holds (7 - 3) * 4 = 16.
    record[3] = (tokenWord - 3) * 4;
    record[4] = count;
    record[5] = (regWord - 5) * 4;
    record[6] = (tableWord - 6) * 4;
    return record;
}
// The pointer looks straight into the vector's storage, so the vector must outlive it and must not
// grow meanwhile.
const DxShaderRecord* CacheTestAsRecord(const std::vector<uint32_t>& words) {
    return reinterpret_cast<const DxShaderRecord*>(words.data());
}

// A programmable-kind stand-in: one pass whose vertex shader comes from cache data.
class CCacheTestShader : public CDxShader {
public:
    CCacheTestShader(Dx9Context* context, uint32_t id, uint32_t vsData) : CDxShader(context), m_id(id), m_vsData(vsData) {
        // The table may be shorter than the id. The new slots up to the id are set to null, so
        // that a lookup of an id in between finds no object.
        if (context->shaderArray.Count() <= id) {
            uint32_t old = context->shaderArray.Count();
            context->shaderArray.SetCount(id + 1);
            for (uint32_t index = old; index <= id; ++index)
                context->shaderArray[index] = nullptr;
        }
        context->shaderArray[id] = this;
    }
    // Clears the slot, so the table keeps no pointer to a destroyed object.
    ~CCacheTestShader() override { m_context->shaderArray[m_id] = nullptr; }
    uint32_t ApplyPass(uint32_t, const DxShaderConstList**, uint32_t*, const uint32_t**, uint32_t*, const uint32_t**,
                       const uint32_t**, uint32_t*) override {
        // Reports success without writing the output arguments; the tests here use this object for
        // binding, not for applying a pass.
        return 1;
    }
    uint32_t GetPassCount() override { return 1; }
    // The data id steers the binding to the record in the cache instead of a generated program, so
    // the empty key flags and coordinate list carry no information.
    void GetPassInfo(uint32_t, uint32_t* vsDataId, uint32_t* keyFlags, uint32_t* texGenCount,
                     const uint32_t** texGen) override {
        *vsDataId = m_vsData;
        *keyFlags = 0;
        *texGenCount = 0;
        *texGen = nullptr;
    }
    bool IsValid() override { return true; }

private:
    uint32_t m_id;
    uint32_t m_vsData;
};

class Dx9ShaderCacheTest : public Dx9ShaderTestBase {
protected:
    CDxShaderCache* Cache() { return m_context->shaderCache; }
    // Taking the keys also empties the list, which lets a test call this just to discard them.
    // Sixteen words are ample here: the longest sequence expected has seven.
    std::vector<uint32_t> Generated() {
        uint32_t words[16];
        uint32_t count = IDxShaderCacheTestTakeGenerated(words, 16);
        return std::vector<uint32_t>(words, words + count);
    }
    std::array<float, 4> VsConst(uint32_t reg) {
        // The preset -9 is a value no test expects, so a read that fails cannot pass for a match.
        std::array<float, 4> value = {-9, -9, -9, -9};
        m_context->device->GetVertexShaderConstantF(reg, value.data(), 1);
        return value;
    }
};

TEST_F(Dx9ShaderCacheTest, EqualRecordsShareAnIdAndFreedIdsAreReusedLastFirst) {
    CDxShaderCache* cache = Cache();
    ASSERT_NE(cache, nullptr);
    const auto ps1 = CacheTestRecord(CACHE_TEST_PS, {{"grModelColor", DxShaderRegWord(0, 1)}});
    // Equal content in a second vector: sharing must come from comparing the records, not their
    // addresses.
    const auto ps2 = CacheTestRecord(CACHE_TEST_PS, {{"grModelColor", DxShaderRegWord(0, 1)}});
    const auto psOther = CacheTestRecord(CACHE_TEST_PS, {{"grTime", DxShaderRegWord(0, 1)}});
    const auto vs = CacheTestRecord(CacheTestVs(0), {{"grWorldViewProj", DxShaderRegWord(0, 4)}});
    uint32_t a = IDxShaderCacheAdd(cache, CacheTestAsRecord(ps1));
    uint32_t b = IDxShaderCacheAdd(cache, CacheTestAsRecord(ps2));
    EXPECT_EQ(a, b);
    uint32_t other = IDxShaderCacheAdd(cache, CacheTestAsRecord(psOther)); // a name differs
    uint32_t v = IDxShaderCacheAdd(cache, CacheTestAsRecord(vs));
    EXPECT_NE(other, a);
    EXPECT_NE(v, a);
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(cache), 3u);

    const DxShaderConstList* constants = nullptr;
    IDirect3DPixelShader9* shader = IDxShaderCacheGetPixelShader(cache, &constants, a);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(constants->Count(), 1u);
    EXPECT_EQ((*constants)[0].semantic, uint32_t(SHADER_CONST_MODEL_COLOR));
    // One of the two owners lets go: the other keeps its shader.
    IDxShaderCacheRelease(cache, a);
    // The same pointer shows that the first release did not destroy and recreate the shader.
    EXPECT_EQ(IDxShaderCacheGetPixelShader(cache, &constants, a), shader);
    IDxShaderCacheRelease(cache, a);
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(cache), 2u);
    // This id is freed after a, so the next new record gets it and the one after that gets a.
    IDxShaderCacheRelease(cache, other);
    // Freed ids come back most recent first.
    const auto psNext = CacheTestRecord(CACHE_TEST_PS, {{"grHazeColor", DxShaderRegWord(1, 1)}});
    const auto psLast = CacheTestRecord(CACHE_TEST_PS, {});
    EXPECT_EQ(IDxShaderCacheAdd(cache, CacheTestAsRecord(psNext)), other);
    EXPECT_EQ(IDxShaderCacheAdd(cache, CacheTestAsRecord(psLast)), a);
    // The id belongs to vertex shader data, so asking for a pixel shader trips the assertion. The
    // death test runs the call in a child process, which leaves the cache of this process as it
    // was.
    EXPECT_DEATH(IDxShaderCacheGetPixelShader(cache, &constants, v), "ptr->isPixelShader");
}

TEST_F(Dx9ShaderCacheTest, ConstantListsAreSortedAndMaterialNamesRegistered) {
    Generated(); // what earlier suites on this device generated
    const uint32_t tint = GrMatConstRegister("kvCacheTint", 1);
    // The names are deliberately out of semantic order, to make the sorting visible below.
    const auto vs = CacheTestRecord(CacheTestVs(0), {{"kvCacheTint", DxShaderRegWord(6, 1)},
                                                     {"grWorldViewProj", DxShaderRegWord(0, 4)},
                                                     {"grView", DxShaderRegWord(8, 3)}});
    uint32_t id = IDxShaderCacheAdd(Cache(), CacheTestAsRecord(vs));
    const DxShaderConstList* constants = nullptr;
    IDirect3DVertexShader9* shader =
        IDxShaderCacheGetVertexShader(Cache(), &constants, id, 0x123, 0x2, 0, nullptr, 0);
    ASSERT_NE(shader, nullptr);
    ASSERT_EQ(constants->Count(), 3u);
    EXPECT_EQ((*constants)[0].semantic, uint32_t(SHADER_CONST_VIEW));
    EXPECT_EQ((*constants)[1].semantic, uint32_t(SHADER_CONST_WORLD_VIEW_PROJ));
    // Registered material names are numbered after the built-in constants, so they sort behind
    // them. The register word moves along with its semantic.
    EXPECT_EQ((*constants)[2].semantic, SHADER_CONST_BUILTINS + tint);
    EXPECT_EQ((*constants)[2].regWord, DxShaderRegWord(6, 1));
    // One variant a data entry, whatever the key; the data's release takes it along.
    EXPECT_EQ(IDxShaderCacheGetVertexShader(Cache(), &constants, id, 0x456, 0x102, 0, nullptr, 0), shader);
    EXPECT_EQ(IDxShaderCacheTestGetVariantCount(Cache()), 1u);
    // The program came from the record's own tokens, so no key was generated for it.
    EXPECT_TRUE(Generated().empty());
    IDxShaderCacheRelease(Cache(), id);
    EXPECT_EQ(IDxShaderCacheTestGetVariantCount(Cache()), 0u);
}

TEST_F(Dx9ShaderCacheTest, RefusedProgramsAreReducedAndStoredUnderTheKeyAsked) {
    Generated();
    const uint32_t asked = DxShaderKeyWord(DX9_KEY_DIFFUSE, DX9_HAZE_DISTANCE, 3, 2);
    // Six refusals let the seventh attempt through, which is the last rung of the ladder below.
    Dx9ApiTestForce(DX9_API_CREATE_VERTEX_SHADER, E_FAIL, 6);
    CGrLogCapture log;
    const DxShaderConstList* constants = nullptr;
    IDirect3DVertexShader9* shader =
        IDxShaderCacheGetVertexShader(Cache(), &constants, CACHE_TEST_NONE, asked, 0x2, 0, nullptr, 0);
    ASSERT_NE(shader, nullptr);
    const uint32_t f = DX9_KEY_DIFFUSE;
    // The third field falls to 0 first, then the fourth, and the haze goes last: 1 + 3 + 2 + 1 = 7
    // keys. The diffuse flag stays in all of them.
    const std::vector<uint32_t> ladder = {
        asked,
        DxShaderKeyWord(f, DX9_HAZE_DISTANCE, 2, 2),
        DxShaderKeyWord(f, DX9_HAZE_DISTANCE, 1, 2),
        DxShaderKeyWord(f, DX9_HAZE_DISTANCE, 0, 2),
        DxShaderKeyWord(f, DX9_HAZE_DISTANCE, 0, 1),
        DxShaderKeyWord(f, DX9_HAZE_DISTANCE, 0, 0),
        DxShaderKeyWord(f, DX9_HAZE_NONE, 0, 0),
    };
    EXPECT_EQ(Generated(), ladder);
    uint32_t refusals = 0;
    for (const std::string& line : log.Messages())
        refusals += line.find("Failed to create vertex shader, reducing complexity.") != std::string::npos;
    EXPECT_EQ(refusals, 6u);
    // Found directly next time.
    uint32_t creations = Dx9ApiTestGetCalls(DX9_API_CREATE_VERTEX_SHADER);
    EXPECT_EQ(IDxShaderCacheGetVertexShader(Cache(), &constants, CACHE_TEST_NONE, asked, 0x2, 0, nullptr, 0), shader);
    // The reduced program was stored under the full key, so the second request does not walk the
    // ladder again.
    EXPECT_EQ(Dx9ApiTestGetCalls(DX9_API_CREATE_VERTEX_SHADER), creations);
    // Other coordinates or formats are other keys.
    const uint32_t words[] = {44 + 0x200};
    EXPECT_NE(IDxShaderCacheGetVertexShader(Cache(), &constants, CACHE_TEST_NONE, asked, 0x2, 1, words, 0), nullptr);
    EXPECT_NE(IDxShaderCacheGetVertexShader(Cache(), &constants, CACHE_TEST_NONE, asked, 0x102, 0, nullptr, 0),
              nullptr);
    // One entry for each of the three requests. The six refused keys and the reduced key that
    // worked leave no entries of their own.
    EXPECT_EQ(IDxShaderCacheTestGetVariantCount(Cache()), 3u);
    Generated();
    // Refused down to the smallest key: no shader.
    Dx9ApiTestForce(DX9_API_CREATE_VERTEX_SHADER, E_FAIL, ~0u);
    const uint32_t small = DxShaderKeyWord(0, DX9_HAZE_HEIGHT, 1, 0);
    EXPECT_EQ(IDxShaderCacheGetVertexShader(Cache(), &constants, CACHE_TEST_NONE, small, 0x2, 0, nullptr, 0),
              nullptr);
    // From a third field of 1 and a fourth of 0 just two reductions remain, so the lookup gives up
    // after three attempts.
    const std::vector<uint32_t> shortLadder = {small, DxShaderKeyWord(0, DX9_HAZE_HEIGHT, 0, 0),
                                               DxShaderKeyWord(0, DX9_HAZE_NONE, 0, 0)};
    EXPECT_EQ(Generated(), shortLadder);
}

TEST_F(Dx9ShaderCacheTest, BindingSetsWhatChangedAndUploadsChangedConstants) {
    const uint32_t tint = GrMatConstRegister("kvBindTint", 1);
    const uint32_t glow = GrMatConstRegister("kvBindGlow", 1);
    const auto vs = CacheTestRecord(CacheTestVs(0), {{"grWorldViewProj", DxShaderRegWord(0, 4)},
                                                     {"kvBindTint", DxShaderRegWord(6, 1)},
                                                     {"kvBindGlow", DxShaderRegWord(7, 1)}});
    uint32_t data = IDxShaderCacheAdd(Cache(), CacheTestAsRecord(vs));
    new CCacheTestShader(m_context, 200, data);
    // Device constants are stored four floats to an index, so the array must reach through glow's
    // four.
    ShaderTestGetScript().deviceConsts.assign(size_t(glow + 1) * 4, 0.0f);
    for (uint32_t i = 0; i < 4; ++i)
        ShaderTestGetScript().deviceConsts[size_t(glow) * 4 + i] = 10.0f + float(i);
    // The tint value matches a constant of the shader. The second entry has an index the shader
    // does not use, so glow is left to the device constants.
    DxMaterialConst material[] = {{tint, {1, 2, 3, 4}}, {glow + 100, {9, 9, 9, 9}}};
    uint32_t map[SHADER_CONST_BUILTINS];
    ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 200, 0, 0, 0x2, 0, 0, material, 2, map));
    EXPECT_EQ(map[SHADER_CONST_WORLD_VIEW_PROJ], DxShaderRegWord(0, 4));
    EXPECT_EQ(map[SHADER_CONST_VIEW], CACHE_TEST_NONE);
    EXPECT_EQ(VsConst(6), (std::array<float, 4>{1, 2, 3, 4}));
    // No material value exists for glow, so register 7 takes the device's 10 to 13.
    EXPECT_EQ(VsConst(7), (std::array<float, 4>{10, 11, 12, 13}));
    // The same again: no device call at all.
    uint32_t calls = Calls();
    ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 200, 0, 0, 0x2, 0, 0, material, 2, map));
    EXPECT_EQ(Calls(), calls);
    // One changed value: one upload. No value at all: the register stays.
    material[0].value[3] = 5;
    ShaderTestGetScript().deviceConsts.clear();
    ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 200, 0, 0, 0x2, 0, 0, material, 2, map));
    // The single call is the upload of register 6. Glow now has no source at all, and register 7
    // keeps its old values.
    EXPECT_EQ(Calls(), calls + 1);
    EXPECT_EQ(VsConst(6), (std::array<float, 4>{1, 2, 3, 5}));
    EXPECT_EQ(VsConst(7), (std::array<float, 4>{10, 11, 12, 13}));
    // Material data the driver refuses: no shader, the draw is skipped.
    const auto bad = CacheTestRecord(CacheTestVs(4), {});
    new CCacheTestShader(m_context, 201, IDxShaderCacheAdd(Cache(), CacheTestAsRecord(bad)));
    // One refusal is enough, because a program from material data has no simpler key to fall back
    // to.
    Dx9ApiTestForce(DX9_API_CREATE_VERTEX_SHADER, D3DERR_INVALIDCALL, 1);
    EXPECT_FALSE(IDxShaderBindVertexShader(m_context, 201, 0, 0, 0x2, 0, 0, nullptr, 0, map));
}

TEST_F(Dx9ShaderCacheTest, KeyWordOfAStageShaderPass) {
    // Flag 0x10 in 0x13 selects the vertex colour, which is the 1 in the first field of the
    // expected keys.
    OnePass(7, {ShaderTestStage(13, 13, 0x13), ShaderTestFinal()});
    ASSERT_TRUE(Stage(7)->IsValid());
    struct Case {
        uint32_t hazeOn, heightOn, drawFlags;
        std::vector<uint32_t> generated;
    };
    // The order matters: the fourth case expects nothing because the first has already made its
    // key.
    const Case cases[] = {
        {0, 0, 0, {DxShaderKeyWord(1, DX9_HAZE_NONE, 2, 3)}},
        {1, 0, 0, {DxShaderKeyWord(1, DX9_HAZE_DISTANCE, 2, 3)}},
        {1, 1, 0, {DxShaderKeyWord(1, DX9_HAZE_HEIGHT, 2, 3)}},
        {1, 1, 0x100, {}}, // no haze: the first case's key, made already
        {1, 0, 0x800, {DxShaderKeyWord(1 | 8, DX9_HAZE_DISTANCE, 2, 3)}},
    };
    uint32_t map[SHADER_CONST_BUILTINS];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawFlags);
        m_context->hazeOn = c.hazeOn;
        m_context->hazeHeightOn = c.heightOn;
        Generated();
        // The arguments 3 | 8 and 2 arrive in the key as 3 in the fourth field and 2 in the third.
        // Bit 8 does not count there: the calls with a plain 3 after the loop find the first
        // case's program.
        ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 7, c.drawFlags, 0, 0x2, 3 | 8, 2, nullptr, 0, map));
        EXPECT_EQ(Generated(), c.generated);
    }
    // A known key sets nothing new.
    m_context->hazeOn = 0;
    uint32_t calls = Calls();
    ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 7, 0, 0, 0x2, 3, 2, nullptr, 0, map));
    ASSERT_TRUE(IDxShaderBindVertexShader(m_context, 7, 0, 0, 0x2, 3, 2, nullptr, 0, map));
    EXPECT_EQ(Calls() - calls, 1u); // the shader of the first case back on the device
    EXPECT_TRUE(Generated().empty());
}

TEST_F(Dx9ShaderCacheTest, ResetUploadsTheConstantShadows) {
    const float vertex[4] = {1, 2, 3, 4};
    const float pixel[4] = {0.25f, 0.5f, 0.75f, 1};
    IDxShaderSetVertexConst(m_context, 10, vertex);
    uint32_t calls = Calls();
    IDxShaderSetVertexConst(m_context, 10, vertex);
    EXPECT_EQ(Calls(), calls);
    IDxShaderSetPixelConst(m_context, 3, pixel);
    const float zero[4] = {};
    // Writes to the device behind the shadow's back, so the old values can return only if the
    // reset uploads them.
    m_context->device->SetVertexShaderConstantF(10, zero, 1);
    m_context->device->SetPixelShaderConstantF(3, zero, 1);
    IDxShaderResetStates(m_context);
    EXPECT_EQ(VsConst(10), (std::array<float, 4>{1, 2, 3, 4}));
    if (m_context->adapter.caps & DX9_CAPS_PS_11) {
        float value[4] = {};
        m_context->device->GetPixelShaderConstantF(3, value, 1);
        EXPECT_EQ(value[2], 0.75f);
    }
    // Puts the registers and their shadows back to zero for whatever runs next on this device.
    IDxShaderSetVertexConst(m_context, 10, zero);
    IDxShaderSetPixelConst(m_context, 3, zero);
}

} // namespace
