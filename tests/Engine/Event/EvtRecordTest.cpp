// Record files: the writer's layout and limit, the parser's refusals, and a live
// recording replayed by a playback context turn by turn.
#include "Engine/Event/EvtRecord.h"

#include "Engine/Event/EvtOs.h"
#include "EvtTestUtil.h"

#include "Base/Rtl/Err.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <process.h>
#define KV_EVT_GETPID _getpid
#include <windows.h>
#include <aclapi.h>
#else
#include <unistd.h>
#define KV_EVT_GETPID getpid
#endif

using namespace evt_test;

namespace {

// The process id keeps test processes running side by side apart. Within one process the same tag
// gives the same path, so tests use different tags and remove their files.
std::string RecTempFile(const char* tag) {
    return ::testing::TempDir() + "KvRec-" + tag + "-" + std::to_string(KV_EVT_GETPID()) + ".rec";
}

// Widens character by character without decoding, which is right for ASCII paths only.
std::u16string RecWiden(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Binary mode keeps Windows from translating line ends, which would change offsets and sizes. A
// missing file gives an empty string.
std::string RecReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream closes on return, so the content can be read back at
// once.
void RecWriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

// Both words are written as they lie in memory. The defaults give a header this build accepts, and
// a test changes one of them to provoke a refusal.
std::string RecHeader(uint32_t magic = EVENT_RECORD_MAGIC, uint32_t build = BuildGetId()) {
    EventRecordFileHdr hdr = {magic, build};
    return std::string(reinterpret_cast<const char*>(&hdr), sizeof(hdr));
}

// One record in file form.
std::string Rec(uint32_t id, const std::string& payload, bool live = true, int sizeWord = -1) {
    // The id and the live flag share the first byte.
    std::string out(1, char(id | (live ? HDR_ID_FLAG_SOURCE : 0)));
    // Ids with a fixed payload size have no size in the file. The others have two bytes, low byte
    // first: 20,000 is 0x4E20 and is stored as 0x20, 0x4E.
    if (EventGetPayloadSize(id) == EVENT_SIZE_VARIABLE) {
        uint32_t size = sizeWord >= 0 ? uint32_t(sizeWord) : uint32_t(payload.size());
        out += char(size & 0xFF);
        out += char(size >> 8);
    }
    return out + payload;
}

// Joins 32-bit words in memory order, for payloads and headers made of plain words.
std::string Words(std::initializer_list<uint32_t> words) {
    std::string out;
    for (uint32_t word : words)
        out.append(reinterpret_cast<const char*>(&word), 4);
    return out;
}

struct Parsed {
    uint32_t id;
    uint32_t bytes;
    bool live;
};

// Collects records until the parser first refuses one. The parser moves the position forward
// itself, so a refused record shows as a smaller count and what lies behind it is not looked at.
std::vector<Parsed> ParseAll(const std::string& stream) {
    std::vector<Parsed> out;
    auto* at = reinterpret_cast<const uint8_t*>(stream.data());
    const uint8_t* term = at + stream.size();
    const void* payload;
    Parsed p;
    while (EventRecordParseNext(&at, term, &payload, &p.id, &p.bytes, &p.live))
        out.push_back(p);
    return out;
}

} // namespace

TEST(EventRecordWriter, LayoutSizesAndLiveBit) {
    EventRecordWriter* writer = EventRecordWriterCreate(EVENT_RECORD_LIMIT_BYTES);
    uint32_t elapsed = 16;
    EXPECT_TRUE(EventRecordWriterAdd(writer, EVENT_TICK, 4, &elapsed, true));
    // One id byte and four payload bytes. A tick has a fixed size, so none is stored.
    EXPECT_EQ(EventRecordWriterGetBytes(writer), 5u);
    // A variable id with no payload: id byte and a zero size.
    EXPECT_TRUE(EventRecordWriterAdd(writer, EVENT_APP, 0, nullptr, false));
    EXPECT_EQ(EventRecordWriterGetBytes(writer), 8u);
    // Larger than a block: a block of its own.
    std::string big(20000, 'x');
    EXPECT_TRUE(EventRecordWriterAdd(writer, EVENT_APP, uint32_t(big.size()), big.data(), true));
    EXPECT_TRUE(EventRecordWriterAdd(writer, EVENT_CLOSE, 0, nullptr, true));

    std::string path = RecTempFile("layout");
    ASSERT_TRUE(EventRecordWriterSave(writer, RecWiden(path).c_str()));
    EventRecordWriterDestroy(writer);
    // The file is read and removed before the checks, so a failed assertion leaves nothing behind.
    std::string file = RecReadFile(path);
    std::remove(path.c_str());
    // 8 bytes of file header, then the tick, the empty event, 1 + 2 + 20,000 for the big one, and
    // a single byte for the close.
    ASSERT_EQ(file.size(), 8u + 5 + 3 + 20003 + 1);
    EXPECT_EQ(file.substr(0, 8), std::string("\x72\x74\x76\x65", 4) + Words({37628}));
    // 0x81 is id 1 with the live bit 0x80, followed by 16 as a four-byte word. 0x23 is id 35
    // without the live bit, followed by its zero size. The explicit length is needed because the
    // literal contains zero bytes.
    EXPECT_EQ(file.substr(8, 8), std::string("\x81\x10\0\0\0\x23\0\0", 8));
    // The parser expects to start at a record, so the 8-byte file header is cut off first.
    std::vector<Parsed> parsed = ParseAll(file.substr(8));
    ASSERT_EQ(parsed.size(), 4u);
    EXPECT_EQ(parsed[1].live, false);
    EXPECT_EQ(parsed[2].bytes, 20000u);
    EXPECT_EQ(parsed[3].id, uint32_t(EVENT_CLOSE));
    EXPECT_TRUE(parsed[3].live);
}

TEST(EventRecordWriter, ExactlyTheLimitIsKeptOneMoreByteIsRefused) {
    EventRecordWriter* writer = EventRecordWriterCreate(EVENT_RECORD_LIMIT_BYTES);
    uint32_t elapsed = 1;
    // 5-byte ticks fill 5,242,880 bytes exactly.
    for (uint32_t i = 0; i < EVENT_RECORD_LIMIT_BYTES / 5; ++i)
        ASSERT_TRUE(EventRecordWriterAdd(writer, EVENT_TICK, 4, &elapsed, true));
    EXPECT_EQ(EventRecordWriterGetBytes(writer), EVENT_RECORD_LIMIT_BYTES);
    // A close is one byte, the smallest record there is, and even that no longer fits. The refusal
    // must leave the byte count as it was.
    EXPECT_FALSE(EventRecordWriterAdd(writer, EVENT_CLOSE, 0, nullptr, true));
    EXPECT_EQ(EventRecordWriterGetBytes(writer), EVENT_RECORD_LIMIT_BYTES);
    EventRecordWriterDestroy(writer);
}

// Saving does not create folders; it reports failure. The writer still belongs to the caller and
// has to be destroyed.
TEST(EventRecordWriter, SaveToAMissingFolderFails) {
    EventRecordWriter* writer = EventRecordWriterCreate(100);
    std::string path = ::testing::TempDir() + "no-such-folder-kv/x/y.rec";
    EXPECT_FALSE(EventRecordWriterSave(writer, RecWiden(path).c_str()));
    EventRecordWriterDestroy(writer);
}

#if !defined(_WIN32)
TEST(EventRecordWriter, FileIsForTheCurrentUserOnly) {
    EventRecordWriter* writer = EventRecordWriterCreate(100);
    std::string path = RecTempFile("mode");
    RecWriteFile(path, "old"); // an earlier run's file with a wider mode
    // Set explicitly, so that the starting mode does not depend on the umask of the process
    // running the test.
    chmod(path.c_str(), 0644);
    ASSERT_TRUE(EventRecordWriterSave(writer, RecWiden(path).c_str()));
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Opening and truncating the existing file would have kept 0644, so the save has to replace it
    // or narrow its mode.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // A writer without records saves just the file header.
    EXPECT_EQ(RecReadFile(path).size(), 8u);
    std::remove(path.c_str());
    EventRecordWriterDestroy(writer);
}
#else
// The saved file replaces an earlier run's, with a protected DACL of one entry: the
// current user's.
TEST(EventRecordWriter, FileIsForTheCurrentUserOnly) {
    EventRecordWriter* writer = EventRecordWriterCreate(100);
    std::string path = RecTempFile("acl");
    RecWriteFile(path, "an earlier run's recording");
    ASSERT_TRUE(EventRecordWriterSave(writer, RecWiden(path).c_str()));
    EventRecordWriterDestroy(writer);
    EXPECT_EQ(RecReadFile(path).size(), 8u);

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    // TokenUser data is a structure followed by the SID it points to, so it needs more room than
    // TOKEN_USER itself, and pointer alignment. The user pointer below refers into this buffer,
    // not to the token, which can be closed first.
    alignas(8) uint8_t userBytes[256];
    DWORD bytes = 0;
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, userBytes, sizeof(userBytes), &bytes));
    CloseHandle(token);
    const TOKEN_USER* user = reinterpret_cast<const TOKEN_USER*>(userBytes);

    std::wstring wide(path.begin(), path.end());
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The returned list lies inside the descriptor. The descriptor alone is freed, after the last
    // use of dacl.
    ASSERT_EQ(GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                    nullptr, nullptr, &dacl, nullptr, &descriptor),
              DWORD(ERROR_SUCCESS));
    // Windows keeps the descriptor as given: protected, one entry. Wine keeps only the
    // file's mode, which it shows as entries for Local System and the owner. Either way
    // nobody else is let in.
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(GetSecurityDescriptorControl(descriptor, &control, &revision));
    // On Windows a null list means access for everyone, so it must fail here before the entries
    // are walked.
    ASSERT_NE(dacl, nullptr);
    if (control & SE_DACL_PROTECTED) {
        EXPECT_EQ(dacl->AceCount, 1u);
    }
    bool userSeen = false;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // The cast above is valid just for entries that allow access. Their type is checked
        // through the common header before the SID is read.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE) << i;
        // SidStart is the first word of a SID stored inline, so its address is the SID.
        PSID sid = &allowed->SidStart;
        if (EqualSid(sid, user->User.Sid))
            userSeen = true;
        else
            EXPECT_TRUE(IsWellKnownSid(sid, WinLocalSystemSid)) << i;
    }
    EXPECT_TRUE(userSeen);
    LocalFree(descriptor);
    std::remove(path.c_str());
}
#endif

