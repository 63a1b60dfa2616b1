// The stylist dialog, its preview doll, its choice strips and their icons.
#include "Kv/Ui/Game/Style/GmStylist.h"

#include "Kv/Account/Cli/AcctCliApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliContext.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/Controls/GmDoll.h"
#include "Kv/Ui/Game/Style/GmHairStyle.h"
#include "Kv/Ui/UiApi.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

constexpr uint32_t HAIR_STYLE_CHECK = 0x8100;
constexpr uint32_t HAIR_STYLE_BUTTON = 0x20000;
constexpr uint32_t HAIR_STYLE_PREVIEW = 0x1040;
constexpr uint32_t HAIR_STYLE_ICON = 0x1040;
constexpr uint32_t HAIR_STYLE_ICONS_VIEW = 0xA000;
constexpr uint32_t HAIR_STYLE_BOX_ASK = 0x254000;
constexpr uint32_t HAIR_STYLE_BOX_INFO = 0x88000;

constexpr uint32_t HAIR_TEXT_OK = 23;
constexpr uint32_t HAIR_TEXT_CANCEL = 24;
constexpr uint32_t HAIR_TEXT_YES = 25;
constexpr uint32_t HAIR_TEXT_NO = 26;
constexpr uint32_t HAIR_TEXT_RANDOM = 34;
constexpr uint32_t HAIR_TEXT_STYLE_LABEL = 84434;
constexpr uint32_t HAIR_TEXT_COLOR_LABEL = 84435;
constexpr uint32_t HAIR_TEXT_FACE_LABEL = 84436;
constexpr uint32_t HAIR_TEXT_SKIN_LABEL = 84437;
constexpr uint32_t HAIR_TEXT_SCALE_LABEL = 84438;
constexpr uint32_t HAIR_TEXT_GENDER = 84439;
constexpr uint32_t HAIR_TEXT_HELM = 84440;
constexpr uint32_t HAIR_TEXT_CREDITS = 87540;
constexpr uint32_t HAIR_TEXT_COST = 87541;
constexpr uint32_t HAIR_TEXT_COST_SEX = 87542;
constexpr uint32_t HAIR_TEXT_ASK = 87543; // + 1 when the change spends a sex-change credit
constexpr uint32_t HAIR_TEXT_NO_CREDITS = 87739;
constexpr uint32_t HAIR_TEXT_APPLY = 87740;
constexpr uint32_t HAIR_TEXT_NO_CREDIT = 87741;

constexpr uint32_t HAIR_SOUND_APPLIED = 0x1023876;
constexpr uint32_t HAIR_ICON_SELECTION_ART = 296963; // 32 x 32
constexpr float HAIR_ICON_SIDE = 84;
constexpr float HAIR_ICON_SELECTION_GROW = 4;
constexpr uint32_t HAIR_COLOR_PREVIEW = 0xFF808080;
constexpr uint32_t HAIR_COLOR_ICON = 0xFF100060;
constexpr uint32_t HAIR_COLOR_ICON_SELECTED = 0xFFF0D050;
constexpr uint32_t HAIR_DOLL_VIEW = 3;
constexpr uint32_t HAIR_PREVIEW_MOUSE = 9;
// Both the preview and the strips use this code. Each sets the timer on its own frame, so the two
// never meet, and OnTimer ignores ticks that carry another code.
constexpr uint32_t HAIR_FADE_TIMER = 1;
// Scale the strip icons are composed with once the sex checkbox was clicked, in place of the
// character's own scale or the slider's.
constexpr uint32_t HAIR_SCALE_NEUTRAL = 8;
// The labels are found by name; their codes only keep them apart from the others.
constexpr int32_t HAIR_CHILD_LABEL_FIRST = 20;
// Equipment visibility flags that show slots 7 and 8; item types whose slots are headgear.
constexpr uint32_t HAIR_VISIBLE_SLOT_7 = 0x20;
constexpr uint32_t HAIR_VISIBLE_SLOT_8 = 0x80;
// The preview empties the slots of these types while the headgear option is off. The types are
// mapped to slots at run time by ItemCliItemTypeGetEquipSlot.
constexpr uint32_t s_hairHeadgearTypes[] = {45, 16};

constexpr uint32_t HAIR_NOTIFY_CLICKED = CTL_BTN_NOTIFY_CLICKED; // 6
constexpr uint32_t HAIR_NOTIFY_CONFIRMED = DLG_MSG_NOTIFY_BTN6;  // 11
static_assert(HAIR_NOTIFY_CLICKED == 6 && HAIR_NOTIFY_CONFIRMED == 11);
static_assert(CTL_SLIDER_NOTIFY_CHANGED == 7 && CTL_SLIDER_NOTIFY_RELEASED == 8);

// Private messages: an icon's click to its strip; the tests' reads.
constexpr uint32_t HAIR_PICKER_MSG_ICON_CHOSEN = 0x7FFFFF20; // the index as a word
constexpr uint32_t HAIR_MSG_TEST_ICON = 0x7FFFFF21;          // index as a word; result FrameId
constexpr uint32_t HAIR_MSG_TEST_ICON_COUNT = 0x7FFFFF22;    // result uint32_t
constexpr uint32_t HAIR_MSG_TEST_FADE = 0x7FFFFF23;          // result float

// Replacement random source set by the tests; null means OnRandom uses RandomGet.
uint32_t (*s_hairRandom)() = nullptr;

// Many messages here carry a plain integer in the pointer parameter itself. The result is a value
// in disguise and must not be dereferenced; IHairParamWord turns it back.
const void* IHairWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

// Inverse of IHairWord. It keeps the low 32 bits, and a null parameter reads as 0, so a message
// sent without data means index or flag 0.
uint32_t IHairParamWord(const void* param) {
    return uint32_t(reinterpret_cast<uintptr_t>(param));
}

