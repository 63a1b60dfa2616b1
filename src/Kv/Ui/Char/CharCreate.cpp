/*
 * Runs the character creation screen as one frame that shows a different set of child panels for
 * each state of a shared context. Children notify the frame, the frame changes the context's
 * state, and a state message makes it lay the children out again. Pressing Create reads the name,
 * stores the new slot order and sends the request. A created reply starts a character selection,
 * and the reply to that decides which notification or error follows. Outside effects such as
 * sounds and requests go through a replaceable table of calls.
 */
#include "Kv/Ui/Char/CharCreate.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMat.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Text/Text.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliAttrib.h"
#include "Kv/Char/Cli/ChCliMorale.h"
#include "Kv/Item/Cli/ItCliApi.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/CrAppearance.h"
#include "Kv/Ui/Char/CrAppearanceDoll.h"
#include "Kv/Ui/Char/CrChapter.h"
#include "Kv/Ui/Char/CrContext.h"
#include "Kv/Ui/Char/CrName.h"
#include "Kv/Ui/Char/CrProfession.h"
#include "Kv/Ui/Char/CrSex.h"
#include "Kv/Ui/Char/CrState.h"
#include "Kv/Ui/Char/CrBodyScale.h"
#include "Kv/Ui/Char/CrItemColor.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Store/StoreWizard.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiRoot.h"

#include <algorithm>
#include <cstring>

namespace {

// These ids arrive from child controls. Their values 6 and 7 equal CHAR_CREATE_NOTIFY_LOGOUT and
// CHAR_CREATE_NOTIFY_BACK, which travel the other way, to the parent, so the two sets must not be
// mixed.
constexpr uint32_t CHAR_CREATE_NOTIFY_PRESSED = 6;
constexpr uint32_t CHAR_CREATE_NOTIFY_CONFIRM = 7;

// Indexed by child code, so the rows must stay in the order of the enum. Bit n of the mask shows
// the child in state n: 0x38 has bits 3, 4 and 5, so the doll appears in the last three states.
// Cancel (0x01) and Prev (0x3E) never share a state, nor do Next (0x1F) and Create (0x20).
const CharCreateChildRow s_childFrames[CHAR_CREATE_CHILDREN] = {
    {u"Appearance", CrAppearanceFrameProc, 0x08, 0, false},
    // Panels still to come are plain frames so that the forms place something.
    {u"BodyScale", CrBodyScaleFrameProc, 0x10, 0, false},
    {u"CameraHelp", CharCreateCameraHelpFrameProc, 0x20, 0, false},
    {u"Chapter", CrChapterFrameProc, 0x01, 0, false},
    {u"Doll", CrAppearanceDollFrameProc, 0x38, 0, false},
    {u"ItemColor", CrItemColorFrameProc, 0x10, 0, false},
    {u"Name", CrNameFrameProc, 0x20, 0, true},
    {u"Profession", CrProfessionFrameProc, 0x02, 0, false},
    {u"Sex", CrSexFrameProc, 0x04, 0, true},
    {u"State", CrStateFrameProc, 0x3F, 0, false},
    {u"StateCancel", WizardBtnCancelProc, 0x01, 2, false},
    {u"StateCreate", CharCreateStateCreateFrameProc, 0x20, 2, false},
    {u"StateNext", WizardBtnNextProc, 0x1F, 2, false},
    {u"StatePrev", WizardBtnPrevProc, 0x3E, 2, false},
    {u"StateTitle", CharCreateStateTitleFrameProc, 0xFFFFFFFF, 1, false},
};

// Indexed by state, as are the title text ids below; both must follow the order of the mask bits.
const char16_t* const s_stateForms[CREATE_STATES] = {
    u"CharCreate-StateChapterSelection", u"CharCreate-StateProfession", u"CharCreate-StateSex",
    u"CharCreate-StateAppearance",       u"CharCreate-StateBody",       u"CharCreate-StateName",
};
constexpr uint32_t s_stateTitles[CREATE_STATES] = {362, 364, 366, 360, 361, 365};

void CharCreateProductSound(uint32_t art) {
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(art, path);
    UiSoundPlay(path, false);
}

const CharCreateCalls s_charCreateProductCalls = {
    CharCreateProductSound,
    KcApiGetCharacterSummaryAt,
    MissionCliSendCharCreate,
    KcApiSelectCharacter,
    [] { return uint32_t(CharCliPlayerGetAgent(MissionCliGetPlayerId())); },
};
const CharCreateCalls* s_charCreateCalls = &s_charCreateProductCalls;
bool s_charCreatePanels = true;
// Not an owner: the screen's CharCreate deletes the context, and the destroy handler clears this
// pointer.
CrContext* s_charCreateLiveContext;

// Allocated on FRAME_MSG_CREATE, kept in the frame's param slot and freed on FRAME_MSG_DESTROY
// together with the context it owns.
struct CharCreate {
    CrContext* context = nullptr;
    FrameId frameId = 0;
    uint32_t flags = 0;
    // Filled when Create is pressed and kept, because confirming the create error sends this same
    // name again.
    char16_t name[CHAR_CREATE_NAME_CHARS] = {};
    // Holds the created character while its selection is under way; the parent receives it only
    // after the select reply.
    CharCreateCreated created = {};
};

// Covers the table's children only, so the wait and error dialogs (codes 16 to 18) keep working
// while the panels are disabled. Enabling does not force the Create button on: it also needs the
// context's consent.
void CharCreateEnableChildren(CharCreate* self, uint32_t enable) {
    for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
        FrameId child = FrameGetChild(self->frameId, code);
        // Panels are created when their state is first shown, so some may not exist yet.
        if (!child)
            continue;
        uint32_t on = enable;
        if (code == CHAR_CREATE_CHILD_STATE_CREATE)
            on = enable == 1 && CrContextCanCreate(self->context) ? 1 : 0;
        FrameEnable(child, on);
    }
}

