/*
 * Window procs for the store's wizard buttons, logo, top bar and warning text. The buttons and the
 * warning answer the class query by naming an existing control as their base and handing it a
 * caption, so that base does the real work. The logo and the top bar handle their own messages and
 * add art after painting. Each proc passes every message on to FrameDefProc, including those it
 * has handled itself.
 */
#include "Kv/Ui/Store/StoreWizard.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Store/StoreCtl.h"
#include "Kv/Ui/Store/StoreShopCart.h"

namespace {

// The caption lives from the class query to the base's create, which runs right after.
int IWizardButton(const FrameMsgHdr* hdr, const void* param, void* result, CodedString* caption,
                  uint32_t textId, uint32_t styleBit) {
    // Only the class query is treated specially. The style bits are added with OR, so bits already
    // in the style survive, and the query still goes on to FrameDefProc below.
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= WIZARD_BTN_STYLE | styleBit;
        *caption = TextEncodeId(textId);
        *query->baseCreateParam = caption;
        *query->baseProc = UiCtlBtnProc;
    }
    return FrameDefProc(hdr, param, result);
}

// The base receives the address of its caption and reads it after the proc has returned, so a
// local would be gone by then. Each button type has its own variable, and two buttons of one type
// share it without harm because they write the same text.
CodedString s_wizardCancelCaption;
CodedString s_wizardPrevCaption;
CodedString s_wizardNextCaption;
CodedString s_wizardCheckoutCaption;
CodedString s_storeWarningText;

constexpr uint32_t STORE_LOGO_TEXT_LOOK = 7;
constexpr uint32_t STORE_LOGO_TEXT_FLAGS = 64;
// Layer numbers, passed as they are when adding art but shifted into a bit when tested against the
// painted layers: layer 1 is mask 2, layer 0 is mask 1.
constexpr uint32_t STORE_LOGO_LAYER = 1;
constexpr uint32_t STORE_TOP_BAR_LAYER = 0;
constexpr uint32_t STORE_CHROME_TEX_OP = 7;
constexpr uint32_t STORE_CHROME_LAYER_FLAGS = 18;

} // namespace

// The four button procs differ only in caption variable, text id and style bit: cancel and
// previous use the back style, next and checkout the forward style.
int WizardBtnCancelProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IWizardButton(hdr, param, result, &s_wizardCancelCaption, WIZARD_TEXT_CANCEL,
                         WIZARD_BTN_STYLE_BACK);
}

int WizardBtnPrevProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IWizardButton(hdr, param, result, &s_wizardPrevCaption, WIZARD_TEXT_PREV,
                         WIZARD_BTN_STYLE_BACK);
}

int WizardBtnNextProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IWizardButton(hdr, param, result, &s_wizardNextCaption, WIZARD_TEXT_NEXT,
                         WIZARD_BTN_STYLE_FORWARD);
}

int WizardBtnCheckoutProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IWizardButton(hdr, param, result, &s_wizardCheckoutCaption, WIZARD_TEXT_CHECKOUT,
                         WIZARD_BTN_STYLE_FORWARD);
}

int StoreLogoProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // A local is enough here, unlike for the buttons, because the caption child is created
        // directly in this call.
        CodedString text = TextEncodeId(STORE_LOGO_TEXT);
        FrameId caption = FrameCreate(id, STORE_LOGO_TEXT_STYLE, 0, CtlTextProc, &text, nullptr);
        FrameSetTextStyle(caption, STORE_LOGO_TEXT_LOOK);
        // The colour travels as the pointer value itself, not as an address; the flags below are
        // sent the same way.
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_COLOR, reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFF)),
                         nullptr);
        FrameSendMessage(caption, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(STORE_LOGO_TEXT_FLAGS)), nullptr);
        break;
    }
    case FRAME_MSG_PAINT_DONE: {
        // The store is asked for its cart as every store panel does; the logo needs none.
        StoreShopCart* cart = nullptr;
        FrameBroadcast(STORE_MSG_GET_CART, nullptr, &cart);
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // Art is added only when the logo's own layer was repainted, so paints of other layers do
        // not add it again.
        if (done->layers & (1u << STORE_LOGO_LAYER))
            UiCtlContentAddArt(id, done->frame, STORE_ART_LOGO, {512, 128}, STORE_CHROME_TEX_OP,
                               STORE_CHROME_LAYER_FLAGS, STORE_LOGO_LAYER, nullptr, {512, 128});
        break;
    }
    case FRAME_MSG_RESIZED: {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // The caption is given the full client size as fixed width and height and is placed
        // against the bottom centre of the same area, so it follows each resize.
        Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
        FrameMarginsParams place = {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED,
                                    resized->clientWidth, resized->clientHeight, 0, 0, 0, 0};
        FrameMarginsPlace(FrameGetChild(id, 0), FRAME_MARGINS_BOTTOM | FRAME_MARGINS_CENTER, &margins,
                          &place);
        break;
    }
    case FRAME_MSG_MOUSE_DOWN:
        if (static_cast<const FrameMouseMsg*>(param)->button == 0) {
            // Carries no data; the parent learns only that the logo was pressed with button 0.
            FrameNotifyParent(id, FRAME_NOTIFY_EX, nullptr, nullptr);
            StoreSoundClick();
        }
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int StoreTopBarProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_PAINT_DONE) {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The bar is drawn from (0, 0) over the painted width and height, whereas the logo uses
        // the frame rectangle from the message.
        if (done->layers & (1u << STORE_TOP_BAR_LAYER))
            UiCtlContentAddArt(hdr->frameId, {0, 0, done->width, done->height}, STORE_ART_TOP_BAR,
                               {256, 8}, STORE_CHROME_TEX_OP, STORE_CHROME_LAYER_FLAGS,
                               STORE_TOP_BAR_LAYER, nullptr, {256, 8});
    }
    return FrameDefProc(hdr, param, result);
}

int StoreWarningProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        // Static for the same reason as the button captions: the base text control gets its
        // address. It is encoded anew on each class query.
        s_storeWarningText = TextEncodeId(STORE_WARNING_TEXT);
        *query->baseCreateParam = &s_storeWarningText;
        *query->baseProc = CtlTextProc;
    }
    return FrameDefProc(hdr, param, result);
}
