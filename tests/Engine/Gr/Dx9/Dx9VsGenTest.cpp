/*
 * Checks the generator of vs_1_1 vertex programs by running it on a key, a vertex format and
 * texture words, then reading the result back. VsGenTestRun calls Dx9VsGenGenerate and hands the
 * tokens to VsGenTestList, which decodes them to text with the register, source and destination
 * helpers. The tests compare raw tokens, whole listings or single lines, along with the list of
 * constants and the registers they were given. A sweep over lights and texture transforms covers
 * the register limits.
 */
#include "Engine/Gr/Dx9/Dx9VsGen.h"

#include "Engine/Gr/GrTestFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

// Generated programs read back as assembly text, so that a listing is checked line by
// line against what the program must compute.

namespace {

// Direct3D 9 vertex format bits. A bare 0x2 in the tests below is a position without blend data,
// and the number of texture sets starts at bit 8.
constexpr uint32_t VSGEN_TEST_NORMAL = 0x10;
constexpr uint32_t VSGEN_TEST_DIFFUSE = 0x40;
constexpr uint32_t VSGEN_TEST_SKIN = 0x6; // position and one blend word
constexpr uint32_t VsGenTestTex(uint32_t count) {
    return count << 8;
}
// Nothing is masked, so a light count above 7 would run into the next field. VsGenTestKey(0x1F, 1,
// 1, 2) is 0x1F00 + 0x40 + 8 + 2 = 0x1F4A. Haze 0 goes by distance, 1 by height as well, and 2
// writes no fog.
constexpr uint32_t VsGenTestKey(uint32_t flags, uint32_t haze, uint32_t points, uint32_t dirs) {
    return flags << 8 | haze << 6 | points << 3 | dirs;
}

std::string VsGenTestReg(uint32_t token) {
    // The register type is split in the token: its low three bits are at 28 to 30 and its high two
    // at 11 and 12. 0xA0E40006 gives 2, a constant, and number 6, so c6; 0x900F0000 gives 1, so
    // v0.
    uint32_t type = (token >> 28 & 7) | (token >> 8 & 0x18);
    uint32_t num = token & 0x7FF;
    static const char* const s_prefix[] = {"r", "v", "c", "a", "", "oD", "oT"};
    std::string name;
    if (type == 4)
        name = num == 0 ? "oPos" : "oFog";
    else if (type < 7)
        name = s_prefix[type] + std::to_string(num);
    else
        name = "?" + std::to_string(type);
    // Bit 13 marks relative addressing. vs_1_1 has a0.x as its one address register, so the name
    // can be fixed.
    if (token & 0x2000)
        name += "[a0.x]";
    return name;
}

std::string VsGenTestSrc(uint32_t token) {
    // Bits 24 to 27 hold the source modifier, and 1 is negation: 0x81AA0000 reads as -r0.z.
    std::string text = (token >> 24 & 0xF) == 1 ? "-" : "";
    text += VsGenTestReg(token);
    // Two bits for each component, x lowest. 0xE4 is xyzw in order and is not printed.
    uint32_t swizzle = token >> 16 & 0xFF;
    if (swizzle == 0xE4)
        return text;
    const char* xyzw = "xyzw";
    uint32_t c0 = swizzle & 3;
    // Multiplying by 0x55 copies a component number to all four places, so 0xAA is 2 * 0x55 and
    // prints as .z. Other patterns are written in full: 0x27 gives .wyzx.
    if (swizzle == c0 * 0x55)
        return text + "." + xyzw[c0];
    text += ".";
    for (uint32_t i = 0; i < 4; ++i)
        text += xyzw[swizzle >> (2 * i) & 3];
    return text;
}

std::string VsGenTestDst(uint32_t token) {
    std::string text = VsGenTestReg(token);
    // Bits 16 to 19 are the write mask, x lowest. A full mask is left out, and 0x80040000 prints
    // as r0.z.
    uint32_t mask = token >> 16 & 0xF;
    if (mask != 0xF) {
        text += ".";
        for (uint32_t i = 0; i < 4; ++i) {
            if (mask & (1u << i))
                text += "xyzw"[i];
        }
    }
    return text;
}

// One line per instruction; "?" for anything the generator must never write.
std::vector<std::string> VsGenTestList(const std::vector<uint32_t>& tokens) {
    // Instruction tokens of vs_1_1 carry no length, so the number of sources has to come from this
    // table for the reader to find the next instruction.
    struct Op {
        uint32_t code;
        const char* name;
        uint32_t sources;
    };
    static const Op s_ops[] = {{1, "mov", 1},   {2, "add", 2},  {4, "mad", 3},  {5, "mul", 2},
                               {6, "rcp", 1},   {7, "rsq", 1},  {8, "dp3", 2},  {9, "dp4", 2},
                               {10, "min", 2},  {11, "max", 2}, {12, "slt", 2}, {20, "m4x4", 2},
                               {21, "m4x3", 2}, {23, "m3x3", 2}};
    static const char* const s_usage[] = {"position", "?",        "blendindices", "normal",
                                          "?",        "texcoord", "tangent",      "binormal",
                                          "?",        "?",        "color"};
    std::vector<std::string> lines;
    // The ASSERT macros return without a value and cannot stand in a function that returns a list,
    // hence EXPECT. The stream must hold at least its version token.
    EXPECT_FALSE(tokens.empty());
    EXPECT_EQ(tokens[0], 0xFFFE0101u);
    size_t at = 1;
    while (at < tokens.size()) {
        uint32_t op = tokens[at++];
        // Opcodes are compared as whole words, so a token with additional bits set is not
        // recognized. The end token has to be the last word, and it is the one regular way out of
        // the loop.
        if (op == 0xFFFF) {
            EXPECT_EQ(at, tokens.size()) << "tokens after the end";
            return lines;
        }
        // A declaration has a usage word and a register word. The usage is in the low 5 bits and
        // its index in bits 16 to 19; index 0 is not printed, so set 0 is dcl_texcoord and set 1
        // dcl_texcoord1.
        if (op == 31) {
            uint32_t usage = tokens[at] & 0x1F;
            uint32_t index = tokens[at] >> 16 & 0xF;
            std::string line = std::string("dcl_") + (usage < 11 ? s_usage[usage] : "?");
            if (index)
                line += std::to_string(index);
            lines.push_back(line + " " + VsGenTestDst(tokens[at + 1]));
            at += 2;
            continue;
        }
        // A definition has a register and four floats stored as raw bits, which memcpy takes over
        // unchanged. %g prints them short, as 1 or 0.5.
        if (op == 81) {
            std::string line = "def " + VsGenTestDst(tokens[at]);
            for (uint32_t i = 0; i < 4; ++i) {
                float f;
                memcpy(&f, &tokens[at + 1 + i], 4);
                char buf[32];
                snprintf(buf, sizeof buf, ", %g", double(f));
                line += buf;
            }
            lines.push_back(line);
            at += 5;
            continue;
        }
        const Op* found = nullptr;
        for (const Op& o : s_ops) {
            if (o.code == op)
                found = &o;
        }
        // Without a known opcode the number of operands is unknown too, so reading cannot go on.
        if (!found) {
            ADD_FAILURE() << "opcode " << op;
            return lines;
        }
        std::string line = std::string(found->name) + " " + VsGenTestDst(tokens[at++]);
        for (uint32_t i = 0; i < found->sources; ++i)
            line += ", " + VsGenTestSrc(tokens[at++]);
        lines.push_back(line);
    }
    ADD_FAILURE() << "no end token";
    return lines;
}

// consts holds pairs: a semantic number, then the first register in the low half and the register
// count in the high half. {5, 0 | 4 << 16} puts semantic 5 in c0 to c3.
struct VsGenTestResult {
    bool ok;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> consts;
    std::vector<std::string> lines;
};

VsGenTestResult VsGenTestRun(uint32_t key, uint32_t fvf, std::vector<uint32_t> texGen = {},
                             uint32_t bones = 14) {
    TArray<uint32_t> tokens(64), consts(64);
    VsGenTestResult r;
    r.ok =
        Dx9VsGenGenerate(&tokens, &consts, key, fvf, uint32_t(texGen.size()), texGen.data(), bones);
    r.tokens.assign(tokens.begin(), tokens.end());
    r.consts.assign(consts.begin(), consts.end());
    // The listing is made for refused keys as well, so the generator must write a complete program
    // up to the end token even when it returns false.
    r.lines = VsGenTestList(r.tokens);
    return r;
}

// Counts whole lines that are equal, not lines that contain the text.
size_t VsGenTestCount(const std::vector<std::string>& lines, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : lines)
        n += line == text;
    return n;
}

} // namespace

