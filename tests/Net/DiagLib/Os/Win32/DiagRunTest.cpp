// The network diagnostics end to end: the real dialog under Xvfb, driven from a second
// thread; real loopback sockets (an HTTP peer, listeners for the probe ports on two
// loopback addresses of this process); the tools are copies of diag_fake_tool under
// their names in a folder of the test, playing the script of their variable.
#include "Base/Os/Win32/IoFileTestUtil.h"
#include "Base/Os/Win32/IoTestUtil.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Os/Win32/WindowTestUtil.h"
#include "Base/Rtl/Err.h"
#include "Net/DiagLib/DiagLib.h"
#include "Net/DiagLib/Os/Win32/DiagInt.h"
#include "Net/support/PeerSocket.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Two loopback addresses of this process, so that test programs side by side never
// share a listener.
std::string DiagRunIp(uint32_t host) {
    // The third number lies between 20 and 219: process 1234 gives 1234 % 200 + 20 = 54, so host 1
    // is 127.77.54.1.
    return "127.77." + std::to_string(GetCurrentProcessId() % 200 + 20) + "." +
           std::to_string(host);
}

// The port goes in and out: 0 lets the system choose, and the port really bound is written back.
// On failure the socket is closed here, the port stays as it was and INVALID_SOCKET comes back;
// otherwise the caller owns the socket.
intptr_t DiagRunListen(const std::string& ip, uint16_t* port) {
    PeerSocketStartup();
    intptr_t s = intptr_t(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(*port);
    addr.sin_addr.s_addr = inet_addr(ip.c_str());
    if (bind(SOCKET(s), reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) || listen(SOCKET(s), 8)) {
        PeerSocketClose(s);
        return intptr_t(INVALID_SOCKET);
    }
    int length = sizeof(addr);
    getsockname(SOCKET(s), reinterpret_cast<sockaddr*>(&addr), &length);
    *port = ntohs(addr.sin_port);
    return s;
}

// The HTTP peer: one connection, the request checked, then the answer of its mode.
class CDiagHttpPeer {
public:
    enum EMode { ANSWER_CLOSE, HOLD, FLOOD };
    CDiagHttpPeer(EMode mode, std::string answer) : m_mode(mode), m_answer(std::move(answer)) {
        // Listening starts before the thread and before the constructor returns, so Host() already
        // has the real port and a client may connect at once.
        m_listen = DiagRunListen("127.0.0.1", &m_port);
        EXPECT_FALSE(PeerSocketIsBad(m_listen));
        m_thread = std::thread([this] { Run(); });
    }
    ~CDiagHttpPeer() {
        // The flag has to be set before the join, or a peer that nobody contacts would poll
        // forever. The listener is closed only after the join because the thread still uses it.
        m_stop = true;
        m_thread.join();
        PeerSocketClose(m_listen);
    }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    // Returns a copy under the lock, as the peer's thread writes the string. It is empty until the
    // request has been read.
    std::string Request() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_request;
    }
    bool Accepted() const { return m_accepted; }

private:
    void Run() {
        // Waits in steps of 50 ms instead of blocking in accept, so that the stop flag is noticed.
        while (!m_stop && !PeerSocketReadable(m_listen, 50)) {
        }
        if (m_stop)
            return;
        intptr_t conn = PeerSocketAccept(m_listen);
        // Set before the request is read: it tells a test that the client has connected, not that
        // it has sent anything.
        m_accepted = true;
        std::string got;
        // The blank line that ends the header may be split between two reads, so the search runs
        // over all the bytes gathered so far.
        while (!m_stop && got.find("\r\n\r\n") == std::string::npos) {
            if (!PeerSocketReadable(conn, 50))
                continue;
            char buffer[512];
            int n = recv(SOCKET(conn), buffer, sizeof(buffer), 0);
            if (n <= 0)
                break;
            got.append(buffer, size_t(n));
        }
        {
            // The request is stored before the answer goes out, so a client that has its answer
            // can rely on finding it there.
            std::lock_guard<std::mutex> guard(m_lock);
            m_request = got;
        }
        PeerSocketWriteAll(conn, reinterpret_cast<const uint8_t*>(m_answer.data()),
                           m_answer.size());
        // Keeps sending until a write fails because the client is gone, or until the peer is
        // stopped.
        if (m_mode == FLOOD) {
            std::string more(16384, 'a');
            while (!m_stop &&
                   PeerSocketWriteAll(conn, reinterpret_cast<const uint8_t*>(more.data()),
                                      more.size())) {
            }
        }
        // ANSWER_CLOSE skips this and closes at once. HOLD, and FLOOD after its last write, wait
        // until recv reports the end of the connection or an error.
        while (m_mode != ANSWER_CLOSE && !m_stop) {
            // Held open: only the client ends it.
            char buffer[512];
            if (PeerSocketReadable(conn, 50) && recv(SOCKET(conn), buffer, sizeof(buffer), 0) <= 0)
                break;
        }
        PeerSocketClose(conn);
    }

    EMode m_mode;
    std::string m_answer;
    intptr_t m_listen;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::mutex m_lock;
    std::string m_request;
};

