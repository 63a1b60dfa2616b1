// The account, friend and message-record requests against msgpeer: what each sends,
// how the replies fill its record, and the server's pushed notices.
#include "Kv/Net/Cli/KcApiAcct.h"

#include "Base/Os/OsTime.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/Os/Win32/KcAuthPeerMsg.h"
#include "Net/GameLib/GmCredential.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kc_test::PeerMsg;
using kc_test::PeerRead;

// Plays the auth server from a script and checks what the account, friend and message-record calls
// put on the wire and which events and records come back. A test first lists the steps, where
// Expect waits for a running total of client messages and the steps after it send the replies. It
// then calls Start and makes its API calls inside one turn of the event context. Tests that make
// requests set the transaction counter to 100 first, so the ids run from 101 and the replies can
// name them beforehand. PumpEvents runs turns until the awaited event is there, and only after the
// server's Wait succeeds are the sent messages and records compared.
class KcApiAcctTest : public kc_test::KcAuthPeerTest {};

// Recomputes the hash that the client is expected to send. The helper does no lowering of its own,
// so the callers pass the name in the lower-case form that the messages carry.
std::vector<uint8_t> KcAcctTestHash(const char16_t* name, const char16_t* password) {
    std::vector<uint8_t> hash(GM_CREDENTIAL_BYTES);
    GmCredentialHash(name, password, hash.data());
    return hash;
}

// Recomputes a proof from the client's seed, the word the server handed out on opening and a
// credential hash. The seed has to be read out of the sent message first, since the client picks
// it.
std::vector<uint8_t> KcAcctTestProof(uint32_t seed, uint32_t serverWord,
                                     const std::vector<uint8_t>& hash) {
    std::vector<uint8_t> proof(GM_CREDENTIAL_BYTES);
    GmCredentialProof(seed, serverWord, hash.data(), proof.data());
    return proof;
}

// Looks for the text as raw UTF-16 bytes at any byte offset, without its terminator. A narrow copy
// of the same letters would not match. The text must not be empty, because an empty pattern
// matches anything that has bytes.
bool KcAcctTestContains(const std::vector<uint8_t>& bytes, const std::u16string& text) {
    auto* p = reinterpret_cast<const uint8_t*>(text.data());
    return std::search(bytes.begin(), bytes.end(), p, p + text.size() * 2) != bytes.end();
}

// Message 3 ends the request with this transaction id; its second word is the error that the
// request's event reports.
PeerMsg KcAcctTestDone(uint32_t transId, uint32_t error) {
    return PeerMsg(3).U32(transId).U32(error);
}

