// The definition tables: every preference's name in the local file, its key in the
// account and character data, its location, default, clamp and value mapping.
#include "Kv/Pref/PrefInt.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Kv/Lang/LangApi.h"

namespace {

// Value lists shared by the rows of g_prefEnumInfo. Nothing here ties a list's length to the count
// written in a row, so the two must be changed together: a count larger than the list would let an
// index run past its end.
const int32_t s_prefEnumThree[] = {0, 1, 2};
const int32_t s_prefEnumFour[] = {0, 1, 2, 3};
// In this list, as in the two above, value and index are the same number. Lengthening it widens
// MultiSample, ShadowQuality and TerrainQuality at once, because all three rows point to it.
const int32_t s_prefEnumFive[] = {0, 1, 2, 3, 4};
// The one list where index and value differ: index 0 holds -1 and index 2 holds 1. Code handling
// UiScale must therefore keep clear whether it has an index or a value, which is why PrefInt.h has
// separate IPrefSetEnumIndex and IPrefSetEnumValue.
const int32_t s_prefEnumUiScale[] = {-1, 0, 1, 2};

} // namespace

// Columns are name, count, value list, key, location. The position of a row is the preference
// number, while the key is a separate number: CharSortOrder is row 0 with key 7. The count must
// equal the length of the list beside it.
const PrefEnumInfo g_prefEnumInfo[PREF_ENUMS] = {
    {u"CharSortOrder", 3, s_prefEnumThree, 7, PREF_LOCATION_LOCAL},
    {u"MultiSample", 5, s_prefEnumFive, 3, PREF_LOCATION_LOCAL},
    {u"Reflections", 4, s_prefEnumFour, 0, PREF_LOCATION_LOCAL},
    {u"ShaderQuality", 4, s_prefEnumFour, 6, PREF_LOCATION_LOCAL},
    {u"ShadowQuality", 5, s_prefEnumFive, 2, PREF_LOCATION_LOCAL},
    {u"TerrainQuality", 5, s_prefEnumFive, 1, PREF_LOCATION_LOCAL},
    {u"UiScale", 4, s_prefEnumUiScale, 5, PREF_LOCATION_LOCAL},
    {u"FpsLimit", 4, s_prefEnumFour, 8, PREF_LOCATION_LOCAL},
};

