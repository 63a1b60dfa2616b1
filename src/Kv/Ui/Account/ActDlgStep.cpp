/*
 * Keeps one pointer to the function table that the later login dialogs call through; it starts at
 * the client API's functions, and a null passed to ActStepTestSetApi puts those back.
 */
#include "Kv/Ui/Account/ActDlgStep.h"

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"

namespace {

const ActStepApi s_actStepProductApi = {KcApiGetGameAccountList, KcApiChooseGameAccount,
                                        KcApiLoginSecondaryAuth, KcApiRequestValidationMail,
                                        KcApiChangeEmail,        KcApiGetAccountName};
const ActStepApi* s_actStepApi = &s_actStepProductApi;

} // namespace

void ActStepTestSetApi(const ActStepApi* api) {
    s_actStepApi = api ? api : &s_actStepProductApi;
}

const ActStepApi& ActStepGetApi() {
    return *s_actStepApi;
}
