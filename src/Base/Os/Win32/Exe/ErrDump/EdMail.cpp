// The crash-report mail: an SMTP dialogue driven by the first four characters of the
// server's reply lines. Every wait is bounded by one deadline, and the body goes out
// dot-stuffed with CR LF line ends, so no report text can end the message early.
#include "Base/Os/Win32/Exe/ErrDump/EdReport.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

#include <winsock.h>

#include <cstring>

namespace {

// A header field or address: CR and LF would start a new header or command.
void IEdCopyField(char* dest, const char* source, uint32_t chars) {
    // The result is always terminated, so chars must be at least 1; longer input is cut. Dropped
    // characters take no room: "a\r\nb" becomes "ab".
    uint32_t out = 0;
    for (const char* p = source; *p && out + 1 < chars; ++p) {
        if (*p != '\r' && *p != '\n')
            dest[out++] = *p;
    }
    dest[out] = 0;
}

// Returns a pointer into path, not a copy. "src/a\\b.cpp" gives "b.cpp", and a path that ends in a
// separator gives an empty string.
const char* IEdFileName(const char* path) {
    if (!path)
        return "";
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '\\' || *p == '/')
            name = p + 1;
    }
    return name;
}

constexpr uint32_t ED_RECV_BYTES = 1460;
constexpr uint32_t ED_POLL_MS = 100;

// One connection with one time budget: the clock starts in the constructor, so connecting, waiting
// for replies and sending all draw on the same timeoutMs. The socket is non-blocking, and its
// waits go through WaitSocket, which also watches the cancel flag.
class CEdSmtp {
public:
    CEdSmtp(volatile LONG* cancel, uint32_t timeoutMs)
        : m_cancel(cancel), m_start(GetTickCount()), m_timeoutMs(timeoutMs) {}
    ~CEdSmtp() {
        if (m_socket != INVALID_SOCKET)
            closesocket(m_socket);
    }

    bool Connect(const char* host, uint32_t port);
    // Drops reply lines until one starts with the pattern ('?' matches any character);
    // false when the connection closed, failed or the time ran out.
    bool WaitFor(const char* pattern);
    bool Send(const char* data, uint32_t bytes);
    bool Send(const char* text) { return Send(text, StrLen(text)); }
    // The body: lone CR or LF become CR LF, a '.' starting a line is doubled.
    bool SendBody(const char* text);
    bool FlushBody();

private:
    uint32_t RemainingMs() const {
        // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
        // present count of 0x10 give 32 ms.
        uint32_t elapsed = GetTickCount() - m_start;
        return elapsed < m_timeoutMs ? m_timeoutMs - elapsed : 0;
    }
    bool Cancelled() const { return m_cancel && *m_cancel; }
    // Waits for the socket to become readable (or writable); false on time-out,
    // cancel or an error.
    bool WaitSocket(bool write);
    bool Receive();
    void Drop(uint32_t bytes) {
        memmove(m_buffer, m_buffer + bytes, m_used - bytes);
        m_used -= bytes;
    }
    // Flushing as soon as the buffer is full means there is always a free slot on entry, so the
    // store needs no check of its own.
    bool PutBody(char ch) {
        m_body[m_bodyUsed++] = ch;
        return m_bodyUsed < sizeof(m_body) || FlushBody();
    }

    volatile LONG* m_cancel;
    DWORD m_start;
    uint32_t m_timeoutMs;
    SOCKET m_socket = INVALID_SOCKET;
    char m_buffer[ED_RECV_BYTES];
    uint32_t m_used = 0;
    bool m_skipLine = false; // the rest of a line up to its LF is dropped
    char m_body[512];
    uint32_t m_bodyUsed = 0;
    // These two flags outlive a SendBody call, so the pieces of the body count as one stream: a CR
    // LF pair or a line start split between two calls is still recognised. True at first, because
    // the body begins on a fresh line.
    bool m_bodyLineStart = true;
    bool m_bodyAfterCr = false;
};

