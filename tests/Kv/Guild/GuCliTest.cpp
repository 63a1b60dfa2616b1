/*
 * Drives the guild client module from both ends: commands go out through its GuildCli functions,
 * and server records come in through fixture helpers such as Receive, Describe, Join, Ally, Invite
 * and Member. Results are read back from the recorder R() (sent records and broadcasts), the log,
 * the getters and the shared Context(). Order matters throughout: a guild has to be described
 * before it can be joined or allied, and Clear() comes before a step whose messages are indexed
 * from 0. Ids() gives the broadcast ids in order, B(i) one broadcast, and SentWords(i) one
 * outgoing record as 32-bit words.
 */
#include "GuCliTestFixture.h"

#include <functional>

using gu_test::GuRecord;
using gu_test::R;

namespace {

// Lets a getter that may return null be compared with a literal, since building a std::u16string
// from a null pointer is undefined. Null and empty look alike afterwards, so checks that must tell
// them apart compare the pointer with nullptr directly.
std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

} // namespace

// Runs the rank-bound commands at ranks 3, 4 and 5. Example: "guild" needs 5, so at rank 4 nothing
// is sent and the local result is {44, 25}; at rank 5 one record starts with 0xb4, 45. The caller
// gets a refusal through the same broadcast that carries server results.
TEST_F(GuCliTest, RankRulesRefuseWith25AndUnknownInvitationsWith17) {
    struct Case {
        const char* name;
        // Wraps commands with different arguments so that the loop has to supply just the request
        // number.
        std::function<void(uint32_t)> command;
        uint32_t lowest; // own rank the command needs
        // Expected first word of the sent record. Three invites share 0xb4 and two alliance
        // commands share 0xbe, so the id alone does not tell those commands apart.
        uint32_t msgId;
    };
    const Case cases[] = {
        {"b2", [](uint32_t r) { GuildCliSendNameB2(u"n", r); }, 5, 0xb2},
        {"b3", [](uint32_t r) { GuildCliSendNameB3(u"n", r); }, 5, 0xb3},
        {"guild", [](uint32_t r) { GuildCliInviteGuild(u"g", r); }, 5, 0xb4},
        {"player1", [](uint32_t r) { GuildCliInvitePlayer1(u"p", r); }, 4, 0xb4},
        {"player2", [](uint32_t r) { GuildCliInvitePlayer2(u"p", r); }, 4, 0xb4},
        {"b7", [](uint32_t r) { GuildCliSendNameB7(u"n", r); }, 4, 0xb7},
        {"remove", [](uint32_t r) { GuildCliAllianceRemoveGuild(3, r); }, 5, 0xb8},
        {"b9", [](uint32_t r) { GuildCliSendNameB9(u"n", r); }, 4, 0xb9},
        {"bc", [](uint32_t r) { GuildCliSendNameBC(u"n", r); }, 4, 0xbc},
        {"announce", [](uint32_t r) { GuildCliSetAnnouncement(u"t", r); }, 4, 0xbd},
        {"alliance0", [](uint32_t r) { GuildCliAllianceCommand0(u"g", r); }, 4, 0xbe},
        {"alliance2", [](uint32_t r) { GuildCliAllianceCommand2(u"g", r); }, 4, 0xbe},
    };
    for (const Case& c : cases) {
        for (uint32_t rank = 3; rank <= 5; ++rank) {
            Clear();
            Context()->ownRank = rank;
            // The request number changes with the rank, 43 to 45, so an echoed number has to come
            // from the current call and not from a constant.
            c.command(40 + rank);
            if (rank >= c.lowest) {
                // Fatal on purpose: the following checks index the first sent record, which does
                // not exist if the command was refused.
                ASSERT_EQ(R().sent.size(), 1u) << c.name << " rank " << rank;
                EXPECT_EQ(SentWords(0)[0], c.msgId) << c.name;
                EXPECT_EQ(SentWords(0)[1], 40 + rank) << c.name;
                EXPECT_TRUE(R().broadcasts.empty()) << c.name;
            } else {
                EXPECT_TRUE(R().sent.empty()) << c.name << " rank " << rank;
                ASSERT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_RESULT}) << c.name;
                EXPECT_EQ(B(0).words, (std::vector<uint32_t>{40 + rank, 25})) << c.name;
            }
        }
    }
    // The invite kinds.
    Context()->ownRank = 5;
    // The last table case ran at rank 5 and left one sent record; without clearing it, the three
    // invites would sit at indexes 1 to 3.
    Clear();
    GuildCliInviteGuild(u"g", 1);
    GuildCliInvitePlayer1(u"p", 1);
    GuildCliInvitePlayer2(u"p", 1);
    // The last word tells the shared 0xb4 records apart: 0 for a guild, 1 and 2 for the two player
    // invites.
    for (uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(SentWords(i).back(), i);

    // Accept and decline need an invitation; rank plays no part.
    Context()->ownRank = 0;
    Clear();
    // No invitation exists yet, so id 1 and id 0 are both refused locally with code 17, each under
    // its own request number.
    GuildCliInviteAccept(1, 9);
    GuildCliInviteDecline(0, 10);
    EXPECT_TRUE(R().sent.empty());
    ASSERT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_RESULT, UI_MSG_GUILD_RESULT}));
    EXPECT_EQ(B(0).words, (std::vector<uint32_t>{9, 17}));
    EXPECT_EQ(B(1).words, (std::vector<uint32_t>{10, 17}));
    // The first invitation gets id 1, which is the id the next two commands pass.
    Invite(0x31, 1);
    Clear();
    GuildCliInviteAccept(1, 11);
    // Still finds invitation 1 after the accept: sending an answer does not remove the invitation
    // locally.
    GuildCliInviteDecline(1, 12);
    ASSERT_EQ(R().sent.size(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const std::vector<uint32_t> w = SentWords(i);
        EXPECT_EQ(w[0], 0xb5u + i);
        // Words are little-endian, so the low half of word 2 holds bytes 8 and 9 of the record:
        // 0x31 from Invite, then 0x5a.
        EXPECT_EQ(w[2] & 0xffff, 0x5a31u); // the key's first bytes
        EXPECT_EQ(w.back(), 1u);           // the invitation's type
    }
}

