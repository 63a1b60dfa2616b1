/*
 * Runs one speech box of a dialogue queue, driven by messages from its parent. Creation makes the
 * text children, tries to build a portrait and leaves the frame at opacity 0. Showing needs two
 * things that can come in either order, the queue's activate message and a nonzero hold, so both
 * ClassMessage and OnNotify can lead to Show. Show starts the fade, the sound, the timer and the
 * chat broadcast. The timer or Hurry later fades the box out and releases its place in the queue,
 * while a hide request from the queue only fades it.
 */
#include "Kv/Ui/Game/Hud/GmAgentDialogue.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_DIALOGUE_CLASS_FLAGS = 1;
constexpr uint32_t GM_DIALOGUE_TEXT_STYLE = 0x300;
constexpr int32_t GM_DIALOGUE_NAME_FONT = 8;
constexpr int32_t GM_DIALOGUE_SPEECH_FONT = 7;
constexpr float GM_DIALOGUE_FADE = 1.0f;
constexpr uint32_t GM_DIALOGUE_PORTRAIT_STYLE = 0x8000;
constexpr uint32_t GM_DIALOGUE_PORTRAIT_STYLE_PLAYER = 0x28000;
constexpr uint32_t GM_DIALOGUE_PANEL_FLAGS = 1;
constexpr float GM_DIALOGUE_GAP = 4.0f;
constexpr uint32_t GM_DIALOGUE_PLACE_LEFT = 0x94, GM_DIALOGUE_PLACE_RIGHT = 0x98;
constexpr uint32_t GM_DIALOGUE_GAP_LEFT = 0x84, GM_DIALOGUE_GAP_RIGHT = 0x88;
constexpr uint32_t GM_DIALOGUE_PLACE_NAME = 0x130;
constexpr uint32_t GM_DIALOGUE_PLACE_SPEECH = 0x30;
// Passed as the height when a text is measured; the width beside it is the limit that matters.
constexpr float GM_DIALOGUE_MEASURE_TOP = -10000.0f;
// The portrait: no steering, the whole-body orbit, then view 3 at once.
constexpr GmDollStyleMsg GM_DIALOGUE_DOLL_STYLE = {0, 0, GM_DOLL_VIEW_NONE, 0};
constexpr GmDollViewMsg GM_DIALOGUE_DOLL_VIEW = {3, 1};

