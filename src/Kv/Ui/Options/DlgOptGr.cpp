/*
 * Moves the player's display choices from drop lists to the device and preferences, and reads
 * device settings back into the lists. Creation builds a table of modes whose index doubles as the
 * resolution list's entry number; Sync then selects what the device reports and Remember keeps
 * those selections as the fallback. A choice in the resolution, refresh or multisampling list goes
 * through OnNotify to ApplyChange, which lets Apply write the settings and acts on the returned
 * flags: go back, ask, or remember. The quality slider instead writes a whole preset from a table
 * and tells the Advanced panel to read again.
 */
#include "Kv/Ui/Options/DlgOptGr.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrPost.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiAlert.h"
#include "Kv/Ui/UiApi.h"

#include <algorithm>

namespace {

using Ui::CLayout;

constexpr uint32_t DLG_OPT_GR_HEADER_TEXT = 1349;
constexpr int32_t DLG_OPT_GR_HEADER_STYLE = 8;
constexpr uint32_t DLG_OPT_GR_FULLSCREEN_TEXT = 1352;
constexpr uint32_t DLG_OPT_GR_RATE_TEXT = 1354;
constexpr uint32_t DLG_OPT_GR_RATE_DEFAULT_TEXT = 1355;
constexpr uint32_t DLG_OPT_GR_FAILURE_TEXT = 1356;
constexpr uint32_t DLG_OPT_GR_FAILURE_BUTTON_TEXT = 23;
constexpr uint32_t DLG_OPT_GR_CONFIRM_TEXT = 1373;
constexpr uint32_t DLG_OPT_GR_KEEP_TEXT = 30;
constexpr uint32_t DLG_OPT_GR_REVERT_TEXT = 1374;
constexpr uint32_t DLG_OPT_GR_NOTIFY_KEEP = DLG_MSG_NOTIFY_BTN6;
constexpr uint32_t DLG_OPT_GR_NOTIFY_REVERT = DLG_MSG_NOTIFY_BTN4; // the timeout's too
// The expired timeout and the revert button must share one id, because OnNotify handles both in a
// single branch.
static_assert(DLG_OPT_GR_NOTIFY_KEEP == 11 && DLG_OPT_GR_NOTIFY_REVERT == DLG_TIMEOUT_NOTIFY_EXPIRED);
constexpr uint32_t DLG_OPT_GR_RELAYOUT_TIMER = 0;
// The device's multisampling changed when the second word is 3.
constexpr uint32_t DLG_OPT_GR_BROADCAST_MULTI_SAMPLE = 3;
// Modes below these three limits are not offered. The width and height limits also decide in
// SyncScale whether the text size can be chosen.
constexpr uint32_t DLG_OPT_GR_MIN_COLOR_BITS = 24;
constexpr uint32_t DLG_OPT_GR_MIN_WIDTH = 800;
constexpr uint32_t DLG_OPT_GR_MIN_HEIGHT = 600;
constexpr uint32_t DLG_OPT_GR_REFRESH_CHUNK = 64;
// Size of m_multiSampleEntry, so it must stay above the largest level in s_dlgOptGrMultiSamples.
constexpr uint32_t DLG_OPT_GR_MULTI_SAMPLE_LEVELS = 5;
constexpr float DLG_OPT_GR_LEFT_COLUMN = 300.0f;
constexpr float DLG_OPT_GR_SPACE = 3.0f;
constexpr float DLG_OPT_GR_SMALL_SPACE = 1.0f;

// Indexed by window style. The position is also the value written to the device's window style
// metric and to the borderless preference, so reordering the texts changes what an entry does.
const uint32_t s_dlgOptGrWindowedTexts[] = {1351, 78864, 100267};

struct DlgOptGrMultiSample {
    uint32_t level;
    // Bit of the device's capability word that must be set for the level to be offered; 0 means it
    // needs none.
    uint32_t capBit;
    uint32_t text;
};
const DlgOptGrMultiSample s_dlgOptGrMultiSamples[] = {
    {0, 0, 1360}, {1, 0x400, 1361}, {2, 0x800, 1362}, {3, 0x1000, 1363}, {4, 0x2000, 100268},
};

struct DlgOptGrScale {
    uint32_t text;
    int32_t size;
};
// In the order of the scale list: OnNotify uses the selected entry directly as an index here. The
// first row is also what SyncScale shows when the list is disabled or the current size matches no
// row.
const DlgOptGrScale s_dlgOptGrScales[] = {{1397, -1}, {1396, 0}, {1398, 1}, {1399, 2}};

struct DlgOptGrLabel {
    int32_t code;
    const char16_t* name;
    uint32_t text;
    uint32_t style;
};
const DlgOptGrLabel s_dlgOptGrLabels[] = {
    {DLG_OPT_GR_TXT_RESOLUTION, u"TxtResolution", 1350, 0},
    {DLG_OPT_GR_TXT_REFRESH, u"TxtRefresh", 1353, 0},
    {DLG_OPT_GR_TXT_MULTI_SAMPLE, u"TxtMultiSample", 1364, 0},
    {DLG_OPT_GR_TXT_SCALE, u"TxtScale", 1395, 0},
    {DLG_OPT_GR_TXT_QUALITY, u"TxtQualityLabel", 1357, 0},
    {DLG_OPT_GR_TXT_QUALITY_LOW, u"TxtQualityLow", 1358, 0},
    {DLG_OPT_GR_TXT_QUALITY_HIGH, u"TxtQualityHigh", 1359, CTLTEXT_STYLE_RIGHT},
};

// One column of the quality slider's table.
struct DlgOptGrQuality {
    uint32_t terrain;      // c: terrain texture and shader quality
    uint32_t shadow;       // b: shadow detail; reflections are b - 1
    bool forceFiltering;
    uint32_t textureDetail;
    bool postProcess;
    bool playerResolution;
};
// Indexed by slider position. IDlgOptGrReadQuality works the position out again from these values,
// so the two must change together. The shadow column must stay at 1 or more, since SetQuality
// subtracts 1 from it in unsigned arithmetic.
const DlgOptGrQuality s_dlgOptGrQualities[DLG_OPT_GR_QUALITY_MAX + 1] = {
    {1, 1, false, 1, false, false},
    {2, 2, false, 0, false, false},
    {3, 3, false, 0, true, false},
    {3, 4, true, 0, true, true},
};

// One entry of the resolution list. Windowed entries are told apart by style and have a size of 0
// x 0; full-screen entries are told apart by size and have style 0.
struct DlgOptGrResolution {
    uint32_t mode;
    uint32_t style;
    uint32_t width, height;
    // Start of this entry's slice of m_refreshRates. The slice holds at least the default rate, so
    // refreshCount is never 0.
    uint32_t firstRefresh;
    uint32_t refreshCount;
};

// A full-screen size and its rates while the modes are read.
struct DlgOptGrModeGroup {
    uint32_t width, height;
    uint32_t first, count; // in the group rates
};

void (*s_dlgOptGrTestNoRevert)();

// The notification carries a number in the pointer itself, such as a list entry or slider
// position; it is converted and not dereferenced.
uint32_t IDlgOptGrWord(const void* data) {
    return uint32_t(reinterpret_cast<uintptr_t>(data));
}

uint32_t IDlgOptGrModeMetric(uint32_t mode, uint32_t metric) {
    return GrDeviceGetModeMetric(nullptr, mode, metric);
}

void IDlgOptGrSetSlider(FrameId slider, uint32_t value) {
    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<const void*>(uintptr_t(value)),
                     nullptr);
}

