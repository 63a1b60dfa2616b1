// Streaks: fading ribbons trailing two attachment points of a moving model (a swung
// blade). The trail is laid on a curve through the last three pairs of points, a few
// segments per frame at the class's rate, each fading out over the class's fade time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

#include <cstdint>

constexpr uint32_t STREAK_CLASSES = 22;
constexpr uint32_t STREAK_POINT_KEY = 0x5D820664;
constexpr uint32_t STREAK_VERTICES_PER_SEGMENT = 6;
constexpr uint32_t STREAK_FVF = 0x109; // position, ARGB colour, one texture pair

struct AvStreakVertex {
    Coord3f position;
    uint32_t color; // only the alpha byte is written
    float u, v;
};
static_assert(sizeof(AvStreakVertex) == 24);

// A class row read as {segment count, fade seconds, texture file id (0 none), hue,
// saturation, value, alpha}.
struct AvStreakClass {
    uint32_t segmentCount;
    float fadeTime;
    uint32_t textureFileId;
    int8_t hue, saturation, value;
    uint8_t alpha;
};
AvStreakClass AvStreakGetClass(uint32_t streakClass);

// The class's colour bytes as material adjustments: a negative hue byte is raised by 100
// in 8-bit arithmetic (-1 is 99, -128 is -28); then 2 pi / 100 per step.
float AvStreakHue(int8_t hue);
float AvStreakScale(int8_t amount);

// The two trail points of a model (false when it has none); a first point at +infinity
// means the model is not posed yet.
bool AvStreakGetPoints(HModel model, bool fallback, Coord3f points[2]);

// The geometry of one streak, without its graphics objects.
struct AvStreakTrail {
    float age = 0;
    AvStreakClass cls = {};
    float createRate = 0; // segments per second
    float fadeSpeed = 0;  // alpha per second
    Coord3f older[2] = {}, newer[2] = {};
    int32_t lastSegment = -1;
    Coord3f min = {}, max = {};
    bool bounded = false;
    HModel model = nullptr; // not counted here
    uint32_t segmentsMade = 0;
    TArray<AvStreakVertex> vertices; // six per slot
};

void AvStreakTrailInit(AvStreakTrail* trail, const AvStreakClass& cls, HModel model, float duration,
                       const Coord3f points[2]);
// One frame: fades, frees invisible segments, lays the due ones. False once finished.
bool AvStreakTrailUpdate(AvStreakTrail* trail, float seconds);
// Frees the scratch list of free slots.
void AvStreakTrailShutdown();