// Brings the children in line with the context's state. Children outside the state are hidden
// rather than destroyed, so they are reused when the player comes back. In state 3 the tested bit
// is 0x08, which selects Appearance, Doll, State, Next, Prev and the title.
void CharCreateLayout(CharCreate* self) {
    const uint32_t state = CrContextGetState(self->context);
    // Beyond this point the state is used as a shift count and as an index into the form and title
    // tables.
    if (state >= CREATE_STATES)
        return;
    for (int32_t code = 0; code < CHAR_CREATE_CHILDREN; ++code) {
        const CharCreateChildRow& row = s_childFrames[code];
        FrameId child = FrameGetChild(self->frameId, code);
        if (!(row.stateMask & (1u << state))) {
            if (child)
                FrameShow(child, 0);
            continue;
        }
        if (child) {
            FrameShow(child, 1);
        } else {
            // With panels off, the buttons, the title and the Name panel still get their real
            // procs, since stepping through the states and reading the name depend on them.
            const bool panel = s_charCreatePanels || code >= CHAR_CREATE_CHILD_STATE_CANCEL ||
                               code == CHAR_CREATE_CHILD_NAME;
            child = FrameCreate(self->frameId, 0, code, panel ? row.proc : FrameDefProc,
                                self->context, row.name);
            // The class is added once, at creation, while the focus below is set at every layout.
            // Only Sex (state 2) and Name (state 5) have this flag, so no layout sets the focus
            // twice.
            if (row.dialogFocus)
                FrameAddClass(child, CtlDefDlgProc, 0u);
            if (row.layer)
                FrameSetLayer(child, row.layer);
        }
        if (row.dialogFocus)
            FrameSetKeyFocus(child);
        // One title frame serves all the states, so its text is replaced at each layout.
        if (code == CHAR_CREATE_CHILD_STATE_TITLE)
            CtlTextSetCodedText(child, TextEncodeId(s_stateTitles[state]));
    }
    // Applied last because the form places the children, which must exist by then.
    FrameApplyForm(self->frameId, s_stateForms[state]);
}

