// Loopback downloads through the file-server client against a plain recv loop on the
// same kind of socket, in one run under Wine: 1,000 files of 4 KB and one file of
// 60 MiB from the fcpeer file server. Ours: the socket engine, the protocol's parser,
// the file buffers, acknowledgements within the receive window and requests of 16 with
// at most 32 in flight. Plain: a blocking socket that sends the same requests with a
// window the server never reaches and reads the same bytes with recv into one buffer,
// parsing nothing. Best of 3 interleaved rounds; ratio = ours / plain throughput.
// Then the CPU each side spends per MB (the kernel's thread clocks, exact under Wine): ours
// on the socket engine's thread (every recv, parse, copy, acknowledgement and the file's
// hand-over), the plain loop on its own thread; against the wall time, what is left is
// waiting (the round trips).
#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerLookup.h"
#include "Net/support/FcPeerServer.h"

#include "BenchUtil.h"
#include "BenchWineClock.h"

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct FcBenchCase {
    const char* label;
    uint32_t count;
    uint32_t bytes;
    uint32_t firstId;
};

const FcBenchCase s_fcBenchCases[] = {
    {"1,000 x 4 KB", bench::Size(1000u, 10u), 4096, 0x1000},
    {"1 x 60 MiB", 1, bench::Size(60u << 20, 1u << 20), 0x9000},
};

uint16_t s_fcBenchPort;
std::atomic<uint32_t> s_fcBenchDone;
// Set by the last file: the waiting thread sleeps instead of spinning, so it takes no CPU
// from the client it measures (the plain loop has no such waiter).
uint32_t s_fcBenchCount;
HANDLE s_fcBenchAllDone;
// The kernel's id of the thread the files arrive on (the socket engine's), under Wine.
std::atomic<int64_t> s_fcBenchEngineTid;
std::atomic<uint32_t> s_fcBenchInFlight;
uint32_t s_fcBenchNext;
uint32_t s_fcBenchEnd;
CCritSect s_fcBenchLock;

double FcBenchSeconds(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) / double(OsTimeGetPerfFrequency());
}

uint32_t FcBenchConnectPort(const IoAddr*, uint32_t) {
    return s_fcBenchPort;
}

// Keeps up to 32 requests in flight, 16 to a message, as the request layer does.
void FcBenchIssue() {
    CCritSectLock lock(s_fcBenchLock);
    while (s_fcBenchNext < s_fcBenchEnd && s_fcBenchInFlight <= 16) {
        FcSrvRequest batch[16];
        uint32_t n = 0;
        while (n < 16 && s_fcBenchNext < s_fcBenchEnd)
            batch[n++] = {s_fcBenchNext++, 0};
        s_fcBenchInFlight += n;
        FcSrvSendRequest(n, batch);
    }
}

// Another thread's CPU clock, by its kernel id (0 when not under Wine).
double FcBenchThreadCpu(int64_t tid) {
    return tid && bench::UnderWine() ? bench::WineClockSeconds((~tid << 3) | 6) : 0.0;
}

int64_t FcBenchKernelTid() {
    if (!bench::UnderWine())
        return 0;
    int64_t tid;
    asm volatile("syscall" : "=a"(tid) : "0"(int64_t(186)) : "rcx", "r11", "memory");
    return tid;
}

struct FcBenchCpu {
    double seconds = 1e30; // the best round's wall time
    double cpu = 0;        // the client's thread CPU in that round
};

uint32_t FcBenchOnFile(uint32_t, uint32_t, uint32_t, uint32_t, uint8_t* data) {
    if (!s_fcBenchEngineTid)
        s_fcBenchEngineTid = FcBenchKernelTid();
    MemFree(data);
    --s_fcBenchInFlight;
    if (++s_fcBenchDone == s_fcBenchCount)
        SetEvent(s_fcBenchAllDone);
    FcBenchIssue();
    return 1;
}
void FcBenchOnCancel(uint32_t) {}
void FcBenchOnServer(uint32_t, uint32_t, uint32_t) {}
const FcSrvClientProcs s_fcBenchProcs = {FcBenchOnFile, FcBenchOnCancel, FcBenchOnServer};

