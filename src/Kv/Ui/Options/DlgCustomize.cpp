/*
 * Lets the player place and show or hide the game view's windows, with the window preferences as
 * the only shared state. On create, DlgCustomize broadcasts a query, passes the answer to a list
 * of checks inside a view, and makes a placement handle for each usable window under the answer's
 * parent. Handles and checks don't call the page: it recomputes its buttons when
 * UI_MSG_PREF_WINDOW reports a change, and the list updates its checks from the same message.
 * Reset and Revert write straight to the preferences. Destroying the page broadcasts the end of
 * customising.
 */
#include "Kv/Ui/Options/DlgCustomize.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlPlace.h"

#include <algorithm>

namespace {

constexpr uint32_t DLG_CUSTOMIZE_BUTTON_STYLE = 0x20100;
constexpr uint32_t DLG_CUSTOMIZE_CHECK_STYLE = 0x8300;
constexpr uint32_t DLG_CUSTOMIZE_HANDLE_STYLE = FRAME_STYLE_HIDDEN;
constexpr int32_t DLG_CUSTOMIZE_HEADER_STYLE = 8;
constexpr float DLG_CUSTOMIZE_SIDE_WIDTH = 210.0f;
constexpr float DLG_CUSTOMIZE_BUTTON_WIDTH = 140.0f;
constexpr uint32_t DLG_CUSTOMIZE_PLACE_HEADER = 0x130;
constexpr uint32_t DLG_CUSTOMIZE_PLACE_SIDE = 0x112;
constexpr uint32_t DLG_CUSTOMIZE_PLACE_VIEW = 0x60;

enum : int32_t {
    DLG_CUSTOMIZE_LABEL_FIRST = 2,
    DLG_CUSTOMIZE_LABEL_SECOND = 3,
    DLG_CUSTOMIZE_HEADER = 4,
};

// One customisable window: its child code under the answer's parent, and its preference, which
// OnCreate has checked to be below PREF_WINDOWS.
struct DlgCustomizeRow {
    int32_t code;
    uint32_t pref;
    PrefWindow opened; // as the page found it
};

// The message carries the state in the parameter pointer itself, as 0 or 1, and not as an address
// to read.
void IDlgCustomizeSetCheck(FrameId box, bool checked) {
    FrameSendMessage(box, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(checked)),
                     nullptr);
}

// The page itself. m_rows is filled once in OnCreate and then only read until OnDestroy, so each
// row's opened placement stays the one that Revert returns to.
struct DlgCustomize final : CtlInstance<DlgCustomize> {
    int32_t m_firstHandleCode = 0;
    TArray<DlgCustomizeRow> m_rows;

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void OnCreate(const void*);
    void OnDestroy();
    void OnResize(const FrameResizedMsg& msg);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
    void UpdateButtons();
    bool HasRow(uint32_t pref) const;
};

