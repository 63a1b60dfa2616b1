/*
 * Checks the chat log's line ring, its channel preferences and its handling of application events
 * 45 to 50, then some plain helpers: the copy of a player name, and the number and text of a log
 * dump. The event tests send their input through the fixture's Post and Whisper and read the
 * notices back with Shown, which empties the list, so a comparison covers only what came since the
 * last one. Expected texts are built in coded form, so parameters count as well as ids. Clock,
 * filter and preference changes carry over from step to step within a test.
 */
#include "ChatLogTest.h"

#include "Kv/Net/Cli/KcApiAcct.h"

namespace {

// Walks the log from index 0 and returns its lines, oldest first. ChatLogEnum moves the index on
// itself; at the end it returns null and sets type to COMM_TYPES and time to 0, which the two
// checks pin down.
std::vector<std::u16string> ChatLogTestLines() {
    std::vector<std::u16string> lines;
    uint32_t index = 0, type = 0;
    uint64_t time = 0;
    while (const char16_t* text = ChatLogEnum(&index, &type, &time))
        lines.push_back(chat_test::Coded(text));
    EXPECT_EQ(type, COMM_TYPES);
    EXPECT_EQ(time, 0u);
    return lines;
}

} // namespace

TEST_F(ChatLogTest, TheRingKeeps512LinesAndNeverLogsType7) {
    std::vector<std::u16string> texts;
    for (uint32_t i = 0; i < 513; ++i)
        texts.push_back(chat_test::Coded(TextEncodeId(1000 + i)));
    // A result of 0 does not prove the refusal, since a line stored in the last place returns 0
    // too; the empty log does.
    EXPECT_EQ(ChatLogAdd(texts[0].c_str(), 7), 0u);
    EXPECT_TRUE(ChatLogTestLines().empty());
    // The result is the next place to write: 1 after the first line, 511 after the 511th, 0 after
    // the 512th, when the ring wraps. Turns that would use type 7 take 6 instead, or their lines
    // would be missing.
    for (uint32_t i = 0; i < 512; ++i)
        EXPECT_EQ(ChatLogAdd(texts[i].c_str(), i % COMM_TYPES == 7 ? 6 : i % COMM_TYPES),
                  (i + 1) % 512);
    std::vector<std::u16string> lines = ChatLogTestLines();
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(lines.front(), texts[0]);
    EXPECT_EQ(lines.back(), texts[511]);

    // The 513th line goes into place 0 over texts[0], so the next place is 1 and texts[1] becomes
    // the oldest.
    EXPECT_EQ(ChatLogAdd(texts[512].c_str(), 2), 1u);
    lines = ChatLogTestLines();
    ASSERT_EQ(lines.size(), 512u);
    EXPECT_EQ(lines.front(), texts[1]);
    EXPECT_EQ(lines.back(), texts[512]);

    uint32_t index = 0, type = 0;
    uint64_t time = 0;
    // One step from index 0 gives texts[1], which was added with i = 1 and therefore type 1. The
    // time can be compared exactly because nothing in this test moves the clock.
    ChatLogEnum(&index, &type, &time);
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(type, 1u);
    EXPECT_EQ(time, TimeGetFileTime());

    ChatShutdown();
    EXPECT_EQ(ChatLogAdd(texts[0].c_str(), 2), 0u);
    EXPECT_EQ(ChatLogEnum(&index, &type, &time), nullptr);
    // TearDown shuts the chat down again and checks the handler count, so the chat has to be
    // running when the test ends.
    ChatInitialize();
}

TEST_F(ChatLogTest, EachChannelHasItsHidingPreference) {
    // Indexed by type, and types can share a preference: 9 serves types 1 and 11, so setting that
    // one flag hides both, while type 12 with preference 10 stays visible.
    const uint32_t prefs[COMM_TYPES] = {4, 9, 94, 8, 94, 94, 6, 94, 94, 7, 94, 9, 10, 94, 94};
    for (uint32_t type = 0; type < COMM_TYPES; ++type) {
        EXPECT_EQ(ChatLogGetChannelPref(type), prefs[type]) << type;
        EXPECT_FALSE(ChatLogIsChannelHidden(type)) << type;
    }
    PrefSetFlag(9, 1);
    EXPECT_TRUE(ChatLogIsChannelHidden(1));
    EXPECT_TRUE(ChatLogIsChannelHidden(11));
    EXPECT_FALSE(ChatLogIsChannelHidden(12));
}

