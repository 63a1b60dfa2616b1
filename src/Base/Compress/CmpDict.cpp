// Encoder of the dictionary coder: hash-chain match search with one-step lazy
// matching, block lists, and per-block Huffman tables.
#include "Base/Compress/CmpDict.h"

#include "Base/Compress/CmpHuff.h"
#include "Base/Compress/CmpIo.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t WINDOW_MASK = CMP_WINDOW_SIZE - 1;
constexpr uint32_t WINDOW_HASH_MASK = 32767;
constexpr uint32_t FINE_HASH_BITS = 16; // the four- and eight-byte chains, at most
constexpr uint32_t FINE_HASH_BITS_MIN = 10;
// Sources up to this size search the full chains only: theirs are short, and the
// finer chains would cost more to keep than they save. So does the delta coder,
// which inserts far more positions (those of its old-source copies) than it searches.
constexpr uint32_t FINE_CHAINS_FROM = 16384;
constexpr uint32_t STRAY_LIMIT = 64;
constexpr uint32_t OLD_HASH_SIZE = 1u << 18;
constexpr uint32_t MIN_WINDOW_MATCH = 3;
constexpr uint32_t MAX_WINDOW_MATCH = 258;
constexpr uint32_t MIN_COPY = 6;
constexpr uint32_t MAX_COPY = 261;
constexpr uint32_t RESYNC_RANGE = MIN_COPY - 1 + 256;
constexpr uint32_t MAX_BLOCK_SYMBOLS = 65536;
constexpr uint32_t BLOCK_CUT_THRESHOLD = 5120;
// Far enough below every position (buffers stay under 2 GiB) that the distance
// test rejects it.
constexpr uint32_t NO_POSITION = 0xC0000000;

// 256 distinct well-mixed values; only their sums modulo 2^15 and 2^18 matter.
struct CHashTable {
    uint32_t v[256];
};
constexpr CHashTable IMakeHashTable() {
    CHashTable t{};
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (uint32_t i = 0; i < 256; ++i) {
        x += 0x9E3779B97F4A7C15ull;
        uint64_t z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        t.v[i] = uint32_t(z ^ (z >> 31));
    }
    return t;
}
constexpr CHashTable s_hash = IMakeHashTable();

inline uint32_t IWindowHash(const uint8_t* d) {
    return (s_hash.v[d[0]] + s_hash.v[d[1]] + s_hash.v[d[2]]) & WINDOW_HASH_MASK;
}
inline uint32_t IOldHash(const uint8_t* d) {
    return (s_hash.v[d[0]] + s_hash.v[d[1]] + s_hash.v[d[2]] + s_hash.v[d[3]] + s_hash.v[d[4]] +
            s_hash.v[d[5]]) &
           (OLD_HASH_SIZE - 1);
}

