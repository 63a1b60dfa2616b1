// The decode thread, its tasks, the reverb presets and the environment. They come with
// their own module; until then no thread runs (nothing is ever decoded: the cache
// makes no tasks), a fade has nothing to fade, and the preset file's path is only kept.
#include "Engine/Sound/SndThread.h"

#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"

namespace {

constexpr uint32_t SND_THREAD_PATH_CHARS = 260;
bool s_threadRunning;
char16_t s_threadEaxFile[SND_THREAD_PATH_CHARS];

} // namespace

void SndDecodeThreadStart() {
    s_threadRunning = true;
}

void SndDecodeThreadStop() {
    s_threadRunning = false;
}

bool SndDecodeThreadIsRunning() {
    return s_threadRunning;
}

void SndDecodeCollect() {}

uint32_t SndDecodeGetTaskCount() {
    return 0;
}

void SndFadeTaskCreate(SndDeviceSound*, uint32_t, int32_t) {}

bool SndLoadEaxFile(const char16_t* path) {
    StrCopy(s_threadEaxFile, path ? path : u"", SND_THREAD_PATH_CHARS);
    // No preset is read yet.
    return false;
}

const char16_t* SndReverbGetFilePath() {
    return s_threadEaxFile;
}

void SndEnvironmentReset() {}

void SndEnvironmentUpdate() {}

void SndReverbStep() {}

void SndReverbPresetsFree() {}
