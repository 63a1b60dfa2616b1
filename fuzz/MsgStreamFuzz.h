// A message stream fed to a channel's parser the way the dispatch fuzz targets cut it.
#pragma once

#include "Net/Msg/MsgConn.h"

#include <cstddef>
#include <cstdint>

constexpr uint32_t FUZZ_STREAM_PARSED = ~0u;

// Feeds `size` bytes in receives of `step` bytes (the last one shorter); `afterEach` (may
// be null) runs after every receive that parsed. The first receive that fails ends the
// stream: its connection error comes back, else FUZZ_STREAM_PARSED.
inline uint32_t FuzzMsgStreamFeed(uint32_t channel, const uint8_t* data, size_t size, size_t step,
                                  void (*afterEach)() = nullptr) {
    uint32_t error = FUZZ_STREAM_PARSED;
    MsgConn* mc = MsgConnCreate(nullptr, channel, nullptr);
    for (size_t at = 0; at < size; at += step) {
        const size_t n = size - at < step ? size - at : step;
        MsgBitReaderSetData(&mc->bitReader, data + at, uint32_t(n));
        if (!MsgConnParse(mc, nullptr)) {
            error = mc->lastError;
            break;
        }
        if (afterEach)
            afterEach();
    }
    MsgConnClose(mc, false, 0);
    return error;
}
