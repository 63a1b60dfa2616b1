// Volume conversions and the sound categories with their file.
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/BlockPool.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndInt.h"

#include <cmath>
#include <new>

namespace {

// Converts between linear volume and millibels and keeps a hash table of categories, keyed by a
// number folded from a short name. Loading a profile turns each accepted section into an entry,
// creating it through SndCategoryGet or overwriting the one with that key. Each entry's sound
// limit then follows the load factor in UpdateLimit, which also reads the shared solo flag. A
// second shared flag records that no file is loaded and gives new entries built-in limits. Entries
// live in a block pool, and pointers to them last until SndCategoryDestroyAll.
constexpr uint32_t SND_UTIL_PATH_CHARS = 260;
// Limits of categories made while no category file is loaded.
constexpr int32_t SND_UTIL_FILELESS_MIN = 4;
constexpr int32_t SND_UTIL_FILELESS_LIMIT = 8;
constexpr int32_t SND_UTIL_FILELESS_MAX = 12;
constexpr uint32_t SND_UTIL_KEY_BASE = 0x30000000;

bool s_utilNoCategoryFile = true;
// Shared by all categories: while set, UpdateLimit gives every category that is not solo a limit
// of 0.
bool s_utilSoloPresent = false;
char16_t s_utilCategoryFile[SND_UTIL_PATH_CHARS];

using SndCategoryTable = THash<SndCategory, THashKeyVal<uint32_t>>;

// Allocated on first use and never destroyed, so the table outlives static destructors at exit.
// The entries are linked through their own m_link.
SndCategoryTable& ISndCategories() {
    static auto& table = *new SndCategoryTable(LinkOffset<SndCategory>(&SndCategory::m_link));
    return table;
}

CBlockPool& ISndCategoryPool() {
    static CBlockPool& pool = *new CBlockPool;
    return pool;
}

// The base-23 digit of a lowercase letter, -1 for any other character.
int32_t ISndCategoryDigit(char c) {
    if (c < 'a' || c > 'z')
        return -1;
    // The subtractions squeeze 26 letters into digits 0..22, so some letters share one: j and k
    // both give 9, q and v give 15, x and z give 21.
    int32_t digit = c - 'a';
    if (c > 'j')
        --digit;
    if (c > 'u')
        --digit;
    if (c > 'y')
        --digit;
    if (c == 'z')
        --digit;
    if (c == 'v')
        digit -= 4;
    return digit;
}

SndCategory* ISndCategoryCreate(uint32_t key) {
    auto* category = new (ISndCategoryPool().Alloc(sizeof(SndCategory))) SndCategory;
    // The key is set before Add because the table files the entry by it.
    category->SetValue(key);
    if (s_utilNoCategoryFile) {
        category->m_minSounds = SND_UTIL_FILELESS_MIN;
        category->m_limit = SND_UTIL_FILELESS_LIMIT;
        category->m_maxSounds = SND_UTIL_FILELESS_MAX;
    }
    ISndCategories().Add(category);
    return category;
}

} // namespace

int32_t SndVolumeToMillibels(float volume) {
    ASSERT_MSG(volume >= 0.0f, "volume >= 0.0f");
    ASSERT_MSG(volume <= 1.0f, "volume <= 1.0f");
    // Cuts off before the logarithm, which would be minus infinity at 0. Above it, 0.5 gives -602
    // (truncated toward zero) and 1.0 gives 0.
    if (volume < 0.01f)
        return SND_MILLIBELS_SILENT;
    int32_t result = int32_t(2000.0 * std::log10(double(volume)));
    ASSERT_MSG(result <= 0, "result <= 0");
    return result;
}

float SndMillibelsToVolume(int32_t millibels) {
    // Inverse of the conversion above: 0 gives 1.0 and -2000 gives 0.1. The result stays above
    // zero for quiet levels; there is no special case for silence.
    return float(std::pow(10.0, double(millibels) / 2000.0));
}

// Different names can share a key: a trailing 'a' adds nothing, so "b" and "ba" match, and
// characters other than lowercase letters are skipped, so "a_b" equals "ab". For "ab" the fold
// reaches 1 at 'b', then 1 * 23 + 0 = 23 at 'a', before the base is added.
uint32_t SndCategoryKey(const char* name) {
    // Characters 0..6, missing ones zero; the highest is folded in first, each
    // step multiplying by 23 only below a letter.
    uint32_t digits[SND_CATEGORY_NAME_CHARS] = {};
    uint32_t radix[SND_CATEGORY_NAME_CHARS] = {};
    bool ended = false;
    for (uint32_t i = 0; i < SND_CATEGORY_NAME_CHARS; ++i) {
        char c = ended ? 0 : name[i];
        ended = ended || !c;
        int32_t digit = ISndCategoryDigit(c);
        digits[i] = digit < 0 ? 0 : uint32_t(digit);
        radix[i] = digit < 0 ? 1 : 23;
    }
    uint32_t key = digits[SND_CATEGORY_NAME_CHARS - 1];
    for (uint32_t i = SND_CATEGORY_NAME_CHARS - 1; i-- > 0;)
        key = key * radix[i] + digits[i];
    // Seven base-23 digits stay below 3404825447, so adding the base still fits in 32 bits.
    return key + SND_UTIL_KEY_BASE;
}

void SndCategory::RemovePlaying() {
    ASSERT_MSG(m_playing, "m_category->GetNumPlaying()");
    --m_playing;
}

