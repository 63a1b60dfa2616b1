// The icon registry: icon textures of items, PvP items, PvP unlocks and skills, kept in
// four bounded caches that forget the least recently used icon when full, and skill
// icons drawn with their frames into frame image lists. Callers get their own duplicate
// of a cached texture, so the cache may drop its copy at any time. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

// Broadcast {item id} when an item's icon must be loaded again.
constexpr uint32_t UI_MSG_ITEM_ICON_CHANGED = 0x10000172;

constexpr uint32_t UI_ICON_SIDE = 56;
constexpr uint32_t UI_ICON_ITEM_CACHE_MAX = 89;
constexpr uint32_t UI_ICON_PVP_ITEM_CACHE_MAX = 89;
constexpr uint32_t UI_ICON_UNLOCK_CACHE_MAX = 89;
constexpr uint32_t UI_ICON_SKILL_CACHE_MAX = 64;
// PvP item keys are index * 340 + variant.
constexpr uint32_t UI_ICON_PVP_KEY_STRIDE = 340;
// Icons opened straight from archive files (the base cache and the skills).
constexpr uint32_t UI_ICON_LOAD_FLAGS =
    GR_TEXTURE_NO_DETAIL_REDUCTION | GR_TEXTURE_ENABLE_MODIFICATION;
static_assert(UI_ICON_LOAD_FLAGS == 80);

// The skill frames: 5 images of 56 x 56 cut from a 256 x 128 art file.
constexpr uint32_t UI_ICON_OVERLAY_FILE = 104946;
constexpr uint32_t UI_ICON_OVERLAY_COUNT = 5;
constexpr uint32_t UI_ICON_OVERLAY_ART_WIDTH = 256;
constexpr uint32_t UI_ICON_OVERLAY_ART_HEIGHT = 128;
enum : uint32_t {
    UI_ICON_OVERLAY_FRAME = 0, // over every skill icon
    UI_ICON_OVERLAY_EMPTY = 1, // an empty slot (skill 0)
    UI_ICON_OVERLAY_ELITE = 2, // skills flagged in their constant record
    UI_ICON_OVERLAY_3 = 3,     // on the caller's request
    UI_ICON_OVERLAY_4 = 4,
};
constexpr uint32_t UI_ICON_PLACEHOLDER_FILE = 122685;

// UiIconDrawSkill flags.
enum : uint32_t {
    UI_ICON_DRAW_GREY = 0x1,
    UI_ICON_DRAW_PLACEHOLDER = 0x4,
    UI_ICON_DRAW_OVERLAY3 = 0x8,
    UI_ICON_DRAW_OVERLAY4 = 0x10,
};
// The finished image of a greyed icon keeps a quarter of its saturation.
constexpr float UI_ICON_GREY_SATURATION = 0.25f;

// UiIconCreateImageList flags.
constexpr uint32_t UI_ICON_IMAGE_LIST_DXT1 = 0x1;

// One cached icon. The hash key is the cache key; the PvP cache also keeps the index and
// variant that made it, since its keys of different pairs may meet.
struct UiIconNode : THashKeyVal<uint32_t> {
    static void* operator new(size_t bytes) { return MemAlloc(bytes); }
    static void operator delete(void* block) { MemFree(block); }

    HGrTexture texture = nullptr; // owned by the cache
    THashLink<UiIconNode> hashLink;
    TLink<UiIconNode> listLink;
    uint32_t index = 0;
    uint32_t variant = 0;
};

// A bounded cache of icon textures by 32-bit key. A miss past the maximum count deletes
// the least recently used node. The returned handles stay the cache's.
class UiIconCache {
public:
    explicit UiIconCache(uint32_t maxCount);
    virtual ~UiIconCache();
    UiIconCache(const UiIconCache&) = delete;
    UiIconCache& operator=(const UiIconCache&) = delete;

    // Asserts "id" on zero.
    HGrTexture Get(uint32_t id);
    HGrTexture GetEx(uint32_t index, uint32_t variant);
    // False when the key was not cached.
    bool Delete(uint32_t key);
    void DeleteAll();

    uint32_t GetCount() const { return m_count; }
    uint32_t GetMaxCount() const { return m_maxCount; }
    bool IsCached(uint32_t key) const { return m_hash.Find(THashKeyVal<uint32_t>(key)); }
    // The keys from the most recently used on.
    void GetKeys(TArray<uint32_t>* keys) const;

protected:
    // Opens the archive file whose id is the key (flags UI_ICON_LOAD_FLAGS).
    virtual HGrTexture CreateIcon(uint32_t key);
    // Only the PvP item cache has one.
    virtual HGrTexture CreateIconEx(uint32_t index, uint32_t variant);

private:
    HGrTexture IFetch(uint32_t key, uint32_t index, uint32_t variant, bool ex);
    void IDeleteNode(UiIconNode* node);

    uint32_t m_maxCount;
    uint32_t m_count = 0;
    TList<UiIconNode> m_recent; // most recently used first
    THash<UiIconNode, THashKeyVal<uint32_t>> m_hash;
};

// New handles of cached icons; the caller closes them. Each asserts its index non-zero
// ("itemId", "pvpIndex", "unlockIndex").
HGrTexture UiIconGetItem(uint32_t itemId);
HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t variant);
HGrTexture UiIconGetUnlock(uint32_t unlockIndex);

// A frame image list of 56 x 56 icons in two layers (the icon, then its frame); word is
// handed to the frame system unchanged.
HFrameImageList UiIconCreateImageList(uint32_t word, uint32_t flags);
// The skill frames; asserts "!s_overlaysSkills". Character creation and the game view
// make them when they are created.
void UiIconCreateSkillOverlays();
void UiIconDrawSkill(HFrameImageList imgList, uint32_t index, uint32_t skill, uint32_t flags);
void UiIconDrawFile(HFrameImageList imgList, uint32_t index, const char16_t* fileName);

// Drops the item's icon when cached and broadcasts UI_MSG_ITEM_ICON_CHANGED even when not.
void UiIconInvalidateItem(uint32_t itemId);
// Drops the item's icon when cached; no broadcast.
void UiIconForgetItem(uint32_t itemId);
// Drops the skill's icon when cached; the next draw loads it again.
void UiIconSkillRefresh(uint32_t skill);
// Closes the skill frames and the placeholder and empties the four caches; character
// creation and the game view call it when they end.
void UiIconReleaseAll();

// The module's caches and objects, for tests.
enum UiIconCacheId : uint32_t {
    UI_ICON_CACHE_ITEMS,
    UI_ICON_CACHE_PVP_ITEMS,
    UI_ICON_CACHE_UNLOCKS,
    UI_ICON_CACHE_SKILLS,
};
const UiIconCache& UiIconTestGetCache(UiIconCacheId which);
HFrameImageList UiIconTestGetSkillOverlays();
HGrTexture UiIconTestGetPlaceholder();
