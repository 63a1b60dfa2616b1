// The drop-down list: entries of coded texts decoded in the current language, one shown
// in the box, all of them in a pop-up list while open. Entries are kept by pointer so
// that sorting swaps words and a decode result served during a request finds its entry.
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrShape.h"

#include <algorithm>
#include <new>

namespace {

// Stands for no selection, no row hit and a text not yet decoded. It equals the unsigned wrap of 0
// - 1, so Count() - 1 on an empty list gives it without a special case.
constexpr uint32_t DROPLIST_NONE = CTL_DROPLIST_INDEX_NULL;
constexpr uint32_t DROPLIST_TYPED_MAX = 32;
constexpr float DROPLIST_MAX_HEIGHT = 2000.0f;
constexpr float DROPLIST_INSET_RIGHT = 16;
constexpr float DROPLIST_TYPE_AHEAD_SECONDS = 1.0f;
constexpr uint32_t DROPLIST_TIMER = 0;
constexpr uint32_t DROPLIST_MATERIAL_FLAGS = 992;
constexpr uint32_t DROPLIST_SQUARE_OPEN = 0xFF8080FF;
constexpr uint32_t DROPLIST_SQUARE_CLOSED = 0xFF404040;
constexpr uint32_t DROPLIST_REST = 0xFF202020;
constexpr uint32_t DROPLIST_LIST_BACK = 0xFF000000;
// Enough for any uint32_t count: after each stacked range the sort goes on with at most half of
// the entries, and 32 halvings exhaust 2^32.
constexpr uint32_t DROPLIST_SORT_STACK = 32;

// Built by placement new in MemAlloc memory, so it must go through ICtlDropListFreeEntry. The
// decode id, not the position, ties a result to its entry, since sorting moves entries.
struct CtlDropListEntry {
    uint32_t decodeId;
    uint32_t offset; // where the decoded text starts in `text`, -1 while not decoded
    uint32_t value;
    TArray<char16_t> text{128}; // the coded text, its terminator, then the decoded one
    uint32_t selectable;

    bool Decoded() const { return offset != DROPLIST_NONE; }
    const char16_t* DecodedText() const { return text.Ptr() + offset; }
};

// State of one drop-down list, held in the frame's parameter slot from create to destroy. typed
// has no terminator and is valid only for typedLength characters; sortFunc is null while no order
// is imposed.
struct CtlDropListProp {
    TArray<CtlDropListEntry*> items{8};
    char16_t typed[DROPLIST_TYPED_MAX];
    uint32_t typedLength;
    float maxHeight;
    uint32_t selection;
    CtlDropListSortFunc sortFunc;
};

// One process-wide counter of the drop-down lists' decodes.
uint32_t s_ctlDropListDecodeId = 0;

CtlDropListProp* ICtlDropListGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CtlDropListProp*>(*hdr->param) : nullptr;
}

// The list child exists only while the drop-down is open, so this lookup is also the test for
// being open.
FrameId ICtlDropListList(FrameId id) {
    return FrameGetChild(id, CTL_LIST);
}

void ICtlDropListFreeEntry(CtlDropListEntry* entry) {
    entry->~CtlDropListEntry();
    MemFree(entry);
}

void ICtlDropListFreeEntries(CtlDropListProp* prop) {
    for (CtlDropListEntry* entry : prop->items)
        ICtlDropListFreeEntry(entry);
    prop->items.SetCount(0, 0);
}

// Null when the entry was cleared or has asked again under a newer id, which is how late results
// are recognised.
CtlDropListEntry* ICtlDropListFind(CtlDropListProp* prop, uint32_t decodeId) {
    for (CtlDropListEntry* entry : prop->items) {
        if (entry->decodeId == decodeId)
            return entry;
    }
    return nullptr;
}

// Appended before its decode is asked for: a cached text arrives before the request returns.
void ICtlDropListAdd(FrameId id, CtlDropListProp* prop, const char16_t* coded, uint32_t value, uint32_t selectable) {
    auto entry = new (MemAlloc(sizeof(CtlDropListEntry), MEM_FLAG_ZERO, __FILE__)) CtlDropListEntry;
    entry->decodeId = ++s_ctlDropListDecodeId;
    entry->offset = DROPLIST_NONE;
    entry->value = value;
    entry->selectable = selectable;
    entry->text.Add(coded, StrLen(coded) + 1);
    prop->items.Add(entry);
    // Nothing may use the entry or its index after this: the result can arrive inside the call,
    // and its handling may sort the entries.
    FrameDecodeText(id, entry->text.Ptr(), entry->decodeId);
}