void SndCategory::UpdateLimit() {
    if ((s_utilSoloPresent && !m_solo) || m_mute) {
        m_limit = 0;
        return;
    }
    // In double: the file's values may be any 32-bit numbers. The load factor is
    // 0..1, so the target lies between them.
    double target = std::round(double(m_minSounds) + (double(m_maxSounds) - double(m_minSounds)) *
                                                         double(SndGetLoadFactor()));
    // Moves only when the target is more than one sound away, so small load changes don't make the
    // limit flicker. With 4..8 and a limit of 8, a load factor of 0.75 targets 7 and changes
    // nothing, while 0.5 targets 6 and is taken.
    if (std::fabs(target - double(m_limit)) > 1.0)
        m_limit = int32_t(target);
}

void SndLoadCategoryFile(const char16_t* path) {
    // Stored before loading, so SndCategoryGetFilePath reports the path even when the load fails.
    StrCopy(s_utilCategoryFile, path ? path : u"", SND_UTIL_PATH_CHARS);
    s_utilNoCategoryFile = false;
    if (!path || !path[0]) {
        s_utilNoCategoryFile = true;
        return;
    }
    HProfile profile = ProfileCreate();
    if (!ProfileLoad(profile, path)) {
        char16_t* shown = FileMakeDisplayName(path);
        LogMsg(LOG_ERROR, u"Sound: Failed to load category init file %s", shown);
        MemFree(shown);
        s_utilNoCategoryFile = true;
        HandleClose(profile);
        return;
    }
    SndLoadCategoryProfile(profile);
    HandleClose(profile);
}

void SndLoadCategoryProfile(HProfile profile) {
    s_utilNoCategoryFile = false;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const char16_t* section = ProfileEnumSectionNext(sections)) {
        // The length check also protects the fixed name buffer below, which has room for seven
        // characters and the terminator.
        if (StrLen(section) > SND_CATEGORY_NAME_CHARS) {
            LogMsg(LOG_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        int32_t volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
        int32_t effects = ProfileGetInt(profile, section, u"Effects", SND_MILLIBELS_SILENT, 0);
        int32_t minSounds = ProfileGetInt(profile, section, u"MinSounds", 4, 0);
        int32_t maxSounds = ProfileGetInt(profile, section, u"MaxSounds", 8, 0);
        int32_t soundType = ProfileGetInt(profile, section, u"SoundType", 0, 0);
        int32_t mode3d = ProfileGetInt(profile, section, u"3DMode", 0, 0);
        int32_t solo = ProfileGetInt(profile, section, u"Solo", 0, 0);
        int32_t mute = ProfileGetInt(profile, section, u"Mute", 0, 0);

        // Only ASCII letters make the key; anything wider is kept as a skipped '?'.
        char name[SND_CATEGORY_NAME_CHARS + 1] = {};
        for (uint32_t i = 0; section[i]; ++i)
            name[i] = section[i] < 0x80 ? char(section[i]) : '?';
        // Sections whose names fold to the same key land on the same category, and the later one
        // overwrites the earlier.
        SndCategory* category = SndCategoryGet(SndCategoryKey(name));
        category->m_volume = volume;
        category->m_effects = effects;
        category->m_minSounds = minSounds;
        category->m_maxSounds = maxSounds;
        // Starts at the maximum so that UpdateLimit measures its one-sound threshold from there.
        category->m_limit = maxSounds;
        category->m_soundType = soundType;
        category->m_3dMode = mode3d;
        category->m_solo = solo;
        category->m_mute = mute;
        if (solo)
            s_utilSoloPresent = true;
        MemCopy(category->m_name, name, sizeof(name));
        category->UpdateLimit();
    }
    HandleClose(sections);
}

// Adds a category for an unknown key, so the result is a usable entry with either default or file
// values.
SndCategory* SndCategoryGet(uint32_t key) {
    SndCategory* category = ISndCategories().Find(THashKeyVal<uint32_t>(key));
    return category ? category : ISndCategoryCreate(key);
}

// Unlike SndCategoryGet, an unknown key adds no entry of its own; it falls back to the default
// category, which is created if needed.
SndCategory* SndCategoryFind(uint32_t key) {
    SndCategory* category = ISndCategories().Find(THashKeyVal<uint32_t>(key));
    return category ? category : SndCategoryGet(SND_CATEGORY_DEFAULT);
}

int32_t SndCategoryGetVolume(uint32_t key) {
    return SndCategoryFind(key)->GetVolume();
}

void SndCategoryUpdateLimits() {
    SndCategoryTable& table = ISndCategories();
    for (SndCategory* category = table.Head(); category; category = table.Next(category))
        category->UpdateLimit();
}

void SndCategoryDestroyAll() {
    SndCategoryTable& table = ISndCategories();
    // Takes the head afresh each round because the entry is unlinked before its destructor runs
    // and its block returns to the pool.
    while (SndCategory* category = table.Head()) {
        table.Remove(category);
        category->~SndCategory();
        ISndCategoryPool().Free(category);
    }
    ISndCategoryPool().Clear();
}

bool SndCategoryIsFileMissing() {
    return s_utilNoCategoryFile;
}

bool SndCategoryIsSoloPresent() {
    return s_utilSoloPresent;
}

const char16_t* SndCategoryGetFilePath() {
    return s_utilCategoryFile;
}

void SndCategoryTestReset() {
    SndCategoryDestroyAll();
    s_utilNoCategoryFile = true;
    s_utilSoloPresent = false;
    s_utilCategoryFile[0] = 0;
}
