// The UI controls: frame procedures pushed onto a frame's class stack. Each control
// numbers its messages from FRAME_MSG_EX and its notifications from FRAME_NOTIFY_EX.
// Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct HandleRec;

// A control that takes the key focus on a left click and stops Tab.
constexpr uint32_t CTL_STYLE_TABSTOP = 0x1000;

// Lends the image control to the frame system, which cannot link the controls: the
// gamepad focus indicator is one. Call after FrameInitialize.
void CtlStartup();

// The base of the controls: draws nothing on a content rebuild and lets element
// requests through to the frame system's plain painter.
int CtlDefProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The image: a material shown as a quad of the client area.
enum : uint32_t {
    CTL_IMG_MSG_IMAGE_TO_FRAME = FRAME_MSG_EX,
    CTL_IMG_MSG_FRAME_TO_IMAGE,
    CTL_IMG_MSG_SET_IMAGE,
    CTL_IMG_MSG_SET_TEX_TRANSFORMS,
};
enum : uint32_t {
    CTL_IMG_NOTIFY_HOVER = FRAME_NOTIFY_EX,
    CTL_IMG_NOTIFY_MOUSE_DOWN,
    CTL_IMG_NOTIFY_DRAG_END,
};
// Styles: the whole image inside the frame, or the frame covered with the excess cropped
// on both sides or only on the far side from the texture origin; none stretches.
constexpr uint32_t CTL_IMG_STYLE_COVER = 0x2000;
constexpr uint32_t CTL_IMG_STYLE_COVER_ORIGIN = 0x4000;
constexpr uint32_t CTL_IMG_STYLE_FIT = 0x8000;
// The content layer the image draws in.
constexpr uint32_t CTL_IMG_LAYER = 5;

// CTL_IMG_MSG_SET_IMAGE and the optional create parameter.
struct CtlImgSetRecord {
    HandleRec* material;
    Coord2f texExtent;
    Coord2f texOrigin;
    Coord2f imageSize;
};
static_assert(sizeof(CtlImgSetRecord) == (sizeof(void*) == 8 ? 32 : 28));

// CTL_IMG_MSG_IMAGE_TO_FRAME and CTL_IMG_MSG_FRAME_TO_IMAGE.
struct CtlImgMapMsg {
    float x, y;
    Coord2f* out;
};

// One texture layer's transform: three rows of a 3 x 4 matrix.
struct CtlImgTexTransform {
    uint32_t layer;
    float rows[3][4];
};
static_assert(sizeof(CtlImgTexTransform) == 52);

struct CtlImgTexTransformsMsg {
    uint32_t count;
    const CtlImgTexTransform* records;
};

int CtlImgProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The frame keeps its own reference to the material (which may be null).
void CtlImgSetImage(FrameId frameId, HandleRec* material, Coord2f imageSize, Coord2f texExtent, Coord2f texOrigin);
