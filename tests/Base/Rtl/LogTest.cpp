#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <process.h>
#define KV_GETPID _getpid
#else
#include <unistd.h>
#define KV_GETPID getpid
#endif

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

struct Logged {
    uint32_t severity;
    std::u16string text;
    bool operator==(const Logged&) const = default;
    friend void PrintTo(const Logged& logged, std::ostream* out) {
        *out << logged.severity << ":" << std::string(logged.text.begin(), logged.text.end());
    }
};

std::vector<Logged> s_logged;

void ICaptureSink(uint32_t severity, const char16_t* text) {
    s_logged.push_back({severity, text});
}

std::vector<Logged> IKept() {
    std::vector<Logged> kept;
    EXPECT_TRUE(LogEnumKept(
        [](void* param, uint32_t severity, const char16_t* text) {
            static_cast<std::vector<Logged>*>(param)->push_back({severity, text});
        },
        &kept, 1000));
    return kept;
}

std::vector<Logged> IReadAll(LogQueue* queue) {
    std::vector<Logged> read;
    uint32_t severity;
    while (const char16_t* text = LogQueueRead(queue, &severity))
        read.push_back({severity, text});
    EXPECT_EQ(severity, LOG_SEVERITY_NONE);
    return read;
}

std::u16string IWiden(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

std::string ITempFile(const char* tag) {
    return ::testing::TempDir() + "KvLog-" + tag + "-" + std::to_string(KV_GETPID()) + ".log";
}

std::string IReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Lines as they are on disk: text mode ends them with CR LF on Windows.
std::string ILines(std::initializer_list<const char*> lines) {
#ifdef _WIN32
    const char* eol = "\r\n";
#else
    const char* eol = "\n";
#endif
    std::string text;
    for (const char* line : lines)
        text += std::string(line) + eol;
    return text;
}

// Every test starts with the capture sink alone and leaves no queue or file behind.
class Log : public ::testing::Test {
protected:
    void SetUp() override {
        s_logged.clear();
        ASSERT_TRUE(LogAddSink(ICaptureSink));
    }
    void TearDown() override {
        LogRemoveSink(ICaptureSink);
        EXPECT_TRUE(IKept().empty());
    }
};

void ILogV(uint32_t severity, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    LogMsgV(severity, format, args);
    va_end(args);
}

TEST_F(Log, FormatsBothWidthsAndCutsAt1023) {
    LogMsg(LOG_DEBUG, u"%s and %S %d", u"wide", "narrow", 7);
    LogMsg(LOG_ERROR, "%s and %S %#x", "narrow", u"wide", 255u);
    ILogV(LOG_FATAL, u"v%u", 3u);
    LogMsg(LOG_PERF, "\xE9"); // through the code page: the same letter in Latin-1 and 1252
    EXPECT_THAT(s_logged, ElementsAre(Logged{LOG_DEBUG, u"wide and narrow 7"},
                                      Logged{LOG_ERROR, u"narrow and wide 0xff"},
                                      Logged{LOG_FATAL, u"v3"}, Logged{LOG_PERF, u"\u00E9"}));

    s_logged.clear();
    std::u16string longText(2000, u'x');
    std::string longNarrow(2000, 'y');
    LogMsg(LOG_DEBUG, u"%s", longText.c_str());
    LogMsg(LOG_DEBUG, "%s", longNarrow.c_str());
    LogMsgOnce(LOG_DEBUG, __FILE__, __LINE__, "%s", longNarrow.c_str());
    ASSERT_EQ(s_logged.size(), 3u);
    EXPECT_EQ(s_logged[0].text, longText.substr(0, 1023));
    EXPECT_EQ(s_logged[1].text, std::u16string(1023, u'y'));
    EXPECT_EQ(s_logged[2].text, std::u16string(1023, u'y'));
}

void ISinkA(uint32_t, const char16_t*) {
    s_logged.push_back({0, u"A"});
}
void ISinkB(uint32_t, const char16_t*) {
    s_logged.push_back({0, u"B"});
}
void ISinkC(uint32_t, const char16_t*) {
    s_logged.push_back({0, u"C"});
}
void ISinkD(uint32_t, const char16_t*) {
    s_logged.push_back({0, u"D"});
}

TEST_F(Log, FourSlotsCalledInSlotOrder) {
    EXPECT_TRUE(LogAddSink(ISinkA));
    EXPECT_TRUE(LogAddSink(ISinkB));
    EXPECT_TRUE(LogAddSink(ISinkC));
    EXPECT_TRUE(LogAddSink(ISinkB)); // already there: nothing changes
    EXPECT_FALSE(LogAddSink(ISinkD));
    LogMsg(LOG_DEBUG, u"m");
    EXPECT_THAT(s_logged,
                ElementsAre(Logged{0, u"m"}, Logged{0, u"A"}, Logged{0, u"B"}, Logged{0, u"C"}));
    // A freed slot is the first empty one.
    s_logged.clear();
    LogRemoveSink(ISinkA);
    EXPECT_TRUE(LogAddSink(ISinkD));
    LogMsg(LOG_DEBUG, u"m");
    EXPECT_THAT(s_logged,
                ElementsAre(Logged{0, u"m"}, Logged{0, u"D"}, Logged{0, u"B"}, Logged{0, u"C"}));
    for (LogSinkProc sink : {ISinkB, ISinkC, ISinkD, ISinkA})
        LogRemoveSink(sink);
    // With no sink at all a message is formatted and discarded.
    LogRemoveSink(ICaptureSink);
    s_logged.clear();
    LogMsg(LOG_DEBUG, u"%s", u"nobody");
    EXPECT_TRUE(s_logged.empty());
    LogAddSink(ICaptureSink);
}

TEST_F(Log, FileSinkWritesSeverityNameAndText) {
    std::string pathA = ITempFile("a");
    std::string pathB = ITempFile("b");
    uint32_t a = LogFileOpen(IWiden(pathA).c_str());
    uint32_t b = LogFileOpen(IWiden(pathB).c_str());
    ASSERT_EQ(a, 1u);
    ASSERT_EQ(b, 2u);
    LogMsg(LOG_DEBUG, u"one %s", u"\u0416"); // no 8-bit form: '?'
    LogMsg(LOG_PERF, "two");
    LogMsg(LOG_ERROR, u"three");
    LogMsg(LOG_FATAL, "four");
    // Closing 1 moves the last file into its number; 2 is then no file.
    LogFileClose(1);
    LogFileClose(2);
    LogMsg(LOG_ERROR, "five");
    LogFileClose(0);
    LogFileClose(1);
    LogMsg(LOG_ERROR, "after");
    EXPECT_EQ(IReadFile(pathA),
              ILines({"Debug: one ?", "Perf: two", "Error: three", "Fatal: four"}));
    EXPECT_EQ(IReadFile(pathB),
              ILines({"Debug: one ?", "Perf: two", "Error: three", "Fatal: four", "Error: five"}));
    std::remove(pathA.c_str());
    std::remove(pathB.c_str());

    // A name outside the ANSI code page still opens.
    std::u16string wide = IWiden(::testing::TempDir()) + u"\u0416\u4E2D-log.txt";
    uint32_t w = LogFileOpen(wide.c_str());
    ASSERT_NE(w, 0u);
    LogMsg(LOG_ERROR, "wide");
    LogFileClose(w);
#ifdef _WIN32
    FILE* in = _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), L"rb");
