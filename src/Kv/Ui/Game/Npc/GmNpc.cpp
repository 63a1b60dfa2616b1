/*
 * Builds a dialog for talking to an agent: an optional name, a scrolled page holding the text with
 * its choice rows, and a line of buttons. The dialog creates the page inside a view; the page then
 * turns later entry notices and the anchors found in its text into rows, and hands button entries
 * up to the dialog. A chosen row notifies the page and a clicked button sends it a message; both
 * lead to an answer, of which one page sends at most one. A close choice sends no answer and
 * closes the dialog instead. A web choice delays its answer until the page is reported opened or
 * declined.
 */
#include "Kv/Ui/Game/Npc/GmNpc.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTipApi.h"
#include "Engine/Text/Text.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Char/Cli/ChCliProgress.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Gadget/Cli/GdCliApi.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiRoot.h"

#include <algorithm>

namespace {

// The page casts the notice straight to GmNpcEntry, so besides the size, the order and types of
// the fields must match too.
static_assert(sizeof(GmNpcEntry) == sizeof(CharCliNoticeA1Msg),
              "the entry message's payload is read as an entry");

// The kind arrives in the dialog message's field named one. It picks both the name lookup in the
// dialog and the command that carries the answer.
constexpr uint32_t NPC_KIND_GADGET = 0;
constexpr uint32_t NPC_KIND_CHARACTER = 1;
constexpr uint32_t NPC_KIND_NONE = 2; // until the create parameter says

constexpr uint32_t NPC_NAME_STYLE = 0x300;
constexpr int32_t NPC_NAME_TEXT_STYLE = 8;
constexpr uint32_t NPC_VIEW_STYLE = 0x20300;
constexpr uint32_t NPC_BUTTON_STYLE = 0x20300;
constexpr uint32_t NPC_PAGE_TEXT_STYLE = 0x4300; // links listed to the page
constexpr uint32_t NPC_ROW_STYLE = 0x300;
constexpr uint32_t NPC_ROW_PART_STYLE = 0x300;
constexpr int32_t NPC_ROW_TEXT_STYLE = 3;
constexpr int32_t NPC_ROW_TEXT_STYLE_HIGHLIGHTED = 5;
// Text id used to wrap a plain literal as coded text, both for link captions and for the empty
// fallback in INpcChecked.
constexpr uint32_t NPC_TEXT_LINK = 8;

constexpr float NPC_ROW_GAP = 4;
constexpr float NPC_ICON_SIZE = 32;
constexpr float NPC_ICON_GAP = 4;
constexpr float NPC_ROW_MIN_HEIGHT = 16;

// Icon lists: every icon a pair, the odd image the highlighted form.
constexpr uint32_t NPC_ART_LARGE = 0x1023797;
constexpr uint32_t NPC_ART_SMALL = 0x1023798;
// The highest base image the icon table uses in the large list is 24, whose highlighted form is
// 25, so 26 images cover it.
constexpr uint32_t NPC_LARGE_IMAGES = 26;
// The highest base image in the small list is 20, with 21 as its highlighted form, so 22 images
// cover it.
constexpr uint32_t NPC_SMALL_IMAGES = 22;
constexpr uint32_t NPC_LIST_FORMAT = 17;
constexpr uint32_t NPC_LIST_WORD = 7;
constexpr uint32_t NPC_LIST_FLAGS = 18;

// Marks a kind without a list image. It cannot collide with a real index, as both lists are far
// shorter than 255.
constexpr uint32_t NPC_ICON_NONE = 0xFF;
// {large list, image} by icon kind (0..28); the button (12) and the skill (27) have none.
struct NpcIcon {
    uint8_t large;
    // The base image, kept even for each kind that has one, because the highlight sets and clears
    // bit 0 of the index. An odd value here would show the highlighted form at rest.
    uint8_t image;
};
// Indexed directly by icon kind, so the order of the rows matters and a new kind must be added at
// the end along with NPC_ICON_KINDS. Kind 0, for example, is image 20 of the large list, and 21
// when highlighted.
constexpr NpcIcon s_npcIcons[NPC_ICON_KINDS] = {
    {1, 20},
    {1, 12},
    {1, 14},
    {1, 2},
    {1, 16},
    {1, 8},
    {1, 10},
    {1, 6},
    {1, 22},
    {1, 18},
    {1, 24},
    {0, 0},
    {0, NPC_ICON_NONE},
    {0, 10},
    {0, 12},
    {0, 2},
    {1, 0},
    {1, 2},
    {0, 4},
    {0, 20},
    {0, 18},
    {0, 6},
    {0, 8},
    {1, 4},
    {0, 10},
    {0, 12},
    {0, 14},
    {0, NPC_ICON_NONE},
    {0, 16},
};

// The skill tooltip's create parameter.
struct NpcSkillTip {
    uint32_t skill;
    uint32_t zero;
    uint32_t one;
};
constexpr uint32_t NPC_TIP_OWNER_FLAGS = 10;
constexpr uint32_t NPC_TIP_FLAGS = 3;
constexpr uint32_t NPC_SKIMAGE_MSG_SET_SKILL = 88;
constexpr uint32_t NPC_SKIMAGE_MSG_HIGHLIGHT = 82;

// Both lists are shared by the rows of the dialog and belong to the row class: OnClassInit creates
// them and OnClassShutdown closes them.
HFrameImageList s_npcIconLargeImageList;
HFrameImageList s_npcIconSmallImageList;

// Packs a number into the pointer-sized message parameter. The receiver must cast it back to a
// number and never dereference it, as the page does for GM_NPC_PAGE_MSG_ANSWER.
const void* INpcWord(uintptr_t word) {
    return reinterpret_cast<const void*>(word);
}

HFrameImageList INpcImageList(uint32_t art, Coord2u image, Coord2u artDims, uint32_t count) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    return FrameImageListCreateFromArt(NPC_LIST_FORMAT, NPC_LIST_WORD, NPC_LIST_FLAGS, image,
                                       artDims, path, count);
}

