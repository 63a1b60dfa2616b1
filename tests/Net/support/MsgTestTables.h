// Message tables of the network tests and the parser's fuzz target: between them
// they use every field kind, in groups and out of them, at the field limits of
// both directions. Header-only so that the fuzz target can include it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace msgtest {

// Sent by the client (fields of at most 512 bytes).
inline constexpr uint32_t SEND_CHAT[] = {0x63, 0x10, 0x8a17}; // value, text of capacity 138
inline constexpr uint32_t SEND_EMPTY[] = {0x01};
inline constexpr uint32_t SEND_ALL[] = {0x02,   0x10,  0x21,  0x12,  0x3,    0x104,
                                        0x204,  0x404, 0x308, 0x805, 0x309,  0x417,
                                        0x100b, 0x6,   0x42b, 0xa,   0x20005};
inline constexpr uint32_t SEND_GROUP[] = {0x03, 0x10, 0x40c, 0x104, 0x817, 0x41b, 0x6, 0x305};
inline constexpr uint32_t SEND_TEXT[] = {0x04, 0x10017}; // text of capacity 256

// Received by the client (fields of at most 4,096 bytes).
inline constexpr uint32_t RECV_CHAT[] = {0x63, 0x10, 0x8a17};
inline constexpr uint32_t RECV_ALL[] = {0x05,   0x10,  0x21,  0x12,  0x3,     0x104,
                                        0x204,  0x404, 0x308, 0x805, 0x309,   0x417,
                                        0x100b, 0x6,   0x42b, 0xa,   0x100005};
inline constexpr uint32_t RECV_GROUP[] = {0x06, 0x10, 0x40c, 0x104, 0x817, 0x41b, 0x6, 0x305};
inline constexpr uint32_t RECV_LONG_TEXT[] = {0x07, 0x80017}; // capacity 2,048
inline constexpr uint32_t RECV_EMPTY[] = {0x08};
inline constexpr uint32_t RECV_BIG_BLOCK[] = {0x0a, 0x10000b, 0x6}; // up to 4,096 bytes
// Every kind again, short enough to be cut at every byte.
inline constexpr uint32_t RECV_ALL_SHORT[] = {0x0b,   0x10,  0x21,  0x12,  0x3,   0x104,
                                              0x204,  0x404, 0x308, 0x805, 0x309, 0x417,
                                              0x100b, 0x6,   0x42b, 0xa,   0x1005};
// Id 9 is left undefined.

template <size_t N> constexpr uint32_t Count(const uint32_t (&)[N]) {
    return uint32_t(N);
}

} // namespace msgtest
