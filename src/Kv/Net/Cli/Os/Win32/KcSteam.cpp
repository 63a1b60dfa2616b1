/*
 * Loads steam_api.dll at run time, starts the Steam client library through a table of function
 * pointers, and offers its floating keyboard to the input system. KcSteamLoad works in fixed
 * steps: get the library, fill the export table, init, fetch four interfaces, log the account,
 * register the keyboard callback, then the input provider. A failure once the library is loaded
 * goes through IKcSteamRelease, which KcSteamUnload also uses. The provider's Poll runs Steam's
 * callbacks, and that is how a keyboard dismissal gets back to the input system.
 */
#include "Kv/Net/Cli/Os/Win32/KcSteam.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Kv/Net/Cli/KcSteamApi.h"
#include "Kv/Net/Cli/KcSteamId.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr uint32_t KC_STEAM_PROVIDER_PRIORITY = 1000;
// Every interface version the client uses; the list ends with an empty text.
constexpr char KC_STEAM_VERSIONS[] = "SteamUtils010\0SteamNetworkingUtils004\0"
                                     "STEAMAPPS_INTERFACE_VERSION008\0SteamUser023\0"
                                     "SteamFriends017\0";

// Filled by a plain memory copy of the looked-up addresses, so the fields must stay function
// pointers in the order of KC_STEAM_EXPORT_NAMES.
struct KcSteamExports {
    KcSteamInitProc init;
    KcSteamContextInitProc contextInit;
    KcSteamFindOrCreateProc findOrCreate;
    KcSteamGetUserProc getUser;
    KcSteamRegisterCallbackProc registerCallback;
    KcSteamUnregisterCallbackProc unregisterCallback;
    KcSteamRunCallbacksProc runCallbacks;
    KcSteamShutdownProc shutdown;
};
constexpr const char* KC_STEAM_EXPORT_NAMES[] = {
    "SteamInternal_SteamAPI_Init",
    "SteamInternal_ContextInit",
    "SteamInternal_FindOrCreateUserInterface",
    "SteamAPI_GetHSteamUser",
    "SteamAPI_RegisterCallback",
    "SteamAPI_UnregisterCallback",
    "SteamAPI_RunCallbacks",
    "SteamAPI_Shutdown",
};
// Catches a name or field added on one side only. It compares sizes, so two swapped rows would
// still pass.
static_assert(sizeof(KcSteamExports) == sizeof(KC_STEAM_EXPORT_NAMES));

HMODULE s_kcSteamModule = nullptr;
KcSteamExports s_kcSteam;
bool s_kcSteamLoaded = false;
bool s_kcSteamStarted = false; // init succeeded: shut down before unloading

// Steam runs this through contextInit. The user handle goes to the user, friends and apps
// interfaces, while utils is asked for with handle 0. KcSteamLoad tests the four pointers for null
// afterwards.
void IKcSteamContextInit(KcSteamContext* context) {
    int32_t user = s_kcSteam.getUser();
    context->user =
        static_cast<const KcSteamUser*>(s_kcSteam.findOrCreate(user, KC_STEAM_USER_VERSION));
    context->utils =
        static_cast<const KcSteamUtils*>(s_kcSteam.findOrCreate(0, KC_STEAM_UTILS_VERSION));
    context->friends =
        static_cast<const KcSteamFriends*>(s_kcSteam.findOrCreate(user, KC_STEAM_FRIENDS_VERSION));
    context->apps =
        static_cast<const KcSteamApps*>(s_kcSteam.findOrCreate(user, KC_STEAM_APPS_VERSION));
}

KcSteamContext s_kcSteamContext = {IKcSteamContextInit, 0, nullptr, nullptr, nullptr, nullptr};

