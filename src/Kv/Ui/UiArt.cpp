#include "Kv/Ui/UiArt.h"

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
HGrGeoset UiArtBuildQuad(Coord2f /*size*/, uint32_t /*layers*/, const Coord2f* /*texSizes*/,
                         const Coord2f* /*texOrigins*/) {
    return {};
}
