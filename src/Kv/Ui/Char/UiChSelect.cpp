/*
 * Runs the character-select screen. Fill rebuilds the list from the client API, orders it by the
 * sort mode and hands a card for each entry to the parent and the selector; Select then makes one
 * name the selection that the buttons, the info panel and the restriction text follow. Play and
 * delete disable the screen, put up a wait dialog and send a request, and the reply event takes
 * both down again. Notifying the parent can end the screen, so some paths test that the frame is
 * still valid before they touch the object again. A small second frame holds the sort list.
 */
#include "Kv/Ui/Char/UiChSelect.h"

#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstWorld.h"
#include "Kv/Friend/FriendTable.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAcct.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActEdContent.h"
#include "Kv/Ui/Char/UiChInfo.h"
#include "Kv/Ui/Char/UiChModel.h"
#include "Kv/Ui/Char/UiChSelectDlg.h"
#include "Kv/Ui/Char/UiChSelectPurchase.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiArt.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiRoot.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <cstring>

// A status's place in this table is also its place in the drop list, and StartPlay maps the
// selection back through it: position 0 yields status 1, position 1 yields status 3.
const UiChSelectStatusEntry g_uiChSelectStatus[UI_CH_SELECT_STATUS_ENTRIES] = {
    {71971, 1}, {71968, 3}, {71969, 2}, {71970, 0}};
// The position is the sort mode: 0 is the saved slot order, 1 is by name, 2 puts PvP characters
// first.
const uint32_t g_uiChSelectSortTexts[UI_CH_SELECT_SORT_MODES] = {33901, 33903, 34767};

namespace {

// Set while the account has no chapter access; UpdateButtons then turns off Create and Play.
constexpr uint32_t CH_SELECT_FLAG_ACCOUNT = 0x1;
// Set while the selected character's chapter is not granted to the account.
constexpr uint32_t CH_SELECT_FLAG_CHARACTER = 0x2;
constexpr uint32_t CH_SELECT_NAME_CHARS = 64;
constexpr float CH_SELECT_FADE_SECONDS = 0.25f;
constexpr float CH_SELECT_NOTICE_FADE_SECONDS = 0.5f;
constexpr uint32_t CH_SELECT_BAR_LAYER = 1;
constexpr uint32_t CH_SELECT_SLOT_COUNT_FORMAT = 8;
constexpr int32_t CH_SELECT_HINT_PARAM = 2;
// Application events of the account's access.
constexpr uint32_t CH_SELECT_EVENT_ACCESS = 20;
// An account without characters opens creation on the turn after the screen: the
// login's own handling, which opened it, ends first.
constexpr uint32_t CH_SELECT_TIMER_CREATE = 1;
// What the screen holds, for UiChSelectGetState.
constexpr uint32_t CH_SELECT_MSG_STATE = FRAME_MSG_EX + 11;

const UiChSelectApi s_chSelectProductApi = {
    KcApiSelectCharacter,     KcApiDeleteCharacter,       KcApiRenameCharacter,
    KcApiRenameCharacterPaid, KcApiRequestStatusOverride, KcApiRequestAccountContent,
    KcApiCancel,
};
// Requests go through this pointer so that tests can replace the table; lookups such as character
// summaries call the client API directly.
const UiChSelectApi* s_chSelectApi = &s_chSelectProductApi;

struct ChSelectButton {
    int32_t code;
    uint32_t style;
    uint32_t textId;
    const char16_t* name;
};
// In creation order.
const ChSelectButton s_chSelectButtons[] = {
    {UI_CH_SELECT_CHILD_PLAY, 0x620000, UI_CH_SELECT_TEXT_PLAY, u"Play"},
    {UI_CH_SELECT_CHILD_CREATE, 0x220000, UI_CH_SELECT_TEXT_CREATE, u"CharCreate"},
    {UI_CH_SELECT_CHILD_PLAY_NO_CHAR, 0x220000, UI_CH_SELECT_TEXT_PLAY, u"PlayNoChar"},
    {UI_CH_SELECT_CHILD_CREATE_NO_CHAR, 0x620000, UI_CH_SELECT_TEXT_CREATE, u"CharCreateNoChar"},
    {UI_CH_SELECT_CHILD_DELETE, 0x220002, UI_CH_SELECT_TEXT_DELETE, u"CharDelete"},
    {UI_CH_SELECT_CHILD_LOGOUT, 0x222000, UI_CH_SELECT_TEXT_LOGOUT, u"Logout"},
    {UI_CH_SELECT_CHILD_EDIT_ACCT, 0x220000, UI_CH_SELECT_TEXT_EDIT_ACCT, u"EditAcct"},
    {UI_CH_SELECT_CHILD_RENAME, 0x220002, UI_CH_SELECT_TEXT_RENAME, u"CharRename"},
};

// An empty slot is an entry with an empty name, which is why the fillers are zeroed as a whole.
bool IChSelectEmpty(const CharListEntry& entry) {
    return !entry.info.name[0];
}

// Whether the blob decodes with the current version.
bool IChSelectDecodes(const NetCharacterSummary& info, uint32_t* pvp) {
    // A blob that Decode reports as converted counts as not decoding, just like a failed one. The
    // PvP answer is written in either case.
    CCharSummary summary;
    uint32_t converted = 0;
    const uint32_t ok = summary.Decode(info.summaryBytes, info.summary, &converted);
    *pvp = summary.IsPvp();
    return ok && !converted;
}

int32_t IChSelectNameCmp(const NetCharacterSummary& a, const NetCharacterSummary& b) {
    return StrCmp(a.name, b.name, NET_CHARACTER_NAME_CHARS);
}

// Step 3 of a fill: the client API's characters by name, then empty slots up to the
// slot count. Returns the number of characters.
uint32_t IChSelectBuild(uint32_t slotCount, TArray<CharListEntry>* list) {
    // The list may come with entries already in it; they are sorted and counted along with the
    // rest, which Remove relies on. Index -1 means that no slot is assigned yet. Two characters
    // and four slots give two fillers and a result of 2; more characters than slots give no
    // fillers and a list longer than the slot count.
    NetCharacterSummary info;
    for (uint32_t i = 0; KcApiGetCharacterSummaryAt(i, &info); ++i) {
        if (info.deletion)
            continue;
        CharListEntry entry;
        entry.index = -1;
        entry.info = info;
        list->Add(entry);
    }
    std::stable_sort(list->begin(), list->end(),
                     [](const CharListEntry& a, const CharListEntry& b) {
                         return IChSelectNameCmp(a.info, b.info) < 0;
                     });
    uint32_t characters = 0;
    for (const CharListEntry& entry : *list)
        characters += IChSelectEmpty(entry) ? 0 : 1;
    while (list->Count() < slotCount) {
        CharListEntry empty;
        std::memset(&empty, 0, sizeof(empty));
        empty.index = -1;
        list->Add(empty);
    }
    return characters;
}

// The saved slot order as string preference 1: byte i = slot + 1 of list position i, up
// to the first empty entry.
void IChSelectSaveOrder(const TArray<CharListEntry>& list) {
    TArray<char16_t> text;
    // The count is rounded up to even and two units are added, so that a zero follows the last
    // slot: 5 entries give 8 units, 4 give 6.
    text.SetCount(((list.Count() + 1) & ~1u) + 2);
    std::memset(text.Ptr(), 0, text.Count() * sizeof(char16_t));
    for (uint32_t i = 0; i < list.Count() && !IChSelectEmpty(list[i]); ++i) {
        // The bound lets an index equal the count because Remove saves a list that is one entry
        // short: of five slots four entries are left, and slot 4 is still a proper one.
        ASSERT_MSG(list[i].index <= int32_t(list.Count()),
                   "characterList[slotIndex].index <= characterList.Count()");
        // Slots are stored one higher because a 0 would end the string.
        text[i] = char16_t(uint8_t(list[i].index + 1));
    }
    PrefSetString(PREF_STRING_SLOT_ORDER, text.Ptr());
}

// The saved order given to the list's slots; what it leaves out takes the lowest free
// slots in list order. A broken order (a slot twice, out of range) is saved repaired.
void IChSelectApplyOrder(TArray<CharListEntry>* list) {
    // Saved units belong to list positions, not to names, so the list has to come in the name
    // order that IChSelectBuild gives. With four slots and saved units 2, 2 the first entry takes
    // slot 1; the second repeats it, is marked broken and gets slot 0; the other two take 2 and 3.
    const uint32_t count = list->Count();
    TArray<uint8_t> taken;
    taken.SetCount(count);
    if (count)
        std::memset(taken.Ptr(), 0, count);
    const char16_t* saved = PrefGetString(PREF_STRING_SLOT_ORDER);
    const uint32_t length = saved ? StrLen(saved) : 0;
    // Units past the end of the list are ignored, and without a saved string the whole list is
    // left to the free-slot loop below.
    const uint32_t n = std::min(length, count);
    bool broken = false;
    for (uint32_t i = 0; i < n; ++i) {
        // The preference file is outside data: a unit past one byte is as broken as a
        // slot out of range.
        const int32_t v = saved[i] > 0xFF ? -1 : int32_t(int8_t(uint8_t(saved[i]))) - 1;
        // A unit is read as a signed byte less one: 3 gives slot 2, while 0x80 gives -129 and
        // fails the range test. The taken mark is what catches a slot named twice.
        if (v >= 0 && uint32_t(v) < count && !taken[uint32_t(v)]) {
            (*list)[i].index = v;
            taken[uint32_t(v)] = 1;
        } else {
            broken = true;
        }
    }
    uint32_t cursor = 0;
    for (CharListEntry& entry : *list) {
        if (entry.index != -1)
            continue;
        // The cursor moves forward alone, since the slots it has passed are taken. There are as
        // many slots as entries and no slot is given twice, so a free one is left for each entry
        // still at -1.
        while (cursor < count && taken[cursor])
            ++cursor;
        ASSERT_MSG(cursor < count, "slot < characterList.Count()");
        entry.index = int32_t(cursor);
        taken[cursor] = 1;
        ++cursor;
    }
    // Saved while the list is still in name order, as the units need; IChSelectOrder sorts by slot
    // afterwards.
    if (broken)
        IChSelectSaveOrder(*list);
}

void IChSelectOrder(uint32_t sortMode, TArray<CharListEntry>* list) {
    // IChSelectBuild has already sorted by name, with the fillers at the end.
    if (sortMode == 1)
        return;
    if (sortMode == 2) {
        // Empty slots last; then characters whose blob does not decode; then PvP ones
        // before the others, each by name. A total order, so the sort stays well defined
        // when two undecodable characters meet.
        struct Key {
            uint32_t empty, bad, notPvp;
        };
        auto key = [](const CharListEntry& e) {
            uint32_t pvp = 0;
            const bool empty = IChSelectEmpty(e);
            const bool good = !empty && IChSelectDecodes(e.info, &pvp);
            return Key{empty ? 1u : 0u, !empty && !good ? 1u : 0u, pvp ? 0u : 1u};
        };
        std::stable_sort(list->begin(), list->end(),
                         [&](const CharListEntry& a, const CharListEntry& b) {
                             const Key ka = key(a), kb = key(b);
                             if (ka.empty != kb.empty)
                                 return ka.empty < kb.empty;
                             if (ka.bad != kb.bad)
                                 return ka.bad < kb.bad;
                             if (ka.notPvp != kb.notPvp)
                                 return ka.notPvp < kb.notPvp;
                             return IChSelectNameCmp(a.info, b.info) < 0;
                         });
        return;
    }
    // Mode 0 ends up here, as does a mode number that this code does not know. Slots are dealt out
    // while the list is in name order, and the sort by slot has to come second.
    IChSelectApplyOrder(list);
    std::stable_sort(list->begin(), list->end(),
                     [](const CharListEntry& a, const CharListEntry& b) {
                         return a.index < b.index;
                     });
}

// UpdateButtons derives the buttons from m_selectedChar, m_charCount, m_slotCount, m_flags and the
// frame's own enabled state, so it has to run after a change to one of these for the buttons to
// follow.
class CCharSelectFrame final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                             int* answer);
    void OnPaintDone(const void* param) override;
    void OnCreate(const void* param) override;
    void OnEnable(const void* param) override;
    void OnEvent(const void* param) override;
    void OnNotify(const void* param) override;
    void OnShow(const void* param) override;
    void OnTimer(const void* param) override;

    void GetState(UiChSelectState* state) const;

