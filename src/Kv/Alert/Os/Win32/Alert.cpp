// The kit's dialog: fonts, the control list, keyboard and mouse handling; and the
// message and question windows built on it.
#include "Kv/Alert/Os/Win32/Alert.h"

#include "Base/Rtl/Err.h"
#include "Base/Services/Url.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/Const/ConstTxtEmb.h"

namespace {

// Negative sizes are character heights by the usual Windows font convention; the constructor makes
// three fonts of each.
constexpr int s_alertFontSizes[3] = {-15, -18, -22};
AlertTestShowProc s_alertTestShowProc;

} // namespace

// Fills m_fonts with nine fonts in a fixed order: for each size a plain one, then one for each of
// AddFont's two flags. Size s and kind k land at s * 3 + k, so -18 with the second flag set is
// font 5. The text functions pick a font through AlertFontIndex, so a change to this order has to
// agree with it.
AlertDialog::AlertDialog(const char* title, uint32_t width, uint32_t height, bool closable)
    : COsWindow(title, width, height, closable), m_surface() {
    m_surface.m_window = this;
    uint32_t index = 0;
    for (int size : s_alertFontSizes) {
        for (uint32_t kind = 0; kind < 3; ++kind)
            m_surface.m_fonts[index++] = AddFont(size, kind == 1, kind == 2);
    }
}

AlertDialog::~AlertDialog() {
    ClearControls();
}

void AlertDialog::ClearControls() {
    for (uint32_t i = m_controls.Count(); i--;)
        delete m_controls[i];
    // Drops the pointers just deleted; a later draw or search would otherwise follow them.
    m_controls.Shrink(0);
}

void AlertDialog::OnIdle() {
    if (m_dirty)
        Redraw();
}

void AlertDialog::Redraw() {
    // Cleared before the draw, so that a change made during it leaves the flag set for the next
    // idle call.
    m_dirty = false;
    OsWindowBeginDraw(this);
}

// Lends the pixel buffer to the surface for the length of this call and draws the controls in list
// order, so a later control covers an earlier one. AlertDialogHitTest searches the other way round
// to match.
void AlertDialog::OnPaint(uint8_t* pixels, uint32_t width) {
    m_surface.m_bits = pixels;
    m_surface.m_stride = width;
    m_surface.m_height = GetHeight();
    for (uint32_t i = 0; i < m_controls.Count(); ++i)
        m_controls[i]->Draw(m_surface);
    // GetSurfacePixel asserts on this null, which catches drawing outside a paint.
    m_surface.m_bits = nullptr;
}

uint8_t* AlertDialog::GetSurfacePixel(int32_t x, int32_t y, uint32_t* stride) {
    ASSERT_MSG(m_surface.m_bits, "m_bits");
    *stride = m_surface.m_stride;
    // The stride counts pixels and a pixel takes 3 bytes: with a stride of 600, pixel (10, 2)
    // starts at byte (2 * 600 + 10) * 3 = 3630.
    return m_surface.m_bits + (size_t(y) * m_surface.m_stride + size_t(x)) * 3;
}

