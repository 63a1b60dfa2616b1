// The warm-up bar: one skill-progress image per warm-up, under codes that advance so that a
// fading image and the next warm-up's image never share one.
#include "Kv/Ui/Game/SkillBar/GmSkWarmup.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Ui/Game/GmStandIn.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>
#include <new>

namespace {

// Follows the controlled agent's warm-ups with one image each. The frame procedure filters the
// skill-use messages by agent; a start of sufficient length creates an image under a fresh child
// code, and an ending shows its outcome on the current image and fades it away. The code counter
// in the bar's state links the two, so it must move on both at a start and at an ending. Images
// destroy themselves when their fade-out ends.
struct GmSkWarmupBar {
    FrameId frame;
    // Child code of the latest image, or a code without an image after an ending. From 0x1000000
    // the first start uses 0x1000001, its ending moves on to 0x1000002, and the next start uses
    // 0x1000003.
    int32_t code;
    int32_t layer;
};
static_assert(sizeof(GmSkWarmupBar) == 12);

const GmSkWarmupCalls s_gmSkWarmupProductCalls = {CharCliAgentGetControlled};
const GmSkWarmupCalls* s_gmSkWarmupCalls = &s_gmSkWarmupProductCalls;

constexpr uint32_t GM_SK_WARMUP_IMAGE_STYLE = 0x1080;
constexpr float GM_SK_WARMUP_FADE_IN = 1.0f;
constexpr float GM_SK_WARMUP_FADE_COMPLETED = 1.0f;
constexpr float GM_SK_WARMUP_FADE_INTERRUPTED = 2.0f;

GmSkWarmupBar* IGmSkWarmupGet(const FrameMsgHdr* hdr) {
    return static_cast<GmSkWarmupBar*>(hdr->param ? *hdr->param : nullptr);
}

// Wraps after 0x1FFFFFE, so codes stay below the term and within the range that the
// FRAME_MSG_NOTIFY check accepts.
void IGmSkWarmupAdvance(GmSkWarmupBar* bar) {
    bar->code = bar->code >= GM_SK_WARMUP_CODE_TERM - 1 ? GM_SK_WARMUP_CODE_FIRST : bar->code + 1;
}

void IGmSkWarmupStart(GmSkWarmupBar* bar, const GmSkUseMsg& msg) {
    // Exactly 1.5 seconds passes. The negated comparison also turns away a NaN, which a plain
    // "less than" would let through.
    if (!(msg.seconds >= GM_SK_WARMUP_MIN_SECONDS))
        return;
    // Comes before the creation because an earlier warm-up that got no ending may still have its
    // image under the current code.
    IGmSkWarmupAdvance(bar);
    const FrameId image = FrameCreate(bar->frame, GM_SK_WARMUP_IMAGE_STYLE, bar->code,
                                      GmCtlSkProgressProc, nullptr, nullptr);
    if (!image)
        return;
    const float seconds = msg.seconds;
    FrameSendMessage(image, GM_SK_PROGRESS_MSG_SET_SKILL,
                     reinterpret_cast<const void*>(uintptr_t(msg.skill)), nullptr);
    FrameSendMessage(image, GM_SK_PROGRESS_MSG_START, &seconds, nullptr);
    FrameSetLayer(image, bar->layer++);
    FrameFadeOpacity(image, 0, 1, GM_SK_WARMUP_FADE_IN, FRAME_FADE_FROM_SOURCE);
}

// The current image, when there is one, shows the ending and fades away; the next warm-up
// gets a code of its own.
void IGmSkWarmupEnd(GmSkWarmupBar* bar, uint32_t message, float fade) {
    // No image is a normal case: a warm-up below the minimum length created none, yet its ending
    // still arrives.
    const FrameId image = FrameGetChild(bar->frame, bar->code);
    if (!image)
        return;
    FrameSendMessage(image, message, nullptr, nullptr);
    FrameFadeOpacity(image, 1, 0, fade, FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
    // The fading image still exists under the old code; without this step a repeated ending would
    // find it and restart its fade.
    IGmSkWarmupAdvance(bar);
}

} // namespace

// The floor of 20 wins over the available height. A width of 500 with height 100 gives 40, a width
// of 100 gives 8 and so 20, and an available height of 10 still gives 20.
float GmSkWarmupMeasureHeight(float availWidth, float availHeight) {
    return std::max(20.0f, std::min(availHeight, 0.08f * availWidth));
}

int GmSkWarmupFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!bar");
        auto bar = new (MemAlloc(sizeof(GmSkWarmupBar), MEM_FLAG_ZERO, __FILE__))
            GmSkWarmupBar{hdr->frameId, GM_SK_WARMUP_CODE_FIRST, 0};
        *hdr->param = bar;
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_WARMUP_DONE);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_WARMUP_INTERRUPTED);
        FrameSubscribe(hdr->frameId, UI_MSG_SKILL_WARMUP_START);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr->param && *hdr->param) {
            MemFree(*hdr->param);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_MEASURE: {
        const auto& measure = *static_cast<const FrameMeasureMsg*>(param);
        if (measure.desired)
            *measure.desired = {measure.availWidth,
                                GmSkWarmupMeasureHeight(measure.availWidth, measure.availHeight)};
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // Fades an image at its own notification, without waiting for an ending message. The
        // counter stays put, as the next start advances it anyway.
        if (notify->notifyId == FRAME_NOTIFY_EX && notify->childCode >= GM_SK_WARMUP_CODE_FIRST &&
            notify->childCode < GM_SK_WARMUP_CODE_TERM)
            FrameFadeOpacity(notify->frameId, 1, 0, GM_SK_WARMUP_FADE_COMPLETED,
                             FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY);
        return 1;
    }
    case UI_MSG_SKILL_WARMUP_START:
    case UI_MSG_SKILL_WARMUP_DONE:
    case UI_MSG_SKILL_WARMUP_INTERRUPTED: {
        GmSkWarmupBar* bar = IGmSkWarmupGet(hdr);
        const auto* msg = static_cast<const GmSkUseMsg*>(param);
        // The controlled agent is asked for at each message, so the filter follows a change of
        // control. Agent 0 is dropped first, or it would match a controlled agent of 0.
        if (!bar || !msg || !msg->agent || msg->agent != s_gmSkWarmupCalls->controlled())
            return 0;
        if (hdr->msgId == UI_MSG_SKILL_WARMUP_START)
            IGmSkWarmupStart(bar, *msg);
        else if (hdr->msgId == UI_MSG_SKILL_WARMUP_DONE)
            IGmSkWarmupEnd(bar, GM_SK_PROGRESS_MSG_COMPLETED, GM_SK_WARMUP_FADE_COMPLETED);
        else
            IGmSkWarmupEnd(bar, GM_SK_PROGRESS_MSG_INTERRUPTED, GM_SK_WARMUP_FADE_INTERRUPTED);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Stores the pointer without copying, so the table has to stay alive until it is replaced or null
// restores the default.
void GmSkWarmupTestSetCalls(const GmSkWarmupCalls* calls) {
    s_gmSkWarmupCalls = calls ? calls : &s_gmSkWarmupProductCalls;
}
