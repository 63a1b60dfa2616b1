// The quest flash: a small frame that plays an orange burst over its area once (about a
// second) and destroys itself. The compass and the score windows create it with a
// pointer to the float base size in pixels. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

constexpr uint32_t COMPASS_QUEST_EFFECT_FILE = 111831;
constexpr uint32_t COMPASS_QUEST_EFFECT_COLOR = 0xFF8019;
constexpr uint32_t COMPASS_QUEST_EFFECT_LAYER = 4;

struct CompassQuestEffect {
    float baseSize;
    FrameId frame;
    HGrModel model;
    float smoothTime;
    float value;
    float target;
    float velocity;
    float elapsed;
};

int CompassQuestEffectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The flash's alpha (0..216) after e seconds: in over 0.1 s, out from 0.9 s.
uint32_t CompassQuestEffectAlpha(float elapsed);
// One animation step of t seconds: spring, colour, group transforms; false when it ended.
bool CompassQuestEffectStep(CompassQuestEffect* effect, float seconds, const Coord2f& size);
