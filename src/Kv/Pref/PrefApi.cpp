// The preference store: current values, change messages and the batched writes per
// location.
#include "Kv/Pref/PrefInt.h"

#include "Base/Os/OsSys.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Kv/AgentView/AvShadow.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Param/Param.h"

namespace {

// The largest value, so that in PrefMarkDirty any real delay is smaller and replaces it.
constexpr uint32_t PREF_NO_FLUSH = 0xFFFFFFFF;
constexpr uint32_t PREF_LOCAL_FILE_ID = 3;
constexpr char16_t PREF_SECTION[] = u"Prefs";

// Milliseconds a location may stay unsaved, by volatility.
constexpr uint32_t s_prefDelay[] = {3000, 30000};

// The stored form of one mapped value, filed under the key from its info row.
struct PrefMapped {
    uint32_t key;
    uint32_t stored;
};

// The whole state of the store apart from the mapped stored forms. It starts as zeros;
// PrefInitialize must run before the public getters may be used.
struct PrefStore {
    bool initialized;
    // Indices into the value table of each preference, not the values themselves.
    uint32_t enums[PREF_ENUMS];
    // Zero is off and any other word is on; setters compare only that.
    uint32_t flags[PREF_FLAGS];
    char16_t strings[PREF_STRINGS][PREF_STRING_CHARS];
    uint32_t values[PREF_VALUES];
    PrefWindow windows[PREF_WINDOWS];
    uint32_t keys[PREF_KEYS];
    // Deadline of the pending flush, in ms after firstDirtyTime.
    uint32_t flushDelay[PREF_LOCATION_COUNT];
    // Has a meaning for the deadline only while the location's pending bit is set.
    uint32_t firstDirtyTime[PREF_LOCATION_COUNT];
    // One bit per location, 1 << location: something has changed since the last flush or reset.
    uint32_t dirtyFlags;
    // Tells PrefMarkDirty whether firstDirtyTime already marks the start of a batch. Set and
    // cleared together with the dirty bit.
    uint32_t pendingFlags;
};
PrefStore s_pref;
// Only mapped values whose stored form differs, sorted by key.
TArray<PrefMapped> s_prefMapped;
PrefTestSeams s_prefSeams;

uint32_t IPrefNow() {
    return s_prefSeams.nowMs ? s_prefSeams.nowMs() : TimeGetMs();
}

// The message lives on the stack, so a receiver that needs it after the call has to copy it.
void IPrefBroadcast(uint32_t msgId, uint32_t pref, uintptr_t word) {
    PrefMsg msg = {pref, word};
    FrameBroadcast(msgId, &msg, nullptr);
}

void IPrefOnFlushTimer(const EventInfo* info, const void* payload);

// All locations share one handler, and the location passed as the parameter tells their timers
// apart. Kill and set must therefore use the same pair.
void IPrefTimerKill(uint32_t location) {
    if (s_prefSeams.timerKill)
        s_prefSeams.timerKill(IPrefOnFlushTimer, location);
    else
        EventTimerKill(IPrefOnFlushTimer, location);
}

void IPrefTimerSet(uint32_t ms, uint32_t location) {
    float seconds = float(ms) / 1000.0f;
    if (s_prefSeams.timerSet)
        s_prefSeams.timerSet(seconds, IPrefOnFlushTimer, location);
    else
        EventTimerSet(seconds, IPrefOnFlushTimer, location);
}

// Ends a batch: no deadline, not dirty, not pending. It leaves the timer alone, so a caller that
// drops changes early has to kill the timer itself.
void IPrefClearLocation(uint32_t location, uint32_t now) {
    s_pref.flushDelay[location] = PREF_NO_FLUSH;
    s_pref.firstDirtyTime[location] = now;
    s_pref.dirtyFlags &= ~(1u << location);
    s_pref.pendingFlags &= ~(1u << location);
}

// Writes the complete set of local preferences into a new profile, not just the changed ones. A
// failed write is logged and not reported to the caller.
void IPrefSaveLocal() {
    HProfile profile = ProfileCreate();
    IPrefFillLocal(profile);
    bool saved;
    if (s_prefSeams.saveLocal) {
        saved = s_prefSeams.saveLocal(profile);
    } else {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(PREF_LOCAL_FILE_ID, path);
        saved = ProfileSave(profile, path);
    }
    if (!saved)
        LogMsg(LOG_ERROR, "Failed to write preferences file to archive.");
    HandleClose(profile);
}

void IPrefFlushLocation(uint32_t location) {
    switch (location) {
    case PREF_LOCATION_ACCT:
    case PREF_LOCATION_CHAR:
        PrDataEncode(location);
        break;
    case PREF_LOCATION_LOCAL:
        IPrefSaveLocal();
        break;
    default:
        ASSERT_NO_VALID_CASE(location);
    }
}

// Writes the location given by the timer's parameter, then ends its batch so that the next change
// starts a new period.
void IPrefOnFlushTimer(const EventInfo*, const void* payload) {
    uint32_t location = static_cast<const EventTimerInfo*>(payload)->param;
    ASSERT_MSG(s_pref.dirtyFlags != 0, "s_dirtyFlags != 0");
    ASSERT_MSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    // Another location may be dirty while this one has nothing to write.
    if (!(s_pref.dirtyFlags & (1u << location)))
        return;
    IPrefFlushLocation(location);
    IPrefClearLocation(location, IPrefNow());
}

// Binary search for the first entry whose key is not below the wanted one. insertAt is set in
// either case; the result is -1 without an exact match. With keys 3, 7, 9, looking for 7 gives 1,
// and looking for 8 gives -1 with insertAt 2.
int32_t IPrefFindMapped(uint32_t key, uint32_t* insertAt) {
    uint32_t lo = 0, hi = s_prefMapped.Count();
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (s_prefMapped[mid].key < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    *insertAt = lo;
    return lo < s_prefMapped.Count() && s_prefMapped[lo].key == key ? int32_t(lo) : -1;
}

// Valid only for a preference with a mapping procedure. The table must not be empty, because
// callers take row 0 as the default.
void IPrefGetMapping(uint32_t pref, const UiPrefMapping** table, uint32_t* count) {
    const PrefValueInfo& info = g_prefValueInfo[pref];
    ASSERT_MSG(info.getMappingProc, "info.getMappingProc");
    info.getMappingProc(pref, table, count);
    ASSERT_MSG(*table, "mappingPtr");
    ASSERT_MSG(*count, "tableSize");
}

void IPrefAssertInit() {
    ASSERT_MSG(s_pref.initialized, "s_initialized");
}

// Unless the string asks for case to count, a text that differs only in case is taken as equal,
// and IPrefSetString then keeps the old spelling.
bool IPrefStringDiffers(uint32_t pref, const char16_t* text) {
    const char16_t* current = s_pref.strings[pref];
    if (g_prefStringInfo[pref].compare & PREF_STRING_COMPARE_CASE)
        return StrCmp(current, text, PREF_STRING_CHARS - 1) != 0;
    return StrCmpI(current, text, PREF_STRING_CHARS - 1) != 0;
}

// Writes the records directly, so no message goes out and nothing becomes dirty.
void IPrefDefaultWindows() {
    for (uint32_t pref = 0; pref < PREF_WINDOWS; ++pref)
        PrefGetDefaultWindow(pref, &s_pref.windows[pref]);
}

void IPrefSetValueDefault(uint32_t pref) {
    const UiPrefMapping* table;
    uint32_t count;
    IPrefGetMapping(pref, &table, &count);
    IPrefSetValue(pref, table[0].internalValue, false);
}

// Defaults go in unmarked, so applying them does not schedule a write. Flags marked as kept hold
// their current word, also across PrefResetAccount.
void IPrefDefaultAccount() {
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        if (info.location == PREF_LOCATION_ACCT && !info.kept)
            IPrefSetFlag(pref, info.defaultWord, false);
    }
    IPrefSetString(PREF_STRING_SLOT_ORDER, u"", false);
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        // Chosen by having a mapping, not by location; row 0 of the mapping is the default.
        if (g_prefValueInfo[pref].getMappingProc)
            IPrefSetValueDefault(pref);
    }
    IPrefSetValue(PREF_VALUE_CLOCK_MODE, 0, false);
    IPrefSetKeys(PREF_KEYS, ConstKeyGetDefaultBindings(), false);
}

