// fuzz-libs: Composite Base
// Model files that carry an impostor picture: any bytes give a picture or none, never a
// crash or an assertion; a picture found always lies inside the file after a whole
// chunk header.
#include "Kv/Composite/CpsUiImpostor.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    TArray<uint8_t> picture;
    if (CompositeUiImpostorFindPicture(uint32_t(size), data, &picture))
        FuzzCheck(picture.Count() > 0 &&
                  picture.Count() + COMPOSITE_UI_IMPOSTOR_HEADER_BYTES < size);
    return 0;
}
