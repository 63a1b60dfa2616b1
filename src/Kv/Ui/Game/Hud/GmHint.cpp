/*
 * Shows a queued hint: a text, optionally beside a picture or the icon of the skill in one of the
 * player's slots. The frame is created at opacity 0 and waits until the queue activates it and its
 * display time is known, which may happen in either order. Showing it starts a fade-in and a
 * timer; the timer, or the queue's request to hide, starts the fade-out that ends the frame. The
 * image sits on one side of the text, chosen by the half of the screen the hint is in, and
 * measuring and placing follow the same choice.
 */
#include "Kv/Ui/Game/Hud/GmHint.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/Game/SkillBar/GmSkBar.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_HINT_CLASS_STYLE = 0x20;
constexpr uint32_t GM_HINT_CLASS_FLAGS = 1;
constexpr int32_t GM_HINT_TEXT_STYLE = 7;
constexpr uint32_t GM_HINT_TEXT_FRAME_STYLE = 0x300;
constexpr uint32_t GM_HINT_PICTURE_STYLE = 0x8000;
constexpr uint32_t GM_HINT_TEXTURE_FLAGS = 16;
constexpr uint32_t GM_HINT_TEX_OP = 7;
constexpr uint32_t GM_HINT_LAYER_FLAGS = 18;
constexpr uint32_t GM_HINT_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t GM_HINT_PLACE_LEFT = 0x94;
constexpr uint32_t GM_HINT_PLACE_RIGHT = 0x98;
constexpr uint32_t GM_HINT_GAP_LEFT = 0x84;
constexpr uint32_t GM_HINT_GAP_RIGHT = 0x88;
constexpr uint32_t GM_HINT_PLACE_TEXT = 0x30;
constexpr uint32_t GM_HINT_MEASURE_TEXT = 0x114;
// Stretches the measuring rectangle 10000 units upwards, so that the available height hardly
// limits the text.
constexpr float GM_HINT_MEASURE_TOP = -10000.0f;
constexpr uint32_t GM_HINT_NO_KIND = 18;

// Null in normal running, when the two functions below ask the character client instead.
const GmHintCalls* s_gmHintCalls;

AgentId IGmHintControlled() {
    return s_gmHintCalls ? s_gmHintCalls->controlled() : CharCliAgentGetControlled();
}

uint32_t IGmHintSlotSkill(AgentId agent, uint32_t slot) {
    if (s_gmHintCalls)
        return s_gmHintCalls->slotSkill(agent, slot);
    // Stays 0 if the call writes nothing, and CreateSkill takes 0 as no skill. The copy value is
    // needed only for the call.
    uint32_t skill = 0, copy = 0;
    CharCliSkillGetHotKey(agent, slot, &skill, &copy);
    return skill;
}

