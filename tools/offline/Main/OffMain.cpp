// kv_offline: the offline servers as a program, for `tools/run`.
//   kv_offline --dir DIR [--login-client PATH] [--fault NAME] [--wait MS] [--stay]
//              [--no-characters] [--pace MS]
// Serves on loopback an auth server, a game server and the file servers with the
// offline account and store (tools/offline/OffServers.h); with --no-characters the
// account has no character yet (the game server then takes it through character
// creation, and a second game server on 127.0.0.3, on the same port, is the start
// mission the new character travels to); --pace holds the character list and the loading screen
// MS each (for pictures of them). In DIR it writes
// "login-client.txt" (the login-client stand-in's script) and "road.env" (the client's
// settings as shell lines: KV_HOSTS, KV_AUTHSRV, KV_PORT, KV_LOGIN_CLIENT_SCRIPT), and
// seeds DIR/Kv.dat as an installed archive holds it (the login-client library among
// its files) when there is none. While it runs
// it trusts the test root that signed the login-client stand-in (kv_dll_test_root.cer
// beside this program) in the user's root store, and removes it again at the end.
// Says when the auth and game servers have run their scripts (or after MS, default
// 120,000), then keeps serving until it is ended (tools/run ends it when the client
// has ended): a client still shutting down keeps its file server, and with a silent
// fault the client waits on a server that stays, as it would on a real one.
// Without --stay it ends at that point instead, with exit code 0 when the scripts ran.
//   kv_offline --verdict LOG [--exit CODE] [--interrupted]
// Prints what the client's log LOG says of the road in one line ("run: ...") and ends
// with 0 only when the road ran to its end (tools/offline/OffVerdict.h).
#include "offline/OffServers.h"
#include "offline/OffVerdict.h"
#include "pack/PackGen.h"

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct OffMainFaultName {
    const char* name;
    OffFault fault;
};
const OffMainFaultName s_offMainFaults[] = {
    {"none", OffFault::NONE},
    {"file-truncated", OffFault::FILE_TRUNCATED},
    {"file-oversized", OffFault::FILE_OVERSIZED},
    {"file-disconnect", OffFault::FILE_DISCONNECT},
    {"file-silent", OffFault::FILE_SILENT},
    {"auth-refused", OffFault::AUTH_REFUSED},
    {"auth-login-refused", OffFault::AUTH_LOGIN_REFUSED},
    {"auth-truncated", OffFault::AUTH_TRUNCATED},
    {"auth-oversized", OffFault::AUTH_OVERSIZED},
    {"game-refused", OffFault::GAME_REFUSED},
    {"game-truncated", OffFault::GAME_TRUNCATED},
    {"game-oversized", OffFault::GAME_OVERSIZED},
    {"game-disconnect", OffFault::GAME_DISCONNECT},
    {"auth-silent", OffFault::AUTH_SILENT},
    {"auth-map-silent", OffFault::AUTH_MAP_SILENT},
    {"game-silent", OffFault::GAME_SILENT},
    {"game-no-entry", OffFault::GAME_NO_ENTRY},
    {"game-malformed", OffFault::GAME_MALFORMED},
    {"pack-damaged", OffFault::PACK_DAMAGED},
};

std::string OffMainNarrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

std::string OffMainProgramDir() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, length);
    size_t slash = dir.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : dir.substr(0, slash + 1);
}

std::string OffMainRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool OffMainWrite(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return bool(out);
}

// The installed archive, when the folder has none yet.
bool OffMainSeed(const std::string& dir, const std::string& library) {
    std::string path = dir + "\\Kv.dat";
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    std::u16string wide(path.begin(), path.end());
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(wide.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive)
        return false;
    std::vector<uint8_t> bytes(library.begin(), library.end());
    bool ok = OffSeedArchive(static_cast<CExeFileArchive*>(FileGetRaw(archive)), &bytes);
    HandleClose(archive);
    return ok;
}

int OffMainUsage() {
    std::fprintf(stderr, "usage: kv_offline --dir DIR [--login-client PATH] [--fault NAME] "
                         "[--wait MS] [--stay] [--no-characters] [--pace MS]\n       kv_offline "
                         "--verdict LOG [--exit CODE] "
                         "[--interrupted]\nfaults:");
    for (const OffMainFaultName& f : s_offMainFaults)
        std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
}

int OffMainVerdict(const std::string& log, uint32_t exitCode, bool interrupted) {
    OffVerdict verdict = OffRoadVerdict(OffMainRead(log), exitCode, interrupted);
    std::printf("run: %s\n", verdict.line.c_str());
    return verdict.code;
}

