/*
 * Builds the friends list UI as nested frames: an outer frame that swaps between the list and a
 * reauth prompt, a window body with a status header, five groups, and a row per friend. Friend
 * messages flow down: the window picks a group with GmFriendsGroupOf and sends it add, remove,
 * enable or reset messages. User input flows up as notifications: a row reports an action number
 * to its group, and a group reports a typed name to the window. Changes are requested through the
 * Friend calls, and rows move when the resulting message arrives. The expanded bits are shared by
 * all groups at file scope.
 */
#include "Kv/Ui/Game/Friend/GmFriends.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlHint.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/Game/GmStandIn.h"
#include "Kv/Ui/UiReauth.h"
#include "Net/GameLib/GmName.h"

#include <cstring>

namespace {

constexpr uint32_t FRIENDS_BODY_STYLE = 0x80;
constexpr uint32_t FRIENDS_VIEW_STYLE = 0x20080;
constexpr uint32_t FRIENDS_GROUP_LIST_STYLE = 0x300;
constexpr uint32_t FRIENDS_BOX_STYLE = 0x92E000; // letters, digits, several words, IME
constexpr uint32_t FRIENDS_NAME_STYLE_WHISPER = 0xA0000;
constexpr uint32_t FRIENDS_NAME_STYLE = 0xA0002;
constexpr uint32_t FRIENDS_STATUS_STYLE = 0xA0000;
constexpr uint32_t FRIENDS_TEXT_FORMAT = 16;
constexpr int32_t FRIENDS_OWN_NAME_TEXT_STYLE = 8;

// The group's flag word: the low six bits the actions offered, 0x40 the friends box, 0x80
// the ignore box; bit 0 (whisper offered) also makes a double click whisper.
constexpr uint32_t FRIENDS_FLAG_ACTIONS = 0x3F;
constexpr uint32_t FRIENDS_FLAG_WHISPER = 0x01;
constexpr uint32_t FRIENDS_FLAG_FRIEND_BOX = 0x40;
constexpr uint32_t FRIENDS_FLAG_IGNORE_BOX = 0x80;
constexpr uint32_t FRIENDS_FLAG_BOXES = FRIENDS_FLAG_FRIEND_BOX | FRIENDS_FLAG_IGNORE_BOX;

// One entry per group, read by the row, the group and the window alike, so a flag set here changes
// the action button, the add box and the limit handling together.
struct FriendsGroupDef {
    uint32_t headerText;
    uint32_t flags;
    uint32_t category; // what a name typed in its box is added as
    uint32_t nameColor;
};
// Indexed by the number GmFriendsGroupOf returns, so the order here must match that function. As
// an example, 0x6D splits into 0x2D for the action button and 0x40 for the friends box, while 0x2C
// has neither a box nor the whisper bit. Of the five, only groups 0 and 2 carry a box flag.
constexpr FriendsGroupDef s_friendsGroups[FRIEND_GROUPS] = {
    {486, 0x6D, FRIEND_CATEGORY_FRIEND, 0xFFFFEAB8},
    {487, 0x2C, FRIEND_CATEGORY_FRIEND, 0xFFA0A0A0},
    {488, 0xB2, FRIEND_CATEGORY_IGNORED, 0xFFF0F0F0},
    {59771, 0x0B, 3, 0xFFF0F0F0},
    {59772, 0x0B, 4, 0xFFF0F0F0},
};
constexpr uint32_t FRIENDS_COLOR_HOVER = 0xFFFFF5DF;
constexpr uint32_t FRIENDS_COLOR_STATUS = 0xFFF0F0F0;
constexpr uint32_t FRIENDS_COLOR_OWN_NAME = 0xFFFFEAB8;

constexpr uint32_t FRIENDS_TEXT_LITERAL = 8;
constexpr uint32_t FRIENDS_TEXT_BOTH_NAMES = 489;
constexpr uint32_t FRIENDS_TEXT_MAP = 2067;
constexpr uint32_t FRIENDS_TEXT_STATUS_LABEL = 490;
constexpr uint32_t FRIENDS_TEXT_AWAY = 495; // status 3
constexpr uint32_t FRIENDS_TEXT_BUSY = 496; // status 2
constexpr uint32_t FRIENDS_TEXT_PROMPT_FRIEND = 497;
constexpr uint32_t FRIENDS_TEXT_PROMPT_IGNORE = 498;

// The status list in its order: {text, status}.
constexpr uint32_t s_friendsStatuses[FRIEND_STATUSES][2] = {{494, 1}, {491, 3}, {492, 2}, {493, 0}};

// Action numbers as the row's action button reports them. The row forwards the number unchanged
// and CFriendsGroup::OnAction switches on it, so these values must agree with what
// GmCharActionProc sends.
constexpr uint32_t FRIENDS_ACTION_WHISPER = 0;
constexpr uint32_t FRIENDS_ACTION_BEFRIEND = 1;
constexpr uint32_t FRIENDS_ACTION_REMOVE_FRIEND = 2;
constexpr uint32_t FRIENDS_ACTION_IGNORE = 3;
constexpr uint32_t FRIENDS_ACTION_REMOVE_IGNORED = 4;
constexpr uint32_t FRIENDS_ACTION_RENAME = 5;

uint32_t s_friendsInstances = 0;
// One bit per group, set while that group is expanded: collapsing group 2 clears 0x04. It lives
// outside the frames, so the choice survives when the body is destroyed and rebuilt.
uint32_t s_friendsExpanded = GM_FRIENDS_ALL_EXPANDED;

// Frame messages and notifications carry a pointer, so small values such as colors, group numbers,
// friend ids and flags are packed into it. Only the low 32 bits survive the way back, so this must
// not be used on a real address.
uint32_t IFriendsWord(const void* data) {
    return uint32_t(reinterpret_cast<uintptr_t>(data));
}
// The reverse packing. A word of 0 becomes a null pointer, so a receiver that expects a packed
// word must not take null to mean that nothing was sent.
const void* IFriendsPtr(uint32_t word) {
    return reinterpret_cast<const void*>(uintptr_t(word));
}

// A server name is copied into a terminated buffer, cut at the field's length.
struct FriendsName {
    // Zero filled with one element more than the field, so the copy below needs no terminator of
    // its own, even when the name uses all FRIEND_NAME_CHARS characters.
    char16_t text[FRIEND_NAME_CHARS + 1] = {};
    explicit FriendsName(const char16_t* name) {
        // The length is tested before name[i] is read, so a field filled to the end without a
        // terminator is not read past its last character.
        for (uint32_t i = 0; i < FRIEND_NAME_CHARS && name[i]; ++i)
            text[i] = name[i];
    }
};

void IFriendsSetColor(FrameId text, uint32_t color) {
    FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR, IFriendsPtr(color), nullptr);
}

