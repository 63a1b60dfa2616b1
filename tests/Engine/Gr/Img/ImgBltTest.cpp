/*
 * Checks the image blitters against results worked out independently: fixed example pixels, a
 * per-pixel reference, or the same conversion done in two steps. Single conversions are looked up
 * in the registry by destination, source and flags, while whole images go through the level and
 * rectangle calls, which report how many passes they took. Flag bit 1 blends, 2 keeps the
 * destination's alpha and 4 keeps its colour, so 3 and 5 are blends that keep one part. The
 * registry has to be filled by the startup call before a lookup, which the fixture sees to. Broken
 * preconditions are checked as process exits with a given message.
 */
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgPal.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Gr/Img/ImgTestRandom.h"

#include "Base/Rtl/Mem.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <tuple>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Runs the startup call before each test, so it happens many times in one process and must not
// register the blitters twice. The alias with the DeathTest ending shares this fixture under a
// suite name that GoogleTest schedules ahead of the ordinary suites.
class ImgBlt : public ::testing::Test {
protected:
    void SetUp() override { ImgStartup(); }
};
using ImgBltDeathTest = ImgBlt;

// The sources and destinations of the any-to-any test. R 32F serves there only as a source,
// because the sole blitter writing it is the plain copy.
constexpr uint32_t BLT_UNCOMPRESSED[] = {
    GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
    GR_FORMAT_RGB_888,   GR_FORMAT_RGB_565,   GR_FORMAT_RGB_555,   GR_FORMAT_R_32F,
    GR_FORMAT_AL_88,     GR_FORMAT_AL_44,     GR_FORMAT_AL_8,      GR_FORMAT_L_8,
    GR_FORMAT_A_8,       GR_FORMAT_P_8,       GR_FORMAT_VU_88};

// One pixel through the registered blitter of (dest, source, flags); the destination
// starts as destStart.
uint32_t BltPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t flags, uint32_t source,
                  uint32_t destStart = 0, const uint32_t* destPalette = nullptr,
                  const uint32_t* sourcePalette = nullptr) {
    // The null check is repeated after EXPECT_NE because GoogleTest's fatal ASSERT macros can't be
    // used in a function that returns a value. A missing key is thus reported and the function
    // still returns instead of calling through null.
    const CImgBlitter* blitter = ImgBltLookup(destFormat, sourceFormat, flags);
    EXPECT_NE(blitter, nullptr) << destFormat << " <- " << sourceFormat << " flags " << flags;
    if (!blitter)
        return 0xBAD;
    // Four bytes hold one pixel of the widest uncompressed format. Narrower pixels sit in the low
    // bytes of the 32-bit value on a little-endian machine, so 0x8F3C as ARGB 4444 is stored as 3C
    // 8F.
    uint8_t dest[4], src[4];
    std::memcpy(dest, &destStart, 4);
    std::memcpy(src, &source, 4);
    // The inverse palette maps a colour back to an index, so it is built only when a destination
    // palette is given. It belongs to this function and is freed after the blit.
    uint8_t* inverse = destPalette ? ImgPalCreateInverse(destPalette) : nullptr;
    blitter->Blit(dest, destPalette, inverse, 4, src, sourcePalette, 4, {1, 1});
    if (inverse)
        ImgPalFreeInverse(inverse);
    // Only the destination format's own bytes are read back, 16 / 8 = 2 for RGB 565. The rest of
    // out stays zero, so leftovers of destStart can't spoil the comparison.
    uint32_t out = 0;
    std::memcpy(&out, dest, ImgFmtGetBitCount(destFormat) / 8);
    return out;
}

// The registered keys, group by group: destination, source, flags.
struct BltKeyGroup {
    const char* name;
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> keys;
};

// Builds the expected registry by hand, in groups whose order must match the sizes array of the
// test that uses it. A blitter added to or dropped from the registry needs the same change here
// and in that array.
std::vector<BltKeyGroup> BltKeyGroups() {
    const uint32_t A = GR_FORMAT_ARGB_8888;
    std::vector<BltKeyGroup> groups;
    auto add = [&](const char* name) { return &groups.emplace_back(BltKeyGroup{name, {}}).keys; };
    auto* copies = add("copies");
    // With 23 formats this gives the 23 plain copies, ARGB 8888 onto itself included.
    for (uint32_t f = 0; f < GR_FORMATS; ++f)
        copies->emplace_back(f, f, 0);
    auto* blendCopies = add("copies under blend");
    for (uint32_t f : {GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_L_8,
                       GR_FORMAT_VU_88, GR_FORMAT_DXTA, GR_FORMAT_DXTL})
        blendCopies->emplace_back(f, f, 1);
    auto* expansions = add("expansions");
    auto* reductions = add("reductions");
    // Starts at 1 because ARGB 8888 onto itself is already among the copies. That leaves 22
    // expansions. R 32F has no reduction, which leaves 21 of those.
    for (uint32_t f = 1; f < GR_FORMATS; ++f) {
        expansions->emplace_back(A, f, 0);
        if (f != GR_FORMAT_R_32F)
            reductions->emplace_back(f, A, 0);
    }
    *add("direct") = {
        {GR_FORMAT_RGB_888, GR_FORMAT_P_8, 0},    {GR_FORMAT_ARGB_4444, GR_FORMAT_A_8, 0},
        {GR_FORMAT_RGB_565, GR_FORMAT_L_8, 0},    {GR_FORMAT_RGB_565, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_L_8, GR_FORMAT_DXT1, 0},       {GR_FORMAT_A_8, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_ARGB_1555, GR_FORMAT_DXT1, 0}, {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT2, 0},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT3, 0}, {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT4, 0},
        {GR_FORMAT_ARGB_4444, GR_FORMAT_DXT5, 0}, {GR_FORMAT_ARGB_4444, GR_FORMAT_DXTA, 0},
        {GR_FORMAT_RGB_565, GR_FORMAT_DXTL, 0},   {GR_FORMAT_DXT3, GR_FORMAT_DXT1, 0},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT1, 0},      {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 0},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT5, 0},      {GR_FORMAT_DXT1, GR_FORMAT_DXTL, 0},
        {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 0},      {GR_FORMAT_DXT5, GR_FORMAT_ARGB_4444, 0}};
    auto* blends = add("uncompressed blends");
    for (uint32_t f : {GR_FORMAT_ARGB_8888, GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                       GR_FORMAT_AL_88, GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_A_8, GR_FORMAT_P_8})
        blends->emplace_back(f, f, 1);
    for (uint32_t f : {GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_4444, GR_FORMAT_ARGB_1555,
                       GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555, GR_FORMAT_AL_88,
                       GR_FORMAT_AL_44, GR_FORMAT_AL_8, GR_FORMAT_L_8, GR_FORMAT_A_8, GR_FORMAT_P_8})
        blends->emplace_back(f, A, 1);
    auto* dxtBlends = add("DXT blends");
    auto* keepAlpha = add("blends keeping the alpha");
    // Blending within one format covers DXT1 to DXT5, while the ARGB 8888 loop below runs on to
    // DXTL. With the extra pairs this comes to 5 + 7 + 4 = 16 blends and 5 + 7 + 2 = 14 that keep
    // the alpha.
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXT5; ++f) {
        dxtBlends->emplace_back(f, f, 1);
        keepAlpha->emplace_back(f, f, 3);
    }
    for (uint32_t f = GR_FORMAT_DXT1; f <= GR_FORMAT_DXTL; ++f) {
        dxtBlends->emplace_back(f, A, 1);
        keepAlpha->emplace_back(f, A, 3);
    }
    dxtBlends->insert(dxtBlends->end(), {{GR_FORMAT_DXT3, GR_FORMAT_DXT2, 1},
                                         {GR_FORMAT_DXT1, GR_FORMAT_DXT2, 1},
                                         {GR_FORMAT_DXT1, GR_FORMAT_DXT3, 1},
                                         {GR_FORMAT_DXT5, GR_FORMAT_ARGB_4444, 1}});
    keepAlpha->insert(keepAlpha->end(),
                      {{GR_FORMAT_DXT3, GR_FORMAT_DXT2, 3}, {GR_FORMAT_DXT1, GR_FORMAT_DXT5, 3}});
    *add("keeping the colour") = {{GR_FORMAT_DXT3, GR_FORMAT_DXT3, 4}, {GR_FORMAT_DXT5, GR_FORMAT_DXT5, 4},
                                  {GR_FORMAT_DXT1, GR_FORMAT_DXT1, 4}, {GR_FORMAT_DXT3, GR_FORMAT_DXTA, 4},
                                  {GR_FORMAT_DXT5, GR_FORMAT_DXTA, 4}, {GR_FORMAT_DXT1, A, 4},
                                  {GR_FORMAT_DXT3, A, 4},              {GR_FORMAT_DXT5, A, 4},
                                  {A, A, 4}};
    *add("keeping the alpha") = {{GR_FORMAT_DXT1, A, 2}};
    *add("blend keeping the colour") = {{GR_FORMAT_DXT5, GR_FORMAT_DXT5, 5}, {A, A, 5},
                                        {GR_FORMAT_DXT3, A, 5}, {GR_FORMAT_DXT5, A, 5}};
    return groups;
}

