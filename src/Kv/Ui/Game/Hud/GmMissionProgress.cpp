// The mission progress list, its entries and their bars. The list keys its entries by the
// progress id (their child code), so a second opening of one id reuses its entry.
#include "Kv/Ui/Game/Hud/GmMissionProgress.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Controls/UiCtlProgress.h"
#include "Kv/Ui/UiTip.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cmath>

namespace {

const GmMissionProgressCalls s_gmProgressProductCalls = {MissionCliProgressGet,
                                                         MissionCliGetMission};
// Never null, since GmMissionProgressTestSetCalls replaces a null argument by the product table.
const GmMissionProgressCalls* s_gmProgressCalls = &s_gmProgressProductCalls;

constexpr uint32_t GM_PROGRESS_ENTRY_STYLE = 0x300;
constexpr uint32_t GM_PROGRESS_CONTROL_STYLE = 0x80;
constexpr uint32_t GM_PROGRESS_CAPTION_STYLE = 0x80300;
constexpr float GM_PROGRESS_GAP_Y = 3;
constexpr float GM_PROGRESS_GAP_X = 2;

// For messages and create parameters that carry a number in the pointer itself; the receiver must
// not dereference it.
const void* IGmProgressWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// The mission client sends the progress id as the data pointer's value.
uint32_t IGmProgressId(const void* param) {
    return uint32_t(uintptr_t(param));
}

float IGmProgressClamp(float value) {
    // Written as a negated comparison so that NaN, which fails every comparison, also ends up as
    // 0.
    if (!(value >= 0))
        return 0;
    return std::min(value, 1.0f);
}

// The caption's frame insets.
int IGmProgressCaptionInsetsProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The default handling runs first, so that the insets below overwrite what it may have
    // written.
    const int answer = FrameDefProc(hdr, param, result);
    if (hdr->msgId == FRAME_MSG_GET_INSETS && result)
        *static_cast<FrameInsets*>(result) = {5, 2, 5, 5};
    return answer;
}

// The bar of one progress id. It holds no copy of the mission client's data: Refresh fetches it
// again and forwards it to the child control. In one particular mission it also runs a smoothing
// step on frame updates, so the shown value trails the real one.
class GmMissionProgressBar final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmMissionProgressBar*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_PROGRESS_MSG_ORIENTATION:
            ASSERT_MSG(uintptr_t(param) < GM_PROGRESS_ORIENTATIONS,
                       "orientation < MISSION_PROGRESS_ORIENTATIONS");
            // The remainder keeps the stored value within the known orientations by itself. The
            // size has to be measured again because OnMeasure swaps length and thickness.
            self->m_orientation = uint32_t(uintptr_t(param)) % GM_PROGRESS_ORIENTATIONS;
            FrameInvalidateSize(self->m_frameId);
            break;
        case UI_MSG_PROGRESS_UPDATE:
            // The update message goes to the subscribed frames, whatever their id, so each bar
            // picks out its own.
            if (IGmProgressId(param) == self->m_id)
                self->Refresh();
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void* param) override {
        // The parameter points to the create parameter, and that pointer's value is the id. No
        // parameter means id 0.
        m_id = param ? uint32_t(uintptr_t(*static_cast<const void* const*>(param))) : 0;
        if (const FrameId control =
                FrameCreate(m_frameId, GM_PROGRESS_CONTROL_STYLE, GM_PROGRESS_BAR_CHILD_CONTROL,
                            UiCtlProgressColorProc, nullptr, nullptr))
            FrameSendMessage(control, CTL_PROGRESS_MSG_SET_MAX, IGmProgressWord(GM_PROGRESS_MAX),
                             nullptr);
        FrameSubscribe(m_frameId, UI_MSG_PROGRESS_UPDATE);
        // Smoothing needs a step per frame, so only a bar in this mission subscribes to frame
        // updates. The choice is made once, on create.
        if (s_gmProgressCalls->mission() == GM_PROGRESS_SMOOTHED_MISSION) {
            m_smoothed = true;
            FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
        }
        // Comes last because it needs the child control and m_smoothed, which selects how the
        // value is sent.
        Refresh();
    }

    void OnUpdate(const void* param) override {
        if (!m_smoothed || !param)
            return;
        const float dt = static_cast<const FrameUpdateMsg*>(param)->elapsed;
        // Steps towards the target found by the previous Refresh. The Refresh that follows sends
        // the new value and reads the target for the next step.
        m_state = GmMissionProgressSmooth(m_state, m_target, dt);
        Refresh();
    }

    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        if (const FrameId control = FrameGetChild(m_frameId, GM_PROGRESS_BAR_CHILD_CONTROL))
            FrameSetRect(control, {0, 0}, {resized.clientWidth, resized.clientHeight});
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (!measure.desired)
            return;
        // The length takes the space available but never less than GM_PROGRESS_LENGTH; the
        // thickness is fixed. Orientation 0 runs along x, the other along y.
        if (m_orientation == 0)
            *measure.desired = {std::max(GM_PROGRESS_LENGTH, measure.availWidth),
                                GM_PROGRESS_THICKNESS};
        else
            *measure.desired = {GM_PROGRESS_THICKNESS,
                                std::max(GM_PROGRESS_LENGTH, measure.availHeight)};
    }

    uint32_t m_id = 0;
    uint32_t m_orientation = 0;
    bool m_smoothed = false;
    // Starts at 0, so a smoothed bar climbs from empty to its first value.
    GmProgressSmooth m_state = {0, 0};
    float m_target = 0;

