// Crash reports as written to the crash log: the assertion report's exact layout,
// exception reports, the stack-overflow report and the deadlock reports. Reports
// that end the process run in a death-test child; the parent reads the crash log.
#include "Base/Os/Heap.h"
#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Os/Win32/CrashLogTestUtil.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ::testing::AllOf;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::Not;

// '#' one hex digit, '?' any character, '*' any run; the rest literal.
bool IGlob(const char* pattern, const char* text) {
    // Only '*' branches, by calling the function again for the rest of the pattern. With "*#/"
    // against "12/" the empty run comes first: '#' takes '1' and '/' fails on '2'. Then the run
    // "1" lets '#' take '2' and '/' match.
    for (; *pattern; ++pattern, ++text) {
        if (*pattern == '*') {
            // The loop ends only by returning. It also tries the terminator, so a '*' at the end
            // of a pattern accepts an empty rest.
            for (const char* t = text;; ++t) {
                if (IGlob(pattern + 1, t))
                    return true;
                if (!*t)
                    return false;
            }
        }
        if (!*text)
            return false;
        // '#' takes hex letters of either case. The cast is needed because isxdigit is undefined
        // for a negative char.
        if (*pattern == '#' ? !isxdigit(uint8_t(*text)) : *pattern != '?' && *pattern != *text)
            return false;
    }
    return !*text;
}

// A pattern and how many lines in a row it may cover, by default exactly one. The pattern is only
// pointed to, so a string whose c_str() is stored here must outlive the shapes.
struct LineShape {
    const char* pattern;
    int min = 1;
    int max = 1;
};