// Changes only the context; the panels follow when UI_MSG_CHAR_CREATE_STATE reaches the frame
// proc. In the name state the click still sounds but the state stays.
void CharCreateNextState(CharCreate* self) {
    s_charCreateCalls->playSound(CHAR_CREATE_SOUND_CLICK);
    const uint32_t state = CrContextGetState(self->context);
    if (state < CHAR_CREATE_STATE_NAME)
        CrContextSetState(self->context, state + 1);
}

void ICharCreatePrevState(CharCreate* self) {
    s_charCreateCalls->playSound(CHAR_CREATE_SOUND_CLICK);
    const uint32_t state = CrContextGetState(self->context);
    // The first test keeps the unsigned state from wrapping below zero; the second leaves an
    // out-of-range state alone.
    if (state > CHAR_CREATE_STATE_CHAPTER_SELECTION && state < CREATE_STATES)
        CrContextSetState(self->context, state - 1);
}

// The buffer must hold CHAR_CREATE_NAME_CHARS units. It is emptied first, so a missing Name panel
// yields an empty name, and its last unit is forced to zero, which leaves at most 19 characters.
void ICharCreateFetchName(CharCreate* self, char16_t* buffer) {
    buffer[0] = 0;
    CharCreateNameMsg msg = {CHAR_CREATE_NAME_CHARS, buffer};
    if (FrameId name = FrameGetChild(self->frameId, CHAR_CREATE_CHILD_NAME))
        FrameSendMessage(name, CHAR_CREATE_MSG_GET_NAME, &msg, nullptr);
    buffer[CHAR_CREATE_NAME_CHARS - 1] = 0;
}

// Sends self->name as it stands, so the caller must have filled it. The panels are disabled first
// and stay so until a failure reply, or the player's answer to the error dialog, enables them
// again.
void CharCreateSendCreateRequest(CharCreate* self) {
    s_charCreateCalls->playSound(CHAR_CREATE_SOUND_CLICK);
    const uint32_t appearance = CrContextGetAppearance(self->context);
    CharCreateEnableChildren(self, 0);

    const char16_t* saved = PrefGetString(PREF_STRING_SLOT_ORDER);
    TArray<NetCharacterSummary> kept;
    NetCharacterSummary summary;
    for (uint32_t i = 0; s_charCreateCalls->getSummary(i, &summary); ++i) {
        // Characters marked for deletion take no place in the order string.
        if (summary.deletion == 0)
            kept.Add(summary);
    }
    // Stays 0 when there is no model frame, which puts the value 1 in the order string.
    uint32_t slot = 0;
    if (FrameId model = CrContextGetModelFrame(self->context))
        FrameSendMessage(model, CHAR_CREATE_MSG_MODEL_SLOT, nullptr, &slot);
    char16_t order[CHAR_CREATE_ORDER_MAX];
    // The result goes to a separate buffer because the saved string is still being read while the
    // new one is built.
    CharCreateInsertOrder(saved, kept.Ptr(), kept.Count(), self->name, slot, order);
    PrefSetString(PREF_STRING_SLOT_ORDER, order);

    // The appearance fills the first four bytes; the other four are sent as zero.
    uint8_t bytes[8] = {};
    std::memcpy(bytes, &appearance, sizeof(appearance));
    s_charCreateCalls->sendCreate(self->name, bytes);
}

// Enables the panels again and shows the error with the name now in the Name panel. That name goes
// into a local buffer, so self->name still holds what was sent.
void ICharCreateFailed(CharCreate* self, uint32_t error) {
    CharCreateEnableChildren(self, 1);
    char16_t name[CHAR_CREATE_NAME_CHARS];
    ICharCreateFetchName(self, name);
    // An earlier error dialog is removed first, as the new one takes the same child code.
    if (FrameId old = FrameGetChild(self->frameId, CHAR_CREATE_CHILD_CREATE_ERROR))
        FrameDestroy(old);
    UiErrorShowTyped(self->frameId, CHAR_CREATE_CHILD_CREATE_ERROR, error, name);
}

