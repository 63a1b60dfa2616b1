// bench-libs: Model Gr
// Bloating a downloaded character model (40 skinned geosets with both reduced levels,
// 60 nodes with translation and rotation keys) into its runtime and side files, in
// megabytes of the stored file per second and milliseconds per file, against
// inflating the same file with the archive's codec (CmpDecompress).
#include "Base/Compress/CmpApi.h"
#include "Base/Services/Riff.h"
#include "BenchUtil.h"
#include "Engine/Model/MdlBloat.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the object representation of value, so multi-byte fields land in host byte order with no
// padding between them. An array argument binds as an array, not a pointer: a float[3] adds all 12
// bytes.
template <class T> void MdlBenchPut(Bytes* out, const T& value) {
    const auto* at = reinterpret_cast<const uint8_t*>(&value);
    out->insert(out->end(), at, at + sizeof(T));
}

// Each geoset takes 8,953 bytes, an odd number, so every second one starts at an odd offset; 40 of
// them after 60 leading bytes make 358,180.
Bytes MdlBenchGeometry() {
    Bytes out(48, 0);
    uint32_t words[12] = {38, 0, 0x8, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    // Copies ten of the twelve words; the last eight bytes of the 48-byte block hold the two
    // floats written next.
    std::memcpy(out.data(), words, 40);
    float bounds[2] = {0.05f, 0.5f};
    std::memcpy(out.data() + 40, bounds, 8);
    out[24] = 1; // one layered material
    out.insert(out.end(), 8, 0);
    const uint32_t geosets = 40, side = 16, vertices = (side + 1) * (side + 1);
    MdlBenchPut(&out, geosets);
    for (uint32_t g = 0; g < geosets; ++g) {
        // These counts must match what is appended below: 1,536 indices, 289 vertices, then two
        // groups, three palette bytes and four closing triples for the words 2, 3 and 4.
        uint32_t header[8] = {0, 0, 6 * side * side, vertices, 1, 2, 3, 4};
        for (uint32_t w : header)
            MdlBenchPut(&out, w);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                // Corners of one cell in rows of 17 vertices: x = 0, y = 1 gives 17, 18, 34 and
                // 35, and the triangles 17-18-34 and 34-18-35 wind the same way.
                uint16_t a = uint16_t(y * (side + 1) + x), b = uint16_t(a + 1),
                         c = uint16_t(a + side + 1), d = uint16_t(c + 1);
                for (uint16_t i : {a, b, c, c, b, d})
                    MdlBenchPut(&out, i);
            }
        for (uint32_t v = 0; v < vertices; ++v) {
            float x = float(v % (side + 1)), y = float(v / (side + 1));
            float p[3] = {x, y, 0.6f * std::sin(x * 0.7f + float(g)) * std::cos(y * 0.5f)};
            MdlBenchPut(&out, p);
        }
        for (uint32_t v = 0; v < vertices; ++v) {
            MdlBenchPut(&out, uint16_t(32768 + v * 13));
            MdlBenchPut(&out, uint16_t(0x8000 | (16384 + v * 7)));
        }
        MdlBenchPut(&out, uint16_t(1));
        MdlBenchPut(&out, uint16_t(1));
        MdlBenchPut(&out, uint16_t(vertices));
        MdlBenchPut(&out, uint16_t(vertices));
        MdlBenchPut(&out, int16_t(0));
        MdlBenchPut(&out, int16_t(0));
        for (uint32_t v = 0; v < vertices; ++v) {
            // The largest coordinate is 16 * 4000 = 64000, which still fits 16 bits.
            MdlBenchPut(&out, uint16_t((v % (side + 1)) * 4000));
            MdlBenchPut(&out, uint16_t((v / (side + 1)) * 4000));
        }
        // The group vertex counts, 144 and 145, add up to all 289 vertices; the group sizes 1 and
        // 2 that follow add up to the three palette bytes.
        MdlBenchPut(&out, uint16_t(vertices / 2));
        MdlBenchPut(&out, uint16_t(vertices - vertices / 2));
        out.push_back(1), out.push_back(2);
        out.push_back(0), out.push_back(1), out.push_back(2);
        for (uint32_t s = 0; s < 4; ++s) {
            MdlBenchPut(&out, s * (side + 1));
            MdlBenchPut(&out, uint32_t(1));
            MdlBenchPut(&out, uint32_t(2));
        }
    }
    return out;
}

