/*
 * Runs the form on which the player picks an existing account or a new one. A checked choice
 * unchecks the other, is reported to the parent and switches the name and password fields on or
 * off. While the existing account is chosen, each edit of a field reports again whether both hold
 * text. The parent pulls the typed values out with a fill message, and a broadcast brings the
 * fields back in line with the choice when the panel is shown.
 */
#include "Kv/Ui/Store/StoreLink.h"

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Store/StoreCtl.h"

#include <algorithm>

namespace {

constexpr uint32_t STORE_LINK_CHOICE_STYLE = CTL_BTN_STYLE_RADIO | 0x300;
constexpr uint32_t STORE_LINK_FIELD_STYLE = 0x300 | FRAME_STYLE_DISABLED;
constexpr uint32_t STORE_LINK_EDIT_PASSWORD = 0x1000000;
constexpr float STORE_LINK_PICTURE_WIDTH = 256.0f;
constexpr float STORE_LINK_PICTURE_HEIGHT = 128.0f;

class CStoreLinkExisting : public UiCtlInstance {
public:
    // Handles the messages that are not frame events. Returning true with an answer ends the
    // handling here, false lets the message go on.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    bool Checked(int32_t code) const;
    void UseFields(bool on);
    void Validate();
    void Shown();

    bool m_choosing = false; // our own unchecking of the other choice is no choice
};

bool CStoreLinkExisting::ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
    // Answered before the instance check below, because this query needs no panel object: it only
    // names the dialog procedure as the base.
    if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefDlgProc;
        return false;
    }
    if (!hdr.param || !*hdr.param)
        return false;
    auto panel = static_cast<CStoreLinkExisting*>(Ptr(hdr));
    switch (hdr.msgId) {
    case STORE_LINK_MSG_RESET:
        FrameSendMessage(panel->Child(STORE_LINK_CHILD_PASSWORD), CTL_EDIT_MSG_SET_TEXT, u"", nullptr);
        break;
    case STORE_LINK_MSG_FILL:
        // The sizes passed are those the record's buffers must have at least: 36 characters for
        // the name and 16 for the password. A null record leaves nothing filled, but the message
        // still counts as handled.
        if (auto record = static_cast<StoreLinkRecord*>(const_cast<void*>(param))) {
            CtlEditGetText(panel->Child(STORE_LINK_CHILD_NAME), 36, record->name);
            CtlEditGetText(panel->Child(STORE_LINK_CHILD_PASSWORD), 16, record->password);
        }
        break;
    case STORE_MSG_LINK_SHOWN:
        panel->Shown();
        // The broadcast is not used up here, so it goes on after the panel has refreshed itself.
        return false;
    default: return false;
    }
    *answer = 0;
    return true;
}

void CStoreLinkExisting::OnCreate(const void*) {
    StoreBorderCreate(m_frameId);
    CodedString existing = TextEncodeId(34852);
    FrameCreate(m_frameId, STORE_LINK_CHOICE_STYLE, STORE_LINK_CHILD_EXISTING, UiCtlBtnProc, &existing, nullptr);
    CodedString fresh = TextEncodeId(34851);
    FrameCreate(m_frameId, STORE_LINK_CHOICE_STYLE, STORE_LINK_CHILD_NEW, UiCtlBtnProc, &fresh, nullptr);
    StoreFieldCreate(m_frameId, STORE_LINK_FIELD_STYLE, STORE_LINK_CHILD_NAME, 0, 34877, 0);
    StoreFieldCreate(m_frameId, STORE_LINK_FIELD_STYLE, STORE_LINK_CHILD_PASSWORD, STORE_LINK_EDIT_PASSWORD, 172, 0);
    if (FrameId picture = FrameCreate(m_frameId, 0x300, STORE_LINK_CHILD_PICTURE, CtlImgProc, nullptr, nullptr)) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(STORE_LINK_ART, path);
        // Without a material the picture frame stays in place with no image set. The handle is
        // closed only after the image has been set from it.
        if (HGrMaterial material = StoreMaterialFromTexture(path, false)) {
            CtlImgSetImage(picture, material, {STORE_LINK_PICTURE_WIDTH, STORE_LINK_PICTURE_HEIGHT}, {1, 1}, {0, 0});
            HandleClose(material);
        }
    }
    CodedString text = TextEncodeId(34850);
    FrameCreate(m_frameId, 0x300, STORE_LINK_CHILD_TEXT, CtlTextProc, &text, nullptr);
    // Has to follow the creation of both fields, since it looks them up by child code to grey
    // their captions. Neither choice has been picked at this point.
    UseFields(false);
    FrameSubscribe(m_frameId, STORE_MSG_LINK_SHOWN);
}

