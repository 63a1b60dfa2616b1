/*
 * Shows the account's mercenary slots as a row of doll icons with a preview, and lets the player
 * create or dismiss a mercenary. A click on an icon is notified to the picker and from there to
 * the roster window, which owns the selection and sends it back down to both the preview and the
 * picker. The views look up the hero records again at each refresh instead of keeping copies. The
 * picker must be given its slot count before a slot is selected, because a changed count rebuilds
 * the icons and drops the mark.
 */
#include "Kv/Ui/Game/Style/GmMercenaryWnd.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Char/UiChSelectDlg.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmMercenary.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t MERC_TEXT_CANCEL = 24;
constexpr uint32_t MERC_BTN_STYLE = 0x20000;
constexpr uint32_t MERC_SPINNER_STYLE = CTL_SCROLL_STYLE_ARROWS_ONLY;
constexpr uint32_t MERC_DOLL_STYLE = 0x1040;
constexpr uint32_t MERC_DISMISS_STYLE = 0x30;
constexpr uint32_t MERC_PANEL_FLAGS = 1;
constexpr uint32_t MERC_PREVIEW_MOUSE = FRAME_MOUSE_MASK_LEFT | FRAME_MOUSE_MASK_DROP; // 9
constexpr uint32_t MERC_PREVIEW_BACKGROUND = 0xFF808080;
// A look entry without a kind is kind 43.
constexpr uint32_t MERC_KIND_DEFAULT = 43;
// Equipment slots 7 and 8 of the present character follow its visibility choices.
constexpr uint32_t MERC_VIS_SLOT_7 = 0x10, MERC_VIS_SLOT_8 = 0x40;
constexpr uint32_t MERC_FEATURES[3] = {121, 120, 119};
constexpr uint32_t MERC_TIMER_FADE = 1;
// Negative, so it cannot be mistaken for a slot; Hero, OpenDismiss and Refresh test the sign
// before they use m_selected as an index.
constexpr int32_t MERC_NO_SLOT = -1;
// Tests read state through this message.
constexpr uint32_t MERC_MSG_TEST_GET = FRAME_MSG_EX + 0x7001;