// ---- A row ----

class CFriendsRow final : public UiCtlInstance {
public:
    void OnCreate(const void* param) override {
        // param points at the creation argument rather than being it, hence the double
        // indirection. The entry is used during creation only; afterwards the row keeps just its
        // group number.
        auto entry = *static_cast<const FriendEntry* const*>(param);
        ASSERT_MSG(entry, "msg.createParam");
        const uint32_t group = GmFriendsGroupOf(*entry);
        ASSERT_MSG(group < FRIEND_GROUPS, "groupFrame");
        m_group = group;
        const FriendsGroupDef& def = s_friendsGroups[group];
        const FriendsName friendName(entry->friendName);
        const FriendsName characterName(entry->characterName);

        GmCharActionCreate action = {};
        // The box bits are masked off, because they concern the group and not the button on a row.
        action.actions = def.flags & FRIENDS_FLAG_ACTIONS;
        StrCopyCount(action.name, friendName.text, CHAR_ACTION_NAME_CHARS + 1);
        const FrameId button =
            FrameCreate(m_frameId, 0, GM_FRIENDS_ROW_ACTION, GmCharActionProc, &action, nullptr);
        ASSERT_MSG(button, "actionButton");

        const uint32_t style =
            (def.flags & FRIENDS_FLAG_WHISPER) ? FRIENDS_NAME_STYLE_WHISPER : FRIENDS_NAME_STYLE;
        const FrameId name =
            FrameCreate(m_frameId, style, GM_FRIENDS_ROW_NAME, CtlTextProc, nullptr, nullptr);
        ASSERT_MSG(name, "nameText");
        FrameSendMessage(name, CTL_TEXT_MSG_SET_FLAGS, IFriendsPtr(FRIENDS_TEXT_FORMAT), nullptr);
        TextWordArray words;
        const TextParam literal[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, friendName.text),
                                     TEXT_PARAM_END};
        // Groups 1 and 2, friends without a status of 1 to 3 and ignored players, show the friend
        // name alone, with neither character name nor map.
        const bool showsWhere = group != 1 && group != 2;
        // The second name is added only when it is present and differs from the first, so a friend
        // whose two names are equal is not listed with the same name twice.
        if (showsWhere && characterName.text[0] && StrCmp(characterName.text, friendName.text)) {
            const TextParam both[] = {
                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, friendName.text),
                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST + 1, characterName.text),
                TEXT_PARAM_END};
            TextEncodeIdParamsTo(&words, FRIENDS_TEXT_BOTH_NAMES, both);
        } else {
            TextEncodeIdParamsTo(&words, FRIENDS_TEXT_LITERAL, literal);
        }
        // A value of 0 adds no map. Other values index the mission table, so they are checked
        // against CONST_MISSIONS before the lookup; one out of range is logged and the row still
        // appears with its name.
        if (showsWhere && entry->value) {
            if (entry->value < CONST_MISSIONS) {
                // The map name is encoded into an array of its own, since words already holds the
                // name part that the map text is appended to.
                TextWordArray mapName;
                const uint32_t nameText =
                    ConstMissionGetClientData(entry->value)->word[MISSION_WORD_NAME];
                const TextParam where[] = {TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, u""),
                                           TextParamText(TEXT_PARAM_KIND_SEGMENT_FIRST + 1,
                                                         TextEncodeIdTo(&mapName, nameText)),
                                           TEXT_PARAM_END};
                TextAppendIdParams(&words, FRIENDS_TEXT_MAP, where);
            } else {
                LogMsg(LOG_ERROR, "Friends: map %u of a friend is unknown; not shown",
                       entry->value);
            }
        }
        CtlTextSetCodedText(name, words.Ptr());
        IFriendsSetColor(name, def.nameColor);

        // Only statuses 2 and 3 get a text. For the others the id stays 0 and no status frame is
        // created, so the code that lays out the row has to cope with that child being absent.
        const uint32_t statusText = entry->status == 2   ? FRIENDS_TEXT_BUSY
                                    : entry->status == 3 ? FRIENDS_TEXT_AWAY
                                                         : 0;
        if (statusText) {
            const FrameId status =
                FrameCreate(m_frameId, FRIENDS_STATUS_STYLE, GM_FRIENDS_ROW_STATUS, CtlTextProc,
                            nullptr, nullptr);
            if (status) {
                CtlTextSetCodedText(status, TextEncodeId(statusText));
                IFriendsSetColor(status, FRIENDS_COLOR_STATUS);
            }
        }
    }

    void OnGetInsets(void* result) override { *static_cast<FrameInsets*>(result) = {0, 1, 0, 1}; }

    // A double click with button 0 sends the same notification as choosing whisper on the action
    // button, so the group handles both in one place. Rows in groups without the whisper flag
    // ignore it.
    void OnMouseDown(const void* param) override {
        auto mouse = static_cast<const FrameMouseMsg*>(param);
        if (mouse && mouse->button == 0 && mouse->doubleClick &&
            (s_friendsGroups[m_group].flags & FRIENDS_FLAG_WHISPER))
            FrameNotifyParent(m_frameId, GM_FRIENDS_NOTIFY_ADD, IFriendsPtr(FRIENDS_ACTION_WHISPER),
                              nullptr);
    }

    // A null param means the pointer has left. The name then returns to its group's color, which
    // is also what a disabled name keeps while the pointer is over it.
    void OnHover(const void* param) override {
        const FrameId name = FrameGetChild(m_frameId, GM_FRIENDS_ROW_NAME);
        if (!name)
            return;
        const bool hovered = param != nullptr && FrameIsEnabled(name);
        IFriendsSetColor(name, hovered ? FRIENDS_COLOR_HOVER : s_friendsGroups[m_group].nameColor);
    }

    // Passes the button's choice up under the row's own notification id. The group learns which
    // friend is meant from the row's child code, so the data needs to hold only the action number.
    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode == GM_FRIENDS_ROW_ACTION &&
            note->notifyId == GM_CHAR_ACTION_NOTIFY_CHOSEN)
            FrameNotifyParent(m_frameId, GM_FRIENDS_NOTIFY_ADD, note->data, nullptr);
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        // The placements share this rectangle and the order matters: button and status each take
        // their width from it, and the name, placed last, fills what remains. Without a status
        // frame the name gets that space too.
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        constexpr uint32_t side = FRAME_MARGINS_FILL_HEIGHT | FRAME_MARGINS_CONSUME_X;
        if (FrameId button = FrameGetChild(m_frameId, GM_FRIENDS_ROW_ACTION))
            FrameMarginsPlace(button, side | FRAME_MARGINS_LEFT, &margins, nullptr);
        if (FrameId status = FrameGetChild(m_frameId, GM_FRIENDS_ROW_STATUS))
            FrameMarginsPlace(status, side | FRAME_MARGINS_RIGHT, &margins, nullptr);
        if (FrameId name = FrameGetChild(m_frameId, GM_FRIENDS_ROW_NAME))
            FrameMarginsPlace(name, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                              nullptr);
    }

    // The row asks for the full width on offer and takes its height from the action button alone;
    // the name and status do not influence it. Without a button the height is 0.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        Rect2f margins = {0, 0, measure->availWidth, measure->availHeight};
        Coord2f button = {0, 0};
        if (FrameId action = FrameGetChild(m_frameId, GM_FRIENDS_ROW_ACTION))
            FrameMarginsMeasure(action, FRAME_MARGINS_LEFT | FRAME_MARGINS_TOP, &margins, &button,
                                nullptr);
        *measure->desired = {measure->availWidth, button.y};
    }

