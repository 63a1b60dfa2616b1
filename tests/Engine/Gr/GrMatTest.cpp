/*
 * Tests for the three ways of making a material: from layers, from passes with stages, and from
 * programs. A test builds a material over textures from the fixture, then reads back what was
 * derived from it, either as render info (collage, shader, sort order, flags) or straight from the
 * shader's data. Textures belong to the fixture, which closes them in TearDown, while a material
 * handle is closed by the test that made it. Materials, collages and shaders are looked up by id
 * or compared by pointer, so a handle left open would keep the shared objects alive.
 */
#include "GrTestFixture.h"

#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatShader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The ids are copied out of the list, so the result does not depend on the collage staying open.
std::vector<uint32_t> GrMatTestCollageIds(uint32_t collageId) {
    uint32_t count = 99;
    const uint32_t* ids = nullptr;
    DdiTextureListGet(collageId, &count, &ids);
    return std::vector<uint32_t>(ids, ids + count);
}

// The info is a copy taken at the time of the call. Its ids can therefore still be looked up after
// the material is closed, as the sharing test does with both id managers.
GrMaterialRenderInfo GrMatTestInfo(HGrMaterial material) {
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info);
    return info;
}

// Textures made for one test and closed with it.
class GrMat : public GrTest {
protected:
    void TearDown() override {
        // Textures go before the base fixture's teardown. A test must not close one of them
        // itself, or the handle would be closed twice.
        for (HGrTexture texture : m_textures)
            HandleClose(texture);
        GrTest::TearDown();
    }
    // Two calls in one initializer list give two textures with their own ids, so the order of a
    // collage can be checked. Pass false for ready to get a texture that is still loading.
    HGrTexture Texture(uint32_t type = DDI_TEXTURE_2D, bool ready = true) {
        m_textures.push_back(IGrTextureCreate(type, ready));
        return m_textures.back();
    }
    uint32_t Id(HGrTexture texture) { return IGrTextureGetId(IGrTextureFromHandle(texture)); }
    // One opaque (load) or translucent (add over add) layered material.
    HGrMaterial Layered(bool translucent, uint32_t flags, uint32_t sortOrder) {
        HGrTexture textures[2] = {Texture(), Texture()};
        // Layer 0 alone decides between the two kinds: op 0 gives an opaque shader and op 3 a
        // translucent one, with op 3 on layer 1 in both cases.
        const uint32_t ops[2] = {translucent ? 3u : 0u, 3};
        const int32_t slots[2] = {0, 1};
        // The fixture does not record this handle, so the caller has to close it.
        return GrMaterialCreate(2, textures, ops, nullptr, slots, nullptr, flags, sortOrder);
    }

    std::vector<HGrTexture> m_textures;
};

TEST_F(GrMat, EqualLayeredMaterialsShareOneObjectAndSurviveEitherHandle) {
    HGrTexture textures[2] = {Texture(), Texture()};
    const uint32_t ops[2] = {0, 13};
    const int32_t slots[2] = {0, 1};
    HGrMaterial one = GrMaterialCreate(2, textures, ops, nullptr, slots, nullptr, 0, 2);
    HGrMaterial two = GrMaterialCreate(2, textures, ops, nullptr, slots, nullptr, 0, 2);
    HGrMaterial other = GrMaterialCreate(2, textures, ops, nullptr, slots, nullptr, 0, 3);
    ASSERT_TRUE(one && two && other);
    // Equal arguments still give a new handle for each creation. Both have to be closed before the
    // shared object can go.
    EXPECT_NE(one, two);
    EXPECT_EQ(IGrMaterialFromHandle(one), IGrMaterialFromHandle(two));
    EXPECT_NE(IGrMaterialFromHandle(one), IGrMaterialFromHandle(other)); // sort order differs
    // Equal materials share their collage and shader too.
    EXPECT_EQ(GrMatTestInfo(one).collageId, GrMatTestInfo(other).collageId);
    EXPECT_EQ(GrMatTestInfo(one).shaderId, GrMatTestInfo(other).shaderId);

    // The ids are saved while the materials are open, because the lookups at the end need them
    // after the last handle is closed.
    GrMaterialRenderInfo info = GrMatTestInfo(one);
    HandleClose(one);
    EXPECT_TRUE(GrMaterialIsReady(two));
    GrMaterialRenderInfo after = GrMatTestInfo(two);
    EXPECT_EQ(after.collageId, info.collageId);
    EXPECT_THAT(GrMatTestCollageIds(after.collageId),
                ElementsAre(Id(textures[0]), Id(textures[1])));
    HandleClose(two);
    HandleClose(other);
    // The last material took its collage and shader with it.
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_TEXTURE_LIST).Find(info.collageId), nullptr);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_SHADER).Find(info.shaderId), nullptr);
}

