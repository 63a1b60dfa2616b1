// The controllers that set the view up themselves: cut-scene, face agent, fly, observe and
// observe-auto.
#include "Kv/Ui/Game/GmCamCtl.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

#include <cmath>
#include <cstring>

namespace {

// Angles here are radians and yaws come from atan2, so a difference of more than this half turn
// means that the other way round is shorter.
constexpr float GM_VIEW_PI = GM_CAM_PI;
constexpr uint32_t GM_VIEW_CUT_ENDED = 1;
constexpr uint32_t GM_VIEW_CUT_EASE = 2;
constexpr float GM_VIEW_CUT_RATE = 10.0f;
constexpr float GM_VIEW_FACE_NEAR = 150.0f, GM_VIEW_FACE_FAR = 700.0f;
constexpr float GM_VIEW_FACE_NEAR_PITCH = 0.2618f, GM_VIEW_FACE_FAR_PITCH = 0.7854f;
constexpr float GM_VIEW_FACE_RATE = 0.2f;
constexpr float GM_VIEW_FACE_DROP_SPEED = 100.0f;
constexpr float GM_VIEW_HEAD = 0.92f;
constexpr uint32_t GM_VIEW_CHAR_DEAD = 0x10;
constexpr float GM_VIEW_MIN_DISTANCE = 25.0f, GM_VIEW_MAX_DISTANCE = 900.0f;
constexpr float GM_VIEW_FLY_SPEED = 50.0f, GM_VIEW_FLY_TOP = 5000.0f;
constexpr float GM_VIEW_FLY_GAIN = 1750.0f, GM_VIEW_FLY_LOSS = 3500.0f;
// This is 0.05 degrees, so the starting turn speed of 50 turns the view 2.5 degrees a second and
// 5000 turns it 250.
constexpr float GM_VIEW_FLY_TURN = 0.0008726647f; // radians per unit of turn speed
constexpr float GM_VIEW_FLY_CLIMB = 0.2f;
// The print bit is masked out so that holding the print key alone does not speed the flight up.
constexpr uint32_t GM_VIEW_FLY_MOVES = 0x3F & ~GM_CAM_FLY_PRINT;
constexpr uint32_t GM_VIEW_FLY_TURNS = GM_CAM_FLY_TURN_LEFT | GM_CAM_FLY_TURN_RIGHT |
                                       GM_CAM_FLY_PITCH_UP | GM_CAM_FLY_PITCH_DOWN;
// The fly constructor sets these flags and its Deactivate clears them; sharing one constant keeps
// the two in step.
constexpr uint32_t GM_VIEW_FLY_RIG = GM_CAM_RIG_NO_SIGHT | GM_CAM_RIG_NO_CLEARANCE;
constexpr uint32_t GM_VIEW_OBSERVE_RIG = GM_CAM_RIG_NO_SIGHT | GM_CAM_RIG_ABOVE_GROUND;
constexpr float GM_VIEW_OBSERVE_LIFT = 100.0f;
constexpr float GM_VIEW_OBSERVE_RATE = 2.5f;
constexpr float GM_VIEW_RATE = 6.0f;
// The side is 168 units. It serves both as the radius of the local group and as the distance
// inside which the observer's point slows down.
constexpr float GM_VIEW_LOCAL2 = 28224.0f;         // its square
constexpr float GM_VIEW_RING_NEAR2 = 1000000.0f;   // 1000 squared
constexpr float GM_VIEW_RING_FAR2 = 4000000.0f;    // 2000 squared
constexpr float GM_VIEW_FAR = 2000.0f;
constexpr float GM_VIEW_LOOK_AHEAD = 600.0f;
constexpr float GM_VIEW_AUTO_NEAR = 500.0f, GM_VIEW_AUTO_FAR = 2250.0f;
constexpr float GM_VIEW_YAW_CLOSE = 0.19634955f;   // 11.25 degrees
constexpr float GM_VIEW_RAMP_TOP = 2.0f;
// The gain is 1 / (full - hold), here 1 / (7 - 2); change the three together or the return after a
// drag jumps at its end.
constexpr float GM_VIEW_DRAG_HOLD = 2.0f, GM_VIEW_DRAG_FULL = 7.0f, GM_VIEW_DRAG_GAIN = 0.2f;
constexpr float GM_VIEW_TRACK_RATE = 0.8f, GM_VIEW_TRACK_SPEED = 300.0f;
constexpr uint32_t GM_VIEW_ENUM_AUTO = 0x88;
constexpr float GM_VIEW_OCTANT = GM_VIEW_PI / 4;

float IGmViewClamp01(float t) {
    return t < 0 ? 0 : t > 1 ? 1 : t;
}

float IGmViewMin(float a, float b) {
    return a < b ? a : b;
}

float IGmViewMax(float a, float b) {
    return a > b ? a : b;
}

// Callers pass an agent that AvValidate has just accepted or that AvEnumAgents has just listed.
Coord3f IGmViewPosition(AgentId agent) {
    Coord3f p;
    AvGetPosition(agent, &p);
    return p;
}

// Squared distance in plan, with height ignored. Compare it with squared constants only; this
// spares a root for each agent in the centroid loops.
float IGmViewFlat2(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// Moves yaw, not the goal, by one full turn when the two are more than half a turn apart. With yaw
// 3.0 and goal -3.0 the gap is 6.0, so yaw becomes -3.283 and only 0.283 is left to turn. One turn
// is the most it corrects, so call it after each change of yawGoal.
void IGmViewRewrap(GmCamRig* rig) {
    if (rig->yaw - rig->yawGoal > GM_VIEW_PI)
        rig->yaw -= 2 * GM_VIEW_PI;
    else if (rig->yaw - rig->yawGoal < -GM_VIEW_PI)
        rig->yaw += 2 * GM_VIEW_PI;
}

} // namespace

// ----- Kind 1

bool GmCamCtlCinematic::Update(GmCamRig* rig, float seconds, AgentId) {
    // The mode can outlive the script by a frame: without one there is no view.
    if (!CinematicCliIsRunning())
        return false;
    Coord3f eye, look;
    float fov = 0;
    uint32_t flags = 0;
    // The script gets the full frame time; only the easing below runs on the shortened time, so a
    // blend does not slow the scene itself.
    CinematicCliUpdate(seconds, &eye, &look, &fov, &flags);
    ASSERT_MSG(fov != 0.0f, "fov != 0.0f");
    if (rig->blendTime < rig->blendDuration) {
        // Early in a blend the step is scaled down by the share of the blend already done. Taking
        // that share half a step ahead matters: from blendTime 0 it would otherwise be 0 and the
        // blend would never start. With 0.5 of 1 second done and a 0.1 second frame, s is 0.55 and
        // the step 0.055. A zero duration skips the branch, and so the division.
        const float s = IGmViewMin(rig->blendTime + seconds * 0.5f, rig->blendDuration);
        seconds = seconds * s / rig->blendDuration;
        rig->blendTime += seconds;
    }
    // The eye mirrored through the look point: look.x 10 and eye.x 4 give 16. Only the eased
    // branch needs it, to move the reverse eye along with the eye.
    const Coord3f reverse = {2 * look.x - eye.x, 2 * look.y - eye.y, 2 * look.z - eye.z};
    if (!(flags & GM_VIEW_CUT_EASE)) {
        GmCamRigSnap(rig, eye, look, fov);
    } else {
        rig->eye.UpdateOrbit(seconds, look, eye, false);
        rig->reverseEye.UpdateOrbit(seconds, look, reverse, false);
        rig->look.Update(seconds, GM_CAM_UNSET, GM_VIEW_CUT_RATE, look, true);
        rig->fovGoal = fov;
        // The clamp makes a frame of 0.1 seconds or longer land on the script's value instead of
        // passing it.
        rig->fov += IGmViewClamp01(seconds * GM_VIEW_CUT_RATE) * (fov - rig->fov);
    }
    // The script ended: the mode goes, and with it this controller (nothing after this).
    if (flags & GM_VIEW_CUT_ENDED)
        GmCamSetMode(GM_CAM_MODE_CINEMATIC, 0);
    return true;
}

// ----- Kind 2

GmCamCtlFaceAgent::GmCamCtlFaceAgent(GmCamRig* rig, AgentId target) {
    // An agent that does not validate counts as facing along +x, which gives yaw 0.
    Coord2f f = {1, 0};
    if (AvValidate(target))
        AvGetFacing(target, &f);
    m_agentYaw = std::atan2(f.y, f.x);
    // The sign compares the two yaws across the wrap at half a turn. From c 0.5 to 2.0 the gap is
    // 1.5 and the sign +1; from c -3.0 to 3.0 the plain gap is 6.0, so the short way is down
    // through -pi and the sign is -1.
    const float c = GmCamCtlViewYaw(*rig);
    // The short way round to the agent's face.
    m_swingSign = (c < m_agentYaw) == (std::fabs(m_agentYaw - c) < GM_VIEW_PI) ? 1.0f : -1.0f;
    rig->minDistance = GM_VIEW_FACE_NEAR;
    rig->flags &= ~GM_CAM_RIG_PERSISTENT;
    rig->nearPitch = GM_VIEW_FACE_NEAR_PITCH;
    rig->farPitch = GM_VIEW_FACE_FAR_PITCH;
    rig->mode = GM_CAM_RIG_MODE_CURVE;
    rig->nearDistance = GM_VIEW_FACE_NEAR;
    rig->farDistance = GM_VIEW_FACE_FAR;
    rig->heightGoal = 0;
    rig->yawGoal = c;
    rig->distanceGoal = GM_VIEW_FACE_FAR;
}

bool GmCamCtlFaceAgent::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    if (m_swingOn)
        GmCamRotateYaw(rig, seconds * GM_CAM_CTL_SWING * m_swingSign, false);
    // The aim height is -0.92 of the agent's height, or 0 once the dead flag is set. A height of
    // 80 gives -73.6.
    const float goal =
        AvGetCharFlags(target) & GM_VIEW_CHAR_DEAD ? 0 : -GM_VIEW_HEAD * AvGetHeight(target);
    // The height moves at most 100 units a second, so a change of goal is walked, not jumped: from
    // -73.6 to 0 takes about 0.74 seconds.
    const float most = seconds * GM_VIEW_FACE_DROP_SPEED;
    const float step = goal - m_aimDrop;
    m_aimDrop += step > most ? most : step < -most ? -most : step;
    rig->heightGoal = m_aimDrop;
    Coord2f f;
    AvGetFacing(target, &f);
    GmCamRigUpdate(rig, seconds, GM_VIEW_FACE_RATE, IGmViewPosition(target), f, GmCamGetDefaultFov());
    return true;
}

