// The one-time offer of concise skill descriptions: one skill described in full and in
// concise form, a button under each, and the choice kept in the account's preferences.
// The Game frame opens it (its child 7) after a login while the offer is still due.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    ACT_OFFER_CHILD_CONCISE = 0, // button: use concise descriptions
    ACT_OFFER_CHILD_FULL = 1,    // button: keep full descriptions
    ACT_OFFER_CHILD_INTRO = 2,
    ACT_OFFER_CHILD_CONCISE_TEXT = 3,
    ACT_OFFER_CHILD_FULL_TEXT = 4,
};
constexpr uint32_t ACT_OFFER_TEXT_CONCISE = 81865;
constexpr uint32_t ACT_OFFER_TEXT_FULL = 81866;
constexpr uint32_t ACT_OFFER_TEXT_INTRO = 81867;
// Both take the skill's name and its description as coded parameters 10 and 11.
constexpr uint32_t ACT_OFFER_TEXT_CONCISE_SAMPLE = 81868;
constexpr uint32_t ACT_OFFER_TEXT_FULL_SAMPLE = 81869;
// The skill shown both ways.
constexpr uint32_t ACT_OFFER_SKILL = 345;
// Flag preference: the offer is still to be shown (flag 50, the choice itself, is
// GM_SK_PREF_CONCISE).
constexpr uint32_t ACT_OFFER_PREF_PENDING = 37;
// The dialog is never narrower than this, whatever its buttons say.
constexpr float ACT_OFFER_MIN_WIDTH = 400;
// Notifications to the parent, after the preferences are stored; the dialog then goes.
constexpr uint32_t ACT_OFFER_NOTIFY_CONCISE = 6;
constexpr uint32_t ACT_OFFER_NOTIFY_FULL = 7;

int ActDlgConciseSkillTextOfferProc(const FrameMsgHdr* hdr, const void* param, void* result);
