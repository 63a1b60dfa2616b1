// The top frame "Root" under the screen's root: the window chrome buttons, the "Game"
// frame, the per-frame upkeep while no game view is up, the hot keys, the chat lines
// into the chat log, web pages with their warning, the leave confirmation, the text
// size by display size and two timed notices. At most one Root; game thread only.
#pragma once

#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrPerf.h"

#include <cstdint>

// Children of the Root by code.
enum : int32_t {
    UI_ROOT_CHILD_OPTIONS = 0,
    UI_ROOT_CHILD_EXIT = 1,
    UI_ROOT_CHILD_GAME = 2,
    UI_ROOT_CHILD_BTN_EXIT = 3,
    UI_ROOT_CHILD_BTN_RESTORE = 4,
    UI_ROOT_CHILD_BTN_MIN = 5,
    UI_ROOT_CHILD_RATING = 6,
    UI_ROOT_CHILD_URL_WARNING = 8,
    UI_ROOT_CHILD_LEAVE = 9,
};

// UI messages the Root answers or sends.
enum : uint32_t {
    UI_MSG_GAME_VIEW_CREATED = 0x10000013,
    UI_MSG_GAME_VIEW_CREATED_B = 0x1000006f,
    UI_MSG_LOGIN_STATE = 0x10000050, // UiRootLoginMsg
    UI_MSG_LEAVE_GAME = 0x1000009b,  // UiRootLeaveMsg
    UI_MSG_CHAR_SELECT_OPENED = 0x10000142,
    UI_MSG_LOGIN_OPENED = 0x10000143,
    UI_MSG_EXIT = 0x1000016c,
    UI_MSG_OPTIONS = 0x1000016d,
    UI_MSG_URL_DECLINED = 0x1000017c,          // the 8-bit address
    UI_MSG_URL_OPENED = 0x1000017d,            // the 8-bit address
    UI_MSG_CONFIRM_LEAVE_GAME = 0x1000017e,    // pointer to the flag word
    UI_MSG_QUERY_LEAVE_CONFIRMED = 0x10000180, // result: the word
};

struct UiRootLoginMsg {
    uint32_t flagA;
    uint32_t flagB;
};
struct UiRootLeaveMsg {
    uint32_t flagA;
    uint32_t flagB;
};

// Texts of the chat lines the Root writes into the chat log.
constexpr uint32_t UI_ROOT_TEXT_CHAT_LINE = 1643;
constexpr uint32_t UI_ROOT_TEXT_CHAT_LINE_OBSERVER = 1644;
constexpr uint32_t UI_ROOT_TEXT_NAME_TAG = 2067;
// The play-time notice: its timer, the hour between notices and the texts.
constexpr float UI_ROOT_PLAY_TIMER_SECONDS = 300.0f;
constexpr uint32_t UI_ROOT_PLAY_NOTICE_MINUTES = 60;
constexpr uint32_t UI_ROOT_PLAY_LONG_MINUTES = 120;
constexpr uint32_t UI_ROOT_TEXT_PLAY = 31476;
constexpr uint32_t UI_ROOT_TEXT_PLAY_LONG = 31477;
constexpr float UI_ROOT_RATING_TIMER_SECONDS = 3600.0f;
constexpr uint32_t UI_ROOT_PREF_RATING = 18;
constexpr uint32_t UI_ROOT_PREF_WARN_URL_GENERIC = 67;
constexpr uint32_t UI_ROOT_PREF_WARN_URL_WIKI = 68;
constexpr uint32_t UI_ROOT_PREF_ENUM_UI_SCALE = 6;
constexpr uint32_t UI_ROOT_FLUSH_MS_DEFAULT = 16;

int UiRootFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The exit-and-options class the Root pushes onto itself.
int UiRootExitProc(const FrameMsgHdr* hdr, const void* param, void* result);
// Opens the page in the system's browser and announces it. Asserts "url", "url[0]".
void UiRootOpenUrl(const char* url);
// The hot keys of the Root, {key, flags}, in registration order.
const uint32_t (*UiRootGetHotkeys(uint32_t* count))[2];

// With the `stress` option, a slice of the hardware self-test each frame of the upkeep; a
// failed check shows the failure box and ends the program.
void IUiRootStress();

// Test seams (never armed by the product): the upkeep's and the browser's calls.
struct UiRootTestSeams {
    void (*upkeep)(); // in place of the downloader, text, send-queue and sound upkeep
    // In place of the event context's handlers, the message boxes' image list and the
    // window's minimise (null members: the product's calls).
    void (*handlerAdd)(uint32_t id, EventHandler handler, int32_t priority);
    void (*handlerRemove)(uint32_t id, EventHandler handler);
    void (*setMsgImageList)(HandleRec* imageList);
    void (*minimize)();
};
void UiRootTestSetSeams(const UiRootTestSeams* seams);

// The window chrome buttons' class, pushed above the plain button: its background is an
// image of a list cut from the chrome art, made with the first button and released with
// the last.
int UiRootChromeBtnProc(const FrameMsgHdr* hdr, const void* param, void* result);
uint32_t UiRootChromeImageIndex(uint32_t style, bool labelled);
constexpr uint32_t UI_ROOT_CHROME_ART = 0x01023491;
constexpr uint32_t UI_ROOT_MSG_BOX_ART = 0x01023796;
// The game window moved: the windowed mode's position into the preferences.
void UiRootOnWindowMove(const EventInfo* info, const void* payload);
// The OS layer: minimises the game window; names the program's own message boxes.
void IUiRootMinimize();
void IUiRootSetCaption();

// The performance graphs: 0 network traffic, 1 ping, 2 the server's load (null when absent).
constexpr uint32_t UI_ROOT_TIMER_GRAPHS = 3;
HGrPerfGraph UiRootTestGetGraph(uint32_t index);
HandleRec* UiRootTestGetChromeImages();

// Event handlers and the context's resources are only reachable inside an event context:
// the close destroys the frames after the context has gone (and tests make frames outside).
bool UiRootHasEventContext();
