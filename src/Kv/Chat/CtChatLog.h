// The chat log: the last 512 chat lines of the run, their dump to a numbered text file,
// and the whispers and comm results of the auth server (application events), filtered
// and queued until the chat is ready. One program-wide log between ChatLogCreate and
// ChatLogDestroy; game thread only.
#pragma once

#include "Engine/Event/EvtApi.h"

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CHAT_LOG_SIZE = 512;
constexpr uint32_t CHAT_LOG_PREF_NONE = 94; // PREF_FLAGS: a channel nobody hides
// Sender records older than this are forgotten: the next whisper sounds again.
constexpr uint32_t CHAT_LOG_SENDER_MS = 180000;
constexpr uint32_t CHAT_LOG_WHISPER_SOUND = 152357;
constexpr uint32_t CHAT_LOG_WHISPER_SOUND_FLAGS = 64;
constexpr uint32_t CHAT_LOG_PREF_WHISPER_FILTER = 85; // only friends and party whisper
// Dump files kv001.txt .. kv999.txt in this folder of the user-data folder.
constexpr uint32_t CHAT_LOG_DUMP_NUMBERS = 1000;

// Auth events this log reads beyond the client API's whisper and server text.
enum : uint32_t {
    CHAT_LOG_EVENT_WHISPER = 45,
    CHAT_LOG_EVENT_COMM_RESULT = 46,
    CHAT_LOG_EVENT_MESSAGE_COUNT_WARN = 47,
    CHAT_LOG_EVENT_CHARACTER = 48,
    CHAT_LOG_EVENT_NAME_RESULT = 49,
    CHAT_LOG_EVENT_COUNT = 50,
};

void ChatLogCreate();
void ChatLogDestroy();
bool ChatLogExists();
// Stores a line (type 7 never); the head after it, 0 without a log. Asserts "text".
uint32_t ChatLogAdd(const char16_t* text, uint32_t commType);
// The next stored line from the oldest at or after *index (advanced past it); at the
// end type 15, time 0 and null.
const char16_t* ChatLogEnum(uint32_t* index, uint32_t* commType, uint64_t* time);
bool ChatLogIsTypeLogged(uint32_t commType);
bool ChatLogIsChannelHidden(uint32_t commType);
uint32_t ChatLogGetChannelPref(uint32_t commType);
void ChatLogSetWhispersReady();
void ChatLogClearWhispersReady();
// Decodes the log and writes it to the next free dump file.
void ChatLogDump();
// EVENT_APP of the auth connection.
void ChatLogOnEvent(const EventInfo* info, const void* payload);

// The dump's pure steps. The number after the largest of the names "kvNNN.txt" (three
// characters before the extension read as a decimal number up to the first non-digit),
// else the lowest unused number from 1; 0 when none is left.
uint32_t ChatLogDumpPickNumber(const char16_t* const* names, uint32_t count);
// The file's characters: LF as CR LF, and the final zero.
void ChatLogDumpBuildText(const char16_t* text, TArray<char16_t>* out);
// The platform's part: creates the folder, lists "kv???.txt", writes the next file and
// shows where (37650) or that no name is left (37651). Nothing when the folder cannot
// be made.
void IChatLogDumpWrite(const char16_t* decoded);

// Test seams (never armed by the product): the event handler's registration, the
// whisper sound, the dump folder (null: the user-data folder's "ChatDumps").
struct ChatLogTestSeams {
    void (*handlerAdd)(uint32_t id, EventHandler handler, int32_t priority);
    void (*handlerRemove)(uint32_t id, EventHandler handler);
    void (*sound)(uint32_t fileId, uint32_t flags);
    void (*login)(); // comm result 123
};
void ChatLogTestSetSeams(const ChatLogTestSeams* seams);
void ChatLogTestSetDumpFolder(const char16_t* folder);
const char16_t* IChatLogTestDumpFolder(); // null: not set
uint32_t ChatLogTestQueuedWhispers();
uint32_t ChatLogTestSenderCount();

// The chat's application-event handlers (the log's and the edit line's), through the
// seams above when set.
void IChatHandlerAdd(EventHandler handler);
void IChatHandlerRemove(EventHandler handler);
