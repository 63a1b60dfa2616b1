// The edit line's state over the chat log's fixture (context, texts, character slots),
// with a frame that records the known-name broadcasts.
#include "ChatLogTest.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Guild/Cli/GuCliContext.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Party/Cli/PyCliContext.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include "Base/Rtl/Str.h"

namespace {

// The frame procedure is a plain function with no route to the test object, so the recorded sets
// live in a static. It outlives each test, which is why SetUp clears it.
std::vector<std::u16string>& ChatEditSeenNames() {
    static std::vector<std::u16string> seen;
    return seen;
}

// Built from pointer and count because the set holds a terminator after each name; a conversion
// from the pointer alone would stop at the first one.
std::u16string ChatEditPacked(const TArray<char16_t>& names) {
    return std::u16string(names.Ptr(), names.Count());
}

// Copies the set while the message is being handled and adds one entry per broadcast, so the
// vector's size tells how often names were sent. Every message still goes on to FrameDefProc.
int ChatEditRecordProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == UI_MSG_CHAT_NAMES)
        ChatEditSeenNames().push_back(ChatEditPacked(*static_cast<const ChatEditNamesMsg*>(param)->names));
    return FrameDefProc(hdr, param, result);
}

// A std::u16string must not be built from null, so null becomes visible text that can be joined
// and compared like a line.
std::u16string ChatEditOr(const char16_t* text) {
    return text ? text : u"(null)";
}

} // namespace

class ChatEditTest : public ChatLogTest {
protected:
    void SetUp() override {
        ChatLogTest::SetUp();
        ChatEditSeenNames().clear();
        m_names = FrameCreate(0, 0, 0, ChatEditRecordProc, nullptr, nullptr);
        FrameSubscribe(m_names, UI_MSG_CHAT_NAMES);
    }

    void TearDown() override {
        PartyCliTestReset();
        MissionCliTestReset();
        GuildCliTestReset();
        IGuCliGet()->ownCharName[0] = 0;
        ChatLogTest::TearDown();
    }

    // The packed set of these names, in order.
    static std::u16string Names(std::initializer_list<const char16_t*> names) {
        std::u16string out;
        for (const char16_t* name : names) {
            // Each name passes through text 8 as its parameter 7, so the expected form comes from
            // the texts and not from a literal.
            out += Text(8, {TextParamText(7, name)});
            // Appended as a character: as a string literal the terminator would add nothing.
            out += u'\0';
        }
        return out;
    }

    static std::u16string Current() {
        TArray<char16_t> names;
        ChatEditGetNames(&names);
        return ChatEditPacked(names);
    }

    // An application event without payload, as the event loop hands it to the edit line.
    static void Event(uint32_t code) {
        const EventAppHdr hdr = {code, 0, 0};
        EventInfo info = {};
        info.id = EVENT_APP;
        // The size covers the header alone, which is what marks the event as having no payload.
        info.bytes = sizeof(hdr);
        ChatEditOnEvent(&info, &hdr);
    }

    FrameId m_names = 0;
};

