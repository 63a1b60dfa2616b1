/*
 * Raises short-lived texts and models from an agent, fades them and destroys their frames when
 * they run out. A frame procedure builds the object on the create message and keeps it in the
 * frame's instance slot; FRAME_MSG_RENDER_BEGIN then drives OnFrame, which advances the offset,
 * sets the alpha and moves the frame. Spacing works over s_atFloaters, a list of raw pointers that
 * owns nothing: a new floater is placed, steps aside where needed, then joins, and its destructor
 * takes it out. AtModelFloatInitialize must run before model floaters move, because the splines'
 * durations start at zero and OnFrame ends a floater past its duration.
 */
#include "Kv/Ui/Game/AgentText/AtFloat.h"

#include "Kv/AgentView/AvAgent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmCam.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

// The agent views broadcast their float record; the floater reads it as its own.
static_assert(sizeof(UiMsgAgentFloatText) == sizeof(AvFloatTextMsg));
static_assert(offsetof(UiMsgAgentFloatText, text) == offsetof(AvFloatTextMsg, text));
static_assert(offsetof(UiMsgAgentFloatText, color) == offsetof(AvFloatTextMsg, color));
// The style travels in the field that the agent views' record calls value, so the two names differ
// on purpose here.
static_assert(offsetof(UiMsgAgentFloatText, textStyle) == offsetof(AvFloatTextMsg, value));

// Row 0 covers its 50 units in 1.25 seconds and row 1 in 2 seconds. In row 1 the text fades in
// over the first 12.5 units and out over the last 12.5.
const AtFloatRow g_atFloatRows[AT_FLOAT_ROWS] = {
    {50.0f, 40.0f, 0.05f, 0.5f},
    {50.0f, 25.0f, 0.25f, 0.75f},
};