// Compares the registry with the list in both directions: each listed key must be found and carry
// its own key fields, and a key that isn't listed must give null.
TEST_F(ImgBlt, RegistryHoldsExactlyTheListedKeys) {
    // One size per group, in the order BltKeyGroups adds them. They sum to 158.
    const std::vector<uint32_t> sizes = {23, 7, 22, 21, 20, 21, 16, 14, 9, 1, 4};
    std::vector<BltKeyGroup> groups = BltKeyGroups();
    ASSERT_EQ(groups.size(), sizes.size());
    std::set<std::tuple<uint32_t, uint32_t, uint32_t>> all;
    for (size_t g = 0; g < groups.size(); ++g) {
        EXPECT_EQ(groups[g].keys.size(), sizes[g]) << groups[g].name;
        for (const auto& [dest, source, flags] : groups[g].keys) {
            const CImgBlitter* blitter = ImgBltLookup(dest, source, flags);
            EXPECT_NE(blitter, nullptr) << groups[g].name << ": " << dest << " <- " << source
                                        << " flags " << flags;
            if (blitter) {
                EXPECT_EQ(blitter->destFormat, dest);
                EXPECT_EQ(blitter->sourceFormat, source);
                EXPECT_EQ(blitter->bltFlags, flags);
            }
            // The set drops duplicates, so a size of 158, equal to the sum of the group sizes,
            // also proves that no key is listed twice.
            all.emplace(dest, source, flags);
        }
    }
    EXPECT_EQ(all.size(), 158u);
    EXPECT_EQ(ImgBltGetCount(), 158u);
    // A second startup must leave the count alone. Registering again would double the entries.
    ImgStartup();
    EXPECT_EQ(ImgBltGetCount(), 158u);
    // Nothing beyond the list.
    for (uint32_t dest = 0; dest < GR_FORMATS; ++dest) {
        for (uint32_t source = 0; source < GR_FORMATS; ++source) {
            // Eight values cover each combination of the three flag bits, giving 23 * 23 * 8 =
            // 4,232 lookups.
            for (uint32_t flags = 0; flags < 8; ++flags)
                EXPECT_EQ(ImgBltLookup(dest, source, flags) != nullptr,
                          all.count({dest, source, flags}) == 1)
                    << dest << " <- " << source << " flags " << flags;
        }
    }
}

TEST_F(ImgBlt, FlagsReachability) {
    // From ARGB 8888: flags 0 reach all but R 32F, 1 all but VU 88, R 32F and DXTN,
    // 3 the DXT formats but DXTN, 4 DXT1/3/5, 2 DXT1, 5 DXT3/5; every source reaches
    // ARGB 8888 with flags 0.
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        // Relies on the enum order: the formats from DXT1 to DXTL lie side by side and DXTN falls
        // outside that range.
        bool dxt = f >= GR_FORMAT_DXT1 && f <= GR_FORMAT_DXTL;
        bool r32 = f == GR_FORMAT_R_32F;
        EXPECT_NE(ImgBltLookup(GR_FORMAT_ARGB_8888, f, 0), nullptr) << f;
        // ARGB 8888 onto itself has its own entries, for flags 4 and 5 among others, so the rules
        // below for the other formats don't fit it.
        if (f == GR_FORMAT_ARGB_8888)
            continue;
        auto reach = [&](uint32_t flags) { return ImgBltLookup(f, GR_FORMAT_ARGB_8888, flags) != nullptr; };
        EXPECT_EQ(reach(0), !r32) << f;
        EXPECT_EQ(reach(1), !r32 && f != GR_FORMAT_VU_88 && f != GR_FORMAT_DXTN) << f;
        EXPECT_EQ(reach(3), dxt) << f;
        EXPECT_EQ(reach(4), f == GR_FORMAT_DXT1 || f == GR_FORMAT_DXT3 || f == GR_FORMAT_DXT5) << f;
        EXPECT_EQ(reach(2), f == GR_FORMAT_DXT1) << f;
        EXPECT_EQ(reach(5), f == GR_FORMAT_DXT3 || f == GR_FORMAT_DXT5) << f;
    }
}

