/*
 * Keeps one duplicated device handle in a file-level variable, from EvtGrSetDevice until the
 * shut-down procedure registered there closes it.
 */
#include "Engine/Event/Gr/EvtGr.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtApi.h"

namespace {

HGrDevice s_evtGrDevice;

} // namespace

void EvtGrSetDevice(HGrDevice device) {
    ASSERT_MSG(device, "device");
    ASSERT_MSG(!s_evtGrDevice, "!s_grDevice");
    s_evtGrDevice = HandleDuplicate(device);
    EventSetShutdownProc(EvtGrShutdown);
    if (!GrDeviceValidate(s_evtGrDevice))
        ErrAssert("Failed to validate Gr device", __FILE__, __LINE__);
}

void EvtGrShutdown() {
    ASSERT_MSG(s_evtGrDevice, "s_grDevice");
    HGrDevice device = s_evtGrDevice;
    // Cleared before the close, so the variable never holds a closed handle.
    s_evtGrDevice = nullptr;
    HandleClose(device);
}
