// The DirectSound device, on Wine's DirectSound (its output a null ALSA device set up by
// the Wine wrapper) and on a fake card that has what Wine lacks: hardware buffers, EAX
// property sets and the driver's failures. Nobody listens: the checks read PCM back.
#if defined(_WIN32)

#include "Engine/Sound/Ds/DsDev.h"
#include "Engine/Sound/SndThread.h"
#include "SndTestFixture.h"
#include "support/LogCapture.h"

#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// ---- The fake card ----

struct DsFakeCard {
    // Refusals and answers.
    bool refuseLongDesc = false;
    // Refuses a primary buffer that asks for 3-D control, which leaves the device without a
    // listener.
    bool refuse3dPrimary = false;
    // Only DSSCL_PRIORITY is refused; a lower cooperative level still succeeds.
    bool refusePriority = false;
    DWORD speakerConfig = DSSPEAKER_STEREO;
    // A capacity, compared with liveHardware3d at each creation. At 0, a request for a hardware
    // 3-D buffer answers DSERR_OUTOFMEMORY.
    uint32_t hardware3d = 0; // hardware voices
    uint32_t hardware2d = 0;
    bool propertySet = false;                   // hardware 3-D buffers give IKsPropertySet
    std::vector<std::pair<GUID, ULONG>> supported; // property sets answering get and set
    // Consulted only for buffers without DSBCAPS_LOCHARDWARE; hardware requests fail through the
    // capacities above.
    HRESULT createResult = DS_OK;               // of secondary buffers
    HRESULT duplicateResult = DS_OK;
    HRESULT playResult = DS_OK;
    HRESULT statusResult = DS_OK;
    uint32_t lostLocks = 0; // the next locks answer DSERR_BUFFERLOST
    bool refuseSet = false;
    // Makes the listener's commit raise a structured exception instead of returning a failure
    // code.
    bool commitRaises = false;
    // What happened.
    std::vector<std::string> calls;
    // Runs parallel to setIds: entry i here was written to the property set named by entry i
    // there. Refused writes appear in neither.
    std::vector<std::vector<unsigned char>> sets; // property records written
    std::vector<GUID> setIds;
    uint32_t liveBuffers = 0;
    uint32_t liveHardware3d = 0;
    uint32_t liveHardware2d = 0;
    // Counts the fake COM objects of every kind, from constructor to destructor. It has to be back
    // at 0 after the device shuts down, which is how a missing Release is found.
    uint32_t liveObjects = 0;
    uint32_t restores = 0;
};
// The creation callback has no user pointer, so the fakes reach the running test's card through
// this global. Their constructors and destructors write to it, so it must be set before the first
// object exists and stay set until the last one is gone.
DsFakeCard* s_card;

// Text beyond 255 characters is cut off, since vsnprintf keeps room for the terminator. The logged
// calls and the expected strings pass through the same function, so sizes that depend on the
// platform match on both sides.
std::string DsFmt(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    return text;
}

void DsCall(const std::string& call) {
    s_card->calls.push_back(call);
}

// The reference counting shared by the fakes. The destructor is virtual because Release deletes
// through this base, and DsFakeBuffer's own destructor must run to give its hardware voice back.
template <class I> class DsFakeUnknown : public I {
public:
    DsFakeUnknown() { ++s_card->liveObjects; }
    virtual ~DsFakeUnknown() { --s_card->liveObjects; }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The count is kept in a local because m_refs no longer exists once the object has deleted
        // itself.
        ULONG left = --m_refs;
        if (!left)
            delete this;
        return left;
    }

private:
    // A new object starts with its creator's reference, so a QueryInterface that returns a new
    // object needs no AddRef, while one that returns the same object does.
    ULONG m_refs = 1;
};

