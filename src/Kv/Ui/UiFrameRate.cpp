/*
 * Turns a requested rate, the preferences and the display's state into the event loop's pacing
 * rate; the arithmetic is apart from the lookups, so it depends on its arguments alone.
 */
#include "Kv/Ui/UiFrameRate.h"

#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

namespace {

constexpr uint32_t UI_FRAME_RATE_MAX = 90;
constexpr uint32_t UI_FRAME_RATE_MIN = 15;
constexpr uint32_t UI_FRAME_RATE_DEFAULT_REFRESH = 60;

} // namespace

uint32_t UiFrameRateCompute(uint32_t rate, int32_t fpsLimit, uint32_t refresh, bool vsync,
                            uint32_t fpsOption) {
    // The option bypasses the cap, the 15 to 90 range and the display test alike.
    if (fpsOption)
        return fpsOption;
    uint32_t display = refresh ? refresh : UI_FRAME_RATE_DEFAULT_REFRESH;
    uint32_t result = rate ? rate : UI_FRAME_RATE_MAX;
    // With rate 0, limit 2 and a 60 Hz display, 90 is capped to 60; with vsync that reaches the
    // refresh rate and gives 0. At 144 Hz with limit 3 the result stays 90.
    uint32_t cap = fpsLimit == 1 ? 30 : fpsLimit == 2 ? 60 : fpsLimit == 3 ? display : 0;
    if (cap && result > cap)
        result = cap;
    if (result < UI_FRAME_RATE_MIN)
        result = UI_FRAME_RATE_MIN;
    if (result > UI_FRAME_RATE_MAX)
        result = UI_FRAME_RATE_MAX;
    // The display's wait already paces the turns.
    if (vsync && result >= display)
        return 0;
    return result;
}

void UiSetFrameRateLimit(uint32_t rate) {
    uint32_t refresh = 0;
    bool vsync = false;
    // Before the UI has made its device (the splash, the headless phase) there is no
    // display to ask.
    if (GrDeviceExists()) {
        refresh = GrDeviceGetMetric(nullptr, GR_METRIC_DESKTOP_REFRESH);
        vsync = GrDeviceGetMetric(nullptr, GR_METRIC_VSYNC) != 0;
    }
    EventSetPacingRate(UiFrameRateCompute(rate, PrefGetEnum(PREF_ENUM_FPS_LIMIT), refresh, vsync,
                                          ParamGetValue(PARAM_VALUE_FPS)));
}
