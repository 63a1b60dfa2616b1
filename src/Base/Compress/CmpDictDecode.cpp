// Decoder of the dictionary coder: blocks of tables and symbols, up to exactly
// the expected output size.
#include "Base/Compress/CmpDict.h"

#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

namespace {

struct CDecodeTables {
    CCmpDecodeTable a, b, c;
};

struct CDeltaState {
    const uint8_t* old;
    uint32_t oldBytes;
    uint32_t pAdjust;     // old-source position P minus the bytes produced (mod 2^32)
    uint32_t lastSource;  // R: source position of the last old-source copy
    uint32_t resyncRange; // m2 + 256
};

// Room the fast loop keeps at the end of the output: two literals, the longest
// match (271 bytes with the largest minimum) and the overshoot of its chunked copy.
constexpr size_t FAST_ROOM = 320;

// Copies a window match with room for FAST_ROOM bytes; the source may overlap the
// bytes it produces. Chunks read only bytes already written; what they write past
// the match is rewritten by the following symbols.
inline void ICopyMatchFast(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* src = out - distance;
    uint8_t* stop = out + length;
    if (distance >= 16) {
        do {
            std::memcpy(out, src, 16);
            out += 16;
            src += 16;
        } while (out < stop);
    } else if (distance >= 8) {
        do {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        } while (out < stop);
    } else if (distance == 1) {
        uint64_t v = *src * 0x0101010101010101ull;
        do {
            std::memcpy(out, &v, 8);
            out += 8;
        } while (out < stop);
    } else {
        // A period of 2 to 7 bytes: one byte at a time up to a whole number of periods
        // of at least 8 bytes, then 8-byte chunks from that far back.
        uint32_t lag = distance * ((8 + distance - 1) / distance);
        for (uint32_t i = 0; i < lag; ++i)
            out[i] = src[i];
        out += lag;
        src = out - lag;
        while (out < stop) {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        }
    }
}

// The same near the end of the output: exact.
inline void ICopyMatch(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* src = out - distance;
    for (uint32_t i = 0; i < length; ++i)
        out[i] = src[i];
}

#define CMP_REFILL()                                                                               \
    do {                                                                                           \
        if (avail <= 32) {                                                                         \
            uint32_t w_ = 0;                                                                       \
            if (wordIndex < wordCount)                                                             \
                w_ = CmpIoLoadWord(data + size_t(wordIndex++) * 4);                                \
            bits |= uint64_t(w_) << (32 - avail);                                                  \
            avail += 32;                                                                           \
        }                                                                                          \
    } while (0)
// The fast loop keeps the bit position instead and loads the 64 bits from there
// at once, out of the three words that hold them; it keeps words ahead in the input.
#define CMP_LOAD_FAST()                                                                            \
    do {                                                                                           \
        const uint8_t* p_ = data + size_t(pos >> 5) * 4;                                           \
        uint32_t r_ = uint32_t(pos) & 31;                                                          \
        bits = (CmpIoLoadWordPair(p_) << r_) | ((uint64_t(CmpIoLoadWord(p_ + 8)) << r_) >> 32);    \
    } while (0)
#define CMP_CONSUME_FAST(n)                                                                        \
    do {                                                                                           \
        bits <<= (n);                                                                              \
        pos += (n);                                                                                \
    } while (0)
#define CMP_PEEK(n) uint32_t((bits >> 1) >> (63 - (n)))
#define CMP_CONSUME(n)                                                                             \
    do {                                                                                           \
        bits <<= (n);                                                                              \
        avail -= (n);                                                                              \
    } while (0)
// The value of an entry whose code bits and extra bits (together at most 32) are
// all available: its base plus the extra bits; consumes both.
#define CMP_TAKE_VALUE_FAST(e, out)                                                                \
    do {                                                                                           \
        uint32_t n_ = CmpEntryBits(e);                                                             \
        out = CmpEntryValue(e) + (CMP_PEEK(n_) & ((1u << CmpEntryExtra(e)) - 1));                  \
        CMP_CONSUME_FAST(n_);                                                                      \
    } while (0)
// The same for any entry (codes up to 31 bits, extra bits up to 29): the code, a
// refill, then the extra bits.
#define CMP_TAKE_VALUE_SLOW(e, out)                                                                \
    do {                                                                                           \
        CMP_CONSUME(CmpEntryCodeBits(e));                                                          \
        CMP_REFILL();                                                                              \
        uint32_t x_ = CmpEntryExtra(e);                                                            \
        out = CmpEntryValue(e) + CMP_PEEK(x_);                                                     \
        CMP_CONSUME(x_);                                                                           \
    } while (0)

// Decodes the symbols of one block; false on corrupt data.
template <bool DELTA>
bool IDecodeBlock(CCmpReader* reader, const CDecodeTables* t, uint32_t symbolsLeft, uint8_t* start,
                  uint8_t** cursor, uint8_t* end, CDeltaState* delta) {
    const uint8_t* const data = reader->m_data;
    const uint32_t wordCount = reader->m_wordCount;
    uint32_t wordIndex = reader->m_wordIndex;
    uint64_t bits = reader->m_bits;
    uint32_t avail = reader->m_avail;
    uint8_t* out = *cursor;
    bool ok = true;

    while (symbolsLeft && out < end) {
        // Fast loop: room for any symbol and at least two symbols left in the block,
        // so literal pairs and matches need no further bounds checks. Each load gives
        // 64 bits: two lookups of up to 11 bits and a match after them (a length code
        // with its extra bits, 16, and a distance code of the fast table with its
        // extra bits, 22) fit, and so do the looks at 32 bits for long codes; a long
        // length code (up to 36 bits with its extra bits) reloads before the distance,
        // a long distance code before its extra bits. A round consumes at most 91
        // bits before the load that follows it, so six words ahead cover every load.
#define CMP_FAST_OK()                                                                              \
    (symbolsLeft >= 2 && size_t(end - out) >= FAST_ROOM && (pos >> 5) + 6 <= wordCount)
        uint64_t pos = uint64_t(wordIndex) * 32 - avail;
        if (CMP_FAST_OK()) {
            CMP_LOAD_FAST();
            uint32_t e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
            for (;;) {
                uint32_t kind = CmpEntryKind(e);
                if (kind <= CMP_ENTRY_LITERAL2) {
                    // One or two literals; a second lookup still has the bits it needs.
                    out[0] = uint8_t(e >> 16);
                    out[1] = uint8_t(e >> 24);
                    out += kind + 1;
                    symbolsLeft -= kind + 1;
                    CMP_CONSUME_FAST(CmpEntryBits(e));
                    if (symbolsLeft < 2)
                        break;
                    e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
                    kind = CmpEntryKind(e);
                    if (kind <= CMP_ENTRY_LITERAL2) {
                        out[0] = uint8_t(e >> 16);
                        out[1] = uint8_t(e >> 24);
                        out += kind + 1;
                        symbolsLeft -= kind + 1;
                        CMP_CONSUME_FAST(CmpEntryBits(e));
                        if (!CMP_FAST_OK())
                            break;
                        CMP_LOAD_FAST();
                        e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
                        continue;
                    }
                }
                uint32_t length;
                if (kind == CMP_ENTRY_MATCH) {
                    CMP_TAKE_VALUE_FAST(e, length);
                } else {
                    // Long codes here; copies and corrupt data: one careful step.
                    if (kind != CMP_ENTRY_LONG)
                        break;
                    e = CmpHuffDecodeLong(&t->a, CMP_PEEK(32));
                    kind = CmpEntryKind(e);
                    if (kind == CMP_ENTRY_LITERAL) {
                        *out++ = uint8_t(e >> 16);
                        --symbolsLeft;
                        CMP_CONSUME_FAST(CmpEntryBits(e));
                        if (!CMP_FAST_OK())
                            break;
                        CMP_LOAD_FAST();
                        e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
                        continue;
                    }
                    if (kind != CMP_ENTRY_MATCH)
                        break;
                    // Up to 36 bits of code and extra bits: the distance needs a load.
                    CMP_TAKE_VALUE_FAST(e, length);
                    CMP_LOAD_FAST();
                }
                uint32_t d = t->b.fast[CMP_PEEK(CMP_FAST_BITS_SMALL)];
                uint32_t distance;
                if (CmpEntryKind(d) == CMP_ENTRY_SYMBOL) {
                    CMP_TAKE_VALUE_FAST(d, distance);
                } else {
                    if (CmpEntryKind(d) == CMP_ENTRY_LONG)
                        d = CmpHuffDecodeLong(&t->b, CMP_PEEK(32));
                    if (CmpEntryKind(d) != CMP_ENTRY_SYMBOL) {
                        ok = false;
                        break;
                    }
                    CMP_CONSUME_FAST(CmpEntryCodeBits(d));
                    CMP_LOAD_FAST();
                    uint32_t x = CmpEntryExtra(d);
                    distance = CmpEntryValue(d) + CMP_PEEK(x);
                    CMP_CONSUME_FAST(x);
                }
                if (distance > size_t(out - start)) {
                    ok = false;
                    break;
                }
                // The next symbol's entry is looked up while the match is copied.
                CMP_LOAD_FAST();
                e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
                ICopyMatchFast(out, distance, length);
                out += length;
                --symbolsLeft;
                if (!CMP_FAST_OK())
                    break;
            }
            // Back to the word-wise reader: the rest of the current word, if any.
            uint32_t r = uint32_t(pos) & 31;
            wordIndex = uint32_t(pos >> 5);
            bits = 0;
            avail = 0;
            if (r) {
                bits = uint64_t(CmpIoLoadWord(data + size_t(wordIndex++) * 4)) << (32 + r);
                avail = 32 - r;
            }
            if (!ok)
                goto done;
        }
#undef CMP_FAST_OK
        if (!symbolsLeft || out == end)
            break;

        // One symbol with every check.
        CMP_REFILL();
        uint32_t e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
        uint32_t kind = CmpEntryKind(e);
        if (kind == CMP_ENTRY_LITERAL2) {
            if (symbolsLeft >= 2 && end - out >= 2) {
                uint16_t pair = uint16_t(e >> 16);
                out[0] = uint8_t(pair);
                out[1] = uint8_t(pair >> 8);
                out += 2;
                CMP_CONSUME(CmpEntryBits(e));
                symbolsLeft -= 2;
                continue;
            }
            // Room or count for one only: the first literal by itself.
            e = CmpEntryExtra(e) | (CMP_ENTRY_LITERAL << 8) | (e & 0x00FF0000);
            kind = CMP_ENTRY_LITERAL;
        }
        if (kind == CMP_ENTRY_LITERAL) {
            *out++ = uint8_t(e >> 16);
            CMP_CONSUME(CmpEntryBits(e));
            --symbolsLeft;
            continue;
        }
        if (kind == CMP_ENTRY_LONG) {
            e = CmpHuffDecodeLong(&t->a, CMP_PEEK(32));
            kind = CmpEntryKind(e);
            if (kind == CMP_ENTRY_LITERAL) {
                *out++ = uint8_t(e >> 16);
                CMP_CONSUME(CmpEntryBits(e));
                --symbolsLeft;
                continue;
            }
        }
        if (kind == CMP_ENTRY_MATCH) {
            uint32_t length;
            CMP_TAKE_VALUE_SLOW(e, length);
            CMP_REFILL();
            uint32_t d = t->b.fast[CMP_PEEK(CMP_FAST_BITS_SMALL)];
            if (CmpEntryKind(d) == CMP_ENTRY_LONG)
                d = CmpHuffDecodeLong(&t->b, CMP_PEEK(32));
            if (CmpEntryKind(d) != CMP_ENTRY_SYMBOL) {
                ok = false;
                break;
            }
            uint32_t distance;
            CMP_TAKE_VALUE_SLOW(d, distance);
            size_t room = size_t(end - out);
            if (length > room || distance > size_t(out - start)) {
                ok = false;
                break;
            }
            ICopyMatch(out, distance, length);
            out += length;
            --symbolsLeft;
            continue;
        }
        if (DELTA && kind == CMP_ENTRY_COPY) {
            uint32_t length;
            CMP_TAKE_VALUE_SLOW(e, length);
            CMP_REFILL();
            uint32_t c = t->c.fast[CMP_PEEK(CMP_FAST_BITS_SMALL)];
            if (CmpEntryKind(c) == CMP_ENTRY_LONG)
                c = CmpHuffDecodeLong(&t->c, CMP_PEEK(32));
            if (CmpEntryKind(c) != CMP_ENTRY_SYMBOL) {
                ok = false;
                break;
            }
            uint32_t symbol = CmpEntryValue(c);
            CMP_CONSUME(CmpEntryCodeBits(c));
            CMP_REFILL();
            uint32_t extra = CmpEntryExtra(c);
            int64_t magnitude = int64_t(s_baseDistanceDelta[symbol >> 1]) + CMP_PEEK(extra);
            CMP_CONSUME(extra);
            uint32_t produced = uint32_t(out - start);
            uint32_t p = produced + delta->pAdjust;
            int64_t source = int64_t(p) + ((symbol & 1) ? -magnitude : magnitude);
            if (length > size_t(end - out) || source < 0 ||
                source + length > int64_t(delta->oldBytes)) {
                ok = false;
                break;
            }
            std::memcpy(out, delta->old + source, length);
            out += length;
            // A copy near the previous one re-synchronises P to the old source.
            int64_t gap = source - int64_t(delta->lastSource);
            uint32_t nextP = (gap <= delta->resyncRange && -gap <= delta->resyncRange)
                                 ? uint32_t(source) + length
                                 : p + length;
            delta->lastSource = uint32_t(source);
            delta->pAdjust = nextP - (produced + length);
            --symbolsLeft;
            continue;
        }
        ok = false; // a symbol outside the alphabet, or bits below every code
        break;
    }

done:
    reader->m_wordIndex = wordIndex;
    reader->m_bits = bits;
    reader->m_avail = avail;
    *cursor = out;
    return ok;
}

template <bool DELTA>
bool IDecode(CCmpReader* reader, uint8_t* output, uint32_t outputBytes, CDeltaState* delta) {
    uint32_t windowMin = reader->Read(4) + 1;
    uint32_t copyMin = DELTA ? reader->Read(4) + 1 : 0;
    if (!outputBytes)
        return true;
    CDecodeTables* t = static_cast<CDecodeTables*>(MemAlloc(sizeof(CDecodeTables)));
    t->a.kind = CMP_TABLE_LITLEN;
    t->a.alphabet = DELTA ? CMP_ALPHABET_DELTA : CMP_ALPHABET_PLAIN;
    t->a.windowMin = windowMin;
    t->a.copyMin = copyMin;
    t->a.fastBits = CMP_FAST_BITS;
    t->b.fastBits = CMP_FAST_BITS_SMALL;
    t->c.fastBits = CMP_FAST_BITS_SMALL;
    t->b.kind = CMP_TABLE_DISTANCE;
    t->b.alphabet = CMP_DISTANCE_CLASSES;
    t->c.kind = CMP_TABLE_OFFSET;
    t->c.alphabet = CMP_OFFSET_SYMBOLS;
    if (DELTA)
        delta->resyncRange = copyMin - 1 + 256;

    uint8_t* out = output;
    uint8_t* end = output + outputBytes;
    bool ok = true;
    while (ok && out < end) {
        CmpHuffReadTable(reader, &t->a);
        CmpHuffReadTable(reader, &t->b);
        if (DELTA)
            CmpHuffReadTable(reader, &t->c);
        uint32_t symbols = (reader->Read(4) + 1) * CMP_BLOCK_UNIT;
        ok = IDecodeBlock<DELTA>(reader, t, symbols, output, &out, end, delta);
    }
    MemFree(t);
    return ok;
}

} // namespace

bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, const uint8_t* compressed,
                   uint32_t compressedBytes, const uint8_t* oldSource, uint32_t oldSourceBytes) {
    CCmpReader reader;
    reader.Init(compressed, compressedBytes);
    switch (reader.Read(4)) {
    case 0:
        return IDecode<false>(&reader, output, outputBytes, nullptr);
    case 1: {
        CDeltaState delta = {oldSource, oldSourceBytes, 0, 0, 0};
        return IDecode<true>(&reader, output, outputBytes, &delta);
    }
    default:
        return false;
    }
}
