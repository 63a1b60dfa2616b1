/*
 * Lets the player colour the preview character's equipment through one frame per slot, each with
 * an item icon and a colour picker. A pick climbs from the picker to its slot frame and on to the
 * group, which alone holds the character context and writes the colour there. In the other
 * direction the group hears the screen's private messages, reads items and colours from the
 * context and sends them down to the slot frames. Group and slot frames each fill their own copy
 * of the same colour list, so a pick can travel up as an index. A slot frame's child number is its
 * slot number.
 */
#include "Kv/Ui/Char/CrItemColor.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameContentApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstItem.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Ui/Char/CrAppearance.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/Controls/GmCtlColorPick.h"
#include "Kv/Ui/Game/Controls/GmCtlItemImage.h"
#include "Kv/Ui/UiApi.h"

#include <new>

namespace {

constexpr int32_t CR_ITEM_COLOR_LABEL_TEXT_STYLE = 8;
constexpr uint32_t CR_ITEM_COLOR_LABEL_COLOR = 0xFFFFEAB8;
constexpr uint32_t CR_ITEM_COLOR_LABEL_FORMAT = 16;
constexpr uint32_t CR_ITEM_COLOR_PICK_STYLE = 256;
constexpr uint32_t CR_ITEM_COLOR_PICK_ROWS = 2;
constexpr uint32_t CR_ITEM_COLOR_ICON_FLAGS = 2;
constexpr uint32_t CR_ITEM_COLOR_SHOW_HEAD_STYLE = 0x8000;
const char16_t* const s_crItemColorSlotNames[CR_ITEM_COLOR_SLOTS] = {u"Head", u"Torso", u"Legs",
                                                                     u"Hands", u"Feet"};
const char16_t* const s_crItemColorLabelNames[CR_ITEM_COLOR_SLOTS] = {
    u"HeadLabel", u"TorsoLabel", u"LegsLabel", u"HandsLabel", u"FeetLabel"};

// Turns the art id into an archive path first, because UiSoundPlay is given a path.
void CrItemColorProductSound(uint32_t art) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

const CrItemColorCalls s_crItemColorProductCalls = {CrItemColorProductSound, ItemCliGetProfession};
// Sounds and item professions are reached through this pointer, so that CrItemColorTestSetCalls
// can replace both.
const CrItemColorCalls* s_crItemColorCalls = &s_crItemColorProductCalls;

// ---- Slot frames ----

struct CrItemColorSlot {
    FrameId frameId;
    uint32_t slot;
    // In picker order: an index here is what the picker reports, what CR_ITEM_COLOR_NOTIFY_COLOR
    // carries and what the group looks up in its own list.
    uint32_t colors[CR_ITEM_COLOR_LIST_MAX];
    uint32_t count;
};

// Null when the header has no place for an object or none is stored there, so the handlers test
// the result before use.
CrItemColorSlot* CrItemColorSlotGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrItemColorSlot*>(*hdr->param) : nullptr;
}

