/*
 * Lets the mouse move, size and close window-like frames, and keeps their coded title and hotkey
 * texts with the decoded results. Texts live in one table sorted by the address of the frame's
 * part; setting one stores the coded string and asks the decoder, whose answer is appended behind
 * it. The pointer side runs one gesture at a time in shared statics: a press records the start,
 * moves work out the rectangle from that start, and a release ends it. Handlers of the messages
 * sent may destroy the frame, so code that goes on using it checks its id first.
 */
#include "Engine/Frame/FrameNonClient.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameObject.h"
#include "Engine/Text/Text.h"

#include <cstdint>

namespace {

constexpr uint32_t NC_TEXT_STEP = 128;
// Squared distance, which spares a square root: a drag begins once the pointer is more than 4
// units from the press point.
constexpr float NC_MOVE_THRESHOLD_SQ = 16.0f;
constexpr float NC_MIN_EXTENT = 10.0f;
constexpr uint32_t NC_LEFT_BUTTON = 0x1;

// The coded string and its terminator, then, once decoded, the text and its terminator.
struct NonClientText {
    char16_t* chars;
    // Characters in use, terminators included: coded "abc" decoded to "xy" gives 4 + 3 = 7.
    uint32_t count;
    uint32_t alloc;
    uint32_t decodedAt; // 0: nothing decoded yet
};

struct NonClientRecord {
    const CFrameNonClient* part;
    FrameId frameId;
    NonClientText hotkey;
    NonClientText title;
};

const FrameNonClientDecoder s_ncTextDecoder = {TextDecode, TextDecodeCancel};
const FrameNonClientDecoder* s_ncDecoder = &s_ncTextDecoder;
TArray<NonClientRecord> s_ncRecords;
Frame* s_focus = nullptr;
// The pressed element. It stays set through a drag and goes back to 0 on release, so it also tells
// which gesture is running.
uint32_t s_ncClick = 0;
uint32_t s_ncTrack = 0;
Coord2f s_ncPress{};
Coord2f s_ncOffset{};
Coord2f s_ncSize{};
bool s_ncStarted = false;
uint32_t s_ncCursorKind = 0;

bool INcIsSizing(uint32_t element) {
    return element >= FRAME_NC_TOP_LEFT && element <= FRAME_NC_LEFT;
}

// ---------------------------------------------------------------------------------
// Texts.

// The index of the part's record, or where it would go.
uint32_t INcFind(const CFrameNonClient* part, bool* found) {
    // Lower bound by halving: with parts at 0x10, 0x20 and 0x40, a search for 0x30 ends at index 2
    // with found false, which is where INcSetText inserts it.
    uint32_t lo = 0, hi = s_ncRecords.Count();
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (s_ncRecords[mid].part < part)
            lo = mid + 1;
        else
            hi = mid;
    }
    *found = lo < s_ncRecords.Count() && s_ncRecords[lo].part == part;
    return lo;
}

// The m_texts flag spares the search for frames without texts. The pointer goes stale as soon as a
// record is inserted or removed.
NonClientRecord* INcRecordOf(const CFrameNonClient* part) {
    if (!part->m_texts)
        return nullptr;
    bool found;
    uint32_t index = INcFind(part, &found);
    return found ? &s_ncRecords[index] : nullptr;
}

void INcTextReserve(NonClientText* text, uint32_t count) {
    if (count <= text->alloc)
        return;
    ASSERT_MSG(count < (UINT32_MAX - NC_TEXT_STEP), "count");
    // Rounds up to whole steps: 128 stays 128, 129 becomes 256.
    uint32_t alloc = (count + NC_TEXT_STEP - 1) / NC_TEXT_STEP * NC_TEXT_STEP;
    text->chars = static_cast<char16_t*>(MemRealloc(text->chars, size_t(alloc) * sizeof(char16_t)));
    text->alloc = alloc;
}

// chars must not point into the text's own buffer, because the reserve may move it before the
// copy.
void INcTextAppend(NonClientText* text, const char16_t* chars) {
    uint32_t length = StrLen(chars) + 1;
    ASSERT_MSG(length < UINT32_MAX - text->count, "count");
    INcTextReserve(text, text->count + length);
    MemCopy(text->chars + text->count, chars, size_t(length) * sizeof(char16_t));
    text->count += length;
}

void INcTextFree(NonClientText* text) {
    MemFree(text->chars);
    *text = {};
}

void INcTitleDecoded(uintptr_t param, const char16_t* decoded);
void INcHotkeyDecoded(uintptr_t param, const char16_t* decoded);

