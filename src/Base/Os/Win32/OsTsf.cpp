// The text services around the text store: start-up and shut-down of the framework's
// managers, the UI-element sink that turns candidate lists and reading strings into
// records, the open/close compartments, the profile activation and the display
// attributes read after each edit.
#include "Base/Os/Win32/OsTsf.h"

#include "Base/Os/OsInput.h"
#include "Base/Os/Win32/OsInputIme.h"
#include "Base/Os/Win32/OsTsfCandidates.h"
#include "Base/Os/Win32/OsTsfStore.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"

namespace {

// {91656349-4BA9-4143-A1AE-7FBC20B631BC}: the Korean input method's conversion state.
constexpr GUID s_tsfKoreanMode = {
    0x91656349, 0x4ba9, 0x4143, {0xa1, 0xae, 0x7f, 0xbc, 0x20, 0xb6, 0x31, 0xbc}};
// {414AC301-8D95-43C8-99D0-3F25E4076945}: a Simplified Chinese list without numbers.
constexpr GUID s_tsfUnnumberedList = {
    0x414ac301, 0x8d95, 0x43c8, {0x99, 0xd0, 0x3f, 0x25, 0xe4, 0x07, 0x69, 0x45}};
// {037B2C25-480C-4D7F-B027-D6CA6B69788A}
constexpr GUID s_tsfNoLayoutProfile = {
    0x037b2c25, 0x480c, 0x4d7f, {0xb0, 0x27, 0xd6, 0xca, 0x6b, 0x69, 0x78, 0x8a}};

// Nulling the pointer makes a second release a no-op, and a null one is accepted, so CtfShutdown
// can run over a record that was only partly filled.
template <class T> void TsfRelease(T*& object) {
    if (object)
        object->Release();
    object = nullptr;
}

// A small COM object with one sink interface.
template <class Sink> class TsfSinkBase : public Sink {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        // Only IUnknown and the sink's own interface are answered. The pointer handed out carries
        // its own reference, which the asker releases.
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, __uuidof(Sink)))
            return E_NOINTERFACE;
        *object = static_cast<Sink*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG refs = --m_refs;
        if (!refs)
            delete this;
        return ULONG(refs);
    }

protected:
    virtual ~TsfSinkBase() = default;
    // Starts at 1 for the creator: s_tsf owns that reference and gives it up through TsfRelease,
    // while the framework adds its own on advising. The count is a plain integer, so it relies on
    // the calls arriving on one thread.
    LONG m_refs = 1;
};

class TsfUiSink final : public TsfSinkBase<ITfUIElementSink> {
public:
    HRESULT STDMETHODCALLTYPE BeginUIElement(DWORD id, BOOL* show) override;
    HRESULT STDMETHODCALLTYPE UpdateUIElement(DWORD id) override;
    HRESULT STDMETHODCALLTYPE EndUIElement(DWORD id) override;
};

class TsfProfileSink final : public TsfSinkBase<ITfInputProcessorProfileActivationSink> {
public:
    HRESULT STDMETHODCALLTYPE OnActivated(DWORD type, LANGID language, REFCLSID, REFGUID category,
                                          REFGUID profile, HKL, DWORD flags) override;
};

class TsfEditSink final : public TsfSinkBase<ITfTextEditSink> {
public:
    HRESULT STDMETHODCALLTYPE OnEndEdit(ITfContext* context, TfEditCookie cookie,
                                        ITfEditRecord*) override;
};

class TsfCompartmentSink final : public TsfSinkBase<ITfCompartmentEventSink> {
public:
    HRESULT STDMETHODCALLTYPE OnChange(REFGUID guid) override;
};

// Owns one reference to the compartment. The cookie is TF_INVALID_COOKIE when advising failed, and
// TsfUnadvise then skips the entry while the reference is still released.
struct TsfWatch {
    GUID guid;
    ITfCompartment* compartment;
    DWORD cookie;
};

