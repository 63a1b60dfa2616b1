// Stand-in of the login-client library for the tests: the entry points the client
// calls, each recorded in a call log that the tests read back through
// KvStubLoginClientCalls, with the notifications a script file asks for. The script
// is named by the environment variable KV_LOGIN_CLIENT_SCRIPT and read when the
// library is initialised; one directive a line:
//   userid <32 hex digits>          the user id PortalGetUserId gives
//   accounts <name> ...             the game-account names of notification 4
//   list <32 hex digits>            the record PortalGetGameAccountList gives
//   secondary <number>              what PortalLoginSecondaryAuth returns
//   on <login|list|token> <n>:<code>[:<arg>] ...
// Each "on" line serves one call of its entry point, in file order: after the call
// the notifications are delivered in their order on the calling thread (the game
// thread), notification n with status code; arg is the value of notification 1 and
// the 32 hex digits of the token of notification 2. PortalCancelLogin drops what is
// left of the notifications being delivered.
#include "Kv/Net/Cli/KcPortal.h"

#include "Base/Os/ExeAddr.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct StubNotify {
    uint32_t notification;
    uint16_t status;
    std::string arg;
};
struct StubOn {
    std::string entry;
    std::vector<StubNotify> notifies;
};

std::string s_stubCalls;
std::vector<StubOn> s_stubOn;
std::vector<std::u16string> s_stubAccounts;
uint8_t s_stubUserId[16];
uint8_t s_stubList[16];
uint32_t s_stubSecondary;
KcPortalNotifyProc s_stubProc;
void* s_stubParam;
bool s_stubCancelled;

std::string StubNarrow(const char16_t* text) {
    if (!text)
        return "-";
    std::string out;
    for (; *text; ++text)
        out += *text < 0x80 ? char(*text) : '?';
    return out;
}

void StubHex(const std::string& text, uint8_t out[16]) {
    std::memset(out, 0, 16);
    for (size_t i = 0; i < 16 && 2 * i + 1 < text.size(); ++i)
        out[i] = uint8_t(std::strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
}

std::vector<std::string> StubWords(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string::npos)
            break;
        size_t end = line.find_first_of(" \t\r", start);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

void StubReadScript() {
    s_stubOn.clear();
    s_stubAccounts.clear();
    std::memset(s_stubUserId, 0, 16);
    std::memset(s_stubList, 0, 16);
    s_stubSecondary = 0;
    char path[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("KV_LOGIN_CLIENT_SCRIPT", path, MAX_PATH);
    if (!length || length >= MAX_PATH)
        return;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return;
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), file)) {
        std::string line(buffer);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        std::vector<std::string> words = StubWords(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        if (words[0] == "userid" && words.size() > 1) {
            StubHex(words[1], s_stubUserId);
        } else if (words[0] == "list" && words.size() > 1) {
            StubHex(words[1], s_stubList);
        } else if (words[0] == "secondary" && words.size() > 1) {
            s_stubSecondary = uint32_t(std::strtoul(words[1].c_str(), nullptr, 0));
        } else if (words[0] == "accounts") {
            for (size_t i = 1; i < words.size(); ++i)
                s_stubAccounts.emplace_back(words[i].begin(), words[i].end());
        } else if (words[0] == "on" && words.size() > 1) {
            StubOn on{words[1], {}};
            for (size_t i = 2; i < words.size(); ++i) {
                const std::string& word = words[i];
                size_t colon = word.find(':');
                if (colon == std::string::npos)
                    continue;
                size_t second = word.find(':', colon + 1);
                StubNotify notify;
                notify.notification = uint32_t(std::strtoul(word.c_str(), nullptr, 10));
                notify.status = uint16_t(std::strtol(word.c_str() + colon + 1, nullptr, 10));
                if (second != std::string::npos)
                    notify.arg = word.substr(second + 1);
                on.notifies.push_back(notify);
            }
            s_stubOn.push_back(on);
        }
    }
    std::fclose(file);
}

void StubCall(const std::string& text) {
    s_stubCalls += text;
    s_stubCalls += '\n';
}