// The sort function answers true when its first entry belongs after its second. A pair with an
// undecoded text answers false both ways, so it counts as equal and stops neither scan.
bool ICtlDropListStops(const CtlDropListProp* prop, const CtlDropListEntry* a, const CtlDropListEntry* b) {
    return a->Decoded() && b->Decoded() && prop->sortFunc(a->DecodedText(), a->value, b->DecodedText(), b->value);
}

// Quicksort with an explicit stack. Both scans stay inside their range, so entries that
// never stop a scan (not decoded, or a comparator that contradicts itself) cannot run
// them past it; the smaller part is sorted first, so the stack never holds more than
// log2(count) ranges.
void ICtlDropListSort(CtlDropListProp* prop) {
    ASSERT_MSG(prop->sortFunc, "prop->sortFunc");
    struct Range {
        uint32_t lo, hi; // inclusive
    };
    Range stack[DROPLIST_SORT_STACK];
    uint32_t depth = 0;
    CtlDropListEntry** e = prop->items.Ptr();
    if (prop->items.Count() < 2)
        return;
    Range r{0, prop->items.Count() - 1};
    for (;;) {
        while (r.lo < r.hi) {
            // The middle entry becomes the pivot and is parked at lo, so a list already in order
            // splits evenly. For 3, 1, 2 with a greater-than function the pivot is 1; the next
            // round on the last two puts 2 before 3.
            std::swap(e[r.lo], e[r.lo + (r.hi - r.lo) / 2]);
            const CtlDropListEntry* pivot = e[r.lo];
            uint32_t i = r.lo + 1, j = r.hi;
            for (;;) {
                while (i <= j && !ICtlDropListStops(prop, e[i], pivot))
                    ++i;
                // Passes entries that may stay right of the pivot. j stops no lower than lo,
                // because i starts at lo + 1, so the unsigned value cannot wrap.
                while (j >= i && !ICtlDropListStops(prop, pivot, e[j]))
                    --j;
                if (i >= j)
                    break;
                std::swap(e[i], e[j]);
                ++i;
                --j;
            }
            // j is the last entry of the part not after the pivot (at least r.lo).
            std::swap(e[r.lo], e[j]);
            // With j at 0 the left bound would wrap, so it is pinned to 0 and emptiness is kept in
            // separate flags; the inclusive bounds alone could not express it.
            Range left{r.lo, j ? j - 1 : 0}, right{j + 1, r.hi};
            bool leftEmpty = j == r.lo, rightEmpty = j == r.hi;
            if (leftEmpty && rightEmpty)
                break;
            if (leftEmpty) {
                r = right;
                continue;
            }
            if (rightEmpty) {
                r = left;
                continue;
            }
            // For 0..9 with the pivot landing at 3, left is 0..2 and right is 4..9: right is
            // stacked and left goes on.
            bool leftSmaller = left.hi - left.lo < right.hi - right.lo;
            ASSERT_MSG(depth < DROPLIST_SORT_STACK, "depth < DROPLIST_SORT_STACK");
            stack[depth++] = leftSmaller ? right : left;
            r = leftSmaller ? left : right;
        }
        if (!depth)
            break;
        r = stack[--depth];
    }
}

// The list of an open drop-down list is told of a selection change.
void ICtlDropListSelectInList(FrameId id, uint32_t selection) {
    if (FrameId list = ICtlDropListList(id))
        FrameSendMessage(list, CTL_LIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(selection)), nullptr);
}

// The record starts zeroed, so fields that no handler fills read as a null list class and zero
// offsets.
CtlDropListMetrics ICtlDropListMetrics(FrameId id) {
    CtlDropListMetrics metrics{};
    FrameSendMessage(id, CTL_DROPLIST_MSG_GET_METRICS, nullptr, &metrics);
    return metrics;
}

// Creates the popup and gives it one row per entry, in the order of items. Row numbers coming back
// from the list are used directly as entry indices, so the two orders must agree. Each create or
// message can run handlers that destroy the list or the box, hence the checks after it.
void ICtlDropListOpen(FrameId id, CtlDropListProp* prop, uint32_t style) {
    ASSERT_MSG(!FrameGetChild(id, CTL_LIST), "!FrameGetChild(frameId, CTL_LIST)");
    CtlDropListMetrics metrics = ICtlDropListMetrics(id);
    if (!FrameIsValid(id))
        return;
    FrameId list = FrameCreate(id, CTL_DROPLIST_POPUP_STYLE, CTL_LIST,
                               metrics.listProc ? metrics.listProc : CtlDropListListProc, nullptr, nullptr);
    if (!list || !FrameIsValid(list) || !FrameIsValid(id))
        return;
    FrameAddClass(list, CtlDropListTrackProc, static_cast<const void*>(nullptr));
    uint32_t single = (style & CTL_DROPLIST_STYLE_SINGLE_LINE) ? CtlListItem::STATE_SINGLE_LINE : 0;
    for (uint32_t i = 0; i < prop->items.Count(); ++i) {
        CtlDropListEntry* entry = prop->items[i];
        CtlListItem item{};
        item.fieldMask = CtlListItem::FIELD_TEXT | CtlListItem::FIELD_STATE;
        // Reading from the start of the array gives the coded text up to its terminator, not the
        // decoded part behind it.
        item.text = entry->text.Ptr();
        item.state = single | (entry->selectable ? 0 : CtlListItem::STATE_NOT_SELECTABLE);
        FrameSendMessage(list, CTL_LIST_MSG_INSERT_ROW, &item, nullptr);
        if (!FrameIsValid(list) || !FrameIsValid(id))
            return;
    }
    if (prop->selection != DROPLIST_NONE)
        ICtlDropListSelectInList(id, prop->selection);
}

