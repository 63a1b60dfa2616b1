// The frame API's state and appearance operations: thin by-id entry points over the
// frame's parts, every state change through the state word's Set so the parts hear it.
#include "Engine/Frame/FrameObject.h"

#include "Base/Rtl/Log.h"

namespace {

// Below zero while more hides than shows were asked.
int32_t s_apiUiCounter;

// The assert only catches id 0. The state setters dereference the result directly, so their id has
// to name a live frame.
Frame* IApiFrame(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameFromId(frameId);
}

// Packs the number itself into the message's pointer parameter: a class receiving FRAME_MSG_ENABLE
// or FRAME_MSG_SHOW must read it as a value and not follow it.
const void* IApiWord(uint32_t value) {
    return reinterpret_cast<const void*>(uintptr_t(value));
}

// Flips the bit when the caller's wish differs from it, then tells the classes. The
// parts' handlers (focus, held keys and buttons) may destroy the frame meanwhile.
void IApiSetEdge(FrameId frameId, uint32_t bit, bool wantSet, uint32_t msgId, uint32_t flag) {
    Frame* frame = IApiFrame(frameId);
    // Both sides are negated so that a masked word compares as a plain yes or no: with bit 0x200
    // set and wantSet true, both are false and nothing is sent.
    if (!frame->state.Test(bit) == !wantSet)
        return;
    // The last argument flips the bit, which gives the wished value only because the test above
    // found the two different.
    frame->state.Set(frame, 0, 0, bit);
    // The id is asked again because the pointer cannot tell whether its frame survived the state
    // change.
    if (CFrameMsg::Validate(frameId))
        FrameMsgSendToClasses(frame, msgId, IApiWord(flag), nullptr);
}

// Unlike the edge setter, this sends the classes no message and calls Set even when the bit
// already has the wanted value.
void IApiSetBit(FrameId frameId, uint32_t bit, bool set) {
    Frame* frame = IApiFrame(frameId);
    frame->state.Set(frame, set ? bit : 0, set ? 0 : bit);
}

// The fade's bounds, each logged on its own; NaN fails every one.
bool IApiFadeCheck(bool ok, const char* text) {
    if (!ok)
        LogMsg(LOG_ERROR, "Frame: fade ignored, %s", text);
    return ok;
}

} // namespace

// The state bit means disabled, so the wish is inverted: enable 0 asks for the bit to be set,
// while the classes receive the caller's own value.
void FrameEnable(FrameId frameId, uint32_t enable) {
    IApiSetEdge(frameId, FRAME_STATE_DISABLED, !enable, FRAME_MSG_ENABLE, enable);
}

bool FrameIsEnabled(FrameId frameId) {
    return !IApiFrame(frameId)->state.Test(FRAME_STATE_DISABLED);
}

bool FrameIsEnabledWithParents(FrameId frameId) {
    for (Frame* frame = IApiFrame(frameId); frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_DISABLED))
            return false;
        // A popup or overlay ends the walk: its own disabled bit counts, but those of its parents
        // do not.
        if (frame->style & (FRAME_STYLE_POPUP | FRAME_STYLE_OVERLAY))
            return true;
    }
    return true;
}

void FrameShow(FrameId frameId, uint32_t show) {
    IApiSetEdge(frameId, FRAME_STATE_HIDDEN, !show, FRAME_MSG_SHOW, show);
}

bool FrameIsShown(FrameId frameId) {
    return !IApiFrame(frameId)->state.Test(FRAME_STATE_HIDDEN);
}

// The walk goes up to the root and, unlike the enabled test, does not stop at popups, so a hidden
// parent makes a popup invisible too.
bool FrameIsVisible(FrameId frameId) {
    for (Frame* frame = IApiFrame(frameId); frame; frame = frame->relation.GetParent()) {
        if (frame->state.Test(FRAME_STATE_INVISIBLE))
            return false;
    }
    return true;
}

bool FrameIsDestroying(FrameId frameId) {
    return IApiFrame(frameId)->state.Test(FRAME_STATE_DESTROYING) != 0;
}

bool FrameHasKeyFocus(FrameId frameId) {
    return IApiFrame(frameId)->state.Test(FRAME_STATE_KEY_FOCUS) != 0;
}

bool FrameIsHovered(FrameId frameId) {
    return IApiFrame(frameId)->state.Test(FRAME_STATE_HOVER) != 0;
}

