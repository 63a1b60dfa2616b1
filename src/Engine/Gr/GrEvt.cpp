/*
 * Holds the event system's own duplicate of a graphics device handle, validated when set and
 * closed by the registered shutdown procedure.
 */
#include "Engine/Gr/GrEvt.h"

#include "Base/Rtl/Err.h"
#include "Engine/Event/EvtApi.h"

namespace {

HGrDevice s_grEvtDevice;

} // namespace

void EvtGrSetDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT_MSG(!s_grEvtDevice, "!s_grDevice");
    s_grEvtDevice = HandleDuplicate(device);
    EventSetShutdownProc(EvtGrShutdown);
    if (!GrDeviceValidate(s_grEvtDevice))
        ErrAssert("Failed to validate Gr device", __FILE__, __LINE__);
}

void EvtGrShutdown() {
    ASSERT_MSG(s_grEvtDevice, "s_grDevice");
    HGrDevice device = s_grEvtDevice;
    // Cleared before the close, so the static does not hold a closed handle.
    s_grEvtDevice = nullptr;
    HandleClose(device);
}
