#include "Kv/Ui/Game/GmSkillIconCache.h"

#include "Base/Rtl/Err.h"

namespace {
uint32_t s_gmSkillIconCacheRefs;
} // namespace

void GmSkillIconCacheOpen() {
    ++s_gmSkillIconCacheRefs;
}

void GmSkillIconCacheClose() {
    ASSERT_MSG(s_gmSkillIconCacheRefs, "Controls::SkillImage::s_iconTextureCache");
    --s_gmSkillIconCacheRefs;
}

void GmSkillIconCacheTrim() {
    ASSERT_MSG(s_gmSkillIconCacheRefs, "Controls::SkillImage::s_iconTextureCache");
}

void GmSkillIconCacheOnMessage(uint32_t, const uint32_t*) {}

uint32_t GmSkillIconCacheGetRefs() {
    return s_gmSkillIconCacheRefs;
}