// Splits the color into bytes from the top down: 0xFFF0D050 becomes FF, F0, D0, 50, with alpha
// first.
void IHairDollBackground(FrameId doll, uint32_t argb, uint32_t immediate) {
    const GmDollBackgroundMsg msg = {uint8_t(argb >> 24), uint8_t(argb >> 16), uint8_t(argb >> 8),
                                     uint8_t(argb), immediate};
    FrameSendMessage(doll, DOLL_MSG_SET_BACKGROUND, &msg, nullptr);
}

void IHairDollView(FrameId doll) {
    const GmDollViewMsg view = {HAIR_DOLL_VIEW, 1};
    FrameSendMessage(doll, DOLL_MSG_SET_VIEW, &view, nullptr);
}

// The message takes the address of the float, unlike the word messages, which carry the value in
// the pointer.
void IHairDollOpacity(FrameId doll, float opacity) {
    FrameSendMessage(doll, DOLL_MSG_SET_OPACITY, &opacity, nullptr);
}

// The own character's appearance word; 0 (and a log line) when there is none.
uint32_t IHairCurrentAppearance() {
    CharCliLookSummary look = {};
    if (!CharCliGetLookSummary(&look)) {
        LogMsg(LOG_ERROR, "GmHairStyle: the own character has no appearance");
        return 0;
    }
    return look.appearance;
}

// The one-second fade-in on one-shot ticks shared by the preview and the strips: the
// opacity of the tick, and whether to arm the next.
struct HairFade {
    float clock = -1; // negative: no fade
    void Start() { clock = 0; }
    bool Running() const { return clock >= 0; }
    // Only valid while Running(). The opacity is taken before the clock is reset, so the last
    // tick, whose clock has reached the full time, returns exactly 1.0 and clears again. Resetting
    // first would hand out a negative opacity.
    float Tick(bool* again) {
        clock += GM_HAIR_FADE_TICK;
        const float opacity = std::min(clock / GM_HAIR_FADE_SECONDS, 1.0f);
        *again = clock < GM_HAIR_FADE_SECONDS;
        if (!*again)
            clock = -1;
        return opacity;
    }
};

// ---- Icon ----

class CHairIcon final : public UiCtlInstance {
public:
    // Handles messages for the icon class before any instance method. The class query names
    // GmDollProc as the base, which is why the doll messages below can be sent to the icon's own
    // frame. Selection is ignored until hdr.param holds an instance, because Select works on its
    // members.
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmDollProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        if (hdr.msgId != GM_HAIR_ICON_MSG_SELECT || !hdr.param || !*hdr.param)
            return false;
        static_cast<CHairIcon*>(Ptr(hdr))->Select(IHairParamWord(param) != 0);
        (void)result;
        *answer = 1;
        return true;
    }
    void OnCreate(const void* param) override {
        // The parameter is a pointer to the creator's pointer: Rebuild passes the address of a
        // local FrameId. Only the id is copied, so the local may go out of scope after creation.
        auto picker = param ? *static_cast<const FrameId* const*>(param) : nullptr;
        ASSERT_MSG(picker, "msg.createParam");
        m_picker = *picker;
        IHairDollBackground(m_frameId, HAIR_COLOR_ICON, 1);
        const GmDollStyleMsg style = {0, 0, GM_DOLL_VIEW_NONE, 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_STYLE, &style, nullptr);
    }
    void OnPaintDone(const void* param) override {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The border is added only for a selected icon, and only when the finished paint includes
        // the layer of bit 0.
        if (!done || !m_selected || !(done->layers & 1))
            return;
        const Rect2f& f = done->frame;
        // Grows the border by 4 on each side, so an 84 wide icon spanning 0 to 84 gets a border
        // from -4 to 88.
        const float g = HAIR_ICON_SELECTION_GROW;
        UiCtlContentAddBorder(m_frameId, {f.x0 - g, f.y0 - g, f.x1 + g, f.y1 + g},
                              HAIR_ICON_SELECTION_ART, {32, 32}, 7, 0, 0, nullptr);
    }
    // The child code is the choice's index, because Rebuild adds the icons with their loop counter
    // as code. The click does not select anything here: the strip tells the dialog, whose Set
    // sends the selection back down to the strip and on to this icon.
    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse && mouse->button == 0)
            FrameSendMessage(m_picker, HAIR_PICKER_MSG_ICON_CHOSEN,
                             IHairWord(uint32_t(FrameGetChildCode(m_frameId))), nullptr);
    }
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        if (measure && measure->desired)
            *measure->desired = {HAIR_ICON_SIDE, HAIR_ICON_SIDE};
    }

private:
    // Changes the background and clears the frame's content, so that the border drawn in
    // OnPaintDone follows the new state. A repeated state returns early and causes no repaint.
    void Select(bool selected) {
        if (selected == m_selected)
            return;
        m_selected = selected;
        IHairDollBackground(m_frameId, selected ? HAIR_COLOR_ICON_SELECTED : HAIR_COLOR_ICON, 1);
        FrameContentClear(m_frameId);
    }

    FrameId m_picker = 0;
    bool m_selected = false;
};

// ---- Strip ----

// One row from the left, top-aligned.
void IHairRowLayout(TArray<FrameId>* items, const FrameResizedMsg* msg) {
    float x = 0;
    for (FrameId item : *items) {
        FrameSetRect(item, {x, msg->clientHeight - HAIR_ICON_SIDE},
                     {HAIR_ICON_SIDE, HAIR_ICON_SIDE});
        x += HAIR_ICON_SIDE;
    }
}

// Measure callback that goes with IHairRowLayout; both must use the same icon size or the
// scrollable width would not match the row. Five icons ask for 420 by 84, and an empty list for a
// width of 0.
void IHairRowMeasure(TArray<FrameId>* items, const FrameMeasureMsg* msg) {
    if (msg->desired)
        *msg->desired = {HAIR_ICON_SIDE * float(items->Count()), HAIR_ICON_SIDE};
}

