// The chat log's rewrite of a decoded line: the player's words after "<quote>" become
// runs quoted by length, and template references "[name;code]" in them become links.
// The word filter masks only inside the player's runs and the template names, so a
// censored word can never break a tag and let a player's text act as markup; a
// suppressing entry that matches anywhere in the rebuilt line still empties it. Pure:
// no frames, no state; the template decoder and the disclaimer texts come from the
// caller.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Template links of one line; link ids start at 2 (1 is the sender's name).
constexpr uint32_t GM_CHAT_LOG_LINK_SENDER = 1;
constexpr uint32_t GM_CHAT_LOG_LINK_FIRST_TEMPLATE = 2;
constexpr uint32_t GM_CHAT_LOG_TEMPLATE_TYPES = 2; // skill 0, equipment 1
// Channels whose player text is never scanned for template references.
constexpr uint32_t GM_CHAT_LOG_CHANNEL_NO_LINKS_A = 3;
constexpr uint32_t GM_CHAT_LOG_CHANNEL_NO_LINKS_B = 12;
// The channel whose paragraph marks split the player's text into runs.
constexpr uint32_t GM_CHAT_LOG_CHANNEL_PARAGRAPHS = 11;

// One template link: its id, type, and where its code and (filtered) name lie in the
// links' character pool.
struct ChatLogTemplateLink {
    uint32_t linkId;
    uint32_t templateType;
    uint32_t codeStart, codeChars;
    uint32_t nameStart, nameChars;
};
static_assert(sizeof(ChatLogTemplateLink) == 24);

struct GmChatLogLinks {
    TArray<ChatLogTemplateLink> links;
    TArray<char16_t> chars{128};
    void Clear() {
        links.SetCount(0);
        chars.SetCount(0);
    }
};

struct GmChatLogRewriteEnv {
    uint32_t channel;
    uint32_t filterLevel;
    uint32_t textColor; // the channel's text colour, for template names
    // The template type of a code (terminated); 2 or more: no template.
    uint32_t (*codeType)(const char16_t* code);
    // The decoded disclaimer of a template type (0 or 1), terminated, possibly empty.
    const char16_t* (*disclaimer)(void* user, uint32_t templateType);
    void* user;
};

// Rewrites the decoded text (up to its first terminator, or its count) in place and
// terminates it; the line's links are replaced. True when the result is empty (a
// suppressing filter entry matched, or there was no text).
bool GmChatLogRewrite(TArray<char16_t>* text, const GmChatLogRewriteEnv& env, GmChatLogLinks* links);
