/*
 * Keeps recent chat lines in a ring buffer and turns auth-server events into chat output.
 * ChatLogCreate allocates the log and the whisper queue and registers ChatLogOnEvent, which bounds
 * the payload and picks the handling by event code. Whispers go through the word filter, then
 * either wait in the queue or are shown at once, depending on the flag that
 * ChatLogSetWhispersReady raises. Stored lines take a separate path: ChatLogAdd writes them,
 * ChatLogEnum reads them oldest first, and ChatLogDump joins the visible ones into one coded text
 * for decoding and writing.
 */
#include "Kv/Chat/CtChatLog.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtFilter.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Party/Cli/PyCliApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Trade/Cli/TrdCliApi.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"

#include <cstddef>
#include <new>

namespace {

constexpr uint32_t CT_LOG_TYPE_UNLOGGED = 7;
// Counts characters without the terminator, so name buffers are declared one longer and hold 21.
constexpr uint32_t CT_LOG_NAME_CHARS = 20;
constexpr uint32_t CT_LOG_WHISPER_TEXT_CHARS = 256;
constexpr uint32_t CT_LOG_CHANNEL_NOTICE = 10;
constexpr uint32_t CT_LOG_CHANNEL_WARN = 13;
constexpr uint32_t CT_LOG_CHANNEL_WHISPER = 14;
constexpr uint32_t UI_MSG_STORE_COMM_RESULT = 0x10000146;

// A line: {type, a zero word, arrival file time, the text with its terminator}.
struct ChatLogLine {
    uint32_t commType;
    uint32_t zero;
    uint64_t time;
    // Declared with one character but allocated for the whole text; sizes are computed from
    // offsetof, because sizeof would not describe a real line.
    char16_t text[1];
};

struct ChatLogSender {
    uint32_t hash;
    // Time of the latest accepted whisper, not the first, so each one restarts the expiry period.
    uint32_t timeMs;
    char16_t name[CT_LOG_NAME_CHARS + 1];
};

// A whisper kept until the chat is ready: the value and name, then the text.
struct ChatLogWhisper {
    uint32_t value;
    char16_t name[CT_LOG_NAME_CHARS + 1];
    char16_t text[1];
};

struct ChatLog {
    // Next slot to write. Once the ring is full this slot also holds the oldest line, which is why
    // reading starts here.
    uint32_t head;
    uint32_t word;
    // While zero, whispers that pass the word filter collect in s_chatWhisperQueue instead of
    // being shown.
    uint32_t whispersReady;
    // Owned blocks; a slot stays null until the ring first reaches it.
    ChatLogLine* lines[CHAT_LOG_SIZE];
    TArray<ChatLogSender*> senders; // oldest whisper first
};

ChatLog* s_log;
// Created and freed together with s_log, and owns the whispers still waiting in it.
TArray<ChatLogWhisper*>* s_chatWhisperQueue;
const ChatLogTestSeams* s_chatLogSeams;
char16_t s_chatLogDumpFolder[MAX_PATH];

struct ChatLogPrefRow {
    uint32_t commType;
    uint32_t pref;
};
// Types can share a preference, as 1 and 11 share 9. A type without a row, such as 2, cannot be
// hidden.
constexpr ChatLogPrefRow s_chatLogPrefs[] = {
    {0, 4}, {1, 9}, {11, 9}, {3, 8}, {6, 6}, {9, 7}, {12, 10},
};

void IChatLogShow(const char* op, uint32_t channel, uint32_t textId, const TextParam* params) {
    CommCliShowTextChecked(op, channel, TextEncodeIdParams(textId, params));
}

void IChatLogShowId(const char* op, uint32_t channel, uint32_t textId) {
    const TextParam none[] = {TEXT_PARAM_END};
    IChatLogShow(op, channel, textId, none);
}

void IChatLogSound() {
    if (s_chatLogSeams && s_chatLogSeams->sound) {
        s_chatLogSeams->sound(CHAT_LOG_WHISPER_SOUND, CHAT_LOG_WHISPER_SOUND_FLAGS);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(CHAT_LOG_WHISPER_SOUND, path);
    SndPlay(path, CHAT_LOG_WHISPER_SOUND_FLAGS);
}

void IChatLogFreeQueue() {
    if (!s_chatWhisperQueue)
        return;
    for (ChatLogWhisper* whisper : *s_chatWhisperQueue)
        MemFree(whisper);
    // The array was built by placement new in a MemAlloc block, so running its destructor and
    // releasing the block are separate steps.
    s_chatWhisperQueue->~TArray();
    MemFree(s_chatWhisperQueue);
    s_chatWhisperQueue = nullptr;
}

// Flag preference 85 lets through only party members, friends and the trade partner.
bool IChatLogWhisperAccepted(const char16_t* name) {
    if (!PrefGetFlag(CHAT_LOG_PREF_WHISPER_FILTER))
        return true;
    uint32_t index = 0;
    // The party test works on a player number, so a name that resolves to 0 skips it and is
    // decided by the friend list.
    const uint32_t player = CharCliFindPlayerByName(name);
    if (player && PartyCliFindPlayer(0, player, &index))
        return true;
    uint32_t status = 0;
    if (!FriendFindByName(name, &status))
        return false;
    if (status == 1 || status == 3)
        return true;
    // Status 4 passes only for the current trade partner; the remaining statuses are refused.
    return status == 4 && TradeCliIsPartnerName(name);
}

void IChatLogShowWhisper(const ChatLogWhisper* whisper) {
    // The preference is read when the whisper is shown, not when it arrives, so a queued whisper
    // is judged by the later setting. A refused one makes no sound and leaves the sender list
    // untouched.
    if (!IChatLogWhisperAccepted(whisper->name))
        return;
    const uint32_t now = TimeGetMs();
    TArray<ChatLogSender*>& senders = s_log->senders;
    uint32_t expired = 0;
    // The list is ordered by latest whisper, so expired records form a prefix and the scan stops
    // at the first fresh one. Unsigned subtraction survives a wrap of the millisecond counter: now
    // 0x100 minus 0xFFFFFF00 gives 512 ms.
    while (expired < senders.Count() && now - senders[expired]->timeMs >= CHAT_LOG_SENDER_MS)
        MemFree(senders[expired++]);
    if (expired) {
        // The records before this index are already freed; moving the rest down overwrites their
        // pointers before the array shrinks.
        for (uint32_t i = expired; i < senders.Count(); ++i)
            senders[i - expired] = senders[i];
        senders.Shrink(senders.Count() - expired);
    }

    const uint32_t hash = StrHash(whisper->name);
    uint32_t found = senders.Count();
    for (uint32_t i = 0; i < senders.Count(); ++i) {
        // The hash rules out most names cheaply; the string comparison settles equal hashes.
        if (senders[i]->hash == hash && !StrCmp(senders[i]->name, whisper->name))
            found = i;
    }
    ChatLogSender* sender;
    // Only a sender without a live record triggers the sound, so a conversation with gaps under
    // three minutes sounds once.
    if (found == senders.Count()) {
        sender =
            static_cast<ChatLogSender*>(MemAlloc(sizeof(ChatLogSender), 2, __FILE__, __LINE__));
        sender->hash = hash;
        StrCopy(sender->name, whisper->name, CT_LOG_NAME_CHARS + 1);
        senders.Add(sender);
        IChatLogSound();
    } else {
        // A known sender moves to the end, which keeps the oldest-first order that the expiry scan
        // depends on.
        sender = senders[found];
        for (uint32_t i = found + 1; i < senders.Count(); ++i)
            senders[i - 1] = senders[i];
        senders[senders.Count() - 1] = sender;
    }
    sender->timeMs = now;

    ChatEditAddWhisperName(whisper->name);
    const TextParam params[] = {TextParamText(7, whisper->name), TextParamText(8, whisper->text),
                                TEXT_PARAM_END};
    IChatLogShow("ChatLogOnEvent (whisper)", CT_LOG_CHANNEL_WHISPER, 1645, params);
}

// Copies at most `chars` characters of a server text and terminates it.
void IChatLogCopy(char16_t* dest, const char16_t* source, uint32_t chars) {
    // The destination needs room for chars + 1 characters, since the terminator comes on top of
    // the limit.
    uint32_t i = 0;
    for (; i < chars && source[i]; ++i)
        dest[i] = source[i];
    dest[i] = 0;
}

void IChatLogOnWhisper(const uint8_t* data, uint32_t bytes) {
    constexpr uint32_t head = offsetof(KcWhisperRecord, text);
    if (bytes < head) {
        LogMsg(LOG_ERROR, "ChatLogOnEvent (45, %u bytes): shorter than the sender", bytes);
        return;
    }
    // An odd trailing byte is dropped by the division. A payload with 601 bytes after the head
    // gives 300 characters, then the cap of 256.
    uint32_t textChars = (bytes - head) / 2;
    if (textChars > CT_LOG_WHISPER_TEXT_CHARS)
        textChars = CT_LOG_WHISPER_TEXT_CHARS;
    auto* whisper = static_cast<ChatLogWhisper*>(
        MemAlloc(offsetof(ChatLogWhisper, text) + 2 * (textChars + 1), 0, __FILE__, __LINE__));
    const auto* record = reinterpret_cast<const KcWhisperRecord*>(data);
    MemCopy(&whisper->value, &record->word, 4);
    char16_t name[CT_LOG_NAME_CHARS + 1];
    char16_t text[CT_LOG_WHISPER_TEXT_CHARS + 1];
    // The local copy keeps the name as received, because the filter below edits the whisper's own
    // copy in place.
    MemCopy(name, data + 4, 2 * CT_LOG_NAME_CHARS);
    name[CT_LOG_NAME_CHARS] = 0;
    MemCopy(text, data + head, 2 * textChars);
    text[textChars] = 0;
    StrCopy(whisper->name, name, CT_LOG_NAME_CHARS + 1);
    StrCopy(whisper->text, text, textChars + 1);

    const uint32_t level = PrefGetChatFilterLevel();
    // Both filters run before the decision. The extra test for an empty string also drops whispers
    // that had no name or no text to begin with.
    const bool nameGone = ChatFilterApply(whisper->name, level) || !whisper->name[0];
    const bool textGone = ChatFilterApply(whisper->text, level) || !whisper->text[0];
    if (nameGone || textGone) {
        MemFree(whisper);
        return;
    }
    // Masking is undone for the name, since sender matching and the edit line need the real one;
    // the text keeps its masks.
    StrCopy(whisper->name, name, CT_LOG_NAME_CHARS + 1);
    if (!s_log->whispersReady) {
        // Ownership passes to the queue, so the whisper must not be freed on this path.
        s_chatWhisperQueue->Add(whisper);
        return;
    }
    IChatLogShowWhisper(whisper);
    MemFree(whisper);
}

void IChatLogOnCommResult(const KcServerTextRecord* record) {
    char16_t name[512];
    char16_t text[512];
    // The limit of 511 leaves the last element of each 512-character buffer for the terminator.
    IChatLogCopy(name, record->textA, 511);
    IChatLogCopy(text, record->textB, 511);
    const uint32_t code = record->wordA;
    const uint32_t textId = CommCliResultText(code);
    // A code without a text ends here, so none of the special cases below run for it.
    if (!textId)
        return;
    // Code 118 shows this extra line and then continues to the general one at the end.
    if (code == 118) {
        const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
        IChatLogShow("ChatLogOnEvent (46)", CT_LOG_CHANNEL_NOTICE, 1917, params);
    }
    if (code == 2 || code == 118)
        ChatEditAddWhisperName(name);
    // This code starts a login instead of showing a line.
    if (code == 123) {
        if (s_chatLogSeams && s_chatLogSeams->login)
            s_chatLogSeams->login();
        else
            KcApiLogin(nullptr, nullptr, nullptr);
        return;
    }
    // The broadcast comes in addition to the chat line, not in place of it.
    if (code == 231) {
        const uint32_t result[3] = {0, 0, 1};
        FrameBroadcast(UI_MSG_STORE_COMM_RESULT, result, nullptr);
    }
    const TextParam params[] = {TextParamNumber(1, record->wordB), TextParamText(7, name),
                                TextParamText(8, text), TEXT_PARAM_END};
    IChatLogShow("ChatLogOnEvent (46)", CT_LOG_CHANNEL_NOTICE, textId, params);
}

void IChatLogOnDecoded(uintptr_t, const char16_t* text) {
    IChatLogDumpWrite(text);
}

} // namespace

void ChatLogCreate() {
    if (s_log)
        return;
    // The empty parentheses value-initialize the log, so head, whispersReady and the line slots
    // start at zero.
    s_log = new (MemAlloc(sizeof(ChatLog), 2, __FILE__, __LINE__)) ChatLog();
    s_chatWhisperQueue = new (MemAlloc(sizeof(TArray<ChatLogWhisper*>), 0, __FILE__, __LINE__))
        TArray<ChatLogWhisper*>();
    IChatHandlerAdd(ChatLogOnEvent);
}

void ChatLogDestroy() {
    if (!s_log)
        return;
    IChatLogFreeQueue();
    IChatHandlerRemove(ChatLogOnEvent);
    for (ChatLogLine*& line : s_log->lines)
        MemFree(line);
    for (ChatLogSender* sender : s_log->senders)
        MemFree(sender);
    // The destructor releases the sender array itself; the records it pointed to were freed just
    // above.
    s_log->~ChatLog();
    MemFree(s_log);
    s_log = nullptr;
}

bool ChatLogExists() {
    return s_log != nullptr;
}

uint32_t ChatLogAdd(const char16_t* text, uint32_t commType) {
    ASSERT_MSG(text, "text");
    if (!s_log)
        return 0;
    // An unlogged type returns the head unchanged, so the result alone does not tell whether a
    // line was stored.
    if (!ChatLogIsTypeLogged(commType))
        return s_log->head;
    const uint32_t chars = StrLen(text);
    auto* line = static_cast<ChatLogLine*>(
        MemAlloc(offsetof(ChatLogLine, text) + 2 * (size_t(chars) + 1), 0, __FILE__, __LINE__));
    line->commType = commType;
    line->zero = 0;
    line->time = TimeGetFileTime();
    MemCopy(line->text, text, 2 * (size_t(chars) + 1));
    // The replaced line is freed only after the new text has been copied, so text may point into
    // the line being replaced.
    MemFree(s_log->lines[s_log->head]);
    s_log->lines[s_log->head] = line;
    // Wraps from slot 511 to slot 0.
    s_log->head = (s_log->head + 1) % CHAT_LOG_SIZE;
    return s_log->head;
}

const char16_t* ChatLogEnum(uint32_t* index, uint32_t* commType, uint64_t* time) {
    if (s_log) {
        for (uint32_t position = *index; position < CHAT_LOG_SIZE; ++position) {
            // The index counts from the oldest slot, not from slot 0. With head 3, index 0 reads
            // slot 3 and index 509 reads slot 0. Adding a line moves the head, so an enumeration
            // should not be interleaved with ChatLogAdd.
            const ChatLogLine* line = s_log->lines[(position + s_log->head) % CHAT_LOG_SIZE];
            if (line) {
                *index = position + 1;
                *commType = line->commType;
                *time = line->time;
                return line->text;
            }
        }
        *index = CHAT_LOG_SIZE;
    }
    *commType = COMM_TYPES;
    *time = 0;
    return nullptr;
}

bool ChatLogIsTypeLogged(uint32_t commType) {
    return commType != CT_LOG_TYPE_UNLOGGED;
}

uint32_t ChatLogGetChannelPref(uint32_t commType) {
    ASSERT_MSG(commType < COMM_TYPES, "commType < COMM_TYPES");
    for (const ChatLogPrefRow& row : s_chatLogPrefs) {
        if (row.commType == commType)
            return row.pref;
    }
    return CHAT_LOG_PREF_NONE;
}

bool ChatLogIsChannelHidden(uint32_t commType) {
    const uint32_t pref = ChatLogGetChannelPref(commType);
    // The check for CHAT_LOG_PREF_NONE comes first so that the marker is not looked up as a flag.
    return pref != CHAT_LOG_PREF_NONE && PrefGetFlag(pref);
}

void ChatLogSetWhispersReady() {
    ASSERT_MSG(s_log, "s_log");
    s_log->whispersReady = 1;
    // Queued whispers are shown in arrival order and freed one by one; Clear then drops the
    // dangling pointers.
    for (ChatLogWhisper* whisper : *s_chatWhisperQueue) {
        IChatLogShowWhisper(whisper);
        MemFree(whisper);
    }
    s_chatWhisperQueue->Clear();
}

void ChatLogClearWhispersReady() {
    if (s_log)
        s_log->whispersReady = 0;
}

void ChatLogDump() {
    if (!s_log)
        return;
    TextWordArray coded;
    uint32_t index = 0, commType = 0;
    uint64_t time = 0;
    bool any = false;
    // A null pointer ends the loop, not an empty text, so a stored empty line does not cut the
    // dump short.
    while (const char16_t* text = ChatLogEnum(&index, &commType, &time)) {
        if (ChatLogIsChannelHidden(commType))
            continue;
        TextAppendCoded(&coded, text);
        TextAppendId(&coded, 2);
        TextAppendId(&coded, 2);
        any = true;
    }
    // With no visible line nothing is decoded, and so no dump is written.
    if (any)
        TextDecode(coded.Ptr(), IChatLogOnDecoded, 0);
}

void ChatLogOnEvent(const EventInfo* info, const void* payload) {
    ASSERT_MSG(s_log, "s_log");
    // Also keeps the subtraction below from wrapping around.
    if (info->bytes < sizeof(EventAppHdr))
        return;
    const auto* hdr = static_cast<const EventAppHdr*>(payload);
    const uint8_t* data = static_cast<const uint8_t*>(payload) + sizeof(EventAppHdr);
    // The header's length counts only up to what arrived: if it claims 100 bytes and 60 follow,
    // the length checks work with 60.
    uint32_t bytes = hdr->bytes;
    if (bytes > info->bytes - sizeof(EventAppHdr))
        bytes = info->bytes - sizeof(EventAppHdr);
    auto need = [&](uint32_t wanted) {
        if (bytes >= wanted)
            return true;
        LogMsg(LOG_ERROR, "ChatLogOnEvent (%u, %u bytes): shorter than its record", hdr->code,
               bytes);
        return false;
    };
    uint32_t word = 0;
    switch (hdr->code) {
    case CHAT_LOG_EVENT_WHISPER:
        IChatLogOnWhisper(data, bytes);
        break;
    case CHAT_LOG_EVENT_COMM_RESULT:
        if (need(sizeof(KcServerTextRecord))) {
            auto* record = static_cast<KcServerTextRecord*>(
                MemAlloc(sizeof(KcServerTextRecord), 0, __FILE__, __LINE__));
            MemCopy(record, data, sizeof(KcServerTextRecord));
            IChatLogOnCommResult(record);
            MemFree(record);
        }
        break;
    case CHAT_LOG_EVENT_MESSAGE_COUNT_WARN:
        if (need(4)) {
            MemCopy(&word, data, 4);
            if (word)
                IChatLogShowId("ChatLogOnEvent (47)", CT_LOG_CHANNEL_WARN, 1925);
        }
        break;
    case CHAT_LOG_EVENT_CHARACTER:
        if (need(16)) {
            uint32_t key[4];
            MemCopy(key, data, 16);
            KcMessageRecord record;
            // A key without a message record shows nothing.
            if (KcApiGetMessageRecord(key, &record)) {
                char16_t name[CT_LOG_NAME_CHARS + 1];
                IChatLogCopy(name, record.firstName, CT_LOG_NAME_CHARS);
                const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
                IChatLogShow("ChatLogOnEvent (48)", CT_LOG_CHANNEL_NOTICE, 1891, params);
            }
        }
        break;
    case CHAT_LOG_EVENT_NAME_RESULT:
        // The length check covers all 20 name characters, so the copy stays inside the payload
        // even when the name has no terminator.
        if (need(4 + 2 * CT_LOG_NAME_CHARS)) {
            MemCopy(&word, data, 4);
            char16_t name[CT_LOG_NAME_CHARS + 1];
            IChatLogCopy(name, reinterpret_cast<const char16_t*>(data + 4), CT_LOG_NAME_CHARS);
            // Zero means text 1890; another value is looked up as a result code and may have no
            // text.
            const uint32_t textId = word ? CommCliResultText(word) : 1890;
            if (textId) {
                const TextParam params[] = {TextParamText(7, name), TEXT_PARAM_END};
                IChatLogShow("ChatLogOnEvent (49)", CT_LOG_CHANNEL_NOTICE, textId, params);
            }
        }
        break;
    case CHAT_LOG_EVENT_COUNT:
        if (need(4)) {
            MemCopy(&word, data, 4);
            const TextParam params[] = {TextParamNumber(1, word), TEXT_PARAM_END};
            IChatLogShow("ChatLogOnEvent (50)", CT_LOG_CHANNEL_NOTICE, 1892, params);
            // A count of 29 shows one line, a count of 30 shows this second one as well.
            if (word >= 30)
                IChatLogShowId("ChatLogOnEvent (50)", CT_LOG_CHANNEL_NOTICE, 1926);
        }
        break;
    default:
        break;
    }
}

uint32_t ChatLogDumpPickNumber(const char16_t* const* names, uint32_t count) {
    // One bit per number; the initial 1 marks number 0 as taken.
    uint32_t used[(CHAT_LOG_DUMP_NUMBERS + 31) / 32] = {1};
    uint32_t largest = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const char16_t* name = PathFindFileName(names[i]);
        const char16_t* ext = PathFindExtension(name);
        // Fewer than three characters before the extension would make ext - 3 point before the
        // name.
        if (ext - name <= 2)
            continue;
        uint32_t number = 0;
        // "kv042.txt" gives 42; "kv12.txt" starts at the "v", stops at once and gives 0.
        for (const char16_t* p = ext - 3; p < ext && *p >= u'0' && *p <= u'9'; ++p)
            number = number * 10 + uint32_t(*p - u'0');
        if (number < CHAT_LOG_DUMP_NUMBERS)
            used[number / 32] |= 1u << (number % 32);
        if (number > largest)
            largest = number;
    }
    // Names 1 and 7 give 8, leaving the gap alone. Gaps are filled only once 999 is taken, and
    // without names the result is 1.
    if (largest + 1 < CHAT_LOG_DUMP_NUMBERS)
        return largest + 1;
    for (uint32_t number = 1; number < CHAT_LOG_DUMP_NUMBERS; ++number) {
        if (!(used[number / 32] & (1u << (number % 32))))
            return number;
    }
    return 0;
}

