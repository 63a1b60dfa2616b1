// Rebuilding a stripped texture: decode the base level, resample the missing levels
// in ARGB 8888, compress them again and write the whole chain as ATEX. The steps are
// those of the graphics core's loader, scaler, blitter and saver, called here through
// the image library itself (the library sits below the core).
#include "Engine/Gr/Img/ImgAtex.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBmp.h"
#include "Engine/Gr/Img/ImgCalc.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgScale.h"

struct ImgAtexBloatState {
    uint8_t** image;
    uint32_t format;
    Coord2u dims;
    uint32_t levelsProvided;
    uint32_t levelsFull;
    uint8_t** argb;
    uint32_t phase; // the next step: ATEX_BLOAT_*
    uint32_t level; // the next level of the scale and compress steps
};

namespace {

enum : uint32_t {
    ATEX_BLOAT_CONVERT,
    ATEX_BLOAT_SCALE,
    ATEX_BLOAT_COMPRESS,
    ATEX_BLOAT_SAVE,
};

constexpr uint32_t ATEX_BLOAT_SAVE_CHUNK = 65536;

Coord2u AtexBloatLevelDims(const Coord2u& dims, uint32_t level) {
    return {ImgCalcLevelSide(dims.x, level), ImgCalcLevelSide(dims.y, level)};
}

void AtexBloatFree(ImgAtexBloatState* state) {
    MemFree(state->image);
    MemFree(state->argb);
    MemFree(state);
}

// One level between the image and its ARGB copy.
void AtexBloatBlt(uint8_t** dest, uint32_t destFormat, uint8_t** source, uint32_t sourceFormat,
                  const Coord2u& dims, uint32_t level) {
    ImgBltLevels(dest + level, nullptr, destFormat, nullptr, source + level, nullptr, sourceFormat,
                 nullptr, AtexBloatLevelDims(dims, level), 1, 0, nullptr);
}

ImgAtexBloatState* AtexBloatLoad(uint32_t bytes, const void* data) {
    uint32_t format, levels;
    Coord2u dims;
    if (!ImgAtexReadHeader(data, bytes, &format, &dims, &levels))
        return nullptr;
    // The ARGB working copy is held to the cap of images from files too.
    if (uint64_t(dims.x) * dims.y * 4 > IMG_FILE_MAX_LEVEL0_BYTES)
        return nullptr;
    uint32_t full = ImgCalcLevelCount(dims);
    if (levels > full)
        levels = full;
    // Only a DXTN texture keeps levels below its base; anything else is not stripped.
    if (levels != 1 && format != GR_FORMAT_DXTN)
        return nullptr;
    uint8_t** image = ImgMemAlloc(format, dims, 0, nullptr);
    if (!ImgAtexDecode(data, bytes, format, dims, levels, image, nullptr)) {
        MemFree(image);
        return nullptr;
    }
    auto* state = static_cast<ImgAtexBloatState*>(MemAlloc(sizeof(ImgAtexBloatState), MEM_FLAG_ZERO));
    state->image = image;
    state->format = format;
    state->dims = dims;
    state->levelsProvided = levels;
    state->levelsFull = full;
    state->phase = ATEX_BLOAT_CONVERT;
    return state;
}

// One step; true when the texture is saved (result in *result).
bool AtexBloatStep(ImgAtexBloatState* s, TArray<uint8_t>* output, uint32_t* result) {
    for (;;) {
        switch (s->phase) {
        case ATEX_BLOAT_CONVERT:
            s->argb = ImgMemAlloc(GR_FORMAT_ARGB_8888, s->dims, 0, nullptr);
            for (uint32_t level = 0; level < s->levelsProvided; ++level)
                AtexBloatBlt(s->argb, GR_FORMAT_ARGB_8888, s->image, s->format, s->dims, level);
            s->phase = ATEX_BLOAT_SCALE;
            s->level = s->levelsProvided;
            return false;
        case ATEX_BLOAT_SCALE:
            if (s->level < s->levelsFull) {
                uint32_t k = s->level++;
                ImgScale(reinterpret_cast<uint32_t*>(s->argb[k]), AtexBloatLevelDims(s->dims, k),
                         reinterpret_cast<const uint32_t*>(s->argb[k - 1]),
                         AtexBloatLevelDims(s->dims, k - 1), 1.0f);
                return false;
            }
            s->phase = ATEX_BLOAT_COMPRESS;
            s->level = s->levelsProvided;
            continue;
        case ATEX_BLOAT_COMPRESS:
            if (s->level < s->levelsFull) {
                uint32_t k = s->level++;
                AtexBloatBlt(s->image, s->format, s->argb, GR_FORMAT_ARGB_8888, s->dims, k);
                return false;
            }
            s->phase = ATEX_BLOAT_SAVE;
            continue;
        default:
            // As the saver does: the output starts empty with its 64 KB growth chunk.
            *output = TArray<uint8_t>(ATEX_BLOAT_SAVE_CHUNK);
            *result = ImgAtexEncode(s->image, s->format, s->dims, s->levelsFull, ATEX_MAGIC, output);
            return true;
        }
    }
}

} // namespace

uint32_t ImgAtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* output,
                      ImgAtexBloatState** state) {
    ImgAtexBloatState* s = state ? *state : nullptr;
    if (!s) {
        s = AtexBloatLoad(bytes, data);
        if (!s) {
            if (state)
                *state = nullptr;
            return 0;
        }
        if (state) {
            *state = s;
            return 1;
        }
    }
    uint32_t result = 0;
    do {
        if (AtexBloatStep(s, output, &result)) {
            AtexBloatFree(s);
            if (state)
                *state = nullptr;
            return result;
        }
    } while (!state);
    return 1;
}