TEST_F(KcApiAcctTest, AccountChangesSendProofsOfTheOldHashAndNeverThePassword) {
    constexpr uint32_t serverWord = 0x5EED1234;
    std::vector<MsgPeerStep> script = Open(serverWord);
    // Indexed by request: the third e-mail change (id 103) is refused with 5 and the validation
    // mail (id 106) with 12, while the others succeed.
    const uint32_t errors[] = {0, 0, 5, 0, 0, 12};
    for (uint32_t i = 0; i < 6; ++i) {
        script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + i + 1));
        script.push_back(KcAcctTestDone(101 + i, errors[i]));
    }
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);
    InTurn([] {
        KcApiAccountSetName(u"Player@Mail.com");
        KcApiAccountTestSetLoginStatus(0);
        KcApiChangeEmail(u"New@Mail.com", u"pw1"); // status 0: the name stays
        KcApiAccountTestSetLoginStatus(2);
        KcApiChangeEmail(u"New@Mail.com", u"pw1");    // status 2: the name follows
        KcApiChangeEmail(u"PLAYER@mail.com", u"pw1"); // same as the name: sent empty
        KcApiChangePassword(u"pw1", u"pw2");
        KcApiRequestPasswordReset(u"Who@Mail.COM");
        KcApiRequestValidationMail();
    });
    // The validation mail is the last request answered, so once its event is there the earlier
    // five have been answered as well.
    ASSERT_TRUE(PumpEvents(NET_EVENT_EMAIL_VALIDATION, 1));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    const std::vector<uint8_t> oldHash = KcAcctTestHash(u"player@mail.com", u"pw1");
    uint32_t seeds[3];
    for (uint32_t i = 0; i < 3; ++i) {
        PeerRead r(sent[i]);
        EXPECT_EQ(r.U32(), 5u);
        EXPECT_EQ(r.U32(), 101 + i);
        // The seed is taken from the message, and the proof that follows it is recomputed with it.
        // That ties the two fields together without fixing the seed's value.
        seeds[i] = r.U32();
        EXPECT_EQ(r.Bytes(20), KcAcctTestProof(seeds[i], serverWord, oldHash));
        EXPECT_EQ(r.Bytes(20), KcAcctTestHash(i < 2 ? u"new@mail.com" : u"player@mail.com", u"pw1"));
        EXPECT_EQ(r.Text(64), i < 2 ? u"new@mail.com" : u"");
    }
    // Requests 101 and 102 have the same name, password and new e-mail, so only a fresh seed makes
    // their proofs differ.
    EXPECT_NE(seeds[0], seeds[1]);
    {
        PeerRead r(sent[3]);
        EXPECT_EQ(r.U32(), 25u);
        EXPECT_EQ(r.U32(), 104u);
        uint32_t seed = r.U32();
        EXPECT_EQ(r.Bytes(20), KcAcctTestProof(seed, serverWord, oldHash));
        // The password change proves the old pair (pw1) and carries the hash of the same name with
        // pw2, so the new password also travels only as a hash.
        EXPECT_EQ(r.Bytes(20), KcAcctTestHash(u"player@mail.com", u"pw2"));
    }
    {
        PeerRead r(sent[4]);
        EXPECT_EQ(r.U32(), 24u);
        EXPECT_EQ(r.U32(), 105u);
        EXPECT_EQ(r.Text(64), u"who@mail.com");
    }
    EXPECT_EQ(PeerRead(sent[5]).U32(), 23u);
    // Received is searched instead of Sent, so the messages of the connection's opening are
    // covered too.
    for (const std::vector<uint8_t>& msg : m_server->Received()) {
        EXPECT_FALSE(KcAcctTestContains(msg, u"pw1"));
        EXPECT_FALSE(KcAcctTestContains(msg, u"pw2"));
    }

    std::vector<kc_test::AppEvent> email = Events(NET_EVENT_CHANGE_EMAIL);
    ASSERT_EQ(email.size(), 3u);
    const uint32_t emailErrors[] = {0, 0, 5};
    for (uint32_t i = 0; i < 3; ++i) {
        auto record = As<KcChangeEmailRecord>(email[i]);
        EXPECT_EQ(record.error, emailErrors[i]);
        EXPECT_EQ(std::u16string(record.accountName), u"player@mail.com");
        EXPECT_EQ(std::u16string(record.newEmail), i < 2 ? u"new@mail.com" : u"player@mail.com");
    }
    char16_t name[NET_ACCOUNT_NAME_CHARS];
    KcApiGetAccountName(name, NET_ACCOUNT_NAME_CHARS);
    EXPECT_EQ(std::u16string(name), u"new@mail.com");
    auto password = As<KcAccountNameRecord>(Events(NET_EVENT_CHANGE_PASSWORD).at(0));
    EXPECT_EQ(password.error, 0u);
    EXPECT_EQ(std::u16string(password.name), u"player@mail.com");
    auto reset = As<KcAccountNameRecord>(Events(NET_EVENT_PASSWORD_RESET).at(0));
    EXPECT_EQ(std::u16string(reset.name), u"who@mail.com");
    // The payload is just the error word, low byte first: 12 becomes 12, 0, 0, 0.
    EXPECT_EQ(Events(NET_EVENT_EMAIL_VALIDATION).at(0).data, std::vector<uint8_t>({12, 0, 0, 0}));
}

