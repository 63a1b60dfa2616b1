/*
 * Drives a graphics device through its settings calls and checks what reaches the back end, with a
 * recorder in its place. Metrics mark bits in the device's dirty mask and go out when a
 * validation, which getters also trigger outside a frame, sends an apply-settings packet and
 * clears the mask. Other calls queue packets that arrive with a later submit or flush, so tests
 * clear the recorder before the step they measure. SetDevice supplies a device with an empty mask,
 * SetPayload reads a packet back, and broken preconditions are tried in a child process.
 */
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "GrDdiRecorder.h"
#include "GrTestFixture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
// A failed assertion ends the process with code 1. EXPECT_EXIT runs its statement in a child
// process, so a refused call leaves the test's own device and recorder as they were.
const auto kSetExits = ::testing::ExitedWithCode(1);

class GrDeviceSettingsTest : public GrTest {};

// Copies the struct at the head of a packet. The size check is a lower bound because a packet can
// carry more data behind it, as the clip planes do.
template <class T> T SetPayload(const GrDdiRecordedPacket& p) {
    T out;
    EXPECT_GE(p.bytes.size(), sizeof(T));
    std::memcpy(&out, p.bytes.data(), sizeof(T));
    return out;
}

// A device on the recording back end in windowed mode with nothing dirty.
struct SetDevice {
    // Choosing the mode can mark settings dirty, so the mask is emptied after it and the recorder
    // last; a test then sees just the bits and packets it causes. The tests declare the recorder
    // before this object, so it still exists when the destructor closes the device.
    explicit SetDevice(CGrDdiRecorder& rec) : handle(GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr)) {
        GrDeviceSetMode(handle, GR_MODE_WINDOWED);
        Dev()->m_dirty = 0;
        rec.Clear();
    }
    ~SetDevice() { HandleClose(handle); }
    CGrDevice* Dev() const { return IGrDeviceResolve(handle); }
    HGrDevice handle;
};

// The caller owns the returned handle and closes it, even when a device has taken a reference of
// its own.
HGrTexture SetMakeTexture() {
    return IGrTextureCreate();
}

// Several metrics share a bit: 10 and 11 both mark 0x2000. Metric 16 marks three at once, 0x80000,
// 0x2000 and 0x400, which makes 0x82400. Those listed with 0 are stored without marking anything.
TEST_F(GrDeviceSettingsTest, MetricsMarkTheirDirtyBits) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    CGrDevice* dev = d.Dev();
    const struct {
        uint32_t metric, bits;
    } cases[] = {
        {0, 0x1},      {1, 0x4},       {2, 0x8},     {3, 0x10},    {4, 0x20},   {5, 0x100},
        {6, 0x400},    {7, 0x400},     {8, 0x800},   {9, 0x1000},  {10, 0x2000}, {11, 0x2000},
        {12, 0x4000},  {13, 0x8000},   {14, 0x20000}, {15, 0x800}, {16, 0x82400}, {17, 0},
        {18, 0},       {19, 0},        {20, 0},      {21, 0},      {22, 0},     {25, 0},
    };
    for (const auto& c : cases) {
        dev->m_dirty = 0;
        // Marked whether or not the value changes.
        GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, c.metric, 0);
        EXPECT_EQ(dev->m_dirty, c.bits) << "metric " << c.metric;
        // The present word of the mode records that a value was stored, even a zero; metric 4 sets
        // 0x10 in it.
        EXPECT_TRUE(dev->m_metricPresent[GR_MODE_WINDOWED] & (1u << c.metric));
    }
    // Another mode stores without marking; switching to it marks all but 0x80000.
    dev->m_dirty = 0;
    GrDeviceSetMetric(d.handle, GR_MODE_FULLSCREEN, 16, 7);
    EXPECT_EQ(dev->m_dirty, 0u);
    // Selecting the mode already in use marks nothing.
    GrDeviceSetMode(d.handle, GR_MODE_WINDOWED);
    EXPECT_EQ(dev->m_dirty, 0u);
    GrDeviceSetMode(d.handle, GR_MODE_FULLSCREEN);
    EXPECT_EQ(dev->m_dirty, 0xFFF7FFFFu);
    // Marking does not send, so the back end has heard of none of these changes.
    EXPECT_TRUE(rec.Calls().empty());

    for (uint32_t metric : {GR_METRIC_TEXTURE_MAX_CX, GR_METRIC_TEXTURE_MAX_CY})
        EXPECT_EXIT(GrDeviceSetMetric(d.handle, 0, metric, 1), kSetExits,
                    HasSubstr(metric == GR_METRIC_TEXTURE_MAX_CX ? "metric != GR_METRIC_TEXTURE_MAX_CX"
                                                                 : "metric != GR_METRIC_TEXTURE_MAX_CY"));
    EXPECT_EXIT(GrDeviceSetMetric(d.handle, 3, 0, 1), kSetExits, HasSubstr("mode < GR_MODES"));
    // The limit is exclusive: metric 25 is accepted in the table above and 26 is refused.
    EXPECT_EXIT(GrDeviceGetMetric(d.handle, 26), kSetExits, HasSubstr("metric < GR_METRICS"));
    EXPECT_EXIT(GrDeviceSetMode(d.handle, 3), kSetExits, HasSubstr("mode < GR_MODES"));
}

