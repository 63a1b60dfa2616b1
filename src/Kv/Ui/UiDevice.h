// The UI's graphics device: the display-mode choice, the video devices known not to
// work, and the driver's fatal error. Game thread only.
#pragma once

#include <cstdint>

struct EventInfo;

// A row of a refusal table: the vendor's devices first..last (closed range).
struct UiDeviceRow {
    uint32_t vendor;
    uint32_t first;
    uint32_t last;
};

constexpr uint32_t UI_DEVICE_ALWAYS_REFUSED = 6;
constexpr uint32_t UI_DEVICE_REFUSED_ONCE = 15;
const UiDeviceRow* UiDeviceGetAlwaysRefused();
const UiDeviceRow* UiDeviceGetRefusedOnce();
bool UiDeviceIsListed(const UiDeviceRow* rows, uint32_t count, uint32_t vendor, uint32_t device);

// The full-screen size and refresh rate for the preferences and the modes the adapter
// offers; 800 x 600 at the default rate (0) in safe mode or when the size is not
// offered at 24 bits.
struct UiDisplayMode {
    uint32_t width;
    uint32_t height;
    uint32_t refresh;
};
struct UiOfferedMode {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    uint32_t refresh;
};
UiDisplayMode UiDeviceChooseMode(const UiOfferedMode* modes, uint32_t count, uint32_t prefWidth,
                                 uint32_t prefHeight, uint32_t prefRefresh, bool safeMode);

// The graphics driver's error event: the alert, the log line, the context closes.
void UiDeviceOnDriverError(const EventInfo* info, const void* payload);
