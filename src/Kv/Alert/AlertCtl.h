// Controls of the drawn-control kit: a rectangle, a command id, a flag word and a
// copy of their data (a text with its terminating zero, or a number), drawn in the
// order they were added to their dialog.
#pragma once

#include "Base/Rtl/Array.h"
#include "Kv/Alert/AlertDraw.h"

#include <cstdint>

constexpr uint32_t CTL_FLAG_BUTTON =
    0x1; // Enter and Space press it; focused, it takes the default frame
constexpr uint32_t CTL_FLAG_DEFAULT = 0x4;
constexpr uint32_t CTL_FLAG_HOVERABLE = 0x8;
constexpr uint32_t CTL_FLAG_TABSTOP = 0x10;
constexpr uint32_t CTL_FLAG_DEFAULT_SHOWN = 0x20;
constexpr uint32_t CTL_FLAG_PRESSED = 0x40;
constexpr uint32_t CTL_FLAG_FOCUS = 0x80;
constexpr uint32_t CTL_FLAG_HOVER = 0x100;

class AlertCtl {
public:
    AlertCtl(uint32_t id, const AlertRect& rect, uint32_t flags);
    virtual ~AlertCtl() = default;
    AlertCtl(const AlertCtl&) = delete;
    AlertCtl& operator=(const AlertCtl&) = delete;

    virtual void Draw(const AlertSurface& surface) {}

    void SetData(const void* data, uint32_t bytes);
    void SetText(const char* text); // null clears
    void SetValue(uint32_t value);
    // Null without data or when the data is not a terminated text.
    const char* GetText() const;
    // The first four bytes; 0 with fewer.
    uint32_t GetValue() const;
    // flags = (bits AND mask) OR (flags AND NOT mask)
    void SetFlags(uint32_t bits, uint32_t mask) { m_flags = (bits & mask) | (m_flags & ~mask); }
    bool Contains(int32_t x, int32_t y) const;

    TArray<uint8_t> m_data;
    uint32_t m_flags;
    uint32_t m_id;
    AlertRect m_rect;
    int32_t m_width;
    int32_t m_height;
};

class AlertCtlFill : public AlertCtl {
public:
    AlertCtlFill(uint32_t id, const AlertRect& rect, uint32_t colour);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
};

class AlertCtlText : public AlertCtl {
public:
    AlertCtlText(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t style,
                 const char* text);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
    uint32_t m_style;
};

class AlertCtlButton : public AlertCtl {
public:
    // flags: the caller's bits; the button adds push-like, tab stop and, unless
    // `hoverable` is false (the download windows), hoverable.
    AlertCtlButton(uint32_t id, const AlertRect& rect, uint32_t flags, uint32_t face,
                   uint32_t textColour, const char* text, bool hoverable = true);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_face;
    uint32_t m_textColour;
};

class AlertCtlLink : public AlertCtl {
public:
    AlertCtlLink(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t hoverColour,
                 uint32_t style, const char* text);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
    uint32_t m_hoverColour;
    uint32_t m_style;
};
