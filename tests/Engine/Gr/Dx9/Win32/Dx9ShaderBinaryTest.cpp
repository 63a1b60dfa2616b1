// Binary shaders from the chunk fixtures of tools/gen/dx9s.py on a real device: the
// technique for the quality and versions, the pass states on the device, the shader
// data in the cache, and the fallback to a stage shader.
#include "Dx9ShaderTestFixture.h"

#include "Engine/Gr/GrMatFile.h"

#include <fstream>
#include <iterator>
#include <string>

class Dx9ShaderBinaryTest : public Dx9ShaderTestBase {
protected:
    void SetUp() override {
        Dx9ShaderTestBase::SetUp();
        if (IsSkipped())
            return;
        s_table.DdiMaterialGetShaderData = GetShaderData;
        s_chunks().clear();
        m_context->shaderQuality = 3;
        m_context->adapter.psVersion = 0xFFFF0300;
        m_context->adapter.vsVersion = 0xFFFE0300;
    }
    // A binary material over the fixture chunk, with stage passes for the fallback.
    void Chunk(uint32_t id, const char* name, uint32_t flags = 0) {
        std::string path =
            std::string(KV_SOURCE_DIR) + "/tests/Engine/Gr/Dx9/data/dx9s-" + name + ".bin";
        std::ifstream in(path, std::ios::binary);
        s_chunks()[id] = std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
        ASSERT_GT(s_chunks()[id].size(), 8u) << path;
        OnePass(id, {ShaderTestStage(), ShaderTestFinal()}, flags);
        Material(id).binary = true;
    }
    static std::map<uint32_t, std::vector<uint8_t>>& s_chunks() {
        static std::map<uint32_t, std::vector<uint8_t>> chunks;
        return chunks;
    }
    static const void* GetShaderData(uint32_t shaderId, uint32_t tag, uint32_t* materialFlags,
                                     uint32_t* mapCount, const uint32_t** map, uint32_t* bytes) {
        static const uint32_t s_map[2] = {0x21, 0x35};
        EXPECT_EQ(tag, AMAT_CHUNK_DX9S);
        auto found = s_chunks().find(shaderId);
        *materialFlags = Material(shaderId).flags;
        *mapCount = 2;
        *map = s_map;
        if (found == s_chunks().end())
            return nullptr;
        *bytes = uint32_t(found->second.size() - 8);
        return found->second.data();
    }
    void PassInfo(uint32_t id, uint32_t pass, uint32_t* vsDataId, uint32_t* keyFlags) {
        uint32_t texGenCount;
        const uint32_t* texGen;
        IDxShaderGet(m_context, id)->GetPassInfo(pass, vsDataId, keyFlags, &texGenCount, &texGen);
    }
};

TEST_F(Dx9ShaderBinaryTest, TechniqueByQualityAndItsPassesOnTheDevice) {
    // h: its own vertex shader, blending, cull CCW by pass flag; quality 2 takes m.
    Chunk(1, "hml", 0);
    CDxShader* shader = IDxShaderGet(m_context, 1);
    ASSERT_EQ(dynamic_cast<CDxShaderStage*>(shader), nullptr);
    EXPECT_TRUE(shader->IsValid());
    EXPECT_EQ(shader->GetPassCount(), 1u);
    uint32_t vsDataId, keyFlags;
    PassInfo(1, 0, &vsDataId, &keyFlags);
    EXPECT_NE(vsDataId, 0xFFFFFFFFu);
    EXPECT_EQ(keyFlags, 0x1u);
    ASSERT_TRUE(Apply(1));
    EXPECT_NE(m_context->curPixelShader, nullptr);
    EXPECT_EQ(Render(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(1, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
    const std::vector<std::array<uint32_t, 3>>& bits = ShaderTestGetScript().setBits;
    ASSERT_FALSE(bits.empty());
    EXPECT_EQ(bits.back()[1], uint32_t(DDI_ID_SHADER));
    EXPECT_EQ(bits.back()[2], 1u);
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(m_context->shaderCache), 2u);

    m_context->shaderQuality = 2;
    Chunk(2, "hml", 0);
    PassInfo(2, 0, &vsDataId, &keyFlags);
    EXPECT_EQ(vsDataId, 0xFFFFFFFFu); // generated
    ASSERT_TRUE(Apply(2));
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CW));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 0u); // the m pass sets no blending
    // The pixel shader data is shared with the first material.
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(m_context->shaderCache), 2u);
    uint32_t map[SHADER_CONST_BUILTINS];
    IDxShaderBindVertexShader(m_context, 2, 0, 0, 0x112, 1, 0, nullptr, 0, map);
    EXPECT_NE(m_context->curVertexShader, nullptr);
    EXPECT_NE(map[SHADER_CONST_WORLD_VIEW_PROJ], 0xFFFFFFFFu);

    IDxShaderRelease(m_context, 1);
    IDxShaderRelease(m_context, 2);
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(m_context->shaderCache), 0u);
}

