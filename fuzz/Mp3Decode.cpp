// fuzz-libs: Sound
// MP3 streams from arbitrary bytes: the decoder never reads or writes outside its
// buffers, never hangs and hands out at most one frame's PCM per call.
#include "Engine/Sound/Mp3Api.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    Mp3Startup();
    // An exact-size heap copy, so any read beyond it is caught.
    std::unique_ptr<uint8_t[]> in(new uint8_t[size ? size : 1]);
    std::memcpy(in.get(), data, size);
    static Mp3Stream s_stream;
    SndWaveFormat format;
    if (!Mp3Open(&s_stream, in.get(), uint32_t(size), &format))
        return 0;
    FuzzCheck(format.channels == 1 || format.channels == 2);
    uint32_t frameBytes = Mp3GetFrameBytes(format.samplesPerSec, format.channels, 2);
    for (uint32_t calls = 0; calls < 4096; ++calls) {
        std::unique_ptr<uint8_t[]> out(new uint8_t[frameBytes]);
        uint8_t* dst = out.get();
        uint32_t room = frameBytes;
        int result = Mp3Decode(&s_stream, &dst, &room);
        FuzzCheck(result == 0 || result == 1 || result == -2);
        FuzzCheck(result != 1 || room == 0 || room == frameBytes - uint32_t(dst - out.get()));
        if (result == 0)
            break;
    }
    return 0;
}
