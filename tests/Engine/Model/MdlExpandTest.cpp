#include "Engine/Model/MdlExpand.h"

#include "Base/Rtl/Math.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct MdlExpandSignedCase {
    std::vector<uint8_t> bytes;
    uint16_t previous;
    bool ok;
    uint16_t want; // when ok
    size_t consumed;
    const char* log; // expected log text, "" for none
};

TEST(MdlExpand, SignedDeltaCode) {
    const MdlExpandSignedCase cases[] = {
        {{0x85, 0x01}, 100, true, 169, 2, ""},
        {{0xC5, 0x01}, 100, true, 31, 2, ""},
        {{0x05}, 100, true, 105, 1, ""},
        {{0x45}, 3, true, 0xFFFE, 1, ""},                  // wraps below 0
        {{0xBF, 0xFF, 0x07}, 1, true, 0, 3, ""},           // magnitude 0xFFFF, wraps
        {{0xC0, 0x80, 0x04}, 0x9000, true, 0x1000, 3, ""}, // bit 15 of the magnitude
        {{}, 0, false, 0, 0, "Error: ExpandSignedDeltaVLEToWord() parse error lvl(0)\n"},
        {{0x85}, 0, false, 0, 1, "Error: ExpandSignedDeltaVLEToWord() parse error lvl(1)\n"},
        {{0x85, 0x81}, 0, false, 0, 2, "Error: ExpandSignedDeltaVLEToWord() parse error lvl(2)\n"},
        {{0x85, 0x81, 0x08},
         0,
         false,
         0,
         3,
         "Error: ExpandSignedDeltaVLEToWord() parse error lvl(3)\n"},
        {{0x85, 0x81, 0x80},
         0,
         false,
         0,
         3,
         "Error: ExpandSignedDeltaVLEToWord() parse error lvl(3)\n"},
    };
    CLogCapture log;
    for (const MdlExpandSignedCase& c : cases) {
        // The data sits at the end of a larger block so that a read past it is seen.
        std::vector<uint8_t> block(16, 0x81);
        block.insert(block.end(), c.bytes.begin(), c.bytes.end());
        const uint8_t* start = block.data() + 16;
        const uint8_t* at = start;
        uint16_t out = 0x5A5A;
        EXPECT_EQ(ExpandSignedDeltaVLEToWord(&at, block.data() + block.size(), &out, c.previous),
                  c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.want) << c.bytes.size();
        }
        EXPECT_EQ(size_t(at - start), c.consumed);
        EXPECT_EQ(log.Take(), c.log);
    }
}

std::vector<uint32_t> MdlExpandDeltas(const std::vector<uint8_t>& bytes, uint32_t count, bool* ok,
                                      size_t* consumed = nullptr, bool* moved = nullptr) {
    std::vector<uint32_t> out(count + 1, 0xDEADBEEF);
    const uint8_t* at = bytes.data();
    uint8_t* to = reinterpret_cast<uint8_t*>(out.data());
    *ok = ExpandUnsignedDeltaDeltaVLEToDword(&to, &at, bytes.data() + bytes.size(), count);
    if (consumed)
        *consumed = size_t(at - bytes.data());
    if (moved)
        *moved = to != reinterpret_cast<uint8_t*>(out.data());
    if (*ok) {
        EXPECT_EQ(to, reinterpret_cast<uint8_t*>(out.data() + count));
    }
    EXPECT_EQ(out[count], 0xDEADBEEF); // nothing past the count
    out.resize(count);
    return out;
}