private:
    // Children are looked up by code at the time of use and not cached. Null means that the child
    // does not exist at the moment, which is how the reply handling tells whether a wait dialog is
    // open.
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    void Fill(uint32_t sortMode);
    void AddCard(const NetCharacterSummary* info);
    void Select(const char16_t* name, bool notify);
    void UpdateButtons();
    void RefreshAccount();
    void RefreshCharacter();
    void CreateAcctRestrict();
    void Play();
    void StartPlay();
    void OnDeleteConfirmed(const char16_t* name);
    void OnDeleteReply(const FrameAppEventMsg& event);
    void OnSelectReply(const FrameAppEventMsg& event);
    void OnOffer(const FrameAppEventMsg& event);
    void Remove(const char16_t* name);
    void OnRenamed(const UiChSelectRename& rename);
    void OpenDialog(int32_t code, ::FrameProc proc);
    void Create();
    void FadeOut(int32_t code);
    uint32_t SelectorSlot() const;

    uint32_t m_charCount = 0;
    // Reported by the notice counter and lowered when the notice panel reports back with data.
    uint32_t m_pendingCount = 0;
    uint32_t m_flags = 0;
    uint32_t m_offerFlags = 0;
    // Tells an offer whose flags are 0 from no reply so far.
    uint32_t m_offerReceived = 0;
    // An empty string means no selection.
    char16_t m_selectedChar[CH_SELECT_NAME_CHARS + 1] = {};
    // The answer to UI_CH_SELECT_MSG_GET_SLOT, and what Create uses when the selector reports no
    // slot.
    uint32_t m_selectedSlot = 0;
    uint32_t m_slotCount = 0;
    uint32_t m_sortMode = 0;
    // The name of the delete request under way, for its reply.
    char16_t m_deleting[NET_CHARACTER_NAME_CHARS + 1] = {};
    // Its address is the create parameter of the dialogs, so it lives in the object and not on the
    // stack.
    const char16_t* m_dialogName = nullptr;
    // While the screen builds itself its lists report their first selection: no click
    // and no second fill for those.
    bool m_creating = false;
};

