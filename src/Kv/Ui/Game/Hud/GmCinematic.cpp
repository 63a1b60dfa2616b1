// The cut-scene layer. It keeps only the value its cut-scene started with; everything else
// is its children, made and destroyed as the cinematic client asks.
#include "Kv/Ui/Game/Hud/GmCinematic.h"

#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Hud/GmLabel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

const GmCinematicCalls s_gmCinematicProductCalls = {MissionCliIsDeveloper, CinematicCliIsRunning,
                                                    CinematicCliSendSkip};
// Read on each use without a null check, so it has to point at a full table.
// GmCinematicTestSetCalls puts the product's table back for null.
const GmCinematicCalls* s_gmCinematicCalls = &s_gmCinematicProductCalls;
GmCinematicTestFadeHook s_gmCinematicFadeHook = nullptr;

constexpr uint32_t GM_CINEMATIC_MSG_SKIP_COUNT = 0x10000074;
constexpr uint32_t GM_CINEMATIC_MSG_HOTKEYS = 0x1000008A;
constexpr uint32_t GM_CINEMATIC_SKIP_STYLE = 0x222100;
constexpr uint32_t GM_CINEMATIC_BAR_STYLE = 256;
constexpr uint32_t GM_CINEMATIC_FADE_STYLE = 128;
constexpr uint32_t GM_CINEMATIC_COUNT_STYLE = 257;
constexpr uint32_t GM_CINEMATIC_SUBTITLE_STYLE = 256;
constexpr int32_t GM_CINEMATIC_SUBTITLE_FONT = 11;
constexpr uint32_t GM_CINEMATIC_SUBTITLE_FORMAT_MSG = 81;
constexpr uint32_t GM_CINEMATIC_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t GM_CINEMATIC_OP_BLACK = 7;
constexpr uint32_t GM_CINEMATIC_BLACK = 0xFF000000;
constexpr uint32_t GM_CINEMATIC_KEY_MODIFIERS = 6; // Ctrl and Shift
constexpr uint32_t GM_CINEMATIC_NOTIFY_SKIP = 6;
constexpr float GM_CINEMATIC_CAPTION_HOLD = 5000.0f;

// One per layer, held in the frame's instance word from create to destroy. The children are not
// kept here but looked up by their codes whenever they are needed.
struct GmCinematicState {
    FrameId frame;
    // The value of the latest UI_MSG_CINEMATIC_BEGIN. Zero is the case that also made a black
    // cover and a caption, and IGmCinematicEnd reads it to know whether the caption must go.
    uint32_t startValue;
};

void IGmCinematicRegisterKey(FrameId frame) {
    if (s_gmCinematicCalls->developer())
        FrameAddHotkey(frame, GM_CINEMATIC_KEY_BARS, GM_CINEMATIC_HOTKEY_FLAGS);
}

void IGmCinematicSetMaterial(FrameId image, HGrMaterial material, Coord2f size) {
    CtlImgSetImage(image, material, size, {1, 1}, {0, 0});
}

// Makes or removes the two bars as a pair. Asking for a state that already holds changes nothing,
// so the start of a cut-scene, the bars message and the developer key can all call it freely.
void IGmCinematicBars(FrameId frame, bool on) {
    FrameId bottom = FrameGetChild(frame, GM_CINEMATIC_CHILD_BAR_BOTTOM);
    FrameId top = FrameGetChild(frame, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP);
    if (!on) {
        if (bottom)
            FrameDestroy(bottom);
        if (top)
            FrameDestroy(top);
        return;
    }
    // The bottom bar stands for the pair, here and in IGmCinematicBarsOn. This is why it is
    // created first and why a top bar alone is not taken as bars being on.
    if (bottom)
        return;
    if (top) // a top bar alone would be ours to lose: make the pair afresh
        FrameDestroy(top);
    for (int32_t code : {GM_CINEMATIC_CHILD_BAR_BOTTOM, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP}) {
        const FrameId bar = FrameCreate(frame, GM_CINEMATIC_BAR_STYLE, code, CtlImgProc, nullptr,
                                        nullptr);
        if (!bar)
            continue;
        // The layers in this file are -1 for the colour fade, 0 for the caption, 1 for the bars
        // and 2 for skip button, count and subtitle. A new child needs a number that fits this
        // order.
        FrameSetLayer(bar, 1);
        HGrMaterial black = GrMaterialCreateColorEx(GM_CINEMATIC_BLACK, GM_CINEMATIC_MATERIAL_FLAGS, 0);
        IGmCinematicSetMaterial(bar, black, {1, 1});
        HandleClose(black);
    }
}