// Columns are name, key, location, default word, kept. The row position is the number
// PrConstFindFlag returns, so inserting or reordering rows renumbers the flags after them; the key
// stays with its row and need not follow the order. Local rows carry a name, account and character
// rows have nullptr, so a name must not be read without looking at the location. The rows marked
// kept are all account flags. A row left out at the end would still compile and be filled with
// zeros and a null name.
const PrefFlagInfo g_prefFlagInfo[PREF_FLAGS] = {
    {nullptr, 72, PREF_LOCATION_ACCT, 0, false}, // 0
    {nullptr, 73, PREF_LOCATION_ACCT, 0, false}, // 1
    {nullptr, 17, PREF_LOCATION_ACCT, 0, false}, // 2
    {nullptr, 16, PREF_LOCATION_ACCT, 0, false}, // 3
    {nullptr, 31, PREF_LOCATION_ACCT, 0, false}, // 4
    {nullptr, 35, PREF_LOCATION_ACCT, 0, false}, // 5
    {nullptr, 18, PREF_LOCATION_ACCT, 0, false}, // 6
    {nullptr, 19, PREF_LOCATION_ACCT, 0, false}, // 7
    {nullptr, 20, PREF_LOCATION_ACCT, 0, false}, // 8
    {nullptr, 21, PREF_LOCATION_ACCT, 0, false}, // 9
    {nullptr, 22, PREF_LOCATION_ACCT, 0, false}, // 10
    {nullptr, 36, PREF_LOCATION_CHAR, 1, false}, // 11
    {nullptr, 58, PREF_LOCATION_CHAR, 1, false}, // 12
    {nullptr, 10, PREF_LOCATION_CHAR, 1, false}, // 13
    {nullptr, 11, PREF_LOCATION_CHAR, 1, false}, // 14
    {nullptr, 12, PREF_LOCATION_CHAR, 1, false}, // 15
    {nullptr, 13, PREF_LOCATION_CHAR, 1, false}, // 16
    {nullptr, 48, PREF_LOCATION_ACCT, 0, true}, // 17
    {nullptr, 76, PREF_LOCATION_ACCT, 1, false}, // 18
    {u"LanguageAudioMatchText", 49, PREF_LOCATION_LOCAL, 1, false}, // 19
    {u"AutoHideUi", 40, PREF_LOCATION_LOCAL, 0, false}, // 20
    {nullptr, 9, PREF_LOCATION_ACCT, 1, false}, // 21
    {nullptr, 5, PREF_LOCATION_ACCT, 0, false}, // 22
    {nullptr, 3, PREF_LOCATION_ACCT, 1, false}, // 23
    {nullptr, 47, PREF_LOCATION_ACCT, 1, false}, // 24
    {nullptr, 38, PREF_LOCATION_ACCT, 0, true}, // 25
    {nullptr, 37, PREF_LOCATION_ACCT, 0, true}, // 26
    {nullptr, 63, PREF_LOCATION_ACCT, 0, true}, // 27
    {nullptr, 64, PREF_LOCATION_ACCT, 0, true}, // 28
    {nullptr, 65, PREF_LOCATION_ACCT, 0, true}, // 29
    {nullptr, 66, PREF_LOCATION_ACCT, 0, true}, // 30
    {nullptr, 67, PREF_LOCATION_ACCT, 0, true}, // 31
    {nullptr, 68, PREF_LOCATION_ACCT, 0, true}, // 32
    {nullptr, 69, PREF_LOCATION_ACCT, 0, true}, // 33
    {nullptr, 70, PREF_LOCATION_ACCT, 0, true}, // 34
    {nullptr, 71, PREF_LOCATION_ACCT, 0, true}, // 35
    {nullptr, 30, PREF_LOCATION_ACCT, 0, false}, // 36
    {nullptr, 79, PREF_LOCATION_ACCT, 0, false}, // 37
    {nullptr, 53, PREF_LOCATION_ACCT, 0, false}, // 38
    {nullptr, 54, PREF_LOCATION_ACCT, 0, false}, // 39
    {nullptr, 55, PREF_LOCATION_ACCT, 0, false}, // 40
    {nullptr, 56, PREF_LOCATION_ACCT, 0, false}, // 41
    {nullptr, 57, PREF_LOCATION_ACCT, 0, false}, // 42
    {nullptr, 52, PREF_LOCATION_ACCT, 0, false}, // 43
    {u"PostProcess", 1, PREF_LOCATION_LOCAL, 0, false}, // 44
    {u"EmailAddress", 15, PREF_LOCATION_LOCAL, 1, false}, // 45
    {u"Windowed", 2, PREF_LOCATION_LOCAL, 1, false}, // 46
    {nullptr, 4, PREF_LOCATION_ACCT, 1, false}, // 47
    {nullptr, 6, PREF_LOCATION_CHAR, 1, false}, // 48
    {nullptr, 7, PREF_LOCATION_CHAR, 0, false}, // 49
    {nullptr, 77, PREF_LOCATION_ACCT, 1, false}, // 50
    {nullptr, 43, PREF_LOCATION_ACCT, 0, false}, // 51
    {nullptr, 42, PREF_LOCATION_ACCT, 0, false}, // 52
    {nullptr, 50, PREF_LOCATION_ACCT, 0, false}, // 53
    {u"SoundEax", 34, PREF_LOCATION_LOCAL, 0, false}, // 54
    {u"SoundGlobalFocus", 39, PREF_LOCATION_LOCAL, 0, false}, // 55
    {u"SoundHardware3d", 33, PREF_LOCATION_LOCAL, 0, false}, // 56
    {nullptr, 60, PREF_LOCATION_ACCT, 1, false}, // 57
    {nullptr, 75, PREF_LOCATION_ACCT, 1, false}, // 58
    {nullptr, 14, PREF_LOCATION_ACCT, 1, false}, // 59
    {nullptr, 78, PREF_LOCATION_ACCT, 0, false}, // 60
    {nullptr, 25, PREF_LOCATION_ACCT, 1, false}, // 61
    {nullptr, 26, PREF_LOCATION_ACCT, 1, false}, // 62
    {nullptr, 27, PREF_LOCATION_ACCT, 1, false}, // 63
    {nullptr, 28, PREF_LOCATION_ACCT, 1, false}, // 64
    {u"VerticalSync", 29, PREF_LOCATION_LOCAL, 1, false}, // 65
    {nullptr, 8, PREF_LOCATION_ACCT, 0, false}, // 66
    {u"WarnOnUrlLaunchGeneric", 61, PREF_LOCATION_LOCAL, 1, false}, // 67
    {u"WarnOnUrlLaunchWiki", 62, PREF_LOCATION_LOCAL, 1, false}, // 68
    {nullptr, 41, PREF_LOCATION_ACCT, 0, true}, // 69
    {nullptr, 74, PREF_LOCATION_ACCT, 1, false}, // 70
    {u"MarketplaceDelistWarning", 80, PREF_LOCATION_LOCAL, 1, false}, // 71
    {u"MarketplaceOverdraftWarning", 81, PREF_LOCATION_LOCAL, 1, false}, // 72
    {u"SealedC0", 82, PREF_LOCATION_LOCAL, 1, false}, // 73
    {u"SealedC1", 83, PREF_LOCATION_LOCAL, 1, false}, // 74
    {u"SealedC2", 84, PREF_LOCATION_LOCAL, 1, false}, // 75
    {u"SealedC3", 85, PREF_LOCATION_LOCAL, 1, false}, // 76
    {u"SealedC4", 86, PREF_LOCATION_LOCAL, 1, false}, // 77
    {u"SoundOptimizeStereo", 87, PREF_LOCATION_LOCAL, 0, false}, // 78
    {nullptr, 88, PREF_LOCATION_ACCT, 1, false}, // 79
    {u"PortalAuth", 89, PREF_LOCATION_LOCAL, 0, false}, // 80
    {u"DisablePortal", 90, PREF_LOCATION_LOCAL, 0, false}, // 81
    {u"PlayerResolution", 91, PREF_LOCATION_LOCAL, 0, false}, // 82
    {u"WindowedFullscreen", 92, PREF_LOCATION_LOCAL, 0, false}, // 83
    {u"NoLod", 93, PREF_LOCATION_LOCAL, 0, false}, // 84
    {nullptr, 94, PREF_LOCATION_ACCT, 0, false}, // 85
    {nullptr, 95, PREF_LOCATION_ACCT, 0, false}, // 86
    {nullptr, 96, PREF_LOCATION_ACCT, 0, false}, // 87
    {nullptr, 97, PREF_LOCATION_ACCT, 0, false}, // 88
    {nullptr, 98, PREF_LOCATION_ACCT, 0, false}, // 89
    {nullptr, 99, PREF_LOCATION_ACCT, 0, false}, // 90
    {nullptr, 100, PREF_LOCATION_ACCT, 0, true}, // 91
    {nullptr, 101, PREF_LOCATION_ACCT, 0, true}, // 92
    {u"EnableGamepad", 102, PREF_LOCATION_LOCAL, 0, false}, // 93
};

