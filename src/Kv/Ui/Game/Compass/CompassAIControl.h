// The arc of command buttons above the compass disc: the party-wide flag, heroes 1..3 and
// clear-all; its ring geometry, availability, hover, images and tooltips. The compass
// frame keeps the armed command and asks the arc to classify points. Game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t COMPASS_AI_BUTTONS = 4;
constexpr uint32_t COMPASS_AI_ARC_FILE = 256680;
// What a point on the ring selects: a button 0..3, the clear-all button, or nothing.
constexpr uint32_t COMPASS_AI_RING_CLEAR_ALL = 4;
constexpr uint32_t COMPASS_AI_RING_NONE = 8;
constexpr uint32_t COMPASS_AI_TIP_NONE = 7;

struct CompassAIControl {
    uint32_t hovered;
    uint32_t tipState;
    HFrameImageList buttons;
    bool clearHovered;
    float width, height;
    HGrModel model;
    FrameId frame;
};

struct CompassAIClass {
    uint32_t command; // 8: none
    bool clearAll;
    bool unavailable;
};

CompassAIControl* CompassAIControlCreate(FrameId frame, const Coord2f& size, HFrameImageList buttons);
void CompassAIControlResize(CompassAIControl* arc, const Coord2f& size);
void CompassAIControlDestroy(CompassAIControl* arc);
void CompassAIControlAddContent(CompassAIControl* arc, FrameId frame);
void CompassAIControlLeave(CompassAIControl* arc);
void CompassAIControlHover(CompassAIControl* arc, const Coord2f& point);
bool CompassAIControlHitTest(const CompassAIControl* arc, const Coord2f& point);
CompassAIClass CompassAIControlClassify(const CompassAIControl* arc, const Coord2f& point);

// The ring's target under the point of an arc of the size (before availability).
uint32_t CompassAIRingTarget(float width, float height, const Coord2f& point);
// Command c can be given now.
bool CompassAIIsAvailable(uint32_t command);
// Some command's flag is placed (asked of the compass frame).
bool CompassAIAnyFlagPlaced(FrameId compass);
// The image index of button c in its state.
uint32_t CompassAIButtonImage(uint32_t c, bool available, bool hovered, bool armed, bool placed);
