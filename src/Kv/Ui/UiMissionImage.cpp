/*
 * Shows a mission's map as a square picture, with an optional panel and caption.
 * UiMissionImageFrameProc hands its messages to CUiMissionImage; creation builds the child frames
 * and then calls Show, and a later set message reaches Show through ClassMessage. Show gets a new
 * material from IUiMissionImageMaterial, gives it to the picture child and closes its own handle.
 */
#include "Kv/Ui/UiMissionImage.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrShape.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Download/Download.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include <algorithm>

namespace {

constexpr uint32_t MISSION_IMAGE_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t MISSION_IMAGE_PICTURE_STYLE = 0x80;
constexpr uint32_t MISSION_IMAGE_CAPTION_STYLE = 0xA4080;
constexpr uint32_t MISSION_IMAGE_CAPTION_TEXT = 691;
constexpr int32_t MISSION_IMAGE_CAPTION_TEXT_STYLE = 8;
constexpr uint32_t MISSION_IMAGE_CAPTION_COLOR = 0xFFE6E6E6;

// Null means that the mission table is read; set by the test function at the end.
uint32_t (*s_missionImageMapFile)(uint32_t mission);

uint32_t IUiMissionImageMapFile(uint32_t mission) {
    if (s_missionImageMapFile)
        return s_missionImageMapFile(mission);
    return ConstMissionGetClientData(mission)->word[MISSION_WORD_MAP_FILE];
}

// The map picture of the mission, or the solid colour of a mission without one.
HGrMaterial IUiMissionImageMaterial(uint32_t mission) {
    // Mission 0 takes the default file without a lookup, so the test hook is never asked about it.
    const uint32_t fileId = mission ? IUiMissionImageMapFile(mission) : UI_MISSION_IMAGE_DEFAULT_FILE;
    // File id 0 means no map: the colour material is returned before any download or texture is
    // requested.
    if (!fileId)
        return GrMaterialCreateColorEx(UI_MISSION_IMAGE_NO_MAP_COLOR, MISSION_IMAGE_MATERIAL_FLAGS, 0);
    // A file still on its way is the texture loader's to wait for.
    DownloadRequest(1, &fileId, DOWNLOAD_FLAG_HIGH_PRIORITY);
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(fileId, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0);
    const uint32_t texOp = 7, layerWord = 0x192;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerWord, nullptr, nullptr,
                                            MISSION_IMAGE_MATERIAL_FLAGS, 0);
    // Closed only once the material has been created from it. The material's handle passes to the
    // caller, who must close it.
    HandleClose(texture);
    return material;
}

class CUiMissionImage final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        // Other messages return false with the answer left untouched.
        if (hdr.msgId != UI_MISSION_IMAGE_MSG_SET)
            return false;
        static_cast<CUiMissionImage*>(Ptr(hdr))->Show(uint32_t(reinterpret_cast<uintptr_t>(param)));
        *answer = 0;
        return true;
    }

    void OnCreate(const void* param) override {
        const FrameId id = m_frameId;
        const uint32_t style = FrameGetStyle(id);
        const FrameId picture = FrameCreate(id, MISSION_IMAGE_PICTURE_STYLE,
                                            UI_MISSION_IMAGE_CHILD_PICTURE, CtlImgProc, nullptr,
                                            nullptr);
        FrameSetLayer(picture, 1);
        if (!(style & UI_MISSION_IMAGE_STYLE_NO_PANEL))
            FrameAddClass(picture, UiCtlPanelProc, UI_CTL_PANEL_FLAG_OVERLAY);
        if (!(style & UI_MISSION_IMAGE_STYLE_NO_CAPTION)) {
            const char16_t* coded = TextEncodeId(MISSION_IMAGE_CAPTION_TEXT);
            const FrameId caption = FrameCreate(id, MISSION_IMAGE_CAPTION_STYLE,
                                                UI_MISSION_IMAGE_CHILD_CAPTION, CtlTextProc,
                                                &coded, nullptr);
            FrameSetTextStyle(caption, MISSION_IMAGE_CAPTION_TEXT_STYLE);
            CtlSetMsg75(caption, MISSION_IMAGE_CAPTION_COLOR);
        }
        // The parameter points to the create parameter, and that pointer's value is the mission id
        // itself, so it is cast and never dereferenced.
        const uint32_t mission =
            uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param)));
        // The picture child must exist by now, because Show finds it by its child code.
        // CONST_MISSIONS leaves it without an image until a set message arrives.
        if (mission != CONST_MISSIONS)
            Show(mission);
        FrameSetMouseInputMask(id, 0, 0xFFFFFFFFu);
    }

    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        // The smaller side keeps the view square and inside the space offered: 300 by 200 gives
        // 200 by 200.
        const float side = std::min(measure->availWidth, measure->availHeight);
        *measure->desired = {side, side};
    }

private:
    void Show(uint32_t mission) {
        HGrMaterial material = IUiMissionImageMaterial(mission);
        // The image control keeps its own reference.
        CtlImgSetImage(FrameGetChild(m_frameId, UI_MISSION_IMAGE_CHILD_PICTURE), material,
                       {UI_MISSION_IMAGE_SIDE, UI_MISSION_IMAGE_SIDE}, {1, 1}, {0, 0});
        HandleClose(material);
    }
};

} // namespace

int UiMissionImageFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CUiMissionImage>(hdr, param, result);
}

void UiMissionImageTestSetMapFile(uint32_t (*mapFile)(uint32_t mission)) {
    // Takes effect at the next Show; pictures already on display keep their material.
    s_missionImageMapFile = mapFile;
}
