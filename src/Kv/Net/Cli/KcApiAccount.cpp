/*
 * Holds the client's picture of the current account and drives a login from the typed credentials
 * to the final login event. KcApiLogin starts the login-client library, whose notifications lead
 * step by step to a game token; the token makes a KcLoginTrans, which asks the auth server. The
 * KcAuthRecv handlers fill that request's record while it waits for its reply, and its completion
 * copies the record into one shared state before posting the event. The getters read that state,
 * so between the sending of a login and its completion they show a partly reset account. Logging
 * out, the character list and the account-data blob work on the same state.
 */
#include "Kv/Net/Cli/KcApiAccount.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/KcPortal.h"
#include "Net/GameLib/GmAccess.h"

#include <algorithm>
#include <cstring>

namespace {

// 50 words of 4 bytes make the 200 bytes of the unlock arrays in the server messages, so a full
// message fits exactly.
constexpr uint32_t KC_ACCOUNT_UNLOCK_MAX = 50; // words of one reply

// The login fields, noCharacterGiven and gameAccount are the inputs of a login and are written
// before the request exists. Most of the others describe the account and are filled by server
// replies or by a successful completion.
struct KcAccountState {
    char16_t accountName[NET_ACCOUNT_NAME_CHARS] = {};
    char16_t currentName[NET_CHARACTER_NAME_CHARS] = {};
    uint8_t currentId[16] = {};
    uint8_t accountId[16] = {};
    uint32_t accountKind = 0;
    int32_t accountTerritory = 0;
    int32_t territory = 0;
    uint64_t accessA = 0;
    uint64_t accessB = 0;
    // Derived from accessA, accessB and accountKind together; IKcAccountSetAccess is the place
    // that keeps the two pairs in step.
    uint64_t wideA = 0;
    uint64_t wideB = 0;
    TArray<uint32_t> unlocks; // {u16 type, u16 count}, sorted by type
    uint32_t renameCount = 0;
    TArray<NetCharacterSummary> characters;
    char16_t loginEmail[NET_ACCOUNT_NAME_CHARS] = {};
    char16_t loginName[NET_CHARACTER_NAME_CHARS] = {};
    bool noCharacterGiven = false;
    // Kept after the login so that KcApiLogin without credentials can ask for another token for
    // the same game account.
    char16_t gameAccount[NET_ACCOUNT_NAME_CHARS] = {};
    uint32_t loginStatus = 0;
    uint32_t language = 0;
    TArray<uint8_t> authData;
    // NET_PENDING means no blob has arrived since the last reset; KcApiGetAuthData asserts on it.
    int32_t authDataStatus = NET_PENDING;
};

// Built on first use and deliberately not deleted, so no destructor runs at exit while other code
// might still read the state.
KcAccountState& IKcAccount() {
    static KcAccountState& state = *new KcAccountState;
    return state;
}

// Takes whole words only: 10 bytes give 2 words and the last 2 bytes are dropped, while anything
// above 200 bytes is cut to 50 words. The source is a byte pointer because it needs no alignment.
void IKcAccountSetUnlocks(const uint8_t* words, uint32_t bytes) {
    KcAccountState& st = IKcAccount();
    uint32_t count = std::min(bytes / 4, KC_ACCOUNT_UNLOCK_MAX);
    st.unlocks.SetCount(count);
    if (count)
        std::memcpy(st.unlocks.Ptr(), words, count * 4);
    // KcApiGetUnlockCount searches by halves and needs this order. The sort is stable, so of two
    // words with the same type the one sent first stays first and is the one found.
    std::stable_sort(st.unlocks.begin(), st.unlocks.end(),
                     [](uint32_t a, uint32_t b) { return (a & 0xFFFF) < (b & 0xFFFF); });
}

// Widening reads the stored accountKind, so a caller with a new kind must store it before calling
// this.
void IKcAccountSetAccess(uint64_t a, uint64_t b) {
    KcAccountState& st = IKcAccount();
    st.accessA = a;
    st.accessB = b;
    GmAccessFlagsWiden(a, b, st.accountKind, &st.wideA, &st.wideB);
}

// The language number is the index into the table: 0 gives "en", 10 gives "ru", and 11 or more
// gives null.
const char16_t* IKcAccountLanguageCode(uint32_t language) {
    static const char16_t* const codes[] = {u"en",      u"ko",      u"fr", u"de", u"it", u"es",
                                            u"zh-Hant", u"zh-Hans", u"ja", u"pl", u"ru"};
    return language < std::size(codes) ? codes[language] : nullptr;
}

// NET_EVENT_LOGIN for a failure of the login-client library: its code and the rest of
// its notice go into the record.
void IKcAccountPostPortalFailure(uint32_t error, const KcPortalNotice* notice) {
    NetLoginRecord rec = {};
    rec.error = error;
    // The whole status is kept here, while the error holds only its low 16 bits with sign, or a
    // code mapped from them.
    rec.portalCode = notice->status;
    std::memcpy(rec.portalDetail, notice->detail, sizeof(rec.portalDetail));
    KcApiPost(NET_EVENT_LOGIN, &rec, sizeof(rec));
}

// The table starts at notification 5, so 8 reads entry 3 and 16 the last one, entry 11. The null
// entry for 6 and any number outside 5 to 16 give the unknown name.
const char* IKcAccountNotifyName(uint32_t notification) {
    static const char* const names[] = {
        "PORTAL_NOTIFY_MIGRATE_ACCOUNT",
        nullptr,
        "PORTAL_NOTIFY_AUTH_ASSOCIATE_DEVICE",
        "PORTAL_NOTIFY_AUTH_DISASSOCIATE_DEVICE",
        "PORTAL_NOTIFY_AUTH_PORTAL_ID",
        "PORTAL_NOTIFY_REGISTER_PHONE",
        "PORTAL_NOTIFY_AUTHZ_REQUEST",
        "PORTAL_NOTIFY_GRANT_AUTHZ",
        "PORTAL_NOTIFY_DENY_AUTHZ",
        "PORTAL_NOTIFY_WHITELIST_IP",
        "PORTAL_NOTIFY_PRESENCE_WHISPER",
        "PORTAL_NOTIFY_PRESENCE_CHANNEL_TALK",
    };
    if (notification >= 5 && notification <= 16 && names[notification - 5])
        return names[notification - 5];
    return "PORTAL_NOTIFY_UNKNOWN_CODE";
}

// Gathers the replies of one login in m_rec and m_unlocks. The account data in them reaches the
// shared state only when the request completes without error, so a failed login publishes no
// half-filled account.
class KcLoginTrans : public CTransaction {
public:
    // Copies the login inputs now, because another KcApiLogin may change the shared ones while
    // this request is still queued.
    KcLoginTrans(const uint8_t token[16]) : CTransaction(TRANS_TYPE_LOGIN, KC_PROTOCOL_AUTH) {
        KcAccountState& st = IKcAccount();
        KcLoginClientGetUserId(m_userId);
        std::memcpy(m_token, token, sizeof(m_token));
        m_noCharacterGiven = st.noCharacterGiven;
        StrCopy(m_rec.characterName, st.loginName, NET_CHARACTER_NAME_CHARS);
    }
    // Covers a request that is destroyed before it was sent; after a send the token is already
    // wiped.
    ~KcLoginTrans() override { MemWipe(m_token, sizeof(m_token)); }