// Last resort when even the remembered selections are refused: there is no further setting to fall
// back to, so the program is told to quit after the alert.
void IDlgOptGrNoRevert() {
    if (s_dlgOptGrTestNoRevert) {
        s_dlgOptGrTestNoRevert();
        return;
    }
    UiAlertNoRevert();
    EventQuit();
}

struct DlgOptGr final : CtlInstance<DlgOptGr> {
    // Same order as the items of the resolution list, so a selection indexes it directly. It is
    // filled once, in OnCreate, which keeps the saved selections valid for the life of the page.
    TArray<DlgOptGrResolution> m_resolutions;
    // The rates of all entries one after another; each resolution refers to its part by start and
    // count.
    TArray<uint32_t> m_refreshRates{DLG_OPT_GR_REFRESH_CHUNK};
    // List entry of each multisampling level. Levels the device lacks keep 0 and so lead to the
    // first entry.
    uint32_t m_multiSampleEntry[DLG_OPT_GR_MULTI_SAMPLE_LEVELS] = {};
    // Set from the first size notification until the layout is rebuilt, so that a burst of them
    // starts one timer.
    bool m_relayoutPending = false;
    // The selections to go back to.
    uint32_t m_savedResolution = 0;
    // An entry of the refresh list as filled for m_savedResolution; it means nothing for another
    // resolution.
    uint32_t m_savedRefresh = 0;
    uint32_t m_savedMultiSample = 0;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void OnCreate(const void*);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void OnNotify(const FrameNotifyMsg& note);
    void BuildResolutions();
    void FillRefresh(uint32_t entry);
    void Sync();
    void SyncMultiSample();
    void SyncScale();
    void Remember();
    uint32_t Apply();
    void ApplyChange();
    void Revert();
    void SetQuality(uint32_t quality);
    void BuildLayout();
};

