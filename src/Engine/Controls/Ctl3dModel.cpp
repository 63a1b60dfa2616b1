/*
 * Shows 3-D models in frames in two ways. Ctl3dModelObject owns a model, a light and the light's
 * zone, and renders them itself with its own camera whenever a draw message arrives; the setter
 * functions pack their arguments into messages to it. The drag-model procedure renders nothing
 * itself: it keeps a duplicate handle and adds the model to a content layer when that layer is
 * rebuilt. A model and a light message must both reach the view before its first draw, and a model
 * before any sequence; asserts check this.
 */
#include "Engine/Controls/Ctl3dModel.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"

namespace {

constexpr float CTL_3DMODEL_FOV = 0.5235988f; // 30 degrees
constexpr float CTL_3DMODEL_FAR = 1000.0f;
constexpr uint32_t CTL_3DMODEL_CREATE_FLAGS = 0x32;

// Packs the bytes as 0xAARRGGBB with full alpha: {0x10, 0x20, 0x30} becomes 0xFF102030.
uint32_t ICtl3dModelColor(const uint8_t rgb[3]) {
    return 0xFF000000u | uint32_t(rgb[0]) << 16 | uint32_t(rgb[1]) << 8 | rgb[2];
}

// Nulls the handle after closing it, so a repeated call, or a close before anything was created,
// does nothing.
void ICtl3dModelClose(HHandle* handle) {
    if (*handle)
        HandleClose(*handle);
    *handle = nullptr;
}

CtlDragModelProp* ICtlDragModelGet(const FrameMsgHdr* hdr) {
    CtlDragModelProp* prop = hdr->param ? static_cast<CtlDragModelProp*>(*hdr->param) : nullptr;
    ASSERT_MSG(prop, "prop");
    return prop;
}

// The record keeps its own duplicate, so the caller still owns the handle passed in. A null model
// just empties the view.
void ICtlDragModelSet(FrameId frameId, CtlDragModelProp* prop, HHandle model) {
    // The duplicate first: the given handle may be the one held.
    HHandle held = model ? HandleDuplicate(model) : nullptr;
    if (prop->model)
        HandleClose(prop->model);
    prop->model = held;
    FrameContentClear(frameId);
}

} // namespace

void Ctl3dModelObject::OnCreate(const void*) {
    FrameSubscribe(m_frameId, FRAME_MSG_DRAW);
}

// The light goes before the zone it was created in, the same order SetLight uses.
void Ctl3dModelObject::OnDestroy() {
    ICtl3dModelClose(&m_light);
    ICtl3dModelClose(&m_zone);
    ICtl3dModelClose(&m_model);
}

// The type behind param depends on the message. Values are copied out here, so senders may pass
// the address of a local.
void Ctl3dModelObject::OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case CTL_3DMODEL_MSG_SET_EYE:
        m_eye = *static_cast<const Coord3f*>(param);
        break;
    case CTL_3DMODEL_MSG_SET_LIGHT:
        SetLight(*static_cast<const Ctl3dModelLight*>(param));
        break;
    case CTL_3DMODEL_MSG_SET_MODEL:
        SetModel(*static_cast<const char16_t* const*>(param));
        break;
    case CTL_3DMODEL_MSG_SET_SEQUENCE: {
        auto seq = static_cast<const Ctl3dModelSequence*>(param);
        // The sequence is set on the current model only. SetModel creates a new one and does not
        // repeat it, so senders must set the sequence after each model change.
        ASSERT_MSG(m_model, "m_model");
        ModelSetSequence(m_model, seq->id, seq->playFlags);
        break;
    }
    case CTL_3DMODEL_MSG_SET_TARGET:
        m_target = *static_cast<const Coord3f*>(param);
        break;
    case FRAME_MSG_DRAW:
        Draw(*static_cast<const FrameDrawMsg*>(param));
        break;
    default:
        break;
    }
}

void Ctl3dModelObject::SetLight(const Ctl3dModelLight& rec) {
    // The previous zone goes with its light: one zone per light message would pile up.
    ICtl3dModelClose(&m_light);
    ICtl3dModelClose(&m_zone);
    // Set before the early return, so that a message with no light still satisfies the assert in
    // Draw.
    m_lightSet = true;
    if (rec.intensityA == 0 && rec.intensityB == 0)
        return;
    m_zone = GrLightZoneCreate(1);
    uint32_t colorA = ICtl3dModelColor(rec.colorA), colorB = ICtl3dModelColor(rec.colorB);
    m_light = GrLightCreateInZone(m_zone, 0, &colorA, rec.intensityA);
    GrLightSetDirection(m_light, rec.direction, 0);
    GrLightSetColor2(m_light, &colorB, rec.intensityB);
    // The light stays off between draws; Draw turns it on just around its own render, so it does
    // not light what other code renders.
    GrLightDisable(m_light);
}

void Ctl3dModelObject::SetModel(const char16_t* fileName) {
    ICtl3dModelClose(&m_model);
    const Coord3f origin = {0, 0, 0};
    m_model = ModelCreate(fileName, &origin, CTL_3DMODEL_CREATE_FLAGS, nullptr);
    GrTransformSetIdentity(GR_TRANSFORM_WORLD);
    m_models.Clear();
    // An update with no elapsed time fills the list at once, so that the first entry exists for
    // the transform call below.
    ModelUpdate(m_model, 0, &m_models, 0);
    ASSERT_MSG(0 < m_models.Count(), "index < m_count");
    GrModelSetWorldTransform(m_models[0], 0);
}

