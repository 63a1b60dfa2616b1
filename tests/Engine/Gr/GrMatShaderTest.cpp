#include "GrTestFixture.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMatProgram.h"
#include "Engine/Gr/GrMatShader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const auto kShaderExits = ::testing::ExitedWithCode(1);

// The record layout back ends read, on every architecture.
static_assert(sizeof(GrStageDef) == 36);
static_assert(offsetof(GrStageDef, colorOp) == 4 && offsetof(GrStageDef, textureId) == 16);
static_assert(offsetof(GrStageDef, texArray) == 20 && offsetof(GrStageDef, trailing) == 28);

void GrShaderTestStderrSink(uint32_t, const char16_t* text) {
    for (; *text; ++text)
        fputc(*text < 0x80 ? char(*text) : '?', stderr);
}

struct GrShaderTestRec {
    uint32_t args, colorOp, alphaOp, texFlags;
    int32_t layer, texArray, texTransform, pixel, vertex;
    bool operator==(const GrShaderTestRec&) const = default;
};

std::ostream& operator<<(std::ostream& os, const GrShaderTestRec& r) {
    return os << std::hex << "{0x" << r.args << ", " << std::dec << r.colorOp << ", " << r.alphaOp
              << ", 0x" << std::hex << r.texFlags << std::dec << ", " << r.layer << ", "
              << r.texArray << ", " << r.texTransform << ", " << r.pixel << ", " << r.vertex << "}";
}

GrShaderTestRec GrShaderTestConvert(const GrStageDef& d) {
    return {d.flags,    d.colorOp,      d.alphaOp,     d.texFlags,   d.textureId,
            d.texArray, d.texTransform, d.trailing[0], d.trailing[1]};
}

struct GrShaderTestPass {
    bool ok;
    bool last;
    uint32_t flags;
    std::vector<GrShaderTestRec> records;
};

// One pass through the back-end callback, with `room` records offered.
GrShaderTestPass GrShaderTestGetPass(const CIGrShader* shader, uint32_t pass, uint32_t room,
                                     uint32_t* counts) {
    GrStageDef stages[8];
    memset(stages, 0xCD, sizeof(stages));
    counts[pass] = room;
    GrShaderTestPass out{};
    out.ok = DdiMaterialGetPass(shader->m_id, pass, counts, stages, &out.flags, &out.last);
    for (uint32_t i = 0; i < counts[pass]; ++i)
        out.records.push_back(GrShaderTestConvert(stages[i]));
    return out;
}

// Every pass as a back end asks for them (room 7 each).
std::vector<GrShaderTestPass> GrShaderTestAllPasses(const CIGrShader* shader) {
    std::vector<GrShaderTestPass> passes;
    uint32_t counts[8] = {};
    for (uint32_t pass = 0; pass < 8; ++pass) {
        passes.push_back(GrShaderTestGetPass(shader, pass, 7, counts));
        if (!passes.back().ok || passes.back().last)
            break;
    }
    return passes;
}

constexpr int32_t NO = 0x7FFFFFFF;
const GrShaderTestRec kDefaultStage = {16, 0, 16, 0, -1, -1, -1, -1, -1};
const GrShaderTestRec kDefaultClose = {0, 0, 24, 0, -1, -1, -1, -1, -1};

CIGrShader* GrShaderTestLayers(std::vector<uint32_t> ops, std::vector<uint32_t> flags = {},
                               std::vector<int32_t> slots = {},
                               std::vector<int32_t> transforms = {}, uint32_t create = 0) {
    return IGrShaderCreateLayers(uint32_t(ops.size()), ops.data(),
                                 flags.empty() ? nullptr : flags.data(),
                                 slots.empty() ? nullptr : slots.data(),
                                 transforms.empty() ? nullptr : transforms.data(), create);
}

// One stage per pass unless told otherwise.
struct GrShaderTestPassesDesc {
    std::vector<uint32_t> bufferOps = {};
    std::vector<uint32_t> stageCounts = {};
    std::vector<uint32_t> alphaOps = {};
    std::vector<uint32_t> texFlags = {};
    std::vector<int32_t> slots = {};
    std::vector<uint32_t> colorOps = {};
    std::vector<uint32_t> argBits = {};
};

