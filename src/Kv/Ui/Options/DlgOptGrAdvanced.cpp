/*
 * Runs the advanced graphics options panel: it builds the controls from static tables, shows the
 * current settings in them and writes changes back. Values come in from preferences, the agent
 * view, the map and the graphics device through Read, and go out to the same places through Apply.
 * A change to a setting's control leads to Apply, which rewrites most settings each time but
 * touches shader, texture, vsync and gamma only when their bit in m_dirty is set. Children are
 * found by code, so the tables, the layout and the notification handling must agree on those
 * codes. Two exported functions convert between slider steps and 16.16 fixed-point gamma.
 */
#include "Kv/Ui/Options/DlgOptGr.h"

#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Param/Param.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlStat.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiFrameRate.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

constexpr uint32_t DLG_OPT_GR_ADV_TITLE_TEXT = 1349;
constexpr uint32_t DLG_OPT_GR_ADV_HEADER_TEXT = 1366;
constexpr int32_t DLG_OPT_GR_ADV_HEADER_STYLE = 8;
constexpr uint32_t DLG_OPT_GR_ADV_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t DLG_OPT_GR_ADV_CHECK_STYLE = CTL_BTN_STYLE_CHECK;
constexpr uint32_t DLG_OPT_GR_ADV_BUTTON_STYLE = 0x220000;
constexpr uint32_t DLG_OPT_GR_ADV_BUTTON_TEXT = 1367;
constexpr uint32_t DLG_OPT_GR_ADV_INTERFACE_TEXT = 1370;
constexpr uint32_t DLG_OPT_GR_ADV_INTERFACE_NAME_TEXT = 1372;
// The low four bits together. AutoDetect stores this so that the blocks of Apply guarded by a
// dirty bit run as well.
constexpr uint32_t DLG_OPT_GR_ADV_DIRTY_ALL = 0xF;
constexpr float DLG_OPT_GR_ADV_SPACE = 3.0f;

// One choice of a drop list. A text of 0 marks an unused slot: rows with fewer than five choices
// leave the rest zero-filled, and OnCreate skips those.
struct DlgOptGrAdvEntry {
    uint32_t text;
    // Carried by the list item and handed to the engine and the preferences. It is not the item's
    // index: the texture row runs 2, 1, 0, so its first item has value 2.
    uint32_t value;
};
// A label with its drop list. OnCreate, BuildLayout and OnNotify walk the same table, so a new row
// gets its frames, its place in the column and its notifications from here, but Read and Apply
// name each setting and need their own lines.
struct DlgOptGrAdvRow {
    int32_t label;
    const char16_t* labelName;
    int32_t control;
    const char16_t* controlName;
    uint32_t text;
    uint32_t dirty; // bit set by a change; 0: applied at once
    // The shadow row fills all five slots; a longer list needs a larger array.
    DlgOptGrAdvEntry entries[5];
};
// Table order is the order on screen. A row whose dirty value is 0 needs no bit because Apply
// writes its setting on each call.
const DlgOptGrAdvRow s_dlgOptGrAdvRows[] = {
    {1, u"TxtTerrainQlty", DLG_OPT_GR_ADV_TERRAIN, u"CboTerrainQlty", 1388, 0,
     {{1389, 1}, {1390, 2}, {1391, 3}}},
    {2, u"TxtReflectQlty", DLG_OPT_GR_ADV_REFLECTIONS, u"CboReflectQlty", 1383, 0,
     {{1384, 0}, {1385, 1}, {1386, 2}, {1387, 3}}},
    {3, u"TxtTextureQlty", DLG_OPT_GR_ADV_TEXTURE, u"CboTextureQlty", 1406,
     DLG_OPT_GR_ADV_DIRTY_TEXTURE, {{1407, 2}, {1408, 1}, {1409, 0}}},
    {4, u"TxtShadowQlty", DLG_OPT_GR_ADV_SHADOW, u"CboShadowQlty", 1400, 0,
     {{1401, 0}, {1402, 1}, {1403, 2}, {1404, 3}, {100274, 4}}},
    {5, u"TxtShaderQlty", DLG_OPT_GR_ADV_SHADER, u"CboShaderQlty", 44168,
     DLG_OPT_GR_ADV_DIRTY_SHADER, {{44169, 1}, {44170, 2}, {44171, 3}}},
    {6, u"TxtFps", DLG_OPT_GR_ADV_FPS, u"CboFpsLimit", 78865, 0,
     {{1360, 0}, {78866, 1}, {78867, 2}, {78868, 3}}},
};
// Follows the label codes 1 to 6 of the rows. Codes must stay unique among the panel's children,
// since Child looks frames up by them.
constexpr int32_t DLG_OPT_GR_ADV_GAMMA_LABEL = 7;
constexpr uint32_t DLG_OPT_GR_ADV_GAMMA_TEXT = 1368;
// Equals the highest value in the frame rate row, so that a clamped preference still finds an item
// to select.
constexpr uint32_t DLG_OPT_GR_ADV_FPS_LIMIT_MAX = 3;