bool IGmCinematicBarsOn(FrameId frame) {
    return FrameGetChild(frame, GM_CINEMATIC_CHILD_BAR_BOTTOM) != 0;
}

// One child serves all colour fades: a later call gives the existing child a new material and
// starts its opacity again. The hook hears the values as they came in, before an effect operation
// is replaced.
void IGmCinematicColorFade(FrameId frame, uint32_t color, uint32_t texOp, float seconds) {
    if (s_gmCinematicFadeHook)
        s_gmCinematicFadeHook(color, texOp, seconds);
    FrameId fade = FrameGetChild(frame, GM_CINEMATIC_CHILD_FADE);
    if (!fade) {
        fade = FrameCreate(frame, GM_CINEMATIC_FADE_STYLE, GM_CINEMATIC_CHILD_FADE, CtlImgProc,
                           nullptr, nullptr);
        if (!fade)
            return;
        FrameSetLayer(fade, -1);
        // Starts transparent, so the child does not cover the picture before its material is set
        // and the fade below begins.
        FrameSetOpacity(fade, 0);
    }
    if (texOp >= GR_TEXOP_FIRST_EFFECT) {
        // The operation comes from the cut-scene's script: an effect op is none of ours.
        LogMsg(LOG_ERROR, "GmCinematic: colour fade with texture operation %u", texOp);
        texOp = GM_CINEMATIC_OP_BLACK;
    }
    HGrTexture texture = GrTextureCreateColor(color);
    const uint32_t layerFlags = GM_CINEMATIC_FADE_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            GM_CINEMATIC_MATERIAL_FLAGS, 0);
    IGmCinematicSetMaterial(fade, material, {4, 4});
    HandleClose(material);
    HandleClose(texture);
    // A positive time runs the opacity from 0 to 1, so 0.5 takes half a second to cover the
    // screen. Zero or less covers it at once.
    if (seconds > 0)
        FrameFadeOpacity(fade, 0, 1, seconds, 0);
    else
        FrameFadeOpacity(fade, 1, 1, 0, FRAME_FADE_FROM_SOURCE);
}

// Takes the colour away, which lets the picture come in; UI_MSG_CINEMATIC_FADE_IN therefore ends
// up here. Without a fade child nothing happens.
void IGmCinematicFadeOut(FrameId frame, float seconds) {
    if (FrameId fade = FrameGetChild(frame, GM_CINEMATIC_CHILD_FADE))
        FrameFadeOpacity(fade, 1, 0, seconds, FRAME_FADE_DESTROY);
}

void IGmCinematicRemoveSubtitle(FrameId frame) {
    if (FrameId subtitle = FrameGetChild(frame, GM_CINEMATIC_CHILD_SUBTITLE))
        FrameDestroy(subtitle);
    // Done even when no subtitle was found. A timer left over from an earlier subtitle would
    // otherwise cut the next one short.
    FrameKillTimer(frame, 0);
}

void IGmCinematicCaption(FrameId frame, const char16_t* text, const char16_t* sub, float hold) {
    const GmLabelRequest request = {text, sub, 0, hold, 0xFFFFFFFF};
    if (FrameId caption = GmLabelCreate(frame, GM_CINEMATIC_CHILD_CAPTION, request))
        FrameSetLayer(caption, 0);
}

// Builds what a cut-scene needs whatever its value: skip button, count and bars. The layer's size
// may not have changed, so the caller has to invalidate the layout to get the new children placed.
void IGmCinematicStart(GmCinematicState* state, uint32_t value) {
    const FrameId frame = state->frame;
    // The client sends one start per cut-scene; a repeated one replaces the first's pair.
    for (int32_t code : {GM_CINEMATIC_CHILD_BUTTON_SKIP, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT})
        if (FrameId old = FrameGetChild(frame, code)) {
            LogMsg(LOG_ERROR, "GmCinematic: a cut-scene started while one runs");
            FrameDestroy(old);
        }
    if (FrameId skip = FrameCreate(frame, GM_CINEMATIC_SKIP_STYLE, GM_CINEMATIC_CHILD_BUTTON_SKIP,
                                   UiCtlBtnProc, nullptr, nullptr)) {
        FrameSendMessage(skip, CTL_BTN_MSG_SET_CODED_TEXT, TextEncodeId(GM_CINEMATIC_TEXT_SKIP),
                         nullptr);
        FrameSetLayer(skip, 2);
    }
    if (FrameId count = FrameCreate(frame, GM_CINEMATIC_COUNT_STYLE,
                                    GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT, CtlTextProc, nullptr,
                                    nullptr))
        FrameSetLayer(count, 2);
    IGmCinematicBars(frame, true);
    // Start value 0 has no wait for a fade message: the screen is black from the first moment,
    // with a caption from two fixed texts.
    if (value == 0) {
        IGmCinematicColorFade(frame, GM_CINEMATIC_BLACK, GM_CINEMATIC_OP_BLACK, 0);
        // Each text is encoded into an array of its own, so the second does not overwrite the
        // first. Both arrays must live until the caption call has returned.
        TextWordArray sub;
        const char16_t* subText = TextEncodeIdTo(&sub, GM_CINEMATIC_TEXT_CAPTION_SUB);
        TextWordArray text;
        IGmCinematicCaption(frame, TextEncodeIdTo(&text, GM_CINEMATIC_TEXT_CAPTION), subText,
                            GM_CINEMATIC_CAPTION_HOLD);
    }
    state->startValue = value;
}

