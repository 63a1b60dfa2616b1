// The download windows' own controls on the drawn-control kit: embedded DXT1
// pictures (drawn or multiplied), the striped background, borders, bars, the shine
// that sweeps over the emblem, and their link.
#pragma once

#include "Kv/Alert/AlertCtl.h"

#include <cstdint>

// An embedded picture: DXT1 blocks compressed with the Base library's compressor.
struct DnPicture {
    uint32_t width; // multiples of 4
    uint32_t height;
    uint32_t compressedBytes;
    const uint8_t* compressed;
    uint32_t blockBytes; // width / 4 × height / 4 × 8
};

extern const DnPicture g_dnPictureLogo;    // 460 × 136
extern const DnPicture g_dnPictureLogoCht; // 512 × 360, traditional Chinese systems
extern const DnPicture g_dnPictureEmblem;  // 80 × 64
extern const DnPicture g_dnPictureShade;   // 512 × 84
extern const DnPicture g_dnPictureFolder;  // 16 × 16

constexpr uint32_t DN_BAR_MAX = 4096;

// An 8-byte DXT1 block to 16 ARGB pixels, rows top-down; the transparent colour of
// a three-colour block is 0.
void DnDecodeBlock(const uint8_t* block, uint32_t pixels[16]);
// The rectangle of the size centred in rect, then moved to lie within the window.
AlertRect DnCentreRect(const AlertRect& rect, int32_t width, int32_t height, int32_t windowWidth,
                       int32_t windowHeight);

class DnCtlFrame : public AlertCtl {
public:
    DnCtlFrame(uint32_t id, const AlertRect& rect, uint32_t colour);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
};

// Pixel x of each row gets colour x mod count, unblended.
class DnCtlPattern : public AlertCtl {
public:
    DnCtlPattern(uint32_t id, const AlertRect& rect, const uint32_t* colours, uint32_t count);
    void Draw(const AlertSurface& surface) override;
};

// Filled to value / 4096 of its width (values above are full).
class DnCtlBar : public AlertCtl {
public:
    DnCtlBar(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t value);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
};

// A bordered bar of 0..100 with its percentage written over it.
class DnCtlPercentBar : public AlertCtl {
public:
    DnCtlPercentBar(uint32_t id, const AlertRect& rect, uint32_t barColour, uint32_t textColour,
                    uint32_t value);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_barColour;
    uint32_t m_textColour;
};

// The picture, tiled over the rectangle in whole blocks; transparent pixels are skipped.
class DnCtlImage : public AlertCtl {
public:
    DnCtlImage(uint32_t id, const AlertRect& rect, const DnPicture& picture);
    void Draw(const AlertSurface& surface) override;

protected:
    // Calls put(pixel, argb) for every pixel of every whole block in the rectangle.
    template <class Put> void IWalk(const AlertSurface& surface, Put put) const;
    uint32_t m_blocksWide;
    uint32_t m_blocksHigh;
    TArray<uint32_t> m_pixels; // the blocks decoded, ARGB rows
};

// The picture multiplied into the surface: p = (p × c + 128) / 255.
class DnCtlShade : public DnCtlImage {
public:
    DnCtlShade(uint32_t id, const AlertRect& rect, const DnPicture& picture);
    void Draw(const AlertSurface& surface) override;
};

// A light band that sweeps diagonally over the grey pixels beneath it as its value
// (a time) grows; nothing at 0.
class DnCtlShine : public AlertCtl {
public:
    DnCtlShine(uint32_t id, const AlertRect& rect, uint32_t light, uint32_t upper, uint32_t lower);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_light;
    uint32_t m_upper;
    uint32_t m_lower;
};

// Shown in the focus colour while focused, underlined while hovered.
class DnCtlLink : public AlertCtl {
public:
    DnCtlLink(uint32_t id, const AlertRect& rect, uint32_t colour, uint32_t focusColour,
              uint32_t style, const char* text, uint32_t flags = 0);
    void Draw(const AlertSurface& surface) override;
    uint32_t m_colour;
    uint32_t m_focusColour;
    uint32_t m_style;
};
