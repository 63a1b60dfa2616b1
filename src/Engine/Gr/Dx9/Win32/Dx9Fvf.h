// Core vertex-format words as Direct3D vertex formats, and the declarations for the
// formats with this back end's own tangent bits.
#pragma once

#include <d3d9.h>

#include <cstdint>

struct Dx9Context;

uint32_t Dx9FvfFromGr(uint32_t grfvf);
// Elements of the declaration of `fvf` (end marker included); returns their count.
uint32_t Dx9FvfBuildDeclaration(uint32_t fvf, D3DVERTEXELEMENT9* elements, uint32_t capacity);