// Destroying the list can bring a child-destroyed notification back to CtlDropListProc, which
// tells the parent, whose handler may destroy the box; hence the check before the hook goes. It
// may also be called with no list open.
void ICtlDropListClose(FrameId id, uint32_t style) {
    if (FrameId list = ICtlDropListList(id))
        FrameDestroy(list);
    if (FrameIsValid(id) && (style & CTL_STYLE_TABSTOP))
        FrameRemoveKeyHook(id);
}

// A choice of the user: reported only when it changes the selection.
void ICtlDropListChoose(FrameId id, CtlDropListProp* prop, uint32_t index) {
    if (index == prop->selection)
        return;
    // Stored before the parent is told, so that a handler asking for the selection gets the new
    // one. That handler may also destroy the box, so prop is not touched afterwards.
    prop->selection = index;
    FrameContentClear(id);
    FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_SELECT, reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
}

// The row of the open list under a point of the box, or -1.
uint32_t ICtlDropListHit(FrameId id, float x, float y) {
    FrameId list = ICtlDropListList(id);
    if (!list)
        return DROPLIST_NONE;
    Coord2f p = FrameMapPoint(id, {x, y}, list);
    // The row starts as none, so an unanswered hit test reads as a miss.
    CtlListHitTest hit{p.x, p.y, DROPLIST_NONE, DROPLIST_NONE};
    FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
    return hit.row;
}

// The character a key stands for in type-ahead, 0 for keys that stand for none.
char16_t ICtlDropListKeyChar(uint32_t key) {
    if (key == KEY_SPACE)
        return u' ';
    // These key codes are used as the characters themselves. The bounds differ in form: KEY_0 + 9
    // is included, KEY_A + 26 is one past the last letter.
    if ((key >= KEY_0 && key <= KEY_0 + 9) || (key >= KEY_A && key < KEY_A + 26))
        return char16_t(key);
    return 0;
}

// Adds the key to the typed characters and finds the first entry, from the top, whose text begins
// with them. With Elf, Elm and Oak, typing E then L gives index 0 and a following M gives 1.
// Without a match, or for a key with no character, the current selection is returned.
uint32_t ICtlDropListTypeAhead(FrameId id, CtlDropListProp* prop, uint32_t key) {
    char16_t ch = ICtlDropListKeyChar(key);
    if (!ch)
        return prop->selection;
    if (prop->typedLength < DROPLIST_TYPED_MAX)
        prop->typed[prop->typedLength++] = ch;
    uint32_t candidate = prop->selection;
    // Room for a whole buffer of typed characters and the terminator.
    char16_t text[DROPLIST_TYPED_MAX + 1];
    for (uint32_t i = 0; i < prop->items.Count(); ++i) {
        CtlDropListTextMsg msg{i, DROPLIST_TYPED_MAX + 1, text};
        FrameSendMessage(id, CTL_DROPLIST_MSG_GET_TEXT, &msg, nullptr);
        if (!FrameIsValid(id))
            return candidate;
        if (!StrCmpI(text, prop->typed, prop->typedLength)) {
            candidate = i;
            break;
        }
    }
    // Replaces the running timer, so the second counts from the latest character and not from the
    // first.
    FrameKillTimer(id, DROPLIST_TIMER);
    FrameSetTimer(id, DROPLIST_TIMER, DROPLIST_TYPE_AHEAD_SECONDS);
    return candidate;
}