CIGrShader* GrShaderTestPasses(GrShaderTestPassesDesc d, uint32_t create = 0) {
    if (d.stageCounts.empty())
        d.stageCounts.assign(d.bufferOps.size(), 1);
    uint32_t total = 0;
    for (uint32_t c : d.stageCounts)
        total += c;
    std::vector<int32_t> layers(total);
    for (uint32_t i = 0; i < total; ++i)
        layers[i] = int32_t(i);
    if (d.colorOps.empty())
        d.colorOps.assign(total, 0);
    if (d.alphaOps.empty())
        d.alphaOps.assign(total, 16);
    if (d.argBits.empty())
        d.argBits.assign(total, 0x1);
    if (d.slots.empty())
        d.slots.assign(total, 0);
    return IGrShaderCreatePasses(uint32_t(d.bufferOps.size()), d.bufferOps.data(),
                                 d.stageCounts.data(), total, layers.data(), d.argBits.data(),
                                 d.colorOps.data(), d.alphaOps.data(),
                                 d.texFlags.empty() ? nullptr : d.texFlags.data(), d.slots.data(),
                                 nullptr, create);
}

class GrMatShader : public GrTest {};

TEST_F(GrMatShader, ArgumentBits) {
    struct Case {
        int32_t layer;
        bool first;
        uint32_t texFlags, colorOp, alphaOp;
        uint32_t bits, colorOut, alphaOut;
    } cases[] = {
        {0, true, 0x20 | 0x40, 3, 3, 0xC03, 3, 3},
        {0, true, 0x08 | 0x10, 3, 3, 0x303, 3, 3},
        {0, true, 0x100000, 3, 16, 0x101, 3, 16},
        {0, true, 0, 3, 3, 0x3, 0, 0}, // nothing to combine with yet: a plain load
        {1, false, 0, 3, 3, 0x3, 3, 3},
        {1, false, 0x20 | 0x40, 3, 16, 0x1, 3, 16},
        {-1, false, 0x20 | 0x40, 3, 3, 0x30, 3, 3},
        {-1, true, 0x08 | 0x10, 13, 13, 0xC, 13, 13},
        {-1, false, 0, 3, 3, 0, 16, 16}, // no source at all: keep
    };
    for (const Case& c : cases) {
        GrStageDef d = {0, c.colorOp, c.alphaOp, c.texFlags, c.layer, 0, -1, {-1, -1}};
        IGrShaderSetArgBits(&d, c.first);
        EXPECT_EQ(d.flags, c.bits) << std::hex << c.texFlags << " layer " << c.layer;
        EXPECT_EQ(d.colorOp, c.colorOut) << std::hex << c.texFlags << " layer " << c.layer;
        EXPECT_EQ(d.alphaOp, c.alphaOut) << std::hex << c.texFlags << " layer " << c.layer;
    }
}

TEST_F(GrMatShader, LayeredFlagDerivation) {
    struct Case {
        std::vector<uint32_t> ops, flags;
        std::vector<int32_t> slots;
        uint32_t create, expected;
    } cases[] = {
        {{0}, {}, {}, 0, 0},                  // first op 0: opaque, no blend onto the frame
        {{0, 3}, {}, {}, 0, 0},               // a load first hides what is below
        {{3, 3}, {}, {}, 0, 0x0C000000},      // translucent, uniform op 3
        {{13, 13}, {}, {}, 0, 0x0C000000},
        {{3, 13}, {}, {}, 0, 0x0C400000},     // ops differ
        {{4, 4}, {}, {}, 0, 0x0C400000},      // uniform, but not 3 or 13
        {{1, 3}, {}, {}, 0, 0x08000000},      // first op 1: not translucent
        {{3, 2}, {}, {}, 0, 0x08000000},      // last op 2
        {{4, 4}, {0x40000, 0x40000}, {}, 0, 0x08000000}, // every layer keeps it opaque
        {{4, 4}, {0x40000, 0}, {}, 0, 0x0C400000},
        {{3, 3}, {0x40000, 0x40000}, {}, 0, 0x0C000000}, // op 3 drops the mark
        {{0}, {0x1 | 0x08}, {}, 0, 0x20000},
        {{0}, {0x1 | 0x40}, {}, 0, 0x80000},
        {{0}, {0x100000}, {}, 0, 0x40000},
        {{0}, {}, {-2}, 0, 0x100000},
        {{0}, {}, {-1}, 0, 0},
        {{0, 3}, {0, 0x400000}, {}, 0, 0x40000000},
        {{0}, {}, {}, 0x1 | 0x2 | 0x400 | 0x2000, 0x2 | 0x2000}, // masked creation flags
    };
    for (const auto& c : cases) {
        CIGrShader* shader = GrShaderTestLayers(c.ops, c.flags, c.slots, {}, c.create);
        EXPECT_EQ(shader->m_flags, c.expected)
            << std::hex << c.ops[0] << " " << (c.flags.empty() ? 0 : c.flags[0]);
        EXPECT_FALSE(DdiMaterialIsBinary(shader->m_id));
        IGrShaderRelease(shader);
    }
}

