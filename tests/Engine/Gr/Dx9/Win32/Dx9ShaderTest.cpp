/*
 * Follows stage definitions from a scripted material to the state a Direct3D 9 device ends up
 * with. A test stores the definitions under an unused id, and the first Stage or Apply call
 * compiles them, so adapter, filter and material settings have to be in place before that. The
 * results are checked in the compiled words, in states read back from the device and in the number
 * of device calls. Cases in one table run in turn on the same device, so each starts from the
 * states the one before it left.
 */
#include "Dx9ShaderTestFixture.h"

#include "Engine/Gr/Dx9/Dx9Compat.h"

#include <gmock/gmock.h>

// Stage shaders on a real device: passes compiled from scripted materials, applied
// through the state cache and read back from the device.

namespace {

class Dx9ShaderTest : public Dx9ShaderTestBase {};

// Direct3D passes the mip bias as the bits of a float in a DWORD. Copying the bytes recovers it
// without a conversion of the number: 0x3F000000 becomes 0.5.
float ShaderTestBits(DWORD bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

TEST_F(Dx9ShaderTest, StageBudgetFallsUntilThePassFits) {
    struct Case {
        const char* name;
        uint32_t usable;
        uint32_t compat;
        std::vector<DdiStageDef> defs;
        bool honour;
        std::vector<uint32_t> budgets;
        // Counts the final definition too: one plain stage, one bump stage and the final one make
        // 3.
        uint32_t stageCount; // 0: invalid
    };
    const DdiStageDef plain = ShaderTestStage();
    const DdiStageDef bump = ShaderTestStage(23, 13, 0x3);
    const DdiStageDef unsupported = ShaderTestStage(1);
    // The first budget is one more than the usable stages, capped at seven: 2 gives 3, 4 gives 5
    // and 8 gives 7. A refused bump stage in second place cuts the budget from 5 straight to 2,
    // room for the plain stage and the final definition. An unsupported op in the first stage
    // gives an invalid shader without a second request.
    const std::vector<Case> cases = {
        {"three stages on two", 2, 0, {plain, plain, plain, ShaderTestFinal()}, true, {3}, 3},
        {"an answer past the budget", 2, 0, {plain, plain, plain, ShaderTestFinal()}, false, {3, 2}, 2},
        {"never above seven", 8, 0, {plain, plain, plain, plain, plain, plain, plain, ShaderTestFinal()}, true, {7}, 7},
        {"bump refused", 4, COMPAT_NO_BUMP_ENV, {plain, bump, ShaderTestFinal()}, true, {5, 2}, 2},
        {"bump allowed", 4, 0, {plain, bump, ShaderTestFinal()}, true, {5}, 3},
        {"unsupported op", 2, 0, {unsupported, ShaderTestFinal()}, true, {3}, 0},
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_context->adapter.textureStages = c.usable;
        m_context->adapter.compatFlags = c.compat;
        OnePass(id, c.defs);
        // Must be set before Stage compiles the material below; the cleared budget list then holds
        // this case's requests alone.
        Material(id).honourBudget = c.honour;
        ShaderTestGetScript().budgets.clear();
        CDxShaderStage* shader = Stage(id);
        ASSERT_NE(shader, nullptr);
        EXPECT_EQ(ShaderTestGetScript().budgets, c.budgets);
        EXPECT_EQ(shader->IsValid(), c.stageCount != 0);
        if (c.stageCount) {
            EXPECT_EQ(shader->GetStageCount(0), c.stageCount);
        }
        ++id;
    }
}

TEST_F(Dx9ShaderTest, CoordinateTransformAndKeyWords) {
    struct Case {
        const char* name;
        DdiStageDef def;
        uint32_t texGen;
        uint32_t transform;
        uint32_t passFlags;
        uint32_t keyFlags;
    };
    constexpr uint32_t NONE = 0xFFFFFFFFu;
    // Coordinates from 0 up name a vertex set and negative ones a generated source. A transform
    // adds 0x8000 in place of 0x200 and pass flag 0x800, so source -1 gives 44 + 0x200 without one
    // and 44 + 0x8000 with it. Texture flag 0x800000 adds 0x100 to the transform word and 0x400 to
    // the pass flags. The procedural case keeps its own bits and gets no 0x8000 despite its
    // transform.
    const std::vector<Case> cases = {
        {"vertex set", ShaderTestStage(13, 13, 0x3, 0, 1, 2), 2, NONE, 0, 0},
        {"view position", ShaderTestStage(13, 13, 0x3, 0, 1, -1), 44 + 0x200, NONE, 0, 0},
        {"view normal", ShaderTestStage(13, 13, 0x3, 0, 1, -2), 43 + 0x200, NONE, 0, 0},
        {"reflection", ShaderTestStage(13, 13, 0x3, 0, 1, -3), 0x2028 + 0x200, NONE, 0, 0},
        {"2-D transform", ShaderTestStage(13, 13, 0x3, 0, 1, -1, 5), 44 + 0x8000, 5, 0x800, 0},
        {"3-D transform flag", ShaderTestStage(13, 13, 0x3, 0x800000, 1, 1, 5), 1 + 0x8000, 0x105, 0xC00, 0},
        {"procedural", ShaderTestStage(13, 13, 0x3, 0x1001000, 1, -3, 2), 0x2028 + 0x100 + 0x10000, 2, 0x800, 0},
        {"no texture", ShaderTestStage(13, 13, 0x3, 0, -1, 3), NONE, NONE, 0, 0},
        {"vertex colour", ShaderTestStage(13, 13, 0x13), 0, NONE, 0, 1},
    };
    uint32_t id = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnePass(id, {c.def, ShaderTestFinal()});
        CDxShaderStage* shader = Stage(id);
        ASSERT_TRUE(shader && shader->IsValid());
        // After three header words come three columns with one word per definition: coordinates,
        // textures and transforms. With two definitions they start at words 3, 5 and 7.
        const uint32_t* data = shader->GetPassData(0);
        EXPECT_EQ(data[3], c.texGen);
        EXPECT_EQ(data[3 + 1], NONE); // the final definition has no texture
        EXPECT_EQ(data[3 + 2], uint32_t(c.def.textureId));
        EXPECT_EQ(data[3 + 4], c.transform);
        EXPECT_EQ(data[1], c.passFlags);
        EXPECT_EQ(data[2], c.keyFlags);
        uint32_t vsData, keyFlags, texGenCount;
        const uint32_t* texGen;
        shader->GetPassInfo(0, &vsData, &keyFlags, &texGenCount, &texGen);
        EXPECT_EQ(vsData, NONE);
        // The final definition has no texture, so it is not counted, whereas the first stage
        // counts even in the case without a texture.
        EXPECT_EQ(texGenCount, 1u);
        EXPECT_EQ(texGen[0], c.texGen);
        ++id;
    }
}

TEST_F(Dx9ShaderTest, PassFlagsFromTheMaterial) {
    struct Case {
        uint32_t materialFlags;
        uint32_t laterTexFlags;
        uint32_t first;
        uint32_t later;
    };
    // Bit 0x4000000 marks only the later pass, with 0x10. Material 0x64 carries both 0x20 and 0x40
    // and yields just 0x4, the same as 0x24, while 0x4C has 0x40 without 0x20 and yields 0x8.
    const Case cases[] = {
        {0x4000004, 0, 0, 0x10},
        {0x40000004, 0x80000, 0, 0},
        {0x24, 0, 0x4, 0x4},
        {0x64, 0, 0x4, 0x4},
        {0x1000004, 0, 0x4, 0x4},
        {0x4C, 0, 0x8, 0x8},
    };
    uint32_t id = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.materialFlags);
        ShaderTestMaterial& material = Material(id);
        material.flags = c.materialFlags;
        // Two passes are needed because some flags differ between the first pass and a later one.
        material.passes = {{ShaderTestStage(), ShaderTestFinal()},
                           {ShaderTestStage(13, 13, 0x3, c.laterTexFlags), ShaderTestFinal(3)}};
        CDxShaderStage* shader = Stage(id);
        ASSERT_EQ(shader->GetPassCount(), 2u);
        uint32_t flags = 0;
        ASSERT_TRUE(Apply(id, 0, &flags));
        EXPECT_EQ(flags, c.first);
        ASSERT_TRUE(Apply(id, 1, &flags));
        EXPECT_EQ(flags, c.later);
        ++id;
    }
    // The last pass is reported as such.
    const DxShaderConstList* constants;
    uint32_t texCount, texGenCount, flags;
    const uint32_t *texIds, *texGen, *texTransform;
    // Starts as true, so the check for false proves that the call writes it.
    bool last = true;
    ASSERT_TRUE(IDxShaderApplyPass(m_context, 40, 0, &constants, &texCount, &texIds, &texGenCount, &texGen,
                                   &texTransform, &flags, &last));
    EXPECT_FALSE(last);
    // Material 40 is the first case of the table. Its final definition brings no texture, which
    // leaves one texture for two definitions.
    EXPECT_EQ(texCount, 1u);
    EXPECT_EQ(texIds[0], 1u);
    // A stage shader has no constant list, and the call must say so by writing null over the
    // uninitialised pointer.
    EXPECT_EQ(constants, nullptr);
    IDxShaderApplyPass(m_context, 40, 1, &constants, &texCount, &texIds, &texGenCount, &texGen, &texTransform,
                       &flags, &last);
    EXPECT_TRUE(last);
}

