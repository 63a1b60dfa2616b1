// The vote dialog: a vote about another player with one of the six reasons, the reason
// remembered in the value preference for the next vote. The game view's floating
// dialog "Vote" opens it on UI_MSG_NOTICE_6D, whose data is the create parameter.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

struct GmVoteCreate {
    uint32_t enableLeech; // 0: the leech reason cannot be chosen
    const char16_t* name; // the player voted about
};
constexpr uint32_t CHAR_VOTE_LEECH = 3;
// Children: the reason buttons are 0..5.
constexpr int32_t GM_VOTE_CANCEL = 6;
constexpr int32_t GM_VOTE_SUBMIT = 7;
constexpr int32_t GM_VOTE_IMAGE = 8;
constexpr int32_t GM_VOTE_DESCRIPTION = 9;
constexpr int32_t GM_VOTE_HEADING = 10;
// The button (child code) that shows a reason, and the reason a button shows.
int32_t GmVoteReasonButton(uint32_t reason);
uint32_t GmVoteButtonReason(int32_t button);
int GmVoteFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