TEST_F(GrMatShader, LayeredRecordsAndRanges) {
    // Layer 0 loads slot 2 through transform 1; layer 1 adds slot 0 without a transform
    // flag, so its transform index is dropped; a procedural layer keeps 0x1000 only
    // without a slot.
    CIGrShader* shader = GrShaderTestLayers({0, 3}, {0x800 | 0x1000, 0x1000}, {2, 0}, {1, 5});
    EXPECT_EQ(shader->m_texArrayRange, 3u);
    EXPECT_EQ(shader->m_texTransformRange, 2u);
    auto passes = GrShaderTestAllPasses(shader);
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_TRUE(passes[0].ok);
    EXPECT_TRUE(passes[0].last);
    EXPECT_THAT(passes[0].records,
                ElementsAre(GrShaderTestRec{0x1, 0, 16, 0x800, 0, 2, 1, -1, -1},
                            GrShaderTestRec{0x1, 3, 16, 0, 1, 0, -1, -1, -1},
                            GrShaderTestRec{0, 0, 24, 0, -1, NO, -1, -1, -1}));
    IGrShaderRelease(shader);

    shader = GrShaderTestLayers({0}, {0x1000}, {-1});
    passes = GrShaderTestAllPasses(shader);
    EXPECT_EQ(passes[0].records[0].texFlags, 0x1000u | DDI_TEXFLAG_PROCEDURAL_3D);
    EXPECT_EQ(shader->m_texArrayRange, 0u);
    // Past the last pass: the default pass and false, the flags still given.
    uint32_t counts[8] = {2};
    GrShaderTestPass beyond = GrShaderTestGetPass(shader, 1, 7, counts);
    EXPECT_FALSE(beyond.ok);
    EXPECT_EQ(beyond.flags, shader->m_flags);
    EXPECT_THAT(beyond.records, ElementsAre(kDefaultStage, kDefaultClose));
    IGrShaderRelease(shader);
}

