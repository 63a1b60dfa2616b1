// What the fuzz targets "random message stream -> a channel-0 game module's dispatch" share:
// the module's context in its slot, the text service and the frame system, the module's
// received rows on a private channel, and the stream cut into receives by its first byte,
// the module's state carried from one message to the next.
#pragma once

#include "FuzzCheck.h"
#include "MsgStreamFuzz.h"
#include "Kv/Comm/CommCli.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

struct FuzzGameModule {
    unsigned slot;
    PropCreateProc create;
    PropDestroyProc destroy;
    uint32_t channel; // private to the target
    const MsgRecvDef* (*recvDefs)(uint32_t* count);
};

// Once per process, before the module's own seams are armed.
inline bool FuzzGameModuleSetUp(const FuzzGameModule& module) {
    PropRegisterCreateProc(module.slot, module.create);
    PropRegisterDestroyProc(module.slot, module.destroy);
    TextStartup();
    PropContextSet(PropContextCreate(PROP_FLAG_INTERACTIVE));
    FrameInitialize();
    std::atexit([] {
        FrameShutdown();
        PropContext* context = PropContextGet();
        PropContextSet(nullptr);
        PropContextDestroy(context);
    });
    uint32_t count = 0;
    const MsgRecvDef* defs = module.recvDefs(&count);
    MsgChannelRegister(module.channel, nullptr, nullptr, 0, defs, count);
    return true;
}

// One input through a fresh module context: its first byte sets how the rest is cut into
// receives (0: one receive); `afterEach` (may be null) runs after every receive. False
// for an input to skip.
inline bool FuzzGameModuleRun(const FuzzGameModule& module, const uint8_t* data, size_t size,
                              void (*afterEach)()) {
    if (!size || size > (1u << 20))
        return false;
    const size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    module.destroy(PropGet(module.slot));
    PropSet(module.slot, module.create());
    const uint32_t error = FuzzMsgStreamFeed(module.channel, data, size, step, afterEach);
    FuzzCheck(error == FUZZ_STREAM_PARSED || error != 0);
    CommCliTestReset();   // the comm client's test view keeps what it was shown
    TextReleaseBuffers(); // the coded texts, as the UI's frame upkeep does
    return true;
}
