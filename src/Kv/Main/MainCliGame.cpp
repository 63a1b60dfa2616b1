#include "Kv/Main/MainCli.h"

#include "Base/Rtl/File.h"
#include "Engine/Sound/Snd.h"
#include "Kv/Param/Param.h"
#include "Kv/Ui/UiFrameRate.h"

namespace {

// Keyed values of the sound system that pick a mixer output or buffer mode.
constexpr uint32_t MAIN_SND_KEY_ASIO = 805469162;
constexpr uint32_t MAIN_SND_KEY_WINMM = 808525008;
constexpr uint32_t MAIN_SND_KEY_FASTBUF = 1668284175;
constexpr uint32_t MAIN_SND_FILE_CATEGORIES = 175192;
constexpr uint32_t MAIN_SND_FILE_REVERB = 175191;
// Turns per second while the window is not focused.
constexpr uint32_t MAIN_CLI_UNFOCUSED_RATE = 60;

bool s_mainCliFocused;

} // namespace

void MainCliStartSound() {
    // The first option given decides.
    if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
        SndSetDeviceChoice(SND_DEVICE_NONE);
    } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
        SndSetDeviceChoice(SND_DEVICE_SILENT);
    } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
        SndSetDeviceChoice(SND_DEVICE_DIRECT_SOUND);
    } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        SndSetKeyValue(MAIN_SND_KEY_ASIO, 1);
        SndSetDeviceChoice(SND_DEVICE_MIXER);
    } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        SndSetKeyValue(MAIN_SND_KEY_WINMM, 1);
        SndSetDeviceChoice(SND_DEVICE_MIXER);
    } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        SndSetKeyValue(MAIN_SND_KEY_FASTBUF, 1);
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(MAIN_SND_FILE_CATEGORIES, path);
    SndLoadCategoryFile(path);
    MakeArchiveFileIdPath(MAIN_SND_FILE_REVERB, path);
    SndLoadEaxFile(path);
    SndInit(0);
}

bool MainCliIsFocused() {
    return s_mainCliFocused;
}

void MainCliSetFocused(bool focused) {
    if (focused == s_mainCliFocused)
        return;
    s_mainCliFocused = focused;
    SndSetFocus(focused);
    UiSetFrameRateLimit(focused ? 0 : MAIN_CLI_UNFOCUSED_RATE);
}

void MainCliOnFocusGained(const EventInfo*, const void*) {
    MainCliSetFocused(true);
}

void MainCliOnFocusLost(const EventInfo*, const void*) {
    MainCliSetFocused(false);
}

void MainCliOnTick(const EventInfo*, const void*) {
    // A changed limit, display or option takes effect within one turn.
    UiSetFrameRateLimit(s_mainCliFocused ? 0 : MAIN_CLI_UNFOCUSED_RATE);
}
