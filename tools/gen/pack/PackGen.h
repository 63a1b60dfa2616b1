// The offline content pack: the files a new installation needs to show its first
// screens, all made here from code (no file from elsewhere): the English string files
// of the texts the road shows, the default font at every font's first range, and the
// interface art of those screens (panels, buttons, bars, the loading pictures, the
// cursors), drawn procedurally, the characters' composite parts (PackChar.h: skeletons
// with an idle and a walk, face, hair and body geometry), and the world the game view
// shows (PackWorld.h: a map, its models, textures and sounds). Deterministic: the same
// build makes the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace packgen {

struct File {
    uint32_t fileId = 0;
    // "strings", "font", "forms", "art", "map", "model", "texture", "sound", and the
    // composite's "skeleton" and "part" (geometry) files
    const char* kind = "";
    std::vector<uint8_t> bytes;
};

struct Stats {
    uint32_t files = 0;
    uint64_t bytes = 0;
    double ms = 0; // the time the pack took to make
};

// Every file of the pack, in a fixed order.
std::vector<File> Make(Stats* stats = nullptr);

// The English texts the pack holds, by text id (for the tests that read them back).
struct Text {
    uint32_t id;
    const char16_t* text;
};
const std::vector<Text>& Texts();

// One string file of the language: the records of its ids, empty where the table has
// no text. fileIndex counts files of stringsPerFile ids.
std::vector<uint8_t> StringFile(uint32_t fileIndex, uint32_t stringsPerFile);

// A BMP of width x height from 0xAARRGGBB pixels, rows from the top (32-bit with alpha
// when alpha, else 24-bit).
std::vector<uint8_t> Bmp(uint32_t width, uint32_t height, const std::vector<uint32_t>& pixels,
                         bool alpha);

// The font file of a game font's printable ASCII range: the built-in font's glyphs drawn
// to fit the font's line height (a font clips its glyphs at that height), the built-in
// font's own records from its 21 rows up.
std::vector<uint8_t> PackFontGlyphs(uint32_t lineHeight);

// A damaged copy of a pack file (cut to half its bytes): one road fault serves such files.
std::vector<uint8_t> Damaged(const std::vector<uint8_t>& bytes);
// A damaged copy of a chunk file (a model, a map): its chunks whole, the second half of
// its largest chunk's data overwritten with 0xFF bytes. A chunk file cut short reads as
// the chunks before the cut, so this is how such a file is damaged where it is read.
std::vector<uint8_t> DamagedChunk(const std::vector<uint8_t>& bytes);

} // namespace packgen