private:
    uint32_t m_group = 0;
};

// Rows by friend name, A..Z folded only.
int IFriendsRowCompare(FrameId a, FrameId b) {
    // A row's child code is its friendId, set when the group adds it, so the names are looked up
    // afresh at each comparison. Both ids must still be known to the friend table at that point.
    const FriendEntry* entryA = FriendGet(uint32_t(FrameGetChildCode(a)));
    const FriendEntry* entryB = FriendGet(uint32_t(FrameGetChildCode(b)));
    const FriendsName nameA(entryA->friendName), nameB(entryB->friendName);
    // The result is 1 when a belongs after b and 0 otherwise, equal names included. It is not a
    // three-way comparison.
    return StrCmpI(nameA.text, nameB.text) > 0;
}

// ---- A group ----

class CFriendsGroup final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        *answer = 0;
        // The range test relies on the group message ids being contiguous from ADD to RESET. A
        // frame that has no instance attached yet, or no longer has one, also leaves the message
        // unhandled instead of calling through null.
        if (hdr.msgId < GM_FRIENDS_GROUP_MSG_ADD || hdr.msgId > GM_FRIENDS_GROUP_MSG_RESET ||
            !hdr.param || !*hdr.param)
            return false;
        static_cast<CFriendsGroup*>(Ptr(hdr))->OnClassMessage(hdr.msgId, param);
        return true;
    }

    void OnCreate(const void* param) override {
        // The group number arrives packed in the creation argument, so group 0 appears here as a
        // null pointer and is valid.
        const uint32_t group = IFriendsWord(*static_cast<const void* const*>(param));
        ASSERT_MSG(group < FRIEND_GROUPS, "group < FRIEND_GROUPS");
        m_group = group;
        const FriendsGroupDef& def = s_friendsGroups[group];
        const FrameId list = FrameCreate(m_frameId, FRIENDS_GROUP_LIST_STYLE, GM_FRIENDS_GROUP_LIST,
                                         CtlFrameListProc, nullptr, nullptr);
        ASSERT_MSG(list, "listFrame");
        const FrameId header = CtlFrameListAddItem(
            list, 0, GM_FRIENDS_GROUP_HEADER, UiCtlGroupHeaderProc, TextEncodeId(def.headerText));
        // The header starts from the remembered bit, so a rebuilt list opens with the same groups
        // expanded as before.
        if (header)
            FrameSendMessage(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN,
                             IFriendsPtr((s_friendsExpanded >> group) & 1), nullptr);
        if (def.flags & FRIENDS_FLAG_FRIEND_BOX)
            AddBox(list, GM_FRIENDS_GROUP_FRIEND_BOX, FRIENDS_TEXT_PROMPT_FRIEND);
        if (def.flags & FRIENDS_FLAG_IGNORE_BOX)
            AddBox(list, GM_FRIENDS_GROUP_IGNORE_BOX, FRIENDS_TEXT_PROMPT_IGNORE);
        const FrameId rows =
            CtlFrameListAddItem(list, 0, GM_FRIENDS_GROUP_ROWS, CtlFrameListProc, nullptr);
        ASSERT_MSG(rows, "friendList");
        // Set while the list is still empty; rows arrive later through GM_FRIENDS_GROUP_MSG_ADD.
        CtlFrameListSetSortHandler(rows, IFriendsRowCompare);
        // Items first, then the group itself: the first call applies the remembered expansion, and
        // the second hides a group that has no rows and no enabled box.
        UpdateItems();
        UpdateShown();
    }

    // Notifications arrive wrapped once for each list they pass through. One from the header or a
    // box is unwrapped once; one from a row is unwrapped twice, through the outer list and then
    // the rows list, before its child code gives the friendId.
    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode != GM_FRIENDS_GROUP_LIST ||
            note->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note->data)
            return;
        auto item = static_cast<const FrameNotifyMsg*>(note->data);
        switch (item->childCode) {
        case GM_FRIENDS_GROUP_HEADER:
            if (item->notifyId == UI_CTL_GROUP_HEADER_NOTIFY_OPEN) {
                const uint32_t bit = 1u << m_group;
                // Nonzero data means the header was opened. For group 3 the bit is 0x08: opening
                // sets it, closing clears it, and the other groups' bits stay as they were.
                s_friendsExpanded =
                    IFriendsWord(item->data) ? s_friendsExpanded | bit : s_friendsExpanded & ~bit;
                UpdateItems();
            }
            break;
        case GM_FRIENDS_GROUP_FRIEND_BOX:
        case GM_FRIENDS_GROUP_IGNORE_BOX:
            OnBox(item->frameId, item->notifyId);
            break;
        case GM_FRIENDS_GROUP_ROWS:
            // The data tested here is the wrapped notification, not the action. The action itself
            // must not be tested for null, because whisper is number 0 and travels as a null
            // pointer.
            if (item->notifyId == CTL_FRAMELIST_NOTIFY_ITEM && item->data) {
                auto row = static_cast<const FrameNotifyMsg*>(item->data);
                if (row->notifyId == GM_FRIENDS_NOTIFY_ADD)
                    OnAction(uint32_t(row->childCode), IFriendsWord(row->data));
            }
            break;
        default:
            break;
        }
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        if (FrameId list = FrameGetChild(m_frameId, GM_FRIENDS_GROUP_LIST))
            FrameMarginsPlace(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                              nullptr);
    }

    // The list is measured at the full width on offer, and its size becomes the group's, so the
    // group's height follows its visible content.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        Rect2f margins = {0, 0, measure->availWidth, measure->availHeight};
        Coord2f size = {0, 0};
        if (FrameId list = FrameGetChild(m_frameId, GM_FRIENDS_GROUP_LIST))
            FrameMarginsMeasure(list, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_TOP, &margins, &size,
                                nullptr);
        *measure->desired = size;
    }