// A scrolling row of doll icons, one per value of a single appearance part. The dialog sends the
// part, then the highest value, then the base word, and finally the selection. The strip reports
// clicks but leaves it to the dialog to decide what is selected.
class CHairPicker final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        // The comparison lets every id from SET_BASE upward through to the switch, including the
        // private ones near the top of the range. A new strip message with a lower id would never
        // reach its case.
        if (hdr.msgId < GM_HAIR_PICKER_MSG_SET_BASE || !hdr.param || !*hdr.param)
            return false;
        auto picker = static_cast<CHairPicker*>(Ptr(hdr));
        const uint32_t word = IHairParamWord(param);
        switch (hdr.msgId) {
        case GM_HAIR_PICKER_MSG_SET_BASE:
            picker->m_base = word;
            picker->Refresh();
            break;
        case GM_HAIR_PICKER_MSG_SELECT:
            picker->Select(word);
            break;
        case GM_HAIR_PICKER_MSG_SET_HIGHEST:
            picker->Rebuild(word);
            break;
        // Only stores the field. The icons change with the next Refresh, so the part has to arrive
        // before the base word, as it does in Build.
        case GM_HAIR_PICKER_MSG_SET_PART:
            picker->m_part = word;
            break;
        // Refreshes before scrolling, so the icons fade in again from zero.
        case GM_HAIR_PICKER_MSG_SCROLL:
            picker->Refresh();
            picker->ScrollToSelection();
            break;
        case HAIR_PICKER_MSG_ICON_CHOSEN:
            // Equality is allowed because m_iconCount holds the highest index, not the number of
            // icons.
            ASSERT_MSG(word <= picker->m_iconCount, "index <= m_iconCount");
            // Passes the index on unchanged as the notification's data, where the dialog's
            // OnNotify reads it as a word.
            FrameNotifyParent(picker->m_frameId, GM_HAIR_PICKER_NOTIFY_CHOSEN, param, nullptr);
            break;
        case HAIR_MSG_TEST_ICON:
            *static_cast<FrameId*>(result) = picker->Icon(word);
            break;
        case HAIR_MSG_TEST_ICON_COUNT:
            *static_cast<uint32_t*>(result) = picker->Icons();
            break;
        case HAIR_MSG_TEST_FADE:
            *static_cast<float*>(result) = picker->m_fade.clock;
            break;
        default:
            return false;
        }
        *answer = 1;
        return true;
    }
    void OnCreate(const void*) override {
        // The view does the scrolling and its page holds the icons. The page frame can be fetched
        // only after CtlViewCreatePage made it, and the two callbacks must be in place before
        // icons are added.
        m_view = FrameCreate(m_frameId, HAIR_STYLE_ICONS_VIEW, 0, UiCtlViewProc, nullptr, u"Icons");
        CtlViewCreatePage(m_view, 0, CtlFrameListProc, nullptr);
        m_page = CtlViewGetPageFrame(m_view);
        FrameSendMessage(m_page, CTL_FRAMELIST_MSG_SET_LAYOUT_FUNC,
                         reinterpret_cast<const void*>(&IHairRowLayout), nullptr);
        FrameSendMessage(m_page, CTL_FRAMELIST_MSG_SET_MEASURE_FUNC,
                         reinterpret_cast<const void*>(&IHairRowMeasure), nullptr);
        FrameApplyForm(m_frameId, u"GmView-StylistOptions");
    }
    // Keeps the view filling the whole strip; the page inside it takes its width from
    // IHairRowMeasure.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        if (resized)
            FrameSetRect(m_view, {0, 0}, {resized->clientWidth, resized->clientHeight});
    }
    void OnTimer(const void* param) override {
        auto timer = static_cast<const FrameTimerMsg*>(param);
        // A tick that arrives when no fade runs is dropped, since Tick would otherwise start
        // counting from the idle value.
        if (!timer || timer->code != HAIR_FADE_TIMER || !m_fade.Running())
            return;
        bool again = false;
        const float opacity = m_fade.Tick(&again);
        // One clock drives all icons, so they stay at the same opacity. The timer is one-shot and
        // is armed again below until Tick reports the end.
        for (uint32_t i = 0; i < Icons(); ++i)
            IHairDollOpacity(Icon(i), opacity);
        if (again)
            FrameSetTimer(m_frameId, HAIR_FADE_TIMER, GM_HAIR_FADE_TICK);
    }

private:
    // Number of icons. m_built is needed because a highest index of 0 still means one icon, while
    // a strip that was never built has none. A highest index of 4 gives 5.
    uint32_t Icons() const { return m_built ? m_iconCount + 1 : 0; }
    // Returns 0 for an index past the end, including the initial selection ~0, so callers can test
    // the frame and skip the send.
    FrameId Icon(uint32_t index) const {
        return index < Icons() ? CtlFrameListGetItemFrameId(m_page, int32_t(index)) : 0;
    }
    // There is deliberately no shortcut for an unchanged index. After Rebuild the new icons are
    // all unselected while m_selected still holds the old index, and selecting it again is what
    // marks the new icon.
    void Select(uint32_t index) {
        if (FrameId old = Icon(m_selected))
            FrameSendMessage(old, GM_HAIR_ICON_MSG_SELECT, IHairWord(0), nullptr);
        m_selected = index;
        if (FrameId now = Icon(index))
            FrameSendMessage(now, GM_HAIR_ICON_MSG_SELECT, IHairWord(1), nullptr);
    }
    // Replaces the icons when the highest index changes. An equal value keeps the existing ones
    // with their selection. New icons have no appearance yet, so a base word has to follow, as in
    // SendHighest.
    void Rebuild(uint32_t highest) {
        if (m_built && highest == m_iconCount)
            return;
        FrameSendMessage(m_page, CTL_FRAMELIST_MSG_CLEAR, nullptr, nullptr);
        m_iconCount = highest;
        m_built = true;
        // Local copy whose address serves as the create parameter; each icon reads the id through
        // it in OnCreate.
        const FrameId picker = m_frameId;
        for (uint32_t i = 0; i <= highest; ++i)
            CtlFrameListAddItem(m_page, HAIR_STYLE_ICON, int32_t(i), GmHairStyleIconProc, &picker);
    }
    // Every icon shows the base word with this strip's part set to its index, then all
    // fade in together.
    void Refresh() {
        for (uint32_t c = 0; c < Icons(); ++c) {
            uint32_t word = GmHairStyleSetPart(m_base, m_part, c);
            // Hair color words go through an extra remap before they are shown; the icon's index,
            // and so the value reported on a click, stays the same.
            if (m_part == CHAR_APPEARANCE_HAIR_COLOR)
                word = GmHairStyleRemapHair(word);
            const FrameId icon = Icon(c);
            FrameSendMessage(icon, DOLL_MSG_SET_APPEARANCE, IHairWord(word), nullptr);
            IHairDollView(icon);
            // Hides the icon until the first tick, so the new look does not flash at full opacity
            // before the fade.
            IHairDollOpacity(icon, 0);
        }
        m_fade.Start();
        FrameSetTimer(m_frameId, HAIR_FADE_TIMER, GM_HAIR_FADE_TICK);
    }
    // Scrolls so that the selected icon is at the left edge: index 3 gives an offset of 252.
    // Nothing happens while the selection is past the icons, as with the initial ~0.
    void ScrollToSelection() {
        if (m_selected >= Icons())
            return;
        FrameSendMessage(m_view, CTL_VIEW_MSG_SET_SCROLL_X,
                         IHairWord(uintptr_t(float(m_selected) * HAIR_ICON_SIDE)), nullptr);
    }

    FrameId m_view = 0;
    FrameId m_page = 0;
    // Appearance word all icons start from; Refresh replaces one part of it per icon.
    uint32_t m_base = 0;
    uint32_t m_part = 0;
    uint32_t m_iconCount = 0; // the highest index
    bool m_built = false;
    // Index last selected, ~0 before the first selection. It survives Rebuild and may then be past
    // the new end, which Icon and ScrollToSelection check.
    uint32_t m_selected = ~0u;
    HairFade m_fade;
};

