#include "Base/Services/BigNum.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"

namespace {

constexpr const char* BIGNUM_MEM_TAG = "Base\\Services\\BigNum";

// The arithmetic works on word spans. Temporaries live on the stack up to a size
// that covers the network's operands many times over; bigger values take a heap block.
template <class T, uint32_t INLINE> class TBigScratch {
public:
    explicit TBigScratch(uint64_t count) {
        if (count > INLINE) {
            ASSERT_MSG(count * sizeof(T) < MAX_ALLOC, "count * sizeof(T) < MAX_ALLOC");
            m_ptr = static_cast<T*>(MemAlloc(size_t(count * sizeof(T)), 0, BIGNUM_MEM_TAG, 0));
        }
    }
    ~TBigScratch() {
        if (m_ptr != m_inline)
            MemFree(m_ptr);
    }
    TBigScratch(const TBigScratch&) = delete;
    TBigScratch& operator=(const TBigScratch&) = delete;
    T* Ptr() { return m_ptr; }

private:
    T m_inline[INLINE];
    T* m_ptr = m_inline;
};

typedef uint32_t BigWord;

// Limbs of the exponentiation: 64 bits where the compiler has a 128-bit product.
#if defined(__SIZEOF_INT128__)
typedef uint64_t BigLimb;
typedef unsigned __int128 BigWide;
#else
typedef uint32_t BigLimb;
typedef uint64_t BigWide;
#endif
constexpr uint32_t BIG_LIMB_BITS = 8 * sizeof(BigLimb);
constexpr uint32_t BIG_WORDS_PER_LIMB = sizeof(BigLimb) / sizeof(BigWord);

uint32_t IBigTop(const BigWord* w, uint32_t count) {
    while (count && !w[count - 1])
        --count;
    return count;
}

int IBigCmpWords(const BigWord* a, const BigWord* b, uint32_t count) {
    while (count--) {
        if (a[count] != b[count])
            return a[count] < b[count] ? -1 : 1;
    }
    return 0;
}

// r[0 .. count] = a << bits (bits 0..31); r may be a.
void IBigShlWords(BigWord* r, const BigWord* a, uint32_t count, uint32_t bits) {
    if (!bits) {
        for (uint32_t k = count; k--;)
            r[k] = a[k];
        r[count] = 0;
        return;
    }
    BigWord carry = 0;
    for (uint32_t k = 0; k < count; ++k) {
        BigWord w = a[k];
        r[k] = (w << bits) | carry;
        carry = w >> (32 - bits);
    }
    r[count] = carry;
}

// r[0 .. count - 1] = a >> bits (bits 0..31); r may be a.
void IBigShrWords(BigWord* r, const BigWord* a, uint32_t count, uint32_t bits) {
    if (!bits) {
        for (uint32_t k = 0; k < count; ++k)
            r[k] = a[k];
        return;
    }
    for (uint32_t k = 0; k < count; ++k) {
        BigWord hi = k + 1 < count ? a[k + 1] : 0;
        r[k] = (a[k] >> bits) | (hi << (32 - bits));
    }
}

// r[0 .. na + nb - 1] = a x b; r overlaps neither operand.
void IBigMulWords(BigWord* r, const BigWord* a, uint32_t na, const BigWord* b, uint32_t nb) {
    for (uint32_t k = 0; k < na; ++k)
        r[k] = 0;
    for (uint32_t j = 0; j < nb; ++j) {
        uint64_t carry = 0, bj = b[j];
        for (uint32_t i = 0; i < na; ++i) {
            uint64_t t = a[i] * bj + r[i + j] + carry;
            r[i + j] = BigWord(t);
            carry = t >> 32;
        }
        r[na + j] = BigWord(carry);
    }
}

// r[0 .. 2n - 1] = a x a, each cross product once and doubled.
void IBigSqrWords(BigWord* r, const BigWord* a, uint32_t n) {
    for (uint32_t k = 0; k < 2 * n; ++k)
        r[k] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t carry = 0, ai = a[i];
        for (uint32_t j = i + 1; j < n; ++j) {
            uint64_t t = ai * a[j] + r[i + j] + carry;
            r[i + j] = BigWord(t);
            carry = t >> 32;
        }
        r[i + n] = BigWord(carry);
    }
    BigWord top = 0;
    for (uint32_t k = 0; k < 2 * n; ++k) {
        BigWord w = r[k];
        r[k] = (w << 1) | top;
        top = w >> 31;
    }
    uint64_t carry = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t t = uint64_t(a[i]) * a[i] + r[2 * i] + carry;
        r[2 * i] = BigWord(t);
        t = (t >> 32) + r[2 * i + 1];
        r[2 * i + 1] = BigWord(t);
        carry = t >> 32;
    }
}

