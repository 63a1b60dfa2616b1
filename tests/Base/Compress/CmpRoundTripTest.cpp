// Round trips, plain and delta, over kinds and sizes of data; and damaged
// streams, on which the codec must agree with the independent model.
#include "Base/Compress/CmpApi.h"
#include "Base/Compress/CmpDict.h"
#include "Base/Compress/CmpTestData.h"

#include <gtest/gtest.h>

namespace {

using namespace cmptest;

// Compresses and decompresses; the model decodes too where the data is small.
void RoundTrip(const Bytes& src, const Bytes* old, size_t* codedBytes = nullptr) {
    Bytes coded = Compress(src, old);
    ASSERT_LE(coded.size(), src.size());
    if (coded.size() != src.size()) {
        EXPECT_LE(coded.size() + 4, src.size());
        EXPECT_EQ(coded.size() % 4, 0u);
    }
    Bytes out(src.size(), 0xA5);
    const uint8_t* o = old ? old->data() : nullptr;
    uint32_t ob = old ? uint32_t(old->size()) : 0;
    ASSERT_TRUE(CmpDecompress(out.data(), uint32_t(out.size()), coded.data(),
                              uint32_t(coded.size()), o, ob));
    ASSERT_TRUE(out == src) << "round trip differs";
    if (src.size() <= 70000) {
        Bytes ref(src.size());
        ASSERT_TRUE(cmpref::Decode(ref.data(), uint32_t(ref.size()), coded.data(),
                                   uint32_t(coded.size()), o, ob));
        ASSERT_TRUE(ref == src) << "model decodes differently";
    }
    if (codedBytes)
        *codedBytes = coded.size();
}

TEST(CmpRoundTrip, PlainEveryKindAndSize) {
    const size_t sizes[] = {0,   1,    2,    3,    4,    5,     7,     8,     9,     16,
                            100, 1000, 4095, 4096, 4097, 65535, 65536, 65537, 200000};
    for (int kind = RANDOM; kind <= RUNS; ++kind) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(KindName(EKind(kind))) + " " + std::to_string(size));
            RoundTrip(MakeData(EKind(kind), size, size * 7 + kind), nullptr);
        }
    }
}

TEST(CmpRoundTrip, PlainTwoMegabytes) {
    Bytes src = MakeData(MIXED, 2 << 20, 99);
    RoundTrip(src, nullptr);
}

// Periodic data decodes as matches of the longest length. With words after the
// stream, the fast loop still has input when the output's end comes near: it must
// leave the last matches to the careful loop whatever the size (ASan sees a write
// past the output). The words after the stream are never read as symbols.
TEST(CmpRoundTrip, LongestMatchesUpToTheOutputEnd) {
    for (size_t period : {1, 3, 16, 40}) {
        for (size_t size = 700; size < 1300; ++size) {
            SCOPED_TRACE("period " + std::to_string(period) + " size " + std::to_string(size));
            Bytes src(size);
            for (size_t k = 0; k < size; ++k)
                src[k] = uint8_t(k % period * 37 + 1);
            Bytes coded = Compress(src, nullptr);
            ASSERT_LT(coded.size() + 256, size);
            coded.resize(coded.size() + 256, 0xFF);
            Bytes out(size), ref(size);
            ASSERT_TRUE(CmpDecompress(out.data(), uint32_t(size), coded.data(),
                                      uint32_t(coded.size()), nullptr, 0));
            ASSERT_TRUE(out == src);
            ASSERT_TRUE(cmpref::Decode(ref.data(), uint32_t(size), coded.data(),
                                       uint32_t(coded.size()), nullptr, 0));
        }
    }
}

TEST(CmpRoundTrip, DeltaOfEditedVersions) {
    const size_t sizes[] = {1, 10, 100, 5000, 70000, 300000};
    for (int kind = RANDOM; kind <= RUNS; ++kind) {
        for (size_t size : sizes) {
            SCOPED_TRACE(std::string(KindName(EKind(kind))) + " " + std::to_string(size));
            Bytes old = MakeData(EKind(kind), size, size + kind);
            Bytes src = EditData(old, uint32_t(1 + size / 2000), size * 3 + kind);
            RoundTrip(src, &old);
            RoundTrip(old, &old);
        }
    }
}

TEST(CmpRoundTrip, DeltaIsSmallerThanPlainForAnEditedVersion) {
    for (int kind : {MIXED, RECORDS}) {
        Bytes old = MakeData(EKind(kind), 1 << 19, 5);
        Bytes src = EditData(old, 60, 6);
        size_t delta = 0, plain = 0;
        RoundTrip(src, &old, &delta);
        RoundTrip(src, nullptr, &plain);
        EXPECT_LT(delta * 5, plain) << delta << " vs " << plain;
    }
}

