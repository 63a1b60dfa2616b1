/*
 * Runs the sound options panel and the small adaptive-music status icon inside it. Each slider or
 * check change goes at once to the sound library and to the matching preference, with no apply
 * step. ShowState works the other way and sets the controls from the library, except for the
 * master volume, which it reads from the preference. Restoring defaults resets the library first,
 * copies the resulting values into the preferences and then refreshes the controls. The status
 * icon has its own frame procedure and reads its state once, when it is created.
 */
#include "Kv/Ui/Options/DlgOptSound.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/UiTip.h"

#include <cmath>
#include <utility>

namespace {

constexpr uint32_t DLG_OPT_SOUND_LABEL_STYLE = 0x300;
constexpr uint32_t DLG_OPT_SOUND_CHECK_STYLE = 0x8300;
constexpr uint32_t DLG_OPT_SOUND_BUTTON_STYLE = 0x220300;
constexpr int32_t DLG_OPT_SOUND_HEADER_STYLE = 8;
constexpr uint32_t DLG_OPT_SOUND_DEVICE_TEXT = 83470;
constexpr uint32_t DLG_OPT_SOUND_DEVICE_UNKNOWN_TEXT = 83471;
constexpr uint32_t DLG_OPT_SOUND_DEVICE_KINDS = 4; // kinds 1..4: texts 83472..83475
constexpr uint32_t DLG_OPT_SOUND_MASTER_DEFAULT = 100;
// Negative types are no sound types of the library; they mark the sliders that need a call of
// their own instead of SndSetVolume.
constexpr int32_t DLG_OPT_SOUND_MASTER_TYPE = -1;
constexpr int32_t DLG_OPT_SOUND_STATUS_LAYER = 1;

// The adaptive-music status icon: four 64 x 64 images of one 128 x 128 art file.
constexpr uint32_t DLG_OPT_SOUND_STATUS_ART = 153578;
constexpr uint32_t DLG_OPT_SOUND_STATUS_FORMAT = 2;
constexpr uint32_t DLG_OPT_SOUND_STATUS_TEX_PARAM = 7;
constexpr uint32_t DLG_OPT_SOUND_STATUS_IMAGES = 4;
constexpr uint32_t DLG_OPT_SOUND_STATUS_IMAGE_STYLE = 0x280;
// Ties an adaptive-music state to an image index in the art file and to the text id of its tip.
struct DlgOptSoundStatusLook {
    uint32_t state;
    uint32_t image;
    uint32_t tip;
};
// A state that is not listed here gets neither icon nor tip.
const DlgOptSoundStatusLook s_dlgOptSoundStatusLooks[] = {
    {1, 1, 481},
    {2, 3, 482},
    {3, 0, 483},
};

// Label and slider pairs; type -1 is the master volume, -2 the quality preset.
struct DlgOptSoundSlider {
    // Child codes of the two frames. The panel also uses 0 for the header and 14 and 15 for plain
    // labels, so a new pair must avoid those.
    int32_t label;
    int32_t slider;
    uint32_t text;
    // From 0 up it is passed to the library as the sound type.
    int32_t type;
    // Receives the slider's position unchanged: a percentage for volumes, 0..4 for the quality.
    uint32_t valuePref;
};
constexpr int32_t DLG_OPT_SOUND_QUALITY_TYPE = -2;
// Order here is the order on screen for the volumes. The quality row is the exception: BuildLayout
// places it further down, after the two plain labels.
const DlgOptSoundSlider s_dlgOptSoundSliders[] = {
    {1, DLG_OPT_SOUND_MASTER, 78870, DLG_OPT_SOUND_MASTER_TYPE, PREF_VALUE_VOL_MASTER},
    {3, 4, 1413, 3, PREF_VALUE_VOL_MUSIC},
    {5, 6, 1411, 0, PREF_VALUE_VOL_BACKGROUND},
    {7, 8, 1412, 1, PREF_VALUE_VOL_EFFECT},
    {9, 10, 38705, 4, PREF_VALUE_VOL_DIALOG},
    {11, 12, 38706, 2, PREF_VALUE_VOL_UI},
    {16, DLG_OPT_SOUND_QUALITY, 50542, DLG_OPT_SOUND_QUALITY_TYPE, PREF_VALUE_SOUND_QUALITY},
};

struct DlgOptSoundCheck {
    int32_t code;
    uint32_t text;
    uint32_t flag;
};
const DlgOptSoundCheck s_dlgOptSoundChecks[] = {
    {DLG_OPT_SOUND_BACKGROUND_OFF, 50543, PREF_FLAG_SOUND_GLOBAL_FOCUS},
    {DLG_OPT_SOUND_HARDWARE, 38707, PREF_FLAG_SOUND_HARDWARE_3D},
    {DLG_OPT_SOUND_EAX, 38708, PREF_FLAG_SOUND_EAX},
    {DLG_OPT_SOUND_STEREO, 83476, PREF_FLAG_SOUND_OPTIMIZE_STEREO},
};

// Finds the row by the slider's code, not the label's. A null result tells OnNotify that the
// sender is some other control; otherwise the pointer is into the static table and stays valid.
const DlgOptSoundSlider* IDlgOptSoundFindSlider(int32_t code) {
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        if (slider.slider == code)
            return &slider;
    }
    return nullptr;
}

