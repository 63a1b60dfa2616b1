// Writes the fuzz seeds that come from the library's own writers, when asked to by
// tools/gen/img_fuzz_seeds.py (KV_IMG_SEED_DIR names the corpus folder).
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgDds.h"
#include "Engine/Gr/Img/ImgPcx.h"
#include "Engine/Gr/Img/ImgPsd.h"
#include "Engine/Gr/Img/ImgTga.h"
#include "ImgFileTestUtil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// One row of the seed table: each entry of formats goes through write twice, and the files land in
// the subfolder named by target. With chain set the image gets a full level chain, otherwise a
// single level.
struct SeedTestWriter {
    const char* target;
    ImgFileTestWriteProc write;
    std::vector<uint32_t> formats;
    bool chain;
};

TEST(ImgFileSeed, WritesTheWriterSeeds) {
    const char* root = std::getenv("KV_IMG_SEED_DIR");
    // Without the variable the test skips before any file is opened, so an ordinary test run
    // leaves the disk alone.
    if (!root)
        GTEST_SKIP() << "KV_IMG_SEED_DIR not set";
    const SeedTestWriter writers[] = {
        {"ImgBmp",
         ImgBmpWrite,
         {GR_FORMAT_XRGB_8888, GR_FORMAT_RGB_888, GR_FORMAT_RGB_565, GR_FORMAT_RGB_555,
          GR_FORMAT_P_8},
         false},
        {"ImgBmp", ImgRleWrite, {GR_FORMAT_P_8}, false},
        {"ImgDds",
         ImgDdsWrite,
         {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_565, GR_FORMAT_AL_88, GR_FORMAT_A_8, GR_FORMAT_L_8,
          GR_FORMAT_VU_88, GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5},
         true},
        {"ImgPcx", ImgPcxWrite, {GR_FORMAT_RGB_888, GR_FORMAT_L_8, GR_FORMAT_P_8}, false},
        {"ImgDcx", ImgDcxWrite, {GR_FORMAT_RGB_888, GR_FORMAT_P_8}, true},
        {"ImgPsd",
         ImgPsdWrite,
         {GR_FORMAT_ARGB_8888, GR_FORMAT_RGB_888, GR_FORMAT_L_8, GR_FORMAT_P_8},
         false},
        {"ImgTga",
         ImgTgaWrite,
         {GR_FORMAT_ARGB_8888, GR_FORMAT_ARGB_1555, GR_FORMAT_RGB_888, GR_FORMAT_RGB_555,
          GR_FORMAT_L_8, GR_FORMAT_A_8, GR_FORMAT_P_8},
         false},
    };
    uint32_t written = 0;
    for (const SeedTestWriter& w : writers) {
        for (uint32_t format : w.formats) {
            // Two images per format: 5 x 3 noise, whose odd sides reach row padding and partial
            // blocks, and 24 x 8 with repeated pixels for the run coders.
            for (bool runs : {false, true}) {
                ImgFileTestImage image;
                // A count of 0 makes Alloc work out the full chain from the size.
                image.Alloc(format, {runs ? 24u : 5u, runs ? 8u : 3u}, w.chain ? 0 : 1);
                image.Fill(format + 1, runs);
                TArray<uint8_t> file;
                ASSERT_EQ(
                    w.write(image.bits, image.palette, format, image.dims, image.levels, &file),
                    1u);
                // The -rle suffix keeps the two P_8 writers that share the ImgBmp folder from
                // overwriting each other's files.
                std::string path = std::string(root) + "/" + w.target + "/writer-" +
                                   std::to_string(format) + (runs ? "-runs" : "-noise") +
                                   (w.write == ImgRleWrite ? "-rle" : "");
                // fopen creates no folders, so each target's subfolder must already exist; a
                // failed open ends the test at the assertion below.
                FILE* out = std::fopen(path.c_str(), "wb");
                ASSERT_NE(out, nullptr) << path;
                std::fwrite(file.Ptr(), 1, file.Count(), out);
                std::fclose(out);
                ++written;
            }
        }
    }
    // A full pass writes 62 files: 31 writer and format pairs, two images each.
    EXPECT_GT(written, 0u);
}

} // namespace