    uint32_t Connect() override {
        IoAddr cached = {};
        bool haveCached = KcAuthCmdGetCachedAddress(&cached);
        if (KcConnLookupAuth(KC_CONN_LOOKUP_AUTH, haveCached ? &cached : nullptr))
            KcAuthCmdForgetOpen();
        // The step counts as started whatever the lookup returned.
        return 1;
    }

    // The order matters: the message goes out first, then the old account's data is cleared, so
    // replies land in an empty state. The reset also puts the account-data status back to
    // NET_PENDING until the new blob arrives.
    void Send() override {
        StrCopy(m_rec.accountName, IKcAccount().loginEmail, NET_ACCOUNT_NAME_CHARS);
        KcAuthCmdSendLogin(m_transId, m_userId, m_token, m_rec.characterName);
        MemWipe(m_token, sizeof(m_token));
        KcApiAccountReset();
        IKcAccount().characters.Clear(); // the list of this account arrives next
        // From here the type word carries a category bit as well, so comparisons must mask it with
        // TRANS_TYPE_MASK.
        m_type |= TRANS_FLAG_STATUS;
    }

    // The value that comes with the game address is the territory, which completion copies to both
    // territory fields.
    void OnAddress(const IoAddr* addr, uint32_t value) override {
        m_rec.gameAddr = *addr;
        m_rec.territory = int32_t(value);
    }

