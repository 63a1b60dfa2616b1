/*
 * Shows animation records in a table with fixed headings above a scrolled list. The monitor
 * receives the broadcasts, finds or adds the list row whose code is the agent id, and forwards the
 * record to that row, which writes it into its four cells. An end broadcast deletes the row. The
 * monitor keeps no table of agents: the list itself is the state, and whether it is empty decides
 * when the window hides. Headings and rows take their columns from GmAnimMonitorColumn, so they
 * share the same proportions.
 */
#include "Kv/Ui/Game/Hud/GmAnimMonitor.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

constexpr uint32_t GM_ANIM_CLASS_STYLE = 0x20;
constexpr uint32_t GM_ANIM_DLG_PARAM = 25;
constexpr uint32_t GM_ANIM_HEAD_STYLE = 0x80300;
constexpr uint32_t GM_ANIM_HEAD_COLOR = 0xFF80FFFF;
constexpr uint32_t GM_ANIM_BAND_STYLE = 768;
constexpr uint32_t GM_ANIM_VIEW_STYLE = 0x20300;
constexpr uint32_t GM_ANIM_ROW_STYLE = 768;
constexpr uint32_t GM_ANIM_CELL_STYLE = 768;
constexpr uint32_t GM_ANIM_CELL_COLOR = 0xFFFFFFFF;
constexpr uint32_t GM_ANIM_CELL_FORMAT = 8;
constexpr int32_t GM_ANIM_NAME_TEXT_STYLE = 8;
constexpr uint32_t GM_ANIM_BAND_PLACE = 304;
constexpr uint32_t GM_ANIM_VIEW_PLACE = 96;
constexpr uint32_t GM_ANIM_TEXT_LITERAL = 8;
// Room for the longest 32-bit id: 4294967295 has 10 digits and needs 11 characters with the
// terminator.
constexpr uint32_t GM_ANIM_ID_CHARS = 12;

const char16_t* const s_gmAnimHeadings[GM_ANIM_COLUMNS] = {u"Agent", u"Name", u"Sequence",
                                                           u"Animation"};

// Packs a number into the pointer parameter of a frame message. The receiver reads it back as a
// number, so it must not be dereferenced.
const void* IGmAnimWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// A missing text shows as an empty one (a coded literal).
const char16_t* IGmAnimCoded(const char16_t* coded) {
    if (coded)
        return coded;
    const TextParam empty[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u""), TEXT_PARAM_END};
    return TextEncodeIdParams(GM_ANIM_TEXT_LITERAL, empty);
}

// Serves the headings and the plain text cells. The name cell can't use it, since its markup
// control has message numbers of its own.
void IGmAnimCell(FrameId cell, uint32_t color) {
    FrameSetMouseInputMask(cell, 0, ~0u);
    FrameSendMessage(cell, CTL_TEXT_MSG_SET_COLOR, IGmAnimWord(color), nullptr);
    FrameSendMessage(cell, CTL_TEXT_MSG_SET_FLAGS, IGmAnimWord(GM_ANIM_CELL_FORMAT), nullptr);
}

// One agent's line. Its text comes through Set, both from the create parameter and from each later
// record message.
class CGmAnimRow final : public UiCtlInstance {
public:
    // Claims the record message only when the frame already has its object; otherwise false leaves
    // the message unhandled here. A null record is answered but changes nothing.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId != UI_MSG_ANIM_RECORD || !hdr.param || !*hdr.param)
            return false;
        if (param)
            static_cast<CGmAnimRow*>(Ptr(hdr))->Set(*static_cast<const AvAnimRecordMsg*>(param));
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        // The create parameter arrives as the address of the pointer given at creation, hence the
        // double dereference.
        auto record = static_cast<const AvAnimRecordMsg*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(record, "msg.createParam");
        const FrameId id = m_frameId;
        FrameSetMouseInputMask(id, 0, ~0u);
        for (int32_t cell = GM_ANIM_ROW_AGENT; cell <= GM_ANIM_ROW_ANIMATION; ++cell) {
            const ::FrameProc proc = cell == GM_ANIM_ROW_NAME ? CtlTextMlProc : CtlTextProc;
            if (const FrameId frame = FrameCreate(id, GM_ANIM_CELL_STYLE, cell, proc, nullptr,
                                                  nullptr)) {
                if (cell == GM_ANIM_ROW_NAME) {
                    // The markup text's own messages: its numbers are not the static text's.
                    const uint32_t color = GM_ANIM_CELL_COLOR;
                    FrameSetMouseInputMask(frame, 0, ~0u);
                    // This control takes the colour by address, while the static text in
                    // IGmAnimCell takes it as a word inside the pointer.
                    FrameSendMessage(frame, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
                    FrameSendMessage(frame, CTL_TEXTML_MSG_SET_TEXT_FLAGS,
                                     IGmAnimWord(GM_ANIM_CELL_FORMAT), nullptr);
                    FrameSetTextStyle(frame, GM_ANIM_NAME_TEXT_STYLE);
                } else
                    IGmAnimCell(frame, GM_ANIM_CELL_COLOR);
            }
        }
        if (record)
            Set(*record);
    }

