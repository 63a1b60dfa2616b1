// The DirectSound device: secondary buffers (hardware when the card has them), the 3-D
// listener and EAX reverb through property sets. The device sound handed to the core
// is the buffer's IDirectSoundBuffer8 itself; its COM count is the sound's count.
// DirectSound is thread safe, so the device adds no lock of its own.
#include "Engine/Sound/SndDevice.h"

#if !defined(_WIN32)

// No DirectSound off Windows: the device fails to start, as the no-sound device does.
const SndDevice* DsDevGetDevice() {
    static const SndDevice s_dsDevice = *NullDevGetDevice();
    return &s_dsDevice;
}

#else

// The interface ids are defined here, for the device and its tests.
#include <windows.h>

#include <mmsystem.h>

#include <initguid.h>

#include <dsound.h>

#include "Base/Os/Win32/OsSys.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/Ds/DsDev.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndThread.h"

#include <atomic>
#include <cstring>

namespace {

// EAX property records, as the reverb extension takes them.
struct DsEax2Listener {
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    float decayTime;
    float decayHFRatio;
    int32_t reflections;
    float reflectionsDelay;
    int32_t reverb;
    float reverbDelay;
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    float airAbsorptionHF;
    uint32_t flags;
};
// The record goes to the driver as raw bytes with its size, so field order and size are fixed: 14
// fields of 4 bytes make 56.
static_assert(sizeof(DsEax2Listener) == 56);

struct DsEax3Listener {
    uint32_t environment;
    float environmentSize;
    float environmentDiffusion;
    int32_t room;
    int32_t roomHF;
    int32_t roomLF;
    float decayTime;
    float decayHFRatio;
    float decayLFRatio;
    int32_t reflections;
    float reflectionsDelay;
    float reflectionsPan[3];
    int32_t reverb;
    float reverbDelay;
    float reverbPan[3];
    float echoTime;
    float echoDepth;
    float modulationTime;
    float modulationDepth;
    float airAbsorptionHF;
    float hfReference;
    float lfReference;
    float roomRolloffFactor;
    uint32_t flags;
};
// The pans count three floats each, which makes 28 values of 4 bytes. The fields stand in another
// order than in the EAX 2 record, so neither can be filled by copying the other.
static_assert(sizeof(DsEax3Listener) == 112);

struct DsEax2Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    float roomRolloffFactor;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    int32_t outsideVolumeHF;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(DsEax2Buffer) == 52);

struct DsEax3Buffer {
    int32_t direct;
    int32_t directHF;
    int32_t room;
    int32_t roomHF;
    int32_t obstruction;
    float obstructionLFRatio;
    int32_t occlusion;
    float occlusionLFRatio;
    float occlusionRoomRatio;
    float occlusionDirectRatio;
    int32_t exclusion;
    float exclusionLFRatio;
    int32_t outsideVolumeHF;
    float dopplerFactor;
    float rolloffFactor;
    float roomRolloffFactor;
    float airAbsorptionFactor;
    uint32_t flags;
};
static_assert(sizeof(DsEax3Buffer) == 72);