// Builds the slot frame's state and children. The object is constructed in memory from MemAlloc,
// so it must be ended with an explicit destructor call and MemFree, not with delete.
CrItemColorSlot* CrItemColorSlotCreate(FrameId id, uint32_t slot) {
    ASSERT_MSG(slot < EQUIPMENT_SLOTS, "m_slot < EQUIPMENT_SLOTS");
    auto* self = new (MemAlloc(sizeof(CrItemColorSlot), MEM_FLAG_ZERO, __FILE__)) CrItemColorSlot{};
    self->frameId = id;
    self->slot = slot;
    // Has to be filled before the picker is created below, which is given both the list and its
    // count.
    self->count = CrItemColorList(self->colors);
    const GmCtlItemImageCreate icon = {CR_ITEM_COLOR_ICON_FLAGS, 0, 0, 0};
    const GmCtlItemImageCreate* iconParam = &icon;
    const FrameId image = FrameCreate(id, 0, CR_ITEM_COLOR_SLOT_CHILD_ICON, GmCtlItemImageProc,
                                      iconParam, u"ItemIcon");
    FrameSetMouseInputMask(image, 0, ~0u);
    const GmCtlColorPickCreate pick = {self->colors, 0, 0, self->count, CR_ITEM_COLOR_PICK_ROWS, -1};
    const GmCtlColorPickCreate* pickParam = &pick;
    FrameCreate(id, CR_ITEM_COLOR_PICK_STYLE, CR_ITEM_COLOR_SLOT_CHILD_COLORS, GmCtlColorPickProc,
                pickParam, u"Colors");
    // Only the head slot has the show-head box. Code that looks the box up therefore finds nothing
    // in the other slots.
    if (slot == CR_ITEM_COLOR_CHILD_HEAD) {
        const CodedString text = TextEncodeId(CR_ITEM_COLOR_SHOW_HEAD_TEXT);
        FrameCreate(id, CR_ITEM_COLOR_SHOW_HEAD_STYLE, CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD,
                    UiCtlBtnProc, &text, u"ShowHead");
    }
    // On a disconnect the slot is given item 0.
    FrameSubscribe(id, UI_MSG_GAME_DISCONNECTED);
    return self;
}

// Shows the item in the icon and decides whether the slot offers colours. The picker is hidden
// only in the head slot, and only when its item belongs to a profession without a helmet colour.
// Item 0 stands for an empty slot and brings the picker back.
void CrItemColorSlotSetItem(CrItemColorSlot* self, uint32_t item) {
    const FrameId id = self->frameId;
    if (FrameId icon = FrameGetChild(id, CR_ITEM_COLOR_SLOT_CHILD_ICON)) {
        const GmCtlItemImageItem shown = {0, item, 0};
        FrameSendMessage(icon, GM_CTL_ITEM_MSG_SET_ITEM, &shown, nullptr);
    }
    // The test of item comes before the call, so itemProfession is never asked about item 0.
    const bool noHelmColor = self->slot == CR_ITEM_COLOR_CHILD_HEAD && item &&
                             CrItemColorNoHelmColor(s_crItemColorCalls->itemProfession(item));
    if (FrameId colors = FrameGetChild(id, CR_ITEM_COLOR_SLOT_CHILD_COLORS))
        FrameShow(colors, noHelmColor ? 0 : 1);
    FrameApplyForm(id, CrItemColorSlotForm(self->slot, noHelmColor));
    // The form and the picker's visibility have just changed, so the old size may no longer hold.
    FrameInvalidateSize(id);
}

// Translates a colour into its place in the list, since the picker selects by index. If a colour
// is listed twice, the first place wins. The index travels in the pointer value itself: the fourth
// colour is sent as 3.
void CrItemColorSlotSetColor(CrItemColorSlot* self, uint32_t color) {
    int32_t index = -1;
    for (uint32_t i = 0; i < self->count; ++i)
        if (self->colors[i] == color) {
            index = int32_t(i);
            break;
        }
    // A colour outside the list (none drawn yet) selects nothing.
    if (index < 0)
        return;
    if (FrameId colors = FrameGetChild(self->frameId, CR_ITEM_COLOR_SLOT_CHILD_COLORS))
        FrameSendMessage(colors, GM_CTL_COLOR_PICK_MSG_SELECT,
                         reinterpret_cast<const void*>(intptr_t(index)), nullptr);
}

