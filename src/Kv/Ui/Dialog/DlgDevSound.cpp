/*
 * Two test windows: one with sliders for the sound distance model and the sound categories, one
 * that lists the text styles and named colours. In the sound window the child codes run in threes,
 * label, slider and value text, and both the layout and the slider handling work back from a code
 * to its row. Slider values live in statics, so a window opened again starts with the last ones; a
 * model change refreshes the texts and goes to the sound system. The text window is filled once,
 * at its creation.
 */
#include "Kv/Ui/Dialog/DlgDevSound.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstFont.h"
#include "Kv/Ui/Controls/UiCtl.h"

#include <cstdarg>
#include <iterator>

namespace {

constexpr uint32_t DLG_DEV_STYLE = 0x20;
constexpr uint32_t DLG_DEV_TEXT_DLG_FLAGS = 89;
constexpr uint32_t DLG_DEV_TEXT_VIEW_STYLE = 0x20380;
constexpr uint32_t DLG_DEV_TEXT_DESCRIPTION_COLOR = 0xFFC7F0FE;
constexpr uint32_t DLG_DEV_TEXT_SAMPLE = 41;
constexpr int32_t DLG_DEV_TEXT_COLOR_STYLE = 9;
constexpr uint32_t DLG_DEV_CHARS = 512;
constexpr uint32_t DLG_DEV_LITERAL_TEXT = 8; // its one literal parameter as it stands

// The titles and the colour samples are the system's own words, not texts.
const char16_t* IDlgDevLiteral(const char16_t* text) {
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, text), TEXT_PARAM_END};
    return TextEncodeIdParams(DLG_DEV_LITERAL_TEXT, params);
}

// The distance model: value, range, the label and how the value reads.
struct DlgDevSoundModel {
    // The slider's child code; the label sits at the code before it and the value text at the code
    // after.
    int32_t slider;
    const char16_t* label;
    int32_t min, max, start;
    // Null for the falloff, which ShowModel prints itself as a fraction.
    const char16_t* format;
};
// The order is that of the enum below, whose values index both this table and the current values.
const DlgDevSoundModel s_dlgDevSoundModel[] = {
    {DLG_DEV_SOUND_FALLOFF, u"FallOff", 0, 300, 150, nullptr},
    {DLG_DEV_SOUND_MIN, u"MinDist", 0, 100, 30, u"%u%%"},
    {DLG_DEV_SOUND_MAX, u"MaxDist", 1, 1000, 400, u"%u%%"},
    {DLG_DEV_SOUND_DEFAULT, u"DefDist", 1, 500, 40, u"%u'"},
};
// ShowModel loops from MIN to DEFAULT, so these three must stay in a row with the falloff outside
// them.
enum : uint32_t { DLG_DEV_FALLOFF, DLG_DEV_MIN, DLG_DEV_MAX, DLG_DEV_DEFAULT };
int32_t s_dlgDevSoundValues[std::size(s_dlgDevSoundModel)] = {
    s_dlgDevSoundModel[DLG_DEV_FALLOFF].start, s_dlgDevSoundModel[DLG_DEV_MIN].start,
    s_dlgDevSoundModel[DLG_DEV_MAX].start, s_dlgDevSoundModel[DLG_DEV_DEFAULT].start};

// A row without a name would be null here, and its label would stay empty.
const char16_t* const s_dlgDevSoundCategories[DLG_DEV_SOUND_ROWS] = {
    u"default", u"fires",  u"watfall", u"shrine",  u"skillb",  u"skills",  u"skillw", u"axehit",
    u"hamhit",  u"swohit", u"arrhit",  u"maghit",  u"woosh",   u"plyvoc",  u"monvoc", u"ambloop",
    u"ambone",  u"feet",   u"chamhit", u"caxehit", u"cmaghit", u"carrhit", u"speech",
};
// Zero is the upper end of the category sliders, which run from -4000 to 0.
int32_t s_dlgDevSoundCategoryValues[DLG_DEV_SOUND_ROWS];
constexpr int32_t DLG_DEV_CATEGORY_MIN = -4000;
uint32_t s_dlgDevSoundInstance;

