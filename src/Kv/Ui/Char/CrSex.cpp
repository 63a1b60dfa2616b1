/*
 * Shows two selectable cards, one per sex, whose pictures are render targets redrawn from live
 * character models as render messages arrive; without render targets the cards carry still
 * pictures. The targets and their materials are shared by the panels, which are counted in
 * s_crSexPanels, and go with the last one. OnCreate makes the targets before the cards, since the
 * cards need their materials. Later creation messages dress both models again, and OnRender
 * remakes the targets when the device's reset count has changed.
 */
#include "Kv/Ui/Char/CrSex.h"

#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPanels.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiCharModel.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/Model.h"
#include "Engine/Text/Text.h"

#include <cmath>

namespace {

constexpr uint32_t CR_SEX_STYLE_CARDS = 0x80;
// Tests read a figure through this.
constexpr uint32_t CR_SEX_MSG_TEST_GET = FRAME_MSG_EX;
constexpr uint32_t CR_SEX_STILL_TEXTURE_FLAGS = 0x40;
constexpr uint32_t CR_SEX_STILL_MATERIAL_FLAGS = 448;
constexpr uint32_t CR_SEX_STILL_SORT = 1;
constexpr uint32_t CR_SEX_TARGET_MATERIAL_FLAGS = 384;
constexpr uint32_t CR_SEX_LAYER_FLAGS = 0x180;

// Shared by every panel: the targets live while a panel does.
HGrTexture s_crSexTarget[CR_SEXES];
HGrMaterial s_crSexMaterial[CR_SEXES];
// The device reset count the current targets belong to; OnRender compares it to see whether they
// must be made again.
uint32_t s_crSexResetCount;
uint32_t s_crSexPanels;
// A negative value means the device is asked; 0 and up replaces its capability bits.
int64_t s_crSexTestCaps = -1;

uint32_t CrSexCaps() {
    return s_crSexTestCaps >= 0 ? uint32_t(s_crSexTestCaps)
                                : GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
}

// Clearing the handles matters as much as closing them: CrSexMakeTargets creates only what is
// null, and OnRender takes null as no target.
void CrSexReleaseTargets() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        HandleCloseIfValid(s_crSexMaterial[i]);
        HandleCloseIfValid(s_crSexTarget[i]);
        s_crSexMaterial[i] = nullptr;
        s_crSexTarget[i] = nullptr;
    }
}

// Each target is selected once between flushes so the back end makes it now; a device
// that cannot keeps no target at all.
bool CrSexMakeTargets() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        if (!s_crSexTarget[i])
            s_crSexTarget[i] =
                GrTextureCreateRenderTarget({CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT}, true);
        const bool made = s_crSexTarget[i] && GrDeviceFlush(nullptr);
        if (made)
            GrDeviceSetRenderTarget(nullptr, s_crSexTarget[i], true);
        if (!made || !GrDeviceFlush(nullptr)) {
            // The target may still be selected here, so the device goes back to its default before
            // the handles are closed. Both sexes lose their targets, even if the first one
            // succeeded.
            GrDeviceSetRenderTarget(nullptr, nullptr, true);
            CrSexReleaseTargets();
            return false;
        }
        if (!s_crSexMaterial[i]) {
            const uint32_t texOp = 0, layerFlags = CR_SEX_LAYER_FLAGS;
            s_crSexMaterial[i] = GrMaterialCreate(1, &s_crSexTarget[i], &texOp, &layerFlags,
                                                  nullptr, nullptr, CR_SEX_TARGET_MATERIAL_FLAGS, 0);
            ASSERT_MSG(GrDeviceValidateMaterial(nullptr, s_crSexMaterial[i]),
                       "GrDeviceValidateMaterial(NULL, s_material[i])");
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    ASSERT_MSG(GrDeviceValidate(nullptr), "GrDeviceValidate(NULL)");
    s_crSexResetCount = GrDeviceGetResetCount(nullptr);
    return true;
}

// The caller owns the material; the panel keeps it in m_still and closes it in OnDestroy.
HGrMaterial CrSexStillPicture(uint32_t art) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    HGrTexture texture = GrTextureCreateFromFile(path, CR_SEX_STILL_TEXTURE_FLAGS);
    const uint32_t texOp = 0, layerFlags = CR_SEX_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            CR_SEX_STILL_MATERIAL_FLAGS, CR_SEX_STILL_SORT);
    HandleCloseIfValid(texture);
    return material;
}

class CCrSex final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        (void)param;
        (void)result;
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CCrSex*>(static_cast<UiCtlInstance*>(*hdr.param));
        switch (hdr.msgId) {
        case UI_MSG_CHAR_CREATE_SEX:
        case UI_MSG_CHAR_CREATE_CHAPTER:
        case UI_MSG_CHAR_CREATE_PROFESSION:
        case UI_MSG_CHAR_CREATE_REDRESS: self->Dress(); break;
        default: return false;
        }
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override;
    void OnDestroy() override;
    void OnNotify(const void* param) override;
    void OnRender(const void* param) override;
    void OnShow(const void* param) override;

    const CCharModel* Model(uint32_t sex) const { return m_model[sex]; }

