/*
 * Shows two input-method windows: a page of candidates and a set of reading strings. A candidate
 * record is copied, limited and spread over child frames made once at creation; clicks and
 * scrolling there go back as device window commands or page-turn calls, and the window changes
 * when the next record arrives. The reading window has no children: it keeps copies of its
 * strings, then measures and draws them itself. Messages sent along the way can destroy the frame
 * and its object, so many steps check FrameIsValid before going on.
 */
#include "Engine/Controls/Ctl.h"

#include "Base/Os/OsImeBlock.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrShape.h"

#include <algorithm>
#include <new>

using namespace CtlImeCand;

namespace {

#if defined(_WIN32)
void ICtlImeNextPage() {
    OsInputImeNextPage();
}
void ICtlImePrevPage() {
    OsInputImePrevPage();
}
#else
// Without a window system there is no input method to turn pages.
void ICtlImeNextPage() {}
void ICtlImePrevPage() {}
#endif

const CtlImeOsProcs s_imePlatform{ICtlImeNextPage, ICtlImePrevPage};
// The working copy that the page buttons call through. CtlImeTestSetOsProcs may replace its
// entries, while s_imePlatform stays as the set to go back to.
CtlImeOsProcs s_imeOs = s_imePlatform;

constexpr uint32_t IME_CAND_NONE = ~0u;
// The number of candidate children: their codes run from CHILD_CANDIDATE_FIRST up to, but not
// including, CHILD_CANDIDATE_TERM.
constexpr uint32_t IME_CAND_MAX_PAGE = CHILD_CANDIDATE_TERM - CHILD_CANDIDATE_FIRST;
constexpr uint32_t IME_BACKGROUND = 0x80000000;
constexpr uint32_t IME_MARK = 0xC8C83232;
constexpr uint32_t IME_MATERIAL_FLAGS = 992;

struct CtlImeCandObject {
    FrameId m_frame;
    // Index in the whole list of the page's first candidate; a clicked entry's slot is added to it
    // to get the candidate to select.
    uint32_t pageStart;
    int32_t selected; // index within the page, -1 none
    uint32_t vertical;
};

// The record's words, in the order the input layer posts them.
struct ImeCandRecord {
    // selection and pageStart count from the start of the whole list, not of the page. pageSize
    // entries are shown and the first curPageSize of them enabled, so a last page may have
    // pageSize 5 and curPageSize 2.
    uint32_t vertical, count, firstLabel, selection, pageStart, pageSize, curPageSize, textBytes;
};

CtlImeCandObject* ICtlImeCandGet(const FrameMsgHdr* hdr) {
    auto cand = hdr->param ? static_cast<CtlImeCandObject*>(*hdr->param) : nullptr;
    ASSERT_MSG(cand, "ptr");
    return cand;
}

// Fills in the defaults, then lets whoever handles the message on this frame overwrite them.
// Creation, update, layout and measure each ask afresh, so no values are cached.
CtlImeCandMetrics ICtlImeCandMetrics(FrameId frameId) {
    CtlImeCandMetrics metrics{CtlImeCandNextPageProc, CtlImeCandPrevPageProc, CtlImeCandEntryProc,
                              CtlScrollProc, CtlTextProc, 2.0f, 0.0f, 6.0f, 16.0f, 60.0f, 24.0f};
    FrameSendMessage(frameId, CTL_IME_CAND_MSG_GET_METRICS, nullptr, &metrics);
    return metrics;
}

// Copies up to `wanted` terminated texts out of `data`, never reading past `limitChars`
// units; a text the bound cuts short ends there, and with `emptyEnds` an empty text ends
// the walk (and is not counted). Returns the number found; their offsets in *texts go to
// starts, each text terminated.
uint32_t ICtlImeTexts(const void* data, uint64_t limitChars, uint32_t wanted, uint32_t maxText, bool emptyEnds,
                      TArray<char16_t>* texts, uint32_t* starts) {
    auto bytes = static_cast<const uint8_t*>(data);
    uint64_t at = 0;
    uint32_t found = 0;
    while (bytes && found < wanted && at < limitChars) {
        // Offsets are stored rather than pointers, because texts may move its storage as it grows.
        // For the units a b 0 c d with a limit of 5, the starts are 0 and 3 and both texts count,
        // the second closed by the added terminator.
        starts[found++] = texts->Count();
        uint32_t length = 0;
        bool ended = false;
        for (; at < limitChars && length < maxText; ++at) {
            char16_t c;
            // Copying the two bytes avoids a char16_t load, which data at an odd address would not
            // allow.
            MemCopy(&c, bytes + at * 2, 2);
            if (!c) {
                ended = true;
                ++at;
                break;
            }
            texts->Add(c);
            ++length;
        }
        texts->Add(u'\0');
        // The terminator just added stays in texts but no start is counted for it. Without
        // emptyEnds an empty text does count, which keeps later texts matched to their slots.
        if (emptyEnds && ended && !length) {
            --found;
            break;
        }
        if (!ended)
            break; // the rest of the record cannot be told apart from this text
    }
    return found;
}

// With a selection the text is its place among all candidates: selection 4 of 23 gives 5/23.
// Without one it is the page: pageStart 10, pageSize 5 and count 23 give 3/5, since the page count
// is rounded up.
void ICtlImeCandPageText(FrameId textId, const ImeCandRecord& r) {
    // Two ten-digit numbers, the slash and the terminator need 22 units, so 31 is enough.
    char16_t text[31];
    uint32_t a, b;
    if (r.selection != IME_CAND_NONE) {
        a = r.selection + 1;
        b = r.count;
    } else if (r.pageSize) {
        a = r.pageStart / r.pageSize + 1;
        // The sum is taken in 64 bits because a count near the 32-bit maximum would wrap when
        // rounded up.
        b = uint32_t((uint64_t(r.count) + r.pageSize - 1) / r.pageSize);
    } else {
        a = b = 0; // no pages to count
    }
    StrPrintf(text, 31, u"%u/%u", a, b);
    CtlTextSetText(textId, text);
}

// Brings the children in line with one record: entries first, then the paging controls, then the
// selection mark. Values are kept in cand only near the end, as the earlier steps compare the
// record with the previous state.
void ICtlImeCandUpdate(const FrameMsgHdr* hdr, CtlImeCandObject* cand, const FrameImeCandidateMsg& msg) {
    FrameId id = hdr->frameId;
    ImeCandRecord r;
    MemCopy(&r, msg.words, sizeof(r));
    // Outside input: held to what the window can show before anything trusts them.
    r.pageSize = std::min(r.pageSize, IME_CAND_MAX_PAGE);
    r.curPageSize = std::min(r.curPageSize, IME_CAND_MAX_PAGE);
    // Both sizes were capped just above, so these asserts restate that the page cannot reach child
    // codes from CHILD_CANDIDATE_TERM on.
    ASSERT_MSG(CHILD_CANDIDATE_FIRST + r.curPageSize <= uint32_t(CHILD_CANDIDATE_TERM),
               "(CHILD_CANDIDATE_FIRST + candidates.curPageSize) <= CHILD_CANDIDATE_TERM");
    ASSERT_MSG(CHILD_CANDIDATE_FIRST + r.pageSize <= uint32_t(CHILD_CANDIDATE_TERM),
               "(CHILD_CANDIDATE_FIRST + candidates.pageSize) <= CHILD_CANDIDATE_TERM");
    CtlImeCandMetrics metrics = ICtlImeCandMetrics(id);
    // The metrics request is a message, and its handler may have destroyed the frame.
    if (!FrameIsValid(id))
        return;
    float labelWidth = r.vertical ? metrics.labelWidthV : metrics.labelWidthH;

    TArray<char16_t> texts(128);
    uint32_t starts[IME_CAND_MAX_PAGE];
    // textBytes is in bytes and the limit in 16-bit units, so an odd last byte is dropped: 9 bytes
    // give 4 units. The cap bounds the walk whatever size the record claims.
    uint64_t limit = std::min<uint64_t>(r.textBytes, IME_MAX_PAGE * (IME_MAX_STRING + 1) * 2) / 2;
    uint32_t found = ICtlImeTexts(msg.data, limit, r.curPageSize, IME_MAX_STRING, false, &texts, starts);

    bool hasSelection = r.selection != IME_CAND_NONE;
    uint32_t label = r.firstLabel;
    // Runs over the whole range of slots, not just this page, so that entries left from a longer
    // page get hidden. The label advances even when a child is missing, which keeps number and
    // slot in step.
    for (uint32_t i = 0; i < IME_CAND_MAX_PAGE; ++i, ++label) {
        FrameId entry = FrameGetChild(id, CHILD_CANDIDATE_FIRST + int32_t(i));
        if (!entry)
            continue;
        bool shown = i < r.pageSize;
        FrameShow(entry, shown);
        if (!shown)
            continue;
        FrameEnable(entry, i < r.curPageSize);
        CtlSetMsg78(entry, hasSelection ? 1 : 0);
        // Labels show one digit: counting from 1, the tenth entry shows 0.
        CtlTextSelectableSetNumber(entry, int32_t(label % 10), labelWidth);
        // found can be smaller than curPageSize when the data ends early; the slots without a text
        // then get null instead of an unset start.
        const char16_t* text = i < r.curPageSize && i < found ? texts.Ptr() + starts[i] : nullptr;
        FrameSendMessage(entry, CTL_TEXTSEL_MSG_SET_TEXT, text, nullptr);
        if (!FrameIsValid(id))
            return;
    }

    FrameId next = FrameGetChild(id, CHILD_PAGE_NEXT);
    FrameId prev = FrameGetChild(id, CHILD_PAGE_PREV);
    FrameId scroll = FrameGetChild(id, CHILD_SCROLL);
    FrameId pageText = FrameGetChild(id, CHILD_PAGE_TEXT);
    // Paging controls appear only with a selection: buttons for a horizontal window, the scroll
    // bar for a vertical one. The page text depends on direction alone.
    bool buttons = hasSelection && !r.vertical;
    bool bar = hasSelection && r.vertical;
    for (FrameId button : {next, prev}) {
        if (button)
            FrameShow(button, buttons);
    }
    if (buttons) {
        // Next is enabled only if candidates remain past this page: pageStart 20 with 3 entries
        // out of 23 disables it. The sum is 64-bit so that it cannot wrap.
        if (next)
            FrameEnable(next, uint64_t(r.pageStart) + r.curPageSize < r.count);
        if (prev)
            FrameEnable(prev, r.pageStart != 0);
    }
    if (scroll) {
        FrameShow(scroll, bar);
        if (bar) {
            // The last position is count - 1. Signed 64-bit arithmetic turns an empty list into
            // -1, which is raised to 0, where unsigned arithmetic would wrap to a huge range.
            CtlRangeMsg range{0, int32_t(std::max<int64_t>(int64_t(r.count) - 1, 0))};
            FrameSendMessage(scroll, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
            CtlSetMsg78(scroll, r.pageSize);
            CtlSetMsg79(scroll, r.pageStart);
        }
    }
    if (pageText) {
        FrameShow(pageText, !r.vertical);
        if (!r.vertical)
            ICtlImeCandPageText(pageText, r);
    }
    if (!FrameIsValid(id))
        return;

    // Turns the list index into a slot: selection 12 on a page starting at 10 is slot 2. A
    // selection outside the page gives -1. Comparing with pageStart first keeps the unsigned
    // subtraction from wrapping.
    int32_t selected = -1;
    if (hasSelection && r.selection >= r.pageStart && r.selection - r.pageStart < r.curPageSize)
        selected = int32_t(r.selection - r.pageStart);
    // Entries are told only when the slot changes, and the old one is deselected before the new
    // one is selected.
    if (selected != cand->selected) {
        if (cand->selected >= 0) {
            if (FrameId old = FrameGetChild(id, CHILD_CANDIDATE_FIRST + cand->selected))
                FrameSendMessage(old, CTL_TEXTSEL_MSG_DESELECT, nullptr, nullptr);
        }
        if (selected >= 0) {
            if (FrameId now = FrameGetChild(id, CHILD_CANDIDATE_FIRST + selected))
                FrameSendMessage(now, CTL_TEXTSEL_MSG_SELECT, nullptr, nullptr);
        }
        cand->selected = selected;
    }
    // Must come before cand->vertical is overwritten below, or a change of direction would go
    // unnoticed and the entries would keep their old arrangement.
    if (r.vertical != cand->vertical)
        FrameInvalidateLayout(id, 1);
    cand->pageStart = r.pageStart;
    cand->vertical = r.vertical;
}

// The shown controls from the right edge leftwards, with the gap after each.
struct ImeCandControl {
    FrameId id;
    float gap;
};
// Used by both layout and measure, so that they agree on which controls take up room. out needs
// space for four; a hidden or missing control adds neither width nor gap.
uint32_t ICtlImeCandControls(FrameId frameId, const CtlImeCandMetrics& m, ImeCandControl* out) {
    const ImeCandControl all[] = {{FrameGetChild(frameId, CHILD_PAGE_TEXT), m.gapAfterPageText},
                                  {FrameGetChild(frameId, CHILD_PAGE_NEXT), 0.0f},
                                  {FrameGetChild(frameId, CHILD_PAGE_PREV), m.gapAfterPrev},
                                  {FrameGetChild(frameId, CHILD_SCROLL), m.gapAfterScroll}};
    uint32_t count = 0;
    for (const ImeCandControl& c : all) {
        if (c.id && FrameIsShown(c.id))
            out[count++] = c;
    }
    return count;
}

// Places the controls from the right edge inwards and gives the entries what is left. In a window
// 200 wide, a page text 40 wide with a gap of 6 sits at 160, and the next control ends at 154.
void ICtlImeCandLayout(FrameId id, const CtlImeCandObject* cand, const FrameResizedMsg& msg) {
    float w = msg.clientWidth, h = msg.clientHeight;
    CtlImeCandMetrics metrics = ICtlImeCandMetrics(id);
    ImeCandControl controls[4];
    uint32_t count = ICtlImeCandControls(id, metrics, controls);
    float right = w;
    for (uint32_t i = 0; i < count; ++i) {
        float width = FrameMeasure(controls[i].id, {std::max(right, 0.0f), h}).x;
        FrameSetRect(controls[i].id, {right - width, 0}, {width, h});
        right -= width + controls[i].gap;
    }
    // Controls wider than the window push right below zero; the entries then get no width instead
    // of a negative one.
    float limit = std::max(right, 0.0f);
    float x = 0, top = h;
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        FrameId entry = FrameGetChild(id, code);
        if (!entry || !FrameIsShown(entry))
            continue;
        if (cand->vertical) {
            // Heights count up from the bottom edge, so the first entry goes at the top: with a
            // height of 100 and entries of 20, they start at 80, 60 and so on.
            float height = FrameMeasure(entry, {limit, h}).y;
            FrameSetRect(entry, {0, top - height}, {limit, height});
            top -= height;
        } else {
            // Each entry is cut to the space left before the controls, so on a crowded page the
            // last ones shrink to zero width rather than cover the buttons.
            float width = std::min(FrameMeasure(entry, {std::max(limit - x, 0.0f), h}).x,
                                   std::max(limit - x, 0.0f));
            FrameSetRect(entry, {x, 0}, {width, h});
            x += width;
        }
    }
}

// Entries are added up along the direction of the list and the largest is taken across it.
// minWidthV is a floor for vertical windows only.
void ICtlImeCandMeasure(FrameId id, const CtlImeCandObject* cand, const FrameMeasureMsg& msg) {
    CtlImeCandMetrics metrics = ICtlImeCandMetrics(id);
    Coord2f size{cand->vertical ? metrics.minWidthV : 0.0f, 0};
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code) {
        FrameId entry = FrameGetChild(id, code);
        if (!entry || !FrameIsShown(entry))
            continue;
        Coord2f e = FrameMeasure(entry, {msg.availWidth, 0});
        if (cand->vertical) {
            size.x = std::max(size.x, e.x);
            size.y += e.y;
        } else {
            size.x += e.x;
            size.y = std::max(size.y, e.y);
        }
    }
    ImeCandControl controls[4];
    uint32_t count = ICtlImeCandControls(id, metrics, controls);
    for (uint32_t i = 0; i < count; ++i) {
        // Controls add width only; the height comes from the entries alone.
        float width = FrameMeasure(controls[i].id, {std::max(msg.availWidth - size.x, 0.0f), msg.availHeight}).x;
        size.x += controls[i].gap + width;
    }
    *msg.desired = size;
}

