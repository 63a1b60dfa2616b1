// The text store of the text services and its data object.
#include "Base/Os/Win32/OsTsfStore.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

#include <olectl.h>

namespace {

// Keeps the edit's text, selection and composition as one document that the framework reads and
// changes under locks, and turns the results into queued input records. RequestLock hands the sink
// a lock through Grant; the sink calls the getters and setters from inside OnLockGranted, and
// FinishLock then runs a deferred write and sends the layout notice. EditSetText and
// EditSetSelection bring in changes from the edit's side and do nothing while a lock is held. The
// composition callbacks track the composed range, which PostComposition sends with its attribute
// clauses. The two flags here, focus and shutdown, are shared by the posting functions.
bool s_tsfStoreFocused;
bool s_tsfStoreShuttingDown;

// {372E0716-974F-40AC-A088-08CDC92EBFBC}, {6BAB707F-8785-4C39-8B52-96F878303FFB},
// {6BBA8195-046F-4EA9-B311-97FD66C4274B}
constexpr GUID s_tsfStoreAttrIds[3] = {
    {0x372e0716, 0x974f, 0x40ac, {0xa0, 0x88, 0x08, 0xcd, 0xc9, 0x2e, 0xbf, 0xbc}},
    {0x6bab707f, 0x8785, 0x4c39, {0x8b, 0x52, 0x96, 0xf8, 0x78, 0x30, 0x3f, 0xfb}},
    {0x6bba8195, 0x046f, 0x4ea9, {0xb3, 0x11, 0x97, 0xfd, 0x66, 0xc4, 0x27, 0x4b}}};

uint32_t TsfStoreMin(uint32_t a, uint32_t b) {
    return a < b ? a : b;
}

// True when both are the same COM object.
bool TsfStoreSameObject(IUnknown* a, IUnknown* b) {
    IUnknown* ua = nullptr;
    IUnknown* ub = nullptr;
    // One object may return different pointers for different interfaces; COM guarantees a stable
    // pointer only for IUnknown, so both sides are asked for that before comparing. A null on
    // either side counts as different.
    bool same = a && b && SUCCEEDED(a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua))) &&
                SUCCEEDED(b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub))) &&
                ua == ub;
    // Each successful query added a reference, which is given back even when the second query
    // failed.
    if (ua)
        ua->Release();
    if (ub)
        ub->Release();
    return same;
}

} // namespace

void CtfSetFocused(bool focused) {
    s_tsfStoreFocused = focused;
}

bool CtfCanPost() {
    return s_tsfStoreFocused && !s_tsfStoreShuttingDown;
}

void CtfSetShuttingDown(bool shuttingDown) {
    s_tsfStoreShuttingDown = shuttingDown;
}

// Takes over `data`: during shutdown it is freed here, otherwise its pointer travels in the
// record. The caller must not use it afterwards. Only shutdown is tested, so a caller that also
// wants the focus rule asks CtfCanPost first.
void CtfPost(HWND window, uint32_t message, void* data) {
    if (s_tsfStoreShuttingDown) {
        MemFree(data);
        return;
    }
    OsInputRecord record = {window, message, 0, 0, data};
    OsInputPostMessage(&record);
}

void CtfPostMsg(HWND window, uint32_t type, int32_t x, uint32_t value, uint32_t flags) {
    // Tested before the allocation, so a record that may not be queued costs nothing and leaves
    // nothing to free.
    if (!CtfCanPost())
        return;
    // Zeroed memory, so members not set below reach the reader as 0.
    auto* osMsg = static_cast<OsMsg*>(MemAlloc(sizeof(OsMsg), MEM_FLAG_ZERO));
    osMsg->type = type;
    osMsg->x = x;
    osMsg->value = value;
    osMsg->flags = flags;
    CtfPost(window, OS_INPUT_MSG_IME_SERVICE_FIRST, osMsg);
}

// ---- CtfTextStore ----

CtfTextStore::CtfTextStore(HWND window, int32_t nullAtom) : m_window(window) {
    // The text always ends in a zero unit, even when empty; Replace and EditSetText rely on that
    // unit being there.
    m_text.Add(u'\0');
    for (uint32_t i = 0; i < 3; ++i) {
        AttributeSlot& slot = m_slots[i];
        slot.state = 0;
        slot.id = s_tsfStoreAttrIds[i];
        VariantInit(&slot.defaultValue);
        // The third attribute is a boolean, the first two are 32-bit integers. Only the first
        // takes `nullAtom` as its default; the second starts at 0.
        if (i == 2) {
            slot.defaultValue.vt = VT_BOOL;
            slot.defaultValue.boolVal = VARIANT_FALSE;
        } else {
            slot.defaultValue.vt = VT_I4;
            slot.defaultValue.lVal = i == 0 ? nullAtom : 0;
        }
        slot.value = slot.defaultValue;
    }
}