private:
    FrameId List() const { return FrameGetChild(m_frameId, GM_FRIENDS_GROUP_LIST); }
    FrameId Item(int32_t code) const {
        const FrameId list = List();
        return list ? CtlFrameListGetItemFrameId(list, code) : 0;
    }

    // The box's child code tells OnNotify where input came from and lets the enable and reset
    // messages find the box later. A box that could not be created is left out, and the later
    // lookups skip it.
    void AddBox(FrameId list, int32_t code, uint32_t prompt) {
        const FrameId box =
            CtlFrameListAddItem(list, FRIENDS_BOX_STYLE, code, UiCtlEditFrameProc, nullptr);
        if (box)
            FrameSendMessage(box, CTL_EDIT_MSG_SET_PLACEHOLDER, TextEncodeId(prompt), nullptr);
    }

    void OnClassMessage(uint32_t msg, const void* param) {
        switch (msg) {
        // The row's code is the friendId. The sort handler, the removal and the action handling
        // all depend on that to get from a row back to its friend.
        case GM_FRIENDS_GROUP_MSG_ADD: {
            auto entry = static_cast<const FriendEntry*>(param);
            if (FrameId rows = Item(GM_FRIENDS_GROUP_ROWS))
                CtlFrameListAddItem(rows, 0, int32_t(entry->friendId), GmFriendsRowProc, entry);
            UpdateShown();
            break;
        }
        case GM_FRIENDS_GROUP_MSG_ENABLE:
            // Both codes are tried in every group; Item returns 0 for a box the group does not
            // have.
            for (int32_t code : {GM_FRIENDS_GROUP_FRIEND_BOX, GM_FRIENDS_GROUP_IGNORE_BOX}) {
                if (FrameId box = Item(code))
                    FrameEnable(box, IFriendsWord(param) != 0);
            }
            // Visibility depends on the enabled state just changed, so both updates must follow
            // it: first the box within the group, then the group as a whole.
            UpdateItems();
            UpdateShown();
            break;
        case GM_FRIENDS_GROUP_MSG_REMOVE: {
            const FrameId rows = Item(GM_FRIENDS_GROUP_ROWS);
            const int32_t code = int32_t(IFriendsWord(param));
            // The window sends a removal to all groups without knowing which one holds the friend,
            // so a missing row is the normal case and is passed over.
            if (rows && CtlFrameListGetItemFrameId(rows, code))
                FrameSendMessage(rows, CTL_FRAMELIST_MSG_DELETE_ITEM, IFriendsPtr(uint32_t(code)),
                                 nullptr);
            UpdateShown();
            break;
        }
        case GM_FRIENDS_GROUP_MSG_RESET:
            for (int32_t code : {GM_FRIENDS_GROUP_FRIEND_BOX, GM_FRIENDS_GROUP_IGNORE_BOX}) {
                const FrameId box = Item(code);
                if (!box)
                    continue;
                FrameEnable(box, 1);
                // A nonzero param empties the box and gives up its key focus. With zero the box is
                // merely enabled again, so the user can correct the name that was refused.
                if (IFriendsWord(param)) {
                    CtlEditSetText(box, u"");
                    if (FrameHasKeyFocus(box))
                        FrameSetKeyFocus(0);
                }
            }
            break;
        default:
            break;
        }
    }

    // Every item but the header shows while enabled and the group is expanded.
    void UpdateItems() {
        const FrameId list = List();
        if (!list)
            return;
        const bool expanded = (s_friendsExpanded >> m_group) & 1;
        for (int32_t code :
             {GM_FRIENDS_GROUP_FRIEND_BOX, GM_FRIENDS_GROUP_IGNORE_BOX, GM_FRIENDS_GROUP_ROWS}) {
            // A disabled box disappears instead of being greyed out, so a full friends list shows
            // no box even while its group is expanded.
            if (FrameId item = CtlFrameListGetItemFrameId(list, code))
                CtlFrameListShowItem(list, code, expanded && FrameIsEnabled(item));
        }
    }

    // Shown with rows or an enabled add box.
    void UpdateShown() {
        // Expansion plays no part here: a collapsed group with rows stays visible, otherwise its
        // header could not be reached to open it again.
        bool shown = false;
        if (FrameId rows = Item(GM_FRIENDS_GROUP_ROWS))
            shown = !CtlFrameListIsEmpty(rows);
        for (int32_t code : {GM_FRIENDS_GROUP_FRIEND_BOX, GM_FRIENDS_GROUP_IGNORE_BOX}) {
            if (FrameId box = Item(code))
                shown = shown || FrameIsEnabled(box);
        }
        FrameShow(m_frameId, shown);
    }

    void OnBox(FrameId box, uint32_t notifyId) {
        switch (notifyId) {
        case CTL_EDIT_NOTIFY_ENTER: {
            // The buffer has room for the longest name and a terminator. Spaces are normalized
            // before the empty test, and an empty result returns early with the box still enabled,
            // since no request was made that could bring a reset message.
            char16_t name[FRIEND_NAME_CHARS + 1] = {};
            CtlEditGetText(box, FRIEND_NAME_CHARS + 1, name);
            GmNameNormalizeSpaces(name);
            if (!name[0])
                return;
            // The name lives on this stack frame, so the receiver has to finish with the pointer,
            // or copy the text, before the notification returns.
            FrameNotifyParent(m_frameId, GM_FRIENDS_NOTIFY_ADD, name, nullptr);
            // Stays disabled until the next friend message.
            FrameEnable(box, 0);
            break;
        }
        // Escape discards the typed text, while Tab below leaves the box but keeps the text.
        case CTL_EDIT_NOTIFY_ESCAPE:
            CtlEditSetText(box, u"");
            FrameSetKeyFocus(0);
            break;
        case CTL_EDIT_NOTIFY_TAB:
            FrameSetKeyFocus(0);
            break;
        default:
            break;
        }
    }

    // Carries out the choice made on a row. Category changes and removals only make the request
    // here; the row is moved or deleted when the window receives the changed or removed message.
    void OnAction(uint32_t friendId, uint32_t action) {
        const FriendEntry* entry = FriendGet(friendId);
        switch (action) {
        case FRIENDS_ACTION_WHISPER: {
            // The whisper goes to the character name, not the friend name that the row sorts by,
            // since the two may differ.
            const FriendsName character(entry->characterName);
            FrameBroadcast(UI_MSG_WHISPER_TO, character.text, nullptr);
            break;
        }
        case FRIENDS_ACTION_BEFRIEND:
            FriendSetCategory(friendId, FRIEND_CATEGORY_FRIEND);
            break;
        // Both removals end in the same call, because FriendRemove takes only the id and needs no
        // category.
        case FRIENDS_ACTION_REMOVE_FRIEND:
        case FRIENDS_ACTION_REMOVE_IGNORED:
            FriendRemove(friendId);
            break;
        case FRIENDS_ACTION_IGNORE:
            FriendSetCategory(friendId, FRIEND_CATEGORY_IGNORED);
            break;
        case FRIENDS_ACTION_RENAME:
            // One rename dialog per group: a second choice starts it afresh.
            if (FrameId open = FrameGetChild(m_frameId, GM_FRIENDS_GROUP_RENAME))
                FrameDestroy(open);
            FrameCreate(m_frameId, GM_FRIENDS_RENAME_STYLE, GM_FRIENDS_GROUP_RENAME,
                        GmFriendsRenameDlgProc, entry, nullptr);
            break;
        default:
            break;
        }
    }

    uint32_t m_group = 0;
};

