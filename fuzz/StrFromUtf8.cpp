// fuzz-libs: Base
// UTF-8 from outside (web addresses, mail, account data) into 16-bit text: any
// bytes, any destination size. The first byte picks the size; the rest is the text.
#include "Base/Rtl/Str.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    uint32_t chars = data[0];
    std::vector<char> text(data + 1, data + size);
    text.push_back(0);

    // Exactly sized blocks, so that the sanitizer sees a write past the size.
    char16_t* dest = chars ? new char16_t[chars] : nullptr;
    uint32_t written = StrFromUtf8(dest, text.data(), chars);
    if (!chars) {
        if (written)
            std::abort();
        return 0;
    }
    // Never more units than bytes, always room for the terminator, terminated.
    if (written >= chars || written > std::strlen(text.data()) || dest[written])
        std::abort();

    // What was decoded encodes and decodes to itself (up to an embedded zero, which
    // an overlong form can produce).
    uint32_t bytes = StrUtf8Bytes(dest);
    char* utf8 = new char[bytes];
    if (StrToUtf8(utf8, dest, bytes) != bytes - 1)
        std::abort();
    char16_t* again = new char16_t[chars];
    uint32_t length = StrLen(dest);
    if (StrFromUtf8(again, utf8, chars) != length || std::memcmp(again, dest, length * 2))
        std::abort();
    delete[] again;
    delete[] utf8;
    delete[] dest;
    return 0;
}