CtfTextStore::~CtfTextStore() {
    if (m_sinkServices)
        m_sinkServices->Release();
    if (m_sink)
        m_sink->Release();
}

// The two base interfaces have separate tables, so each needs its own cast. IUnknown is always
// answered with the ITextStoreACP pointer, because COM identity requires the same pointer every
// time.
HRESULT CtfTextStore::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ITextStoreACP))
        *object = static_cast<ITextStoreACP*>(this);
    else if (IsEqualIID(iid, IID_ITfContextOwnerCompositionSink))
        *object = static_cast<ITfContextOwnerCompositionSink*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG CtfTextStore::AddRef() {
    return ULONG(++m_refs);
}

ULONG CtfTextStore::Release() {
    // The count is kept in a local because the member is gone once the object deletes itself.
    LONG refs = --m_refs;
    if (!refs)
        delete this;
    return ULONG(refs);
}

HRESULT CtfTextStore::AdviseSink(REFIID iid, IUnknown* unknown, DWORD mask) {
    if (!IsEqualIID(iid, IID_ITextStoreACPSink) || !unknown)
        return E_INVALIDARG;
    // Only one sink is held. Advising the same object again just replaces the mask, while a
    // different object is refused until the first is unadvised.
    if (m_sink) {
        if (!TsfStoreSameObject(m_sink, unknown))
            return CONNECT_E_ADVISELIMIT;
        m_sinkMask = mask;
        return S_OK;
    }
    if (FAILED(unknown->QueryInterface(IID_ITextStoreACPSink, reinterpret_cast<void**>(&m_sink)))) {
        m_sink = nullptr;
        return E_NOINTERFACE;
    }
    m_sinkMask = mask;
    // The services interface is optional: a sink without it is still accepted and the pointer
    // stays null.
    if (FAILED(unknown->QueryInterface(IID_ITextStoreACPServices,
                                       reinterpret_cast<void**>(&m_sinkServices))))
        m_sinkServices = nullptr;
    return S_OK;
}

// Gives back both references taken in AdviseSink. Afterwards RequestLock fails with E_UNEXPECTED
// until a new sink is advised.
HRESULT CtfTextStore::UnadviseSink(IUnknown* unknown) {
    if (!m_sink || !TsfStoreSameObject(m_sink, unknown))
        return CONNECT_E_NOCONNECTION;
    if (m_sinkServices)
        m_sinkServices->Release();
    m_sink->Release();
    m_sink = nullptr;
    m_sinkServices = nullptr;
    m_sinkMask = 0;
    return S_OK;
}

// Runs one lock session from start to end; the document counts as locked exactly while
// OnLockGranted runs.
void CtfTextStore::Grant(DWORD flags, HRESULT* session) {
    ITextStoreACPSink* sink = m_sink;
    // The sink may unadvise itself inside the callback, which clears m_sink, so a local pointer
    // with its own reference keeps it alive until the call returns.
    sink->AddRef();
    m_locked = true;
    // The mask strips TS_LF_SYNC, so the sink and the lock checks see only the read and write
    // bits.
    m_lockFlags = flags & TS_LF_READWRITE;
    HRESULT result = sink->OnLockGranted(m_lockFlags);
    if (session)
        *session = result;
    m_locked = false;
    m_lockFlags = 0;
    sink->Release();
}

// Work that had to wait for the lock to end: first the write lock asked for under a read lock,
// then one layout notice for all text changes made meanwhile.
void CtfTextStore::FinishLock() {
    if (m_pendingWrite && m_sink) {
        m_pendingWrite = false;
        Grant(TS_LF_READWRITE, nullptr);
    }
    m_pendingWrite = false;
    // The sink is tested again because the deferred grant above may have unadvised it. The flag is
    // cleared before the call, so a lock taken from inside OnLayoutChange does not repeat the
    // notice.
    if (m_changed && m_sink) {
        m_changed = false;
        m_sink->OnLayoutChange(TS_LC_CHANGE, 0);
    }
}