    void Complete() override {
        if (m_error == NET_ERROR_CANCELLED)
            KcConnCancel(KC_PROTOCOL_AUTH);
        m_rec.error = m_error;
        if (!m_error) {
            KcAccountState& st = IKcAccount();
            st.accountTerritory = m_rec.territory;
            st.territory = m_rec.territory;
            std::memcpy(st.accountId, m_rec.accountId, 16);
            std::memcpy(st.currentId, m_rec.characterId, 16);
            // Must come before IKcAccountSetAccess below, which widens the flags according to this
            // kind.
            st.accountKind = m_rec.accountKind;
            st.renameCount = m_rec.renameCount;
            IKcAccountSetUnlocks(m_unlocks, m_unlockBytes);
            IKcAccountSetAccess(m_rec.accessA, m_rec.accessB);
            StrCopy(st.accountName, m_rec.accountName, NET_ACCOUNT_NAME_CHARS);
            StrCopy(st.currentName, m_rec.characterName, NET_CHARACTER_NAME_CHARS);
            // A reply without a character name makes the first listed character current; with an
            // empty list the name stays empty.
            if (!st.currentName[0] && st.characters.Count())
                StrCopy(st.currentName, st.characters[0].name, NET_CHARACTER_NAME_CHARS);
            if (m_noCharacterGiven)
                KcAuthCmdSendFriendStatus(1);
        }
        // Posted after the state is written, so a handler that calls the getters finds the new
        // account. On an error the record still carries whatever replies had arrived.
        KcApiPost(NET_EVENT_LOGIN, &m_rec, sizeof(m_rec));
    }

    NetLoginRecord m_rec = {};
    uint8_t m_userId[16] = {};
    uint8_t m_token[16] = {};
    uint8_t m_unlocks[KC_ACCOUNT_UNLOCK_MAX * 4] = {};
    uint32_t m_unlockBytes = 0;
    bool m_noCharacterGiven = false;
};

// Null when the id is unknown, belongs to another request type or is not waiting for a reply. The
// cast relies on every request of TRANS_TYPE_LOGIN being a KcLoginTrans.
KcLoginTrans* IKcAccountWaitingLogin(uint32_t transId) {
    return static_cast<KcLoginTrans*>(KcApiTransFindWaiting(transId, TRANS_TYPE_LOGIN));
}

// Unpacked server messages (blocks dense, texts and arrays at their full size).
struct KcAccountMsgSummary {
    uint32_t id;
    uint32_t transId;
    uint8_t characterId[16];
    uint32_t word;
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint32_t summaryBytes;
    uint8_t summary[NET_CHARACTER_SUMMARY_MAX];
};
static_assert(sizeof(KcAccountMsgSummary) == 136);

struct KcAccountMsgReply {
    uint32_t id;
    uint32_t transId;
    uint32_t accountKind;
    uint32_t replyWord;
    uint8_t accessA[8];
    uint8_t accessB[8];
    uint8_t accountId[16];
    uint8_t characterId[16];
    uint32_t word;
    uint32_t unlockBytes;
    uint8_t unlocks[200];
    uint32_t replyByte;
    uint32_t renameCount;
};
// Four words, two 8-byte flags and two 16-byte ids make 64 bytes; two words, 200 bytes of unlocks
// and two more words bring it to 280. A change here breaks the copy from the unpacked message.
static_assert(sizeof(KcAccountMsgReply) == 280);

struct KcAccountMsgData {
    uint32_t id;
    uint32_t transId;
    uint32_t bytes;
    uint8_t data[NET_AUTH_DATA_MAX];
};

struct KcAccountMsgAccess {
    uint32_t id;
    uint32_t word;
    // Byte arrays keep the struct's alignment at 4. With 8-byte integers the size would round up
    // from 228 to 232, and copying sizeof bytes would read past the message.
    uint8_t accessA[8];
    uint8_t accessB[8];
    uint32_t unlockBytes;
    uint8_t unlocks[200];
};
static_assert(sizeof(KcAccountMsgAccess) == 228);

struct KcAccountMsgWords {
    uint32_t id;
    uint32_t transId;
    uint32_t words[3];
};

struct KcAccountMsgExtra {
    uint32_t id;
    uint32_t transId;
    uint8_t data[12];
};

} // namespace

