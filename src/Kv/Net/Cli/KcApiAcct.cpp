/*
 * Queues the account and friend requests for the auth connection and turns the server's messages
 * into application events. A request function creates a transaction, fills it and runs the queue;
 * Send then writes the message and Complete posts the event with the error. Some handlers find the
 * transaction by the id in the message and fill its record, while others post an event straight
 * away. Message records pushed by the server collect in one shared list until KcApiAcctReset
 * clears it. Credential hashes stay inside a transaction and are wiped once sent or when it is
 * destroyed.
 */
#include "Kv/Net/Cli/KcApiAcct.h"

#include "Base/Os/OsTime.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcAuthCmdAcct.h"
#include "Kv/Net/Cli/KcAuthRecv.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Net/GameLib/GmCredential.h"
#include "Net/GameLib/GmRandom.h"

namespace {

struct KcAcctState {
    TArray<KcMessageRecord> records;
};

// Allocated on first use and never deleted, so no destructor runs at exit and the reference holds
// even during static destruction.
KcAcctState& IKcAcct() {
    static KcAcctState& state = *new KcAcctState;
    return state;
}

// Null counts as empty text. The credential hashes are made from these lowered copies, so the
// letter case of a typed address does not change the hash.
void IKcAcctLowerCopy(char16_t* dest, uint32_t chars, const char16_t* source) {
    StrLowerCopy(dest, source ? source : u"", chars);
}

void IKcAcctCopy(char16_t* dest, uint32_t chars, const char16_t* source) {
    StrCopy(dest, source ? source : u"", chars);
}

// A new random word for each Send; it goes into the proof and also beside it in the message.
uint32_t IKcAcctSeed() {
    uint32_t seed = 0;
    GmRandomGetBytes(&seed, sizeof(seed));
    return seed;
}

// ---- Account management ----

// E-mail and password changes carry the old credential hash only as a proof against
// this connection's server word; the request keeps hashes, never passwords.
class CKcAcctChangeEmail : public CTransaction {
public:
    CKcAcctChangeEmail() : CTransaction(TRANS_TYPE_CHANGE_EMAIL, KC_PROTOCOL_AUTH) {}
    // Wipes the hashes of a request that is destroyed without having been sent; after Send they
    // are zero already.
    ~CKcAcctChangeEmail() override {
        MemWipe(m_oldHash, sizeof(m_oldHash));
        MemWipe(m_newHash, sizeof(m_newHash));
    }
    void Send() override {
        uint32_t seed = IKcAcctSeed();
        uint8_t proof[GM_CREDENTIAL_BYTES];
        // The proof is made here and not when the request is created, because the server word
        // belongs to the connection that carries the message.
        GmCredentialProof(seed, KcAuthCmdGetServerWord(), m_oldHash, proof);
        // Both texts were lowered when the request was filled, so an address that differs only in
        // case counts as the same. The message then carries an empty address, while the record
        // keeps the full one for the event.
        bool same = !StrCmp(m_record.newEmail, m_record.accountName);
        KcAuthCmdSendChangeEmail(m_transId, seed, proof, m_newHash,
                                 same ? u"" : m_record.newEmail);
        MemWipe(proof, sizeof(proof));
        // From here on the transaction holds no credentials, so Send can do its work only once.
        MemWipe(m_oldHash, sizeof(m_oldHash));
        MemWipe(m_newHash, sizeof(m_newHash));
    }
    void Complete() override {
        m_record.error = m_error;
        // The local account name changes only when the server accepted the change and m_updateFlag
        // is 0. It is set before the event is posted, so a listener that asks for the name gets
        // the new one.
        if (!m_error && !m_updateFlag)
            KcApiAccountSetName(m_record.newEmail);
        KcApiPost(NET_EVENT_CHANGE_EMAIL, &m_record, sizeof(m_record));
    }

