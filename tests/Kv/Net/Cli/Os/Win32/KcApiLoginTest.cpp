// The login, character and map requests end to end: a stand-in login-client library
// hands out the game token, msgpeer answers as the auth server, and the tests read
// what went over the wire, the posted records and the account state.
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcLoginClient.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using kc_auth_test::KcAuthWords;
using kc_test::AppEvent;

// Unpacked messages, field by field.
class KcLoginMsg {
public:
    // The id goes in as the first word, so Word(msg, 0) finds it again in the tests' comparisons.
    explicit KcLoginMsg(uint32_t id) { U32(id); }
    KcLoginMsg& U32(uint32_t v) { return Raw(&v, 4); }
    // Appends the bytes as they lie in memory without any padding, so the caller's fields follow
    // each other exactly as listed.
    KcLoginMsg& Raw(const void* data, size_t bytes) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return *this;
    }
    KcLoginMsg& Fill(uint8_t value, size_t bytes) {
        m_bytes.insert(m_bytes.end(), bytes, value);
        return *this;
    }
    KcLoginMsg& Text(const char16_t* text, size_t chars) {
        // The field has a fixed width whatever the text. At most chars - 1 characters are copied,
        // so a terminator is left: "Alpha" in 20 characters gives 5 letters and 15 zeros, 40
        // bytes.
        std::vector<char16_t> buffer(chars, 0);
        for (size_t i = 0; text[i] && i + 1 < chars; ++i)
            buffer[i] = text[i];
        return Raw(buffer.data(), chars * 2);
    }
    // A counted array of bytes with room for max.
    KcLoginMsg& Array(const std::vector<uint8_t>& data, size_t max) {
        U32(uint32_t(data.size()));
        Raw(data.data(), data.size());
        // The unused room is sent as zeros, so the fields behind the array keep their place. Three
        // bytes with max 64 take 4 + 3 + 61 = 68. The data must fit in max, because the
        // subtraction is unsigned.
        return Fill(0, max - data.size());
    }
    // Lets a finished chain be returned or passed where plain bytes are wanted; the bytes are
    // copied.
    operator std::vector<uint8_t>() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// One listed character. The id byte fills all 16 bytes of the id and also starts the 3-byte
// summary, so a test can tell by one byte which character it got.
std::vector<uint8_t> KcLoginSummary(uint32_t transId, uint8_t idByte, const char16_t* name,
                                    uint32_t word) {
    return KcLoginMsg(7)
        .U32(transId)
        .Fill(idByte, 16)
        .U32(word)
        .Text(name, 20)
        .Array({idByte, 2, 3}, 64);
}

// The login reply: kind 5, reply word 77, access A with the all-access bit, the ids,
// unlock words {5:2, 1:7}, byte 9, rename count 4.
std::vector<uint8_t> KcLoginReply(uint32_t transId, uint8_t characterIdByte) {
    uint64_t accessA = (uint64_t(1) << 62) | 0x100;
    uint64_t accessB = 0x8;
    // An unlock word holds the index in its low half and the count in its high half: 5 | (2 << 16)
    // is two of index 5.
    std::vector<uint8_t> unlocks = KcAuthWords({5 | (2 << 16), 1 | (7 << 16)});
    return KcLoginMsg(17)
        .U32(transId)
        .U32(5)
        .U32(77)
        .Raw(&accessA, 8)
        .Raw(&accessB, 8)
        .Fill(0xAC, 16)
        .Fill(characterIdByte, 16)
        .U32(0)
        .Array(unlocks, 200)
        .U32(9)
        .U32(4);
}

// The same message ends logins, character selections and some map changes. The value is the
// territory in a login, and a nonzero error refuses the request.
std::vector<uint8_t> KcLoginAddress(uint32_t transId, uint32_t value, uint16_t port,
                                    uint32_t error) {
    IoAddr addr = {};
    addr.family = IOADDR_FAMILY_INET;
    addr.port = port;
    // Loopback in network byte order: on a little-endian machine the bytes in memory read 7F 00 00
    // 01.
    addr.addr = 0x0100007F;
    return KcLoginMsg(8).U32(transId).U32(value).Raw(&addr, sizeof(addr)).U32(error);
}

