// Start-up of Kv.exe under Wine, headless and up to date: from the process start to the
// game's start (the UI's device window, which the game's start makes after the client
// API), against the floor of the same program started with `exit` (the process, its
// libraries and the log, no start-up step of its own). The offline servers serve (fresh
// ones each run) and the account runs the road to its end; the archive is seeded as an
// installation leaves it. Best of 5 each; the goal is at most 1.5 s.
#include "Base/Os/OsTime.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "offline/OffServers.h"

#include "BenchUtil.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const int MAIN_BENCH_RUNS = bench::Size(5, 1);
constexpr double MAIN_BENCH_LIMIT_MS = 30000;

std::wstring MainBenchDir() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring dir(path, length);
    return dir.substr(0, dir.find_last_of(L"\\/") + 1);
}

std::string MainBenchRead(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double MainBenchMs(uint64_t start) {
    return double(OsTimeGetPerfCounter() - start) * 1000.0 / double(OsTimeGetPerfFrequency());
}

struct MainBenchTimes {
    double toGame = -1; // the UI's window seen
    double toExit = -1;
    DWORD exitCode = 0;
};

BOOL CALLBACK MainBenchFindWindow(HWND window, LPARAM param) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != *reinterpret_cast<DWORD*>(param))
        return TRUE;
    *reinterpret_cast<DWORD*>(param) = 0;
    return FALSE;
}

// Whether the process has a top-level window yet.
bool MainBenchHasWindow(DWORD process) {
    EnumWindows(MainBenchFindWindow, reinterpret_cast<LPARAM>(&process));
    return process == 0;
}

// One run, watched every millisecond for the UI's window.
MainBenchTimes MainBenchRun(const std::wstring& dir, const std::wstring& args) {
    MainBenchTimes times;
    std::wstring line = L"\"" + dir + L"\\Kv.exe\"" + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    uint64_t start = OsTimeGetPerfCounter();
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(),
                        &si, &pi))
        return times;
    for (;;) {
        DWORD wait = WaitForSingleObject(pi.hProcess, 1);
        if (times.toGame < 0 && MainBenchHasWindow(pi.dwProcessId))
            times.toGame = MainBenchMs(start);
        if (wait == WAIT_OBJECT_0) {
            times.toExit = MainBenchMs(start);
            break;
        }
        if (MainBenchMs(start) > MAIN_BENCH_LIMIT_MS) {
            TerminateProcess(pi.hProcess, 99);
            WaitForSingleObject(pi.hProcess, 10000);
            break;
        }
    }
    GetExitCodeProcess(pi.hProcess, &times.exitCode);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (times.exitCode)
        std::printf("main_start_bench: Kv.exe%ls ended with %lu\n", args.c_str(),
                    static_cast<unsigned long>(times.exitCode));
    return times;
}

double MainBenchBest(double best, double value) {
    return value >= 0 && (best < 0 || value < best) ? value : best;
}

} // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::wstring bin = MainBenchDir();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring dir = std::wstring(temp) + L"KvMainStartBench";
    CreateDirectoryW(dir.c_str(), nullptr);
    if (!CopyFileW((bin + L"Kv.exe").c_str(), (dir + L"\\Kv.exe").c_str(), FALSE)) {
        std::printf("main_start_bench: no Kv.exe beside the benchmark\n");
        return 1;
    }
    std::string library = MainBenchRead(bin + L"kv_stub_login_signed.dll");
    std::vector<uint8_t> bytes(library.begin(), library.end());
    COffTrust trust(MainBenchRead(bin + L"kv_dll_test_root.cer"));
    std::wstring archivePath = dir + L"\\Kv.dat";
    DeleteFileW(archivePath.c_str());
    uint32_t error = 0;
    std::u16string archiveName(archivePath.begin(), archivePath.end());
    HArchive archive = ArchiveOpen(archiveName.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                   nullptr);
    if (!archive || !OffSeedArchive(static_cast<CExeFileArchive*>(FileGetRaw(archive)), &bytes)) {
        std::printf("main_start_bench: the archive was not seeded (%u)\n", error);
        return 1;
    }
    HandleClose(archive);
    std::wstring script = dir + L"\\login-client.txt";
    {
        std::ofstream out(script.c_str(), std::ios::binary | std::ios::trunc);
        out << OffLoginClientScript();
    }

    double floor = -1, toGame = -1, toExit = -1;
    for (int run = 0; run < MAIN_BENCH_RUNS; ++run) {
        floor = MainBenchBest(floor, MainBenchRun(dir, L" -exit -log").toExit);
        // Fresh servers each run: the auth server's script ends with its first client.
        COffServers servers;
        if (!servers.Start(bytes, 60000)) {
            std::printf("main_start_bench: the offline servers did not start\n");
            return 1;
        }
        std::u16string hosts = servers.HostTable();
        SetEnvironmentVariableW(L"KV_HOSTS", std::wstring(hosts.begin(), hosts.end()).c_str());
        std::u16string auth = servers.AuthServer();
        SetEnvironmentVariableW(L"KV_LOGIN_CLIENT_SCRIPT", script.c_str());
        MainBenchTimes times = MainBenchRun(
            dir, L" -nopatchui -log -email player@offline.example -password offline-password"
                 L" -authsrv " +
                     std::wstring(auth.begin(), auth.end()) + L" -port " +
                     std::to_wstring(servers.GamePort()));
        toGame = MainBenchBest(toGame, times.toGame);
        toExit = MainBenchBest(toExit, times.toExit);
        servers.Stop();
    }
    std::printf("%-52s %10s %10s %8s\n", "start-up under Wine, best of 5", "ours ms", "floor ms",
                "ratio");
    std::printf("%-52s %10.1f %10.1f %8.2f\n", "process start -> game start (UI window; current)",
                toGame, floor, floor > 0 ? toGame / floor : 0.0);
    std::printf("%-52s %10.1f %10.1f %8.2f\n", "process start -> exit (the road run to its end)",
                toExit, floor, floor > 0 ? toExit / floor : 0.0);
    std::printf("goal: game start within 1500 ms: %s\n",
                toGame >= 0 && toGame <= 1500 ? "met" : "missed");
    if (!(floor > 0) || !(toGame > 0) || !(toExit > 0)) {
        std::printf("main_start_bench: a run did not reach its end: nothing measured\n");
        return 1;
    }
    return 0;
}