TEST(MdlExpand, DeltaOfDeltaCode) {
    CLogCapture log;
    bool ok;
    size_t consumed;
    EXPECT_EQ(MdlExpandDeltas({0x4A, 0x40, 0x03}, 3, &ok), (std::vector<uint32_t>{10, 20, 27}));
    EXPECT_TRUE(ok);
    // Five bytes: bits 27-31 from the last one; 0x1F is its largest.
    EXPECT_EQ(MdlExpandDeltas({0xC0, 0x80, 0x80, 0x80, 0x1F}, 1, &ok, &consumed),
              (std::vector<uint32_t>{0xF8000000}));
    EXPECT_TRUE(ok);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(MdlExpandDeltas({0xFF, 0xFF, 0xFF, 0xFF, 0x1F}, 1, &ok),
              (std::vector<uint32_t>{0xFFFFFFFF}));
    EXPECT_TRUE(ok);
    // count 0 consumes nothing and succeeds.
    MdlExpandDeltas({0x4A}, 0, &ok, &consumed);
    EXPECT_TRUE(ok);
    EXPECT_EQ(consumed, 0u);
    EXPECT_EQ(log.Take(), "");

    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t count;
        const char* log;
    } cases[] = {
        {{}, 1, ""}, // no first byte: false without a line
        {{0x4A}, 2, ""},
        {{0x81}, 1, "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(0)\n"},
        {{0x81, 0x80}, 1, "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(1)\n"},
        {{0x81, 0x80, 0x80}, 1, "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(2)\n"},
        {{0x81, 0x80, 0x80, 0x80},
         1,
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(3)\n"},
        {{0xC0, 0x80, 0x80, 0x80, 0x20},
         1,
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(4)\n"},
        // 0 + 0 - 1 would go below the last value.
        {{0x01},
         1,
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() decomp error 4294967295 0 0 1\n"
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)\n"},
        // Past 32 bits: 0xF8000000, then 2 x 0xF8000000 wraps.
        {{0xC0, 0x80, 0x80, 0x80, 0x1F, 0x40},
         2,
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() decomp error 4026531840 4160749568 0 0\n"
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)\n"},
        // 10, 20, then a correction of -11: 20 + 10 - 11 = 19.
        {{0x4A, 0x40, 0x0B},
         3,
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() decomp error 19 20 10 11\n"
         "Error: ExpandUnsignedDeltaDeltaVLEToDword() parse error lvl(5)\n"},
    };
    for (const Case& c : cases) {
        bool moved = true;
        MdlExpandDeltas(c.bytes, c.count, &ok, nullptr, &moved);
        EXPECT_FALSE(ok) << c.log;
        EXPECT_FALSE(moved) << c.log;
        EXPECT_EQ(log.Take(), c.log);
    }
    // A correction of -10 keeps the value level: allowed.
    EXPECT_EQ(MdlExpandDeltas({0x4A, 0x40, 0x0A}, 3, &ok), (std::vector<uint32_t>{10, 20, 20}));
    EXPECT_TRUE(ok);
}

// Reference: the rotation identity x X x Y x Z in double, to a quaternion by the
// largest-component rule, for comparison up to sign.
void MdlExpandRefQuat(const double angle[3], double q[4]) {
    double cx = std::cos(angle[0]), sx = std::sin(angle[0]);
    double cy = std::cos(angle[1]), sy = std::sin(angle[1]);
    double cz = std::cos(angle[2]), sz = std::sin(angle[2]);
    double x[3][3] = {{1, 0, 0}, {0, cx, sx}, {0, -sx, cx}};
    double y[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
    double z[3][3] = {{cz, sz, 0}, {-sz, cz, 0}, {0, 0, 1}};
    double xy[3][3] = {}, m[3][3] = {};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                xy[r][c] += x[r][k] * y[k][c];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k)
                m[r][c] += xy[r][k] * z[k][c];
    double w = std::sqrt(std::max(0.0, 1 + m[0][0] + m[1][1] + m[2][2])) / 2;
    double qx = std::sqrt(std::max(0.0, 1 + m[0][0] - m[1][1] - m[2][2])) / 2;
    double qy = std::sqrt(std::max(0.0, 1 - m[0][0] + m[1][1] - m[2][2])) / 2;
    double qz = std::sqrt(std::max(0.0, 1 - m[0][0] - m[1][1] + m[2][2])) / 2;
    qx = std::copysign(qx, m[1][2] - m[2][1]);
    qy = std::copysign(qy, m[2][0] - m[0][2]);
    qz = std::copysign(qz, m[0][1] - m[1][0]);
    q[0] = qx, q[1] = qy, q[2] = qz, q[3] = w;
}

std::vector<uint8_t> MdlExpandSignedBytes(uint16_t from, uint16_t to) {
    uint16_t diff = uint16_t(to - from);
    bool negative = diff > 0x8000;
    uint32_t magnitude = negative ? uint16_t(0 - diff) : diff;
    std::vector<uint8_t> out;
    out.push_back(
        uint8_t((magnitude & 0x3F) | (negative ? 0x40 : 0) | (magnitude >> 6 ? 0x80 : 0)));
    if (magnitude >> 6) {
        out.push_back(uint8_t(((magnitude >> 6) & 0x7F) | (magnitude >> 13 ? 0x80 : 0)));
        if (magnitude >> 13)
            out.push_back(uint8_t(magnitude >> 13));
    }
    return out;
}

TEST(MdlExpand, RotationKeys) {
    // Angle words: near zero (32768), near -pi (1) and +pi (65534), and mixed turns
    // that reach each of the four branches of the matrix-to-quaternion rule.
    const uint16_t words[][3] = {
        {32768, 32768, 32768}, {1, 32768, 32768},     {65534, 32768, 32768}, {32768, 1, 32768},
        {32768, 32768, 65534}, {10000, 50000, 20000}, {60000, 5000, 40000},  {0, 0, 0},
        {65535, 65535, 65535},
    };
    const uint32_t count = sizeof(words) / sizeof(words[0]);
    std::vector<uint8_t> bytes = {0x41}; // time 1
    for (uint32_t i = 1; i < count; ++i)
        bytes.push_back(0x40); // and on by 1 each
    uint16_t previous[3] = {0, 0, 0};
    for (const auto& key : words) {
        for (int a = 0; a < 3; ++a) {
            std::vector<uint8_t> code = MdlExpandSignedBytes(previous[a], key[a]);
            bytes.insert(bytes.end(), code.begin(), code.end());
            previous[a] = key[a];
        }
    }
    std::vector<uint8_t> out(count * 20 + 4, 0xEE);
    uint8_t* to = out.data();
    const uint8_t* at = bytes.data();
    ASSERT_TRUE(MdlExpandRotationKeys(&to, &at, bytes.data() + bytes.size(), count));
    EXPECT_EQ(at, bytes.data() + bytes.size());
    EXPECT_EQ(to, out.data() + count * 20);
    EXPECT_EQ(out[count * 20], 0xEE);
    float prev[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t time;
        std::memcpy(&time, out.data() + 4 * i, 4);
        EXPECT_EQ(time, i + 1);
        float q[4];
        std::memcpy(q, out.data() + 4 * count + 16 * i, 16);
        double angle[3], ref[4];
        for (int a = 0; a < 3; ++a)
            angle[a] = double(float(words[i][a]) * 9.587526437826455e-05f - 3.1415927410125732f);
        MdlExpandRefQuat(angle, ref);
        double dot = q[0] * ref[0] + q[1] * ref[1] + q[2] * ref[2] + q[3] * ref[3];
        EXPECT_NEAR(std::fabs(dot), 1.0, 2e-6) << i;
        // Sign continuity: w >= 0 first, then never facing away from the key before.
        if (i == 0) {
            EXPECT_GE(q[3], 0);
        } else {
            EXPECT_GE(q[0] * prev[0] + q[1] * prev[1] + q[2] * prev[2] + q[3] * prev[3], 0) << i;
        }
        std::memcpy(prev, q, 16);
    }
    // The near -pi and near +pi turns about x are one rotation: the second stays on
    // the first's side (raw, the rule gives them opposite signs).
    float q1[4], q2[4];
    std::memcpy(q1, out.data() + 4 * count + 16, 16);
    std::memcpy(q2, out.data() + 4 * count + 32, 16);
    EXPECT_LT(q1[0], -0.99f);
    EXPECT_LT(q2[0], -0.99f);

    // Short data fails at every cut (times, then the angle codes).
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        to = out.data();
        at = bytes.data();
        EXPECT_FALSE(MdlExpandRotationKeys(&to, &at, bytes.data() + cut, count)) << cut;
        EXPECT_EQ(to, out.data());
    }
}