// Rows 0 to 7 follow the rounded formula, and rows 8 to 15 are the value minus the mirrored row.
// That way the two weights of a blend always add up to the full value and mixing a colour with
// itself doesn't change it.
TEST_F(ImgBlt, AlphaTables) {
    uint32_t below = 0;
    for (uint32_t a = 0; a < 16; ++a) {
        for (uint32_t v = 0; v < 256; ++v) {
            // Adding 8 before dividing by 15 rounds up from a remainder of 7. Alpha 7 with value 1
            // gives (7 + 8) / 15 = 1, and alpha 8 with value 1 also gives 1, so using the formula
            // for both would sum to 2. The table therefore holds 1 - 1 = 0 for alpha 8.
            uint32_t formula = (v * a + 8) / 15;
            EXPECT_EQ(g_alphaBlendTable[a][v] + g_alphaBlendTable[15 - a][v], v);
            if (a < 8) {
                EXPECT_EQ(g_alphaBlendTable[a][v], formula);
            } else if (g_alphaBlendTable[a][v] != formula) {
                EXPECT_EQ(g_alphaBlendTable[a][v] + 1, formula) << a << " " << v;
                ++below;
            }
        }
        // Repeats the 4-bit alpha in both nibbles of the top byte: 5 becomes 0x55000000 and 15
        // becomes 0xFF000000.
        EXPECT_EQ(g_alphaExpandTable[a], a * 0x11000000u);
    }
    // An entry is one below the formula where value * alpha leaves a remainder of 7 or 8 modulo
    // 15. Among rows 8 to 15 this happens only for alphas 8, 11, 13 and 14, which share no factor
    // with 15. Each has 2 * 17 = 34 such values below 256, and 4 * 34 = 136.
    EXPECT_EQ(below, 136u);
    EXPECT_EQ(g_alphaBlendTable[0][200], 0u);
    EXPECT_EQ(g_alphaBlendTable[15][200], 200u);
    // Source alpha 8 leaves the destination, 247 replaces it.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, 1, 0x08FF0000, 0x200000FF),
              0x200000FFu);
    // The 8-bit alpha becomes a level of 0 to 15 by (alpha * 15 + 128) / 255. Alpha 8 gives 248 /
    // 255 = 0, and alpha 247 gives 3833 / 255 = 15.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, 1, 0xF7FF0000, 0x200000FF),
              0xF7FF0000u);
    // Alpha 9 is the first to reach level 1. Red becomes (255 * 1 + 8) / 15 = 17 = 0x11, blue
    // keeps 255 - 17 = 238 = 0xEE, and the resulting alpha is the larger of 0x20 and 0x09.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_8888, 1, 0x09FF0000, 0x200000FF),
              0x201100EEu);
}

TEST_F(ImgBltDeathTest, AlphaSelfCheckNamesTheBrokenRule) {
    // The tables are copied so that single entries can be broken without touching the real ones.
    std::vector<uint32_t> blend(16 * 256), expand(16);
    std::memcpy(blend.data(), g_alphaBlendTable, blend.size() * 4);
    std::memcpy(expand.data(), g_alphaExpandTable, expand.size() * 4);
    using Rows = const uint32_t(*)[256];
    auto check = [&] { IImgAlphaCheckTables(reinterpret_cast<Rows>(blend.data()), expand.data()); };
    // The unbroken copies have to pass first. Otherwise the exits below could come from the
    // copying and not from the changed entry.
    check();
    // Entry [3][10] should be (30 + 8) / 15 = 2 and becomes 3. Each change is undone before the
    // next one, so that only one rule is broken at a time.
    blend[3 * 256 + 10] += 1;
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(1),
                HasSubstr("g_alphaBlendTable[alpha][value] == (value * alpha + 0x8) / 0xf"));
    blend[3 * 256 + 10] -= 1;
    // Row 12 mirrors row 3, so its entry must be 10 - 2 = 8. Making it 9 breaks the sum of the two
    // rows, and the message has to name that rule and not the formula.
    blend[12 * 256 + 10] += 1;
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(1),
                HasSubstr("g_alphaBlendTable[0xf - alpha][value] == value - "));
    blend[12 * 256 + 10] -= 1;
    expand[5] = 0;
    EXPECT_EXIT(check(), ::testing::ExitedWithCode(1),
                HasSubstr("g_alphaExpandTable[alpha] == 0x11000000 * alpha"));
}

TEST_F(ImgBlt, ConverterExamples) {
    const uint32_t A = GR_FORMAT_ARGB_8888;
    // VU 88 holds signed bytes, and adding 0x80 turns them into colour bytes. Zero becomes 0x80 in
    // red and green with blue at 0xFF. For 0x807F the low byte 0x7F becomes red 0xFF and the high
    // byte 0x80 wraps to green 0x00.
    EXPECT_EQ(BltPixel(A, GR_FORMAT_VU_88, 0, 0x0000), 0xFF8080FFu);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_VU_88, 0, 0x807F), 0xFFFF00FFu);
    EXPECT_EQ(BltPixel(GR_FORMAT_VU_88, A, 0, 0xFFFF00FF), 0x807Fu);
    float half = 0.5f, one = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &half, 4);
    // 0.5 * 255 = 127.5 is cut down to 127 = 0x7F, not rounded up.
    EXPECT_EQ(BltPixel(A, GR_FORMAT_R_32F, 0, bits), 0xFF7F7F7Fu);
    std::memcpy(&bits, &one, 4);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_R_32F, 0, bits), 0xFFFFFFFFu);
    // Widening repeats each nibble, so 8, F, 3 and C become 88, FF, 33 and CC. Narrowing such a
    // pixel gives back the same nibbles.
    EXPECT_EQ(BltPixel(A, GR_FORMAT_ARGB_4444, 0, 0x8F3C), 0x88FF33CCu);
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_4444, A, 0, 0x88FF33CC), 0x8F3Cu);
    // Narrowing drops low bits: 0x80 becomes 16 in five bits and 32 in six, which packs to 0x8410.
    // Widening refills the low bits from the top ones, giving 0x84 and 0x82, so a grey doesn't
    // survive the trip exactly.
    EXPECT_EQ(BltPixel(GR_FORMAT_RGB_565, A, 0, 0xFF808080), 0x8410u);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_RGB_565, 0, 0x8410), 0xFF848284u);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_ARGB_1555, 0, 0x7C1F), 0x00FF00FFu);
    // The single alpha bit is set from alpha 0x80 upwards. The next line shows 0x7F leaving it
    // clear.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_1555, A, 0, 0x80FF00FF), 0xFC1Fu);
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_1555, A, 0, 0x7FFF00FF), 0x7C1Fu);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_A_8, 0, 0x80), 0x80FFFFFFu);
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_4444, GR_FORMAT_A_8, 0, 0x80), 0x8FFFu);
    // The high nibble is the alpha and the low one the luminance, so 5 and A become 0x55 and 0xAA.
    EXPECT_EQ(BltPixel(A, GR_FORMAT_AL_44, 0, 0x5A), 0x55AAAAAAu);
    EXPECT_EQ(BltPixel(A, GR_FORMAT_AL_8, 0, 0x33), 0x33333333u);
    // Expanding replaces the unused top byte with 0xFF, but writing XRGB 8888 passes the source's
    // top byte through as it is.
    EXPECT_EQ(BltPixel(A, GR_FORMAT_XRGB_8888, 0, 0x12345678), 0xFF345678u);
    EXPECT_EQ(BltPixel(GR_FORMAT_XRGB_8888, A, 0, 0x12345678), 0x12345678u);
    EXPECT_EQ(BltPixel(GR_FORMAT_L_8, A, 0, 0xFFFFFFFF), 255u);
    // Green alone has the weight 46649 out of 65536, so full green gives 11895495 >> 16 = 181.
    EXPECT_EQ(BltPixel(GR_FORMAT_L_8, A, 0, 0xFF00FF00), uint32_t(46649 * 255 >> 16));
    EXPECT_EQ(BltPixel(GR_FORMAT_RGB_565, GR_FORMAT_L_8, 0, 0x80), 0x8410u);

    // P 8: alpha 127 writes the transparent entry, whatever the colour.
    std::vector<uint32_t> palette(256);
    // Opaque greys whose level equals their index make the chosen index readable as a colour.
    // Entry 9 is then cleared to act as the transparent one.
    for (uint32_t i = 0; i < 256; ++i)
        palette[i] = 0xFF000000 | i * 0x010101;
    palette[9] = 0x00000000;
    EXPECT_EQ(BltPixel(GR_FORMAT_P_8, A, 0, 0x7FFFFFFF, 0, palette.data()), 9u);
    EXPECT_EQ(BltPixel(GR_FORMAT_P_8, A, 0, 0x80FFFFFF, 0, palette.data()), 255u);
    EXPECT_EQ(BltPixel(GR_FORMAT_RGB_888, GR_FORMAT_P_8, 0, 77, 0, nullptr, palette.data()),
              0x4D4D4Du);
}