    // Cells get the full row height and the column's own x and width; a cell that could not be
    // created is skipped.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, h = resized->clientHeight;
        for (uint32_t cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
            const GmAnimColumn column = GmAnimMonitorColumn(cell, w);
            ASSERT_MSG(column.width >= 0, "columnSize.x >= 0");
            if (const FrameId frame = FrameGetChild(m_frameId, int32_t(cell)))
                FrameSetRect(frame, {column.x, 0}, {column.width, h});
        }
    }

    // Measures each cell at the width of its column, and the tallest one sets the row height. The
    // search starts at m_height, so with a stored 12 and cells of 12 and 24 the row becomes 24,
    // and stays 24 when the texts later need only 12.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        const float w = measure->availWidth;
        float height = m_height;
        for (uint32_t cell = 0; cell < GM_ANIM_COLUMNS; ++cell) {
            const GmAnimColumn column = GmAnimMonitorColumn(cell, w);
            const FrameId frame = FrameGetChild(m_frameId, int32_t(cell));
            if (!frame)
                continue;
            const Coord2f size = FrameMeasure(frame, {column.width, measure->availHeight});
            ASSERT_MSG(size.x >= 0, "maxColumnSize.x >= 0");
            height = std::max(height, size.y);
        }
        // A row never shrinks, so the list does not jump as animations change.
        m_height = height;
        *measure->desired = {w, height};
    }

private:
    // Overwrites all four cells, so a record must be complete: a null text blanks its cell instead
    // of keeping the old one.
    void Set(const AvAnimRecordMsg& record) {
        const FrameId id = m_frameId;
        char16_t number[GM_ANIM_ID_CHARS];
        StrPrintf(number, GM_ANIM_ID_CHARS, u"%u", record.agent);
        if (const FrameId agent = FrameGetChild(id, GM_ANIM_ROW_AGENT))
            CtlTextSetText(agent, number);
        if (const FrameId name = FrameGetChild(id, GM_ANIM_ROW_NAME))
            FrameSendMessage(name, CTL_TEXTML_MSG_SET_CODED_TEXT,
                             IGmAnimCoded(record.name), nullptr);
        if (const FrameId sequence = FrameGetChild(id, GM_ANIM_ROW_SEQUENCE))
            CtlTextSetCodedText(sequence, IGmAnimCoded(record.sequence));
        if (const FrameId animation = FrameGetChild(id, GM_ANIM_ROW_ANIMATION))
            CtlTextSetCodedText(animation, IGmAnimCoded(record.animation));
        // New text may need more height, so the row has to be measured again.
        FrameInvalidateSize(id);
    }

    // The greatest height measured so far; it lasts as long as the row, and a new row for the same
    // agent starts again from 0.
    float m_height = 0;
};

