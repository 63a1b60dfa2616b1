/*
 * Copies UTF-16 text between the system clipboard and the program through global memory blocks.
 * Each successful open is paired with a close, and a locked block is unlocked before that.
 */
#include "Base/Os/Win32/OsClipboard.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

uint32_t OsClipboardGetText(uint32_t maxChars, TArray<char16_t>* text) {
    ASSERT_MSG(maxChars, "maxChars");
    ASSERT_MSG(text, "text");
    ASSERT_MSG(!text->Count(), "!text->Count()");
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && OpenClipboard(nullptr)) {
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const char16_t* source = static_cast<const char16_t*>(GlobalLock(data))) {
                // The block's size bounds the text: a text without terminator is cut there.
                size_t limit = GlobalSize(data) / sizeof(char16_t);
                uint32_t chars = 0;
                // Keeps one place for the terminator: with maxChars 4, "Hello" gives "Hel" and a
                // count of 4.
                while (chars + 1 < maxChars && chars < limit && source[chars])
                    ++chars;
                // Copied while the block is still locked, since the clipboard owns that memory.
                text->Add(source, chars);
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
    }
    // Reached on every failure too, so the array is terminated even when nothing was read.
    text->Add(char16_t(0));
    return text->Count();
}

void OsClipboardSetText(const char16_t* text) {
    ASSERT_MSG(text, "text");
    if (!OpenClipboard(nullptr))
        return;
    if (EmptyClipboard()) {
        size_t bytes = (size_t(StrLen(text)) + 1) * sizeof(char16_t);
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes)) {
            void* dest = GlobalLock(block);
            if (dest) {
                memcpy(dest, text, bytes);
                GlobalUnlock(block);
            }
            // On success the system owns the block and it must not be freed here; otherwise it is
            // still ours to release.
            if (!dest || !SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        }
    }
    CloseClipboard();
}
