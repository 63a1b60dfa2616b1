/*
 * Brings the client's user interface up and takes it down again, and offers the small services
 * that screens share. UiInitialize copies the login record into one static state, which the rest
 * of the start-up reads, then sets up device, frames, languages, engine settings and fonts.
 * UiCreateRoot comes after it, makes the top frame and hands that record copy to the pregame
 * procedure. UiShutdown undoes the start-up and wipes the copy, also after a start that failed
 * halfway. The state query and the URL calls hold no screen themselves: they broadcast a message
 * and rely on a frame to answer it.
 */
#include "Kv/Ui/UiApi.h"

#include "Base/Os/OsInput.h"
#include "Base/Os/OsSys.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Amet/Amet.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Sound/Snd.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstSkill.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmPref.h"
#include "Kv/Ui/UiAlert.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiDevice.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/UiRoot.h"
#include "Net/GameLib/GmTerritory.h"

namespace {

constexpr uint32_t UI_API_CURSOR_FILE = 0x01021119;
constexpr uint32_t UI_API_TEXTML_ART_FILE = 0x0102F291;
constexpr uint32_t UI_API_FORMS_FILE = 0x01017A50;
constexpr uint32_t UI_API_EFFECTS_FILE = 0x325AF;
// The shader capabilities the `noshaders` option takes away.
constexpr uint32_t UI_API_SHADER_CAPS = 0xC08000;
// Languages 0..10 are tried when the preferred one is refused.
constexpr uint32_t UI_API_FALLBACK_LANGUAGES = 11;
constexpr uint32_t UI_API_DISTRICT_LANGUAGES = 11;
// Valid territories are 0..6; the international one is negative and has to be handled apart from
// this range.
constexpr int32_t UI_API_TERRITORIES = 7;
constexpr uint32_t UI_API_MISSION_TYPE_INTERNATIONAL = 19;
constexpr uint32_t UI_API_URL_CHARS = 256;
constexpr uint32_t UI_API_SOUND_FLAGS = 0x2042;
constexpr uint32_t UI_API_TEXT_EMPTY = 100298;

// Buttons 0..16 under no modifier, the left trigger and the right trigger.
const uint32_t s_uiApiPadPlain[GAMEPAD_BUTTON_COUNT] = {0,   128, 302, 304, 205, 303, 0,   0,  134,
                                                          0,   0,   183, 301, 202, 306, 203, 305};
const uint32_t s_uiApiPadLeft[GAMEPAD_BUTTON_COUNT] = {0,   167, 166, 165, 164, 136, 161, 0, 0,
                                                         160, 0,   183, 0,   196, 0,   197, 0};
const uint32_t s_uiApiPadRight[GAMEPAD_BUTTON_COUNT] = {0,   171, 170, 169, 168, 139, 140, 0,  0,
                                                          159, 0,   183, 0,   132, 130, 129, 131};

// Indexed by territory 0..6; 5 and 6 share one name text.
const uint32_t s_uiApiTerritoryNames[UI_API_TERRITORIES] = {2576, 2580, 2578, 2581, 2579, 2577, 2577};
constexpr uint32_t UI_API_TERRITORY_NAME_INTERNATIONAL = 2575;

// UiPrefGetValueList hands these three tables out with literal counts (3, 8 and 3), so a value
// added here needs its count changed there.
const uint32_t s_uiApiRarityValues[] = {0, 1, 2};
const uint32_t s_uiApiSortValues[] = {0, 1, 2, 3, 4, 5, 6, 7};
const uint32_t s_uiApiViewValues[] = {0, 1, 2};

// One static instance carries the UI from start to shut-down. The pregame procedure outlives both
// UiShutdown and UiStandInReset, as neither clears it.
struct UiApiState {
    UiStandInState standIn;
    MainLoginRecord record;
    bool haveRecord;
    bool passwordTaken; // by the login
    UiPregameProc pregame;
    // Set once the device, driver error handler, frames and controls are up; UiShutdown skips
    // their teardown while it is false.
    bool framesUp;
    // Tells UiShutdown whether post-processing still has to be stopped.
    bool postProc;
};
UiApiState s_uiApi;

// The record can hold a password, so its bytes are wiped and not just marked as gone. Forgets
// passwordTaken too, so the next login starts afresh.
void UiApiDropRecord() {
    MemWipe(&s_uiApi.record, sizeof(s_uiApi.record));
    s_uiApi.haveRecord = false;
    s_uiApi.passwordTaken = false;
}

// The context ends; UiShutdown runs from its close handler.
bool UiApiFail(HGrDevice device) {
    // Null when no device could be made; a device that was made but did not validate arrives here
    // as well and is closed.
    if (device)
        HandleClose(device);
    UiApiDropRecord();
    EventContextClose();
    return false;
}

// Two lists are asked. A card on the first is refused at each start, because that test comes
// before the stored id is looked at. A card on the second is refused when its id differs from the
// last one stored, so the question returns after a change of cards.
bool UiApiDeviceRefused(HGrDevice device) {
    uint32_t deviceId = GrDeviceGetMetric(device, GR_METRIC_DEVICE_ID);
    uint32_t vendor = GrDeviceGetMetric(device, GR_METRIC_VENDOR_ID);
    if (UiDeviceIsListed(UiDeviceGetAlwaysRefused(), UI_DEVICE_ALWAYS_REFUSED, vendor, deviceId))
        return true;
    if (PrefGetValue(PREF_VALUE_LAST_DEVICE) == deviceId)
        return false;
    // Written before the question: a player who answers once is not asked again.
    PrefSetValue(PREF_VALUE_LAST_DEVICE, deviceId);
    return UiDeviceIsListed(UiDeviceGetRefusedOnce(), UI_DEVICE_REFUSED_ONCE, vendor, deviceId);
}

// The first language accepted wins: the preferred one, then 0, 1, 2 and so on up to 10. Text has a
// last resort after that; audio has none and stays as it was when each try is refused.
void UiApiChooseLanguage(uint32_t preferred, int32_t use) {
    uint32_t reason = 0;
    if (UiLanguageTrySet(preferred, use, &reason))
        return;
    for (uint32_t language = 0; language < UI_API_FALLBACK_LANGUAGES; ++language) {
        if (UiLanguageTrySet(language, use, &reason))
            return;
    }
    // Installations whose territory allows no text language still need one to show
    // anything: the UI languages' default (the OS language, else English).
    if (use == LANGUAGE_USE_TEXT)
        UiLanguageSet(UiLanguageGetDefault(), use);
}

// The start-up half of a pair: UiShutdown resets both the fonts and the text styles registered
// here. The glyph ranges are converted once and shared by the fonts.
void UiApiRegisterFonts() {
    const ConstGlyphRange* glyphs = ConstFontGetGlyphRanges();
    FrameFontRange ranges[CONST_GLYPH_RANGES];
    for (uint32_t i = 0; i < CONST_GLYPH_RANGES; ++i)
        ranges[i] = {glyphs[i].first, glyphs[i].end};
    for (uint32_t index = 0; index < CONST_FONTS; ++index) {
        const ConstFont* font = ConstFontGetData(index);
        FrameFontRegister(font->family, font->weight, font->sizeClass, font->flag,
                          {font->height2, font->height}, CONST_FONT_FILES, font->files, ranges);
    }
    for (uint32_t index = 0; index < CONST_TEXT_STYLES; ++index) {
        const ConstTextStyle* style = ConstTxtStyleGetData(index);
        // Packed as opaque ARGB: red 255, green 128, blue 0 gives 0xFFFF8000.
        uint32_t color = 0xFF000000 | style->red << 16 | style->green << 8 | style->blue;
        FrameTextStyleRegister(style->id, style->font, style->flags, color, style->name);
    }
}

// Returns the caller's own buffer, so the call can stand inside an argument list. The result
// changes when the buffer is used for the next file id.
const char16_t* UiApiFilePath(uint32_t fileId, char16_t* path) {
    MakeArchiveFileIdPath(fileId, path);
    return path;
}

} // namespace