// Carries a number in the pointer-sized message parameter. The result must not be dereferenced,
// and 0 becomes a null pointer, so a null parameter can mean slot 0.
const void* IMercWord(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// Undoes IMercWord; null reads as 0.
uint32_t IMercParamWord(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

// The hero record of a slot when the server gave it a look, else null.
const HeroPoolEntry* IMercRecord(uint32_t slot) {
    const HeroPoolEntry* entry = CharCliHeroFindData(ConstCharGetMercenaryHero(slot));
    // A record without look flags counts as an empty slot, so its icon stays transparent and
    // Select offers no dismissal for it.
    return entry && entry->lookFlags ? entry : nullptr;
}

// The mercenary's equipment on a doll, from the record's look entries.
void IMercDress(FrameId doll, const HeroPoolEntry& record) {
    for (uint32_t i = 0; i < CHAR_HERO_LOOK_SLOTS; ++i) {
        // An entry packs the model in the low 16 bits and the kind in the high 16: 0x002B0123 is
        // model 0x123 of kind 43. An entry with model 0 sends nothing, so this function takes
        // nothing off the doll.
        const uint32_t model = record.lookModels[i] & 0xFFFF;
        if (!model)
            continue;
        const uint32_t kind = record.lookModels[i] >> 16;
        const GmDollCompositeItemMsg msg = {model, kind ? kind : MERC_KIND_DEFAULT,
                                            record.lookDyes[i], 0};
        FrameSendMessage(doll, DOLL_MSG_SET_COMPOSITE_ITEM, &msg, nullptr);
    }
}

// Unlike the word messages, this one passes the address of a local, which is valid just while the
// send runs.
void IMercOpacity(FrameId doll, float opacity) {
    FrameSendMessage(doll, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
}

// Splits the colour from the top byte down: 0xFF808080 is sent as 255, 128, 128, 128.
void IMercBackground(FrameId doll, uint32_t argb, uint32_t immediate) {
    const GmDollBackgroundMsg msg = {uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8),
                                     uint8_t(argb), immediate};
    FrameSendMessage(doll, DOLL_MSG_SET_BACKGROUND, &msg, nullptr);
}

// The name of the present character, empty when the player has none.
const char16_t* IMercOwnName() {
    const char16_t* name = CharCliPlayerGetCharNameEx(MissionCliGetPlayerId());
    // Never null, so the caller can test the first character directly.
    return name ? name : u"";
}

// ---------------------------------------------------------------- Icon

class CGmMercIcon final : public UiCtlInstance {
public:
    // Naming GmDollProc as the base makes the icon a doll, which is why the picker can send it the
    // DOLL_MSG messages. True is returned just for the value message, which is answered here.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmDollProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        if (hdr.msgId != GM_MERC_MSG_VALUE || !hdr.param || !*hdr.param)
            return false;
        // The parameter is a flag: the picker sends 1 to mark the icon and 0 to unmark it.
        IMercBackground(hdr.frameId,
                        IMercParamWord(param) ? GM_MERC_ICON_COLOR_SELECTED : GM_MERC_ICON_COLOR, 1);
        *answer = 1;
        return true;
    }

    // A new icon starts unmarked, which matches SetCount forgetting the selection after it has
    // built the icons.
    void OnCreate(const void*) override { IMercBackground(m_frameId, GM_MERC_ICON_COLOR, 1); }

    void OnMouseDown(const void* param) override {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        if (!mouse || mouse->button != 0)
            return;
        // The child code is the slot, because SetCount creates each icon with its slot as the
        // code. The notification carries the address of this local, so the receiver has to read it
        // before returning.
        const uint32_t slot = uint32_t(FrameGetChildCode(m_frameId));
        FrameNotifyParent(m_frameId, GM_MERC_NOTIFY_SLOT, &slot, nullptr);
    }
};

// ---------------------------------------------------------------- Picker

class CGmMercPicker final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // Ptr needs an instance behind hdr.param, so a message that comes without one is left
        // unanswered.
        if (!hdr.param || !*hdr.param)
            return false;
        auto picker = static_cast<CGmMercPicker*>(Ptr(hdr));
        switch (hdr.msgId) {
        case MERC_MSG_TEST_GET: {
            // A slot past the strip gives frame 0 rather than a lookup of a child that was not
            // created.
            const uint32_t slot = IMercParamWord(param);
            *static_cast<FrameId*>(result) =
                slot < picker->m_iconCount ? FrameGetChild(picker->m_frameId, int32_t(slot)) : 0;
            break;
        }
        case GM_MERC_MSG_VALUE:
            picker->m_value = IMercParamWord(param);
            picker->Refresh();
            break;
        case GM_MERC_MSG_REFRESH:
            picker->Refresh();
            break;
        // The picker marks an icon when the roster tells it to, not when the icon is clicked, so
        // the mark follows the roster's selection.
        case GM_MERC_MSG_SELECT:
            picker->Select(IMercParamWord(param));
            break;
        case GM_MERC_MSG_COUNT:
            picker->SetCount(IMercParamWord(param));
            break;
        // Leaves answer untouched, since it is set just for the messages handled above.
        default:
            return false;
        }
        *answer = 1;
        return true;
    }

    void OnCreate(const void*) override { FrameApplyForm(m_frameId, u"GmView-StylistOptions"); }

    void OnNotify(const void* param) override {
        if (!param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        if (note.notifyId != GM_MERC_NOTIFY_SLOT || !note.data)
            return;
        const uint32_t slot = *static_cast<const uint32_t*>(note.data);
        ASSERT_MSG(slot <= m_iconCount, "index <= m_iconCount");
        // Sent on under the picker's own child code, which is the one the roster's OnNotify looks
        // for.
        FrameNotifyParent(m_frameId, GM_MERC_NOTIFY_SLOT, &slot, nullptr);
    }

    void OnTimer(const void* param) override {
        const auto* timer = static_cast<const FrameTimerMsg*>(param);
        if (!timer || timer->code != MERC_TIMER_FADE)
            return;
        // Adds up the time reported by the timer instead of counting ticks, so a late tick does
        // not lengthen the fade.
        m_fade += timer->seconds;
        // Rises in a straight line: half of GM_MERC_FADE_SECONDS gives 0.5, and a tick past the
        // end is held at 1.
        const float opacity = m_fade < GM_MERC_FADE_SECONDS ? m_fade / GM_MERC_FADE_SECONDS : 1.0f;
        // The record is looked up at each tick, so an empty slot is held at 0 while the others
        // fade in.
        for (uint32_t slot = 0; slot < m_iconCount; ++slot)
            IMercOpacity(FrameGetChild(m_frameId, int32_t(slot)), IMercRecord(slot) ? opacity : 0);
        // The timer is set again until the fade is complete; leaving it unset ends the fade.
        if (m_fade < GM_MERC_FADE_SECONDS)
            FrameSetTimer(m_frameId, MERC_TIMER_FADE, GM_MERC_FADE_TICK);
    }

    // One row from the left.
    void OnResized(const void* param) override {
        const auto* resized = static_cast<const FrameResizedMsg*>(param);
        if (!resized)
            return;
        // Shared by all passes of the loop: placing an icon consumes its width from this
        // rectangle, so the next one lands to its right. Resetting it inside the loop would stack
        // the icons in one place.
        Rect2f margins = {0, 0, resized->clientWidth, resized->clientHeight};
        for (uint32_t slot = 0; slot < m_iconCount; ++slot) {
            FrameMarginsParams params = {};
            params.inputMask = FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED;
            params.givenWidth = params.givenHeight = float(GM_MERC_ICON_SIDE);
            FrameMarginsPlace(FrameGetChild(m_frameId, int32_t(slot)),
                              FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_X,
                              &margins, &params);
        }
    }

private:
    void SetCount(uint32_t count) {
        // Keeps the slots within the eight that the preview and the roster accept.
        if (count > GM_MERCENARY_SLOTS)
            count = GM_MERCENARY_SLOTS;
        // An unchanged count keeps the icons and the selection as they are.
        if (count == m_iconCount)
            return;
        // Runs with the old count, before m_iconCount changes, because the new icons reuse the
        // same child codes from 0 up.
        for (uint32_t slot = 0; slot < m_iconCount; ++slot)
            FrameDestroy(FrameGetChild(m_frameId, int32_t(slot)));
        m_iconCount = count;
        for (uint32_t slot = 0; slot < count; ++slot)
            FrameCreate(m_frameId, MERC_DOLL_STYLE, int32_t(slot), GmMercenaryIconProc, nullptr,
                        nullptr);
        // The marked icon was destroyed with the others, so the caller has to select a slot again
        // after a change of count.
        m_selected = MERC_NO_SLOT;
        Refresh();
    }

    void Select(uint32_t slot) {
        // Unmarks the previous icon first. Selecting the same slot twice sends it 0 and then 1, so
        // it ends up marked.
        if (m_selected >= 0 && uint32_t(m_selected) < m_iconCount)
            FrameSendMessage(FrameGetChild(m_frameId, m_selected), GM_MERC_MSG_VALUE, IMercWord(0),
                             nullptr);
        m_selected = int32_t(slot);
        // A slot without an icon is remembered but marks nothing. With no slots on the account,
        // the roster's Select(0) ends here.
        if (slot < m_iconCount)
            FrameSendMessage(FrameGetChild(m_frameId, int32_t(slot)), GM_MERC_MSG_VALUE,
                             IMercWord(1), nullptr);
    }

    void Refresh() {
        for (uint32_t slot = 0; slot < m_iconCount; ++slot) {
            const FrameId icon = FrameGetChild(m_frameId, int32_t(slot));
            const HeroPoolEntry* record = IMercRecord(slot);
            // Sent for an empty slot too, with 0, so that the look of a dismissed mercenary does
            // not stay on the icon.
            FrameSendMessage(icon, DOLL_MSG_SET_APPEARANCE, IMercWord(record ? record->lookFlags : 0),
                             nullptr);
            // Hidden before it is dressed; OnTimer then brings up the icons that have a record.
            IMercOpacity(icon, 0);
            if (!record)
                continue;
            IMercDress(icon, *record);
            const GmDollViewMsg view = {0, 1};
            FrameSendMessage(icon, DOLL_MSG_SET_VIEW, &view, nullptr);
        }
        // Restarts the fade from 0, even when an earlier one is still running.
        m_fade = 0;
        FrameSetTimer(m_frameId, MERC_TIMER_FADE, GM_MERC_FADE_TICK);
    }

    // The icons are the children with codes 0 to m_iconCount - 1.
    uint32_t m_iconCount = 0;
    // The slot last passed to Select; it may lie past m_iconCount, so it is checked before an icon
    // is looked up.
    int32_t m_selected = MERC_NO_SLOT;
    uint32_t m_value = 0;
    // Seconds of fade since the last Refresh.
    float m_fade = 0;
};