// The state is packed into the pointer argument, as is the value in IDlgOptSoundSetSlider.
void IDlgOptSoundSetCheck(FrameId box, bool checked) {
    FrameSendMessage(box, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(checked)),
                     nullptr);
}

void IDlgOptSoundSetSlider(FrameId slider, uint32_t value) {
    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<const void*>(uintptr_t(value)),
                     nullptr);
}

// Rounds to the nearest percent instead of cutting off, so a volume of 0.498 shows as 50 and not
// 49.
uint32_t IDlgOptSoundPercent(float volume) {
    return uint32_t(std::lround(volume * 100.0f));
}

// Has no fields of its own: what the panel shows is held by the sound library and the preferences.
struct DlgOptSound final : CtlInstance<DlgOptSound> {
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void OnCreate(const void*);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void OnNotify(const FrameNotifyMsg& note);
    void OnSlider(const DlgOptSoundSlider& slider, uint32_t value);
    void OnCheck(int32_t code, bool checked);
    void RestoreDefaults();
    void ShowState();
    void BuildLayout();
};

// Creates the children first, because ShowState sends values to them and BuildLayout places them
// by code.
void DlgOptSound::OnCreate(const void*) {
    const FrameId id = m_frameId;
    FrameId header = FrameCreate(id, DLG_OPT_SOUND_LABEL_STYLE, 0, CtlTextProc, nullptr, nullptr);
    FrameSetTextStyle(header, DLG_OPT_SOUND_HEADER_STYLE);
    CtlTextSetCodedText(header, TextEncodeId(1410));
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        FrameId label = FrameCreate(id, DLG_OPT_SOUND_LABEL_STYLE, slider.label, CtlTextProc, nullptr,
                                    nullptr);
        CtlTextSetCodedText(label, TextEncodeId(slider.text));
        // Quality is a preset index from 0 to 4; volumes are whole percentages from 0 to 100.
        const CtlRangeMsg range = {0, slider.type == DLG_OPT_SOUND_QUALITY_TYPE ? 4 : 100};
        FrameCreate(id, 0, slider.slider, UiCtlSliderProc, &range, nullptr);
    }
    for (const DlgOptSoundCheck& check : s_dlgOptSoundChecks) {
        FrameId box = FrameCreate(id, DLG_OPT_SOUND_CHECK_STYLE, check.code, UiCtlBtnProc, nullptr,
                                  nullptr);
        CtlBtnSetCodedText(box, TextEncodeId(check.text));
    }
    // Two labels without a control, which BuildLayout puts under the background switch.
    for (const auto& [code, text] : {std::pair{14, 1414u}, std::pair{15, 50541u}}) {
        FrameId label = FrameCreate(id, DLG_OPT_SOUND_LABEL_STYLE, code, CtlTextProc, nullptr, nullptr);
        CtlTextSetCodedText(label, TextEncodeId(text));
    }
    FrameId device = FrameCreate(id, DLG_OPT_SOUND_LABEL_STYLE, DLG_OPT_SOUND_DEVICE, CtlTextProc,
                                 nullptr, nullptr);
    const uint32_t kind = SndGetDeviceKind();
    // The texts for known kinds directly follow the unknown text, so kind 2 gives 83471 + 2 =
    // 83473. Kind 0 or anything above 4 falls back to 83471.
    const uint32_t kindText = kind >= 1 && kind <= DLG_OPT_SOUND_DEVICE_KINDS
                                  ? DLG_OPT_SOUND_DEVICE_UNKNOWN_TEXT + kind
                                  : DLG_OPT_SOUND_DEVICE_UNKNOWN_TEXT;
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeId(kindText)),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(device, TextEncodeIdParams(DLG_OPT_SOUND_DEVICE_TEXT, params));
    FrameId defaults = FrameCreate(id, DLG_OPT_SOUND_BUTTON_STYLE, DLG_OPT_SOUND_DEFAULTS,
                                   UiCtlBtnProc, nullptr, nullptr);
    CtlBtnSetCodedText(defaults, TextEncodeId(22));
    // A frame with its own procedure, so the icon is created, measured and resized there and this
    // panel only places it.
    FrameId status = FrameCreate(id, 0, DLG_OPT_SOUND_STATUS, DlgOptSoundStatusFrameProc, nullptr,
                                 u"AdaptiveMusicStatus");
    FrameSetLayer(status, DLG_OPT_SOUND_STATUS_LAYER);
    ShowState();
    BuildLayout();
}