// Issues one command per outgoing message id and packs the results with the module's own send
// rows. The calls must stay in id order, 0xb2 to 0xbe, because the checks below take record i to
// be message 0xb2 + i.
TEST_F(GuCliTest, EveryCommandsRecordFitsItsRowWithTextsCut) {
    Context()->ownRank = 5;
    Invite(0x31, 2);
    Clear();
    // Longer than both name capacities checked below, 20 and 32, just as 300 exceeds the
    // announcement's 256, so the cut is exercised in all three sizes.
    const std::u16string longName(40, u'n');
    const std::u16string longText(300, u't');
    GuildCliSendNameB2(longName.c_str(), 1);
    GuildCliSendNameB3(longName.c_str(), 1);
    GuildCliInviteGuild(longName.c_str(), 1);
    GuildCliInviteAccept(1, 1);
    GuildCliInviteDecline(1, 1);
    GuildCliSendNameB7(longName.c_str(), 1);
    GuildCliAllianceRemoveGuild(0xffff, 1);
    GuildCliSendNameB9(longName.c_str(), 1);
    GuildCliLeave(1);
    Context()->ownGuildId = 4; // not the alliance's leading guild (none)
    GuildCliAllianceLeave(1);
    GuildCliSendNameBC(longName.c_str(), 1);
    GuildCliSetAnnouncement(longText.c_str(), 1);
    GuildCliAllianceCommand2(longName.c_str(), 1);
    uint8_t codecKey[20] = {};
    CMsgPeerCodec client{codecKey};
    uint32_t count = 0;
    // The codec gets the same rows the module publishes, so a record whose layout drifts from its
    // row makes Pack throw here.
    const MsgSendDef* rows = GuildMsgGetSendDefs(&count);
    ASSERT_EQ(count, 13u);
    for (uint32_t i = 0; i < count; ++i)
        client.AddSendDef(rows[i].cmds, rows[i].count);
    ASSERT_EQ(R().sent.size(), 13u);
    for (uint32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(SentWords(i)[0], 0xb2u + i);
        // Just the acceptance of the record by its row is checked; the packed bytes are not
        // compared with anything.
        std::vector<uint8_t> wire;
        EXPECT_NO_THROW(client.Pack(R().sent[i].data(), uint32_t(R().sent[i].size()), &wire))
            << std::hex << 0xb2 + i;
    }
    // Names keep capacity - 1 characters and their terminator.
    auto text = [&](uint32_t msg, uint32_t chars) {
        const std::vector<uint8_t>& bytes = R().sent.at(msg);
        // The text follows two 32-bit words, message id and request number, hence the 8 bytes.
        // length() stops at the first zero unit, so the result also shows where the terminator
        // sits.
        const auto* p = reinterpret_cast<const char16_t*>(bytes.data() + 8);
        return std::u16string(p, std::char_traits<char16_t>::length(p)).size() + 0 * chars;
    };
    EXPECT_EQ(text(0, 20), 19u);
    EXPECT_EQ(text(2, 32), 31u);
    // Index 11 is message 0xbd, the announcement: 300 characters are cut to 255, which with the
    // terminator fill the 256 units.
    EXPECT_EQ(text(11, 256), 255u);
    // The alliance's own leading guild does not leave.
    Clear();
    // Joining a described guild makes its own record the head of the alliance list, so the own
    // guild now leads, which was not so when the leave above was sent.
    Describe(4, 0x44, u"OWN", 1);
    Join(4, 0x44, 5);
    Clear();
    GuildCliAllianceLeave(2);
    EXPECT_TRUE(R().sent.empty());
}

