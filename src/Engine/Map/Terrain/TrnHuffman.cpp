/*
 * Builds and reads canonical prefix codes, where code lengths and symbol order alone determine the
 * codes. The encoder turns symbol counts into limited lengths, assigns codes and writes a table of
 * counts per length followed by the symbols. The decoder rebuilds the same codes from that table
 * and splits them between a direct lookup for short codes and a search by length for long ones.
 * The table must be written and read before any coded symbol, and both sides must number codes in
 * the same order.
 */
#include "Engine/Map/Terrain/TrnHuffman.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>

bool TrnHuffman::ReadTable(TrnBitStore::Reader* reader, uint32_t widthBits) {
    uint32_t width = reader->Read(widthBits) + 1;
    if (width > 31)
        return false;
    // Summed in 64 bits so that huge counts cannot wrap to a small total and pass the check that
    // protects m_symbols.
    uint64_t total = 0;
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        m_counts[len] = reader->Read(width);
        total += m_counts[len];
    }
    if (!reader->WindowBits() || total > TRN_HUFF_SYMBOLS)
        return false;
    m_total = uint32_t(total);
    for (uint32_t i = 0; i < m_total; ++i)
        m_symbols[i] = uint16_t(reader->Read(TRN_HUFF_SYMBOL_BITS));
    return IBuild();
}

bool TrnHuffman::IBuild() {
    // Starts at 1 so that a table without codes still gets a lookup of two cleared entries.
    uint32_t maxLength = 1;
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        if (m_counts[len])
            maxLength = len;
    }
    m_fastBits = std::min(maxLength, FAST_MAX_BITS);
    // Entries that no short code fills stay zero, which no real entry can be, as its length is at
    // least 1.
    MemZero(m_fast, sizeof(uint16_t) << m_fastBits);
    uint32_t code = 0;
    uint32_t index = 0;
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        uint32_t count = m_counts[len];
        // Over-subscribed: more codes of this length than the shorter ones left free.
        if (count > (1u << len) - code)
            return false;
        m_firstIndex[len] = index;
        m_firstCode[len] = code;
        // Wraps when there are no codes of this length at code 0, so it means something only where
        // the count is not zero.
        m_lastCode[len] = code + count - 1;
        if (len <= m_fastBits) {
            uint32_t shift = m_fastBits - len;
            for (uint32_t i = 0; i < count; ++i) {
                // The symbol sits in the low bits and its code length above them, so one lookup
                // yields both.
                uint16_t entry = uint16_t(m_symbols[index + i] | len << TRN_HUFF_SYMBOL_BITS);
                // A short code owns every index that begins with it: with 3 lookup bits, the code
                // 10 fills entries 4 and 5.
                uint16_t* at = m_fast + ((code + i) << shift);
                std::fill(at, at + (1u << shift), entry);
            }
        }
        index += count;
        // One code of length 1 takes 0, so codes of length 2 start at (0 + 1) << 1 = 2, binary 10.
        code = (code + count) << 1;
    }
    return true;
}

// Takes the next TRN_HUFF_MAX_LENGTH bits and tries lengths from short to long. A prefix above the
// last code of its length must belong to a longer code.
uint32_t TrnHuffman::IDecodeLong(uint32_t bits) const {
    for (uint32_t len = m_fastBits + 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        if (!m_counts[len])
            continue;
        uint32_t v = bits >> (TRN_HUFF_MAX_LENGTH - len);
        // Codes are canonical and never over-subscribed, so v is a code of this length.
        if (v <= m_lastCode[len])
            return m_symbols[m_firstIndex[len] + v - m_firstCode[len]] | len << TRN_HUFF_SYMBOL_BITS;
    }
    // Bits that match no code of an incomplete table give symbol 0 at the full length, so the
    // result still carries a nonzero length.
    return TRN_HUFF_MAX_LENGTH << TRN_HUFF_SYMBOL_BITS;
}

