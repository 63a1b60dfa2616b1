// The chat log: the scrolling list of chat lines in the chat window (its child "Log").
// Every chat line the comm and character clients broadcast becomes a line frame; at
// most CHAT_LOG_SIZE of them exist, the oldest reused for the next. New lines fade
// after a while unless the chat window holds the log open; lines of channels the player
// switched off are kept hidden; a sender's name links to a whisper or the target, and a
// template pasted into a player's text links to the template window. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Child codes: the log's scrolling view, and a line's text control.
constexpr int32_t GM_CHAT_LOG_CHILD_VIEW = 0;
constexpr int32_t GM_CHAT_LOG_LINE_CHILD_TEXT = 0;

// Class message of the log: {hold flag} (non-zero while the chat window is open).
constexpr uint32_t GM_CHAT_LOG_MSG_HOLD = 71;
// Notification to the chat window: {const char16_t* name} whisper to that player.
constexpr uint32_t GM_CHAT_LOG_NOTIFY_WHISPER = 6;

// Class messages of a line.
enum : uint32_t {
    GM_CHAT_LOG_LINE_MSG_REDECODE = 71,
    GM_CHAT_LOG_LINE_MSG_IS_TIMED_OUT = 72, // result: uint32_t
    GM_CHAT_LOG_LINE_MSG_SET_TIMED_OUT = 73, // the word
    GM_CHAT_LOG_LINE_MSG_SET_CONTENT = 74,   // const GmChatLogLineData*
    GM_CHAT_LOG_LINE_MSG_HAS_TEXT = 75,      // result: uint32_t, 1 unless empty
};
// A line's notifications to the log.
enum : uint32_t {
    GM_CHAT_LOG_LINE_NOTIFY_DISCLAIMER = u'.', // const GmChatLogDisclaimerQuery*
    GM_CHAT_LOG_LINE_NOTIFY_WHISPER = u'/',    // const char16_t* name
    GM_CHAT_LOG_LINE_NOTIFY_EMPTY = u'0',      // const int32_t* item code
};

constexpr float GM_CHAT_LOG_LINE_SECONDS = 18.5f;
constexpr float GM_CHAT_LOG_FADE_SECONDS = 2.5f;
// Mouse bits of the list while held: the left button and hover, never drops or the wheel.
constexpr uint32_t GM_CHAT_LOG_HELD_MOUSE_SET = 0x11;
constexpr uint32_t GM_CHAT_LOG_HELD_MOUSE_CLEAR = 0x28;

// Text ids.
constexpr uint32_t GM_CHAT_LOG_TEXT_EMPTY = 1;
constexpr uint32_t GM_CHAT_LOG_TEXT_LITERAL = 8;
constexpr uint32_t GM_CHAT_LOG_TEXT_LINE = 1643;
constexpr uint32_t GM_CHAT_LOG_TEXT_LINE_OBSERVER = 1644;
constexpr uint32_t GM_CHAT_LOG_TEXT_NAME_SUFFIX = 2067;
constexpr uint32_t GM_CHAT_LOG_TEXT_LINE_LOCAL = 36304;
constexpr uint32_t GM_CHAT_LOG_TEXT_CHANNEL_13 = 57736;
constexpr uint32_t GM_CHAT_LOG_TEXT_DISCLAIMER_SKILL = 75648;
constexpr uint32_t GM_CHAT_LOG_TEXT_DISCLAIMER_EQUIP = 75647;
constexpr uint32_t GM_CHAT_LOG_TEXT_TIME_STAMP = 100270;
constexpr uint32_t GM_CHAT_LOG_TIME_STAMP_COLOR = 0xC8FFFFFF;
// Flag preferences: channel visibility 4..10, time stamps 86.
constexpr uint32_t GM_CHAT_LOG_PREF_CHANNEL_FIRST = 4;
constexpr uint32_t GM_CHAT_LOG_PREF_CHANNEL_LAST = 10;
constexpr uint32_t GM_CHAT_LOG_PREF_TIME_STAMP = 86;

// A line's content: the coded text, its channel and its arrival (a file time).
struct GmChatLogLineData {
    const char16_t* text;
    uint32_t channel;
    uint32_t timeLow, timeHigh;
};
// A line asks the log for a template type's decoded disclaimer.
struct GmChatLogDisclaimerQuery {
    uint32_t templateType;
    void* text; // TArray<char16_t>*, filled and terminated
};
// UI_MSG_TEMPLATE_CODE's record when a template link is activated: the words the game
// view reads first, then the code (a growable string, terminated) and the name.
struct GmChatLogTemplateOpen {
    uint32_t zero;
    uint32_t templateType;
    const void* code; // const TArray<char16_t>*
    const char16_t* name;
};

int GmChatLogFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmChatLogLineProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The list page's inset class: room on the left.
int GmChatLogPageProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The list page of the log (the line frames are its children; 0 without one).
FrameId GmChatLogGetList(FrameId log);