// Covers the short description (0x11f, through Describe) and the full one (0x120), and the values
// that depend on level: the tabard shows from level 20, the received hall mission from level 40.
TEST_F(GuCliTest, DescriptionsHallTabardTagAndMarkedGuild) {
    // Level 19, faction 2, 50 points, flags 0x3. The two flag bits come out in the broadcast as
    // GUILD_FLAG_4 and GUILD_FLAG_8, and guild 3 becomes the marked guild.
    Describe(3, 0x33, u"ABCDE", 19, 2, 50, 0x3);
    EXPECT_EQ(Str(GuildCliGuildGetTag(3)), u"ABCD");
    EXPECT_EQ(GuildCliGuildGetTabard(3), nullptr);
    EXPECT_EQ(GuildCliGetMarkedGuildId(), 3u);
    ASSERT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_DESCRIBED});
    EXPECT_EQ(B(0).words, (std::vector<uint32_t>{3, GUILD_FLAG_4 | GUILD_FLAG_8}));
    Describe(3, 0x33, u"ABCDE", 20);
    // One level more than before, 20 instead of 19, is enough for the getter to hand out the
    // tabard instead of null.
    ASSERT_NE(GuildCliGuildGetTabard(3), nullptr);
    EXPECT_EQ(GuildCliGuildGetTabard(3)->word[0], 3u);
    uint32_t faction = 0, points = 0;
    // Guild 9 was never described here, so the getters answer with their defaults: faction 4, and
    // 7 for value172.
    GuildCliGuildGetFaction(9, &faction, &points);
    EXPECT_EQ(faction, 4u);
    EXPECT_EQ(GuildCliGuildGetValue172(9), 7u);

    // Full description: every field, flags 0x2 | 0x4/0x8.
    auto full = [&](uint32_t level, uint32_t flags) {
        EXPECT_TRUE(Receive(GuRecord(0x120).Word(3).Key(0x33).Text(u"Full", 32).Text(u"FU", 6)
                                .Word(level).Word(2).Tabard(1).Word(1).Word(60).Word(124)
                                .Word(112).Word(40).Word(flags)));
    };
    Clear();
    full(39, 0x1);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_DESCRIBED_FULL});
    EXPECT_EQ(B(0).words, (std::vector<uint32_t>{3, GUILD_FLAG_FULL | GUILD_FLAG_4}));
    EXPECT_EQ(GuildCliGuildGetValue40(3), 40u);
    EXPECT_EQ(GuildCliGuildGetValue112(3), 112u);
    EXPECT_EQ(GuildCliGuildGetValue124(3), 124u);
    EXPECT_EQ(GuildCliGuildGetValue172(3), 2u);
    EXPECT_TRUE(GuildCliGuildHasFlag4(3));
    // The hall mission depends on the own guild's level, so guild 3 has to be joined before the
    // getter is asked.
    Join(3, 0x33, 1);
    Receive1(0x12d, 77);
    EXPECT_EQ(GuildCliGetHallMission(), 877u); // level 39
    // No new 0x12d arrives, yet the answer changes from 877 to the received 77: the level is
    // looked at when the getter is called, not when the mission is stored.
    full(40, 0);
    EXPECT_EQ(GuildCliGetHallMission(), 77u);

    // 0x11f with a new key for the slot forgets the full description's values.
    Describe(3, 0x34, u"NEW", 40);
    EXPECT_EQ(GuildCliGuildGetValue40(3), 0u);
    EXPECT_EQ(GuildCliGuildGetValue112(3), 0u);
    EXPECT_EQ(GuildCliGuildGetValue124(3), 0u);
    EXPECT_EQ(GuildCliGuildGetValue172(3), 7u);
    EXPECT_FALSE(GuildCliGuildHasFlag4(3));
    // Same key: the full description's values stay (but value124 is 0).
    full(40, 0);
    // The full record just before put key 0x33 back into slot 3, which is why this short
    // description counts as the same guild.
    Describe(3, 0x33, u"NEW", 40);
    EXPECT_EQ(GuildCliGuildGetValue40(3), 40u);
    EXPECT_EQ(GuildCliGuildGetValue124(3), 0u);
}