// Runs when a decode answers, perhaps long after the request, so the frame, its record and the
// text are each looked up afresh and a missing one ends the call quietly.
void INcDecoded(FrameId frameId, bool title, const char16_t* decoded) {
    Frame* frame = CFrameMsg::Validate(frameId) ? FrameFromId(frameId) : nullptr;
    if (!frame)
        return;
    NonClientRecord* record = INcRecordOf(&frame->nonclient);
    if (!record)
        return;
    NonClientText* text = title ? &record->title : &record->hotkey;
    if (!text->count)
        return;
    // A decode of an older string may not have been cancelled in time: the newest wins.
    text->count = StrLen(text->chars) + 1;
    // Saved before the append moves count. For a coded string of 3 characters it is 4, and since
    // even an empty coded string has its terminator, it cannot be 0, the mark for nothing decoded.
    text->decodedAt = text->count;
    INcTextAppend(text, decoded ? decoded : u"");
    FrameContentInvalidateLayers(frame, (1u << FRAME_CONTENT_LAYERS) - 1);
}

void INcTitleDecoded(uintptr_t param, const char16_t* decoded) {
    INcDecoded(FrameId(param), true, decoded);
}

void INcHotkeyDecoded(uintptr_t param, const char16_t* decoded) {
    INcDecoded(FrameId(param), false, decoded);
}

// The frame must be alive and already have a record. The proc together with the frame id names a
// request, so cancelling an older title decode leaves a hotkey decode running.
void INcRequest(FrameId frameId, bool title) {
    TextDecodeResultProc proc = title ? INcTitleDecoded : INcHotkeyDecoded;
    s_ncDecoder->cancel(proc, frameId);
    Frame* frame = FrameFromId(frameId);
    NonClientRecord* record = INcRecordOf(&frame->nonclient);
    NonClientText* text = title ? &record->title : &record->hotkey;
    // The decode may answer at once and the table may move meanwhile: decode a copy.
    uint32_t chars = StrLen(text->chars) + 1;
    auto coded = static_cast<char16_t*>(MemAlloc(size_t(chars) * sizeof(char16_t)));
    MemCopy(coded, text->chars, size_t(chars) * sizeof(char16_t));
    s_ncDecoder->decode(coded, proc, frameId);
    MemFree(coded);
}

void INcSetText(Frame* frame, const char16_t* coded, bool title) {
    ASSERT_MSG(coded, "text");
    ASSERT_MSG(frame, "frame");
    FrameId frameId = frame->msg.m_id;
    CFrameNonClient* part = &frame->nonclient;
    bool found;
    uint32_t index = INcFind(part, &found);
    if (!found) {
        NonClientRecord record{};
        record.part = part;
        record.frameId = frameId;
        uint32_t count = s_ncRecords.Count();
        s_ncRecords.SetCount(count + 1);
        // From the end down, so that no record is overwritten before it has moved up.
        for (uint32_t i = count; i > index; --i)
            s_ncRecords[i] = s_ncRecords[i - 1];
        s_ncRecords[index] = record;
        part->m_texts = 1;
    }
    NonClientText* text = title ? &s_ncRecords[index].title : &s_ncRecords[index].hotkey;
    // The caller's string may be this very array.
    uint32_t length = StrLen(coded) + 1;
    auto copy = static_cast<char16_t*>(MemAlloc(size_t(length) * sizeof(char16_t)));
    MemCopy(copy, coded, size_t(length) * sizeof(char16_t));
    // Drops both strings but keeps the buffer for reuse; until the decoder answers, the getters
    // return an empty text.
    text->count = 0;
    text->decodedAt = 0;
    INcTextAppend(text, copy);
    MemFree(copy);
    // Last, because the answer may come inside this call and needs the record, m_texts and the
    // coded string in place.
    INcRequest(frameId, title);
}

// The result points into the record's buffer: it is good only until the text is set or decoded
// again or the frame is destroyed.
const char16_t* INcDecodedOf(const Frame* frame, bool title) {
    ASSERT_MSG(frame, "frame");
    NonClientRecord* record = INcRecordOf(&frame->nonclient);
    if (!record)
        return u"";
    const NonClientText& text = title ? record->title : record->hotkey;
    return text.decodedAt ? text.chars + text.decodedAt : u"";
}

// ---------------------------------------------------------------------------------
// Elements.

// False when the frame died in a handler.
bool INcSend(Frame* frame, uint32_t msgId, const void* param) {
    FrameId frameId = frame->msg.m_id;
    FrameMsgSendToClasses(frame, msgId, param, nullptr);
    return CFrameMsg::Validate(frameId);
}