// Knuth's Algorithm D in base 2^32. numer has numerCount + 1 words (the top one may
// be zero) and ends as the remainder in its low denomCount words; denom is normalised
// (top bit set); quotient, when given, receives numerCount - denomCount + 1 words.
void IBigDivMod(BigWord* numer, uint32_t numerCount, const BigWord* denom, uint32_t denomCount,
                BigWord* quotient) {
    ASSERT_MSG(MathHighBitPos(denom[denomCount - 1]) == 8 * sizeof(BigWord) - 1,
               "MathHighBitPos(b[b.Count() - 1]) == 8 * sizeof(Val) - 1");
    const uint64_t top = denom[denomCount - 1];
    const uint64_t next = denomCount > 1 ? denom[denomCount - 2] : 0;
    for (uint32_t j = numerCount - denomCount + 1; j--;) {
        BigWord* u = numer + j;
        uint64_t high = uint64_t(u[denomCount]) << 32 | u[denomCount - 1];
        ASSERT_MSG(u[denomCount] <= top, "high < t");
        uint64_t qhat = high / top, rhat = high % top;
        uint64_t below = denomCount > 1 ? u[denomCount - 2] : 0;
        while (qhat >> 32 || qhat * next > (rhat << 32 | below)) {
            --qhat;
            rhat += top;
            if (rhat >> 32)
                break;
        }
        // Multiply and subtract; add back once when the estimate was one too big.
        uint64_t borrow = 0, carry = 0;
        for (uint32_t i = 0; i < denomCount; ++i) {
            uint64_t p = qhat * denom[i] + carry;
            carry = p >> 32;
            uint64_t t = uint64_t(u[i]) - BigWord(p) - borrow;
            u[i] = BigWord(t);
            borrow = (t >> 32) & 1;
        }
        uint64_t t = uint64_t(u[denomCount]) - carry - borrow;
        u[denomCount] = BigWord(t);
        if (t >> 63) {
            --qhat;
            uint64_t c = 0;
            for (uint32_t i = 0; i < denomCount; ++i) {
                uint64_t s = uint64_t(u[i]) + denom[i] + c;
                u[i] = BigWord(s);
                c = s >> 32;
            }
            u[denomCount] = BigWord(u[denomCount] + c);
        }
        ASSERT_MSG(!u[denomCount], "!borrow");
        if (quotient)
            quotient[j] = BigWord(qhat);
    }
}

// r[0 .. nm - 1] = a mod m, m normalised to its count (nm >= 1, top word nonzero).
void IBigModWords(BigWord* r, const BigWord* a, uint32_t na, const BigWord* m, uint32_t nm) {
    if (na < nm || (na == nm && IBigCmpWords(a, m, nm) < 0)) {
        for (uint32_t k = 0; k < nm; ++k)
            r[k] = k < na ? a[k] : 0;
        return;
    }
    uint32_t s = 31 - MathHighBitPos(m[nm - 1]);
    TBigScratch<BigWord, 256> v(nm), u(uint64_t(na) + 2);
    IBigShlWords(v.Ptr(), m, nm, s);
    IBigShlWords(u.Ptr(), a, na, s);
    u.Ptr()[na + 1] = 0;
    IBigDivMod(u.Ptr(), na + 1, v.Ptr(), nm, nullptr);
    IBigShrWords(r, u.Ptr(), nm, s);
}

// A three-limb column sum: products are added whole, so the column never spills
// to memory. Written as one double-width add so that it compiles to add and adc.
struct BigColumn {
    BigLimb c0 = 0, c1 = 0, c2 = 0;

