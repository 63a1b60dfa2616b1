// fuzz-libs: Base
// Compressor on arbitrary data, plain and delta: the result decodes to the
// source (with the codec and with the independent model) and is never larger.
//
// Input: byte 0 options (bit 0: delta; bit 1: the new version is the old one
// with the rest spliced into its middle; bit 2: the data repeated up to 64 KiB),
// byte 1 where the old version ends (as a share of the rest), then the data.
#include "Base/Compress/CmpApi.h"

#include "../tests/Base/Compress/CmpTestRef.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1 << 20))
        return 0;
    uint8_t options = data[0];
    std::vector<uint8_t> rest(data + 2, data + size);
    if ((options & 4) && !rest.empty()) {
        size_t n = rest.size();
        while (rest.size() < 65536)
            rest.push_back(rest[rest.size() - n]);
    }
    std::vector<uint8_t> src = rest, old;
    bool delta = options & 1;
    if (delta) {
        size_t split = rest.size() * data[1] / 256;
        old.assign(rest.begin(), rest.begin() + long(split));
        src.assign(rest.begin() + long(split), rest.end());
        if (options & 2) {
            std::vector<uint8_t> spliced(old.begin(), old.begin() + long(old.size() / 2));
            spliced.insert(spliced.end(), src.begin(), src.end());
            spliced.insert(spliced.end(), old.begin() + long(old.size() / 2), old.end());
            src = spliced;
        }
        if (old.empty())
            delta = false; // a non-null old source must not be empty
    }

    std::vector<uint8_t> coded(src.size() + 1);
    uint32_t codedBytes = 0;
    CmpCompress(coded.data(), &codedBytes, src.data(), uint32_t(src.size()),
                delta ? old.data() : nullptr, delta ? uint32_t(old.size()) : 0, 0);
    if (codedBytes > src.size())
        std::abort();
    coded.resize(codedBytes);
    std::vector<uint8_t> out(src.size());
    if (!CmpDecompress(out.data(), uint32_t(out.size()), coded.data(), codedBytes,
                       delta ? old.data() : nullptr, delta ? uint32_t(old.size()) : 0) ||
        out != src)
        std::abort();
    if (src.size() <= 32768) {
        std::vector<uint8_t> ref(src.size());
        if (!cmpref::Decode(ref.data(), uint32_t(ref.size()), coded.data(), codedBytes,
                            delta ? old.data() : nullptr, delta ? uint32_t(old.size()) : 0) ||
            ref != src)
            std::abort();
    }
    return 0;
}