    KcChangeEmailRecord m_record = {};
    uint8_t m_oldHash[GM_CREDENTIAL_BYTES] = {};
    uint8_t m_newHash[GM_CREDENTIAL_BYTES] = {};
    // 0 lets Complete take over the new address as the account name; 1 leaves the name as it is.
    // KcApiChangeEmail sets it from the login status.
    uint32_t m_updateFlag = 0;
};

class CKcAcctCreate : public CTransaction {
public:
    CKcAcctCreate() : CTransaction(TRANS_TYPE_CREATE_ACCOUNT, KC_PROTOCOL_AUTH) {}
    ~CKcAcctCreate() override { MemWipe(m_hash, sizeof(m_hash)); }
    // With no earlier credential to prove, the hash itself is sent, without seed or proof.
    void Send() override {
        KcAuthCmdSendCreateAccount(m_transId, m_email, m_hash);
        MemWipe(m_hash, sizeof(m_hash));
    }
    void Complete() override { KcApiPost(NET_EVENT_CREATE_ACCOUNT, &m_error, sizeof(m_error)); }

    char16_t m_email[NET_ACCOUNT_NAME_CHARS] = {};
    uint8_t m_hash[GM_CREDENTIAL_BYTES] = {};
};

class CKcAcctChangePassword : public CTransaction {
public:
    CKcAcctChangePassword() : CTransaction(TRANS_TYPE_CHANGE_PASSWORD, KC_PROTOCOL_AUTH) {}
    ~CKcAcctChangePassword() override {
        MemWipe(m_oldHash, sizeof(m_oldHash));
        MemWipe(m_newHash, sizeof(m_newHash));
    }
    // The old hash leaves only as a proof bound to the seed and the server word; the new hash is
    // sent as it is.
    void Send() override {
        uint32_t seed = IKcAcctSeed();
        uint8_t proof[GM_CREDENTIAL_BYTES];
        GmCredentialProof(seed, KcAuthCmdGetServerWord(), m_oldHash, proof);
        KcAuthCmdSendChangePassword(m_transId, seed, proof, m_newHash);
        MemWipe(proof, sizeof(proof));
        MemWipe(m_oldHash, sizeof(m_oldHash));
        MemWipe(m_newHash, sizeof(m_newHash));
    }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_CHANGE_PASSWORD, &m_record, sizeof(m_record));
    }

    KcAccountNameRecord m_record = {};
    uint8_t m_oldHash[GM_CREDENTIAL_BYTES] = {};
    uint8_t m_newHash[GM_CREDENTIAL_BYTES] = {};
};

class CKcAcctPasswordReset : public CTransaction {
public:
    CKcAcctPasswordReset() : CTransaction(TRANS_TYPE_PASSWORD_RESET, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendPasswordReset(m_transId, m_record.name); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_PASSWORD_RESET, &m_record, sizeof(m_record));
    }

    KcAccountNameRecord m_record = {};
};

// Requests whose record is the error alone.
class CKcAcctSimple : public CTransaction {
public:
    CKcAcctSimple(uint32_t type, uint32_t code) : CTransaction(type, KC_PROTOCOL_AUTH), m_code(code) {}
    void Send() override {
        // The type word can carry flag bits beside the type, so they are masked off before the
        // comparison. A new request type needs a case here as well as its event code in the
        // constructor.
        switch (m_type & TRANS_TYPE_MASK) {
        case TRANS_TYPE_VALIDATION_MAIL:
            KcAuthCmdSendValidationMail(m_transId);
            break;
        case TRANS_TYPE_AUTH_CODE:
            KcAuthCmdSendAuthCode(m_transId, m_authCode);
            break;
        default:
            ASSERT_NO_VALID_CASE(m_type);
        }
    }
    void Complete() override { KcApiPost(m_code, &m_error, sizeof(m_error)); }

    // The event that Complete posts, given by the creator because one class serves several
    // requests.
    uint32_t m_code;
    // Filled for TRANS_TYPE_AUTH_CODE only; it stays empty for the validation mail.
    char16_t m_authCode[KC_AUTH_CODE_CHARS] = {};
};

class CKcAcctContent : public CTransaction {
public:
    CKcAcctContent() : CTransaction(TRANS_TYPE_ACCOUNT_CONTENT, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendAccountContent(m_transId); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_ACCOUNT_CONTENT, &m_record, sizeof(m_record));
    }

    KcAccountContentRecord m_record = {};
};