// The one record behind all the functions here. The interface pointers are owned references, and a
// null one means that step of CtfInit or CtfAttach has not succeeded, which is why the entry
// points test them before use.
struct TsfModule {
    bool started;
    bool comInitialized;
    bool nativeUi;
    bool active;
    HWND window;
    ITfThreadMgrEx* threadMgr;
    ITfCategoryMgr* categoryMgr;
    ITfKeystrokeMgr* keystrokeMgr;
    ITfMessagePump* messagePump;
    ITfDisplayAttributeMgr* displayMgr;
    ITfDocumentMgr* emptyDoc;
    ITfDocumentMgr* textDoc;
    ITfInputProcessorProfiles* profiles;
    TsfUiSink* uiSink;
    DWORD uiCookie;
    TsfProfileSink* profileSink;
    DWORD profileCookie;
    CtfTextStore* store;
    ITfContext* context;
    TfEditCookie editCookie;
    TfClientId clientId;
    TsfEditSink* editSink;
    DWORD editCookieSink;
    TsfCompartmentSink* compartmentSink;
    TsfWatch watches[2];
    uint32_t watchCount;
    // Candidate-list element state.
    DWORD candidateId;
    // Candidate lists begun and not yet ended. The closing record is posted only when this returns
    // to 0.
    uint32_t openCount;
    bool shown;
    // Decided in BeginUIElement and reused by each update of the list.
    uint32_t numbered;
    bool readingOpen;
    uint32_t layoutFlag;
    uint32_t language; // LANGID of the active profile
};

TsfModule s_tsf;

// Gives the caller a reference to release, or null when the object is null or has no ITfSource.
ITfSource* TsfSourceOf(IUnknown* object) {
    ITfSource* source = nullptr;
    if (!object || FAILED(object->QueryInterface(IID_ITfSource, reinterpret_cast<void**>(&source))))
        return nullptr;
    return source;
}

bool TsfAdvise(IUnknown* object, REFIID iid, IUnknown* sink, DWORD* cookie) {
    ITfSource* source = TsfSourceOf(object);
    if (!source)
        return false;
    bool done = SUCCEEDED(source->AdviseSink(iid, sink, cookie));
    source->Release();
    return done;
}

// Takes a null object or an invalid cookie without harm. The cookie is invalidated afterwards even
// when no source was found, so a repeated call does nothing.
void TsfUnadvise(IUnknown* object, DWORD* cookie) {
    if (*cookie == TF_INVALID_COOKIE)
        return;
    if (ITfSource* source = TsfSourceOf(object)) {
        source->UnadviseSink(*cookie);
        source->Release();
    }
    *cookie = TF_INVALID_COOKIE;
}

void TsfUnwatch() {
    for (uint32_t i = 0; i < s_tsf.watchCount; ++i) {
        // The sink must be unadvised while the compartment is still held; releasing first would
        // leave no object to unadvise from.
        TsfUnadvise(s_tsf.watches[i].compartment, &s_tsf.watches[i].cookie);
        TsfRelease(s_tsf.watches[i].compartment);
    }
    s_tsf.watchCount = 0;
}

// Looks in the global compartments, not those of the thread or a document. The caller owns the
// returned reference.
ITfCompartment* TsfCompartment(REFGUID guid) {
    ITfCompartmentMgr* manager = nullptr;
    ITfCompartment* compartment = nullptr;
    if (s_tsf.threadMgr && SUCCEEDED(s_tsf.threadMgr->GetGlobalCompartment(&manager))) {
        if (FAILED(manager->GetCompartment(guid, &compartment)))
            compartment = nullptr;
        manager->Release();
    }
    return compartment;
}

void TsfWatchCompartments() {
    // Runs at attach and again on profile activation. Dropping the old entries first keeps the
    // count within the two slots and avoids advising the sink twice.
    TsfUnwatch();
    // A profile can be activated before CtfAttach has created the sink; the watching then starts
    // at attach.
    if (!s_tsf.compartmentSink)
        return;
    const GUID* guids[2] = {&GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, &s_tsfKoreanMode};
    for (const GUID* guid : guids) {
        ITfCompartment* compartment = TsfCompartment(*guid);
        if (!compartment)
            continue;
        // The reference from TsfCompartment moves into the slot and is released by TsfUnwatch, so
        // it is not released here.
        TsfWatch& watch = s_tsf.watches[s_tsf.watchCount++];
        watch = {*guid, compartment, TF_INVALID_COOKIE};
        if (!TsfAdvise(compartment, IID_ITfCompartmentEventSink, s_tsf.compartmentSink,
                       &watch.cookie))
            watch.cookie = TF_INVALID_COOKIE;
    }
}