TEST_F(Dx9ShaderTest, BlendModesAndAlphaTests) {
    struct Case {
        uint32_t mode;
        bool high;
        DWORD src, dest;
        DWORD test, func, ref;
    };
    // Modes 1 and 2 split the alpha range without overlap: 128 and up passes one, 127 and down the
    // other. Mode 8 uses inverted alpha, so its limits mirror the others: 254 is 255 - 1, against
    // the 1 of mode 7, and 63 is 255 - 192. Modes without a test still expect ALWAYS and 0, which
    // shows that the previous case's values were put back.
    const Case cases[] = {
        {1, true, D3DBLEND_ONE, D3DBLEND_ZERO, 1, D3DCMP_GREATEREQUAL, 192},
        {1, false, D3DBLEND_ONE, D3DBLEND_ZERO, 1, D3DCMP_GREATEREQUAL, 128},
        {2, false, D3DBLEND_ONE, D3DBLEND_ZERO, 1, D3DCMP_LESSEQUAL, 127},
        {5, true, D3DBLEND_ONE, D3DBLEND_SRCALPHA, 1, D3DCMP_GREATEREQUAL, 0},
        {8, false, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, D3DCMP_LESSEQUAL, 254},
        {8, true, D3DBLEND_INVSRCALPHA, D3DBLEND_SRCALPHA, 1, D3DCMP_LESSEQUAL, 63},
        {7, false, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, 1, D3DCMP_GREATEREQUAL, 1},
        {3, false, D3DBLEND_ONE, D3DBLEND_ONE, 0, D3DCMP_ALWAYS, 0},
        {14, false, D3DBLEND_DESTCOLOR, D3DBLEND_SRCCOLOR, 0, D3DCMP_ALWAYS, 0},
        {23, false, D3DBLEND_ZERO, D3DBLEND_ZERO, 0, D3DCMP_ALWAYS, 0},
        {0, false, D3DBLEND_ONE, D3DBLEND_ZERO, 0, D3DCMP_ALWAYS, 0},
    };
    uint32_t id = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.high ? " high" : ""));
        OnePass(id, {ShaderTestStage(13, 13, 0x3, c.high ? 0x40000 : 0), ShaderTestFinal(c.mode)});
        ASSERT_TRUE(Apply(id));
        // Any mode but 0 turns blending on, even mode 1, whose factors ONE and ZERO leave the
        // source unchanged.
        EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), c.mode ? 1u : 0u);
        EXPECT_EQ(Render(D3DRS_SRCBLEND), c.src);
        EXPECT_EQ(Render(D3DRS_DESTBLEND), c.dest);
        EXPECT_EQ(Render(D3DRS_ALPHATESTENABLE), c.test);
        EXPECT_EQ(Render(D3DRS_ALPHAFUNC), c.func);
        EXPECT_EQ(Render(D3DRS_ALPHAREF), c.ref);
        ++id;
    }
    // The high reference counts only from a stage with its own alpha op.
    OnePass(id, {ShaderTestStage(13, 16, 0x3, 0x40000), ShaderTestFinal(1)});
    ASSERT_TRUE(Apply(id));
    // Alpha op 16 hands the current alpha on, so texture flag 0x40000 has no effect and mode 1
    // keeps 128 instead of 192.
    EXPECT_EQ(Render(D3DRS_ALPHAREF), 128u);
}