// Clamps before the cast, because converting a float outside the int32_t range is undefined
// behaviour. 3e9 gives 2000000000, -5e9 gives -2000000000 and 12.9 gives 12.
int32_t IKcSteamToInt(float value) {
    if (!(value > -2e9f))
        return value < 0 ? -2000000000 : 0; // NaN gives 0
    return value < 2e9f ? int32_t(value) : 2000000000;
}

class CKcSteamProvider final : public IOsInputProvider {
public:
    // The callback is kept only while runCallbacks runs, so a dismissal reported during that call
    // can be passed on and no stale pointer remains afterwards.
    void Poll(OsInputMsgProc callback, void* context) override {
        m_callback = callback;
        m_context = context;
        s_kcSteam.runCallbacks();
        m_callback = nullptr;
        m_context = nullptr;
    }
    bool CanShowKeyboard() override { return s_kcSteamLoaded && m_onDevice; }
    bool ShowKeyboard(const float rect[4]) override {
        // A keyboard already up is left where it is until OnKeyboardDismissed clears the flag,
        // even if rect differs.
        if (m_keyboardShown)
            return true;
        int32_t left = IKcSteamToInt(rect[0]);
        int32_t top = IKcSteamToInt(rect[1]);
        // rect holds left, top, right and bottom, but Steam wants a size: {100, 600, 500, 640}
        // becomes position 100, 600 with width 400 and height 40.
        m_keyboardShown = s_kcSteamContext.utils->showFloatingKeyboard(
            0, left, top, IKcSteamToInt(rect[2] - rect[0]), IKcSteamToInt(rect[3] - rect[1]));
        return m_keyboardShown;
    }
    void OnKeyboardDismissed() {
        m_keyboardShown = false;
        // With no Poll in progress there is nobody to tell; the cleared flag is enough to let the
        // keyboard be shown again.
        if (!m_callback)
            return;
        OsMsg msg = {};
        msg.type = OS_MSG_OSK_CLOSED;
        m_callback(&msg, m_context);
    }

    KcSteamCallback m_steamCallback = {};
    bool m_keyboardShown = false;
    bool m_onDevice = false;
    bool m_registered = false;
    OsInputMsgProc m_callback = nullptr;
    void* m_context = nullptr;
};

CKcSteamProvider s_kcSteamProvider;

void IKcSteamOnKeyboardDismissed(KcSteamCallback*, const void*) {
    s_kcSteamProvider.OnKeyboardDismissed();
}

void IKcSteamLogAccount() {
    const KcSteamContext& ctx = s_kcSteamContext;
    char id[48];
    KcSteamFormatId(ctx.user->getSteamId(), id, sizeof(id));
    LogMsg(LOG_PERF, "Steam Account Id %s", id);
    const char* persona = ctx.friends->getPersonaName();
    LogMsg(LOG_PERF, "User %s; Steam App Id %u", persona ? persona : "", ctx.utils->getAppId());
    int32_t dlcs = ctx.apps->getDlcCount();
    if (dlcs <= 0) {
        LogMsg(LOG_PERF, "No DLC");
        return;
    }
    for (int32_t i = 0; i < dlcs; ++i) {
        uint32_t appId = 0;
        bool available = false;
        char name[128] = {};
        if (!ctx.apps->getDlcData(i, &appId, &available, name, sizeof(name)))
            continue;
        name[sizeof(name) - 1] = 0;
        LogMsg(LOG_PERF, "DLC %d: app %u \"%s\" %s", i, appId, name,
               available ? "available" : "not available");
    }
}