TEST_F(ChatLogTest, WhispersWaitForTheChatAndSoundOncePerSenderWindow) {
    Whisper(u"Ann Bee", u"hello");
    Whisper(u"Cid Dee", u"there");
    EXPECT_EQ(ChatLogTestQueuedWhispers(), 2u);
    EXPECT_TRUE(Shown().empty());

    // Becoming ready empties the queue in order of arrival. Both senders are new, so there are two
    // sounds, and the last whisper name is that of Cid, who came second.
    ChatLogSetWhispersReady();
    EXPECT_EQ(ChatLogTestQueuedWhispers(), 0u);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, 14u);
    EXPECT_EQ(shown[0].second,
              Text(1645, {TextParamText(7, u"Ann Bee"), TextParamText(8, u"hello")}));
    EXPECT_EQ(shown[1].second,
              Text(1645, {TextParamText(7, u"Cid Dee"), TextParamText(8, u"there")}));
    EXPECT_EQ(chat_test::S().sounds, (std::vector<uint32_t>{152357, 152357}));
    ASSERT_TRUE(ChatEditGetLastWhisperName());
    EXPECT_EQ(std::u16string(ChatEditGetLastWhisperName()), u"Cid Dee");

    // Ann's window runs from her last whisper: 179,999 ms later is within it.
    TimeAdvance(179999);
    Whisper(u"Ann Bee", u"again");
    EXPECT_EQ(chat_test::S().sounds.size(), 2u);
    EXPECT_EQ(ChatLogTestSenderCount(), 2u);
    // Cid's whisper is now 180,000 ms old: forgotten, and he sounds again.
    TimeAdvance(1);
    Whisper(u"Cid Dee", u"back");
    EXPECT_EQ(chat_test::S().sounds.size(), 3u);
    // Ann still counts although her first whisper is 180,000 ms old as well: the one sent a
    // millisecond ago renewed her window. Cid's new entry makes two.
    EXPECT_EQ(ChatLogTestSenderCount(), 2u);
    EXPECT_EQ(Shown().size(), 2u);

    ChatLogClearWhispersReady();
    Whisper(u"Ann Bee", u"queued");
    EXPECT_EQ(ChatLogTestQueuedWhispers(), 1u);
    EXPECT_TRUE(Shown().empty());
}

TEST_F(ChatLogTest, FilteredWhispersAreDroppedAndTheFriendsOnlyPreferenceChecksTheSender) {
    ChatLogSetWhispersReady();
    ChatFilterTestReset(u"\uFEFF[ChatFilter]\nspam = Suppress\n");
    // The filter looks at the text and at the sender's name: "spammer" is dropped for the name
    // alone. A dropped whisper makes no sound either.
    Whisper(u"Ann Bee", u"buy spam now");
    Whisper(u"spammer", u"hello");
    EXPECT_TRUE(Shown().empty());
    EXPECT_TRUE(chat_test::S().sounds.empty());
    ChatLogClearWhispersReady();
    // Filtering comes before queueing, so a suppressed whisper never waits for the chat to be
    // ready.
    Whisper(u"Ann Bee", u"spam later");
    EXPECT_EQ(ChatLogTestQueuedWhispers(), 0u);
    ChatLogSetWhispersReady();

    // The built-in list masks words: the text is shown masked, the sender's name as sent.
    PrefSetChatFilterLevel(1);
    Whisper(u"Fuck Bee", u"What the FUCK");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {14, Text(1645, {TextParamText(7, u"Fuck Bee"),
                                            TextParamText(8, u"What the ----")})}}));

    // With this preference set, a sender needs friend status 1 or 3, or must be the trade partner:
    // "Partner" passes with the same status 4 that stops "Unknown".
    PrefSetFlag(85, 1);
    struct Case {
        const char16_t* name;
        uint32_t status; // 0: no entry
        bool partner;
        bool shown;
    };
    const Case cases[] = {
        {u"Stranger", 0, false, false},    {u"Friend One", 1, false, true},
        {u"Friend Three", 3, false, true}, {u"Friend Two", 2, false, false},
        {u"Unknown", 4, false, false},     {u"Partner", 4, true, true},
    };
    for (const Case& c : cases) {
        // Each case starts without the friend entry of the one before; the partner name is
        // overwritten in every pass for the same reason.
        FriendTestReset();
        if (c.status)
            FriendTestSetStatus(c.name, c.status);
        TradeCliSetPartnerName(c.partner ? c.name : u"Someone Else");
        Whisper(c.name, u"hi");
        EXPECT_EQ(Shown().size(), c.shown ? 1u : 0u) << LogTestNarrow(c.name);
    }
}

