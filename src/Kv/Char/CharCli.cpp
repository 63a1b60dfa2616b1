/*
 * Passes the preference blob on to the message layer while a character is controlled or the active
 * flag is set, and keeps the last message and a send count for the test view.
 */
#include "Kv/Char/CharCli.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Kv/Char/CharMsg.h"
#include "Kv/Char/Cli/ChCliContext.h"

namespace {

bool s_charCliActive;
CharPrefsMsg s_charCliLastPrefs;
uint32_t s_charCliPrefsSends;

} // namespace

void CharCliSendPrefs(uint32_t bytes, const void* data) {
    CharPrefsMsg message = {};
    ASSERT_MSG(bytes <= sizeof(message.data), "bytes <= sizeof(message.data)");
    if (!CharCliIsActive())
        return;
    message.bytes = bytes;
    if (bytes)
        MemCopy(message.data, data, bytes);
    CharMsgSendPrefData(bytes, message.data);
    // Recorded once handed over: the count rises even when CharMsgSend finds no connection.
    s_charCliLastPrefs = message;
    ++s_charCliPrefsSends;
}

void CharCliSetActive(bool active) {
    s_charCliActive = active;
}

bool CharCliIsActive() {
    if (s_charCliActive)
        return true;
    // Without a context the flag alone decides.
    auto* context = static_cast<CharCliContext*>(PropGet(PROP_SLOT_CHAR_CLI));
    return context && context->playerControlledChar;
}

const CharPrefsMsg& CharCliTestGetLastPrefs() {
    return s_charCliLastPrefs;
}

uint32_t CharCliTestGetPrefsSends() {
    return s_charCliPrefsSends;
}
