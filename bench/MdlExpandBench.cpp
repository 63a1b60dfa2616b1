// bench-libs: Model Gr
// The expanders of compressed model chunks, in megabytes of compressed input per
// second, against one memcpy of the same bytes: key times (delta of delta), angle
// words (signed delta), packed normals, texture coordinate runs and rotation keys.
#include "BenchUtil.h"
#include "Engine/Model/MdlExpand.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> MdlExpandBenchSigned(uint32_t count) {
    std::vector<uint8_t> out;
    uint32_t seed = 7;
    for (uint32_t i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        uint32_t magnitude = (seed >> 16) % 3000; // mostly two bytes, some one
        if (i % 3 == 0)
            magnitude %= 60;
        bool negative = seed & 0x100;
        out.push_back(
            uint8_t((magnitude & 0x3F) | (negative ? 0x40 : 0) | (magnitude >> 6 ? 0x80 : 0)));
        if (magnitude >> 6)
            out.push_back(uint8_t(magnitude >> 6));
    }
    return out;
}

} // namespace

int main() {
    bench::Table table("Model expanders (compressed input)", "MB/s", "memcpy");
    const uint32_t count = 1 << 20;
    auto row = [&](const char* name, const std::vector<uint8_t>& in, auto&& fn) {
        std::vector<uint8_t> copy(in.size());
        double ours = bench::BestSeconds(fn);
        double peer = bench::BestSeconds([&] {
            std::memcpy(copy.data(), in.data(), in.size());
            bench::Keep(copy[0]);
        });
        table.Row(name, in.size() / ours / 1e6, in.size() / peer / 1e6);
    };

    // Key times 30 ticks apart with corrections of -4..4: one byte each.
    std::vector<uint8_t> times;
    for (uint32_t i = 0; i < count; ++i)
        times.push_back(i == 0 ? uint8_t(0x40 | 30) : uint8_t((i & 1 ? 0x40 : 0) | (i % 5)));
    std::vector<uint8_t> timeOut(size_t(count) * 4);
    row("key times (delta of delta)", times, [&] {
        uint8_t* to = timeOut.data();
        const uint8_t* at = times.data();
        bool ok = ExpandUnsignedDeltaDeltaVLEToDword(&to, &at, times.data() + times.size(), count);
        bench::Keep(ok);
    });

    std::vector<uint8_t> words = MdlExpandBenchSigned(count);
    row("angle words (signed delta)", words, [&] {
        const uint8_t* at = words.data();
        const uint8_t* end = words.data() + words.size();
        uint16_t word = 0;
        while (at < end && ExpandSignedDeltaVLEToWord(&at, end, &word, word)) {
        }
        bench::Keep(word);
    });

    std::vector<uint8_t> normals(size_t(count) * 4);
    for (uint32_t i = 0; i < count; ++i) {
        uint16_t a = uint16_t(20000 + i * 7 % 25000),
                 b = uint16_t((20000 + i * 13 % 25000) / 2 | (i & 1) << 15);
        std::memcpy(&normals[4 * i], &a, 2);
        std::memcpy(&normals[4 * i + 2], &b, 2);
    }
    std::vector<float> normalOut(size_t(count) * 3);
    row("normals", normals, [&] {
        const uint8_t* at = normals.data();
        bool ok = MdlExpandNormals(&at, normals.data() + normals.size(), count, normalOut.data());
        bench::Keep(ok);
    });

    // 64 runs per coordinate over the pairs, then the fractions.
    std::vector<uint8_t> tex;
    auto put16 = [&](uint16_t w) { tex.insert(tex.end(), {uint8_t(w), uint8_t(w >> 8)}); };
    put16(64), put16(64);
    for (int i = 0; i < 128; ++i)
        put16(uint16_t(count / 64));
    for (int i = 0; i < 128; ++i)
        put16(uint16_t(i % 5));
    for (uint32_t i = 0; i < count; ++i)
        put16(uint16_t(i * 37)), put16(uint16_t(i * 91));
    std::vector<float> texOut(size_t(count) * 2);
    row("texture coordinates", tex, [&] {
        const uint8_t* at = tex.data();
        bool ok = MdlExpandTexCoords(&at, tex.data() + tex.size(), count, texOut.data());
        bench::Keep(ok);
    });

    // Rotation keys: a time and three angle words each.
    const uint32_t keys = count / 4;
    std::vector<uint8_t> rot(times.begin(), times.begin() + keys);
    std::vector<uint8_t> angles = MdlExpandBenchSigned(keys * 3);
    rot.insert(rot.end(), angles.begin(), angles.end());
    std::vector<uint8_t> rotOut(size_t(keys) * 20);
    auto rotation = [&] {
        uint8_t* to = rotOut.data();
        const uint8_t* at = rot.data();
        bool ok = MdlExpandRotationKeys(&to, &at, rot.data() + rot.size(), keys);
        bench::Keep(ok);
    };
    row("rotation keys", rot, rotation);

    // The rotation keys against their goal of 500 MB/s of compressed input.
    bench::Table goal("Rotation keys against the goal", "MB/s", "goal");
    goal.Row("rotation keys", rot.size() / bench::BestSeconds(rotation) / 1e6, 500);
    return 0;
}