// ---- Preview ----

class CHairPreview final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer) {
        if (hdr.msgId == FRAME_MSG_CLASS_QUERY) {
            auto query = static_cast<const FrameClassQuery*>(param);
            *query->baseProc = GmDollProc;
            *query->baseCreateParam = nullptr;
            return false;
        }
        if (!hdr.param || !*hdr.param)
            return false;
        auto preview = static_cast<CHairPreview*>(Ptr(hdr));
        const uint32_t word = IHairParamWord(param);
        switch (hdr.msgId) {
        case GM_HAIR_PREVIEW_MSG_FACE:
            preview->m_face = word;
            break;
        case GM_HAIR_PREVIEW_MSG_SEX_CHANGE:
            preview->m_sexChange = word != 0;
            break;
        case GM_HAIR_PREVIEW_MSG_HAIR_COLOR:
            preview->m_hairColor = word;
            break;
        case GM_HAIR_PREVIEW_MSG_HAIR_STYLE:
            preview->m_hairStyle = word;
            break;
        case GM_HAIR_PREVIEW_MSG_SCALE:
            preview->m_scale = word;
            break;
        case GM_HAIR_PREVIEW_MSG_SKIN_COLOR:
            preview->m_skinColor = word;
            break;
        case GM_HAIR_PREVIEW_MSG_HEADGEAR:
            preview->m_headgear = word != 0;
            break;
        // Equipment changes redraw the doll but return false, so the message is not marked as
        // answered and the handling can go on.
        case UI_MSG_ITEM_EQUIP:
        case UI_MSG_ITEM_UNEQUIP:
            preview->Refresh(false);
            return false;
        case HAIR_MSG_TEST_FADE:
            *static_cast<float*>(result) = preview->m_fade.clock;
            break;
        default:
            return false;
        }
        // Reading the fade clock must not restart the fade, so the test message skips Refresh. A
        // scale change asks for a refresh without fade, since dragging the slider sends many of
        // them in a row.
        if (hdr.msgId != HAIR_MSG_TEST_FADE)
            preview->Refresh(hdr.msgId == GM_HAIR_PREVIEW_MSG_SCALE);
        *answer = 1;
        return true;
    }
    void OnCreate(const void*) override {
        FrameSubscribe(m_frameId, UI_MSG_ITEM_EQUIP);
        FrameSubscribe(m_frameId, UI_MSG_ITEM_UNEQUIP);
        // Read once at creation. Later refreshes apply the options to this word and not to the
        // character's appearance at that moment.
        m_current = IHairCurrentAppearance();
        FrameSendMessage(m_frameId, DOLL_MSG_SET_APPEARANCE, IHairWord(m_current), nullptr);
        IHairDollBackground(m_frameId, HAIR_COLOR_PREVIEW, 1);
        const GmDollStyleMsg style = {1, 1, GM_DOLL_VIEW_NONE, 0};
        FrameSendMessage(m_frameId, DOLL_MSG_SET_STYLE, &style, nullptr);
        IHairDollView(m_frameId);
        FrameSetMouseInputMask(m_frameId, HAIR_PREVIEW_MOUSE, 0);
    }
    void OnTimer(const void* param) override {
        auto timer = static_cast<const FrameTimerMsg*>(param);
        if (!timer || timer->code != HAIR_FADE_TIMER || !m_fade.Running())
            return;
        bool again = false;
        IHairDollOpacity(m_frameId, m_fade.Tick(&again));
        if (again)
            FrameSetTimer(m_frameId, HAIR_FADE_TIMER, GM_HAIR_FADE_TICK);
    }