namespace {

constexpr uint32_t AT_FLOAT_TEXT_STYLE = 0x184280;
constexpr uint32_t AT_FLOAT_TEXT_FORMAT = 16;
constexpr float AT_FLOAT_TEXT_GAP = 4.0f;
constexpr float AT_FLOAT_MODEL_GAP = 10.0f;
constexpr float AT_FLOAT_MODEL_SCALE = 0.0025f;
constexpr uint32_t AT_FLOAT_MODEL_LAYER = 8;
// The size factor: FloaterScale maps 0..100 onto 0.7..1.5; far agents get smaller ones.
constexpr float AT_FLOAT_PREF_SPAN = 0.8f;
constexpr float AT_FLOAT_PREF_BASE = 0.7f;
constexpr float AT_FLOAT_NEAR = 1.1f;
constexpr float AT_FLOAT_FAR_SQ = 3000000.0f;
constexpr float AT_FLOAT_FAR_SPAN = 0.3f;
constexpr float AT_FLOAT_MIN_FACTOR = 0.5f;
// A spacing walk restarts after every step; past this many steps per live floater the
// floater stays where it is (steps far below a float's resolution would never end).
constexpr uint32_t AT_FLOAT_STEPS_PER_FLOATER = 8;

// The curves' keys, stored as 32-bit floats.
constexpr AtSplineKey s_atScale0[] = {{0.0f, 0.757401f}};
// The first alpha is just above zero because AtModelFloat::OnFrame destroys a floater whose alpha
// is 0; a first key of 0 would end it on a frame with no elapsed time.
constexpr AtSplineKey s_atAlpha0[] = {{0.0f, 0.001f},    {0.200865f, 0.37137f}, {0.424039f, 1.0f},
                                      {0.837391f, 1.0f}, {1.080876f, 0.37137f}, {1.25f, 0.0f}};
constexpr AtSplineKey s_atRise0[] = {{0.0f, 42.102146f}, {1.25f, 150.0f}};
constexpr AtSplineKey s_atScale1[] = {
    {0.0f, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
constexpr AtSplineKey s_atAlpha1[] = {{0.0f, 1.0f}, {1.12f, 1.0f}, {1.25f, 0.0f}};
constexpr AtSplineKey s_atRise1[] = {{0.0f, 42.102146f}, {1.25f, 150.0f}};
constexpr AtSplineKey s_atScale2[] = {{0.0f, 0.432134f}, {0.218691f, 0.757401f}};
constexpr AtSplineKey s_atAlpha2[] = {{0.0f, 1.0f}, {1.12f, 1.0f}, {1.25f, 0.0f}};
// A single key makes the curve constant, so a floater on this spline keeps its height while it
// grows and fades.
constexpr AtSplineKey s_atRise2[] = {{0.0f, 22.102146f}};

template <size_t N> constexpr AtSplineCurve IAtCurve(const AtSplineKey (&keys)[N], bool cubic) {
    return {keys, uint32_t(N), cubic};
}

// The curves stand in the order of AT_SPLINE_SCALE, AT_SPLINE_ALPHA and AT_SPLINE_RISE, which
// index them. The durations are filled in by AtModelFloatInitialize.
AtSpline s_atSplines[FLOATER_SPLINES] = {
    {{IAtCurve(s_atScale0, true), IAtCurve(s_atAlpha0, true), IAtCurve(s_atRise0, false)}, 0.0f},
    {{IAtCurve(s_atScale1, true), IAtCurve(s_atAlpha1, true), IAtCurve(s_atRise1, true)}, 0.0f},
    {{IAtCurve(s_atScale2, false), IAtCurve(s_atAlpha2, false), IAtCurve(s_atRise2, false)}, 0.0f},
};
bool s_atSplinesReady;

// Every live floater, in the order they finished their creation.
std::vector<AtFloat*> s_atFloaters;
// Flipped before each spacing: the first floater of a run steps to the left.
bool s_atSpacePositive = true;

// Both comparisons are strict, so rectangles that only share an edge do not overlap. StackAway
// relies on this: a step may end exactly at the other's edge.
bool IAtFloatOverlap(const AtRect& a, const AtRect& b) {
    return std::min(a.right, b.right) > std::max(a.left, b.left) &&
           std::min(a.bottom, b.bottom) > std::max(a.top, b.top);
}

bool IAtFloatRectZero(const AtRect& r) {
    return r.left == 0.0f && r.right == 0.0f && r.top == 0.0f && r.bottom == 0.0f;
}

// Keeps the order of the remaining floaters. A floater must leave the list before its memory goes,
// since StackAway reads the rectangles through these pointers.
void IAtFloatUnlist(AtFloat* floater) {
    s_atFloaters.erase(std::remove(s_atFloaters.begin(), s_atFloaters.end(), floater),
                       s_atFloaters.end());
    floater->m_listed = false;
}

// Class messages before the create have no instance slot.
AtFloat* IAtFloatGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    // The slot is an untyped pointer that was stored as AtBase*, so it has to be read back as
    // AtBase* before the downcast.
    return static_cast<AtFloat*>(static_cast<AtBase*>(*hdr->param));
}

// Starts from identity, so the scale is absolute and does not multiply with the one set a frame
// earlier. The push and pop leave the caller's world transform as it was.
void IAtFloatSetWorldScale(HGrModel model, float scale) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

} // namespace

// Uses the travelled share of the distance, not the time. In row 1, 45 units give p = 0.9, past
// the fade-out point of 0.75, so alpha is 255 * 0.1 / 0.25 = 102.
uint32_t AtFloatAlpha(const AtFloatRow& row, float travelled) {
    const float p = travelled / row.distance;
    float alpha = 255.0f;
    if (p < row.fadeIn)
        alpha = 255.0f * p / row.fadeIn;
    else if (p > row.fadeOut)
        alpha = 255.0f * (1.0f - p) / (1.0f - row.fadeOut);
    // Nearest (ties to even); a text that has not started rising yet (or a broken step)
    // is clear.
    if (!(alpha > 0.0f))
        return 0;
    return MathFloatToUnsigned(std::min(alpha, 255.0f));
}

float AtSplineEvaluate(const AtSplineKey* keys, uint32_t count, float time, bool cubic) {
    if (!count)
        return 0.0f;
    // Finds the first key whose time is not below the wanted one. For s_atAlpha0 at 0.5 that is
    // key 3, so the segment runs from key 2 to key 3.
    uint32_t low = 0, high = count;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (keys[mid].time < time)
            low = mid + 1;
        else
            high = mid;
    }
    const uint32_t i = low;
    if (i == count || count == 1)
        return keys[count - 1].value;
    // On a key the curve passes through it: its value, not the segment's end in rounding.
    if (keys[i].time == time)
        return keys[i].value;
    const uint32_t j = i > 0 ? i - 1 : 0;
    if (time < keys[j].time)
        return keys[j].value;
    const float span = keys[j + 1].time - keys[j].time;
    const float u = span != 0.0f ? (time - keys[j].time) / span : 0.0f;
    const float p1 = keys[j].value, p2 = keys[j + 1].value;
    if (!cubic)
        return p1 + (p2 - p1) * u;
    // A Catmull-Rom segment through p1 and p2, with the neighbours p0 and p3 setting the slopes.
    // At either end the missing neighbour is replaced by the segment's own end key. With just two
    // keys this eases in and out: at u = 0.25 about 0.203 of the way is covered instead of 0.25.
    const float p0 = keys[j > 0 ? j - 1 : 0].value;
    const float p3 = keys[j + 2 < count ? j + 2 : j + 1].value;
    return p1 + u * ((p2 - p0) / 2.0f + u * ((p0 + 2.0f * p2 - (p3 + 5.0f * p1) / 2.0f) +
                                             u * (p3 + 3.0f * p1 - p0 - 3.0f * p2) / 2.0f));
}