// A new account: message 6 with the lowered e-mail and the credential hash of the pair,
// never the password; event 13 carries the error. Cancelling type 0 ends that request
// alone, with error 1.
TEST_F(KcApiAcctTest, CreateAccountSendsTheHashAndCancelsByItsType) {
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 1));
    script.push_back(KcAcctTestDone(101, 0));
    // Waits for both messages of the second turn. By then the cancel, made in that same turn, has
    // already happened, so the reply to 102 is sure to come too late.
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 3));
    script.push_back(KcAcctTestDone(102, 0)); // too late: the request was cancelled
    script.push_back(KcAcctTestDone(103, 0));
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);
    InTurn([] { KcApiCreateAccount(u"New.Player@Mail.COM", u"secret77"); });
    // Request 101 must be finished before the next turn. Otherwise the cancel by type would find
    // two account creations waiting instead of one.
    ASSERT_TRUE(PumpEvents(NET_EVENT_CREATE_ACCOUNT, 1));
    InTurn([] {
        KcApiCreateAccount(u"second@mail.com", u"pw-two-22");
        KcApiRequestValidationMail();
        KcApiCancel(TRANS_TYPE_CREATE_ACCOUNT);
    });
    ASSERT_TRUE(PumpEvents(NET_EVENT_EMAIL_VALIDATION, 1));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 3u);
    // The whole message is compared, so its layout is fixed: id, transaction, 64 characters of
    // e-mail and 20 bytes of hash, which is 4 + 4 + 128 + 20 = 156 bytes.
    EXPECT_EQ(sent[0], PeerMsg(6)
                           .U32(101)
                           .Text(u"new.player@mail.com", 64)
                           .Bytes(KcAcctTestHash(u"new.player@mail.com", u"secret77").data(), 20)
                           .Data());
    {
        // The cancelled request is still on the wire, as cancelling does not take back a message
        // that was handed over for sending. It only ends the wait for its answer.
        PeerRead r(sent[1]);
        EXPECT_EQ(r.U32(), 6u);
        EXPECT_EQ(r.U32(), 102u);
        EXPECT_EQ(r.Text(64), u"second@mail.com");
        EXPECT_EQ(r.Bytes(20), KcAcctTestHash(u"second@mail.com", u"pw-two-22"));
    }
    EXPECT_EQ(PeerRead(sent[2]).U32(), 23u);
    for (const std::vector<uint8_t>& msg : m_server->Received()) {
        EXPECT_FALSE(KcAcctTestContains(msg, u"secret77"));
        EXPECT_FALSE(KcAcctTestContains(msg, u"pw-two-22"));
    }
    std::vector<kc_test::AppEvent> created = Events(NET_EVENT_CREATE_ACCOUNT);
    // Two events for two requests: the late reply to 102 must not post a third. The cancelled one
    // reports 1, and the validation mail with id 103 still gets its own 0.
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[0].data, std::vector<uint8_t>({0, 0, 0, 0}));
    EXPECT_EQ(created[1].data, std::vector<uint8_t>({1, 0, 0, 0}));
    EXPECT_EQ(Events(NET_EVENT_EMAIL_VALIDATION).at(0).data, std::vector<uint8_t>({0, 0, 0, 0}));
}