// The last column's x plus its width: 324 + 80.
constexpr uint32_t DLG_DEV_FORM_WIDTH = 404;
constexpr uint32_t DLG_DEV_FORM_ROW = 20;
// Four model rows of 3, two derived texts and 23 category rows of 3: 12 + 2 + 69.
constexpr uint32_t DLG_DEV_FORM_SLOTS = 83;
constexpr uint32_t DLG_DEV_FORM_COLUMNS[3][2] = {{0, 100}, {100, 224}, {324, 80}}; // x, width

void IDlgDevSetText(FrameId id, int32_t code, const char16_t* format, ...) {
    char16_t text[DLG_DEV_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, DLG_DEV_CHARS, format, args);
    va_end(args);
    // The child is looked up by its code, so it must have been created before.
    CtlTextSetText(FrameGetChild(id, code), text);
}

// Writes the model's texts anew on each change, since one slider can feed several: DefDist is part
// of both derived distances.
void IDlgDevSoundShowModel(FrameId id) {
    const int32_t* v = s_dlgDevSoundValues;
    // The slider holds hundredths: 150 is shown as 1.50.
    IDlgDevSetText(id, DLG_DEV_SOUND_FALLOFF + 1, u"%.2f", double(v[DLG_DEV_FALLOFF]) / 100.0);
    for (uint32_t i = DLG_DEV_MIN; i <= DLG_DEV_DEFAULT; ++i)
        IDlgDevSetText(id, s_dlgDevSoundModel[i].slider + 1, s_dlgDevSoundModel[i].format,
                       uint32_t(v[i]));
    // MinDist and MaxDist are percentages of DefDist. The start values give 40 * 30 / 100 = 12.00
    // here and 40 * 400 / 100 = 160.00 below.
    IDlgDevSetText(id, DLG_DEV_SOUND_DEF_MIN, u"DefMinDist: %.2f'",
                   double(v[DLG_DEV_DEFAULT]) * v[DLG_DEV_MIN] / 100.0);
    IDlgDevSetText(id, DLG_DEV_SOUND_DEF_MAX, u"DefMaxDist: %.2f'",
                   double(v[DLG_DEV_DEFAULT]) * v[DLG_DEV_MAX] / 100.0);
}

void IDlgDevSoundApplyModel() {
    const int32_t* v = s_dlgDevSoundValues;
    // Falloff, minimum and maximum go out as fractions and the default distance times 12: the
    // start values give 1.5, 0.3, 4.0 and 480.
    SndSetRolloff(float(v[DLG_DEV_FALLOFF]) / 100.0f, float(v[DLG_DEV_MIN]) / 100.0f,
                  float(v[DLG_DEV_MAX]) / 100.0f, float(v[DLG_DEV_DEFAULT]) * 12.0f);
}

FrameId IDlgDevLabel(FrameId id, uint32_t style, int32_t code, const char16_t* text) {
    FrameId label = FrameCreate(id, style, code, CtlTextProc, nullptr, nullptr);
    // A null text leaves the label empty, for the value texts that are filled later.
    if (text)
        CtlTextSetText(label, text);
    return label;
}

void IDlgDevSlider(FrameId id, int32_t code, int32_t min, int32_t max, int32_t value) {
    const CtlRangeMsg range = {min, max};
    FrameId slider = FrameCreate(id, 0, code, UiCtlSliderProc, &range, nullptr);
    // The range goes in at creation and the value follows, so it meets a slider that knows its
    // limits. The intptr_t step keeps the sign of values such as -4000.
    FrameSendMessage(slider, CTL_SLIDER_MSG_SET_VALUE, reinterpret_cast<const void*>(intptr_t(value)),
                     nullptr);
}

