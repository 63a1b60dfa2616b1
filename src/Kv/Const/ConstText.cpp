// The string files are generated game data (ConstData.cpp). The string files this
// build ships with carry no enciphered text yet: the id bits are empty until they do,
// and stay constant data either way.
#include "Kv/Const/ConstText.h"

#include "Kv/Const/ConstData.h"

#include "Base/Rtl/Err.h"

namespace {

constexpr uint32_t s_constTextIdBits[CONST_TEXT_ID_BIT_WORDS] = {};

} // namespace

const ConstTextFiles* ConstTextGetFiles(uint32_t language) {
    ASSERT_MSG(language < CONST_TEXT_LANGUAGES, "index < arrsize(s_fileId)");
    return &g_constTextFiles[language];
}

const uint32_t* ConstTextGetIdBits() {
    return s_constTextIdBits;
}
