// The chat window's text rules with no frame behind them: which channel a tab writes
// to, how a typed line becomes the text the comm client sends, which characters the
// server would refuse, and the slash commands the client runs itself. Typed lines,
// pasted text and whisper names reach these from players, so every length is bounded
// here whatever the edits let through.
#pragma once

#include <cstdint>

constexpr uint32_t CHAT_TABS = 6;
constexpr uint32_t GM_CHAT_TAB_NONE = CHAT_TABS; // no tab chosen yet
constexpr uint32_t GM_CHAT_TAB_WHISPER = 5;

// The message edit holds at most 121 characters; in the whisper tab the name and a
// comma share that room, so a composed line (designator first) is at most 122.
constexpr uint32_t GM_CHAT_MESSAGE_MAX = 121;
constexpr uint32_t GM_CHAT_COMPOSED_MAX = 122;
constexpr uint32_t GM_CHAT_NAME_MAX = 20;
// An inserted text may grow the message to this many characters at most.
constexpr uint32_t GM_CHAT_INSERT_MAX = 120;

// Prompt texts of the message edit for the failure flags of the last check.
constexpr uint32_t GM_CHAT_HINT_INVALID = 715;
constexpr uint32_t GM_CHAT_HINT_TOO_LONG = 713;
constexpr uint32_t GM_CHAT_HINT_TERRITORY = 714;
constexpr uint32_t GM_CHAT_HINT_NONE = 100298;

// Comm type of a tab; COMM_TYPES for any other value.
uint32_t GmChatTabToCommType(uint32_t tab);
// Designator character of a comm type that a tab writes to; 0 for any other.
char16_t GmChatCommDesignator(uint32_t commType);
// True when a line that begins with `ch` already names its channel (or is a command)
// and is sent as typed.
bool GmChatIsLeadDesignator(char16_t ch);

// Maximum length of the message edit: 121, in the whisper tab 120 minus the name's
// length (never below 0).
uint32_t GmChatMessageLimit(uint32_t tab, uint32_t nameChars);

// Composes the text sent for `tab` (0..5) into `out` (GM_CHAT_COMPOSED_MAX + 1
// characters): the message as typed when it begins with a designator, else the tab's
// designator, in the whisper tab the name and a comma, then the message. The message
// is read up to `messageChars` characters (or its terminator) and the name up to
// GM_CHAT_NAME_MAX, so neither needs a terminator at its limit; the result is cut to
// GM_CHAT_COMPOSED_MAX. Returns its length.
uint32_t GmChatComposeText(char16_t* out, uint32_t tab, const char16_t* message,
                           uint32_t messageChars, const char16_t* name);

// True when a composed line carries nothing to send: the raw text is empty or only
// blanks follow the composed text's first character.
bool GmChatIsLineEmpty(const char16_t* composed, const char16_t* raw);

// Whether every script is accepted: always, except on the local channels (3, 11 and
// 12) while playing, where only the international district accepts all.
bool GmChatAllowAll(uint32_t commType, bool observing, bool internationalDistrict);

struct GmChatCheck {
    uint32_t failureFlags; // GM_CHAT_TEXT_* of the check
    uint32_t chars;        // characters of the text checked (at most GM_CHAT_MESSAGE_MAX)
    bool anyMarked;        // some position the text and the checked copy share differs
};
// Checks the message edit's text as the server would: `checked` receives the copy
// (GM_CHAT_COMPOSED_MAX characters with terminator) and `marks` one word per text
// character (GM_CHAT_MESSAGE_MAX words), 1 where the copy differs or ends before it.
GmChatCheck GmChatValidateText(const char16_t* text, uint32_t textChars, uint32_t territory,
                               bool allowAll, char16_t* checked, uint32_t* marks);
// The prompt text for a set of failure flags.
uint32_t GmChatHintTextId(uint32_t failureFlags);

// Slash commands: the first word after '/' (up to the first blank, at most 122
// characters) matched case-insensitively as a whole word; `*argument` is what follows
// the blanks after it. GM_CHAT_CMD_NONE when the line is no such command.
constexpr uint32_t GM_CHAT_CMD_NONE = uint32_t(-1);
constexpr uint32_t GM_CHAT_GM_EXAMINE = 1;
constexpr uint32_t GM_CHAT_GM_TOGGLE_EXAMINE = 2;
constexpr uint32_t GM_CHAT_GM_CHAT_DUMP = 4;
constexpr uint32_t GM_CHAT_CMD_WIKI = 0;
constexpr uint32_t GM_CHAT_CMD_REPORT = 1;
constexpr uint32_t GM_CHAT_CMD_HELP = 2;
uint32_t GmChatFindGmCommand(const char16_t* raw, const char16_t** argument);
uint32_t GmChatFindClientCommand(const char16_t* raw, const char16_t** argument);
