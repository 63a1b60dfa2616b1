// The crash-report mail against a loopback SMTP peer: the dialogue, the safe form of
// the message and bounded behaviour with broken peers.
#include "ErrFakeSmtp.h"

#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Err.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

class ErrMailTest : public ::testing::Test {
protected:
    // Peers that answer get a long time-out, so that on a loaded machine a slow answer
    // is not taken for a missing one; the tests of silent peers set a short one.
    void SetUp() override { ErrSetMailTimeout(20000); }
    void TearDown() override {
        ErrSetMailTimeout(60000);
        ErrSetReplyAddress(u"crashreport@hollowmere.com");
    }

    uint32_t Send(unsigned short port, const char* text = "report\r\n", const char* notes = "",
                  bool includeReply = true) {
        char server[64];
        snprintf(server, sizeof(server), "127.0.0.1:%u", port);
        EdMailBuild(&m_params, server, "Assertion", "Kv.exe", "Base\\Rtl\\Str.cpp", 12, notes, text,
                    includeReply);
        auto start = std::chrono::steady_clock::now();
        uint32_t result = EdMailSend(&m_params, nullptr);
        m_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count();
        return result;
    }

    EdMailParams m_params;
    long long m_ms = 0;
};

TEST_F(ErrMailTest, BuildsHostPortSubjectAndNotes) {
    EdMailBuild(&m_params, "mail.example:6112", "Assertion", "Kv.exe", "Base\\Rtl\\Str.cpp", 12, "",
                "text", false);
    EXPECT_STREQ(m_params.host, "mail.example");
    EXPECT_EQ(m_params.port, 6112u);
    EXPECT_STREQ(m_params.subject, "Error:Assertion Kv.exe (Str.cpp:12)");
    EXPECT_STREQ(m_params.notes, "");
    EXPECT_STREQ(m_params.reply, "crashreport@hollowmere.com");

    EdMailBuild(&m_params, "mail.example", "Exception", "Kv.exe", nullptr, 0, "hi", "text", true);
    EXPECT_EQ(m_params.port, 25u);
    EXPECT_STREQ(m_params.subject, "Error:Exception Kv.exe (:0) (notes)");
    EXPECT_STREQ(m_params.notes, "User notes:\r\nhi\r\n");
}

TEST_F(ErrMailTest, FullDialogueWithContinuationLinesAndSafeBody) {
    CFakeSmtp::Script script;
    script.replies[0] = "220-first\r\n220-second\r\n220 fake\r\n";
    script.replies[1] = "250-hollowmere\r\n250-SIZE\r\n250 HELP\r\n";
    CFakeSmtp server(script);
    ASSERT_TRUE(server.Ok());
    ErrSetReplyAddress(u"player@example.com\r\nrcpt to:<evil@example.com>");
    EXPECT_EQ(Send(server.Port(), "line one\n.\r\n..two\rthree\r\n.", "my notes"), ED_MAIL_SENT);
    std::string got = server.Received();
    EXPECT_THAT(got, StartsWith("\x08helo hollowmere.com\r\nmail from:<crashreport@hollowmere.com>"
                                "\r\nrcpt to:<crashreport@hollowmere.com>\r\ndata\r\n"));
    EXPECT_THAT(got, HasSubstr("From: crashreport@hollowmere.com <crashreport@hollowmere.com>\r\n"
                               "To: crashreport@hollowmere.com\r\n"
                               "Subject: Error:Assertion Kv.exe (Str.cpp:12) (notes)\r\n"
                               "Content-Type: text/plain; charset=\"utf-8\"\r\n\r\n"));
    // Lone LF and CR become CR LF and a leading dot is doubled, so the report can't end
    // the message early; CR LF can't smuggle a command in through the address.
    EXPECT_THAT(got, HasSubstr("\r\n\r\nline one\r\n..\r\n...two\r\nthree\r\n..\r\n"
                               "*--> Email from <--*\r\n"
                               "player@example.comrcpt to:<evil@example.com>\r\n\r\n"
                               "User notes:\r\nmy notes\r\n\r\n.\r\nquit\r\n"));
    EXPECT_THAT(got, Not(HasSubstr("\r\nrcpt to:<evil")));
}

TEST_F(ErrMailTest, PortTwentyFiveSendsNoLeadByte) {
    CFakeSmtp::Script script;
    script.expect08 = false;
    CFakeSmtp server(script, 25);
    if (!server.Ok())
        GTEST_SKIP() << "port 25 is taken";
    EXPECT_EQ(Send(25), ED_MAIL_SENT);
    EXPECT_THAT(server.Received(), StartsWith("helo "));
}

TEST_F(ErrMailTest, RefusedRecipientWaitsForCloseAndFails) {
    CFakeSmtp::Script script;
    script.replies[3] = "550 no such user\r\n";
    script.closeAfter = 3;
    CFakeSmtp server(script);
    EXPECT_EQ(Send(server.Port()), ED_MAIL_NOT_SENT);
    EXPECT_THAT(server.Received(), Not(HasSubstr("data\r\n")));
}

TEST_F(ErrMailTest, CloseInEachStateFailsUntilTheMessageIsTaken) {
    // A long time-out, so that a close noticed only by the time-out cannot pass on a
    // loaded machine, and a wide bound, so that a slow one does not fail.
    ErrSetMailTimeout(20000);
    for (int step = 0; step <= 6; ++step) {
        CFakeSmtp::Script script;
        script.closeAt = step;
        CFakeSmtp server(script);
        EXPECT_EQ(Send(server.Port()), step >= 5 ? ED_MAIL_SENT : ED_MAIL_NOT_SENT) << step;
        EXPECT_LT(m_ms, 10000) << step;
    }
}

TEST_F(ErrMailTest, BrokenPeersEndWithinTheTimeOut) {
    // Peers that go silent wait out a short time-out; the 10-KB lines that must get
    // through have a long one, so that they arrive in time on a loaded machine.
    constexpr uint32_t kShort = 1500, kLong = 20000;
    const std::string longLine(10 * 1024, 'x');
    struct Case {
        const char* name;
        int silentAt;
        std::string greeting;
        uint32_t result;
        uint32_t timeout;
    } cases[] = {
        {"silent", 0, "", ED_MAIL_NOT_SENT, kShort},
        {"silent after helo", 2, "220 fake\r\n", ED_MAIL_NOT_SENT, kShort},
        {"never sends LF", 1, "220" + longLine, ED_MAIL_NOT_SENT, kShort},
        {"continuation line of 10 KB", -1, "220-" + longLine + "\r\n220 fake\r\n", ED_MAIL_SENT,
         kLong},
        {"10 KB line without code", -1, longLine + "\r\n220 fake\r\n", ED_MAIL_SENT, kLong},
        {"silent after the message", 6, "220 fake\r\n", ED_MAIL_SENT, kShort},
    };
    for (const Case& c : cases) {
        CFakeSmtp::Script script;
        script.silentAt = c.silentAt;
        if (!c.greeting.empty())
            script.replies[0] = c.greeting;
        ErrSetMailTimeout(c.timeout);
        CFakeSmtp server(script);
        EXPECT_EQ(Send(server.Port()), c.result) << c.name;
        EXPECT_LT(m_ms, c.timeout == kLong ? 15000 : 6000) << c.name;
    }
}

TEST_F(ErrMailTest, NoServerFailsAtOnce) {
    CFakeSmtp::Script script;
    unsigned short port;
    {
        CFakeSmtp server(script); // a port nobody listens on once it is gone
        port = server.Port();
    }
    EXPECT_EQ(Send(port), ED_MAIL_NOT_SENT);
}

} // namespace
