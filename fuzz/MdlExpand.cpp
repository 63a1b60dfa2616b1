// fuzz-libs: Model Gr Base
// The expanders of compressed model chunks: any bytes give values or false, never a
// read past the end, a write past the count, a crash or an assertion. The first byte
// picks the expander, the next two the count; the rest is the chunk data.
#include "Engine/Model/MdlExpand.h"

#include "FuzzCheck.h"

#include <cstring>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (1u << 20))
        return 0;
    uint32_t mode = data[0] % 5;
    uint32_t count = uint32_t(data[1] | data[2] << 8);
    // The data in a block of its own, so that a read past its end is caught.
    size_t bytes = size - 3;
    std::unique_ptr<uint8_t[]> in(new uint8_t[bytes + 1]);
    std::memcpy(in.get(), data + 3, bytes);
    const uint8_t* begin = in.get();
    const uint8_t* end = begin + bytes;
    const uint8_t* at = begin;
    std::vector<uint8_t> out(size_t(count) * 20 + 4);
    uint8_t* to = out.data();
    bool ok = false;
    switch (mode) {
    case 0: {
        uint16_t word = 0, previous = uint16_t(count);
        for (uint32_t i = 0; i <= count % 64 && at < end; ++i) {
            if (!ExpandSignedDeltaVLEToWord(&at, end, &word, previous))
                break;
            previous = word;
        }
        ok = true;
        break;
    }
    case 1:
        ok = ExpandUnsignedDeltaDeltaVLEToDword(&to, &at, end, count);
        if (ok) {
            FuzzCheck(to == out.data() + size_t(count) * 4);
            uint32_t last = 0;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t value;
                std::memcpy(&value, out.data() + 4 * i, 4);
                FuzzCheck(value >= last);
                last = value;
            }
        }
        break;
    case 2:
        ok = MdlExpandRotationKeys(&to, &at, end, count);
        if (ok)
            FuzzCheck(to == out.data() + size_t(count) * 20);
        break;
    case 3:
        ok = MdlExpandNormals(&at, end, count, reinterpret_cast<float*>(out.data()));
        if (ok) {
            const float* n = reinterpret_cast<const float*>(out.data());
            for (uint32_t i = 0; i < count; ++i, n += 3) {
                float lengthSq = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
                FuzzCheck(lengthSq > 0.85f && lengthSq < 1.15f);
            }
        }
        break;
    default: {
        std::vector<float> uv(size_t(count) * 2 + 1);
        ok = MdlExpandTexCoords(&at, end, count, uv.data());
        break;
    }
    }
    FuzzCheck(at >= begin && at <= end);
    FuzzCheck(to >= out.data() && to <= out.data() + out.size());
    (void)ok;
    return 0;
}