// Follows the alliance list as members join, a leading guild (relation 3) arrives and goes, the
// own key arrives, and a reset strips the ids.
TEST_F(GuCliTest, AllianceOrderMessagesLeaderAndFaction) {
    // The points 10, 20, 40 and 80 are such that the total further down shows which guilds were
    // added up.
    Describe(1, 0x11, u"OWN", 20, 1, 10);
    Describe(2, 0x22, u"TWO", 20, 1, 20);
    Describe(3, 0x33, u"THR", 20, 1, 40);
    Describe(5, 0x55, u"OTH", 20, 2, 80);
    Join(1, 0x11, 5);
    Clear();
    Ally(2, 0x22, 2);
    Ally(5, 0x55, 2);
    Ally(3, 0x33, 3, 9);
    // The leading record goes first; the own record is announced as removed before it.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_ALLIANCE_ADDED,
                                            UI_MSG_GUILD_ALLIANCE_ADDED,
                                            UI_MSG_GUILD_ALLIANCE_REMOVED,
                                            UI_MSG_GUILD_ALLIANCE_ADDED}));
    EXPECT_EQ(B(2).words, std::vector<uint32_t>{1});
    // The words are guild id, relation and the last argument given to Ally.
    EXPECT_EQ(B(3).words, (std::vector<uint32_t>{3, 3, 9}));
    EXPECT_EQ(GuildCliAllianceEnum(nullptr)->guildId, 3u);
    EXPECT_EQ(GuildCliGetAllianceLeader(), 3u);
    EXPECT_FALSE(GuildCliIsAllianceLeader());
    EXPECT_TRUE(GuildCliGuildIsAllied(2));
    EXPECT_EQ(GuildCliAllianceGetRelation(5), 2u);
    EXPECT_EQ(GuildCliAllianceGetRelation(0), 3u); // the own record
    EXPECT_EQ(GuildCliAllianceGetKey(3)[0], 0x33);
    // Faction 1 of the leading guild: 40 + 20; guild 5 (faction 2) and guild 6 (relation 1)
    // left out.
    Describe(6, 0x66, u"SIX", 20, 1, 100);
    Ally(6, 0x66, 1);
    uint32_t faction = 0, points = 0;
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(faction, 1u);
    // The own guild's 10 points do not count either while guild 3 leads, although its faction is
    // 1; including them would give 70.
    EXPECT_EQ(points, 60u);

    // Removing the leading guild names the own record again.
    Clear();
    // The removal carries just a key, so the record is looked up by key, and the broadcast then
    // names guild id 3.
    EXPECT_TRUE(Receive(GuRecord(0x116).Key(0x33)));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_ALLIANCE_REMOVED,
                                            UI_MSG_GUILD_ALLIANCE_ADDED}));
    EXPECT_EQ(B(0).words, std::vector<uint32_t>{3});
    EXPECT_EQ(B(1).words[0], 1u);
    EXPECT_FALSE(GuildCliGuildIsAllied(3));
    EXPECT_EQ(GuildCliGetAllianceLeader(), 1u);
    EXPECT_TRUE(GuildCliIsAllianceLeader());

    // The own key empties the list.
    Clear();
    // The other members vanish without a removal message of their own: listeners get one CLEARED
    // and must drop the whole list, then add the own guild again.
    EXPECT_TRUE(Receive(GuRecord(0x116).Key(0x11)));
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_ALLIANCE_CLEARED,
                                            UI_MSG_GUILD_ALLIANCE_ADDED}));
    EXPECT_EQ(GuildCliAllianceEnum(nullptr), Context()->ownAlliance);
    // The own record is both first and last, so the list holds nothing else. With the own guild
    // leading, the points are its own 10.
    EXPECT_EQ(GuildCliAllianceEnum(Context()->ownAlliance), nullptr);
    GuildCliGetAllianceFaction(&faction, &points);
    EXPECT_EQ(points, 10u);

    // Undescribed guild: logged, nothing.
    Clear();
    // Guild 9 has no description to refer to, so the membership is dropped without a broadcast and
    // leaves just a log line.
    Ally(9, 0x99, 2);
    EXPECT_TRUE(R().broadcasts.empty());
    EXPECT_NE(m_log.Take().find("Guild: 9 Rank: 2"), std::string::npos);

    // A reset keeps the records without their ids; the next description restores the id.
    Ally(2, 0x22, 2);
    GuildCliReset();
    EXPECT_EQ(GuildCliAllianceEnum(nullptr)->guildId, 0u);
    EXPECT_EQ(GuildCliGuildGetTag(2), nullptr);
    // The kept record is matched by key 0x22 and takes over the new id 7, not its former 2. Guild
    // ids therefore do not outlast a reset, while keys do.
    Describe(7, 0x22, u"TWO", 20);
    EXPECT_EQ(GuildCliAllianceEnum(nullptr)->guildId, 7u);
    EXPECT_TRUE(GuildCliGuildIsAllied(7));
}

// Locations arrive one by one with 0x119, and 0x11a closes the batch. A closed batch stays
// readable until the next append, which starts a new one and discards the old.
TEST_F(GuCliTest, LocationsSortOnEndAndEmptyOnTheNextAppend) {
    auto location = [&](uint32_t id, uint32_t side) {
        return Receive(GuRecord(0x119).Word(id).Word(1).Word(side).Word(2).Text(u"G", 32)
                           .Text(u"TAGXY", 6).Tabard(id));
    };
    // Sent out of id order, so finding all three after the end does not depend on arrival order.
    // Ids 30 and 10 go to side 0 and id 20 to side 1, giving the counts 2 and 1.
    for (uint32_t id : {30u, 10u, 20u})
        EXPECT_TRUE(location(id, id == 20 ? 1 : 0));
    EXPECT_EQ(Context()->locations.sideCount[0], 2u);
    EXPECT_EQ(Context()->locations.sideCount[1], 1u);
    // The end record's second word, 6, is the one kept for GuildCliLocationGetValue.
    Receive2(0x11a, 0xabc, 6);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_LOCATIONS});
    EXPECT_EQ(GuildCliLocationGetValue(), 6u);
    for (uint32_t id : {10u, 20u, 30u}) {
        ASSERT_NE(GuildCliLocationFind(id), nullptr) << id;
        // The tabard was filled from the id, so this shows that sorting moves an entry as a whole.
        EXPECT_EQ(GuildCliLocationFind(id)->tabard.word[0], id);
    }
    EXPECT_EQ(Str(GuildCliLocationFind(10)->tag), u"TAGX");
    // 25 falls between two entries and 31 past the last one, the two ways a sorted lookup can
    // miss.
    EXPECT_EQ(GuildCliLocationFind(25), nullptr);
    EXPECT_EQ(GuildCliLocationFind(31), nullptr);
    EXPECT_TRUE(location(40, 1));
    EXPECT_EQ(GuildCliLocationFind(10), nullptr);
    EXPECT_EQ(Context()->locations.sideCount[0], 0u);
    EXPECT_EQ(Context()->locations.sideCount[1], 1u);
    // Empties the log so that the text found next can come just from the record for side 2.
    m_log.Take();
    EXPECT_TRUE(location(50, 2));
    EXPECT_NE(m_log.Take().find("side 2"), std::string::npos);
    // The entry with side 2 was reported but not stored; location 40 is still the sole entry.
    EXPECT_EQ(Context()->locations.entries.Count(), 1u);
}