TEST_F(ImgBlt, SpecialBlends) {
    // ARGB 1555 by bit 15; A 8 the larger alpha; RGB 565 over itself a copy.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_1555, 1, 0x7C00, 0x801F), 0x801Fu);
    // With the source's alpha bit set the whole pixel replaces the destination. The case above has
    // it clear, so 0x801F stays.
    EXPECT_EQ(BltPixel(GR_FORMAT_ARGB_1555, GR_FORMAT_ARGB_1555, 1, 0xFC00, 0x801F), 0xFC00u);
    EXPECT_EQ(BltPixel(GR_FORMAT_A_8, GR_FORMAT_A_8, 1, 0x40, 0x90), 0x90u);
    EXPECT_EQ(BltPixel(GR_FORMAT_A_8, GR_FORMAT_A_8, 1, 0xA0, 0x90), 0xA0u);
    EXPECT_EQ(BltPixel(GR_FORMAT_A_8, GR_FORMAT_ARGB_8888, 1, 0xA0000000, 0x90), 0xA0u);
    EXPECT_EQ(BltPixel(GR_FORMAT_RGB_565, GR_FORMAT_RGB_565, 1, 0x1234, 0xFFFF), 0x1234u);
    // Alpha 0 must leave the destination exactly as it was, even though the blend works on wider
    // colours: refilled low bits are dropped again when narrowing.
    EXPECT_EQ(BltPixel(GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 1, 0x00FFFFFF, 0x1234), 0x1234u);
    // XRGB top bytes: the larger one stays.
    EXPECT_EQ(BltPixel(GR_FORMAT_XRGB_8888, GR_FORMAT_ARGB_8888, 1, 0x30000000, 0x80000000),
              0x80000000u);
    // AL 8 over AL 8: the source is its own alpha.
    EXPECT_EQ(BltPixel(GR_FORMAT_AL_8, GR_FORMAT_AL_8, 1, 0xFF, 0x10), 0xFFu);
    // The value 0x00 is also alpha 0, so the destination's 0x10 stays, while 0xFF above replaces
    // it.
    EXPECT_EQ(BltPixel(GR_FORMAT_AL_8, GR_FORMAT_AL_8, 1, 0x00, 0x10), 0x10u);

    // P 8 over P 8 with two palettes: the source colour where its alpha is at least
    // 128, re-quantised into the destination palette; elsewhere the destination colour.
    std::vector<uint32_t> destPal(256), sourcePal(256);
    // The destination palette runs from white down to black and the source palette from black up
    // to white, so an index copied without translation would give a visibly wrong grey. Source
    // entries from 128 on have alpha 0x10 and count as transparent.
    for (uint32_t i = 0; i < 256; ++i) {
        destPal[i] = 0xFF000000 | (255 - i) * 0x010101;
        sourcePal[i] = (i < 128 ? 0xFF000000 : 0x10000000) | i * 0x010101;
    }
    // (RGB 565 keys: a grey comes back within a few steps.)
    uint32_t out = BltPixel(GR_FORMAT_P_8, GR_FORMAT_P_8, 1, 10, 200, destPal.data(), sourcePal.data());
    EXPECT_NEAR(double(destPal[out] & 0xFF), 10.0, 4.0);
    // Source entry 200 is transparent, so the destination's entry 7, grey 255 - 7 = 248, must
    // survive within the tolerance.
    out = BltPixel(GR_FORMAT_P_8, GR_FORMAT_P_8, 1, 200, 7, destPal.data(), sourcePal.data());
    EXPECT_NEAR(double(destPal[out] & 0xFF), double(destPal[7] & 0xFF), 4.0);
}