// Fills both tables: first the windowed styles, then the full-screen sizes in ascending order.
// Without a ready device only the windowed styles remain.
void DlgOptGr::BuildResolutions() {
    m_resolutions.Clear();
    m_refreshRates.Clear();
    for (uint32_t style = 0; style < std::size(s_dlgOptGrWindowedTexts); ++style) {
        // A windowed entry gets a slice with the single rate 0, so FillRefresh can treat both
        // kinds of entry alike.
        m_resolutions.Add({GR_MODE_WINDOWED, style, 0, 0, m_refreshRates.Count(), 1});
        m_refreshRates.Add(0);
    }
    if (!DlgOptGrDeviceReady())
        return;
    // The taken modes by size; then each size's rates, the default rate first.
    TArray<DlgOptGrModeGroup> groups;
    // The size is kept as an index into groups, because the adapter may list the rates of one size
    // in scattered places.
    TArray<Coord2u> modes; // {size index, rate}
    const uint32_t interfaceId = GrDeviceGetInterface(nullptr);
    // A back end that never ends the list stops at the bound.
    for (uint32_t index = 0; index < DLG_OPT_GR_MODES_MAX; ++index) {
        uint32_t width = 0, height = 0, bits = 0, rate = 0;
        if (!GrDeviceEnumModes(interfaceId, 0, index, &width, &height, &bits, &rate))
            break;
        if (bits < DLG_OPT_GR_MIN_COLOR_BITS || width < DLG_OPT_GR_MIN_WIDTH ||
            height < DLG_OPT_GR_MIN_HEIGHT)
            continue;
        // Linear search for the size; ending at Count() means it is new, and the group added next
        // then gets exactly this index.
        uint32_t group = 0;
        while (group < groups.Count() &&
               (groups[group].width != width || groups[group].height != height))
            ++group;
        if (group == groups.Count())
            groups.Add({width, height, 0, 0});
        modes.Add({group, rate});
    }
    for (uint32_t group = 0; group < groups.Count(); ++group) {
        TArray<uint32_t> list;
        // 0 stands for the default rate. Being the smallest unsigned value it stays first after
        // the sort: reported rates 75, 60, 60 become 0, 60, 75.
        list.Add(0);
        for (const Coord2u& mode : modes) {
            // The same rate at another colour depth is one entry.
            if (mode.x == group && std::find(list.begin(), list.end(), mode.y) == list.end())
                list.Add(mode.y);
        }
        std::sort(list.begin(), list.end());
        groups[group].first = m_refreshRates.Count();
        groups[group].count = list.Count();
        m_refreshRates.Add(list.Ptr(), list.Count());
    }
    // Sorting starts behind the windowed entries, whose positions must keep matching their styles.
    // The refresh slices survive the sort because each record carries its own start and count.
    const uint32_t firstFull = m_resolutions.Count();
    for (const DlgOptGrModeGroup& group : groups)
        m_resolutions.Add({GR_MODE_FULLSCREEN, 0, group.width, group.height, group.first, group.count});
    std::sort(m_resolutions.begin() + firstFull, m_resolutions.end(),
              [](const DlgOptGrResolution& a, const DlgOptGrResolution& b) {
                  return a.width != b.width ? a.width < b.width : a.height < b.height;
              });
}

// The order matters: the lists must exist and be filled before Sync selects in them, Sync fills
// the refresh list, and Remember can only then store valid selections as the first fallback.
void DlgOptGr::OnCreate(const void*) {
    const FrameId id = m_frameId;
    FrameId header = FrameCreate(id, 0, DLG_OPT_GR_HEADER, CtlTextProc, nullptr, u"TxtHeader");
    FrameSetTextStyle(header, DLG_OPT_GR_HEADER_STYLE);
    CtlTextSetCodedText(header, TextEncodeId(DLG_OPT_GR_HEADER_TEXT));
    for (const DlgOptGrLabel& label : s_dlgOptGrLabels) {
        FrameId frame = FrameCreate(id, label.style, label.code, CtlTextProc, nullptr, label.name);
        CtlTextSetCodedText(frame, TextEncodeId(label.text));
    }
    FrameId resolution = FrameCreate(id, 0, DLG_OPT_GR_RESOLUTION, UiCtlDropListProc, nullptr,
                                     u"DropResolution");
    FrameCreate(id, 0, DLG_OPT_GR_REFRESH, UiCtlDropListProc, nullptr, u"DropRefresh");
    FrameId multiSample = FrameCreate(id, 0, DLG_OPT_GR_MULTI_SAMPLE, UiCtlDropListProc, nullptr,
                                      u"DropMultiSample");
    FrameId scale = FrameCreate(id, 0, DLG_OPT_GR_SCALE, UiCtlDropListProc, nullptr, u"DropScale");
    const CtlRangeMsg range = {0, int32_t(DLG_OPT_GR_QUALITY_MAX)};
    FrameCreate(id, 0, DLG_OPT_GR_QUALITY, UiCtlSliderProc, &range, u"SliderQuality");

    BuildResolutions();
    for (const DlgOptGrResolution& res : m_resolutions) {
        if (res.mode == GR_MODE_WINDOWED) {
            CtlDropListAddItem(resolution, TextEncodeId(s_dlgOptGrWindowedTexts[res.style]), res.style);
            continue;
        }
        char16_t size[32];
        // Two numbers of up to ten digits, the separator and the terminator need 24 characters, so
        // 32 are enough.
        StrPrintf(size, 32, u"%u x %u", res.width, res.height);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, size), TEXT_PARAM_END};
        // The item's value is the width alone and therefore not unique: 1280 x 720 and 1280 x 1024
        // would share it. Apply goes by the entry number instead.
        CtlDropListAddItem(resolution, TextEncodeIdParams(DLG_OPT_GR_FULLSCREEN_TEXT, params),
                           res.width);
    }
    // Without a ready device no capability is assumed, which leaves the one row that needs no bit.
    const uint32_t caps = DlgOptGrDeviceReady() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    for (const DlgOptGrMultiSample& row : s_dlgOptGrMultiSamples) {
        if (row.capBit && !(caps & row.capBit))
            continue;
        // The count before adding is the new item's entry number. If the device has bits 0x400 and
        // 0x1000 but not 0x800, levels 0, 1 and 3 get entries 0, 1 and 2, and level 2 stays at 0.
        m_multiSampleEntry[row.level] = CtlDropListGetCount(multiSample);
        CtlDropListAddItem(multiSample, TextEncodeId(row.text), row.level);
    }
    for (const DlgOptGrScale& row : s_dlgOptGrScales)
        CtlDropListAddItem(scale, TextEncodeId(row.text), uint32_t(row.size));

    FrameCreate(id, 0, DLG_OPT_GR_ADVANCED, DlgOptGrAdvancedFrameProc, nullptr, u"Advanced");
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
    FrameSubscribe(id, FRAME_MSG_INPUT_MODE_CHANGED);
    FrameSubscribe(id, FRAME_MSG_SCREEN_CHANGED);
    Sync();
    SyncScale();
    Remember();
    BuildLayout();
}

