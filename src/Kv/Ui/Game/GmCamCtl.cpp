/*
 * Steers the camera rig after a followed agent, with one controller per camera kind.
 * GmCamCtlCreate builds it, and the follow and pair constructors load the yaw and distance kept in
 * the rig, so the view carries over between kinds. Their Update picks an aim point and a facing,
 * adjusts the yaw goal, sets the distance limits and ends in GmCamRigUpdate, while drags and wheel
 * notches change the goals in between. The rig's timers decide whether the player's hand or
 * automatic turning wins, and the first-person record shared by the follow kinds overrides their
 * limits.
 */
#include "Kv/Ui/Game/GmCamCtl.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Mission/Cli/MsCliConfig.h"

#include "Base/Rtl/Err.h"
#include "Engine/Agent/Agent.h"

#include <cmath>

namespace {

constexpr float GM_CTL_TWO_PI = 2.0f * GM_CAM_PI;
constexpr float GM_CTL_ONE_DEGREE = GM_CAM_PI / 180.0f;
constexpr uint32_t GM_CTL_DRAG_TURN = 4;
constexpr uint32_t GM_CTL_DRAG_ZOOM = 2;
constexpr float GM_CTL_ZOOM_FAR = 375.0f; // a zoom-out by drag slows within this of the nearest
constexpr float GM_CTL_ZOOM_SLOWEST = 0.2f;
constexpr float GM_CTL_MIN_DISTANCE = 25.0f;
constexpr float GM_CTL_MAX_DISTANCE = 900.0f;
constexpr float GM_CTL_AHEAD_MIN = 400.0f, GM_CTL_AHEAD_MAX = 550.0f;
constexpr float GM_CTL_FIRST_MIN = 1.0f, GM_CTL_FIRST_MAX = 2.0f;
constexpr float GM_CTL_AHEAD = 150.0f, GM_CTL_AHEAD_UP = 180.0f, GM_CTL_RAISED_UP = 80.0f;
constexpr float GM_CTL_HEAD = 0.92f, GM_CTL_LOW_HEAD = 0.33f;
constexpr uint32_t GM_CTL_CHAR_LOW = 0x2000; // character flag: aim at the lower body
constexpr float GM_CTL_FIRST_NOTCHES = 2.0f;  // pending zoom-out notches that leave
constexpr float GM_CTL_NOTCH_DECAY = 0.5f;    // notches per second
constexpr float GM_CTL_SETTLE = 0.25f;        // seconds after a drag or reset
constexpr float GM_CTL_HAND_AIM = 1.0f;
constexpr float GM_CTL_IDLE = 60.0f;          // seconds without a click or selection
constexpr float GM_CTL_AUTO_ZOOM = 275.0f;
constexpr float GM_CTL_AUTO_ZOOM_RATE = 5.0f; // units per second
constexpr float GM_CTL_RATE = 6.0f;
constexpr float GM_CTL_RATE_LOOK = 3.0f;
constexpr float GM_CTL_RATE_MANUAL = 0.7f, GM_CTL_RATE_HAND = 8.0f;
constexpr float GM_CTL_RATE_WALK = 8.0f, GM_CTL_RATE_SWIPE = 0.8f;
constexpr float GM_CTL_PAIR_MIN = 600.0f, GM_CTL_PAIR_MAX = 800.0f;
constexpr uint32_t GM_CTL_ENUM_PAIR = 0x80, GM_CTL_ENUM_PAIR_ELSE = 8;

// The yaw moved by a whole turn to lie within pi of the goal.
void IGmCtlRewrap(GmCamRig* rig) {
    // Only yaw moves, by a full turn, so the direction is unchanged and the goal stays as set.
    // Example: yaw 3.0 and goal -3.0 differ by 6.0, so yaw becomes about -3.28 and the remaining
    // turn is 0.28. One step is enough while the two are less than three pi apart.
    if (rig->yaw - rig->yawGoal > GM_CAM_PI)
        rig->yaw -= GM_CTL_TWO_PI;
    else if (rig->yaw - rig->yawGoal < -GM_CAM_PI)
        rig->yaw += GM_CTL_TWO_PI;
}

// The persistent view's yaw and distance as the goals (the follow, fly and pair kinds).
void IGmCtlTakePersistent(GmCamRig* rig) {
    // The flag marks that the persistent angle is in use; kind 6 checks it in Deactivate before
    // writing its yaw back.
    rig->flags |= GM_CAM_RIG_PERSISTENT;
    rig->yawGoal = rig->m_persistentAngle;
    rig->distanceGoal = rig->persistentDistance;
    IGmCtlRewrap(rig);
}

void IGmCtlLimits(GmCamRig* rig, float minimum, float maximum) {
    rig->minDistance = minimum;
    rig->maxDistance = maximum;
}

void IGmCtlAheadLimits(GmCamRig* rig, bool ahead) {
    if (ahead)
        IGmCtlLimits(rig, GM_CTL_AHEAD_MIN, GM_CTL_AHEAD_MAX);
    else
        IGmCtlLimits(rig, GM_CTL_MIN_DISTANCE, GM_CTL_MAX_DISTANCE);
}

// The follow family's limits, set every frame.
void IGmCtlFollowLimits(GmCamRig* rig, bool ahead) {
    // First person wins over the ahead variant. Both can change between frames, which is why the
    // limits are chosen again on each update.
    if (GmCamGetFirstPerson()->on)
        IGmCtlLimits(rig, GM_CTL_FIRST_MIN, GM_CTL_FIRST_MAX);
    else
        IGmCtlAheadLimits(rig, ahead);
}

// The follow family's aim point at the agent (kind 0 may aim at the lower body).
Coord3f IGmCtlAim(AgentId agent, const GmCamCtlAnchors& anchors, bool lowBody) {
    // Height grows towards negative z, so each subtraction below raises the aim point. The ahead
    // anchor wins when both anchors are set. Without anchors, an agent 100 units tall is aimed at
    // 92 above its position, or 33 with the low flag in kind 0.
    Coord3f p;
    Coord2f f;
    AvGetPosition(agent, &p);
    AvGetFacing(agent, &f);
    if (anchors.ahead)
        return {p.x + GM_CTL_AHEAD * f.x, p.y + GM_CTL_AHEAD * f.y, p.z - GM_CTL_AHEAD_UP};
    if (anchors.raised)
        return {p.x, p.y, p.z - GM_CTL_RAISED_UP};
    const float head =
        lowBody && (AvGetCharFlags(agent) & GM_CTL_CHAR_LOW) ? GM_CTL_LOW_HEAD : GM_CTL_HEAD;
    return {p.x, p.y, p.z - head * AvGetHeight(agent)};
}

Coord2f IGmCtlFacing(AgentId agent) {
    Coord2f f;
    AvGetFacing(agent, &f);
    return f;
}

Coord2f IGmCtlControlledFacing() {
    // Starts as the zero vector, which the constructor of kind 0 treats as having no facing.
    float f[2] = {};
    CharCliGetControlledFacing(f);
    return {f[0], f[1]};
}

// The controlled character turned to the yaw goal.
void IGmCtlTurnCharacter(const GmCamRig& rig) {
    const float facing[2] = {std::cos(rig.yawGoal), std::sin(rig.yawGoal)};
    CharCliSetControlledFacing(facing);
}

void IGmCtlTurnCharacterTo(const Coord2f& f) {
    const float facing[2] = {f.x, f.y};
    CharCliSetControlledFacing(facing);
}

// Kinds 5 and 6: a zoom-in, slowly, once the player left the camera alone for a minute.
void IGmCtlAutoZoom(GmCamRig* rig, float seconds) {
    // A zoom by hand sets zoomTimer to 0, so it is no longer unset and this zoom stays off until
    // the timer is unset again.
    if (rig->selectTimer >= GM_CTL_IDLE && rig->clickTimer >= GM_CTL_IDLE &&
        rig->zoomTimer == GM_CAM_UNSET && rig->distanceGoal > GM_CTL_AUTO_ZOOM) {
        const float step = -GM_CTL_AUTO_ZOOM_RATE * seconds;
        const float rest = GM_CTL_AUTO_ZOOM - rig->distanceGoal;
        // Both values are negative and the one nearer zero is taken, so the goal stops at 275
        // without passing it. From 277 with a one-second frame, step is -5 and rest is -2, so it
        // moves by -2.
        GmCamZoom(rig, step > rest ? step : rest, false);
    }
}

// A component that is not a number counts as minus infinity (an unset tracker).
float IGmCtlNumber(float v) {
    // Two infinite trackers subtract to NaN. With both components replaced, atan2 gives -3/4 pi, a
    // definite yaw, where NaN would spread into the yaw goals.
    return std::isnan(v) ? -GM_CAM_UNSET : v;
}

// First person starts when the wheel brought the distance goal to exactly the nearest.
void IGmCtlFirstPersonWheel(GmCamCtlBase* self, GmCamRig* rig, int32_t notches, bool turn) {
    GmCamFirstPerson* first = GmCamGetFirstPerson();
    if (first->on) {
        // In first person the wheel no longer moves the distance: zoom-out notches are only
        // collected for GmCamFirstPersonTick, and zoom-in notches are dropped.
        if (notches < 0)
            first->pendingNotches += float(-notches);
        return;
    }
    // The qualified name bypasses virtual dispatch. A plain OnWheel call would land in the
    // override that called this function and recurse without end.
    self->GmCamCtlBase::OnWheel(rig, notches);
    if (turn)
        IGmCtlTurnCharacter(*rig);
    // The comparison is exact, so a goal even slightly above 25 does not start first person. The
    // pending count is cleared so that notches from an earlier stay cannot end the new one early.
    if (rig->distanceGoal == GM_CTL_MIN_DISTANCE) {
        first->on = 1;
        first->pendingNotches = 0;
    }
}

} // namespace

