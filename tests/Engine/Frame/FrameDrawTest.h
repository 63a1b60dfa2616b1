// Fixture of the content, cache and render-pass tests: the geometry fixture's screen
// with a graphics device on the recording back end, and frames whose paint adds quads
// to the layers a test names.
#pragma once

#include "FrameGeomTest.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameRender.h"
#include "Engine/Gr/GrDdiRecorder.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Gr/GrShape.h"

#include <map>
#include <memory>
#include <set>

// Layers each frame fills whenever they are repainted.
inline std::map<FrameId, std::set<uint32_t>> g_frameDrawLayers;

// Adds a 10 x 10 quad to one layer, handing back its model if modelOut is given. The material
// handle is closed here, so callers have nothing to release.
inline void FrameDrawAddQuad(FrameId frameId, uint32_t layer, HGrModel* modelOut = nullptr) {
    HGrMaterial material = GrMaterialCreateColor(0xFF00FF00);
    FrameContentAddQuad(FrameFromId(frameId), {0, 0, 10, 10}, material, {0, 0}, {1, 1}, layer, modelOut);
    HandleClose(material);
}

// Fills only the layers that are both registered for the frame and named in the repaint mask. With
// layers {1, 3} and mask 0x8, only layer 3 gets a quad; adding to layer 1 too would pile a second
// quad on one that was not repainted. A frame with no entry gets an empty set and draws nothing.
inline void FrameDrawPaint(const FrameMsgHdr* hdr, const void* param, void*) {
    if (hdr->msgId != FRAME_MSG_PAINT_DONE)
        return;
    auto done = static_cast<const FramePaintDoneMsg*>(param);
    for (uint32_t layer : g_frameDrawLayers[hdr->frameId]) {
        if (done->layers & (1u << layer))
            FrameDrawAddQuad(hdr->frameId, layer);
    }
}

class FrameDrawTest : public FrameGeomTest {
protected:
    void SetUp() override {
        m_recorder = std::make_unique<CGrDdiRecorder>();
        m_device = GrDeviceCreate(DDI_INTERFACE_DX9, 0, nullptr);
        g_frameDrawLayers.clear();
        FrameGeomTest::SetUp();
        // Reset, hook and log filter come after the base SetUp. The Update and Log calls that
        // follow use up the first paint, so a test sees only the messages it causes.
        FrameRenderReset();
        g_frameGeomHook = FrameDrawPaint;
        g_frameLogOnly = {FRAME_MSG_PAINT, FRAME_MSG_PAINT_DONE};
        Update();
        Log();
    }
    void TearDown() override {
        // Frames go first, while the device still exists, and the recorder goes last.
        FrameGeomTest::TearDown();
        g_frameDrawLayers.clear();
        HandleClose(m_device);
        m_recorder.reset();
    }
    // The render turn's layout and content steps.
    static void Update(float dt = 0.0f) {
        // Layout runs first so that content is painted for the rectangles it has just settled. The
        // default dt of 0 lets no time pass.
        FrameLayoutRun();
        FrameContentOnUpdate(dt);
    }
    static uint32_t ModelCount(FrameId id, uint32_t layer) {
        const CFrameContent& content = F(id)->content;
        // A layer past the frame's layer count has no storage yet and counts as empty.
        return layer < content.m_layerCount ? content.m_layers[layer].Count() : 0;
    }
    static const GrSubmodel& Submodel(HGrModel model) {
        return IGrModelFromHandle(model)->m_submodel[0];
    }
    static uint32_t Alpha(FrameId id, uint32_t layer) {
        // Reads the first model without a bounds check, so the layer must already hold a quad. The
        // top byte is the alpha: a colour of 0x80FFFFFF gives 128.
        return Submodel(F(id)->content.m_layers[layer][0]).color >> 24;
    }
    static std::vector<Frame*> DrawList() {
        uint32_t count = 0;
        Frame* const* list = FrameCacheGetDrawList(&count);
        // Copies the list, so the result does not change when a later update rebuilds it; the
        // frames it points to must still exist.
        return std::vector<Frame*>(list, list + count);
    }
    static bool Drawn(FrameId id) {
        std::vector<Frame*> list = DrawList();
        return std::find(list.begin(), list.end(), F(id)) != list.end();
    }

    std::unique_ptr<CGrDdiRecorder> m_recorder;
    HGrDevice m_device = nullptr;
};