#else
    char utf8[1024];
    StrToUtf8(utf8, wide.c_str(), sizeof(utf8));
    FILE* in = std::fopen(utf8, "rb");
#endif
    ASSERT_NE(in, nullptr);
    char text[64] = {};
    std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    EXPECT_THAT(text, ::testing::StartsWith("Error: wide"));
#ifdef _WIN32
    _wremove(reinterpret_cast<const wchar_t*>(wide.c_str()));
#else
    std::remove(utf8);
#endif

    // A file that cannot be opened gives 0 and logging goes on.
    EXPECT_EQ(LogFileOpen(IWiden(::testing::TempDir() + "no-such-dir/x/y.log").c_str()), 0u);
    std::u16string tooLong = IWiden(::testing::TempDir()) + std::u16string(300, u'z');
    EXPECT_EQ(LogFileOpen(tooLong.c_str()), 0u);
    s_logged.clear();
    LogMsg(LOG_DEBUG, "still");
    EXPECT_EQ(s_logged.size(), 1u);
}

TEST_F(Log, QueuesReplayOldestFirst) {
    LogQueue* startup = LogQueueCreate(0);
    for (int i = 0; i < 10; ++i)
        LogMsg(LOG_PERF, u"m%d", i);
    LogQueue* late = LogQueueCreate(0);
    LogQueue* oldest = LogQueueCreate(LOG_QUEUE_FLAG_OLDEST);
    LogMsg(LOG_ERROR, "later");

    std::vector<Logged> expected;
    for (int i = 0; i < 10; ++i)
        expected.push_back({LOG_PERF, {u'm', char16_t(u'0' + i)}});
    expected.push_back({LOG_ERROR, u"later"});
    EXPECT_EQ(IReadAll(oldest), expected);
    EXPECT_THAT(IReadAll(late), ElementsAre(Logged{LOG_ERROR, u"later"}));

    // Exhausted: null and severity 4, until the next message.
    uint32_t severity = 0;
    EXPECT_EQ(LogQueueRead(late, &severity), nullptr);
    EXPECT_EQ(severity, LOG_SEVERITY_NONE);
    LogMsg(LOG_FATAL, "next");
    const char16_t* text = LogQueueRead(late, &severity);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"next");
    EXPECT_EQ(severity, LOG_FATAL);

    // The start-up queue never reads, so everything stays kept.
    EXPECT_EQ(IKept().size(), 12u);
    LogQueueDestroy(late);
    LogQueueDestroy(oldest);
    EXPECT_EQ(IKept().size(), 12u);
    // The last queue frees every kept message and the queue sink goes.
    LogQueueDestroy(startup);
    EXPECT_TRUE(IKept().empty());
    LogMsg(LOG_DEBUG, "not kept");
    EXPECT_TRUE(IKept().empty());
}