// The rotation key rule done the plain way: full 3 x 3 products and a branch per case
// of the matrix-to-quaternion rule. The decoder leaves out the products by the
// matrices' zeros and ones and picks the case without branches; its bits must not move.
bool MdlExpandRefRotationKeys(std::vector<uint8_t>& out, const uint8_t** cursor, const uint8_t* end,
                              uint32_t count) {
    out.assign(size_t(count) * 20, 0);
    uint8_t* times = out.data();
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&times, cursor, end, count))
        return false;
    auto mul = [](float o[3][3], const float a[3][3], const float b[3][3]) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                o[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
    };
    uint16_t word[3] = {0, 0, 0};
    float previous[4] = {0, 0, 0, 0};
    for (uint32_t key = 0; key < count; ++key) {
        float sn[3], cs[3];
        for (int a = 0; a < 3; ++a) {
            if (!ExpandSignedDeltaVLEToWord(cursor, end, &word[a], word[a]))
                return false;
            float angle = float(word[a]) * 9.587526437826455e-05f - 3.1415927410125732f;
            sn[a] = float(MathSin(angle));
            cs[a] = float(MathCos(angle));
        }
        const float one[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        const float rx[3][3] = {{1, 0, 0}, {0, cs[0], sn[0]}, {0, -sn[0], cs[0]}};
        const float ry[3][3] = {{cs[1], 0, -sn[1]}, {0, 1, 0}, {sn[1], 0, cs[1]}};
        const float rz[3][3] = {{cs[2], sn[2], 0}, {-sn[2], cs[2], 0}, {0, 0, 1}};
        float ix[3][3], a[3][3], m[3][3];
        mul(ix, one, rx);
        mul(a, ix, ry);
        mul(m, a, rz);
        float q[4];
        float trace = m[0][0] + m[1][1] + m[2][2];
        float s, r;
        if (trace > 0) {
            s = std::sqrt(trace + 1);
            r = 0.5f / s;
            q[3] = s / 2;
            q[0] = (m[1][2] - m[2][1]) * r;
            q[1] = (m[2][0] - m[0][2]) * r;
            q[2] = (m[0][1] - m[1][0]) * r;
        } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
            s = std::sqrt(1 + m[0][0] - m[1][1] - m[2][2]);
            r = s != 0 ? 0.5f / s : 0;
            q[0] = s / 2;
            q[3] = (m[1][2] - m[2][1]) * r;
            q[1] = (m[0][1] + m[1][0]) * r;
            q[2] = (m[0][2] + m[2][0]) * r;
        } else if (m[1][1] > m[2][2]) {
            s = std::sqrt(1 + m[1][1] - m[0][0] - m[2][2]);
            r = s != 0 ? 0.5f / s : 0;
            q[1] = s / 2;
            q[3] = (m[2][0] - m[0][2]) * r;
            q[2] = (m[1][2] + m[2][1]) * r;
            q[0] = (m[0][1] + m[1][0]) * r;
        } else {
            s = std::sqrt(1 + m[2][2] - m[0][0] - m[1][1]);
            r = s != 0 ? 0.5f / s : 0;
            q[2] = s / 2;
            q[3] = (m[0][1] - m[1][0]) * r;
            q[0] = (m[0][2] + m[2][0]) * r;
            q[1] = (m[1][2] + m[2][1]) * r;
        }
        bool negate = key ? q[0] * previous[0] + q[1] * previous[1] + q[2] * previous[2] +
                                    q[3] * previous[3] <
                                0
                          : q[3] < 0;
        if (negate)
            for (float& c : q)
                c = -c;
        std::memcpy(previous, q, 16);
        std::memcpy(out.data() + size_t(count) * 4 + size_t(key) * 16, q, 16);
    }
    return true;
}