// ---- The status header ----

class CFriendsStatus final : public UiCtlInstance {
public:
    void OnCreate(const void*) override {
        const FrameId name = FrameCreate(m_frameId, FRIENDS_STATUS_STYLE, GM_FRIENDS_STATUS_NAME,
                                         CtlTextProc, nullptr, u"CharName");
        if (name) {
            const char16_t* own = CharCliPlayerGetName(MissionCliGetPlayerId());
            // The name lookup may give null, in which case the text is set empty.
            CtlTextSetText(name, own ? own : u"");
            IFriendsSetColor(name, FRIENDS_COLOR_OWN_NAME);
            FrameSendMessage(name, CTL_TEXT_MSG_SET_FLAGS, IFriendsPtr(FRIENDS_TEXT_FORMAT),
                             nullptr);
            FrameSetTextStyle(name, FRIENDS_OWN_NAME_TEXT_STYLE);
        }
        if (FrameId label = FrameCreate(m_frameId, 0, GM_FRIENDS_STATUS_LABEL, CtlTextProc, nullptr,
                                        u"StatusLabel"))
            CtlTextSetCodedText(label, TextEncodeId(FRIENDS_TEXT_STATUS_LABEL));
        const FrameId list = FrameCreate(m_frameId, 0, GM_FRIENDS_STATUS_LIST, UiCtlDropListProc,
                                         nullptr, u"StatusList");
        if (!list)
            return;
        for (const auto& [text, status] : s_friendsStatuses)
            CtlDropListAddItem(list, TextEncodeId(text), status);
        // The stored status has to be turned into a list index: status 3 is found at position 1,
        // so item 1 is selected. A status of FRIEND_STATUSES or more matches nothing and leaves
        // the list without a selection from here.
        const uint32_t mine = FriendGetMyStatus();
        for (uint32_t i = 0; i < FRIEND_STATUSES; ++i) {
            if (mine < FRIEND_STATUSES && s_friendsStatuses[i][1] == mine)
                CtlDropListSelect(list, i);
        }
    }

    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode != GM_FRIENDS_STATUS_LIST ||
            note->notifyId != CTL_DROPLIST_NOTIFY_SELECT)
            return;
        // The data is the list index, not the status. Index 2 becomes status 2 but index 0 becomes
        // status 1, so the table lookup is needed. An index beyond the table is ignored.
        const uint32_t index = IFriendsWord(note->data);
        if (index < FRIEND_STATUSES)
            FriendSetMyStatus(s_friendsStatuses[index][1]);
    }

    // Stacks name, label and list from the top, each at full width. Every placement takes its
    // height from the shared rectangle, so the order of the codes is the order on screen.
    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        constexpr uint32_t row =
            FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y;
        for (int32_t code :
             {GM_FRIENDS_STATUS_NAME, GM_FRIENDS_STATUS_LABEL, GM_FRIENDS_STATUS_LIST}) {
            if (FrameId child = FrameGetChild(m_frameId, code))
                FrameMarginsPlace(child, row, &margins, nullptr);
        }
    }

    // Uses the same order and flags as OnResized, so that the size asked for fits the layout made
    // later. A change to one must be made in the other.
    void OnMeasure(const void* param) override {
        auto measure = static_cast<const FrameMeasureMsg*>(param);
        Rect2f margins = {0, 0, measure->availWidth, measure->availHeight};
        Coord2f size = {0, 0};
        constexpr uint32_t row =
            FRAME_MARGINS_TOP | FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_CONSUME_Y;
        for (int32_t code :
             {GM_FRIENDS_STATUS_NAME, GM_FRIENDS_STATUS_LABEL, GM_FRIENDS_STATUS_LIST}) {
            if (FrameId child = FrameGetChild(m_frameId, code))
                FrameMarginsMeasure(child, row, &margins, &size, nullptr);
        }
        *measure->desired = size;
    }
};