// Outside a frame a getter validates first and reads afterwards, so it returns what the back end
// settled on. Inside a frame it returns the stored value as it stands.
TEST_F(GrDeviceSettingsTest, GettersValidateOnlyOutsideAFrame) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    CGrDevice* dev = d.Dev();
    // The back end reports what it applied during the settings call.
    rec.onPacket = [&](const GrDdiRecordedPacket& p, void*) {
        if (p.type == DDI_APPLY_SETTINGS)
            DdiDeviceSetMetric(dev->m_id, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 800, false);
    };
    // Setting the height marks 0x2000, so reading the width triggers the settings call, during
    // which the callback stores 800. The getter then reads that value, and the callback's own
    // store leaves no dirty bit behind.
    GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 600);
    EXPECT_EQ(GrDeviceGetMetric(d.handle, GR_METRIC_BACK_BUFFER_CX), 800u);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS));
    EXPECT_EQ(SetPayload<DdiApplySettings>(rec.Packets()[0]).mask, 0x2000u);
    EXPECT_EQ(dev->m_dirty, 0u);
    // Absent metrics read 0, in the current mode and in another.
    EXPECT_EQ(GrDeviceGetMetric(d.handle, GR_METRIC_GAMMA), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(d.handle, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY), 0u);
    EXPECT_EQ(GrDeviceGetModeMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY), 600u);
    // With the mask empty, the later getters had nothing to apply and sent nothing.
    EXPECT_EQ(rec.Calls().size(), 1u);

    // A refused validation keeps the mask.
    rec.Clear();
    rec.SetAnswer(DDI_APPLY_SETTINGS, DDI_RESULT_SETTINGS_FAILED);
    GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 3);
    EXPECT_FALSE(GrDeviceValidate(d.handle));
    EXPECT_EQ(dev->m_dirty, 0x20u);
    EXPECT_EQ(GrDeviceGetMode(d.handle), GR_MODE_WINDOWED);
    // GrDeviceValidate sent the first packet and GrDeviceGetMode the second, trying again because
    // the refused bit 0x20 was still set.
    EXPECT_EQ(rec.PacketsOf(DDI_APPLY_SETTINGS).size(), 2u);
    rec.SetAnswer(DDI_APPLY_SETTINGS, 0);

    // Inside a frame the getters never submit.
    uint32_t black = 0;
    GrDeviceClear(d.handle, DDI_CLEAR_TARGET, &black); // opens the frame, applies the settings
    ASSERT_TRUE(dev->InFrame());
    rec.Clear();
    // The new value can be read at once although it has not been applied; its bit 0x20 waits in
    // the mask until the frame is over.
    GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 4);
    EXPECT_EQ(GrDeviceGetMetric(d.handle, GR_METRIC_GAMMA), 4u);
    EXPECT_EQ(GrDeviceGetModeMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_GAMMA), 4u);
    GrDeviceGetMode(d.handle);
    EXPECT_TRUE(rec.Calls().empty());
    EXPECT_EQ(dev->m_dirty, 0x20u);
    EXPECT_EXIT(GrDeviceValidate(d.handle), kSetExits, HasSubstr("!ptr->InSubFrame()"));
    // Validation is legal again once the frame has ended, and it applies the gamma value left
    // waiting.
    GrDeviceEndFrame(d.handle);
    EXPECT_TRUE(GrDeviceValidate(d.handle));
    EXPECT_EQ(dev->m_dirty, 0u);
}