// Answers the messages that the screen takes from outside. It returns false for others, and also
// while no object hangs on the frame yet. Results are optional: a message with a null result
// pointer still counts as handled.
bool CCharSelectFrame::ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result,
                                    int* answer) {
    const bool ours = (hdr.msgId >= UI_CH_SELECT_MSG_GET_SLOT &&
                       hdr.msgId <= UI_CH_SELECT_MSG_SELECT_NAME) ||
                      hdr.msgId == UI_CH_SELECT_MSG_REFILL || hdr.msgId == CH_SELECT_MSG_STATE ||
                      hdr.msgId == UI_MSG_CHAPTER_MASKS ||
                      hdr.msgId == UI_MSG_PURCHASE_OFFER_QUERY;
    if (!ours || !hdr.param || !*hdr.param)
        return false;
    auto* self = static_cast<CCharSelectFrame*>(Ptr(hdr));
    *answer = 0;
    switch (hdr.msgId) {
    case UI_CH_SELECT_MSG_GET_SLOT:
        if (result)
            *static_cast<uint32_t*>(result) = self->m_selectedSlot;
        return true;
    case UI_CH_SELECT_MSG_PLAY_NAME:
    case UI_CH_SELECT_MSG_SELECT_NAME: {
        const auto* name = static_cast<const char16_t*>(param);
        // An empty name clears the selection like a null one. The parent is not notified of a
        // choice made this way, and Play, which asserts a selection, is reached only if a name was
        // set.
        self->Select(name && name[0] ? name : nullptr, false);
        if (hdr.msgId == UI_CH_SELECT_MSG_PLAY_NAME && self->m_selectedChar[0])
            self->Play();
        return true;
    }
    case UI_CH_SELECT_MSG_REFILL:
        self->Fill(self->m_sortMode);
        return true;
    case CH_SELECT_MSG_STATE:
        if (result)
            self->GetState(static_cast<UiChSelectState*>(result));
        return true;
    case UI_MSG_CHAPTER_MASKS:
        self->RefreshAccount();
        return true;
    default:
        // The offer query gets three words, of which the middle one carries the flags; it stays 0
        // until OnOffer has run.
        if (result) {
            auto* words = static_cast<uint32_t*>(result);
            words[0] = 0;
            words[1] = self->m_offerFlags;
            words[2] = 0;
        }
        return true;
    }
}

void CCharSelectFrame::OnPaintDone(const void* param) {
    if (param)
        UiContentAddHeaderArt(m_frameId, *static_cast<const FramePaintDoneMsg*>(param),
                              CH_SELECT_BAR_LAYER);
}

// Creates the text without looking for an old one, so RefreshAccount destroys that first.
void CCharSelectFrame::CreateAcctRestrict() {
    FrameId text = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_ACCT_RESTRICT, CtlTextProc,
                               nullptr, u"TxtAcctRestrict");
    FrameAddClass(text, UiCtlHintProc, uint32_t(CH_SELECT_HINT_PARAM));
    FrameSetLayer(text, 3);
    CtlTextSetCodedText(text, TextEncodeId(ActEdContentGetEmptyText()));
}

// The order matters: the controls must exist before Fill, which writes the slot count and sends
// cards to the selector, and the form and UpdateButtons come after the children they work on.
// m_creating covers this stretch so that the lists' first selections are ignored. The
// subscriptions come last, when the screen is ready to answer them.
void CCharSelectFrame::OnCreate(const void*) {
    m_creating = true;
    FrameSetMouseInputMask(m_frameId, 0, ~0u);
    // With both masks empty no chapter is open to the account; later changes arrive through
    // RefreshAccount.
    if (!MissionCliGetPvmChapterMask() && !MissionCliGetPvpChapterMask()) {
        m_flags |= CH_SELECT_FLAG_ACCOUNT;
        CreateAcctRestrict();
    }
    for (const ChSelectButton& button : s_chSelectButtons) {
        FrameId id = FrameCreate(m_frameId, button.style, button.code, UiCtlBtnProc, nullptr,
                                 button.name);
        CtlBtnSetCodedText(id, TextEncodeId(button.textId));
    }
    // Equal counts mean that the unlocked renames are used up.
    if (KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_RENAMES) == KcApiGetRenameCount()) {
        FrameEnable(Child(UI_CH_SELECT_CHILD_RENAME), 0);
        FrameSetOpacity(Child(UI_CH_SELECT_CHILD_RENAME), 0);
    }
    FrameId status = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_STATUS, UiCtlDropListProc,
                                 nullptr, u"StatusOverride");
    for (const UiChSelectStatusEntry& entry : g_uiChSelectStatus)
        CtlDropListAddItem(status, TextEncodeId(entry.textId), entry.status);
    CtlDropListSelect(status, 0);
    const int32_t territory = KcApiGetAccountTerritory();
    // The reply arrives as NET_EVENT_STATUS_OVERRIDE and ends in OnOffer, which builds the
    // purchase panel. Outside territories 0 to 3 nothing is asked here.
    if (territory >= 0 && territory <= 3)
        s_chSelectApi->requestPurchaseOffer();

    FrameId selector = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_SELECTOR,
                                   UiChSelectorFrameProc, nullptr, u"Selector");
    FrameSetLayer(selector, -1);
    FrameId sort =
        FrameCreate(m_frameId, 0x300, UI_CH_SELECT_CHILD_SORT, UiChSortFrameProc, nullptr, u"Sort");
    FrameSetLayer(sort, 2);
    FrameId slots = FrameCreate(m_frameId, CTLTEXT_STYLE_CENTER_H, UI_CH_SELECT_CHILD_SLOT_COUNT,
                                CtlTextProc, nullptr, u"SlotCount");
    FrameSendMessage(slots, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(CH_SELECT_SLOT_COUNT_FORMAT)),
                     nullptr);
    m_selectedChar[0] = 0;
    const int32_t mode = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
    // A negative preference falls back to mode 0, the saved slot order.
    Fill(mode >= 0 ? uint32_t(mode) : 0);
    FrameFadeOpacity(m_frameId, 0, 1, CH_SELECT_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    if (!m_charCount && !(m_flags & CH_SELECT_FLAG_ACCOUNT))
        FrameSetTimer(m_frameId, CH_SELECT_TIMER_CREATE, 0);
    // The form is applied again wherever an info panel, a restriction text or a purchase panel is
    // added later.
    FrameApplyForm(m_frameId, u"UiCharSelect");
    UpdateButtons();
    m_creating = false;
    FrameSubscribe(m_frameId, UI_MSG_CHAPTER_MASKS);
    FrameSubscribe(m_frameId, UI_MSG_PURCHASE_OFFER_QUERY);
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
}

// The count and the account flag are tested again, since both may have changed between the setting
// of the timer and this turn.
void CCharSelectFrame::OnTimer(const void* param) {
    const auto* timer = static_cast<const FrameTimerMsg*>(param);
    // What CharCreate does, whether or not the button takes clicks yet: the pregame may
    // still hold the screen disabled for the login's own requests.
    if (timer && timer->code == CH_SELECT_TIMER_CREATE && !m_charCount &&
        !(m_flags & CH_SELECT_FLAG_ACCOUNT))
        Create();
}

// The result starts at -1, which the callers read as no slot and which also stands if the selector
// leaves it untouched.
uint32_t CCharSelectFrame::SelectorSlot() const {
    uint32_t slot = uint32_t(-1);
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_GET_SELECTED, nullptr,
                     &slot);
    return slot;
}

// A null info makes an empty card without a model. A new model starts with no reference, so this
// method holds one across both calls; parent and selector must add their own to keep it, because
// the Release at the end destroys a model that nobody else holds.
void CCharSelectFrame::AddCard(const NetCharacterSummary* info) {
    CCharModel* model = nullptr;
    if (info) {
        model = CCharModel::Create();
        model->AddRef();
    }
    const UiChSelectorAdd add = {info, model};
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_CARD, &add, nullptr);
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_ADD, &add, nullptr);
    if (model)
        model->Release();
}

