// fuzz-libs: Ui
// What players say, as a speech balloon cleans it: link markup, paragraph tags and the
// shortening, over any 16-bit text (brackets, semicolons, tag runs, lone surrogates,
// thousands of characters); and a server's number as a floating number shows it. Byte 0
// picks the shortening, bytes 1..4 are the number (little-endian), the rest is the text
// (UTF-16, little-endian). The cleaned text never grows, stays terminated and never reads
// past its array; a number shows a sign (or the single zero) and at most five digits.
#include "Kv/Ui/Game/AgentText/AtModelNumber.h"
#include "Kv/Ui/Game/AgentText/AtMonolog.h"

#include "FuzzCheck.h"

#include <cstring>

namespace {

uint32_t FuzzAtLength(const TArray<char16_t>& text) {
    uint32_t length = 0;
    while (length < text.Count() && text.Ptr()[length])
        ++length;
    FuzzCheck(length < text.Count()); // terminated inside the array
    return length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5 || size > (64u << 10))
        return 0;
    const bool shorten = data[0] & 1;
    int32_t value;
    std::memcpy(&value, data + 1, sizeof(value));
    uint8_t chars[AT_NUMBER_MAX_CHARS];
    const uint32_t count = AtModelNumberChars(value, chars);
    FuzzCheck(count >= 1 && count <= AT_NUMBER_MAX_CHARS);
    for (uint32_t i = 0; i < count; ++i)
        FuzzCheck(chars[i] < FLOATER_CHARACTERS && (i == 0 || chars[i] < 10));
    FuzzCheck(value == 0 ? count == 1 && chars[0] == 0
                         : chars[0] == (value < 0 ? AT_NUMBER_MINUS : AT_NUMBER_PLUS));

    // The text in an array of exactly its characters, no terminator.
    const uint32_t units = uint32_t((size - 5) / 2);
    TArray<char16_t> text;
    text.SetAlloc(units, units);
    for (uint32_t i = 0; i < units; ++i)
        text.Ptr()[i] = char16_t(data[5 + 2 * i] | data[6 + 2 * i] << 8);
    uint32_t before = 0;
    while (before < units && text.Ptr()[before])
        ++before;

    AtMonologCleanLinks(&text);
    const uint32_t links = FuzzAtLength(text);
    FuzzCheck(links <= before);
    AtMonologStripParagraphs(&text);
    const uint32_t paragraphs = FuzzAtLength(text);
    FuzzCheck(paragraphs <= links);
    if (shorten) {
        AtMonologShorten(&text);
        const uint32_t shortened = FuzzAtLength(text);
        FuzzCheck(paragraphs > AT_MONOLOG_SHORT_CHARS ? shortened == AT_MONOLOG_SHORT_CHARS
                                                      : shortened == paragraphs);
    }
    return 0;
}