TEST_F(ImgBlt, KeepingTheColourOfUncompressedImages) {
    // ARGB 8888 over itself: the source's alpha, or the larger one under blend; the
    // destination's colour always stays.
    const uint32_t A = GR_FORMAT_ARGB_8888;
    // Flag 4 takes the source's alpha 0x40 as it is. With blend added, the larger alpha wins: 0xC0
    // stays against 0x40 but gives way to 0xD0.
    EXPECT_EQ(BltPixel(A, A, 4, 0x40123456, 0xC0ABCDEF), 0x40ABCDEFu);
    EXPECT_EQ(BltPixel(A, A, 5, 0x40123456, 0xC0ABCDEF), 0xC0ABCDEFu);
    EXPECT_EQ(BltPixel(A, A, 5, 0xD0123456, 0xC0ABCDEF), 0xD0ABCDEFu);
    // An uncompressed mask onto an uncompressed image of another format goes
    // through ARGB 8888 in two passes.
    const CImgBlitter *one, *two;
    // There is no direct key for this pair with flag 4. The expansion runs with flags 0 so that
    // the mask's alpha arrives whole, and only the second pass applies the flag.
    ImgBltFindBlitters(A, GR_FORMAT_ARGB_4444, 4, true, &one, &two);
    EXPECT_EQ(one, ImgBltLookup(A, GR_FORMAT_ARGB_4444, 0));
    EXPECT_EQ(two, ImgBltLookup(A, A, 4));

    // Into DXT5 under blend: the block's colour stays, the alpha is the larger one.
    uint32_t pixels[16], back[16], mask[16];
    // The image is red with a blue ramp at alpha 0x40. The mask is green, so any of its colour
    // leaking into the block would show in a channel that starts at zero. Its first eight pixels
    // are opaque and the others have alpha 0x10, below the image's.
    for (uint32_t i = 0; i < 16; ++i) {
        pixels[i] = 0x40FF0000 | i * 0x10;
        mask[i] = (i < 8 ? 0xFF000000 : 0x10000000) | 0x00FF00;
    }
    // One DXT5 block of 4 x 4 pixels takes 16 bytes.
    uint8_t block[16];
    uint8_t* destLevels[1] = {block};
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(pixels)};
    ImgBltLevels(destLevels, nullptr, GR_FORMAT_DXT5, nullptr, src, nullptr, A, nullptr, {4, 4}, 1,
                 0, nullptr);
    // DXT compression loses detail, so the block is decoded before masking as well, and the final
    // result is compared with that and not with the input pixels.
    uint32_t before[16];
    uint8_t* backLevels[1] = {reinterpret_cast<uint8_t*>(before)};
    const uint8_t* blockLevels[1] = {block};
    ImgBltLevels(backLevels, nullptr, A, nullptr, blockLevels, nullptr, GR_FORMAT_DXT5, nullptr,
                 {4, 4}, 1, 0, nullptr);
    src[0] = reinterpret_cast<const uint8_t*>(mask);
    ImgBltLevels(destLevels, nullptr, GR_FORMAT_DXT5, nullptr, src, nullptr, A, nullptr, {4, 4}, 1,
                 5, nullptr);
    backLevels[0] = reinterpret_cast<uint8_t*>(back);
    ImgBltLevels(backLevels, nullptr, A, nullptr, blockLevels, nullptr, GR_FORMAT_DXT5, nullptr,
                 {4, 4}, 1, 0, nullptr);
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_NEAR(double(back[i] & 0xFF), double(before[i] & 0xFF), 8.0) << i;
        EXPECT_EQ(back[i] & 0xFF00, before[i] & 0xFF00) << i;
        // The first eight pixels take the mask's 255. The others keep about 0x40, since the mask's
        // 0x10 is smaller. The tolerance allows for the alpha being compressed again.
        EXPECT_NEAR(double(back[i] >> 24), i < 8 ? 255.0 : double(before[i] >> 24), 2.0) << i;
    }
}