// ---- The window body ----

class CFriendsWindow final : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void*, int* answer) {
        *answer = 0;
        if (!hdr.param || !*hdr.param)
            return false;
        auto self = static_cast<CFriendsWindow*>(Ptr(hdr));
        switch (hdr.msgId) {
        case UI_MSG_FRIEND_ADDED:
            // The row is placed before the refresh, which clears the boxes and then applies the
            // limits to the new count.
            self->Place(static_cast<const FriendCliEntryMsg*>(param)->entry);
            self->Refresh(true);
            return true;
        case UI_MSG_FRIEND_REMOVED:
            self->RemoveEverywhere(*static_cast<const uint32_t*>(param));
            self->Refresh(true);
            return true;
        case UI_MSG_FRIEND_CHANGED: {
            const FriendEntry* entry = static_cast<const FriendCliChangedMsg*>(param)->entry;
            // The message carries the entry in its new state, so the old group is not known; the
            // row is taken out of whichever group has it and placed anew. This also rebuilds rows
            // that stay in their group, as when a friend's map changes.
            self->RemoveEverywhere(entry->friendId);
            self->Place(entry);
            self->Refresh(true);
            return true;
        }
        case UI_MSG_FRIEND_ERROR:
            // Nothing was changed, so the boxes are re-enabled with their text kept and the limits
            // are not evaluated again.
            self->Refresh(false);
            return true;
        default:
            return false;
        }
    }

    void OnCreate(const void*) override {
        // The view creates its page as a frame list; that page, not the view, receives the status
        // header and the groups.
        const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
        const FrameId view = FrameCreate(m_frameId, FRIENDS_VIEW_STYLE, GM_FRIENDS_WINDOW_VIEW,
                                         UiCtlViewProc, &page, nullptr);
        ASSERT_MSG(view, "containerFrame");
        const FrameId list = CtlViewGetPageFrame(view);
        ASSERT_MSG(list, "listFrame");
        CtlFrameListAddItem(list, 0, GM_FRIENDS_ITEM_STATUS, GmFriendsStatusProc, nullptr);
        // All groups are created up front, even those that will be empty, because Place and the
        // limit handling look them up by number. The group number travels as the packed creation
        // argument.
        for (uint32_t group = 0; group < FRIEND_GROUPS; ++group) {
            const FrameId frame =
                CtlFrameListAddItem(list, 0, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group),
                                    GmFriendsGroupProc, IFriendsPtr(group));
            ASSERT_MSG(frame, "groupFrame");
        }
        // FriendEnum keeps its place in this cursor, which starts at 0, and ends the loop by
        // returning null.
        uint32_t position = 0;
        while (const FriendEntry* entry = FriendEnum(&position))
            Place(entry);
        ApplyLimits();
        // Subscribed last, when the groups exist and hold the current friends, so the handlers
        // find the frames they send to.
        for (uint32_t msg : {UI_MSG_FRIEND_ADDED, UI_MSG_FRIEND_ERROR, UI_MSG_FRIEND_REMOVED,
                             UI_MSG_FRIEND_CHANGED, uint32_t(FRAME_MSG_APP_EVENT)})
            FrameSubscribe(m_frameId, msg);
    }

    void OnNotify(const void* param) override {
        auto note = static_cast<const FrameNotifyMsg*>(param);
        if (note->childCode != GM_FRIENDS_WINDOW_VIEW ||
            note->notifyId != CTL_FRAMELIST_NOTIFY_ITEM || !note->data)
            return;
        auto item = static_cast<const FrameNotifyMsg*>(note->data);
        // The item code gives back the group number. A result outside 0 to FRIEND_GROUPS - 1
        // belongs to some other item of the list and is ignored.
        const int32_t group = item->childCode - GM_FRIENDS_ITEM_GROUP_FIRST;
        if (group < 0 || group >= int32_t(FRIEND_GROUPS) ||
            item->notifyId != GM_FRIENDS_NOTIFY_ADD || !item->data)
            return;
        // At this level the data is a real pointer to the typed name, whereas the same
        // notification id sent by a row carries a packed action number.
        AddByName(uint32_t(group), static_cast<const char16_t*>(item->data));
    }

    void OnResized(const void* param) override {
        auto resized = static_cast<const FrameResizedMsg*>(param);
        Rect2f margins = {resized->x0, resized->y0, resized->x1, resized->y1};
        if (FrameId view = FrameGetChild(m_frameId, GM_FRIENDS_WINDOW_VIEW))
            FrameMarginsPlace(view, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &margins,
                              nullptr);
    }