inline uint32_t ILoad32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline uint64_t ILoad64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
inline uint32_t IHash4(uint32_t v, uint32_t bits) {
    return (v * 2654435761u) >> (32 - bits);
}
inline uint32_t IHash8(uint64_t v, uint32_t bits) {
    return uint32_t((v * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

// Equal bytes of a and b from index 'from' up to limit.
inline uint32_t IMatchLength(const uint8_t* a, const uint8_t* b, uint32_t from, uint32_t limit) {
    uint32_t n = from;
    while (n + 8 <= limit) {
        uint64_t x = ILoad64(a + n) ^ ILoad64(b + n);
        if (x)
            return n + uint32_t(__builtin_ctzll(x) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

struct CMatch {
    uint32_t length; // 0: none
    uint32_t distance;
    uint32_t source; // old-source copy: position in the old source
};

class CEncoder {
public:
    CEncoder(CCmpWriter* writer, const uint8_t* src, uint32_t bytes, const uint8_t* old,
             uint32_t oldBytes)
        : m_writer(writer), m_src(src), m_bytes(bytes), m_old(old), m_oldBytes(oldBytes),
          m_sizeBound(std::min(bytes, oldBytes)), m_delta(old != nullptr) {
        m_heads = static_cast<uint32_t*>(MemAlloc(CMP_WINDOW_SIZE * 4));
        for (uint32_t i = 0; i < CMP_WINDOW_SIZE; ++i)
            m_heads[i] = NO_POSITION;
        if (bytes > FINE_CHAINS_FROM && !m_delta) {
            m_fineLevels = 2;
            m_chainCount = static_cast<uint16_t*>(MemAlloc(CMP_WINDOW_SIZE * 2, MEM_FLAG_ZERO));
            // Smaller sources get smaller finer chains, which are quicker to set up.
            while (m_fineBits < FINE_HASH_BITS && (1u << m_fineBits) < bytes)
                ++m_fineBits;
            for (uint32_t*& head : m_fineHeads) {
                head = static_cast<uint32_t*>(MemAlloc(sizeof(uint32_t) << m_fineBits));
                for (uint32_t i = 0; i < (1u << m_fineBits); ++i)
                    head[i] = NO_POSITION;
            }
        }
        // Positions index the ring modulo its size, or directly in a smaller source.
        m_links = static_cast<CLink*>(
            MemAlloc(std::max(1u, std::min(bytes, CMP_WINDOW_SIZE)) * sizeof(CLink)));
        uint32_t capacity = std::min(bytes, MAX_BLOCK_SYMBOLS) + 1;
        m_symbols = static_cast<uint16_t*>(MemAlloc(capacity * 2));
        m_distances = static_cast<uint16_t*>(MemAlloc(capacity * 2));
        if (m_delta)
            m_offsets = static_cast<int32_t*>(MemAlloc(capacity * 4));
        IResetCounts();
    }
    ~CEncoder() {
        MemFree(m_heads);
        for (uint32_t* head : m_fineHeads)
            if (head)
                MemFree(head);
        if (m_chainCount)
            MemFree(m_chainCount);
        MemFree(m_links);
        MemFree(m_symbols);
        MemFree(m_distances);
        if (m_offsets)
            MemFree(m_offsets);
        if (m_oldHead)
            MemFree(m_oldHead);
        if (m_oldNext)
            MemFree(m_oldNext);
    }

    void EncodePlain();
    void EncodeDelta();
    uint64_t OldCandidates() const { return m_oldCandidates; }

private:
    void IResetCounts() {
        std::memset(m_freqA, 0, sizeof(m_freqA));
        std::memset(m_freqB, 0, sizeof(m_freqB));
        std::memset(m_freqC, 0, sizeof(m_freqC));
        m_count = m_distanceCount = m_offsetCount = m_matches = 0;
    }
    // The step back from i to the previous position of a chain, 0 for none (or one
    // farther than any match may reach).
    static uint16_t IStep(uint32_t i, uint32_t previous) {
        uint32_t step = i - previous;
        return uint16_t(step <= CMP_WINDOW_SIZE ? step : 0);
    }
    void IInsert(uint32_t i) {
        if (i + 3 >= m_bytes)
            return; // the last three bytes are never inserted
        const uint8_t* d = m_src + i;
        CLink& link = m_links[i & WINDOW_MASK];
        uint32_t h = IWindowHash(d);
        link.step[0] = IStep(i, m_heads[h]);
        m_heads[h] = i;
        if (!m_fineLevels)
            return;
        link.seq = ++m_chainCount[h];
        uint32_t& head4 = m_fineHeads[0][IHash4(ILoad32(d), m_fineBits)];
        link.step[1] = IStep(i, head4);
        head4 = i;
        if (i + 8 <= m_bytes) {
            uint32_t& head8 = m_fineHeads[1][IHash8(ILoad64(d), m_fineBits)];
            link.step[2] = IStep(i, head8);
            head8 = i;
        }
    }
    void IInsertRange(uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i)
            IInsert(i);
    }
    // pending: length of the pending match; a match no longer than that cannot
    // change what is emitted, which lets the searches skip work on such candidates.
    CMatch IFindWindow(uint32_t p, uint32_t pending) const;
    CMatch IFindOld(uint32_t p, uint32_t pending, uint32_t expected);
    void IIndexOld();

    void IEmitLiteral(uint8_t byte) {
        m_symbols[m_count++] = byte;
        ++m_freqA[byte];
        IBlockTest();
    }
    void IEmitWindow(uint32_t length, uint32_t distance) {
        uint32_t l = length - MIN_WINDOW_MATCH;
        m_symbols[m_count++] = uint16_t(256 + l);
        m_distances[m_distanceCount++] = uint16_t(distance - 1);
        ++m_freqA[CMP_LITERALS + s_codeLength[l]];
        ++m_freqB[CmpHuffMagnitudeClass(distance - 1)];
        ++m_matches;
        IBlockTest();
    }
    void IEmitCopy(uint32_t length, int32_t offset) {
        uint32_t l = length - MIN_COPY;
        m_symbols[m_count++] = uint16_t(512 + l);
        m_offsets[m_offsetCount++] = offset;
        ++m_freqA[CMP_ALPHABET_PLAIN + s_codeLength[l]];
        ++m_freqC[IOffsetSymbol(offset)];
        ++m_matches;
        IBlockTest();
    }
    static uint32_t IOffsetSymbol(int32_t offset) {
        if (offset > 0)
            return 2 * CmpHuffMagnitudeClass(uint32_t(offset));
        return 2 * CmpHuffMagnitudeClass(uint32_t(-int64_t(offset))) + 1;
    }
    void IBlockTest() {
        if (m_count % CMP_BLOCK_UNIT)
            return;
        if (m_count == MAX_BLOCK_SYMBOLS) {
            IWriteBlock();
            return;
        }
        // Cut early where the share of matches rises sharply.
        if (2 * m_matches - m_matchesAtLastTest >= BLOCK_CUT_THRESHOLD)
            IWriteBlock();
        else
            m_matchesAtLastTest = m_matches;
    }
    void IWriteBlock();

    CCmpWriter* m_writer;
    const uint8_t* m_src;
    uint32_t m_bytes;
    const uint8_t* m_old;
    uint32_t m_oldBytes;
    uint32_t m_sizeBound; // the smaller of the two sizes
    bool m_delta;

    // The format's window chains, by the 15-bit hash of three bytes, and finer chains
    // by the first four and the first eight bytes (the same positions in the same
    // order, less those that cannot match as far). With the finer chains, each full
    // chain counts the positions inserted into it, and each position keeps that count
    // (modulo 2^16) from its insertion: a candidate's place in its chain without
    // walking to it.
    struct CLink {        // per window position, in a ring
        uint16_t step[3]; // back to the previous position: full, four-byte, eight-byte chain
        uint16_t seq;
    };
    uint32_t* m_heads;
    uint32_t* m_fineHeads[2] = {nullptr, nullptr};
    uint32_t m_fineBits = FINE_HASH_BITS_MIN;
    uint32_t m_fineLevels = 0; // finer chains kept: 0 or 2
    uint16_t* m_chainCount = nullptr;
    CLink* m_links;
    int32_t* m_oldHead = nullptr;
    int32_t* m_oldNext = nullptr;
    uint64_t m_oldCandidates = 0; // old-source positions compared, for the tests' bound

    uint16_t* m_symbols;
    uint16_t* m_distances;
    int32_t* m_offsets = nullptr;
    uint32_t m_count, m_distanceCount, m_offsetCount;
    uint32_t m_matches;
    uint32_t m_matchesAtLastTest = 0;
    uint32_t m_freqA[CMP_ALPHABET_DELTA];
    uint32_t m_freqB[CMP_DISTANCE_SYMBOLS];
    uint32_t m_freqC[CMP_OFFSET_SYMBOLS];
};

// The candidates are walked as listed, newest first, with the cut-offs counted over
// every candidate. Candidates are filtered by a floor: a length up to
// min(pending, good enough - 1) cannot change the outcome (the pending match wins
// over it, and it cannot decide a cut-off), so such candidates are not measured.
// The match found, when it is longer than the pending one, is the same as without
// the floor.
//
// Once a candidate must match at least four (eight) bytes to count, the walk moves
// to the finer chain of those bytes, which skips the candidates that cannot. The
// place of a candidate in the full chain (its count from CLink::seq) keeps the cut-offs
// where the full walk has them: the candidates skipped cannot change the best
// length, so a cut-off between two candidates examined is decided by the best
// length at the first of them. A finer chain also holds positions that only share
// its hash; should they pile up, the walk goes on in the full chain.
CMatch CEncoder::IFindWindow(uint32_t p, uint32_t pending) const {
    CMatch m = {0, 0, 0};
    uint32_t best = MIN_WINDOW_MATCH - 1;
    if (p + best >= m_bytes)
        return m;
    uint32_t limit = std::min(MAX_WINDOW_MATCH, m_bytes - p);
    if (pending >= limit)
        return m; // nothing here can beat the pending match
    const uint8_t* cur = m_src + p;
    uint32_t floor = std::max(best, std::min(pending, CMP_WINDOW_GOOD_ENOUGH - 1));
    uint32_t need = floor; // a candidate must be longer than this
    bool wide = limit >= 8;
    uint64_t head8 = wide ? ILoad64(cur) : 0;
    const uint32_t hash = IWindowHash(cur);
    const uint32_t newest = m_heads[hash];
    const uint16_t countNow = m_fineLevels ? m_chainCount[hash] : 0;

    // The chain walked: 0 the full chain, 1 and 2 the four- and eight-byte chains.
    // need >= 3 implies at least 4 bytes left, need >= 7 at least 8.
    uint32_t level = std::min(need >= 7 ? 2u : need >= 3 ? 1u : 0u, m_fineLevels);
    uint32_t key4 = level ? ILoad32(cur) : 0;
    uint32_t c = level == 2   ? m_fineHeads[1][IHash8(head8, m_fineBits)]
                 : level == 1 ? m_fineHeads[0][IHash4(key4, m_fineBits)]
                              : newest;
    uint32_t lastCheckpoint = 0; // cut-off points passed (candidate index + 1) / 64
    uint32_t lastExamined = p;   // none yet
    uint32_t strays = 0;         // finer-chain positions that only share the hash
    uint32_t walked = 0;         // candidates, when the full chain is all there is
    for (;;) {
        if (p - c > CMP_WINDOW_SIZE)
            break;
        const uint8_t* cand = m_src + c;
        bool inChain = level == 0 || (level == 1 ? ILoad32(cand) == key4 : ILoad64(cand) == head8);
        if (inChain) {
            uint32_t examined =
                m_fineLevels ? uint16_t(countNow - m_links[c & WINDOW_MASK].seq) : walked++;
            if (examined >= CMP_MAX_CANDIDATES)
                break;
            uint32_t checkpoint = (examined + 1) >> 6; // before the 64th, 128th, 192nd
            if (checkpoint != lastCheckpoint && best >= CMP_WINDOW_GOOD_ENOUGH)
                break;
            lastCheckpoint = checkpoint;
            lastExamined = c;
            uint32_t length = 0;
            if (wide) {
                uint64_t x = ILoad64(cand) ^ head8;
                if (need < 8) {
                    length = x ? uint32_t(__builtin_ctzll(x) >> 3) : 8;
                    if (length == 8)
                        length = IMatchLength(cand, cur, 8, limit);
                } else if (!x && cand[need] == cur[need]) {
                    length = IMatchLength(cand, cur, 8, limit);
                }
            } else if (cand[need] == cur[need] && cand[0] == cur[0] && cand[1] == cur[1] &&
                       cand[2] == cur[2]) {
                length = IMatchLength(cand, cur, 3, limit);
            }
            if (length > need) {
                best = need = length;
                m.length = length;
                m.distance = p - c;
                if (length == MAX_WINDOW_MATCH || p + best >= m_bytes)
                    break;
                // A finer chain now: c is in it when it matched its bytes; else the
                // walk starts at the chain's head, where positions newer than c can
                // only be strays.
                uint32_t finer = std::min(need >= 7 ? 2u : need >= 3 ? 1u : 0u, m_fineLevels);
                if (finer > level) {
                    level = finer;
                    key4 = ILoad32(cur);
                    if (length < (level == 2 ? 8u : 4u)) {
                        c = level == 2 ? m_fineHeads[1][IHash8(head8, m_fineBits)]
                                       : m_fineHeads[0][IHash4(key4, m_fineBits)];
                        continue;
                    }
                }
            }
        } else if (++strays > STRAY_LIMIT) {
            // Back to the full chain, after the last candidate examined.
            level = 0;
            if (lastExamined == p) {
                c = newest;
                continue;
            }
            c = lastExamined;
        }
        uint32_t step = m_links[c & WINDOW_MASK].step[level];
        if (!step)
            break;
        c -= step;
    }
    return m;
}

void CEncoder::IWriteBlock() {
    if (!m_count)
        return;
    CCmpCode codesA[CMP_ALPHABET_DELTA], codesB[CMP_DISTANCE_SYMBOLS], codesC[CMP_OFFSET_SYMBOLS];
    CmpHuffWriteTable(m_writer, m_freqA, m_delta ? CMP_ALPHABET_DELTA : CMP_ALPHABET_PLAIN, codesA);
    CmpHuffWriteTable(m_writer, m_freqB, CMP_DISTANCE_SYMBOLS, codesB);
    if (m_delta)
        CmpHuffWriteTable(m_writer, m_freqC, CMP_OFFSET_SYMBOLS, codesC);
    uint32_t totalCode = ((m_count + CMP_BLOCK_UNIT - 1) >> 12) - 1;
    ASSERT_MSG(totalCode < 0x10, "totalCode < 0x10");
    m_writer->Put(totalCode, 4);

    CCmpWriter& w = *m_writer;
    uint32_t di = 0, oi = 0;
    for (uint32_t i = 0; i < m_count; ++i) {
        uint32_t s = m_symbols[i];
        if (s < 256) {
            w.Put(codesA[s].code, codesA[s].bits);
        } else if (s < 512) {
            uint32_t l = s - 256;
            uint32_t k = s_codeLength[l];
            const CCmpCode& c = codesA[CMP_LITERALS + k];
            w.Put(c.code, c.bits);
            w.Put(l - s_baseLength[k], s_extraBitsLength[k]);
            uint32_t d = m_distances[di++];
            uint32_t dk = CmpHuffMagnitudeClass(d);
            w.Put(codesB[dk].code, codesB[dk].bits);
            w.Put(d - s_baseDistance[dk], s_extraBitsDistance[dk]);
        } else {
            uint32_t l = s - 512;
            uint32_t k = s_codeLength[l];
            const CCmpCode& c = codesA[CMP_ALPHABET_PLAIN + k];
            w.Put(c.code, c.bits);
            w.Put(l - s_baseLength[k], s_extraBitsLength[k]);
            int32_t o = m_offsets[oi++];
            uint32_t os = IOffsetSymbol(o);
            uint32_t magnitude = o > 0 ? uint32_t(o) : uint32_t(-int64_t(o));
            w.Put(codesC[os].code, codesC[os].bits);
            w.Put(magnitude - s_baseDistanceDelta[os >> 1], s_extraBitsDistanceDelta[os]);
        }
    }
    IResetCounts();
}

void CEncoder::EncodePlain() {
    m_writer->Put(MIN_WINDOW_MATCH - 1, 4);
    CMatch pending = {0, 0, 0};
    uint32_t p = 0;
    while (p < m_bytes) {
        CMatch m = IFindWindow(p, pending.length);
        if (pending.length && pending.length >= m.length) {
            IEmitWindow(pending.length, pending.distance);
            IInsertRange(p, p + pending.length - 1);
            p += pending.length - 1;
            pending.length = 0;
        } else {
            if (pending.length)
                IEmitLiteral(m_src[p - 1]);
            else if (!m.length)
                IEmitLiteral(m_src[p]);
            IInsert(p);
            pending = m;
            ++p;
        }
        if (m_writer->Overflowed())
            return; // stored form; no need to go on
    }
    IWriteBlock();
}

// ---- Delta ------------------------------------------------------------------

void CEncoder::IIndexOld() {
    m_oldHead = static_cast<int32_t*>(MemAlloc(OLD_HASH_SIZE * 4));
    std::memset(m_oldHead, 0xFF, OLD_HASH_SIZE * 4);
    m_oldNext = static_cast<int32_t*>(MemAlloc(size_t(m_oldBytes) * 4));
    if (m_oldBytes < MIN_COPY + 1)
        return; // no position has six bytes with one to spare
    for (uint32_t i = 0; i <= m_oldBytes - (MIN_COPY + 1); ++i) {
        uint32_t h = IOldHash(m_old + i);
        m_oldNext[i] = m_oldHead[h];
        m_oldHead[h] = int32_t(i);
    }
}

// As the window search, with its own floor (good enough here is 13), after one
// look at the expected position. The six-byte hash is a sum, blind to the order of
// its bytes: over data of few distinct byte values its chains grow to thousands
// of positions, and the copy from the position a new version keeps (the one the
// decoder expects anyway) lies past the 255 candidates walked. The whole file then
// codes as literals and short matches while every byte walks 255 scattered
// candidates (a 60 MiB delta took many minutes). Looking there first finds it at
// once; the chain walk still finds what moved. The expected position wins ties:
// offset 0 is the shortest code.
CMatch CEncoder::IFindOld(uint32_t p, uint32_t pending, uint32_t expected) {
    CMatch m = {0, 0, 0};
    uint32_t best = MIN_COPY - 1;
    if (p + best >= m_bytes)
        return m;
    uint32_t newLeft = std::min(MAX_COPY, m_bytes - p);
    if (pending >= newLeft)
        return m;
    const uint8_t* cur = m_src + p;
    uint32_t floor = std::max(best, std::min(pending, CMP_OLD_GOOD_ENOUGH - 1));
    // Candidates are taken only while t + best lies below the smaller of the two
    // sizes, as the format's own compressor does; true when t became the best.
    auto take = [&](uint32_t t) {
        ++m_oldCandidates;
        uint32_t need = std::max(best, floor);
        const uint8_t* cand = m_old + t;
        uint32_t limit = std::min(newLeft, m_oldBytes - t);
        if (need < limit && uint64_t(t) + need < m_sizeBound && cand[need] == cur[need] &&
            std::memcmp(cand, cur, MIN_COPY) == 0) {
            uint32_t length = IMatchLength(cand, cur, MIN_COPY, limit);
            if (length > need) {
                best = length;
                m.length = length;
                m.source = t;
                return true;
            }
        }
        return false;
    };
    // Only positions the index could hold (six bytes and one to spare).
    bool probed = uint64_t(expected) + MIN_COPY < m_oldBytes;
    if (probed && take(expected) && (best == MAX_COPY || p + best >= m_bytes))
        return m;
    int32_t t = m_oldHead[IOldHash(cur)];
    for (uint32_t examined = 0; examined < CMP_MAX_CANDIDATES && t >= 0; ++examined) {
        if ((examined == 63 || examined == 127 || examined == 191) && best >= CMP_OLD_GOOD_ENOUGH)
            break;
        if ((!probed || uint32_t(t) != expected) && take(uint32_t(t)) &&
            (best == MAX_COPY || p + best >= m_bytes))
            break;
        t = m_oldNext[t];
    }
    return m;
}

void CEncoder::EncodeDelta() {
    m_writer->Put(MIN_WINDOW_MATCH - 1, 4);
    m_writer->Put(MIN_COPY - 1, 4);
    IIndexOld();

    struct CPending {
        uint32_t length; // 0: none
        bool copy;
        uint32_t distance;
        int32_t offset;
        uint32_t source;
        uint32_t after; // old-source position after it
    } pending = {0, false, 0, 0, 0, 0};
    uint32_t expected = 0;   // E: old-source position of the current byte
    uint32_t lastSource = 0; // R
    uint32_t p = 0;
    while (p < m_bytes) {
        CMatch mo = IFindOld(p, pending.length, expected);
        CMatch mw = IFindWindow(p, pending.length);
        // An offset must fit the offset classes; positions stay below 2 GiB, so only
        // a far-off expected position could break that.
        int64_t offset = int64_t(mo.source) - expected;
        if (mo.length && (offset > 0x7FFFFFFF || offset < -0x7FFFFFFF))
            mo.length = 0;
        if (pending.length && pending.length >= std::max(mo.length, mw.length)) {
            if (pending.copy) {
                IEmitCopy(pending.length, pending.offset);
                lastSource = pending.source;
            } else {
                IEmitWindow(pending.length, pending.distance);
            }
            IInsertRange(p, p + pending.length - 1);
            expected = pending.after;
            p += pending.length - 1;
            pending.length = 0;
        } else {
            if (pending.length)
                IEmitLiteral(m_src[p - 1]);
            else if (!mo.length && !mw.length)
                IEmitLiteral(m_src[p]);
            IInsert(p);
            if (mw.length && mw.length >= mo.length) {
                pending = {mw.length, false, mw.distance, 0, 0, expected + mw.length};
            } else if (mo.length) {
                int64_t gap = int64_t(mo.source) - lastSource;
                uint32_t after = (gap <= RESYNC_RANGE && -gap <= RESYNC_RANGE)
                                     ? mo.source + mo.length
                                     : expected + mo.length;
                pending = {mo.length, true, 0, int32_t(offset), mo.source, after};
            } else {
                pending.length = 0;
            }
            ++expected;
            ++p;
        }
        if (m_writer->Overflowed())
            return;
    }
    IWriteBlock();
}

} // namespace

uint32_t CmpDictEncode(uint8_t* output, const uint8_t* source, uint32_t sourceBytes,
                       const uint8_t* oldSource, uint32_t oldSourceBytes) {
    return ICmpDictEncodeCounted(output, source, sourceBytes, oldSource, oldSourceBytes, nullptr);
}

uint32_t ICmpDictEncodeCounted(uint8_t* output, const uint8_t* source, uint32_t sourceBytes,
                               const uint8_t* oldSource, uint32_t oldSourceBytes,
                               uint64_t* oldCandidates) {
    CCmpWriter writer(output, sourceBytes / 4);
    writer.Put(oldSource ? 1 : 0, 4);
    {
        CEncoder encoder(&writer, source, sourceBytes, oldSource, oldSourceBytes);
        if (oldSource)
            encoder.EncodeDelta();
        else
            encoder.EncodePlain();
        if (oldCandidates)
            *oldCandidates = encoder.OldCandidates();
    }
    if (writer.Overflowed())
        return sourceBytes;
    writer.Flush();
    if (writer.Overflowed())
        return sourceBytes;
    return writer.BytesStored();
}