// Names of the tests: "two.diag.test" has both loopback addresses, "none.diag.test"
// none; any other name goes to the real lookup.
void DiagRunLookup(uint32_t* cancelId, IoAddrLookupProc proc, const char16_t* name,
                   uint32_t defaultPort, void* param) {
    std::u16string text(name);
    if (text == u"two.diag.test") {
        IoAddr addrs[2];
        // The answer keeps host 1 before host 2, the order in which the route traces are expected
        // later. Both callbacks for test names run before this function returns.
        for (uint32_t k = 0; k < 2; ++k) {
            std::string ip = DiagRunIp(k + 1);
            std::u16string wide(ip.begin(), ip.end());
            EXPECT_TRUE(IoAddrFromString(&addrs[k], wide.c_str(), defaultPort));
        }
        proc(param, name, 2, addrs);
    } else if (text == u"none.diag.test") {
        // A count of zero is how the failed lookup is played; the report then carries "address
        // lookup failed".
        proc(param, name, 0, nullptr);
    } else {
        IoAddrLookup(cancelId, proc, name, defaultPort, param);
    }
}

// A plain function pointer carries no state, so the opened paths are kept in a global that SetUp
// clears for each test.
std::vector<std::string> s_diagRunOpened;
intptr_t DiagRunOpen(const char16_t* path) {
    std::u16string text(path);
    s_diagRunOpened.push_back(std::string(text.begin(), text.end()));
    return 42;
}

// For a control of this process the text is fetched by a message, so a call from the driver thread
// waits until the dialog's thread handles it. A null window gives an empty string.
std::string DiagRunWindowText(HWND window) {
    char text[256] = {};
    GetWindowTextA(window, text, sizeof(text));
    return text;
}

