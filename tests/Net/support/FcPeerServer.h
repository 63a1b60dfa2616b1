// "fcpeer": a loopback file server for the file client's tests, its benchmark and
// running the client by hand. It listens on one IPv4 address and port, serves one
// connection at a time on its own thread: checks the 21 connect bytes, sends its
// server info (at once, after a delay, or when the test releases it), then answers
// requests from its file store with a header and data messages that echo the client's
// sequence byte, within the receive window the client sets. Scripted faults: raw
// bytes after the info, silence, closing at once.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct FcPeerFile {
    std::vector<uint8_t> data; // what goes over the wire (the compressed size)
    uint32_t expandedBytes = 0;
    uint32_t checksum = 0;
};

// One message the client sent.
struct FcPeerMsg {
    uint8_t seq;
    uint8_t id;
    std::vector<uint8_t> body;
};

class CFcPeerServer {
public:
    CFcPeerServer();
    ~CFcPeerServer();
    CFcPeerServer(const CFcPeerServer&) = delete;
    CFcPeerServer& operator=(const CFcPeerServer&) = delete;

    // Words of the server info: dependency-list file id, program file id, the word at
    // offset 4 (and 28: a program file id that replaces the other when nonzero).
    void SetInfo(uint32_t depListFileId, uint32_t programFileId, uint32_t extra,
                 uint32_t programFileId28 = 0);
    // Files may be added or replaced while the peer runs.
    void AddFile(uint32_t fileId, FcPeerFile file);
    // Sent instead of the whole file to a request naming this old version (bit 31 of
    // the old version, the client's mark of a kept copy, is ignored).
    void AddDelta(uint32_t fileId, uint32_t oldVersion, FcPeerFile file);
    // The server info waits for Release() (or, with a delay set, for the delay at most).
    void HoldInfo() { m_hold = true; }
    void SetInfoDelay(uint32_t ms) { m_delayMs = ms; }
    void Release();
    // Called on the peer's thread once its first connection has ended.
    void SetOnFirstEnd(std::function<void()> done) { m_onFirstEnd = std::move(done); }
    // Sends these bytes raw after the info on the first connection.
    void SetRawAfterInfo(std::vector<uint8_t> bytes) { m_raw = std::move(bytes); }
    // Closes the first connection right after those raw bytes (a frame cut short).
    void SetCloseAfterRaw(bool close) { m_closeAfterRaw = close; }
    // Sends those raw bytes in answer to the first request instead: a client asks only
    // the server it uses, so they reach it as that server's.
    void SetRawOnRequest(bool onRequest) { m_rawOnRequest = onRequest; }
    // Closes the first connection after the first data message of this file.
    void SetCloseInTransfer(uint32_t fileId) { m_closeFile = fileId; }
    // Never answers: no info, no files (the connection stays open).
    void SetSilent(bool silent) { m_silent = silent; }
    // Stops in the middle of this file, after its first data message, until
    // ReleaseTransfer(); requests and cancels are still read meanwhile.
    void HoldTransfer(uint32_t fileId);
    void ReleaseTransfer();
    // The held file, once the transfer stands at the hold (0 before).
    uint32_t Holding() const { return m_holding; }
    // Bytes of file data per data message (at most 32,768).
    void SetDataMessageBytes(uint32_t bytes) { m_dataBytes = bytes; }

    // Listens on ip:port (port 0: any). With listen false the port is only bound, so
    // connects to it are refused.
    bool Start(const char* ip, uint16_t port = 0, bool listen = true);
    uint16_t Port() const { return m_port; }
    void Stop();

    // What happened so far.
    uint32_t Connections() const { return m_connections; }
    bool ConnectBytesOk() const { return m_connectOk; }
    uint32_t Closed() const { return m_closed; } // connections the client ended
    std::vector<FcPeerMsg> Received();
    std::string Error();

private:
    void IRun();
    void IServe(intptr_t conn);
    // Reads what is there (waiting up to ms for the first byte) and handles each whole
    // message. False once the client has closed.
    bool IPump(intptr_t conn, uint32_t ms);
    void IHandle(intptr_t conn, const FcPeerMsg& msg);
    bool ISendFile(intptr_t conn, uint32_t fileId, uint32_t oldVersion);
    void IFail(const std::string& what);

    intptr_t m_listen = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_released = false;
    uint32_t m_delayMs = 0;
    bool m_silent = false;
    std::vector<uint8_t> m_raw;
    bool m_closeAfterRaw = false;
    bool m_rawOnRequest = false;
    std::function<void()> m_onFirstEnd;
    uint32_t m_closeFile = 0;
    uint32_t m_dataBytes = 16384;
    uint32_t m_info[4] = {};
    std::map<uint32_t, FcPeerFile> m_files;
    std::map<std::pair<uint32_t, uint32_t>, FcPeerFile> m_deltas;

    // Connection state (peer thread only).
    std::vector<uint8_t> m_in;
    uint8_t m_clientSeq = 0xF1;
    uint32_t m_window = 16384;
    uint64_t m_unacked = 0;
    std::vector<std::pair<uint32_t, uint32_t>> m_queue; // {file, old version} not yet sent
    uint32_t m_lastStarted = 0; // the last request kept: the file in transfer or last sent
    std::atomic<uint32_t> m_holdFile{0};
    std::atomic<uint32_t> m_holding{0};

    std::atomic<uint32_t> m_connections{0};
    std::atomic<uint32_t> m_closed{0};
    std::atomic<bool> m_connectOk{false};
    std::vector<FcPeerMsg> m_received;
    std::string m_error;
};