void ChatLogDumpBuildText(const char16_t* text, TArray<char16_t>* out) {
    for (; *text; ++text) {
        if (*text == u'\n')
            out->Add(u'\r');
        out->Add(*text);
    }
    // The terminator is part of the array, so Count() is one more than the number of characters.
    out->Add(0);
}

const char16_t* IChatLogTestDumpFolder() {
    return s_chatLogDumpFolder[0] ? s_chatLogDumpFolder : nullptr;
}

void ChatLogTestSetSeams(const ChatLogTestSeams* seams) {
    // Only the pointer is kept, so the structure must outlive its use.
    s_chatLogSeams = seams;
}

void ChatLogTestSetDumpFolder(const char16_t* folder) {
    StrCopy(s_chatLogDumpFolder, folder ? folder : u"", MAX_PATH);
}

uint32_t ChatLogTestQueuedWhispers() {
    return s_chatWhisperQueue ? s_chatWhisperQueue->Count() : 0;
}

uint32_t ChatLogTestSenderCount() {
    return s_log ? s_log->senders.Count() : 0;
}

void IChatHandlerAdd(EventHandler handler) {
    // The route is chosen anew at each call, so the seams must match between adding and removing a
    // handler.
    if (s_chatLogSeams && s_chatLogSeams->handlerAdd)
        s_chatLogSeams->handlerAdd(EVENT_APP, handler, 0);
    else
        EventHandlerAdd(EVENT_APP, handler, 0);
}

void IChatHandlerRemove(EventHandler handler) {
    if (s_chatLogSeams && s_chatLogSeams->handlerRemove)
        s_chatLogSeams->handlerRemove(EVENT_APP, handler);
    else
        EventHandlerRemove(EVENT_APP, handler);
}
