#include "Engine/Gr/GrDebug.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrDev.h"

namespace {

class CGrDebug : public CHandleObject {
public:
    explicit CGrDebug(uint32_t mode) : m_mode(mode) {}
    uint32_t m_mode;
};

} // namespace

HHandle GrDebugCreate(uint32_t mode) {
    ASSERT_MSG(mode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    if (GrDeviceExists()) {
        auto packet = static_cast<DdiPerfHud*>(
            IGrDeviceAllocCommand(nullptr, GR_QUEUE_IDS, DdiPacketSize(uint32_t(sizeof(DdiPerfHud)))));
        packet->hdr.type = DDI_PERF_HUD;
        packet->show = mode == 1 ? 1 : 0;
    }
    if (mode < 2)
        return nullptr;
    return HandleCreate(new CGrDebug(mode), "HGrDebug", GR_DEBUG_KEY);
}

void GrDebugAdjustClear(HHandle object, uint32_t* flags, uint32_t* colour) {
    auto debug = static_cast<CGrDebug*>(HandleGet(object, GR_DEBUG_KEY));
    if (debug && debug->m_mode == 2) {
        *flags |= DDI_CLEAR_TARGET;
        *colour = GR_DEBUG_CLEAR_COLOR;
    }
}
