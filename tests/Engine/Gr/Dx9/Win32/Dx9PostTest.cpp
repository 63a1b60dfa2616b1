// The post-processing passes' own shader programs on a real device (Wine's under Xvfb):
// each pass reads back against a model of its formulas computed from the read-back
// sources (bilinear samples, clamped), within 2/255.
#include "Dx9TestDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrPostPass.h"
#include "Engine/Gr/GrTestFixture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "support/DeviceSkip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

// 128 x 96 divides into the 8 x 6 blocks of Fill as 16 x 16 pixels each, and the quarter-size
// targets as 4 x 4. The distortion test depends on the 16.
constexpr uint32_t POST_TEST_CX = 128;
constexpr uint32_t POST_TEST_CY = 96;
constexpr float POST_TEST_TOLERANCE = 2.0f / 255;

using Rgb = std::array<float, 3>;

// A read-back target; texels as 0..1 colours.
struct PostTestImage {
    // Rows follow each other without padding, one packed ARGB value per pixel.
    uint32_t cx = 0, cy = 0;
    std::vector<uint32_t> px;

    // Coordinates outside the image take the nearest edge texel, as clamped addressing does, so
    // Sample may ask for column -1 or cx. The image must not be empty. Alpha is dropped.
    Rgb At(int32_t x, int32_t y) const {
        x = std::clamp(x, 0, int32_t(cx) - 1);
        y = std::clamp(y, 0, int32_t(cy) - 1);
        const uint32_t p = px[size_t(y) * cx + size_t(x)];
        return {float(p >> 16 & 0xFF) / 255, float(p >> 8 & 0xFF) / 255, float(p & 0xFF) / 255};
    }
    // A bilinear, clamped sample at texture coordinates (u, v).
    Rgb Sample(float u, float v) const {
        // Texel i has its centre at (i + 0.5) / cx, hence the half taken off. With cx 128, u =
        // 1/128 gives x = 0.5, an even mix of columns 0 and 1.
        const float x = u * float(cx) - 0.5f, y = v * float(cy) - 0.5f;
        // Floor, not a cast: u = 0 gives x = -0.5, which a cast would turn into 0 with a negative
        // fraction. Floor gives -1 and 0.5, and both columns clamp to 0.
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const Rgb a = At(int32_t(x0), int32_t(y0)), b = At(int32_t(x0) + 1, int32_t(y0));
        const Rgb c = At(int32_t(x0), int32_t(y0) + 1), d = At(int32_t(x0) + 1, int32_t(y0) + 1);
        Rgb out;
        for (int k = 0; k < 3; ++k)
            out[k] = (a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy;
        return out;
    }
};

// The weights add up to 1, so a grey keeps its own value as luminance.
float PostTestLuminance(const Rgb& c) {
    return c[0] * 0.2125f + c[1] * 0.7154f + c[2] * 0.0721f;
}

// Maps 0 to 0.008 and 1 to 0.988, so a strength of 0 still leaves a trace and a strength of 1
// falls just short of full.
float PostTestBias(float v) {
    return v * 0.98f + 0.008f;
}

class Dx9PostTest : public GrTest {
protected:
    static void SetUpTestSuite() { s_device = Dx9TestCreateSuiteDevice(POST_TEST_CX, POST_TEST_CY, false); }
    static void TearDownTestSuite() { Dx9TestCloseSuiteDevice(s_device); }
    void SetUp() override {
        GrTest::SetUp();
        if (!s_device)
            KV_SKIP_WITHOUT_DEVICE("no Direct3D 9 device on this display");
        // The helpers below pass a null device, so they depend on this one being current.
        GrDeviceSetCurrent(s_device);
        IPostPassCreateResources(POST_TARGETS_OF_EFFECTS);
        for (uint32_t target : {POST_TARGET_BLOOM, POST_TARGET_BLUR, POST_TARGET_SCENE})
            ASSERT_NE(IPostPassGetTarget(target), nullptr) << target;
        // As the downsample leaves it for the composites.
        SetConst(POST_CONST_SCREEN_DIMS_INV, 1.0f / POST_TEST_CX, 1.0f / POST_TEST_CY, 0, 0);
    }
    void TearDown() override {
        if (s_device) {
            // The chain is ended before the targets it uses are freed, and the flush comes after
            // both.
            IPostPassEndChain();
            IPostPassFreeResources();
            GrDeviceFlush(s_device);
            GrDeviceEndFrame(s_device);
        }
        GrTest::TearDown();
    }
    // Has to agree with the real target sizes, since Read sizes its buffer and its request from
    // it: 32 x 24 for bloom and blur, the full 128 x 96 otherwise.
    static Coord2u Dims(uint32_t target) {
        if (target == POST_TARGET_BLOOM || target == POST_TARGET_BLUR)
            return {POST_TEST_CX / 4, POST_TEST_CY / 4};
        return {POST_TEST_CX, POST_TEST_CY};
    }
    static void SetConst(uint32_t which, float x, float y, float z, float w) {
        const float value[4] = {x, y, z, w};
        GrDeviceSetConstant(nullptr, IPostPassGetConstId(which), value);
    }
    // Blocks of coloured clears (8 x 6 over every target size used here), seeded.
    static void Fill(uint32_t target, uint32_t seed) {
        // Unsigned arithmetic wraps, so a seed gives the same colours on every run, and different
        // seeds keep two filled targets apart.
        uint32_t state = seed * 2654435761u + 1;
        for (uint32_t row = 0; row < 6; ++row)
            for (uint32_t col = 0; col < 8; ++col) {
                // The colour comes from the upper 24 bits of the state, because the low bits of
                // such a generator repeat after very few steps.
                state = state * 1664525u + 1013904223u;
                // Fractions of the target, so one pattern fits all sizes: column 1 covers x 16 to
                // 32 on the scene and 4 to 8 on the bloom. The clear is confined to the viewport,
                // which is what makes a block.
                const float rect[4] = {col / 8.0f, row / 6.0f, (col + 1) / 8.0f, (row + 1) / 6.0f};
                GrDeviceSetViewport(nullptr, rect);
                IPostPassClear(target, DDI_CLEAR_TARGET, 0xFF000000 | (state >> 8));
            }
        // Without the full viewport back, later clears and passes would touch just the last block.
        const float whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
    }
    static void FillSolid(uint32_t target, uint32_t colour) {
        IPostPassClear(target, DDI_CLEAR_TARGET, colour);
    }
    static PostTestImage Read(uint32_t target) {
        // The read below names no target, so the wanted one is selected first. It stays selected
        // afterwards.
        IPostPassSelect(target, target == POST_TARGET_BACK_BUFFER);
        PostTestImage image;
        const Coord2u dims = Dims(target);
        image.cx = dims.x;
        image.cy = dims.y;
        // Sized and zeroed beforehand, so a failed read leaves a black image that At can still
        // index.
        image.px.assign(size_t(dims.x) * dims.y, 0);
        EXPECT_TRUE(GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, dims, image.px.data()));
        return image;
    }
    // Every pixel of the target against the model of pixel (x, y) given the vertex
    // position v of the pixel's sample point; the count of misses beyond the tolerance.
    static uint32_t Compare(uint32_t target, const std::function<Rgb(uint32_t, uint32_t, float, float)>& model,
                            const std::string& what) {
        // Reads the target itself, so it belongs directly after the pass under test. Any source
        // that the pass overwrites must have been read earlier.
        const PostTestImage got = Read(target);
        uint32_t misses = 0;
        for (uint32_t y = 0; y < got.cy; ++y)
            for (uint32_t x = 0; x < got.cx; ++x) {
                // Direct3D 9 puts pixel centres on whole coordinates, so pixel 64 of 128 has v =
                // 0.5 exactly. The models add their own texel offsets to this.
                const Rgb want = model(x, y, float(x) / float(got.cx), float(y) / float(got.cy));
                const Rgb have = got.At(int32_t(x), int32_t(y));
                for (int k = 0; k < 3; ++k) {
                    // Some models go above 1, while the target can store no more than 1.
                    const float w = std::clamp(want[k], 0.0f, 1.0f);
                    // The extra 1e-4 keeps a difference of exactly two steps from failing through
                    // float rounding.
                    if (std::fabs(w - have[k]) > POST_TEST_TOLERANCE + 1e-4f) {
                        // Only the first four misses are printed, but all are counted. The break
                        // below makes that a count of pixels, not channels.
                        if (misses++ < 4)
                            ADD_FAILURE() << what << " at (" << x << ", " << y << ") channel " << k << ": "
                                          << have[k] * 255 << " for " << w * 255;
                        break;
                    }
                }
            }
        return misses;
    }