const AtSpline& AtFloatSpline(uint32_t index) {
    ASSERT_MSG(index < FLOATER_SPLINES, "m_spline < FLOATER_SPLINES");
    return s_atSplines[index < FLOATER_SPLINES ? index : 0];
}

float AtModelFloatSizeFactor(float textScale, uint32_t floaterScale, bool haveDistance,
                             float distanceSq) {
    // A text scale above 1 shrinks the floater, while one below 1 does not enlarge it. With text
    // scale 1, preference 50 and a squared distance of 1000000 the factor is 1 * 1.1 * (1.1 - 0.1)
    // = 1.1; text scale 2 halves that to 0.55.
    float factor = textScale > 0.0f ? std::min(1.0f / textScale, 1.0f) : 1.0f;
    factor *= float(floaterScale) / 100.0f * AT_FLOAT_PREF_SPAN + AT_FLOAT_PREF_BASE;
    if (haveDistance)
        factor *= AT_FLOAT_NEAR - distanceSq / AT_FLOAT_FAR_SQ * AT_FLOAT_FAR_SPAN;
    // A broken distance gives the smallest floater.
    return factor >= AT_FLOAT_MIN_FACTOR ? factor : AT_FLOAT_MIN_FACTOR;
}

AtFloat::AtFloat(FrameId frame) : AtBase(frame) {}

AtFloat::~AtFloat() {
    if (m_listed)
        IAtFloatUnlist(this);
}

void AtFloat::OnCreate(const void* createParam) {
    const auto* msg = static_cast<const UiMsgAgentFloatText*>(createParam);
    ASSERT_MSG(msg, "msg.createParam");
    if (!msg)
        return;
    m_agent = msg->agentId;
    m_kind = int32_t(msg->kind);
    m_color = msg->color;
    m_offset.y = AT_FLOAT_TEXT_START_Y;
    m_scale = 1.0f;
    m_row = msg->speedFlag == 0 ? 1 : 0;
    const FrameId text = FrameCreate(m_frame, AT_FLOAT_TEXT_STYLE, AT_FLOAT_CHILD_TEXT, CtlTextProc,
                                     nullptr, nullptr);
    CtlSetMsg75(text, m_color);
    if (msg->text)
        CtlTextSetCodedText(text, msg->text);
    FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(AT_FLOAT_TEXT_FORMAT)), nullptr);
    FrameSetTextStyle(text, int32_t(msg->textStyle));
    m_flags |= AT_FLAG_ABOVE_HEAD;
    // StackAway compares m_rect with the live floaters, so the text has to be placed first. It
    // must also have its content and style by now, because they decide its size.
    UpdatePosition();
    MoveFrame();
    StackAway(AT_FLOAT_TEXT_GAP);
    Hide();
    FrameSubscribe(m_frame, FRAME_MSG_RENDER_BEGIN);
    Append();
    FrameEnable(m_frame, 0);
}

void AtFloat::OnFrame(float elapsed) {
    const AtFloatRow& row = g_atFloatRows[m_row < AT_FLOAT_ROWS ? m_row : 0];
    m_offset.y += row.speed * elapsed;
    const float travelled = m_offset.y - AT_FLOAT_TEXT_START_Y;
    // Written as a negated comparison so that a NaN offset ends the floater too. Destroying the
    // frame may delete this object, hence the immediate return.
    if (!(travelled <= row.distance)) {
        FrameDestroy(m_frame);
        return;
    }
    // Replaces just the top byte: with alpha 102 (0x66), 0xFFFF0000 becomes 0x66FF0000.
    m_color = (m_color & 0x00FFFFFFu) | (AtFloatAlpha(row, travelled) << 24);
    FrameSendMessage(FrameGetChild(m_frame, AT_FLOAT_CHILD_TEXT), CTL_TEXT_MSG_SET_MODEL_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(m_color)), nullptr);
    UpdatePosition();
    MoveFrame();
}