TEST_F(Dx9ShaderTest, CullFillAndStencilAndWhatAPassNoLongerSets) {
    struct Case {
        uint32_t flags;
        uint32_t finalTexFlags;
        DWORD cull, fill, pass, func;
    };
    // When both culling bits are set, 0x4 wins over 0x8. The order of the rows also tests the way
    // back: the fourth must undo the wireframe of the third, and the last must undo the KEEP and
    // LESS of the sixth.
    const Case cases[] = {
        {0x0, 0, D3DCULL_NONE, D3DFILL_SOLID, D3DSTENCILOP_REPLACE, D3DCMP_ALWAYS},
        {0x4, 0, D3DCULL_CCW, D3DFILL_SOLID, D3DSTENCILOP_REPLACE, D3DCMP_ALWAYS},
        {0x8, 0x400000, D3DCULL_CW, D3DFILL_WIREFRAME, D3DSTENCILOP_REPLACE, D3DCMP_ALWAYS},
        {0x4 | 0x800000, 0, D3DCULL_CCW, D3DFILL_SOLID, D3DSTENCILOP_INCRSAT, D3DCMP_ALWAYS},
        {0x4 | 0x1000000, 0, D3DCULL_CCW, D3DFILL_SOLID, D3DSTENCILOP_DECRSAT, D3DCMP_ALWAYS},
        {0x4 | 0x2000000, 0, D3DCULL_CCW, D3DFILL_SOLID, D3DSTENCILOP_KEEP, D3DCMP_LESS},
        {0xC, 0, D3DCULL_CCW, D3DFILL_SOLID, D3DSTENCILOP_REPLACE, D3DCMP_ALWAYS},
    };
    uint32_t id = 80;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        OnePass(id, {ShaderTestStage(), ShaderTestFinal(0, c.finalTexFlags)}, c.flags);
        ASSERT_TRUE(Apply(id));
        EXPECT_EQ(Render(D3DRS_CULLMODE), c.cull);
        EXPECT_EQ(Render(D3DRS_FILLMODE), c.fill);
        EXPECT_EQ(Render(D3DRS_STENCILPASS), c.pass);
        EXPECT_EQ(Render(D3DRS_STENCILFUNC), c.func);
        ++id;
    }
}

