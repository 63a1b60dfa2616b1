// Floating numbers on plain numbers: the characters of any 32-bit value, the material
// by kind, value and source, and the character quads.
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// The buffer starts full of 99, which is neither a digit nor a sign, so a write past the limit
// shows up in the entry just after it.
std::vector<uint8_t> Chars(int32_t value) {
    uint8_t chars[AT_NUMBER_MAX_CHARS + 2] = {99, 99, 99, 99, 99, 99, 99, 99};
    const uint32_t count = AtModelNumberChars(value, chars);
    EXPECT_LE(count, AT_NUMBER_MAX_CHARS);
    EXPECT_EQ(chars[AT_NUMBER_MAX_CHARS], 99) << "nothing written past the sign and five digits";
    return std::vector<uint8_t>(chars, chars + count);
}

constexpr uint8_t M = AT_NUMBER_MINUS, P = AT_NUMBER_PLUS;

TEST(AtModelNumberChars, SignAndTheFiveLowestDigits) {
    const struct {
        int32_t value;
        std::vector<uint8_t> chars;
    } cases[] = {
        {0, {0}},
        {-5, {M, 5}},
        {9, {P, 9}},
        {10, {P, 1, 0}},
        {99, {P, 9, 9}},
        {100, {P, 1, 0, 0}},
        {999, {P, 9, 9, 9}},
        {1000, {P, 1, 0, 0, 0}},
        {9999, {P, 9, 9, 9, 9}},
        {10000, {P, 1, 0, 0, 0, 0}},
        {12345, {P, 1, 2, 3, 4, 5}},
        {123456, {P, 2, 3, 4, 5, 6}},
        {-100000, {M, 0, 0, 0, 0, 0}},
        {INT_MAX, {P, 8, 3, 6, 4, 7}},
        {INT_MIN, {M, 8, 3, 6, 4, 8}},
        {INT_MIN + 1, {M, 8, 3, 6, 4, 7}},
    };
    // Zero has no sign. Past five digits the high ones are dropped and zeros among the low five
    // stay: 123456 gives 2 3 4 5 6. INT_MIN needs care because its magnitude, 2147483648, does not
    // fit an int32_t.
    for (const auto& c : cases)
        EXPECT_EQ(Chars(c.value), c.chars) << c.value;
}

TEST(AtModelNumberMaterial, ByKindValueAndSource) {
    const struct {
        int32_t kind, value;
        bool friendly;
        uint32_t material;
    } cases[] = {
        {0, 1, false, 0},  {0, 1, true, 0},  {0, 0, false, 3},  {0, 0, true, 4},
        {0, -7, false, 3}, {0, -7, true, 4}, {2, 5, false, 1},  {2, -5, true, 1},
        {1, 5, false, 2},  {7, -5, true, 2}, {-1, 0, false, 2}, {0, INT_MIN, true, 4},
    };
    // The value's sign matters for kind 0 only: above zero gives 0, otherwise 3, or 4 when
    // friendly. Kind 2 gives 1, and the other kinds tried, -1 included, give 2.
    for (const auto& c : cases)
        EXPECT_EQ(AtModelNumberMaterial(c.kind, c.value, c.friendly), c.material)
            << c.kind << " " << c.value << " " << c.friendly;
    // The ids do not rise with the index (265569 sits at 2), so sorting them would swap textures
    // between materials.
    EXPECT_EQ(AT_NUMBER_TEXTURE_FILE[0], 265565u);
    EXPECT_EQ(AT_NUMBER_TEXTURE_FILE[1], 265566u);
    EXPECT_EQ(AT_NUMBER_TEXTURE_FILE[2], 265569u);
    EXPECT_EQ(AT_NUMBER_TEXTURE_FILE[3], 265567u);
    EXPECT_EQ(AT_NUMBER_TEXTURE_FILE[4], 265568u);
}

TEST(AtModelNumberQuads, CellsOfTheGridHalfOverlapping) {
    // -5: x0 = -16; the minus is cell (2, 2), the five cell (1, 1).
    const uint8_t chars[2] = {M, 5};
    AtNumberVertex v[8];
    uint16_t idx[12];
    // Quads are 32 wide but step by 16. A cell is a quarter of the texture, and v runs against y:
    // the minus (10) is column 2, row 2, so its bottom edge has v 0.75 and its top edge 0.5.
    AtModelNumberQuads(chars, 2, -16.0f, v, idx);
    const AtNumberVertex expected[8] = {
        {-16, 0, 0, 0.5f, 0.75f}, {16, 0, 0, 0.75f, 0.75f}, {-16, 32, 0, 0.5f, 0.5f},
        {16, 32, 0, 0.75f, 0.5f}, {0, 0, 0, 0.25f, 0.5f},   {32, 0, 0, 0.5f, 0.5f},
        {0, 32, 0, 0.25f, 0.25f}, {32, 32, 0, 0.5f, 0.25f},
    };
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(v[i].x, expected[i].x) << i;
        EXPECT_EQ(v[i].y, expected[i].y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
        EXPECT_EQ(v[i].u, expected[i].u) << i;
        EXPECT_EQ(v[i].v, expected[i].v) << i;
    }
    const uint16_t triangles[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(idx[i], triangles[i]) << i;

    // The plus (11) is the last cell of the third row; 9 the second of the third.
    const uint8_t last[2] = {P, 9};
    // Vertices 2 and 6 are the upper left corners of the two quads, so their u and v are column /
    // 4 and row / 4.
    AtModelNumberQuads(last, 2, 0.0f, v, idx);
    EXPECT_EQ(v[2].u, 0.75f);
    EXPECT_EQ(v[2].v, 0.5f);
    EXPECT_EQ(v[6].u, 0.25f);
    EXPECT_EQ(v[6].v, 0.5f);
}

} // namespace
