// Key location, interpolation, the quaternion blend and its matrix rows (portable maths).
#include "Engine/Model/MdlKeys.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using ::testing::HasSubstr;

namespace {

const auto kMdlKeysExits = ::testing::ExitedWithCode(1);

// A key block: times, then the values, written unaligned behind a two-byte lead as the
// file records hold them.
struct MdlKeysBlock {
    std::vector<uint8_t> bytes;
    const uint8_t* Ptr() const { return bytes.data() + 2; }
    MdlKeysBlock(const std::vector<int32_t>& times, const std::vector<float>& values) {
        bytes.resize(2 + 4 * times.size() + 4 * values.size());
        std::memcpy(bytes.data() + 2, times.data(), 4 * times.size());
        if (!values.empty())
            std::memcpy(bytes.data() + 2 + 4 * times.size(), values.data(), 4 * values.size());
    }
    MdlKeysBlock(const std::vector<int32_t>& times, const std::vector<uint8_t>& values) {
        bytes.resize(2 + 4 * times.size() + values.size());
        std::memcpy(bytes.data() + 2, times.data(), 4 * times.size());
        std::memcpy(bytes.data() + 2 + 4 * times.size(), values.data(), values.size());
    }
};

TEST(MdlKeys, SecondsBecomeTicksThroughAFloatProduct) {
    EXPECT_EQ(MdlSecondsToTicks(0.015f), 1500);
    // The same seconds through a double product would lose a tick.
    EXPECT_EQ(int32_t(double(0.015f) * 100000.0), 1499);
    EXPECT_EQ(MdlSecondsToTicks(0.0000099f), 0);
    EXPECT_EQ(MdlSecondsToTicks(10.0f), 1000000);
    EXPECT_EQ(MdlSecondsToTicks(-0.015f), -1500);
}

TEST(MdlKeys, LocationAndIndexAmongKeys) {
    MdlKeysBlock three({0, 100, 200}, std::vector<float>{});
    struct Case {
        int32_t t;
        uint32_t lo;
        float f;
        uint32_t index;
    } const cases[] = {
        {150, 1, 0.5f, 1}, {-5, 0, 0.0f, 0},  {0, 0, 0.0f, 0},   {200, 1, 1.0f, 2},
        {250, 1, 1.0f, 2}, {99, 0, 0.99f, 0}, {100, 1, 0.0f, 1}, {199, 1, 0.99f, 1},
    };
    for (const Case& c : cases) {
        uint32_t lo = 99;
        EXPECT_FLOAT_EQ(MdlKeyLocate(three.Ptr(), 3, c.t, &lo), c.f) << c.t;
        EXPECT_EQ(lo, c.lo) << c.t;
        EXPECT_EQ(MdlKeyIndex(three.Ptr(), 3, c.t), c.index) << c.t;
    }
    MdlKeysBlock two({0, 100}, std::vector<float>{});
    uint32_t lo = 99;
    EXPECT_EQ(MdlKeyLocate(two.Ptr(), 2, 50, &lo), 0.5f);
    EXPECT_EQ(lo, 0u);
    // Many keys: the search lands on the pair around t.
    std::vector<int32_t> times;
    for (int32_t i = 0; i < 37; ++i)
        times.push_back(i * 10 - 100);
    MdlKeysBlock many(times, std::vector<float>{});
    for (int32_t t = -100; t < 260; t += 7) {
        MdlKeyLocate(many.Ptr(), 37, t, &lo);
        EXPECT_LE(times[lo], t);
        EXPECT_GT(times[lo + 1], t);
        EXPECT_EQ(MdlKeyIndex(many.Ptr(), 37, t), lo);
    }
    // Times across the whole signed range still give a fraction in 0..1.
    MdlKeysBlock wide({-2000000000, 2000000000}, std::vector<float>{});
    EXPECT_FLOAT_EQ(MdlKeyLocate(wide.Ptr(), 2, 0, &lo), 0.5f);
}

TEST(MdlKeys, TracksNeedTwoRisingKeys) {
    MdlKeysBlock one({5}, std::vector<float>{});
    uint32_t lo;
    EXPECT_EXIT(MdlKeyLocate(one.Ptr(), 1, 5, &lo), kMdlKeysExits, HasSubstr("keyCount >= 2"));
    EXPECT_EXIT(MdlKeyIndex(one.Ptr(), 1, 5), kMdlKeysExits, HasSubstr("keyCount >= 2"));
}

TEST(MdlKeys, VectorScalarAndColourValues) {
    MdlKeysBlock vectors({0, 100, 200}, std::vector<float>{0, 0, 0, 10, 20, 30, 20, 0, -30});
    Coord3f v = MdlKeysVector(vectors.Ptr(), 3, 150);
    EXPECT_FLOAT_EQ(v.x, 15.0f);
    EXPECT_FLOAT_EQ(v.y, 10.0f);
    EXPECT_FLOAT_EQ(v.z, 0.0f);
    v = MdlKeysVector(vectors.Ptr(), 3, 500);
    EXPECT_EQ(v.z, -30.0f);
    MdlKeysBlock scalars({0, 100}, std::vector<float>{2, 4});
    EXPECT_FLOAT_EQ(MdlKeysScalar(scalars.Ptr(), 2, 25), 2.5f);
    // Bytes in ARGB word order; the alpha carries the factor.
    MdlKeysBlock colours({0, 100}, std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255});
    uint8_t out[4];
    MdlKeysColor(colours.Ptr(), 2, 50, 0.5f, out);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[1], 127);
    EXPECT_EQ(out[2], 127);
    EXPECT_EQ(out[3], 127);
    MdlKeysBlock tinted({0, 100}, std::vector<uint8_t>{10, 20, 30, 200, 10, 20, 30, 200});
    MdlKeysColor(tinted.Ptr(), 2, 50, 0.003921569f * 128, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[2], 30);
    EXPECT_EQ(out[3], 100); // 200 x 0.50196, truncated
}