TEST_F(ChatEditTest, HistoryRecallsOlderAndNewerLinesAndSkipsAnUnchangedRecall) {
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);
    ChatEditHistoryResetCursor();
    for (const char16_t* line : {u"A", u"B", u"C"})
        ChatEditHistoryAdd(line);
    std::u16string seen;
    // Four steps back over three lines give C, B, A and A again: at the oldest line the recall
    // repeats. Three steps forward then give B, C and null past the newest.
    for (int i = 0; i < 4; ++i)
        seen += ChatEditOr(ChatEditHistoryOlder());
    for (int i = 0; i < 3; ++i)
        seen += ChatEditOr(ChatEditHistoryNewer());
    EXPECT_EQ(seen, u"CBAABC(null)");

    // A recalled line sent unchanged is not added; the cursor then comes back after it.
    ChatEditHistoryResetCursor();
    ChatEditHistoryOlder();
    EXPECT_EQ(ChatEditOr(ChatEditHistoryOlder()), u"B");
    ChatEditHistoryAdd(u"B");
    ChatEditHistoryResetCursor();
    // After an ordinary reset this would be C. It is B because the unchanged send left the cursor
    // just after B, and the C and null that follow show that no second B was stored.
    EXPECT_EQ(ChatEditOr(ChatEditHistoryOlder()), u"B");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryNewer()), u"C");
    EXPECT_EQ(ChatEditHistoryNewer(), nullptr);

    // Without a recall the same line goes in twice; the cursor keeps its place (after C).
    ChatEditHistoryResetCursor();
    ChatEditHistoryAdd(u"D");
    ChatEditHistoryAdd(u"D");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryOlder()), u"D");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryOlder()), u"D");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryOlder()), u"C");
    // E differs from the recalled C, so it is appended, giving A B C D D E. The cursor stays at C,
    // and stepping newer meets D, D, E.
    ChatEditHistoryAdd(u"E");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryNewer()), u"D");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryNewer()), u"D");
    EXPECT_EQ(ChatEditOr(ChatEditHistoryNewer()), u"E");
}

TEST_F(ChatEditTest, TheFiftyFirstLineDropsTheOldest) {
    char16_t line[8];
    // Fifty lines, L0 to L49, fit without a loss: the fiftieth step back still finds L0.
    for (uint32_t i = 0; i < 50; ++i) {
        StrPrintf(line, 8, u"L%u", i);
        ChatEditHistoryAdd(line);
    }
    const char16_t* oldest = nullptr;
    for (int i = 0; i < 50; ++i)
        oldest = ChatEditHistoryOlder();
    EXPECT_EQ(ChatEditOr(oldest), u"L0");
    // The cursor sat after the dropped line: it is now before every line.
    ChatEditHistoryAdd(u"L50");
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
    EXPECT_EQ(ChatEditOr(ChatEditHistoryNewer()), u"L1");
    ChatEditHistoryResetCursor();
    // One step more than the fifty lines kept, L50 down to L1. The last step repeats L1, so L0 is
    // really gone.
    for (int i = 0; i < 51; ++i)
        oldest = ChatEditHistoryOlder();
    EXPECT_EQ(ChatEditOr(oldest), u"L1");
}

TEST_F(ChatEditTest, WhisperNamesAreKeptWhileActiveEightAtMostByTheirFirst20Characters) {
    ChatEditDeactivate();
    ChatEditAddWhisperName(u"Ann");
    EXPECT_EQ(ChatEditGetLastWhisperName(), nullptr);
    EXPECT_TRUE(ChatEditSeenNames().empty());
    ChatEditActivate();
    EXPECT_TRUE(ChatEditSeenNames().empty()); // nothing changed

    const char16_t* eight[] = {u"N1", u"N2", u"N3", u"N4", u"N5", u"N6", u"N7", u"N8"};
    for (const char16_t* name : eight)
        ChatEditAddWhisperName(name);
    // Eight new names, eight broadcasts: each addition that changes the set sends it once.
    EXPECT_EQ(ChatEditSeenNames().size(), 8u);
    EXPECT_EQ(Current(), Names({u"N8", u"N7", u"N6", u"N5", u"N4", u"N3", u"N2", u"N1"}));
    // A known name comes to the front without a new set.
    ChatEditAddWhisperName(u"N1");
    EXPECT_EQ(ChatEditSeenNames().size(), 8u);
    EXPECT_EQ(ChatEditOr(ChatEditGetLastWhisperName()), u"N1");
    // The ninth replaces the least recent (N2).
    ChatEditAddWhisperName(u"N9");
    EXPECT_EQ(ChatEditSeenNames().size(), 9u);
    EXPECT_EQ(ChatEditSeenNames().back(),
              Names({u"N9", u"N1", u"N8", u"N7", u"N6", u"N5", u"N4", u"N3"}));

    // Names alike in their first 20 characters are one entry, kept as first given.
    ChatEditAddWhisperName(u"ABCDEFGHIJKLMNOPQRSTone");
    ChatEditAddWhisperName(u"N3");
    ChatEditAddWhisperName(u"ABCDEFGHIJKLMNOPQRSTtwo");
    EXPECT_EQ(ChatEditOr(ChatEditGetLastWhisperName()), u"ABCDEFGHIJKLMNOPQRSTone");
    // Differs at the 20th character, u against T, so it is a new entry.
    ChatEditAddWhisperName(u"ABCDEFGHIJKLMNOPQRSuvw");
    EXPECT_EQ(ChatEditOr(ChatEditGetLastWhisperName()), u"ABCDEFGHIJKLMNOPQRSuvw");

    // Unchanged sources: no broadcast.
    const size_t seen = ChatEditSeenNames().size();
    ChatEditRebuildNames();
    ChatEditActivate();
    EXPECT_EQ(ChatEditSeenNames().size(), seen);
}

