/*
 * Lays out, scrolls and edits text that spans several lines in an edit box. Layout is the centre:
 * it breaks the display text into lines, picks the first one to show, and stores character ranges
 * for the page shown and for the pages a scroll step away. The wheel, scroll bar and key handlers
 * do not break the text again; they copy one of those ranges into m_displayedChars, or set
 * m_pendingFirst or m_centreCaret, and ask for a redraw. The next Layout turns that request back
 * into lines. The ranges therefore describe the last Layout, and SetText resets them.
 */
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"

#include <algorithm>

namespace {

// Characters laid out per line for one layout of the multi-line box.
struct EditMlLines {
    // Each entry's start points into the text given to FrameMeasureText. Base must be set to the
    // beginning of the display text before Start is used, and that text has to outlive the
    // entries.
    TArray<FrameTextLine> lines{32};
    const char16_t* base = nullptr;
    uint32_t Start(uint32_t i) const { return uint32_t(lines[i].start - base); }
    uint32_t Taken(uint32_t i) const { return lines[i].taken; }
    uint32_t End(uint32_t i) const { return Start(i) + Taken(i); }
    // The last line starting at or before the index.
    uint32_t LineOf(uint32_t index) const {
        uint32_t found = 0;
        for (uint32_t i = 0; i < lines.Count() && Start(i) <= index; ++i)
            found = i;
        return found;
    }
};

// Whether n lines of height lh with gaps of 2 pixels fit in h.
bool IEditMlFit(uint32_t n, float lh, float p, float h) {
    // The zero test also keeps n - 1 from wrapping. With lh 16 and p 1, three lines need 3 * 16 +
    // 2 * 2 = 52, so they fit in 52 but not in 51.
    return !n || float(n) * lh + float(n - 1) * 2 * p <= h;
}

// Any range handed out keeps min <= max.
EditRange IEditMlRange(int64_t min, int64_t max) {
    // Signed 64-bit input lets callers subtract line lengths without wrapping. The pair -3, -5
    // becomes {0, 0} and 7, 4 becomes {7, 7}; min is settled first because max is raised to it.
    min = std::max<int64_t>(min, 0);
    max = std::max(max, min);
    return {uint32_t(min), uint32_t(max)};
}

} // namespace

CCtlEditMl::CCtlEditMl(FrameId frameId, uint32_t style) : CCtlEdit(frameId, style) {}

