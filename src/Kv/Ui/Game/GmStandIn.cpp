/*
 * One frame procedure records creations and class messages in a shared array keyed by frame and
 * message id, and the getters read it back by linear search. Creating or destroying a frame drops
 * its rows. The start-menu functions answer from a key table and a mask of disabled items, and
 * create recorder frames. The character-action button holds its own state per frame: a press
 * builds a menu of recorder rows from it, and a row's choice travels through the menu and the
 * button to the button's parent.
 */
#include "Kv/Ui/Game/GmStandIn.h"

#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Comm/CommCli.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"

namespace {

// Frame and msg together are the key: a row is added only after a search for the pair fails, so a
// pair has at most one row.
struct GmStandInEntry {
    FrameId frame;
    uint32_t msg; // FRAME_MSG_CREATE holds the create parameter
    uintptr_t last;
    uint32_t count;
};

TArray<GmStandInEntry> s_gmStandIn;

// The result points into the array, where a forget moves later rows down, so it must not be kept
// across calls.
GmStandInEntry* IGmStandInFind(FrameId frame, uint32_t msg) {
    for (GmStandInEntry& entry : s_gmStandIn)
        if (entry.frame == frame && entry.msg == msg)
            return &entry;
    return nullptr;
}

// A new pair starts at count 0 and falls through to the common update, so its first message leaves
// count 1.
void IGmStandInRecord(FrameId frame, uint32_t msg, uintptr_t value) {
    GmStandInEntry* entry = IGmStandInFind(frame, msg);
    if (!entry) {
        s_gmStandIn.Add({frame, msg, 0, 0});
        entry = s_gmStandIn.Top();
    }
    entry->last = value;
    ++entry->count;
}

// Compacts in place and keeps the order: with rows of frames 5, 7, 5, 9, forgetting 5 writes 7 to
// slot 0 and 9 to slot 1, then cuts the array to 2. The write index never passes the read index,
// so no unread row is overwritten.
void IGmStandInForget(FrameId frame) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_gmStandIn.Count(); ++i)
        if (s_gmStandIn[i].frame != frame)
            s_gmStandIn[kept++] = s_gmStandIn[i];
    s_gmStandIn.Shrink(kept);
}

} // namespace

int GmStandInProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IGmStandInForget(hdr->frameId); // a reused id starts afresh
        // At creation param points to the create parameter's pointer, hence the one dereference; a
        // null param is recorded as 0.
        IGmStandInRecord(hdr->frameId, FRAME_MSG_CREATE,
                         param ? uintptr_t(*static_cast<const void* const*>(param)) : 0);
        break;
    case FRAME_MSG_DESTROY:
        IGmStandInForget(hdr->frameId);
        break;
    default:
        if (hdr->msgId >= FRAME_MSG_EX) {
            // Only the word itself is stored and it is never read through, so plain values and
            // addresses are treated alike. Returning 1 here keeps class messages from
            // FrameDefProc, which the other messages still reach.
            IGmStandInRecord(hdr->frameId, hdr->msgId, uintptr_t(param));
            return 1;
        }
        break;
    }
    return FrameDefProc(hdr, param, result);
}

bool GmStandInGetLast(FrameId frame, uint32_t msg, uintptr_t* param) {
    const GmStandInEntry* entry = IGmStandInFind(frame, msg);
    if (!entry || (msg == FRAME_MSG_CREATE && !entry->count))
        return false;
    *param = entry->last;
    return true;
}

uint32_t GmStandInGetCount(FrameId frame, uint32_t msg) {
    const GmStandInEntry* entry = IGmStandInFind(frame, msg);
    return entry ? entry->count : 0;
}

// Gives 0 both for a null create parameter and for a frame without a record; GmStandInGetLast with
// FRAME_MSG_CREATE tells the two apart.
uintptr_t GmStandInGetCreateParam(FrameId frame) {
    const GmStandInEntry* entry = IGmStandInFind(frame, FRAME_MSG_CREATE);
    return entry ? entry->last : 0;
}

void GmStandInTestReset() {
    s_gmStandIn.Clear();
    for (uint32_t item = 0; item < GM_START_MENU_ITEMS; ++item)
        GmStartMenuTestSetEnabled(item, true);
}

