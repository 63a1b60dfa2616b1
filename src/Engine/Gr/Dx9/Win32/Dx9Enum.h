// The adapter list of the Direct3D 9 back end (one record per hardware adapter) and
// the display modes, answering the enumeration commands.
#pragma once

#include "Engine/Gr/Dx9/Dx9Adapter.h"
#include "Engine/Gr/GrDdi.h"

#include <d3d9.h>
#include <dxgi.h>

#include <cstdint>

// Rebuilds the list (every bind); the factory may be null.
void Dx9EnumAdapters(IDirect3D9* d3d, IDXGIFactory* factory);
void Dx9EnumFree();
uint32_t Dx9EnumGetCount();
// Copies a record; false past the end.
bool Dx9EnumGetAdapter(uint32_t index, Dx9Adapter* adapter);
// Compatibility flags, identity and texts of a record whose ordinal and type are set.
void Dx9CompatLookup(IDirect3D9* d3d, Dx9Adapter* adapter);

uint32_t Dx9EnumOnAdapters(DdiEnumAdapters* packet);
uint32_t Dx9EnumOnModes(DdiEnumModes* packet);
