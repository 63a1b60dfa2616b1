#include "Kv/Chat/CtFilter.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Net/Const/ConstFilterChat.h"

namespace {
char16_t s_ctFilterWord[32];
} // namespace

uint32_t ChatFilterApply(char16_t* text, uint32_t level) {
    ASSERT_MSG(text, "text");
    ConstFilterChat(text, int(level));
    if (!s_ctFilterWord[0] || !StrStr(text, s_ctFilterWord))
        return 0;
    text[0] = 0;
    return 1;
}

void ChatFilterTestSetSuppressWord(const char16_t* word) {
    StrCopy(s_ctFilterWord, word ? word : u"", 32);
}
