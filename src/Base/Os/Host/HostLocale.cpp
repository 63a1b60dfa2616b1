// Host build: no user locale to ask, so English.
#include "Base/Os/OsSys.h"

#include <atomic>

static std::atomic<uint32_t> s_hostLocaleTestLanguage{OS_USER_LANGUAGE_SYSTEM};

uint32_t OsGetUserLanguage() {
    uint32_t language = s_hostLocaleTestLanguage.load(std::memory_order_relaxed);
    return language != OS_USER_LANGUAGE_SYSTEM ? language : 0;
}

void OsTestSetUserLanguage(uint32_t language) {
    s_hostLocaleTestLanguage.store(language, std::memory_order_relaxed);
}
