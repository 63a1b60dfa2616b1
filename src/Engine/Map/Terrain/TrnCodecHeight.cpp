/*
 * Converts between terrain heights and a compact bit stream, one 32 x 32 chunk at a time. Encoding
 * rounds heights to integers, turns each 4 x 4 block into coefficients, then measures a whole
 * chunk to choose its field widths and prefix codes before writing any bits. Decoding reads those
 * widths and the code table first, then rebuilds each block with the inverse transform. Both sides
 * must agree on block order, symbol bias and byte alignment, as the stream carries no markers. The
 * public functions cut the output back to its old length when a chunk fails.
 */
#include "Engine/Map/Terrain/TrnCodecHeight.h"

#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnHuffman.h"

#include "Base/Rtl/Mem.h"

namespace {

// The last symbol means that a plain field follows. Other symbols s stand for the coefficient s -
// 512, so symbol 512 is zero.
constexpr uint32_t HEIGHT_ESCAPE = TRN_HUFF_SYMBOLS - 1;
constexpr int32_t HEIGHT_SYMBOL_BIAS = 512;
constexpr uint32_t HEIGHT_CHUNK_CELLS = CHUNK_SIZE * CHUNK_SIZE;
constexpr uint32_t HEIGHT_BLOCKS_PER_SIDE = CHUNK_SIZE / 4;
// Largest coded chunk: header, a table of 31-bit counts and every symbol, and 64
// blocks of a 16-bit base and 15 longest codes with 16-bit escapes.
constexpr uint32_t HEIGHT_CHUNK_MAX_BYTES =
    8 + (8 + 18 * 31 + TRN_HUFF_SYMBOLS * 10) / 8 + 64 * (16 + 15 * (18 + 16)) / 8;

// The most bits the 15 coded coefficients of a block can take.
constexpr uint64_t HEIGHT_BLOCK_MAX_BITS = 15 * (TRN_HUFF_MAX_LENGTH + 16);

// The inverse of one vector, in place, with wrap-around.
inline void HeightInverse4(uint32_t& a, uint32_t& b, uint32_t& c, uint32_t& d) {
    // a is the base, b separates the two halves, and c and d separate the cells within each half.
    // For 10, 2, 1, 3: lo = 8 and hi = 12, giving 7, 9, 9, 15.
    uint32_t lo = a - b, hi = a + b;
    uint32_t r0 = lo - c, r1 = lo + c, r2 = hi - d, r3 = hi + d;
    a = r0;
    b = r1;
    c = r2;
    d = r3;
}

// Reads the header and code table through the caller's reader, then the blocks through a copy that
// is written back only on success. After a failure the caller's reader is not at a chunk boundary,
// so decoding cannot go on from it.
bool HeightDecodeChunk(TrnBitStore::Reader* reader, TrnHuffman* huff, float* chunk) {
    // Sign-extended and then held as unsigned, so a negative base works by wrap-around: base -5
    // plus field 7 gives 2.
    uint32_t dcBase = uint32_t(reader->ReadS16());
    // Widths are stored less one, so four bits cover 1 to 16.
    uint32_t dcBits = reader->Read(4) + 1;
    uint32_t escBase = uint32_t(reader->ReadS16());
    uint32_t escBits = reader->Read(4) + 1;
    reader->Align();
    if (!huff->ReadTable(reader, 8))
        return false;
    // A local copy that nothing else sees stays in registers through the blocks.
    TrnBitStore::Reader local = *reader;
    TrnBitStore::Reader* r = &local;
    for (uint32_t by = 0; by < HEIGHT_BLOCKS_PER_SIDE; ++by) {
        for (uint32_t bx = 0; bx < HEIGHT_BLOCKS_PER_SIDE; ++bx) {
            if (!r->WindowBits())
                return false;
            uint32_t c[16];
            c[0] = r->Read(dcBits) + dcBase;
            // Tested after the base was read, so the bits left need to cover only the 15 coded
            // coefficients, each at worst a longest code plus a 16-bit escape.
            if (r->BitsLeft() >= HEIGHT_BLOCK_MAX_BITS) {
                // The stream cannot run out within this block: no checks per symbol.
                for (uint32_t i = 1; i < 16; ++i) {
                    uint32_t s = huff->Decode(r);
                    c[i] = s == HEIGHT_ESCAPE ? r->Read(escBits) + escBase : s - HEIGHT_SYMBOL_BIAS;
                }
            } else {
                for (uint32_t i = 1; i < 16; ++i) {
                    if (!r->WindowBits())
                        return false;
                    uint32_t s = huff->Decode(r);
                    c[i] = s == HEIGHT_ESCAPE ? r->Read(escBits) + escBase : s - HEIGHT_SYMBOL_BIAS;
                }
            }
            // Columns first, then rows, while the forward transform goes the other way. The steps
            // are linear, so either order gives the same cells.
            for (uint32_t k = 0; k < 4; ++k)
                HeightInverse4(c[k], c[4 + k], c[8 + k], c[12 + k]);
            // Block by = 1, bx = 2 starts at 4 * 32 + 8 = cell 136 of the chunk.
            float* out = chunk + (4 * by) * CHUNK_SIZE + 4 * bx;
            for (uint32_t row = 0; row < 4; ++row) {
                uint32_t* v = c + 4 * row;
                HeightInverse4(v[0], v[1], v[2], v[3]);
                for (uint32_t k = 0; k < 4; ++k)
                    out[k] = float(int32_t(v[k]));
                out += CHUNK_SIZE;
            }
        }
    }
    // Each chunk ends on a byte boundary, so the next header starts at a whole byte.
    r->Align();
    *reader = local;
    return true;
}

// The product is taken in 64 bits so that large sides cannot wrap below the limit. A zero side
// passes and means no chunks.
bool HeightDimsValid(uint32_t width, uint32_t height) {
    return !(width % CHUNK_SIZE) && !(height % CHUNK_SIZE) &&
           uint64_t(width) * height <= TRN_HEIGHT_MAX_CELLS;
}

// Bits needed for values 0 to span, at least 1 because the header stores the width less one: 0 and
// 1 give 1, 255 gives 8, 256 gives 9.
uint32_t HeightBitsFor(uint64_t span) {
    uint32_t bits = 1;
    while (bits < 64 && (span >> bits))
        ++bits;
    return bits;
}

// One chunk's 64 x 16 coefficients; false when its fields cannot hold them.
bool HeightEncodeChunk(const int32_t* coefs, TArray<uint8_t>* output) {
    // 64-bit limits keep the later differences from overflowing, even between the extremes of
    // int32_t.
    int64_t dcMin = INT64_MAX, dcMax = INT64_MIN, escMin = INT64_MAX, escMax = INT64_MIN;
    uint32_t counts[TRN_HUFF_SYMBOLS] = {};
    for (uint32_t b = 0; b < 64; ++b) {
        const int32_t* c = coefs + 16 * b;
        dcMin = c[0] < dcMin ? c[0] : dcMin;
        dcMax = c[0] > dcMax ? c[0] : dcMax;
        for (uint32_t i = 1; i < 16; ++i) {
            int64_t s = int64_t(c[i]) + HEIGHT_SYMBOL_BIAS;
            // A value that would land on the escape symbol itself must be escaped too, or the
            // decoder would read a field that is not there.
            if (s < 0 || s >= HEIGHT_ESCAPE) {
                s = HEIGHT_ESCAPE;
                escMin = c[i] < escMin ? c[i] : escMin;
                escMax = c[i] > escMax ? c[i] : escMax;
            }
            ++counts[s];
        }
    }
    // Without escapes the limits were never set; zeros give a valid base and a one-bit width.
    if (escMin == INT64_MAX)
        escMin = escMax = 0;
    // Bases from -3 to 12 span 15, so each takes 4 bits as an offset from -3.
    uint32_t dcBits = HeightBitsFor(uint64_t(dcMax - dcMin));
    uint32_t escBits = HeightBitsFor(uint64_t(escMax - escMin));
    if (dcMin < INT16_MIN || dcMin > INT16_MAX || dcBits > 16 || escMin < INT16_MIN ||
        escMin > INT16_MAX || escBits > 16)
        return false;
    TrnHuffmanEncoder huff;
    huff.Build(counts);

    uint8_t buffer[HEIGHT_CHUNK_MAX_BYTES];
    TrnBitStore::Writer w(buffer, sizeof(buffer));
    w.Write(16, uint32_t(dcMin) & 0xFFFF);
    w.Write(4, dcBits - 1);
    w.Write(16, uint32_t(escMin) & 0xFFFF);
    w.Write(4, escBits - 1);
    // Pads the header to a whole byte, matching the decoder's Align before it reads the table.
    w.Finish();
    huff.WriteTable(&w, 8);
    // The choice between code and escape must repeat the counting pass exactly, because only
    // counted symbols were given a code.
    for (uint32_t b = 0; b < 64; ++b) {
        const int32_t* c = coefs + 16 * b;
        w.Write(dcBits, uint32_t(c[0] - dcMin));
        for (uint32_t i = 1; i < 16; ++i) {
            int64_t s = int64_t(c[i]) + HEIGHT_SYMBOL_BIAS;
            if (s >= 0 && s < HEIGHT_ESCAPE) {
                huff.Write(&w, uint32_t(s));
            } else {
                huff.Write(&w, HEIGHT_ESCAPE);
                w.Write(escBits, uint32_t(c[i] - escMin));
            }
        }
    }
    w.Finish();
    // Nothing is appended until the chunk is complete, so a refusal above leaves the output
    // untouched.
    output->Add(buffer, w.BytesWritten());
    return true;
}

} // namespace

