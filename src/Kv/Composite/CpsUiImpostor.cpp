/*
 * Copies the embedded picture out of a model file image in memory: the type is checked, the chunk
 * is opened in place, its header is validated, and the bytes from the header's offset to the
 * chunk's end are handed over.
 */
#include "Kv/Composite/CpsUiImpostor.h"

#include "Base/Rtl/Err.h"
#include "Base/Services/Riff.h"

#include <cstring>

namespace {

constexpr uint32_t CPS_UI_IMPOSTOR_RIFF_MODEL = 2;
constexpr uint32_t CPS_UI_IMPOSTOR_RIFF_UI = 5;

} // namespace

bool CompositeUiImpostorFindPicture(uint32_t bytes, const void* data, TArray<uint8_t>* picture) {
    ASSERT(picture);
    const uint32_t type = RiffGetType(bytes, data);
    if (type != CPS_UI_IMPOSTOR_RIFF_MODEL && type != CPS_UI_IMPOSTOR_RIFF_UI)
        return false;
    HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
    uint32_t chunkBytes = 0;
    const auto* chunk =
        static_cast<const uint8_t*>(RiffChunkRead(riff, COMPOSITE_UI_IMPOSTOR_CHUNK, &chunkBytes));
    bool found = false;
    if (chunk && chunkBytes >= COMPOSITE_UI_IMPOSTOR_HEADER_BYTES) {
        uint32_t header[4];
        std::memcpy(header, chunk, sizeof(header));
        // With 100 chunk bytes and offset 16, 84 bytes are copied; an offset of 100 is refused, so
        // a found picture is never empty.
        if (header[0] == 1 && header[2] == 1 && header[3] >= COMPOSITE_UI_IMPOSTOR_HEADER_BYTES &&
            header[3] < chunkBytes) {
            picture->SetCount(0);
            picture->Add(chunk + header[3], chunkBytes - header[3]);
            found = true;
        }
    }
    if (chunk)
        RiffChunkReadEnd(riff, COMPOSITE_UI_IMPOSTOR_CHUNK);
    HandleClose(riff);
    return found;
}