constexpr GUID DS_EAX2_LISTENER = {0x0306A6A8, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID DS_EAX2_BUFFER = {0x0306A6A7, 0xB224, 0x11D2, {0x99, 0xE5, 0x00, 0x00, 0xE8, 0xD8, 0xC7, 0x22}};
constexpr GUID DS_EAX3_LISTENER = {0xA8FA6882, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID DS_EAX3_BUFFER = {0xA8FA6881, 0xB476, 0x11D3, {0xBD, 0xB9, 0x00, 0xC0, 0xF0, 0x2D, 0xDF, 0x87}};
constexpr GUID DS_ALG_NO_VIRTUALIZATION = {0xC241333F, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// Full HRTF for the upper quality presets.
constexpr GUID DS_ALG_UPPER = {0xC2413340, 0x1C1B, 0x11D2, {0x94, 0xF5, 0x00, 0xC0, 0x4F, 0xC2, 0x8A, 0xCA}};
// Not a device of its own: GetDeviceID turns it into the id of the current default output, which
// IDsEnumProc compares with the enumerated ones.
constexpr GUID DS_DEFAULT_PLAYBACK = {0xDEF00000, 0x9C6D, 0x47ED, {0xAA, 0xF1, 0x4D, 0xDA, 0x8F, 0x2B, 0x5C, 0x03}};

struct DsEaxProperty {
    GUID set;
    uint32_t id;
};
// A level counts as supported when the first count entries of properties all pass; the rest of the
// array is unused.
struct DsEaxLevel {
    uint32_t level;
    uint32_t count;
    DsEaxProperty properties[6];
};
// Highest level first, because IDsDetectEax returns the first one that passes.
const DsEaxLevel DS_EAX_LEVELS[] = {
    {5,
     6,
     {{{0x57E13437, 0xB932, 0x4AB2, {0xB8, 0xBD, 0x52, 0x66, 0xC1, 0xA8, 0x87, 0xEE}}, 1},
      {{0x91F9590F, 0xC388, 0x407A, {0x84, 0xB0, 0x1B, 0xAE, 0x0E, 0xF7, 0x1A, 0xBC}}, 0x10001},
      {{0x8F5F7ACA, 0x9608, 0x4965, {0x81, 0x37, 0x82, 0x13, 0xC7, 0xB9, 0xD9, 0xDE}}, 0x10001},
      {{0x3C0F5252, 0x9834, 0x46F0, {0xA1, 0xD8, 0x5B, 0x95, 0xC4, 0xA0, 0x0A, 0x30}}, 0x10001},
      {{0xE2EB0EAA, 0xE806, 0x45E7, {0x9F, 0x86, 0x06, 0xC1, 0x57, 0x1A, 0x6F, 0xA3}}, 0x10001},
      {{0x5EDF82F0, 0x24A7, 0x4F38, {0x8E, 0x64, 0x2F, 0x09, 0xCA, 0x05, 0xDE, 0xE1}}, 1}}},
    {4,
     6,
     {{{0x1D4870AD, 0x0DEF, 0x43C0, {0xA4, 0x0C, 0x52, 0x36, 0x32, 0x29, 0x63, 0x42}}, 1},
      {{0xC4D79F1E, 0xF1AC, 0x436B, {0xA8, 0x1D, 0xA7, 0x38, 0xE7, 0x04, 0x54, 0x69}}, 0x10001},
      {{0x08C00E96, 0x74BE, 0x4491, {0x93, 0xAA, 0xE8, 0xAD, 0x35, 0xA4, 0x91, 0x17}}, 0x10001},
      {{0x1D433B88, 0xF0F6, 0x4637, {0x91, 0x9F, 0x60, 0xE7, 0xE0, 0x6B, 0x5E, 0xDD}}, 0x10001},
      {{0xEFFF08EA, 0xC7D8, 0x44AB, {0x93, 0xAD, 0x6D, 0xBD, 0x5F, 0x91, 0x00, 0x64}}, 0x10001},
      {{0x1B86B823, 0x22DF, 0x4EAE, {0x8B, 0x3C, 0x12, 0x78, 0xCE, 0x54, 0x42, 0x27}}, 1}}},
    {3, 2, {{DS_EAX3_LISTENER, 1}, {DS_EAX3_BUFFER, 1}}},
    {2, 2, {{DS_EAX2_LISTENER, 1}, {DS_EAX2_BUFFER, 1}}},
};

constexpr uint32_t DS_NAME_CHARS = 48;
constexpr uint32_t DS_VOICE_PROBES = 256;
constexpr uint32_t DS_VERSION_MAX_BYTES = 8192;
constexpr DWORD DS_PROPERTY_GET_AND_SET = 0x1 | 0x2;

// Loaded by IDsInitBody and freed last in DsShutdown, since the code behind the interfaces below
// lives in it.
HMODULE s_dsLibrary;
IDirectSound8* s_ds;
IDirectSoundBuffer* s_dsPrimary;
IDirectSound3DListener* s_dsListener;
// A tiny buffer that is not played; it exists to give access to the listener's EAX properties
// through s_dsEaxProps.
IDirectSoundBuffer8* s_dsEaxBuffer;
IKsPropertySet* s_dsEaxProps;
// Size of the buffer description the system accepts. IDsCreatePrimary may lower it, and later
// sound buffers use the settled value.
DWORD s_dsDescBytes = sizeof(DSBUFFERDESC);
std::atomic<bool> s_dsSeriousError;
// Changed by the game thread and the decode thread.
std::atomic<uint32_t> s_dsHardwareCount;
// Checked by DsDuplicateSound; hardware streams made by DsCreateSound count towards it but are not
// held back by it.
uint32_t s_dsHardwareLimit = 256;
// Highest level found, up to 5, while s_dsEaxMode is the record layout in use: 0, 2 or 3.
uint32_t s_dsEaxLevel;
uint32_t s_dsEaxMax = 5;
uint32_t s_dsEaxMode;
uint32_t s_dsSpeakerMode;
bool s_dsStereo;
uint32_t s_dsChannels2d;
uint32_t s_dsChannels3d;
float s_dsRolloff = 1.0f;
// Scales on a sound's range: at 1000 units, 0.15 and 15 give a minimum distance of 150 and a
// maximum of 15000.
float s_dsMinScale = 0.15f;
float s_dsMaxScale = 15.0f;
float s_dsDefaultDistance = 600.0f;
char s_dsDeviceName[DS_NAME_CHARS] = "Unknown Device";
char s_dsVendorName[DS_NAME_CHARS] = "Unknown Vendor";
uint32_t s_dsDeviceCount;
bool s_dsEnumerated;
// Counted over the whole run, not in a row; a good commit in between does not reset it.
uint32_t s_dsCommitExceptions;
TArray<char> s_dsReport;
uint32_t s_dsReportCount;
DsDevCreateProc s_dsTestCreate;

IDirectSoundBuffer8* IDsBuffer(SndDeviceSound* sound) {
    return reinterpret_cast<IDirectSoundBuffer8*>(sound);
}

SndDeviceSound* IDsSound(IDirectSoundBuffer8* buffer) {
    return reinterpret_cast<SndDeviceSound*>(buffer);
}

// The probe format: 2 bytes per mono sample at 44100 a second make 88200 bytes a second. The
// derived fields must agree with the rest or buffer creation fails.
void IDsMonoFormat(WAVEFORMATEX* format) {
    *format = {};
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = 1;
    format->nSamplesPerSec = 44100;
    format->nAvgBytesPerSec = 88200;
    format->nBlockAlign = 2;
    format->wBitsPerSample = 16;
}

// Creates a buffer and trades its first interface for IDirectSoundBuffer8.
template <class T> T IDsProc(const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(s_dsLibrary, name)));
}

HRESULT IDsCreate8(DSBUFFERDESC* desc, IDirectSoundBuffer8** out) {
    *out = nullptr;
    IDirectSoundBuffer* first = nullptr;
    HRESULT hr = s_ds->CreateSoundBuffer(desc, &first, nullptr);
    if (FAILED(hr))
        return hr;
    hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(out));
    // QueryInterface added a reference of its own, so the first interface is let go whether or not
    // it succeeded; otherwise the buffer would leak.
    first->Release();
    if (FAILED(hr))
        *out = nullptr;
    return hr;
}

// The primary buffer's creation: a system that refuses the current description takes
// the older, shorter one, which then serves every later buffer.
HRESULT IDsCreatePrimary(DWORD flags) {
    DSBUFFERDESC desc = {};
    desc.dwSize = s_dsDescBytes;
    desc.dwFlags = flags;
    HRESULT hr = s_ds->CreateSoundBuffer(&desc, &s_dsPrimary, nullptr);
    // The shorter size is tried once, and kept if it works. If both sizes fail, the full size
    // stays set, so the caller's second try with simpler flags goes through both again.
    if (FAILED(hr) && s_dsDescBytes == sizeof(DSBUFFERDESC)) {
        desc.dwSize = sizeof(DSBUFFERDESC1);
        hr = s_ds->CreateSoundBuffer(&desc, &s_dsPrimary, nullptr);
        if (SUCCEEDED(hr))
            s_dsDescBytes = sizeof(DSBUFFERDESC1);
    }
    if (FAILED(hr))
        s_dsPrimary = nullptr;
    return hr;
}

// Finds the number of free hardware voices by taking them: buffers are created until the card
// refuses or 256 are held. They are kept until the end, since releasing one at once would let the
// next probe reuse its voice.
uint32_t IDsCountVoices(bool check3d, bool check2d) {
    ASSERT(check3d || check2d);
    WAVEFORMATEX format;
    IDsMonoFormat(&format);
    DSBUFFERDESC desc = {};
    desc.dwSize = s_dsDescBytes;
    // DirectSound does not accept 3-D and pan control on one buffer, so one is chosen; with both
    // arguments true, 3-D wins.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                   DSBCAPS_LOCHARDWARE | (check3d ? DSBCAPS_CTRL3D : DSBCAPS_CTRLPAN);
    desc.dwBufferBytes = 16;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer8* buffers[DS_VOICE_PROBES];
    uint32_t count = 0;
    while (count < DS_VOICE_PROBES && SUCCEEDED(IDsCreate8(&desc, &buffers[count])))
        ++count;
    for (uint32_t i = 0; i < count; ++i)
        buffers[i]->Release();
    return count;
}

