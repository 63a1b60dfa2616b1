// Character creation's advertisement for a chapter the account does not own: the
// chapter's picture, a "coming soon" text, a link to the web page and an Ok button that
// closes it. A modal popup child of the chapter panel; the create parameter is the
// chapter's card index as a word. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    CR_AD_CHILD_TEXT = 0,
    CR_AD_CHILD_IMAGE = 1,
    CR_AD_CHILD_OK = 2,
    CR_AD_CHILD_URL = 3,
};
// The row of the URL table the link shows.
constexpr uint32_t CR_AD_URL_ROW = 11;

int CrAdvertisementFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