size_t DiagRunCount(const std::string& text, const std::string& part) {
    size_t count = 0;
    // Moving on by one character also counts overlapping hits: "aa" occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class DiagDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ErrTestSetUnattended(true);
        s_diagRunOpened.clear();
        char16_t program[MAX_PATH];
        PathGetProgramDir(program, MAX_PATH);
        std::u16string fake = std::u16string(program) + u"diag_fake_tool.exe";
        // One program plays all five tools. The copies differ by name only, and each follows the
        // script variable of its own name.
        for (const char16_t* tool : {u"ipconfig", u"netstat", u"tracert", u"pathping", u"dxdiag"}) {
            std::u16string copy = m_folder.Path(tool) + u".exe";
            ASSERT_TRUE(CopyFileW(reinterpret_cast<const wchar_t*>(fake.c_str()),
                                  reinterpret_cast<const wchar_t*>(copy.c_str()), FALSE))
                << GetLastError();
        }
        // Environment variables outlive a test in the same process, so scripts left by an earlier
        // one are removed here.
        for (const char* tool : {"ipconfig", "netstat", "tracert", "pathping", "dxdiag"})
            Script(tool, nullptr);
        // The seam gets a bare pointer into this string, so it is a member and not a local of
        // SetUp.
        m_toolDir = m_folder.Dir();
        m_seam = {};
        m_seam.toolFolder = m_toolDir.c_str();
        m_seam.lookup = DiagRunLookup;
        m_seam.open = DiagRunOpen;
        for (uint32_t k = 0; k < DIAG_TESTS; ++k)
            m_seam.hosts[k] = nullptr;
        m_report = m_folder.Path(u"NetworkDiag.log");
    }
    void TearDown() override {
        // The seam belongs to this fixture and dies with it, so it is taken out before that.
        DiagTestSetSeam(nullptr);
        for (intptr_t s : m_listeners)
            PeerSocketClose(s);
    }

    static void Script(const char* tool, const char* script) {
        // A null script deletes the variable. Scripts must be set before the tool starts, which
        // means before Run.
        std::string name = std::string("KV_DIAG_FAKE_") + tool;
        SetEnvironmentVariableA(name.c_str(), script);
    }
    // Hosts of one test (kept by the fixture).
    void Hosts(uint32_t test, std::vector<std::u16string> names) {
        // The strings are stored first and the pointers taken from the stored ones, so they stay
        // valid after the call. A second call for the same test replaces both lists.
        m_hostText[test] = std::move(names);
        m_hostPtrs[test].clear();
        for (const std::u16string& name : m_hostText[test])
            m_hostPtrs[test].push_back(name.c_str());
        // The list carries no count; a null pointer ends it.
        m_hostPtrs[test].push_back(nullptr);
        m_seam.hosts[test] = m_hostPtrs[test].data();
    }
    // Listeners on 6112 and 80 of the first address and on 80 of the second; where
    // those ports cannot be had, on free ports that the seam names instead.
    void Listen() {
        uint16_t game = DIAG_PROBE_PORT_GAME, web = DIAG_PROBE_PORT_WEB, web2 = DIAG_PROBE_PORT_WEB;
        intptr_t a = DiagRunListen(DiagRunIp(1), &game);
        intptr_t b = DiagRunListen(DiagRunIp(1), &web);
        intptr_t c = DiagRunListen(DiagRunIp(2), &web2);
        // One port that cannot be had gives up all three sockets. Otherwise fixed and free ports
        // would mix, while the seam has just one game port and one web port for both addresses.
        if (PeerSocketIsBad(a) || PeerSocketIsBad(b) || PeerSocketIsBad(c)) {
            for (intptr_t s : {a, b, c}) {
                if (!PeerSocketIsBad(s))
                    PeerSocketClose(s);
            }
            game = web = 0;
            a = DiagRunListen(DiagRunIp(1), &game);
            b = DiagRunListen(DiagRunIp(1), &web);
            // The second address must listen on the very port that the system chose for the first,
            // since a probe uses the same web port on either address.
            web2 = web;
            c = DiagRunListen(DiagRunIp(2), &web2);
            m_seam.probePorts[0] = game;
            m_seam.probePorts[1] = web;
        }
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_FALSE(PeerSocketIsBad(a) || PeerSocketIsBad(b) || PeerSocketIsBad(c));
        m_gamePort = game;
        m_webPort = web;
        m_listeners = {a, b, c};
    }

    // Runs the utility on this thread while `drive` works the dialog from another.
    intptr_t Run(const std::function<void(HWND)>& drive) {
        // Tests finish their changes to the seam, such as hosts, ports and the Windows class,
        // before they call Run.
        DiagTestSetSeam(&m_seam);
        std::atomic<bool> done{false};
        // DiagRun occupies this thread with the dialog, so the search for the window and the
        // clicks need a thread of their own. The callback has to end or cancel the dialog, as
        // nothing else here does.
        std::thread driver([&] {
            HWND dialog = nullptr;
            IoTestWaitFor(
                [&] { return (dialog = TestFindOwnWindow("#32770", "Quorvast")) != nullptr; },
                10000);
            EXPECT_TRUE(dialog);
            if (dialog)
                drive(dialog);
            done = true;
        });
        intptr_t result = DiagRun(m_report.c_str());
        // The join makes variables that the callback wrote, such as a start time, readable in the
        // test without a lock. The result is 1 for a completed run and 0 for a canceled one.
        driver.join();
        EXPECT_TRUE(done);
        return result;
    }
    // The report once written (the write is asynchronous).
    std::string Report() {
        std::string text;
        IoTestWaitFor(
            [&] {
                // Sharing for writing lets the open succeed while the writer still has the file. A
                // file that does not exist yet is just another try.
                HANDLE file = CreateFileW(reinterpret_cast<const wchar_t*>(m_report.c_str()),
                                          GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
                if (file == INVALID_HANDLE_VALUE)
                    return false;
                char buffer[65536];
                DWORD got = 0;
                // Each try reads the file from its start, so the part read by the last try must go
                // or it would appear twice.
                text.clear();
                while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got)
                    text.append(buffer, got);
                CloseHandle(file);
                // The end mark is the last thing written, so finding it means the report is whole.
                // After 10 seconds the text read so far is returned, and the test's checks show
                // what is there.
                return text.find("<EOF>\r\n") != std::string::npos;
            },
            10000);
        return text;
    }
    static std::string Button(HWND dialog) {
        // The dialog has one button, and its label tells the state: "&Cancel" while tests run,
        // "Canceling" after a cancel, "&View results" when all is done.
        return DiagRunWindowText(GetDlgItem(dialog, IDCANCEL));
    }
    static std::string Status(HWND dialog, uint32_t test) {
        // Status texts have the ids from 3000 and titles those from 2000, one per test: test 2 has
        // 3002 and 2002.
        return DiagRunWindowText(GetDlgItem(dialog, int(3000 + test)));
    }
    static bool WaitButton(HWND dialog, const char* text, uint32_t ms = 30000) {
        return IoTestWaitFor([&] { return Button(dialog) == text; }, ms);
    }
    // Every line end is CR LF and no NUL is left.
    static void ExpectCrLf(const std::string& text) {
        // Looks both ways, so a lone CR fails as well as a lone LF. The k test keeps an LF at the
        // very start from reading before the text.
        for (size_t k = 0; k < text.size(); ++k) {
            ASSERT_NE(text[k], '\0') << k;
            if (text[k] == '\n') {
                ASSERT_TRUE(k && text[k - 1] == '\r') << k;
            }
            if (text[k] == '\r') {
                ASSERT_TRUE(k + 1 < text.size() && text[k + 1] == '\n') << k;
            }
        }
    }
    std::string Probe(uint32_t host, uint16_t port, bool ok) {
        std::string addr = DiagRunIp(host) + ":" + std::to_string(port);
        return std::string(addr.size() < 20 ? 20 - addr.size() : 0, ' ') + addr + " - connect " +
               (ok ? "succeeded" : "failed") + "\r\n";
    }

    CIoTestFolder m_folder{"diag"};
    std::u16string m_toolDir;
    std::u16string m_report;
    // Holds bare pointers into m_toolDir and m_hostPtrs, which therefore must not change while a
    // run is on.
    DiagTestSeam m_seam = {};
    std::vector<std::u16string> m_hostText[DIAG_TESTS];
    std::vector<const char16_t*> m_hostPtrs[DIAG_TESTS];
    std::vector<intptr_t> m_listeners;
    uint16_t m_gamePort = 0, m_webPort = 0;
};