// The order of steps matters: the context exists before anything can fail, the device is current
// before the frames start, and the languages are chosen before their files are registered. The
// record must not be null. A false return has already closed the device and the event context
// through UiApiFail.
bool UiInitialize(const MainLoginRecord* loginRecord) {
    UiApiState& s = s_uiApi;
    ++s.standIn.initializes;
    UiContextCreate();
    MemCopy(&s.record, loginRecord, sizeof(s.record));
    s.haveRecord = true;
    s.passwordTaken = false;
    const MainLoginRecord& record = s.record;

    HGrDevice device = nullptr;
    if (!UiCreateDevice(&device, record.safeVideoMode != 0)) {
        LogMsg(LOG_ERROR, "Ui: no graphics device");
        UiAlertNo3d();
        return UiApiFail(device);
    }
    // The device window went down for the question, so after a "Yes" the device has to validate
    // again before it is used; a "No" skips that test and ends the start.
    if (UiApiDeviceRefused(device)) {
        void* window = GrDeviceGetWindow(device);
        if (!UiAlertAskUnsupported(window) || !GrDeviceValidate(device))
            return UiApiFail(device);
    }

    // Added after the last early return, so a failed start leaves no handler behind; UiShutdown
    // removes it under framesUp.
    EventHandlerAdd(EVENT_DRIVER_ERROR, UiOnDriverError, 0);
    GrDeviceSetCurrent(device);
    // Done before FrameInitialize, so the frames already start on a device without these
    // capabilities.
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, UI_API_SHADER_CAPS);
    FrameInitialize(device);
    CtlStartup();
    // From here on UiShutdown has engine parts to take down.
    s.framesUp = true;

    UiApiChooseLanguage(PrefGetValue(PREF_VALUE_LANGUAGE), LANGUAGE_USE_TEXT);
    // With the match flag audio follows the stored text preference, not the language the fallback
    // may have picked. If 3 is preferred but refused for text and text ends up with 0, audio still
    // tries 3 first.
    uint32_t audio = PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? PrefGetValue(PREF_VALUE_LANGUAGE)
                                                                     : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO);
    UiApiChooseLanguage(audio, LANGUAGE_USE_AUDIO);
    UiLanguageRegisterFiles();

    FrameSetTextSize(PrefGetEnum(PREF_ENUM_UI_SCALE));
    // Needs the device handle, so it comes before the handle is closed; the later metric calls
    // pass null instead.
    SndSetWindow(GrDeviceGetWindow(device));
    // The event loop holds the device from here on.
    HandleClose(device);

    if (ParamGetFlag(PARAM_FLAG_NOUI)) {
        FrameShowUi(0);
        AvHideAgents();
    }

    FrameKeyMapSet(FRAME_KEYS, ConstKeyGetDefaultBindings());
    // Without a "Gamepad" setting the value is 0 and no button map is set.
    if (MissionCliConfigGetValue("Gamepad", 0)) {
        FrameSetGamepadButtonMap(0, GAMEPAD_BUTTON_COUNT, s_uiApiPadPlain);
        FrameSetGamepadButtonMap(GAMEPAD_BUTTON_LEFT_TRIGGER, GAMEPAD_BUTTON_COUNT, s_uiApiPadLeft);
        FrameSetGamepadButtonMap(GAMEPAD_BUTTON_RIGHT_TRIGGER, GAMEPAD_BUTTON_COUNT, s_uiApiPadRight);
    }

    if (record.postProcess) {
        PostProcInitialize();
        s.postProc = true;
    }
    MapSetPref(1, record.reflections);
    MapSetPref(2, record.terrainQuality);
    MapSetPref(3, record.noLod != 0);
    MapApplyPrefs();

    GmCameraSetDefaultFov(float(PrefGetValue(PREF_VALUE_CAMERA_FOV)));
    // The preference is a percentage: 150 becomes a sensitivity of 1.5.
    GmCameraSetSensitivity(float(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED)) / 100.0f);
    AvSetPref(0, record.shadowQuality);

    // The record keeps volumes as percentages, so 80 becomes 0.8. The master volume is a scale
    // over the channels, whose numbers below do not follow the order of the lines.
    SndSetVolumeScaleAll(float(record.volMaster) / 100.0f);
    SndSetVolume(3, float(record.volMusic) / 100.0f);
    SndSetVolume(0, float(record.volBackground) / 100.0f);
    SndSetVolume(1, float(record.volEffect) / 100.0f);
    SndSetVolume(4, float(record.volDialog) / 100.0f);
    SndSetVolume(2, float(record.volUi) / 100.0f);
    SndSetQuality(int32_t(record.soundQuality));
    SndSetStereoOutput(record.soundOptimizeStereo != 0);
    SndSetHardwareAcceleration(record.soundHardware3d != 0);
    SndSetEaxEnabled(record.soundEax != 0);
    SndSetPlayInBackground(record.soundGlobalFocus != 0);

    // Set for windowed and full screen alike, so that a later switch of mode keeps the same
    // texture reduction.
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_REDUCTION, record.textureLod);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_REDUCTION, record.textureLod);
    MdlImpostorInitialize();
    ModelEffectsLoad(UI_API_EFFECTS_FILE, nullptr);

    UiApiRegisterFonts();
    char16_t path[FILE_ID_MAX_PATH];
    CtlTextMlSetBulletImage(UiApiFilePath(UI_API_TEXTML_ART_FILE, path), {16, 16}, {0, 0}, {16, 16},
                            {0, 3});
    FrameLoadForms(UiApiFilePath(UI_API_FORMS_FILE, path));
    return true;
}

