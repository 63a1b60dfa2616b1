// The name creator: the edit box in which a character name, a guild name or a guild tag
// is typed, with the name modes of the account's territory, a line per naming rule
// showing whether the text keeps it, a message line and marks on the offending
// characters. The rules are the network layer's; this control only shows them. Game
// thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Creator types: the create parameter points at one (null: the character's).
enum : uint32_t {
    NAME_CREATOR_CHARACTER,
    NAME_CREATOR_GUILD,
    NAME_CREATOR_GUILD_TAG,
    NAME_CREATOR_TYPES,
};

enum : uint32_t {
    UI_NAME_CREATOR_MSG_GET_TEXT = FRAME_MSG_EX, // param: size in characters; result: char16_t*
    UI_NAME_CREATOR_MSG_GET_LENGTH,              // result: uint32_t*
    UI_NAME_CREATOR_MSG_IS_VALID,                // result: uint32_t*
};
// The parent hears this after every change of the text or the mode, the validity
// already updated.
constexpr uint32_t UI_NAME_CREATOR_NOTIFY_CHANGED = FRAME_NOTIFY_EX;

// Child codes of the name creator; the rule lines are CHILD_RULES_CHECK_FIRST + check.
enum : int32_t {
    UI_NAME_CREATOR_CHILD_MODES,
    UI_NAME_CREATOR_CHILD_EDIT,
    UI_NAME_CREATOR_CHILD_MODE_TEXT,
    UI_NAME_CREATOR_CHILD_MODES_LABEL,
    UI_NAME_CREATOR_CHILD_MESSAGE,
    CHILD_RULES_CHECK_FIRST,
    CHILD_RULES_CHECK_TERM = CHILD_RULES_CHECK_FIRST + 6,
};
constexpr uint32_t RULE_CHECKS = 6;

int UiNameCreatorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// A rule line: the create parameter points at this record.
struct UiNameCreatorRuleCreate {
    uint32_t rulesCheck;
    uint32_t creatorType;
};
enum : uint32_t {
    UI_NAME_RULE_MSG_SET_MODE = FRAME_MSG_EX, // the mode as a word (NAME_MODES: none yet)
    UI_NAME_RULE_MSG_SET_PASSED,              // the flag as a word
};
enum : int32_t {
    UI_NAME_RULE_CHILD_ICON,
    UI_NAME_RULE_CHILD_TEXT,
};
int UiNameCreatorRuleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test view: the rule lines' class-wide image list (null outside the class's life).
struct HandleRec;
HandleRec* UiNameCreatorTestGetImageList();