// Ends with s_dsEaxBuffer and s_dsEaxProps both set or, given that DsShutdown cleared them before,
// both null; in that case IDsDetectEax answers 0.
void IDsCreateEaxBuffer() {
    WAVEFORMATEX format;
    IDsMonoFormat(&format);
    DSBUFFERDESC desc = {};
    desc.dwSize = sizeof(DSBUFFERDESC);
    desc.dwFlags = DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D;
    desc.dwBufferBytes = 16;
    desc.lpwfxFormat = &format;
    if (FAILED(IDsCreate8(&desc, &s_dsEaxBuffer)))
        return;
    if (FAILED(s_dsEaxBuffer->QueryInterface(IID_IKsPropertySet,
                                              reinterpret_cast<void**>(&s_dsEaxProps)))) {
        s_dsEaxProps = nullptr;
        s_dsEaxBuffer->Release();
        s_dsEaxBuffer = nullptr;
    }
}

uint32_t IDsDetectEax() {
    if (!s_dsEaxProps)
        return 0;
    // On a card with EAX 3 and the cap at 5, levels 5 and 4 fail at a property and 3 is returned.
    for (const DsEaxLevel& level : DS_EAX_LEVELS) {
        if (s_dsEaxMax < level.level)
            continue;
        bool all = true;
        for (uint32_t i = 0; i < level.count && all; ++i) {
            ULONG support = 0;
            HRESULT hr = s_dsEaxProps->QuerySupport(level.properties[i].set,
                                                    level.properties[i].id, &support);
            all = SUCCEEDED(hr) && (support & DS_PROPERTY_GET_AND_SET) == DS_PROPERTY_GET_AND_SET;
        }
        if (all)
            return level.level;
    }
    return 0;
}

void IDsCopyName(char* dest, const wchar_t* text) {
    // With length -1 the terminator is converted too. A name that does not fit makes the call
    // return 0 and gives an empty string, not a shortened one.
    if (!WideCharToMultiByte(CP_ACP, 0, text, -1, dest, DS_NAME_CHARS, nullptr, nullptr))
        dest[0] = 0;
    dest[DS_NAME_CHARS - 1] = 0;
}

// The driver file's version words and, for US English Unicode resources, its maker.
void IDsReportDriver(const char* description, const char* module) {
    wchar_t path[MAX_PATH + 64];
    UINT length = GetSystemDirectoryW(path, MAX_PATH);
    // For a buffer too small the call returns the size it needs, so a length of MAX_PATH or more
    // means no usable path was written.
    if (!length || length >= MAX_PATH)
        return;
    wcscpy(path + length, L"\\drivers\\");
    // The nine characters of the folder just appended, so the module name lands right behind the
    // last backslash.
    length += 9;
    if (!MultiByteToWideChar(CP_ACP, 0, module, -1, path + length, int(std::size(path) - length)))
        return;
    DWORD handle = 0;
    DWORD bytes = GetFileVersionInfoSizeW(path, &handle);
    if (bytes < 1 || bytes > DS_VERSION_MAX_BYTES)
        return;
    alignas(8) unsigned char info[DS_VERSION_MAX_BYTES];
    if (!GetFileVersionInfoW(path, 0, bytes, info))
        return;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedBytes = 0;
    if (!VerQueryValueW(info, L"\\", reinterpret_cast<void**>(&fixed), &fixedBytes) || !fixed ||
        fixedBytes < sizeof(VS_FIXEDFILEINFO))
        return;
    // Written before the company lookup, so a driver without US English strings still gets its
    // description and version into the report.
    StrPrintfAppend(&s_dsReport,
                    "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\n"
                    "Version (LS) = 0x%08x\r\n",
                    description, module, unsigned(fixed->dwFileVersionMS),
                    unsigned(fixed->dwFileVersionLS));
    StrCopy(s_dsDeviceName, description, DS_NAME_CHARS);
    WORD* translation = nullptr;
    UINT translationBytes = 0;
    // 1033 is 0x0409 and 1200 is 0x04b0, the two halves of the 040904b0 block read below. Just the
    // first language pair is looked at.
    if (!VerQueryValueW(info, L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &translationBytes) ||
        translationBytes < 4 || translation[0] != 1033 || translation[1] != 1200)
        return;
    wchar_t* company = nullptr;
    UINT companyChars = 0;
    if (!VerQueryValueW(info, L"\\StringFileInfo\\040904b0\\CompanyName",
                        reinterpret_cast<void**>(&company), &companyChars) ||
        !company)
        return;
    char vendor[DS_NAME_CHARS];
    IDsCopyName(vendor, company);
    StrPrintfAppend(&s_dsReport, "Company      = %s\r\n", vendor);
    StrCopy(s_dsVendorName, vendor, DS_NAME_CHARS);
}

// Called by DirectSound once per enumerated entry. It answers TRUE on every path, so the
// enumeration goes on past the default device and the count is complete.
BOOL CALLBACK IDsEnumProc(GUID* id, const char* description, const char* module, void*) {
    // The entry without an id stands for the primary driver, not for a device of its own, so it is
    // not counted.
    if (!id || !description || !module)
        return TRUE;
    ++s_dsDeviceCount;
    using GetDeviceIdProc = HRESULT(WINAPI*)(const GUID*, GUID*);
    auto getDeviceId =
        IDsProc<GetDeviceIdProc>("GetDeviceID");
    GUID defaultId = {};
    // Details are reported for the default device alone; without GetDeviceID there are none.
    if (!getDeviceId || FAILED(getDeviceId(&DS_DEFAULT_PLAYBACK, &defaultId)) ||
        !IsEqualGUID(defaultId, *id))
        return TRUE;
    IDsReportDriver(description, module);
    return TRUE;
}

const char* IDsEaxName(uint32_t level) {
    static const char* const names[] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};
    return names[level < std::size(names) ? level : 0];
}

