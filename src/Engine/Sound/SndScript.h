// Sound scripts: code for a small stack machine plus a list of sound file names, read
// from chunk files of type 8. Each scripted sound runs its own context from the script
// queue; the code is shared by every context of a file. Game thread only.
//
// The machine reaches the rest of the sound system through SndScriptHost, so that it
// runs (and is tested and fuzzed) without a device.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/Snd.h"

#include <cstdint>

typedef HandleRec* HSndScriptCode;    // "HSndScriptCode", 'scod'
typedef HandleRec* HSndScriptContext; // "HSndScriptContext", 'sctx'
typedef HandleRec* HRiff;
typedef HandleRec* HMusic;

constexpr uint32_t SND_SCRIPT_CODE_KEY = HandleKey("scod");
constexpr uint32_t SND_SCRIPT_CONTEXT_KEY = HandleKey("sctx");
constexpr uint32_t SND_SCRIPT_FILE_TYPE = 8;
constexpr uint32_t SND_SCRIPT_CHUNK_NAMES = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE = 2;
constexpr uint32_t SND_SCRIPT_STACK = 32;
constexpr uint32_t SND_SCRIPT_VARIABLES = 32;
// Instructions one run may execute before the script is ended.
constexpr uint32_t SND_SCRIPT_RUN_LIMIT = 500;
constexpr int32_t SND_SCRIPT_WAIT_MAX_MS = 300000;
constexpr uint32_t SND_SCRIPT_WAIT_SOUNDS_MS = 500;
// A finished script polls the sounds it started this often.
constexpr uint32_t SND_SCRIPT_POLL_MS = 100;
// Opcodes at or above this do not exist.
constexpr uint32_t SND_SCRIPT_OPCODES = 48;
// Base flags a context takes from its sound.
constexpr uint32_t SND_SCRIPT_BASE_FLAGS =
    SND_FLAG_HANDLELESS | SND_FLAG_FILTER | SND_FLAG_OVERLAP | SND_FLAG_PRIORITY;
// Outside data: larger code or name lists are refused.
constexpr uint32_t SND_SCRIPT_MAX_CODE_BYTES = 0x10000;
constexpr uint32_t SND_SCRIPT_MAX_NAME_BYTES = 0x10000;

enum SndScriptOp : uint8_t {
    CMD_PUSH_VAR = 0,
    CMD_STORE_VAR,
    CMD_PUSH_INT,
    CMD_POP,
    CMD_ADD,
    CMD_SUB,
    CMD_LESS,
    CMD_JUMP_ZERO,
    CMD_JUMP_NONZERO,
    CMD_JUMP,
    CMD_END, // 10
    CMD_WAIT,
    CMD_RANDOM,
    CMD_PLAY,
    CMD_PAN,
    CMD_VOLUME,
    CMD_PITCH,
    CMD_3D_MODE,
    CMD_DROP,
    CMD_LOOP,
    CMD_VOLUME_KEY, // 20
    CMD_PAN_KEY,
    CMD_PITCH_KEY,
    CMD_VOLUME_MB,
    CMD_CATEGORY,
    CMD_MUSIC_MODE,
    CMD_PLAY_MUSIC,
    CMD_WAIT_SOUNDS,
    CMD_EQUAL,
    CMD_REVERB,
    CMD_MUSIC_PLAYING, // 30
    CMD_STOP_MUSIC,
    CMD_SET_MUSIC_MODE,
    CMD_PRIORITY,
    CMD_MUSIC_THEME,
    CMD_MUSIC_THEME_BIT,
    CMD_FILTER,
    CMD_CALLBACK,
    CMD_FADE_MUSIC,
    CMD_RANDOM_OTHER,
    CMD_NOT_EQUAL, // 40
    CMD_TYPE_SCALE,
    CMD_REVERB_SCALE,
    CMD_RANGE,
    CMD_SET_LOCAL,
    CMD_GET_LOCAL,
    CMD_SET_GLOBAL,
    CMD_GET_GLOBAL,
};
// Instruction size in bytes (opcode and operand) of an existing opcode.
uint32_t SndScriptOpSize(uint32_t op);

// What the machine does to the rest of the sound system.
struct SndScriptHost {
    HSound (*play)(const char16_t* path, SndInfo* info);
    HMusic (*playMusic)(const char16_t* path, SndInfo* info);
    void (*setAdaptive)(int32_t c, int32_t b, int32_t a);
    void (*stopSound)(HSound sound, uint32_t fadeMs);
    bool (*soundActive)(HSound sound);
    void (*setSoundPosition)(HSound sound, const float position[3]);
    void (*setSoundVolume)(HSound sound, float volume);
    float (*soundLevel)(HSound sound);
    bool (*musicPlaying)(HMusic music);
    void (*setMusicVolume)(HMusic music, float volume);
    void (*stopMusic)();
    void (*fadeMusic)(uint32_t ms);
    uint32_t (*getKey)(uint32_t key);
    void (*setKey)(uint32_t key, uint32_t value);
    void (*setMusicMode)(uint32_t mode, uint32_t theme);
    void (*callback)(uint32_t key);
    void (*typeScale)(uint32_t type, float scale, uint32_t ms);
    void (*reverbScale)(float scale, uint32_t ms);
    // A category's SoundType and 3DMode (the default category for an unknown key).
    void (*category)(uint32_t key, int32_t* soundType, int32_t* mode);
    uint32_t (*reverbPresets)();
};
// The sound system itself by default; null restores it.
void SndScriptSetHost(const SndScriptHost* host);
const SndScriptHost* SndScriptGetHost();

// The generator the scripts' random numbers come from (seed 1 at program start).
void SndScriptSeedRandom(uint32_t seed);
uint32_t SndScriptGetSeed();

// The code of a sound-script file (a chunk file of type 8 opened in place), or null
// with an error logged when the file is not a usable script. The name is the script's
// own path: names of an ordinary path's list are joined to its folder.
HSndScriptCode SndScriptLoad(const char16_t* name, HRiff riff);
uint32_t SndScriptCodeBytes(HSndScriptCode code); // with the CMD_END appended
uint32_t SndScriptNameCount(HSndScriptCode code);

// A context for a sound: the code gains a reference.
HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3],
                                         float range, uint32_t flags);
// Runs the context: ms until it wants to run again, 0 once it has finished.
uint32_t SndScriptRun(HSndScriptContext context);
void SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void SndScriptSetPosition(HSndScriptContext context, const float position[3]);
void SndScriptSetVolume(HSndScriptContext context, float volume);
float SndScriptGetLevel(HSndScriptContext context);
void SndScriptReset(HSndScriptContext context);
// True once after CMD_REVERB.
bool SndScriptTakeReverbRequest(HSndScriptContext context);
int32_t SndScriptGetReverbIndex(HSndScriptContext context);
void SndScriptSetValue(HSndScriptContext context, uint32_t key, uint32_t value);
// The path of a file-list entry; false past the list.
bool SndScriptGetFileName(HSndScriptContext context, uint32_t index, char16_t* buffer,
                          uint32_t chars);

// Runs every context that is due (the queue of scripted sounds).
void SndScriptQueueStep();
uint32_t SndScriptGetWaitingCount();

// For tests: the machine's state.
struct SndScriptTestState {
    uint32_t ip;
    uint32_t sp;
    const int32_t* stack;
    const int32_t* variables;
    const SndInfo* info;
    uint32_t soundCount;
    HMusic music;
    int32_t mode3d;
    uint32_t baseFlags;
};
SndScriptTestState SndScriptTestGetState(HSndScriptContext context);