// The stack starts with one entry, and the setters write to its top. After the push the base keeps
// colour 0xFF102030, range 10 to 50 and heights 1 and 2 while the new top changes, so the pop has
// to send the base values again.
TEST_F(GrDeviceSettingsTest, HazeStack) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    CGrDevice* dev = d.Dev();
    // Outside a frame: applied flag 0 and the haze bit.
    GrDeviceSetHaze(d.handle, 0xFF102030, 10.0f, 50.0f);
    GrDeviceSetHazeHeight(d.handle, 1.0f, 2.0f);
    EXPECT_EQ(dev->m_dirty, 0x40u);
    GrDevicePushHaze(d.handle);
    GrDeviceSetHaze(d.handle, 0xFFFFFFFF, 1.0f, 2.0f);
    GrDeviceSetHazeHeight(d.handle, 7.0f, 8.0f);
    EXPECT_EQ(dev->m_hazeStack.Count(), 2u);
    // Inside a frame: flag 1, mask untouched.
    uint32_t black = 0;
    GrDeviceClear(d.handle, DDI_CLEAR_TARGET, &black);
    // Empties the queue before the recorder is cleared, so the packets seen later come from the
    // pop alone.
    IGrDeviceSubmit(d.handle);
    rec.Clear();
    dev->m_dirty = 0;
    GrDevicePopHaze(d.handle);
    EXPECT_EQ(dev->m_dirty, 0u);
    // Inside a frame the pop queues two packets, the colour and range before the heights, and the
    // flush delivers them.
    GrDeviceFlush(d.handle);
    ASSERT_THAT(rec.Types(), ElementsAre(DDI_SET_HAZE, DDI_SET_HAZE_HEIGHT));
    auto haze = SetPayload<DdiSetHaze>(rec.Packets()[0]);
    EXPECT_EQ(haze.color, 0xFF102030u);
    EXPECT_EQ(haze.start, 10.0f);
    EXPECT_EQ(haze.end, 50.0f);
    EXPECT_EQ(haze.immediate, 1u);
    auto height = SetPayload<DdiSetHazeHeight>(rec.Packets()[1]);
    EXPECT_EQ(height.lower, 1.0f);
    EXPECT_EQ(height.upper, 2.0f);
    EXPECT_EQ(height.immediate, 1u);
    const GrHazeEntry& base = dev->m_hazeStack[0];
    EXPECT_EQ(base.firstHeight, 1.0f);
    EXPECT_EQ(base.secondHeight, 2.0f);
    // One entry is left after the pop, and the stack refuses to give it up.
    EXPECT_EXIT(GrDevicePopHaze(d.handle), kSetExits, HasSubstr("m_count"));
}

// The rectangle is x0, y0, x1, y1 within 0 to 1. Each bad row breaks a single rule, so the message
// has to come from the check for that rule.
TEST_F(GrDeviceSettingsTest, ViewportAndClipPlanes) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    const struct {
        float rect[4];
        const char* text;
    } bad[] = {
        {{-0.1f, 0, 1, 1}, "viewport.x0 >= 0"},
        {{0, -0.1f, 1, 1}, "viewport.y0 >= 0"},
        {{0.5f, 0, 0.4f, 1}, "viewport.x1 >= viewport.x0"},
        {{0, 0.5f, 1, 0.4f}, "viewport.y1 >= viewport.y0"},
        {{0, 0, 1.1f, 1}, "viewport.x1 <= 1"},
        {{0, 0, 1, 1.1f}, "viewport.y1 <= 1"},
    };
    for (const auto& c : bad)
        EXPECT_EXIT(GrDeviceSetViewport(d.handle, c.rect), kSetExits, HasSubstr(c.text));

    const float rect[4] = {0.25f, 0.0f, 0.25f, 1.0f}; // empty but valid
    GrDeviceSetViewport(d.handle, rect);
    const float planes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    GrDeviceSetClipPlanes(d.handle, 2, planes);
    // The two setters mark 0x40002 between them, and their packets arrive with the submit. The
    // viewport's immediate flag is 0 because no frame is open.
    EXPECT_EQ(d.Dev()->m_dirty, 0x40002u);
    IGrDeviceSubmit(d.handle);
    ASSERT_THAT(rec.Types(), ElementsAre(DDI_SET_VIEWPORT, DDI_SET_CLIP_PLANES));
    auto viewport = SetPayload<DdiSetViewport>(rec.Packets()[0]);
    EXPECT_EQ(viewport.x0, 0.25f);
    EXPECT_EQ(viewport.y1, 1.0f);
    EXPECT_EQ(viewport.immediate, 0u);
    const auto& clip = rec.Packets()[1].bytes;
    // The planes follow the header directly, four floats each, so two of them take 32 bytes.
    ASSERT_EQ(clip.size(), DdiSetClipPlanesSize(2));
    EXPECT_EQ(SetPayload<DdiSetClipPlanes>(rec.Packets()[1]).count, 2u);
    EXPECT_EQ(std::memcmp(clip.data() + sizeof(DdiSetClipPlanes), planes, sizeof(planes)), 0);
}