// Second half of creation: the character exists, and now it has to be selected. The panels stay
// disabled behind a wait dialog until ICharCreateSelectReply handles the answer.
void ICharCreateCreated(CharCreate* self, const MissionCliCharCreated* msg) {
    PrefSetString(PREF_STRING_SECURITY_CHARACTER_NAME, msg->name ? msg->name : u"");
    CharCreateEnableChildren(self, 0);
    CrContextSetCreatePending(self->context);
    if (!FrameGetChild(self->frameId, CHAR_CREATE_CHILD_NET_WAIT))
        FrameCreate(self->frameId, 0, CHAR_CREATE_CHILD_NET_WAIT, DlgNetCancelFrameProc, nullptr,
                    nullptr);
    const UiRootLoginMsg login = {};
    FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
    // The mission client checked the count against the wire already.
    ASSERT_MSG(msg->summaryBytes <= NET_CHARACTER_SUMMARY_MAX,
               "msg.summaryBytes <= NET_CHARACTER_SUMMARY_MAX");
    CharCreateCreated& created = self->created;
    std::memcpy(created.key, msg->id, sizeof(created.key));
    StrCopy(created.name, msg->name ? msg->name : u"", CHAR_CREATE_NAME_CHARS);
    created.startMap = msg->value;
    created.summaryBytes = msg->summaryBytes;
    // Cleared first so that bytes past summaryBytes are zero and not left from an earlier message.
    std::memset(created.summary, 0, sizeof(created.summary));
    if (msg->summaryBytes && msg->summary)
        std::memcpy(created.summary, msg->summary, msg->summaryBytes);
    // Subscribed before the request goes out, so that its reply cannot be missed.
    FrameSubscribe(self->frameId, FRAME_MSG_APP_EVENT);
    s_charCreateCalls->selectCharacter(created.name);
    self->flags |= CHAR_CREATE_FLAG_SELECTING;
}

// Ends the selection started by ICharCreateCreated. Events with another code are ignored and leave
// the subscription in place, so the wait goes on until the select event comes.
void ICharCreateSelectReply(CharCreate* self, const FrameAppEventMsg* event) {
    if (event->code != NET_EVENT_CHARACTER_SELECT)
        return;
    self->flags &= ~CHAR_CREATE_FLAG_SELECTING;
    FrameUnsubscribe(self->frameId, FRAME_MSG_APP_EVENT);
    if (FrameId wait = FrameGetChild(self->frameId, CHAR_CREATE_CHILD_NET_WAIT))
        FrameDestroy(wait);
    NetCharacterSelectRecord record = {};
    // A longer payload is cut to the record and a shorter one leaves the remaining fields zero.
    // Under four bytes the error becomes 0xFFFFFFFF, because a record left at zero would pass for
    // success.
    if (event->data && event->bytes >= sizeof(uint32_t))
        std::memcpy(&record, event->data, std::min<size_t>(event->bytes, sizeof(record)));
    else
        record.error = uint32_t(-1);
    if (record.error == 0) {
        // The parent gets a copy on the stack, which stays valid even if its handler destroys this
        // frame and frees self.
        const CharCreateCreated created = self->created;
        FrameNotifyParent(self->frameId, CHAR_CREATE_NOTIFY_CREATED, &created, nullptr);
    } else if (record.error == 1) {
        FrameNotifyParent(self->frameId, CHAR_CREATE_NOTIFY_LOGOUT, nullptr, nullptr);
    } else {
        // Any error other than 0 and 1 is shown in a dialog, and answering it sends the logout
        // notification.
        UiErrorRecord error = {};
        error.code = record.error;
        UiErrorShow(self->frameId, CHAR_CREATE_CHILD_SELECT_ERROR, NET_EVENT_CHARACTER_SELECT,
                    &error);
    }
}