void Ctl3dModelObject::Draw(const FrameDrawMsg& msg) {
    ASSERT_MSG(m_model, "m_model");
    // A light message with both intensities 0 leaves the view unlit; without any light
    // message the view is not ready to draw.
    ASSERT_MSG(m_light || m_lightSet, "m_light");
    // Emptied before each update, so the list holds only the handles of this frame's update.
    m_models.Clear();
    ModelUpdate(m_model, msg.elapsed, &m_models, 0);

    // Both transforms are pushed here and popped at the end. A return added in between would leave
    // the camera of this view in place for later drawing.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    // Up is negative z. Eye and target both start at the origin, so at least one must be set
    // before there is a direction to look in.
    GrTransformLookAt(GR_TRANSFORM_VIEW, m_eye, m_target, {0, 0, -1});
    FrameSetPerspective(m_frameId, CTL_3DMODEL_FOV, CTL_3DMODEL_FAR, 0);

    GrModelSetFrustumList(m_models.Count(), m_models.Ptr());
    GrModelSetLightZoneList(m_models.Count(), m_models.Ptr(), m_zone);

    const uint32_t black = 0;
    // Only depth is cleared: earlier drawing cannot hide the models, yet its colours remain as the
    // background.
    GrDeviceClear(nullptr, DDI_CLEAR_DEPTH, &black);
    if (m_light)
        GrLightEnable(m_light);
    // Haze is saved, zeroed for this render and restored afterwards, so the scene's haze does not
    // tint the model.
    GrDevicePushHaze(nullptr);
    GrDeviceSetHaze(nullptr, 0, 0, 0);
    GrDeviceSetHazeHeight(nullptr, 0, 0);

    GrDeviceRenderModels(nullptr, m_models.Count(), m_models.Ptr(), 0);

    if (m_light)
        GrLightDisable(m_light);
    GrDevicePopHaze(nullptr);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

int Ctl3dModelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return Ctl3dModelObject::Proc(hdr, param, result);
}

void Ctl3dModelSetEye(FrameId frameId, const Coord3f& eye) {
    Coord3f copy = eye;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_EYE, &copy, nullptr);
}

void Ctl3dModelSetLight(FrameId frameId, const Coord3f& direction, const uint8_t colorA[3],
                        float intensityA, const uint8_t colorB[3], float intensityB) {
    Ctl3dModelLight rec{};
    MemCopy(rec.colorB, colorB, 3);
    rec.intensityB = intensityB;
    rec.direction = direction;
    MemCopy(rec.colorA, colorA, 3);
    rec.intensityA = intensityA;
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_LIGHT, &rec, nullptr);
}

void Ctl3dModelSetModel(FrameId frameId, const char16_t* fileName) {
    // Sends the address of the pointer, not the text itself, to match the double indirection in
    // OnMessage.
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_MODEL, &fileName, nullptr);
}

void Ctl3dModelSetSequence(FrameId frameId, uint32_t id, uint32_t playFlags) {
    // The struct takes playFlags first, the reverse of this function's arguments. Both are
    // uint32_t, so a swap would compile unnoticed.
    Ctl3dModelSequence seq{playFlags, id};
    FrameSendMessage(frameId, CTL_3DMODEL_MSG_SET_SEQUENCE, &seq, nullptr);
}

int CtlDragModelProc(const FrameMsgHdr* hdr, const void* param, void*) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(hdr->param, "hdr.param");
        // Zeroed memory makes the model handle start null, which ICtlDragModelSet relies on when
        // it decides whether to close an old one.
        auto prop = static_cast<CtlDragModelProp*>(MemAlloc(sizeof(CtlDragModelProp), MEM_FLAG_ZERO, __FILE__));
        *hdr->param = prop;
        FrameSetMouseInputMask(hdr->frameId, 0, UINT32_MAX);
        // The create parameter points to a pointer to the handle; if either pointer is null the
        // frame starts without a model.
        auto create = param ? *static_cast<const HHandle* const*>(param) : nullptr;
        if (create)
            ICtlDragModelSet(hdr->frameId, prop, *create);
        return 0;
    }
    case FRAME_MSG_DESTROY: {
        CtlDragModelProp* prop = ICtlDragModelGet(hdr);
        if (prop->model)
            HandleClose(prop->model);
        MemFree(prop);
        *hdr->param = nullptr;
        return 0;
    }
    case CTL_DRAGMODEL_MSG_SET_MODEL:
        ICtlDragModelSet(hdr->frameId, ICtlDragModelGet(hdr), *static_cast<const HHandle*>(param));
        return 0;
    case FRAME_MSG_PAINT_DONE: {
        // Only a layer being rebuilt takes models: the fifth bit counted from one.
        CtlDragModelProp* prop = ICtlDragModelGet(hdr);
        if (prop->model && (static_cast<const FramePaintDoneMsg*>(param)->layers & (1u << CTL_DRAGMODEL_LAYER)))
            FrameContentAddModels(hdr->frameId, 1, &prop->model, CTL_DRAGMODEL_LAYER);
        return 0;
    }
    default:
        return 0;
    }
}