bool CEdSmtp::WaitSocket(bool write) {
    for (;;) {
        if (Cancelled())
            return false;
        uint32_t remaining = RemainingMs();
        if (!remaining)
            return false;
        // Waiting in slices of at most 100 ms lets a cancel take effect soon, even when much of
        // the time budget is left.
        uint32_t slice = remaining < ED_POLL_MS ? remaining : ED_POLL_MS;
        fd_set set, errors;
        FD_ZERO(&set);
        FD_ZERO(&errors);
        FD_SET(m_socket, &set);
        FD_SET(m_socket, &errors);
        timeval wait = {long(slice / 1000), long(slice % 1000) * 1000};
        int ready = select(0, write ? nullptr : &set, write ? &set : nullptr, &errors, &wait);
        if (ready < 0)
            return false;
        // Winsock reports a failed non-blocking connect through the error set, so a writer must
        // treat that as failure. A reader goes on, and recv then tells what happened.
        if (ready > 0)
            return !FD_ISSET(m_socket, &errors) || !write;
    }
}

bool CEdSmtp::Connect(const char* host, uint32_t port) {
    hostent* entry = gethostbyname(host);
    if (!entry || entry->h_addrtype != AF_INET || entry->h_length != 4)
        return false;
    // The addresses are tried in order on one shared deadline, so a silent first address can use
    // up the time of those after it.
    for (char** address = entry->h_addr_list; *address; ++address) {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        if (m_socket == INVALID_SOCKET)
            return false;
        u_long nonBlocking = 1;
        ioctlsocket(m_socket, FIONBIO, &nonBlocking);
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(u_short(port));
        MemCopy(&to.sin_addr, *address, 4);
        bool connected = !connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof(to));
        if (!connected && WSAGetLastError() == WSAEWOULDBLOCK && WaitSocket(true)) {
            // Leaving the wait does not prove the connection was made; SO_ERROR holds the outcome
            // of the pending connect, and 0 means success.
            int error = 0;
            int size = sizeof(error);
            connected = !getsockopt(m_socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error),
                                    &size) &&
                        !error;
        }
        if (connected)
            return true;
        closesocket(m_socket);
        m_socket = INVALID_SOCKET;
        if (Cancelled() || !RemainingMs())
            return false;
    }
    return false;
}

bool CEdSmtp::Receive() {
    if (!WaitSocket(false))
        return false;
    // New bytes go behind those already held. WaitFor empties a full buffer before it calls here,
    // so the length asked for is never 0, and a result of 0 means that the server closed the
    // connection.
    int got = recv(m_socket, m_buffer + m_used, int(ED_RECV_BYTES - m_used), 0);
    if (got <= 0)
        return false;
    m_used += uint32_t(got);
    return true;
}

bool CEdSmtp::WaitFor(const char* pattern) {
    for (;;) {
        const char* lf = static_cast<const char*>(memchr(m_buffer, '\n', m_used));
        if (m_skipLine) {
            if (lf) {
                Drop(uint32_t(lf - m_buffer) + 1);
                m_skipLine = false;
                continue;
            }
            // No LF yet, so the whole buffer belongs to the line being skipped; m_skipLine stays
            // set for the next bytes.
            m_used = 0;
        } else if (m_used >= 4 && (!lf || lf - m_buffer >= 4)) {
            bool match = true;
            // Reads four pattern characters without looking for a terminator, so a pattern must
            // have at least four.
            for (int i = 0; i < 4; ++i)
                match = match && (pattern[i] == '?' || pattern[i] == m_buffer[i]);
            if (match) {
                // The rest of the matching line goes as a non-matching line.
                Drop(4);
                m_skipLine = true;
                return true;
            }
            if (lf) {
                Drop(uint32_t(lf - m_buffer) + 1);
                continue;
            }
            if (m_used == ED_RECV_BYTES) {
                // A line longer than the buffer is no reply we wait for.
                m_used = 0;
                m_skipLine = true;
            }
        } else if (lf) {
            Drop(uint32_t(lf - m_buffer) + 1); // a line too short to match
            continue;
        }
        if (!Receive())
            return false;
    }
}