TEST_F(Dx9ShaderTest, SamplersFromCapabilitiesFlagsAndSettings) {
    struct Case {
        const char* name;
        uint32_t caps;
        uint32_t texFlags;
        uint32_t highFilter;
        uint32_t trilinear;
        uint32_t colorOp;
        DWORD min, aniso, mip;
        float bias;
        DWORD u, v;
    };
    const uint32_t all = DX9_CAPS_ANISO_4 | DX9_CAPS_ANISO_8 | DX9_CAPS_ANISO_16;
    // The highest supported level is used, but the 4x capability is the entry condition: with 8x
    // and 16x alone the filter stays linear. Bump op 23 gets no anisotropy even with full support.
    // Where flags conflict, 0x10000 beats both 0x20000 and the trilinear setting, and 0x8000 beats
    // 0x4000, so 0xC100 gives a bias of -0.5.
    const Case cases[] = {
        {"16", all, 0x2000, 0, 0, 13, D3DTEXF_ANISOTROPIC, 16, D3DTEXF_POINT, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {"8", DX9_CAPS_ANISO_4 | DX9_CAPS_ANISO_8, 0x2000, 0, 0, 13, D3DTEXF_ANISOTROPIC, 8, D3DTEXF_POINT, 0,
         D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {"4", DX9_CAPS_ANISO_4, 0x2000, 0, 0, 13, D3DTEXF_ANISOTROPIC, 4, D3DTEXF_POINT, 0, D3DTADDRESS_WRAP,
         D3DTADDRESS_WRAP},
        {"none", DX9_CAPS_ANISO_8 | DX9_CAPS_ANISO_16, 0x2000, 0, 0, 13, D3DTEXF_LINEAR, 1, D3DTEXF_POINT, 0,
         D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {"metric 12", DX9_CAPS_ANISO_4, 0, 1, 0, 13, D3DTEXF_ANISOTROPIC, 4, D3DTEXF_LINEAR, 0, D3DTADDRESS_WRAP,
         D3DTADDRESS_WRAP},
        {"bump", all, 0x2000, 0, 0, 23, D3DTEXF_LINEAR, 1, D3DTEXF_POINT, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {"trilinear", 0, 0, 0, 1, 13, D3DTEXF_LINEAR, 1, D3DTEXF_LINEAR, 0, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},
        {"point mip wins", 0, 0x30000, 0, 1, 13, D3DTEXF_LINEAR, 1, D3DTEXF_POINT, 0, D3DTADDRESS_WRAP,
         D3DTADDRESS_WRAP},
        {"linear mip", 0, 0x20000, 0, 0, 13, D3DTEXF_LINEAR, 1, D3DTEXF_LINEAR, 0, D3DTADDRESS_WRAP,
         D3DTADDRESS_WRAP},
        {"bias up, clamp u", 0, 0x4080, 0, 0, 13, D3DTEXF_LINEAR, 1, D3DTEXF_POINT, 0.5f, D3DTADDRESS_CLAMP,
         D3DTADDRESS_WRAP},
        {"bias down wins, clamp v", 0, 0xC100, 0, 0, 13, D3DTEXF_LINEAR, 1, D3DTEXF_POINT, -0.5f, D3DTADDRESS_WRAP,
         D3DTADDRESS_CLAMP},
    };
    uint32_t id = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The settings change before Apply, and each case has its own id, so no shader compiled
        // under earlier settings is reused.
        m_context->adapter.caps = c.caps;
        m_context->textureFilter = c.trilinear;
        ShaderTestGetScript().highFilter = c.highFilter;
        OnePass(id, {ShaderTestStage(c.colorOp, 13, 0x3, c.texFlags), ShaderTestFinal()});
        ASSERT_TRUE(Apply(id));
        EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_LINEAR));
        EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), c.min);
        EXPECT_EQ(Sampler(0, D3DSAMP_MAXANISOTROPY), c.aniso);
        EXPECT_EQ(Sampler(0, D3DSAMP_MIPFILTER), c.mip);
        EXPECT_EQ(ShaderTestBits(Sampler(0, D3DSAMP_MIPMAPLODBIAS)), c.bias);
        EXPECT_EQ(Sampler(0, D3DSAMP_ADDRESSU), c.u);
        EXPECT_EQ(Sampler(0, D3DSAMP_ADDRESSV), c.v);
        ++id;
    }
}