// Plays a run in which all six tests finish, then reads the report section by section. Tests 2, 3
// and 4 are the external address, the server probes and the route traces.
TEST_F(DiagDialog, WholeRunWritesReportAndOpensIt) {
    Listen();
    CDiagHttpPeer peer(CDiagHttpPeer::ANSWER_CLOSE,
                       "HTTP/1.1 200 OK\r\n\r\n<html><body>Current IP: 203.0.113.9</body></html>");
    std::u16string http(peer.Host().begin(), peer.Host().end());
    Hosts(2, {http});
    Hosts(3, {u"two.diag.test", u"none.diag.test"});
    Hosts(4, {u"two.diag.test"});
    // "args" makes the fake tool print its arguments, "out" and "err" write to the two output
    // streams, "exit" sets the exit code and "file" fills the file named in the arguments. The
    // checks on the report below rest on these texts.
    Script("ipconfig", "args|out=Adapter one\\n  line two\\n|err=warning\\n");
    Script("netstat", "args|exit=3");
    Script("pathping", "args");
    Script("dxdiag", "args|file=DxDiag report\\nsecond line\\n");

    // The program's own window is hidden while the dialog runs.
    HWND own = CreateWindowExA(0, "STATIC", "DiagRunOwn", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(own);
    SetActiveWindow(own);
    bool ownHidden = false;
    intptr_t result = Run([&](HWND dialog) {
        ownHidden = !IsWindowVisible(own);
        // This label appears only after the last test, so the status texts read below are final.
        ASSERT_TRUE(WaitButton(dialog, "&View results"));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog, IDCANCEL)));
        // The template: style, size in dialog units, the controls.
        // (The system adds WS_CLIPSIBLINGS to every pop-up.)
        EXPECT_EQ(DWORD(GetWindowLongW(dialog, GWL_STYLE)) & 0xFFFF0000u & ~DWORD(WS_CLIPSIBLINGS),
                  0x90C80000u);
        RECT units = {0, 0, 190, 100};
        // Turns dialog units into pixels for the dialog's own font, so the size check does not
        // depend on the fonts of the machine.
        MapDialogRect(dialog, &units);
        RECT client;
        GetClientRect(dialog, &client);
        EXPECT_EQ(client.right, units.right);
        EXPECT_EQ(client.bottom, units.bottom);
        const char* titles[DIAG_TESTS] = {
            "Gathering adapter settings",   "Detecting network connections",
            "Discovering external address", "Checking server connectivity",
            "Tracing network paths",        "Running DirectX diagnostic"};
        for (uint32_t test = 0; test < DIAG_TESTS; ++test) {
            EXPECT_EQ(DiagRunWindowText(GetDlgItem(dialog, int(2000 + test))), titles[test]);
            EXPECT_EQ(Status(dialog, test), "Complete");
            // Rows are 10 units apart and 8 high: test 3 spans 40 to 48. Of the status rectangle
            // only the left edge is compared.
            RECT label = {10, LONG(10 + 10 * test), 140, LONG(18 + 10 * test)},
                 status = {140, 0, 310, 0};
            MapDialogRect(dialog, &label);
            MapDialogRect(dialog, &status);
            RECT got;
            GetWindowRect(GetDlgItem(dialog, int(2000 + test)), &got);
            // GetWindowRect gives screen positions; as two points, the rectangle is moved into the
            // dialog's client area, where the template's numbers count.
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.left, label.left);
            EXPECT_EQ(got.top, label.top);
            GetWindowRect(GetDlgItem(dialog, int(3000 + test)), &got);
            MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&got), 2);
            EXPECT_EQ(got.left, status.left);
        }
        // Posted rather than sent, so the driver does not wait inside a dialog that is about to
        // close.
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(ownHidden);
    // After a completed run the program's window comes back minimized; the cancel test expects it
    // open.
    EXPECT_TRUE(IsIconic(own));
    DestroyWindow(own);
    ASSERT_EQ(s_diagRunOpened.size(), 1u);
    std::u16string full(m_report);
    EXPECT_EQ(s_diagRunOpened[0], std::string(full.begin(), full.end()));

    std::string text = Report();
    ExpectCrLf(text);
    // A search backwards from position 0 can match only there, so this checks how the text begins.
    EXPECT_EQ(text.rfind("Hollowmere diagnostic utility [37628]\r\n\r\nWindows version: ", 0), 0u)
        << text;
    std::string rule(78, '=');
    const char* titles[DIAG_TESTS] = {
        "Gathering adapter settings",   "Detecting network connections",
        "Discovering external address", "Checking server connectivity",
        "Tracing network paths",        "Running DirectX diagnostic"};
    // Each search starts at the last heading found, which also proves the order. A missing heading
    // makes the later ones fail too.
    size_t at = 0;
    for (const char* title : titles) {
        at = text.find("\r\n" + rule + "\r\n= " + title + "\r\n" + rule + "\r\n", at);
        EXPECT_NE(at, std::string::npos) << title;
    }
    // One line per test. The loop below skips the 13 characters of "Completed in ", so atof starts
    // at the number and stops at the blank behind it.
    EXPECT_EQ(DiagRunCount(text, "Completed in "), 6u);
    // No test waited for its time-out (a probe or lookup that never reported).
    for (size_t done = text.find("Completed in "); done != std::string::npos;
         done = text.find("Completed in ", done + 1))
        EXPECT_LT(atof(text.c_str() + done + 13), 5.0) << text.substr(done, 40);
    EXPECT_EQ(DiagRunCount(text, " seconds\r\n\r\n"), 6u);
    EXPECT_NE(
        text.find("\r\n" + rule + "\r\n= Result\r\n" + rule + "\r\nTest complete\r\n<EOF>\r\n"),
        std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 7), "<EOF>\r\n");

    // Tools: by full path, the arguments quoted where they vary.
    // Standard output and error reach the report line by line, in either order.
    size_t tool = text.find("*--> ipconfig /all <--*\r\n");
    ASSERT_NE(tool, std::string::npos) << text;
    // The heading is 25 characters with its CR LF, so the cut holds just what the tool wrote.
    tool += 25;
    std::string lines = text.substr(tool, text.find("Completed in ", tool) - tool);
    for (const char* line : {"args:/all\r\n", "Adapter one\r\n", "  line two\r\n", "warning\r\n"})
        EXPECT_EQ(DiagRunCount(lines, line), 1u) << line << lines;
    // The lengths of the four lines with their CR LF: 11 + 13 + 12 + 9 = 45. With one hit for each
    // line above, this leaves no room for other text.
    EXPECT_EQ(lines.size(), 11u + 13u + 12u + 9u) << lines;
    // A nonzero exit code adds this note, which has no line end, so the time follows it directly.
    EXPECT_NE(text.find("*--> netstat -n <--*\r\nargs:-n\r\n'netstat -n' exit code 3Completed in "),
              std::string::npos);

    // External address.
    EXPECT_NE(text.find("Current IP: 203.0.113.9\r\n\r\nCompleted in "), std::string::npos);
    EXPECT_EQ(peer.Request(), "GET /index.html HTTP/1.1\r\nHost: " + peer.Host() + "\r\n\r\n");

    // Probes: two addresses, two per port; none listen on 6112 of the second.
    std::string probes = text.substr(text.find("two.diag.test\r\n"));
    // Cut at the second host's name, so that the counts cover the first host alone.
    probes = probes.substr(0, probes.find("none.diag.test"));
    for (const std::string& line : {Probe(1, m_gamePort, true), Probe(1, m_webPort, true),
                                    Probe(2, m_gamePort, false), Probe(2, m_webPort, true)})
        EXPECT_EQ(DiagRunCount(probes, line), 1u) << line << probes;
    // Probes may finish in any order, so the lines are counted; the total rules out a fifth.
    EXPECT_EQ(DiagRunCount(probes, " - connect "), 4u) << probes;
    EXPECT_NE(text.find("none.diag.test - address lookup failed\r\n"), std::string::npos);

    // Route traces: one per address, in address order, by the class's tool.
    std::string first = "*--> pathping -w 500 -q 3 -4 " + DiagRunIp(1) +
                        " <--*\r\nargs:-w 500 -q 3 -4 \"" + DiagRunIp(1) + "\"\r\n";
    // The heading shows the address bare, while the tool receives it in quotes.
    std::string second = "*--> pathping -w 500 -q 3 -4 " + DiagRunIp(2) +
                         " <--*\r\nargs:-w 500 -q 3 -4 \"" + DiagRunIp(2) + "\"\r\n";
    ASSERT_NE(text.find(first), std::string::npos) << text;
    // The second trace starts exactly where the first ends, so the two outputs are not mixed and
    // exit code 0 leaves no note.
    EXPECT_EQ(text.find(second), text.find(first) + first.size());

    // The DirectX report from its temporary file, which is gone afterwards.
    size_t dx = text.find("*--> dxdiag /whql:off /t ");
    ASSERT_NE(dx, std::string::npos);
    // The quote at the start closes the file path in the echoed arguments; the file's content has
    // to follow that line.
    EXPECT_NE(text.find("\"\r\nDxDiag report\r\nsecond line\r\n", dx), std::string::npos)
        << text.substr(dx);
    // The path stands in the heading between "/t " and the closing mark, and is needed to look for
    // the file on disk.
    size_t pathAt = text.find("/t ", dx) + 3;
    std::string temp = text.substr(pathAt, text.find(" <--*", pathAt) - pathAt);
    EXPECT_NE(temp.find("KVT"), std::string::npos) << temp;
    EXPECT_EQ(GetFileAttributesA(temp.c_str()), INVALID_FILE_ATTRIBUTES) << temp;
}