// ---- Server messages ----

uint32_t KcAuthRecvCharacterSummary(const void* msg, void*) {
    KcAccountMsgSummary m;
    std::memcpy(&m, msg, sizeof(m));
    if (!IKcAccountWaitingLogin(m.transId))
        return 1;
    // The name is used as a terminated string below, so the last unit is forced to zero before the
    // lookup.
    m.name[NET_CHARACTER_NAME_CHARS - 1] = 0;
    NetCharacterSummary* summary = KcApiAccountFindOrAddSummary(m.name);
    summary->deletion = 0;
    // Only the stated length is limited; the whole fixed-size array is copied, so bytes past
    // summaryBytes carry no meaning.
    summary->summaryBytes = std::min(m.summaryBytes, NET_CHARACTER_SUMMARY_MAX);
    std::memcpy(summary->id, m.characterId, 16);
    std::memcpy(summary->summary, m.summary, sizeof(summary->summary));
    summary->word = m.word;
    return 1;
}

// One message answers two requests. If the id belongs to a waiting login, the values go into its
// record; otherwise it is passed on as the reply to a character selection. Neither path here ends
// the login, which KcAuthRecvLoginWords does.
void KcApiAccountOnLoginReply(const void* msg) {
    KcAccountMsgReply m;
    std::memcpy(&m, msg, sizeof(m));
    if (KcLoginTrans* login = IKcAccountWaitingLogin(m.transId)) {
        NetLoginRecord& rec = login->m_rec;
        rec.accountKind = m.accountKind;
        rec.replyWord = m.replyWord;
        std::memcpy(&rec.accessA, m.accessA, 8);
        std::memcpy(&rec.accessB, m.accessB, 8);
        std::memcpy(rec.accountId, m.accountId, 16);
        std::memcpy(rec.characterId, m.characterId, 16);
        // Limited to 200 bytes before the copy, so a larger stated length cannot run past either
        // array.
        login->m_unlockBytes = std::min<uint32_t>(m.unlockBytes, sizeof(login->m_unlocks));
        std::memcpy(login->m_unlocks, m.unlocks, login->m_unlockBytes);
        rec.replyByte = m.replyByte;
        rec.renameCount = m.renameCount;
        return;
    }
    KcApiCharOnSelectReply(m.transId, m.characterId);
}

uint32_t KcAuthRecvLoginStatus(const void* msg, void*) {
    KcAccountMsgWords m;
    // Only the id, the transaction id and the first word are copied, 12 bytes in all; words[1] and
    // words[2] stay unset and must not be read here.
    std::memcpy(&m, msg, 12);
    KcLoginTrans* login = IKcAccountWaitingLogin(m.transId);
    if (!login)
        return 1;
    login->m_rec.loginStatus = m.words[0];
    // Unlike the rest of the replies, the status is published at once and has its own event, so it
    // is visible before the login completes.
    IKcAccount().loginStatus = m.words[0];
    KcApiPost(NET_EVENT_LOGIN_STATUS, &m.words[0], 4);
    return 1;
}

uint32_t KcAuthRecvAccountData(const void* msg, void*) {
    const auto* m = static_cast<const KcAccountMsgData*>(msg);
    if (!IKcAccountWaitingLogin(m->transId))
        return 1;
    // The length is limited first because KcApiAuthDataSet asserts on a larger one. Status 0 ends
    // the pending state.
    KcApiAuthDataSet(m->data, std::min(m->bytes, NET_AUTH_DATA_MAX), 0);
    return 1;
}

// Carries no transaction id and applies to the current account at any time, widening with the kind
// from the last successful login. The event has no data; receivers read the new values through the
// getters.
uint32_t KcAuthRecvAccessFlags(const void* msg, void*) {
    KcAccountMsgAccess m;
    std::memcpy(&m, msg, sizeof(m));
    uint64_t a, b;
    std::memcpy(&a, m.accessA, 8);
    std::memcpy(&b, m.accessB, 8);
    IKcAccountSetAccess(a, b);
    IKcAccountSetUnlocks(m.unlocks, std::min<uint32_t>(m.unlockBytes, sizeof(m.unlocks)));
    KcApiPost(NET_EVENT_ACCESS_CHANGED, nullptr, 0);
    return 1;
}