// Server texts go through the text system's check before a control decodes them.
CodedString INpcChecked(const char* what, const char16_t* coded, TextWordArray* empty) {
    // A null text takes the same path as a malformed one: it is logged and replaced by an encoded
    // empty literal. The replacement is built in the caller's word array, so that array has to
    // stay in scope until the control has been given the text.
    if (coded && TextValidateCoded(coded))
        return coded;
    LogMsg(LOG_ERROR, "NpcInteract: %s is not a valid coded text; shown empty", what);
    const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u""), TEXT_PARAM_END};
    return TextEncodeIdParamsTo(empty, NPC_TEXT_LINK, params);
}

// ---- A row ----

struct CNpcEntry final : CtlInstance<CNpcEntry> {
    // The row's own copy of the entry, sent to the page as the notification data when the row is
    // chosen.
    GmNpcEntry m_entry;
    bool m_highlighted;
    // True from a left press on the row until the left button is released; it selects the shifted
    // insets.
    bool m_pressed;

    static void OnClassInit() {
        // The lists must not exist yet; a second initialisation without a shutdown between would
        // lose the handles of the first.
        ASSERT_MSG(!s_npcIconLargeImageList, "!s_iconLargeImageList");
        // Art of 256 by 128 cut into 32 by 32 images gives 8 columns and 4 rows, 32 cells, of
        // which 26 are used.
        s_npcIconLargeImageList =
            INpcImageList(NPC_ART_LARGE, {32, 32}, {256, 128}, NPC_LARGE_IMAGES);
        ASSERT_MSG(!s_npcIconSmallImageList, "!s_iconSmallImageList");
        // The same grid at half the size: 128 by 64 in 16 by 16 images is again 32 cells, of which
        // 22 are used.
        s_npcIconSmallImageList =
            INpcImageList(NPC_ART_SMALL, {16, 16}, {128, 64}, NPC_SMALL_IMAGES);
    }
    static void OnClassShutdown() {
        HandleCloseIfValid(s_npcIconLargeImageList);
        // Cleared after closing so that a later OnClassInit passes its assertions.
        s_npcIconLargeImageList = nullptr;
        HandleCloseIfValid(s_npcIconSmallImageList);
        s_npcIconSmallImageList = nullptr;
    }

    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void* createParam) {
        auto entry = static_cast<const GmNpcEntry*>(createParam);
        ASSERT_MSG(entry, "msg.createParam");
        m_entry = *entry;
        // The copy drops the pointer so that nothing reads it after creation. The text control
        // below therefore takes its text from the original entry, not from m_entry.
        m_entry.codedText = nullptr; // the text belongs to the sender
        const FrameId id = m_frameId;
        bool large = false;
        uint32_t image = 0;
        // The picture has three outcomes: a skill gets a skill image and a tooltip, a kind with a
        // table image gets a list icon, and the rest get none. A known kind without an image, such
        // as the button, passes silently; a kind past the table is logged.
        if (m_entry.iconKind == GM_NPC_ICON_SKILL) {
            const FrameId skill = FrameCreate(id, NPC_ROW_PART_STYLE, GM_NPC_ROW_SKILL,
                                              GmCtlSkImageProc, nullptr, nullptr);
            if (FrameIsValid(skill)) {
                FrameSetMouseInputMask(skill, 0, ~0u);
                FrameSendMessage(skill, NPC_SKIMAGE_MSG_SET_SKILL, INpcWord(m_entry.extra),
                                 nullptr);
            }
            // For a skill entry, extra holds the skill id, which feeds both the picture and the
            // tooltip.
            const NpcSkillTip tip = {m_entry.extra, 0, 1};
            FrameSetTip(id, 0, GmTipSkillProc, &tip, sizeof(tip));
            FrameSetTipPlacement(id, NPC_TIP_OWNER_FLAGS, NPC_TIP_FLAGS, nullptr);
        } else if (GmNpcIconImage(m_entry.iconKind, &large, &image)) {
            const CtlImageListImage icon = {
                large ? s_npcIconLargeImageList : s_npcIconSmallImageList, image};
            FrameCreate(id, NPC_ROW_PART_STYLE, GM_NPC_ROW_ICON, CtlImageListProc, &icon, nullptr);
        } else if (m_entry.iconKind >= NPC_ICON_KINDS) {
            LogMsg(LOG_ERROR, "NpcInteract: icon kind %u is unknown; the row has no icon",
                   m_entry.iconKind);
        }
        TextWordArray empty;
        const CodedString coded = INpcChecked("an entry", entry->codedText, &empty);
        const FrameId text =
            FrameCreate(id, NPC_ROW_PART_STYLE, GM_NPC_ROW_TEXT, CtlTextMlProc, &coded, nullptr);
        if (FrameIsValid(text)) {
            FrameSetTextStyle(text, NPC_ROW_TEXT_STYLE);
            // Mouse input is masked off the text so that a press on the words counts as a press on
            // the row.
            FrameSetMouseInputMask(text, 0, ~0u);
        }
        FrameSetGamepadFlags(id, FRAME_GAMEPAD_ENABLE_FOCUS | FRAME_GAMEPAD_ENABLE_ACTIONS, 0);
        FrameSubscribe(id, FRAME_MSG_HOVER_CHANGED);
    }

    // Switches the picture and the text style together. The early return keeps repeated hover
    // messages from sending the same changes and asking for layout again.
    void Highlight(bool on) {
        if (m_highlighted == on)
            return;
        m_highlighted = on;
        if (FrameId icon = Child(GM_NPC_ROW_ICON)) {
            uint32_t index = 0;
            CtlImageListGetImageList(icon, nullptr, &index);
            // The two forms of an icon differ in bit 0: image 20 becomes 21 when highlighted, and
            // 21 goes back to 20. The current index is read from the control, so the row need not
            // remember its base image.
            index = on ? index | 1 : index & ~1u;
            FrameSendMessage(icon, CTL_IMAGELIST_MSG_SET_INDEX, INpcWord(index), nullptr);
        }
        if (FrameId skill = Child(GM_NPC_ROW_SKILL))
            FrameSendMessage(skill, NPC_SKIMAGE_MSG_HIGHLIGHT, INpcWord(on), nullptr);
        if (FrameId text = Child(GM_NPC_ROW_TEXT))
            FrameSetTextStyle(text, on ? NPC_ROW_TEXT_STYLE_HIGHLIGHTED : NPC_ROW_TEXT_STYLE);
        FrameInvalidateLayout(m_frameId, 1);
    }

    // The notification carries m_entry, whose text pointer is null, so a receiver may use the
    // value, icon kind and extra but not the text.
    void Choose() { FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CHOSEN, &m_entry, nullptr); }

    // OnCreate makes either an icon or a skill image, not both, so the first one found is the
    // row's picture. The result is 0 for a row with text alone.
    FrameId Image() const {
        const FrameId icon = Child(GM_NPC_ROW_ICON);
        return icon ? icon : Child(GM_NPC_ROW_SKILL);
    }

    void OnResize(const FrameResizedMsg& msg) {
        Rect2f margins = {msg.x0, msg.y0, msg.x1, msg.y1};
        if (FrameId image = Image()) {
            // The picture gets a 32 by 32 slot whichever list it came from, which must agree with
            // the width OnMeasure reserves.
            FrameMarginsParams params = {FRAME_MARGINS_WIDTH_FIXED | FRAME_MARGINS_HEIGHT_FIXED,
                                         NPC_ICON_SIZE,
                                         NPC_ICON_SIZE,
                                         0,
                                         0,
                                         0,
                                         0};
            // Consuming x moves the left margin past the picture; the shrink then adds the gap of
            // 4, and the text fills what is left.
            FrameMarginsPlace(image,
                              FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP | FRAME_MARGINS_CONSUME_X,
                              &margins, &params);
            FrameMarginsShrink(NPC_ICON_GAP, FRAME_MARGINS_LEFT, &margins);
        }
        if (FrameId text = Child(GM_NPC_ROW_TEXT))
            FrameMarginsPlace(text, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                              nullptr);
    }

    // With a picture and 250 available, the text is measured at 250 - 36 = 214. If it comes back
    // 200 by 20, the row asks for 236 by 32, the picture setting the height. The lower bound of 1
    // keeps the text's width positive in a row narrower than its picture.
    void OnMeasure(const FrameMeasureMsg& msg) {
        const bool withImage = Image() != 0;
        const float iconWidth = withImage ? NPC_ICON_SIZE + NPC_ICON_GAP : 0;
        Coord2f text = {0, 0};
        if (FrameId child = Child(GM_NPC_ROW_TEXT))
            text = FrameMeasure(child, {std::max(msg.availWidth - iconWidth, 1.0f), 0});
        *msg.desired = {iconWidth + text.x,
                        std::max(text.y, withImage ? NPC_ICON_SIZE : NPC_ROW_MIN_HEIGHT)};
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void* result) {
        switch (hdr->msgId) {
        case FRAME_MSG_HOVER_CHANGED: {
            auto hover = static_cast<const FrameHoverChangedMsg*>(param);
            // The focus may land on one of the row's children, so a descendant counts as the row
            // itself. A null focus removes the highlight.
            Highlight(hover->newFocus && (hover->newFocus == m_frameId ||
                                          FrameIsAncestorOf(m_frameId, hover->newFocus)));
            break;
        }
        // Pressing moves one unit of inset from one side to the other: 5 + 3 equals 4 + 4, so the
        // content shifts without changing size.
        case FRAME_MSG_GET_INSETS:
            *static_cast<FrameInsets*>(result) =
                m_pressed ? FrameInsets{5, 5, 3, 3} : FrameInsets{4, 4, 4, 4};
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            auto mouse = static_cast<const FrameMouseMsg*>(param);
            if (mouse->button == 0 && mouse->underPointer) {
                m_pressed = true;
                FrameInvalidateLayout(m_frameId, 1);
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            auto mouse = static_cast<const FrameMouseMsg*>(param);
            if (mouse->button != 0)
                break;
            // The pressed state ends wherever the button is released, but the row is chosen only
            // if the pointer is still over it, so dragging off cancels. Choose stands last because
            // its notification can end in the dialog being closed.
            m_pressed = false;
            FrameInvalidateLayout(m_frameId, 1);
            if (mouse->underPointer)
                Choose();
            break;
        }
        case FRAME_MSG_GAMEPAD_ACTION:
            if (static_cast<const FrameGamepadActionMsg*>(param)->action ==
                FRAME_GAMEPAD_ACTION_ENTER) {
                *static_cast<uint32_t*>(result) = 1;
                // The result is written before choosing, since choosing can lead to the dialog
                // being closed.
                Choose();
            }
            break;
        default:
            break;
        }
    }
};