// Undoes the start and whatever the messages added since. A missing button or count is logged,
// once for each, but the rest is still cleared, so an end without a start leaves no bars or
// subtitle behind.
void IGmCinematicEnd(GmCinematicState* state) {
    const FrameId frame = state->frame;
    for (int32_t code : {GM_CINEMATIC_CHILD_BUTTON_SKIP, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT}) {
        if (FrameId child = FrameGetChild(frame, code))
            FrameDestroy(child);
        else
            LogMsg(LOG_ERROR, "GmCinematic: a cut-scene ended that did not start");
    }
    IGmCinematicBars(frame, false);
    IGmCinematicRemoveSubtitle(frame);
    IGmCinematicFadeOut(frame, GM_CINEMATIC_END_FADE);
    // With any other start value a caption still on screen is left alone here.
    if (state->startValue == 0)
        if (FrameId caption = FrameGetChild(frame, GM_CINEMATIC_CHILD_CAPTION))
            FrameDestroy(caption);
}

// Places whichever children exist at the moment, with y counted from the bottom edge. On 1600 by
// 900 a bar is 56.25 high, so the top bar starts at 843.75.
void IGmCinematicLayout(FrameId frame, float w, float h) {
    const float b = GmCinematicBarHeight(w, h);
    if (FrameId bottom = FrameGetChild(frame, GM_CINEMATIC_CHILD_BAR_BOTTOM))
        FrameSetRect(bottom, {0, 0}, {w, b});
    if (FrameId top = FrameGetChild(frame, GM_CINEMATIC_CHILD_IMAGE_BAR_TOP))
        FrameSetRect(top, {0, h - b}, {w, b});
    if (FrameId fade = FrameGetChild(frame, GM_CINEMATIC_CHILD_FADE))
        FrameSetRect(fade, {0, 0}, {w, h});
    if (FrameId caption = FrameGetChild(frame, GM_CINEMATIC_CHILD_CAPTION))
        FrameSetRect(caption, {0, 0}, {w, h});
    if (FrameId skip = FrameGetChild(frame, GM_CINEMATIC_CHILD_BUTTON_SKIP)) {
        // Measured within one bar's height and set flush with the right edge, at the bottom of the
        // screen.
        const Coord2f size = FrameMeasure(skip, {w, b});
        FrameSetRect(skip, {w - size.x, 0}, size);
    }
    if (FrameId count = FrameGetChild(frame, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT)) {
        const Coord2f size = FrameMeasure(count, {w, b});
        // Centred in the top bar. On 1600 by 900 a count 20 high gets y = 900 - 28.125 - 10 =
        // 861.875.
        FrameSetRect(count, {w / 2 - size.x / 2, h - b / 2 - size.y / 2}, size);
    }
    if (FrameId subtitle = FrameGetChild(frame, GM_CINEMATIC_CHILD_SUBTITLE)) {
        // The subtitle is offered 80 percent of the width, 1280 of 1600, and is centred in the
        // bottom bar.
        const Coord2f size = FrameMeasure(subtitle, {0.8f * w, b});
        FrameSetRect(subtitle, {w / 2 - size.x / 2, b / 2 - size.y / 2}, size);
    }
}

} // namespace