// A texture target opens a sub-frame that lasts until the null target is set. A target needs a
// texture, the depth buffer or both, and the first check passes neither.
TEST_F(GrDeviceSettingsTest, RenderTargets) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    CGrDevice* dev = d.Dev();
    EXPECT_EXIT(GrDeviceSetRenderTarget(d.handle, nullptr, false), kSetExits,
                HasSubstr("texture || useDepthBuffer"));

    HGrTexture texture = SetMakeTexture();
    uint32_t textureId = IGrTextureGetId(IGrTextureFromHandle(texture));
    // Leaves a dirty bit, so setting the target has settings to apply. They go out at once while
    // the target packet waits in the queue.
    GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_GAMMA, 1);
    GrDeviceSetRenderTarget(d.handle, texture, false);
    // Settings first, then the target; drawing into the texture keeps the sub-frame.
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS));
    EXPECT_TRUE(dev->InSubFrame());
    EXPECT_EQ(IGrTextureFromHandle(dev->m_renderTarget), IGrTextureFromHandle(texture));
    HandleClose(texture); // the device keeps its own reference
    // The sub-frame is still open, so a further texture target is refused, whereas the null target
    // below is accepted and closes it.
    EXPECT_EXIT(GrDeviceSetRenderTarget(d.handle, dev->m_renderTarget, true), kSetExits,
                HasSubstr("!ptr->InSubFrame()"));

    rec.Clear();
    GrDeviceSetRenderTarget(d.handle, nullptr, true);
    EXPECT_FALSE(dev->InSubFrame());
    EXPECT_EQ(dev->m_renderTarget, nullptr);
    // Both targets arrive now, the queued texture first and then the null one, which travels as
    // DDI_INVALID_ID.
    auto targets = rec.PacketsOf(DDI_SET_RENDER_TARGET);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(SetPayload<DdiSetRenderTarget>(targets[0]).textureId, textureId);
    EXPECT_EQ(SetPayload<DdiSetRenderTarget>(targets[0]).useDepth, 0u);
    EXPECT_EQ(SetPayload<DdiSetRenderTarget>(targets[1]).textureId, DDI_INVALID_ID);
    EXPECT_EQ(SetPayload<DdiSetRenderTarget>(targets[1]).useDepth, 1u);
}

TEST_F(GrDeviceSettingsTest, ConstantsTitleAndCursor) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    CGrDevice* dev = d.Dev();
    const float value[4] = {1.5f, -2.0f, 3.0f, 4.0f};
    GrDeviceSetConstant(d.handle, 40, value);
    uint32_t count = 0;
    const float* values = nullptr;
    DdiDeviceGetConstants(dev->m_id, &count, &values);
    // Storing constant 40 grows the list to 41 entries of four floats, with zeros in the gap, and
    // the value sits at float 40 * 4 = 160. Storing constant 2 afterwards writes at float 8 and
    // does not shrink the list.
    ASSERT_EQ(count, 41u);
    for (uint32_t i = 0; i < 40 * 4; ++i)
        ASSERT_EQ(values[i], 0.0f) << i;
    EXPECT_EQ(std::memcmp(values + 160, value, sizeof(value)), 0);
    GrDeviceSetConstant(d.handle, 2, value);
    DdiDeviceGetConstants(dev->m_id, &count, &values);
    EXPECT_EQ(count, 41u);
    EXPECT_EQ(values[8], 1.5f);

    EXPECT_STREQ(DdiDeviceGetTitle(dev->m_id), "Untitled");
    GrDeviceSetTitle(d.handle, u"Kv Client");
    EXPECT_STREQ(DdiDeviceGetTitle(dev->m_id), "Kv Client");
    // The title accounts for the one bit set, so storing constants marked nothing. An empty title
    // is kept as given and does not bring back the default.
    EXPECT_EQ(dev->m_dirty, 0x10000u);
    GrDeviceSetTitle(d.handle, u"");
    EXPECT_STREQ(DdiDeviceGetTitle(dev->m_id), "");
    EXPECT_EXIT(GrDeviceSetTitle(d.handle, nullptr), kSetExits, HasSubstr("title"));

    // The cursor: settings, then its packet with the next submit.
    HGrTexture texture = SetMakeTexture();
    const int32_t hot[2] = {3, -4};
    // The settings packet appears here because the title changes left the mask dirty. The negative
    // hot spot is passed through unchanged.
    uint32_t id = GrDeviceSetCursor(d.handle, texture, hot);
    EXPECT_EQ(id, IGrTextureGetId(IGrTextureFromHandle(texture)));
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS));
    HandleClose(texture);
    // A null texture removes the cursor: the device drops its reference and returns the invalid
    // id, which the second packet carries too.
    EXPECT_EQ(GrDeviceSetCursor(d.handle, nullptr, hot), DDI_INVALID_ID);
    EXPECT_EQ(dev->m_cursor, nullptr);
    IGrDeviceSubmit(d.handle);
    auto cursors = rec.PacketsOf(DDI_SET_CURSOR);
    ASSERT_EQ(cursors.size(), 2u);
    EXPECT_EQ(SetPayload<DdiSetCursor>(cursors[0]).textureId, id);
    EXPECT_EQ(SetPayload<DdiSetCursor>(cursors[0]).hotY, -4);
    EXPECT_EQ(SetPayload<DdiSetCursor>(cursors[1]).textureId, DDI_INVALID_ID);
}

