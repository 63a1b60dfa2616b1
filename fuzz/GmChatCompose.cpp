// fuzz-libs: Ui Net Base
// A chat line as players type and paste it, and a whisper name as the server or the log
// hands it over: composed for a tab, checked as the server would, looked up as a slash
// command. Byte 0 picks the tab, byte 1 the territory and the allow-all rule, byte 2
// the name's length in units (the name is 20 units with no terminator when it says
// so); the rest is the message in UTF-16, lone surrogates and all. The composed line
// never passes 122 characters, the check never reads past 121, and a composed line
// begins with its channel's designator or the message's own.
#include "Kv/Ui/Game/Chat/GmChatCompose.h"

#include "FuzzCheck.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size > (16u << 10))
        return 0;
    const uint32_t tab = data[0] % CHAT_TABS;
    const uint32_t territory = data[1] & 0x0F;
    const bool allowAll = data[1] & 0x10;
    size_t at = 3;
    // The name in a block of exactly its units: a read past it is the sanitizer's.
    std::vector<char16_t> name;
    const size_t nameUnits = data[2] % (GM_CHAT_NAME_MAX + 2);
    for (size_t i = 0; i < nameUnits && at + 1 < size; ++i, at += 2)
        name.push_back(char16_t(data[at] | data[at + 1] << 8));
    if (name.size() < GM_CHAT_NAME_MAX)
        name.push_back(0);
    std::vector<char16_t> message;
    for (; at + 1 < size; at += 2)
        message.push_back(char16_t(data[at] | data[at + 1] << 8));
    const uint32_t messageChars = uint32_t(message.size());
    message.push_back(0);

    char16_t composed[GM_CHAT_COMPOSED_MAX + 1];
    const uint32_t length =
        GmChatComposeText(composed, tab, message.data(), messageChars, name.data());
    FuzzCheck(length >= 1 && length <= GM_CHAT_COMPOSED_MAX && composed[length] == 0);
    if (GmChatIsLeadDesignator(message[0]))
        FuzzCheck(composed[0] == message[0]);
    else
        FuzzCheck(composed[0] == GmChatCommDesignator(GmChatTabToCommType(tab)));
    (void)GmChatIsLineEmpty(composed, message.data());

    // The check sees the message edit's text: at most 121 characters are read.
    char16_t checked[GM_CHAT_COMPOSED_MAX];
    uint32_t marks[GM_CHAT_MESSAGE_MAX];
    const GmChatCheck check =
        GmChatValidateText(message.data(), messageChars, territory, allowAll, checked, marks);
    FuzzCheck(check.chars <= GM_CHAT_MESSAGE_MAX);
    FuzzCheck(!(check.failureFlags & 1)); // the 121 limit leaves no room to cut
    bool anyMarked = false;
    for (uint32_t i = 0; i < check.chars; ++i) {
        FuzzCheck(marks[i] <= 1);
        FuzzCheck(marks[i] == (checked[i] != message[i]));
        FuzzCheck(!marks[i] || checked[i] == u'#');
        anyMarked = anyMarked || marks[i];
    }
    FuzzCheck(checked[check.chars] == 0);
    FuzzCheck(anyMarked == check.anyMarked);
    FuzzCheck((check.failureFlags != 0) == anyMarked);

    const char16_t* argument = nullptr;
    if (GmChatFindGmCommand(message.data(), &argument) != GM_CHAT_CMD_NONE)
        FuzzCheck(argument >= message.data() && argument <= message.data() + messageChars);
    argument = nullptr;
    if (GmChatFindClientCommand(message.data(), &argument) != GM_CHAT_CMD_NONE)
        FuzzCheck(argument >= message.data() && argument <= message.data() + messageChars);
    return 0;
}