// Works on an unsigned copy with the same two passes as the decoder, so cells may be the same
// array as coefs.
void TrnHeightBlockInverse(const int32_t coefs[16], int32_t cells[16]) {
    uint32_t c[16];
    for (uint32_t i = 0; i < 16; ++i)
        c[i] = uint32_t(coefs[i]);
    for (uint32_t k = 0; k < 4; ++k)
        HeightInverse4(c[k], c[4 + k], c[8 + k], c[12 + k]);
    for (uint32_t row = 0; row < 4; ++row)
        HeightInverse4(c[4 * row], c[4 * row + 1], c[4 * row + 2], c[4 * row + 3]);
    for (uint32_t i = 0; i < 16; ++i)
        cells[i] = int32_t(c[i]);
}

void TrnHeightBlockForward(const int32_t cells[16], int32_t coefs[16]) {
    // Four times the exact inverse of one vector; both passes give 16 times the
    // coefficients, rounded to the nearest at the end.
    auto forward4 = [](int64_t* a, int64_t* b, int64_t* c, int64_t* d) {
        // The cells 7, 9, 9, 15 give 40, 8, 4, 12, four times the 10, 2, 1, 3 they came from.
        int64_t y0 = *a, y1 = *b, y2 = *c, y3 = *d;
        *a = y0 + y1 + y2 + y3;
        *b = y2 + y3 - y0 - y1;
        *c = 2 * (y1 - y0);
        *d = 2 * (y3 - y2);
    };
    // Two passes can grow a value sixteenfold, which 32 bits might not hold.
    int64_t v[16];
    for (uint32_t i = 0; i < 16; ++i)
        v[i] = cells[i];
    for (uint32_t row = 0; row < 4; ++row)
        forward4(v + 4 * row, v + 4 * row + 1, v + 4 * row + 2, v + 4 * row + 3);
    for (uint32_t k = 0; k < 4; ++k)
        forward4(v + k, v + 4 + k, v + 8 + k, v + 12 + k);
    // Adding half of 16 before the shift rounds to the nearest, halves upwards: 24 becomes 2 and
    // -24 becomes -1.
    for (uint32_t i = 0; i < 16; ++i)
        coefs[i] = int32_t((v[i] + 8) >> 4);
}

