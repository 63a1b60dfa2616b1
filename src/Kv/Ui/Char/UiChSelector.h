// The character-select screen's card selector: one card per character slot in a card
// strip, each showing its character's portrait (the character's figure in front of a
// backdrop chosen by the region of its last map) drawn into one of eight small render
// targets. Without render targets the cards show the empty-card picture. Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"
#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstdint>

class CCharModel;

// Class messages.
enum : uint32_t {
    UI_CH_SELECTOR_MSG_ADD = FRAME_MSG_EX, // param: const UiChSelectorAdd*
    UI_CH_SELECTOR_MSG_CLEAR,
    UI_CH_SELECTOR_MSG_SELECT,       // param: the name, or null for none
    UI_CH_SELECTOR_MSG_GET_SELECTED, // result: uint32_t
    UI_CH_SELECTOR_MSG_REMOVE,       // param: the name
    UI_CH_SELECTOR_MSG_RENAME,       // param: const UiChSelectorRename*
    // param: the name, or null for the first empty slot; result: uint32_t, the card's index
    // in the strip, or UI_CARD_SELECT_NONE
    UI_CH_SELECTOR_MSG_INDEX_OF,
};
static_assert(UI_CH_SELECTOR_MSG_RENAME == 76);

// A card: null info for an empty slot. The selector takes its own reference to the model.
struct UiChSelectorAdd {
    const NetCharacterSummary* info;
    CCharModel* model;
};
struct UiChSelectorRename {
    const char16_t* oldName;
    const char16_t* newName;
};

// Notification to the parent when a card is chosen.
constexpr uint32_t UI_CH_SELECTOR_NOTIFY_CHOOSE = 7; // data: const UiChSelectorChoose*
struct UiChSelectorChoose {
    const char16_t* name; // null for an empty slot
    uint32_t activate;
    uint32_t index;
};

constexpr int32_t UI_CH_SELECTOR_CHILD_STRIP = 0;
constexpr uint32_t UI_CH_SELECTOR_TARGETS = 8;
constexpr uint32_t UI_CH_SELECTOR_TARGET_SIDE = 128;
constexpr uint32_t UI_CH_SELECTOR_EMPTY_CARD = 164398;
constexpr uint32_t UI_CH_SELECTOR_BACKDROP_DEFAULT = 164404;
constexpr uint32_t UI_CH_SELECTOR_REGIONS = 27;
constexpr uint32_t UI_CH_SELECTOR_LINK_KEY = 39456;
// The device caps bit of render targets.
constexpr uint32_t UI_CH_SELECTOR_CAPS_TARGETS = 0x80000;

int UiChSelectorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The backdrop picture of a character's summary blob (the region of its last mission).
uint32_t UiChSelectorGetBackdrop(uint32_t dataBytes, const uint8_t* data);

// What a selector holds, for tests and the bench.
struct UiChSelectorState {
    uint32_t cards;      // slots, empty ones included
    uint32_t targets;    // render targets made
    uint32_t available;  // render targets usable
    uint32_t nextTarget; // the last one used
    uint32_t portraits;  // portraits rendered
};
bool UiChSelectorGetState(FrameId frameId, UiChSelectorState* state);
// Test seam (never armed by the product): the device caps as the selector reads them
// (0xFFFFFFFF: the device's own).
void UiChSelectorTestSetCaps(uint32_t caps);