private:
    // Rebuilds the doll in a fixed order: worn equipment, then headgear removal, then the composed
    // appearance. A fade from zero follows unless only the scale changed.
    void Refresh(bool scaleOnly) {
        if (const uint32_t inventory = ItemCliGetPlayerInventoryId()) {
            const uint32_t visible = CharCliGetEquipVisibility();
            for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
                // Slots 7 and 8 depend on the player's visibility flags. With its flag clear a
                // slot is skipped and gets no message at all. The other slots are sent on each
                // refresh, with item 0 when the item is not to be shown.
                if ((slot == 7 && !(visible & HAIR_VISIBLE_SLOT_7)) ||
                    (slot == 8 && !(visible & HAIR_VISIBLE_SLOT_8)))
                    continue;
                bool shown = false;
                const uint32_t item = ItemCliInventoryGetEquipped(inventory, slot, &shown);
                const GmDollSlotMsg msg = {slot, shown ? item : 0, 0, 0};
                FrameSendMessage(m_frameId, DOLL_MSG_SET_SLOT, &msg, nullptr);
            }
        }
        // Has to run after the equipment loop, which may just have filled these slots. A type
        // whose slot lies outside the doll's range is skipped.
        if (!m_headgear) {
            for (uint32_t type : s_hairHeadgearTypes) {
                const uint32_t slot = ItemCliItemTypeGetEquipSlot(type);
                if (slot >= GM_DOLL_SLOTS)
                    continue;
                const GmDollSlotMsg msg = {slot, 0, 0, 0};
                FrameSendMessage(m_frameId, DOLL_MSG_SET_SLOT, &msg, nullptr);
            }
        }
        const uint32_t word = GmHairStyleCompose(m_current, m_hairStyle, m_hairColor, m_skinColor,
                                                 m_face, m_scale, m_sexChange);
        FrameSendMessage(m_frameId, DOLL_MSG_SET_APPEARANCE, IHairWord(word), nullptr);
        if (scaleOnly)
            return;
        IHairDollOpacity(m_frameId, 0);
        m_fade.Start();
        FrameSetTimer(m_frameId, HAIR_FADE_TIMER, GM_HAIR_FADE_TICK);
    }

    uint32_t m_current = 0;
    // Each is ~0 until the dialog sends a value. They go to GmHairStyleCompose as they are.
    uint32_t m_face = ~0u, m_hairColor = ~0u, m_hairStyle = ~0u, m_skinColor = ~0u;
    uint32_t m_scale = ~0u;
    bool m_sexChange = false;
    // Starts false, so headgear stays hidden until the dialog's checkbox is ticked.
    bool m_headgear = false;
    HairFade m_fade;
};

// ---- Dialog ----

// The parts in the order the dialog keeps them.
enum HairPart : uint32_t { HAIR_FACE, HAIR_COLOR, HAIR_STYLE, HAIR_SKIN, HAIR_SCALE, HAIR_PARTS };
// Ties a part to its appearance field, to the child that edits it and to the message that shows it
// on the preview. Set and OnNotify work from this table instead of one branch per part.
struct HairPartRow {
    uint32_t field; // appearance field
    int32_t strip;  // child, or the slider
    uint32_t previewMsg;
};
// Indexed by HairPart, so the rows must keep the enum's order. The scale is last: loops that stop
// before HAIR_SCALE visit just the four strips, and the slider is handled apart.
constexpr HairPartRow s_hairParts[HAIR_PARTS] = {
    {CHAR_APPEARANCE_FACE, GM_HAIR_CHILD_PICK_FACE, GM_HAIR_PREVIEW_MSG_FACE},
    {CHAR_APPEARANCE_HAIR_COLOR, GM_HAIR_CHILD_PICK_HAIR_COLOR, GM_HAIR_PREVIEW_MSG_HAIR_COLOR},
    {CHAR_APPEARANCE_HAIR, GM_HAIR_CHILD_PICK_HAIR_STYLE, GM_HAIR_PREVIEW_MSG_HAIR_STYLE},
    {CHAR_APPEARANCE_SKIN_COLOR, GM_HAIR_CHILD_PICK_SKIN_COLOR, GM_HAIR_PREVIEW_MSG_SKIN_COLOR},
    {CHAR_APPEARANCE_HEIGHT, GM_HAIR_CHILD_SIZE, GM_HAIR_PREVIEW_MSG_SCALE},
};

// Owns the choices and keeps the children in step. A strip, the slider or Random leads to Set,
// which stores the value, updates the preview and the control, and recomputes cost and Apply.
// Apply opens a question box, and only its confirmation sends the composed appearance to the
// server.
class CHairStyle final : public UiCtlInstance {
public:
    void OnCreate(const void*) override;
    void OnNotify(const void* param) override;

private:
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }
    // Sex the character would have after the change: the stored bit, flipped when the checkbox is
    // on. A stored 1 with the change on gives 0.
    uint32_t Sex() const {
        return CharCliAppearanceDecode(CHAR_APPEARANCE_SEX, m_current) ^ (m_sexChange ? 1 : 0);
    }
    uint32_t Profession() const {
        return CharCliAppearanceDecode(CHAR_APPEARANCE_PROFESSION, m_current);
    }
    // The character's value in the units of m_chosen. The height field is converted to the
    // slider's scale, so that UpdateCost can compare the two directly.
    uint32_t CurrentValue(uint32_t part) const {
        const uint32_t value = CharCliAppearanceDecode(s_hairParts[part].field, m_current);
        return part == HAIR_SCALE ? GmHairStyleHeightToScale(value) : value;
    }
    uint32_t Highest(uint32_t part) const {
        // Listed in the order of HairPart, since the part is used as the index.
        const uint32_t highest[HAIR_PARTS] = {m_highest.face, m_highest.hairColor,
                                              m_highest.hairStyle, m_highest.skinColor,
                                              m_highest.scale};
        return highest[part];
    }
    void Build();
    void ComputeHighest();
    void SendHighest(uint32_t baseWord);
    void Set(uint32_t part, uint32_t value);
    void UpdateCost();
    void OnRandom();
    void OnSexChange();
    void OnApply();
    void OnConfirmed();

    // Appearance at the time the dialog opened. It is not updated by choices, so it stays the
    // reference for what counts as a change.
    uint32_t m_current = 0;
    // Chosen value per HairPart, ~0 before the first Set. It needs one initializer per part, since
    // a missing one would start at 0.
    uint32_t m_chosen[HAIR_PARTS] = {~0u, ~0u, ~0u, ~0u, ~0u};
    // Whether to swap the sex relative to m_current, not the resulting sex itself.
    bool m_sexChange = false;
    GmHairStyleHighest m_highest = {};
};

