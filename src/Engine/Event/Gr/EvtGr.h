// The device that the event loop holds while its interactive context runs: bound once
// when the frame system starts, released when the interactive context is destroyed,
// whoever else still holds the device.
#pragma once

#include "Engine/Gr/GrDev.h"

// Keeps a reference of its own, registers the release with the event loop and applies
// the device's settings; fatal for a null device, a second binding or refused settings.
void EvtGrSetDevice(HGrDevice device);
// The event loop's shut-down procedure for the binding: drops the reference.
void EvtGrShutdown();
