// Open and lock of archive files against the same bytes as plain files, in one run
// under Wine: 10,000 files of 4 KB and 50 files of 8 MB. Ours: FileOpenArchiveId,
// FileLockData (read on a worker, CRC check), unlock and close. Plain: CreateFile,
// size, allocation, ReadFile, CloseHandle, free. Both from the OS cache (after a
// warm-up pass); best of 5 interleaved rounds. Ratio = ours / plain throughput.
#include "Base/Os/OsTime.h"
#include "Base/Os/Win32/OsFile.h"
#include "Base/Rtl/File.h"

#include "BenchUtil.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Writes the same generated bytes into one archive and into plain files in a temporary directory,
// then times reading both back. Every case goes through three readers: archive files one at a
// time, archive files all opened before the first lock, and plain files. Each reader adds to a
// shared sum that main turns into the exit code, so the reads have a visible result. The archive
// must be closed after writing and reopened for reading before the timing starts, and closed again
// before the files are deleted.
struct CBenchCase {
    const char* label;
    uint32_t count;
    uint32_t bytes;
    uint32_t firstId;
};

// Both cases share one archive and one directory, so their id ranges must not overlap: 1 to 10,000
// and 20,001 to 20,050 at full size.
const CBenchCase s_benchCases[] = {
    {"10,000 x 4 KB", bench::Size(10000u, 20u), 4096, 1},
    {"50 x 8 MB", bench::Size(50u, 1u), 8u << 20, 20001},
};

double IBenchSeconds(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) / double(OsTimeGetPerfFrequency());
}

std::u16string IBenchPlainPath(const std::u16string& dir, uint32_t id) {
    // The name holds only digits and ".bin", so widening it char by char gives valid UTF-16.
    std::string name = std::to_string(id) + ".bin";
    return dir + u"\\" + std::u16string(name.begin(), name.end());
}

void IBenchFill(std::vector<uint8_t>* data, uint32_t seed) {
    // The byte comes from bits 16 to 23 because the low bits of such a generator repeat quickly.
    // The seed wraps at 32 bits, and seed 1 gives 0xC6 first.
    for (uint8_t& b : *data)
        b = uint8_t((seed = seed * 1103515245 + 12345) >> 16);
}

double IBenchArchive(HArchive archive, const CBenchCase& c, uint64_t* sum) {
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t i = 0; i < c.count; ++i) {
        HFile file = FileOpenArchiveId(archive, c.firstId + i, 0, FILE_OPEN_READ, nullptr);
        uint32_t bytes;
        // The lock gives the data and its size; adding a byte from the middle to the sum makes the
        // loop really touch it. Unlock comes before close.
        const void* data = FileLockData(file, &bytes);
        *sum += bytes + static_cast<const uint8_t*>(data)[bytes / 2];
        FileUnlockData(file, data);
        HandleClose(file);
    }
    return IBenchSeconds(start);
}

// All opens first (each starts its read), then the locks: the way a loader uses
// the asynchronous open.
double IBenchArchiveQueued(HArchive archive, const CBenchCase& c, uint64_t* sum) {
    // The handle array is allocated before the clock starts, so its cost is not measured.
    std::vector<HFile> files(c.count);
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t i = 0; i < c.count; ++i)
        files[i] = FileOpenArchiveId(archive, c.firstId + i, 0, FILE_OPEN_READ, nullptr);
    // Locks follow the order of the opens, so the earliest read, which has had the longest time to
    // finish, is waited for first.
    for (HFile file : files) {
        uint32_t bytes;
        const void* data = FileLockData(file, &bytes);
        *sum += bytes + static_cast<const uint8_t*>(data)[bytes / 2];
        FileUnlockData(file, data);
        HandleClose(file);
    }
    return IBenchSeconds(start);
}

double IBenchPlain(const std::u16string& dir, const CBenchCase& c, uint64_t* sum) {
    uint64_t start = OsTimeGetPerfCounter();
    for (uint32_t i = 0; i < c.count; ++i) {
        std::u16string path = IBenchPlainPath(dir, c.firstId + i);
        HANDLE file = OsCreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD size = GetFileSize(file, nullptr);
        // The two extra bytes keep data[done / 2] inside the allocation even when the size is 0.
        auto* data = static_cast<uint8_t*>(std::malloc(size + 2));
        DWORD done = 0;
        ReadFile(file, data, size, &done, nullptr);
        CloseHandle(file);
        *sum += done + data[done / 2];
        std::free(data);
    }
    return IBenchSeconds(start);
}

} // namespace

