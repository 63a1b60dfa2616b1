// The start-up's archive and download phase under Wine.
// 1. Opening a 1 GiB archive of 16,384 files (made once, kept in the temp folder) as
//    start-up does, against the system's own open of the same file (the floor of any
//    open). Best of 5. Each open is a real one: a closed archive stays in this process's
//    table of open files while its writes drain (after the archive is first made, for
//    seconds), and an open then only takes a reference.
// 2. The headless phase with an up-to-date archive against an fcpeer file server on
//    loopback: from the start to "start the game" with a manifest of 500 files that are
//    all present, polled every 10 ms as start-up does; against the bare file client doing
//    the same (initialise, wait for the server, request, wait for the task). Best of 3;
//    the goal is at most 1 s.
// Short mode (KV_BENCH_SHORT=1): a 4 MiB archive of 64 files, a manifest of 50, one round.
// Exits non-zero when a case measured nothing.
#include "Base/Compress/CmpApi.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/Exe/ExeFileInt.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Kv/Const/ConstManifest.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnBloat.h"
#include "Kv/Download/Download.h"
#include "Kv/Download/Os/Win32/DnArchiveOpen.h"
#include "Kv/Download/Os/Win32/DnPhase.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcSrvInt.h"
#include "Net/support/FcPeerLookup.h"
#include "Net/support/FcPeerServer.h"

#include "BenchUtil.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr uint32_t DN_BENCH_OPEN_FILE_BYTES = 65536;
const uint32_t s_dnBenchOpenFiles = bench::Size(16384u, 64u);
const uint32_t s_dnBenchManifest = bench::Size(500u, 50u);
constexpr uint32_t DN_BENCH_DEPLIST = 0x7201;
constexpr uint32_t DN_BENCH_BASE = 0x10000;
constexpr uint32_t DN_BENCH_FILE = 0x200000;

uint16_t s_dnBenchPort;
const FileCliBloatProcs s_dnBenchBloat = {DnBloatGetFlags, DnBloatFile};

double DnBenchSeconds(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) / double(OsTimeGetPerfFrequency());
}

uint32_t DnBenchConnectPort(const IoAddr*, uint32_t) {
    return s_dnBenchPort;
}

void DnBenchStore(CExeFileArchive* raw, uint32_t fileId, uint32_t baseId, const void* data,
                  uint32_t bytes) {
    uint32_t opened = 0;
    ExeFileWrite(raw, fileId, 0, data, bytes, 0, &opened);
    ExeFileClose(raw, fileId, 0, &opened);
    if (baseId)
        ExeFileLink(raw, baseId, fileId);
}

// Whether this process still has the file open (as an archive or a plain file).
bool DnBenchStillOpen(const std::wstring& path) {
    wchar_t full[MAX_PATH];
    if (!GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr))
        return false;
    CCritSectLock lock(ExeFileLock());
    return ExeFileTableFind(reinterpret_cast<const char16_t*>(full)) != nullptr;
}

// Waits (up to 60 s) until the closed file has left this process's table of open files.
bool DnBenchWaitClosed(const std::wstring& path) {
    for (int i = 0; i < 6000 && DnBenchStillOpen(path); ++i)
        Sleep(10);
    if (!DnBenchStillOpen(path))
        return true;
    std::printf("%ls stayed open after its close\n", path.c_str());
    return false;
}