private:
    // Looked up through the view each time instead of being stored. It gives 0 when any frame on
    // the way is missing, and the callers then skip the group.
    FrameId Group(uint32_t group) const {
        const FrameId view = FrameGetChild(m_frameId, GM_FRIENDS_WINDOW_VIEW);
        const FrameId list = view ? CtlViewGetPageFrame(view) : 0;
        return list ? CtlFrameListGetItemFrameId(list, GM_FRIENDS_ITEM_GROUP_FIRST + int32_t(group))
                    : 0;
    }

    void Place(const FriendEntry* entry) {
        const uint32_t group = GmFriendsGroupOf(*entry);
        // GmFriendsGroupOf returns FRIEND_GROUPS for a category that has no group; such an entry
        // gets no row.
        if (group >= FRIEND_GROUPS)
            return;
        if (FrameId frame = Group(group))
            FrameSendMessage(frame, GM_FRIENDS_GROUP_MSG_ADD, entry, nullptr);
    }

    void RemoveEverywhere(uint32_t friendId) {
        for (uint32_t group = 0; group < FRIEND_GROUPS; ++group) {
            if (FrameId frame = Group(group))
                FrameSendMessage(frame, GM_FRIENDS_GROUP_MSG_REMOVE, IFriendsPtr(friendId),
                                 nullptr);
        }
    }

    // Enables a group's box while its category still has room. The comparison is strict, so at
    // exactly the maximum the box is disabled, and hidden by the group. Groups without a box get
    // no message.
    void ApplyLimits() {
        for (uint32_t group = 0; group < FRIEND_GROUPS; ++group) {
            const uint32_t flags = s_friendsGroups[group].flags;
            if (!(flags & FRIENDS_FLAG_BOXES))
                continue;
            // The friend count is per category, so it covers groups 0 and 1 together: friends
            // listed in the second one also use up room for the box in the first.
            const bool enabled =
                (flags & FRIENDS_FLAG_FRIEND_BOX)
                    ? FriendGetCategoryCount(FRIEND_CATEGORY_FRIEND) < GM_FRIENDS_MAX_FRIENDS
                    : FriendGetCategoryCount(FRIEND_CATEGORY_IGNORED) < GM_FRIENDS_MAX_IGNORED;
            if (FrameId frame = Group(group))
                FrameSendMessage(frame, GM_FRIENDS_GROUP_MSG_ENABLE, IFriendsPtr(enabled), nullptr);
        }
    }

    // After a change the boxes are cleared and the limits applied; after a refusal the
    // boxes come back with what was typed.
    void Refresh(bool clear) {
        for (uint32_t group = 0; group < FRIEND_GROUPS; ++group) {
            if (!(s_friendsGroups[group].flags & FRIENDS_FLAG_BOXES))
                continue;
            if (FrameId frame = Group(group))
                FrameSendMessage(frame, GM_FRIENDS_GROUP_MSG_RESET, IFriendsPtr(clear), nullptr);
        }
        // Must come after the reset above, which enables the boxes regardless of the counts. In
        // the opposite order a box at its limit would be left enabled.
        if (clear)
            ApplyLimits();
    }

    void AddByName(uint32_t group, const char16_t* name) {
        const uint32_t category = s_friendsGroups[group].category;
        ASSERT_MSG(category != 0, "newCategory != FRIEND_CATEGORY_NONE");
        // A name already in the table changes category instead of being added again, so typing an
        // ignored player's name in the friends box moves that entry to the friends. A new name
        // serves as both name arguments of FriendAdd.
        if (FriendEntry* existing = FriendFindByFriendName(name))
            FriendSetCategory(existing->friendId, category);
        else
            FriendAdd(name, name, category);
    }
};