// Refreshes the controls from the current settings; used at creation and after RestoreDefaults.
void DlgOptSound::ShowState() {
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        uint32_t value = 0;
        // The master volume comes from the preference, already a percentage, so callers must store
        // it before calling this.
        if (slider.type == DLG_OPT_SOUND_MASTER_TYPE)
            value = PrefGetValue(PREF_VALUE_VOL_MASTER);
        else if (slider.type == DLG_OPT_SOUND_QUALITY_TYPE)
            value = uint32_t(SndGetQuality());
        else
            value = IDlgOptSoundPercent(SndGetVolume(uint32_t(slider.type)));
        IDlgOptSoundSetSlider(Child(slider.slider), value);
    }
    // The box means silence in the background while the library stores the opposite, hence the
    // negation here and in OnCheck.
    IDlgOptSoundSetCheck(Child(DLG_OPT_SOUND_BACKGROUND_OFF), !SndGetPlayInBackground());
    FrameEnable(Child(DLG_OPT_SOUND_STEREO), 1);
    IDlgOptSoundSetCheck(Child(DLG_OPT_SOUND_STEREO), SndGetStereoOutput());
    // Hardware mixing needs more than 15 hardware channels; EAX needs hardware mixing.
    const bool hardware = SndGetHardwareAcceleration();
    const bool channels = SndHasHardware3d();
    const bool eax = SndIsEaxAvailable();
    // A box that can't be used is both disabled and shown unchecked, even if the library's setting
    // is on.
    FrameEnable(Child(DLG_OPT_SOUND_HARDWARE), channels);
    IDlgOptSoundSetCheck(Child(DLG_OPT_SOUND_HARDWARE), hardware && channels);
    // EAX can be switched only while hardware mixing is on and EAX is available. OnCheck keeps
    // this up to date when the hardware box changes.
    FrameEnable(Child(DLG_OPT_SOUND_EAX), hardware && eax);
    IDlgOptSoundSetCheck(Child(DLG_OPT_SOUND_EAX), hardware && SndGetEaxEnabled());
}

// Turns the position into what the library expects: 35 becomes a volume of 0.35, while quality
// passes as an integer. The preference keeps the raw position, the same scale ShowState puts on
// the sliders.
void DlgOptSound::OnSlider(const DlgOptSoundSlider& slider, uint32_t value) {
    if (slider.type == DLG_OPT_SOUND_MASTER_TYPE)
        SndSetVolumeScaleAll(float(value) / 100.0f);
    else if (slider.type == DLG_OPT_SOUND_QUALITY_TYPE)
        SndSetQuality(int32_t(value));
    else
        SndSetVolume(uint32_t(slider.type), float(value) / 100.0f);
    PrefSetValue(slider.valuePref, value);
}

void DlgOptSound::OnCheck(int32_t code, bool checked) {
    switch (code) {
    case DLG_OPT_SOUND_BACKGROUND_OFF:
        // Checked means off, so both the library and the preference get the negated value.
        SndSetPlayInBackground(!checked);
        PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, !checked);
        break;
    case DLG_OPT_SOUND_HARDWARE:
        SndSetHardwareAcceleration(checked);
        PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, checked);
        // The EAX box follows the hardware box at once, without a full ShowState. Switching
        // hardware mixing off also clears it, matching how ShowState draws it.
        if (checked) {
            FrameEnable(Child(DLG_OPT_SOUND_EAX), SndIsEaxAvailable());
        } else {
            FrameEnable(Child(DLG_OPT_SOUND_EAX), 0);
            IDlgOptSoundSetCheck(Child(DLG_OPT_SOUND_EAX), false);
        }
        break;
    case DLG_OPT_SOUND_EAX:
        SndSetEaxEnabled(checked);
        PrefSetFlag(PREF_FLAG_SOUND_EAX, checked);
        break;
    case DLG_OPT_SOUND_STEREO:
        SndSetStereoOutput(checked);
        PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, checked);
        break;
    default:
        break;
    }
}