// The window itself. It owns the headings, the band and the view, and changes rows only through
// the list inside the view.
class CGmAnimMonitor final : public UiCtlInstance {
public:
    // The style query is dealt with before the object check because it needs no object, and false
    // lets it go on to further handling. The two broadcasts do need the object and are then
    // answered with 0.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            if (query->style)
                *query->style |= GM_ANIM_CLASS_STYLE;
            return false;
        }
        if ((hdr.msgId != UI_MSG_ANIM_RECORD && hdr.msgId != UI_MSG_ANIM_RECORD_END) ||
            !hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CGmAnimMonitor*>(Ptr(hdr));
        if (hdr.msgId == UI_MSG_ANIM_RECORD) {
            // The two broadcasts carry different data: a full record here, but only a pointer to
            // the agent id for the end.
            if (param)
                self->Record(*static_cast<const AvAnimRecordMsg*>(param));
        } else if (param)
            self->End(*static_cast<const uint32_t*>(param));
        *answer = 0;
        return true;
    }

    // Hides the window without unsubscribing, so rows are still updated while it is closed. An
    // update of a known agent does not reopen it; the next new row does.
    void OnCloseQuery(void* result) override {
        FrameShow(m_frameId, 0);
        if (result)
            *static_cast<uint32_t*>(result) = 1;
    }

    // Heading child codes equal their column numbers, 0 to 3, which OnResized relies on to find
    // them.
    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        const TextParam title[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u"Animation Monitor"),
                                   TEXT_PARAM_END};
        FrameSetTitle(id, TextEncodeIdParams(GM_ANIM_TEXT_LITERAL, title));
        for (uint32_t column = 0; column < GM_ANIM_COLUMNS; ++column) {
            if (const FrameId head = FrameCreate(id, GM_ANIM_HEAD_STYLE, int32_t(column),
                                                 CtlTextProc, nullptr, nullptr)) {
                IGmAnimCell(head, GM_ANIM_HEAD_COLOR);
                CtlTextSetText(head, s_gmAnimHeadings[column]);
            }
        }
        FrameCreate(id, GM_ANIM_BAND_STYLE, GM_ANIM_CHILD_BAND, UiCtlBandProc, nullptr, nullptr);
        // The list is handed to the view as its page and is not a direct child of the monitor, so
        // it has to be fetched through GmAnimMonitorGetList.
        const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
        if (const FrameId view = FrameCreate(id, GM_ANIM_VIEW_STYLE, GM_ANIM_CHILD_VIEW,
                                             UiCtlViewProc, &page, nullptr))
            FrameSetMouseInputMask(view, 0, ~0u);
        FrameAddClass(id, UiCtlDlgProc, GM_ANIM_DLG_PARAM);
        FrameSubscribe(id, UI_MSG_ANIM_RECORD);
        FrameSubscribe(id, UI_MSG_ANIM_RECORD_END);
        // The list has no rows yet, so the window starts hidden until Record adds the first.
        FrameShow(id, 0);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        const float w = resized->clientWidth, h = resized->clientHeight;
        const FrameId id = m_frameId;
        const float line = FrameGetFontHeight(id);
        for (uint32_t column = 0; column < GM_ANIM_COLUMNS; ++column) {
            const GmAnimColumn at = GmAnimMonitorColumn(column, w);
            if (const FrameId head = FrameGetChild(id, int32_t(column)))
                FrameSetRect(head, {at.x, h - line}, {at.width, line});
        }
        Rect2f margins = {0, 0, w, h};
        FrameMarginsShrink(line, FRAME_MARGINS_TOP, &margins);
        if (const FrameId band = FrameGetChild(id, GM_ANIM_CHILD_BAND))
            FrameMarginsPlace(band, GM_ANIM_BAND_PLACE, &margins, nullptr);
        if (const FrameId view = FrameGetChild(id, GM_ANIM_CHILD_VIEW))
            FrameMarginsPlace(view, GM_ANIM_VIEW_PLACE, &margins, nullptr);
    }

private:
    // Adds or updates the agent's row. Without a list the record is dropped, and the agent appears
    // with its next one.
    void Record(const AvAnimRecordMsg& record) {
        const FrameId list = GmAnimMonitorGetList(m_frameId);
        if (!list)
            return;
        const int32_t code = int32_t(record.agent);
        FrameId row = CtlFrameListGetItemFrameId(list, code);
        // Showing the window belongs to this branch alone; done for every record, it would undo
        // the user's closing at the next animation change.
        if (!row) {
            row = CtlFrameListAddItem(list, GM_ANIM_ROW_STYLE, code, GmAnimMonitorRowProc,
                                      &record);
            FrameShow(m_frameId, 1);
        }
        // A new row has already read the record on creation and gets it a second time here, which
        // merely writes the same text again.
        if (row)
            FrameSendMessage(row, UI_MSG_ANIM_RECORD, &record, nullptr);
    }

    // An end for an agent without a row deletes nothing. The empty test comes after the deletion
    // so that the last row's end hides the window.
    void End(uint32_t agent) {
        const FrameId list = GmAnimMonitorGetList(m_frameId);
        if (!list)
            return;
        if (CtlFrameListGetItemFrameId(list, int32_t(agent)))
            FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM, IGmAnimWord(agent), nullptr);
        if (CtlFrameListIsEmpty(list))
            FrameShow(m_frameId, 0);
    }
};

} // namespace

int GmAnimMonitorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmAnimMonitor>(hdr, param, result);
}

int GmAnimMonitorRowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmAnimRow>(hdr, param, result);
}

// Gives columns as fractions of the width, so they scale with the window. For w 1000 the first
// three cover 0 to 85, 100 to 435 and 450 to 610, with a gap of 15 after each.
GmAnimColumn GmAnimMonitorColumn(uint32_t column, float w) {
    switch (column) {
    case 0:
        return {0, 0.085f * w};
    case 1:
        return {0.1f * w, 0.335f * w};
    case 2:
        return {0.45f * w, 0.16f * w};
    default:
        return {0.625f * w, w - 0.61f * w};
    }
}

// Asks the view for its page on each call instead of caching it. The result starts at 0, so an
// unanswered query reads as missing, and Record and End then do nothing.
FrameId GmAnimMonitorGetList(FrameId monitor) {
    const FrameId view = FrameGetChild(monitor, GM_ANIM_CHILD_VIEW);
    if (!view)
        return 0;
    FrameId page = 0;
    FrameSendMessage(view, CTL_VIEW_MSG_GET_PAGE, nullptr, &page);
    return page;
}
