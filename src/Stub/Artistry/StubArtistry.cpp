// Stand-in of the adaptive-music library for the tests: the eight entry points with a
// call log (KvStubArtistryCalls, one line per call), music that is a plain tone
// (22,050 Hz, mono, 16-bit), and answers set by the environment variable
// KV_ARTISTRY_STUB when the library is initialised, as "key=value" pairs split by ';':
//   init=<0|1>    what the initialisation answers (1)
//   start=<0|1>   what a start answers (1)
//   chunk=<n>     at most this many bytes per data call (no limit)
//   volume=<n>    the volume value (-300)
// Built twice: the second build (KV_STUB_ARTISTRY_NO_VOLUME) lacks the last entry point.
#include <windows.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#define STUB_ARTISTRY_EXPORT extern "C" __declspec(dllexport)

namespace {

#pragma pack(push, 1)
struct StubWaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraBytes;
};
#pragma pack(pop)
static_assert(sizeof(StubWaveFormat) == 18);

constexpr uint32_t kStubRate = 22050;
constexpr double kStubTone = 441.0;

std::string s_artistryCalls;
int s_artistryInit = 1;
int s_artistryStart = 1;
uint32_t s_artistryChunk = 0;
int32_t s_artistryVolume = -300;
bool s_artistryPlaying = false;
uint32_t s_artistrySample = 0; // samples of tone given since the start

// GCC 12 warns wrongly on concatenated std::string temporaries: lines are formatted.
void StubCall(const char* format, ...) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    s_artistryCalls.append(line);
    s_artistryCalls.push_back('\n');
}

void StubReadConfig() {
    s_artistryInit = 1;
    s_artistryStart = 1;
    s_artistryChunk = 0;
    s_artistryVolume = -300;
    char buffer[512];
    DWORD length = GetEnvironmentVariableA("KV_ARTISTRY_STUB", buffer, sizeof(buffer));
    if (!length || length >= sizeof(buffer))
        return;
    std::string text(buffer, length);
    size_t pos = 0;
    while (pos <= text.size()) {
        size_t end = text.find(';', pos);
        if (end == std::string::npos)
            end = text.size();
        std::string pair = text.substr(pos, end - pos);
        size_t eq = pair.find('=');
        if (eq != std::string::npos) {
            std::string key = pair.substr(0, eq);
            long value = std::strtol(pair.c_str() + eq + 1, nullptr, 10);
            if (key == "init")
                s_artistryInit = int(value);
            else if (key == "start")
                s_artistryStart = int(value);
            else if (key == "chunk")
                s_artistryChunk = uint32_t(value);
            else if (key == "volume")
                s_artistryVolume = int32_t(value);
        }
        pos = end + 1;
    }
}

} // namespace

STUB_ARTISTRY_EXPORT const char* KvStubArtistryCalls() {
    return s_artistryCalls.c_str();
}

STUB_ARTISTRY_EXPORT int ArtistryInitialize() {
    StubReadConfig();
    StubCall("Initialize");
    return s_artistryInit;
}

STUB_ARTISTRY_EXPORT void ArtistryDestroy() {
    StubCall("Destroy");
    s_artistryPlaying = false;
}

STUB_ARTISTRY_EXPORT void ArtistrySetLogging(int level) {
    StubCall("SetLogging %d", level);
}

STUB_ARTISTRY_EXPORT int ArtistryStart(const uint32_t* state) {
    uint32_t w[6] = {};
    for (int i = 0; state && i < 6; ++i)
        w[i] = state[i];
    StubCall("Start %u %u %u %u %u %u", w[0], w[1], w[2], w[3], w[4], w[5]);
    if (!s_artistryStart)
        return 0;
    s_artistryPlaying = true;
    s_artistrySample = 0;
    return 1;
}

STUB_ARTISTRY_EXPORT void ArtistryStop() {
    StubCall("Stop");
    s_artistryPlaying = false;
}

STUB_ARTISTRY_EXPORT int ArtistryGetFormat(StubWaveFormat* format) {
    StubCall("GetFormat");
    if (!s_artistryPlaying)
        return 0;
    format->formatTag = 1;
    format->channels = 1;
    format->samplesPerSec = kStubRate;
    format->bitsPerSample = 16;
    format->blockAlign = 2;
    format->avgBytesPerSec = kStubRate * 2;
    format->extraBytes = 0;
    return 1;
}

STUB_ARTISTRY_EXPORT uint32_t ArtistryGetData(void* buffer, uint32_t bytes) {
    StubCall("GetData %u", bytes);
    if (!s_artistryPlaying)
        return 0;
    if (s_artistryChunk && bytes > s_artistryChunk)
        bytes = s_artistryChunk;
    uint32_t samples = bytes / 2;
    auto* out = static_cast<int16_t*>(buffer);
    for (uint32_t i = 0; i < samples; ++i, ++s_artistrySample) {
        double t = double(s_artistrySample) / kStubRate;
        out[i] = int16_t(8000.0 * std::sin(2.0 * 3.14159265358979 * kStubTone * t));
    }
    return samples * 2;
}

#if !defined(KV_STUB_ARTISTRY_NO_VOLUME)
STUB_ARTISTRY_EXPORT int32_t ArtistryGetVolume(uint32_t handle) {
    StubCall("GetVolume %u", handle);
    return s_artistryVolume;
}
#endif