// Rebuilds the cards from scratch and then restores the selection. It runs when the screen is
// created, when the sort mode changes, and after a character was created or deleted.
void CCharSelectFrame::Fill(uint32_t sortMode) {
    m_sortMode = sortMode;
    TArray<CharListEntry> list;
    // Two slots come on top of the unlocked ones: 3 unlocks give 5.
    m_slotCount = KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_SLOTS) + 2;
    m_charCount = IChSelectBuild(m_slotCount, &list);
    const TextParam counts[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, m_slotCount),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, m_charCount),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(Child(UI_CH_SELECT_CHILD_SLOT_COUNT),
                        TextEncodeIdParams(UI_CH_SELECT_TEXT_SLOT_COUNT, counts));
    IChSelectOrder(sortMode, &list);
    // Parent and selector are told to drop the old cards before the new ones arrive; otherwise the
    // new cards would be added to the old.
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_CLEAR, nullptr, nullptr);
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_CLEAR, nullptr,
                     nullptr);
    // The info pointer refers to the local list, so whoever receives a card has to copy what must
    // last beyond this method.
    for (const CharListEntry& entry : list)
        AddCard(IChSelectEmpty(entry) ? nullptr : &entry.info);

    auto listed = [&](const char16_t* name) {
        for (const CharListEntry& entry : list)
            if (!IChSelectEmpty(entry) && !StrCmp(entry.info.name, name, NET_CHARACTER_NAME_CHARS))
                return true;
        return false;
    };
    if (m_selectedChar[0]) {
        // The selection went with a list the server changed: none then.
        char16_t name[CH_SELECT_NAME_CHARS + 1];
        // Select copies its argument into m_selectedChar, so the name is first taken out of that
        // buffer; the copy would otherwise read and write the same memory.
        StrCopy(name, m_selectedChar, CH_SELECT_NAME_CHARS + 1);
        if (!listed(name))
            LogMsg(LOG_ERROR, u"UiChSelect: '%s' is no longer listed", name);
        Select(listed(name) ? name : nullptr, true);
    } else {
        NetCharacterSummary current;
        // With no selection so far, the client API's current character becomes the selection,
        // provided that it is listed and not marked as deleted.
        KcApiGetCharacterSummary(nullptr, &current);
        char16_t name[NET_CHARACTER_NAME_CHARS + 1] = {};
        // The extra zeroed unit ends a name that fills its whole field.
        std::memcpy(name, current.name, sizeof(current.name));
        if (!current.deletion && name[0] && listed(name))
            Select(name, true);
    }
    // Read back from the selector, because the new order may have moved the selected card.
    const uint32_t slot = SelectorSlot();
    m_selectedSlot = slot == uint32_t(-1) ? 0 : slot;
}

// The child is made invisible but not destroyed, so Child still finds it later; that is why Select
// and RefreshCharacter have a branch for a child that already exists.
void CCharSelectFrame::FadeOut(int32_t code) {
    if (FrameId child = Child(code))
        FrameFadeOpacity(child, 1, 0, CH_SELECT_FADE_SECONDS, 0);
}

// A null or empty name clears the selection. The info panel must exist before RefreshCharacter,
// which questions it about chapter and profession. The notify argument is false for a choice that
// arrived as a class message, and the parent then hears nothing of it.
void CCharSelectFrame::Select(const char16_t* name, bool notify) {
    StrCopy(m_selectedChar, name ? name : u"", CH_SELECT_NAME_CHARS + 1);
    if (m_selectedChar[0]) {
        FrameId info = Child(UI_CH_SELECT_CHILD_INFO);
        if (!info) {
            const char16_t* createName = m_selectedChar;
            info = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_INFO, UiChInfoFrameProc,
                               createName, u"Info");
            FrameApplyForm(m_frameId, u"UiCharSelect");
            FrameSetLayer(info, 1);
            FrameFadeOpacity(info, 0, 1, CH_SELECT_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        } else {
            FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, m_selectedChar, nullptr);
            FrameFadeOpacity(info, 0, 1, CH_SELECT_FADE_SECONDS, 0);
        }
        RefreshCharacter();
    } else {
        FadeOut(UI_CH_SELECT_CHILD_INFO);
        FadeOut(UI_CH_SELECT_CHILD_CHAR_RESTRICT);
        m_flags &= ~CH_SELECT_FLAG_CHARACTER;
    }
    UpdateButtons();
    if (notify)
        FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_SELECTED,
                          m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
    // The selector is told even when the choice came from it, so that its selection agrees with
    // m_selectedChar.
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_SELECT,
                     m_selectedChar[0] ? m_selectedChar : nullptr, nullptr);
}

// Create and Play exist twice, one pair shown with a selection and the other without. Play demands
// a selection, so the pair shown without one has its Play turned off. Create needs a free slot:
// with 5 slots and 5 characters it is off. While the frame itself is disabled, as during a
// request, the whole set is off.
void CCharSelectFrame::UpdateButtons() {
    const bool e = FrameIsEnabled(m_frameId);
    const bool selected = m_selectedChar[0] != 0;
    const bool account = !(m_flags & CH_SELECT_FLAG_ACCOUNT);
    FrameShow(Child(UI_CH_SELECT_CHILD_CREATE), selected);
    FrameShow(Child(UI_CH_SELECT_CHILD_PLAY), selected);
    FrameShow(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), !selected);
    FrameShow(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR), !selected);
    const bool create = e && account && m_charCount < m_slotCount;
    FrameEnable(Child(UI_CH_SELECT_CHILD_CREATE), create);
    FrameEnable(Child(UI_CH_SELECT_CHILD_CREATE_NO_CHAR), create);
    const bool change = e && m_charCount && selected;
    FrameEnable(Child(UI_CH_SELECT_CHILD_DELETE), change);
    // Without renames left the button stays off as well as out of sight.
    FrameEnable(Child(UI_CH_SELECT_CHILD_RENAME),
                change && KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_RENAMES) != KcApiGetRenameCount());
    FrameEnable(Child(UI_CH_SELECT_CHILD_EDIT_ACCT), e);
    FrameEnable(Child(UI_CH_SELECT_CHILD_LOGOUT), e);
    const bool play = e && account && selected;
    FrameEnable(Child(UI_CH_SELECT_CHILD_PLAY), play);
    FrameEnable(Child(UI_CH_SELECT_CHILD_PLAY_NO_CHAR), play);
    FrameEnable(Child(UI_CH_SELECT_CHILD_STATUS), play);
}

// The frame's own enabled state enters into that of the buttons, so a change of it has to be
// passed on.
void CCharSelectFrame::OnEnable(const void*) {
    UpdateButtons();
}

void CCharSelectFrame::OnShow(const void* param) {
    // The parameter is the flag itself, not a pointer to one.
    FrameShow(Child(UI_CH_SELECT_CHILD_SELECTOR), reinterpret_cast<uintptr_t>(param) ? 1 : 0);
}

// Brings the screen up to date with the account without a Fill, so the cards and the selection
// stay. The old text goes first, because CreateAcctRestrict would otherwise add a second one.
void CCharSelectFrame::RefreshAccount() {
    if (FrameId old = Child(UI_CH_SELECT_CHILD_ACCT_RESTRICT))
        FrameDestroy(old);
    if (!KcApiGetAccessFlags(0)) {
        m_flags |= CH_SELECT_FLAG_ACCOUNT;
        CreateAcctRestrict();
    } else {
        m_flags &= ~CH_SELECT_FLAG_ACCOUNT;
    }
    FrameApplyForm(m_frameId, u"UiCharSelect");
    const uint32_t slots = KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_SLOTS) + 2;
    // The list can grow here but not shrink: going from 4 to 6 slots adds two empty cards, while a
    // smaller count adds none and leaves m_slotCount as it was.
    for (uint32_t i = m_slotCount; i < slots; ++i)
        AddCard(nullptr);
    const FrameId rename = Child(UI_CH_SELECT_CHILD_RENAME);
    const bool renames =
        KcApiGetUnlockCount(UI_CH_SELECT_UNLOCK_RENAMES) != KcApiGetRenameCount();
    FrameEnable(rename, renames);
    FrameSetOpacity(rename, renames ? 1.0f : 0.0f);
    m_slotCount = std::max(m_slotCount, slots);
    const TextParam counts[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, m_slotCount),
                                TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, m_charCount),
                                TEXT_PARAM_END};
    CtlTextSetCodedText(Child(UI_CH_SELECT_CHILD_SLOT_COUNT),
                        TextEncodeIdParams(UI_CH_SELECT_TEXT_SLOT_COUNT, counts));
    // Comes last because it needs the new flag and slot count, and because it turns the rename
    // button off again if no character is selected.
    UpdateButtons();
}

