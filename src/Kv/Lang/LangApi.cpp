#include "Kv/Lang/LangApi.h"

#include "Base/Os/OsSys.h"

bool LangIsValid(uint32_t language) {
    return language <= 5 || language == 7;
}

uint32_t LangResolve(uint32_t language) {
    if (LangIsValid(language))
        return language;
    uint32_t user = OsGetUserLanguage();
    return LangIsValid(user) ? user : 0;
}