// Rebuilds the refresh list for one entry of the resolution list and leaves nothing selected on
// purpose: callers select a rate themselves afterwards. An entry outside the table leaves the list
// empty.
void DlgOptGr::FillRefresh(uint32_t entry) {
    FrameId list = Child(DLG_OPT_GR_REFRESH);
    FrameSendMessage(list, CTL_DROPLIST_MSG_CLEAR, nullptr, nullptr);
    if (entry >= m_resolutions.Count())
        return;
    const DlgOptGrResolution& res = m_resolutions[entry];
    ASSERT_MSG(res.refreshCount, "res.refreshCount");
    for (uint32_t index = 0; index < res.refreshCount; ++index) {
        const uint32_t rate = m_refreshRates[res.firstRefresh + index];
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, rate), TEXT_PARAM_END};
        CtlDropListAddItem(list, rate ? TextEncodeIdParams(DLG_OPT_GR_RATE_TEXT, params)
                                      : TextEncodeId(DLG_OPT_GR_RATE_DEFAULT_TEXT),
                           rate);
    }
    // A windowed entry offers just the default rate, so there is nothing to choose.
    FrameEnable(list, res.mode != GR_MODE_WINDOWED);
}

// Shows the level of the mode the device is in now, translating it to a list entry since
// unsupported levels leave no gap in the list. A level beyond the table shows the first entry.
void DlgOptGr::SyncMultiSample() {
    FrameId list = Child(DLG_OPT_GR_MULTI_SAMPLE);
    if (!DlgOptGrDeviceReady()) {
        CtlDropListSelect(list, 0);
        return;
    }
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const uint32_t level = IDlgOptGrModeMetric(mode, GR_METRIC_ANTIALIAS);
    CtlDropListSelect(list, level < DLG_OPT_GR_MULTI_SAMPLE_LEVELS ? m_multiSampleEntry[level] : 0);
    // In full screen the list is locked while the back buffer is lockable; Apply leaves the
    // full-screen level alone under the same condition.
    FrameEnable(list, mode == GR_MODE_WINDOWED ||
                          IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER) == 0);
}

// Selects the current text size, or locks the list on its first entry. Locking changes only what
// is shown; the text size itself is not set here.
void DlgOptGr::SyncScale() {
    FrameId list = Child(DLG_OPT_GR_SCALE);
    const int32_t size = FrameGetTextSize();
    uint32_t entry = 0;
    for (uint32_t index = 0; index < std::size(s_dlgOptGrScales); ++index) {
        if (s_dlgOptGrScales[index].size == size)
            entry = index;
    }
    uint32_t width = 0, height = 0;
    if (DlgOptGrDeviceReady()) {
        const uint32_t mode = GrDeviceGetMode(nullptr);
        width = IDlgOptGrModeMetric(mode, GR_METRIC_BACK_BUFFER_CX);
        height = IDlgOptGrModeMetric(mode, GR_METRIC_BACK_BUFFER_CY);
    }
    // Both sides must exceed the minimum: at 1024 x 600 the list is locked, at 1024 x 768 it is
    // open unless the text size is automatic.
    const bool enabled = width > DLG_OPT_GR_MIN_WIDTH && height > DLG_OPT_GR_MIN_HEIGHT &&
                         !FrameGetTextSizeAuto();
    CtlDropListSelect(list, enabled ? entry : 0);
    FrameEnable(list, enabled);
}