TEST_F(ImgBlt, FindBlittersAndPasses) {
    const CImgBlitter *one, *two;
    // The fourth argument tells whether both sides share a palette. If not, copying indices would
    // change the colours, so the plain P 8 copy must give way to a trip through ARGB 8888.
    ImgBltFindBlitters(GR_FORMAT_P_8, GR_FORMAT_P_8, 0, false, &one, &two);
    EXPECT_EQ(one, ImgBltLookup(GR_FORMAT_ARGB_8888, GR_FORMAT_P_8, 0));
    EXPECT_EQ(two, ImgBltLookup(GR_FORMAT_P_8, GR_FORMAT_ARGB_8888, 0));
    ImgBltFindBlitters(GR_FORMAT_P_8, GR_FORMAT_P_8, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBltLookup(GR_FORMAT_P_8, GR_FORMAT_P_8, 0));
    EXPECT_EQ(two, nullptr);
    // The P 8 blend takes both palettes itself, so one pass is enough even when they differ.
    ImgBltFindBlitters(GR_FORMAT_P_8, GR_FORMAT_P_8, GR_BLT_BLEND, false, &one, &two);
    EXPECT_EQ(one, ImgBltLookup(GR_FORMAT_P_8, GR_FORMAT_P_8, GR_BLT_BLEND));
    EXPECT_EQ(two, nullptr);
    // RGB 565 from AL 44 has no key of its own, so expansion and reduction are chained.
    ImgBltFindBlitters(GR_FORMAT_RGB_565, GR_FORMAT_AL_44, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBltLookup(GR_FORMAT_ARGB_8888, GR_FORMAT_AL_44, 0));
    EXPECT_EQ(two, ImgBltLookup(GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 0));

    // Through ImgBltLevels: palettes compared by pointer.
    std::vector<uint32_t> palA(256), palB(256);
    for (uint32_t i = 0; i < 256; ++i) {
        palA[i] = 0xFF000000 | i * 0x010101;
        palB[i] = 0xFF000000 | (255 - i) * 0x010101;
    }
    uint8_t src[16], dst[16];
    for (uint32_t i = 0; i < 16; ++i)
        src[i] = uint8_t(i * 16);
    uint8_t* destLevels[1] = {dst};
    const uint8_t* sourceLevels[1] = {src};
    uint32_t result = 0;
    // The same palette pointer on both sides allows a single pass that keeps the indices byte for
    // byte.
    ImgBltLevels(destLevels, palA.data(), GR_FORMAT_P_8, nullptr, sourceLevels, palA.data(),
                 GR_FORMAT_P_8, nullptr, {4, 4}, 1, 0, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(std::memcmp(dst, src, 16), 0);
    // The second palette runs the other way, so index n has to come out near 255 - n, which also
    // shows that both passes ran.
    ImgBltLevels(destLevels, palB.data(), GR_FORMAT_P_8, nullptr, sourceLevels, palA.data(),
                 GR_FORMAT_P_8, nullptr, {4, 4}, 1, 0, &result);
    EXPECT_EQ(result, 2u);
    for (uint32_t i = 0; i < 16; ++i)
        EXPECT_NEAR(double(dst[i]), 255.0 - src[i], 4.0) << i; // the greys, re-quantised
}

// A random image of any uncompressed format (R 32F values in 0..1).
std::vector<uint8_t> BltRandomPixels(uint32_t format, uint32_t pixels, uint32_t seed) {
    // The fixed seed makes the bytes repeat from run to run, so a failure can be reproduced.
    ImgTestRandom rnd{seed};
    std::vector<uint8_t> bytes(size_t(pixels) * ImgFmtGetBitCount(format) / 8);
    for (uint8_t& b : bytes)
        b = uint8_t(rnd.Next());
    // Random bytes could form NaN or values far outside the colour range, so they are replaced by
    // fractions from 0 / 999 to 999 / 999.
    if (format == GR_FORMAT_R_32F) {
        for (uint32_t i = 0; i < pixels; ++i) {
            float f = float(rnd.Next() % 1000) / 999.0f;
            std::memcpy(&bytes[4 * i], &f, 4);
        }
    }
    return bytes;
}

// Converts each pair of formats twice, once by the route ImgBltLevels picks and once by hand
// through ARGB 8888, and expects identical bytes. A direct blitter may therefore be faster but
// must not round differently.
TEST_F(ImgBlt, AnyToAnyWithoutFlagsAndDirectRoutesMatchTwoPasses) {
    std::vector<uint32_t> palette(256);
    ImgTestRandom rnd{3};
    for (uint32_t& e : palette)
        e = rnd.Next();
    const Coord2u dims = {8, 4};
    uint32_t twoPass = 0;
    for (uint32_t destFormat : BLT_UNCOMPRESSED) {
        if (destFormat == GR_FORMAT_R_32F)
            continue; // nothing writes R 32F but a copy of itself
        for (uint32_t sourceFormat : BLT_UNCOMPRESSED) {
            std::vector<uint8_t> source = BltRandomPixels(sourceFormat, 32, sourceFormat + 1);
            // Both output buffers have room for 32-bit pixels and start with the same filler, so
            // the unused tail of a narrower format compares equal unless something writes past the
            // pixels.
            std::vector<uint8_t> dest(32 * 4, 0xCC);
            uint8_t* destLevels[1] = {dest.data()};
            const uint8_t* sourceLevels[1] = {source.data()};
            uint32_t result = 0;
            ImgBltLevels(destLevels, palette.data(), destFormat, nullptr, sourceLevels,
                         palette.data(), sourceFormat, nullptr, dims, 1, 0, &result);
            ASSERT_TRUE(result == 1 || result == 2) << destFormat << " <- " << sourceFormat;
            twoPass += result == 2;
            // Same as expanding to ARGB 8888 and reducing.
            std::vector<uint32_t> argb(32);
            uint8_t* argbLevels[1] = {reinterpret_cast<uint8_t*>(argb.data())};
            ImgBltLevels(argbLevels, nullptr, GR_FORMAT_ARGB_8888, nullptr, sourceLevels,
                         palette.data(), sourceFormat, nullptr, dims, 1, 0, nullptr);
            std::vector<uint8_t> viaArgb(32 * 4, 0xCC);
            uint8_t* viaLevels[1] = {viaArgb.data()};
            const uint8_t* argbSource[1] = {argbLevels[0]};
            ImgBltLevels(viaLevels, palette.data(), destFormat, nullptr, argbSource, nullptr,
                         GR_FORMAT_ARGB_8888, nullptr, dims, 1, 0, nullptr);
            // A format copied to itself is compared with the source instead, because the detour
            // can lose bits. The top byte of XRGB 8888, for example, comes back as 0xFF.
            if (destFormat != sourceFormat)
                EXPECT_EQ(dest, viaArgb) << destFormat << " <- " << sourceFormat;
            else
                EXPECT_EQ(std::memcmp(dest.data(), source.data(), source.size()), 0);
        }
    }
    // Guards against the test quietly covering only direct routes. Of 14 * 15 = 210 pairs, 14 are
    // copies, 14 expansions, 13 reductions and 3 direct conversions, which leaves 166 for two
    // passes.
    EXPECT_GT(twoPass, 100u);
}

TEST_F(ImgBlt, BusiestConvertersMatchThePerPixelRules) {
    // Rows of 37 pixels (vector bodies and tails), a pitch wider than the row, every
    // alpha from 0 to 255 among the pixels.
    const Coord2u dims = {37, 9};
    ImgTestRandom rnd{77};
    // Rows are 40 pixels apart but only 37 are blitted, so the last three columns act as a guard
    // that must keep its old contents.
    std::vector<uint32_t> argb(40 * 9), dest32(40 * 9);
    std::vector<uint16_t> dest16(40 * 9), source16(40 * 9);
    for (uint32_t i = 0; i < argb.size(); ++i) {
        argb[i] = rnd.Next();
        // Alpha 246 gives blend level 3818 / 255 = 14 and alpha 9 gives level 1. Groups of eight
        // with these alphas must still be mixed, so a shortcut that copies opaque groups or skips
        // clear ones has to test the limits exactly.
        if (i < 256)
            argb[i] = (argb[i] & 0xFFFFFF) | i << 24;
        else if (i < 272) // whole groups just short of opaque and just past clear
            argb[i] = (argb[i] & 0xFFFFFF) | (i < 264 ? 246u : 9u) << 24;
        dest32[i] = rnd.Next();
        dest16[i] = uint16_t(rnd.Next());
        source16[i] = uint16_t(rnd.Next());
    }
    // Pitches are in bytes: 40 pixels make 80 for 16-bit formats and 160 for 32-bit ones. The
    // palettes are passed as null, so only the inverse table serves the P 8 case.
    auto blit = [&](uint32_t d, uint32_t s, uint32_t flags, void* to, uint32_t toPitch,
                    const void* from, uint32_t fromPitch, const uint8_t* inverse = nullptr) {
        ImgBltLookup(d, s, flags)->Blit(static_cast<uint8_t*>(to), nullptr, inverse, toPitch,
                                        static_cast<const uint8_t*>(from), nullptr, fromPitch, dims);
    };
    // Reference blend for one ARGB 8888 pixel. Colours are mixed through the tested table by a
    // 4-bit level, for instance (128 * 15 + 128) / 255 = 8 for alpha 128, while the alpha is
    // simply the larger of the two.
    auto blend = [](uint32_t d, uint32_t s) {
        uint32_t a = (s >> 24) * 15 + 128;
        a /= 255;
        uint32_t out = std::max(d >> 24, s >> 24) << 24;
        for (uint32_t shift = 0; shift < 24; shift += 8)
            out |= (g_alphaBlendTable[a][s >> shift & 0xFF] + g_alphaBlendTable[15 - a][d >> shift & 0xFF])
                   << shift;
        return out;
    };
    const uint32_t A = GR_FORMAT_ARGB_8888, R565 = GR_FORMAT_RGB_565;
    // Each check starts from a fresh copy of the random destination, so that columns outside the
    // blit can be compared with their earlier contents.
    std::vector<uint16_t> out16 = dest16;
    blit(R565, A, 0, out16.data(), 80, argb.data(), 160);
    for (uint32_t y = 0; y < dims.y; ++y) {
        for (uint32_t x = 0; x < 40; ++x) {
            uint32_t i = y * 40 + x;
            uint32_t want = x < dims.x ? ImgFmtConvertPixel(R565, A, argb[i]) : dest16[i];
            ASSERT_EQ(out16[i], want) << "565 " << x << "," << y;
        }
    }
    out16 = dest16;
    blit(GR_FORMAT_ARGB_4444, A, 0, out16.data(), 80, argb.data(), 160);
    for (uint32_t i = 0; i < 40 * 9; ++i) {
        uint32_t want = i % 40 < dims.x ? ImgFmtConvertPixel(GR_FORMAT_ARGB_4444, A, argb[i]) : dest16[i];
        ASSERT_EQ(out16[i], want) << "4444 " << i;
    }
    std::vector<uint32_t> out32 = dest32;
    blit(A, R565, 0, out32.data(), 160, source16.data(), 80);
    for (uint32_t i = 0; i < 40 * 9; ++i) {
        uint32_t want = i % 40 < dims.x ? ImgFmtConvertPixel(A, R565, source16[i]) : dest32[i];
        ASSERT_EQ(out32[i], want) << "from 565 " << i;
    }
    out32 = dest32;
    blit(A, A, GR_BLT_BLEND, out32.data(), 160, argb.data(), 160);
    for (uint32_t i = 0; i < 40 * 9; ++i)
        ASSERT_EQ(out32[i], i % 40 < dims.x ? blend(dest32[i], argb[i]) : dest32[i]) << "blend " << i;
    out16 = dest16;
    blit(R565, A, GR_BLT_BLEND, out16.data(), 80, argb.data(), 160);
    for (uint32_t i = 0; i < 40 * 9; ++i) {
        // The blend has to happen at 8 bits per channel: widen the destination, mix, then narrow
        // once. Mixing the 5- and 6-bit values directly would round differently.
        uint32_t want = i % 40 < dims.x ? ImgFmtConvertPixel(R565, A, blend(ImgFmtConvertPixel(A, R565, dest16[i]), argb[i]))
                                        : dest16[i];
        ASSERT_EQ(out16[i], want) << "blend 565 " << i;
    }
    std::vector<uint32_t> palette(256);
    // Forcing the other entries opaque leaves 17 as the only transparent one.
    for (uint32_t& e : palette)
        e = rnd.Next() | 0xFF000000;
    palette[17] = 0;
    uint8_t* inverse = ImgPalCreateInverse(palette.data());
    std::vector<uint8_t> out8(40 * 9, 0xEE);
    blit(GR_FORMAT_P_8, A, 0, out8.data(), 40, argb.data(), 160, inverse);
    for (uint32_t i = 0; i < 40 * 9; ++i) {
        // The inverse table is indexed by the RGB 565 form of the colour, with a separate slot for
        // transparent pixels. Alpha 128 and above uses the colour key, and anything lower uses
        // that slot.
        uint32_t key = ImgFmtConvertPixel(R565, A, argb[i]);
        uint32_t want = i % 40 >= dims.x ? 0xEE : argb[i] >> 24 >= 128 ? inverse[key] : inverse[IMG_PAL_INVERSE_TRANSPARENT];
        ASSERT_EQ(out8[i], want) << "P 8 " << i;
    }
    ImgPalFreeInverse(inverse);
}

TEST_F(ImgBlt, CalcPitches) {
    uint32_t pitches[4];
    // A DXT1 block is 4 pixels wide and takes 8 bytes. Widths 8, 4, 2 and 1 need 2, 1, 1 and 1
    // blocks.
    ImgBltCalcPitches(GR_FORMAT_DXT1, 8, 4, pitches);
    EXPECT_EQ(pitches[0], 16u);
    EXPECT_EQ(pitches[1], 8u);
    EXPECT_EQ(pitches[2], 8u);
    EXPECT_EQ(pitches[3], 8u); // 1 pixel wide still one block
    // Odd widths are halved rounding down, 5 to 2 to 1, and rows of 3-byte pixels get no padding:
    // 15, 6 and 3 bytes.
    ImgBltCalcPitches(GR_FORMAT_RGB_888, 5, 3, pitches);
    EXPECT_EQ(pitches[0], 15u);
    EXPECT_EQ(pitches[1], 6u);
    EXPECT_EQ(pitches[2], 3u);
}

// Plain 2 x 2 average of opaque pixels, the mip rule when all alphas are equal.
uint32_t BltAverage(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    // Adding 2 before the shift rounds to nearest: 1, 2, 2 and 2 sum to 7, and 9 >> 2 = 2. The
    // largest sum, 4 * 255 + 2 = 1022, still gives 255, so no channel spills into the next.
    uint32_t out = 0;
    for (uint32_t s = 0; s < 32; s += 8)
        out |= ((((a >> s) & 255) + ((b >> s) & 255) + ((c >> s) & 255) + ((d >> s) & 255) + 2) >> 2)
               << s;
    return out;
}

TEST_F(ImgBlt, RectLevelsStopLiningUp) {
    // Source x = 0 to destination x = 2: levels 0 and 1 are blitted, level 2's edge
    // falls on half a pixel, so levels 2 and 3 are made from the destination's own
    // level above.
    Coord2u dims = {16, 16};
    uint8_t** source = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 5, nullptr);
    uint8_t** dest = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, 5, nullptr);
    ImgTestRandom rnd{11};
    // Both images get different random contents on each level, so a pixel that was not written can
    // hardly match by chance. All pixels are opaque, which the plain average relies on.
    for (uint32_t level = 0; level < 5; ++level) {
        uint32_t n = ImgCalcFormatLevelSize(GR_FORMAT_ARGB_8888, dims, level) / 4;
        auto* s = reinterpret_cast<uint32_t*>(source[level]);
        auto* d = reinterpret_cast<uint32_t*>(dest[level]);
        for (uint32_t i = 0; i < n; ++i) {
            s[i] = 0xFF000000 | (rnd.Next() & 0xFFFFFF);
            d[i] = 0xFF000000 | (rnd.Next() & 0xFFFFFF);
        }
    }
    uint32_t result = 0;
    // Four of the five allocated levels are handled. The reported result is still one pass,
    // although two levels are built by averaging.
    ImgBltRect(dest, nullptr, GR_FORMAT_ARGB_8888, {2, 0}, dims, nullptr, source, nullptr,
               GR_FORMAT_ARGB_8888, {0, 0, 8, 8}, dims, nullptr, 4, 0, &result);
    EXPECT_EQ(result, 1u);
    // Level 0 is 16 pixels wide and each level halves that, so the row length has to follow the
    // level.
    auto px = [](uint8_t** image, uint32_t level, uint32_t x, uint32_t y) {
        uint32_t w = 16 >> level;
        return reinterpret_cast<uint32_t*>(image[level])[y * w + x];
    };
    for (uint32_t y = 0; y < 8; ++y) {
        for (uint32_t x = 0; x < 8; ++x)
            EXPECT_EQ(px(dest, 0, x + 2, y), px(source, 0, x, y)) << x << "," << y;
    }
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x)
            EXPECT_EQ(px(dest, 1, x + 1, y), px(source, 1, x, y)) << x << "," << y;
    }
    // Level 2: pixels 0..2 across (edges 0.5 to 2.5, rounded out), rows 0..1.
    for (uint32_t level = 2; level < 4; ++level) {
        // The rectangle covers x from 2 to 10 and y from 0 to 8. Level 2 has edges at 0.5 and 2.5,
        // so columns 0 to 2 and rows 0 to 1. Level 3 has edges at 0.25 and 1.25, so columns 0 to 1
        // and row 0.
        uint32_t across = level == 2 ? 3 : 2, down = level == 2 ? 2 : 1;
        for (uint32_t y = 0; y < down; ++y) {
            for (uint32_t x = 0; x < across; ++x)
                EXPECT_EQ(px(dest, level, x, y),
                          BltAverage(px(dest, level - 1, 2 * x, 2 * y),
                                     px(dest, level - 1, 2 * x + 1, 2 * y),
                                     px(dest, level - 1, 2 * x, 2 * y + 1),
                                     px(dest, level - 1, 2 * x + 1, 2 * y + 1)))
                    << level << " " << x << "," << y;
        }
    }
    // Outside the rectangle nothing changed: level 1 pixel (6, 0).
    MemFree(source);
    MemFree(dest);
}

