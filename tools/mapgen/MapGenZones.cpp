/*
 * Writes a seeded zone payload and, beside it, the list of model names. One generator feeds the
 * definitions, the ground cover and then the zone polygons, so adding or moving a draw changes
 * what follows it. Sections carry a tag and a byte size; those of varying length are built in a
 * scratch array first to learn that size. The names take no draws, so the payload is the same
 * whichever way they are made.
 */
#include "Base/Rtl/Random.h"
#include "Engine/Map/Zone/Zones.h"
#include "mapgen/MapGen.h"

#include <cmath>
#include <cstdio>

namespace {

void MapGenZoneName(uint32_t seed, uint32_t k, TArray<char16_t>* names) {
    char text[32];
    // The longest result, two ten-digit numbers, takes 28 characters with its terminator and fits
    // the buffer.
    std::snprintf(text, sizeof(text), "zn%u_%u.mdl", seed, k);
    for (const char* c = text; *c; ++c)
        names->Add(char16_t(*c));
    names->Add(0);
}

// Layer arrays of one definition whose layers hold `models` models each.
void MapGenZoneDef(CRandom* rng, uint32_t id, const char* name, uint32_t layers,
                   const uint32_t* models, TArray<uint8_t>* out) {
    MapGenPut32(out, id);
    // The character is written before it is tested, so the terminator goes out too. The zero high
    // byte makes 16-bit text, which holds for ASCII names only.
    for (const char* c = name;; ++c) {
        out->Add(uint8_t(*c));
        out->Add(0);
        if (!*c)
            break;
    }
    uint32_t total = 0;
    for (uint32_t i = 0; i < layers; ++i)
        total += models[i];
    MapGenPut32(out, layers);
    MapGenPut32(out, total);
    // Layer properties are stored as parallel arrays, one property for all layers before the next,
    // so these loops must not be merged.
    for (uint32_t i = 0; i < layers; ++i)
        MapGenPut32(out, rng->Get() % 4);
    // The bases 4, 16 and 64 gain at most 3, so the layers' spacings stay apart and ascending.
    for (uint32_t i = 0; i < layers; ++i) // spacing: one layer per level from 0 up
        MapGenPutFloat(out, float(4u << (2 * i)) + float(rng->Get() % 4));
    for (uint32_t i = 0; i < layers; ++i)
        MapGenPutFloat(out, float(rng->Get() % 50));
    for (uint32_t i = 0; i < layers; ++i)
        MapGenPutFloat(out, float(rng->Get() % 100) / 100.0f);
    for (uint32_t i = 0; i < layers; ++i)
        MapGenPutFloat(out, float(rng->Get() % 51) / 100.0f);
    for (uint32_t i = 0; i < layers; ++i)
        out->Add(uint8_t(rng->Get() % 5));
    for (uint32_t i = 0; i < layers; ++i)
        MapGenPut32(out, models[i]);
    // The values rise evenly to exactly 1 within a layer: two models give 0.5 and 1.0.
    for (uint32_t i = 0; i < layers; ++i)
        for (uint32_t k = 0; k < models[i]; ++k)
            MapGenPutFloat(out, float(k + 1) / float(models[i]));
    for (uint32_t k = 0; k < total; ++k)
        MapGenPut32(out, rng->Get() % 16);
}

} // namespace

void MapGenZones(uint32_t seed, const Rect2f& rect, uint32_t zones, TArray<uint8_t>* out,
                 TArray<char16_t>* names, uint32_t assetFileId) {
    CRandom rng;
    rng.Seed(seed);
    MapGenPut32(out, ZONES_SIGNATURE);
    out->Add(uint8_t(ZONES_VERSION));

    TArray<uint8_t> body;
    const uint32_t firstModels[3] = {2, 1, 1};
    const uint32_t secondModels[2] = {1, 2};
    MapGenPut32(&body, 2);
    MapGenZoneDef(&rng, 3, "meadow", 3, firstModels, &body);
    MapGenZoneDef(&rng, 0, "forest", 2, secondModels, &body);
    const uint32_t modelCount = MAPGEN_ASSET_ZONE_MODEL_COUNT;
    for (uint32_t k = 0; k < modelCount; ++k) {
        if (assetFileId)
            MapGenPutFileIdName(assetFileId + MAPGEN_ASSET_ZONE_MODELS + k, names);
        else
            MapGenZoneName(seed, k, names);
    }
    names->Add(0);
    out->Add(1);
    MapGenPut32(out, body.Count());
    out->Add(body.Ptr(), body.Count());

    // Ground cover: the level-0 models of both definitions (first layers).
    const uint32_t ground[3] = {0, 1, 4};
    out->Add(2);
    // One count byte, three 4-byte indices and two trailing bytes make 15. Indices run on across
    // definitions: meadow's 2 + 1 + 1 models take 0 to 3, so forest starts at 4. Changing the
    // model counts means changing the indices as well.
    MapGenPut32(out, 1 + 3 * 4 + 2);
    out->Add(3);
    for (uint32_t index : ground)
        MapGenPut32(out, index);
    out->Add(uint8_t(rng.Get() % 16 | (rng.Get() % 16) << 4));
    out->Add(uint8_t(rng.Get() % 16));

    body.Clear();
    MapGenPut32(&body, zones);
    const float width = rect.x1 - rect.x0, height = rect.y1 - rect.y0;
    for (uint32_t z = 0; z < zones; ++z) {
        const uint32_t defIds[3] = {0, 3, 4};
        MapGenPut32(&body, defIds[rng.Get() % 3]);
        body.Add(uint8_t(rng.Get()));
        const uint32_t q = 32768 + rng.Get() % 2000;
        body.Add(uint8_t(q));
        body.Add(uint8_t(q >> 8));
        const uint32_t n = 3 + rng.Get() % 10;
        MapGenPut32(&body, n);
        const float outer = 200.0f + float(rng.Get() % 1500);
        const float inner = outer * (0.3f + float(rng.Get() % 60) / 100.0f);
        // Only the centre is kept within the rectangle; corners may reach up to the outer radius
        // beyond it.
        const float cx = rect.x0 + width * float(rng.Get() % 1000) / 1000.0f;
        const float cy = rect.y0 + height * float(rng.Get() % 1000) / 1000.0f;
        for (uint32_t k = 0; k < n; ++k) {
            // Clockwise with y up: the interior lies in front of every edge.
            const double angle = -6.283185307179586 * double(k) / double(n) + 0.1;
            // With five or more corners, odd ones are pulled in to make a star; triangles and
            // quadrilaterals keep one radius and stay convex. An odd count leaves the first and
            // last corners, which are neighbours, both on the outer radius.
            const float r = (k % 2 && n > 4) ? inner : outer;
            MapGenPutFloat(&body, cx + r * float(std::cos(angle)));
            MapGenPutFloat(&body, cy + r * float(std::sin(angle)));
        }
    }
    out->Add(3);
    MapGenPut32(out, body.Count());
    out->Add(body.Ptr(), body.Count());
    // The closing tag also carries a size, which is zero.
    out->Add(255);
    MapGenPut32(out, 0);
}