// Many keys through the decoder and the plain rule: the same bytes, the same cursor and
// the same result, also when a code is bad in the middle or the data ends early.
TEST(MdlExpand, RotationKeysMatchPlainRule) {
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    auto check = [&](const std::vector<uint16_t>& words, size_t cutFromEnd, int badKey) {
        uint32_t count = uint32_t(words.size() / 3);
        std::vector<uint8_t> bytes;
        for (uint32_t i = 0; i < count; ++i)
            bytes.push_back(uint8_t(0x40 | (i % 7)));
        uint16_t previous[3] = {0, 0, 0};
        for (uint32_t i = 0; i < count; ++i) {
            for (int a = 0; a < 3; ++a) {
                std::vector<uint8_t> code = MdlExpandSignedBytes(previous[a], words[3 * i + a]);
                if (int(i) == badKey && a == 1)
                    code = {0x85, 0x81, 0x08};
                bytes.insert(bytes.end(), code.begin(), code.end());
                previous[a] = words[3 * i + a];
            }
        }
        const uint8_t* end = bytes.data() + bytes.size() - cutFromEnd;
        std::vector<uint8_t> want;
        const uint8_t* wantAt = bytes.data();
        bool wantOk = MdlExpandRefRotationKeys(want, &wantAt, end, count);
        std::vector<uint8_t> got(size_t(count) * 20, 0);
        uint8_t* to = got.data();
        const uint8_t* at = bytes.data();
        CLogCapture log;
        ASSERT_EQ(MdlExpandRotationKeys(&to, &at, end, count), wantOk);
        EXPECT_EQ(at, wantAt);
        if (wantOk) {
            EXPECT_EQ(to, got.data() + got.size());
            for (uint32_t i = 0; i < count; ++i)
                ASSERT_EQ(std::memcmp(got.data() + 4 * count + 16 * i,
                                      want.data() + 4 * count + 16 * i, 16),
                          0)
                    << "key " << i << " words " << words[3 * i] << " " << words[3 * i + 1] << " "
                    << words[3 * i + 2];
        } else {
            EXPECT_EQ(to, got.data());
        }
    };
    // Random turns, and small steps (the sign continuity and nearby cases).
    std::vector<uint16_t> words;
    for (int i = 0; i < 3 * 200000; ++i)
        words.push_back(uint16_t(next() >> 16));
    check(words, 0, -1);
    uint16_t walk[3] = {0, 0, 0};
    words.clear();
    for (int i = 0; i < 100000; ++i)
        for (uint16_t& w : walk)
            words.push_back(w = uint16_t(w + (next() >> 16) % 301 - 150));
    check(words, 0, -1);
    // Every word on each axis, the other two random.
    for (int axis = 0; axis < 3; ++axis) {
        words.clear();
        for (uint32_t w = 0; w < 65536; ++w)
            for (int a = 0; a < 3; ++a)
                words.push_back(a == axis ? uint16_t(w) : uint16_t(next() >> 16));
        check(words, 0, -1);
    }
    // Counts that leave part of a batch or of a group of keys.
    for (size_t keys : {1, 2, 3, 4, 5, 6, 7, 63, 65, 66, 67, 1003}) {
        std::vector<uint16_t> part(words.begin(), words.begin() + 3 * keys);
        check(part, 0, -1);
    }
    // First keys of both signs of w: the first key's own rule. A half turn about x
    // comes out of the rule with w of either sign by the side it is near.
    for (uint16_t halfTurn : {uint16_t(1), uint16_t(65534)}) {
        std::vector<uint16_t> part = {halfTurn, 32768, 32768};
        part.insert(part.end(), words.begin(), words.begin() + 15);
        check(part, 0, -1);
    }
    for (size_t start = 0; start < 32; ++start) {
        std::vector<uint16_t> part(words.begin() + 3 * start, words.begin() + 3 * start + 18);
        check(part, 0, -1);
    }
    // A bad code deep inside and near the end; data cut short near the end.
    words.resize(3 * 1000);
    check(words, 0, 500);
    check(words, 0, 998);
    for (size_t cut = 1; cut <= 12; ++cut)
        check(words, cut, -1);
}