// Saving compares the new bytes with the stored ones and with the status of the last delivery. It
// refuses while nothing was delivered, does nothing when the bytes are unchanged and the status is
// 0, and uploads otherwise.
TEST_F(KcApiAcctTest, AccountDataGoesUpInChunksOnlyWhenChanged) {
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 4)); // 33, then 512 + 512 + 1
    script.push_back(KcAcctTestDone(101, 0));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 6)); // 33, one empty 32
    script.push_back(KcAcctTestDone(102, 9));
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);
    std::vector<uint8_t> blob(1025);
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = uint8_t(i * 7 + 3);
    InTurn([&blob] {
        const uint8_t old[3] = {1, 2, 3};
        // With the status pending there is nothing to compare against yet, so the save below has
        // to return false. Setting the same bytes with status 0 turns that into a success that
        // queues nothing.
        KcApiAuthDataSet(old, 3, NET_PENDING);
        EXPECT_FALSE(KcApiSaveAuthData(3, old)); // nothing delivered yet
        KcApiAuthDataSet(old, 3, 0);
        EXPECT_TRUE(KcApiSaveAuthData(3, old)); // unchanged: no request
        EXPECT_EQ(KcApiTestGetQueueCount(), 0u);
        EXPECT_TRUE(KcApiSaveAuthData(uint32_t(blob.size()), blob.data()));
        // An empty save is a real change here, because the bytes before it were not empty. It
        // becomes request 102.
        EXPECT_TRUE(KcApiSaveAuthData(0, nullptr));
    });
    ASSERT_TRUE(PumpEvents(NET_EVENT_AUTH_DATA_SAVED, 2));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent[0], PeerMsg(33).U32(101).U32(1025).Data());
    // 1025 bytes split into two full pieces of 512 and a last one of 1, all under the transaction
    // id of the announcing message 33.
    const uint32_t chunks[] = {512, 512, 1};
    uint32_t at = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        PeerRead r(sent[1 + i]);
        EXPECT_EQ(r.U32(), 32u);
        EXPECT_EQ(r.U32(), 101u);
        EXPECT_EQ(r.U32(), chunks[i]);
        std::vector<uint8_t> chunk = r.Bytes(512);
        // The unpacked message holds the full 512-byte field whatever the count says. Cutting it
        // to the count leaves only the bytes that belong to the upload; for the last piece that is
        // 1 byte.
        chunk.resize(chunks[i]);
        EXPECT_EQ(chunk, std::vector<uint8_t>(blob.begin() + at, blob.begin() + at + chunks[i]));
        at += chunks[i];
    }
    EXPECT_EQ(sent[4], PeerMsg(33).U32(102).U32(0).Data());
    // An upload of no bytes still sends one piece, with count 0 and a zeroed field, after the 33
    // that announces a total of 0.
    EXPECT_EQ(sent[5], PeerMsg(32).U32(102).Array(nullptr, 0, 1, 512).Data());

    std::vector<kc_test::AppEvent> saved = Events(NET_EVENT_AUTH_DATA_SAVED);
    EXPECT_EQ(saved[0].Word(), 0u);
    EXPECT_EQ(saved[1].Word(), 9u);
    // The last upload failed: the same bytes go up again.
    EXPECT_EQ(KcApiAuthDataGetStatus(), 9);
    TArray<uint8_t> stored;
    KcApiGetAuthData(&stored);
    // The stored bytes are those of the last save, empty here, even though the server refused it
    // with 9. The kept status tells that they did not arrive.
    EXPECT_EQ(stored.Count(), 0u);
    InTurn([] {
        EXPECT_TRUE(KcApiSaveAuthData(0, nullptr));
        EXPECT_EQ(KcApiTestGetQueueCount(), 1u);
        KcApiCancel(TRANS_TYPE_SAVE_AUTH_DATA);
    });
    // The third event comes from the cancel, since the script answers nothing after 102. The
    // status then takes the cancel error in place of the 9.
    ASSERT_TRUE(PumpEvents(NET_EVENT_AUTH_DATA_SAVED, 3));
    EXPECT_EQ(KcApiAuthDataGetStatus(), int32_t(NET_ERROR_CANCELLED));
}

