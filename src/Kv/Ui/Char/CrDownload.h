// The preview doll's download indicator: a text and one small icon per equipment slot
// whose item still waits for files. Icons slide into a row beside the text and fade in
// and out; the text shows while any slot waits. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Class messages, data the equipment slot (in the parameter word).
constexpr uint32_t CR_DOWNLOAD_MSG_START = FRAME_MSG_EX;    // 71
constexpr uint32_t CR_DOWNLOAD_MSG_DONE = FRAME_MSG_EX + 1; // 72

constexpr int32_t CR_DOWNLOAD_CHILD_TEXT = 0;
// Slot b's icon is child b + 1.
constexpr int32_t CR_DOWNLOAD_CHILD_ICON_FIRST = 1;
constexpr uint32_t CR_DOWNLOAD_ICON_NONE = 8;
constexpr float CR_DOWNLOAD_ICON_SIDE = 24;
constexpr float CR_DOWNLOAD_ICON_STEP = 28;
constexpr float CR_DOWNLOAD_TEXT_GAP = 4;
constexpr float CR_DOWNLOAD_FADE_SECONDS = 0.5f;
constexpr uint32_t CR_DOWNLOAD_TEXT = 684;

// The icon image of an equipment slot, CR_DOWNLOAD_ICON_NONE for none (and past 8).
uint32_t CrDownloadSlotIcon(uint32_t equipSlot);

int CrDownloadFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// For tests: the slots with an entry, in list order, and the text's measured width.
uint32_t CrDownloadTestGetSlots(FrameId frame, uint32_t* slots, uint32_t capacity);
float CrDownloadTestTextWidth(FrameId frame);
