#include "PackGen.h"
#include "PackChar.h"
#include "PackWorld.h"

#include "Base/Rtl/File.h"
#include "Engine/Gr/FntFont.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Const/ConstText.h"

#include <chrono>
#include <cmath>
#include <set>

namespace packgen {

namespace {

constexpr uint32_t PACK_LANGUAGE_ENGLISH = 0;
constexpr uint32_t PACK_STRINGS_PER_FILE = 1024;

void PackPut16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(uint8_t(v));
    out->push_back(uint8_t(v >> 8));
}

void PackPut32(std::vector<uint8_t>* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}

uint32_t PackMix(uint32_t a, uint32_t b, uint32_t t, uint32_t range) {
    auto channel = [&](int shift) {
        int32_t ca = int32_t((a >> shift) & 0xFF), cb = int32_t((b >> shift) & 0xFF);
        return uint32_t(ca + (cb - ca) * int32_t(t) / int32_t(range)) << shift;
    };
    return (a & 0xFF000000) | channel(16) | channel(8) | channel(0);
}

// A small deterministic noise for texture on the drawings.
uint32_t PackNoise(uint32_t x, uint32_t y, uint32_t seed) {
    uint32_t h = x * 374761393u + y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return (h ^ (h >> 16)) & 0xFF;
}

class CPackCanvas {
public:
    CPackCanvas(uint32_t w, uint32_t h, uint32_t argb)
        : m_w(w), m_h(h), m_px(size_t(w) * h, argb) {}
    void Set(uint32_t x, uint32_t y, uint32_t argb) {
        if (x < m_w && y < m_h)
            m_px[size_t(y) * m_w + x] = argb;
    }
    uint32_t Get(uint32_t x, uint32_t y) const { return m_px[size_t(y) * m_w + x]; }
    void Fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t argb) {
        for (uint32_t y = y0; y < y1 && y < m_h; ++y)
            for (uint32_t x = x0; x < x1 && x < m_w; ++x)
                Set(x, y, argb);
    }
    // Top to bottom from a to b.
    void Gradient(uint32_t a, uint32_t b) {
        for (uint32_t y = 0; y < m_h; ++y)
            Fill(0, y, m_w, y + 1, PackMix(a, b, y, m_h ? m_h - 1 : 1));
    }
    // A bevelled frame of width border: light top-left, dark bottom-right.
    void Bevel(uint32_t border, uint32_t light, uint32_t dark) {
        for (uint32_t k = 0; k < border; ++k) {
            Fill(k, k, m_w - k, k + 1, light);
            Fill(k, k, k + 1, m_h - k, light);
            Fill(k, m_h - 1 - k, m_w - k, m_h - k, dark);
            Fill(m_w - 1 - k, k, m_w - k, m_h - k, dark);
        }
    }
    void Grain(uint32_t seed, uint32_t amount) {
        for (uint32_t y = 0; y < m_h; ++y)
            for (uint32_t x = 0; x < m_w; ++x) {
                uint32_t c = Get(x, y);
                int32_t d = int32_t(PackNoise(x, y, seed) * amount / 255) - int32_t(amount / 2);
                auto ch = [&](int shift) {
                    int32_t v = int32_t((c >> shift) & 0xFF) + d;
                    return uint32_t(v < 0 ? 0 : v > 255 ? 255 : v) << shift;
                };
                Set(x, y, (c & 0xFF000000) | ch(16) | ch(8) | ch(0));
            }
    }
    std::vector<uint8_t> Bmp(bool alpha) const { return packgen::Bmp(m_w, m_h, m_px, alpha); }
    uint32_t W() const { return m_w; }
    uint32_t H() const { return m_h; }

private:
    uint32_t m_w, m_h;
    std::vector<uint32_t> m_px;
};

// A landscape at dusk: sky, sun, two ranges of hills and a lake; seed varies the hills.
// Drawn small (the screen stretches it): 27 of them stay within a few megabytes.
std::vector<uint8_t> PackLoadingPicture(uint32_t seed) {
    CPackCanvas c(256, 128, 0xFF000000);
    c.Gradient(0xFF1C2A5A, 0xFFE8A060);
    const double sunX = 60 + (seed * 37) % 140, sunY = 60;
    for (uint32_t y = 0; y < c.H(); ++y)
        for (uint32_t x = 0; x < c.W(); ++x) {
            double d = std::hypot(double(x) - sunX, double(y) - sunY);
            if (d < 11)
                c.Set(x, y, 0xFFFFE8B0);
            else if (d < 20)
                c.Set(x, y, PackMix(0xFFFFD890, c.Get(x, y), uint32_t(d - 11), 9));
        }
    for (uint32_t x = 0; x < c.W(); ++x) {
        double farY = 75 + 11 * std::sin(x / 20.5 + seed) + 4.5 * std::sin(x / 6.5 + seed * 3);
        double nearY = 92 + 9 * std::sin(x / 33.5 + seed * 2) + 3 * std::sin(x / 4.5);
        for (uint32_t y = uint32_t(farY); y < c.H(); ++y)
            c.Set(x, y, PackMix(0xFF4A3A6A, 0xFF2A2440, y - uint32_t(farY), 60));
        for (uint32_t y = uint32_t(nearY); y < c.H(); ++y)
            c.Set(x, y, PackMix(0xFF2E4A2A, 0xFF142212, y - uint32_t(nearY), 40));
    }
    // The lake mirrors the sky in a band across the foreground.
    for (uint32_t y = 109; y < 120; ++y)
        for (uint32_t x = 30; x < 226; ++x) {
            double edge = std::abs(double(x) - 128) / 98.0 + std::abs(double(y) - 114.5) / 5.5;
            if (edge < 1.0)
                c.Set(x, y,
                      PackMix(0xFF6070B0, 0xFF30406A, uint32_t(PackNoise(x, y, seed) % 64), 64));
        }
    c.Grain(seed, 10);
    return c.Bmp(false);
}