bool CEdSmtp::Send(const char* data, uint32_t bytes) {
    while (bytes) {
        if (Cancelled())
            return false;
        // A non-blocking send may take only part of the data; the loop moves on by what was taken
        // and waits for room when the socket would block.
        int sent = send(m_socket, data, int(bytes), 0);
        if (sent > 0) {
            data += sent;
            bytes -= uint32_t(sent);
        } else if (sent < 0 && WSAGetLastError() == WSAEWOULDBLOCK) {
            if (!WaitSocket(true))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

bool CEdSmtp::FlushBody() {
    uint32_t bytes = m_bodyUsed;
    m_bodyUsed = 0;
    return Send(m_body, bytes);
}

// "a\n.b" goes out as "a\r\n..b". Output collects in m_body, so the last bytes leave only with
// FlushBody.
bool CEdSmtp::SendBody(const char* text) {
    for (const char* p = text; *p; ++p) {
        char ch = *p;
        if (ch == '\r' || ch == '\n') {
            bool second = ch == '\n' && m_bodyAfterCr; // LF of a CR LF pair
            m_bodyAfterCr = ch == '\r';
            // The CR has already written the full line end, so its LF adds nothing. In "\r\n\n"
            // the second LF follows an LF, not a CR, and makes a line end of its own.
            if (!second && (!PutBody('\r') || !PutBody('\n')))
                return false;
            m_bodyLineStart = true;
            continue;
        }
        m_bodyAfterCr = false;
        if (m_bodyLineStart && ch == '.' && !PutBody('.'))
            return false;
        m_bodyLineStart = false;
        if (!PutBody(ch))
            return false;
    }
    return true;
}

// The message: headers, the report, the reply address and the notes.
bool IEdSendMessage(CEdSmtp* smtp, const EdMailParams* params) {
    // The chain stops at the first failure. Headers go straight to the socket while the body is
    // buffered, so FlushBody must come before the closing dot line. That line uses Send because
    // SendBody would double its dot.
    return smtp->Send("From: ") && smtp->Send(ED_MAIL_SENDER) && smtp->Send(" <") &&
           smtp->Send(ED_MAIL_SENDER) && smtp->Send(">\r\nTo: ") &&
           smtp->Send(ED_MAIL_RECIPIENTS) && smtp->Send("\r\nSubject: ") &&
           smtp->Send(params->subject) &&
           smtp->Send("\r\nContent-Type: text/plain; charset=\"utf-8\"") &&
           smtp->Send("\r\n\r\n") && smtp->SendBody(params->text) &&
           smtp->SendBody("\r\n*--> Email from <--*\r\n") && smtp->SendBody(params->reply) &&
           smtp->SendBody("\r\n\r\n") && smtp->SendBody(params->notes) && smtp->FlushBody() &&
           smtp->Send("\r\n.\r\n");
}

// The next recipient of the semicolon-separated list into dest; the list position
// moves past it. False when none is left.
bool IEdNextRecipient(const char** list, char* dest, uint32_t chars) {
    // For "one; two" the first call yields "one" and leaves the list at " two"; the second skips
    // the space and yields "two". An entry too long for dest is cut, but the list still moves past
    // all of it.
    const char* p = *list;
    while (*p == ' ')
        ++p;
    if (!*p)
        return false;
    uint32_t out = 0;
    for (; *p && *p != ';'; ++p) {
        if (out + 1 < chars && *p != '\r' && *p != '\n')
            dest[out++] = *p;
    }
    dest[out] = 0;
    *list = *p == ';' ? p + 1 : p;
    return true;
}

// Separators and spaces alone do not count, so a list ending in "; " does not lead to one more,
// empty recipient.
bool IEdRecipientsLeft(const char* list) {
    for (; *list; ++list) {
        if (*list != ' ' && *list != ';')
            return true;
    }
    return false;
}

// The state names the command to send once the awaited reply arrives: 0 helo, 1 mail from, 2 rcpt
// to, 3 data, 4 the message, 5 quit. State 2 repeats until the list is used up, so two recipients
// take two rounds, each needing its own accepting reply.
uint32_t IEdDialogue(CEdSmtp* smtp, const EdMailParams* params) {
    if (!smtp->Connect(params->host, params->port))
        return ED_MAIL_NOT_SENT;
    if (params->port != 25 && !smtp->Send("\x08", 1))
        return ED_MAIL_NOT_SENT;
    const char* recipients = ED_MAIL_RECIPIENTS;
    uint32_t state = 0;
    char line[256];
    for (;;) {
        if (!smtp->WaitFor(state == 4 ? "354 " : "2?? "))
            return state == 5 ? ED_MAIL_SENT : ED_MAIL_NOT_SENT;
        bool sent = false;
        // Taken before the switch, because case 4 moves the state to 5 even when sending the
        // message fails, and that must still count as not sent.
        bool accepted = state == 5; // the server took the message
        switch (state) {
        case 0:
            StrPrintf(line, sizeof(line), "helo %s\r\n", ED_MAIL_DOMAIN);
            sent = smtp->Send(line);
            state = 1;
            break;
        case 1:
            StrPrintf(line, sizeof(line), "mail from:<%s>\r\n", ED_MAIL_SENDER);
            sent = smtp->Send(line);
            state = 2;
            break;
        case 2: {
            char recipient[128];
            if (!IEdNextRecipient(&recipients, recipient, sizeof(recipient)))
                return ED_MAIL_NOT_SENT;
            StrPrintf(line, sizeof(line), "rcpt to:<%s>\r\n", recipient);
            sent = smtp->Send(line);
            state = IEdRecipientsLeft(recipients) ? 2 : 3;
            break;
        }
        case 3:
            sent = smtp->Send("data\r\n");
            state = 4;
            break;
        case 4:
            sent = IEdSendMessage(smtp, params);
            state = 5;
            break;
        default:
            // The state stays 5, so the loop ends when a wait or a send fails, normally because
            // the server has closed the connection. A failure here no longer changes the result.
            sent = smtp->Send("quit\r\n");
            break;
        }
        if (!sent)
            return accepted ? ED_MAIL_SENT : ED_MAIL_NOT_SENT;
    }
}

} // namespace

void EdMailBuild(EdMailParams* params, const char* server, const char* label,
                 const char* programName, const char* path, int line, const char* notes,
                 const char* text, bool includeReply) {
    MemZero(params, sizeof(*params));
    // Only the pointer is kept, so the text must stay valid and unchanged until the mail has been
    // sent.
    params->text = text;
    const char* colon = StrChr(server, ':');
    // The count includes the terminator: for "host:2525" the colon is at 4, so 5 lets exactly
    // "host" through. Without a colon the whole string is the host and the port is 25.
    uint32_t hostChars = colon ? uint32_t(colon - server) + 1 : sizeof(params->host);
    IEdCopyField(params->host, server,
                 hostChars < sizeof(params->host) ? hostChars : sizeof(params->host));
    params->port = colon ? StrToUnsigned(colon + 1, nullptr, 10) : 25;
    IEdCopyField(params->reply, includeReply ? EdGetReplyAddress() : ED_MAIL_SENDER,
                 sizeof(params->reply));
    bool hasNotes = notes && notes[0];
    // Built in a scratch buffer first, so that the copy into params can strip any CR or LF that
    // came in with the label, program name or path.
    char subject[sizeof(params->subject)];
    StrPrintf(subject, sizeof(subject), "Error:%s %s (%s:%u)%s", label, programName,
              IEdFileName(path), uint32_t(line), hasNotes ? " (notes)" : "");
    IEdCopyField(params->subject, subject, sizeof(params->subject));
    if (hasNotes)
        StrPrintf(params->notes, sizeof(params->notes), "User notes:\r\n%s\r\n", notes);
}

// Blocks until the dialogue ends. A null cancel means that it can't be cancelled; otherwise a
// non-zero value, set from another thread, stops it.
uint32_t EdMailSend(const EdMailParams* params, volatile LONG* cancel) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data))
        return ED_MAIL_NOT_SENT;
    uint32_t result;
    {
        // The inner scope makes the destructor close the socket before WSACleanup shuts Winsock
        // down.
        CEdSmtp smtp(cancel, EdGetMailTimeout());
        result = IEdDialogue(&smtp, params);
    }
    WSACleanup();
    return result;
}