TEST_F(Log, ReadersTrimWhatAllHaveRead) {
    LogQueue* a = LogQueueCreate(0);
    LogQueue* b = LogQueueCreate(0);
    LogMsg(LOG_DEBUG, "1");
    LogMsg(LOG_DEBUG, "2");
    uint32_t severity;
    const char16_t* a1 = LogQueueRead(a, &severity);
    const char16_t* b1 = LogQueueRead(b, &severity);
    const char16_t* b2 = LogQueueRead(b, &severity);
    // A still holds "1": b's reads must not free it.
    EXPECT_EQ(std::u16string(a1), u"1");
    EXPECT_EQ(std::u16string(b1), u"1");
    EXPECT_EQ(std::u16string(b2), u"2");
    EXPECT_EQ(IKept().size(), 2u);
    EXPECT_EQ(std::u16string(LogQueueRead(a, &severity)), u"2");
    EXPECT_EQ(IKept().size(), 1u); // "2" is held by both readers
    EXPECT_EQ(LogQueueRead(a, &severity), nullptr);
    EXPECT_EQ(LogQueueRead(b, &severity), nullptr);
    EXPECT_TRUE(IKept().empty());
    // A reader that was exhausted sees a new message exactly once, after others' markers.
    LogQueue* c = LogQueueCreate(0);
    LogMsg(LOG_DEBUG, "3");
    EXPECT_THAT(IReadAll(a), ElementsAre(Logged{0, u"3"}));
    EXPECT_THAT(IReadAll(c), ElementsAre(Logged{0, u"3"}));
    EXPECT_THAT(IReadAll(b), ElementsAre(Logged{0, u"3"}));
    LogQueueDestroy(c);
    LogQueueDestroy(a);
    LogQueueDestroy(b);
}

class LogOnce : public Log {
protected:
    void SetUp() override {
        Log::SetUp();
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        TimeUseContextClock();
        TimeSetRealTime(0, 0x01D00000, 1000);
    }
    void TearDown() override {
        TimeUseSystemClock();
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        Log::TearDown();
    }
    PropContext* m_context = nullptr;
};

void ILogFromOneLine(int value, const char* path = __FILE__) {
    LogMsgOnce(LOG_ERROR, path, 1234, u"value %d", value);
}