HRESULT CtfTextStore::RequestLock(DWORD flags, HRESULT* session) {
    if (!m_sink)
        return E_UNEXPECTED;
    if (!session)
        return E_INVALIDARG;
    // A nested request never gets a lock at once. A synchronous one is refused, a write request
    // under a read lock is remembered for FinishLock and answered as asynchronous, and everything
    // else fails. The outcome goes into `session`, while the call itself returns S_OK.
    if (m_locked) {
        if (flags & TS_LF_SYNC) {
            *session = TS_E_SYNCHRONOUS;
        } else if ((m_lockFlags & TS_LF_READWRITE) == TS_LF_READ &&
                   (flags & TS_LF_READWRITE) == TS_LF_READWRITE) {
            m_pendingWrite = true;
            *session = TS_S_ASYNC;
        } else {
            *session = E_FAIL;
        }
        return S_OK;
    }
    AddRef(); // the sink may release the store inside the lock
    Grant(flags, session);
    FinishLock();
    Release();
    return S_OK;
}

HRESULT CtfTextStore::GetStatus(TS_STATUS* status) {
    if (!status)
        return E_INVALIDARG;
    // No dynamic flags: the document is reported as neither read-only nor loading.
    status->dwDynamicFlags = 0;
    status->dwStaticFlags = TS_SS_REGIONS;
    return S_OK;
}

HRESULT CtfTextStore::QueryInsert(LONG start, LONG end, ULONG, LONG* resultStart,
                                  LONG* resultEnd) {
    // The range is accepted unchanged when it lies inside the text; otherwise the call fails
    // instead of clipping it.
    if (!resultStart || !resultEnd || start < 0 || start > end || end > LONG(Length()))
        return E_INVALIDARG;
    *resultStart = start;
    *resultEnd = end;
    return S_OK;
}

HRESULT CtfTextStore::GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP* selection,
                                   ULONG* fetched) {
    if (!fetched)
        return E_INVALIDARG;
    *fetched = 0;
    if (!ReadLocked())
        return TS_E_NOLOCK;
    if (index != ULONG(TF_DEFAULT_SELECTION) && index > 1)
        return E_INVALIDARG;
    if (!count)
        return S_OK;
    if (!selection)
        return E_INVALIDARG;
    selection->acpStart = LONG(m_selStart);
    selection->acpEnd = LONG(m_selEnd);
    selection->style.fInterimChar = m_interim;
    // The active end is derived from the caret: at the selection's start it is the start,
    // elsewhere the end. An empty selection therefore reports the start when the caret is on it.
    selection->style.ase = m_interim              ? TS_AE_NONE
                           : m_caret == m_selStart ? TS_AE_START
                                                   : TS_AE_END;
    *fetched = 1;
    return S_OK;
}

// Forces a range into the text with start not above end. For a text of length 5, -2..9 becomes
// 0..5 and 4..2 becomes 4..4. The start must be clipped first because the end is compared with it.
void CtfTextStore::Clip(LONG* start, LONG* end) const {
    LONG length = LONG(Length());
    *start = *start < 0 ? 0 : *start > length ? length : *start;
    *end = *end < *start ? *start : *end > length ? length : *end;
}

void CtfTextStore::PostCursor() {
    CtfPostMsg(m_window, OS_MSG_IME_COMPOSITION_CURSOR, int32_t(m_caret), m_selStart, m_selEnd);
}

// Changing the selection or the text under a read-only lock is refused: the
// framework would see a document that moved under its read lock.
HRESULT CtfTextStore::SetSelection(ULONG count, const TS_SELECTION_ACP* selection) {
    if (!WriteLocked())
        return TS_E_NOLOCK;
    if (count > 1 || (count && !selection))
        return E_INVALIDARG;
    if (!count)
        return S_OK;
    LONG start = selection->acpStart, end = selection->acpEnd;
    Clip(&start, &end);
    m_selStart = uint32_t(start);
    m_selEnd = uint32_t(end);
    m_interim = selection->style.fInterimChar != 0;
    // The caret takes the start only for a selection active at its start; an interim character
    // always puts it at the end.
    m_caret = !m_interim && selection->style.ase == TS_AE_START ? m_selStart : m_selEnd;
    // During a composition no cursor record is sent, since the composition block carries the caret
    // and selection itself.
    if (!m_composing)
        PostCursor();
    return S_OK;
}