// Passes the children's notifications on to the group in the group's terms: a flag of 1 or 0 for
// the show-head box, and slot plus index for a colour. The data lies on the stack, so the receiver
// has to read it during the call.
void CrItemColorSlotNotify(CrItemColorSlot* self, const FrameNotifyMsg* notify) {
    const FrameId id = self->frameId;
    if (notify->childCode == CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD &&
        (notify->notifyId == CTL_BTN_NOTIFY_CHECKED ||
         notify->notifyId == CTL_BTN_NOTIFY_UNCHECKED)) {
        s_crItemColorCalls->playSound(CR_ITEM_COLOR_SOUND_CLICK);
        const uint32_t flag = notify->notifyId == CTL_BTN_NOTIFY_CHECKED ? 1 : 0;
        FrameNotifyParent(id, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, &flag, nullptr);
        return;
    }
    if (notify->childCode == CR_ITEM_COLOR_SLOT_CHILD_COLORS &&
        notify->notifyId == GM_CTL_COLOR_PICK_NOTIFY_CHOSEN && notify->data) {
        const int32_t index = *static_cast<const int32_t*>(notify->data);
        // The comparison with 0 comes first, because a negative index would turn into a huge
        // number in the unsigned cast.
        if (index < 0 || uint32_t(index) >= self->count)
            return;
        const CrItemColorChoice choice = {self->slot, uint32_t(index)};
        FrameNotifyParent(id, CR_ITEM_COLOR_NOTIFY_COLOR, &choice, nullptr);
        // The group's handling of the colour may have led to this frame being destroyed, and self
        // with it. From here on only frame ids and locals are used.
        if (!FrameIsValid(id))
            return;
        // A helmet colour shows the helmet: the box is ticked and the model told, as a
        // click on the box would (ticking it by message alone tells nobody).
        if (FrameId showHead = FrameGetChild(id, CR_ITEM_COLOR_SLOT_CHILD_SHOW_HEAD)) {
            // Read before the box is ticked, so that the group is told only when the box really
            // goes from unticked to ticked.
            uintptr_t checked = 0;
            FrameSendMessage(showHead, CTL_BTN_MSG_GET_CHECK, nullptr, &checked);
            CtlSetMsg72(showHead, 1);
            if (!checked) {
                const uint32_t flag = 1;
                FrameNotifyParent(id, CR_ITEM_COLOR_NOTIFY_SHOW_HEAD, &flag, nullptr);
            }
        }
    }
}

// ---- The group ----

struct CrItemColorGroup {
    // Borrowed: destroying the group does not free it, so it has to outlive the group.
    CrContext* m_context;
    FrameId frameId;
    // Filled by the same function as each slot frame's list, so an index from a slot frame means
    // the same colour here.
    uint32_t colors[CR_ITEM_COLOR_LIST_MAX];
    uint32_t count;
};

CrItemColorGroup* CrItemColorGroupGet(const FrameMsgHdr* hdr) {
    return hdr->param ? static_cast<CrItemColorGroup*>(*hdr->param) : nullptr;
}

// Asserts that the frame exists, so this may be used for a slot only once CrItemColorGroupCreate
// has made its frame.
FrameId CrItemColorSlotFrame(const CrItemColorGroup* self, uint32_t slot) {
    const FrameId frame = FrameGetChild(self->frameId, int32_t(slot));
    ASSERT_MSG(frame, "slotFrame");
    return frame;
}

// The item id is sent as the pointer value, 0 for an empty slot, and ends in
// CrItemColorSlotSetItem.
void CrItemColorSendItem(const CrItemColorGroup* self, uint32_t slot) {
    FrameSendMessage(CrItemColorSlotFrame(self, slot), CR_ITEM_COLOR_MSG_ITEM,
                     reinterpret_cast<const void*>(
                         uintptr_t(CrContextGetSlotItem(self->m_context, slot))),
                     nullptr);
}

void CrItemColorSendColor(const CrItemColorGroup* self, uint32_t slot) {
    FrameSendMessage(CrItemColorSlotFrame(self, slot), CR_ITEM_COLOR_MSG_COLOR,
                     reinterpret_cast<const void*>(
                         uintptr_t(CrContextGetSlotColor(self->m_context, slot))),
                     nullptr);
}

// Sets the resting look: one slot at full opacity and the others at CR_ITEM_COLOR_DIM. It runs at
// creation and on a profession change; in between, CrItemColorHover overrides it.
void CrItemColorHighlight(const CrItemColorGroup* self) {
    const uint32_t lit = CrItemColorHighlightSlot(CrContextGetProfession(self->m_context));
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
        const float x = slot == lit ? 1.0f : CR_ITEM_COLOR_DIM;
        FrameFadeOpacity(CrItemColorSlotFrame(self, slot), x, x, CR_ITEM_COLOR_FADE_SECONDS,
                         FRAME_FADE_FROM_SOURCE);
    }
}

