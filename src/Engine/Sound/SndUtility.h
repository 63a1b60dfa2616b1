// Conversions between linear volumes and millibels, and the sound categories.
#pragma once

#include <cstdint>

// Below 0.01 gives -10000; otherwise 2000 log10(volume) truncated toward zero.
int32_t SndVolumeToMillibels(float volume);
float SndMillibelsToVolume(int32_t millibels);

// A sound name as the log shows it: the path, or an archive file id as "%#08x" of its
// two path units.
void SndFormatName(const char16_t* name, char16_t* dest, uint32_t chars);

// Categories: the extra volume of a key (millibels), the limits recomputed from the
// load factor at every update, all freed at shut-down.
int32_t SndCategoryGetVolume(uint32_t key);
void SndCategoryUpdateLimits();
void SndCategoryDestroyAll();
// Whether no category file was given (or it could not be loaded).
bool SndCategoryIsFileMissing();
// The category file given last, empty when none.
const char16_t* SndCategoryGetFilePath();
