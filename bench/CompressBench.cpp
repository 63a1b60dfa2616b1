// bench-libs: z deflate
// The codec against zlib (raw deflate, levels 6 and 9) and libdeflate on the same
// corpus of installed files: decoding and encoding speed, compressed size, and
// delta coding of an edited version against a plain compress of it.
#include "Base/Compress/CmpApi.h"
#include "BenchUtil.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Reads the whole file and only then cuts it, so the limit bounds what is kept and not what is
// read. A path that can't be opened gives an empty vector rather than an error, which LoadCorpus
// relies on to leave out programs that aren't installed.
Bytes ReadFile(const std::filesystem::path& path, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    Bytes d((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (d.size() > limit)
        d.resize(limit);
    return d;
}

struct Case {
    std::string name;
    Bytes data;
};

// Builds the inputs that the rest of the run indexes by position: one text case joined from many
// small files, then up to three binaries of at most 3 MB each.
std::vector<Case> LoadCorpus() {
    std::vector<Case> cases;
    // Text: the packages' copyright files, in name order, up to 2 MB.
    {
        std::vector<std::filesystem::path> files;
        for (const auto& e : std::filesystem::directory_iterator("/usr/share/doc")) {
            std::filesystem::path p = e.path() / "copyright";
            if (std::filesystem::is_regular_file(p))
                files.push_back(p);
        }
        // Directory iteration has no defined order. Sorting keeps the joined text, and so its
        // compressed size, the same from run to run on one machine.
        std::sort(files.begin(), files.end());
        Bytes text;
        for (const auto& p : files) {
            Bytes f = ReadFile(p, 1 << 20);
            text.insert(text.end(), f.begin(), f.end());
            if (text.size() >= (2u << 20))
                break;
        }
        // The loop stops after the file that crosses 2 MB, so the text can overshoot by up to that
        // file's 1 MB limit; this trims the excess.
        text.resize(std::min<size_t>(text.size(), 2u << 20));
        cases.push_back({"text (doc copyrights)", text});
    }
    struct File {
        const char* name;
        const char* path;
    } files[] = {
        {"executable (perl)", "/usr/bin/perl"},
        {"library (libstdc++)", "/usr/lib/x86_64-linux-gnu/libstdc++.so.6"},
        {"executable (cmake)", "/usr/bin/cmake"},
    };
    for (const File& f : files) {
        Bytes d = ReadFile(f.path, 3u << 20);
        if (!d.empty())
            cases.push_back({f.name, d});
    }
    // The first value is the largest size_t, so as a cap it cuts nothing; the second limits each
    // case to 64 << 10 = 65,536 bytes.
    const size_t cap = bench::Size(~size_t(0), size_t(64) << 10);
    for (Case& c : cases)
        c.data.resize(std::min(c.data.size(), cap));
    return cases;
}

// Compresses src alone, or as a delta when old is given; the decoder must then be handed the same
// old bytes. The buffer is as long as the input and no capacity is passed, so this relies on the
// codec's output never outgrowing its input.
Bytes OurCompress(const Bytes& src, const Bytes* old = nullptr) {
    Bytes out(src.size());
    uint32_t n = 0;
    CmpCompress(out.data(), &n, src.data(), uint32_t(src.size()), old ? old->data() : nullptr,
                old ? uint32_t(old->size()) : 0, 0);
    out.resize(n);
    return out;
}

// Raw deflate, no checksum: the codec carries none either.
Bytes ZlibCompress(const Bytes& src, int level) {
    z_stream z = {};
    // Negative window bits select raw deflate with a 32 KB window, and ZlibInflate has to pass the
    // same -15 to read the stream.
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    // The bound is asked for after deflateInit2 because it depends on the stream's settings. With
    // that much room a single deflate call with Z_FINISH can write the whole stream.
    Bytes out(deflateBound(&z, src.size()));
    z.next_in = const_cast<Bytes::value_type*>(src.data());
    z.avail_in = uInt(src.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// The caller must size out to the exact decoded length beforehand. Success needs both the end of
// the stream and a full buffer, so a stream that decodes to fewer bytes counts as a failure.
bool ZlibInflate(const Bytes& in, Bytes* out) {
    z_stream z = {};
    inflateInit2(&z, -15);
    z.next_in = const_cast<Bytes::value_type*>(in.data());
    z.avail_in = uInt(in.size());
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    int rc = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return rc == Z_STREAM_END && z.total_out == out->size();
}

// Takes a decompressor made by the caller, so its allocation stays out of the work. As in
// ZlibInflate, a shorter result than out is a failure.
bool LibdeflateInflate(libdeflate_decompressor* d, const Bytes& in, Bytes* out) {
    size_t n = 0;
    return libdeflate_deflate_decompress(d, in.data(), in.size(), out->data(), out->size(), &n) ==
               LIBDEFLATE_SUCCESS &&
           n == out->size();
}

// A new version: the old one with edits every 20 KB or so (changed, inserted
// and deleted runs of a few bytes).
Bytes EditVersion(const Bytes& old) {
    Bytes d;
    uint32_t x = 12345;
    // A linear congruential generator with a fixed seed, so the edits are the same in every run.
    // It returns 15 bits taken from the upper half of x, because the low bits of such a generator
    // repeat after short periods.
    auto rnd = [&x] { return x = x * 1103515245 + 12345, (x >> 16) & 0x7FFF; };
    size_t i = 0;
    while (i < old.size()) {
        // A run is 10,000 to 29,999 bytes, or whatever is left of the old data. If rnd() gives
        // 30,000, the run is 10,000 + 30,000 % 20,000 = 20,000 bytes, and one edit follows it.
        size_t run = std::min(old.size() - i, size_t(10000 + rnd() % 20000));
        d.insert(d.end(), old.begin() + long(i), old.begin() + long(i + run));
        i += run;
        switch (rnd() % 3) {
        case 0:
            for (int k = 0; k < 8 && !d.empty(); ++k)
                d[d.size() - 1 - k] ^= uint8_t(rnd());
            break;
        case 1:
            for (unsigned k = 0, n = 1 + rnd() % 32; k < n; ++k)
                d.push_back(uint8_t(rnd()));
            break;
        default:
            // Deletion works by skipping 0 to 31 old bytes without copying them. The skip may
            // carry i past the end, which simply ends the loop.
            i += rnd() % 32;
            break;
        }
    }
    return d;
}

// Best times of fa() and fb(), run in turn until both have had minSeconds (at least
// three runs each): on a shared machine the load then weighs on both alike.
template <class FA, class FB>
std::pair<double, double> BestSecondsInTurn(FA&& fa, FB&& fb, double minSeconds = 0.3) {
    using Clock = std::chrono::steady_clock;
    // The bests start far above any real time so that the first run replaces them; the totals only
    // decide when to stop.
    double bestA = 1e30, bestB = 1e30, totalA = 0, totalB = 0;
    if (bench::Short())
        minSeconds = 0;
    // Both totals must reach minSeconds, so the faster side sets the number of rounds: at 0.02 s
    // for fa and 0.05 s for fb, a 0.3 s minimum takes about 15 rounds of each. A short run makes
    // one round, as minSeconds is then 0.
    for (int run = 0; run < (bench::Short() ? 1 : 3) || totalA < minSeconds || totalB < minSeconds; ++run) {
        auto t0 = Clock::now();
        fa();
        auto t1 = Clock::now();
        fb();
        auto t2 = Clock::now();
        double a = std::chrono::duration<double>(t1 - t0).count();
        double b = std::chrono::duration<double>(t2 - t1).count();
        bestA = std::min(bestA, a), totalA += a;
        bestB = std::min(bestB, b), totalB += b;
    }
    return {bestA, bestB};
}

// Megabytes here are 1,000,000 bytes, not 1 << 20: 3,000,000 bytes in 0.002 s are 1,500 MB/s.
double MBps(size_t bytes, double seconds) {
    return double(bytes) / seconds / 1e6;
}

} // namespace

// Compresses every case once, checks that the streams to be decoded give back their input, then
// prints the decoding, encoding, size and delta tables from those same streams. A failed round
// trip ends the run with 1, so no table is built on broken output.
int main(int argc, char** argv) {
    // "decode": the decoding tables only (plain and delta), for quick comparisons.
    const bool decodeOnly = argc > 1 && std::string(argv[1]) == "decode";
    std::vector<Case> corpus = LoadCorpus();
    size_t total = 0;
    for (const Case& c : corpus) {
        std::printf("%-24s %9zu bytes\n", c.name.c_str(), c.data.size());
        total += c.data.size();
    }
    std::printf("corpus %zu bytes\n", total);

    // One compressor and one decompressor serve the whole run and are freed at the end, so their
    // setup is in none of the timings.
    libdeflate_compressor* ldc = libdeflate_alloc_compressor(6);
    libdeflate_decompressor* ldd = libdeflate_alloc_decompressor();

    // The streams made from one case. z9 is used for the size table only; the others are also
    // decoded against the clock.
    struct Coded {
        Bytes ours, z6, z9, ld;
    };
    // Filled in corpus order, one entry for each case, so coded[i] belongs to corpus[i] in all the
    // loops below.
    std::vector<Coded> coded;
    for (const Case& c : corpus) {
        Coded k;
        k.ours = OurCompress(c.data);
        k.z6 = ZlibCompress(c.data, 6);
        k.z9 = ZlibCompress(c.data, 9);
        // Grown to the worst-case length first, then cut to the length the compressor returns.
        k.ld.resize(libdeflate_deflate_compress_bound(ldc, c.data.size()));
        k.ld.resize(libdeflate_deflate_compress(ldc, c.data.data(), c.data.size(), k.ld.data(),
                                                k.ld.size()));
        // Every coded form must decode before it is timed.
        Bytes out(c.data.size());
        // The decoders share one buffer, so each is judged by its own return value as well as by
        // the bytes. The order matters: the || chain stops at the first failure, and each
        // comparison sees the output of the decoder just before it.
        if (!CmpDecompress(out.data(), uint32_t(out.size()), k.ours.data(), uint32_t(k.ours.size()),
                           nullptr, 0) ||
            out != c.data || !ZlibInflate(k.z6, &out) || out != c.data ||
            !LibdeflateInflate(ldd, k.z6, &out) || out != c.data ||
            !LibdeflateInflate(ldd, k.ld, &out) || out != c.data) {
            std::fprintf(stderr, "round trip failed: %s\n", c.name.c_str());
            return 1;
        }
        coded.push_back(std::move(k));
    }

    {
        bench::Table t("Decode, output MB/s (zlib level 6 stream)", "MB/s", "zlib");
        for (size_t i = 0; i < corpus.size(); ++i) {
            const Bytes& src = corpus[i].data;
            Bytes out(src.size());
            // Both sides write into the same buffer, allocated before the clock starts, so neither
            // pays for memory the other gets free.
            auto [ours, z] = BestSecondsInTurn(
                [&] {
                    CmpDecompress(out.data(), uint32_t(out.size()), coded[i].ours.data(),
                                  uint32_t(coded[i].ours.size()), nullptr, 0);
                },
                [&] { ZlibInflate(coded[i].z6, &out); });
            t.Row(corpus[i].name, MBps(src.size(), ours), MBps(src.size(), z));
        }
    }
    // The peer decodes both the zlib-made and its own stream; ours decodes our own.
    auto decodeAgainstLibdeflate = [&](const char* title, Bytes Coded::*peerStream) {
        bench::Table t(title, "MB/s", "libdeflate");
        for (size_t i = 0; i < corpus.size(); ++i) {
            const Bytes& src = corpus[i].data;
            // The member pointer picks which stream the peer reads, so one lambda yields both
            // tables.
            const Bytes& peer = coded[i].*peerStream;
            Bytes out(src.size());
            auto [ours, ld] = BestSecondsInTurn(
                [&] {
                    CmpDecompress(out.data(), uint32_t(out.size()), coded[i].ours.data(),
                                  uint32_t(coded[i].ours.size()), nullptr, 0);
                },
                [&] {
                    // The written length is not checked here, since the round trip above already
                    // proved this stream with this decompressor.
                    size_t n = 0;
                    libdeflate_deflate_decompress(ldd, peer.data(), peer.size(), out.data(),
                                                  out.size(), &n);
                });
            t.Row(corpus[i].name, MBps(src.size(), ours), MBps(src.size(), ld));
        }
    };
    decodeAgainstLibdeflate("Decode, output MB/s (libdeflate on the zlib level 6 stream)", &Coded::z6);
    decodeAgainstLibdeflate("Decode, output MB/s (libdeflate level 6 stream)", &Coded::ld);
    // Our codec is given no level, so the same encoder is timed afresh for each zlib level.
    for (int level : {6, 9}) {
        if (decodeOnly)
            break;
        std::string title = "Encode, input MB/s, vs zlib -" + std::to_string(level);
        bench::Table t(title.c_str(), "MB/s", level == 6 ? "zlib-6" : "zlib-9");
        for (size_t i = 0; i < corpus.size(); ++i) {
            const Bytes& src = corpus[i].data;
            // Output allocation is inside the timing on both sides, and for zlib also the stream
            // setup. Passing the size to Keep makes use of the result.
            double ours = bench::BestSeconds([&] { bench::Keep(OurCompress(src).size()); }, 0.5);
            double z =
                bench::BestSeconds([&] { bench::Keep(ZlibCompress(src, level).size()); }, 0.5);
            t.Row(corpus[i].name, MBps(src.size(), ours), MBps(src.size(), z));
        }
    }
    if (!decodeOnly) {
        bench::Table t("Compressed size, % of the input (lower is better; ratio = ours/zlib-6)",
                       "%", "zlib-6");
        for (size_t i = 0; i < corpus.size(); ++i) {
            double n = double(corpus[i].data.size());
            t.Row(corpus[i].name, 100.0 * coded[i].ours.size() / n, 100.0 * coded[i].z6.size() / n);
        }
        // These rows share the table whose peer column is headed zlib-6, so the row name has to
        // say that the peer is level 9.
        for (size_t i = 0; i < corpus.size(); ++i) {
            double n = double(corpus[i].data.size());
            t.Row(corpus[i].name + " vs zlib-9", 100.0 * coded[i].ours.size() / n,
                  100.0 * coded[i].z9.size() / n);
        }
    }
    {
        bench::Table t("Delta against the old version vs plain compress of the new version "
                       "(size % of new; lower is better)",
                       "%", "plain");
        // Speeds are gathered during the loop and get their own table after it, because the loop
        // is still adding size rows to t.
        std::vector<std::pair<std::string, std::pair<double, double>>> speeds;
        for (const Case& c : corpus) {
            Bytes newer = EditVersion(c.data);
            Bytes delta = OurCompress(newer, &c.data);
            Bytes plain = OurCompress(newer);
            Bytes out(newer.size());
            if (!CmpDecompress(out.data(), uint32_t(out.size()), delta.data(),
                               uint32_t(delta.size()), c.data.data(), uint32_t(c.data.size())) ||
                out != newer) {
                std::fprintf(stderr, "delta round trip failed: %s\n", c.name.c_str());
                return 1;
            }
            // Both sizes are divided by the edited version's length, which differs from the old
            // one's after insertions and deletions. A delta of 30,000 bytes for a 3,000,000-byte
            // version shows as 1 %.
            double n = double(newer.size());
            t.Row(c.name, 100.0 * delta.size() / n, 100.0 * plain.size() / n);
            // These stay 0 with "decode"; the encode row is then not added, so the zeros never
            // reach a division.
            double enc = 0, encPlain = 0;
            if (!decodeOnly) {
                enc = bench::BestSeconds([&] { bench::Keep(OurCompress(newer, &c.data).size()); },
                                         0.5);
                encPlain = bench::BestSeconds([&] { bench::Keep(OurCompress(newer).size()); }, 0.5);
            }
            double dec = bench::BestSeconds([&] {
                CmpDecompress(out.data(), uint32_t(out.size()), delta.data(),
                              uint32_t(delta.size()), c.data.data(), uint32_t(c.data.size()));
            });
            // The plain stream was made without an old version, so it must be decoded without one.
            double decPlain = bench::BestSeconds([&] {
                CmpDecompress(out.data(), uint32_t(out.size()), plain.data(),
                              uint32_t(plain.size()), nullptr, 0);
            });
            if (!decodeOnly)
                speeds.push_back({c.name + " encode",
                                  {MBps(newer.size(), enc), MBps(newer.size(), encPlain)}});
            speeds.push_back(
                {c.name + " decode", {MBps(newer.size(), dec), MBps(newer.size(), decPlain)}});
        }
        bench::Table s("Delta vs plain of the new version, MB/s of the new version", "MB/s",
                       "plain");
        for (auto& [name, v] : speeds)
            s.Row(name, v.first, v.second);
    }
    libdeflate_free_compressor(ldc);
    libdeflate_free_decompressor(ldd);
    return 0;
}
