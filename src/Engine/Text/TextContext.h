// The text service's per-thread state (slot 6 of the per-thread context). Only the
// thread that owns the context touches it, so nothing here is locked.
#pragma once

#include "Engine/Text/Text.h"
#include "Engine/Text/TextCache.h"

#include "Base/Rtl/List.h"

#include <cstdint>

// A pooled coded-string buffer; the array's count includes the TERM_FINAL.
struct TextBuffer {
    TextWordArray array{TEXT_BUFFER_CHUNK};
    TLink<TextBuffer> link;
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

    uint32_t playerSex = 0;
    Language language = LANGUAGE_ENGLISH;
    uint32_t strCount = 0;
    const uint32_t* encryptedBits = nullptr;
};

// The calling thread's text context; asserts the thread has one.
TextContext* TextContextGet();
// A pooled buffer, empty, counted in use until the next TextReleaseBuffers.
TextWordArray* TextBufferAcquire(TextContext* context);