// ----- Start menu: every item shown and usable.

bool GmStartMenuItemIsVisible(uint32_t item) {
    return item < GM_START_MENU_ITEMS;
}

namespace {
uint32_t s_gmStartMenuDisabled = 0; // one bit per item (tests)

// Item and the window key that toggles the same window.
constexpr struct {
    // Items 3, 11 and 12 have no row, and key 191 has two (items 13 and 14), which is why the
    // lookup works through an iterator.
    uint16_t item, key;
} s_gmStartMenuKeys[] = {
    {0, 184}, {1, 138}, {2, 143},  {4, 185},  {5, 186},  {6, 228},  {7, 139},
    {8, 140}, {9, 182}, {10, 194}, {13, 191}, {14, 191}, {15, 142}, {16, 189},
};
} // namespace

bool GmStartMenuItemIsEnabled(uint32_t item) {
    // The range test comes first, so the shift stays below the mask's 32 bits for any item passed
    // in.
    return item < GM_START_MENU_ITEMS && !(s_gmStartMenuDisabled & (1u << item));
}

void GmStartMenuTestSetEnabled(uint32_t item, bool enabled) {
    if (item < GM_START_MENU_ITEMS)
        s_gmStartMenuDisabled =
            enabled ? s_gmStartMenuDisabled & ~(1u << item) : s_gmStartMenuDisabled | (1u << item);
}

// The iterator holds the next row to look at, not an item. For key 191 from 0, the first call
// returns 13 and leaves 11, the second returns 14 and leaves 12, and the third runs to the end and
// returns 17.
uint32_t GmStartMenuItemForKey(uint32_t key, uint32_t* iterator) {
    constexpr uint32_t count = sizeof(s_gmStartMenuKeys) / sizeof(s_gmStartMenuKeys[0]);
    while (*iterator < count) {
        const auto& row = s_gmStartMenuKeys[(*iterator)++];
        if (row.key == key)
            return row.item;
    }
    return GM_START_MENU_ITEMS;
}

FrameId GmStartMenuItemCreateAt(uint32_t item, FrameId parent, int32_t code,
                                const Coord2f& position) {
    if (item >= GM_START_MENU_ITEMS) {
        LogMsg(LOG_ERROR, "GmStartMenuItemCreateAt (%u): no such item", item);
        return 0;
    }
    if (FrameId old = FrameGetChild(parent, code))
        FrameDestroy(old);
    // The create parameter is the address of this local, so the position can be read through it
    // only until this function returns.
    const Coord2f at = position;
    return FrameCreate(parent, 0, code, GmStandInProc, &at, nullptr);
}

FrameId GmStartMenuItemCreate(FrameId view, uint32_t item) {
    if (item >= GM_START_MENU_ITEMS) {
        LogMsg(LOG_ERROR, "GmStartMenuItemCreate (%u): no such item", item);
        return 0;
    }
    // Items 0..16 give child codes 116..132.
    const int32_t code = GM_START_MENU_ITEM_FIRST_CODE + int32_t(item);
    if (FrameId old = FrameGetChild(view, code))
        FrameDestroy(old);
    return FrameCreate(view, 0, code, GmStandInProc, nullptr, nullptr);
}

// ----- Character-action button: its menu of the offered actions.

namespace {

// Indexed by action number; the ids are not consecutive, so they cannot be computed from the
// action.
constexpr uint32_t s_gmCharActionTexts[CHAR_ACTIONS] = {443, 439, 440, 441, 442, 445};

// A row's coded text: the action's text id and the name (20 characters) as a literal.
constexpr uint32_t GM_CHAR_ACTION_ROW_TEXT = 64;

// The create record is held by value because the menu is built at a later press, when the
// creator's own record may be gone.
struct GmCharActionState {
    FrameId frame;
    GmCharActionCreate create;
    char16_t rowText[CHAR_ACTIONS][GM_CHAR_ACTION_ROW_TEXT]; // of the open menu
};
TArray<GmCharActionState> s_gmCharActions;

GmCharActionState* IGmCharActionFind(FrameId frame) {
    for (GmCharActionState& state : s_gmCharActions)
        if (state.frame == frame)
            return &state;
    return nullptr;
}

// Also run at creation, so that a reused frame id never has two states, of which the search would
// find the older.
void IGmCharActionForget(FrameId frame) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < s_gmCharActions.Count(); ++i)
        if (s_gmCharActions[i].frame != frame)
            s_gmCharActions[kept++] = s_gmCharActions[i];
    s_gmCharActions.Shrink(kept);
}