// A panel: dark stone with a gold bevel.
std::vector<uint8_t> PackPanel(uint32_t w, uint32_t h, uint32_t seed) {
    CPackCanvas c(w, h, 0xFF000000);
    c.Gradient(0xFF3A3428, 0xFF1E1A14);
    c.Grain(seed, 18);
    c.Bevel(w >= 32 && h >= 32 ? 3 : 1, 0xFFD8B868, 0xFF6A5020);
    return c.Bmp(false);
}

// A button strip: a raised face, lit toward the top.
std::vector<uint8_t> PackButton(uint32_t w, uint32_t h) {
    CPackCanvas c(w, h, 0xFF000000);
    c.Gradient(0xFF8A6A30, 0xFF4A3414);
    c.Bevel(2, 0xFFF0D890, 0xFF2A1A08);
    return c.Bmp(false);
}

// A banner: a deep red cloth with a gold rim.
std::vector<uint8_t> PackBanner(uint32_t w, uint32_t h) {
    CPackCanvas c(w, h, 0xFF000000);
    c.Gradient(0xFF801818, 0xFF400808);
    c.Grain(7, 14);
    c.Bevel(2, 0xFFE0C070, 0xFF805010);
    return c.Bmp(false);
}

// The top band of the loading screen: a dark gradient with a gold line at its foot.
std::vector<uint8_t> PackBand(uint32_t w, uint32_t h) {
    CPackCanvas c(w, h, 0xFF000000);
    c.Gradient(0xFF101018, 0xFF2A2418);
    c.Fill(0, h - 3, w, h - 1, 0xFFD0A850);
    return c.Bmp(false);
}

// A character card's frame: clear in its middle, so the card's contents show.
std::vector<uint8_t> PackCardFrame(uint32_t w, uint32_t h, uint32_t rim) {
    CPackCanvas c(w, h, 0x00000000);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint32_t edge = std::min(std::min(x, w - 1 - x), std::min(y, h - 1 - y));
            if (edge < 6)
                c.Set(x, y, edge < 2 ? 0xFF5A4018 : rim);
        }
    return c.Bmp(true);
}

// The arrow cursor: white with a black outline, clear elsewhere.
std::vector<uint8_t> PackCursor(uint32_t variant) {
    CPackCanvas c(32, 32, 0x00000000);
    const uint32_t fill = variant ? 0xFFF0D890 : 0xFFFFFFFF;
    for (uint32_t y = 0; y < 20; ++y)
        for (uint32_t x = 0; x <= y * 2 / 3 && x < 14; ++x) {
            bool edge = x == 0 || x == y * 2 / 3 || y == 19;
            c.Set(x, y, edge ? 0xFF000000 : fill);
        }
    for (uint32_t y = 14; y < 26; ++y)
        for (uint32_t x = 4 + (y - 14) / 3; x < 8 + (y - 14) / 3; ++x)
            c.Set(x, y, (x == 4 + (y - 14) / 3 || y == 25) ? 0xFF000000 : fill);
    return c.Bmp(true);
}

// A card's picture: a figure (head, shoulders, a cloak) against a sky of the card's
// colour, lit from the left.
// Drawn at half the card's size (64 x 128), which the card scales up: the pack keeps
// under its bound.
std::vector<uint8_t> PackPortrait(uint32_t variant) {
    CPackCanvas c(64, 128, 0xFF000000);
    c.Gradient(variant ? 0xFF602020 : 0xFF203C70, variant ? 0xFF200808 : 0xFF081428);
    const uint32_t cloak = variant ? 0xFFB08030 : 0xFF6090C0;
    for (uint32_t y = 0; y < c.H(); ++y)
        for (uint32_t x = 0; x < c.W(); ++x) {
            const double dx = double(x) - 32, dy = double(y) - 35;
            if (dx * dx + dy * dy < 11 * 11)
                c.Set(x, y, PackMix(0xFFE8C8A0, 0xFF806040, x, c.W()));
            else if (y > 47 && std::abs(dx) < 9 + (double(y) - 47) * 0.35)
                c.Set(x, y, PackMix(cloak, 0xFF101010, x, c.W()));
        }
    c.Grain(variant + 40, 12);
    c.Bevel(2, 0xFFE0C070, 0xFF604010);
    return c.Bmp(false);
}