uint32_t INcBit(uint32_t element) {
    // A shift by 32 or more is undefined, so such elements get no bit.
    return element < 32 ? 1u << element : 0;
}

void INcSetElements(uint32_t click, uint32_t track, uint32_t flags) {
    if (click == s_ncClick && track == s_ncTrack)
        return;
    // Both the element left and the one entered are marked: hovering from the title (12) to the
    // close button (2) gives 0x1000 | 0x4 = 0x1004.
    uint32_t changed = 0;
    if (click != s_ncClick)
        changed |= INcBit(click) | INcBit(s_ncClick);
    if (track != s_ncTrack)
        changed |= INcBit(track) | INcBit(s_ncTrack);
    // Stored before the send, so a handler that asks for the elements sees the new ones. The frame
    // is not touched after it.
    s_ncClick = click;
    s_ncTrack = track;
    if (s_focus) {
        FrameNonClientStateMsg msg{flags, changed, click, track};
        INcSend(s_focus, FRAME_MSG_NONCLIENT_STATE, &msg);
    }
}

void INcSetCursor(uint32_t element) {
    uint32_t kind = FrameNonClientCursorKind(element);
    if (kind == s_ncCursorKind)
        return;
    s_ncCursorKind = kind;
    FrameCursorSetSystemKind(kind);
}

uint32_t INcFlags(const EventMouseMsg* msg) {
    return msg->doubleClick ? 1u : 0u;
}

float INcClamp01(float value) {
    // Written as a negation so that NaN also gives 0.
    if (!(value > 0))
        return 0;
    return value < 1 ? value : 1;
}

// The pointer's travel since the press in UI units.
Coord2f INcDelta(const EventMouseMsg* msg) {
    // Both points are clamped to the screen, so a pointer beyond the edge stops the drag there.
    // From 0.5 to 0.55 on a screen 1000 wide is 50 units; y grows upward.
    Coord2f screen = FrameGetScreenSize();
    return {(INcClamp01(msg->x) - s_ncPress.x) * screen.x, (INcClamp01(msg->y) - s_ncPress.y) * screen.y};
}

bool INcPastThreshold(Coord2f d) {
    return s_ncStarted || d.x * d.x + d.y * d.y > NC_MOVE_THRESHOLD_SQ;
}

float INcAtLeastMin(float value) {
    return value <= NC_MIN_EXTENT ? NC_MIN_EXTENT : value;
}

void INcSize(Frame* frame, uint32_t element, Coord2f d) {
    if (!INcPastThreshold(d))
        return;
    bool left = element == FRAME_NC_TOP_LEFT || element == FRAME_NC_BOTTOM_LEFT || element == FRAME_NC_LEFT;
    bool right = element == FRAME_NC_TOP_RIGHT || element == FRAME_NC_BOTTOM_RIGHT || element == FRAME_NC_RIGHT;
    bool top = element == FRAME_NC_TOP_LEFT || element == FRAME_NC_TOP_RIGHT || element == FRAME_NC_TOP;
    bool bottom = element == FRAME_NC_BOTTOM_RIGHT || element == FRAME_NC_BOTTOM_LEFT || element == FRAME_NC_BOTTOM;
    // Starts from the size at the press, not the current one, so limits met on the way do not add
    // up: pulled past the minimum and back, the edge meets the pointer again.
    float w = s_ncSize.x, h = s_ncSize.y;
    if (left)
        w = INcAtLeastMin(s_ncSize.x - d.x);
    else if (right)
        w = INcAtLeastMin(s_ncSize.x + d.x);
    if (top)
        h = INcAtLeastMin(s_ncSize.y + d.y);
    else if (bottom)
        h = INcAtLeastMin(s_ncSize.y - d.y);
    FrameSizeInt minSize = FrameRectGetMinSize(frame);
    if (minSize.width && w < float(minSize.width))
        w = float(minSize.width);
    if (minSize.height && h < float(minSize.height))
        h = float(minSize.height);
    // A maximum of 0 means no limit. Being applied last, the maximum wins over a larger minimum.
    if (frame->rect.m_maxWidth && w > float(frame->rect.m_maxWidth))
        w = float(frame->rect.m_maxWidth);
    if (frame->rect.m_maxHeight && h > float(frame->rect.m_maxHeight))
        h = float(frame->rect.m_maxHeight);
    // Uses the limited size so that the opposite edge stays put: a frame 200 wide at offset 50
    // whose left edge moves 30 right becomes 170 wide at offset 80, its right edge still at 250.
    Coord2f offset = s_ncOffset;
    if (left)
        offset.x = s_ncOffset.x - (w - s_ncSize.x);
    if (top)
        offset.y = s_ncOffset.y + (s_ncSize.y - h);
    if (!s_ncStarted) {
        s_ncStarted = true;
        frame->state.Set(frame, FRAME_STATE_NONCLIENT_SIZING, 0);
        if (!INcSend(frame, FRAME_MSG_NONCLIENT_SIZE_BEGIN, nullptr))
            return;
    }
    // Moving first anchors the frame at left and top alone. A frame held at both edges would
    // ignore FrameRectSetSize, and with these anchors the new size leaves the top-left corner in
    // place.
    FrameRectMoveToTop(frame, offset);
    FrameRectSetSize(frame, {w, h});
}

} // namespace

