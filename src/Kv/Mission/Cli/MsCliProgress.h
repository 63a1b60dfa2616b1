// Progress bars: up to 32 server-driven bars whose fill moves at a server-given rate
// between the server's updates.
#pragma once

#include <cstdint>

enum : uint32_t {
    UI_MSG_PROGRESS_ADD = 0x100000AC,    // the bar id as the data word
    UI_MSG_PROGRESS_REMOVE = 0x100000AD, // the bar id as the data word
    UI_MSG_PROGRESS_UPDATE = 0x100000AE, // the bar id as the data word
};
constexpr uint32_t MS_PROGRESS_BARS = 32;

struct MissionCliProgressBar {
    uint32_t id;
    char16_t* text1; // owned; null when empty
    char16_t* text2;
    int32_t value;
    float rate;     // fraction per second
    float fraction; // 0..1
    uint32_t word1;
    uint32_t word2;
};

// A copy of the bar (texts borrowed); false and zeros when there is no such bar.
bool MissionCliProgressGet(uint32_t id, MissionCliProgressBar* out);
// Moves every bar's fill by the elapsed seconds times its rate, kept within 0..1.
void MissionCliProgressTick(float seconds);

// The rows' procedures of the bar messages 0x19F-0x1A2. A missing bar, an id past 31 and a
// second bar of one id are logged and the message dropped.
uint32_t IMsCliOnProgressAdd(const void* msg, void* param);
uint32_t IMsCliOnProgressRemove(const void* msg, void* param);
uint32_t IMsCliOnProgressUpdate(const void* msg, void* param);
uint32_t IMsCliOnProgressTexts(const void* msg, void* param);

struct MissionCliContext;
// Frees every bar without telling the UI (the mission reset, the context's end).
void IMsCliProgressFree(MissionCliContext* context);
