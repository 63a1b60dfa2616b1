// The map chunks never bloated (one form in every stage): cube maps, occluders, map sounds,
// shores.
#include "mapgen/MapGen.h"

#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Sound/MapSound.h"

#include <cstring>
#include <iterator>

// A DDS cube of six 4 x 4 DXT1 faces with their whole chain (three one-block levels, so
// nothing is generated), each block of two 565 colours.
void MapGenCubeImage(uint32_t seed, TArray<uint8_t>* out) {
    // Appends: the header starts at whatever length the array already has. Its 128 bytes are the 4
    // magic bytes and the 124-byte DDS header; fields not listed below stay zero.
    const uint32_t first = out->Count();
    out->SetCount(first + 128);
    std::memset(out->Ptr() + first, 0, 128);
    uint8_t* h = out->Ptr() + first;
    const uint32_t fields[][2] = {
        {0, 0x20534444}, // "DDS "
        {4, 124},        {8, 0xA1007}, {12, 4},     {16, 4},  {20, 8}, {28, 3},
        {76, 32},        {80, 0x4},    {84, 0x31545844}, // "DXT1"
        {108, 0x401008}, {112, 0xFE00},                   // mips; all six faces
    };
    // Each pair is a byte offset and its value, copied in host order, so this needs a
    // little-endian host. Writing through h must end here, as the appends below can move the
    // array's storage.
    for (const auto& f : fields)
        std::memcpy(h + f[0], &f[1], 4);
    // A whole level chain per face, as DDS orders cube maps. The 4 x 4, 2 x 2 and 1 x 1 levels
    // each take one 8-byte block, so an image is 128 + 6 * 3 * 8 = 272 bytes.
    for (uint32_t face = 0; face < 6; ++face) {
        for (uint32_t level = 0; level < 3; ++level) {
            // In 565 format 0x841 is one step of red, two of green and one of blue, so the faces
            // differ slightly; the mask drops any carry past 16 bits.
            MsChunkPut16(out, (seed + face * 0x841 + level) & 0xFFFF);
            MsChunkPut16(out, (seed >> 16) & 0xFFFF);
            MsChunkPut32(out, 0x55AA55AA ^ seed);
        }
    }
}

void MapGenCubeMap(uint32_t seed, uint32_t samples, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    MsChunkPut32(out, CUBE_MAP_SIGNATURE);
    MsChunkPut32(out, CUBE_MAP_VERSION);
    out->Add(uint8_t(0));
    // A 16-bit count, while the loop writes every sample: samples must stay below 65536.
    MsChunkPut16(out, samples);
    for (uint32_t i = 0; i < samples; ++i) {
        // Built apart because its size goes before the position and flags, and its bytes after
        // them.
        TArray<uint8_t> image;
        MapGenCubeImage(rng.Get(), &image);
        MsChunkPut32(out, image.Count());
        // Whole numbers from -256 to 255. The cast comes before the subtraction, which would wrap
        // in unsigned arithmetic.
        for (uint32_t k = 0; k < 3; ++k)
            MsChunkPutF(out, float(int32_t(rng.Get() % 512) - 256));
        MsChunkPut32(out, i == 0 ? CUBE_MAP_FLAG_DEFAULT : 0);
        out->Add(image.Ptr(), image.Count());
    }
    out->Add(uint8_t(255));
}

void MapGenOccluders(uint32_t seed, uint32_t count, TArray<uint8_t>* out) {
    CRandom rng;
    rng.Seed(seed);
    MsChunkPut32(out, OCCLUDERS_SIGNATURE);
    MsChunkPut32(out, OCCLUDERS_VERSION);
    out->Add(uint8_t(0));
    MsChunkPut16(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The vertex count, which must match the corners array below.
        out->Add(uint8_t(3));
        MsChunkPut32(out, 1000 + i);
        const float x = float(int32_t(rng.Get() % 256) - 128);
        const float y = float(int32_t(rng.Get() % 256) - 128);
        // All corners share y, which makes the triangle upright; it is 16 wide with its apex over
        // the middle.
        const Coord3f corners[3] = {{x, y, 0}, {x + 16, y, 0}, {x + 8, y, 24}};
        for (const Coord3f& c : corners) {
            MsChunkPutF(out, c.x);
            MsChunkPutF(out, c.y);
            MsChunkPutF(out, c.z);
        }
    }
    out->Add(uint8_t(255));
}