TEST_F(DiagDialog, CancelDuringFirstTestEndsAtOnce) {
    // The tool writes one line and then never ends, so only the cancel can finish this test.
    Script("ipconfig", "out=partial line\\n|hang");
    HWND own = CreateWindowExA(0, "STATIC", "DiagRunOwn", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                               200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(own);
    SetActiveWindow(own);
    DWORD canceledAt = 0;
    intptr_t result = Run([&](HWND dialog) {
        ASSERT_TRUE(IoTestWaitFor([&] { return Status(dialog, 0) == "Testing..."; }, 10000));
        EXPECT_EQ(Button(dialog), "&Cancel");
        Sleep(2000); // the child starts and the partial line reaches the reader
        // Written by the driver and read after Run has joined it.
        canceledAt = GetTickCount();
        // The close box cancels like the button.
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        // The result is not checked, since the dialog may be gone before the label is seen.
        IoTestWaitFor([&] { return Button(dialog) == "Canceling"; }, 2000);
    });
    // Tick counts are unsigned, so the difference holds across a wrap. It includes the wait for
    // the label, up to 2 of the 3 seconds allowed.
    DWORD took = GetTickCount() - canceledAt;
    EXPECT_EQ(result, 0);
    EXPECT_LT(took, 3000u);
    EXPECT_TRUE(IsWindowVisible(own));
    EXPECT_FALSE(IsIconic(own));
    DestroyWindow(own);
    // A canceled run is still written to the report, but the report is not opened.
    EXPECT_TRUE(s_diagRunOpened.empty());

    std::string text = Report();
    ExpectCrLf(text);
    EXPECT_EQ(text.rfind("Hollowmere diagnostic utility [37628]\r\n", 0), 0u);
    EXPECT_NE(text.find("= Gathering adapter settings\r\n"), std::string::npos);
    EXPECT_NE(text.find("*--> ipconfig /all <--*\r\npartial line\r\n"), std::string::npos) << text;
    // The tool was ended by the cancel, so it gets no exit code note, and no heading of a later
    // test may follow.
    EXPECT_EQ(text.find("exit code"), std::string::npos);
    EXPECT_EQ(text.find("Detecting network connections"), std::string::npos);
    EXPECT_NE(text.find("= Result\r\n" + std::string(78, '=') + "\r\nTest canceled\r\n<EOF>\r\n"),
              std::string::npos);
}

TEST_F(DiagDialog, CancelEndsHttpPeerThatNeverCloses) {
    // The answer opens the body but never closes it, and the connection stays up, so the client
    // can neither finish the page nor see its end.
    CDiagHttpPeer peer(CDiagHttpPeer::HOLD, "HTTP/1.1 200 OK\r\n\r\n<body>half");
    std::u16string http(peer.Host().begin(), peer.Host().end());
    Hosts(2, {http});
    DWORD canceledAt = 0;
    intptr_t result = Run([&](HWND dialog) {
        ASSERT_TRUE(IoTestWaitFor(
            [&] { return peer.Accepted() && Status(dialog, 2) == "Testing..."; }, 10000));
        // Gives the half page time to arrive, so that the cancel meets a client waiting for more.
        Sleep(200);
        canceledAt = GetTickCount();
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, 0);
    EXPECT_LT(GetTickCount() - canceledAt, 3000u);
    std::string text = Report();
    // What had arrived is still examined. Without an end tag it counts as invalid, and the section
    // is closed with its time before the canceled result.
    EXPECT_NE(text.find("= Discovering external address\r\n" + std::string(78, '=') +
                        "\r\nInvalid http response\r\nCompleted in "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Test canceled\r\n<EOF>\r\n"), std::string::npos);
}

TEST_F(DiagDialog, TimeOutEndsHttpPeerThatNeverCloses) {
    CDiagHttpPeer peer(CDiagHttpPeer::HOLD, "HTTP/1.1 200 OK\r\n\r\n<body>half");
    std::u16string http(peer.Host().begin(), peer.Host().end());
    Hosts(2, {http});
    Hosts(3, {u"none.diag.test"});
    Hosts(4, {u"none.diag.test"});
    intptr_t result = Run([&](HWND dialog) {
        // Longer than the default wait, because one test has to run into its time-out first.
        ASSERT_TRUE(WaitButton(dialog, "&View results", 40000));
        PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(result, 1);
    std::string text = Report();
    size_t done = text.find("Invalid http response\r\nCompleted in ");
    ASSERT_NE(done, std::string::npos) << text;
    // The number starts after 23 characters of message with CR LF and 13 of "Completed in ", 36 in
    // all.
    double seconds = atof(text.c_str() + done + 36);
    // The two bounds frame a time-out of about ten seconds: an early end fails as well as a late
    // one.
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 13.0);
    EXPECT_NE(text.find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

TEST_F(DiagDialog, BadToolsAndFloodingPeerStillComplete) {
    // A page that never ends: kept to its cap, then the connection is ended.
    CDiagHttpPeer peer(CDiagHttpPeer::FLOOD, "HTTP/1.1 200 OK\r\n\r\n<body>");
    std::u16string http(peer.Host().begin(), peer.Host().end());
    Hosts(2, {http});
    Hosts(3, {u"none.diag.test"});
    Hosts(4, {u"two.diag.test"});
    // The seam takes the class plus one, so 2 selects class 1, and a cleared seam's 0 stays apart
    // from class 0.
    m_seam.windowsClass = 1 + 1; // NT 4: tracert
    // A long output with no line end must come through whole, with the time directly behind it.
    Script("ipconfig", "nolf=10000");
    Script("tracert", "args|exit=-1");
    std::u16string missing = m_folder.Path(u"netstat.exe");
    // Asserted, because the check for a tool that cannot start means nothing if the copy is still
    // there.
    ASSERT_TRUE(DeleteFileW(reinterpret_cast<const wchar_t*>(missing.c_str())));
    DeleteFileW(reinterpret_cast<const wchar_t*>(m_folder.Path(u"dxdiag.exe").c_str()));
    DWORD start = GetTickCount();
    intptr_t result = Run([&](HWND dialog) {
        ASSERT_TRUE(WaitButton(dialog, "&View results"));
        // After completion the close box opens the report, as the button does.
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    EXPECT_EQ(result, 1);
    // The bound lies below the 9.5 seconds that the time-out test demands, so a run that waited
    // for the time-out would fail here.
    EXPECT_LT(GetTickCount() - start, 9000u); // the cap ends the page, not the time-out
    EXPECT_EQ(s_diagRunOpened.size(), 1u);

    std::string text = Report();
    ExpectCrLf(text);
    EXPECT_NE(text.find("*--> ipconfig /all <--*\r\n" + std::string(10000, 'x') + "Completed in "),
              std::string::npos);
    // 2 is the Windows error for a file that was not found. The failed start ends this test only;
    // the later ones still run.
    EXPECT_NE(text.find("*--> netstat -n <--*\r\nExec() failed 2\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Invalid http response\r\nCompleted in "), std::string::npos);
    EXPECT_NE(text.find("none.diag.test - address lookup failed\r\nCompleted in "),
              std::string::npos);
    // The address appears bare in the heading, quoted in the arguments and bare again in the exit
    // note, where the code is printed as a signed number.
    std::string first = "*--> tracert -w 500 " + DiagRunIp(1) + " <--*\r\nargs:-w 500 \"" +
                        DiagRunIp(1) + "\"\r\n'tracert -w 500 " + DiagRunIp(1) + "' exit code -1";
    EXPECT_NE(text.find(first), std::string::npos) << text;
    // The first trace's bad exit code does not keep the second from running.
    EXPECT_NE(text.find("*--> tracert -w 500 " + DiagRunIp(2) + " <--*"), std::string::npos);
    // The search starts at the dxdiag heading because netstat has left the same message further
    // up.
    EXPECT_NE(text.find("Exec() failed 2\r\n", text.find("*--> dxdiag")), std::string::npos);
    EXPECT_NE(text.find("Test complete\r\n<EOF>\r\n"), std::string::npos);
}

} // namespace