class CGmAgentDialogue final : public UiCtlInstance {
public:
    // True means the message was handled here and *answer holds 0; false leaves it to the caller.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // Answered before the instance check, because it describes the class and touches no
        // object.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = UiCtlTipProc;
            *query->baseFlags = GM_DIALOGUE_CLASS_FLAGS;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmAgentDialogue*>(Ptr(hdr));
        switch (hdr.msgId) {
        // A hold of 0 means the speech is not decoded yet. Nothing is shown then; OnNotify calls
        // Show once it has worked out the hold.
        case UI_FRAME_QUEUE_ITEM_ACTIVATE:
            if (self->m_hold != 0)
                self->Show();
            break;
        case UI_FRAME_QUEUE_ITEM_QUERY_HIDE:
            if (result)
                *static_cast<uint32_t*>(result) = 0;
            // The timer is stopped before the fade, so OnTimer cannot start a second fade or send
            // a release after the queue itself asked for the hide.
            FrameKillTimer(self->m_frameId, GM_AGENT_DIALOGUE_TIMER);
            self->FadeOut();
            break;
        case UI_FRAME_QUEUE_ITEM_WAITING:
            self->Hurry();
            break;
        case GM_AGENT_DIALOGUE_MSG_GET_HOLD:
            if (result)
                *static_cast<float*>(result) = self->m_hold;
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        // The parameter points at a slot that holds the record's address, hence the double step.
        auto create =
            static_cast<const GmAgentDialogueCreate*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(create, "msg.createParam");
        if (!create)
            return;
        // Set first, since CreateText logs the agent and BuildPortrait looks up its models.
        m_agent = create->agent;
        // Milliseconds become seconds, so 2500 gives 2.5. A 0 stays 0, which this class reads as
        // "not known yet".
        m_hold = float(create->holdMs) / 1000.0f;
        CreateText(GM_AGENT_DIALOGUE_CHILD_NAME, create->codedName, GM_DIALOGUE_NAME_FONT);
        CreateText(GM_AGENT_DIALOGUE_CHILD_SPEECH, create->codedSpeech, GM_DIALOGUE_SPEECH_FONT);
        // No speech to wait for: the hold of an empty text.
        if (m_hold == 0 && !FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_SPEECH))
            m_hold = GmTextGetDisplaySeconds(u"");
        // Must come before BuildPortrait, which copies this opacity to the doll; that way box and
        // doll both start invisible.
        FrameSetOpacity(m_frameId, 0);
        BuildPortrait();
    }

    // The doll has an opacity of its own, so the box's current value is passed on at each update
    // to keep the two in step during a fade. BuildPortrait subscribes to this message only when a
    // portrait exists.
    void OnUpdate(const void*) override {
        if (const FrameId portrait = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
            const float opacity = FrameGetOpacity(m_frameId);
            FrameSendMessage(portrait, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
        }
    }

    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Button 0 destroys the box at once, without the fade and without a release notification
        // from here.
        if (mouse && mouse->button == 0)
            FrameDestroy(m_frameId);
    }

    void OnNotify(const void* param) override {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        // Only the speech decides the hold. A nonzero hold was given by the creator or has already
        // been worked out, so a later decode does not change it.
        if (notify->childCode != GM_AGENT_DIALOGUE_CHILD_SPEECH ||
            notify->notifyId != CTL_TEXTML_NOTIFY_DECODED || m_hold != 0)
            return;
        TArray<char16_t> text;
        FrameSendMessage(notify->frameId, CTL_TEXTML_MSG_GET_TEXT, nullptr, &text);
        // The terminator is added by hand because the duration function takes a plain string
        // pointer.
        text.Add(0);
        m_hold = GmTextGetDisplaySeconds(text.Ptr());
        // The queue may not have reached this line yet. In that case only the hold is stored, and
        // the activate message shows the line later. The word starts at 0, so an unanswered query
        // counts as inactive.
        uint32_t active = 0;
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE, nullptr, &active);
        if (active)
            Show();
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // One rectangle is passed through the portrait, the name and the speech in turn, so the
        // order of these steps decides which space each one gets.
        Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
        const bool right = FrameTestStyles(m_frameId, GM_AGENT_DIALOGUE_STYLE_RIGHT) != 0;
        if (const FrameId portrait = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT)) {
            // The portrait's placement and the gap next to it must use the same side, so both
            // follow the same style test.
            FrameMarginsParams side = PortraitSide();
            FrameMarginsPlace(portrait, right ? GM_DIALOGUE_PLACE_RIGHT : GM_DIALOGUE_PLACE_LEFT,
                              &margins, &side);
            FrameMarginsShrink(GM_DIALOGUE_GAP,
                               right ? GM_DIALOGUE_GAP_RIGHT : GM_DIALOGUE_GAP_LEFT, &margins);
        }
        if (const FrameId name = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_NAME)) {
            FrameMarginsPlace(name, GM_DIALOGUE_PLACE_NAME, &margins, nullptr);
            // Leaves a blank line under the name, one line of its font high. OnMeasure adds the
            // same height, and the two must agree or the speech will not fit.
            FrameMarginsShrink(FrameGetFontHeight(name), FRAME_MARGINS_TOP, &margins);
        }
        if (const FrameId speech = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_SPEECH))
            FrameMarginsPlace(speech, GM_DIALOGUE_PLACE_SPEECH, &margins, nullptr);
    }

    // The text gets what the 74-unit column (70 plus a gap of 4) leaves, never less than 0. With
    // 300 available the text width is 226; a name of 100 by 12, a line of 12 and a speech of 200
    // by 30 ask for 274 wide and 70 high, since the portrait's 70 exceeds the text's 54.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        if (!measure->desired)
            return;
        // The portrait's column, then the name, a line and the speech in the rest.
        const float column = GM_AGENT_DIALOGUE_PORTRAIT_SIDE + GM_DIALOGUE_GAP;
        const float width = std::max(measure->availWidth - column, 0.0f);
        Coord2f name = {0, 0}, speech = {0, 0};
        float line = 0;
        if (const FrameId frame = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_NAME)) {
            name = FrameMeasure(frame, {width, GM_DIALOGUE_MEASURE_TOP});
            line = FrameGetFontHeight(frame);
        }
        if (const FrameId frame = FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_SPEECH))
            speech = FrameMeasure(frame, {width, GM_DIALOGUE_MEASURE_TOP});
        *measure->desired = {column + std::max(name.x, speech.x),
                             std::max(GM_AGENT_DIALOGUE_PORTRAIT_SIDE, name.y + line + speech.y)};
    }

    void OnTimer(const void* param) override {
        if (static_cast<const FrameTimerMsg*>(param)->code != GM_AGENT_DIALOGUE_TIMER)
            return;
        // Stopping the timer here makes the fade and the release happen once per showing.
        FrameKillTimer(m_frameId, GM_AGENT_DIALOGUE_TIMER);
        FadeOut();
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
    }