TEST(MdlKeys, QuaternionBlendFlipsAndNormalises) {
    const float h = std::sqrt(0.5f);
    MdlQuat q = {0, 0, h, h};
    MdlQuat r = MdlQuatBlend(q, {0, 0, -h, -h}, 0.5f);
    EXPECT_NEAR(r.z, h, 1e-6f);
    EXPECT_NEAR(r.w, h, 1e-6f);
    // Half way between identity and 90 degrees about z: 45 degrees, unit length.
    r = MdlQuatBlend(MDL_QUAT_IDENTITY, q, 0.5f);
    float len = r.x * r.x + r.y * r.y + r.z * r.z + r.w * r.w;
    EXPECT_NEAR(len, 1.0f, 2e-4f);
    EXPECT_NEAR(r.z / r.w, std::tan(0.3926991f), 1e-5f);
    // Near unit length the one-step inverse square root applies: k(12 - w k^2)/16.
    MdlQuat nearUnit = {0, 0, 0, std::sqrt(1.09f)};
    r = MdlQuatBlend(nearUnit, nearUnit, 0.0f);
    float w = nearUnit.w * nearUnit.w, k = 3.0f - w;
    EXPECT_FLOAT_EQ(r.w, nearUnit.w * (k * (12.0f - w * k * k) * 0.0625f));
    // Further out the exact one.
    MdlQuat longer = {0, 0, 0, 2.0f};
    r = MdlQuatBlend(longer, longer, 0.0f);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
    // Rotation keys blend their pair the same way.
    MdlKeysBlock keys({0, 100}, std::vector<float>{0, 0, 0, 1, 0, 0, h, h});
    MdlQuat k50 = MdlKeysRotation(keys.Ptr(), 2, 50);
    EXPECT_NEAR(k50.z / k50.w, std::tan(0.3926991f), 1e-5f);
}

TEST(MdlKeys, QuaternionRowsRotateAndTranslate) {
    const float h = std::sqrt(0.5f);
    GrMatrixRows rows;
    // 90 degrees about z with a translation.
    MdlQuatToRows({0, 0, h, h}, {1, 2, 3}, rows);
    const float expected[3][4] = {{0, 1, 0, 1}, {-1, 0, 0, 2}, {0, 0, 1, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(rows[r][c], expected[r][c], 1e-6f) << r << c;
    MdlQuatToRows({h, 0, 0, h}, {0, 0, 0}, rows);
    EXPECT_NEAR(rows[1][2], 1.0f, 1e-6f);
    EXPECT_NEAR(rows[2][1], -1.0f, 1e-6f);
    MdlQuatToRows({0, h, 0, h}, {0, 0, 0}, rows);
    EXPECT_NEAR(rows[0][2], -1.0f, 1e-6f);
    EXPECT_NEAR(rows[2][0], 1.0f, 1e-6f);
}

} // namespace