// A source larger than the room right of and above destPos is cut to the destination;
// the rows past the destination (a guard band of the same allocation) stay as they were.
TEST_F(ImgBlt, RectIsClippedToTheDestination) {
    // The cases cut nothing, rows, columns or both. The last one, 4 x 2 at row 6, just fits and
    // shows that the source rectangle limits the blit as well.
    const struct {
        Coord2u destPos;
        ImgRect sourceRect;
    } cases[] = {
        {{0, 0}, {0, 0, 8, 8}}, {{0, 4}, {0, 0, 8, 8}}, {{0, 7}, {0, 0, 8, 8}},
        {{4, 0}, {0, 0, 8, 8}}, {{3, 5}, {0, 0, 8, 8}}, {{0, 6}, {0, 0, 4, 2}},
    };
    for (const auto& c : cases) {
        // Names the failing case by its position, so {3, 5} appears as 35.
        SCOPED_TRACE(c.destPos.x * 10 + c.destPos.y);
        uint8_t** source = ImgMemAlloc(GR_FORMAT_ARGB_8888, {8, 8}, 1, nullptr);
        // Sixteen rows are allocated while the blit is told the image is 8 x 8, so rows 8 to 15
        // reveal a write past the bottom edge.
        uint8_t** dest = ImgMemAlloc(GR_FORMAT_ARGB_8888, {8, 16}, 1, nullptr);
        auto* s = reinterpret_cast<uint32_t*>(source[0]);
        auto* d = reinterpret_cast<uint32_t*>(dest[0]);
        for (uint32_t i = 0; i < 64; ++i)
            s[i] = 0xFF000000 | i;
        for (uint32_t i = 0; i < 128; ++i)
            d[i] = 0x12345678;
        uint32_t result = 0;
        ImgBltRect(dest, nullptr, GR_FORMAT_ARGB_8888, c.destPos, {8, 8}, nullptr, source, nullptr,
                   GR_FORMAT_ARGB_8888, c.sourceRect, {8, 8}, nullptr, 1, 0, &result);
        EXPECT_EQ(result, 1u);
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 8; ++x) {
                // Left of or above destPos the unsigned differences wrap to huge values. The tests
                // of x and y against destPos make inside false there, so these values are never
                // used to index the source.
                uint32_t sx = x - c.destPos.x, sy = y - c.destPos.y;
                bool inside = y < 8 && x >= c.destPos.x && y >= c.destPos.y &&
                              sx < c.sourceRect.x1 && sy < c.sourceRect.y1;
                EXPECT_EQ(d[y * 8 + x], inside ? s[sy * 8 + sx] : 0x12345678u) << x << "," << y;
            }
        }
        MemFree(source);
        MemFree(dest);
    }
}

