// The skill-image icon texture cache of the game windows, as far as the Game frame uses
// it: opened while the Game frame lives (reference-counted) and trimmed when the game view
// goes. Until the skill images exist there are no icons: only the count is kept.
#pragma once

#include <cstdint>

void GmSkillIconCacheOpen();
void GmSkillIconCacheClose();
void GmSkillIconCacheTrim();
// UI message 0x10000111 {a, b}.
void GmSkillIconCacheOnMessage(uint32_t a, const uint32_t* b);
uint32_t GmSkillIconCacheGetRefs();
