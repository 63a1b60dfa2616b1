/*
 * Drives a check button through an idle delay, a countdown and a hidden UI, and separately fades a
 * panel by hover. Checking the button registers three input handlers and starts a timer; the
 * timer's message sets the countdown to -10 and subscribes to frame updates, which count up to
 * zero and then hide the UI and the cursor. Input seen by the handlers undoes this and restarts
 * the delay. The handlers are given no control, so they reach the state through s_hideUiInstance,
 * and creating a second control first destroys the one registered there.
 */
#include "Kv/Ui/Controls/UiCtlHideUi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include <cmath>

namespace {

constexpr uint32_t UI_CTL_HIDE_UI_TIMER = 1; // the idle delay before the countdown
constexpr uint32_t UI_CTL_HIDE_UI_STYLE_CHECK = 0x8000;
constexpr uint32_t UI_CTL_HIDE_UI_MSG_SET_CHECK = CTL_BTN_MSG_SET_CHECK;
// Adding and removing both loop over this table, so an event added here is registered and released
// together.
constexpr uint32_t s_hideUiEvents[] = {EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_KEY_DOWN};
constexpr float UI_CTL_FADE_LOW = 0.7f;
constexpr float UI_CTL_FADE_SECONDS = 0.2f;

struct UiCtlHideUi {
    FrameId frameId;
    float countdown; // negative while counting
    bool uiShown;    // false while this control has hidden the UI
    bool counting;
};

UiCtlHideUi* s_hideUiInstance;
UiCtlHideUiTestSeams s_hideUiSeams;

void IHideUiAdd(uint32_t id, EventHandler handler) {
    if (s_hideUiSeams.add)
        s_hideUiSeams.add(id, handler, 0);
    else
        EventHandlerAdd(id, handler, 0);
}

void IHideUiRemove(uint32_t id, EventHandler handler) {
    if (s_hideUiSeams.remove)
        s_hideUiSeams.remove(id, handler);
    else
        EventHandlerRemove(id, handler);
}

void IHideUiSetCaption(FrameId id, const char16_t* coded) {
    FrameSendMessage(id, CTL_BTN_MSG_SET_CODED_TEXT, coded, nullptr);
}

void IHideUiResetCaption(FrameId id) {
    IHideUiSetCaption(id, TextEncodeId(UI_CTL_HIDE_UI_CAPTION_TEXT));
}

// The countdown is negative, so floor rounds away from zero: -8.9 becomes -9 and shows 9 seconds.
// The caption starts at 10 and the lowest number it shows is 1, because reaching zero takes the
// hiding branch instead.
void IHideUiShowTime(UiCtlHideUi* hide) {
    const float whole = std::floor(hide->countdown);
    IHideUiSetCaption(hide->frameId, UiCtlHideUiEncodeCaption(uint32_t(std::fabs(whole))));
}

// The flag keeps subscribe and unsubscribe paired, so this may be called when no countdown runs.
void IHideUiStopCounting(UiCtlHideUi* hide) {
    if (hide->counting) {
        FrameUnsubscribe(hide->frameId, FRAME_MSG_UPDATE);
        hide->counting = false;
    }
}

void IHideUiShowAgain(UiCtlHideUi* hide) {
    // Only a UI that this control hid is brought back; without the test, each input event would
    // call FrameShowUi and FrameShowCursor again.
    if (hide->uiShown)
        return;
    hide->uiShown = true;
    FrameShowUi(1);
    FrameShowCursor(true);
}

void IHideUiOnInput(const EventInfo*, const void*);

void IHideUiRemoveHandlers() {
    for (uint32_t id : s_hideUiEvents)
        IHideUiRemove(id, IHideUiOnInput);
}

void IHideUiArm(UiCtlHideUi* hide) {
    // Checking an armed control again must not register the handlers twice.
    IHideUiRemoveHandlers();
    for (uint32_t id : s_hideUiEvents)
        IHideUiAdd(id, IHideUiOnInput);
    FrameKillTimer(hide->frameId, UI_CTL_HIDE_UI_TIMER);
    FrameSetTimer(hide->frameId, UI_CTL_HIDE_UI_TIMER, UI_CTL_HIDE_UI_DELAY);
}

// The idle timer is left alone here. FRAME_MSG_TIMER asks for the check state first, so a timer
// that fires after unchecking starts no countdown.
void IHideUiDisarm(UiCtlHideUi* hide) {
    IHideUiStopCounting(hide);
    IHideUiResetCaption(hide->frameId);
    IHideUiRemoveHandlers();
}

void IHideUiOnInput(const EventInfo*, const void*) {
    UiCtlHideUi* hide = s_hideUiInstance;
    ASSERT_MSG(hide, "ptr");
    if (!hide)
        return;
    // The whole cycle goes back to its start: no countdown, plain caption, UI visible, then a full
    // new delay.
    IHideUiStopCounting(hide);
    IHideUiResetCaption(hide->frameId);
    IHideUiShowAgain(hide);
    FrameKillTimer(hide->frameId, UI_CTL_HIDE_UI_TIMER);
    FrameSetTimer(hide->frameId, UI_CTL_HIDE_UI_TIMER, UI_CTL_HIDE_UI_DELAY);
}

bool IHideUiChecked(FrameId id) {
    // Starting at 0 makes an unanswered message count as unchecked.
    uintptr_t checked = 0;
    FrameSendMessage(id, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

// The caption is encoded again only when the whole second changes. From -9.2, an elapsed 0.1 gives
// -9.1 and the floor stays -10; a further 0.2 gives -8.9, the floor becomes -9 and the caption
// shows 9.
void IHideUiUpdate(UiCtlHideUi* hide, float elapsed) {
    const float before = std::floor(hide->countdown);
    hide->countdown += elapsed;
    const float now = std::floor(hide->countdown);
    if (now >= 0) {
        IHideUiStopCounting(hide);
        IHideUiResetCaption(hide->frameId);
        if (hide->uiShown) {
            hide->uiShown = false;
            FrameShowUi(0);
            FrameShowCursor(false);
        }
        return;
    }
    if (now != before)
        IHideUiShowTime(hide);
}

} // namespace

const char16_t* UiCtlHideUiEncodeCaption(uint32_t seconds) {
    // The largest uint32_t gives 71582788 minutes, eight digits, so 16 characters hold either
    // number. For 75 seconds the two texts are "01" and "15".
    char16_t minutes[16], secs[16];
    StrPrintf(minutes, 16, u"%02i", int(seconds / 60));
    StrPrintf(secs, 16, u"%02i", int(seconds % 60));
    const TextParam blank[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u" "), TEXT_PARAM_END};
    const TextParam time[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, minutes),
                              TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, secs),
                              TEXT_PARAM_END};
    const char16_t* caption = TextEncodeId(UI_CTL_HIDE_UI_CAPTION_TEXT);
    caption = TextConcatIdParams(caption, 8, blank);
    return TextConcatIdParams(caption, UI_CTL_HIDE_UI_TIME_TEXT, time);
}