// ---------------------------------------------------------------- Preview

class CGmMercPreview final : public UiCtlInstance {
public:
    // Like the icon, the preview is a doll through its base procedure. A selection is answered
    // here, while equipment messages cause a refill and are still reported as unhandled.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)result;
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmDollProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto preview = static_cast<CGmMercPreview*>(Ptr(hdr));
        switch (hdr.msgId) {
        case GM_MERC_MSG_SELECT: {
            const uint32_t slot = IMercParamWord(param);
            ASSERT_MSG(slot < GM_MERCENARY_SLOTS, "slot < 8");
            // Fills again even when the slot is unchanged. The roster's Refresh relies on this to
            // show a record that was just created or dismissed.
            preview->m_slot = slot;
            preview->Fill();
            *answer = 1;
            return true;
        }
        case UI_MSG_ITEM_EQUIP:
        case UI_MSG_ITEM_UNEQUIP:
            // An empty slot shows the player's own equipment, so the doll has to be filled again
            // when that changes.
            preview->Fill();
            return false;
        default:
            return false;
        }
    }

    void OnCreate(const void*) override {
        FrameAddClass(m_frameId, UiCtlPanelProc, MERC_PANEL_FLAGS);
        // m_slot is still 0 here, so slot 0 is shown until the roster sends its selection.
        Fill();
        FrameSetMouseInputMask(m_frameId, MERC_PREVIEW_MOUSE, ~0u);
        IMercBackground(m_frameId, MERC_PREVIEW_BACKGROUND, 0);
        const GmDollStyleMsg style = {1, 1, 0, 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_STYLE, &style, nullptr);
        const GmDollViewMsg view = {6, 1};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_VIEW, &view, nullptr);
        // The refill on equipment changes in ClassMessage depends on these two subscriptions.
        FrameSubscribe(m_frameId, UI_MSG_ITEM_EQUIP);
        FrameSubscribe(m_frameId, UI_MSG_ITEM_UNEQUIP);
    }

    void OnTimer(const void* param) override {
        const auto* timer = static_cast<const FrameTimerMsg*>(param);
        if (!timer || timer->code != MERC_TIMER_FADE)
            return;
        m_fade += timer->seconds;
        // No test for an empty slot is needed, unlike in the picker, because Fill shows the
        // player's character when there is no mercenary.
        IMercOpacity(m_frameId, m_fade < GM_MERC_FADE_SECONDS ? m_fade / GM_MERC_FADE_SECONDS : 1);
        if (m_fade < GM_MERC_FADE_SECONDS)
            FrameSetTimer(m_frameId, MERC_TIMER_FADE, GM_MERC_FADE_TICK);
    }

