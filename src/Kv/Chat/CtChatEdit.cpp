#include "Kv/Chat/CtChatEdit.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t CT_EDIT_WHISPER_NAMES = 8;

TArray<char16_t*>& ICtEditNames() {
    static TArray<char16_t*> names(CT_EDIT_WHISPER_NAMES);
    return names;
}
uint32_t s_ctEditRebuilds;

} // namespace

void ChatEditReset() {
    for (char16_t* name : ICtEditNames())
        MemFree(name);
    ICtEditNames().Clear();
    s_ctEditRebuilds = 0;
}

void ChatEditOnEvent(const EventInfo*, const void*) {}

void ChatEditAddWhisperName(const char16_t* name) {
    TArray<char16_t*>& names = ICtEditNames();
    uint32_t found = names.Count();
    for (uint32_t i = 0; i < names.Count(); ++i) {
        if (!StrCmp(names[i], name))
            found = i;
    }
    if (found == names.Count()) {
        if (names.Count() < CT_EDIT_WHISPER_NAMES)
            names.Add(nullptr);
        found = names.Count() - 1;
    }
    MemFree(names[found]);
    for (uint32_t i = found; i > 0; --i)
        names[i] = names[i - 1];
    names[0] = StrDup(name);
}

void ChatEditRebuildNames() {
    ++s_ctEditRebuilds;
}

uint32_t ChatEditTestWhisperNameCount() {
    return ICtEditNames().Count();
}

const char16_t* ChatEditTestWhisperName(uint32_t index) {
    return ICtEditNames()[index];
}

uint32_t ChatEditTestRebuildCount() {
    return s_ctEditRebuilds;
}
