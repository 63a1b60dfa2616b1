// The text service: user-visible text travels as coded strings, arrays of 16-bit
// words that name text ids of the per-language string files with typed parameters.
// Everything here acts on the calling thread's text context (per-thread context
// slot 6), so the thread must have a per-thread context.
//
// Temporary results (the const returns) live in a pooled buffer until the next
// TextReleaseBuffers of the context; copy one (TextAppendCoded) to keep it longer.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Word classes; which one a word is follows from its position in the grammar.
constexpr char16_t TERM_FINAL = 0x0000;        // ends a top-level string, its last word
constexpr char16_t TERM_INTERMEDIATE = 0x0001; // ends a literal run or a nested string
constexpr char16_t CONCAT_CODED = 0x0002;      // joins the next element, an id element
constexpr char16_t CONCAT_LITERAL = 0x0003;    // opens a literal element
constexpr char16_t STRING_CHAR_FIRST = 10;     // smallest character of a literal run
constexpr char16_t WORD_VALUE_BASE = 0x0100;   // digit = word - base
constexpr char16_t WORD_BIT_MORE = 0x8000;     // more digit words follow
constexpr uint32_t TEXT_VALUE_RADIX = 0x7F00;  // values are written in this base

// Parameter kinds: 1..6 numbers, 7..9 literal texts, 10..12 nested coded strings,
// 13..15 deferred numbers (TextFilterCoded resolves them).
constexpr uint32_t TEXT_PARAM_KIND_NUMBER_FIRST = 1;
constexpr uint32_t TEXT_PARAM_KIND_LITERAL_FIRST = 7;
constexpr uint32_t TEXT_PARAM_KIND_SEGMENT_FIRST = 10;
constexpr uint32_t TEXT_PARAM_KIND_DEFERRED_FIRST = 13;
constexpr uint32_t TEXT_PARAM_KIND_LAST = 15;

inline bool TextIsValueWord(char16_t word) {
    return (word & ~WORD_BIT_MORE) >= WORD_VALUE_BASE;
}
inline bool IsParam(char16_t word) {
    return word >= 0x101 && word <= 0x10F;
}
inline bool IsParamSegment(char16_t word) {
    return word >= 0x10A && word <= 0x10C;
}
inline bool IsParamLiteral(char16_t word) {
    return word >= 0x107 && word <= 0x109;
}
inline bool IsParamNumeric(char16_t word) {
    return (word >= 0x101 && word <= 0x106) || (word >= 0x10D && word <= 0x10F);
}

// One parameter: a kind and its value, a list ends with kind 0. The value is a
// number (kinds 1..6 and 13..15, read as 32 bits), a zero-terminated 16-bit text
// (7..9) or a coded string (10..12); pointers keep their full width here.
struct TextParam {
    uint32_t kind;
    uintptr_t value;
};

inline TextParam TextParamNumber(uint32_t kind, uint32_t number) {
    return {kind, number};
}
inline TextParam TextParamText(uint32_t kind, const char16_t* text) {
    return {kind, reinterpret_cast<uintptr_t>(text)};
}
constexpr TextParam TEXT_PARAM_END = {0, 0};

using TextWordArray = TArray<char16_t>;
constexpr uint32_t TEXT_BUFFER_CHUNK = 128; // growth chunk of coded-string buffers
constexpr uint32_t TEXT_BUFFER_FREE_MAX = 16;

enum Language : uint32_t {
    LANGUAGE_ENGLISH = 0,
    LANGUAGE_KOREAN = 1,
    LANGUAGE_FRENCH = 2,
    LANGUAGE_GERMAN = 3,
    LANGUAGE_ITALIAN = 4,
    LANGUAGE_SPANISH = 5,
    LANGUAGE_CHINESE_TRADITIONAL = 6,
    LANGUAGE_CHINESE_SIMPLIFIED = 7,
    LANGUAGE_JAPANESE = 8,
    LANGUAGE_POLISH = 9,
    LANGUAGE_RUSSIAN = 10,
    LANGUAGE_FURTHER = 17,
};
constexpr uint32_t LANGUAGES = 18;

