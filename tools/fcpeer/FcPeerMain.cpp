// fcpeer: the loopback file-server peer as a program, to run the file client against
// by hand.
//   fcpeer [--ip A] [--port N] [--info DEPLIST PROGRAM] [--delay MS] [--file ID=PATH]...
//          [--wait MS]
// Serves connections on A:N (default 127.0.0.1:6112) one at a time for MS ms (default
// 60,000): the server info after the delay, then each requested file's bytes as they
// are on disk (sent as its compressed and expanded size, checksum 0).
#include "Net/support/FcPeerServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string ip = "127.0.0.1";
    uint16_t port = 6112;
    uint32_t waitMs = 60000;
    CFcPeerServer peer;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--ip" && next) {
            ip = argv[++i];
        } else if (arg == "--port" && next) {
            port = uint16_t(std::atoi(argv[++i]));
        } else if (arg == "--info" && next && i + 2 < argc) {
            uint32_t depList = uint32_t(std::strtoul(argv[++i], nullptr, 0));
            uint32_t program = uint32_t(std::strtoul(argv[++i], nullptr, 0));
            peer.SetInfo(depList, program, 0);
        } else if (arg == "--delay" && next) {
            peer.SetInfoDelay(uint32_t(std::atoi(argv[++i])));
        } else if (arg == "--file" && next && std::strchr(next, '=')) {
            std::string spec = argv[++i];
            size_t eq = spec.find('=');
            uint32_t id = uint32_t(std::strtoul(spec.substr(0, eq).c_str(), nullptr, 0));
            std::ifstream in(spec.substr(eq + 1), std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "fcpeer: cannot read %s\n", spec.substr(eq + 1).c_str());
                return 2;
            }
            FcPeerFile file;
            file.data.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
            peer.AddFile(id, std::move(file));
        } else if (arg == "--wait" && next) {
            waitMs = uint32_t(std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: fcpeer [--ip A] [--port N] [--info DEPLIST PROGRAM] "
                                 "[--delay MS] [--file ID=PATH]... [--wait MS]\n");
            return 2;
        }
    }
    if (!peer.Start(ip.c_str(), port)) {
        std::fprintf(stderr, "fcpeer: cannot listen on %s:%u\n", ip.c_str(), unsigned(port));
        return 1;
    }
    std::printf("fcpeer: listening on %s:%u\n", ip.c_str(), unsigned(peer.Port()));
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    peer.Stop();
    std::printf("fcpeer: %u connections\n", unsigned(peer.Connections()));
    std::string error = peer.Error();
    if (!error.empty())
        std::fprintf(stderr, "fcpeer: %s\n", error.c_str());
    return error.empty() ? 0 : 1;
}
