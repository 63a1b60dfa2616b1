// The client API's binding of the login-client library: loading it (Windows only;
// the host build has none), and one call per entry point, each doing nothing (or
// giving zeros) while the library is not loaded. Game thread only.
#pragma once

#include "Kv/Net/Cli/KcPortal.h"

#include <cstdint>

// Fetches, checks and loads the library and initialises it with the portal text
// (empty: the default portal). False when it is not available; *failed is set only
// when start-up must stop (see KcDllLoad).
bool KcLoginClientLoad(const char16_t* portal, bool* failed);
// Binds the entry points of a loaded library and initialises it; `path` is only
// logged. False (nothing bound) on a portal text that is not an address.
bool KcLoginClientBind(const KcPortalApi* api, const char16_t* path, const char16_t* portal);
bool KcLoginClientIsLoaded();
// Asks the library to start its clean-up (before the connections close).
void KcLoginClientStartCleanup();
// Destroys the library's state and unloads it.
void KcLoginClientUnload();

void KcLoginClientRegisterNotify(KcPortalNotifyProc proc, void* param);
void KcLoginClientLogin(const char16_t* email, const char16_t* password, const char16_t* language);
uint32_t KcLoginClientLoginSecondaryAuth(const char16_t* text, uint32_t value);
void KcLoginClientGetUserId(uint8_t userId[16]);
void KcLoginClientListGameAccounts();
void KcLoginClientRequestGameToken(const char16_t* accountName);
void KcLoginClientCancelLogin();
void KcLoginClientGetGameAccountList(uint8_t record[16]);

// Test seam: the OS major version the load checks (0: the system's own).
void KcLoginClientTestSetOsMajor(uint32_t major);

// Platform part: frees the loaded module (after the library's destroy).
void IKcLoginClientFree();
