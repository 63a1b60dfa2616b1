// Small game controls: the skin of hint pop-ups, the separator line, the collapsible
// group header of lists, the web link that opens a page of the game's web pages, and
// the text that fades while the pointer is over a sibling. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// ---- Hint frame ----

// Class flags of UiCtlHintProc (FrameAddClass).
constexpr uint32_t UI_CTL_HINT_FLAG_CLOSE = 0x01;
constexpr uint32_t UI_CTL_HINT_FLAG_WARNING = 0x02;
constexpr uint32_t UI_CTL_HINT_FLAG_SECOND = 0x04;

int UiCtlHintProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Separator ----

constexpr uint32_t UI_CTL_SEPARATOR_STYLE_SECOND = 0x1000; // the second plain look
constexpr uint32_t UI_CTL_SEPARATOR_STYLE_FRAMED = 0x2000;
constexpr uint32_t UI_CTL_SEPARATOR_STYLE_VERTICAL = 0x4000;

int UiCtlSeparatorProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The decorative band between a window's parts: the separator's art, its style bits
// choosing the look as they do there.
int UiCtlBandProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Group header ----

// The create parameter is the coded name (null: none yet).
namespace UiCtlGroupHeaderChild {
constexpr int32_t CHECK_OPEN = 0; // the expand button
constexpr int32_t NAME = 1;       // a text button
} // namespace UiCtlGroupHeaderChild
constexpr uint32_t UI_CTL_GROUP_HEADER_STYLE_NO_EXPAND = 0x1000; // and the name disabled
constexpr uint32_t UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE = 0x2000;
enum : uint32_t {
    UI_CTL_GROUP_HEADER_MSG_GET_OPEN = FRAME_MSG_EX, // result: uint32_t
    UI_CTL_GROUP_HEADER_MSG_GET_NAME,                // result: TArray<char16_t> (decoded)
    UI_CTL_GROUP_HEADER_MSG_SET_OPEN,                // the flag as a word
    UI_CTL_GROUP_HEADER_MSG_SET_NAME,                // the coded name
};
// To the parent: 6 with the open flag as a word when the user opens or closes it; 7 when
// the name was decoded (its data passed on).
enum : uint32_t {
    UI_CTL_GROUP_HEADER_NOTIFY_OPEN = FRAME_NOTIFY_EX,
    UI_CTL_GROUP_HEADER_NOTIFY_DECODED,
};

int UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The shown (decoded) text of a text button, empty while none; frame 0 gives it empty.
void IUiCtlTextBtnGetText(FrameId frameId, TArray<char16_t>* text);

// ---- Web link ----

// Each setter names the page the link opens; the link starts as URL id 4.
struct UiCtlWebLinkMission {
    uint32_t missionId;
    uint32_t missionMap; // MISSION_MAP_OUTPOST or MISSION_MAP_GAME
};
enum : uint32_t {
    UI_CTL_WEB_LINK_MSG_SET_URL = FRAME_MSG_EX, // the URL id as a word
    UI_CTL_WEB_LINK_MSG_SET_QUEST,              // the challenge id as a word
    UI_CTL_WEB_LINK_MSG_SET_GUILD,              // const char16_t* guild name
    UI_CTL_WEB_LINK_MSG_SET_MISSION,            // const UiCtlWebLinkMission*
    UI_CTL_WEB_LINK_MSG_SET_SKILL,              // the skill id as a word
    UI_CTL_WEB_LINK_MSG_SET_PROFESSION,         // the profession id as a word
    UI_CTL_WEB_LINK_MSG_GET_TEXT,               // result: TArray<char16_t> (decoded label)
    UI_CTL_WEB_LINK_MSG_GET_PAGE_AVAILABLE,     // result: uint32_t
    UI_CTL_WEB_LINK_MSG_SET_TEXT,               // the coded label
};
// To the parent: 7 when the label was decoded (its data passed on).
constexpr uint32_t UI_CTL_WEB_LINK_NOTIFY_DECODED = FRAME_NOTIFY_EX + 1;
constexpr int32_t UI_CTL_WEB_LINK_CHILD_LABEL = 0;
// With this frame style the link measures 8 taller.
constexpr uint32_t UI_CTL_WEB_LINK_STYLE_TALL = 0x1000;
// The longest address opened.
constexpr uint32_t UI_CTL_WEB_LINK_URL_CHARS = 256;

int UiCtlWebLinkProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- Shy text ----

// Parameter: the child code of the sibling to watch, as a word.
constexpr uint32_t UI_CTL_TEXT_SHY_MSG_WATCH = 79;
constexpr float UI_CTL_TEXT_SHY_OPACITY = 0.2f;
constexpr float UI_CTL_TEXT_SHY_ENTER_SECONDS = 0.2f; // to 0.2 when the pointer enters
constexpr float UI_CTL_TEXT_SHY_LEAVE_SECONDS = 0.6f; // back to 1 when it leaves

int UiCtlTextShyProc(const FrameMsgHdr* hdr, const void* param, void* result);
