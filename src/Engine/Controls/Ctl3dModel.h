// The 3-D model view's record, in the frame's instance slot while the view lives.
#pragma once

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Model/Model.h"

class Ctl3dModelObject final : public CtlInstance<Ctl3dModelObject> {
public:
    void OnCreate(const void* createParam);
    void OnDestroy();
    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result);

    Coord3f m_eye = {0, 0, 0};
    Coord3f m_target = {0, 0, 0};
    HGrLight m_light = nullptr;
    HGrLightZone m_zone = nullptr;
    HModel m_model = nullptr;
    TArray<HGrModel> m_models{64}; // what the model submitted at its last update
    // A light message came; with both intensities 0 it left the view unlit.
    bool m_lightSet = false;

private:
    void SetLight(const Ctl3dModelLight& rec);
    void SetModel(const char16_t* fileName);
    void Draw(const FrameDrawMsg& msg);
};
