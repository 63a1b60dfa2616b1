// Tab pages. Pages and their tab buttons are the control's children, told apart by the
// sign of their codes; a skin's classes sit on top of each, and their class index (plus
// one, 0 for none) is kept in the frame's user word so a later skin can replace them.
#include "Engine/Controls/Ctl.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace {

// Pages take part in their parent's sizing; tabs click on the press and relayout it.
constexpr uint32_t PAGE_FRAME_STYLE = FRAME_STYLE_PARENT_RESIZE;
constexpr uint32_t PAGE_TAB_STYLE = CTL_BTN_STYLE_CLICK_ON_PRESS | FRAME_STYLE_PARENT_RELAYOUT;
// ICtlPageSelect moves a tab between these two layers, so only the selected one stands on the
// upper layer.
constexpr int32_t PAGE_TAB_LAYER = -1;
constexpr int32_t PAGE_TAB_LAYER_CURRENT = 1;
// Shares its value with the tab code of page 0 (~0 is -1), but page codes are never button codes,
// so it cannot be mistaken for a page.
constexpr int32_t PAGE_NONE = -1;

// One object per control, owned by the frame's param slot: CtlPageProc creates it on
// FRAME_MSG_CREATE and frees it on FRAME_MSG_DESTROY.
struct CtlPage {
    FrameId frameId = 0;
    int32_t current = PAGE_NONE;
};

// Null both when the message carries no slot and when the slot is empty, as it is before creation
// and after destruction.
CtlPage* ICtlPageGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlPage*>(*hdr->param) : nullptr;
}

// The next sibling is looked up from child after visit has run, so visit must leave that child
// alive.
template <typename Visit> void ICtlPageEachChild(FrameId frameId, bool tabs, Visit visit) {
    for (FrameId child = FrameGetRelative(frameId, FRAME_RELATION_FIRST, 0); child;
         child = FrameGetRelative(frameId, FRAME_RELATION_NEXT, child)) {
        if (IsBtnCode(FrameGetChildCode(child)) == tabs)
            visit(child);
    }
}

// Hidden tabs count too, so a lone tab that has been hidden still gives 1.
uint32_t ICtlPageTabCount(FrameId frameId) {
    uint32_t count = 0;
    ICtlPageEachChild(frameId, true, [&](FrameId) { ++count; });
    return count;
}

// A control with no tabs passes as well as one with a single tab, so an empty control reserves no
// strip under this style.
bool ICtlPageSingleTab(FrameId frameId, uint32_t style) {
    return (style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB) && ICtlPageTabCount(frameId) < 2;
}

// The skin is asked for by a message to the control itself, which lets another class answer in
// place of the default in ICtlPageMessage. It starts zeroed, so an unanswered field reads as no
// class or no space.
CtlPageSkin ICtlPageSkin(FrameId frameId, bool singleTab) {
    CtlPageSkin skin{};
    FrameSendMessage(frameId, CTL_PAGE_MSG_GET_SKIN,
                     reinterpret_cast<const void*>(uintptr_t(singleTab)), &skin);
    return skin;
}

// The frame's skin class becomes proc (none when null).
void ICtlPageSetSkinClass(FrameId frameId, FrameProc proc) {
    // The slot is the class index plus one: index 0 is stored as 1, which keeps 0 free to mean
    // that no class was added. Once a slot exists it is reused, even when proc is null.
    uintptr_t slot = FrameGetUserData(frameId);
    if (slot) {
        FrameSetClassAt(frameId, uint32_t(slot - 1), proc, 0);
    } else if (proc) {
        uint32_t index = FrameAddClass(frameId, proc, static_cast<const void*>(nullptr));
        // The new class may have run code that destroyed the frame, so the slot is written only if
        // the frame is still there.
        if (FrameIsValid(frameId))
            FrameSetUserData(frameId, uintptr_t(index) + 1);
    }
}

