/*
 * Starts and ends the chat log and the edit line's state together, and takes a player's name out
 * of a display text.
 */
#include "Kv/Chat/CtApi.h"

#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtChatLog.h"

#include "Base/Rtl/Err.h"

namespace {

bool ICtApiIsSpace(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

} // namespace

void ChatInitialize() {
    ChatLogCreate();
    ChatEditReset();
    ChatEditStart();
}

void ChatShutdown() {
    ChatLogDestroy();
    ChatEditReset();
}

void ChatCopyPlayerName(char16_t* dest, const char16_t* source, uint32_t destChars) {
    ASSERT_MSG(dest, "dest");
    ASSERT_MSG(source, "source");
    ASSERT_MSG(destChars, "destCharCount");
    // Whole words are copied with the white space between them, up to a "(" or "[".
    uint32_t copied = 0;
    const char16_t* pos = source;
    for (;;) {
        const char16_t* word = pos;
        while (ICtApiIsSpace(*word))
            ++word;
        if (!*word || *word == u'(' || *word == u'[')
            break;
        const char16_t* end = word;
        while (*end && !ICtApiIsSpace(*end))
            ++end;
        // Copying starts at pos, not word, so white space before a word goes in with it, but white
        // space before a bracket does not. One character is kept for the terminator: with
        // destChars 4, "Al Bo" gives "Al ".
        while (pos < end && copied + 1 < destChars)
            dest[copied++] = *pos++;
        if (pos < end)
            break; // full
    }
    dest[copied] = 0;
}
