// Character creation's state bar: one marker per creation state, showing where the player
// is and which states lie behind, and jumping to a state when its marker is clicked. It
// also tells the pregame frame how to frame the 3-D model for each state. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CR_STATE_MARKERS = 6;
// Layout types of a marker; the bar uses type 1.
constexpr uint32_t LAYOUT_TYPES = 3;
constexpr uint32_t CR_STATE_LAYOUT_BAR = 1;
constexpr uint32_t CR_STATE_MARKER_STYLE = 256;
constexpr int32_t CR_STATE_MARKER_TEXT_STYLE = 8;
constexpr uint32_t CR_STATE_MARKER_OPTION = 16;
constexpr int32_t CR_STATE_LAYER = 1;
constexpr uint32_t CR_STATE_SOUND_CLICK = 175328;

// A marker: its image, its label and the strip behind the current one.
constexpr float CR_STATE_MARKER_SIZE = 32.0f;
constexpr int32_t CR_STATE_MARKER_CHILD_LABEL = 1;
constexpr uint32_t CR_STATE_LABEL_STYLE = 0x20300;
constexpr int32_t CR_STATE_LABEL_TEXT_STYLE = 7;
constexpr float CR_STATE_LABEL_DROP = 9.0f;
constexpr uint32_t CR_STATE_IMAGES_ART = 144533;
constexpr uint32_t CR_STATE_IMAGE_DONE = 1;
constexpr uint32_t CR_STATE_IMAGE_MARKER = 2;
constexpr uint32_t CR_STATE_STRIP_ART = 164424;
constexpr float CR_STATE_STRIP_EXTRA = 16.0f;
// Class message to a marker: the current state (a value in the parameter).
constexpr uint32_t CR_STATE_MARKER_MSG_STATE = FRAME_MSG_EX;

// The label text of a state's marker (0 past the states).
uint32_t CrStateLabelText(uint32_t state);
// The camera framing of the pregame model for a state: 4 -> 1, 3 -> 2, 5 -> 3, and 0..2
// -> 3 once 3, 4 or 5 has been seen (the latch, set here for good), else 0.
uint32_t CrStateFraming(uint32_t state, uint32_t* latch);

// Create parameter of a marker.
struct CrStateMarkerCreate {
    uint32_t index;
    uint32_t state;
    uint32_t layoutType;
};

// Create parameter: the CrContext.
int CrStateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CrStateMarkerFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Test seam: the click sound (null: the product's).
void CrStateTestSetSoundProc(void (*proc)(uint32_t art));
// What a marker knows, for tests: the state it was last told and its own.
struct CrStateMarkerView {
    uint32_t current;
    uint32_t state;
    uint32_t hover;
};
bool CrStateMarkerTestGet(FrameId marker, CrStateMarkerView* view);
