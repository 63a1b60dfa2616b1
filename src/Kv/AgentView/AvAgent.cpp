/*
 * Mirrors one simulated agent as something that can be drawn, picked and labelled. Each update
 * pulls facing, position and velocity from the agent layer, then derives ground height, model
 * axes, the near flag and the ring's place, in that order because later steps read what earlier
 * ones stored. Flag changes that can alter the label go through SetFlags, which compares the label
 * state before and after and broadcasts the difference; the other bits are written directly. The z
 * axis points down, so "above" means a smaller z throughout. An opacity of zero also takes the
 * view out of every hit test here.
 */
#include "Kv/AgentView/AvAgent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvModel.h"
#include "Kv/AgentView/AvSelect.h"
#include "Kv/AgentView/AvUtil.h"
#include "Kv/Const/ConstSkill.h"

#include <cmath>
#include <limits>

namespace {

constexpr float AV_ONE_DEGREE = 0.017453292f;
// Turning speed per radian still to turn, and the least speed.
constexpr float AV_TURN_RATE = 6.3661976f;
constexpr float AV_TURN_MIN_RATE = 5.0f;
// The fade runs over the last 250 units before the view range, 5000 - 4750.
constexpr float AV_FADE_SPAN = AV_VIEW_RANGE - AV_FADE_START;
// Divides a height difference to give a vertical speed: a gap of 2 units reads as a speed of 20.
constexpr float AV_VERTICAL_SPEED_STEP = 0.1f;
constexpr float AV_MODEL_RAY_TOLERANCE = 0.01f;
constexpr uint32_t AV_FLOAT_MIN_OPACITY = 2;

// The fade and the floating texts cut at exact distances; the table square root of the
// shared camera distance is off by a few units out there.
float IAvEyeDistance(const Coord3f& point) {
    const Coord3f& eye = AvGetCameraEye();
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Highlight wins over selection, so a view that is both gets the highlight style.
int32_t IAvLabelStyle(uint32_t flags) {
    if (flags & AV_FLAG_HIGHLIGHT)
        return AV_LABEL_STYLE_HIGHLIGHT;
    if (flags & AV_FLAG_SELECTED)
        return AV_LABEL_STYLE_SELECTED;
    return AV_LABEL_STYLE_PLAIN;
}

} // namespace

namespace IAgentView {

CAgent::CAgent(AgentId agent, uint32_t typeTag)
    : m_agentId(agent), m_groundZ(0), m_cylinders{}, m_facingAngle(0), m_facingDir{1, 0},
      m_flags(0), m_plane(0), m_model(nullptr), m_groundNormal{0, 0, -1}, m_opacity(255),
      m_baseOpacity(255), m_altKey{}, m_position{}, m_drawCount(0), m_drawStart(0), m_scale(1.0f),
      m_typeTag(typeTag), m_velocity{}, m_forward{1, 0, 0}, m_up{0, 0, -1}, m_selectRing(nullptr) {
    // With id 0 nothing is queried. The zeroed altitude key then equals the zero position, so
    // UpdateGround makes no map query until the position or plane changes.
    if (agent) {
        AgentPoint point;
        AgentGetPosition(&point, agent);
        m_position = {point.x, point.y, 0};
        m_plane = point.plane;
        float velocity[2];
        AgentGetVelocity(velocity, agent);
        m_velocity = {velocity[0], velocity[1], 0};
        float facing[2];
        AgentGetFacing(facing, agent);
        // A zero vector has no direction, so it is read as facing along +x. UpdateTurn applies the
        // same rule, which keeps the two in agreement.
        if (facing[0] == 0 && facing[1] == 0) {
            m_facingDir = {1, 0};
            m_facingAngle = 0;
        } else {
            m_facingDir = {facing[0], facing[1]};
            m_facingAngle = std::atan2(facing[1], facing[0]);
        }
        m_forward = {m_facingDir.x, m_facingDir.y, 0};
        // Infinity equals no real coordinate, so the first UpdateGround is sure to miss the cache
        // and ask the map.
        const float inf = std::numeric_limits<float>::infinity();
        m_altKey = {inf, inf, 0xFFFFFFFF, 0};
    }
    // The flag is set directly because a view under construction has no label to withdraw.
    if (AvManagerGetHideCount() < 0)
        m_flags |= AV_FLAG_HIDDEN;
}

CAgent::~CAgent() {
    ASSERT_MSG(!m_selectLink.IsLinked(), "!m_selectLink.IsLinked()");
    if (m_model) {
        AvModel().close(m_model);
        m_model = nullptr;
    }
    CloseRing();
    // The message needs only the id. GetLabel could not help here anyway: in a base destructor a
    // virtual call no longer reaches the derived override.
    if (IsLabelled()) {
        const AgentId agent = m_agentId;
        FrameBroadcast(AV_UI_MSG_LABEL_GONE, &agent, nullptr);
    }
    m_managerLink.Unlink();
}

void CAgent::GetSelectStyle(bool, AvSelectStyle* style) {
    *style = {0, 2};
}

// The empty label has a null text, which makes NotifyFlags return before it announces anything.
// Views that want a label override this.
void CAgent::GetLabel(AvLabel* label, AvLabelExtra* extra) {
    if (label)
        *label = {};
    if (extra)
        *extra = {};
}

// One shared bit is enough. The character tag 0xDB has several bits, so mask 0x1 matches it while
// mask 0x200 does not.
bool CAgent::MatchFilter(uint32_t mask, float* bias) {
    *bias = 0;
    return (mask & m_typeTag) != 0;
}

// Turns at a speed proportional to the angle left, with a floor so that the end is reached.
// Returns true on each call that changes the direction, the final snap included, and Update then
// rebuilds the axes.
bool CAgent::UpdateTurn(float seconds) {
    float facing[2];
    AgentGetFacing(facing, m_agentId);
    if (facing[0] == 0 && facing[1] == 0)
        facing[0] = 1;
    // Exact comparison works because the snap below copies the agent's vector unchanged; a
    // direction rebuilt with cos and sin might never compare equal.
    if (facing[0] == m_facingDir.x && facing[1] == m_facingDir.y) {
        m_flags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER);
        return false;
    }
    const float target = std::atan2(facing[1], facing[0]);
    float d = target - m_facingAngle;
    // Without wrapping, a turn from -3.0 to 3.0 radians would go 6.0 the long way instead of about
    // 0.28 across the seam.
    AvWrapAngle(&d);
    if (std::fabs(d) < AV_ONE_DEGREE) {
        m_facingAngle = target;
        m_facingDir = {facing[0], facing[1]};
    } else {
        // With 1.57 radians left the rate is about 10 per second. The floor of 5 takes over once
        // less than about 0.785 radians remain.
        float rate = d * AV_TURN_RATE;
        if (std::fabs(rate) < AV_TURN_MIN_RATE)
            rate = d > 0 ? AV_TURN_MIN_RATE : -AV_TURN_MIN_RATE;
        float step = rate * seconds;
        // A long frame must not overshoot: with 0.1 left, a rate of 5 over 0.05 seconds would step
        // 0.25, so the step is cut to 0.1.
        if (std::fabs(step) > std::fabs(d))
            step = d;
        m_facingAngle += step;
        AvWrapAngle(&m_facingAngle);
        m_facingDir = {std::cos(m_facingAngle), std::sin(m_facingAngle)};
    }
    m_flags &= ~(AV_FLAG_TURN_POSITIVE | AV_FLAG_TURN_OTHER);
    // The sign is that of the angle left before this step. The bits stay set until the next call,
    // which clears them when the facing already matches.
    m_flags |= d <= 0 ? AV_FLAG_TURN_OTHER : AV_FLAG_TURN_POSITIVE;
    return true;
}

void CAgent::UpdateGround() {
    // The map is asked only when the point differs from the last successful one. Off plane 0 a
    // failed query is also repeated while the view stands still.
    if (m_position.x != m_altKey.x || m_position.y != m_altKey.y || m_plane != m_altKey.plane ||
        (m_plane && (m_flags & AV_FLAG_ALT_FAILED))) {
        const MapPoint point = {m_position.x, m_position.y, m_plane};
        float altitude;
        Coord3f normal;
        if (MapQueryAltitude(point, Radius() / 4, &altitude, &normal)) {
            m_altKey = {m_position.x, m_position.y, m_plane, 0};
            m_flags &= ~AV_FLAG_ALT_FAILED;
            m_groundNormal = normal;
            // One unit is taken off so that the view stands slightly above the ground. On failure
            // the key, normal and height keep their last good values.
            m_groundZ = altitude - 1;
        } else {
            m_flags |= AV_FLAG_ALT_FAILED;
        }
    }
    // This is the only place that sets z during an update; Update itself writes just x, y and the
    // plane.
    m_position.z = m_groundZ;
}

// Builds the model's orientation from the facing and the ground normal. It passes m_model on
// unchecked, so callers make sure there is one.
void CAgent::UpdateAxes() {
    Coord3f f = {m_facingDir.x, m_facingDir.y, 0};
    Coord3f u = {0, 0, -1};
    const bool pitch = (AvModel().getFileFlags(m_model) & MODEL_FILE_FLAG_GROUND_PITCH) != 0;
    const bool aligned = (m_flags & AV_FLAG_GROUND_ALIGNED) != 0;
    if (pitch || aligned) {
        const Coord3f& n = m_groundNormal;
        // Full alignment takes the normal as it is and can lean sideways; the pitch case keeps
        // only the slope along the facing.
        if (aligned) {
            u = n;
        } else {
            // Projects the normal onto the facing. For facing {1, 0} and normal {0.6, 0, -0.8}, k
            // is 0.6, u becomes {0.6, 0, -0.8} and the tilted forward below is {0.8, 0, 0.6}.
            const float k = MathVec3Dot(n, f) / MathVec3LengthSq(f);
            u = {k * f.x, k * f.y, 0};
            // Rounding can push the remainder slightly below zero, and the square root would then
            // give NaN.
            const float rest = 1 - MathVec3LengthSq(u);
            u.z = -std::sqrt(rest > 0 ? rest : 0);
        }
        f = {-f.x * u.z, -f.y * u.z, f.x * u.x + f.y * u.y};
        MathNormalize(&f);
    }
    // The cross product of f and u. On flat ground facing +x it is {0, 1, 0}, which yields the
    // constructor's default forward {1, 0, 0} and up {0, 0, -1}.
    Coord3f s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    MathNormalize(&s);
    // Rows of the rotation whose columns are s, f and u.
    m_forward = {s.y, f.y, u.y};
    m_up = {s.z, f.z, u.z};
    AvModel().setPosition(m_model, m_position, m_forward, m_up);
}

void CAgent::Update(float seconds) {
    const bool turned = UpdateTurn(seconds);
    AgentPoint point;
    AgentGetPosition(&point, m_agentId);
    bool moved = true;
    if (point.x == m_position.x && point.y == m_position.y) {
        // The first update after a stop clears the velocity and still counts as moved; only the
        // following one is idle, and only on plane 0.
        if (m_velocity.x != 0 || m_velocity.y != 0) {
            m_velocity.x = m_velocity.y = 0;
        } else if (!point.plane) {
            moved = false;
        }
    } else {
        float velocity[2];
        AgentGetVelocity(velocity, m_agentId);
        // Averaging with the previous value smooths jumps: from rest, a steady 100 reads as 50,
        // 75, 87.5.
        m_velocity.x = (m_velocity.x + velocity[0]) / 2;
        m_velocity.y = (m_velocity.y + velocity[1]) / 2;
    }
    if (moved) {
        m_plane = point.plane;
        m_position.x = point.x;
        m_position.y = point.y;
    }
    // Must come before UpdateAxes, which reads the normal and z set here. It also runs for idle
    // views, so that failed queries are retried.
    UpdateGround();
    if ((moved || turned) && m_model)
        UpdateAxes();
    const Coord3f& focus = AvManagerGetFocusPoint();
    const float dx = m_position.x - focus.x, dy = m_position.y - focus.y,
                dz = m_position.z - focus.z;
    // The limit is squared, 1500 * 1500, to spare a root. SetFlags is used because nearness
    // decides whether a faint label shows.
    SetFlags(AV_FLAG_NEAR, dx * dx + dy * dy + dz * dz < AV_NEAR_RANGE_SQ);
    PlaceRing();
}

void CAgent::UpdateFade() {
    const float d = IAvEyeDistance(m_position);
    uint32_t opacity = 0;
    if (d <= AV_VIEW_RANGE) {
        // While suspended, views are drawn at full strength regardless of their base opacity,
        // unless the flag exempts them.
        const bool full =
            (AvManagerGetMode() & AV_MODE_SUSPENDED) && !(m_flags & AV_FLAG_NO_HIDE_OPACITY);
        const float wanted = full ? 255.0f : float(m_baseOpacity);
        float value = wanted;
        // Linear ramp: a base of 200 at distance 4875 gives 200 - 125 * 200 / 250 = 100.
        if (d > AV_FADE_START)
            value = wanted - (d - AV_FADE_START) * wanted / AV_FADE_SPAN;
        const long rounded = std::lround(value);
        opacity = rounded > 0 ? uint32_t(rounded) : 0;
    }
    if (opacity != m_opacity) {
        m_opacity = uint8_t(opacity);
        if (m_model)
            AvModel().setOpacity(m_model, opacity);
    }
}

void CAgent::SetModel(HModel model) {
    if (m_model)
        ReleaseModel();
    // The view holds its own duplicate and later closes that one; the handle passed in is not
    // closed here.
    m_model = AvModel().duplicate(model);
    for (uint32_t i = 0; i < 3; ++i) {
        float radius = 0, height = 0, offset = 0;
        AvModel().getBoundingCylinder(m_model, i, &radius, &height, &offset);
        m_cylinders[i] = {radius * m_scale, height * m_scale};
    }
    // The cylinders have to be filled first, because the ground query uses Radius(), and the axes
    // need the new ground normal.
    UpdateGround();
    UpdateAxes();
    if (m_opacity != 255)
        AvModel().setOpacity(m_model, m_opacity);
}

void CAgent::ReleaseModel() {
    if (!m_model)
        return;
    // Its graphics models may still be in this frame's draw list.
    AvManagerDeferClose(m_model);
    m_model = nullptr;
}

void CAgent::SetScale(float scale, bool applyToModel) {
    // Zero would make the next call divide by zero, since the old scale is the divisor.
    if (scale == 0)
        scale = 1;
    // The stored cylinders are already scaled, so only the ratio is applied: going from 2 to 3
    // turns a radius of 20 into 30.
    const float factor = scale / m_scale;
    for (auto& c : m_cylinders) {
        c.radius *= factor;
        c.height *= factor;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        AvModel().setScale(m_model, scale);
}

bool CAgent::Labelled(uint32_t flags, bool* faint) {
    // Any one bit of the bright set is enough, such as highlight, selected or marked. A faint
    // label needs both the second mask's bit and nearness, and hiding suppresses either kind.
    const bool bright = !(flags & AV_FLAG_HIDDEN) && (flags & AV_FLAG_BRIGHT_LABEL);
    const bool dim = !(flags & AV_FLAG_HIDDEN) && (flags & AV_FLAG_MASK2) &&
                     (flags & AV_FLAG_NEAR) && !(flags & AV_FLAG_NO_FAINT_LABEL);
    if (faint)
        *faint = !bright && dim;
    return bright || dim;
}

void CAgent::SetFlags(uint32_t bits, bool on) {
    const uint32_t old = m_flags;
    m_flags = on ? (m_flags | bits) : (m_flags & ~bits);
    if (m_flags != old)
        NotifyFlags(old, false);
}

// Compares the given old flags with m_flags, so the new value must be stored before the call.
void CAgent::NotifyFlags(uint32_t oldFlags, bool force) {
    bool oldFaint, faint;
    const bool was = Labelled(oldFlags, &oldFaint);
    const bool is = Labelled(m_flags, &faint);
    if (was && !is) {
        const AgentId agent = m_agentId;
        FrameBroadcast(AV_UI_MSG_LABEL_GONE, &agent, nullptr);
        return;
    }
    if (!is)
        return;
    const int32_t style = IAvLabelStyle(m_flags);
    // Most flag changes leave the label alike and stay silent here; force skips the check for a
    // refresh.
    if (!force && was && style == IAvLabelStyle(oldFlags) && faint == oldFaint)
        return;
    const bool highlighted = (m_flags & AV_FLAG_HIGHLIGHT) != 0;
    const bool selected = (m_flags & AV_FLAG_SELECTED) != 0;
    AvLabel label = {};
    AvLabelExtra extra = {};
    GetLabel(&label, highlighted ? &extra : nullptr);
    if (!label.text)
        return;
    const uint32_t bright = (label.bright || !faint || selected) ? 1 : 0;
    AvLabelMsg msg = {};
    msg.agent = m_agentId;
    msg.bright[0] = msg.bright[1] = bright;
    msg.text = label.text;
    msg.style = style;
    msg.color = (faint && !selected) ? label.faintColor : label.color;
    msg.last = label.last;
    msg.highlight = (m_flags & AV_FLAG_HIGHLIGHT) << 8;
    msg.extra = {extra.text, extra.word1, extra.color};
    FrameBroadcast(was ? AV_UI_MSG_LABEL_CHANGED : AV_UI_MSG_LABEL_NEW, &msg, nullptr);
}

void CAgent::SetHighlight(bool on) {
    if (on == ((m_flags & AV_FLAG_HIGHLIGHT) != 0))
        return;
    // The focus agent gets the ring and the flag but not the model effect.
    const bool focus = m_agentId && m_agentId == AvManagerGetFocusAgent();
    if (m_model && !focus) {
        if (on)
            AvModel().effectAdd(m_model, AV_EFFECT_HIGHLIGHT);
        else
            AvModel().effectRemove(m_model, AV_EFFECT_HIGHLIGHT);
    }
    // A selected view already shows its large ring, which highlighting must neither replace nor
    // remove.
    if (!(m_flags & AV_FLAG_SELECTED)) {
        if (on)
            ShowRing(false);
        else
            CloseRing();
    }
    SetFlags(AV_FLAG_HIGHLIGHT, on);
}

void CAgent::SetSelected(bool on) {
    CloseRing();
    if (on)
        ShowRing(true);
    SetFlags(AV_FLAG_SELECTED, on);
    // A view that loses selection while still highlighted falls back to the smaller highlight
    // ring.
    if (!on && (m_flags & AV_FLAG_HIGHLIGHT))
        ShowRing(false);
}

void CAgent::ShowRing(bool large) {
    if (AvManagerGetHideCount() < 0)
        return;
    // Closes the old ring first; otherwise its handle would be overwritten and lost.
    CloseRing();
    AvSelectStyle style;
    GetSelectStyle(large, &style);
    m_selectRing = AvSelectCreateRing(Radius(), style.ringKind);
    PlaceRing();
    MapOverlaySetColor(m_selectRing, style.color);
}

void CAgent::CloseRing() {
    if (m_selectRing) {
        HandleClose(m_selectRing);
        m_selectRing = nullptr;
    }
}

void CAgent::PlaceRing() {
    if (m_selectRing)
        MapOverlaySetPosition(m_selectRing, {m_position.x, m_position.y, m_plane}, m_facingDir);
}

void CAgent::SetNoHideOpacity(bool on) {
    // Written without SetFlags because no label rule reads this bit; the effect appears at the
    // next UpdateFade.
    m_flags = on ? (m_flags | AV_FLAG_NO_HIDE_OPACITY) : (m_flags & ~AV_FLAG_NO_HIDE_OPACITY);
}

void CAgent::SetGroundAligned(bool on) {
    m_flags = on ? (m_flags | AV_FLAG_GROUND_ALIGNED) : (m_flags & ~AV_FLAG_GROUND_ALIGNED);
}

// Without a posed model or a matching action point, the middle of the body is used: z 100 with
// height 80 gives 60.
void CAgent::GetAnchorPoint(uint32_t anchor, Coord3f* point) {
    if ((m_flags & AV_FLAG_POSED) && m_model && AvGetActionPoint(m_model, anchor, point))
        return;
    *point = {m_position.x, m_position.y, m_position.z - Height() / 2};
}

void CAgent::GetVelocity(Coord3f* velocity) {
    const MapPoint point = {m_position.x, m_position.y, m_plane};
    // Update maintains only x and y, so the vertical part is worked out on demand.
    m_velocity.z = (m_position.z - MapGetAltitude(point, 0)) / AV_VERTICAL_SPEED_STEP;
    *velocity = m_velocity;
}

// Tests the ray where it passes closest to the axis in plan view, with a margin that widens with
// distance, so that far views stay easy to pick.
bool CAgent::RayHitsCylinder(const Coord3f& p, const Coord3f& d, float maxDistance,
                             float slope) const {
    if (!m_opacity)
        return false;
    const float q = d.x * d.x + d.y * d.y;
    // A vertical ray has no horizontal part, and the division below would be by zero.
    ASSERT_MSG(q != 0, "denom");
    const float t = (d.x * (m_position.x - p.x) + d.y * (m_position.y - p.y)) / q;
    if (t > maxDistance)
        return false;
    // At t = 1000 a slope of 0.025 allows 25 extra units and 0.125 allows 125.
    const float tolerance = t * slope;
    if (std::fabs(d.x * (p.y - m_position.y) - d.y * (p.x - m_position.x)) / q >
        Radius() + tolerance)
        return false;
    const float h = p.z + t * d.z;
    // The head is at z minus the height and the feet are at z, so the smaller bound is the upper
    // one.
    return h >= m_position.z - Height() - tolerance && h <= m_position.z + tolerance;
}

bool CAgent::HitTest(const Coord3f& origin, const Coord3f& direction, float* distance) {
    if (!m_opacity)
        return false;
    const AvCylinder cylinder = {m_position.x, m_position.y, Radius(), m_position.z - Height(),
                                 m_position.z};
    return AvRayHitsCylinder(cylinder, origin, direction, distance);
}

bool CAgent::ModelRayTest(HGrModel model, const Coord3f& origin, const Coord3f& direction,
                          float* distance) const {
    if (!m_opacity || !(m_flags & AV_FLAG_POSED))
        return false;
    const float o[3] = {origin.x, origin.y, origin.z};
    const float d[3] = {direction.x, direction.y, direction.z};
    return GrModelIntersectRay(model, o, d, AV_MODEL_RAY_TOLERANCE, distance, 0) != 0;
}

namespace {
// Uses the base opacity, not the faded one, so distance counts only through the range test.
bool IAvFloatsShown(const CAgent* view) {
    return AvManagerGetHideCount() >= 0 && IAvEyeDistance(view->m_position) <= AV_VIEW_RANGE &&
           view->m_baseOpacity >= AV_FLOAT_MIN_OPACITY;
}
} // namespace

void CAgent::FloatText(uint32_t kind, const char16_t* text, uint32_t color, uint32_t value1,
                       uint32_t value2) {
    ASSERT_MSG(text, "text");
    if (!IAvFloatsShown(this))
        return;
    const AvFloatTextMsg msg = {m_agentId, kind, text, color, {value1, value2}};
    FrameBroadcast(AV_UI_MSG_FLOAT_TEXT, &msg, nullptr);
}

void CAgent::FloatNumber(uint32_t kind, uint32_t value, uint32_t source) {
    if (!IAvFloatsShown(this))
        return;
    // Skill and mode stay 0 for a plain number. The cast lets an unsigned value carry a negative
    // one: 0xFFFFFFF6 arrives as -10.
    const AvFloatNumberMsg msg = {m_agentId, kind, nullptr, 0, 0, 0, 0, 0, source, int32_t(value)};
    FrameBroadcast(AV_UI_MSG_FLOAT_NUMBER, &msg, nullptr);
}

void CAgent::FloatSkill(uint32_t skill, uint32_t value, uint32_t source, uint32_t textStyle) {
    if (!IAvFloatsShown(this))
        return;
    const char16_t* name = TextEncodeId(ConstSkillGetData(skill)->name);
    const uint32_t mode = AvManagerGetSkillTextOption() ? AV_FLOAT_SKILL_NAME : AV_FLOAT_SKILL_ICON;
    const AvFloatNumberMsg msg = {
        m_agentId, AV_FLOAT_KIND_SKILL, name, 0, textStyle, 0, skill, mode, source, int32_t(value)};
    FrameBroadcast(AV_UI_MSG_FLOAT_NUMBER, &msg, nullptr);
}

void CAgent::FloatMessage(const char16_t* text, uint32_t color, uint32_t textStyle, uint32_t kind) {
    if (!IAvFloatsShown(this))
        return;
    const AvFloatMessageMsg msg = {m_agentId, kind, text, color, textStyle, {}, 0};
    FrameBroadcast(AV_UI_MSG_FLOAT_MESSAGE, &msg, nullptr);
}

} // namespace IAgentView