HRESULT CtfTextStore::GetText(LONG start, LONG end, WCHAR* plain, ULONG plainSize,
                              ULONG* plainCount, TS_RUNINFO* runs, ULONG runSize, ULONG* runCount,
                              LONG* next) {
    // The output counters are required and zeroed before the lock check, so a refused call reports
    // nothing copied.
    if (!plainCount || !runCount || !next)
        return E_INVALIDARG;
    *plainCount = 0;
    *runCount = 0;
    if (!ReadLocked())
        return TS_E_NOLOCK;
    LONG length = LONG(Length());
    if (start < 0 || start > length)
        return TS_E_INVALIDPOS;
    // -1 stands for the end of the text, and an end that is out of order or too large is treated
    // the same way.
    if (end == -1 || end < start || end > length)
        end = length;
    uint32_t copy = uint32_t(end - start);
    // Without a buffer nothing is copied and `next` stays at the start.
    if (!plain)
        plainSize = 0;
    copy = TsfStoreMin(copy, plainSize);
    MemCopy(plain, m_text.Ptr() + start, copy * 2);
    *plainCount = copy;
    // The text has no hidden or opaque parts, so one plain run covers whatever was copied.
    if (runs && runSize) {
        runs[0].uCount = copy;
        runs[0].type = TS_RT_PLAIN;
        *runCount = 1;
    }
    *next = start + LONG(copy);
    return S_OK;
}

// Replaces the selection and leaves the new text selected. With "abcd", selection 1..3 and "XYZ",
// the result is "aXYZd", the selection is 1..4 and the change is start 1, old end 3, new end 4.
HRESULT CtfTextStore::Replace(const WCHAR* text, ULONG count, TS_TEXTCHANGE* change) {
    uint32_t oldEnd = m_selEnd;
    uint32_t removed = m_selEnd - m_selStart;
    // The count is tested alone first, so that the sum in the second test cannot wrap.
    if (count > CTF_MAX_TEXT || Length() - removed + count > CTF_MAX_TEXT)
        return E_OUTOFMEMORY;
    // The tail includes the final zero unit, so the joined text stays terminated without adding
    // one.
    uint32_t tail = m_text.Count() - m_selEnd;
    TArray<char16_t> joined;
    // The new text is built in a separate array, so all three parts are copied from storage that
    // is not being overwritten.
    joined.SetCount(m_selStart + count + tail);
    MemCopy(joined.Ptr(), m_text.Ptr(), size_t(m_selStart) * 2);
    MemCopy(joined.Ptr() + m_selStart, text, size_t(count) * 2);
    MemCopy(joined.Ptr() + m_selStart + count, m_text.Ptr() + m_selEnd, size_t(tail) * 2);
    m_text = static_cast<TArray<char16_t>&&>(joined);
    m_selEnd = m_selStart + count;
    if (change) {
        change->acpStart = LONG(m_selStart);
        change->acpOldEnd = LONG(oldEnd);
        change->acpNewEnd = LONG(m_selEnd);
    }
    // Only marks the change; the layout notice waits for FinishLock, after the lock is gone.
    m_changed = true;
    return S_OK;
}

HRESULT CtfTextStore::SetText(DWORD, LONG start, LONG end, const WCHAR* text, ULONG count,
                              TS_TEXTCHANGE* change) {
    if (!WriteLocked())
        return TS_E_NOLOCK;
    if (!text && count)
        return E_INVALIDARG;
    // The requested range becomes the selection, which is what Replace works on. Positions outside
    // the text are clipped rather than refused.
    Clip(&start, &end);
    m_selStart = uint32_t(start);
    m_selEnd = uint32_t(end);
    m_interim = false;
    return Replace(text, count, change);
}

HRESULT CtfTextStore::GetFormattedText(LONG start, LONG end, IDataObject** dataObject) {
    if (!dataObject)
        return E_INVALIDARG;
    *dataObject = nullptr;
    if (!ReadLocked())
        return TS_E_NOLOCK;
    if (end == -1)
        end = LONG(Length());
    Clip(&start, &end);
    *dataObject = new CtfDataObject(m_text.Ptr() + start, uint32_t(end - start));
    return S_OK;
}

HRESULT CtfTextStore::GetEmbedded(LONG, REFGUID, REFIID, IUnknown**) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::QueryInsertEmbedded(const GUID*, const FORMATETC*, BOOL* insertable) {
    if (!insertable)
        return E_INVALIDARG;
    *insertable = FALSE;
    return S_OK;
}