TEST(Dx9VsGen, PositionOnlyWithoutHazeIsTheSmallestProgram) {
    VsGenTestResult r = VsGenTestRun(VsGenTestKey(0, 2, 0, 0), 0x2);
    EXPECT_TRUE(r.ok);
    const std::vector<uint32_t> golden = {0xFFFE0101,                         // vs_1_1
                                          0x0000001F, 0x80000000, 0x900F0000, // dcl_position v0
                                          0x00000014, 0xC00F0000, 0x90E40000,
                                          0xA0E40000, // m4x4 oPos, v0, c0
                                          0x0000FFFF};
    EXPECT_EQ(r.tokens, golden);
    EXPECT_EQ(r.consts, (std::vector<uint32_t>{5, 0 | 4 << 16}));
}

TEST(Dx9VsGen, DistanceHazeReadsTheViewDepthRow) {
    VsGenTestResult r = VsGenTestRun(VsGenTestKey(0, 0, 0, 0), 0x2);
    EXPECT_TRUE(r.ok);
    // Semantic 4 gets three registers, c4 to c6, although only the row in c6 is read. The fog
    // value is c7.w - r0.z * c7.z.
    const std::vector<uint32_t> golden = {
        0xFFFE0101,                                                 //
        0x0000001F, 0x80000000, 0x900F0000,                         // dcl_position v0
        0x00000014, 0xC00F0000, 0x90E40000, 0xA0E40000,             // m4x4 oPos, v0, c0
        0x00000009, 0x80040000, 0x90E40000, 0xA0E40006,             // dp4 r0.z, v0, c6
        0x00000004, 0xC00F0001, 0x81AA0000, 0xA0AA0007, 0xA0FF0007, // mad oFog, -r0.z, c7.z, c7.w
        0x0000FFFF};
    EXPECT_EQ(r.tokens, golden);
    EXPECT_EQ(r.consts, (std::vector<uint32_t>{5, 0 | 4 << 16, 4, 4 | 3 << 16, 52, 7 | 1 << 16}));
}