// A press and its command are split: going down marks a control CTL_FLAG_PRESSED, and the release
// runs it through AlertDialogActivate. A pointer resting on a control moves the focus by timer, so
// the handled keys and mouse presses stop that timer first.
void AlertDialog::OnInput(const OsMsg* osMsg) {
    switch (osMsg->type) {
    case OS_MSG_KEY_DOWN:
        switch (osMsg->value) {
        case KEY_RETURN:
        case KEY_SPACE: {
            KillTimer();
            AlertCtl* control = AlertDialogFindByFlags(this, CTL_FLAG_FOCUS | CTL_FLAG_BUTTON);
            // Space presses the focused button and nothing else; Return falls back to the control
            // shown as default when no button has the focus.
            if (!control && osMsg->value == KEY_RETURN)
                control = AlertDialogFindByFlags(this, CTL_FLAG_DEFAULT_SHOWN);
            if (control) {
                control->SetFlags(CTL_FLAG_PRESSED, CTL_FLAG_PRESSED);
                m_dirty = true;
            }
            break;
        }
        case KEY_TAB:
        case KEY_DOWN:
        case KEY_LEFT:
        case KEY_RIGHT:
        case KEY_UP: {
            KillTimer();
            if (AlertDialogFindByFlags(this, CTL_FLAG_PRESSED))
                break;
            bool backward = osMsg->value == KEY_LEFT || osMsg->value == KEY_UP ||
                            (osMsg->value == KEY_TAB && OsInputIsKeyDown(KEY_SHIFT));
            AlertDialogMoveFocus(this, 1, backward);
            break;
        }
        }
        break;
    case OS_MSG_KEY_UP:
        if (osMsg->value == KEY_RETURN || osMsg->value == KEY_SPACE) {
            if (AlertCtl* control =
                    AlertDialogFindByFlags(this, CTL_FLAG_PRESSED | CTL_FLAG_BUTTON))
                AlertDialogActivate(this, control);
        }
        break;
    case OS_MSG_MOUSE_DOWN:
        KillTimer();
        if (AlertCtl* control = AlertDialogHitTest(this, osMsg->x, osMsg->y)) {
            control->SetFlags(CTL_FLAG_PRESSED, CTL_FLAG_PRESSED);
            m_dirty = true;
        }
        break;
    case OS_MSG_MOUSE_UP:
        // Called even when the pointer is over nothing: the null control runs no command, but the
        // pressed state is still released. Dragging off a control before letting go thus cancels
        // it.
        AlertDialogActivate(this, AlertDialogHitTest(this, osMsg->x, osMsg->y));
        break;
    case OS_MSG_MOUSE_MOVE: {
        AlertCtl* control = AlertDialogHitTest(this, osMsg->x, osMsg->y);
        if (control && !(control->m_flags & CTL_FLAG_HOVERABLE))
            control = nullptr;
        AlertCtl* hovered = AlertDialogFindByFlags(this, CTL_FLAG_HOVER);
        // Movement inside one control leaves its timer running; restarting it here would put the
        // focus off until the pointer rested.
        if (control == hovered)
            break;
        if (hovered)
            hovered->SetFlags(0, CTL_FLAG_HOVER);
        if (control) {
            control->SetFlags(CTL_FLAG_HOVER, CTL_FLAG_HOVER);
            SetTimer(ALERT_HOVER_MS);
        } else {
            KillTimer();
        }
        m_dirty = true;
        break;
    }
    case OS_MSG_TIMER: {
        KillTimer();
        AlertCtl* hovered = AlertDialogFindByFlags(this, CTL_FLAG_HOVER);
        if (!hovered || (hovered->m_flags & CTL_FLAG_FOCUS))
            break;
        for (AlertCtl* control : m_controls)
            control->SetFlags(0, CTL_FLAG_FOCUS);
        hovered->SetFlags(CTL_FLAG_FOCUS, CTL_FLAG_FOCUS);
        m_dirty = true;
        break;
    }
    }
}

void AlertDialogAddControls(AlertDialog* dialog, std::initializer_list<AlertCtl*> list) {
    for (AlertCtl* control : list) {
        ASSERT_MSG(control, "control");
        dialog->m_controls.Add(control);
    }
    // Step 0 keeps a focus that is already there; with none, the first tab stop gets it.
    AlertDialogMoveFocus(dialog, 0, false);
}

