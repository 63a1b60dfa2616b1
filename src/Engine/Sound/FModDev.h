// The mixer device's kit and its seams for tests (Windows only). The device loads
// the mixer kit from the program's folder at its first Init; the tests load the same
// module to put it in test mode.
#pragma once

#if defined(_WIN32)

#include <cstdint>

// The kit's file, beside the program.
constexpr char16_t FMOD_DEV_KIT_FILE[] = u"KvMixKit.dll";

// Zero-filled block used as the data of sounds created without any: 8 s of 16-bit
// stereo at 44,100 Hz.
constexpr uint32_t FMOD_DEV_SCRATCH_BYTES = 1411200;

// Number of times the device report went to the crash report, and its text.
uint32_t FModDevTestGetReportCount();
const char* FModDevTestGetReport();
// Lets the next Init write the report again, as at program start.
void FModDevTestForgetReport();
// The 3-D settings in use: rolloff, minimum scale, maximum scale, default distance.
void FModDevTestGet3dSettings(float settings[4]);

#endif