TEST_F(Dx9ShaderTest, OpsArgumentsAndComplements) {
    struct Case {
        uint32_t op;
        uint32_t flags;
        DWORD colorOp, arg1, arg2;
    };
    // Op 15 is a modulate with its first argument complemented. Flag 0x40 complements it once
    // more, so 15 with 0x41 ends at the plain texture, just like 13 with 0x1. Flag 0x1000
    // complements the second argument instead.
    const Case cases[] = {
        {13, 0x1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT},
        {13, 0x41, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT},
        {15, 0x1, D3DTOP_MODULATE, D3DTA_TEXTURE | D3DTA_COMPLEMENT, D3DTA_CURRENT},
        {15, 0x41, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT},
        {19, 0x401, D3DTOP_MODULATEALPHA_ADDCOLOR, D3DTA_DIFFUSE, D3DTA_TEXTURE},
        {22, 0x110, D3DTOP_BLENDCURRENTALPHA, D3DTA_TFACTOR, D3DTA_DIFFUSE},
        {0, 0x1001, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT | D3DTA_COMPLEMENT},
        {3, 0x4, D3DTOP_ADD, D3DTA_TFACTOR, D3DTA_CURRENT},
        {14, 0x10, D3DTOP_MODULATE2X, D3DTA_DIFFUSE, D3DTA_CURRENT},
    };
    uint32_t id = 120;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "op " << c.op << " flags " << c.flags);
        OnePass(id, {ShaderTestStage(c.op, 13, c.flags | 0x2), ShaderTestFinal()});
        ASSERT_TRUE(Apply(id));
        EXPECT_EQ(StageState(0, D3DTSS_COLOROP), c.colorOp);
        EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), c.arg1);
        EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), c.arg2);
        ++id;
    }
    // Alpha: the current alpha passes through; the alpha flag bits build the arguments.
    OnePass(id, {ShaderTestStage(13, 16, 0x1 | 0x20 | 0x80), ShaderTestFinal()});
    ASSERT_TRUE(Apply(id));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_SELECTARG2));
    // SELECTARG2 does not read the first argument, and it stays at TEXTURE although 0x20 and 0x80
    // are set. With ADD in the next material the same two bits give the complemented diffuse
    // colour, and the added 0x200 gives the texture factor.
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), DWORD(D3DTA_TEXTURE));
    // A fresh id is needed, since the previous one already has its compiled shader.
    OnePass(++id, {ShaderTestStage(13, 3, 0x1 | 0x20 | 0x80 | 0x200), ShaderTestFinal()});
    ASSERT_TRUE(Apply(id));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_ADD));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), DWORD(D3DTA_DIFFUSE | D3DTA_COMPLEMENT));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG2), DWORD(D3DTA_TFACTOR));
    // An alpha op without a device op fails the stage.
    OnePass(++id, {ShaderTestStage(13, 2), ShaderTestFinal()});
    EXPECT_FALSE(Stage(id)->IsValid());
}