// Columns are name, compare options, key, location. Email has no PREF_STRING_COMPARE_CASE, so
// texts differing only in case count as equal there, while the other two rows tell them apart.
// SlotOrder has a name although it lives in the account data, so a name alone does not mark a
// string as local.
const PrefStringInfo g_prefStringInfo[PREF_STRINGS] = {
    {u"Email", 0, 0, PREF_LOCATION_LOCAL},
    {u"SlotOrder", PREF_STRING_COMPARE_CASE, 1, PREF_LOCATION_ACCT},
    {u"SecurityCharacterName", PREF_STRING_COMPARE_CASE, 2, PREF_LOCATION_LOCAL},
};

// name, options, key, location, clamp, mapping, minimum, maximum
const PrefValueInfo g_prefValueInfo[PREF_VALUES] = {
    {u"AutoTournPartySort", 0, 27, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping, 0, 0}, // 0
    {u"ChatState", 0, 16, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 1
    {u"ChatTab", 0, 14, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 2
    {u"DistrictLastVisitedLanguage", 0, 29, PREF_LOCATION_ACCT, nullptr, nullptr, 0, 0}, // 3
    {u"DistrictLastVisitedLanguage", 0, 30, PREF_LOCATION_ACCT, nullptr, nullptr, 0, 0}, // 4
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 31, PREF_LOCATION_ACCT, nullptr, nullptr, 0, 0}, // 5
    {u"DistrictLastVisitedNonInternationalLanguage", 0, 32, PREF_LOCATION_ACCT, nullptr, nullptr, 0, 0}, // 6
    {u"FloaterScale", PREF_VALUE_STRICT, 21, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 7
    {u"FullscreenGamma", 0, 15, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 229376}, // 8
    {u"InventoryBag", PREF_VALUE_STRICT, 12, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 5}, // 9
    {u"Language", PREF_VALUE_STRICT, 0, PREF_LOCATION_LOCAL, PrefClampLanguage, nullptr, 0, 0}, // 10
    {u"LanguageAudio", PREF_VALUE_STRICT, 20, PREF_LOCATION_LOCAL, PrefClampLanguageAudio, nullptr, 0, 0}, // 11
    {u"LastDevice", 0, 13, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 12
    {u"Refresh", 0, 1, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 13
    {u"ScreenSizeX", 0, 2, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 640, 0xFFFFFFFF}, // 14
    {u"ScreenSizeY", 0, 3, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 480, 0xFFFFFFFF}, // 15
    {u"SkillListFilterRarity", 0, 24, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping, 0, 0}, // 16
    {u"SkillListSortMethod", 0, 25, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping, 0, 0}, // 17
    {u"SkillListViewMode", 0, 26, PREF_LOCATION_ACCT, nullptr, UiPrefGetMapping, 0, 0}, // 18
    {u"SoundQuality", PREF_VALUE_STRICT, 17, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 4}, // 19
    {u"StorageBagPage", 0, 23, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 14}, // 20
    {u"Territory", 0, 22, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 6}, // 21
    {u"TextureLod", 0, 4, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 2}, // 22
    {u"TexFilterMode", 0, 28, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 23
    {u"VolBackground", PREF_VALUE_STRICT, 9, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 24
    {u"VolDialog", PREF_VALUE_STRICT, 18, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 25
    {u"VolEffect", PREF_VALUE_STRICT, 10, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 26
    {u"VolMusic", PREF_VALUE_STRICT, 11, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 27
    {u"VolUi", PREF_VALUE_STRICT, 19, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 100}, // 28
    {u"Vote", 0, 33, PREF_LOCATION_ACCT, nullptr, nullptr, 0, 0}, // 29
    {u"WindowPosX", 0, 5, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 2147483647}, // 30
    {u"WindowPosY", 0, 6, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 0, 2147483647}, // 31
    {u"WindowSizeX", 0, 7, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 20, 0xFFFFFFFF}, // 32
    {u"WindowSizeY", 0, 8, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 20, 0xFFFFFFFF}, // 33
    {u"SealedSeed", 0, 34, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 34
    {u"SealedCount", 0, 35, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 35
    {u"CameraFov", 0, 36, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 50, 100}, // 36
    {u"CameraRotationSpeed", 0, 37, PREF_LOCATION_LOCAL, PrefClampValue, nullptr, 25, 175}, // 37
    {u"ScreenBorderless", 0, 38, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 38
    {u"VolMaster", PREF_VALUE_STRICT, 39, PREF_LOCATION_LOCAL, nullptr, nullptr, 0, 0}, // 39
    {u"ClockMode", PREF_VALUE_STRICT, 40, PREF_LOCATION_ACCT, PrefClampValue, nullptr, 0, 2}, // 40
};

// key, location, visible by default
const PrefWindowInfo g_prefWindowInfo[PREF_WINDOWS] = {
    {49, PREF_LOCATION_ACCT, 1}, // 0
    {50, PREF_LOCATION_ACCT, 1}, // 1
    {55, PREF_LOCATION_ACCT, 1}, // 2
    {44, PREF_LOCATION_ACCT, 1}, // 3
    {3, PREF_LOCATION_ACCT, 1}, // 4
    {58, PREF_LOCATION_ACCT, 1}, // 5
    {103, PREF_LOCATION_ACCT, 1}, // 6
    {0, PREF_LOCATION_ACCT, 1}, // 7
    {77, PREF_LOCATION_ACCT, 1}, // 8
    {78, PREF_LOCATION_ACCT, 1}, // 9
    {7, PREF_LOCATION_ACCT, 1}, // 10
    {82, PREF_LOCATION_ACCT, 1}, // 11
    {5, PREF_LOCATION_ACCT, 1}, // 12
    {48, PREF_LOCATION_ACCT, 1}, // 13
    {56, PREF_LOCATION_ACCT, 1}, // 14
    {76, PREF_LOCATION_ACCT, 1}, // 15
    {54, PREF_LOCATION_ACCT, 1}, // 16
    {53, PREF_LOCATION_ACCT, 1}, // 17
    {57, PREF_LOCATION_ACCT, 1}, // 18
    {59, PREF_LOCATION_ACCT, 1}, // 19
    {10, PREF_LOCATION_ACCT, 1}, // 20
    {6, PREF_LOCATION_ACCT, 1}, // 21
    {60, PREF_LOCATION_ACCT, 1}, // 22
    {4, PREF_LOCATION_ACCT, 1}, // 23
    {45, PREF_LOCATION_ACCT, 1}, // 24
    {61, PREF_LOCATION_ACCT, 1}, // 25
    {29, PREF_LOCATION_ACCT, 1}, // 26
    {62, PREF_LOCATION_ACCT, 1}, // 27
    {11, PREF_LOCATION_ACCT, 1}, // 28
    {13, PREF_LOCATION_ACCT, 1}, // 29
    {12, PREF_LOCATION_ACCT, 1}, // 30
    {8, PREF_LOCATION_ACCT, 1}, // 31
    {63, PREF_LOCATION_ACCT, 1}, // 32
    {9, PREF_LOCATION_ACCT, 1}, // 33
    {1, PREF_LOCATION_ACCT, 1}, // 34
    {14, PREF_LOCATION_ACCT, 1}, // 35
    {15, PREF_LOCATION_ACCT, 1}, // 36
    {28, PREF_LOCATION_ACCT, 1}, // 37
    {18, PREF_LOCATION_ACCT, 1}, // 38
    {19, PREF_LOCATION_ACCT, 1}, // 39
    {20, PREF_LOCATION_ACCT, 1}, // 40
    {90, PREF_LOCATION_ACCT, 1}, // 41
    {21, PREF_LOCATION_ACCT, 1}, // 42
    {22, PREF_LOCATION_ACCT, 1}, // 43
    {23, PREF_LOCATION_ACCT, 1}, // 44
    {47, PREF_LOCATION_ACCT, 1}, // 45
    {24, PREF_LOCATION_ACCT, 1}, // 46
    {25, PREF_LOCATION_ACCT, 1}, // 47
    {80, PREF_LOCATION_ACCT, 1}, // 48
    {26, PREF_LOCATION_ACCT, 1}, // 49
    {27, PREF_LOCATION_ACCT, 1}, // 50
    {68, PREF_LOCATION_ACCT, 0}, // 51
    {69, PREF_LOCATION_ACCT, 0}, // 52
    {70, PREF_LOCATION_ACCT, 0}, // 53
    {31, PREF_LOCATION_ACCT, 0}, // 54
    {17, PREF_LOCATION_ACCT, 0}, // 55
    {39, PREF_LOCATION_ACCT, 0}, // 56
    {81, PREF_LOCATION_ACCT, 0}, // 57
    {32, PREF_LOCATION_ACCT, 0}, // 58
    {33, PREF_LOCATION_ACCT, 0}, // 59
    {93, PREF_LOCATION_ACCT, 0}, // 60
    {89, PREF_LOCATION_ACCT, 0}, // 61
    {34, PREF_LOCATION_ACCT, 0}, // 62
    {42, PREF_LOCATION_ACCT, 0}, // 63
    {35, PREF_LOCATION_ACCT, 0}, // 64
    {46, PREF_LOCATION_ACCT, 0}, // 65
    {36, PREF_LOCATION_ACCT, 0}, // 66
    {91, PREF_LOCATION_ACCT, 0}, // 67
    {51, PREF_LOCATION_ACCT, 0}, // 68
    {65, PREF_LOCATION_ACCT, 0}, // 69
    {66, PREF_LOCATION_LOCAL, 0}, // 70
    {85, PREF_LOCATION_ACCT, 0}, // 71
    {30, PREF_LOCATION_ACCT, 0}, // 72
    {16, PREF_LOCATION_ACCT, 0}, // 73
    {84, PREF_LOCATION_ACCT, 0}, // 74
    {86, PREF_LOCATION_ACCT, 0}, // 75
    {87, PREF_LOCATION_ACCT, 0}, // 76
    {88, PREF_LOCATION_ACCT, 0}, // 77
    {79, PREF_LOCATION_ACCT, 0}, // 78
    {37, PREF_LOCATION_ACCT, 0}, // 79
    {64, PREF_LOCATION_ACCT, 0}, // 80
    {38, PREF_LOCATION_ACCT, 0}, // 81
    {92, PREF_LOCATION_ACCT, 0}, // 82
    {52, PREF_LOCATION_ACCT, 0}, // 83
    {83, PREF_LOCATION_ACCT, 0}, // 84
    {71, PREF_LOCATION_ACCT, 0}, // 85
    {72, PREF_LOCATION_ACCT, 0}, // 86
    {73, PREF_LOCATION_ACCT, 0}, // 87
    {74, PREF_LOCATION_ACCT, 0}, // 88
    {75, PREF_LOCATION_ACCT, 0}, // 89
    {40, PREF_LOCATION_ACCT, 0}, // 90
    {67, PREF_LOCATION_ACCT, 0}, // 91
    {43, PREF_LOCATION_ACCT, 0}, // 92
    {94, PREF_LOCATION_CHAR, 0}, // 93
    {95, PREF_LOCATION_ACCT, 0}, // 94
    {96, PREF_LOCATION_ACCT, 0}, // 95
    {97, PREF_LOCATION_ACCT, 0}, // 96
    {98, PREF_LOCATION_ACCT, 0}, // 97
    {99, PREF_LOCATION_ACCT, 0}, // 98
    {100, PREF_LOCATION_ACCT, 0}, // 99
    {101, PREF_LOCATION_ACCT, 0}, // 100
    {102, PREF_LOCATION_ACCT, 0}, // 101
};

// Range clamp for the rows that name this function as their clampProc, with both limits inclusive.
// The result is not the nearest limit: for CameraFov (50 to 100) a value of 100 stays, but 120
// becomes 50. The pref must be a valid row, since it indexes the table directly.
uint32_t PrefClampValue(uint32_t pref, uint32_t value) {
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = g_prefValueInfo[pref];
    // Rows with another clamp or none have 0 for both limits, so without this test every value
    // passed for them would come back as 0. The other clamp is not called from here; a Language
    // value, for instance, is returned unchanged.
    if (info.clampProc != PrefClampValue)
        return value;
    // Out of range on either side gives the minimum: a window dragged to a monitor
    // left of the primary one (x with the top bit) comes back at 0, not at the far right.
    return value < info.minimum || value > info.maximum ? info.minimum : value;
}

// Accepts 0 to 10 and 17 and replaces anything else with the user's system language. The first
// parameter is unused but must stay, because the function is stored in the table as a
// PrefClampProc.
uint32_t PrefClampLanguage(uint32_t, uint32_t value) {
    // The value 17 needs its own test since it lies above the continuous range. A stored 12 or
    // 0xFFFFFFFF goes to the system language, while 10 is kept.
    if (value != 17 && (int32_t(value) < 0 || value > 10))
        value = OsGetUserLanguage();
    // This comes after the fallback so that it covers both sources: a stored 7 and a 7 reported by
    // the system both end as 0. Other results of the system call are passed on without a second
    // range test.
    return value == 7 ? 0 : value; // 7 has no texts
}

// Works on the audio language alone and does not look at the text language. What counts as valid
// is decided by LangIsValid, not by the numeric range PrefClampLanguage uses, so the two may
// accept different values.
uint32_t PrefClampLanguageAudio(uint32_t, uint32_t value) {
    // A valid choice is kept as it is, and the system is asked only when it is not. The system
    // language goes through LangResolve before it is returned, unlike in PrefClampLanguage.
    return LangIsValid(value) ? value : LangResolve(OsGetUserLanguage());
}

// Overwrites the whole structure, so nothing the caller had in it survives, and the caller must
// supply the storage. Fields other than flags end up at their empty defaults.
void PrefGetDefaultWindow(uint32_t pref, PrefWindow* window) {
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    *window = {};
    // The position flag is set for every window, whether visible or not. Bit 0 carries the default
    // visibility: rows 0 to 50 of the table have it set, rows 51 and up have it clear. The mask
    // keeps a table word from reaching the other flag bits.
    window->flags = PREF_WINDOW_POSITION | (g_prefWindowInfo[pref].defaultVisible & 1);
}

// Computes the defaults purely from its arguments, without asking the system or touching stored
// preferences, so the same input gives the same result. Each setting has its own thresholds, and
// some compare with >= and others with >, so a card with exactly 32 MB passes the reflections test
// but fails those for the better terrain and shadows.
void PrefGraphicsDefaultsFrom(uint32_t caps, uint32_t levelA, uint32_t levelB,
                              uint32_t videoMemory, PrefGraphicsDefaults* out) {
    constexpr uint32_t capsBasic = 0x100;
    constexpr uint32_t capsShader = 0x8000;
    constexpr uint32_t capsPost = 0x800000;
    // Bytes to whole megabytes, rounded down: 33554432 bytes give 32, one byte less gives 31 and
    // already loses reflections. As the input has 32 bits, the largest result is 4095.
    uint32_t mb = videoMemory >> 20;
    bool basic = (caps & capsBasic) != 0;
    bool shader = (caps & capsShader) != 0;
    // The post bit counts only together with the shader bit; caps of 0x800000 alone leaves this
    // false. Both postProcess and forceFiltering depend on it.
    bool post = shader && (caps & capsPost);
    // With the basic bit and at least 32 MB, levelB 0, 1 and 2 give 1, 2 and 3, and higher levels
    // stay at 3, the last entry of the Reflections list. Otherwise reflections are off.
    out->reflections = basic && mb >= 32 ? (levelB < 1 ? 1 : levelB == 1 ? 2 : 3) : 0;
    // The lowest result is 1, not 0, and the highest is 3, though the TerrainQuality list runs
    // from 0 to 4. One nonzero level is enough to leave this branch. With the basic and shader
    // bits and levelA 1, 16 MB gives 2, 32 MB still gives 2, and 64 MB gives 3.
    if (!basic || mb < 16 || (levelA == 0 && levelB == 0))
        out->terrainQuality = 1;
    else
        out->terrainQuality = mb > 32 && shader ? 3 : 2;
    // Depends on memory and levelB only; the capability bits play no part. With levelB 1, 32 MB
    // gives 1 and 33 MB gives 2.
    out->shadowQuality = mb > 32 && levelB >= 1 ? 2 : 1;
    out->postProcess = post && mb >= 64 && levelA >= 1 ? 1 : 0;
    // Needs a higher levelA than postProcess but has no memory condition, so a 32 MB card with
    // levelA 2 and the post capability gets forced filtering without post-processing.
    out->forceFiltering = post && levelA >= 2 ? 1 : 0;
    // The scale runs backwards: less memory gives a larger number. 8 MB gives 2, 16 MB gives 1, 17
    // MB gives 0, and a memory size of 0 gives 2. The results stay within the 0 to 2 limits of the
    // TextureLod row.
    out->textureLod = mb <= 8 ? 2 : mb <= 16 ? 1 : 0;
}

// Walks the table from the start and returns the row number of the first match, so a key repeated
// within one location would hide the later row. Each kind has its own search because keys are
// numbered per kind: account key 27 is flag 63, value 0 and window 50.
uint32_t PrConstFindFlag(uint32_t location, uint32_t key) {
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        // Both must match. Key 36 is found as flag 11 for the character location, but asking for
        // it in the account location finds nothing.
        if (g_prefFlagInfo[pref].key == key && g_prefFlagInfo[pref].location == location)
            return pref;
    }
    // This is 0xFFFFFFFF, far outside the table, so a caller must test for it before using the
    // result as an index. Zero could not serve as the failure result because row 0 is a real flag.
    return ~0u;
}

// Searches by key because names are not unique here: account keys 29 and 30 lead to rows 3 and 4,
// which are both called DistrictLastVisitedLanguage. Key 0 is an ordinary key and finds Language,
// row 10, in the local location.
uint32_t PrConstFindValue(uint32_t location, uint32_t key) {
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        if (g_prefValueInfo[pref].key == key && g_prefValueInfo[pref].location == location)
            return pref;
    }
    return ~0u;
}

// The same search over the windows, where row and key differ widely: account key 0 is window 7.
// The location matters here too, since key 66 belongs to window 70 only as a local preference and
// is not found in the account location.
uint32_t PrConstFindWindow(uint32_t location, uint32_t key) {
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref) {
        if (g_prefWindowInfo[pref].key == key && g_prefWindowInfo[pref].location == location)
            return pref;
    }
    return ~0u;
}