// The compartment's number; false when it holds none.
bool TsfCompartmentValue(REFGUID guid, LONG* value) {
    ITfCompartment* compartment = TsfCompartment(guid);
    if (!compartment)
        return false;
    VARIANT var;
    VariantInit(&var);
    // GetValue can succeed with an empty variant when nothing was ever stored, so success alone
    // does not mean that lVal holds a number.
    bool got = SUCCEEDED(compartment->GetValue(&var)) && var.vt == VT_I4;
    *value = got ? var.lVal : 0;
    compartment->Release();
    return got;
}

// Asks the profiles first and falls back on the language noted at the last activation, which is 0
// after a plain keyboard layout.
uint32_t TsfCurrentLanguage() {
    LANGID language = 0;
    if (s_tsf.profiles && SUCCEEDED(s_tsf.profiles->GetCurrentLanguage(&language)))
        return language;
    return s_tsf.language;
}

void CtfPostState(bool open, uint32_t language) {
    CtfPostMsg(s_tsf.window, OS_MSG_IME_STATE, 1, open, ImeLanguageOf(language));
}

// A compartment without a number (never set) counts as closed.
void CtfRefreshState(uint32_t language) {
    LONG value = 0;
    bool open;
    // The low ten bits of a LANGID are the primary language: 0x0412 & 0x3FF is 0x12, Korean.
    // Korean counts as open only at exactly 1, other languages at any nonzero number, so a value
    // of 2 is closed for the first and open for the others.
    if ((language & 0x3FF) == LANG_KOREAN)
        open = TsfCompartmentValue(s_tsfKoreanMode, &value) && value == 1;
    else
        open = TsfCompartmentValue(GUID_COMPARTMENT_KEYBOARD_OPENCLOSE, &value) && value != 0;
    CtfPostState(open, language);
}

void CtfOnCompartmentChange(REFGUID guid) {
    uint32_t language = TsfCurrentLanguage();
    // With Korean active the open/close compartment does not decide the state, so its changes are
    // dropped. With other languages a change to either compartment leads to a fresh read of
    // open/close.
    if ((language & 0x3FF) == LANG_KOREAN && !IsEqualGUID(guid, s_tsfKoreanMode))
        return;
    CtfRefreshState(language);
}

HRESULT TsfCompartmentSink::OnChange(REFGUID guid) {
    CtfOnCompartmentChange(guid);
    return S_OK;
}

HRESULT TsfProfileSink::OnActivated(DWORD type, LANGID language, REFCLSID, REFGUID category,
                                    REFGUID profile, HKL, DWORD flags) {
    // A switch reports the profile being left as well as the one being entered; only the latter,
    // and only for keyboards, matters here.
    if (!(flags & TF_IPSINK_FLAG_ACTIVE) || !IsEqualGUID(category, GUID_TFCAT_TIP_KEYBOARD))
        return S_OK;
    // A plain keyboard layout has no text service behind it. Language 0 is not Korean, so the
    // state is then read from the open/close compartment.
    if (type != TF_PROFILETYPE_INPUTPROCESSOR) {
        s_tsf.language = 0;
        CtfRefreshState(0);
        return S_OK;
    }
    // Stored before the watches are renewed, because TsfCurrentLanguage falls back on it when a
    // compartment change comes in.
    s_tsf.language = language;
    CtfRefreshState(language);
    // The flag goes into the candidate blocks built later in UpdateUIElement; a list already
    // posted keeps the old value until its next update.
    s_tsf.layoutFlag = IsEqualGUID(profile, s_tsfNoLayoutProfile) ? 0 : 1;
    TsfWatchCompartments();
    return S_OK;
}

