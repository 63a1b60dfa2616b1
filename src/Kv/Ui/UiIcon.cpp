/*
 * Loads icon textures on demand into four bounded caches and composes skill icons into frame image
 * lists. A getter goes through its cache to IFetch, which on a miss calls that cache's own loader,
 * and hands the caller a duplicate handle; skill drawing uses the cached handle directly. The
 * caches, the overlay images and the placeholder live in one shared state behind IUiIcon.
 * UiIconCreateSkillOverlays has to run before any drawing, because the draws copy from its list,
 * and UiIconReleaseAll has to run before it can be called again.
 */
#include "Kv/Ui/UiIcon.h"

#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Img/ImgFmt.h"

// ----- UiIconCache ----------------------------------------------------------------------

UiIconCache::UiIconCache(uint32_t maxCount)
    : m_maxCount(maxCount), m_recent(LinkOffset<UiIconNode>(&UiIconNode::listLink)),
      m_hash(LinkOffset<UiIconNode>(&UiIconNode::hashLink)) {
    ASSERT_MSG(maxCount, "maxCount");
}

UiIconCache::~UiIconCache() {
    DeleteAll();
}

HGrTexture UiIconCache::Get(uint32_t id) {
    ASSERT_MSG(id, "id");
    return IFetch(id, 0, 0, false);
}

// Packs the pair into one key: index 3 with variant 5 gives 3 * 340 + 5 = 1025. The pair goes
// along unpacked so that IFetch can tell apart two pairs that share a key.
HGrTexture UiIconCache::GetEx(uint32_t index, uint32_t variant) {
    ASSERT_MSG(index, "id");
    return IFetch(index * UI_ICON_PVP_KEY_STRIDE + variant, index, variant, true);
}

// A hit returns the stored texture; a miss loads one, stores it and may evict another. Index and
// variant are compared only when ex is set, so Get passes zeros for them.
HGrTexture UiIconCache::IFetch(uint32_t key, uint32_t index, uint32_t variant, bool ex) {
    UiIconNode* node = m_hash.Find(THashKeyVal<uint32_t>(key));
    // A variant of 340 or more gives the key of another pair: that icon is not this one.
    if (node && ex && (node->index != index || node->variant != variant)) {
        // Index 1 with variant 340 and index 2 with variant 0 both give 680. One key holds one
        // node, so the older pair is dropped and the requested one is loaded; two such pairs used
        // in turn load again each time.
        IDeleteNode(node);
        node = nullptr;
    }
    if (!node) {
        node = new UiIconNode;
        node->SetValue(key);
        node->index = index;
        node->variant = variant;
        // The loader's result is stored unchecked, so a null texture is cached too and returned
        // again until its node is deleted.
        node->texture = ex ? CreateIconEx(index, variant) : CreateIcon(key);
        m_hash.Add(node);
        // The new node is not listed yet, so the tail is the least recently used other one.
        if (m_count >= m_maxCount)
            IDeleteNode(m_recent.Tail());
        // With a maximum of 64 and 64 nodes held, the eviction lowers the count to 63 and this
        // brings it back to 64.
        ++m_count;
    }
    // Hits and misses both end here, which keeps the list in order of use and its tail the next to
    // be evicted.
    m_recent.LinkHead(node);
    return node->texture;
}

// Eviction, Delete, DeleteAll and a key clash all go through here, so the handle, the list, the
// hash and the count stay in step. Both links are members of the node and must be taken off before
// it is freed.
void UiIconCache::IDeleteNode(UiIconNode* node) {
    ASSERT(node);
    HandleCloseIfValid(node->texture);
    m_recent.Unlink(node);
    m_hash.Remove(node);
    delete node;
    // Every deleted node frees its place, or a cache emptied by invalidations would
    // go on evicting from an empty list.
    --m_count;
}

bool UiIconCache::Delete(uint32_t key) {
    UiIconNode* node = m_hash.Find(THashKeyVal<uint32_t>(key));
    if (!node)
        return false;
    IDeleteNode(node);
    return true;
}

// Takes the hash's head afresh after each deletion, since the node just handled is gone and cannot
// be stepped on from.
void UiIconCache::DeleteAll() {
    while (UiIconNode* node = m_hash.Head())
        IDeleteNode(node);
    m_count = 0;
}

