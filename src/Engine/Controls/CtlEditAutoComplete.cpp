/*
 * Adds a drop-down list of candidates to the edit box procedure, opening, filtering and closing it
 * as the text, focus and keys change. One record per box hangs on the message header's parameter
 * from create to destroy, holding the candidates and the text the user last typed. Text changes
 * filter the list and may complete the text, Up and Down step through the shown items, and an
 * activated item becomes the text. Item texts are decoded separately from item creation, so
 * sorting and matching are repeated when an item reports its text. Calls that send messages can
 * end the box, hence the repeated validity checks.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"

#include <algorithm>
#include <new>

using namespace CtlEditAutoComplete;

namespace {

// One candidate; the key is its coded text, ignoring A-Z case.
struct CEditAutoCompleteCandidate : CHashKeyStrI {
    TArray<char16_t> text{128}; // terminated
    uint32_t generation = 0;
    // Doubles as the item's child code in the list, which is how a removed candidate finds its
    // item.
    uint32_t id = 0;
    THashLink<CEditAutoCompleteCandidate> m_link;
};
using CEditAutoCompleteTable = THash<CEditAutoCompleteCandidate, CHashKeyStrI>;

struct CCtlEditAutoComplete {
    FrameId m_frameId = 0;
    // Holds at least the terminator from create onward, so Count() - 1 is the length and cannot
    // wrap below zero.
    TArray<char16_t> typed{128}; // terminated
    uint32_t nextId = 0;
    CEditAutoCompleteTable candidates{
        LinkOffset<CEditAutoCompleteCandidate>(&CEditAutoCompleteCandidate::m_link), 8};
    // Flips between 0 and 1 on each new set of candidates; entries still carrying the old value
    // afterwards were not in that set.
    uint32_t generation = 0;
};

// Asserts that the record exists, so it may be used only for messages between create and destroy.
CCtlEditAutoComplete* ICtlAutoGet(const FrameMsgHdr* hdr) {
    auto ac = hdr->param ? static_cast<CCtlEditAutoComplete*>(*hdr->param) : nullptr;
    ASSERT_MSG(ac, "ptr");
    return ac;
}

void ICtlAutoBoxText(FrameId box, TArray<char16_t>* text) {
    uint32_t length = uint32_t(CtlGetMsg73(box));
    text->SetCount(length + 1);
    CtlEditGetText(box, length + 1, text->Ptr());
}

void ICtlAutoItemText(FrameId item, TArray<char16_t>* text) {
    CtlTextSelectableGetText(item, text);
}

// The matching rule: a decoded item is shown exactly when it begins with the text.
void ICtlAutoMatch(FrameId list, FrameId item, const TArray<char16_t>& typed) {
    // An item without text keeps its present visibility; its decoded notice brings it back here.
    TArray<char16_t> text;
    ICtlAutoItemText(item, &text);
    if (!text.Count() || !text[0])
        return; // not decoded yet
    uint32_t length = typed.Count() - 1;
    // Only the typed length is compared, without regard to case: for "ab", "ABC" is shown and
    // "acb" is hidden.
    CtlFrameListShowItem(list, FrameGetChildCode(item), StrCmpI(text.Ptr(), typed.Ptr(), length) == 0);
}

// Fills in defaults, then sends the record to the box so that a class above can change them. The
// send may run foreign code, so callers check their frames again before relying on them.
CtlEditAutoCompleteList ICtlAutoListRequest(FrameId box) {
    CtlEditAutoCompleteList request{CtlTextSelectableProc, CtlViewProc, 0, 0, 0, 0, 100.0f};
    FrameSendMessage(box, CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST, nullptr, &request);
    return request;
}

void ICtlAutoAddItem(FrameId list, FrameProc itemProc, const CEditAutoCompleteCandidate& cand) {
    // The item's create parameter is a record whose first word is the coded text.
    const char16_t* text = cand.text.Ptr();
    CtlFrameListAddItem(list, ITEM_STYLE, int32_t(cand.id), itemProc, &text);
}

// Must be called only while no list exists. Creating the list and adding items both send messages,
// so validity is tested after creation and again before each item.
void ICtlAutoOpen(CCtlEditAutoComplete* ac) {
    FrameId box = ac->m_frameId;
    ASSERT_MSG(!FrameGetChild(box, CHILD_CANDIDATE_LIST), "!FrameGetChild(m_frameId, CHILD_CANDIDATE_LIST)");
    CtlEditAutoCompleteList request = ICtlAutoListRequest(box);
    if (!FrameIsValid(box))
        return;
    CtlViewFrameCreate page{0, CtlFrameListSelectProc, nullptr};
    FrameId list = FrameCreate(box, LIST_STYLE, CHILD_CANDIDATE_LIST, request.listProc, &page, nullptr);
    if (!FrameIsValid(list))
        return;
    FrameSetLayer(list, -1);
    for (auto* cand = ac->candidates.Head(); cand && FrameIsValid(list); cand = ac->candidates.Next(cand))
        ICtlAutoAddItem(list, request.itemProc, *cand);
    if (FrameIsValid(list))
        CtlFrameListSetSortHandler(list, CtlTextSelectableSortCompare);
}

void ICtlAutoClose(FrameId box) {
    if (FrameId list = FrameGetChild(box, CHILD_CANDIDATE_LIST))
        FrameDestroy(list);
}

// Replaces the candidate set while keeping entries that occur in both, along with their ids and
// list items. The input is a run of zero-terminated strings in one array; null or an empty array
// removes every candidate.
void ICtlAutoSetCandidates(CCtlEditAutoComplete* ac, const TArray<char16_t>* given) {
    FrameId box = ac->m_frameId;
    uint32_t mark = ac->generation ^ 1;
    FrameId list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
    CtlEditAutoCompleteList request{};
    if (list)
        request = ICtlAutoListRequest(box);
    uint32_t count = given ? given->Count() : 0;
    TArray<char16_t> one(128);
    // For "ab", 0, "cd", 0 the count is 6: the first pass takes 0..2 and moves to 3, the second
    // takes 3..5 and moves to 6, ending the loop. A last string without its terminator is still
    // taken, and empty strings are skipped.
    for (uint32_t at = 0; at < count;) {
        uint32_t end = at;
        while (end < count && (*given)[end])
            ++end;
        uint32_t length = end - at;
        one.SetCount(0);
        one.Add(given->Ptr() + at, length);
        one.Add(u'\0');
        at = end + 1;
        if (!length)
            continue;
        CHashKeyStrI key(one.Ptr());
        // A repeat within the same input also lands here, so "AB" after "ab" adds nothing and the
        // earlier spelling stays.
        if (CEditAutoCompleteCandidate* found = ac->candidates.Find(key)) {
            found->generation = mark;
            continue;
        }
        auto cand = new (MemAlloc(sizeof(CEditAutoCompleteCandidate), 0, __FILE__)) CEditAutoCompleteCandidate;
        cand->text.Add(one.Ptr(), length + 1);
        // The key is set from the candidate's own text, because the scratch array is overwritten
        // on the next pass.
        cand->SetString(cand->text.Ptr());
        cand->generation = mark;
        cand->id = ac->nextId++;
        ac->candidates.Add(cand);
        if (list && FrameIsValid(list))
            ICtlAutoAddItem(list, request.itemProc, *cand);
    }
    // Looked up afresh, since adding items may have ended the list found above.
    list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
    for (auto* cand = ac->candidates.Head(); cand;) {
        // Taken before the entry is unlinked and freed, as the link lives inside it.
        auto* next = ac->candidates.Next(cand);
        if (cand->generation != mark) {
            if (list && FrameGetChild(CtlViewGetPageFrame(list), int32_t(cand->id)))
                FrameSendMessage(list, CTL_FRAMELIST_MSG_DELETE_ITEM,
                                 reinterpret_cast<const void*>(uintptr_t(cand->id)), nullptr);
            ac->candidates.Remove(cand);
            cand->~CEditAutoCompleteCandidate();
            MemFree(cand);
        }
        cand = next;
    }
    ac->generation = mark;
}

// With focus and some text, or with the list-on-focus style, the list is filtered or opened. An
// emptied box without that style closes it; a box without focus that still has text leaves it
// alone.
void ICtlAutoTextChanged(CCtlEditAutoComplete* ac, uint32_t style) {
    FrameId box = ac->m_frameId;
    TArray<char16_t> text(128);
    ICtlAutoBoxText(box, &text);
    uint32_t length = text.Count() - 1;
    if ((length || (style & CTL_EDIT_STYLE_LIST_ON_FOCUS)) && FrameHasKeyFocus(box)) {
        FrameId list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
        if (list) {
            FrameId page = CtlViewGetPageFrame(list);
            for (FrameId item = FrameGetRelative(page, FRAME_RELATION_FIRST, 0); item;
                 item = FrameGetRelative(page, FRAME_RELATION_NEXT, item))
                ICtlAutoMatch(list, item, text);
        } else {
            // No matching loop is needed on this path: new items are matched as their decoded
            // notices arrive.
            ICtlAutoOpen(ac);
            if (!FrameIsValid(box))
                return;
            list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
        }
        // Completes only when the text grew, so deleting a character does not bring the completion
        // straight back.
        if (length > ac->typed.Count() - 1) {
            FrameId first = 0;
            if (list)
                CtlFrameListGetRelatedShownItem(list, CTL_FRAMELIST_RELATION_FIRST, 0, &first, nullptr);
            TArray<char16_t> completed;
            if (first)
                ICtlAutoItemText(first, &completed);
            uint32_t full = completed.Count() ? StrLen(completed.Ptr()) : 0;
            // Typing "abc" after "ab" with "abcdef" as the first shown item gives length 3 and
            // full 6: the box gets the whole word and the pair 6 and 3, the two ends of the added
            // part. An item not yet decoded has full 0 and fails this test.
            if (first && full >= length) {
                CtlEditSetText(box, completed.Ptr());
                CtlSetPairMsg78(box, full, length);
            }
        } else if (list) {
            CtlFrameListClearSelection(list);
        }
    } else if (!length && !(style & CTL_EDIT_STYLE_LIST_ON_FOCUS)) {
        ICtlAutoClose(box);
    }
    // The record is freed when the box is destroyed, so it must not be touched after that.
    if (!FrameIsValid(box))
        return;
    // Stores the text as read on entry, without the completion, so arrow keys can restore it and
    // the next growth test compares against it.
    ac->typed.SetCount(0);
    ac->typed.Add(text.Ptr(), text.Count());
}

void ICtlAutoTake(FrameId box, FrameId list, FrameId item) {
    TArray<char16_t> text;
    ICtlAutoItemText(item, &text);
    CtlFrameListSelect(list, FrameGetChildCode(item));
    CtlEditSetText(box, text.Count() ? text.Ptr() : u"");
}

// Moves the selection among shown items and copies the selected text into the box. Stepping past
// either end clears the selection and restores the typed text, and the next press enters from the
// opposite end. With items A and B, repeated Down gives A, B, the typed text, then A again.
void ICtlAutoKey(CCtlEditAutoComplete* ac, uint32_t key) {
    FrameId box = ac->m_frameId;
    FrameId list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
    if (!list)
        return;
    bool down = key == KEY_DOWN;
    int32_t code = 0;
    FrameId item = 0;
    if (CtlFrameListGetSelection(list, &code)) {
        CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAMELIST_RELATION_AFTER : CTL_FRAMELIST_RELATION_BEFORE,
                                        code, &item, nullptr);
        if (!item) {
            CtlFrameListClearSelection(list);
            CtlEditSetText(box, ac->typed.Ptr());
        }
    } else {
        CtlFrameListGetRelatedShownItem(list, down ? CTL_FRAMELIST_RELATION_FIRST : CTL_FRAMELIST_RELATION_LAST, 0,
                                        &item, nullptr);
        if (!item)
            return;
    }
    if (item)
        ICtlAutoTake(box, list, item);
    if (!FrameIsValid(box) || !FrameIsValid(list))
        return;
    // Fails after stepping past an end, so scrolling happens only for a selected item. Its
    // rectangle is mapped from frame 0 into the page before the view is asked to show it.
    if (CtlFrameListGetSelection(list, &code)) {
        Rect2f rect{};
        CtlFrameListGetItemRect(list, code, &rect);
        FrameId page = CtlViewGetPageFrame(list);
        Coord2f a = FrameMapPoint(0, {rect.x0, rect.y0}, page);
        Coord2f b = FrameMapPoint(0, {rect.x1, rect.y1}, page);
        CtlViewShowRect(list, {a.x, a.y, b.x, b.y});
    }
}

// The list wraps an item's notice in its own: the outer one identifies the list, and its data
// points to the item's notice.
void ICtlAutoListNotify(CCtlEditAutoComplete* ac, const FrameNotifyMsg& note) {
    if (note.childCode != CHILD_CANDIDATE_LIST || note.notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note.data)
        return;
    FrameId box = ac->m_frameId;
    FrameId list = note.frameId;
    auto item = static_cast<const FrameNotifyMsg*>(note.data);
    if (item->notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATED) {
        TArray<char16_t> text;
        ICtlAutoItemText(item->frameId, &text);
        const char16_t* taken = text.Count() ? text.Ptr() : u"";
        CtlEditSetText(box, taken);
        CtlSetPairMsg78(box, StrLen(taken), 0);
        ICtlAutoClose(box);
    } else if (item->notifyId == CTL_TEXTSEL_NOTIFY_DECODED && !item->data) {
        // The item was added before its text was known, so it is sorted now, then matched against
        // the box's current text.
        FrameSendMessage(list, CTL_FRAMELIST_MSG_SORT_ITEM, reinterpret_cast<const void*>(intptr_t(item->childCode)),
                         nullptr);
        if (!FrameIsValid(item->frameId))
            return;
        TArray<char16_t> text(128);
        ICtlAutoBoxText(box, &text);
        ICtlAutoMatch(list, item->frameId, text);
    }
}

void ICtlAutoPlace(FrameId box, const FrameResizedMsg& msg) {
    FrameId list = FrameGetChild(box, CHILD_CANDIDATE_LIST);
    if (!list)
        return;
    CtlEditAutoCompleteList request = ICtlAutoListRequest(box);
    if (!FrameIsValid(list))
        return;
    Coord2f origin;
    FrameGetClientGeometry(box, &origin, nullptr, nullptr, nullptr);
    origin = FrameMapPoint(FrameGetParent(box), origin, box);
    // The clamp keeps a narrow box with a large offset from asking for a negative width.
    float width = std::max(msg.clientWidth - request.xOffset + request.widthAdjust, 0.0f);
    Coord2f size = FrameMeasure(list, {width, request.maxHeight});
    // Y grows upward here. With origin 200, offset 0 and height 100 the list spans 100 to 200,
    // under the box; with origin 60 the corner would be -40, so the list goes above the box
    // instead.
    Coord2f corner{origin.x + request.xOffset, origin.y + request.offsetBelow - size.y};
    if (FrameMapPoint(box, corner, 0).y < 0)
        corner.y = origin.y + msg.clientHeight + request.offsetAbove; // no room below
    FrameSetRect(list, corner, size);
}

void ICtlAutoDestroy(const FrameMsgHdr* hdr) {
    auto ac = hdr->param ? static_cast<CCtlEditAutoComplete*>(*hdr->param) : nullptr;
    if (!ac)
        return;
    // Candidates were built in place in MemAlloc memory, so each is unlinked, destructed and freed
    // by hand before the table itself goes.
    while (auto* cand = ac->candidates.Head()) {
        ac->candidates.Remove(cand);
        cand->~CEditAutoCompleteCandidate();
        MemFree(cand);
    }
    ac->~CCtlEditAutoComplete();
    MemFree(ac);
    *hdr->param = nullptr;
}

} // namespace

// Messages that break out of the switch continue to the edit box through FrameDefProc; those that
// return 0 stop here, as do those whose handling ended the frame.
int CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlEditProc;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        auto ac = new (MemAlloc(sizeof(CCtlEditAutoComplete), 0, __FILE__)) CCtlEditAutoComplete;
        ac->m_frameId = id;
        ac->typed.Add(u'\0');
        *hdr->param = ac;
        break;
    }
    case FRAME_MSG_DESTROY:
        ICtlAutoDestroy(hdr);
        break;
    case FRAME_MSG_KEY_DOWN: {
        uint32_t key = static_cast<const FrameKeyMsg*>(param)->key;
        // Up and Down are consumed even when no list is open.
        if (key == KEY_DOWN || key == KEY_UP) {
            ICtlAutoKey(ICtlAutoGet(hdr), key);
            return 0;
        }
        break;
    }
    case FRAME_MSG_KEY_FOCUS:
        // A null parameter means that focus was lost.
        if (!param)
            ICtlAutoClose(id);
        else if ((hdr->style & CTL_EDIT_STYLE_LIST_ON_FOCUS) && !FrameGetChild(id, CHILD_CANDIDATE_LIST))
            ICtlAutoOpen(ICtlAutoGet(hdr));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_NOTIFY:
        ICtlAutoListNotify(ICtlAutoGet(hdr), *static_cast<const FrameNotifyMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_NOTIFY_SELF:
        if (static_cast<const FrameNotifyMsg*>(param)->notifyId == CTL_EDIT_NOTIFY_CHANGED) {
            if (result)
                *static_cast<uint32_t*>(result) = 0; // the parent still hears of it
            ICtlAutoTextChanged(ICtlAutoGet(hdr), hdr->style);
            if (!FrameIsValid(id))
                return 0;
        }
        break;
    case FRAME_MSG_RESIZED:
        ICtlAutoPlace(id, *static_cast<const FrameResizedMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES:
        ICtlAutoSetCandidates(ICtlAutoGet(hdr), static_cast<const TArray<char16_t>*>(param));
        return 0;
    case CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST:
        return 0; // the defaults stand unless a class above changed them
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