bool TrnHeightDecode(uint32_t width, uint32_t height, const uint8_t** cursor, const uint8_t* end,
                     TArray<uint8_t>* output) {
    if (!HeightDimsValid(width, height) || end < *cursor)
        return false;
    // The cell limit keeps this at 64 MiB or less, so it fits 32 bits.
    uint32_t bytes = uint32_t(uint64_t(width) * height * sizeof(float));
    uint32_t base = output->Count();
    // Keeps base + bytes from wrapping when the output already holds data.
    if (bytes > UINT32_MAX - base)
        return false;
    uint64_t available = uint64_t(end - *cursor);
    TrnBitStore::Reader reader(*cursor, available > UINT32_MAX ? UINT32_MAX : uint32_t(available));
    output->SetCount(base + bytes);
    TrnHuffman huff;
    float chunk[HEIGHT_CHUNK_CELLS];
    uint32_t chunks = (width / CHUNK_SIZE) * (height / CHUNK_SIZE);
    for (uint32_t i = 0; i < chunks; ++i) {
        if (!HeightDecodeChunk(&reader, &huff, chunk)) {
            output->Shrink(base);
            return false;
        }
        // Chunk i goes 4,096 * i bytes past base. A byte copy is used because base need not be a
        // multiple of a float's size.
        MemCopy(output->Ptr() + base + i * sizeof(chunk), chunk, sizeof(chunk));
    }
    // The caller's cursor moves only here, after all chunks have decoded.
    reader.Align();
    *cursor += reader.BytesConsumed();
    return true;
}

