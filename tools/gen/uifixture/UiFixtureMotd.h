// Message-of-the-day files (archive file 10) for the UI tests, the fuzz seeds and the
// bench: the auth server's INI-style text with one announcement per region and
// language, and a file of the largest size the client accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace uifix {

// The file bytes of a text: UTF-16 little-endian, with the byte-order mark when asked.
std::vector<uint8_t> MotdBytes(const std::u16string& text, bool mark = true);

// One section per region 0..6 and language 0..10, named "R<region>L<language>", whose
// "exact" value names exactly that location and language (a header "R<r>L<l>"), plus a
// "ChatFilter" section and a section for everybody ("All"): the text of the file.
std::u16string MotdRegionsText();
// The number of sections of MotdRegionsText that apply to one region and language.
constexpr uint32_t MOTD_REGIONS_SHOWN = 2;

// A file of exactly `bytes` bytes (the client accepts up to 32,768): sections of long
// flag lists, headers and bodies with links, padded with a comment line.
std::vector<uint8_t> MotdLargeFile(uint32_t bytes);
constexpr uint32_t MOTD_MAX_BYTES = 32768;

} // namespace uifix
