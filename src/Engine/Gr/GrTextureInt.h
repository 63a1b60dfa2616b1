// Inside the texture module: modification records and the calls between the texture
// data and the file cache.
#pragma once

#include "Engine/Gr/GrTexture.h"

#include <cstdint>

enum EGrTexModType : uint32_t {
    GR_TEX_MOD_ADJUST = 1,
    GR_TEX_MOD_BLT = 3,
    GR_TEX_MOD_COPY = 4,
    GR_TEX_MOD_REMOVE_LEVEL = 7,
    GR_TEX_MOD_UNPACK = 8,
};

struct GrTexBltArgs {
    Coord2u dest;
    ImgRect rect;
    uint32_t level;
    uint32_t flags;
};

// Sits in the target's queue and, with a reference held, in the source's.
struct GrTexMod {
    GrTexModLink m_linkSource;
    GrTexModLink m_linkTarget;
    uint32_t m_modType;
    float m_adjust[5];
    GrTexBltArgs m_blt;
    uint32_t m_flag;
};

// Runs D's queue (and, record by record, the other data's) as far as order, readiness
// and, unless forced, the frame's budget allow.
void IGrTexDataProcessQueue(CIGrTexture2dData* data, bool forced);
void IGrTexDataQueueAdjust(CIGrTexture2dData* data, const float params[5]);
void IGrTexDataQueueBlt(CIGrTexture2dData* data, CIGrTexture2dData* source, const GrTexBltArgs& args);
void IGrTexDataQueueCopy(CIGrTexture2dData* data, CIGrTexture2dData* source);
void IGrTexDataQueueRemoveLevel(CIGrTexture2dData* data, bool release);
void IGrTexDataQueueUnpack(CIGrTexture2dData* data, uint32_t mode);
void IGrTexDataFramePass();
uint32_t IGrTexDataGetCount();
uint32_t IGrTexDataGetPendingModCount();

// The file cache (GrTexture.cpp).
bool IGrTexFileIsOpen(const GrTexFileRecord* record);
// One load step; bytes (optional) adds the file bytes decoded. False only for a plain
// file that cannot be opened.
bool IGrTexFileLoadStep(GrTexFileRecord* record, bool forced, uint32_t* bytes);
void IGrTexFileDestroy(GrTexFileRecord* record);
// Takes the data out of the name cache (it keeps loading when it still is).
void IGrTexFileDetach(CIGrTexture2dData* data);
