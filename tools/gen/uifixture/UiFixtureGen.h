// The UI's placeholder data archive: a small file of the right kind at every archive
// file id the UI names (art, models, sounds, forms, string files), so the UI's tests
// run on a device without the game's data. Deterministic: the same rows make the same
// bytes. Each UI unit adds the ids it reads to the
// table in UiFixtureGen.cpp (rows at its end).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uifix {

enum class Kind : uint32_t {
    Raw,     // bytes (the row's size, zero-filled)
    Art,     // an uncompressed 24-bit BMP of the row's width and height
    Form,    // a form file (INI text, UTF-16) with the row's text
    Strings, // a string file (placeholder until the string tests need texts)
    Model,   // a model file (placeholder until the model tests need one)
    Sound,   // a sound file (placeholder until the sound tests need one)
    Effects, // a model-effects table with no effects
    ArtClear, // a 32-bit BMP with alpha: the row's colour, clear over the row's clear rectangle
};

struct Entry {
    uint32_t fileId;
    Kind kind;
    uint32_t width;      // Art; Raw: the byte count
    uint32_t height;     // Art
    const char* text;    // Form: the file's text
    uint32_t argb = 0;   // ArtClear: the colour
    uint32_t clear[4] = {}; // ArtClear: columns x0..x1 and rows y0..y1 (from the top), ends excluded
};

struct File {
    uint32_t fileId = 0;
    uint8_t stream = 0;
    std::vector<uint8_t> bytes;
};

// Every row of the table.
const std::vector<Entry>& Entries();
// The named forms of the screens under test, layouts of our own, as a form file's text.
// Loaded once per process by the tests (the form tables outlive the frame system), so
// they stay out of the archive's forms file, which every UI start loads again.
const char* FormText();
// The content of one row.
File Make(const Entry& entry);
// A BMP the image readers load, every pixel the colour of argb (alpha dropped).
std::vector<uint8_t> MakeBmp(uint32_t width, uint32_t height, uint32_t argb);

// A 32-bit BMP with alpha (the bit-field form with an alpha mask): argb everywhere but
// the rectangle {x0, y0, x1, y1} (rows from the top, ends excluded), which is clear.
std::vector<uint8_t> MakeBmpClear(uint32_t width, uint32_t height, uint32_t argb,
                                  const uint32_t clear[4]);

// ---- String files and the message of the day (the login screens' block) ----

// A text row: the id and the placeholders its text takes ("%str1%,%num1%"), or the whole
// text where the id must read as the program expects (text 8 shows its literal). Rows per
// id; later screens add theirs at the table's end.
struct TextRow {
    uint32_t id;
    const char* params;         // null: none
    const char* text = nullptr; // null: "#N(" + params + ")"
};
const std::vector<TextRow>& TextRows();
// Text ids per string file, as the UI registers the language's files.
constexpr uint32_t STRINGS_PER_FILE = 1024;
// The text of an id in the fixture's string files: "#N(...)" with the row's placeholders,
// "#N()" for an id without a row, so that a decoded text names its id and parameters.
std::u16string TextOf(uint32_t id);
// One English string file: a record for every id of file `index` (ids index * 1024 on).
std::vector<uint8_t> StringFile(uint32_t index);
// The English string files holding every row's id, at the archive ids the text tables
// give those files.
std::vector<File> StringFiles();

// The message-of-the-day file (archive file 10) in the forms its readers meet: none of
// its sections for anyone, one announcement per language or location, the chat filter
// section beside them, a section whose flags do not parse, and bytes that are no text.
enum class Motd : uint32_t { Empty, English, Korea, ChatFilterOnly, BadFlags, Mixed, Binary };
constexpr uint32_t MOTD_FILE_ID = 10;
File MotdFile(Motd variant);

#if defined(_WIN32)
// Creates (or extends) the archive at path with the files. False, with the I/O code
// in *error, when the archive or a file cannot be written.
bool WriteArchive(const char16_t* path, const std::vector<File>& files, uint32_t* error);
// The whole table into the archive at path.
bool WriteDefaultArchive(const char16_t* path, uint32_t* error);
#endif

} // namespace uifix
