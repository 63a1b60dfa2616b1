// UTF-8 to and from 16-bit text. Units are taken one at a time (no surrogate
// pairing), and the decoder is lenient in the ways the data on disk and from the
// servers has always relied on: stray bytes are skipped, overlong forms accepted.
#include "Base/Rtl/Str.h"

namespace {

inline uint32_t IUtf8Length(uint32_t c) {
    return c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
}

} // namespace

uint32_t StrToUtf8(char* dest, const char16_t* source, uint32_t destBytes) {
    if (!destBytes)
        return 0;
    uint32_t written = 0;
    for (; *source; ++source) {
        uint32_t c = *source;
        uint32_t length = IUtf8Length(c);
        // The whole sequence and the terminator must fit; never a partial sequence.
        if (length >= destBytes - written)
            break;
        if (length == 1) {
            dest[written] = char(c);
        } else if (length == 2) {
            dest[written] = char(0xC0 | c >> 6);
            dest[written + 1] = char(0x80 | (c & 0x3F));
        } else {
            dest[written] = char(0xE0 | c >> 12);
            dest[written + 1] = char(0x80 | ((c >> 6) & 0x3F));
            dest[written + 2] = char(0x80 | (c & 0x3F));
        }
        written += length;
    }
    dest[written] = 0;
    return written;
}

uint32_t StrUtf8Bytes(const char16_t* source, uint32_t chars) {
    uint32_t bytes = 1;
    for (; chars && *source; --chars, ++source)
        bytes += IUtf8Length(*source);
    return bytes;
}

uint32_t StrFromUtf8(char16_t* dest, const char* source, uint32_t destChars) {
    if (!destChars)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(source);
    uint32_t written = 0;
    while (*p && written < destChars - 1) {
        uint32_t lead = *p++;
        uint32_t value, follow;
        if (lead < 0x80) {
            dest[written++] = char16_t(lead);
            continue;
        }
        if ((lead & 0xF0) == 0xE0) {
            value = lead & 0x0F;
            follow = 2;
        } else if ((lead & 0xE0) == 0xC0) {
            value = lead & 0x1F;
            follow = 1;
        } else {
            continue; // a continuation out of place, a 4-byte lead or F8..FF
        }
        for (; follow; --follow) {
            uint32_t c = *p;
            if (!c)
                goto cut; // the text ends inside the sequence: drop it
            ++p;
            // A byte that is not a continuation is used up but adds nothing.
            if ((c & 0xC0) == 0x80)
                value = value << 6 | (c & 0x3F);
        }
        dest[written++] = char16_t(value);
    }
cut:
    dest[written] = 0;
    return written;
}