// Every line must end with CR LF and the lines must follow the shapes in order.
void IExpectShapes(const std::string& report, const std::vector<LineShape>& shapes) {
    std::vector<std::string> lines;
    size_t start = 0;
    // After the loop start is just past the last CR LF, so a report that ends in a bare LF or in
    // loose text leaves start short of the report's size.
    for (size_t end; (end = report.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(report.substr(start, end - start));
    EXPECT_EQ(start, report.size()) << "text after the last CR LF";
    size_t at = 0;
    for (const LineShape& shape : shapes) {
        int count = 0;
        // Matching is greedy and never goes back: a shape takes fitting lines up to its max. A
        // shape with a wide range must therefore not fit the line that comes after its group.
        while (count < shape.max && at < lines.size() && IGlob(shape.pattern, lines[at].c_str())) {
            // Splitting at CR LF leaves a lone LF inside a line, where a '*' or '?' would accept
            // it, so it is looked for separately.
            EXPECT_EQ(lines[at].find('\n'), std::string::npos) << lines[at];
            ++count;
            ++at;
        }
        // A failure here leaves only this function; the calling test goes on.
        ASSERT_GE(count, shape.min) << "expected " << shape.pattern << "\nat line " << at << ": "
                                    << (at < lines.size() ? lines[at] : "(end)");
    }
    // The message is built only on a mismatch, and at never passes the end, so lines[at] is then a
    // real line.
    EXPECT_EQ(at, lines.size()) << "extra line: " << lines[at];
}

void IAppend(std::vector<LineShape>* to, const std::vector<LineShape>& more) {
    for (const LineShape& shape : more)
        to->push_back(shape);
}

const char REG[] = "################";
// Takes three-letter register names run together: "riprsp" gives "rip=" with 16 '#', a space, then
// "rsp=" with 16 '#'. A length that is not a multiple of three would step past the terminator.
std::string IRegs(const char* names) {
    std::string line;
    for (const char* n = names; *n; n += 3) {
        if (!line.empty())
            line += ' ';
        line += std::string(n, 3) + "=" + REG;
    }
    return line;
}

// The thread section's shape; the register memory lines only with `dumps`.
std::vector<LineShape> IThreadShapes(const char* header, bool dumps) {
    // Static because the returned shapes point into these strings. The header is kept by pointer
    // too and must live as long as the result.
    static std::string regs1 = IRegs("raxrbxrcxrdxrsirdi");
    static std::string regs2 = IRegs("riprsprbp");
    std::vector<LineShape> shapes = {
        {header},
        {regs1.c_str()},
        {regs2.c_str()},
        {"cs=#### ss=#### ds=#### es=#### fs=#### gs=#### efl=########"},
        {""},
    };
    // The memory lines stand between two blank lines. Without them the two blank lines follow each
    // other directly, so both stay in the shapes.
    if (dumps)
        shapes.push_back({"r????? ################  ######## ######## ######## ######## ", 6, 36});
    // In the code and stack lines four groups of eight hex digits make 16 bytes, and the 16
    // characters after them leave one for each byte. The trace must reach at least two frames.
    IAppend(&shapes,
            {
                {""},
                {"*--> Code <--*"},
                {"################  ######## ######## ######## ######## ????????????????", 1, 6},
                {""},
                {"*--> Trace <--*"},
                {"Pc:################ Fr:################ Rt:################ "
                 "Arg:################ ################ ################ ################ ",
                 2, 100},
                {""},
                {"*--> Stack <--*"},
                {"################  ######## ######## ######## ######## ????????????????", 1, 64},
                {""},
            });
    return shapes;
}

// Kept apart from the system lines because a deadlock check prints these and then goes straight on
// to the threads. In the date "*#" accepts one digit or two.
const LineShape APP_SHAPES[] = {
    {"App: Kv.exe"},
    {"BaseAddr: ################"},
    {"ProgramId: 1"},
    {"Build: 37628"},
    {"When: *#/*#/#### ##:##:##"},
    {"Flags: 0"},
    {""},
};

std::vector<LineShape> IAppAndSystemShapes() {
    std::vector<LineShape> shapes(std::begin(APP_SHAPES), std::end(APP_SHAPES));
    // "?*" asks for at least one character of name, while the text after IpAddr may be empty.
    IAppend(&shapes, {
                         {"*--> System <--*"},
                         {"Name: ?*"},
                         {"IpAddr: *"},
                         {"Processors: * [????????????:*:*:*]"},
                         {"OSVersion: *.* (64 bit)"},
                         {""},
                     });
    return shapes;
}

TEST(ErrReportDeathTest, AssertionReportLayoutAndDump) {
    // The log grows with each report, so its size beforehand marks where this one begins. On
    // Windows gtest starts the child by running the test again in a new process, so the lines
    // before EXPECT_EXIT run there too.
    size_t before = CrashTestLogSize();
    std::wstring dump = CrashTestDir() + L"Crash.dmp";
    // A dump left from an earlier run would otherwise satisfy the check at the end.
    DeleteFileW(dump.c_str());
    EXPECT_EXIT(
        {
            ErrTestSeams seams = {};
            seams.skipDialog = true; // this test alone writes the dump
            ErrTestSetSeams(&seams);
            ErrAddCrashText("Golden", "extra line");
            LogQueueCreate(0); // start-up's queue keeps every message
            LogMsg(LOG_ERROR, "kept\nline");
            LogMsg(LOG_ERROR, "kept\nline");
            LogMsg(LOG_DEBUG, "");
            LogMsg(LOG_PERF, "other");
            ASSERT_MSG(false, "golden text");
        },
        ExitedWithCode(1), HasSubstr("Assertion: golden text"));
    // The line number is left to '*', so edits to this file do not break the match; the path has
    // to match as written.
    std::vector<LineShape> shapes = {
        {"*--> Crash <--*"},
        {"Assertion: golden text"},
        {"tests/Base/Os/Win32/ErrReportTest.cpp(*)"},
    };
    IAppend(&shapes, IAppAndSystemShapes());
    IAppend(&shapes, IThreadShapes("*--> Thread 0xfffffffe <--*", true));
    // The two equal messages come out once, with the LF as a space, and the empty one is not
    // listed. The added text ends the report with no blank line after it.
    IAppend(&shapes, {{"*--> Error Logs <--*"},
                      {"(2) kept line"},
                      {"(1) other"},
                      {""},
                      {"*--> Golden <--*"},
                      {"extra line"}});
    IExpectShapes(CrashTestLogFrom(before), shapes);
    // A minidump file starts with the signature MDMP.
    EXPECT_EQ(CrashTestReadFile(dump).substr(0, 4), "MDMP");
}

TEST(ErrReportDeathTest, OutOfMemoryReportStillListsTheKeptMessages) {
    // The message is kept before the heap is made to fail, so the report has to find it and print
    // it with an allocation just refused.
    size_t before = CrashTestLogSize();
    EXPECT_EXIT(
        {
            LogQueueCreate(0);
            LogMsg(LOG_ERROR, "before the fall");
            OsHeapTestFailNext();
            MemAlloc(16);
        },
        ExitedWithCode(1), HasSubstr("Assertion: Out of memory"));
    EXPECT_THAT(CrashTestLogFrom(before), HasSubstr("*--> Error Logs <--*\r\n(2) before the fall\r\n\r\n"));
}

// The child installs the process's exception filter the way static start-up does.
void ICrash(int kind) {
    ErrInstallExceptionFilter();
    // Volatile keeps the compiler from seeing a constant bad address and dropping or reshaping the
    // access. Kind 0 writes and the other kinds read.
    static volatile uintptr_t address;
    // Where pointers have 32 bits the cast cuts the last address to 0x456789A0, so the test that
    // uses it is built for 64 bits only.
    address = kind == 0 ? 0x10 : kind == 1 ? 0x20 : uintptr_t(0x123456789A0ull);
    if (kind == 0)
        *reinterpret_cast<volatile int*>(address) = 1;
    else
        (void)*reinterpret_cast<volatile int*>(address);
}

// The faulting address as the report prints it: pointer-wide, like the registers.
std::string IAddressText(uint64_t address) {
    char text[32];
    // With eight-byte pointers the width is 16, so 0x10 becomes "0000000000000010".
    std::snprintf(text, sizeof(text), "%0*llx", int(2 * sizeof(void*)),
                  static_cast<unsigned long long>(address));
    return text;
}

TEST(ErrReportDeathTest, AccessViolationsTellReadFromWritten) {
    struct Case {
        int kind;
        uint64_t address;
        const char* access;
    } cases[] = {{0, 0x10, "written"}, {1, 0x20, "read"}};
    for (const Case& c : cases) {
        std::string line =
            "Memory at address " + IAddressText(c.address) + " could not be " + c.access;
        // Measured anew for each case, since each child adds its own report to the log.
        size_t before = CrashTestLogSize();
        EXPECT_EXIT(ICrash(c.kind), ExitedWithCode(int(EXCEPTION_ACCESS_VIOLATION)),
                    HasSubstr(line));
        std::vector<LineShape> shapes = {
            {"*--> Crash <--*"},
            {"Exception: c0000005 "},
            {line.c_str()},
        };
        IAppend(&shapes, IAppAndSystemShapes());
        IAppend(&shapes, IThreadShapes("*--> Thread 0xfffffffe <--*", true));
        // The child creates no log queue and logs nothing, so the heading is followed at once by
        // the blank line.
        IAppend(&shapes, {{"*--> Error Logs <--*"}, {""}});
        IExpectShapes(CrashTestLogFrom(before), shapes);
    }
}

#if defined(_WIN64)
TEST(ErrReportDeathTest, AccessViolationAboveFourGigabytesKeepsTheWholeAddress) {
    // Cut to 32 bits this would read 456789a0 and point at some other place.
    EXPECT_EXIT(ICrash(2), ExitedWithCode(int(EXCEPTION_ACCESS_VIOLATION)),
                HasSubstr("Memory at address 00000123456789a0 could not be read"));
}
#endif

// Volatile, so the compiler has to read it on each call and cannot conclude that the recursion
// never ends.
volatile bool s_recurse = true;
__attribute__((noinline)) int IRecurse(int depth) {
    // Under a page per frame: no stack probe, whose frame the walk could not unwind.
    volatile char pad[1024];
    pad[0] = char(depth);
    pad[1023] = char(depth);
    // Using pad after the call keeps the frame alive until the call returns; otherwise the
    // recursion could be turned into a loop that takes no stack.
    return s_recurse ? IRecurse(depth + 1) + pad[0] : 0;
}

TEST(ErrReportDeathTest, StackOverflowReportHasNoRegisterDumpsButATrace) {
    size_t before = CrashTestLogSize();
    EXPECT_EXIT(
        {
            ErrInstallExceptionFilter();
            IRecurse(0);
        },
        ExitedWithCode(int(EXCEPTION_STACK_OVERFLOW)), HasSubstr("Exception: c00000fd"));
    // No memory address line follows the exception line here. Frames of about 1 KB fill a stack
    // with far more calls than the 100 trace lines the shape allows, so the walk has to stop by
    // itself.
    std::vector<LineShape> shapes = {{"*--> Crash <--*"}, {"Exception: c00000fd "}};
    IAppend(&shapes, IAppAndSystemShapes());
    IAppend(&shapes, IThreadShapes("*--> Thread 0xfffffffe <--*", false));
    IAppend(&shapes, {{"*--> Error Logs <--*"}, {""}});
    IExpectShapes(CrashTestLogFrom(before), shapes);
}

TEST(ErrReportTest, BreakpointIsSteppedOver) {
    // The filter has to move the thread past the int3 before it resumes; resumed at the same
    // place, the thread would hit the breakpoint again and never reach the assignment. The earlier
    // filter is put back for the tests that follow.
    LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&ErrExceptionFilter);
    volatile int after = 0;
    __asm__ volatile("int3");
    after = 1;
    SetUnhandledExceptionFilter(previous);
    EXPECT_EQ(after, 1);
}

std::atomic<bool> s_spinStop;
std::atomic<uint32_t> s_spins;
// The counter is the thread's visible sign of life: it stands still while the thread is suspended.
DWORD WINAPI ISpin(void*) {
    while (!s_spinStop)
        ++s_spins;
    return 0;
}

TEST(ErrReportTest, CheckDeadlockReportsThreadsAndLetsThemGoOn) {
    s_spinStop = false;
    HANDLE thread = CreateThread(nullptr, 0, &ISpin, nullptr, 0, nullptr);
    ASSERT_TRUE(thread);
    size_t before = CrashTestLogSize();
    ErrThreadInfo info[2] = {{thread, u"Spinner"}, {GetCurrentThread(), u"Test"}};
    // With no deadlocked entry named, this is only a check: the call returns and the process goes
    // on.
    ErrDumpThreads(info, 2, nullptr);
    // The spinner may wait for a core on a loaded machine: it has seconds to move on.
    const uint32_t spins = s_spins;
    // The count was read after the dump, so any change proves the thread runs again. The wait ends
    // at the first change, or after 250 sleeps of 20 ms.
    for (int waited = 0; waited < 5000 && s_spins.load() == spins; waited += 20)
        Sleep(20);
    EXPECT_GT(s_spins.load(), spins) << "the thread was left suspended";
    s_spinStop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    // This report has neither a system section nor error logs. Each heading is the given name with
    // "Thread" joined to it; the spinner's handle differs from run to run, while the current
    // thread's pseudo-handle prints as 0xfffffffe.
    std::vector<LineShape> shapes = {{"*--> Crash <--*"}, {"Check Deadlock"}};
    IAppend(&shapes, {std::begin(APP_SHAPES), std::end(APP_SHAPES)});
    IAppend(&shapes, IThreadShapes("*--> SpinnerThread 0x* <--*", true));
    IAppend(&shapes, IThreadShapes("*--> TestThread 0xfffffffe <--*", true));
    IExpectShapes(CrashTestLogFrom(before), shapes);
}

TEST(ErrReportDeathTest, DeadlockedThreadIsFaultedAndTheProcessEnds) {
    size_t before = CrashTestLogSize();
    EXPECT_EXIT(
        {
            SetUnhandledExceptionFilter(&ErrExceptionFilter);
            HANDLE thread = CreateThread(nullptr, 0, &ISpin, nullptr, 0, nullptr);
            ErrThreadInfo info;
            info.handle = thread;
            info.name = u"Stuck";
            ErrDumpThreads(&info, 1, &info);
        },
        ExitedWithCode(1),
        HasSubstr("Memory at address " + IAddressText(0) + " could not be written"));
    std::string log = CrashTestLogFrom(before);
    EXPECT_THAT(log, HasSubstr("*--> Crash <--*\r\nDeadlock\r\nApp: Kv.exe\r\n"));
    EXPECT_THAT(log, HasSubstr("\r\n*--> THIS ONE IS DEADLOCKED <--*\r\n*--> StuckThread 0x"));
    // Then the thread's own report of the forced fault.
    EXPECT_THAT(log.substr(log.find("THIS ONE")),
                HasSubstr("*--> Crash <--*\r\nException: c0000005 \r\nMemory at address " +
                          IAddressText(0) + " could not be written\r\n"));
}

// ---------------------------------------------------------------------------------
// The formatter and the "Error Logs" filter, on a report buffer of their own.

class ErrReportBufferTest : public ::testing::Test {
protected:
    void SetUp() override { m_report = EdReportCreate(); }
    void TearDown() override { EdReportRelease(m_report); }
    // Built from the length, not up to a terminator, so the tests compare exactly what the report
    // counts as written.
    std::string Text() const { return std::string(m_report->text, m_report->length); }
    EdReport* m_report = nullptr;
};

TEST_F(ErrReportBufferTest, LoneLineFeedsBecomeSpacesWithinEachPiece) {
    EdReportPrintf(m_report, "a\nb\r\nc");
    EdReportPrintf(m_report, "\r");
    // The piece's first character has no predecessor, whatever the text before it.
    EdReportPrintf(m_report, "\nd%S", u"e\nf");
    // The LF after 'a' and the one in the %S argument become spaces, and the CR LF pair stays. The
    // LF that opens the third piece becomes a space although the buffer already ends in CR.
    EXPECT_EQ(Text(), "a b\r\nc\r de f");
}

TEST_F(ErrReportBufferTest, TextIsCutAtItsArea) {
    std::string piece(1000, 'x');
    // 600 pieces of 1000 characters are meant to overrun the text area; should ED_TEXT_BYTES grow
    // past 600000, this loop must grow too. The last byte stays free for the terminator.
    for (int i = 0; i < 600; ++i)
        EdReportPrintf(m_report, "%s", piece.c_str());
    EXPECT_EQ(m_report->length, ED_TEXT_BYTES - 1);
    EXPECT_EQ(m_report->text[m_report->length], 0);
    EdReportExtraText(m_report); // no room left: nothing more
    EXPECT_EQ(m_report->length, ED_TEXT_BYTES - 1);
}

HANDLE s_holdEntered;
HANDLE s_holdRelease;

DWORD WINAPI IHoldLogLock(void*) {
    // The callback runs while the log's lock is held, so waiting inside it keeps the lock taken.
    // Its limit of 10 seconds is longer than the 3 the test allows the report, so a report that
    // waited for the lock would fail.
    LogEnumKept(
        [](void*, uint32_t, const char16_t*) {
            SetEvent(s_holdEntered);
            WaitForSingleObject(s_holdRelease, 10000);
        },
        nullptr, 1000);
    return 0;
}

TEST_F(ErrReportBufferTest, ALogLockHeldElsewhereIsReportedNotWaitedFor) {
    LogQueue* queue = LogQueueCreate(0);
    // One message must be kept, or the holder's callback would not be called and the lock not
    // held.
    LogMsg(LOG_ERROR, "held");
    s_holdEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    s_holdRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // A reader stuck inside the log holds its lock.
    HANDLE holder = CreateThread(nullptr, 0, &IHoldLogLock, nullptr, 0, nullptr);
    // The report may start only once the holder is known to be inside the log.
    ASSERT_EQ(WaitForSingleObject(s_holdEntered, 5000), WAIT_OBJECT_0);
    DWORD start = GetTickCount();
    EdReportErrorLogs(m_report);
    // The unsigned difference stays right even when the tick count wraps to zero in between.
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ(Text(), "*--> Error Logs <--*\r\n(log locked: kept messages left out)\r\n\r\n");
    SetEvent(s_holdRelease);
    WaitForSingleObject(holder, INFINITE);
    // Setting the length to zero starts the buffer afresh; the holder has ended by now, so the
    // lock is free and the message is listed.
    m_report->length = 0;
    EdReportErrorLogs(m_report);
    EXPECT_THAT(Text(), HasSubstr("(2) held\r\n"));
    LogQueueDestroy(queue);
    CloseHandle(holder);
    CloseHandle(s_holdEntered);
    CloseHandle(s_holdRelease);
}

TEST_F(ErrReportBufferTest, RepeatedMessagesArePrintedOnce) {
    CEdLogRing ring;
    // Empty texts are skipped while the ring still holds one of its initial ones.
    const char16_t* messages[] = {u"", u"A", u"A", u"B", u"A",    u"C",
                                  u"", u"D", u"",  u"B", u"E\nF", u"A"};
    uint32_t severity = 0;
    for (const char16_t* text : messages)
        EdReportLogMessage(m_report, &ring, severity++ % 4, text);
    // The result fits a ring of four printed texts. A, B and C leave one initial empty text, so
    // the second "" is skipped; D takes that place and the third "" prints, pushing out A. B is
    // still held and is skipped, "E F" pushes B out, and the last A prints again. Severity plays
    // no part in the comparison: the second A differs in it and is still dropped.
    EXPECT_EQ(Text(), "(1) A\r\n(3) B\r\n(1) C\r\n(3) D\r\n(0) \r\n(2) E F\r\n(3) A\r\n");
}

} // namespace
