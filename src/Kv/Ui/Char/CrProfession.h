// Character creation's profession panel (state 1): a card per profession the chosen
// chapter offers, the chosen profession's name and its description. A chosen card asks the
// context for that profession; a confirming choice also asks the screen for the next
// state. The create parameter is the creation context. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    CR_PROFESSION_CHILD_CARDS = 0,
    CR_PROFESSION_CHILD_DESCRIPTION = 1,
    CR_PROFESSION_CHILD_NAME = 2,
};
// The description sits this high above the panel's bottom, centred.
constexpr float CR_PROFESSION_DESCRIPTION_Y = 68.0f;

int CrProfessionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
