// Stand-in rows for the game modules' channel-0 tables until each module brings its
// own definitions: messages without fields whose dispatch only goes on. They keep
// the channel's id space whole, so that ids the modules own are told apart from ids
// nobody defines (which end the connection). Tables built with these are constexpr:
// a row count that does not match the ranges fails the build.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

// Channel 0's ids in both directions lie below this.
constexpr uint32_t MSG_STUB_ID_LIMIT = 0x1e5;

// Word 0 of each stand-in definition: the row of id i points at element i.
inline constexpr std::array<uint32_t, MSG_STUB_ID_LIMIT> MSG_STUB_IDS = [] {
    std::array<uint32_t, MSG_STUB_ID_LIMIT> ids{};
    for (uint32_t i = 0; i < MSG_STUB_ID_LIMIT; ++i)
        ids[i] = i;
    return ids;
}();

inline uint32_t MsgStubDispatch(const void*, void*) {
    return 1;
}

struct MsgStubRange {
    uint32_t first;
    uint32_t last; // included
};

// Not constexpr: reaching it while a table is built at compile time is an error.
inline void MsgStubCountMismatch() {}

// Rows for the ids of the ranges, in order; N must be their number.
template <size_t N>
constexpr std::array<MsgSendDef, N> MsgStubSendRows(std::initializer_list<MsgStubRange> ranges) {
    std::array<MsgSendDef, N> rows{};
    size_t n = 0;
    for (MsgStubRange range : ranges) {
        for (uint32_t id = range.first; id <= range.last; ++id) {
            if (n >= N || id >= MSG_STUB_ID_LIMIT)
                MsgStubCountMismatch();
            rows[n++] = {&MSG_STUB_IDS[id], 1};
        }
    }
    if (n != N)
        MsgStubCountMismatch();
    return rows;
}

template <size_t N>
constexpr std::array<MsgRecvDef, N> MsgStubRecvRows(std::initializer_list<MsgStubRange> ranges) {
    std::array<MsgRecvDef, N> rows{};
    size_t n = 0;
    for (MsgStubRange range : ranges) {
        for (uint32_t id = range.first; id <= range.last; ++id) {
            if (n >= N || id >= MSG_STUB_ID_LIMIT)
                MsgStubCountMismatch();
            rows[n++] = {&MSG_STUB_IDS[id], 1, MsgStubDispatch};
        }
    }
    if (n != N)
        MsgStubCountMismatch();
    return rows;
}
