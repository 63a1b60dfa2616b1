/*
 * Builds a strip of profession cards with a name and a description, and keeps them in step with
 * the creation context. A selected card is translated through m_professions into a profession
 * number and requested from the context; the texts are not changed there but when
 * UI_MSG_CHAR_CREATE_PROFESSION arrives in ClassMessage. Chapter and sex messages rebuild the
 * strip and the number list together, so card indexes keep matching the list. OnCreate must store
 * the context first, because the builders read it.
 */
#include "Kv/Ui/Char/CrProfession.h"

#include "Kv/Const/ConstChar.h"
#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPanels.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CR_PROFESSION_STYLE_CARDS = 0x80;
constexpr uint32_t CR_PROFESSION_STYLE_NAME = 0x24000;
constexpr uint32_t CR_PROFESSION_STYLE_DESCRIPTION = 0x24100;
constexpr int32_t CR_PROFESSION_NAME_TEXT_STYLE = 8;
// The name's coded text is the description's parameter.
constexpr uint32_t CR_PROFESSION_TEXT_PARAM_CODED = 10;

// The caller owns the returned material and must close it; the texture handle is needed only until
// the material is made.
HGrMaterial CrProfessionMaterial(uint32_t art) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x20);
    const uint32_t texOp = 0, layerFlags = 0x180;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x180, 0);
    HandleClose(texture);
    return material;
}

class CCrProfession final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        (void)param;
        (void)result;
        // Without an instance in the frame's slot there is nothing to update; false reports the
        // message as not handled.
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CCrProfession*>(static_cast<UiCtlInstance*>(*hdr.param));
        switch (hdr.msgId) {
        case UI_MSG_CHAR_CREATE_SEX:
            self->BuildCards();
            self->SetTexts();
            break;
        case UI_MSG_CHAR_CREATE_CHAPTER: self->BuildCards(); break;
        case UI_MSG_CHAR_CREATE_PROFESSION: self->SetTexts(); break;
        default: return false;
        }
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override;
    void OnLanguageChanged(const void* param) override;
    void OnNotify(const void* param) override;
    void OnShow(const void* param) override;
    void OnResized(const void* param) override;

private:
    void BuildCards();
    void SetTexts();
    void ShowName(uint32_t language);

    CrContext* m_context = nullptr;
    // The profession behind each card, by card index; BuildCards refills it along with the strip.
    TArray<uint32_t> m_professions;
};

void CCrProfession::OnCreate(const void* param) {
    auto context = param ? *static_cast<CrContext* const*>(param) : nullptr;
    ASSERT_MSG(context, "msg.createParam");
    m_context = context;
    BuildCards();
    const FrameId name = FrameCreate(m_frameId, CR_PROFESSION_STYLE_NAME, CR_PROFESSION_CHILD_NAME,
                                     CtlTextProc, nullptr, u"Name");
    FrameSetTextStyle(name, CR_PROFESSION_NAME_TEXT_STYLE);
    FrameAddClass(name, UiCtlTipProc, uint32_t(0));
    const FrameId description =
        FrameCreate(m_frameId, CR_PROFESSION_STYLE_DESCRIPTION, CR_PROFESSION_CHILD_DESCRIPTION,
                    CtlTextProc, nullptr, u"Description");
    FrameAddClass(description, UiCtlTipProc, uint32_t(0));
    // SetTexts looks up both children by code, so it runs only after they exist.
    SetTexts();
    FrameApplyForm(m_frameId, u"CharCreate-Profession");
    // The name's visibility is settled after the form is applied, so the language rule has the
    // last word.
    ShowName(TextGetLanguage());
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_CHAPTER);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_PROFESSION);
    FrameSubscribe(m_frameId, UI_MSG_CHAR_CREATE_SEX);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
}