// Creates all children without values. It has to run before anything that uses Child, and the form
// is applied at the end, when the named children exist.
void CHairStyle::Build() {
    const FrameId id = m_frameId;
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t style, text;
    } buttons[] = {
        {GM_HAIR_CHILD_GENDER, u"CheckboxGender", HAIR_STYLE_CHECK, HAIR_TEXT_GENDER},
        {GM_HAIR_CHILD_HELM, u"CheckboxHelm", HAIR_STYLE_CHECK, HAIR_TEXT_HELM},
        {GM_HAIR_CHILD_APPLY, u"Apply", HAIR_STYLE_BUTTON, HAIR_TEXT_APPLY},
        {GM_HAIR_CHILD_CANCEL, u"Cancel", HAIR_STYLE_BUTTON, HAIR_TEXT_CANCEL},
        {GM_HAIR_CHILD_RANDOM, u"Random", HAIR_STYLE_BUTTON, HAIR_TEXT_RANDOM},
    };
    for (const auto& b : buttons)
        if (FrameId button = FrameCreate(id, b.style, b.code, UiCtlBtnProc, nullptr, b.name))
            CtlBtnSetCodedText(button, TextEncodeId(b.text));
    FrameCreate(id, HAIR_STYLE_PREVIEW, GM_HAIR_CHILD_PREVIEW, GmHairStylePreviewProc, nullptr,
                u"Preview");
    const struct {
        const char16_t* name;
        uint32_t text;
    } labels[] = {{u"FaceLabel", HAIR_TEXT_FACE_LABEL},
                  {u"StyleLabel", HAIR_TEXT_STYLE_LABEL},
                  {u"ColorLabel", HAIR_TEXT_COLOR_LABEL},
                  {u"ScaleLabel", HAIR_TEXT_SCALE_LABEL},
                  {u"SkinColorLabel", HAIR_TEXT_SKIN_LABEL}};
    // Five labels take the codes 20 to 24, so codes given to other children must stay out of that
    // range.
    int32_t code = HAIR_CHILD_LABEL_FIRST;
    for (const auto& label : labels) {
        CodedString text = TextEncodeId(label.text);
        FrameCreate(id, 0, code++, CtlTextProc, &text, label.name);
    }
    const uint32_t style = AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_STYLE);
    const uint32_t sex = AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_SEX);
    if (FrameId info =
            FrameCreate(id, 0, GM_HAIR_CHILD_INFO, CtlTextMlProc, nullptr, u"InfoText")) {
        // Declared outside the conditional so the encoded text it receives is still alive when the
        // message is sent.
        TextWordArray words;
        const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, style),
                                    TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST + 1, sex),
                                    TEXT_PARAM_END};
        const char16_t* coded = style || sex
                                    ? TextEncodeIdParamsTo(&words, HAIR_TEXT_CREDITS, params)
                                    : TextEncodeId(HAIR_TEXT_NO_CREDITS);
        FrameSendMessage(info, CTL_TEXTML_MSG_SET_CODED_TEXT, coded, nullptr);
    }
    if (FrameId cost =
            FrameCreate(id, 0, GM_HAIR_CHILD_COST, CtlTextMlProc, nullptr, u"CostText")) {
        FrameSendMessage(cost, CTL_TEXTML_MSG_SET_CODED_TEXT, TextEncodeId(HAIR_TEXT_COST),
                         nullptr);
        // Hidden until UpdateCost finds a difference from the current look.
        FrameShow(cost, 0);
    }
    const struct {
        int32_t code;
        const char16_t* name;
        uint32_t part;
    } strips[] = {{GM_HAIR_CHILD_PICK_HAIR_STYLE, u"HairStylePicker", CHAR_APPEARANCE_HAIR},
                  {GM_HAIR_CHILD_PICK_HAIR_COLOR, u"HairColorPicker", CHAR_APPEARANCE_HAIR_COLOR},
                  {GM_HAIR_CHILD_PICK_FACE, u"FacePicker", CHAR_APPEARANCE_FACE},
                  {GM_HAIR_CHILD_PICK_SKIN_COLOR, u"SkinColorPicker", CHAR_APPEARANCE_SKIN_COLOR}};
    for (const auto& strip : strips)
        if (FrameId picker =
                FrameCreate(id, 0, strip.code, GmHairStylePickerProc, nullptr, strip.name))
            FrameSendMessage(picker, GM_HAIR_PICKER_MSG_SET_PART, IHairWord(strip.part), nullptr);
    const CtlRangeMsg range = {0, int32_t(GM_HAIR_STYLE_SCALE_MAX)};
    FrameCreate(id, 0, GM_HAIR_CHILD_SIZE, UiCtlSliderProc, &range, u"SizeSlider");
    FrameApplyForm(id, u"GmView-Hair");
}

// Depends on Sex(), so it must run again after each change of m_sexChange. A failure is logged and
// the dialog carries on.
void CHairStyle::ComputeHighest() {
    if (!GmHairStyleGetHighest(Profession(), Sex(), &m_highest))
        LogMsg(LOG_ERROR, "GmHairStyle: appearance %08x has profession %u, which has no choices",
               m_current, Profession());
}

// The highest index goes first because it may replace the icons; the base word then gives the new
// ones their look. The scale has no strip and is left out.
void CHairStyle::SendHighest(uint32_t baseWord) {
    for (uint32_t part = 0; part < HAIR_SCALE; ++part) {
        const FrameId strip = Child(s_hairParts[part].strip);
        FrameSendMessage(strip, GM_HAIR_PICKER_MSG_SET_HIGHEST, IHairWord(Highest(part)), nullptr);
        FrameSendMessage(strip, GM_HAIR_PICKER_MSG_SET_BASE, IHairWord(baseWord), nullptr);
    }
}