    void Add(BigLimb a, BigLimb b) {
        BigWide p = BigWide(a) * b;
        BigWide s = (BigWide(c1) << BIG_LIMB_BITS | c0) + p;
        c2 += BigLimb(s < p);
        c0 = BigLimb(s);
        c1 = BigLimb(s >> BIG_LIMB_BITS);
    }
    void AddTwice(const BigColumn& d) {
        BigWide low = BigWide(d.c1) << BIG_LIMB_BITS | d.c0;
        BigLimb high = d.c2 << 1 | d.c1 >> (BIG_LIMB_BITS - 1);
        low <<= 1;
        BigWide s = (BigWide(c1) << BIG_LIMB_BITS | c0) + low;
        c2 += high + BigLimb(s < low);
        c0 = BigLimb(s);
        c1 = BigLimb(s >> BIG_LIMB_BITS);
    }
    // The low limb is finished: move to the next column.
    void Next() {
        c0 = c1;
        c1 = c2;
        c2 = 0;
    }
};

// Montgomery arithmetic modulo an odd m of n limbs, R = 2^(limb bits x n), column
// by column (product scanning): the product and the reduction share one running
// column sum. N > 0 fixes n at compile time so that the loops unroll.
template <uint32_t N> class TBigMont {
public:
    TBigMont(const BigLimb* m, uint32_t n, BigLimb* work) : m_m(m), m_n(N ? N : n), m_q(work) {
        // -m^-1 mod 2^bits by Newton's iteration; m0 x m0 = 1 mod 8 gives 3 bits.
        BigLimb inv = m[0];
        for (int k = 0; k < 6; ++k)
            inv *= 2 - m[0] * inv;
        m_minv = BigLimb(0) - inv;
    }
    uint32_t Limbs() const { return N ? N : m_n; }

    // r = a b / R mod m; r may be a or b.
    void Mul(BigLimb* r, const BigLimb* a, const BigLimb* b) { IMulSqr<false>(r, a, b); }
    void Sqr(BigLimb* r, const BigLimb* a) { IMulSqr<true>(r, a, a); }

private:
    template <bool SQUARE> void IMulSqr(BigLimb* r, const BigLimb* a, const BigLimb* b) {
        const uint32_t n = Limbs();
        BigLimb* q = m_q;   // the reduction's multipliers, one per low column
        BigLimb* t = q + n; // the high columns, the result before the final subtraction
        const BigLimb* m = m_m;
        BigColumn col;
#pragma GCC unroll 8
        for (uint32_t i = 0; i < n; ++i) {
            IProducts<SQUARE>(&col, a, b, 0, i);
#pragma GCC unroll 8
            for (uint32_t j = 0; j < i; ++j)
                col.Add(q[j], m[i - j]);
            q[i] = col.c0 * m_minv;
            col.Add(q[i], m[0]);
            col.Next();
        }
#pragma GCC unroll 8
        for (uint32_t i = n; i < 2 * n - 1; ++i) {
            IProducts<SQUARE>(&col, a, b, i - n + 1, i);
#pragma GCC unroll 8
            for (uint32_t j = i - n + 1; j < n; ++j)
                col.Add(q[j], m[i - j]);
            t[i - n] = col.c0;
            col.Next();
        }
        t[n - 1] = col.c0;
        // t < 2m: one subtraction at most.
        bool subtract = col.c1 != 0;
        if (!subtract) {
            subtract = true;
            for (uint32_t k = n; k--;) {
                if (t[k] != m[k]) {
                    subtract = t[k] > m[k];
                    break;
                }
            }
        }
        if (subtract) {
            BigLimb borrow = 0;
#pragma GCC unroll 8
            for (uint32_t k = 0; k < n; ++k) {
                BigLimb h = t[k], d = m[k];
                r[k] = h - d - borrow;
                borrow = BigLimb(h < d) | (BigLimb(h == d) & borrow);
            }
        } else {
#pragma GCC unroll 8
            for (uint32_t k = 0; k < n; ++k)
                r[k] = t[k];
        }
    }

    // Adds the products a[j] b[i - j] of column i for j from first to i - first.
    // A square adds each cross product once, doubled.
    template <bool SQUARE>
    static void IProducts(BigColumn* col, const BigLimb* a, const BigLimb* b, uint32_t first,
                          uint32_t i) {
        if (SQUARE) {
            BigColumn cross;
#pragma GCC unroll 8
            for (uint32_t j = first; 2 * j < i; ++j)
                cross.Add(a[j], a[i - j]);
            col->AddTwice(cross);
            if (!(i & 1))
                col->Add(a[i / 2], a[i / 2]);
        } else {
#pragma GCC unroll 8
            for (uint32_t j = first; j <= i - first; ++j)
                col->Add(a[j], b[i - j]);
        }
    }

    const BigLimb* m_m;
    uint32_t m_n;
    BigLimb* m_q; // 2n limbs of work
    BigLimb m_minv;
};

