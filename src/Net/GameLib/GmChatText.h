// The chat text check: which scripts a territory accepts in chat. Characters
// outside them are replaced by '#' and reported.
#pragma once

#include <cstdint>

// Failure flags of the check.
constexpr uint32_t GM_CHAT_TEXT_CUT = 0x01;            // the text did not fit and was cut
constexpr uint32_t GM_CHAT_TEXT_INVALID_CHAR = 0x02;   // a control character or one in no script
constexpr uint32_t GM_CHAT_TEXT_TERRITORY_CHAR = 0x08; // a script the territory does not accept

// The result when any failure flag is set.
constexpr uint32_t GM_CHAT_TEXT_REJECTED = 138;

// Copies src into dst (at most maxDstChars characters, always terminated); returns
// 0 or GM_CHAT_TEXT_REJECTED. Territories 8 and above count as 0; unrestricted
// accepts every script whatever the territory.
uint32_t GmChatTextValidate(char16_t* dst, const char16_t* src, uint32_t maxDstChars,
                            uint32_t territory, bool unrestricted, uint32_t* failureFlags);
