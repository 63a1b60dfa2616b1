// Reads image files back through the system's GDI+ (Windows only), for the tests of the
// JPEG writer and of what is saved through it.
#pragma once

#include "Base/Rtl/Math.h"

#include <windows.h>

#include <cmath>
#include <vector>

struct JpegReader {
    HMODULE module = LoadLibraryA("gdiplus.dll");
    ULONG_PTR token = 0;
    template <class T> T Proc(const char* name) {
        return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    }
    JpegReader() {
        struct {
            UINT32 version;
            void* callback;
            BOOL noThread, noCodecs;
        } input = {1, nullptr, FALSE, FALSE};
        auto startup = Proc<int(WINAPI*)(ULONG_PTR*, const void*, void*)>("GdiplusStartup");
        if (startup)
            startup(&token, &input, nullptr);
    }
    ~JpegReader() {
        if (auto shutdown = Proc<void(WINAPI*)(ULONG_PTR)>("GdiplusShutdown"))
            shutdown(token);
        FreeLibrary(module);
    }
    // The pixels of an image file as XRGB words; empty when it cannot be read.
    std::vector<uint32_t> Read(const wchar_t* path, Coord2u* dims) {
        auto fromFile = Proc<int(WINAPI*)(const WCHAR*, void**)>("GdipCreateBitmapFromFile");
        auto width = Proc<int(WINAPI*)(void*, UINT*)>("GdipGetImageWidth");
        auto height = Proc<int(WINAPI*)(void*, UINT*)>("GdipGetImageHeight");
        auto getPixel = Proc<int(WINAPI*)(void*, INT, INT, DWORD*)>("GdipBitmapGetPixel");
        auto dispose = Proc<int(WINAPI*)(void*)>("GdipDisposeImage");
        std::vector<uint32_t> pixels;
        void* bitmap = nullptr;
        if (!fromFile || !width || !height || !getPixel || !dispose || fromFile(path, &bitmap))
            return pixels;
        UINT w = 0, h = 0;
        width(bitmap, &w);
        height(bitmap, &h);
        *dims = {w, h};
        pixels.resize(size_t(w) * h);
        for (UINT y = 0; y < h; ++y) {
            for (UINT x = 0; x < w; ++x) {
                DWORD argb = 0;
                getPixel(bitmap, INT(x), INT(y), &argb);
                pixels[size_t(y) * w + x] = argb & 0xFFFFFF;
            }
        }
        dispose(bitmap);
        return pixels;
    }
};

// The peak signal-to-noise ratio in dB of decoded XRGB words against the original ones
// (the low 24 bits; 99 when equal).
inline double JpegReaderPsnr(const std::vector<uint32_t>& decoded, const uint32_t* original) {
    double squares = 0;
    for (size_t i = 0; i < decoded.size(); ++i) {
        for (uint32_t c = 0; c < 24; c += 8) {
            double d = double((decoded[i] >> c) & 0xFF) - double((original[i] >> c) & 0xFF);
            squares += d * d;
        }
    }
    double mse = squares / (3.0 * double(decoded.size()));
    return mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
}