// Replaces whatever the array held. Listing the keys does not count as use, so the eviction order
// stays as it was.
void UiIconCache::GetKeys(TArray<uint32_t>* keys) const {
    keys->Clear();
    for (UiIconNode* node = m_recent.Head(); node; node = m_recent.Next(node))
        keys->Add(node->GetValue());
}

HGrTexture UiIconCache::CreateIcon(uint32_t key) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(key, path);
    return GrTextureCreateFromFile(path, UI_ICON_LOAD_FLAGS);
}

// Reached only when GetEx is called on a cache that has no override for it.
HGrTexture UiIconCache::CreateIconEx(uint32_t, uint32_t) {
    ASSERT_MSG(false, "CreateIconEx");
    return nullptr;
}

// ----- The four caches ----------------------------------------------------------------

namespace {

// The UI texture of the item's model, with the item's flags and colours.
class UiIconItemCache final : public UiIconCache {
public:
    UiIconItemCache() : UiIconCache(UI_ICON_ITEM_CACHE_MAX) {}

protected:
    HGrTexture CreateIcon(uint32_t itemId) override { return CompositeLoadItemUiTexture(itemId); }
};

// A PvP item's model in one of its colour variants; the record's last value is its dye byte.
class UiIconPvpItemCache final : public UiIconCache {
public:
    UiIconPvpItemCache() : UiIconCache(UI_ICON_PVP_ITEM_CACHE_MAX) {}

protected:
    HGrTexture CreateIconEx(uint32_t index, uint32_t variant) override {
        const ConstItemPvpItem* record = ConstItemPvpGetItem(index);
        return CompositeLoadItemUiTextureDyed(record->first, record->flags, variant,
                                              record->value3);
    }
};

// Keyed by unlock index; the texture is chosen by the first value and the flags of the unlock's
// constant record.
class UiIconUnlockCache final : public UiIconCache {
public:
    UiIconUnlockCache() : UiIconCache(UI_ICON_UNLOCK_CACHE_MAX) {}

protected:
    HGrTexture CreateIcon(uint32_t unlockIndex) override {
        const ConstItemPvpUnlock* record = ConstItemPvpGetUnlock(unlockIndex);
        return CompositeLoadItemUiTextureById(record->first, record->flags);
    }
};

// Keyed by skill, not by icon file: two skills that share a file take two places, and a deletion
// needs the skill's number.
class UiIconSkillCache final : public UiIconCache {
public:
    UiIconSkillCache() : UiIconCache(UI_ICON_SKILL_CACHE_MAX) {}

protected:
    HGrTexture CreateIcon(uint32_t skill) override {
        // The qualified name calls the base loader with the file id; an unqualified call would
        // come back to this override.
        return UiIconCache::CreateIcon(UiSkillGetIcon(skill));
    }
};

// The two handles are null until made and belong to this state; UiIconReleaseAll closes them.
struct UiIconState {
    UiIconItemCache itemIcons;
    UiIconPvpItemCache pvpItemIcons;
    UiIconUnlockCache unlockIcons;
    UiIconSkillCache skillIcons;
    HFrameImageList overlaysSkills = nullptr;
    HGrTexture placeholderIcon = nullptr;
};

// Never destroyed: at exit the graphics core that owns the textures may be gone.
UiIconState& IUiIcon() {
    static UiIconState* state = new UiIconState;
    return *state;
}

constexpr Coord2u UI_ICON_DIMS = {UI_ICON_SIDE, UI_ICON_SIDE};
// Image-list words: the icon layer, the frame layer and the list's material parameters.
constexpr uint32_t UI_ICON_LIST_MATERIAL_WORD = 7;
constexpr uint32_t UI_ICON_LIST_LAYER_FLAGS = 18;
constexpr uint32_t UI_ICON_LIST_PLAIN_FLAGS = 0x100000;
constexpr uint32_t UI_ICON_LIST_PARAM_FLAGS = 2;
// FrameImageListCopyImage flags: into the frame layer, replacing or blended over it.
constexpr uint32_t UI_ICON_BLEND_REPLACE = 2;
constexpr uint32_t UI_ICON_BLEND_OVER = 3;
// Skill icons are 64 x 64 with a 4-texel border that the frame covers.
constexpr Coord2u UI_ICON_SKILL_INSET = {4, 4};

// Reads the shared overlay list, so UiIconCreateSkillOverlays must have filled it first.
void IUiIconCopyOverlay(HFrameImageList imgList, uint32_t index, uint32_t overlay, uint32_t mode) {
    FrameImageListCopyImage(imgList, index, IUiIcon().overlaysSkills, overlay, mode);
}

// Loaded at the first placeholder draw and kept. The handle stays the module's, so the drawing
// code must not close it.
HGrTexture IUiIconPlaceholder() {
    UiIconState& s = IUiIcon();
    if (!s.placeholderIcon) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(UI_ICON_PLACEHOLDER_FILE, path);
        s.placeholderIcon = GrTextureCreateFromFile(path, 0);
    }
    return s.placeholderIcon;
}

} // namespace

