// The district selector: the drop-down list with which the player sees the current
// district of a town or outpost and picks another (another language of the territory,
// a numbered instance, the international or home district, or any reachable one through
// the selection dialog). It reports the choice to its parent, or with
// UI_CTL_DISTRICT_STYLE_TRAVEL asks the Game frame to travel there after a confirmation.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Party/Cli/PyCliParty.h"

#include <cstdint>

constexpr int32_t TERRITORIES = 7; // also "none"
constexpr int32_t TERRITORY_INTERNATIONAL = -2;
constexpr uint32_t DISTRICT_REGIONS = 6; // also "none"
constexpr uint32_t DISTRICT_INSTANCE_NONE = ~0u;
constexpr uint32_t WAIT_TYPES = 4;

// A district: instance 0 is any, 1.. a numbered one.
struct UiDistrict {
    uint32_t mission;
    int32_t territory;
    uint32_t language;
    uint32_t instance;
    bool operator==(const UiDistrict&) const = default;
};
constexpr UiDistrict UI_DISTRICT_NONE = {MISSIONS, TERRITORIES, 18, DISTRICT_INSTANCE_NONE};

// Frame styles of the selector.
constexpr uint32_t UI_CTL_DISTRICT_STYLE_STRETCH = 0x1000; // the list as wide as the frame
constexpr uint32_t UI_CTL_DISTRICT_STYLE_TRAVEL = 0x2000;  // travels itself, after asking

enum : uint32_t {
    UI_CTL_DISTRICT_MSG_SET_CURRENT = FRAME_MSG_EX, // const UiDistrict*
};
// To the parent (without the travel style): the chosen district, a const UiDistrict*.
constexpr uint32_t UI_CTL_DISTRICT_NOTIFY_CHOSEN = FRAME_NOTIFY_EX;

// Broadcast with the travel style: {mission, territory, language, instance}.
constexpr uint32_t UI_MSG_DISTRICT_TRAVEL = 0x1000017A;
// Heard: the travel did not happen (a party result, a party no longer waiting (data: a
// const uint32_t* that is 0), leaving the game).
// (UI_MSG_PARTY_RESULT and UI_MSG_PARTY_WAITING are the party client's.)
constexpr uint32_t UI_MSG_PREGAME_LEAVE = 0x10000171;

enum : int32_t {
    UI_CTL_DISTRICT_CHILD_LIST = 0,
    CHILD_SELECTION_DIALOG = 1,
    UI_CTL_DISTRICT_CHILD_CONFIRM = 2,
};
// Wait bits: while any is set the list is disabled.
enum : uint32_t {
    UI_CTL_DISTRICT_WAIT_COUNTS,
    UI_CTL_DISTRICT_WAIT_TRAVEL,
    UI_CTL_DISTRICT_WAIT_DIALOG,
    UI_CTL_DISTRICT_WAIT_CONFIRM,
};

int UiCtlDistrictFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The selection dialog: created by the selector; notifies 0x47 (OK, the chosen
// district), 0x48 (Cancel) and 0x49 (the district under selection).
enum : uint32_t {
    UI_CTL_DISTRICT_SELECT_MSG_SET = FRAME_MSG_EX, // const UiDistrict*
};
enum : uint32_t {
    UI_CTL_DISTRICT_SELECT_NOTIFY_OK = 0x47,
    UI_CTL_DISTRICT_SELECT_NOTIFY_CANCEL = 0x48,
    UI_CTL_DISTRICT_SELECT_NOTIFY_CHANGED = 0x49,
};
int UiCtlDistrictSelectProc(const FrameMsgHdr* hdr, const void* param, void* result);

// ---- The tables and the entry list, without frames ----

// Region of a territory (DISTRICT_REGIONS for none), and back with the chosen language.
uint32_t UiDistrictRegionOf(int32_t territory);
int32_t UiDistrictRegionTerritory(uint32_t region, uint32_t language);
uint32_t UiDistrictRegionName(uint32_t region);
// The name text of a region (0..DISTRICT_REGIONS-1); text 3 (empty) for any other value,
// the value servers send for a region not known.
uint32_t UiGetRegionTextId(uint32_t region);
// The language shown for a territory's district language.
uint32_t UiDistrictShownLanguage(int32_t territory, uint32_t districtLanguage);

// Entry values of the selector's list.
enum : uint32_t {
    UI_DISTRICT_ENTRY_ANY = 0,
    UI_DISTRICT_ENTRY_OTHER = 2,
    UI_DISTRICT_ENTRY_NUMBERED = 3,
    UI_DISTRICT_ENTRY_NONE = 4,
};
constexpr uint32_t UI_DISTRICT_ENTRY_OTHER_VALUE = 0x07122000;
struct UiDistrictEntry {
    int32_t territory;
    int32_t language;
    uint32_t type;
    uint32_t instance;
    bool operator==(const UiDistrictEntry&) const = default;
};
uint32_t UiDistrictEntryEncode(const UiDistrictEntry& entry);
UiDistrictEntry UiDistrictEntryDecode(uint32_t value);

// What the entries are made from. count: the population count of a district language,
// false when no counts of (mission, territory) are known.
struct UiDistrictEntryInputs {
    UiDistrict current;
    UiDistrict shown;
    uint32_t uiLanguage;
    int32_t accountTerritory;
    bool (*count)(uint32_t mission, int32_t territory, uint32_t language, uint32_t* count);
    bool outpostOfInternational; // the current mission's client data has type 19
    int32_t homeTerritory;       // the value preferences of the last home district
    uint32_t homeLanguage;
};
// The entries in list order; returns how many (at most `capacity`).
uint32_t UiDistrictBuildEntries(const UiDistrictEntryInputs& in, UiDistrictEntry* entries,
                                uint32_t capacity);
// The count of instances offered for (mission, territory, language): at least 1.
uint32_t UiDistrictInstanceCount(const UiDistrictEntryInputs& in, int32_t territory,
                                 uint32_t language);

// Test seam: the population counts the selector reads (null: the district-count context's).
void UiCtlDistrictTestSetCountProc(bool (*count)(uint32_t mission, int32_t territory,
                                                 uint32_t language, uint32_t* count));
