// msgpeer: the loopback message peer as a program, to run the client against by hand.
//   msgpeer [--port N] [--refuse CODE] [--say TEXT]... [--expect N] [--wait MS]
// Serves one connection on 127.0.0.1: the handshake from the default key block's
// private value (or a refusal), then each --say as a chat message (id 0x63 {value,
// text}), then waits for --expect chat messages from the client and prints them.
#include "Base/Rtl/Err.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerServer.h"
#include "Net/support/MsgTestTables.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

uint32_t MsgPeerMainDispatch(const void*, void*) {
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    uint16_t port = 6112;
    bool refuse = false;
    uint32_t refuseCode = 0, waitMs = 60000;
    size_t expect = 0;
    std::vector<std::string> says;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (arg == "--port" && next)
            port = uint16_t(std::atoi(argv[++i]));
        else if (arg == "--refuse" && next)
            refuse = true, refuseCode = uint32_t(std::strtoul(argv[++i], nullptr, 0));
        else if (arg == "--say" && next)
            says.push_back(argv[++i]);
        else if (arg == "--expect" && next)
            expect = size_t(std::atoi(argv[++i]));
        else if (arg == "--wait" && next)
            waitMs = uint32_t(std::atoi(argv[++i]));
        else {
            std::fprintf(stderr, "usage: msgpeer [--port N] [--refuse CODE] [--say TEXT]... "
                                 "[--expect N] [--wait MS]\n");
            return 2;
        }
    }
    uint32_t blockBytes;
    const void* block = MsgGetKeyBlock(&blockBytes);
    CMsgPeerServer server(block, MSG_PEER_SERVER_PRIVATE);
    const MsgRecvDef chatOut[] = {
        {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), MsgPeerMainDispatch}};
    const MsgSendDef chatIn[] = {{msgtest::SEND_CHAT, msgtest::Count(msgtest::SEND_CHAT)}};
    server.AddSendDefs(chatOut, 1);
    server.AddRecvDefs(chatIn, 1);
    if (refuse)
        server.Refuse(refuseCode);
    std::vector<MsgPeerStep> steps;
    uint32_t value = 0;
    for (const std::string& say : says) {
        std::vector<uint8_t> msg(284, 0);
        uint32_t id = 0x63;
        ++value;
        std::memcpy(msg.data(), &id, 4);
        std::memcpy(msg.data() + 4, &value, 4);
        for (size_t k = 0; k < say.size() && k < 137; ++k)
            msg[8 + 2 * k] = uint8_t(say[k]);
        steps.push_back(MsgPeerStep::Send(msg));
    }
    if (expect)
        steps.push_back(MsgPeerStep::Expect(expect, waitMs));
    steps.push_back(MsgPeerStep::Close());
    server.SetScript(steps);
    if (!server.Start(port)) {
        std::fprintf(stderr, "msgpeer: cannot listen on 127.0.0.1:%u\n", unsigned(port));
        return 1;
    }
    std::printf("msgpeer: listening on 127.0.0.1:%u\n", unsigned(server.Port()));
    std::fflush(stdout);
    bool ok = server.Wait(waitMs + 10000);
    for (const std::vector<uint8_t>& msg : server.Received()) {
        uint32_t v;
        std::memcpy(&v, msg.data() + 4, 4);
        std::string text;
        for (size_t k = 8; k + 1 < msg.size() && (msg[k] | msg[k + 1]); k += 2)
            text += msg[k + 1] ? '?' : char(msg[k]);
        std::printf("chat %u: %s\n", v, text.c_str());
    }
    if (!ok)
        std::fprintf(stderr, "msgpeer: %s\n",
                     server.Error().empty() ? "timed out" : server.Error().c_str());
    return ok ? 0 : 1;
}