int main() {
    char16_t temp[MAX_PATH];
    DWORD length = OsGetTempPath(MAX_PATH, temp);
    std::string name = "KvArchiveBench-" + std::to_string(GetCurrentProcessId());
    // The temporary path already ends in a backslash, and the process id keeps runs at the same
    // time apart.
    std::u16string dir = std::u16string(temp, length) + std::u16string(name.begin(), name.end());
    OsCreateDirectory(dir.c_str(), nullptr);
    std::u16string archivePath = dir + u"\\bench.dat";

    // The same (incompressible) bytes into the archive and into plain files.
    HArchive archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive) {
        std::printf("cannot create the archive\n");
        return 1;
    }
    ArchiveSetAutoFlush(archive, false);
    for (const CBenchCase& c : s_benchCases) {
        std::vector<uint8_t> data(c.bytes);
        for (uint32_t i = 0; i < c.count; ++i) {
            // Seeding with the file id gives each file its own bytes, and one buffer then feeds
            // both the archive and the plain copy.
            IBenchFill(&data, c.firstId + i);
            HFile file = FileOpenArchiveId(archive, c.firstId + i, 0, FILE_OPEN_WRITE, nullptr);
            FileWrite(file, data.data(), c.bytes);
            HandleClose(file);
            HANDLE plain = OsCreateFile(IBenchPlainPath(dir, c.firstId + i).c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD done;
            WriteFile(plain, data.data(), c.bytes, &done, nullptr);
            CloseHandle(plain);
        }
    }
    HandleClose(archive);
    // The archive closes once its last write completed.
    for (int tries = 0; tries < 1000; ++tries) {
        archive = ArchiveOpen(archivePath.c_str(), FILE_OPEN_READ, nullptr, nullptr);
        if (archive)
            break;
        // At 10 ms a try, the 1,000 tries wait about ten seconds before giving up.
        Sleep(10);
    }
    if (!archive) {
        std::printf("cannot reopen the archive\n");
        return 1;
    }

    std::fprintf(stderr, "files ready\n");
    uint64_t sum = 0;
    std::printf("%-34s | %10s | %10s | %6s\n", "open+lock", "ours MB/s", "plain MB/s", "ratio");
    for (const CBenchCase& c : s_benchCases) {
        IBenchArchive(archive, c, &sum); // warm-up: both in the OS cache from here on
        IBenchPlain(dir, c, &sum);
        double ours = 1e30, queued = 1e30, plain = 1e30;
        // All three readers run in every round, so a slow spell of the machine is spread over them
        // instead of hitting just one.
        for (int round = 0; round < (bench::Short() ? 1 : 5); ++round) {
            ours = std::min(ours, IBenchArchive(archive, c, &sum));
            queued = std::min(queued, IBenchArchiveQueued(archive, c, &sum));
            plain = std::min(plain, IBenchPlain(dir, c, &sum));
        }
        // At full size this is 39.06 MB for the small files and 400 MB for the large ones. It is
        // the same for each reader, so the throughput ratio reduces to plain time over our time.
        double mb = double(c.count) * c.bytes / (1024.0 * 1024.0);
        std::string label = std::string(c.label) + ", one by one";
        std::printf("%-34s | %10.0f | %10.0f | %6.2f\n", label.c_str(), mb / ours, mb / plain,
                    plain / ours);
        label = std::string(c.label) + ", all opened first";
        std::printf("%-34s | %10.0f | %10.0f | %6.2f\n", label.c_str(), mb / queued, mb / plain,
                    plain / queued);
    }
    // The archive may finish closing after this call returns, so a short wait comes before its
    // file is deleted. The directory goes last because it must be empty.
    HandleClose(archive);
    Sleep(200);
    for (const CBenchCase& c : s_benchCases) {
        for (uint32_t i = 0; i < c.count; ++i)
            OsDeleteFile(IBenchPlainPath(dir, c.firstId + i).c_str());
    }
    OsDeleteFile(archivePath.c_str());
    OsRemoveDirectory(dir.c_str());
    // The sum includes every byte count, so a zero means nothing was read, and the exit code is
    // then 1.
    return sum == 0;
}