// A push button's face, 32 x 32 (a nine-part border cut in thirds): raised when up,
// sunk and darker when down, grey when disabled; the emphasised look is redder.
std::vector<uint8_t> PackPushButton(uint32_t look) {
    CPackCanvas c(32, 32, 0xFF000000);
    switch (look) {
    case 0: // up
        c.Gradient(0xFF8A6A30, 0xFF4A3414);
        c.Bevel(2, 0xFFF0D890, 0xFF2A1A08);
        break;
    case 1: // down
        c.Gradient(0xFF4A3414, 0xFF6A5024);
        c.Bevel(2, 0xFF2A1A08, 0xFFC0A060);
        break;
    case 2: // disabled
        c.Gradient(0xFF505050, 0xFF303030);
        c.Bevel(2, 0xFF808080, 0xFF202020);
        break;
    case 3: // emphasised, up
        c.Gradient(0xFF9A3A20, 0xFF501808);
        c.Bevel(2, 0xFFF0D890, 0xFF2A1A08);
        break;
    default: // emphasised, down
        c.Gradient(0xFF501808, 0xFF7A2A14);
        c.Bevel(2, 0xFF2A1A08, 0xFFC0A060);
        break;
    }
    return c.Bmp(false);
}

// The message boxes' icons, four of 64 x 64 side by side, clear around their discs:
// a red stop mark, a gold notice mark, a blue question mark and a green point.
std::vector<uint8_t> PackMsgIcons(uint32_t) {
    CPackCanvas c(256, 64, 0x00000000);
    const uint32_t discs[4] = {0xFFB02020, 0xFFC09020, 0xFF2050B0, 0xFF208040};
    for (uint32_t i = 0; i < 4; ++i) {
        const uint32_t x0 = i * 64;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                const double dx = double(x) - 31.5, dy = double(y) - 31.5;
                const double d = std::sqrt(dx * dx + dy * dy);
                if (d < 27)
                    c.Set(x0 + x, y, PackMix(discs[i], 0xFF101010, y, 96));
                else if (d < 30)
                    c.Set(x0 + x, y, 0xFFE0C070);
            }
        const uint32_t white = 0xFFF8F8F8;
        switch (i) {
        case 0: // "!": a bar over a dot
        case 1:
            c.Fill(x0 + 28, 14, x0 + 36, 38, white);
            c.Fill(x0 + 28, 43, x0 + 36, 51, white);
            break;
        case 2: // "?": a hook over a dot
            c.Fill(x0 + 22, 14, x0 + 42, 20, white);
            c.Fill(x0 + 36, 14, x0 + 42, 30, white);
            c.Fill(x0 + 28, 26, x0 + 42, 32, white);
            c.Fill(x0 + 28, 26, x0 + 34, 38, white);
            c.Fill(x0 + 28, 43, x0 + 34, 49, white);
            break;
        default:
            c.Fill(x0 + 26, 26, x0 + 38, 38, white);
            break;
        }
    }
    return c.Bmp(true);
}

// The compass face's three layers over the whole compass square, small for the archive's
// size (64 x 64, the grey 32 x 32; only the turning layer keeps alpha). The face is
// drawn opaque over the square: layer 0 is a dark panel with the bronze rim round the disc
// (radius 0.40625 of the side); layer 1 (turns with the view) the north pointer and the
// ticks of the other three quarters on the rim, clear elsewhere; layer 2 (doubled onto the
// others) neutral grey, lit a little towards the top.
std::vector<uint8_t> PackCompassFace(uint32_t layer) {
    const uint32_t side = layer == 2 ? 32 : 64;
    CPackCanvas c(side, side, layer == 0 ? 0xFF181410 : 0x00000000);
    constexpr double pi = 3.14159265358979;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const double dx = (double(x) + 0.5) / side - 0.5, dy = (double(y) + 0.5) / side - 0.5;
            const double r = std::sqrt(dx * dx + dy * dy);
            if (layer == 2) {
                c.Set(x, y, PackMix(0xFF909090, 0xFF787878, y, side - 1));
                continue;
            }
            if (layer == 0 && r < 0.40) {
                c.Set(x, y, 0xFF0C1014);
                continue;
            }
            if (r < 0.40 || r > 0.48)
                continue;
            if (layer == 0) {
                // Light on the upper left half of the rim, dark on the lower right.
                const uint32_t t = uint32_t(std::lround((dy - dx + 0.7) / 1.4 * 255));
                c.Set(x, y, PackMix(0xFFE0B060, 0xFF6A4818, t, 255));
                continue;
            }
            // Angle from up (the image's row 0), clockwise.
            double a = std::atan2(dx, -dy);
            if (a < 0)
                a += 2 * pi;
            const double q = std::fmod(a + pi / 4, pi / 2) - pi / 4; // from the nearest quarter
            const bool north = a < 0.16 || a > 2 * pi - 0.16;
            if (north && std::fabs(a < pi ? a : a - 2 * pi) < 0.16 * (0.48 - r) / 0.08)
                c.Set(x, y, 0xFFD02818);
            else if (!north && std::fabs(q) < 0.04 && r > 0.43)
                c.Set(x, y, 0xFFF0E0C0);
        }
    return c.Bmp(layer == 1);
}