// Once per run, also across re-initialisations: the report goes to every later crash
// report.
void IDsEnumerate() {
    if (s_dsEnumerated)
        return;
    using EnumerateProc = HRESULT(WINAPI*)(LPDSENUMCALLBACKA, void*);
    auto enumerate =
        IDsProc<EnumerateProc>("DirectSoundEnumerateA");
    if (!enumerate)
        return;
    // Set before the call, so a failed enumeration is not tried again, while a missing export
    // leaves it open for the next Init.
    s_dsEnumerated = true;
    StrCopy(s_dsDeviceName, "Unknown Device", DS_NAME_CHARS);
    StrCopy(s_dsVendorName, "Unknown Vendor", DS_NAME_CHARS);
    s_dsReport.Clear();
    if (FAILED(enumerate(IDsEnumProc, nullptr)))
        return;
    // These figures come from IDsInitBody, which must have counted voices and detected EAX before
    // this runs.
    StrPrintfAppend(&s_dsReport,
                    "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\n"
                    "Device count = %i\r\n",
                    int(s_dsChannels3d), int(s_dsChannels2d), IDsEaxName(s_dsEaxLevel),
                    int(s_dsDeviceCount));
    ErrAddCrashText("DirectSound Device Info", s_dsReport.Ptr());
    ++s_dsReportCount;
}

// Builds the device inside DsInit's exception guard. Each early return leaves result false and
// gives back what was taken so far. A missing 3-D listener or missing EAX does not fail the start.
void IDsInitBody(void* resultPtr) {
    bool* result = static_cast<bool*>(resultPtr);
    s_dsDeviceCount = 0;
    s_dsHardwareCount = 0;
    HWND window = static_cast<HWND>(SndGetWindow());
    if (!window)
        return;
    s_dsLibrary = LoadLibraryW(L"dsound.dll");
    if (!s_dsLibrary)
        return;
    DsDevCreateProc create =
        s_dsTestCreate ? s_dsTestCreate
                       : IDsProc<DsDevCreateProc>("DirectSoundCreate8");
    if (!create || FAILED(create(nullptr, &s_ds, nullptr)) || !s_ds) {
        s_ds = nullptr;
        FreeLibrary(s_dsLibrary);
        s_dsLibrary = nullptr;
        return;
    }
    s_dsDescBytes = sizeof(DSBUFFERDESC);

    DWORD speakers = 0;
    s_dsSpeakerMode = SND_SPEAKERS_STEREO;
    if (SUCCEEDED(s_ds->GetSpeakerConfig(&speakers))) {
        switch (DSSPEAKER_CONFIG(speakers)) {
        case DSSPEAKER_QUAD: s_dsSpeakerMode = SND_SPEAKERS_QUAD; break;
        case DSSPEAKER_SURROUND: s_dsSpeakerMode = SND_SPEAKERS_SURROUND; break;
        case DSSPEAKER_5POINT1: s_dsSpeakerMode = SND_SPEAKERS_5POINT1; break;
        case DSSPEAKER_7POINT1: s_dsSpeakerMode = SND_SPEAKERS_7POINT1; break;
        default: break;
        }
    }
    // Forced after the query, so s_dsSpeakerMode keeps the configuration that was found.
    if (s_dsStereo)
        s_ds->SetSpeakerConfig(DSSPEAKER_STEREO);

    // Priority level is what allows the primary buffer's format to be set below; at normal level
    // that step is skipped.
    bool priority = SUCCEEDED(s_ds->SetCooperativeLevel(window, DSSCL_PRIORITY));
    if (!priority)
        s_ds->SetCooperativeLevel(window, DSSCL_NORMAL);

    // 3-D first. Without it a plain primary buffer is enough to start, and with no listener 3-D
    // sounds are created flat.
    if (SUCCEEDED(IDsCreatePrimary(DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D))) {
        if (FAILED(s_dsPrimary->QueryInterface(IID_IDirectSound3DListener,
                                               reinterpret_cast<void**>(&s_dsListener))))
            s_dsListener = nullptr;
        if (s_dsListener) {
            // Metres per world unit, so a unit counts as one inch: 600 units are 15.24 m. Deferred
            // settings take effect with the next commit, in DsUpdateListener.
            s_dsListener->SetDistanceFactor(0.0254f, DS3D_DEFERRED);
            s_dsListener->SetRolloffFactor(s_dsRolloff, DS3D_DEFERRED);
        }
    } else if (FAILED(IDsCreatePrimary(DSBCAPS_PRIMARYBUFFER))) {
        s_ds->Release();
        s_ds = nullptr;
        FreeLibrary(s_dsLibrary);
        s_dsLibrary = nullptr;
        return;
    }

    // Two 16-bit channels make 4 bytes a frame, and 44100 frames make 176400 bytes a second.
    if (priority) {
        WAVEFORMATEX format = {};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = 44100;
        format.nAvgBytesPerSec = 176400;
        format.nBlockAlign = 4;
        format.wBitsPerSample = 16;
        s_dsPrimary->SetFormat(&format);
    }
    // Keeps the mixer running with no sound playing, so it does not stop and restart between short
    // sounds.
    s_dsPrimary->Play(0, 0, DSBPLAY_LOOPING);

    // Counted before the EAX buffer is made, which would itself take a hardware voice and lower
    // the 3-D count.
    s_dsChannels3d = IDsCountVoices(true, false);
    s_dsChannels2d = IDsCountVoices(false, true);
    IDsCreateEaxBuffer();
    s_dsEaxLevel = IDsDetectEax();
    IDsEnumerate();
    // EAX 4 and 5 cards take the EAX 3 records.
    s_dsEaxMode = s_dsEaxLevel < s_dsEaxMax ? s_dsEaxLevel : s_dsEaxMax;
    if (s_dsEaxMode > 3)
        s_dsEaxMode = 3;
    *result = true;
}

// Takes any exception, so OsCallGuarded returns to its caller in place of letting it go on up.
LONG IDsHandleAll(EXCEPTION_POINTERS*, void*) {
    return EXCEPTION_EXECUTE_HANDLER;
}

bool DsInit() {
    bool result = false;
    if (!OsCallGuarded(IDsInitBody, &result, IDsHandleAll, nullptr, nullptr)) {
        LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
        // What the exception left behind may be broken: dropped, not released.
        s_dsPrimary = nullptr;
        s_dsListener = nullptr;
        s_dsEaxBuffer = nullptr;
        s_dsEaxProps = nullptr;
        s_ds = nullptr;
        s_dsLibrary = nullptr;
        return false;
    }
    return result;
}

template <class T> void IDsRelease(T** object) {
    if (*object)
        (*object)->Release();
    *object = nullptr;
}