private:
    void Refresh() {
        const FrameId control = FrameGetChild(m_frameId, GM_PROGRESS_BAR_CHILD_CONTROL);
        MissionCliProgressBar bar = {};
        // When the mission client has no data for the id, the control keeps what it last showed.
        if (!control || !s_gmProgressCalls->get(m_id, &bar))
            return;
        if (m_smoothed) {
            // Here only the target moves; the control gets the smoothed value and no speed,
            // because OnUpdate does the moving.
            m_target = IGmProgressClamp(bar.fraction);
            FrameSendMessage(control, CTL_PROGRESS_MSG_SET_CURR,
                             IGmProgressWord(GmMissionProgressValue(m_state.shown)), nullptr);
        } else {
            FrameSendMessage(control, CTL_PROGRESS_MSG_SET_CURR,
                             IGmProgressWord(GmMissionProgressValue(bar.fraction)), nullptr);
            // The rate is in fractions of the bar, the control counts up to GM_PROGRESS_MAX, hence
            // the factor. An infinite or NaN rate becomes 0, which stops the movement.
            const float speed = std::isfinite(bar.rate) ? bar.rate * float(GM_PROGRESS_MAX) : 0.0f;
            FrameSendMessage(control, CTL_PROGRESS_MSG_SET_SPEED, &speed, nullptr);
        }
        // Widened through the signed type first, so that a negative value keeps its sign in the
        // pointer-sized word.
        FrameSendMessage(control, UI_CTL_PROGRESS_COLOR_MSG_ARROWS,
                         IGmProgressWord(uintptr_t(intptr_t(bar.value))), nullptr);
        // Unlike the messages above, the two colour words are passed by address.
        FrameSendMessage(control, UI_CTL_PROGRESS_COLOR_MSG_FILL, &bar.word1, nullptr);
        FrameSendMessage(control, UI_CTL_PROGRESS_COLOR_MSG_BORDER, &bar.word2, nullptr);
    }
};