// Reads the display attributes of the context into the store's classes.
void CtfOnEndEdit(ITfContext* context, TfEditCookie cookie) {
    CtfTextStore* store = s_tsf.store;
    if (!store)
        return;
    ITfProperty* property = nullptr;
    IEnumTfRanges* ranges = nullptr;
    if (SUCCEEDED(context->GetProperty(GUID_PROP_ATTRIBUTE, &property)) &&
        SUCCEEDED(property->EnumRanges(cookie, &ranges, nullptr))) {
        ITfRange* range = nullptr;
        while (ranges->Next(1, &range, nullptr) == S_OK) {
            VARIANT var;
            VariantInit(&var);
            GUID guid;
            ITfDisplayAttributeInfo* info = nullptr;
            TF_DISPLAYATTRIBUTE attribute;
            ITfRangeACP* acp = nullptr;
            LONG start, length;
            // The value is an atom that leads to a GUID, then to the attribute info and the
            // attribute itself. The tests short-circuit, so attribute, start and length are read
            // only once each step has filled them. A range without an attribute has an empty
            // variant and drops out at the first test.
            if (SUCCEEDED(property->GetValue(cookie, range, &var)) && var.vt == VT_I4 &&
                s_tsf.categoryMgr && s_tsf.displayMgr &&
                SUCCEEDED(s_tsf.categoryMgr->GetGUID(TfGuidAtom(var.lVal), &guid)) &&
                SUCCEEDED(s_tsf.displayMgr->GetDisplayAttributeInfo(guid, &info, nullptr)) &&
                SUCCEEDED(info->GetAttributeInfo(&attribute)) &&
                SUCCEEDED(range->QueryInterface(IID_ITfRangeACP, reinterpret_cast<void**>(&acp))) &&
                SUCCEEDED(acp->GetExtent(&start, &length))) {
                // Values 0 to 5 pass through unchanged; others, such as -1, become IME_ATTR_OTHER.
                int value = attribute.bAttr;
                store->SetAttributeClass(start, length,
                                         value >= 0 && value <= 5 ? uint32_t(value) : IME_ATTR_OTHER);
            }
            // Both pointers are still null when the chain above stopped early, which TsfRelease
            // accepts.
            TsfRelease(acp);
            TsfRelease(info);
            range->Release();
        }
    }
    TsfRelease(ranges);
    TsfRelease(property);
    // Done after the loop so that the composition goes out with the classes just set, and also
    // when the attributes could not be read.
    store->PostComposition();
}

HRESULT TsfEditSink::OnEndEdit(ITfContext* context, TfEditCookie cookie, ITfEditRecord*) {
    if (context)
        CtfOnEndEdit(context, cookie);
    return S_OK;
}

// The caller owns the returned reference. An id the manager does not know gives null, and the sink
// methods then do nothing.
ITfUIElement* TsfElement(DWORD id) {
    ITfUIElementMgr* manager = nullptr;
    ITfUIElement* element = nullptr;
    if (s_tsf.threadMgr &&
        SUCCEEDED(s_tsf.threadMgr->QueryInterface(IID_ITfUIElementMgr,
                                                  reinterpret_cast<void**>(&manager)))) {
        if (FAILED(manager->GetUIElement(id, &element)))
            element = nullptr;
        manager->Release();
    }
    return element;
}

// Serves as a type test: null means the element is of another kind. On success the result has a
// reference of its own, so the caller releases both it and the element.
template <class T> T* TsfElementAs(ITfUIElement* element, REFIID iid) {
    T* typed = nullptr;
    if (!element || FAILED(element->QueryInterface(iid, reinterpret_cast<void**>(&typed))))
        return nullptr;
    return typed;
}