// Buffers and listener go before the device, and the library last, because Release runs code
// inside dsound.dll. With s_ds null and the mode 0, later creations answer null and reverb calls
// do nothing.
void DsShutdown() {
    IDsRelease(&s_dsEaxBuffer);
    IDsRelease(&s_dsEaxProps);
    IDsRelease(&s_dsListener);
    IDsRelease(&s_dsPrimary);
    IDsRelease(&s_ds);
    if (s_dsLibrary)
        FreeLibrary(s_dsLibrary);
    s_dsLibrary = nullptr;
    s_dsEaxMode = 0;
}

void DsAddRefSound(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "dsb");
    IDsBuffer(sound)->AddRef();
}

// Static sounds are made in software memory whatever the hardware level; DsDuplicateSound is where
// they move onto the card.
SndDeviceSound* DsCreateSound(uint32_t flags, const SndWaveFormat* format, uint32_t bytes,
                              const void* data) {
    if (!s_ds)
        return nullptr;
    WAVEFORMATEX waveFormat;
    static_assert(sizeof(WAVEFORMATEX) == sizeof(SndWaveFormat));
    // The assertion compares sizes alone, so SndWaveFormat must also keep the field order of
    // WAVEFORMATEX.
    memcpy(&waveFormat, format, sizeof(waveFormat));
    DSBUFFERDESC desc = {};
    desc.dwSize = s_dsDescBytes;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = &waveFormat;
    // Global focus keeps the sound audible when another window is in front.
    desc.dwFlags = DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME;
    bool hardware = false;
    if (flags & SND_FLAG_STREAMING) {
        desc.dwFlags |= DSBCAPS_GETCURRENTPOSITION2;
        // Hardware level 0 puts streams on the card; at 1 and 2 they are mixed in software.
        hardware = SndGetHardwareLevel() == 0;
        desc.dwFlags |= hardware ? DSBCAPS_LOCHARDWARE : DSBCAPS_LOCSOFTWARE;
    } else {
        desc.dwFlags |= DSBCAPS_LOCSOFTWARE;
    }
    if (flags & SND_FLAG_PITCH)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    // Without a listener a 3-D sound falls through to pan control if it asks for it; the two flags
    // cannot go together on one buffer.
    if ((flags & SND_FLAG_3D) && s_dsListener) {
        // Beyond its maximum distance the sound is muted rather than held at its quietest level.
        desc.dwFlags |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
        // A hardware buffer keeps the card's own algorithm.
        if (!hardware)
            desc.guid3DAlgorithm = SndGetQuality() <= 2 ? DS_ALG_NO_VIRTUALIZATION : DS_ALG_UPPER;
    } else if (flags & SND_FLAG_PAN) {
        desc.dwFlags |= DSBCAPS_CTRLPAN;
    }
    IDirectSoundBuffer8* buffer = nullptr;
    HRESULT hr = IDsCreate8(&desc, &buffer);
    if (FAILED(hr)) {
        // The driver is gone, which concerns the whole device and not this sound alone;
        // DsHasSeriousError reports it.
        if (hr == DSERR_NODRIVER)
            s_dsSeriousError = true;
        LogMsg(LOG_ERROR, "DsDevice::CreateSound() failed %#x", unsigned(hr));
        return nullptr;
    }
    if (hardware)
        ++s_dsHardwareCount;
    if (data) {
        void* locked = nullptr;
        DWORD lockedBytes = 0;
        // A lock from offset 0 over the whole buffer cannot wrap, so the second part is not asked
        // for.
        hr = buffer->Lock(0, bytes, &locked, &lockedBytes, nullptr, nullptr, 0);
        if (FAILED(hr)) {
            LogMsg(LOG_ERROR, "DsDev::CreateSound() lock failed %#x", unsigned(hr));
            buffer->Release();
            if (hardware)
                --s_dsHardwareCount;
            return nullptr;
        }
        memcpy(locked, data, lockedBytes);
        hr = buffer->Unlock(locked, lockedBytes, nullptr, 0);
        if (FAILED(hr))
            LogMsg(LOG_DEBUG, "DsDev::CreateSound() unlock failed %#x", unsigned(hr));
    }
    return IDsSound(buffer);
}

// A copy of the source's data in a hardware buffer of its own; null when the card
// cannot take it (the source is left as it was).
IDirectSoundBuffer8* IDsHardwareCopy(IDirectSoundBuffer8* source, const DSBCAPS& caps) {
    WAVEFORMATEX format = {};
    if (FAILED(source->GetFormat(&format, sizeof(format), nullptr)))
        return nullptr;
    DSBUFFERDESC desc = {};
    desc.dwSize = s_dsDescBytes;
    // Same capabilities with the location swapped, so 3-D, pan and pitch control carry over to the
    // copy.
    desc.dwFlags = (caps.dwFlags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
    desc.dwBufferBytes = caps.dwBufferBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer8* copy = nullptr;
    if (FAILED(IDsCreate8(&desc, &copy)))
        return nullptr;
    void* to = nullptr;
    DWORD toBytes = 0;
    HRESULT hr = copy->Lock(0, caps.dwBufferBytes, &to, &toBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        LogMsg(LOG_DEBUG, "DsDev::DsLock() failed %#x", unsigned(hr));
        copy->Release();
        return nullptr;
    }
    void* from = nullptr;
    DWORD fromBytes = 0;
    hr = source->Lock(0, caps.dwBufferBytes, &from, &fromBytes, nullptr, nullptr, 0);
    if (FAILED(hr)) {
        LogMsg(LOG_DEBUG, "DsDev::DsLock() failed %#x", unsigned(hr));
        // Nothing was written, so the copy is unlocked with 0 bytes before it goes.
        copy->Unlock(to, 0, nullptr, 0);
        copy->Release();
        return nullptr;
    }
    memcpy(to, from, toBytes < fromBytes ? toBytes : fromBytes);
    hr = source->Unlock(from, fromBytes, nullptr, 0);
    if (FAILED(hr))
        LogMsg(LOG_DEBUG, "DsUnlock failed %#x", unsigned(hr));
    hr = copy->Unlock(to, toBytes, nullptr, 0);
    if (FAILED(hr))
        LogMsg(LOG_DEBUG, "DsUnlock failed %#x", unsigned(hr));
    ++s_dsHardwareCount;
    return copy;
}

// Hardware level 0 means hardware or nothing, 1 means hardware for 3-D sounds, 2 means no hardware
// copy. A hardware copy has its own data, while the fallback duplicate shares the source's memory.
SndDeviceSound* DsDuplicateSound(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "old_dsb");
    if (!s_ds)
        return nullptr;
    IDirectSoundBuffer8* source = IDsBuffer(sound);
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    if (FAILED(source->GetCaps(&caps)))
        caps.dwFlags = 0;
    uint32_t level = SndGetHardwareLevel();
    // At level 1 a pan sound skips the card; a 3-D sound tries it while fewer than the limit are
    // in use, for example the 256th but not the 257th at the default limit.
    bool tryHardware = level != 2 && !(level == 1 && !(caps.dwFlags & DSBCAPS_CTRL3D)) &&
                       s_dsHardwareCount < s_dsHardwareLimit;
    if (tryHardware) {
        if (IDirectSoundBuffer8* copy = IDsHardwareCopy(source, caps))
            return IDsSound(copy);
    }
    if (level == 0)
        return nullptr;
    IDirectSoundBuffer* first = nullptr;
    HRESULT hr = s_ds->DuplicateSoundBuffer(reinterpret_cast<IDirectSoundBuffer*>(source), &first);
    if (FAILED(hr)) {
        if (hr == DSERR_NODRIVER)
            s_dsSeriousError = true;
        return nullptr;
    }
    IDirectSoundBuffer8* duplicate = nullptr;
    hr = first->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&duplicate));
    first->Release();
    return SUCCEEDED(hr) ? IDsSound(duplicate) : nullptr;
}

