// The JPEG writer talks to GDI+ through its flat entry points, looked up at run time:
// the program must start on systems where GDI+ is missing.
#include "Engine/Gr/Img/ImgJpeg.h"

#include "Base/Rtl/Err.h"
#include "Engine/Gr/Img/ImgFmt.h"

#if defined(_WIN32)
#include "Base/Os/CritSect.h"
#include "Base/Rtl/Str.h"

#include <windows.h>

#include <objidl.h>

namespace {

// The GDI+ records this writer passes, in their published layouts.
struct JpegStartupInput {
    UINT32 version;
    void* debugEventCallback;
    BOOL suppressBackgroundThread;
    BOOL suppressExternalCodecs;
};

// GDI+ fills an array of these, with the strings they point to in the same buffer, so the pointers
// are good only as long as that buffer.
struct JpegCodecInfo {
    CLSID clsid;
    GUID formatId;
    const WCHAR* codecName;
    const WCHAR* dllName;
    const WCHAR* formatDescription;
    const WCHAR* filenameExtension;
    const WCHAR* mimeType;
    DWORD flags;
    DWORD version;
    DWORD sigCount;
    DWORD sigSize;
    const BYTE* sigPattern;
    const BYTE* sigMask;
};
// With 8-byte pointers: 32 bytes of ids, 40 of strings, 16 of numbers and 16 of signature pointers
// make 104. With 4-byte pointers the sum is 32 + 20 + 16 + 8 = 76.
static_assert(sizeof(JpegCodecInfo) == (sizeof(void*) == 8 ? 104 : 76));

struct JpegEncoderParameter {
    GUID guid;
    ULONG numberOfValues;
    ULONG type;
    void* value;
};
// GDI+ reads count entries from the array; this writer passes just one, so one element is enough.
struct JpegEncoderParameters {
    UINT count;
    JpegEncoderParameter parameter[1];
};

constexpr INT JPEG_PIXEL_FORMAT_RGB32 = 0x22009; // 32 bits per pixel, no alpha
constexpr ULONG JPEG_PARAMETER_TYPE_LONG = 4;
constexpr LONG JPEG_QUALITY = 95;
constexpr UINT JPEG_MAX_ENCODER_BYTES = 8192;
// GDI+'s quality parameter.
constexpr GUID JPEG_ENCODER_QUALITY = {
    0x1d5be4b5, 0xfa4a, 0x452d, {0x9c, 0xdd, 0x5d, 0xb3, 0x51, 0x05, 0xe7, 0xeb}};

using JpegStartupProc = int(WINAPI*)(ULONG_PTR* token, const JpegStartupInput* input, void* output);
using JpegShutdownProc = void(WINAPI*)(ULONG_PTR token);
using JpegEncodersSizeProc = int(WINAPI*)(UINT* count, UINT* bytes);
using JpegEncodersProc = int(WINAPI*)(UINT count, UINT bytes, JpegCodecInfo* encoders);
using JpegCreateBitmapProc = int(WINAPI*)(INT width, INT height, INT stride, INT format,
                                          BYTE* scan0, void** bitmap);
using JpegSaveProc = int(WINAPI*)(void* image, IStream* stream, const CLSID* encoder,
                                  const JpegEncoderParameters* parameters);
using JpegDisposeProc = int(WINAPI*)(void* image);

// The state moves one way: a start leads to ready or unusable, and nothing leads back to not
// started.
enum : uint32_t { JPEG_NOT_STARTED, JPEG_READY, JPEG_UNUSABLE };

// Shared by all writes and the shut-down, and touched only under the lock. The started flag is
// kept apart from the module because the library can be loaded while GDI+ itself failed to start,
// and then the token must not be passed to shutdown.
struct JpegState {
    uint32_t state = JPEG_NOT_STARTED;
    HMODULE module = nullptr;
    ULONG_PTR token = 0;
    bool started = false;
    CLSID encoder = {};
    JpegShutdownProc shutdown = nullptr;
    JpegCreateBitmapProc createBitmap = nullptr;
    JpegSaveProc saveImage = nullptr;
    JpegDisposeProc disposeImage = nullptr;
};

JpegState s_jpeg;

CCritSect& IJpegLock() {
    static CCritSect& lock = CritSectLasting();
    return lock;
}

// Gives null when the library has no such entry point, so callers test the result before the first
// call. The step through void* avoids the compiler's warning about casting between function types.
template <class T> T IJpegProc(HMODULE module, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// GDI+ is shut down before the library is freed, because the shutdown code lies in that library.
// The other entry points keep their old addresses, so the unusable state is what keeps later
// writes from calling into unloaded code.
void IJpegRelease() {
    if (s_jpeg.started && s_jpeg.shutdown)
        s_jpeg.shutdown(s_jpeg.token);
    s_jpeg.started = false;
    if (s_jpeg.module)
        FreeLibrary(s_jpeg.module);
    s_jpeg.module = nullptr;
    s_jpeg.state = JPEG_UNUSABLE;
}

bool IJpegFindEncoder(HMODULE module, CLSID* clsid) {
    auto getSize = IJpegProc<JpegEncodersSizeProc>(module, "GdipGetImageEncodersSize");
    auto getEncoders = IJpegProc<JpegEncodersProc>(module, "GdipGetImageEncoders");
    ASSERT_MSG(getSize && getEncoders, "getImageEncodersSize && getImageEncoders");
    UINT count = 0, bytes = 0;
    // GDI+ returns 0 for success. The reported size must fit the stack buffer and hold at least
    // the records themselves; the product is taken in 64 bits so that a large count cannot wrap.
    // Five encoders need 520 bytes with 8-byte pointers, before their strings.
    if (getSize(&count, &bytes) || !bytes || bytes > JPEG_MAX_ENCODER_BYTES ||
        uint64_t(count) * sizeof(JpegCodecInfo) > bytes)
        return false;
    // A plain byte array could start at an address unfit for the pointers in the records.
    alignas(JpegCodecInfo) BYTE buffer[JPEG_MAX_ENCODER_BYTES];
    auto* encoders = reinterpret_cast<JpegCodecInfo*>(buffer);
    if (getEncoders(count, bytes, encoders))
        return false;
    for (UINT i = 0; i < count; ++i) {
        const WCHAR* mime = encoders[i].mimeType;
        if (mime && !StrCmpI(reinterpret_cast<const char16_t*>(mime), u"image/jpeg")) {
            *clsid = encoders[i].clsid;
            return true;
        }
    }
    return false;
}

// Under the lock.
void IJpegStart() {
    // Set first, so that every early return leaves the writer unusable and a failed start is not
    // tried again on each write.
    s_jpeg.state = JPEG_UNUSABLE;
    s_jpeg.module = LoadLibraryA("gdiplus.dll");
    if (!s_jpeg.module)
        return;
    auto startup = IJpegProc<JpegStartupProc>(s_jpeg.module, "GdiplusStartup");
    s_jpeg.shutdown = IJpegProc<JpegShutdownProc>(s_jpeg.module, "GdiplusShutdown");
    // The shutdown entry is required before startup is called, so that a started GDI+ can be
    // stopped again.
    if (!startup || !s_jpeg.shutdown) {
        IJpegRelease();
        return;
    }
    // Interface version 1, no debug callback. The output argument of startup may be null only
    // because the background thread is not suppressed.
    JpegStartupInput input = {1, nullptr, FALSE, FALSE};
    if (startup(&s_jpeg.token, &input, nullptr)) {
        IJpegRelease();
        return;
    }
    // From here on a release must also call shutdown; the encoder search needs a running GDI+ and
    // so comes after it.
    s_jpeg.started = true;
    if (!IJpegFindEncoder(s_jpeg.module, &s_jpeg.encoder)) {
        IJpegRelease();
        return;
    }
    s_jpeg.createBitmap = IJpegProc<JpegCreateBitmapProc>(s_jpeg.module, "GdipCreateBitmapFromScan0");
    s_jpeg.saveImage = IJpegProc<JpegSaveProc>(s_jpeg.module, "GdipSaveImageToStream");
    s_jpeg.disposeImage = IJpegProc<JpegDisposeProc>(s_jpeg.module, "GdipDisposeImage");
    ASSERT_MSG(s_jpeg.createBitmap && s_jpeg.saveImage && s_jpeg.disposeImage,
               "createBitmap && saveImage && disposeImage");
    s_jpeg.state = JPEG_READY;
}

// The least stream the encoder needs: writes append to a byte array. The object
// lives on the writer's stack, so reference counting does nothing.
class CImgJpegStream final : public IStream {
public:
    // Keeps only the pointer: the array must outlive the stream.
    explicit CImgJpegStream(TArray<uint8_t>* bytes) : m_bytes(bytes) {}
    virtual ~CImgJpegStream() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object)
            *object = nullptr;
        return E_NOTIMPL;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG bytes, ULONG* written) override {
        // The sum is taken in 64 bits and checked against the heap's limit before anything is
        // appended, so a refused write leaves the array as it was and makes the save fail.
        if (uint64_t(m_bytes->Count()) + bytes >= MAX_ALLOC)
            return STG_E_MEDIUMFULL;
        m_bytes->Add(static_cast<const uint8_t*>(data), bytes);
        if (written)
            *written = bytes;
        return S_OK;
    }
    // With no seeking, the array holds the file's bytes in the order they were written.
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*,
                                     ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    TArray<uint8_t>* m_bytes;
};

} // namespace