// One line of the list: a bar and a caption above or below the other in orientation 0, the bar
// alone in the other orientation. The entry handles the texts and the tip, while its bar child
// listens for the same update message and handles the value.
class GmMissionProgressEntry final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmMissionProgressEntry*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_PROGRESS_MSG_ORIENTATION: {
            ASSERT_MSG(uintptr_t(param) < GM_PROGRESS_ORIENTATIONS,
                       "orientation < MISSION_PROGRESS_ORIENTATIONS");
            self->m_orientation = uint32_t(uintptr_t(param)) % GM_PROGRESS_ORIENTATIONS;
            // The bar is told before the layout is invalidated, as the entry's size is measured
            // from the bar's.
            if (const FrameId bar = FrameGetChild(self->m_frameId, GM_PROGRESS_ENTRY_CHILD_BAR))
                FrameSendMessage(bar, GM_PROGRESS_MSG_ORIENTATION, param, nullptr);
            // A vertical entry has no room for the caption, so it is hidden there; OnResized and
            // OnMeasure leave it out by the same test.
            if (const FrameId caption =
                    FrameGetChild(self->m_frameId, GM_PROGRESS_ENTRY_CHILD_CAPTION))
                FrameShow(caption, self->m_orientation == 0);
            FrameInvalidateLayout(self->m_frameId, 1);
            break;
        }
        case UI_MSG_PROGRESS_UPDATE:
            if (IGmProgressId(param) == self->m_id)
                self->RefreshTexts();
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void* param) override {
        m_id = param ? uint32_t(uintptr_t(*static_cast<const void* const*>(param))) : 0;
        FrameCreate(m_frameId, GM_PROGRESS_ENTRY_STYLE, GM_PROGRESS_ENTRY_CHILD_BAR,
                    GmMissionProgressBarProc, IGmProgressWord(m_id), nullptr);
        if (const FrameId caption =
                FrameCreate(m_frameId, GM_PROGRESS_CAPTION_STYLE, GM_PROGRESS_ENTRY_CHILD_CAPTION,
                            CtlTextProc, nullptr, nullptr))
            FrameAddClass(caption, IGmProgressCaptionInsetsProc, 0u);
        // OnMoved places the tip only when the entry changes halves, so the starting position has
        // to be set here.
        PlaceTip();
        // Needs the caption child, so it follows the creation above.
        RefreshTexts();
        FrameSubscribe(m_frameId, UI_MSG_PROGRESS_UPDATE);
    }

    void OnPaintDone(const void* param) override {
        const auto& done = *static_cast<const FramePaintDoneMsg*>(param);
        if (done.layers & 1)
            UiCtlContentAddBorder(m_frameId, done.frame, GM_PROGRESS_BORDER_ART, {32, 32}, 7, 0, 0,
                                  nullptr);
    }

    void OnMoved(const void*) override {
        Coord2f size = {0, 0}, screen = {0, 0};
        FrameGetClientGeometry(m_frameId, nullptr, &size, nullptr, nullptr);
        FrameGetClientGeometry(0, nullptr, &screen, nullptr, nullptr);
        // The centre is mapped to frame 0 and compared with that frame's size. The position inside
        // the list would not tell on which side of the screen the tip has room.
        const Coord2f centre = FrameMapPoint(m_frameId, {size.x / 2, size.y / 2}, 0);
        const bool low = centre.y < screen.y / 2, left = centre.x < screen.x / 2;
        if (low == m_low && left == m_left)
            return;
        m_low = low;
        m_left = left;
        PlaceTip();
    }

    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        const float w = resized.clientWidth, h = resized.clientHeight;
        const FrameId bar = FrameGetChild(m_frameId, GM_PROGRESS_ENTRY_CHILD_BAR);
        const FrameId caption = FrameGetChild(m_frameId, GM_PROGRESS_ENTRY_CHILD_CAPTION);
        if (!bar)
            return;
        if (m_orientation == 0 && caption) {
            const Coord2f text = FrameMeasure(caption, {w, h});
            // The caption takes its measured height first and the bar gets the rest. With h 40 and
            // a caption of 15, the bar is 25 high at y 15; a caption taller than h leaves the bar
            // 0 and is cut to h.
            const float barHeight = std::max(0.0f, h - text.y);
            FrameSetRect(bar, {0, h - barHeight}, {w, barHeight});
            FrameSetRect(caption, {0, 0}, {w, std::min(text.y, h)});
        } else {
            FrameSetRect(bar, {0, 0}, {w, h});
        }
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (!measure.desired)
            return;
        Coord2f size = {0, 0};
        if (const FrameId bar = FrameGetChild(m_frameId, GM_PROGRESS_ENTRY_CHILD_BAR))
            size = FrameMeasure(bar, {measure.availWidth, measure.availHeight});
        const FrameId caption = FrameGetChild(m_frameId, GM_PROGRESS_ENTRY_CHILD_CAPTION);
        if (m_orientation == 0 && caption) {
            // The caption is measured at the bar's width, so the bar must be measured first.
            // Heights add and the larger width wins: a bar of 200 by 20 and a caption of 120 by 15
            // need 200 by 35.
            const Coord2f text = FrameMeasure(caption, {size.x, measure.availHeight});
            size = {std::max(size.x, text.x), size.y + text.y};
        }
        *measure.desired = size;
    }

    uint32_t m_id = 0;
    uint32_t m_orientation = 0;
    bool m_low = false, m_left = false;

