// Our decoder against libmpg123 on the lame streams (host only: the library is a
// system package of the host).
#if !defined(_WIN32)
#include "Mp3TestFixtures.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Feeds the whole stream in one call, then drains the decoded samples in pieces. Without a handle
// it returns an empty vector, which the caller's size check then rejects.
std::vector<int16_t> Mp3DiffPeerDecode(const Mp3TestFixture& f) {
    std::vector<int16_t> pcm;
    mpg123_init();
    int err = 0;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    EXPECT_NE(mh, nullptr);
    if (!mh)
        return pcm;
    // Gapless mode would trim encoder delay and padding, and the sample counts would no longer
    // match ours.
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    // Clearing the format list first leaves the stream's own rate and channel count as the sole
    // output choice, so nothing is resampled or remixed.
    mpg123_format_none(mh);
    mpg123_format(mh, long(f.rate), int(f.channels), MPG123_ENC_SIGNED_16);
    mpg123_open_feed(mh);
    std::vector<unsigned char> out(1 << 16);
    size_t done = 0;
    int ret = mpg123_decode(mh, f.data, f.bytes, out.data(), out.size(), &done);
    for (;;) {
        // Append before testing ret: the call that reports MPG123_NEED_MORE can still have
        // delivered samples. done counts bytes, hence the cast after the addition.
        pcm.insert(pcm.end(), reinterpret_cast<int16_t*>(out.data()),
                   reinterpret_cast<int16_t*>(out.data() + done));
        if (ret == MPG123_ERR || ret == MPG123_NEED_MORE)
            break;
        ret = mpg123_decode(mh, nullptr, 0, out.data(), out.size(), &done);
    }
    mpg123_delete(mh);
    return pcm;
}

class Mp3Diff : public ::testing::Test {
protected:
    void SetUp() override { Mp3Startup(); }
};

TEST_F(Mp3Diff, MatchesThePeerWithinTwoSteps) {
    auto mp = std::make_unique<Mp3Stream>();
    for (uint32_t i = 0; i < g_mp3TestFixtureCount; ++i) {
        const Mp3TestFixture& f = g_mp3TestFixtures[i];
        SCOPED_TRACE(f.name);
        std::vector<int16_t> ours = Mp3TestDecodeAll(mp.get(), f.data, f.bytes);
        std::vector<int16_t> peer = Mp3DiffPeerDecode(f);
        // Equal sizes make peer[s] valid below, and the minimum length keeps the RMS division away
        // from zero.
        ASSERT_EQ(ours.size(), peer.size());
        ASSERT_GT(ours.size(), 1000u);
        int maxDiff = 0;
        double sq = 0;
        for (size_t s = 0; s < ours.size(); ++s) {
            int d = std::abs(int(ours[s]) - int(peer[s]));
            if (d > 2 && std::getenv("MP3_DIFF_DEBUG"))
                std::printf("%s %zu ours %d peer %d\n", f.name, s, ours[s], peer[s]);
            maxDiff = d > maxDiff ? d : maxDiff;
            sq += double(d) * d;
        }
        double rms = std::sqrt(sq / double(ours.size()));
        EXPECT_LE(maxDiff, 2);
        // Catches widespread small errors that the peak limit admits: one sample in four off by 1
        // gives exactly sqrt(0.25) = 0.5.
        EXPECT_LE(rms, 0.5);
    }
}

} // namespace
#endif