void UiCtlHideUiTestSetSeams(const UiCtlHideUiTestSeams* seams) {
    s_hideUiSeams = seams ? *seams : UiCtlHideUiTestSeams{};
}

int UiCtlHideUiFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    auto* hide = hdr->param ? static_cast<UiCtlHideUi*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto* query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = UiCtlBtnProc;
        *query->style |= UI_CTL_HIDE_UI_STYLE_CHECK;
        break;
    }
    case FRAME_MSG_CREATE: {
        // The older control must go before s_hideUiInstance is overwritten, since its destroy
        // branch expects to find itself registered there.
        if (s_hideUiInstance && FrameIsValid(s_hideUiInstance->frameId))
            FrameDestroy(s_hideUiInstance->frameId);
        hide = static_cast<UiCtlHideUi*>(MemAlloc(sizeof(UiCtlHideUi), MEM_FLAG_ZERO));
        *hide = {id, 0, true, false};
        *hdr->param = hide;
        s_hideUiInstance = hide;
        IHideUiResetCaption(id);
        break;
    }
    case FRAME_MSG_NOTIFY_SELF: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (!hide)
            break;
        if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED)
            IHideUiArm(hide);
        else if (notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            IHideUiDisarm(hide);
        break;
    }
    // A check set by message arms the control just as the button's own notification does. The flag
    // travels as the pointer value, so null means uncheck, and the message still goes on to the
    // button class below.
    case UI_CTL_HIDE_UI_MSG_SET_CHECK:
        if (hide) {
            if (param)
                IHideUiArm(hide);
            else
                IHideUiDisarm(hide);
        }
        break;
    case FRAME_MSG_TIMER: {
        const auto* timer = static_cast<const FrameTimerMsg*>(param);
        ASSERT_MSG(timer->code == UI_CTL_HIDE_UI_TIMER, "msg.code == TIMER_COUNTDOWN_DELAY");
        if (!hide || !IHideUiChecked(id))
            return 1;
        hide->countdown = -UI_CTL_HIDE_UI_COUNTDOWN;
        IHideUiShowTime(hide);
        // A timer message during a countdown only sets it back to -10; the flag prevents a second
        // subscription.
        if (!hide->counting) {
            hide->counting = true;
            FrameSubscribe(id, FRAME_MSG_UPDATE);
        }
        return 1;
    }
    case FRAME_MSG_UPDATE:
        if (hide && hide->counting)
            IHideUiUpdate(hide, static_cast<const FrameUpdateMsg*>(param)->elapsed);
        break;
    case FRAME_MSG_DESTROY:
        if (hide) {
            // Without this, destroying the control while the UI is hidden would leave the UI and
            // cursor hidden.
            IHideUiShowAgain(hide);
            // The handlers go before the instance pointer is cleared, because IHideUiOnInput
            // asserts that it is set.
            IHideUiRemoveHandlers();
            ASSERT_MSG(s_hideUiInstance == hide, "s_instance == this");
            if (s_hideUiInstance == hide)
                s_hideUiInstance = nullptr;
            MemFree(hide);
            *hdr->param = nullptr;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlFadeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetOpacity(id, UI_CTL_FADE_LOW);
        FrameSubscribe(id, FRAME_MSG_HOVER_CHANGED);
        break;
    case FRAME_MSG_HOVER_CHANGED: {
        const auto* hover = static_cast<const FrameHoverChangedMsg*>(param);
        // Moving between two frames inside the panel makes both tests true and starts no fade;
        // only crossing the panel's edge does.
        const bool was = FrameIsAncestorOf(id, hover->oldFocus);
        const bool now = FrameIsAncestorOf(id, hover->newFocus);
        if (!was && now)
            FrameFadeOpacity(id, UI_CTL_FADE_LOW, 1.0f, UI_CTL_FADE_SECONDS, 0);
        else if (was && !now)
            FrameFadeOpacity(id, 1.0f, UI_CTL_FADE_LOW, UI_CTL_FADE_SECONDS, 0);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