// The menu passes a row's choice up as notification 6 with the row's action.
int IGmCharActionMenuProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        // A row's child code is its action, as the menu was built that way. It goes up as a value
        // cast to a pointer, not as an address; codes outside 0..5 are swallowed.
        if (notify->notifyId == GM_CHAR_ACTION_NOTIFY_ROW && notify->childCode >= 0 &&
            notify->childCode < int32_t(CHAR_ACTIONS))
            FrameNotifyParent(hdr->frameId, GM_CHAR_ACTION_NOTIFY_ROW,
                              reinterpret_cast<const void*>(uintptr_t(notify->childCode)), nullptr);
        return 1;
    }
    return FrameDefProc(hdr, param, result);
}

// The state is a reference into s_gmCharActions and stays in use while frames are created. That
// holds because the menu and row procedures neither add to nor shrink that array.
void IGmCharActionOpenMenu(FrameId button, GmCharActionState& state) {
    const GmCharActionCreate& create = state.create;
    // Drops bits that name no action: a mask of 69 (64 + 4 + 1) and 63 leaves 5, so actions 0 and
    // 2 get rows. With nothing left no menu opens.
    const uint32_t offered = create.actions & ((1u << CHAR_ACTIONS) - 1);
    if (!offered)
        return;
    const FrameId menu =
        FrameCreate(button, 0, GM_CHAR_ACTION_MENU, IGmCharActionMenuProc, nullptr, nullptr);
    if (!menu)
        return;
    for (uint32_t action = 0; action < CHAR_ACTIONS; ++action) {
        if (!(offered & (1u << action)))
            continue;
        const FrameId row = FrameCreate(menu, 0, int32_t(action), GmStandInProc, nullptr, nullptr);
        const TextParam params[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, create.name),
                                    TEXT_PARAM_END};
        const char16_t* text = TextEncodeIdParams(s_gmCharActionTexts[action], params);
        // The encoded text is temporary, so a copy stays in the state for GmCharActionGetRowText,
        // even if the row's frame could not be made.
        StrCopy(state.rowText[action], text, GM_CHAR_ACTION_ROW_TEXT);
        if (row)
            FrameSetTitle(row, text);
    }
}

} // namespace

// Creation, destruction and class messages also go on to GmStandInProc and are recorded like those
// of the other windows; a handled press and all notifications return 1 before that.
int GmCharActionProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId button = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        const auto* create =
            param ? static_cast<const GmCharActionCreate*>(*static_cast<const void* const*>(param))
                  : nullptr;
        IGmCharActionForget(button);
        GmCharActionState state = {button, {}, {}};
        if (create) {
            state.create.actions = create->actions;
            // Copies at most 20 characters into a zeroed array of 21, so the name is always
            // terminated. Without a create record the mask stays 0 and a press opens nothing.
            for (uint32_t i = 0; i < CHAR_ACTION_NAME_CHARS && create->name[i]; ++i)
                state.create.name[i] = create->name[i];
        }
        s_gmCharActions.Add(state);
        break;
    }
    case FRAME_MSG_DESTROY:
        IGmCharActionForget(button);
        break;
    case FRAME_MSG_MOUSE_DOWN: {
        const auto* mouse = static_cast<const FrameMouseMsg*>(param);
        GmCharActionState* state = IGmCharActionFind(button);
        if (!mouse || mouse->button != 0 || !state)
            break;
        const FrameId menu = FrameGetChild(button, GM_CHAR_ACTION_MENU);
        // A menu already being destroyed counts as closed, so a press at that moment opens a new
        // one.
        if (menu && !FrameIsDestroying(menu))
            FrameDestroy(menu);
        else
            IGmCharActionOpenMenu(button, *state);
        return 1;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode != GM_CHAR_ACTION_MENU ||
            notify->notifyId != GM_CHAR_ACTION_NOTIFY_ROW)
            return 1;
        FrameNotifyParent(button, GM_CHAR_ACTION_NOTIFY_CHOSEN, notify->data, nullptr);
        // Looked up only after the parent was told, so a menu that went away meanwhile is not
        // destroyed again.
        if (const FrameId menu = FrameGetChild(button, GM_CHAR_ACTION_MENU))
            FrameDestroy(menu);
        return 1;
    }
    default:
        break;
    }
    return GmStandInProc(hdr, param, result);
}