void ICharCreateNotify(CharCreate* self, const FrameNotifyMsg* notify) {
    const uint32_t id = notify->notifyId;
    switch (notify->childCode) {
    // A press reported by the chapter, profession or sex panel moves on just like the Next button.
    case CHAR_CREATE_CHILD_CHAPTER:
    case CHAR_CREATE_CHILD_PROFESSION:
    case CHAR_CREATE_CHILD_SEX:
    case CHAR_CREATE_CHILD_STATE_NEXT:
        if (id == CHAR_CREATE_NOTIFY_PRESSED)
            CharCreateNextState(self);
        break;
    case CHAR_CREATE_CHILD_STATE_PREV:
        if (id == CHAR_CREATE_NOTIFY_PRESSED)
            ICharCreatePrevState(self);
        break;
    case CHAR_CREATE_CHILD_STATE_CANCEL:
        if (id == CHAR_CREATE_NOTIFY_PRESSED) {
            s_charCreateCalls->playSound(CHAR_CREATE_SOUND_CLICK);
            // Set before the parent is told, so a CHAR_CREATE_QUERY_CANCELLED made from its
            // handler already gets 1.
            self->flags |= CHAR_CREATE_FLAG_CANCELLED;
            FrameNotifyParent(self->frameId, CHAR_CREATE_NOTIFY_BACK, nullptr, nullptr);
        }
        break;
    case CHAR_CREATE_CHILD_STATE_CREATE:
        if (id == CHAR_CREATE_NOTIFY_PRESSED) {
            ICharCreateFetchName(self, self->name);
            CharCreateSendCreateRequest(self);
        }
        break;
    // Confirming sends the stored name again without reading the Name panel; the other button
    // returns the player to the panels.
    case CHAR_CREATE_CHILD_CREATE_ERROR:
        if (id == CHAR_CREATE_NOTIFY_CONFIRM)
            CharCreateSendCreateRequest(self);
        else if (id == CHAR_CREATE_NOTIFY_PRESSED)
            CharCreateEnableChildren(self, 1);
        break;
    // Both answers leave the screen: the character already exists, so there is no way back to the
    // panels from here.
    case CHAR_CREATE_CHILD_SELECT_ERROR:
        if (id == CHAR_CREATE_NOTIFY_PRESSED || id == CHAR_CREATE_NOTIFY_CONFIRM)
            FrameNotifyParent(self->frameId, CHAR_CREATE_NOTIFY_LOGOUT, nullptr, nullptr);
        break;
    default:
        break;
    }
}

// Reads the first word of a message's data, or 0 without data. It serves for item ids and also for
// the error code of a failed creation.
uint32_t ICharCreateItem(const void* param) {
    return param ? *static_cast<const uint32_t*>(param) : 0;
}

// FRAME_MSG_APP_EVENT is left out on purpose of this list: it is subscribed only from the created
// message to the select reply.
constexpr uint32_t s_charCreateSubscriptions[] = {
    UI_MSG_CHAR_CREATE_STATE,    UI_MSG_CHAR_CREATE_ALLOWED,   FRAME_MSG_RENDER_BEGIN,
    UI_MSG_ATTRIB,               UI_MSG_PROFESSION,            UI_MSG_CHAR_CREATE_FAILED,
    UI_MSG_CHAR_CREATED,         UI_MSG_ITEM_PVP_CREATED,      UI_MSG_ITEM_DELETE,
    CHAR_CREATE_MSG_ITEM_REPLACED, UI_MSG_ITEM_PVP_SAME,       CHAR_CREATE_QUERY_CANCELLED,
    CHAR_CREATE_QUERY_SELECTING,
};

