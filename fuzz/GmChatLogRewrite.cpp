// fuzz-libs: Ui Net Base
// A chat line as the text service decodes it around a player's words, rewritten by the
// chat log: the player's text is anything a server relays ("<", "[", ";", "]", the
// paragraph mark, lone surrogates, thousands of characters). Byte 0 picks the channel,
// byte 1 whether the string files' part ("A: <quote>") comes first or the input is the
// whole decoded text; the rest is UTF-16. The output keeps the part before "<quote>",
// then holds only quoted runs whose "<quote=N>" is followed by exactly N characters and
// the three anchors of each template link; the runs and links give back the player's
// text (paragraph marks dropped on channel 11) with at most characters masked as '-'.
// The input lives in a block of its exact size: a read past it is the sanitizer's.
#include "Kv/Ui/Game/Chat/GmChatLogText.h"

#include "Kv/Chat/CtFilter.h"

#include "FuzzCheck.h"

#include <string>
#include <string_view>
#include <vector>

namespace {

// Codes starting with S or E are skill and equipment templates.
uint32_t GmChatLogFuzzCodeType(const char16_t* code) {
    return code[0] == u'S' ? 0u : code[0] == u'E' ? 1u : 2u;
}

const char16_t* GmChatLogFuzzDisclaimer(void*, uint32_t type) {
    FuzzCheck(type < GM_CHAT_LOG_TEMPLATE_TYPES);
    return type ? u"E:" : u"S:";
}

// Reads "<quote=N>" at `at`: the number, or -1 when the tag is not there.
long GmChatLogFuzzQuote(std::u16string_view out, size_t* at) {
    constexpr std::u16string_view tag = u"<quote=";
    if (out.substr(*at, tag.size()) != tag)
        return -1;
    size_t i = *at + tag.size();
    long n = 0;
    size_t digits = 0;
    while (i < out.size() && out[i] >= u'0' && out[i] <= u'9' && digits < 10) {
        n = n * 10 + (out[i] - u'0');
        ++i;
        ++digits;
    }
    if (!digits || i >= out.size() || out[i] != u'>')
        return -1;
    *at = i + 1;
    return n;
}

bool GmChatLogFuzzTake(std::u16string_view out, size_t* at, std::u16string_view what) {
    if (out.substr(*at, what.size()) != what)
        return false;
    *at += what.size();
    return true;
}

bool GmChatLogFuzzMasked(std::u16string_view shown, std::u16string_view original) {
    if (shown.size() != original.size())
        return false;
    for (size_t i = 0; i < shown.size(); ++i)
        if (shown[i] != original[i] && shown[i] != u'-')
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool s_lists = [] {
        ChatFilterTestReset(u"\uFEFF[ChatFilter]\nquote = Censor, Word\nab = Censor\nzq = Suppress\n");
        return true;
    }();
    (void)s_lists;
    if (size < 2 || size > (16u << 10))
        return 0;
    const uint32_t channel = data[0] % 15;
    const bool framed = data[1] & 1;
    std::u16string decoded = framed ? u"A: <quote>" : u"";
    for (size_t at = 2; at + 1 < size; at += 2) {
        const char16_t ch = char16_t(data[at] | data[at + 1] << 8);
        decoded.push_back(ch ? ch : u' ');
    }
    std::vector<char16_t> block(decoded.begin(), decoded.end());
    TArray<char16_t> text;
    if (!block.empty())
        text.Add(block.data(), uint32_t(block.size()));

    const GmChatLogRewriteEnv env = {channel, 0, 0xFF00FF00, GmChatLogFuzzCodeType,
                                     GmChatLogFuzzDisclaimer, nullptr};
    GmChatLogLinks links;
    const bool empty = GmChatLogRewrite(&text, env, &links);
    FuzzCheck(text.Count() != 0 && text[text.Count() - 1] == 0);
    const std::u16string_view out(text.Ptr(), text.Count() - 1);
    FuzzCheck(out.find(u'\0') == std::u16string_view::npos);
    FuzzCheck(empty == out.empty());

    const size_t quote = decoded.find(u"<quote>");
    if (quote == std::u16string::npos) {
        FuzzCheck(out == decoded && links.links.Count() == 0);
        return 0;
    }
    if (out.empty()) {
        FuzzCheck(links.links.Count() == 0);
        return 0;
    }
    FuzzCheck(out.substr(0, quote) == std::u16string_view(decoded).substr(0, quote));
    std::u16string player = decoded.substr(quote + 7);
    if (channel == 11) {
        for (size_t mark = 0; (mark = player.find(u"<p>", mark)) != std::u16string::npos;)
            player.erase(mark, 3);
    }

    // Walk the output: runs and links only, rebuilding the player's words.
    std::u16string rebuilt;
    size_t at = quote;
    uint32_t nextLink = 0;
    while (at < out.size()) {
        const long n = GmChatLogFuzzQuote(out, &at);
        if (n >= 0) {
            FuzzCheck(at + size_t(n) <= out.size());
            rebuilt.append(out.substr(at, size_t(n)));
            at += size_t(n);
            continue;
        }
        FuzzCheck(nextLink < links.links.Count());
        const ChatLogTemplateLink& link = links.links[nextLink++];
        FuzzCheck(link.templateType < GM_CHAT_LOG_TEMPLATE_TYPES);
        FuzzCheck(link.linkId == GM_CHAT_LOG_LINK_FIRST_TEMPLATE + nextLink - 1);
        FuzzCheck(uint64_t(link.codeStart) + link.codeChars <= links.chars.Count());
        FuzzCheck(uint64_t(link.nameStart) + link.nameChars <= links.chars.Count());
        const std::u16string id = [&] {
            std::u16string s;
            for (char c : std::to_string(link.linkId))
                s.push_back(char16_t(c));
            return s;
        }();
        FuzzCheck(GmChatLogFuzzTake(out, &at, u"<a=" + id + u" color=@Quest>["));
        FuzzCheck(GmChatLogFuzzTake(out, &at, link.templateType ? u"E:" : u"S:"));
        FuzzCheck(GmChatLogFuzzTake(out, &at, u"</a><a=" + id + u" color=4278255360>"));
        const long nameChars = GmChatLogFuzzQuote(out, &at);
        FuzzCheck(nameChars == long(link.nameChars));
        const std::u16string_view name = out.substr(at, link.nameChars);
        FuzzCheck(name == std::u16string_view(links.chars.Ptr() + link.nameStart, link.nameChars));
        at += link.nameChars;
        FuzzCheck(GmChatLogFuzzTake(out, &at, u"</a><a=" + id + u" color=@Quest>]</a>"));
        rebuilt += u'[';
        rebuilt.append(name);
        rebuilt += u';';
        rebuilt.append(links.chars.Ptr() + link.codeStart, link.codeChars);
        rebuilt += u']';
    }
    FuzzCheck(nextLink == links.links.Count());
    FuzzCheck(GmChatLogFuzzMasked(rebuilt, player));
    if (channel == 3 || channel == 12)
        FuzzCheck(links.links.Count() == 0);
    return 0;
}
