/*
 * Plays a short effect over its frame by animating a single model of textured quads. The create
 * message builds the model and subscribes to render messages; each render message adds to the
 * elapsed time and derives opacity, scale and angle from it. Paint messages only hand the model to
 * the frame, so the movement needs no repaint. When the time is over the render step destroys the
 * frame, and the instance and its model go with the destroy message.
 */
#include "Kv/Ui/Game/Controls/GmCtlSkCapture.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>
#include <new>

namespace {

// Must describe GmCtlSkCaptureVertex field for field: 12 bytes of position, 4 of group and 8 for
// one texture coordinate pair, which makes the 24 bytes asserted below.
constexpr uint32_t CAPTURE_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORDS(1);
constexpr uint32_t CAPTURE_VERTICES = 4 * GM_CTL_SK_CAPTURE_PARTS;
constexpr uint32_t CAPTURE_INDICES = 6 * GM_CTL_SK_CAPTURE_PARTS;
constexpr uint32_t CAPTURE_TEX_OP = 4;
constexpr uint32_t CAPTURE_LAYER_FLAGS = 410;
constexpr uint32_t CAPTURE_MATERIAL_FLAGS = 992;
constexpr uint32_t CAPTURE_RENDER_GROUP = 6;
constexpr float CAPTURE_PI = 3.14159265f;

struct GmCtlSkCaptureVertex {
    float x, y, z;
    uint32_t group;
    float u, v;
};
static_assert(sizeof(GmCtlSkCaptureVertex) == 24);

// {u min, v min, u max, v max} of each part.
constexpr float s_captureTexRects[GM_CTL_SK_CAPTURE_PARTS][4] = {
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {-0.0078125f, 0.0234375f, 0.3984375f, 0.4296875f},
    {0.390625f, 0.375f, 1.015625f, 1.0f},
};

struct GmCtlSkCapture {
    FrameId frameId;
    HGrModel model;
    float elapsed;
};

// Size from the client, centred, turned about (0, 0, -1).
void GmCtlSkCaptureSetPart(GmCtlSkCapture* obj, uint32_t part, float scale, float angle) {
    Coord2f size = {};
    FrameGetClientGeometry(obj->frameId, nullptr, &size, nullptr, nullptr);
    // The quads span -1..1, so s is half a side. A 64 by 64 client at scale 1 gives 64 * 0.8 =
    // 51.2, a quad 102.4 wide that reaches past the client on each side.
    const float s = (size.x + size.y) * 0.5f * 0.8f * scale;
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, {s, s, s}, {size.x * 0.5f, size.y * 0.5f, 0.0f});
    GrTransformRotate(GR_TRANSFORM_WORLD, angle, {0.0f, 0.0f, -1.0f});
    // The part number doubles as the model's transform index, matching the transforms table given
    // to the geoset.
    GrModelSetWorldTransform(obj->model, part);
}

HGrModel IGmCtlSkCaptureBuildModel() {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(GM_CTL_SK_CAPTURE_ART, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const uint32_t texOp = CAPTURE_TEX_OP, layerFlags = CAPTURE_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            CAPTURE_MATERIAL_FLAGS, GR_SORT_DEFAULT);
    HGrGeoset geoset = GmCtlSkCaptureBuildGeoset();
    HGrModel model = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetRenderGroup(model, CAPTURE_RENDER_GROUP);
    // The local handles are released here; the model's handle goes to the caller, and the destroy
    // message closes it.
    HandleClose(geoset);
    HandleClose(material);
    HandleClose(texture);
    return model;
}

// Returns false once the frame is gone.
bool IGmCtlSkCaptureRender(GmCtlSkCapture* obj, float seconds) {
    obj->elapsed += seconds;
    // Clamped because the last step can overshoot the duration, which would carry scale and angle
    // past their end values.
    const float t = std::fmin(obj->elapsed / GM_CTL_SK_CAPTURE_SECONDS, 1.0f);
    const float a = GmCtlSkCaptureOpacity(t);
    const uint32_t byte = uint32_t(std::floor(a * 255.0f));
    // The same byte goes into all four channels, so colour fades along with alpha: opacity 0.5
    // gives 127, or 0x7F7F7F7F.
    GrModelSetColor(obj->model, byte << 24 | byte << 16 | byte << 8 | byte);
    // Parts 0 and 1 shrink from 1 to 0.75 while turning opposite ways, by 180 and 108 degrees.
    // Part 2 shrinks from 1.5 to 0.75 over a quarter turn.
    GmCtlSkCaptureSetPart(obj, 0, 1.0f - t / 4.0f, t * CAPTURE_PI);
    GmCtlSkCaptureSetPart(obj, 1, 1.0f - t / 4.0f, -t * CAPTURE_PI * 3.0f / 5.0f);
    GmCtlSkCaptureSetPart(obj, 2, ((1.0f - t) / 2.0f + 0.5f) * 1.5f, t * CAPTURE_PI / 2.0f);
    if (obj->elapsed > GM_CTL_SK_CAPTURE_SECONDS) {
        // The destroy message frees obj, so nothing may touch it after this call; the false result
        // tells the caller.
        FrameDestroy(obj->frameId);
        return false;
    }
    return true;
}

} // namespace