TEST_F(GrMat, LayersBelowTheHighestLoadAreDropped) {
    HGrTexture textures[4] = {Texture(), Texture(), Texture(), Texture()};
    // Layer 0's op is never looked at; layer 2 loads, so layers 0 and 1 go.
    const uint32_t ops[4] = {13, 0, 0, 13};
    // The only nonzero layer flags sit on layer 3. That layer survives the cut, so its flags are
    // still there for the vertex colour check on the shader.
    const uint32_t layerFlags[4] = {0, 0, 0, 0x20 | 0x2};
    // Slots 5 and 6 belong to the layers that are dropped, so keeping a wrong layer would show up
    // in texArray.
    const int32_t slots[4] = {5, 6, 0, 1};
    HGrMaterial material = GrMaterialCreate(4, textures, ops, layerFlags, slots, nullptr, 0, 0);
    GrMaterialRenderInfo info = GrMatTestInfo(material);
    EXPECT_THAT(GrMatTestCollageIds(info.collageId), ElementsAre(Id(textures[2]), Id(textures[3])));
    CIGrShader* shader = IGrMaterialFromHandle(material)->m_shader;
    const auto& kept = shader->m_data->normal.texArray;
    EXPECT_THAT(std::vector<int32_t>(kept.begin(), kept.end()), ElementsAre(0, 1));
    // The range is the highest kept slot plus one: 1 + 1 = 2. If the dropped slot 6 still counted,
    // it would be 7.
    EXPECT_EQ(IGrMaterialGetTexArrayRange(IGrMaterialFromHandle(material)), 2u);
    EXPECT_EQ(shader->m_flags & GR_SHADER_VERTEX_COLOR, GR_SHADER_VERTEX_COLOR);

    // No load above layer 0: every layer stays.
    const uint32_t keep[3] = {0, 13, 3};
    HGrMaterial whole = GrMaterialCreate(3, textures, keep, nullptr, slots, nullptr, 0, 0);
    EXPECT_EQ(IGrMaterialFromHandle(whole)->m_shader->m_data->normal.texOp.Count(), 3u);
    HandleClose(material);
    HandleClose(whole);
}