void AtFloat::OnMeasure(const FrameMeasureMsg& measure) {
    // A floater whose create had no parameter has no text child and measures as zero.
    const FrameId text = FrameGetChild(m_frame, AT_FLOAT_CHILD_TEXT);
    *measure.desired =
        text ? FrameMeasure(text, {measure.availWidth, measure.availHeight}) : Coord2f{0.0f, 0.0f};
}

void AtFloat::StackAway(float gap) {
    // The side changes on every call, even when nothing overlaps and the floater does not move.
    s_atSpacePositive = !s_atSpacePositive;
    const int32_t direction = s_atSpacePositive ? 1 : -1;
    bool moved = false;
    uint32_t steps = uint32_t(s_atFloaters.size() + 1) * AT_FLOAT_STEPS_PER_FLOATER;
    for (size_t i = 0; i < s_atFloaters.size();) {
        const AtFloat* other = s_atFloaters[i];
        if (other == this || !IAtFloatOverlap(m_rect, other->m_rect)) {
            ++i;
            continue;
        }
        if (!steps--) {
            LogMsg(LOG_ERROR, "AtFloat::StackAway (agent %u): no clear place", m_agent);
            return;
        }
        // The amount reaches from the other's left edge to this one's right edge. Going left, one
        // step is enough: 2..8 against 0..10 moves by 8 to -6..0. Going right, one step is enough
        // when both share a centre (2..8 becomes 10..16); otherwise more may follow.
        ShiftX(direction, m_rect.right - other->m_rect.left);
        moved = true;
        // The new place may overlap a floater that was already passed, so the walk starts over.
        i = 0;
    }
    if (moved)
        ShiftX(direction, gap);
}

// Moves the offset along with the rectangle and position, so the step aside is still there when
// later frames place the floater from m_offset.
void AtFloat::ShiftX(int32_t direction, float amount) {
    const float d = direction > 0 ? amount : -amount;
    m_offset.x += d;
    m_rect.left += d;
    m_rect.right += d;
    m_position.x += d;
}

void AtFloat::Append() {
    if (m_listed)
        IAtFloatUnlist(this);
    s_atFloaters.push_back(this);
    m_listed = true;
}

AtModelFloat::~AtModelFloat() {
    HandleCloseIfValid(m_model);
    m_model = nullptr;
}

void AtModelFloat::UpdatePosition() {
    if (Project())
        Place(m_width * m_factor, m_height * m_factor);
}

void AtModelFloat::OnMeasure(const FrameMeasureMsg& measure) {
    *measure.desired = {m_width * m_factor, m_height * m_factor};
}

void AtModelFloat::Finish() {
    if (m_model)
        IAtFloatSetWorldScale(m_model, AT_FLOAT_MODEL_SCALE);
    bool haveDistance = false;
    float distanceSq = 0.0f;
    if (m_agent && AvValidate(m_agent)) {
        Coord3f eye = {0.0f, 0.0f, 0.0f}, look = {0.0f, 0.0f, 0.0f}, at;
        float fov = 0.0f;
        GmCamGetView(&eye, &look, &fov);
        AvGetPosition(m_agent, &at);
        const float dx = at.x - eye.x, dy = at.y - eye.y, dz = at.z - eye.z;
        distanceSq = dx * dx + dy * dy + dz * dz;
        haveDistance = true;
    }
    // Has to come before UpdatePosition, which multiplies the width and height by m_factor.
    m_factor = AtModelFloatSizeFactor(FrameGetTextScale(), PrefGetValue(PREF_VALUE_FLOATER_SCALE),
                                      haveDistance, distanceSq);
    m_flags |= AT_FLAG_ABOVE_CHEST;
    UpdatePosition();
    MoveFrame();
    // Finish can run again for a text that is decoded anew and already listed, so the floater does
    // not count itself.
    const size_t live = s_atFloaters.size() - (m_listed ? 1 : 0);
    if (live >= 2) {
        StackAway(AT_FLOAT_MODEL_GAP);
    } else if (live == 1) {
        // With one other floater, a listed caller means two entries, so index 1 exists whenever
        // index 0 is this floater. A rectangle of all zeros gives nothing to step around, so the
        // shift is this floater's own width plus the gap.
        const AtFloat* other = s_atFloaters[0] != this ? s_atFloaters[0] : s_atFloaters[1];
        if (IAtFloatRectZero(other->m_rect))
            ShiftX(1, m_width * m_factor + AT_FLOAT_MODEL_GAP);
        else
            StackAway(AT_FLOAT_MODEL_GAP);
    }
    // Taken after the spacing. OnFrame computes the height from this base and the rise curve each
    // time, instead of adding up steps.
    m_base = m_offset;
    Hide();
    FrameSubscribe(m_frame, FRAME_MSG_RENDER_BEGIN);
    Append();
    FrameEnable(m_frame, 0);
}