void ICtlImeCandCommand(uint32_t command, uint32_t index) {
    GrDeviceWindowCommand(nullptr, command, 0, index);
}

// Turns what the children report into requests to the input method. cand is only read here:
// pageStart changes when the next record comes in.
void ICtlImeCandNotify(FrameId id, const CtlImeCandObject* cand, const FrameNotifyMsg& note) {
    int32_t code = note.childCode;
    if (code >= CHILD_CANDIDATE_FIRST && code < CHILD_CANDIDATE_TERM) {
        if (note.notifyId == CTL_TEXTSEL_NOTIFY_ACTIVATED) {
            // The slot becomes an index into the whole list: slot 2 on a page starting at 10 asks
            // for candidate 12. The choice is sent before the command that closes the list.
            ICtlImeCandCommand(DDI_WINDOW_IME_SELECT, cand->pageStart + uint32_t(code - CHILD_CANDIDATE_FIRST));
            ICtlImeCandCommand(DDI_WINDOW_IME_CLOSE_CANDIDATES, 0);
        }
        return;
    }
    if (code == CHILD_PAGE_NEXT || code == CHILD_PAGE_PREV) {
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            (code == CHILD_PAGE_NEXT ? s_imeOs.nextPage : s_imeOs.prevPage)();
        return;
    }
    if (code != CHILD_SCROLL)
        return;
    FrameId scroll = note.frameId;
    // Held in 64 bits, like pos, so that the steps below cannot overflow before the clamp.
    int64_t page = int64_t(CtlGetMsg73Raw(scroll)); // the bar's page size
    int64_t pos = cand->pageStart;
    switch (note.notifyId) {
    case CTL_SCROLL_NOTIFY_LINE_FORWARD:
        pos += 1;
        break;
    case CTL_SCROLL_NOTIFY_LINE_BACK:
        pos -= 1;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
        // One less than a page, so neighbouring pages share an entry: from 10 with a page of 5 the
        // move is to 14, the last entry shown before.
        pos += page - 1;
        break;
    case CTL_SCROLL_NOTIFY_PAGE_BACK:
        pos -= page - 1;
        break;
    case CTL_SCROLL_NOTIFY_POS:
        // The position is carried in the pointer value itself.
        pos = int32_t(reinterpret_cast<intptr_t>(note.data));
        break;
    default:
        return;
    }
    pos = std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX);
    // The bar is set first and then read back, so the page asked for is the position the bar
    // really holds and not the raw sum.
    CtlSetMsg79(scroll, uintptr_t(intptr_t(pos)));
    if (!FrameIsValid(id) || !FrameIsValid(scroll))
        return;
    ICtlImeCandCommand(DDI_WINDOW_IME_SELECT_PAGE, uint32_t(CtlGetMsg74(scroll)));
}