struct KcLoginLib {
    KcPortalNotifyProc proc = nullptr;
};
KcLoginLib& KcLoginL() {
    static KcLoginLib lib;
    return lib;
}
void KcLoginLibNop(uint32_t) {}
void KcLoginLibNopWith(uint32_t, uint32_t, const IoAddr*, uint32_t, const char16_t*) {}
void KcLoginLibNop0() {}
void KcLoginLibRegister(KcPortalNotifyProc proc, void*) {
    KcLoginL().proc = proc;
}
// Does nothing, so a login hangs here until the test itself delivers the game token through the
// notify proc.
void KcLoginLibLogin(const char16_t*, const char16_t*, const char16_t*) {}
uint32_t KcLoginLibSecondary(const char16_t*, uint32_t) {
    return 0;
}
// A fixed pattern, so the login message can be checked for the id at byte 8.
void KcLoginLibUserId(uint8_t id[16]) {
    std::memset(id, 0x5A, 16);
}
void KcLoginLibList(const char16_t*) {}
void KcLoginLibToken(const char16_t*, const char16_t*) {}
void KcLoginLibAccounts(uint8_t record[16]) {
    std::memset(record, 0, 16);
}
// Filled by position, so the order must follow the members of KcPortalApi. Slots with the same
// signature can be swapped without the compiler noticing.
const KcPortalApi kKcLoginLibApi = {KcLoginLibNop,       KcLoginLibNopWith,  KcLoginLibNop0,
                                    KcLoginLibNop0,      KcLoginLibRegister, KcLoginLibLogin,
                                    KcLoginLibSecondary, KcLoginLibUserId,   KcLoginLibList,
                                    KcLoginLibToken,     KcLoginLibNop0,     KcLoginLibAccounts};

// SetUp leaves the counter one below this, and the login is the first request of each test. Later
// requests count on from 102.
constexpr uint32_t KC_LOGIN_TRANS = 101; // the login's transaction id

class KcApiLoginTest : public kc_auth_test::KcAuthPeerFixture {
protected:
    void SetUp() override {
        KcAuthPeerFixture::SetUp();
        // Cleared before the bind, so that a notify proc registered from then on is kept and none
        // from an earlier test is left.
        KcLoginL() = {};
        ASSERT_TRUE(KcLoginClientBind(&kKcLoginLibApi, u"stand-in", u""));
        KcApiTestSetTransCounter(KC_LOGIN_TRANS - 1);
        KcApiAccountSetCurrent(nullptr, nullptr); // a login without a name takes the current
    }
    void TearDown() override {
        // The base class goes first, so the library stays bound while it tears down; unloading
        // comes after.
        KcAuthPeerFixture::TearDown();
        KcLoginClientUnload();
    }
    // The server's side of a login: connection opened, then (after message 56) two
    // summaries, the reply, the status word, the account data, message 34 and the
    // address that finishes it.
    static std::vector<MsgPeerStep> LoginScript() {
        std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 9);
        // The opening takes four messages from the client, so the fifth is the login request,
        // message 56. The replies may not start earlier, as they name its transaction.
        script.push_back(MsgPeerStep::Expect(5));
        // The element type of the braced list is deduced, so its entries must all be of one type.
        // That is why the message chains are converted to byte vectors by hand.
        for (std::vector<uint8_t> msg : {
                 KcLoginSummary(KC_LOGIN_TRANS, 0xA1, u"Alpha", 31),
                 KcLoginSummary(KC_LOGIN_TRANS, 0xB2, u"Beta", 32),
                 KcLoginReply(KC_LOGIN_TRANS, 0xA1),
                 std::vector<uint8_t>(KcAuthWords({20, KC_LOGIN_TRANS, 66})),
                 std::vector<uint8_t>(
                     KcLoginMsg(22).U32(KC_LOGIN_TRANS).Array({1, 2, 3, 4, 5}, 2048)),
                 std::vector<uint8_t>(KcLoginMsg(34).U32(KC_LOGIN_TRANS).Fill(0xEE, 12)),
                 KcLoginAddress(KC_LOGIN_TRANS, 3, 9112, 0),
             })
            script.push_back(MsgPeerStep::Send(msg));
        return script;
    }
    // Logs in through the library: the login request goes out once the token came.
    void LogIn(const char16_t* characterName = nullptr) {
        // The connection has to be open first, so that the login request is the fifth message, as
        // the scripts count on.
        ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_AUTH_OPENED) == 1; }));
        InTurn([characterName] { KcApiLogin(u"me@example.com", u"secret", characterName); });
        // The proc is what the next turn calls, so the helper stops here if none was registered.
        ASSERT_TRUE(KcLoginL().proc);
        // Called inside a turn, so the API sees the token on its game thread, as with its other
        // calls.
        InTurn([] {
            KcPortalNotice notice = {};
            std::memset(notice.token, 0x7B, 16);
            KcLoginL().proc(PORTAL_NOTIFY_GAME_TOKEN, nullptr, &notice);
        });
        ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_LOGIN) == 1; }));
    }
    // Returns the first event with the code, or null. The pointer leads into the event list, so it
    // holds only until the list is cleared or grows.
    static const AppEvent* Find(uint32_t code) {
        for (const AppEvent& event : s_events())
            if (event.code == code)
                return &event;
        return nullptr;
    }
    // Reads the first event's payload as T. A missing event or a wrong size is reported but does
    // not stop the test: the copy takes the smaller size, and what it does not cover stays zero.
    template <class T> static T Record(uint32_t code) {
        T rec = {};
        const AppEvent* event = Find(code);
        EXPECT_TRUE(event) << code;
        if (event) {
            EXPECT_EQ(event->data.size(), sizeof(T));
            std::memcpy(&rec, event->data.data(), std::min(sizeof(T), event->data.size()));
        }
        return rec;
    }
    // The client's messages with this id, in order.
    std::vector<std::vector<uint8_t>> Sent(uint32_t id) {
        std::vector<std::vector<uint8_t>> out;
        for (const std::vector<uint8_t>& msg : m_server->Received())
            if (Word(msg, 0) == id)
                out.push_back(msg);
        return out;
    }
};

