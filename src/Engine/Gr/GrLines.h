// Coloured line segments as one model. Back ends draw a triangle whose last two corners
// coincide as a line when the material's closing stage asks for wireframe fill, so each
// colour becomes dynasets of such triangles under a one-colour line material. The caller
// gives the bound, so that lines rebuilt every frame need no measuring. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

struct GrLineSegment {
    Coord3f from, to;
    uint32_t color; // ARGB
};

// Segments per dynaset: their two vertices each stay within the 16-bit indices.
constexpr uint32_t GR_LINES_PER_GEOMETRY = 0x8000;
// The layer flag that the stage builder carries into a pass's closing stage, where the
// back ends read it as wireframe fill.
constexpr uint32_t GR_TEXFLAG_WIREFRAME = 0x400000;

// One layer over the colour's texture, drawn as lines, both faces; blended when the
// colour is not opaque. A new handle.
HGrMaterial GrMaterialCreateLine(uint32_t color);
// A model with one submodel per colour, in the order the colours first appear (a colour
// with more than GR_LINES_PER_GEOMETRY segments takes several), each bounded by the box
// from boundMin to boundMax. Null for no segments. A new handle, placed by the caller
// like the shapes' models (GrModelSetWorldTransform).
HGrModel GrBuildLines(uint32_t count, const GrLineSegment segments[], const Coord3f& boundMin,
                      const Coord3f& boundMax);