// The closing message of a request: words[2] is its error, 0 for success. It completes any waiting
// request with the id, not just a login, but the first two words are kept only for a login.
uint32_t KcAuthRecvLoginWords(const void* msg, void*) {
    KcAccountMsgWords m;
    std::memcpy(&m, msg, sizeof(m));
    CTransaction* trans = KcApiTransFind(m.transId);
    if (!trans || trans->m_state != TRANS_STATE_SENT)
        return 1;
    if ((trans->m_type & TRANS_TYPE_MASK) == TRANS_TYPE_LOGIN) {
        auto* login = static_cast<KcLoginTrans*>(trans);
        login->m_rec.extraWords[0] = m.words[0];
        login->m_rec.extraWords[1] = m.words[1];
    }
    // Completing may destroy the request, so the login record is filled before this and trans must
    // not be used after it.
    KcApiTransComplete(m.transId, m.words[2]);
    return 1;
}

// Optional part of a login reply; hasExtra tells the receiver of the event whether the 12 bytes
// were sent.
uint32_t KcAuthRecvLoginExtra(const void* msg, void*) {
    KcAccountMsgExtra m;
    std::memcpy(&m, msg, sizeof(m));
    if (KcLoginTrans* login = IKcAccountWaitingLogin(m.transId)) {
        login->m_rec.hasExtra = 1;
        std::memcpy(login->m_rec.extra, m.data, sizeof(m.data));
    }
    return 1;
}

// ---- Login-client notifications ----

void KcApiAccountOnPortalNotify(uint32_t notification, void*, const KcPortalNotice* notice) {
    KcAccountState& st = IKcAccount();
    // Only the low 16 bits count, taken with sign: 0x002A gives 42, and 0xFFFF gives -1, which is
    // posted as 0xFFFFFFFF.
    int32_t code = int16_t(notice->status);
    switch (notification) {
    case PORTAL_NOTIFY_LOGIN:
        if (!code)
            KcLoginClientListGameAccounts();
        else
            IKcAccountPostPortalFailure(code == 42 ? NET_ERROR_LOGIN_PORTAL_42 : uint32_t(code),
                                        notice);
        return;
    case PORTAL_NOTIFY_VALUE:
        if (!code)
            KcApiPost(NET_EVENT_PORTAL_VALUE, &notice->value, 4);
        else
            IKcAccountPostPortalFailure(uint32_t(code), notice);
        return;
    case PORTAL_NOTIFY_GAME_TOKEN:
        if (!code) {
            // The constructor appends the request to the queue, which owns and destroys it, so the
            // pointer is not kept.
            new KcLoginTrans(notice->token);
            KcApiRunQueue();
        } else {
            LogMsg(LOG_ERROR, "Portal login failure");
            IKcAccountPostPortalFailure(uint32_t(code), notice);
        }
        return;
    case PORTAL_NOTIFY_GAME_ACCOUNTS: {
        uint32_t count = notice->accounts.count;
        const char16_t* first =
            count && notice->accounts.names ? notice->accounts.names[0] : nullptr;
        // Only a single account with a name goes on by itself. One account without a name falls
        // through and is reported like none; with several, the user side can go on through
        // KcApiChooseGameAccount.
        if (count == 1 && first) {
            StrCopy(st.gameAccount, first, NET_ACCOUNT_NAME_CHARS);
            KcLoginClientRequestGameToken(st.gameAccount);
            return;
        }
        NetLoginRecord rec = {};
        if (count > 1) {
            LogMsg(LOG_ERROR, "Too many Kv1 accounts associated with this portal account (n=%u)",
                   count);
            rec.error = NET_ERROR_MANY_GAME_ACCOUNTS;
        } else {
            LogMsg(LOG_ERROR, "No Kv1 account associated with this portal account");
            rec.error = code ? NET_ERROR_NO_GAME_ACCOUNT_CODE : NET_ERROR_NO_GAME_ACCOUNT;
            StrCopy(rec.accountName, st.loginEmail, NET_ACCOUNT_NAME_CHARS);
        }
        rec.portalCode = notice->status;
        std::memcpy(rec.portalDetail, notice->detail, sizeof(rec.portalDetail));
        KcApiPost(NET_EVENT_LOGIN, &rec, sizeof(rec));
        return;
    }
    // Ignored without an event, so it does not end a login under way.
    case 6:
        return;
    default: {
        LogMsg(LOG_ERROR, "Unknown PortalNotify code = %s", IKcAccountNotifyName(notification));
        NetLoginRecord rec = {};
        rec.error = NET_ERROR_LOGIN_NOTIFY;
        KcApiPost(NET_EVENT_LOGIN, &rec, sizeof(rec));
        return;
    }
    }
}

