// What the device side calls of the drawing and buffer parts of the back end at
// creation, reset and end of frame.
#pragma once

#include "Engine/Gr/Dx9/Win32/Dx9Shader.h"

#include <cstdint>

struct Dx9Context;

// The draw selection record back to its template (after every creation or reset).
void Dx9DrawResetSelection(Dx9Context* context);
// Every vertex and index buffer (device reset and destruction).
void Dx9BufferReleaseAll(Dx9Context* context);
// The per-frame buffer upkeep.
void Dx9BufferEndFrame(Dx9Context* context);
// The cached vertex declarations (device reset and destruction).
void Dx9FvfReleaseDeclarations(Dx9Context* context);
// A Direct3D vertex-format word set on the device (the vertex-shader binding, when the
// format differs from the current one).
void Dx9SetVertexFormat(Dx9Context* context, uint32_t vertexFormat);
