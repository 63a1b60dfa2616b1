// The string files this build ships with carry no enciphered text yet: the set is
// empty until they do, and stays constant data either way.
#include "Kv/Const/ConstText.h"

namespace {

constexpr uint32_t s_constTextEncrypted[CONST_TEXT_ENCRYPTED_WORDS] = {};

} // namespace

const uint32_t* ConstTextGetEncryptedIds() {
    return s_constTextEncrypted;
}