// The view's own yaw: atan2 of look point minus eye, unset trackers as minus infinity.
float GmCamCtlViewYaw(const GmCamRig& rig) {
    const float dx = IGmCtlNumber(rig.look.current.x - rig.eye.current.x);
    const float dy = IGmCtlNumber(rig.look.current.y - rig.eye.current.y);
    return std::atan2(dy, dx);
}

// ----- Base

void GmCamCtlBase::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    const float scale = GM_CAM_CTL_DRAG_SCALE * GmCamGetSensitivity();
    // Turning takes precedence: with both flags set, the drag does not zoom.
    if (flags & GM_CTL_DRAG_TURN) {
        if (dx != 0)
            GmCamRotateYaw(rig, -dx * scale, true);
        if (dy != 0)
            GmCamRotatePitch(rig, -dy * scale, true);
    } else if ((flags & GM_CTL_DRAG_ZOOM) && dy != 0) {
        float k = 1;
        if (dy > 0) {
            // Scales a drag with positive dy by the distance left above the nearest limit. At a
            // goal of 400 or more k is 1, at 212.5 it is 0.5, and from 100 down it stays at 0.2,
            // so the drag never stalls completely.
            k = (rig->distanceGoal - GM_CTL_MIN_DISTANCE) / GM_CTL_ZOOM_FAR;
            k = k > 1 ? 1 : k;
            k = k > GM_CTL_ZOOM_SLOWEST ? k : GM_CTL_ZOOM_SLOWEST;
        }
        GmCamZoom(rig, -dy * GM_CAM_CTL_ZOOM_DRAG * k, true);
        rig->zoomTimer = 0;
    }
}