// The slider's position from the terrain texture quality, post-processing, the
// reflections and the shadow detail.
uint32_t IDlgOptGrReadQuality() {
    const bool post = PostProcIsInitialized();
    uint32_t texture = MapGetPref(MAP_PREF_TEX_QUALITY);
    // Stored qualities beyond the slider's read as its nearer end.
    texture = std::clamp(texture, 1u, 3u);
    // Terrain 1 and 2 give positions 0 and 1, terrain 3 gives 2, and post-processing lifts a lower
    // terrain quality to 2 as well.
    uint32_t quality = texture == 3 ? 2 : post ? 2 : texture - 1;
    // Reflections 3 with shadow detail 4 occur together only in the last preset, so they decide
    // for position 3 whatever the terrain quality is.
    if (MapGetPref(MAP_PREF_REFLECTIONS) == 3 && AvGetPref(AV_PREF_SHADOW_DETAIL) == 4)
        quality = 3;
    return quality;
}

// Selects in the lists what the device reports and sets the slider from the current quality
// settings. Without a ready device, or when no entry matches, the first resolution and the first
// rate are selected.
void DlgOptGr::Sync() {
    FrameId resolution = Child(DLG_OPT_GR_RESOLUTION);
    uint32_t entry = 0;
    uint32_t rate = 0;
    if (DlgOptGrDeviceReady()) {
        const uint32_t mode = GrDeviceGetMode(nullptr);
        const uint32_t style = IDlgOptGrModeMetric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
        const uint32_t width = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX);
        const uint32_t height = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY);
        rate = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE);
        for (uint32_t index = 0; index < m_resolutions.Count(); ++index) {
            const DlgOptGrResolution& res = m_resolutions[index];
            // Only the properties of the current mode count: the style when windowed, the size
            // when full screen.
            const bool same = res.mode == mode &&
                              (mode == GR_MODE_WINDOWED ? res.style == style
                                                        : res.width == width && res.height == height);
            if (same) {
                entry = index;
                break;
            }
        }
    }
    CtlDropListSelect(resolution, entry);
    // The refresh list must be refilled for the entry before the loop below can look for the rate
    // in it. A rate not offered for this size falls back to the default at entry 0.
    FillRefresh(entry);
    FrameId refresh = Child(DLG_OPT_GR_REFRESH);
    uint32_t refreshEntry = 0;
    for (uint32_t index = 0; index < CtlDropListGetCount(refresh); ++index) {
        if (CtlDropListGetItemValue(refresh, index) == rate)
            refreshEntry = index;
    }
    CtlDropListSelect(refresh, refreshEntry);
    SyncMultiSample();
    IDlgOptGrSetSlider(Child(DLG_OPT_GR_QUALITY), IDlgOptGrReadQuality());
}

// Makes the current selections the ones Revert returns to. Call it only when the device has
// accepted them and no confirmation is pending.
void DlgOptGr::Remember() {
    m_savedResolution = CtlDropListGetSelection(Child(DLG_OPT_GR_RESOLUTION));
    m_savedRefresh = CtlDropListGetSelection(Child(DLG_OPT_GR_REFRESH));
    m_savedMultiSample = CtlDropListGetSelection(Child(DLG_OPT_GR_MULTI_SAMPLE));
}