// The answer lives on this stack frame. The list reads it in its own OnCreate and keeps no pointer
// to it, and the page copies what it needs into m_rows.
void DlgCustomize::OnCreate(const void*) {
    const FrameId id = m_frameId;
    UiCustomizeAnswer answer = {};
    FrameBroadcast(UI_MSG_CUSTOMIZE_QUERY, &answer, nullptr);
    // Without all three arrays there is nothing to index, as when nobody answers the query. The
    // page then opens with no rows and both buttons disabled.
    if (!answer.codes || !answer.flags || !answer.prefs)
        answer.count = 0;
    m_firstHandleCode = answer.firstHandleCode;

    FrameId reset = FrameCreate(id, DLG_CUSTOMIZE_BUTTON_STYLE, DLG_CUSTOMIZE_RESET, UiCtlBtnProc,
                                nullptr, nullptr);
    CtlBtnSetCodedText(reset, TextEncodeId(41930));
    FrameId revert = FrameCreate(id, DLG_CUSTOMIZE_BUTTON_STYLE, DLG_CUSTOMIZE_REVERT, UiCtlBtnProc,
                                 nullptr, nullptr);
    CtlBtnSetCodedText(revert, TextEncodeId(41982));
    // Nothing can differ from the opening state yet; UpdateButtons enables the button after the
    // first real change.
    FrameEnable(revert, 0);
    for (const auto& [code, text] : {std::pair{DLG_CUSTOMIZE_LABEL_FIRST, 758u},
                                     std::pair{DLG_CUSTOMIZE_LABEL_SECOND, 760u},
                                     std::pair{DLG_CUSTOMIZE_HEADER, 38704u}}) {
        FrameId label = FrameCreate(id, 0, code, CtlTextProc, nullptr, nullptr);
        if (code == DLG_CUSTOMIZE_HEADER)
            FrameSetTextStyle(label, DLG_CUSTOMIZE_HEADER_STYLE);
        CtlTextSetCodedText(label, TextEncodeId(text));
    }
    const CtlViewFrameCreate page = {0, DlgCustomizeListFrameProc, &answer};
    FrameId view = FrameCreate(id, 0, DLG_CUSTOMIZE_VIEW, UiCtlViewProc, &page, nullptr);
    FrameAddClass(view, UiCtlPanelProc, uint32_t(0));

    // Handle codes follow the index in the answer, not the row number, so a skipped entry leaves a
    // gap: if index 2 is skipped, the next handle still gets firstHandleCode + 3.
    for (uint32_t index = 0; index < answer.count; ++index) {
        DlgCustomizeRow row = {answer.codes[index], answer.prefs[index], {}};
        if (row.pref >= PREF_WINDOWS)
            continue;
        // Taken before this window's handle exists, so the handle cannot have altered the
        // placement that Revert restores.
        PrefGetWindow(row.pref, &row.opened);
        m_rows.Add(row);
        const UiCtlPlaceCreate create = {row.code, row.pref};
        FrameCreate(answer.parent, DLG_CUSTOMIZE_HANDLE_STYLE, answer.firstHandleCode + int32_t(index),
                    UiCtlPlaceProc, &create, nullptr);
    }
    // Reset may be useful from the start, since windows can have been moved before the page was
    // opened.
    bool anyMoved = false;
    for (const DlgCustomizeRow& row : m_rows)
        anyMoved |= !PrefIsWindowDefault(row.pref);
    FrameEnable(reset, anyMoved);
    FrameSubscribe(id, UI_MSG_PREF_WINDOW);
}

// The handles are children of the answer's parent, not of this page, so they don't go away with it
// as its own children do. The broadcast announces that customising is over.
void DlgCustomize::OnDestroy() {
    FrameBroadcast(UI_MSG_CUSTOMIZE_END, nullptr, nullptr);
    m_rows.Clear();
}

bool DlgCustomize::HasRow(uint32_t pref) const {
    for (const DlgCustomizeRow& row : m_rows) {
        if (row.pref == pref)
            return true;
    }
    return false;
}

// Recomputes both buttons from the preferences instead of counting changes, so moving a window
// back to where it was disables Revert again. The two are independent: a window moved before the
// page opened enables Reset but not Revert.
void DlgCustomize::UpdateButtons() {
    bool reset = false, revert = false;
    for (const DlgCustomizeRow& row : m_rows) {
        reset |= !PrefIsWindowDefault(row.pref);
        PrefWindow now;
        PrefGetWindow(row.pref, &now);
        revert |= !PrefWindowEqual(&now, &row.opened);
    }
    FrameEnable(Child(DLG_CUSTOMIZE_RESET), reset);
    FrameEnable(Child(DLG_CUSTOMIZE_REVERT), revert);
}