void CHairStyle::OnCreate(const void*) {
    Build();
    m_current = IHairCurrentAppearance();
    m_sexChange = false;
    FrameSendMessage(Child(GM_HAIR_CHILD_GENDER), CTL_BTN_MSG_SET_CHECK, IHairWord(0), nullptr);
    FrameSendMessage(Child(GM_HAIR_CHILD_PREVIEW), GM_HAIR_PREVIEW_MSG_SEX_CHANGE, IHairWord(0),
                     nullptr);
    ComputeHighest();
    SendHighest(m_current);
    // A value from the server beyond the tables shows as the highest choice.
    for (uint32_t part = 0; part < HAIR_PARTS; ++part)
        m_chosen[part] = ~0u;
    // Example: a stored value 12 with a highest choice of 9 is passed as 9, and UpdateCost then
    // counts it as a change. The reset to ~0 just before keeps Set from skipping the scale as
    // unchanged.
    for (uint32_t part = 0; part < HAIR_PARTS; ++part)
        Set(part, std::min(CurrentValue(part), Highest(part)));
    UpdateCost();
    // Comes after the Set calls, because the strips scroll to the selection those have sent.
    for (uint32_t part = 0; part < HAIR_SCALE; ++part)
        FrameSendMessage(Child(s_hairParts[part].strip), GM_HAIR_PICKER_MSG_SCROLL, nullptr,
                         nullptr);
}

void CHairStyle::Set(uint32_t part, uint32_t value) {
    value = GmHairStyleWrap(value, Highest(part));
    // A slider that reports the same value on change and on release is handled once. The strips
    // get no such shortcut, since rebuilt icons need the selection again even when the value is
    // the same.
    if (part == HAIR_SCALE && value == m_chosen[part])
        return;
    m_chosen[part] = value;
    FrameSendMessage(Child(GM_HAIR_CHILD_PREVIEW), s_hairParts[part].previewMsg, IHairWord(value),
                     nullptr);
    const FrameId strip = Child(s_hairParts[part].strip);
    if (part == HAIR_SCALE)
        FrameSendMessage(strip, CTL_SLIDER_MSG_SET_VALUE, IHairWord(value), nullptr);
    else
        FrameSendMessage(strip, GM_HAIR_PICKER_MSG_SELECT, IHairWord(value), nullptr);
    UpdateCost();
}

// Compares every part with the character's present value, so going back to the original choices
// hides the cost and disables Apply again.
void CHairStyle::UpdateCost() {
    bool changed = m_sexChange;
    for (uint32_t part = 0; part < HAIR_PARTS; ++part)
        changed = changed || m_chosen[part] != CurrentValue(part);
    const FrameId cost = Child(GM_HAIR_CHILD_COST);
    FrameShow(cost, changed);
    if (changed) {
        // The sex-change text is also used for a plain style change when no style credit is left
        // but a sex-change one is: style 0 and sex 2 selects HAIR_TEXT_COST_SEX.
        const bool sexCredit =
            m_sexChange || (!AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_STYLE) &&
                            AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_SEX));
        FrameSendMessage(cost, CTL_TEXTML_MSG_SET_CODED_TEXT,
                         TextEncodeId(sexCredit ? HAIR_TEXT_COST_SEX : HAIR_TEXT_COST), nullptr);
    }
    FrameEnable(Child(GM_HAIR_CHILD_APPLY), changed);
}

// Draws a new value for each strip; size and sex stay as chosen.
void CHairStyle::OnRandom() {
    const uint32_t profession = Profession(), sex = Sex();
    const uint32_t parts[] = {HAIR_FACE, HAIR_COLOR, HAIR_STYLE, HAIR_SKIN};
    for (uint32_t part : parts) {
        const uint32_t r = s_hairRandom ? s_hairRandom() : RandomGet();
        const uint32_t sum = GmHairStyleChoiceSum(s_hairParts[part].field, profession, sex);
        // With r = 17 and a sum of 5 the value is 2, which Set then wraps to the part's highest
        // choice. A sum of 0 selects 0 and avoids a division by zero.
        Set(part, sum ? r % sum : 0);
    }
}

// The allowed choices depend on the sex, so the order matters: store the flag, recompute the
// limits, rebuild the strips, then fit the choices into the new limits.
void CHairStyle::OnSexChange() {
    uintptr_t checked = 0;
    FrameSendMessage(Child(GM_HAIR_CHILD_GENDER), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
    m_sexChange = checked != 0;
    FrameSendMessage(Child(GM_HAIR_CHILD_PREVIEW), GM_HAIR_PREVIEW_MSG_SEX_CHANGE,
                     IHairWord(m_sexChange ? 1 : 0), nullptr);
    ComputeHighest();
    // Exclusive or with the encoded sex bit flips it; with the checkbox off the word stays
    // m_current.
    SendHighest(m_current ^ CharCliAppearanceEncode(CHAR_APPEARANCE_SEX, m_sexChange ? 1 : 0));
    // A choice beyond the new limit moves to the last one: 7 with a highest of 5 becomes 5. Each
    // strip also gets its selection again, which newly built icons need.
    for (uint32_t part = 0; part < HAIR_PARTS; ++part)
        Set(part, std::min(m_chosen[part], Highest(part)));
    // Replaces the base word sent above with a composed one that uses the character's own values
    // and the fixed scale 8. The part arguments are all plain integers in the order style, color,
    // skin, face, scale, so swapping two would still compile.
    const uint32_t base = GmHairStyleCompose(
        m_current, CurrentValue(HAIR_STYLE), CurrentValue(HAIR_COLOR), CurrentValue(HAIR_SKIN),
        CurrentValue(HAIR_FACE), HAIR_SCALE_NEUTRAL, m_sexChange);
    for (uint32_t part = 0; part < HAIR_SCALE; ++part)
        FrameSendMessage(Child(s_hairParts[part].strip), GM_HAIR_PICKER_MSG_SET_BASE,
                         IHairWord(base), nullptr);
    UpdateCost();
}

void CHairStyle::OnApply() {
    // Pressing Apply again replaces the box, so there is never more than one under this code.
    if (FrameId old = Child(GM_HAIR_CHILD_MSG_BOX))
        FrameDestroy(old);
    // Selects the credit to spend: 0 for style, 1 for sex change, also when no style credit is
    // left. The same offset is added to the feature id and to the question's text id, so both
    // pairs must stay consecutive.
    const uint32_t c = m_sexChange || !AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_STYLE) ? 1 : 0;
    const bool allowed =
        MissionCliIsGameMaster() || AccountCliGetFeatureAvailable(GM_HAIR_FEATURE_STYLE + c);
    const char16_t* coded = TextEncodeId(allowed ? HAIR_TEXT_ASK + c : HAIR_TEXT_NO_CREDIT);
    const FrameId box = FrameCreate(m_frameId, allowed ? HAIR_STYLE_BOX_ASK : HAIR_STYLE_BOX_INFO,
                                    GM_HAIR_CHILD_MSG_BOX, UiCtlDlgFrameProc, &coded, nullptr);
    if (!box)
        return;
    FrameAddClass(box, UiCtlDlgProc, uint32_t(0));
    if (allowed) {
        // Yes sits on button 6 because that button's notification is the one OnNotify takes as
        // confirmation. The information box sets only button 5, so closing it sends nothing to the
        // server.
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(HAIR_TEXT_YES), nullptr);
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(HAIR_TEXT_NO), nullptr);
    } else {
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(HAIR_TEXT_OK), nullptr);
    }
}

