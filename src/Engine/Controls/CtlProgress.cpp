// The progress bar. A vertical bar is drawn as a horizontal one turned a quarter turn,
// so skins draw one shape and it fills from the bottom.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

constexpr uint32_t PROGRESS_BUFFER_STEP = 128;
// Enough for both formats: two values of ten digits with the separator take 23 characters, and the
// largest percentage, 429496729500%, takes 13.
constexpr uint32_t PROGRESS_AUTO_TEXT_CHARS = 64;
// Centred both ways on one line.
constexpr uint32_t PROGRESS_TEXT_LAYOUT =
    FRAME_TEXT_CENTER | FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;
constexpr uint32_t PROGRESS_TEXT_FLAGS = 16;
// Text is left out when the bar is lower than this share of the font height: with a font height of
// 20 it needs at least 17.
constexpr float PROGRESS_TEXT_MIN_LINES = 0.85f;

// Keeps the coded text beside the decoded one so that it can be decoded again when the language
// changes. Both arrays count the terminating zero, so a count of 1 is an empty string.
struct CtlProgress {
    FrameId frameId = 0;
    uint32_t curr = 0;
    uint32_t max = 100;
    float speed = 0; // increments per second; the sign is the direction
    // Seconds not yet turned into whole steps.
    float accumulated = 0;
    TArray<char16_t> coded{PROGRESS_BUFFER_STEP};
    TArray<char16_t> display{PROGRESS_BUFFER_STEP};
};

CtlProgress* ICtlProgressGet(const FrameMsgHdr* hdr) {
    if (!hdr->param)
        return nullptr;
    auto ptr = static_cast<CtlProgress*>(*hdr->param);
    return ptr;
}

// Goes through a message to the bar's own frame, not a direct clear, so another class can take
// part; the default handling turns the mask into layers to clear.
void ICtlProgressInvalidate(CtlProgress* p, uint32_t mask) {
    FrameSendMessage(p->frameId, CTL_PROGRESS_MSG_INVALIDATE,
                     reinterpret_cast<const void*>(uintptr_t(mask)), nullptr);
}

// Automatic text is made from curr and max, so a change to either makes the text layer stale as
// well as the bar.
void ICtlProgressValueChanged(CtlProgress* p) {
    bool autoText = FrameTestStyles(p->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK);
    ICtlProgressInvalidate(p, autoText ? CTL_PROGRESS_INVALIDATE_BAR | CTL_PROGRESS_INVALIDATE_TEXT
                                       : CTL_PROGRESS_INVALIDATE_BAR);
}

void ICtlProgressSetText(TArray<char16_t>& buffer, const char16_t* text) {
    buffer.SetCount(0);
    buffer.Add(text, StrLen(text) + 1);
}

// Opens the buffer to its full size for printing, then trims it to the text and its terminator.
// The division rounds down, so 999 of 1000 reads 99% and 100% appears only when the maximum is
// reached.
void ICtlProgressAutoText(CtlProgress* p, uint32_t style) {
    p->display.SetCount(PROGRESS_AUTO_TEXT_CHARS);
    if (style & CTL_PROGRESS_STYLE_PERCENT) {
        // In 64 bits: curr x 100 does not fit 32; no maximum reads as nothing done.
        uint64_t percent = p->max ? uint64_t(p->curr) * 100 / p->max : 0;
        StrPrintf(p->display.Ptr(), PROGRESS_AUTO_TEXT_CHARS, u"%llu%%",
                  static_cast<unsigned long long>(percent));
    } else {
        StrPrintf(p->display.Ptr(), PROGRESS_AUTO_TEXT_CHARS, u"%u / %u", p->curr, p->max);
    }
    p->display.SetCount(StrLen(p->display.Ptr()) + 1);
}

