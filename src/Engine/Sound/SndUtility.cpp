// Volume conversions and the sound categories. The category file and the categories
// themselves come with their own module; until then the file's path is only kept and
// every category adds 0 millibels.
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Snd.h"

#include <cmath>

namespace {

constexpr uint32_t SND_UTIL_PATH_CHARS = 260;
bool s_utilNoCategoryFile = true;
char16_t s_utilCategoryFile[SND_UTIL_PATH_CHARS];

} // namespace

int32_t SndVolumeToMillibels(float volume) {
    ASSERT_MSG(volume >= 0.0f, "volume >= 0.0f");
    ASSERT_MSG(volume <= 1.0f, "volume <= 1.0f");
    if (volume < 0.01f)
        return SND_MILLIBELS_SILENT;
    int32_t result = int32_t(2000.0 * std::log10(double(volume)));
    ASSERT_MSG(result <= 0, "result <= 0");
    return result;
}

float SndMillibelsToVolume(int32_t millibels) {
    return float(std::pow(10.0, double(millibels) / 2000.0));
}

void SndFormatName(const char16_t* name, char16_t* dest, uint32_t chars) {
    if (name && ExtractArchiveFileId(name, nullptr))
        StrPrintf(dest, chars, u"%#08x", uint32_t(name[0]) | uint32_t(name[1]) << 16);
    else
        StrCopy(dest, name ? name : u"", chars);
}

void SndLoadCategoryFile(const char16_t* path) {
    s_utilNoCategoryFile = !path || !path[0];
    StrCopy(s_utilCategoryFile, path ? path : u"", SND_UTIL_PATH_CHARS);
}

const char16_t* SndCategoryGetFilePath() {
    return s_utilCategoryFile;
}

bool SndCategoryIsFileMissing() {
    return s_utilNoCategoryFile;
}

int32_t SndCategoryGetVolume(uint32_t) {
    return 0;
}

void SndCategoryUpdateLimits() {}

void SndCategoryDestroyAll() {}