private:
    // The slot's mercenary, or the present character for an empty slot; then a fade-in.
    void Fill() {
        const FrameId id = m_frameId;
        if (const HeroPoolEntry* record = IMercRecord(m_slot)) {
            // The resets come before the dressing: a composite message without data, then an empty
            // item for each doll slot. Otherwise the player's own equipment from an earlier fill
            // could stay on beside the mercenary's pieces.
            FrameSendMessage(id, DOLL_MSG_SET_COMPOSITE, nullptr, nullptr);
            FrameSendMessage(id, DOLL_MSG_SET_APPEARANCE, IMercWord(record->lookFlags), nullptr);
            for (uint32_t slot = 0; slot < GM_DOLL_SLOTS; ++slot) {
                const GmDollSlotMsg empty = {slot, 0, 0, 0};
                FrameSendMessage(id, DOLL_MSG_SET_SLOT, &empty, nullptr);
            }
            IMercDress(id, *record);
        } else {
            // Zeroed first, so the appearance reads as 0 if the call fills nothing in.
            CompositeSummary summary = {};
            CompositeGetSummary(nullptr, &summary);
            FrameSendMessage(id, DOLL_MSG_SET_APPEARANCE, IMercWord(summary.appearance), nullptr);
            // Without an inventory just the appearance is sent.
            if (ItemCliHasPlayerInventory()) {
                const uint32_t inventory = ItemCliGetPlayerInventoryId();
                const uint32_t visibility = CharCliGetEquipVisibility();
                // Slots 0 and 1 are not sent to the doll.
                for (uint32_t slot = 2; slot < ITEM_EQUIP_SLOTS; ++slot) {
                    // With visibility 0x10, slot 7 is sent and slot 8 is passed over; 0x50 lets
                    // both through.
                    if ((slot == 7 && !(visibility & MERC_VIS_SLOT_7)) ||
                        (slot == 8 && !(visibility & MERC_VIS_SLOT_8)))
                        continue;
                    bool shown = false;
                    const uint32_t item = ItemCliInventoryGetEquipped(inventory, slot, &shown);
                    // An item that is not shown is sent as 0, which empties the slot instead of
                    // leaving the item from an earlier fill.
                    const GmDollSlotMsg msg = {slot, shown ? item : 0, 0, 0};
                    FrameSendMessage(id, DOLL_MSG_SET_SLOT, &msg, nullptr);
                }
            }
        }
        // Opacity drops to 0 before the timer starts, so the new look is not seen at full strength
        // ahead of its fade.
        IMercOpacity(id, 0);
        m_fade = 0;
        FrameSetTimer(id, MERC_TIMER_FADE, GM_MERC_FADE_TICK);
    }

    // Kept between messages because an equipment change has to refill the doll without being told
    // the slot.
    uint32_t m_slot = 0;
    float m_fade = 0;
};