TEST_F(LogOnce, DropsOnlyTheSameTextFromTheSameLineWithin10s) {
    ILogFromOneLine(1);
    ILogFromOneLine(1);
    ILogFromOneLine(2); // other arguments, other text
    LogMsgOnce(LOG_ERROR, __FILE__, 1235, u"value %d", 1);
    static const char s_otherPath[] = "Other\\Path";
    ILogFromOneLine(1, s_otherPath); // paths compare by pointer
    EXPECT_EQ(s_logged.size(), 4u);
    TimeAdvance(9999);
    ILogFromOneLine(1);
    EXPECT_EQ(s_logged.size(), 4u);
    TimeAdvance(1);
    ILogFromOneLine(1);
    LogMsgOnce(LOG_DEBUG, __FILE__, 99, "%s %%d", "narrow");
    LogMsgOnce(LOG_DEBUG, __FILE__, 99, "%s %%d", "narrow");
    EXPECT_THAT(s_logged,
                ElementsAre(Logged{LOG_ERROR, u"value 1"}, Logged{LOG_ERROR, u"value 2"},
                            Logged{LOG_ERROR, u"value 1"}, Logged{LOG_ERROR, u"value 1"},
                            Logged{LOG_ERROR, u"value 1"}, Logged{LOG_DEBUG, u"narrow %d"}));
    TimeAdvance(10000); // leave the recent list empty for later tests
    ILogFromOneLine(3);
}

// The file is read while the program runs: lines reach the disk a second after the
// last flush at the latest, or at once on LogFileFlush.
TEST_F(LogOnce, FileLinesReachTheDiskWithinASecondOrOnFlush) {
    std::string path = ITempFile("flush");
    uint32_t file = LogFileOpen(IWiden(path).c_str());
    ASSERT_NE(file, 0u);
    EXPECT_TRUE(LogFileFlush(100));
    LogMsg(LOG_PERF, "one");
    TimeAdvance(999);
    LogMsg(LOG_PERF, "two");
    EXPECT_EQ(IReadFile(path), "");
    TimeAdvance(1);
    LogMsg(LOG_PERF, "three");
    EXPECT_EQ(IReadFile(path), ILines({"Perf: one", "Perf: two", "Perf: three"}));
    LogMsg(LOG_ERROR, "four");
    EXPECT_TRUE(LogFileFlush(100));
    EXPECT_EQ(IReadFile(path), ILines({"Perf: one", "Perf: two", "Perf: three", "Error: four"}));
    LogFileClose(file);
    std::remove(path.c_str());
}

TEST_F(LogOnce, AStaleEntryBehindAFreshOneOfAnotherClockNeverSuppresses) {
    // Entries are kept in arrival order, and the trim stops at the first fresh one.
    // With s the system clock: this thread's context clock stamps "value 6" at
    // s - 5000, a thread without a context stamps its message at s, then the context
    // stamps "value 7" at s - 4000, arriving after an entry 4 s younger. At s + 6000
    // the first entry is trimmed, the system one is fresh and stops the trim, and
    // "value 7" behind it is 10 s old: it must not hold back the same message.
    uint32_t system = TimeGetSystemMs();
    TimeAdvance(system - 5000 - TimeGetMs());
    ILogFromOneLine(6);
    std::thread other([] { LogMsgOnce(LOG_ERROR, __FILE__, 4321, u"from the system clock"); });
    other.join();
    TimeAdvance(1000);
    ILogFromOneLine(7);
    TimeAdvance(9999);
    ILogFromOneLine(7); // still within 10 s of its own entry
    TimeAdvance(1);
    ILogFromOneLine(7);
    EXPECT_THAT(s_logged,
                ElementsAre(Logged{LOG_ERROR, u"value 6"},
                            Logged{LOG_ERROR, u"from the system clock"},
                            Logged{LOG_ERROR, u"value 7"}, Logged{LOG_ERROR, u"value 7"}));
    TimeAdvance(30000); // leave only a late entry for later tests
    ILogFromOneLine(8);
}

// A sink that logs: its own messages are dropped, not recursed into.
std::atomic<int> s_selfCalls{0};
void ISelfLoggingSink(uint32_t, const char16_t* text) {
    ++s_selfCalls;
    LogMsg(LOG_ERROR, u"sink saw %s", text);
}

// A sink that waits for another thread that logs: sinks run outside the lock.
std::atomic<bool> s_spawned{false};
void IWaitingSink(uint32_t, const char16_t*) {
    if (s_spawned.exchange(true))
        return;
    std::thread other([] { LogMsg(LOG_DEBUG, "from other thread"); });
    other.join();
}