struct DlgOptGrAdvCheck {
    int32_t code;
    const char16_t* name;
    uint32_t text;
};
// Order here is the order in the column. Of these boxes only vsync sets a dirty bit, and OnNotify
// does that by comparing the code.
const DlgOptGrAdvCheck s_dlgOptGrAdvChecks[] = {
    {DLG_OPT_GR_ADV_FORCE_FILTERING, u"ChkForceFiltering", 73189},
    {DLG_OPT_GR_ADV_POST_PROCESS, u"ChkPostProcess", 1365},
    {DLG_OPT_GR_ADV_VSYNC, u"ChkVsync", 1369},
    {DLG_OPT_GR_ADV_PLAYER_RESOLUTION, u"ChkPlayerResolution", 94122},
    {DLG_OPT_GR_ADV_NO_LOD, u"ChkNoLod", 78869},
};

// Writes the windowed and the fullscreen copy of a metric, so the setting is the same whichever
// mode the device is in or changes to. Apply calls it only when a device is ready.
void IDlgOptGrAdvSetBothModes(uint32_t metric, uint32_t value) {
    GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, metric, value);
    GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, metric, value);
}

// Reads the metric for the mode the device is in now. Without a device the answer is 0, which
// callers can't tell from a stored 0.
uint32_t IDlgOptGrAdvMetric(uint32_t metric) {
    return DlgOptGrDeviceReady() ? GrDeviceGetModeMetric(nullptr, GrDeviceGetMode(nullptr), metric) : 0;
}

// Selects the first item that carries the value. If none does, the selection stays as it was; the
// shader list, for example, has no item for 0.
void IDlgOptGrAdvSelectValue(FrameId list, uint32_t value) {
    for (uint32_t index = 0; index < CtlDropListGetCount(list); ++index) {
        if (CtlDropListGetItemValue(list, index) == value) {
            CtlDropListSelect(list, index);
            return;
        }
    }
}

// An empty selection reads as 0, the same as an item whose value is 0.
uint32_t IDlgOptGrAdvSelectedValue(FrameId list) {
    const uint32_t index = CtlDropListGetSelection(list);
    return index == CTL_DROPLIST_INDEX_NULL ? 0 : CtlDropListGetItemValue(list, index);
}

// The state travels in the pointer argument itself, not in memory it points to.
void IDlgOptGrAdvSetCheck(FrameId box, bool checked) {
    FrameSendMessage(box, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(checked)),
                     nullptr);
}

