// The text services' side of the input-method layer: the text store against a fake
// sink (advise and lock rules, text, selection, attributes, compositions), candidate
// pages and reading strings from fake UI elements, and a start and stop of the real
// input method manager and text services.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsImeBlock.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Os/Win32/OsTsf.h"
#include "Base/Os/Win32/OsTsfCandidates.h"
#include "Base/Os/Win32/OsTsfStore.h"
#include "Base/Rtl/Mem.h"

#include <gtest/gtest.h>

#include <olectl.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Stands in for the text services manager's sink. It records what the store reports and lets a
// test run code at the moment a lock is granted. References are counted but the object never
// deletes itself, so it can live in a fixture or on the stack.
class TsfTestSink final : public ITextStoreACPSink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_ITextStoreACPSink))
            return E_NOINTERFACE;
        *object = static_cast<ITextStoreACPSink*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs); }
    ULONG STDMETHODCALLTYPE Release() override { return ULONG(--refs); }
    HRESULT STDMETHODCALLTYPE OnTextChange(DWORD, const TS_TEXTCHANGE*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnSelectionChange() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLayoutChange(TsLayoutCode code, TsViewCookie) override {
        // Other layout codes, such as creation or destruction of a view, leave the counter alone.
        layoutChanges += code == TS_LC_CHANGE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStatusChange(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnAttrsChange(LONG, LONG, ULONG, const TS_ATTRID*) override {
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnLockGranted(DWORD flags) override {
        // Recorded before the callback runs, so the vector shows the order of grants even when the
        // callback asks for more locks.
        grants.push_back(flags);
        if (onGrant) {
            // The copy keeps the callable alive while the member is cleared. Clearing comes before
            // the call because a lock requested inside it may be granted later through this same
            // method, which must not run the body a second time.
            auto call = onGrant;
            onGrant = nullptr; // once
            call(flags);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnStartEditTransaction() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnEndEditTransaction() override { return S_OK; }

    // Starts at one for the owner. Any other value after the store lets go means a leaked or
    // surplus reference.
    LONG refs = 1;
    int layoutChanges = 0;
    std::vector<DWORD> grants;
    std::function<void(DWORD)> onGrant;
};

class OsTsfStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The 7 comes back as the value of one of the attributes read in RequestedAttributes.
        m_store = new CtfTextStore(nullptr, 7);
        ASSERT_EQ(m_store->AdviseSink(IID_ITextStoreACPSink, &m_sink, TS_AS_ALL_SINKS), S_OK);
    }
    void TearDown() override {
        // The sink has to be removed and the store released before the count is checked, since the
        // store may hold a reference until then.
        m_store->UnadviseSink(&m_sink);
        m_store->Release();
        EXPECT_EQ(m_sink.refs, 1);
        // Focus and the message queue outlive the fixture, so both are reset here; a leftover
        // record would be read by the next test. Whoever takes a record from the queue frees its
        // data block.
        CtfSetFocused(false);
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            MemFree(msg.data);
    }
    // Runs `body` inside a lock of the given kind.
    HRESULT Locked(DWORD flags, const std::function<void()>& body) {
        // The lambda refers to the parameter `body`, so it must run before this method returns.
        // That is why TS_LF_SYNC is added below: the grant then comes inside RequestLock or not at
        // all.
        m_sink.onGrant = [&](DWORD) { body(); };
        // Starts as a failure, so a store that never writes the session result is not mistaken for
        // a success.
        HRESULT session = E_FAIL;
        EXPECT_EQ(m_store->RequestLock(flags | TS_LF_SYNC, &session), S_OK);
        return session;
    }
    // Inserts under its own write lock at the current selection. TS_IAS_NOQUERY is what allows the
    // two position pointers to be null.
    void Insert(const std::u16string& text) {
        Locked(TS_LF_READWRITE, [&] {
            TS_TEXTCHANGE change;
            EXPECT_EQ(m_store->InsertTextAtSelection(TS_IAS_NOQUERY,
                                                     reinterpret_cast<const WCHAR*>(text.c_str()),
                                                     ULONG(text.size()), nullptr, nullptr, &change),
                      S_OK);
        });
    }
    // Built from pointer and length, so it does not depend on a terminator in the store.
    std::u16string Text() { return std::u16string(m_store->Text(), m_store->Length()); }

    TsfTestSink m_sink;
    CtfTextStore* m_store = nullptr;
};

TEST_F(OsTsfStoreTest, AdviseRules) {
    TsfTestSink other;
    EXPECT_EQ(m_store->AdviseSink(IID_IUnknown, &other, 0), E_INVALIDARG);
    // The store takes one sink at a time; a second, different one is refused while the first is
    // advised.
    EXPECT_EQ(m_store->AdviseSink(IID_ITextStoreACPSink, &other, 0), CONNECT_E_ADVISELIMIT);
    // Advising the same sink again is not a second connection: it succeeds, and one UnadviseSink
    // below still brings the reference count back to 1.
    EXPECT_EQ(m_store->AdviseSink(IID_ITextStoreACPSink, &m_sink, TS_AS_TEXT_CHANGE), S_OK);
    EXPECT_EQ(m_store->UnadviseSink(&other), HRESULT(0x80040200));
    // Neither the refused advises nor the refused unadvise may touch the stranger's reference
    // count.
    EXPECT_EQ(other.refs, 1);
    EXPECT_EQ(m_store->UnadviseSink(&m_sink), S_OK);
    EXPECT_EQ(m_sink.refs, 1);
    HRESULT session;
    // Without a sink there is nobody to grant a lock to, so the request itself fails rather than
    // the session.
    EXPECT_EQ(m_store->RequestLock(TS_LF_READ, &session), E_UNEXPECTED);
    // Connects the sink again so that TearDown has one to remove; an empty mask is accepted too.
    EXPECT_EQ(m_store->AdviseSink(IID_ITextStoreACPSink, &m_sink, 0), S_OK);
}

TEST_F(OsTsfStoreTest, LockRules) {
    HRESULT inner[3] = {};
    // Three requests from inside a read lock, each with another outcome. The call's own result and
    // the session result are separate: the first returns S_OK while its session says it could not
    // be done at once.
    HRESULT session = Locked(TS_LF_READ, [&] {
        EXPECT_EQ(m_store->RequestLock(TS_LF_READWRITE | TS_LF_SYNC, &inner[0]), S_OK);
        m_store->RequestLock(TS_LF_READ, &inner[1]);
        m_store->RequestLock(TS_LF_READWRITE, &inner[2]);
    });
    EXPECT_EQ(session, S_OK);
    EXPECT_EQ(inner[0], TS_E_SYNCHRONOUS);
    EXPECT_EQ(inner[1], E_FAIL);
    // A write asked for without TS_LF_SYNC is put off until the read lock ends. The grant then
    // finds the callback already cleared, so it only adds an entry to the list.
    EXPECT_EQ(inner[2], TS_S_ASYNC);
    // The remembered write came right after the read lock.
    EXPECT_EQ(m_sink.grants, (std::vector<DWORD>{TS_LF_READ, TS_LF_READWRITE}));
    // The deferred write lock changed no text, so being granted write access alone must not report
    // a layout change.
    EXPECT_EQ(m_sink.layoutChanges, 0);
    // Writing under a read-only lock is refused; under a write lock it reports a change.
    Locked(TS_LF_READ, [&] {
        EXPECT_EQ(m_store->InsertTextAtSelection(0, L"x", 1, nullptr, nullptr, nullptr), TS_E_NOLOCK);
    });
    EXPECT_EQ(m_sink.layoutChanges, 0);
    Insert(u"abc");
    EXPECT_EQ(m_sink.layoutChanges, 1);
    EXPECT_EQ(Text(), u"abc");
}

TEST_F(OsTsfStoreTest, TextReadsAndEdits) {
    Insert(u"hello");
    WCHAR buffer[8];
    ULONG got, runs;
    TS_RUNINFO run[2];
    LONG next;
    // Reading needs a lock as well; the outputs are not looked at after this refusal.
    EXPECT_EQ(m_store->GetText(0, -1, buffer, 8, &got, run, 2, &runs, &next), TS_E_NOLOCK);
    Locked(TS_LF_READ, [&] {
        // The position just behind the last character is valid and yields no text. One further, or
        // a negative start, is an error and is not clipped.
        EXPECT_EQ(m_store->GetText(5, -1, buffer, 8, &got, run, 2, &runs, &next), S_OK);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(next, 5);
        EXPECT_EQ(m_store->GetText(6, -1, buffer, 8, &got, run, 2, &runs, &next), TS_E_INVALIDPOS);
        EXPECT_EQ(m_store->GetText(-1, -1, buffer, 8, &got, run, 2, &runs, &next), TS_E_INVALIDPOS);
        // Two limits apply: the end of 100 is cut to 5, then the buffer of 3 stops the copy at 1 +
        // 3 = 4, which `next` reports as the place to go on reading.
        EXPECT_EQ(m_store->GetText(1, 100, buffer, 3, &got, run, 2, &runs, &next), S_OK);
        EXPECT_EQ(got, 3u);
        EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(buffer), 3), u"ell");
        EXPECT_EQ(runs, 1u);
        EXPECT_EQ(run[0].uCount, 3u);
        EXPECT_EQ(next, 4);
        LONG end;
        EXPECT_EQ(m_store->GetEndACP(&end), S_OK);
        EXPECT_EQ(end, 5);
    });
    Locked(TS_LF_READWRITE, [&] {
        TS_TEXTCHANGE change;
        // Replaces 1 to 99, cut to 1 to 5, with two characters: "hello" becomes "hZZ", the old end
        // is 5 and the new end 1 + 2 = 3.
        EXPECT_EQ(m_store->SetText(0, 1, 99, L"ZZ", 2, &change), S_OK);
        EXPECT_EQ(change.acpStart, 1);
        EXPECT_EQ(change.acpOldEnd, 5);
        EXPECT_EQ(change.acpNewEnd, 3);
        LONG start = -1, end = -1;
        // A query changes nothing and answers with the selection, which SetText has left around
        // the new text, 1 to 3.
        EXPECT_EQ(m_store->InsertTextAtSelection(TS_IAS_QUERYONLY, nullptr, 0, &start, &end, nullptr),
                  S_OK);
        EXPECT_EQ(start, 1);
        EXPECT_EQ(end, 3);
        // The two flags contradict each other, so they are refused together.
        EXPECT_EQ(m_store->InsertTextAtSelection(TS_IAS_NOQUERY | TS_IAS_QUERYONLY, L"a", 1,
                                                 &start, &end, &change),
                  E_INVALIDARG);
        EXPECT_EQ(m_store->InsertTextAtSelection(TS_IAS_NOQUERY, nullptr, 0, nullptr, nullptr,
                                                 &change),
                  E_INVALIDARG);
        // The claimed length is far beyond the one-character literal, so it must be rejected
        // before any text is read.
        EXPECT_EQ(m_store->InsertTextAtSelection(0, L"q", 0x7FFFFFFF, &start, &end, &change),
                  E_OUTOFMEMORY);
        LONG s = 0, e = 0;
        EXPECT_EQ(m_store->QueryInsert(2, 1, 0, &s, &e), E_INVALIDARG);
        // An end equal to the text length of 3 is still in range.
        EXPECT_EQ(m_store->QueryInsert(0, 3, 0, &s, &e), S_OK);
    });
    // The refused inserts and the queries left the text as SetText made it.
    EXPECT_EQ(Text(), u"hZZ");
}

TEST_F(OsTsfStoreTest, SelectionAndCursorRecords) {
    Insert(u"abcdef");
    // Set only after the insert, so that the queue holds records of the selections below and
    // nothing earlier.
    CtfSetFocused(true);
    Locked(TS_LF_READWRITE, [&] {
        // With its end before its start this collapses to 4, which is why the first record below
        // carries 4 three times.
        TS_SELECTION_ACP selection = {4, 1, {TS_AE_START, FALSE}};
        EXPECT_EQ(m_store->SetSelection(1, &selection), S_OK); // end before start: clipped
        selection = {2, 50, {TS_AE_START, FALSE}};
        EXPECT_EQ(m_store->SetSelection(1, &selection), S_OK);
        // The store has a single selection; a count other than one is refused and queues no
        // record.
        EXPECT_EQ(m_store->SetSelection(2, &selection), E_INVALIDARG);
        TS_SELECTION_ACP got[2];
        ULONG fetched;
        EXPECT_EQ(m_store->GetSelection(TF_DEFAULT_SELECTION, 1, got, &fetched), S_OK);
        ASSERT_EQ(fetched, 1u);
        EXPECT_EQ(got[0].acpStart, 2);
        EXPECT_EQ(got[0].acpEnd, 6);
        EXPECT_EQ(got[0].style.ase, TS_AE_START);
        EXPECT_EQ(m_store->GetSelection(5, 1, got, &fetched), E_INVALIDARG);
        // No room for a result is not an error: the call succeeds and reports zero fetched.
        EXPECT_EQ(m_store->GetSelection(0, 0, got, &fetched), S_OK);
        EXPECT_EQ(fetched, 0u);
    });
    OsMsg msg;
    ASSERT_TRUE(OsInputGetMsg(&msg));
    EXPECT_EQ(msg.type, OS_MSG_IME_COMPOSITION_CURSOR);
    // `x` is the caret, `value` the selection's start and `flags` its end.
    EXPECT_EQ(msg.x, 4);
    EXPECT_EQ(msg.value, 4u);
    EXPECT_EQ(msg.flags, 4u);
    ASSERT_TRUE(OsInputGetMsg(&msg));
    // The range 2 to 50 was cut to 2 to 6. Its active end is the start, so the caret sits at 2 and
    // not at 6.
    EXPECT_EQ(msg.x, 2);
    EXPECT_EQ(msg.value, 2u);
    EXPECT_EQ(msg.flags, 6u);
    EXPECT_EQ(msg.data, nullptr);
    // Exactly two records: reading the selection and the refused calls added none.
    EXPECT_FALSE(OsInputGetMsg(&msg));
    // While composing, and without the focus, nothing is queued.
    BOOL ok;
    // The focus is still set here, so composing alone has to hold the record back. The composition
    // is then ended before the focus goes, to test the other condition by itself.
    m_store->OnStartComposition(nullptr, &ok);
    Locked(TS_LF_READWRITE, [&] {
        TS_SELECTION_ACP selection = {1, 1, {TS_AE_END, FALSE}};
        m_store->SetSelection(1, &selection);
    });
    m_store->EndComposition(0, 0);
    CtfSetFocused(false);
    Locked(TS_LF_READWRITE, [&] {
        TS_SELECTION_ACP selection = {1, 1, {TS_AE_END, FALSE}};
        m_store->SetSelection(1, &selection);
    });
    EXPECT_FALSE(OsInputGetMsg(&msg));
}

TEST_F(OsTsfStoreTest, RequestedAttributes) {
    const GUID vertical = {0x6bba8195, 0x046f, 0x4ea9, {0xb3, 0x11, 0x97, 0xfd, 0x66, 0xc4, 0x27, 0x4b}};
    const GUID atomSlot = {0x372e0716, 0x974f, 0x40ac, {0xa0, 0x88, 0x08, 0xcd, 0xc9, 0x2e, 0xbf, 0xbc}};
    // The empty identifier in the middle matches no attribute and is skipped without failing the
    // request.
    TS_ATTRID asked[3] = {vertical, GUID_NULL, atomSlot};
    EXPECT_EQ(m_store->RequestSupportedAttrs(0, 3, asked), S_OK);
    TS_ATTRVAL values[3];
    ULONG fetched;
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(3, values, &fetched), S_OK);
    // Must stop here on a mismatch, because two entries of `values` are read next.
    ASSERT_EQ(fetched, 2u);
    // Results come in the store's own order, not the order asked: the last one requested is first.
    EXPECT_TRUE(IsEqualGUID(values[0].idAttr, atomSlot));
    EXPECT_EQ(values[0].varValue.vt, VT_I4);
    EXPECT_EQ(values[0].varValue.lVal, 7);
    EXPECT_EQ(values[1].varValue.vt, VT_BOOL);
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(3, values, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u); // retrieved once
    // The store is empty, so 0 is both its start and its end and the only valid position.
    EXPECT_EQ(m_store->RequestAttrsAtPosition(1, 1, asked, TS_ATTR_FIND_WANT_VALUE),
              TS_E_INVALIDPOS);
    EXPECT_EQ(m_store->RequestAttrsAtPosition(0, 1, asked, TS_ATTR_FIND_WANT_VALUE), S_OK);
    EXPECT_EQ(m_store->RetrieveRequestedAttrs(0, values, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u); // no room given: nothing written
}

TEST_F(OsTsfStoreTest, CompositionCopyCaretAndClauses) {
    // 302 characters, long enough for a composition starting at 2 to exceed IME_MAX_STRING.
    std::u16string text = u"ab" + std::u16string(300, u'k');
    Insert(text);
    BOOL ok = FALSE;
    EXPECT_EQ(m_store->OnStartComposition(nullptr, &ok), S_OK);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(m_store->Composing());
    // The first pair is the old range and the second the new one, each as start and length.
    m_store->UpdateComposition(0, 0, 2, 300);
    EXPECT_EQ(m_store->CompositionStart(), 2u);
    // The length of 300 is cut to the limit, counted from the start at 2.
    EXPECT_EQ(m_store->CompositionEnd(), 2u + IME_MAX_STRING);
    // A range starting later and shorter pushes the caret to its start.
    EXPECT_EQ(m_store->Caret(), 0u);
    // Passes the previous range as the old one; the new range of 3 characters from 5 ends at 8.
    m_store->UpdateComposition(2, 300, 5, 3);
    EXPECT_EQ(m_store->Caret(), 5u);
    EXPECT_EQ(m_store->CompositionStart(), 5u);
    EXPECT_EQ(m_store->CompositionEnd(), 8u);
    // Attribute runs become the clauses; positions past the composition are not kept.
    m_store->SetAttributeClass(5, 1, 1);
    // Covers 6 to 8. A class of 40 is outside the known ones and turns up as IME_ATTR_OTHER.
    m_store->SetAttributeClass(6, 2, 40);
    // Would run from 7 to 12, past the end at 8. The checks below still find 6 to 8 as one clause
    // with the attribute from the call before.
    m_store->SetAttributeClass(7, 5, 2);
    // Would run from -3 to 6 and so cover position 5, yet the first clause must keep attribute 1.
    m_store->SetAttributeClass(-3, 9, 2);
    void* block = m_store->BuildCompositionBlock();
    ImeCompositionHeader header;
    // The block is plain bytes in the order header, text with terminator, clauses.
    MemCopy(&header, block, sizeof(header));
    EXPECT_EQ(header.words[3], 1u);
    // 302 characters and the terminator at two bytes each, 606 bytes.
    EXPECT_EQ(header.textBytes, (text.size() + 1) * 2);
    // This word is the clause count; a smaller one must stop the test before the copy below reads
    // two clauses.
    ASSERT_EQ(header.words[5], 2u);
    ImeClause clauses[2];
    // The text length puts the clauses at an offset that need not suit their alignment, so they
    // are copied out instead of read through a cast pointer.
    MemCopy(clauses, static_cast<uint8_t*>(block) + sizeof(header) + header.textBytes, sizeof(clauses));
    EXPECT_EQ(clauses[0].start, 5u);
    EXPECT_EQ(clauses[0].end, 6u);
    EXPECT_EQ(clauses[0].attribute, 1u);
    EXPECT_EQ(clauses[1].start, 6u);
    EXPECT_EQ(clauses[1].end, 8u);
    EXPECT_EQ(clauses[1].attribute, IME_ATTR_OTHER);
    MemFree(block);
    // Start 5 and length 3 collapse the composition to its end at 8, and the block built
    // afterwards holds no clauses.
    m_store->EndComposition(5, 3);
    EXPECT_FALSE(m_store->Composing());
    EXPECT_EQ(m_store->CompositionStart(), 8u);
    EXPECT_EQ(m_store->CompositionEnd(), 8u);
    block = m_store->BuildCompositionBlock();
    MemCopy(&header, block, sizeof(header));
    EXPECT_EQ(header.words[5], 0u);
    MemFree(block);
}

TEST_F(OsTsfStoreTest, EditServicesOutsideLocks) {
    const char16_t text[] = u"edit";
    // The count includes the terminator: four letters and one, while the stored length is four.
    m_store->EditSetText(text, 5);
    EXPECT_EQ(Text(), u"edit");
    // The edit goes through without a lock from the caller, and the sink is still told of it.
    EXPECT_EQ(m_sink.layoutChanges, 1);
    // The caret of 9 lies past the text, and the selection is given backwards as 3 and 1; it is
    // read back as 1 to 3.
    m_store->EditSetSelection(9, 3, 1);
    Locked(TS_LF_READ, [&] {
        TS_SELECTION_ACP got;
        ULONG fetched;
        m_store->GetSelection(0, 1, &got, &fetched);
        EXPECT_EQ(got.acpStart, 1);
        EXPECT_EQ(got.acpEnd, 3);
        // Ignored while the framework holds a lock.
        m_store->EditSetText(u"other", 6);
    });
    EXPECT_EQ(Text(), u"edit");
    EXPECT_EQ(m_store->Caret(), 4u); // clipped to the text
    RECT rect;
    BOOL clipped;
    // The store was made with a null window, so view 0 has no layout to measure. View 1 is refused
    // as an unknown view.
    EXPECT_EQ(m_store->GetTextExt(0, 0, 1, &rect, &clipped), TS_E_NOLAYOUT);
    EXPECT_EQ(m_store->GetTextExt(1, 0, 1, &rect, &clipped), E_INVALIDARG);
}

TEST_F(OsTsfStoreTest, FormattedTextAsDataObject) {
    Insert(u"copy me");
    IDataObject* data = nullptr;
    // Starts at the "m" of "me"; an end of -1 means up to the end of the text.
    Locked(TS_LF_READ, [&] { EXPECT_EQ(m_store->GetFormattedText(5, -1, &data), S_OK); });
    ASSERT_TRUE(data);
    FORMATETC format = {CF_UNICODETEXT, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    EXPECT_EQ(data->QueryGetData(&format), S_OK);
    STGMEDIUM medium = {};
    ASSERT_EQ(data->GetData(&format, &medium), S_OK);
    auto* copied = static_cast<const char16_t*>(GlobalLock(medium.hGlobal));
    // The string is read up to its terminator, so the data object must have stored one.
    EXPECT_EQ(std::u16string(copied), u"me");
    GlobalUnlock(medium.hGlobal);
    // The medium belongs to the caller after GetData, so the test frees the memory.
    GlobalFree(medium.hGlobal);
    FORMATETC other = format;
    other.cfFormat = CF_TEXT;
    // Only the Unicode format is offered; the plain text one is not converted.
    EXPECT_EQ(data->GetData(&other, &medium), E_INVALIDARG);
    EXPECT_EQ(data->GetCanonicalFormatEtc(&format, &other), DATA_S_SAMEFORMATETC);
    data->Release();
}

// A candidate list element with `count` strings "0", "1", ... in pages of `pageSize`.
class TsfTestList final : public ICtfCandidateListBehavior {
public:
    // Fills in the page starts, so 23 strings by 7 give 0, 7, 14 and 21, and no strings give no
    // pages. `pageSize` must not be zero, or the loop would never end.
    TsfTestList(UINT count, UINT pageSize) : count(count) {
        for (UINT start = 0; start < count; start += pageSize)
            pages.push_back(start);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // Constant answers: the test owns the element on its stack, and nothing may delete it.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Show(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsShown(BOOL*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD* flags) override {
        *flags = CTF_CLUIE_STRING;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocumentMgr(ITfDocumentMgr**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCount(UINT* out) override {
        *out = count;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetSelection(UINT* index) override {
        *index = selection;
        return S_OK;
    }
    // Each string is its own index in decimal, so a test can tell from the text which entries were
    // fetched. The caller frees it.
    HRESULT STDMETHODCALLTYPE GetString(UINT index, BSTR* text) override {
        std::wstring s = std::to_wstring(index);
        *text = SysAllocString(s.c_str());
        return S_OK;
    }
    // A null `starts` asks for the count alone. The count can be made to lie through
    // `claimedPages`, but the copy stays within both the caller's room and the real pages.
    HRESULT STDMETHODCALLTYPE GetPageIndex(UINT* starts, UINT size, UINT* pageCount) override {
        *pageCount = claimedPages ? claimedPages : UINT(pages.size());
        for (UINT i = 0; starts && i < size && i < pages.size(); ++i)
            starts[i] = pages[i];
        return S_OK;
    }
    // Keeps what the code under test sets, so the new paging can be read from `pages`.
    HRESULT STDMETHODCALLTYPE SetPageIndex(UINT* starts, UINT pageCount) override {
        pages.assign(starts, starts + pageCount);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCurrentPage(UINT* page) override {
        *page = current;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSelection(UINT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Finalize() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Abort() override { return S_OK; }

    UINT count;
    // An index into the whole list, on the page that starts at 18 in the first test.
    UINT selection = 19;
    UINT current = 0;
    // Zero means the true number of pages is reported.
    UINT claimedPages = 0;
    std::vector<UINT> pages;
};

// Splits a candidate block into its strings. They follow the header back to back, each with a
// terminator, and the header's count is the only sign of where they end.
std::vector<std::u16string> TsfTestStrings(const void* block, ImeCandidateHeader* header) {
    MemCopy(header, block, sizeof(*header));
    std::vector<std::u16string> strings;
    auto* at = reinterpret_cast<const char16_t*>(static_cast<const uint8_t*>(block) + sizeof(*header));
    for (uint32_t i = 0; i < header->strings; ++i) {
        strings.emplace_back(at);
        // One more than the length steps over the terminator.
        at += strings.back().size() + 1;
    }
    return strings;
}

TEST(OsTsfCandidateTest, PagesOfTheCandidateList) {
    TsfTestList list(23, 7);
    CtfRepage(&list); // no page of ten: pages of nine
    EXPECT_EQ(list.pages, (std::vector<UINT>{0, 9, 18}));
    // The third page, which starts at 18 after the new paging.
    list.current = 2;
    void* block = CtfBuildCandidateBlock(&list, 1, 0);
    ImeCandidateHeader header;
    std::vector<std::u16string> strings = TsfTestStrings(block, &header);
    // The last page is short: 23 - 18 = 5 strings, while the header still gives the full page size
    // of nine.
    EXPECT_EQ(strings, (std::vector<std::u16string>{u"18", u"19", u"20", u"21", u"22"}));
    EXPECT_EQ(header.total, 23u);
    EXPECT_EQ(header.pageStart, 18u);
    EXPECT_EQ(header.pageSize, 9u);
    // The selection stays an index into the whole list; it is not made relative to the page start.
    EXPECT_EQ(header.selection, 19u);
    EXPECT_EQ(header.numbered, 1u);
    EXPECT_EQ(header.layout, 0u);
    MemFree(block);

    TsfTestList wide(25, 12);
    CtfRepage(&wide); // a page of twelve: pages of ten
    EXPECT_EQ(wide.pages, (std::vector<UINT>{0, 10, 20}));
}

TEST(OsTsfCandidateTest, BadCountsAndPageIndexes) {
    // Built small and then overwritten, since the constructor would otherwise fill a page vector
    // for the huge count.
    TsfTestList list(1, 1);
    list.count = 0xFFFFFFFFu;
    // Four real starts, out of order and one of them far beyond any allowed count, while the
    // element claims vastly more pages and a current page that does not exist.
    list.pages = {0, 0xFFFFFFF0u, 5, 40};
    list.claimedPages = 0xFFFFFFFFu;
    list.current = 0xFFFFFFFFu;
    void* block = CtfBuildCandidateBlock(&list, 0, 1);
    ImeCandidateHeader header;
    std::vector<std::u16string> strings = TsfTestStrings(block, &header);
    EXPECT_EQ(header.total, CTF_MAX_CANDIDATES);
    EXPECT_LE(strings.size(), IME_MAX_PAGE);
    EXPECT_EQ(header.pageStart, 40u); // the last usable page start
    MemFree(block);
    CtfRepage(&list);
    // Adding nine before dividing rounds up, so a partly filled last page is counted.
    EXPECT_EQ(list.pages.size(), (CTF_MAX_CANDIDATES + 9) / 10); // pages of ten, capped count

    TsfTestList empty(0, 9);
    // An empty list still yields a block with a readable header, not a null pointer.
    block = CtfBuildCandidateBlock(&empty, 1, 1);
    EXPECT_TRUE(TsfTestStrings(block, &header).empty());
    MemFree(block);
}

TEST(OsTsfCandidateTest, NumberedByLanguage) {
    EXPECT_EQ(CtfNumberedFor(0x0411, false), 1u);
    EXPECT_EQ(CtfNumberedFor(0x0412, false), 0u);
    // The flag can decide: 0x0804 is numbered without it and not with it, while 0x0404 is numbered
    // with it. The unknown language 0 is not numbered.
    EXPECT_EQ(CtfNumberedFor(0x0404, true), 1u);
    EXPECT_EQ(CtfNumberedFor(0x0804, false), 1u);
    EXPECT_EQ(CtfNumberedFor(0x0804, true), 0u);
    EXPECT_EQ(CtfNumberedFor(0, false), 0u);
}

// A reading element with settable text, error index and direction. Like the list above it lives on
// the test's stack, so its reference calls return constants.
class TsfTestReading final : public ICtfReadingElement {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetDescription(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetGUID(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Show(BOOL) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsShown(BOOL*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetUpdatedFlags(DWORD*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetContext(ITfContext**) override { return E_NOTIMPL; }
    // Allocated with an explicit length; the caller frees it.
    HRESULT STDMETHODCALLTYPE GetString(BSTR* out) override {
        *out = SysAllocStringLen(text.c_str(), UINT(text.size()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetMaxReadingStringLength(UINT* length) override {
        *length = 4;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetErrorIndex(UINT* index) override {
        *index = error;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsVerticalOrderPreferred(BOOL* out) override {
        *out = vertical;
        return S_OK;
    }
    std::wstring text;
    UINT error = 0;
    BOOL vertical = FALSE;
};

TEST(OsTsfCandidateTest, ReadingBlocks) {
    TsfTestReading reading;
    reading.text = L"ab";
    // Index 1 lies within the two characters, so it is passed on unchanged.
    reading.error = 1;
    void* block = CtfBuildReadingBlock(&reading);
    ImeReadingHeader header;
    MemCopy(&header, block, sizeof(header));
    EXPECT_EQ(header.horizontal, 1u);
    EXPECT_EQ(header.count, 2u);
    EXPECT_EQ(header.errorPos, 1u);
    MemFree(block);
    reading.text.assign(400, L'r');
    // Index 300 exists in the 400 characters but not in the part kept after the cut to
    // IME_MAX_STRING, so the header reports ~0u for no error position.
    reading.error = 300;
    reading.vertical = TRUE;
    block = CtfBuildReadingBlock(&reading);
    MemCopy(&header, block, sizeof(header));
    EXPECT_EQ(header.horizontal, 0u);
    EXPECT_EQ(header.count, IME_MAX_STRING);
    EXPECT_EQ(header.errorPos, ~0u);
    MemFree(block);
}

// The text-services records become the same records as on the other path.
TEST(OsTsfRecordTest, ServiceRecordsTranslate) {
    // Needed for the state record that follows, which is dropped without the focus.
    CtfSetFocused(true);
    CtfPostMsg(nullptr, OS_MSG_IME_STATE, 1, 1, IME_LANG_JPN);
    // The block passes to the queue with the record, and the reading loop below frees it.
    CtfPost(nullptr, 0x8006, MemAlloc(8));
    CtfPost(nullptr, 0x8008, nullptr);
    CtfPost(nullptr, 0x8009, nullptr); // a reading record without its block
    CtfPost(nullptr, 0x800A, nullptr);
    CtfSetFocused(false);
    CtfPostMsg(nullptr, OS_MSG_IME_STATE, 1, 0, 0); // not focused: dropped
    CtfPost(nullptr, 0x8008, nullptr);              // other records still go
    CtfSetShuttingDown(true);
    CtfPost(nullptr, 0x8006, MemAlloc(8)); // shutting down: dropped, its block freed
    // The flag is shared by the whole process and would silence the records of later tests.
    CtfSetShuttingDown(false);
    // Seven posts made with the focus set or cleared leave five records: the reading record
    // without a block and the unfocused state record produce nothing.
    uint32_t want[] = {OS_MSG_IME_STATE, OS_MSG_IME_CANDIDATE_OPEN, OS_MSG_IME_CANDIDATE_CLOSE,
                       OS_MSG_IME_READING_CLOSE, OS_MSG_IME_CANDIDATE_CLOSE};
    for (uint32_t type : want) {
        OsMsg msg;
        ASSERT_TRUE(OsInputGetMsg(&msg));
        EXPECT_EQ(msg.type, type);
        if (type == OS_MSG_IME_STATE) {
            EXPECT_EQ(msg.x, 1);
            EXPECT_EQ(msg.value, 1u);
            EXPECT_EQ(msg.flags, IME_LANG_JPN);
            EXPECT_EQ(msg.data, nullptr);
        }
        // Only the candidate record was posted with a block, so only it may carry data.
        EXPECT_EQ(msg.data != nullptr, type == OS_MSG_IME_CANDIDATE_OPEN);
        MemFree(msg.data);
    }
    OsMsg msg;
    EXPECT_FALSE(OsInputGetMsg(&msg));
}

// Gives the input layer the first look at each message and falls back to the default procedure
// only for what it did not handle. WM_CLOSE ends here too, as the default would destroy the
// window, which the test does itself.
LRESULT CALLBACK TsfTestWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    int handled = OsInputPostWindowMessage(window, message, wParam, lParam);
    if (message == WM_CLOSE || handled)
        return 0;
    return DefWindowProcA(window, message, wParam, lParam);
}

// The real libraries: the layer comes up on whichever back end the system offers and
// goes down again, twice, with a working pump in between.
TEST(OsImeSmokeTest, RealLibrariesStartAndStop) {
    // The process id keeps the class name apart from that of another run at the same time.
    std::string name = "KvImeSmoke" + std::to_string(GetCurrentProcessId());
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = TsfTestWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name.c_str();
    RegisterClassA(&windowClass);
    // The second round shows that shutting down leaves a state from which the layer can start
    // again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Comes before the window exists; attaching and enabling follow once there is a handle.
        ImeInit();
        HWND window = CreateWindowExA(0, name.c_str(), "ime", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100,
                                      nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_TRUE(window);
        ImeAttachWindow(window);
        ImeEnable(window);
        // The count of 4 includes the terminator.
        ImeSetText(u"abc", 4);
        ImeSetSelection(1, 0, 2);
        ImeSetCaretRect(1, 2, 3, 4);
        ImeOnDisplayModeChange(true);
        ImeCancelCandidates(window, 0);
        ImeCancelComposition(window);
        SetFocus(window);
        // Puts at least one message in the queue for the pump below.
        PostMessageA(window, WM_USER + 7, 0, 0);
        int quit = 0;
        // Ends when the pump finds nothing more, or after 50 messages, so a steady stream cannot
        // hang the test.
        for (int i = 0; i < 50 && OsInputPumpMessage(&quit); ++i) {
        }
        EXPECT_EQ(quit, 0);
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            MemFree(msg.data);
        // Input is disabled while the window still exists, but the shutdown gets the handle after
        // the window is destroyed and has to cope with that.
        ImeDisable(window);
        DestroyWindow(window);
        ImeShutdown(window);
        // Emptied again, as destroying the window and shutting down may have queued more records
        // with blocks.
        while (OsInputGetMsg(&msg))
            MemFree(msg.data);
        EXPECT_FALSE(ImeServicesActive());
        EXPECT_FALSE(CtfTestStarted());
    }
    // The text services alone, if the system has them.
    if (CtfInit()) {
        EXPECT_TRUE(CtfTestStarted());
        CtfShutdown();
    }
    // Holds on both paths: after a shutdown, and after a CtfInit that failed, which must leave
    // nothing started.
    EXPECT_FALSE(CtfTestStarted());
}

} // namespace