void MapGenSound(uint32_t seed, uint32_t count, TArray<uint8_t>* out, TArray<char16_t>* names,
                 uint32_t assetFileId) {
    static const char16_t* const kSounds[] = {u"wind.wav", u"birds.wav", u"water.wav", u"fire.wav"};
    static_assert(std::size(kSounds) == MAPGEN_ASSET_SOUND_COUNT);
    for (uint32_t k = 0; k < MAPGEN_ASSET_SOUND_COUNT; ++k) {
        // Both branches add one name per k, so the indices the sources store hold either way.
        if (assetFileId)
            MapGenPutFileIdName(assetFileId + MAPGEN_ASSET_SOUNDS + k, names);
        else
            names->Add(kSounds[k], StrLen(kSounds[k]) + 1);
    }
    names->Add(u'\0');
    CRandom rng;
    rng.Seed(seed);
    MsChunkPut32(out, MAP_SOUND_SIGNATURE);
    MsChunkPut32(out, MAP_SOUND_VERSION);
    out->Add(uint8_t(0));
    MsChunkPut16(out, 0);
    MsChunkPut16(out, 1);
    out->Add(uint8_t(1));
    MsChunkPut16(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        // The pattern repeats every six sources: the first name runs 2, 3, none, 3, 2, none and
        // the second 3, none, 3, none, 2, none, so source 5 has neither.
        MsChunkPut16(out, i % 3 == 2 ? MAP_SOUND_NO_NAME : 2 + i % 2);
        MsChunkPut16(out, i % 2 ? MAP_SOUND_NO_NAME : 3 - i % 3 % 2);
        MsChunkPut32(out, uint32_t(int32_t(rng.Get() % 256) - 128));
        MsChunkPut32(out, uint32_t(int32_t(rng.Get() % 256) - 128));
        // From 8 to 23. The triple is stored before the double: 10 gives 10, 30, 20.
        const uint32_t inner = 8 + rng.Get() % 16;
        MsChunkPut32(out, inner);
        MsChunkPut32(out, inner * 3);
        MsChunkPut32(out, inner * 2);
    }
    out->Add(uint8_t(255));
}

void MapGenShoreChain(uint32_t flags, float height, float opacity, float frequency,
                      uint32_t pointCount, const Coord2f* points, uint32_t name,
                      TArray<uint8_t>* out) {
    MsChunkPut32(out, flags);
    MsChunkPutF(out, height);
    MsChunkPutF(out, opacity);
    MsChunkPutF(out, frequency);
    MsChunkPut32(out, pointCount);
    for (uint32_t i = 0; i < pointCount; ++i) {
        MsChunkPutF(out, points[i].x);
        MsChunkPutF(out, points[i].y);
    }
    // The name index follows the points, so a record's length is 24 + 8 * pointCount bytes.
    MsChunkPut32(out, name);
}

void MapGenShore(uint32_t seed, const Rect2f& rect, uint32_t count, TArray<uint8_t>* out,
                 TArray<char16_t>* names, uint32_t assetFileId) {
    static const char16_t* const kTextures[] = {u"shore/surf0.dds", u"shore/surf1.dds",
                                               u"shore/surf2.dds"};
    static_assert(std::size(kTextures) == MAPGEN_ASSET_SHORE_TEXTURE_COUNT);
    for (uint32_t k = 0; k < MAPGEN_ASSET_SHORE_TEXTURE_COUNT; ++k) {
        if (assetFileId)
            MapGenPutFileIdName(assetFileId + MAPGEN_ASSET_SHORE_TEXTURES + k, names);
        else
            names->Add(kTextures[k], StrLen(kTextures[k]) + 1);
    }
    names->Add(u'\0');
    CRandom rng;
    rng.Seed(seed);
    MsChunkPut32(out, SHORE_SIGNATURE);
    MsChunkPut32(out, SHORE_VERSION);
    MsChunkPut32(out, count);
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    for (uint32_t i = 0; i < count; ++i) {
        // Nine is the most that n, 3 + 0..6, can reach.
        Coord2f points[9];
        const uint32_t n = 3 + rng.Get() % 7;
        // Braced initializers evaluate left to right, so x is always drawn before y and a seed
        // repeats its chain.
        Coord2f at = {rect.x0 + w * float(rng.Get() % 1000) / 1000,
                      rect.y0 + h * float(rng.Get() % 1000) / 1000};
        for (uint32_t k = 0; k < n; ++k) {
            points[k] = at;
            // Steps of -400 to 1199 drift towards larger x, while y has almost no drift. Clamping
            // keeps points in the rectangle but can make neighbours coincide.
            at.x += float(int32_t(rng.Get() % 1600) - 400);
            at.y += float(int32_t(rng.Get() % 1600) - 800);
            at.x = at.x < rect.x0 ? rect.x0 : at.x > rect.x1 ? rect.x1 : at.x;
            at.y = at.y < rect.y0 ? rect.y0 : at.y > rect.y1 ? rect.y1 : at.y;
        }
        const float opacity = float(rng.Get() % 11) / 10;
        // Chain 0 skips this draw. Opacity and frequency are drawn ahead of the call, whose
        // arguments have no fixed evaluation order; only the height is drawn inside it.
        const float frequency = i == 0 ? 0.0f : 0.25f * float(1 + rng.Get() % 4);
        MapGenShoreChain(i % 2 ? SHORE_CHAIN_LOOP : 0, float(rng.Get() % 5), opacity, frequency,
                         n, points, i % 3, out);
    }
    out->Add(uint8_t(255));
    MsChunkPut32(out, 0);
}