// The header goes on top; below it the list takes the left part, and the labels and buttons share
// a side column. The gaps are multiples of the text height, so they follow the font size.
void DlgCustomize::OnResize(const FrameResizedMsg& msg) {
    if (msg.clientWidth <= 0 || msg.clientHeight <= 0)
        return;
    const float h = FrameGetTextStyleHeight(0);
    Rect2f margins = {0, 0, msg.clientWidth, msg.clientHeight};
    FramePlaceInMargins(Child(DLG_CUSTOMIZE_HEADER), DLG_CUSTOMIZE_PLACE_HEADER, &margins, nullptr, 1);
    FrameMarginsShrink(h * 0.5f, FRAME_MARGINS_TOP, &margins);
    // From x 0 to 600 the split is at 390. At a width of 180 it would be -30, so it is held at 0:
    // the side column gets everything and the list no width.
    const float split = std::max(margins.x0, margins.x1 - DLG_CUSTOMIZE_SIDE_WIDTH);
    Rect2f side = {split, margins.y0, margins.x1, margins.y1};
    Rect2f main = {margins.x0, margins.y0, split, margins.y1};
    FrameMarginsShrink(h * 0.5f, FRAME_MARGINS_LEFT, &side);
    FramePlaceInMargins(Child(DLG_CUSTOMIZE_LABEL_FIRST), DLG_CUSTOMIZE_PLACE_SIDE, &side, nullptr, 1);
    FrameMarginsShrink(h, FRAME_MARGINS_TOP, &side);
    FramePlaceInMargins(Child(DLG_CUSTOMIZE_LABEL_SECOND), DLG_CUSTOMIZE_PLACE_SIDE, &side, nullptr, 1);
    FrameMarginsShrink(h, FRAME_MARGINS_TOP, &side);
    for (int32_t code : {DLG_CUSTOMIZE_RESET, DLG_CUSTOMIZE_REVERT}) {
        FrameMarginsParams params = {FRAME_MARGINS_WIDTH_FIXED, DLG_CUSTOMIZE_BUTTON_WIDTH, 0, 0, 0, 0, 0};
        FramePlaceInMargins(Child(code), DLG_CUSTOMIZE_PLACE_SIDE, &side, &params, 1);
    }
    FrameMarginsShrink(h * 0.5f, FRAME_MARGINS_RIGHT, &main);
    FramePlaceInMargins(Child(DLG_CUSTOMIZE_VIEW), DLG_CUSTOMIZE_PLACE_VIEW, &main, nullptr, 1);
}

void DlgCustomize::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case UI_MSG_PREF_WINDOW: {
        auto msg = static_cast<const PrefMsg*>(param);
        // Preferences of windows that are not on this page cannot change either button, so they
        // are ignored.
        if (msg && HasRow(msg->pref))
            UpdateButtons();
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->notifyId != CTL_BTN_NOTIFY_CLICKED)
            break;
        // Both branches disable only the button that was pressed. The other one changes through
        // UpdateButtons, when the preference messages arrive.
        if (note->childCode == DLG_CUSTOMIZE_RESET) {
            for (uint32_t index = m_rows.Count(); index-- > 0;)
                PrefResetWindow(m_rows[index].pref);
            FrameEnable(Child(DLG_CUSTOMIZE_RESET), 0);
        } else if (note->childCode == DLG_CUSTOMIZE_REVERT) {
            // The stored placements are not changed by this, so Revert can be used again after
            // later changes.
            for (uint32_t index = 0; index < m_rows.Count(); ++index)
                PrefSetWindow(m_rows[index].pref, &m_rows[index].opened);
            FrameEnable(Child(DLG_CUSTOMIZE_REVERT), 0);
        }
        break;
    }
    default:
        break;
    }
}

// The column of checks inside the page's view. It keeps no fields of its own: a check's child code
// is its preference, which is enough to go from a click to a preference and from a preference
// message to a check.
struct DlgCustomizeList final : CtlInstance<DlgCustomizeList> {
    void OnCreate(const void* createParam);
    void OnResize(const FrameResizedMsg& msg);
    void OnMeasure(const FrameMeasureMsg& msg);
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);
};