TEST_F(Dx9ShaderBinaryTest, NoTechniqueOrBadDataFallsBackToAStageShader) {
    CGrLogCapture log;
    m_context->shaderQuality = 0;
    Chunk(1, "hml");
    EXPECT_NE(dynamic_cast<CDxShaderStage*>(IDxShaderGet(m_context, 1)), nullptr);
    m_context->shaderQuality = 3;
    m_context->adapter.psVersion = 0xFFFF0100; // below every technique
    Chunk(2, "hml");
    EXPECT_NE(dynamic_cast<CDxShaderStage*>(IDxShaderGet(m_context, 2)), nullptr);
    EXPECT_TRUE(log.Messages().empty());
    m_context->adapter.psVersion = 0xFFFF0300;
    for (uint32_t id : {3u, 4u}) {
        Chunk(id, id == 3 ? "bad-pixel-kind" : "bad-record");
        EXPECT_NE(dynamic_cast<CDxShaderStage*>(IDxShaderGet(m_context, id)), nullptr);
    }
    // Well-formed chunks setting a state the cache could not put back later.
    for (uint32_t id : {5u, 6u}) {
        Chunk(id, id == 5 ? "nodef-render" : "nodef-sampler");
        EXPECT_NE(dynamic_cast<CDxShaderStage*>(IDxShaderGet(m_context, id)), nullptr);
    }
    ASSERT_EQ(log.Messages().size(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_NE(log.Messages()[i].find("Invalid shader data for " + std::to_string(i + 3) + "."),
                  std::string::npos);
    EXPECT_EQ(IDxShaderCacheTestGetDataCount(m_context->shaderCache), 0u);
}

TEST_F(Dx9ShaderBinaryTest, MaterialCullingAnisotropyAndFog) {
    // Material flag 0x10 draws without culling whatever the pass says.
    Chunk(1, "hml", 0x10);
    ASSERT_TRUE(Apply(1));
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_NONE));

    // m pass: sampler 0 reads the point-filtered record and keeps it; sampler 1 gets
    // anisotropy up to the device's 16.
    ShaderTestGetScript().highFilter = 1;
    m_context->adapter.caps |= 0xE;
    m_context->shaderQuality = 2;
    m_context->hazeOn = 1;
    m_context->hazeColorWord = 0xFF102030;
    Chunk(2, "hml", 0);
    ASSERT_TRUE(Apply(2));
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(Sampler(1, D3DSAMP_MINFILTER), DWORD(D3DTEXF_ANISOTROPIC));
    EXPECT_EQ(Sampler(1, D3DSAMP_MIPFILTER), DWORD(D3DTEXF_LINEAR));
    EXPECT_EQ(Sampler(1, D3DSAMP_MAXANISOTROPY), 16u);
    EXPECT_EQ(Render(D3DRS_FOGCOLOR), 0xFF7F7F7Fu); // pass flag 0x100
    // Coordinate 0 asks for four components: projected lookups at stage 0.
    EXPECT_EQ(StageState(0, D3DTSS_TEXTURETRANSFORMFLAGS), DWORD(D3DTTFF_PROJECTED));
    EXPECT_EQ(StageState(1, D3DTSS_TEXTURETRANSFORMFLAGS), 0u);

    m_context->shaderQuality = 1;
    Chunk(3, "hml", 0);
    ASSERT_TRUE(Apply(3, 0));
    EXPECT_EQ(Render(D3DRS_FOGCOLOR), 0u); // 0x80
    ASSERT_TRUE(Apply(3, 1));
    EXPECT_EQ(Render(D3DRS_FOGCOLOR), 0xFFFFFFFFu); // 0x200
    EXPECT_EQ(m_context->curPixelShader != nullptr, true);
}
