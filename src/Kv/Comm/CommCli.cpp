#include "Kv/Comm/CommCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

namespace {

struct CommCliShown {
    uint32_t channel;
    char16_t* text;
};

TArray<CommCliShown>& ICommCliShown() {
    static TArray<CommCliShown> shown(8);
    return shown;
}

} // namespace

void CommCliShowText(uint32_t channel, const char16_t* codedText) {
    ASSERT_MSG(TextValidateCoded(codedText), "TextValidateCoded(codedText)");
    ICommCliShown().Add({channel, StrDup(codedText)});
}

void CommCliTestReset() {
    for (CommCliShown& shown : ICommCliShown())
        MemFree(shown.text);
    ICommCliShown().Clear();
}

uint32_t CommCliTestShownCount() {
    return ICommCliShown().Count();
}

uint32_t CommCliTestShownChannel(uint32_t index) {
    return ICommCliShown()[index].channel;
}

const char16_t* CommCliTestShownText(uint32_t index) {
    return ICommCliShown()[index].text;
}

void CommCliReset() {}