class CKcAcctSaveData : public CTransaction {
public:
    // Takes a copy, so the caller's buffer need not outlive the call. At most NET_AUTH_DATA_MAX
    // (2048) bytes fit; data may be null only when bytes is 0.
    CKcAcctSaveData(uint32_t bytes, const void* data)
        : CTransaction(TRANS_TYPE_SAVE_AUTH_DATA, KC_PROTOCOL_AUTH), m_bytes(bytes) {
        ASSERT_MSG(bytes <= sizeof(m_authData), "bytes <= sizeof(trans->m_authData)");
        MemCopy(m_authData, data, bytes);
    }
    void Send() override {
        KcAuthCmdSendAuthDataStart(m_transId, m_bytes);
        uint32_t at = 0;
        // The end test comes after the send, so an empty blob still sends one chunk of 0 bytes.
        // 1200 bytes go out as 512, 512 and 176; 1024 bytes go out as two chunks with no empty one
        // behind them.
        for (;;) {
            uint32_t chunk = m_bytes - at;
            if (chunk > KC_AUTH_DATA_CHUNK_BYTES)
                chunk = KC_AUTH_DATA_CHUNK_BYTES;
            KcAuthCmdSendAuthDataChunk(m_transId, chunk, m_authData + at);
            at += chunk;
            if (at == m_bytes)
                break;
        }
    }
    void Complete() override {
        // A logout or new login since the upload began forgot the blob: the late
        // result must not make it count as delivered again.
        if (KcApiAuthDataGetStatus() != NET_PENDING)
            KcApiAuthDataSetStatus(int32_t(m_error));
        KcApiPost(NET_EVENT_AUTH_DATA_SAVED, &m_error, sizeof(m_error));
    }

    uint32_t m_bytes;
    // Not cleared on construction: only the first m_bytes bytes hold data.
    uint8_t m_authData[NET_AUTH_DATA_MAX];
};

// ---- Friends ----

class CKcAcctFriend : public CTransaction {
public:
    CKcAcctFriend() : CTransaction(TRANS_TYPE_FRIEND_UPDATE, KC_PROTOCOL_AUTH) {}
    // The by-name form sends both character names and no id; the other form sends the id and no
    // name.
    void Send() override {
        if (m_byName)
            KcAuthCmdSendFriendAdd(m_transId, m_record.newState, m_record.characterName,
                                   m_record.friendName);
        else
            KcAuthCmdSendFriendUpdate(m_transId, m_record.newState, m_record.friendId);
    }
    // A name from the server replaces the requested one in the event. Empty or null text leaves
    // the requested name standing.
    void OnText(const char16_t* text) override {
        if (text && *text)
            IKcAcctCopy(m_record.friendName, NET_CHARACTER_NAME_CHARS, text);
    }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_FRIEND_UPDATE, &m_record, sizeof(m_record));
    }

    KcFriendUpdateRecord m_record = {};
    bool m_byName = false;
};

class CKcAcctFriendInfo : public CTransaction {
public:
    CKcAcctFriendInfo() : CTransaction(TRANS_TYPE_FRIEND_INFO, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendFriendInfo(m_transId, m_record.friendId, m_record.name); }
    // Here the text replaces the name in any case: null or empty text leaves the event with an
    // empty name.
    void OnText(const char16_t* text) override {
        IKcAcctCopy(m_record.name, NET_CHARACTER_NAME_CHARS, text);
    }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_FRIEND_INFO, &m_record, sizeof(m_record));
    }

    KcFriendInfoRecord m_record = {};
};

// The value arrives through KcAuthRecvStatusOverride; without that message the event carries 0.
class CKcAcctStatusOverride : public CTransaction {
public:
    CKcAcctStatusOverride() : CTransaction(TRANS_TYPE_STATUS_OVERRIDE, KC_PROTOCOL_AUTH) {}
    void Send() override { KcAuthCmdSendStatusOverride(m_transId); }
    void Complete() override {
        m_record.error = m_error;
        KcApiPost(NET_EVENT_STATUS_OVERRIDE, &m_record, sizeof(m_record));
    }