HRESULT CtfTextStore::InsertEmbedded(DWORD, LONG, LONG, IDataObject*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::InsertTextAtSelection(DWORD flags, const WCHAR* text, ULONG count,
                                            LONG* start, LONG* end, TS_TEXTCHANGE* change) {
    bool noQuery = flags & TS_IAS_NOQUERY;
    bool queryOnly = flags & TS_IAS_QUERYONLY;
    // The two flags exclude each other, and an insertion without query needs a text pointer even
    // for a count of 0.
    if ((noQuery && queryOnly) || (noQuery && !text) || (!text && count))
        return E_INVALIDARG;
    // A query changes nothing, so a read lock is enough. It returns the range an insertion would
    // replace.
    if (queryOnly) {
        if (!ReadLocked())
            return TS_E_NOLOCK;
        if (!start || !end)
            return E_INVALIDARG;
        *start = LONG(m_selStart);
        *end = LONG(m_selEnd);
        return S_OK;
    }
    if (!WriteLocked())
        return TS_E_NOLOCK;
    HRESULT result = Replace(text, count, change);
    // After Replace the selection spans the inserted text, so its bounds are the range to report.
    // With the no-query flag the outputs are left untouched.
    if (SUCCEEDED(result) && !noQuery) {
        if (start)
            *start = LONG(m_selStart);
        if (end)
            *end = LONG(m_selEnd);
    }
    return result;
}

HRESULT CtfTextStore::InsertEmbeddedAtSelection(DWORD, IDataObject*, LONG*, LONG*, TS_TEXTCHANGE*) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::RequestSupportedAttrs(DWORD flags, ULONG count, const TS_ATTRID* attrs) {
    if (count && !attrs)
        return E_INVALIDARG;
    // A new request discards the answers still waiting from an earlier one.
    for (AttributeSlot& slot : m_slots)
        slot.state = 0;
    for (ULONG i = 0; i < count; ++i) {
        for (AttributeSlot& slot : m_slots) {
            // State 1 asks for the default value and 2 for the current value; 0 means not
            // requested. Attributes the store does not know are ignored.
            if (IsEqualGUID(attrs[i], slot.id))
                slot.state = (flags & TS_ATTR_FIND_WANT_VALUE) ? 2 : 1;
        }
    }
    return S_OK;
}

HRESULT CtfTextStore::RequestAttrsAtPosition(LONG pos, ULONG count, const TS_ATTRID* attrs,
                                             DWORD flags) {
    if (pos < 0 || pos > LONG(Length()))
        return TS_E_INVALIDPOS;
    // Attributes do not vary with the position, so once the position is valid this is the same
    // request.
    return RequestSupportedAttrs(flags, count, attrs);
}

HRESULT CtfTextStore::RequestAttrsTransitioningAtPosition(LONG, ULONG, const TS_ATTRID*, DWORD) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::FindNextAttrTransition(LONG, LONG, ULONG, const TS_ATTRID*, DWORD, LONG*,
                                             BOOL*, LONG*) {
    return E_NOTIMPL;
}

HRESULT CtfTextStore::RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL* values, ULONG* fetched) {
    if (!fetched || (count && !values))
        return E_INVALIDARG;
    *fetched = 0;
    for (AttributeSlot& slot : m_slots) {
        // Slots that do not fit keep their state and are delivered by the next call.
        if (*fetched >= count)
            break;
        if (!slot.state)
            continue;
        TS_ATTRVAL& value = values[(*fetched)++];
        value.idAttr = slot.id;
        value.dwOverlapId = 0;
        // Plain numbers and flags: a copy needs no variant routines.
        value.varValue = slot.state == 2 ? slot.value : slot.defaultValue;
        // Each requested attribute is handed out once.
        slot.state = 0;
    }
    return S_OK;
}

HRESULT CtfTextStore::GetEndACP(LONG* end) {
    if (!end)
        return E_INVALIDARG;
    if (!ReadLocked())
        return TS_E_NOLOCK;
    *end = LONG(Length());
    return S_OK;
}

// There is a single view and its cookie is 0; GetTextExt and GetScreenExt refuse other cookies.
HRESULT CtfTextStore::GetActiveView(TsViewCookie* view) {
    if (!view)
        return E_INVALIDARG;
    *view = 0;
    return S_OK;
}

HRESULT CtfTextStore::GetACPFromPoint(TsViewCookie, const POINT*, DWORD, LONG*) {
    return E_NOTIMPL;
}

