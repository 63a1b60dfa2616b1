// The real Direct3D 9 back end for tests (Wine's under Xvfb): the libraries bound and
// the entry set, and the one device a suite shares (a device per case costs seconds).
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Bind.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9Enum.h"
#include "Engine/Gr/GrDdiSend.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/Img/ImgStartup.h"

// Binds the system's libraries afresh and routes interface 1 to the back end.
inline void Dx9TestUseRealBackEnd() {
    if (!g_grDdiSmallPow2)
        GrStartup();
    ImgStartup();
    Dx9ApiTestClear();
    Dx9BindTestUnbind();
    Dx9BindTestSetLibraries(nullptr, nullptr, nullptr);
    IGrDdiSetEntry(DDI_INTERFACE_DX9, Dx9DdiExecute);
}

// A validated windowed device of cx × cy, or null when the display has none. With
// refusePure the pure device is refused, so the plain one answers state queries.
inline HGrDevice Dx9TestCreateSuiteDevice(uint32_t cx, uint32_t cy, bool refusePure) {
    Dx9TestUseRealBackEnd();
    if (!Dx9BindGetD3d() || !Dx9EnumGetCount())
        return nullptr;
    if (refusePure)
        Dx9ApiTestForce(DX9_API_CREATE_DEVICE, D3DERR_NOTAVAILABLE, 1);
    HGrDevice device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
    bool valid = false;
    if (device) {
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CX, cx);
        GrDeviceSetMetric(device, GR_MODE_WINDOWED, GR_METRIC_BACK_BUFFER_CY, cy);
        valid = GrDeviceValidate(device);
    }
    Dx9ApiTestClear();
    if (device && !valid) {
        HandleClose(device);
        device = nullptr;
    }
    return device;
}

inline void Dx9TestCloseSuiteDevice(HGrDevice& device) {
    if (device)
        HandleClose(device);
    device = nullptr;
    IGrDdiSetEntry(DDI_INTERFACE_DX9, nullptr);
}
