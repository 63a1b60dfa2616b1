// The back end's resource side: format masks and the format choice of texture
// records, preloads from the core's bit set, batches that are only counted, and shader
// objects compiled from the material's stage definitions.
#include "GlTestFixture.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <gtest/gtest.h>

namespace {

class GlResTest : public GlTest {
protected:
    uint32_t Preload(std::vector<uint32_t> words) {
        CGrPacketWriter writer;
        auto* packet = writer.Add<DdiPreloadTextures>(DDI_PRELOAD_TEXTURES,
                                                      DdiPreloadTexturesSize(uint32_t(words.size())));
        packet->wordCount = uint32_t(words.size());
        for (size_t i = 0; i < words.size(); ++i)
            DdiPreloadTexturesWords(packet)[i] = words[i];
        return Run(writer);
    }
    uint32_t Validate(uint32_t shaderId) {
        CGrPacketWriter writer;
        writer.Add<DdiValidateMaterial>(DDI_VALIDATE_MATERIAL)->shaderId = shaderId;
        return Run(writer);
    }
    static void AddShader(CGrPacketWriter& writer, uint32_t shaderId) {
        writer.Add<DdiSetShader>(DDI_SET_SHADER)->shaderId = shaderId;
    }
    static void AddTextures(CGrPacketWriter& writer, uint32_t listId) {
        writer.Add<DdiSetTextures>(DDI_SET_TEXTURES)->listId = listId;
    }
    static void AddDraw(CGrPacketWriter& writer, uint32_t type, uint32_t layer) {
        writer.Add<DdiDraw>(type)->layer = layer;
    }
    static std::vector<uint32_t> ListOrder(GlContext* context) {
        std::vector<uint32_t> ids;
        for (CGlTexture* texture = context->textures.Head(); texture; texture = context->textures.Next(texture))
            ids.push_back(texture->m_textureId);
        return ids;
    }
};

TEST_F(GlResTest, FormatMasksAreTheTablesUncompressedFormats) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    uint32_t textures = 0, targets = 0;
    for (uint32_t format : {0, 1, 2, 3, 4, 5, 6, 7, 8, 11, 12})
        textures |= 1u << format;
    for (uint32_t format = 0; format <= 6; ++format)
        targets |= 1u << format;
    EXPECT_EQ(context->texFormats, textures);
    EXPECT_EQ(context->rtFormats, targets);
    EXPECT_EQ(GlFormatTable(GR_FORMAT_DXT1).internalFormat, 0x83F0u);
    EXPECT_EQ(GlFormatTable(GR_FORMAT_AL_44).internalFormat, GL_FORMAT_NONE);
    EXPECT_EQ(GlFormatTable(GR_FORMATS).pixelType, GL_FORMAT_NONE);
}

TEST_F(GlResTest, TextureRecordsTakeTheFirstAcceptedOffer) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    struct Case {
        const char* what;
        uint32_t flags;
        std::vector<std::pair<uint32_t, uint32_t>> offers;
        uint32_t format;
        uint32_t flagsAfter;
    };
    const uint32_t rt = 0x10000;
    const Case cases[] = {
        {"DXT1 falls to ARGB 1555",
         0,
         {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, 8}, {GR_FORMAT_ARGB_1555, 16}, {GR_FORMAT_ARGB_4444, 16},
          {GR_FORMAT_ARGB_8888, 32}},
         GR_FORMAT_ARGB_1555,
         0},
        {"16-bit targets passed over", rt, {{GR_FORMAT_RGB_565, 16}, {GR_FORMAT_ARGB_8888, 32}}, GR_FORMAT_ARGB_8888, rt},
        {"R 32F is a texture format", 0, {{GR_FORMAT_R_32F, 32}}, GR_FORMAT_R_32F, 0},
        {"R 32F is no target format", rt, {{GR_FORMAT_R_32F, 32}, {GR_FORMAT_XRGB_8888, 32}}, GR_FORMAT_XRGB_8888, rt},
        // Nothing accepted: the core's last answer stays, and a target without an
        // internal format is a target no more.
        {"no accepted target", rt, {{GR_FORMAT_RGB_565, 16}, {GR_FORMAT_P_8, 8}}, GR_FORMATS, 0},
        {"only compressed", 0, {{GR_FORMAT_DXT5, 8}}, GR_FORMATS, 0},
    };
    GlTestScript& script = GlTestScriptGet();
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.textureFlags[id] = c.flags;
        script.textureOffers[id] = c.offers;
        script.idBits.clear();
        ASSERT_EQ(Preload({1u << id}), DDI_RESULT_OK);
        CGlTexture* texture = context->texArray[id];
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, c.format);
        EXPECT_EQ(texture->flags, c.flagsAfter);
        EXPECT_EQ(texture->width, 16u);
        EXPECT_EQ(texture->type, DDI_TEXTURE_2D);
        EXPECT_EQ(script.idBits, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_ID_TEXTURE, id}}));
        ++id;
    }
}