// Reduction by division, for the even moduli that Montgomery's method cannot take.
class CBigPlain {
public:
    CBigPlain(const BigWord* m, uint32_t n, BigWord* work) : m_m(m), m_n(n), m_t(work) {}
    uint32_t Limbs() const { return m_n; }
    void Mul(BigWord* r, const BigWord* a, const BigWord* b) {
        IBigMulWords(m_t, a, m_n, b, m_n);
        IBigModWords(r, m_t, 2 * m_n, m_m, m_n);
    }
    void Sqr(BigWord* r, const BigWord* a) {
        IBigSqrWords(m_t, a, m_n);
        IBigModWords(r, m_t, 2 * m_n, m_m, m_n);
    }

private:
    const BigWord* m_m;
    uint32_t m_n;
    BigWord* m_t; // 2n words
};

inline bool IBigExpBit(const BigWord* e, uint32_t bit) {
    return (e[bit >> 5] >> (bit & 31)) & 1;
}

// Left-to-right sliding windows over the exponent (nonzero, normalised) with a table
// of the odd powers. one and base are in the arithmetic's own form; r gets the result.
template <class Ops, class L>
void IBigExpWindows(Ops& ops, L* r, const L* one, const L* base, const BigWord* e,
                    uint32_t eCount) {
    const uint32_t n = ops.Limbs();
    const uint32_t bits = 32 * (eCount - 1) + MathHighBitPos(e[eCount - 1]) + 1;
    const uint32_t window = bits <= 32     ? 1
                            : bits <= 128  ? 3
                            : bits <= 512  ? 4
                            : bits <= 1024 ? 5
                                           : 6;
    const uint32_t entries = 1u << (window - 1);
    TBigScratch<L, 1024> table(uint64_t(entries + 1) * n);
    L* odd = table.Ptr(); // base^1, base^3, base^5, ...
    L* square = odd + uint64_t(entries) * n;
    for (uint32_t k = 0; k < n; ++k)
        odd[k] = base[k];
    if (entries > 1) {
        ops.Sqr(square, base);
        for (uint32_t k = 1; k < entries; ++k)
            ops.Mul(odd + k * n, odd + (k - 1) * n, square);
    }
    for (uint32_t k = 0; k < n; ++k)
        r[k] = one[k];
    bool started = false;
    for (int64_t i = int64_t(bits) - 1; i >= 0;) {
        if (!IBigExpBit(e, uint32_t(i))) {
            if (started)
                ops.Sqr(r, r);
            --i;
            continue;
        }
        // The longest window that starts here and ends on a one bit.
        int64_t low = i - int64_t(window) + 1;
        if (low < 0)
            low = 0;
        while (!IBigExpBit(e, uint32_t(low)))
            ++low;
        uint32_t value = 0;
        for (int64_t b = i; b >= low; --b)
            value = value << 1 | uint32_t(IBigExpBit(e, uint32_t(b)));
        if (started) {
            for (int64_t b = i; b >= low; --b)
                ops.Sqr(r, r);
            ops.Mul(r, r, odd + (value >> 1) * n);
        } else {
            for (uint32_t k = 0; k < n; ++k)
                r[k] = odd[(value >> 1) * n + k];
            started = true;
        }
        i = low - 1;
    }
}

// lr = base^e with base and the result in plain form, lrr = R^2 mod m; one is scratch.
template <class Mont>
void IBigMontExp(Mont&& mont, BigLimb* lr, BigLimb* lone, const BigLimb* lrr, BigLimb* lbase,
                 const BigWord* e, uint32_t ne) {
    const uint32_t n = mont.Limbs();
    mont.Mul(lbase, lbase, lrr);
    // R mod m is R^2 / R; a plain 1 brings the result back out.
    for (uint32_t k = 0; k < n; ++k)
        lone[k] = k == 0;
    mont.Mul(lone, lone, lrr);
    IBigExpWindows(mont, lr, lone, lbase, e, ne);
    for (uint32_t k = 0; k < n; ++k)
        lone[k] = k == 0;
    mont.Mul(lr, lr, lone);
}