// Ends the constructor's floor of 150, which would otherwise still hold for the next controller.
void GmCamCtlFaceAgent::Deactivate(GmCamRig* rig) {
    rig->minDistance = GM_VIEW_MIN_DISTANCE;
}

// The player took over: the swing stops for good.
void GmCamCtlFaceAgent::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    // The rig leaves the curve before the base handler runs, so the drag is applied to a rig
    // already under manual control. Other modes stay as they are.
    if (rig->mode == GM_CAM_RIG_MODE_CURVE)
        rig->mode = GM_CAM_RIG_MODE_MANUAL;
    m_swingOn = false;
    GmCamCtlBase::OnDrag(rig, flags, dx, dy);
}

void GmCamCtlFaceAgent::OnWheel(GmCamRig* rig, int32_t notches) {
    if (rig->mode == GM_CAM_RIG_MODE_CURVE)
        rig->mode = GM_CAM_RIG_MODE_MANUAL;
    m_swingOn = false;
    GmCamCtlBase::OnWheel(rig, notches);
}

// ----- Kind 3

GmCamCtlFly::GmCamCtlFly(GmCamRig* rig)
    : m_position(rig->eye.current), m_moveSpeed(GM_VIEW_FLY_SPEED), m_turnSpeed(GM_VIEW_FLY_SPEED) {
    // The flight starts from the eye's current place and takes yaw and distance from the
    // persistent values. The yaw goal may jump by this, hence the rewrap after it.
    rig->flags |= GM_CAM_RIG_PERSISTENT;
    rig->heightGoal = 0;
    rig->yawGoal = rig->m_persistentAngle;
    rig->distanceGoal = rig->persistentDistance;
    IGmViewRewrap(rig);
    rig->flags |= GM_VIEW_FLY_RIG;
    // Paired with the reset to 0 in Deactivate; without a map neither call is made.
    if (MapIsCreated())
        MapSetTerrainBudget(1);
}