// Asking for the state that already holds does nothing, and turning it on without a device is
// ignored. The flag is therefore read back from the post-processing itself and not taken from the
// argument, so UiShutdown stops just what really runs.
void UiSetPostProcess(bool on) {
    if (on && !PostProcIsInitialized() && GrDeviceExists())
        PostProcInitialize();
    else if (!on && PostProcIsInitialized())
        PostProcShutdown();
    s_uiApi.postProc = PostProcIsInitialized();
}

// Also reached after a failed UiInitialize. framesUp is then false, the engine part is skipped,
// and the context and the record copy still go.
void UiShutdown() {
    UiApiState& s = s_uiApi;
    ++s.standIn.shutdowns;
    if (s.framesUp) {
        CtlTextMlSetBulletImage(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
        EventHandlerRemove(EVENT_DRIVER_ERROR, UiOnDriverError);
        SndSetWindow(nullptr);
        // Post-processing and the impostors stop while the frame system is still up.
        if (s.postProc)
            PostProcShutdown();
        s.postProc = false;
        MdlImpostorShutdown();
        FrameShutdown();
        // A later start registers them again.
        FrameFontReset();
        FrameTextStyleReset();
        s.framesUp = false;
    }
    UiContextDestroy();
    UiApiDropRecord();
    LogMsg(LOG_DEBUG, "Ui: shut down");
}

// Needs a UiInitialize that returned true, as it uses the frames started there. With no pregame
// procedure set, or no record, the event loop is told to quit.
void UiCreateRoot() {
    UiApiState& s = s_uiApi;
    ++s.standIn.roots;
    char16_t path[FILE_ID_MAX_PATH];
    FrameSetSystemCursorArt(0, UiApiFilePath(UI_API_CURSOR_FILE, path), {8, 0});
    if (MissionCliConfigGetValue("OnScreenKeyboard", 0))
        CtlEditEnableOnScreenKeyboard(true);
    FrameCreate(0, 0, 0, UiRootFrameProc, nullptr, u"Root");
    FrameApplyForm(FrameGetId(FrameGetRoot()), u"SCREEN");
    // Until the login screen exists the offline road's automatic login stands in for it.
    if (s.pregame && s.haveRecord) {
        // Passes the state's own record, not another copy: a UiWipeLoginPassword during the login
        // clears the very bytes this pointer leads to.
        s.pregame(&s.record);
        return;
    }
    LogMsg(LOG_PERF, "Ui: no screens yet; shutting down");
    EventQuit();
}

// Points into the static state, and those bytes are wiped at shut-down, so fetch it when needed
// instead of keeping it.
const MainLoginRecord* UiGetInitBlock() {
    return s_uiApi.haveRecord ? &s_uiApi.record : nullptr;
}

// The password is tested before the wipe, since afterwards its first character is zero. A second
// call finds it empty and leaves passwordTaken set; a record that came without a password leaves
// it false.
void UiWipeLoginPassword() {
    if (s_uiApi.record.password[0])
        s_uiApi.passwordTaken = true;
    MemWipe(s_uiApi.record.password, sizeof(s_uiApi.record.password));
}

bool UiLoginPasswordTaken() {
    return s_uiApi.passwordTaken;
}

// UiCreateRoot reads this once, so it has to be set before that call.
void UiSetPregameProc(UiPregameProc proc) {
    s_uiApi.pregame = proc;
}

UiPregameProc UiGetPregameProc() {
    return s_uiApi.pregame;
}

// The result is preset, so UI_STATE_NONE comes back when no frame answers.
UiState UiGetState() {
    uint32_t state = UI_STATE_NONE;
    FrameBroadcast(UI_MSG_QUERY_UI_STATE, nullptr, &state);
    return UiState(state);
}

HSound UiSoundPlay(const char16_t* sound, bool flag) {
    return SndPlay(sound, flag ? UI_API_SOUND_FLAGS | SND_FLAG_UNIQUE : UI_API_SOUND_FLAGS);
}

// An image2 of 0 means the skill has no alternate, and the normal icon is used even in the
// alternate-content region.
uint32_t UiSkillGetIcon(uint32_t skill) {
    const ConstSkill* data = ConstSkillGetData(skill);
    if (MissionCliIsAltContentRegion() && data->image2)
        return data->image2;
    return data->icon;
}

// Settles the territory first, because whether a language fits depends on it. Both results come
// from preferences with fallbacks, and an international mission can replace them at the end.
void UiGetMissionDistrictPrefs(uint32_t mission, int32_t* territory, int32_t* language) {
    ASSERT_MSG(mission != CONST_MISSIONS, "MISSIONS != mission");
    ASSERT_MSG(territory, "preferredTerritory");
    ASSERT_MSG(language, "preferredLanguage");
    // This preference holds a territory, in spite of its name. Outside 0..6 the current territory
    // is taken, and if that is out of range too, the account's, with no further check.
    int32_t home = int32_t(PrefGetValue(PREF_VALUE_DISTRICT_LANGUAGE_2));
    uint32_t chosen = PrefGetValue(PREF_VALUE_DISTRICT_LANGUAGE);
    if (home >= UI_API_TERRITORIES || home < 0) {
        home = KcApiGetTerritory();
        if (home >= UI_API_TERRITORIES || home < 0)
            home = KcApiGetAccountTerritory();
    }
    // GmDistrictGetLanguage serves as a test here: a language fits the territory when it comes
    // back unchanged. One that does not fit gives way to the client's district language, and if
    // that does not fit either, to what the lookup returns for it.
    if (chosen >= UI_API_DISTRICT_LANGUAGES || GmDistrictGetLanguage(home, chosen) != chosen) {
        chosen = MissionCliGetDistrictLanguage();
        if (chosen >= UI_API_DISTRICT_LANGUAGES || GmDistrictGetLanguage(home, chosen) != chosen)
            chosen = GmDistrictGetLanguage(home, chosen);
    }
    // Comes last because it overrides the choice above; the language is then looked up again for
    // the new territory.
    if (ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE] == UI_API_MISSION_TYPE_INTERNATIONAL &&
        GmTerritoryCanJoin(KcApiGetAccountTerritory(), GM_TERRITORY_INTERNATIONAL)) {
        home = GM_TERRITORY_INTERNATIONAL;
        chosen = GmDistrictGetLanguage(home, chosen);
    }
    *territory = home;
    *language = int32_t(chosen);
}

