// bench-libs: Sound
// bench-pkgs: libmpg123
// MP3 decoding, one thread: ours against libmpg123 on the same lame streams, as PCM
// MB/s, measured in one run.
#include "Engine/Sound/Mp3Api.h"
#include "BenchUtil.h"

#include "../tests/Engine/Sound/Mp3Fixtures.inc"

#include <mpg123.h>

#include <memory>
#include <vector>

namespace {

// Decodes the whole stream once and returns the PCM bytes it gave. The stream is opened anew on
// each call, so one Mp3Stream serves every pass and every fixture.
uint64_t Mp3BenchOurs(Mp3Stream* mp, const uint8_t* data, uint32_t bytes) {
    uint64_t total = 0;
    Mp3Open(mp, data, bytes, nullptr);
    uint8_t buffer[MP3_PCM_BYTES];
    for (;;) {
        uint8_t* dst = buffer;
        uint32_t room = sizeof(buffer);
        // Mp3Decode lowers `room` by what it writes, so the buffer size less `room` is this call's
        // output. Any result but 1 ends the loop, an error as well as the end of the data, and
        // nothing is counted for that last call.
        if (Mp3Decode(mp, &dst, &room) != 1)
            break;
        total += sizeof(buffer) - room;
        bench::Keep(buffer[7]);
    }
    return total;
}

// The whole stream goes in with the first decode call; the later calls pass no input and only
// drain what the handle has buffered.
uint64_t Mp3BenchPeer(mpg123_handle* mh, const uint8_t* data, uint32_t bytes) {
    uint64_t total = 0;
    mpg123_open_feed(mh);
    static unsigned char out[1 << 16];
    size_t done = 0;
    int ret = mpg123_decode(mh, data, bytes, out, sizeof(out), &done);
    for (;;) {
        total += done;
        // `done` is added before this test, so PCM that arrives together with a stopping result
        // still counts. MPG123_NEW_FORMAT does not stop the loop.
        if (ret == MPG123_ERR || ret == MPG123_NEED_MORE)
            break;
        ret = mpg123_decode(mh, nullptr, 0, out, sizeof(out), &done);
    }
    mpg123_close(mh);
    return total;
}

} // namespace

int main() {
    Mp3Startup();
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // With gapless decoding on, libmpg123 trims the encoder's delay and padding from its output.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    auto mp = std::make_unique<Mp3Stream>();
    struct Stream {
        const char* name;
        const uint8_t* data;
        uint32_t bytes;
    };
    const Stream streams[] = {
        {"stereo 44.1 kHz 128 kbit/s", s_mp3FixtureJoint44Cbr, sizeof(s_mp3FixtureJoint44Cbr)},
        {"stereo 44.1 kHz VBR", s_mp3FixtureJoint44Vbr, sizeof(s_mp3FixtureJoint44Vbr)},
        {"mono 44.1 kHz 64 kbit/s", s_mp3FixtureMono44Cbr, sizeof(s_mp3FixtureMono44Cbr)},
        {"stereo 22.05 kHz 48 kbit/s", s_mp3FixtureJoint22Cbr, sizeof(s_mp3FixtureJoint22Cbr)},
    };
    bench::Table table("MP3 decoding to 16-bit PCM (higher is better)", "MB/s", "libmpg123");
    for (const Stream& s : streams) {
        uint64_t oursBytes = 0, peerBytes = 0;
        // Each timed pass decodes the stream 20 times, while the byte counts hold one decode;
        // hence the factor 20 in the row. One million PCM bytes in a 0.1 s pass would show as 200
        // MB/s.
        double ours = bench::BestSeconds([&] {
            for (int r = 0; r < 20; ++r)
                oursBytes = Mp3BenchOurs(mp.get(), s.data, s.bytes);
        });
        double peer = bench::BestSeconds([&] {
            for (int r = 0; r < 20; ++r)
                peerBytes = Mp3BenchPeer(mh, s.data, s.bytes);
        });
        table.Row(s.name, double(oursBytes) * 20 / ours / 1e6, double(peerBytes) * 20 / peer / 1e6);
    }
    mpg123_delete(mh);
    return 0;
}
