// The state children of the skill image: static overlays, the animated pending-use overlay,
// the adrenaline charge, the recharge clock, the effect-duration bar, the key label, the
// pending-download placeholder and the requirement badges. Each is a small frame procedure
// whose class art lives from its class init to its class shutdown. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The static overlays, one procedure per row (image drawn over the whole frame).
enum : uint32_t {
    GM_CTL_SK_EFFECT_OVERLAY_A,  // child 0
    GM_CTL_SK_EFFECT_SELECTED,   // child 5
    GM_CTL_SK_EFFECT_HOVER,      // child 8
    GM_CTL_SK_EFFECT_ACTIVATING, // child 10
    GM_CTL_SK_EFFECT_READY,      // child 11
    GM_CTL_SK_EFFECT_HIGHLIGHT,  // child 14
    GM_CTL_SK_EFFECT_STATICS,
};
int GmCtlSkEffectOverlayAProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkEffectSelectedProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkEffectHoverProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkEffectActivatingProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkEffectReadyProc(const FrameMsgHdr* hdr, const void* param, void* result);
int GmCtlSkEffectHighlightProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Image 0 at half opacity.
int GmCtlSkEffectUnavailableProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A 16-image loop stepping every sixteenth of a second.
int GmCtlSkEffectAnimatedProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The adrenaline charge: the loop, filled to a fraction, blinking ever faster during the
// last seconds of a timer and blank once it runs out.
enum : uint32_t {
    GM_CTL_SK_EFFECT_ADRENALINE_MSG_FRACTION = FRAME_MSG_EX, // const float*
    GM_CTL_SK_EFFECT_ADRENALINE_MSG_TIMER,                   // const float* seconds
};
int GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The recharge clock; notifies the parent GM_CTL_SK_EFFECT_RECHARGE_NOTIFY_DONE when over.
struct GmCtlSkEffectSeconds {
    float remaining;
    float total;
};
enum : uint32_t {
    GM_CTL_SK_EFFECT_RECHARGE_MSG_SET = FRAME_MSG_EX, // const GmCtlSkEffectSeconds*
    GM_CTL_SK_EFFECT_RECHARGE_NOTIFY_DONE = FRAME_NOTIFY_EX,
};
int GmCtlSkEffectRechargeProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The effect-duration bar: a thin progress bar running down over the total.
constexpr uint32_t GM_CTL_SK_EFFECT_DURATION_MAX = 10000;
enum : uint32_t {
    GM_CTL_SK_EFFECT_DURATION_MSG_COLOR = FRAME_MSG_EX, // const uint32_t* ARGB
    GM_CTL_SK_EFFECT_DURATION_MSG_SET,                  // const GmCtlSkEffectSeconds*
};
int GmCtlSkEffectDurationProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The key label: FRAME_KEYS (117) shows none.
enum : uint32_t {
    GM_CTL_SK_EFFECT_KEY_MSG_SET = FRAME_MSG_EX, // the key code as a word
};
int GmCtlSkEffectKeyProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The label image of a key code, or -1 for none.
int32_t GmCtlSkEffectKeyImage(uint32_t key);

// The placeholder of an icon file not yet in the archive (create parameter: the file id
// as a word); fades out once the file is there.
constexpr float GM_CTL_SK_EFFECT_PENDING_POLL_SECONDS = 1.0f;
constexpr float GM_CTL_SK_EFFECT_PENDING_FADE_SECONDS = 1.5f;
int GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The requirement badges.
constexpr uint32_t GM_CTL_SK_EFFECT_COMBO_STATES = 6;
constexpr uint32_t GM_CTL_SK_EFFECT_COMBO_LINKS = 6;
constexpr uint32_t SKILL_STIPULATIONS_WEAPON_TYPES = 9;
struct GmCtlSkEffectRequirements {
    uint32_t providedComboState;
    uint32_t requiredComboLink;
    uint32_t requiredWeaponType;
    uint32_t requirementsFailed;
};
enum : uint32_t {
    GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_FAILED = FRAME_MSG_EX, // returns the failed flag
    GM_CTL_SK_EFFECT_REQUIREMENTS_MSG_SET, // const GmCtlSkEffectRequirements*; returns 1 when
                                           // changed
};
int GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, const void* param, void* result);

// Seconds from the server: not a number and negatives become 0, huge values are capped.
constexpr float GM_CTL_SK_EFFECT_MAX_SECONDS = 1.0e7f;
float GmCtlSkEffectSanitizeSeconds(float seconds);
