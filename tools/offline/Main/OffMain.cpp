// kv_offline: the offline servers as a program, for `tools/run`.
//   kv_offline --dir DIR [--login-client PATH] [--fault NAME] [--wait MS]
// Serves on loopback an auth server, a game server and the file servers with the
// offline account and store (tools/offline/OffServers.h). In DIR it writes
// "login-client.txt" (the login-client stand-in's script) and "road.env" (the client's
// settings as shell lines: KV_HOSTS, KV_AUTHSRV, KV_PORT, KV_LOGIN_CLIENT_SCRIPT), and
// seeds DIR/Kv.dat as an installed archive holds it (the login-client library among
// its files) when there is none. While it runs
// it trusts the test root that signed the login-client stand-in (kv_dll_test_root.cer
// beside this program) in the user's root store, and removes it again at the end.
// Ends when the auth and game servers have run their scripts (or after MS, default
// 120,000); exit code 0 when they did.
#include "offline/OffServers.h"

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
    {"game-silent", OffFault::GAME_SILENT},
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
                         "[--wait MS]\nfaults:");
    for (const OffMainFaultName& f : s_offMainFaults)
        std::fprintf(stderr, " %s", f.name);
    std::fprintf(stderr, "\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string loginClient = OffMainProgramDir() + "kv_stub_login_signed.dll";
    OffFault fault = OffFault::NONE;
    uint32_t waitMs = 120000;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--dir" && next) {
            dir = argv[++i];
        } else if (arg == "--login-client" && next) {
            loginClient = argv[++i];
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
    std::string script = dir + "\\login-client.txt";
    if (!OffMainWrite(script, OffLoginClientScript())) {
        std::fprintf(stderr, "kv_offline: cannot write %s\n", script.c_str());
        return 1;
    }

    COffServers servers(fault);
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
    bool ok = servers.Wait(waitMs);
    servers.Stop();
    std::printf("kv_offline: %s\n", ok ? "the road ran to its end" : servers.Error().c_str());
    return ok ? 0 : 1;
}
