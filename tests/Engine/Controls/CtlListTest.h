// Fixture of the list tests: owner-drawn lists whose parent gives every field a height
// and logs what it is asked to draw; plain lists for the text paths.
#pragma once

#include "CtlRangeTest.h"

#include "Base/Os/OsInput.h"

#include <string>

// Supports list control tests by recording what a list asks of its parent and of a skin procedure
// placed on top of it. The fixture creates a list under the parent frame, drives it through
// messages, and reads back either message answers or the global logs. The notification callback
// and the skin are the two writers of those logs, which are shared by all tests and therefore
// emptied in SetUp. Drawing is logged during Update, so a test has to run it before looking at the
// logs.
struct CtlListTestDraw {
    uint32_t row, column;
    Rect2f rect;
    Coord2f corner;
};
inline std::vector<CtlListTestDraw> g_ctlListDraws;
// Read at each measure notification, so a test that wants another height must set it before the
// list measures its fields.
inline float g_ctlListRowHeight = 20;
inline std::vector<CtlListMeasureNote> g_ctlListMeasures;
// A skin above the list: metrics, and the text messages it is asked to draw.
inline CtlListMetrics g_ctlListMetrics{};
inline std::vector<uint32_t> g_ctlListTextMsgs;
inline std::vector<FramePaintMsg> g_ctlListPaints;

inline int CtlListTestSkin(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_LIST_MSG_GET_METRICS) {
        *static_cast<CtlListMetrics*>(result) = g_ctlListMetrics;
        // Answered here without reaching FrameDefProc, so the list's own metrics never replace the
        // test's.
        return 0;
    }
    // The range check relies on the text drawing ids being consecutive, with DRAW_TEXT lowest and
    // DRAW_TEXT_SELECTED highest. The message is logged and still passed on below.
    if (hdr->msgId >= CTL_LIST_MSG_DRAW_TEXT && hdr->msgId <= CTL_LIST_MSG_DRAW_TEXT_SELECTED)
        g_ctlListTextMsgs.push_back(hdr->msgId);
    if (hdr->msgId == FRAME_MSG_PAINT && static_cast<const FramePaintMsg*>(param)->first)
        g_ctlListPaints.push_back(*static_cast<const FramePaintMsg*>(param));
    return FrameDefProc(hdr, param, result);
}

