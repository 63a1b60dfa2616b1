// The file client end to end under Wine: a task's files downloaded from the fcpeer file
// server over loopback, checked, decompressed (against the kept old version for the
// delta cases), expanded and stored, against writing the same expanded bytes straight
// into an archive with their base links. Cases: 1,000 files of 4 KB and one of 60 MiB,
// each whole and as deltas. Ours: from the request to the task's end. Plain: the same
// writes and links in a loop. Best of 3 interleaved rounds, each on a new archive;
// ratio = ours / plain throughput (the goal is at least 0.7).
#include "Base/Compress/CmpApi.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Kv/Download/DnBloat.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerLookup.h"
#include "Net/support/FcPeerServer.h"

#include "BenchUtil.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct FcApiBenchCase {
    const char* label;
    uint32_t count;
    uint32_t bytes;
    bool delta;
};

const FcApiBenchCase s_fcApiBenchCases[] = {
    {"1,000 x 4 KB", bench::Size(1000u, 10u), 4096, false},
    {"1,000 x 4 KB delta", bench::Size(1000u, 10u), 4096, true},
    {"1 x 60 MiB", 1, bench::Size(60u << 20, 1u << 20), false},
    {"1 x 60 MiB delta", 1, bench::Size(60u << 20, 1u << 20), true},
};

constexpr uint32_t FCAPI_BENCH_DEPLIST = 0x7001;
constexpr uint32_t FCAPI_BENCH_BASE = 0x10000;
constexpr uint32_t FCAPI_BENCH_OLD = 0x100000;
constexpr uint32_t FCAPI_BENCH_NEW = 0x200000;

uint16_t s_fcApiBenchPort;
const FileCliBloatProcs s_fcApiBenchBloat = {DnBloatGetFlags, DnBloatFile};

double FcApiBenchSeconds(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) / double(OsTimeGetPerfFrequency());
}

uint32_t FcApiBenchConnectPort(const IoAddr*, uint32_t) {
    return s_fcApiBenchPort;
}

// Game data compresses about 2:1: runs of a few values.
Bytes FcApiBenchContent(uint32_t bytes, uint32_t seed) {
    Bytes out(bytes);
    uint32_t x = seed * 2654435761u + 3;
    for (uint32_t k = 0; k < bytes; ++k) {
        x = x * 1103515245u + 12345u;
        out[k] = uint8_t((x >> 27) & 0x0F);
    }
    return out;
}

uint32_t FcApiBenchChecksum(const Bytes& content, uint32_t fileId) {
    uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                     uint8_t(fileId >> 24)};
    return CrcCompute(CrcCompute(0, content.data(), content.size()), id, 4);
}

FcPeerFile FcApiBenchServerFile(uint32_t fileId, const Bytes& content, const Bytes* old) {
    FcPeerFile file;
    file.data.resize(content.size());
    uint32_t outBytes = 0;
    CmpCompress(file.data.data(), &outBytes, content.data(), uint32_t(content.size()),
                old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0, 0);
    file.data.resize(outBytes);
    file.expandedBytes = uint32_t(content.size());
    file.checksum = FcApiBenchChecksum(content, fileId);
    return file;
}

struct FcApiBenchData {
    std::vector<Bytes> oldContent, newContent;
    Bytes depList;
};

void FcApiBenchStore(CExeFileArchive* raw, uint32_t fileId, uint32_t baseId, const Bytes& data) {
    uint32_t opened = 0;
    ExeFileWrite(raw, fileId, 0, data.data(), uint32_t(data.size()), 0, &opened);
    ExeFileClose(raw, fileId, 0, &opened);
    if (baseId)
        ExeFileLink(raw, baseId, fileId);
}

std::wstring s_fcApiBenchDir;
uint32_t s_fcApiBenchRound;