TEST_F(GrMatShader, LayerPreconditions) {
    struct Case {
        std::vector<uint32_t> flags;
        const char* text;
    } cases[] = {
        {{0x200000},
         "!(flags & GR_TEXFLAG_TEXTURE_IDENTITY) || (flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x1}, "!(flags & GR_TEXFLAG_OP_ARG_MASK) || (flags & GR_TEXFLAG_ARG_COLOR_MASK) || "
                "(flags & GR_TEXFLAG_ARG_ALPHA_MASK)"},
        {{0x08}, "!(flags & (GR_TEXFLAG_ARG_COLOR_MASK | GR_TEXFLAG_ARG_ALPHA_MASK)) || "
                 "(flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x1 | 0x28}, "MathLowBitValue(flags & GR_TEXFLAG_ARG_COLOR_MASK)"},
        {{0x1 | 0x50}, "MathLowBitValue(flags & GR_TEXFLAG_ARG_ALPHA_MASK)"},
        {{0x100000 | 0x2 | 0x08}, "!(flags & GR_TEXFLAG_DXTL) || !(flags & GR_TEXFLAG_OP_ARG_MASK)"},
        {{0x100000, 0x2 | 0x10}, "!anyDxtl || !anyConstant"},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> ops(c.flags.size(), 0);
        EXPECT_EXIT(GrShaderTestLayers(ops, c.flags), kShaderExits, HasSubstr(c.text)) << c.text;
    }
    // The same rules pass for well-formed layers, and a DXTL layer without constants.
    IGrShaderRelease(GrShaderTestLayers({0, 3}, {0x200000 | 0x2 | 0x40, 0x100000}));
}

TEST_F(GrMatShader, EqualShadersAreSharedAndReleasedWithTheLastReference) {
    // Translucent, so the derived flags differ from the creation flags.
    CIGrShader* a = GrShaderTestLayers({3, 3}, {0, 0}, {0, 1});
    CIGrShader* b = GrShaderTestLayers({3, 3}, {}, {0, 1}); // missing flags are zeros
    CIGrShader* c = GrShaderTestLayers({3, 3}, {}, {0, 1}, {}, 0x2);
    CIGrShader* p = GrShaderTestPasses({{3}});
    CIGrShader* q = GrShaderTestPasses({{3}});
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_EQ(p, q);
    EXPECT_NE(a->m_id, p->m_id);
    uint32_t id = a->m_id;

    // A device that built the shader is told to release it when it goes.
    CGrTestDevices devices(1);
    uint32_t device = devices.Ids()[0];
    GrTestQueuesClear();
    DdiIdSetBit(device, DDI_ID_SHADER, id);
    IGrShaderRelease(a);
    EXPECT_TRUE(GrTestQueueOrder().empty());
    IGrShaderRelease(b);
    auto packets = GrTestPackets(GrTestQueue(device, 0));
    ASSERT_EQ(packets.size(), 1u);
    DdiRelease release;
    memcpy(&release, packets[0].data, sizeof(release));
    EXPECT_EQ(release.hdr.type, uint32_t(DDI_RELEASE));
    EXPECT_EQ(release.kind, uint32_t(DDI_ID_SHADER));
    EXPECT_EQ(release.id, id);
    EXPECT_EXIT(
        {
            LogAddSink(GrShaderTestStderrSink);
            DdiMaterialIsBinary(id);
        },
        kShaderExits, HasSubstr("Dereferenced id object of type 7 is null."));
    for (CIGrShader* s : {c, p, q})
        IGrShaderRelease(s);
}

TEST_F(GrMatShader, PassRecordsAndBufferOps) {
    const uint32_t stored[][2] = {{17, 1}, {18, 2}, {19, 4}, {20, 5}, {21, 7},
                                  {22, 8}, {0, 0},  {3, 3},  {16, 16}, {23, 23}};
    for (const auto& s : stored) {
        CIGrShader* shader = GrShaderTestPasses({{s[0]}});
        auto passes = GrShaderTestAllPasses(shader);
        ASSERT_EQ(passes[0].records.size(), 2u);
        EXPECT_EQ(passes[0].records[1].colorOp, s[1]) << s[0];
        IGrShaderRelease(shader);
    }
    EXPECT_EXIT(GrShaderTestPasses({{24}}), kShaderExits,
                HasSubstr("Assertion: stage->colorOp < GR_TEXOPS"));
    EXPECT_EXIT(GrShaderTestPasses({{0}, {}, {24}}), kShaderExits,
                HasSubstr("Assertion: texAlphaOp[stage] < GR_TEXOPS"));
    EXPECT_EXIT(GrShaderTestPasses({{0}, {}, {}, {}, {}, {24}}), kShaderExits,
                HasSubstr("Assertion: texColorOp[stage] < GR_TEXOPS"));

    // Pass 0: three stages; the marks 0x80000 and 0x400000 reach the later stages and
    // the closing record; a slot clears 0x1000, no slot adds the procedural flag; op 23
    // adds 0x800000. Pass 1: one stage.
    GrShaderTestPassesDesc d;
    d.bufferOps = {3, 19};
    d.stageCounts = {3, 1};
    d.colorOps = {0, 23, 3, 0};
    d.alphaOps = {16, 16, 0, 16};
    d.texFlags = {0x80000 | 0x1000, 0x400000, 0x1000, 0x80000};
    d.slots = {0, -2, 1, 0};
    d.argBits = {0x401, 0x1, 0x3, 0x1};
    CIGrShader* shader = GrShaderTestPasses(d);
    auto passes = GrShaderTestAllPasses(shader);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_TRUE(passes[0].ok && !passes[0].last);
    EXPECT_TRUE(passes[1].ok && passes[1].last);
    EXPECT_THAT(passes[0].records,
                ElementsAre(GrShaderTestRec{0x401, 0, 16, 0x80000, 0, 0, -1, -1, -1},
                            GrShaderTestRec{0x1, 23, 16, 0x1C80000, 1, -2, -1, -1, -1},
                            GrShaderTestRec{0x3, 3, 0, 0x480000, 2, 1, -1, -1, -1},
                            GrShaderTestRec{0x7FFFFFFF, 3, 24, 0x480000, -1, NO, NO, -1, -1}));
    EXPECT_THAT(passes[1].records,
                ElementsAre(GrShaderTestRec{0x1, 0, 16, 0x80000, 3, 0, -1, -1, -1},
                            GrShaderTestRec{0x7FFFFFFF, 4, 24, 0x80000, -1, NO, NO, -1, -1}));
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_flags & 0x4000u, 0x4000u);      // op 23
    EXPECT_EQ(shader->m_flags & 0x100000u, 0x100000u);  // slot -2
    EXPECT_EQ(shader->m_flags & 0x80000u, 0x80000u);    // 0x400 in the arguments
    EXPECT_EQ(shader->m_flags & 0x20000u, 0u);
    EXPECT_EQ(shader->m_flags & 0x40000000u, 0x40000000u);

    // Too little room for a pass: the default pass; the next ask with room works.
    uint32_t counts[8] = {};
    GrShaderTestPass small = GrShaderTestGetPass(shader, 0, 3, counts);
    EXPECT_FALSE(small.ok);
    EXPECT_EQ(counts[0], 2u);
    EXPECT_THAT(small.records, ElementsAre(kDefaultStage, kDefaultClose));
    EXPECT_TRUE(GrShaderTestGetPass(shader, 0, 4, counts).ok);
    EXPECT_EQ(counts[0], 4u);
    EXPECT_FALSE(GrShaderTestGetPass(shader, 2, 7, counts).ok);
    IGrShaderRelease(shader);
}

