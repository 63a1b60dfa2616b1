/*
 * Holds the text rules of the chat input line, working only on the strings passed in and constant
 * tables. Composing puts the channel's designator before a message, validation marks the
 * characters that a checked copy changed, and command lookup matches the word after a slash. Tabs
 * map to comm types and those to designators, so the two mappings must stay in step: a tab whose
 * type has no designator trips an assert in GmChatComposeText.
 */
#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include "Base/Rtl/Err.h"
#include "Kv/Comm/CommCli.h"
#include "Net/GameLib/GmChatText.h"

#include <iterator>

namespace {

constexpr uint32_t s_gmChatTabCommTypes[CHAT_TABS] = {3, 0, 9, 11, 12, 14};

bool IGmChatIsBlank(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

// Only A to Z are folded; other letters, such as the Korean command words, must match exactly.
char16_t IGmChatFoldAscii(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch - u'A' + u'a') : ch;
}

struct GmChatCommand {
    const char16_t* word;
    uint32_t value;
};

constexpr GmChatCommand s_gmChatGmCommands[] = {
    {u".chatDump", GM_CHAT_GM_CHAT_DUMP},
    {u".examine", GM_CHAT_GM_EXAMINE},
    {u".toggleexamine", GM_CHAT_GM_TOGGLE_EXAMINE},
};

// "help" in the client's languages.
constexpr GmChatCommand s_gmChatClientCommands[] = {
    {u"wiki", GM_CHAT_CMD_WIKI},
    {u"report", GM_CHAT_CMD_REPORT},
    {u"help", GM_CHAT_CMD_HELP},
    {u"\uB3C4\uC6C0", GM_CHAT_CMD_HELP},
    {u"\uB3C4\uC6C0\uC918", GM_CHAT_CMD_HELP},
    {u"aide", GM_CHAT_CMD_HELP},
    {u"hilfe", GM_CHAT_CMD_HELP},
    {u"aiuto", GM_CHAT_CMD_HELP},
    {u"ayuda", GM_CHAT_CMD_HELP},
    {u"\u5E6B\u52A9", GM_CHAT_CMD_HELP},
    {u"\u5E2E\u52A9", GM_CHAT_CMD_HELP},
    {u"\u30D8\u30EB\u30D7", GM_CHAT_CMD_HELP},
    {u"pomoc", GM_CHAT_CMD_HELP},
};

// The word is the first 122 characters at most; a longer word matches nothing.
template <size_t N>
uint32_t IGmChatFindCommand(const GmChatCommand (&table)[N], const char16_t* raw,
                            const char16_t** argument) {
    if (!raw || raw[0] != u'/')
        return GM_CHAT_CMD_NONE;
    const char16_t* word = raw + 1;
    uint32_t chars = 0;
    while (chars < GM_CHAT_COMPOSED_MAX && word[chars] && !IGmChatIsBlank(word[chars]))
        ++chars;
    // The scan stopped at its limit inside a word; without this test the cut-off word could be
    // compared as if it were whole.
    if (word[chars] && !IGmChatIsBlank(word[chars]))
        return GM_CHAT_CMD_NONE;
    for (const GmChatCommand& command : table) {
        uint32_t i = 0;
        while (i < chars && command.word[i] &&
               IGmChatFoldAscii(command.word[i]) == IGmChatFoldAscii(word[i]))
            ++i;
        // Both words must end together: "hel" leaves a letter of "help" over, and "helpme" has
        // letters left itself. A lone slash matches nothing, as no command is empty.
        if (i != chars || command.word[i])
            continue;
        const char16_t* rest = word + chars;
        while (IGmChatIsBlank(*rest))
            ++rest;
        // Set only on a match, and points into the raw text: "/wiki  fire" gives "fire", and
        // "/wiki" gives the empty end of the string.
        if (argument)
            *argument = rest;
        return command.value;
    }
    return GM_CHAT_CMD_NONE;
}

} // namespace

uint32_t GmChatTabToCommType(uint32_t tab) {
    // Comm type 0 is a real channel, so a bad tab gives COMM_TYPES instead of 0.
    return tab < CHAT_TABS ? s_gmChatTabCommTypes[tab] : COMM_TYPES;
}

char16_t GmChatCommDesignator(uint32_t commType) {
    switch (commType) {
    case 0:
        return u'%';
    case 3:
        return u'!';
    case 9:
        return u'@';
    case 11:
        return u'#';
    case 12:
        return u'$';
    case 14:
        return u'"';
    default:
        return 0;
    }
}

bool GmChatIsLeadDesignator(char16_t ch) {
    switch (ch) {
    case u'!':
    case u'"':
    case u'#':
    case u'$':
    case u'%':
    case u'/':
    case u'@':
        return true;
    default:
        return false;
    }
}

