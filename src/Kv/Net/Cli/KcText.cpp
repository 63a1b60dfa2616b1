/*
 * Maps error and state numbers to fixed English texts. Errors are found by a search through number
 * and text pairs, while file client states index an array directly, so that array's order matters.
 * Both lookups return a string literal for an unknown number too, so the result is never null and
 * must not be freed.
 */
#include "Kv/Net/Cli/KcText.h"

#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Net/FileCli/FcApi.h"
#include "Net/FileCli/FcSrv.h"

namespace {

struct NetTextRow {
    uint32_t number;
    const char* text;
};

// Searched from the top, so the rows may stand in any order; if two had the same number, the first
// would win.
const NetTextRow s_netErrorTexts[] = {
    {0, "no error"},
    {NET_ERROR_CANCELLED, "cancelled"},
    {KC_GAME_STATUS_CONNECT_FAILED, "the game server could not be reached"},
    {NET_ERROR_CONNECTION_LOST, "the connection was lost"},
    {NET_ERROR_CATALOG_TOO_LONG, "the store catalogue was too long"},
    {NET_ERROR_STATUS_CHANGED, "the login state changed"},
    {NET_ERROR_NO_ADDRESS, "the auth server's name did not resolve"},
    {NET_ERROR_NO_CONNECTION, "no open connection to the auth server: refused, closed or not made"},
    {NET_ERROR_LOGIN_PORTAL_42, "the login-client library refused the login"},
    {NET_ERROR_LOGIN_NOTIFY, "the login-client library sent an unknown notice"},
    {NET_ERROR_NO_GAME_ACCOUNT, "no game account belongs to this login"},
    {NET_ERROR_MANY_GAME_ACCOUNTS, "more than one game account belongs to this login"},
    {NET_ERROR_NO_LOGIN_CLIENT, "no login-client library is loaded"},
    {NET_ERROR_NO_GAME_ACCOUNT_CODE, "no game account belongs to this login (library code)"},
};

const char* const s_fileCliStateTexts[] = {
    "looking up the file servers",
    "file servers known, none in use",
    "connected to a file server",
    "ready",
    "no file server could be found or reached",
};
// The state is the index into the texts above, so a renumbered state must stop the build rather
// than print another state's words.
static_assert(FILECLI_STATE_LOOKUP == 0 && FILECLI_STATE_SERVERS_KNOWN == 1 &&
              FILECLI_STATE_CONNECTED == 2 && FILECLI_STATE_READY == 3 &&
              FILECLI_STATE_CONNECT_FAILURE == 4);

} // namespace

const char* NetErrorText(uint32_t error) {
    for (const NetTextRow& row : s_netErrorTexts) {
        if (row.number == error)
            return row.text;
    }
    // Reached by a number with no row, which includes a client error that was not given one.
    return "refused by the server";
}

const char* FileCliStateText(uint32_t state) {
    // With five texts, state 4 is the last one found and 5 gives "unknown state".
    if (state < sizeof(s_fileCliStateTexts) / sizeof(s_fileCliStateTexts[0]))
        return s_fileCliStateTexts[state];
    return "unknown state";
}