// Ignores the range asked for and answers with the caret rectangle last given to EditSetCaretRect,
// so every position yields the same place on screen.
HRESULT CtfTextStore::GetTextExt(TsViewCookie view, LONG, LONG, RECT* rect, BOOL* clipped) {
    if (view != 0 || !rect || !clipped)
        return E_INVALIDARG;
    if (!m_window)
        return TS_E_NOLAYOUT;
    if (!ReadLocked())
        return TS_E_NOLOCK;
    RECT client;
    if (!GetClientRect(m_window, &client))
        return E_FAIL;
    // The comparison with the client area comes before the mapping because both rectangles are
    // still in client coordinates here.
    const RECT& caret = m_caretRect;
    *clipped = !(caret.left >= client.left && caret.top >= client.top &&
                 caret.right <= client.right && caret.bottom <= client.bottom);
    POINT corners[2] = {{caret.left, caret.top}, {caret.right, caret.bottom}};
    // A null target window means the screen, which is the coordinate space the framework expects.
    MapWindowPoints(m_window, nullptr, corners, 2);
    *rect = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    return S_OK;
}

HRESULT CtfTextStore::GetScreenExt(TsViewCookie view, RECT* rect) {
    if (view != 0 || !rect)
        return E_INVALIDARG;
    if (!m_window || !GetClientRect(m_window, rect))
        return TS_E_NOLAYOUT;
    // A RECT has the layout of two POINTs, so both corners are converted in place by one call.
    MapWindowPoints(m_window, nullptr, reinterpret_cast<POINT*>(rect), 2);
    return S_OK;
}

HRESULT CtfTextStore::GetWnd(TsViewCookie, HWND* window) {
    if (!window)
        return E_INVALIDARG;
    *window = m_window;
    return S_OK;
}

HRESULT CtfTextStore::OnStartComposition(ITfCompositionView*, BOOL* ok) {
    if (!ok)
        return E_INVALIDARG;
    *ok = TRUE;
    // A start during a running composition is accepted but leaves its state alone. A fresh one
    // drops stale attribute classes and the interim mark.
    if (!m_composing) {
        m_composing = true;
        m_attrValid = false;
        m_interim = false;
    }
    return S_OK;
}

namespace {

// {start, length} of a range; false when it has no ACP form.
bool TsfStoreExtent(ITfRange* range, LONG* start, LONG* length) {
    // Only ranges with the ACP interface can give numeric positions; the reference taken for the
    // query is released on success and failure of GetExtent alike.
    ITfRangeACP* acp = nullptr;
    if (!range || FAILED(range->QueryInterface(IID_ITfRangeACP, reinterpret_cast<void**>(&acp))))
        return false;
    bool got = SUCCEEDED(acp->GetExtent(start, length));
    acp->Release();
    return got;
}

// GetRange returns a new reference, which is released here once the extent has been read.
bool TsfStoreViewExtent(ITfCompositionView* view, LONG* start, LONG* length) {
    ITfRange* range = nullptr;
    if (!view || FAILED(view->GetRange(&range)))
        return false;
    bool got = TsfStoreExtent(range, start, length);
    range->Release();
    return got;
}

} // namespace

HRESULT CtfTextStore::OnUpdateComposition(ITfCompositionView* view, ITfRange* newRange) {
    LONG oldStart = 0, oldLength = 0, newStart, newLength;
    // Without a readable new range there is nothing to track, and the composition stays as it was.
    if (!TsfStoreExtent(newRange, &newStart, &newLength))
        return S_OK;
    // The result is not needed: when the view has no range the old extent stays 0, 0, and the
    // caret correction in UpdateComposition does not apply.
    TsfStoreViewExtent(view, &oldStart, &oldLength);
    UpdateComposition(oldStart, oldLength, newStart, newLength);
    return S_OK;
}

void CtfTextStore::UpdateComposition(LONG oldStart, LONG oldLength, LONG newStart,
                                     LONG newLength) {
    LONG newEnd = newStart + (newLength > 0 ? newLength : 0);
    Clip(&newStart, &newEnd);
    // Handles a composition that shrank from the front, as when its first part is committed. An
    // old range of 6 units from 0 and a new one of 2 units from 4 move a caret at 3 up to 4.
    if (newStart > oldStart && newLength < oldLength && m_caret < uint32_t(newStart))
        m_caret = uint32_t(newStart);
    // At most IME_MAX_STRING units are tracked, so for a longer composition m_compEnd lies before
    // its real end.
    uint32_t units = TsfStoreMin(uint32_t(newEnd - newStart), IME_MAX_STRING);
    const char16_t* text = m_text.Ptr() + newStart;
    bool same = units == m_compCopyLength && !MemCmp(text, m_compCopy, size_t(units) * 2);
    if (!same) {
        MemCopy(m_compCopy, text, size_t(units) * 2);
        m_compCopyLength = units;
        m_compStart = uint32_t(newStart);
        m_compEnd = m_compStart + units;
    }
}

