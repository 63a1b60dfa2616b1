/*
 * Shows one character's summary as a column of text lines, over art painted by a second procedure
 * on the same frame. OnCreate makes the lines and hands the name to Show, which fetches and
 * decodes the summary, fills the lines and keeps chapter, flags and professions in members. Class
 * messages read those members back or call Show again with another name. Walk is the pass behind
 * both measuring and placing; it takes in only the lines Show left visible, so the size follows
 * from the character shown.
 */
#include "Kv/Ui/Char/UiChInfo.h"

#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <cstring>

namespace {

constexpr uint32_t CH_INFO_STYLE_LINE = 0x300;
constexpr int32_t CH_INFO_NAME_TEXT_STYLE = 8;
// Puts a line at the top left of the remaining margins and takes its height out of them, so the
// next line falls beneath it.
constexpr uint32_t CH_INFO_PLACE = FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_Y;
// Stops the build if a change to the margin flags alters the combination.
static_assert(CH_INFO_PLACE == 276);
// Creation and layout order, top to bottom.
constexpr int32_t s_chInfoOrder[] = {
    UI_CH_INFO_CHILD_NAME,    UI_CH_INFO_CHILD_PROFESSIONS, UI_CH_INFO_CHILD_KIND,
    UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL,       UI_CH_INFO_CHILD_LOCATION,
    UI_CH_INFO_CHILD_INVALID,
};
// Summary flags.
constexpr uint32_t CH_INFO_FLAG_PVP = 0x1;
constexpr uint32_t CH_INFO_FLAG_VALID = 0x2;
constexpr uint32_t CH_INFO_FLAG_VISIBLE = 0x4;
constexpr uint32_t CH_INFO_ART_TEX_OP = 7;
constexpr uint32_t CH_INFO_ART_LAYER_FLAGS = 18;
constexpr uint32_t CH_INFO_ART_LAYER = 1;

// The chapter's title line (the first of the chapter's two texts).
uint32_t IChInfoChapterTitle(uint32_t chapter) {
    return ConstChapterGetText1(chapter);
}

class CCharInfoFrame final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer);
    void OnCreate(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    void Show(const char16_t* name);
    FrameId Line(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void SetLine(int32_t code, const char16_t* coded) { CtlTextSetCodedText(Line(code), coded); }
    Coord2f Walk(Rect2f margins, bool apply) const;

    // One element longer than the longest name, for the terminator.
    char16_t m_characterName[NET_CHARACTER_NAME_CHARS + 1] = {};
    // -1 without a valid summary; otherwise the chapter as decoded, with no range check.
    int32_t m_chapter = -1;
    uint32_t m_flags = 0;
    // Kept as decoded, so the class message still reports a value past the profession table even
    // though the text shows it as none.
    uint32_t m_profPrimary = UI_CH_INFO_PROFESSION_NONE;
    uint32_t m_profSecondary = UI_CH_INFO_PROFESSION_NONE;
};

// Answers the frame's own message range; false means the message was not taken. The ids must stay
// contiguous. An id in the range without a case of its own lands in the default branch, where
// param is taken for a name, so a new query needs its own case.
bool CCharInfoFrame::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                  int* answer) {
    if (hdr.msgId < UI_CH_INFO_MSG_GET_CHAPTER || hdr.msgId > UI_CH_INFO_MSG_SHOW || !hdr.param ||
        !*hdr.param)
        return false;
    auto* self = static_cast<CCharInfoFrame*>(Ptr(hdr));
    *answer = 0;
    switch (hdr.msgId) {
    case UI_CH_INFO_MSG_GET_CHAPTER:
        ASSERT_MSG(result, "chapter");
        *static_cast<int32_t*>(result) = self->m_chapter;
        return true;
    case UI_CH_INFO_MSG_GET_PVP:
        ASSERT_MSG(result, "isPvp");
        *static_cast<uint32_t*>(result) = self->m_flags & CH_INFO_FLAG_PVP ? 1 : 0;
        return true;
    case UI_CH_INFO_MSG_GET_PROF_PRIMARY:
        ASSERT_MSG(result, "profPrimary");
        *static_cast<uint32_t*>(result) = self->m_profPrimary;
        return true;
    case UI_CH_INFO_MSG_GET_PROF_SECONDARY:
        ASSERT_MSG(result, "profSecondary");
        *static_cast<uint32_t*>(result) = self->m_profSecondary;
        return true;
    // The bit's value is 0x2, so it is turned into a plain 1 for the asker.
    case UI_CH_INFO_MSG_GET_VALID:
        ASSERT_MSG(result, "summaryIsValid");
        *static_cast<uint32_t*>(result) = self->m_flags & CH_INFO_FLAG_VALID ? 1 : 0;
        return true;
    default:
        ASSERT_MSG(param, "name");
        self->Show(static_cast<const char16_t*>(param));
        return true;
    }
}

