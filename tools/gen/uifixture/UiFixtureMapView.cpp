#include "UiFixtureMapView.h"

#include "Base/Rtl/File.h"
#include "Kv/Const/ConstWorld.h"

namespace uifix {

namespace {

// 5-bit levels 0, 8, 16, 31 and 6-bit levels 0, 16, 32, 63 expanded to 8 bits.
constexpr uint8_t UIFIX_MAP_VIEW_RB[4] = {0x00, 0x42, 0x84, 0xFF};
constexpr uint8_t UIFIX_MAP_VIEW_G[4] = {0x00, 0x41, 0x82, 0xFF};

uint32_t UiFixMapViewArgb(uint32_t code) {
    return 0xFF000000u | uint32_t(UIFIX_MAP_VIEW_RB[code & 3]) << 16 |
           uint32_t(UIFIX_MAP_VIEW_G[(code >> 2) & 3]) << 8 | UIFIX_MAP_VIEW_RB[(code >> 4) & 3];
}

void UiFixMapViewTiles(uint32_t world, bool satellite, std::vector<File>* files) {
    const ConstWorldData* data = ConstWorldGetData(world);
    const uint32_t cols = satellite ? data->satelliteCX : data->parchmentCX;
    const uint32_t rows = satellite ? data->satelliteCY : data->parchmentCY;
    for (uint32_t r = 0; r < rows; ++r) {
        for (uint32_t c = 0; c < cols; ++c) {
            const char16_t* name = satellite ? ConstWorldMapGetSatelliteFile(world, {c, r})
                                             : ConstWorldMapGetParchmentFile(world, {c, r});
            if (!name)
                continue;
            const uint32_t tile = r * cols + c;
            File file;
            file.fileId = ExtractArchiveFileId(name, &file.stream);
            file.bytes = MakeBmp(MAP_VIEW_TILE_SIDE, MAP_VIEW_TILE_SIDE,
                                 satellite ? MapViewSatelliteArgb(world, tile)
                                           : MapViewParchmentArgb(world, tile));
            files->push_back(file);
        }
    }
}

} // namespace

// The overlay darkens what lies under it by its texture: black leaves the map as it is.
const std::vector<MapViewArt>& MapViewArts() {
    static const std::vector<MapViewArt> s_arts = {
        {78881, 0xFFFFFFFF}, {78880, 0xFFC0C0C0},  {72304, 0xFFA0A0A0},
        {72168, 0xFF000000}, {111829, 0xFFFF2020}, {66630, 0xFF202020},
    };
    return s_arts;
}

// Parchment codes count up from 1 and satellite codes down from 63 so that no two tiles
// of one world share a colour (the large world has 12 parchment and 4 satellite tiles).
uint32_t MapViewParchmentArgb(uint32_t world, uint32_t tile) {
    return UiFixMapViewArgb((1 + tile + (world == MAP_VIEW_LARGE_WORLD ? 16 : 0)) & 63);
}

uint32_t MapViewSatelliteArgb(uint32_t world, uint32_t tile) {
    return UiFixMapViewArgb((63 - tile - (world == MAP_VIEW_LARGE_WORLD ? 8 : 0)) & 63);
}

std::vector<File> MapViewFiles() {
    std::vector<File> files;
    for (const MapViewArt& art : MapViewArts()) {
        File file;
        file.fileId = art.fileId;
        file.bytes = MakeBmp(MAP_VIEW_ART_SIDE, MAP_VIEW_ART_SIDE, art.argb);
        files.push_back(file);
    }
    for (uint32_t world : {MAP_VIEW_SMALL_WORLD, MAP_VIEW_LARGE_WORLD}) {
        UiFixMapViewTiles(world, false, &files);
        UiFixMapViewTiles(world, true, &files);
    }
    return files;
}

} // namespace uifix