HRESULT CtfTextStore::OnEndComposition(ITfCompositionView* view) {
    LONG start = 0, length = 0;
    TsfStoreViewExtent(view, &start, &length);
    EndComposition(start, length);
    return S_OK;
}

void CtfTextStore::EndComposition(LONG start, LONG length) {
    LONG end = start + (length > 0 ? length : 0);
    Clip(&start, &end);
    // An empty result, such as a cancelled composition, leaves the caret where it was.
    if (end > start)
        m_caret = m_selEnd;
    m_composing = false;
    m_compCopyLength = 0;
    m_attrValid = false;
    m_interim = false;
    // The range collapses to the end of the finished text: start 2 with length 3 gives 5 for both,
    // provided the text reaches that far.
    m_compStart = m_compEnd = uint32_t(end);
}

void CtfTextStore::EditSetText(const char16_t* text, uint32_t count) {
    // The framework may be reading the document from inside its lock, so the edit's change is
    // dropped, not postponed.
    if (m_locked)
        return;
    if (!text)
        count = 0;
    if (count > CTF_MAX_TEXT)
        count = CTF_MAX_TEXT;
    m_locked = true;
    m_lockFlags = TS_LF_READWRITE;
    m_text.Shrink(0);
    m_text.Add(text, count);
    if (!m_text.Count())
        m_text.Add(u'\0');
    // `count` includes the terminator: the last unit copied is overwritten with zero, so a count
    // of 5 for "abcd" and its zero leaves a length of 4. A text cut at CTF_MAX_TEXT is terminated
    // the same way.
    m_text[m_text.Count() - 1] = 0;
    uint32_t length = Length();
    // The old positions are kept where they still fit and pulled back to the end when the new text
    // is shorter.
    m_selStart = TsfStoreMin(m_selStart, length);
    m_selEnd = TsfStoreMin(m_selEnd, length);
    m_caret = TsfStoreMin(m_caret, length);
    m_changed = true;
    m_locked = false;
    m_lockFlags = 0;
    // Called after the lock marks are cleared, because the sink may ask for a lock of its own
    // while it handles the layout notice.
    FinishLock();
}

void CtfTextStore::EditSetSelection(uint32_t caret, uint32_t a, uint32_t b) {
    if (m_locked)
        return;
    uint32_t length = Length();
    m_caret = TsfStoreMin(caret, length);
    // `a` and `b` may come in either order; they are sorted so that the start never exceeds the
    // end.
    m_selStart = TsfStoreMin(a < b ? a : b, length);
    m_selEnd = TsfStoreMin(a < b ? b : a, length);
    FinishLock();
}

void CtfTextStore::EditSetCaretRect(int left, int top, int right, int bottom) {
    // Stored in client coordinates of the window; GetTextExt converts them to the screen when
    // asked.
    m_caretRect = {left, top, right, bottom};
}

void CtfTextStore::ClearComposing() {
    m_composing = false;
}

void CtfTextStore::ClearAttributes() {
    m_attrValid = false;
    MemZero(m_attrClass, sizeof(m_attrClass));
}

void CtfTextStore::SetAttributeClass(LONG start, LONG length, uint32_t attributeClass) {
    // Positions count from the start of the text, not of the composition. The sum is formed in 64
    // bits so that large values cannot wrap past the test against m_compEnd.
    if (start < 0 || length <= 0 || uint64_t(start) + uint64_t(length) > m_compEnd)
        return;
    // Positions beyond the table are dropped, so the start of a long range still gets its class.
    uint32_t end = TsfStoreMin(uint32_t(start + length), CTF_ATTR_POSITIONS);
    for (uint32_t at = uint32_t(start); at < end; ++at)
        m_attrClass[at] = uint8_t(attributeClass <= 5 ? attributeClass : IME_ATTR_OTHER);
    m_attrValid = true;
}