// The context comes first, since the layout reads its state and each child takes it as create
// parameter. The frame's param slot is filled only after this returns.
CharCreate* ICharCreateCreate(FrameId frame, const CharCreateParam* param) {
    auto* self = new CharCreate;
    self->frameId = frame;
    self->context = new CrContext;
    s_charCreateLiveContext = self->context;
    CrContextInit(self->context, param ? param->modelFrame : 0);
    if (param && param->pvp)
        CrContextSetPvp(self->context);
    else
        CrContextSetRoleplay(self->context);
    // The doll is created ahead of the layout, whatever the state. If the state is not in its mask
    // 0x38, the layout then hides it instead of leaving it uncreated.
    const CharCreateChildRow& doll = s_childFrames[CHAR_CREATE_CHILD_DOLL];
    FrameCreate(frame, 0, CHAR_CREATE_CHILD_DOLL, s_charCreatePanels ? doll.proc : FrameDefProc,
                self->context, doll.name);
    // Called directly because the frame is not yet subscribed to the state message.
    CharCreateLayout(self);
    for (uint32_t msg : s_charCreateSubscriptions)
        FrameSubscribe(frame, msg);
    return self;
}

} // namespace

const CharCreateChildRow* CharCreateGetChildRow(int32_t code) {
    return code >= 0 && code < CHAR_CREATE_CHILDREN ? &s_childFrames[code] : nullptr;
}

const char16_t* CharCreateStateForm(uint32_t state) {
    return state < CREATE_STATES ? s_stateForms[state] : nullptr;
}

uint32_t CharCreateStateTitle(uint32_t state) {
    return state < CREATE_STATES ? s_stateTitles[state] : 0;
}

// Inserts one unit, slot + 1, into the old order at the place the new name has among the sorted
// kept names. With kept Bo, Al, Cy and the new name Bz, the sorted names are Al, Bo, Cy and p is
// 2, so an old order "abc" and slot 3 give a, b, 4, c and the result 4. This relies on the old
// order following the names. At most 254 old units are used, which with the new one and the
// terminator fills 256.
uint32_t CharCreateInsertOrder(const char16_t* oldOrder, const NetCharacterSummary* kept,
                               uint32_t count, const char16_t* name, uint32_t slot,
                               char16_t out[CHAR_CREATE_ORDER_MAX]) {
    // One unit per character plus the new one and the terminator must fit.
    count = std::min(count, CHAR_CREATE_ORDER_MAX - 2);
    // Indices are sorted, not the records, so the caller's array is unchanged; equal names keep
    // their list order.
    TArray<uint32_t> sorted;
    for (uint32_t i = 0; i < count; ++i)
        sorted.Add(i);
    std::stable_sort(sorted.Ptr(), sorted.Ptr() + sorted.Count(), [&](uint32_t a, uint32_t b) {
        return StrCmp(kept[a].name, kept[b].name, NET_CHARACTER_NAME_CHARS) < 0;
    });
    // Stays at count, the end, when no kept name sorts after the new one. An equal name does not
    // stop the search, so the new character goes behind it.
    uint32_t p = count;
    for (uint32_t i = 0; i < count; ++i) {
        if (StrCmp(kept[sorted[i]].name, name ? name : u"", NET_CHARACTER_NAME_CHARS) > 0) {
            p = i;
            break;
        }
    }
    // Units beyond the number of kept characters are dropped. If the old order is shorter than p,
    // the new unit goes at its end: length 1 and p 2 give one old unit, then the new one.
    const uint32_t length = oldOrder ? std::min(StrLen(oldOrder), count) : 0;
    uint32_t n = 0;
    for (uint32_t i = 0; i < std::min(p, length); ++i)
        out[n++] = oldOrder[i];
    // The added 1 keeps slot 0 from writing a terminator; slots 0 to 254 give the units 1 to 255.
    out[n++] = char16_t(uint8_t(slot + 1));
    for (uint32_t i = p; i < length; ++i)
        out[n++] = oldOrder[i];
    out[n] = 0;
    return n;
}