// ---------------------------------------------------------------- Dismiss dialog

// Character select's delete dialog with the mercenary's question: the same typed-name
// confirmation, layout and notifications.
int IMercDismissProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_QUERY:
        // Naming the delete dialog's procedure as the base brings in its layout, name check and
        // notifications; this procedure adds just the question.
        if (param)
            *static_cast<const FrameClassQuery*>(param)->baseProc = UiChDeleteFrameProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The message data begins with the create parameter, which is the address of OpenDismiss's
        // name pointer. The first read gives that address, the second the name itself.
        const auto* createParam = param ? *static_cast<const char16_t* const* const*>(param) : nullptr;
        const char16_t* name = createParam ? *createParam : nullptr;
        ASSERT_MSG(name, "msg.createParam");
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                    TEXT_PARAM_END};
        // Writes over the text of the base dialog's child, so that child must exist by the time
        // this runs.
        CtlTextSetCodedText(FrameGetChild(hdr->frameId, UI_CH_DELETE_CHILD_TEXT),
                            TextEncodeIdParams(GM_MERC_TEXT_DISMISS_ASK, params));
        break;
    }
    default:
        break;
    }
    // The create message breaks out of the switch instead of returning, so it gets the default
    // handling as well.
    return FrameDefProc(hdr, param, result);
}

