#include "Kv/Ui/UiScreen.h"

#include "Kv/Chat/CtChatLog.h"

#include "Base/Rtl/Str.h"

// The chat dumps number their files by the same rule.
uint32_t UiScreenPickNumber(const char16_t* const* names, uint32_t count) {
    return ChatLogDumpPickNumber(names, count);
}

void UiScreenFormatName(uint32_t number, char16_t name[16]) {
    StrPrintf(name, 16, u"kv%03u.jpg", number);
}