bool DsHasSeriousError() {
    return s_dsSeriousError;
}

uint32_t DsGetHardwareSoundCount() {
    return s_dsHardwareCount;
}

const char* DsGetDeviceName() {
    return s_dsDeviceName;
}

// What the driver offers up to the cap, not the record layout in use: it can be 5 while
// s_dsEaxMode is 3.
uint32_t DsGetEaxLevel() {
    return s_dsEaxLevel;
}

uint32_t DsGetHardware2dChannels() {
    return s_dsChannels2d;
}

uint32_t DsGetHardware3dChannels() {
    return s_dsChannels3d;
}

bool DsGetPlayPosition(SndDeviceSound* sound, uint32_t* position) {
    ASSERT_MSG(sound, "dsb");
    DWORD play = 0;
    if (FAILED(IDsBuffer(sound)->GetCurrentPosition(&play, nullptr)))
        return false;
    *position = play;
    return true;
}

uint32_t DsGetSpeakerMode() {
    return s_dsSpeakerMode;
}

const char* DsGetVendorName() {
    return s_dsVendorName;
}

// The buffer is a ring, so a region past its end comes back in two parts: in a 4096-byte buffer,
// 2048 bytes from offset 3072 are 1024 at the end and 1024 at the start.
bool DsLock(SndDeviceSound* sound, uint32_t offset, uint32_t bytes, void** data1,
            uint32_t* bytes1, void** data2, uint32_t* bytes2) {
    ASSERT_MSG(sound, "dsb");
    IDirectSoundBuffer8* buffer = IDsBuffer(sound);
    DWORD count1 = 0;
    DWORD count2 = 0;
    void* second = nullptr;
    HRESULT hr = buffer->Lock(offset, bytes, data1, &count1, &second, &count2, 0);
    if (hr == DSERR_BUFFERLOST) {
        // Restore brings back the memory but not its content, and the lock is tried once more.
        buffer->Restore();
        hr = buffer->Lock(offset, bytes, data1, &count1, &second, &count2, 0);
    }
    if (FAILED(hr)) {
        *data1 = nullptr;
        count1 = 0;
        second = nullptr;
        count2 = 0;
    }
    *bytes1 = count1;
    if (data2)
        *data2 = second;
    if (bytes2)
        *bytes2 = count2;
    return SUCCEEDED(hr);
}

void DsSetVolume(SndDeviceSound* sound, int32_t millibels) {
    ASSERT_MSG(sound, "dsb");
    // Too loud is a caller's error, too quiet is clamped: -12000 becomes -10000.
    ASSERT(millibels <= DSBVOLUME_MAX);
    if (millibels < DSBVOLUME_MIN)
        millibels = DSBVOLUME_MIN;
    IDsBuffer(sound)->SetVolume(millibels);
}

// Volume, pan and pitch apply at once, so they are set before Play; the 3-D settings are deferred
// and take effect with the next DsUpdateListener.
void DsPlay(const SndInfo* info, const SndWaveFormat* format, SndDeviceSound* sound) {
    DsSetVolume(sound, info->effectiveVolume);
    IDirectSoundBuffer8* buffer = IDsBuffer(sound);
    // Pan runs from -1 to 1 and becomes -10000 to 10000: 0.5 gives 5000.
    if (info->flags & SND_FLAG_PAN)
        buffer->SetPan(LONG(info->pan * 10000.0f));
    // Pitch multiplies the sound's own rate: 22050 at 2.0 plays at 44100.
    if (info->flags & SND_FLAG_PITCH)
        buffer->SetFrequency(DWORD(float(format->samplesPerSec) * info->pitch));
    IDirectSound3DBuffer* buffer3d = nullptr;
    if (!s_dsSeriousError && (info->flags & SND_FLAG_3D) && s_dsListener &&
        SUCCEEDED(buffer->QueryInterface(IID_IDirectSound3DBuffer,
                                         reinterpret_cast<void**>(&buffer3d)))) {
        float distance = (info->flags & SND_FLAG_RANGE) ? info->range : s_dsDefaultDistance;
        buffer3d->SetMinDistance(distance * s_dsMinScale, DS3D_DEFERRED);
        buffer3d->SetMaxDistance(distance * s_dsMaxScale, DS3D_DEFERRED);
        buffer3d->SetPosition(info->position[0], info->position[1], info->position[2],
                              DS3D_DEFERRED);
    }
    HRESULT hr =
        buffer->Play(0, 0, (info->flags & SND_DEVICE_LOOPING_MASK) ? DSBPLAY_LOOPING : 0);
    if (hr == DSERR_NODRIVER)
        s_dsSeriousError = true;
    // QueryInterface added this reference; kept, it would hold the buffer after DsReleaseSound.
    if (buffer3d)
        buffer3d->Release();
}

bool DsIsPlaying(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "dsb");
    DWORD status = 0;
    HRESULT hr = IDsBuffer(sound)->GetStatus(&status);
    if (hr == DSERR_NODRIVER) {
        s_dsSeriousError = true;
        return false;
    }
    return SUCCEEDED(hr) && (status & DSBSTATUS_PLAYING);
}

