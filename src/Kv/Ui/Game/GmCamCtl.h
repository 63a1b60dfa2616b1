// The game camera's ten controllers: each frame one of them decides the point the camera
// aims at and the rig's goals (yaw, pitch, distance, height), and reads drag and wheel
// input in its own way. Nine end their step with one rig step; the cut-scene controller
// places the trackers itself. The camera builds them through GmCamCtlCreate, which start-up
// installs as its controller factory. Game thread only.
#pragma once

#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

// The base drag and wheel of every controller that has them.
class GmCamCtlBase : public GmCamController {
public:
    // Flag 4 turns yaw and pitch at once; flag 2 zooms with the vertical delta.
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    // 93.75 units a notch, at once.
    void OnWheel(GmCamRig* rig, int32_t notches) override;
};

// The follow family's anchor flags.
struct GmCamCtlAnchors {
    bool ahead = false;  // anchor 2504: 150 ahead of the agent, 180 up
    bool raised = false; // anchor 3401: 80 up

    void Add(uint32_t value);
    void Remove(uint32_t value);
};

// Kind 0: behind the followed agent, turning the controlled character with the view.
class GmCamCtlFollow : public GmCamCtlBase {
public:
    GmCamCtlFollow(GmCamRig* rig, AgentId lookAgent);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void AddAnchor(uint32_t value) override { m_anchors.Add(value); }
    void Deactivate(GmCamRig* rig) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    void OnWheel(GmCamRig* rig, int32_t notches) override;
    void RemoveAnchor(uint32_t value) override { m_anchors.Remove(value); }

private:
    AgentId m_lookAgent;
    GmCamCtlAnchors m_anchors;
    bool m_locked = true;
};

// Kind 1: the running cut-scene's camera.
class GmCamCtlCinematic : public GmCamController {
public:
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
};

// Kind 2: swings slowly round the agent to its face.
class GmCamCtlFaceAgent : public GmCamCtlBase {
public:
    GmCamCtlFaceAgent(GmCamRig* rig, AgentId target);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void Deactivate(GmCamRig* rig) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    void OnWheel(GmCamRig* rig, int32_t notches) override;

    float GetSwingSign() const { return m_swingSign; }
    bool IsSwinging() const { return m_swingOn; }

private:
    float m_agentYaw;
    float m_swingSign;
    bool m_swingOn = true;
    float m_aimDrop = 0;
};

// Kind 3: flies free with the fly keys.
class GmCamCtlFly : public GmCamCtlBase {
public:
    explicit GmCamCtlFly(GmCamRig* rig);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void Deactivate(GmCamRig* rig) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    void OnWheel(GmCamRig* rig, int32_t notches) override;

    const Coord3f& GetPosition() const { return m_position; }
    float GetMoveSpeed() const { return m_moveSpeed; }
    float GetTurnSpeed() const { return m_turnSpeed; }

private:
    Coord3f m_position;
    float m_moveSpeed;
    float m_turnSpeed;
    bool m_printed = false;
};

// Kind 6: behind the agent, swung round to its facing after the player lets go.
class GmCamCtlFollowSwipe : public GmCamController {
public:
    explicit GmCamCtlFollowSwipe(GmCamRig* rig);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void AddAnchor(uint32_t value) override { m_anchors.Add(value); }
    void Deactivate(GmCamRig* rig) override;
    void RemoveAnchor(uint32_t value) override { m_anchors.Remove(value); }

protected:
    GmCamCtlAnchors m_anchors;
};

// Kind 4: kind 6 that the player aims by hand for a second after a drag.
class GmCamCtlFollowManual : public GmCamCtlFollowSwipe {
public:
    GmCamCtlFollowManual(GmCamRig* rig, AgentId lookAgent);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;

    bool IsHandAimed() const { return m_handAim; }

private:
    AgentId m_lookAgent;
    bool m_handAim;
};

