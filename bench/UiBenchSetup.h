// Shared by the UI benchmarks: the frame system of a game thread on a device the caller
// made (a real one, or one whose back end accepts every packet so that only our CPU
// counts), over preferences at their defaults (nothing read or written), with one font
// and one text style.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"
#include "Engine/Text/Text.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"

#include <cstdint>

struct UiBenchSession {
    PropContext* context = nullptr;
    HGrDevice device = nullptr;
    void (*closeDevice)(HGrDevice& device) = nullptr;
};

// A windowed device whose back end accepts every packet; UiBenchStop closes it.
inline HGrDevice UiBenchAcceptAllDevice(UiBenchSession& session) {
    IGrDdiSetSendHook([](void*, uint32_t, uint32_t, uint32_t, void*) -> uint32_t { return DDI_RESULT_OK; },
                      nullptr);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    GrDeviceSetMode(device, GR_MODE_WINDOWED);
    session.closeDevice = [](HGrDevice& made) {
        HandleClose(made);
        made = nullptr;
        IGrDdiSetSendHook(nullptr, nullptr);
    };
    return device;
}

// Preferences without a file or timers and with a fixed clock, so a bench times the frames
// alone.
inline void UiBenchSetPrefSeams() {
    static PrefTestSeams seams;
    seams = {};
    seams.nowMs = [] { return 1000u; };
    seams.timerSet = [](float, EventHandler, uint32_t) {};
    seams.timerKill = [](EventHandler, uint32_t) {};
    seams.loadLocal = [](void*) { return false; };
    seams.saveLocal = [](void*) { return true; };
    PrefTestSetSeams(&seams);
}

// The device first: a real one binds the system's libraries, which the text service and
// the thread's context must not see half made.
inline void UiBenchStart(UiBenchSession& session, HGrDevice device, uint32_t width, uint32_t height) {
    session.device = device;
    TextStartup();
    session.context = PropContextCreate(PROP_FLAG_INTERACTIVE);
    PropContextSet(session.context);
    TimeUseContextClock();
    TimeSetRealTime(0, 0x01DA0000, 5000);
    ImgStartup();
    GrDeviceSetCurrent(device);
    UiBenchSetPrefSeams();
    ParamReset();
    PrefInitialize();
    FrameInitialize();
    FrameComputeScale(width, height);
    const char16_t* none = nullptr;
    FrameFontRegister(0, 0, 0, 0, {18, 21}, 0, &none, nullptr);
    FrameTextStyleRegister(0, 0, 0, 0xFFFFFFFF, nullptr);
}

// The device closes before the thread's context ends: its end may still ask the text service.
inline void UiBenchStop(UiBenchSession& session) {
    FrameShutdown();
    FrameTextStyleReset();
    FrameFontReset();
    PrefTestReset();
    PrefTestSetSeams(nullptr);
    if (session.closeDevice)
        session.closeDevice(session.device);
    TimeUseSystemClock();
    PropContextSet(nullptr);
    PropContextDestroy(session.context);
    session.context = nullptr;
}
