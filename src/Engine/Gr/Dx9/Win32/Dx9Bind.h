// The run-time binding of Direct3D 9: "d3d9.dll" and its IDirect3D9, and "dxgi.dll"
// with its factory when the system has it. Bound by the first device (counted) or by
// a command that needs Direct3D without a device (not counted); unbound when the last
// counted device goes. Every bind builds the adapter list again.
#pragma once

#include <d3d9.h>

#include <cstdint>

// Binds when not bound and counts one device; false when Direct3D 9 is unavailable.
bool Dx9BindAddRef();
// Drops one device; the last unbinds. Fatal ("m_refCount") with none counted.
void Dx9BindRelease();
// Binds on demand without counting; null when Direct3D 9 is unavailable.
IDirect3D9* Dx9BindGetD3d();
uint32_t Dx9BindGetRefCount();
// The DirectDraw library the video-memory query loads.
const char* Dx9BindGetDirectDrawName();

// Test seams (never armed by the product): the three library names (null: the
// system's), which also forget that DXGI was found missing; and unbinding while no
// device is counted.
void Dx9BindTestSetLibraries(const char* d3d9, const char* dxgi, const char* ddraw);
void Dx9BindTestUnbind();