// ---- The page ----

struct CNpcPage final : CtlInstance<CNpcPage> {
    // The first entry row, 0 until one arrives. Link rows are inserted ahead of it.
    FrameId m_firstEntry;
    // Set by the first answer and not reset, so later choices, button clicks and web page messages
    // send nothing more.
    bool m_answered;
    uint32_t m_kind;
    // The answer value held back while a web page is being opened; 0 when nothing waits.
    uint32_t m_pending;

    void OnCreate(const void* createParam) {
        auto dialog = static_cast<const CharCliDialogMsg*>(createParam);
        ASSERT_MSG(dialog, "msg.createParam");
        m_kind = dialog->one;
        TextWordArray empty;
        const CodedString coded = INpcChecked("the dialog text", dialog->text, &empty);
        FrameCreate(m_frameId, NPC_PAGE_TEXT_STYLE, GM_NPC_PAGE_TEXT, CtlTextMlProc, &coded,
                    nullptr);
        // Entries arrive as separate notices after the dialog message, so the page subscribes to
        // them as well as to the two outcomes of opening a web page.
        for (uint32_t msg : {uint32_t(UI_MSG_NOTICE_A1), uint32_t(UI_MSG_URL_DECLINED),
                             uint32_t(UI_MSG_URL_OPENED)})
            FrameSubscribe(m_frameId, msg);
    }