void AtModelFloat::OnFrame(float elapsed) {
    if (!m_model)
        return;
    const AtSpline& spline = AtFloatSpline(m_spline);
    m_time += elapsed;
    if (!(m_time <= spline.duration)) {
        FrameDestroy(m_frame);
        return;
    }
    auto curve = [this, &spline](uint32_t index) {
        const AtSplineCurve& c = spline.curves[index];
        return AtSplineEvaluate(c.keys, c.count, m_time, c.cubic);
    };
    float scale = curve(AT_SPLINE_SCALE) * m_factor;
    // The cubic can overshoot its keys: s_atAlpha0 reaches about 1.08 midway between its two keys
    // of 1.0, at 0.63 seconds.
    m_alpha = std::clamp(curve(AT_SPLINE_ALPHA), 0.0f, 1.0f);
    m_offset.y = m_base.y + curve(AT_SPLINE_RISE) * m_factor;
    if (scale < 0.0f)
        scale = 0.0f;
    m_scale = scale;
    // Ends the floater when it can no longer be seen, which may be before the duration is over.
    if (m_alpha == 0.0f || scale == 0.0f) {
        FrameDestroy(m_frame);
        return;
    }
    FrameSetOpacity(m_frame, m_alpha);
    IAtFloatSetWorldScale(m_model, scale);
    UpdatePosition();
    MoveFrame();
}

void AtModelFloat::Paint(const FramePaintDoneMsg& paint) {
    (void)paint;
    if (m_model)
        FrameContentAddModels(m_frame, 1, &m_model, AT_FLOAT_MODEL_LAYER);
}

// Must not run while floaters are live, as it drops them from the list without destroying them.
// The reserve is no limit; the list can grow past 128.
void AtFloatInitialize() {
    ASSERT_MSG(s_atFloaters.empty(), "!Head()");
    s_atFloaters.clear();
    s_atFloaters.reserve(128);
}

void AtModelFloatInitialize() {
    AtFloatInitialize();
    if (s_atSplinesReady)
        return;
    // The scale curve may stop early and hold its last value, so the longest curve decides. Spline
    // 2 has last keys at 0.218691, 1.25 and 0, and lasts 1.25 seconds.
    for (AtSpline& spline : s_atSplines) {
        spline.duration = 0.0f;
        for (const AtSplineCurve& curve : spline.curves)
            if (curve.count)
                spline.duration = std::max(spline.duration, curve.keys[curve.count - 1].time);
    }
    s_atSplinesReady = true;
}

uint32_t AtFloatCount() {
    return uint32_t(s_atFloaters.size());
}

// Index 0 is the floater that has been listed longest; an index past the end gives null. The
// pointer is good until that floater's frame is destroyed.
AtFloat* AtFloatAt(uint32_t index) {
    return index < s_atFloaters.size() ? s_atFloaters[index] : nullptr;
}

void AtFloatTestResetDirection() {
    s_atSpacePositive = true;
}

int AtFloatFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        auto* floater = new AtFloat(hdr->frameId);
        *hdr->param = static_cast<AtBase*>(floater);
        // The slot is filled before this call, so messages that reach the frame while OnCreate
        // builds and measures it find their object.
        floater->OnCreate(*static_cast<const void* const*>(param));
        return 1;
    }
    case FRAME_MSG_DESTROY: {
        AtFloat* floater = IAtFloatGet(hdr);
        ASSERT_MSG(floater, "node");
        delete floater;
        *hdr->param = nullptr;
        return 1;
    }
    default:
        break;
    }
    AtFloat* floater = IAtFloatGet(hdr);
    if (!floater)
        return 0;
    switch (hdr->msgId) {
    case FRAME_MSG_MEASURE:
        floater->OnMeasure(*static_cast<const FrameMeasureMsg*>(param));
        return 1;
    case FRAME_MSG_RENDER_BEGIN:
        floater->OnFrame(static_cast<const FrameRenderBeginMsg*>(param)->elapsed);
        return 1;
    default:
        return AtBaseDefProc(hdr, param, result);
    }
}

int AtModelFloatDefProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        // Use this procedure for frames whose instance is an AtModelFloat: the downcast is
        // unchecked.
        if (AtFloat* floater = IAtFloatGet(hdr))
            static_cast<AtModelFloat*>(floater)->Paint(
                *static_cast<const FramePaintDoneMsg*>(param));
        return 1;
    }
    return AtFloatFrameProc(hdr, param, result);
}
