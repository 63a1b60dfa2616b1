// The match-teams panel: at the start of a team match one card per team (name, region,
// standing and cape in the team colour) on a circle in the middle of the game view. The
// cards fade in one after another, hold, fade out and go; the panel goes with its last
// card. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Children of a card; the card's own child code is its team token.
enum : int32_t {
    GM_MATCH_CARD_CHILD_NAME = 0,
    GM_MATCH_CARD_CHILD_REGION = 1,
    GM_MATCH_CARD_CHILD_STANDING = 2,
    GM_MATCH_CARD_CHILD_CAPE = 3,
};
constexpr int32_t GM_MATCH_PANEL_CODE = 0;
constexpr uint32_t GM_MATCH_PANEL_STYLE = 0xA0;
constexpr float GM_MATCH_FIRST_DELAY = 2.0f; // seconds before the first card fades in
constexpr float GM_MATCH_DELAY_STEP = 0.2f;  // between cards when more than two teams
constexpr float GM_MATCH_FADE_IN = 1.0f, GM_MATCH_HOLD = 10.0f, GM_MATCH_FADE_OUT = 0.5f;
constexpr float GM_MATCH_CARD_W = 300, GM_MATCH_CARD_H = 96, GM_MATCH_CAPE_SIDE = 96;
constexpr uint32_t GM_MATCH_TEXT_UNRANKED = 537, GM_MATCH_TEXT_RANK = 4;
constexpr uint32_t GM_MATCH_TEXT_STANDING = 531, GM_MATCH_TEXT_STANDING_TYPE_16 = 61746;
constexpr uint32_t GM_MATCH_DEFAULT_RATING = 1000;

// Makes the panel as the parent's child when the map is a team match (game map, mission
// type 3, 12 or 16) with more than one team; otherwise nothing.
void GmMatchCreate(FrameId parent);

// The panel: its create parameter is the team tokens (const TArray<uint32_t>*, not empty).
int GmMatchPanelProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A card: its create parameter points at its start delay in seconds (float).
int GmMatchTeamCardProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The circle's radius for a number of teams.
float GmMatchRadius(uint32_t teams);
