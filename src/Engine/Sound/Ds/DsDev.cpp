// The DirectSound device. Its output layer is not built yet: until it comes, the
// device fails its Init (sound is then turned off) and otherwise behaves as the
// no-sound device.
#include "Engine/Sound/SndDevice.h"

const SndDevice* DsDevGetDevice() {
    static const SndDevice s_dsDevice = *NullDevGetDevice();
    return &s_dsDevice;
}