void TrnHuffmanEncoder::Build(const uint32_t counts[TRN_HUFF_SYMBOLS]) {
    MemZero(m_lengths, sizeof(m_lengths));
    // Used symbols by rising count (ties by symbol, so the result is the same everywhere).
    uint16_t order[TRN_HUFF_SYMBOLS];
    uint32_t used = 0;
    for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s) {
        if (counts[s])
            order[used++] = uint16_t(s);
    }
    // A tree of one leaf would give a length of 0, yet the symbol still needs a bit in the stream.
    if (used == 1)
        m_lengths[order[0]] = 1;
    if (used < 2) {
        IAssignCodes();
        return;
    }
    std::stable_sort(order, order + used,
                     [counts](uint16_t a, uint16_t b) { return counts[a] < counts[b]; });
    // Two-queue tree build: leaves 0..used-1, inner nodes from `used` on, in the order made.
    uint64_t weight[2 * TRN_HUFF_SYMBOLS];
    uint32_t parent[2 * TRN_HUFF_SYMBOLS];
    for (uint32_t i = 0; i < used; ++i)
        weight[i] = counts[order[i]];
    uint32_t leaf = 0, inner = used, made = used;
    // Leaves are sorted and inner nodes are made in rising weight, so the lightest node is at the
    // head of one of the two queues.
    auto take = [&]() {
        if (leaf < used && (inner == made || weight[leaf] <= weight[inner]))
            return leaf++;
        return inner++;
    };
    // A tree with n leaves has 2n - 1 nodes in all.
    while (made < 2 * used - 1) {
        uint32_t a = take();
        uint32_t b = take();
        weight[made] = weight[a] + weight[b];
        parent[a] = parent[b] = made;
        ++made;
    }
    // Depths from the root (the last node) down; inner nodes were made after their children.
    uint32_t depth[2 * TRN_HUFF_SYMBOLS];
    depth[made - 1] = 0;
    uint32_t lengthCount[64] = {};
    for (uint32_t n = made - 1; n-- > 0;) {
        depth[n] = depth[parent[n]] + 1;
        if (n < used)
            ++lengthCount[std::min<uint32_t>(depth[n], 63)];
    }
    // Limit the lengths: move pairs of the longest codes up, splitting a shorter leaf.
    uint32_t longest = 63;
    while (!lengthCount[longest])
        --longest;
    for (; longest > TRN_HUFF_MAX_LENGTH; --longest) {
        while (lengthCount[longest]) {
            // Two codes of length L and one of length L - 2 become three of length L - 1. One of
            // the pair takes their parent's place, and the other joins the shorter leaf one level
            // below it. The number of codes and the code space used both stay the same.
            uint32_t j = longest - 2;
            while (!lengthCount[j])
                --j;
            lengthCount[longest] -= 2;
            lengthCount[longest - 1] += 1;
            lengthCount[j + 1] += 2;
            lengthCount[j] -= 1;
        }
    }
    // Shortest codes to the most frequent symbols.
    uint32_t next = used;
    // order rises by count, so walking it from the end gives the most frequent symbols the
    // shortest codes.
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        for (uint32_t i = 0; i < lengthCount[len]; ++i)
            m_lengths[order[--next]] = uint8_t(len);
    }
    IAssignCodes();
}

void TrnHuffmanEncoder::SetLengths(const uint8_t lengths[TRN_HUFF_SYMBOLS]) {
    MemCopy(m_lengths, lengths, sizeof(m_lengths));
    IAssignCodes();
}

// Numbers codes by length, then by symbol, as the decoder's IBuild does from the table. Lengths 1,
// 2, 2 for symbols 3, 5, 7 give the codes 0, 10, 11.
void TrnHuffmanEncoder::IAssignCodes() {
    uint32_t code = 0;
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s) {
            if (m_lengths[s] == len)
                m_codes[s] = code++;
        }
        ASSERT_MSG(code <= (1u << len), "code <= (1u << len)");
        code <<= 1;
    }
}

void TrnHuffmanEncoder::WriteTable(TrnBitStore::Writer* writer, uint32_t widthBits) const {
    uint32_t counts[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint32_t largest = 0;
    for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s) {
        ASSERT_MSG(m_lengths[s] <= TRN_HUFF_MAX_LENGTH, "m_lengths[s] <= TRN_HUFF_MAX_LENGTH");
        if (m_lengths[s])
            largest = std::max(largest, ++counts[m_lengths[s]]);
    }
    // The narrowest field that holds the largest count, at least one bit: a largest count of 5
    // takes 3 bits, written as 2.
    uint32_t width = 1;
    while (largest >> width)
        ++width;
    writer->Write(widthBits, width - 1);
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len)
        writer->Write(width, counts[len]);
    // The same order as in IAssignCodes, as a symbol's place in this list is what tells the
    // decoder its code.
    for (uint32_t len = 1; len <= TRN_HUFF_MAX_LENGTH; ++len) {
        for (uint32_t s = 0; s < TRN_HUFF_SYMBOLS; ++s) {
            if (m_lengths[s] == len)
                writer->Write(TRN_HUFF_SYMBOL_BITS, s);
        }
    }
}