// Works in two passes: the first notes the tab stops, the focus and the default button while
// clearing the old marks, the second picks the new target and sets them again. `step` is only
// tested for zero, so 2 moves as far as 1.
void AlertDialogMoveFocus(AlertDialog* dialog, uint32_t step, bool backward) {
    TArray<AlertCtl*>& controls = dialog->m_controls;
    AlertCtl* defaultButton = nullptr;
    AlertCtl* firstTab = nullptr;
    AlertCtl* lastTab = nullptr;
    uint32_t focused = ~0u;
    for (uint32_t i = 0; i < controls.Count(); ++i) {
        AlertCtl* control = controls[i];
        if (!defaultButton && (control->m_flags & CTL_FLAG_DEFAULT))
            defaultButton = control;
        if (control->m_flags & CTL_FLAG_TABSTOP) {
            if (!firstTab)
                firstTab = control;
            lastTab = control;
        }
        if (focused == ~0u && (control->m_flags & CTL_FLAG_FOCUS))
            focused = i;
        control->SetFlags(0, CTL_FLAG_FOCUS | CTL_FLAG_DEFAULT_SHOWN);
    }
    AlertCtl* target = nullptr;
    if (focused != ~0u) {
        if (!step) {
            target = controls[focused];
        } else if (!backward) {
            for (uint32_t i = focused + 1; i < controls.Count() && !target; ++i) {
                if (controls[i]->m_flags & CTL_FLAG_TABSTOP)
                    target = controls[i];
            }
        } else {
            for (uint32_t i = focused; i-- && !target;) {
                if (controls[i]->m_flags & CTL_FLAG_TABSTOP)
                    target = controls[i];
            }
        }
    }
    // No target means that nothing had the focus or the search ran off the end: with tab stops at
    // 2, 3 and 5, forward from 5 gives 2 and backward from 2 gives 5.
    if (!target)
        target = backward ? lastTab : firstTab;
    if (target)
        target->SetFlags(CTL_FLAG_FOCUS, CTL_FLAG_FOCUS);
    // A focused button takes the default mark, so Return presses it; otherwise the mark goes back
    // to the first control flagged CTL_FLAG_DEFAULT.
    if (target && (target->m_flags & CTL_FLAG_BUTTON))
        target->SetFlags(CTL_FLAG_DEFAULT_SHOWN, CTL_FLAG_DEFAULT_SHOWN);
    else if (defaultButton)
        defaultButton->SetFlags(CTL_FLAG_DEFAULT_SHOWN, CTL_FLAG_DEFAULT_SHOWN);
    dialog->m_dirty = true;
}

void AlertDialogActivate(AlertDialog* dialog, AlertCtl* control) {
    // The command may replace every control: nothing of `control` is read after it.
    if (control && (control->m_flags & CTL_FLAG_PRESSED) && control->m_id)
        dialog->OnCommand(control->m_id);
    for (AlertCtl* each : dialog->m_controls)
        each->SetFlags(0, CTL_FLAG_PRESSED);
    dialog->m_dirty = true;
}

AlertCtl* AlertDialogFindByFlags(AlertDialog* dialog, uint32_t bits) {
    for (AlertCtl* control : dialog->m_controls) {
        if ((control->m_flags & bits) == bits)
            return control;
    }
    return nullptr;
}

AlertCtl* AlertDialogHitTest(AlertDialog* dialog, int32_t x, int32_t y) {
    for (uint32_t i = dialog->m_controls.Count(); i--;) {
        if (dialog->m_controls[i]->Contains(x, y))
            return dialog->m_controls[i];
    }
    return nullptr;
}

namespace {

constexpr uint32_t ALERT_WIDTH = 600;
constexpr uint32_t ALERT_HEIGHT = 200;
constexpr uint32_t ALERT_FACE = 0xFFECE9D8;
// Command numbers start at 1 because AlertDialogActivate treats id 0 as no command.
constexpr uint32_t ALERT_CMD_URL = 1;
constexpr uint32_t ALERT_CMD_YES = 2; // "OK" in the message window
constexpr uint32_t ALERT_CMD_NO = 3;
constexpr uint32_t ALERT_URL_CHARS = 260;

// Holds the outcome of one message or question window. Only ALERT_CMD_YES sets m_answer to true,
// so any other ending reads as no.
class AlertMessageDialog : public AlertDialog {
public:
    AlertMessageDialog(uint32_t urlId, bool question)
        : AlertDialog(ConstTxtEmbGetText(TEXTEMB_ALERT_TITLE), ALERT_WIDTH, ALERT_HEIGHT, false),
          m_urlId(urlId), m_question(question) {}

