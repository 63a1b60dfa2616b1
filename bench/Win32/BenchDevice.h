// Shared by the benchmarks on a Direct3D 9 device under Wine: whether the device still
// draws. A device whose display went away (Xvfb ended under the run) ends each frame at
// once, and its figures would read as a fast frame: such a run measured nothing.
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/GrDev.h"

#include <cstdio>

inline bool BenchDeviceAlive(HGrDevice device, const char* bench) {
    const CGrDevice* resolved = device ? IGrDeviceResolve(device) : nullptr;
    Dx9Context* context = resolved ? Dx9DdiTestGetContext(resolved->m_id) : nullptr;
    if (context && context->device && context->device->TestCooperativeLevel() == D3D_OK)
        return true;
    std::printf("%s: the Direct3D 9 device was lost during the run: nothing measured\n", bench);
    return false;
}
