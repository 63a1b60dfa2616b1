// Character creation's chapter panel (state 0): a card per chapter, greyed and disabled
// for chapters the account does not own; the highest owned chapter starts selected. A
// chosen card sets the context's chapter; a confirming choice also asks the screen for
// the next state; a click on a card not owned opens the chapter's advertisement. The create
// parameter is the creation context. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t CR_CHAPTER_CHILD_CARDS = 0;
constexpr int32_t CR_CHAPTER_CHILD_ADVERTISEMENT = 1;
// Notification to the creation screen: go to the next state.
constexpr uint32_t CR_NOTIFY_NEXT = FRAME_NOTIFY_EX;

int CrChapterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