    KcStatusOverrideRecord m_record = {};
};

// ---- Received messages (unpacked: word 0 the id, texts as full arrays) ----

struct KcAcctMsgFriendUpdate {
    uint32_t id;
    uint32_t transId;
    uint32_t word;
    uint8_t friendId[16];
    char16_t name[20];
};
// The handlers read these structs straight from the message memory, so field order and size must
// match what the message layer unpacks. Here that is three words, 16 id bytes and 20 two-byte
// characters: 12 + 16 + 40 = 68.
static_assert(sizeof(KcAcctMsgFriendUpdate) == 68);

struct KcAcctMsgFriendStatus {
    uint32_t id;
    uint32_t word;
    uint8_t friendId[16];
    char16_t first[20];
    char16_t second[20];
};
static_assert(sizeof(KcAcctMsgFriendStatus) == 104);

struct KcAcctMsgWhisper {
    uint32_t id;
    uint32_t word;
    char16_t name[20];
    char16_t text[256];
};
static_assert(sizeof(KcAcctMsgWhisper) == 560);

struct KcAcctMsgServerText {
    uint32_t id;
    uint32_t wordA;
    uint32_t wordB;
    char16_t textA[256];
    char16_t textB[256];
};
static_assert(sizeof(KcAcctMsgServerText) == 1036);

struct KcAcctMsgContent {
    uint32_t id;
    uint32_t transId;
    uint32_t word;
    // The number of valid bytes in data, not of entries; the handler divides it by 4.
    uint32_t bytes;
    uint8_t data[32];
};
static_assert(sizeof(KcAcctMsgContent) == 48);

struct KcAcctMsgRecord {
    uint32_t id;
    uint32_t word;
    uint32_t dayMinute;
    uint32_t key[4];
    char16_t firstName[20];
    char16_t secondName[20];
    char16_t text[256];
};
static_assert(sizeof(KcAcctMsgRecord) == 620);

struct KcAcctMsgWords {
    uint32_t id;
    uint32_t transId;
    uint32_t value;
};

struct KcAcctMsgWord {
    uint32_t id;
    uint32_t word;
};

struct KcAcctMsgFriendNotice {
    uint32_t id;
    uint32_t word;
    uint32_t half; // the u16 and the two bytes each fill a 32-bit slot
    uint32_t byteA;
    uint32_t byteB;
    char16_t name[20];
};
static_assert(sizeof(KcAcctMsgFriendNotice) == 60);

// A plain cast without copy or check: T must be the layout of the message the handler is
// registered for.
template <class T> const T* IKcAcctMsg(const void* msg) {
    return static_cast<const T*>(msg);
}

// Appends without looking for an equal key. KcApiGetMessageRecord takes the first match, so of two
// records with one key the earlier is found.
void IKcAcctAppendRecord(const KcAcctMsgRecord* m) {
    KcMessageRecord record = {};
    MemCopy(record.key, m->key, sizeof(record.key));
    record.word = m->word;
    IKcAcctCopy(record.firstName, 20, m->firstName);
    IKcAcctCopy(record.secondName, 20, m->secondName);
    record.time = OsTimeFromDayMinute(m->dayMinute);
    IKcAcctCopy(record.text, 256, m->text);
    IKcAcct().records.Add(record);
}

uint32_t IKcAcctPostFriendNotice(const void* msg, uint32_t code) {
    const auto* m = IKcAcctMsg<KcAcctMsgFriendNotice>(msg);
    KcFriendNoticeRecord record = {};
    IKcAcctCopy(record.name, 20, m->name);
    record.word = m->word;
    // The masks cut each 32-bit slot back to the width of its value, so a slot of 0x105 gives the
    // byte 5.
    record.byteA = m->byteA & 0xFF;
    record.byteB = m->byteB & 0xFF;
    record.half = m->half & 0xFFFF;
    KcApiPost(code, &record, sizeof(record));
    return 1;
}

} // namespace