TEST_F(ChatEditTest, PartyPlayersAndFriendEventsRebuildTheNames) {
    MissionCliTestSetPlayerId(1);
    TArray<CharCliPlayer>& players = CharCliContextGet()->players;
    // Player ids index this array, so ids 1 to 3 need four entries.
    while (players.Count() < 4)
        players.Add(CharCliPlayer{});
    // The bracketed tag is not part of the known name: "Dan Eve" is expected below.
    players[2].name = StrDup(u"Dan Eve [Tag]");
    players[3].name = StrDup(u"Fay Gus");
    players[1].name = StrDup(u"Own Self");
    for (uint32_t player : {1u, 2u, 3u})
        PartyCliTestAddPlayer(player);
    ChatEditRebuildNames();
    EXPECT_TRUE(ChatEditSeenNames().empty()); // no player has flag bit 0

    // Flag bit 0 set on every entry: the own player stays out; friend events rebuild.
    for (uint32_t i = 0; i < PartyCliGetPlayerCount(0); ++i)
        const_cast<PartyClient::PlayerEntry*>(PartyCliGetPlayer(0, i))->state = 1;
    // The flags are already set, so a rebuild here would send a new set; the empty record shows
    // that this event does not cause one.
    Event(NET_EVENT_FRIEND_INFO);
    EXPECT_TRUE(ChatEditSeenNames().empty());
    Event(NET_EVENT_FRIEND_UPDATE);
    ASSERT_EQ(ChatEditSeenNames().size(), 1u);
    EXPECT_EQ(ChatEditSeenNames()[0], Names({u"Dan Eve", u"Fay Gus"}));
    Event(NET_EVENT_FRIEND_STATUS);
    EXPECT_EQ(ChatEditSeenNames().size(), 1u);

    // Inactive: not rebuilt.
    ChatEditDeactivate();
    // Edits the duplicated string in place, Fay to Kay. The change stays unseen until activation
    // rebuilds the set.
    players[3].name[0] = u'K';
    Event(NET_EVENT_FRIEND_STATUS);
    EXPECT_EQ(ChatEditSeenNames().size(), 1u);
    ChatEditActivate();
    ASSERT_EQ(ChatEditSeenNames().size(), 2u);
    EXPECT_EQ(ChatEditSeenNames()[1], Names({u"Dan Eve", u"Kay Gus"}));

    // Friends with a nonzero status follow the party, before the guild; the own name stays out.
    StrCopy(IGuCliGet()->ownCharName, u"Own Self", GUILD_PLAYER_NAME_CHARS);
    std::u16string fields[4] = {u"acct1", u"Guild Mate", u"", u""};
    for (size_t i = 0; i < 4; ++i)
        fields[i].resize(i == 3 ? GUILD_NOTE_CHARS : GUILD_PLAYER_NAME_CHARS);
    // The seventh value, 1, is the status that lets this member into the set.
    IGuCliMemberAdd(IGuCliGet(), {fields[0].c_str(), fields[1].c_str(), fields[2].c_str(),
                                  fields[3].c_str(), 0, 0, 1, 0});
    FriendTestSetStatus(u"Hal Ivy", 1);
    FriendTestSetStatus(u"Off Line", 0);
    FriendTestSetStatus(u"Own Self", 2);
    FriendTestSetStatus(u"Jo Kim", 4);
    Event(NET_EVENT_FRIEND_UPDATE);
    ASSERT_EQ(ChatEditSeenNames().size(), 3u);
    EXPECT_EQ(ChatEditSeenNames()[2],
              Names({u"Dan Eve", u"Kay Gus", u"Hal Ivy", u"Jo Kim", u"Guild Mate"}));
}

