/*
 * Creates the graphics device and finds a display mode that it accepts. The modes offered by the
 * adapter are grouped by size and depth, the preferred one is picked from them, and the
 * preferences are written into the device's windowed and full-screen metrics. Validation then runs
 * through full screen, a window and a list of plain modes until one passes. The file also supplies
 * two tables of device ranges with their lookup, and the handler for a driver error.
 */
#include "Kv/Ui/UiDevice.h"

#include "Kv/Ui/UiAlert.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

namespace {

// The size comes from the header constant that callers can pass as the row count, so change both
// together: too few rows here would leave zeroed ones at the end.
const UiDeviceRow s_uiDeviceAlways[UI_DEVICE_ALWAYS_REFUSED] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};

const UiDeviceRow s_uiDeviceOnce[UI_DEVICE_REFUSED_ONCE] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57},
    {0x1002, 0x5159, 0x515A}, {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157},
    {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A}, {0x8086, 0x1132, 0x1132},
    {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

// The full-screen colour depth the UI asks for.
constexpr uint32_t UI_DEVICE_BITS = 24;
constexpr uint32_t UI_DEVICE_SAFE_CX = 800;
constexpr uint32_t UI_DEVICE_SAFE_CY = 600;
// More modes than any adapter lists: a back end that never ends its list cannot hang the
// start.
constexpr uint32_t UI_DEVICE_MODES_MAX = 1024;

// Depth is part of the key, so 1024 x 768 at 16 and at 32 bits are two records, each with its own
// refresh rates.
struct UiModeKey {
    uint32_t width;
    uint32_t height;
    uint32_t bits;
    bool operator==(const UiModeKey& other) const {
        return width == other.width && height == other.height && bits == other.bits;
    }
};

// A size and depth with the refresh rates offered for it, ascending, no duplicates.
struct UiModeRecord : public THashKeyVal<UiModeKey> {
    THashLink<UiModeRecord> m_link;
    TArray<uint32_t> m_refresh;
};
using UiModeTable = THash<UiModeRecord, THashKeyVal<UiModeKey>>;

// Finds or creates the record for the mode, then inserts the rate in order. With rates 60 and 85,
// adding 75 stops at index 1, grows the array by one, moves 85 up and writes 75 between them.
void UiModeTableAdd(UiModeTable* table, const UiOfferedMode& mode) {
    THashKeyVal<UiModeKey> key(UiModeKey{mode.width, mode.height, mode.bits});
    UiModeRecord* record = table->Find(key);
    if (!record) {
        record = new UiModeRecord;
        record->SetValue(key.GetValue());
        table->Add(record);
    }
    TArray<uint32_t>& rates = record->m_refresh;
    uint32_t at = 0;
    while (at < rates.Count() && rates[at] < mode.refresh)
        ++at;
    // A rate already present leaves before the array grows, which keeps the list free of
    // duplicates.
    if (at < rates.Count() && rates[at] == mode.refresh)
        return;
    rates.Add(0u);
    // Runs from the end downwards, so that no rate is overwritten before it has been moved.
    for (uint32_t i = rates.Count() - 1; i > at; --i)
        rates[i] = rates[i - 1];
    rates[at] = mode.refresh;
}

void UiModeTableFree(UiModeTable* table) {
    // The head is read anew on each pass. A record is removed before its delete because its table
    // link lies inside it.
    while (UiModeRecord* record = table->Head()) {
        table->Remove(record);
        delete record;
    }
}

// The device keeps separate metrics for windowed and full-screen mode, so a setting common to both
// is written twice.
void UiDeviceSetBoth(HGrDevice device, uint32_t metric, uint32_t value) {
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, metric, value);
}

// Expects the device to be in full-screen mode already. The three metrics stay set after a
// failure, and the next try overwrites them all.
bool UiDeviceTryFullscreen(HGrDevice device, uint32_t width, uint32_t height, uint32_t bits) {
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, width);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY, height);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, bits);
    return GrDeviceValidate(device);
}

} // namespace

const UiDeviceRow* UiDeviceGetAlwaysRefused() {
    return s_uiDeviceAlways;
}

const UiDeviceRow* UiDeviceGetRefusedOnce() {
    return s_uiDeviceOnce;
}

// Both ends of a range count: 0x0028 and 0x002D both match the row 0x0028 to 0x002D. The count
// must not exceed the length of the table.
bool UiDeviceIsListed(const UiDeviceRow* rows, uint32_t count, uint32_t vendor, uint32_t device) {
    for (uint32_t i = 0; i < count; ++i) {
        if (rows[i].vendor == vendor && device >= rows[i].first && device <= rows[i].last)
            return true;
    }
    return false;
}

