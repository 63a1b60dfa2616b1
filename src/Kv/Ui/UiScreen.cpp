/*
 * A capture runs in two steps that share the static state below. UiScreenBegin saves the quality
 * settings, raises them and hides what should not show. Once a frame has been drawn that way,
 * UiScreenWrite reads the back buffer, saves it, reports in chat and puts everything back.
 * s_waitComplete is set between the two steps.
 */
#include "Kv/Ui/UiScreen.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Param/Param.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

// What a capture changed, to be put back after the frame.
struct UiScreenSaved {
    uint32_t reflections;
    uint32_t texQuality;
    uint32_t shadowDetail;
    uint32_t texReduction[2]; // full screen, windowed
};

bool s_waitComplete;
// Set only when this capture hid the UI, so a capture that kept it does not call the show
// functions afterwards.
bool s_uiHidden;
// Holds the user's values only while s_waitComplete is set.
UiScreenSaved s_saved;
char16_t* s_testFolder;

// Same order as UiScreenSaved::texReduction, since the loops index both arrays together.
constexpr uint32_t s_uiScreenModes[2] = {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED};

// Each mode keeps its own value: putting the current mode's back into both would change
// the other's.
void IUiScreenSetTexReduction(const uint32_t values[2]) {
    for (uint32_t i = 0; i < 2; ++i)
        GrDeviceSetMetric(nullptr, s_uiScreenModes[i], GR_METRIC_TEXTURE_REDUCTION, values[i]);
}

void IUiScreenShow(uint32_t textId, const char16_t* path) {
    const TextParam params[] = {TextParamText(7, path), TEXT_PARAM_END};
    CommCliShowText(UI_SCREEN_CHAT_CHANNEL, path ? TextEncodeIdParams(textId, params)
                                                 : TextEncodeId(textId));
}

// The BMP form: RGB 888 under the name with ".bmp".
bool IUiScreenSaveBmp(char16_t* path, uint8_t* const* argb, const Coord2u& dims) {
    // Renames in the caller's buffer, so the chat line names the file really written: kv007.jpg
    // becomes kv007.bmp.
    PathRenameExtension(path, path, u".bmp", MAX_PATH);
    uint8_t** rgb = GrImageAllocate(GR_FORMAT_RGB_888, dims, 1, nullptr);
    GrImageBlt(rgb, nullptr, GR_FORMAT_RGB_888, nullptr, argb, nullptr, GR_FORMAT_ARGB_8888,
               nullptr, dims, 1, 0, nullptr);
    const bool saved = GrImageSaveToFile(path, rgb, nullptr, GR_FORMAT_RGB_888, dims, 1) != 0;
    GrImageFree(rgb);
    return saved;
}

void IUiScreenWriteFile() {
    const Coord2u dims = {GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CX),
                          GrDeviceGetMetric(nullptr, GR_METRIC_BACK_BUFFER_CY)};
    // With no back buffer size there is nothing to read; UiScreenWrite still restores the settings
    // after this return.
    if (!dims.x || !dims.y)
        return;
    char16_t path[MAX_PATH];
    if (!UiScreenGetFileName(MAX_PATH, path)) {
        IUiScreenShow(UI_SCREEN_TEXT_FAILED, nullptr);
        return;
    }
    uint8_t** argb = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    GrDeviceReadBackBuffer(nullptr, GR_FORMAT_ARGB_8888, dims, argb[0]);
    // With the flag set the JPEG attempt is skipped and saved stays false, which leads to the BMP
    // branch just as a failed JPEG does.
    bool saved = !ParamGetFlag(PARAM_FLAG_BMP) &&
                 GrImageSaveToFile(path, argb, nullptr, GR_FORMAT_XRGB_8888, dims, 1);
    if (!saved)
        saved = IUiScreenSaveBmp(path, argb, dims);
    GrImageFree(argb);
    if (saved)
        IUiScreenShow(UI_SCREEN_TEXT_WRITTEN, path);
}

} // namespace

// The chat dumps number their files by the same rule.
uint32_t UiScreenPickNumber(const char16_t* const* names, uint32_t count) {
    return ChatLogDumpPickNumber(names, count);
}

// Pads to three digits: 7 gives kv007.jpg.
void UiScreenFormatName(uint32_t number, char16_t name[16]) {
    StrPrintf(name, 16, u"kv%03u.jpg", number);
}

void UiScreenBegin(bool keepUi) {
    // A second begin would save the raised values as if they were the user's, and the write would
    // then restore those.
    if (s_waitComplete)
        return;
    s_uiHidden = !keepUi;
    if (s_uiHidden) {
        FrameShowUi(0);
        AvHideAgents();
    }
    FrameShowCursor(false);
    ModelDisableImpostors(true);
    // Has to be read before the sets below overwrite the values.
    s_saved = {MapGetPref(MAP_PREF_REFLECTIONS), MapGetPref(MAP_PREF_TEX_QUALITY),
               AvGetPref(AV_PREF_SHADOW_DETAIL), {}};
    for (uint32_t i = 0; i < 2; ++i)
        s_saved.texReduction[i] =
            GrDeviceGetModeMetric(nullptr, s_uiScreenModes[i], GR_METRIC_TEXTURE_REDUCTION);
    MapSetPref(MAP_PREF_TEX_QUALITY, UI_SCREEN_QUALITY);
    MapSetPref(MAP_PREF_REFLECTIONS, UI_SCREEN_QUALITY);
    // Never lowers the user's choice: a saved 1 becomes 3, a saved 4 stays 4. The two map settings
    // go to 3 regardless.
    AvSetPref(AV_PREF_SHADOW_DETAIL, std::max(s_saved.shadowDetail, UI_SCREEN_QUALITY));
    const uint32_t finest[2] = {};
    IUiScreenSetTexReduction(finest);
    MapApplyPrefs();
    s_waitComplete = true;
}

void UiScreenWrite() {
    ASSERT_MSG(s_waitComplete, "s_waitComplete");
    // Comes before any restoring, while the back buffer still holds the captured frame.
    IUiScreenWriteFile();
    if (s_uiHidden) {
        FrameShowUi(1);
        AvShowAgents();
        s_uiHidden = false;
    }
    FrameShowCursor(true);
    ModelDisableImpostors(false);
    MapSetPref(MAP_PREF_REFLECTIONS, s_saved.reflections);
    MapSetPref(MAP_PREF_TEX_QUALITY, s_saved.texQuality);
    AvSetPref(AV_PREF_SHADOW_DETAIL, s_saved.shadowDetail);
    IUiScreenSetTexReduction(s_saved.texReduction);
    MapApplyPrefs();
    // Cleared last; from here UiScreenBegin accepts a new capture.
    s_waitComplete = false;
}

bool UiScreenIsWaiting() {
    return s_waitComplete;
}

void UiScreenTestSetFolder(const char16_t* folder) {
    MemFree(s_testFolder);
    // Keeps its own duplicate, so the caller's string need not outlive the call.
    s_testFolder = folder ? StrDup(folder) : nullptr;
}

const char16_t* IUiScreenTestFolder() {
    return s_testFolder;
}
