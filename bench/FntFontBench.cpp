// Text rendering with the built-in font beside FreeType rendering the same characters
// (FT_Load_Char with FT_LOAD_RENDER, DejaVu Sans at 21 pixels): glyphs per second decoded
// into a 256 x 32 band, and lines of 60 characters per second (for us a whole text model:
// layout, bands, colour conversion, sheet rectangle, geometry; for FreeType the glyph
// bitmaps alone).
// bench-libs: Gr
// bench-pkgs: freetype2
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include "BenchUtil.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares glyph decoding and whole-line rendering with FreeType at the same pixel height. The
// engine's glyph records are looked up once and then blitted into a small band, while FreeType
// loads and renders each character anew. The second half builds and closes a text model per line.
// FreeType is opened first, so a missing font file ends the run before the engine starts.
const char* const BENCH_FONT_PATH = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t BENCH_LINE_HEIGHT = 21;

std::u16string BenchLine() {
    const char* text = "The quick brown fox jumps over 13 lazy dogs, twice (at 9:45)!";
    // The literal has 61 characters; taking 60 drops the final exclamation mark and gives the line
    // length named in the table.
    std::u16string line(text, text + 60);
    return line;
}

} // namespace

int main() {
    FT_Library library;
    FT_Face face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, BENCH_FONT_PATH, 0, &face)) {
        std::printf("FntFontBench: cannot open %s (fonts-dejavu-core)\n", BENCH_FONT_PATH);
        return 1;
    }
    // A width of 0 tells FreeType to use the height for both.
    FT_Set_Pixel_Sizes(face, 0, BENCH_LINE_HEIGHT);

    ImgStartup();
    HGrFont font = GrFontCreateDefault();
    CGrFont* ptr = IGrFontFromHandle(font);
    // Brings the font up to date before its range and glyph records are taken, since the timed
    // loop keeps using those.
    ptr->RecomputeIfDirty();
    const GrFontRange& range = ptr->Range(0);
    std::vector<const CFntGlyphInfo*> glyphs;
    // Codes 33 to 126 are the 94 printable ASCII characters without the space.
    for (uint32_t ch = 33; ch < 127; ++ch) {
        bool loaded = false;
        glyphs.push_back(ptr->Lookup(ch, &loaded));
    }

    bench::Table table("Text rendering (built-in font, 21 px)", "/s", "FreeType");
    constexpr int BENCH_ROUNDS = 200;
    std::vector<uint8_t> band(256 * 32);
    double ours = bench::BestSeconds([&] {
        for (int round = 0; round < BENCH_ROUNDS; ++round) {
            std::memset(band.data(), 0, band.size());
            uint32_t x = 0;
            for (const CFntGlyphInfo* info : glyphs) {
                // Each cell is 18 wide but the pen moves by 12, so neighbours overlap. After x =
                // 228 the next position is 240, and 240 + 18 passes 256, so the pen returns to 0
                // after 20 glyphs.
                if (x + 18 > 256)
                    x = 0;
                GlyphInfoBlit(*info, band.data() + x, range.data.Ptr(), range.data.Count(), 256, {0, 0, 18, 21});
                x += 12;
            }
            bench::Keep(band[100]);
        }
    });
    double peer = bench::BestSeconds([&] {
        for (int round = 0; round < BENCH_ROUNDS; ++round) {
            for (uint32_t ch = 33; ch < 127; ++ch) {
                FT_Load_Char(face, ch, FT_LOAD_RENDER);
                bench::Keep(face->glyph->bitmap.buffer);
            }
        }
    });
    // 200 rounds of 94 glyphs make 18,800 per timed run, for both sides.
    const double glyphCount = double(BENCH_ROUNDS) * glyphs.size();
    table.Row("glyphs decoded", glyphCount / ours, glyphCount / peer);

    const std::u16string line = BenchLine();
    constexpr int BENCH_LINES = 200;
    ours = bench::BestSeconds([&] {
        for (int i = 0; i < BENCH_LINES; ++i) {
            HGrModel model = GrFontBuildModel(font, line.c_str(), uint32_t(line.size()), 21, {0, 0, 0},
                                              {0, 0, 4096, 4096}, 0xFFFFFFFF, 0);
            // Closed at once, so models do not pile up over the 200 lines; the frame end below is
            // timed too, once per batch.
            HandleClose(model);
        }
        IGrFontEndFrameAt(1);
    });
    peer = bench::BestSeconds([&] {
        for (int i = 0; i < BENCH_LINES; ++i) {
            for (char16_t ch : line) {
                FT_Load_Char(face, ch, FT_LOAD_RENDER);
                bench::Keep(face->glyph->bitmap.buffer);
            }
        }
    });
    table.Row("lines of 60 characters (model)", BENCH_LINES / ours, BENCH_LINES / peer);

    HandleClose(font);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return 0;
}