// Asks the info panel for the decoded character and tests its chapter against the account: a PvP
// character by its profession's chapter and the PvP mask, another one by its own chapter and the
// other mask. A character that is not valid, or has no profession, is not restricted. Nothing is
// tested while the account itself has no access.
void CCharSelectFrame::RefreshCharacter() {
    if (m_flags & CH_SELECT_FLAG_ACCOUNT)
        return;
    const FrameId info = Child(UI_CH_SELECT_CHILD_INFO);
    ASSERT_MSG(info, "charInfoFrame");
    // These values stand for answers that the panel does not give, and they lead to no
    // restriction.
    uint32_t valid = 0, pvp = 0, profession = UI_CH_INFO_PROFESSION_NONE;
    int32_t chapter = -1;
    FrameSendMessage(info, UI_CH_INFO_MSG_GET_VALID, nullptr, &valid);
    FrameSendMessage(info, UI_CH_INFO_MSG_GET_PVP, nullptr, &pvp);
    FrameSendMessage(info, UI_CH_INFO_MSG_GET_CHAPTER, nullptr, &chapter);
    FrameSendMessage(info, UI_CH_INFO_MSG_GET_PROF_PRIMARY, nullptr, &profession);
    bool restricted = false;
    uint32_t chapterIndex = 0;
    if (valid && profession != UI_CH_INFO_PROFESSION_NONE) {
        // With a mask of binary 0110 chapter 2 passes and chapter 3 is restricted. A chapter of -1
        // becomes a huge unsigned number, which the test against 32 catches; that test also keeps
        // the shift within the width of the mask.
        chapterIndex = pvp ? ConstCharGetProfessionChapter(profession) : uint32_t(chapter);
        const uint32_t mask = pvp ? MissionCliGetPvpChapterMask() : MissionCliGetPvmChapterMask();
        // A chapter past the mask's bits is one no mask grants.
        restricted = chapterIndex >= 32 || !(mask >> chapterIndex & 1);
    }
    if (!restricted) {
        m_flags &= ~CH_SELECT_FLAG_CHARACTER;
        FadeOut(UI_CH_SELECT_CHILD_CHAR_RESTRICT);
        return;
    }
    m_flags |= CH_SELECT_FLAG_CHARACTER;
    FrameId text = Child(UI_CH_SELECT_CHILD_CHAR_RESTRICT);
    if (!text) {
        text = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_CHAR_RESTRICT, CtlTextProc, nullptr,
                           u"TxtCharRestrict");
        FrameAddClass(text, UiCtlHintProc, uint32_t(CH_SELECT_HINT_PARAM));
        FrameSetLayer(text, 1);
        FrameApplyForm(m_frameId, u"UiCharSelect");
        FrameFadeOpacity(text, 0, 1, CH_SELECT_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    } else {
        // Starts from the present opacity, so that a text already in view does not flash.
        FrameFadeOpacity(text, FrameGetOpacity(text), 1, CH_SELECT_FADE_SECONDS, 0);
    }
    // Chapters 1 to 5 have a name to put into the text; chapter 0 and the higher ones use fixed
    // texts instead.
    if (chapterIndex >= 1 && chapterIndex <= 5) {
        TextWordArray nested;
        const TextParam params[] = {
            TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST,
                          TextEncodeIdTo(&nested, ConstChapterGetName(chapterIndex))),
            TEXT_PARAM_END};
        CtlTextSetCodedText(text, TextEncodeIdParams(UI_CH_SELECT_TEXT_RESTRICT_CHAPTER, params));
    } else {
        CtlTextSetCodedText(text, TextEncodeId(chapterIndex ? UI_CH_SELECT_TEXT_RESTRICT_LATER
                                                            : UI_CH_SELECT_TEXT_RESTRICT_CHAPTER0));
    }
}

// An open dialog with the same code is replaced, so there is no more than one of each kind.
void CCharSelectFrame::OpenDialog(int32_t code, ::FrameProc proc) {
    if (FrameId old = Child(code))
        FrameDestroy(old);
    // The pointer and the name behind it are both members, so they are still there after this call
    // returns; the text behind the pointer changes with the selection.
    m_dialogName = m_selectedChar;
    FrameId dialog = FrameCreate(m_frameId, 48, code, proc, &m_dialogName, nullptr);
    FrameAddClass(dialog, UiCtlDlgProc, 0u);
}