// Unlike the account defaults, this resets all flags of the location and has no exception for kept
// ones.
void IPrefDefaultCharacter() {
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        if (info.location == PREF_LOCATION_CHAR)
            IPrefSetFlag(pref, info.defaultWord, false);
    }
}

// Runs only from PrefInitialize, before the local file is read, so these are the values for names
// the file lacks. PrefResetAccount does not come here.
void IPrefDefaultLocal() {
    uint32_t language = OsGetUserLanguage();
    IPrefSetValue(PREF_VALUE_LANGUAGE, language, false);
    IPrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, language, false);
    IPrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 1, false);

    PrefGraphicsDefaults graphics;
    // Asks the first adapter rather than the current device.
    PrefComputeGraphicsDefaults(false, &graphics);
    IPrefSetEnumValue(PREF_ENUM_REFLECTIONS, int32_t(graphics.reflections), false);
    IPrefSetEnumValue(PREF_ENUM_TERRAIN_QUALITY, int32_t(graphics.terrainQuality), false);
    IPrefSetEnumValue(PREF_ENUM_SHADOW_QUALITY, int32_t(graphics.shadowQuality), false);
    IPrefSetFlag(PREF_FLAG_POST_PROCESS, graphics.postProcess, false);
    IPrefSetValue(PREF_VALUE_TEXTURE_LOD, graphics.textureLod, false);

    IPrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, 0, false);
    IPrefSetFlag(PREF_FLAG_VERTICAL_SYNC, 1, false);
    IPrefSetFlag(PREF_FLAG_NO_LOD, 0, false);
    IPrefSetEnumValue(PREF_ENUM_MULTI_SAMPLE, 0, false);
    // The number is a value to look up in the enum's table, not an index; a value the table lacks
    // would select index 0.
    IPrefSetEnumValue(PREF_ENUM_SHADER_QUALITY, 3, false);
    IPrefSetValue(PREF_VALUE_TEX_FILTER_MODE, 0, false);
    IPrefSetEnumValue(PREF_ENUM_UI_SCALE, 0, false);
    IPrefSetEnumValue(PREF_ENUM_FPS_LIMIT, 0, false);
    IPrefSetFlag(PREF_FLAG_WINDOWED_FULLSCREEN, 0, false);

    static const struct {
        uint32_t pref;
        uint32_t value;
    } s_prefLocalValueDefaults[] = {
        {PREF_VALUE_REFRESH, 0},
        {PREF_VALUE_SCREEN_SIZE_X, 1024},
        {PREF_VALUE_SCREEN_SIZE_Y, 768},
        {PREF_VALUE_WINDOW_POS_X, 0},
        {PREF_VALUE_WINDOW_POS_Y, 0},
        {PREF_VALUE_WINDOW_SIZE_X, 1024},
        {PREF_VALUE_WINDOW_SIZE_Y, 768},
    };
    for (const auto& row : s_prefLocalValueDefaults)
        IPrefSetValue(row.pref, row.value, false);
    IPrefSetFlag(PREF_FLAG_WINDOWED, 1, false);

    static const struct {
        uint32_t pref;
        uint32_t value;
    } s_prefLocalMoreDefaults[] = {
        {PREF_VALUE_SCREEN_BORDERLESS, 2},
        {PREF_VALUE_VOL_MASTER, 100},
        {PREF_VALUE_VOL_BACKGROUND, 75},
        {PREF_VALUE_VOL_EFFECT, 75},
        {PREF_VALUE_VOL_MUSIC, 75},
        {PREF_VALUE_VOL_DIALOG, 75},
        {PREF_VALUE_VOL_UI, 75},
        {PREF_VALUE_CAMERA_FOV, 75},
        {PREF_VALUE_CAMERA_ROTATION_SPEED, 100},
        {PREF_VALUE_FLOATER_SCALE, 50},
        {PREF_VALUE_INVENTORY_BAG, 1},
        {PREF_VALUE_CHAT_TAB, 0},
        {PREF_VALUE_CHAT_STATE, 0},
        // Account values that get their defaults only here.
        {PREF_VALUE_DISTRICT_LANGUAGE, 18},
        {PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE, 18},
        {PREF_VALUE_DISTRICT_LANGUAGE_2, 7},
        {PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE_2, 7},
        {PREF_VALUE_SOUND_QUALITY, 2},
    };
    // Each row still passes through the clamp procedure of its preference, if it has one.
    for (const auto& row : s_prefLocalMoreDefaults)
        IPrefSetValue(row.pref, row.value, false);

    static const struct {
        uint32_t pref;
        uint32_t word;
    } s_prefLocalFlagDefaults[] = {
        {PREF_FLAG_SOUND_EAX, 0},
        {PREF_FLAG_SOUND_GLOBAL_FOCUS, 0},
        {PREF_FLAG_SOUND_HARDWARE_3D, 0},
        {PREF_FLAG_SOUND_OPTIMIZE_STEREO, 0},
        {PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1},
        {PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1},
        {PREF_FLAG_MARKETPLACE_DELIST_WARNING, 1},
        {PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING, 1},
        {PREF_FLAG_PLAYER_RESOLUTION, 0},
        {PREF_FLAG_EMAIL_ADDRESS, 1},
    };
    for (const auto& row : s_prefLocalFlagDefaults)
        IPrefSetFlag(row.pref, row.word, false);
    IPrefSetValue(PREF_VALUE_SEALED_SEED, 0, false);
    IPrefSetValue(PREF_VALUE_SEALED_COUNT, 0, false);
    // Covers five flags in a row, 73 to 77.
    for (uint32_t c = 0; c < 5; ++c)
        IPrefSetFlag(PREF_FLAG_SEALED_C0 + c, 1, false);
}