// The clears ask for depth alone, with a green colour. Modes 2 and 3 add the target flag and
// replace the colour by 0x00000080; the other modes listed let both through unchanged.
TEST_F(GrDeviceSettingsTest, DebugModes) {
    ImgStartup(); // the debug-draw modes fill their textures by blits
    CGrDdiRecorder rec;
    SetDevice d(rec);
    const uint32_t colour = 0xFF00FF00;
    const struct {
        uint32_t mode, hud, flags, colour;
    } cases[] = {
        {0, 0, DDI_CLEAR_DEPTH, colour},
        {1, 1, DDI_CLEAR_DEPTH, colour},
        {2, 0, DDI_CLEAR_DEPTH | DDI_CLEAR_TARGET, 0x00000080},
        {3, 0, DDI_CLEAR_DEPTH | DDI_CLEAR_TARGET, 0x00000080},
        {5, 0, DDI_CLEAR_DEPTH, colour},
    };
    for (const auto& c : cases) {
        rec.Clear();
        GrDeviceSetDebugMode(d.handle, c.mode);
        EXPECT_EQ(GrDeviceGetDebugMode(d.handle), c.mode);
        // The device holds a material set from mode 2 on; modes 0 and 1 have none.
        EXPECT_EQ(d.Dev()->m_debug != nullptr, c.mode >= 2);
        GrDeviceClear(d.handle, DDI_CLEAR_DEPTH, &colour);
        GrDeviceFlush(d.handle);
        // Setting the mode queued the overlay packet, so it comes before the clear.
        ASSERT_THAT(rec.Types(), ElementsAre(DDI_PERF_HUD, DDI_CLEAR)) << c.mode;
        EXPECT_EQ(SetPayload<DdiPerfHud>(rec.Packets()[0]).show, c.hud);
        auto clear = SetPayload<DdiClear>(rec.Packets()[1]);
        EXPECT_EQ(clear.flags, c.flags) << c.mode;
        EXPECT_EQ(clear.color, c.colour) << c.mode;
        // GrDeviceClear opened a frame, which is closed before the next mode is set.
        GrDeviceEndFrame(d.handle);
    }
    EXPECT_EXIT(GrDeviceSetDebugMode(d.handle, GR_DEBUGS), kSetExits, HasSubstr("debugMode < GR_DEBUGS"));
}

