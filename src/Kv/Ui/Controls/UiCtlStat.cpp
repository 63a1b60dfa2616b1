/*
 * Shows a name with a value beside it, and adds a few small controls: a small text, a panel with
 * its title in a strip, and a plus button. UiCtlStatProc creates the name and value texts, sends
 * new contents to them by child id, and measures and places the pair. The value text is its own
 * class, which adds a panel class on top of itself once it has been created. Where a procedure
 * adjusts what the class beneath did, it calls FrameDefProc first and returns that answer.
 */
#include "Kv/Ui/Controls/UiCtlStat.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include <algorithm>

namespace {

constexpr uint32_t UI_CTL_STAT_NAME_STYLE = 0x80300;
constexpr uint32_t UI_CTL_STAT_VALUE_STYLE = 0x300;
constexpr uint32_t UI_CTL_STAT_NAME_COLOR = 0xFFFFEAB8;
constexpr uint32_t UI_CTL_STAT_VALUE_CLASS_STYLE = 0xA4000;
constexpr uint32_t UI_CTL_STAT_VALUE_COLOR = 0xFFF0F0F0;
constexpr uintptr_t UI_CTL_STAT_VALUE_FLAGS = 64;
// Counted when the pair is measured; placing does not use it, as the name and value are set
// against opposite sides.
constexpr float UI_CTL_STAT_GAP = 5.0f;
constexpr uint32_t UI_CTL_STAT_MARGINS_VALUE = FRAME_MARGINS_RIGHT | FRAME_MARGINS_CENTER |
                                               FRAME_MARGINS_CONSUME_X; // 138
constexpr uint32_t UI_CTL_STAT_MARGINS_NAME = FRAME_MARGINS_LEFT | FRAME_MARGINS_CENTER |
                                              FRAME_MARGINS_CONSUME_X; // 134
constexpr int32_t UI_CTL_SMALL_TEXT_STYLE = 3;
constexpr uint32_t UI_CTL_TITLED_ART = 134732;
constexpr uint32_t UI_CTL_TITLED_TEXT_COLOR = 0xFFDCDCDC;
constexpr uint32_t UI_CTL_PLUS_STYLE = 0x20000;
constexpr uint32_t UI_CTL_PLUS_TEXT = 8;
constexpr float UI_CTL_PLUS_EXTRA_WIDTH = 16.0f;

// The style bits are added to those already in the query, but nonzero flags replace the base
// flags. Zero leaves the base flags as they were.
void IUiCtlStatBase(const void* param, FrameProc base, uint32_t style = 0, uint32_t flags = 0) {
    auto query = static_cast<const FrameClassQuery*>(param);
    *query->baseProc = base;
    *query->style |= style;
    if (flags)
        *query->baseFlags = flags;
}

// The colour travels in the pointer value itself, so no storage has to outlive the call.
void IUiCtlStatSetColor(FrameId id, uint32_t color) {
    FrameSendMessage(id, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(color)),
                     nullptr);
}

// Both children must exist before a name, text or number is set, because those messages look them
// up by id. The name gets its colour here; the value sets its own in UiCtlStatValueProc.
void IUiCtlStatCreate(FrameId id) {
    FrameId name = FrameCreate(id, UI_CTL_STAT_NAME_STYLE, UI_CTL_STAT_CHILD_NAME, CtlTextProc,
                               nullptr, nullptr);
    IUiCtlStatSetColor(name, UI_CTL_STAT_NAME_COLOR);
    FrameSetMouseInputMask(name, 0, ~0u);
    FrameId value = FrameCreate(id, UI_CTL_STAT_VALUE_STYLE, UI_CTL_STAT_CHILD_VALUE,
                                UiCtlStatValueProc, nullptr, nullptr);
    FrameSetMouseInputMask(value, 0, ~0u);
}

// The sign is carried by the choice of text and the parameter holds just the magnitude: -5 sends 5
// with the negative text, while 0 and 5 use the plain one.
void IUiCtlStatSetNumber(FrameId id, int32_t number) {
    const bool negative = number < 0;
    // The magnitude in 64 bits: the smallest number has no positive 32-bit twin.
    const uint32_t magnitude = uint32_t(negative ? -int64_t(number) : int64_t(number));
    // The end marker closes the list; the encoder gets no count.
    const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, magnitude),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE),
                        TextEncodeIdParams(negative ? UI_CTL_STAT_NEGATIVE_TEXT
                                                    : UI_CTL_STAT_NUMBER_TEXT,
                                           params));
}

} // namespace

int UiCtlStatProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiCtlStatCreate(id);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 2, 0, 2};
        return 0;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        // Starts at 0, 0 because the children are placed in client coordinates.
        Rect2f margins = {0, 0, msg->clientWidth, msg->clientHeight};
        // The value goes first, on the right. Both calls share the same margins and consume width
        // from them, so the name gets what the value has left; swapping the calls would give the
        // name first claim.
        FramePlaceInMargins(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE), UI_CTL_STAT_MARGINS_VALUE,
                            &margins, nullptr, 1);
        FramePlaceInMargins(FrameGetChild(id, UI_CTL_STAT_CHILD_NAME), UI_CTL_STAT_MARGINS_NAME,
                            &margins, nullptr, 1);
        break;
    }
    // The width is the name, the gap and the value, and the height is the taller of the two: 60 x
    // 18 and 40 x 22 give 105 x 22. The answer is written through the message, and 1 is returned
    // without asking the base.
    case FRAME_MSG_MEASURE: {
        auto msg = static_cast<const FrameMeasureMsg*>(param);
        const Coord2f name = FrameMeasure(FrameGetChild(id, UI_CTL_STAT_CHILD_NAME), {0, 0});
        const Coord2f value = FrameMeasure(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE), {0, 0});
        *msg->desired = {name.x + UI_CTL_STAT_GAP + value.x, std::max(name.y, value.y)};
        return 1;
    }
    case UI_CTL_STAT_MSG_SET_NAME:
        CtlTextSetCodedText(FrameGetChild(id, UI_CTL_STAT_CHILD_NAME),
                            static_cast<const char16_t*>(param));
        // The measured width depends on the text, so each change of name or value must ask for a
        // new size.
        FrameInvalidateSize(id);
        return 1;
    case UI_CTL_STAT_MSG_SET_TEXT:
        CtlTextSetCodedText(FrameGetChild(id, UI_CTL_STAT_CHILD_VALUE),
                            static_cast<const char16_t*>(param));
        FrameInvalidateSize(id);
        return 1;
    case UI_CTL_STAT_MSG_SET_NUMBER:
        // The parameter is the number itself. Going through 32 unsigned bits drops the upper half
        // of a 64-bit pointer and then restores the sign: 0xFFFFFFFB becomes -5.
        IUiCtlStatSetNumber(id, int32_t(uint32_t(reinterpret_cast<uintptr_t>(param))));
        FrameInvalidateSize(id);
        return 1;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// An engine text with its own colour and flags, a least width and a panel behind it. The width
// floor keeps the box from shrinking around short values.
int UiCtlStatValueProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlStatBase(param, CtlTextProc, UI_CTL_STAT_VALUE_CLASS_STYLE);
        break;
    case FRAME_MSG_CREATE: {
        // The base runs first, so the text exists before it is sent its colour and flags.
        int answer = FrameDefProc(hdr, param, result);
        IUiCtlStatSetColor(id, UI_CTL_STAT_VALUE_COLOR);
        FrameSendMessage(id, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(UI_CTL_STAT_VALUE_FLAGS), nullptr);
        return answer;
    }
    case FRAME_MSG_CREATED:
        // Once the stack exists: a class pushed during its creation would be created twice.
        FrameAddClass(id, UiCtlStatValuePanelProc, uint32_t(0));
        break;
    case FRAME_MSG_MEASURE: {
        // The base must write its width before the floor is applied, or it would overwrite the
        // raised value. Wider texts keep their width.
        int answer = FrameDefProc(hdr, param, result);
        Coord2f* desired = static_cast<const FrameMeasureMsg*>(param)->desired;
        desired->x = std::max(desired->x, UI_CTL_STAT_VALUE_MIN_WIDTH);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Takes its border from UiCtlPanelProc but answers the insets itself, so those of the panel's look
// table are not used.
int UiCtlStatValuePanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlStatBase(param, UiCtlPanelProc);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {6, 2, 6, 4};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int UiCtlSmallTextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlStatBase(param, CtlTextProc);
        break;
    case FRAME_MSG_CREATE: {
        // The style is set after the base has created the text.
        int answer = FrameDefProc(hdr, param, result);
        FrameSetTextStyle(hdr->frameId, UI_CTL_SMALL_TEXT_STYLE);
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// The title strip takes 20 units at the y1 side of the frame; the insets reserve the same 20, so
// the two numbers must change together.
int UiCtlTitledPanelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        const Rect2f& r = done->frame;
        // Bit 0 is layer 0, the border. The border is 32 high, as its art is, and passes the frame
        // by 12: with y1 at 200 it covers 180..212.
        if (done->layers & 0x01)
            UiCtlContentAddBorder(id, {r.x0 + 5, r.y1 - 20, r.x1 - 5, r.y1 + 12}, UI_CTL_TITLED_ART,
                                  {128, 32}, 0, 0, 0, nullptr);
        // Bit 3 is layer 3, the title, which stays within the strip: 180..200 in the same case.
        if (done->layers & 0x08) {
            const char16_t* title = FrameGetTitle(id);
            // A null or empty title adds no text; the border is drawn all the same.
            if (title && *title)
                UiCtlContentAddText(id, title, FRAME_TEXT_ALL, {r.x0 + 32, r.y1 - 20, r.x1 - 32, r.y1},
                                    20, 1, 64, UI_CTL_TITLED_TEXT_COLOR, nullptr, nullptr, 3);
        }
        break;
    }
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, 0, 20};
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// A compact button of the game whose label is fixed at creation and whose width is widened after
// measuring.
int UiCtlPlusButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        IUiCtlStatBase(param, UiCtlBtnProc, UI_CTL_PLUS_STYLE, UI_CTL_BTN_FLAG_COMPACT);
        break;
    case FRAME_MSG_CREATE: {
        int answer = FrameDefProc(hdr, param, result);
        // The plus sign is passed as a literal inside a coded text, since the button takes coded
        // text and not a bare string.
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"+"),
                                    TEXT_PARAM_END};
        CtlBtnSetCodedText(hdr->frameId, TextEncodeIdParams(UI_CTL_PLUS_TEXT, params));
        return answer;
    }
    case FRAME_MSG_MEASURE: {
        int answer = FrameDefProc(hdr, param, result);
        // Added to the width the base has just written, so a button measured at 24 asks for 40;
        // the height is unchanged.
        static_cast<const FrameMeasureMsg*>(param)->desired->x += UI_CTL_PLUS_EXTRA_WIDTH;
        return answer;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