// Checks the input, starts GDI+ on the first valid call, wraps the level in a bitmap and encodes
// it into a local array, which replaces the output only after success.
uint32_t ImgJpegWrite(uint8_t* const* levels, const uint32_t*, uint32_t format,
                      const Coord2u& dims, uint32_t levelCount, TArray<uint8_t>* output) {
    if (format != GR_FORMAT_XRGB_8888 || levelCount != 1 || !dims.x || !dims.y)
        return 0;
    // A row takes 4 bytes per pixel: 0x1FFFFFFF pixels give 0x7FFFFFFC bytes, and one more would
    // pass the largest int.
    if (dims.x > 0x1FFFFFFF || dims.y > 0x7FFFFFFF)
        return 0; // the row stride must fit GDI+'s int
    // Held until the return, so the shut-down cannot unload GDI+ in the middle of a save.
    CCritSectLock lock(IJpegLock());
    if (s_jpeg.state == JPEG_NOT_STARTED)
        IJpegStart();
    if (s_jpeg.state != JPEG_READY)
        return 0;
    void* bitmap = nullptr;
    // The bitmap uses the caller's pixels without copying them, so the level must stay in place
    // until the bitmap is disposed of.
    if (s_jpeg.createBitmap(INT(dims.x), INT(dims.y), INT(dims.x * 4), JPEG_PIXEL_FORMAT_RGB32,
                            levels[0], &bitmap) ||
        !bitmap)
        return 0;
    TArray<uint8_t> bytes(4096);
    CImgJpegStream stream(&bytes);
    LONG quality = JPEG_QUALITY;
    JpegEncoderParameters parameters = {
        1, {{JPEG_ENCODER_QUALITY, 1, JPEG_PARAMETER_TYPE_LONG, &quality}}};
    int status = s_jpeg.saveImage(bitmap, &stream, &s_jpeg.encoder, &parameters);
    // Disposed of before the status is looked at, so a failed save does not leak the bitmap.
    s_jpeg.disposeImage(bitmap);
    if (status)
        return 0;
    *output = static_cast<TArray<uint8_t>&&>(bytes);
    return 1;
}

void ImgJpegShutdown() {
    CCritSectLock lock(IJpegLock());
    // Only the ready state still holds a library. The state is set in either case, so a write
    // after shut-down does not load GDI+ anew, and a second call does nothing.
    if (s_jpeg.state == JPEG_READY)
        IJpegRelease();
    s_jpeg.state = JPEG_UNUSABLE;
}

#else

uint32_t ImgJpegWrite(uint8_t* const*, const uint32_t*, uint32_t, const Coord2u&, uint32_t,
                      TArray<uint8_t>*) {
    return 0;
}

void ImgJpegShutdown() {}

#endif
