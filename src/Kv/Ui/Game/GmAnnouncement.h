// The announcement window: a server announcement as scrolling marked-up text. The game
// view opens it (floating dialog "Announcement") with the coded text as create
// parameter and replaces it when another announcement arrives. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr int32_t GM_ANNOUNCEMENT_CHILD_VIEW = 0;
constexpr uint32_t GM_ANNOUNCEMENT_VIEW_STYLE = 0x20080;

int GmAnnouncementFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