bool CStoreLinkExisting::Checked(int32_t code) const {
    uintptr_t checked = 0;
    FrameSendMessage(Child(code), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

// Enabling and caption colour change together, so that a field that looks grey also takes no
// input.
void CStoreLinkExisting::UseFields(bool on) {
    const uint32_t colour = on ? STORE_LINK_FIELD_ON : STORE_LINK_FIELD_OFF;
    for (int32_t code : {STORE_LINK_CHILD_NAME, STORE_LINK_CHILD_PASSWORD}) {
        FrameEnable(Child(code), on);
        FrameSendMessage(Child(code), UI_CTL_LABEL_EDIT_MSG_SET_LABEL_COLOR, &colour, nullptr);
    }
    if (!on) {
        // The key focus leaves the greyed fields.
        for (int32_t code : {STORE_LINK_CHILD_NAME, STORE_LINK_CHILD_PASSWORD}) {
            // Both the field frame and the edit control inside it are asked, since either may hold
            // the focus. The panel itself takes it over.
            if (FrameHasKeyFocus(Child(code)) || FrameHasKeyFocus(StoreFieldGetEdit(Child(code))))
                FrameSetKeyFocus(m_frameId);
        }
    }
}

void CStoreLinkExisting::Validate() {
    // Two characters are enough, one of text and the terminator, because only emptiness matters:
    // "Anna" arrives as "A" and counts as filled.
    char16_t name[2] = {}, password[2] = {};
    CtlEditGetText(Child(STORE_LINK_CHILD_NAME), 2, name);
    CtlEditGetText(Child(STORE_LINK_CHILD_PASSWORD), 2, password);
    const uint32_t complete = name[0] && password[0] ? 1 : 0;
    FrameNotifyParent(m_frameId, STORE_LINK_NOTIFY_COMPLETE, &complete, nullptr);
}

// When neither choice is checked the fields stay as they are and nothing is reported to the
// parent.
void CStoreLinkExisting::Shown() {
    if (Checked(STORE_LINK_CHILD_NEW)) {
        UseFields(false);
    } else if (Checked(STORE_LINK_CHILD_EXISTING)) {
        UseFields(true);
        Validate();
    }
}

void CStoreLinkExisting::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    const int32_t code = notify->childCode;
    // Unchecking the other button below can send a notification back into this method before the
    // send returns; the flag makes that inner call do nothing.
    if (notify->notifyId == CTL_BTN_NOTIFY_CHECKED && !m_choosing &&
        (code == STORE_LINK_CHILD_EXISTING || code == STORE_LINK_CHILD_NEW)) {
        const bool existing = code == STORE_LINK_CHILD_EXISTING;
        // One choice at a time.
        m_choosing = true;
        FrameSendMessage(Child(existing ? STORE_LINK_CHILD_NEW : STORE_LINK_CHILD_EXISTING), CTL_BTN_MSG_SET_CHECK,
                         nullptr, nullptr);
        m_choosing = false;
        const uint32_t value = existing ? 1 : 0;
        // The parent hears the choice first and the completeness after it. For a new account no
        // completeness is sent, since the fields do not count then.
        FrameNotifyParent(m_frameId, STORE_LINK_NOTIFY_CHOICE, &value, nullptr);
        UseFields(existing);
        if (existing) {
            // Comes after UseFields, which has just enabled the field that now receives the focus.
            FrameSetKeyFocus(StoreFieldGetEdit(Child(STORE_LINK_CHILD_NAME)));
            Validate();
        }
    } else if (notify->notifyId == CTL_EDIT_NOTIFY_CHANGED &&
               (code == STORE_LINK_CHILD_NAME || code == STORE_LINK_CHILD_PASSWORD)) {
        Validate();
    }
}

// The text and the picture at the top, the two choices below, the fields under the first.
void CStoreLinkExisting::OnResized(const void* param) {
    auto msg = static_cast<const FrameResizedMsg*>(param);
    StoreBorderFit(m_frameId, {msg->clientWidth, msg->clientHeight});
    const float w = msg->clientWidth;
    const float line = FrameGetFontHeight(m_frameId);
    float top = msg->clientHeight;
    // Places one child below the previous one. The y axis points up, so top is the upper edge
    // still free and each row lowers it by its own height and half a line.
    auto row = [&](int32_t code, float x, float width) {
        const Coord2f size = FrameMeasure(Child(code), {width, 0});
        FrameSetRect(Child(code), {x, top - size.y}, {width, size.y});
        top -= size.y + line * 0.5f;
    };
    // The picture takes at most half the width: a panel 600 wide gives it 256, one 400 wide gives
    // it 200.
    const float pictureWidth = std::min(STORE_LINK_PICTURE_WIDTH, w * 0.5f);
    FrameSetRect(Child(STORE_LINK_CHILD_PICTURE), {w - pictureWidth, top - STORE_LINK_PICTURE_HEIGHT},
                 {pictureWidth, STORE_LINK_PICTURE_HEIGHT});
    const float textTop = top;
    row(STORE_LINK_CHILD_TEXT, 0, std::max(w - pictureWidth - line, 1.0f));
    top = std::min(top, textTop - STORE_LINK_PICTURE_HEIGHT - line * 0.5f);
    row(STORE_LINK_CHILD_EXISTING, 0, w);
    row(STORE_LINK_CHILD_NAME, line, std::max(w - line, 1.0f));
    row(STORE_LINK_CHILD_PASSWORD, line, std::max(w - line, 1.0f));
    row(STORE_LINK_CHILD_NEW, 0, w);
}

} // namespace

int StoreLinkExistingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CStoreLinkExisting>(hdr, param, result);
}