// Automatic text is rebuilt at each paint, so value changes only have to clear the layers and need
// not format anything.
void ICtlProgressPaintDone(const FrameMsgHdr* hdr, CtlProgress* p, const FramePaintDoneMsg& done) {
    if (hdr->style & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
        ICtlProgressAutoText(p, hdr->style);
    const char16_t* text = p->display.Count() > 1 && p->display[0] ? p->display.Ptr() : nullptr;
    CtlProgressDrawMsg draw{done.layers, done.client, done.frame, p->curr, p->max, text};
    // Drawing is a message of its own, so a skin can replace the look without repeating the text
    // work. draw and its text pointer are good only for the length of the send.
    FrameSendMessage(hdr->frameId, CTL_PROGRESS_MSG_DRAW_BAR, &draw, nullptr);
}

void ICtlProgressDrawBar(const FrameMsgHdr* hdr, const CtlProgressDrawMsg& draw) {
    FrameId id = hdr->frameId;
    // The direction comes from the shape alone: a bar taller than it is wide is vertical.
    bool vertical = CtlProgressRectIsVertical(draw.client);
    if (draw.layers & (1u << CTL_PROGRESS_BAR_LAYER)) {
        // A value past the maximum fills the bar, not beyond it.
        double fraction = draw.max ? std::min(double(draw.curr) / draw.max, 1.0) : 0;
        Rect2f rect = draw.client;
        // For x 0 to 20 and y 0 to 100 the turned rectangle is x 0 to 100 and y -20 to 0. At half
        // full x1 becomes 50, and turning the model back gives x 0 to 20 and y 0 to 50, the lower
        // half.
        if (vertical)
            CtlProgressRectRotate(&rect);
        rect.x1 = float(rect.x0 + (rect.x1 - rect.x0) * fraction);
        HGrModel model = nullptr;
        // The paint handler may hand back a model, which this function then owns and must close,
        // even if the frame was destroyed meanwhile.
        FrameSendPaint(id, 1, 0, rect, CTL_PROGRESS_BAR_LAYER, &model);
        if (model) {
            if (vertical && FrameIsValid(id))
                CtlProgressRotateModels(1, &model);
            HandleClose(model);
        }
        if (!FrameIsValid(id))
            return;
    }
    // A vertical bar shows no text, since only the bar's model is turned.
    if ((draw.layers & (1u << CTL_PROGRESS_TEXT_LAYER)) && draw.text && !vertical &&
        draw.client.y1 - draw.client.y0 >= PROGRESS_TEXT_MIN_LINES * FrameGetFontHeight(id)) {
        FrameSendTextMessage(id, CTL_PROGRESS_MSG_DRAW_TEXT, draw.text, FRAME_TEXT_ALL,
                             &draw.client, PROGRESS_TEXT_LAYOUT, PROGRESS_TEXT_FLAGS, 0, nullptr,
                             nullptr);
    }
}

// False when a handler destroyed the frame.
bool ICtlProgressUpdate(const FrameMsgHdr* hdr, CtlProgress* p, float elapsed) {
    if (p->speed == 0)
        return true;
    // A value already above the maximum skips the stepping and ends the run at once.
    if (p->curr <= p->max) {
        float speed = std::fabs(p->speed);
        // Leftover time is carried over, so the rate does not depend on how often updates come. At
        // speed 4, 0.3 seconds give floor(1.2) = 1 step, which uses 0.25 and leaves 0.05.
        p->accumulated += elapsed;
        double steps = std::floor(double(p->accumulated) * speed);
        if (steps < 1)
            return true;
        // Limited first, because converting a double beyond the 32-bit range is undefined.
        uint32_t n = uint32_t(std::min(steps, 4294967295.0));
        p->accumulated = float(p->accumulated - n / double(speed));
        // The sum is made in 64 bits so it cannot wrap before it is held to max; counting down
        // stops at 0.
        if (p->speed > 0)
            p->curr = uint32_t(std::min<uint64_t>(uint64_t(p->curr) + n, p->max));
        else
            p->curr = p->curr > n ? p->curr - n : 0;
        ICtlProgressValueChanged(p);
        // The invalidate message can run handlers that destroy the frame and free p, so p must not
        // be read before this check.
        if (!FrameIsValid(hdr->frameId))
            return false;
        if (p->curr != 0 && p->curr != p->max)
            return true;
    }
    // Cleared before the notification, so a handler may set a new speed and have it last.
    p->speed = 0;
    FrameNotifyParent(hdr->frameId, CTL_PROGRESS_NOTIFY_DONE, nullptr, nullptr);
    return FrameIsValid(hdr->frameId);
}

// Not for bars with automatic text, which overwrite the display buffer at each paint. A null
// string clears both buffers, and the text already set is not decoded again.
void ICtlProgressSetCoded(const FrameMsgHdr* hdr, CtlProgress* p, CodedString coded) {
    ASSERT_MSG(!FrameTestStyles(hdr->frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
               "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    if (!coded) {
        p->coded.SetCount(0);
        p->display.SetCount(0);
        ICtlProgressInvalidate(p, CTL_PROGRESS_INVALIDATE_TEXT);
        return;
    }
    if (p->coded.Count() && StrCmp(p->coded.Ptr(), coded) == 0)
        return;
    ICtlProgressSetText(p->coded, coded);
    // The result comes back as FRAME_MSG_TEXT_DECODED, which fills display and clears the text
    // layer. Until then the earlier text stays in place.
    FrameDecodeText(hdr->frameId, p->coded.Ptr(), 0);
}

// field points at curr or max inside p. An unchanged value causes no redraw, and curr is not held
// to max here; drawing limits it instead.
void ICtlProgressSetValue(CtlProgress* p, uint32_t* field, uint32_t value) {
    if (*field == value)
        return;
    *field = value;
    ICtlProgressValueChanged(p);
}

// The bar's own handling; false when a handler destroyed the frame. *stop: not passed on.
bool ICtlProgressMessage(const FrameMsgHdr* hdr, CtlProgress* p, const void* param, void* result,
                         bool* stop) {
    FrameId id = hdr->frameId;
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    *stop = true;
    // Unlike the page control, each case here stops the message unless it says otherwise; only the
    // default case passes it on.
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE:
        ICtlProgressPaintDone(hdr, p, *static_cast<const FramePaintDoneMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_UPDATE:
        return ICtlProgressUpdate(hdr, p, static_cast<const FrameUpdateMsg*>(param)->elapsed);
    case FRAME_MSG_TEXT_DECODED:
        ICtlProgressSetText(p->display, static_cast<const FrameTextDecodedMsg*>(param)->text);
        ICtlProgressInvalidate(p, CTL_PROGRESS_INVALIDATE_TEXT);
        return true;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // Decodes from the stored coded text, so the caller need not set it again.
        if (p->coded.Count())
            FrameDecodeText(id, p->coded.Ptr(), 0);
        return true;
    case FRAME_MSG_MEASURE: {
        // Takes all the width offered and one and a half lines of height.
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        *msg->desired = {msg->availWidth, 1.5f * FrameGetFontHeight(id)};
        return true;
    }
    case FRAME_MSG_TEXT_STYLE:
        ICtlProgressInvalidate(p, CTL_PROGRESS_INVALIDATE_BAR | CTL_PROGRESS_INVALIDATE_TEXT);
        FrameInvalidateSize(id);
        return true;
    case CTL_PROGRESS_MSG_GET_CURR:
        ASSERT_MSG(result, "curr");
        *static_cast<uintptr_t*>(result) = p->curr;
        return true;
    case CTL_PROGRESS_MSG_GET_MAX:
        ASSERT_MSG(result, "max");
        *static_cast<uintptr_t*>(result) = p->max;
        return true;
    case CTL_PROGRESS_MSG_SET_CURR:
        ICtlProgressSetValue(p, &p->curr, uint32_t(word));
        return true;
    case CTL_PROGRESS_MSG_SET_MAX:
        ICtlProgressSetValue(p, &p->max, uint32_t(word));
        return true;
    case CTL_PROGRESS_MSG_SET_PERCENT: {
        // 50 percent of a maximum of 30 gives 15. The product needs 64 bits, and percentages above
        // 100 are accepted, so the result can pass max and is only held to 32 bits.
        uint64_t curr = uint64_t(uint32_t(word)) * p->max / 100;
        ICtlProgressSetValue(p, &p->curr, uint32_t(std::min<uint64_t>(curr, UINT32_MAX)));
        return true;
    }
    case CTL_PROGRESS_MSG_SET_SPEED: {
        ASSERT_MSG(param, "incrementsPerSecond");
        float speed = *static_cast<const float*>(param);
        // Setting the same speed again keeps the time already gathered; a new speed drops it,
        // since it was counted at the old rate. A finished run has speed 0, so the earlier speed
        // can start it again.
        if (speed != p->speed) {
            p->speed = speed;
            p->accumulated = 0;
            FrameSubscribe(id, FRAME_MSG_UPDATE);
        }
        return true;
    }
    case CTL_PROGRESS_MSG_SET_CODED_TEXT:
        ICtlProgressSetCoded(hdr, p, static_cast<CodedString>(param));
        return true;
    case CTL_PROGRESS_MSG_DRAW_TEXT:
        FrameContentAddTextEx(id, static_cast<const FrameTextRequest*>(param));
        return true;
    case CTL_PROGRESS_MSG_DRAW_BAR:
        ICtlProgressDrawBar(hdr, *static_cast<const CtlProgressDrawMsg*>(param));
        return FrameIsValid(id);
    case CTL_PROGRESS_MSG_INVALIDATE: {
        uint32_t layers = 0;
        if (word & CTL_PROGRESS_INVALIDATE_BAR)
            layers |= 1u << CTL_PROGRESS_BAR_LAYER;
        if (word & CTL_PROGRESS_INVALIDATE_TEXT)
            layers |= 1u << CTL_PROGRESS_TEXT_LAYER;
        // The mask bits are mapped to layer bits one by one because the two sets are numbered
        // separately.
        FrameContentClearLayers(id, layers);
        return true;
    }
    default:
        *stop = false;
        return true;
    }
}

} // namespace

int CtlProgressProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        auto p = new (MemAlloc(sizeof(CtlProgress), MEM_FLAG_ZERO, __FILE__)) CtlProgress;
        p->frameId = hdr->frameId;
        *hdr->param = p;
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        // Without this subscription decoded text would stay in the old language.
        FrameSubscribe(hdr->frameId, FRAME_MSG_LANGUAGE_CHANGED);
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY:
        if (CtlProgress* p = ICtlProgressGet(hdr)) {
            // The destructor has to run by hand, because the object was built in raw memory and
            // its two arrays need releasing before that memory goes.
            p->~CtlProgress();
            MemFree(p);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    if (CtlProgress* p = ICtlProgressGet(hdr)) {
        bool stop = false;
        // Either the message was handled or the frame is gone; in both cases the default handler
        // is left out.
        if (!ICtlProgressMessage(hdr, p, param, result, &stop) || stop)
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// A square counts as horizontal.
bool CtlProgressRectIsVertical(const Rect2f& rect) {
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    return rect.y1 - rect.y0 > rect.x1 - rect.x0;
}

// Turns a tall rectangle on its side so that its bottom becomes the left end. It is the inverse of
// the turn in CtlProgressRotateModels, and the two must be changed together.
void CtlProgressRectRotate(Rect2f* rect) {
    ASSERT_MSG(rect, "rect");
    ASSERT_MSG(CtlProgressRectIsVertical(*rect), "CtlProgressRectIsVertical(*rect)");
    *rect = {rect->y0, -rect->x1, rect->y1, -rect->x0};
}

// Turns each model a quarter turn: the point (50, -20) goes to (20, 50). The models are only
// changed; their handles stay with the caller.
void CtlProgressRotateModels(uint32_t count, HandleRec* const* models) {
    // x' = -y, y' = x.
    const float rowX[3] = {0, -1, 0};
    const float rowY[3] = {1, 0, 0};
    GrMatrix matrix;
    GrMatrixFrom2d(&matrix, rowX, rowY);
    for (uint32_t i = 0; i < count; ++i) {
        // GrModelSetWorldTransform is given no matrix, so the world matrix has to be set before
        // it.
        GrTransformSetMatrix(GR_TRANSFORM_WORLD, matrix);
        GrModelSetWorldTransform(models[i], 0);
    }
}