TEST(EventRecordParse, StopsAtUnknownIdsAndIncompleteRecords) {
    // Five bytes: the id and one word. It serves as the valid record in front, so a count of 1
    // means that parsing stopped right behind it.
    std::string tick = Rec(EVENT_TICK, Words({5}));
    // The parser cannot know how long a record of an unknown id is, so it does not search for the
    // valid tick behind it.
    EXPECT_EQ(ParseAll(tick + std::string(1, char(43)) + tick).size(), 1u);
    // The same id with the live bit, which has to be masked off before the id is compared with the
    // bound.
    EXPECT_EQ(ParseAll(tick + std::string(1, char(43 | 0x80)) + tick).size(), 1u);
    // Four of a tick's five bytes. The next two lines cut a variable record: first before its
    // size, then after two of the three payload bytes that the size promises.
    EXPECT_EQ(ParseAll(tick + tick.substr(0, 4)).size(), 1u);
    EXPECT_EQ(ParseAll(tick + std::string(1, char(EVENT_APP))).size(), 1u);
    EXPECT_EQ(ParseAll(tick + Rec(EVENT_APP, "abc").substr(0, 5)).size(), 1u);
    // A close in the middle does not end parsing; the tick behind it is still returned.
    std::vector<Parsed> all = ParseAll(tick + Rec(EVENT_CLOSE, "", false) + tick);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_FALSE(all[1].live);
}

