/*
 * Fills a frame with one colour by laying a material made from a single-colour texture over it.
 * The material is built once at create, added to the frame's content when the overlay's layer is
 * painted, and closed at destroy.
 */
#include "Kv/Ui/Game/Hud/GmOverlay.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

namespace {

constexpr uint32_t GM_OVERLAY_TEX_OP = 7;
constexpr uint32_t GM_OVERLAY_LAYER_FLAGS = 18;
constexpr uint32_t GM_OVERLAY_MATERIAL_FLAGS = 0x3E0;

class CGmOverlay final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override {
        // Two steps: the message points to the create parameter, which points to the colour. The
        // colour is read only here, so changing it later has no effect on this overlay.
        auto color = static_cast<const uint32_t*>(*static_cast<const void* const*>(param));
        ASSERT_MSG(color, "msg.createParam");
        FrameSetMouseInputMask(m_frameId, 0, 0xFFFFFFFFu);
        HGrTexture texture = GrTextureCreateColor(*color);
        m_material = GrMaterialCreate(1, &texture, &GM_OVERLAY_TEX_OP, &GM_OVERLAY_LAYER_FLAGS,
                                      nullptr, nullptr, GM_OVERLAY_MATERIAL_FLAGS, 0);
        HandleClose(texture);
    }

    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The mask has one bit for a layer: layer 8 is 0x100.
        if (!(done->layers & (1u << GM_OVERLAY_LAYER)) || !m_material)
            return;
        FrameContentAddMaterial(m_frameId, {0, 0, done->width, done->height}, m_material, {1, 1},
                                {0, 0}, GM_OVERLAY_LAYER, nullptr);
    }

    void OnDestroy() override {
        HandleCloseIfValid(m_material);
        m_material = nullptr;
    }

private:
    HGrMaterial m_material = nullptr;
};

} // namespace

int GmOverlayFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmOverlay>(hdr, param, result);
}