// The capabilities are read first, because after the last Release the buffer is gone. The hardware
// count falls when the last reference goes, so a sound with two references still counts as one
// after the first release.
void DsReleaseSound(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "dsb");
    IDirectSoundBuffer8* buffer = IDsBuffer(sound);
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    if (FAILED(buffer->GetCaps(&caps)))
        caps.dwFlags = 0;
    if (buffer->Release() == 0 && (caps.dwFlags & DSBCAPS_LOCHARDWARE))
        --s_dsHardwareCount;
}

void DsSetMaxEaxLevel(uint32_t level) {
    // Read during Init, so a change does not touch a running device's mode.
    s_dsEaxMax = level;
}

void DsSetMaxHardwareSounds(uint32_t count) {
    s_dsHardwareLimit = count;
}

void DsSetStereoOutput(bool stereo) {
    s_dsStereo = stereo;
}

// Rolloff reaches a live listener at once; without one it waits in s_dsRolloff for Init. Scales
// and default distance are used by the next DsPlay, so sounds already playing keep theirs.
void DsSet3dSettings(float rolloff, float minScale, float maxScale, float defaultDistance) {
    s_dsRolloff = rolloff;
    s_dsMinScale = minScale;
    s_dsMaxScale = maxScale;
    s_dsDefaultDistance = defaultDistance;
    if (s_dsListener)
        s_dsListener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
}

// The count of commit exceptions stays, so after two of them a further one raises the error again
// at once.
void DsClearSeriousError() {
    s_dsSeriousError = false;
}

// Play without the looping flag lets a playing buffer run on to its end and stop there. The buffer
// must be playing: a stopped one would be started.
void DsStopLooping(SndDeviceSound* sound) {
    ASSERT_MSG(sound, "dsb");
    IDsBuffer(sound)->Play(0, 0, 0);
}

void DsUpdate() {}

void DsSetFrequency(SndDeviceSound* sound, uint32_t hz) {
    ASSERT_MSG(sound, "dsb");
    IDsBuffer(sound)->SetFrequency(hz);
}

void IDsCommit(void*) {
    s_dsListener->CommitDeferredSettings();
}

// The commit applies the deferred settings of the sounds as well, so without this call moved
// sounds stay where they were.
void DsUpdateListener(const float position[3], const float forward[3]) {
    if (!s_dsListener)
        return;
    s_dsListener->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
    // The top vector points down z. DirectSound's axes are left-handed, so for a listener facing
    // +x this puts the right ear towards -y, as in a right-handed world with z up.
    s_dsListener->SetOrientation(forward[0], forward[1], forward[2], 0.0f, 0.0f, -1.0f,
                                 DS3D_DEFERRED);
    if (OsCallGuarded(IDsCommit, nullptr, IDsHandleAll, nullptr, nullptr))
        return;
    LogMsg(LOG_ERROR, "DirectSound initialization exception caught");
    if (++s_dsCommitExceptions >= 2) {
        s_dsSeriousError = true;
        LogMsg(LOG_ERROR,
               "DsDevice::UpdateListener(): Unhandled exception in CommitDeferredSettings().");
    }
}

// A refused write turns EAX off until the next Init.
void IDsSetListenerProperty(const GUID& set, void* record, uint32_t bytes) {
    if (SUCCEEDED(s_dsEaxProps->Set(set, 1, nullptr, 0, record, bytes)))
        return;
    // Null properties end DsSetEnvironment early and mode 0 does the same for DsSetSoundReverb, so
    // no further writes are tried.
    IDsRelease(&s_dsEaxProps);
    IDsRelease(&s_dsEaxBuffer);
    s_dsEaxMode = 0;
}

// Spreads the core's reverb record over the layout for the current mode. Each record must be
// filled completely, because it starts uninitialised and is sent as it stands.
void DsSetEnvironment(const SndReverbRecord* reverb) {
    if (!s_dsListener || !s_dsEaxProps)
        return;
    if (s_dsEaxMode == 2) {
        DsEax2Listener r;
        r.room = reverb->roomEffect;
        r.roomHF = reverb->roomEffectHF;
        r.roomRolloffFactor = reverb->roomRolloffFactor;
        r.decayTime = reverb->decayTime;
        r.decayHFRatio = reverb->decayHFRatio;
        r.reflections = reverb->reflections;
        r.reflectionsDelay = reverb->reflectionsDelay;
        r.reverb = reverb->reverb;
        r.reverbDelay = reverb->reverbDelay;
        r.environment = 0;
        r.environmentSize = 7.5f;
        r.environmentDiffusion = reverb->environmentDiffusion;
        r.airAbsorptionHF = reverb->airAbsorptionHF;
        r.flags = 0x20;
        IDsSetListenerProperty(DS_EAX2_LISTENER, &r, sizeof(r));
    } else if (s_dsEaxMode == 3) {
        DsEax3Listener r;
        r.environment = 0;
        r.environmentSize = 7.5f;
        r.environmentDiffusion = reverb->environmentDiffusion;
        r.room = reverb->roomEffect;
        r.roomHF = reverb->roomEffectHF;
        // The low-frequency values, pans, echo and modulation have no place in the EAX 2 record
        // and reach the driver in this mode alone.
        r.roomLF = reverb->roomEffectLF;
        r.decayTime = reverb->decayTime;
        r.decayHFRatio = reverb->decayHFRatio;
        r.decayLFRatio = reverb->decayLFRatio;
        r.reflections = reverb->reflections;
        r.reflectionsDelay = reverb->reflectionsDelay;
        for (int i = 0; i < 3; ++i)
            r.reflectionsPan[i] = reverb->reflectionsPan[i];
        r.reverb = reverb->reverb;
        r.reverbDelay = reverb->reverbDelay;
        for (int i = 0; i < 3; ++i)
            r.reverbPan[i] = reverb->reverbPan[i];
        r.echoTime = reverb->echoTime;
        r.echoDepth = reverb->echoDepth;
        r.modulationTime = reverb->modulationTime;
        r.modulationDepth = reverb->modulationDepth;
        r.airAbsorptionHF = reverb->airAbsorptionHF;
        r.hfReference = 5000.0f;
        r.lfReference = 250.0f;
        r.roomRolloffFactor = reverb->roomRolloffFactor;
        r.flags = 0x20;
        IDsSetListenerProperty(DS_EAX3_LISTENER, &r, sizeof(r));
    }
}

