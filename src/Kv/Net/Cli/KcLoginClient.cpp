/*
 * Keeps a copy of the login library's entry points and forwards calls to them while it is bound.
 * KcLoginClientBind initialises the library and fills the shared table, the wrappers check the
 * loaded flag before using it, and KcLoginClientUnload empties it again.
 */
#include "Kv/Net/Cli/KcLoginClient.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Log.h"
#include "Kv/Param/Param.h"

#include <cstring>

namespace {

KcPortalApi s_kcLoginApi;
// Guards the table: while false, its pointers are null and must not be called.
bool s_kcLoginLoaded = false;

} // namespace

bool KcLoginClientBind(const KcPortalApi* api, const char16_t* path, const char16_t* portal) {
    uint32_t port = ParamGetValue(PARAM_VALUE_PORTAL_PORT);
    if (!portal || !*portal) {
        api->initialize(port ? port : KC_PORTAL_DEFAULT_PORT);
    } else {
        LogMsg(LOG_PERF, "Using LoginClient DLL %S with %u, %u, %S", path, KC_PORTAL_PRODUCT_ID, 0u,
               portal);
        // A port from the parameters wins; otherwise 6600 is used with a portal text and 6112
        // without one.
        if (!port)
            port = KC_PORTAL_DEFAULT_PORT_WITH_ADDRESS;
        IoAddr addr;
        // A portal text that is no address would send the library to address 0.
        if (!IoAddrFromString(&addr, portal, port)) {
            LogMsg(LOG_ERROR, "LoginClient portal '%S' is not an address", portal);
            return false;
        }
        api->initializeWithParams(KC_PORTAL_PRODUCT_ID, 0, &addr, port, KC_PORTAL_PRODUCT_CODE);
    }
    // Stored only after initialisation, so a rejected portal text leaves the previous binding
    // state untouched.
    s_kcLoginApi = *api;
    s_kcLoginLoaded = true;
    return true;
}

bool KcLoginClientIsLoaded() {
    return s_kcLoginLoaded;
}

void KcLoginClientStartCleanup() {
    if (s_kcLoginLoaded)
        s_kcLoginApi.startCleanup();
}

void KcLoginClientUnload() {
    if (!s_kcLoginLoaded)
        return;
    // Destroy runs first because its code lies in the module that IKcLoginClientFree releases; the
    // table is cleared in between so that no pointer into it remains.
    s_kcLoginApi.destroy();
    s_kcLoginApi = {};
    s_kcLoginLoaded = false;
    IKcLoginClientFree();
}

void KcLoginClientRegisterNotify(KcPortalNotifyProc proc, void* param) {
    if (s_kcLoginLoaded)
        s_kcLoginApi.registerNotify(proc, param);
}

void KcLoginClientLogin(const char16_t* email, const char16_t* password, const char16_t* language) {
    if (s_kcLoginLoaded)
        s_kcLoginApi.login(email, password, language);
}

uint32_t KcLoginClientLoginSecondaryAuth(const char16_t* text, uint32_t value) {
    return s_kcLoginLoaded ? s_kcLoginApi.loginSecondaryAuth(text, value) : 0;
}

void KcLoginClientGetUserId(uint8_t userId[16]) {
    // Zeroed first, so the caller gets a defined id even when nothing is loaded.
    std::memset(userId, 0, 16);
    if (s_kcLoginLoaded)
        s_kcLoginApi.getUserId(userId);
}

void KcLoginClientListGameAccounts() {
    if (s_kcLoginLoaded)
        s_kcLoginApi.listGameAccounts(KC_PORTAL_PRODUCT_CODE);
}

void KcLoginClientRequestGameToken(const char16_t* accountName) {
    if (s_kcLoginLoaded)
        s_kcLoginApi.requestGameToken(KC_PORTAL_PRODUCT_CODE, accountName);
}

void KcLoginClientCancelLogin() {
    if (s_kcLoginLoaded)
        s_kcLoginApi.cancelLogin();
}

void KcLoginClientGetGameAccountList(uint8_t record[16]) {
    std::memset(record, 0, 16);
    if (s_kcLoginLoaded)
        s_kcLoginApi.getGameAccountList(record);
}
