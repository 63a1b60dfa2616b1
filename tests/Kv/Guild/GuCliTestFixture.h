// The guild client's tests: a context with slot 15, a frame that records the guild client's
// broadcasts, its client messages caught by the send seam, and server messages packed by
// the test peer's codec into the unpacker.
#pragma once

#include "Kv/Comm/CommCli.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Msg/MsgConn.h"
#include "Net/support/MsgPeerCodec.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace gu_test {

constexpr uint32_t GU_TEST_CHANNEL = 0x65;

struct Broadcast {
    uint32_t id;
    std::vector<uint32_t> words;
    std::u16string text, text2;
    const void* entry = nullptr;
};

struct Record {
    std::vector<Broadcast> broadcasts;
    std::vector<std::vector<uint8_t>> sent;
};

inline Record& R() {
    static Record record;
    return record;
}

inline std::u16string Text(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id < UI_MSG_GUILD_ALLIANCE_ADDED || id > UI_MSG_GUILD_133)
        return FrameDefProc(hdr, param, result);
    Broadcast b = {id, {}, {}, {}, nullptr};
    auto words = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            b.words.push_back(static_cast<const uint32_t*>(param)[i]);
    };
    switch (id) {
    case UI_MSG_GUILD_ALLIANCE_ADDED: {
        auto rec = static_cast<const GuildCliAllianceMsg*>(param)->record;
        b.words = {rec->guildId, rec->relation, rec->value};
        b.entry = rec;
        break;
    }
    case UI_MSG_GUILD_ALLIANCE_REMOVED:
    case UI_MSG_GUILD_RANK:
    case UI_MSG_GUILD_VALUE124:
    case UI_MSG_GUILD_VALUE40:
    case UI_MSG_GUILD_VALUE112:
    case UI_MSG_GUILD_INVITE_REMOVED:
    case UI_MSG_GUILD_MEMBER_REMOVED:
    case UI_MSG_GUILD_HALL:
        words(1);
        break;
    case UI_MSG_GUILD_FACTION:
    case UI_MSG_GUILD_LEVEL:
    case UI_MSG_GUILD_RESULT:
        words(2);
        break;
    case UI_MSG_GUILD_JOINED: {
        auto m = static_cast<const GuildCliJoinedMsg*>(param);
        b.text = Text(m->name);
        b.text2 = Text(m->tag);
        b.words = {m->tabard.word[0], m->tabard.word[6]};
        break;
    }
    case UI_MSG_GUILD_DESCRIBED_FULL:
    case UI_MSG_GUILD_DESCRIBED: {
        auto m = static_cast<const GuildCliGuildMsg*>(param);
        b.words = {m->guildId, m->guild->flags};
        b.entry = m->guild;
        break;
    }
    case UI_MSG_GUILD_EVENT: {
        auto event = static_cast<const GuildCliEventMsg*>(param)->event;
        b.words = {event->position, event->value};
        b.text = Text(event->text);
        break;
    }
    case UI_MSG_GUILD_INVITE_ADDED: {
        auto inv = static_cast<const GuildCliInviteMsg*>(param)->invitation;
        b.words = {inv->inviteId, inv->type};
        b.text = Text(inv->inviter);
        break;
    }
    case UI_MSG_GUILD_MEMBER_ADDED: {
        auto m = static_cast<const GuildCliMemberAddedMsg*>(param);
        b.text = Text(m->name);
        b.words = {m->nameHash};
        break;
    }
    case UI_MSG_GUILD_MEMBER_CHANGED: {
        auto m = static_cast<const GuildCliMemberChangedMsg*>(param);
        b.text = Text(m->name);
        b.words = {m->receivedBefore, m->value2Before};
        break;
    }
    case UI_MSG_GUILD_ANNOUNCEMENT: {
        auto m = static_cast<const GuildCliAnnouncementMsg*>(param);
        b.text = Text(m->text);
        b.text2 = Text(m->author);
        break;
    }
    default:
        break;
    }
    R().broadcasts.push_back(b);
    return FrameDefProc(hdr, param, result);
}

// An unpacked server message built slot by slot.
class GuRecord {
public:
    explicit GuRecord(uint32_t id) { Word(id); }
    GuRecord& Word(uint32_t value) { return Bytes(&value, 4); }
    GuRecord& Key(uint8_t first) {
        uint8_t key[16] = {first, 0x5a};
        return Bytes(key, 16);
    }
    GuRecord& Text(const std::u16string& text, uint32_t chars) {
        std::vector<char16_t> buffer(chars, 0);
        std::copy(text.begin(), text.begin() + std::min<size_t>(text.size(), chars),
                  buffer.begin());
        return Bytes(buffer.data(), 2 * chars);
    }
    GuRecord& Tabard(uint32_t first) {
        for (uint32_t i = 0; i < 7; ++i)
            Word(i ? i : first);
        return *this;
    }
    const std::vector<uint8_t>& Get() const { return m_bytes; }

private:
    GuRecord& Bytes(const void* data, size_t bytes) {
        auto p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + bytes);
        return *this;
    }
    std::vector<uint8_t> m_bytes;
};

} // namespace gu_test

class GuCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        gu_test::R() = gu_test::Record();
        TextStartup();
        PropRegisterCreateProc(PROP_SLOT_GUILD_CLI, GuildCliContextCreate);
        PropRegisterDestroyProc(PROP_SLOT_GUILD_CLI, GuildCliContextDestroy);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_FLAG_INTERACTIVE);
        PropContextSet(m_context);
        // Receipt times read the context clock.
        TimeUseContextClock();
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        GuildCliTestSetSend([](const void* record, uint32_t bytes) {
            auto p = static_cast<const uint8_t*>(record);
            gu_test::R().sent.emplace_back(p, p + bytes);
        });
        CommCliTestReset();
        FrameInitialize();
        m_frame = FrameCreate(0, 0, 0, gu_test::RecordProc, nullptr, nullptr);
        for (uint32_t id = UI_MSG_GUILD_ALLIANCE_ADDED; id <= UI_MSG_GUILD_133; ++id)
            FrameSubscribe(m_frame, id);
        static const bool s_registered = [] {
            uint32_t count = 0;
            const MsgRecvDef* defs = GuildMsgGetRecvDefs(&count);
            MsgChannelRegister(gu_test::GU_TEST_CHANNEL, nullptr, nullptr, 0, defs, count);
            return true;
        }();
        (void)s_registered;
        uint32_t count = 0;
        const MsgRecvDef* defs = GuildMsgGetRecvDefs(&count);
        m_codec.AddSendDefs(defs, count);
        m_log.Take();
    }

    void TearDown() override {
        CommCliTestReset();
        FrameShutdown();
        FrameIdReleasePending();
        GuildCliTestSetSend(nullptr);
        TimeUseSystemClock();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }

    bool Receive(const gu_test::GuRecord& record) {
        std::vector<uint8_t> wire;
        m_codec.Pack(record.Get().data(), uint32_t(record.Get().size()), &wire);
        MsgConn* mc = MsgConnCreate(nullptr, gu_test::GU_TEST_CHANNEL, nullptr);
        MsgBitReaderSetData(&mc->bitReader, wire.data(), uint32_t(wire.size()));
        const bool ok = MsgConnParse(mc, nullptr);
        MsgConnClose(mc, false, 0);
        return ok;
    }
    void Receive0(uint32_t id) { EXPECT_TRUE(Receive(gu_test::GuRecord(id))); }
    void Receive1(uint32_t id, uint32_t a) { EXPECT_TRUE(Receive(gu_test::GuRecord(id).Word(a))); }
    void Receive2(uint32_t id, uint32_t a, uint32_t b) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(id).Word(a).Word(b)));
    }

    // 0x11f: guild id, key byte, name, tag, level, faction, points, flags.
    void Describe(uint32_t guild, uint8_t key, const std::u16string& tag, uint32_t level,
                  uint32_t faction = 1, uint32_t points = 0, uint32_t flags = 0) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x11f).Word(guild).Key(key).Text(u"Name", 32)
                                .Text(tag, 6).Word(level).Tabard(guild).Word(faction)
                                .Word(points).Word(flags)));
    }
    // 0x115: guild id, key byte, relation, value.
    void Ally(uint32_t guild, uint8_t key, uint32_t relation, uint32_t value = 0) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x115).Word(guild).Key(key).Word(relation)
                                .Word(value)));
    }
    void Join(uint32_t guild, uint8_t key, uint32_t rank) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x117).Word(guild).Key(key).Word(rank)));
    }
    void Member(const std::u16string& name, uint32_t rank, const std::u16string& character = u"") {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x126).Text(name, 20).Text(character, 20)
                                .Text(u"third", 20).Text(u"note", 64).Word(0).Word(7)
                                .Word(8).Word(9).Word(rank)));
    }
    void Invite(uint8_t key, uint32_t type) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x122).Key(key).Text(u"Guild", 32).Text(u"TG", 6)
                                .Text(u"Inviter", 20).Word(1).Word(2).Word(type)));
    }
    void KeyMsg(uint32_t id, uint8_t key, uint32_t type) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(id).Key(key).Word(type)));
    }

    void Clear() {
        gu_test::R().broadcasts.clear();
        gu_test::R().sent.clear();
        m_log.Take();
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const gu_test::Broadcast& b : gu_test::R().broadcasts)
            ids.push_back(b.id);
        return ids;
    }
    const gu_test::Broadcast& B(size_t i) const { return gu_test::R().broadcasts.at(i); }
    std::vector<uint32_t> SentWords(uint32_t index) const {
        const std::vector<uint8_t>& bytes = gu_test::R().sent.at(index);
        std::vector<uint32_t> words(bytes.size() / 4);
        std::memcpy(words.data(), bytes.data(), words.size() * 4);
        return words;
    }
    GuildCliContext* Context() { return IGuCliGet(); }

    CLogCapture m_log;
    FrameId m_frame = 0;
    uint8_t m_key[20] = {};
    CMsgPeerCodec m_codec{m_key};

private:
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
};
