// The loading screen: child 0 of the Game frame while a game-server connect runs. It
// shows a snapshot of the current map (when the player stays on it) or the mission's
// loading image, the mission's name, the downloader's progress and the game server's
// address, and fades out once the game view exists. At most one. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

#include <cstdint>

// The create parameter: the words of UI_MSG_GAME_CONNECTING.
struct LdFrameCreate {
    uint32_t mission;
    uint32_t sameMap;
    uint32_t notify; // the connect tracking's first flag
};

enum : uint32_t {
    LD_FRAME_MSG_FINISH = 71,
};
enum : int32_t {
    LD_CHILD_TOP_BAND = 0,
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_FILE_COUNT = 5,
    LD_CHILD_BACKGROUND = 6,
};
// The mission that never has a snapshot.
constexpr uint32_t LD_MISSION_NO_SNAPSHOT = 855;
// The loading screen's frame-rate limit (device metric 3), restored after.
constexpr uint32_t LD_FPS_LIMIT = 60;
constexpr uint32_t LD_STATUS_INTERVAL_MS = 100;
constexpr float LD_FADE_SECONDS = 1.5f;

int LdFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The archive file of a mission's loading image by its index (unknown indices: 0's).
uint32_t LdFrameLoadingImage(uint32_t index);
// The snapshot's texture side for a screen side: the next power of two, at most 1,024.
uint32_t LdFrameSnapshotSide(uint32_t screenSide);
// The status text of a downloader phase: its text id and up to three numbers (end 0).
// bytes: received so far; rate: bytes per second.
uint32_t LdFrameStatusText(uint32_t phase, uint32_t bytes, uint32_t rate, TextParam params[4]);

// Test seam: the downloader's progress {key, percent, phase, bytes, rate, remaining},
// its tracking calls and the game server's address (null seams, or a null member: the
// modules' own).
struct LdFrameTestSeams {
    void (*getProgress)(uint32_t* key, uint32_t* percent, uint32_t* phase, uint32_t* bytes,
                        uint32_t* rate, uint32_t* remaining);
    void (*restart)(); // cancel all and fetch the manifest's files again
    void (*trackStart)(uint32_t wait, uint32_t loadingScreen);
    void (*trackStop)();
    void (*serverAddress)(IoAddr* addr);
};
void LdFrameTestSetSeams(const LdFrameTestSeams* seams);