// Routes messages to the helpers and then passes each one on to FrameDefProc. self is null before
// creation and after destruction, so the handlers test it first.
int CharCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    auto* self = hdr->param ? static_cast<CharCreate*>(*hdr->param) : nullptr;
    switch (hdr->msgId) {
    // The param points to the pointer to the CharCreateParam, hence the double indirection.
    case FRAME_MSG_CREATE:
        *hdr->param = ICharCreateCreate(
            hdr->frameId, param ? *static_cast<const CharCreateParam* const*>(param) : nullptr);
        break;
    case FRAME_MSG_DESTROY:
        if (self) {
            ASSERT_MSG(self->context, "m_context");
            // Cleared only if it is still this screen's context, since a screen created later
            // would have replaced it.
            if (s_charCreateLiveContext == self->context)
                s_charCreateLiveContext = nullptr;
            delete self->context;
            delete self;
            *hdr->param = nullptr;
        }
        break;
    case FRAME_MSG_NOTIFY:
        if (self)
            ICharCreateNotify(self, static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_RENDER_BEGIN:
        if (self)
            CrContextTick(self->context);
        break;
    case FRAME_MSG_APP_EVENT:
        if (self && param)
            ICharCreateSelectReply(self, static_cast<const FrameAppEventMsg*>(param));
        break;
    case UI_MSG_CHAR_CREATE_STATE:
        if (self)
            CharCreateLayout(self);
        break;
    case UI_MSG_CHAR_CREATE_ALLOWED:
        // The button does not exist until the name state is first shown; at its creation it asks
        // the context itself.
        if (self)
            if (FrameId create = FrameGetChild(hdr->frameId, CHAR_CREATE_CHILD_STATE_CREATE))
                FrameEnable(create, CrContextCanCreate(self->context) ? 1 : 0);
        break;
    case UI_MSG_CHAR_CREATED:
        if (self && param)
            ICharCreateCreated(self, static_cast<const MissionCliCharCreated*>(param));
        break;
    case UI_MSG_CHAR_CREATE_FAILED:
        if (self)
            ICharCreateFailed(self, ICharCreateItem(param));
        break;
    case UI_MSG_PROFESSION:
        if (self && param) {
            const auto* words = static_cast<const uint32_t*>(param);
            // Only the player's own agent counts. Zero is ruled out first, or it would match a
            // player agent of zero.
            if (words[0] && words[0] == s_charCreateCalls->playerAgent())
                CrContextSetProfession(self->context, words[1]);
        }
        break;
    case UI_MSG_ITEM_PVP_CREATED:
        if (self)
            CrContextItemAdded(self->context, ICharCreateItem(param));
        break;
    case UI_MSG_ITEM_DELETE:
        if (self)
            CrContextItemRemoved(self->context, ICharCreateItem(param));
        break;
    // A replaced item is reported as removed and then added; in the other order it would end up
    // removed.
    case UI_MSG_ITEM_PVP_SAME:
    case CHAR_CREATE_MSG_ITEM_REPLACED:
        if (self) {
            CrContextItemRemoved(self->context, ICharCreateItem(param));
            CrContextItemAdded(self->context, ICharCreateItem(param));
        }
        break;
    case CHAR_CREATE_QUERY_CANCELLED:
        // The mask is applied before the conditional operator, so the answer is exactly 0 or 1.
        if (self && result)
            *static_cast<uint32_t*>(result) = self->flags & CHAR_CREATE_FLAG_CANCELLED ? 1 : 0;
        break;
    case CHAR_CREATE_QUERY_SELECTING:
        if (self && result)
            *static_cast<uint32_t*>(result) = self->flags & CHAR_CREATE_FLAG_SELECTING ? 1 : 0;
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

namespace {

constexpr uint32_t CHAR_CREATE_HELP_TEXT = 438;
constexpr uint32_t CHAR_CREATE_HELP_TEXT_STYLE = 0x100;
constexpr uint32_t CHAR_CREATE_HELP_TEXT_FORMAT = 16;
constexpr uint32_t CHAR_CREATE_HELP_TEX_FLAGS = 0x30;
constexpr uint32_t CHAR_CREATE_HELP_TEX_OP = 7;
constexpr uint32_t CHAR_CREATE_HELP_MATERIAL_FLAGS = 0x3E0;
constexpr uint32_t CHAR_CREATE_HELP_ART = 175120;

// The class queries below hand out the addresses of these captions, so they must outlive the
// handler; a local would be gone once it returns.
CodedString s_charCreateCreateCaption;
CodedString s_charCreateTitleCaption;

} // namespace

// Built on the panel proc, with a text as child 0 and an image as child 1. The form is applied
// after both exist.
int CharCreateCameraHelpFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->baseProc = UiCtlPanelProc;
    } else if (hdr->msgId == FRAME_MSG_CREATE) {
        const CodedString help = TextEncodeId(CHAR_CREATE_HELP_TEXT);
        FrameId text =
            FrameCreate(hdr->frameId, CHAR_CREATE_HELP_TEXT_STYLE, 0, CtlTextProc, &help, u"TxtHelp");
        // The colour and the flags travel in the pointer argument itself, not in memory it points
        // to.
        FrameSendMessage(text, CTL_TEXT_MSG_SET_COLOR,
                         reinterpret_cast<const void*>(uintptr_t(0xFFFFFFFF)), nullptr);
        FrameSendMessage(text, CTL_TEXT_MSG_SET_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(CHAR_CREATE_HELP_TEXT_FORMAT)),
                         nullptr);
        FrameId image = FrameCreate(hdr->frameId, 0, 1, CtlImgProc, nullptr, u"ImgHelp");
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(CHAR_CREATE_HELP_ART, path);
        HGrTexture texture = GrTextureCreateFromFile(path, CHAR_CREATE_HELP_TEX_FLAGS);
        const uint32_t texOp = CHAR_CREATE_HELP_TEX_OP, layerFlags = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr,
                                                nullptr, CHAR_CREATE_HELP_MATERIAL_FLAGS, 0);
        // Each handle is closed only after its last use here: the texture once the material is
        // made, the material once the image has been given it.
        HandleClose(texture);
        CtlImgSetImage(image, material, {64, 128}, {1, 1}, {0, 0});
        HandleClose(material);
        FrameApplyForm(hdr->frameId, u"CharCreate-CameraHelp");
    }
    return FrameDefProc(hdr, param, result);
}