// The reset must come first: the preferences below are filled from what the library reports after
// it, so no second set of default values is kept here.
void DlgOptSound::RestoreDefaults() {
    SndResetOptions();
    // The master slider shows 100 afterwards: the sound plays at it too.
    SndSetVolumeScaleAll(1.0f);
    PrefSetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO, SndGetStereoOutput());
    PrefSetFlag(PREF_FLAG_SOUND_HARDWARE_3D, SndGetHardwareAcceleration());
    PrefSetFlag(PREF_FLAG_SOUND_EAX, SndGetEaxEnabled());
    // Stored without negation, as the preference means playing in the background; OnCheck stores
    // the same sense.
    PrefSetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS, SndGetPlayInBackground());
    PrefSetValue(PREF_VALUE_VOL_MASTER, DLG_OPT_SOUND_MASTER_DEFAULT);
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        // Skips the master volume and the quality, whose types are negative and which are stored
        // by their own lines.
        if (slider.type >= 0)
            PrefSetValue(slider.valuePref, IDlgOptSoundPercent(SndGetVolume(uint32_t(slider.type))));
    }
    PrefSetValue(PREF_VALUE_SOUND_QUALITY, uint32_t(SndGetQuality()));
    // Last, because the master slider is read from the preference written above.
    ShowState();
}

// Tries the sliders, then the defaults button; what remains is taken for a check box.
void DlgOptSound::OnNotify(const FrameNotifyMsg& note) {
    // For a slider change the data pointer is the new position itself, not an address. The other
    // branches don't use it.
    const uint32_t word = uint32_t(reinterpret_cast<uintptr_t>(note.data));
    if (const DlgOptSoundSlider* slider = IDlgOptSoundFindSlider(note.childCode)) {
        if (note.notifyId == CTL_SLIDER_NOTIFY_CHANGED)
            OnSlider(*slider, word);
        return;
    }
    if (note.childCode == DLG_OPT_SOUND_DEFAULTS) {
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            RestoreDefaults();
        return;
    }
    // Codes that are no check box of this panel fall through the switch in OnCheck without effect.
    if (note.notifyId == CTL_BTN_NOTIFY_CHECKED || note.notifyId == CTL_BTN_NOTIFY_UNCHECKED)
        OnCheck(note.childCode, note.notifyId == CTL_BTN_NOTIFY_CHECKED);
}

// One column: the header, the label and slider pairs, the switches, the device line and
// the defaults button at the bottom.
void DlgOptSound::BuildLayout() {
    m_layout.Clear();
    // Half the height of a text line, so the gaps scale with the font.
    const float half = FrameGetTextStyleHeight(0) * 0.5f;
    m_layout.BeginColumn(3, 0, 1);
    m_layout.AddFrame(0, 3, 0, 1);
    auto pair = [this, half](const DlgOptSoundSlider& slider) {
        m_layout.AddSpace(half, 1, 0);
        m_layout.AddFrame(slider.label, 3, 0, 1);
        m_layout.AddFrame(slider.slider, 3, 0, 1);
    };
    // The table is walked twice so that the quality pair can stand below the background switch and
    // the plain labels: this pass skips it and the later one adds only it.
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        if (slider.type != DLG_OPT_SOUND_QUALITY_TYPE)
            pair(slider);
    }
    m_layout.AddFrame(DLG_OPT_SOUND_BACKGROUND_OFF, 3, 0, 1);
    m_layout.AddFrame(14, 3, 0, 1);
    m_layout.AddFrame(15, 3, 0, 1);
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        if (slider.type == DLG_OPT_SOUND_QUALITY_TYPE)
            pair(slider);
    }
    m_layout.AddFrame(DLG_OPT_SOUND_HARDWARE, 3, 0, 1);
    m_layout.AddFrame(DLG_OPT_SOUND_EAX, 3, 0, 1)->SetMargins({20, 0, 0, 0});
    m_layout.AddSpace(half, 1, 0);
    m_layout.AddFrame(DLG_OPT_SOUND_STEREO, 3, 0, 1);
    m_layout.AddSpace(half, 1, 0);
    m_layout.AddFrame(DLG_OPT_SOUND_DEVICE, 3, 0, 1);
    // The button and the status icon share a row nested in the column. The first End closes the
    // row, the second the column.
    m_layout.BeginRow(3, 2, 1);
    m_layout.AddFrame(DLG_OPT_SOUND_DEFAULTS, 0, 2, 1);
    m_layout.AddFrame(DLG_OPT_SOUND_STATUS, 2, 2, 1);
    m_layout.End();
    m_layout.End();
}