TEST_F(ChatEditTest, FragmentsKeepTheUnsentTextAndFocusUntilTheChatEnds) {
    TArray<char16_t> text;
    // A start value other than 0 shows that the call writes the focus even when no fragment is
    // stored.
    uint32_t focus = 9;
    ChatEditGetMessageFragment(&text, &focus);
    // No fragment still yields a terminator, so the array has one element and is not empty.
    EXPECT_EQ(ChatEditPacked(text), std::u16string(1, u'\0'));
    EXPECT_EQ(focus, 0u);
    ChatEditSetMessageFragment(u"half a line", 1);
    ChatEditSetWhisperFragment(u"Ann", 0);
    ChatEditGetMessageFragment(&text, &focus);
    // Eleven characters and the terminator make 12.
    EXPECT_EQ(ChatEditPacked(text), std::u16string(u"half a line", 12));
    EXPECT_EQ(focus, 1u);
    ChatEditGetWhisperFragment(&text, &focus);
    EXPECT_EQ(ChatEditPacked(text), std::u16string(u"Ann", 4));
    EXPECT_EQ(focus, 0u);

    ChatEditHistoryAdd(u"sent");
    ChatShutdown();
    ChatInitialize();
    ChatEditGetWhisperFragment(&text, &focus);
    EXPECT_EQ(ChatEditPacked(text), std::u16string(1, u'\0'));
    EXPECT_EQ(ChatEditHistoryOlder(), nullptr);
}

TEST_F(ChatEditTest, GuildMembersWhoseStatusIsSetFollowAndTheOwnNameStaysOut) {
    StrCopy(IGuCliGet()->ownCharName, u"Own Self", GUILD_PLAYER_NAME_CHARS);
    const struct {
        const char16_t* name;
        const char16_t* character;
        uint32_t value2;
    } members[] = {
        {u"acct1", u"Ann Bee", 1},
        {u"acct2", u"Cid Dee", 0},
        {u"acct3", u"Own Self", 1},
        {u"acct4", u"Eve Fay", 7},
    };
    // The guild client reads its fields whole, as they come off the wire.
    auto field = [](const char16_t* text, size_t chars) {
        std::u16string out(text);
        out.resize(chars);
        return out;
    };
    for (const auto& m : members) {
        // These strings must be named locals: the call below receives only pointers into them.
        const std::u16string name = field(m.name, GUILD_PLAYER_NAME_CHARS);
        const std::u16string character = field(m.character, GUILD_PLAYER_NAME_CHARS);
        const std::u16string third = field(u"", GUILD_PLAYER_NAME_CHARS);
        const std::u16string note = field(u"", GUILD_NOTE_CHARS);
        IGuCliMemberAdd(IGuCliGet(), {name.c_str(), character.c_str(), third.c_str(), note.c_str(),
                                      0, 0, m.value2, 0});
    }
    ChatEditAddWhisperName(u"Own Self");
    ChatEditAddWhisperName(u"Gus Hal");
    // The character names are listed, not the account names. Any nonzero status counts, 7 as well
    // as 1, and the own name is left out both as a whisper name and as a member.
    EXPECT_EQ(Current(), Names({u"Gus Hal", u"Ann Bee", u"Eve Fay"}));
}