    // The common end of rows, buttons and web page outcomes. The kind decides the command: 0
    // answers a gadget, 1 a character. Any other kind sends nothing but still uses up the one
    // answer.
    void Answer(uint32_t value) {
        if (m_answered)
            return;
        m_answered = true;
        if (m_kind == NPC_KIND_GADGET)
            CharCliSendGadgetAnswer(value);
        else if (m_kind == NPC_KIND_CHARACTER)
            CharCliSendAgentCommand(value);
    }

    void OnEntry(const GmNpcEntry& entry) {
        // Buttons stand outside the scrolled page, so the entry is passed up for the dialog to
        // build it. The pointer is good just for the duration of the notification.
        if (entry.iconKind == GM_NPC_ICON_BUTTON) {
            FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_BUTTON, &entry, nullptr);
            return;
        }
        const FrameId row = FrameCreate(m_frameId, NPC_ROW_STYLE, GM_NPC_PAGE_ENTRY, GmNpcEntryProc,
                                        &entry, nullptr);
        if (!FrameIsValid(row))
            return;
        FrameSetUserData(row, entry.value);
        FrameReorder(row, FRAME_REORDER_BEFORE, 0);
        // The first entry row also brings gamepad focus to the page; later rows leave the focus
        // where it is.
        if (!m_firstEntry) {
            m_firstEntry = row;
            FrameSetGamepadFocus(m_frameId);
        }
        FrameInvalidateSize(m_frameId);
    }

    // Runs when the text control reports its anchors and rebuilds the link rows from scratch, so a
    // repeated report replaces the old rows instead of doubling them. Entry rows are left alone.
    void OnLinks(const CtlTextMlAnchorList& links) {
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); child;) {
            // The next sibling is fetched before the child may be destroyed, as the walk could not
            // continue from a destroyed frame.
            const FrameId next = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, child);
            if (FrameGetChildCode(child) == GM_NPC_PAGE_LINK)
                FrameDestroy(child);
            child = next;
        }
        for (uint32_t i = 0; i < links.count && links.anchors; ++i) {
            const CtlTextMlAnchor& link = links.anchors[i];
            const TextParam params[] = {
                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, link.text ? link.text : u""),
                TEXT_PARAM_END};
            TextWordArray words;
            // The words array must outlive the FrameCreate call below, because the row reads the
            // coded text while it is being created. Extra is 0, so a link row is never treated as
            // a web page choice.
            const GmNpcEntry entry = {GmNpcLinkIconKind(link.value),
                                      TextEncodeIdParamsTo(&words, NPC_TEXT_LINK, params),
                                      link.value, 0};
            const FrameId row = FrameCreate(m_frameId, NPC_ROW_STYLE, GM_NPC_PAGE_LINK,
                                            GmNpcEntryProc, &entry, nullptr);
            if (!FrameIsValid(row))
                continue;
            FrameSetUserData(row, link.value);
            // Links stand in their order ahead of the entry rows.
            FrameReorder(row, FRAME_REORDER_BEFORE, FrameIsValid(m_firstEntry) ? m_firstEntry : 0);
        }
        FrameInvalidateSize(m_frameId);
    }

    void OnChosen(const GmNpcEntry& entry) {
        // The close choice is reported upward without data. The dialog takes that as its cue to
        // close, and no answer is sent.
        if (entry.value == GM_NPC_ANSWER_CLOSE) {
            FrameNotifyParent(m_frameId, GM_NPC_NOTIFY_CHOSEN, nullptr, nullptr);
            return;
        }
        if (entry.iconKind == GM_NPC_ICON_WEB && entry.extra) {
            if (entry.extra < URL_ID_COUNT) {
                // The value is stored before the request, so an outcome reported from inside
                // UiUrlOpen already finds it. The answer itself goes out when the opened or
                // declined message arrives.
                m_pending = entry.value;
                UiUrlOpen(entry.extra);
                return;
            }
            // An id outside the known range would bring no outcome to wait for, so the answer is
            // sent at once.
            LogMsg(LOG_ERROR, "NpcInteract: web page %u is unknown; answered without it",
                   entry.extra);
        }
        Answer(entry.value);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        switch (hdr->msgId) {
        case UI_MSG_NOTICE_A1:
            if (param)
                OnEntry(*static_cast<const GmNpcEntry*>(param));
            break;
        case UI_MSG_URL_DECLINED:
        case UI_MSG_URL_OPENED: {
            // Any web page opened or declined answers an open dialog, 0 when nothing waits.
            const uint32_t pending = m_pending;
            m_pending = 0;
            Answer(pending);
            break;
        }
        case GM_NPC_PAGE_MSG_ANSWER:
            Answer(uint32_t(reinterpret_cast<uintptr_t>(param)));
            break;
        case FRAME_MSG_NOTIFY: {
            auto note = static_cast<const FrameNotifyMsg*>(param);
            // The text control reports anchors and the rows report choices through the same
            // message; the child code tells them apart. Notifications without data are ignored.
            if (note->childCode == GM_NPC_PAGE_TEXT &&
                note->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_LIST && note->data)
                OnLinks(*static_cast<const CtlTextMlAnchorList*>(note->data));
            else if ((note->childCode == GM_NPC_PAGE_ENTRY ||
                      note->childCode == GM_NPC_PAGE_LINK) &&
                     note->notifyId == GM_NPC_NOTIFY_CHOSEN && note->data)
                OnChosen(*static_cast<const GmNpcEntry*>(note->data));
            break;
        }
        default:
            break;
        }
    }

    // The text, a line, then the rows 4 apart, each at most 250 wide and centred.
    Coord2f Walk(Rect2f margins, bool apply) {
        // One routine serves measuring and placing so that the two cannot disagree. With a text
        // 100 high, a line of 16 and three rows of 32, the height used is 100 + 16 + 32 + 4 + 32 +
        // 4 + 32 = 220.
        Coord2f used = {0, 0};
        const float width = margins.x1 - margins.x0;
        auto place = [&](FrameId child, uint32_t flags, FrameMarginsParams* params) {
            if (apply)
                FrameMarginsPlace(child, flags, &margins, params);
            else
                FrameMarginsMeasure(child, flags, &margins, &used, params);
        };
        auto gap = [&](float amount) {
            FrameMarginsConsume(amount, FRAME_MARGINS_TOP, &margins, &used);
        };
        if (FrameId text = FrameGetChild(m_frameId, GM_NPC_PAGE_TEXT))
            place(text, FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y,
                  nullptr);
        gap(FrameGetFontHeight(m_frameId));
        // A page narrower than the row limit narrows its rows to fit instead of letting them
        // overhang.
        FrameMarginsParams rowWidth = {
            FRAME_MARGINS_WIDTH_FIXED, std::min(GM_NPC_ROW_MAX_WIDTH, width), 0, 0, 0, 0, 0};
        bool first = true;
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, child)) {
            const int32_t code = FrameGetChildCode(child);
            if (code != GM_NPC_PAGE_ENTRY && code != GM_NPC_PAGE_LINK)
                continue;
            // The gap goes before each row but the first, so there is none below the last row.
            if (!first)
                gap(NPC_ROW_GAP);
            first = false;
            place(child, FRAME_MARGINS_TOP | FRAME_MARGINS_CENTER | FRAME_MARGINS_CONSUME_Y,
                  &rowWidth);
        }
        return used;
    }

    void OnResize(const FrameResizedMsg& msg) { Walk({msg.x0, msg.y0, msg.x1, msg.y1}, true); }
    void OnMeasure(const FrameMeasureMsg& msg) {
        // The page takes the full width offered and reports its real height, which lets the dialog
        // limit the view around it.
        const Coord2f used = Walk({0, 0, msg.availWidth, msg.availHeight}, false);
        *msg.desired = {msg.availWidth, used.y};
    }
};