FcBenchCpu FcBenchOurs(const FcBenchCase& c) {
    s_fcBenchDone = 0;
    s_fcBenchCount = c.count;
    ResetEvent(s_fcBenchAllDone);
    s_fcBenchInFlight = 0;
    s_fcBenchNext = c.firstId;
    s_fcBenchEnd = c.firstId + c.count;
    FcSrvTestSeam seam = {};
    seam.lookup = FcPeerLookupFirstServer;
    seam.connectPort = FcBenchConnectPort;
    seam.noTimer = true;
    FcSrvSetTestSeam(&seam);
    FcSrvInitialize(0, &s_fcBenchProcs);
    while (FcSrvGetState() != FILECLI_STATE_CONNECTED)
        Sleep(1);
    FcSrvSetActive(true);
    // The engine's thread lives as long as the process: it is known from the first file
    // of the first round on, and counted from there in that round.
    const bool known = s_fcBenchEngineTid != 0;
    double cpu0 = FcBenchThreadCpu(s_fcBenchEngineTid);
    uint64_t start = OsTimeGetPerfCounter();
    FcBenchIssue();
    while (!known && !s_fcBenchEngineTid && s_fcBenchDone < c.count)
        Sleep(1);
    const int64_t tid = s_fcBenchEngineTid;
    if (!known)
        cpu0 = FcBenchThreadCpu(tid);
    WaitForSingleObject(s_fcBenchAllDone, INFINITE);
    FcBenchCpu result;
    result.seconds = FcBenchSeconds(start);
    result.cpu = FcBenchThreadCpu(tid) - cpu0;
    FcSrvDestroy();
    FcSrvSetTestSeam(nullptr);
    return result;
}

void FcBenchPut(std::vector<uint8_t>& out, std::initializer_list<uint32_t> words, uint8_t id) {
    size_t at = out.size();
    uint32_t bytes = 4 + 4 * uint32_t(words.size());
    out.resize(at + bytes);
    out[at] = 0xF1;
    out[at + 1] = id;
    out[at + 2] = uint8_t(bytes);
    out[at + 3] = uint8_t(bytes >> 8);
    size_t k = at + 4;
    for (uint32_t w : words) {
        std::memcpy(&out[k], &w, 4);
        k += 4;
    }
}

// windowed: the plain loop keeps the protocol's flow control, as the client must: a
// window of 32,768 bytes and an acknowledgement each time that much has arrived. The
// server then sends one 32 KB message per round trip, whoever receives it.
FcBenchCpu FcBenchPlain(const FcBenchCase& c, uint32_t dataMessageBytes, bool windowed) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(s_fcBenchPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr))) {
        std::printf("plain connect failed\n");
        return {};
    }
    // The same bytes arrive: the info, then per file a header and its data messages.
    uint64_t perFile = 20 + uint64_t(c.bytes) +
                       4 * ((uint64_t(c.bytes) + dataMessageBytes - 1) / dataMessageBytes);
    uint64_t expected = 32 + perFile * c.count;
    std::vector<uint8_t> out = {1, 0, 0, 0, 0};
    FcBenchPut(out, {1, 0, 0}, 0);
    FcBenchPut(out, {4, windowed ? 32768u : 0x7FFFFFFFu}, 16);
    send(s, reinterpret_cast<const char*>(out.data()), int(out.size()), 0);
    uint64_t start = OsTimeGetPerfCounter();
    const double cpu0 = bench::ThreadCpuSeconds();
    std::vector<uint8_t> requests;
    for (uint32_t id = c.firstId; id < c.firstId + c.count;) {
        std::vector<uint32_t> words;
        for (int n = 0; n < 16 && id < c.firstId + c.count; ++n, ++id)
            words.insert(words.end(), {id, 0});
        size_t at = requests.size();
        uint32_t bytes = 4 + 4 * uint32_t(words.size());
        requests.resize(at + bytes);
        requests[at] = 0xF1;
        requests[at + 1] = 3;
        requests[at + 2] = uint8_t(bytes);
        requests[at + 3] = uint8_t(bytes >> 8);
        std::memcpy(&requests[at + 4], words.data(), bytes - 4);
    }
    send(s, reinterpret_cast<const char*>(requests.data()), int(requests.size()), 0);
    std::vector<char> buffer(64 << 10);
    uint64_t got = 0, unacked = 0;
    while (got < expected) {
        int n = recv(s, buffer.data(), int(buffer.size()), 0);
        if (n <= 0)
            break;
        got += uint64_t(n);
        unacked += uint64_t(n);
        // The headers' bytes are counted too: the server holds its count at zero.
        if (windowed && unacked >= 32768) {
            std::vector<uint8_t> ack;
            FcBenchPut(ack, {uint32_t(unacked)}, 7);
            send(s, reinterpret_cast<const char*>(ack.data()), int(ack.size()), 0);
            unacked = 0;
        }
    }
    FcBenchCpu result;
    result.seconds = FcBenchSeconds(start);
    result.cpu = bench::ThreadCpuSeconds() - cpu0;
    closesocket(s);
    if (got != expected)
        std::printf("plain: %llu of %llu bytes\n", (unsigned long long)got,
                    (unsigned long long)expected);
    return result;
}

} // namespace

