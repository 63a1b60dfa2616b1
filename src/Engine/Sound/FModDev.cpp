// The mixer device. Its output layer is not built yet: until it comes, the device
// fails its Init (sound is then turned off) and otherwise behaves as the no-sound
// device.
#include "Engine/Sound/SndDevice.h"

const SndDevice* FModDevGetDevice() {
    static const SndDevice s_fmodDevice = *NullDevGetDevice();
    return &s_fmodDevice;
}
