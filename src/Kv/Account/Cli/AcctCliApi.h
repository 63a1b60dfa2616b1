// The account client: the game server's copy of the account as a whole (feature
// amounts, running store promotions, hero, PvP and skill unlocks) and its template
// store (AcctCliTemplate.h). It handles the account messages of the game channel,
// sends none, and announces every change by a UI message.
#pragma once

#include "Base/Rtl/BitArray.h"

#include <cstdint>

// UI messages; payload records of 32-bit words, built on the stack for the broadcast.
constexpr uint32_t UI_MSG_ACCOUNT_FEATURE = 0x10000001;     // UiMsgAccountFeature
constexpr uint32_t UI_MSG_HERO_UNLOCK_REMOVED = 0x100000A5; // {hero}
constexpr uint32_t UI_MSG_PVP_UNLOCK_REMOVED = 0x100000A6;  // {unlock}
constexpr uint32_t UI_MSG_SKILL_UNLOCK_REMOVED = 0x100000A7; // {skill}
constexpr uint32_t UI_MSG_HERO_UNLOCKED = 0x100000BC;       // UiMsgHeroUnlocked
constexpr uint32_t UI_MSG_HERO_UNLOCKS = 0x100000BD;        // none
constexpr uint32_t UI_MSG_PVP_UNLOCKED = 0x100000BE;        // UiMsgPvpUnlocked
constexpr uint32_t UI_MSG_SKILL_UNLOCKED = 0x100000C1;      // UiMsgSkillUnlocked
constexpr uint32_t UI_MSG_SKILL_UNLOCKS = 0x100000C2;       // none
constexpr uint32_t UI_MSG_ACCOUNT_TEXT = 0x100000C4;        // data: the text
constexpr uint32_t UI_MSG_PVP_UNLOCKS_READY = 0x100000FA;   // none
constexpr uint32_t UI_MSG_PROMOTION_REMOVED = 0x10000144;   // {promotion}
constexpr uint32_t UI_MSG_PROMOTION_STARTED = 0x10000145;   // UiMsgPromotionStarted
constexpr uint32_t UI_MSG_PROMOTION_WARNING = 0x10000146;   // UiMsgPromotionWarning

struct UiMsgAccountFeature {
    uint32_t feature;
    uint32_t count;
    uint32_t used;
};

struct UiMsgHeroUnlocked {
    uint32_t hero;
    uint32_t value1;
    uint32_t value2;
    uint32_t value3;
};

struct UiMsgPvpUnlocked {
    uint32_t unlock;
    uint32_t nameText;
    uint32_t secondText;
    uint32_t firstWord; // of the unlock's constant record
};

struct UiMsgSkillUnlocked {
    uint32_t skill;
    uint32_t zero;
};

struct UiMsgPromotionStarted {
    uint32_t promotion;
    uint32_t seconds;  // left
    uint32_t deadline; // seconds to the deadline
    uint32_t deadlineTime;
};

struct UiMsgPromotionWarning {
    uint32_t promotion;
    uint32_t secondsLeft;
    uint32_t zero;
};

// No promotion running.
constexpr uint32_t ACCOUNT_PROMOTION_NONE = 10;

uint32_t AccountCliGetFeatureCount(uint32_t feature);
// Granted less used, 0 when used reaches the count.
uint32_t AccountCliGetFeatureAvailable(uint32_t feature);
uint32_t AccountCliGetActivePromotion();
// The texts of a PvP unlock, from the account's own modifier words when it holds the
// unlock, else from the unlock's constant record. Asserts the index.
uint32_t AccountCliUnlockGetDescription(uint32_t unlock, uint32_t flags, uint32_t* nameText,
                                        uint32_t* secondText);
const CBitArray& AccountCliGetPvpUnlocks();
// A complete PvP unlock list has been received (it survives AccountCliReset).
bool AccountCliUnlockIsReady();
const CBitArray& AccountCliGetSkillUnlocks();

// The game connection opened / closed. The reset clears the features, the promotions
// and a PvP list still being received; unlocks and templates stay.
void AccountCliOnConnect();
void AccountCliReset();