void CCrProfession::BuildCards() {
    // The new strip takes the same child code, so the old one goes first and later lookups find
    // the new one.
    if (FrameId old = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_CARDS))
        FrameDestroy(old);
    const UiCardSelectParams params = CrProfessionCardParams(CrContextGetChapter(m_context));
    const FrameId cards = FrameCreate(m_frameId, CR_PROFESSION_STYLE_CARDS,
                                      CR_PROFESSION_CHILD_CARDS, UiCardSelectFrameProc, &params,
                                      nullptr);
    FrameSetTextStyle(cards, CR_CARD_TEXT_STYLE);
    m_professions.Clear();
    uint32_t list[CR_PROFESSIONS];
    const uint32_t count = CrProfessionList(m_context, list);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t profession = list[i];
        // One card is added per turn, so this entry, the card and the label below share index i.
        m_professions.Add(profession);
        UiCardSelectAdd add = {1, CrProfessionMaterial(CrProfessionPicture(profession)), 0, 0,
                               0.8984f, 0.877f};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        // The material was made for this card; the strip has received it, so the local handle is
        // closed.
        HandleClose(add.picture);
        const UiCardSelectLabel label = {i, 0, 0, TextEncodeId(CrProfessionCardText(profession))};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
        if (profession == 1)
            FrameSendMessage(cards, UI_CARD_SELECT_MSG_SELECT,
                             reinterpret_cast<const void*>(uintptr_t(i)), nullptr);
    }
}

void CCrProfession::SetTexts() {
    const uint32_t profession = CrContextGetProfession(m_context);
    // Holds the coded name, which is used twice: as the name label's text and as a parameter
    // inside the description. It must stay alive through both uses.
    TextWordArray name;
    const char16_t* codedName = TextEncodeIdTo(&name, ConstCharGetProfessionName(profession));
    if (FrameId child = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
        CtlTextSetCodedText(child, codedName);
    if (FrameId child = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION)) {
        const TextParam params[] = {TextParamText(CR_PROFESSION_TEXT_PARAM_CODED, codedName),
                                    TEXT_PARAM_END};
        CtlTextSetCodedText(child,
                            TextEncodeIdParams(CrProfessionDescriptionText(profession), params));
    }
}

// Only visibility changes here; SetTexts fills the hidden name too, so a language change can show
// it without new text.
void CCrProfession::ShowName(uint32_t language) {
    if (FrameId name = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_NAME))
        FrameShow(name, CrProfessionShowsName(language) ? 1 : 0);
}

void CCrProfession::OnLanguageChanged(const void* param) {
    ShowName(param ? static_cast<const FrameLanguageMsg*>(param)->language : TextGetLanguage());
}

void CCrProfession::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->childCode != CR_PROFESSION_CHILD_CARDS ||
        notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    auto card = static_cast<const UiCardSelectNotify*>(notify->data);
    // An index past the list would mean that the strip and m_professions no longer match.
    ASSERT_MSG(card->index < m_professions.Count(), "index < m_count");
    CrContextRequestProfession(m_context, m_professions[card->index]);
    // The profession is requested before the parent is asked to go on, so the context has the
    // choice before the screen moves.
    if (card->flag)
        FrameNotifyParent(m_frameId, CR_NOTIFY_NEXT, nullptr, nullptr);
}

void CCrProfession::OnShow(const void* param) {
    if (!param)
        return;
    if (FrameId cards = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_CARDS))
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
}

void CCrProfession::OnResized(const void* param) {
    auto resized = static_cast<const FrameResizedMsg*>(param);
    const FrameId description = FrameGetChild(m_frameId, CR_PROFESSION_CHILD_DESCRIPTION);
    if (!resized || !description)
        return;
    // The text is offered half the panel's width and then centred by its measured size: in a panel
    // 800 wide, a text measuring 300 starts at 250.
    const Coord2f size =
        FrameMeasure(description, {resized->clientWidth * 0.5f, resized->clientHeight});
    FrameSetRect(description, {(resized->clientWidth - size.x) * 0.5f, CR_PROFESSION_DESCRIPTION_Y},
                 size);
}

} // namespace

int CrProfessionFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCrProfession>(hdr, param, result);
}