// A file that cannot be loaded is no error here: the defaults set before simply remain.
void IPrefLoadLocal() {
    HProfile profile = ProfileCreate();
    bool loaded;
    if (s_prefSeams.loadLocal) {
        loaded = s_prefSeams.loadLocal(profile);
    } else {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(PREF_LOCAL_FILE_ID, path);
        loaded = ProfileLoad(profile, path);
    }
    if (loaded)
        IPrefApplyLocal(profile);
    HandleClose(profile);
}

} // namespace

// Internal setters.

void IPrefSetFlag(uint32_t pref, uint32_t word, bool mark) {
    ASSERT_MSG(pref < PREF_FLAGS, "pref < arrsize(s_flags)");
    // Compares on or off, not the words: setting 5 over 1 changes nothing, keeps the 1 and sends
    // no message.
    if (!s_pref.flags[pref] == !word)
        return;
    // Stored before the broadcast, so a receiver that queries the flag gets the new word.
    s_pref.flags[pref] = word;
    if (mark)
        PrefMarkDirty(g_prefFlagInfo[pref].location, 0);
    IPrefBroadcast(UI_MSG_PREF_FLAG, pref, word);
}

namespace {
// The agent views' shadows sit below the preferences: their quality is handed down.
void IPrefTellShadowQuality() {
    // Hands down the table value, not the index. PrefGetEnum asserts that the store is
    // initialized, so this must not run earlier.
    AvShadowSetQuality(uint32_t(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY)));
}
} // namespace

