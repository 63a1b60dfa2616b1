// Stand-in of the Steam client library for the tests: the exports the client looks
// up, recorded in a call log (KvStubSteamCalls), with the account facts taken from
// the environment variable KV_STEAM_STUB when the library is initialised, as
// "key=value" pairs split by ';':
//   init=<n>      what the init returns (0 success)
//   id=<n>        the 64-bit Steam id
//   persona=<t>   the persona name
//   app=<n>       the app id
//   dlc=<app>:<name>:<0|1>,...   the DLCs and whether each is available
//   osk=<0|1>     the floating keyboard exists on this device
//   show=<0|1>    what showing the keyboard answers
// KvStubSteamDismissKeyboard queues the dismissal notice (738) for the next
// SteamAPI_RunCallbacks.
#include "Kv/Net/Cli/KcSteamApi.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct StubDlc {
    uint32_t appId;
    std::string name;
    bool available;
};

std::string s_steamCalls;
int32_t s_steamInit;
uint64_t s_steamId;
std::string s_steamPersona;
uint32_t s_steamApp;
std::vector<StubDlc> s_steamDlcs;
bool s_steamOsk;
bool s_steamShow;
uintptr_t s_steamCounter = 1;
std::vector<KcSteamCallback*> s_steamCallbacks;
std::vector<int32_t> s_steamPending;

void SteamCall(const std::string& text) {
    s_steamCalls += text;
    s_steamCalls += '\n';
}

void SteamReadConfig() {
    s_steamInit = 0;
    s_steamId = 0;
    s_steamPersona.clear();
    s_steamApp = 0;
    s_steamDlcs.clear();
    s_steamOsk = false;
    s_steamShow = false;
    char buffer[2048];
    DWORD length = GetEnvironmentVariableA("KV_STEAM_STUB", buffer, sizeof(buffer));
    if (!length || length >= sizeof(buffer))
        return;
    std::string config(buffer, length);
    size_t at = 0;
    while (at <= config.size()) {
        size_t end = config.find(';', at);
        if (end == std::string::npos)
            end = config.size();
        std::string pair = config.substr(at, end - at);
        at = end + 1;
        size_t equals = pair.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = pair.substr(0, equals);
        std::string value = pair.substr(equals + 1);
        if (key == "init")
            s_steamInit = int32_t(std::strtol(value.c_str(), nullptr, 0));
        else if (key == "id")
            s_steamId = std::strtoull(value.c_str(), nullptr, 0);
        else if (key == "persona")
            s_steamPersona = value;
        else if (key == "app")
            s_steamApp = uint32_t(std::strtoul(value.c_str(), nullptr, 0));
        else if (key == "osk")
            s_steamOsk = value == "1";
        else if (key == "show")
            s_steamShow = value == "1";
        else if (key == "dlc") {
            size_t from = 0;
            while (from < value.size()) {
                size_t comma = value.find(',', from);
                if (comma == std::string::npos)
                    comma = value.size();
                std::string item = value.substr(from, comma - from);
                from = comma + 1;
                size_t first = item.find(':');
                size_t last = item.rfind(':');
                if (first == std::string::npos || last == first)
                    continue;
                s_steamDlcs.push_back({uint32_t(std::strtoul(item.c_str(), nullptr, 10)),
                                       item.substr(first + 1, last - first - 1),
                                       item.substr(last + 1) == "1"});
            }
        }
    }
}