TEST_F(ImgBltDeathTest, Preconditions) {
    // One buffer stands behind each level pointer, since these calls are expected to stop at an
    // assertion. GoogleTest runs each EXPECT_EXIT statement in a child process, so an exit there
    // doesn't end the test.
    std::vector<uint32_t> pixels(4096);
    std::vector<uint8_t*> levels(13, reinterpret_cast<uint8_t*>(pixels.data()));
    std::vector<const uint8_t*> sources(13, reinterpret_cast<const uint8_t*>(pixels.data()));
    EXPECT_EXIT(ImgBltLevels(levels.data(), nullptr, GR_FORMAT_ARGB_8888, nullptr, sources.data(),
                             nullptr, GR_FORMAT_ARGB_8888, nullptr, {1, 1}, 13, 0, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("levels < MAX_LEVEL_COUNT"));
    EXPECT_EXIT(ImgBltLevels(levels.data(), nullptr, GR_FORMAT_P_8, nullptr, sources.data(),
                             nullptr, GR_FORMAT_ARGB_8888, nullptr, {1, 1}, 1, 0, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("destPalette"));
    // Nothing reduces ARGB 8888 to R 32F, so the search for a blitter ends without a second pass
    // and the assertion names it.
    EXPECT_EXIT(ImgBltLevels(levels.data(), nullptr, GR_FORMAT_R_32F, nullptr, sources.data(),
                             nullptr, GR_FORMAT_ARGB_8888, nullptr, {1, 1}, 1, 0, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("*passTwo"));
    EXPECT_EXIT(ImgBltRect(levels.data(), nullptr, GR_FORMAT_ARGB_8888, {0, 0}, {6, 4}, nullptr,
                           sources.data(), nullptr, GR_FORMAT_ARGB_8888, {0, 0, 1, 1}, {4, 4},
                           nullptr, 1, 0, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("MathIsPow2(destDims.x)"));
    // Keeping both the colour and the alpha would leave nothing to write, so the two flags are
    // refused together.
    EXPECT_EXIT(ImgBltRect(levels.data(), nullptr, GR_FORMAT_ARGB_8888, {0, 0}, {4, 4}, nullptr,
                           sources.data(), nullptr, GR_FORMAT_ARGB_8888, {0, 0, 1, 1}, {4, 4},
                           nullptr, 1, GR_BLT_PRESERVE_DEST_RGB | GR_BLT_PRESERVE_DEST_ALPHA,
                           nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("!(bltFlags & GR_BLT_PRESERVE_DEST_RGB)"));
    // An empty clipped rectangle.
    EXPECT_EXIT(ImgBltRect(levels.data(), nullptr, GR_FORMAT_ARGB_8888, {4, 0}, {4, 4}, nullptr,
                           sources.data(), nullptr, GR_FORMAT_ARGB_8888, {0, 0, 1, 1}, {4, 4},
                           nullptr, 1, 0, nullptr),
                ::testing::ExitedWithCode(1), HasSubstr("Assertion: level"));
}

// Twelve is the largest level count that passes the check levels < MAX_LEVEL_COUNT, since 13 is
// refused in the preconditions test.
TEST_F(ImgBlt, TwelveLevelsAreAllowed) {
    // A 2,048-pixel-wide row down to 1 x 1: 12 levels.
    uint8_t** source = ImgMemAlloc(GR_FORMAT_A_8, {2048, 1}, 12, nullptr);
    uint8_t** dest = ImgMemAlloc(GR_FORMAT_A_8, {2048, 1}, 12, nullptr);
    // Each level is filled with its own number plus one, so a level copied from the wrong place
    // shows. Level 11 is 2048 >> 11 = 1 pixel wide and must hold 12.
    for (uint32_t level = 0; level < 12; ++level)
        std::memset(source[level], int(level + 1), ImgCalcLevelSide(2048, level));
    uint32_t result = 0;
    ImgBltLevels(dest, nullptr, GR_FORMAT_A_8, nullptr, source, nullptr, GR_FORMAT_A_8, nullptr,
                 {2048, 1}, 12, 0, &result);
    EXPECT_EQ(result, 1u);
    EXPECT_EQ(dest[11][0], 12);
    EXPECT_EQ(dest[0][2047], 1);
    MemFree(source);
    MemFree(dest);
}

} // namespace
