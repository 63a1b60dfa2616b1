// Throughput of file reads through the worker tasks against a plain ReadFile loop on
// the calling thread, both in one run over the same file (in the OS cache after a
// warm-up pass): 1,000 reads of 64 KB each, best of 15 interleaved rounds.
// Ratio = ours / plain throughput.
#include "Base/Os/IoFile.h"
#include "Base/Os/OsTime.h"
#include "Base/Os/Win32/OsFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The short mode of the test run (KV_BENCH_SHORT=1): tiny sizes, one round.
const bool s_ioFileBenchShort = [] {
    const char* value = std::getenv("KV_BENCH_SHORT");
    return value && *value && *value != '0';
}();
const uint32_t READS = s_ioFileBenchShort ? 20 : 1000;
constexpr uint32_t CHUNK = 64 * 1024;

void INotify(IoFile*, uint32_t, void*, void**) {}

double ISeconds(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) / double(OsTimeGetPerfFrequency());
}

double IPlainLoop(const std::u16string& path, std::vector<char>& buffer) {
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t i = 0; i < READS; ++i) {
        OVERLAPPED at = {};
        uint64_t offset = uint64_t(i) * CHUNK;
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD done;
        ReadFile(file, buffer.data(), CHUNK, &done, &at);
    }
    double seconds = ISeconds(start);
    CloseHandle(file);
    return seconds;
}

// queued: every read queued at once, then a wait for the last; else one read, one
// wait, and so on.
double ITasks(const std::u16string& path, std::vector<char>& buffer, bool queued) {
    uint32_t error;
    IoFile* file = IoFileOpen(path.c_str(), INotify, &error, IO_FILE_OPEN_SHARE_READ, nullptr,
                              nullptr, nullptr);
    uint64_t start = OsTimeGetPerfCounter();
    uint32_t key = 0;
    for (uint32_t i = 0; i < READS; ++i) {
        key = IoFileRead(file, buffer.data(), uint64_t(i) * CHUNK, CHUNK, IO_FILE_NOTIFY, nullptr);
        if (!queued)
            IoWaitTask(nullptr, key, INFINITE);
    }
    IoWaitTask(nullptr, key, INFINITE);
    double seconds = ISeconds(start);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    return seconds;
}

// The best round: the machine's other load only ever adds time.
double IBest(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

} // namespace

int main() {
    char16_t temp[MAX_PATH];
    DWORD length = OsGetTempPath(MAX_PATH, temp);
    std::string name = "KvFileBench-" + std::to_string(GetCurrentProcessId()) + ".bin";
    std::u16string path = std::u16string(temp, length) + std::u16string(name.begin(), name.end());

    std::vector<char> buffer(CHUNK);
    HANDLE file = OsCreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    for (uint32_t i = 0; i < READS; ++i) {
        std::fill(buffer.begin(), buffer.end(), char(i));
        DWORD done;
        WriteFile(file, buffer.data(), CHUNK, &done, nullptr);
    }
    CloseHandle(file);

    IoInitialize();
    IPlainLoop(path, buffer); // warm-up: the file is in the OS cache from here on
    std::vector<double> plain, queued, oneByOne;
    for (int round = 0; round < (s_ioFileBenchShort ? 1 : 15); ++round) {
        plain.push_back(IPlainLoop(path, buffer));
        queued.push_back(ITasks(path, buffer, true));
        oneByOne.push_back(ITasks(path, buffer, false));
    }
    double mb = double(READS) * CHUNK / (1024.0 * 1024.0);
    double plainRate = mb / IBest(plain);
    std::printf("%-34s | %10s | %10s | %6s\n", "case (1,000 x 64 KB reads)", "ours MB/s",
                "plain MB/s", "ratio");
    for (auto [label, times] : {std::pair{"worker tasks, all queued", &queued},
                                std::pair{"worker tasks, one wait per read", &oneByOne}}) {
        double rate = mb / IBest(*times);
        std::printf("%-34s | %10.0f | %10.0f | %6.2f\n", label, rate, plainRate, rate / plainRate);
    }
    OsDeleteFile(path.c_str());
    return 0;
}