void GmCamCtlBase::OnWheel(GmCamRig* rig, int32_t notches) {
    if (!notches)
        return;
    GmCamZoom(rig, -float(notches) * GM_CAM_CTL_NOTCH, true);
    rig->zoomTimer = 0;
}

// Anchors are kept as on/off states and not counted: adding a value twice still needs just one
// Remove. Other values are ignored.
void GmCamCtlAnchors::Add(uint32_t value) {
    if (value == GM_CAM_ANCHOR_AHEAD)
        ahead = true;
    else if (value == GM_CAM_ANCHOR_RAISED)
        raised = true;
}

void GmCamCtlAnchors::Remove(uint32_t value) {
    if (value == GM_CAM_ANCHOR_AHEAD)
        ahead = false;
    else if (value == GM_CAM_ANCHOR_RAISED)
        raised = false;
}

// ----- Shared steps

bool GmCamAimAtLookAgent(GmCamRig* rig, AgentId agent, AgentId lookAgent, float* tension) {
    // On failure tension is left untouched, so the caller's own rate stands and it falls back to
    // its usual turning.
    ASSERT_MSG(tension != nullptr, "tension != NULL");
    if (!AvValidate(agent) || !AvValidate(lookAgent))
        return false;
    Coord3f from, to;
    AvGetPosition(agent, &from);
    AvGetPosition(lookAgent, &to);
    // Two agents on the same ground point give no direction to look in; height does not matter
    // here.
    if (to.x == from.x && to.y == from.y)
        return false;
    rig->yawGoal = std::atan2(to.y - from.y, to.x - from.x);
    // The persistent angle follows too, so a controller built later starts from this yaw.
    rig->m_persistentAngle = rig->yawGoal;
    IGmCtlRewrap(rig);
    *tension = GM_CTL_RATE_LOOK;
    return true;
}