// Turns go to the rig's goals, moves to m_position, and the rig step at the end uses both. The
// speeds are ramped after the move, so a frame flies at the speed the previous one left.
bool GmCamCtlFly::Update(GmCamRig* rig, float seconds, AgentId) {
    const uint32_t keys = GmCamGetFlyKeys();
    const float scale = GmCamGetFlySpeedScale();
    const float turn = m_turnSpeed * GM_VIEW_FLY_TURN * seconds;
    if (keys & GM_CAM_FLY_TURN_LEFT)
        GmCamRotateYaw(rig, turn, true);
    if (keys & GM_CAM_FLY_TURN_RIGHT)
        GmCamRotateYaw(rig, -turn, true);
    if (keys & GM_CAM_FLY_PITCH_UP)
        GmCamRotatePitch(rig, turn, true);
    if (keys & GM_CAM_FLY_PITCH_DOWN)
        GmCamRotatePitch(rig, -turn, true);
    // The direction comes from the trackers, which still hold the last rig step, so the flight
    // follows the view as shown and not the goals just turned above.
    Coord3f d = {rig->look.current.x - rig->eye.current.x, rig->look.current.y - rig->eye.current.y,
                 rig->look.current.z - rig->eye.current.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // The fallback covers a zero length, which would divide by zero, and a non-finite one. Either
    // would spoil m_position, which is carried from frame to frame.
    d = length > 0 && std::isfinite(length) ? Coord3f{d.x / length, d.y / length, d.z / length}
                                            : Coord3f{1, 0, 0};
    const float move = m_moveSpeed * seconds;
    Coord3f& p = m_position;
    if (keys & GM_CAM_FLY_FORWARD)
        p = {p.x + d.x * move, p.y + d.y * move, p.z + d.z * move};
    if (keys & GM_CAM_FLY_BACK)
        p = {p.x - d.x * move, p.y - d.y * move, p.z - d.z * move};
    // Sideways is the view direction turned a quarter in plan, with height kept. It is not made
    // unit length again: looking 60 degrees down, the plan part is 0.5 and the sideways step is
    // half as long.
    if (keys & GM_CAM_FLY_LEFT)
        p = {p.x - d.y * move, p.y + d.x * move, p.z};
    if (keys & GM_CAM_FLY_RIGHT)
        p = {p.x + d.y * move, p.y - d.x * move, p.z};
    // Height grows toward negative z, so up subtracts. Climbing uses a fifth of the flying speed.
    if (keys & GM_CAM_FLY_UP)
        p.z -= move * GM_VIEW_FLY_CLIMB;
    if (keys & GM_CAM_FLY_DOWN)
        p.z += move * GM_VIEW_FLY_CLIMB;
    // Held keys speed up to the top speed; released, back to the slowest.
    const auto ramp = [&](float speed, bool held) {
        // At scale 1, a held key takes a speed from 50 to 5000 in about 2.8 seconds, and letting
        // go brings it back in about 1.4. Both bounds carry the scale, so when the scale drops, a
        // held speed above the new top falls to it at once.
        return held ? IGmViewMin(speed + GM_VIEW_FLY_GAIN * scale * seconds, GM_VIEW_FLY_TOP * scale)
                    : IGmViewMax(speed - GM_VIEW_FLY_LOSS * scale * seconds, GM_VIEW_FLY_SPEED * scale);
    };
    m_moveSpeed = ramp(m_moveSpeed, keys & GM_VIEW_FLY_MOVES);
    m_turnSpeed = ramp(m_turnSpeed, keys & GM_VIEW_FLY_TURNS);
    rig->minDistance = GM_VIEW_MIN_DISTANCE;
    rig->maxDistance = GM_VIEW_MAX_DISTANCE;
    // One line per press.
    if (keys & GM_CAM_FLY_PRINT) {
        if (!m_printed)
            GmCamPrintView();
        m_printed = true;
    } else {
        m_printed = false;
    }
    GmCamRigUpdate(rig, seconds, GM_VIEW_RATE, m_position, {1, 0}, GmCamGetFlyFov());
    return true;
}

// Undoes the terrain budget and the two fly flags. The persistent flag set by the constructor
// stays on.
void GmCamCtlFly::Deactivate(GmCamRig* rig) {
    if (MapIsCreated())
        MapSetTerrainBudget(0);
    rig->flags &= ~GM_VIEW_FLY_RIG;
}

void GmCamCtlFly::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    // The base handler must come first, since the facing below is worked out from the yaw goal it
    // changes.
    GmCamCtlBase::OnDrag(rig, flags, dx, dy);
    if (!(rig->flags & GM_CAM_RIG_KEEP_FACING)) {
        const float facing[2] = {std::cos(rig->yawGoal), std::sin(rig->yawGoal)};
        CharCliSetControlledFacing(facing);
    }
}

