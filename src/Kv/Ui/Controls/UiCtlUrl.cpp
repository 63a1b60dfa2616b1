/*
 * Two button classes. The first is a text button whose param word holds a row of the URL table:
 * the row gives the label when the button is created or changed, and the address to open on a
 * click. The second is a tip panel around one child button, made in its create step. The panel
 * hands its own class messages down to the button and sends the button's notifications up under
 * its own frame, so the owner deals with the panel alone.
 */
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiApi.h"

namespace {

struct UiCtlUrlInfo {
    uint32_t urlId;
    uint32_t labelId;
};

// Row = the button's URL index; the ids are UiUrlOpen's.
constexpr UiCtlUrlInfo s_urlInfo[] = {
    {26, 40153}, {27, 13},    {28, 14},    {29, 16},    {30, 15},    {31, 40153}, {32, 13},
    {33, 89069}, {34, 16},    {35, 15},    {36, 15},    {4, 12},     {8, 31412},  {17, 59044},
    {40, 87515}, {41, 87516}, {42, 87517}, {43, 87518}, {44, 87519}, {45, 87520}, {46, 87521},
    {47, 87522}, {48, 87523}, {49, 87524}, {50, 87524}, {51, 87523},
};
static_assert(sizeof(s_urlInfo) / sizeof(s_urlInfo[0]) == UI_CTL_URL_ROWS);

// The base's create parameter points at a coded label; it is read while the classes are
// pushed, within the one FrameCreate call that asked.
CodedString s_urlCreateLabel;

uintptr_t IUiCtlUrlWord(const void* word) {
    return reinterpret_cast<uintptr_t>(word);
}

// Label and address lookups both pass through here, so a row out of range is caught in one place.
const UiCtlUrlInfo& IUiCtlUrlRow(uintptr_t url) {
    ASSERT_MSG(url < UI_CTL_URL_ROWS, "url < arrsize(s_urlInfo)");
    return s_urlInfo[url];
}

} // namespace

int UiCtlUrlProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        s_urlCreateLabel = TextEncodeId(IUiCtlUrlRow(IUiCtlUrlWord(query->createParam)).labelId);
        *query->baseProc = CtlTextBtnProc;
        *query->baseCreateParam = &s_urlCreateLabel;
        break;
    }
    // The parameter points at the word, while the class query above gets the word itself. The row
    // is kept by value, so no destroy step is needed.
    case FRAME_MSG_CREATE:
        *hdr->param = *static_cast<void* const*>(param);
        break;
    case FRAME_MSG_NOTIFY_SELF: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId == CTL_TEXTBTN_NOTIFY_ACTIVATED)
            UiUrlOpen(IUiCtlUrlRow(IUiCtlUrlWord(*hdr->param)).urlId);
        // The click still goes on to the parent.
        break;
    }
    case UI_CTL_URL_MSG_SET_ROW: {
        const uintptr_t url = IUiCtlUrlWord(param);
        // The row is checked here, before the param word changes; label and address then name the
        // same row.
        CtlTextBtnSetCodedText(id, TextEncodeId(IUiCtlUrlRow(url).labelId));
        *hdr->param = reinterpret_cast<void*>(url);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

namespace {

constexpr uint32_t TIP_BUTTON_STYLE = 0x280;
constexpr uint32_t TIP_BUTTON_STYLE_KEEP = ~0xFFFu;
constexpr uint32_t TIP_BUTTON_MOUSE = 0x11;
constexpr float TIP_BUTTON_INSET_LESS = 2;

FrameId IUiCtlTipButton(FrameId id) {
    return FrameGetChild(id, UI_CTL_TIP_BUTTON_CHILD);
}

// The panel and the button get the same mouse mask. The button is also disabled itself, while the
// panel's own enable message goes on to the base.
void IUiCtlTipButtonEnable(FrameId id, uint32_t enable) {
    FrameId button = IUiCtlTipButton(id);
    if (button)
        FrameEnable(button, enable);
    for (FrameId frame : {id, button}) {
        if (!frame)
            continue;
        if (enable)
            FrameSetMouseInputMask(frame, TIP_BUTTON_MOUSE, 0);
        else
            FrameSetMouseInputMask(frame, 0, ~0u);
    }
}

} // namespace

int UiCtlTipButtonProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = UiCtlTipProc;
        break;
    case FRAME_MSG_CREATE: {
        // The low 12 bits are replaced and the higher ones pass through: 0x12345 becomes 0x12000,
        // then 0x12280.
        const uint32_t style = (hdr->style & TIP_BUTTON_STYLE_KEEP) | TIP_BUTTON_STYLE;
        FrameId button = FrameCreate(id, style, UI_CTL_TIP_BUTTON_CHILD, UiCtlBtnProc,
                                     *static_cast<const void* const*>(param), nullptr);
        if (FrameIsValid(button))
            FrameSetClassFlags(button, UiCtlBtnProc, UI_CTL_BTN_FLAG_COMPACT, 0);
        break;
    }
    case FRAME_MSG_ENABLE:
        IUiCtlTipButtonEnable(id, uint32_t(reinterpret_cast<uintptr_t>(param)));
        break;
    case FRAME_MSG_GET_INSETS: {
        // The base fills the insets first, as they are then lowered in place: 7 and 9 become 5 and
        // 7.
        int answer = FrameDefProc(hdr, param, result);
        auto insets = static_cast<FrameInsets*>(result);
        insets->left -= TIP_BUTTON_INSET_LESS;
        insets->bottom -= TIP_BUTTON_INSET_LESS;
        insets->right -= TIP_BUTTON_INSET_LESS;
        insets->top -= TIP_BUTTON_INSET_LESS;
        return answer;
    }
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Sent on from the panel's frame, so the parent sees the panel's child code and not the
        // button's. Returning here keeps the base from handling it too; lower notification ids
        // still reach the base.
        if (note->childCode == UI_CTL_TIP_BUTTON_CHILD && note->notifyId >= FRAME_NOTIFY_EX) {
            FrameNotifyParent(id, note->notifyId, note->data, note->result);
            return 0;
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        FrameId button = IUiCtlTipButton(id);
        *measure->desired =
            button ? FrameMeasure(button, {measure->availWidth, measure->availHeight}) : Coord2f{};
        return 0;
    }
    default:
        // Its own class messages belong to the button.
        if (hdr->msgId >= FRAME_MSG_EX && hdr->msgId < UI_MSG) {
            // The button's answer becomes the panel's. Without a button the answer is 0 and the
            // base doesn't see the message.
            FrameId button = IUiCtlTipButton(id);
            return button ? FrameSendMessage(button, hdr->msgId, param, result) : 0;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}
