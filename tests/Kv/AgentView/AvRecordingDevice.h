// A graphics device on the recording back end for agent-view tests whose models are
// bound to the current frustum. Made after the fixture's interactive context.
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <cstdint>

class CAvRecordingDevice {
public:
    CAvRecordingDevice() {
        TimeUseContextClock(); // the device asks the time
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        ImgStartup(); // the colour adjusters
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    }
    ~CAvRecordingDevice() { HandleClose(m_device); }
    CAvRecordingDevice(const CAvRecordingDevice&) = delete;
    CAvRecordingDevice& operator=(const CAvRecordingDevice&) = delete;

    CGrDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
};
