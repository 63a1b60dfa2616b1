// Host build: no user locale to ask, so English.
#include "Base/Os/OsSys.h"

#include <atomic>

// Holds the marker value until a test sets a language; storing the marker again removes the
// override.
static std::atomic<uint32_t> s_hostLocaleTestLanguage{OS_USER_LANGUAGE_SYSTEM};

uint32_t OsGetUserLanguage() {
    uint32_t language = s_hostLocaleTestLanguage.load(std::memory_order_relaxed);
    return language != OS_USER_LANGUAGE_SYSTEM ? language : 0;
}

void OsTestSetUserLanguage(uint32_t language) {
    s_hostLocaleTestLanguage.store(language, std::memory_order_relaxed);
}

static std::atomic<uint32_t> s_hostLocaleTestCountry{OS_LOCALE_COUNTRY_SYSTEM};

int32_t OsGetLocaleRegion() {
    // Only country 82 gives region 1; every other value gives 0. Relaxed order is enough, as no
    // other data depends on the value.
    return s_hostLocaleTestCountry.load(std::memory_order_relaxed) == 82 ? 1 : 0;
}

void OsTestSetLocaleCountry(uint32_t country) {
    s_hostLocaleTestCountry.store(country, std::memory_order_relaxed);
}
