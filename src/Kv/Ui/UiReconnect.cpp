/*
 * Runs a modal question with an icon, a message and two buttons, and passes the chosen button on
 * to the parent as a notification without closing itself. When the create record asks for a
 * countdown, "yes" starts disabled and the frame subscribes to updates. Each update then moves the
 * counter towards 0, rewriting the timer text when a whole second passes. At 0 the timer child is
 * destroyed, "yes" is enabled and the subscription ends.
 */
#include "Kv/Ui/UiReconnect.h"

#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

constexpr uint32_t RECONNECT_ICON_ART = 0x01023796;
constexpr uint32_t RECONNECT_ICON_IMAGE = 1;
constexpr uint32_t RECONNECT_TEXT_YES = 25;
constexpr uint32_t RECONNECT_TEXT_NO = 26;
constexpr uint32_t RECONNECT_TEXT_TIMER = 0x46A; // minutes as parameter 7, seconds as 8
constexpr uint32_t RECONNECT_STYLE_YES = 0x224000;
constexpr uint32_t RECONNECT_STYLE_NO = 0x222000;
constexpr uint32_t RECONNECT_STYLE_MESSAGE = 0x20000;
constexpr uint32_t RECONNECT_STYLE_TIMER = 0x28000;

HFrameImageList s_reconnectImageList;

class CUiReconnect final : public CtlInstance<CUiReconnect> {
public:
    // Added to whatever style the creator passed, so the pop-up is modal without its parent having
    // to ask.
    static void OnClassQuery(const FrameClassQuery* query) { *query->style |= FRAME_STYLE_MODAL; }
    static void OnClassInit() {
        // One icon list serves the whole class: made at class start, closed at class shutdown, and
        // used by each instance when it creates its icon.
        ASSERT_MSG(!s_reconnectImageList, "!s_imageList");
        s_reconnectImageList =
            UiCtlImageListFromArt(0, 7, 0, {64, 64}, {256, 64}, RECONNECT_ICON_ART, 3);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_reconnectImageList);
        s_reconnectImageList = nullptr;
    }
    void OnCreate(const void* createParam);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);

private:
    void Tick(float dt);
    void SetTimerText(FrameId timer) const;

    float m_countdown = 0; // negative while counting
};

void CUiReconnect::OnCreate(const void* createParam) {
    auto param = static_cast<const ReconnectParam*>(createParam);
    ASSERT_MSG(param, "msg.createParam");
    const FrameId id = m_frameId;
    FrameAddClass(id, UiCtlDlgProc, uint32_t(0));
    FrameId yes = FrameCreate(id, RECONNECT_STYLE_YES, UI_RECONNECT_CHILD_YES, UiCtlBtnProc, nullptr,
                              u"BtnYes");
    CtlBtnSetCodedText(yes, TextEncodeId(RECONNECT_TEXT_YES));
    FrameId no = FrameCreate(id, RECONNECT_STYLE_NO, UI_RECONNECT_CHILD_NO, UiCtlBtnProc, nullptr,
                             u"BtnNo");
    CtlBtnSetCodedText(no, TextEncodeId(RECONNECT_TEXT_NO));
    // The markup text's create record starts with its coded text.
    const CtlViewFrameCreate view = {0, CtlTextMlProc, &param->message};
    FrameCreate(id, RECONNECT_STYLE_MESSAGE, UI_RECONNECT_CHILD_MESSAGE, UiCtlViewProc, &view,
                u"TxtMessage");
    const CtlImageListImage icon = {s_reconnectImageList, RECONNECT_ICON_IMAGE};
    FrameCreate(id, 0, UI_RECONNECT_CHILD_ICON, CtlImageListProc, &icon, u"ImgIcon");
    // The first timer text is set here because Tick rewrites it only when the whole second
    // changes, which would leave the text blank for most of the first second.
    if (param->countdown) {
        m_countdown = -UI_RECONNECT_COUNTDOWN;
        FrameEnable(yes, 0);
        SetTimerText(FrameCreate(id, RECONNECT_STYLE_TIMER, UI_RECONNECT_CHILD_TIMER, CtlTextProc,
                                 nullptr, u"TxtTimer"));
        FrameSubscribe(id, FRAME_MSG_UPDATE);
    }
    FrameApplyForm(id, u"DlgReconnect");
}

void CUiReconnect::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->notifyId != FRAME_NOTIFY_EX)
            break;
        if (notify->childCode == UI_RECONNECT_CHILD_YES)
            FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_YES, nullptr, nullptr);
        else if (notify->childCode == UI_RECONNECT_CHILD_NO)
            FrameNotifyParent(m_frameId, UI_RECONNECT_NOTIFY_NO, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_UPDATE:
        Tick(static_cast<const FrameUpdateMsg*>(param)->elapsed);
        break;
    default:
        break;
    }
}

// Ends within the update that reaches 0, however long the update was.
void CUiReconnect::Tick(float dt) {
    // The floor tells when the shown second changes. From -3.0, a step of 0.4 gives -2.6, whose
    // floor is still -3, so the text stays; from -2.1, a step of 0.2 gives -1.9, the floor moves
    // to -2 and the text is rewritten.
    const float before = std::floor(m_countdown);
    m_countdown += dt;
    const float now = std::floor(m_countdown);
    const FrameId id = m_frameId;
    if (now >= 0) {
        if (FrameId timer = FrameGetChild(id, UI_RECONNECT_CHILD_TIMER))
            FrameDestroy(timer);
        if (FrameId yes = FrameGetChild(id, UI_RECONNECT_CHILD_YES))
            FrameEnable(yes, 1);
        FrameUnsubscribe(id, FRAME_MSG_UPDATE);
    } else if (now != before) {
        if (FrameId timer = FrameGetChild(id, UI_RECONNECT_CHILD_TIMER))
            SetTimerText(timer);
    }
}

void CUiReconnect::SetTimerText(FrameId timer) const {
    // The floor rounds a negative count away from zero: -0.2 becomes -1 and shows as 1 second, so
    // the text does not read 0 while "yes" is still disabled. A count of -3 shows as minutes 00
    // and seconds 03.
    const int32_t seconds = int32_t(std::fabs(std::floor(m_countdown)));
    char16_t minutesText[8], secondsText[8];
    StrPrintf(minutesText, 8, u"%02i", seconds / 60);
    StrPrintf(secondsText, 8, u"%02i", seconds % 60);
    const TextParam params[] = {TextParamText(7, minutesText), TextParamText(8, secondsText),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(timer, TextEncodeIdParams(RECONNECT_TEXT_TIMER, params));
}

} // namespace

int UiReconnectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CUiReconnect::Proc(hdr, param, result);
}