void IBigWordsToLimbs(BigLimb* limbs, uint32_t n, const BigWord* words, uint32_t count) {
    for (uint32_t k = 0; k < n; ++k) {
        BigLimb limb = 0;
        for (uint32_t w = 0; w < BIG_WORDS_PER_LIMB; ++w) {
            uint32_t at = k * BIG_WORDS_PER_LIMB + w;
            if (at < count)
                limb |= BigLimb(words[at]) << (32 * w);
        }
        limbs[k] = limb;
    }
}

void IBigLimbsToWords(BigWord* words, const BigLimb* limbs, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k)
        for (uint32_t w = 0; w < BIG_WORDS_PER_LIMB; ++w)
            words[k * BIG_WORDS_PER_LIMB + w] = BigWord(uint64_t(limbs[k]) >> (32 * w));
}

// r[0 .. nm - 1] = b^e mod m for an odd m of nm words.
void IBigModExpOdd(BigWord* r, const BigWord* b, uint32_t nb, const BigWord* e, uint32_t ne,
                   const BigWord* m, uint32_t nm) {
    const uint32_t n = (nm + BIG_WORDS_PER_LIMB - 1) / BIG_WORDS_PER_LIMB;
    const uint32_t words = n * BIG_WORDS_PER_LIMB;
    // Words: the base reduced, R^2 mod m, and the division's numerator for R^2.
    TBigScratch<BigWord, 512> w(uint64_t(words) * 2 + 2 * uint64_t(words) + 1);
    BigWord* baseMod = w.Ptr();
    BigWord* rr = baseMod + words;
    BigWord* pow = rr + words;
    for (uint32_t k = 0; k < 2 * words; ++k)
        pow[k] = 0;
    pow[2 * words] = 1;
    IBigModWords(rr, pow, 2 * words + 1, m, nm);
    IBigModWords(baseMod, b, nb, m, nm);
    for (uint32_t k = nm; k < words; ++k)
        rr[k] = baseMod[k] = 0;

    // Limbs: m, R^2, the base and one in Montgomery form, the result, the work area.
    TBigScratch<BigLimb, 512> l(uint64_t(n) * 7);
    BigLimb* lm = l.Ptr();
    BigLimb* lrr = lm + n;
    BigLimb* lbase = lrr + n;
    BigLimb* lone = lbase + n;
    BigLimb* lr = lone + n;
    BigLimb* work = lr + n;
    IBigWordsToLimbs(lm, n, m, nm);
    IBigWordsToLimbs(lrr, n, rr, words);
    IBigWordsToLimbs(lbase, n, baseMod, words);
    // The key agreement's and the credential encryption's sizes get unrolled loops.
    constexpr uint32_t SMALL = 512 / BIG_LIMB_BITS;
    if (n == SMALL)
        IBigMontExp(TBigMont<SMALL>(lm, n, work), lr, lone, lrr, lbase, e, ne);
    else
        IBigMontExp(TBigMont<0>(lm, n, work), lr, lone, lrr, lbase, e, ne);
    BigWord* out = pow; // free again, words long
    IBigLimbsToWords(out, lr, n);
    for (uint32_t k = 0; k < nm; ++k)
        r[k] = out[k];
}

// The same for an even m, by multiplication and long division.
void IBigModExpEven(BigWord* r, const BigWord* b, uint32_t nb, const BigWord* e, uint32_t ne,
                    const BigWord* m, uint32_t nm) {
    TBigScratch<BigWord, 512> w(uint64_t(nm) * 5);
    BigWord* baseMod = w.Ptr();
    BigWord* one = baseMod + nm;
    BigWord* work = one + nm;
    IBigModWords(baseMod, b, nb, m, nm);
    BigWord unit = 1;
    IBigModWords(one, &unit, 1, m, nm);
    CBigPlain plain(m, nm, work);
    IBigExpWindows(plain, r, one, baseMod, e, ne);
}

} // namespace

CBigNum::CBigNum(uint32_t value) {
    SetValue(value);
}

CBigNum::CBigNum(uint32_t bytes, const void* data) {
    SetBytes(bytes, data);
}

CBigNum::Val* CBigNum::ISetCount(uint32_t count) {
    m_words.SetCount(count);
    return m_words.Ptr();
}