void IPrefSetEnumIndex(uint32_t pref, uint32_t index, bool mark) {
    ASSERT_MSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    // Only the local file calls this with outside numbers: an index past the table
    // keeps what the preference had.
    if (index >= g_prefEnumInfo[pref].count) {
        LogMsg(LOG_ERROR, "Pref: enum index out of range (pref: %u, index: %u)", pref, index);
        return;
    }
    if (s_pref.enums[pref] == index)
        return;
    s_pref.enums[pref] = index;
    if (mark)
        PrefMarkDirty(g_prefEnumInfo[pref].location, 0);
    // The message carries the index; receivers that want the value ask PrefGetEnum.
    IPrefBroadcast(UI_MSG_PREF_ENUM, pref, index);
    if (pref == PREF_ENUM_SHADOW_QUALITY)
        IPrefTellShadowQuality();
}

// Looks the value up in the table and sets its index. A value that is not there selects index 0,
// whereas IPrefSetEnumIndex leaves the preference unchanged for a bad index.
void IPrefSetEnumValue(uint32_t pref, int32_t value, bool mark) {
    ASSERT_MSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    const PrefEnumInfo& info = g_prefEnumInfo[pref];
    ASSERT_MSG(info.count, "tableCount");
    uint32_t index = 0;
    for (uint32_t i = 0; i < info.count; ++i) {
        if (info.values[i] == value) {
            index = i;
            break;
        }
    }
    IPrefSetEnumIndex(pref, index, mark);
}

uint32_t IPrefGetEnumIndex(uint32_t pref) {
    ASSERT_MSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    return s_pref.enums[pref];
}

// Strings have no change message, so a new text is only stored and, if asked, marked dirty.
void IPrefSetString(uint32_t pref, const char16_t* text, bool mark) {
    ASSERT_MSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    ASSERT_MSG(text, "string");
    if (!IPrefStringDiffers(pref, text))
        return;
    StrCopy(s_pref.strings[pref], text, PREF_STRING_CHARS);
    if (mark)
        PrefMarkDirty(g_prefStringInfo[pref].location, 0);
}

// Replaces the whole binding table at once; count is there only to check that the caller's table
// has the same size.
void IPrefSetKeys(uint32_t count, const uint32_t* keys, bool mark) {
    ASSERT_MSG(count == PREF_KEYS, "count == KEYS");
    if (!MemCmp(s_pref.keys, keys, sizeof(s_pref.keys)))
        return;
    MemCopy(s_pref.keys, keys, sizeof(s_pref.keys));
    if (mark)
        PrefMarkDirty(PREF_LOCATION_ACCT, 0);
    // The frame layer needs the new bindings whoever changed them, so this does not depend on
    // mark.
    FrameKeyMapSet(PREF_KEYS, s_pref.keys);
}

// A move too small to change the integer form of a coordinate counts as no change and is not
// stored.
void IPrefSetWindow(uint32_t pref, const PrefWindow* window, bool mark) {
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < arrsize(s_windows)");
    if (PrefWindowEqual(&s_pref.windows[pref], window))
        return;
    s_pref.windows[pref] = *window;
    // Volatility 1 allows 30 seconds instead of 3, so a run of window moves can share one write.
    if (mark)
        PrefMarkDirty(g_prefWindowInfo[pref].location, 1);
    // Sends the address of the stored record, so a receiver reads the live record and not a
    // snapshot.
    IPrefBroadcast(UI_MSG_PREF_WINDOW, pref, uintptr_t(&s_pref.windows[pref]));
}

// Does not mark the location dirty; PrefResetWindow is the variant that gets the default written
// back.
void IPrefResetWindow(uint32_t pref) {
    PrefWindow window;
    PrefGetDefaultWindow(pref, &window);
    IPrefSetWindow(pref, &window, false);
}