// Creates the slot frames and their labels, then brings them in line with what the context already
// holds, as messages sent before this moment did not reach the group.
CrItemColorGroup* CrItemColorGroupCreate(FrameId id, CrContext* context) {
    ASSERT_MSG(context, "m_context");
    auto* self = new (MemAlloc(sizeof(CrItemColorGroup), MEM_FLAG_ZERO, __FILE__)) CrItemColorGroup{};
    self->m_context = context;
    self->frameId = id;
    self->count = CrItemColorList(self->colors);
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
        // The slot number is passed as the word itself. CrItemColorSlotFrameProc reads it through
        // a pointer to that word.
        const FrameId frame = FrameCreate(id, 0, int32_t(slot), CrItemColorSlotFrameProc,
                                          reinterpret_cast<const void*>(uintptr_t(slot)),
                                          s_crItemColorSlotNames[slot]);
        FrameAddClass(frame, UiCtlTipProc, 0u);
        const CodedString text = TextEncodeId(CR_ITEM_COLOR_LABEL_TEXTS[slot]);
        const FrameId label = FrameCreate(id, 0, CR_ITEM_COLOR_CHILD_LABEL_FIRST + int32_t(slot),
                                          CtlTextProc, &text, s_crItemColorLabelNames[slot]);
        FrameSetTextStyle(label, CR_ITEM_COLOR_LABEL_TEXT_STYLE);
        FrameSendMessage(label, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(CR_ITEM_COLOR_LABEL_COLOR)), nullptr);
        FrameSendMessage(label, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(CR_ITEM_COLOR_LABEL_FORMAT)),
                         nullptr);
        FrameAddClass(label, CrAppearanceLabelBackProc, 0u);
        // The slot frame exists by now, which both sends rely on.
        CrItemColorSendColor(self, slot);
        CrItemColorSendItem(self, slot);
    }
    // Needs the frame of every slot, so it has to stay behind the loop.
    CrItemColorHighlight(self);
    // Subscribed last, because the handlers of these messages assert that the slot frames exist.
    for (uint32_t msg : {uint32_t(UI_MSG_CHAR_CREATE_SEX), uint32_t(UI_MSG_CHAR_CREATE_SLOT),
                         uint32_t(UI_MSG_CHAR_CREATE_PROFESSION), uint32_t(FRAME_MSG_HOVER_CHANGED)})
        FrameSubscribe(id, msg);
    FrameApplyForm(id, CrItemColorGroupForm(CrContextGetProfession(context)));
    return self;
}

// Applies what a slot frame reports to the context. A slot frame's child code is its slot number,
// so a code outside the range is not from a slot and is dropped.
void CrItemColorGroupNotify(CrItemColorGroup* self, const FrameNotifyMsg* notify) {
    if (notify->childCode < 0 || uint32_t(notify->childCode) >= CR_ITEM_COLOR_SLOTS)
        return;
    // The state decides only about this sound; the changes below are applied in any state.
    if (CrContextGetState(self->m_context) == CHAR_CREATE_STATE_BODY)
        s_crItemColorCalls->playSound(CR_ITEM_COLOR_SOUND_CLICK);
    if (notify->notifyId == CR_ITEM_COLOR_NOTIFY_SHOW_HEAD && notify->data) {
        if (*static_cast<const uint32_t*>(notify->data))
            CrContextSetFlags(self->m_context, CR_FLAG_SHOW_HEAD);
        else
            CrContextClearFlags(self->m_context, CR_FLAG_SHOW_HEAD);
    } else if (notify->notifyId == CR_ITEM_COLOR_NOTIFY_COLOR && notify->data) {
        const auto* choice = static_cast<const CrItemColorChoice*>(notify->data);
        // The index is checked against the group's own count, since it is the group's list that is
        // read with it. The context receives the colour, not the index.
        if (choice->slot < CR_ITEM_COLOR_SLOTS && choice->index < self->count)
            CrContextSetSlotColor(self->m_context, choice->slot, self->colors[choice->index]);
    }
}

