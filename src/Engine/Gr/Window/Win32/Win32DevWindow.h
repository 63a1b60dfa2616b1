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