// Supplies a push button that starts disabled if there is no context or the context does not allow
// creation. Afterwards the screen's frame proc and CharCreateEnableChildren switch it.
int CharCreateStateCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        *query->style |= UI_CTL_BTN_STYLE_PUSH | CHAR_CREATE_BTN_STYLE_CREATE;
        const auto* context = static_cast<const CrContext*>(query->createParam);
        if (!context || !CrContextCanCreate(context))
            *query->style |= FRAME_STYLE_DISABLED;
        s_charCreateCreateCaption = TextEncodeId(CHAR_CREATE_TEXT_CREATE);
        *query->baseCreateParam = &s_charCreateCreateCaption;
        *query->baseProc = UiCtlBtnProc;
    }
    return FrameDefProc(hdr, param, result);
}

// The caption set here is only a starting text: CharCreateLayout replaces it with the state's
// title in the same pass that creates the frame.
int CharCreateStateTitleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    if (hdr->msgId == FRAME_MSG_CLASS_QUERY) {
        auto query = static_cast<const FrameClassQuery*>(param);
        s_charCreateTitleCaption = TextEncodeId(CHAR_CREATE_TEXT_TITLE);
        *query->baseCreateParam = &s_charCreateTitleCaption;
        *query->baseProc = UiCtlTitleTextProc;
    }
    return FrameDefProc(hdr, param, result);
}

// The table is kept by pointer, so it must live until the calls are reset. Passing null also turns
// the panels back on, whatever the second argument says.
void CharCreateTestSetCalls(const CharCreateCalls* calls, bool panels) {
    s_charCreateCalls = calls ? calls : &s_charCreateProductCalls;
    s_charCreatePanels = calls ? panels : true;
}

// The screen owns the context, so the pointer is valid only until that screen is destroyed.
CrContext* CharCreateTestGetContext() {
    return s_charCreateLiveContext;
}