TEST(Dx9VsGen, LiteralsShareOneDefAfterTheSemanticConstants) {
    // World position (1.0), a missing word (0.0), then a scaled world position (0.5).
    VsGenTestResult r =
        VsGenTestRun(VsGenTestKey(0, 2, 0, 0), 0x2, {0x23C, DX9_TEXGEN_NONE, 0x43C});
    EXPECT_TRUE(r.ok);
    // Semantic constants end at c6, so the literals go to c7, each in the next free component in
    // order of first use: 1, 0, 0.5. A word with 0x200 writes xyz, the others xy, and the missing
    // word still writes zeros.
    const std::vector<std::string> listing = {
        "def c7, 1, 0, 0.5, 0",
        "dcl_position v0",
        "m4x4 oPos, v0, c0",
        "m4x3 r0.xyz, v0, c4",
        "mov r0.w, c7.x",
        "mov oT0.xyz, r0",
        "mov oT1.xy, c7.y",
        "mad r1.x, r0.x, c7.z, c7.z",
        "mad r1.y, -r0.y, c7.z, c7.z",
        "mov oT2.xy, r1",
    };
    EXPECT_EQ(r.lines, listing);
    EXPECT_EQ(VsGenTestCount(r.lines, "def c7, 1, 0, 0.5, 0"), 1u);
}