void GmCamCtlFly::OnWheel(GmCamRig* rig, int32_t notches) {
    GmCamCtlBase::OnWheel(rig, notches);
    const float facing[2] = {std::cos(rig->yawGoal), std::sin(rig->yawGoal)};
    CharCliSetControlledFacing(facing);
}

// ----- Kind 7

GmCamCtlObserve::GmCamCtlObserve(GmCamRig* rig, AgentId agent, uint32_t marker)
    : GmCamCtlObserve(rig, agent, marker, 150, 1400, GM_VIEW_FACE_NEAR_PITCH, 0.6283f, 700) {}

GmCamCtlObserve::GmCamCtlObserve(GmCamRig* rig, AgentId agent, uint32_t marker, float minimum,
                                 float maximum, float nearPitch, float farPitch, float distanceGoal)
    : m_agent(agent) {
    // Both early returns below leave the tracker in this state; Update then finds no point and
    // returns false until the agent validates.
    m_tracker.Reset();
    rig->minDistance = minimum;
    rig->maxDistance = maximum;
    rig->flags |= GM_VIEW_OBSERVE_RIG;
    // The view is set up afresh only when the rig comes from persistent control. Going from one
    // observed target to the next finds the flag already cleared, so the player's yaw, distance
    // and pitch settings stay; the limits above are set either way.
    if (rig->flags & GM_CAM_RIG_PERSISTENT) {
        rig->nearPitch = nearPitch;
        rig->farPitch = farPitch;
        rig->mode = GM_CAM_RIG_MODE_CURVE;
        rig->nearDistance = minimum;
        rig->farDistance = maximum;
        rig->flags &= ~GM_CAM_RIG_PERSISTENT;
        rig->heightGoal = 0;
        rig->yawGoal = GmCamCtlViewYaw(*rig);
        rig->distanceGoal = distanceGoal;
    }
    Coord3f point;
    // A non-zero agent takes precedence, and the marker is looked up only without one.
    if (agent && AvValidate(agent)) {
        point = IGmViewPosition(agent);
    } else if (agent) {
        return; // a target the views do not know (yet): no view until it comes
    } else {
        CharCliMarkerOut out = {};
        // Marker ids come with the server's messages: an unknown one gives no view.
        if (!CharCliGetMarker(marker, &out)) {
            LogMsg(LOG_ERROR, "GmCamCtlObserve: marker %u not known", marker);
            return;
        }
        float x, y;
        // The marker's x and y are held as the bits of floats, so they are copied, not converted:
        // a conversion would turn 1.0, stored as 0x3F800000, into 1065353216.
        std::memcpy(&x, &out.pos[0], 4);
        std::memcpy(&y, &out.pos[1], 4);
        point = {x, y, MapIsCreated() ? MapGetAltitude({x, y, out.pos[2]}, 0) : 0};
    }
    point.z -= GM_VIEW_OBSERVE_LIFT;
    m_tracker.target = point;
    // The point starts where the rig looked last and glides to the new target; with no look point
    // yet it starts on the target.
    m_tracker.current = rig->look.IsSet() ? rig->look.current : point;
}