// Registers the text context's create and destroy procedures for slot 6; called
// from the program's start-up list (and by tests) before any context is created.
void TextStartup();

const char16_t* TextEncodeId(uint32_t id);
const char16_t* TextEncodeIdParams(uint32_t id, const TextParam* params);
const char16_t* TextEncodeIdTo(TextWordArray* array, uint32_t id);
const char16_t* TextEncodeIdParamsTo(TextWordArray* array, uint32_t id, const TextParam* params);
const char16_t* TextAppendId(TextWordArray* array, uint32_t id);
const char16_t* TextAppendIdParams(TextWordArray* array, uint32_t id, const TextParam* params);
const char16_t* TextAppendCoded(TextWordArray* array, const char16_t* coded);
const char16_t* TextConcatId(const char16_t* existing, uint32_t id);
const char16_t* TextConcatIdParams(const char16_t* existing, uint32_t id, const TextParam* params);
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* coded);
// The first element's id and security field with new parameters.
const char16_t* TextEncodeCodedParams(const char16_t* coded, const TextParam* params);
void TextReleaseBuffers();

// The count of text ids and the bit set of enciphered ids (owned by the caller:
// bit id % 32 of word id / 32). A second call must give the same count.
void TextSetStringCount(uint32_t count, const uint32_t* encryptedBits);
void TextSetLanguage(Language language);
Language TextGetLanguage();
void TextSetPlayerSex(uint32_t sex);

// String files: the download procedure gets the archive file id of a string file
// the first time one of its strings is needed (its result is not used).
using TextDownloadProc = void (*)(uint32_t fileId);
void TextSetDownloadProc(TextDownloadProc proc, uint32_t stringsPerFile);
// File i of the language holds the ids i * stringsPerFile onward; paths are archive
// id paths (MakeArchiveFileIdPath) and must outlive the text context.
void TextSetLanguageFiles(Language language, uint32_t count, const char16_t* const* paths);
// Once a frame: advances the cache's clock, drops strings unused for a minute, polls
// the string files being loaded and serves the decodes whose strings are in.
void TextUpdate(uint32_t elapsedMs);

// True when the first word is a value word and the text is a valid coded string.
bool TextValidateCoded(const char16_t* coded);
// Returns a coded string for a deferred parameter's value, or null; the result is
// copied without validation.
using TextResolveProc = const char16_t* (*)(uint32_t value);
// The string with its deferred parameters of kinds lowest..highest resolved; the
// coded string of text id 0 when the result is not valid.
const char16_t* TextFilterCoded(const char16_t* coded, uint32_t lowest, uint32_t highest,
                                TextResolveProc resolver);

// Decoding: the coded string becomes text in the current language once every string
// it names is loaded; nested strings resolve innermost first. The procedure gets the
// caller's param and the text, which is valid only during the call; it may run
// before TextDecode returns and may start or cancel decodes, its own included.
struct TextDecodeRec;
// A decode whose coded string grows beyond this many words delivers the empty text.
constexpr uint32_t TEXT_DECODE_WORDS_MAX = 1u << 20;
using TextDecodeResultProc = void (*)(uintptr_t param, const char16_t* text);
TextDecodeRec* TextDecode(const char16_t* coded, TextDecodeResultProc proc, uintptr_t param);
// Cancels every active decode started with exactly this procedure and param.
void TextDecodeCancel(TextDecodeResultProc proc, uintptr_t param);

// A text from outside (a server, a file) is a literal of a coded string only without the
// grammar's own words: the first word below STRING_CHAR_FIRST, 0 when there is none.
inline char16_t TextFindControlWord(const char16_t* text) {
    for (const char16_t* c = text; c && *c; ++c)
        if (*c < STRING_CHAR_FIRST)
            return *c;
    return 0;
}

// For a builder that joins only coded strings of this service (or text it checked once on
// entry): TextAppendIdParams / TextAppendCoded without validating the array, the text and
// the result again, so that many appends to one long string stay linear. Outside text
// takes the checked forms.
const char16_t* TextAppendIdParamsTrusted(TextWordArray* array, uint32_t id,
                                          const TextParam* params);
const char16_t* TextAppendCodedTrusted(TextWordArray* array, const char16_t* coded);