// Turns a key into a new candidate index, then stores it, reports it and highlights it. consumed
// false lets the caller pass the key on to the base class, where Tab moves the focus; with the
// list open a tab-stop box consumes every key, Tab included.
void ICtlDropListKey(const FrameMsgHdr* hdr, CtlDropListProp* prop, uint32_t key, bool* consumed) {
    ASSERT_MSG(consumed, "consumed");
    FrameId id = hdr->frameId;
    bool open = ICtlDropListList(id) != 0;
    uint32_t count = prop->items.Count();
    uint32_t candidate = prop->selection;
    *consumed = true;
    switch (key) {
    case KEY_ESCAPE:
    // Moves made with the arrows were already applied and reported, so Escape closes just like
    // Return and restores nothing.
    case KEY_RETURN:
    case KEY_NUMPAD_ENTER:
        if (open)
            ICtlDropListClose(id, hdr->style);
        else
            *consumed = false;
        return;
    case KEY_DOWN:
    case KEY_RIGHT:
        if (!open) {
            ICtlDropListOpen(id, prop, hdr->style);
            if (FrameIsValid(id))
                FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
            return;
        }
        // From no selection this goes to the first entry. At the end it stays: with 3 entries and
        // 2 selected, 2 + 1 < 3 fails and the comparison below returns without a report.
        if (candidate == DROPLIST_NONE)
            candidate = count ? 0 : DROPLIST_NONE;
        else if (candidate + 1 < count)
            ++candidate;
        break;
    case KEY_LEFT:
    case KEY_UP:
        // Unlike down and right, these keys do not open the list and are passed on.
        if (!open) {
            *consumed = false;
            return;
        }
        if (candidate == DROPLIST_NONE)
            candidate = count ? count - 1 : DROPLIST_NONE;
        else if (candidate > 0)
            --candidate;
        break;
    default:
        if (!(hdr->style & CTL_STYLE_TABSTOP) || !open) {
            *consumed = false;
            return;
        }
        candidate = ICtlDropListTypeAhead(id, prop, key);
        if (!FrameIsValid(id))
            return;
        break;
    }
    if (candidate == prop->selection)
        return;
    ICtlDropListChoose(id, prop, candidate);
    if (FrameIsValid(id))
        ICtlDropListSelectInList(id, candidate);
}

// Places the open list against the box: below it, or above it when the lower edge would fall under
// 0 in the coordinates of frame 0. With y0 50, y1 70, no offsets and both coordinate systems
// equal, a list 40 high starts at 10, while one 80 high would start at -30 and goes to 70 instead.
void ICtlDropListPlace(FrameId id, CtlDropListProp* prop, const FrameResizedMsg& msg) {
    FrameId list = ICtlDropListList(id);
    if (!list)
        return;
    Rect2f rect{msg.x0, msg.y0, msg.x1, msg.y1};
    ASSERT_MSG(MathRectIsValid(rect), "MathRectIsValid(rect)");
    CtlDropListMetrics metrics = ICtlDropListMetrics(id);
    if (!FrameIsValid(list))
        return;
    float width = rect.x1 - rect.x0;
    float h = FrameMeasure(list, {width, prop->maxHeight}).y;
    if (!FrameIsValid(list))
        return;
    // A box 120 wide with xOffset 4 and widthAdjust 10 gives 120 - 4 + 10 = 126.
    Coord2f size{width - metrics.xOffset + metrics.widthAdjust, h};
    Coord2f corner{rect.x0 + metrics.xOffset, rect.y0 - h + metrics.downOffset};
    if (FrameMapPoint(id, corner, 0).y < 0)
        corner = {rect.x0 + metrics.xOffset, rect.y1 + metrics.upOffset};
    FrameSetRect(list, corner, size);
}

// Splits the box into a square at the right end, as wide as the box is high, and the rest: for a
// box of 120 by 20 the square covers 100 to 120. The square's colour shows whether a child, the
// list, exists.
void ICtlDropListLook(FrameId id, const FramePaintMsg& paint) {
    const Rect2f& r = paint.rect;
    float h = r.y1 - r.y0;
    bool open = FrameGetRelative(id, FRAME_RELATION_FIRST, 0) != 0;
    HGrMaterial square =
        GrMaterialCreateColorEx(open ? DROPLIST_SQUARE_OPEN : DROPLIST_SQUARE_CLOSED, DROPLIST_MATERIAL_FLAGS, 0);
    FrameContentAddMaterial(id, {r.x1 - h, r.y0, r.x1, r.y1}, square, {1, 1}, {0, 0}, paint.layer, paint.modelOut);
    HandleClose(square);
    HGrMaterial rest = GrMaterialCreateColorEx(DROPLIST_REST, DROPLIST_MATERIAL_FLAGS, 0);
    FrameContentAddMaterial(id, {r.x0, r.y0, r.x1 - h, r.y1}, rest, {1, 1}, {0, 0}, paint.layer, paint.modelOut);
    HandleClose(rest);
}

