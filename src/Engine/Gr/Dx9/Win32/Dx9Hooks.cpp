#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"

#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"
#include "Engine/Gr/Dx9/Win32/Dx9State.h"

void Dx9DrawResetSelection(Dx9Context*) {}
void Dx9BufferReleaseAll(Dx9Context*) {}
void Dx9BufferEndFrame(Dx9Context*) {}
void Dx9FvfReleaseDeclarations(Dx9Context*) {}
void IDxShaderDestroyAll(Dx9Context*) {}
void IDxShaderResetStates(Dx9Context* context) {
    if (context->device)
        IDxStateReset(context);
}