TEST_F(Dx9ShaderTest, AnUnchangedPassMakesNoDeviceCallAndFewerStagesDisableTheRest) {
    // Sets what the next material does not: a second stage with clamped u, blending and no
    // culling.
    OnePass(140, {ShaderTestStage(), ShaderTestStage(13, 16, 0x1, 0x80), ShaderTestFinal(3)}, 0x0);
    OnePass(141, {ShaderTestStage(), ShaderTestFinal(0)});
    ASSERT_TRUE(Apply(140));
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    uint32_t calls = Calls();
    ASSERT_TRUE(Apply(140));
    EXPECT_EQ(Calls(), calls);
    ASSERT_TRUE(Apply(141));
    EXPECT_GT(Calls(), calls);
    // Material 141 has a single stage. Applying it must switch stage 1 off and also return that
    // stage's clamped address mode to wrap.
    EXPECT_EQ(StageState(1, D3DTSS_COLOROP), DWORD(D3DTOP_DISABLE));
    EXPECT_EQ(Sampler(1, D3DSAMP_ADDRESSU), DWORD(D3DTADDRESS_WRAP));
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 0u);
    // A stage whose only changes are the filters still has its (empty) stage block.
    OnePass(142, {ShaderTestStage(13, 0, 0x3), ShaderTestFinal()});
    // The blocks follow the three header words and three columns of two words, at word 9. Op 13 on
    // texture and current is the modulate Direct3D itself starts stage 0 with, hence no stage
    // state in the first mask. The second mask has the bits 5, 6 and 7 of the three filters, 0xE0.
    const uint32_t* block = Stage(142)->GetPassData(0) + 3 + 3 * 2;
    EXPECT_EQ(block[0], 0u);
    EXPECT_EQ(block[1], (1u << D3DSAMP_MAGFILTER) | (1u << D3DSAMP_MINFILTER) | (1u << D3DSAMP_MIPFILTER));
}

TEST_F(Dx9ShaderTest, FogColourFollowsTheBlendModeWhileHazeIsOn) {
    m_context->hazeOn = 1;
    m_context->hazeColorWord = 0xFF102030;
    // Fog should fade a blended surface out without tinting what lies behind it. Mode 3 adds, so
    // black changes nothing; mode 14 yields twice source times destination, so a source of 0x7F,
    // about one half, leaves the destination nearly as it was. Mode 16 stands last because the
    // check after the loop needs the haze colour on the device.
    const std::pair<uint32_t, DWORD> cases[] = {
        {1, 0xFF102030}, {3, 0}, {10, 0xFFFFFFFF}, {14, 0xFF7F7F7F}, {16, 0xFF102030}};
    uint32_t id = 160;
    for (auto [mode, fog] : cases) {
        SCOPED_TRACE(mode);
        OnePass(id, {ShaderTestStage(), ShaderTestFinal(mode)});
        ASSERT_TRUE(Apply(id));
        EXPECT_EQ(Render(D3DRS_FOGCOLOR), fog);
        uint32_t calls = Calls();
        ASSERT_TRUE(Apply(id));
        // The replaced fog colour must go through the state cache as well, or a repeated pass
        // would set it again.
        EXPECT_EQ(Calls(), calls);
        ++id;
    }
    // Haze off: the fog colour is left alone.
    m_context->hazeOn = 0;
    OnePass(id, {ShaderTestStage(), ShaderTestFinal(3)});
    ASSERT_TRUE(Apply(id));
    // Mode 3 would have set 0 with haze on; the value still there is from mode 16.
    EXPECT_EQ(Render(D3DRS_FOGCOLOR), 0xFF102030u);
}