bool TrnHeightEncodeCoefs(uint32_t width, uint32_t height, const int32_t* coefs,
                          TArray<uint8_t>* output) {
    if (!HeightDimsValid(width, height))
        return false;
    uint32_t base = output->Count();
    uint32_t chunks = (width / CHUNK_SIZE) * (height / CHUNK_SIZE);
    for (uint32_t i = 0; i < chunks; ++i) {
        if (!HeightEncodeChunk(coefs + size_t(i) * HEIGHT_CHUNK_CELLS, output)) {
            // Also removes the chunks of this call that had already been appended, leaving only
            // what was there before.
            output->Shrink(base);
            return false;
        }
    }
    return true;
}

bool TrnHeightEncode(uint32_t width, uint32_t height, const float* heights, TArray<uint8_t>* output) {
    if (!HeightDimsValid(width, height))
        return false;
    uint32_t base = output->Count();
    uint32_t chunks = (width / CHUNK_SIZE) * (height / CHUNK_SIZE);
    int32_t coefs[HEIGHT_CHUNK_CELLS];
    for (uint32_t i = 0; i < chunks; ++i) {
        const float* chunk = heights + size_t(i) * HEIGHT_CHUNK_CELLS;
        for (uint32_t b = 0; b < 64; ++b) {
            // Same placement as in the decoder: block 10 is row 1, column 2, and starts at cell
            // 128 + 8 = 136.
            const float* cell = chunk + (b / 8) * 4 * CHUNK_SIZE + (b % 8) * 4;
            int32_t cells[16];
            for (uint32_t k = 0; k < 16; ++k) {
                float h = cell[(k / 4) * CHUNK_SIZE + k % 4];
                // Beyond what the fields hold (or not a number): the chunk fails below.
                h = h > -1e6f ? (h < 1e6f ? h : 1e6f) : -1e6f;
                // The cast drops the fraction, so half a unit is added away from zero first: -2.5
                // becomes -3.
                cells[k] = int32_t(h < 0 ? h - 0.5f : h + 0.5f);
            }
            TrnHeightBlockForward(cells, coefs + 16 * b);
        }
        if (!HeightEncodeChunk(coefs, output)) {
            output->Shrink(base);
            return false;
        }
    }
    return true;
}
