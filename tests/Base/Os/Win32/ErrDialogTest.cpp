// The crash dialog, driven through its seams: layout and texts, the details button,
// a send that succeeds, and the send deadline against a silent server.
#include "ErrFakeSmtp.h"

#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Err.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

// The hooks are lambdas without captures, so what they share with the test bodies has to live at
// file level.
HWND s_dialog;
std::vector<std::string> s_messages;
// What the current test does to the open dialog. SetUp does not reset it, so a test relying on the
// fixture's hook must assign it before Run.
void (*s_drive)(HWND dialog);

class ErrDialogTest : public ::testing::Test {
protected:
    // The dialog hook stores the window before driving it, because the message box hook needs that
    // handle to close the dialog.
    void SetUp() override {
        s_dialog = nullptr;
        s_messages.clear();
        ErrTestSeams seams = {};
        seams.skipDialog = seams.skipDump = true;
        seams.onDialog = [](HWND dialog) {
            s_dialog = dialog;
            s_drive(dialog);
        };
        seams.onMessageBox = [](const char* text) {
            s_messages.push_back(text);
            // The player closes the dialog from its title bar.
            PostMessageW(s_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        };
        ErrTestSetSeams(&seams);
    }
    // Mail server and time-out outlive a single test, so they are put back here even after a
    // failed assertion.
    void TearDown() override {
        ErrTestSetUnattended(true);
        ErrSetMailServer("crashreport.hollowmere.com", 6112);
        ErrSetMailTimeout(60000);
    }
    // Runs the dialog to its end and returns the milliseconds taken. The hooks must therefore post
    // something that closes it. The steady clock keeps changes of the system time out of the
    // measurement.
    long long Run() {
        auto start = std::chrono::steady_clock::now();
        EdDialogRun("Assertion", "Base\\Rtl\\Str.cpp", 12, "report\r\ntext", m_area,
                    sizeof(m_area));
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
            .count();
    }

    alignas(8) char m_area[2400];
};

// Text longer than 1023 characters arrives cut, to leave room for the terminator.
std::string IText(HWND dialog, int id) {
    char text[1024];
    GetDlgItemTextA(dialog, id, text, sizeof(text));
    return text;
}

TEST_F(ErrDialogTest, ControlsTextsAndDetails) {
    static const char details[] = "More >>";
    ErrSetDialogText(9, details);
    // Index 9 is the details caption checked below; setting index 10 must leave the texts alone.
    ErrSetDialogText(10, "ignored");
    s_drive = [](HWND dialog) {
        // Only the first 22 characters are compared, so the rest of the message may change freely.
        EXPECT_EQ(IText(dialog, 1000).substr(0, 22), "A serious error has oc");
        EXPECT_EQ(IText(dialog, 1006), "More >>");
        EXPECT_EQ(IText(dialog, 1), "&Send report to Hollowmere");
        EXPECT_EQ(IText(dialog, 2), "Don't send");
        EXPECT_EQ(IText(dialog, 1005), "&Include email reply address");
        EXPECT_EQ(IsDlgButtonChecked(dialog, 1005), BST_CHECKED);
        EXPECT_EQ(IText(dialog, 1003), "report\r\ntext");
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1003)));
        EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_TOPMOST);
        char title[64];
        GetWindowTextA(dialog, title, sizeof(title));
        EXPECT_STREQ(title, "base_tests.exe");

        RECT before, after;
        GetWindowRect(dialog, &before);
        // Sent, not posted: the dialog has been resized by the time the call returns, so the
        // second rectangle shows the new layout.
        SendMessageW(dialog, WM_COMMAND, 1006, 0);
        GetWindowRect(dialog, &after);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, 1006)));
        // Looks at the control's own style bit, because IsWindowVisible would also require the
        // dialog around it to be visible.
        EXPECT_TRUE(GetWindowLongW(GetDlgItem(dialog, 1003), GWL_STYLE) & WS_VISIBLE);
        int grow = (after.bottom - after.top) - (before.bottom - before.top);
        EXPECT_GT(grow, 0);
        // The tolerance of one pixel covers an odd growth: for 101 the half is cut to 50.
        EXPECT_NEAR(before.top - after.top, grow / 2, 1); // half upwards
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    };
    Run();
    // TearDown does not restore captions, so the test does it itself.
    ErrSetDialogText(9, "Sho&w details >>");
    EXPECT_TRUE(s_dialog);
    // Cancelling ends the dialog without any message about sending.
    EXPECT_TRUE(s_messages.empty());
}

TEST_F(ErrDialogTest, SendMailsTheNotesAndReportsSuccess) {
    // The default script answers every step, and the system picks a free port, which the next line
    // passes on.
    CFakeSmtp server({});
    ErrSetMailServer("127.0.0.1", server.Port());
    s_drive = [](HWND dialog) {
        SetDlgItemTextA(dialog, 1004, "it broke\r\nagain");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    // The bound lies well below the usual mail time-out of 60000, so a send that ends only by
    // timing out fails here.
    EXPECT_LT(Run(), 10000);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0],
              "Your error log has been sent to Hollowmere. Your help is appreciated!");
    // Waits for the server's thread to finish, so the record is complete before it is searched.
    std::string got = server.Received();
    // The notes typed into control 1004 add "(notes)" to the subject, and the source path is cut
    // to its file name.
    EXPECT_THAT(got, HasSubstr("Subject: Error:Assertion base_tests.exe (Str.cpp:12) (notes)\r\n"));
    EXPECT_THAT(got, HasSubstr("report\r\ntext\r\n*--> Email from <--*\r\n"));
    EXPECT_THAT(got, HasSubstr("User notes:\r\nit broke\r\nagain\r\n"));
}

TEST_F(ErrDialogTest, DeadlineEndsASendThatHangs) {
    CFakeSmtp::Script script;
    // The peer accepts the connection but never sends its greeting, so the send hangs at the first
    // step.
    script.silentAt = 0;
    CFakeSmtp server(script);
    ErrSetMailServer("127.0.0.1", server.Port());
    ErrSetMailTimeout(30000); // the dialog's deadline comes first
    ErrTestSeams seams = {};
    seams.skipDialog = seams.skipDump = true;
    seams.onDialog = [](HWND dialog) {
        s_dialog = dialog;
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    };
    seams.onMessageBox = [](const char* text) {
        s_messages.push_back(text);
        // The send button must already be hidden when the outcome is announced.
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(s_dialog, IDOK)));
        PostMessageW(s_dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    seams.sendDeadlineMs = 1500;
    // Replaces the hooks set by SetUp, so s_drive plays no part in this test.
    ErrTestSetSeams(&seams);
    long long ms = Run();
    // The window around the 1500 ms deadline proves which limit acted: the mail time-out would
    // take 30000. The lower bound leaves 100 ms for timer inaccuracy, the upper one room for a
    // loaded machine.
    EXPECT_GE(ms, 1400);
    EXPECT_LT(ms, 6000);
    ASSERT_EQ(s_messages.size(), 1u);
    EXPECT_EQ(s_messages[0], "An error prevented your email from being sent to Hollowmere!");
}

} // namespace