// The stored bit is the opposite of the argument: on = 0 sets it.
void FrameSetCustomDraw(FrameId frameId, uint32_t on) {
    IApiSetBit(frameId, FRAME_STATE_NO_CUSTOM_DRAW, !on);
}

void FrameSetOpacityNotify(FrameId frameId, uint32_t on) {
    IApiSetBit(frameId, FRAME_STATE_OPACITY_NOTIFY, on != 0);
}

void FrameSetHideWithUi(FrameId frameId, uint32_t flag) {
    IApiSetBit(frameId, FRAME_STATE_HIDE_WITH_UI, flag != 0);
}

void FrameShowUi(uint32_t show) {
    bool wasShown = s_apiUiCounter >= 0;
    // Calls nest: two hides give -2, the first show gives -1 and the UI stays hidden, the second
    // gives 0 and it returns. Surplus shows count as well, so after one of them a single hide only
    // goes from 1 to 0 and changes nothing.
    s_apiUiCounter += show ? 1 : -1;
    bool shown = s_apiUiCounter >= 0;
    if (shown == wasShown)
        return;
    FrameCacheSetUiHidden(!shown);
    CFrameMouse::RecheckHover();
}

bool FrameIsUiShown() {
    return s_apiUiCounter >= 0;
}

uint32_t FrameTestStyles(FrameId frameId, uint32_t styleMask) {
    return IApiFrame(frameId)->style & styleMask;
}

void FrameSetOpacity(FrameId frameId, float opacity) {
    FrameContentSetOpacity(IApiFrame(frameId), opacity);
}

float FrameGetOpacity(FrameId frameId) {
    return IApiFrame(frameId)->content.m_opacity;
}

void FrameFadeOpacity(FrameId frameId, float sourceOpacity, float targetOpacity, float seconds,
                      uint32_t flags) {
    Frame* frame = IApiFrame(frameId);
    bool ok = IApiFadeCheck(sourceOpacity >= 0, "sourceOpacity >= 0");
    // The check stands left of && so that it runs and logs even after an earlier one failed:
    // source 2 with target -1 logs two lines.
    ok = IApiFadeCheck(sourceOpacity <= 1, "sourceOpacity <= 1") && ok;
    ok = IApiFadeCheck(targetOpacity >= 0, "targetOpacity >= 0") && ok;
    ok = IApiFadeCheck(targetOpacity <= 1, "targetOpacity <= 1") && ok;
    ok = IApiFadeCheck(seconds >= 0, "seconds >= 0") && ok;
    if (ok)
        FrameContentFade(frame, sourceOpacity, targetOpacity, seconds, flags);
}

void FrameSetTextStyle(FrameId frameId, int32_t style) {
    Frame* frame = IApiFrame(frameId);
    FrameTextSetStyle(&frame->text, style);
    // Sent after the new style is stored, so a class that reads it while handling the message
    // finds the new one. It goes out even when the style is the same as before.
    FrameMsgSendToClasses(frame, FRAME_MSG_TEXT_STYLE, nullptr, nullptr);
}

void FrameSetTitle(FrameId frameId, const char16_t* encodedTitle) {
    Frame* frame = IApiFrame(frameId);
    ASSERT_MSG(encodedTitle, "encodedTitle");
    FrameNonClientSetTitle(frame, encodedTitle);
}

void FrameSetHotkeyText(FrameId frameId, const char16_t* encodedHotkey) {
    Frame* frame = IApiFrame(frameId);
    ASSERT_MSG(encodedHotkey, "encodedHotkey");
    FrameNonClientSetHotkeyText(frame, encodedHotkey);
}

const char16_t* FrameGetTitle(FrameId frameId) {
    return FrameNonClientGetTitle(IApiFrame(frameId));
}

const char16_t* FrameGetHotkeyText(FrameId frameId) {
    return FrameNonClientGetHotkeyText(IApiFrame(frameId));
}

// Kept as a bare number: nothing here follows or frees it, so whatever it may point at remains the
// caller's to manage.
void FrameSetUserData(FrameId frameId, uintptr_t userData) {
    IApiFrame(frameId)->userData = userData;
}

uintptr_t FrameGetUserData(FrameId frameId) {
    return IApiFrame(frameId)->userData;
}