// Expanded keys and normals are stored in the runtime file: the same on every build.
TEST(MdlExpand, SameBitsOnEveryBuild) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < 500; ++i)
        bytes.push_back(uint8_t(0x40 | (i % 7)));
    uint16_t previous[3] = {0, 0, 0};
    uint32_t seed = 99;
    for (uint32_t i = 0; i < 500; ++i) {
        for (int a = 0; a < 3; ++a) {
            seed = seed * 1664525u + 1013904223u;
            uint16_t word = uint16_t(seed >> 16);
            std::vector<uint8_t> code = MdlExpandSignedBytes(previous[a], word);
            bytes.insert(bytes.end(), code.begin(), code.end());
            previous[a] = word;
        }
    }
    std::vector<uint8_t> out(500 * 20);
    uint8_t* to = out.data();
    const uint8_t* at = bytes.data();
    ASSERT_TRUE(MdlExpandRotationKeys(&to, &at, bytes.data() + bytes.size(), 500));
    std::vector<uint8_t> packed;
    for (uint32_t i = 0; i < 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        packed.insert(packed.end(), {uint8_t(seed >> 8), uint8_t(seed >> 16), uint8_t(seed >> 24),
                                     uint8_t(seed)});
    }
    std::vector<float> normals(2000 * 3);
    at = packed.data();
    ASSERT_TRUE(MdlExpandNormals(&at, packed.data() + packed.size(), 2000, normals.data()));
    uint32_t digest = 2166136261u;
    for (uint8_t b : out)
        digest = (digest ^ b) * 16777619u;
    for (float f : normals) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        digest = (digest ^ bits) * 16777619u;
    }
    EXPECT_EQ(digest, 2745499175u);
}