// Sends the complete appearance word, not just the changed parts. Destroying the own frame comes
// last, and no member may be used after it.
void CHairStyle::OnConfirmed() {
    CharCliSendChangeAppearance(GmHairStyleCompose(
        m_current, m_chosen[HAIR_STYLE], m_chosen[HAIR_COLOR], m_chosen[HAIR_SKIN],
        m_chosen[HAIR_FACE], m_chosen[HAIR_SCALE], m_sexChange));
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(HAIR_SOUND_APPLIED, path);
    UiSoundPlay(path, true);
    FrameDestroy(m_frameId);
}

void CHairStyle::OnNotify(const void* param) {
    if (!param)
        return;
    const auto& note = *static_cast<const FrameNotifyMsg*>(param);
    // Data of the notification as a word: the index from a strip or the position from the slider.
    // The button cases do not use it.
    const uint32_t value = IHairParamWord(note.data);
    switch (note.childCode) {
    case GM_HAIR_CHILD_APPLY:
        if (note.notifyId == HAIR_NOTIFY_CLICKED)
            OnApply();
        break;
    case GM_HAIR_CHILD_CANCEL:
        if (note.notifyId == HAIR_NOTIFY_CLICKED)
            FrameDestroy(m_frameId);
        break;
    case GM_HAIR_CHILD_RANDOM:
        if (note.notifyId == HAIR_NOTIFY_CLICKED)
            OnRandom();
        break;
    case GM_HAIR_CHILD_GENDER:
        if (note.notifyId == HAIR_NOTIFY_CLICKED)
            OnSexChange();
        break;
    // Affects the preview alone. It is neither part of the sent appearance nor counted as a change
    // by UpdateCost.
    case GM_HAIR_CHILD_HELM:
        if (note.notifyId == HAIR_NOTIFY_CLICKED) {
            uintptr_t checked = 0;
            FrameSendMessage(Child(GM_HAIR_CHILD_HELM), CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
            FrameSendMessage(Child(GM_HAIR_CHILD_PREVIEW), GM_HAIR_PREVIEW_MSG_HEADGEAR,
                             IHairWord(checked ? 1 : 0), nullptr);
        }
        break;
    case GM_HAIR_CHILD_PICK_FACE:
    case GM_HAIR_CHILD_PICK_HAIR_COLOR:
    case GM_HAIR_CHILD_PICK_HAIR_STYLE:
    case GM_HAIR_CHILD_PICK_SKIN_COLOR:
        if (note.notifyId == GM_HAIR_PICKER_NOTIFY_CHOSEN)
            for (uint32_t part = 0; part < HAIR_SCALE; ++part)
                if (s_hairParts[part].strip == note.childCode)
                    Set(part, value);
        break;
    // Both notifications go to Set, which drops the release when the last change already carried
    // its value.
    case GM_HAIR_CHILD_SIZE:
        if (note.notifyId == CTL_SLIDER_NOTIFY_CHANGED ||
            note.notifyId == CTL_SLIDER_NOTIFY_RELEASED)
            Set(HAIR_SCALE, value);
        break;
    case GM_HAIR_CHILD_MSG_BOX:
        if (note.notifyId == HAIR_NOTIFY_CONFIRMED)
            OnConfirmed();
        break;
    default:
        break;
    }
}

} // namespace

int GmHairStyleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CHairStyle>(hdr, param, result);
}

int GmHairStylePreviewProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CHairPreview>(hdr, param, result);
}

int GmHairStylePickerProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CHairPicker>(hdr, param, result);
}

int GmHairStyleIconProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CHairIcon>(hdr, param, result);
}

// Applies to every stylist dialog in the process; passing null brings RandomGet back.
void GmHairStyleTestSetRandom(uint32_t (*random)()) {
    s_hairRandom = random;
}

// Yields 0 for an index past the strip's last icon, and also when the frame does not answer the
// message.
FrameId GmHairStyleTestGetIcon(FrameId picker, uint32_t index) {
    FrameId icon = 0;
    FrameSendMessage(picker, HAIR_MSG_TEST_ICON, IHairWord(index), &icon);
    return icon;
}

uint32_t GmHairStyleTestGetIconCount(FrameId picker) {
    uint32_t count = 0;
    FrameSendMessage(picker, HAIR_MSG_TEST_ICON_COUNT, nullptr, &count);
    return count;
}

// Works on the preview and on the strips. It yields -1 when no fade is running, the same value a
// frame that does not answer leaves behind.
float GmHairStyleTestGetFadeClock(FrameId frame) {
    float clock = -1;
    FrameSendMessage(frame, HAIR_MSG_TEST_FADE, nullptr, &clock);
    return clock;
}
