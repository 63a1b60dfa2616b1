// fuzz-libs: Event Base
// Event-record files as a playback context reads them: the header check, the record
// parser and the soundness check never read outside the data, and a stream judged
// sound is made of records that write back to the very same bytes.
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtRecord.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Parsed records written again, as the writer lays them out.
void EvtFuzzWriteBack(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    const uint8_t* at = data;
    const uint8_t* term = data + size;
    const void* payload;
    uint32_t id, bytes;
    bool live;
    while (EventRecordParseNext(&at, term, &payload, &id, &bytes, &live)) {
        if (!EventRecordIsPayloadSound(id, bytes, payload))
            std::abort();
        out->push_back(uint8_t(id | (live ? HDR_ID_FLAG_SOURCE : 0)));
        if (EventGetPayloadSize(id) == EVENT_SIZE_VARIABLE) {
            out->push_back(uint8_t(bytes));
            out->push_back(uint8_t(bytes >> 8));
        }
        out->insert(out->end(), static_cast<const uint8_t*>(payload),
                    static_cast<const uint8_t*>(payload) + bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> copy(data, data + size); // exact bounds for the sanitizers
    uint32_t buildId = 0;
    bool matches = false;
    if (!EventRecordCheckHeader(copy.data(), copy.data() + size, &buildId, &matches))
        return 0;
    const uint8_t* stream = copy.data() + sizeof(EventRecordFileHdr);
    uint32_t streamBytes = uint32_t(size - sizeof(EventRecordFileHdr));
    if (!EventRecordIsStreamSound(stream, streamBytes))
        return 0;
    std::vector<uint8_t> again;
    EvtFuzzWriteBack(stream, streamBytes, &again);
    if (again.size() != streamBytes || (streamBytes && std::memcmp(again.data(), stream, streamBytes)))
        std::abort();
    return 0;
}
