// The decode thread with its tasks, the reverb presets and the listener's environment.
#pragma once

#include "Engine/Sound/SndDevice.h"

#include <cstdint>

void SndDecodeThreadStart();
void SndDecodeThreadStop();
bool SndDecodeThreadIsRunning();
void SndDecodeCollect();
uint32_t SndDecodeGetTaskCount();
void SndFadeTaskCreate(SndDeviceSound* buffer, uint32_t fadeMs, int32_t baseMillibels);

void SndEnvironmentReset();
void SndEnvironmentUpdate();
void SndReverbStep();
void SndReverbPresetsFree();
// The preset file given last, empty when none.
const char16_t* SndReverbGetFilePath();