// Starting from 0 makes the box count as unchecked if the message writes no answer.
bool IDlgOptGrAdvChecked(FrameId box) {
    uintptr_t checked = 0;
    FrameSendMessage(box, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    return checked != 0;
}

struct DlgOptGrAdvanced final : CtlInstance<DlgOptGrAdvanced> {
    // Whether this device can post-process: only then does the panel show or change it.
    bool m_postProcessGate = false;
    // Changes not yet applied. OnNotify adds bits, AutoDetect sets the whole mask, and Apply
    // clears it once everything is written.
    uint32_t m_dirty = 0;

    // Looks the frame up on each call, so the struct keeps no child ids that could go stale.
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void OnCreate(const void*);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void OnNotify(const FrameNotifyMsg& note);
    void Read();
    void Apply();
    void AutoDetect();
    void BuildLayout();
};

// Turning the effects on succeeds whenever a device exists, so a ready device is the
// answer. Trying it (targets of the back buffer's size made and freed, the effect
// bases reset) left the device slower: every later frame of the window cost about
// 3 ms more of this thread's time under Wine.
bool IDlgOptGrAdvProbePostProcess() {
    return PostProcIsInitialized() || DlgOptGrDeviceReady();
}

// The order matters: the gate must be known before Read uses it, and the children must exist
// before Read fills them and BuildLayout asks which of them are there.
void DlgOptGrAdvanced::OnCreate(const void*) {
    const FrameId id = m_frameId;
    FrameSetTitle(id, TextEncodeId(DLG_OPT_GR_ADV_TITLE_TEXT));
    m_postProcessGate = IDlgOptGrAdvProbePostProcess();
    FrameId header = FrameCreate(id, 0, DLG_OPT_GR_ADV_HEADER, CtlTextProc, nullptr, u"TxtHeader");
    FrameSetTextStyle(header, DLG_OPT_GR_ADV_HEADER_STYLE);
    CtlTextSetCodedText(header, TextEncodeId(DLG_OPT_GR_ADV_HEADER_TEXT));
    // Captures the id by value; used for the row labels and for the gamma label, so they share one
    // color.
    auto label = [id](int32_t code, const char16_t* name, uint32_t text) {
        FrameId frame = FrameCreate(id, 0, code, CtlTextProc, nullptr, name);
        FrameSendMessage(frame, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(DLG_OPT_GR_ADV_LABEL_COLOR)), nullptr);
        CtlTextSetCodedText(frame, TextEncodeId(text));
    };
    for (const DlgOptGrAdvRow& row : s_dlgOptGrAdvRows) {
        label(row.label, row.labelName, row.text);
        FrameId list = FrameCreate(id, 0, row.control, UiCtlDropListProc, nullptr, row.controlName);
        for (const DlgOptGrAdvEntry& entry : row.entries) {
            if (entry.text)
                CtlDropListAddItem(list, TextEncodeId(entry.text), entry.value);
        }
    }
    label(DLG_OPT_GR_ADV_GAMMA_LABEL, u"TxtGamma", DLG_OPT_GR_ADV_GAMMA_TEXT);
    // The range counts slider steps, not gamma. DlgOptGrAdvancedGammaFromSlider turns a step into
    // the value the device gets.
    const CtlRangeMsg range = {0, int32_t(DLG_OPT_GR_ADV_GAMMA_MAX)};
    FrameCreate(id, 0, DLG_OPT_GR_ADV_GAMMA, UiCtlSliderProc, &range, u"SliderGamma");
    for (const DlgOptGrAdvCheck& check : s_dlgOptGrAdvChecks) {
        FrameId box = FrameCreate(id, DLG_OPT_GR_ADV_CHECK_STYLE, check.code, UiCtlBtnProc, nullptr,
                                  check.name);
        CtlBtnSetCodedText(box, TextEncodeId(check.text));
    }
    FrameId button = FrameCreate(id, DLG_OPT_GR_ADV_BUTTON_STYLE, DLG_OPT_GR_ADV_AUTO_DETECT,
                                 UiCtlBtnProc, nullptr, u"BtnAutoDetect");
    CtlBtnSetCodedText(button, TextEncodeId(DLG_OPT_GR_ADV_BUTTON_TEXT));
    // Only a ready DX9 device gets this line. BuildLayout tests for the child instead of repeating
    // the condition.
    if (DlgOptGrDeviceReady() && GrDeviceGetInterface(nullptr) == DDI_INTERFACE_DX9) {
        FrameId text = FrameCreate(id, 0, DLG_OPT_GR_ADV_INTERFACE, UiCtlSmallTextProc, nullptr,
                                   u"TxtInterface");
        // The interface name is itself a text id, encoded and inserted into the outer text as a
        // parameter; TEXT_PARAM_END closes the list.
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(DLG_OPT_GR_ADV_INTERFACE_NAME_TEXT)),
            TEXT_PARAM_END};
        CtlTextSetCodedText(text, TextEncodeIdParams(DLG_OPT_GR_ADV_INTERFACE_TEXT, params));
    }
    // A nonzero frame rate parameter locks the list. Read still fills it, so it shows the stored
    // preference.
    if (ParamGetValue(PARAM_VALUE_FPS))
        FrameEnable(Child(DLG_OPT_GR_ADV_FPS), 0);
    Read();
    BuildLayout();
}