int main() {
    // The client reads its port profile from the default archive.
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring archivePath =
        std::wstring(temp) + L"KvFcBench-" + std::to_wstring(GetCurrentProcessId()) + L".dat";
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(reinterpret_cast<const char16_t*>(archivePath.c_str()),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) {
        std::printf("archive failed %u\n", error);
        return 1;
    }
    ArchiveSetDefault(archive);
    s_fcBenchAllDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const uint32_t dataMessageBytes = 32768;
    CFcPeerServer peer;
    peer.SetInfo(0x4097, 0x600, 0);
    peer.SetDataMessageBytes(dataMessageBytes);
    for (const FcBenchCase& c : s_fcBenchCases) {
        for (uint32_t k = 0; k < c.count; ++k) {
            FcPeerFile file;
            file.data.assign(c.bytes, uint8_t(k * 13 + 1));
            peer.AddFile(c.firstId + k, std::move(file));
        }
    }
    if (!peer.Start("127.0.0.1")) {
        std::printf("peer failed\n");
        return 1;
    }
    s_fcBenchPort = peer.Port();
    // The last columns: the plain loop under the protocol's window, which bounds any
    // client of it.
    std::printf("%-14s %12s %12s %7s %14s %7s\n", "case", "ours MB/s", "plain MB/s", "ratio",
                "windowed MB/s", "ratio");
    FcBenchCpu ours[2], plain[2], windowed[2];
    for (size_t k = 0; k < 2; ++k) {
        const FcBenchCase& c = s_fcBenchCases[k];
        auto best = [](FcBenchCpu& kept, const FcBenchCpu& got) {
            if (got.seconds < kept.seconds)
                kept = got;
        };
        for (int round = 0; round < (bench::Short() ? 1 : 3); ++round) {
            best(ours[k], FcBenchOurs(c));
            best(plain[k], FcBenchPlain(c, dataMessageBytes, false));
            best(windowed[k], FcBenchPlain(c, dataMessageBytes, true));
        }
        double mb = double(c.count) * c.bytes / 1e6;
        std::printf("%-14s %12.1f %12.1f %7.2f %14.1f %7.2f\n", c.label, mb / ours[k].seconds,
                    mb / plain[k].seconds, plain[k].seconds / ours[k].seconds,
                    mb / windowed[k].seconds, windowed[k].seconds / ours[k].seconds);
        std::fflush(stdout);
    }
    if (bench::UnderWine()) {
        std::printf(
            "\nthe receiving thread's CPU, ms per MB (of the best round's wall ms per MB)\n");
        std::printf("%-14s %16s %16s %16s\n", "case", "ours (engine)", "plain", "windowed");
        for (size_t k = 0; k < 2; ++k) {
            const double mb = double(s_fcBenchCases[k].count) * s_fcBenchCases[k].bytes / 1e6;
            auto cell = [&](const FcBenchCpu& r) {
                char text[32];
                std::snprintf(text, sizeof(text), "%.2f (%.2f)", r.cpu * 1e3 / mb,
                              r.seconds * 1e3 / mb);
                return std::string(text);
            };
            std::printf("%-14s %16s %16s %16s\n", s_fcBenchCases[k].label, cell(ours[k]).c_str(),
                        cell(plain[k]).c_str(), cell(windowed[k]).c_str());
        }
    }
    peer.Stop();
    HandleClose(archive);
    DeleteFileW(archivePath.c_str());
    CloseHandle(s_fcBenchAllDone);
    return 0;
}