private:
    void PlaceTip() {
        static const float s_offset[2] = {0, 0};
        // The two anchor numbers change places with the half of the screen the entry is in.
        if (m_left)
            FrameSetTipPlacement(m_frameId, 12, 10, s_offset);
        else
            FrameSetTipPlacement(m_frameId, 10, 12, s_offset);
    }

    // Changes nothing if the id has no data, so the last caption and tip stay.
    void RefreshTexts() {
        MissionCliProgressBar bar = {};
        if (!s_gmProgressCalls->get(m_id, &bar))
            return;
        const FrameId caption = FrameGetChild(m_frameId, GM_PROGRESS_ENTRY_CHILD_CAPTION);
        if (caption) {
            // The texts come from the server: a malformed one is shown as none.
            if (bar.text1 && TextValidateCoded(bar.text1))
                CtlTextSetCodedText(caption, bar.text1);
            else {
                LogMsg(LOG_ERROR, "GmMissionProgress: progress %u has no caption", m_id);
                CtlTextSetText(caption, u"");
            }
        }
        // The tip's size is given in bytes and includes the terminator, so a text of 5 units
        // counts 6. With no usable text the tip is cleared, or an old one would remain.
        if (bar.text2 && TextValidateCoded(bar.text2))
            FrameSetTip(m_frameId, 0, UiTipTextProc, bar.text2,
                        uint32_t((StrLen(bar.text2) + 1) * sizeof(char16_t)));
        else
            FrameClearTip(m_frameId);
    }
};

// Turns the add and remove messages into entries that fade in and out, and stacks them from the
// edge of the list's own half of the parent. Because the id is the child code, the list needs no
// table of its own.
class GmMissionProgressList final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<GmMissionProgressList*>(Ptr(hdr));
        switch (hdr.msgId) {
        case UI_MSG_PROGRESS_ADD:
            self->Show(IGmProgressId(param));
            break;
        case UI_MSG_PROGRESS_REMOVE:
            self->Hide(IGmProgressId(param));
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void*) override {
        FrameSubscribe(m_frameId, UI_MSG_PROGRESS_ADD);
        FrameSubscribe(m_frameId, UI_MSG_PROGRESS_REMOVE);
    }

    void OnMoved(const void* param) override {
        const auto& moved = *static_cast<const FrameMovedMsg*>(param);
        const bool low = moved.y + moved.height / 2 < moved.parentHeight / 2;
        const bool left = moved.parentWidth / 2 > moved.x + moved.width / 2;
        // The halves decide from which corner OnResized stacks, so a new layout is needed only
        // when one changes.
        if (low == m_low && left == m_left)
            return;
        m_low = low;
        m_left = left;
        FrameInvalidateLayout(m_frameId, 1);
    }

    void OnResized(const void* param) override {
        const auto& resized = *static_cast<const FrameResizedMsg*>(param);
        const float w = resized.clientWidth, h = resized.clientHeight;
        // The list's shape sets the orientation of its entries: wider than high stacks rows,
        // anything else, a square included, stacks columns side by side.
        const uint32_t orientation = w > h ? 0 : 1;
        float along = 0;
        for (FrameId entry = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); entry;
             entry = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, entry)) {
            // An entry being destroyed gives up its place at once, so the others close up without
            // waiting for it.
            if (FrameIsDestroying(entry))
                continue;
            // Must come before the measuring, because the entry's size depends on its orientation.
            FrameSendMessage(entry, GM_PROGRESS_MSG_ORIENTATION, IGmProgressWord(orientation),
                             nullptr);
            const Coord2f size = FrameMeasure(entry, {w, h});
            Coord2f at;
            // The stack grows from the nearer edge towards the middle. With h 300, m_low false and
            // entries 40 high, the first lies at y 260 and, after the gap of 3, the second at 217.
            if (orientation == 0) {
                at.x = m_left ? 0 : w - size.x;
                at.y = m_low ? along : h - along - size.y;
                along += size.y + GM_PROGRESS_GAP_Y;
            } else {
                at.x = m_left ? along : w - along - size.x;
                at.y = m_low ? 0 : h - size.y;
                along += size.x + GM_PROGRESS_GAP_X;
            }
            FrameSetRect(entry, at, size);
        }
    }

    void OnMeasure(const void* param) override {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {measure.availWidth, measure.availHeight};
    }

    bool m_low = false, m_left = false;