// ---- Login and account ----

void KcApiLogin(const char16_t* email, const char16_t* password, const char16_t* characterName) {
    KcApiCancelMatching(TRANS_CANCEL_LOGIN);
    KcApiRunQueue();
    KcAccountState& st = IKcAccount();
    if (!KcLoginClientIsLoaded()) {
        NetLoginRecord rec = {};
        rec.error = NET_ERROR_NO_LOGIN_CLIENT;
        KcApiPost(NET_EVENT_LOGIN, &rec, sizeof(rec));
        return;
    }
    st.noCharacterGiven = !characterName;
    // The current name may be the destination: copy through a buffer.
    char16_t name[NET_CHARACTER_NAME_CHARS];
    // Without a name the login keeps the current character, which lets a repeated login return to
    // it.
    StrCopy(name, characterName ? characterName : st.currentName, NET_CHARACTER_NAME_CHARS);
    StrCopy(st.loginName, name, NET_CHARACTER_NAME_CHARS);
    // Without both credentials the library login is skipped and only a new token for the
    // remembered game account is requested. The answer arrives through the handler registered by
    // an earlier full login.
    if (!email || !password) {
        KcLoginClientRequestGameToken(st.gameAccount);
        return;
    }
    StrCopy(st.loginEmail, email, NET_ACCOUNT_NAME_CHARS);
    StrCopy(st.currentName, name, NET_CHARACTER_NAME_CHARS);
    // Registered before the login starts, so its first notification already has a receiver.
    KcLoginClientRegisterNotify(KcApiAccountOnPortalNotify, nullptr);
    KcLoginClientLogin(email, password, IKcAccountLanguageCode(st.language));
}

// Resumes a login that stopped because several game accounts were found: it goes on with the token
// request for the chosen one. A null name is stored as empty.
void KcApiChooseGameAccount(const char16_t* name) {
    KcAccountState& st = IKcAccount();
    StrCopy(st.gameAccount, name ? name : u"", NET_ACCOUNT_NAME_CHARS);
    KcLoginClientRequestGameToken(st.gameAccount);
}

void KcApiGetGameAccountList(NetGameAccountList* out) {
    uint8_t record[16] = {};
    KcLoginClientGetGameAccountList(record);
    // Takes the end of the 16-byte record: for a result of N bytes the copy starts at 16 - N. The
    // result type must not grow beyond 16 bytes, or the offset wraps.
    std::memcpy(out, record + sizeof(record) - sizeof(*out), sizeof(*out));
}

uint32_t KcApiLoginSecondaryAuth(const char16_t* text, uint32_t value) {
    return KcLoginClientLoginSecondaryAuth(text, value);
}

// Cancelled requests finish before the state is cleared, so their completion cannot write into the
// emptied account. The auth status is posted after the logout command, so it reports the state
// that follows it.
void KcApiLogout() {
    KcApiCancelMatching(TRANS_CANCEL_LOGOUT);
    KcApiRunQueue();
    KcAuthCmdLogout(0);
    KcApiAccountReset();
    KcApiPostAuthStatus();
    KcAccountState& st = IKcAccount();
    st.characters.Clear();
    st.accessA = st.accessB = st.wideA = st.wideB = 0;
    // The next account's login reply brings its own count.
    st.renameCount = 0;
}

// Shared by the sending of a login and by logging out. It leaves the character list and the access
// flags alone; a caller that wants those gone clears them itself.
void KcApiAccountReset() {
    KcAccountState& st = IKcAccount();
    st.currentName[0] = 0;
    std::memset(st.currentId, 0, sizeof(st.currentId));
    st.unlocks.Clear();
    st.authData.Clear();
    st.authDataStatus = NET_PENDING;
    KcApiAcctReset();
}