bool GmCamCtlObserve::Update(GmCamRig* rig, float seconds, AgentId target) {
    ASSERT_MSG(target == m_agent, "agent == m_agent");
    // Once the agent no longer validates, the view stays on the tracker's target. That point is
    // lifted already, so the lift belongs inside the branch below.
    Coord3f point = m_tracker.target;
    if (m_agent && AvValidate(m_agent)) {
        point = IGmViewPosition(m_agent);
        point.z -= GM_VIEW_OBSERVE_LIFT;
    }
    if (point.x == GM_CAM_UNSET)
        return false;
    m_tracker.Update(seconds, GM_CAM_UNSET, GM_VIEW_OBSERVE_RATE, point, false);
    // The rig aims at the eased point, not the raw one, so an agent's sudden move is smoothed
    // twice: at rate 2.5 here and at 6 in the rig step.
    GmCamRigUpdate(rig, seconds, GM_VIEW_RATE, m_tracker.current, {0, 1}, GmCamGetDefaultFov());
    return true;
}

void GmCamCtlObserve::Deactivate(GmCamRig* rig) {
    rig->flags &= ~GM_VIEW_OBSERVE_RIG;
    rig->maxDistance = GM_VIEW_MAX_DISTANCE;
    rig->minDistance = GM_VIEW_MIN_DISTANCE;
}

