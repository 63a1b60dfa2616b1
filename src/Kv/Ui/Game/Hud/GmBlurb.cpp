/*
 * Shows short messages as lines in a popup whose turn on screen is decided by a parent frame
 * queue. An added blurb goes into the list first; then the popup either shows again at once, if
 * the queue says it is active, or asks to be queued and waits for the activate message. Show fades
 * it in and starts the hold timer, whose end fades it out and releases the queue; a second timer
 * then asks for hiding. The flags carry a pending list restart and a pending sound between these
 * steps.
 */
#include "Kv/Ui/Game/Hud/GmBlurb.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/Char/Cli/ChCliBlurb.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiFrameQueue.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_BLURB_CLASS_STYLE = FRAME_STYLE_POPUP;
constexpr uint32_t GM_BLURB_TIP_FLAGS = 1;
constexpr uint32_t GM_BLURB_LIST_STYLE = 0x4280;
// Popup flags: the list is dropped before the next addition; the next show plays the sound.
constexpr uint32_t GM_BLURB_FLAG_RESTART = 0x1;
constexpr uint32_t GM_BLURB_FLAG_SOUND = 0x2;
constexpr uint32_t GM_BLURB_TEXT_STYLE = 0x200;
constexpr uint32_t GM_BLURB_BULLET_STYLE = 0x300;
constexpr float GM_BLURB_ITEM_GAP = 2.0f;
constexpr uint32_t GM_BLURB_PLACE_BULLET = 0x94;
constexpr uint32_t GM_BLURB_PLACE_TEXT = 0x60;
constexpr float GM_BLURB_MEASURE_TOP = -10000.0f;

// The popup. It stays alive between appearances, so its list, flags and item codes carry over from
// one to the next.
class CGmBlurb final : public UiCtlInstance {
public:
    // Adds the popup style on the class query and lets that go on, then handles the queue's
    // messages and the blurb broadcasts. Anything else, or a message before the object exists,
    // returns false.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            if (query->style)
                *query->style |= GM_BLURB_CLASS_STYLE;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmBlurb*>(Ptr(hdr));
        switch (hdr.msgId) {
        case UI_FRAME_QUEUE_ITEM_ACTIVATE:
            self->Show();
            break;
        // Answers 0 and starts the fade instead; the popup itself sends the hide notice when the
        // fade timer fires. Both timers are stopped first so that an old hold can't start a second
        // fade.
        case UI_FRAME_QUEUE_ITEM_QUERY_HIDE:
            if (result)
                *static_cast<uint32_t*>(result) = 0;
            self->KillTimers();
            self->FadeOut();
            break;
        case UI_MSG_BLURB_ADDED: {
            auto blurb = static_cast<const CharCliBlurb*>(param);
            if (!blurb)
                break;
            // The line is added before the queue is asked, so a Show that follows already has it
            // in the list.
            self->Add(*blurb);
            // Starts at 0, so if nobody answers the query the popup queues itself instead of
            // showing out of turn.
            uint32_t active = 0;
            FrameNotifyParent(self->m_frameId, UI_FRAME_QUEUE_NOTIFY_QUERY_ACTIVE, nullptr,
                              &active);
            if (active)
                self->Show();
            else {
                // A popup that has to wait its turn will sound when it appears, even if its list
                // already holds lines. One that is active and not empty gains the line without
                // setting the sound.
                self->m_flags |= GM_BLURB_FLAG_SOUND;
                FrameNotifyParent(self->m_frameId, UI_FRAME_QUEUE_NOTIFY_QUEUE_AGAIN, nullptr,
                                  nullptr);
            }
            break;
        }
        // The old lines are only marked for removal, so the popup still has its text while it
        // fades. The next Add empties the list.
        case UI_MSG_BLURB_CLEARED:
            self->m_flags |= GM_BLURB_FLAG_RESTART;
            self->KillTimers();
            self->FadeOut();
            FrameNotifyParent(self->m_frameId, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
            break;
        default:
            return false;
        }
        *answer = 0;
        return true;
    }

