/*
 * Turns a press and drag into a steering vector with two frame classes. The region waits for a
 * press, creates the stick as its child at that point and forwards mouse deltas to it by a private
 * message. The stick runs them through GmJoystickMove, clears its knob layer and notifies the
 * region, which hands the same data to its own parent. The region owns the gesture, meaning the
 * button and the child frame, while the stick owns the accumulated motion, so each new stick
 * starts from rest.
 */
#include "Kv/Ui/Game/Controls/GmCtlVirtualJoystick.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrShape.h"

#include <cmath>

namespace {

constexpr int32_t JOYSTICK_CHILD_STICK = 1;
constexpr uint32_t JOYSTICK_MSG_MOVE = FRAME_MSG_EX; // to the stick: a FrameMouseMsg of deltas
constexpr uint32_t JOYSTICK_REGION_INPUT =
    FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_MIDDLE | FRAME_MOUSE_MASK_RIGHT;
constexpr uint32_t JOYSTICK_MATERIAL_FLAGS = 992;
constexpr uint32_t JOYSTICK_KNOB_COLOR = 0xFFFFFFFF;
constexpr uint32_t JOYSTICK_BACK_COLOR = 0x80202020;
constexpr uint32_t JOYSTICK_LAYER_BACK = 0;
constexpr uint32_t JOYSTICK_LAYER_KNOB = 5;

// Lives on the stack of the region's press handler, so the stick copies what it needs in OnCreate.
struct GmJoystickStickParam {
    Coord2f centre;
    GmJoystickResponse response;
};

// One material shared by the sticks, held from class init to class shutdown.
HGrMaterial s_joystickRectMaterial = nullptr;

// A NaN fails both comparisons and would pass through, so GmJoystickMove tests each delta for
// finiteness first.
float IGmJoystickClampMotion(float motion) {
    return motion > JOYSTICK_MOTION_LIMIT    ? JOYSTICK_MOTION_LIMIT
           : motion < -JOYSTICK_MOTION_LIMIT ? -JOYSTICK_MOTION_LIMIT
                                             : motion;
}

class CGmJoystickStick : public CtlInstance<CGmJoystickStick> {
public:
    virtual ~CGmJoystickStick() = default;

    Coord2f m_centre = {};
    Coord2f m_origin = {};
    GmJoystickState m_state = {};

    static void OnClassInit() {
        ASSERT_MSG(!s_joystickRectMaterial, "!s_joystickRectMaterial");
        s_joystickRectMaterial =
            GrMaterialCreateColorEx(JOYSTICK_KNOB_COLOR, JOYSTICK_MATERIAL_FLAGS, 0);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_joystickRectMaterial);
        // Back to null so that the assertion in OnClassInit holds if the class is set up again.
        s_joystickRectMaterial = nullptr;
    }

    void OnCreate(const void* createParam) {
        ASSERT_MSG(createParam, "msg.createParam");
        const auto& param = *static_cast<const GmJoystickStickParam*>(createParam);
        m_centre = param.centre;
        // Puts the press point in the middle of the square: a press at (100, 80) gives the origin
        // (70, 50) and a square 60 wide.
        m_origin = {m_centre.x - JOYSTICK_RADIUS, m_centre.y - JOYSTICK_RADIUS};
        GmJoystickInit(&m_state, param.response);
        FrameSetMouseInputMask(m_frameId, FRAME_MOUSE_MASK_LEFT, 0);
        FrameSetRect(m_frameId, m_origin, {JOYSTICK_SIZE, JOYSTICK_SIZE});
    }
    // The stick stays where it was pressed whatever its parent does.
    void OnResize(const FrameResizedMsg&) {}
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = {JOYSTICK_SIZE, JOYSTICK_SIZE}; }

    void Paint(const FramePaintDoneMsg& done) {
        if (done.layers & (1u << JOYSTICK_LAYER_BACK)) {
            HGrMaterial back =
                GrMaterialCreateColorEx(JOYSTICK_BACK_COLOR, JOYSTICK_MATERIAL_FLAGS, 0);
            FrameContentAddMaterial(m_frameId, {0, 0, JOYSTICK_SIZE, JOYSTICK_SIZE}, back, {1, 1},
                                    {0, 0}, JOYSTICK_LAYER_BACK, nullptr);
            HandleClose(back);
        }
        if ((done.layers & (1u << JOYSTICK_LAYER_KNOB)) && s_joystickRectMaterial) {
            // Maps the knob from -1..1 to 0..60 within the square. A knob.x of 0.5 gives a centre
            // of 45, so the 26-wide knob spans 32 to 58.
            const float x = (m_state.knob.x + 1) / 2 * JOYSTICK_SIZE;
            const float y = (m_state.knob.y + 1) / 2 * JOYSTICK_SIZE;
            const float half = JOYSTICK_KNOB_SIZE / 2;
            FrameContentAddMaterial(m_frameId, {x - half, y - half, x + half, y + half},
                                    s_joystickRectMaterial, {1, 1}, {0, 0}, JOYSTICK_LAYER_KNOB,
                                    nullptr);
        }
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case FRAME_MSG_PAINT_DONE:
            Paint(*static_cast<const FramePaintDoneMsg*>(param));
            break;
        case JOYSTICK_MSG_MOVE: {
            const auto& motion = *static_cast<const FrameMouseMsg*>(param);
            GmJoystickMove(&m_state, motion.x, motion.y);
            // Just the knob's layer is cleared; the backdrop does not depend on the motion.
            FrameContentClearLayers(m_frameId, 1u << JOYSTICK_LAYER_KNOB);
            const GmJoystickNotify notify = {m_state.knob, m_state.output};
            FrameNotifyParent(m_frameId, JOYSTICK_NOTIFY_MOVE, &notify, nullptr);
            break;
        }
        default:
            break;
        }
    }
};

