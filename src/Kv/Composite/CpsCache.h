// The caches of the composite models: part textures by archive file id (both sizes)
// and monster skin textures by class word, kept until the last composite goes; and the
// models of monsters and skeletons made over them. Game thread only.
#pragma once

#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Model/Model.h"

#include <cstddef>
#include <cstdint>

// Cache request flags: half resolution (the sibling file N + 1 alone, or with
// COMPOSITE_CACHE_PLACEHOLDER the full file less its top level); full resolution with a
// placeholder made from N + 1 while N is not resident. Null (logged) when neither N nor
// N + 1 is in the archive.
enum : uint32_t {
    COMPOSITE_CACHE_HALF = 0x1,
    COMPOSITE_CACHE_PLACEHOLDER = 0x2,
};
// The memo of block blends (image library) lives from the first composite until the
// module shuts down: a character is repainted from the same parts, so its sheets'
// blends repeat, also after a time without composites. Its bound, in bytes.
constexpr size_t COMPOSITE_BLEND_MEMO_BYTES = 16u << 20;
void CompositeCacheStartBlendMemo();
// Likewise the graphics core keeps the texel blocks of a build's sheets, tinted
// temporaries and duplicates for the next build. Its bound, in bytes.
constexpr uint64_t COMPOSITE_SPARE_TEXEL_BYTES = 16u << 20;

HGrTexture CompositeCacheGetTexture(uint32_t fileId, uint32_t flags, bool* pending);
HModel CompositeCacheCreateMonsterModel(AgentId agent, uint32_t classWord, const Coord3f* position);
HModel CompositeCreateSkeletonModel(uint32_t skeletonFileId, uint32_t geometryFileId,
                                    const Coord3f* position);
void CompositeCacheClear();
// The caches, the memo and the kept texel blocks, at shut-down.
void CompositeCacheStop();