bool GmCamYawMatches(const GmCamRig& rig) {
    const Coord2f f = IGmCtlControlledFacing();
    // The difference is wrapped before the test, so yaws on either side of pi, such as 3.138 and
    // -3.14, count as close.
    return std::fabs(GmCamAngleWrap(rig.yawGoal - std::atan2(f.y, f.x))) <= GM_CTL_ONE_DEGREE;
}

bool GmCamFirstPersonTick(float seconds) {
    GmCamFirstPerson* first = GmCamGetFirstPerson();
    if (!first->on)
        return false;
    // Tested before the decay and strictly: two quick notches are not enough, a third leaves. At
    // half a notch per second, one stray notch is forgotten after two seconds.
    if (first->pendingNotches > GM_CTL_FIRST_NOTCHES) {
        // Must be cleared before returning true, because the caller then sends OnWheel(-1), which
        // would only be queued as a pending notch while first person is on.
        first->on = 0;
        first->pendingNotches = 0;
        return true;
    }
    const float left = first->pendingNotches - seconds * GM_CTL_NOTCH_DECAY;
    first->pendingNotches = left > 0 ? left : 0;
    return false;
}

// ----- Kind 0

GmCamCtlFollow::GmCamCtlFollow(GmCamRig* rig, AgentId lookAgent) : m_lookAgent(lookAgent) {
    IGmCtlTakePersistent(rig);
    // Unless the player just turned the view, it starts behind the character.
    if (rig->dragTimer >= GM_CTL_SETTLE && rig->resetTimer >= GM_CTL_SETTLE) {
        const Coord2f f = IGmCtlControlledFacing();
        // With no facing, the persistent yaw loaded above stays.
        if (f.x != 0 || f.y != 0) {
            rig->yawGoal = std::atan2(f.y, f.x);
            rig->m_persistentAngle = rig->yawGoal;
        }
    }
}

bool GmCamCtlFollow::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    // Leaving first person takes one notch out.
    if (GmCamFirstPersonTick(seconds)) {
        // The rig still holds the first-person limits of 1 to 2 from the last frame, so the normal
        // ones are restored before the notch is applied.
        IGmCtlAheadLimits(rig, m_anchors.ahead);
        OnWheel(rig, -1);
    }
    const Coord3f aim = IGmCtlAim(target, m_anchors, true);
    const Coord2f facing = IGmCtlFacing(target);
    float rate = GM_CTL_RATE;
    if (!(m_lookAgent && GmCamAimAtLookAgent(rig, target, m_lookAgent, &rate))) {
        // A smaller timer means a more recent event. While a drag or click is at least as recent
        // as walking, the lock is judged afresh each frame; once walking is the latest, a lock
        // that matched once holds even if the yaw drifts from the facing.
        if (rig->dragTimer <= rig->walkTimer || rig->clickTimer <= rig->walkTimer) {
            m_locked = GmCamYawMatches(*rig);
        } else {
            m_locked = m_locked || GmCamYawMatches(*rig);
            if (m_locked) {
                IGmCtlTurnCharacterTo(facing);
                if (CharCliControlledHasRecentStamp())
                    GmCamFaceDirection(rig, facing);
            }
        }
    }
    // Comes after both branches, so with the feature on the facing is applied even when a look
    // agent has just set the yaw goal.
    if (FeatureIsEnabled(FEATURE_CAMERA_FOLLOWS_PLAYER))
        GmCamFaceDirection(rig, facing);
    IGmCtlFollowLimits(rig, m_anchors.ahead);
    GmCamRigUpdate(rig, seconds, rate, aim, facing, GmCamGetDefaultFov());
    return true;
}