// The record's word decides first: the rename state leads to the rename dialog, another nonzero
// value to an error box, and 0 goes on. If the client API already has this character as the
// current one, play starts at once; otherwise it has to be selected first, and OnSelectReply
// carries on from there.
void CCharSelectFrame::Play() {
    ASSERT_MSG(m_selectedChar[0], "m_selectedChar[0]");
    NetCharacterSummary info;
    KcApiGetCharacterSummary(m_selectedChar, &info);
    if (info.word == UI_CH_SELECT_PLAY_STATE_RENAME) {
        OpenDialog(UI_CH_SELECT_CHILD_RENAME_DLG, UiChRenameFrameProc);
        return;
    }
    if (info.word) {
        if (FrameId old = Child(UI_CH_SELECT_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorShowCode(m_frameId, UI_CH_SELECT_CHILD_ERROR, info.word);
        return;
    }
    NetCharacterSummary current;
    KcApiGetCharacterSummary(nullptr, &current);
    if (current.name[0] && !StrCmp(current.name, m_selectedChar, NET_CHARACTER_NAME_CHARS)) {
        StartPlay();
        return;
    }
    FrameEnable(m_frameId, 0);
    // The dialog must be up before the request goes out, since OnSelectReply takes its absence to
    // mean that no select is pending.
    if (!Child(UI_CH_SELECT_CHILD_WAIT_SELECT))
        FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_WAIT_SELECT, DlgNetCancelFrameProc, nullptr,
                    nullptr);
    const UiRootLoginMsg zero = {0, 0};
    FrameBroadcast(UI_MSG_LOGIN_STATE, &zero, nullptr);
    s_chSelectApi->selectCharacter(m_selectedChar);
}

// Packs what the parent gets for starting play. The record is fetched again by name, and the
// assertion holds that the client API gave back that very character.
void CCharSelectFrame::StartPlay() {
    NetCharacterSummary info;
    KcApiGetCharacterSummary(m_selectedChar, &info);
    ASSERT_MSG(!StrCmp(m_selectedChar, info.name, NET_CHARACTER_NAME_CHARS),
               "!StrCmp(characterName, characterInfo.characterName)");
    UiChSelectPlay play;
    // Zeroed first, so that the part of the data buffer beyond dataBytes holds zeros.
    std::memset(&play, 0, sizeof(play));
    std::memcpy(play.characterKey, info.id, sizeof(play.characterKey));
    // The blob is copied whole only up to its buffer, whatever its count says.
    play.dataBytes = std::min<uint32_t>(info.summaryBytes, NET_CHARACTER_SUMMARY_MAX);
    std::memcpy(play.characterName, info.name, sizeof(play.characterName));
    std::memcpy(play.data, info.summary, play.dataBytes);
    const FrameId status = Child(UI_CH_SELECT_CHILD_STATUS);
    // A position outside the status table falls back to the first entry's status.
    const uint32_t entry = CtlDropListGetSelection(status);
    play.statusOverride = entry < UI_CH_SELECT_STATUS_ENTRIES ? g_uiChSelectStatus[entry].status
                                                              : g_uiChSelectStatus[0].status;
    ASSERT_MSG(play.statusOverride < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_PLAY, &play, nullptr);
}

void CCharSelectFrame::OnSelectReply(const FrameAppEventMsg& event) {
    // Without the wait dialog no select is pending here, and the reply is dropped.
    if (!Child(UI_CH_SELECT_CHILD_WAIT_SELECT))
        return;
    if (!event.data || event.bytes < sizeof(NetCharacterSelectRecord)) {
        LogMsg(LOG_ERROR, "UiChSelect: select reply of %u bytes", event.bytes);
        return;
    }
    NetCharacterSelectRecord reply;
    std::memcpy(&reply, event.data, sizeof(reply));
    FrameDestroy(Child(UI_CH_SELECT_CHILD_WAIT_SELECT));
    FrameEnable(m_frameId, 1);
    if (reply.error == 0) {
        // The selection may have been cleared while the reply was under way, and StartPlay needs
        // one.
        if (m_selectedChar[0])
            StartPlay();
    } else if (reply.error != 1) {
        // Error 1 ends the wait like the others but shows no error box.
        UiErrorRecord record = {};
        record.code = reply.error;
        if (FrameId old = Child(UI_CH_SELECT_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorShow(m_frameId, UI_CH_SELECT_CHILD_ERROR, NET_EVENT_CHARACTER_SELECT, &record);
    }
}

// The name is copied into m_deleting because it belongs to the dialog, and because OnDeleteReply
// compares the reply with it later.
void CCharSelectFrame::OnDeleteConfirmed(const char16_t* name) {
    ASSERT_MSG(name, "characterName");
    StrCopy(m_deleting, name, NET_CHARACTER_NAME_CHARS + 1);
    FrameEnable(m_frameId, 0);
    if (!Child(UI_CH_SELECT_CHILD_WAIT_DELETE))
        FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_WAIT_DELETE, DlgNetCancelFrameProc, nullptr,
                    nullptr);
    s_chSelectApi->deleteCharacter(m_deleting);
}

// A reply counts only if a delete is pending and the reply names the same character. Clearing
// m_deleting makes a repeated reply stop at the first test. The screen is enabled again before
// Remove, because UpdateButtons reads that state.
void CCharSelectFrame::OnDeleteReply(const FrameAppEventMsg& event) {
    if (!m_deleting[0])
        return;
    if (!event.data || event.bytes < sizeof(NetCharacterDeleteRecord)) {
        LogMsg(LOG_ERROR, "UiChSelect: delete reply of %u bytes", event.bytes);
        return;
    }
    NetCharacterDeleteRecord reply;
    std::memcpy(&reply, event.data, sizeof(reply));
    // One zeroed unit more than the record's field, so the name is terminated even if it fills the
    // field.
    char16_t name[NET_CHARACTER_NAME_CHARS + 1] = {};
    std::memcpy(name, reply.name, sizeof(reply.name));
    if (StrCmp(name, m_deleting, NET_CHARACTER_NAME_CHARS)) {
        LogMsg(LOG_ERROR, u"UiChSelect: delete reply for '%s', asked for '%s'; ignored", name,
               m_deleting);
        return;
    }
    m_deleting[0] = 0;
    if (FrameId wait = Child(UI_CH_SELECT_CHILD_WAIT_DELETE))
        FrameDestroy(wait);
    FrameEnable(m_frameId, 1);
    if (reply.error == 0) {
        Remove(name);
    } else if (reply.error != 1) {
        UiErrorRecord record = {};
        record.code = reply.error;
        record.name = name;
        if (FrameId old = Child(UI_CH_SELECT_CHILD_ERROR))
            FrameDestroy(old);
        UiErrorShow(m_frameId, UI_CH_SELECT_CHILD_ERROR, NET_EVENT_CHARACTER_DELETE, &record);
    }
}

// The deleted character's slot stays empty: the others keep theirs.
void CCharSelectFrame::Remove(const char16_t* name) {
    // Takes the character out of the saved order before Fill reads that order again. Say A, B and
    // C hold slots 2, 0 and 1, saved as 3, 1, 2: removing B leaves A and C, saved as 3, 2, and
    // slot 0 goes to an empty entry.
    ASSERT_MSG(m_charCount, "m_charCount");
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_DELETED, name, nullptr);
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_REMOVE, name, nullptr);
    m_selectedChar[0] = 0;
    UpdateButtons();
    FadeOut(UI_CH_SELECT_CHILD_INFO);

    // The client API no longer lists the deleted character: a list begun with it holds it
    // once, in the slot the saved order gave it.
    TArray<CharListEntry> list;
    CharListEntry deleted;
    std::memset(&deleted, 0, sizeof(deleted));
    deleted.index = -1;
    StrCopy(deleted.info.name, name, NET_CHARACTER_NAME_CHARS);
    list.Add(deleted);
    // With the deleted character back in the list, the names stand at the positions the saved
    // units were written for; without it, the entries after it would each read their neighbour's
    // slot.
    IChSelectBuild(m_slotCount, &list);
    IChSelectApplyOrder(&list);
    TArray<CharListEntry> rest;
    bool removed = false;
    for (const CharListEntry& entry : list) {
        if (!removed && !IChSelectEmpty(entry) &&
            !StrCmp(entry.info.name, name, NET_CHARACTER_NAME_CHARS)) {
            removed = true;
            continue;
        }
        rest.Add(entry);
    }
    IChSelectSaveOrder(rest);

    // When the last character is gone, the parent is asked for creation at slot 0 and may close
    // this screen on the way, so the frame is tested before Fill touches the object.
    if (!--m_charCount) {
        m_selectedChar[0] = 0;
        FadeOut(UI_CH_SELECT_CHILD_INFO);
        m_flags &= ~CH_SELECT_FLAG_CHARACTER;
        UpdateButtons();
        FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_SELECT, nullptr,
                         nullptr);
        FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_CREATE,
                          reinterpret_cast<const void*>(uintptr_t(0)), nullptr);
        if (!FrameIsValid(m_frameId))
            return;
    }
    Fill(m_sortMode);
}

// Treats the renamed character as the selected one. The panel is hidden while its content changes,
// and the selector gets both names to find and relabel the card. No Fill runs here, so the cards
// are not sorted again.
void CCharSelectFrame::OnRenamed(const UiChSelectRename& rename) {
    char16_t newName[NET_CHARACTER_NAME_CHARS + 1] = {};
    char16_t oldName[NET_CHARACTER_NAME_CHARS + 1] = {};
    std::memcpy(newName, rename.newName, sizeof(rename.newName));
    std::memcpy(oldName, rename.oldName, sizeof(rename.oldName));
    if (FrameId info = Child(UI_CH_SELECT_CHILD_INFO)) {
        FrameShow(info, 0);
        FrameSendMessage(info, UI_CH_INFO_MSG_SHOW, newName, nullptr);
        FrameShow(info, 1);
    }
    StrCopy(m_selectedChar, newName, CH_SELECT_NAME_CHARS + 1);
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_RENAMED, &rename, nullptr);
    const UiChSelectorRename names = {oldName, newName};
    FrameSendMessage(Child(UI_CH_SELECT_CHILD_SELECTOR), UI_CH_SELECTOR_MSG_RENAME, &names,
                     nullptr);
}

