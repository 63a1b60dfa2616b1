// The client API as the dialogs of a login's later steps call it (portal accounts,
// secondary code, validation mail, e-mail change, account name). Login, logout,
// cancel, agreement and matrix answer go through ActLoginGetApi. Tests record the
// requests through their own table (null: the client API's functions); the product
// never sets one. Game thread only.
#pragma once

#include <cstdint>

struct NetGameAccountList;

struct ActStepApi {
    void (*getGameAccounts)(NetGameAccountList* out);
    void (*chooseGameAccount)(const char16_t* name);
    uint32_t (*secondaryAuth)(const char16_t* code, uint32_t remember);
    void (*resendValidationMail)();
    void (*changeEmail)(const char16_t* address, const char16_t* password);
    void (*getAccountName)(char16_t* buffer, uint32_t chars);
};
void ActStepTestSetApi(const ActStepApi* api);
const ActStepApi& ActStepGetApi();