// ---- Requests ----

void KcApiChangeEmail(const char16_t* newEmail, const char16_t* password) {
    auto* trans = new CKcAcctChangeEmail;
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    KcApiGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    IKcAcctLowerCopy(trans->m_record.accountName, NET_ACCOUNT_NAME_CHARS, account);
    IKcAcctLowerCopy(trans->m_record.newEmail, NET_ACCOUNT_NAME_CHARS, newEmail);
    const char16_t* pw = password ? password : u"";
    // The hash covers the address as well as the password, so a new address needs a new hash
    // although the password stays the same.
    GmCredentialHash(trans->m_record.accountName, pw, trans->m_oldHash);
    GmCredentialHash(trans->m_record.newEmail, pw, trans->m_newHash);
    uint32_t status = KcApiGetLoginStatus();
    // The condition groups as (status == 2 || status == 3) ? 0 : 1, so status 2 or 3 gives 0 and
    // any other status gives 1.
    trans->m_updateFlag = status == 2 || status == 3 ? 0 : 1;
    KcApiRunQueue();
}

void KcApiCreateAccount(const char16_t* email, const char16_t* password) {
    auto* trans = new CKcAcctCreate;
    IKcAcctLowerCopy(trans->m_email, NET_ACCOUNT_NAME_CHARS, email);
    // Hashes the stored copy and not the argument, so the hash and the address in the message come
    // from the same text.
    GmCredentialHash(trans->m_email, password ? password : u"", trans->m_hash);
    KcApiRunQueue();
}

void KcApiChangePassword(const char16_t* oldPassword, const char16_t* newPassword) {
    auto* trans = new CKcAcctChangePassword;
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    KcApiGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    IKcAcctLowerCopy(trans->m_record.name, NET_ACCOUNT_NAME_CHARS, account);
    GmCredentialHash(trans->m_record.name, oldPassword ? oldPassword : u"", trans->m_oldHash);
    GmCredentialHash(trans->m_record.name, newPassword ? newPassword : u"", trans->m_newHash);
    KcApiRunQueue();
}

void KcApiRequestPasswordReset(const char16_t* email) {
    auto* trans = new CKcAcctPasswordReset;
    IKcAcctLowerCopy(trans->m_record.name, NET_ACCOUNT_NAME_CHARS, email);
    KcApiRunQueue();
}

void KcApiRequestValidationMail() {
    // The pointer is not kept: construction itself hands the transaction to the queue that the
    // next call runs.
    new CKcAcctSimple(TRANS_TYPE_VALIDATION_MAIL, NET_EVENT_EMAIL_VALIDATION);
    KcApiRunQueue();
}

void KcApiRequestAccountContent() {
    new CKcAcctContent;
    KcApiRunQueue();
}

bool KcApiSaveAuthData(uint32_t bytes, const void* data) {
    ASSERT_MSG(data || !bytes, "data");
    int32_t status = KcApiAuthDataGetStatus();
    // Only status 0 allows the shortcut for unchanged data. After a failed upload the status is
    // its error, so saving the same bytes again sends them again.
    if (status == 0) {
        TArray<uint8_t> stored;
        KcApiGetAuthData(&stored);
        // The sizes are compared first, and two empty blobs match without a byte comparison, so
        // data may be null then.
        if (stored.Count() == bytes && (!bytes || !MemCmp(stored.Ptr(), data, bytes)))
            return true;
    }
    if (status == NET_PENDING)
        return false;
    new CKcAcctSaveData(bytes, data);
    // The local blob changes at once, but the status stays until Complete sets the result. With
    // status 0, a second save of the same bytes during the upload therefore returns true without
    // another request.
    KcApiAuthDataSet(data, bytes, status);
    KcApiRunQueue();
    return true;
}

void KcApiFriendAddByName(const char16_t* characterName, const char16_t* friendName,
                          uint32_t newState) {
    auto* trans = new CKcAcctFriend;
    trans->m_byName = true;
    trans->m_record.newState = newState;
    IKcAcctCopy(trans->m_record.characterName, NET_CHARACTER_NAME_CHARS, characterName);
    IKcAcctCopy(trans->m_record.friendName, NET_CHARACTER_NAME_CHARS, friendName);
    KcApiRunQueue();
}