TEST_F(GlResTest, PreloadsGrowTheArrayByTheBitSetAndMoveRecordsToTheEnd) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    GlTestScript& script = GlTestScriptGet();
    // Id 40 is bit 8 of the second word.
    ASSERT_EQ(Preload({0, 1u << 8}), DDI_RESULT_OK);
    EXPECT_EQ(context->texArray.Count(), 65u);
    EXPECT_EQ(ListOrder(context), std::vector<uint32_t>{40});
    EXPECT_EQ(script.idBits.size(), 1u);
    // Lowest bit first; a record already there moves to the end without a new creation.
    ASSERT_EQ(Preload({0b1010}), DDI_RESULT_OK);
    EXPECT_EQ(ListOrder(context), (std::vector<uint32_t>{40, 1, 3}));
    CGlTexture* forty = context->texArray[40];
    ASSERT_EQ(Preload({0b10, 1u << 8}), DDI_RESULT_OK);
    EXPECT_EQ(ListOrder(context), (std::vector<uint32_t>{3, 1, 40}));
    EXPECT_EQ(context->texArray[40], forty);
    EXPECT_EQ(script.idBits.size(), 3u);
    EXPECT_EQ(context->texArray.Count(), 65u);
    // Without an EGL context nothing is made, and the answer is still 0.
    ASSERT_EQ(Destroy(), DDI_RESULT_OK);
    ASSERT_EQ(Create(1, 1), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(Preload({1}), DDI_RESULT_OK);
    EXPECT_EQ(GlDdiTestGetContext(1)->texArray.Count(), 0u);
}