void ICtlImeCandBackground(FrameId id, const FramePaintDoneMsg& done) {
    if (!(done.layers & 1))
        return;
    // Created for this one call, so the handle is closed here; otherwise each background repaint
    // would leak one.
    HGrMaterial material = GrMaterialCreateColorEx(IME_BACKGROUND, IME_MATERIAL_FLAGS, 0);
    FrameContentAddMaterial(id, done.frame, material, {1, 1}, {0, 0}, 0, nullptr);
    HandleClose(material);
}

void ICtlImeCandCreated(const FrameMsgHdr* hdr) {
    ASSERT_MSG(!*hdr->param, "!*hdr.param");
    FrameId id = hdr->frameId;
    // The memory is not zeroed, as the next line assigns every field. The object goes on the frame
    // before any message is sent, because the other handlers assert that it is there.
    auto cand = static_cast<CtlImeCandObject*>(MemAlloc(sizeof(CtlImeCandObject), 0, __FILE__));
    *cand = {id, 0, -1, 0};
    *hdr->param = cand;
    CtlImeCandMetrics m = ICtlImeCandMetrics(id);
    if (!FrameIsValid(id))
        return;
    FrameCreate(id, CTL_BTN_STYLE_PUSHLIKE, CHILD_PAGE_NEXT, m.nextPageProc, nullptr, nullptr);
    FrameCreate(id, CTL_BTN_STYLE_PUSHLIKE, CHILD_PAGE_PREV, m.prevPageProc, nullptr, nullptr);
    // Every entry the window can need is created now; updates only show, hide and fill them.
    for (int32_t code = CHILD_CANDIDATE_FIRST; code < CHILD_CANDIDATE_TERM; ++code)
        FrameCreate(id, CTL_TEXTSEL_STYLE_SINGLE_LINE | FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE,
                    code, m.entryProc, nullptr, nullptr);
    FrameCreate(id, 0, CHILD_SCROLL, m.scrollProc, nullptr, nullptr);
    FrameCreate(id, CTLTEXT_STYLE_SINGLE_LINE | CTLTEXT_STYLE_BOTTOM, CHILD_PAGE_TEXT, m.pageTextProc, nullptr,
                nullptr);
}