void KcApiFriendUpdate(const uint8_t friendId[16], const char16_t* friendName, uint32_t newState) {
    ASSERT(friendId);
    auto* trans = new CKcAcctFriend;
    trans->m_record.newState = newState;
    MemCopy(trans->m_record.friendId, friendId, 16);
    // The name is not sent in this form; it is there for the event, unless the server supplies
    // another.
    IKcAcctCopy(trans->m_record.friendName, NET_CHARACTER_NAME_CHARS, friendName);
    KcApiRunQueue();
}

void KcApiRequestFriendInfo(const uint8_t friendId[16], const char16_t* name) {
    ASSERT(friendId);
    auto* trans = new CKcAcctFriendInfo;
    MemCopy(trans->m_record.friendId, friendId, 16);
    IKcAcctCopy(trans->m_record.name, NET_CHARACTER_NAME_CHARS, name);
    KcApiRunQueue();
}

void KcApiSetFriendStatus(uint32_t status) {
    KcAuthCmdSendFriendStatus(status);
}

void KcApiRequestStatusOverride() {
    new CKcAcctStatusOverride;
    KcApiRunQueue();
}

// Searches in order of arrival and hands out a copy, which stays valid after the list is cleared.
// On false, out is untouched.
bool KcApiGetMessageRecord(const uint32_t key[4], KcMessageRecord* out) {
    ASSERT(key);
    ASSERT(out);
    for (const KcMessageRecord& record : IKcAcct().records) {
        if (!MemCmp(record.key, key, sizeof(record.key))) {
            *out = record;
            return true;
        }
    }
    return false;
}

void KcApiSendAuthCode(const char16_t* code) {
    auto* trans = new CKcAcctSimple(TRANS_TYPE_AUTH_CODE, NET_EVENT_AUTH_CODE);
    IKcAcctCopy(trans->m_authCode, KC_AUTH_CODE_CHARS, code);
    KcApiRunQueue();
}

void KcApiAcceptEula(uint8_t version) {
    KcAuthCmdSendAcceptEula(version);
}

void KcApiSendChatText(const char16_t* text) {
    KcAuthCmdSendChatText(text);
}

void KcApiAcctReset() {
    IKcAcct().records.Clear();
}

// ---- Handlers ----

uint32_t KcAuthRecvFriendUpdate(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgFriendUpdate>(msg);
    CTransaction* trans = KcApiTransFind(m->transId);
    // A message for an unknown transaction, or one not in the sent state, is dropped without an
    // event.
    if (!trans || trans->m_state != TRANS_STATE_SENT)
        return 1;
    // A separate record is posted, with error 0 and an empty characterName. The transaction's own
    // record and state are not touched, so its Complete still posts an event of its own.
    KcFriendUpdateRecord record = {};
    record.newState = m->word;
    MemCopy(record.friendId, m->friendId, 16);
    IKcAcctCopy(record.friendName, NET_CHARACTER_NAME_CHARS, m->name);
    KcApiPost(NET_EVENT_FRIEND_UPDATE, &record, sizeof(record));
    return 1;
}

uint32_t KcAuthRecvFriendStatus(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgFriendStatus>(msg);
    KcFriendStatusRecord record = {};
    MemCopy(record.id, m->friendId, 16);
    IKcAcctCopy(record.first, 20, m->first);
    IKcAcctCopy(record.second, 20, m->second);
    record.word = m->word;
    KcApiPost(NET_EVENT_FRIEND_STATUS, &record, sizeof(record));
    return 1;
}

uint32_t KcAuthRecvWhisper(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgWhisper>(msg);
    KcWhisperRecord record = {};
    record.word = m->word;
    IKcAcctCopy(record.name, 20, m->name);
    IKcAcctCopy(record.text, 256, m->text);
    // The text starts at byte 44, so 48 adds the terminator and one more character. A text of 5
    // characters posts 58 bytes; one of 255 posts 558, the exact end of the text array.
    uint32_t bytes = 2 * StrLen(record.text) + 48;
    KcApiPost(NET_EVENT_WHISPER, &record, bytes);
    return 1;
}