// The slot comes from the selector, or from m_selectedSlot if the selector has none. The parent
// may close the screen in answer, so m_selectedChar is cleared only once the frame is known to be
// valid.
void CCharSelectFrame::Create() {
    const uint32_t slot = SelectorSlot();
    FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_CREATE,
                      reinterpret_cast<const void*>(
                          uintptr_t(slot == uint32_t(-1) ? m_selectedSlot : slot)),
                      nullptr);
    if (FrameIsValid(m_frameId))
        m_selectedChar[0] = 0;
}

// Notifications are told apart by child code first, because the ids overlap: 7 comes from the wait
// dialogs as well as from the notice counter, with a different effect.
void CCharSelectFrame::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    if (m_creating && (note.childCode == UI_CH_SELECT_CHILD_SORT ||
                       note.childCode == UI_CH_SELECT_CHILD_STATUS))
        return;
    // The texts report their decoding with the same id: no click for those.
    const bool text = note.childCode == UI_CH_SELECT_CHILD_ACCT_RESTRICT ||
                      note.childCode == UI_CH_SELECT_CHILD_CHAR_RESTRICT ||
                      note.childCode == UI_CH_SELECT_CHILD_SLOT_COUNT;
    if (note.notifyId == FRAME_NOTIFY_EX && note.childCode != 0 && !text) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(UI_CH_SELECT_CLICK_SOUND, path);
        UiSoundPlay(path, false);
    }
    switch (note.childCode) {
    case UI_CH_SELECT_CHILD_EDIT_ACCT:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_ACCOUNT_EDIT, nullptr, nullptr);
        break;
    case UI_CH_SELECT_CHILD_LOGOUT:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_LOGOUT, nullptr, nullptr);
        break;
    case UI_CH_SELECT_CHILD_ACCT_RESTRICT:
        // A logout that comes from the restriction text goes to the parent just as one from the
        // Logout button does.
        if (note.notifyId == UI_CH_SELECT_NOTIFY_LOGOUT)
            FrameNotifyParent(m_frameId, UI_CH_SELECT_NOTIFY_LOGOUT, nullptr, nullptr);
        break;
    case UI_CH_SELECT_CHILD_PLAY:
    case UI_CH_SELECT_CHILD_PLAY_NO_CHAR:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            Play();
        break;
    case UI_CH_SELECT_CHILD_CREATE:
    case UI_CH_SELECT_CHILD_CREATE_NO_CHAR:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
            Create();
        break;
    case UI_CH_SELECT_CHILD_DELETE:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
            ASSERT_MSG(m_selectedChar[0], "m_selectedChar[0]");
            OpenDialog(UI_CH_SELECT_CHILD_DELETE_DLG, UiChDeleteFrameProc);
        }
        break;
    case UI_CH_SELECT_CHILD_RENAME:
        if (note.notifyId == CTL_BTN_NOTIFY_CLICKED && m_selectedChar[0])
            OpenDialog(UI_CH_SELECT_CHILD_PAID_RENAME_DLG, UiChPaidRenameFrameProc);
        break;
    case UI_CH_SELECT_CHILD_DELETE_DLG:
    case UI_CH_SELECT_CHILD_PAID_RENAME_DLG:
    case UI_CH_SELECT_CHILD_RENAME_DLG:
        if (note.notifyId == UI_CH_DLG_NOTIFY_DISABLE) {
            FrameEnable(m_frameId, 0);
        } else if (note.notifyId == UI_CH_DLG_NOTIFY_ENABLE) {
            // A dialog that went after starting a request leaves the screen to its reply.
            if (!Child(UI_CH_SELECT_CHILD_WAIT_DELETE) && !Child(UI_CH_SELECT_CHILD_WAIT_SELECT))
                FrameEnable(m_frameId, 1);
        } else if (note.notifyId == UI_CH_DLG_NOTIFY_DONE) {
            // The three dialogs share their notification ids, but the data differs: the delete
            // dialog sends a name, the two rename dialogs a rename record. A rename without data
            // is ignored.
            if (note.childCode == UI_CH_SELECT_CHILD_DELETE_DLG)
                OnDeleteConfirmed(static_cast<const char16_t*>(note.data));
            else if (note.data)
                OnRenamed(*static_cast<const UiChSelectRename*>(note.data));
        }
        break;
    case UI_CH_SELECT_CHILD_SELECTOR:
        if (note.notifyId == UI_CH_SELECTOR_NOTIFY_CHOOSE && note.data) {
            const auto& choose = *static_cast<const UiChSelectorChoose*>(note.data);
            Select(choose.name, true);
            // Select has notified the parent, which may have closed the screen by now.
            if (!FrameIsValid(m_frameId))
                break;
            m_selectedSlot = choose.index == uint32_t(-1) ? 0 : choose.index;
            // Activating a card becomes a click on a button: Play for a card with a name, Create
            // for an empty one.
            if (choose.activate)
                FrameSendMessage(Child(choose.name && choose.name[0]
                                           ? UI_CH_SELECT_CHILD_PLAY
                                           : UI_CH_SELECT_CHILD_CREATE),
                                 CTL_BTN_MSG_CLICK, nullptr, nullptr);
        }
        break;
    case UI_CH_SELECT_CHILD_SORT:
        if (note.notifyId == FRAME_NOTIFY_EX) {
            // The data is the mode itself, carried in the pointer. It is stored as the preference,
            // so that the next screen starts with the same order.
            const uint32_t mode = uint32_t(reinterpret_cast<uintptr_t>(note.data));
            PrefSetEnum(PREF_ENUM_CHAR_SORT_ORDER, int32_t(mode));
            Fill(mode);
        }
        break;
    case UI_CH_SELECT_CHILD_PURCHASE:
        if (note.notifyId == FRAME_NOTIFY_EX)
            UiUrlOpen(UI_CH_SELECT_URL_PURCHASE);
        break;
    case UI_CH_SELECT_CHILD_WAIT_DELETE:
        // Cancelling merely goes to the client API. The wait dialog stays and the screen remains
        // disabled until OnDeleteReply deals with both.
        if (note.notifyId == 7)
            s_chSelectApi->cancel(TRANS_TYPE_DELETE_CHARACTER);
        break;
    case UI_CH_SELECT_CHILD_WAIT_SELECT:
        if (note.notifyId == 7)
            s_chSelectApi->cancel(TRANS_TYPE_SELECT_CHARACTER);
        break;
    case UI_CH_SELECT_CHILD_NOTICE_COUNT:
        // Counter and panel trade places: the panel fades in while the counter fades out.
        if (note.notifyId == FRAME_NOTIFY_EX) {
            if (FrameId panel = Child(UI_CH_SELECT_CHILD_NOTICE_PANEL))
                FrameFadeOpacity(panel, 0, 1, CH_SELECT_NOTICE_FADE_SECONDS, FRAME_FADE_FOCUS);
            FrameFadeOpacity(Child(UI_CH_SELECT_CHILD_NOTICE_COUNT), 1, 0,
                             CH_SELECT_NOTICE_FADE_SECONDS, 0);
        } else if (note.notifyId == 7) {
            // The data is the number of pending notices, carried in the pointer; 0 starts no fade.
            m_pendingCount = uint32_t(reinterpret_cast<uintptr_t>(note.data));
            if (m_pendingCount)
                FrameFadeOpacity(Child(UI_CH_SELECT_CHILD_NOTICE_COUNT), 0, 1,
                                 CH_SELECT_NOTICE_FADE_SECONDS, 0);
        }
        break;
    case UI_CH_SELECT_CHILD_NOTICE_PANEL:
        if (note.notifyId == 8) {
            // The count is tested first because an unsigned 0 would wrap around. From 2 it goes to
            // 1 and the counter fades back in; from 1 it goes to 0 and the counter is faded out.
            if (note.data && m_pendingCount)
                --m_pendingCount;
            const FrameId counter = Child(UI_CH_SELECT_CHILD_NOTICE_COUNT);
            if (m_pendingCount)
                FrameFadeOpacity(counter, 0, 1, CH_SELECT_NOTICE_FADE_SECONDS, 0);
            else
                FrameFadeOpacity(counter, 1, 0, CH_SELECT_NOTICE_FADE_SECONDS, 0);
            FrameFadeOpacity(Child(UI_CH_SELECT_CHILD_NOTICE_PANEL), 1, 0,
                             CH_SELECT_NOTICE_FADE_SECONDS, 0);
        }
        break;
    default:
        break;
    }
}