// Clamps, stores, and for a mapped value keeps s_prefMapped in step. It sends no message:
// PrefSetValue does that, so defaults and loaded values change silently.
void IPrefSetValue(uint32_t pref, uint32_t value, bool mark) {
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = g_prefValueInfo[pref];
    if (info.clampProc)
        value = info.clampProc(pref, value);
    // Compared after clamping, so an out-of-range value that clamps to the current one is no
    // change.
    if (s_pref.values[pref] == value)
        return;
    s_pref.values[pref] = value;
    if (info.getMappingProc) {
        const UiPrefMapping* table;
        uint32_t count;
        IPrefGetMapping(pref, &table, &count);
        uint32_t stored = 0;
        bool found = false;
        for (uint32_t i = 0; i < count && !found; ++i) {
            if (table[i].internalValue == value) {
                stored = table[i].storedValue;
                found = true;
            }
        }
        // A mapped value must be one of the table's internal values, or it would have no stored
        // form.
        ASSERT_MSG(found, "mappingPtr != mappingTerm");
        uint32_t at;
        int32_t entry = IPrefFindMapped(info.key, &at);
        // An entry exists only while the two forms differ. IPrefGetValueStored depends on this,
        // since it takes a missing entry to mean that they are equal.
        if (stored != value) {
            if (entry >= 0) {
                s_prefMapped[uint32_t(entry)].stored = stored;
            } else {
                s_prefMapped.Add(PrefMapped{});
                // Opens the gap from the end downwards so that no entry is overwritten before it
                // has moved. Adding key 7 to 3, 9 gives 3, 9, 9 and then 3, 7, 9, which keeps the
                // order the binary search needs.
                for (uint32_t i = s_prefMapped.Count() - 1; i > at; --i)
                    s_prefMapped[i] = s_prefMapped[i - 1];
                s_prefMapped[at] = {info.key, stored};
            }
        } else if (entry >= 0) {
            // The forms are equal now: close the gap over the old entry and drop the last one, or
            // the outdated stored form would still be returned.
            for (uint32_t i = uint32_t(entry); i + 1 < s_prefMapped.Count(); ++i)
                s_prefMapped[i] = s_prefMapped[i + 1];
            s_prefMapped.Shrink(s_prefMapped.Count() - 1);
        }
    }
    if (mark)
        PrefMarkDirty(info.location, 0);
}

// Returns the form used outside the program: the mapped entry if there is one, or else the current
// value, which is then the same in both forms.
uint32_t IPrefGetValueStored(uint32_t pref) {
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = g_prefValueInfo[pref];
    if (info.getMappingProc) {
        uint32_t at;
        int32_t entry = IPrefFindMapped(info.key, &at);
        if (entry >= 0)
            return s_prefMapped[uint32_t(entry)].stored;
    }
    return s_pref.values[pref];
}

// The way back from IPrefGetValueStored: turns a stored form into the internal value and sets
// that.
void IPrefSetValueStored(uint32_t pref, uint32_t stored, bool mark) {
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    uint32_t value = stored;
    if (g_prefValueInfo[pref].getMappingProc) {
        const UiPrefMapping* table;
        uint32_t count;
        IPrefGetMapping(pref, &table, &count);
        // A stored form the table does not know falls back to row 0, the default, so an unknown
        // number does not reach the assertion in IPrefSetValue as it is.
        value = table[0].internalValue;
        for (uint32_t i = 0; i < count; ++i) {
            if (table[i].storedValue == stored) {
                value = table[i].internalValue;
                break;
            }
        }
    }
    IPrefSetValue(pref, value, mark);
}

// Queries.

int32_t PrefGetEnum(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_ENUMS, "pref < PREF_ENUMS");
    const PrefEnumInfo& info = g_prefEnumInfo[pref];
    uint32_t index = s_pref.enums[pref];
    // An index beyond the table reads as its first value.
    return info.values[index < info.count ? index : 0];
}

uint32_t PrefGetFlag(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_FLAGS, "pref < PREF_FLAGS");
    return s_pref.flags[pref];
}

// Points into the store: the text changes with the next set of this preference, so copy it to keep
// it.
const char16_t* PrefGetString(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_STRINGS, "pref < PREF_STRINGS");
    return s_pref.strings[pref];
}

uint32_t PrefGetValue(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    return s_pref.values[pref];
}

void PrefGetWindow(uint32_t pref, PrefWindow* window) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    *window = s_pref.windows[pref];
}

bool PrefGetWindowVisible(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    return (s_pref.windows[pref].flags & PREF_WINDOW_VISIBLE) != 0;
}

bool PrefIsWindowDefault(uint32_t pref) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefWindow window;
    PrefGetDefaultWindow(pref, &window);
    // Uses the same integer comparison as the setters, so a window off by a small fraction can
    // still count as default.
    return PrefWindowEqual(&s_pref.windows[pref], &window);
}

// Points to the live table of PREF_KEYS entries, not to a copy.
const uint32_t* PrefGetKeys() {
    IPrefAssertInit();
    return s_pref.keys;
}

uint32_t PrefGetChatFilterLevel() {
    IPrefAssertInit();
    int32_t territory = KcApiGetAccountTerritory();
    // These two territories force level 3, whatever the flags say.
    if (territory == 5 || territory == 6)
        return 3;
    if (s_pref.flags[PREF_FLAG_CHAT_FILTER_A])
        return 2;
    // Flag A has already been ruled out here, so it wins if both are set. B alone means 0 and
    // neither means 1.
    return s_pref.flags[PREF_FLAG_CHAT_FILTER_B] ? 0 : 1;
}

