// fuzz-libs: GameModules Map
// A stream of game-server bytes through the unpacker into the cinematic client's
// handlers, the client's state carried from one message to the next (downloads, tokens,
// tracks, finishes); each input ends with a bounded run of frames and the reset. The
// first byte sets how the rest is cut into receives. Server data never stops the
// program: messages that need a script without one are dropped.
#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Cinematic/Cli/CiCliContext.h"
#include "Kv/Cinematic/Cli/CiCliMsg.h"
#include "Kv/Cinematic/Cli/CiCliScript.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <cstdint>
#include <cstdlib>

namespace {

constexpr uint32_t FUZZ_CI_CHANNEL = 0x65;

int FuzzCiDispatchCameraProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CAMERA_GET_VIEW) {
        auto* view = static_cast<const CinematicCameraView*>(param);
        *view->position = {0, 300, -100};
        *view->lookAt = {0, 0, 0};
        *view->fov = 1;
    }
    return FrameDefProc(hdr, param, result);
}

void FuzzCiDispatchSend(const uintptr_t*, uint32_t) {}

bool FuzzCiDispatchSetUp() {
    TextStartup();
    AgentContextRegister();
    PropRegisterCreateProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextCreate);
    PropRegisterDestroyProc(PROP_SLOT_CINEMATIC_CLI, CinematicCliContextDestroy);
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    TimeSetRealTime(0x12345678, 0x01d00000, 1000);
    FrameInitialize();
    const FrameId frame = FrameCreate(0, 0, 0, FuzzCiDispatchCameraProc, nullptr, nullptr);
    FrameSubscribe(frame, UI_MSG_CAMERA_GET_VIEW);
    CinematicCliTestSetSend(FuzzCiDispatchSend);
    std::atexit([] {
        CinematicCliReset();
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    uint32_t count = 0;
    const MsgRecvDef* defs = CinematicMsgGetRecvDefs(&count);
    MsgChannelRegister(FUZZ_CI_CHANNEL, nullptr, nullptr, 0, defs, count);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_fuzzCiDispatchReady = FuzzCiDispatchSetUp();
    if (!size || !s_fuzzCiDispatchReady || size > (1u << 20))
        return 0;
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    const uint32_t error = FuzzMsgStreamFeed(FUZZ_CI_CHANNEL, data, size, step);
    FuzzCheck(error == FUZZ_STREAM_PARSED || error != 0);
    for (uint32_t frame = 0; frame < 200 && CinematicCliIsRunning(); ++frame) {
        Coord3f position, lookAt;
        float fov = 0;
        uint32_t flags = 0;
        CinematicCliUpdate(0.25f, &position, &lookAt, &fov, &flags);
        FuzzCheck(!(flags & ~3u));
        if (CinematicScript* script = ICiCliGet()->script)
            FuzzCheck(script->EventCount() <= CINE_EVENT_LIMIT);
    }
    CinematicCliReset();
    FuzzCheck(!CinematicCliIsRunning() && !ICiCliGet()->bytes.Count());
    return 0;
}
