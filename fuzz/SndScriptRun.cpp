// fuzz-libs: Sound
// Sound-script files from arbitrary bytes: the loader refuses what it cannot use, and
// the machine never reads outside the code or its stack, never hangs (each run is
// bounded) and always ends with the code's end or a wait.
#include "Base/Rtl/Handle.h"
#include "Base/Services/Riff.h"
#include "Engine/Sound/SndScript.h"
#include "FuzzCheck.h"

#include <vector>

namespace {

uint32_t s_fuzzWaits;

HSound FuzzPlay(const char16_t*, SndInfo*) {
    return nullptr;
}
HMusic FuzzPlayMusic(const char16_t*, SndInfo*) {
    return nullptr;
}
void FuzzAdaptive(int32_t, int32_t, int32_t) {}
void FuzzStopSound(HSound, uint32_t) {}
bool FuzzActive(HSound) {
    return false;
}
void FuzzPosition(HSound, const float*) {}
void FuzzVolume(HSound, float) {}
float FuzzLevel(HSound) {
    return 0;
}
bool FuzzMusicPlaying(HMusic) {
    return false;
}
void FuzzMusicVolume(HMusic, float) {}
void FuzzStopMusic() {}
void FuzzFadeMusic(uint32_t ms) {
    FuzzCheck(ms < 0x80000000u);
}
uint32_t FuzzGetKey(uint32_t key) {
    return key * 2654435761u;
}
void FuzzSetKey(uint32_t, uint32_t) {}
void FuzzMusicMode(uint32_t, uint32_t) {}
void FuzzCallback(uint32_t) {}
// What the facade asserts on must never reach it.
void FuzzTypeScale(uint32_t type, float scale, uint32_t) {
    FuzzCheck(type < SND_NUM_TYPES && scale >= 0.0f && scale <= 1.0f);
}
void FuzzReverbScale(float scale, uint32_t) {
    FuzzCheck(scale >= 0.0f && scale <= 1.0f);
}
void FuzzCategory(uint32_t key, int32_t* soundType, int32_t* mode) {
    *soundType = int32_t(key % 7);
    *mode = int32_t(key % 5) - 1;
}
uint32_t FuzzPresets() {
    return 3;
}

const SndScriptHost s_fuzzHost = {
    FuzzPlay,        FuzzPlayMusic,   FuzzAdaptive,  FuzzStopSound, FuzzActive,
    FuzzPosition,    FuzzVolume,      FuzzLevel,     FuzzMusicPlaying, FuzzMusicVolume,
    FuzzStopMusic,   FuzzFadeMusic,   FuzzGetKey,    FuzzSetKey,    FuzzMusicMode,
    FuzzCallback,    FuzzTypeScale,   FuzzReverbScale, FuzzCategory, FuzzPresets,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18))
        return 0;
    std::vector<uint8_t> image(data, data + size);
    const uint8_t* ptr = image.empty() ? reinterpret_cast<const uint8_t*>("") : image.data();
    if (RiffGetType(uint32_t(size), ptr) != SND_SCRIPT_FILE_TYPE)
        return 0;
    SndScriptSetHost(&s_fuzzHost);
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(size), ptr);
    HSndScriptCode code = SndScriptLoad(size & 1 ? u"Sounds\\x.scr" : u"\x100\x101", riff);
    HandleClose(riff);
    if (code) {
        float position[3] = {1, 2, 3};
        HSndScriptContext context = SndScriptContextCreate(code, position, 1.0f, 0);
        HandleClose(code);
        // A run either waits (1..300000 ms) or finishes; a few runs cover waits and loops.
        for (int i = 0; i < 64; ++i) {
            uint32_t wait = SndScriptRun(context);
            FuzzCheck(wait <= 300000);
            SndScriptTestState state = SndScriptTestGetState(context);
            FuzzCheck(state.sp <= SND_SCRIPT_STACK);
            if (!wait)
                break;
            ++s_fuzzWaits;
        }
        char16_t name[64];
        SndScriptGetFileName(context, 0, name, 64);
        HandleClose(context);
    }
    SndScriptSetHost(nullptr);
    return 0;
}