// Covers three ways a reply reaches its request: a message that fills the request's record until
// message 3 completes it, a message that completes the request by itself, and one that posts an
// event of its own at once.
TEST_F(KcApiAcctTest, FriendAndDialogRequestsTakeTheirReplies) {
    const uint8_t friendId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Six 16-bit values, low byte first, read as the pairs (1, 2), (3, 4) and (0xFFFF, 5).
    const uint8_t contentBytes[12] = {1, 0, 2, 0, 3, 0, 4, 0, 0xFF, 0xFF, 5, 0};
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 4)); // 14, 38, 17 and 12
    script.push_back(PeerMsg(10).U32(101).U32(3).Bytes(friendId, 16).Text(u"Friend", 20));
    script.push_back(PeerMsg(4).U32(101).Text(u"Renamed", 2048));
    script.push_back(KcAcctTestDone(101, 0));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 5));
    script.push_back(PeerMsg(4).U32(102).Text(u"", 2048)); // empty: the name stays
    script.push_back(KcAcctTestDone(102, 0));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 6));
    script.push_back(PeerMsg(4).U32(103).Text(u"NewName", 2048));
    script.push_back(KcAcctTestDone(103, 0));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 7));
    // No message 3 follows for 104: the content list itself ends the request. 12 is the byte count
    // and 32 the room of the field.
    script.push_back(PeerMsg(14).U32(104).U32(0x77).Array(contentBytes, 12, 1, 32));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 8));
    script.push_back(PeerMsg(38).U32(105).U32(42));
    script.push_back(KcAcctTestDone(105, 0));
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 9));
    script.push_back(KcAcctTestDone(106, 0));
    script.push_back(MsgPeerStep::Silence(200));
    KcApiTestSetTransCounter(100);
    Start(script);
    // The first three calls below have no request that could wait for a connection, so it must be
    // open before they are made or their messages would be missing from the counts.
    ASSERT_TRUE(PumpEvents(NET_EVENT_AUTH_OPENED, 1));
    InTurn([&friendId] {
        // Without a request: only with an open connection.
        KcApiSetFriendStatus(2);
        KcApiAcceptEula(7);
        KcApiSendChatText(std::u16string(300, u'c').c_str());
        KcApiFriendUpdate(friendId, u"Friend", 3);
        KcApiFriendAddByName(u"Me", u"Pal", 1);
        KcApiRequestFriendInfo(friendId, u"Old");
        KcApiRequestAccountContent();
        KcApiRequestStatusOverride();
        KcApiSendAuthCode(u"123456789012");
    });
    ASSERT_TRUE(PumpEvents(NET_EVENT_AUTH_CODE, 1));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    std::vector<std::vector<uint8_t>> sent = Sent();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0], PeerMsg(14).U32(2).Data());
    EXPECT_EQ(sent[1], PeerMsg(38).U32(7).Data());
    // The field holds 256 characters with the terminator, so 300 are cut to 255.
    EXPECT_EQ(sent[2], PeerMsg(17).Text(std::u16string(255, u'c'), 256).Data());
    EXPECT_EQ(sent[3], PeerMsg(12).U32(101).U32(3).Bytes(friendId, 16).Data());
    EXPECT_EQ(sent[4], PeerMsg(26).U32(102).U32(1).Text(u"Me", 20).Text(u"Pal", 20).Data());
    EXPECT_EQ(sent[5], PeerMsg(27).U32(103).Bytes(friendId, 16).Text(u"Old", 20).Data());
    EXPECT_EQ(sent[6], PeerMsg(21).U32(104).Data());
    EXPECT_EQ(sent[7], PeerMsg(53).U32(105).Data());
    // Cut in the same way: a field of 10 characters keeps the first 9 of the 12 and a terminator.
    EXPECT_EQ(sent[8], PeerMsg(50).U32(106).Text(u"123456789", 10).Data());

    // Message 10 posts at once; the completion posts the request's own record.
    std::vector<kc_test::AppEvent> update = Events(NET_EVENT_FRIEND_UPDATE);
    // One event comes from message 10 and one from each completed request, 101 and 102, in that
    // order.
    ASSERT_EQ(update.size(), 3u);
    auto pushed = As<KcFriendUpdateRecord>(update[0]);
    EXPECT_EQ(pushed.newState, 3u);
    EXPECT_EQ(std::memcmp(pushed.friendId, friendId, 16), 0);
    EXPECT_EQ(std::u16string(pushed.characterName), u"");
    EXPECT_EQ(std::u16string(pushed.friendName), u"Friend");
    auto byId = As<KcFriendUpdateRecord>(update[1]);
    EXPECT_EQ(std::u16string(byId.friendName), u"Renamed");
    EXPECT_EQ(std::memcmp(byId.friendId, friendId, 16), 0);
    auto byName = As<KcFriendUpdateRecord>(update[2]);
    EXPECT_EQ(byName.newState, 1u);
    EXPECT_EQ(std::u16string(byName.characterName), u"Me");
    EXPECT_EQ(std::u16string(byName.friendName), u"Pal");
    // A request by name knows no friend id, so the record leaves it zero.
    EXPECT_EQ(byName.friendId[0], 0);
    auto info = As<KcFriendInfoRecord>(Events(NET_EVENT_FRIEND_INFO).at(0));
    EXPECT_EQ(std::u16string(info.name), u"NewName");
    auto content = As<KcAccountContentRecord>(Events(NET_EVENT_ACCOUNT_CONTENT).at(0));
    EXPECT_EQ(content.error, 0u);
    EXPECT_EQ(content.word, 0x77u);
    // The count is in pairs, not bytes: 12 bytes at 4 per pair give 3. The halves are widened to
    // 32 bits without a sign, so 0xFFFF stays 0xFFFF.
    EXPECT_EQ(content.count, 3u);
    const uint32_t entries[3][2] = {{1, 2}, {3, 4}, {0xFFFF, 5}};
    EXPECT_EQ(std::memcmp(content.entries, entries, sizeof(entries)), 0);
    auto overrideRecord = As<KcStatusOverrideRecord>(Events(NET_EVENT_STATUS_OVERRIDE).at(0));
    EXPECT_EQ(overrideRecord.error, 0u);
    EXPECT_EQ(overrideRecord.value, 42u);
    EXPECT_EQ(Events(NET_EVENT_AUTH_CODE).at(0).data.size(), 4u);
}