TEST(MdlExpand, Normals) {
    struct Case {
        uint16_t a, b;
        float x, y, z;
    } cases[] = {
        {32768, 16384, 1.0000305e-05f, 3.0517578e-05f, 1.0f},
        {32768, 16384 | 0x8000, 1.0000305e-05f, 3.0517578e-05f, -1.0f},
        {65535, 16384, 1.0f, 3.0517578e-05f, 0.0f},
        {0, 16384, -1.0f, 3.0517578e-05f, 0.0f},
        // x = 0.6, y = 0.8 (to the codes' precision): z is 0 within rounding.
        {52429, 29491, 0.6f, 0.8f, 0.0f},
        // Past the unit circle (x = y = -1): scaled back onto it.
        {0, 0, -0.70710677f, -0.70710677f, 0.0f},
        {65535, 0x7FFF | 0x8000, 0.70710677f, 0.70710677f, 0.0f},
    };
    std::vector<uint8_t> bytes;
    for (const Case& c : cases) {
        uint16_t words[2] = {c.a, c.b};
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(words),
                     reinterpret_cast<uint8_t*>(words) + 4);
    }
    const uint32_t count = sizeof(cases) / sizeof(cases[0]);
    std::vector<float> out(count * 3 + 1, -9);
    const uint8_t* at = bytes.data();
    ASSERT_TRUE(MdlExpandNormals(&at, bytes.data() + bytes.size(), count, out.data()));
    EXPECT_EQ(at, bytes.data() + bytes.size());
    EXPECT_EQ(out[count * 3], -9);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_NEAR(out[3 * i], cases[i].x, 1e-4f) << i;
        EXPECT_NEAR(out[3 * i + 1], cases[i].y, 1e-4f) << i;
        EXPECT_NEAR(out[3 * i + 2], cases[i].z, 3e-3f) << i;
        float lengthSq = out[3 * i] * out[3 * i] + out[3 * i + 1] * out[3 * i + 1] +
                         out[3 * i + 2] * out[3 * i + 2];
        EXPECT_NEAR(lengthSq, 1.0f, 2e-4f) << i;
    }
    // The factors exactly: a = 1 gives 65537 / 2^31 - 1, b = 1 gives 32769 / 2^29 - 1.
    const uint8_t one[8] = {1, 0, 0, 0x40, 0, 0x80, 1, 0};
    at = one;
    ASSERT_TRUE(MdlExpandNormals(&at, one + 8, 2, out.data()));
    EXPECT_EQ(out[0], 3.051804378628731e-05f - 1);
    EXPECT_EQ(out[4], 6.103701889514923e-05f - 1);
    // One byte short of the count.
    at = bytes.data();
    EXPECT_FALSE(MdlExpandNormals(&at, bytes.data() + bytes.size() - 1, count, out.data()));
    EXPECT_EQ(at, bytes.data());
}