// Keeps the low byte of each character, which is enough for the ASCII names used here.
std::string KcLoginNarrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text)
        out += char(*text);
    return out;
}

// Follows one login from the token to the logout: the request's bytes, the record it posts, the
// account state it leaves, a later replacement of the access flags and what a logout takes away.
TEST_F(KcApiLoginTest, ALoginFillsItsRecordAndTheAccountState) {
    std::vector<MsgPeerStep> script = LoginScript();
    script.push_back(MsgPeerStep::Expect(6)); // friend status: no character was given
    // After a district request: new access flags (no all-access bit) and unlock words
    // {2:1}, then the request's answer.
    uint64_t newA = 0x4;
    // The two words differ, so a mix-up of the flag sets would show.
    uint64_t newB = 0x2;
    script.push_back(MsgPeerStep::Expect(7));
    script.push_back(MsgPeerStep::Send(KcLoginMsg(24).U32(0).Raw(&newA, 8).Raw(&newB, 8).Array(
        KcAuthWords({2 | (1 << 16)}), 200)));
    // The answer comes after message 24, so when the district event is posted the new flags are
    // already in place.
    script.push_back(MsgPeerStep::Send(KcAuthWords({3, KC_LOGIN_TRANS + 1, 0})));
    script.push_back(MsgPeerStep::Expect(8)); // logout
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    LogIn();
    ASSERT_TRUE(Pump([this] { return Sent(14).size() == 1; }));

    std::vector<std::vector<uint8_t>> login = Sent(56);
    ASSERT_EQ(login.size(), 1u);
    // Id, transaction, 16 bytes of user id, 16 of token and 20 characters of name: 4 + 4 + 16 + 16
    // + 40 = 80. The offsets 8, 24 and 40 below follow from this.
    ASSERT_EQ(login[0].size(), 80u);
    EXPECT_EQ(Word(login[0], 1), KC_LOGIN_TRANS);
    EXPECT_EQ(login[0][8], 0x5A);  // portal user id
    EXPECT_EQ(login[0][24], 0x7B); // game token
    EXPECT_EQ(login[0][40], 0);    // no character name given
    EXPECT_EQ(Word(Sent(14)[0], 1), 1u);

    // The record gathers fields from several replies: address and territory from message 8, the
    // status from 20, the account fields from 17 and the extra bytes from 34. It is posted once
    // the address has arrived.
    NetLoginRecord rec = Record<NetLoginRecord>(NET_EVENT_LOGIN);
    EXPECT_EQ(rec.error, 0u);
    EXPECT_EQ(KcLoginNarrow(rec.accountName), "me@example.com");
    EXPECT_EQ(rec.gameAddr.port, 9112);
    EXPECT_EQ(rec.territory, 3);
    EXPECT_EQ(rec.loginStatus, 66u);
    EXPECT_EQ(rec.replyWord, 77u);
    EXPECT_EQ(rec.accountKind, 5u);
    EXPECT_EQ(rec.accountId[15], 0xAC);
    EXPECT_EQ(rec.characterId[0], 0xA1);
    EXPECT_EQ(rec.accessB, 0x8u);
    EXPECT_EQ(rec.replyByte, 9u);
    EXPECT_EQ(rec.renameCount, 4u);
    EXPECT_EQ(rec.hasExtra, 1u);
    // The last of the 12 extra bytes, so the field was copied to its end.
    EXPECT_EQ(rec.extra[11], 0xEE);
    EXPECT_EQ(Record<uint32_t>(NET_EVENT_LOGIN_STATUS), 66u);
    EXPECT_EQ(Record<uint32_t>(NET_EVENT_AUTH_STATUS), 1u);

    EXPECT_TRUE(KcApiIsLoggedIn());
    EXPECT_EQ(KcApiGetTerritory(), 3);
    EXPECT_EQ(KcApiGetAccountTerritory(), 3);
    EXPECT_EQ(KcApiGetAccountKind(), 5u);
    uint8_t accountId[16];
    KcApiGetAccountId(accountId);
    EXPECT_EQ(accountId[0], 0xAC);
    EXPECT_EQ(KcApiGetRenameCount(), 4u);
    EXPECT_EQ(KcApiGetUnlockCount(1), 7u);
    EXPECT_EQ(KcApiGetUnlockCount(5), 2u);
    // An index that the reply did not list counts as 0.
    EXPECT_EQ(KcApiGetUnlockCount(3), 0u);
    EXPECT_EQ(KcApiGetAccessFlags(0), (uint64_t(1) << 62) | 0x100);
    // Argument 0 gives the flags as the server sent them, 1 the widened copy. With bit 62 set the
    // copy gains the low bits: 0x100 | 0x3F = 0x13F. The second set gains 0x20000 and bit 32 in
    // the same way.
    EXPECT_EQ(KcApiGetAccessFlags(1), (uint64_t(1) << 62) | 0x13F);
    EXPECT_EQ(KcApiGetAccessFlagsEx(1), 0x8 | 0x20000 | (uint64_t(1) << 32));
    char16_t account[NET_ACCOUNT_NAME_CHARS];
    KcApiGetAccountName(account, NET_ACCOUNT_NAME_CHARS);
    EXPECT_EQ(KcLoginNarrow(account), "me@example.com");
    // No name was given and the reply named none: the first listed one is current.
    char16_t name[NET_CHARACTER_NAME_CHARS];
    uint8_t id[16];
    KcApiGetCurrentCharacter(name, id);
    EXPECT_EQ(KcLoginNarrow(name), "Alpha");
    EXPECT_EQ(id[0], 0xA1);
    ASSERT_EQ(KcApiGetCharacterCount(), 2u);
    NetCharacterSummary summary;
    // The list keeps the order in which the summaries came, so index 1 is Beta.
    ASSERT_TRUE(KcApiGetCharacterSummaryAt(1, &summary));
    EXPECT_EQ(KcLoginNarrow(summary.name), "Beta");
    EXPECT_EQ(summary.summaryBytes, 3u);
    EXPECT_EQ(summary.summary[0], 0xB2);
    EXPECT_EQ(summary.word, 32u);
    // Without a name the summary is that of the current character, Alpha, whose word is 31.
    KcApiGetCharacterSummary(nullptr, &summary);
    EXPECT_EQ(summary.word, 31u);
    TArray<uint8_t> data;
    KcApiGetAuthData(&data);
    ASSERT_EQ(data.Count(), 5u);
    EXPECT_EQ(data[4], 5);

    // Flags and unlocks replaced; the widened copies follow the new flags.
    InTurn([] { KcApiRequestDistrictCounts(0, 0, 0); });
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_DISTRICT_COUNTS) == 1; }));
    // Counted over the whole test, so the flags that came with the login reply did not post this
    // event; only message 24 does.
    EXPECT_EQ(CountCode(NET_EVENT_ACCESS_CHANGED), 1u);
    // Without bit 62 the copy is the same as what was sent, and nothing of the earlier widening
    // may remain.
    EXPECT_EQ(KcApiGetAccessFlags(1), 0x4u);
    EXPECT_EQ(KcApiGetAccessFlagsEx(1), 0x2u);
    EXPECT_EQ(KcApiGetUnlockCount(2), 1u);
    // The unlock words are replaced as a whole, not merged: index 1 had 7 and is gone from the new
    // list.
    EXPECT_EQ(KcApiGetUnlockCount(1), 0u);

    // Logout: message 13, the account state emptied, the status posted.
    s_events().clear();
    InTurn([] { KcApiLogout(); });
    // Checked right after the turn, so the state is emptied at once without waiting for the
    // server.
    EXPECT_FALSE(KcApiIsLoggedIn());
    EXPECT_EQ(KcApiGetCharacterCount(), 0u);
    EXPECT_EQ(KcApiGetAccessFlags(1), 0u);
    EXPECT_EQ(KcApiGetUnlockCount(1), 0u);
    EXPECT_EQ(KcApiAuthDataGetStatus(), NET_PENDING);
    // The account kind is not part of what a logout clears; the 5 from the login reply is still
    // there.
    EXPECT_EQ(KcApiGetAccountKind(), 5u);
    EXPECT_EQ(Record<uint32_t>(NET_EVENT_AUTH_STATUS), 0u);
    ASSERT_TRUE(Pump([this] { return Sent(13).size() == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
}

// Runs ten requests after the login, with ids 102 to 111 in the order of the calls. The script
// answers them in that same order, so a step moved or added here shifts the ids and message counts
// after it.
TEST_F(KcApiLoginTest, CharacterAndMapRequestsSendTheirMessagesAndKeepTheList) {
    auto reply = [](uint32_t transId, uint32_t error) {
        return MsgPeerStep::Send(KcAuthWords({3, transId, error}));
    };
    std::vector<MsgPeerStep> script = LoginScript();
    IoAddr mapAddr = {};
    // Only the port is set; it is the one field of this address that the test reads back.
    mapAddr.port = 7000;
    std::vector<MsgPeerStep> steps = {
        MsgPeerStep::Expect(6), // login's friend status
        MsgPeerStep::Expect(7), // select Beta
        MsgPeerStep::Send(KcLoginReply(102, 0xB2)),
        MsgPeerStep::Send(KcLoginAddress(102, 44, 9200, 0)),
        MsgPeerStep::Expect(8), // create Gamma
        reply(103, 0),
        MsgPeerStep::Expect(9), // rename Gamma to Delta
        reply(104, 0),
        MsgPeerStep::Expect(10), // paid rename of Beta, refused
        reply(105, 30),
        MsgPeerStep::Expect(11), // district counts; index 11 is past the table
        MsgPeerStep::Send(
            KcLoginMsg(26).U32(106).U32(3).U32(0).U32(5).U32(10).U32(6).U32(11).U32(99).Fill(
                0, 8 * 8)),
        MsgPeerStep::Expect(12), // map change, game type 2
        MsgPeerStep::Send(
            KcLoginMsg(9).U32(107).U32(2).U32(78).Raw(&mapAddr, sizeof(mapAddr)).U32(55)),
        MsgPeerStep::Expect(13), // game type 34
        MsgPeerStep::Send(KcLoginAddress(108, 6, 9300, 0)),
        MsgPeerStep::Expect(14), // game type -2, refused
        MsgPeerStep::Send(KcLoginAddress(109, 1, 9400, 12)),
        MsgPeerStep::Expect(15), // delete Alpha, the current character
        reply(110, 0),
        MsgPeerStep::Expect(16), // default map change
        MsgPeerStep::Send(KcLoginAddress(111, 6, 9500, 0)),
        MsgPeerStep::Silence(200),
    };
    script.insert(script.end(), steps.begin(), steps.end());
    Start(script);
    LogIn();
    auto step = [this](uint32_t code, std::function<void()> call) {
        // Cleared before the call, so the count of 1 and the records read afterwards belong to
        // this step alone. Clearing later would lose events posted in the same turn.
        s_events().clear();
        InTurn(std::move(call));
        ASSERT_TRUE(Pump([code] { return CountCode(code) == 1; })) << code;
    };
    uint8_t key[16];
    std::memset(key, 0x33, 16);
    uint8_t alphaId[16];
    std::memset(alphaId, 0xA1, 16);

    // The answer has two parts: message 17 brings Beta's id and message 8 the address. The event
    // is awaited, and afterwards Beta is the current character.
    step(NET_EVENT_CHARACTER_SELECT, [] { KcApiSelectCharacter(u"Beta"); });
    auto select = Record<NetCharacterSelectRecord>(NET_EVENT_CHARACTER_SELECT);
    EXPECT_EQ(select.error, 0u);
    EXPECT_EQ(select.characterId[0], 0xB2);
    EXPECT_EQ(select.gameAddr.port, 9200);
    EXPECT_EQ(select.value, 44u);
    uint8_t id[16];
    char16_t name[NET_CHARACTER_NAME_CHARS];
    KcApiGetCurrentCharacter(name, id);
    EXPECT_EQ(id[0], 0xB2);
    EXPECT_EQ(Record<uint32_t>(NET_EVENT_AUTH_STATUS), 1u);

    step(NET_EVENT_CHARACTER_CREATE, [] {
        const uint8_t summary[4] = {9, 8, 7, 6};
        uint8_t gammaId[16];
        // The id comes from the caller, not the server, whose answer is a bare message 3. The list
        // entry is therefore built from what was passed here.
        std::memset(gammaId, 0xC3, 16);
        KcApiCreateCharacter(u"Gamma", gammaId, 4, summary);
    });
    EXPECT_EQ(Record<NetCharacterCreateRecord>(NET_EVENT_CHARACTER_CREATE).summaryBytes, 4u);
    step(NET_EVENT_CHARACTER_RENAME, [] { KcApiRenameCharacter(u"Gamma", u"Delta"); });
    step(NET_EVENT_CHARACTER_RENAME_PAID, [] { KcApiRenameCharacterPaid(u"Beta", u"Bert"); });
    EXPECT_EQ(Record<NetCharacterRenameRecord>(NET_EVENT_CHARACTER_RENAME_PAID).error, 30u);
    // The two characters of the login and the created one; neither rename may add an entry.
    ASSERT_EQ(KcApiGetCharacterCount(), 3u);
    NetCharacterSummary summary;
    KcApiGetCharacterSummary(u"Delta", &summary);
    // The entry found under the new name still has Gamma's id and summary, so a rename changes
    // only the name.
    EXPECT_EQ(summary.id[0], 0xC3);
    EXPECT_EQ(summary.summary[3], 6);
    EXPECT_EQ(summary.word, 0u);
    KcApiGetCharacterSummary(u"Bert", &summary);
    EXPECT_EQ(summary.summaryBytes, 0u); // the refused rename changed nothing

    step(NET_EVENT_DISTRICT_COUNTS, [] { KcApiRequestDistrictCounts(1, 2, 3); });
    auto districts = Record<NetDistrictCountsRecord>(NET_EVENT_DISTRICT_COUNTS);
    // The reply lists index and count pairs: (0, 5), (10, 6) and (11, 99). Index 11 lies past the
    // table, so its 99 is left out and the total is 5 + 6 = 11.
    EXPECT_EQ(districts.total, 11u);
    EXPECT_EQ(districts.counts[0], 5u);
    EXPECT_EQ(districts.counts[10], 6u);
    EXPECT_EQ(districts.words[1], 2u);

    step(NET_EVENT_MAP_CHANGE,
         [&] { KcApiChangeMap(2, 77, 5, NET_TERRITORY_CURRENT, u"Alpha", alphaId, key, 9); });
    auto map = Record<NetMapChangeRecord>(NET_EVENT_MAP_CHANGE);
    EXPECT_EQ(map.error, 0u);
    // The server answered with map 78 where 77 was asked for, and the record reports the server's.
    EXPECT_EQ(map.mapId, 78u);
    EXPECT_EQ(map.value, 55u);
    EXPECT_EQ(map.territory, 3);
    EXPECT_EQ(map.gameAddr.port, 7000);
    EXPECT_EQ(CountCode(NET_EVENT_AUTH_STATUS), 1u);
    step(NET_EVENT_MAP_CHANGE, [&] { KcApiChangeMap(34, 1, 0, 4, u"Alpha", alphaId, key, 9); });
    // Territory 4 was asked for, but the reply's value 6 is what becomes current.
    EXPECT_EQ(KcApiGetTerritory(), 6);
    step(NET_EVENT_MAP_CHANGE, [&] { KcApiChangeMap(-2, 1, 0, 4, u"Alpha", alphaId, key, 9); });
    EXPECT_EQ(Record<NetMapChangeRecord>(NET_EVENT_MAP_CHANGE).error, 12u);
    // The refused reply carried 1 as its value; with an error it must not replace the 6.
    EXPECT_EQ(KcApiGetTerritory(), 6);

    step(NET_EVENT_CHARACTER_DELETE, [] { KcApiDeleteCharacter(u"Alpha"); });
    KcApiGetCurrentCharacter(name, id);
    // Beta was selected earlier, but the map changes were made with Alpha's name and id and left
    // Alpha current. Deleting the current character therefore empties both the name and the id.
    EXPECT_EQ(name[0], 0);
    EXPECT_EQ(id[0], 0);
    KcApiGetCharacterSummary(u"Alpha", &summary);
    // The entry stays in the list and is only marked as deleted, so its summary can still be read.
    EXPECT_EQ(summary.deletion, NET_CHARACTER_DELETION_WORD);
    EXPECT_EQ(Record<uint32_t>(NET_EVENT_AUTH_STATUS), 1u);
    step(NET_EVENT_MAP_CHANGE, [] { KcApiChangeMapDefault(); });
    EXPECT_EQ(Record<NetMapChangeRecord>(NET_EVENT_MAP_CHANGE).gameAddr.port, 9500);
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> got = m_server->Received();
    // Equal to the last Expect of the script. A message at index n is the one that the step
    // Expect(n + 1) waited for.
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(Word(got[6], 0), 10u);
    // The name starts after the id and the transaction, 8 bytes in.
    EXPECT_EQ(KcLoginNarrow(reinterpret_cast<const char16_t*>(got[6].data() + 8)), "Beta");
    EXPECT_EQ(Word(got[7], 0), 9u);
    EXPECT_EQ(Word(got[7], 12), 4u); // summary count after the 40-byte name
    EXPECT_EQ(Word(got[8], 0), 42u);
    EXPECT_EQ(Word(got[9], 0), 55u);
    // District counts go out as word 1, word 3, word 2.
    EXPECT_EQ(got[10], KcAuthWords({11, 106, 1, 3, 2}));
    EXPECT_EQ(Word(got[11], 0), 37u);
    EXPECT_EQ(Word(got[11], 5), 3u); // the current territory for -3
    EXPECT_EQ(got[11][24], 0x33);    // key
    // Types 2 and 34 go out as message 37, which has room for the character and key; type -2 and
    // the default change use the shorter 41 below.
    EXPECT_EQ(Word(got[12], 0), 37u);
    // After the transaction come the type (-2 as an unsigned word), the map, a zero, the territory
    // and the last argument.
    EXPECT_EQ(got[13], KcAuthWords({41, 109, 0xFFFFFFFE, 1, 0, 4, 9}));
    EXPECT_EQ(Word(got[14], 0), 7u);
    // The default change fills in type 11 with map 0, and the current territory 6 left by the type
    // 34 change.
    EXPECT_EQ(got[15], KcAuthWords({41, 111, 11, 0, 0, 6, 0}));
}

// Replies with an unknown transaction arrive while the login is waiting, so each could spoil its
// record or the account state if the id were not compared.
TEST_F(KcApiLoginTest, StrayRepliesAConfigFloodAndALostConnectionAreSurvived) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 9);
    script.push_back(MsgPeerStep::Expect(5));
    // Replies for a transaction nobody waits for.
    for (std::vector<uint8_t> msg : {
             KcLoginSummary(999, 0x01, u"Ghost", 1),
             KcLoginReply(999, 0x01),
             std::vector<uint8_t>(KcAuthWords({20, 999, 1})),
             std::vector<uint8_t>(KcLoginMsg(22).U32(999).Array({1}, 2048)),
             std::vector<uint8_t>(KcAuthWords({27, 999, 1, 2, 3})),
             std::vector<uint8_t>(KcLoginMsg(26).U32(999).U32(1).U32(0).U32(1).Fill(0, 10 * 8)),
             std::vector<uint8_t>(KcLoginMsg(9).U32(999).U32(1).U32(1).Fill(0, 24).U32(1)),
             std::vector<uint8_t>(KcAuthWords({3, 999, 5})),
         })
        script.push_back(MsgPeerStep::Send(msg));
    // No address follows this reply: message 27 ends the login instead, with 70 and 71 going into
    // the record's extra words.
    script.push_back(MsgPeerStep::Send(KcLoginReply(KC_LOGIN_TRANS, 0xA1)));
    script.push_back(MsgPeerStep::Send(KcAuthWords({27, KC_LOGIN_TRANS, 70, 71, 0})));
    script.push_back(MsgPeerStep::Expect(6)); // a district request left unanswered
    // 80 KiB of configuration pieces, then a good file.
    for (int i = 0; i < 20; ++i)
        script.push_back(
            MsgPeerStep::Send(kc_auth_test::KcAuthConfigPiece(std::vector<uint8_t>(4096, 0x41))));
    // An empty piece ends a file, so the oversized one is closed here and the next piece starts a
    // new one.
    script.push_back(MsgPeerStep::Send(kc_auth_test::KcAuthConfigPiece({})));
    script.push_back(
        MsgPeerStep::Send(kc_auth_test::KcAuthConfigPiece(kc_auth_test::KcAuthConfigFile("A=1"))));
    script.push_back(MsgPeerStep::Send(kc_auth_test::KcAuthConfigPiece({})));
    script.push_back(MsgPeerStep::Silence(300));
    // Closing with the district request still waiting is what ends it; the script has no reply for
    // it.
    script.push_back(MsgPeerStep::Close());
    Start(script);
    LogIn(u"Alpha");
    NetLoginRecord rec = Record<NetLoginRecord>(NET_EVENT_LOGIN);
    EXPECT_EQ(rec.error, 0u);
    EXPECT_EQ(rec.extraWords[0], 70u);
    EXPECT_EQ(rec.extraWords[1], 71u);
    // The stray message 20 carried status 1, so a 0 here shows that it was dropped. In the same
    // way the count of 0 below shows that Ghost was not listed.
    EXPECT_EQ(rec.loginStatus, 0u);
    EXPECT_EQ(rec.characterId[0], 0xA1);
    EXPECT_EQ(KcApiGetCharacterCount(), 0u);
    EXPECT_EQ(KcApiAuthDataGetStatus(), NET_PENDING);
    char16_t name[NET_CHARACTER_NAME_CHARS];
    KcApiGetCurrentCharacter(name, nullptr);
    // No summary was listed, so the name comes from the login call and the id from the reply.
    EXPECT_EQ(KcLoginNarrow(name), "Alpha");
    EXPECT_TRUE(KcApiIsLoggedIn());

    InTurn([] { KcApiRequestDistrictCounts(1, 2, 3); });
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_DISTRICT_COUNTS) == 1; }));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();
    // Lost, or a new connection being made: the queue's status rule decides which.
    uint32_t error = Record<NetDistrictCountsRecord>(NET_EVENT_DISTRICT_COUNTS).error;
    EXPECT_TRUE(error == NET_ERROR_CONNECTION_LOST || error == NET_ERROR_NO_CONNECTION) << error;
    EXPECT_EQ(CountCode(NET_EVENT_SERVER_CONFIG), 2u);
    // The good file is read back whole, with nothing of the flood before it.
    EXPECT_EQ(kc_auth_test::KcAuthReadConfig(), "A=1");
    // Losing the connection logs the account out without any logout call.
    EXPECT_FALSE(KcApiIsLoggedIn());
    std::vector<uint32_t> statuses;
    for (const AppEvent& event : s_events())
        if (event.code == NET_EVENT_AUTH_STATUS)
            statuses.push_back(event.Word());
    // One change to 1 at the login and one to 0 at the loss, with no repeats between them.
    EXPECT_EQ(statuses, (std::vector<uint32_t>{1, 0}));
}