HGrGeoset GmCtlSkCaptureBuildGeoset() {
    GmCtlSkCaptureVertex vertices[CAPTURE_VERTICES];
    uint16_t indices[CAPTURE_INDICES];
    // Two triangles sharing the diagonal 0-2, both with the same winding. Part 2 starts at vertex
    // 8 and gets 8, 10, 9, 8, 11, 10.
    static constexpr uint16_t quad[6] = {0, 2, 1, 0, 3, 2};
    for (uint32_t part = 0; part < GM_CTL_SK_CAPTURE_PARTS; ++part) {
        const float* r = s_captureTexRects[part];
        GmCtlSkCaptureVertex* v = vertices + part * 4;
        // y grows upward, v downward.
        v[0] = {-1.0f, -1.0f, 0.0f, part, r[0], r[3]};
        v[1] = {1.0f, -1.0f, 0.0f, part, r[2], r[3]};
        v[2] = {1.0f, 1.0f, 0.0f, part, r[2], r[1]};
        v[3] = {-1.0f, 1.0f, 0.0f, part, r[0], r[1]};
        for (uint32_t i = 0; i < 6; ++i)
            indices[part * 6 + i] = uint16_t(part * 4 + quad[i]);
    }
    static constexpr uint32_t transforms[GM_CTL_SK_CAPTURE_PARTS] = {0, 1, 2};
    return GrGeosetCreateGroups(CAPTURE_VERTICES, CAPTURE_FVF, vertices, CAPTURE_INDICES, indices,
                                GM_CTL_SK_CAPTURE_PARTS, nullptr, GM_CTL_SK_CAPTURE_PARTS,
                                transforms, 0);
}

// Ramps over the first and last tenth: t = 0.05 and t = 0.95 both give about 0.5. The final clamp
// absorbs rounding and values of t outside the range.
float GmCtlSkCaptureOpacity(float t) {
    float a;
    if (t <= 0.1f)
        a = t / 0.1f;
    else if (t <= 0.9f)
        a = 1.0f;
    else
        a = 1.0f - (t - 0.9f) / 0.1f;
    return std::fmin(std::fmax(a, 0.0f), 1.0f);
}

int GmCtlSkCaptureFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* obj = hdr->param ? static_cast<GmCtlSkCapture*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!obj, "!obj");
        obj = new (MemAlloc(sizeof(GmCtlSkCapture), MEM_FLAG_ZERO, __FILE__))
            GmCtlSkCapture{hdr->frameId, IGmCtlSkCaptureBuildModel(), 0.0f};
        *hdr->param = obj;
        FrameSetMouseInputMask(hdr->frameId, 0, ~0u);
        FrameSubscribe(hdr->frameId, FRAME_MSG_RENDER);
        break;
    case FRAME_MSG_PAINT_DONE:
        if (obj && obj->model &&
            static_cast<const FramePaintDoneMsg*>(param)->layers & (1u << GM_CTL_SK_CAPTURE_LAYER))
            FrameContentAddModels(hdr->frameId, 1, &obj->model, GM_CTL_SK_CAPTURE_LAYER);
        break;
    case FRAME_MSG_RENDER:
        // Returns at once when the frame was destroyed, so the default procedure is not run for
        // it.
        if (obj && !IGmCtlSkCaptureRender(obj, static_cast<const FrameRenderMsg*>(param)->elapsed))
            return 1;
        break;
    case FRAME_MSG_DESTROY:
        if (obj) {
            HandleClose(obj->model);
            // The instance was placed into MemAlloc memory, so it is destructed by hand before the
            // block is freed.
            obj->~GmCtlSkCapture();
            MemFree(obj);
            *hdr->param = nullptr;
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}