// ----- Interface ----------------------------------------------------------------------

HGrTexture UiIconGetItem(uint32_t itemId) {
    ASSERT_MSG(itemId, "itemId");
    return HandleDuplicate(IUiIcon().itemIcons.Get(itemId));
}

HGrTexture UiIconGetPvpItem(uint32_t pvpIndex, uint32_t variant) {
    ASSERT_MSG(pvpIndex, "pvpIndex");
    return HandleDuplicate(IUiIcon().pvpItemIcons.GetEx(pvpIndex, variant));
}

HGrTexture UiIconGetUnlock(uint32_t unlockIndex) {
    ASSERT_MSG(unlockIndex, "unlockIndex");
    return HandleDuplicate(IUiIcon().unlockIcons.Get(unlockIndex));
}

// The list is created with its icon layer, DXT1 or DXTL by the flag, and the frame layer is added
// second. That layer is ARGB 8888 in both cases, the same format as the overlay images copied into
// it.
HFrameImageList UiIconCreateImageList(uint32_t word, uint32_t flags) {
    HFrameImageList imgList;
    if (flags & UI_ICON_IMAGE_LIST_DXT1) {
        imgList = FrameImageListCreate(GR_FORMAT_DXT1, UI_ICON_LIST_MATERIAL_WORD,
                                       UI_ICON_LIST_LAYER_FLAGS, UI_ICON_DIMS, word);
        FrameImageListAddLayer(imgList, GR_FORMAT_ARGB_8888, UI_ICON_LIST_MATERIAL_WORD,
                               UI_ICON_LIST_LAYER_FLAGS);
    } else {
        imgList =
            FrameImageListCreate(GR_FORMAT_DXTL, 0, UI_ICON_LIST_PLAIN_FLAGS, UI_ICON_DIMS, word);
        FrameImageListAddLayer(imgList, GR_FORMAT_ARGB_8888, UI_ICON_LIST_MATERIAL_WORD, 0);
    }
    FrameImageListSetParams(imgList, UI_ICON_LIST_PARAM_FLAGS, 0);
    return imgList;
}

void UiIconCreateSkillOverlays() {
    UiIconState& s = IUiIcon();
    ASSERT_MSG(!s.overlaysSkills, "!s_overlaysSkills");
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(UI_ICON_OVERLAY_FILE, path);
    // The 256 x 128 art has room for 4 by 2 images of 56 x 56 (224 x 112 texels), enough for the 5
    // overlays.
    s.overlaysSkills = FrameImageListCreateFromArt(
        GR_FORMAT_ARGB_8888, UI_ICON_LIST_MATERIAL_WORD, UI_ICON_LIST_LAYER_FLAGS, UI_ICON_DIMS,
        {UI_ICON_OVERLAY_ART_WIDTH, UI_ICON_OVERLAY_ART_HEIGHT}, path, UI_ICON_OVERLAY_COUNT);
}

