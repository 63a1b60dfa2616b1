/*
 * Checks the JPEG writer with a generated picture: which inputs it refuses, and on Windows that
 * its output decodes back to nearly the same pixels. The picture goes through ImgJpegWrite into a
 * byte array, from there to a temporary file, and back through JpegReader for a PSNR comparison.
 * The writer keeps state for the whole process, so the shut-down call has to come after the writes
 * that are meant to succeed. On other hosts a single test expects the writer to produce nothing.
 */
#include "Engine/Gr/Img/ImgJpeg.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#if defined(_WIN32)
#include "Engine/Gr/Img/ImgJpegReader.h"
#endif

namespace {

// Small enough that the channel ramps of the test picture stay within a byte.
constexpr Coord2u JPEG_TEST_DIMS = {96, 64};

// A smooth photo-like picture in XRGB 8888 (top byte left at 0).
uint8_t** JpegTestImage() {
    // One level and no palette. The level pointers and the pixels share one block, so the caller
    // releases it all with a single MemFree.
    uint8_t** image = ImgMemAlloc(GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 1, nullptr);
    auto* px = reinterpret_cast<uint32_t*>(image[0]);
    for (uint32_t y = 0; y < JPEG_TEST_DIMS.y; ++y) {
        for (uint32_t x = 0; x < JPEG_TEST_DIMS.x; ++x) {
            // No channel may pass 255, or it would spill into its neighbour when packed: red ends
            // at 40 + 95 * 2 = 230, green at 30 + 63 * 3 = 219, and blue stays between 28 and 228.
            uint32_t r = 40 + x * 2, g = 30 + y * 3, b = uint32_t(128 + 100 * std::sin((x + y) / 12.0));
            px[y * JPEG_TEST_DIMS.x + x] = r << 16 | g << 8 | b;
        }
    }
    return image;
}

// Each call differs from an accepted one in a single argument, so a 0 can be put down to that
// argument. The 7 put into the array beforehand shows whether a refusal changes the output.
TEST(ImgJpeg, RefusesWhatItCannotWrite) {
    uint8_t** image = JpegTestImage();
    TArray<uint8_t> out;
    out.Add(uint8_t(7));
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_ARGB_8888, JPEG_TEST_DIMS, 1, &out), 0u);
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_RGB_888, JPEG_TEST_DIMS, 1, &out), 0u);
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 2, &out), 0u);
    // 0 asks ImgMemAlloc for the full chain, but the writer does not take it that way and accepts
    // just 1.
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 0, &out), 0u);
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, {0, 0}, 1, &out), 0u);
    // One zero side is enough for a refusal, even when the other is not zero.
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, {0, 5}, 1, &out), 0u);
    // Must hold before out[0] is read.
    ASSERT_EQ(out.Count(), 1u); // untouched
    EXPECT_EQ(out[0], 7);
    MemFree(image);
}

#if defined(_WIN32)

TEST(ImgJpeg, WritesAJpegThatDecodesBackClosely) {
    uint8_t** image = JpegTestImage();
    TArray<uint8_t> out;
    out.Add(uint8_t(7));
    ASSERT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 1, &out), 1u);
    // Also keeps the reads of the first and last two bytes below within the array.
    ASSERT_GT(out.Count(), 200u);
    EXPECT_EQ(out[0], 0xFF); // start of image, replacing the old content
    EXPECT_EQ(out[1], 0xD8);
    EXPECT_EQ(out[out.Count() - 2], 0xFF); // end of image
    EXPECT_EQ(out[out.Count() - 1], 0xD9);
    // A second write gives the same file (GDI+ is set up once).
    TArray<uint8_t> again;
    ASSERT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 1, &again), 1u);
    ASSERT_EQ(again.Count(), out.Count());
    // The sizes were asserted equal first, so the comparison stays inside both arrays.
    EXPECT_EQ(std::memcmp(again.Ptr(), out.Ptr(), out.Count()), 0);

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    // GetTempPathW ends the folder with a backslash, so the name follows directly. The process id
    // keeps test runs in parallel from sharing a file.
    swprintf(path, MAX_PATH, L"%lsImgJpegTest%lu.jpg", folder, GetCurrentProcessId());
    HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, out.Ptr(), out.Count(), &written, nullptr);
    // The file was opened without sharing, so it has to be closed before the reader can open it.
    CloseHandle(file);
    ASSERT_EQ(written, out.Count());
    Coord2u dims = {};
    std::vector<uint32_t> decoded;
    {
        // The inner scope shuts the reader's GDI+ session down before the file is deleted.
        JpegReader reader;
        decoded = reader.Read(path, &dims);
    }
    // Deleted ahead of the assertions, so a failed one leaves no file behind.
    DeleteFileW(path);
    ASSERT_EQ(dims.x, JPEG_TEST_DIMS.x);
    ASSERT_EQ(dims.y, JPEG_TEST_DIMS.y);
    // JpegReaderPsnr runs over the decoded size and divides by it, so an empty or larger result
    // must not get there.
    ASSERT_EQ(decoded.size(), size_t(dims.x) * dims.y);
    // 35 dB allows a mean squared error of about 65025 / 3162 = 20.6, or roughly 4.5 steps per
    // channel.
    EXPECT_GE(JpegReaderPsnr(decoded, reinterpret_cast<const uint32_t*>(image[0])), 35.0);

    // After shut-down no write succeeds.
    ImgJpegShutdown();
    // The arguments are those of the successful writes, which leaves the shut-down as the reason
    // for the 0.
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 1, &out), 0u);
    MemFree(image);
}

#else

// The same arguments give a file on Windows, so the 0 comes from the platform and not from the
// input. Shutting down without a successful write before it must work as well.
TEST(ImgJpeg, HostBuildWritesNothing) {
    uint8_t** image = JpegTestImage();
    TArray<uint8_t> out;
    EXPECT_EQ(ImgJpegWrite(image, nullptr, GR_FORMAT_XRGB_8888, JPEG_TEST_DIMS, 1, &out), 0u);
    EXPECT_EQ(out.Count(), 0u);
    ImgJpegShutdown();
    MemFree(image);
}

#endif

} // namespace