// Loads the controls from the live settings, at creation and again on DLG_OPT_GR_ADV_MSG_READ.
// Device metrics come through IDlgOptGrAdvMetric and so show as 0 or unchecked while no device is
// ready.
void DlgOptGrAdvanced::Read() {
    // The preference is signed and may lie outside the list: -1 selects the item for 0, and 7 is
    // cut to 3.
    const int32_t fps = PrefGetEnum(PREF_ENUM_FPS_LIMIT);
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_FPS),
                            fps < 0 ? 0 : std::min(uint32_t(fps), DLG_OPT_GR_ADV_FPS_LIMIT_MAX));
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_SHADER), IDlgOptGrAdvMetric(GR_METRIC_SHADER_QUALITY));
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_SHADOW), AvGetPref(AV_PREF_SHADOW_DETAIL));
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_TERRAIN), MapGetPref(MAP_PREF_TEX_QUALITY));
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_REFLECTIONS), MapGetPref(MAP_PREF_REFLECTIONS));
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_TEXTURE),
                            IDlgOptGrAdvMetric(GR_METRIC_TEXTURE_REDUCTION));
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_FORCE_FILTERING),
                         IDlgOptGrAdvMetric(GR_METRIC_HIGH_QUALITY_FILTER) != 0);
    // Shown as checked only if the gate is open and the effects are running now, whatever the
    // preference says.
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_POST_PROCESS),
                         m_postProcessGate && PostProcIsInitialized());
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_PLAYER_RESOLUTION),
                         PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION) != 0);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_VSYNC), IDlgOptGrAdvMetric(GR_METRIC_VSYNC) != 0);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_NO_LOD), PrefGetFlag(PREF_FLAG_NO_LOD) != 0);
    // Taken from the fullscreen mode even while windowed, unlike the other metrics. With no device
    // it is 0, which DlgOptGrAdvancedSliderFromGamma reads as gamma 1.0, so the slider goes to
    // step 166.
    const uint32_t gamma =
        DlgOptGrDeviceReady() ? GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA) : 0;
    FrameSendMessage(Child(DLG_OPT_GR_ADV_GAMMA), CTL_SLIDER_MSG_SET_VALUE,
                     reinterpret_cast<const void*>(uintptr_t(DlgOptGrAdvancedSliderFromGamma(gamma))),
                     nullptr);
}

// Writes the controls to the engine and to the preferences. Settings without a dirty bit are
// written on each call, even if another control changed. Without a device the metrics are skipped
// but the preferences are still stored.
void DlgOptGrAdvanced::Apply() {
    const bool device = DlgOptGrDeviceReady();
    PrefSetEnum(PREF_ENUM_FPS_LIMIT, int32_t(IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_FPS))));
    UiSetFrameRateLimit(0);
    // Guarded so that changing an unrelated control does not set the shader metric on the device
    // again. Texture, vsync and gamma below follow the same pattern.
    if (m_dirty & DLG_OPT_GR_ADV_DIRTY_SHADER) {
        const uint32_t shader = IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_SHADER));
        if (device)
            IDlgOptGrAdvSetBothModes(GR_METRIC_SHADER_QUALITY, shader);
        PrefSetEnum(PREF_ENUM_SHADER_QUALITY, int32_t(shader));
    }
    const uint32_t shadow = IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_SHADOW));
    AvSetPref(AV_PREF_SHADOW_DETAIL, shadow);
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, int32_t(shadow));
    const uint32_t terrain = IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_TERRAIN));
    MapSetPref(MAP_PREF_TEX_QUALITY, terrain);
    PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, int32_t(terrain));
    const uint32_t reflections = IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_REFLECTIONS));
    MapSetPref(MAP_PREF_REFLECTIONS, reflections);
    PrefSetEnum(PREF_ENUM_REFLECTIONS, int32_t(reflections));
    const bool noLod = IDlgOptGrAdvChecked(Child(DLG_OPT_GR_ADV_NO_LOD));
    MapSetPref(MAP_PREF_HIGH_DETAIL, noLod);
    PrefSetFlag(PREF_FLAG_NO_LOD, noLod);
    if (m_dirty & DLG_OPT_GR_ADV_DIRTY_TEXTURE) {
        const uint32_t texture = IDlgOptGrAdvSelectedValue(Child(DLG_OPT_GR_ADV_TEXTURE));
        if (device)
            IDlgOptGrAdvSetBothModes(GR_METRIC_TEXTURE_REDUCTION, texture);
        PrefSetValue(PREF_VALUE_TEXTURE_LOD, texture);
    }
    const bool filtering = IDlgOptGrAdvChecked(Child(DLG_OPT_GR_ADV_FORCE_FILTERING));
    if (device)
        IDlgOptGrAdvSetBothModes(GR_METRIC_HIGH_QUALITY_FILTER, filtering);
    PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, filtering);
    // With the gate closed the box means nothing, so the stored preference is left untouched.
    if (m_postProcessGate) {
        const bool post = IDlgOptGrAdvChecked(Child(DLG_OPT_GR_ADV_POST_PROCESS));
        UiSetPostProcess(post);
        PrefSetFlag(PREF_FLAG_POST_PROCESS, post);
    }
    // Comes after the MapSetPref calls for terrain, reflections and detail, so that one call
    // covers all three.
    MapApplyPrefs();
    if (m_dirty & DLG_OPT_GR_ADV_DIRTY_VSYNC) {
        const bool vsync = IDlgOptGrAdvChecked(Child(DLG_OPT_GR_ADV_VSYNC));
        if (device)
            IDlgOptGrAdvSetBothModes(GR_METRIC_VSYNC, vsync);
        PrefSetFlag(PREF_FLAG_VERTICAL_SYNC, vsync);
    }
    // The slider reports a step; the device and the preference both get the converted 16.16 value.
    if (m_dirty & DLG_OPT_GR_ADV_DIRTY_GAMMA) {
        uintptr_t position = 0;
        FrameSendMessage(Child(DLG_OPT_GR_ADV_GAMMA), CTL_SLIDER_MSG_GET_VALUE, nullptr, &position);
        const uint32_t gamma = DlgOptGrAdvancedGammaFromSlider(uint32_t(position));
        if (device)
            IDlgOptGrAdvSetBothModes(GR_METRIC_GAMMA, gamma);
        PrefSetValue(PREF_VALUE_FULLSCREEN_GAMMA, gamma);
    }
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION,
                IDlgOptGrAdvChecked(Child(DLG_OPT_GR_ADV_PLAYER_RESOLUTION)));
    // The parent hears of the change only after the settings have been written.
    FrameNotifyParent(m_frameId, DLG_OPT_GR_ADV_NOTIFY_CHANGED, nullptr, nullptr);
    m_dirty = 0;
}