    static HGrDevice s_device;
};
HGrDevice Dx9PostTest::s_device = nullptr;

TEST_F(Dx9PostTest, CopyAndDownsample) {
    Fill(POST_TARGET_SCENE, 1);
    // The model works from the texels as stored, not from the colours asked for, so rounding in
    // the fill does not count against the pass.
    const PostTestImage scene = Read(POST_TARGET_SCENE);
    const float tx = 1.0f / POST_TEST_CX, ty = 1.0f / POST_TEST_CY;

    IPostPassCopy(POST_TARGET_SCENE, POST_TARGET_BACK_BUFFER);
    EXPECT_EQ(Compare(POST_TARGET_BACK_BUFFER,
                      [&](uint32_t x, uint32_t y, float, float) { return scene.At(int32_t(x), int32_t(y)); },
                      "copy"),
              0u);

    // Four bilinear samples averaging a 4 x 4 block, times its luminance.
    IPostPassDownsample();
    // The offsets are in scene texels. Bloom pixel 5 starts at scene column 20, and its samples at
    // 21/128 and 23/128 fall midway between columns 20 and 21 and between 22 and 23, so all 16
    // texels weigh the same.
    EXPECT_EQ(Compare(POST_TARGET_BLOOM,
                      [&](uint32_t, uint32_t, float u, float v) {
                          const float offsets[4][2] = {{1, 1}, {3, 1}, {1, 3}, {3, 3}};
                          Rgb mean = {};
                          for (const auto& o : offsets) {
                              const Rgb s = scene.Sample(u + o[0] * tx, v + o[1] * ty);
                              for (int k = 0; k < 3; ++k)
                                  mean[k] += s[k] / 4;
                          }
                          // Scaling by luminance darkens dim areas more than bright ones: a grey
                          // of 0.5 becomes 0.25, while white stays 1.
                          const float l = PostTestLuminance(mean);
                          return Rgb{mean[0] * l, mean[1] * l, mean[2] * l};
                      },
                      "downsample"),
              0u);
}

