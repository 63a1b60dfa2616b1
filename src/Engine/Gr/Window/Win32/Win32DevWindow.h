// What both rendering back ends do with their device window from the core's metrics.
#pragma once

#include "Engine/Gr/GrDdi.h"

#include <windows.h>

#include <cstdint>

class CWin32Window;

// The window's rectangle: its client size, at the metrics' position in windowed mode,
// with the back-buffer metrics' size when set, fitted to its monitor in windowed mode
// (DDI_SETTING_WINDOW_STYLE in mask: the style changes). Reported back to the core as
// the window position and back-buffer size of the mode; *monitor becomes the window's.
RECT Win32DevWindowComputeRect(CWin32Window* window, const GrDdiCallbacks& callbacks,
                               uint32_t deviceIndex, uint32_t mode, uint32_t mask,
                               HMONITOR* monitor);

struct Win32WindowNotify;

// A move or resize of the device window told to the core as dirty metrics of the mode: the
// position on a move (not while minimised; a new monitor in windowed mode also marks the
// back-buffer width, as it may want another back buffer), the back-buffer size on a
// resize. Callers skip the notices their own settings application causes.
void Win32DevWindowReportPlacement(const Win32WindowNotify* notify, const GrDdiCallbacks& callbacks,
                                   uint32_t deviceIndex, uint32_t mode, CWin32Window* window,
                                   HMONITOR monitor);
