// The data blocks the input-method layers hand to the edit controls in OsMsg.data
// (composition, candidate page, reading string), the process's edit record, and the
// bounded reading of a candidate list as the input method manager returns it. Every
// size and offset taken from the system is checked against the bytes it gave.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t IME_MAX_STRING = 255;      // units of one composition, candidate or reading
constexpr uint32_t IME_MAX_CLAUSES = 256;     // clauses kept of one composition
constexpr uint32_t IME_MAX_PAGE = 10;         // candidates on one page
constexpr uint32_t IME_ATTR_OTHER = 6;        // class of an attribute outside 0..5

// Header of a composition block; the text (terminator included) and the clauses
// ({start, end, attribute} each) follow it.
struct ImeCompositionHeader {
    uint32_t words[6]; // by layer: start, end, cursor, composing, Korean / interim, clause count
    uint32_t textBytes;
    uint32_t clauseBytes;
};
static_assert(sizeof(ImeCompositionHeader) == 32);

struct ImeCandidateHeader {
    uint32_t numbered;
    uint32_t total;
    uint32_t layout;
    uint32_t selection; // ~0u when not shown
    uint32_t pageStart;
    uint32_t pageSize;
    uint32_t strings;
    uint32_t bytes;
};
static_assert(sizeof(ImeCandidateHeader) == 32);
// The block has room for a full page of strings with terminators, zero-filled.
constexpr uint32_t IME_CANDIDATE_BLOCK_BYTES =
    sizeof(ImeCandidateHeader) + IME_MAX_PAGE * (IME_MAX_STRING + 1) * 2;

struct ImeReadingHeader {
    uint32_t horizontal;
    uint32_t count;
    uint32_t errorPos; // ~0u: none
    uint32_t bytes;    // count * 4
};
static_assert(sizeof(ImeReadingHeader) == 16);

struct ImeClause {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};
static_assert(sizeof(ImeClause) == 12);

// The focused edit's text and the composition inside it (IMM path).
struct ImeEditRecord {
    uint32_t compStart = 0;
    uint32_t compEnd = 0;
    uint32_t cursor = 0;
    uint32_t composing = 0;
    uint32_t korean = 0;
    uint32_t clauseCount = 0;
    TArray<char16_t> text; // count includes the terminator
    ImeClause clauses[IME_MAX_CLAUSES];

    ImeEditRecord();
    // count includes the terminator; the last unit is made 0 whatever was passed.
    void SetText(const char16_t* source, uint32_t count);
    // Units before the terminator.
    uint32_t Length() const { return text.Count() - 1; }
    // Replaces [compStart, compEnd) (clamped to the text) by at most 255 units of
    // `source`; compStart stays, compEnd becomes compStart + units written.
    uint32_t ReplaceComposition(const char16_t* source, uint32_t count);
};

// Composition block (MemAlloc; the receiver frees it).
void* ImeBuildCompositionBlock(const uint32_t words[5], const char16_t* text, uint32_t textCount,
                               const ImeClause* clauses, uint32_t clauseCount);
void* ImeBuildEditCompositionBlock(const ImeEditRecord& record);

// Candidate page: the block is made with its header, then strings are added one by
// one (characters up to 32 dropped, at most 255 units, at most ten strings).
void* ImeCandidateBlockCreate(const ImeCandidateHeader& header);
void ImeCandidateBlockAdd(void* block, const char16_t* text, uint32_t maxUnits);

// Reading block: one UTF-16 unit and a 16-bit 0 per character, at most 255.
void* ImeBuildReadingBlock(const char16_t* text, uint32_t count, bool horizontal,
                           uint32_t errorPos);

// A CANDIDATELIST the system wrote into `bytes` bytes, read without trusting its
// count, offsets or strings.
class ImeCandidateList {
public:
    ImeCandidateList(const void* list, uint32_t bytes);
    bool Valid() const { return m_valid; }
    uint32_t Count() const { return m_count; }
    uint32_t Selection() const { return m_selection; }
    uint32_t PageStart() const { return m_pageStart; }
    uint32_t PageSize() const { return m_pageSize; }
    // The candidate's units up to its terminator or the list's end, at most 255;
    // null for an offset outside the list.
    const char16_t* String(uint32_t index, uint32_t* units) const;

private:
    const uint8_t* m_base = nullptr;
    uint32_t m_bytes = 0;
    uint32_t m_count = 0;
    uint32_t m_selection = 0;
    uint32_t m_pageStart = 0;
    uint32_t m_pageSize = 0;
    bool m_valid = false;
};

// How a candidate page is chosen and labelled.
struct ImeCandidateRules {
    uint32_t numbered;
    uint32_t layout;
    bool showSelection;    // else the selection is reported as ~0u
    bool alignToSelection; // page start = selection - selection % page size
    bool pageByLength;     // pages end before their strings pass 9 characters
};
// Null when the list is unusable.
void* ImeBuildCandidateBlock(const ImeCandidateList& list, const ImeCandidateRules& rules);

// Input-method id of a version resource block: major version in bits 24-31, minor in
// 16-23, the first translation's language in the low 16 bits; 0 when unreadable.
uint32_t ImeVersionIdFromBlock(const void* block, uint32_t bytes);
