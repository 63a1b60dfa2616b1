// The options window: a version line over five tab pages (general, graphics, sound, key
// bindings, interface customisation); it remembers the page last chosen and its place.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Frame styles its opener gives the window.
constexpr uint32_t DLG_OPTIONS_STYLE_PREGAME = 0x1000;   // pages 3 and 4 without content
constexpr uint32_t DLG_OPTIONS_STYLE_CUSTOMIZE = 0x2000; // opens on page 4

constexpr uint32_t DLG_OPTIONS_PAGES = 5;
constexpr uint32_t DLG_OPTIONS_PAGE_CUSTOMIZE = 4;
// Window preferences of the game's and the pregame window.
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW = 69;
constexpr uint32_t DLG_OPTIONS_PREF_WINDOW_PREGAME = 70;

enum : int32_t {
    DLG_OPTIONS_CHILD_VERSION = 0,
    DLG_OPTIONS_CHILD_PAGES = 1,
};

// Broadcast with 1 while the customisation page is the one shown, else 0 (as a word).
constexpr uint32_t UI_MSG_OPTIONS_CUSTOMIZE = 0x10000175;

struct DlgOptionsPage {
    uint32_t tabText;
    FrameProc proc; // null while the page does not exist here: its tab is disabled
    bool scrolling; // wrapped in a scrolling view
    bool pregame;   // present in the pregame window
};
const DlgOptionsPage& DlgOptionsGetPage(uint32_t index);

int DlgOptionsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The window as its opener makes it: named "Options", title 1345, the dialog frame with
// flags 89 and the key of command 141 as its hotkey text.
FrameId DlgOptionsCreate(FrameId parent, uint32_t style, int32_t childCode);

// The page last chosen in the game's window (kept for the run).
uint32_t DlgOptionsGetLastPage();
void DlgOptionsTestSetLastPage(uint32_t page);
// Tests only: a procedure standing for a page (null: the page's own).
void DlgOptionsTestSetPageProc(uint32_t index, FrameProc proc);