TEST_F(GrDeviceSettingsTest, ReadBack) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    // A back end without a source: the routine clears the caller's buffer.
    rec.onPacket = [](const GrDdiRecordedPacket& p, void* live) {
        if (p.type != DDI_READ_BACK)
            return;
        // The packet carries the copy routine along with the caller's buffer, so the back end can
        // hand over its pixels without converting them itself.
        auto packet = static_cast<DdiReadBack*>(live);
        packet->copy(packet->bits, packet->format, packet->width, packet->height, nullptr,
                     GR_FORMAT_ARGB_8888, 0, 0, 0);
    };
    // The image takes 640 * 480 * 4 = 1228800 bytes, and four guard bytes follow. Finding exactly
    // that many zeros in the whole vector shows that the image was cleared to its end and the
    // guard kept its 0xCD.
    std::vector<uint8_t> bits(640 * 480 * 4 + 4, 0xCD);
    uint32_t black = 0;
    GrDeviceClear(d.handle, DDI_CLEAR_TARGET, &black); // the open sub-frame closes first
    EXPECT_TRUE(GrDeviceReadBackBuffer(d.handle, GR_FORMAT_ARGB_8888, Coord2u{640, 480}, bits.data()));
    EXPECT_FALSE(d.Dev()->InSubFrame());
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_CLEAR, DDI_READ_BACK));
    EXPECT_EQ(std::count(bits.begin(), bits.end(), 0), 1228800);
    EXPECT_EQ(bits[1228800], 0xCD);

    ImgStartup();
    // With a source the rectangle both cover is converted; rows are packed.
    const uint32_t source[3 * 2] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                    0xFFFFFFFF, 0xFF000000, 0xFF123456};
    // The target is 2 wide and 3 high, the source 3 by 2 with rows 12 bytes apart, so they share 2
    // by 2 pixels. The third source column is skipped, and the last target row keeps 0xABAB
    // because this path does not clear what the source fails to cover.
    uint16_t dest[2 * 3];
    std::memset(dest, 0xAB, sizeof(dest));
    IGrDeviceReadBackCopy(dest, GR_FORMAT_RGB_565, 2, 3, source, GR_FORMAT_ARGB_8888, 3, 2, 12);
    EXPECT_THAT(dest, ElementsAre(0xF800, 0x07E0, 0xFFFF, 0x0000, 0xABAB, 0xABAB));

    EXPECT_EXIT(GrDeviceReadBackBuffer(d.handle, GR_FORMAT_DXT1, Coord2u{4, 4}, bits.data()), kSetExits,
                HasSubstr("!(flags & IMG_FMT_COMPRESSED)"));
    EXPECT_EXIT(GrDeviceReadBackBuffer(d.handle, GR_FORMAT_ARGB_8888, Coord2u{4, 4}, nullptr), kSetExits,
                HasSubstr("bits"));
}

TEST_F(GrDeviceSettingsTest, WindowServicesAndEnumeration) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    int windowWord = 0;
    rec.onPacket = [&](const GrDdiRecordedPacket& p, void* live) {
        if (p.type == DDI_GET_WINDOW)
            *static_cast<DdiGetWindow*>(live)->window = &windowWord;
        // The cast is made for every packet type, but the pointer is read only once the type has
        // matched, so the order of the two conditions below matters.
        auto packet = static_cast<DdiEnumAdapters*>(live);
        if (p.type == DDI_ENUM_ADAPTERS && packet->description) { // not the interface choice
            EXPECT_EQ(packet->description[0], 0); // cleared first
            EXPECT_EQ(*packet->caps, 0u);
            *packet->caps = DDI_NOT_AVAILABLE;
            packet->description[0] = u'A';
        }
        if (p.type == DDI_ENUM_MODES) {
            auto modes = static_cast<DdiEnumModes*>(live);
            // The caller passes nonzero values in, so a zero sum shows that the outputs are
            // cleared before the back end is asked.
            EXPECT_EQ(*modes->width + *modes->height + *modes->bits + *modes->refresh, 0u);
            if (modes->mode == 4)
                *modes->width = 800;
        }
    };
    // Leaves a dirty bit, so that asking for the window has to apply the settings first.
    GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, 5);
    EXPECT_EQ(GrDeviceGetWindow(d.handle), &windowWord);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_APPLY_SETTINGS, DDI_GET_WINDOW));

    rec.Clear();
    rec.SetAnswer(DDI_WINDOW_COMMAND, DDI_RESULT_UNSUPPORTED);
    EXPECT_FALSE(GrDeviceWindowCommand(d.handle, DDI_WINDOW_IME_SELECT, 1, 2));
    auto command = SetPayload<DdiWindowCommand>(rec.Packets()[0]);
    EXPECT_EQ(command.command, 3u);
    EXPECT_EQ(command.arg2, 2u);
    GrDeviceDisableCaps(d.handle, 0x800000);
    EXPECT_EQ(SetPayload<DdiDisableCaps>(rec.PacketsOf(DDI_DISABLE_CAPS)[0]).caps, 0x800000u);

    // Choosing the interface can enumerate adapters itself, so it is done before the recorder is
    // cleared and its calls do not count below.
    uint32_t chosen = IGrDdiChooseInterface();
    rec.Clear();
    char16_t name[8] = {u'x', u'x', u'x'};
    uint32_t flags = 9, memory = 9;
    // Interface 0 resolves to the chosen one, as the recorded call shows. The outputs start as 9
    // and x so that cleared values differ from untouched ones: name[1] reads 0 although the
    // callback wrote just the first character.
    EXPECT_TRUE(GrDeviceEnumAdapters(0, 1, 8, name, &flags, &memory));
    EXPECT_EQ(flags, DDI_NOT_AVAILABLE);
    EXPECT_EQ(memory, 0u);
    EXPECT_EQ(name[1], 0);
    ASSERT_EQ(rec.Calls().size(), 1u);
    EXPECT_EQ(rec.Calls()[0].interfaceId, chosen);
    EXPECT_EQ(rec.Calls()[0].deviceIndex, 0u);
    EXPECT_EQ(SetPayload<DdiEnumAdapters>(rec.Packets()[0]).adapter, 1u);
    uint32_t w = 1, h = 1, bitsOut = 1, rate = 1;
    EXPECT_TRUE(GrDeviceEnumModes(DDI_INTERFACE_DX9, 0, 4, &w, &h, &bitsOut, &rate));
    EXPECT_EQ(w, 800u);
    EXPECT_EQ(rec.Calls()[1].interfaceId, uint32_t(DDI_INTERFACE_DX9));
    rec.SetAnswer(DDI_ENUM_MODES, DDI_RESULT_BAD_MODE);
    EXPECT_FALSE(GrDeviceEnumModes(DDI_INTERFACE_DX9, 0, 99, &w, &h, &bitsOut, &rate));
    // The width drops from 800 to 0 although the call failed, because the outputs are cleared
    // beforehand.
    EXPECT_EQ(w, 0u);
    EXPECT_EXIT(GrDeviceEnumModes(0, 0, 0, &w, &h, nullptr, &rate), kSetExits, HasSubstr("colorBits"));
}