TEST_F(GrMat, SortOrdersAreDefaultedAndCorrectedForTheShader) {
    struct Case {
        bool translucent;
        uint32_t flags;
        uint32_t sortOrder;
        uint32_t expected;
        // Null when nothing may be logged. Otherwise this is the whole log for the row, since
        // ElementsAre allows no further message.
        const char* message;
    };
    // Sort order 0 asks for a default: 2 for opaque, 11 for translucent, or 12, 13 or 14 for flags
    // 0x100000, 0x200000 and 0x400000. When several of these are set the lowest bit decides, so
    // all three give 12 and the upper two give 13. An order that does not suit the shader falls
    // back to 2 or 11 and logs one message. Orders 4, 12 and 16 are accepted as given for
    // translucent materials, and 1, 12 and 14 for opaque ones.
    const Case cases[] = {
        {false, 0, 0, 2, nullptr},
        {true, 0, 0, 11, nullptr},
        {false, 0x100000 | 0x200000 | 0x400000, 0, 12, nullptr},
        {true, 0x200000 | 0x400000, 0, 13, nullptr},
        {false, 0x400000, 0, 14, nullptr},
        {true, 0, 2, 11, "Sort order 2 not valid for translucent material"},
        {true, 0, 3, 11, "Sort order 3 not valid for translucent material"},
        {true, 0, 4, 4, nullptr},
        {true, 0, 16, 16, nullptr},
        {true, 0, 12, 12, nullptr},
        {false, 0, 12, 12, nullptr},
        {false, 0, 1, 1, nullptr},
        {false, 0, 14, 14, nullptr},
        {false, 0, 5, 2, "Sort order 5 not valid for opaque material"},
        {false, 0, 11, 2, "Sort order 11 not valid for opaque material"},
        {false, 0, 15, 2, "Sort order 15 not valid for opaque material"},
    };
    for (const Case& c : cases) {
        // std::hex stays in force on the stream, so std::dec is needed before the sort order is
        // printed.
        SCOPED_TRACE(testing::Message() << c.translucent << " 0x" << std::hex << c.flags << std::dec
                                        << " " << c.sortOrder);
        // The capture is made anew for each row and before the material, so the messages checked
        // are those of this one creation.
        CGrLogCapture log;
        HGrMaterial material = Layered(c.translucent, c.flags, c.sortOrder);
        GrMaterialRenderInfo info = GrMatTestInfo(material);
        EXPECT_EQ(info.sortOrder, c.expected);
        EXPECT_EQ((info.shaderFlags & GR_SHADER_TRANSLUCENT) != 0, c.translucent);
        if (c.message)
            EXPECT_THAT(log.Messages(), ElementsAre(c.message));
        else
            EXPECT_THAT(log.Messages(), IsEmpty());
        HandleClose(material);
    }
}

TEST_F(GrMat, CreationFlagsBecomeShaderFlags) {
    struct Case {
        uint32_t flags;
        uint32_t sortOrder;
        uint32_t shader;
    };
    // The mapping is not bit for bit. With no flags the shader has 0x4; 0x200000 replaces it with
    // 0x8, and 0x80 replaces it with 0x10, which also wins when both are set. Flag 0x10000 gives
    // shader bit 0x10000 at sort order 2, but 0x800000 together with 0x100000 and 0x2000000
    // together with 0x400000. Flags 0x400 and 0x8000 also bring 0x20000000, and sort order 1 adds
    // 0x2000.
    const Case cases[] = {
        {0, 2, 0x4},
        {0x80, 2, 0x10},
        {0x200000, 0, 0x8 | 0x1000000},
        {0x80 | 0x200000, 0, 0x10 | 0x1000000},
        {0x1 | 0x8 | 0x10 | 0x20 | 0x40, 2, 0x4 | 0x2 | 0x20 | 0x40 | 0x80 | 0x100},
        {0x400, 2, 0x4 | 0x800 | 0x20000000},
        {0x8000, 2, 0x4 | 0x8000 | 0x20000000},
        {0x10000, 2, 0x4 | 0x10000},
        {0x10000 | 0x100000, 0, 0x4 | 0x800000},
        {0x10000 | 0x400000, 0, 0x4 | 0x2000000},
        {0x2 | 0x2000 | 0x4000, 2, 0x4}, // no shader bit; 0x4000 counts for files only
        {0, 1, 0x4 | 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.flags);
        // The mapping is checked alone and then through a real material, where the two plain
        // layers must add no bits of their own.
        EXPECT_EQ(IGrMaterialShaderFlags(c.flags, c.sortOrder), c.shader);
        HGrMaterial material = Layered(false, c.flags, c.sortOrder);
        EXPECT_EQ(GrMatTestInfo(material).shaderFlags, c.shader);
        HandleClose(material);
    }
}