TEST_F(Log, SinksThatLogCannotRecurseOrDeadlock) {
    LogAddSink(ISelfLoggingSink);
    LogQueue* queue = LogQueueCreate(0);
    LogMsg(LOG_DEBUG, "outer");
    EXPECT_EQ(s_selfCalls, 1);
    EXPECT_THAT(IReadAll(queue), ElementsAre(Logged{0, u"outer"}));
    LogRemoveSink(ISelfLoggingSink);

    LogAddSink(IWaitingSink);
    s_logged.clear();
    LogMsg(LOG_DEBUG, "first");
    LogRemoveSink(IWaitingSink);
    EXPECT_THAT(s_logged, ElementsAre(Logged{0, u"first"}, Logged{0, u"from other thread"}));
    // Each sink sees the messages in the order they reached it; the queue sink sits in
    // the slot after the waiting sink, so the other thread's message got there first.
    EXPECT_THAT(IReadAll(queue),
                UnorderedElementsAre(Logged{0, u"first"}, Logged{0, u"from other thread"}));
    LogQueueDestroy(queue);
}

TEST_F(Log, ThreadsLogIntoQueuesAndFiles) {
    LogRemoveSink(ICaptureSink); // the capture sink is not thread-safe
    std::string path = ITempFile("threads");
    uint32_t file = LogFileOpen(IWiden(path).c_str());
    ASSERT_NE(file, 0u);
    LogQueue* keep = LogQueueCreate(0);
    LogQueue* reader = LogQueueCreate(0);
    constexpr int THREADS = 4, COUNT = 500;
    std::atomic<int> read{0};
    std::atomic<bool> done{false};
    std::thread consumer([&] {
        uint32_t severity;
        for (;;) {
            bool finished = done;
            while (LogQueueRead(reader, &severity))
                ++read;
            if (finished)
                break;
        }
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < COUNT; ++i)
                LogMsg(LOG_PERF, u"thread %d message %d", t, i);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    consumer.join();
    EXPECT_EQ(read, THREADS * COUNT);
    EXPECT_EQ(IKept().size(), size_t(THREADS * COUNT));
    LogQueueDestroy(reader);
    LogQueueDestroy(keep);
    LogFileClose(file);
    std::string text = IReadFile(path);
    size_t lines = 0;
    for (char ch : text)
        lines += ch == '\n';
    EXPECT_EQ(lines, size_t(THREADS * COUNT));
    std::remove(path.c_str());
    LogAddSink(ICaptureSink);
}

TEST_F(Log, EnumKeptGivesUpWhenTheLockIsHeld) {
    LogQueue* queue = LogQueueCreate(0);
    LogMsg(LOG_ERROR, "kept");
    EXPECT_THAT(IKept(), ElementsAre(Logged{LOG_ERROR, u"kept"}));
    // The walk holds the lock while it calls back: hold it there from another thread.
    std::atomic<bool> holding{false}, release{false};
    struct Hold {
        std::atomic<bool>* holding;
        std::atomic<bool>* release;
    } hold{&holding, &release};
    std::thread holder([&] {
        LogEnumKept(
            [](void* param, uint32_t, const char16_t*) {
                Hold* h = static_cast<Hold*>(param);
                *h->holding = true;
                while (!*h->release)
                    std::this_thread::yield();
            },
            &hold, 1000);
    });
    while (!holding)
        std::this_thread::yield();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(LogEnumKept([](void*, uint32_t, const char16_t*) {}, nullptr, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    release = true;
    holder.join();
    LogQueueDestroy(queue);
}

TEST(LogDeathTest, Assertions) {
    EXPECT_EXIT(LogMsg(LOG_NUM_LOGTYPES, u"x"), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: severity >= 0 && severity < LOG_NUM_LOGTYPES"));
    EXPECT_EXIT(LogMsg(LOG_DEBUG, static_cast<const char*>(nullptr)), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: format"));
    EXPECT_EXIT(LogMsgV(LOG_DEBUG, u"x", nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: argListPtr"));
    EXPECT_EXIT(LogQueueDestroy(nullptr), ::testing::ExitedWithCode(1),
                HasSubstr("Assertion: logQ"));
}

} // namespace