uint32_t KcAuthRecvServerText(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgServerText>(msg);
    KcServerTextRecord record = {};
    record.wordA = m->wordA;
    record.wordB = m->wordB;
    // The message texts hold 256 characters and the record's arrays 512, so the upper half of each
    // stays zero.
    IKcAcctCopy(record.textA, 256, m->textA);
    IKcAcctCopy(record.textB, 256, m->textB);
    KcApiPost(NET_EVENT_SERVER_TEXT, &record, sizeof(record));
    return 1;
}

uint32_t KcAuthRecvAccountContent(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgContent>(msg);
    // The lookup also matches the type, which is what makes the cast to CKcAcctContent valid.
    auto* trans =
        static_cast<CKcAcctContent*>(KcApiTransFindWaiting(m->transId, TRANS_TYPE_ACCOUNT_CONTENT));
    if (!trans)
        return 1;
    KcAccountContentRecord& record = trans->m_record;
    record.word = m->word;
    // The message layer keeps the count within the 32-byte field.
    record.count = m->bytes / 4;
    // Each entry takes 4 bytes, so 12 bytes give 3 entries, and the full 32 bytes give the 8 the
    // record has room for.
    for (uint32_t i = 0; i < record.count && i < KC_ACCOUNT_CONTENT_MAX; ++i) {
        // Splits the word in memory order: on a little-endian machine 0x00020001 becomes the entry
        // 1, 2.
        uint16_t halves[2];
        MemCopy(halves, m->data + 4 * i, 4);
        record.entries[i][0] = halves[0];
        record.entries[i][1] = halves[1];
    }
    // Set after the record is filled, since Complete posts that record.
    trans->m_state = TRANS_STATE_DONE;
    return 1;
}

uint32_t KcAuthRecvMessageRecord(const void* msg, void*) {
    IKcAcctAppendRecord(IKcAcctMsg<KcAcctMsgRecord>(msg));
    return 1;
}

uint32_t KcAuthRecvMessageAdded(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgRecord>(msg);
    // Stored before the event is posted: the event carries only the 16-byte key, with which the
    // listener fetches the record through KcApiGetMessageRecord.
    IKcAcctAppendRecord(m);
    KcApiPost(NET_EVENT_MESSAGE_ADDED, m->key, sizeof(m->key));
    return 1;
}

uint32_t KcAuthRecvMessagesDone(const void* msg, void*) {
    uint32_t word = IKcAcctMsg<KcAcctMsgWord>(msg)->word;
    // A nonzero word is reported as a server text with wordA set and both texts empty. With word 0
    // the number of stored records is posted, and an empty list posts nothing.
    if (word) {
        KcServerTextRecord record = {};
        record.wordA = word;
        KcApiPost(NET_EVENT_SERVER_TEXT, &record, sizeof(record));
    } else if (uint32_t count = IKcAcct().records.Count()) {
        KcApiPost(NET_EVENT_MESSAGES_DONE, &count, sizeof(count));
    }
    return 1;
}

uint32_t KcAuthRecvFriendNoticeA(const void* msg, void*) {
    return IKcAcctPostFriendNotice(msg, NET_EVENT_FRIEND_NOTICE_A);
}

uint32_t KcAuthRecvFriendNoticeB(const void* msg, void*) {
    return IKcAcctPostFriendNotice(msg, NET_EVENT_FRIEND_NOTICE_B);
}

uint32_t KcAuthRecvStatusOverride(const void* msg, void*) {
    const auto* m = IKcAcctMsg<KcAcctMsgWords>(msg);
    auto* trans = static_cast<CKcAcctStatusOverride*>(
        KcApiTransFindWaiting(m->transId, TRANS_TYPE_STATUS_OVERRIDE));
    // Only the value is stored; unlike the account content handler, this one does not mark the
    // transaction done.
    if (trans)
        trans->m_record.value = m->value;
    return 1;
}