TEST_F(GrMatShader, PassTranslucencyAndSlots) {
    struct Case {
        GrShaderTestPassesDesc desc;
        uint32_t expected; // of 0x400000 | 0x4000000 | 0x8000000
    } cases[] = {
        {{{0}}, 0},
        {{{3}}, 0x0C000000},
        {{{3, 3}}, 0x0C000000},
        {{{3, 13}}, 0x0C400000},
        {{{5}}, 0x0C400000},
        {{{3, 0}}, 0},        // a pass that replaces the frame clears what came before
        {{{0, 3}}, 0},        // ... and ends the scan
        {{{1}}, 0x08000000},  // blends that never make it translucent
        {{{16, 2}}, 0x08000000},
        // A stage that writes alpha with 0x40000 keeps its pass from counting.
        {{{5}, {}, {0}, {0x40000}}, 0x08000000},
        {{{5}, {}, {16}, {0x40000}}, 0x0C400000}, // only alpha-writing stages mark
        {{{5, 5}, {}, {0, 16}, {0x40000, 0}}, 0x0C400000}, // the mark lasts one pass
    };
    for (const auto& c : cases) {
        CIGrShader* shader = GrShaderTestPasses(c.desc);
        EXPECT_EQ(shader->m_flags & 0x0C400000u, c.expected) << c.desc.bufferOps[0];
        IGrShaderRelease(shader);
    }
    // Slots 0 and 2 but not 1.
    GrShaderTestPassesDesc gap;
    gap.bufferOps = {0};
    gap.stageCounts = {2};
    gap.slots = {0, 2};
    EXPECT_EXIT(GrShaderTestPasses(gap), kShaderExits,
                HasSubstr("Assertion: (1u << m_texArrayRange) - 1 == texArrayBits"));
    gap.slots = {1, 0};
    CIGrShader* shader = GrShaderTestPasses(gap);
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    IGrShaderRelease(shader);
}

