// The report text of the network diagnostics: Windows classes and their route tools,
// the page body of the external-address answer, line ends and the readers' cuts.
#include "Net/DiagLib/DiagLib.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the parts of the diagnostics that need no dialog, process or socket: the choice of route
// tool, the cut of the page body, the growth of the report, the line-end conversion and the amount
// a reader may take. Reports are built by the appending calls and compared through this helper,
// which drops one closing NUL and leaves those inside the text visible. An empty report is handled
// first, as it has no last element to look at.
std::string DiagText(const TArray<char>& report) {
    uint32_t bytes = report.Count();
    if (bytes && !report[bytes - 1])
        --bytes;
    return std::string(report.Ptr(), bytes);
}

TEST(DiagReport, WindowsClassPicksRouteTool) {
    struct Case {
        uint32_t platform, major, minor, cls;
        const char* tool;
        const char* args;
    } cases[] = {
        {1, 4, 10, 0, "tracert", "-w 500"},         // the Windows 95 family
        {0, 3, 1, 0, "tracert", "-w 500"},          // anything not NT
        {2, 3, 51, 1, "tracert", "-w 500"},         // NT 3.51
        {2, 4, 0, 1, "tracert", "-w 500"},          // NT 4
        {2, 5, 0, 2, "pathping", "-w 500 -q 3"},    // 2000
        {2, 5, 1, 3, "pathping", "-w 500 -q 3 -4"}, // XP
        {2, 5, 2, 3, "pathping", "-w 500 -q 3 -4"}, // XP x64, 2003
        {2, 6, 0, 3, "pathping", "-w 500 -q 3 -4"}, // Vista
        {2, 10, 0, 3, "pathping", "-w 500 -q 3 -4"},
    };
    for (const Case& c : cases) {
        uint32_t cls = DiagGetWindowsClass(c.platform, c.major, c.minor);
        EXPECT_EQ(cls, c.cls) << c.platform << " " << c.major << "." << c.minor;
        const char* args = nullptr;
        // The inner call fills args while this statement runs, so args is compared in the next
        // one.
        EXPECT_STREQ(DiagGetToolName(DiagGetRouteTool(cls, &args)), c.tool) << cls;
        EXPECT_STREQ(args, c.args) << cls;
    }
}

// The last case gives its lengths because a NUL would end a plain literal: 6 bytes of tag, "1",
// NUL, "2" and 7 bytes of end tag make 16.
TEST(DiagReport, HttpBodyBetweenFirstTags) {
    struct Case {
        std::string answer;
        std::string report;
    } cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n<html><body>203.0.113.7</body></html>", "203.0.113.7\n\n"},
        {"<body></body>", "\n\n"},
        // The first "<body>", then the "</body>" after it.
        {"</body><body>a<body>b</body>c</body>", "a<body>b\n\n"},
        {"<html>203.0.113.7</html>", "Invalid http response\n"},
        {"<body>203.0.113.7", "Invalid http response\n"},
        {"<body</body>", "Invalid http response\n"},
        {"<body>", "Invalid http response\n"},
        {"", "Invalid http response\n"},
        {std::string("<body>1\0002</body>", 16), std::string("1\0002\n\n", 5)},
    };
    for (const Case& c : cases) {
        TArray<char> report;
        // Earlier text shows that the body is appended and takes the place of the NUL behind "x".
        DiagReportPrintf(&report, "x");
        DiagReportHttpBody(&report, reinterpret_cast<const uint8_t*>(c.answer.data()),
                           uint32_t(c.answer.size()));
        EXPECT_EQ(DiagText(report), "x" + c.report) << c.answer;
    }
}

TEST(DiagReport, TextAndBytesKeepTheirOrder) {
    TArray<char> report;
    DiagReportPrintf(&report, "Test %s\n", "one");
    DiagReportAppend(&report, "ab\0", 3); // a child's own NUL stays until the line ends are made
    DiagReportPrintf(&report, "%u\n", 7u);
    DiagReportSection(&report, "Result");
    std::string rule(78, '=');
    // "Test one\n" is 9 bytes and "ab" with its NUL 3, hence 12. The next print replaces only its
    // own terminator, not the child's NUL.
    EXPECT_EQ(DiagText(report),
              std::string("Test one\nab\0", 12) + "7\n" + rule + "\n= Result\n" + rule + "\n");
    ASSERT_GT(report.Count(), 0u);
    EXPECT_EQ(report[report.Count() - 1], '\0');
}

TEST(DiagReport, CrLfDropsNulAndCr) {
    // Eleven bytes are written out; the twelfth is the literal's own NUL, which must vanish too.
    // The four LFs give four CR LF pairs, however many CRs stood before them.
    const std::string text("a\nb\r\n\0c\r\r\n\n", 12);
    TArray<char> out;
    DiagToCrLf(text.data(), uint32_t(text.size()), &out);
    EXPECT_EQ(std::string(out.Ptr(), out.Count()), "a\r\nb\r\nc\r\n\r\n");
    // The array still holds the first result, so a count of 0 shows that the call replaces its
    // content.
    DiagToCrLf("", 0, &out);
    EXPECT_EQ(out.Count(), 0u);
}

TEST(DiagReport, ReaderTakesWholeLinesOrAFullBuffer) {
    std::string buffer(DIAG_READ_BUFFER_BYTES, 'x');
    auto take = [&](uint32_t held, bool ended) {
        return DiagReadTake(reinterpret_cast<const uint8_t*>(buffer.data()), held, ended);
    };
    EXPECT_EQ(take(100, false), 0u);                                        // a part line waits
    EXPECT_EQ(take(DIAG_READ_BUFFER_BYTES, false), DIAG_READ_BUFFER_BYTES); // full: whole
    EXPECT_EQ(take(DIAG_READ_BUFFER_BYTES - 1, false), 0u);
    EXPECT_EQ(take(100, true), 100u); // end of the pipe
    EXPECT_EQ(take(0, true), 0u);
    buffer[0] = '\n';
    buffer[40] = '\n';
    EXPECT_EQ(take(100, false), 41u); // up to the last line end
    EXPECT_EQ(take(41, false), 41u);
    // With 40 bytes held, the LF at index 40 is out of reach. The last one seen is at index 0, so
    // one byte is taken.
    EXPECT_EQ(take(40, false), 1u);
}

} // namespace
