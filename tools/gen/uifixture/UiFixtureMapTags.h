// The world-map location tags' part of the placeholder archive: the art of the 58 tag image
// lists, each file at the size its list states (a file two lists share at the first one's),
// one colour per file so that a read-back pixel names its art.
#pragma once

#include "UiFixtureGen.h"

#include <cstdint>
#include <vector>

namespace uifix {

struct MapTagArt {
    uint32_t fileId;
    uint32_t width, height;
};
const std::vector<MapTagArt>& MapTagArts();
// The colour of an art's pixels.
uint32_t MapTagArtArgb(uint32_t fileId);
std::vector<File> MapTagFiles();

} // namespace uifix