// ---- The dialog ----

struct CNpcDialog final : CtlInstance<CNpcDialog> {
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    void OnCreate(const void* createParam) {
        auto dialog = static_cast<const CharCliDialogMsg*>(createParam);
        // A dialog without text is a caller's error, unlike a malformed text, which the page
        // replaces with an empty one.
        ASSERT_MSG(dialog && dialog->text && dialog->text[0],
                   "interactMsg.codedText && interactMsg.codedText[0]");
        const FrameId id = m_frameId;
        const char16_t* name = nullptr;
        // The name is looked up only for an agent that passes validation. Without a usable name no
        // name frame is made, and the layout gives it no height.
        if (AvValidate(dialog->agent)) {
            if (dialog->one == NPC_KIND_GADGET)
                name = GadgetCliAgentGetName(dialog->agent);
            else if (dialog->one == NPC_KIND_CHARACTER)
                name = CharCliAgentGetName(dialog->agent);
        }
        if (name && TextValidateCoded(name)) {
            const FrameId text =
                FrameCreate(id, NPC_NAME_STYLE, GM_NPC_CHILD_NAME, CtlTextProc, nullptr, nullptr);
            CtlTextSetCodedText(text, name);
            FrameSetTextStyle(text, NPC_NAME_TEXT_STYLE);
        }
        // The view passes the dialog message on as the page's create parameter, so the page reads
        // the same text and kind.
        const CtlViewFrameCreate page = {0, GmNpcPageProc, dialog};
        FrameCreate(id, NPC_VIEW_STYLE, GM_NPC_CHILD_VIEW, UiCtlViewProc, &page, nullptr);
        FrameSetGamepadFlags(id, FRAME_GAMEPAD_ENABLE_FOCUS, 0);
    }

