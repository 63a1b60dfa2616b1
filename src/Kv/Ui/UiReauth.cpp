/*
 * Runs a small panel that offers a new login: creating it makes a button and a message text as
 * children, a resize places them, and a press opens the re-login form. The form and the button
 * take turns: the button is disabled just before the form is made and enabled again when the
 * form's child code reports with the same notification id. After its own handling, every message
 * goes on to FrameDefProc.
 */
#include "Kv/Ui/UiReauth.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiError.h"

namespace {

// The button's press and the re-login frame's cancel share one notification id.
constexpr uint32_t REAUTH_NOTIFY_PRESSED = FRAME_NOTIFY_EX;

void IUiReauthCreate(const FrameMsgHdr* hdr) {
    ASSERT_MSG(!*hdr->param, "!obj");
    const FrameId id = hdr->frameId;
    // This block is the frame's object and holds its own id. Destroy asserts that it is still
    // there and frees it.
    auto obj = static_cast<FrameId*>(MemAlloc(sizeof(FrameId), 0, __FILE__, __LINE__));
    *obj = id;
    *hdr->param = obj;
    const char16_t* label = TextEncodeId(UI_REAUTH_TEXT_BUTTON);
    FrameCreate(id, UI_REAUTH_BUTTON_STYLE, UI_REAUTH_CHILD_BUTTON, UiCtlBtnProc, &label, nullptr);
    const char16_t* message = TextEncodeId(UI_REAUTH_TEXT_MESSAGE);
    FrameCreate(id, UI_REAUTH_MESSAGE_STYLE, UI_REAUTH_CHILD_MESSAGE, CtlTextProc, &message,
                nullptr);
}

void IUiReauthNotify(FrameId id, const FrameNotifyMsg& notify) {
    if (notify.notifyId != REAUTH_NOTIFY_PRESSED)
        return;
    if (notify.childCode == UI_REAUTH_CHILD_BUTTON) {
        // Disabled while the form is open, so the form cannot be opened twice.
        FrameEnable(notify.frameId, 0);
        UiErrorCreateCustom(id, UI_REAUTH_CHILD_RELOGIN);
    } else if (notify.childCode == UI_REAUTH_CHILD_RELOGIN) {
        FrameEnable(FrameGetChild(id, UI_REAUTH_CHILD_BUTTON), 1);
    }
}

void IUiReauthLayout(FrameId id, float w, float h) {
    const FrameId message = FrameGetChild(id, UI_REAUTH_CHILD_MESSAGE);
    // An 800 by 600 client gives a message of 600 by 300 at (100, 270): 0.75 of the width plus a
    // 0.125 margin on both sides keeps it centred.
    FrameSetSize(message, {0.75f * w, 0.5f * h});
    FrameMoveTo(message, {0.125f * w, 0.45f * h});
    const FrameId button = FrameGetChild(id, UI_REAUTH_CHILD_BUTTON);
    const Coord2f measured = FrameMeasure(button, {w, h});
    FrameMoveTo(button, {(w - measured.x) * 0.5f, 0.25f * h});
}

} // namespace

int UiReauthFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiReauthCreate(hdr);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(*hdr->param, "obj");
        MemFree(*hdr->param);
        *hdr->param = nullptr;
        break;
    case FRAME_MSG_NOTIFY:
        IUiReauthNotify(hdr->frameId, *static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        IUiReauthLayout(hdr->frameId, resized->clientWidth, resized->clientHeight);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