// One line high and as wide as the widest decoded text, but at least one line height. Undecoded
// entries count for nothing yet, which is why ICtlDropListDecoded asks for a new size.
void ICtlDropListMeasure(FrameId id, CtlDropListProp* prop, const FrameMeasureMsg& msg) {
    float line = FrameGetFontHeight(id);
    Coord2f desired{line, line};
    for (const CtlDropListEntry* entry : prop->items) {
        if (!entry->Decoded())
            continue;
        Coord2f size = FrameMeasureText(id, entry->DecodedText(), FRAME_TEXT_ALL,
                                        {0, 0, msg.availWidth, msg.availHeight}, 0, -1, 0, 0, nullptr);
        desired.x = std::max(desired.x, size.x);
    }
    *msg.desired = desired;
}

void ICtlDropListDecoded(FrameId id, CtlDropListProp* prop, const FrameTextDecodedMsg& msg) {
    CtlDropListEntry* entry = ICtlDropListFind(prop, msg.userValue);
    if (!entry)
        return;
    ASSERT_MSG(!entry->Decoded(), "ptr->offset == (unsigned)-1");
    // Taken before the text is added: a coded text of 5 characters fills 6 places with its
    // terminator, so the decoded one starts at 6.
    entry->offset = entry->text.Count();
    entry->text.Add(msg.text, StrLen(msg.text) + 1);
    if (prop->sortFunc)
        ICtlDropListSort(prop);
    FrameContentClear(id);
    FrameInvalidateSize(id);
}

void ICtlDropListLanguageChanged(FrameId id, CtlDropListProp* prop) {
    // Every entry waits first: a result served during a request may sort the entries,
    // so the requests follow a list of ids taken beforehand.
    TArray<uint32_t> ids;
    for (CtlDropListEntry* entry : prop->items) {
        // The offset is also the length of the coded text with its terminator, so cutting there
        // leaves exactly what must be decoded again.
        if (entry->Decoded())
            entry->text.SetCount(0, entry->offset);
        entry->offset = DROPLIST_NONE;
        // A new id makes results of earlier requests find no entry.
        entry->decodeId = ++s_ctlDropListDecodeId;
        ids.Add(entry->decodeId);
    }
    for (uint32_t decodeId : ids) {
        if (!FrameIsValid(id))
            return;
        if (CtlDropListEntry* entry = ICtlDropListFind(prop, decodeId))
            FrameDecodeText(id, entry->text.Ptr(), entry->decodeId);
    }
}

// Builds the state and stores it in the frame's slot before adding entries, because a decode
// served at once comes back through CtlDropListProc, which looks for it there. param points to a
// pointer to the texts and may be null.
void ICtlDropListCreate(const FrameMsgHdr* hdr, const void* param) {
    FrameId id = hdr->frameId;
    ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
    auto prop = new (MemAlloc(sizeof(CtlDropListProp), MEM_FLAG_ZERO, __FILE__)) CtlDropListProp;
    *hdr->param = prop;
    prop->selection = DROPLIST_NONE;
    prop->maxHeight = DROPLIST_MAX_HEIGHT;
    // Entries of the create texts are selectable and hold 0 until the caller sets a value.
    auto texts = param ? *static_cast<const char16_t* const*>(param) : nullptr;
    // The texts lie end to end, each with its terminator, and an empty one ends them: One, Two and
    // then an empty text give two entries.
    for (const char16_t* t = texts; t && *t; t += StrLen(t) + 1) {
        ICtlDropListAdd(id, prop, t, 0, 1);
        if (!FrameIsValid(id))
            return;
    }
    prop->sortFunc = nullptr;
    prop->selection = prop->items.Count() ? 0 : DROPLIST_NONE;
    prop->typedLength = 0;
    FrameSubscribe(id, FRAME_MSG_LANGUAGE_CHANGED);
}

// The entries go first, as the state holds the pointers to them. The cleared slot sends later
// messages to the default handling.
void ICtlDropListDestroy(const FrameMsgHdr* hdr, CtlDropListProp* prop) {
    ICtlDropListFreeEntries(prop);
    prop->~CtlDropListProp();
    MemFree(prop);
    *hdr->param = nullptr;
}