TEST_F(GrMat, BlendOnlyFlagsNeedAMixedBlendShader) {
    // Bit 0x2000 is kept for all three materials. The other three bits survive only on the mixed
    // one.
    const uint32_t flags = 0x20000 | 0x40000 | 0x80000 | 0x2000;
    HGrMaterial opaque = Layered(false, flags, 2);
    HGrMaterial uniform = Layered(true, flags, 4); // add over add: no mixed blend
    HGrTexture textures[2] = {Texture(), Texture()};
    // Op 3 under op 13 is a mixed blend, whereas op 3 under op 3 is not.
    const uint32_t ops[2] = {3, 13};
    HGrMaterial mixed = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, flags, 4);
    EXPECT_EQ(GrMatTestInfo(opaque).materialFlags, 0x2000u);
    EXPECT_EQ(GrMatTestInfo(uniform).materialFlags, 0x2000u);
    EXPECT_EQ(GrMatTestInfo(mixed).shaderFlags & GR_SHADER_MIXED_BLEND, GR_SHADER_MIXED_BLEND);
    EXPECT_EQ(GrMatTestInfo(mixed).materialFlags, flags);
    HandleClose(opaque);
    HandleClose(uniform);
    HandleClose(mixed);
}

TEST_F(GrMat, ReadinessWaitsForTexturesOnlyWhenAsked) {
    HGrTexture loading = Texture(DDI_TEXTURE_2D, false);
    const uint32_t op = 0;
    HGrMaterial eager = GrMaterialCreate(1, &loading, &op, nullptr, nullptr, nullptr, 0, 2);
    // Differs from the eager material only in creation flag 0x2, the bit that makes readiness
    // depend on the texture.
    HGrMaterial waiting = GrMaterialCreate(1, &loading, &op, nullptr, nullptr, nullptr, 0x2, 2);
    EXPECT_TRUE(GrMaterialIsReady(eager));
    EXPECT_FALSE(GrMaterialIsReady(waiting));
    auto* texture = static_cast<CIGrTexture*>(IGrTextureFromHandle(loading));
    // The test flips the flag in the texture's data by hand, in place of a finished load.
    texture->m_data->m_ready = true;
    EXPECT_TRUE(GrMaterialIsReady(waiting));
    texture->m_data->m_ready = false; // once found ready, the collage stays ready
    EXPECT_TRUE(GrMaterialIsReady(waiting));
    CIGrMaterial* object = IGrMaterialFromHandle(waiting);
    // An invalid material is not ready, even though its collage has already been found ready.
    object->m_valid = false;
    EXPECT_FALSE(GrMaterialIsReady(waiting));
    EXPECT_FALSE(IGrMaterialIsValid(object));
    // Put back so that the close below sees the object in the state in which it was created.
    object->m_valid = true;
    HandleClose(eager);
    HandleClose(waiting);
}

TEST_F(GrMat, PassMaterialsCompactTheirTextures) {
    // The middle stage has no texture, which is allowed here and goes with slot -1. In a layered
    // material a null texture fails a precondition.
    HGrTexture textures[3] = {Texture(), nullptr, Texture()};
    const uint32_t bufferOps[2] = {0, 19};
    // The counts add up to the number of stages, 2 + 1 = 3, and the stage arrays below have one
    // entry for each.
    const uint32_t stageCount[2] = {2, 1};
    const uint32_t words[3] = {0x1, 0x4, 0x1};
    const uint32_t colorOps[3] = {0, 13, 0};
    const uint32_t alphaOps[3] = {16, 16, 16};
    const int32_t slots[3] = {0, -1, 1};
    HGrMaterial material =
        GrMaterialCreatePasses(2, bufferOps, stageCount, 3, words, textures, colorOps, alphaOps,
                               nullptr, slots, nullptr, 0, 0);
    GrMaterialRenderInfo info = GrMatTestInfo(material);
    EXPECT_THAT(GrMatTestCollageIds(info.collageId), ElementsAre(Id(textures[0]), Id(textures[2])));
    const auto& records = IGrMaterialFromHandle(material)->m_shader->m_data->passes.records;
    // A pass writes its stage records and then one more for its buffer op, so there are 3 + 2 = 5:
    // stages 0 and 1, the op of pass 0, stage 2, the op of pass 1.
    ASSERT_EQ(records.Count(), 5u);
    EXPECT_EQ(records[0].textureId, 0);
    EXPECT_EQ(records[1].textureId, -1);
    // Stage 2 ends up with 1, which is both its slot and its place in the compacted collage, not
    // its index 2 in the textures passed in.
    EXPECT_EQ(records[3].textureId, 1);
    EXPECT_EQ(records[4].colorOp, 4u); // buffer op 19 is stored as 4
    HandleClose(material);
}