// The skill bar's border, 64 x 64 cut in thirds: a bronze rim (grey while the bar is
// locked) round a clear middle, so the slots show through; the vertical art is the
// horizontal turned a quarter.
std::vector<uint8_t> PackSkillBarBorder(uint32_t look) {
    const bool unlocked = look & 1, vertical = look & 2;
    CPackCanvas c(64, 64, 0x00000000);
    const uint32_t light = unlocked ? 0xFFE0B868 : 0xFFA0A0A0;
    const uint32_t dark = unlocked ? 0xFF5A3C14 : 0xFF404040;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t edge = std::min(std::min(x, 63 - x), std::min(y, 63 - y));
            const uint32_t along = vertical ? y : x;
            if (edge < 2)
                c.Set(x, y, 0xFF1A1208);
            else if (edge < 8)
                c.Set(x, y, PackMix(light, dark, along, 63));
            else if (edge < 10)
                c.Set(x, y, 0xC0100C08);
        }
    return c.Bmp(true);
}

struct PackArt {
    uint32_t fileId;
    std::vector<uint8_t> (*make)(uint32_t param);
    uint32_t param;
};

std::vector<uint8_t> PackArtLoading(uint32_t seed) {
    return PackLoadingPicture(seed);
}
std::vector<uint8_t> PackArtPanel128(uint32_t seed) {
    return PackPanel(128, 128, seed);
}
std::vector<uint8_t> PackArtPanel32(uint32_t seed) {
    return PackPanel(32, 32, seed);
}
std::vector<uint8_t> PackArtButton(uint32_t w) {
    return PackButton(w, w / 4);
}
std::vector<uint8_t> PackArtBanner(uint32_t) {
    return PackBanner(256, 64);
}
// The screens' bottom bar (the select screen's, the login screen's): a dark strip with a
// gold line along its top edge, stretched over the bar (the art's 256 x 64 of design).
std::vector<uint8_t> PackArtBar(uint32_t) {
    CPackCanvas c(128, 32, 0xFF000000);
    c.Gradient(0xFF3A3020, 0xFF141008);
    c.Grain(11, 10);
    c.Fill(0, 0, 128, 2, 0xFFD0A850);
    c.Fill(0, 2, 128, 3, 0xFF604818);
    return c.Bmp(false);
}
std::vector<uint8_t> PackArtBand(uint32_t) {
    return PackBand(512, 64);
}
std::vector<uint8_t> PackArtCard(uint32_t rim) {
    return PackCardFrame(128, 128, rim);
}
std::vector<uint8_t> PackArtCursor(uint32_t variant) {
    return PackCursor(variant);
}
std::vector<uint8_t> PackArtPortrait(uint32_t variant) {
    return PackPortrait(variant);
}

// The art of the screens the road opens: the loading screen's pictures and band, the
// character cards, the root's panels, banner, buttons and icons, and the cursors.
const std::vector<PackArt>& PackArtTable() {
    static const std::vector<PackArt> s_art = {
        {0x01021168, PackArtLoading, 1},
        {0x0102116E, PackArtLoading, 2},
        {0x01021172, PackArtLoading, 3},
        {0x01021174, PackArtLoading, 4},
        {0x01021170, PackArtLoading, 5},
        {0x0102116A, PackArtLoading, 6},
        {0x01021176, PackArtLoading, 7},
        {0x0102116C, PackArtLoading, 8},
        {0x010285A9, PackArtLoading, 9},
        {0x010285A3, PackArtLoading, 10},
        {0x010285A7, PackArtLoading, 11},
        {0x010285A5, PackArtLoading, 12},
        {0x010326B8, PackArtLoading, 13},
        {0x010326B6, PackArtLoading, 14},
        {0x010326B2, PackArtLoading, 15},
        {0x010326B4, PackArtLoading, 16},
        {0x010326BA, PackArtLoading, 17},
        {0x01045A40, PackArtLoading, 18},
        {0x01045A46, PackArtLoading, 19},
        {0x01045A42, PackArtLoading, 20},
        {0x01045A44, PackArtLoading, 21},
        {0x01048128, PackArtLoading, 22},
        {0x01052BD2, PackArtLoading, 23},
        {0x01052BCC, PackArtLoading, 24},
        {0x01052BD0, PackArtLoading, 25},
        {0x01052BCE, PackArtLoading, 26},
        {0x0105A8C7, PackArtLoading, 27},
        {0x0103268C, PackArtBand, 0},
        {0x010284D2, PackArtCard, 0xFFB89040},
        {0x0102852C, PackArtCard, 0xFFFFE080},
        {0x0101E136, PackArtPanel32, 1},
        {0x0101E138, PackArtPanel32, 2},
        {0x0101E13A, PackArtPanel32, 3},
        {0x01028549, PackArtBanner, 0},
        {0x01025229, PackArtButton, 64},
        {0x01028554, PackArtPanel128, 4},
        {0x01023491, PackArtButton, 128},
        {0x01023796, PackMsgIcons, 0},
        {0x0101A030, PackArtPanel128, 5},
        {0x010023FC, PackArtCursor, 0},
        {0x01021119, PackArtCursor, 0},
        {0x0102111F, PackArtCursor, 1},
        {0x01021121, PackArtCursor, 1},
        {0x01021123, PackArtCursor, 1},
        {0x01021125, PackArtCursor, 1},
        // The game dialogs' frames: untitled, title bar, body and the close buttons.
        {134710, PackArtPanel128, 6},
        {134712, PackArtPanel128, 7},
        {134731, PackArtButton, 128},
        {134733, PackArtButton, 64},
        // The game's push buttons: disabled, down and up, for the normal, emphasised and
        // compact looks.
        {134702, PackPushButton, 3},
        {134703, PackPushButton, 2},
        {134704, PackPushButton, 1},
        {134705, PackPushButton, 0},
        {195338, PackPushButton, 4},
        {134707, PackPushButton, 2},
        {134708, PackPushButton, 1},
        {134709, PackPushButton, 0},
        // The select screen's bottom bar, under its buttons, and its character panel.
        {164426, PackArtBar, 0},
        {296984, PackArtPanel32, 8},
        // The game view's compass face.
        {143016, PackCompassFace, 0},
        {143015, PackCompassFace, 1},
        {143017, PackCompassFace, 2},
        // The character-type panel's two cards.
        {0x01028576, PackArtPortrait, 0},
        {0x01028578, PackArtPortrait, 1},
        // The skill bar's borders: locked and unlocked, horizontal and vertical.
        {0x010231AC, PackSkillBarBorder, 0},
        {0x010231AD, PackSkillBarBorder, 2},
        {0x010231AE, PackSkillBarBorder, 1},
        {0x010231AF, PackSkillBarBorder, 3},
    };
    return s_art;
}