// The big archive, made once: later runs reuse it (a marker file says it is whole).
bool DnBenchMakeBigArchive(const std::wstring& path) {
    std::wstring marker = path + L".whole";
    if (GetFileAttributesW(marker.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    std::printf("making %ls (once)...\n", path.c_str());
    std::fflush(stdout);
    DeleteFileW(path.c_str());
    HArchive archive = ArchiveOpen(reinterpret_cast<const char16_t*>(path.c_str()),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return false;
    auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(archive));
    std::vector<uint8_t> data(DN_BENCH_OPEN_FILE_BYTES);
    for (uint32_t k = 0; k < s_dnBenchOpenFiles; ++k) {
        std::memcpy(data.data(), &k, sizeof(k));
        DnBenchStore(raw, DN_BENCH_FILE + k, DN_BENCH_BASE + k, data.data(), uint32_t(data.size()));
    }
    HandleClose(archive);
    if (!DnBenchWaitClosed(path))
        return false;
    HANDLE file = CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

bool DnBenchOpen(const std::wstring& dir) {
    std::wstring path = dir + (bench::Short() ? L"KvDnPhaseBench-4MiB.dat" : L"KvDnPhaseBench-1GiB.dat");
    if (!DnBenchMakeBigArchive(path)) {
        std::printf("the archive to open could not be made\n");
        return false;
    }
    DnArchiveTestSetPath(reinterpret_cast<const char16_t*>(path.c_str()));
    double ours = 1e30, plain = 1e30;
    for (int round = 0; round < (bench::Short() ? 1 : 5); ++round) {
        // A file still open here would make the open below a mere reference.
        if (DnArchiveIsOpen() || !DnBenchWaitClosed(path)) {
            DnArchiveTestSetPath(nullptr);
            return false;
        }
        uint64_t start = OsTimeGetPerfCounter();
        bool ok = DnArchiveAcquire(true);
        double o = DnBenchSeconds(start);
        DnArchiveRelease();
        if (!ok) {
            std::printf("the archive did not open\n");
            DnArchiveTestSetPath(nullptr);
            return false;
        }
        start = OsTimeGetPerfCounter();
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size = {};
        GetFileSizeEx(file, &size);
        CloseHandle(file);
        double p = DnBenchSeconds(start);
        ours = o < ours ? o : ours;
        plain = p < plain ? p : plain;
    }
    DnArchiveTestSetPath(nullptr);
    std::printf("%-34s %12.2f %12.3f %10.0f\n",
                bench::Short() ? "open 4 MiB, 64 files" : "open 1 GiB, 16,384 files", ours * 1e3,
                plain * 1e3, ours / plain);
    return ours > 0 && plain > 0;
}

FcPeerFile DnBenchServerFile(uint32_t fileId, const std::vector<uint8_t>& content) {
    FcPeerFile file;
    file.data.resize(content.size() + 1024);
    uint32_t outBytes = 0;
    CmpCompress(file.data.data(), &outBytes, content.data(), uint32_t(content.size()), nullptr, 0,
                0);
    file.data.resize(outBytes);
    file.expandedBytes = uint32_t(content.size());
    uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                     uint8_t(fileId >> 24)};
    file.checksum = CrcCompute(CrcCompute(0, content.data(), content.size()), id, 4);
    return file;
}

// An up-to-date archive: the list and every file of the manifest with its base link.
HArchive DnBenchCurrentArchive(const std::wstring& path, const std::vector<uint8_t>& depList) {
    DeleteFileW(path.c_str());
    HArchive archive = ArchiveOpen(reinterpret_cast<const char16_t*>(path.c_str()),
                                   FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return nullptr;
    auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(archive));
    DnBenchStore(raw, DN_BENCH_DEPLIST, FILECLI_BASE_DEPLIST, depList.data(),
                 uint32_t(depList.size()));
    uint8_t data[256] = {};
    for (uint32_t k = 0; k < s_dnBenchManifest; ++k)
        DnBenchStore(raw, DN_BENCH_FILE + k, DN_BENCH_BASE + k, data, sizeof(data));
    return archive;
}

struct DnBenchManifest {
    std::vector<uint32_t> bases;
    std::vector<uint8_t> depList;
    DnBenchManifest() {
        std::vector<uint32_t> words = {0};
        for (uint32_t k = 0; k < s_dnBenchManifest; ++k) {
            bases.push_back(DN_BENCH_BASE + k);
            words.insert(words.end(), {DN_BENCH_FILE + k, DN_BENCH_BASE + k, 0});
        }
        depList.resize(words.size() * 4);
        std::memcpy(depList.data(), words.data(), depList.size());
    }
};

// The file server on loopback, found through the first server name.
bool DnBenchStartPeer(CFcPeerServer& peer, const DnBenchManifest& store) {
    peer.SetInfo(DN_BENCH_DEPLIST, ConstManifestGetProgramFileId(), 0);
    peer.AddFile(DN_BENCH_DEPLIST, DnBenchServerFile(DN_BENCH_DEPLIST, store.depList));
    if (!peer.Start("127.0.0.1"))
        return false;
    s_dnBenchPort = peer.Port();
    static FcSrvTestSeam seam = {};
    seam.lookup = FcPeerLookupFirstServer;
    seam.connectPort = DnBenchConnectPort;
    seam.noTimer = true;
    FcSrvSetTestSeam(&seam);
    return true;
}

// One run of the phase inside an interactive context, as start-up runs it; in a process
// of its own, since the file client stays bound to that context until it closes.
// Writes the seconds (or -1) to the result file.
int DnBenchPhaseChild(const std::wstring& dir, const std::wstring& result) {
    DnBenchManifest store;
    ConstManifestSetForTest(0, store.bases.data(), uint32_t(store.bases.size()));
    CFcPeerServer peer;
    if (!DnBenchStartPeer(peer, store))
        return 1;
    HArchive archive = DnBenchCurrentArchive(dir + L"KvDnPhaseBench-phase.dat", store.depList);
    if (!archive)
        return 1;
    ArchiveSetDefault(archive);
    DnArchiveAddUser(archive);
    DownloadEnable(true);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(1, 0, 0);
    uint64_t start = OsTimeGetPerfCounter();
    DownloadStartHeadless(false, false);
    uint32_t state = DN_HEADLESS_WAIT_PROGRAM_ID;
    while (state < DN_HEADLESS_PATCHED && DnBenchSeconds(start) < 30) {
        state = DownloadPollHeadless();
        if (state < DN_HEADLESS_PATCHED)
            Sleep(10);
    }
    double seconds = state == DN_HEADLESS_DONE ? DnBenchSeconds(start) : -1;
    FILE* out = _wfopen(result.c_str(), L"wb");
    if (out) {
        std::fprintf(out, "%.6f\n", seconds);
        std::fclose(out);
    }
    std::fflush(stdout);
    ExitProcess(0);
}

double DnBenchRunPhaseChild(const std::wstring& dir) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring result = dir + L"KvDnPhaseBench-result.txt";
    DeleteFileW(result.c_str());
    // The folder without its last backslash, which would escape the closing quote.
    std::wstring folder = dir.substr(0, dir.size() - 1);
    std::wstring command =
        L"\"" + std::wstring(self) + L"\" phase \"" + folder + L"\" \"" + result + L"\"";
    SetEnvironmentVariableW(L"KV_DN_BENCH_CHILD", L"1");
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return -1;
    WaitForSingleObject(process.hProcess, 60000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    double seconds = -1;
    FILE* in = _wfopen(result.c_str(), L"rb");
    if (in) {
        if (std::fscanf(in, "%lf", &seconds) != 1)
            seconds = -1;
        std::fclose(in);
    }
    DeleteFileW(result.c_str());
    DeleteFileW((dir + L"KvDnPhaseBench-phase.dat").c_str());
    return seconds;
}

bool DnBenchHeadless(const std::wstring& dir) {
    DnBenchManifest store;
    double ours = 1e30, plain = 1e30;
    bool done = true;
    for (int round = 0; round < (bench::Short() ? 1 : 3); ++round) {
        double o = DnBenchRunPhaseChild(dir);
        done = done && o >= 0;
        // The bare file client on the same archive and server, without a context.
        CFcPeerServer peer;
        if (!DnBenchStartPeer(peer, store))
            return false;
        std::wstring path = dir + L"KvDnPhaseBench-bare.dat";
        HArchive archive = DnBenchCurrentArchive(path, store.depList);
        if (!archive)
            return false;
        auto* raw = static_cast<CExeFileArchive*>(FileGetRaw(archive));
        ArchiveSetDefault(archive);
        uint64_t start = OsTimeGetPerfCounter();
        FileCliInitialize(raw, 0, &s_dnBenchBloat);
        while (FileCliGetState(nullptr) < FILECLI_STATE_READY && DnBenchSeconds(start) < 30)
            Sleep(1);
        uint32_t task = FileCliRequest(store.bases.data(), uint32_t(store.bases.size()), 2);
        while (FileCliGetTaskState(task) < FILECLI_STATE_READY && DnBenchSeconds(start) < 30)
            Sleep(1);
        double p = DnBenchSeconds(start);
        done = done && FileCliGetTaskState(task) == FILECLI_STATE_READY;
        FileCliDestroy();
        FcSrvSetTestSeam(nullptr);
        peer.Stop();
        HandleClose(archive);
        DeleteFileW(path.c_str());
        if (o >= 0)
            ours = o < ours ? o : ours;
        plain = p < plain ? p : plain;
    }
    std::printf("%-34s %12.1f %12.1f %10.2f  (goal at most 1 s: %s)\n",
                bench::Short() ? "headless phase, 50 files current" : "headless phase, 500 files current",
                ours * 1e3, plain * 1e3, ours / plain,
                !done         ? "did not finish"
                : ours <= 1.0 ? "met"
                              : "missed");
    return done && ours > 0 && ours < 1e30;
}

} // namespace

int main() {
    // A failed assertion ends the run instead of waiting on its dialog.
    ErrTestSetUnattended(true);
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 4 && !std::wcscmp(argv[1], L"phase"))
        return DnBenchPhaseChild(std::wstring(argv[2]) + L"\\", argv[3]);
    // A child that did not get its arguments must not start the benchmark again.
    if (GetEnvironmentVariableW(L"KV_DN_BENCH_CHILD", nullptr, 0))
        return 2;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir(temp);
    std::printf("%-34s %12s %12s %10s\n", "case", "ours ms", "peer ms", "ours/peer");
    std::fflush(stdout);
    const bool opened = DnBenchOpen(dir);
    std::fflush(stdout);
    const bool phased = DnBenchHeadless(dir);
    std::fflush(stdout);
    if (!opened || !phased) {
        std::printf("dn_phase_bench: %s measured nothing\n", !opened ? "the open" : "the headless phase");
        return 1;
    }
    return 0;
}
