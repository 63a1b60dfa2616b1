/*
 * Builds a panel with two character-type cards, and turns what happens on it into a confirm or
 * back notification for the parent. OnCreate fills the carousel from a static table whose row
 * number is also the card index, so hover messages and the confirmed value need no translation.
 * The selection lives in the carousel; Confirm asks for it when needed, whether the request came
 * from a card or from the Next button. A chapter mask of zero makes a card disabled, and Hover
 * then creates that card's notice on first use and fades it in and out.
 */
#include "Kv/Ui/UiCharType.h"

#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CHAR_TYPE_STYLE_BACK = 0x22000;
constexpr uint32_t CHAR_TYPE_STYLE_NEXT = 0x24000;
constexpr uint32_t CHAR_TYPE_STYLE_TITLE = 0x24000;
constexpr uint32_t CHAR_TYPE_STYLE_CARDS = 0x80;
constexpr uint32_t CHAR_TYPE_STYLE_NOTICE = 0x24000;
constexpr uint32_t CHAR_TYPE_TEXT_BACK = 27;
constexpr uint32_t CHAR_TYPE_TEXT_NEXT = 28;
constexpr uint32_t CHAR_TYPE_TEXT_TITLE = 0x17B;
constexpr int32_t CHAR_TYPE_CARDS_TEXT_STYLE = 9;
constexpr uint32_t CHAR_TYPE_SOUND_CLICK = 0x0102AFDF;
constexpr float CHAR_TYPE_NOTICE_FADE = 0.5f;
// Pictures of cards the account may not play: greyed and darkened.
constexpr float CHAR_TYPE_GREY_SATURATION = 0.3f;
constexpr float CHAR_TYPE_GREY_VALUE = 0.8f;
// Four visible places are asked for although OnCreate adds only two cards.
const UiCardSelectParams s_charTypeCards = {0.6f, 0.6f, -0.2f, 0, 1.0f, 4};

// The notice code doubles as the child code by which Hover finds a notice it made earlier. The
// mask function returns non-zero when this kind of character may be played.
struct UiCharTypeCard {
    uint32_t art;
    uint32_t label;
    uint32_t notice;
    int32_t noticeCode;
    const char16_t* noticeName;
    uint32_t (*mask)();
};
// The row order must match UI_CHAR_TYPE_PVM (0) and UI_CHAR_TYPE_PVP (1), because the row number
// is the card index the parent receives.
const UiCharTypeCard s_charTypeCard[2] = {
    {0x01028576, 0x17C, 0x180, UI_CHAR_TYPE_CHILD_PVM_RESTRICT, u"TxtPvmRestrict",
     MissionCliGetPvmChapterMask},
    {0x01028578, 0x17E, 0x14FE4, UI_CHAR_TYPE_CHILD_PVP_RESTRICT, u"TxtPvpRestrict",
     MissionCliGetPvpChapterMask},
};

void (*s_charTypeSoundProc)(uint32_t art);

void ICharTypeClickSound() {
    if (s_charTypeSoundProc) {
        s_charTypeSoundProc(CHAR_TYPE_SOUND_CLICK);
        return;
    }
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(CHAR_TYPE_SOUND_CLICK, path);
    UiSoundPlay(path, false);
}

// The caller owns the returned material and must close it; the texture handle is closed here once
// the material is made.
HGrMaterial ICharTypePicture(uint32_t art, bool enabled) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x40);
    if (!enabled)
        GrTextureAdjust(texture, 0, 1.0f, 0, CHAR_TYPE_GREY_SATURATION, CHAR_TYPE_GREY_VALUE);
    const uint32_t texOp = 0, layerFlags = 0x180;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x100, 0);
    HandleClose(texture);
    return material;
}

class CUiCharType final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnShow(const void* param) override;
    void OnPaintDone(const void* param) override;

private:
    void Hover(uint32_t index, bool hovered);
    void Confirm();
};

void CUiCharType::OnCreate(const void*) {
    const FrameId id = m_frameId;
    FrameId back = FrameCreate(id, CHAR_TYPE_STYLE_BACK, UI_CHAR_TYPE_CHILD_BACK, UiCtlBtnProc, nullptr,
                               u"Back");
    CtlBtnSetCodedText(back, TextEncodeId(CHAR_TYPE_TEXT_BACK));
    FrameId next = FrameCreate(id, CHAR_TYPE_STYLE_NEXT, UI_CHAR_TYPE_CHILD_NEXT, UiCtlBtnProc, nullptr,
                               u"Next");
    CtlBtnSetCodedText(next, TextEncodeId(CHAR_TYPE_TEXT_NEXT));
    FrameId title = FrameCreate(id, CHAR_TYPE_STYLE_TITLE, UI_CHAR_TYPE_CHILD_TITLE, UiCtlTitleTextProc,
                                nullptr, u"Title");
    CtlTextSetCodedText(title, TextEncodeId(CHAR_TYPE_TEXT_TITLE));
    FrameSetLayer(title, 1);

    FrameId cards = FrameCreate(id, CHAR_TYPE_STYLE_CARDS, UI_CHAR_TYPE_CHILD_CARDS, UiCardSelectFrameProc,
                                &s_charTypeCards, nullptr);
    FrameSetLayer(cards, -1);
    FrameSetTextStyle(cards, CHAR_TYPE_CARDS_TEXT_STYLE);
    bool allowed[2];
    // Cards are added in table order, which makes the carousel's index equal to i. The label
    // message names its card by that index, so it has to follow the add.
    for (uint32_t i = 0; i < 2; ++i) {
        const UiCharTypeCard& c = s_charTypeCard[i];
        // The card's enabled state and picture are fixed from this one reading, while Hover calls
        // the mask again each time.
        allowed[i] = c.mask() != 0;
        UiCardSelectAdd add = {allowed[i] ? 1u : 0u, ICharTypePicture(c.art, allowed[i]), 0, 0, 1, 1};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        // The carousel has taken its own reference to the picture, so the one made for this
        // message is released here.
        HandleClose(add.picture);
        const UiCardSelectLabel label = {i, 0, 0, TextEncodeId(c.label)};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
    }
    // Card 0 is preferred: with both allowed 0 is selected, with only the second allowed 1 is.
    // With neither, no selection is sent. The index travels by value in the pointer parameter.
    if (allowed[UI_CHAR_TYPE_PVM] || allowed[UI_CHAR_TYPE_PVP])
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SELECT,
                         reinterpret_cast<const void*>(uintptr_t(allowed[UI_CHAR_TYPE_PVM] ? 0 : 1)),
                         nullptr);
    // The form is applied after the children exist; Hover applies it again when it adds a notice
    // later.
    FrameApplyForm(id, u"CharCreate-PvpPvm");
}

