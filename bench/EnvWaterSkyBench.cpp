// bench-libs: Map
// The water and the sky (with two cloud layers) per frame, as the map drives them: the
// environment's update and drawing list with three sky regions in range, the water's
// update at technique 4 and its queue, then the frame's submit to a back end that
// accepts everything at once (so only the CPU side counts). Against the frame budget
// of 100 us (the peer column).
#include "BenchUtil.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/Env/EnvWater.h"

#include <cstdio>

namespace {
// Answers each packet with success without reading the arguments or writing through the pointer,
// so a caller gets no data back.
uint32_t AcceptAll(void*, uint32_t, uint32_t, uint32_t, void*) {
    return DDI_RESULT_OK;
}
} // namespace

int main() {
    PropContext* context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    ImgStartup();
    // Installed before the device is created, so that packets sent during creation are answered as
    // well.
    IGrDdiSetSendHook(AcceptAll, nullptr);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    // The hook reports nothing about the hardware, so the capabilities and sizes are filled in by
    // hand. The 1600 x 900 back buffer matches the 16:9 projection below.
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, 0x200 | 0x8000 | 0x80000 | 0x800000);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, 1600);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, 900);
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_VIDEO_MEMORY, 0x8000000);
    GrDeviceSetCurrent(device);
    // Pushed once for the whole run and popped in the teardown, unlike the view, which each frame
    // pushes and pops.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.2f, 40000, 16.0f / 9, 0);

    const Rect2f rect = {-6 * 3072.0f, -6 * 3072.0f, 6 * 3072.0f, 6 * 3072.0f};
    auto* env = new Environment;
    EnvSetDefaults(&env->global);
    env->global.s.sky.texture[0] = EnvNameAcquire(u"ramp0");
    env->global.s.clouds.texture = EnvNameAcquire(u"cloud0");
    env->global.s.clouds.altitude = 3000;
    env->global.s.clouds.opacity = 1;
    env->global.s.clouds.tiling = 1;
    for (uint32_t i = 0; i < 3; ++i) {
        auto* r = new EnvRecord;
        EnvSetDefaults(r);
        r->x = 1000.0f * float(i), r->y = 0;
        // Radii are stored squared: 100 inside and 4,000 outside. The centres lie at x 0, 1000 and
        // 2000 while the camera stays between x 700 and 1300, so no centre is more than about
        // 1,300 away across the ground and all three regions remain in range.
        r->inner = 100 * 100, r->outer = 4000 * 4000;
        r->flags = ENV_SKY | ENV_CLOUDS;
        r->s.sky.texture[0] = EnvNameAcquire(u"ramp");
        r->s.sky.texture[1] = EnvNameAcquire(u"clouds");
        r->s.sky.texture[2] = EnvNameAcquire(u"shade");
        r->s.sky.scroll1 = 1, r->s.sky.scroll2 = 2;
        r->s.clouds.texture = EnvNameAcquire(u"cloud");
        r->s.clouds.altitude = 2000.0f + 500.0f * float(i);
        r->s.clouds.opacity = 1;
        r->s.clouds.tiling = 2;
        r->s.clouds.speed = 1;
        env->regions.Add(r);
    }
    EnvSetup(env, rect, nullptr, nullptr);
    MapWater* water = MapWaterCreate();
    MapWaterParams params = {};
    params.radius = ENV_FAR_DISTANCE;
    for (float& v : params.values)
        v = 1;
    params.windX = 1;
    const uint8_t c1[4] = {200, 120, 40, 160}, c2[4] = {220, 160, 60, 200};
    for (uint32_t i = 0; i < 4; ++i)
        params.color1[i] = c1[i], params.color2[i] = c2[i];

    TArray<HGrModel> models;
    uint32_t step = 0;
    uint64_t queued = 0;
    // One whole frame. The environment is updated before it is rendered and the water before it is
    // queued; both add to the same model list, and the flush and end of frame put the submit
    // inside the timing.
    auto frame = [&] {
        // The walk repeats every 1,000 frames, so a timing of 2,000 frames covers it exactly twice
        // wherever it starts. Step 500 gives t = 0.5 and the camera at (1000, 50, -500), within
        // the middle region's inner radius.
        float t = float(step++ % 1000) / 1000;
        Coord3f at = {700 + 600 * t, 100 * t, -500};
        GrTransformPush(GR_TRANSFORM_VIEW);
        // Up is negative z, so a target 100 ahead and 100 higher in z makes the camera look down
        // at 45 degrees.
        GrTransformLookAt(GR_TRANSFORM_VIEW, at, {at.x + 100, at.y, -400}, {0, 0, -1});
        EnvUpdate(env, nullptr, 0.016f, at, {0.6f, 0.8f, 0});
        int32_t reflection = 0;
        MapWaterUpdate(water, 0.016f, at, {0.6f, 0, 0.8f}, 0xFFFFFFFF, params, &reflection);
        // Emptied at the start of the frame, not the end, so the count printed after the run is
        // that of the last frame.
        models.SetCount(0);
        EnvRender(env, 0, &models);
        MapWaterQueue(water, &models);
        queued += models.Count();
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrDeviceFlush(device);
        GrDeviceEndFrame(device);
    };
    frame(); // builds everything
    const int count = 2000;
    double seconds = bench::BestSeconds([&] {
        for (int i = 0; i < count; ++i)
            frame();
    });
    bench::Keep(queued);
    bench::Table table("Water and sky per frame", "frames/s", "budget");
    // The budget of 100 us becomes 10,000 frames per second; 2,000 frames in 0.1 s would show as
    // 20,000, or 50 us each.
    table.Row("water + sky + clouds", count / seconds, 1e6 / 100);
    std::printf("\nper frame: %.2f us (goal 100 us), water technique %u, %u models queued\n",
                seconds / count * 1e6, water->m_technique, models.Count());
    MapWaterDestroy(water);
    EnvDestroy(env);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(device);
    // Removed only after the device is closed, so that packets sent while closing still reach
    // AcceptAll. The property context goes last and is unset before it is destroyed.
    IGrDdiSetSendHook(nullptr, nullptr);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