private:
    void Show(uint32_t id) {
        MissionCliProgressBar bar = {};
        // The id comes with a message, so its range is checked before it is used for a lookup and
        // as a child code.
        if (id >= MS_PROGRESS_BARS || !s_gmProgressCalls->get(id, &bar)) {
            LogMsg(LOG_ERROR, "GmMissionProgress: no progress %u to show", id);
            return;
        }
        FrameId entry = FrameGetChild(m_frameId, int32_t(id));
        // An entry already being destroyed cannot be kept, so a new one takes its id; otherwise
        // the present entry is reused and just faded in again.
        if (!entry || FrameIsDestroying(entry)) {
            entry = FrameCreate(m_frameId, GM_PROGRESS_ENTRY_STYLE, int32_t(id),
                                GmMissionProgressEntryProc, IGmProgressWord(id), nullptr);
            if (!entry)
                return;
            // Starts invisible so that it does not flash at full strength before the fade.
            FrameSetOpacity(entry, 0);
            FrameInvalidateLayout(m_frameId, 1);
        }
        FrameFadeOpacity(entry, 0, 1, GM_PROGRESS_FADE_IN, FRAME_FADE_FROM_SOURCE);
    }

    void Hide(uint32_t id) {
        if (id >= MS_PROGRESS_BARS)
            return;
        const FrameId entry = FrameGetChild(m_frameId, int32_t(id));
        // The fade destroys the entry when it ends. A repeated removal finds it gone or being
        // destroyed and does nothing.
        if (entry && !FrameIsDestroying(entry))
            FrameFadeOpacity(entry, 1, 0, GM_PROGRESS_FADE_OUT, FRAME_FADE_DESTROY);
    }
};

} // namespace

int GmMissionProgressFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmMissionProgressList>(hdr, param, result);
}

// Show passes this procedure to FrameCreate with the id as create parameter; the entry does the
// same with the bar procedure below.
int GmMissionProgressEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmMissionProgressEntry>(hdr, param, result);
}

int GmMissionProgressBarProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<GmMissionProgressBar>(hdr, param, result);
}

// Limits the fraction to 0..1 before scaling: 0.5 gives half of GM_PROGRESS_MAX, 1.7 gives the
// full value, and a negative or NaN fraction gives 0.
uint32_t GmMissionProgressValue(float fraction) {
    return MathFloatToUnsigned(IGmProgressClamp(fraction) * float(GM_PROGRESS_MAX));
}

// One step of a critically damped spring that pulls the shown value to the target and carries its
// velocity on to the next step. A dt of 0 returns the state unchanged.
GmProgressSmooth GmMissionProgressSmooth(GmProgressSmooth state, float target, float dt) {
    const float w = 2 / GM_PROGRESS_SMOOTHING;
    const float x = w * dt;
    // Approximates exp(-x) by its series in the denominator, which stays at 1 or more for x from 0
    // up. For x = 1 it gives 0.375 against the exact 0.368.
    const float f = 1 / (1 + x + 0.5f * x * x + x * x * x / 6);
    const float d = state.shown - target;
    const float g = dt * (state.velocity + w * d);
    // From rest at 0 with target 1 and x = 1, d and g are both -1, so the shown value becomes 1 +
    // 0.375 * -2 = 0.25.
    return {target + f * (d + g), f * (state.velocity - w * g)};
}

// Only the pointer is kept, so the table must outlive its use. A bar asks for the mission on
// create, so a table set later does not change whether it is smoothed.
void GmMissionProgressTestSetCalls(const GmMissionProgressCalls* calls) {
    s_gmProgressCalls = calls ? calls : &s_gmProgressProductCalls;
}