// The form file: the design size of the screen (1024 x 768) and the places of the named
// frames the UI lays out by form: the root over the whole window, the Game frame over the
// root, the root's window buttons in its top-right corner, the select screen's, the
// game view's, and character creation's (each of its states and its panels).
constexpr uint32_t PACK_FORMS_FILE = 0x01017A50;
const char s_packForms[] = "[SCREEN]\r\n"
                           "DefSize=1024,768\r\n"
                           "Root=0,0,1024,768,LRTB\r\n"
                           "[UiRoot]\r\n"
                           "DefSize=1024,768\r\n"
                           "Game=0,0,1024,768,LRTB\r\n"
                           "BtnMin=926,6,29,29,RT\r\n"
                           "BtnRestore=958,6,29,29,RT\r\n"
                           "BtnExit=990,6,29,29,RT\r\n"
                           // The login screen: its dialog in the middle, the account's
                           // panel in it over its buttons, the screen's own buttons at
                           // its edges; unplaced, each would take the whole screen.
                           "[ActFrLogin]\r\n"
                           "DefSize=1024,768\r\n"
                           "HideUi=8,728,32,32,LB\r\n"
                           "Login=352,300,320,230,T\r\n"
                           "OptionsBtn=872,728,136,32,RB\r\n"
                           "Motd=312,130,400,120,T\r\n"
                           "BottomBar=0,760,1024,8,LRB\r\n"
                           "[ActDlgLogin]\r\n"
                           "DefSize=320,230\r\n"
                           "Login=10,8,300,136,LRT\r\n"
                           "BtnLogin=170,150,140,32,RB\r\n"
                           "BtnCreate=10,150,140,32,LB\r\n"
                           "BtnForgot=10,192,96,28,LB\r\n"
                           "UrlSupport=112,192,96,28,B\r\n"
                           "BtnNetDiag=214,192,96,28,RB\r\n"
                           "DrpTerritory=170,8,140,24,RT\r\n"
                           "TxtTerritory=10,8,150,24,LT\r\n"
                           "[ActCtlLogin]\r\n"
                           "DefSize=300,136\r\n"
                           "TxtAccount=0,0,300,20,LRT\r\n"
                           "EditAccount=0,22,300,28,LRT\r\n"
                           "TxtPassword=0,56,300,20,LRT\r\n"
                           "EditPassword=0,78,300,28,LRT\r\n"
                           "BtnRemember=0,112,300,24,LRT\r\n"
                           "[CharCreate-PvpPvm]\r\n"
                           "DefSize=1024,768\r\n"
                           "Title=262,40,500,40,T\r\n"
                           "Back=40,40,160,40,LB\r\n"
                           "Next=824,40,160,40,RB\r\n"
                           "TxtPvmRestrict=262,120,500,30,B\r\n"
                           "TxtPvpRestrict=262,120,500,30,B\r\n"
                           // The select screen's buttons in its bottom bar (64 high): the
                           // account's at the left, the characters' in the middle, Play at
                           // the right; the buttons for an empty list take the same places.
                           "[UiCharSelect]\r\n"
                           "DefSize=1024,768\r\n"
                           "Logout=16,719,140,34,LB\r\n"
                           "EditAcct=166,719,160,34,LB\r\n"
                           "CharCreate=292,719,140,34,B\r\n"
                           "CharCreateNoChar=292,719,140,34,B\r\n"
                           "CharDelete=442,719,140,34,B\r\n"
                           "CharRename=592,719,140,34,B\r\n"
                           "Play=848,719,160,34,RB\r\n"
                           "PlayNoChar=848,719,160,34,RB\r\n"
                           // The chosen character's panel at the left, above the bar.
                           "Info=16,520,256,150,LB\r\n"
                           // The character cards along the top, over the scene's sky.
                           "Selector=262,12,500,150,T\r\n"
                           // The game view's widgets that draw: the compass in the top-right
                           // corner, the skill bar along the bottom, the chat window in the
                           // bottom-left corner; unplaced, each would take the whole view
                           // over the world.
                           "[GmView]\r\n"
                           "DefSize=1024,768\r\n"
                           "Compass=860,8,156,156,RT\r\n"
                           "SkillBar=312,700,400,60,B\r\n"
                           "Chat=8,440,296,320,LB\r\n"
                           // The chat window's log over its rows: the channel filters, the
                           // tabs, then the state button and the edits along the bottom (the
                           // whisper tab's name edit before the message).
                           "[GmChat]\r\n"
                           "DefSize=296,320\r\n"
                           "Log=0,0,296,236,LRTB\r\n"
                           "Filters=0,238,296,20,LRB\r\n"
                           "Tabs=0,260,296,26,LRB\r\n"
                           "BtnStateSwitch=0,290,28,28,LB\r\n"
                           "EditMessage=30,290,266,28,LRB\r\n"
                           "EditName=30,290,100,28,LB\r\n"
                           "[GmChat-MessageOnly]\r\n"
                           "DefSize=296,320\r\n"
                           "EditMessage=30,290,266,28,LRB\r\n"
                           "[GmChat-NameAndMessage]\r\n"
                           "DefSize=296,320\r\n"
                           "EditName=30,290,100,28,LB\r\n"
                           "EditMessage=134,290,162,28,LRB\r\n"
                           // Character creation, one layout per state: the title and the
                           // state bar at the top, the way back at the bottom left and the
                           // way on at the bottom right, the state's panels between; the
                           // model stands in the middle (the pregame draws it), so the
                           // panels of the appearance, body and name states keep to its
                           // sides and the download line lies below it.
                           "[CharCreate-StateChapterSelection]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "Chapter=0,112,1024,576,LRTB\r\n"
                           "StateCancel=24,712,160,36,LB\r\n"
                           "StateNext=840,712,160,36,RB\r\n"
                           "[CharCreate-StateProfession]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "Profession=0,112,1024,576,LRTB\r\n"
                           "StatePrev=24,712,160,36,LB\r\n"
                           "StateNext=840,712,160,36,RB\r\n"
                           "[CharCreate-StateSex]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "Sex=112,112,800,576,LRTB\r\n"
                           "StatePrev=24,712,160,36,LB\r\n"
                           "StateNext=840,712,160,36,RB\r\n"
                           "[CharCreate-StateAppearance]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "Appearance=0,112,1024,592,LRTB\r\n"
                           "Doll=312,668,400,32,B\r\n"
                           "StatePrev=24,712,160,36,LB\r\n"
                           "StateNext=840,712,160,36,RB\r\n"
                           // The body-scale slider places itself over the right half.
                           "[CharCreate-StateBody]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "ItemColor=24,112,320,552,LT\r\n"
                           "BodyScale=512,0,512,768,RTB\r\n"
                           "Doll=312,668,400,32,B\r\n"
                           "StatePrev=24,712,160,36,LB\r\n"
                           "StateNext=840,712,160,36,RB\r\n"
                           "[CharCreate-StateName]\r\n"
                           "DefSize=1024,768\r\n"
                           "StateTitle=312,16,400,40,T\r\n"
                           "State=212,60,600,40,T\r\n"
                           "Name=362,584,300,64,B\r\n"
                           "CameraHelp=780,160,220,200,RT\r\n"
                           "Doll=312,668,400,32,B\r\n"
                           "StatePrev=24,712,160,36,LB\r\n"
                           "StateCreate=840,712,160,36,RB\r\n"
                           // The creation panels' own children.
                           "[CharCreate-Doll]\r\n"
                           "DefSize=400,32\r\n"
                           "Download=0,0,400,32,LRTB\r\n"
                           "[CharCreate-CameraHelp]\r\n"
                           "DefSize=220,200\r\n"
                           "ImgHelp=78,0,64,128,T\r\n"
                           "TxtHelp=0,136,220,64,LRT\r\n"
                           "[CharCreate-Profession]\r\n"
                           "DefSize=1024,576\r\n"
                           "Name=312,16,400,32,T\r\n"
                           "[CharCreate-AppearancePick]\r\n"
                           "DefSize=308,100\r\n"
                           "Label=8,0,292,24,LRT\r\n"
                           // Five rows of a label over its slot: the item's picture and
                           // its colours (the head's with the helmet's check box).
                           "[CharCreate-ItemColorGroup]\r\n"
                           "DefSize=320,552\r\n"
                           "HeadLabel=0,0,320,24,LT\r\n"
                           "Head=0,24,320,80,LT\r\n"
                           "TorsoLabel=0,112,320,24,LT\r\n"
                           "Torso=0,136,320,80,LT\r\n"
                           "LegsLabel=0,224,320,24,LT\r\n"
                           "Legs=0,248,320,80,LT\r\n"
                           "HandsLabel=0,336,320,24,LT\r\n"
                           "Hands=0,360,320,80,LT\r\n"
                           "FeetLabel=0,448,320,24,LT\r\n"
                           "Feet=0,472,320,80,LT\r\n"
                           "[CharCreate-ItemColorGroupNoHelmColor]\r\n"
                           "DefSize=320,552\r\n"
                           "HeadLabel=0,0,320,24,LT\r\n"
                           "Head=0,24,320,80,LT\r\n"
                           "TorsoLabel=0,112,320,24,LT\r\n"
                           "Torso=0,136,320,80,LT\r\n"
                           "LegsLabel=0,224,320,24,LT\r\n"
                           "Legs=0,248,320,80,LT\r\n"
                           "HandsLabel=0,336,320,24,LT\r\n"
                           "Hands=0,360,320,80,LT\r\n"
                           "FeetLabel=0,448,320,24,LT\r\n"
                           "Feet=0,472,320,80,LT\r\n"
                           "[CharCreate-ItemColorPick]\r\n"
                           "DefSize=320,80\r\n"
                           "ItemIcon=4,4,64,64,LT\r\n"
                           "Colors=76,12,240,48,LT\r\n"
                           "[CharCreate-ItemColorPickHead]\r\n"
                           "DefSize=320,80\r\n"
                           "ItemIcon=4,4,64,64,LT\r\n"
                           "Colors=76,4,240,44,LT\r\n"
                           "ShowHead=76,52,240,24,LT\r\n"
                           "[CharCreate-ItemColorNoHelmColor]\r\n"
                           "DefSize=320,80\r\n"
                           "ItemIcon=4,4,64,64,LT\r\n"
                           "ShowHead=76,28,240,24,LT\r\n";

