// The camera rig: the part of the game camera that outlives its controllers. It holds
// yaw, pitch, distance and height with their goals and limits, eases them, keeps the eye
// out of the terrain and behind obstacles, smooths the eye, reverse eye and look point
// and the field of view, and counts the time since the player's last inputs. The
// collision helpers (terrain profile, swept sphere against terrain triangles) live here.
//
// Coordinates are map units with z pointing down (a smaller z is higher); yaw 0 looks
// along +x and grows toward +y; a positive pitch puts the eye above the look point.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>
#include <limits>

// An unset angle or point coordinate.
constexpr float GM_CAM_UNSET = std::numeric_limits<float>::infinity();

enum : uint32_t {
    GM_CAM_RIG_MODE_CURVE = 0,  // the pitch goal follows the distance goal
    GM_CAM_RIG_MODE_MANUAL = 1, // manual pitch, at most 60 under the aim point
};

enum : uint32_t {
    GM_CAM_RIG_KEEP_FACING = 0x01,   // steering does not turn the controlled character
    GM_CAM_RIG_INVERT_Y = 0x02,      // vertical drag and stick inverted
    GM_CAM_RIG_NO_SIGHT = 0x04,      // no line-of-sight pull-in
    GM_CAM_RIG_ABOVE_GROUND = 0x08,  // eyes kept 100 above the ground's altitude
    GM_CAM_RIG_NO_CLEARANCE = 0x10,  // no pitch clearance, no terrain clamp
    GM_CAM_RIG_PERSISTENT = 0x20,    // goal changes go to the persistent view too
};

constexpr float GM_CAM_PI = 3.14159265358979f;
constexpr float GM_CAM_PITCH_LIMIT = 0.9424779f; // 54 degrees
constexpr float GM_CAM_DEFAULT_PITCH = 0.224f;
constexpr float GM_CAM_DEFAULT_DISTANCE = 400.0f;
constexpr float GM_CAM_SNAP_DISTANCE2 = 250000.0f; // a 500-unit jump snaps
constexpr float GM_CAM_CLEARANCE_MARGIN = 40.0f;
constexpr float GM_CAM_EYE_RADIUS = 50.0f;
constexpr float GM_CAM_SWEEP_HEIGHT = 10000.0f;
constexpr float GM_CAM_CELL = 96.0f;

// A smoothed point: the current point eases toward the target.
struct GmCamTracker {
    Coord3f current;
    Coord3f target;

    void Reset();
    bool IsSet() const { return current.x != GM_CAM_UNSET; }
    // Eases toward the point at rate per second, at most maxSpeed units per second. With
    // snap, a jump of 500 units or more from the last target is taken at once.
    void Update(float seconds, float maxSpeed, float rate, const Coord3f& point, bool snap);
    // Eases the distance, azimuth (the short way) and elevation round the centre.
    void UpdateOrbit(float seconds, const Coord3f& centre, const Coord3f& point, bool snap);
    // current = target = point.
    void Snap(const Coord3f& point);
};

struct GmCamRig {
    uint32_t mode;
    float farPitch, nearPitch, farDistance, nearDistance; // the pitch curve
    float yaw, pitch, distance, height;
    float blendTime, blendDuration;
    uint32_t flags;
    float m_persistentAngle; // persistent yaw
    float persistentPitch, persistentDistance;
    float rate; // of the last step
    // Seconds since the last walk, drag, click, selection, reset and zoom; +infinity for
    // an event that never happened.
    float walkTimer, dragTimer, clickTimer, selectTimer, resetTimer, zoomTimer;
    float yawGoal, pitchGoal, distanceGoal, maxDistance, minDistance, heightGoal;
    GmCamTracker eye, reverseEye, look;
    float fov, fovGoal;
    TArray<Coord3f> m_lineList{21}; // terrain profile scratch
};

// The first values (mode 1, the default curve and view), then a reset.
void GmCamRigInit(GmCamRig* rig, float defaultFov);
// Flag 1 cleared, yaw unset, no blend, rate 6, reset timer 0, height goal 0, the field of
// view = the default, trackers unset.
void GmCamRigReset(GmCamRig* rig, float defaultFov);
// Every tracker at once: eye, reverse eye mirrored through the look point, look point;
// the field of view and its goal.
void GmCamRigSnap(GmCamRig* rig, const Coord3f& eye, const Coord3f& look, float fov);

float GmCamAngleWrap(float angle);
float GmCamEase(float value, float goal, float rate, float seconds);
float GmCamEaseAngle(float value, float goal, float rate, float seconds);

void GmCamRotateYaw(GmCamRig* rig, float delta, bool immediate);
void GmCamRotatePitch(GmCamRig* rig, float delta, bool immediate);
void GmCamFaceDirection(GmCamRig* rig, const Coord2f& direction);
void GmCamZoom(GmCamRig* rig, float delta, bool immediate);

float GmCamPitchCurve(const GmCamRig& rig, float distance);
// The pitch corrected so that the sight line from the aim point to the eye clears the
// terrain behind it along the direction; the profile comes from the map.
float GmCamPitchClearance(GmCamRig* rig, const Coord2f& direction, float pitch, float distance,
                          const Coord3f& aim);
// The same over a given profile (points from the aim point's ground position outward).
float GmCamPitchClearanceProfile(const Coord3f* points, uint32_t count, float pitch,
                                 float distance, const Coord3f& aim);
// The eye lifted so that a sphere of the radius round it stays above the terrain cells.
Coord3f GmCamTerrainClearance(const Coord3f& eye, float radius);

struct GmCamSphere {
    Coord3f centre;
    float radius;
};
// Distance along the unit direction at which the sphere first touches the triangle;
// false when it does not within maxDistance.
bool GmCamSweepSphereTriangle(const GmCamSphere& sphere, const Coord3f& direction,
                              float maxDistance, const Coord3f& a, const Coord3f& b,
                              const Coord3f& c, float* distance);
// p = a + u (b - a) + v (c - a) for p in the triangle's plane.
void GmCamTriangleBarycentric(const Coord3f& p, const Coord3f& a, const Coord3f& b,
                              const Coord3f& c, float* u, float* v);
Coord3f GmCamClosestOnTriangleEdges(const Coord3f& p, const Coord3f& a, const Coord3f& b,
                                    const Coord3f& c);

// One rig step: eases toward the goals, places the eyes round the aim point, keeps them
// clear of the terrain, and moves the trackers and the field of view.
void GmCamRigUpdate(GmCamRig* rig, float dt, float rate, const Coord3f& aim, const Coord2f& facing,
                    float fovGoal);