// Three columns (label, slider, value); the model's rows, the derived texts, the categories.
void IDlgDevSoundDefineForm(FrameId id) {
    FrameFormControl controls[DLG_DEV_FORM_SLOTS] = {};
    for (uint32_t code = 0; code < DLG_DEV_FORM_SLOTS; ++code) {
        // The derived texts have row 4 to themselves, so the categories start again at row 5,
        // column 0. A code 4 past the first category code gives row 5 + 4 / 3 = 6 and column 4 % 3
        // = 1, the slider of the second category.
        const uint32_t row = code < uint32_t(DLG_DEV_SOUND_FIRST_ROW) ? code / 3
                                                                       : 5 + (code - DLG_DEV_SOUND_FIRST_ROW) / 3;
        const uint32_t column = code < uint32_t(DLG_DEV_SOUND_FIRST_ROW)
                                    ? code % 3
                                    : (code - DLG_DEV_SOUND_FIRST_ROW) % 3;
        controls[code] = {code,
                          int32_t(DLG_DEV_FORM_COLUMNS[column][0]),
                          int32_t(row * DLG_DEV_FORM_ROW),
                          DLG_DEV_FORM_COLUMNS[column][1],
                          DLG_DEV_FORM_ROW,
                          FRAME_FORM_LEFT | FRAME_FORM_TOP,
                          0,
                          0};
    }
    const uint32_t rows = 5 + DLG_DEV_SOUND_ROWS;
    // The form is defined before it is applied, under the same name.
    FrameDefineForm(id, u"GmView-DlgDevSound", {DLG_DEV_FORM_WIDTH, rows * DLG_DEV_FORM_ROW},
                    DLG_DEV_FORM_SLOTS, controls);
    FrameApplyForm(id, u"GmView-DlgDevSound");
}

void IDlgDevSoundCreate(FrameId id) {
    ASSERT_MSG(!s_dlgDevSoundInstance++, "!s_instance++");
    FrameSetTitle(id, IDlgDevLiteral(u"DlgDevSound"));
    for (uint32_t i = 0; i < std::size(s_dlgDevSoundModel); ++i) {
        const DlgDevSoundModel& model = s_dlgDevSoundModel[i];
        IDlgDevLabel(id, i == 0 ? 0xA0000 : 0x20000, model.slider - 1, model.label);
        IDlgDevSlider(id, model.slider, model.min, model.max, s_dlgDevSoundValues[i]);
        IDlgDevLabel(id, 0, model.slider + 1, nullptr);
    }
    IDlgDevLabel(id, 0, DLG_DEV_SOUND_DEF_MIN, nullptr);
    IDlgDevLabel(id, 0, DLG_DEV_SOUND_DEF_MAX, nullptr);
    for (uint32_t row = 0; row < DLG_DEV_SOUND_ROWS; ++row) {
        const int32_t code = DLG_DEV_SOUND_FIRST_ROW + int32_t(row) * 3;
        IDlgDevLabel(id, 0, code, s_dlgDevSoundCategories[row]);
        IDlgDevSlider(id, code + 1, DLG_DEV_CATEGORY_MIN, 0, s_dlgDevSoundCategoryValues[row]);
        IDlgDevLabel(id, 0, code + 2, nullptr);
        // Filled here, as ShowModel covers the distance model only.
        IDlgDevSetText(id, code + 2, u"%d", s_dlgDevSoundCategoryValues[row]);
    }
    IDlgDevSoundDefineForm(id);
    // Comes after the loops, since it writes into labels they create.
    IDlgDevSoundShowModel(id);
}

// A model slider is found by its code in the table and returns there. Any other code is then tried
// as a category slider.
void IDlgDevSoundSlider(FrameId id, int32_t code, int32_t value) {
    for (uint32_t i = 0; i < std::size(s_dlgDevSoundModel); ++i) {
        if (s_dlgDevSoundModel[i].slider == code) {
            s_dlgDevSoundValues[i] = value;
            IDlgDevSoundShowModel(id);
            IDlgDevSoundApplyModel();
            return;
        }
    }
    // Only the middle column holds sliders: 7 past the first category code gives 7 % 3 = 1 and row
    // 7 / 3 = 2. Its value text is then at code + 1.
    if (code < DLG_DEV_SOUND_FIRST_ROW || (code - DLG_DEV_SOUND_FIRST_ROW) % 3 != 1)
        return;
    const uint32_t row = uint32_t(code - DLG_DEV_SOUND_FIRST_ROW) / 3;
    if (row >= DLG_DEV_SOUND_ROWS)
        return;
    s_dlgDevSoundCategoryValues[row] = value;
    IDlgDevSetText(id, code + 1, u"%d", value);
}

