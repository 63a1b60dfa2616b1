// The DirectSound device's seams for tests (Windows only). The product never calls
// these: the device loads "dsound.dll" and creates the default device itself.
#pragma once

#if defined(_WIN32)

#include <windows.h>

#include <mmsystem.h>

#include <dsound.h>

#include <cstdint>

// Creation of the DirectSound object in place of the library's "DirectSoundCreate8"
// (null: the library's own). The library is still loaded for the enumeration.
using DsDevCreateProc = HRESULT(WINAPI*)(const GUID* device, IDirectSound8** out, IUnknown* outer);
void DsDevTestSetCreate(DsDevCreateProc create);

// The buffer-description size in use, the EAX property mode (0, 2 or 3) and the
// number of times the device report went to the crash report.
uint32_t DsDevTestGetDescBytes();
uint32_t DsDevTestGetEaxMode();
uint32_t DsDevTestGetReportCount();
const char* DsDevTestGetReport();
// Forgets the commit exceptions counted so far (they count for the process's life).
void DsDevTestResetCommitExceptions();

#endif
