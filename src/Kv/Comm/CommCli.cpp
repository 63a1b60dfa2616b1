/*
 * Chat texts leave here for the game server, and coded texts go from here to the chat display.
 * Sending stores a heap copy in a ring of slots, then posts a fixed-size message; a later relay
 * request names a slot, and that copy goes out again by the relay path. Showing resolves deferred
 * names through the installed callback and broadcasts the result as a UI message. The ring, the
 * callback and the test hooks are file-wide state without a lock.
 */
#include "Kv/Comm/CommCli.h"

#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcGameCmd.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Net/Msg/MsgConn.h"

namespace {

constexpr uint32_t COMM_CLI_MSG_TEXT = 0x63;

struct CommCliTextMsg {
    uint32_t id;
    uint32_t channel;
    char16_t text[COMM_CLI_TEXT_CHARS];
};
// 4 bytes of id, 4 of channel and 138 characters of 2 bytes make 8 + 276 = 284; a changed text
// length or added padding stops the build.
static_assert(sizeof(CommCliTextMsg) == 284);

struct CommCliRing {
    char16_t* texts[COMM_CLI_RING];
    uint32_t next;
};

struct CommCliShown {
    uint32_t channel;
    char16_t* text;
};

CommCliRing s_commRing;
TextResolveProc s_commNameProc;
MsgConn* s_commTestConn;
CommCliRelayProc s_commTestRelay;
bool s_commTestShownArmed;

TArray<CommCliShown>& ICommCliShown() {
    static TArray<CommCliShown> shown(8);
    return shown;
}

// Nulls each slot after freeing it, so a relay request finds it empty. The write index stays where
// it is; CommCliReset rewinds it.
void ICommCliFreeRing() {
    for (char16_t*& text : s_commRing.texts) {
        MemFree(text);
        text = nullptr;
    }
}

const char16_t* ICommCliResolveName(uint32_t value) {
    return s_commNameProc ? s_commNameProc(value) : nullptr;
}

struct CommCliResultRow {
    uint32_t code;
    uint32_t textId;
};
constexpr CommCliResultRow s_commResultTexts[] = {
    {2, 1646},  {118, 1646}, {21, 501},  {23, 501},   {28, 715},   {31, 1275},
    {36, 499},  {37, 500},   {44, 1268}, {52, 1922},  {53, 1920},  {54, 1921},
    {55, 1918}, {65, 1924},  {91, 502},  {117, 1919}, {123, 1294}, {231, 83574},
};

} // namespace

void CommCliSendText(const char16_t* text, uint32_t channel) {
    ASSERT(text);
    // Once the ring is full the next slot holds the oldest text: after 16 sends the index is back
    // at 0, and the 17th frees the first text.
    char16_t*& slot = s_commRing.texts[s_commRing.next];
    MemFree(slot);
    slot = StrDup(text);
    s_commRing.next = (s_commRing.next + 1) % COMM_CLI_RING;

    // Zeroed because the whole struct is sent whatever the text's length, and the characters past
    // the terminator could otherwise be stack leftovers.
    CommCliTextMsg msg = {};
    msg.id = COMM_CLI_MSG_TEXT;
    msg.channel = channel;
    StrCopy(msg.text, text, COMM_CLI_TEXT_CHARS);
    // Without a game connection there is nobody to tell; the ring keeps the text.
    if (MsgConn* conn = s_commTestConn ? s_commTestConn : KcGameCmdGetConn())
        MsgConnSend(conn, sizeof(msg), &msg);
}

void CommCliShowText(uint32_t channel, const char16_t* codedText) {
    ASSERT_MSG(TextValidateCoded(codedText), "TextValidateCoded(codedText)");
    const char16_t* filtered = TextFilterCoded(codedText, 13, 15, ICommCliResolveName);
    // Recorded after filtering, so a test sees the names resolved, and copied because the list
    // outlives this call.
    if (s_commTestShownArmed)
        ICommCliShown().Add({channel, StrDup(filtered)});
    const CommCliChatMsg msg = {channel, filtered};
    FrameBroadcast(UI_MSG_CHAT_MESSAGE, &msg, nullptr);
}

bool CommCliShowTextChecked(const char* op, uint32_t channel, const char16_t* codedText) {
    if (!codedText || !TextValidateCoded(codedText)) {
        LogMsg(LOG_ERROR, "%s: invalid coded text", op);
        return false;
    }
    CommCliShowText(channel, codedText);
    return true;
}

void CommCliReset() {
    ICommCliFreeRing();
    s_commRing.next = 0;
}

void CommCliDestroy() {
    ICommCliFreeRing();
}

uint32_t CommCliResultText(uint32_t code) {
    for (const CommCliResultRow& row : s_commResultTexts) {
        if (row.code == code)
            return row.textId;
    }
    return 1272;
}

uint32_t CommCliOnRelay(uint32_t index) {
    if (index >= COMM_CLI_RING || !s_commRing.texts[index])
        return 1;
    if (s_commTestRelay)
        s_commTestRelay(s_commRing.texts[index]);
    else
        KcApiSendChatText(s_commRing.texts[index]);
    return 1;
}

void CommCliSetPlayerNameProc(TextResolveProc proc) {
    s_commNameProc = proc;
}

TextResolveProc CommCliGetPlayerNameProc() {
    return s_commNameProc;
}

void CommCliTestSetConn(MsgConn* conn) {
    s_commTestConn = conn;
}

void CommCliTestSetRelayProc(CommCliRelayProc proc) {
    s_commTestRelay = proc;
}

const char16_t* CommCliTestGetRingText(uint32_t slot) {
    return s_commRing.texts[slot];
}

uint32_t CommCliTestGetRingIndex() {
    return s_commRing.next;
}

// Frees the copies before clearing, as the list holds raw pointers, and arms the recording in
// CommCliShowText.
void CommCliTestReset() {
    for (CommCliShown& shown : ICommCliShown())
        MemFree(shown.text);
    ICommCliShown().Clear();
    s_commTestShownArmed = true;
}

uint32_t CommCliTestShownCount() {
    return ICommCliShown().Count();
}

uint32_t CommCliTestShownChannel(uint32_t index) {
    return ICommCliShown()[index].channel;
}

const char16_t* CommCliTestShownText(uint32_t index) {
    return ICommCliShown()[index].text;
}