TEST_F(ChatLogTest, CommResultsShowTheirTextsInChannel10) {
    auto post46 = [&](uint32_t code, uint32_t number, const std::u16string& name,
                      const std::u16string& text) {
        // Zeroed first, because the name and text are copied without their terminators.
        KcServerTextRecord record = {};
        record.wordA = code;
        record.wordB = number;
        std::memcpy(record.textA, name.data(), 2 * name.size());
        std::memcpy(record.textB, text.data(), 2 * text.size());
        Post(46, &record, sizeof(record));
    };
    auto result = [&](uint32_t id) {
        return Text(id,
                    {TextParamNumber(1, 7), TextParamText(7, u"Ann Bee"), TextParamText(8, u"hi")});
    };
    post46(2, 7, u"Ann Bee", u"hi");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{{10, result(1646)}}));
    // The name is set by the result itself; no whisper arrives in this test.
    ASSERT_TRUE(ChatEditGetLastWhisperName());

    post46(118, 7, u"Ann Bee", u"hi");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(1917, {TextParamText(7, u"Ann Bee")})}, {10, result(1646)}}));

    // Besides its notice, this code sends three words in frame message 0x10000146, which
    // RecordProc stores.
    post46(231, 7, u"Ann Bee", u"hi");
    EXPECT_EQ(chat_test::S().storeResults, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{{10, result(83574)}}));

    // Asks for a login instead of showing a notice.
    post46(123, 7, u"Ann Bee", u"hi");
    EXPECT_EQ(chat_test::S().logins, 1u);
    EXPECT_TRUE(Shown().empty());

    post46(999, 7, u"Ann Bee", u"hi");
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{{10, result(1272)}}));

    // A name that fills its field without a terminator is cut at the field's end.
    KcServerTextRecord full = {};
    full.wordA = 2;
    for (char16_t& ch : full.textA)
        ch = u'x';
    Post(46, &full, sizeof(full));
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // 511 of the x's come through. The number is 0 and the text empty because the rest of the
    // record was zeroed.
    EXPECT_EQ(shown[0].second, Text(1646, {TextParamNumber(1, 0),
                                           TextParamText(7, std::u16string(511, u'x').c_str()),
                                           TextParamText(8, u"")}));
}