// The server stays silent after the login request, so the cancel is the only thing that can end
// it.
TEST_F(KcApiLoginTest, ACancelledLoginEndsTheAuthConnection) {
    std::vector<MsgPeerStep> script = kc_auth_test::KcAuthOpen(0x55, 9);
    script.push_back(MsgPeerStep::Expect(5));
    script.push_back(MsgPeerStep::Silence(500));
    Start(script);
    ASSERT_TRUE(Pump([] { return CountCode(NET_EVENT_AUTH_OPENED) == 1; }));
    InTurn([] { KcApiLogin(u"me@example.com", u"secret", u"Alpha"); });
    InTurn([] {
        KcPortalNotice notice = {};
        KcLoginL().proc(PORTAL_NOTIFY_GAME_TOKEN, nullptr, &notice);
    });
    // The request must have reached the server before the cancel; otherwise the test would cover a
    // login still waiting to be sent.
    ASSERT_TRUE(Pump([this] { return Sent(56).size() == 1; }));
    InTurn([] { KcApiCancel(TRANS_TYPE_LOGIN); });
    // The event is posted within the turn that cancels, so no pumping is needed before this check.
    ASSERT_EQ(CountCode(NET_EVENT_LOGIN), 1u);
    EXPECT_EQ(Record<NetLoginRecord>(NET_EVENT_LOGIN).error, NET_ERROR_CANCELLED);
    // Cancelling a login takes the connection down as well, but not at once, so the count is
    // pumped until it reaches 0.
    ASSERT_TRUE(Pump([] { return KcAuthCmdTestGetCount() == 0; }));
    EXPECT_FALSE(KcApiIsLoggedIn());
}

} // namespace