// Kind 5: behind the walking controlled character, with the first-person view.
class GmCamCtlFollowWalk : public GmCamCtlBase {
public:
    explicit GmCamCtlFollowWalk(GmCamRig* rig);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void AddAnchor(uint32_t value) override { m_anchors.Add(value); }
    void Deactivate(GmCamRig* rig) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    void OnWheel(GmCamRig* rig, int32_t notches) override;
    void RemoveAnchor(uint32_t value) override { m_anchors.Remove(value); }

private:
    GmCamCtlAnchors m_anchors;
};

// Kind 7: an observer's view of an agent or a map marker.
class GmCamCtlObserve : public GmCamCtlBase {
public:
    GmCamCtlObserve(GmCamRig* rig, AgentId agent, uint32_t marker);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void Deactivate(GmCamRig* rig) override;

    const GmCamTracker& GetTracker() const { return m_tracker; }

protected:
    // The rig's limits and curve of the kind: minimum, maximum, near and far pitch.
    GmCamCtlObserve(GmCamRig* rig, AgentId agent, uint32_t marker, float minimum, float maximum,
                    float nearPitch, float farPitch, float distanceGoal);

    AgentId m_agent;
    GmCamTracker m_tracker;
};

// Kind 8: the observer's view that follows the fight round the agent by itself.
class GmCamCtlObserveAuto : public GmCamCtlObserve {
public:
    GmCamCtlObserveAuto(GmCamRig* rig, AgentId agent, uint32_t marker);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;

    float GetYawRamp() const { return m_yawRamp; }
    float GetTrackerRamp() const { return m_trackerRamp; }

private:
    // Centroids over m_reusableAgentArray, which is empty between calls.
    bool ILocalCentroid(const Coord3f& p, Coord3f* centroid);
    bool IFarCentroid(const Coord3f& p1, Coord3f* centroid);

    float m_yawRamp = 1;
    float m_trackerRamp = 1;
    TArray<AgentId> m_reusableAgentArray{64};
};

// Kind 9: frames the followed agent and its partner side by side.
class GmCamCtlPair : public GmCamCtlBase {
public:
    explicit GmCamCtlPair(GmCamRig* rig);
    bool Update(GmCamRig* rig, float seconds, AgentId target) override;
    void OnDrag(GmCamRig* rig, uint32_t flags, float dx, float dy) override;
    void OnWheel(GmCamRig* rig, int32_t notches) override;

private:
    bool m_locked = false;
    TArray<AgentId> m_agents{64}; // the partner's candidates, reused
};

// The camera's factory: the controller of the arguments' kind (null for an unknown kind).
GmCamController* GmCamCtlCreate(const GmCamControllerArgs& args, GmCamRig* rig);

// Shared steps. The yaw goal (and the persistent yaw) toward the look agent, the rate
// for the rig step in *tension; false when either agent is gone.
bool GmCamAimAtLookAgent(GmCamRig* rig, AgentId agent, AgentId lookAgent, float* tension);
// Whether the yaw goal lies within 1 degree of the controlled character's facing.
bool GmCamYawMatches(const GmCamRig& rig);
// The view's yaw from the trackers (atan2 of look point minus eye; an unset tracker's
// components count as minus infinity).
float GmCamCtlViewYaw(const GmCamRig& rig);
// First person: more than 2 zoom-out notches pending leave it (true), else they decay.
bool GmCamFirstPersonTick(float seconds);

// Constants the tests work their values from.
constexpr float GM_CAM_CTL_DRAG_SCALE = 0.0013962634f; // radians per unit of drag
constexpr float GM_CAM_CTL_ZOOM_DRAG = 750.0f;
constexpr float GM_CAM_CTL_NOTCH = 93.75f;
constexpr float GM_CAM_CTL_SWING = 0.04f; // radians per second
constexpr float GM_CAM_CTL_PAIR_TURN = -0.200713f;
constexpr uint32_t GM_CAM_CTL_PAIR_TOKEN = 0x6E6F6E63;