// A card the account may not play shows its notice while hovered; the notice fades out
// when the pointer leaves and stays for the next hover.
void CUiCharType::Hover(uint32_t index, bool hovered) {
    // The range test also stops UI_CARD_SELECT_NONE (0xFFFFFFFF) before it can index the table. A
    // playable card has no notice to show.
    if (index >= 2 || s_charTypeCard[index].mask())
        return;
    const UiCharTypeCard& c = s_charTypeCard[index];
    const FrameId id = m_frameId;
    FrameId notice = FrameGetChild(id, c.noticeCode);
    if (!hovered) {
        // Leaving a card whose notice was never created does nothing.
        if (notice)
            FrameFadeOpacity(notice, 1, 0, CHAR_TYPE_NOTICE_FADE, 0);
        return;
    }
    uint32_t flags = 0;
    if (!notice) {
        notice = FrameCreate(id, CHAR_TYPE_STYLE_NOTICE, c.noticeCode, CtlTextProc, nullptr, c.noticeName);
        CtlTextSetCodedText(notice, TextEncodeId(c.notice));
        FrameAddClass(notice, UiCtlTipProc, uint32_t(0));
        FrameApplyForm(id, u"CharCreate-PvpPvm");
        // Only a notice created just now gets this flag; one kept from an earlier hover fades in
        // with flags 0.
        flags = FRAME_FADE_FROM_SOURCE;
    }
    FrameFadeOpacity(notice, 0, 1, CHAR_TYPE_NOTICE_FADE, flags);
}

void CUiCharType::Confirm() {
    // Preset so that the parent gets UI_CARD_SELECT_NONE when the carousel child is not found. The
    // notification is sent in that case too, so the parent must be ready for it.
    uint32_t selected = UI_CARD_SELECT_NONE;
    if (FrameId cards = FrameGetChild(m_frameId, UI_CHAR_TYPE_CHILD_CARDS))
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
    FrameNotifyParent(m_frameId, UI_CHAR_TYPE_NOTIFY_CONFIRM,
                      reinterpret_cast<const void*>(uintptr_t(selected)), nullptr);
}

void CUiCharType::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    switch (notify->childCode) {
    case UI_CHAR_TYPE_CHILD_CARDS: {
        // The data may be dereferenced only for the two notifications tested below.
        // UI_CARD_SELECT_NOTIFY_DISABLED carries a bare index in its place, so reading card before
        // checking the id would follow a number as a pointer.
        auto card = static_cast<const UiCardSelectNotify*>(notify->data);
        if (notify->notifyId == UI_CARD_SELECT_NOTIFY_HOVER)
            Hover(card->index, card->flag != 0);
        else if (notify->notifyId == UI_CARD_SELECT_NOTIFY_SELECT && card->flag)
            Confirm();
        break;
    }
    case UI_CHAR_TYPE_CHILD_NEXT:
        if (notify->notifyId == FRAME_NOTIFY_EX) {
            // The parent may destroy the panel while handling the confirmation. The id is
            // therefore copied to a local first, and afterwards only that copy is used; reading
            // m_frameId after Confirm could touch a deleted object. The click is heard only if the
            // panel survived.
            const FrameId id = m_frameId;
            Confirm();
            if (FrameIsValid(id))
                ICharTypeClickSound();
        }
        break;
    case UI_CHAR_TYPE_CHILD_BACK:
        if (notify->notifyId == FRAME_NOTIFY_EX) {
            // The panel is disabled before the parent hears of it, and nothing in this class
            // enables it again. The sound comes last and, unlike Next's, plays whether or not the
            // frame still exists; it reads no member.
            FrameEnable(m_frameId, 0);
            FrameNotifyParent(m_frameId, UI_CHAR_TYPE_NOTIFY_BACK, nullptr, nullptr);
            ICharTypeClickSound();
        }
        break;
    default:
        break;
    }
}

void CUiCharType::OnShow(const void* param) {
    // The parameter serves as a flag and is not dereferenced: null returns at once, and any other
    // value makes the cards swing up again.
    if (!param)
        return;
    if (FrameId cards = FrameGetChild(m_frameId, UI_CHAR_TYPE_CHILD_CARDS))
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
}

void CUiCharType::OnPaintDone(const void* param) {
    UiArtAddBanner(m_frameId, static_cast<const FramePaintDoneMsg*>(param)->frame, 0);
}

} // namespace

int UiCharTypeFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CUiCharType>(hdr, param, result);
}

void UiCharTypeTestSetSoundProc(void (*proc)(uint32_t art)) {
    s_charTypeSoundProc = proc;
}