TEST_F(GlResTest, BatchesAreOnlyCountedWithTheSelectionForgottenAtTheirEnd) {
    ASSERT_NE(Ready(), nullptr);
    GlTestScript& script = GlTestScriptGet();
    CGrPacketWriter writer;
    // Two identical batches count the same: the selection is forgotten at each end.
    for (int batch = 0; batch < 2; ++batch) {
        writer.BeginBatch(0);
        AddShader(writer, 5);
        AddTextures(writer, 7);
        // Layers fall: they are walked in packet order all the same.
        AddDraw(writer, DDI_DRAW_GEOSET, 3);
        AddDraw(writer, DDI_DRAW_DYNASET, 2);
        AddDraw(writer, DDI_DRAW_GEOSET, 1);
        writer.EndBatch();
    }
    // The packet after the batches runs too: each batch was consumed whole.
    writer.Add<DdiClear>(DDI_CLEAR)->flags = 0;
    m_stub.ClearJournal();
    ASSERT_EQ(Run(writer), DDI_RESULT_OK);
    EXPECT_EQ(script.counters[GR_COUNTER_DRAW_CALLS], 6u);
    EXPECT_EQ(script.counters[GR_COUNTER_MATERIALS], 2u);
    EXPECT_EQ(script.counters[GR_COUNTER_MATERIAL_PASSES], 2u);
    EXPECT_EQ(script.listReads, (std::vector<uint32_t>{7, 7}));
    // No OpenGL ES call is made for a batch; the clear after them was.
    EXPECT_EQ(m_stub.Journal(), std::vector<std::string>{"glClear(0x0)"});
    EXPECT_EQ(GlDdiTestGetContext(1)->selected.shader, nullptr);
    EXPECT_EQ(GlDdiTestGetContext(1)->selected.textures, nullptr);

    // A new texture packet alone before the second draw reads a list again; a draw
    // with no texture packet before it reads none.
    struct Case {
        const char* what;
        std::vector<uint32_t> packets; // 0: a draw; 1000 + n: shader n; else a texture packet of that list
        std::vector<uint32_t> reads;
        uint32_t draws;
    };
    const Case cases[] = {
        {"new textures", {1009, 4, 0, 6, 0}, {4, 6}, 2},
        {"same list packet twice", {1009, 4, 0, 4, 0}, {4, 4}, 2},
        {"new shader, same textures", {1009, 4, 0, 1010, 0}, {4, 4}, 2},
        {"no textures", {1009, 0, 0}, {}, 2},
        {"no shader", {4, 0, 0}, {4}, 2},
        {"no draws", {4}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        script.counters.clear();
        script.listReads.clear();
        writer.Clear();
        writer.BeginBatch(0);
        for (uint32_t packet : c.packets) {
            if (packet >= 1000)
                AddShader(writer, packet - 1000);
            else if (packet)
                AddTextures(writer, packet);
            else
                AddDraw(writer, DDI_DRAW_DYNASET, 0);
        }
        if (!c.draws)
            writer.AddEmpty(DDI_SET_SHADER + 100); // an unknown sub-packet is stepped over
        writer.EndBatch();
        ASSERT_EQ(Run(writer), DDI_RESULT_OK);
        EXPECT_EQ(script.listReads, c.reads);
        EXPECT_EQ(script.counters[GR_COUNTER_DRAW_CALLS], c.draws);
        EXPECT_EQ(script.counters[GR_COUNTER_MATERIALS], uint32_t(c.reads.size()));
    }
}

TEST_F(GlResTest, ShadersCompileTheirPassesAndBinaryDataIsAlwaysReplaced) {
    GlContext* context = Ready();
    ASSERT_NE(context, nullptr);
    GlTestScript& script = GlTestScriptGet();
    // Binary data: the binary object gives way to a stage shader of the same passes.
    script.binary[3] = true;
    script.passStages = 3;
    script.passesUntilLast = 1;
    ASSERT_EQ(Validate(3), DDI_RESULT_OK);
    auto* shader = dynamic_cast<CGlShaderStage*>(context->shaderArray[3]);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(shader->GetPassCount(), 1u);
    EXPECT_EQ(script.budgets, std::vector<uint32_t>{GL_SHADER_STAGE_BUDGET});
    // Words: buffer op, pass flags, key flags, 3 coordinate words, 3 ids, 3 transforms.
    const std::vector<uint32_t> words = {5, 0, 0, 0, 1, 0xFFFFFFFF, 100, 101, 0xFFFFFFFF,
                                         0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(std::vector<uint32_t>(shader->m_data.begin(), shader->m_data.end()), words);
    EXPECT_EQ(shader->m_stageCount[0], 3u);
    EXPECT_EQ(script.idBits, (std::vector<std::pair<uint32_t, uint32_t>>{{DDI_ID_SHADER, 3}}));
    // Validating again finds the object.
    script.budgets.clear();
    EXPECT_EQ(Validate(3), DDI_RESULT_OK);
    EXPECT_TRUE(script.budgets.empty());
    EXPECT_EQ(context->shaderArray[3], shader);

    // A pass the material spoils within the budget is asked again with one stage less.
    script.budgets.clear();
    script.spoilAbove = 5;
    script.passStages = 7;
    ASSERT_EQ(Validate(4), DDI_RESULT_OK);
    EXPECT_EQ(script.budgets, (std::vector<uint32_t>{7, 6, 5}));
    EXPECT_EQ(dynamic_cast<CGlShaderStage*>(context->shaderArray[4])->m_stageCount[0], 5u);
    EXPECT_EQ(context->shaderArray[4]->GetPassCount(), 1u);

    // Two passes; and a material that never names a last pass validates as 7.
    script.spoilAbove = 99;
    script.passStages = 2;
    script.passesUntilLast = 2;
    ASSERT_EQ(Validate(5), DDI_RESULT_OK);
    EXPECT_EQ(context->shaderArray[5]->GetPassCount(), 2u);
    script.passesUntilLast = 0;
    EXPECT_EQ(Validate(6), DDI_RESULT_UNSUPPORTED);
    EXPECT_EQ(context->shaderArray[6]->GetPassCount(), 0u);

    // Destruction takes every object and record.
    EXPECT_EQ(Destroy(), DDI_RESULT_OK);
    // Without an EGL context validation answers 4.
    ASSERT_EQ(Create(1, 1), DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(Validate(3), DDI_RESULT_NO_DEVICE);
}

TEST(GlShaderStageBuildPass, WordsOfTexturedDefinitions) {
    struct Case {
        const char* what;
        uint32_t pass;
        uint32_t materialFlags;
        DdiStageDef stage; // before the final definition
        std::vector<uint32_t> words;
    };
    const DdiStageDef final = {0, 9, 16, 0, -1, -1, -1, {-1, -1}};
    const uint32_t none = 0xFFFFFFFF;
    const Case cases[] = {
        {"set 2", 0, 0, {0, 13, 16, 0, 7, 2, -1, {0, 0}}, {9, 0, 0, 2, none, 7, none, none, none}},
        {"generated -1 without transform", 0, 0, {0, 13, 16, 0, 7, -1, -1, {0, 0}},
         {9, 0, 0, 44 + 0x200, none, 7, none, none, none}},
        {"generated -2 with transform", 0, 0, {0, 13, 16, 0, 7, -2, 4, {0, 0}},
         {9, 0x800, 0, 43 + 0x8000, none, 7, none, 4, none}},
        {"procedural 3-D -3 with transform word flag", 0, 0,
         {0, 13, 16, 0x1000 | 0x1000000 | 0x800000, 7, -3, 4, {0, 0}},
         {9, 0xC00, 0, 0x2028 + 0x100 + 0x10000, none, 7, none, 4 + 0x100, none}},
        {"vertex colour key, no colour writes", 0, 0x20, {0x10, 13, 16, 0, 7, 0, -1, {0, 0}},
         {9, 0x4, 1, 0, none, 7, none, none, none}},
        {"alpha-only writes", 0, 0x40, {0, 13, 16, 0x40, 7, 0, -1, {0, 0}}, {9, 0x8, 1, 0, none, 7, none, none, none}},
        {"later pass", 1, 0x4000000, {0, 13, 16, 0, 7, 0, -1, {0, 0}}, {9, 0x10, 0, 0, none, 7, none, none, none}},
        {"later pass, flag removed", 1, 0x4000000, {0, 13, 16, 0x80000, 7, 0, -1, {0, 0}},
         {9, 0, 0, 0, none, 7, none, none, none}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DdiStageDef stages[2] = {c.stage, final};
        TArray<uint32_t> data;
        data.Add(0xABCDu); // an earlier pass's word stays
        ASSERT_TRUE(GlShaderStageBuildPass(c.pass, 2, stages, c.materialFlags, &data));
        std::vector<uint32_t> expected = {0xABCD};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(std::vector<uint32_t>(data.begin(), data.end()), expected);
    }
    DdiStageDef spoilt[2] = {{0, 13, 16, 0, 7, 0, -1, {0, 0}}, final};
    spoilt[1].trailing[1] = 0;
    TArray<uint32_t> data;
    EXPECT_FALSE(GlShaderStageBuildPass(0, 2, spoilt, 0, &data));
}

TEST_F(GlResTest, TheCoresMaterialCheckBuildsTheShaderObject) {
    if (!g_grDdiSmallPow2)
        GrStartup();
    ImgStartup();
    IGrDdiSetEntry(DDI_INTERFACE_GLES, GlDdiExecute);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_GLES, 0, nullptr);
    ASSERT_NE(device, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, GL_TEST_CX);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, GL_TEST_CY);
    ASSERT_TRUE(GrDeviceValidate(device));
    GlContext* context = GlDdiTestGetContext(IGrDeviceResolve(device)->m_id);
    ASSERT_NE(context, nullptr);
    EXPECT_TRUE(context->shaders.IsEmpty());

    HGrTexture textures[2] = {IGrTextureCreate(), IGrTextureCreate()};
    const uint32_t ops[2] = {0, 3};
    HGrMaterial material = GrMaterialCreate(2, textures, ops, nullptr, nullptr, nullptr, 0, 2);
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info);
    EXPECT_TRUE(GrDeviceValidateMaterial(device, material));
    ASSERT_GT(context->shaderArray.Count(), info.shaderId);
    CGlShader* shader = context->shaderArray[info.shaderId];
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(shader->IsValid());
    // Asked again, the object is kept.
    EXPECT_TRUE(GrDeviceValidateMaterial(device, material));
    EXPECT_EQ(context->shaderArray[info.shaderId], shader);

    HandleClose(material);
    for (HGrTexture texture : textures)
        HandleClose(texture);
    HandleClose(device);
    IGrDdiSetEntry(DDI_INTERFACE_GLES, nullptr);
}

} // namespace
