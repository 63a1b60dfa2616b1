/*
 * Draws a textured outline around a frame and slides part of the texture along it. Creation builds
 * one model from two bands on the unit square and starts a timer. Each tick advances an offset,
 * writes it into the model's texture transform and clears the frame's content. Once the frame's
 * layer is painted, the model is scaled to the painted size and added to it. The state lives in
 * the frame's param slot from create to destroy, and a null model turns drawing off without
 * stopping the timer.
 */
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <new>

namespace {

constexpr uint32_t SELECTION_ART = 164397;
constexpr uint32_t SELECTION_TEXTURE_FLAGS = 0x20;
constexpr uint32_t SELECTION_TEX_OP = 4;
constexpr uint32_t SELECTION_LAYER_FLAGS = 0x31A;
// Only the second submodel follows the texture transform: that band moves.
constexpr uint32_t SELECTION_LAYER_FLAGS_MOVING = SELECTION_LAYER_FLAGS | 0x800;
constexpr uint32_t SELECTION_MATERIAL_FLAGS = 0x1E0;
constexpr uint32_t SELECTION_SORT = 15;
// About 60 ticks per second. Movement follows the elapsed seconds, so a late tick takes a larger
// step and the speed stays the same.
constexpr float SELECTION_PERIOD = 0.01666f;
// Texture lengths per second: at 0.5 the pattern travels round the whole outline in 2 seconds, at
// 0.2 in 5.
constexpr float SELECTION_SPEED = 0.5f;
constexpr float SELECTION_SPEED_THIN = 0.2f;
constexpr float SELECTION_BAND = 10.0f / 77.0f;
constexpr float SELECTION_BAND_THIN = 4.0f / 77.0f;

struct UiCtlAnimSelection {
    FrameId frameId;
    float offset;
    float speed;
    HGrModel model;
};

// Must match the vertex format given to GrGeosetCreate, a position and one texture coordinate
// pair: 5 floats, 20 bytes.
struct UiCtlAnimSelectionVertex {
    float x, y, z;
    float u, v;
};
static_assert(sizeof(UiCtlAnimSelectionVertex) == 20);

constexpr uint32_t SELECTION_SIDES = 4;
constexpr uint32_t SELECTION_VERTICES = SELECTION_SIDES * 4;
constexpr uint32_t SELECTION_INDICES = SELECTION_SIDES * 6;
// Outer edge 0-1, inner edge 2-3.
constexpr uint16_t SELECTION_QUAD[6] = {0, 1, 2, 2, 1, 3};

// A band around the unit square, one quad per side from the outer edge (v vOuter) to the
// inner edge inset by the band (v vInner); u runs 0, 0.25, 0.5, 0.75, 1 around the corners.
HGrGeoset IUiCtlAnimSelectionBand(float band, float vOuter, float vInner) {
    // The first corner is repeated at the end, so side + 1 needs no wrap on the last side.
    const float outer[SELECTION_SIDES + 1][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    const float inner[SELECTION_SIDES + 1][2] = {
        {band, band}, {1 - band, band}, {1 - band, 1 - band}, {band, 1 - band}, {band, band}};
    UiCtlAnimSelectionVertex vertices[SELECTION_VERTICES];
    uint16_t indices[SELECTION_INDICES];
    for (uint32_t side = 0; side < SELECTION_SIDES; ++side) {
        // The starting corner needs u 0 for side 0 but u 1 for side 3, so sides do not share
        // vertices. Side 3 uses vertices 12 to 15 with u from 0.75 to 1.
        const float u0 = float(side) * 0.25f, u1 = float(side + 1) * 0.25f;
        UiCtlAnimSelectionVertex* v = vertices + side * 4;
        v[0] = {outer[side][0], outer[side][1], 0, u0, vOuter};
        v[1] = {outer[side + 1][0], outer[side + 1][1], 0, u1, vOuter};
        v[2] = {inner[side][0], inner[side][1], 0, u0, vInner};
        v[3] = {inner[side + 1][0], inner[side + 1][1], 0, u1, vInner};
        for (uint32_t i = 0; i < 6; ++i)
            indices[side * 6 + i] = uint16_t(side * 4 + SELECTION_QUAD[i]);
    }
    return GrGeosetCreate(SELECTION_VERTICES, GR_FVF_POSITION | GR_FVF_TEXCOORDS(1), vertices,
                          SELECTION_INDICES, indices, 0);
}

HGrModel IUiCtlAnimSelectionBuild(bool thin) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(SELECTION_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, SELECTION_TEXTURE_FLAGS);
    const uint32_t texOp = SELECTION_TEX_OP;
    // Index 0 is the still submodel and index 1 the moving one; the geosets below must keep the
    // same order.
    const uint32_t flags[2] = {SELECTION_LAYER_FLAGS, SELECTION_LAYER_FLAGS_MOVING};
    HGrMaterial materials[2];
    for (uint32_t i = 0; i < 2; ++i)
        materials[i] = GrMaterialCreate(1, &texture, &texOp, &flags[i], nullptr, nullptr,
                                        SELECTION_MATERIAL_FLAGS, SELECTION_SORT);
    const float band = thin ? SELECTION_BAND_THIN : SELECTION_BAND;
    // Both bands cover the same area but show different halves of the texture, v 1 to 0.5 and v
    // 0.5 to 0.
    HGrGeoset geosets[2] = {IUiCtlAnimSelectionBand(band, 1.0f, 0.5f),
                            IUiCtlAnimSelectionBand(band, 0.5f, 0.0f)};
    HGrModel model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // The local handles are closed once the model is made; only the model's handle passes to the
    // caller, who must close it.
    for (uint32_t i = 0; i < 2; ++i) {
        HandleClose(geosets[i]);
        HandleClose(materials[i]);
    }
    HandleClose(texture);
    return model;
}

// Needs a model, which the callers check. The push and pop leave the current texture matrix as it
// was.
void IUiCtlAnimSelectionSetOffset(UiCtlAnimSelection* obj) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformSetIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-obj->offset, 0, 0});
    GrModelSetTextureTransform(obj->model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Null before create has stored the object and after destroy has cleared the slot.
UiCtlAnimSelection* IUiCtlAnimSelectionGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<UiCtlAnimSelection*>(*hdr->param) : nullptr;
}

} // namespace

int UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    FrameId id = hdr->frameId;
    UiCtlAnimSelection* obj = IUiCtlAnimSelectionGet(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!obj, "!obj");
        const bool thin = hdr->style & UI_CTL_ANIM_SELECTION_STYLE_THIN;
        // The object is placed in MemAlloc memory, so destroy must run the destructor by hand and
        // then call MemFree, not delete.
        obj = new (MemAlloc(sizeof(UiCtlAnimSelection), MEM_FLAG_ZERO, __FILE__))
            UiCtlAnimSelection{id, 0.0f, thin ? SELECTION_SPEED_THIN : SELECTION_SPEED,
                               IUiCtlAnimSelectionBuild(thin)};
        *hdr->param = obj;
        if (obj->model)
            IUiCtlAnimSelectionSetOffset(obj);
        FrameSetTimer(id, UI_CTL_ANIM_SELECTION_TIMER, SELECTION_PERIOD);
        break;
    }
    case FRAME_MSG_TIMER: {
        auto timer = static_cast<const FrameTimerMsg*>(param);
        if (!obj || timer->code != UI_CTL_ANIM_SELECTION_TIMER)
            break;
        FrameSetTimer(id, UI_CTL_ANIM_SELECTION_TIMER, SELECTION_PERIOD);
        // The remainder keeps the offset below one texture length: 0.995 plus 0.5 * 0.02 gives
        // 1.005, stored as 0.005.
        obj->offset = std::fmod(obj->offset + obj->speed * timer->seconds, 1.0f);
        if (obj->model)
            IUiCtlAnimSelectionSetOffset(obj);
        FrameContentClear(id);
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        if (!obj || !obj->model || !(done->layers & (1u << UI_CTL_ANIM_SELECTION_LAYER)))
            break;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformSetIdentity(GR_TRANSFORM_WORLD);
        // Stretches the unit square to the painted size, and the band with it: at 154 by 77 the
        // normal band is 20 wide at the left and right but 10 high at the top and bottom.
        GrTransformScaleXyz(GR_TRANSFORM_WORLD, {done->width, done->height, 1.0f});
        GrModelSetWorldTransform(obj->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        FrameContentAddModels(id, 1, &obj->model, UI_CTL_ANIM_SELECTION_LAYER);
        break;
    }
    case FRAME_MSG_DESTROY:
        if (obj) {
            HandleCloseIfValid(obj->model);
            obj->~UiCtlAnimSelection();
            MemFree(obj);
            *hdr->param = nullptr;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