std::vector<uint8_t> PackUtf16(const char* text) {
    std::vector<uint8_t> out;
    PackPut16(&out, 0xFEFF);
    for (const char* c = text; *c; ++c)
        PackPut16(&out, uint8_t(*c));
    return out;
}

} // namespace

const std::vector<Text>& Texts() {
    // The texts of the screens the road opens: the loading screen, the dialogs' buttons,
    // the reconnect and error questions, the screenshot's note.
    static const std::vector<Text> s_texts = {
        {1, u"No files remaining"},
        {23, u"OK"},
        {27, u"Back"},
        {28, u"Next"},
        {379, u"Choose the way of your new character"},
        // The select screen's character panel: the name, its kind, its level.
        {8, u"%str1%"},
        {456, u"Adventure character"},
        {457, u"Arena character"},
        {458, u"Level %num1%"},
        {460, u"This character cannot be shown"},
        // The select screen's buttons.
        {447, u"Create"},
        {448, u"Delete"},
        {449, u"Account"},
        {450, u"Log Out"},
        {451, u"Play"},
        {87533, u"Rename"},
        {342, u"Contacting the server..."},
        {380, u"Adventure"},
        {382, u"Arena"},
        {384, u"Adventure is not open to this account"},
        {24, u"Cancel"},
        {25, u"No"},
        {26, u"Yes"},
        {680, u"Waiting for the server..."},
        {686, u"Downloading files"},
        // The error box: its frame text wraps the message (the error's number is not
        // shown), and the messages of the errors the road's faults end in.
        {1240, u"%str1%"},
        {1257, u"The connection to the server was lost."},
        {1260, u"Editor"},
        {1262, u"The server could not complete the request."},
        {1272, u"An unknown error occurred."},
        {1382, u"Language"},
        {1862, u"Screenshot saved"},
        {1863, u"The screenshot could not be saved"},
        {47342, u"The connection to the server was lost."},
        {47343, u"Reconnecting failed."},
        {47344, u"Please log in again."},
        {47358, u"The server reported an error."},
        {85988, u"The arena is not open to this account"},
        // Character creation: the states' titles and the state bar's labels, the panels'
        // labels, the sexes' cards, the descriptions of the first eight professions (the
        // cards' own texts would take four more string files).
        {362, u"Choose a chapter"},
        {364, u"Choose a profession"},
        {366, u"Choose a sex"},
        {360, u"Choose an appearance"},
        {361, u"Choose a height and colours"},
        {365, u"Choose a name"},
        {348, u"Chapter"},
        {349, u"Profession"},
        {351, u"Sex"},
        {346, u"Appearance"},
        {347, u"Body"},
        {350, u"Name"},
        {359, u"Name your character"},
        {438, u"Drag to turn the character"},
        {418, u"Height"},
        {385, u"Head"},
        {386, u"Torso"},
        {387, u"Legs"},
        {388, u"Hands"},
        {389, u"Feet"},
        {409, u"Show helmet"},
        {415, u"Hair style"},
        {416, u"Hair colour"},
        {417, u"Skin colour"},
        {419, u"Face"},
        {420, u"Female"},
        {421, u"Male"},
        {684, u"Downloading"},
        {425, u"Stands in front and takes the blows."},
        {428, u"Strikes from afar with bow and trap."},
        {429, u"Mends the wounds of the party."},
        {430, u"Drains the life of the foe."},
        {431, u"Turns the foe's own strength against him."},
        {432, u"Calls fire, ice and storm."},
        {426, u"Strikes fast from the shadows."},
        {427, u"Speaks for the spirits of the land."},
    };
    return s_texts;
}