// An object of its own with its own count; it holds no reference to the buffer it was queried
// from. The device has to release both, or liveObjects stays above 0.
class DsFakeProps : public DsFakeUnknown<IKsPropertySet> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE Get(REFGUID, ULONG, void*, ULONG, void*, ULONG, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Set(REFGUID set, ULONG id, void*, ULONG, void* data,
                                  ULONG bytes) override {
        // A refused write returns before anything is recorded, so an empty sets list means that no
        // write got through.
        if (s_card->refuseSet)
            return E_FAIL;
        // The record is copied because the memory belongs to the caller and need not outlive the
        // call.
        const unsigned char* bytesPtr = static_cast<const unsigned char*>(data);
        s_card->sets.emplace_back(bytesPtr, bytesPtr + bytes);
        s_card->setIds.push_back(set);
        DsCall(DsFmt("Props.Set %lu %lu", id, bytes));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE QuerySupport(REFGUID set, ULONG id, ULONG* support) override {
        *support = 0;
        // Both the GUID and the property id have to match an entry. A set listed with another id
        // therefore counts as unsupported, which the EAX 4 case with a wrong id relies on.
        for (auto& [guid, property] : s_card->supported)
            if (IsEqualGUID(guid, set) && property == id)
                *support = KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET;
        return *support ? S_OK : E_NOTIMPL;
    }
};

// The setters that succeed log their arguments, the last being the apply mode: 1 is DS3D_DEFERRED,
// which holds the change back until CommitDeferredSettings. The other methods answer E_NOTIMPL and
// leave no log entry.
class DsFakeListener : public DsFakeUnknown<IDirectSound3DListener> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DLISTENER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDistanceFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDopplerFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetOrientation(D3DVECTOR*, D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRolloffFactor(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DLISTENER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDistanceFactor(D3DVALUE factor, DWORD apply) override {
        DsCall(DsFmt("Listener.SetDistanceFactor %g %lu", factor, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetDopplerFactor(D3DVALUE, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetOrientation(D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE ux,
                                             D3DVALUE uy, D3DVALUE uz, DWORD apply) override {
        DsCall(DsFmt("Listener.SetOrientation %g %g %g %g %g %g %lu", x, y, z, ux, uy, uz, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        DsCall(DsFmt("Listener.SetPosition %g %g %g %lu", x, y, z, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetRolloffFactor(D3DVALUE factor, DWORD apply) override {
        DsCall(DsFmt("Listener.SetRolloffFactor %g %lu", factor, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CommitDeferredSettings() override {
        DsCall("Listener.CommitDeferredSettings");
        // The call is logged before the exception, so the log shows the attempt. S_OK is reached
        // only when nothing is raised or a handler resumes execution here.
        if (s_card->commitRaises)
            RaiseException(0xE0005344, 0, 0, nullptr);
        return S_OK;
    }
};

// Logs distances and positions with their apply mode and stores none of them. It is separate from
// the sound buffer, so the device owns one more reference for a 3-D sound.
class DsFake3dBuffer : public DsFakeUnknown<IDirectSound3DBuffer> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetAllParameters(LPDS3DBUFFER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeAngles(LPDWORD, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOrientation(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetConeOutsideVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMaxDistance(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMinDistance(D3DVALUE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMode(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPosition(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetVelocity(D3DVECTOR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetAllParameters(LPCDS3DBUFFER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetConeAngles(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetConeOrientation(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetConeOutsideVolume(LONG, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetMaxDistance(D3DVALUE d, DWORD apply) override {
        DsCall(DsFmt("Buffer3d.SetMaxDistance %g %lu", d, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMinDistance(D3DVALUE d, DWORD apply) override {
        DsCall(DsFmt("Buffer3d.SetMinDistance %g %lu", d, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetMode(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetPosition(D3DVALUE x, D3DVALUE y, D3DVALUE z, DWORD apply) override {
        DsCall(DsFmt("Buffer3d.SetPosition %g %g %g %lu", x, y, z, apply));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVelocity(D3DVALUE, D3DVALUE, D3DVALUE, DWORD) override {
        return E_NOTIMPL;
    }
};

// A buffer backed by plain memory: Lock hands out pointers into m_data, so what the device writes
// can be read back exactly. Its creation flags decide which interfaces it offers and which of the
// card's voice counts it occupies while it lives.
class DsFakeBuffer : public DsFakeUnknown<IDirectSoundBuffer8> {
public:
    DsFakeBuffer(DWORD flags, DWORD bytes, const WAVEFORMATEX* format)
        : m_flags(flags), m_data(bytes) {
        // The format pointer may be null, as for a buffer described without one; the stored format
        // then stays zeroed.
        if (format)
            m_format = *format;
        ++s_card->liveBuffers;
        // The conditional picks the counter to raise. The destructor makes the same choice from
        // the same flags, so each hardware buffer gives back exactly the voice it took.
        if (flags & DSBCAPS_LOCHARDWARE)
            ++((flags & DSBCAPS_CTRL3D) ? s_card->liveHardware3d : s_card->liveHardware2d);
    }
    ~DsFakeBuffer() override {
        --s_card->liveBuffers;
        if (m_flags & DSBCAPS_LOCHARDWARE)
            --((m_flags & DSBCAPS_CTRL3D) ? s_card->liveHardware3d : s_card->liveHardware2d);
    }
    // The new buffer counts as live, and as a hardware voice if the source was one, but no
    // capacity is checked here. The PCM is cloned, whereas DirectSound's duplicates share one
    // memory block, so a write to one fake is not seen in the other.
    DsFakeBuffer* Copy() {
        DsFakeBuffer* copy = new DsFakeBuffer(m_flags, DWORD(m_data.size()), &m_format);
        copy->m_data = m_data;
        return copy;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        *out = nullptr;
        // Only this branch returns the same object and so has to add a reference. The others
        // create an object whose first reference goes to the caller: a listener from a 3-D
        // primary, a 3-D interface from a 3-D secondary, and a property set from a hardware 3-D
        // buffer when the card offers them.
        if (IsEqualGUID(id, IID_IDirectSoundBuffer8) || IsEqualGUID(id, IID_IDirectSoundBuffer)) {
            AddRef();
            *out = static_cast<IDirectSoundBuffer8*>(this);
        } else if (IsEqualGUID(id, IID_IDirectSound3DListener) &&
                   (m_flags & DSBCAPS_PRIMARYBUFFER) && (m_flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<IDirectSound3DListener*>(new DsFakeListener);
        } else if (IsEqualGUID(id, IID_IDirectSound3DBuffer) && (m_flags & DSBCAPS_CTRL3D) &&
                   !(m_flags & DSBCAPS_PRIMARYBUFFER)) {
            *out = static_cast<IDirectSound3DBuffer*>(new DsFake3dBuffer);
        } else if (IsEqualGUID(id, IID_IKsPropertySet) && s_card->propertySet &&
                   (m_flags & DSBCAPS_LOCHARDWARE) && (m_flags & DSBCAPS_CTRL3D)) {
            *out = static_cast<IKsPropertySet*>(new DsFakeProps);
        }
        return *out ? S_OK : E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSBCAPS caps) override {
        caps->dwFlags = m_flags;
        caps->dwBufferBytes = DWORD(m_data.size());
        return S_OK;
    }
    // The cursor stays at 0 even while playing, so tests of a moving position need Wine's
    // DirectSound.
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LPDWORD play, LPDWORD write) override {
        *play = 0;
        if (write)
            *write = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetFormat(LPWAVEFORMATEX format, DWORD bytes, LPDWORD) override {
        // Copies the smaller of the two sizes, so a caller with a short record is not overrun and
        // one with a longer record gets just the WAVEFORMATEX part.
        memcpy(format, &m_format, bytes < sizeof(m_format) ? bytes : sizeof(m_format));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetVolume(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPan(LPLONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrequency(LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetStatus(LPDWORD status) override {
        *status = m_playing ? DSBSTATUS_PLAYING : 0;
        // The status is filled in even when the result is a failure, so the device has to judge by
        // the HRESULT and not by the flags.
        return s_card->statusResult;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Lock(DWORD offset, DWORD bytes, void** data1, DWORD* bytes1,
                                   void** data2, DWORD* bytes2, DWORD) override {
        if (s_card->lostLocks) {
            // Each lost lock uses up one count, and Restore does not reset it. With lostLocks at
            // 2, the retry after a restore is lost as well.
            --s_card->lostLocks;
            return DSERR_BUFFERLOST;
        }
        DWORD size = DWORD(m_data.size());
        // The range wraps like a ring. In a 64-byte buffer, 32 bytes from offset 48 give 16 bytes
        // at the end and 16 at the start; 16 bytes from there fit, and the second region is null
        // with length 0. A caller that passes no second pointer gets just the part up to the end.
        DWORD first = bytes < size - offset ? bytes : size - offset;
        *data1 = m_data.data() + offset;
        *bytes1 = first;
        if (data2) {
            *data2 = bytes > first ? m_data.data() : nullptr;
            *bytes2 = bytes > first ? bytes - first : 0;
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Play(DWORD, DWORD, DWORD flags) override {
        if (!(m_flags & DSBCAPS_PRIMARYBUFFER))
            DsCall(DsFmt("Buffer.Play %lu", flags));
        else
            DsCall(DsFmt("Primary.Play %lu", flags));
        // A refused Play leaves the buffer not playing, so a later GetStatus agrees with the
        // result returned here.
        m_playing = SUCCEEDED(s_card->playResult);
        return s_card->playResult;
    }
    HRESULT STDMETHODCALLTYPE SetCurrentPosition(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetFormat(LPCWAVEFORMATEX format) override {
        DsCall(DsFmt("Primary.SetFormat %u %u %lu %lu %u %u", format->wFormatTag,
                     format->nChannels, format->nSamplesPerSec, format->nAvgBytesPerSec,
                     format->nBlockAlign, format->wBitsPerSample));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) override {
        DsCall(DsFmt("Buffer.SetVolume %ld", volume));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetPan(LONG pan) override {
        DsCall(DsFmt("Buffer.SetPan %ld", pan));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFrequency(DWORD hz) override {
        DsCall(DsFmt("Buffer.SetFrequency %lu", hz));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Unlock(void*, DWORD, void*, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Restore() override {
        ++s_card->restores;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetFX(DWORD, LPDSEFFECTDESC, LPDWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE AcquireResources(DWORD, DWORD, LPDWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetObjectInPath(REFGUID, DWORD, REFGUID, LPVOID*) override {
        return E_NOTIMPL;
    }

    DWORD m_flags;
    std::vector<unsigned char> m_data;
    WAVEFORMATEX m_format = {};
    bool m_playing = false;
    // Stays zero unless the buffer was created from the long description, the one that carries an
    // algorithm.
    GUID m_algorithm = {};
};

// Hands out the fake buffers and applies the card's refusals. The calls that matter go into the
// log in order, so a test can compare a whole start-up or one creation with an expected list.
class DsFakeDevice : public DsFakeUnknown<IDirectSound8> {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out,
                                                LPUNKNOWN) override {
        *out = nullptr;
        DWORD flags = desc->dwFlags;
        bool primary = flags & DSBCAPS_PRIMARYBUFFER;
        if (primary) {
            // Logged before the refusal, so failed attempts at a primary buffer show up in the
            // expected fallback sequence.
            DsCall(DsFmt("CreatePrimary %lu %#lx", desc->dwSize, flags));
            // The size check refuses every description but the short DSBUFFERDESC1, and the second
            // check works independently of it. With both set, only a short description without 3-D
            // control gets through.
            if ((s_card->refuseLongDesc && desc->dwSize != sizeof(DSBUFFERDESC1)) ||
                (s_card->refuse3dPrimary && (flags & DSBCAPS_CTRL3D)))
                return DSERR_INVALIDPARAM;
        } else if (flags & DSBCAPS_LOCHARDWARE) {
            bool is3d = flags & DSBCAPS_CTRL3D;
            uint32_t live = is3d ? s_card->liveHardware3d : s_card->liveHardware2d;
            // The live count rises in the buffer's constructor and falls in its destructor, so
            // released probes free their voices again. With a capacity of 2, the third buffer held
            // at the same time is refused.
            if (live >= (is3d ? s_card->hardware3d : s_card->hardware2d))
                return DSERR_OUTOFMEMORY;
            if (desc->dwBufferBytes != 16) // the voice probes are not logged one by one
                DsCall(DsFmt("CreateBuffer %lu %#lx %lu", desc->dwSize, flags, desc->dwBufferBytes));
        } else {
            // This failure comes before the log entry, so a refused software buffer leaves no
            // trace in calls, unlike a refused primary.
            if (FAILED(s_card->createResult))
                return s_card->createResult;
            DsCall(DsFmt("CreateBuffer %lu %#lx %lu", desc->dwSize, flags, desc->dwBufferBytes));
        }
        DsFakeBuffer* buffer = new DsFakeBuffer(flags, primary ? 0 : desc->dwBufferBytes,
                                                desc->lpwfxFormat);
        // DSBUFFERDESC1 ends before guid3DAlgorithm, so the field may be read only when the size
        // says that the long form was passed.
        if (desc->dwSize == sizeof(DSBUFFERDESC))
            buffer->m_algorithm = desc->guid3DAlgorithm;
        // Every creation overwrites it, so a test has to look right after the CreateSound it asks
        // about.
        s_lastAlgorithm = buffer->m_algorithm;
        *out = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(buffer));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetCaps(LPDSCAPS) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER source,
                                                   LPDIRECTSOUNDBUFFER* out) override {
        *out = nullptr;
        // Logged even when the duplicate is then refused.
        DsCall("DuplicateSoundBuffer");
        if (FAILED(s_card->duplicateResult))
            return s_card->duplicateResult;
        // Reverses the cast made when the buffer was handed out: first back to
        // IDirectSoundBuffer8, then down to the fake. Both directions must go through the same
        // interface to arrive at the same object.
        DsFakeBuffer* from =
            static_cast<DsFakeBuffer*>(reinterpret_cast<IDirectSoundBuffer8*>(source));
        *out = reinterpret_cast<IDirectSoundBuffer*>(static_cast<IDirectSoundBuffer8*>(from->Copy()));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetCooperativeLevel(HWND, DWORD level) override {
        DsCall(DsFmt("SetCooperativeLevel %lu", level));
        // The refusal applies to the priority level alone, so the device can still fall back to
        // the normal one.
        return level == DSSCL_PRIORITY && s_card->refusePriority ? DSERR_INVALIDPARAM : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Compact() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetSpeakerConfig(LPDWORD config) override {
        DsCall("GetSpeakerConfig");
        *config = s_card->speakerConfig;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSpeakerConfig(DWORD config) override {
        DsCall(DsFmt("SetSpeakerConfig %lu", config));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Initialize(LPCGUID) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE VerifyCertification(LPDWORD) override { return E_NOTIMPL; }

    static GUID s_lastAlgorithm;
};
GUID DsFakeDevice::s_lastAlgorithm;

// Takes the place of DirectSoundCreate8 through DsDevTestSetCreate. The new device's first
// reference passes to the caller.
HRESULT WINAPI DsFakeCreate(const GUID*, IDirectSound8** out, IUnknown*) {
    DsCall("DirectSoundCreate8");
    *out = new DsFakeDevice;
    return S_OK;
}

// ---- Fixtures ----

constexpr GUID DS_TEST_EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
// Differs from the listener's id only in the last digit of the first field, so mixing the two up
// is easy to miss by eye. The record test compares both ids.
constexpr GUID DS_TEST_EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID DS_TEST_EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID DS_TEST_EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID DS_TEST_EAX4_FIRST = {0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}};

// Six sets with the property id to ask each for: 1 for the first and the last, 0x10001 for the
// four between. Detection needs every one, so tests drop the last or change one id to make it
// fail.
std::vector<std::pair<GUID, ULONG>> DsEax4Sets() {
    return {{DS_TEST_EAX4_FIRST, 1},
            {{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}}, 0x10001},
            {{0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}}, 0x10001},
            {{0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}}, 0x10001},
            {{0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}, 0x10001},
            {{0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}, 1}};
}

// The derived fields have to agree: 1 channel of 16 bits is 2 bytes a frame, and 22050 frames a
// second make 44100 bytes. The stereo format has 4 bytes a frame and 176400 bytes a second.
const SndWaveFormat s_dsMono = {1, 1, 22050, 44100, 2, 16, 0};
const SndWaveFormat s_dsStereo = {1, 2, 44100, 176400, 4, 16, 0};

// Gives each test a window, a fresh fake card and the shared device with its settings put back.
// Nothing is started here: a test calls Init itself for Wine's DirectSound, or InitFake for the
// card.
class DsDevTest : public SndTest {
protected:
    void SetUp() override {
        SndTest::SetUp();
        // DirectSound's cooperative level needs a window handle. Without WS_VISIBLE the window is
        // never shown.
        m_window = CreateWindowExW(0, L"STATIC", L"DsDevTest", WS_POPUP, 0, 0, 8, 8, nullptr,
                                   nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(m_window, nullptr);
        SndSetWindow(m_window);
        s_card = &m_card;
        d = DsDevGetDevice();
        // The device outlives a single test, so its limits, 3-D settings and error flag are put
        // back here. A limit left over from an earlier test would change which buffers this one
        // gets.
        d->SetMaxEaxLevel(5);
        d->SetMaxHardwareSounds(256);
        d->SetStereoOutput(false);
        d->Set3dSettings(1.0f, 0.15f, 15.0f, 600.0f);
        d->ClearSeriousError();
        // The device tolerates one commit exception and gives up at the second, so the count has
        // to restart for each test.
        DsDevTestResetCommitExceptions();
    }
    void TearDown() override {
        // The order matters: shutting down releases the fakes, whose destructors still need
        // s_card, and only then can liveObjects be checked and the pointer cleared. Tests that
        // have already shut the device down come through here too, so a second Shutdown has to be
        // harmless.
        d->Shutdown();
        d->ClearSeriousError();
        // Without the hook, the next test that calls Init gets the system's DirectSound again.
        DsDevTestSetCreate(nullptr);
        EXPECT_EQ(m_card.liveObjects, 0u) << "the device left COM objects behind";
        s_card = nullptr;
        DestroyWindow(m_window);
        SndTest::TearDown();
    }
    // Starts the device on the fake card.
    bool InitFake() {
        DsDevTestSetCreate(DsFakeCreate);
        bool ok = d->Init();
        // Drops the start-up calls, so a test sees just what it causes itself. Tests about the
        // start-up install the hook and call Init directly.
        m_card.calls.clear();
        return ok;
    }
    std::vector<unsigned char> Read(SndDeviceSound* sound, uint32_t bytes) {
        void* data = nullptr;
        uint32_t got = 0;
        std::vector<unsigned char> out;
        // Locks from offset 0 without a second region. A failed lock gives an empty vector, which
        // the lost-buffer checks use.
        if (!d->Lock(sound, 0, bytes, &data, &got, nullptr, nullptr))
            return out;
        // The bytes are copied before the unlock, as the pointer is valid only until then.
        out.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + got);
        d->Unlock(sound, data, got, nullptr, 0);
        return out;
    }

    HWND m_window = nullptr;
    DsFakeCard m_card;
    const SndDevice* d = nullptr;
};

// The same samples every time, with neighbours far apart, so that shifted or cut data does not
// compare equal. Sample 8 is 63352 ^ 1 = 63353, stored as -2183. An odd byte count leaves the last
// byte 0.
std::vector<unsigned char> DsTone(uint32_t bytes) {
    std::vector<unsigned char> pcm(bytes);
    for (uint32_t i = 0; i < bytes / 2; ++i) {
        int16_t sample = int16_t((i * 7919) ^ (i >> 3));
        memcpy(&pcm[i * 2], &sample, 2);
    }
    return pcm;
}

// ---- Wine's DirectSound ----

TEST_F(DsDevTest, WinesDirectSoundPlaysBuffersThatKeepTheirPcm) {
    ASSERT_TRUE(d->Init()) << "no DirectSound output (is the null ALSA device set up?)";
    EXPECT_EQ(d->GetEaxLevel(), 0u); // Wine has no EAX
    EXPECT_EQ(DsDevTestGetEaxMode(), 0u);
    EXPECT_EQ(DsDevTestGetDescBytes(), sizeof(DSBUFFERDESC));
    EXPECT_EQ(DsDevTestGetReportCount(), 1u);
    EXPECT_NE(std::string(DsDevTestGetReport()).find("\r\nEAX support  = "),
              std::string::npos)
        << DsDevTestGetReport();

    // A sample keeps its PCM, and so do its duplicates.
    std::vector<unsigned char> pcm = DsTone(44100);
    // 44100 bytes at 176400 bytes a second are a quarter of a second of sound, short enough to go
    // round many times while the cursor is polled.
    SndDeviceSound* sample = d->CreateSound(SND_FLAG_PAN | SND_FLAG_PITCH, &s_dsStereo,
                                            uint32_t(pcm.size()), pcm.data());
    ASSERT_NE(sample, nullptr);
    EXPECT_EQ(Read(sample, uint32_t(pcm.size())), pcm);
    SndDeviceSound* copy = d->DuplicateSound(sample);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, sample);
    EXPECT_EQ(Read(copy, uint32_t(pcm.size())), pcm);

    // Played looping, its cursor moves (how fast is Wine's business).
    SndInfo info = {};
    info.flags = SND_FLAG_LOOPING | SND_FLAG_PAN;
    // Below DirectSound's minimum of -10000, so the device has to clamp it before the call.
    info.effectiveVolume = -20000;
    info.pan = -0.5f;
    d->Play(&info, &s_dsStereo, copy);
    EXPECT_TRUE(d->IsPlaying(copy));
    uint32_t position = 0;
    // Waits up to 500 x 10 ms, about five seconds, and stops at the first position that isn't 0. A
    // poll that happens to hit the start of the loop just tries again.
    for (int i = 0; i < 500 && position == 0; ++i) {
        Sleep(10);
        ASSERT_TRUE(d->GetPlayPosition(copy, &position));
    }
    EXPECT_GT(position, 0u);
    EXPECT_LT(position, pcm.size());
    d->StopLooping(copy);
    d->ReleaseSound(copy);
    d->ReleaseSound(sample);

    // A stream's ring is locked in two regions across its end.
    SndDeviceSound* stream = d->CreateSound(SND_FLAG_STREAMING, &s_dsMono, 8192, nullptr);
    ASSERT_NE(stream, nullptr);
    void* data1 = nullptr;
    void* data2 = nullptr;
    uint32_t bytes1 = 0, bytes2 = 0;
    // The ring has 8192 bytes, so from 6144 there are 2048 up to its end, and the other 2048 of
    // the 4096 come from the start.
    ASSERT_TRUE(d->Lock(stream, 6144, 4096, &data1, &bytes1, &data2, &bytes2));
    EXPECT_EQ(bytes1, 2048u);
    EXPECT_EQ(bytes2, 2048u);
    std::vector<unsigned char> ring = DsTone(4096);
    memcpy(data1, ring.data(), bytes1);
    memcpy(data2, ring.data() + bytes1, bytes2);
    d->Unlock(stream, data1, bytes1, data2, bytes2);
    std::vector<unsigned char> whole = Read(stream, 8192);
    ASSERT_EQ(whole.size(), 8192u);
    // Read starts at offset 0, so the first half of the written data is found at 6144 and the
    // second half at the beginning.
    EXPECT_TRUE(std::equal(ring.begin(), ring.begin() + 2048, whole.begin() + 6144));
    EXPECT_TRUE(std::equal(ring.begin() + 2048, ring.end(), whole.begin()));
    const float at[3] = {1, 2, 3};
    const float ahead[3] = {0, 1, 0};
    d->UpdateListener(at, ahead);
    EXPECT_FALSE(d->HasSeriousError());
    d->ReleaseSound(stream);
    d->Shutdown();

    // The report goes to the crash report once per run.
    ASSERT_TRUE(d->Init());
    EXPECT_EQ(DsDevTestGetReportCount(), 1u);
}

TEST_F(DsDevTest, WithoutAWindowOrADeviceInitFails) {
    SndSetWindow(nullptr);
    // SetUp has already given the sound system a window, so it is taken away first and put back,
    // leaving the missing driver as the sole cause of the second failure.
    EXPECT_FALSE(d->Init());
    SndSetWindow(m_window);
    DsDevTestSetCreate([](const GUID*, IDirectSound8** out, IUnknown*) -> HRESULT {
        *out = nullptr;
        return DSERR_NODRIVER;
    });
    EXPECT_FALSE(d->Init());
}

// ---- The fake card ----

TEST_F(DsDevTest, InitFallsBackStepByStep) {
    m_card.refusePriority = true;
    m_card.refuseLongDesc = true;
    m_card.refuse3dPrimary = true;
    // The value packs a geometry into its upper bits beside the speaker type, so the device has to
    // mask it before comparing. The expected mode is plain 5.1.
    m_card.speakerConfig = DSSPEAKER_COMBINED(DSSPEAKER_5POINT1, DSSPEAKER_GEOMETRY_WIDE);
    // More voices than the limit of 256 that SetUp sets, so the reported count stops there; the 12
    // flat voices are counted exactly.
    m_card.hardware3d = 300;
    m_card.hardware2d = 12;
    d->SetStereoOutput(true);
    DsDevTestSetCreate(DsFakeCreate);
    ASSERT_TRUE(d->Init());
    // Cooperative level 2 is priority and 1 is normal. Flags 0x11 are DSBCAPS_PRIMARYBUFFER with
    // DSBCAPS_CTRL3D, tried with the long and then the short description before 3-D control is
    // given up and both sizes are tried with 0x1. Only the last attempt passes, and Play 1 loops
    // the primary.
    std::vector<std::string> expected = {
        "DirectSoundCreate8",
        "GetSpeakerConfig",
        "SetSpeakerConfig 4",
        "SetCooperativeLevel 2",
        "SetCooperativeLevel 1",
        DsFmt("CreatePrimary %u 0x11", unsigned(sizeof(DSBUFFERDESC))),
        DsFmt("CreatePrimary %u 0x11", unsigned(sizeof(DSBUFFERDESC1))),
        DsFmt("CreatePrimary %u 0x1", unsigned(sizeof(DSBUFFERDESC))),
        DsFmt("CreatePrimary %u 0x1", unsigned(sizeof(DSBUFFERDESC1))),
        "Primary.Play 1", // no format without the priority level
    };
    EXPECT_EQ(m_card.calls, expected);
    // The configuration is read before stereo output replaces it, so the mode still names the
    // speakers that were found.
    EXPECT_EQ(d->GetSpeakerMode(), uint32_t(SND_SPEAKERS_5POINT1));
    EXPECT_EQ(DsDevTestGetDescBytes(), sizeof(DSBUFFERDESC1));
    EXPECT_EQ(d->GetHardware3dChannels(), 256u);
    EXPECT_EQ(d->GetHardware2dChannels(), 12u);
    EXPECT_EQ(m_card.liveBuffers, 1u); // the probes are gone, the primary stays

    // No listener: a 3-D sound gets no 3-D control, and there is nothing to move.
    m_card.calls.clear();
    SndDeviceSound* sound = d->CreateSound(SND_FLAG_3D | SND_FLAG_PAN, &s_dsMono, 100, nullptr);
    ASSERT_NE(sound, nullptr);
    const float at[3] = {1, 2, 3};
    d->SetSoundPosition(sound, at);
    d->UpdateListener(at, at);
    // 0x80c8 is global focus, volume, pan and software location; DSBCAPS_CTRL3D (0x10) is missing
    // although the sound asked for 3-D. As this is the whole log, the position and listener
    // updates made no call.
    EXPECT_EQ(m_card.calls, std::vector<std::string>{DsFmt("CreateBuffer %u 0x80c8 100",
                                                           unsigned(sizeof(DSBUFFERDESC1)))});
    d->ReleaseSound(sound);
}

TEST_F(DsDevTest, InitSetsUpThe3dPrimaryAndCountsHardwareVoices) {
    // A configuration without a mode of its own, such as mono here, falls back to stereo.
    const struct {
        DWORD config;
        uint32_t mode;
    } speakers[] = {{DSSPEAKER_QUAD, SND_SPEAKERS_QUAD},     {DSSPEAKER_SURROUND, SND_SPEAKERS_SURROUND},
                    {DSSPEAKER_5POINT1, SND_SPEAKERS_5POINT1}, {DSSPEAKER_7POINT1, SND_SPEAKERS_7POINT1},
                    {DSSPEAKER_STEREO, SND_SPEAKERS_STEREO},   {DSSPEAKER_MONO, SND_SPEAKERS_STEREO}};
    for (auto& c : speakers) {
        m_card.speakerConfig = c.config;
        // One below the limit of 256 and one exactly at it: neither count may be cut short or run
        // over.
        m_card.hardware3d = 255;
        m_card.hardware2d = 256;
        d->Set3dSettings(2.5f, 0.15f, 15.0f, 600.0f);
        DsDevTestSetCreate(DsFakeCreate);
        m_card.calls.clear();
        ASSERT_TRUE(d->Init());
        // Distance factor 0.0254 is metres per inch, so positions are given in inches. The rolloff
        // is the first Set3dSettings value, and both are deferred (1). The priority level was
        // granted, so the primary's format is set before it plays, and without forced stereo the
        // speaker configuration is only read.
        std::vector<std::string> expected = {
            "DirectSoundCreate8",
            "GetSpeakerConfig",
            "SetCooperativeLevel 2",
            DsFmt("CreatePrimary %u 0x11", unsigned(sizeof(DSBUFFERDESC))),
            "Listener.SetDistanceFactor 0.0254 1",
            "Listener.SetRolloffFactor 2.5 1",
            "Primary.SetFormat 1 2 44100 176400 4 16",
            "Primary.Play 1",
        };
        EXPECT_EQ(m_card.calls, expected);
        EXPECT_EQ(d->GetSpeakerMode(), c.mode);
        EXPECT_EQ(d->GetHardware3dChannels(), 255u);
        EXPECT_EQ(d->GetHardware2dChannels(), 256u);
        // Each row needs a full start, and nothing of the previous one may be left alive.
        d->Shutdown();
        EXPECT_EQ(m_card.liveObjects, 0u);
    }
}

TEST_F(DsDevTest, BuffersGetTheirFlagsFromTheSound) {
    m_card.hardware3d = 8;
    m_card.hardware2d = 8;
    ASSERT_TRUE(InitFake());
    const GUID noVirtualization = DS3DALG_NO_VIRTUALIZATION;
    const struct {
        uint32_t flags;
        uint32_t hardwareLevel;
        int32_t quality;
        // The base 0x8088 is global focus, volume and software location. Pan adds 0x40, pitch 0x20
        // and streaming 0x10000. At level 0 a stream trades software (8) for hardware (4), giving
        // 0x18084. A 3-D sound adds 0x10 and 0x20000 (mute at maximum distance) and gets no pan
        // bit even when it asks for one: 0x28098.
        DWORD caps;
        bool plainAlgorithm; // {C241333F-...}: presets 0 to 2
    } cases[] = {
        {0, 2, 2, 0x8088, false},
        {SND_FLAG_PAN | SND_FLAG_PITCH, 2, 2, 0x80e8, false},
        {SND_FLAG_STREAMING, 2, 2, 0x18088, false},
        {SND_FLAG_STREAMING, 1, 2, 0x18088, false},
        {SND_FLAG_STREAMING, 0, 2, 0x18084, false},
        {SND_FLAG_3D | SND_FLAG_PAN, 2, 0, 0x28098, true},
        {SND_FLAG_3D, 2, 2, 0x28098, true},
        {SND_FLAG_3D, 2, 3, 0x28098, false},
        {SND_FLAG_3D | SND_FLAG_PITCH, 2, 4, 0x280b8, false},
    };
    for (auto& c : cases) {
        // Level and quality are read when the buffer is created, so both are set before
        // CreateSound.
        SndTestSetHardwareLevel(c.hardwareLevel);
        SndSetQuality(c.quality);
        m_card.calls.clear();
        SndDeviceSound* sound = d->CreateSound(c.flags, &s_dsMono, 64, nullptr);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(m_card.calls, std::vector<std::string>{DsFmt("CreateBuffer %u %#lx 64",
                                                               unsigned(sizeof(DSBUFFERDESC)), c.caps)})
            << c.flags;
        // Quality 0 and 2 select the plain algorithm for 3-D sounds, 3 and 4 another one. Flat
        // sounds expect false at quality 2 as well.
        EXPECT_EQ(IsEqualGUID(DsFakeDevice::s_lastAlgorithm, noVirtualization), c.plainAlgorithm)
            << c.flags << " " << c.quality;
        // Of these cases only the stream at level 0 sits in hardware, and releasing it must bring
        // the count back to 0.
        EXPECT_EQ(d->GetHardwareSoundCount(), (c.caps & DSBCAPS_LOCHARDWARE) ? 1u : 0u);
        d->ReleaseSound(sound);
        EXPECT_EQ(d->GetHardwareSoundCount(), 0u);
    }
}

TEST_F(DsDevTest, DuplicatesFollowTheHardwareLevel) {
    m_card.hardware3d = 2;
    m_card.hardware2d = 2;
    ASSERT_TRUE(InitFake());
    std::vector<unsigned char> pcm = DsTone(64);
    SndDeviceSound* flat = d->CreateSound(0, &s_dsMono, 64, pcm.data());
    SndDeviceSound* spatial = d->CreateSound(SND_FLAG_3D, &s_dsMono, 64, pcm.data());
    ASSERT_TRUE(flat && spatial);
    // The flags of a software sound with location 8 replaced by 4: 0x8088 becomes 0x8084, and
    // 0x28098 becomes 0x28094.
    const std::string hardwareFlat = DsFmt("CreateBuffer %u 0x8084 64", unsigned(sizeof(DSBUFFERDESC)));
    const std::string hardware3d = DsFmt("CreateBuffer %u 0x28094 64", unsigned(sizeof(DSBUFFERDESC)));
    // Level 2 duplicates both sources, level 1 only the flat one, and level 0 neither. Where it
    // does not duplicate, the device makes a new hardware buffer and has to copy the PCM into it,
    // hence the read-back for every row.
    const struct {
        uint32_t level;
        SndDeviceSound* source;
        std::string call;
    } cases[] = {
        {2, flat, "DuplicateSoundBuffer"},
        {2, spatial, "DuplicateSoundBuffer"},
        {1, flat, "DuplicateSoundBuffer"},
        {1, spatial, hardware3d},
        {0, flat, hardwareFlat},
        {0, spatial, hardware3d},
    };
    for (auto& c : cases) {
        SndTestSetHardwareLevel(c.level);
        m_card.calls.clear();
        SndDeviceSound* copy = d->DuplicateSound(c.source);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(m_card.calls, std::vector<std::string>{c.call}) << c.level;
        EXPECT_EQ(Read(copy, 64), pcm) << c.level;
        d->ReleaseSound(copy);
        EXPECT_EQ(d->GetHardwareSoundCount(), 0u);
    }

    // At level 0 the limit ends duplication; the card running out does too.
    SndTestSetHardwareLevel(0);
    d->SetMaxHardwareSounds(1);
    // The limit of 1 refuses the second copy although the card still has a voice. With the limit
    // raised, second takes that voice, and the next request fails on the card's capacity of 2,
    // with no software copy at level 0.
    SndDeviceSound* first = d->DuplicateSound(flat);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(d->GetHardwareSoundCount(), 1u);
    EXPECT_EQ(d->DuplicateSound(flat), nullptr);
    d->SetMaxHardwareSounds(256);
    SndDeviceSound* second = d->DuplicateSound(flat);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(d->DuplicateSound(flat), nullptr); // two hardware 2-D voices
    // Level 1 falls back on the software duplicate for a 3-D source the card cannot copy.
    SndTestSetHardwareLevel(1);
    SndDeviceSound* a = d->DuplicateSound(spatial);
    SndDeviceSound* b = d->DuplicateSound(spatial);
    SndDeviceSound* c = d->DuplicateSound(spatial);
    ASSERT_TRUE(a && b && c);
    // first and second hold the two flat voices, a and b the two 3-D ones. c is a software
    // duplicate, as are its source's samples, and is not counted.
    EXPECT_EQ(d->GetHardwareSoundCount(), 4u);
    for (SndDeviceSound* s : {first, second, a, b, c, flat, spatial})
        d->ReleaseSound(s);
    EXPECT_EQ(d->GetHardwareSoundCount(), 0u);
}

TEST_F(DsDevTest, PlaySetsVolumePanPitchAnd3dValues) {
    ASSERT_TRUE(InitFake());
    SndDeviceSound* flat = d->CreateSound(SND_FLAG_PAN | SND_FLAG_PITCH, &s_dsMono, 64, nullptr);
    SndDeviceSound* spatial = d->CreateSound(SND_FLAG_3D, &s_dsMono, 64, nullptr);
    ASSERT_TRUE(flat && spatial);
    m_card.calls.clear();
    SndInfo info = {};
    // There is no SND_FLAG_LOOPING here, yet the expected Play has flag 1: a timed sound loops
    // too.
    info.flags = SND_FLAG_PAN | SND_FLAG_PITCH | SND_FLAG_TIMED;
    info.effectiveVolume = -10001;
    info.pan = -0.33339f;
    info.pitch = 1.49999f;
    d->Play(&info, &s_dsMono, flat);
    d->SetPan(flat, 0.99999f);
    d->SetVolume(flat, -20000);
    d->SetVolume(flat, -9999);
    d->StopLooping(flat);
    // Volume is clamped to -10000. Pan and pitch are cut, not rounded: -0.33339 x 10000 gives
    // -3333, 0.99999 gives 9999, and 22050 x 1.49999 = 33074.8 gives 33074. StopLooping appears as
    // Play 0, which lets the sound run to its end.
    std::vector<std::string> expected = {
        "Buffer.SetVolume -10000", "Buffer.SetPan -3333", "Buffer.SetFrequency 33074",
        "Buffer.Play 1",           "Buffer.SetPan 9999",  "Buffer.SetVolume -10000",
        "Buffer.SetVolume -9999",  "Buffer.Play 0",
    };
    EXPECT_EQ(m_card.calls, expected);

    m_card.calls.clear();
    // Cleared so that the volume, pan and pitch of the flat sound do not carry over into the 3-D
    // one.
    info = {};
    info.flags = SND_FLAG_3D;
    info.position[0] = 10;
    info.position[1] = 20;
    info.position[2] = 30;
    d->Play(&info, &s_dsMono, spatial);
    // Without this flag the default range of 600 from Set3dSettings applies: minimum 600 x 0.15 =
    // 90, maximum 600 x 15 = 9000. With a range of 100 they become 15 and 1500.
    info.flags = SND_FLAG_3D | SND_FLAG_RANGE;
    info.range = 100;
    d->Play(&info, &s_dsMono, spatial);
    const float at[3] = {1, 2, 3};
    const float ahead[3] = {0, 1, 0};
    // Looking along +y, the up vector 0 0 -1 puts +x on the right in DirectSound's left-handed
    // space. The commit comes last, since it is what makes the deferred listener and buffer values
    // take effect.
    d->UpdateListener(at, ahead);
    expected = {
        "Buffer.SetVolume 0",
        "Buffer3d.SetMinDistance 90 1",
        "Buffer3d.SetMaxDistance 9000 1",
        "Buffer3d.SetPosition 10 20 30 1",
        "Buffer.Play 0",
        "Buffer.SetVolume 0",
        "Buffer3d.SetMinDistance 15 1",
        "Buffer3d.SetMaxDistance 1500 1",
        "Buffer3d.SetPosition 10 20 30 1",
        "Buffer.Play 0",
        "Listener.SetPosition 1 2 3 1",
        "Listener.SetOrientation 0 1 0 0 0 -1 1",
        "Listener.CommitDeferredSettings",
    };
    EXPECT_EQ(m_card.calls, expected);
    d->ReleaseSound(flat);
    d->ReleaseSound(spatial);
}

TEST_F(DsDevTest, EaxLevelsAreFoundByTheirPropertySets) {
    // The first list is taken by value, so adding to it leaves the shared base lists unchanged.
    auto with = [](std::vector<std::pair<GUID, ULONG>> sets,
                   std::vector<std::pair<GUID, ULONG>> more) {
        sets.insert(sets.end(), more.begin(), more.end());
        return sets;
    };
    const std::vector<std::pair<GUID, ULONG>> eax2 = {{DS_TEST_EAX2_LISTENER, 1}, {DS_TEST_EAX2_BUFFER, 1}};
    const std::vector<std::pair<GUID, ULONG>> eax3 = {{DS_TEST_EAX3_LISTENER, 1}, {DS_TEST_EAX3_BUFFER, 1}};
    std::vector<std::pair<GUID, ULONG>> eax4 = DsEax4Sets();
    std::vector<std::pair<GUID, ULONG>> eax4Short(eax4.begin(), eax4.end() - 1);
    std::vector<std::pair<GUID, ULONG>> eax4WrongId = eax4;
    // This entry asked for 0x10001. One wrong id is enough to rule EAX 4 out, just like the set
    // missing from eax4Short.
    eax4WrongId[1].second = 1;
    // level is what the card offers within maxLevel, and mode is what the device drives it as. EAX
    // 4 is found as 4 but driven as 3. A limit of 2 hides EAX 3, a limit of 1 leaves nothing, and
    // a listener set without its buffer set counts for nothing.
    const struct {
        bool propertySet;
        uint32_t hardware3d;
        std::vector<std::pair<GUID, ULONG>> sets;
        uint32_t maxLevel;
        uint32_t level;
        uint32_t mode;
    } cases[] = {
        {true, 1, eax2, 5, 2, 2},
        {true, 1, with(eax2, eax3), 5, 3, 3},
        {true, 1, with(eax2, eax3), 2, 2, 2},
        {true, 1, with(eax3, eax4), 5, 4, 3},
        {true, 1, with(eax3, eax4), 3, 3, 3},
        {true, 1, with(eax3, eax4Short), 5, 3, 3},
        {true, 1, with(eax3, eax4WrongId), 5, 3, 3},
        {true, 1, {{DS_TEST_EAX2_LISTENER, 1}}, 5, 0, 0},
        {true, 1, eax2, 1, 0, 0},
        {true, 0, with(eax2, eax3), 5, 0, 0}, // no hardware 3-D buffer for the properties
        {false, 1, with(eax2, eax3), 5, 0, 0},
    };
    for (auto& c : cases) {
        m_card.propertySet = c.propertySet;
        m_card.hardware3d = c.hardware3d;
        m_card.supported = c.sets;
        d->SetMaxEaxLevel(c.maxLevel);
        ASSERT_TRUE(InitFake());
        EXPECT_EQ(d->GetEaxLevel(), c.level) << &c - cases;
        EXPECT_EQ(DsDevTestGetEaxMode(), c.mode) << &c - cases;
        // The sets are looked for during Init, so each row needs a fresh start.
        d->Shutdown();
    }
}

TEST_F(DsDevTest, Eax5IsDetectedAndDrivenAsEax3) {
    std::vector<std::pair<GUID, ULONG>> sets = {
        {{0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}}, 1},
        {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}}, 0x10001},
        {{0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}}, 0x10001},
        {{0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}}, 0x10001},
        {{0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}, 0x10001},
        {{0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}, 1}};
    m_card.propertySet = true;
    m_card.hardware3d = 4;
    m_card.supported = sets;
    // The card offers none of the older sets. With the limit at 4 there is nothing lower to fall
    // back on, and the level is 0 rather than 4.
    for (uint32_t max : {5u, 4u}) {
        d->SetMaxEaxLevel(max);
        ASSERT_TRUE(InitFake());
        EXPECT_EQ(d->GetEaxLevel(), max == 5 ? 5u : 0u);
        EXPECT_EQ(DsDevTestGetEaxMode(), max == 5 ? 3u : 0u);
        d->Shutdown();
    }
}

// The reverb records in the layout the extension reads, field by field.
template <class T> T DsRecordAt(const std::vector<unsigned char>& bytes, size_t offset) {
    T value;
    // Copied rather than cast, as a byte vector promises no alignment for T. There is no bounds
    // check, so callers assert the record's size first.
    memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

TEST_F(DsDevTest, ReverbRecordsAreWrittenFieldByField) {
    m_card.propertySet = true;
    m_card.hardware3d = 4;
    m_card.supported = {{DS_TEST_EAX2_LISTENER, 1}, {DS_TEST_EAX2_BUFFER, 1},
                        {DS_TEST_EAX3_LISTENER, 1}, {DS_TEST_EAX3_BUFFER, 1}};
    // The values differ from one another, so a field written to the wrong offset shows up as a
    // wrong number.
    SndReverbRecord reverb = {};
    reverb.roomEffect = -1000;
    reverb.roomEffectHF = -200;
    reverb.roomEffectLF = -30;
    reverb.roomRolloffFactor = 0.25f;
    reverb.decayTime = 1.5f;
    reverb.decayHFRatio = 0.75f;
    reverb.decayLFRatio = 0.5f;
    reverb.reflections = -400;
    reverb.reflectionsDelay = 0.01f;
    reverb.reflectionsPan[0] = 0.1f;
    reverb.reflectionsPan[1] = 0.2f;
    reverb.reflectionsPan[2] = 0.3f;
    reverb.echoTime = 0.125f;
    reverb.echoDepth = 0.0625f;
    reverb.modulationTime = 0.375f;
    reverb.modulationDepth = 0.875f;
    reverb.reverb = -500;
    reverb.reverbDelay = 0.02f;
    reverb.reverbPan[0] = 0.4f;
    reverb.reverbPan[1] = 0.5f;
    reverb.reverbPan[2] = 0.6f;
    reverb.environmentDiffusion = 0.9f;
    reverb.airAbsorptionHF = -5.0f;
    SndSoundReverbRecord one = {-1, -2, -3, -4, 0.5f, -6, 0.7f, 0.8f, -9, 0.1f, -11, 0.12f};

    // The card offers both sets throughout; the limit alone decides which layout is written.
    for (uint32_t max : {2u, 3u}) {
        d->SetMaxEaxLevel(max);
        ASSERT_TRUE(InitFake());
        ASSERT_EQ(DsDevTestGetEaxMode(), max);
        // Starts both lists empty, so that index 0 is the environment written next and index 1 the
        // sound's record.
        m_card.sets.clear();
        m_card.setIds.clear();
        d->SetEnvironment(&reverb);
        // Level 0 puts the streamed sound into a hardware buffer, while the other 3-D sound stays
        // in software. Two records in all prove that the software sound wrote none.
        SndTestSetHardwareLevel(0);
        SndDeviceSound* hardware = d->CreateSound(SND_FLAG_3D | SND_FLAG_STREAMING, &s_dsMono, 64, nullptr);
        SndDeviceSound* software = d->CreateSound(SND_FLAG_3D, &s_dsMono, 64, nullptr);
        ASSERT_TRUE(hardware && software);
        d->SetSoundReverb(software, &one); // no hardware buffer, no reverb
        d->SetSoundReverb(hardware, &one);
        ASSERT_EQ(m_card.sets.size(), 2u);
        const std::vector<unsigned char>& l = m_card.sets[0];
        const std::vector<unsigned char>& b = m_card.sets[1];
        if (max == 2) {
            EXPECT_TRUE(IsEqualGUID(m_card.setIds[0], DS_TEST_EAX2_LISTENER));
            EXPECT_TRUE(IsEqualGUID(m_card.setIds[1], DS_TEST_EAX2_BUFFER));
            // 14 fields of 4 bytes. This layout has no place for the low-frequency values, the
            // pans, the echo or the modulation, so they are dropped. The 7.5 at offset 40 and the
            // 0x20 at the end are not set in the record above.
            ASSERT_EQ(l.size(), 56u);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 0), -1000);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 4), -200);
            EXPECT_EQ(DsRecordAt<float>(l, 8), 0.25f);
            EXPECT_EQ(DsRecordAt<float>(l, 12), 1.5f);
            EXPECT_EQ(DsRecordAt<float>(l, 16), 0.75f);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 20), -400);
            EXPECT_EQ(DsRecordAt<float>(l, 24), 0.01f);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 28), -500);
            EXPECT_EQ(DsRecordAt<float>(l, 32), 0.02f);
            EXPECT_EQ(DsRecordAt<uint32_t>(l, 36), 0u);
            EXPECT_EQ(DsRecordAt<float>(l, 40), 7.5f);
            EXPECT_EQ(DsRecordAt<float>(l, 44), 0.9f);
            EXPECT_EQ(DsRecordAt<float>(l, 48), -5.0f);
            EXPECT_EQ(DsRecordAt<uint32_t>(l, 52), 0x20u);
            // 13 fields. The seventh value of one (0.7) is left out, so 0.8 follows -6, and the
            // last two (-11 and 0.12) have no field here. From offset 36 on, the values do not
            // come from one.
            ASSERT_EQ(b.size(), 52u);
            const int32_t ints[] = {-1, -2, -3, -4};
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(DsRecordAt<int32_t>(b, i * 4), ints[i]);
            EXPECT_EQ(DsRecordAt<float>(b, 16), 0.5f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 20), -6);
            EXPECT_EQ(DsRecordAt<float>(b, 24), 0.8f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 28), -9);
            EXPECT_EQ(DsRecordAt<float>(b, 32), 0.1f);
            EXPECT_EQ(DsRecordAt<float>(b, 36), 0.5f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 40), 0);
            EXPECT_EQ(DsRecordAt<float>(b, 44), 0.0f);
            EXPECT_EQ(DsRecordAt<uint32_t>(b, 48), 7u);
        } else {
            EXPECT_TRUE(IsEqualGUID(m_card.setIds[0], DS_TEST_EAX3_LISTENER));
            EXPECT_TRUE(IsEqualGUID(m_card.setIds[1], DS_TEST_EAX3_BUFFER));
            // 28 fields, now with the low-frequency, echo and modulation values. Each pan takes
            // three floats, from 44 and from 64, and its outer components are checked.
            ASSERT_EQ(l.size(), 112u);
            const float floats[] = {0, 7.5f, 0.9f};
            EXPECT_EQ(DsRecordAt<uint32_t>(l, 0), 0u);
            EXPECT_EQ(DsRecordAt<float>(l, 4), floats[1]);
            EXPECT_EQ(DsRecordAt<float>(l, 8), floats[2]);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 12), -1000);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 16), -200);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 20), -30);
            EXPECT_EQ(DsRecordAt<float>(l, 24), 1.5f);
            EXPECT_EQ(DsRecordAt<float>(l, 28), 0.75f);
            EXPECT_EQ(DsRecordAt<float>(l, 32), 0.5f);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 36), -400);
            EXPECT_EQ(DsRecordAt<float>(l, 40), 0.01f);
            EXPECT_EQ(DsRecordAt<float>(l, 44), 0.1f);
            EXPECT_EQ(DsRecordAt<float>(l, 52), 0.3f);
            EXPECT_EQ(DsRecordAt<int32_t>(l, 56), -500);
            EXPECT_EQ(DsRecordAt<float>(l, 60), 0.02f);
            EXPECT_EQ(DsRecordAt<float>(l, 64), 0.4f);
            EXPECT_EQ(DsRecordAt<float>(l, 72), 0.6f);
            EXPECT_EQ(DsRecordAt<float>(l, 76), 0.125f);
            EXPECT_EQ(DsRecordAt<float>(l, 80), 0.0625f);
            EXPECT_EQ(DsRecordAt<float>(l, 84), 0.375f);
            EXPECT_EQ(DsRecordAt<float>(l, 88), 0.875f);
            EXPECT_EQ(DsRecordAt<float>(l, 92), -5.0f);
            EXPECT_EQ(DsRecordAt<float>(l, 96), 5000.0f);
            EXPECT_EQ(DsRecordAt<float>(l, 100), 250.0f);
            EXPECT_EQ(DsRecordAt<float>(l, 104), 0.25f);
            EXPECT_EQ(DsRecordAt<uint32_t>(l, 108), 0x20u);
            // 18 fields. Here the 0.5 and the 0.7 of one are both left out, so -6 moves up to
            // offset 16, and -11 and 0.12 find their place at 40 and 44.
            ASSERT_EQ(b.size(), 72u);
            const int32_t ints[] = {-1, -2, -3, -4, -6};
            for (int i = 0; i < 5; ++i)
                EXPECT_EQ(DsRecordAt<int32_t>(b, i * 4), ints[i]);
            EXPECT_EQ(DsRecordAt<float>(b, 20), 0.8f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 24), -9);
            EXPECT_EQ(DsRecordAt<float>(b, 28), 0.1f);
            EXPECT_EQ(DsRecordAt<float>(b, 32), 1.5f);
            EXPECT_EQ(DsRecordAt<float>(b, 36), 1.0f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 40), -11);
            EXPECT_EQ(DsRecordAt<float>(b, 44), 0.12f);
            EXPECT_EQ(DsRecordAt<int32_t>(b, 48), 0);
            EXPECT_EQ(DsRecordAt<float>(b, 52), 0.0f);
            EXPECT_EQ(DsRecordAt<float>(b, 56), 0.0f);
            EXPECT_EQ(DsRecordAt<float>(b, 60), 0.0f);
            EXPECT_EQ(DsRecordAt<float>(b, 64), 1.0f);
            EXPECT_EQ(DsRecordAt<uint32_t>(b, 68), 7u);
        }
        d->ReleaseSound(hardware);
        d->ReleaseSound(software);
        d->Shutdown();
    }
}

TEST_F(DsDevTest, ARefusedReverbWriteTurnsEaxOff) {
    m_card.propertySet = true;
    m_card.hardware3d = 4;
    m_card.supported = {{DS_TEST_EAX2_LISTENER, 1}, {DS_TEST_EAX2_BUFFER, 1}};
    ASSERT_TRUE(InitFake());
    ASSERT_EQ(DsDevTestGetEaxMode(), 2u);
    // Taken after the start, so that the difference below counts only what the refusal releases.
    uint32_t objects = m_card.liveObjects;
    SndReverbRecord reverb = SND_REVERB_DEFAULTS;
    m_card.refuseSet = true;
    d->SetEnvironment(&reverb);
    EXPECT_EQ(DsDevTestGetEaxMode(), 0u);
    EXPECT_EQ(d->GetEaxLevel(), 2u); // what the card has, not what is used
    EXPECT_EQ(m_card.liveObjects, objects - 2); // property set and its buffer released
    // The card would accept writes again, but the device must not try: sets stays empty through
    // another environment and a hardware sound's reverb.
    m_card.refuseSet = false;
    d->SetEnvironment(&reverb);
    SndTestSetHardwareLevel(0);
    SndDeviceSound* hardware = d->CreateSound(SND_FLAG_3D | SND_FLAG_STREAMING, &s_dsMono, 64, nullptr);
    ASSERT_NE(hardware, nullptr);
    d->SetSoundReverb(hardware, &SND_SOUND_REVERB_START);
    EXPECT_TRUE(m_card.sets.empty());
    d->ReleaseSound(hardware);
    d->Shutdown();
    ASSERT_TRUE(InitFake()); // the next start has it again
    EXPECT_EQ(DsDevTestGetEaxMode(), 2u);
}

TEST_F(DsDevTest, DriverFailures) {
    ASSERT_TRUE(InitFake());
    CLogCapture log;
    std::vector<unsigned char> pcm = DsTone(64);
    SndDeviceSound* sound = d->CreateSound(0, &s_dsMono, 64, pcm.data());
    ASSERT_NE(sound, nullptr);

    // A lost buffer is restored and locked once more.
    m_card.lostLocks = 1;
    // The first lock is lost, the buffer is restored and the second lock succeeds, with the PCM
    // still there.
    EXPECT_EQ(Read(sound, 64), pcm);
    EXPECT_EQ(m_card.restores, 1u);
    m_card.lostLocks = 2;
    // Both the lock and its one retry are lost, so Read returns nothing. The restore count rises
    // by just one, which shows that the device does not loop, and a lost buffer is not a serious
    // error.
    EXPECT_TRUE(Read(sound, 64).empty());
    EXPECT_EQ(m_card.restores, 2u);
    EXPECT_FALSE(d->HasSeriousError());

    // The driver gone is a serious error wherever it shows.
    SndInfo info = {};
    // Each step sets one failure and takes it back afterwards, because the card keeps answering
    // with it until told otherwise.
    const std::function<void()> failures[] = {
        [&] {
            m_card.createResult = DSERR_NODRIVER;
            EXPECT_EQ(d->CreateSound(0, &s_dsMono, 64, nullptr), nullptr);
            m_card.createResult = DS_OK;
        },
        [&] {
            m_card.duplicateResult = DSERR_NODRIVER;
            EXPECT_EQ(d->DuplicateSound(sound), nullptr);
            m_card.duplicateResult = DS_OK;
        },
        [&] {
            m_card.playResult = DSERR_NODRIVER;
            d->Play(&info, &s_dsMono, sound);
            m_card.playResult = DS_OK;
        },
        [&] {
            m_card.statusResult = DSERR_NODRIVER;
            EXPECT_FALSE(d->IsPlaying(sound));
            m_card.statusResult = DS_OK;
        },
    };
    for (auto& fail : failures) {
        // Checked before every step, so an error left by one failure cannot pass for the next.
        ASSERT_FALSE(d->HasSeriousError());
        fail();
        EXPECT_TRUE(d->HasSeriousError());
        d->ClearSeriousError();
    }
    // Other failures are not.
    m_card.createResult = DSERR_OUTOFMEMORY;
    EXPECT_EQ(d->CreateSound(0, &s_dsMono, 64, nullptr), nullptr);
    m_card.duplicateResult = DSERR_OUTOFMEMORY;
    EXPECT_EQ(d->DuplicateSound(sound), nullptr);
    EXPECT_FALSE(d->HasSeriousError());
    // The codes are DSERR_NODRIVER and DSERR_OUTOFMEMORY. These two lines are the whole log, so
    // the failed duplicate, play, status and lock calls report nothing here.
    EXPECT_EQ(log.Take(), "Error: DsDevice::CreateSound() failed 0x88780078\n"
                          "Error: DsDevice::CreateSound() failed 0x8007000e\n");
    d->ReleaseSound(sound);
}

TEST_F(DsDevTest, TheSecondCommitExceptionTurnsSoundOff) {
    ASSERT_TRUE(InitFake());
    CLogCapture log;
    const float at[3] = {0, 0, 0};
    const float ahead[3] = {0, 1, 0};
    m_card.commitRaises = true;
    d->UpdateListener(at, ahead);
    // A single exception is logged and survived; sound goes on.
    EXPECT_FALSE(d->HasSeriousError());
    EXPECT_EQ(log.Take(), "Error: DirectSound initialization exception caught\n");
    d->UpdateListener(at, ahead);
    EXPECT_TRUE(d->HasSeriousError());
    // The same first line appears again, followed by the one that marks the final failure. Its
    // wording speaks of initialization, but it is logged for a commit as well.
    EXPECT_EQ(log.Take(), "Error: DirectSound initialization exception caught\n"
                          "Error: DsDevice::UpdateListener(): Unhandled exception in "
                          "CommitDeferredSettings().\n");
}

TEST_F(DsDevTest, AnExceptionDuringInitFailsIt) {
    CLogCapture log;
    DsDevTestSetCreate([](const GUID*, IDirectSound8**, IUnknown*) -> HRESULT {
        // Raised before out is written, so Init has to fail without using the pointer.
        RaiseException(0xE0005345, 0, 0, nullptr);
        return S_OK;
    });
    EXPECT_FALSE(d->Init());
    EXPECT_EQ(log.Take(), "Error: DirectSound initialization exception caught\n");
}

TEST_F(DsDevTest, TheSoundSystemRunsOnTheDevice) {
    // The whole start-up on Wine's DirectSound: it starts, and a serious error stops it.
    SndSetDeviceChoice(SND_DEVICE_DIRECT_SOUND);
    // No creation hook is installed, so this start goes through the system's DirectSound.
    SndInit(1);
    EXPECT_FALSE(SndIsOff());
    EXPECT_EQ(SndGetDevice(), d);
    Frame(16);
    EXPECT_FALSE(SndIsOff());
    // The whole system is stopped here; TearDown then shuts the device down once more.
    SndShutdown();
}

} // namespace

#endif