class CtlListTest : public CtlRangeTest {
protected:
    void SetUp() override {
        CtlRangeTest::SetUp();
        g_ctlListDraws.clear();
        g_ctlListMeasures.clear();
        g_ctlListTextMsgs.clear();
        g_ctlListPaints.clear();
        g_ctlListRowHeight = 20;
        g_ctlListMetrics = {};
        // Installed after the base SetUp and before any list exists, so even the first measure
        // request gets an answer.
        g_ctlRangeOnNotify = [](const FrameNotifyMsg& note) {
            if (note.notifyId == CTL_LIST_NOTIFY_MEASURE_ITEM) {
                auto m = static_cast<const CtlListMeasureNote*>(note.data);
                // The logged copy shares the note's size pointer, which belongs to the sender; it
                // doesn't preserve the height written next.
                g_ctlListMeasures.push_back(*m);
                *m->size = {10, g_ctlListRowHeight};
            } else if (note.notifyId == CTL_LIST_NOTIFY_DRAW_ITEM) {
                auto d = static_cast<const CtlListDrawNote*>(note.data);
                g_ctlListDraws.push_back({d->row, d->column, d->rect, d->corner});
            }
        };
    }
    // Owner-drawn unless plain; skinned (metrics, text messages) when asked.
    FrameId List(uint32_t style, const CtlListCreate* create = nullptr, Coord2f size = {200, 100},
                 bool plain = false, bool skin = false) {
        FrameId id = FrameCreate(m_parent, style | (plain ? 0 : CTL_LIST_STYLE_OWNER_DRAW), 0, CtlListProc,
                                 create, nullptr);
        // The skin joins after FrameCreate returns, so it sees no creation messages, but it is in
        // place before the sizing and the first Update.
        if (skin)
            FrameAddClass(id, CtlListTestSkin, static_cast<const void*>(nullptr));
        FrameSetRect(id, {100, 100}, size);
        Update();
        return id;
    }
    static CtlListItem Item(uint32_t param, uint32_t state = 0) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_PARAM | CtlListItem::FIELD_STATE;
        item.param = param;
        item.state = state;
        return item;
    }
    // One row of `columns` fields, the param in every field.
    static void Insert(FrameId id, uint32_t param, uint32_t columns = 1, uint32_t state = 0,
                       uint32_t index = CTL_LIST_INDEX_NULL) {
        // The message carries no field count, so `columns` must agree with the list's own. It must
        // be at least 1 when an index is given, since only the first field carries the index.
        std::vector<CtlListItem> items(columns, Item(param, state));
        if (index != CTL_LIST_INDEX_NULL) {
            items[0].fieldMask |= CtlListItem::FIELD_INDEX;
            items[0].index = index;
        }
        FrameSendMessage(id, CTL_LIST_MSG_INSERT_ROW, items.data(), nullptr);
    }
    // Params count up from `first`: Fill(id, 3, 10) inserts rows with params 10, 11 and 12.
    static void Fill(FrameId id, uint32_t rows, uint32_t first = 0) {
        for (uint32_t i = 0; i < rows; ++i)
            Insert(id, first + i);
    }
    static uint32_t Get(FrameId id, uint32_t msgId) {
        // Comes back unchanged if nothing answers the message, so a missing answer shows up as
        // 0xDEAD rather than a plausible 0.
        uint32_t value = 0xDEAD;
        FrameSendMessage(id, msgId, &value, nullptr);
        return value;
    }
    static uint32_t Scroll(FrameId id) { return Get(id, CTL_LIST_MSG_GET_SCROLL); }
    static uint32_t Selection(FrameId id) { return Get(id, CTL_LIST_MSG_GET_SELECTION); }
    static uint32_t Rows(FrameId id) { return Get(id, CTL_LIST_MSG_GET_ROW_COUNT); }
    // The number itself travels in the pointer argument and is not an address to read from.
    static void Send(FrameId id, uint32_t msgId, uintptr_t word) {
        FrameSendMessage(id, msgId, reinterpret_cast<const void*>(word), nullptr);
    }
    static uint32_t Param(FrameId id, uint32_t row, uint32_t column = 0) {
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_PARAM;
        item.index = row;
        item.column = column;
        FrameSendMessage(id, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
        // A null index after the call marks a failed lookup, reported as ~0u; a row whose param is
        // ~0u would look the same.
        return item.index == CTL_LIST_INDEX_NULL ? ~0u : item.param;
    }
    static FrameId Bar(FrameId id) { return FrameGetChild(id, 0); }
    // A notification of the scroll bar as if it had sent it.
    static void FromBar(FrameId id, uint32_t notifyId, intptr_t data = 0) {
        FrameNotifyParent(Bar(id), notifyId, reinterpret_cast<const void*>(data), nullptr);
    }
    static int32_t BarPos(FrameId id) { return int32_t(intptr_t(CtlGetMsg74(Bar(id)))); }
    // Rows the last layout pass drew (column 0), in drawing order.
    static std::vector<uint32_t> DrawnRows() {
        std::vector<uint32_t> rows;
        for (const CtlListTestDraw& d : g_ctlListDraws) {
            // Counting one column keeps a row with several fields from appearing several times.
            if (d.column == 0)
                rows.push_back(d.row);
        }
        return rows;
    }
    static std::vector<uint32_t> Redraw(FrameId id) {
        // Emptied first so the result holds only the draws caused by this repaint.
        g_ctlListDraws.clear();
        FrameContentClear(id);
        Update();
        return DrawnRows();
    }
    static std::vector<intptr_t> Selections() {
        std::vector<intptr_t> out;
        for (auto& [note, data] : Taken()) {
            if (note == CTL_LIST_NOTIFY_SELECTION)
                out.push_back(data);
        }
        return out;
    }
};