void CCtlEditMl::OnCreated() {
    // These procs are defaults that a handler of the message may replace. It may also destroy the
    // frame, hence the validity test before the child is made.
    CtlEditChildProcs procs{CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMessage(m_frameId, CTL_EDIT_MSG_GET_CHILD_PROCS, nullptr, &procs);
    if (!FrameIsValid(m_frameId))
        return;
    // The bar is created even when the style asks for none, because Layout asserts that this child
    // exists. Hiding it is enough, as Layout reserves width only for a visible bar.
    FrameId bar = FrameCreate(m_frameId, 0, CTL_EDIT_CHILD_SCROLL, procs.scroll ? procs.scroll : CtlScrollProc,
                              nullptr, nullptr);
    if (FrameIsValid(bar) && (m_style & CTL_EDIT_STYLE_NO_SCROLLBAR))
        FrameShow(bar, false);
    FrameAddAnchor(m_frameId, CTL_EDIT_CHILD_SCROLL, 0xA00, 0);
    FrameSetMouseInputMask(m_frameId, FRAME_MOUSE_MASK_WHEEL, 0);
    FrameSetChildOffset(m_frameId, {0, 0});
}

void CCtlEditMl::SetText(const char16_t* text) {
    CCtlEdit::SetText(text);
    // The stored ranges count characters of the old text, so they go back to {0, 0} until the next
    // Layout, and a scroll position still waiting in m_pendingFirst is dropped with them.
    cursorIndex = selectionIndex = 0;
    m_displayedChars = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_centred = {0, 0};
    m_current = m_previous = m_next = {0, 0};
    m_pendingFirst = -1;
    m_preferredX = 0;
    if (ImeFocused())
        TellImeSelection();
}

void CCtlEditMl::ShowRange(const EditRange& range) {
    // At either end of the text Layout stores the shown range itself as the line range, so
    // scrolling further stops here without a redraw. Of a new range, the next Layout uses only min
    // to find the first line and works out max afresh.
    if (range.min == m_displayedChars.min && range.max == m_displayedChars.max)
        return;
    m_displayedChars = range;
    Redraw();
}

void CCtlEditMl::CentreCaret() {
    // The stored page may be out of date after an edit. It serves until the next Layout, where the
    // flag has the page rebuilt around the caret.
    m_displayedChars = m_centred;
    m_centreCaret = true;
    Redraw();
}

void CCtlEditMl::Wheel(int32_t delta) {
    ShowRange(delta < 0 ? m_lineDown : m_lineUp);
}

void CCtlEditMl::OnNotify(const FrameNotifyMsg& msg) {
    if (msg.childCode != CTL_EDIT_CHILD_SCROLL)
        return;
    switch (msg.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD:
        ShowRange(m_lineDown);
        break;
    case CTL_SCROLL_NOTIFY_LINE_BACK:
        ShowRange(m_lineUp);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
        ShowRange(m_pageDown);
        break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK:
        ShowRange(m_pageUp);
        break;
    // The data pointer itself carries the line number. It is only stored, since the line breaks
    // are known inside Layout, which also limits it to the last full page.
    case CTL_SCROLL_NOTIFY_POS: {
        intptr_t line = reinterpret_cast<intptr_t>(msg.data);
        ASSERT_MSG(0 <= int32_t(line), "0<=(int)msg.notifyData");
        m_pendingFirst = int32_t(line);
        Redraw();
        break;
    }
    default:
        break;
    }
}

// The text is measured twice: first all of it, to count the lines and choose the page, then that
// page alone inside m_area, to get the boxes that selection and caret are painted from.
void CCtlEditMl::Layout(const FramePaintDoneMsg& done) {
    FrameId id = m_frameId;
    m_size = {done.width, done.height};
    m_client = done.client;
    EditDisplay d;
    BuildDisplay(&d);
    // Count includes the terminator, so the last valid caret index is one less.
    uint32_t length = d.text.Count() - 1;
    float lh = FrameGetFontHeight(id);
    float p = FrameGetPixelSize();
    float r = m_imeActive ? 1.2f * lh : 0;
    m_area = {std::min(r, done.width), 0, done.width, done.height};
    FrameId bar = FrameGetChild(id, CTL_EDIT_CHILD_SCROLL);
    ASSERT_MSG(bar, "scrollFrameId");
    if (!(FrameGetStyle(bar) & FRAME_STYLE_HIDDEN)) {
        Coord2f size = FrameMeasure(bar, {0, done.height});
        // A visible bar takes its width plus a quarter of the line height. The max keeps x1 from
        // falling left of x0 in a very narrow box.
        m_area.x1 = std::max(m_area.x0, m_area.x1 - size.x - lh / 4);
    }
    float h = m_area.y1 - m_area.y0;
    EditMlLines all;
    all.base = d.text.Ptr();
    FrameTextParams params{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &all.lines, nullptr, nullptr};
    // The huge height keeps lines from being cut off at the bottom, so the count covers the whole
    // text.
    FrameMeasureText(id, d.text.Ptr(), FRAME_TEXT_ALL, {0, 0, m_area.x1 - m_area.x0, 4000000.0f}, 0,
                     FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params);
    uint32_t count = all.lines.Count();
    uint32_t first = 0, taken = count;
    if (IEditMlFit(count, lh, p, h)) {
        CtlSetMsg78(bar, count);
        // An empty box has no line: the range stays {0, 0}.
        CtlRangeMsg range{0, std::max(int32_t(count) - 1, 0)};
        CtlSetMsg80(bar, reinterpret_cast<uintptr_t>(&range));
        m_displayedChars = m_lineUp = m_lineDown = m_pageUp = m_pageDown = m_centred = {0, length};
        m_pendingFirst = -1;
    } else {
        uint32_t last = count - 1, lastPage = last;
        while (lastPage > 0 && IEditMlFit(count - lastPage + 1, lh, p, h))
            --lastPage;
        CtlSetMsg78(bar, 1);
        CtlRangeMsg range{0, int32_t(lastPage)};
        CtlSetMsg80(bar, reinterpret_cast<uintptr_t>(&range));
        // A scroll position goes before a request to centre; without either, the page stays at the
        // line that holds the old min.
        if (m_pendingFirst >= 0) {
            first = std::min(uint32_t(m_pendingFirst), last);
            m_pendingFirst = -1;
        } else if (m_centreCaret) {
            // A page around the caret's line as it is now, not as the last layout had it.
            uint32_t lo = all.LineOf(d.cursorIndex), hi = lo;
            // hi - lo + 3 is the number of lines after growing by one each way, so a lone caret
            // line asks for room for 3. Growth stops once either end of the text is reached.
            while (lo > 0 && hi + 1 < count && IEditMlFit(hi - lo + 3, lh, p, h)) {
                --lo;
                ++hi;
            }
            first = lo;
        } else {
            first = all.LineOf(m_displayedChars.min);
        }
        if (all.Start(first) > all.Start(lastPage))
            first = lastPage;
        CtlSetMsg79(bar, first);
        // One line is counted even in a box lower than a line, which keeps end - 1 a valid
        // subscript.
        taken = 1;
        while (first + taken < count && IEditMlFit(taken + 1, lh, p, h))
            ++taken;
        uint32_t end = first + taken; // the first line not shown
        m_displayedChars = {all.Start(first), all.End(end - 1)};
        m_lineUp = first > 0 ? IEditMlRange(int64_t(all.Start(first - 1)) + 1,
                                            int64_t(m_displayedChars.max) - all.Taken(end - 1))
                             : m_displayedChars;
        m_lineDown = end < count ? IEditMlRange(int64_t(all.Start(first + 1)) + 1,
                                                int64_t(m_displayedChars.max) + all.Taken(end))
                                 : m_displayedChars;
        if (first > 0) {
            int64_t min = int64_t(all.Start(first)) + 1;
            uint32_t n = 0;
            for (uint32_t k = first; k > 0 && IEditMlFit(n + 1, lh, p, h); --k, ++n)
                min -= all.Taken(k - 1);
            m_pageUp = IEditMlRange(min, all.Start(first));
        } else {
            m_pageUp = m_displayedChars;
        }
        if (end + 1 < count) {
            int64_t e = int64_t(all.Start(end)) + all.Taken(end + 1);
            int64_t max = e;
            for (uint32_t k = end + 1; k < count && IEditMlFit(k - end, lh, p, h); ++k)
                max += all.Taken(k);
            m_pageDown = IEditMlRange(e + 1, max);
        } else {
            m_pageDown = m_displayedChars;
        }
        uint32_t caretLine = all.LineOf(d.cursorIndex);
        uint32_t lo = caretLine, hi = caretLine;
        while (lo > 0 && hi + 1 < count && IEditMlFit(hi - lo + 3, lh, p, h)) {
            --lo;
            ++hi;
        }
        m_centred = {all.Start(lo), all.End(hi)};
    }
    if (!count) {
        m_current = m_previous = m_next = {0, 0};
    } else {
        // The neighbours come from the whole text, so that Down on the last shown line
        // reaches the line below it and scrolls.
        uint32_t caretLine = all.LineOf(d.cursorIndex);
        m_current = {all.Start(caretLine), all.End(caretLine)};
        // On the first line m_previous equals m_current, which is how MoveVertically recognises
        // the top.
        m_previous = caretLine > 0 ? EditRange{all.Start(caretLine - 1), all.End(caretLine - 1)} : m_current;
        m_next = caretLine + 1 < count ? EditRange{all.Start(caretLine + 1), all.End(caretLine + 1)} : m_current;
    }
    // Measured from the left edge of the text, so painting adds m_area.x0. The comparison guards
    // the unsigned subtraction.
    float caretX = LineWidth(d.text.Ptr() + m_current.min, d.cursorIndex >= m_current.min ? d.cursorIndex - m_current.min : 0);
    ASSERT_MSG(m_displayedChars.min <= m_displayedChars.max, "m_displayedChars.min <= m_displayedChars.max");
    ASSERT_MSG(m_displayedChars.max <= d.text.Count(), "m_displayedChars.max <= displayText.Count()");

    // The shown lines laid out again in the text area, top down.
    EditMlLines shown;
    // The page's lines point into the same display text, so with the full text as base their
    // indices compare directly with caret and selection.
    shown.base = d.text.Ptr();
    if (m_displayedChars.max > m_displayedChars.min) {
        FrameTextParams shownParams{FRAME_TEXT_PARAM_LINES, nullptr, nullptr, &shown.lines, nullptr, nullptr};
        FrameMeasureText(id, d.text.Ptr() + m_displayedChars.min, m_displayedChars.max - m_displayedChars.min, m_area, 0,
                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, &shownParams);
        FrameSendTextMessage(id, CTL_EDIT_MSG_DRAW_TEXT, d.text.Ptr() + m_displayedChars.min,
                             m_displayedChars.max - m_displayedChars.min, &m_area, 0, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (d.cursorIndex != d.selectionIndex) {
        // The selection is painted in its own layer, not the classes'.
        uint32_t a = std::min(d.cursorIndex, d.selectionIndex), b = std::max(d.cursorIndex, d.selectionIndex);
        for (uint32_t i = 0; i < shown.lines.Count(); ++i) {
            // For a line with s 10 and e 15, a selection from 12 to 18 starts two characters in
            // and runs to box.x1. A selection that begins exactly at e is skipped unless this is
            // the last shown line.
            uint32_t s = shown.Start(i), e = s + shown.lines[i].drawn;
            if (b <= s || a > e || (a == e && i + 1 < shown.lines.Count()))
                continue;
            const Rect2f& box = shown.lines[i].box;
            float x0 = a > s ? box.x0 + LineWidth(shown.lines[i].start, a - s) : box.x0;
            float x1 = b < e ? box.x0 + LineWidth(shown.lines[i].start, b - s) : box.x1;
            Paint(13, {x0, box.y0, x1, box.y1}, d.blinkSelection ? CTL_EDIT_CARET_LAYER : CTL_EDIT_SELECTION_LAYER);
        }
    }
    // max counts as shown, so a caret right behind the last shown character is still painted.
    bool caretShown = d.cursorIndex >= m_displayedChars.min && d.cursorIndex <= m_displayedChars.max;
    float caretTop = m_area.y1;
    if (caretShown && shown.lines.Count()) {
        uint32_t line = shown.LineOf(d.cursorIndex);
        caretTop = shown.lines[line].box.y1;
        if (d.showCaret) {
            float x = m_area.x0 + caretX;
            Paint(1, {x - 1, shown.lines[line].box.y0, x + 1, caretTop}, CTL_EDIT_CARET_LAYER);
        }
    } else if (caretShown && d.showCaret) {
        Paint(1, {m_area.x0 + caretX - 1, m_area.y1 - lh, m_area.x0 + caretX + 1, m_area.y1},
              CTL_EDIT_CARET_LAYER);
    }
    if (m_imeActive) {
        float side = std::max(16 * p, lh);
        Paint(12, {done.client.x0, done.frame.y1 - side, done.client.x0 + side, done.frame.y1},
              CTL_EDIT_INDICATOR_LAYER);
    }
    m_caretPos = caretShown ? Coord2f{m_area.x0 + caretX, caretTop - lh} : Coord2f{m_area.x0 + caretX, m_area.y0};
    if (m_imeActive)
        PlaceImeWindows();
    PaintClassesAndClauses(d, shown.lines, {0, 0});
    m_centreCaret = false;
    // caretX is known only here, so HitTest and KeyDown just set the flag. MoveVertically does
    // not, so repeated Up or Down keeps its column across short lines.
    if (m_rememberX) {
        m_preferredX = caretX;
        m_rememberX = false;
    }
}

bool CCtlEditMl::HitTest(Coord2f point) {
    EditDisplay d;
    BuildDisplay(&d);
    ASSERT_MSG(m_displayedChars.min <= m_displayedChars.max, "m_displayedChars.min <= m_displayedChars.max");
    // The range comes from the last Layout while the display text is built anew and may be
    // shorter, so both ends are clamped.
    uint32_t shownMax = std::min<uint32_t>(m_displayedChars.max, d.text.Count() - 1);
    uint32_t shownMin = std::min(m_displayedChars.min, shownMax);
    if (PlaceholderShown()) {
        cursorIndex = 0;
    } else if (shownMax > shownMin) {
        FrameTextHit hit{{point.x, point.y}, 0, 0, 0};
        FrameTextParams params{FRAME_TEXT_PARAM_HIT, nullptr, nullptr, nullptr, nullptr, &hit};
        FrameMeasureText(m_frameId, d.text.Ptr() + shownMin, shownMax - shownMin, m_area, 0,
                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params);
        uint32_t index = hit.index;
        // The caret goes to the nearer side of the character: with edges 10 and 18, a click at 15
        // is 5 from the left and 3 from the right, so it lands behind it.
        if (hit.right > hit.left && point.x - hit.left > hit.right - point.x)
            ++index;
        cursorIndex = std::min(shownMin + index, Length());
    }
    m_rememberX = true;
    return true;
}

bool CCtlEditMl::MoveVertically(bool down, bool shift) {
    // Only Up at the very start of the text reports no move. Elsewhere on the first line, Up stays
    // in that line and goes to the preferred column.
    if (!down && m_current.min == m_previous.min && cursorIndex == 0)
        return false;
    const EditRange& line = down ? m_next : m_previous;
    EditDisplay d;
    BuildDisplay(&d);
    uint32_t shown = d.text.Count() - 1;
    uint32_t start = std::min(line.min, shown), end = std::min(line.max, shown);
    // The line's break characters are not a place to stand, but the text's end is.
    uint32_t drawnEnd = end;
    // If a wrapped line "ab " covers {0, 3}, drawnEnd becomes 2, because LineOf would assign index
    // 3 to the following line.
    while (drawnEnd > start && (d.text[drawnEnd - 1] == u'\n' || (drawnEnd < shown && CtlEditIsSpace(d.text[drawnEnd - 1]))))
        --drawnEnd;
    uint32_t index = start;
    if (drawnEnd > start) {
        FrameTextHit hit{{m_preferredX, 0}, 0, 0, 0};
        FrameTextParams params{FRAME_TEXT_PARAM_HIT, nullptr, nullptr, nullptr, nullptr, &hit};
        FrameMeasureText(m_frameId, d.text.Ptr() + start, drawnEnd - start, {0, 0, 1e12f, 1e6f},
                         FRAME_TEXT_SINGLE_LINE, FRAME_TEXT_STYLE_DEFAULT, 0, 0, &params);
        index = start + hit.index;
        if (hit.right > hit.left && m_preferredX - hit.left > hit.right - m_preferredX)
            ++index;
    }
    cursorIndex = std::min(index, Length());
    // One line of scrolling is tried first, as it moves the page least; a caret outside that range
    // gets a page of its own.
    if (cursorIndex < m_displayedChars.min || cursorIndex > m_displayedChars.max) {
        const EditRange& move = down ? m_lineDown : m_lineUp;
        if (cursorIndex >= move.min && cursorIndex <= move.max)
            m_displayedChars = move;
        else
            CentreCaret();
    }
    Collapse(shift);
    return true;
}

bool CCtlEditMl::KeyDown(const FrameKeyMsg& key) {
    FrameId id = m_frameId;
    bool ctrl = key.modifiers & OS_MODIFIER_CTRL, shift = key.modifiers & OS_MODIFIER_SHIFT;
    if (key.modifiers & OS_MODIFIER_ALT)
        return true;
    switch (key.key) {
    case KEY_RETURN:
    case KEY_NUMPAD_ENTER:
        Type(u'\n');
        // Typing and the notification can each end with the frame destroyed; false reports that.
        if (!FrameIsValid(id))
            return false;
        FrameNotifyParent(id, CTL_EDIT_NOTIFY_ENTER, nullptr, nullptr);
        if (!FrameIsValid(id))
            return false;
        Redraw();
        return true;
    case KEY_HOME:
    case KEY_END:
        if (ctrl)
            break;
        if (key.key == KEY_HOME) {
            cursorIndex = m_current.min;
            m_preferredX = 0;
        } else {
            uint32_t end = m_current.max;
            // m_current describes the display text of the last Layout, so end is checked against
            // Length() before m_text is read.
            while (end > m_current.min && end <= Length() && end < Length() + 1 && m_text[end - 1] == u'\n')
                --end;
            cursorIndex = std::min(end, Length());
            // The full width as preferred column makes a following Up or Down aim for the line's
            // end.
            m_preferredX = m_area.x1 - m_area.x0;
        }
        Collapse(shift);
        Redraw();
        if (ImeFocused())
            TellImeSelection();
        return true;
    case KEY_PAGE_DOWN:
    case KEY_PAGE_UP: {
        bool downward = key.key == KEY_PAGE_DOWN;
        if (!downward && cursorIndex == 0)
            return true;
        const EditRange& range = downward ? m_pageDown : m_pageUp;
        cursorIndex = std::min(range.min, Length());
        m_displayedChars = range;
        Collapse(shift);
        Redraw();
        return true;
    }
    case KEY_DOWN:
    case KEY_UP:
        if (MoveVertically(key.key == KEY_DOWN, shift)) {
            Redraw();
            if (ImeFocused())
                TellImeSelection();
        }
        return true;
    default:
        break;
    }
    if (!CCtlEdit::KeyDown(key))
        return false;
    // Checked after the base class has moved the caret: still on the page, its column is
    // remembered at the next Layout; otherwise the page scrolls by a line or is centred.
    if (cursorIndex >= m_displayedChars.min && cursorIndex <= m_displayedChars.max)
        m_rememberX = true;
    else if (cursorIndex >= m_lineDown.min && cursorIndex <= m_lineDown.max)
        m_displayedChars = m_lineDown;
    else
        CentreCaret();
    return true;
}
