// The skill images' shared icon texture cache, as the Game frame holds it: opened while
// the Game frame lives (reference-counted; the first open creates the cache, the last
// close destroys it), trimmed when the game view goes, and filled ahead of use with the
// skill icons a map announces.
#pragma once

#include <cstdint>

class GmCtlTextureCache;

// Icons kept after the game view goes, used or not.
constexpr uint32_t GM_SKILL_ICON_CACHE_KEEP = 100;

void GmSkillIconCacheOpen();
void GmSkillIconCacheClose();
void GmSkillIconCacheTrim();
// UI message 0x10000111 {count, file ids}: loads each icon without a reference.
void GmSkillIconCacheOnMessage(uint32_t count, const uint32_t* fileIds);
uint32_t GmSkillIconCacheGetRefs();
// Null while no one holds the cache.
GmCtlTextureCache* GmSkillIconCacheGet();