// Joins neighbouring positions of equal class into clauses. Classes 1, 1, 2, 2, 2 from position 3
// give {3, 5, 1} and {5, 8, 2}, with the end exclusive. Without valid attributes the block has no
// clauses.
void* CtfTextStore::BuildCompositionBlock() const {
    ImeClause clauses[IME_MAX_CLAUSES];
    uint32_t clauseCount = 0;
    if (m_attrValid) {
        uint32_t end = TsfStoreMin(m_compEnd, CTF_ATTR_POSITIONS);
        // Runs beyond IME_MAX_CLAUSES are left out, which keeps the fixed array from overflowing.
        for (uint32_t at = m_compStart; at < end && clauseCount < IME_MAX_CLAUSES;) {
            uint32_t runEnd = at + 1;
            while (runEnd < end && m_attrClass[runEnd] == m_attrClass[at])
                ++runEnd;
            clauses[clauseCount++] = {at, runEnd, m_attrClass[at]};
            at = runEnd;
        }
    }
    // The order is part of the block's format: selection start and end, caret, then the composing
    // and interim flags as 0 or 1.
    uint32_t words[5] = {m_selStart, m_selEnd, m_caret, m_composing, m_interim};
    return ImeBuildCompositionBlock(words, m_text.Ptr(), m_text.Count(), clauses, clauseCount);
}

void CtfTextStore::PostComposition() {
    // The block passes to CtfPost, which frees it during shutdown.
    CtfPost(m_window, OS_INPUT_MSG_IME_SERVICE_FIRST + 1, BuildCompositionBlock());
}

// ---- CtfDataObject ----

CtfDataObject::CtfDataObject(const char16_t* text, uint32_t count) {
    // Holds its own copy plus a zero unit, since readers of CF_UNICODETEXT expect terminated text.
    m_text.Add(text, count);
    m_text.Add(u'\0');
}

HRESULT CtfDataObject::QueryInterface(REFIID iid, void** object) {
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IDataObject))
        return E_NOINTERFACE;
    *object = static_cast<IDataObject*>(this);
    AddRef();
    return S_OK;
}

ULONG CtfDataObject::AddRef() {
    return ULONG(++m_refs);
}

ULONG CtfDataObject::Release() {
    LONG refs = --m_refs;
    if (!refs)
        delete this;
    return ULONG(refs);
}

// The one format offered is Unicode text as a whole in global memory. `tymed` is a mask of media
// the caller accepts, so one matching bit is enough.
bool CtfDataObject::Matches(const FORMATETC* format) const {
    return format && format->cfFormat == CF_UNICODETEXT && !format->ptd &&
           format->dwAspect == DVASPECT_CONTENT && format->lindex == -1 &&
           (format->tymed & TYMED_HGLOBAL);
}

HRESULT CtfDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    if (!medium || !Matches(format))
        return E_INVALIDARG;
    // The size includes the terminator. The memory must be movable, as clipboard-style transfers
    // through an HGLOBAL expect.
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, m_text.Bytes());
    if (!global)
        return E_OUTOFMEMORY;
    void* dest = GlobalLock(global);
    MemCopy(dest, m_text.Ptr(), m_text.Bytes());
    GlobalUnlock(global);
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = global;
    // Null hands ownership to the receiver, who frees the memory with ReleaseStgMedium.
    medium->pUnkForRelease = nullptr;
    return S_OK;
}

HRESULT CtfDataObject::GetDataHere(FORMATETC* format, STGMEDIUM* medium) {
    // Here the medium belongs to the caller and must already hold global memory; nothing is
    // allocated or replaced.
    if (!medium || !Matches(format) || medium->tymed != TYMED_HGLOBAL || !medium->hGlobal)
        return E_INVALIDARG;
    if (GlobalSize(medium->hGlobal) < m_text.Bytes())
        return STG_E_MEDIUMFULL;
    void* dest = GlobalLock(medium->hGlobal);
    if (!dest)
        return E_OUTOFMEMORY;
    MemCopy(dest, m_text.Ptr(), m_text.Bytes());
    GlobalUnlock(medium->hGlobal);
    return S_OK;
}

HRESULT CtfDataObject::QueryGetData(FORMATETC* format) {
    return Matches(format) ? S_OK : DV_E_FORMATETC;
}

HRESULT CtfDataObject::GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) {
    // The COM contract wants a null target device here even though the format is reported as
    // unchanged.
    if (out)
        out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
}

HRESULT CtfDataObject::SetData(FORMATETC*, STGMEDIUM*, BOOL) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::EnumFormatEtc(DWORD, IEnumFORMATETC**) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::DUnadvise(DWORD) {
    return E_NOTIMPL;
}

HRESULT CtfDataObject::EnumDAdvise(IEnumSTATDATA**) {
    return E_NOTIMPL;
}