TEST_F(Dx9PostTest, BlurAlongEachAxis) {
    // Offsets in texels from the centre. The fractional ones let one bilinear sample blend two
    // texels, so at scale 1 four taps cover texels -3 to 3.
    static const float taps[4] = {-2.24766f, -0.444672f, 1.33924f, 3.0f};
    // They add up to 1 within rounding, so the blur keeps an even area at its brightness.
    static const float weights[4] = {0.147914f, 0.487427f, 0.328026f, 0.0366328f};
    const Coord2u quarter = Dims(POST_TARGET_BLOOM);
    const float tx = 1.0f / float(quarter.x), ty = 1.0f / float(quarter.y);
    for (float scale : {1.0f, 2.0f}) {
        const std::string name = "scale " + std::to_string(scale);
        // Filled afresh for each scale, because the vertical pass below writes its result over the
        // bloom.
        Fill(POST_TARGET_BLOOM, 2);
        const PostTestImage source = Read(POST_TARGET_BLOOM);
        IPostPassBlur(false, scale);
        EXPECT_EQ(Compare(POST_TARGET_BLUR,
                          [&](uint32_t, uint32_t, float u, float v) {
                              Rgb sum = {};
                              for (int i = 0; i < 4; ++i) {
                                  // Half a texel moves the vertex position onto the texel's
                                  // centre. The scale stretches the tap distances alone, so at
                                  // scale 2 the last tap is 6 texels away.
                                  const Rgb s = source.Sample(u + tx / 2 + scale * tx * taps[i], v + ty / 2);
                                  for (int k = 0; k < 3; ++k)
                                      sum[k] += s[k] * weights[i];
                              }
                              return sum;
                          },
                          "horizontal, " + name),
                  0u);
        // The vertical model starts from the real horizontal result, so errors of the first pass
        // do not add to those of the second.
        const PostTestImage across = Read(POST_TARGET_BLUR);
        IPostPassBlur(true, scale);
        EXPECT_EQ(Compare(POST_TARGET_BLOOM,
                          [&](uint32_t, uint32_t, float u, float v) {
                              Rgb sum = {};
                              for (int i = 0; i < 4; ++i) {
                                  const Rgb s = across.Sample(u + tx / 2, v + ty / 2 + scale * ty * taps[i]);
                                  for (int k = 0; k < 3; ++k)
                                      sum[k] += s[k] * weights[i];
                              }
                              return sum;
                          },
                          "vertical, " + name),
                  0u);
    }
}

