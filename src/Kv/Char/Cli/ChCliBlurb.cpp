/*
 * Holds an ordered list of text copies it owns, broadcasts each addition and the clearing, and
 * lets a reader walk the entries by index.
 */
#include "Kv/Char/Cli/ChCliBlurb.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"

namespace {

TArray<CharCliBlurb> s_chBlurbs;

} // namespace

void CharCliBlurbAdd(const char16_t* codedText, uint32_t flags) {
    if (!codedText || !codedText[0]) {
        LogMsg(LOG_ERROR, "CharCliBlurbAdd: a blurb without text (flags 0x%x)", flags);
        return;
    }
    const CharCliBlurb blurb = {StrDup(codedText), flags};
    s_chBlurbs.Add(blurb);
    FrameBroadcast(UI_MSG_BLURB_ADDED, &blurb, nullptr);
}

void CharCliBlurbClear() {
    // The entries hold plain pointers, so each text is freed before the array drops them; the
    // broadcast comes last, when the list is already empty.
    for (uint32_t i = 0; i < s_chBlurbs.Count(); ++i)
        MemFree(const_cast<char16_t*>(s_chBlurbs[i].codedText));
    s_chBlurbs.Clear();
    FrameBroadcast(UI_MSG_BLURB_CLEARED, nullptr, nullptr);
}

bool CharCliBlurbEnum(uint32_t* index, CharCliBlurb* blurb) {
    ASSERT_MSG(index && blurb, "index && blurb");
    if (*index >= s_chBlurbs.Count())
        return false;
    *blurb = s_chBlurbs[(*index)++];
    return true;
}