// The placeholder flag wins over the skill, and skill 0 gives the empty slot. The first overlay
// copy replaces what the frame layer held from an earlier draw; later ones blend over it, so they
// must follow. For example, flags 0xC draw the placeholder, the frame and then overlay 3.
void UiIconDrawSkill(HFrameImageList imgList, uint32_t index, uint32_t skill, uint32_t flags) {
    if (flags & UI_ICON_DRAW_PLACEHOLDER) {
        FrameImageListBltImage(imgList, index, IUiIconPlaceholder(), {0, 0}, 0, 0);
        IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_FRAME, UI_ICON_BLEND_REPLACE);
    } else if (skill) {
        // The inset skips the border: 64 - 2 * 4 = 56, the side of an image in the list.
        FrameImageListBltImage(imgList, index, IUiIcon().skillIcons.Get(skill), UI_ICON_SKILL_INSET,
                               0, 0);
        IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_FRAME, UI_ICON_BLEND_REPLACE);
        if (ConstSkillGetData(skill)->flags & SKILL_FLAG_ELITE)
            IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_ELITE, UI_ICON_BLEND_OVER);
    } else {
        IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_EMPTY, UI_ICON_BLEND_REPLACE);
    }
    // When both flags are set, overlay 3 is blended last and lies over overlay 4.
    if (flags & UI_ICON_DRAW_OVERLAY4)
        IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_4, UI_ICON_BLEND_OVER);
    if (flags & UI_ICON_DRAW_OVERLAY3)
        IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_3, UI_ICON_BLEND_OVER);
    // Greying comes last because it works on the finished image, overlays included. The adjustment
    // is made on the extracted texture, which is closed here, and not on the cached skill icon.
    if (flags & UI_ICON_DRAW_GREY) {
        Coord2f texDims, texPos;
        HGrTexture finished = FrameImageListExtractImage(imgList, index, &texDims, &texPos);
        GrTextureAdjust(finished, 0.0f, 1.0f, 0.0f, UI_ICON_GREY_SATURATION, 1.0f);
        FrameImageListBltImage(imgList, index, finished, {0, 0}, 0, 0);
        HandleClose(finished);
    }
}

// Goes past the caches: each call opens the file and closes its handle after the blit. The overlay
// list must exist here too.
void UiIconDrawFile(HFrameImageList imgList, uint32_t index, const char16_t* fileName) {
    ASSERT_MSG(fileName && fileName[0], "filename && filename[0]");
    HGrTexture texture = GrTextureCreateFromFile(fileName, 0);
    FrameImageListBltImage(imgList, index, texture, {0, 0}, 0, 0);
    HandleClose(texture);
    IUiIconCopyOverlay(imgList, index, UI_ICON_OVERLAY_FRAME, UI_ICON_BLEND_REPLACE);
}

// The icon is dropped before the broadcast, so a listener that fetches it while handling the
// message gets a newly loaded texture and not the old one.
void UiIconInvalidateItem(uint32_t itemId) {
    IUiIcon().itemIcons.Delete(itemId);
    FrameBroadcast(UI_MSG_ITEM_ICON_CHANGED, &itemId, nullptr);
}

void UiIconForgetItem(uint32_t itemId) {
    IUiIcon().itemIcons.Delete(itemId);
}

// Only the cached texture goes; images already drawn into lists change when their owner draws them
// again.
void UiIconSkillRefresh(uint32_t skill) {
    IUiIcon().skillIcons.Delete(skill);
}

// The handles must be nulled as well as closed: UiIconCreateSkillOverlays asserts on a non-null
// list, and the placeholder is reloaded only when null. Duplicates handed out earlier remain for
// their callers to close.
void UiIconReleaseAll() {
    UiIconState& s = IUiIcon();
    HandleCloseIfValid(s.overlaysSkills);
    s.overlaysSkills = nullptr;
    HandleCloseIfValid(s.placeholderIcon);
    s.placeholderIcon = nullptr;
    s.itemIcons.DeleteAll();
    s.pvpItemIcons.DeleteAll();
    s.unlockIcons.DeleteAll();
    s.skillIcons.DeleteAll();
}

const UiIconCache& UiIconTestGetCache(UiIconCacheId which) {
    UiIconState& s = IUiIcon();
    switch (which) {
    case UI_ICON_CACHE_ITEMS:
        return s.itemIcons;
    case UI_ICON_CACHE_PVP_ITEMS:
        return s.pvpItemIcons;
    case UI_ICON_CACHE_UNLOCKS:
        return s.unlockIcons;
    case UI_ICON_CACHE_SKILLS:
        return s.skillIcons;
    default:
        ASSERT_NO_VALID_CASE(which);
    }
}

HFrameImageList UiIconTestGetSkillOverlays() {
    return IUiIcon().overlaysSkills;
}

// Does not load anything, so it is null until a placeholder has been drawn.
HGrTexture UiIconTestGetPlaceholder() {
    return IUiIcon().placeholderIcon;
}
