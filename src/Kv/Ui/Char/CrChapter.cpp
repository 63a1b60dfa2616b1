/*
 * Shows the chapter cards and writes the chosen one into the creation context. BuildCards makes
 * the card child from the account's chapter mask, at creation and again when UI_MSG_CHAPTER_MASKS
 * arrives, and sets the context's chapter to the preselected card. From then on OnNotify turns
 * card events into a new chapter, a request for the next state or an advertisement. Cards count
 * from 0 and chapters from 1, so the code adds 1 wherever it crosses between them.
 */
#include "Kv/Ui/Char/CrChapter.h"

#include "Kv/Const/ConstWorld.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Char/CrAdvertisement.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrPanels.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiCardSelect.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CR_CHAPTER_STYLE_CARDS = 0x80;

// Returns a material reference that the caller has to close. The texture is adjusted before the
// material is built from it, and its local handle is closed once the material exists.
HGrMaterial CrChapterPicture(uint32_t art, bool owned) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    HGrTexture texture = GrTextureCreateFromFile(path, 0x40);
    if (!owned)
        GrTextureAdjust(texture, 0, 1.0f, 0, CR_CHAPTER_UNOWNED_SATURATION, CR_CHAPTER_UNOWNED_VALUE);
    const uint32_t texOp = 0, layerFlags = 0x180;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, 0x100, 0);
    HandleClose(texture);
    return material;
}

class CCrChapter final : public UiCtlInstance {
public:
    // Returns true only when it has handled the message. Without an instance behind hdr.param it
    // returns false, so BuildCards can't run on a null object. The void pointer goes through
    // UiCtlInstance before the downcast because that is the type it is read as.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer) {
        if (hdr.msgId != UI_MSG_CHAPTER_MASKS || !hdr.param || !*hdr.param)
            return false;
        static_cast<CCrChapter*>(static_cast<UiCtlInstance*>(*hdr.param))->BuildCards();
        *answer = 0;
        return true;
    }
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnShow(const void* param) override;

private:
    void BuildCards();
    CrContext* m_context = nullptr;
};

void CCrChapter::OnCreate(const void* param) {
    auto context = param ? *static_cast<CrContext* const*>(param) : nullptr;
    ASSERT_MSG(context, "msg.createParam");
    m_context = context;
    BuildCards();
    FrameSubscribe(m_frameId, UI_MSG_CHAPTER_MASKS);
}

// Replaces the whole card child, so a rebuild also drops the user's earlier pick in favour of the
// preselected card. The old child goes first because the new one takes the same child code.
void CCrChapter::BuildCards() {
    if (FrameId old = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
        FrameDestroy(old);
    const UiCardSelectParams params = CrChapterCardParams();
    FrameId cards = FrameCreate(m_frameId, CR_CHAPTER_STYLE_CARDS, CR_CHAPTER_CHILD_CARDS,
                                UiCardSelectFrameProc, &params, nullptr);
    FrameSetTextStyle(cards, CR_CARD_TEXT_STYLE);
    const uint32_t mask = CrContextIsPvp(m_context) ? MissionCliGetPvpChapterMask()
                                                    : MissionCliGetPvmChapterMask();
    bool owned[CR_CHAPTERS];
    const uint32_t selected = CrChapterCards(mask, owned);
    for (uint32_t i = 0; i < CR_CHAPTERS; ++i) {
        UiCardSelectAdd add = {owned[i] ? 1u : 0u, CrChapterPicture(CR_CHAPTER_PICTURES[i], owned[i]),
                               0, 0, 1, 1};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_ADD, &add, nullptr);
        // Closed after the add message, since the message carries this handle.
        HandleClose(add.picture);
        const UiCardSelectLabel label = {i, 0, 0, TextEncodeId(ConstChapterGetName(i + 1))};
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_SET_LABEL, &label, nullptr);
    }
    FrameSendMessage(cards, UI_CARD_SELECT_MSG_SELECT,
                     reinterpret_cast<const void*>(uintptr_t(selected)), nullptr);
    // Card 2, for example, becomes chapter 3. This call also sends or defers a profession request.
    CrContextSetChapter(m_context, selected + 1);
}

void CCrChapter::OnNotify(const void* param) {
    auto notify = static_cast<const FrameNotifyMsg*>(param);
    if (notify->childCode != CR_CHAPTER_CHILD_CARDS)
        return;
    if (notify->notifyId == UI_CARD_SELECT_NOTIFY_DISABLED) {
        // A chapter the account does not own: what it offers, with a link to it.
        FrameCreate(m_frameId, 0, CR_CHAPTER_CHILD_ADVERTISEMENT, CrAdvertisementFrameProc,
                    notify->data, nullptr);
        FrameApplyForm(m_frameId, u"CharCreate-Chapter");
        return;
    }
    if (notify->notifyId != UI_CARD_SELECT_NOTIFY_SELECT)
        return;
    auto card = static_cast<const UiCardSelectNotify*>(notify->data);
    ASSERT_MSG(card->index < CR_CHAPTERS, "chapter");
    // Set before the parent is notified, so the next state finds the new chapter in the context.
    CrContextSetChapter(m_context, card->index + 1);
    if (card->flag)
        FrameNotifyParent(m_frameId, CR_NOTIFY_NEXT, nullptr, nullptr);
}

// A null parameter leaves the cards alone; otherwise their fade-in starts over.
void CCrChapter::OnShow(const void* param) {
    if (!param)
        return;
    if (FrameId cards = FrameGetChild(m_frameId, CR_CHAPTER_CHILD_CARDS))
        FrameSendMessage(cards, UI_CARD_SELECT_MSG_RESTART_FADE_IN, nullptr, nullptr);
}

} // namespace

int CrChapterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCrChapter>(hdr, param, result);
}
