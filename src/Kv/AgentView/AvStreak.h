// Streaks: fading ribbons trailing two attachment points of a moving model (a swung
// blade). The trail is laid on a curve through the last three pairs of points, a few
// segments per frame at the class's rate, each fading out over the class's fade time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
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

// A streak object's handle ("HStreak", any key); the list of live streaks holds a
// reference of its own, so closing the handle never cuts a streak short.
typedef HHandle HStreak;
constexpr uint32_t STREAK_KEY = 0;
enum : uint32_t {
    STREAK_FLAG_NO_HANDLE = 0x1, // the list alone holds it; null is returned
};
constexpr uint32_t STREAK_RENDER_GROUP = 2;
constexpr uint32_t STREAK_SOLID_COLOR = 0xFFC04040; // the classes without a texture
constexpr float STREAK_DURATION_MAX = 60.0f;

// A streak trailing the model's two points (its point 0 widened, with fallback) for the
// seconds; null for no model, no time, no points or a model not posed yet.
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags,
                       bool fallback);
// Updates every streak; the live ones join the draw list, bound to the current frustum,
// the finished ones leave. Whether any model was added.
bool AvStreakRenderAll(float seconds, TArray<HGrModel>* list);
void AvStreakShutdown();
uint32_t AvStreakCount();