uint32_t UiTerritoryGetNameId(int32_t territory) {
    // Tested before the range check, which would turn this negative value into the empty text.
    if (territory == GM_TERRITORY_INTERNATIONAL)
        return UI_API_TERRITORY_NAME_INTERNATIONAL;
    if (territory < 0 || territory >= UI_API_TERRITORIES)
        return UI_API_TEXT_EMPTY;
    return s_uiApiTerritoryNames[territory];
}

bool UiUrlIsWiki(const char* url) {
    ASSERT_MSG(url, "url");
    return StrStr(url, "wiki.") != nullptr;
}

// Turns the id into its address and broadcasts it. The address lies in a local buffer, so a
// receiver that needs it after the broadcast has to copy it.
void UiUrlOpen(uint32_t urlId) {
    ASSERT_MSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERT_MSG(urlId < URL_IDS, "urlId < URL_IDS");
    char url[UI_API_URL_CHARS];
    UrlGet(urlId, UI_API_URL_CHARS, url);
    ASSERT_MSG(url[0], "url[0]");
    FrameBroadcast(UI_MSG_OPEN_URL, url, nullptr);
}

void UiUrlOpenText(const char* url) {
    ASSERT_MSG(url, "url");
    ASSERT_MSG(url[0], "url[0]");
    FrameBroadcast(UI_MSG_OPEN_URL, url, nullptr);
}

