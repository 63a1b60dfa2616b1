// What the sound system needs of the machine: the system description, and the decode
// thread with its wake-up event.
#pragma once

#include <cstdint>

// The sound device's facts for the machine's system description (Windows only; the
// host build keeps nothing).
void SndOsSetInfo(const char* name, const char* vendor, uint32_t channels2d, uint32_t channels3d,
                  uint32_t eaxLevel);

// Starts the decode thread "DsDecodeThread" (above normal priority, COM initialised for
// it) running `proc`, with a fresh auto-reset wake-up event.
void SndOsThreadStart(void (*proc)());
// Sets the wake-up event (any thread).
void SndOsThreadWake();
// On the decode thread: waits for the event or the time-out (0xFFFFFFFF: none).
void SndOsThreadWait(uint32_t timeoutMs);
// Waits up to `timeoutMs` for the thread to end and frees our hold on it and the event;
// false when it had not ended (it is left running, detached).
bool SndOsThreadJoin(uint32_t timeoutMs);