CFrameNonClient::~CFrameNonClient() {
    // A frame closed by its own close button still has the focus when it dies.
    if (s_focus && &s_focus->nonclient == this) {
        s_focus = nullptr;
        s_ncClick = s_ncTrack = 0;
        s_ncStarted = false;
    }
    if (!m_texts)
        return;
    bool found;
    uint32_t index = INcFind(this, &found);
    if (!found)
        return;
    NonClientRecord& record = s_ncRecords[index];
    // A late answer would carry the id of a dead frame. Both cancels need the record, so they come
    // before the shift below overwrites it.
    s_ncDecoder->cancel(INcTitleDecoded, record.frameId);
    s_ncDecoder->cancel(INcHotkeyDecoded, record.frameId);
    INcTextFree(&record.title);
    INcTextFree(&record.hotkey);
    uint32_t count = s_ncRecords.Count();
    for (uint32_t i = index + 1; i < count; ++i)
        s_ncRecords[i - 1] = s_ncRecords[i];
    s_ncRecords.Shrink(count - 1);
    if (!s_ncRecords.Count())
        s_ncRecords.Clear();
}

void FrameNonClientSetTitle(Frame* frame, const char16_t* coded) {
    INcSetText(frame, coded, true);
}

void FrameNonClientSetHotkeyText(Frame* frame, const char16_t* coded) {
    INcSetText(frame, coded, false);
}

const char16_t* FrameNonClientGetTitle(const Frame* frame) {
    return INcDecodedOf(frame, true);
}

const char16_t* FrameNonClientGetHotkeyText(const Frame* frame) {
    return INcDecodedOf(frame, false);
}

void FrameNonClientRedecodeTitles() {
    // Frame ids first: a decode answering at once may change the table.
    TArray<FrameId> ids;
    for (NonClientRecord& record : s_ncRecords) {
        if (!record.title.count)
            continue;
        // Cuts the old decoded text off behind the coded string, so the getter returns an empty
        // title until the new one arrives.
        record.title.count = StrLen(record.title.chars) + 1;
        record.title.decodedAt = 0;
        ids.Add(record.frameId);
    }
    for (FrameId frameId : ids) {
        if (CFrameMsg::Validate(frameId))
            INcRequest(frameId, true);
    }
}

// Opposite corners and opposite edges are dragged along the same line, so they share a kind.
uint32_t FrameNonClientCursorKind(uint32_t element) {
    switch (element) {
    case FRAME_NC_TOP_LEFT:
    case FRAME_NC_BOTTOM_RIGHT:
        return 5;
    case FRAME_NC_TOP_RIGHT:
    case FRAME_NC_BOTTOM_LEFT:
        return 4;
    case FRAME_NC_TOP:
    case FRAME_NC_BOTTOM:
        return 3;
    case FRAME_NC_RIGHT:
    case FRAME_NC_LEFT:
        return 2;
    default:
        return 0;
    }
}

void FrameNonClientOnEnter(Frame* frame) {
    ASSERT_MSG(frame, "frame");
    s_focus = frame;
}

void FrameNonClientOnLeave(Frame* frame) {
    if (s_focus != frame)
        return;
    // Must come before s_focus is cleared, since the state message goes to the focus frame.
    INcSetElements(0, 0, 0);
    INcSetCursor(0);
    s_focus = nullptr;
    s_ncStarted = false;
}