// ---- The reading window ----

struct CtlImeReadingObject {
    uint32_t row;
    uint32_t count;
    uint32_t selection;
    TArray<char16_t> strings[CTL_IME_READING_MAX];
};

struct ImeReadingRecord {
    uint32_t row, count, selection, unused;
};

CtlImeReadingObject* ICtlImeReadingGet(const FrameMsgHdr* hdr) {
    auto reading = hdr->param ? static_cast<CtlImeReadingObject*>(*hdr->param) : nullptr;
    ASSERT_MSG(reading, "ptr");
    return reading;
}

void ICtlImeReadingSet(FrameId id, CtlImeReadingObject* reading, const FrameImeReadingMsg& msg) {
    ImeReadingRecord r;
    MemCopy(&r, msg.words, sizeof(r));
    // No byte count comes with the strings: the walk ends at the twentieth, at a string
    // longer than the input layer ever sends, or at an empty one.
    uint32_t wanted = std::min(r.count, CTL_IME_READING_MAX);
    TArray<char16_t> texts(128);
    uint32_t starts[CTL_IME_READING_MAX];
    uint32_t found = 0;
    if (wanted) {
        found = ICtlImeTexts(msg.data, uint64_t(CTL_IME_READING_MAX) * (IME_MAX_STRING + 1), wanted,
                             IME_MAX_STRING, true, &texts, starts);
    }
    reading->row = r.row;
    // The number of strings really found, not the one the record claims, so measuring and drawing
    // never reach a string that was not copied.
    reading->count = found;
    reading->selection = r.selection;
    for (uint32_t i = 0; i < found; ++i) {
        TArray<char16_t>& s = reading->strings[i];
        // Emptied first, or the new text would land behind the old one. The length plus one takes
        // the terminator along.
        s.SetCount(0);
        s.Add(texts.Ptr() + starts[i], StrLen(texts.Ptr() + starts[i]) + 1);
    }
    // The old drawing goes and a new size is asked for, since the strings decide how big the
    // window is.
    FrameContentClear(id);
    FrameInvalidateSize(id);
}