// Changes made by the UI.

void PrefSetEnum(uint32_t pref, int32_t value) {
    IPrefAssertInit();
    IPrefSetEnumValue(pref, value, true);
}

void PrefSetFlag(uint32_t pref, uint32_t word) {
    IPrefAssertInit();
    IPrefSetFlag(pref, word, true);
}

// Stores the level as two flags: 2 sets A, 0 sets B, and any other level clears both and reads
// back as 1. Going from 2 to 0 clears A first, so a receiver that acts on that first message sees
// level 1.
void PrefSetChatFilterLevel(uint32_t level) {
    IPrefSetFlag(PREF_FLAG_CHAT_FILTER_A, level == 2, true);
    IPrefSetFlag(PREF_FLAG_CHAT_FILTER_B, level == 0, true);
}

void PrefSetString(uint32_t pref, const char16_t* text) {
    IPrefAssertInit();
    IPrefSetString(pref, text, true);
}

void PrefSetValue(uint32_t pref, uint32_t value) {
    IPrefAssertInit();
    ASSERT_MSG(pref < PREF_VALUES, "pref < PREF_VALUES");
    const PrefValueInfo& info = g_prefValueInfo[pref];
    // A strict value without a clamp procedure has no range to break, so any value
    // stands.
    if ((info.options & PREF_VALUE_STRICT) && info.clampProc) {
        // For strict values a number out of range is an error of the caller, logged and asserted.
        // For the others IPrefSetValue clamps without a word.
        uint32_t clampedValue = info.clampProc(pref, value);
        if (clampedValue != value) {
            LogMsg(LOG_ERROR, "Pref: Client value out of range (pref: %u, value: %u, clamped: %u)",
                   pref, value, clampedValue);
            ASSERT_MSG(clampedValue == value, "clampedValue == clientValue");
        }
    }
    IPrefSetValue(pref, value, true);
    // Sent even if nothing changed, with the value as stored. A control that asked for too much
    // thus learns the clamped value.
    IPrefBroadcast(UI_MSG_PREF_VALUE, pref, s_pref.values[pref]);
}

void PrefSetWindow(uint32_t pref, const PrefWindow* window) {
    IPrefAssertInit();
    IPrefSetWindow(pref, window, true);
}

// Changes just the visible bit in place, so position and size stay as they are.
void PrefSetWindowVisible(uint32_t pref, bool visible) {
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    PrefWindow& window = s_pref.windows[pref];
    // Both sides are reduced to a plain truth value before they are compared. Past this test the
    // bit is known to differ, which is why flipping it below is enough.
    if (!(window.flags & PREF_WINDOW_VISIBLE) == !visible)
        return;
    window.flags ^= PREF_WINDOW_VISIBLE;
    PrefMarkDirty(g_prefWindowInfo[pref].location, 1);
    IPrefBroadcast(UI_MSG_PREF_WINDOW, pref, uintptr_t(&window));
}

void PrefResetWindow(uint32_t pref) {
    IPrefAssertInit();
    PrefWindow window;
    PrefGetDefaultWindow(pref, &window);
    IPrefSetWindow(pref, &window, true);
}

void PrefSetKeys(uint32_t count, const uint32_t* keys) {
    IPrefAssertInit();
    IPrefSetKeys(count, keys, true);
}

// Window records and frame positions.

namespace {

// Record bit and frame position flag, pairwise.
const uint32_t s_prefWindowBits[][2] = {
    {PREF_WINDOW_POSITION, FRAME_ANCHOR_FORM}, {PREF_WINDOW_LEFT, FRAME_ANCHOR_LEFT},
    {PREF_WINDOW_TOP, FRAME_ANCHOR_TOP},       {PREF_WINDOW_RIGHT, FRAME_ANCHOR_RIGHT},
    {PREF_WINDOW_BOTTOM, FRAME_ANCHOR_BOTTOM},
};

} // namespace

// Builds a record from a frame position without storing it. It starts from the current record so
// that bits outside the table, such as visible, survive.
void PrefWindowFromPosition(uint32_t pref, const FramePosition* position, PrefWindow* window) {
    ASSERT_MSG(window, "window");
    ASSERT_MSG(pref < PREF_WINDOWS, "pref < PREF_WINDOWS");
    *window = s_pref.windows[pref];
    for (const auto& bits : s_prefWindowBits) {
        // Each bit is set or cleared, because the copied record may still hold anchors the frame
        // no longer has.
        if (position->flags & bits[1])
            window->flags |= bits[0];
        else
            window->flags &= ~bits[0];
    }
    window->left = position->left;
    window->top = position->top;
    window->right = position->right;
    window->bottom = position->bottom;
}

// The position starts from zero and gets only the anchors in the table; visibility has no
// counterpart there and is left out.
void PrefWindowToPosition(const PrefWindow* window, FramePosition* position) {
    ASSERT_MSG(position, "position");
    *position = {};
    for (const auto& bits : s_prefWindowBits) {
        if (window->flags & bits[0])
            position->flags |= bits[1];
    }
    position->left = window->left;
    position->top = window->top;
    position->right = window->right;
    position->bottom = window->bottom;
}