// ----- Kind 8

GmCamCtlObserveAuto::GmCamCtlObserveAuto(GmCamRig* rig, AgentId agent, uint32_t marker)
    : GmCamCtlObserve(rig, agent, marker, GM_VIEW_AUTO_NEAR, GM_VIEW_AUTO_FAR, 0.3927f,
                      GM_VIEW_FACE_FAR_PITCH, GM_VIEW_AUTO_NEAR) {}

// Averages the listed agents within 168 units of p in plan. With none there it returns false and
// leaves *centroid alone, so the caller fills it with a fallback first. The array must be emptied
// before each return, or the next call's assertion fails.
bool GmCamCtlObserveAuto::ILocalCentroid(const Coord3f& p, Coord3f* centroid) {
    ASSERT_MSG(!m_reusableAgentArray.Count(), "!m_reusableAgentArray.Count()");
    AvEnumAgents(GM_VIEW_ENUM_AUTO, &m_reusableAgentArray);
    Coord3f sum = {};
    uint32_t n = 0;
    for (AgentId a : m_reusableAgentArray) {
        const Coord3f q = IGmViewPosition(a);
        if (IGmViewFlat2(q, p) <= GM_VIEW_LOCAL2) {
            sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
            ++n;
        }
    }
    m_reusableAgentArray.SetCount(0);
    if (!n)
        return false;
    *centroid = {sum.x / float(n), sum.y / float(n), sum.z / float(n)};
    return true;
}

