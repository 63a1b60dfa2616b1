// The guild client's tests: a context with slot 15, a frame that records the guild client's
// broadcasts, its client messages caught by the send seam, and server messages packed by
// the test peer's codec into the unpacker.
#pragma once

#include "Kv/Comm/CommCli.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Guild/Cli/GuCliMsg.h"

#include "Base/Rtl/Time.h"
#include "support/GameMsgTest.h"

#include <cstdint>
#include <string>

namespace gu_test {

using gm_test::Broadcast;
using gm_test::R;
using gm_test::Text;

// SetUp hands this channel to StartModule together with the guild client's receive definitions.
constexpr uint32_t GU_TEST_CHANNEL = 0x65;

// Turns a guild broadcast into a plain Broadcast that a test can compare, then passes it on. Ids
// outside the guild range go straight to FrameDefProc unrecorded. The range is the same pair of
// ids that SetUp gives StartModule, so change both together.
inline int RecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const uint32_t id = hdr->msgId;
    if (id < UI_MSG_GUILD_ALLIANCE_ADDED || id > UI_MSG_GUILD_133)
        return FrameDefProc(hdr, param, result);
    Broadcast b = {id, {}, {}, {}, nullptr};
    // Copies the first n 32-bit words of the payload, so n must not exceed what the message struct
    // holds.
    auto words = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
            b.words.push_back(static_cast<const uint32_t*>(param)[i]);
    };
    switch (id) {
    case UI_MSG_GUILD_ALLIANCE_ADDED: {
        auto rec = static_cast<const GuildCliAllianceMsg*>(param)->record;
        b.words = {rec->guildId, rec->relation, rec->value};
        // Keeps the client's own pointer, not a copy: compare it, but read through it only while
        // the client still holds the record.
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
        // Takes just the first and last of the design's seven words, enough to tell a design that
        // was cut short or shifted.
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
        // These are the values from before the change; a test reads the new ones from the client
        // itself.
        b.words = {m->receivedBefore, m->value2Before};
        break;
    }
    case UI_MSG_GUILD_ANNOUNCEMENT: {
        auto m = static_cast<const GuildCliAnnouncementMsg*>(param);
        b.text = Text(m->text);
        b.text2 = Text(m->author);
        break;
    }
    // An id in the range without a case of its own is still recorded, with its id and no words, so
    // an unexpected broadcast shows up in a comparison.
    default:
        break;
    }
    R().broadcasts.push_back(b);
    return FrameDefProc(hdr, param, result);
}

// An unpacked server message built slot by slot, with the guild's cape design.
class GuRecord : public gm_test::TMsgRecord<GuRecord> {
public:
    using TMsgRecord::TMsgRecord;
    // Packs the seven design words: the caller's first, then the index for the rest. Tabard(4)
    // gives 4, 1, 2, 3, 4, 5, 6.
    GuRecord& Tabard(uint32_t first) {
        for (uint32_t i = 0; i < 7; ++i)
            Word(i ? i : first);
        return *this;
    }
};

} // namespace gu_test

class GuCliTest : public CGameMsgTest {
protected:
    void SetUp() override {
        StartModule({PROP_SLOT_GUILD_CLI, GuildCliContextCreate, GuildCliContextDestroy,
                     gu_test::GU_TEST_CHANNEL, GuildMsgGetRecvDefs, gu_test::RecordProc,
                     UI_MSG_GUILD_ALLIANCE_ADDED, UI_MSG_GUILD_133});
        // Receipt times read the context clock.
        TimeUseContextClock();
        // The file time of second 1000 is passed as its low and high 32-bit halves, which gives
        // tests a fixed real time instead of the machine's.
        const uint64_t fileTime = TimeSecondsToFileTime(1000);
        TimeSetRealTime(uint32_t(fileTime), uint32_t(fileTime >> 32), 100000);
        // From here on the client's messages land in the recorder, so the tests need no
        // connection.
        GuildCliTestSetSend(gm_test::Sent);
        CommCliTestReset();
    }

    // Puts back the send function and the system clock, which are shared by the whole process,
    // before the base class takes the module down; left in place they would leak into later tests.
    void TearDown() override {
        CommCliTestReset();
        GuildCliTestSetSend(nullptr);
        TimeUseSystemClock();
        CGameMsgTest::TearDown();
    }

    // 0x11f: guild id, key byte, name, tag, level, faction, points, flags.
    void Describe(uint32_t guild, uint8_t key, const std::u16string& tag, uint32_t level,
                  uint32_t faction = 1, uint32_t points = 0, uint32_t flags = 0) {
        // The fields must be packed in the order of the message's definition. Seven design words
        // sit between level and faction, and the guild id is the first of them, so two guilds get
        // different designs.
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x11f)
                                .Word(guild)
                                .Key(key)
                                .Text(u"Name", 32)
                                .Text(tag, 6)
                                .Word(level)
                                .Tabard(guild)
                                .Word(faction)
                                .Word(points)
                                .Word(flags)));
    }
    // 0x115: guild id, key byte, relation, value.
    void Ally(uint32_t guild, uint8_t key, uint32_t relation, uint32_t value = 0) {
        EXPECT_TRUE(
            Receive(gu_test::GuRecord(0x115).Word(guild).Key(key).Word(relation).Word(value)));
    }
    // 0x117: guild id, key byte, rank.
    void Join(uint32_t guild, uint8_t key, uint32_t rank) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x117).Word(guild).Key(key).Word(rank)));
    }
    // 0x126: four texts, four fixed words, then the rank. The fixed words 0, 7, 8 and 9 differ
    // from each other, so a field read from the wrong place shows.
    void Member(const std::u16string& name, uint32_t rank, const std::u16string& character = u"") {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x126)
                                .Text(name, 20)
                                .Text(character, 20)
                                .Text(u"third", 20)
                                .Text(u"note", 64)
                                .Word(0)
                                .Word(7)
                                .Word(8)
                                .Word(9)
                                .Word(rank)));
    }
    // 0x122: just the key byte and the type vary, so invitations in one test are told apart by
    // key.
    void Invite(uint8_t key, uint32_t type) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(0x122)
                                .Key(key)
                                .Text(u"Guild", 32)
                                .Text(u"TG", 6)
                                .Text(u"Inviter", 20)
                                .Word(1)
                                .Word(2)
                                .Word(type)));
    }
    // For messages whose whole body is a key byte and one word; the caller picks the id.
    void KeyMsg(uint32_t id, uint8_t key, uint32_t type) {
        EXPECT_TRUE(Receive(gu_test::GuRecord(id).Key(key).Word(type)));
    }

    GuildCliContext* Context() { return IGuCliGet(); }
};