bool OffMainSilent(OffFault fault) {
    return fault == OffFault::FILE_SILENT || fault == OffFault::AUTH_SILENT ||
           fault == OffFault::AUTH_MAP_SILENT || fault == OffFault::GAME_SILENT;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string verdictLog;
    uint32_t exitCode = 0;
    bool interrupted = false;
    bool stay = false;
    std::string loginClient = OffMainProgramDir() + "kv_stub_login_signed.dll";
    OffFault fault = OffFault::NONE;
    OffAccount account = OffAccount::TWO_CHARACTERS;
    uint32_t waitMs = 120000;
    uint32_t paceMs = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--dir" && next) {
            dir = argv[++i];
        } else if (arg == "--login-client" && next) {
            loginClient = argv[++i];
        } else if (arg == "--verdict" && next) {
            verdictLog = argv[++i];
        } else if (arg == "--exit" && next) {
            exitCode = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--stay") {
            stay = true;
        } else if (arg == "--no-characters") {
            account = OffAccount::NO_CHARACTERS;
        } else if (arg == "--interrupted") {
            interrupted = true;
        } else if (arg == "--pace" && next) {
            paceMs = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--wait" && next) {
            waitMs = uint32_t(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--fault" && next) {
            std::string name = argv[++i];
            bool found = false;
            for (const OffMainFaultName& f : s_offMainFaults) {
                if (name == f.name) {
                    fault = f.fault;
                    found = true;
                }
            }
            if (!found)
                return OffMainUsage();
        } else {
            return OffMainUsage();
        }
    }
    if (!verdictLog.empty())
        return OffMainVerdict(verdictLog, exitCode, interrupted);
    if (dir.empty())
        return OffMainUsage();

    std::string library = OffMainRead(loginClient);
    if (library.empty())
        std::fprintf(stderr, "kv_offline: no login-client library at %s: the login will fail\n",
                     loginClient.c_str());
    COffTrust trust(OffMainRead(OffMainProgramDir() + "kv_dll_test_root.cer"));
    if (!library.empty() && !trust.Trusted())
        std::fprintf(stderr, "kv_offline: the login-client library's signer is not trusted\n");
    if (!OffMainSeed(dir, library)) {
        std::fprintf(stderr, "kv_offline: cannot seed %s\\Kv.dat\n", dir.c_str());
        return 1;
    }
    packgen::Stats pack;
    packgen::Make(&pack);
    std::printf("kv_offline: content pack of %u files, %llu bytes, made in %.1f ms\n", pack.files,
                static_cast<unsigned long long>(pack.bytes), pack.ms);
    // Seen at once: the servers run until they are ended.
    std::fflush(stdout);
    std::string script = dir + "\\login-client.txt";
    if (!OffMainWrite(script, OffLoginClientScript())) {
        std::fprintf(stderr, "kv_offline: cannot write %s\n", script.c_str());
        return 1;
    }

    COffServers servers(fault, account);
    servers.SetPace(paceMs);
    if (!servers.Start(std::vector<uint8_t>(library.begin(), library.end()), waitMs)) {
        std::fprintf(stderr, "kv_offline: cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::string env = "KV_HOSTS='" + OffMainNarrow(servers.HostTable()) + "'\n" + "KV_AUTHSRV='" +
                      OffMainNarrow(servers.AuthServer()) + "'\n" + "KV_PORT='" +
                      std::to_string(servers.GamePort()) + "'\n" + "KV_LOGIN_CLIENT_SCRIPT='" +
                      script + "'\n";
    // Written last: tools/run starts the client once it is there.
    if (!OffMainWrite(dir + "\\road.env", env)) {
        std::fprintf(stderr, "kv_offline: cannot write %s\\road.env\n", dir.c_str());
        return 1;
    }
    std::printf("kv_offline: auth server %s, game server port %u, file servers %s\n",
                OffMainNarrow(servers.AuthServer()).c_str(), unsigned(servers.GamePort()),
                OffMainNarrow(servers.HostTable()).c_str());
    std::fflush(stdout);
    if (OffMainSilent(fault)) {
        std::printf("kv_offline: one server stays silent until the run is ended (Ctrl+C)\n");
        std::fflush(stdout);
        Sleep(INFINITE);
    }
    bool ok = servers.Wait(waitMs);
    std::printf("kv_offline: %s\n",
                ok ? "the servers ran their scripts to the end" : servers.Error().c_str());
    std::fflush(stdout);
    if (stay)
        Sleep(INFINITE);
    servers.Stop();
    return ok ? 0 : 1;
}
