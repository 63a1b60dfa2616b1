// CBigNum: the unsigned arbitrary-precision integer of the key agreement (512-bit
// modular exponentiation, a private exponent drawn from a seed) and the credential
// encryption (2,048-bit modular exponentiation).
//
// A value is kept as 32-bit words, least significant first, always normalised: the
// top word is nonzero and zero has no words. Its byte form is the words in memory
// order, i.e. little-endian, 4 bytes per word.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CBigNum {
public:
    typedef uint32_t Val;

    CBigNum() = default;
    explicit CBigNum(uint32_t value);
    CBigNum(uint32_t bytes, const void* data);
    CBigNum(const CBigNum&) = delete;
    CBigNum& operator=(const CBigNum&) = delete;

    uint32_t Count() const { return m_words.Count(); }
    Val operator[](uint32_t index) const { return m_words[index]; }

    // The bytes read as little-endian words; a trailing partial word is zero-extended.
    void SetBytes(uint32_t bytes, const void* data);
    // The words; *bytes = 4 x Count() (the top word always counts whole).
    const Val* GetData(uint32_t* bytes) const;
    // -1, 0 or 1: by word count first, then from the top word down.
    int Compare(const CBigNum& other) const;
    void Copy(const CBigNum& source);
    void SetValue(uint32_t value);
    // Ones in bits first .. first + count - 1, zeros below; count 0 gives zero.
    void SetBitRange(uint32_t first, uint32_t count);
    // bits 0..31; a may be this.
    void ShiftLeft(const CBigNum& a, uint32_t bits);
    void ShiftRight(const CBigNum& a, uint32_t bits);
    // this = a x b; either operand may be this.
    void Multiply(const CBigNum& a, const CBigNum& b);
    void Square(const CBigNum& a);
    // remainder = dividend mod divisor, quotient = dividend / divisor; either output
    // may be null, and either may be one of the operands, but not both the same.
    // A zero divisor is fatal.
    static void Divide(const CBigNum& dividend, const CBigNum& divisor, CBigNum* remainder,
                       CBigNum* quotient);
    // this = a mod b.
    void Mod(const CBigNum& a, const CBigNum& b);
    // this = base ^ exponent mod modulus; any operand may be this. A zero exponent
    // gives 1, whatever the modulus; a zero modulus is fatal.
    void ModExp(const CBigNum& base, const CBigNum& exponent, const CBigNum& modulus);
    // this = bits random bits drawn from the seed, which advances so that the next
    // call continues the sequence; the seed must not be this.
    void Random(uint32_t bits, CBigNum* seed);
    // Drops high zero words from the first count words.
    void Normalize(uint32_t count);

    // The fixed mask that whitens the first pass over the seed's words in Random.
    static constexpr uint32_t RANDOM_MASK = 0x2545F491;

private:
    Val* ISetCount(uint32_t count);

    TArray<Val> m_words{64};
};