TEST_F(Dx9ShaderTest, TableCommandsValidateReleaseAndDestroy) {
    OnePass(3, {ShaderTestStage(), ShaderTestFinal()});
    Material(5).binary = true;
    Material(5).passes = {{ShaderTestStage(), ShaderTestFinal()}};
    CGrPacketWriter writer;
    writer.Add<DdiValidateMaterial>(DDI_VALIDATE_MATERIAL)->shaderId = 3;
    EXPECT_EQ(Dx9DdiDispatch(m_context, reinterpret_cast<GrDdiPacket*>(writer.Data())), uint32_t(DDI_RESULT_OK));
    // Emptied before each command, so that the dispatch does not run the earlier packet again.
    writer.Clear();
    writer.Add<DdiValidateMaterial>(DDI_VALIDATE_MATERIAL)->shaderId = 4; // the material answers nothing
    EXPECT_EQ(Dx9DdiDispatch(m_context, reinterpret_cast<GrDdiPacket*>(writer.Data())),
              uint32_t(DDI_RESULT_UNSUPPORTED));
    // The failed material still has an object, as the held bits below show, but it cannot be
    // applied.
    EXPECT_FALSE(Apply(4));
    // Every object made is marked as held by this device.
    const std::vector<std::array<uint32_t, 3>> bits = {{m_index, DDI_ID_SHADER, 3}, {m_index, DDI_ID_SHADER, 4}};
    // Compared before the first use of material 5, whose object would add a third entry.
    EXPECT_EQ(ShaderTestGetScript().setBits, bits);
    // A binary material the programmable kind does not take becomes a stage shader.
    EXPECT_TRUE(Stage(5) && Stage(5)->IsValid());

    writer.Clear();
    auto* release = writer.Add<DdiRelease>(DDI_RELEASE);
    release->kind = DDI_ID_SHADER;
    release->id = 3;
    EXPECT_EQ(Dx9DdiDispatch(m_context, reinterpret_cast<GrDdiPacket*>(writer.Data())), uint32_t(DDI_RESULT_OK));
    EXPECT_EQ(m_context->shaderArray[3], nullptr);
    IDxShaderRelease(m_context, 3);     // nothing left
    IDxShaderRelease(m_context, 50000); // beyond the table
    // A recreated object compiles again.
    ShaderTestGetScript().budgets.clear();
    EXPECT_TRUE(Stage(3)->IsValid());
    // One request for stages shows that the release really dropped the old object.
    EXPECT_EQ(ShaderTestGetScript().budgets.size(), 1u);

    // Clears the slots but leaves the table long enough to index, and drops the cache too, which
    // the next state reset creates again.
    IDxShaderDestroyAll(m_context);
    EXPECT_TRUE(m_context->shaderList.IsEmpty());
    EXPECT_EQ(m_context->shaderArray[3], nullptr);
    EXPECT_EQ(m_context->shaderArray[5], nullptr);
    EXPECT_EQ(m_context->shaderCache, nullptr);
    IDxShaderResetStates(m_context);
    EXPECT_NE(m_context->shaderCache, nullptr);
}

TEST_F(Dx9ShaderTest, OverlayStates) {
    // Picks states the overlay has to replace: additive blending, no culling, a stencil op of
    // REPLACE, linear filters and a stage that just selects the diffuse colour.
    OnePass(170, {ShaderTestStage(0, 0, 0x10 | 0x20), ShaderTestFinal(3)}, 0x0);
    ASSERT_TRUE(Apply(170));
    IDxShaderSetOverlayStates(m_context);
    EXPECT_EQ(Render(D3DRS_SRCBLEND), DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(Render(D3DRS_DESTBLEND), DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(Render(D3DRS_ALPHABLENDENABLE), 1u);
    EXPECT_EQ(Render(D3DRS_CULLMODE), DWORD(D3DCULL_CCW));
    EXPECT_EQ(Render(D3DRS_STENCILPASS), DWORD(D3DSTENCILOP_KEEP));
    EXPECT_EQ(Sampler(0, D3DSAMP_MINFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(Sampler(0, D3DSAMP_MAGFILTER), DWORD(D3DTEXF_POINT));
    EXPECT_EQ(StageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG1), DWORD(D3DTA_TEXTURE));
    EXPECT_EQ(StageState(0, D3DTSS_COLORARG2), DWORD(D3DTA_DIFFUSE));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAOP), DWORD(D3DTOP_MODULATE));
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG1), DWORD(D3DTA_TEXTURE));
    // On stage 0 CURRENT reads the diffuse colour, so the texture's alpha is scaled by the vertex
    // alpha in the same way as its colour.
    EXPECT_EQ(StageState(0, D3DTSS_ALPHAARG2), DWORD(D3DTA_CURRENT));
}

} // namespace