// The server speaks first here: after the opening the client makes no request, and each message
// has to find its event or record without a transaction.
TEST_F(KcApiAcctTest, PushedNoticesAndMessageRecords) {
    const uint8_t id[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    // The two keys differ only in their first word, and the absent key further down differs from
    // key1 only in its last, so a lookup that ignored either end would find the wrong record.
    const uint32_t key1[4] = {1, 100, 200, 300};
    const uint32_t key2[4] = {2, 100, 200, 300};
    // Minute of the day in the high half, day number in the low half: 754 is 12:34.
    const uint32_t dayMinute = (754u << 16) | 45000u;
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(PeerMsg(11).U32(9).Bytes(id, 16).Text(u"A", 20).Text(u"B", 20));
    script.push_back(PeerMsg(12).U32(4).Text(u"Whisperer", 20).Text(u"hello", 256));
    script.push_back(PeerMsg(12).U32(4).Text(u"Long", 20).Text(std::u16string(255, u'w'), 256));
    script.push_back(PeerMsg(13).U32(1).U32(2).Text(u"x", 256).Text(u"y", 256));
    script.push_back(PeerMsg(32).U32(5).U32(0x1234).U32(7).U32(8).Text(u"Bud", 20));
    script.push_back(PeerMsg(33).U32(6).U32(0xBEEF).U32(0xFE).U32(1).Text(u"Pal", 20));
    script.push_back(PeerMsg(16).U32(11).U32(dayMinute).Bytes(key1, 16).Text(u"n1", 20)
                         .Text(u"n2", 20).Text(u"first text", 256));
    script.push_back(PeerMsg(18).U32(12).U32(0).Bytes(key2, 16).Text(u"m1", 20).Text(u"", 20)
                         .Text(u"second", 256));
    // Message 19 has two meanings by its word: 0 closes the list of message records and posts how
    // many there are, anything else is posted as a server text.
    script.push_back(PeerMsg(19).U32(0));
    script.push_back(PeerMsg(19).U32(6));
    script.push_back(MsgPeerStep::Silence(200));
    Start(script);
    // The second server text comes from the last message of the script, so waiting for it means
    // that the pushes before it were handled.
    ASSERT_TRUE(PumpEvents(NET_EVENT_SERVER_TEXT, 2));
    ASSERT_TRUE(m_server->Wait(10000)) << m_server->Error();

    auto status = As<KcFriendStatusRecord>(Events(NET_EVENT_FRIEND_STATUS).at(0));
    EXPECT_EQ(std::memcmp(status.id, id, 16), 0);
    EXPECT_EQ(std::u16string(status.first), u"A");
    EXPECT_EQ(std::u16string(status.second), u"B");
    EXPECT_EQ(status.word, 9u);

    // A whisper's payload is 2 x text length + 48 bytes, the longest text included.
    std::vector<kc_test::AppEvent> whispers = Events(NET_EVENT_WHISPER);
    ASSERT_EQ(whispers.size(), 2u);
    EXPECT_EQ(whispers[0].data.size(), 2u * 5 + 48);
    EXPECT_EQ(whispers[1].data.size(), 2u * 255 + 48);
    // The payload is only as long as its text, so it is shorter than the record. Zeroing first and
    // copying the payload's own size leaves the rest of the text field empty.
    KcWhisperRecord whisper = {};
    std::memcpy(&whisper, whispers[0].data.data(), whispers[0].data.size());
    EXPECT_EQ(whisper.word, 4u);
    EXPECT_EQ(std::u16string(whisper.name), u"Whisperer");
    EXPECT_EQ(std::u16string(whisper.text), u"hello");

    std::vector<kc_test::AppEvent> texts = Events(NET_EVENT_SERVER_TEXT);
    auto text = As<KcServerTextRecord>(texts[0]);
    EXPECT_EQ(text.wordA, 1u);
    EXPECT_EQ(text.wordB, 2u);
    EXPECT_EQ(std::u16string(text.textA), u"x");
    EXPECT_EQ(std::u16string(text.textB), u"y");
    // Message 19 carries a single word, which lands in wordA; the other word and the texts have to
    // be zero and not left over from the message 13 before it.
    auto nonzero = As<KcServerTextRecord>(texts[1]);
    EXPECT_EQ(nonzero.wordA, 6u);
    EXPECT_EQ(nonzero.wordB, 0u);
    EXPECT_EQ(nonzero.textA[0], 0);

    auto a = As<KcFriendNoticeRecord>(Events(NET_EVENT_FRIEND_NOTICE_A).at(0));
    EXPECT_EQ(std::u16string(a.name), u"Bud");
    EXPECT_EQ(a.word, 5u);
    EXPECT_EQ(a.byteA, 7u);
    EXPECT_EQ(a.byteB, 8u);
    EXPECT_EQ(a.half, 0x1234u);
    auto b = As<KcFriendNoticeRecord>(Events(NET_EVENT_FRIEND_NOTICE_B).at(0));
    EXPECT_EQ(std::u16string(b.name), u"Pal");
    EXPECT_EQ(b.half, 0xBEEFu);
    EXPECT_EQ(b.byteA, 0xFEu);

    // Message 16 adds quietly, 18 posts the key, 19 with 0 counts them.
    ASSERT_EQ(Events(NET_EVENT_MESSAGE_ADDED).size(), 1u);
    EXPECT_EQ(std::memcmp(Events(NET_EVENT_MESSAGE_ADDED)[0].data.data(), key2, 16), 0);
    ASSERT_EQ(Events(NET_EVENT_MESSAGES_DONE).size(), 1u);
    EXPECT_EQ(Events(NET_EVENT_MESSAGES_DONE)[0].Word(), 2u);
    KcMessageRecord record;
    ASSERT_TRUE(KcApiGetMessageRecord(key1, &record));
    EXPECT_EQ(record.word, 11u);
    EXPECT_EQ(std::u16string(record.firstName), u"n1");
    EXPECT_EQ(std::u16string(record.secondName), u"n2");
    EXPECT_EQ(std::u16string(record.text), u"first text");
    // Ticks of 100 nanoseconds: 864000000000 make a day and 600000000 a minute. The last term is
    // 109207 whole days, which moves the day count to the start of the record's time scale.
    EXPECT_EQ(record.time, 45000ull * 864000000000ull + 754ull * 600000000ull + 94354848000000000ull);
    EXPECT_EQ(record.time, OsTimeFromDayMinute(dayMinute));
    ASSERT_TRUE(KcApiGetMessageRecord(key2, &record));
    EXPECT_EQ(std::u16string(record.text), u"second");
    const uint32_t absent[4] = {1, 100, 200, 301};
    EXPECT_FALSE(KcApiGetMessageRecord(absent, &record));
    // The account-state reset of a logout frees them.
    KcApiAccountReset();
    EXPECT_FALSE(KcApiGetMessageRecord(key1, &record));
}

// A count larger than its field must end the connection, and the waiting request with it, before
// any of the list reaches the record.
TEST_F(KcApiAcctTest, AnOversizedContentListBreaksTheConnection) {
    std::vector<MsgPeerStep> script = Open(1);
    script.push_back(MsgPeerStep::Expect(OPEN_MESSAGES + 1));
    // Message 14 on the wire with 40 bytes where the field holds 32.
    std::vector<uint8_t> wire = {14, 0, 101, 0, 0, 0, 1, 0, 0, 0, 40, 0};
    // The packed form is a 2-byte id, 101 and 1 as 4-byte words and a 2-byte count of 40, 12 bytes
    // in all. The 40 bytes of content follow, so the count is true to the data and only the field
    // is too small.
    wire.resize(wire.size() + 40, 0xAB);
    // Raw is used because the message has to go out exactly as laid out here, with a count beyond
    // the field's 32.
    script.push_back(MsgPeerStep::Raw(wire));
    script.push_back(MsgPeerStep::Silence(300));
    KcApiTestSetTransCounter(100);
    Start(script);
    InTurn([] { KcApiRequestAccountContent(); });
    ASSERT_TRUE(PumpEvents(NET_EVENT_ACCOUNT_CONTENT, 1));
    auto content = As<KcAccountContentRecord>(Events(NET_EVENT_ACCOUNT_CONTENT).at(0));
    // Any error will do, but the record must still be posted, with no entries in it.
    EXPECT_NE(content.error, 0u);
    EXPECT_EQ(content.count, 0u);
    uint32_t connId = 0;
    // A status other than 0 shows that the connection itself is gone, not just this request.
    EXPECT_NE(KcAuthCmdGetStatus(&connId), 0);
}

} // namespace