// Averages the agents 1000 to 2000 units from p1 in plan, leaving out the observed agent's team.
// Without a valid agent there is no team to compare and every listed agent in the ring counts.
// *centroid stays untouched on false.
bool GmCamCtlObserveAuto::IFarCentroid(const Coord3f& p1, Coord3f* centroid) {
    ASSERT_MSG(!m_reusableAgentArray.Count(), "!m_reusableAgentArray.Count()");
    AvEnumAgents(GM_VIEW_ENUM_AUTO, &m_reusableAgentArray);
    const bool valid = m_agent && AvValidate(m_agent);
    const uint32_t team = valid ? AgentGetTeamToken(m_agent) : 0;
    Coord3f sum = {};
    uint32_t n = 0;
    for (AgentId a : m_reusableAgentArray) {
        if (valid && AgentGetTeamToken(a) == team)
            continue;
        const Coord3f q = IGmViewPosition(a);
        const float d2 = IGmViewFlat2(q, p1);
        if (d2 >= GM_VIEW_RING_NEAR2 && d2 <= GM_VIEW_RING_FAR2) {
            sum = {sum.x + q.x, sum.y + q.y, sum.z + q.z};
            ++n;
        }
    }
    m_reusableAgentArray.SetCount(0);
    if (!n)
        return false;
    *centroid = {sum.x / float(n), sum.y / float(n), sum.z / float(n)};
    return true;
}

