// The kit's base control and its fill, text, button and link kinds.
#include "Kv/Alert/AlertCtl.h"

#include "Base/Rtl/Str.h"

#include <cstring>

// Width and height are computed once here; code that changes m_rect must update them too.
AlertCtl::AlertCtl(uint32_t id, const AlertRect& rect, uint32_t flags)
    : m_flags(flags), m_id(id), m_rect(rect), m_width(rect.right - rect.left),
      m_height(rect.bottom - rect.top) {}

void AlertCtl::SetData(const void* data, uint32_t bytes) {
    // The buffer is resized before the copy, so the source must not point into m_data. With zero
    // bytes the copy is skipped and data may be null.
    m_data.SetCount(bytes);
    if (bytes)
        std::memcpy(m_data.Ptr(), data, bytes);
}

void AlertCtl::SetText(const char* text) {
    // The terminator is stored too, so an empty text occupies one byte and still counts as a text,
    // unlike null.
    if (text)
        SetData(text, StrLen(text) + 1);
    else
        SetData(nullptr, 0);
}

void AlertCtl::SetValue(uint32_t value) {
    SetData(&value, sizeof(value));
}

const char* AlertCtl::GetText() const {
    uint32_t count = m_data.Count();
    // Only the last byte is tested. A stored number such as 5 also ends in a zero byte on a
    // little-endian machine, so callers must know which kind they stored.
    if (!count || m_data.Ptr()[count - 1])
        return nullptr;
    return reinterpret_cast<const char*>(m_data.Ptr());
}

uint32_t AlertCtl::GetValue() const {
    uint32_t value = 0;
    // Copied bytewise because the byte array promises no alignment for a 32-bit read.
    if (m_data.Count() >= sizeof(value))
        std::memcpy(&value, m_data.Ptr(), sizeof(value));
    return value;
}

bool AlertCtl::Contains(int32_t x, int32_t y) const {
    // Right and bottom are exclusive, so of two controls meeting at x = 20 only the right-hand one
    // takes that column.
    return x >= m_rect.left && x < m_rect.right && y >= m_rect.top && y < m_rect.bottom;
}

AlertCtlFill::AlertCtlFill(uint32_t id, const AlertRect& rect, uint32_t colour)
    : AlertCtl(id, rect, 0), m_colour(colour) {}

void AlertCtlFill::Draw(const AlertSurface& surface) {
    AlertDrawFill(surface, m_colour, m_rect);
}

AlertCtlText::AlertCtlText(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t style,
                           const char* text)
    : AlertCtl(id, rect, 0), m_colour(colour), m_style(style) {
    SetText(text);
}

void AlertCtlText::Draw(const AlertSurface& surface) {
    if (const char* text = GetText())
        AlertDrawText(surface, m_colour, m_rect, m_style, text);
}

AlertCtlButton::AlertCtlButton(uint32_t id, const AlertRect& rect, uint32_t flags, uint32_t face,
                               uint32_t textColour, const char* text, bool hoverable)
    : AlertCtl(id, rect,
               flags | CTL_FLAG_BUTTON | CTL_FLAG_TABSTOP | (hoverable ? CTL_FLAG_HOVERABLE : 0)),
      m_face(face), m_textColour(textColour) {
    SetText(text);
}

void AlertCtlButton::Draw(const AlertSurface& surface) {
    if (m_width < 2 || m_height < 2)
        return;
    // Both flags become pixel offsets: d insets the bevel to leave room for the default frame, p
    // moves the text when pressed.
    int32_t d = (m_flags & CTL_FLAG_DEFAULT_SHOWN) ? 1 : 0;
    int32_t p = (m_flags & CTL_FLAG_PRESSED) ? 1 : 0;
    AlertRect inner = {m_rect.left + d, m_rect.top + d, m_rect.right - d, m_rect.bottom - d};
    // Raised has a light and a dark edge; pressed darkens both, with thinner edges when the
    // default frame is shown.
    if (!p)
        AlertDrawBevel(surface, m_face, inner, 1, 2, 64, -64);
    else if (d)
        AlertDrawBevel(surface, m_face, inner, 1, 1, -64, -64);
    else
        AlertDrawBevel(surface, m_face, inner, 2, 2, -64, -64);
    if (d)
        AlertDrawFrame(surface, 0xFF000000, m_rect, 1);
    if (const char* text = GetText()) {
        // Both states use a rectangle one pixel smaller than the control, so pressing shifts the
        // text without resizing its area: a 20 x 10 button at the origin uses 0..19 by 0..9, then
        // 1..20 by 1..10.
        AlertRect moved = {m_rect.left + p, m_rect.top + p, m_rect.right - (1 - p),
                           m_rect.bottom - (1 - p)};
        AlertDrawText(surface, m_textColour, moved, TEXT_CENTER | TEXT_VCENTER, text);
    }
    // The marker sits 4 pixels in from each side, so anything up to 8 pixels wide or high has no
    // room for it.
    if ((m_flags & CTL_FLAG_FOCUS) && m_width > 8 && m_height > 8) {
        AlertRect dots = {m_rect.left + 4, m_rect.top + 4, m_rect.right - 4, m_rect.bottom - 4};
        AlertDrawDots(surface, 0xFF000000, dots);
    }
}

AlertCtlLink::AlertCtlLink(uint32_t id, const AlertRect& rect, uint32_t colour,
                           uint32_t hoverColour, uint32_t style, const char* text)
    : AlertCtl(id, rect, CTL_FLAG_BUTTON | CTL_FLAG_HOVERABLE | CTL_FLAG_TABSTOP), m_colour(colour),
      m_hoverColour(hoverColour), m_style(style | TEXT_UNDERLINE) {
    SetText(text);
}

void AlertCtlLink::Draw(const AlertSurface& surface) {
    const char* text = GetText();
    if (!text)
        return;
    AlertDrawText(surface, (m_flags & CTL_FLAG_HOVER) ? m_hoverColour : m_colour, m_rect, m_style,
                  text);
    if (m_flags & CTL_FLAG_FOCUS) {
        // The marker surrounds the measured text, not the whole control rectangle.
        AlertRect dots = {m_rect.left, m_rect.top,
                          m_rect.left + AlertTextWidth(surface, m_style, text),
                          m_rect.top + AlertFontHeight(surface, m_style)};
        AlertDrawDots(surface, 0xFF000000, dots);
    }
}