void GmCamCtlFollow::Deactivate(GmCamRig* rig) {
    // The rig outlives this controller, so first-person limits must not be left in it. The
    // first-person state itself is kept for the next follow controller.
    IGmCtlAheadLimits(rig, m_anchors.ahead);
}

void GmCamCtlFollow::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    GmCamCtlBase::OnDrag(rig, flags, dx, dy);
    // Runs after the base handler so that the character turns to the yaw goal the drag has just
    // produced. With the keep-facing flag the view turns alone.
    if (!(rig->flags & GM_CAM_RIG_KEEP_FACING))
        IGmCtlTurnCharacter(*rig);
}

void GmCamCtlFollow::OnWheel(GmCamRig* rig, int32_t notches) {
    IGmCtlFirstPersonWheel(this, rig, notches, true);
}

// ----- Kind 6

GmCamCtlFollowSwipe::GmCamCtlFollowSwipe(GmCamRig* rig) {
    IGmCtlTakePersistent(rig);
}

bool GmCamCtlFollowSwipe::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    // There is no GmCamFirstPersonTick here: first person carried over from another kind stays on,
    // and its pending notches do not decay.
    const Coord3f aim = IGmCtlAim(target, m_anchors, false);
    const Coord2f facing = IGmCtlFacing(target);
    if (rig->dragTimer >= GM_CTL_SETTLE && rig->resetTimer >= GM_CTL_SETTLE)
        GmCamFaceDirection(rig, facing);
    IGmCtlAutoZoom(rig, seconds);
    IGmCtlFollowLimits(rig, m_anchors.ahead);
    GmCamRigUpdate(rig, seconds, GM_CTL_RATE_SWIPE, aim, facing, GmCamGetDefaultFov());
    return true;
}

// The yaw stays where the view looks.
void GmCamCtlFollowSwipe::Deactivate(GmCamRig* rig) {
    // The view may still be turning towards its goal. Taking the yaw it shows now as goal, yaw and
    // persistent angle drops the rest of that turn, so the next controller does not finish it.
    rig->yawGoal = GmCamCtlViewYaw(*rig);
    if (rig->flags & GM_CAM_RIG_PERSISTENT)
        rig->m_persistentAngle = rig->yawGoal;
    rig->yaw = rig->yawGoal;
    IGmCtlAheadLimits(rig, m_anchors.ahead);
}

// ----- Kind 4

GmCamCtlFollowManual::GmCamCtlFollowManual(GmCamRig* rig, AgentId lookAgent)
    : GmCamCtlFollowSwipe(rig), m_lookAgent(lookAgent),
      m_handAim(rig->dragTimer < GM_CTL_HAND_AIM || rig->resetTimer < GM_CTL_HAND_AIM) {}

bool GmCamCtlFollowManual::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    const Coord3f aim = IGmCtlAim(target, m_anchors, false);
    const Coord2f facing = IGmCtlFacing(target);
    float rate = GM_CTL_RATE_MANUAL;
    if (!(m_lookAgent && GmCamAimAtLookAgent(rig, target, m_lookAgent, &rate))) {
        if (rig->dragTimer < GM_CTL_HAND_AIM || rig->resetTimer < GM_CTL_HAND_AIM) {
            // Only on the frame where hand aiming begins, the unfinished automatic turn is dropped
            // by starting from the yaw on screen. The constructor presets m_handAim after a recent
            // drag or reset, so a goal that is already the player's is not replaced.
            if (!m_handAim) {
                rig->yawGoal = GmCamCtlViewYaw(*rig);
                rig->m_persistentAngle = rig->yaw = rig->yawGoal;
            }
            m_handAim = true;
            rate = GM_CTL_RATE_HAND;
        } else {
            m_handAim = false;
            GmCamFaceDirection(rig, facing);
        }
    }
    IGmCtlFollowLimits(rig, m_anchors.ahead);
    GmCamRigUpdate(rig, seconds, rate, aim, facing, GmCamGetDefaultFov());
    return true;
}