TEST_F(GuCliTest, OwnGuildValuesAnnouncementHighValueAndResults) {
    Describe(1, 0x11, u"OWN", 20);
    Describe(2, 0x22, u"OTH", 20);
    // Both invitations must exist before the join, which takes away the one of type 2 and leaves
    // the one of type 0.
    Invite(0x61, 2);
    Invite(0x62, 0);
    Clear();
    Join(1, 0x11, 4);
    ASSERT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_JOINED}); // type 2 removed silently
    EXPECT_EQ(B(0).text, u"Name");
    EXPECT_EQ(B(0).text2, u"OWN");
    EXPECT_EQ(B(0).words, (std::vector<uint32_t>{1, 6}));
    EXPECT_EQ(GuildCliInviteGetCount(2), 0u);
    EXPECT_EQ(GuildCliInviteGetCount(0), 1u);
    EXPECT_EQ(GuildCliGetOwnRank(), 4u);
    EXPECT_EQ(GuildCliGetOwnGuildGuid()[0], 0x11);

    // Values of another guild change silently; the level is announced for every guild.
    Clear();
    // The message id doubles as the value, so a value stored in the wrong field shows up. Guild 2
    // goes first in each pair: its three records add no broadcast, and the own guild's three do.
    for (uint32_t id : {0x11du, 0x124u, 0x12fu})
        for (uint32_t guild : {2u, 1u})
            Receive2(id, guild, id);
    EXPECT_TRUE(Receive(GuRecord(0x121).Word(2).Word(3).Word(33)));
    EXPECT_TRUE(Receive(GuRecord(0x121).Word(1).Word(3).Word(31)));
    // Guild 2 is not the own guild, yet this is announced, with the guild id as first word so that
    // listeners can tell whose level changed.
    Receive2(0x125, 2, 21);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_VALUE124, UI_MSG_GUILD_VALUE40,
                                            UI_MSG_GUILD_VALUE112, UI_MSG_GUILD_FACTION,
                                            UI_MSG_GUILD_LEVEL}));
    EXPECT_EQ(GuildCliGuildGetValue124(2), 0x11du);
    EXPECT_EQ(GuildCliGuildGetValue40(2), 0x124u);
    EXPECT_EQ(GuildCliGuildGetValue112(2), 0x12fu);
    EXPECT_EQ(B(3).words, (std::vector<uint32_t>{3, 31}));
    EXPECT_EQ(B(4).words, (std::vector<uint32_t>{2, 21}));

    // Announcement: chat text 532 with author and text; empty: no chat line.
    Clear();
    EXPECT_TRUE(Receive(GuRecord(0x12e).Text(u"Hello", 256).Text(u"Ann", 20)));
    ASSERT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(CommCliTestShownChannel(0), 10u);
    // The chat text takes author first and text second, the reverse of their order in the record.
    // The list has to end with TEXT_PARAM_END.
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Ann"),
                                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, u"Hello"),
                                TEXT_PARAM_END};
    EXPECT_EQ(Str(CommCliTestShownText(0)), Str(TextEncodeIdParams(532, params)));
    EXPECT_EQ(B(0).text, u"Hello");
    EXPECT_EQ(B(0).text2, u"Ann");
    EXPECT_TRUE(Receive(GuRecord(0x12e).Text(u"", 256).Text(u"Ann", 20)));
    EXPECT_EQ(CommCliTestShownCount(), 1u);
    EXPECT_EQ(B(1).text, u"");
    // The author "Ann" was sent but is dropped along with the empty text. The broadcast still goes
    // out, so listeners learn that the announcement was emptied.
    EXPECT_EQ(B(1).text2, u"");

    // High value: the largest, 0 resets.
    for (uint32_t v : {5u, 3u})
        Receive1(0x132, v);
    EXPECT_EQ(GuildCliGetHighValue(), 5u);
    Receive1(0x132, 0);
    EXPECT_EQ(GuildCliGetHighValue(), 0u);

    Clear();
    Receive0(0x11b);
    EXPECT_TRUE(GuildCliIsAuthLinked());
    EXPECT_TRUE(Receive(GuRecord(0x131).Word(77).Word(3)));
    Receive1(0x11c, 5);
    Receive0(0x133);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_LINKED, UI_MSG_GUILD_RESULT,
                                            UI_MSG_GUILD_RANK, UI_MSG_GUILD_133}));
    // A server result has the same shape as a local refusal, request number then code, so one
    // listener can handle both.
    EXPECT_EQ(B(1).words, (std::vector<uint32_t>{77, 3}));
}