void FrameNonClientOnPress(Frame* frame, const EventMouseMsg* msg, uint32_t element) {
    ASSERT_MSG(frame && msg, "msg");
    // An exact match: a left press while another button is held does nothing.
    if (msg->buttons != NC_LEFT_BUTTON)
        return;
    s_focus = frame;
    s_ncPress = {INcClamp01(msg->x), INcClamp01(msg->y)};
    s_ncStarted = false;
    if (INcIsSizing(element)) {
        s_ncOffset = FrameRectGetTopLeftOffset(frame);
        const Rect2f& r = frame->rect.m_frame;
        s_ncSize = {r.x1 - r.x0, r.y1 - r.y0};
        const FramePosition& p = frame->rect.m_position;
        // A frame sized by its content along the other axis stays so.
        if ((element == FRAME_NC_TOP || element == FRAME_NC_BOTTOM) && p.right == p.left)
            s_ncSize.x = 0;
        if ((element == FRAME_NC_RIGHT || element == FRAME_NC_LEFT) && p.top == p.bottom)
            s_ncSize.y = 0;
    } else if (element == FRAME_NC_TITLE) {
        s_ncOffset = FrameRectGetTopLeftOffset(frame);
    } else if (element != FRAME_NC_CLOSE) {
        return;
    }
    INcSetCursor(element);
    INcSetElements(element, element, INcFlags(msg));
}

void FrameNonClientOnMove(Frame* frame, const EventMouseMsg* msg, uint32_t element) {
    ASSERT_MSG(frame && msg, "msg");
    if (s_focus != frame)
        return;
    FrameId frameId = frame->msg.m_id;
    uint32_t click = s_ncClick;
    // The pressed element decides, not the hovered one, since a fast drag can leave the border
    // behind.
    if (INcIsSizing(click)) {
        INcSize(frame, click, INcDelta(msg));
    } else if (click == FRAME_NC_TITLE) {
        Coord2f d = INcDelta(msg);
        if (INcPastThreshold(d)) {
            bool alive = true;
            if (!s_ncStarted) {
                s_ncStarted = true;
                frame->state.Set(frame, FRAME_STATE_NONCLIENT_MOVING, 0);
                alive = INcSend(frame, FRAME_MSG_NONCLIENT_MOVE_BEGIN, nullptr);
            }
            // The offset runs down and the delta up, hence the minus: from {100, 40} a delta of
            // {30, -10} leads to {130, 50}.
            if (alive)
                FrameRectMoveToTop(frame, {s_ncOffset.x + d.x, s_ncOffset.y - d.y});
        }
    } else if (click == FRAME_NC_NONE) {
        INcSetCursor(element);
    }
    // The handlers above may have destroyed the frame or given the focus away.
    if (!CFrameMsg::Validate(frameId) || s_focus != frame)
        return;
    INcSetElements(s_ncClick, INcIsSizing(s_ncClick) ? s_ncClick : element, INcFlags(msg));
}

void FrameNonClientOnRelease(Frame* frame, const EventMouseMsg* msg, uint32_t element) {
    ASSERT_MSG(frame && msg, "msg");
    if (s_focus != frame)
        return;
    FrameId frameId = frame->msg.m_id;
    uint32_t click = s_ncClick;
    bool started = s_ncStarted;
    s_ncStarted = false;
    if (INcIsSizing(click) && started) {
        frame->state.Set(frame, 0, FRAME_STATE_NONCLIENT_SIZING);
        if (!INcSend(frame, FRAME_MSG_NONCLIENT_SIZE_END, nullptr))
            return;
    } else if (click == FRAME_NC_CLOSE && element == FRAME_NC_CLOSE) {
        // Closing needs press and release both on the button, so sliding off it cancels.
        FrameCloseObject(frame);
        if (!CFrameMsg::Validate(frameId))
            return;
    } else if (click == FRAME_NC_TITLE && started) {
        frame->state.Set(frame, 0, FRAME_STATE_NONCLIENT_MOVING);
        if (!INcSend(frame, FRAME_MSG_NONCLIENT_MOVE_END, nullptr))
            return;
    }
    if (s_focus != frame)
        return;
    INcSetCursor(element);
    INcSetElements(0, element, INcFlags(msg));
}

void FrameNonClientSetDecoder(const FrameNonClientDecoder* decoder) {
    s_ncDecoder = decoder ? decoder : &s_ncTextDecoder;
}

Frame* FrameNonClientGetFocus() {
    return s_focus;
}

void FrameNonClientGetElements(FrameId frameId, uint32_t* clickElement, uint32_t* trackElement) {
    ASSERT_MSG(clickElement, "clickElement");
    ASSERT_MSG(trackElement, "trackElement");
    Frame* frame = frameId && CFrameMsg::Validate(frameId) ? FrameFromId(frameId) : nullptr;
    bool focus = frame && frame == s_focus;
    *clickElement = focus ? s_ncClick : 0;
    *trackElement = focus ? s_ncTrack : 0;
}
