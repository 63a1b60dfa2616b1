// bench-libs: z
// CRC-32: ours (dispatcher and each path) against zlib's crc32 on the same buffers.
#include "Base/Rtl/Crc.h"
#include "BenchUtil.h"

#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Throughput in MB/s of fn over the buffer, repeated to fill about 64 MB per timing.
template <class Fn> double MegabytesPerSecond(const std::vector<uint8_t>& data, Fn&& fn) {
    size_t reps = std::max<size_t>(1, (size_t(64) << 20) / data.size());
    double s = bench::BestSeconds([&] {
        uint32_t crc = 0;
        for (size_t r = 0; r < reps; ++r)
            crc = fn(crc, data.data(), data.size());
        bench::Keep(crc);
    });
    return double(data.size()) * double(reps) / s / 1e6;
}

} // namespace

int main() {
    std::mt19937 gen(1);
    bench::Table table("CRC-32 (higher is better)", "MB/s", "zlib");
    for (size_t size : {size_t(1) << 10, size_t(64) << 20}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data)
            b = static_cast<uint8_t>(gen());
        double zlib = MegabytesPerSecond(data, [](uint32_t crc, const uint8_t* p, size_t n) {
            return uint32_t(crc32(crc, p, static_cast<uInt>(n)));
        });
        std::string label = size < (1 << 20) ? std::to_string(size >> 10) + " KB"
                                             : std::to_string(size >> 20) + " MB";
        table.Row("CrcCompute " + label, MegabytesPerSecond(data, CrcCompute), zlib);
        table.Row("  table path " + label, MegabytesPerSecond(data, ICrcComputeTable), zlib);
        if (ICrcClmulAvailable())
            table.Row("  clmul path " + label, MegabytesPerSecond(data, ICrcComputeClmul), zlib);
    }
    return 0;
}