HRESULT TsfUiSink::BeginUIElement(DWORD id, BOOL* show) {
    if (!show)
        return S_OK;
    *show = TRUE;
    // With the native interface on, TRUE stands and the input method draws its own windows.
    // Otherwise only candidate lists and reading strings are taken over below; other elements
    // still show themselves.
    if (s_tsf.nativeUi)
        return S_OK;
    ITfUIElement* element = TsfElement(id);
    if (auto* list = TsfElementAs<ICtfCandidateListElement>(element, CTF_IID_CANDIDATE_LIST_ELEMENT)) {
        *show = FALSE;
        // Remembered because the cancel and select calls arrive later from outside with no id of
        // their own.
        s_tsf.candidateId = id;
        s_tsf.openCount += 1;
        GUID guid = {};
        list->GetGUID(&guid);
        s_tsf.numbered = CtfNumberedFor(TsfCurrentLanguage(), IsEqualGUID(guid, s_tsfUnnumberedList));
        list->Release();
    } else if (auto* reading = TsfElementAs<ICtfReadingElement>(element, CTF_IID_READING_ELEMENT)) {
        *show = FALSE;
        reading->Release();
    }
    TsfRelease(element);
    return S_OK;
}

HRESULT TsfUiSink::UpdateUIElement(DWORD id) {
    if (s_tsf.nativeUi)
        return S_OK;
    ITfUIElement* element = TsfElement(id);
    if (auto* list = TsfElementAs<ICtfCandidateListElement>(element, CTF_IID_CANDIDATE_LIST_ELEMENT)) {
        DWORD flags = 0;
        list->GetUpdatedFlags(&flags);
        // The pages are redone only when the strings have changed, and before the block is built
        // so that the block reflects them.
        if (flags & CTF_CLUIE_STRING)
            CtfRepage(list);
        // The first block after the list opens goes out as 0x8006 and later ones as 0x8007, since
        // shown is set only afterwards. No block means no message.
        if (void* block = CtfBuildCandidateBlock(list, s_tsf.numbered, s_tsf.layoutFlag))
            CtfPost(s_tsf.window, s_tsf.shown ? 0x8007 : 0x8006, block);
        s_tsf.shown = true;
        list->Release();
    } else if (auto* reading = TsfElementAs<ICtfReadingElement>(element, CTF_IID_READING_ELEMENT)) {
        s_tsf.readingOpen = true;
        if (void* block = CtfBuildReadingBlock(reading))
            CtfPost(s_tsf.window, 0x8009, block);
        reading->Release();
    }
    TsfRelease(element);
    return S_OK;
}

HRESULT TsfUiSink::EndUIElement(DWORD id) {
    if (s_tsf.nativeUi)
        return S_OK;
    ITfUIElement* element = TsfElement(id);
    if (auto* list = TsfElementAs<ICtfCandidateListElement>(element, CTF_IID_CANDIDATE_LIST_ELEMENT)) {
        // With two lists open, the first end takes the count from 2 to 1 and posts nothing; the
        // second reaches 0 and posts 0x8008. The test for nonzero keeps an end without a counted
        // begin from wrapping the count.
        if (s_tsf.openCount && !--s_tsf.openCount) {
            s_tsf.shown = false;
            CtfPost(s_tsf.window, 0x8008, nullptr);
        }
        list->Release();
    } else if (auto* reading = TsfElementAs<ICtfReadingElement>(element, CTF_IID_READING_ELEMENT)) {
        s_tsf.readingOpen = false;
        CtfPost(s_tsf.window, 0x800A, nullptr);
        reading->Release();
    }
    TsfRelease(element);
    return S_OK;
}

ICtfCandidateListBehavior* TsfCandidateBehavior() {
    // An id of 0 means no list has begun. The id is kept after a list ends, so it is the manager's
    // lookup that decides whether there is still an element to act on.
    ITfUIElement* element = s_tsf.candidateId ? TsfElement(s_tsf.candidateId) : nullptr;
    auto* behavior =
        TsfElementAs<ICtfCandidateListBehavior>(element, CTF_IID_CANDIDATE_LIST_BEHAVIOR);
    TsfRelease(element);
    return behavior;
}

