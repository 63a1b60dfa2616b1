// Candidate pages and reading strings of the text services' UI elements.
#include "Base/Os/Win32/OsTsfCandidates.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"

namespace {

// Turns what a text service reports about its candidate list or reading string into blocks for the
// edit controls. TsfCandCount and TsfCandPages first reduce the reported counts and page starts to
// usable bounds, and both CtfRepage and CtfBuildCandidateBlock work from that result. CtfRepage
// writes new page starts into the list, and a block built afterwards queries the page index again.
// Strings arrive as BSTRs owned by this code and are freed once the block has been given their
// text.
uint32_t TsfCandCount(ICtfCandidateListElement* list) {
    UINT count = 0;
    if (FAILED(list->GetCount(&count)))
        return 0;
    return count < CTF_MAX_CANDIDATES ? count : CTF_MAX_CANDIDATES;
}

// The list's page starts, each below `count` and ascending; at least one page.
void TsfCandPages(ICtfCandidateListElement* list, uint32_t count, TArray<UINT>* pages) {
    pages->Shrink(0);
    UINT pageCount = 0;
    // The first call, with a null buffer, only asks for the number of pages.
    if (SUCCEEDED(list->GetPageIndex(nullptr, 0, &pageCount)) && pageCount) {
        if (pageCount > CTF_MAX_CANDIDATES)
            pageCount = CTF_MAX_CANDIDATES;
        TArray<UINT> raw;
        raw.SetCount(pageCount);
        MemZero(raw.Ptr(), raw.Bytes());
        UINT got = 0;
        if (SUCCEEDED(list->GetPageIndex(raw.Ptr(), pageCount, &got))) {
            if (got > pageCount)
                got = pageCount;
            for (UINT i = 0; i < got; ++i) {
                // Drops starts that are out of range, repeated or descending, so that end minus
                // start never wraps. With 20 candidates, 0, 9, 9, 25 becomes 0, 9.
                if (raw[i] < count && (!pages->Count() || raw[i] > (*pages)[pages->Count() - 1]))
                    pages->Add(raw[i]);
            }
        }
    }
    if (!pages->Count())
        pages->Add(0);
}

} // namespace

uint32_t CtfNumberedFor(uint32_t language, bool unnumbered) {
    // A language identifier keeps the primary language in its low 10 bits and the sublanguage
    // above: 0x0804 gives 4 and 2.
    uint32_t primary = language & 0x3FF;
    uint32_t sub = language >> 10;
    if (primary == LANG_JAPANESE)
        return 1;
    if (primary != LANG_CHINESE)
        return 0;
    if (sub != SUBLANG_CHINESE_SIMPLIFIED)
        return 1;
    return unnumbered ? 0 : 1;
}

void CtfRepage(ICtfCandidateListElement* list) {
    uint32_t count = TsfCandCount(list);
    if (!count)
        return;
    TArray<UINT> pages;
    TsfCandPages(list, count, &pages);
    uint32_t size = 9;
    for (uint32_t i = 0; i < pages.Count(); ++i) {
        // The last page has no following start and ends at the count. Starts 0, 9 with 19
        // candidates give pages of 9 and 10, so the new starts are 0, 10.
        uint32_t end = i + 1 < pages.Count() ? pages[i + 1] : count;
        if (end - pages[i] >= 10)
            size = 10;
    }
    TArray<UINT> starts;
    for (uint32_t start = 0; start < count; start += size)
        starts.Add(start);
    list->SetPageIndex(starts.Ptr(), starts.Count());
}

void* CtfBuildCandidateBlock(ICtfCandidateListElement* list, uint32_t numbered, uint32_t layout) {
    uint32_t count = TsfCandCount(list);
    TArray<UINT> pages;
    TsfCandPages(list, count, &pages);
    UINT current = 0;
    // A page index past the end selects the last page; a failed call with an index in range
    // selects the first.
    if (FAILED(list->GetCurrentPage(&current)) || current >= pages.Count())
        current = current >= pages.Count() ? pages.Count() - 1 : 0;
    uint32_t start = pages[current];
    uint32_t end = current + 1 < pages.Count() ? pages[current + 1] : count;
    if (end - start > IME_MAX_PAGE)
        end = start + IME_MAX_PAGE;
    UINT selection = 0;
    if (FAILED(list->GetSelection(&selection)))
        selection = ~0u;
    uint32_t strings = end - start;
    // The page size is reported as at least 9, so a last page of 4 strings still carries 9.
    ImeCandidateHeader header = {numbered, count,  layout, selection, start,
                                 strings > 9 ? strings : 9, 0, 0};
    void* block = ImeCandidateBlockCreate(header);
    for (uint32_t i = start; i < end; ++i) {
        BSTR text = nullptr;
        if (FAILED(list->GetString(i, &text)))
            text = nullptr;
        // A string that cannot be read is added with length 0, which keeps later entries at their
        // positions.
        ImeCandidateBlockAdd(block, reinterpret_cast<const char16_t*>(text),
                             text ? SysStringLen(text) : 0);
        SysFreeString(text);
    }
    return block;
}

void* CtfBuildReadingBlock(ICtfReadingElement* reading) {
    BSTR text = nullptr;
    if (FAILED(reading->GetString(&text)))
        text = nullptr;
    BOOL vertical = FALSE;
    UINT error = ~0u;
    reading->IsVerticalOrderPreferred(&vertical);
    if (FAILED(reading->GetErrorIndex(&error)))
        error = ~0u;
    uint32_t length = text ? SysStringLen(text) : 0;
    if (length > IME_MAX_STRING)
        length = IME_MAX_STRING;
    // The error index is kept only when it falls inside the clipped string; otherwise ~0 is
    // passed.
    void* block = ImeBuildReadingBlock(reinterpret_cast<const char16_t*>(text), length, !vertical,
                                       error < length ? error : ~0u);
    SysFreeString(text);
    return block;
}
