/*
 * Builds a popup from four child controls and closes it again. Creation does nearly all the work:
 * the chapter index selects the picture, the texts are set by id, and the form is applied once
 * every child exists. After that the frame reacts to one thing, a click notification from the Ok
 * child, which destroys it. The class keeps no fields of its own, so nothing about the chapter is
 * remembered after creation.
 */
#include "Kv/Ui/Char/CrAdvertisement.h"

#include "Kv/Ui/Char/CrPanels.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlAnimSelection.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CR_AD_CLASS_STYLE = 0x30;
constexpr uint32_t CR_AD_STYLE_IMAGE = 0x80;
constexpr uint32_t CR_AD_STYLE_OK = 0x26000;
constexpr uint32_t CR_AD_STYLE_TEXT = 0x4000;
constexpr uint32_t CR_AD_TEXT_OK = 23;
constexpr uint32_t CR_AD_TEXT_COMING_SOON = 181;
constexpr int32_t CR_AD_TEXT_STYLE = 8;
constexpr uint32_t CR_AD_TEXT_COLOR = 0xFFFFFFFF;
// The picture is 1024 x 512 art of which the left 0.78027344 is shown.
constexpr float CR_AD_PICTURE_WIDTH = 1024, CR_AD_PICTURE_HEIGHT = 512;
// 0.78027344 of 1024 is 799 columns; the height is used in full.
constexpr float CR_AD_PICTURE_EXTENT = 0.78027344f;

// The caller owns the returned material and must close it. The texture handle is closed here once
// the material has been made from it.
HGrMaterial CrAdMaterial(uint32_t art) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 48);
    const uint32_t texOp = 7, layerFlags = 0x180;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x3E0, 0);
    HandleClose(texture);
    return material;
}

class CCrAdvertisement final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        (void)result;
        (void)answer;
        // The bits are ORed in, so style bits already in the query survive.
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY && param)
            *static_cast<const FrameClassQuery*>(param)->style |= CR_AD_CLASS_STYLE;
        return false;
    }
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
};

void CCrAdvertisement::OnCreate(const void* param) {
    // The slot that param points at holds the index itself, cast to pointer size, not a pointer to
    // it: index 3 arrives as the pointer value 3. A null param means index 0.
    const uint32_t chapterIndex =
        param ? uint32_t(reinterpret_cast<uintptr_t>(*static_cast<const void* const*>(param))) : 0;
    const FrameId image =
        FrameCreate(m_frameId, CR_AD_STYLE_IMAGE, CR_AD_CHILD_IMAGE, CtlImgProc, nullptr, u"Image");
    // With no art id for the chapter, the image child stays in place without a picture.
    if (const uint32_t art = CrAdvertisementPicture(chapterIndex)) {
        HGrMaterial material = CrAdMaterial(art);
        CtlImgSetImage(image, material, {CR_AD_PICTURE_WIDTH, CR_AD_PICTURE_HEIGHT},
                       {CR_AD_PICTURE_EXTENT, 1}, {0, 0});
        HandleClose(material);
    }
    const FrameId ok = FrameCreate(m_frameId, CR_AD_STYLE_OK, CR_AD_CHILD_OK, UiCtlBtnProc, nullptr, u"Ok");
    CtlBtnSetCodedText(ok, TextEncodeId(CR_AD_TEXT_OK));
    const FrameId text = FrameCreate(m_frameId, CR_AD_STYLE_TEXT, CR_AD_CHILD_TEXT, CtlTextProc,
                                     nullptr, u"ComingSoon");
    FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                     reinterpret_cast<const void*>(uintptr_t(CR_AD_TEXT_COLOR)), nullptr);
    CtlTextSetCodedText(text, TextEncodeId(CR_AD_TEXT_COMING_SOON));
    FrameSetTextStyle(text, CR_AD_TEXT_STYLE);
    FrameSetLayer(text, 1);
    const FrameId url = FrameCreate(m_frameId, 0, CR_AD_CHILD_URL, UiCtlUrlProc,
                                    reinterpret_cast<const void*>(uintptr_t(CR_AD_URL_ROW)), u"Url");
    FrameSetTextStyle(url, CR_AD_TEXT_STYLE);
    FrameSetLayer(url, 1);
    // Keep this after the creation of all four children, so that the form finds them.
    FrameApplyForm(m_frameId, u"CharCreate-AdCoterie");
}

void CCrAdvertisement::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    // Destroying the frame ends this object's use, so nothing may follow this call.
    if (notify->childCode == CR_AD_CHILD_OK && notify->notifyId == CTL_BTN_NOTIFY_CLICKED)
        FrameDestroy(m_frameId);
}

} // namespace

int CrAdvertisementFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCrAdvertisement>(hdr, param, result);
}