// Ids at the bound: the last id reads; id 43 stops even where what follows would read as
// a whole record of a variable id.
TEST(EventRecordParse, IdsAtTheBound) {
    std::string tick = Rec(EVENT_TICK, Words({5}));
    // 0x2b is 43 and 0xab is 43 with the live bit. If the bound were off by one, 43 could pass as
    // a variable id: the size 0 cases would then give three records and the size 4 case two.
    const struct {
        const char* name;
        std::string stream;
        size_t records;
    } cases[] = {
        {"last id", tick + Rec(EVENT_IDS - 1, Words({1, 2})), 2},
        {"last id, recorded", tick + Rec(EVENT_IDS - 1, Words({1, 2}), false), 2},
        {"id 43, size 0", tick + std::string("\x2b\0\0", 3) + tick, 1},
        {"id 43 live, size 0", tick + std::string("\xab\0\0", 3) + tick, 1},
        {"id 43, size 4", tick + std::string("\x2b\x04\0", 3) + Words({5}), 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseAll(c.stream).size(), c.records) << c.name;
}

TEST(EventRecordParse, HeaderChecks) {
    uint32_t build = 0;
    bool matches = false;
    std::string good = RecHeader();
    EXPECT_TRUE(EventRecordCheckHeader(good.data(), good.data() + 8, &build, &matches));
    EXPECT_TRUE(matches);
    std::string other = RecHeader(EVENT_RECORD_MAGIC, 1234);
    // A foreign build id is not a malformed header. The call succeeds, reports the id found and
    // leaves the decision to the caller.
    EXPECT_TRUE(EventRecordCheckHeader(other.data(), other.data() + 8, &build, &matches));
    EXPECT_EQ(build, 1234u);
    EXPECT_FALSE(matches);
    // One byte short of the two words.
    EXPECT_FALSE(EventRecordCheckHeader(good.data(), good.data() + 7, &build, &matches));
    // Differs from the accepted value in its lowest byte alone, so all four bytes must be
    // compared.
    std::string bad = RecHeader(0x65767473);
    EXPECT_FALSE(EventRecordCheckHeader(bad.data(), bad.data() + 8, &build, &matches));
}

TEST(EventRecordParse, StreamsWhoseSizeWordsDisagreeAreUnsound) {
    // A nonzero time and a parameter size of 2, which the "pp" behind the header matches. With
    // "ppp" the record's own size and this word disagree.
    EventStartHdr start = {1ull << 56, 0, 2};
    std::string startHdr(reinterpret_cast<const char*>(&start), sizeof(start));
    EventStartHdr noTime = {0, 0, 0};
    std::string noTimeHdr(reinterpret_cast<const char*>(&noTime), sizeof(noTime));
    struct Case {
        const char* name;
        std::string stream;
        bool sound;
    };
    // A record can be complete for the parser and still lie about its content. For an app event
    // the third word gives the data size: 3 agrees with "abc", 4 does not. The last two cases are
    // streams that the parser merely stops in; here the unread rest makes the whole stream
    // unsound.
    const Case cases[] = {
        {"empty", "", true},
        {"start", Rec(EVENT_START, startHdr + "pp"), true},
        {"short start", Rec(EVENT_START, startHdr.substr(0, 12)), false},
        {"start without a time", Rec(EVENT_START, noTimeHdr), false},
        {"start param size", Rec(EVENT_START, startHdr + "ppp"), false},
        {"app", Rec(EVENT_APP, Words({1, 2, 3}) + "abc"), true},
        {"app shorter than header", Rec(EVENT_APP, Words({1, 2})), false},
        {"app size word", Rec(EVENT_APP, Words({1, 2, 4}) + "abc"), false},
        {"candidate", Rec(EVENT_IME_CANDIDATE_OPEN, Words({0, 0, 0, 0, 0, 0, 0, 2}) + "ab"), true},
        {"candidate size", Rec(EVENT_IME_CANDIDATE_UPDATE, Words({0, 0, 0, 0, 0, 0, 0, 9})), false},
        {"reading", Rec(EVENT_IME_READING, Words({0, 0, 0, 1}) + "a"), true},
        {"reading short", Rec(EVENT_IME_READING, Words({0, 0})), false},
        {"composition", Rec(EVENT_IME_COMPOSITION, Words({0, 0, 0, 0, 0, 0, 1, 1, 2}) + "ab"), true},
        {"composition size", Rec(EVENT_IME_COMPOSITION, Words({0, 0, 0, 0, 0, 0, 1, 1, 3})), false},
        {"unknown id", std::string(1, char(43)), false},
        {"cut record", Rec(EVENT_TICK, Words({1})).substr(0, 3), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EventRecordIsStreamSound(c.stream.data(), uint32_t(c.stream.size())), c.sound)
            << c.name;
}

// A recording context's run and its replay.
class EventRecordTest : public EventTest {
protected:
    void SetUp() override {
        EventTest::SetUp();
        EventOsTestReset();
        // Named after the running test, so the tests of this fixture do not share a recording.
        m_path = RecTempFile(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::remove(m_path.c_str());
        // Every event of interest is logged; the start handler adds the others.
        Hooks()[EVENT_START] = [](const EventInfo*, const void*) {
            // The log gets one number per event, and the tests below compare it as a single
            // string. An id missing from this list would be missing from those strings as well.
            for (uint32_t id : {EVENT_TICK, EVENT_DRAW, EVENT_APP, EVENT_CLOSE,
                                EVENT_PLAYBACK_MISMATCH, EVENT_KEY_DOWN})
                EventHandlerAdd(id, &Handler, 0);
        };
    }
    void TearDown() override {
        EventTest::TearDown();
        std::remove(m_path.c_str());
    }
    std::string m_path;
};

TEST_F(EventRecordTest, LiveRunReplaysWithTheSameEventsAndReportsADrawMismatch) {
    // Static because the hooks capture nothing; reset here and again before the replay, so that
    // frames are counted from one in both runs.
    static int draws;
    static bool replaying;
    draws = 0;
    replaying = false;
    Hooks()[EVENT_DRAW] = [](const EventInfo* info, const void*) {
        // Counted before the comparison, so 2 means the frame being drawn now.
        ++draws;
        // The second frame draws differently in the replay.
        static_cast<EventDrawResult*>(info->out)->word = replaying && draws == 2 ? 6 : 5;
    };
    Hooks()[EVENT_APP] = [](const EventInfo* info, const void*) {
        // Closes on the second app event of the live run, when one frame has been drawn. In the
        // replay the close must come from the recording, so events from the stream do not trigger
        // it.
        if (!(info->mode & EVENT_MODE_FROM_STREAM) && draws == 1)
            EventContextClose();
    };
    std::u16string wide = RecWiden(m_path);
    EventContext* live = EventContextCreate(&Handler, 0, nullptr, wide.c_str());
    ASSERT_TRUE(live);
    Run();
    // The count is checked before each post, because the context may end during a turn and must
    // not be used afterwards.
    for (int turn = 0; turn < 3 && EventTestGetContextCount(); ++turn) {
        EventPost(live, 9, 100, "abc", 3);
        F().ms += 16;
        Run();
    }
    ASSERT_EQ(EventTestGetContextCount(), 0u);
    std::string liveLog = Joined();
    // 4 is the start, 1 a tick, 35 an app event, 2 a draw and 6 the close. The close is requested
    // in the second 35, yet that frame's draw and one more tick still come before it.
    EXPECT_EQ(liveLog, "4 1 35 2 1 35 2 1 6");
    // Read after the context has ended, when the recording is complete on disk.
    std::string file = RecReadFile(m_path);
    ASSERT_GT(file.size(), 8u);
    // Start (live), tick, app, draw, draw result, ..., close.
    std::vector<Parsed> records = ParseAll(file.substr(8));
    ASSERT_GE(records.size(), 5u);
    EXPECT_EQ(records[0].id, uint32_t(EVENT_START));
    EXPECT_TRUE(records[0].live);
    EXPECT_EQ(records[4].id, uint32_t(EVENT_DRAW_RESULT));
    EXPECT_EQ(records.back().id, uint32_t(EVENT_CLOSE));

    Log().clear();
    draws = 0;
    // From here on the second frame returns 6 where the recording holds 5.
    replaying = true;
    EventTestReset(); // the end of the live context ended the loop
    EventContext* play = EventContextCreatePlayback(&Handler, wide.c_str());
    ASSERT_TRUE(play);
    EXPECT_TRUE(EventTestGetFlags(play) & EVENT_CONTEXT_FAST_REPLAY);
    // Posts without a source come from the record during a replay.
    EXPECT_EQ(EventPost(play, 0, 1, nullptr, 0), 1u);
    // The post above is answered with success but adds no 35 to the replay's log.
    std::vector<std::string> perTurn;
    for (int turn = 0; turn < 20 && EventTestGetContextCount(); ++turn) {
        // The log is cut at this position to get the events of one turn, which shows how the
        // replay spreads them and not just their order.
        size_t before = Log().size();
        F().ms += 1;
        Run();
        std::string step;
        for (size_t i = before; i < Log().size(); ++i)
            step += (step.empty() ? "" : " ") + Log()[i];
        perTurn.push_back(step);
    }
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    // One recorded frame per turn; the mismatch comes with the next frame's start.
    EXPECT_EQ(Joined(), "4 1 35 2 1 35 2 7 1 6");
    // The 7 in the string above is the mismatch. It follows the second draw and precedes the third
    // tick, because the first frame's result agreed.
    ASSERT_GE(perTurn.size(), 4u);
    // The first turn delivers nothing; the start comes with the second one.
    EXPECT_EQ(perTurn[0], "");
    EXPECT_EQ(perTurn[1], "4 1 35 2");
    EXPECT_EQ(perTurn[2], "1 35 2");
}

TEST_F(EventRecordTest, ReplayWaitsForTheSameAsynchronousCompletion) {
    std::u16string wide = RecWiden(m_path);
    EventContext* live = EventContextCreate(&Handler, 0, nullptr, wide.c_str());
    Run();
    // The completion becomes part of the recording, at its place between the first tick and the
    // first draw.
    EventNotifyDone(live, 3);
    F().ms += 16;
    Run();
    EventPost(live, 9, 100, "z", 1);
    F().ms += 16;
    Run();
    // Set after the first "z" has been delivered, so it is the second one that closes the context.
    Hooks()[EVENT_APP] = [](const EventInfo* info, const void*) {
        if (!(info->mode & EVENT_MODE_FROM_STREAM))
            EventContextClose();
    };
    EventPost(live, 9, 100, "z", 1);
    for (int turn = 0; turn < 3 && EventTestGetContextCount(); ++turn) {
        F().ms += 16;
        Run();
    }
    ASSERT_EQ(EventTestGetContextCount(), 0u);
    Log().clear();

    EventTestReset(); // the end of the live context ended the loop
    EventContext* play = EventContextCreatePlayback(&Handler, wide.c_str());
    Run(); // reads the file
    F().ms += 1;
    Run(); // start, tick, then the completion is not there yet
    // The draw is held back. In the live run it came after the completion, so running it now would
    // show the program a different state.
    EXPECT_EQ(Joined(), "4 1");
    uint32_t due = EventTestGetDue(play);
    // While waiting, the context asks to be run again after a fixed delay instead of at once.
    EXPECT_EQ(due - F().ms, EVENT_NEXT_WAIT_MS);
    // Time alone does not release the replay, even a full second of it.
    F().ms += 1000;
    Run();
    EXPECT_EQ(Joined(), "4 1");
    EventNotifyDone(play, 3);
    // The completion makes the context due immediately, so the next turn runs without moving the
    // clock.
    EXPECT_EQ(EventTestGetDue(play), F().ms);
    Run();
    EXPECT_EQ(Joined(), "4 1 2");
    for (int turn = 0; turn < 20 && EventTestGetContextCount(); ++turn) {
        F().ms += 1;
        Run();
    }
    EXPECT_EQ(EventTestGetContextCount(), 0u);
    // Thirteen characters cover the first two frames. The space at the end shows that more events
    // followed.
    EXPECT_EQ(Joined().substr(0, 13), "4 1 2 1 35 2 ");
}

TEST(EventRecordDeathTest, BadPlaybackFilesEndTheProgram) {
    // In this style the child process starts the test again from the top. It therefore has its own
    // process id and path, and writes its own file before it reaches the statement that should end
    // it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string path = RecTempFile("bad");
    std::u16string wide = RecWiden(path);
    struct Case {
        const char* name;
        std::string content;
        const char* text;
    };
    // A start with a valid time and no parameters, so that the app size case fails because of its
    // app event and not because of the start.
    EventStartHdr start = {1ull << 56, 0, 0};
    std::string startHdr(reinterpret_cast<const char*>(&start), sizeof(start));
    // The texts are patterns searched for in the error output. The last two cases have a valid
    // file header, so the refusal must come from checking the records: a start cut to 8 bytes, and
    // an app event that claims 9 data bytes and has none.
    const Case cases[] = {
        {"short", "rtve", "Invalid playback file '"},
        {"magic", RecHeader(0x11223344), "Invalid playback file '"},
        {"build", RecHeader(EVENT_RECORD_MAGIC, 77),
         "Incorrect build id for playback file '.*': found 77, expected 37628"},
        {"short start", RecHeader() + Rec(EVENT_START, startHdr.substr(0, 8)),
         "Invalid playback file '"},
        {"app size", RecHeader() + Rec(EVENT_START, startHdr) + Rec(EVENT_APP, Words({1, 0, 9})),
         "Invalid playback file '"},
    };
    for (const Case& c : cases) {
        RecWriteFile(path, c.content);
        // Creating the context is enough to end the program; no turn is run.
        EXPECT_DEATH(EventContextCreatePlayback(&Handler, wide.c_str()), c.text) << c.name;
    }
    std::remove(path.c_str());
    // With the file gone the message is a different one, which keeps a missing file apart from a
    // damaged one.
    EXPECT_DEATH(EventContextCreatePlayback(&Handler, wide.c_str()),
                 "Failed to open playback file '.*KvRec-bad");
    // The flag is global to the test program, so it is set back for later death tests.
    GTEST_FLAG_SET(death_test_style, "fast");
}