// Each node has 30 keys in its first two tracks and none in the third, which is why the track loop
// runs only twice. A node takes 562 bytes.
Bytes MdlBenchSkeleton() {
    Bytes out(44, 0);
    uint32_t words[7] = {38, 0, 0x10, 1, 1, 0, 1};
    std::memcpy(out.data(), words, sizeof(words));
    const uint32_t nodes = 60, keys = 30;
    MdlBenchPut(&out, nodes);
    MdlBenchPut(&out, uint32_t(0));
    for (uint32_t n = 0; n < nodes; ++n) {
        out.insert(out.end(), 16, 0);
        MdlBenchPut(&out, uint16_t(keys));
        MdlBenchPut(&out, uint16_t(keys));
        MdlBenchPut(&out, uint16_t(0));
        for (uint32_t t : {0u, 1u}) {
            for (uint32_t k = 0; k < keys; ++k)
                out.push_back(uint8_t(k == 0 ? 0x40 : (k == 1 ? 0x40 | 33 : 0x40)));
            // The first track stores 12 zero bytes per key. The second stores four: the first of
            // its three values takes two bytes, the others one each.
            if (t == 0)
                out.insert(out.end(), 12 * keys, 0);
            else
                for (uint32_t k = 0; k < 3 * keys; ++k)
                    out.push_back(uint8_t(k % 3 == 0 ? 0x85 : 0x03)),
                        k % 3 == 0 ? out.push_back(0x01) : void();
        }
    }
    Bytes seq(22, 0);
    seq[0] = 1;
    out.insert(out.end(), seq.begin(), seq.end());
    return out;
}

// Each chunk must be closed before the next is opened and before the save. The saved bytes live in
// their own array, so the handle can be closed before they are copied out.
Bytes MdlBenchFile() {
    HRiff riff = RiffCreate(2);
    const std::pair<uint32_t, Bytes> chunks[] = {{3000, MdlBenchGeometry()},
                                                 {3001, MdlBenchSkeleton()}};
    for (const auto& [id, bytes] : chunks) {
        TArray<uint8_t>* buffer = RiffChunkWrite(riff, id);
        buffer->Add(bytes.data(), uint32_t(bytes.size()));
        RiffChunkWriteEnd(riff, id);
    }
    TArray<uint8_t> saved;
    RiffSave(riff, &saved);
    HandleClose(riff);
    return Bytes(saved.Ptr(), saved.Ptr() + saved.Count());
}

// Streams written by the bloat: kept only long enough to be counted.
size_t s_mdlBenchWritten;
// Hands out the address of a static as a non-null stream token; the write and close callbacks
// ignore it.
void* MdlBenchOpenWrite(uint32_t, uint8_t) {
    static int s_file;
    return &s_file;
}
// Counts the bytes and keeps the data observable, so the compiler can't drop the work that
// produced it.
void MdlBenchWrite(void*, const void* data, uint32_t bytes) {
    s_mdlBenchWritten += bytes;
    bench::Keep(data);
}
void MdlBenchClose(void*) {}
// Filled by position: open, write, three callbacks left null, then close.
const MdlBloatStore s_mdlBenchStore = {MdlBenchOpenWrite, MdlBenchWrite, nullptr,
                                       nullptr,           nullptr,       MdlBenchClose};

} // namespace

int main() {
    // Installed before the first bloat, so the output goes to the counter.
    MdlBloatSetStore(&s_mdlBenchStore);
    Bytes file = MdlBenchFile();
    Bytes packed(file.size());
    uint32_t packedBytes = 0;
    CmpCompress(packed.data(), &packedBytes, file.data(), uint32_t(file.size()), nullptr, 0, 0);
    Bytes inflated(file.size());
    s_mdlBenchWritten = 0;
    // One untimed run gives the size and success printed below. The timed runs go on adding to the
    // counter, but it is not read again.
    bool ok = MdlBloatFile(7, uint32_t(file.size()), file.data(), nullptr);
    std::printf("stored file %zu bytes (codec form %u), bloated %s into %zu bytes\n", file.size(),
                packedBytes, ok ? "whole" : "WITH FAILURES", s_mdlBenchWritten);
    double ours = bench::BestSeconds(
        [&] { bench::Keep(MdlBloatFile(7, uint32_t(file.size()), file.data(), nullptr)); }, 2.0);
    double peer = bench::BestSeconds([&] {
        bench::Keep(CmpDecompress(inflated.data(), uint32_t(inflated.size()), packed.data(),
                                  packedBytes, nullptr, 0));
    });
    bench::Table table("Model bloat: 40-geoset character (stored file)", "MB/s", "inflate");
    // Both rates divide by the stored file's size, not the packed or bloated one, so they compare
    // directly: about 392 kB in 2 ms is 196 MB/s.
    table.Row("bloat vs inflating the same file", double(file.size()) / ours / 1e6,
              double(file.size()) / peer / 1e6);
    std::printf("bloat %.2f ms per file (goal <= 50 ms), inflate %.3f ms\n", ours * 1e3,
                peer * 1e3);
    MdlBloatSetStore(nullptr);
    return 0;
}
