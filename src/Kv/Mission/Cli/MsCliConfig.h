// Server-sent configuration values and the feature toggles read through them. The
// game server sends named values after connecting; readers poll them by name with a
// default, so a value sent again takes effect on its next read.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Name buffer of a value (8-bit, terminator included).
constexpr uint32_t MS_CLI_CONFIG_NAME_CHARS = 128;

enum : uint32_t {
    FEATURE_CAMERA_FOLLOWS_PLAYER = 0,
    FEATURE_GAMEPAD = 1,
    FEATURE_MOBILE_HUD = 2,
    FEATURE_ON_SCREEN_KEYBOARD = 3,
    FEATURES = 4,
};

// The value table's (0x184) value of the name, else the default. MissionCliConfigGetValue
// is declared with the mission client's API.
uint32_t MissionCliConfigGetValue(const char* name, uint32_t defaultValue);
// The same value (or the default) as 0 or 1.
uint32_t MissionCliConfigGetFlag(const char* name, uint32_t defaultValue);
// 0 or 1 for toggle 0..3.
uint32_t FeatureIsEnabled(uint32_t feature);

// Stores of server messages 0x182, 0x183 and 0x184 (names of at most 128 characters).
void MissionCliConfigOnFirstValue(const char16_t* name, uint32_t value);
void MissionCliConfigOnText(const char16_t* name, const char16_t* text);
void MissionCliConfigOnValue(const char16_t* name, uint32_t value);
// The text table's text of the name, or null.
const char16_t* MissionCliConfigGetText(const char* name);

struct MissionCliConfigValue;
struct MissionCliContext;
void IMsCliConfigStore(TArray<MissionCliConfigValue>* table, const char* name, uint32_t value);
// Forgets every value (the context's end, tests).
void IMsCliConfigClear(MissionCliContext* context);
