// Conversions between linear volumes and millibels, and the sound categories: each
// gives its sounds an extra volume, a wet level, a default type and 3-D mode, and a
// limit on how many of them play at once that follows the load factor. Categories
// are made, read and changed on the game thread only.
#pragma once

#include "Base/Rtl/Hash.h"
#include "Base/Services/Profile.h"

#include <cstdint>

// Below 0.01 gives -10000; otherwise 2000 log10(volume) truncated toward zero.
int32_t SndVolumeToMillibels(float volume);
float SndMillibelsToVolume(int32_t millibels);

// Keys the program looks for: the category of sounds that name none, and music's.
constexpr uint32_t SND_CATEGORY_DEFAULT = 0xD2FA8D3F;
constexpr uint32_t SND_CATEGORY_MUSIC = 0x300A2B5B;
// Longest category name; the stored name has room for its terminator too.
constexpr uint32_t SND_CATEGORY_NAME_CHARS = 7;

// The key of a name of up to seven characters: lowercase letters are base-23 digits
// (j and k, q and v, x and z share one), every other character is skipped.
uint32_t SndCategoryKey(const char* name);

class SndCategory : public THashKeyVal<uint32_t> {
public:
    THashLink<SndCategory> m_link;
    int32_t m_volume = 0;  // millibels added to every sound
    int32_t m_effects = 0; // wet level of its 3-D sounds, millibels
    int32_t m_playing = 0;
    int32_t m_maxSounds = 0;
    int32_t m_limit = 0;
    int32_t m_minSounds = 0;
    int32_t m_soundType = 0; // for sounds that arrive with type 0
    int32_t m_3dMode = 0;    // 0 2-D, 1 3-D with range, 2 also movable
    int32_t m_solo = 0;
    int32_t m_mute = 0;
    char m_name[SND_CATEGORY_NAME_CHARS + 1] = {};

    uint32_t GetKey() const { return GetValue(); }
    int32_t GetVolume() const { return m_volume; }
    int32_t GetEffects() const { return m_effects; }
    int32_t GetLimit() const { return m_limit; }
    int32_t GetNumPlaying() const { return m_playing; }
    void AddPlaying() { ++m_playing; }
    void RemovePlaying();
    int32_t GetSoundType() const { return m_soundType; }
    int32_t Get3dMode() const { return m_3dMode; }
    int32_t GetSolo() const { return m_solo; }
    int32_t GetMute() const { return m_mute; }
    const char* GetName() const { return m_name; }
    // From the load factor: 0 when muted or silenced by a solo category.
    void UpdateLimit();
};

// Loads the categories (before SndInit); a null or empty path, or a file that cannot
// be read, leaves the categories made on demand with limits 4, 8 and 12.
void SndLoadCategoryFile(const char16_t* path);
// The categories of a profile already read (each section one category).
void SndLoadCategoryProfile(HProfile profile);
// The category of the key, else the default category (made when absent).
SndCategory* SndCategoryFind(uint32_t key);
// The category of the key, made when absent.
SndCategory* SndCategoryGet(uint32_t key);
// The extra volume of a key's category (the default category's when absent).
int32_t SndCategoryGetVolume(uint32_t key);
void SndCategoryUpdateLimits();
void SndCategoryDestroyAll();
// Whether no category file was given or it could not be loaded.
bool SndCategoryIsFileMissing();
// Whether a loaded category is solo; stays set for the whole run.
bool SndCategoryIsSoloPresent();
// The category file given last, empty when none.
const char16_t* SndCategoryGetFilePath();
// For tests: no categories, no file, no solo.
void SndCategoryTestReset();