// Writes what differs between the lists and the device, then has the device validate it. Returns
// DLG_OPT_GR_APPLY_ bits: CONFIRM for a new full-screen size or rate or a switch to full screen,
// REFUSED when validation fails; both may be set. Returns 0 without a ready device or a valid
// resolution entry.
uint32_t DlgOptGr::Apply() {
    if (!DlgOptGrDeviceReady())
        return 0;
    const uint32_t resIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_RESOLUTION));
    ASSERT_MSG(resIndex != CTL_DROPLIST_INDEX_NULL, "resIndex != CTL_DROPLIST_INDEX_NULL");
    if (resIndex >= m_resolutions.Count())
        return 0;
    const DlgOptGrResolution res = m_resolutions[resIndex];
    const uint32_t refreshIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_REFRESH));
    const uint32_t multiSampleIndex = CtlDropListGetSelection(Child(DLG_OPT_GR_MULTI_SAMPLE));
    ASSERT_MSG(multiSampleIndex != CTL_DROPLIST_INDEX_NULL,
               "multiSampleIndex != CTL_DROPLIST_INDEX_NULL");
    // Every reading comes first: a reading applies the settings waiting before it, and
    // the device's answer to those must reach the validation below.
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const uint32_t style = IDlgOptGrModeMetric(GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE);
    const uint32_t width = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX);
    const uint32_t height = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY);
    const uint32_t rate = IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE);
    const bool fixedMultiSample =
        IDlgOptGrModeMetric(GR_MODE_FULLSCREEN, GR_METRIC_LOCKABLE_BACK_BUFFER) != 0;
    // Read for the chosen mode, not the current one. Going from a window at level 2 to full screen
    // at level 0 with 2 still selected finds a difference and sets the level.
    const uint32_t multiSample = IDlgOptGrModeMetric(res.mode, GR_METRIC_ANTIALIAS);

    uint32_t flags = 0;
    // A windowed choice leaves the full-screen size and rate untouched, and a new window style
    // alone asks for no confirmation.
    if (res.mode == GR_MODE_WINDOWED) {
        if (res.style != style) {
            GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, res.style);
            PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, res.style);
        }
    } else {
        if (res.width != width || res.height != height) {
            GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CX, res.width);
            GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_BACK_BUFFER_CY, res.height);
            flags |= DLG_OPT_GR_APPLY_CONFIRM;
        }
        ASSERT_MSG(refreshIndex != CTL_DROPLIST_INDEX_NULL, "refreshIndex != CTL_DROPLIST_INDEX_NULL");
        // An entry outside the slice counts as the default rate, 0.
        const uint32_t chosen =
            refreshIndex < res.refreshCount ? m_refreshRates[res.firstRefresh + refreshIndex] : 0;
        if (chosen != rate) {
            GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_REFRESH_RATE, chosen);
            PrefSetValue(PREF_VALUE_REFRESH, chosen);
            flags |= DLG_OPT_GR_APPLY_CONFIRM;
        }
    }
    // The mode is set after its metrics with no reading in between, as a reading would make the
    // device apply a half-finished set.
    if (res.mode != mode) {
        GrDeviceSetMode(nullptr, res.mode);
        if (res.mode == GR_MODE_WINDOWED)
            PrefSetFlag(PREF_FLAG_WINDOWED, 1);
        else
            flags |= DLG_OPT_GR_APPLY_CONFIRM;
    }
    if (multiSampleIndex != CTL_DROPLIST_INDEX_NULL) {
        // The item's value is the level; the entry number can differ from it when the device lacks
        // a level.
        const uint32_t level = CtlDropListGetItemValue(Child(DLG_OPT_GR_MULTI_SAMPLE), multiSampleIndex);
        if (level != multiSample) {
            GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_ANTIALIAS, level);
            if (!fixedMultiSample)
                GrDeviceSetMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_ANTIALIAS, level);
        }
        // Stored even when the device already has this level, so the preference follows the list.
        PrefSetEnum(PREF_ENUM_MULTI_SAMPLE, int32_t(level));
    }
    if (!GrDeviceValidate(nullptr))
        flags |= DLG_OPT_GR_APPLY_REFUSED;
    return flags;
}

// Back to the remembered selections.
void DlgOptGr::Revert() {
    CtlDropListSelect(Child(DLG_OPT_GR_RESOLUTION), m_savedResolution);
    // The refresh list has to be refilled for the saved resolution first, because the saved
    // refresh entry refers to that list.
    FillRefresh(m_savedResolution);
    CtlDropListSelect(Child(DLG_OPT_GR_REFRESH), m_savedRefresh);
    CtlDropListSelect(Child(DLG_OPT_GR_MULTI_SAMPLE), m_savedMultiSample);
}

// Applies the lists and settles the outcome. Refusal is tested first, since a refused change may
// carry the confirm bit too.
void DlgOptGr::ApplyChange() {
    const uint32_t flags = Apply();
    if (flags & DLG_OPT_GR_APPLY_REFUSED) {
        Revert();
        // The second Apply puts the remembered selections back on the device. Just its refused bit
        // is looked at, so going back to a full-screen mode does not ask for confirmation.
        const bool lost = Apply() & DLG_OPT_GR_APPLY_REFUSED;
        const char16_t* text = TextEncodeId(DLG_OPT_GR_FAILURE_TEXT);
        // A child code can stand for one frame at a time here, so an earlier failure message gives
        // way to the new one.
        if (FrameId old = Child(DLG_OPT_GR_FAILURE))
            FrameDestroy(old);
        FrameId dialog = FrameCreate(m_frameId, DLG_MSG_STYLE_BTN_DISMISS, DLG_OPT_GR_FAILURE,
                                     UiCtlDlgFrameProc, &text, nullptr);
        FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN2_TEXT,
                         TextEncodeId(DLG_OPT_GR_FAILURE_BUTTON_TEXT), nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, uint32_t(0));
        if (lost)
            IDlgOptGrNoRevert();
        return;
    }
    if (flags & DLG_OPT_GR_APPLY_CONFIRM) {
        // With A kept, B waiting and C now chosen, no second question opens: keeping stores C,
        // while reverting or the timeout returns to A.
        if (Child(DLG_OPT_GR_TIMEOUT))
            return; // the open question still decides
        const char16_t* text = TextEncodeId(DLG_OPT_GR_CONFIRM_TEXT);
        FrameId dialog = FrameCreate(m_frameId, 0, DLG_OPT_GR_TIMEOUT, DlgTimeoutFrameProc, &text,
                                     nullptr);
        FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(DLG_OPT_GR_KEEP_TEXT), nullptr);
        FrameSendMessage(dialog, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(DLG_OPT_GR_REVERT_TEXT),
                         nullptr);
        FrameAddClass(dialog, UiCtlDlgProc, uint32_t(0));
        DlgTimeoutStart(dialog, DLG_OPT_GR_CONFIRM_SECONDS);
        return;
    }
    // A change that needs no confirmation becomes the fallback at once. While a question is open
    // it must not, or reverting would return to the unconfirmed mode.
    if (!Child(DLG_OPT_GR_TIMEOUT))
        Remember();
}

