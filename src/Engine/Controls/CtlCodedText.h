// The label buffer several controls share: a coded text followed, once decoded, by its
// decoded form; or a plain text. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

struct CtlCodedText {
    // start: -1 nothing to show (a decoding is awaited), 0 a plain text, else where the
    // decoded text begins.
    TArray<char16_t> buffer{128};
    int32_t start = -1;

    bool Empty() const { return buffer.Count() == 0; }
    bool Shown() const { return start >= 0 && buffer.Count(); }
    const char16_t* ShownText() const { return Shown() ? buffer.Ptr() + start : u""; }
    const char16_t* Head() const { return Empty() ? u"" : buffer.Ptr(); }
    // The coded text replaces the buffer and its decoding is requested.
    void SetCoded(FrameId frameId, const char16_t* coded);
    void SetPlain(const char16_t* text);
    // The decoded text is appended and shown.
    void Decoded(const char16_t* text);
    // A decoded coded text goes back to waiting and is decoded again; false for a plain
    // or empty buffer.
    bool Redecode(FrameId frameId, uint32_t userValue);
    void Free() { buffer.SetAlloc(0, 0); }
};

// A copy into a caller's 16-bit text array.
void CtlCopyText(TArray<char16_t>* out, const char16_t* text);