void TsfTerminateComposition() {
    if (!s_tsf.store || !s_tsf.context)
        return;
    s_tsf.store->ClearComposing();
    ITfContextOwnerCompositionServices* services = nullptr;
    if (SUCCEEDED(s_tsf.context->QueryInterface(IID_ITfContextOwnerCompositionServices,
                                                reinterpret_cast<void**>(&services)))) {
        // Null ends every composition in the context rather than a particular one.
        services->TerminateComposition(nullptr);
        services->Release();
    }
}

// On failure the pointer is left null, so CtfShutdown skips whatever was not created.
template <class T> bool TsfCreate(REFCLSID clsid, REFIID iid, T** object) {
    *object = nullptr;
    if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid,
                                reinterpret_cast<void**>(object)))) {
        *object = nullptr;
        return false;
    }
    return true;
}

template <class T> bool TsfQuery(IUnknown* from, REFIID iid, T** object) {
    *object = nullptr;
    if (!from || FAILED(from->QueryInterface(iid, reinterpret_cast<void**>(object)))) {
        *object = nullptr;
        return false;
    }
    return true;
}

} // namespace

bool CtfInit() {
    if (s_tsf.started)
        return true;
    // The zeroed record would make cookie 0 look like a live one; TsfUnadvise skips only
    // TF_INVALID_COOKIE.
    s_tsf.uiCookie = s_tsf.profileCookie = s_tsf.editCookieSink = TF_INVALID_COOKIE;
    s_tsf.layoutFlag = 1;
    HRESULT com = CoInitialize(nullptr);
    // S_FALSE, meaning COM was already initialized on this thread, also counts as success and must
    // be balanced by CoUninitialize. A thread already in the other apartment model fails here and
    // must not be balanced.
    s_tsf.comInitialized = SUCCEEDED(com);
    CtfSetShuttingDown(false);
    // The chain stops at the first failure. The thread manager must come before the two queries
    // and the two documents, which are all obtained from it.
    bool ok = s_tsf.comInitialized &&
              TsfCreate(CLSID_TF_ThreadMgr, IID_ITfThreadMgrEx, &s_tsf.threadMgr) &&
              TsfCreate(CLSID_TF_CategoryMgr, IID_ITfCategoryMgr, &s_tsf.categoryMgr) &&
              TsfQuery(s_tsf.threadMgr, IID_ITfKeystrokeMgr, &s_tsf.keystrokeMgr) &&
              TsfQuery(s_tsf.threadMgr, IID_ITfMessagePump, &s_tsf.messagePump) &&
              TsfCreate(CLSID_TF_DisplayAttributeMgr, IID_ITfDisplayAttributeMgr,
                        &s_tsf.displayMgr) &&
              SUCCEEDED(s_tsf.threadMgr->CreateDocumentMgr(&s_tsf.emptyDoc)) &&
              SUCCEEDED(s_tsf.threadMgr->CreateDocumentMgr(&s_tsf.textDoc));
    if (ok) {
        s_tsf.uiSink = new TsfUiSink;
        ok = TsfAdvise(s_tsf.threadMgr, IID_ITfUIElementSink, s_tsf.uiSink, &s_tsf.uiCookie);
    }
    if (ok) {
        ok = TsfCreate(CLSID_TF_InputProcessorProfiles, IID_ITfInputProcessorProfiles,
                       &s_tsf.profiles);
    }
    if (ok) {
        s_tsf.profileSink = new TsfProfileSink;
        ok = TsfAdvise(s_tsf.threadMgr, IID_ITfInputProcessorProfileActivationSink,
                       s_tsf.profileSink, &s_tsf.profileCookie);
    }
    // Set even when a step failed, because CtfShutdown returns at once while this is false and the
    // pieces already created would never be released.
    s_tsf.started = true;
    if (!ok) {
        CtfShutdown();
        return false;
    }
    return true;
}