// False when a handler destroyed the control.
bool ICtlPageSelect(CtlPage* page, int32_t code, bool notify) {
    // Copied because a handler may destroy the control and free page with it; the later validity
    // checks must not read the id from there.
    FrameId id = page->frameId;
    ASSERT_MSG(!IsBtnCode(code), "!IsBtnCode(code)");
    // Selecting the current page again does nothing, and the parent is not notified.
    if (code == page->current)
        return true;
    FrameId next = FrameGetChild(id, code);
    ASSERT_MSG(next, "itemFrame");
    if (!next)
        return true;
    if (page->current != PAGE_NONE) {
        if (FrameId old = FrameGetChild(id, page->current))
            FrameShow(old, 0);
        // A tab's code is the bitwise complement of its page's code: page 3 has tab -4, and ~(-4)
        // is 3 again.
        if (FrameId tab = FrameGetChild(id, ~page->current)) {
            FrameSendMessage(tab, CTL_BTN_MSG_SET_CHECK, nullptr, nullptr);
            FrameSetLayer(tab, PAGE_TAB_LAYER);
        }
    }
    // Stored before the new page is shown and before the parent is notified, so a handler that
    // asks for the current page then gets the new code.
    page->current = code;
    FrameShow(next, 1);
    if (FrameId tab = FrameGetChild(id, ~code)) {
        FrameSendMessage(tab, CTL_BTN_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(1)),
                         nullptr);
        FrameSetLayer(tab, PAGE_TAB_LAYER_CURRENT);
    }
    if (!FrameIsValid(id))
        return false;
    FrameContentClear(id);
    FrameInvalidateLayout(id, 1);
    // With these styles the measured size follows the current page alone, so a switch can change
    // the size of the whole control.
    if (FrameTestStyles(id, CTL_PAGE_STYLE_FIT_CURRENT_H | CTL_PAGE_STYLE_FIT_CURRENT_W))
        FrameInvalidateSize(id);
    // The new page is checked apart from the control, since a handler may have destroyed just the
    // page.
    if (FrameIsValid(next))
        FrameActivatePopup(next);
    // Only a click on a tab asks for this notification; CTL_PAGE_MSG_SELECT and the first page
    // added pass false, so code that selects a page is not told of its own change.
    if (notify && FrameIsValid(id))
        FrameNotifyParent(id, CTL_PAGE_NOTIFY_SELECTED,
                          reinterpret_cast<const void*>(intptr_t(code)), nullptr);
    return FrameIsValid(id);
}

