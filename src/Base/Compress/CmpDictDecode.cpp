// Decoder of the dictionary coder: blocks of tables and symbols, up to exactly
// the expected output size.
#include "Base/Compress/CmpDict.h"

#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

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

// By step symbol (CmpHuff.h): the distance without its extra bits, and the mask of
// the extra bits. Symbol 0, a literal, has no distance.
struct CStepTables {
    uint32_t base[32];
    uint32_t mask[32];
};
constexpr CStepTables IStepTables() {
    CStepTables t{};
    for (uint32_t k = 0; k < CMP_DISTANCE_CLASSES; ++k) {
        t.base[k + 1] = s_baseDistance[k] + 1u;
        t.mask[k + 1] = (1u << s_extraBitsDistance[k]) - 1;
    }
    return t;
}
constexpr CStepTables s_step = IStepTables();

// A literal's step copies from here: the byte value b is at offset b.
constexpr struct CByteRamp {
    uint8_t v[256 + 16];
    constexpr CByteRamp() : v() {
        for (uint32_t i = 0; i < 256 + 16; ++i)
            v[i] = uint8_t(i);
    }
} s_byteRamp;

// Room the fast loop keeps at the end of the output: two of the longest matches
// (271 bytes with the largest minimum) and the overshoot of the second one's chunked
// copy (48 bytes written for any match, 15 past a longer one).
constexpr size_t FAST_ROOM = 2 * 271 + 48;

