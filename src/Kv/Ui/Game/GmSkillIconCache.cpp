/*
 * Keeps one shared icon texture cache behind a reference count: the open that finds the count at 0
 * creates it and the close that returns it to 0 destroys it. Trim and the preload message assert
 * that the cache exists, so both belong between an open and its matching close.
 */
#include "Kv/Ui/Game/GmSkillIconCache.h"

#include "Kv/Ui/Game/Controls/GmCtlTextureCache.h"

#include "Base/Rtl/Err.h"

namespace {
GmCtlTextureCache* s_gmSkillIconCache;
uint32_t s_gmSkillIconCacheRefs;
} // namespace

void GmSkillIconCacheOpen() {
    if (!s_gmSkillIconCacheRefs) {
        ASSERT_MSG(!s_gmSkillIconCache, "!Controls::SkillImage::s_iconTextureCache");
        s_gmSkillIconCache = GmCtlTextureCache::Create();
    }
    ++s_gmSkillIconCacheRefs;
}

void GmSkillIconCacheClose() {
    ASSERT_MSG(s_gmSkillIconCacheRefs, "Controls::SkillImage::s_iconTextureCacheReferenceCount");
    if (--s_gmSkillIconCacheRefs)
        return;
    GmCtlTextureCache::Destroy(s_gmSkillIconCache);
    // Cleared because the next first open asserts a null pointer before it creates a new cache.
    s_gmSkillIconCache = nullptr;
}

void GmSkillIconCacheTrim() {
    ASSERT_MSG(s_gmSkillIconCache, "Controls::SkillImage::s_iconTextureCache");
    s_gmSkillIconCache->Trim(GM_SKILL_ICON_CACHE_KEEP);
}

void GmSkillIconCacheOnMessage(uint32_t count, const uint32_t* fileIds) {
    ASSERT_MSG(s_gmSkillIconCache, "Controls::SkillImage::s_iconTextureCache");
    ASSERT_MSG(!count || fileIds, "iconFileIdFirst");
    for (uint32_t i = 0; i < count; ++i)
        s_gmSkillIconCache->Preload(fileIds[i]);
}

uint32_t GmSkillIconCacheGetRefs() {
    return s_gmSkillIconCacheRefs;
}

GmCtlTextureCache* GmSkillIconCacheGet() {
    return s_gmSkillIconCache;
}
