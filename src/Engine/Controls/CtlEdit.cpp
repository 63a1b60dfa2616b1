/*
 * Implements a text edit control as a frame procedure. CtlEditProc keeps one CCtlEdit per frame,
 * or a CCtlEditMl for the multiline style, and passes frame messages to its Message method. Edits
 * change m_text together with cursorIndex and selectionIndex, then run Validate to apply the style
 * rules and the length limit, then Redraw. Layout later turns that state into scroll, text,
 * selection and caret, and stores the geometry that HitTest reads. Focus and the operating system
 * hooks are statics shared by the instances. Notifying the parent can destroy the frame, so the
 * code tests FrameIsValid afterwards and reports false once the frame is gone.
 */
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Services/Char.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrShape.h"

#if defined(_WIN32)
#include "Base/Os/Win32/OsClipboard.h"
#endif

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Frame id of the edit that holds focus, or 0 for none. Focus sets and clears it, and CtlEditProc
// clears it when that frame is destroyed, so no dead id stays behind.
FrameId s_editFocus = 0;
// While set, an edit that gains focus also shows the on-screen keyboard next to its rectangle.
bool s_editOsk = false;
// Counts the text measurements made by PrefixWidth, so a test can check how many a layout costs.
uint32_t s_editPrefixMeasures = 0;

#if defined(_WIN32)
uint32_t ICtlEditClipGet(uint32_t maxChars, TArray<char16_t>* text) {
    return OsClipboardGetText(maxChars, text);
}
void ICtlEditClipSet(const char16_t* text) {
    OsClipboardSetText(text);
}
void ICtlEditImeText(const char16_t* text, uint32_t count) {
    OsInputImeSetText(text, count);
}
void ICtlEditImeSel(uint32_t start, uint32_t end, uint32_t length) {
    OsInputImeSetSelection(start, end, length);
}
void ICtlEditImeRect(int left, int top, int right, int bottom) {
    OsInputImeSetCaretRect(left, top, right, bottom);
}
#else
// Without a window system there is no clipboard and no input method.
uint32_t ICtlEditClipGet(uint32_t, TArray<char16_t>* text) {
    // A lone terminator makes Paste count zero characters.
    text->Add(u'\0');
    return 1;
}
void ICtlEditClipSet(const char16_t*) {}
void ICtlEditImeText(const char16_t*, uint32_t) {}
void ICtlEditImeSel(uint32_t, uint32_t, uint32_t) {}
void ICtlEditImeRect(int, int, int, int) {}
#endif
bool ICtlEditCapsLock() {
    return EventIsKeyToggled(KEY_CAPS_LOCK);
}

// The initialisers follow the member order of CtlEditOsProcs. This table stays constant so that
// CtlEditTestSetOsProcs can return to it.
const CtlEditOsProcs s_editPlatform{ICtlEditClipGet, ICtlEditClipSet, ICtlEditImeText,
                                    ICtlEditImeSel,  ICtlEditImeRect, ICtlEditCapsLock};
// The table actually called. Code in the class goes through it rather than calling the ICtlEdit
// functions directly, so that replaced hooks take effect.
CtlEditOsProcs s_editOs = s_editPlatform;

void ICtlEditWindowCommand(uint32_t command) {
    GrDeviceWindowCommand(nullptr, command, 0, 0);
}

} // namespace

// ---- Character rules ----

bool CtlEditIsSpace(uint32_t c) {
    // Covers 9 to 13 (tab, line feed, vertical tab, form feed, carriage return) and the space.
    // Other Unicode spaces, such as U+00A0, count as word characters.
    return (c >= 9 && c <= 13) || c == 32;
}

