// bench-libs: z deflate
// CRC-32: ours (dispatcher and each path) against zlib's crc32 and libdeflate's
// libdeflate_crc32 on the same buffers, all measured in one run.
#include "Base/Rtl/Crc.h"
#include "BenchUtil.h"

#include <libdeflate.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace {

// Throughput in MB/s of fn over the buffer, repeated to fill about 64 MB per timing.
template <class Fn> double MegabytesPerSecond(const std::vector<uint8_t>& data, Fn&& fn) {
    // A 1 KB buffer gets 65,536 passes and a 64 MB buffer gets 1; the max keeps at least one pass
    // for larger buffers. The buffer must not be empty, since its size is the divisor.
    size_t reps = std::max<size_t>(1, (size_t(64) << 20) / data.size());
    double s = bench::BestSeconds([&] {
        uint32_t crc = 0;
        // Each pass continues from the previous pass's CRC, so the result handed to Keep depends
        // on every call.
        for (size_t r = 0; r < reps; ++r)
            crc = fn(crc, data.data(), data.size());
        bench::Keep(crc);
    });
    // Decimal megabytes, though the buffers are binary sizes: one pass over 64 MB in 0.01 s gives
    // 6710.9.
    return double(data.size()) * double(reps) / s / 1e6;
}

struct CrcBenchRow {
    std::string name;
    double ours;
    double zlib;
    double libdeflate;
};

} // namespace

int main() {
    std::mt19937 gen(1);
    std::vector<CrcBenchRow> rows;
    for (size_t size : {size_t(1) << 10, size_t(64) << 20}) {
        std::vector<uint8_t> data(size);
        for (auto& b : data)
            b = static_cast<uint8_t>(gen());
        // Checked before any timing: a mismatch with either peer ends the run with exit code 1 and
        // no table.
        if (libdeflate_crc32(0, data.data(), size) != CrcCompute(0, data.data(), size) ||
            uint32_t(crc32(0, data.data(), static_cast<uInt>(size))) !=
                CrcCompute(0, data.data(), size)) {
            std::fprintf(stderr, "CRC-32 results differ from the peers'\n");
            return 1;
        }
        // The peers are timed once per size, and their figures are reused in each row of that
        // size. The lambdas give them CrcCompute's argument order.
        double zlib = MegabytesPerSecond(data, [](uint32_t crc, const uint8_t* p, size_t n) {
            return uint32_t(crc32(crc, p, static_cast<uInt>(n)));
        });
        double libdeflate = MegabytesPerSecond(data, [](uint32_t crc, const uint8_t* p, size_t n) {
            return libdeflate_crc32(crc, p, n);
        });
        std::string label = size < (1 << 20) ? std::to_string(size >> 10) + " KB"
                                             : std::to_string(size >> 20) + " MB";
        rows.push_back(
            {"CrcCompute " + label, MegabytesPerSecond(data, CrcCompute), zlib, libdeflate});
        rows.push_back({"  table path " + label, MegabytesPerSecond(data, ICrcComputeTable), zlib,
                        libdeflate});
        // The path functions are called directly, past the dispatcher, so each needs its
        // availability check first; where that fails, the row is left out.
        if (ICrcClmulAvailable())
            rows.push_back({"  clmul path " + label, MegabytesPerSecond(data, ICrcComputeClmul),
                            zlib, libdeflate});
        if (ICrcWideClmulAvailable())
            rows.push_back({"  wide clmul path " + label,
                            MegabytesPerSecond(data, ICrcComputeWideClmul), zlib, libdeflate});
    }
    // The same rows are printed twice, because a table compares against one peer.
    bench::Table byZlib("CRC-32 (higher is better)", "MB/s", "zlib");
    for (const CrcBenchRow& row : rows)
        byZlib.Row(row.name, row.ours, row.zlib);
    bench::Table byLibdeflate("CRC-32 (higher is better)", "MB/s", "libdeflate");
    for (const CrcBenchRow& row : rows)
        byLibdeflate.Row(row.name, row.ours, row.libdeflate);
    return 0;
}