// Puts the computed defaults into the controls and then takes the same path as a user's change.
// The frame rate and shader lists are not set here, so Apply writes back what they already show.
void DlgOptGrAdvanced::AutoDetect() {
    PrefGraphicsDefaults defaults;
    PrefComputeGraphicsDefaults(DlgOptGrDeviceReady(), &defaults);
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_SHADOW), defaults.shadowQuality);
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_TERRAIN), defaults.terrainQuality);
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_REFLECTIONS), defaults.reflections);
    IDlgOptGrAdvSelectValue(Child(DLG_OPT_GR_ADV_TEXTURE), defaults.textureLod);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_FORCE_FILTERING), defaults.forceFiltering != 0);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_POST_PROCESS), defaults.postProcess != 0);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_VSYNC), true);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_PLAYER_RESOLUTION), false);
    IDlgOptGrAdvSetCheck(Child(DLG_OPT_GR_ADV_NO_LOD), false);
    // Sent straight to the slider, so this constant is a step, not a gamma value.
    FrameSendMessage(Child(DLG_OPT_GR_ADV_GAMMA), CTL_SLIDER_MSG_SET_VALUE,
                     reinterpret_cast<const void*>(uintptr_t(DLG_OPT_GR_ADV_GAMMA_AUTO)), nullptr);
    // Setting the controls from code does not mark anything here, so the mask is filled by hand;
    // without it Apply would pass over the new texture, vsync and gamma values.
    m_dirty = DLG_OPT_GR_ADV_DIRTY_ALL;
    Apply();
}

