// Self-update: a new program image is written beside the program under a
// temporary name (".tmp", else ".000", ".001", ...) and started; that copy writes
// itself over the ".exe" and starts it; the ".exe" removes the copies. The mutex
// "HM-Mutex-OsPatch" hands the turn from one process to the next.
#pragma once

#include <cstdint>

// Writes the image (bytes > 0) next to `path` (an existing file, else the program)
// and starts it with the current arguments (and " -image"). An image is started only
// when its Authenticode signature verifies and names the publisher of
// OsPatchSetPublisher. Every failure is fatal. The mutex stays held: the caller ends
// the process.
void OsPatchExecute(const void* image, uint32_t bytes, const char16_t* path, bool imageFlag);
// The first self-update step of start-up. False: a replacement was started and this
// process must end now.
bool OsPatchCheck();
// Clears the read-only attribute, writes the file (an open file is moved aside once,
// sharing violations are retried within retryMs). The file keeps the access list it
// inherits from its folder.
bool OsPatchWriteFile(const char16_t* path, const void* data, uint32_t bytes, uint32_t retryMs);
// Starts the program file with the current arguments (and " -image").
bool OsPatchRun(const char16_t* path, bool imageFlag);
// Whether the file carries a valid Authenticode signature whose signer's name is the
// publisher's.
bool OsPatchVerifyImage(const char16_t* path);
// The signer name that new program images must carry (a setting; default "Hollowmere").
void OsPatchSetPublisher(const char16_t* name);
// Starts the program file again with the "runas" verb and this process's arguments.
bool OsPatchRunElevated(const char16_t* path);
void OsLaunchMediaCenter();