// Keeps the flags for the query answered in ClassMessage and passes them on to the purchase panel,
// which is created by the first reply and reused by later ones.
void CCharSelectFrame::OnOffer(const FrameAppEventMsg& event) {
    if (!event.data || event.bytes < sizeof(KcStatusOverrideRecord)) {
        LogMsg(LOG_ERROR, "UiChSelect: offer reply of %u bytes", event.bytes);
        return;
    }
    KcStatusOverrideRecord reply;
    std::memcpy(&reply, event.data, sizeof(reply));
    m_offerFlags = reply.value;
    m_offerReceived = 1;
    FrameId panel = Child(UI_CH_SELECT_CHILD_PURCHASE);
    if (!panel)
        panel = FrameCreate(m_frameId, 0, UI_CH_SELECT_CHILD_PURCHASE, UiChPurchaseFrameProc,
                            nullptr, u"Purchase");
    FrameSendMessage(panel, UI_CH_PURCHASE_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(uintptr_t(m_offerFlags)), nullptr);
    FrameApplyForm(m_frameId, u"UiCharSelect");
}

void CCharSelectFrame::OnEvent(const void* param) {
    const auto& event = *static_cast<const FrameAppEventMsg*>(param);
    switch (event.code) {
    case CH_SELECT_EVENT_ACCESS:
    case NET_EVENT_ACCESS_CHANGED:
        RefreshAccount();
        break;
    case NET_EVENT_CHARACTER_DELETE:
        OnDeleteReply(event);
        break;
    case NET_EVENT_CHARACTER_SELECT:
        OnSelectReply(event);
        break;
    case NET_EVENT_CHARACTER_CREATE:
        // A new character changes the list, so it is rebuilt in the present sort mode.
        Fill(m_sortMode);
        break;
    case NET_EVENT_STATUS_OVERRIDE:
        OnOffer(event);
        break;
    default:
        break;
    }
}

void CCharSelectFrame::GetState(UiChSelectState* state) const {
    state->charCount = m_charCount;
    state->slotCount = m_slotCount;
    state->sortMode = m_sortMode;
    state->flags = m_flags;
    state->selectedSlot = m_selectedSlot;
    state->offerFlags = m_offerFlags;
    state->offerReceived = m_offerReceived;
    state->pendingCount = m_pendingCount;
    StrCopy(state->selected, m_selectedChar, NET_CHARACTER_NAME_CHARS + 1);
}

// ---- Sort ----

constexpr uint32_t CH_SORT_LABEL_STYLE = 0x8300;
constexpr int32_t CH_SORT_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CH_SORT_LABEL_PLACE = 134;
constexpr uint32_t CH_SORT_LIST_PLACE = 148;

// Child 0 is the list and child 1 the label. Choices made in the list reach the parent as
// notifications of this frame.
class CCharSortFrame final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    Coord2f Walk(Rect2f margins, bool apply) const;
};

void CCharSortFrame::OnCreate(const void*) {
    FrameId list = FrameCreate(m_frameId, 0x300, 0, UiCtlDropListProc, nullptr, nullptr);
    // Items are added in table order, which makes a list position the same number as the sort
    // mode.
    for (uint32_t text : g_uiChSelectSortTexts)
        CtlDropListAddItem(list, TextEncodeId(text), 0);
    const int32_t mode = PrefGetEnum(PREF_ENUM_CHAR_SORT_ORDER);
    // A saved mode outside the table selects nothing in the list.
    if (mode >= 0 && uint32_t(mode) < UI_CH_SELECT_SORT_MODES)
        CtlDropListSelect(list, uint32_t(mode));
    FrameId label = FrameCreate(m_frameId, CH_SORT_LABEL_STYLE, 1, CtlTextProc, nullptr, nullptr);
    CtlTextSetCodedText(label, TextEncodeId(UI_CH_SELECT_TEXT_SORT_LABEL));
    FrameSetTextStyle(label, CH_SORT_LABEL_TEXT_STYLE);
}

void CCharSortFrame::OnNotify(const void* param) {
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    // Notifications of the label and ids below FRAME_NOTIFY_EX stop here; the others go on with id
    // and data unchanged.
    if (note.childCode == 0 && note.notifyId >= FRAME_NOTIFY_EX)
        FrameNotifyParent(m_frameId, note.notifyId, note.data, nullptr);
}

// Measuring and placing share one walk, so that the size asked for agrees with the layout. Label,
// gap and list work on the same margins in turn, so their order here is their order on screen; a
// font height of 16 gives a gap of 8. The margins are a copy, and the returned size is of use when
// measuring.
Coord2f CCharSortFrame::Walk(Rect2f margins, bool apply) const {
    Coord2f used = {0, 0};
    const FrameId label = FrameGetChild(m_frameId, 1);
    const FrameId list = FrameGetChild(m_frameId, 0);
    if (apply)
        FrameMarginsPlace(label, CH_SORT_LABEL_PLACE, &margins, nullptr);
    else
        FrameMarginsMeasure(label, CH_SORT_LABEL_PLACE, &margins, &used, nullptr);
    FrameMarginsConsume(FrameGetFontHeight(label) / 2, FRAME_MARGINS_LEFT, &margins, &used);
    if (apply)
        FrameMarginsPlace(list, CH_SORT_LIST_PLACE, &margins, nullptr);
    else
        FrameMarginsMeasure(list, CH_SORT_LIST_PLACE, &margins, &used, nullptr);
    return used;
}

void CCharSortFrame::OnResized(const void* param) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    if (resized)
        Walk({resized->x0, resized->y0, resized->x1, resized->y1}, true);
}

void CCharSortFrame::OnMeasure(const void* param) {
    const auto* measure = static_cast<const FrameMeasureMsg*>(param);
    if (!measure || !measure->desired)
        return;
    *measure->desired = Walk({0, 0, measure->availWidth, measure->availHeight}, false);
}

} // namespace

int UiChSelectFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCharSelectFrame>(hdr, param, result);
}

int UiChSortFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CCharSortFrame>(hdr, param, result);
}

const UiChSelectApi& UiChSelectGetApi() {
    return *s_chSelectApi;
}

// The table is kept by pointer, so it has to stay alive until it is replaced; null brings the
// product's own table back.
void UiChSelectTestSetApi(const UiChSelectApi* api) {
    s_chSelectApi = api ? api : &s_chSelectProductApi;
}

// The preset slotCount marks a missing answer: the screen writes its real count over it, while a
// frame that does not handle the message leaves it, and the result is false.
bool UiChSelectGetState(FrameId frameId, UiChSelectState* state) {
    ASSERT_MSG(state, "state");
    *state = {};
    state->slotCount = 0xFFFFFFFF;
    FrameSendMessage(frameId, CH_SELECT_MSG_STATE, nullptr, state);
    return state->slotCount != 0xFFFFFFFF;
}