// ---- Text dialog ----

const char16_t* const s_dlgDevStyleKinds[] = {
    u"BODY",     u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",
    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT", u"TITLEBAR", u"HEADER_1",
    u"HEADER_2", u"BANNER_SUB",    u"BANNER",          u"CINECAPTION",
};
const char16_t* const s_dlgDevFontKinds[] = {
    u"BODY", u"BODY_EMPHASIS", u"TITLEBAR", u"HEADER_1",
    u"HEADER_2", u"CINECAPTION", u"BANNER_SUB", u"BANNER",
};
const char16_t* const s_dlgDevEffects[] = {
    u"Bold", u"Hotkey", u"Inverse", u"Outline", u"Shadow", u"Shadow Inverse", u"Shadow Soft",
    u"Strikeout", u"Underline",
};
const char16_t* const s_dlgDevColorNames[DLG_DEV_TEXT_COLORS] = {
    u"@CinName",    u"@ItemCommon", u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
    u"@ItemUnique", u"@ItemDull",   u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
    u"@ItemCustom", u"@ItemRestrict", u"@Label",     u"@Quest",        u"@Warning",
};

// The array's length comes from its type, so a kind past the last name gives "?" and doesn't read
// beyond the end.
template <size_t N> const char16_t* IDlgDevKindName(const char16_t* const (&names)[N], uint32_t kind) {
    return kind < N ? names[kind] : u"?";
}

// Appends at *used; the formatter cuts at the buffer's end.
void IDlgDevAppend(char16_t* buffer, uint32_t chars, uint32_t* used, const char16_t* format, ...) {
    // The room left is chars - *used, and *used moves on by what was really written. Once the
    // buffer is full, just the terminator fits and further calls add nothing.
    va_list args;
    va_start(args, format);
    StrPrintfV(buffer + *used, chars - *used, format, args);
    va_end(args);
    *used += StrLen(buffer + *used);
}

FrameId IDlgDevTextItem(FrameId list, int32_t code) {
    return CtlFrameListAddItem(list, 0, code, CtlTextProc, nullptr);
}

void IDlgDevTextCreate(FrameId id) {
    const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
    FrameId view = FrameCreate(id, DLG_DEV_TEXT_VIEW_STYLE, 0, UiCtlViewProc, &page, nullptr);
    // The items go into the view's page, not into the view itself.
    FrameId list = CtlViewGetPageFrame(view);
    // Runs on through both loops, so each item has its own child code: style 0 takes 0 and 1,
    // style 1 takes 2 and 3, and the colours follow the last style.
    int32_t code = 0;
    char16_t text[DLG_DEV_CHARS];
    for (uint32_t style = 0; style < CONST_TEXT_STYLES; ++style) {
        FrameId sample = IDlgDevTextItem(list, code++);
        // The sample alone gets the style; the description beside it stays in the list's usual
        // text so that it can be read.
        FrameSetTextStyle(sample, int32_t(style));
        CtlTextSetCodedText(sample, TextEncodeId(DLG_DEV_TEXT_SAMPLE));
        FrameId description = IDlgDevTextItem(list, code++);
        FrameSendMessage(description, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(DLG_DEV_TEXT_DESCRIPTION_COLOR)), nullptr);
        DlgDevTextDescribeStyle(ConstTxtStyleGetData(style), FrameGetTextStyleHeight(int32_t(style)),
                                text, DLG_DEV_CHARS);
        CtlTextSetText(description, text);
    }
    for (const char16_t* name : s_dlgDevColorNames) {
        FrameId colour = CtlFrameListAddItem(list, 0, code++, CtlTextMlProc, nullptr);
        FrameSetTextStyle(colour, DLG_DEV_TEXT_COLOR_STYLE);
        char16_t markup[DLG_DEV_CHARS];
        // For @Quest this gives "<c=@Quest>@Quest</c>": the name is written in the colour it
        // stands for.
        StrPrintf(markup, DLG_DEV_CHARS, u"<c=%s>%s</c>", name, name);
        CtlTextMlSetCodedText(colour, IDlgDevLiteral(markup));
    }
    FrameSetTitle(id, IDlgDevLiteral(u"DlgDevText"));
}

} // namespace