void ICtlImeReadingPaint(FrameId id, const FramePaintMsg& paint) {
    // 0 is the window's background; the other value let through by CtlImeReadingProc is 1, which
    // ICtlImeReadingLayout sends for the selected string.
    uint32_t color = paint.first == 0 ? IME_BACKGROUND : IME_MARK;
    HGrMaterial material = GrMaterialCreateColorEx(color, IME_MATERIAL_FLAGS, 0);
    FrameContentAddMaterial(id, paint.rect, material, {1, 1}, {0, 0}, paint.layer, paint.modelOut);
    HandleClose(material);
}

constexpr float IME_READING_UNBOUNDED = 1e12f;

// Draws the strings side by side when row is set, otherwise stacked from the top down. Each text
// is sent to the frame itself as CTL_IME_READING_MSG_DRAW_TEXT, so a handler in front of
// CtlImeReadingProc can change the request before it is added.
void ICtlImeReadingLayout(FrameId id, const CtlImeReadingObject* reading, const FramePaintDoneMsg& done) {
    if (!(done.layers & (1u << 6)))
        return;
    Coord2f dims = {done.client.x1 - done.client.x0, done.client.y1 - done.client.y0};
    float x = 0, top = dims.y;
    for (uint32_t i = 0; i < reading->count; ++i) {
        const char16_t* text = reading->strings[i].Ptr();
        if (reading->row) {
            Rect2f rect{x, 0, dims.x, dims.y};
            uint32_t flags = FRAME_TEXT_SINGLE_LINE | FRAME_TEXT_VCENTER;
            Coord2f size = FrameMeasureText(id, text, FRAME_TEXT_ALL, rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, 0,
                                            nullptr);
            FrameSendTextMessage(id, CTL_IME_READING_MSG_DRAW_TEXT, text, FRAME_TEXT_ALL, &rect, flags, 0, 0,
                                 nullptr, nullptr);
            // The gap of 3 has to match the one ICtlImeReadingMeasure counts, as does the 2
            // between stacked strings.
            x += size.x + 3;
        } else {
            Rect2f rect{0, 0, dims.x, top};
            Coord2f size = FrameMeasureText(id, text, FRAME_TEXT_ALL, rect, FRAME_TEXT_SINGLE_LINE,
                                            FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
            FrameSendTextMessage(id, CTL_IME_READING_MSG_DRAW_TEXT, text, FRAME_TEXT_ALL, &rect,
                                 FRAME_TEXT_SINGLE_LINE, 0, 0, nullptr, nullptr);
            // Drawing the text may have destroyed the frame, and reading with it, which the next
            // steps still use.
            if (!FrameIsValid(id))
                return;
            // The mark spans the string's own height over the full width. With a top of 100 and a
            // height of 16 it covers 84 to 100, and the next string starts down from 82.
            float bottom = top - size.y;
            if (i == reading->selection)
                FrameSendPaint(id, 1, 0, {0, bottom, dims.x, top}, CTL_IME_READING_MARK_LAYER, nullptr);
            top = bottom - 2;
        }
        if (!FrameIsValid(id))
            return;
    }
}

// Strings are measured against a practically endless width, so the result is what they need and
// not what is available. The sums mirror the steps of ICtlImeReadingLayout.
void ICtlImeReadingMeasure(FrameId id, const CtlImeReadingObject* reading, const FrameMeasureMsg& msg) {
    float line = FrameGetFontHeight(id);
    Coord2f size{0, 0};
    if (reading->row) {
        size.y = line;
        for (uint32_t i = 0; i < reading->count; ++i) {
            Coord2f s = FrameMeasureText(id, reading->strings[i].Ptr(), FRAME_TEXT_ALL,
                                         {0, 0, IME_READING_UNBOUNDED, msg.availHeight}, FRAME_TEXT_SINGLE_LINE,
                                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
            size.x += s.x;
            size.y = std::max(size.y, s.y);
        }
        if (reading->count > 1)
            size.x += 3.0f * float(reading->count - 1);
    } else {
        size.x = line;
        for (uint32_t i = 0; i < reading->count; ++i) {
            Coord2f s = FrameMeasureText(id, reading->strings[i].Ptr(), FRAME_TEXT_ALL,
                                         {0, 0, IME_READING_UNBOUNDED, msg.availHeight}, FRAME_TEXT_SINGLE_LINE,
                                         FRAME_TEXT_STYLE_DEFAULT, 0, 0, nullptr);
            size.x = std::max(size.x, s.x);
            size.y += s.y;
        }
        // A stacked window has room for at least four lines, so short sets do not shrink it. Two
        // strings at a line height of 16 add 32 for the empty lines and 6 for three gaps.
        uint32_t rows = std::max(reading->count, 4u);
        size.y += line * float(rows - reading->count) + 2.0f * float(rows - 1);
    }
    *msg.desired = size;
}

} // namespace

// Apart from measuring, which is answered in full here, messages go on to FrameDefProc after their
// own handling. Where that handling may have destroyed the frame, the procedure returns at once,
// since hdr would refer to a dead frame.
int CtlImeCandProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATED:
        ICtlImeCandCreated(hdr);
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_DESTROY:
        if (hdr->param && *hdr->param) {
            MemFree(*hdr->param);
            *hdr->param = nullptr;
        }
        break;
    case CTL_IME_CAND_MSG_SET_CANDIDATES:
        ASSERT_MSG(param, "param");
        ICtlImeCandUpdate(hdr, ICtlImeCandGet(hdr), *static_cast<const FrameImeCandidateMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_RESIZED:
        ICtlImeCandLayout(id, ICtlImeCandGet(hdr), *static_cast<const FrameResizedMsg*>(param));
        break;
    case FRAME_MSG_MEASURE:
        ICtlImeCandMeasure(id, ICtlImeCandGet(hdr), *static_cast<const FrameMeasureMsg*>(param));
        return 0;
    case FRAME_MSG_NOTIFY:
        ICtlImeCandNotify(id, ICtlImeCandGet(hdr), *static_cast<const FrameNotifyMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_PAINT_DONE:
        ICtlImeCandBackground(id, *static_cast<const FramePaintDoneMsg*>(param));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CtlImeCandNextPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // The button class handles creation first, so the label is set on a finished button, provided
    // the frame survived.
    int answer = CtlBtnProc(hdr, param, result);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlBtnSetText(hdr->frameId, u">");
    return answer;
}

int CtlImeCandPrevPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    int answer = CtlBtnProc(hdr, param, result);
    if (hdr->msgId == FRAME_MSG_CREATE && FrameIsValid(hdr->frameId))
        CtlBtnSetText(hdr->frameId, u"<");
    return answer;
}

int CtlImeCandEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == CTL_TEXTSEL_MSG_DRAW_NUMBER && param) {
        // The label number centred in its column.
        FrameTextRequest centred = *static_cast<const FrameTextRequest*>(param);
        centred.layoutFlags |= FRAME_TEXT_CENTER;
        return CtlTextSelectableProc(hdr, &centred, result);
    }
    return CtlTextSelectableProc(hdr, param, result);
}