class CGmJoystickRegion : public CtlInstance<CGmJoystickRegion> {
public:
    virtual ~CGmJoystickRegion() = default;

    // Non-zero while a gesture is running; a further press is then ignored.
    FrameId m_stick = 0;
    int32_t m_button = -1;
    GmJoystickResponse m_response = {};

    void OnCreate(const void* createParam) {
        // The default when no parameter is given. With exponent 3, a knob at half deflection
        // yields 0.5 x 0.125 = 0.0625, which gives fine control near the centre.
        m_response = {JOYSTICK_MODE_CURVE, 3.0f};
        if (createParam)
            m_response = *static_cast<const GmJoystickResponse*>(createParam);
        FrameSetMouseInputMask(m_frameId, JOYSTICK_REGION_INPUT, 0);
    }
    // The region covers exactly what it is given.
    void OnMeasure(const FrameMeasureMsg& msg) { *msg.desired = {msg.availWidth, msg.availHeight}; }

    void NotifyActive(uint32_t active) {
        FrameNotifyParent(m_frameId, JOYSTICK_NOTIFY_ACTIVE, &active, nullptr);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case FRAME_MSG_MOUSE_DOWN: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            if (m_stick || msg.button < 0)
                break;
            m_button = msg.button;
            const GmJoystickStickParam stick = {{msg.x, msg.y}, m_response};
            m_stick = FrameCreate(m_frameId, 0, JOYSTICK_CHILD_STICK, GmCtlJoystickStickProc,
                                  &stick, nullptr);
            NotifyActive(1);
            FrameCheckMouseButtonDown(uint32_t(m_button));
            break;
        }
        case FRAME_MSG_MOUSE_DELTA:
            // The record goes on unchanged, so its x and y reach GmJoystickMove as deltas.
            if (m_stick && FrameIsValid(m_stick))
                FrameSendMessage(m_stick, JOYSTICK_MSG_MOVE, param, nullptr);
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto& msg = *static_cast<const FrameMouseMsg*>(param);
            // The button that created the stick is the one that ends it; releasing another leaves
            // the gesture running.
            if (!m_stick || msg.button != m_button)
                break;
            // The stick may already be gone. The fields are reset and the parent told 0 in either
            // case, which balances the earlier 1.
            if (FrameIsValid(m_stick))
                FrameDestroy(m_stick);
            m_stick = 0;
            m_button = -1;
            NotifyActive(0);
            break;
        }
        case FRAME_MSG_NOTIFY: {
            const auto& notify = *static_cast<const FrameNotifyMsg*>(param);
            if (notify.childCode == JOYSTICK_CHILD_STICK && notify.notifyId == JOYSTICK_NOTIFY_MOVE)
                FrameNotifyParent(m_frameId, JOYSTICK_NOTIFY_MOVE, notify.data, nullptr);
            break;
        }
        default:
            break;
        }
    }
};

} // namespace

void GmJoystickInit(GmJoystickState* state, const GmJoystickResponse& response) {
    *state = {};
    state->response = response;
}

// Motion is kept unbent beyond the radius. After a drag of 45 units the knob sits at 1, and the
// pointer must come back 15 units before it leaves the rim.
void GmJoystickMove(GmJoystickState* state, float dx, float dy) {
    // Records with a zero component move the knob like any other, so a purely horizontal
    // or vertical drag steers.
    if (std::isfinite(dx))
        state->motion.x = IGmJoystickClampMotion(state->motion.x + dx);
    if (std::isfinite(dy))
        state->motion.y = IGmJoystickClampMotion(state->motion.y + dy);
    state->knob = {state->motion.x / JOYSTICK_RADIUS, state->motion.y / JOYSTICK_RADIUS};
    const float lengthSq = state->knob.x * state->knob.x + state->knob.y * state->knob.y;
    // Compares squared lengths: the limit is a length of about 0.0032, or 0.095 pointer units. The
    // knob keeps its tiny offset while the output is zero.
    if (lengthSq <= JOYSTICK_DEAD_ZONE) {
        state->output = {0, 0};
        return;
    }
    float length = std::sqrt(lengthSq);
    if (length > 1) {
        // Dividing both axes by the length keeps the direction, which clamping each axis would
        // bend.
        state->knob = {state->knob.x / length, state->knob.y / length};
        length = 1;
    }
    if (state->response.mode == JOYSTICK_MODE_CURVE) {
        const float scale = std::pow(length, state->response.exponent);
        state->output = {state->knob.x * scale, state->knob.y * scale};
    } else {
        // Any mode other than the curve passes the knob through linearly.
        state->output = state->knob;
    }
}

int GmCtlVirtualJoystickFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmJoystickRegion::Proc(hdr, param, result);
}

int GmCtlJoystickStickProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CGmJoystickStick::Proc(hdr, param, result);
}