// A new archive, made the default (the file servers keep their port profile in it).
HArchive FcApiBenchArchive() {
    std::wstring path = s_fcApiBenchDir + L"\\r" + std::to_wstring(s_fcApiBenchRound++) + L".dat";
    HArchive archive = ArchiveOpen(reinterpret_cast<const char16_t*>(path.c_str()),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (archive)
        ArchiveSetDefault(archive);
    return archive;
}

double FcApiBenchOurs(const FcApiBenchCase& c, const FcApiBenchData& d) {
    HArchive archive = FcApiBenchArchive();
    auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(archive));
    // Before the run: the list, and the old versions of the delta cases.
    FcApiBenchStore(raw, FCAPI_BENCH_DEPLIST, 4097, d.depList);
    if (c.delta) {
        for (uint32_t k = 0; k < c.count; ++k)
            FcApiBenchStore(raw, FCAPI_BENCH_OLD + k, FCAPI_BENCH_BASE + k, d.oldContent[k]);
    }
    FcSrvTestSeam seam = {};
    seam.lookup = FcPeerLookupFirstServer;
    seam.connectPort = FcApiBenchConnectPort;
    seam.noTimer = true;
    FcSrvSetTestSeam(&seam);
    FileCliInitialize(raw, 0, &s_fcApiBenchBloat);
    while (FileCliGetState(nullptr) != FILECLI_STATE_READY)
        Sleep(1);
    std::vector<uint32_t> bases;
    for (uint32_t k = 0; k < c.count; ++k)
        bases.push_back(FCAPI_BENCH_BASE + k);
    uint64_t start = OsTimeGetPerfCounter();
    uint32_t task = FileCliRequest(bases.data(), c.count, 0);
    while (FileCliGetTaskState(task) != FILECLI_STATE_READY)
        Sleep(1);
    double seconds = FcApiBenchSeconds(start);
    FileCliDestroy();
    FcSrvSetTestSeam(nullptr);
    uint32_t failed = 0;
    FileCliGetFailedFile(nullptr, &failed);
    uint32_t opened = 0, bytes = 0;
    uint32_t last = FCAPI_BENCH_BASE + c.count - 1;
    bool ok = !failed && ExeFileOpen(raw, last, 0, FILE_OPEN_READ, &opened);
    if (ok) {
        const void* p = ExeFileLockData(raw, last, 0, &bytes);
        ok = bytes == c.bytes && !std::memcmp(p, d.newContent[c.count - 1].data(), bytes);
        ExeFileUnlockData(p);
        ExeFileClose(raw, last, 0, &opened);
    }
    if (!ok)
        std::printf("%s: the files were not stored (%u given up)\n", c.label, failed);
    HandleClose(archive);
    return seconds;
}

double FcApiBenchPlain(const FcApiBenchCase& c, const FcApiBenchData& d) {
    HArchive archive = FcApiBenchArchive();
    auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(archive));
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t k = 0; k < c.count; ++k)
        FcApiBenchStore(raw, FCAPI_BENCH_NEW + k, FCAPI_BENCH_BASE + k, d.newContent[k]);
    double seconds = FcApiBenchSeconds(start);
    HandleClose(archive);
    return seconds;
}

} // namespace

int main() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    s_fcApiBenchDir = std::wstring(temp) + L"KvFcApiBench-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(s_fcApiBenchDir.c_str(), nullptr);

    std::printf("%-20s %10s %10s %10s %10s %7s\n", "case", "ours MB/s", "files/s", "plain MB/s",
                "files/s", "ratio");
    for (FcApiBenchCase c : s_fcApiBenchCases) {
        // KV_FCAPI_MIB=n: the single-file cases alone, at n MiB, to see how the time
        // grows with the size.
        if (const char* mib = std::getenv("KV_FCAPI_MIB")) {
            uint32_t n = uint32_t(std::atoi(mib));
            if (c.count != 1 || !n || n > 63)
                continue;
            c.bytes = n << 20;
        }
        FcApiBenchData d;
        CFcPeerServer peer;
        peer.SetInfo(FCAPI_BENCH_DEPLIST, 0x7000, 0);
        peer.SetDataMessageBytes(32768);
        std::vector<uint32_t> words = {0};
        for (uint32_t k = 0; k < c.count; ++k) {
            d.oldContent.push_back(FcApiBenchContent(c.bytes, k));
            Bytes next = d.oldContent.back();
            // A new version: a few changed stretches.
            for (uint32_t at = 0; at < c.bytes; at += c.bytes / 8 + 1)
                next[at] ^= 0x33;
            d.newContent.push_back(next);
            uint32_t fileId = FCAPI_BENCH_NEW + k;
            peer.AddFile(fileId, FcApiBenchServerFile(fileId, next, nullptr));
            if (c.delta)
                peer.AddDelta(fileId, FCAPI_BENCH_OLD + k,
                              FcApiBenchServerFile(fileId, next, &d.oldContent.back()));
            words.insert(words.end(), {fileId, FCAPI_BENCH_BASE + k, 0});
        }
        d.depList.resize(words.size() * 4);
        std::memcpy(d.depList.data(), words.data(), d.depList.size());
        if (!peer.Start("127.0.0.1")) {
            std::printf("peer failed\n");
            return 1;
        }
        s_fcApiBenchPort = peer.Port();
        double ours = 1e30, plain = 1e30;
        for (int round = 0; round < (bench::Short() ? 1 : 3); ++round) {
            double o = FcApiBenchOurs(c, d);
            double p = FcApiBenchPlain(c, d);
            ours = o < ours ? o : ours;
            plain = p < plain ? p : plain;
        }
        peer.Stop();
        double mb = double(c.count) * c.bytes / 1e6;
        std::printf("%-20s %10.1f %10.0f %10.1f %10.0f %7.2f\n", c.label, mb / ours, c.count / ours,
                    mb / plain, c.count / plain, plain / ours);
        std::fflush(stdout);
    }
    return 0;
}