private:
    FrameId Cards() const { return FrameGetChild(m_frameId, CR_SEX_CHILD_CARDS); }
    void Dress();
    void RenderSex(uint32_t sex, float elapsed);

    CrContext* m_context = nullptr;
    HGrMaterial m_still[CR_SEXES] = {};
    // One counted reference each, taken in OnCreate and given back in OnDestroy.
    CCharModel* m_model[CR_SEXES] = {};
    TArray<HGrModel> m_drawList;
    // Tells only that the device offers render targets. Making them can still fail, so OnRender
    // also checks the handles.
    bool m_targets = false;
};

void CCrSex::OnCreate(const void* param) {
    auto context = param ? *static_cast<CrContext* const*>(param) : nullptr;
    ASSERT_MSG(context, "msg.createParam");
    m_context = context;
    // Counted before the targets are made; OnDestroy takes it back, and at zero the shared targets
    // go.
    ++s_crSexPanels;
    m_targets = (CrSexCaps() & CR_SEX_CAPS_RENDER_TARGETS) != 0;
    if (m_targets)
        CrSexMakeTargets();
    const UiCardSelectParams params = CrSexCardParams();
    const FrameId cards = FrameCreate(m_frameId, CR_SEX_STYLE_CARDS, CR_SEX_CHILD_CARDS,
                                      UiCardSelectFrameProc, &params, nullptr);
    FrameSetTextStyle(cards, CR_CARD_TEXT_STYLE);
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        m_still[i] = CrSexStillPicture(CR_SEX_STILL_PICTURES[i]);
        // The still picture stands in when the device has no render targets or making them failed.
        const HGrMaterial picture = m_targets && s_crSexMaterial[i] ? s_crSexMaterial[i] : m_still[i];
        const UiCardSelectAdd add = {1, picture, 0, 0, 1, 1};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        const UiCardSelectLabel label = {i, 0, 0, TextEncodeId(CR_SEX_LABELS[i])};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
        m_model[i] = CCharModel::Create();
        m_model[i]->AddRef();
    }
    FrameSendMessage(cards, UI_CARD_SELECT_MSG_SELECT,
                     reinterpret_cast<const void*>(uintptr_t(CrContextGetSex(m_context))), nullptr);
    Dress();
    FrameSubscribe(m_frameId, FRAME_MSG_RENDER);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_CHAPTER);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_PROFESSION);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_REDRESS);
    UiCharLightAddRef();
}

void CCrSex::OnDestroy() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        if (m_model[i])
            m_model[i]->Release();
        m_model[i] = nullptr;
        HandleCloseIfValid(m_still[i]);
        m_still[i] = nullptr;
    }
    UiCharLightRelease();
    if (!--s_crSexPanels)
        CrSexReleaseTargets();
}

// Both models are dressed, whichever sex is chosen, because each has its own card. They share the
// chapter from CrSexDressChapter and the colour of slot 0, but each gets the appearance for its
// sex.
void CCrSex::Dress() {
    for (uint32_t i = 0; i < CR_SEXES; ++i) {
        m_model[i]->SetAppearance(CrContextGetAppearanceForSex(m_context, i));
        m_model[i]->DressStarter(CrSexDressChapter(m_context), CrContextGetSlotColor(m_context, 0));
        FrameSendMessage(Cards(), UI_CARD_SELECT_MSG_ENABLE, reinterpret_cast<const void*>(uintptr_t(i)),
                         nullptr);
    }
}

void CCrSex::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->childCode != CR_SEX_CHILD_CARDS || notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    auto card = static_cast<const UiCardSelectNotify*>(notify->data);
    ASSERT_MSG(card->index < CR_SEXES, "index < 2");
    // The sex is stored before the parent is asked for the next state, so the context already has
    // the choice by then.
    CrContextSetSex(m_context, card->index);
    if (card->flag)
        FrameNotifyParent(m_frameId, CR_NOTIFY_NEXT, nullptr, nullptr);
}

void CCrSex::OnShow(const void* param) {
    if (!param)
        return;
    if (FrameId cards = Cards())
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
}