// Class messages; true when handled.
bool ICtlDropListMessage(const FrameMsgHdr* hdr, CtlDropListProp* prop, const void* param) {
    FrameId id = hdr->frameId;
    uintptr_t word = reinterpret_cast<uintptr_t>(param);
    switch (hdr->msgId) {
    case CTL_DROPLIST_MSG_ADD_ITEM:
    case CTL_DROPLIST_MSG_ADD_LABEL: {
        auto msg = static_cast<const CtlDropListAddMsg*>(param);
        ASSERT_MSG(msg && msg->text, "text");
        // The two messages differ only in this flag: a label appears in the list, but its row is
        // marked as not selectable.
        ICtlDropListAdd(id, prop, msg->text, msg->value, hdr->msgId == CTL_DROPLIST_MSG_ADD_ITEM);
        return true;
    }
    case CTL_DROPLIST_MSG_CLEAR:
        // The list closes before the entries it was filled from are freed. Closing can reach the
        // parent, which may destroy the box.
        ICtlDropListClose(id, hdr->style);
        if (!FrameIsValid(id))
            return true;
        ICtlDropListFreeEntries(prop);
        prop->selection = DROPLIST_NONE;
        FrameContentClear(id);
        FrameInvalidateSize(id);
        return true;
    case CTL_DROPLIST_MSG_CLOSE:
        ICtlDropListClose(id, hdr->style);
        return true;
    case CTL_DROPLIST_MSG_GET_COUNT:
        *static_cast<uint32_t*>(const_cast<void*>(param)) = prop->items.Count();
        return true;
    case CTL_DROPLIST_MSG_GET_SELECTION:
        *static_cast<uint32_t*>(const_cast<void*>(param)) = prop->selection;
        return true;
    case CTL_DROPLIST_MSG_GET_TEXT: {
        auto msg = static_cast<const CtlDropListTextMsg*>(param);
        ASSERT_MSG(msg->index < prop->items.Count(), "msg->index < prop->items.Count()");
        const CtlDropListEntry* entry = prop->items[msg->index];
        // An entry still waiting for its decode yields an empty text; textChars bounds the copy.
        StrCopy(msg->text, entry->Decoded() ? entry->DecodedText() : u"", msg->textChars);
        return true;
    }
    case CTL_DROPLIST_MSG_GET_VALUE: {
        auto msg = static_cast<CtlDropListValueMsg*>(const_cast<void*>(param));
        ASSERT_MSG(msg->index < prop->items.Count(), "msg->index < prop->items.Count()");
        msg->value = prop->items[msg->index]->value;
        return true;
    }
    case CTL_DROPLIST_MSG_OPEN:
        if (ICtlDropListList(id))
            return true;
        ICtlDropListOpen(id, prop, hdr->style);
        // Only a tab-stop box hooks the keys and takes the focus; losing that focus later closes
        // the list. Unlike an opening by key or mouse, this one sends no opened notice.
        if (FrameIsValid(id) && (hdr->style & CTL_STYLE_TABSTOP)) {
            FrameAddKeyHook(id, FRAME_HOTKEY_PRIORITY);
            FrameSetKeyFocus(id);
        }
        return true;
    case CTL_DROPLIST_MSG_SET_MAX_HEIGHT:
        prop->maxHeight = *static_cast<const float*>(param);
        if (ICtlDropListList(id))
            FrameInvalidateLayout(id, 1);
        return true;
    case CTL_DROPLIST_MSG_SELECT: {
        uint32_t selection = uint32_t(word);
        // None asks for the last entry. With 4 entries that is 3; with no entries, 0 - 1 wraps
        // back to none and the selection is empty.
        if (selection == DROPLIST_NONE)
            selection = prop->items.Count() - 1;
        ASSERT_MSG(selection == DROPLIST_NONE || selection < prop->items.Count(),
                   "selection == (unsigned)-1 || selection < prop->items.Count()");
        // The parent is not notified of this change, unlike in ICtlDropListChoose.
        if (selection != prop->selection) {
            prop->selection = selection;
            FrameContentClear(id);
            ICtlDropListSelectInList(id, selection);
        }
        return true;
    }
    case CTL_DROPLIST_MSG_SET_SORT: {
        auto func = reinterpret_cast<CtlDropListSortFunc>(const_cast<void*>(param));
        // Setting the same function again does not sort again; null stops sorting and leaves the
        // entries as they are.
        if (func != prop->sortFunc) {
            prop->sortFunc = func;
            if (func)
                ICtlDropListSort(prop);
        }
        return true;
    }
    case CTL_DROPLIST_MSG_SET_VALUE: {
        // The generic pair sender's record: {index, value} as words.
        auto msg = static_cast<const CtlPairMsg*>(param);
        uint32_t index = uint32_t(msg->first);
        ASSERT_MSG(index == DROPLIST_NONE || index < prop->items.Count(),
                   "msg.index == (unsigned)-1 || msg.index < prop->items.Count()");
        // The last entry of an empty list is none.
        if (index == DROPLIST_NONE)
            index = prop->items.Count() - 1;
        // An empty list leaves the index at none, which fails this test, so nothing is written.
        if (index < prop->items.Count())
            prop->items[index]->value = uint32_t(msg->second);
        return true;
    }
    case CTL_DROPLIST_MSG_DRAW_TEXT:
        FrameContentAddTextEx(id, static_cast<const FrameTextRequest*>(param));
        return true;
    default:
        return false;
    }
}

} // namespace

