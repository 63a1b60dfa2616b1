#include "Kv/Char/CharCli.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

bool s_charCliActive;
CharPrefsMsg s_charCliLastPrefs;
uint32_t s_charCliPrefsSends;

} // namespace

void CharCliSendPrefs(uint32_t bytes, const void* data) {
    CharPrefsMsg message = {};
    ASSERT_MSG(bytes <= sizeof(message.data), "bytes <= sizeof(message.data)");
    if (!s_charCliActive)
        return;
    message.bytes = bytes;
    if (bytes)
        MemCopy(message.data, data, bytes);
    s_charCliLastPrefs = message;
    ++s_charCliPrefsSends;
}

void CharCliSetActive(bool active) {
    s_charCliActive = active;
}

bool CharCliIsActive() {
    return s_charCliActive;
}

const CharPrefsMsg& CharCliTestGetLastPrefs() {
    return s_charCliLastPrefs;
}

uint32_t CharCliTestGetPrefsSends() {
    return s_charCliPrefsSends;
}