// Works out targets from the group and the last rig step's eye, eases the rig's goals toward them,
// then moves the tracker and last the rig. The two ramps are kept between frames, so turning and
// following gather speed and die away gradually.
bool GmCamCtlObserveAuto::Update(GmCamRig* rig, float seconds, AgentId target) {
    ASSERT_MSG(target == m_agent, "agent == m_agent");
    // 1, 2: the local group round the agent.
    Coord3f p = m_tracker.target;
    if (m_agent && AvValidate(m_agent))
        p = IGmViewPosition(m_agent);
    if (p.x == GM_CAM_UNSET)
        return false;
    Coord3f p1 = p;
    ILocalCentroid(p, &p1);
    // Equality means that p1 is still the stored target, used because the agent is gone and no
    // group was found; it is lifted already, and lifting it again would raise the view by 100 each
    // frame.
    if (!(p1.x == m_tracker.target.x && p1.y == m_tracker.target.y && p1.z == m_tracker.target.z))
        p1.z -= GM_VIEW_OBSERVE_LIFT;
    // 3: the fight further out, on a 45-degree direction.
    Coord3f c2 = p1;
    IFarCentroid(p1, &c2);
    Coord2f ahead = {0, 0};
    // Agents in the ring can average out close to the group: two at 1500 on opposite sides give p1
    // itself. Such a centre shows no direction, so nothing is added ahead.
    if (IGmViewFlat2(c2, p1) > GM_VIEW_RING_NEAR2) {
        // Snapping keeps the view from swaying with each step of the far agents. A direction of 50
        // degrees rounds to 45 and puts the aim about 424 units along both x and y.
        const float snapped =
            std::round(std::atan2(c2.y - p1.y, c2.x - p1.x) / GM_VIEW_OCTANT) * GM_VIEW_OCTANT;
        ahead = {GM_VIEW_LOOK_AHEAD * std::cos(snapped), GM_VIEW_LOOK_AHEAD * std::sin(snapped)};
    }
    // 4: the goals' targets.
    const Coord3f& eye = rig->eye.current;
    const float yawTarget = std::atan2(p1.y + ahead.y - eye.y, p1.x + ahead.x - eye.x);
    // The view widens to 2250 while the tracked point is 2000 or more from the group, height
    // included, and otherwise closes in to 500.
    const float distanceTarget =
        IGmViewFlat2(p1, m_tracker.current) + (p1.z - m_tracker.current.z) * (p1.z - m_tracker.current.z) >=
                GM_VIEW_FAR * GM_VIEW_FAR
            ? GM_VIEW_AUTO_FAR
            : GM_VIEW_AUTO_NEAR;
    // Pitch is taken for the distance aimed at, not the present one, and both goals below use the
    // same k, so they arrive together.
    const float pitchTarget = GmCamPitchCurve(*rig, distanceTarget);
    // 5: the yaw ramp.
    const float yawError = GmCamAngleWrap(yawTarget - rig->yawGoal);
    // Within 11.25 degrees the ramp runs down to 0 and the view rests; beyond that it climbs by 1
    // a second to 2, so a lasting error is turned off ever faster.
    m_yawRamp = std::fabs(yawError) <= GM_VIEW_YAW_CLOSE ? IGmViewMax(m_yawRamp - seconds, 0)
                                                         : IGmViewMin(m_yawRamp + seconds, GM_VIEW_RAMP_TOP);
    // 6: after a drag the view stays 2 seconds, then comes back over 5.
    const float g = rig->dragTimer >= GM_VIEW_DRAG_FULL
                        ? 1
                        : IGmViewMax(rig->dragTimer - GM_VIEW_DRAG_HOLD, 0) * GM_VIEW_DRAG_GAIN;
    // 7: the goals.
    const bool persistent = rig->flags & GM_CAM_RIG_PERSISTENT;
    // Closes a share of the error: ramp 2, g 1 and a 0.016 second frame give 0.032 of it. The cap
    // of 1 keeps a long frame from turning past the target.
    rig->yawGoal = GmCamAngleWrap(rig->yawGoal + IGmViewMin(1, m_yawRamp * g * seconds) * yawError);
    if (persistent)
        rig->m_persistentAngle = rig->yawGoal;
    IGmViewRewrap(rig);
    rig->mode = GM_CAM_RIG_MODE_MANUAL;
    const float k = IGmViewMin(1, g * seconds);
    const float pitch = rig->pitchGoal + k * (pitchTarget - rig->pitchGoal);
    rig->pitchGoal = pitch < -GM_CAM_PITCH_LIMIT  ? -GM_CAM_PITCH_LIMIT
                     : pitch > GM_CAM_PITCH_LIMIT ? GM_CAM_PITCH_LIMIT
                                                  : pitch;
    const float distance = rig->distanceGoal + k * (distanceTarget - rig->distanceGoal);
    rig->distanceGoal = distance < rig->minDistance   ? rig->minDistance
                        : distance > rig->maxDistance ? rig->maxDistance
                                                      : distance;
    // The persistent values follow the goals, so a controller that starts from them, as the fly
    // one does, carries on from this view.
    if (persistent) {
        rig->persistentPitch = rig->pitchGoal;
        rig->persistentDistance = rig->distanceGoal;
    }
    // 8: the point eases toward the group, faster the longer it is away.
    const Coord3f& t = m_tracker.current;
    // Measured before the tracker moves, height included. Within 168 units the ramp falls to 0 and
    // the point settles, so small shifts of the group do not drag the view about.
    const float d2 = IGmViewFlat2(t, p1) + (t.z - p1.z) * (t.z - p1.z);
    m_trackerRamp = d2 <= GM_VIEW_LOCAL2 ? IGmViewMax(m_trackerRamp - seconds, 0)
                                         : IGmViewMin(m_trackerRamp + seconds, GM_VIEW_RAMP_TOP);
    // The ramp scales speed and rate together: at its top of 2 they are 600 and 1.6.
    m_tracker.Update(seconds, GM_VIEW_TRACK_SPEED * m_trackerRamp, GM_VIEW_TRACK_RATE * m_trackerRamp,
                     p1, false);
    GmCamRigUpdate(rig, seconds, GM_VIEW_RATE, m_tracker.current, {0, 1}, GmCamGetDefaultFov());
    return true;
}