// ---------------------------------------------------------------- The window

class CGmMercRoster final : public UiCtlInstance {
public:
    // Answers just the tests' state request, by copying the three fields into the caller's struct.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        (void)param;
        if (hdr.msgId != MERC_MSG_TEST_GET || !hdr.param || !*hdr.param)
            return false;
        auto roster = static_cast<CGmMercRoster*>(Ptr(hdr));
        *static_cast<GmMercenaryState*>(result) = {roster->m_selected, roster->m_chatter,
                                                    roster->m_count};
        *answer = 1;
        return true;
    }

    void OnCreate(const void*) override {
        const FrameId id = m_frameId;
        Button(GM_MERC_APPLY, GM_MERC_TEXT_DISMISS, u"Apply");
        Button(GM_MERC_CANCEL, MERC_TEXT_CANCEL, u"Cancel");
        const FrameId spinner =
            FrameCreate(id, MERC_SPINNER_STYLE, GM_MERC_SPINNER, UiCtlScrollProc, nullptr,
                        u"SpinnerChatter");
        const CtlRangeMsg range = {0, 10};
        FrameSendMessage(spinner, CTL_SCROLL_MSG_SET_RANGE, &range, nullptr);
        FrameSetTitle(spinner, TextEncodeId(GM_MERC_TEXT_RANDOM));
        Button(GM_MERC_RANDOM, GM_MERC_TEXT_RANDOM, u"Random");
        FrameCreate(id, MERC_DOLL_STYLE, GM_MERC_PREVIEW, GmMercenaryPreviewProc, nullptr,
                    u"Preview");
        FrameCreate(id, 0, GM_MERC_INFO, CtlTextMlProc, nullptr, u"InfoText");
        FrameCreate(id, 0, GM_MERC_COST, CtlTextMlProc, nullptr, u"CostText");
        const FrameId picker =
            FrameCreate(id, 0, GM_MERC_PICKER, GmMercenaryPickerProc, nullptr, u"RosterPicker");
        FrameApplyForm(id, u"GmView-MercenaryRoster");
        // The order matters from here on. IsMercenaryAlready, called from Select, loops over
        // m_count, and the picker needs its icons before one can be marked. The children must also
        // exist already, since Select reaches them by child code.
        m_count = GmMercenarySlotCount(AccountCliGetFeatureCount(MERC_FEATURES[0]),
                                       AccountCliGetFeatureCount(MERC_FEATURES[1]),
                                       AccountCliGetFeatureCount(MERC_FEATURES[2]));
        FrameSendMessage(picker, GM_MERC_MSG_COUNT, IMercWord(m_count), nullptr);
        Select(0);
        // Select shows or hides the chatter text but does not fill it, so the first text is set
        // here.
        ShowChatter();
        FrameSendMessage(picker, GM_MERC_MSG_REFRESH, IMercWord(uint32_t(m_selected)), nullptr);
    }

    void OnNotify(const void* param) override {
        if (!param)
            return;
        const auto& note = *static_cast<const FrameNotifyMsg*>(param);
        switch (note.childCode) {
        case GM_MERC_APPLY:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
                OpenDismiss();
            break;
        case GM_MERC_CANCEL:
            // The window and this object may be gone after the call, so nothing that follows may
            // touch a member.
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED)
                FrameDestroy(m_frameId);
            break;
        case GM_MERC_RANDOM:
            if (note.notifyId == CTL_BTN_NOTIFY_CLICKED) {
                // Select enables this button just for an empty slot while the player's character
                // is not yet a mercenary, so the conditions are not tested again. The chatter is
                // always within the table, since it starts at 0 and changes through
                // GmMercenaryChatterStep.
                CharCliMercenaryCreate(Hero(), m_chatter);
                Refresh();
            }
            break;
        case GM_MERC_SPINNER:
            if (note.notifyId == GM_MERC_SPIN_UP || note.notifyId == GM_MERC_SPIN_DOWN) {
                // From chatter 13 an up step gives 0, and from 0 a down step gives 13.
                m_chatter =
                    GmMercenaryChatterStep(m_chatter, note.notifyId == GM_MERC_SPIN_UP ? 1 : -1);
                ShowChatter();
            }
            break;
        case GM_MERC_PICKER:
            // The slot is read from the sender's memory here, while the notification is still
            // running.
            if (note.notifyId == GM_MERC_NOTIFY_SLOT && note.data)
                Select(*static_cast<const uint32_t*>(note.data));
            break;
        case GM_MERC_DISMISS:
            // Comes from the dialog that OpenDismiss creates under this child code.
            if (note.notifyId == UI_CH_DLG_NOTIFY_DONE) {
                CharCliMercenaryDismiss(Hero());
                Refresh();
            }
            break;
        default:
            break;
        }
    }

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void Button(int32_t code, uint32_t text, const char16_t* name) {
        const FrameId button = FrameCreate(m_frameId, MERC_BTN_STYLE, code, UiCtlBtnProc, nullptr, name);
        CtlBtnSetCodedText(button, TextEncodeId(text));
    }

    uint32_t Hero() const {
        // Falls back to slot 0 when nothing is selected, because a negative index must not reach
        // the lookup.
        return ConstCharGetMercenaryHero(m_selected >= 0 ? uint32_t(m_selected) : 0);
    }

    // The chatter's name is shown in the child called CostText.
    void ShowChatter() {
        CtlTextMlSetCodedText(Child(GM_MERC_COST), TextEncodeId(GmMercenaryChatterText(m_chatter)));
    }

    void Select(uint32_t slot) {
        // Slots come back from the picker's icons: one past the strip is a programmer error.
        ASSERT_MSG(slot < GM_MERCENARY_SLOTS, "slot < 8");
        // Stored before the messages go out, so Hero already answers for the new slot. The buttons
        // and texts keep their state from the slot shown before, which is why each path below sets
        // all of them.
        m_selected = int32_t(slot);
        FrameSendMessage(Child(GM_MERC_PREVIEW), GM_MERC_MSG_SELECT, IMercWord(slot), nullptr);
        FrameSendMessage(Child(GM_MERC_PICKER), GM_MERC_MSG_SELECT, IMercWord(slot), nullptr);
        const FrameId info = Child(GM_MERC_INFO);
        // A taken slot can be dismissed but not created again, so the chatter controls are hidden.
        if (const HeroPoolEntry* record = IMercRecord(slot)) {
            // Room for a name of full length and its terminator.
            char16_t name[CHAR_HERO_NAME_CHARS + 1];
            StrCopy(name, record->name, CHAR_HERO_NAME_CHARS + 1);
            const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, name),
                                        TEXT_PARAM_END};
            CtlTextMlSetCodedText(info, TextEncodeIdParams(GM_MERC_TEXT_NAMED, params));
            FrameShow(Child(GM_MERC_SPINNER), 0);
            FrameShow(Child(GM_MERC_COST), 0);
            FrameEnable(Child(GM_MERC_RANDOM), 0);
            FrameEnable(Child(GM_MERC_APPLY), 1);
            return;
        }
        // An empty slot offers creation unless the player's character already fills another one;
        // then the chatter controls and the create button go, and the text says why.
        const bool already = IsMercenaryAlready();
        CtlTextMlSetCodedText(info,
                              TextEncodeId(already ? GM_MERC_TEXT_ALREADY : GM_MERC_TEXT_CAN_COPY));
        FrameShow(Child(GM_MERC_SPINNER), already ? 0 : 1);
        FrameShow(Child(GM_MERC_COST), already ? 0 : 1);
        FrameEnable(Child(GM_MERC_RANDOM), already ? 0 : 1);
        FrameEnable(Child(GM_MERC_APPLY), 0);
    }

    // A character may be the mercenary of one slot only.
    bool IsMercenaryAlready() const {
        const char16_t* own = IMercOwnName();
        // An empty name would otherwise match a record whose name is empty too.
        if (!*own)
            return false;
        // Looks just at the slots the account has, and compares by name.
        for (uint32_t slot = 0; slot < m_count; ++slot) {
            const HeroPoolEntry* record = IMercRecord(slot);
            if (record && StrCmp(record->name, own) == 0)
                return true;
        }
        return false;
    }

    void OpenDismiss() {
        // Looked up again because the record may have changed since Select enabled the button.
        const HeroPoolEntry* record = m_selected >= 0 ? IMercRecord(uint32_t(m_selected)) : nullptr;
        if (!record)
            return;
        // The new dialog takes the same child code, so one that is still open has to go first.
        if (FrameId old = Child(GM_MERC_DISMISS))
            FrameDestroy(old);
        // The text is kept in a member so that it outlives this call. The pointer to it is a
        // local, so the dialog must read that pointer while it is being created.
        StrCopy(m_dismissName, record->name, CHAR_HERO_NAME_CHARS + 1);
        const char16_t* name = m_dismissName;
        const FrameId dialog = FrameCreate(m_frameId, MERC_DISMISS_STYLE, GM_MERC_DISMISS,
                                           GmMercenaryDismissDlgProc, &name, nullptr);
        // Creation can give 0, and a class can be added just to a real frame.
        if (dialog)
            FrameAddClass(dialog, UiCtlDlgProc, uint32_t{0});
    }

    // Brings the views up to date after a create or dismiss call while keeping the selection. The
    // picker dresses its icons again, and the closing Select sets the texts and buttons from the
    // slot's new record.
    void Refresh() {
        const uint32_t slot = m_selected >= 0 ? uint32_t(m_selected) : 0;
        FrameSendMessage(Child(GM_MERC_PREVIEW), GM_MERC_MSG_SELECT, IMercWord(slot), nullptr);
        FrameSendMessage(Child(GM_MERC_PICKER), GM_MERC_MSG_REFRESH, IMercWord(slot), nullptr);
        Select(slot);
    }

    int32_t m_selected = MERC_NO_SLOT;
    // Survives a change of slot, so the chosen chatter is still there when another empty slot is
    // picked.
    uint32_t m_chatter = 0;
    // From 0 to 8, set once in OnCreate; features gained later do not show until the window is
    // opened again.
    uint32_t m_count = 0;
    char16_t m_dismissName[CHAR_HERO_NAME_CHARS + 1] = {};
};

} // namespace

// Frames are created from a plain function, so each control class has one that ties the shared
// FrameProc template to it.
int GmMercenaryRosterFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmMercRoster>(hdr, param, result);
}

int GmMercenaryPickerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmMercPicker>(hdr, param, result);
}

int GmMercenaryIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmMercIcon>(hdr, param, result);
}

int GmMercenaryPreviewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CGmMercPreview>(hdr, param, result);
}

// The dialog has no instance class, so its messages go straight to the local procedure.
int GmMercenaryDismissDlgProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return IMercDismissProc(hdr, param, result);
}

// The state starts zeroed, so a frame that does not answer gives zeros, which look the same as
// slot 0 being selected.
GmMercenaryState GmMercenaryTestGetState(FrameId window) {
    GmMercenaryState state = {};
    FrameSendMessage(window, MERC_MSG_TEST_GET, nullptr, &state);
    return state;
}

FrameId GmMercenaryPickerTestGetIcon(FrameId picker, uint32_t slot) {
    // Stays 0 when the picker does not answer.
    FrameId icon = 0;
    FrameSendMessage(picker, MERC_MSG_TEST_GET, IMercWord(slot), &icon);
    return icon;
}
