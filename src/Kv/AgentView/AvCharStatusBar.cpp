/*
 * Draws a camera-facing health bar and a bobbing pointer from one shared material and one shared
 * pointer model. Initialization must come before a view creates its bar, because each bar's model
 * uses the shared material and its pointer is a clone. The fill and highlight stored in a bar are
 * turned into four quads in its own vertex buffer, which is rewritten when either changes.
 * Rendering refreshes the highlight, places the models in the world and appends them to the
 * caller's draw list. The bob phase is shared, so the pointers move in step.
 */
#include "Kv/AgentView/AvCharStatusBar.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Kv/AgentView/AvMap.h"
#include "Kv/AgentView/AvUtil.h"

#include <cmath>

using IAgentView::CChar;

// Four quads of two triangles each, over 16 vertices; quad n uses vertices 4n to 4n+3. The fill
// moves vertices and leaves this order alone, so the indices are set once.
const uint16_t s_avBarIndices[AV_BAR_INDICES] = {0,  1,  2,  2,  1,  3,  4,  5,  6,  6,  5,  7,
                                                 8,  9,  10, 10, 9,  11, 12, 13, 14, 14, 13, 15};

namespace {

// The bar texture: 256 x 128 in rows of 32 texels, 28 of them used from the second.
constexpr uint32_t AV_BAR_TEX_WIDTH = 256;
constexpr uint32_t AV_BAR_TEX_HEIGHT = 128;
constexpr uint32_t AV_BAR_TEX_ROW = 32;
constexpr float AV_BAR_TEX_USED = 252.0f; // texels of a row's width the bar spans
// The border keeps sampling two texels inside a row: 2 + 252 + 2 = 256 across and 2 + 28 + 2 = 32
// down. AV_BAR_ROW_HEIGHT is those 28 texels over 128.
constexpr float AV_BAR_TEX_BORDER = 2.0f;
constexpr float AV_BAR_ROW_HEIGHT = 0.21875f;
constexpr uint32_t AV_BAR_ROW_FILLED = 2;
constexpr uint32_t AV_BAR_ROW_EMPTY = 3;
// Rows 0 (the frame), 1 (the highlighted frame), 2 (filled), 3 (empty); the models'
// colour tints them.
constexpr uint32_t AV_BAR_ROW_COLORS[4] = {0x80000000, 0xC0FFFFFF, 0xFFFFFFFF, 0x80303030};
// One cap is 252 / 63 = 4 texels of the used width; the limit is the room that two caps need.
constexpr float AV_BAR_CAP = 0.015873017f;       // 1/63
constexpr float AV_BAR_CAP_LIMIT = 0.031746034f; // 2/63
constexpr float AV_BAR_HIGHLIGHT_SCALE = 2.25f;
constexpr float AV_BAR_LIFT = 16;
constexpr float AV_POINTER_LIFT = 29;
constexpr float AV_POINTER_BOB = 2.5f;
constexpr float AV_POINTER_SCALE = 1.5f;
constexpr float AV_POINTER_HALF = 6;
constexpr uint32_t AV_POINTER_TEX_SIDE = 32;
constexpr uint32_t AV_POINTER_FVF = 0x101;
constexpr uint32_t AV_BAR_MATERIAL_FLAGS = GR_MATERIAL_DISABLE_CULLING;
constexpr uint32_t AV_BAR_MATERIAL_SORT = 3;

struct AvStatusBarState {
    HGrMaterial material = nullptr; // s_material
    HGrModel pointer = nullptr;     // s_modelPointer
    float bob = 0;
};

AvStatusBarState& IAvBar() {
    static AvStatusBarState state;
    return state;
}

// Fills the image row by row from the callback, so texel (3, 2) of a 256-wide image lands at index
// 515. The image is freed once the texture exists, and the caller must close the returned handle.
HGrTexture IAvBarTexture(const Coord2u& dims, uint32_t (*texel)(uint32_t x, uint32_t y)) {
    uint8_t** image = GrImageAllocate(GR_FORMAT_ARGB_8888, dims, 1, nullptr);
    auto* out = reinterpret_cast<uint32_t*>(image[0]);
    for (uint32_t y = 0; y < dims.y; ++y)
        for (uint32_t x = 0; x < dims.x; ++x)
            out[y * dims.x + x] = texel(x, y);
    HGrTexture texture = GrTextureCreate(image, GR_FORMAT_ARGB_8888, dims, 1, 0);
    GrImageFree(image);
    return texture;
}

// Both layers read the same texture, each through its own coordinate set, so one vertex can pick a
// fill row and a frame row. With one layer the second entries are spare.
HGrMaterial IAvBarMaterial(HGrTexture texture, uint32_t layers) {
    const HGrTexture textures[2] = {texture, texture};
    const uint32_t ops[2] = {0, 7};
    const uint32_t flags[2] = {0x300, 0x300};
    const int32_t sets[2] = {0, 1};
    return GrMaterialCreate(layers, textures, ops, flags, sets, nullptr, AV_BAR_MATERIAL_FLAGS,
                            AV_BAR_MATERIAL_SORT);
}

// A downward triangle (world up is -z, so texture rows grow downward).
uint32_t IAvPointerTexel(uint32_t x, uint32_t y) {
    const int32_t half = int32_t(AV_POINTER_TEX_SIDE / 2);
    const int32_t dx = int32_t(x) - half;
    // With a side of 32, row 0 accepts |dx| up to 16 and is solid, row 16 accepts up to 8, and row
    // 31 leaves the single texel at dx = 0. Since y stays below the side, the unsigned subtraction
    // can't wrap.
    return std::abs(dx) * int32_t(AV_POINTER_TEX_SIDE) <= int32_t(AV_POINTER_TEX_SIDE - y) * half
               ? 0xFFFFFFFF
               : 0;
}

uint32_t IAvBarTexel(uint32_t, uint32_t y) {
    return AV_BAR_ROW_COLORS[(y / AV_BAR_TEX_ROW) & 3];
}

HGrModel IAvPointerCreate() {
    HGrTexture texture = IAvBarTexture({AV_POINTER_TEX_SIDE, AV_POINTER_TEX_SIDE}, IAvPointerTexel);
    HGrMaterial material = IAvBarMaterial(texture, 1);
    HandleCloseIfValid(texture);
    const float h = AV_POINTER_HALF;
    const float vertices[4][5] = {
        {0, -h, -h, 0, 0}, {0, -h, h, 0, 1}, {0, h, -h, 1, 0}, {0, h, h, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, AV_POINTER_FVF, vertices, 6, indices, 0);
    const HHandle geometry[1] = {geoset};
    const HHandle materials[1] = {material};
    HGrModel model = GrModelCreate(1, geometry, materials, nullptr, nullptr);
    HandleCloseIfValid(geoset);
    HandleCloseIfValid(material);
    return model;
}

// The rows of the bar's world matrix: facing the camera, upright (up is -z).
void IAvBarRows(const Coord3f& p, float z, float (*rows)[4]) {
    const Coord2f& f = AvGetCameraFacing();
    // Translation sits in the last column. With a facing of (1, 0), local x maps to world -x, y to
    // -y and z to -z. That mirrors the geometry and flips its winding, which the material's
    // disabled culling allows.
    const float m[3][4] = {{-f.x, f.y, 0, p.x}, {-f.y, -f.x, 0, p.y}, {0, 0, -1, z}};
    MemCopy(rows, m, sizeof m);
}

void IAvBarPlace(HGrModel model, const Coord3f& p, float z, float scale) {
    GrMatrixRows rows;
    IAvBarRows(p, z, rows);
    // The push and pop leave the caller's world transform as it was, and the identity keeps it out
    // of this model's placement.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformMultiply(GR_TRANSFORM_WORLD, rows);
    if (scale != 1)
        GrTransformScale(GR_TRANSFORM_WORLD, scale);
    GrModelSetWorldTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The manager binds the current frustum to everything the characters queued.
}

} // namespace

void AvCharStatusBarInitialize() {
    AvStatusBarState& s = IAvBar();
    ASSERT_MSG(!s.material, "!s_material");
    HGrTexture texture = IAvBarTexture({AV_BAR_TEX_WIDTH, AV_BAR_TEX_HEIGHT}, IAvBarTexel);
    s.material = IAvBarMaterial(texture, 2);
    HandleCloseIfValid(texture);
    s.pointer = IAvPointerCreate();
    s.bob = 0;
}

void AvCharStatusBarShutdown() {
    AvStatusBarState& s = IAvBar();
    HandleCloseIfValid(s.material);
    HandleCloseIfValid(s.pointer);
    // Nulling the handles lets Initialize run again, since it asserts that there is no material.
    s.material = nullptr;
    s.pointer = nullptr;
}

void AvCharStatusBarCreate(CChar::StatusBar* bar) {
    AvStatusBarState& s = IAvBar();
    ASSERT_MSG(s.material, "s_material");
    ASSERT_MSG(s.pointer, "s_modelPointer");
    *bar = {nullptr, nullptr, nullptr, 1, 0};
    bar->dynaset = GrDynasetCreate(AV_BAR_FVF, 0);
    GrDynasetSetIndices(bar->dynaset, AV_BAR_INDICES, s_avBarIndices);
    // The fill writes into the dynaset, so it comes after the dynaset is created and the starting
    // values are set.
    CChar::FillStatusBar(bar);
    const HHandle geometry[1] = {bar->dynaset};
    const HHandle material[1] = {s.material};
    bar->bar = GrModelCreate(1, geometry, material, nullptr, nullptr);
    // Each view gets its own pointer clone, because colour and placement are set on the model.
    bar->pointer = GrModelClone(s.pointer);
}

void AvCharStatusBarClose(CChar::StatusBar* bar) {
    HandleCloseIfValid(bar->bar);
    HandleCloseIfValid(bar->pointer);
    HandleCloseIfValid(bar->dynaset);
    bar->bar = bar->pointer = nullptr;
    bar->dynaset = nullptr;
}

void AvCharStatusBarSetColor(CChar::StatusBar* bar, uint32_t argb) {
    if (bar->bar)
        GrModelSetColor(bar->bar, argb);
    if (bar->pointer)
        GrModelSetColor(bar->pointer, argb);
}

void AvCharAdvancePointerBob(float seconds) {
    float& bob = IAvBar().bob;
    // fmod keeps the sign of its first operand, so a negative step needs the correction below.
    // From phase 6, a step of 0.1 s gives 6.8, which wraps to about 0.52.
    bob = std::fmod(bob + AV_POINTER_BOB_RATE * seconds, AV_TWO_PI);
    if (bob < 0)
        bob += AV_TWO_PI;
}

float AvCharGetPointerBob() {
    return IAvBar().bob;
}

bool AvCharBarsAllowed() {
    return !(AvManagerGetMode() & AV_MODE_SUSPENDED) && AvManagerGetHideCount() >= 0;
}

void CChar::FillStatusBar(StatusBar* bar) {
    const float f = bar->fill;
    // Short fills split into two half-width caps so that the middle quad's width can't go
    // negative: 0.02 gives caps of 0.01 and a middle of 0. At 0.5 the caps are 1/63 and the middle
    // is about 0.468.
    const float c = f >= AV_BAR_CAP_LIMIT ? AV_BAR_CAP : f / 2;
    const float h = bar->highlighted ? 1.0f : 0.0f;
    struct Quad {
        float x, u, width;
        uint32_t row;
    };
    // The right cap samples the far end of the texture row, so the filled part keeps its end at
    // any length. Quads may have zero width: fill 0 collapses the first three and fill 1 the last,
    // and the vertex count stays 16.
    const Quad quads[4] = {{0, 0, c, AV_BAR_ROW_FILLED},
                           {c, c, f - 2 * c, AV_BAR_ROW_FILLED},
                           {f - c, 1 - c, c, AV_BAR_ROW_FILLED},
                           {f, f, 1 - f, AV_BAR_ROW_EMPTY}};
    const float rowV = float(AV_BAR_TEX_ROW) / float(AV_BAR_TEX_HEIGHT);
    const float borderV = AV_BAR_TEX_BORDER / float(AV_BAR_TEX_HEIGHT);
    auto* out = reinterpret_cast<float*>(GrDynasetLockVertices(bar->dynaset, AV_BAR_VERTICES));
    for (const Quad& q : quads) {
        // Maps 0..1 along the bar to -13.5..13.5, so a half-filled bar changes rows at 0.
        const float y0 = 2 * AV_BAR_HALF_LENGTH * q.x - AV_BAR_HALF_LENGTH;
        const float y1 = y0 + 2 * AV_BAR_HALF_LENGTH * q.width;
        const float span = AV_BAR_TEX_USED * q.width / float(AV_BAR_TEX_WIDTH);
        const float u0 = (AV_BAR_TEX_USED * q.u + AV_BAR_TEX_BORDER) / float(AV_BAR_TEX_WIDTH);
        // The second layer follows the position x instead of u, so the frame runs unbroken across
        // all four quads.
        const float s0 = (AV_BAR_TEX_USED * q.x + AV_BAR_TEX_BORDER) / float(AV_BAR_TEX_WIDTH);
        const float v0 = rowV * float(q.row) + borderV;
        const float t0 = rowV * h + borderV;
        for (uint32_t k = 0; k < 4; ++k) {
            // Order is start top, start bottom, end top, end bottom, as the index table expects.
            const bool end = k >= 2, bottom = (k & 1) != 0;
            const float vertex[AV_BAR_FLOATS] = {0,
                                                 end ? y1 : y0,
                                                 bottom ? -AV_BAR_HALF_HEIGHT : AV_BAR_HALF_HEIGHT,
                                                 end ? u0 + span : u0,
                                                 bottom ? v0 + AV_BAR_ROW_HEIGHT : v0,
                                                 end ? s0 + span : s0,
                                                 bottom ? t0 + AV_BAR_ROW_HEIGHT : t0};
            MemCopy(out, vertex, sizeof vertex);
            out += AV_BAR_FLOATS;
        }
    }
    // The bounds cover the whole bar, whatever the fill.
    const Coord3f min = {0, -AV_BAR_HALF_LENGTH, -AV_BAR_HALF_HEIGHT};
    const Coord3f max = {0, AV_BAR_HALF_LENGTH, AV_BAR_HALF_HEIGHT};
    GrDynasetUnlockVertices(bar->dynaset, &min, &max);
}

void CChar::RenderStatusBar(StatusBar* bar, const Coord3f& p, uint32_t flags,
                            TArray<HGrModel>* list) {
    const uint32_t highlighted = (flags & AV_BAR_SHOW_FLAGS) ? 1 : 0;
    // The highlight selects the frame row in the vertices, so a change means refilling them.
    if (highlighted != bar->highlighted) {
        bar->highlighted = highlighted;
        FillStatusBar(bar);
    }
    IAvBarPlace(bar->bar, p, p.z - AV_BAR_LIFT, highlighted ? AV_BAR_HIGHLIGHT_SCALE : 1.0f);
    list->Add(bar->bar);
    if (flags & AV_FLAG_SELECTED) {
        // Up is -z, so the lift is subtracted; the bob moves the pointer between 26.5 and 31.5
        // above p.
        const float z = p.z - AV_POINTER_LIFT + AV_POINTER_BOB * std::sin(AvCharGetPointerBob());
        IAvBarPlace(bar->pointer, p, z, AV_POINTER_SCALE);
        list->Add(bar->pointer);
    }
}