    void AddButton(const GmNpcEntry& entry) {
        const FrameId button = FrameCreate(m_frameId, NPC_BUTTON_STYLE, GM_NPC_CHILD_BUTTON,
                                           UiCtlBtnProc, nullptr, nullptr);
        if (!FrameIsValid(button))
            return;
        TextWordArray empty;
        CtlBtnSetCodedText(button, INpcChecked("a button", entry.codedText, &empty));
        // The answer value travels as the button's user data and is read back when the button is
        // clicked.
        FrameSetUserData(button, entry.value);
        FrameReorder(button, FRAME_REORDER_AFTER, 0);
        FrameInvalidateSize(m_frameId);
    }

    void OnMessage(const FrameMsgHdr* hdr, const void* param, void*) {
        if (hdr->msgId != FRAME_MSG_NOTIFY)
            return;
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode == GM_NPC_CHILD_VIEW) {
            // The page's notifications reach the dialog under the view's child code. A chosen
            // notification from there means close, because the page sends one upward for the close
            // choice alone.
            if (note->notifyId == GM_NPC_NOTIFY_BUTTON && note->data)
                AddButton(*static_cast<const GmNpcEntry*>(note->data));
            else if (note->notifyId == GM_NPC_NOTIFY_CHOSEN)
                FrameClose(m_frameId);
        } else if (note->childCode == GM_NPC_CHILD_BUTTON &&
                   note->notifyId == CTL_BTN_NOTIFY_CLICKED) {
            const FrameId view = Child(GM_NPC_CHILD_VIEW);
            // The page holds the kind and the answered state, so a click is sent there instead of
            // being answered here. The value goes straight to Answer, not through OnChosen.
            if (FrameId page = view ? CtlViewGetPageFrame(view) : 0)
                FrameSendMessage(page, GM_NPC_PAGE_MSG_ANSWER,
                                 INpcWord(FrameGetUserData(note->frameId)), nullptr);
        }
    }

    // Visits the buttons in child order with the width they are laid out at: the natural width,
    // raised to the minimum. Measuring and placing both use it, so their totals agree.
    template <class F> void ForButtons(F&& f) {
        for (FrameId child = FrameGetRelative(m_frameId, FRAME_RELATION_FIRST, 0); child;
             child = FrameGetRelative(m_frameId, FRAME_RELATION_NEXT, child)) {
            if (FrameGetChildCode(child) == GM_NPC_CHILD_BUTTON)
                f(child, std::max(FrameMeasure(child, {0, 0}).x, GM_NPC_BUTTON_MIN_WIDTH));
        }
    }
    // The tallest button sets the height for all of them; without buttons it is 0 and the view
    // reaches the bottom edge.
    float ButtonsHeight() {
        float height = 0;
        ForButtons([&](FrameId button, float) {
            height = std::max(height, FrameMeasure(button, {0, 0}).y);
        });
        return height;
    }
    // The name's height and the line under it; 0 without a name.
    float NameHeight(Coord2f* size) {
        const FrameId name = Child(GM_NPC_CHILD_NAME);
        if (!name)
            return 0;
        *size = FrameMeasure(name, {0, 0});
        return size->y + FrameGetFontHeight(m_frameId);
    }

    // Here y grows upward: the name hangs from y1, the buttons stand on y0, and the view takes the
    // space between. Its height is held at 0 or more when the frame is too short for the fixed
    // parts.
    void OnResize(const FrameResizedMsg& msg) {
        Coord2f nameSize = {0, 0};
        const float top = NameHeight(&nameSize);
        if (FrameId name = Child(GM_NPC_CHILD_NAME))
            FrameSetRect(name, {msg.x0, msg.y1 - nameSize.y}, nameSize);
        const float buttons = ButtonsHeight();
        float right = msg.x1;
        ForButtons([&](FrameId button, float width) {
            // Buttons are placed from the right edge leftward. With a right edge at 300 and widths
            // of 80 and 100, the first starts at 220 and the second at 120.
            right -= width;
            FrameSetRect(button, {right, msg.y0}, {width, buttons});
        });
        if (FrameId view = Child(GM_NPC_CHILD_VIEW))
            FrameSetRect(view, {msg.x0, msg.y0 + buttons},
                         {msg.x1 - msg.x0, std::max(msg.y1 - msg.y0 - buttons - top, 0.0f)});
    }

    void OnMeasure(const FrameMeasureMsg& msg) {
        float buttonsWidth = 0;
        ForButtons([&](FrameId, float width) { buttonsWidth += width; });
        const float width = std::max(GM_NPC_MIN_WIDTH, buttonsWidth);
        Coord2f nameSize = {0, 0};
        const float fixed = ButtonsHeight() + NameHeight(&nameSize);
        float view = 0;
        if (FrameId child = Child(GM_NPC_CHILD_VIEW)) {
            float limit = GM_NPC_VIEW_MAX_HEIGHT;
            // A height of 0 means no limit was given, and the view's own maximum applies. With 400
            // available and 60 taken by name and buttons, the view gets at most 340, or its
            // maximum if that is lower.
            if (msg.availHeight > 0)
                limit = std::min(limit, std::max(msg.availHeight - fixed, 0.0f));
            view = std::min(FrameMeasure(child, {width, 0}).y, limit);
        }
        *msg.desired = {width, fixed + view};
    }
};

} // namespace

// Gives some link ids an icon of their own. Link 127, for instance, gets kind 26, which the table
// maps to image 14 of the small list.
uint32_t GmNpcLinkIconKind(uint32_t linkId) {
    switch (linkId) {
    case 127:
        return 26;
    case 128:
        return 15;
    case 130:
        return 21;
    default:
        return GM_NPC_ICON_LINK;
    }
}

// On false neither output is written. The range check must come first, as it guards the table
// lookup beside it.
bool GmNpcIconImage(uint32_t iconKind, bool* large, uint32_t* image) {
    if (iconKind >= NPC_ICON_KINDS || s_npcIcons[iconKind].image == NPC_ICON_NONE)
        return false;
    *large = s_npcIcons[iconKind].large != 0;
    *image = s_npcIcons[iconKind].image;
    return true;
}

// The create parameter must be a CharCliDialogMsg with a non-empty text.
int GmNpcFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CNpcDialog::Proc(hdr, param, result);
}
int GmNpcPageProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CNpcPage::Proc(hdr, param, result);
}
// The create parameter must be a GmNpcEntry; it and its text are read during creation, so both may
// be temporaries of the caller.
int GmNpcEntryProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return CNpcEntry::Proc(hdr, param, result);
}