// The composites from the scene (target 3) and the bloom (target 1) onto the back buffer.
TEST_F(Dx9PostTest, Composites) {
    Fill(POST_TARGET_SCENE, 3);
    Fill(POST_TARGET_BLOOM, 4);
    // One read serves all the cases, since the composites write to the back buffer and leave both
    // sources alone.
    const PostTestImage scene = Read(POST_TARGET_SCENE), bloom = Read(POST_TARGET_BLOOM);
    const float tx = 1.0f / POST_TEST_CX, ty = 1.0f / POST_TEST_CY;
    const float colour[3] = {0.9f, 0.4f, 0.1f};

    // The tint composite's colour before the bloom is added.
    auto tinted = [&](const Rgb& t0, float amount, float saturation) {
        // The saturation goes through the bias, so 0.5 acts as 0.498.
        const float l = PostTestLuminance(t0), s = PostTestBias(saturation);
        Rgb out;
        for (int k = 0; k < 3; ++k) {
            // Moves the colour away from its own grey: s = 0 would give plain luminance, s = 1 the
            // colour unchanged.
            const float c = l + (t0[k] - l) * s;
            // m multiplies by the tint colour and darkens; n is the screen blend and lightens.
            const float m = c * colour[k], n = 1 - (1 - c) * (1 - colour[k]);
            // The squared luminance chooses between them: dark pixels take mostly m, and at l =
            // 0.5 just a quarter of the way to n is taken.
            const float tint = m + (n - m) * l * l;
            out[k] = c + (tint - c) * amount;
        }
        return out;
    };
    struct Case {
        const char* name;
        // Must repeat the strength that run passes to its pass, because the model computes the
        // added bloom from this field.
        float bloom;
        std::function<void()> run;
        std::function<Rgb(const Rgb&)> colourOf; // t0 -> colour before the bloom
        bool addSmooth;
    };
    // Some entries capture colour and tinted by reference, so the table must not outlive them.
    // With amplitude 0 the grid stays still and the distortion pass reduces to the tint formula,
    // whatever its frequency and phase.
    const Case cases[] = {
        {"bloom", 0.6f, [] { IPostPassBloom(0.6f); }, [](const Rgb& t0) { return t0; }, false},
        {"add-smooth bloom", 0.6f, [] { IPostPassBloomAddSmooth(0.6f); }, [](const Rgb& t0) { return t0; }, true},
        {"saturation", 0.3f, [] { IPostPassBloomSaturation(0.3f, 0.4f); },
         [](const Rgb& t0) {
             const float l = PostTestLuminance(t0), s = PostTestBias(0.4f);
             return Rgb{l + (t0[0] - l) * s, l + (t0[1] - l) * s, l + (t0[2] - l) * s};
         },
         false},
        {"tint", 0.2f, [&] { IPostPassBloomTint(0.2f, 0.7f, 0.5f, colour); },
         [&](const Rgb& t0) { return tinted(t0, 0.7f, 0.5f); }, false},
        {"distortion without amplitude", 0.2f, [&] { IPostPassDistortion(0.2f, 0.7f, 0.5f, colour, 0, 3, 0.5f); },
         [&](const Rgb& t0) { return tinted(t0, 0.7f, 0.5f); }, false},
    };
    for (const Case& c : cases) {
        c.run();
        // A strength of 0.6 gives 2 * 0.596 = 1.192, so bright bloom can exceed 1 before the limit
        // below.
        const float b2 = 2 * PostTestBias(c.bloom);
        EXPECT_EQ(Compare(POST_TARGET_BACK_BUFFER,
                          [&](uint32_t x, uint32_t y, float u, float v) {
                              const Rgb base = c.colourOf(scene.At(int32_t(x), int32_t(y)));
                              // The offset is an eighth of a scene texel, not the half used by the
                              // blur. Pixel 4 lands at 4 / 4 + 1/32 - 0.5 = 0.53125 in bloom
                              // texels, between columns 0 and 1.
                              const Rgb t1 = bloom.Sample(u + tx / 8, v + ty / 8);
                              Rgb out;
                              for (int k = 0; k < 3; ++k) {
                                  // Limited before it is combined: above 1, the factor 1 - add in
                                  // the smooth case would turn negative and darken the result.
                                  const float add = std::min(b2 * t1[k], 1.0f);
                                  // For base and add both 0.5, the smooth form gives 0.75 and the
                                  // plain sum 1.
                                  out[k] = c.addSmooth ? 1 - (1 - base[k]) * (1 - add) : base[k] + add;
                              }
                              return out;
                          },
                          c.name),
                  0u)
            << c.name;
    }
}