// Undoes whatever part of the start-up happened.
void IKcSteamRelease() {
    // The order matters: the provider leaves first so the input system stops polling it, and the
    // calls through s_kcSteam must come before the library is freed and the table cleared. Each
    // step tests its own flag, so this works after a partial start and when run twice.
    if (s_kcSteamProvider.m_registered)
        OsInputUnregisterProvider(&s_kcSteamProvider);
    if (s_kcSteamProvider.m_steamCallback.registered)
        s_kcSteam.unregisterCallback(&s_kcSteamProvider.m_steamCallback);
    s_kcSteamProvider.m_steamCallback = {};
    s_kcSteamProvider.m_registered = false;
    s_kcSteamProvider.m_keyboardShown = false;
    s_kcSteamProvider.m_onDevice = false;
    if (s_kcSteamStarted)
        s_kcSteam.shutdown();
    s_kcSteamStarted = false;
    s_kcSteamLoaded = false;
    // Back to the starting value, since the interface pointers belong to the library about to be
    // freed.
    s_kcSteamContext = {IKcSteamContextInit, 0, nullptr, nullptr, nullptr, nullptr};
    if (s_kcSteamModule)
        FreeLibrary(s_kcSteamModule);
    s_kcSteamModule = nullptr;
    s_kcSteam = {};
}

} // namespace

bool KcSteamLoad(bool* failed) {
    *failed = false;
    if (s_kcSteamLoaded)
        return true;
    char16_t path[MAX_PATH];
    if (!KcDllLoad(KC_DLL_ID_STEAM, u"steam_api.dll", path, MAX_PATH, failed))
        return false;
    // With this flag Windows looks for the library's own dependencies beside the given path rather
    // than beside the program.
    s_kcSteamModule = LoadLibraryExW(reinterpret_cast<const wchar_t*>(path), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!s_kcSteamModule) {
        LogMsg(LOG_ERROR, "Failed to load steam .dll '%S' err=%u", path, (unsigned)GetLastError());
        return false;
    }
    // Every export is checked here, so a library that lacks one is refused instead of
    // failing at its first call.
    FARPROC procs[sizeof(KC_STEAM_EXPORT_NAMES) / sizeof(KC_STEAM_EXPORT_NAMES[0])];
    for (uint32_t i = 0; i < sizeof(procs) / sizeof(procs[0]); ++i) {
        procs[i] = GetProcAddress(s_kcSteamModule, KC_STEAM_EXPORT_NAMES[i]);
        if (!procs[i]) {
            LogMsg(LOG_ERROR, "Steam function %s not found in DLL", KC_STEAM_EXPORT_NAMES[i]);
            IKcSteamRelease();
            return false;
        }
    }
    static_assert(sizeof(procs) == sizeof(s_kcSteam));
    std::memcpy(&s_kcSteam, procs, sizeof(s_kcSteam));
    // A non-zero result means failure. s_kcSteamStarted is still false then, so the release frees
    // the library without calling shutdown.
    if (s_kcSteam.init(KC_STEAM_VERSIONS, nullptr)) {
        LogMsg(LOG_ERROR, "Failed to initialize Steam - KV probably not launched from Steam");
        IKcSteamRelease();
        return false;
    }
    s_kcSteamStarted = true;
    s_kcSteam.contextInit(&s_kcSteamContext);
    const KcSteamContext& ctx = s_kcSteamContext;
    if (!ctx.user || !ctx.utils || !ctx.friends || !ctx.apps) {
        LogMsg(LOG_ERROR, "Steam interfaces missing");
        IKcSteamRelease();
        return false;
    }
    IKcSteamLogAccount();
    s_kcSteamProvider.m_steamCallback.run = IKcSteamOnKeyboardDismissed;
    s_kcSteam.registerCallback(&s_kcSteamProvider.m_steamCallback,
                               KC_STEAM_CALLBACK_KEYBOARD_DISMISSED);
    s_kcSteamProvider.m_steamCallback.registered = true;
    s_kcSteamProvider.m_onDevice = ctx.utils->isKeyboardOnDevice();
    s_kcSteamLoaded = true;
    OsInputRegisterProvider(&s_kcSteamProvider, KC_STEAM_PROVIDER_PRIORITY);
    s_kcSteamProvider.m_registered = true;
    return true;
}

void KcSteamUnload() {
    IKcSteamRelease();
}

bool KcSteamIsLoaded() {
    return s_kcSteamLoaded;
}
