// Models that fly on a ballistic arc from a start point to an end point in a given time,
// clearing the terrain on the way, sounding on impact and maybe trailing a streak.
// +z is downward: a rising arc has a negative vertical velocity.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/Model.h"

#include <cstdint>

enum : uint32_t {
    PROJ_FLAG_BACKWARDS = 0x1, // the model faces backwards along its path
};

constexpr float PROJ_GRAVITY = 720.0f;
constexpr float PROJ_GRAVITY_MAX = 7200.0f;
constexpr float PROJ_LIFT_MAX = 5000.0f;
constexpr float PROJ_RANGE_MIN = 12.0f;
constexpr float PROJ_RANGE_MAX = 5000.0f;
constexpr uint32_t PROJ_SEQUENCE = 0xF60D3909;

struct AvProj {
    HModel model;
    Coord3f start, end;
    float duration;
    float vx, vy, vz0;
    uint32_t flags;
    float elapsed;
    float gravity;
    uint32_t streakClass;
    TLink<AvProj> link;
};

// Null for a zero duration, a file not resident yet, a horizontal distance outside
// 12..5000, points that are not finite, or an arc that cannot clear the ground.
AvProj* AvProjCreate(const char16_t* fileName, const Coord3f& start, const Coord3f& end,
                     float duration, uint32_t flags);
void AvProjSetStreak(AvProj* proj, uint32_t streakClass);
// Moves every flying projectile; the landed ones sound and are freed. Always true.
bool AvProjRenderAll(float seconds, TArray<HGrModel>* list);
void AvProjShutdown();

// The ground's vertices along a horizontal segment (the map's by default; null puts it back).
using AvProjProfileQuery = bool (*)(const Coord2f& from, const Coord2f& to,
                                    TArray<Coord3f>* vertices);
void AvProjSetProfileQuery(AvProjProfileQuery query);
// Records on the flying and the free lists.
uint32_t AvProjFlyingCount();
uint32_t AvProjFreeCount();