// The previous frame, zoomed about the centre by 2 - y, blended over the back buffer by x.
TEST_F(Dx9PostTest, MotionBlurBlendsTheZoomedPreviousFrame) {
    Fill(POST_TARGET_SCENE, 5);
    Fill(POST_TARGET_BACK_BUFFER, 6);
    // The back buffer is both source and destination of this pass, so its old contents have to be
    // read before the pass runs.
    const PostTestImage previous = Read(POST_TARGET_SCENE), back = Read(POST_TARGET_BACK_BUFFER);
    const float tx = 1.0f / POST_TEST_CX, ty = 1.0f / POST_TEST_CY;
    const float x = 0.4f, y = 1.25f;
    IPostPassMotionBlur(x, y);
    EXPECT_EQ(Compare(POST_TARGET_BACK_BUFFER,
                      [&](uint32_t px, uint32_t py, float u, float v) {
                          // With y = 1.25 the scale is 0.75 and the shift 0.125, so 0 to 1 maps to
                          // 0.125 to 0.875 and the centre 0.5 stays put.
                          const Rgb s = previous.Sample((u + tx / 2) * (2 - y) + (y - 1) / 2,
                                                        (v + ty / 2) * (2 - y) + (y - 1) / 2);
                          const Rgb d = back.At(int32_t(px), int32_t(py));
                          return Rgb{s[0] * x + d[0] * (1 - x), s[1] * x + d[1] * (1 - x), s[2] * x + d[2] * (1 - x)};
                      },
                      "motion blur"),
              0u);
}

