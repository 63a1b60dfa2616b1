// Fixture of the text tests: the drawing fixture with a fixture font whose files are
// never found, so every character advances by the space width: a quarter of the line
// height. Style 0 is 40 pixels high, so at one unit a pixel each character is 10 wide.
#pragma once

#include "FrameDrawTest.h"

#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <string>
#include <vector>

inline void* FrameTextTestOpen(const char16_t*) {
    return nullptr;
}
inline const void* FrameTextTestLock(void*, uint32_t*) {
    return nullptr;
}
inline void FrameTextTestUnlock(void*, const void*) {}
inline void FrameTextTestClose(void*) {}
inline const GrFontFileProcs g_frameTextTestProcs = {FrameTextTestOpen, FrameTextTestLock, FrameTextTestUnlock,
                                                     FrameTextTestClose};

inline constexpr FrameFontRange FRAME_TEXT_TEST_RANGE = {32, 0xFFFF};

class FrameTextTest : public FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgBltStartup(); // text models blit their glyph bands
        IGrFontSetFileProcs(&g_frameTextTestProcs);
        FrameFontReset();
        FrameTextStyleReset();
        RegisterFont(0, 0, 0, 40);
    }
    void TearDown() override {
        FrameDrawTest::TearDown();
        FrameFontReset();
        FrameTextStyleReset();
        IGrFontSetFileProcs(nullptr);
    }
    static void RegisterFont(uint32_t set, uint32_t scale, uint32_t style, uint32_t height, uint32_t flags = 0) {
        const char16_t* name = u"fixture.fnt";
        FrameFontRegister(set, scale, style, flags, {height, height}, 1, &name, &FRAME_TEXT_TEST_RANGE);
    }

    struct Laid {
        std::vector<std::u16string> lines; // drawn parts
        std::vector<uint32_t> taken;
        std::vector<std::vector<float>> boxes;
        uint32_t consumed = 0;
        Rect2f bounds{};
        std::vector<float> Bounds() const { return Box(bounds); }
    };
    static std::vector<float> Box(const Rect2f& r) { return {r.x0, r.y0, r.x1, r.y1}; }
    static std::vector<float> Pt(const Coord2f& p) { return {p.x, p.y}; }
    // Lays the text out in style 0 with the line list, the count and the bounds.
    static Laid Lay(const char16_t* text, const Rect2f& rect, uint32_t layoutFlags = 0, Coord2f* pen = nullptr) {
        FrameId frame = FrameGetId(FrameGetRoot());
        TArray<FrameTextLine> lines;
        Laid laid;
        FrameTextParams params{uint8_t(FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CONSUMED | FRAME_TEXT_PARAM_LINES |
                                       (pen ? FRAME_TEXT_PARAM_PEN : 0)),
                               &laid.bounds, &laid.consumed, &lines, pen};
        FrameBuildText(frame, text, FRAME_TEXT_ALL, rect, layoutFlags, 0, 0, 0, &params, nullptr);
        for (const FrameTextLine& line : lines) {
            laid.lines.emplace_back(line.start, line.drawn);
            laid.taken.push_back(line.taken);
            laid.boxes.push_back(Box(line.box));
        }
        return laid;
    }
};