// Copies a window match with room for FAST_ROOM bytes; the source may overlap the
// bytes it produces. Chunks read only bytes already written; what they write past
// the match is rewritten by the following symbols.
inline void ICopyMatchFast(uint8_t* out, uint32_t distance, uint32_t length) {
    const uint8_t* src = out - distance;
    uint8_t* stop = out + length;
    if (distance >= 16) {
        // Most matches are short: three chunks without a test.
        std::memcpy(out, src, 16);
        std::memcpy(out + 16, src + 16, 16);
        std::memcpy(out + 32, src + 32, 16);
        if (length > 48) {
            out += 48;
            src += 48;
            do {
                std::memcpy(out, src, 16);
                out += 16;
                src += 16;
            } while (out < stop);
        }
    } else if (distance >= 8) {
        std::memcpy(out, src, 8);
        std::memcpy(out + 8, src + 8, 8);
        std::memcpy(out + 16, src + 16, 8);
        std::memcpy(out + 24, src + 24, 8);
        std::memcpy(out + 32, src + 32, 8);
        out += 40;
        src += 40;
        while (out < stop) {
            std::memcpy(out, src, 8);
            out += 8;
            src += 8;
        }
    } else if (distance == 1) {
        uint64_t v = *src * 0x0101010101010101ull;
        do {
            std::memcpy(out, &v, 8);
            out += 8;
        } while (out < stop);
    } else {
        // A period of 2 to 7 bytes: one byte at a time up to a whole number of periods
        // of at least 8 bytes, then 8-byte chunks from that far back.
        static constexpr uint8_t s_lag[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        uint32_t lag = s_lag[distance];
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

// 16 bytes that may overlap their destination (a step's source nearer than 16 bytes,
// copied anew afterwards): loaded whole before they are stored.
inline void ICopy16(uint8_t* out, const uint8_t* src) {
    uint8_t chunk[16];
    std::memcpy(chunk, src, 16);
    std::memcpy(out, chunk, 16);
}

// a when c, else b, without a branch: which one a step takes is not predictable.
inline const uint8_t* ISelect(bool c, const uint8_t* a, const uint8_t* b) {
    uintptr_t m = uintptr_t(0) - uintptr_t(c);
    return reinterpret_cast<const uint8_t*>((reinterpret_cast<uintptr_t>(a) & m) |
                                            (reinterpret_cast<uintptr_t>(b) & ~m));
}

// Finishes a step's copy whose first 16 bytes are written: a match of more than 16
// bytes, or one nearer than 16 bytes (copied anew).
[[gnu::noinline]] void ICopyStepRest(uint8_t* out, uint32_t distance, uint32_t length) {
    if (distance < 16) {
        ICopyMatchFast(out, distance, length);
        return;
    }
    for (uint32_t i = 16; i < length; i += 16)
        std::memcpy(out + i, out + i - distance, 16);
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
#define CMP_PEEK(n) uint32_t((bits >> 1) >> (63 - (n)))
#define CMP_CONSUME(n)                                                                             \
    do {                                                                                           \
        bits <<= (n);                                                                              \
        avail -= (n);                                                                              \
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

// ---- Fast loop ----------------------------------------------------------------
// While the block has symbols, the output room and input ahead, symbols are
// decoded without bounds checks, refilling the bit window without branches.

struct CFastState {
    uint64_t q; // stream bit after the ones accounted for in the window
    // Left-aligned window. Past the avail bits it holds either zero or the stream's
    // own following bits: a refill ORs the same bits over them.
    uint64_t bits;
    uint32_t avail;
    uint8_t* out;
    uint32_t symbolsLeft;
    CDeltaState* delta; // null in plain mode
};

// At most three symbols a round (literals of a delta).
constexpr uint32_t FAST_SYMBOLS = 3;
// The farthest distance: with this much output every distance lies within it.
constexpr size_t FAST_FAR = 32768;
static_assert(s_step.base[CMP_DISTANCE_CLASSES] + s_step.mask[CMP_DISTANCE_CLASSES] == FAST_FAR &&
              s_baseDistance[CMP_DISTANCE_CLASSES - 1] + 1u +
                      (1u << s_extraBitsDistance[CMP_DISTANCE_CLASSES - 1]) - 1 ==
                  FAST_FAR);
// A round refills at most five times, each moving at most 63 bits on: 40 bytes.
constexpr size_t FAST_INPUT_ROOM = 40;
// What a refill reads from the pair of words holding its first bit.
constexpr size_t FAST_LOAD_BYTES = 16;

// The 64 stream bits from bit q on, read straight from the input's words: the pair
// of words (from an even word) holding bit q and the pair after it, one funnel shift.
inline uint64_t ILoadBits(const uint8_t* data, uint64_t q) {
    const uint8_t* p = data + size_t(q >> 6) * 8;
    uint32_t s = uint32_t(q) & 63;
#if defined(__SIZEOF_INT128__)
    // Written so that the compiler finds the one funnel-shift instruction.
    unsigned __int128 v =
        (static_cast<unsigned __int128>(CmpIoLoadWordPair(p)) << 64) | CmpIoLoadWordPair(p + 8);
    return uint64_t((v << s) >> 64);
#else
    return (CmpIoLoadWordPair(p) << s) | ((CmpIoLoadWordPair(p + 8) >> 1) >> (63 - s));
#endif
}

// ORs the 64 stream bits after the accounted ones under them: afterwards 63 bits are
// accounted for (the window's last bit is the next one's own). The load's address is
// known a refill ahead, off the chain of lookups. Only the low six bits of avail count
// (0..63), so that an entry's bit count can be subtracted with the rest of the entry.
#define CMP_F_REFILL()                                                                             \
    do {                                                                                           \
        bits |= ILoadBits(data, q) >> (avail & 63);                                                \
        q += ~avail & 63;                                                                          \
        avail |= 63;                                                                               \
    } while (0)
#define CMP_F_PEEK(n) uint32_t((bits >> 1) >> (63 - (n)))
// Consumes the bits an entry counts.
#define CMP_F_CONSUME_ENTRY(e)                                                                     \
    do {                                                                                           \
        bits <<= (e)&63;                                                                           \
        avail -= (e);                                                                              \
    } while (0)
#define CMP_F_CONSUME(n)                                                                           \
    do {                                                                                           \
        uint32_t c_ = (n);                                                                         \
        bits <<= c_;                                                                               \
        avail -= c_;                                                                               \
    } while (0)
// The value of an entry whose code and extra bits (at most 32) are accounted for:
// its base plus the extra bits; consumes both.
#define CMP_F_TAKE(e, v)                                                                           \
    do {                                                                                           \
        v = CmpEntryValue(e) +                                                                     \
            (uint32_t(bits >> ((64 - (e)) & 63)) & ((1u << CmpEntryExtra(e)) - 1));                \
        CMP_F_CONSUME_ENTRY(e);                                                                    \
    } while (0)
// Any entry (codes up to 31 bits, extra bits up to 29): the code, a refill, the extra bits.
#define CMP_F_TAKE_LONG(e, v)                                                                      \
    do {                                                                                           \
        CMP_F_CONSUME(CmpEntryCodeBits(e));                                                        \
        CMP_F_REFILL();                                                                            \
        uint32_t x_ = CmpEntryExtra(e);                                                            \
        v = CmpEntryValue(e) + CMP_F_PEEK(x_);                                                     \
        CMP_F_CONSUME(x_);                                                                         \
    } while (0)
#define CMP_F_IS_STEP(e) (((e)&CMP_ENTRY_CLASS_MASK) == 0)
#define CMP_F_IS_LITERAL(e) (((e) & (CMP_ENTRY_CLASS_MASK | CMP_ENTRY_JOINED)) == 0)
#define CMP_F_LITERAL(e)                                                                           \
    do {                                                                                           \
        *out++ = uint8_t(CmpEntryLiteral(e));                                                      \
        --left;                                                                                    \
        CMP_F_CONSUME_ENTRY(e);                                                                    \
    } while (0)
// A literal or joined match (CMP_JOINED_MAX_BITS at most) without a branch on which
// it is: a 16-byte chunk from the distance, or from the byte ramp for a literal; longer
// matches and nearer distances are finished by ICopyStepRest.
#define CMP_F_STEP(e)                                                                              \
    do {                                                                                           \
        uint32_t k_ = CmpEntryStepSymbol(e);                                                       \
        uint32_t n_ = CmpEntryStepLength(e);                                                       \
        uint32_t d_ = s_step.base[k_] + (uint32_t(bits >> ((64 - (e)) & 63)) & s_step.mask[k_]);   \
        CMP_F_CONSUME_ENTRY(e);                                                                    \
        if (CHECKED && d_ > size_t(out - start)) {                                                 \
            ok = false;                                                                            \
            goto leave;                                                                            \
        }                                                                                          \
        const uint8_t* src_ = ISelect(d_ == 0, s_byteRamp.v + CmpEntryLiteral(e), out - d_);       \
        ICopy16(out, src_);                                                                        \
        if (d_ - 1 < 15 || n_ > 16)                                                                \
            ICopyStepRest(out, d_, n_);                                                            \
        out += n_;                                                                                 \
        --left;                                                                                    \
    } while (0)

// Starts at stream bit s->q (s->bits and s->avail 0) of an input of inputBytes.
// Leaves old-source copies and what is not a symbol to the careful loop; false only
// for a bad distance. Bits used between refills, each leaving 63: up to three
// literal codes and a fourth lookup, 44; two steps (CMP_JOINED_MAX_BITS each) and a
// lookup, 59; a length code with its extra bits (16), a distance code with its extra
// bits (22) and a lookup, 49; an old-source copy's length (16) and offset code with
// its extra bits (38), 54, refilled before the lookup; a look at 32 bits for a long
// code, which refills before what follows it.
// CHECKED: the output so far may be shorter than a distance, which is checked; the loop
// leaves soon after FAST_FAR bytes. Past them no distance can reach before the output.
template <bool DELTA, bool CHECKED>
[[gnu::always_inline]] inline bool IFastLoopBody(const CDecodeTables* t, const uint8_t* data,
                                                 size_t inputBytes, const uint8_t* start,
                                                 const uint8_t* end, CFastState* s) {
    uint64_t q = s->q;
    uint64_t bits = s->bits;
    uint32_t avail = s->avail;
    uint8_t* out = s->out;
    uint32_t left = s->symbolsLeft;
    const uint32_t* const litlen = t->a.fast;
    bool ok = true;

    CMP_F_REFILL();
    uint32_t e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
    // The caller saw room for a round, so both limits lie within their buffers.
    const uint8_t* const outLimit = end - FAST_ROOM;
    const uint64_t qLimit = uint64_t(inputBytes - FAST_INPUT_ROOM - FAST_LOAD_BYTES) * 8;
    // Rounds run in batches that cannot run out of symbols, output room or input (a
    // round takes at most FAST_SYMBOLS symbols, FAST_INPUT_ROOM input bytes and
    // FAST_ROOM output bytes): one count is tested a round, not three limits.
    while (left >= FAST_SYMBOLS && out <= outLimit && q <= qLimit &&
           (!CHECKED || size_t(out - start) < FAST_FAR)) {
        size_t rounds = left / FAST_SYMBOLS;
        rounds = std::min(rounds, size_t((qLimit - q) / (FAST_INPUT_ROOM * 8)) + 1);
        rounds = std::min(rounds, size_t(outLimit - out) / FAST_ROOM + 1);
        if (CHECKED)
            rounds = std::min(rounds, (FAST_FAR - size_t(out - start)) / 8 + 1);
        do {
            // Each next entry is looked up before the refill, from bits already there, so
            // that the refill stays off the chain from one lookup to the next.
            if (CMP_F_IS_STEP(e)) {
                if (DELTA && CMP_F_IS_LITERAL(e)) {
                    // Deltas hold few literals, in runs of edited bytes: the branch on
                    // each is well predicted and cheaper than a step.
                    CMP_F_LITERAL(e);
                    e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                    if (CMP_F_IS_LITERAL(e)) {
                        CMP_F_LITERAL(e);
                        e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                        if (CMP_F_IS_LITERAL(e)) {
                            CMP_F_LITERAL(e);
                            e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                        }
                    }
                    CMP_F_REFILL();
                    continue;
                }
                CMP_F_STEP(e);
                e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                if (CMP_F_IS_STEP(e) && (!DELTA || !CMP_F_IS_LITERAL(e))) {
                    CMP_F_STEP(e);
                    e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                }
                CMP_F_REFILL();
                continue;
            }
            // A match of other codes, an old-source copy, a long code or corrupt data.
            uint32_t length, distance;
            if (!DELTA && (e & CMP_ENTRY_CLASS_MASK) == CMP_ENTRY_CLASS_MATCH) {
                CMP_F_TAKE(e, length);
            } else {
                if (DELTA && (e & CMP_ENTRY_CLASS_MASK) == (2u << 6)) {
                    // An old-source copy, with the careful loop's checks (its length is
                    // within the room kept).
                    CDeltaState* const delta = s->delta;
                    CMP_F_TAKE(e, length);
                    uint32_t c = t->c.fast[CMP_F_PEEK(CMP_FAST_BITS_SMALL)];
                    uint32_t symbol;
                    int64_t magnitude;
                    if ((c & CMP_ENTRY_CLASS_MASK) == 0) {
                        // Code and extra bits (38 at most) in one look: with the length,
                        // 54 of the 63 bits accounted for.
                        symbol = CmpEntryValue(c);
                        uint32_t n = CmpEntryBits(c);
                        magnitude = int64_t(s_baseDistanceDelta[symbol >> 1]) +
                                    int64_t(((bits >> 1) >> (63 - n)) &
                                            ((uint64_t(1) << CmpEntryExtra(c)) - 1));
                        CMP_F_CONSUME(n);
                    } else {
                        if (CmpEntryKind(c) == CMP_ENTRY_LONG)
                            c = CmpHuffDecodeLong(&t->c, CMP_F_PEEK(32));
                        if (CmpEntryKind(c) != CMP_ENTRY_SYMBOL) {
                            ok = false;
                            goto leave;
                        }
                        symbol = CmpEntryValue(c);
                        CMP_F_CONSUME(CmpEntryCodeBits(c));
                        CMP_F_REFILL();
                        uint32_t extra = CmpEntryExtra(c);
                        magnitude = int64_t(s_baseDistanceDelta[symbol >> 1]) + CMP_F_PEEK(extra);
                        CMP_F_CONSUME(extra);
                    }
                    uint32_t produced = uint32_t(out - start);
                    uint32_t p = produced + delta->pAdjust;
                    int64_t source = int64_t(p) + ((symbol & 1) ? -magnitude : magnitude);
                    if (source < 0 || source + length > int64_t(delta->oldBytes)) {
                        ok = false;
                        goto leave;
                    }
                    // Refilled before the next lookup, which may need bits past the 63.
                    CMP_F_REFILL();
                    e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                    std::memcpy(out, delta->old + source, length);
                    out += length;
                    int64_t gap = source - int64_t(delta->lastSource);
                    uint32_t nextP = (gap <= delta->resyncRange && -gap <= delta->resyncRange)
                                         ? uint32_t(source) + length
                                         : p + length;
                    delta->lastSource = uint32_t(source);
                    delta->pAdjust = nextP - (produced + length);
                    --left;
                    continue;
                }
                if (DELTA && (e & CMP_ENTRY_CLASS_MASK) == CMP_ENTRY_CLASS_MATCH) {
                    CMP_F_TAKE(e, length);
                    goto distance;
                }
                if (CmpEntryKind(e) != CMP_ENTRY_LONG)
                    goto leave; // corrupt data: the careful loop
                e = CmpHuffDecodeLong(&t->a, CMP_F_PEEK(32));
                uint32_t kind = CmpEntryKind(e);
                if (kind == CMP_ENTRY_LITERAL) {
                    *out++ = uint8_t(CmpEntryLiteral(e));
                    --left;
                    CMP_F_CONSUME(CmpEntryBits(e));
                    CMP_F_REFILL();
                    e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
                    continue;
                }
                if (kind != CMP_ENTRY_MATCH)
                    goto leave;
                CMP_F_TAKE_LONG(e, length);
                CMP_F_REFILL();
            }
        distance:
            uint32_t d = t->b.fast[CMP_F_PEEK(CMP_FAST_BITS_SMALL)];
            if ((d & CMP_ENTRY_CLASS_MASK) == 0) {
                CMP_F_TAKE(d, distance);
            } else {
                if (CmpEntryKind(d) == CMP_ENTRY_LONG)
                    d = CmpHuffDecodeLong(&t->b, CMP_F_PEEK(32));
                if (CmpEntryKind(d) != CMP_ENTRY_SYMBOL) {
                    ok = false;
                    goto leave;
                }
                CMP_F_TAKE_LONG(d, distance);
            }
            // The next symbol's entry is looked up while the match is copied.
            e = litlen[CMP_F_PEEK(CMP_FAST_BITS)];
            CMP_F_REFILL();
            if (CHECKED && distance > size_t(out - start)) {
                ok = false;
                goto leave;
            }
            ICopyMatchFast(out, distance, length);
            out += length;
            --left;
        } while (--rounds);
    }
leave:
    s->q = q;
    s->bits = bits;
    s->avail = avail & 63;
    s->out = out;
    s->symbolsLeft = left;
    return ok;
}
#undef CMP_F_REFILL
#undef CMP_F_PEEK
#undef CMP_F_CONSUME
#undef CMP_F_CONSUME_ENTRY
#undef CMP_F_TAKE
#undef CMP_F_TAKE_LONG
#undef CMP_F_IS_STEP
#undef CMP_F_IS_LITERAL
#undef CMP_F_LITERAL
#undef CMP_F_STEP

// The loop with distance checks while the output is shorter than FAST_FAR, then
// without them.
template <bool DELTA>
[[gnu::always_inline]] inline bool IFastLoopBoth(const CDecodeTables* t, const uint8_t* data,
                                                 size_t inputBytes, const uint8_t* start,
                                                 const uint8_t* end, CFastState* s) {
    if (size_t(s->out - start) < FAST_FAR) {
        if (!IFastLoopBody<DELTA, true>(t, data, inputBytes, start, end, s))
            return false;
        // On from the next bit, where the caller would enter the loop, with its tests.
        s->q -= s->avail;
        s->bits = 0;
        s->avail = 0;
        if (size_t(s->out - start) < FAST_FAR || s->symbolsLeft < FAST_SYMBOLS ||
            size_t(end - s->out) < FAST_ROOM ||
            size_t(s->q >> 5) * 4 + FAST_INPUT_ROOM + FAST_LOAD_BYTES + 4 > inputBytes)
            return true;
    }
    return IFastLoopBody<DELTA, false>(t, data, inputBytes, start, end, s);
}

using FFastLoopFn = bool (*)(const CDecodeTables*, const uint8_t*, size_t, const uint8_t*,
                             const uint8_t*, CFastState*);
// One loop for plain streams and one for deltas (which test for old-source copies
// first).
struct CFastLoops {
    FFastLoopFn plain, delta;
};
using FFastLoop = const CFastLoops*;

template <bool DELTA>
bool IFastLoopBase(const CDecodeTables* t, const uint8_t* data, size_t inputBytes,
                   const uint8_t* start, const uint8_t* end, CFastState* s) {
    return IFastLoopBoth<DELTA>(t, data, inputBytes, start, end, s);
}
const CFastLoops s_loopsBase = {IFastLoopBase<false>, IFastLoopBase<true>};

#if defined(__x86_64__) || defined(__i386__)
// The same with the variable shifts and masks of BMI2, where the CPU has them.
template <bool DELTA>
__attribute__((target("bmi2"))) bool IFastLoopBmi2(const CDecodeTables* t, const uint8_t* data,
                                                   size_t inputBytes, const uint8_t* start,
                                                   const uint8_t* end, CFastState* s) {
    return IFastLoopBoth<DELTA>(t, data, inputBytes, start, end, s);
}
const CFastLoops s_loopsBmi2 = {IFastLoopBmi2<false>, IFastLoopBmi2<true>};
#endif

FFastLoop IChooseFastLoop() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax, ebx, ecx, edx;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        if (ebx & (1u << 8))
            return &s_loopsBmi2;
    }
#endif
    return &s_loopsBase;
}

// Decodes the symbols of one block; false on corrupt data.
template <bool DELTA>
bool IDecodeBlock(CCmpReader* reader, CDecodeTables* t, uint32_t symbolsLeft, uint8_t* start,
                  uint8_t** cursor, uint8_t* end, CDeltaState* delta, FFastLoop fastLoop) {
    const uint8_t* const data = reader->m_data;
    const uint32_t wordCount = reader->m_wordCount;
    uint32_t wordIndex = reader->m_wordIndex;
    uint64_t bits = reader->m_bits;
    uint32_t avail = reader->m_avail;
    uint8_t* out = *cursor;
    bool ok = true;

    while (symbolsLeft && out < end) {
        // The fast loop reads the input's words from the one holding the next bit.
        // (Past the input's end the reader counts zero words it did not take, so the
        // position is then short, but never more than two words: too near the end for
        // the fast loop.)
        uint64_t pos = uint64_t(wordIndex) * 32 - avail;
        uint32_t word = uint32_t(pos >> 5);
        if (symbolsLeft >= FAST_SYMBOLS && size_t(end - out) >= FAST_ROOM &&
            size_t(wordCount - word) * 4 >= FAST_INPUT_ROOM + FAST_LOAD_BYTES + 4) {
            CFastState f = {pos, 0, 0, out, symbolsLeft, delta};
            ok = (DELTA ? fastLoop->delta : fastLoop->plain)(t, data, size_t(wordCount) * 4,
                                                              start, end, &f);
            out = f.out;
            symbolsLeft = f.symbolsLeft;
            // Back to the word-wise reader: the rest of the current word, if any.
            pos = f.q - f.avail;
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
        if (!symbolsLeft || out == end)
            break;

        // One symbol with every check.
        CMP_REFILL();
        uint32_t e = t->a.fast[CMP_PEEK(CMP_FAST_BITS)];
        uint32_t kind = CmpEntryKind(e);
        if (kind == CMP_ENTRY_LITERAL && !(e & CMP_ENTRY_JOINED)) {
            *out++ = uint8_t(CmpEntryLiteral(e));
            CMP_CONSUME(CmpEntryBits(e));
            --symbolsLeft;
            continue;
        }
        if (kind == CMP_ENTRY_LONG) {
            e = CmpHuffDecodeLong(&t->a, CMP_PEEK(32));
            kind = CmpEntryKind(e);
            if (kind == CMP_ENTRY_LITERAL) {
                *out++ = uint8_t(CmpEntryLiteral(e));
                CMP_CONSUME(CmpEntryBits(e));
                --symbolsLeft;
                continue;
            }
        }
        if (kind == CMP_ENTRY_MATCH || (e & CMP_ENTRY_JOINED)) {
            uint32_t length, distance;
            if (e & CMP_ENTRY_JOINED) {
                uint32_t n = CmpEntryBits(e), k = CmpEntryStepSymbol(e);
                length = CmpEntryStepLength(e);
                distance = s_step.base[k] + (CMP_PEEK(n) & s_step.mask[k]);
                CMP_CONSUME(n);
            } else {
                CMP_TAKE_VALUE_SLOW(e, length);
                CMP_REFILL();
                uint32_t d = t->b.fast[CMP_PEEK(CMP_FAST_BITS_SMALL)];
                if (CmpEntryKind(d) == CMP_ENTRY_LONG)
                    d = CmpHuffDecodeLong(&t->b, CMP_PEEK(32));
                if (CmpEntryKind(d) != CMP_ENTRY_SYMBOL) {
                    ok = false;
                    break;
                }
                CMP_TAKE_VALUE_SLOW(d, distance);
            }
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

#undef CMP_REFILL
#undef CMP_PEEK
#undef CMP_CONSUME
#undef CMP_TAKE_VALUE_SLOW

template <bool DELTA>
bool IDecode(CCmpReader* reader, uint8_t* output, uint32_t outputBytes, CDeltaState* delta,
             FFastLoop fastLoop) {
    uint32_t windowMin = reader->Read(4) + 1;
    uint32_t copyMin = DELTA ? reader->Read(4) + 1 : 0;
    if (!outputBytes)
        return true;
    CDecodeTables* t = static_cast<CDecodeTables*>(MemAlloc(sizeof(CDecodeTables)));
    CmpHuffInitTable(&t->a, CMP_TABLE_LITLEN, CMP_FAST_BITS,
                     DELTA ? CMP_ALPHABET_DELTA : CMP_ALPHABET_PLAIN, windowMin, copyMin);
    CmpHuffInitTable(&t->b, CMP_TABLE_DISTANCE, CMP_FAST_BITS_SMALL, CMP_DISTANCE_CLASSES, 0, 0);
    if (DELTA)
        CmpHuffInitTable(&t->c, CMP_TABLE_OFFSET, CMP_FAST_BITS_SMALL, CMP_OFFSET_SYMBOLS, 0, 0);
    if (DELTA)
        delta->resyncRange = copyMin - 1 + 256;

    uint8_t* out = output;
    uint8_t* end = output + outputBytes;
    bool ok = true;
    while (ok && out < end) {
        CmpHuffReadTable(reader, &t->a);
        CmpHuffReadTable(reader, &t->b);
        CmpHuffJoinMatches(&t->a, &t->b);
        if (DELTA)
            CmpHuffReadTable(reader, &t->c);
        uint32_t symbols = (reader->Read(4) + 1) * CMP_BLOCK_UNIT;
        ok = IDecodeBlock<DELTA>(reader, t, symbols, output, &out, end, delta, fastLoop);
    }
    MemFree(t);
    return ok;
}

bool IDictDecode(FFastLoop fastLoop, uint8_t* output, uint32_t outputBytes,
                 const uint8_t* compressed, uint32_t compressedBytes, const uint8_t* oldSource,
                 uint32_t oldSourceBytes) {
    CCmpReader reader;
    reader.Init(compressed, compressedBytes);
    switch (reader.Read(4)) {
    case 0:
        return IDecode<false>(&reader, output, outputBytes, nullptr, fastLoop);
    case 1: {
        CDeltaState delta = {oldSource, oldSourceBytes, 0, 0, 0};
        return IDecode<true>(&reader, output, outputBytes, &delta, fastLoop);
    }
    default:
        return false;
    }
}

} // namespace

bool CmpDictDecode(uint8_t* output, uint32_t outputBytes, const uint8_t* compressed,
                   uint32_t compressedBytes, const uint8_t* oldSource, uint32_t oldSourceBytes) {
    static const FFastLoop s_fastLoop = IChooseFastLoop();
    return IDictDecode(s_fastLoop, output, outputBytes, compressed, compressedBytes, oldSource,
                       oldSourceBytes);
}

bool ICmpDictDecodePortable(uint8_t* output, uint32_t outputBytes, const uint8_t* compressed,
                            uint32_t compressedBytes, const uint8_t* oldSource,
                            uint32_t oldSourceBytes) {
    return IDictDecode(&s_loopsBase, output, outputBytes, compressed, compressedBytes, oldSource,
                       oldSourceBytes);
}

bool ICmpDictDecodeBmi2Available() {
    return IChooseFastLoop() != &s_loopsBase;
}
