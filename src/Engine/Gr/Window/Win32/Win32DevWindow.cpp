/*
 * Translates between the device's placement metrics and the real window, in both directions.
 * Win32DevWindowComputeRect turns metrics into a rectangle and writes the outcome back with the
 * last argument false; Win32DevWindowReportPlacement turns move and resize notices into metric
 * writes with that argument true. Neither keeps state of its own: the monitor that the first hands
 * out and the second compares against is held by the caller.
 */
#include "Engine/Gr/Window/Win32/Win32DevWindow.h"

#include "Engine/Gr/Window/Win32/Win32Window.h"

RECT Win32DevWindowComputeRect(CWin32Window* window, const GrDdiCallbacks& callbacks,
                               uint32_t deviceIndex, uint32_t mode, uint32_t mask,
                               HMONITOR* monitor) {
    // The value is zeroed before the call because the position reads below ignore the result and
    // use the value regardless.
    auto metric = [&](uint32_t which, uint32_t* value) {
        *value = 0;
        return callbacks.DdiDeviceGetMetric(deviceIndex, which, value);
    };
    RECT client;
    window->GetClientRect(&client);
    RECT rect = {0, 0, client.right - client.left, client.bottom - client.top};
    uint32_t value;
    if (mode == GR_MODE_WINDOWED) {
        metric(GR_METRIC_WINDOW_X, &value);
        rect.left = int32_t(value);
        metric(GR_METRIC_WINDOW_Y, &value);
        rect.top = int32_t(value);
        // The rectangle starts as a size at the origin, so right and bottom have to shift too: 800
        // wide at x 100 ends at 900.
        rect.right += rect.left;
        rect.bottom += rect.top;
    }
    if (metric(GR_METRIC_BACK_BUFFER_CX, &value))
        rect.right = rect.left + int32_t(value);
    if (metric(GR_METRIC_BACK_BUFFER_CY, &value))
        rect.bottom = rect.top + int32_t(value);
    *monitor = window->GetMonitor();
    if (mode == GR_MODE_WINDOWED) {
        RECT fitted;
        window->FitRect(&fitted, rect, (mask & DDI_SETTING_WINDOW_STYLE) != 0);
        rect = fitted;
    }
    // The fitted numbers are stored, not the requested ones, so a size cut down by FitRect is what
    // the core sees afterwards.
    callbacks.DdiDeviceSetMetric(deviceIndex, mode, GR_METRIC_WINDOW_X, uint32_t(rect.left), false);
    callbacks.DdiDeviceSetMetric(deviceIndex, mode, GR_METRIC_WINDOW_Y, uint32_t(rect.top), false);
    callbacks.DdiDeviceSetMetric(deviceIndex, mode, GR_METRIC_BACK_BUFFER_CX,
                                 uint32_t(rect.right - rect.left), false);
    callbacks.DdiDeviceSetMetric(deviceIndex, mode, GR_METRIC_BACK_BUFFER_CY,
                                 uint32_t(rect.bottom - rect.top), false);
    return rect;
}

void Win32DevWindowReportPlacement(const Win32WindowNotify* notify, const GrDdiCallbacks& callbacks,
                                   uint32_t deviceIndex, uint32_t mode, CWin32Window* window,
                                   HMONITOR monitor) {
    auto dirty = [&](uint32_t metric, uint32_t value) {
        callbacks.DdiDeviceSetMetric(deviceIndex, mode, metric, value, true);
    };
    if (notify->code == WIN32_WINDOW_RESIZED) {
        dirty(GR_METRIC_BACK_BUFFER_CX, uint32_t(notify->arg1));
        dirty(GR_METRIC_BACK_BUFFER_CY, uint32_t(notify->arg2));
        return;
    }
    if (notify->code != WIN32_WINDOW_MOVED || !window || window->IsIconic())
        return;
    dirty(GR_METRIC_WINDOW_X, uint32_t(notify->arg1));
    dirty(GR_METRIC_WINDOW_Y, uint32_t(notify->arg2));
    if (mode == GR_MODE_WINDOWED && window->GetMonitor() != monitor) {
        // The width is read and written back unchanged; the write matters only for its dirty
        // argument.
        uint32_t width = 0;
        callbacks.DdiDeviceGetMetric(deviceIndex, GR_METRIC_BACK_BUFFER_CX, &width);
        dirty(GR_METRIC_BACK_BUFFER_CX, width);
    }
}
