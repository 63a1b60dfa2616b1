// fuzz-libs: Frame
// Marked-up texts as translators write them, laid out by the markup parser over a
// layout sink without the frame system. The first byte picks the area's width and
// whether images and a bullet are placed, the second the image list's length; the
// rest is the text (UTF-16, little-endian). Every passage handed to the sink must lie
// inside the text, and every image rectangle must be finite and not inverted.
// The parser alone: it needs only the frame system's text styles and pixel grid.
#include "../src/Engine/Controls/CtlTextMlParse.cpp"
#include "../tests/Engine/Controls/CtlTextMlFakeSink.h"
#include "FuzzCheck.h"

#include "Engine/Frame/FrameText.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

class CFuzzTextMlSink : public CtlTextMlFakeSink {
public:
    uint32_t Snippet(const CtlTextMlStyle& style, const char16_t* text, uint32_t count,
                     const Rect2f& area, Coord2f* pen, Rect2f* box) override {
        FuzzCheck(text >= begin && text + count <= end && count);
        return CtlTextMlFakeSink::Snippet(style, text, count, area, pen, box);
    }
    void PlaceImage(const CtlTextMl::Image& image) override {
        // A list item's own "size=" is not checked (a bullet may be empty), and a small
        // image far down a page of huge ones may round to an empty rectangle.
        FuzzCheck(MathRectIsValid(image.rect) && std::isfinite(image.rect.x0) && std::isfinite(image.rect.y0) &&
                  std::isfinite(image.rect.x1) && std::isfinite(image.rect.y1));
        FuzzCheck(image.source == CtlTextMl::IMAGE_BULLET || image.artSize.x > 0);
        FuzzCheck(image.source != CtlTextMl::IMAGE_INDEX || image.id < imageCount);
    }
    const char16_t* begin = nullptr;
    const char16_t* end = nullptr;
};

bool s_fuzzTextMlStyles = false;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    if (!s_fuzzTextMlStyles) {
        FrameTextStyleRegister(0, 0, 0, 0xFF000000, nullptr);
        FrameTextStyleRegister(1, 0, 0, 0xFF000000, u"Title");
        s_fuzzTextMlStyles = true;
    }
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2)
        text += char16_t(data[i] | data[i + 1] << 8);
    CFuzzTextMlSink sink;
    sink.record = false;
    sink.placesImages = data[0] & 1;
    sink.bullet = data[0] & 2;
    sink.imageCount = data[1] & 7;
    sink.begin = text.c_str();
    sink.end = text.c_str() + text.size();
    float width = float(data[0] >> 2) * 8;
    Rect2f rect = CtlTextMl::Markup(text.c_str(), CtlTextMlFakeBase(), {0, 0, width, 400}, 20, &sink);
    FuzzCheck(!MathRectIsValid(rect) || rect.y1 <= 400);
    return 0;
}