void CBigNum::Normalize(uint32_t count) {
    ASSERT_MSG(count <= Count(), "count <= Count()");
    m_words.Shrink(IBigTop(m_words.Ptr(), count));
}

void CBigNum::SetBytes(uint32_t bytes, const void* data) {
    ASSERT_MSG(data || !bytes, "data || !bytes");
    uint32_t count = uint32_t((uint64_t(bytes) + 3) / 4);
    Val* w = ISetCount(count);
    if (count)
        w[count - 1] = 0;
    MemCopy(w, data, bytes);
    Normalize(count);
}

const CBigNum::Val* CBigNum::GetData(uint32_t* bytes) const {
    ASSERT(bytes);
    *bytes = 4 * Count();
    return m_words.Ptr();
}

int CBigNum::Compare(const CBigNum& a) const {
    uint32_t thisCount = Count(), compCount = a.Count();
    ASSERT_MSG(!thisCount || (*this)[thisCount - 1], "!thisCount || (*this)[thisCount - 1]");
    ASSERT_MSG(!compCount || a[compCount - 1], "!compCount || a[compCount - 1]");
    if (thisCount != compCount)
        return thisCount < compCount ? -1 : 1;
    return IBigCmpWords(m_words.Ptr(), a.m_words.Ptr(), thisCount);
}

void CBigNum::Copy(const CBigNum& source) {
    if (&source == this)
        return;
    uint32_t count = source.Count();
    Val* w = ISetCount(count);
    for (uint32_t k = count; k--;)
        w[k] = source.m_words.Ptr()[k];
}

void CBigNum::SetValue(uint32_t value) {
    if (value)
        ISetCount(1)[0] = value;
    else
        m_words.Shrink(0);
}

void CBigNum::SetBitRange(uint32_t first, uint32_t count) {
    if (!count) {
        m_words.Shrink(0);
        return;
    }
    uint64_t end = uint64_t(first) + count;
    uint64_t words = (end + 31) / 32;
    ASSERT_MSG(words * sizeof(Val) < MAX_ALLOC, "words * sizeof(Val) < MAX_ALLOC");
    Val* w = ISetCount(uint32_t(words));
    for (uint32_t k = 0; k < words; ++k) {
        uint64_t lo = uint64_t(k) * 32, hi = lo + 32;
        uint64_t from = first > lo ? first : lo, to = end < hi ? end : hi;
        Val bitsSet = 0;
        if (from < to) {
            uint32_t n = uint32_t(to - from);
            bitsSet = (n == 32 ? ~Val(0) : ((Val(1) << n) - 1)) << (from - lo);
        }
        w[k] = bitsSet;
    }
    Normalize(uint32_t(words));
}

void CBigNum::ShiftLeft(const CBigNum& a, uint32_t b) {
    ASSERT_MSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    uint32_t count = a.Count();
    // a may be this: grow first, then shift in place.
    ISetCount(count + 1);
    IBigShlWords(m_words.Ptr(), a.m_words.Ptr(), count, b);
    Normalize(count + 1);
}

void CBigNum::ShiftRight(const CBigNum& a, uint32_t b) {
    ASSERT_MSG(b < 8 * sizeof(Val), "b < 8 * sizeof(Val)");
    uint32_t count = a.Count();
    ISetCount(count);
    IBigShrWords(m_words.Ptr(), a.m_words.Ptr(), count, b);
    Normalize(count);
}

void CBigNum::Multiply(const CBigNum& a, const CBigNum& b) {
    uint32_t na = a.Count(), nb = b.Count();
    if (!na || !nb) {
        m_words.Shrink(0);
        return;
    }
    uint64_t total = uint64_t(na) + nb;
    TBigScratch<Val, 512> r(total);
    IBigMulWords(r.Ptr(), a.m_words.Ptr(), na, b.m_words.Ptr(), nb);
    MemCopy(ISetCount(uint32_t(total)), r.Ptr(), size_t(total) * sizeof(Val));
    Normalize(uint32_t(total));
}

void CBigNum::Square(const CBigNum& a) {
    uint32_t n = a.Count();
    if (!n) {
        m_words.Shrink(0);
        return;
    }
    TBigScratch<Val, 512> r(uint64_t(n) * 2);
    IBigSqrWords(r.Ptr(), a.m_words.Ptr(), n);
    MemCopy(ISetCount(2 * n), r.Ptr(), size_t(n) * 2 * sizeof(Val));
    Normalize(2 * n);
}