// Dispatches the box's messages. Class query and create are served before the state exists; the
// rest need it. Cases that break go on to the base class, CtlDefProc, which for instance takes the
// focus on a press, while returning 0 ends the message here.
int CtlDropListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        return FrameDefProc(hdr, param, result);
    case FRAME_MSG_CREATE:
        ICtlDropListCreate(hdr, param);
        if (!FrameIsValid(id))
            return 0;
        return FrameDefProc(hdr, param, result);
    default:
        break;
    }
    CtlDropListProp* prop = ICtlDropListGet(hdr);
    if (!prop)
        return FrameDefProc(hdr, param, result);
    switch (hdr->msgId) {
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (!paint->first)
            ICtlDropListLook(id, *paint);
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The comparison also rules out no selection, as that value is above every index.
        if (prop->selection < prop->items.Count() && prop->items[prop->selection]->Decoded()) {
            const CtlDropListEntry* entry = prop->items[prop->selection];
            Rect2f rect{0, 0, done->client.x1 - done->client.x0, done->client.y1 - done->client.y0};
            FrameSendTextMessage(id, CTL_DROPLIST_MSG_DRAW_TEXT, entry->DecodedText(), FRAME_TEXT_ALL, &rect, 0, 0,
                                 0, nullptr, nullptr);
        }
        break;
    }
    case FRAME_MSG_DESTROY:
        ICtlDropListDestroy(hdr, prop);
        break;
    case FRAME_MSG_GET_INSETS:
        *static_cast<FrameInsets*>(result) = {0, 0, DROPLIST_INSET_RIGHT, 0};
        return 0;
    case FRAME_MSG_KEY_DOWN: {
        bool consumed = true;
        ICtlDropListKey(hdr, prop, static_cast<const FrameKeyMsg*>(param)->key, &consumed);
        if (consumed)
            return 0;
        break;
    }
    case FRAME_MSG_KEY_FOCUS:
        if (!reinterpret_cast<uintptr_t>(param))
            ICtlDropListClose(id, hdr->style);
        if (FrameIsValid(id))
            FrameContentClear(id);
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button != 0)
            break;
        if (ICtlDropListList(id)) {
            ICtlDropListClose(id, hdr->style);
        } else {
            ICtlDropListOpen(id, prop, hdr->style);
            if (FrameIsValid(id))
                FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        }
        break;
    }
    case FRAME_MSG_MOUSE_MOVE: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        // Only a drag with the button of bit 0 held highlights rows here; movement without buttons
        // is handled by CtlDropListTrackProc on the list.
        if (!(mouse->buttonState & 1))
            break;
        uint32_t row = ICtlDropListHit(id, mouse->x, mouse->y);
        if (row != DROPLIST_NONE && FrameIsValid(id))
            ICtlDropListSelectInList(id, row);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse->button != 0 || !ICtlDropListList(id))
            break;
        uint32_t row = ICtlDropListHit(id, mouse->x, mouse->y);
        // A release off the rows leaves the list open, so a plain click on the box opens it, while
        // press, drag and release over a row chooses.
        if (row == DROPLIST_NONE || !FrameIsValid(id))
            break;
        ICtlDropListChoose(id, prop, row);
        if (FrameIsValid(id))
            ICtlDropListClose(id, hdr->style);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode != CTL_LIST)
            break;
        switch (note->notifyId) {
        case FRAME_NOTIFY_CHILD_CREATED:
            FrameContentClear(id);
            FrameInvalidateLayout(id, 1);
            break;
        case FRAME_NOTIFY_CHILD_DESTROYED:
            if (FrameIsDestroying(id))
                break;
            // However the list went (a press elsewhere closes a popup too), the hook goes.
            if (hdr->style & CTL_STYLE_TABSTOP)
                FrameRemoveKeyHook(id);
            FrameNotifyParent(id, CTL_DROPLIST_NOTIFY_CLOSED, nullptr, nullptr);
            if (!FrameIsValid(id))
                break;
            FrameContentClear(id);
            FrameInvalidateLayout(id, 1);
            break;
        case CTL_LIST_NOTIFY_CLICK:
        case CTL_LIST_NOTIFY_RIGHT_CLICK: {
            auto click = static_cast<const CtlListRowPoint*>(note->data);
            ICtlDropListChoose(id, prop, click->row);
            if (FrameIsValid(id))
                ICtlDropListClose(id, hdr->style);
            break;
        }
        default:
            break;
        }
        break;
    }
    case FRAME_MSG_SHOW:
        // The list is a popup child and is closed here when its box is hidden.
        if (!reinterpret_cast<uintptr_t>(param))
            ICtlDropListClose(id, hdr->style);
        break;
    case FRAME_MSG_RESIZED:
        ICtlDropListPlace(id, prop, *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MEASURE:
        ICtlDropListMeasure(id, prop, *static_cast<const FrameMeasureMsg*>(param));
        break;
    case FRAME_MSG_TEXT_STYLE:
        FrameContentClear(id);
        FrameInvalidateSize(id);
        break;
    case FRAME_MSG_TEXT_DECODED:
        ICtlDropListDecoded(id, prop, *static_cast<const FrameTextDecodedMsg*>(param));
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == DROPLIST_TIMER)
            prop->typedLength = 0;
        break;
    case FRAME_MSG_LANGUAGE_CHANGED:
        ICtlDropListLanguageChanged(id, prop);
        break;
    default:
        if (ICtlDropListMessage(hdr, prop, param))
            return 0;
        break;
    }
    // The cases above may have run handlers, so the frame is checked once before the base class
    // sees the message.
    if (!FrameIsValid(id))
        return 0;
    return FrameDefProc(hdr, param, result);
}

