// Inside the preference module: the definition tables, the unmarked setters the
// defaults, the local file and the data decoder use, and the blob coder.
#pragma once

#include "Base/Rtl/Array.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/UiPref.h"

#include <cstdint>

constexpr uint32_t PREF_STRING_COMPARE_CASE = 0x1; // else compared without case
constexpr uint32_t PREF_VALUE_STRICT = 0x1;

using PrefClampProc = uint32_t (*)(uint32_t pref, uint32_t value);
using PrefMappingProc = bool (*)(uint32_t pref, const UiPrefMapping** table, uint32_t* count);

struct PrefEnumInfo {
    const char16_t* name;
    uint32_t count;
    const int32_t* values;
    uint32_t key;
    uint32_t location;
};

struct PrefFlagInfo {
    const char16_t* name; // local flags only
    uint32_t key;
    uint32_t location;
    uint32_t defaultWord;
    bool kept; // an account reset leaves it alone
};

struct PrefStringInfo {
    const char16_t* name;
    uint32_t compare;
    uint32_t key;
    uint32_t location;
};

struct PrefValueInfo {
    const char16_t* name;
    uint32_t options;
    uint32_t key;
    uint32_t location;
    PrefClampProc clampProc;
    PrefMappingProc getMappingProc;
    uint32_t minimum, maximum; // of PrefClampValue
};

struct PrefWindowInfo {
    uint32_t key;
    uint32_t location;
    uint32_t defaultVisible;
};

extern const PrefEnumInfo g_prefEnumInfo[PREF_ENUMS];
extern const PrefFlagInfo g_prefFlagInfo[PREF_FLAGS];
extern const PrefStringInfo g_prefStringInfo[PREF_STRINGS];
extern const PrefValueInfo g_prefValueInfo[PREF_VALUES];
extern const PrefWindowInfo g_prefWindowInfo[PREF_WINDOWS];

uint32_t PrefClampValue(uint32_t pref, uint32_t value);
uint32_t PrefClampLanguage(uint32_t pref, uint32_t value);
uint32_t PrefClampLanguageAudio(uint32_t pref, uint32_t value);
void PrefGetDefaultWindow(uint32_t pref, PrefWindow* window);
// The graphics defaults from a capability word, the two levels and video memory bytes.
void PrefGraphicsDefaultsFrom(uint32_t caps, uint32_t levelA, uint32_t levelB,
                              uint32_t videoMemory, PrefGraphicsDefaults* out);

// The preference of a kind and location whose data key is `key`, or ~0u.
uint32_t PrConstFindFlag(uint32_t location, uint32_t key);
uint32_t PrConstFindValue(uint32_t location, uint32_t key);
uint32_t PrConstFindWindow(uint32_t location, uint32_t key);

// Unmarked (mark false) or marked setters.
void IPrefSetFlag(uint32_t pref, uint32_t word, bool mark);
void IPrefSetEnumIndex(uint32_t pref, uint32_t index, bool mark);
void IPrefSetEnumValue(uint32_t pref, int32_t value, bool mark);
void IPrefSetString(uint32_t pref, const char16_t* text, bool mark);
void IPrefSetKeys(uint32_t count, const uint32_t* keys, bool mark);
void IPrefSetWindow(uint32_t pref, const PrefWindow* window, bool mark);
void IPrefResetWindow(uint32_t pref);
void IPrefSetValue(uint32_t pref, uint32_t value, bool mark);
uint32_t IPrefGetValueStored(uint32_t pref);
void IPrefSetValueStored(uint32_t pref, uint32_t stored, bool mark);
uint32_t IPrefGetEnumIndex(uint32_t pref);

// Blobs of the account and character locations.
constexpr uint32_t PR_DATA_VERSION_ACCT = 8;
constexpr uint32_t PR_DATA_VERSION_CHAR = 5;
constexpr uint32_t PR_DATA_MAX_ACCT = 2048;
constexpr uint32_t PR_DATA_MAX_CHAR = 256;
// The blob of the location as it stands (no sending).
void PrDataBuild(uint32_t location, TArray<uint8_t>* out);
// Builds and sends it.
void PrDataEncode(uint32_t location);
void PrDataDecode(uint32_t location, uint32_t bytes, const void* data);
// Brings an older blob to the current version; the version reached.
uint32_t PrDataUpgrade(uint32_t location, uint32_t bytes, const void* data, TArray<uint8_t>* out);

// The local file: load the profile's "Prefs" section, or fill a profile from the store.
void IPrefApplyLocal(void* profile);
void IPrefFillLocal(void* profile);