TEST(Dx9VsGen, SkinnedPositionAddressesOneBoneAtRegister53) {
    VsGenTestResult r =
        VsGenTestRun(VsGenTestKey(0, 0, 0, 0), VSGEN_TEST_SKIN | VsGenTestTex(1), {0x8000}, 14);
    EXPECT_TRUE(r.ok);
    // The index v1.z, scaled by c11.x, goes to a0.x and selects the three rows of one bone. The
    // skinned position then replaces v0 in r0, with w set to 1, and both the clip position and the
    // fog depth are taken from it.
    const std::vector<std::string> listing = {
        "def c11, 768, 1, 0, 0",      "dcl_position v0",
        "dcl_blendindices v1",        "dcl_texcoord v7",
        "mul r0.x, v1.z, c11.x",      "mov a0.x, r0.x",
        "m4x3 r0.xyz, v0, c53[a0.x]", "mov r0.w, c11.y",
        "m4x4 oPos, r0, c0",          "mov r1.xy, v7",
        "mov r1.zw, c11.y",           "dp4 r2.x, r1, c4",
        "dp4 r2.y, r1, c5",           "mov oT0.xy, r2",
        "dp4 r1.z, r0, c9",           "mad oFog, -r1.z, c10.z, c10.w",
    };
    EXPECT_EQ(r.lines, listing);
    // Bones: 14 of 3 registers, 53 to 94, whatever else the program uses.
    ASSERT_GE(r.consts.size(), 2u);
    bool bones = false;
    for (size_t i = 0; i + 1 < r.consts.size(); i += 2) {
        // This 53 is the semantic number of the bones; that their first register is also 53 is
        // checked separately.
        if (r.consts[i] == 53) {
            EXPECT_EQ(r.consts[i + 1], 53u | 42u << 16);
            bones = true;
        } else {
            // First register plus count is one past the end, so 53 still means that c52 is the
            // last one used.
            EXPECT_LE((r.consts[i + 1] & 0xFFFF) + (r.consts[i + 1] >> 16), 53u);
        }
    }
    EXPECT_TRUE(bones);
    EXPECT_EQ(VsGenTestCount(r.lines, "mul r0.x, v1.z, c11.x"), 1u);
    EXPECT_EQ(VsGenTestCount(r.lines, "mov a0.x, r0.x"), 1u);
    EXPECT_EQ(VsGenTestCount(r.lines, "m4x3 r0.xyz, v0, c53[a0.x]"), 1u);
}
TEST(Dx9VsGen, AllKeyFlagsWithHeightHazeAndBothLightKinds) {
    // Lit colour, dual lighting, facing term, half-Lambert and halving; two directional
    // lights (the second feeds the second colour), one point light, height haze.
    VsGenTestResult r = VsGenTestRun(VsGenTestKey(0x1F, 1, 1, 2), VSGEN_TEST_NORMAL | 0x2);
    EXPECT_TRUE(r.ok);
    // The first light adds to r4; the second and the point light add to r5. A directional term is
    // (d * 0.5 + 0.5) squared, so d = 0 gives 0.25. For the point light r6.w holds 1 / distance
    // until rcp turns it into the distance, so the falloff must be multiplied in before and the
    // range compared after. At the end min keeps the negative part of r5 and adds it to r4, and
    // both colours are halved. Fog is the smaller of the depth and height terms, but at least
    // r5.z.
    const std::vector<std::string> listing = {
        "def c20, 1, 0, 0.5, 0",
        "dcl_position v0",
        "dcl_normal v2",
        "m4x4 oPos, v0, c0",
        "m4x3 r0.xyz, v0, c4", // world position
        "mov r0.w, c20.x",
        "add r1.xyz, c7, -r0", // eye direction
        "dp3 r1.w, r1, r1",
        "rsq r1.w, r1.w",
        "mul r1.xyz, r1, r1.w",
        "m3x3 r2.xyz, v2, c4", // world normal
        "dp3 r2.w, r2, r2",
        "rsq r2.w, r2.w",
        "mul r2.xyz, r2, r2.w",
        "dp3 r3.x, r1, r2", // facing
        "mov r4, c20.y",
        "mov r5, c8",
        "dp3 r6.x, r2, -c9",
        "mad r6.x, r6.x, c20.z, c20.z",
        "mul r6.x, r6.x, r6.x",
        "mul r6.x, r6.x, r3.x",
        "mad r4, r6.x, c10, r4",
        "dp3 r6.x, r2, -c11",
        "mad r6.x, r6.x, c20.z, c20.z",
        "mul r6.x, r6.x, r6.x",
        "mul r6.x, r6.x, r3.x",
        "mad r5, r6.x, c12, r5",
        "add r6, c13, -r0", // point light
        "dp3 r6.w, r6, r6",
        "rsq r6.w, r6.w",
        "mul r6.xyz, r6, r6.w",
        "dp3 r7, r2, r6",
        "mul r7, r7, r3.x",
        "mul r7, r7, r6.w",
        "rcp r6.w, r6.w",
        "mul r7, r7, c13.w",
        "slt r8.x, r6.w, c14.w", // nothing at or beyond the range
        "mul r7, r7, r8.x",
        "mad r5, r7, c14, r5",
        "min r6, r5, c20.y",
        "add r6, r4, r6",
        "mul oD0, r6, c20.z",
        "mul oD1.xyz, r5, c20.z",
        "mov oD1.w, c20.x",
        "dp4 r4.z, r0, c17", // view depth from the world position
        "mad r5.x, -r4.z, c18.z, c18.w",
        "mad r5.y, -r0.z, c19.z, c19.w",
        "mov r5.w, c20.x",
        "mad r5.z, -r4.z, c19.y, r5.w",
        "min r5.x, r5.x, r5.y",
        "max oFog, r5.x, r5.z",
    };
    EXPECT_EQ(r.lines, listing);
    // Registers are given out without gaps in the order listed, from c0 to c19, which is why the
    // literals above are in c20.
    const std::vector<uint32_t> consts = {
        5, 0 | 4 << 16,  3,  4 | 3 << 16,  47, 7 | 1 << 16,  6,  8 | 1 << 16,  15, 9 | 1 << 16,
        7, 10 | 1 << 16, 16, 11 | 1 << 16, 8,  12 | 1 << 16, 31, 13 | 1 << 16, 23, 14 | 1 << 16,
        1, 15 | 3 << 16, 52, 18 | 1 << 16, 51, 19 | 1 << 16};
    EXPECT_EQ(r.consts, consts);
}