void DlgCustomizeList::OnCreate(const void* createParam) {
    ASSERT_MSG(createParam, "data.createParam");
    if (!createParam)
        return;
    const auto& answer = *static_cast<const UiCustomizeAnswer*>(createParam);
    if (!answer.codes || !answer.flags || !answer.prefs)
        return;
    const FrameId id = m_frameId;
    for (uint32_t index = 0; index < answer.count; ++index) {
        const FrameId window = FrameGetChild(answer.parent, answer.codes[index]);
        const uint32_t pref = answer.prefs[index];
        // Leaves out windows that don't exist now, that must not have a check, or whose preference
        // is out of range. The page applies only the last test, so a window can have a handle but
        // no check.
        if (!window || (answer.flags[index] & UI_CUSTOMIZE_FLAG_NO_CHECK) || pref >= PREF_WINDOWS)
            continue;
        // Two windows sharing a preference would need the same child code. The first keeps its
        // check; the second is asserted and skipped.
        ASSERT_MSG(!FrameGetChild(id, int32_t(pref)), "!FrameGetChild(frameId, childCode)");
        if (FrameGetChild(id, int32_t(pref)))
            continue;
        FrameId box = FrameCreate(id, DLG_CUSTOMIZE_CHECK_STYLE, int32_t(pref), UiCtlBtnProc, nullptr,
                                  nullptr);
        const char16_t* title = FrameGetTitle(window);
        CtlBtnSetText(box, title ? title : u"");
        IDlgCustomizeSetCheck(box, PrefGetWindowVisible(pref));
    }
    FrameSubscribe(id, UI_MSG_PREF_WINDOW);
}

// Stacks the checks downwards from the top edge, first child uppermost. With a client height of
// 100 and checks 20 high, they start at y 80, 60 and so on.
void DlgCustomizeList::OnResize(const FrameResizedMsg& msg) {
    float top = msg.clientHeight;
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, child)) {
        const float height = FrameMeasure(child, {msg.clientWidth, 0}).y;
        top -= height;
        FrameSetRect(child, {0, top}, {msg.clientWidth, height});
    }
}

// Asks for the widest check's width and the sum of all heights: 120 x 20 and 90 x 20 give 120 x
// 40.
void DlgCustomizeList::OnMeasure(const FrameMeasureMsg& msg) {
    Coord2f size = {0, 0};
    for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, child)) {
        const Coord2f one = FrameMeasure(child, {0, 0});
        size.x = std::max(size.x, one.x);
        size.y += one.y;
    }
    *msg.desired = size;
}

void DlgCustomizeList::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case UI_MSG_PREF_WINDOW: {
        auto msg = static_cast<const PrefMsg*>(param);
        // The word holds the address of the new PrefWindow; without one there is no state to show.
        if (!msg || !msg->word)
            break;
        // No child with this code means the window has no check in the list, so the message is
        // ignored.
        if (FrameId box = FrameGetChild(m_frameId, int32_t(msg->pref)))
            IDlgCustomizeSetCheck(box,
                                  reinterpret_cast<const PrefWindow*>(msg->word)->flags & PREF_WINDOW_VISIBLE);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Only the preference is written here. The page is not told directly; its buttons depend
        // on the preference message.
        if (note->notifyId == CTL_BTN_NOTIFY_CHECKED || note->notifyId == CTL_BTN_NOTIFY_UNCHECKED)
            PrefSetWindowVisible(uint32_t(note->childCode), note->notifyId == CTL_BTN_NOTIFY_CHECKED);
        break;
    }
    default:
        break;
    }
}

} // namespace

int DlgCustomizeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgCustomize::Proc(hdr, param, result);
}

// The page passes this function to its view as the procedure of the view's content.
int DlgCustomizeListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return DlgCustomizeList::Proc(hdr, param, result);
}
