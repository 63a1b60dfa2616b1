// The file-server client: finds the file servers, keeps one TCP connection to the
// fastest of them and carries archive files from it. Requests go out in batches;
// each file comes back as a header and data messages; the client acknowledges the
// bytes and steers the server's sending with a receive window that follows the
// measured round trip. The request layer above decides what to ask for and gets
// every complete file through the procedures it registers.
#pragma once

#include <cstdint>

// The file-server port the client starts with; the one that works is kept in the
// profile stored as archive file FCSRV_PROFILE_FILE_ID.
constexpr uint32_t FCSRV_DEFAULT_PORT = 6112;
constexpr uint32_t FCSRV_FALLBACK_PORT = 80;
constexpr uint32_t FCSRV_PROFILE_FILE_ID = 1;

// Both sizes of a file header are 1..this.
constexpr uint32_t FCSRV_MAX_FILE_BYTES = 0x3F00000;
// Entries of one request message.
constexpr uint32_t FCSRV_MAX_REQUEST_FILES = 16;

// FcSrvGetState.
enum : uint32_t {
    FILECLI_STATE_LOOKUP = 0,         // nothing known yet, lookups pending
    FILECLI_STATE_SERVERS_KNOWN = 1,  // servers known, none in use
    FILECLI_STATE_CONNECTED = 2,      // a server is in use
    FILECLI_STATE_CONNECT_FAILURE = 4 // nothing known and nothing pending
};

struct FcSrvRequest {
    uint32_t fileId;
    uint32_t oldVersion; // the file id of the copy kept as a delta base, 0 for the whole file
};
static_assert(sizeof(FcSrvRequest) == 8);

// What the request layer is told; every call is made with the file-server lock
// released (the request layer's lock comes first).
struct FcSrvClientProcs {
    // A complete file. `data` is a MemAlloc block of compressedBytes that now belongs
    // to the callee. Nonzero when the file was wanted; 0 ends the connection.
    uint32_t (*onFileReceived)(uint32_t fileId, uint32_t checksum, uint32_t expandedBytes,
                               uint32_t compressedBytes, uint8_t* data);
    // The server's answer to a cancel: the last request it kept.
    void (*onCancelReply)(uint32_t fileId);
    // A server came into use (its program file id, dependency-list file id and one more
    // word), or the one in use was lost (three zeros).
    void (*onServer)(uint32_t programFileId, uint32_t depListFileId, uint32_t extra);
};

struct FcSrvProgress {
    uint32_t fileBytesReceived; // of the file in transfer (0 when none)
    uint32_t fileBytes;         // its compressed size (0 when none)
    uint64_t totalBytesReceived;
};

// lookupFlags go to DnsNameGet. Reads the port from the profile, looks the servers up
// and starts the 300-ms timer. procs stays the caller's; null drops every file.
void FcSrvInitialize(uint32_t lookupFlags, const FcSrvClientProcs* procs);
// Ends every connection and lookup and frees the servers; waits until they are gone.
void FcSrvDestroy();
uint32_t FcSrvGetState();
// Disconnects the server in use and selects again.
void FcSrvDropCurrent();
uint32_t FileCliGetClientPort();

// 1..16 entries to the server in use (nothing without one).
void FcSrvSendRequest(uint32_t count, const FcSrvRequest* entries);
// The server drops the requests it has not started.
void FcSrvSendCancel();
// Which of each server's two window sizes is in force (index 0 starts at 16,384
// bytes and adapts over 10 s round trips, index 1 at 512 over 500 ms).
void FcSrvSetWindow(uint32_t index);
// Nonzero while requests are outstanding: 30 s of silence then drops the server
// (else 360 s), and acknowledgements wait for the window.
void FcSrvSetActive(bool active);
void FcSrvGetFileProgress(FcSrvProgress* out);