// The body follows the auth connection.
void IFriendsCreateBody(FrameId frame, bool connected) {
    if (connected)
        FrameCreate(frame, FRIENDS_BODY_STYLE, GM_FRIENDS_CHILD_WINDOW, GmFriendsListWindowProc,
                    nullptr, nullptr);
    else
        FrameCreate(frame, FRIENDS_BODY_STYLE, GM_FRIENDS_CHILD_REAUTH, UiReauthFrameProc, nullptr,
                    nullptr);
}

} // namespace

// Sorts an entry into its group by category, and friends also by status: 1 to 3 give group 0, and
// 0 or anything above 3 gives group 1. An unknown category yields FRIEND_GROUPS, which callers
// must check before using the result as an index.
uint32_t GmFriendsGroupOf(const FriendEntry& entry) {
    switch (entry.category) {
    case FRIEND_CATEGORY_FRIEND:
        return entry.status >= 1 && entry.status <= 3 ? 0 : 1;
    case FRIEND_CATEGORY_IGNORED:
        return 2;
    case 3:
        return 3;
    case 4:
        return 4;
    default:
        return FRIEND_GROUPS;
    }
}

uint32_t GmFriendsGetExpanded() {
    return s_friendsExpanded;
}

// Resets the bits alone. Groups that already exist are not told, so their headers and items keep
// their present state until something updates them.
void GmFriendsTestResetExpanded() {
    s_friendsExpanded = GM_FRIENDS_ALL_EXPANDED;
}

int GmFriendsListFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!s_friendsInstances++, "!s_instanceCount++");
        // The first body follows the connection state at this moment; later changes arrive through
        // the event subscribed to next.
        IFriendsCreateBody(hdr->frameId, KcApiIsAuthConnected());
        FrameSubscribe(hdr->frameId, FRAME_MSG_APP_EVENT);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(s_friendsInstances, "!--s_instanceCount");
        --s_friendsInstances;
        break;
    case FRAME_MSG_APP_EVENT: {
        auto event = static_cast<const FrameAppEventMsg*>(param);
        // Other application events share this message id, so the event code is checked before the
        // data is interpreted.
        if (!event || event->code != NET_EVENT_AUTH_STATUS)
            break;
        // The state is read as a 32-bit word, so a shorter or missing payload is logged and the
        // present body stays in place.
        if (event->bytes < sizeof(uint32_t) || !event->data) {
            LogMsg(LOG_ERROR, "Friends: auth state event of %u bytes ignored", event->bytes);
            break;
        }
        uint32_t connected = 0;
        // Copied out byte by byte in effect, so the event data need not be aligned for a 32-bit
        // read.
        memcpy(&connected, event->data, sizeof(connected));
        // Rebuilt on every such event, also when nothing changed.
        FrameDestroyChildren(hdr->frameId);
        IFriendsCreateBody(hdr->frameId, connected != 0);
        break;
    }
    default:
        break;
    }
    // The default handling runs for every message, including those handled above and the events
    // that were ignored.
    return FrameDefProc(hdr, param, result);
}

// This and the three procs below tie a frame type to its instance class. Parents pass them when
// creating a frame or list item, and the template routes the frame's messages to that class.
int GmFriendsListWindowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CFriendsWindow>(hdr, param, result);
}
int GmFriendsGroupProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CFriendsGroup>(hdr, param, result);
}
int GmFriendsRowProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CFriendsRow>(hdr, param, result);
}
int GmFriendsStatusProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<CFriendsStatus>(hdr, param, result);
}
