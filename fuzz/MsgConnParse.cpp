// fuzz-libs: Net
// Deciphered server bytes through the message unpacker, over tables that use every
// field kind. The first byte sets how the rest is cut into receives, so splits fall
// inside ids, values, texts and groups. Every dispatched structure must keep to its
// definition: counts within their maximum, texts terminated inside their capacity,
// group slots past the count zero.
#include "../tests/Net/support/MsgTestTables.h"
#include "Net/Msg/MsgConn.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t FuzzMsgLoad(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void FuzzMsgCheckText(const uint8_t* slot, uint32_t capacity) {
    for (uint32_t k = 0; k < capacity; ++k) {
        if (!(slot[2 * k] | slot[2 * k + 1]))
            return;
    }
    std::abort();
}

uint32_t FuzzMsgChat(const void* msg, void*) {
    FuzzMsgCheckText(static_cast<const uint8_t*>(msg) + 8, 138);
    return 1;
}

uint32_t FuzzMsgGroup(const void* msg, void*) {
    auto* p = static_cast<const uint8_t*>(msg);
    uint32_t items = FuzzMsgLoad(p + 8);
    if (items > 4)
        std::abort();
    const uint32_t itemBytes = 4 + 16 + 4 + 8 + 3;
    for (uint32_t k = 0; k < 4; ++k) {
        const uint8_t* item = p + 12 + k * itemBytes;
        if (k < items) {
            FuzzMsgCheckText(item + 4, 8);
            if (FuzzMsgLoad(item + 20) > 4)
                std::abort();
        } else {
            for (uint32_t b = 0; b < itemBytes; ++b) {
                if (item[b])
                    std::abort();
            }
        }
    }
    return 1;
}

uint32_t FuzzMsgAll(const void* msg, void*) {
    auto* p = static_cast<const uint8_t*>(msg);
    // id, 0x10, 0x21, 0x12 (8), 0x3 (12), four integers, 8 + 3 bytes, then the text.
    uint32_t at = 4 + 4 + 4 + 8 + 12;
    for (uint32_t width : {1u, 2u, 4u, 3u}) {
        if (width < 4 && FuzzMsgLoad(p + at) >> (8 * width))
            std::abort();
        at += 4;
    }
    at += 8 + 3;
    FuzzMsgCheckText(p + at, 4);
    at += 8;
    if (FuzzMsgLoad(p + at) > 16)
        std::abort();
    at += 4 + 16;
    if (FuzzMsgLoad(p + at) > 4)
        std::abort();
    return 1;
}

uint32_t FuzzMsgLongText(const void* msg, void*) {
    FuzzMsgCheckText(static_cast<const uint8_t*>(msg) + 4, 2048);
    return 1;
}

uint32_t FuzzMsgBigBlock(const void* msg, void*) {
    if (FuzzMsgLoad(static_cast<const uint8_t*>(msg) + 4) > 4096)
        std::abort();
    return 1;
}

// The empty message refuses, so the dispatch failure is reached too.
uint32_t FuzzMsgEmpty(const void*, void*) {
    return 0;
}

const MsgRecvDef s_fuzzMsgRecv[] = {
    {msgtest::RECV_CHAT, msgtest::Count(msgtest::RECV_CHAT), FuzzMsgChat},
    {msgtest::RECV_ALL, msgtest::Count(msgtest::RECV_ALL), FuzzMsgAll},
    {msgtest::RECV_GROUP, msgtest::Count(msgtest::RECV_GROUP), FuzzMsgGroup},
    {msgtest::RECV_LONG_TEXT, msgtest::Count(msgtest::RECV_LONG_TEXT), FuzzMsgLongText},
    {msgtest::RECV_EMPTY, msgtest::Count(msgtest::RECV_EMPTY), FuzzMsgEmpty},
    {msgtest::RECV_BIG_BLOCK, msgtest::Count(msgtest::RECV_BIG_BLOCK), FuzzMsgBigBlock},
};

constexpr uint32_t FUZZ_MSG_CHANNEL = 0x61;

const bool s_fuzzMsgRegistered =
    (MsgChannelRegister(FUZZ_MSG_CHANNEL, nullptr, nullptr, 0, s_fuzzMsgRecv,
                        uint32_t(sizeof(s_fuzzMsgRecv) / sizeof(s_fuzzMsgRecv[0]))),
     true);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || !s_fuzzMsgRegistered)
        return 0;
    size_t step = data[0] ? data[0] : size;
    ++data;
    --size;
    MsgConn* mc = MsgConnCreate(nullptr, FUZZ_MSG_CHANNEL, nullptr);
    for (size_t at = 0; at < size; at += step) {
        size_t n = size - at < step ? size - at : step;
        MsgBitReaderSetData(&mc->bitReader, data + at, uint32_t(n));
        if (!MsgConnParse(mc, nullptr)) {
            if (!mc->lastError)
                std::abort();
            break;
        }
    }
    MsgConnClose(mc, false, 0);
    return 0;
}