void CCrSex::OnRender(const void* param) {
    if (!m_targets || !FrameIsVisible(m_frameId))
        return;
    if (GrDeviceGetResetCount(nullptr) != s_crSexResetCount) {
        CrSexReleaseTargets();
        // Stored before the attempt, so a failed one is not repeated on each render but waits for
        // the next reset.
        s_crSexResetCount = GrDeviceGetResetCount(nullptr);
        if (CrSexMakeTargets()) {
            for (uint32_t i = 0; i < CR_SEXES; ++i) {
                // The cards were given the old materials, so each needs the new one.
                const UiCardSelectPicture picture = {i, s_crSexMaterial[i]};
                FrameSendMessage(Cards(), UI_CARD_SELECT_MSG_SET_PICTURE, &picture, nullptr);
            }
        }
    }
    // Without targets (a failed flush) nothing is drawn until the next device reset: the
    // back buffer is no place for the cards' figures.
    if (!s_crSexTarget[0] || !s_crSexTarget[1])
        return;
    const float elapsed = param ? static_cast<const FrameRenderMsg*>(param)->elapsed : 0.0f;
    for (uint32_t i = 0; i < CR_SEXES; ++i)
        RenderSex(i, elapsed);
}

void CCrSex::RenderSex(uint32_t sex, float elapsed) {
    TArray<Coord3f> points, second;
    m_model[sex]->QueryLinkPoints(CR_SEX_LINK_POINT_KEY, &points, &second);
    // No link point falls back to the origin, which CrSexFrame reports as not found; the figure is
    // then left out.
    const Coord3f at = points.Count() ? points[0] : Coord3f{0, 0, 0};
    const CrSexCamera camera = CrSexFrame(at, CR_SEX_TARGET_WIDTH, CR_SEX_TARGET_HEIGHT);
    // Both matrices are saved here and restored by the pops at the end; a return in between would
    // leave later drawing with this camera.
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformSetIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, camera.eye, camera.target, camera.up);
    GrTransformSetIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformFrustum(GR_TRANSFORM_PROJECTION,
                       {camera.left, camera.bottom, camera.right, camera.top}, CR_SEX_FAR);
    // The view direction is a plain difference, not a unit vector: about (0, -67.067, -0.7007),
    // whatever the link point.
    const Coord3f dir = {camera.target.x - camera.eye.x, camera.target.y - camera.eye.y,
                         camera.target.z - camera.eye.z};
    ModelViewSet(camera.eye.x, camera.eye.y, camera.eye.z, dir.x, dir.y, dir.z);
    // Emptied first, so the list does not carry over the models of the figure drawn before.
    m_drawList.SetCount(0);
    m_model[sex]->Update(elapsed, &m_drawList);
    // Update has already run, so the model gets its elapsed time even when the figure is not
    // drawn.
    uint32_t count = camera.found ? m_drawList.Count() : 0;
    if (count) {
        GrModelSetFrustumList(count, m_drawList.Ptr());
        UiCharLightApply(count, m_drawList.Ptr());
    }
    // The target is selected before the clear; otherwise the clear would hit whatever target was
    // current.
    GrDeviceSetRenderTarget(nullptr, s_crSexTarget[sex], true);
    // Colour and depth: a turn without the figure leaves an empty card, not the last one.
    const uint32_t clear = 0;
    GrDeviceClear(nullptr, DDI_CLEAR_TARGET | DDI_CLEAR_DEPTH, &clear);
    if (count)
        GrDeviceRenderModels(nullptr, count, m_drawList.Ptr(), 0);
    // The drawing is flushed while this target is still selected, then the default target comes
    // back.
    GrDeviceFlush(nullptr);
    GrDeviceSetRenderTarget(nullptr, nullptr, true);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
}

} // namespace

int CrSexFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    // Answered before the instance sees it. The parameter is the sex as a word; with no instance
    // or a sex out of range the result is left untouched, so callers must preset it.
    if (hdr->msgId == CR_SEX_MSG_TEST_GET) {
        const uintptr_t sex = reinterpret_cast<uintptr_t>(param);
        if (hdr->param && *hdr->param && sex < CR_SEXES)
            *static_cast<const CCharModel**>(result) =
                static_cast<CCrSex*>(static_cast<UiCtlInstance*>(*hdr->param))->Model(uint32_t(sex));
        return 1;
    }
    return UiCtlInstance::FrameProc<CCrSex>(hdr, param, result);
}

HGrTexture CrSexTestGetTarget(uint32_t sex) {
    return sex < CR_SEXES ? s_crSexTarget[sex] : nullptr;
}

HGrMaterial CrSexTestGetTargetMaterial(uint32_t sex) {
    return sex < CR_SEXES ? s_crSexMaterial[sex] : nullptr;
}

// Starts from null because the panel writes the result only for a valid sex. The pointer carries
// no added reference, so a caller must not count on it after the panel is gone.
const CCharModel* CrSexTestGetModel(FrameId panel, uint32_t sex) {
    const CCharModel* model = nullptr;
    FrameSendMessage(panel, CR_SEX_MSG_TEST_GET, reinterpret_cast<const void*>(uintptr_t(sex)),
                     &model);
    return model;
}

// The value is read when a panel is created, so it must be set before that; panels already open
// keep their choice.
void CrSexTestSetCaps(int64_t caps) {
    s_crSexTestCaps = caps;
}
