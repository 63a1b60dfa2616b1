/*
 * Fills the shared label buffer and tracks, through start, whether its text is plain, awaiting a
 * decode or decoded.
 */
#include "Engine/Controls/CtlCodedText.h"

#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameText.h"

namespace {

void ICtlCodedAssign(TArray<char16_t>& buffer, const char16_t* text) {
    uint32_t length = StrLen(text);
    buffer.SetCount(0);
    buffer.Add(text, length + 1);
}

} // namespace

void CtlCodedText::SetCoded(FrameId frameId, const char16_t* coded) {
    ICtlCodedAssign(buffer, coded);
    // Reset before the request, because the decoded text may arrive inside FrameDecodeText and set
    // start itself.
    start = -1;
    FrameDecodeText(frameId, buffer.Ptr(), 0);
}

void CtlCodedText::SetPlain(const char16_t* text) {
    ICtlCodedAssign(buffer, text);
    start = 0;
}

void CtlCodedText::Decoded(const char16_t* text) {
    start = int32_t(buffer.Count());
    buffer.Add(text, StrLen(text) + 1);
}

bool CtlCodedText::Redecode(FrameId frameId, uint32_t userValue) {
    if (Empty() || start == 0)
        return false;
    // StrLen stops at the coded text's terminator, so the decoded tail goes and nothing else.
    buffer.Shrink(StrLen(buffer.Ptr()) + 1);
    start = -1;
    FrameDecodeText(frameId, buffer.Ptr(), userValue);
    return true;
}

void CtlCopyText(TArray<char16_t>* out, const char16_t* text) {
    out->SetCount(0);
    out->Add(text, StrLen(text) + 1);
}