// Compares how much is forgotten by GuildCliReset, by the records 0x118 and 0x130, by a reconnect
// and by a connect. The same filled state is built before each of them.
TEST_F(GuCliTest, LeavingResetAndFullClearKeepWhatTheyShould) {
    // Descriptions come before the join and the alliance that refer to them. The closing 0x128
    // leaves a member update pending for the reconnect check, and Clear() ensures that later
    // broadcasts belong to the step under test.
    auto fill = [&] {
        Describe(1, 0x11, u"OWN", 40);
        Join(1, 0x11, 5);
        Describe(2, 0x22, u"TWO", 20);
        Ally(2, 0x22, 2);
        Receive1(0x12d, 77);
        EXPECT_TRUE(Receive(GuRecord(0x12e).Text(u"Hi", 256).Text(u"A", 20)));
        Receive1(0x132, 9);
        EXPECT_TRUE(Receive(GuRecord(0x11e).Word(1).Text(u"event", 64)));
        Member(u"M", 1);
        Invite(0x61, 1);
        Receive0(0x11b);
        EXPECT_TRUE(Receive(GuRecord(0x128).Text(u"C", 20)));
        Clear();
    };
    fill();
    // Own guild id, rank and guild table go, while alliance, roster, invitations, history and
    // announcement stay. Nothing is broadcast, so listeners are not told.
    GuildCliReset();
    EXPECT_EQ(GuildCliGetOwnGuildId(), 0u);
    EXPECT_EQ(GuildCliGetOwnRank(), 0u);
    EXPECT_EQ(GuildCliGuildGetName(2), nullptr);
    EXPECT_NE(GuildCliAllianceEnum(nullptr), nullptr);
    EXPECT_NE(GuildCliMemberGet(1), nullptr);
    EXPECT_NE(GuildCliInviteGet(1), nullptr);
    EXPECT_NE(GuildCliEventGet(0), nullptr);
    EXPECT_EQ(Str(GuildCliGetAnnouncement()), u"Hi");
    EXPECT_EQ(GuildCliGetHighValue(), 9u);
    EXPECT_TRUE(R().broadcasts.empty());

    // The reset above kept several lists; without a fresh start, fill() would add to them and ids
    // and positions would shift.
    GuildCliTestReset();
    fill();
    Receive0(0x118);
    // Unlike the removal by own key, no ADDED follows: after leaving there is no own record to put
    // back, and the list really is empty.
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_ALLIANCE_CLEARED, UI_MSG_GUILD_LEFT}));
    EXPECT_EQ(GuildCliGetOwnGuildId(), 0u);
    EXPECT_EQ(GuildCliGetOwnGuildGuid()[0], 0);
    // fill() stored mission 77 at level 40, so 877 shows that without an own guild the answer is
    // the same as below level 40.
    EXPECT_EQ(GuildCliGetHallMission(), 877u);
    EXPECT_EQ(Str(GuildCliGetAnnouncement()), u"");
    EXPECT_EQ(GuildCliAllianceEnum(nullptr), nullptr);
    EXPECT_EQ(GuildCliMemberGet(1), nullptr);
    EXPECT_EQ(GuildCliEventGet(0), nullptr);
    EXPECT_NE(GuildCliInviteGet(1), nullptr); // 0x118 keeps invitations
    EXPECT_EQ(GuildCliGetHighValue(), 9u);
    EXPECT_NE(GuildCliGuildGetName(2), nullptr);

    GuildCliTestReset();
    fill();
    Receive0(0x130);
    // This is where 0x130 goes further than 0x118: invitations and the high value go too.
    EXPECT_EQ(GuildCliInviteGet(1), nullptr);
    EXPECT_EQ(GuildCliInviteGetCount(1), 0u);
    EXPECT_EQ(GuildCliGetHighValue(), 0u);

    GuildCliTestReset();
    fill();
    GuildCliOnReconnect();
    EXPECT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_LEFT});
    EXPECT_FALSE(GuildCliIsAuthLinked());
    EXPECT_EQ(GuildCliGuildGetName(2), nullptr);
    EXPECT_EQ(GuildCliInviteGet(1), nullptr);
    EXPECT_EQ(GuildCliMemberGet(1), nullptr);
    // A pending update kept over a reconnect would be applied to the first member named by a later
    // 0x129.
    EXPECT_EQ(Context()->memberUpdate, nullptr);
    EXPECT_EQ(GuildCliGetOwnCharName(), nullptr);

    // Connecting forgets the own guild id and rank only.
    fill();
    // Milder than GuildCliReset, which also forgets the guild table: guild 2 keeps its name here.
    GuildCliOnConnect();
    EXPECT_EQ(GuildCliGetOwnGuildId(), 0u);
    EXPECT_EQ(GuildCliGetOwnRank(), 0u);
    EXPECT_NE(GuildCliGuildGetName(2), nullptr);
}

