#include "Kv/Ui/UiArt.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/GrFvf.h"

void UiArtAddHighlight(FrameId /*frameId*/, const Rect2f& /*rect*/, bool /*highlighted*/,
                       bool /*selected*/, uint32_t /*layer*/, HGrModel* /*modelOut*/) {}
void UiArtAddBanner(FrameId /*frameId*/, const Rect2f& /*rect*/, uint32_t /*layer*/) {}
int UiArtMarkerProc(const FrameMsgHdr* /*hdr*/, const void* /*param*/, void* /*result*/) {
    return 0;
}
int UiArtCheckProc(const FrameMsgHdr* /*hdr*/, const void* /*param*/, void* /*result*/) {
    return 0;
}
int UiArtPanelProc(const FrameMsgHdr* /*hdr*/, const void* /*param*/, void* /*result*/) {
    return 0;
}
HGrGeoset UiArtBuildQuad(Coord2f size, uint32_t layers, const Coord2f* texSizes,
                         const Coord2f* texOrigins) {
    ASSERT_MSG(layers && layers <= UI_ART_QUAD_LAYERS_MAX, "layers && layers <= UI_ART_QUAD_LAYERS_MAX");
    // Corners top-left, top-right, bottom-left, bottom-right; each takes the layer's
    // origin plus its width in u on the right and its height in v at the bottom.
    constexpr float s_uiArtCorner[4][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}};
    constexpr uint32_t floats = 3 + 2 * UI_ART_QUAD_LAYERS_MAX;
    float vertices[4 * floats];
    float* out = vertices;
    for (const auto& corner : s_uiArtCorner) {
        *out++ = corner[0] * size.x;
        *out++ = corner[1] * size.y;
        *out++ = 0.0f;
        for (uint32_t layer = 0; layer < layers; ++layer) {
            *out++ = texOrigins[layer].x + corner[0] * texSizes[layer].x;
            *out++ = texOrigins[layer].y + (1.0f - corner[1]) * texSizes[layer].y;
        }
    }
    static constexpr uint16_t s_uiArtQuadIndices[6] = {0, 1, 2, 1, 3, 2};
    return GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORDS(layers), vertices, 6,
                          s_uiArtQuadIndices, 0);
}