void CBigNum::Divide(const CBigNum& a, const CBigNum& b, CBigNum* remainder, CBigNum* instance) {
    ASSERT_MSG(b.Count() && b[b.Count() - 1], "b.Count() && b[b.Count() - 1]");
    ASSERT_MSG(!instance || instance != remainder, "instance != remainder");
    if (a.Compare(b) < 0) {
        if (remainder)
            remainder->Copy(a);
        if (instance)
            instance->SetValue(0);
        return;
    }
    const uint32_t na = a.Count(), nb = b.Count();
    const uint32_t s = 31 - MathHighBitPos(b[nb - 1]);
    TBigScratch<Val, 256> v(nb), u(uint64_t(na) + 1), q(uint64_t(na) - nb + 1);
    IBigShlWords(v.Ptr(), b.m_words.Ptr(), nb, s);
    IBigShlWords(u.Ptr(), a.m_words.Ptr(), na, s);
    IBigDivMod(u.Ptr(), na, v.Ptr(), nb, instance ? q.Ptr() : nullptr);
    // The operands are no longer read: the outputs may be either of them.
    if (remainder) {
        IBigShrWords(remainder->ISetCount(nb), u.Ptr(), nb, s);
        remainder->Normalize(nb);
    }
    if (instance) {
        uint32_t nq = na - nb + 1;
        MemCopy(instance->ISetCount(nq), q.Ptr(), size_t(nq) * sizeof(Val));
        instance->Normalize(nq);
    }
}

void CBigNum::Mod(const CBigNum& a, const CBigNum& b) {
    Divide(a, b, this, nullptr);
}

void CBigNum::ModExp(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus) {
    const uint32_t nm = modulus.Count();
    ASSERT_MSG(nm && modulus[nm - 1], "b.Count() && b[b.Count() - 1]");
    if (!exponent.Count()) {
        SetValue(1);
        return;
    }
    // The result is built apart, so any operand may be this.
    TBigScratch<Val, 256> r(nm);
    const Val* m = modulus.m_words.Ptr();
    if (m[0] & 1)
        IBigModExpOdd(r.Ptr(), base.m_words.Ptr(), base.Count(), exponent.m_words.Ptr(),
                      exponent.Count(), m, nm);
    else
        IBigModExpEven(r.Ptr(), base.m_words.Ptr(), base.Count(), exponent.m_words.Ptr(),
                       exponent.Count(), m, nm);
    MemCopy(ISetCount(nm), r.Ptr(), size_t(nm) * sizeof(Val));
    Normalize(nm);
}

void CBigNum::Random(uint32_t bits, CBigNum* seed) {
    ASSERT_MSG(seed != this, "seed != this");
    ASSERT(seed);
    uint32_t count = uint32_t((uint64_t(bits) + 31) / 32);
    if (!count) {
        m_words.Shrink(0);
        return;
    }
    if (!seed->Count())
        seed->ISetCount(1)[0] = 0;
    const uint32_t seedCount = seed->Count();
    Val* s = seed->m_words.Ptr();
    Val* w = ISetCount(count);
    uint32_t i = 0;
    for (uint32_t j = 0; j < count; ++j) {
        uint32_t x = s[i];
        if (j == i && j < seedCount)
            x ^= RANDOM_MASK;
        x = (x * 48271u + x / 44488u) & 0x7FFFFFFF;
        uint32_t low = x & 0xFFFF;
        x = (x * 48271u + x / 44488u) & 0x7FFFFFFF;
        w[j] = (x & 0xFFFF) << 16 | low;
        s[i] = x;
        if (++i == seedCount)
            i = 0;
    }
    if (bits & 31)
        w[count - 1] &= (Val(1) << (bits & 31)) - 1;
    Normalize(count);
    // The next call starts where this one stopped.
    if (i) {
        TBigScratch<Val, 256> rotated(seedCount);
        for (uint32_t k = 0; k < seedCount; ++k)
            rotated.Ptr()[k] = s[(i + k) % seedCount];
        MemCopy(s, rotated.Ptr(), size_t(seedCount) * sizeof(Val));
    }
}