// Half of the height left over when the picture gets the aspect GM_CINEMATIC_ASPECT, with the two
// bars together held between an eighth and a half of the screen. 1024 by 768 leaves 768 - 553.5 =
// 214.5, so 107.2 a bar. 1600 by 900 leaves just 35.1, so the eighth counts: 112.5, or 56.25 a
// bar.
float GmCinematicBarHeight(float w, float h) {
    return 0.5f * std::max(h / 8, std::min(h / 2, h - w / GM_CINEMATIC_ASPECT));
}

void GmCinematicEffectsGetBarInsets(FrameInsets* insets) {
    // Frame 0 gives the size of the whole screen area. The insets come from the same formula as
    // the layout, and are the same whether or not bars are up.
    Coord2f size = {0, 0};
    FrameGetClientGeometry(0, nullptr, &size, nullptr, nullptr);
    const float b = GmCinematicBarHeight(size.x, size.y);
    *insets = {0, b, 0, b};
}

int GmCinematicEffectsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    auto* state = static_cast<GmCinematicState*>(hdr->param ? *hdr->param : nullptr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!state, "!*hdr.param");
        state = new (MemAlloc(sizeof(GmCinematicState), MEM_FLAG_ZERO, __FILE__))
            GmCinematicState{frame, 0};
        *hdr->param = state;
        FrameSetMouseInputMask(frame, 0, ~0u);
        IGmCinematicRegisterKey(frame);
        // The cover has to be there from creation on, before any message can ask for one.
        if (FrameTestStyles(frame, GM_CINEMATIC_STYLE_BLACK))
            IGmCinematicColorFade(frame, GM_CINEMATIC_BLACK, GM_CINEMATIC_OP_BLACK, 0);
        // Each id here has its case in the second switch below. A new message needs both, or it
        // never gets its answer here.
        for (uint32_t msg :
             {GM_CINEMATIC_MSG_SKIP_COUNT, uint32_t(UI_MSG_CINEMATIC_BEGIN),
              uint32_t(UI_MSG_CINEMATIC_CAPTION), uint32_t(UI_MSG_CINEMATIC_TEXTS),
              UI_MSG_CINEMATIC_BARS, uint32_t(UI_MSG_CINEMATIC_FLAG),
              uint32_t(UI_MSG_CINEMATIC_END), uint32_t(UI_MSG_CINEMATIC_FADE_IN),
              uint32_t(UI_MSG_CINEMATIC_FADE_OUT), GM_CINEMATIC_MSG_HOTKEYS})
            FrameSubscribe(frame, msg);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (state) {
            MemFree(state);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_KEY_DOWN: {
        const auto& key = *static_cast<const FrameKeyMsg*>(param);
        // Both modifier bits must be set: 6 and 7 pass, 2 or 4 alone does not. The developer state
        // is asked again because it may have changed since the key was registered.
        if (key.key == GM_CINEMATIC_KEY_BARS &&
            (key.modifiers & GM_CINEMATIC_KEY_MODIFIERS) == GM_CINEMATIC_KEY_MODIFIERS &&
            s_gmCinematicCalls->developer()) {
            IGmCinematicBars(frame, !IGmCinematicBarsOn(frame));
            FrameInvalidateLayout(frame, 1);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == GM_CINEMATIC_CHILD_BUTTON_SKIP &&
            notify->notifyId == GM_CINEMATIC_NOTIFY_SKIP) {
            // Disabled before anything is sent, so one button gives at most one skip. The next
            // cut-scene start makes a new, enabled button.
            FrameEnable(notify->frameId, 0);
            if (s_gmCinematicCalls->running())
                s_gmCinematicCalls->sendSkip();
        }
        return 0;
    }
    case FRAME_MSG_RESIZED: {
        const auto& size = *static_cast<const FrameResizedMsg*>(param);
        IGmCinematicLayout(frame, size.clientWidth, size.clientHeight);
        break;
    }
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {measure.availWidth, measure.availHeight};
        return 1;
    }
    case FRAME_MSG_TIMER:
        // Timer 0 belongs to the subtitle. Removing the subtitle also kills the timer, so it does
        // not fire again.
        if (static_cast<const FrameTimerMsg*>(param)->code == 0)
            IGmCinematicRemoveSubtitle(frame);
        return 0;
    default:
        break;
    }
    // Past this point state is set, which the cases below rely on without testing it.
    if (!state || hdr->msgId < FRAME_MSG_EX)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case GM_CINEMATIC_MSG_SKIP_COUNT: {
        const auto* values = static_cast<const CinematicUiValues*>(param);
        const FrameId count = FrameGetChild(frame, GM_CINEMATIC_CHILD_TEXT_SKIP_COUNT);
        if (!values || !count) {
            LogMsg(LOG_ERROR, "GmCinematic: a skip count outside a cut-scene");
            return 0;
        }
        // A first number of 0 hides the count and leaves its old text in place. With 2 and 5 the
        // text is built anew from both numbers and shown.
        FrameShow(count, values->first != 0);
        if (values->first) {
            const TextParam params[] = {TextParamNumber(1, values->first),
                                        TextParamNumber(2, values->second), TEXT_PARAM_END};
            CtlTextSetCodedText(count, TextEncodeIdParams(GM_CINEMATIC_TEXT_SKIP_COUNT, params));
        }
        // The text's width may have changed, and the layout centres it by its measured size.
        FrameInvalidateLayout(frame, 1);
        return 0;
    }
    case UI_MSG_CINEMATIC_BEGIN:
        // The parameter is the start value itself and not an address, so a null here is the valid
        // value 0.
        IGmCinematicStart(state, uint32_t(uintptr_t(param)));
        FrameInvalidateLayout(frame, 1);
        return 0;
    case UI_MSG_CINEMATIC_CAPTION: {
        const auto* subtitle = static_cast<const CinematicUiCaption*>(param);
        // The old subtitle goes first in every case. A message without text thus serves to clear
        // the subtitle and its timer.
        IGmCinematicRemoveSubtitle(frame);
        if (!subtitle || !subtitle->text)
            return 0;
        const FrameId text = FrameCreate(frame, GM_CINEMATIC_SUBTITLE_STYLE,
                                         GM_CINEMATIC_CHILD_SUBTITLE, CtlTextMlProc, nullptr,
                                         nullptr);
        if (text) {
            FrameSetTextStyle(text, GM_CINEMATIC_SUBTITLE_FONT);
            FrameSendMessage(text, GM_CINEMATIC_SUBTITLE_FORMAT_MSG,
                             reinterpret_cast<const void*>(uintptr_t(16)), nullptr);
            FrameSetLayer(text, 2);
            CtlTextMlSetCodedText(text, subtitle->text);
        }
        // Milliseconds become seconds, 2500 to 2.5. It is set even if the text frame could not be
        // made; the timer then finds nothing to destroy.
        FrameSetTimer(frame, 0, float(subtitle->milliseconds) / 1000.0f);
        FrameInvalidateLayout(frame, 1);
        return 0;
    }
    case UI_MSG_CINEMATIC_TEXTS: {
        const auto* texts = static_cast<const CinematicUiTexts*>(param);
        if (texts)
            IGmCinematicCaption(frame, texts->first, texts->second,
                                float(texts->value) / 1000.0f);
        FrameInvalidateLayout(frame, 1);
        return 0;
    }
    case UI_MSG_CINEMATIC_BARS:
        // The pointer is used as a flag and is never read through.
        IGmCinematicBars(frame, param != nullptr);
        FrameInvalidateLayout(frame, 1);
        return 0;
    case UI_MSG_CINEMATIC_END:
        IGmCinematicEnd(state);
        return 0;
    case UI_MSG_CINEMATIC_FLAG:
        // Just the button is switched off; bars, count and the running cut-scene stay as they are.
        if (FrameId skip = FrameGetChild(frame, GM_CINEMATIC_CHILD_BUTTON_SKIP))
            FrameEnable(skip, 0);
        return 0;
    case UI_MSG_CINEMATIC_FADE_IN:
        if (param)
            IGmCinematicFadeOut(frame, *static_cast<const float*>(param));
        return 0;
    case UI_MSG_CINEMATIC_FADE_OUT: {
        const auto* fade = static_cast<const CinematicUiFade*>(param);
        if (fade) {
            // The mode comes unchecked from the message. IGmCinematicColorFade replaces an effect
            // operation before it builds the material.
            IGmCinematicColorFade(frame, fade->colour, fade->mode, fade->seconds);
            FrameInvalidateLayout(frame, 1);
        }
        return 0;
    }
    case GM_CINEMATIC_MSG_HOTKEYS:
        // Removing first keeps the key from being registered twice, and drops it for a player who
        // is no longer a developer.
        FrameRemoveHotkeys(frame);
        IGmCinematicRegisterKey(frame);
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void GmCinematicTestSetCalls(const GmCinematicCalls* calls, GmCinematicTestFadeHook hook) {
    // A null table restores the product's calls, while the hook is taken as given, so null turns
    // it off.
    s_gmCinematicCalls = calls ? calls : &s_gmCinematicProductCalls;
    s_gmCinematicFadeHook = hook;
}