// Creates the page and its tab, gives both the skin's classes, and selects the page if it is the
// first. Each step can run handlers, so frames are checked again along the way, and 0 is returned
// when one is gone.
FrameId ICtlPageAdd(const FrameMsgHdr* hdr, CtlPage* page, const CtlPageAddMsg& item) {
    FrameId id = hdr->frameId;
    ASSERT_MSG(!IsBtnCode(item.pageCode), "!IsBtnCode(item.code)");
    if (IsBtnCode(item.pageCode))
        return 0;
    FrameId pageFrame = FrameCreate(id, item.pageStyle | PAGE_FRAME_STYLE, item.pageCode,
                                    item.pageProc, item.pageCreateParam, nullptr);
    if (!FrameIsValid(id) || !FrameIsValid(pageFrame))
        return 0;
    // Pages start hidden and ICtlPageSelect shows the chosen one, so adding a page does not cover
    // the current one.
    FrameShow(pageFrame, 0);
    FrameId tab =
        FrameCreate(id, PAGE_TAB_STYLE, ~item.pageCode, CtlBtnProc, item.tabCreateParam, nullptr);
    if (!FrameIsValid(id) || !FrameIsValid(tab))
        return 0;
    FrameSetLayer(tab, PAGE_TAB_LAYER);
    bool hideSingle = hdr->style & CTL_PAGE_STYLE_HIDE_SINGLE_TAB;
    // Asked after the tab exists, so the count includes it. With CTL_PAGE_STYLE_HIDE_SINGLE_TAB
    // the first page gets the lone-tab skin and the second gets the skin for a row.
    CtlPageSkin skin = ICtlPageSkin(id, ICtlPageSingleTab(id, hdr->style));
    ICtlPageSetSkinClass(tab, skin.tabProc);
    ICtlPageSetSkinClass(pageFrame, skin.pageProc);
    if (!FrameIsValid(id))
        return 0;
    if (page->current == PAGE_NONE) {
        if (!ICtlPageSelect(page, item.pageCode, false))
            return 0;
        // The lone tab is hidden, not left out, so a second page only has to show it again.
        if (hideSingle)
            FrameShow(tab, 0);
    } else if (hideSingle) {
        // The look of a lone tab gives way to the look of a row.
        ICtlPageEachChild(id, true, [&](FrameId earlier) {
            // The new tab got its class above, and the new page is skipped below for the same
            // reason.
            if (earlier == tab)
                return;
            ICtlPageSetSkinClass(earlier, skin.tabProc);
            FrameShow(earlier, 1);
        });
        ICtlPageEachChild(id, false, [&](FrameId earlier) {
            if (earlier != pageFrame)
                ICtlPageSetSkinClass(earlier, skin.pageProc);
        });
    }
    if (!FrameIsValid(id))
        return 0;
    // Both the drawn content and the layout depend on the number of tabs, even when the new page
    // is not selected.
    FrameContentClear(id);
    FrameInvalidateLayout(id, 1);
    return pageFrame;
}

// Places tabs from the top edge down and gives the pages what is left below. With H 200, tabHeight
// 20 and tabGapBelow 2, one row sits at y 180 and the pages are 178 high; a second row sits at y
// 160 and leaves them 158.
void ICtlPageLayout(const FrameMsgHdr* hdr, CtlPage* page, float W, float H) {
    FrameId id = hdr->frameId;
    bool hidden = ICtlPageSingleTab(id, hdr->style);
    CtlPageSkin skin = ICtlPageSkin(id, hidden);
    if (!FrameIsValid(id))
        return;
    // Stays the full height when a lone tab is hidden.
    float pagesHeight = H;
    if (!hidden) {
        bool multirow = hdr->style & CTL_PAGE_STYLE_MULTIROW;
        TArray<FrameId> tabs;
        TArray<float> natural;
        ICtlPageEachChild(id, true, [&](FrameId tab) {
            // Hidden tabs take no room. The two arrays grow together, so index i means the same
            // tab in both.
            if (FrameIsShown(tab)) {
                tabs.Add(tab);
                natural.Add(FrameGetNaturalSize(tab).x);
            }
        });
        // FLT_MAX means no limit. Multirow tabs keep their natural width and wrap; otherwise
        // CtlPageTabWidthCap narrows the widest ones.
        float cap = FLT_MAX;
        if (!multirow)
            cap = CtlPageTabWidthCap(tabs.Count(), natural.Ptr(), std::max(W - skin.tabLeft, 0.0f),
                                     skin.tabGap);
        float x = skin.tabLeft, y = H - skin.tabHeight;
        bool rowEmpty = true;
        for (uint32_t i = 0; i < tabs.Count(); ++i) {
            // The minimum is applied last and so wins over the cap, which means that many narrow
            // tabs can still run past W.
            float w = std::max(std::min(natural[i], cap), skin.tabMinWidth);
            // A tab wider than the row still takes a row of its own, not an empty one first.
            if (multirow && !rowEmpty && x + w + skin.tabGap > W) {
                // With W 200, tabLeft 0, gap 2 and three tabs 80 wide, the first two start at 0
                // and 82. The third would need 164 + 80 + 2 = 246, so it starts again at 0, one
                // tabHeight lower.
                x = skin.tabLeft;
                y -= skin.tabHeight;
            }
            FrameSetRect(tabs[i], {x, y}, {w, skin.tabHeight});
            x += w + skin.tabGap;
            rowEmpty = false;
        }
        // y is now the bottom of the lowest row, so each extra row shortens the pages; the height
        // never drops below 0.
        pagesHeight = std::max(y - skin.tabGapBelow, 0.0f);
        // ICtlPageMeasure counts rows from where the tabs were placed, so the size has to be asked
        // for again once they have moved.
        if (multirow)
            FrameInvalidateSize(id);
    }
    // Hidden pages get the same rectangle as the current one, so they are already in place when
    // shown.
    ICtlPageEachChild(id, false, [&](FrameId child) {
        FrameSetRect(child, {0, 0}, {W, pagesHeight});
    });
}