TEST(Dx9VsGen, ColourOutputsByFormatAndFlags) {
    // Each key has one directional light. Rows without a normal copy the vertex colour if there is
    // one and a literal otherwise. A wanted line must occur exactly once.
    struct Case {
        uint32_t flags, fvf;
        std::vector<std::string> want; // lines the program must have
        std::vector<std::string> never;
    } cases[] = {
        {0x0, VSGEN_TEST_NORMAL | 0x2, {}, {"mov oD0.w, c5.x"}},
        {0x1, VSGEN_TEST_DIFFUSE | 0x2, {"mov oD0, v5"}, {"mov oD1, v5"}},
        {0x3, VSGEN_TEST_DIFFUSE | 0x2, {"mov oD0, v5", "mov oD1, v5"}, {}},
        {0x3, 0x2, {"mov oD0, c4.x", "mov oD1, c4.x"}, {}},
        // Dual lighting, one directional light, no lit colour: the light is skipped.
        {0x2, VSGEN_TEST_NORMAL | 0x2, {"mov r0, c4", "mov oD1.xyz, r0"}, {"dp3 r1.x, r0, -c6"}},
        {0x11, VSGEN_TEST_NORMAL | 0x2, {"mul oD0.xyz, r0, c10.y"}, {"mov oD0.xyz, r0"}},
    };
    for (const Case& c : cases) {
        VsGenTestResult r = VsGenTestRun(VsGenTestKey(c.flags, 2, 0, 1), c.fvf);
        EXPECT_TRUE(r.ok);
        for (const std::string& line : c.want)
            EXPECT_EQ(VsGenTestCount(r.lines, line), 1u) << c.flags << " " << line;
        for (const std::string& line : c.never)
            EXPECT_EQ(VsGenTestCount(r.lines, line), 0u) << c.flags << " " << line;
        // Without flags no colour output may be written at all, a wider check than the single line
        // in the table.
        if (!c.flags) {
            for (const std::string& line : r.lines)
                EXPECT_EQ(line.find("oD"), std::string::npos) << line;
        }
    }
}

