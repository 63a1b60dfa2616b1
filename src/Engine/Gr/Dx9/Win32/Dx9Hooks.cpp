/*
 * Defines the draw-selection reset as an empty function.
 */
#include "Engine/Gr/Dx9/Win32/Dx9Hooks.h"

#include "Engine/Gr/Dx9/Win32/Dx9Api.h"
#include "Engine/Gr/Dx9/Win32/Dx9Ddi.h"

void Dx9DrawResetSelection(Dx9Context*) {}