TEST_F(GrDeviceSettingsTest, PreloadAndCopyToTexture) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    HGrTexture textures[2] = {SetMakeTexture(), SetMakeTexture()};
    uint32_t ids[2];
    for (int i = 0; i < 2; ++i)
        ids[i] = IGrTextureGetId(IGrTextureFromHandle(textures[i]));
    // A count of zero sends nothing, not even an empty packet.
    GrDevicePreloadTextures(d.handle, 0, textures);
    EXPECT_TRUE(rec.Calls().empty());
    GrDevicePreloadTextures(d.handle, 2, textures);
    auto preload = rec.PacketsOf(DDI_PRELOAD_TEXTURES);
    ASSERT_EQ(preload.size(), 1u);
    // Behind the header lies a bitmap of texture ids, 32 to a word: id 37 would be bit 5 of word
    // 1.
    auto words = reinterpret_cast<const uint32_t*>(preload[0].bytes.data() + sizeof(DdiPreloadTextures));
    for (uint32_t id : ids)
        EXPECT_TRUE(words[id / 32] & (1u << (id % 32))) << id;
    // Later submits carry no preload and call the back end only for what they hold.
    rec.Clear();
    EXPECT_TRUE(IGrDeviceSubmit(d.handle));
    EXPECT_TRUE(rec.Calls().empty());
    GrDeviceDisableCaps(d.handle, 1);
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_DISABLE_CAPS));

    rec.Clear();
    rec.SetAnswer(DDI_COPY_TO_TEXTURE, DDI_RESULT_UNSUPPORTED);
    EXPECT_FALSE(GrDeviceCopyToTexture(d.handle, textures[1]));
    auto copies = rec.PacketsOf(DDI_COPY_TO_TEXTURE);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(SetPayload<DdiCopyToTexture>(copies[0]).textureId, ids[1]);
    for (HGrTexture t : textures)
        HandleClose(t);
}