void KcApiAccountSetName(const char16_t* name) {
    StrCopy(IKcAccount().accountName, name ? name : u"", NET_ACCOUNT_NAME_CHARS);
}

void KcApiGetAccountName(char16_t* buffer, uint32_t chars) {
    ASSERT_MSG(buffer, "buffer");
    StrCopy(buffer, IKcAccount().accountName, chars);
}

uint32_t KcApiGetAccountKind() {
    return IKcAccount().accountKind;
}

void KcApiGetAccountId(uint8_t id[16]) {
    std::memcpy(id, IKcAccount().accountId, 16);
}

uint32_t KcApiGetRenameCount() {
    return IKcAccount().renameCount;
}

void KcApiAddRenameCount() {
    ++IKcAccount().renameCount;
}

uint64_t KcApiGetAccessFlags(uint32_t widened) {
    return widened ? IKcAccount().wideA : IKcAccount().accessA;
}

uint64_t KcApiGetAccessFlagsEx(uint32_t widened) {
    return widened ? IKcAccount().wideB : IKcAccount().accessB;
}

// The low 16 bits of a word are the type and the high 16 the count: 0x00030007 answers 3 for type
// 7. A type that is not listed gives 0, as does one above 0xFFFF or an empty list.
uint32_t KcApiGetUnlockCount(uint32_t type) {
    const TArray<uint32_t>& unlocks = IKcAccount().unlocks;
    const uint32_t* begin = unlocks.Ptr();
    const uint32_t* end = begin + unlocks.Count();
    const uint32_t* at = std::lower_bound(
        begin, end, type, [](uint32_t word, uint32_t t) { return (word & 0xFFFF) < t; });
    return at != end && (*at & 0xFFFF) == type ? *at >> 16 : 0;
}

int32_t KcApiGetTerritory() {
    return IKcAccount().territory;
}

int32_t KcApiGetAccountTerritory() {
    return IKcAccount().accountTerritory;
}

// Changes only the territory in use; accountTerritory keeps the one the login brought.
void KcApiSetTerritory(int32_t territory) {
    if (territory != NET_TERRITORY_CURRENT)
        IKcAccount().territory = territory;
}

void KcApiSetLanguage(uint32_t language) {
    KcAccountState& st = IKcAccount();
    // An unchanged language stops here too, so it is not sent again.
    if (language > NET_LANGUAGE_LAST || language == st.language)
        return;
    st.language = language;
    KcAuthCmdSetLanguage(language);
    KcAuthCmdSendLanguage(language);
}

uint32_t KcApiGetLanguage() {
    return IKcAccount().language;
}

// The word is -1 whenever the status is not 0, which includes a connection still under way.
int32_t KcApiGetAuthState(int32_t* word) {
    int32_t status = KcAuthCmdGetStatus(nullptr);
    *word = status ? -1 : int32_t(KcAuthCmdGetOpenedWord());
    return status;
}

void KcApiGetMachineId(uint8_t id[16]) {
    ASSERT_MSG(id, "guid");
    KcAuthCmdGetMachineId(id);
}

int32_t KcApiGetConfigStatus() {
    return KcAuthCmdGetConfigStatus();
}

uint32_t KcApiGetLoginStatus() {
    return IKcAccount().loginStatus;
}

void KcApiAccountTestSetLoginStatus(uint32_t status) {
    IKcAccount().loginStatus = status;
}

void KcApiAccountTestSetTerritory(int32_t territory) {
    IKcAccount().accountTerritory = territory;
}

// ---- Character list ----

uint32_t KcApiGetCharacterCount() {
    return IKcAccount().characters.Count();
}

bool KcApiGetCharacterSummaryAt(uint32_t index, NetCharacterSummary* out) {
    const TArray<NetCharacterSummary>& list = IKcAccount().characters;
    if (index >= list.Count()) {
        std::memset(out, 0, sizeof(*out));
        return false;
    }
    *out = list[index];
    return true;
}