// Takes the largest width and height over all pages, so switching pages does not resize the
// control unless a fit style replaces one of them with the current page's size. With no current
// page a fitted dimension starts at 0.
void ICtlPageMeasure(const FrameMsgHdr* hdr, CtlPage* page, const FrameMeasureMsg& msg) {
    FrameId id = hdr->frameId;
    Coord2f size{0, 0};
    Coord2f current{0, 0};
    ICtlPageEachChild(id, false, [&](FrameId child) {
        Coord2f measured = FrameMeasure(child, {msg.availWidth, msg.availHeight});
        size.x = std::max(size.x, measured.x);
        size.y = std::max(size.y, measured.y);
        if (FrameGetChildCode(child) == page->current)
            current = measured;
    });
    if (hdr->style & CTL_PAGE_STYLE_FIT_CURRENT_H)
        size.y = current.y;
    if (hdr->style & CTL_PAGE_STYLE_FIT_CURRENT_W)
        size.x = current.x;
    bool hidden = ICtlPageSingleTab(id, hdr->style);
    CtlPageSkin skin = ICtlPageSkin(id, hidden);
    // Counts the rows beyond the first from the last layout. Tabs 20 high at y 180, 160 and 140
    // span 40, and 40 / 20 gives 2 extra rows. Tabs that all share one y add nothing.
    if (hdr->style & CTL_PAGE_STYLE_MULTIROW) {
        float lowest = FLT_MAX, highest = -FLT_MAX, tallest = 0;
        ICtlPageEachChild(id, true, [&](FrameId tab) {
            if (!FrameIsShown(tab))
                return;
            Coord2f pos{0, 0}, tabSize{0, 0};
            FrameGetClientGeometry(tab, &pos, &tabSize, nullptr, nullptr);
            lowest = std::min(lowest, pos.y);
            highest = std::max(highest, pos.y);
            tallest = std::max(tallest, tabSize.y);
        });
        // With no shown tab tallest stays 0 and the bounds keep their starting values, so this
        // test also prevents a division by zero.
        if (tallest > 0 && highest >= lowest)
            size.y += std::floor((highest - lowest) / tallest) * skin.tabHeight;
    }
    // Adds the first row, which the span above leaves out.
    if (!hidden && ICtlPageTabCount(id))
        size.y += skin.tabHeight;
    *msg.desired = size;
}

// Maps a page code to its tab's frame. A button code gives 0, since its complement would name a
// page instead of a tab.
FrameId ICtlPageTabOf(FrameId frameId, int32_t pageCode) {
    ASSERT_MSG(!IsBtnCode(pageCode), "!IsBtnCode(pageCode)");
    return IsBtnCode(pageCode) ? 0 : FrameGetChild(frameId, ~pageCode);
}

