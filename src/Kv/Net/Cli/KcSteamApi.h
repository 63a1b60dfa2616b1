// The calls between the client and the Steam client library (steam_api.dll), in a
// form of our own: the exported functions the client looks up, and the interfaces
// they hand out as tables of plain functions. Texts are 8-bit (UTF-8).
#pragma once

#include <cstdint>

// Interface version texts; the init list names every one the client uses, the
// first three in this order.
constexpr const char* KC_STEAM_UTILS_VERSION = "SteamUtils010";
constexpr const char* KC_STEAM_NETWORKING_UTILS_VERSION = "SteamNetworkingUtils004";
constexpr const char* KC_STEAM_APPS_VERSION = "STEAMAPPS_INTERFACE_VERSION008";
constexpr const char* KC_STEAM_USER_VERSION = "SteamUser023";
constexpr const char* KC_STEAM_FRIENDS_VERSION = "SteamFriends017";

struct KcSteamUser {
    uint64_t (*getSteamId)();
};
struct KcSteamUtils {
    uint32_t (*getAppId)();
    bool (*isKeyboardOnDevice)(); // the floating on-screen keyboard exists here
    // Mode 0: one line. True when the keyboard shows.
    bool (*showFloatingKeyboard)(uint32_t mode, int32_t x, int32_t y, int32_t width,
                                 int32_t height);
};
struct KcSteamFriends {
    const char* (*getPersonaName)();
};
struct KcSteamApps {
    int32_t (*getDlcCount)();
    bool (*getDlcData)(int32_t index, uint32_t* appId, bool* available, char* name,
                       int32_t nameBytes);
};

// A callback object: the library calls run(self, data) for each result of its id
// while SteamAPI_RunCallbacks runs.
struct KcSteamCallback {
    void (*run)(KcSteamCallback* self, const void* data);
    int32_t id;
    bool registered; // kept by the client
};
constexpr int32_t KC_STEAM_CALLBACK_KEYBOARD_DISMISSED = 738;

// Filled once by SteamInternal_ContextInit, which calls init while the library's
// context counter differs from the one stored here.
struct KcSteamContext {
    void (*init)(KcSteamContext* context);
    uintptr_t counter;
    const KcSteamUser* user;
    const KcSteamUtils* utils;
    const KcSteamFriends* friends;
    const KcSteamApps* apps;
};

// The exports, by name.
using KcSteamInitProc = int32_t (*)(const char* versions, char* errorBuffer); // 0 success
using KcSteamContextInitProc = KcSteamContext* (*)(KcSteamContext* context);
using KcSteamFindOrCreateProc = const void* (*)(int32_t user, const char* version);
using KcSteamGetUserProc = int32_t (*)();
using KcSteamRegisterCallbackProc = void (*)(KcSteamCallback* callback, int32_t id);
using KcSteamUnregisterCallbackProc = void (*)(KcSteamCallback* callback);
using KcSteamRunCallbacksProc = void (*)();
using KcSteamShutdownProc = void (*)();