void CCharInfoFrame::OnCreate(const void* param) {
    // The lines must exist before Show runs, as it looks them up by child code to set their texts.
    for (int32_t code : s_chInfoOrder) {
        const uint32_t style = code == UI_CH_INFO_CHILD_INVALID ? 0 : CH_INFO_STYLE_LINE;
        FrameId line = FrameCreate(m_frameId, style, code, CtlTextProc, nullptr, nullptr);
        if (code == UI_CH_INFO_CHILD_NAME)
            FrameSetTextStyle(line, CH_INFO_NAME_TEXT_STYLE);
    }
    // Attaches the art painting to this same frame, beside the instance's own procedure.
    FrameAddClass(m_frameId, UiChInfoArtProc, 0u);
    const char16_t* name = param ? *static_cast<const char16_t* const*>(param) : nullptr;
    ASSERT_MSG(name, "msg.createParam");
    Show(name);
}

// Runs at creation and again for each UI_CH_INFO_MSG_SHOW, so line visibility is set both ways on
// every call instead of relying on how the lines were created.
void CCharInfoFrame::Show(const char16_t* name) {
    StrCopy(m_characterName, name, NET_CHARACTER_NAME_CHARS + 1);
    NetCharacterSummary info;
    KcApiGetCharacterSummary(m_characterName, &info);
    // The fetched entry has to be that of the requested character; comparing the names catches a
    // lookup that filled in another one.
    ASSERT_MSG(!StrCmp(m_characterName, info.name, NET_CHARACTER_NAME_CHARS),
               "!StrCmp(m_characterName, characterInfo.characterName)");
    CCharSummary summary;
    uint32_t converted = 0;
    // Decoding has to succeed and also leave converted at 0. A summary failing either test shows
    // just the name and the invalid line.
    const bool valid = summary.Decode(info.summaryBytes, info.summary, &converted) && !converted;
    // One of two texts picked by the character's sex and appended to most of the lines below. It
    // is chosen before the validity test because the invalid line takes it too.
    const uint32_t mark = CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, summary.GetAppearance())
                              ? UI_CH_INFO_TEXT_MARK_SEX1
                              : UI_CH_INFO_TEXT_MARK_SEX0;

    // SetLine expects coded text, so the raw name is wrapped as a literal parameter of a text.
    const TextParam literal[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, m_characterName),
                                 TEXT_PARAM_END};
    SetLine(UI_CH_INFO_CHILD_NAME, TextEncodeIdParams(UI_CH_INFO_TEXT_LITERAL, literal));
    for (int32_t code : {UI_CH_INFO_CHILD_CHAPTER, UI_CH_INFO_CHILD_LEVEL,
                         UI_CH_INFO_CHILD_LOCATION, UI_CH_INFO_CHILD_PROFESSIONS,
                         UI_CH_INFO_CHILD_KIND})
        FrameShow(Line(code), valid ? 1 : 0);
    // The exact opposite of the five lines above, so this line never shows together with them.
    FrameShow(Line(UI_CH_INFO_CHILD_INVALID), valid ? 0 : 1);
    if (!valid) {
        // Reset so that the queries answer -1, none and 0 instead of the previous character's
        // values.
        m_chapter = -1;
        m_profPrimary = m_profSecondary = UI_CH_INFO_PROFESSION_NONE;
        m_flags = 0;
        SetLine(UI_CH_INFO_CHILD_INVALID,
                TextConcatId(TextEncodeId(UI_CH_INFO_TEXT_INVALID), mark));
        return;
    }
    m_chapter = int32_t(summary.GetChapter());
    m_profPrimary = summary.GetProfession();
    m_profSecondary = summary.GetSecondaryProfession();
    m_flags = (summary.IsPvp() ? CH_INFO_FLAG_PVP : 0) | CH_INFO_FLAG_VALID |
              (summary.GetVisibility() ? CH_INFO_FLAG_VISIBLE : 0);

    uint32_t location = 0;
    // A guild hall key wins over the mission, and mission 0 names no place.
    if (summary.HasGuildHallKey()) {
        location = UI_CH_INFO_TEXT_GUILD_HALL;
    } else if (const uint32_t mission = summary.GetMission()) {
        // The mission comes from the server: one past the table names no place.
        if (mission < CONST_MISSIONS)
            location = ConstMissionGetClientData(mission)->word[MISSION_WORD_NAME];
        else
            LogMsg(LOG_ERROR, "UiChInfo: mission %u of '%s' is past the table", mission,
                   m_characterName);
    }
    if (location) {
        // Holds the encoded place name while the outer text is built around it.
        TextWordArray nested;
        const TextParam place[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST, TextEncodeIdTo(&nested, location)),
            TEXT_PARAM_END};
        SetLine(UI_CH_INFO_CHILD_LOCATION, TextEncodeIdParams(UI_CH_INFO_TEXT_LOCATION, place));
    }

    if (summary.IsPvp()) {
        SetLine(UI_CH_INFO_CHILD_KIND, TextConcatId(TextEncodeId(UI_CH_INFO_TEXT_PVP), mark));
        // Has to follow the loop above, which shows this line for any valid summary; earlier, the
        // loop would bring it back.
        FrameShow(Line(UI_CH_INFO_CHILD_CHAPTER), 0);
    } else {
        SetLine(UI_CH_INFO_CHILD_KIND, TextConcatId(TextEncodeId(UI_CH_INFO_TEXT_ROLEPLAY), mark));
        // Chapters count from 1 here: 0 and anything past MISSION_CHAPTER_COUNT never reach the
        // title lookup.
        if (m_chapter >= 1 && m_chapter <= int32_t(MISSION_CHAPTER_COUNT))
            SetLine(UI_CH_INFO_CHILD_CHAPTER,
                    TextConcatId(TextEncodeId(IChInfoChapterTitle(uint32_t(m_chapter))), mark));
    }
    const TextParam level[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, summary.GetLevel()),
                               TEXT_PARAM_END};
    SetLine(UI_CH_INFO_CHILD_LEVEL,
            TextConcatId(TextEncodeIdParams(UI_CH_INFO_TEXT_LEVEL, level), mark));

    // The profession field holds 4 bits: one past the table shows as none.
    const uint32_t primary = m_profPrimary < CHAR_PROFESSIONS ? m_profPrimary : 0;
    const char16_t* professions;
    // A secondary profession of 0 and one past the table are treated alike: both lead to the
    // single name form, where a primary of 0 becomes the text for no profession.
    if (m_profSecondary >= 1 && m_profSecondary < CHAR_PROFESSIONS) {
        // Each nested text has a buffer of its own: the encoder reuses its temporaries.
        TextWordArray first, second;
        const TextParam both[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                          TextEncodeIdTo(&first, ConstCharGetProfessionName(primary))),
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1,
                          TextEncodeIdTo(&second, ConstCharGetProfessionName(m_profSecondary))),
            TEXT_PARAM_END};
        professions = TextEncodeIdParams(UI_CH_INFO_TEXT_TWO_PROFESSIONS, both);
    } else {
        professions = TextEncodeId(primary ? ConstCharGetProfessionName(primary)
                                           : UI_CH_INFO_TEXT_NO_PROFESSION);
    }
    // No other text is encoded between building professions and using it here, which matters
    // because the encoder reuses its temporaries.
    SetLine(UI_CH_INFO_CHILD_PROFESSIONS, TextConcatId(professions, mark));
}