std::vector<uint8_t> StringFile(uint32_t fileIndex, uint32_t stringsPerFile) {
    std::vector<uint8_t> out;
    const uint32_t first = fileIndex * stringsPerFile;
    for (uint32_t id = first; id < first + stringsPerFile; ++id) {
        const char16_t* text = nullptr;
        for (const Text& t : Texts())
            if (t.id == id)
                text = t.text;
        uint32_t chars = 0;
        while (text && text[chars])
            ++chars;
        // Plain UTF-16 (base 0, 16 bits); an id without a text is the empty record.
        PackPut16(&out, 6 + chars * 2);
        PackPut16(&out, 0);
        out.push_back(text ? 16 : 5);
        out.push_back(0);
        for (uint32_t k = 0; k < chars; ++k)
            PackPut16(&out, text[k]);
    }
    return out;
}

std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                         bool alpha) {
    std::vector<uint8_t> out;
    const uint32_t headerBytes = alpha ? 14 + 108 : 54;
    const uint32_t rowBytes = alpha ? width * 4 : (width * 3 + 3) & ~3u;
    const uint32_t pixelBytes = rowBytes * height;
    out.push_back('B');
    out.push_back('M');
    PackPut32(&out, headerBytes + pixelBytes);
    PackPut32(&out, 0);
    PackPut32(&out, headerBytes);
    PackPut32(&out, alpha ? 108 : 40);
    PackPut32(&out, width);
    PackPut32(&out, height);
    PackPut16(&out, 1);
    PackPut16(&out, alpha ? 32 : 24);
    PackPut32(&out, alpha ? 3 : 0); // bit fields with an alpha mask, or plain RGB
    PackPut32(&out, pixelBytes);
    PackPut32(&out, 2835);
    PackPut32(&out, 2835);
    PackPut32(&out, 0);
    PackPut32(&out, 0);
    if (alpha) {
        for (uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u})
            PackPut32(&out, mask);
        out.resize(headerBytes, 0);
    }
    for (uint32_t up = 0; up < height; ++up) {
        const uint32_t* row = &pixels[size_t(height - 1 - up) * width];
        size_t start = out.size();
        for (uint32_t x = 0; x < width; ++x) {
            if (alpha) {
                PackPut32(&out, row[x]);
            } else {
                out.push_back(uint8_t(row[x]));
                out.push_back(uint8_t(row[x] >> 8));
                out.push_back(uint8_t(row[x] >> 16));
            }
        }
        out.resize(start + rowBytes, 0);
    }
    return out;
}