void DsSetPan(SndDeviceSound* sound, float pan) {
    ASSERT_MSG(sound, "dsb");
    IDsBuffer(sound)->SetPan(LONG(pan * 10000.0f));
}

void DsSetSoundPosition(SndDeviceSound* sound, const float position[3]) {
    if (!s_dsListener)
        return;
    ASSERT_MSG(sound, "dsb");
    IDirectSound3DBuffer* buffer3d = nullptr;
    // A buffer without 3-D control has no such interface, so the call does nothing for it.
    if (FAILED(IDsBuffer(sound)->QueryInterface(IID_IDirectSound3DBuffer,
                                                reinterpret_cast<void**>(&buffer3d))))
        return;
    buffer3d->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
    buffer3d->Release();
}

// Works on hardware 3-D buffers and leaves others alone. In contrast to the listener's write, a
// refused one is ignored here and EAX stays on.
void DsSetSoundReverb(SndDeviceSound* sound, const SndSoundReverbRecord* reverb) {
    if (!sound || !s_dsEaxMode)
        return;
    IDirectSoundBuffer8* buffer = IDsBuffer(sound);
    DSBCAPS caps = {};
    caps.dwSize = sizeof(caps);
    constexpr DWORD needed = DSBCAPS_CTRL3D | DSBCAPS_LOCHARDWARE;
    // Both bits must be set, so a hardware pan buffer or a software 3-D one is turned away.
    if (FAILED(buffer->GetCaps(&caps)) || (caps.dwFlags & needed) != needed)
        return;
    IKsPropertySet* props = nullptr;
    if (FAILED(buffer->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))))
        return;
    if (s_dsEaxMode == 2) {
        DsEax2Buffer r;
        r.direct = reverb->direct;
        r.directHF = reverb->directHF;
        r.room = reverb->room;
        r.roomHF = reverb->roomHF;
        r.roomRolloffFactor = reverb->roomRolloffFactor;
        r.obstruction = reverb->obstruction;
        r.obstructionLFRatio = reverb->obstructionLFRatio;
        r.occlusion = reverb->occlusion;
        r.occlusionLFRatio = reverb->occlusionLFRatio;
        r.occlusionRoomRatio = 0.5f;
        r.outsideVolumeHF = 0;
        r.airAbsorptionFactor = 0.0f;
        r.flags = 7;
        props->Set(DS_EAX2_BUFFER, 1, nullptr, 0, &r, sizeof(r));
    } else {
        DsEax3Buffer r;
        r.direct = reverb->direct;
        r.directHF = reverb->directHF;
        r.room = reverb->room;
        r.roomHF = reverb->roomHF;
        r.obstruction = reverb->obstruction;
        r.obstructionLFRatio = reverb->obstructionLFRatio;
        r.occlusion = reverb->occlusion;
        r.occlusionLFRatio = reverb->occlusionLFRatio;
        r.occlusionRoomRatio = 1.5f;
        r.occlusionDirectRatio = 1.0f;
        r.exclusion = reverb->exclusion;
        r.exclusionLFRatio = reverb->exclusionLFRatio;
        r.outsideVolumeHF = 0;
        r.dopplerFactor = 0.0f;
        r.rolloffFactor = 0.0f;
        r.roomRolloffFactor = 0.0f;
        r.airAbsorptionFactor = 1.0f;
        r.flags = 7;
        props->Set(DS_EAX3_BUFFER, 1, nullptr, 0, &r, sizeof(r));
    }
    props->Release();
}

void DsUnlock(SndDeviceSound* sound, void* data1, uint32_t bytes1, void* data2, uint32_t bytes2) {
    ASSERT_MSG(sound, "dsb");
    // Takes the pointers from DsLock with the bytes really written, and for a region that did not
    // wrap a null second part with 0.
    IDsBuffer(sound)->Unlock(data1, bytes1, data2, bytes2);
}

// Designated initialisers must follow the order in which SndDevice declares its members, or this
// does not compile.
const SndDevice s_dsDevice = {
    .AddRefSound = DsAddRefSound,
    .CreateSound = DsCreateSound,
    .Shutdown = DsShutdown,
    .DuplicateSound = DsDuplicateSound,
    .HasSeriousError = DsHasSeriousError,
    .GetHardwareSoundCount = DsGetHardwareSoundCount,
    .GetDeviceName = DsGetDeviceName,
    .GetEaxLevel = DsGetEaxLevel,
    .GetHardware2dChannels = DsGetHardware2dChannels,
    .GetHardware3dChannels = DsGetHardware3dChannels,
    .GetPlayPosition = DsGetPlayPosition,
    .GetSpeakerMode = DsGetSpeakerMode,
    .GetVendorName = DsGetVendorName,
    .Init = DsInit,
    .Lock = DsLock,
    .Play = DsPlay,
    .IsPlaying = DsIsPlaying,
    .ReleaseSound = DsReleaseSound,
    .SetMaxEaxLevel = DsSetMaxEaxLevel,
    .SetMaxHardwareSounds = DsSetMaxHardwareSounds,
    .SetStereoOutput = DsSetStereoOutput,
    .Set3dSettings = DsSet3dSettings,
    .ClearSeriousError = DsClearSeriousError,
    .StopLooping = DsStopLooping,
    .Update = DsUpdate,
    .SetFrequency = DsSetFrequency,
    .UpdateListener = DsUpdateListener,
    .SetEnvironment = DsSetEnvironment,
    .SetPan = DsSetPan,
    .SetSoundPosition = DsSetSoundPosition,
    .SetSoundReverb = DsSetSoundReverb,
    .SetVolume = DsSetVolume,
    .Unlock = DsUnlock,
};

} // namespace

const SndDevice* DsDevGetDevice() {
    return &s_dsDevice;
}

// Takes effect at the next Init; null brings back the export from dsound.dll.
void DsDevTestSetCreate(DsDevCreateProc create) {
    s_dsTestCreate = create;
}

uint32_t DsDevTestGetDescBytes() {
    return s_dsDescBytes;
}

uint32_t DsDevTestGetEaxMode() {
    return s_dsEaxMode;
}

uint32_t DsDevTestGetReportCount() {
    // At most 1 in a run, since IDsEnumerate does its work once.
    return s_dsReportCount;
}

const char* DsDevTestGetReport() {
    // An empty string before a report was built, rather than the array's pointer.
    return s_dsReport.Count() ? s_dsReport.Ptr() : "";
}

void DsDevTestResetCommitExceptions() {
    s_dsCommitExceptions = 0;
}

#endif
