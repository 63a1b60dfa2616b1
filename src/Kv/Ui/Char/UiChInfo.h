// The character-select screen's info panel: the selected character's name, professions,
// kind (PvP or roleplaying), chapter, level and last place, decoded from the summary blob
// of its character record; the screen asks it for the decoded chapter, kind, professions
// and validity. Create parameter: the character's name. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class messages; every result is a uint32_t (the chapter an int32_t) and must be given.
enum : uint32_t {
    UI_CH_INFO_MSG_GET_CHAPTER = FRAME_MSG_EX, // -1: none
    UI_CH_INFO_MSG_GET_PVP,
    UI_CH_INFO_MSG_GET_PROF_PRIMARY,   // 11: none
    UI_CH_INFO_MSG_GET_PROF_SECONDARY, // 11: none
    UI_CH_INFO_MSG_GET_VALID,
    UI_CH_INFO_MSG_SHOW, // param: the name
};
static_assert(UI_CH_INFO_MSG_SHOW == 76);

// The lines by child code.
enum : int32_t {
    UI_CH_INFO_CHILD_CHAPTER = 0,
    UI_CH_INFO_CHILD_LEVEL = 1,
    UI_CH_INFO_CHILD_LOCATION = 2,
    UI_CH_INFO_CHILD_NAME = 3,
    UI_CH_INFO_CHILD_PROFESSIONS = 4,
    UI_CH_INFO_CHILD_INVALID = 5,
    UI_CH_INFO_CHILD_KIND = 6,
};

constexpr uint32_t UI_CH_INFO_PROFESSION_NONE = 11;
constexpr uint32_t UI_CH_INFO_ART = 296984;
constexpr float UI_CH_INFO_ART_DROP = 36.0f;
constexpr float UI_CH_INFO_INDENT = 15.0f;
constexpr float UI_CH_INFO_MIN_WIDTH = 256.0f;
constexpr float UI_CH_INFO_MIN_HEIGHT = 140.0f;

// Texts of the panel.
enum : uint32_t {
    UI_CH_INFO_TEXT_LITERAL = 8,
    UI_CH_INFO_TEXT_MARK_SEX1 = 10,
    UI_CH_INFO_TEXT_MARK_SEX0 = 11,
    UI_CH_INFO_TEXT_NO_PROFESSION = 3,
    UI_CH_INFO_TEXT_LOCATION = 455,
    UI_CH_INFO_TEXT_ROLEPLAY = 456,
    UI_CH_INFO_TEXT_PVP = 457,
    UI_CH_INFO_TEXT_LEVEL = 458,
    UI_CH_INFO_TEXT_INVALID = 460,
    UI_CH_INFO_TEXT_GUILD_HALL = 511,
    UI_CH_INFO_TEXT_TWO_PROFESSIONS = 767,
};

int UiChInfoFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The art behind the panel (added on the panel by its create).
int UiChInfoArtProc(const FrameMsgHdr* hdr, const void* param, void* result);