// Measures the UTF-8 form first and converts into an array of that size. The array dies on return,
// so the 8-bit address is good for the duration of the broadcast.
void UiUrlOpenWide(const char16_t* url) {
    ASSERT_MSG(url, "url");
    TArray<char> text;
    uint32_t bytes = StrUtf8Bytes(url);
    text.SetCount(bytes, bytes);
    StrToUtf8(text.Ptr(), url, bytes);
    UiUrlOpenText(text.Ptr());
}

// Compares three gaps per axis, with y counted from the bottom. In a parent 800 wide, a frame of
// width 100 at x 10 has gaps 10 (left), 690 (right) and 340 (centre) and gets the left bit. At x
// 350 they are 350, 350 and 0, so it gets no bit, or with noCentre the left one.
uint32_t UiCalcAnchorFlags(const float position[2], const float size[2], const float parentSize[2],
                           bool noCentre) {
    static const uint32_t s_nearBits[2] = {UI_ANCHOR_LEFT, UI_ANCHOR_BOTTOM};
    static const uint32_t s_farBits[2] = {UI_ANCHOR_RIGHT, UI_ANCHOR_TOP};
    uint32_t flags = 0;
    for (int axis = 0; axis < 2; ++axis) {
        float nearGap = position[axis];
        float farGap = parentSize[axis] - (position[axis] + size[axis]);
        float centreGap = position[axis] + size[axis] * 0.5f - parentSize[axis] * 0.5f;
        if (centreGap < 0)
            centreGap = -centreGap;
        // The centre has to be strictly nearer than both edges; on a tie an edge wins.
        if (!noCentre && centreGap < nearGap && centreGap < farGap)
            continue;
        flags |= farGap < nearGap ? s_farBits[axis] : s_nearBits[axis];
    }
    return flags;
}

// The outputs are cleared first, so an unknown preference yields an empty list. The lists handed
// out from here are static tables: read them, don't free them.
void UiPrefGetValueList(uint32_t pref, const uint32_t** values, uint32_t* count) {
    *values = nullptr;
    *count = 0;
    switch (pref) {
    case PREF_VALUE_AUTO_TOURN_PARTY_SORT:
        GmPrefGetValueList(pref, values, count);
        break;
    case PREF_VALUE_SKILL_LIST_FILTER_RARITY:
        *values = s_uiApiRarityValues;
        *count = 3;
        break;
    case PREF_VALUE_SKILL_LIST_SORT_METHOD:
        *values = s_uiApiSortValues;
        *count = 8;
        break;
    case PREF_VALUE_SKILL_LIST_VIEW_MODE:
        *values = s_uiApiViewValues;
        *count = 3;
        break;
    default:
        break;
    }
}

const UiStandInState& UiStandInGet() {
    return s_uiApi.standIn;
}

// Clears the counters and the record but not framesUp or postProc, so it does not replace
// UiShutdown.
void UiStandInReset() {
    UiApiDropRecord();
    s_uiApi.standIn = {};
}