// Writes one preset column to the map, the device, the agent view and the preferences. Position 0,
// for example, has shadow detail 1 and so sets reflections to 0.
void DlgOptGr::SetQuality(uint32_t quality) {
    ASSERT_MSG(quality <= DLG_OPT_GR_QUALITY_MAX, "No valid case for switch variable 'quality'");
    if (quality > DLG_OPT_GR_QUALITY_MAX)
        return;
    const DlgOptGrQuality& q = s_dlgOptGrQualities[quality];
    const bool device = DlgOptGrDeviceReady();
    MapSetPref(MAP_PREF_TEX_QUALITY, q.terrain);
    PrefSetEnum(PREF_ENUM_TERRAIN_QUALITY, int32_t(q.terrain));
    MapSetPref(MAP_PREF_REFLECTIONS, q.shadow - 1);
    PrefSetEnum(PREF_ENUM_REFLECTIONS, int32_t(q.shadow - 1));
    // Both modes get the values, so switching between window and full screen keeps the quality.
    // Without a device the loop ends at once, but the preferences are still stored.
    for (uint32_t mode : {GR_MODE_WINDOWED, GR_MODE_FULLSCREEN}) {
        if (!device)
            break;
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_SHADER_QUALITY, q.terrain);
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_HIGH_QUALITY_FILTER, q.forceFiltering);
        GrDeviceSetMetric(nullptr, mode, GR_METRIC_TEXTURE_REDUCTION, q.textureDetail);
    }
    PrefSetEnum(PREF_ENUM_SHADER_QUALITY, int32_t(q.terrain));
    PrefSetValue(PREF_VALUE_TEX_FILTER_MODE, q.forceFiltering);
    AvSetPref(AV_PREF_SHADOW_DETAIL, q.shadow);
    PrefSetEnum(PREF_ENUM_SHADOW_QUALITY, int32_t(q.shadow));
    PrefSetValue(PREF_VALUE_TEXTURE_LOD, q.textureDetail);
    UiSetPostProcess(q.postProcess);
    PrefSetFlag(PREF_FLAG_POST_PROCESS, q.postProcess);
    PrefSetFlag(PREF_FLAG_PLAYER_RESOLUTION, q.playerResolution);
    // Called after the map preferences above have been set, so that one call covers both terrain
    // and reflections.
    MapApplyPrefs();
    FrameSendMessage(Child(DLG_OPT_GR_ADVANCED), DLG_OPT_GR_ADV_MSG_READ, nullptr, nullptr);
}

void DlgOptGr::OnNotify(const FrameNotifyMsg& note) {
    const uint32_t word = IDlgOptGrWord(note.data);
    switch (note.childCode) {
    case DLG_OPT_GR_RESOLUTION:
        if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT) {
            // The old refresh entry belongs to the previous resolution's list, so the list is
            // refilled and set to the default rate before ApplyChange reads it.
            FillRefresh(word);
            CtlDropListSelect(Child(DLG_OPT_GR_REFRESH), 0);
            ApplyChange();
        }
        return;
    case DLG_OPT_GR_REFRESH:
    case DLG_OPT_GR_MULTI_SAMPLE:
        if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT)
            ApplyChange();
        return;
    case DLG_OPT_GR_SCALE:
        // The bound protects the table lookup, as the word comes straight from the notification.
        if (note.notifyId == CTL_DROPLIST_NOTIFY_SELECT && word < std::size(s_dlgOptGrScales)) {
            FrameSetTextSize(s_dlgOptGrScales[word].size);
            PrefSetEnum(PREF_ENUM_UI_SCALE, s_dlgOptGrScales[word].size);
        }
        return;
    case DLG_OPT_GR_QUALITY:
        if (note.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
            SetQuality(word);
        return;
    case DLG_OPT_GR_ADVANCED:
        if (note.notifyId == DLG_OPT_GR_ADV_NOTIFY_CHANGED)
            Sync();
        else if (note.notifyId == FRAME_NOTIFY_CHILD_SIZE && !m_relayoutPending) {
            // The Advanced panel has its own case and returns from it, so its size changes have to
            // be handled here rather than at the end of the function.
            m_relayoutPending = true;
            FrameSetTimer(m_frameId, DLG_OPT_GR_RELAYOUT_TIMER, 0.0f);
        }
        return;
    case DLG_OPT_GR_TIMEOUT:
        if (note.notifyId == DLG_OPT_GR_NOTIFY_KEEP) {
            Remember();
        } else if (note.notifyId == DLG_OPT_GR_NOTIFY_REVERT) {
            // Calls Apply directly instead of ApplyChange, which could open another confirmation
            // for the mode being restored.
            Revert();
            if (Apply() & DLG_OPT_GR_APPLY_REFUSED)
                IDlgOptGrNoRevert();
        }
        return;
    default:
        break;
    }
    // Reached by children without a case above; below DLG_OPT_GR_TIMEOUT these are the text
    // labels, codes 1 to 7. The two dialogs are not part of the layout and must not trigger it.
    if (note.notifyId == FRAME_NOTIFY_CHILD_SIZE && note.childCode < DLG_OPT_GR_TIMEOUT &&
        !m_relayoutPending) {
        m_relayoutPending = true;
        FrameSetTimer(m_frameId, DLG_OPT_GR_RELAYOUT_TIMER, 0.0f);
    }
}

