// Character models shown outside the world (character creation's pickers and the like):
// a shared pair of character lights in their own light zone, kept by a reference count;
// equipment put into a composite slot by slot; the idle animation chosen from the weapon
// in the character's hands. Game thread only.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

typedef HHandle HModel;
typedef HHandle HGrModel;
typedef HHandle HComposite;
typedef HHandle HGrLight;
typedef HHandle HGrLightZone;

constexpr uint32_t UI_CHAR_LIGHTS = 2;
// In the alternate-material mode the lights shine at half intensity.
constexpr float UI_CHAR_LIGHT_ALT_FACTOR = 0.5f;

// A row of the light table: colours as their bytes in memory order (blue, green, red).
struct UiCharLightRow {
    uint8_t color[3];
    float intensity;
    float direction[3];
    uint8_t color2[3];
};
extern const UiCharLightRow g_uiCharLights[UI_CHAR_LIGHTS];

// The first reference makes the zone and its lights; the last release closes them.
void UiCharLightAddRef();
// Asserts "s_charLightRefCount" and "count && models"; the models get the light zone.
void UiCharLightApply(uint32_t count, const HGrModel models[]);
void UiCharLightRelease();

// The lights' state, for tests: none while no reference is held.
struct UiCharLightState {
    uint32_t refCount;
    float factor;
    HGrLightZone zone;
    HGrLight lights[UI_CHAR_LIGHTS];
};
UiCharLightState UiCharLightTestGet();

// The idle entries: up to seven letters in order of preference, zero-padded to 12.
constexpr uint32_t UI_CHAR_IDLE_CHARS = 12;
// Sequence ids: 'a' is the first, counting the alphabet without k, v and z; any other
// character (the padding too) stands for the plain idle.
constexpr uint32_t UI_CHAR_IDLE_SEQUENCE_A = 0x8985FC25;
constexpr uint32_t UI_CHAR_IDLE_SEQUENCE_OTHER = 0x33E46F23;
// Play flags of the chosen idle, with and without the alternate flag.
constexpr uint32_t UI_CHAR_IDLE_PLAY_FLAGS = 16;
constexpr uint32_t UI_CHAR_IDLE_PLAY_FLAGS_ALT = 18;

// The entry of an item type; any type outside the table gives the default "usthbcr".
const char* UiCharModelGetIdleEntry(uint32_t itemType);
uint32_t UiCharModelGetIdleSequenceId(char letter);

// Asserts "model". weaponItem 0 (or an unknown item): the default entry.
void UiCharModelPlayWeaponIdle(HModel model, uint32_t weaponItem, bool alternate);

// UiCharModelSetSlotItem flags: bits 0, 2 and 3 empty slots 4, 7 and 8; bit 1 plays the
// weapon idle with the alternate flag.
enum : uint32_t {
    UI_CHAR_SLOT_EMPTY_4 = 0x1,
    UI_CHAR_SLOT_IDLE_ALT = 0x2,
    UI_CHAR_SLOT_EMPTY_7 = 0x4,
    UI_CHAR_SLOT_EMPTY_8 = 0x8,
};
// items and dyes (dyes may be null) are indexed by slot (9 slots); slots 0 and 1, the
// weapon hands, are set together and choose the idle again.
void UiCharModelSetSlotItem(HComposite composite, HModel model, const uint32_t* items,
                            const uint32_t* dyes, uint32_t slot, uint32_t flags);

// Tests see the model and composite calls here instead (null: the real ones).
struct UiCharModelTestCalls {
    void (*findSequences)(HModel model, uint32_t id, uint32_t* count, uint32_t* first);
    void (*setSequenceIndex)(HModel model, uint32_t index, uint32_t flags);
    void (*setSlotItem)(HComposite composite, uint32_t slot, uint32_t item, uint32_t dye);
};
void UiCharModelTestSetCalls(const UiCharModelTestCalls* calls);