// Turns the goals only: the rig eases the view after them.
void GmCamCtlFollowManual::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    // Zoom drags are ignored in this kind, and a look agent keeps the yaw to itself.
    if (m_lookAgent || !(flags & GM_CTL_DRAG_TURN))
        return;
    const float scale = GM_CAM_CTL_DRAG_SCALE * GmCamGetSensitivity();
    if (dx != 0)
        GmCamRotateYaw(rig, -dx * scale, false);
    if (dy != 0)
        GmCamRotatePitch(rig, -dy * scale, false);
}

// ----- Kind 5

GmCamCtlFollowWalk::GmCamCtlFollowWalk(GmCamRig* rig) {
    IGmCtlTakePersistent(rig);
}

bool GmCamCtlFollowWalk::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    if (GmCamFirstPersonTick(seconds)) {
        IGmCtlAheadLimits(rig, m_anchors.ahead);
        OnWheel(rig, -1);
    }
    const Coord3f aim = IGmCtlAim(target, m_anchors, false);
    // Uses the controlled character's facing where the other follow kinds ask the followed agent.
    const Coord2f facing = IGmCtlControlledFacing();
    if (rig->dragTimer >= GM_CTL_SETTLE && rig->resetTimer >= GM_CTL_SETTLE &&
        !(rig->flags & GM_CAM_RIG_KEEP_FACING))
        GmCamFaceDirection(rig, facing);
    IGmCtlAutoZoom(rig, seconds);
    IGmCtlFollowLimits(rig, m_anchors.ahead);
    GmCamRigUpdate(rig, seconds, GM_CTL_RATE_WALK, aim, facing, GmCamGetDefaultFov());
    return true;
}

void GmCamCtlFollowWalk::Deactivate(GmCamRig* rig) {
    IGmCtlAheadLimits(rig, m_anchors.ahead);
}

void GmCamCtlFollowWalk::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    GmCamCtlBase::OnDrag(rig, flags, dx, dy);
    if (!(rig->flags & GM_CAM_RIG_KEEP_FACING))
        IGmCtlTurnCharacter(*rig);
}

void GmCamCtlFollowWalk::OnWheel(GmCamRig* rig, int32_t notches) {
    // Unlike kind 0, a wheel notch here does not turn the character.
    IGmCtlFirstPersonWheel(this, rig, notches, false);
}

// ----- Kind 9

GmCamCtlPair::GmCamCtlPair(GmCamRig* rig) {
    IGmCtlTakePersistent(rig);
    IGmCtlLimits(rig, GM_CTL_MIN_DISTANCE, GM_CTL_MAX_DISTANCE);
}