// Paint, measure, insets, setting and text drawing are answered here without FrameDefProc; the
// remaining messages still reach it.
int CtlImeReadingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        *static_cast<const FrameClassQuery*>(param)->baseProc = CtlDefProc;
        break;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!*hdr->param, "!*hdr.param");
        // Placement new runs the constructors of the string arrays, which plain allocation would
        // skip. Each array then gets a lone terminator, so its Ptr() is a valid empty string from
        // the start.
        auto reading = new (MemAlloc(sizeof(CtlImeReadingObject), MEM_FLAG_ZERO, __FILE__)) CtlImeReadingObject;
        for (TArray<char16_t>& s : reading->strings) {
            s.SetChunk(128);
            s.Add(u'\0');
        }
        *hdr->param = reading;
        break;
    }
    case FRAME_MSG_DESTROY:
        if (hdr->param && *hdr->param) {
            auto reading = static_cast<CtlImeReadingObject*>(*hdr->param);
            // The destructor has to run before MemFree, or the storage of the string arrays would
            // leak.
            reading->~CtlImeReadingObject();
            MemFree(reading);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_PAINT: {
        auto paint = static_cast<const FramePaintMsg*>(param);
        if (paint->first <= 1) {
            ICtlImeReadingPaint(id, *paint);
            return 0; // drawn: the plain painter below would add a second quad
        }
        break;
    }
    case FRAME_MSG_PAINT_DONE:
        ICtlImeReadingLayout(id, ICtlImeReadingGet(hdr), *static_cast<const FramePaintDoneMsg*>(param));
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_GET_INSETS:
        ASSERT_MSG(result, "clientBorder");
        *static_cast<FrameInsets*>(result) = {3, 2, 3, 2};
        return 0;
    case FRAME_MSG_MEASURE:
        ICtlImeReadingMeasure(id, ICtlImeReadingGet(hdr), *static_cast<const FrameMeasureMsg*>(param));
        return 0;
    case FRAME_MSG_TEXT_STYLE:
        // Text already drawn and sizes already measured belong to the old style, so both are
        // discarded.
        FrameContentClear(id);
        FrameInvalidateSize(id);
        break;
    case CTL_IME_READING_MSG_SET:
        ASSERT_MSG(param, "param");
        ICtlImeReadingSet(id, ICtlImeReadingGet(hdr), *static_cast<const FrameImeReadingMsg*>(param));
        return 0;
    case CTL_IME_READING_MSG_DRAW_TEXT:
        // The last step for the texts that ICtlImeReadingLayout sends out.
        FrameContentAddTextEx(id, static_cast<const FrameTextRequest*>(param));
        return 0;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Starts from the platform set on each call, so replacements never pile up. Null procs, or a null
// member, leaves the platform function in place.
void CtlImeTestSetOsProcs(const CtlImeOsProcs* procs) {
    s_imeOs = s_imePlatform;
    if (procs && procs->nextPage)
        s_imeOs.nextPage = procs->nextPage;
    if (procs && procs->prevPage)
        s_imeOs.prevPage = procs->prevPage;
}