// A column: the header; the display lists in two columns, the left one 300 wide; the
// quality slider with its labels; the Advanced panel.
void DlgOptGr::BuildLayout() {
    // Starting from an empty layout lets this run again after a language or size change without
    // adding the frames twice.
    m_layout.Clear();
    m_layout.BeginColumn(3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_HEADER, 3, 0, 1);
    const int32_t grid[][2] = {
        {DLG_OPT_GR_TXT_RESOLUTION, DLG_OPT_GR_TXT_REFRESH},
        {DLG_OPT_GR_RESOLUTION, DLG_OPT_GR_REFRESH},
        {DLG_OPT_GR_TXT_SCALE, DLG_OPT_GR_TXT_MULTI_SAMPLE},
        {DLG_OPT_GR_SCALE, DLG_OPT_GR_MULTI_SAMPLE},
    };
    for (const auto& row : grid) {
        m_layout.BeginRow(3, 0, 1);
        // Each row is laid out on its own, so the fixed width on the left is what makes the
        // right-hand cells of all four rows line up.
        m_layout.AddFrame(row[0], 0, 0, 1)->SetDims({DLG_OPT_GR_LEFT_COLUMN, 0}, CLayout::DIMS_FIXED);
        m_layout.AddFrame(row[1], 3, 0, 1);
        m_layout.End();
    }
    m_layout.AddSpace(DLG_OPT_GR_SPACE, 1, 0);
    m_layout.AddFrame(DLG_OPT_GR_TXT_QUALITY, 3, 0, 1);
    m_layout.AddSpace(DLG_OPT_GR_SMALL_SPACE, 1, 0);
    m_layout.BeginRow(3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_TXT_QUALITY_LOW, 0, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_TXT_QUALITY_HIGH, 2, 0, 1);
    m_layout.End();
    m_layout.AddFrame(DLG_OPT_GR_QUALITY, 3, 0, 1);
    m_layout.AddFrame(DLG_OPT_GR_ADVANCED, 3, 0, 1);
    m_layout.End();
    FrameInvalidateSize(m_frameId);
    FrameInvalidateLayout(m_frameId, 1);
}

void DlgOptGr::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY:
        OnNotify(*static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        // Only the arrangement is redone; captions and list items are not filled again, and the
        // selections stay.
        BuildLayout();
        break;
    case FRAME_MSG_SCREEN_CHANGED:
        // The new screen size may cross the limit below which the text size is locked.
        SyncScale();
        break;
    case FRAME_MSG_INPUT_MODE_CHANGED: {
        const auto* msg = static_cast<const FrameInputModeMsg*>(param);
        if (msg && msg->newMode == DLG_OPT_GR_BROADCAST_MULTI_SAMPLE)
            SyncMultiSample();
        break;
    }
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == DLG_OPT_GR_RELAYOUT_TIMER) {
            // The timer is wanted once per request, so it is stopped before the layout is rebuilt.
            FrameKillTimer(m_frameId, DLG_OPT_GR_RELAYOUT_TIMER);
            BuildLayout();
            // Cleared after BuildLayout: size notifications that arrive while it runs still find
            // the flag set and start no further timer.
            m_relayoutPending = false;
        }
        break;
    default:
        break;
    }
}

} // namespace

bool DlgOptGrDeviceReady() {
    // The mode is asked for only when a device exists; a value of GR_MODES or more means that no
    // mode has been set yet.
    return GrDeviceExists() && GrDeviceGetMode(nullptr) < GR_MODES;
}

void DlgOptGrTestSetNoRevert(void (*noRevert)()) {
    s_dlgOptGrTestNoRevert = noRevert;
}

int DlgOptGrFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgOptGr::Proc(hdr, param, result);
}