// Returns the character to store, or 0 to drop it. p is the character before it and n the one
// after, each 0 at an end of the text. The order matters: control characters become spaces first,
// then case is changed, and the accept rules judge the result.
char16_t CtlEditFilter(uint32_t style, char16_t c, char16_t p, char16_t n) {
    // A tab or other control character turns into a space, and so does a line feed unless the edit
    // is multiline. The whitespace rules below therefore apply to them as well.
    if ((c < 32 || c == 127) && !(c == 10 && (style & CTL_EDIT_STYLE_MULTILINE)))
        c = u' ';
    bool lower = style & CTL_EDIT_STYLE_LOWERCASE, upper = style & CTL_EDIT_STYLE_UPPERCASE;
    // Both case bits together capitalise words: a letter at the start or after whitespace goes up,
    // the others go down, so "hELLO wORLD" becomes "Hello World". Only ASCII letters change; their
    // two cases lie 32 apart.
    if (lower && upper) {
        if (!p || CtlEditIsSpace(p)) {
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - 32);
        } else if (c >= u'A' && c <= u'Z') {
            c = char16_t(c + 32);
        }
    } else if (lower && c >= u'A' && c <= u'Z') {
        c = char16_t(c + 32);
    } else if (upper && c >= u'a' && c <= u'z') {
        c = char16_t(c - 32);
    }
    // The case styles are not in this set, so an edit that has only those accepts whatever is left
    // after folding.
    constexpr uint32_t rules = CTL_EDIT_STYLE_NO_NEWLINE | CTL_EDIT_STYLE_NO_WHITESPACE |
                               CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_ALPHA |
                               CTL_EDIT_STYLE_NUMERIC;
    if (!(style & rules))
        return c;
    if ((style & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10)
        return 0;
    if ((style & CTL_EDIT_STYLE_NO_WHITESPACE) && CtlEditIsSpace(c))
        return 0;
    // Whitespace survives only as a single separator. In "a  b" the first space is dropped because
    // n is a space, and the second is kept between 'a' and 'b'. At the end of the text n is 0,
    // which is not whitespace, so a trailing space is accepted and a next word can be typed.
    if ((style & CTL_EDIT_STYLE_MULTIWORD) && CtlEditIsSpace(c))
        return p && !CtlEditIsSpace(p) && !CtlEditIsSpace(n) ? u' ' : 0;
    if (!(style & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return c;
    // With both ALPHA and NUMERIC set, passing either test is enough.
    if ((style & CTL_EDIT_STYLE_ALPHA) && CharIsLetter(c))
        return c;
    if ((style & CTL_EDIT_STYLE_NUMERIC) && c >= u'0' && c <= u'9')
        return c;
    return 0;
}

// Skips the rest of the current word and then the whitespace after it, so the result is the start
// of the next word or length. In "ab  cd", starting at 0 gives 4.
uint32_t CtlEditWordForward(const char16_t* text, uint32_t length, uint32_t i) {
    while (i < length && !CtlEditIsSpace(text[i]))
        ++i;
    while (i < length && CtlEditIsSpace(text[i]))
        ++i;
    // A start beyond length skips both loops and is brought back to length here.
    return std::min(i, length);
}

// Steps left off whitespace, then to the start of the word found there. In "ab cd", starting at 2
// (the space) moves to 1 and then returns 0.
uint32_t CtlEditWordBack(const char16_t* text, uint32_t length, uint32_t i) {
    i = std::min(i, length);
    if (!i)
        return 0;
    // The i < length test keeps text[i] from being read at the end of the text; from there only
    // the second loop runs.
    while (i < length && CtlEditIsSpace(text[i])) {
        if (!--i)
            return 0;
    }
    while (i > 0 && !CtlEditIsSpace(text[i - 1]))
        --i;
    return i;
}

// Maps a paint kind to a colour, where 0 makes Message add no fill. Layout uses fixed kinds such
// as 1 for the caret and 13 for the selection, while PaintClassesAndClauses computes kinds as
// class + 2 and attribute + 5.
uint32_t CtlEditPaintColor(uint32_t kind, bool focusedEditable) {
    switch (kind) {
    case 0:
        return focusedEditable ? 0xff555555 : 0xff464646;
    case 1:
        return 0xfff0f0f0;
    case 3:
    case 9:
        return 0x80fa3232;
    case 5:
        return 0x80c8c832;
    case 6:
        return 0xff64c864;
    case 7:
        return 0x8064c864;
    case 8:
        return 0xff32c8c8;
    case 10:
        return 0x4032c8c8;
    case 11:
        return 0x40c8c832;
    case 13:
        return 0x60a096dc;
    default:
        return 0;
    }
}

// ---- The instance ----

CCtlEdit::CCtlEdit(FrameId frameId, uint32_t style) : m_frameId(frameId), m_style(style) {
    // m_text holds its terminator from the start, so Count() is the length plus one and an empty
    // text has Count() == 1. Length and many tests here depend on that.
    m_text.Add(u'\0');
}

CCtlEdit::~CCtlEdit() {
    m_clauses.SetAlloc(0, 0);
    m_text.SetAlloc(0, 0);
    m_placeholder.SetAlloc(0, 0);
    m_classes.SetAlloc(0, 0);
}

bool CCtlEdit::Focused() const {
    return s_editFocus == m_frameId;
}

// True only for an empty text with no composition running and a decoded placeholder present.
// m_mark is the index where the decoded string starts inside m_placeholder, and is -1 until one
// has arrived.
bool CCtlEdit::PlaceholderShown() const {
    return m_text.Count() == 1 && !m_compositionLength && m_mark >= 0 &&
           uint32_t(m_mark) < m_placeholder.Count();
}

// Needs m_mark >= 0, so callers test PlaceholderShown first.
const char16_t* CCtlEdit::PlaceholderText() const {
    return m_placeholder.Ptr() + m_mark;
}

// Number of characters that can still be inserted. The selection counts as free because an
// insertion replaces it, and the maximum includes the terminator. With a maximum of 10, the text
// "abcd" (Count 5) and 2 characters selected, the result is 2 + 10 - 5 = 7. The type is signed
// because the text may exceed the limit.
int64_t CCtlEdit::Room() const {
    int64_t span = std::llabs(int64_t(cursorIndex) - int64_t(selectionIndex));
    return span + int64_t(m_maxCharCount) - int64_t(m_text.Count());
}

// Clears the drawn content and also invalidates the size, since the size answered to
// FRAME_MSG_MEASURE depends on the text.
void CCtlEdit::Redraw() {
    FrameContentClear(m_frameId);
    FrameInvalidateSize(m_frameId);
}

bool CCtlEdit::ImeFocused() const {
    return Focused() && (m_style & CTL_EDIT_STYLE_ENABLE_IME);
}

// The count passed on includes the terminator. The selection follows at once because its positions
// refer to the text just sent.
void CCtlEdit::TellImeText() {
    s_editOs.imeSetText(m_text.Ptr(), m_text.Count());
    TellImeSelection();
}

void CCtlEdit::TellImeSelection() {
    s_editOs.imeSetSelection(cursorIndex, cursorIndex, selectionIndex);
}

// Asks the window to finish the running composition, if this edit has one and holds focus.
// m_compositionLength is not reset here; Composition and EndComposition update it.
void CCtlEdit::CompleteComposition() {
    if (Focused() && m_imeOpen && m_compositionLength)
        ICtlEditWindowCommand(DDI_WINDOW_IME_COMPLETE);
}

// Brings the text back within the rules after an edit: filter in place, cut to the maximum, then
// inform the input method. Callers pass refilter when unfiltered text came in (Paste, SetText),
// and tellIme when the text has changed in any case.
void CCtlEdit::Validate(bool refilter, bool tellIme) {
    bool composing = m_compositionLength != 0;
    bool filtered = false;
    // Multiword and case styles judge a character by its neighbours, so even a deletion needs a
    // new pass. Deleting 'b' from "a b c" leaves two spaces: the first is dropped, the cursor goes
    // from 2 to 1, and the text is "a c". A running composition is left alone.
    if ((refilter || (m_style & (CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE |
                                 CTL_EDIT_STYLE_UPPERCASE))) &&
        !composing) {
        filtered = true;
        uint32_t length = m_text.Count() - 1;
        // r counts positions in the unfiltered text, so it must be compared with the positions as
        // they were before the loop started lowering the members.
        uint32_t cursor = cursorIndex, selection = selectionIndex;
        char16_t* text = m_text.Ptr();
        uint32_t kept = 0;
        char16_t last = 0;
        for (uint32_t r = 0; r < length; ++r) {
            // The neighbour to the right is still unfiltered, while last is the previous character
            // that was kept.
            char16_t next = r + 1 < length ? text[r + 1] : char16_t(0);
            char16_t c = CtlEditFilter(m_style, text[r], last, next);
            if (c) {
                // kept never passes r, so writing in place cannot overwrite a character that is
                // still to be read.
                text[kept++] = c;
                last = c;
            } else {
                if (r < cursor)
                    --cursorIndex;
                if (r < selection)
                    --selectionIndex;
            }
        }
        text[kept] = 0;
        m_text.SetCount(kept + 1);
    }
    int64_t effective = int64_t(m_text.Count());
    // While composing, the span between the two indices is not charged against the limit.
    if (composing)
        effective -= std::llabs(int64_t(cursorIndex) - int64_t(selectionIndex));
    bool cut = false;
    if (int64_t(m_maxCharCount) < effective) {
        cut = true;
        // The maximum includes the terminator, so a maximum of 5 leaves 4 characters. This relies
        // on m_maxCharCount being at least 1, as SetMaxChars asserts.
        uint32_t length = m_maxCharCount - 1;
        m_text.SetCount(length + 1);
        m_text[length] = 0;
        cursorIndex = std::min(cursorIndex, length);
        selectionIndex = std::min(selectionIndex, length);
    }
    if ((cut || filtered || tellIme) && ImeFocused())
        TellImeText();
}

// Removes the selected characters and leaves the cursor at the lower end. The parent is not
// notified here; KeyDown does that.
void CCtlEdit::DeleteSelection() {
    if (cursorIndex == selectionIndex)
        return;
    uint32_t lo = std::min(cursorIndex, selectionIndex), hi = std::max(cursorIndex, selectionIndex);
    Erase(lo, hi - lo);
    cursorIndex = selectionIndex = lo;
    Validate(false, true);
    Redraw();
}

// Closes the gap by moving the tail down, terminator included. The range must lie inside the text,
// and the caller has to correct cursorIndex and selectionIndex.
void CCtlEdit::Erase(uint32_t at, uint32_t count) {
    char16_t* text = m_text.Ptr();
    uint32_t total = m_text.Count();
    std::copy(text + at + count, text + total, text + at);
    m_text.SetCount(total - count);
}

void CCtlEdit::Insert(uint32_t at, const char16_t* chars, uint32_t count) {
    uint32_t total = m_text.Count();
    m_text.SetCount(total + count);
    // Fetched after SetCount, because growing the array may move its storage.
    char16_t* text = m_text.Ptr();
    // Source and destination overlap and the tail moves up, so it is copied from the back. total
    // includes the terminator, which moves along.
    std::copy_backward(text + at, text + total, text + total + count);
    MemCopy(text + at, chars, count * sizeof(char16_t));
}

// Inserts one typed character in place of the selection. The filter runs before anything is
// erased, so a rejected character leaves both text and selection as they were.
void CCtlEdit::Type(char16_t ch) {
    if (readOnly)
        return;
    if (m_style & CTL_EDIT_STYLE_PASSWORD)
        FadeCapsIndicator(false);
    if (Room() <= 0)
        return;
    char16_t p = cursorIndex ? m_text[cursorIndex - 1] : char16_t(0);
    // At the end of the text this reads the terminator, which is the 0 that the filter takes as
    // having no neighbour.
    char16_t n = m_text[cursorIndex];
    char16_t c = CtlEditFilter(m_style, ch, p, n);
    if (!c)
        return;
    CompleteComposition();
    if (cursorIndex != selectionIndex) {
        uint32_t lo = std::min(cursorIndex, selectionIndex), hi = std::max(cursorIndex, selectionIndex);
        Erase(lo, hi - lo);
        cursorIndex = lo;
    }
    Insert(cursorIndex, &c, 1);
    selectionIndex = ++cursorIndex;
    Validate(false, true);
    Redraw();
    // Comes last because the parent may destroy the frame in response; Message tests for that
    // after Type returns.
    FrameNotifyParent(m_frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

// A password edit copies nothing. An empty edit that displays a placeholder copies the placeholder
// instead of a selection.
void CCtlEdit::Copy() {
    if (m_style & CTL_EDIT_STYLE_PASSWORD)
        return;
    if (m_text.Count() == 1 && !m_compositionLength && PlaceholderShown()) {
        s_editOs.clipboardSet(PlaceholderText());
        return;
    }
    if (cursorIndex == selectionIndex)
        return;
    uint32_t lo = std::min(cursorIndex, selectionIndex), hi = std::max(cursorIndex, selectionIndex);
    TArray<char16_t> copy(hi - lo + 1);
    copy.Add(m_text.Ptr() + lo, hi - lo);
    copy.Add(u'\0');
    s_editOs.clipboardSet(copy.Ptr());
}

// Replaces the selection with clipboard text. The result tells KeyDown whether to notify the
// parent, and it is true once the insertion step is reached, whatever the clipboard held.
bool CCtlEdit::Paste() {
    if (readOnly || (m_style & CTL_EDIT_STYLE_NO_PASTE))
        return false;
    CompleteComposition();
    int64_t room = Room();
    if (room <= 0)
        return false;
    TArray<char16_t> clip(128);
    // One more than the room, for the terminator. With room for 5, want is 6 and the loop below
    // stops at 5 characters.
    uint32_t want = uint32_t(std::min<int64_t>(room + 1, CTL_EDIT_MAX_CHARS + 1));
    s_editOs.clipboardGet(want, &clip);
    // Whatever the source gave, no more than the room and never past its terminator.
    uint32_t count = 0;
    while (count < clip.Count() && count + 1 < want && clip[count])
        ++count;
    if (cursorIndex != selectionIndex) {
        uint32_t lo = std::min(cursorIndex, selectionIndex), hi = std::max(cursorIndex, selectionIndex);
        Erase(lo, hi - lo);
        cursorIndex = lo;
    }
    Insert(cursorIndex, clip.Ptr(), count);
    cursorIndex += count;
    selectionIndex = cursorIndex;
    // The pasted characters have not met the filter yet, so the whole text is filtered again. That
    // also moves the cursor back by one for each dropped character before it.
    Validate(true, true);
    Redraw();
    return true;
}

// False when the frame died.
bool CCtlEdit::Cut(bool* changed) {
    // A true result means only that the frame still exists. Whether text was removed is reported
    // through changed, which stays untouched when there is nothing to cut.
    if (readOnly || (m_style & CTL_EDIT_STYLE_PASSWORD))
        return true;
    if (PlaceholderShown()) {
        s_editOs.clipboardSet(PlaceholderText());
        // The placeholder path notifies the parent itself and therefore leaves changed alone, so
        // KeyDown does not notify a second time.
        FrameNotifyParent(m_frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        return FrameIsValid(m_frameId);
    }
    if (cursorIndex == selectionIndex)
        return true;
    Copy();
    DeleteSelection();
    *changed = true;
    return true;
}

// cursorIndex is the moving end and selectionIndex the anchor. Leaving the anchor in place while
// Shift is held is what extends a selection.
void CCtlEdit::Collapse(bool shift) {
    if (!shift)
        selectionIndex = cursorIndex;
}

uint32_t CCtlEdit::Length() const {
    return m_text.Count() - 1;
}

// Returns false only when the frame was destroyed. The cases mostly change state and set flags;
// the code after the switch then notifies the parent, redraws and informs the input method,
// testing the frame after each notification.
bool CCtlEdit::KeyDown(const FrameKeyMsg& key) {
    if (key.modifiers & OS_MODIFIER_ALT)
        return true;
    bool ctrl = key.modifiers & OS_MODIFIER_CTRL, shift = key.modifiers & OS_MODIFIER_SHIFT;
    FrameId id = m_frameId;
    bool redraw = true, ime = false, changed = false;
    uint32_t notify = 0;
    // These describe the text before the key takes effect, so a case must not use them after it
    // has edited the text.
    const char16_t* text = m_text.Ptr();
    uint32_t length = Length();
    switch (key.key) {
    case KEY_CAPS_LOCK:
        ShowCapsIndicator();
        break;
    case KEY_ESCAPE:
        notify = CTL_EDIT_NOTIFY_ESCAPE;
        redraw = false;
        break;
    case KEY_BACKSPACE:
    case KEY_DELETE:
        if (readOnly)
            break;
        changed = true;
        if (cursorIndex != selectionIndex) {
            // With a selection, Backspace and Delete remove just the selection and no further
            // character.
            DeleteSelection();
        } else if (key.key == KEY_BACKSPACE ? cursorIndex > 0 : cursorIndex < length) {
            // Index of the character to remove. With the cursor at 3, Backspace removes character
            // 2 and Delete removes character 3.
            uint32_t at = key.key == KEY_BACKSPACE ? cursorIndex - 1 : cursorIndex;
            Erase(at, 1);
            cursorIndex = selectionIndex = at;
            Validate(false, true);
        }
        break;
    case KEY_RETURN:
    case KEY_NUMPAD_ENTER:
        notify = CTL_EDIT_NOTIFY_ENTER;
        redraw = false;
        break;
    case KEY_TAB:
        notify = CTL_EDIT_NOTIFY_TAB;
        redraw = false;
        break;
    case KEY_END:
        cursorIndex = length;
        Collapse(shift);
        ime = true;
        break;
    case KEY_HOME:
        cursorIndex = 0;
        Collapse(shift);
        ime = true;
        break;
    case KEY_LEFT:
        if (ctrl) {
            // Starting one to the left takes the search off the start of the current word. In "ab
            // cd" with the cursor at 3 it starts on the space at 2 and ends at 0.
            cursorIndex = cursorIndex ? CtlEditWordBack(text, length, cursorIndex - 1) : 0;
        } else if (cursorIndex != selectionIndex && !shift) {
            // A plain arrow key with a selection moves to that edge of the selection instead of
            // moving by one character.
            cursorIndex = std::min(cursorIndex, selectionIndex);
        } else if (cursorIndex) {
            --cursorIndex;
        }
        Collapse(shift);
        ime = true;
        break;
    case KEY_RIGHT:
        if (ctrl) {
            if (cursorIndex < length)
                cursorIndex = CtlEditWordForward(text, length, cursorIndex + 1);
        } else if (cursorIndex != selectionIndex && !shift) {
            cursorIndex = std::max(cursorIndex, selectionIndex);
        } else if (cursorIndex < length) {
            ++cursorIndex;
        }
        Collapse(shift);
        ime = true;
        break;
    case KEY_A:
        // Without Ctrl the letter keys do nothing here; typed text arrives separately as
        // FRAME_MSG_CHAR.
        if (!ctrl)
            return true;
        cursorIndex = length;
        selectionIndex = 0;
        break;
    case KEY_A + 2: // C
        if (!ctrl)
            return true;
        Copy();
        redraw = false;
        break;
    case KEY_A + 21: // V
        if (!ctrl)
            return true;
        changed = Paste();
        break;
    case KEY_A + 23: // X
        if (!ctrl)
            return true;
        // False means the parent destroyed the frame during the notification, so no member may be
        // touched after it.
        if (!Cut(&changed))
            return false;
        break;
    default:
        return true;
    }
    if (notify)
        FrameNotifyParent(id, notify, nullptr, nullptr);
    // Uses the local copy of the id, since the object may already have been freed along with its
    // frame.
    if (!FrameIsValid(id))
        return false;
    if (changed) {
        FrameNotifyParent(id, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
        if (!FrameIsValid(id))
            return false;
    }
    if (redraw)
        Redraw();
    if (ime && ImeFocused())
        TellImeSelection();
    return true;
}

// Places the cursor, extends the selection with Shift, or selects a word on a double click. During
// a composition a press only asks for its completion and moves nothing.
void CCtlEdit::MouseDown(const FrameMouseMsg& mouse) {
    if (m_compositionLength) {
        CompleteComposition();
        return;
    }
    if (mouse.button != 0)
        return;
    // Kept so that MouseMove can tell a drag from a pointer that has not moved.
    m_press = {mouse.x, mouse.y};
    if (mouse.doubleClick) {
        uint32_t length = Length();
        // Takes the cursor position that is already set, without a new hit test. In "ab cd" with
        // the cursor at 1 the selection becomes 0 to 3, so the space after the word is included.
        uint32_t at = cursorIndex;
        selectionIndex = CtlEditWordBack(m_text.Ptr(), length, at);
        cursorIndex = CtlEditWordForward(m_text.Ptr(), length, at);
    } else if (HitTest(m_press) && !(mouse.modifiers & OS_MODIFIER_SHIFT)) {
        // HitTest has already moved cursorIndex by the time this runs. Moving the anchor as well
        // clears the selection; with Shift held it stays and the selection grows.
        selectionIndex = cursorIndex;
    }
    Redraw();
    if (ImeFocused())
        TellImeSelection();
}

void CCtlEdit::MouseMove(const FrameMouseMsg& mouse) {
    if (!(mouse.buttonState & 1) || m_compositionLength)
        return;
    float dx = mouse.x - m_press.x, dy = mouse.y - m_press.y;
    // A move reported at the press point itself is ignored, so it does not disturb a word just
    // selected by a double click. Otherwise HitTest moves cursorIndex while selectionIndex stays
    // as the anchor of the drag.
    if (dx * dx + dy * dy > 1.1920929e-07f && HitTest({mouse.x, mouse.y})) {
        Redraw();
        if (ImeFocused())
            TellImeSelection();
    }
}

// Replaces the whole text and puts the cursor at its end. No notification is sent to the parent
// from here.
void CCtlEdit::SetText(const char16_t* text) {
    CompleteComposition();
    // Filtering sees the whole text; validation then cuts it to the maximum.
    uint32_t length = 0;
    while (text[length])
        ++length;
    m_text.SetCount(0);
    m_text.Add(text, length);
    m_text.Add(u'\0');
    // Set to the unfiltered length on purpose: Validate lowers both for each character it drops
    // and then clamps them to the maximum.
    cursorIndex = selectionIndex = length;
    Validate(true, true);
    Redraw();
}

void CCtlEdit::OnCreated() {
    FrameSetChildOffset(m_frameId, {0, 0});
}

// ---- Display ----

void CCtlEdit::BuildDisplay(EditDisplay* d) const {
    // Fills in the string and positions as they are shown, without changing the edit. Layout,
    // HitTest and the measure message share it, so drawing, clicking and sizing agree.
    uint32_t length = Length();
    if (PlaceholderShown()) {
        const char16_t* p = PlaceholderText();
        uint32_t n = 0;
        while (uint32_t(m_mark) + n < m_placeholder.Count() && p[n])
            ++n;
        d->text.Add(p, n);
        d->placeholder = true;
    } else if (m_style & CTL_EDIT_STYLE_PASSWORD) {
        // One asterisk for each stored character, so an index into the display is also an index
        // into m_text.
        for (uint32_t i = 0; i < length; ++i)
            d->text.Add(u'*');
    } else {
        d->text.Add(m_text.Ptr(), length);
    }
    d->text.Add(u'\0');
    // The visual focus positions are the ones Layout scrolls into view. They follow the cursor
    // unless one of the cases below changes them.
    d->primaryVisualFocusIndex = d->secondaryVisualFocusIndex = d->cursorIndex = cursorIndex;
    d->selectionIndex = selectionIndex;
    d->blinkSelection = false;
    d->showCaret = !readOnly && cursorIndex == selectionIndex;
    uint32_t shown = d->text.Count() - 1;
    if (d->placeholder) {
        // A focused placeholder is shown as fully selected, while the visual focus stays at 0 so
        // that its beginning is in view.
        if (FrameGetKeyFocus() == m_frameId) {
            d->primaryVisualFocusIndex = d->secondaryVisualFocusIndex = d->selectionIndex = 0;
            d->cursorIndex = shown;
        }
    } else if (m_compositionLength && m_targetFlag) {
        // With the target flag set, the span is drawn as a selection on the caret layer and takes
        // the place of the caret.
        std::swap(d->cursorIndex, d->selectionIndex);
        d->blinkSelection = true;
        d->showCaret = false;
        d->primaryVisualFocusIndex = d->cursorIndex;
        d->secondaryVisualFocusIndex = d->selectionIndex;
    } else if (m_compositionLength) {
        // Selects from the start of the first clause with attribute 1 or 3 to the end of the last
        // one. Clauses 0-2, 2-4 and 4-6 with attributes 2, 1 and 3 give 2 to 6.
        bool found = false;
        for (const EditClause& clause : m_clauses) {
            if (clause.attribute != 1 && clause.attribute != 3)
                continue;
            if (!found)
                d->cursorIndex = clause.first;
            d->selectionIndex = clause.term;
            found = true;
        }
        if (found) {
            d->primaryVisualFocusIndex = d->cursorIndex;
            d->secondaryVisualFocusIndex = d->selectionIndex;
        }
    }
    // Clause positions are not trimmed when Validate cuts the text, so the results are held to the
    // characters actually displayed.
    d->primaryVisualFocusIndex = std::min(d->primaryVisualFocusIndex, shown);
    d->secondaryVisualFocusIndex = std::min(d->secondaryVisualFocusIndex, shown);
    d->cursorIndex = std::min(d->cursorIndex, shown);
    d->selectionIndex = std::min(d->selectionIndex, shown);
}

// Width of the first count displayed characters, used as an x offset from the start of the text. A
// count of 0 costs no measurement and is not tallied.
float CCtlEdit::PrefixWidth(const EditDisplay& d, uint32_t count) const {
    if (!count)
        return 0;
    ++s_editPrefixMeasures;
    return FrameMeasureText(m_frameId, d.text.Ptr(), count, {0, 0, 1e12f, 1e6f},
                            FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr)
        .x;
}

// Sends a paint message to the frame itself instead of drawing; the FRAME_MSG_PAINT case in
// Message then chooses the colour by kind.
void CCtlEdit::Paint(uint32_t kind, const Rect2f& rect, uint32_t layer) {
    FrameSendPaint(m_frameId, kind, 0, rect, layer, nullptr);
}

// Paints the characters from first up to but not including term, with one rectangle for each line
// they touch. The top and bottom margins apply to each rectangle, but the left margin only where
// the range starts and the right margin only where it ends.
void CCtlEdit::PaintRange(const EditDisplay& d, const TArray<FrameTextLine>& lines, Coord2f origin,
                          uint32_t first, uint32_t term, uint32_t kind, const Rect2f& margins) {
    const char16_t* base = d.text.Ptr();
    for (uint32_t i = 0; i < lines.Count(); ++i) {
        const FrameTextLine& line = lines[i];
        uint32_t start = uint32_t(line.start - base);
        uint32_t end = start + line.taken;
        bool last = i + 1 == lines.Count();
        // Skips lines that the range does not touch. The last line also accepts a range that
        // starts exactly at its end.
        if (term <= start || (first >= end && !(last && first == end)))
            continue;
        float x0 = line.box.x0, x1 = line.box.x1;
        bool starts = first >= start;
        bool ends = term <= start + line.drawn || last;
        if (starts)
            x0 = line.box.x0 + LineWidth(line.start, first - start);
        // If the range goes on beyond the drawn part of the line, x1 keeps the right edge of the
        // line box.
        if (term <= start + line.drawn)
            x1 = line.box.x0 + LineWidth(line.start, term - start);
        Rect2f r{origin.x + x0, origin.y + line.box.y0 + margins.y0, origin.x + x1,
                 origin.y + line.box.y1 + margins.y1};
        if (starts)
            r.x0 += margins.x0;
        if (ends)
            r.x1 += margins.x1;
        Paint(kind, r, CTL_EDIT_CLASS_LAYER);
        if (ends)
            break;
    }
}

// The same measurement as PrefixWidth, but starting anywhere in the text and left out of the test
// counter.
float CCtlEdit::LineWidth(const char16_t* start, uint32_t count) const {
    if (!count)
        return 0;
    return FrameMeasureText(m_frameId, start, count, {0, 0, 1e12f, 1e6f}, FRAME_TEXT_SINGLE_LINE,
                            FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr)
        .x;
}

void CCtlEdit::PaintClassesAndClauses(const EditDisplay& d, const TArray<FrameTextLine>& lines,
                                      Coord2f origin) {
    // Classes and text are set separately and may differ in length, so only characters that have
    // both are painted.
    uint32_t limit = std::min(m_classes.Count(), Length());
    for (uint32_t i = 0; i < limit;) {
        // Neighbours of equal class are merged into one fill. Classes 1, 1, 0, 3 paint characters
        // 0-2 with kind 3 and 3-4 with kind 5; class 0 paints nothing.
        uint32_t v = m_classes[i], j = i + 1;
        while (j < limit && m_classes[j] == v)
            ++j;
        if (v && v + 2 <= 255)
            PaintRange(d, lines, origin, i, j, v + 2, {0, -1, 0, 1});
        i = j;
    }
    uint32_t shown = d.text.Count() - 1;
    for (const EditClause& clause : m_clauses) {
        uint32_t first = std::min(clause.first, shown), term = std::min(clause.term, shown);
        if (first < term)
            PaintRange(d, lines, origin, first, term, clause.attribute + 5, {1, -1, -1, 1});
    }
}

void CCtlEdit::PlaceImeWindows() {
    // The reading window goes first, and the candidate window starts at its right edge. Each is
    // shifted left to fit the width of the edit, but not beyond 0: with x at 90, an edit 100 wide
    // and a child 30 wide, it lands at 70.
    float x = m_caretPos.x;
    for (int32_t code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        FrameId child = FrameGetChild(m_frameId, code);
        if (!child)
            continue;
        Coord2f size = FrameMeasure(child, {0, 0});
        float placed = std::max(0.0f, std::min(x, m_size.x - size.x));
        FrameSetRect(child, {placed, m_caretPos.y - size.y}, size);
        x = placed + size.x;
    }
    if (!ImeFocused())
        return;
    // Dividing by the pixel size turns frame units into pixels. Frame y grows upwards while the
    // system rectangle counts from the top, hence the subtraction from the root height.
    float p = FrameGetPixelSize();
    FrameId root = FrameGetId(FrameGetRoot());
    Coord2f a = FrameMapPoint(m_frameId, {m_caretPos.x, m_client.y1}, root);
    Coord2f b = FrameMapPoint(m_frameId, {m_client.x1, m_caretPos.y}, root);
    float rootHeight = FrameGetScreenSize().y;
    s_editOs.imeSetCaretRect(int(a.x / p), int((rootHeight - a.y) / p), int(b.x / p),
                             int(std::lround((rootHeight - b.y) / p)));
}

// Decides the scroll offset, then emits the text, selection, caret and indicator. It leaves
// m_size, m_client, m_scroll and m_caretPos behind for HitTest and PlaceImeWindows, which work
// from the last layout.
void CCtlEdit::Layout(const FramePaintDoneMsg& done) {
    m_size = {done.width, done.height};
    m_client = done.client;
    EditDisplay d;
    BuildDisplay(&d);
    float lh = FrameGetFontHeight(m_frameId);
    // Width kept free at the left for the input method indicator; 0 while the input method is
    // inactive.
    float r = m_imeActive ? 1.2f * lh : 0;
    float w = done.width;
    TArray<FrameTextLine> lines(4);
    FrameTextParams params{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &lines, nullptr, nullptr};
    float total = FrameMeasureText(m_frameId, d.text.Ptr(), FRAME_TEXT_ALL, {0, 0, 1e12f, done.height},
                                   FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params)
                      .x;
    // The four positions often coincide, so each width is reused from an earlier one if the index
    // matches. A plain caret needs a single measurement.
    float xPrimary = PrefixWidth(d, d.primaryVisualFocusIndex);
    float xSecondary = d.secondaryVisualFocusIndex == d.primaryVisualFocusIndex ? xPrimary : PrefixWidth(d, d.secondaryVisualFocusIndex);
    float xCaret = d.cursorIndex == d.primaryVisualFocusIndex ? xPrimary : PrefixWidth(d, d.cursorIndex);
    float xSelection = d.selectionIndex == d.cursorIndex ? xCaret : PrefixWidth(d, d.selectionIndex);
    float s = m_scroll;
    // Text that fits is not scrolled and simply starts after the indicator strip.
    if (w - r > total) {
        s = r;
    } else {
        // Scrolls in steps of 80 so the text does not shift with each character. With w = 200, r =
        // 0, s = 0 and x = 250, the overshoot of 50 rounds up to one step: s becomes -80 and the
        // position shows at 170.
        auto bring = [&](float x, bool up) {
            if (s + x > w) {
                s -= std::ceil((s + x - w) / 80) * 80;
            } else if (s + x < r) {
                float steps = (r - s - x) / 80;
                // Going back, up decides whether a part step counts. With s = -80, r = 0 and x =
                // 50, the need is 30 / 80: rounded up it restores s to 0, rounded down it changes
                // nothing.
                s += (up ? std::ceil(steps) : std::floor(steps)) * 80;
            }
        };
        bring(xSecondary, false);
        // Brought in last so that the primary position wins when both do not fit.
        bring(xPrimary, true);
        // Leaves no gap after the end of the text: with w = 200 and total = 260, s is at least
        // -60. The next test keeps the start from moving right of r.
        s = std::max(s, w - total);
        if (s >= r)
            s = r;
    }
    m_scroll = s;
    Rect2f textRect{s, 0, w, done.height};
    // Drawing goes through a message, which Message answers with FrameContentAddTextEx. A handler
    // could destroy the frame, so its validity is tested before going on.
    FrameSendTextMessage(m_frameId, CTL_EDIT_MSG_DRAW_TEXT, d.text.Ptr(), FRAME_TEXT_ALL, &textRect,
                         FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER, 0, 0, nullptr, nullptr);
    if (!FrameIsValid(m_frameId))
        return;
    if (d.cursorIndex != d.selectionIndex) {
        float x0 = std::max(0.0f, s + std::min(xCaret, xSelection));
        float x1 = std::min(w, s + std::max(xCaret, xSelection));
        Paint(13, {x0, 0, x1, done.height},
              d.blinkSelection ? CTL_EDIT_CARET_LAYER : CTL_EDIT_SELECTION_LAYER);
    }
    float p = FrameGetPixelSize();
    if (d.showCaret) {
        // The caret is two pixels wide, centred on the character boundary. At the edge of the
        // frame it is moved one pixel inwards so that half of it is not cut off.
        float x = s + xCaret;
        Rect2f caret{x - p, 0, x + p, done.height};
        if (caret.x0 < done.frame.x0) {
            caret.x0 += p;
            caret.x1 += p;
        } else if (caret.x1 > done.frame.x1) {
            caret.x0 -= p;
            caret.x1 -= p;
        }
        Paint(1, caret, CTL_EDIT_CARET_LAYER);
    }
    if (m_imeActive) {
        // A square as high as the font but at least 16 pixels, centred vertically.
        float side = std::max(16 * p, lh);
        float mid = (done.frame.y1 - done.frame.y0) / 2;
        Paint(12, {done.client.x0 + 1, mid - side / 2, done.client.x0 + 1 + side, mid + side / 2},
              CTL_EDIT_INDICATOR_LAYER);
    }
    // Must be stored before PlaceImeWindows, which positions its windows from it.
    m_caretPos = {s + xCaret, 0};
    if (m_imeActive)
        PlaceImeWindows();
    PaintClassesAndClauses(d, lines, {s, 0});
}

// Moves cursorIndex to the character boundary nearest to the point and leaves selectionIndex to
// the caller. It uses the scroll offset of the last layout.
bool CCtlEdit::HitTest(Coord2f point) {
    float x = point.x - m_scroll;
    if (PlaceholderShown() || x <= 0) {
        cursorIndex = 0;
        return true;
    }
    FrameInsets insets = FrameGetInsets(m_frameId);
    if (x > m_size.x - insets.left - insets.right) {
        cursorIndex = Length();
        return true;
    }
    // Measures the displayed string rather than m_text, so a click in a password edit is matched
    // against the asterisks.
    EditDisplay d;
    BuildDisplay(&d);
    FrameTextHit hit{{x, 0}, 0, 0, 0};
    FrameTextParams params{FRAME_TEXT_PARAM_HIT, nullptr, nullptr, nullptr, nullptr, &hit};
    FrameMeasureText(m_frameId, d.text.Ptr(), FRAME_TEXT_ALL, {0, 0, 1e12f, 1e6f}, FRAME_TEXT_SINGLE_LINE,
                     FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params);
    uint32_t index = hit.index;
    // Picks the nearer side of the character that was hit. For one spanning 10 to 18 and x = 15,
    // the distances are 5 and 3, so the cursor goes after it.
    if (hit.right > hit.left && x - hit.left > hit.right - x)
        ++index;
    cursorIndex = std::min(index, Length());
    return true;
}

// ---- Input method, focus and the caps-lock indicator ----

void CCtlEdit::ShowCapsIndicator() {
    if (!(m_style & CTL_EDIT_STYLE_PASSWORD))
        return;
    if (!s_editOs.capsLockToggled()) {
        FadeCapsIndicator(false);
        return;
    }
    // The child is created on first use, and only if a handler of the message supplies a creation
    // parameter. Without one there is no indicator.
    FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS);
    if (!child) {
        CtlEditCapsIndicator answer{nullptr, nullptr};
        FrameSendMessage(m_frameId, CTL_EDIT_MSG_GET_CAPS_INDICATOR, nullptr, &answer);
        if (!answer.createParam || !FrameIsValid(m_frameId))
            return;
        child = FrameCreate(m_frameId, 0x120, CTL_EDIT_CHILD_CAPS, CtlTextProc, answer.createParam,
                            nullptr);
        if (!FrameIsValid(child))
            return;
        if (answer.extraProc)
            FrameAddClass(child, answer.extraProc, uint32_t(0));
        // Starts fully transparent so that the fade below brings it in from nothing.
        FrameSetOpacity(child, 0);
        PlaceCapsIndicator();
    }
    FrameFadeOpacity(child, 0, 1, 0.15f, 0);
}

void CCtlEdit::FadeCapsIndicator(bool) {
    if (FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS))
        FrameFadeOpacity(child, 1, 0, 0.15f, 1);
}

void CCtlEdit::PlaceCapsIndicator() {
    FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CAPS);
    if (!child)
        return;
    Coord2f size = FrameMeasure(child, {200, 0});
    FrameSetRect(child, {m_client.x0 - size.x - 16, m_client.y0 - size.y}, size);
}

void CCtlEdit::SetImeState(uint32_t value) {
    EventImeStateMsg state{m_imeKind, value, EventGetImeLanguage()};
    EventSetImeState(&state);
}

// Closes the input method for this edit and removes its child windows. m_imeOpen makes a second
// call return at once. Destruction passes false for notify, so the parent is not told of a change
// in a frame that is going away.
void CCtlEdit::EndComposition(bool notify) {
    if (!m_imeOpen)
        return;
    if (m_compositionLength) {
        ICtlEditWindowCommand(DDI_WINDOW_IME_CANCEL);
        m_clauses.SetCount(0);
        m_compositionLength = 0;
    }
    if (FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_CANDIDATES))
        FrameDestroy(child);
    ICtlEditWindowCommand(DDI_WINDOW_IME_CLOSE_CANDIDATES);
    if (FrameId child = FrameGetChild(m_frameId, CTL_EDIT_CHILD_READING))
        FrameDestroy(child);
    m_imeOpen = 0;
    ICtlEditWindowCommand(DDI_WINDOW_IME_OFF);
    SetImeState(0);
    Redraw();
    if (notify)
        FrameNotifyParent(m_frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

// Handles gaining and losing focus, and returns false if a notification destroyed the frame.
bool CCtlEdit::Focus(bool gained) {
    FrameId id = m_frameId;
    if (gained) {
        s_editFocus = id;
        ShowCapsIndicator();
        if (!readOnly && !(m_style & CTL_EDIT_STYLE_KEEP_SELECTION)) {
            // Focus selects the whole text, with the cursor at the end, unless the edit is
            // read-only or keeps its selection.
            selectionIndex = 0;
            cursorIndex = Length();
        }
        Redraw();
        FrameNotifyParent(id, CTL_EDIT_NOTIFY_FOCUS_GAINED, nullptr, nullptr);
        if (!FrameIsValid(id))
            return false;
        // Runs after the parent has been notified, so text the parent sets in response is already
        // in place when the input method receives it.
        if (m_style & CTL_EDIT_STYLE_ENABLE_IME) {
            if (!m_imeOpen) {
                m_imeOpen = 1;
                ICtlEditWindowCommand(DDI_WINDOW_IME_ON);
                SetImeState(5);
            }
            TellImeText();
        }
        if (s_editOsk) {
            FrameId root = FrameGetId(FrameGetRoot());
            Coord2f a = FrameMapPoint(id, {0, 0}, root);
            Coord2f b = FrameMapPoint(id, m_size, root);
            float p = FrameGetPixelSize();
            // Rounded outwards to whole pixels. With a pixel size of 0.5, a low edge of 3.3
            // becomes 3.0 and a high edge of 7.1 becomes 7.5.
            float rect[4] = {std::floor(a.x / p) * p, std::floor(a.y / p) * p,
                             std::ceil(b.x / p) * p, std::ceil(b.y / p) * p};
            OsInputOskShow(rect);
        }
        return true;
    }
    // Another edit may already have taken the focus, and its id must not be wiped.
    if (s_editFocus == id)
        s_editFocus = 0;
    if (m_style & CTL_EDIT_STYLE_PASSWORD)
        FadeCapsIndicator(false);
    EndComposition(true);
    if (!FrameIsValid(id))
        return false;
    if (!(m_style & CTL_EDIT_STYLE_KEEP_SELECTION))
        selectionIndex = cursorIndex;
    Redraw();
    FrameNotifyParent(id, CTL_EDIT_NOTIFY_FOCUS_LOST, nullptr, nullptr);
    return FrameIsValid(id);
}

// Forwards a record to the candidate or reading window and creates that window first if needed.
// The default procedures are filled in before the message is sent, so a handler can replace any of
// them.
void CCtlEdit::ImeChild(int32_t code, const void* record) {
    FrameId child = FrameGetChild(m_frameId, code);
    if (!child) {
        CtlEditChildProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
        FrameSendMessage(m_frameId, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
        FrameProc proc = code == CTL_EDIT_CHILD_CANDIDATES ? procs.candidates : procs.reading;
        if (!proc || !FrameIsValid(m_frameId))
            return;
        child = FrameCreate(m_frameId, 0x120, code, proc, nullptr, nullptr);
        if (!FrameIsValid(child))
            return;
    }
    FrameSendMessage(child, FRAME_MSG_EX, record, nullptr);
}

// Replaces the entire text, both indices and the clauses with what the record carries, rather than
// merging it in. Records are ignored while the edit is read-only or the input method is inactive.
void CCtlEdit::Composition(const FrameImeCompositionMsg& msg) {
    if (readOnly || !m_imeActive)
        return;
    // The record is outside input: its counts are held to what it carries.
    uint32_t length = 0, limit = msg.string ? msg.length : 0;
    while (length < limit && msg.string[length])
        ++length;
    length = std::min(length, CTL_EDIT_MAX_CHARS * 2u);
    m_text.SetCount(0);
    m_text.Add(msg.string, length);
    m_text.Add(u'\0');
    cursorIndex = std::min(msg.words[0], length);
    selectionIndex = std::min(msg.words[1], length);
    m_compositionLength = std::min(msg.words[3], length);
    m_targetFlag = msg.words[4];
    m_clauses.SetCount(0);
    if (msg.attributes) {
        auto bytes = static_cast<const uint8_t*>(msg.attributes);
        uint32_t count = std::min(msg.attributeCount, length + 1);
        for (uint32_t i = 0; i < count; ++i) {
            EditClause clause;
            // Copied out because the attribute data is a plain byte block with no promised
            // alignment.
            MemCopy(&clause, bytes + i * sizeof(clause), sizeof(clause));
            // After these two lines first <= term <= length holds, so each clause describes an
            // ordered range within the text.
            clause.term = std::min(clause.term, length);
            clause.first = std::min(clause.first, clause.term);
            m_clauses.Add(clause);
        }
    }
    // The text came from the input method, so it is sent back only if Validate filtered or cut it.
    Validate(false, false);
    Redraw();
    FrameNotifyParent(m_frameId, CTL_EDIT_NOTIFY_CHANGED, nullptr, nullptr);
}

// ---- Placeholder, classes and the rest of the messages ----

void CCtlEdit::SetPlaceholder(const char16_t* coded) {
    // Keeps the coded string and asks for its decoding; with m_mark at -1 nothing is shown until
    // the answer arrives. A null or empty string removes the placeholder.
    m_placeholder.SetCount(0);
    m_mark = -1;
    if (!coded || !*coded) {
        Redraw();
        return;
    }
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    uint32_t n = 0;
    while (coded[n])
        ++n;
    m_placeholder.Add(coded, n);
    m_placeholder.Add(u'\0');
    // Requested only once the coded string is stored, because PlaceholderDecoded ignores an answer
    // while m_placeholder is empty.
    FrameDecodeText(m_frameId, coded, 0);
}

// Appends the decoded text behind the coded one. For a coded string of 2 characters and its
// terminator, m_mark becomes 3. A later answer first cuts the array back to that mark, so decoded
// texts do not pile up.
void CCtlEdit::PlaceholderDecoded(const char16_t* text) {
    if (!m_placeholder.Count())
        return;
    if (m_mark >= 0)
        m_placeholder.SetCount(uint32_t(m_mark));
    m_mark = int32_t(m_placeholder.Count());
    uint32_t n = 0;
    while (text && text[n])
        ++n;
    m_placeholder.Add(text, n);
    m_placeholder.Add(u'\0');
    if (m_text.Count() == 1)
        Redraw();
}

// Drops the decoded part and requests it again from the coded string, which still begins at index
// 0.
void CCtlEdit::LanguageChanged() {
    if (!m_placeholder.Count())
        return;
    if (m_mark >= 0)
        m_placeholder.SetCount(uint32_t(m_mark));
    m_mark = -1;
    FrameDecodeText(m_frameId, m_placeholder.Ptr(), 0);
}

// An unchanged set returns early and keeps the drawn content. A count without an array is treated
// as empty.
void CCtlEdit::SetClasses(uint32_t count, const uint32_t* classes) {
    if (count && !classes)
        count = 0;
    if (count == m_classes.Count() &&
        std::equal(classes, classes + count, m_classes.Ptr()))
        return;
    m_classes.SetCount(0);
    m_classes.Add(classes, count);
    // Only the content is cleared, since class fills do not affect the measured size.
    FrameContentClear(m_frameId);
}

// The count includes the terminator, so 5 allows 4 characters. A text that is already longer is
// cut right away.
void CCtlEdit::SetMaxChars(uint32_t count) {
    ASSERT_MSG(count >= 1, "charCount >= 1");
    m_maxCharCount = std::min(count, CTL_EDIT_MAX_CHARS);
    if (m_text.Count() > m_maxCharCount) {
        Validate(false, true);
        Redraw();
    }
}

// Returns false when the frame was destroyed, and sets stop when the message needs no default
// handling. Messages that take a number carry it in the param pointer, read here as word.
bool CCtlEdit::Message(const FrameMsgHdr* hdr, const void* param, void* result, bool* stop) {
    FrameId id = m_frameId;
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    // Taken from each message, so a style changed after creation takes effect.
    m_style = hdr->style;
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        ASSERT_MSG(paint->first != 2, "kind != 2");
        Rect2f rect = paint->rect;
        if (paint->first == 0)
            rect = {rect.x0 + 1, rect.y0 + 1, rect.x1 - 1, rect.y1 - 1};
        uint32_t color = CtlEditPaintColor(paint->first, Focused() && !readOnly);
        if (color) {
            HGrMaterial material = GrMaterialCreateColorEx(color, 992, 0);
            FrameContentAddMaterial(id, rect, material, {1, 1}, {0, 0}, paint->layer, paint->modelOut);
            HandleClose(material);
        }
        *stop = true;
        return true;
    }
    case FRAME_MSG_PAINT_DONE:
        Layout(*static_cast<const FramePaintDoneMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_CREATED:
        OnCreated();
        return FrameIsValid(id);
    case FRAME_MSG_CHAR:
        Type(char16_t(static_cast<const FrameCharMsg*>(param)->ch & 0xFFFF));
        return FrameIsValid(id);
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "param");
        *static_cast<FrameInsets*>(result) = {4, 4, 4, 4};
        return true;
    case FRAME_MSG_IME_CANDIDATE_UPDATE:
        // An update goes only to an existing window; unlike the open message it does not create
        // one.
        if (FrameId child = FrameGetChild(id, CTL_EDIT_CHILD_CANDIDATES))
            FrameSendMessage(child, FRAME_MSG_EX, param, nullptr);
        return FrameIsValid(id);
    case FRAME_MSG_IME_CANDIDATE_CLOSE:
    case FRAME_MSG_IME_READING_CLOSE: {
        int32_t code = hdr->msgId == FRAME_MSG_IME_CANDIDATE_CLOSE ? CTL_EDIT_CHILD_CANDIDATES
                                                                  : CTL_EDIT_CHILD_READING;
        if (FrameId child = FrameGetChild(id, code))
            FrameDestroy(child);
        return FrameIsValid(id);
    }
    case FRAME_MSG_IME_CANDIDATE_OPEN:
        ImeChild(CTL_EDIT_CHILD_CANDIDATES, param);
        return FrameIsValid(id);
    case FRAME_MSG_IME_READING:
        ImeChild(CTL_EDIT_CHILD_READING, param);
        return FrameIsValid(id);
    case FRAME_MSG_IME_STATE: {
        auto state = static_cast<const FrameImeStateMsg*>(param);
        if (state->kind != m_imeKind || state->mode != m_imeActive) {
            m_imeKind = state->kind;
            m_imeActive = state->mode;
            // An active input method reserves the strip for its indicator, so a change of state
            // needs a new layout.
            Redraw();
        }
        return true;
    }
    case FRAME_MSG_IME_COMPOSITION_CURSOR: {
        auto cursor = static_cast<const FrameImeCursorMsg*>(param);
        uint32_t length = Length();
        cursorIndex = std::min(cursor->words[0], length);
        // Chooses whichever word differs from the cursor. Words 4, 2, 4 select from 2 to 4, and
        // words 4, 4, 7 select from 4 to 7.
        uint32_t other = cursor->words[2] == cursor->words[0] ? cursor->words[1] : cursor->words[2];
        selectionIndex = std::min(other, length);
        Redraw();
        return true;
    }
    case FRAME_MSG_IME_COMPOSITION:
        Composition(*static_cast<const FrameImeCompositionMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_KEY_DOWN:
        return KeyDown(*static_cast<const FrameKeyMsg*>(param));
    case FRAME_MSG_KEY_FOCUS:
        *stop = true;
        if (!Focus(word != 0))
            return false;
        // Called from here so that it runs after Focus; stop keeps CtlEditProc from calling it
        // again.
        FrameDefProc(hdr, word ? param : nullptr, result);
        return true;
    case FRAME_MSG_MOUSE_DOWN:
        MouseDown(*static_cast<const FrameMouseMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_MOUSE_MOVE:
        MouseMove(*static_cast<const FrameMouseMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_MOUSE_WHEEL:
        Wheel(static_cast<const FrameMouseMsg*>(param)->button);
        return FrameIsValid(id);
    case FRAME_MSG_NOTIFY:
        OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        return FrameIsValid(id);
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        m_client = {0, 0, resized->clientWidth, resized->clientHeight};
        m_client = {-resized->x0, -resized->y0, -resized->x0 + resized->clientWidth,
                    -resized->y0 + resized->clientHeight};
        PlaceCapsIndicator();
        if (m_imeActive)
            PlaceImeWindows();
        return FrameIsValid(id);
    }
    case FRAME_MSG_MEASURE: {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        EditDisplay d;
        BuildDisplay(&d);
        if (d.text.Count() == 1) {
            // With nothing to display, the edit still asks for a square one font height in size,
            // so it does not collapse.
            float lh = FrameGetFontHeight(id);
            *measure->desired = {lh, lh};
        } else {
            *measure->desired = FrameMeasureText(id, d.text.Ptr(), FRAME_TEXT_ALL,
                                                 {0, 0, measure->availWidth, measure->availHeight},
                                                 FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                                                 nullptr);
        }
        return true;
    }
    case FRAME_MSG_TEXT_STYLE:
        Redraw();
        return true;
    case FRAME_MSG_TEXT_DECODED: {
        auto decoded = static_cast<const FrameTextDecodedMsg*>(param);
        // 0 is the value passed to FrameDecodeText for the placeholder.
        if (decoded->userValue == 0)
            PlaceholderDecoded(decoded->text);
        return true;
    }
    case FRAME_MSG_LANGUAGE_CHANGED:
        LanguageChanged();
        return true;
    case CTL_EDIT_MSG_GET_READ_ONLY:
        ASSERT_MSG(result, "readOnly");
        *static_cast<uintptr_t*>(result) = readOnly;
        *stop = true;
        return true;
    case CTL_EDIT_MSG_GET_TEXT: {
        auto buffer = static_cast<char16_t*>(result);
        ASSERT_MSG(buffer && word, "text");
        uint32_t length = Length();
        // The multiword filter lets one trailing space stay while typing, so it is left out of the
        // text handed to callers. The length message does the same, which keeps the two answers in
        // step.
        if ((m_style & CTL_EDIT_STYLE_MULTIWORD) && length && CtlEditIsSpace(m_text[length - 1]))
            --length;
        // word is the buffer capacity including the terminator: a capacity of 4 turns "hello" into
        // "hel".
        uint32_t n = uint32_t(std::min<uintptr_t>(length, word - 1));
        MemCopy(buffer, m_text.Ptr(), n * sizeof(char16_t));
        buffer[n] = 0;
        *stop = true;
        return true;
    }
    case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
        ASSERT_MSG(result, "textLen");
        ASSERT_MSG(m_text.Count(), "m_text.Count()");
        uint32_t length = Length();
        if ((m_style & CTL_EDIT_STYLE_MULTIWORD) && length && CtlEditIsSpace(m_text[length - 1]))
            --length;
        *static_cast<uintptr_t*>(result) = length;
        *stop = true;
        return true;
    }
    case CTL_EDIT_MSG_SET_CLASSES: {
        auto pair = static_cast<const CtlPairMsg*>(param);
        ASSERT_MSG(pair, "param");
        SetClasses(uint32_t(pair->first), reinterpret_cast<const uint32_t*>(pair->second));
        *stop = true;
        return true;
    }
    case CTL_EDIT_MSG_SET_MAX_CHARS:
        // Clamped before the conversion, so a value wider than 32 bits does not wrap to a small
        // one.
        SetMaxChars(uint32_t(std::min<uintptr_t>(word, CTL_EDIT_MAX_CHARS)));
        *stop = true;
        return true;
    case CTL_EDIT_MSG_SET_READ_ONLY:
        // Composition ignores records once readOnly is set, so completion is requested first.
        CompleteComposition();
        readOnly = word != 0;
        Redraw();
        *stop = true;
        return true;
    case CTL_EDIT_MSG_SET_PLACEHOLDER:
        SetPlaceholder(static_cast<const char16_t*>(param));
        *stop = true;
        return true;
    case CTL_EDIT_MSG_SET_SELECTION: {
        auto pair = static_cast<const CtlPairMsg*>(param);
        ASSERT_MSG(pair, "param");
        // Either position may equal the length, because Count() includes the terminator.
        ASSERT_MSG(pair->first < m_text.Count(), "selection.cursorIndex < m_text.Count()");
        ASSERT_MSG(pair->second < m_text.Count(), "selection.selectionTermIndex < m_text.Count()");
        cursorIndex = uint32_t(pair->first);
        selectionIndex = uint32_t(pair->second);
        Redraw();
        if (ImeFocused())
            TellImeSelection();
        *stop = true;
        return true;
    }
    case CTL_EDIT_MSG_SET_TEXT:
        ASSERT_MSG(param, "text");
        SetText(static_cast<const char16_t*>(param));
        *stop = true;
        return true;
    case CTL_EDIT_MSG_DRAW_TEXT:
        FrameContentAddTextEx(id, static_cast<const FrameTextRequest*>(param));
        *stop = true;
        return true;
    default:
        return true;
    }
}

// ---- The procedure ----

namespace {

CCtlEdit* ICtlEditGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CCtlEdit*>(*hdr->param) : nullptr;
}

} // namespace

// Entry point for the frame system. It checks the style combination on the class query, creates
// and destroys the object, and passes the remaining messages to it. A message that finds no object
// goes straight to the default procedure.
int CtlEditProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        uint32_t styles = *query->style;
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                   "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & CTL_EDIT_STYLE_PASSWORD) )");
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) &&
                     !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                   "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & (CTL_EDIT_STYLE_ALPHA | "
                   "CTL_EDIT_STYLE_NUMERIC)) )");
        ASSERT_MSG(!((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                   "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & CTL_EDIT_STYLE_NO_WHITESPACE) )");
        *query->baseProc = CtlDefProc;
        *query->style |= CTL_STYLE_TABSTOP;
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!ICtlEditGet(hdr), "!obj");
        CCtlEdit* edit;
        if (hdr->style & CTL_EDIT_STYLE_MULTILINE)
            edit = new (MemAlloc(sizeof(CCtlEditMl), 0, __FILE__)) CCtlEditMl(hdr->frameId, hdr->style);
        else
            edit = new (MemAlloc(sizeof(CCtlEdit), 0, __FILE__)) CCtlEdit(hdr->frameId, hdr->style);
        *hdr->param = edit;
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY: {
        CCtlEdit* edit = ICtlEditGet(hdr);
        ASSERT_MSG(edit, "obj");
        // Done while the frame still exists, because it destroys child windows and sends commands
        // for this frame.
        edit->EndComposition(false);
        if (s_editFocus == hdr->frameId)
            s_editFocus = 0;
        // The object was built with placement new in memory from MemAlloc, so it is destroyed
        // explicitly and released with MemFree rather than delete.
        edit->~CCtlEdit();
        MemFree(edit);
        *hdr->param = nullptr;
        return FrameDefProc(hdr, param, result);
    }
    default:
        break;
    }
    if (CCtlEdit* edit = ICtlEditGet(hdr)) {
        bool stop = false;
        // When Message returns false the object may already be gone, so neither edit nor the frame
        // is touched after that.
        if (!edit->Message(hdr, param, result, &stop) || stop)
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

void CtlEditGetText(FrameId frameId, uint32_t chars, char16_t* buffer) {
    ASSERT_MSG(buffer && chars, "text");
    // Leaves an empty string in the buffer if the frame does not answer the message.
    buffer[0] = 0;
    FrameSendMessage(frameId, CTL_EDIT_MSG_GET_TEXT, reinterpret_cast<const void*>(uintptr_t(chars)),
                     buffer);
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERT_MSG(text, "text");
    FrameSendMessage(frameId, CTL_EDIT_MSG_SET_TEXT, text, nullptr);
}

void CtlEditEnableOnScreenKeyboard(bool enable) {
    s_editOsk = enable;
}

void CtlEditTestSetOsProcs(const CtlEditOsProcs* procs) {
    // Starts from the platform table each time, so replacements from an earlier call do not
    // linger. A null table restores everything, and a null entry keeps the platform function.
    s_editOs = s_editPlatform;
    if (!procs)
        return;
    if (procs->clipboardGet)
        s_editOs.clipboardGet = procs->clipboardGet;
    if (procs->clipboardSet)
        s_editOs.clipboardSet = procs->clipboardSet;
    if (procs->imeSetText)
        s_editOs.imeSetText = procs->imeSetText;
    if (procs->imeSetSelection)
        s_editOs.imeSetSelection = procs->imeSetSelection;
    if (procs->imeSetCaretRect)
        s_editOs.imeSetCaretRect = procs->imeSetCaretRect;
    if (procs->capsLockToggled)
        s_editOs.capsLockToggled = procs->capsLockToggled;
}

// Reading also resets the counter, so each call covers the measurements since the previous one.
uint32_t CtlEditTestTakeMeasureCount() {
    uint32_t count = s_editPrefixMeasures;
    s_editPrefixMeasures = 0;
    return count;
}
