// Text output of the drawn controls through the owning native window.
#include "Base/Os/Win32/OsWindow.h"
#include "Kv/Alert/AlertDraw.h"

// Draws one line per turn and goes on with the part DrawTextLine reports as left over, stepping
// down by font height plus spacing. In a box from 16 to 128 with a step of 20, lines start at 16,
// 36 and so on to 116; the next, at 136, is past the bottom and ends the loop.
void AlertDrawText(const AlertSurface& surface, uint32_t colour, const AlertRect& rect,
                   uint32_t style, const char* text) {
    if (!surface.m_window || !text)
        return;
    uint32_t font = surface.m_fonts[AlertFontIndex(style)];
    // The font choice is already taken from `style` above; just the layout bits go on.
    uint32_t flags = style & (TEXT_CENTER | TEXT_RIGHT | TEXT_VCENTER | TEXT_BOTTOM | TEXT_WRAP);
    RECT line = {rect.left, rect.top, rect.right, rect.bottom};
    int32_t step = surface.m_window->GetFontHeight(font) + surface.m_window->GetLineSpacing(font);
    while (true) {
        const char* rest = nullptr;
        surface.m_window->DrawTextLine(font, colour & 0xFFFFFF, &line, flags, text, &rest);
        // A line that consumed nothing would repeat for ever.
        if (!(style & TEXT_WRAP) || !rest || !*rest || rest == text)
            break;
        text = rest;
        line.top += step > 0 ? step : 1;
        if (line.top >= line.bottom)
            break;
    }
}

int32_t AlertTextWidth(const AlertSurface& surface, uint32_t style, const char* text) {
    if (!surface.m_window || !text)
        return 0;
    return surface.m_window->MeasureText(surface.m_fonts[AlertFontIndex(style)], text);
}

int32_t AlertFontHeight(const AlertSurface& surface, uint32_t style) {
    if (!surface.m_window)
        return 0;
    return surface.m_window->GetFontHeight(surface.m_fonts[AlertFontIndex(style)]);
}
