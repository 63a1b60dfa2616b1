// The compressor's output, byte for byte: coded forms are stored in archives and
// compared against what servers send, so any change of a match, a block cut or a
// code length is a fault even when the stream still decodes. Sizes and CRCs were
// recorded from the reference implementation of the coder; the delta rows again
// once the old-source search looked at the expected position first (every one of
// them shrank: 8,528 bytes to 184 for an unchanged text).
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpTestData.h"
#include "Base/Rtl/Crc.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

using namespace cmptest;

// Random bytes over a small alphabet: many short matches and long hash chains, so
// the searches run into their candidate cut-offs.
Bytes SmallAlphabet(size_t size, uint32_t letters, uint64_t seed) {
    CRng rng(seed);
    Bytes d(size);
    for (uint8_t& b : d)
        b = uint8_t('a' + rng.Below(letters));
    return d;
}

enum EInput { PLAIN, EDITED, SHIFTED, UNRELATED, SHRUNK, SAME };

struct TCase {
    const char* kind; // a kind of MakeData, or "abcd"/"16" for a small alphabet
    uint32_t size;
    EInput input;
    uint32_t codedBytes;
    uint32_t crc;
};

Bytes Make(const std::string& kind, uint32_t size, uint64_t seed) {
    if (kind == "abcd")
        return SmallAlphabet(size, 4, seed);
    if (kind == "16")
        return SmallAlphabet(size, 16, seed);
    for (int k = RANDOM; k <= RUNS; ++k)
        if (kind == KindName(EKind(k)))
            return MakeData(EKind(k), size, seed);
    ADD_FAILURE() << "unknown kind " << kind;
    return {};
}

// Gives the source and, for the delta cases, the old version it is coded against.
void MakeInput(const TCase& c, Bytes* src, Bytes* old) {
    Bytes base = Make(c.kind, c.size, c.size + 17);
    switch (c.input) {
    case PLAIN:
        *src = base;
        break;
    case EDITED:
        *old = base;
        *src = EditData(base, 1 + c.size / 5000, c.size + 3);
        break;
    case SHIFTED: // everything moved: far offsets in both directions
        *old = base;
        src->assign(base.begin() + base.size() / 3, base.end());
        src->insert(src->end(), base.begin(), base.begin() + long(base.size() / 3));
        break;
    case UNRELATED:
        *old = base;
        *src = Make("mixed", c.size - c.size / 4, c.size + 5);
        break;
    case SHRUNK: // the new version is smaller than the old one
        *old = base;
        *src = EditData(Bytes(base.begin(), base.begin() + long(base.size() * 3 / 5)), 20, 4);
        break;
    case SAME:
        *old = base;
        *src = base;
        break;
    }
}

TEST(CmpCompress, OutputIsExactlyAsRecorded) {
    const TCase cases[] = {
        {"text", 5000, PLAIN, 1100, 0xf59d9389},
        {"text", 70000, PLAIN, 12860, 0xc450de84},
        {"text", 300000, PLAIN, 54268, 0xba9dbdae},
        {"text", 1 << 20, PLAIN, 189144, 0x1e0a3da6},
        {"mixed", 5000, PLAIN, 620, 0x090506ca},
        {"mixed", 70000, PLAIN, 27124, 0xd51caf4f},
        {"mixed", 300000, PLAIN, 110892, 0xb97fc094},
        {"mixed", 1 << 20, PLAIN, 436004, 0x9b675d54},
        {"records", 70000, PLAIN, 18988, 0xddb56775},
        {"records", 1 << 20, PLAIN, 284000, 0x41a444b0},
        {"runs", 300000, PLAIN, 7304, 0xdd238f4e},
        {"zeros", 200000, PLAIN, 132, 0x39646d72},
        {"random", 70000, PLAIN, 70000, 0xd22420b0},
        {"abcd", 300000, PLAIN, 91724, 0x5a132e2a},
        {"16", 300000, PLAIN, 172056, 0xa787e6f1},
        {"text", 70000, EDITED, 376, 0xe644ae45},
        {"mixed", 1 << 20, EDITED, 6576, 0x17dcbee3},
        {"records", 300000, EDITED, 1504, 0xfb738260},
        {"abcd", 300000, EDITED, 50480, 0x056327df},
        {"records", 300000, SHIFTED, 368, 0x155d4076},
        {"records", 100000, UNRELATED, 21496, 0xeeadfd26},
        {"mixed", 300000, SHRUNK, 668, 0x5091cfcd},
        {"text", 300000, SAME, 184, 0x958f0aac},
    };
    for (const TCase& c : cases) {
        Bytes src, old;
        MakeInput(c, &src, &old);
        Bytes coded = Compress(src, c.input == PLAIN ? nullptr : &old);
        uint32_t crc = CrcCompute(0, coded.data(), coded.size());
        EXPECT_EQ(coded.size(), c.codedBytes) << c.kind << " " << c.size << " " << c.input;
        EXPECT_EQ(crc, c.crc) << c.kind << " " << c.size << " " << c.input;
        if (coded.size() != c.codedBytes || crc != c.crc) // the row as this build codes it
            std::printf("{\"%s\", %u, %d, %zu, 0x%08x},\n", c.kind, c.size, int(c.input),
                        coded.size(), crc);
    }
}

} // namespace