void DlgDevTextDescribeStyle(const ConstTextStyle* data, float height, char16_t* buffer,
                             uint32_t chars) {
    // At least one character of room is needed, as the terminator is written at once.
    ASSERT(chars);
    uint32_t used = 0;
    buffer[0] = 0;
    IDlgDevAppend(buffer, chars, &used, u"    * Style: %s (%d)\n    * Font: %s (%d)\n",
                  IDlgDevKindName(s_dlgDevStyleKinds, data->id), int(data->id),
                  IDlgDevKindName(s_dlgDevFontKinds, data->font), int(data->font));
    IDlgDevAppend(buffer, chars, &used, u"    * Effects: %#x", data->flags);
    if (data->flags) {
        IDlgDevAppend(buffer, chars, &used, u" (");
        // Holds the flags not yet named, which tells whether a comma or the closing bracket comes
        // next. Flags 0x5 leave 0x4 after Bold and 0 after Inverse, so the line ends in "0x5
        // (Bold, Inverse)".
        uint32_t rest = data->flags;
        for (uint32_t bit = 0; bit < std::size(s_dlgDevEffects); ++bit) {
            if (!(rest & (1u << bit)))
                continue;
            rest &= ~(1u << bit);
            IDlgDevAppend(buffer, chars, &used, rest ? u"%s, " : u"%s)", s_dlgDevEffects[bit]);
        }
        // Bits past the ninth have no name: 0x201 gives "Bold, " and then "?)", which still closes
        // the bracket.
        if (rest)
            IDlgDevAppend(buffer, chars, &used, u"?)");
    }
    IDlgDevAppend(buffer, chars, &used, u"\n");
    // Two hex digits per channel: unpadded digits would run together.
    IDlgDevAppend(buffer, chars, &used, u"    * Color (RGB): 0x%02X%02X%02X (%u, %u, %u)\n",
                  data->red, data->green, data->blue, data->red, data->green, data->blue);
    IDlgDevAppend(buffer, chars, &used, u"    * Height: %.1f\n\n",
                  double(height));
}

// Resets the stored values only. Sliders already on screen and the sound system keep theirs until
// the next change or a new window.
void DlgDevSoundTestReset() {
    for (uint32_t i = 0; i < std::size(s_dlgDevSoundModel); ++i)
        s_dlgDevSoundValues[i] = s_dlgDevSoundModel[i].start;
    for (int32_t& value : s_dlgDevSoundCategoryValues)
        value = 0;
}

int DlgDevSoundFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = UiCtlTipProc;
        *query->style |= DLG_DEV_STYLE;
        break;
    }
    case FRAME_MSG_CREATE:
        IDlgDevSoundCreate(hdr->frameId);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_dlgDevSoundInstance, "!--s_instance");
        break;
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // The value comes in the data word itself and is read back as signed. The notification
        // still goes on to the base.
        if (note->notifyId == CTL_SLIDER_NOTIFY_CHANGED)
            IDlgDevSoundSlider(hdr->frameId, note->childCode,
                               int32_t(reinterpret_cast<intptr_t>(note->data)));
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int DlgDevTextFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY: {
        // The dialog frame as the base: a class added during the create step would
        // have no create parameter in the frame system's list.
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= DLG_DEV_STYLE;
        *query->baseProc = UiCtlDlgProc;
        *query->baseFlags = DLG_DEV_TEXT_DLG_FLAGS;
        break;
    }
    case FRAME_MSG_CREATE:
        IDlgDevTextCreate(hdr->frameId);
        break;
    case FRAME_MSG_MEASURE:
        // The window's content is as large as its view wants within the room offered, and the base
        // isn't asked. Without a view the base answers.
        if (FrameId view = FrameGetChild(hdr->frameId, 0)) {
            auto msg = static_cast<const FrameMeasureMsg*>(param);
            *msg->desired = FrameMeasure(view, {msg->availWidth, msg->availHeight});
            return 1;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