// The texts outlive the menu, since closing it does not clear them. Before the first opening they
// are empty and give null. The pointer leads into the state array, so copy the text before another
// button is created or destroyed.
const char16_t* GmCharActionGetRowText(FrameId button, uint32_t action) {
    const GmCharActionState* state = IGmCharActionFind(button);
    return state && action < CHAR_ACTIONS && state->rowText[action][0] ? state->rowText[action]
                                                                       : nullptr;
}

uint32_t VnGetKindPref(uint32_t kind) {
    return VN_KIND_PREF_NONE;
}

// The plain recorders.
#define GM_STAND_IN(name)                                                                          \
    int name(const FrameMsgHdr* hdr, const void* param, void* result) {                            \
        return GmStandInProc(hdr, param, result);                                                  \
    }
// Each line defines a separate procedure, but all write to the same array. A row does not say
// which procedure received the message; only the frame id tells windows apart.
GM_STAND_IN(GmStartMenuFrameProc)
GM_STAND_IN(GmGoldEdit)
GM_STAND_IN(GmTradeCartProc)
GM_STAND_IN(GmGoldProc)
GM_STAND_IN(GmTipSkillProc)
GM_STAND_IN(GmAgentDollProc)
GM_STAND_IN(GmAgentPortraitProc)
GM_STAND_IN(GmPlayerNameProc)
GM_STAND_IN(GmPosseRosterProc)
GM_STAND_IN(GmMapWindowFrameProc)
GM_STAND_IN(GmUnlockBlurb)
GM_STAND_IN(GmWorldMapFrameProc)
GM_STAND_IN(ObAutoFrameProc)
GM_STAND_IN(ObGameSelectFrameProc)
GM_STAND_IN(PtBattleGuideFrameProc)
GM_STAND_IN(PtMinionRosterFrameProc)
GM_STAND_IN(PtObservedPartiesHudFrameProc)
GM_STAND_IN(PtSearchFrameProc)
GM_STAND_IN(PtPartyFrameProc)
GM_STAND_IN(PvpItemCreateFrameProc)
GM_STAND_IN(QuestLogFrameProc)
GM_STAND_IN(ScoreChartTopFrameProc)
GM_STAND_IN(ScoreBoxFrameProc)
GM_STAND_IN(TemplatesCodeFrameProc)
GM_STAND_IN(TemplatesLoadFrameProc)
GM_STAND_IN(TemplatesManageFrameProc)
GM_STAND_IN(TemplatesSaveFrameProc)
GM_STAND_IN(TemplatesStorageMenuProc)
GM_STAND_IN(VnFrameProc)
GM_STAND_IN(AtnMainFrameProc)
GM_STAND_IN(AttribFrameProc)
GM_STAND_IN(GmAttribListProc)
GM_STAND_IN(GmCtlSelectionProc)
GM_STAND_IN(GmCtlSkImageProc)
GM_STAND_IN(GmCtlSkInfoProc)
GM_STAND_IN(GmCtlSkListProc)
GM_STAND_IN(GmCtlSkProgressProc)
GM_STAND_IN(GuildFrameProc)
GM_STAND_IN(InvAccountFrameProc)
GM_STAND_IN(InvAggregateFrameProc)
GM_STAND_IN(InvAuxFrameProc)
GM_STAND_IN(InvEquipSetFrameProc)
GM_STAND_IN(InvFrameProc)
GM_STAND_IN(InvSalvageFrameProc)
GM_STAND_IN(InvUpgradeFrameProc)
#undef GM_STAND_IN
