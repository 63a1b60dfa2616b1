// The Friends dialog of the game view: the friend client's table in five collapsible
// groups (online and offline friends, ignored, party and trade partners), the own
// status, add boxes for the friend and ignore lists and a per-row action menu. Rows
// point at the friend client's entries; every change arrives as a friend UI message.
// While the auth connection is down the body is the re-authentication panel. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t FRIEND_GROUPS = 5;
constexpr uint32_t GM_FRIENDS_MAX_FRIENDS = 100;
constexpr uint32_t GM_FRIENDS_MAX_IGNORED = 20;
constexpr uint32_t GM_FRIENDS_ALL_EXPANDED = (1u << FRIEND_GROUPS) - 1;

// Broadcast by the whisper action: data points at the character name.
constexpr uint32_t UI_MSG_WHISPER_TO = 0x10000090;

// The dialog's body: child 0 the friends window while the auth connection holds, else
// child 1 the re-authentication panel.
constexpr int32_t GM_FRIENDS_CHILD_WINDOW = 0;
constexpr int32_t GM_FRIENDS_CHILD_REAUTH = 1;
// The window: child 0 the scrolling view, whose page is a frame list of item 1 the status
// header and items 2..6 the groups 0..4.
constexpr int32_t GM_FRIENDS_WINDOW_VIEW = 0;
constexpr int32_t GM_FRIENDS_ITEM_STATUS = 1;
constexpr int32_t GM_FRIENDS_ITEM_GROUP_FIRST = 2;
// A group: child 0 its list, whose items are 4 the header, 1 the friends box, 2 the
// ignore box and 3 the row list (items coded by friend id).
constexpr int32_t GM_FRIENDS_GROUP_LIST = 0;
constexpr int32_t GM_FRIENDS_GROUP_FRIEND_BOX = 1;
constexpr int32_t GM_FRIENDS_GROUP_IGNORE_BOX = 2;
constexpr int32_t GM_FRIENDS_GROUP_ROWS = 3;
constexpr int32_t GM_FRIENDS_GROUP_HEADER = 4;
// A row: 0 the action button, 1 the name, 2 the status text (statuses 2 and 3 only).
constexpr int32_t GM_FRIENDS_ROW_ACTION = 0;
constexpr int32_t GM_FRIENDS_ROW_NAME = 1;
constexpr int32_t GM_FRIENDS_ROW_STATUS = 2;
// The status header: 0 the own name, 1 the label, 2 the status list.
constexpr int32_t GM_FRIENDS_STATUS_NAME = 0;
constexpr int32_t GM_FRIENDS_STATUS_LABEL = 1;
constexpr int32_t GM_FRIENDS_STATUS_LIST = 2;
// The rename dialog: a child of the row's group.
constexpr int32_t GM_FRIENDS_GROUP_RENAME = 5;
constexpr uint32_t GM_FRIENDS_RENAME_STYLE = 0x30;
// Its children: the rename and cancel buttons, the current name with its label, the new
// name with its label, and the error text (hidden until there is one).
constexpr int32_t GM_FRIENDS_RENAME_OK = 0;
constexpr int32_t GM_FRIENDS_RENAME_CANCEL = 1;
constexpr int32_t GM_FRIENDS_RENAME_CURRENT_LABEL = 2;
constexpr int32_t GM_FRIENDS_RENAME_CURRENT = 3;
constexpr int32_t GM_FRIENDS_RENAME_NEW_LABEL = 4;
constexpr int32_t GM_FRIENDS_RENAME_NEW = 5;
constexpr int32_t GM_FRIENDS_RENAME_ERROR = 6;

// A group's class messages.
enum : uint32_t {
    GM_FRIENDS_GROUP_MSG_ADD = FRAME_MSG_EX, // parameter: const FriendEntry*
    GM_FRIENDS_GROUP_MSG_ENABLE,             // parameter: the flag as a word
    GM_FRIENDS_GROUP_MSG_REMOVE,             // parameter: the friend id as a word
    GM_FRIENDS_GROUP_MSG_RESET,              // parameter: clear flag as a word
};
// A group's (and a row's) notification to its parent: data the name to add (group) or
// the action (row).
constexpr uint32_t GM_FRIENDS_NOTIFY_ADD = FRAME_NOTIFY_EX;

struct FriendEntry;
// The group (0..4) an entry shows in; FRIEND_GROUPS for category 0 or an unknown one.
uint32_t GmFriendsGroupOf(const FriendEntry& entry);
// The run-wide expanded mask (bit g: group g expanded).
uint32_t GmFriendsGetExpanded();
void GmFriendsTestResetExpanded();

int GmFriendsListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmFriendsListWindowProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmFriendsGroupProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmFriendsRowProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmFriendsStatusProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The rename dialog over the skinned dialog frame; create parameter: the FriendEntry.
int GmFriendsRenameDlgProc(const FrameMsgHdr* hdr, const void* param, void* result);