class CGmHint final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        // Answered before the instance check, since it concerns the class and needs no hint
        // object. Returning false leaves the message unclaimed; answer is set only together with
        // true.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = UiCtlHintProc;
            *query->baseFlags = GM_HINT_CLASS_FLAGS;
            if (query->style)
                *query->style |= GM_HINT_CLASS_STYLE;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmHint*>(Ptr(hdr));
        switch (hdr.msgId) {
        case UI_FRAME_QUEUE_ITEM_ACTIVATE:
            // Zero seconds means the text is not decoded yet, so showing is left to OnNotify,
            // which asks the queue whether this hint is active.
            if (self->m_seconds != 0)
                self->Show();
            break;
        case UI_FRAME_QUEUE_ITEM_QUERY_HIDE:
            // Answers 0 and starts the fade-out at once. Unlike the timer path, no release notice
            // is sent to the parent.
            if (result)
                *static_cast<uint32_t*>(result) = 0;
            self->FadeOut();
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        auto msg = static_cast<const UiMsgHint*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(msg, "msg.createParam");
        if (!msg)
            return;
        // The words after the text: picture file id, display time in ms, kind.
        const uint32_t picture = msg->durationMs;
        // The field names do not match this use: durationMs carries the picture's file id, a the
        // milliseconds and b the kind. An a of 1500 becomes 1.5 seconds.
        m_kind = msg->b;
        m_seconds = float(msg->a) / 1000.0f;
        const FrameId id = m_frameId;
        FrameSetTextStyle(id, GM_HINT_TEXT_STYLE);
        // A slot kind wins over a picture, so at most one of the two image children is created;
        // Image() and Fixed() build on that.
        if (m_kind >= GM_HINT_KIND_SLOT_FIRST && m_kind <= GM_HINT_KIND_SLOT_LAST)
            CreateSkill(m_kind - GM_HINT_KIND_SLOT_FIRST);
        else if (picture)
            CreatePicture(picture);
        // The text takes its display time from its own length only when the message gave 0
        // milliseconds; see OnNotify.
        if (msg->text) {
            const CodedString coded = msg->text;
            if (const FrameId text = FrameCreate(id, GM_HINT_TEXT_FRAME_STYLE, GM_HINT_CHILD_TEXT,
                                                 CtlTextMlProc, &coded, nullptr))
                FrameSetMouseInputMask(text, 0, ~0u);
        }
        // Keeps the hint invisible while it waits; Show fades it in from here.
        FrameSetOpacity(id, 0);
    }

    void OnTimer(const void* param) override {
        if (static_cast<const FrameTimerMsg*>(param)->code != GM_HINT_TIMER)
            return;
        // The fade-out begins before the release notice, so the hint is already on its way out
        // when the parent hears of it.
        FadeOut();
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // A display time that is already set, by the message or by an earlier decode, is kept;
        // later decodes change nothing.
        if (notify->childCode != GM_HINT_CHILD_TEXT ||
            notify->notifyId != CTL_TEXTML_NOTIFY_DECODED || m_seconds != 0)
            return;
        TArray<char16_t> text;
        FrameSendMessage(notify->frameId, CTL_TEXTML_MSG_GET_TEXT, nullptr, &text);
        // The display time is worked out from a bare pointer without a length, so the text needs
        // its terminator.
        text.Add(0);
        m_seconds = GmTextGetDisplaySeconds(text.Ptr());
        uint32_t active = 0;
        // An activation that came before the decode was skipped for lack of a time. If the queue
        // still holds this hint active, it is shown now; otherwise the coming activation does it.
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE, nullptr, &active);
        if (active)
            Show();
    }

    void OnMoved(const void* param) override {
        auto moved = static_cast<const FrameMovedMsg*>(param);
        // The moved position is relative to the parent, so the centre is mapped to frame 0 before
        // it is compared with that frame's width. In a width of 1000, a centre at 490 counts as
        // left and one at exactly 500 as right.
        const Coord2f centre = FrameMapPoint(
            FrameGetParent(m_frameId), {moved->x + moved->width / 2, moved->y + moved->height / 2},
            0);
        Coord2f root = {};
        FrameGetClientGeometry(0, nullptr, &root, nullptr, nullptr);
        const bool left = centre.x < root.x * 0.5f;
        // Moves within the same half need no new layout; only a change of side does.
        if (left == m_left)
            return;
        m_left = left;
        FrameInvalidateLayout(m_frameId, 1);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // Starts as the whole client area. The image takes its part first, then the gap, and the
        // text gets what remains, so this order matters.
        Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
        if (const FrameId image = Image()) {
            FrameMarginsParams fixed = Fixed(image);
            FrameMarginsPlace(image, m_left ? GM_HINT_PLACE_LEFT : GM_HINT_PLACE_RIGHT, &margins,
                              &fixed);
            FrameMarginsShrink(GM_HINT_GAP, m_left ? GM_HINT_GAP_LEFT : GM_HINT_GAP_RIGHT,
                               &margins);
        }
        if (const FrameId text = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
            FrameMarginsPlace(text, GM_HINT_PLACE_TEXT, &margins, nullptr);
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // Runs the same steps as OnResized, with the same side and gap; if the two differed, the
        // text would be placed in a width it was not measured for.
        Rect2f margins = {0, GM_HINT_MEASURE_TOP, measure->availWidth, measure->availHeight};
        Coord2f image = {0, 0}, text = {0, 0};
        float gap = 0;
        if (const FrameId frame = Image()) {
            FrameMarginsParams fixed = Fixed(frame);
            FrameMarginsMeasure(frame, m_left ? GM_HINT_PLACE_LEFT : GM_HINT_PLACE_RIGHT, &margins,
                                &image, &fixed);
            FrameMarginsShrink(GM_HINT_GAP, m_left ? GM_HINT_GAP_LEFT : GM_HINT_GAP_RIGHT,
                               &margins);
            gap = GM_HINT_GAP;
        }
        if (const FrameId frame = FrameGetChild(m_frameId, GM_HINT_CHILD_TEXT))
            FrameMarginsMeasure(frame, GM_HINT_MEASURE_TEXT, &margins, &text, nullptr);
        *measure->desired = {image.x + gap + text.x, std::max(image.y, text.y)};
    }

    // Display time at full opacity; 0 means not known yet and holds back Show.
    float m_seconds = 0;
    uint32_t m_kind = GM_HINT_NO_KIND;
    // Only a first guess until OnMoved learns the real position.
    bool m_left = true;

private:
    FrameId Image() const {
        const FrameId picture = FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE);
        return picture ? picture : FrameGetChild(m_frameId, GM_HINT_CHILD_SKILL);
    }

    FrameMarginsParams Fixed(FrameId image) const {
        // The two image children have different sides, so the child's code decides which size
        // applies.
        const float side = FrameGetChild(m_frameId, GM_HINT_CHILD_PICTURE) == image
                               ? GM_HINT_PICTURE_SIDE
                               : GM_HINT_SKILL_SIDE;
        return {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED, side, side, 0, 0, 0, 0};
    }

    void CreateSkill(uint32_t slot) {
        const AgentId agent = IGmHintControlled();
        // No controlled agent is treated like an empty slot: the hint appears without an icon.
        const uint32_t skill = agent ? IGmHintSlotSkill(agent, slot) : 0;
        if (!skill)
            return;
        // Valid ids lie below SKILLS; anything else is logged and not passed on to the icon.
        if (skill >= SKILLS) {
            LogMsg(LOG_ERROR, "GmHint: slot %u holds skill %u, no such skill", slot, skill);
            return;
        }
        const FrameId image =
            FrameCreate(m_frameId, 0, GM_HINT_CHILD_SKILL, GmCtlSkImageProc, nullptr, nullptr);
        if (!image)
            return;
        FrameSetMouseInputMask(image, 0, ~0u);
        // The skill id itself travels in the pointer argument; it must not be dereferenced.
        FrameSendMessage(image, GM_SK_IMAGE_MSG_SKILL,
                         reinterpret_cast<const void*>(uintptr_t(skill)), nullptr);
    }

    void CreatePicture(uint32_t fileId) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(fileId, path);
        HGrTexture texture = GrTextureCreateFromFile(path, GM_HINT_TEXTURE_FLAGS);
        if (!texture) {
            LogMsg(LOG_ERROR, "GmHint: picture %u does not load; the hint shows without it",
                   fileId);
            return;
        }
        HGrMaterial material =
            GrMaterialCreate(1, &texture, &GM_HINT_TEX_OP, &GM_HINT_LAYER_FLAGS, nullptr, nullptr,
                             GM_HINT_MATERIAL_FLAGS, 0);
        // The texture is needed only to build the material, so its handle is closed here, before
        // the check, and on failure too.
        HandleClose(texture);
        if (!material) {
            LogMsg(LOG_ERROR, "GmHint: picture %u makes no material", fileId);
            return;
        }
        if (const FrameId image = FrameCreate(m_frameId, GM_HINT_PICTURE_STYLE,
                                              GM_HINT_CHILD_PICTURE, CtlImgProc, nullptr, nullptr))
            CtlImgSetImage(image, material, {GM_HINT_PICTURE_SIDE, GM_HINT_PICTURE_SIDE}, {1, 1},
                           {0, 0});
        // Closed whether or not the image frame was created.
        HandleClose(material);
    }

    void Show() {
        const FrameId id = m_frameId;
        // Clears a timer left from an earlier showing, so that it cannot cut this one short.
        FrameKillTimer(id, GM_HINT_TIMER);
        FrameFadeOpacity(id, 0, 1, GM_HINT_FADE_SECONDS, 0);
        // The fade-in time is added so the hint stays at full opacity for all of m_seconds: 3
        // seconds with a fade of 0.5 would set the timer to 3.5.
        FrameSetTimer(id, GM_HINT_TIMER, m_seconds + GM_HINT_FADE_SECONDS);
        // Sent for every kind, not just the slot kinds, with the kind itself in the pointer
        // argument; listeners have to tell them apart.
        FrameBroadcast(UI_MSG_SKILL_BAR_FLASH, reinterpret_cast<const void*>(uintptr_t(m_kind)),
                       nullptr);
        FrameActivatePopup(id);
    }

    void FadeOut() {
        // When the hide request comes first, this stops the timer from starting a second fade-out
        // and a release notice.
        FrameKillTimer(m_frameId, GM_HINT_TIMER);
        FrameFadeOpacity(m_frameId, 1, 0, GM_HINT_FADE_SECONDS, FRAME_FADE_DESTROY);
    }
};

} // namespace

int GmHintFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmHint>(hdr, param, result);
}

void GmHintTestSetCalls(const GmHintCalls* calls) {
    // Keeps the pointer, not a copy, so the table must outlive its use; null brings the real calls
    // back.
    s_gmHintCalls = calls;
}