// Flags must match exactly, coordinates only in their integer form. This decides for the setters
// what counts as a change.
bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b) {
    return a->flags == b->flags && MathFloatToInt(a->left) == MathFloatToInt(b->left) &&
           MathFloatToInt(a->bottom) == MathFloatToInt(b->bottom) &&
           MathFloatToInt(a->right) == MathFloatToInt(b->right) &&
           MathFloatToInt(a->top) == MathFloatToInt(b->top);
}

// Batched writes.

void PrefMarkDirty(uint32_t location, uint32_t volatility) {
    ASSERT_MSG(location < PREF_LOCATION_COUNT, "location < PREF_LOCATION_COUNT");
    ASSERT_MSG(volatility < sizeof(s_prefDelay) / sizeof(s_prefDelay[0]),
               "volatility < arrsize(s_delay)");
    uint32_t now = IPrefNow();
    uint32_t bit = 1u << location;
    uint32_t elapsed = 0;
    if (s_pref.pendingFlags & bit) {
        // Unsigned subtraction, so the result stays right when the millisecond counter wraps
        // between the two readings.
        elapsed = now - s_pref.firstDirtyTime[location];
    } else {
        s_pref.pendingFlags |= bit;
        s_pref.firstDirtyTime[location] = now;
    }
    // The deadline counts from the first change since the last flush; a later change
    // may bring it forward but never push it out, so the timer waits for what is left.
    uint32_t deadline = s_pref.flushDelay[location];
    // Without a batch in progress the deadline is PREF_NO_FLUSH, so the delay of this change is
    // taken. A window move sets 30000; a flag change 1 second later lowers it to 3000.
    if (s_prefDelay[volatility] < deadline)
        deadline = s_prefDelay[volatility];
    // In that case 3000 - 1000 leaves 2 seconds. Had the flag change come after 10 seconds, the
    // deadline would have passed already and the timer would be set to 0.
    uint32_t remaining = elapsed < deadline ? deadline - elapsed : 0;
    // The old timer goes first, so a location has one timer at a time, set for the newest
    // deadline.
    IPrefTimerKill(location);
    IPrefTimerSet(remaining, location);
    s_pref.flushDelay[location] = deadline;
    s_pref.dirtyFlags |= bit;
}

// Life cycle.

void PrefInitialize() {
    // Calling this again changes nothing; only PrefTestReset makes it run anew.
    if (s_pref.initialized)
        return;
    // Set before the defaults, because a change of the shadow quality calls PrefGetEnum, which
    // asserts it.
    s_pref.initialized = true;
    uint32_t now = IPrefNow();
    // Needed before the first PrefMarkDirty: with flushDelay still at zero, the deadline would be
    // 0 and the first change would be written at once.
    for (uint32_t location = 0; location < PREF_LOCATION_COUNT; ++location)
        IPrefClearLocation(location, now);
    IPrefDefaultWindows();
    IPrefDefaultAccount();
    IPrefDefaultCharacter();
    IPrefDefaultLocal();
    // With this parameter the local file is not read, so the defaults set above stay in force.
    if (ParamGetFlag(PARAM_FLAG_PREFRESETLOCAL))
        return;
    IPrefLoadLocal();
}

// Takes the account and the character back to their defaults and drops their unsaved changes. The
// local location keeps its pending write.
void PrefResetAccount() {
    IPrefAssertInit();
    uint32_t now = IPrefNow();
    for (uint32_t location : {PREF_LOCATION_ACCT, PREF_LOCATION_CHAR}) {
        IPrefClearLocation(location, now);
        // A timer left running could fire when nothing is dirty and trip the assertion in
        // IPrefOnFlushTimer.
        IPrefTimerKill(location);
    }
    IPrefDefaultWindows();
    IPrefDefaultAccount();
    IPrefDefaultCharacter();
}

// No data at all is allowed, as zero bytes with a null pointer; data without a size is not.
void PrefLoadAccountData(uint32_t bytes, const void* data) {
    IPrefAssertInit();
    ASSERT_MSG(bytes || !data, "bytes || !data");
    PrDataDecode(PREF_LOCATION_ACCT, bytes, data);
    // Sent again whether or not the bindings changed, whereas IPrefSetKeys passes them on only
    // after a change.
    FrameKeyMapSet(PREF_KEYS, s_pref.keys);
}

void PrefLoadCharacterData(uint32_t bytes, const void* data) {
    IPrefAssertInit();
    ASSERT_MSG(bytes || !data, "bytes || !data");
    PrefWindow& window = s_pref.windows[PREF_WINDOW_CHAR_MAP];
    // Hidden before the character data is decoded. The location is not marked dirty, so hiding it
    // does not cause a write by itself.
    if (window.flags & PREF_WINDOW_VISIBLE) {
        window.flags &= ~PREF_WINDOW_VISIBLE;
        IPrefBroadcast(UI_MSG_PREF_WINDOW, PREF_WINDOW_CHAR_MAP, uintptr_t(&window));
    }
    PrDataDecode(PREF_LOCATION_CHAR, bytes, data);
}