TEST_F(ChatLogTest, CountNameAndWarningEventsAndShortPayloads) {
    const uint32_t zero = 0, one = 1, c29 = 29, c30 = 30;
    Post(47, &zero, 4);
    EXPECT_TRUE(Shown().empty());
    Post(47, &one, 4);
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{{13, Text(1925, {})}}));

    Post(50, &c29, 4);
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(1892, {TextParamNumber(1, 29)})}}));
    // 30 is where the second notice starts: 29 shows text 1892 alone, 30 adds 1926.
    Post(50, &c30, 4);
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(1892, {TextParamNumber(1, 30)})}, {10, Text(1926, {})}}));

    // 44 bytes: the code, then a name field of 20 characters. The code picks the text, 1890 for 0
    // and 715 for 28.
    struct {
        uint32_t code;
        char16_t name[20];
    } named = {0, u"Ann Bee"};
    Post(49, &named, sizeof(named));
    named.code = 28;
    Post(49, &named, sizeof(named));
    EXPECT_EQ(Shown(), (std::vector<std::pair<uint32_t, std::u16string>>{
                           {10, Text(1890, {TextParamText(7, u"Ann Bee")})},
                           {10, Text(715, {TextParamText(7, u"Ann Bee")})}}));

    // 48 names a character the account does not hold: nothing.
    const uint32_t key[4] = {1, 2, 3, 4};
    Post(48, key, 16);
    EXPECT_TRUE(Shown().empty());

    m_log.Take();
    // Each payload is too short for its event: 43 is one byte less than the name record, 3 one
    // less than the count, 44 less than a KcServerTextRecord, and 43 ends inside a whisper's name
    // field. Each is logged with its code and size and shows nothing.
    Post(49, &named, 43);
    Post(47, &one, 3);
    Post(46, &named, sizeof(named));
    Post(45, &named, 43);
    EXPECT_TRUE(Shown().empty());
    const std::string log = m_log.Take();
    EXPECT_NE(log.find("ChatLogOnEvent (49, 43 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("ChatLogOnEvent (47, 3 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("ChatLogOnEvent (46, 44 bytes)"), std::string::npos) << log;
    EXPECT_NE(log.find("ChatLogOnEvent (45, 43 bytes)"), std::string::npos) << log;
}

TEST(ChatApiTest, ThePlayerNameEndsBeforeABracketOrTheEnd) {
    struct Case {
        const char16_t* source;
        uint32_t chars;
        const char16_t* name;
    };
    // The limit counts the terminator, so 5 leaves "Name" and 1 leaves nothing. Blanks at the end
    // are cut, those in front and inside stay.
    const Case cases[] = {
        {u"Name Surname [Guild]", 32, u"Name Surname"},
        {u"Name (2)", 32, u"Name"},
        {u"  Name\tSurname  ", 32, u"  Name\tSurname"},
        {u"[Guild]", 32, u""},
        {u"", 32, u""},
        {u"Name Surname", 5, u"Name"},
        {u"Name Surname", 7, u"Name S"},
        {u"Name", 1, u""},
    };
    for (const Case& c : cases) {
        char16_t dest[32];
        ChatCopyPlayerName(dest, c.source, c.chars);
        EXPECT_EQ(std::u16string(dest), std::u16string(c.name)) << LogTestNarrow(c.source);
    }
}

TEST(ChatDumpTest, TheNextNumberFollowsTheLargestElseTheLowestFree) {
    struct Case {
        std::vector<const char16_t*> names;
        uint32_t number;
    };
    std::vector<std::u16string> all;
    for (uint32_t i = 1; i <= 999; ++i) {
        char16_t name[16];
        StrPrintf(name, 16, u"kv%03u.txt", i);
        all.push_back(name);
    }
    // The pointers are taken only once all the names are in, since a growing vector may move its
    // strings.
    std::vector<const char16_t*> full;
    for (const std::u16string& name : all)
        full.push_back(name.c_str());
    std::vector<const char16_t*> allButOne = full;
    // Index 499 is kv500.txt, the only free number left.
    allButOne.erase(allButOne.begin() + 499);
    // Only the digits up to the first other character count, so kv1a2 is 1 and gives 2. When 999
    // is taken the lowest gap is used, here 5, and 0 means that no number is free.
    const Case cases[] = {
        {{}, 1},
        {{u"C:\\d\\kv001.txt"}, 2},
        {{u"kv001.txt", u"kv002.txt", u"kv003.txt", u"kv004.txt", u"kv999.txt"}, 5},
        {{u"kvabc.txt"}, 1},
        {{u"kv1a2.txt"}, 2},
        {{u"kv997.txt"}, 998},
        {{u"kv998.txt"}, 999},
        {full, 0},
        {allButOne, 500},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChatLogDumpPickNumber(c.names.data(), uint32_t(c.names.size())), c.number)
            << c.names.size();
    TArray<char16_t> text;
    ChatLogDumpBuildText(u"a\nb\r\n", &text);
    // Every line feed gains a carriage return, even one that already has it, so 5 characters
    // become 7; the count of 8 includes the terminator.
    EXPECT_EQ(std::u16string(text.Ptr(), text.Count()), std::u16string(u"a\r\nb\r\r\n\0", 8));
}