TEST(CmpRoundTrip, DeltaAgainstUnrelatedOrShiftedData) {
    Bytes old = MakeData(RECORDS, 100000, 7);
    Bytes unrelated = MakeData(RANDOM, 90000, 8);
    RoundTrip(unrelated, &old);
    // Everything moved: far offsets in both directions.
    Bytes shifted(old.begin() + 50000, old.end());
    shifted.insert(shifted.end(), old.begin(), old.begin() + 50000);
    RoundTrip(shifted, &old);
    Bytes text = MakeData(TEXT, 70000, 9);
    RoundTrip(text, &old);
}

// Damaged streams: bit flips, truncation, inserted and dropped words. Codec and
// model must agree on success, and on the output when it succeeds.
TEST(CmpRoundTrip, DamagedStreamsAgreeWithTheModel) {
    CRng rng(2024);
    struct Source {
        Bytes src, old;
        bool delta;
    };
    std::vector<Source> sources;
    for (int kind : {TEXT, RECORDS, MIXED, RUNS}) {
        Bytes d = MakeData(EKind(kind), 3000 + kind * 1000, kind);
        sources.push_back({d, {}, false});
        sources.push_back({EditData(d, 10, kind), d, true});
    }
    int failures = 0, successes = 0;
    for (int iter = 0; iter < 400; ++iter) {
        const Source& s = sources[iter % sources.size()];
        Bytes coded = Compress(s.src, s.delta ? &s.old : nullptr);
        ASSERT_LT(coded.size(), s.src.size());
        switch (rng.Below(4)) {
        case 0:
            for (uint32_t n = 1 + rng.Below(4); n; --n) {
                uint32_t bit = rng.Below(uint32_t(coded.size() * 8));
                coded[bit / 8] ^= uint8_t(1 << (bit % 8));
            }
            break;
        case 1:
            coded.resize(rng.Below(uint32_t(coded.size())));
            break;
        case 2: {
            uint32_t at = rng.Below(uint32_t(coded.size() / 4)) * 4;
            uint32_t w = rng.Next();
            coded.insert(coded.begin() + at, reinterpret_cast<uint8_t*>(&w),
                         reinterpret_cast<uint8_t*>(&w) + 4);
            break;
        }
        default: {
            uint32_t at = rng.Below(uint32_t(coded.size() / 4)) * 4;
            coded.erase(coded.begin() + at, coded.begin() + std::min<size_t>(coded.size(), at + 4));
            break;
        }
        }
        // A different old source now and then: copies land elsewhere or outside.
        Bytes old = s.old;
        if (s.delta && rng.Below(4) == 0)
            old.resize(rng.Below(uint32_t(old.size())));
        Bytes out(s.src.size(), 0), ref(s.src.size(), 0);
        bool ok =
            CmpDecompress(out.data(), uint32_t(out.size()), coded.data(), uint32_t(coded.size()),
                          old.empty() ? nullptr : old.data(), uint32_t(old.size()));
        bool refOk = cmpref::Decode(ref.data(), uint32_t(ref.size()), coded.data(),
                                    uint32_t(coded.size()), old.data(), uint32_t(old.size()));
        ASSERT_EQ(ok, refOk) << "iteration " << iter;
        if (ok) {
            ASSERT_TRUE(out == ref) << "iteration " << iter;
        }
        (ok ? successes : failures)++;
    }
    // Both outcomes must have been exercised.
    EXPECT_GT(failures, 50);
    EXPECT_GT(successes, 20);
}

// The portable fast loop against the one CmpDecompress takes on this CPU: same
// result and the same bytes in the whole output, on whole and on damaged streams.
TEST(CmpRoundTrip, PortableLoopAgreesWithTheChosenOne) {
    CRng rng(77);
    for (int kind = RANDOM; kind <= RUNS; ++kind) {
        Bytes old = MakeData(EKind(kind), 150000, kind);
        Bytes src = EditData(old, 30, kind + 1);
        for (bool delta : {false, true}) {
            Bytes coded = Compress(src, delta ? &old : nullptr);
            if (coded.size() == src.size())
                continue; // the stored form: no loop runs
            for (int damage = 0; damage < 6; ++damage) {
                SCOPED_TRACE(std::string(KindName(EKind(kind))) + (delta ? " delta " : " plain ") +
                             std::to_string(damage));
                Bytes bad = coded;
                for (int n = 0; n < damage && !bad.empty(); ++n) {
                    uint32_t bit = rng.Below(uint32_t(bad.size() * 8));
                    bad[bit / 8] ^= uint8_t(1 << (bit % 8));
                }
                Bytes a(src.size(), 0x5A), b(src.size(), 0x5A);
                bool okA = CmpDecompress(a.data(), uint32_t(a.size()), bad.data(),
                                         uint32_t(bad.size()), old.data(), uint32_t(old.size()));
                bool okB =
                    ICmpDictDecodePortable(b.data(), uint32_t(b.size()), bad.data(),
                                           uint32_t(bad.size()), old.data(), uint32_t(old.size()));
                ASSERT_EQ(okA, okB);
                ASSERT_TRUE(a == b);
                if (!damage) {
                    ASSERT_TRUE(okA && a == src);
                }
            }
        }
    }
}

} // namespace
