// What the device side calls of the drawing, buffer and shader parts of the back end
// at creation, reset and end of frame. Stand-ins until those parts exist, so that the
// device already calls them at the right points.
#pragma once

struct Dx9Context;

// The draw selection record back to its template (after every creation or reset).
void Dx9DrawResetSelection(Dx9Context* context);
// Every vertex and index buffer (device reset and destruction).
void Dx9BufferReleaseAll(Dx9Context* context);
// The per-frame buffer upkeep.
void Dx9BufferEndFrame(Dx9Context* context);
// The cached vertex declarations (device reset and destruction).
void Dx9FvfReleaseDeclarations(Dx9Context* context);
// Every shader object and the shader cache.
void IDxShaderDestroyAll(Dx9Context* context);
// The state cache written to the device again (after a creation or reset); the shader
// cache and the constant shadows join it with their parts.
void IDxShaderResetStates(Dx9Context* context);