// With no match the result stays all zero. The result is cleared before the names are compared, so
// name must not point into it.
void KcApiGetCharacterSummary(const char16_t* name, NetCharacterSummary* out) {
    std::memset(out, 0, sizeof(*out));
    KcAccountState& st = IKcAccount();
    if (!name)
        name = st.currentName;
    for (const NetCharacterSummary& summary : st.characters) {
        if (!StrCmp(summary.name, name, NET_CHARACTER_NAME_CHARS)) {
            *out = summary;
            return;
        }
    }
}

void KcApiGetCurrentCharacter(char16_t name[NET_CHARACTER_NAME_CHARS], uint8_t id[16]) {
    KcAccountState& st = IKcAccount();
    if (name)
        StrCopy(name, st.currentName, NET_CHARACTER_NAME_CHARS);
    if (id)
        std::memcpy(id, st.currentId, 16);
}

// A new entry is zero except for its name. Use the returned pointer only until the list next
// changes, since adding or clearing entries may invalidate it.
NetCharacterSummary* KcApiAccountFindOrAddSummary(const char16_t* name) {
    TArray<NetCharacterSummary>& list = IKcAccount().characters;
    for (NetCharacterSummary& summary : list) {
        if (!StrCmp(summary.name, name, NET_CHARACTER_NAME_CHARS))
            return &summary;
    }
    NetCharacterSummary added = {};
    StrCopy(added.name, name, NET_CHARACTER_NAME_CHARS);
    return &list[list.Add(added)];
}

void KcApiAccountSetCurrent(const char16_t* name, const uint8_t id[16]) {
    KcAccountState& st = IKcAccount();
    if (!name) {
        st.currentName[0] = 0;
        std::memset(st.currentId, 0, sizeof(st.currentId));
        return;
    }
    // The name may be the current name itself, so it is copied out before the destination is
    // written.
    char16_t copy[NET_CHARACTER_NAME_CHARS];
    StrCopy(copy, name, NET_CHARACTER_NAME_CHARS);
    StrCopy(st.currentName, copy, NET_CHARACTER_NAME_CHARS);
    if (id)
        std::memcpy(st.currentId, id, 16);
    else
        std::memset(st.currentId, 0, sizeof(st.currentId));
}

// ---- Account-data blob ----

int32_t KcApiAuthDataGetStatus() {
    return IKcAccount().authDataStatus;
}

void KcApiGetAuthData(TArray<uint8_t>* data) {
    ASSERT_MSG(data, "data");
    KcAccountState& st = IKcAccount();
    // Only the pending state is refused; with an error status the caller gets whatever blob is
    // stored, possibly an empty one.
    ASSERT_MSG(st.authDataStatus != NET_PENDING, "s_authDataError != NET_PENDING");
    data->SetCount(st.authData.Count());
    if (st.authData.Count())
        std::memcpy(data->Ptr(), st.authData.Ptr(), st.authData.Count());
}

// Replaces the whole blob and its status together. With 0 bytes the data pointer is not read and
// may be null.
void KcApiAuthDataSet(const void* data, uint32_t bytes, int32_t status) {
    ASSERT_MSG(bytes <= NET_AUTH_DATA_MAX, "bytes <= NET_AUTH_DATA_MAX");
    KcAccountState& st = IKcAccount();
    st.authData.SetCount(bytes);
    if (bytes)
        std::memcpy(st.authData.Ptr(), data, bytes);
    st.authDataStatus = status;
}

// Changes the status alone and keeps the stored bytes.
void KcApiAuthDataSetStatus(int32_t status) {
    IKcAccount().authDataStatus = status;
}

namespace {
char s_kcAccountEmail[NET_ACCOUNT_EMAIL_BYTES];
} // namespace

// Narrows each unit to one byte: U+00E9 becomes 0xE9, U+0142 becomes '?', and a surrogate pair
// becomes two '?'. Null gives an empty string, and a long address is cut to leave room for the
// terminator.
void KcApiSetAccountEmail(const char16_t* email) {
    uint32_t i = 0;
    for (; email && email[i] && i + 1 < NET_ACCOUNT_EMAIL_BYTES; ++i)
        s_kcAccountEmail[i] = email[i] <= 0xFF ? char(email[i]) : '?';
    s_kcAccountEmail[i] = 0;
}

const char* KcApiGetAccountEmail() {
    return s_kcAccountEmail;
}
