/*
 * Keeps the named values that arrive from the server in three tables of the mission context and
 * looks them up by 8-bit name. An incoming UTF-16 name is narrowed into a fixed buffer, then
 * matched by hash and string compare, so a repeated name overwrites its row instead of adding one.
 * Getters search the table on each call and fall back to the caller's default, or to null for
 * texts. Feature toggles are such flags, reached through a fixed table of names.
 */
#include "Kv/Mission/Cli/MsCliConfig.h"

#include "Kv/Mission/Cli/MsCliContext.h"

#include "Base/Os/OsStr.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

struct MsCliFeatureRow {
    const char* name;
    uint32_t defaultValue;
};

// Indexed by the FEATURE_ constants, so the rows must keep that order: FEATURE_GAMEPAD is 1 and
// picks "Gamepad". A default of 0 leaves a toggle off until a nonzero value is stored.
const MsCliFeatureRow s_msCliFeatures[FEATURES] = {
    {"CameraFollowsPlayer", 0},
    {"Gamepad", 0},
    {"MobileHUD", 0},
    {"OnScreenKeyboard", 0},
};

// The hash is compared first and the strings only when it matches, so two names that share a hash
// still stay apart.
template <class T> T* IMsCliConfigFind(TArray<T>& table, const char* name, uint32_t hash) {
    for (T& entry : table)
        if (entry.hash == hash && !StrCmp(entry.name, name))
            return &entry;
    return nullptr;
}

MissionCliConfigText* IMsCliConfigFindText(TArray<MissionCliConfigText*>& table, const char* name,
                                           uint32_t hash) {
    for (MissionCliConfigText* entry : table)
        if (entry->hash == hash && !StrCmp(entry->name, name))
            return entry;
    return nullptr;
}

// Longer names are cut to 127 characters plus the terminator. Clearing the first character leaves
// an empty name should the conversion write nothing.
void IMsCliConfigName(char (&out)[MS_CLI_CONFIG_NAME_CHARS], const char16_t* name) {
    out[0] = 0;
    StrUnicodeToAnsi(out, name, MS_CLI_CONFIG_NAME_CHARS);
    out[MS_CLI_CONFIG_NAME_CHARS - 1] = 0;
}

} // namespace

void IMsCliConfigStore(TArray<MissionCliConfigValue>* table, const char* name, uint32_t value) {
    const uint32_t hash = StrHash(name);
    if (MissionCliConfigValue* entry = IMsCliConfigFind(*table, name, hash)) {
        entry->value = value;
        return;
    }
    // The row needs its own copy of the name, because the callers here pass a stack buffer.
    table->Add({hash, StrDup(name), value});
}

// The rows have no destructors, so the names and the text rows must be freed before the arrays
// forget them.
void IMsCliConfigClear(MissionCliContext* context) {
    for (MissionCliConfigValue& entry : context->configFirst)
        MemFree(entry.name);
    for (MissionCliConfigValue& entry : context->configValues)
        MemFree(entry.name);
    for (MissionCliConfigText* entry : context->configTexts) {
        MemFree(entry->name);
        MemFree(entry);
    }
    context->configFirst.Clear();
    context->configValues.Clear();
    context->configTexts.Clear();
}

uint32_t MissionCliConfigGetValue(const char* name, uint32_t defaultValue) {
    MissionCliContext* context = IMsCliGet();
    const MissionCliConfigValue* entry =
        IMsCliConfigFind(context->configValues, name, StrHash(name));
    return entry ? entry->value : defaultValue;
}

// Both the stored value and the default collapse to 0 or 1: a stored 7 reads as 1, a stored 0 as 0
// even with a default of 1.
uint32_t MissionCliConfigGetFlag(const char* name, uint32_t defaultValue) {
    return MissionCliConfigGetValue(name, defaultValue ? 1 : 0) ? 1 : 0;
}

uint32_t FeatureIsEnabled(uint32_t feature) {
    ASSERT_MSG(feature < FEATURES, "feature < FEATURES");
    return MissionCliConfigGetFlag(s_msCliFeatures[feature].name,
                                   s_msCliFeatures[feature].defaultValue);
}

// Goes to a table of its own, which MissionCliConfigGetValue does not search.
void MissionCliConfigOnFirstValue(const char16_t* name, uint32_t value) {
    char narrow[MS_CLI_CONFIG_NAME_CHARS];
    IMsCliConfigName(narrow, name);
    IMsCliConfigStore(&IMsCliGet()->configFirst, narrow, value);
}

void MissionCliConfigOnValue(const char16_t* name, uint32_t value) {
    char narrow[MS_CLI_CONFIG_NAME_CHARS];
    IMsCliConfigName(narrow, name);
    IMsCliConfigStore(&IMsCliGet()->configValues, narrow, value);
}

void MissionCliConfigOnText(const char16_t* name, const char16_t* text) {
    char narrow[MS_CLI_CONFIG_NAME_CHARS];
    IMsCliConfigName(narrow, name);
    MissionCliContext* context = IMsCliGet();
    const uint32_t hash = StrHash(narrow);
    MissionCliConfigText* entry = IMsCliConfigFindText(context->configTexts, narrow, hash);
    // Each text row is its own allocation, so a pointer from MissionCliConfigGetText stays valid
    // until IMsCliConfigClear, though a resent text overwrites the characters behind it.
    if (!entry) {
        entry = static_cast<MissionCliConfigText*>(MemAlloc(sizeof(MissionCliConfigText)));
        entry->hash = hash;
        entry->name = StrDup(narrow);
        context->configTexts.Add(entry);
    }
    StrCopy(entry->text, text, MS_CLI_CONFIG_TEXT_CHARS);
}

const char16_t* MissionCliConfigGetText(const char* name) {
    MissionCliConfigText* entry =
        IMsCliConfigFindText(IMsCliGet()->configTexts, name, StrHash(name));
    return entry ? entry->text : nullptr;
}
