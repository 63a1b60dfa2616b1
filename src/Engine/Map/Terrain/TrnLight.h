// The light value of every cell: how much the sun lights the ground around it, from
// the four triangles that meet at the cell.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/Terrain/TrnMapGrid.h"

#include <cstdint>

struct TrnTerrain;

// The light (0..255) of a sample of height h with its neighbours' heights, for the
// sun direction (cosA, 0, sinA).
uint8_t TrnLightValue(float h, float up, float left, float right, float down, float cosA,
                      float sinA);
// Appends the W x H light values of heights given in chunk order, in chunk order;
// neighbours beyond the terrain take the cell's own height.
void TrnLightGridCompute(uint32_t width, uint32_t height, float sunAngle, const float* heights,
                         TArray<uint8_t>* output);
// Recomputes the light grid over a sample rectangle (inside the (W + 1) x (H + 1)
// grid) from the height grid, with the terrain's sun direction.
void TrnLightGridUpdate(TrnTerrain* terrain, const MapGridRect& rect);