    // Fills the popup with the blurbs the client already holds, since their broadcasts came before
    // this frame subscribed. With none, it dismisses itself.
    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        if (const FrameId list = FrameCreate(id, GM_BLURB_LIST_STYLE, GM_BLURB_CHILD_LIST,
                                             CtlFrameListProc, nullptr, nullptr))
            FrameSetMouseInputMask(list, 0, ~0u);
        FrameAddClass(id, UiCtlTipProc, GM_BLURB_TIP_FLAGS);
        FrameSubscribe(id, UI_MSG_BLURB_ADDED);
        FrameSubscribe(id, UI_MSG_BLURB_CLEARED);
        uint32_t index = 0;
        CharCliBlurb blurb;
        bool any = false;
        while (CharCliBlurbEnum(&index, &blurb)) {
            Add(blurb);
            any = true;
        }
        if (!any)
            FrameNotifyParent(id, UI_FRAME_QUEUE_NOTIFY_DISMISS, nullptr, nullptr);
        // Lines may be present now, but the popup stays invisible until the queue activates it and
        // Show fades it in.
        FrameSetOpacity(id, 0);
    }

    void OnCloseQuery(void* result) override {
        if (result)
            *static_cast<uint32_t*>(result) = 1;
        Dismiss();
    }

    // Button 0 anywhere the popup receives it dismisses it; other buttons do nothing.
    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse && mouse->button == 0)
            Dismiss();
    }

    // The width is what is offered, capped at GM_BLURB_MAX_WIDTH, even if the lines are shorter.
    // The list is measured at that same width because the width decides how its text wraps and so
    // the height.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        if (!measure->desired)
            return;
        const float width = std::min(measure->availWidth, GM_BLURB_MAX_WIDTH);
        const FrameId list = FrameGetChild(m_frameId, GM_BLURB_CHILD_LIST);
        const Coord2f size = list ? FrameMeasure(list, {width, GM_BLURB_MEASURE_TOP}) : Coord2f{};
        *measure->desired = {width, size.y};
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (const FrameId list = FrameGetChild(m_frameId, GM_BLURB_CHILD_LIST))
            FrameSetRect(list, {0, 0}, {resized->clientWidth, resized->clientHeight});
    }

    // The two timers run in sequence: the end of the hold starts the fade and releases the queue
    // at once, and the end of the fade asks for hiding.
    void OnTimer(const void* param) override {
        switch (static_cast<const FrameTimerMsg*>(param)->code) {
        case GM_BLURB_TIMER_HOLD:
            FadeOut();
            FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_RELEASE, nullptr, nullptr);
            break;
        case GM_BLURB_TIMER_GONE:
            // Stopped on firing, so one fade sends one hide notice.
            FrameKillTimer(m_frameId, GM_BLURB_TIMER_GONE);
            FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_HIDE, nullptr, nullptr);
            break;
        default:
            break;
        }
    }

    // Holds the GM_BLURB_FLAG bits; each is set by one event and cleared by the step that acts on
    // it.
    uint32_t m_flags = 0;

private:
    void Add(const CharCliBlurb& blurb) {
        const FrameId list = FrameGetChild(m_frameId, GM_BLURB_CHILD_LIST);
        if (!list)
            return;
        // The client's list was cleared, or this blurb starts a new one: the old lines go.
        if ((m_flags & GM_BLURB_FLAG_RESTART) || (blurb.flags & CHAR_BLURB_FLAG_NEW_LIST)) {
            // Cleared on use; left set, it would empty the list at every addition and only the
            // newest line would remain.
            m_flags &= ~GM_BLURB_FLAG_RESTART;
            FrameSendMessage(list, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        }
        // Must be read before the addition, since it decides both the sound and the bullet below.
        const bool empty = CtlFrameListIsEmpty(list);
        if (empty)
            m_flags |= GM_BLURB_FLAG_SOUND;
        CtlFrameListAddItem(list, 0, m_nextCode++, GmBlurbItemProc, &blurb);
        // A lone line shows no bullet.
        FrameId first = 0;
        CtlFrameListGetRelatedItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &first, nullptr);
        // The first blurb finds the list empty, so its own bullet is hidden. The second finds one
        // line and turns the first line's bullet on, while its own is shown from creation. Later
        // additions repeat this without effect.
        if (first)
            FrameSendMessage(first, GM_BLURB_ITEM_MSG_BULLET,
                             reinterpret_cast<const void*>(uintptr_t(empty ? 0 : 1)), nullptr);
    }

    // Also restarts a popup already on screen. Stopping the timers first gives it a full new hold
    // and keeps an earlier fade from hiding it.
    void Show() {
        const FrameId id = m_frameId;
        KillTimers();
        FrameFadeOpacity(id, 0, 1, GM_BLURB_FADE, 0);
        FrameSetTimer(id, GM_BLURB_TIMER_HOLD, GM_BLURB_HOLD);
        if (m_flags & GM_BLURB_FLAG_SOUND) {
            // Used up here, so showing the same lines again is silent until an addition sets the
            // flag.
            m_flags &= ~GM_BLURB_FLAG_SOUND;
            char16_t path[FILE_ID_MAX_PATH];
            MakeArchiveFileIdPath(GM_BLURB_SOUND, path);
            UiSoundPlay(path, false);
        }
        FrameActivatePopup(id);
    }

    void KillTimers() {
        FrameKillTimer(m_frameId, GM_BLURB_TIMER_HOLD);
        FrameKillTimer(m_frameId, GM_BLURB_TIMER_GONE);
    }

    // The popup stays for the next blurb: it fades, and a second later the queue hides it.
    void FadeOut() {
        FrameFadeOpacity(m_frameId, 1, 0, GM_BLURB_FADE, 0);
        // The timer runs as long as the fade, so the hide notice is due when the opacity reaches
        // 0.
        FrameSetTimer(m_frameId, GM_BLURB_TIMER_GONE, GM_BLURB_FADE);
    }

    // Ends the popup without a fade. With both timers stopped, no release or hide notice from them
    // follows the dismissal.
    void Dismiss() {
        KillTimers();
        FrameSetOpacity(m_frameId, 0);
        FrameNotifyParent(m_frameId, UI_FRAME_QUEUE_NOTIFY_DISMISS, nullptr, nullptr);
    }

    // Code for the next line. It is not reset when the list is cleared, so a code is not reused
    // while the popup lives.
    int32_t m_nextCode = 0;
};

