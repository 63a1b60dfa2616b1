// The world-map view's part of the placeholder archive: the cloud, overlay, marker and
// footprint arts, and the parchment and satellite tiles of a small and a large world, each
// tile its own colour. A third world lists tiles the archive lacks (the view's fallbacks).
#pragma once

#include "UiFixtureGen.h"

#include <cstdint>
#include <vector>

namespace uifix {

constexpr uint32_t MAP_VIEW_SMALL_WORLD = 1;   // 4 x 8 chunks, parchment 1 x 2, satellite 1 x 2
constexpr uint32_t MAP_VIEW_LARGE_WORLD = 2;   // 16 x 12 chunks, parchment 4 x 3, satellite 2 x 2
constexpr uint32_t MAP_VIEW_MISSING_WORLD = 3; // lists parchment and satellite files, none here
constexpr uint32_t MAP_VIEW_TILE_SIDE = 8;     // texels of a parchment or satellite file

struct MapViewArt {
    uint32_t fileId;
    uint32_t argb;
};
// The six arts of the view (clouds, overlay, markers, footprints), 16 x 16, one colour each.
const std::vector<MapViewArt>& MapViewArts();
constexpr uint32_t MAP_VIEW_ART_SIDE = 16;

// The colour of a parchment or satellite tile (row-major index) of the small or large world:
// every channel a value that 5- and 6-bit colour hold exactly, so DXT keeps it.
uint32_t MapViewParchmentArgb(uint32_t world, uint32_t tile);
uint32_t MapViewSatelliteArgb(uint32_t world, uint32_t tile);

// The arts and the two worlds' tiles, at the ids the worlds' lists name.
std::vector<File> MapViewFiles();

} // namespace uifix