    void OnCommand(uint32_t id) override {
        switch (id) {
        case ALERT_CMD_URL:
            // The browser must not open behind a full-screen device window.
            if (GrDeviceExists())
                OsWindowMinimize(static_cast<HWND>(GrDeviceGetWindow(nullptr)));
            // Leaves m_done alone: using the link does not end the modal loop.
            UrlOpenId(m_urlId);
            break;
        case ALERT_CMD_YES:
        case ALERT_CMD_NO:
            if (id == ALERT_CMD_NO && !m_question)
                break;
            m_answer = id == ALERT_CMD_YES;
            Close();
            m_done = true;
            break;
        }
    }

    // Until the window is gone or a choice is made.
    void RunModal() {
        // A hook may already choose an answer here; m_done is then set and the loop below does not
        // pump at all.
        if (s_alertTestShowProc)
            s_alertTestShowProc(this);
        while (!m_done && GetHandle() && OsWindowPumpMessages(true)) {
        }
    }

    uint32_t m_urlId;
    bool m_question;
    bool m_done = false;
    bool m_answer = false;
};

AlertCtlLink* IAlertUrlLink(uint32_t urlId, const AlertRect& rect) {
    char url[ALERT_URL_CHARS];
    UrlGet(urlId, ALERT_URL_CHARS, url);
    return new AlertCtlLink(ALERT_CMD_URL, rect, 0xFF003399, 0xFFFF3300, 0, url);
}

} // namespace

// The fill comes first so that the rest is drawn over it. The OK button spans 262 to 338, centred
// in the 600-wide window, and reuses the Yes command to close it.
void AlertShow(const char* message, uint32_t urlId) {
    AlertMessageDialog dialog(urlId, false);
    AlertDialogAddControls(
        &dialog, {new AlertCtlFill(0, {0, 0, 600, 200}, ALERT_FACE),
                  new AlertCtlText(0, {16, 16, 584, 128}, 0xFF000000, TEXT_WRAP, message),
                  new AlertCtlButton(ALERT_CMD_YES, {262, 167, 338, 190}, CTL_FLAG_DEFAULT,
                                     ALERT_FACE, 0xFF000000, ConstTxtEmbGetText(TEXTEMB_ALERT_OK)),
                  IAlertUrlLink(urlId, {16, 128, 584, 144})});
    dialog.RunModal();
}

bool AlertAsk(const char* message, const char* question, uint32_t urlId) {
    AlertMessageDialog dialog(urlId, true);
    AlertDialogAddControls(
        &dialog, {new AlertCtlFill(0, {0, 0, 600, 200}, ALERT_FACE),
                  new AlertCtlText(0, {16, 16, 584, 96}, 0xFF000000, TEXT_WRAP, message),
                  new AlertCtlText(0, {16, 128, 584, 144}, 0xFF000000, 0, question),
                  new AlertCtlButton(ALERT_CMD_YES, {220, 167, 296, 190}, CTL_FLAG_DEFAULT,
                                     ALERT_FACE, 0xFF000000, ConstTxtEmbGetText(TEXTEMB_ALERT_YES)),
                  new AlertCtlButton(ALERT_CMD_NO, {304, 167, 380, 190}, 0, ALERT_FACE, 0xFF000000,
                                     ConstTxtEmbGetText(TEXTEMB_ALERT_NO)),
                  IAlertUrlLink(urlId, {16, 96, 584, 128})});
    dialog.RunModal();
    return dialog.m_answer;
}

void AlertTestSetShowProc(AlertTestShowProc proc) {
    s_alertTestShowProc = proc;
}
