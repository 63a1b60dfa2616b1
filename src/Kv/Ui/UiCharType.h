// The character-type panel of the pregame frame, shown when the player starts a new
// character: two cards in a card carousel, a player-versus-monster character (card 0)
// and a player-versus-player one (card 1), each disabled (greyed, with a restriction
// notice on hover) when the account may not play that kind. "Back" cancels; "Next" or a
// double click on a card confirms. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children by code.
enum : int32_t {
    UI_CHAR_TYPE_CHILD_TITLE = 1,
    UI_CHAR_TYPE_CHILD_CARDS = 2,
    UI_CHAR_TYPE_CHILD_BACK = 3,
    UI_CHAR_TYPE_CHILD_NEXT = 4,
    UI_CHAR_TYPE_CHILD_PVM_RESTRICT = 5,
    UI_CHAR_TYPE_CHILD_PVP_RESTRICT = 6,
};

constexpr uint32_t UI_CHAR_TYPE_PVM = 0;
constexpr uint32_t UI_CHAR_TYPE_PVP = 1;

// Notifications to the parent.
enum : uint32_t {
    UI_CHAR_TYPE_NOTIFY_BACK = FRAME_NOTIFY_EX, // no data
    UI_CHAR_TYPE_NOTIFY_CONFIRM,                // data: the card index by value (UI_CARD_SELECT_NONE: none)
};

int UiCharTypeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Test seam (never armed by the product): the panel's click sound goes to the procedure,
// by archive file id, instead of being played.
void UiCharTypeTestSetSoundProc(void (*proc)(uint32_t art));
