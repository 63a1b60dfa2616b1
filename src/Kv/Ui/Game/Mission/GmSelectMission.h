// The mission-select dialog of the game view: a list of missions (picture, name and
// description) headed by a "random" row, and a choice of foe options; confirming reports
// {mission, foe option value} to the parent with notification 6 and closes. Game thread
// only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmSelectMissionFoeOption {
    uint32_t value;
    uint32_t nameText;
    uint32_t descriptionText;
};
// The create parameter (the party window's request); the dialog copies both lists.
struct GmSelectMissionCreate {
    const uint32_t* missions;
    uint32_t missionCount;
    const GmSelectMissionFoeOption* foeOptions;
    uint32_t foeOptionCount;
};
// Notification 6 to the parent.
struct GmSelectMissionResult {
    uint32_t mission;
    uint32_t foeValue;
};

enum : int32_t {
    GM_SELECT_MISSION_CHILD_CONFIRM = 0,
    GM_SELECT_MISSION_CHILD_CANCEL = 1,
    GM_SELECT_MISSION_CHILD_LIST = 2, // a view whose page is the row list
    GM_SELECT_MISSION_CHILD_FOE = 3,
};
enum : int32_t {
    GM_SELECT_MISSION_ROW_HIGHLIGHT = 0,
    GM_SELECT_MISSION_ROW_DESCRIPTION = 1,
    GM_SELECT_MISSION_ROW_NAME = 2,
    GM_SELECT_MISSION_ROW_PICTURE = 3,
};
enum : int32_t {
    GM_SELECT_MISSION_FOE_LIST = 0,
    GM_SELECT_MISSION_FOE_DESCRIPTION = 1,
    GM_SELECT_MISSION_FOE_LABEL = 2,
    GM_SELECT_MISSION_FOE_MISSION = 3,
};
// Class messages of the foe panel.
constexpr uint32_t GM_SELECT_MISSION_FOE_MSG_GET_VALUE = FRAME_MSG_EX;       // result: uint32_t*
constexpr uint32_t GM_SELECT_MISSION_FOE_MSG_SET_MISSION = FRAME_MSG_EX + 1; // the id as a word

constexpr uint32_t GM_SELECT_MISSION_TEXT_CONFIRM = 31436, GM_SELECT_MISSION_TEXT_CANCEL = 24;
constexpr uint32_t GM_SELECT_MISSION_TEXT_RANDOM_NAME = 841, GM_SELECT_MISSION_TEXT_RANDOM_DESC = 840;
constexpr uint32_t GM_SELECT_MISSION_TEXT_FOE_RANDOM = 838, GM_SELECT_MISSION_TEXT_FOE_DESC = 839;
constexpr uint32_t GM_SELECT_MISSION_TEXT_FOE_LABEL = 837;

int GmSelectMissionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A row: its create parameter is the mission id as a word (0: random).
int GmSelectMissionRowProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The foe panel: its create parameter is the dialog's GmSelectMissionCreate.
int GmSelectMissionFoeProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test seam: the random source (null: RandomGet).
void GmSelectMissionTestSetRandom(uint32_t (*random)());
