// Fixture of the scroll bar, slider, progress bar and page tests: controls under a parent
// that logs their notifications, over the recording back end; time advanced the way a
// render turn does (timers, the update broadcast, then layout and repaint).
#pragma once

#include "Engine/Frame/FrameDrawTest.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameModel.h"
#include "Engine/Frame/FrameTimer.h"
#include "Engine/Gr/GrDevTexture.h"
#include "Engine/Gr/GrGeo.h"
#include "Engine/Gr/GrMatCollage.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgStartup.h"

#include <algorithm>
#include <cstdlib>
#include <utility>
#include <vector>

// Notifications as (id, data word); a hook may answer them (an owner setting positions).
inline std::vector<std::pair<uint32_t, intptr_t>> g_ctlRangeNotes;
inline std::function<void(const FrameNotifyMsg&)> g_ctlRangeOnNotify;

inline int CtlRangeTestParent(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto note = static_cast<const FrameNotifyMsg*>(param);
    if (hdr->msgId == FRAME_MSG_NOTIFY && note->notifyId >= FRAME_NOTIFY_EX) {
        g_ctlRangeNotes.emplace_back(note->notifyId, reinterpret_cast<intptr_t>(note->data));
        if (g_ctlRangeOnNotify)
            g_ctlRangeOnNotify(*note);
    }
    return FrameDefProc(hdr, param, result);
}

class CtlRangeTest : public FrameDrawTest {
protected:
    using Notes = std::vector<std::pair<uint32_t, intptr_t>>;

    void SetUp() override {
        FrameDrawTest::SetUp();
        ImgStartup(); // colour textures decode through blits
        ImgBltStartup();
        const char16_t* none = nullptr;
        FrameFontRegister(0, 0, 0, 0, {9, 20}, 0, &none, nullptr);
        FrameTextStyleRegister(0, 0, 0, 0xFF102030, nullptr);
        g_ctlRangeNotes.clear();
        g_ctlRangeOnNotify = nullptr;
        m_parent = FrameCreate(0, 0, 0, CtlRangeTestParent, nullptr, nullptr);
        FrameSetRect(m_parent, {0, 0}, {1024, 768});
    }
    void TearDown() override {
        g_ctlRangeOnNotify = nullptr;
        if (m_parent)
            FrameDestroy(m_parent);
        FrameDrawTest::TearDown();
        FrameTextStyleReset();
        FrameFontReset();
    }
    FrameId Make(FrameProc proc, uint32_t style, Coord2f size, const void* create = nullptr) {
        FrameId id = FrameCreate(m_parent, style, 0, proc, create, nullptr);
        FrameSetRect(id, {100, 100}, size);
        Update();
        return id;
    }
    static Notes Taken() {
        Notes notes;
        notes.swap(g_ctlRangeNotes);
        return notes;
    }
    // One turn of dt seconds.
    static void Tick(float dt) {
        FrameTimerAdvance(dt);
        FrameUpdateMsg msg{dt, dt};
        FrameMsgBroadcast(FRAME_MSG_UPDATE, &msg, nullptr);
        Update(dt);
    }
    static void Mouse(FrameId id, uint32_t msgId, float x, float y, uint32_t held,
                      int32_t button = 0) {
        FrameMouseMsg mouse{button, 0, x, y, 1, held, 0};
        FrameMsgSendToClasses(F(id), msgId, &mouse, nullptr);
    }
    static void Key(FrameId id, uint32_t key) {
        FrameKeyMsg msg{key, 0, 0};
        FrameMsgSendToClasses(F(id), FRAME_MSG_KEY_DOWN, &msg, nullptr);
    }
    static HGrModel Model(FrameId id, uint32_t layer, uint32_t index = 0) {
        return ModelCount(id, layer) > index ? F(id)->content.m_layers[layer][index] : nullptr;
    }
    // Where a quad model lies once its world transform applies.
    static Rect2f Placed(HGrModel model) {
        CIGrModel* m = IGrModelFromHandle(model);
        auto geoset = static_cast<CIGrGeoset*>(IGrModelGetSubmodelGeometry(m, 0));
        auto v = reinterpret_cast<const FrameModelVertex*>(geoset->m_data->m_vertices);
        const GrMatrix& world = *IGrModelGetWorldTransform(m, 0);
        Rect2f r{1e9f, 1e9f, -1e9f, -1e9f};
        for (uint32_t i = 0; i < FRAME_MODEL_QUAD_VERTICES; ++i) {
            Coord3f p = GrMatrixTransformPoint(world, {v[i].x, v[i].y, v[i].z});
            r = {std::min(r.x0, p.x), std::min(r.y0, p.y), std::max(r.x1, p.x),
                 std::max(r.y1, p.y)};
        }
        return r;
    }
    // The colour of a solid quad, within what the texture's compression keeps.
    static bool SolidIn(HGrModel model, uint32_t wanted) {
        CIGrMaterial* material = Submodel(model).material;
        uint32_t pixels[16];
        if (!DdiTextureBlt(IGrTextureGetId(material->m_collage->m_texture[0]), 0, pixels, 16,
                           GR_FORMAT_ARGB_8888))
            return false;
        for (uint32_t shift : {0u, 8u, 16u, 24u}) {
            if (std::abs(int(pixels[0] >> shift & 0xFF) - int(wanted >> shift & 0xFF)) > 4)
                return false;
        }
        return true;
    }

    FrameId m_parent = 0;
};