private:
    // Creates no child for a missing or empty text, which is why the other methods test the result
    // of FrameGetChild before using it.
    void CreateText(int32_t code, const char16_t* coded, int32_t font) {
        // The texts come from the server: a missing one leaves its line empty.
        if (!coded || !coded[0]) {
            LogMsg(LOG_ERROR, "GmAgentDialogue: agent %u's line lacks text %d", m_agent, code);
            return;
        }
        const CodedString text = coded;
        if (const FrameId frame = FrameCreate(m_frameId, GM_DIALOGUE_TEXT_STYLE, code,
                                              CtlTextMlProc, &text, nullptr)) {
            FrameSetTextStyle(frame, font);
            // The text takes no mouse input itself; the click that dismisses the line is handled
            // by the box in OnMouseDown.
            FrameSetMouseInputMask(frame, 0, ~0u);
        }
    }

    static FrameMarginsParams PortraitSide() {
        return {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED,
                GM_AGENT_DIALOGUE_PORTRAIT_SIDE,
                GM_AGENT_DIALOGUE_PORTRAIT_SIDE,
                0,
                0,
                0,
                0};
    }

    // Called at creation and again from Show, so an agent whose models were not available at first
    // gets a second chance. An existing portrait is kept.
    void BuildPortrait() {
        if (FrameGetChild(m_frameId, GM_AGENT_DIALOGUE_CHILD_PORTRAIT))
            return;
        HModel model = nullptr;
        HHandle composite = nullptr;
        AvCharCreateDollModels(m_agent, &model, &composite);
        // There is nothing to draw and no handle to close. Without a doll the update message has
        // no work to do either.
        if (!model && !composite) {
            FrameUnsubscribe(m_frameId, FRAME_MSG_UPDATE);
            return;
        }
        const uint32_t style = m_agent == CharCliAgentGetControlled()
                                   ? GM_DIALOGUE_PORTRAIT_STYLE_PLAYER
                                   : GM_DIALOGUE_PORTRAIT_STYLE;
        if (const FrameId portrait = FrameCreate(m_frameId, style, GM_AGENT_DIALOGUE_CHILD_PORTRAIT,
                                                 GmDollProc, nullptr, nullptr)) {
            FrameAddClass(portrait, UiCtlPanelProc, GM_DIALOGUE_PANEL_FLAGS);
            FrameSendMessage(portrait, DOLL_MSG_SET_STYLE, &GM_DIALOGUE_DOLL_STYLE, nullptr);
            // An agent with an appearance value is assembled from that value and its equipment,
            // with a null composite sent first. Other agents hand over the ready composite
            // instead.
            if (const uint32_t appearance = CharCliAgentGetAppearance(m_agent)) {
                FrameSendMessage(portrait, DOLL_MSG_SET_COMPOSITE, nullptr, nullptr);
                FrameSendMessage(portrait, DOLL_MSG_SET_APPEARANCE,
                                 reinterpret_cast<const void*>(uintptr_t(appearance)), nullptr);
                for (uint32_t i = 0; i < CHAR_DISPLAY_EQUIP; ++i) {
                    const uint32_t equip = CharCliAgentGetEquipModel(m_agent, i);
                    if (!equip)
                        continue;
                    // The model word packs two 16-bit numbers: 0x00030125 gives 0x0125 from the
                    // low half and 3 from the high half. Slots holding 0 are skipped above.
                    const GmDollCompositeItemMsg item = {equip & 0xFFFF, equip >> 16,
                                                         CharCliAgentGetEquipDye(m_agent, i), 0};
                    FrameSendMessage(portrait, DOLL_MSG_SET_COMPOSITE_ITEM, &item, nullptr);
                }
            } else
                FrameSendMessage(portrait, DOLL_MSG_SET_COMPOSITE, &composite, nullptr);
            FrameSendMessage(portrait, DOLL_MSG_SET_VIEW, &GM_DIALOGUE_DOLL_VIEW, nullptr);
            // Sent once by hand so that the doll matches the box before the first update arrives.
            const float opacity = FrameGetOpacity(m_frameId);
            FrameSendMessage(portrait, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
            FrameSubscribe(m_frameId, FRAME_MSG_UPDATE);
        }
        // The doll keeps its own reference.
        HandleCloseIfValid(composite);
        HandleCloseIfValid(model);
    }

    void Show() {
        const FrameId id = m_frameId;
        // Done before the fade starts, so a portrait built only now fades in with the box.
        BuildPortrait();
        FrameFadeOpacity(id, 0, 1, GM_DIALOGUE_FADE, 0);
        uint32_t followers = 0;
        FrameNotifyParent(id, UI_FRAME_QUEUE_NOTIFY_QUERY_FOLLOWERS, nullptr, &followers);
        // With lines waiting, four seconds at most, the added second included.
        m_hold += 1.0f;
        // A hold of 6 has become 7 here and drops to 4 when others wait; 2.5 has become 3.5 and
        // stays.
        if (followers)
            m_hold = std::min(m_hold, GM_AGENT_DIALOGUE_WAIT_HOLD);
        FrameKillTimer(id, GM_AGENT_DIALOGUE_TIMER);
        FrameSetTimer(id, GM_AGENT_DIALOGUE_TIMER, m_hold);
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(GM_AGENT_DIALOGUE_SOUND, path);
        UiSoundPlay(path, false);
        // The message below points into these two arrays, so a receiver that needs the texts after
        // the broadcast must copy them.
        TArray<char16_t> name, speech;
        CodedOf(GM_AGENT_DIALOGUE_CHILD_NAME, &name);
        CodedOf(GM_AGENT_DIALOGUE_CHILD_SPEECH, &speech);
        // Flag 1: the line was shown here, so the view makes no bubble over the agent.
        const CharCliChatAgentMsg line = {m_agent, speech.Ptr(), name.Ptr(),
                                          GM_AGENT_DIALOGUE_CHANNEL, 1};
        FrameBroadcast(UI_MSG_CHAT_AGENT, &line, nullptr);
        // Hurry measures the elapsed time from here and ignores this value until m_shown is set.
        m_shownMs = TimeGetMs();
        m_shown = true;
    }

    // The terminator is added even when the child is missing, so the caller always gets a valid,
    // possibly empty, string.
    void CodedOf(int32_t code, TArray<char16_t>* coded) const {
        if (const FrameId frame = FrameGetChild(m_frameId, code))
            CtlTextMlGetCodedText(frame, coded);
        coded->Add(0);
    }

    // Another line waits: this one ends at four seconds after it was shown.
    void Hurry() {
        uint32_t active = 0;
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE, nullptr, &active);
        // Not shown yet (its hold unknown): it is timed when it shows.
        if (!active || !m_shown)
            return;
        // A line that has already had its four seconds ends now, whatever is left of its hold.
        const float shown = float(TimeGetMs() - m_shownMs) / 1000.0f;
        if (shown >= GM_AGENT_DIALOGUE_WAIT_HOLD) {
            FrameKillTimer(m_frameId, GM_AGENT_DIALOGUE_TIMER);
            FadeOut();
            FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
        } else if (m_hold > GM_AGENT_DIALOGUE_WAIT_HOLD) {
            // The hold becomes the time still to run: a 7-second line shown for 1.5 seconds gets
            // 2.5 more. As that is no longer above 4, further waiting messages leave the timer
            // alone.
            m_hold = GM_AGENT_DIALOGUE_WAIT_HOLD - shown;
            FrameKillTimer(m_frameId, GM_AGENT_DIALOGUE_TIMER);
            FrameSetTimer(m_frameId, GM_AGENT_DIALOGUE_TIMER, m_hold);
        }
    }

    // The destroy flag ends the frame's life with the fade, so no caller destroys it separately.
    void FadeOut() { FrameFadeOpacity(m_frameId, 1, 0, GM_DIALOGUE_FADE, FRAME_FADE_DESTROY); }

    AgentId m_agent = 0;
    // Meaningful only while m_shown is true.
    uint32_t m_shownMs = 0;
    bool m_shown = false;
    // Seconds, with 0 for unknown. It is first the text's reading time, then the full stay set by
    // Show, and after Hurry shortens it the time remaining.
    float m_hold = 0;
};

} // namespace

int GmAgentDialogueFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmAgentDialogue>(hdr, param, result);
}
