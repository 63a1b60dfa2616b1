// A loopback SMTP peer for the crash-report mail tests: one connection on
// 127.0.0.1, scripted replies, and a record of every byte received.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

class CFakeSmtp {
public:
    // Reply steps: 0 greeting, 1 helo, 2 mail from, 3 rcpt to, 4 data, 5 message end,
    // 6 quit.
    static constexpr int STEPS = 7;
    struct Script {
        bool expect08 = true; // a 0x08 byte comes first
        int closeAt = -1;     // closes instead of answering this step
        int silentAt = -1;    // says nothing more from this step on (stays open)
        int closeAfter = 6;   // closes after answering this step
        std::string replies[STEPS] = {"220 fake\r\n", "250 hello\r\n",    "250 ok\r\n",
                                      "250 ok\r\n",   "354 go ahead\r\n", "250 queued\r\n",
                                      "221 bye\r\n"};
    };

    explicit CFakeSmtp(const Script& script, unsigned short port = 0) : m_script(script) {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        m_ok = !bind(m_listen, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) &&
               !listen(m_listen, 1);
        int size = sizeof(addr);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
        m_port = ntohs(addr.sin_port);
        if (m_ok)
            m_thread = std::thread([this] { Serve(); });
    }
    ~CFakeSmtp() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        closesocket(m_listen);
        WSACleanup();
    }

    bool Ok() const { return m_ok; }
    unsigned short Port() const { return m_port; }
    // Everything received, once the connection ended.
    std::string Received() {
        if (m_thread.joinable())
            m_thread.join();
        return m_received;
    }

private:
    bool Reply(SOCKET peer, int step) {
        if (step == m_script.closeAt)
            return false;
        if (m_script.silentAt >= 0 && step >= m_script.silentAt) {
            m_silent = true;
            return true;
        }
        const std::string& reply = m_script.replies[step];
        return send(peer, reply.data(), int(reply.size()), 0) == int(reply.size()) &&
               step != m_script.closeAfter;
    }

    // Returns false when the peer closed or the test ends.
    bool ReadLine(SOCKET peer, std::string* line, const char* end) {
        line->clear();
        char ch;
        while (!m_stop) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(peer, &set);
            timeval wait = {0, 50000};
            if (select(0, &set, nullptr, nullptr, &wait) <= 0)
                continue;
            if (recv(peer, &ch, 1, 0) != 1)
                return false;
            m_received += ch;
            *line += ch;
            if (line->size() >= strlen(end) &&
                line->compare(line->size() - strlen(end), strlen(end), end) == 0)
                return true;
        }
        return false;
    }

    void Serve() {
        SOCKET peer = INVALID_SOCKET;
        while (!m_stop && peer == INVALID_SOCKET) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_listen, &set);
            timeval wait = {0, 50000};
            if (select(0, &set, nullptr, nullptr, &wait) > 0)
                peer = accept(m_listen, nullptr, nullptr);
        }
        if (peer == INVALID_SOCKET)
            return;
        std::string line;
        bool alive = true;
        if (m_script.expect08) {
            char first = 0;
            alive = recv(peer, &first, 1, 0) == 1;
            if (alive)
                m_received += first;
        }
        int step = 0;
        alive = alive && Reply(peer, step++);
        while (alive && !m_stop && step < STEPS) {
            // After "354" the message runs to the lone dot.
            if (!ReadLine(peer, &line, step == 5 ? "\r\n.\r\n" : "\r\n"))
                break;
            if (!m_silent)
                alive = Reply(peer, step++);
        }
        // Keep reading until the client goes, so its last bytes are recorded.
        while (alive && !m_stop && ReadLine(peer, &line, "\r\n")) {
        }
        closesocket(peer);
    }

    Script m_script;
    SOCKET m_listen = INVALID_SOCKET;
    unsigned short m_port = 0;
    bool m_ok = false;
    bool m_silent = false;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::string m_received;
};
