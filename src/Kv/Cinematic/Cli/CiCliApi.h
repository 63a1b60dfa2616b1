// The cinematic client: cut-scenes downloaded by the game server, played through a
// CinematicScript, and the camera the game view draws while one runs.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// UI messages of cut-scenes.
enum : uint32_t {
    UI_MSG_CINEMATIC_70 = 0x10000070,       // CinematicUiFloat2
    UI_MSG_CINEMATIC_71 = 0x10000071,       // CinematicUiFloat3
    UI_MSG_CAMERA_GET_VIEW = 0x1000006E,    // CinematicCameraView, answered by the game camera
    UI_MSG_CINEMATIC_VALUES = 0x10000074,   // CinematicUiValues
    UI_MSG_CINEMATIC_BEGIN = 0x10000075,    // uint32_t data (1 for a downloaded script)
    UI_MSG_CINEMATIC_CAPTION = 0x10000076,  // CinematicUiCaption
    UI_MSG_CINEMATIC_TEXTS = 0x10000077,    // CinematicUiTexts
    UI_MSG_CINEMATIC_END = 0x10000079,      // no payload
    UI_MSG_CINEMATIC_FLAG = 0x1000007A,     // no payload
    UI_MSG_CINEMATIC_FADE_IN = 0x1000007B,  // float seconds
    UI_MSG_CINEMATIC_FADE_OUT = 0x1000007C, // CinematicUiFade
};

// The game camera's answer: eye, look point, field of view.
struct CinematicCameraView {
    Coord3f* position;
    Coord3f* lookAt;
    float* fov;
};
struct CinematicUiValues {
    uint32_t first, second;
};
struct CinematicUiCaption {
    const char16_t* text;
    uint32_t milliseconds;
};
struct CinematicUiTexts {
    const char16_t* first;
    const char16_t* second;
    uint32_t value;
};
struct CinematicUiFade {
    float seconds;
    uint32_t colour; // ARGB
    uint32_t mode;
};
struct CinematicUiFloat2 {
    float value, seconds;
};
struct CinematicUiFloat3 {
    float value, scale, seconds;
};

// The agent views sit above the game modules: their operations come through these
// calls, installed by start-up. Without them characters have no valid agent.
struct CinematicCliViewCalls {
    bool (*valid)(uint32_t agent);
    void (*position)(uint32_t agent, Coord3f* position);
    float (*height)(uint32_t agent);
    void (*cinematicMode)(bool on);
    // Statements 37, 44, 50 to 58 with their values as parsed; 37 with b 100 and c 0
    // resets the view value at once.
    void (*charView)(uint32_t agent, uint32_t statement, uint32_t b, uint32_t c);
    void (*attachVoice)(uint32_t agent, HandleRec* sound);
    void (*detachVoice)(uint32_t agent);
};
void CinematicCliInstallViewCalls(const CinematicCliViewCalls* calls);
const CinematicCliViewCalls* ICiCliViewCalls(); // null when none installed

// Whether a cut-scene script exists.
bool CinematicCliIsRunning();
// Sends the skip request (0x62) while a script exists.
void CinematicCliSendSkip();
// Each frame while a script exists: advances it and gives its camera. Out flags get 1
// when the cut-scene ended at this update, 2 while the look-at turns.
void CinematicCliUpdate(float seconds, Coord3f* position, Coord3f* lookAt, float* fov,
                        uint32_t* flags);
// Ends a running cut-scene without telling the UI and forgets the downloaded bytes
// and the cinematic agent. Run by the mission client's reset chain.
void CinematicCliReset();
// The id of the cinematic agent, 0 when none.
uint32_t CinematicCliGetAgent();

// Test seam: the skip request's sender (default: the game connection).
using CinematicCliSendProc = void (*)(const uintptr_t* values, uint32_t count);
void CinematicCliTestSetSend(CinematicCliSendProc send);
// Test seam: gives the context an empty script that was never begun, or drops it
// without the ending steps.
void CinematicCliTestSetRunning(bool running);