// The control's own handling; false when a handler destroyed it. *stop: not passed on.
bool ICtlPageMessage(const FrameMsgHdr* hdr, CtlPage* page, const void* param, void* result,
                     bool* stop) {
    FrameId id = hdr->frameId;
    intptr_t word = reinterpret_cast<intptr_t>(param);
    switch (hdr->msgId) {
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        // Lower notification ids and those not sent by a direct child are left to the default
        // handler, because *stop stays false.
        if (note->notifyId < FRAME_NOTIFY_EX || FrameGetParent(note->frameId) != id)
            return true;
        if (IsBtnCode(note->childCode)) {
            if (note->notifyId == CTL_BTN_NOTIFY_CLICKED)
                return ICtlPageSelect(page, ~note->childCode, true);
            return true;
        }
        // Wraps the page's notification with its code and id for the control's parent. The page's
        // own result pointer is passed along, so the parent's answer goes straight back to the
        // page.
        CtlPageNotifyMsg relay{note->childCode, note->notifyId, note->data};
        FrameNotifyParent(id, CTL_PAGE_NOTIFY_PAGE, &relay, note->result);
        return FrameIsValid(id);
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        ICtlPageLayout(hdr, page, resized->clientWidth, resized->clientHeight);
        return FrameIsValid(id);
    }
    case FRAME_MSG_MEASURE:
        ICtlPageMeasure(hdr, page, *static_cast<const FrameMeasureMsg*>(param));
        *stop = true;
        return FrameIsValid(id);
    case CTL_PAGE_MSG_ADD_PAGE: {
        FrameId added = ICtlPageAdd(hdr, page, *static_cast<const CtlPageAddMsg*>(param));
        // The result is optional here, while the queries below need one. A failed add is reported
        // as 0.
        if (result)
            *static_cast<uintptr_t*>(result) = added;
        *stop = true;
        return FrameIsValid(id);
    }
    case CTL_PAGE_MSG_DISABLE_TAB:
    case CTL_PAGE_MSG_ENABLE_TAB:
        if (FrameId tab = ICtlPageTabOf(id, int32_t(word)))
            FrameEnable(tab, hdr->msgId == CTL_PAGE_MSG_ENABLE_TAB);
        *stop = true;
        return FrameIsValid(id);
    // The code is sign-extended into the word, so a caller must convert it back to a signed number
    // to recognise PAGE_NONE.
    case CTL_PAGE_MSG_GET_CURRENT:
        ASSERT_MSG(result, "code");
        *static_cast<uintptr_t*>(result) = uintptr_t(intptr_t(page->current));
        *stop = true;
        return true;
    case CTL_PAGE_MSG_GET_PAGE_FRAME:
        ASSERT_MSG(result, "itemFrame");
        ASSERT_MSG(!IsBtnCode(int32_t(word)), "!IsBtnCode(pageCode)");
        *static_cast<uintptr_t*>(result) =
            IsBtnCode(int32_t(word)) ? 0 : FrameGetChild(id, int32_t(word));
        *stop = true;
        return true;
    // Pure arithmetic, with no lookup: tab -4 gives page 3 whether or not such a page exists.
    case CTL_PAGE_MSG_GET_PAGE_CODE:
        ASSERT_MSG(result, "pageCode");
        ASSERT_MSG(IsBtnCode(int32_t(word)), "IsBtnCode(btnCode)");
        *static_cast<uintptr_t*>(result) = uintptr_t(intptr_t(~int32_t(word)));
        *stop = true;
        return true;
    case CTL_PAGE_MSG_IS_TAB_ENABLED: {
        ASSERT_MSG(result, "isEnabled");
        FrameId tab = ICtlPageTabOf(id, int32_t(word));
        ASSERT_MSG(tab, "btnFrame");
        *static_cast<uintptr_t*>(result) = tab && FrameIsEnabled(tab) ? 1 : 0;
        *stop = true;
        return true;
    }
    case CTL_PAGE_MSG_SELECT:
        *stop = true;
        return ICtlPageSelect(page, int32_t(word), false);
    // The default skin adds no classes to tabs or pages; it is what ICtlPageSkin receives when no
    // other class answers.
    case CTL_PAGE_MSG_GET_SKIN:
        *static_cast<CtlPageSkin*>(result) = {nullptr, nullptr, 0, 1, 0, 20, 0};
        *stop = true;
        return true;
    default:
        return true;
    }
}

} // namespace

int CtlPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!obj");
        auto page = new (MemAlloc(sizeof(CtlPage), MEM_FLAG_ZERO, __FILE__)) CtlPage;
        // The object is complete and in the slot before the default handler runs, so a message
        // sent from there already finds it.
        page->frameId = hdr->frameId;
        *hdr->param = page;
        return FrameDefProc(hdr, param, result);
    }
    case FRAME_MSG_DESTROY: {
        ASSERT_MSG(*hdr->param, "obj");
        // The slot is cleared after the free, so messages that come later during destruction go
        // straight to the default handler.
        if (CtlPage* page = ICtlPageGet(hdr)) {
            page->~CtlPage();
            MemFree(page);
            *hdr->param = nullptr;
        }
        return FrameDefProc(hdr, param, result);
    }
    default:
        break;
    }
    if (CtlPage* page = ICtlPageGet(hdr)) {
        bool stop = false;
        // False means the frame is gone, so the default handler must not see the message even when
        // stop was not set.
        if (!ICtlPageMessage(hdr, page, param, result, &stop) || stop)
            return 0;
    }
    return FrameDefProc(hdr, param, result);
}

// Lowers the cap to the next widest tab until the row fits, so narrow tabs keep their width. For
// widths 100, 60 and 20 with 150 available and no gap, caps of FLT_MAX and 100 both give 180. Cap
// 60 gives 60 + 60 + 20 = 140, which fits.
float CtlPageTabWidthCap(uint32_t count, const float* natural, float available, float gap) {
    float cap = FLT_MAX;
    if (!count)
        return cap;
    float share = available / float(count);
    // Ends because each round that goes on lowers the cap strictly to one of the natural widths.
    for (;;) {
        double sum = 0;
        float widest = -FLT_MAX; // the widest clamped width below the cap
        for (uint32_t i = 0; i < count; ++i) {
            float w = std::min(natural[i], cap);
            sum += double(w) + gap;
            if (w < cap)
                widest = std::max(widest, w);
        }
        // True in the first round when everything fits, so the cap stays FLT_MAX and no tab
        // shrinks.
        if (sum <= available)
            return cap;
        // Widths still below the cap are all under an equal share, so only the wide tabs need
        // cutting. For 100, 60 and 20 with 90 available the share is 30; at cap 60 the widest
        // below it is 20, so 30 is returned and the row takes 30 + 30 + 20 = 80.
        if (share > widest)
            return share;
        // No room, or widths all equal: the cap stops shrinking, and so does the search.
        if (!(widest < cap))
            return std::min(cap, share);
        cap = widest;
    }
}

// The request is on this stack frame and is read while the message is handled. The result starts
// at 0, so a control that does not answer looks the same as a failed add.
FrameId CtlPageAddPage(FrameId frameId, const void* tabCreateParam, uint32_t pageStyle,
                       int32_t pageCode, FrameProc pageProc, const void* pageCreateParam) {
    CtlPageAddMsg item{tabCreateParam, pageStyle, pageCode, pageProc, pageCreateParam};
    uintptr_t added = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_ADD_PAGE, &item, &added);
    return FrameId(added);
}

// Gives the page's frame, or 0 when there is no page with that code.
FrameId CtlPageQuery75(FrameId frameId, int32_t pageCode) {
    uintptr_t word = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_GET_PAGE_FRAME,
                     reinterpret_cast<const void*>(intptr_t(pageCode)), &word);
    return FrameId(word);
}

// Gives 1 or 0. The handler asserts that the page has a tab, so pass only codes that were added.
uintptr_t CtlPageQuery77(FrameId frameId, int32_t pageCode) {
    uintptr_t word = 0;
    FrameSendMessage(frameId, CTL_PAGE_MSG_IS_TAB_ENABLED,
                     reinterpret_cast<const void*>(intptr_t(pageCode)), &word);
    return word;
}
