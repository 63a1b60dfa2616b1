#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"

#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"

void Dx9DrawResetSelection(Dx9Context*) {}
void Dx9BufferReleaseAll(Dx9Context*) {}
void Dx9BufferEndFrame(Dx9Context*) {}
void Dx9FvfReleaseDeclarations(Dx9Context*) {}

void Dx9SetVertexFormat(Dx9Context* context, uint32_t vertexFormat) {
    // Formats with the tangent-frame bits need declarations, which come with the buffers.
    if (vertexFormat & (DX9_FVF_TANGENT | DX9_FVF_BITANGENT | DX9_FVF_TANGENT_FRAME))
        return;
    IDxShaderCountCall();
    DX9_CHECK(context->device->SetFVF(vertexFormat));
}
