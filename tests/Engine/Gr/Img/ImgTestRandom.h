// A small reproducible generator for the image tests' random pixels and blocks.
#pragma once

#include <cstdint>

// xorshift32: fixed sequences for a seed on every build, so checksums of results agree
// between the host and Windows.
struct ImgTestRandom {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};
