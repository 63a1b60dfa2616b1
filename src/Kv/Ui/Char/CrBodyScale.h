// Character creation's body-scale panel (state 4): a vertical slider for the character's
// height drawn beside the 3-D model, following the model's height on screen, over a track
// whose texture sways sideways. The rules it follows are pure and come first; the frame
// procedure after them. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children.
enum : int32_t {
    CR_BODY_SCALE_CHILD_LABEL,
    CR_BODY_SCALE_CHILD_SLIDER,
    CR_BODY_SCALE_CHILD_MARKER,
};
constexpr uint32_t CR_BODY_SCALE_LABEL_STYLE = 0x24000;
constexpr uint32_t CR_BODY_SCALE_LABEL_TEXT = 418;
constexpr uint32_t CR_BODY_SCALE_SLIDER_STYLE = 0x2000;
constexpr int32_t CR_BODY_SCALE_MIN = -8;
constexpr int32_t CR_BODY_SCALE_MAX = 7;
constexpr uint32_t CR_BODY_SCALE_SOUND_MOVED = 175332;
constexpr uint32_t CR_BODY_SCALE_MARKER_ART = 164463;
constexpr uint32_t CR_BODY_SCALE_TRACK_ART = 164459;
constexpr uint32_t CR_BODY_SCALE_PANEL_ART = 164461;
constexpr float CR_BODY_SCALE_FADE_SECONDS = 1.0f;
// Class messages: to the panel, the slider's track model (HGrModel, a reference the panel
// keeps); to the slider, the value (as the engine slider takes it).
constexpr uint32_t CR_BODY_SCALE_MSG_TRACK = FRAME_MSG_EX + 1;

// The height field of the appearance word as the slider's value: 4-bit two's complement.
int32_t CrBodyScaleValue(uint32_t heightField);
// The model is out of sight (or absent): the slider hides.
bool CrBodyScaleHidden(float top, float bottom);
// The slider follows the model only when its bottom moved by more than 10 % or the slider
// has (nearly) faded out.
bool CrBodyScaleFollows(float lastBottom, float bottom, float sliderOpacity);

// Where the slider, its marker and its label go for the model's top and bottom in parent
// coordinates, beside a root of the given width.
struct CrBodyScalePlacement {
    Coord2f sliderPos, sliderSize;
    Coord2f markerPos, markerSize;
    Coord2f labelPos;
};
CrBodyScalePlacement CrBodyScalePlace(float yt, float yb, float rootWidth);

// The track: two quads over the slider's content rectangle; the last 87 units show the
// texture's right end unstretched. Each vertex {x, y, u, v}.
constexpr float CR_BODY_SCALE_TRACK_END = 87.0f;
constexpr uint32_t CR_BODY_SCALE_TRACK_VERTICES = 6;
constexpr uint32_t CR_BODY_SCALE_TRACK_INDICES = 12;
extern const uint16_t CR_BODY_SCALE_TRACK_TRIANGLES[CR_BODY_SCALE_TRACK_INDICES];
void CrBodyScaleTrack(const Rect2f& content, float out[CR_BODY_SCALE_TRACK_VERTICES][4]);
// The track texture's sideways shift after t seconds.
float CrBodyScaleSway(float seconds);

// Create parameter: the CrContext.
int CrBodyScaleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The slider child: the engine slider that builds the track model when it paints.
int CrBodyScaleSliderProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Test seams: the sounds (null: the product's); the last top and bottom, animation time.
void CrBodyScaleTestSetSoundProc(void (*proc)(uint32_t art));
struct CrBodyScaleView {
    float lastTop, lastBottom;
    float time;
    uint32_t hasTrack;
};
bool CrBodyScaleTestGet(FrameId panel, CrBodyScaleView* view);