// The shown lines top to bottom, half a line apart, indented from the left.
Coord2f CCharInfoFrame::Walk(Rect2f margins, bool apply) const {
    // A font height of 16 gives a gap of 8, taken above each shown line, the first included.
    const float gap = FrameGetFontHeight(m_frameId) / 2;
    // margins is a copy, so the caller's rectangle stays as it was. The indent is not counted in
    // used, which is why OnMeasure adds it again.
    margins.x0 += UI_CH_INFO_INDENT;
    Coord2f used = {0, 0};
    for (int32_t code : s_chInfoOrder) {
        const FrameId line = Line(code);
        // A hidden line takes neither gap nor height, so the lines after it close up.
        if (!line || !FrameIsShown(line))
            continue;
        FrameMarginsConsume(gap, FRAME_MARGINS_TOP, &margins, &used);
        // Both branches use the same flags and gaps, which keeps the measured size in step with
        // the layout. Placing does not add the lines to used, so the returned size is meaningful
        // only when measuring.
        if (apply)
            FrameMarginsPlace(line, CH_INFO_PLACE, &margins, nullptr);
        else
            FrameMarginsMeasure(line, CH_INFO_PLACE, &margins, &used, nullptr);
    }
    return used;
}

void CCharInfoFrame::OnResized(const void* param) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    // Only a client area with both sides zero is skipped; one zero side still gets a layout.
    if (!resized || (!resized->clientWidth && !resized->clientHeight))
        return;
    Walk({resized->x0, resized->y0, resized->x1, resized->y1}, true);
}

