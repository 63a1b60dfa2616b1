// bench-libs: gmp
// Modular exponentiation: ours against GMP's mpz_powm on the network's two sizes,
// the 512-bit key agreement and the 2,048-bit credential encryption with e = 65537.
#include "Base/Services/BigNum.h"
#include "BenchUtil.h"

#include <gmp.h>

#include <random>
#include <vector>

namespace {

// Draws one random number of words * 32 bits and stores it in both libraries' forms, so that the
// two sides work on equal operands. words must be at least 1 and z already initialised.
void RandomValue(std::mt19937& gen, uint32_t words, bool odd, CBigNum* n, mpz_t z) {
    std::vector<uint32_t> w(words);
    for (auto& x : w)
        x = gen();
    // The top bit fixes the length: 16 words give exactly 512 bits, never a shorter number.
    w[words - 1] |= 0x80000000;
    if (odd)
        w[0] |= 1;
    n->SetBytes(words * 4, w.data());
    // Order -1 takes w[0] as the least significant word, the one that got the odd bit.
    mpz_import(z, words, -1, 4, 0, 0, w.data());
}

void Case(bench::Table& table, const char* name, uint32_t words, bool fullExponent) {
    // Seeded by size, both 64-word cases draw the same modulus and base and differ in the exponent
    // alone.
    std::mt19937 gen(words);
    CBigNum m, b, e, r;
    mpz_t zm, zb, ze, zr;
    mpz_inits(zm, zb, ze, zr, nullptr);
    RandomValue(gen, words, true, &m, zm);
    RandomValue(gen, words, false, &b, zb);
    if (fullExponent) {
        RandomValue(gen, words, false, &e, ze);
    } else {
        e.SetValue(65537);
        mpz_set_ui(ze, 65537);
    }
    // 65537 has only 17 bits, so a call is much cheaper and needs more repetitions per timing.
    const int reps = fullExponent ? 200 : 2000;
    double ours = bench::BestSeconds([&] {
        for (int k = 0; k < reps; ++k)
            r.ModExp(b, e, m);
        bench::Keep(r.Count());
    });
    double gmp = bench::BestSeconds([&] {
        for (int k = 0; k < reps; ++k)
            mpz_powm(zr, zb, ze, zm);
        bench::Keep(zr->_mp_size);
    });
    table.Row(name, reps / ours, reps / gmp);
    mpz_clears(zm, zb, ze, zr, nullptr);
}

} // namespace

int main() {
    bench::Table table("Modular exponentiation (higher is better)", "op/s", "GMP");
    Case(table, "ModExp 512-bit, 512-bit exponent", 16, true);
    Case(table, "ModExp 2048-bit, e = 65537", 64, false);
    Case(table, "ModExp 2048-bit, 2048-bit exponent", 64, true);
    return 0;
}