bool GmCamCtlPair::Update(GmCamRig* rig, float seconds, AgentId target) {
    if (!AvValidate(target))
        return false;
    // The partner: the first of its team token, else the first of the other filter; never
    // the followed agent itself.
    AgentId partner = 0;
    // The partner is searched anew on each update, so one that disappears is replaced or dropped
    // in the next frame.
    m_agents.SetCount(0);
    AvEnumAgents(GM_CTL_ENUM_PAIR, &m_agents);
    for (AgentId a : m_agents)
        if (a != target && AgentGetTeamToken(a) == GM_CAM_CTL_PAIR_TOKEN) {
            partner = a;
            break;
        }
    if (!partner) {
        m_agents.SetCount(0);
        AvEnumAgents(GM_CTL_ENUM_PAIR_ELSE, &m_agents);
        for (AgentId a : m_agents)
            if (a != target) {
                partner = a;
                break;
            }
    }
    m_agents.SetCount(0);
    Coord3f p;
    AvGetPosition(target, &p);
    const float lift = GM_CTL_HEAD * AvGetHeight(target);
    const Coord2f facing = IGmCtlFacing(target);
    const bool allowed = rig->dragTimer > rig->walkTimer && rig->clickTimer > rig->walkTimer;
    // The same latch as in kind 0, kept up to date even with a partner so that it is current when
    // the partner goes away.
    m_locked = allowed ? m_locked || GmCamYawMatches(*rig) : GmCamYawMatches(*rig);
    if (!partner) {
        if (allowed && m_locked)
            IGmCtlTurnCharacterTo(facing);
        IGmCtlLimits(rig, GM_CTL_MIN_DISTANCE, GM_CTL_MAX_DISTANCE);
        GmCamRigUpdate(rig, seconds, GM_CTL_RATE, {p.x, p.y, p.z - lift}, facing,
                       GmCamGetDefaultFov());
        return true;
    }
    IGmCtlLimits(rig, GM_CTL_PAIR_MIN, GM_CTL_PAIR_MAX);
    Coord3f q;
    AvGetPosition(partner, &q);
    // Both ends are raised by the followed agent's lift, whatever the partner's height. With lift
    // 92, p.z 0 and q.z -20, the middle is at z -102.
    const Coord3f mid = {(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z - lift + q.z - lift) * 0.5f};
    const float c = std::cos(GM_CAM_CTL_PAIR_TURN), s = std::sin(GM_CAM_CTL_PAIR_TURN);
    const float ux = q.x - p.x, uy = q.y - p.y;
    // The direction from the followed agent to the partner, rotated by a fixed angle to view the
    // pair from an offset. It is not normalized, so its length is their ground distance.
    const Coord2f d = {ux * c - uy * s, ux * s + uy * c};
    if (allowed && rig->dragTimer >= GM_CTL_SETTLE && rig->resetTimer >= GM_CTL_SETTLE)
        GmCamFaceDirection(rig, d);
    GmCamRigUpdate(rig, seconds, GM_CTL_RATE, mid, d, GmCamGetDefaultFov());
    return true;
}

void GmCamCtlPair::OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) {
    // The curve mode is left before the base handler runs, so its rotation and zoom calls already
    // act in manual mode.
    if (rig->mode == GM_CAM_RIG_MODE_CURVE)
        rig->mode = GM_CAM_RIG_MODE_MANUAL;
    GmCamCtlBase::OnDrag(rig, flags, dx, dy);
}

void GmCamCtlPair::OnWheel(GmCamRig* rig, int32_t notches) {
    if (rig->mode == GM_CAM_RIG_MODE_CURVE)
        rig->mode = GM_CAM_RIG_MODE_MANUAL;
    GmCamCtlBase::OnWheel(rig, notches);
}

// ----- The factory

GmCamController* GmCamCtlCreate(const GmCamControllerArgs& args, GmCamRig* rig) {
    // The follow and pair constructors write to the rig at once. The outgoing controller's
    // Deactivate therefore belongs before this call: kind 6 stores there the persistent yaw that
    // the next constructor reads.
    switch (args.kind) {
    case GM_CAM_KIND_FOLLOW:
        return new GmCamCtlFollow(rig, args.lookAgent);
    case GM_CAM_KIND_CINEMATIC:
        return new GmCamCtlCinematic();
    case GM_CAM_KIND_FACE_AGENT:
        return new GmCamCtlFaceAgent(rig, args.target);
    case GM_CAM_KIND_FLY:
        return new GmCamCtlFly(rig);
    case GM_CAM_KIND_FOLLOW_MANUAL:
        return new GmCamCtlFollowManual(rig, args.lookAgent);
    case GM_CAM_KIND_FOLLOW_WALK:
        return new GmCamCtlFollowWalk(rig);
    case GM_CAM_KIND_FOLLOW_SWIPE:
        return new GmCamCtlFollowSwipe(rig);
    case GM_CAM_KIND_OBSERVE:
        return new GmCamCtlObserve(rig, args.target, args.marker);
    case GM_CAM_KIND_OBSERVE_AUTO:
        return new GmCamCtlObserveAuto(rig, args.target, args.marker);
    case GM_CAM_KIND_PAIR:
        return new GmCamCtlPair(rig);
    default:
        ASSERT_NO_VALID_CASE(args.kind);
        return nullptr;
    }
}