void MdlExpandPut16(std::vector<uint8_t>* out, std::initializer_list<int> words) {
    for (int w : words) {
        out->push_back(uint8_t(w));
        out->push_back(uint8_t(uint16_t(w) >> 8));
    }
}

TEST(MdlExpand, TexCoordRuns) {
    // u: one run of 5 at -1; v: runs of 3 at 1 and 2 at -2 (zero-length runs cover no
    // pair); fractions 0, 0.5 and the largest.
    std::vector<uint8_t> bytes;
    MdlExpandPut16(&bytes, {1, 3});     // run counts
    MdlExpandPut16(&bytes, {5});        // u lengths
    MdlExpandPut16(&bytes, {3, 0, 2});  // v lengths
    MdlExpandPut16(&bytes, {-1});       // u integers
    MdlExpandPut16(&bytes, {1, 7, -2}); // v integers
    MdlExpandPut16(&bytes, {0, 0, 32768, 32768, 65535, 65535, 0, 0, 0, 32768});
    std::vector<float> out(11, -9);
    const uint8_t* at = bytes.data();
    ASSERT_TRUE(MdlExpandTexCoords(&at, bytes.data() + bytes.size(), 5, out.data()));
    EXPECT_EQ(at, bytes.data() + bytes.size());
    const float half = 32768 * 1.5259021893143654e-05f, top = 65535 * 1.5259021893143654e-05f;
    const float want[10] = {-1, 1, -1 + half, 1 + half, -1 + top, 1 + top, -1, -2, -1, -2 + half};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(out[i], want[i]) << i;
    EXPECT_EQ(out[10], -9);
    // One byte short; runs that end before the pairs do.
    at = bytes.data();
    EXPECT_FALSE(MdlExpandTexCoords(&at, bytes.data() + bytes.size() - 1, 5, out.data()));
    std::vector<uint8_t> longer = bytes;
    MdlExpandPut16(&longer, {0, 0});
    at = longer.data();
    EXPECT_FALSE(MdlExpandTexCoords(&at, longer.data() + longer.size(), 6, out.data()));
    EXPECT_EQ(at, longer.data());
    // The run table alone, exactly, for no pairs; one byte less is short.
    const uint8_t empty[4] = {0, 0, 0, 0};
    at = empty;
    EXPECT_TRUE(MdlExpandTexCoords(&at, empty + 4, 0, out.data()));
    at = empty;
    EXPECT_FALSE(MdlExpandTexCoords(&at, empty + 3, 0, out.data()));
}

} // namespace