std::vector<uint8_t> Damaged(const std::vector<uint8_t>& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2);
}

std::vector<uint8_t> DamagedChunk(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out = bytes;
    // After the 5-byte file header, chunks of {id, bytes} and their data.
    uint64_t at = 5, largestAt = 0, largestBytes = 0;
    while (at + 8 <= out.size()) {
        const uint64_t size = uint64_t(out[at + 4]) | uint64_t(out[at + 5]) << 8 |
                              uint64_t(out[at + 6]) << 16 | uint64_t(out[at + 7]) << 24;
        if (at + 8 + size > out.size())
            break;
        if (size > largestBytes) {
            largestAt = at + 8;
            largestBytes = size;
        }
        at += 8 + size;
    }
    for (uint64_t k = largestBytes / 2; k < largestBytes; ++k)
        out[largestAt + k] = 0xFF;
    return out;
}

std::vector<File> Make(Stats* stats) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<File> files;
    // The English string files that hold the table's ids.
    std::set<uint32_t> stringFiles;
    for (const Text& t : Texts())
        stringFiles.insert(t.id / PACK_STRINGS_PER_FILE);
    const ConstTextFiles* english = ConstTextGetFiles(PACK_LANGUAGE_ENGLISH);
    for (uint32_t index : stringFiles) {
        if (index >= CONST_TEXT_FILES_PER_LANGUAGE || !english->file[index])
            continue;
        uint8_t stream = 0;
        files.push_back({ExtractArchiveFileId(english->file[index], &stream), "strings",
                         StringFile(index, PACK_STRINGS_PER_FILE)});
    }
    // The default font's glyphs at the first range (the printable ASCII) of every game
    // font, drawn for the font's line height.
    std::set<uint32_t> fontFiles;
    for (uint32_t index = 0; index < CONST_FONTS; ++index) {
        const ConstFont* font = ConstFontGetData(index);
        const char16_t* path = font->files[0];
        uint8_t stream = 0;
        const uint32_t id = path ? ExtractArchiveFileId(path, &stream) : 0;
        if (id && fontFiles.insert(id).second)
            files.push_back({id, "font", PackFontGlyphs(font->height)});
    }
    files.push_back({PACK_FORMS_FILE, "forms", PackUtf16(s_packForms)});
    for (const PackArt& art : PackArtTable())
        files.push_back({art.fileId, "art", art.make(art.param)});
    // The interface's sounds on the road's screens: the select screen's and the message of
    // the day's clicks, the character cards', the card strips' hover and click, the type
    // panel's, the game view's close, and the drop of the item on the ground near the spawn
    // point.
    for (uint32_t sound : {175328u, 175330u, 175332u, 175334u, 0x0102AFDBu, 0x0102AFDDu,
                           0x0102AFDFu, 0x0102AFE1u, 265626u, 91602u})
        files.push_back({sound, "sound", PackQuietSound(2)});
    PackSceneFiles(&files);
    PackCharFiles(&files);
    PackWorldFiles(&files);
    if (stats) {
        stats->files = uint32_t(files.size());
        stats->bytes = 0;
        for (const File& file : files)
            stats->bytes += file.bytes.size();
        stats->ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
    }
    return files;
}

} // namespace packgen