// The preferred size needs an entry at UI_DEVICE_BITS; one offered only at 32 bits gives 800 x
// 600. If the size is found with rates 60 and 85 but the preference is 75, the size is kept and
// the refresh is 0.
UiDisplayMode UiDeviceChooseMode(const UiOfferedMode* modes, uint32_t count, uint32_t prefWidth,
                                 uint32_t prefHeight, uint32_t prefRefresh, bool safeMode) {
    UiModeTable table(LinkOffset<UiModeRecord>(&UiModeRecord::m_link));
    for (uint32_t i = 0; i < count; ++i)
        UiModeTableAdd(&table, modes[i]);
    UiDisplayMode chosen = {UI_DEVICE_SAFE_CX, UI_DEVICE_SAFE_CY, 0};
    const UiModeRecord* record =
        table.Find(THashKeyVal<UiModeKey>(UiModeKey{prefWidth, prefHeight, UI_DEVICE_BITS}));
    if (record && !safeMode) {
        chosen = {prefWidth, prefHeight, 0};
        for (uint32_t i = 0; i < record->m_refresh.Count(); ++i) {
            if (record->m_refresh[i] == prefRefresh)
                chosen.refresh = prefRefresh;
        }
    }
    // The records were allocated by UiModeTableAdd and must be freed by hand. The result holds
    // copies, so it does not depend on them.
    UiModeTableFree(&table);
    return chosen;
}

// On false the output may still hold a device: it is null only if creation itself failed. When
// every mode is refused the device is handed back and is not destroyed here.
bool UiCreateDevice(HGrDevice* deviceOut, bool safeMode) {
    *deviceOut = nullptr;
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_CHOOSE, 0, nullptr);
    if (!device)
        return false;
    *deviceOut = device;
    TArray<UiOfferedMode> offered;
    // The device was created with DDI_INTERFACE_CHOOSE, so the interface actually in use is asked
    // for before its modes are listed.
    uint32_t interfaceId = GrDeviceGetInterface(device);
    for (uint32_t index = 0; index < UI_DEVICE_MODES_MAX; ++index) {
        UiOfferedMode mode = {};
        if (!GrDeviceEnumModes(interfaceId, 0, index, &mode.width, &mode.height, &mode.bits,
                               &mode.refresh))
            break;
        offered.Add(mode);
    }
    UiDisplayMode full = UiDeviceChooseMode(
        offered.Ptr(), offered.Count(), PrefGetValue(PREF_VALUE_SCREEN_SIZE_X),
        PrefGetValue(PREF_VALUE_SCREEN_SIZE_Y), PrefGetValue(PREF_VALUE_REFRESH), safeMode);

    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X, PrefGetValue(PREF_VALUE_WINDOW_POS_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y, PrefGetValue(PREF_VALUE_WINDOW_POS_Y));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX,
                      PrefGetValue(PREF_VALUE_WINDOW_SIZE_X));
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY,
                      PrefGetValue(PREF_VALUE_WINDOW_SIZE_Y));
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, full.width);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY, full.height);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, full.refresh);
    // Must be the same depth that UiDeviceChooseMode searched for, or the chosen size and rate
    // might not be offered.
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_COLOR_BITS, UI_DEVICE_BITS);
    UiDeviceSetBoth(device, GR_METRIC_GAMMA, PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA));
    UiDeviceSetBoth(device, GR_METRIC_VSYNC, PrefGetFlag(PREF_FLAG_VERTICAL_SYNC));
    UiDeviceSetBoth(device, GR_METRIC_ANTIALIAS, uint32_t(PrefGetEnum(PREF_ENUM_MULTI_SAMPLE)));
    UiDeviceSetBoth(device, GR_METRIC_SHADER_QUALITY, uint32_t(PrefGetEnum(PREF_ENUM_SHADER_QUALITY)));
    UiDeviceSetBoth(device, GR_METRIC_HIGH_QUALITY_FILTER, PrefGetValue(PREF_VALUE_TEX_FILTER_MODE));
    GrDeviceSetTitle(device, u"Quorvast");

    bool windowed = PrefGetFlag(PREF_FLAG_WINDOWED) || ParamGetFlag(PARAM_FLAG_WINDOWED);
    // PARAM_FLAG_MCE tries full screen even when a window is preferred. If full screen fails
    // validation, control goes on to the window.
    if (ParamGetFlag(PARAM_FLAG_MCE) || !windowed) {
        GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
        if (GrDeviceValidate(device))
            return true;
    }
    // The borderless full-screen window of older settings is kept once as its style.
    if (PrefGetFlag(PREF_FLAG_WINDOWED_FULLSCREEN)) {
        // Stored before the style is read just below, so the converted value already applies to
        // this start.
        PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, 2);
        PrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0);
    }
    GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE,
                      PrefGetValue(PREF_VALUE_SCREEN_BORDERLESS));
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    if (GrDeviceValidate(device))
        return true;

    // Last resort after both modes have failed: antialiasing is off and the refresh rate is back
    // at the default, so fewer demands can cause a refusal.
    UiDeviceSetBoth(device, GR_METRIC_ANTIALIAS, 0);
    GrDeviceSetMode(device, GR_MODE_FULLSCREEN);
    GrDeviceSetMetric(device, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, 0);
    static const UiOfferedMode s_fallback[] = {
        {1024, 768, 32, 0}, {1024, 768, 16, 0}, {800, 600, 32, 0}, {800, 600, 16, 0}, {640, 480, 16, 0},
    };
    // Sizes go from large to small, with 32 bits before 16 where both are listed. The first mode
    // accepted stays set in the device.
    for (const UiOfferedMode& mode : s_fallback) {
        if (UiDeviceTryFullscreen(device, mode.width, mode.height, mode.bits))
            return true;
    }
    return false;
}

// Needs neither the event info nor the payload. The event context is closed last, after the alert
// and the log line.
void UiDeviceOnDriverError(const EventInfo*, const void*) {
    UiAlertDriverError();
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    EventContextClose();
}
