// fuzz-libs: Base
// Chunk file images from outside: whatever RiffGetType accepts opens without a read
// outside the image, whatever the chunk sizes (up to 2^32 - 1); saving gives an image
// no larger than the input that opens and saves to the same bytes again.
#include "Base/Services/Riff.h"
#include "FuzzCheck.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> RiffFuzzSave(HRiff riff) {
    TArray<uint8_t> out;
    RiffSave(riff, &out);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    // An exact-size copy, so that any read past the image is caught.
    std::vector<uint8_t> image(data, data + size);
    const uint8_t* ptr = image.empty() ? reinterpret_cast<const uint8_t*>("") : image.data();
    if (!RiffGetType(uint32_t(size), ptr))
        return 0;
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, uint32_t(size), ptr);
    std::vector<uint8_t> saved = RiffFuzzSave(riff);
    HandleClose(riff);
    FuzzCheck(saved.size() <= size && saved.size() >= RIFF_HEADER_BYTES);
    HRiff again = RiffOpen(0, uint32_t(saved.size()), saved.data());
    FuzzCheck(RiffFuzzSave(again) == saved);
    HandleClose(again);
    return 0;
}
