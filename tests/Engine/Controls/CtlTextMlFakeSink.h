// A layout sink for the markup parser without the frame system: every character is 10
// units wide, a style's line is 20 + 10 x its number high, and text wraps at the area's
// right edge character by character. It records what the flow hands it.
#pragma once

#include "Engine/Controls/CtlTextMlParse.h"

#include <cmath>
#include <string>
#include <vector>

struct CtlTextMlFakePassage {
    std::u16string text; // the characters taken
    CtlTextMlStyle style;
    Rect2f area;
    Coord2f pen; // at the start
};

class CtlTextMlFakeSink : public CtlTextMl::Sink {
public:
    static constexpr float GLYPH_WIDTH = 10;

    uint32_t Snippet(const CtlTextMlStyle& style, const char16_t* text, uint32_t count,
                     const Rect2f& area, Coord2f* pen, Rect2f* box) override {
        float h = style.textStyle == -1 ? baseLine : StyleHeight(style.textStyle);
        float width = area.x1 - area.x0;
        Coord2f start = *pen;
        uint32_t taken = 0;
        Rect2f b{1, 1, 0, 0};
        while (taken < count) {
            float top = area.y1 + pen->y;
            if (top - h < area.y0 - 0.001f)
                break;
            if (text[taken] == u'\n') {
                ++taken;
                pen->x = 0;
                pen->y -= h + 2;
                continue;
            }
            if (pen->x + GLYPH_WIDTH > width) {
                // Nothing fits even on an empty line, or no further line fits.
                if (pen->x == 0 || top - (h + 2) - h < area.y0 - 0.001f)
                    break;
                pen->x = 0;
                pen->y -= h + 2;
                continue;
            }
            Rect2f c{area.x0 + pen->x, top - h, area.x0 + pen->x + GLYPH_WIDTH, top};
            b = b.x1 < b.x0 ? c
                            : Rect2f{std::fmin(b.x0, c.x0), std::fmin(b.y0, c.y0), std::fmax(b.x1, c.x1),
                                     std::fmax(b.y1, c.y1)};
            pen->x += GLYPH_WIDTH;
            ++taken;
        }
        // The pen stays on the line the last character was laid on.
        if (taken && text[taken - 1] == u'\n')
            pen->y += h + 2, pen->x = 0;
        *box = b;
        if (record)
            passages.push_back({std::u16string(text, taken), style, area, start});
        return taken;
    }
    bool PlacesImages() const override { return placesImages; }
    void PlaceImage(const CtlTextMl::Image& image) override {
        if (record)
            images.push_back(image);
    }
    uint32_t ImageCount() const override { return imageCount; }
    bool FileIdExists(uint32_t fileId) const override { return fileId == 1 || fileId == 5; }
    bool Bullet(CtlTextMl::Image* image, Coord2f* offset) const override {
        if (!bullet)
            return false;
        image->artSize = {16, 16};
        image->viewPos = {0, 0};
        image->viewSize = {16, 16};
        *offset = {0, 3};
        return true;
    }
    float StyleHeight(int32_t textStyle) const override { return 20 + 10 * float(textStyle & 15); }

    float baseLine = 20;
    bool placesImages = true;
    bool bullet = false;
    bool record = true;
    uint32_t imageCount = 1;
    std::vector<CtlTextMlFakePassage> passages;
    std::vector<CtlTextMl::Image> images;
};

// The control's base style.
inline CtlTextMlStyle CtlTextMlFakeBase() {
    CtlTextMlStyle base{};
    base.anchorColor = 0xff64beeb;
    base.anchorTextFlags = 0x100;
    base.anchorHoverColor = 0xff78d2ff;
    base.textStyle = -1;
    return base;
}