uint64_t SteamGetId() {
    return s_steamId;
}
uint32_t SteamGetApp() {
    return s_steamApp;
}
bool SteamIsOsk() {
    return s_steamOsk;
}
bool SteamShowKeyboard(uint32_t mode, int32_t x, int32_t y, int32_t width, int32_t height) {
    char text[96];
    std::snprintf(text, sizeof(text), "ShowKeyboard %u %d %d %d %d", mode, x, y, width, height);
    SteamCall(text);
    return s_steamShow;
}
const char* SteamPersona() {
    return s_steamPersona.c_str();
}
int32_t SteamDlcCount() {
    return int32_t(s_steamDlcs.size());
}
bool SteamDlcData(int32_t index, uint32_t* appId, bool* available, char* name, int32_t bytes) {
    if (index < 0 || size_t(index) >= s_steamDlcs.size() || bytes <= 0)
        return false;
    *appId = s_steamDlcs[index].appId;
    *available = s_steamDlcs[index].available;
    std::snprintf(name, size_t(bytes), "%s", s_steamDlcs[index].name.c_str());
    return true;
}

const KcSteamUser s_steamUser = {SteamGetId};
const KcSteamUtils s_steamUtils = {SteamGetApp, SteamIsOsk, SteamShowKeyboard};
const KcSteamFriends s_steamFriends = {SteamPersona};
const KcSteamApps s_steamApps = {SteamDlcCount, SteamDlcData};

} // namespace

#define STUB_EXPORT extern "C" __declspec(dllexport)

STUB_EXPORT int32_t SteamInternal_SteamAPI_Init(const char* versions, char* errorBuffer) {
    SteamReadConfig();
    std::string list;
    for (const char* version = versions; version && *version; version += std::strlen(version) + 1) {
        if (!list.empty())
            list.push_back(',');
        list.append(version);
    }
    SteamCall("Init " + list + (errorBuffer ? " buffer" : ""));
    return s_steamInit;
}

STUB_EXPORT KcSteamContext* SteamInternal_ContextInit(KcSteamContext* context) {
    if (context->counter != s_steamCounter) {
        context->init(context);
        context->counter = s_steamCounter;
    }
    return context;
}

STUB_EXPORT const void* SteamInternal_FindOrCreateUserInterface(int32_t user, const char* version) {
    SteamCall("FindOrCreate " + std::to_string(user) + " " + version);
    if (!std::strcmp(version, KC_STEAM_USER_VERSION))
        return &s_steamUser;
    if (!std::strcmp(version, KC_STEAM_UTILS_VERSION))
        return &s_steamUtils;
    if (!std::strcmp(version, KC_STEAM_FRIENDS_VERSION))
        return &s_steamFriends;
    if (!std::strcmp(version, KC_STEAM_APPS_VERSION))
        return &s_steamApps;
    return nullptr;
}

STUB_EXPORT int32_t SteamAPI_GetHSteamUser() {
    return 7;
}

STUB_EXPORT void SteamAPI_RegisterCallback(KcSteamCallback* callback, int32_t id) {
    SteamCall("RegisterCallback " + std::to_string(id));
    callback->id = id;
    s_steamCallbacks.push_back(callback);
}

STUB_EXPORT void SteamAPI_UnregisterCallback(KcSteamCallback* callback) {
    SteamCall("UnregisterCallback " + std::to_string(callback->id));
    for (size_t i = 0; i < s_steamCallbacks.size(); ++i) {
        if (s_steamCallbacks[i] == callback) {
            s_steamCallbacks.erase(s_steamCallbacks.begin() + i);
            break;
        }
    }
}

STUB_EXPORT void SteamAPI_RunCallbacks() {
    std::vector<int32_t> pending;
    pending.swap(s_steamPending);
    for (int32_t id : pending) {
        for (KcSteamCallback* callback : s_steamCallbacks) {
            if (callback->id == id)
                callback->run(callback, nullptr);
        }
    }
}

STUB_EXPORT void SteamAPI_Shutdown() {
    SteamCall("Shutdown");
    s_steamCallbacks.clear();
    s_steamPending.clear();
    ++s_steamCounter;
}

// Test access.
STUB_EXPORT const char* KvStubSteamCalls() {
    return s_steamCalls.c_str();
}

STUB_EXPORT void KvStubSteamDismissKeyboard() {
    s_steamPending.push_back(KC_STEAM_CALLBACK_KEYBOARD_DISMISSED);
}

#undef STUB_EXPORT