void DlgOptSound::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    if (hdr->msgId == FRAME_MSG_NOTIFY)
        OnNotify(*static_cast<const FrameNotifyMsg*>(param));
}

// Shows the library's state at its creation; without a library, nothing.
void IDlgOptSoundStatusCreate(FrameId id) {
    const uint32_t state = SndGetAdaptiveMusicState();
    const DlgOptSoundStatusLook* look = nullptr;
    // The listed states differ from each other, so at most one entry matches.
    for (const DlgOptSoundStatusLook& candidate : s_dlgOptSoundStatusLooks) {
        if (candidate.state == state)
            look = &candidate;
    }
    // Leaves the frame without child 0; DlgOptSoundStatusFrameProc allows for that when measuring
    // and resizing.
    if (!look)
        return;
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(DLG_OPT_SOUND_STATUS_ART, path);
    HFrameImageList list = FrameImageListCreateFromArt(
        DLG_OPT_SOUND_STATUS_FORMAT, DLG_OPT_SOUND_STATUS_TEX_PARAM, 0, {64, 64}, {128, 128}, path,
        DLG_OPT_SOUND_STATUS_IMAGES);
    // Picks one image of the sheet by its index in the look table.
    const CtlImageListImage image = {list, look->image};
    FrameId icon = FrameCreate(id, DLG_OPT_SOUND_STATUS_IMAGE_STYLE, 0, CtlImageListProc, &image,
                               nullptr);
    if (list)
        HandleClose(list); // the control holds its own reference
    FrameSetMouseInputMask(icon, FRAME_MOUSE_MASK_MOVE, ~FRAME_MOUSE_MASK_MOVE);
    const char16_t* tip = TextEncodeId(look->tip);
    // The tip belongs to the outer frame, not to the icon. The size is in bytes and includes the
    // terminator: ten characters take 22 bytes.
    FrameSetTip(id, 0, UiTipTextProc, tip, (StrLen(tip) + 1) * sizeof(char16_t));
}

} // namespace

// Lets the status frame take its size from the icon, which is child 0. Messages other than an
// answered measure go on to FrameDefProc, including those handled here.
int DlgOptSoundStatusFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IDlgOptSoundStatusCreate(hdr->frameId);
        break;
    case FRAME_MSG_MEASURE:
        // Returning 1 marks the size as given. Without an icon the default procedure decides the
        // size.
        if (FrameId icon = FrameGetChild(hdr->frameId, 0)) {
            *static_cast<const FrameMeasureMsg*>(param)->desired = FrameMeasure(icon, {0, 0});
            return 1;
        }
        break;
    case FRAME_MSG_RESIZED: {
        auto msg = static_cast<const FrameResizedMsg*>(param);
        // Stretches the icon's rectangle over the whole client area, starting at the origin.
        if (FrameId icon = FrameGetChild(hdr->frameId, 0))
            FrameSetRect(icon, {0, 0}, {msg->clientWidth, msg->clientHeight});
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Gives the child code of the slider for a sound type, using the panel's own table: type 3 gives 4
// and type 0 gives 6.
int32_t DlgOptSoundTypeSlider(uint32_t type) {
    for (const DlgOptSoundSlider& slider : s_dlgOptSoundSliders) {
        if (slider.type == int32_t(type))
            return slider.slider;
    }
    // Reached when no row has the type. The 0 returned after it is the header's code, not a
    // slider's.
    ASSERT_MSG(false, "type < SND_NUM_TYPES");
    return 0;
}

int DlgOptSoundFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgOptSound::Proc(hdr, param, result);
}