// Brightens the slot under the pointer and dims the rest. A slot also counts as hovered when the
// pointer is over something inside it, such as its picker. With no hovered frame, or one outside
// the slots, all of them are dimmed.
void CrItemColorHover(const CrItemColorGroup* self, FrameId hovered) {
    bool found = false;
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
        const FrameId frame = CrItemColorSlotFrame(self, slot);
        if (!found && hovered && (frame == hovered || FrameIsAncestorOf(frame, hovered))) {
            found = true;
            FrameFadeOpacity(frame, CR_ITEM_COLOR_DIM, 1, CR_ITEM_COLOR_FADE_SECONDS, 0);
        } else {
            FrameFadeOpacity(frame, 1, CR_ITEM_COLOR_DIM, CR_ITEM_COLOR_FADE_SECONDS, 0);
        }
    }
}

// Refreshes the panel after a profession change. Slots without an item are not sent anything in
// the first loop, so they keep the item and colour they had.
void CrItemColorProfession(const CrItemColorGroup* self) {
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
        if (CrContextGetSlotItem(self->m_context, slot)) {
            CrItemColorSendItem(self, slot);
            CrItemColorSendColor(self, slot);
        }
    }
    CrItemColorHighlight(self);
    // Goes by the chosen profession, while CrItemColorSlotSetItem went by the item's own. This
    // loop runs later, so its form is the one that stays; the picker's visibility is left as the
    // item set it.
    const bool noHelmColor = CrItemColorNoHelmColor(CrContextGetProfession(self->m_context));
    for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot) {
        const FrameId frame = CrItemColorSlotFrame(self, slot);
        FrameApplyForm(frame, CrItemColorSlotForm(slot, noHelmColor));
        FrameSendMessage(frame, CR_ITEM_COLOR_MSG_CLEAR, nullptr, nullptr);
    }
    FrameApplyForm(self->frameId, CrItemColorGroupForm(CrContextGetProfession(self->m_context)));
}

} // namespace

// Collects the creation colours up to the first 0 or until the array is full. If choices 0 and 1
// are colours and choice 2 is 0, the count is 2, and later choices are not looked at. Colour 0 can
// therefore never be in the list, and asking a slot to select it does nothing.
uint32_t CrItemColorList(uint32_t colors[CR_ITEM_COLOR_LIST_MAX]) {
    uint32_t count = 0;
    while (count < CR_ITEM_COLOR_LIST_MAX) {
        const uint32_t color = ConstItemColorGetCreationChoice(count);
        if (!color)
            break;
        colors[count++] = color;
    }
    return count;
}

// Only the first of the two professions without a helmet colour lights the torso; the second
// lights the head like the others.
uint32_t CrItemColorHighlightSlot(uint32_t profession) {
    return profession == CR_ITEM_COLOR_NO_HELM_PROFESSIONS[0] ? uint32_t(CR_ITEM_COLOR_CHILD_TORSO)
                                                               : uint32_t(CR_ITEM_COLOR_CHILD_HEAD);
}

bool CrItemColorNoHelmColor(uint32_t profession) {
    return profession == CR_ITEM_COLOR_NO_HELM_PROFESSIONS[0] ||
           profession == CR_ITEM_COLOR_NO_HELM_PROFESSIONS[1];
}

const char16_t* CrItemColorGroupForm(uint32_t profession) {
    return CrItemColorNoHelmColor(profession) ? u"CharCreate-ItemColorGroupNoHelmColor"
                                              : u"CharCreate-ItemColorGroup";
}

// The flag matters for the head slot alone; the other slots use one form whatever its value.
const char16_t* CrItemColorSlotForm(uint32_t slot, bool noHelmColor) {
    if (slot != uint32_t(CR_ITEM_COLOR_CHILD_HEAD))
        return u"CharCreate-ItemColorPick";
    return noHelmColor ? u"CharCreate-ItemColorNoHelmColor" : u"CharCreate-ItemColorPickHead";
}

int CrItemColorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrItemColorGroup* self = CrItemColorGroupGet(hdr);
    switch (hdr->msgId) {
    // The parameter points to the word given to FrameCreate, so the context pointer is read
    // through it. A null parameter ends in the assertion of CrItemColorGroupCreate.
    case FRAME_MSG_CREATE:
        *hdr->param = CrItemColorGroupCreate(
            hdr->frameId, param ? *static_cast<CrContext* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (self) {
            // The counterpart of the construction in MemAlloc memory. Clearing the stored pointer
            // makes later messages find no object.
            self->~CrItemColorGroup();
            MemFree(self);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (self && param)
            CrItemColorGroupNotify(self, static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_HOVER_CHANGED:
        if (self && param)
            CrItemColorHover(self, static_cast<const FrameHoverChangedMsg*>(param)->newFocus);
        break;
    // Only the icons' content is cleared; neither items nor colours are sent again.
    case UI_MSG_CHAR_CREATE_SEX:
        if (self)
            for (uint32_t slot = 0; slot < CR_ITEM_COLOR_SLOTS; ++slot)
                FrameSendMessage(CrItemColorSlotFrame(self, slot), CR_ITEM_COLOR_MSG_CLEAR,
                                 nullptr, nullptr);
        break;
    case UI_MSG_CHAR_CREATE_SLOT: {
        const uint32_t slot = uint32_t(reinterpret_cast<uintptr_t>(param));
        // The context has nine slots and the panel shows fewer, so messages about the others are
        // passed over.
        if (self && slot < CR_ITEM_COLOR_SLOTS) {
            CrItemColorSendItem(self, slot);
            CrItemColorSendColor(self, slot);
            FrameSendMessage(CrItemColorSlotFrame(self, slot), CR_ITEM_COLOR_MSG_CLEAR, nullptr,
                             nullptr);
        }
        break;
    }
    case UI_MSG_CHAR_CREATE_PROFESSION:
        if (self)
            CrItemColorProfession(self);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

int CrItemColorSlotFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    CrItemColorSlot* self = CrItemColorSlotGet(hdr);
    switch (hdr->msgId) {
    // Slot 0 arrives as a word of 0, the same value that a null parameter falls back to.
    case FRAME_MSG_CREATE:
        *hdr->param = CrItemColorSlotCreate(
            hdr->frameId, param ? uint32_t(*static_cast<const uintptr_t*>(param)) : 0);
        break;
    case FRAME_MSG_DESTROY:
        if (self) {
            self->~CrItemColorSlot();
            MemFree(self);
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (self && param)
            CrItemColorSlotNotify(self, static_cast<const FrameNotifyMsg*>(param));
        break;
    // The slot frame's own messages end here with 0, while the subscribed ones go on to
    // FrameDefProc.
    case CR_ITEM_COLOR_MSG_COLOR:
        if (self)
            CrItemColorSlotSetColor(self, uint32_t(reinterpret_cast<uintptr_t>(param)));
        return 0;
    case CR_ITEM_COLOR_MSG_ITEM:
        if (self)
            CrItemColorSlotSetItem(self, uint32_t(reinterpret_cast<uintptr_t>(param)));
        return 0;
    case UI_MSG_GAME_DISCONNECTED:
        if (self)
            CrItemColorSlotSetItem(self, 0);
        break;
    case CR_ITEM_COLOR_MSG_CLEAR: {
        const FrameId icon = FrameGetChild(hdr->frameId, CR_ITEM_COLOR_SLOT_CHILD_ICON);
        // The icon is created along with the slot frame, so a missing one is treated as a broken
        // frame and not as an empty slot.
        ASSERT_MSG(icon, "itemIcon");
        FrameContentClear(icon);
        return 0;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// Only the pointer is kept, so the table must stay alive until another one is set. Null brings the
// product's calls back.
void CrItemColorTestSetCalls(const CrItemColorCalls* calls) {
    s_crItemColorCalls = calls ? calls : &s_crItemColorProductCalls;
}