uint32_t GmChatMessageLimit(uint32_t tab, uint32_t nameChars) {
    if (tab != GM_CHAT_TAB_WHISPER)
        return GM_CHAT_MESSAGE_MAX;
    // The name and one more character, matching the comma added in composing, come out of the
    // message's allowance. The comparison keeps a long name from wrapping the unsigned result.
    return nameChars < GM_CHAT_MESSAGE_MAX - 1 ? GM_CHAT_MESSAGE_MAX - 1 - nameChars : 0;
}

// The buffer needs room for GM_CHAT_COMPOSED_MAX characters plus the terminator; text beyond that
// is dropped silently while the returned length stays true to what was written. On the tab of comm
// type 11, "hi" becomes "#hi".
uint32_t GmChatComposeText(char16_t* out, uint32_t tab, const char16_t* message,
                           uint32_t messageChars, const char16_t* name) {
    ASSERT_MSG(tab < CHAT_TABS, "tab < CHAT_TABS");
    ASSERT(out && message);
    uint32_t length = 0;
    auto append = [&](char16_t ch) {
        if (length < GM_CHAT_COMPOSED_MAX)
            out[length++] = ch;
    };
    // A message that already starts with a designator or a slash is copied as typed, whatever the
    // tab, and gets no whisper name.
    if (!GmChatIsLeadDesignator(message[0])) {
        const uint32_t commType = GmChatTabToCommType(tab);
        ASSERT_MSG(commType != COMM_TYPES, "COMM_TYPES != commType");
        const char16_t designator = GmChatCommDesignator(commType);
        ASSERT_MSG(designator, "commDesignator");
        append(designator);
        if (tab == GM_CHAT_TAB_WHISPER && name) {
            for (uint32_t i = 0; i < GM_CHAT_NAME_MAX && name[i]; ++i)
                append(name[i]);
            append(u',');
        }
    }
    for (uint32_t i = 0; i < messageChars && message[i]; ++i)
        append(message[i]);
    out[length] = 0;
    return length;
}

bool GmChatIsLineEmpty(const char16_t* composed, const char16_t* raw) {
    // The raw text is tested too, because an empty whisper can still compose to a designator, name
    // and comma.
    if (!raw || !raw[0] || !composed || !composed[0])
        return true;
    // Skips the leading designator, so "!" followed only by blanks counts as empty.
    const char16_t* rest = composed + 1;
    while (IGmChatIsBlank(*rest))
        ++rest;
    return !*rest;
}

bool GmChatAllowAll(uint32_t commType, bool observing, bool internationalDistrict) {
    // Only comm types 3, 11 and 12 depend on the district, and observing lifts that as well.
    if (observing || (commType != 3 && commType != 11 && commType != 12))
        return true;
    return internationalDistrict;
}

// The marks array needs an entry for each measured character, at most GM_CHAT_MESSAGE_MAX; entries
// past the returned count are not written.
GmChatCheck GmChatValidateText(const char16_t* text, uint32_t textChars, uint32_t territory,
                               bool allowAll, char16_t* checked, uint32_t* marks) {
    ASSERT(text && checked && marks);
    GmChatCheck result = {};
    while (result.chars < textChars && result.chars < GM_CHAT_MESSAGE_MAX && text[result.chars])
        ++result.chars;
    // The check reads up to its limit: hand it a terminated copy of what was measured.
    char16_t source[GM_CHAT_MESSAGE_MAX + 1];
    for (uint32_t i = 0; i < result.chars; ++i)
        source[i] = text[i];
    source[result.chars] = 0;
    GmChatTextValidate(checked, source, GM_CHAT_COMPOSED_MAX, territory, allowAll,
                       &result.failureFlags);
    bool ended = false;
    for (uint32_t i = 0; i < result.chars; ++i) {
        // Once the checked copy ends, the rest is marked without reading past its terminator. For
        // "abcd", a copy "ab" marks the last two but leaves anyMarked false, while "a?" marks the
        // last three and sets it, since a character changed before the end.
        ended = ended || !checked[i];
        const bool differs = ended || checked[i] != source[i];
        marks[i] = differs ? 1 : 0;
        if (differs && !ended)
            result.anyMarked = true;
    }
    return result;
}

uint32_t GmChatHintTextId(uint32_t failureFlags) {
    // The order sets the priority when several flags are set: 12 holds both 4 and 8 and gives the
    // too-long hint.
    if (failureFlags & 2)
        return GM_CHAT_HINT_INVALID;
    if (failureFlags & 4)
        return GM_CHAT_HINT_TOO_LONG;
    if (failureFlags & 8)
        return GM_CHAT_HINT_TERRITORY;
    return GM_CHAT_HINT_NONE;
}

uint32_t GmChatFindGmCommand(const char16_t* raw, const char16_t** argument) {
    // These words include their dot, so the input is "/.examine"; "/examine" finds nothing here.
    return IGmChatFindCommand(s_gmChatGmCommands, raw, argument);
}

uint32_t GmChatFindClientCommand(const char16_t* raw, const char16_t** argument) {
    return IGmChatFindCommand(s_gmChatClientCommands, raw, argument);
}