// Delivers the next "on" line of the entry point, if any.
void StubDeliver(const char* entry) {
    s_stubCancelled = false;
    for (size_t i = 0; i < s_stubOn.size(); ++i) {
        if (s_stubOn[i].entry != entry)
            continue;
        std::vector<StubNotify> notifies = s_stubOn[i].notifies;
        s_stubOn.erase(s_stubOn.begin() + i);
        std::vector<const char16_t*> names;
        for (const std::u16string& name : s_stubAccounts)
            names.push_back(name.c_str());
        for (const StubNotify& notify : notifies) {
            if (s_stubCancelled || !s_stubProc)
                break;
            KcPortalNotice notice;
            std::memset(&notice, 0, sizeof(notice));
            notice.status = notify.status;
            if (notify.notification == PORTAL_NOTIFY_VALUE)
                notice.value = uint32_t(std::strtoul(notify.arg.c_str(), nullptr, 0));
            else if (notify.notification == PORTAL_NOTIFY_GAME_TOKEN)
                StubHex(notify.arg, notice.token);
            else if (notify.notification == PORTAL_NOTIFY_GAME_ACCOUNTS) {
                notice.accounts.names = names.data();
                notice.accounts.count = uint32_t(names.size());
            }
            s_stubProc(notify.notification, s_stubParam, &notice);
        }
        return;
    }
}

} // namespace

#define STUB_EXPORT extern "C" __declspec(dllexport)

STUB_EXPORT void PortalInitialize(uint32_t port) {
    StubReadScript();
    StubCall("PortalInitialize " + std::to_string(port));
}

STUB_EXPORT void PortalInitializeWithParams(uint32_t productId, uint32_t zero, const IoAddr* portal,
                                            uint32_t port, const char16_t* productCode) {
    StubReadScript();
    uint32_t addr = portal ? portal->addr : 0;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&addr);
    char text[160];
    std::snprintf(text, sizeof(text), "PortalInitializeWithParams %u %u %u.%u.%u.%u:%u %u %s",
                  productId, zero, bytes[0], bytes[1], bytes[2], bytes[3],
                  portal ? unsigned(((portal->port & 0xFF) << 8) | (portal->port >> 8)) : 0u, port,
                  StubNarrow(productCode).c_str());
    StubCall(text);
}

STUB_EXPORT void PortalStartCleanup() {
    StubCall("PortalStartCleanup");
}

STUB_EXPORT void PortalDestroy() {
    StubCall("PortalDestroy");
    s_stubProc = nullptr;
}

STUB_EXPORT void PortalRegisterNotify(KcPortalNotifyProc proc, void* param) {
    StubCall("PortalRegisterNotify");
    s_stubProc = proc;
    s_stubParam = param;
}

STUB_EXPORT void PortalLogin(const char16_t* email, const char16_t* password,
                             const char16_t* language) {
    // The stand-in keeps no password, only its length.
    StubCall("PortalLogin " + StubNarrow(email) + " " +
             std::string(password ? std::char_traits<char16_t>::length(password) : 0, '*') + " " +
             StubNarrow(language));
    StubDeliver("login");
}

STUB_EXPORT uint32_t PortalLoginSecondaryAuth(const char16_t* text, uint32_t value) {
    StubCall("PortalLoginSecondaryAuth " + StubNarrow(text) + " " + std::to_string(value));
    return s_stubSecondary;
}

STUB_EXPORT void PortalGetUserId(uint8_t userId[16]) {
    StubCall("PortalGetUserId");
    std::memcpy(userId, s_stubUserId, 16);
}

STUB_EXPORT void PortalListGameAccounts(const char16_t* productCode) {
    StubCall("PortalListGameAccounts " + StubNarrow(productCode));
    StubDeliver("list");
}

STUB_EXPORT void PortalRequestGameToken(const char16_t* productCode, const char16_t* accountName) {
    StubCall("PortalRequestGameToken " + StubNarrow(productCode) + " " + StubNarrow(accountName));
    StubDeliver("token");
}

STUB_EXPORT void PortalCancelLogin() {
    StubCall("PortalCancelLogin");
    s_stubCancelled = true;
}

STUB_EXPORT void PortalGetGameAccountList(uint8_t record[16]) {
    StubCall("PortalGetGameAccountList");
    std::memcpy(record, s_stubList, 16);
}

// Test access: every call so far, one line each.
STUB_EXPORT const char* KvStubLoginClientCalls() {
    return s_stubCalls.c_str();
}

#undef STUB_EXPORT