TEST(Dx9VsGen, KeysWhoseConstantsReachTheBonesAreRefused) {
    // Lights of both kinds and 3-D texture transforms, skinned or not: refused exactly
    // when the semantic registers pass 52, or, with bones at 53, the literal registers
    // after them do. The sweep must meet both limits exactly.
    bool semanticAtLimit = false, literalsAtLimit = false, literalsOnly = false;
    for (uint32_t skin = 0; skin < 2; ++skin) {
        // The loop number packs both light counts, 0 to 7 each: 10 is one point light and two
        // directional ones.
        for (uint32_t lights = 0; lights < 64; ++lights) {
            for (uint32_t transforms = 0; transforms <= 7; ++transforms) {
                std::vector<uint32_t> words;
                for (uint32_t i = 0; i < transforms; ++i)
                    words.push_back(0x10000 | 0x200 | i);
                uint32_t fvf = VSGEN_TEST_NORMAL | VsGenTestTex(7) | (skin ? VSGEN_TEST_SKIN : 0x2);
                VsGenTestResult r =
                    VsGenTestRun(VsGenTestKey(0x1, 1, lights >> 3, lights & 7), fvf, words);
                // One past the last semantic register. The bones are left out because they start
                // at 53 themselves.
                uint32_t semanticEnd = 0;
                for (size_t i = 0; i + 1 < r.consts.size(); i += 2) {
                    if (r.consts[i] != 53)
                        semanticEnd = std::max(semanticEnd, (r.consts[i + 1] & 0xFFFF) +
                                                                (r.consts[i + 1] >> 16));
                }
                uint32_t literalEnd = semanticEnd;
                for (const std::string& line : r.lines) {
                    if (line.rfind("def c", 0) == 0)
                        literalEnd = std::max(literalEnd, uint32_t(atoi(line.c_str() + 5)) + 1);
                }
                // Literals may go past c52 in a program without bones, as nothing lies there that
                // they could overwrite.
                bool fits = semanticEnd <= 53 && (!skin || literalEnd <= 53);
                EXPECT_EQ(r.ok, fits) << skin << " " << lights << " " << transforms;
                // These three record that the sweep met each limit exactly and had a key refused
                // for its literals alone. Without them the comparison above could pass while no
                // key came near a limit.
                semanticAtLimit |= semanticEnd == 53;
                literalsAtLimit |= skin && literalEnd == 53;
                literalsOnly |= skin && !r.ok && semanticEnd <= 53;
            }
        }
    }
    EXPECT_TRUE(semanticAtLimit);
    EXPECT_TRUE(literalsAtLimit);
    EXPECT_TRUE(literalsOnly);
}

TEST(Dx9VsGen, TextureCoordinateWords) {
    CGrLogCapture log;
    // View position (three components), the reflection vector, set 1 through a 2-D
    // transform, set 0 through three rows written whole, the eye in object space
    // (unhandled) and a set the vertex lacks.
    VsGenTestResult r =
        VsGenTestRun(VsGenTestKey(0, 2, 0, 0), VSGEN_TEST_NORMAL | 0x2 | VsGenTestTex(2),
                     {0x22C, 0x2028 | 0x200, 0x8001, 0x8100, 8, 3});
    EXPECT_TRUE(r.ok);
    // r1 points from the position to the eye, so r3 becomes 2 * (r1 . n) * n - r1, its mirror
    // image about the normal r2. The view position in r0 is computed once and serves the first two
    // words. A two-component set gets z and w of 1, so the last column of a transform still
    // counts. The unhandled word and the missing set write zeros.
    const std::vector<std::string> listing = {
        "def c13, 1, 0, 0, 0",
        "dcl_position v0",
        "dcl_normal v2",
        "dcl_texcoord v7",
        "dcl_texcoord1 v8",
        "m4x4 oPos, v0, c0",
        "m4x3 r0.xyz, v0, c4",
        "mov r0.w, c13.x",
        "mov oT0.xyz, r0",
        "dp3 r1.w, r0, r0",
        "rsq r1.w, r1.w",
        "mul r1.xyz, -r0, r1.w",
        "m3x3 r2.xyz, v2, c4",
        "dp3 r2.w, r2, r2",
        "rsq r2.w, r2.w",
        "mul r2.xyz, r2, r2.w",
        "dp3 r3, -r1, r2",
        "add r3, r3, r3",
        "mad r3.xyz, -r3, r2, -r1",
        "mov oT1.xyz, r3",
        "mov r3.xy, v8",
        "mov r3.zw, c13.x",
        "dp4 r4.x, r3, c7",
        "dp4 r4.y, r3, c8",
        "mov oT2.xy, r4",
        "mov r3.xy, v7",
        "mov r3.zw, c13.x",
        "dp4 r4.x, r3, c10",
        "dp4 r4.y, r3, c11",
        "dp4 r4.zw, r3, c12",
        "mov oT3, r4",
        "mov oT4.xy, c13.y",
        "mov oT5.xy, c13.y",
    };
    EXPECT_EQ(r.lines, listing);
    // Both transforms take three registers, although the 2-D one reads just c7 and c8.
    EXPECT_EQ(r.consts, (std::vector<uint32_t>{5, 0 | 4 << 16, 4, 4 | 3 << 16, 41, 7 | 3 << 16, 42,
                                               10 | 3 << 16}));
    // One message for six words: a set that the vertex lacks is replaced silently.
    ASSERT_EQ(log.Messages().size(), 1u);
    EXPECT_NE(log.Messages()[0].find("Unhandled vector / space combination 8, 0."),
              std::string::npos);
}