// Member ids start at 1 and are handed out in order of arrival, so A to D get 1 to 4. Ranks 3, 4
// and 5 count towards the total of 3; D with rank 1 does not.
TEST_F(GuCliTest, RosterIdsRankCountsAndPendingUpdates) {
    Member(u"A", 3);
    Member(u"B", 4, u"Bchar");
    Member(u"C", 5);
    Member(u"D", 1);
    EXPECT_EQ(GuildCliCountMembersFromRank3(), 3u);
    EXPECT_EQ(Context()->roster.count, 4u);
    EXPECT_EQ(Str(GuildCliMemberGet(1)->character), u"A"); // empty character: the name
    EXPECT_EQ(Str(GuildCliMemberGet(2)->character), u"Bchar");
    EXPECT_EQ(GuildCliMemberGet(0), nullptr);
    EXPECT_EQ(GuildCliMemberGet(5), nullptr);

    // Freed ids come back last-freed first.
    Clear();
    EXPECT_TRUE(Receive(GuRecord(0x127).Text(u"", 20))); // unknown: nothing
    EXPECT_TRUE(Receive(GuRecord(0x127).Text(u"B", 20)));
    EXPECT_TRUE(Receive(GuRecord(0x127).Text(u"C", 20)));
    EXPECT_TRUE(Receive(GuRecord(0x127).Text(u"c", 20))); // case counts
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_MEMBER_REMOVED,
                                            UI_MSG_GUILD_MEMBER_REMOVED}));
    EXPECT_EQ(B(0).words, std::vector<uint32_t>{2});
    EXPECT_EQ(GuildCliCountMembersFromRank3(), 1u);
    // B freed id 2 and then C freed id 3, so E takes 3 and F takes 2.
    Member(u"E", 0);
    Member(u"F", 0);
    EXPECT_EQ(Str(GuildCliMemberGet(3)->name), u"E");
    EXPECT_EQ(Str(GuildCliMemberGet(2)->name), u"F");
    // Re-adding a name: removal, then addition under the next id.
    Clear();
    Member(u"A", 5);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_MEMBER_REMOVED,
                                            UI_MSG_GUILD_MEMBER_ADDED}));
    EXPECT_EQ(B(0).words, std::vector<uint32_t>{1});
    // The added message carries the hash of the name, unlike the removed message, which carries
    // the id. A receives id 1 again because it was the last one freed.
    EXPECT_EQ(B(1).words, std::vector<uint32_t>{StrHash(u"A")});
    EXPECT_EQ(Str(GuildCliMemberGet(1)->name), u"A");
    uint32_t position = 0, seen = 0;
    // The position is advanced by the call and starts at 0; null ends the walk. The four are A, D,
    // E and F.
    while (GuildCliEnumMembers(&position))
        ++seen;
    EXPECT_EQ(seen, 4u);

    // The update waits across an unknown name, then moves the rank.
    Clear();
    // These records collect changes without saying whose they are; 0x129 then names the member and
    // applies them together. An unknown name must not use up the pending update, so "Nobody"
    // leaves it for D.
    EXPECT_TRUE(Receive(GuRecord(0x128).Text(u"NewChar", 20)));
    EXPECT_TRUE(Receive(GuRecord(0x12a).Word(0).Text(u"new note", 64)));
    Receive2(0x12b, 70, 71);
    Receive1(0x12c, 3);
    EXPECT_TRUE(Receive(GuRecord(0x129).Text(u"Nobody", 20)));
    EXPECT_TRUE(R().broadcasts.empty());
    ASSERT_NE(Context()->memberUpdate, nullptr);
    EXPECT_TRUE(Receive(GuRecord(0x129).Text(u"D", 20)));
    ASSERT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_MEMBER_CHANGED});
    EXPECT_EQ(B(0).words[1], 9u); // value2 before
    const GuildClient::Member* d = GuildCliMemberGet(4);
    EXPECT_EQ(Str(d->character), u"NewChar");
    EXPECT_EQ(Str(d->note), u"new note");
    EXPECT_EQ(d->value, 70u);
    EXPECT_EQ(d->value2, 71u);
    EXPECT_EQ(d->rank, 3u);
    EXPECT_EQ(Context()->roster.rankCount[1], 0u);
    // D moved from rank 1 to 3 and A was re-added with rank 5, while E and F have rank 0. The
    // per-rank counts have to move with the member or this total goes wrong.
    EXPECT_EQ(GuildCliCountMembersFromRank3(), 2u);
    EXPECT_EQ(Context()->memberUpdate, nullptr);
    // A rank update alone leaves the other fields.
    Receive1(0x12c, 1);
    // The previous update was used up, so the 0x12c before this began a new one holding just the
    // rank. The pointer d stays in use because the member is changed in place.
    EXPECT_TRUE(Receive(GuRecord(0x129).Text(u"D", 20)));
    EXPECT_EQ(Str(d->note), u"new note");
    EXPECT_EQ(d->rank, 1u);
}

TEST_F(GuCliTest, InvitationsCountRemoveAndHistoryPositions) {
    Invite(0x71, 0);
    Invite(0x72, 0);
    Invite(0x73, 1);
    Invite(0x74, 2);
    EXPECT_EQ(GuildCliInviteGetCount(0), 2u);
    EXPECT_EQ(GuildCliInviteGetCount(1), 1u);
    // Type 3 is beyond the valid types, and the count is simply 0.
    EXPECT_EQ(GuildCliInviteGetCount(3), 0u);
    EXPECT_EQ(GuildCliInviteGetKey(3)[0], 0x73);
    EXPECT_EQ(Str(GuildCliInviteGet(1)->inviter), u"Inviter");
    EXPECT_EQ(Str(GuildCliInviteGet(1)->tag), u"TG");
    Clear();
    KeyMsg(0x123, 0x73, 0); // wrong type: nothing
    KeyMsg(0x123, 0x73, 1);
    EXPECT_EQ(Ids(), std::vector<uint32_t>{UI_MSG_GUILD_INVITE_REMOVED});
    EXPECT_EQ(B(0).words, std::vector<uint32_t>{3});
    Invite(0x75, 1);
    EXPECT_EQ(GuildCliInviteGet(3)->key.bytes[0], 0x75); // id 3 reused

    // An alliance membership of relation 2 removes every type-0 invitation, announced.
    Describe(2, 0x22, u"TWO", 20);
    Clear();
    // The removals are announced before the addition, so listeners see the two type-0 invitations
    // go first.
    Ally(2, 0x22, 2);
    EXPECT_EQ(Ids(), (std::vector<uint32_t>{UI_MSG_GUILD_INVITE_REMOVED,
                                            UI_MSG_GUILD_INVITE_REMOVED,
                                            UI_MSG_GUILD_ALLIANCE_ADDED}));
    EXPECT_EQ(GuildCliInviteGetCount(0), 0u);
    uint32_t position = 0;
    // Ids 1 and 2 are free now and the walk skips them, returning the reused id 3 and then 4.
    EXPECT_EQ(GuildCliInviteEnum(&position)->inviteId, 3u);
    EXPECT_EQ(GuildCliInviteEnum(&position)->inviteId, 4u);
    EXPECT_EQ(GuildCliInviteEnum(&position), nullptr);

    // History: positions from 0, announced.
    Clear();
    EXPECT_TRUE(Receive(GuRecord(0x11e).Word(5).Text(u"first", 64)));
    // 63 characters and the terminator exactly fill the field of 64, the longest text that fits
    // uncut.
    EXPECT_TRUE(Receive(GuRecord(0x11e).Word(6).Text(std::u16string(63, u'x'), 64)));
    EXPECT_EQ(B(1).words, (std::vector<uint32_t>{1, 6}));
    EXPECT_EQ(Str(GuildCliEventGet(0)->text), u"first");
    EXPECT_EQ(Str(GuildCliEventGet(1)->text).size(), 63u);
    EXPECT_EQ(GuildCliEventGet(2), nullptr);
}

