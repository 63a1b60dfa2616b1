// Candidate pages and reading strings of the text services' UI elements, as the
// blocks of the edit controls. The element's counts and page indexes are not trusted.
#pragma once

#include "Base/Os/Win32/OsTsfDecl.h"

#include <cstdint>

constexpr uint32_t CTF_MAX_CANDIDATES = 65536; // candidates considered of one list

// The numbered flag of a candidate list for the profile's language; `unnumbered`:
// the element's GUID marks a Simplified Chinese list without numbers.
uint32_t CtfNumberedFor(uint32_t language, bool unnumbered);
// Pages of 10 when one of the list's pages holds 10 or more, else of 9, set back with
// the list's page index.
void CtfRepage(ICtfCandidateListElement* list);
// The current page as a candidate block; null when the list gives no count.
void* CtfBuildCandidateBlock(ICtfCandidateListElement* list, uint32_t numbered, uint32_t layout);
void* CtfBuildReadingBlock(ICtfReadingElement* reading);