TEST(Dx9VsGen, TangentFrameDepthAndColourWords) {
    // The tangent-space eye vector asked for after the view-space one and twice more is
    // computed once; clip depth keeps the clip position; a colour word swaps x and w.
    VsGenTestResult r =
        VsGenTestRun(VsGenTestKey(0, 2, 0, 0), VSGEN_TEST_NORMAL | 0x2 | 0x70000,
                     {0x28, 0x218, 0x218, 13 | 0x200, 0x60000 | 0x1B, DX9_TEXGEN_NONE});
    EXPECT_TRUE(r.ok);
    // The frame vectors are unpacked first, by 2 * v - 1. The clip position goes through r3
    // because output registers cannot be read back and the depth is r3.z / r3.w. A fifth literal,
    // 0.5, does not fit in c11 and opens c12. Multiplying r7 by the rows c7 to c9 one at a time
    // applies the transposed matrix. The colour word reads 0, 0, 1, 1, swaps it to 1, 0, 1, 0 and
    // writes 1, 0.5, 1, 0.5; it uses no texture output, so the last word goes to oT4.
    const std::vector<std::string> listing = {
        "def c11, 2, -1, 1, 0",
        "def c12, 0.5, 0, 0, 0",
        "dcl_position v0",
        "dcl_normal v2",
        "dcl_tangent v3",
        "dcl_binormal v4",
        "mad r0.xyz, v3, c11.x, c11.y",
        "mad r1.xyz, v4, c11.x, c11.y",
        "mad r2.xyz, v2, c11.x, c11.y",
        "m4x4 r3, v0, c0",
        "mov oPos, r3",
        "m4x3 r4.xyz, v0, c4",
        "mov r4.w, c11.z",
        "dp3 r5.w, r4, r4",
        "rsq r5.w, r5.w",
        "mul r5.xyz, -r4, r5.w",
        "mov oT0.xy, r5",
        "m4x3 r6.xyz, v0, c7",
        "mov r6.w, c11.z",
        "add r7.xyz, c10, -r6",
        "dp3 r7.w, r7, r7",
        "rsq r7.w, r7.w",
        "mul r7.xyz, r7, r7.w",
        "mul r9, r7.x, c7",
        "mad r9, r7.y, c8, r9",
        "mad r9, r7.z, c9, r9",
        "dp3 r8.x, r0, -r9",
        "dp3 r8.y, r1, -r9",
        "dp3 r8.z, r2, -r9",
        "dp3 r8.w, r8, r8",
        "rsq r8.w, r8.w",
        "mul r8.xyz, r8, r8.w",
        "mov oT1.xyz, r8",
        "mov oT2.xyz, r8",
        "rcp r9.y, r3.w",
        "mul r9.x, r3.z, r9.y",
        "mov oT3.xyz, r9",
        "mov r9.xy, c11.w",
        "mov r9.zw, c11.z",
        "mad oD0, r9.wyzx, c12.x, c12.x",
        "mov oT4.xy, c11.w",
    };
    EXPECT_EQ(r.lines, listing);
}