// Needs a successful CtfInit and may run once until CtfShutdown, since the store, context and
// sinks would otherwise be overwritten while still owned.
void CtfAttach(HWND window) {
    if (!s_tsf.started || !s_tsf.threadMgr)
        return;
    ASSERT_MSG(!s_tsf.context, "!m_pic");
    s_tsf.window = window;
    // Activation yields the client id that CreateContext needs. The flag limits it to text
    // services that can leave the drawing of their interface to the application.
    if (FAILED(s_tsf.threadMgr->ActivateEx(&s_tsf.clientId, TF_TMAE_UIELEMENTENABLEDONLY)))
        return;
    TfGuidAtom nullAtom = 0;
    if (s_tsf.categoryMgr)
        s_tsf.categoryMgr->RegisterGUID(GUID_NULL, &nullAtom);
    // Created before the context because CreateContext takes it as the text store. It stays in
    // s_tsf even if that call fails, and CtfShutdown releases it.
    s_tsf.store = new CtfTextStore(window, int32_t(nullAtom));
    if (FAILED(s_tsf.textDoc->CreateContext(s_tsf.clientId, 0,
                                            static_cast<ITextStoreACP*>(s_tsf.store),
                                            &s_tsf.context, &s_tsf.editCookie))) {
        s_tsf.context = nullptr;
        return;
    }
    // Until it is pushed, the context is not part of the document, and focusing textDoc in
    // CtfActivate would give the text services nothing to edit.
    s_tsf.textDoc->Push(s_tsf.context);
    s_tsf.editSink = new TsfEditSink;
    TsfAdvise(s_tsf.context, IID_ITfTextEditSink, s_tsf.editSink, &s_tsf.editCookieSink);
    // Must exist before the next call, which returns without watching anything when there is no
    // sink.
    s_tsf.compartmentSink = new TsfCompartmentSink;
    TsfWatchCompartments();
}

void CtfShutdown() {
    if (!s_tsf.started)
        return;
    // Raised for the whole teardown, because releasing and popping can call back into the objects
    // being taken down.
    CtfSetShuttingDown(true);
    TsfUnwatch();
    TsfRelease(s_tsf.compartmentSink);
    // Sinks are unadvised while the context and the thread manager still exist; the cookies mean
    // nothing without them.
    TsfUnadvise(s_tsf.context, &s_tsf.editCookieSink);
    TsfRelease(s_tsf.editSink);
    TsfUnadvise(s_tsf.threadMgr, &s_tsf.profileCookie);
    TsfRelease(s_tsf.profileSink);
    TsfUnadvise(s_tsf.threadMgr, &s_tsf.uiCookie);
    TsfRelease(s_tsf.uiSink);
    if (s_tsf.textDoc && s_tsf.context)
        s_tsf.textDoc->Pop(TF_POPF_ALL);
    TsfRelease(s_tsf.context);
    TsfRelease(s_tsf.store);
    TsfRelease(s_tsf.textDoc);
    TsfRelease(s_tsf.emptyDoc);
    TsfRelease(s_tsf.profiles);
    TsfRelease(s_tsf.displayMgr);
    TsfRelease(s_tsf.messagePump);
    TsfRelease(s_tsf.keystrokeMgr);
    TsfRelease(s_tsf.categoryMgr);
    if (s_tsf.threadMgr)
        s_tsf.threadMgr->Deactivate();
    TsfRelease(s_tsf.threadMgr);
    // Comes after the last release, since COM objects must not be used once the library is closed,
    // and only when CoInitialize succeeded.
    if (s_tsf.comInitialized)
        CoUninitialize();
    // Clears everything, including the window and the native interface setting, so a later CtfInit
    // starts from the beginning.
    s_tsf = TsfModule{};
    CtfSetShuttingDown(false);
}

void CtfActivate() {
    if (!s_tsf.threadMgr || !s_tsf.textDoc)
        return;
    // Focus on the document holding the store sends text input there. The state is posted
    // afterwards so the window learns the current one without waiting for a change.
    s_tsf.threadMgr->SetFocus(s_tsf.textDoc);
    s_tsf.active = true;
    CtfRefreshState(TsfCurrentLanguage());
}