TEST_F(GrMat, ProgramMaterialsKeepEveryTextureAndTheirPrograms) {
    // The bytes are only carried along; no check reads them back.
    const uint8_t code[4] = {1, 2, 3, 4};
    HGrMaterialProgram pixel = GrMaterialProgramCreate(0, sizeof(code), code, 0, nullptr);
    HGrTexture textures[3] = {Texture(), Texture(), Texture()};
    const HGrMaterialProgram pixels[2] = {pixel, pixel};
    // Pass 0 takes the first two textures and pass 1 the third. Unlike the layered form, no
    // texture is dropped.
    const uint32_t counts[2] = {2, 1};
    const int32_t slots[3] = {0, 1, 2};
    const uint32_t blends[2] = {0, 3};
    HGrMaterial material = GrMaterialCreateProgram(2, pixels, nullptr, counts, textures, nullptr,
                                                   slots, nullptr, blends, 0, 0);
    HandleClose(pixel); // the shader holds the program
    GrMaterialRenderInfo info = GrMatTestInfo(material);
    EXPECT_THAT(GrMatTestCollageIds(info.collageId),
                ElementsAre(Id(textures[0]), Id(textures[1]), Id(textures[2])));
    EXPECT_EQ(info.shaderFlags & GR_SHADER_PROGRAM, GR_SHADER_PROGRAM);
    // Sort order 0 was passed in, and it resolves to 2 as for an opaque layered material, although
    // the second pass has blend 3.
    EXPECT_EQ(info.sortOrder, 2u);
    EXPECT_EQ(IGrMaterialGetTexArrayRange(IGrMaterialFromHandle(material)), 3u);
    HandleClose(material);
}

TEST_F(GrMat, PreloadMarksEveryTextureOfALayeredMaterial) {
    CGrTestDevices devices(1);
    const uint32_t device = devices.Ids()[0];
    HGrTexture textures[2] = {Texture(), Texture()};
    const uint32_t ops[2] = {0, 13};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 2);
    IGrMaterialPreloadTextures(IGrMaterialFromHandle(material), device, 0, 1.0f);
    const uint32_t none[1] = {DDI_INVALID_ID};
    // The one id passed in is invalid, so the 2 has to come from the textures that the material's
    // preload marked.
    EXPECT_EQ(GrIdPreloadTextures(device, 1, none, 1, 0), 2u);
    GrIdClearPreload(device);
    HandleClose(material);
}

using GrMatDeathTest = GrMat;

// googletest runs suites whose names end in DeathTest before the others. Each EXPECT_EXIT runs its
// statement in a child process, so the failed creation leaves nothing behind in this one.
TEST_F(GrMatDeathTest, BadArgumentsFailTheirPreconditions) {
    HGrTexture texture = Texture();
    HGrTexture none = nullptr;
    const uint32_t op = 0;
    const uint32_t effect[2] = {0, 16};
    HGrTexture two[2] = {texture, texture};
    // 17 is the first order out of range; 16 is accepted in the sort order test.
    EXPECT_EXIT(GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 17),
                ::testing::ExitedWithCode(1), HasSubstr("sortOrder < GR_SORTS"));
    EXPECT_EXIT(GrMaterialCreate(1, &none, &op, nullptr, nullptr, nullptr, 0, 0),
                ::testing::ExitedWithCode(1), HasSubstr("texturePtr[layer]"));
    // The effect op has to sit on layer 1, because the op of layer 0 is not looked at.
    EXPECT_EXIT(GrMaterialCreate(2, two, effect, nullptr, nullptr, nullptr, 0, 0),
                ::testing::ExitedWithCode(1), HasSubstr("texOp[layer] < GR_TEXOP_FIRST_EFFECT"));
}

} // namespace
