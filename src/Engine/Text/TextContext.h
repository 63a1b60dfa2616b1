// The text service's per-thread state (slot 6 of the per-thread context). Only the
// thread that owns the context touches it, so nothing here is locked.
#pragma once

#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"
#include "Engine/Text/TextFixup.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"

#include <cstdint>

// A pooled coded-string buffer; the array's count includes the TERM_FINAL.
struct TextBuffer {
    TextWordArray array{TEXT_BUFFER_CHUNK};
    TLink<TextBuffer> link;
};

// Decodes are found by their caller's (procedure, param) to cancel them.
struct TextDecodeKey {
    TextDecodeResultProc proc = nullptr;
    uintptr_t param = 0;
    uint32_t GetHash() const {
        const uint64_t value = uint64_t(reinterpret_cast<uintptr_t>(proc) ^ param);
        return uint32_t(value ^ (value >> 32));
    }
    bool operator==(const TextDecodeKey& other) const {
        return proc == other.proc && param == other.param;
    }
};

// One decode: the coded string is rewritten from one buffer into the other as its
// strings arrive. Records are recycled through the context's free list.
struct TextDecodeRec : TextDecodeKey {
    uint32_t bufferIndex = 0;
    TextWordArray m_buffer[2] = {TextWordArray(TEXT_BUFFER_CHUNK), TextWordArray(TEXT_BUFFER_CHUNK)};
    uint32_t language = 0;
    uint32_t m_pendingCount = 0; // strings awaited, plus one while set up or rewritten
    uint32_t playerSex = 0;
    bool invalid = false;    // a string held characters no text may hold
    bool completing = false; // its result procedure runs
    THashLink<TextDecodeRec> m_hashLink;
    TLink<TextDecodeRec> link; // in the active or the free list
};

struct TextContext {
    TextContext();
    ~TextContext();
    TextContext(const TextContext&) = delete;
    TextContext& operator=(const TextContext&) = delete;

    // Temporary buffers.
    uint32_t bufferCount = 0;
    TList<TextBuffer> bufferList;
    uint32_t m_freeCount = 0;
    TList<TextBuffer> freeList;
    uint32_t bufferAllocCount = 0; // buffers ever created: shows that recycling works

    // Parser diagnostics: set for the length of one parser entry point.
    const char16_t* parserDebugDataStart = nullptr;
    const char16_t* parserDebugDataTerm = nullptr;
    uint32_t substituteId = 0;
    const char16_t* substituteText = nullptr;

    CTextCache cache;

    // Working arrays of the decoder.
    TArray<uint8_t> payloadArray{256};
    TArray<uint32_t> decodeIdArray{64};
    TextWordArray decodedText{TEXT_BUFFER_CHUNK};
    bool decodeOverflow = false; // set by an expansion that hit TEXT_DECODE_WORDS_MAX

    // Decode records.
    TList<TextDecodeRec> activeList;
    TList<TextDecodeRec> decodeFreeList;
    THash<TextDecodeRec, TextDecodeKey> m_table;
    uint32_t decodeAllocCount = 0; // records ever created: shows that recycling works

    TArray<TextSpan> m_spanArray{16};

    uint32_t playerSex = 0;
    Language language = LANGUAGE_ENGLISH;
    uint32_t strCount = 0;
    const uint32_t* encryptedBits = nullptr;
};

// The calling thread's text context; asserts the thread has one.
TextContext* TextContextGet();
// A pooled buffer, empty, counted in use until the next TextReleaseBuffers.
TextWordArray* TextBufferAcquire(TextContext* context);
// The decoder's part of the context's life: it serves the cache's strings, and
// drops its records (without results) when the context goes.
void TextDecodeAttach(TextContext* context);
void TextDecodeDetach(TextContext* context);
