// The markup language of marked-up texts: tags, parameters and values, the style
// stack, and the flow that lays a text out through a sink. Texts come from
// translators: every error is logged with its passage and skipped, never fatal.
// Game thread only; one parse at a time per sink.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// Style tags open at once at most: deeper ones are ignored (their text keeps the
// deepest style, one log line per parse), so a parse stays linear in the text.
constexpr uint32_t CTL_TEXTML_STYLE_STACK_MAX = 64;

// The state the tags change; the control supplies the base one.
struct CtlTextMlStyle {
    uint32_t anchorValue; // ~0u: none
    uint32_t anchorColor;
    uint32_t anchorTextFlags;
    uint32_t anchorHoverColor;
    uint32_t textColor; // ~0u: the default colour
    uint32_t textFlags; // 1 bold, 0x80 from <s>, 0x100 underline
    int32_t textStyle;  // -1: the frame's own
    uint32_t indent;
    uint32_t anchorActive;
    char16_t anchorText[128];
};

namespace CtlTextMl {

enum TagId : uint32_t {
    TAG_BR,
    TAG_BRX,
    TAG_IMG,
    TAG_P,
    TAG_QUOTE,
    TAG_A,
    TAG_B,
    TAG_C,
    TAG_FONT,
    TAG_INDENT,
    TAG_LI,
    TAG_U,
    TAG_S,
    TAG_IDS,
};

enum ParamId : uint32_t {
    PARAM_HALIGN,
    PARAM_ART_SIZE,
    PARAM_CONSUME_V,
    PARAM_FILE_ID,
    PARAM_COLOR,
    PARAM_SIZE,
    PARAM_HOVER_COLOR,
    PARAM_TEXT_FLOW,
    PARAM_VIEW_POS,
    PARAM_VIEW_SIZE,
    PARAM_VALUE,
    PARAM_TEXT,
};
constexpr uint32_t TAG_PARAMS = 12;
// Completed from defaults by the image tag.
constexpr uint32_t REQUIRED_TAG_PARAMS = 0x303;
constexpr uint32_t TAG_TEXT_CHARS = 128;
// Names after "@" and "$", terminator not counted.
constexpr uint32_t VALUE_NAME_CHARS = 79;

enum : uint32_t {
    HALIGN_CENTER = 1,
    HALIGN_LEFT = 2,
    HALIGN_RIGHT = 3,
};

// A parameter not given keeps 0 and its bit in specifiedParams clear.
struct TagParams {
    uint32_t specifiedParams;
    uint32_t halign;
    Coord2f artSize;
    uint32_t consumeV;
    uint32_t fileId;
    uint32_t textFlow;
    uint32_t color;
    Coord2f size;
    uint32_t hoverColor;
    Coord2f viewPos;
    Coord2f viewSize;
    uint32_t value;
    char16_t text[TAG_TEXT_CHARS];

    bool Has(uint32_t param) const { return specifiedParams >> param & 1; }
};
static_assert(sizeof(TagParams) == 80 * 4);

// What an image placement shows: an entry of the control's image list, an archive
// file, or the list bullet.
enum ImageSource : uint32_t {
    IMAGE_INDEX,
    IMAGE_FILE_ID,
    IMAGE_BULLET,
};
struct Image {
    ImageSource source;
    uint32_t id; // the index or the file id
    Rect2f rect;
    Coord2f artSize;
    Coord2f viewPos;
    Coord2f viewSize;
    const CtlTextMlStyle* style; // the anchor the image lies in, if active
};

// What a layout pass does with the passages and images the flow hands it.
class Sink {
public:
    virtual ~Sink() = default;
    // Lays out as many of the count characters as fit inside the area, starting at the
    // pen (from the area's left edge and top; advanced); returns the characters taken
    // and the box of what was laid out.
    virtual uint32_t Snippet(const CtlTextMlStyle& style, const char16_t* text, uint32_t count,
                             const Rect2f& area, Coord2f* pen, Rect2f* box) = 0;
    // Without placement, image tags are skipped and list items draw no bullet.
    virtual bool PlacesImages() const { return false; }
    virtual void PlaceImage(const Image&) {}
    virtual uint32_t ImageCount() const { return 0; }
    virtual bool FileIdExists(uint32_t) const { return false; }
    // The bullet's size, offset and texture rectangle; false when none is set.
    virtual bool Bullet(Image*, Coord2f* offset) const { return false; }
    // Line height of a text style number other than -1.
    virtual float StyleHeight(int32_t textStyle) const = 0;
};

// Lays the text out in the area with the base line height; returns the union of the
// laid-out boxes (x1 < x0 when nothing was).
Rect2f Markup(const char16_t* text, const CtlTextMlStyle& base, const Rect2f& area,
              float baseLineHeight, Sink* sink);

// Parameters from after a tag name up to its ">" (left in place) or the end.
void ConvertParamSeries(const char16_t** text, TagParams* params);
bool ConvertParamUnsigned(const char16_t** text, uint32_t* value, bool warnSeparator);
bool ConvertParamCoordinateFloat(const char16_t** text, Coord2f* coord);

// The anchor colour under the pointer when only its colour is given.
uint32_t HoverFromColor(uint32_t color);

} // namespace CtlTextMl

// Logs at severity 2, cut after the first ">" of the formatted text.
void CtlTextMlReportError(const char16_t* format, ...);
