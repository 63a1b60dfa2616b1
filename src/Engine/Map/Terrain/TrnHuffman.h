// Canonical prefix codes of the terrain height streams: the decoder of a transmitted
// code-length table and the encoder that makes one from symbol counts.
#pragma once

#include "Engine/Map/Terrain/TrnBitStore.h"

#include <cstdint>

constexpr uint32_t TRN_HUFF_SYMBOLS = 1024;
constexpr uint32_t TRN_HUFF_SYMBOL_BITS = 10;
constexpr uint32_t TRN_HUFF_MAX_LENGTH = 18;

class TrnHuffman {
public:
    // Reads the code-length table: (widthBits) bits holding the count width less one,
    // the counts of lengths 1..18, then the symbols. False for a table the stream
    // cannot hold: a count width over 31 bits, more codes than symbols, an exhausted
    // reader after the counts, or counts that over-subscribe the code space.
    bool ReadTable(TrnBitStore::Reader* reader, uint32_t widthBits);
    // Next symbol. Bits that start no code take 18 bits and give symbol 0.
    uint32_t Decode(TrnBitStore::Reader* reader) const {
        uint32_t e = m_fast[reader->Peek(m_fastBits)];
        if (!e)
            e = IDecodeLong(reader->Peek(TRN_HUFF_MAX_LENGTH));
        reader->Skip(e >> TRN_HUFF_SYMBOL_BITS);
        return e & (TRN_HUFF_SYMBOLS - 1);
    }

private:
    static constexpr uint32_t FAST_MAX_BITS = 9;

    bool IBuild();
    // symbol | length << 10 for the next 18 bits; symbol 0 and length 18 when no code starts.
    uint32_t IDecodeLong(uint32_t bits) const;

    uint32_t m_fastBits = 1;
    uint32_t m_total = 0;
    uint32_t m_counts[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint32_t m_firstIndex[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint32_t m_firstCode[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint32_t m_lastCode[TRN_HUFF_MAX_LENGTH + 1] = {};
    uint16_t m_symbols[TRN_HUFF_SYMBOLS] = {};
    // Indexed by the next m_fastBits bits: symbol | length << 10 of the code they
    // start, 0 when that code is longer.
    uint16_t m_fast[1u << FAST_MAX_BITS] = {};
};

// Code lengths (at most 18; 0 for unused symbols) and canonical codes for symbol
// counts, and their table as TrnHuffman::ReadTable reads it.
class TrnHuffmanEncoder {
public:
    void Build(const uint32_t counts[TRN_HUFF_SYMBOLS]);
    // Uses lengths as they are (they must not over-subscribe the code space).
    void SetLengths(const uint8_t lengths[TRN_HUFF_SYMBOLS]);
    void WriteTable(TrnBitStore::Writer* writer, uint32_t widthBits) const;
    void Write(TrnBitStore::Writer* writer, uint32_t symbol) const {
        writer->Write(m_lengths[symbol], m_codes[symbol]);
    }
    uint32_t Length(uint32_t symbol) const { return m_lengths[symbol]; }

private:
    void IAssignCodes();

    uint8_t m_lengths[TRN_HUFF_SYMBOLS] = {};
    uint32_t m_codes[TRN_HUFF_SYMBOLS] = {};
};