// The grid's vertices move by the three waves, fading out at the edges, while their
// texture coordinates stay: every pixel against the warped grid rasterised here.
TEST_F(Dx9PostTest, DistortionWarpsTheGrid) {
    Fill(POST_TARGET_SCENE, 7);
    // The bias turns strength 0 into 0.008, so the pass would still add a little bloom. A black
    // source makes that nothing.
    FillSolid(POST_TARGET_BLOOM, 0xFF000000);
    const PostTestImage scene = Read(POST_TARGET_SCENE);
    const float colour[3] = {1, 1, 1};
    // Small enough that no triangle of the grid folds over.
    const float amplitude = 0.05f, frequency = 3, phase = 0.5f;
    // Tint amount 0 and saturation 1 leave the scene colours nearly as they are, so a wrong pixel
    // points to the geometry.
    IPostPassDistortion(0, 0, 1, colour, amplitude, frequency, phase);
    const PostTestImage got = Read(POST_TARGET_BACK_BUFFER);

    // Where each vertex lands, in pixels.
    const float pi = 3.14159265f, root2 = std::sqrt(2.0f), f = frequency * pi;
    // Three floats per vertex, of which the first two are the position in the unit square and are
    // the ones used here.
    std::vector<float> grid(POST_GRID_VERTICES * 3);
    std::vector<uint16_t> indices(POST_GRID_INDICES);
    IPostPassBuildGrid(grid.data(), indices.data());
    std::vector<std::array<float, 2>> at(POST_GRID_VERTICES);
    uint32_t moved = 0;
    for (uint32_t i = 0; i < POST_GRID_VERTICES; ++i) {
        const float vx = grid[3 * i], vy = grid[3 * i + 1];
        const float dx = vx - 0.5f, dy = vy - 0.5f, len = std::sqrt(dx * dx + dy * dy);
        // w0 is a ripple around the centre; w1 and w2 run along the two diagonals.
        const float w0 = amplitude * std::sin(f * len + phase);
        const float w1 = amplitude * std::sin(f * root2 * (dx + dy) + phase);
        const float w2 = amplitude * std::sin(f * root2 * (dy - dx) + phase);
        // w0 pushes outwards from the centre, w1 along (1, 1) and w2 along (-1, 1).
        const float mx = dx / len * w0 + root2 * w1 - root2 * w2;
        const float my = dy / len * w0 + root2 * w1 + root2 * w2;
        // Fades over the outer tenth of each side: vx = 0.05 gives a factor of 0.5, and the border
        // gives 0. Border vertices therefore stay in place and the grid goes on covering the whole
        // target, as the assertion on every pixel further down requires.
        float e = std::min(10 * std::min(vx, 1 - vx), 1.0f) * std::min(10 * std::min(vy, 1 - vy), 1.0f);
        if (e < 0.001f)
            e = 0;
        // Dividing by 3 averages the waves; the result is then turned into pixels.
        at[i] = {(vx + mx * e / 3) * POST_TEST_CX, (vy + my * e / 3) * POST_TEST_CY};
        // Counts vertices whose horizontal and vertical shifts add up to 3 pixels or more.
        if (std::fabs(at[i][0] / POST_TEST_CX - vx) * POST_TEST_CX + std::fabs(at[i][1] / POST_TEST_CY - vy) * POST_TEST_CY >= 3)
            ++moved;
    }
    EXPECT_GT(moved, 100u); // the waves really move vertices

    // Each pixel's grid position (v) from the triangle over its sample point.
    std::vector<std::array<float, 2>> source(size_t(POST_TEST_CX) * POST_TEST_CY, {-1, -1});
    for (uint32_t t = 0; t < POST_GRID_INDICES; t += 3) {
        const uint16_t k[3] = {indices[t], indices[t + 1], indices[t + 2]};
        const auto &a = at[k[0]], &b = at[k[1]], &c = at[k[2]];
        // Twice the signed area. Its sign cancels in wb and wc, so either winding works.
        const float area = (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
        // The bounding box is cut to the target, which keeps the writes to source in range.
        const int32_t x0 = std::max(0, int32_t(std::floor(std::min({a[0], b[0], c[0]}))));
        const int32_t x1 = std::min(int32_t(POST_TEST_CX) - 1, int32_t(std::ceil(std::max({a[0], b[0], c[0]}))));
        const int32_t y0 = std::max(0, int32_t(std::floor(std::min({a[1], b[1], c[1]}))));
        const int32_t y1 = std::min(int32_t(POST_TEST_CY) - 1, int32_t(std::ceil(std::max({a[1], b[1], c[1]}))));
        for (int32_t y = y0; y <= y1; ++y)
            for (int32_t x = x0; x <= x1; ++x) {
                // Barycentric weights of b and c at the pixel's whole-number sample point: wb is 1
                // at b and 0 along the edge from a to c.
                const float wb = ((float(x) - a[0]) * (c[1] - a[1]) - (float(y) - a[1]) * (c[0] - a[0])) / area;
                const float wc = ((b[0] - a[0]) * (float(y) - a[1]) - (b[1] - a[1]) * (float(x) - a[0])) / area;
                // The slack lets a pixel on a shared edge count for both triangles, so rounding
                // leaves no gaps. The later one overwrites the earlier, and along that edge they
                // agree.
                if (wb < -1e-4f || wc < -1e-4f || wb + wc > 1 + 1e-4f)
                    continue;
                const float wa = 1 - wb - wc;
                // Interpolates the unmoved grid positions, because the texture coordinates do not
                // follow the waves.
                source[size_t(y) * POST_TEST_CX + size_t(x)] = {
                    wa * grid[3 * k[0]] + wb * grid[3 * k[1]] + wc * grid[3 * k[2]],
                    wa * grid[3 * k[0] + 1] + wb * grid[3 * k[1] + 1] + wc * grid[3 * k[2] + 1]};
            }
    }
    // Pixels whose source lies a texel and a half inside a block of one colour: the
    // block's colour at saturation 1 (0.988 after the bias).
    uint32_t compared = 0, misses = 0;
    for (uint32_t y = 0; y < POST_TEST_CY; ++y)
        for (uint32_t x = 0; x < POST_TEST_CX; ++x) {
            const auto& v = source[size_t(y) * POST_TEST_CX + x];
            // A pixel no triangle covered still holds -1. Stopping here also keeps that value out
            // of the texel lookup.
            ASSERT_GE(v[0], 0.0f) << "pixel (" << x << ", " << y << ") outside the grid";
            // Half a texel is added so that the whole part is the texel index.
            const float sx = v[0] * POST_TEST_CX + 0.5f, sy = v[1] * POST_TEST_CY + 0.5f;
            const int32_t bx = int32_t(sx) / 16, by = int32_t(sy) / 16;
            // At sx = 20 the margin reaches 18.5 and 21.5, both in block 1, so the pixel counts.
            // At sx = 17 it reaches 15.5, in block 0, and is passed over. The tests against 1.5
            // are needed at the near edges, where a small negative number truncates to 0 and would
            // look like block 0.
            if (int32_t(sx - 1.5f) / 16 != bx || int32_t(sx + 1.5f) / 16 != bx || int32_t(sy - 1.5f) / 16 != by ||
                int32_t(sy + 1.5f) / 16 != by || sx < 1.5f || sy < 1.5f)
                continue;
            const Rgb t0 = scene.At(int32_t(sx), int32_t(sy)), have = got.At(int32_t(x), int32_t(y));
            const float l = PostTestLuminance(t0), s = PostTestBias(1);
            ++compared;
            for (int k = 0; k < 3; ++k)
                if (std::fabs(l + (t0[k] - l) * s - have[k]) > POST_TEST_TOLERANCE + 1e-4f) {
                    if (misses++ < 4)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") from (" << sx << ", " << sy << ")";
                    break;
                }
        }
    // More than half of the pixels, 6144, must pass the filter; otherwise zero misses could mean
    // that hardly anything was compared.
    EXPECT_GT(compared, POST_TEST_CX * POST_TEST_CY / 2);
    EXPECT_EQ(misses, 0u);
}

} // namespace