TEST_F(GrDeviceSettingsTest, ValidateMaterialSendsTheShaderAndTurnsTheAnswerIntoABool) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    // Ids come from the tests before: when the collage's equals the shader's, a material
    // over another texture (a new collage, the same shader) tells them apart.
    const uint32_t op = 0;
    // The original handle stays in first, because texture may be replaced below and both have to
    // be closed at the end.
    HGrTexture first = SetMakeTexture(), texture = first;
    HGrMaterial other = nullptr;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 2);
    GrMaterialRenderInfo info{};
    IGrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info);
    // Were the two ids equal, the check on the packet could not tell which of them was sent.
    if (info.shaderId == info.collageId) {
        other = material;
        texture = SetMakeTexture();
        material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 2);
        IGrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &info);
    }
    ASSERT_NE(info.shaderId, info.collageId);
    const struct {
        uint32_t answer;
        bool accepted;
    } cases[] = {{DDI_RESULT_OK, true}, {DDI_RESULT_UNSUPPORTED, false}, {DDI_RESULT_DEVICE_LOST, false}};
    // A lost device reads as a refusal, just like an unsupported shader; the caller cannot tell
    // them apart from the bool.
    for (const auto& c : cases) {
        rec.Clear();
        rec.SetAnswer(DDI_VALIDATE_MATERIAL, c.answer);
        EXPECT_EQ(GrDeviceValidateMaterial(d.handle, material), c.accepted) << c.answer;
        // Sent at once, alone, on the device queue.
        ASSERT_EQ(rec.Calls().size(), 1u);
        ASSERT_THAT(rec.Types(), ElementsAre(DDI_VALIDATE_MATERIAL));
        EXPECT_EQ(rec.Packets()[0].bytes.size(), 12u + 4u);
        EXPECT_EQ(SetPayload<DdiValidateMaterial>(rec.Packets()[0]).shaderId, info.shaderId);
    }
    // A null handle means the current device.
    GrDeviceSetCurrent(d.handle);
    rec.Clear();
    rec.SetAnswer(DDI_VALIDATE_MATERIAL, DDI_RESULT_OK);
    EXPECT_TRUE(GrDeviceValidateMaterial(nullptr, material));
    EXPECT_THAT(rec.Types(), ElementsAre(DDI_VALIDATE_MATERIAL));

    // A material file without its material chunk is refused before the back end hears of it.
    const uint8_t junk[16] = {'n', 'o', 't', ' ', 'a', ' ', 'f', 'i', 'l', 'e'};
    // Creating a material from bad data still returns a handle, so the failure surfaces in the
    // validation and the handle needs closing as usual.
    HGrMaterial broken = GrMaterialCreateFromData(sizeof(junk), junk, 1, &texture, 0, nullptr, 0);
    rec.Clear();
    EXPECT_FALSE(GrDeviceValidateMaterial(d.handle, broken));
    EXPECT_TRUE(rec.Calls().empty());

    uint32_t black = 0;
    GrDeviceClear(d.handle, DDI_CLEAR_TARGET, &black);
    EXPECT_EXIT(GrDeviceValidateMaterial(d.handle, material), kSetExits, HasSubstr("!devicePtr->InSubFrame()"));
    // Closes the open frame, so that the next check fails on the null material and not on the
    // sub-frame.
    GrDeviceFlush(d.handle);
    GrDeviceEndFrame(d.handle);
    EXPECT_EXIT(GrDeviceValidateMaterial(d.handle, nullptr), kSetExits, HasSubstr("materialPtr"));
    HandleClose(broken);
    HandleClose(material);
    // With other set, texture names the second texture and needs its own close. Otherwise it is
    // the same handle as first, and closing it here would close that handle twice.
    if (other) {
        HandleClose(other);
        HandleClose(texture);
    }
    HandleClose(first);
}

// A null device handle falls back to the current device, so this holds only while none is current;
// one made current by an earlier test must not linger.
TEST_F(GrDeviceSettingsTest, ValidateMaterialWithoutADevice) {
    HGrTexture texture = SetMakeTexture();
    const uint32_t op = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 2);
    EXPECT_EXIT(GrDeviceValidateMaterial(nullptr, material), kSetExits, HasSubstr("devicePtr"));
    HandleClose(material);
    HandleClose(texture);
}

// GrTransformPerspectiveScreen takes no device and reads the size from the current one. Its matrix
// must match, bit for bit, the one GrTransformPerspective builds from the expected aspect: 600 by
// 800 gives 0.75, and a zero width or height gives 1, which avoids dividing by zero.
TEST_F(GrDeviceSettingsTest, ScreenPerspectiveTakesTheCurrentDevicesAspect) {
    CGrDdiRecorder rec;
    SetDevice d(rec);
    GrDeviceSetCurrent(d.handle);
    const struct {
        uint32_t width, height;
        float aspect;
    } cases[] = {{1600, 900, 1600.0f / 900}, {600, 800, 0.75f}, {800, 0, 1}, {0, 600, 1}, {0, 0, 1}};
    for (const auto& c : cases) {
        GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, c.width);
        GrDeviceSetMetric(d.handle, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, c.height);
        for (uint32_t type : {GR_PERSPECTIVE_DIAGONAL, GR_PERSPECTIVE_VERTICAL}) {
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.3f, 4800, c.aspect, type);
            // Copied by value, because the getter returns a pointer and the matrix is rebuilt
            // before the comparison.
            const GrMatrix expected = *GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
            // Starts from the identity again so that the first result cannot enter the second.
            GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspectiveScreen(GR_TRANSFORM_PROJECTION, 1.3f, 4800, type);
            const GrMatrix* got = GrTransformGetMatrix(GR_TRANSFORM_PROJECTION);
            EXPECT_EQ(std::memcmp(got, &expected, sizeof(expected)), 0) << c.width << "x" << c.height;
        }
    }
    // The transforms are set without a device handle, so closing the device is not relied on to
    // restore them for later tests.
    IGrTransformReset();
}

} // namespace
