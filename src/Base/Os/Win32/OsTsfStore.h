// The text store the text services see for the focused edit (ITextStoreACP with the
// context owner's composition sink), the data object of its formatted text, and the
// records it queues for the edit controls.
#pragma once

#include "Base/Os/OsImeBlock.h"
#include "Base/Os/Win32/OsTsfDecl.h"
#include "Base/Rtl/Array.h"

#include <cstdint>

// No record of the text services is queued while the layer shuts down; state and
// cursor records only while the device window has the focus as well.
bool CtfCanPost();
void CtfSetShuttingDown(bool shuttingDown);
// Queues {window, message, 0, 0, data} (data freed when it cannot be queued).
void CtfPost(HWND window, uint32_t message, void* data);
// Queues a prepared OsMsg as record 0x8004 when CtfCanPost.
void CtfPostMsg(HWND window, uint32_t type, int32_t x, uint32_t value, uint32_t flags);

constexpr uint32_t CTF_MAX_TEXT = 1u << 24; // units a store accepts
constexpr uint32_t CTF_ATTR_POSITIONS = 256;

class CtfTextStore final : public ITextStoreACP, public ITfContextOwnerCompositionSink {
public:
    // `nullAtom` is the atom the category manager gave the null GUID.
    CtfTextStore(HWND window, int32_t nullAtom);

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // ITextStoreACP
    HRESULT STDMETHODCALLTYPE AdviseSink(REFIID iid, IUnknown* unknown, DWORD mask) override;
    HRESULT STDMETHODCALLTYPE UnadviseSink(IUnknown* unknown) override;
    HRESULT STDMETHODCALLTYPE RequestLock(DWORD flags, HRESULT* session) override;
    HRESULT STDMETHODCALLTYPE GetStatus(TS_STATUS* status) override;
    HRESULT STDMETHODCALLTYPE QueryInsert(LONG start, LONG end, ULONG count, LONG* resultStart,
                                          LONG* resultEnd) override;
    HRESULT STDMETHODCALLTYPE GetSelection(ULONG index, ULONG count, TS_SELECTION_ACP* selection,
                                           ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE SetSelection(ULONG count, const TS_SELECTION_ACP* selection) override;
    HRESULT STDMETHODCALLTYPE GetText(LONG start, LONG end, WCHAR* plain, ULONG plainSize,
                                      ULONG* plainCount, TS_RUNINFO* runs, ULONG runSize,
                                      ULONG* runCount, LONG* next) override;
    HRESULT STDMETHODCALLTYPE SetText(DWORD flags, LONG start, LONG end, const WCHAR* text,
                                      ULONG count, TS_TEXTCHANGE* change) override;
    HRESULT STDMETHODCALLTYPE GetFormattedText(LONG start, LONG end,
                                               IDataObject** dataObject) override;
    HRESULT STDMETHODCALLTYPE GetEmbedded(LONG pos, REFGUID service, REFIID iid,
                                          IUnknown** unknown) override;
    HRESULT STDMETHODCALLTYPE QueryInsertEmbedded(const GUID* service, const FORMATETC* format,
                                                  BOOL* insertable) override;
    HRESULT STDMETHODCALLTYPE InsertEmbedded(DWORD flags, LONG start, LONG end,
                                             IDataObject* dataObject,
                                             TS_TEXTCHANGE* change) override;
    HRESULT STDMETHODCALLTYPE InsertTextAtSelection(DWORD flags, const WCHAR* text, ULONG count,
                                                    LONG* start, LONG* end,
                                                    TS_TEXTCHANGE* change) override;
    HRESULT STDMETHODCALLTYPE InsertEmbeddedAtSelection(DWORD flags, IDataObject* dataObject,
                                                        LONG* start, LONG* end,
                                                        TS_TEXTCHANGE* change) override;
    HRESULT STDMETHODCALLTYPE RequestSupportedAttrs(DWORD flags, ULONG count,
                                                    const TS_ATTRID* attrs) override;
    HRESULT STDMETHODCALLTYPE RequestAttrsAtPosition(LONG pos, ULONG count, const TS_ATTRID* attrs,
                                                     DWORD flags) override;
    HRESULT STDMETHODCALLTYPE RequestAttrsTransitioningAtPosition(LONG pos, ULONG count,
                                                                  const TS_ATTRID* attrs,
                                                                  DWORD flags) override;
    HRESULT STDMETHODCALLTYPE FindNextAttrTransition(LONG start, LONG halt, ULONG count,
                                                     const TS_ATTRID* attrs, DWORD flags,
                                                     LONG* next, BOOL* found,
                                                     LONG* foundOffset) override;
    HRESULT STDMETHODCALLTYPE RetrieveRequestedAttrs(ULONG count, TS_ATTRVAL* values,
                                                     ULONG* fetched) override;
    HRESULT STDMETHODCALLTYPE GetEndACP(LONG* end) override;
    HRESULT STDMETHODCALLTYPE GetActiveView(TsViewCookie* view) override;
    HRESULT STDMETHODCALLTYPE GetACPFromPoint(TsViewCookie view, const POINT* point, DWORD flags,
                                              LONG* pos) override;
    HRESULT STDMETHODCALLTYPE GetTextExt(TsViewCookie view, LONG start, LONG end, RECT* rect,
                                         BOOL* clipped) override;
    HRESULT STDMETHODCALLTYPE GetScreenExt(TsViewCookie view, RECT* rect) override;
    HRESULT STDMETHODCALLTYPE GetWnd(TsViewCookie view, HWND* window) override;
    // ITfContextOwnerCompositionSink
    HRESULT STDMETHODCALLTYPE OnStartComposition(ITfCompositionView* view, BOOL* ok) override;
    HRESULT STDMETHODCALLTYPE OnUpdateComposition(ITfCompositionView* view,
                                                  ITfRange* newRange) override;
    HRESULT STDMETHODCALLTYPE OnEndComposition(ITfCompositionView* view) override;

    // The composition sink's work on range extents {start, length}.
    void UpdateComposition(LONG oldStart, LONG oldLength, LONG newStart, LONG newLength);
    void EndComposition(LONG start, LONG length);

    // Edit services: ignored while a lock is being granted.
    void EditSetText(const char16_t* text, uint32_t count);
    void EditSetSelection(uint32_t caret, uint32_t a, uint32_t b);
    void EditSetCaretRect(int left, int top, int right, int bottom);
    // Window commands' part: composing cleared.
    void ClearComposing();

    // Display attributes of the composition: class 0..6 for [start, start + length).
    void ClearAttributes();
    void SetAttributeClass(LONG start, LONG length, uint32_t attributeClass);
    // Queues the composition block (0x8005).
    void PostComposition();
    // The composition block as it would be queued.
    void* BuildCompositionBlock() const;

    bool Composing() const { return m_composing; }
    uint32_t Length() const { return m_text.Count() - 1; }
    const char16_t* Text() const { return m_text.Ptr(); }
    uint32_t Caret() const { return m_caret; }
    uint32_t CompositionStart() const { return m_compStart; }
    uint32_t CompositionEnd() const { return m_compEnd; }

private:
    ~CtfTextStore();
    bool ReadLocked() const { return m_locked && (m_lockFlags & TS_LF_READ); }
    bool WriteLocked() const {
        return m_locked && (m_lockFlags & TS_LF_READWRITE) == TS_LF_READWRITE;
    }
    void Clip(LONG* start, LONG* end) const;
    HRESULT Replace(const WCHAR* text, ULONG count, TS_TEXTCHANGE* change);
    void Grant(DWORD flags, HRESULT* session);
    // After a lock: the remembered write, then the change report.
    void FinishLock();
    void PostCursor();

    struct AttributeSlot {
        uint32_t state; // 0 not asked, 1 default wanted, 2 current value wanted
        GUID id;
        VARIANT defaultValue;
        VARIANT value;
    };

    LONG m_refs = 1;
    HWND m_window;
    ITextStoreACPSink* m_sink = nullptr;
    DWORD m_sinkMask = 0;
    ITextStoreACPServices* m_sinkServices = nullptr;
    bool m_locked = false;
    DWORD m_lockFlags = 0;
    bool m_pendingWrite = false;
    bool m_changed = false;
    AttributeSlot m_slots[3];
    bool m_composing = false;
    char16_t m_compCopy[IME_MAX_STRING] = {};
    uint32_t m_compCopyLength = 0;
    uint32_t m_compStart = 0;
    uint32_t m_compEnd = 0;
    bool m_attrValid = false;
    uint8_t m_attrClass[CTF_ATTR_POSITIONS] = {};
    TArray<char16_t> m_text;
    uint32_t m_selStart = 0;
    uint32_t m_selEnd = 0;
    uint32_t m_caret = 0;
    bool m_interim = false;
    RECT m_caretRect = {};
};

// One CF_UNICODETEXT string for GetFormattedText.
class CtfDataObject final : public IDataObject {
public:
    CtfDataObject(const char16_t* text, uint32_t count);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE GetDataHere(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT STDMETHODCALLTYPE QueryGetData(FORMATETC* format) override;
    HRESULT STDMETHODCALLTYPE GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT STDMETHODCALLTYPE SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override;
    HRESULT STDMETHODCALLTYPE EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override;
    HRESULT STDMETHODCALLTYPE DAdvise(FORMATETC* format, DWORD flags, IAdviseSink* sink,
                                      DWORD* connection) override;
    HRESULT STDMETHODCALLTYPE DUnadvise(DWORD connection) override;
    HRESULT STDMETHODCALLTYPE EnumDAdvise(IEnumSTATDATA** advise) override;

private:
    ~CtfDataObject() = default;
    bool Matches(const FORMATETC* format) const;

    LONG m_refs = 1;
    TArray<char16_t> m_text; // with its terminator
};