// Routes by child code. Once a code is recognized the method returns, even if the notification is
// of a kind it does not use.
void DlgOptGrAdvanced::OnNotify(const FrameNotifyMsg& note) {
    const int32_t code = note.childCode;
    if (code == DLG_OPT_GR_ADV_AUTO_DETECT) {
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            AutoDetect();
        return;
    }
    if (code == DLG_OPT_GR_ADV_GAMMA) {
        if (note.notifyId == CTL_SLIDER_NOTIFY_CHANGED) {
            m_dirty |= DLG_OPT_GR_ADV_DIRTY_GAMMA;
            Apply();
        }
        return;
    }
    for (const DlgOptGrAdvRow& row : s_dlgOptGrAdvRows) {
        if (row.control == code) {
            if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
                // For a row with dirty value 0 this changes nothing, and Apply still writes the
                // setting.
                m_dirty |= row.dirty;
                Apply();
            }
            return;
        }
    }
    for (const DlgOptGrAdvCheck& check : s_dlgOptGrAdvChecks) {
        if (check.code == code) {
            if (note.notifyId == CTL_BTN_NOTIFY_CHECKED || note.notifyId == CTL_BTN_NOTIFY_UNCHECKED) {
                if (code == DLG_OPT_GR_ADV_VSYNC)
                    m_dirty |= DLG_OPT_GR_ADV_DIRTY_VSYNC;
                Apply();
            }
            return;
        }
    }
}

// A column: the header, the label and control rows, the gamma slider, the checks, the
// auto-detect button and the back end's name.
void DlgOptGrAdvanced::BuildLayout() {
    // Starts from an empty layout, so running this again would not add the frames twice.
    // BeginColumn is matched by End.
    m_layout.Clear();
    m_layout.BeginColumn(3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_ADV_HEADER, 3, 0, 1);
    for (const DlgOptGrAdvRow& row : s_dlgOptGrAdvRows) {
        m_layout.AddSpace(DLG_OPT_GR_ADV_SPACE, 1, 0);
        m_layout.AddFrame(row.label, 3, 0, 1);
        m_layout.AddFrame(row.control, 3, 0, 1);
    }
    m_layout.AddSpace(DLG_OPT_GR_ADV_SPACE, 1, 0);
    m_layout.AddFrame(DLG_OPT_GR_ADV_GAMMA_LABEL, 3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_ADV_GAMMA, 3, 0, 1);
    for (const DlgOptGrAdvCheck& check : s_dlgOptGrAdvChecks) {
        m_layout.AddSpace(DLG_OPT_GR_ADV_SPACE, 1, 0);
        m_layout.AddFrame(check.code, 3, 0, 1);
    }
    m_layout.AddSpace(DLG_OPT_GR_ADV_SPACE, 1, 0);
    m_layout.AddFrame(DLG_OPT_GR_ADV_AUTO_DETECT, 0, 0, 1);
    // The child is missing unless OnCreate found a DX9 device, so it joins the column only when
    // present.
    if (Child(DLG_OPT_GR_ADV_INTERFACE))
        m_layout.AddFrame(DLG_OPT_GR_ADV_INTERFACE, 3, 0, 1);
    m_layout.End();
}

// The type of param depends on the message, so it is cast only under FRAME_MSG_NOTIFY.
void DlgOptGrAdvanced::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        break;
    case DLG_OPT_GR_ADV_MSG_READ:
        Read();
        break;
    default:
        break;
    }
}

} // namespace

// Maps steps 0..1000 evenly onto gamma 0.5..3.5 and returns it as 16.16 fixed point, rounded down.
// Step 0 gives 32768 (0.5), step 500 gives 131072 (2.0) and step 1000 gives 229376 (3.5). Larger
// positions are cut to the maximum first.
uint32_t DlgOptGrAdvancedGammaFromSlider(uint32_t position) {
    const double gamma = double(std::min(position, DLG_OPT_GR_ADV_GAMMA_MAX)) / 1000.0 * 3.0 + 0.5;
    return uint32_t(std::floor(gamma * 65536.0));
}

// Converts the other way, also rounding down: 131072 is 2.0, and (2.0 - 0.5) / 3 * 1000 gives step
// 500. A gamma of 0 stands for no value and is treated as 1.0, which gives step 166.
uint32_t DlgOptGrAdvancedSliderFromGamma(uint32_t gamma) {
    const double value = gamma ? double(gamma) / 65536.0 : 1.0;
    // Kept as a signed double until the clamp, because a gamma below 0.5 gives a negative step
    // that would not fit the unsigned result.
    const double position = std::floor((value - 0.5) / 3.0 * 1000.0);
    // A stored gamma outside 0.5..3.5 shows at the nearer end.
    return position <= 0 ? 0 : position >= DLG_OPT_GR_ADV_GAMMA_MAX ? DLG_OPT_GR_ADV_GAMMA_MAX
                                                                   : uint32_t(position);
}

int DlgOptGrAdvancedFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgOptGrAdvanced::Proc(hdr, param, result);
}