// Feeds records that parse but contradict the client's state or limits. Receive still returns true
// for them: the fault is logged, the record is dropped, and no broadcast or state change follows.
TEST_F(GuCliTest, ServerConsistencyFaultsAreLoggedAndDropped) {
    Describe(1, 0x11, u"OWN", 20);
    Join(1, 0x11, 5);
    Clear();
    // One guild with id 1 gives a count of 2, since slot 0 is counted too. Id 2 is therefore the
    // first one past the table, and the table below tests it along with 0 and 9.
    ASSERT_EQ(Context()->guilds.byId.Count(), 2u);
    EXPECT_NE(GuildCliGuildGet(1), nullptr);
    EXPECT_EQ(GuildCliGuildGet(2), nullptr);
    const struct {
        GuRecord record;
        // A part of the expected log line, enough to show which check stopped the record.
        const char* log;
    } cases[] = {
        {GuRecord(0x117).Word(9).Key(9).Word(1), "guild"},
        {GuRecord(0x117).Word(1).Key(1).Word(6), "rank < GUILD_RANKS"},
        {GuRecord(0x11d).Word(9).Word(1), "guild"},
        {GuRecord(0x11d).Word(0).Word(1), "guild"},
        {GuRecord(0x11d).Word(2).Word(1), "guild"}, // the table's count itself
        {GuRecord(0x121).Word(9).Word(1).Word(1), "guild"},
        {GuRecord(0x124).Word(9).Word(1), "guild"},
        {GuRecord(0x125).Word(9).Word(1), "guild"},
        {GuRecord(0x12f).Word(9).Word(1), "guild"},
        {GuRecord(0x11c).Word(6), "rank < GUILD_RANKS"},
        {GuRecord(0x12c).Word(255), "rank < GUILD_RANKS"},
        {GuRecord(0x129).Text(u"A", 20), "context->memberUpdate"},
        {GuRecord(0x122).Key(1).Text(u"G", 32).Text(u"T", 6).Text(u"I", 20).Word(0).Word(0)
             .Word(3),
         "type < GUILD_INVITE_TYPES"},
        {GuRecord(0x126).Text(u"M", 20).Text(u"", 20).Text(u"", 20).Text(u"", 64).Word(0)
             .Word(0).Word(0).Word(0).Word(6),
         "rank < GUILD_RANKS"},
        {GuRecord(0x11f).Word(0).Key(1).Text(u"N", 32).Text(u"T", 6).Word(1).Tabard(0).Word(0)
             .Word(0).Word(0),
         "guildId"},
        {GuRecord(0x12e).Text(u"a\x05z", 256).Text(u"Author", 20), "control word 5"},
        {GuRecord(0x12e).Text(u"text", 256).Text(u"\x01", 20), "control word 1"},
    };
    // Taken before the loop, because the two announcements with control words in text or author
    // must not reach the chat.
    const uint32_t shown = CommCliTestShownCount();
    for (const auto& c : cases) {
        EXPECT_TRUE(Receive(c.record)) << std::hex << c.record.Get()[0];
        // Take() runs once per case, so a matching line cannot be left over from an earlier one.
        EXPECT_NE(m_log.Take().find(c.log), std::string::npos) << std::hex << c.record.Get()[0];
        EXPECT_TRUE(R().broadcasts.empty()) << std::hex << c.record.Get()[0];
    }
    // Rank 5 and guild 1 survive the bad ranks and the bad joins, and the refused member and
    // invitation left no entry behind.
    EXPECT_EQ(GuildCliGetOwnRank(), 5u);
    EXPECT_EQ(GuildCliGetOwnGuildId(), 1u);
    EXPECT_EQ(Context()->roster.count, 0u);
    EXPECT_EQ(Context()->invites.byId.Count(), 0u);
    EXPECT_EQ(CommCliTestShownCount(), shown);
}

// Row i must hold the base id plus i, so a gap, a duplicate or a swapped row fails. The 31 receive
// rows run from 0x115 to 0x133 and the 13 send rows from 0xb2 to 0xbe.
TEST_F(GuCliTest, RowsCoverTheModulesIdSpace) {
    uint32_t count = 0;
    const MsgRecvDef* recv = GuildMsgGetRecvDefs(&count);
    ASSERT_EQ(count, 31u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(recv[i].cmds[0], 0x115u + i);
    const MsgSendDef* send = GuildMsgGetSendDefs(&count);
    ASSERT_EQ(count, 13u);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(send[i].cmds[0], 0xb2u + i);
}
