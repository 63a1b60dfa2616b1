// Art that the game's screens add to frames: highlight borders, the banner, the
// marker, check and panel frame classes, and the textured quad of the start menu's
// icon. Game thread, inside frame messages.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t UI_ART_HIGHLIGHT = 0x0101E136;
constexpr uint32_t UI_ART_SELECTED = 0x0101E138;
constexpr uint32_t UI_ART_HIGHLIGHT_SELECTED = 0x0101E13A;
constexpr uint32_t UI_ART_BANNER = 0x01028549;
constexpr uint32_t UI_ART_MARKER = 0x0102F291;
constexpr uint32_t UI_ART_CHECK = 0x01025229;
constexpr uint32_t UI_ART_PANEL = 0x01028554;
constexpr uint32_t UI_ART_QUAD_LAYERS_MAX = 8;

void UiArtAddHighlight(FrameId frameId, const Rect2f& rect, bool highlighted, bool selected,
                       uint32_t layer, HGrModel* modelOut);
void UiArtAddBanner(FrameId frameId, const Rect2f& rect, uint32_t layer);
// The shared bar along a screen's bottom: the 256 x 64 bar art stretched over the
// frame's bottom 64 units, when the paint rebuilds the layer.
constexpr uint32_t UI_ART_HEADER = 164426;
void UiContentAddHeaderArt(FrameId frameId, const FramePaintDoneMsg& done, uint32_t layer);
int UiArtMarkerProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The bullet left of a text: the marker's art at the frame's left end, the text moved
// right past it by a left inset of 16.
int UiArtBulletProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiArtCheckProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiArtPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A w x h quad with n texture layers (1..UI_ART_QUAD_LAYERS_MAX); sizes and origins
// are per layer, in texture units.
HGrGeoset UiArtBuildQuad(Coord2f size, uint32_t layers, const Coord2f* texSizes,
                         const Coord2f* texOrigins);

// Test seam: the art calls reach the controls' content tap (UiCtlTestSetContentTap).
// The check class's image list while one of its frames exists, else null.
HFrameImageList UiArtTestGetCheckImageList();