// Writes only the local file, at once and without waiting for the timer; account and character
// changes stay with theirs. The dirty bit and the timer remain, so the timer writes the file once
// more if it still fires.
void PrefFlush() {
    if (s_pref.initialized && (s_pref.dirtyFlags & (1u << PREF_LOCATION_LOCAL)))
        IPrefSaveLocal();
}

void PrefComputeGraphicsDefaults(bool fromDevice, PrefGraphicsDefaults* out) {
    ASSERT_MSG(out, "out");
    if (fromDevice) {
        PrefGraphicsDefaultsFrom(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS),
                                 GrDeviceGetMetric(nullptr, GR_METRIC_COMPAT_VALUE1),
                                 GrDeviceGetMetric(nullptr, GR_METRIC_COMPAT_VALUE2),
                                 GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY), out);
        return;
    }
    // Start at zero, so that defined numbers go on if the adapter query fills in nothing.
    uint32_t caps = 0, videoMemory = 0;
    GrDeviceEnumAdapters(DDI_INTERFACE_CHOOSE, 0, 0, nullptr, &caps, &videoMemory);
    // Without a device there are no compatibility metrics to read, so both are passed as 1.
    PrefGraphicsDefaultsFrom(caps, 1, 1, videoMemory, out);
}

// The local file.

void IPrefApplyLocal(void* profileArg) {
    auto profile = static_cast<HProfile>(profileArg);
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        // The current word is the fallback, so a name missing from the file keeps the default set
        // earlier. The loops below do the same. Nothing is marked dirty, as it has just come from
        // the file.
        if (info.location == PREF_LOCATION_LOCAL)
            IPrefSetFlag(pref, ProfileGetUnsigned(profile, PREF_SECTION, info.name,
                                                  s_pref.flags[pref], 0),
                         false);
    }
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo& info = g_prefEnumInfo[pref];
        // The file holds the index, so changing the order of an enum's table changes the meaning
        // of files already written.
        if (info.location == PREF_LOCATION_LOCAL)
            IPrefSetEnumIndex(pref, ProfileGetUnsigned(profile, PREF_SECTION, info.name,
                                                       s_pref.enums[pref], 0),
                              false);
    }
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = g_prefValueInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            IPrefSetValueStored(pref, ProfileGetUnsigned(profile, PREF_SECTION, info.name,
                                                         IPrefGetValueStored(pref), 0),
                                false);
    }
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = g_prefStringInfo[pref];
        if (info.location != PREF_LOCATION_LOCAL)
            continue;
        // A null result leaves the string as it is, since IPrefSetString must not be given one.
        if (const char16_t* text =
                ProfileGetString(profile, PREF_SECTION, info.name, s_pref.strings[pref], 0))
            IPrefSetString(pref, text, false);
    }
}

void IPrefFillLocal(void* profileArg) {
    auto profile = static_cast<HProfile>(profileArg);
    for (uint32_t pref = 0; pref < PREF_FLAGS; ++pref) {
        const PrefFlagInfo& info = g_prefFlagInfo[pref];
        // Any word that is on is written as 1, in line with the on-or-off comparison in
        // IPrefSetFlag.
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, s_pref.flags[pref] ? 1 : 0, 0);
    }
    for (uint32_t pref = 0; pref < PREF_ENUMS; ++pref) {
        const PrefEnumInfo& info = g_prefEnumInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, s_pref.enums[pref], 0);
    }
    for (uint32_t pref = 0; pref < PREF_VALUES; ++pref) {
        const PrefValueInfo& info = g_prefValueInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetUnsigned(profile, PREF_SECTION, info.name, s_pref.values[pref], 0);
    }
    for (uint32_t pref = 0; pref < PREF_STRINGS; ++pref) {
        const PrefStringInfo& info = g_prefStringInfo[pref];
        if (info.location == PREF_LOCATION_LOCAL)
            ProfileSetString(profile, PREF_SECTION, info.name, s_pref.strings[pref], 0);
    }
}

// Test seams.

void PrefTestSetSeams(const PrefTestSeams* seams) {
    // Copies the struct, so the caller's own need not live on. Null brings back the built-in
    // functions.
    s_prefSeams = seams ? *seams : PrefTestSeams{};
}

// Clears the values and the initialized mark, so PrefInitialize does its full work again. Seams
// stay in place and timers already set are not killed.
void PrefTestReset() {
    s_pref = PrefStore{};
    s_prefMapped.SetCount(0);
}

// Calls the handler directly with a payload made up for the location. As with a real timer, at
// least one location must be dirty.
void PrefTestFireTimer(uint32_t location) {
    EventTimerInfo info = {location, 0, 0};
    IPrefOnFlushTimer(nullptr, &info);
}