// The list class used when the metrics name no other. It keeps the behaviour of CtlListProc but
// paints its own background: returning 0 from that painting pass keeps the base painter out.
int CtlDropListListProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlListProc;
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first)
            break;
        HGrMaterial material = GrMaterialCreateColorEx(DROPLIST_LIST_BACK, DROPLIST_MATERIAL_FLAGS, 0);
        FrameContentAddMaterial(hdr->frameId, paint->rect, material, {1, 1}, {0, 0}, paint->layer, paint->modelOut);
        HandleClose(material);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Highlights the row under the pointer while no button is down. Only the list is told: the box's
// own selection stays as it is until a row is clicked.
int CtlDropListTrackProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_MOUSE_MOVE) {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse->buttonState) {
            CtlListHitTest hit{mouse->x, mouse->y, DROPLIST_NONE, DROPLIST_NONE};
            FrameSendMessage(hdr->frameId, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
            if (hit.row != DROPLIST_NONE && FrameIsValid(hdr->frameId))
                FrameSendMessage(hdr->frameId, CTL_LIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(hit.row)),
                                 nullptr);
            if (!FrameIsValid(hdr->frameId))
                return 0;
        }
    }
    return FrameDefProc(hdr, param, result);
}

// Adds a selectable entry. The handler copies the text, so the caller's may go away afterwards.
void CtlDropListAddItem(FrameId frameId, const char16_t* text, uint32_t value) {
    ASSERT_MSG(text, "text");
    CtlDropListAddMsg msg{text, value};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_ITEM, &msg, nullptr);
}

void CtlDropListAddItem2(FrameId frameId, const char16_t* text, uint32_t value) {
    ASSERT_MSG(text, "text");
    CtlDropListAddMsg msg{text, value};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_ADD_LABEL, &msg, nullptr);
}

uint32_t CtlDropListGetCount(FrameId frameId) {
    uint32_t count = 0;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_COUNT, &count, nullptr);
    return count;
}

// The preset none is what a frame that does not answer yields.
uint32_t CtlDropListGetSelection(FrameId frameId) {
    uint32_t selection = DROPLIST_NONE;
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_SELECTION, &selection, nullptr);
    return selection;
}

// textChars is the size of text including the terminator. The index must be below the count.
void CtlDropListGetItemText(FrameId frameId, uint32_t index, uint32_t textChars, char16_t* text) {
    CtlDropListTextMsg msg{index, textChars, text};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_TEXT, &msg, nullptr);
}

uint32_t CtlDropListGetItemValue(FrameId frameId, uint32_t index) {
    CtlDropListValueMsg msg{index, 0};
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_GET_VALUE, &msg, nullptr);
    return msg.value;
}

bool CtlDropListIsOpen(FrameId frameId) {
    ASSERT_MSG(frameId, "frameId");
    return FrameGetChild(frameId, CTL_LIST) != 0;
}

// Sets the height limit that ICtlDropListPlace measures the list with, despite the general name.
void CtlDropListSetFloat(FrameId frameId, float maxHeight) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_MAX_HEIGHT, &maxHeight, nullptr);
}

// CTL_DROPLIST_INDEX_NULL selects the last entry. The parent gets no notice of the change.
void CtlDropListSelect(FrameId frameId, uint32_t index) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
}

// Installs the sort function, which answers true when its first entry belongs after the second,
// and sorts at once if it is new; null ends sorting.
void CtlDropListSetParam(FrameId frameId, CtlDropListSortFunc sortFunc) {
    FrameSendMessage(frameId, CTL_DROPLIST_MSG_SET_SORT, reinterpret_cast<const void*>(sortFunc), nullptr);
}