TEST_F(GrMatShader, ProgramShaderRecordsHoldTheirPrograms) {
    const uint32_t pixelCode[] = {0xFFFF0101, 1};
    const uint32_t pixelCode2[] = {0xFFFF0101, 2};
    const uint32_t vertexCode[] = {0xFFFE0101, 1};
    HGrMaterialProgram ph = GrMaterialProgramCreate(0, sizeof(pixelCode), pixelCode, 0, nullptr);
    HGrMaterialProgram ph2 = GrMaterialProgramCreate(0, sizeof(pixelCode2), pixelCode2, 0, nullptr);
    HGrMaterialProgram vh = GrMaterialProgramCreate(1, sizeof(vertexCode), vertexCode, 0, nullptr);
    CIGrMaterialProgram* pixel[2] = {IGrMaterialProgramFromHandle(ph),
                                     IGrMaterialProgramFromHandle(ph2)};
    CIGrMaterialProgram* vertex[2] = {IGrMaterialProgramFromHandle(vh), nullptr};
    const int32_t pixelId = int32_t(pixel[0]->m_id), pixelId2 = int32_t(pixel[1]->m_id);
    const int32_t vertexId = int32_t(vertex[0]->m_id);
    const uint32_t stageCount[2] = {2, 1};
    const uint32_t texFlags[3] = {0x800, 0x800000, 0};
    const int32_t slots[3] = {0, -1, 1};
    const int32_t transforms[3] = {4, 5, 6};
    const uint32_t blend[2] = {3, 5};
    CIGrShader* shader = IGrShaderCreateProgram(2, pixel, vertex, stageCount, texFlags, slots,
                                                transforms, blend, 0x1);
    EXPECT_EQ(shader->m_flags, 0x10000000u | 0x20000000u | 0x4000000u | 0x400000u | 0x4000u);
    EXPECT_EQ(shader->m_texArrayRange, 2u);
    EXPECT_EQ(shader->m_texTransformRange, 5u);
    auto passes = GrShaderTestAllPasses(shader);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_THAT(passes[0].records,
                ElementsAre(GrShaderTestRec{3, 0, 16, 0x800, 0, 0, 4, -1, -1},
                            GrShaderTestRec{3, 0, 16, 0x1800000, 1, -1, -1, -1, -1},
                            GrShaderTestRec{0x7FFFFFFF, 3, 24, 0, -1, NO, NO, pixelId, vertexId}));
    EXPECT_THAT(passes[1].records,
                ElementsAre(GrShaderTestRec{3, 0, 16, 0, 2, 1, -1, -1, -1},
                            GrShaderTestRec{0x7FFFFFFF, 5, 24, 0, -1, NO, NO, pixelId2, -1}));
    EXPECT_TRUE(passes[1].last);

    // Equal descriptions share; without vertex programs the flag goes.
    CIGrShader* same = IGrShaderCreateProgram(2, pixel, vertex, stageCount, texFlags, slots,
                                              transforms, blend, 0x1);
    EXPECT_EQ(same, shader);
    IGrShaderRelease(same);
    const uint32_t opaque[2] = {0, 3};
    CIGrShader* plain = IGrShaderCreateProgram(2, pixel, nullptr, stageCount, nullptr, nullptr,
                                               nullptr, opaque, 0);
    EXPECT_NE(plain, shader);
    EXPECT_EQ(plain->m_flags, 0x10000000u);
    IGrShaderRelease(plain);

    const uint32_t badBlend[2] = {3, 24};
    EXPECT_EXIT(IGrShaderCreateProgram(2, pixel, vertex, stageCount, texFlags, slots, transforms,
                                       badBlend, 0),
                kShaderExits, HasSubstr("Assertion: stage->colorOp < GR_TEXOPS"));

    // The shader keeps its programs alive after the callers' handles close.
    for (HGrMaterialProgram h : {ph, ph2, vh})
        HandleClose(h);
    uint32_t bytes, count;
    const void* code;
    const char* const* names;
    DdiProgramGetData2(uint32_t(vertexId), &bytes, &code, &count, &names);
    EXPECT_EQ(bytes, sizeof(vertexCode));
    IGrShaderRelease(shader);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_PROGRAM2).Find(uint32_t(vertexId)), nullptr);
    EXPECT_EQ(IGrIdGetMgr(DDI_ID_PROGRAM).Find(uint32_t(pixelId)), nullptr);
}

TEST_F(GrMatShader, DataOfAnUnknownTypeCannotBeReleased) {
    CIGrShaderData* data = IGrShaderDataCreate(3);
    EXPECT_EXIT(IGrShaderDataRelease(data), kShaderExits,
                HasSubstr("No valid case for switch variable 'type'"));
    data->m_type = 0;
    IGrShaderDataRelease(data);
}

} // namespace