void CtfDeactivate() {
    if (!s_tsf.threadMgr || !s_tsf.emptyDoc)
        return;
    // No context is ever pushed onto emptyDoc, so while it has the focus the text services have
    // nothing to type into.
    s_tsf.threadMgr->SetFocus(s_tsf.emptyDoc);
    s_tsf.active = false;
    CtfRefreshState(TsfCurrentLanguage());
}

void CtfSetNativeUi(bool on) {
    // Read at the start of each element callback, so it takes effect from the next one.
    s_tsf.nativeUi = on;
}

void CtfSetText(const char16_t* text, uint32_t count) {
    // Before CtfAttach there is no store and the text is dropped, not kept for later; the
    // selection and caret calls below behave the same.
    if (s_tsf.store)
        s_tsf.store->EditSetText(text, count);
}

void CtfSetSelection(uint32_t caret, uint32_t a, uint32_t b) {
    if (s_tsf.store)
        s_tsf.store->EditSetSelection(caret, a, b);
}

void CtfSetCaretRect(int left, int top, int right, int bottom) {
    if (s_tsf.store)
        s_tsf.store->EditSetCaretRect(left, top, right, bottom);
}

void CtfCancelCandidates() {
    if (ICtfCandidateListBehavior* behavior = TsfCandidateBehavior()) {
        behavior->Abort();
        behavior->Release();
    }
}

void CtfSelectCandidate(uint32_t index) {
    if (ICtfCandidateListBehavior* behavior = TsfCandidateBehavior()) {
        // The index is handed on unchecked, and without an open list the call does nothing.
        behavior->SetSelection(index);
        behavior->Release();
    }
}

void CtfCancelComposition() {
    TsfTerminateComposition();
}

void CtfCompleteComposition() {
    // Takes the same steps as CtfCancelComposition: the composing state is cleared and the
    // context's compositions are ended.
    TsfTerminateComposition();
}

bool CtfPeekMessage(MSG* msg) {
    BOOL result = FALSE;
    if (!s_tsf.messagePump)
        return PeekMessageA(msg, nullptr, 0, 0, PM_NOREMOVE) != 0;
    // PM_NOREMOVE leaves the message in the queue, so CtfGetMessage has to follow to take it out.
    // A failing pump reads as no message.
    if (FAILED(s_tsf.messagePump->PeekMessageA(msg, nullptr, 0, 0, PM_NOREMOVE, &result)))
        return false;
    return result != 0;
}

// Returns BOOL rather than bool because GetMessage has three answers: 0 for WM_QUIT, -1 for an
// error and other values for a message. Without a pump, or when it fails, the plain call is used
// and may block.
BOOL CtfGetMessage(MSG* msg) {
    BOOL result = FALSE;
    if (!s_tsf.messagePump || FAILED(s_tsf.messagePump->GetMessageA(msg, nullptr, 0, 0, &result)))
        return GetMessageA(msg, nullptr, 0, 0);
    return result;
}

bool CtfEatKey(const MSG* msg) {
    if (!s_tsf.keystrokeMgr)
        return false;
    BOOL eaten = FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The test asks whether a text service wants the key, and only then is it delivered.
        // KeyDown writes eaten again, so the final answer is that of the delivery, not of the
        // test.
        if (SUCCEEDED(s_tsf.keystrokeMgr->TestKeyDown(msg->wParam, msg->lParam, &eaten)) && eaten)
            s_tsf.keystrokeMgr->KeyDown(msg->wParam, msg->lParam, &eaten);
    } else if (msg->message == WM_KEYUP) {
        if (SUCCEEDED(s_tsf.keystrokeMgr->TestKeyUp(msg->wParam, msg->lParam, &eaten)) && eaten)
            s_tsf.keystrokeMgr->KeyUp(msg->wParam, msg->lParam, &eaten);
    }
    // Stays false for messages other than WM_KEYDOWN and WM_KEYUP, including the system key ones.
    return eaten != 0;
}

bool CtfTestStarted() {
    return s_tsf.started && s_tsf.threadMgr;
}

bool CtfTestAttached() {
    // The context is set only once CreateContext has succeeded, so a failed attach reads as not
    // attached.
    return s_tsf.context != nullptr;
}