// One line of the popup: a text and, unless it is a heading, a bullet that the popup can switch on
// and off.
class CGmBlurbItem final : public UiCtlInstance {
public:
    // A nonzero parameter shows the bullet, zero hides it. The layout is redone because the text
    // shares the line with the bullet. A heading has no bullet, so for it the message is answered
    // without effect.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != GM_BLURB_ITEM_MSG_BULLET || !hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmBlurbItem*>(Ptr(hdr));
        if (const FrameId bullet = FrameGetChild(self->m_frameId, GM_BLURB_ITEM_CHILD_BULLET)) {
            FrameShow(bullet, reinterpret_cast<uintptr_t>(param) ? 1 : 0);
            FrameInvalidateLayout(self->m_frameId, 1);
        }
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        auto blurb = static_cast<const CharCliBlurb*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(blurb, "blurb");
        if (!blurb)
            return;
        const FrameId id = m_frameId;
        const CodedString coded = blurb->codedText;
        // A null or empty text makes no text child; the steps below test for that, and the line
        // may still have its bullet.
        const FrameId text = coded && coded[0]
                                 ? FrameCreate(id, GM_BLURB_TEXT_STYLE, GM_BLURB_ITEM_CHILD_TEXT,
                                               CtlTextMlProc, &coded, nullptr)
                                 : 0;
        if (text)
            FrameSetMouseInputMask(text, 0, ~0u);
        // Headings differ in font and colour and get no bullet child at all, so later bullet
        // messages can't give them one.
        if (blurb->flags & CHAR_BLURB_FLAG_HEADING) {
            if (text) {
                FrameSetTextStyle(text, GM_BLURB_HEADING_FONT);
                FrameSendMessage(text, CTL_TEXTML_MSG_SET_TEXT_COLOR, &GM_BLURB_HEADING_COLOR,
                                 nullptr);
            }
        } else {
            if (text)
                FrameSetTextStyle(text, GM_BLURB_LINE_FONT);
            if (const FrameId bullet =
                    FrameCreate(id, GM_BLURB_BULLET_STYLE, GM_BLURB_ITEM_CHILD_BULLET,
                                UiCtlBulletFrameProc, nullptr, nullptr))
                FrameSendMessage(bullet, UI_CTL_BULLET_MSG_SET, nullptr, nullptr);
        }
        FrameSetMouseInputMask(id, 0, ~0u);
    }

    void OnGetInsets(void* result) override {
        if (result)
            *static_cast<FrameInsets*>(result) = {0, GM_BLURB_ITEM_GAP, 0, GM_BLURB_ITEM_GAP};
    }

    // The bullet is placed first and the text after it from the same margins. A hidden or absent
    // bullet is skipped and so claims no room.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
        if (const FrameId bullet = Bullet())
            FrameMarginsPlace(bullet, GM_BLURB_PLACE_BULLET, &margins, nullptr);
        if (const FrameId text = FrameGetChild(m_frameId, GM_BLURB_ITEM_CHILD_TEXT))
            FrameMarginsPlace(text, GM_BLURB_PLACE_TEXT, &margins, nullptr);
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        if (!measure->desired)
            return;
        Rect2f margins = {0, GM_BLURB_MEASURE_TOP, measure->availWidth, measure->availHeight};
        Coord2f size = {0, 0};
        if (const FrameId bullet = Bullet())
            FrameMarginsMeasure(bullet, GM_BLURB_PLACE_BULLET, &margins, &size, nullptr);
        if (const FrameId text = FrameGetChild(m_frameId, GM_BLURB_ITEM_CHILD_TEXT))
            FrameMarginsMeasure(text, GM_BLURB_PLACE_BULLET, &margins, &size, nullptr);
        *measure->desired = size;
    }

private:
    // Returns the bullet only while it is shown, so measuring and placing treat a hidden one like
    // a missing one.
    FrameId Bullet() const {
        const FrameId bullet = FrameGetChild(m_frameId, GM_BLURB_ITEM_CHILD_BULLET);
        return bullet && FrameIsShown(bullet) ? bullet : 0;
    }
};

} // namespace

int GmBlurbFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmBlurb>(hdr, param, result);
}

// Frame procedure of the list items that Add creates; the create parameter must point to a
// CharCliBlurb.
int GmBlurbItemProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmBlurbItem>(hdr, param, result);
}
