/*
 * Checks the big number class word by word: values go in as vectors of 32-bit words, lowest first,
 * through Set and come back through Words, where zero is an empty vector. Random operands come
 * from generators with fixed seeds, so a failure repeats on the next run. Tests in every build
 * rely on known results and on operations checked against each other. Outside Windows, GMP
 * computes the same products, quotients and powers, with Mpz carrying operands across and results
 * back. Many calls write a result over an operand, since the class must allow that.
 */
#include "Base/Services/BigNum.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#ifndef _WIN32
#include <gmp.h>
#endif

namespace {

using ::testing::ExitedWithCode;
using ::testing::HasSubstr;

std::vector<uint32_t> Words(const CBigNum& n) {
    // GetData reports its length in bytes, in whole words, hence the division by 4. The copy stays
    // valid when n changes later.
    uint32_t bytes;
    const uint32_t* w = n.GetData(&bytes);
    return std::vector<uint32_t>(w, w + bytes / 4);
}

void Set(CBigNum* n, const std::vector<uint32_t>& words) {
    n->SetBytes(uint32_t(words.size() * 4), words.data());
}

// Words that reach the corners of long division and carries: zeros, all ones, lone
// top bits, small values, and plain random words.
uint32_t EdgyWord(std::mt19937& gen) {
    // Cases 4 to 7 fall to the default, so half of the words are plain random and each edge value
    // comes about one time in eight.
    switch (gen() % 8) {
    case 0:
        return 0;
    case 1:
        return 0xFFFFFFFF;
    case 2:
        return 0x80000000;
    case 3:
        return 1;
    default:
        return gen();
    }
}

// A normalised value of exactly count words.
std::vector<uint32_t> RandomWords(std::mt19937& gen, uint32_t count) {
    std::vector<uint32_t> w(count);
    for (auto& x : w)
        x = EdgyWord(gen);
    if (count) {
        // A zero top word would make the value shorter than count and Words would no longer return
        // w, so it is drawn again until it is not zero.
        while (!w.back())
            w.back() = EdgyWord(gen);
    }
    return w;
}

TEST(BigNum, BytesAndWords) {
    // Bytes are taken lowest first: 1, 2, 3, 4 fill the word 0x04030201 and the odd fifth byte
    // gets a word of its own, so the length reads 8, not 5.
    const uint8_t five[] = {1, 2, 3, 4, 5};
    CBigNum a(5, five);
    EXPECT_EQ(Words(a), (std::vector<uint32_t>{0x04030201, 0x05}));
    uint32_t bytes = 99;
    a.GetData(&bytes);
    EXPECT_EQ(bytes, 8u);

    const uint8_t zeros[] = {0, 0, 0, 0};
    CBigNum z(4, zeros);
    EXPECT_EQ(z.Count(), 0u);
    z.GetData(&bytes);
    EXPECT_EQ(bytes, 0u);

    // High zero bytes are dropped a whole word at a time only.
    const uint8_t small[] = {0x34, 0x12, 0, 0, 0, 0, 0, 0};
    CBigNum s(8, small);
    EXPECT_EQ(Words(s), std::vector<uint32_t>{0x1234});
    s.GetData(&bytes);
    EXPECT_EQ(bytes, 4u);

    CBigNum v(7);
    EXPECT_EQ(Words(v), std::vector<uint32_t>{7});
    v.SetValue(0);
    EXPECT_EQ(v.Count(), 0u);
    v.SetBytes(0, nullptr);
    EXPECT_EQ(v.Count(), 0u);
}

TEST(BigNum, CompareAndCopy) {
    // The result is the sign of a against b. With equal lengths the highest differing word
    // decides: {2, 1} is below {1, 2} because 1 < 2 at the top.
    struct Case {
        std::vector<uint32_t> a, b;
        int result;
    } cases[] = {
        {{}, {}, 0},
        {{}, {1}, -1},
        {{5}, {5}, 0},
        {{0xFFFFFFFF}, {0, 1}, -1}, // fewer words is smaller whatever they hold
        {{1, 2}, {0xFFFFFFFF, 1}, 1},
        {{2, 1}, {1, 2}, -1},
        {{7, 0, 3}, {7, 0, 3}, 0},
    };
    for (const Case& c : cases) {
        CBigNum a, b;
        Set(&a, c.a);
        Set(&b, c.b);
        EXPECT_EQ(a.Compare(b), c.result);
        EXPECT_EQ(b.Compare(a), -c.result);
        CBigNum copy;
        copy.Copy(a);
        EXPECT_EQ(copy.Compare(a), 0);
        copy.Copy(copy);
        EXPECT_EQ(Words(copy), c.a);
    }
}

TEST(BigNum, SetBitRange) {
    // The words hold exactly count set bits from bit first upwards: 8 and 64 fill 24 bits of word
    // 0, all of word 1 and the low 8 of word 2.
    struct Case {
        uint32_t first, count;
        std::vector<uint32_t> words;
    } cases[] = {
        {0, 0, {}},      {40, 0, {}},
        {0, 1, {1}},     {0, 32, {0xFFFFFFFF}},
        {4, 8, {0xFF0}}, {31, 2, {0x80000000, 1}},
        {32, 1, {0, 1}}, {8, 64, {0xFFFFFF00, 0xFFFFFFFF, 0xFF}},
    };
    for (const Case& c : cases) {
        CBigNum n(123);
        n.SetBitRange(c.first, c.count);
        EXPECT_EQ(Words(n), c.words) << c.first << " " << c.count;
    }
}

// Shifts by every amount, in place and apart, over values of several lengths.
TEST(BigNum, Shifts) {
    std::mt19937 gen(1);
    for (uint32_t count = 0; count < 6; ++count) {
        std::vector<uint32_t> w = RandomWords(gen, count);
        for (uint32_t bits = 0; bits < 32; ++bits) {
            CBigNum a, r;
            Set(&a, w);
            // The left shift may spill into one more word; the right shift must drop that word
            // again or the vectors differ in length.
            r.ShiftLeft(a, bits);
            r.ShiftRight(r, bits);
            EXPECT_EQ(Words(r), w) << count << " " << bits;
            a.ShiftLeft(a, bits);
            r.ShiftLeft(r, bits);
            EXPECT_EQ(a.Compare(r), 0);
            if (count) {
                // The top bits leave through the right shift.
                CBigNum one(1), shifted;
                shifted.ShiftLeft(one, bits);
                shifted.ShiftRight(shifted, bits);
                EXPECT_EQ(Words(shifted), std::vector<uint32_t>{1});
                shifted.ShiftRight(one, bits ? bits : 1);
                EXPECT_EQ(shifted.Count(), 0u);
            }
        }
    }
}

// Random draws follow the seed's words one by one, whitening only the first pass,
// and leave the seed where the next draw continues.
TEST(BigNum, RandomFollowsTheSeed) {
    // Mirrors one generator step: the sum wraps at 32 bits and the mask keeps 31 of them.
    auto step = [](uint32_t s) { return (s * 48271u + s / 44488u) & 0x7FFFFFFF; };
    std::vector<uint32_t> seedWords = {11, 22, 33, 44, 55};
    std::vector<uint32_t> s = seedWords;
    std::vector<uint32_t> expected(16);
    // Each output word takes two steps of one seed word: the first gives the low 16 bits, the
    // second the high 16 bits and the new seed word. The index i goes round the five words, and
    // only the first five draws are masked.
    for (uint32_t j = 0, i = 0; j < 16; ++j, i = (i + 1) % 5) {
        uint32_t x = s[i] ^ (j < 5 ? CBigNum::RANDOM_MASK : 0);
        uint32_t first = step(x), second = step(first);
        expected[j] = (second & 0xFFFF) << 16 | (first & 0xFFFF);
        s[i] = second;
    }
    CBigNum seed, r;
    Set(&seed, seedWords);
    r.Random(512, &seed);
    while (!expected.empty() && !expected.back())
        expected.pop_back();
    EXPECT_EQ(Words(r), expected);
    // Sixteen words from five: the seed turns by one word.
    std::vector<uint32_t> rotated = {s[1], s[2], s[3], s[4], s[0]};
    // 16 mod 5 is 1, so s[1] is the next word to draw from and comes first.
    EXPECT_EQ(Words(seed), rotated);

    // Bits past the count are cleared; a zero count leaves the seed alone.
    CBigNum seed2(99);
    for (uint32_t bits : {1u, 17u, 31u, 33u, 100u}) {
        r.Random(bits, &seed2);
        ASSERT_LE(r.Count(), (bits + 31) / 32);
        // The top word is checked only when all words are present and the last is partial: 33 bits
        // leave one bit in word 1, so it must be below 2.
        if (r.Count() == (bits + 31) / 32 && bits % 32) {
            EXPECT_LT(r[r.Count() - 1], 1u << (bits % 32)) << bits;
        }
    }
    std::vector<uint32_t> before = Words(seed2);
    r.Random(0, &seed2);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(Words(seed2), before);

    // A zero seed is given a word and still draws.
    CBigNum zero;
    r.Random(64, &zero);
    EXPECT_EQ(zero.Count(), 1u);
    EXPECT_NE(r.Count(), 0u);
}

// Square-and-multiply over Multiply and Mod (schoolbook and long division) checks
// the exponentiation's own arithmetic in every build, odd and even moduli alike.
TEST(BigNum, ModExpMatchesSquareAndMultiply) {
    std::mt19937 gen(7);
    for (uint32_t nm = 1; nm <= 20; ++nm) {
        CBigNum base, e, m;
        std::vector<uint32_t> wm = RandomWords(gen, nm);
        // Keeps a one-word modulus at 2 or more; the rule for modulus 1 has its own test.
        if (nm == 1 && wm[0] < 2)
            wm[0] = 3;
        Set(&m, wm);
        Set(&base, RandomWords(gen, nm + 1));
        Set(&e, RandomWords(gen, 1 + nm % 4));
        CBigNum expected(1), power;
        power.Mod(base, m);
        uint32_t bytes;
        const uint32_t* ew = e.GetData(&bytes);
        // Walks the exponent from its lowest bit: power holds base^(2^bit) mod m, and expected
        // takes it in wherever the bit is 1.
        for (uint32_t bit = 0; bit < bytes * 8; ++bit) {
            if ((ew[bit / 32] >> (bit % 32)) & 1) {
                expected.Multiply(expected, power);
                expected.Mod(expected, m);
            }
            power.Square(power);
            power.Mod(power, m);
        }
        CBigNum r;
        r.ModExp(base, e, m);
        ASSERT_EQ(Words(r), Words(expected)) << nm;
    }
    // 4^13 mod 497 = 445.
    CBigNum four(4), thirteen(13), m497(497), r;
    r.ModExp(four, thirteen, m497);
    EXPECT_EQ(Words(r), std::vector<uint32_t>{445});
}

#ifndef _WIN32
// GMP values through the native word order.
class Mpz {
public:
    Mpz() { mpz_init(m); }
    explicit Mpz(const CBigNum& n) {
        mpz_init(m);
        uint32_t bytes;
        const uint32_t* w = n.GetData(&bytes);
        // The arguments mean lowest word first, 4 bytes a word, native byte order and no unused
        // bits, which is how GetData lays the words out.
        mpz_import(m, bytes / 4, -1, 4, 0, 0, w);
    }
    ~Mpz() { mpz_clear(m); }
    // mpz_t owns heap memory, and a member-wise copy would have it cleared twice.
    Mpz(const Mpz&) = delete;
    Mpz& operator=(const Mpz&) = delete;
    std::vector<uint32_t> ToWords() const {
        // Room for every bit rounded up to words, plus one spare; mpz_export then reports how many
        // it wrote, which is 0 for zero, so the result has the form Words gives.
        std::vector<uint32_t> w((mpz_sizeinbase(m, 2) + 31) / 32 + 1);
        size_t count = 0;
        mpz_export(w.data(), &count, -1, 4, 0, 0, m);
        w.resize(count);
        return w;
    }
    mpz_t m;
};

std::vector<uint32_t> WordsOf(const Mpz& z) {
    return z.ToWords();
}

// Products and squares of every pair of lengths up to 24 words, with the result
// written over either operand.
TEST(BigNumGmp, MultiplyAndSquare) {
    std::mt19937 gen(2);
    for (uint32_t na = 0; na <= 24; ++na) {
        for (uint32_t nb = 0; nb <= 24; ++nb) {
            std::vector<uint32_t> wa = RandomWords(gen, na), wb = RandomWords(gen, nb);
            CBigNum a, b, r;
            Set(&a, wa);
            Set(&b, wb);
            // GMP copies the operands now, before the in-place calls below overwrite them.
            Mpz za(a), zb(b), product;
            mpz_mul(product.m, za.m, zb.m);
            r.Multiply(a, b);
            ASSERT_EQ(Words(r), WordsOf(product)) << na << " x " << nb;
            a.Multiply(a, b);
            ASSERT_EQ(Words(a), WordsOf(product)) << "into a " << na << " x " << nb;
            Set(&a, wa);
            b.Multiply(a, b);
            ASSERT_EQ(Words(b), WordsOf(product)) << "into b " << na << " x " << nb;
        }
        std::vector<uint32_t> wa = RandomWords(gen, na);
        CBigNum a, r;
        Set(&a, wa);
        Mpz za(a), square;
        mpz_mul(square.m, za.m, za.m);
        r.Square(a);
        ASSERT_EQ(Words(r), WordsOf(square)) << na;
        a.Square(a);
        ASSERT_EQ(Words(a), WordsOf(square)) << na;
        Set(&a, wa);
        a.Multiply(a, a);
        ASSERT_EQ(Words(a), WordsOf(square)) << na;
    }
}

// Quotient and remainder for every pair of lengths, with edge words that force
// the estimate's corrections and the add-back step.
TEST(BigNumGmp, Divide) {
    std::mt19937 gen(3);
    for (int round = 0; round < 3; ++round) {
        for (uint32_t na = 0; na <= 20; ++na) {
            for (uint32_t nb = 1; nb <= 20; ++nb) {
                CBigNum a, b, q, r;
                Set(&a, RandomWords(gen, na));
                Set(&b, RandomWords(gen, nb));
                Mpz za(a), zb(b), zq, zr;
                mpz_tdiv_qr(zq.m, zr.m, za.m, zb.m);
                CBigNum::Divide(a, b, &r, &q);
                ASSERT_EQ(Words(q), WordsOf(zq)) << na << " / " << nb;
                ASSERT_EQ(Words(r), WordsOf(zr)) << na << " % " << nb;
                CBigNum m;
                m.Mod(a, b);
                ASSERT_EQ(Words(m), WordsOf(zr));
                // Outputs over the operands, and one output only.
                CBigNum a2, b2;
                a2.Copy(a);
                b2.Copy(b);
                // Quotient over the dividend and remainder over the divisor: the work must not
                // depend on operands already replaced.
                CBigNum::Divide(a2, b2, &b2, &a2);
                ASSERT_EQ(Words(a2), WordsOf(zq));
                ASSERT_EQ(Words(b2), WordsOf(zr));
                a2.Copy(a);
                CBigNum::Divide(a2, b, nullptr, &a2);
                ASSERT_EQ(Words(a2), WordsOf(zq));
                a2.Copy(a);
                CBigNum::Divide(a2, b, &a2, nullptr);
                ASSERT_EQ(Words(a2), WordsOf(zr));
            }
        }
    }
}

// The classic hard case of the quotient estimate: the add-back step is taken.
TEST(BigNumGmp, DivideAddBack) {
    // The first two divisors have their top bit set; the other two fall short of it by two bits
    // and one bit, so divisors with and without a normalising shift are covered.
    struct Case {
        std::vector<uint32_t> a, b;
    } cases[] = {
        {{0, 0, 0x80000000, 0x7FFFFFFF}, {1, 0, 0x80000000}},
        {{0, 0xFFFFFFFE, 0, 0x80000000}, {0xFFFFFFFF, 0, 0x80000000}},
        {{3, 0, 0x80000000}, {1, 0, 0x20000000}},
        {{0, 0, 0x80000000}, {1, 0x40000000}},
    };
    for (const Case& c : cases) {
        CBigNum a, b, q, r;
        Set(&a, c.a);
        Set(&b, c.b);
        Mpz za(a), zb(b), zq, zr;
        mpz_tdiv_qr(zq.m, zr.m, za.m, zb.m);
        CBigNum::Divide(a, b, &r, &q);
        EXPECT_EQ(Words(q), WordsOf(zq));
        EXPECT_EQ(Words(r), WordsOf(zr));
    }
}

// Compares one power with GMP. It returns void because ASSERT_EQ needs that, and a failure leaves
// only this helper, so the caller goes on to its next case. The modulus must not be 0, which
// mpz_powm cannot divide by.
void ExpectModExp(const CBigNum& base, const CBigNum& e, const CBigNum& m, const char* what) {
    Mpz zb(base), ze(e), zm(m), expected;
    mpz_powm(expected.m, zb.m, ze.m, zm.m);
    CBigNum r;
    r.ModExp(base, e, m);
    ASSERT_EQ(Words(r), WordsOf(expected))
        << what << " base " << base.Count() << " exp " << e.Count() << " mod " << m.Count();
}

// Odd and even moduli of every length up to 24 words, bases below and above the
// modulus, exponents of every length, 0 and 1 among them.
TEST(BigNumGmp, ModExp) {
    std::mt19937 gen(4);
    for (uint32_t nm = 1; nm <= 24; ++nm) {
        for (int round = 0; round < 6; ++round) {
            CBigNum base, e, m;
            std::vector<uint32_t> wm = RandomWords(gen, nm);
            wm[0] = (round & 1) ? (wm[0] | 1) : (wm[0] & ~1u);
            // Adding 2 lifts 0 to 2 and 1 to 3, so the modulus is valid and keeps the parity
            // chosen above.
            if (nm == 1 && wm[0] < 2)
                wm[0] += 2;
            Set(&m, wm);
            Set(&base, RandomWords(gen, gen() % (2 * nm + 1)));
            Set(&e, RandomWords(gen, 1 + gen() % 6));
            ExpectModExp(base, e, m, "random");
            e.SetValue(1);
            ExpectModExp(base, e, m, "exponent 1");
            e.SetValue(2);
            ExpectModExp(base, e, m, "exponent 2");
            CBigNum zero;
            ExpectModExp(zero, e, m, "base 0");
        }
    }
}

// The sizes the network uses: 512-bit key agreement and 2,048-bit with e = 65537.
TEST(BigNumGmp, ModExpNetworkSizes) {
    std::mt19937 gen(5);
    for (int round = 0; round < 4; ++round) {
        std::vector<uint32_t> wm(16), wb(16), we(16);
        for (auto* v : {&wm, &wb, &we})
            for (auto& x : *v)
                x = gen();
        // The low bit makes the modulus odd and the top bit makes it exactly 512 bits long.
        wm[0] |= 1;
        wm[15] |= 0x80000000;
        CBigNum m, b, e;
        Set(&m, wm);
        Set(&b, wb);
        Set(&e, we);
        ExpectModExp(b, e, m, "512");

        std::vector<uint32_t> wm2(64), wb2(64);
        for (auto* v : {&wm2, &wb2})
            for (auto& x : *v)
                x = gen();
        wm2[0] |= 1;
        wm2[63] |= 0x80000000;
        CBigNum m2, b2, e2(65537);
        Set(&m2, wm2);
        Set(&b2, wb2);
        ExpectModExp(b2, e2, m2, "2048");
        // A long exponent over a long modulus reaches the widest windows.
        Set(&e2, wb2);
        ExpectModExp(b2, e2, m2, "2048 full");
    }
}

// The result may be any operand; modulus 1 follows our rule: x^0 = 1 whatever the
// modulus, anything else is 0.
TEST(BigNumGmp, ModExpAliasingAndModulusOne) {
    std::mt19937 gen(6);
    for (uint32_t nm : {1u, 3u, 8u}) {
        std::vector<uint32_t> wb = RandomWords(gen, nm + 1), we = RandomWords(gen, 2),
                              wm = RandomWords(gen, nm);
        wm[0] |= 1;
        CBigNum b, e, m, expected;
        Set(&b, wb);
        Set(&e, we);
        Set(&m, wm);
        // Computed into a separate object first; the aliased calls must match it, and the check at
        // the end of the loop holds it against GMP.
        expected.ModExp(b, e, m);
        CBigNum x;
        x.Copy(b);
        x.ModExp(x, e, m);
        EXPECT_EQ(x.Compare(expected), 0);
        x.Copy(e);
        x.ModExp(b, x, m);
        EXPECT_EQ(x.Compare(expected), 0);
        x.Copy(m);
        x.ModExp(b, e, x);
        EXPECT_EQ(x.Compare(expected), 0);
        Mpz zb(b), ze(e), zm(m), zr;
        mpz_powm(zr.m, zb.m, ze.m, zm.m);
        EXPECT_EQ(Words(expected), WordsOf(zr));
    }
    CBigNum one(1), zero, seven(7), r;
    // 7^0 stays 1 without being reduced by the modulus 1; the values are written out because this
    // rule is the class's own.
    r.ModExp(seven, zero, one);
    EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
    r.ModExp(seven, seven, one);
    EXPECT_EQ(r.Count(), 0u);
    r.ModExp(zero, zero, seven);
    EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
    CBigNum two(2);
    r.ModExp(two, zero, two);
    EXPECT_EQ(Words(r), std::vector<uint32_t>{1});
}
#endif

// Each call runs in a child process, so a, zero and r keep their values from one check to the
// next. The text matched is the condition that failed.
TEST(BigNumDeathTest, BadArguments) {
    CBigNum a(5), zero, r;
    EXPECT_EXIT(CBigNum::Divide(a, zero, &r, nullptr), ExitedWithCode(1),
                HasSubstr("b.Count() && b[b.Count() - 1]"));
    EXPECT_EXIT(r.ModExp(a, a, zero), ExitedWithCode(1),
                HasSubstr("b.Count() && b[b.Count() - 1]"));
    EXPECT_EXIT(CBigNum::Divide(a, a, &r, &r), ExitedWithCode(1),
                HasSubstr("instance != remainder"));
    EXPECT_EXIT(r.ShiftLeft(a, 32), ExitedWithCode(1), HasSubstr("b < 8 * sizeof(Val)"));
    EXPECT_EXIT(r.ShiftRight(a, 0xFFFFFFFF), ExitedWithCode(1), HasSubstr("b < 8 * sizeof(Val)"));
    EXPECT_EXIT(r.Random(32, &r), ExitedWithCode(1), HasSubstr("seed != this"));
    EXPECT_EXIT(r.SetBytes(4, nullptr), ExitedWithCode(1), HasSubstr("data || !bytes"));
    EXPECT_EXIT(r.Normalize(5), ExitedWithCode(1), HasSubstr("count <= Count()"));
}

} // namespace