void CCharInfoFrame::OnMeasure(const void* param) {
    const auto* measure = static_cast<const FrameMeasureMsg*>(param);
    if (!measure || !measure->desired)
        return;
    // Measures from an origin of 0, 0 with the available size as the far edges; with apply false
    // no line is moved.
    const Coord2f used = Walk({0, 0, measure->availWidth, measure->availHeight}, false);
    // The indent is added before the comparison, so it counts towards the minimum width.
    const float width = used.x + UI_CH_INFO_INDENT;
    measure->desired->x = width > UI_CH_INFO_MIN_WIDTH ? width : UI_CH_INFO_MIN_WIDTH;
    measure->desired->y = used.y > UI_CH_INFO_MIN_HEIGHT ? used.y : UI_CH_INFO_MIN_HEIGHT;
}

} // namespace

int UiChInfoFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCharInfoFrame>(hdr, param, result);
}

// Adds the art only when bit 0 of the layer mask is set; the message then goes on to FrameDefProc
// like any other.
int UiChInfoArtProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE && param) {
        const auto* done = static_cast<const FramePaintDoneMsg*>(param);
        if (done->layers & 1) {
            // The drop shifts y0 alone, so the art is stretched past the frame on that edge
            // instead of being moved as a whole.
            const Rect2f rect = {done->frame.x0, done->frame.y0 - UI_CH_INFO_ART_DROP,
                                 done->frame.x1, done->frame.y1};
            UiCtlContentAddArt(hdr->frameId, rect, UI_CH_INFO_ART, {128, 128}, CH_INFO_ART_TEX_OP,
                               CH_INFO_ART_LAYER_FLAGS, CH_INFO_ART_LAYER, nullptr, {128, 128});
        }
    }
    return FrameDefProc(hdr, param, result);
}
