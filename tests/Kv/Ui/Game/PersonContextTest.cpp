/*
 * Reports friend and guild names to the person context and compares the notices it then holds,
 * copied out as plain values. A notice is keyed by type and character name without regard to case,
 * gathers names from both sources, and leaves the list when its time runs out in a tick. The
 * fixture gives each of its tests a fresh context; the death test makes its own, because its first
 * check needs a tick without one.
 */
#include "Kv/Ui/Game/Person/PersonContext.h"

#include "Base/Rtl/Log.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace {

// The strings are copies, so a result can still be compared after ticks have removed the notice it
// came from.
struct PersonTestNotice {
    uint32_t type;
    std::u16string character, friendName, guildName;
    bool operator==(const PersonTestNotice&) const = default;
};
// GoogleTest finds this by argument lookup when a comparison fails; it prints the name's length,
// not its text.
void PrintTo(const PersonTestNotice& n, std::ostream* os) {
    *os << "{type " << n.type << ", " << n.character.size() << " chars}";
}

std::u16string PersonTestText(const TArray<char16_t>& text) {
    // An empty array is answered before its pointer is read, because the string constructor needs
    // a terminated text.
    return text.Count() ? std::u16string(text.Ptr()) : std::u16string();
}

std::vector<PersonTestNotice> PersonTestNotices() {
    std::vector<PersonTestNotice> out;
    const TList<PersonNotice>& list = PersonContextGetNotices();
    for (const PersonNotice* n = list.Head(); n; n = list.Next(n))
        out.push_back({n->type, PersonTestText(n->characterName), PersonTestText(n->friendName),
                       PersonTestText(n->guildMemberName)});
    return out;
}

} // namespace

class PersonContextTest : public ::testing::Test {
protected:
    void SetUp() override { PersonContextCreate(); }
    void TearDown() override { PersonContextDestroy(); }
};

TEST_F(PersonContextTest, ReportsOfOnePersonAndTypeMerge) {
    PersonSetFriendName(0, u"Acct", u"Mira Vell");
    // Differs from the first report only in case, so it fills the guild name of that notice and
    // the first spelling stays. The next line has the same person under type 1 and gets a notice
    // of its own.
    PersonSetGuildMemberName(0, u"Guildy", u"mira VELL");
    PersonSetGuildMemberName(1, u"Other", u"Mira Vell");
    PersonSetFriendName(0, u"Acct2", u"Tor");
    EXPECT_EQ(PersonTestNotices(), (std::vector<PersonTestNotice>{
                                       {0, u"Mira Vell", u"Acct", u"Guildy"},
                                       {1, u"Mira Vell", u"", u"Other"},
                                       {0, u"Tor", u"Acct2", u""},
                                   }));
    PersonSetFriendName(0, u"Renamed", u"MIRA VELL");
    EXPECT_EQ(PersonTestNotices()[0].friendName, u"Renamed");
    EXPECT_EQ(PersonTestNotices().size(), 3u);
}

// Due after 2 seconds, at exactly 0 included; a later report does not restart the timer.
TEST_F(PersonContextTest, TickDispatchesDueNotices) {
    // First starts with 2 s: 1.5 leaves 0.5, then two ticks of 0.25 end it. These steps are exact
    // in binary floating point, so the timer meets 0 without rounding. Second starts 1.5 s later
    // and has 1.5 s left at that moment.
    PersonSetFriendName(0, u"A", u"First");
    PersonContextTick(1.5f);
    PersonSetFriendName(1, u"B", u"Second");
    PersonSetGuildMemberName(0, u"G", u"first"); // merges, the timer runs on
    PersonContextTick(0.25f);
    EXPECT_EQ(PersonTestNotices().size(), 2u);
    PersonContextTick(0.25f); // First reaches exactly 0
    ASSERT_EQ(PersonTestNotices().size(), 1u);
    EXPECT_EQ(PersonTestNotices()[0].character, u"Second");
    PersonContextTick(1.4f);
    EXPECT_EQ(PersonTestNotices().size(), 1u); // 0.1 s left
    PersonSetFriendName(0, u"C", u"Third");
    PersonContextTick(2.5f);
    EXPECT_TRUE(PersonTestNotices().empty()) << "2.5 s removes every notice made before";
    // A report after the dispatch makes a new notice.
    PersonSetFriendName(0, u"A", u"First");
    EXPECT_EQ(PersonTestNotices().size(), 1u);
    PersonContextReset();
    EXPECT_TRUE(PersonTestNotices().empty());
}

// Names from the friend and guild clients: at most 20 characters kept.
TEST_F(PersonContextTest, LongNamesAreCutAndEmptyNamesDropped) {
    const std::u16string twenty = u"ABCDEFGHIJKLMNOPQRST";
    const std::u16string longer = twenty + u"U"; // one past the limit
    PersonSetFriendName(0, longer.c_str(), twenty.c_str());
    PersonSetGuildMemberName(0, twenty.c_str(), longer.c_str()); // the same person once cut
    // Nineteen characters pass uncut.
    PersonSetFriendName(1, twenty.substr(0, 19).c_str(), twenty.substr(0, 19).c_str());
    EXPECT_EQ(PersonTestNotices(), (std::vector<PersonTestNotice>{
                                       {0, twenty, twenty, twenty},
                                       {1, twenty.substr(0, 19), twenty.substr(0, 19), u""},
                                   }));
    PersonSetFriendName(0, u"X", u"");
    PersonSetGuildMemberName(1, u"Y", u"");
    EXPECT_EQ(PersonTestNotices().size(), 2u);
}

TEST(PersonContextDeathTest, TypesAndContextAreAsserted) {
    EXPECT_DEATH(PersonContextTick(1), "Person::s_context");
    PersonContextCreate();
    // Types 0 and 1 are valid, so 2 is the first one refused. The context exists by now, so the
    // argument checks are what ends the process.
    EXPECT_DEATH(PersonSetFriendName(2, u"a", u"b"), "type < NOTIFICATION_TYPES");
    EXPECT_DEATH(PersonSetFriendName(0, nullptr, u"b"), "friendName");
    PersonContextDestroy();
}
