/*
 * Draws the login screen's announcement panel and its collapsible items. One refill makes the
 * panel's content; it runs at creation, on a language change and on two network events. It fades
 * the panel out, asks for the region, builds a local ActMotdList and creates an item frame per
 * entry, fading back in only if an item was made. An item receives a record pointing into that
 * local list, hands the texts to markup controls and from then on keeps just its expanded flag.
 * Measuring and layout both read that flag, so their sums have to agree.
 */
#include "Kv/Ui/Account/ActMotd.h"

#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Controls/UiCtlInstance.h"
#include "Kv/Ui/UiApi.h"

#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Text/Text.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"

namespace {

constexpr uint32_t ACT_MOTD_VIEW_STYLE = 0x20000;
constexpr int32_t ACT_MOTD_ANNOUNCE_FONT = 8;
constexpr float ACT_MOTD_INSET = 16;
constexpr float ACT_MOTD_FADE_SECONDS = 0.25f;
constexpr uint32_t ACT_MOTD_ART_OP = 7;
constexpr uint32_t ACT_MOTD_ART_FLAGS = 26;

constexpr uint32_t ACT_MOTD_HEADER_STYLE = FRAME_STYLE_PARENT_RELAYOUT | FRAME_STYLE_PARENT_RESIZE;
// Starting hidden matches an item's initial m_expanded of 0; Toggle then changes both together.
constexpr uint32_t ACT_MOTD_BODY_STYLE = ACT_MOTD_HEADER_STYLE | FRAME_STYLE_HIDDEN;
constexpr uint32_t ACT_MOTD_HEADER_TEXT_FLAGS = 272;
constexpr uint32_t ACT_MOTD_CURSOR = 1;
// Text language 6 gets its own header style.
constexpr uint32_t ACT_MOTD_LANGUAGE_OWN_STYLE = 6;
// Measuring and layout both wrap the texts at this width; if they differed, the item's height
// would not fit the rectangles placed in it.
constexpr float ACT_MOTD_TEXT_WIDTH = 310;
constexpr float ACT_MOTD_TEXT_X = 20;
constexpr float ACT_MOTD_TEXT_Y = 10;
constexpr float ACT_MOTD_GAP = 10;
constexpr float ACT_MOTD_BUTTON_SIZE = 16;
constexpr float ACT_MOTD_BUTTON_RISE = 3;
// A link's address and text, as the markup control gives them.
constexpr uint32_t ACT_MOTD_LINK_CHARS = 256;

// The item class's own query, answered in ActMotdItem::ClassMessage and sent by
// ActMotdItemIsExpanded.
constexpr uint32_t ACT_MOTD_ITEM_MSG_EXPANDED = FRAME_MSG_EX + 200; // result: uint32_t

// Looked up anew by each refill; null selects KcApiGetAuthState.
ActMotdAuthStateProc s_actMotdAuthState;

// The literal (text id 8 with it as parameter) or the text of the id.
const char16_t* ActMotdCoded(uint32_t id, const char16_t* literal) {
    if (id != ACT_MOTD_TEXT_LITERAL)
        return TextEncodeId(id);
    // A null literal becomes an empty string, so the text parameter always has a string to point
    // at.
    const TextParam params[] = {
        TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, literal ? literal : u""), TEXT_PARAM_END};
    return TextEncodeIdParams(8, params);
}

// The server's file names its links: only web addresses leave the client.
bool ActMotdIsWebAddress(const char16_t* url) {
    return !StrCmpI(url, u"http://", 7) || !StrCmpI(url, u"https://", 8);
}

// Holds no state of its own: what is shown lives in the list's child frames and is made again by
// Fill.
class ActMotd : public UiCtlInstance {
public:
    void OnPaintDone(const void* param) override;
    void OnCreate(const void* param) override;
    void OnGetInsets(void* result) override;
    void OnLanguageChanged(const void* param) override;
    void OnEvent(const void* param) override;

private:
    void Fill();
};

void ActMotd::OnPaintDone(const void* param) {
    const auto* done = static_cast<const FramePaintDoneMsg*>(param);
    // The border belongs to layer bit 0 alone; a paint of other layers adds nothing.
    if (done && (done->layers & 1))
        UiCtlContentAddBorder(m_frameId, done->frame, ACT_MOTD_ART_BORDER, {128, 128},
                              ACT_MOTD_ART_OP, ACT_MOTD_ART_FLAGS, 0, nullptr);
}

// Fill comes last because it looks up the list child by its code, which must exist by then. The
// subscriptions bring the later refills, needed when the auth state is not available yet at
// creation.
void ActMotd::OnCreate(const void*) {
    const char16_t* announce = TextEncodeId(ACT_MOTD_TEXT_ANNOUNCE);
    const FrameId text =
        FrameCreate(m_frameId, 0, ACT_MOTD_CHILD_ANNOUNCE, CtlTextProc, &announce, u"Announce");
    if (FrameIsValid(text))
        FrameSetTextStyle(text, ACT_MOTD_ANNOUNCE_FONT);
    const CtlViewFrameCreate page = {0, CtlFrameListProc, nullptr};
    FrameCreate(m_frameId, ACT_MOTD_VIEW_STYLE, ACT_MOTD_CHILD_LIST, UiCtlViewProc, &page, u"List");
    FrameApplyForm(m_frameId, u"Motd");
    FrameSubscribe(m_frameId, FRAME_MSG_APP_EVENT);
    FrameSubscribe(m_frameId, FRAME_MSG_LANGUAGE_CHANGED);
    Fill();
}

void ActMotd::OnGetInsets(void* result) {
    if (result)
        *static_cast<FrameInsets*>(result) = {ACT_MOTD_INSET, ACT_MOTD_INSET, ACT_MOTD_INSET,
                                              ACT_MOTD_INSET};
}

// The language is part of the mask that picks the file's sections, and items choose their header
// style when created, so the items are made again instead of being updated.
void ActMotd::OnLanguageChanged(const void*) {
    Fill();
}

void ActMotd::OnEvent(const void* param) {
    const auto* event = static_cast<const FrameAppEventMsg*>(param);
    // Either event can change what Fill would find, such as an auth state that was not there at
    // creation.
    if (event && (event->code == NET_EVENT_AUTH_OPENED || event->code == NET_EVENT_SERVER_CONFIG))
        Fill();
}

// Rebuilds the panel from nothing. Having faded out first, it stays invisible on both quiet exits:
// no auth state, or no item created.
void ActMotd::Fill() {
    const FrameId id = m_frameId;
    FrameFadeOpacity(id, 1, 0, ACT_MOTD_FADE_SECONDS, 0);
    // If the callee leaves the region at -1, ActMotdMask counts it as region 0.
    int32_t region = -1;
    const int32_t status =
        s_actMotdAuthState ? s_actMotdAuthState(&region) : KcApiGetAuthState(&region);
    // No auth connection yet: the region is unknown and the panel stays out of sight.
    if (status)
        return;

    // Created only after the early return above, so the single HandleClose below covers every path
    // that reaches here.
    HProfile profile = ProfileCreate();
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(ACT_MOTD_FILE_ID, path);
    const bool loaded = ProfileLoad(profile, path);

    // Item codes restart at 0 in each refill, so page 0 is created anew before items are added to
    // it.
    const FrameId list = FrameGetChild(id, ACT_MOTD_CHILD_LIST);
    if (list)
        CtlViewCreatePage(list, 0, CtlFrameListProc, nullptr);

    // Owns the literal texts the item records point to. It must be completely built before Header
    // or Body is called, since adding text can move the pool, and it must outlive the loop.
    ActMotdList items;
    ActMotdBuild(loaded ? profile : nullptr, ActMotdMask(region, uint32_t(TextGetLanguage())),
                 TimeGetSeconds(), TimeGetMinutes(), &items);
    uint32_t added = 0;
    // Without a list frame nothing is added, and the panel stays faded out.
    for (uint32_t index = 0; list && index < items.Count(); ++index) {
        const ActMotdEntry& entry = items.entries[index];
        // Tests the count of created items, not the index, so the first item that really comes
        // into being is the expanded one, even if an earlier entry's frame failed.
        const ActMotdItemCreate record = {items.Header(index), items.Body(index), entry.headerId,
                                          entry.bodyId, added == 0};
        // Codes follow the created items and stay without gaps: if the second of three entries
        // fails, the other two get codes 0 and 1.
        const CtlFrameListItemCreate create = {0, int32_t(added), ActMotdItemFrameProc, &record};
        FrameId item = 0;
        FrameSendMessage(list, CTL_FRAMELIST_MSG_ADD_ITEM, &create, &item);
        if (FrameIsValid(item))
            ++added;
    }
    // The list holds copies of the file's texts, so closing the profile does not affect them.
    HandleClose(profile);
    if (added)
        FrameFadeOpacity(id, 0, 1, ACT_MOTD_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

// One announcement: a header that is always shown, a body shown only while expanded, and a button
// that mirrors the state.
class ActMotdItem : public UiCtlInstance {
public:
    static bool ClassMessage(const FrameMsgHdr& hdr, const void* param, void* result, int* answer);

    void OnCreate(const void* param) override;
    void OnNotify(const void* param) override;
    void OnResized(const void* param) override;
    void OnMeasure(const void* param) override;

private:
    void Toggle();
    void OpenLink(uint32_t anchor);
    FrameId Child(int32_t code) const { return FrameGetChild(m_frameId, code); }

    // 0 or 1. Change it through Toggle, which also updates the body, the size and the button.
    uint32_t m_expanded = 0;
};

bool ActMotdItem::ClassMessage(const FrameMsgHdr& hdr, const void*, void* result, int* answer) {
    // The second part covers a frame that has no instance attached, for which Ptr would have
    // nothing to give.
    if (hdr.msgId != ACT_MOTD_ITEM_MSG_EXPANDED || !hdr.param || !*hdr.param)
        return false;
    if (result)
        *static_cast<uint32_t*>(result) = static_cast<ActMotdItem*>(Ptr(hdr))->m_expanded;
    *answer = 0;
    return true;
}

void ActMotdItem::OnCreate(const void* param) {
    // The parameter is the address of a slot holding the record pointer, hence the extra
    // dereference. The record lives on Fill's stack, so it is used only during this call.
    const auto* record = param ? *static_cast<const ActMotdItemCreate* const*>(param) : nullptr;
    ASSERT_MSG(record, "msg.createParam");
    const FrameId header = FrameCreate(m_frameId, ACT_MOTD_HEADER_STYLE, ACT_MOTD_ITEM_CHILD_HEADER,
                                       CtlTextMlProc, nullptr, nullptr);
    if (FrameIsValid(header)) {
        // The choice is made once, at creation: language 6 gets style 1 in full white, the others
        // style 7 in a slightly darker white.
        const bool own = uint32_t(TextGetLanguage()) == ACT_MOTD_LANGUAGE_OWN_STYLE;
        FrameSetTextStyle(header, own ? 1 : 7);
        const uint32_t color = own ? 0xFFFFFFFF : 0xFFF0F0F0;
        FrameSendMessage(header, CTL_TEXTML_MSG_SET_TEXT_COLOR, &color, nullptr);
        // The flags travel as the pointer value itself, unlike the colour above, which is passed
        // by address.
        FrameSendMessage(header, CTL_TEXTML_MSG_SET_TEXT_FLAGS,
                         reinterpret_cast<const void*>(uintptr_t(ACT_MOTD_HEADER_TEXT_FLAGS)),
                         nullptr);
        CtlTextMlSetCodedText(header, ActMotdCoded(record->headerId, record->header));
        FrameSetCursor(header, ACT_MOTD_CURSOR);
    }
    const FrameId body = FrameCreate(m_frameId, ACT_MOTD_BODY_STYLE, ACT_MOTD_ITEM_CHILD_BODY,
                                     CtlTextMlProc, nullptr, nullptr);
    if (FrameIsValid(body))
        CtlTextMlSetCodedText(body, ActMotdCoded(record->bodyId, record->body));
    const FrameId button = FrameCreate(m_frameId, 0, ACT_MOTD_ITEM_CHILD_BUTTON,
                                       UiCtlBtnExpandFrameProc, nullptr, nullptr);
    if (FrameIsValid(button))
        FrameSetCursor(button, ACT_MOTD_CURSOR);
    // Runs after the children exist, because Toggle finds the body and the button by code and
    // skips those it does not find.
    if (record->expanded)
        Toggle();
}

// Flips the state and brings everything that depends on it in line. The size is invalidated
// because OnMeasure adds the body's height only while expanded.
void ActMotdItem::Toggle() {
    m_expanded ^= 1;
    if (const FrameId body = Child(ACT_MOTD_ITEM_CHILD_BODY))
        FrameShow(body, m_expanded);
    FrameInvalidateSize(m_frameId);
    if (const FrameId button = Child(ACT_MOTD_ITEM_CHILD_BUTTON))
        CtlSetMsg72(button, m_expanded);
}

// Takes the address from the anchor's parameter, or from its visible text when the parameter is
// empty, and passes on only what the web address test accepts.
void ActMotdItem::OpenLink(uint32_t anchor) {
    const FrameId body = Child(ACT_MOTD_ITEM_CHILD_BODY);
    if (!body)
        return;
    char16_t url[ACT_MOTD_LINK_CHARS];
    CtlTextMlGetAnchorParamText(body, anchor, url, ACT_MOTD_LINK_CHARS);
    if (!url[0])
        CtlTextMlGetAnchorText(body, anchor, url, ACT_MOTD_LINK_CHARS);
    if (!ActMotdIsWebAddress(url)) {
        // A UTF-16 unit takes at most 3 bytes in UTF-8, so 256 units fit in 768 bytes.
        char narrow[ACT_MOTD_LINK_CHARS * 3];
        StrToUtf8(narrow, url, sizeof(narrow));
        LogMsg(LOG_ERROR, "ActMotd: link '%s' not opened: not a web address", narrow);
        return;
    }
    UiUrlOpenWide(url);
}

void ActMotdItem::OnNotify(const void* param) {
    const auto* note = static_cast<const FrameNotifyMsg*>(param);
    if (!note)
        return;
    const uint32_t n = note->notifyId;
    // The header acts as a second button: a link clicked in it toggles the item and is not opened.
    // Only links in the body reach OpenLink.
    const bool press =
        (note->childCode == ACT_MOTD_ITEM_CHILD_BUTTON && n == FRAME_NOTIFY_MOUSE_DOWN) ||
        (note->childCode == ACT_MOTD_ITEM_CHILD_HEADER &&
         (n == FRAME_NOTIFY_MOUSE_DOWN || n == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED));
    if (press) {
        char16_t sound[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(ACT_MOTD_SOUND_TOGGLE, sound);
        UiSoundPlay(sound, false);
        Toggle();
        return;
    }
    // The notification's data is the anchor number itself stored in a pointer, not an address to
    // read.
    if (note->childCode == ACT_MOTD_ITEM_CHILD_BODY && n == CTL_TEXTML_NOTIFY_ANCHOR_CLICKED)
        OpenLink(uint32_t(reinterpret_cast<uintptr_t>(note->data)));
}

// Stacks the item from the bottom, as y grows upwards: body first if expanded, header above it,
// button at the header's top edge. With a body 40 high and a header 20 high, the body sits at 10,
// the header at 10 + 40 + 10 = 60 with its top at 80, and the button at 80 + 3 - 16 = 67.
// Collapsed, the header drops to 10.
void ActMotdItem::OnResized(const void* param) {
    const auto* resized = static_cast<const FrameResizedMsg*>(param);
    if (!resized || !resized->clientWidth || !resized->clientHeight)
        return;
    const Coord2f limit = {ACT_MOTD_TEXT_WIDTH, 0};
    float y = ACT_MOTD_TEXT_Y;
    if (m_expanded) {
        if (const FrameId body = Child(ACT_MOTD_ITEM_CHILD_BODY)) {
            const Coord2f size = FrameMeasure(body, limit);
            FrameSetRect(body, {ACT_MOTD_TEXT_X, ACT_MOTD_TEXT_Y}, size);
            y += size.y + ACT_MOTD_GAP;
        }
    }
    // Stays at the header's base if there is no header, so the button still gets a place.
    float headerTop = y;
    if (const FrameId header = Child(ACT_MOTD_ITEM_CHILD_HEADER)) {
        const Coord2f size = FrameMeasure(header, limit);
        FrameSetRect(header, {ACT_MOTD_TEXT_X, y}, size);
        headerTop = y + size.y;
    }
    if (const FrameId button = Child(ACT_MOTD_ITEM_CHILD_BUTTON))
        FrameSetRect(button, {0, headerTop + ACT_MOTD_BUTTON_RISE - ACT_MOTD_BUTTON_SIZE},
                     {ACT_MOTD_BUTTON_SIZE, ACT_MOTD_BUTTON_SIZE});
}

// Must mirror the sums of OnResized. For a header of 20 and a body of 40 it asks for 20 + 20 + 40
// + 10 = 90, leaving 10 above the header's top at 80; collapsed it asks for 40.
void ActMotdItem::OnMeasure(const void* param) {
    const auto* measure = static_cast<const FrameMeasureMsg*>(param);
    if (!measure || !measure->desired)
        return;
    const Coord2f limit = {ACT_MOTD_TEXT_WIDTH, 0};
    const FrameId header = Child(ACT_MOTD_ITEM_CHILD_HEADER);
    const Coord2f size = header ? FrameMeasure(header, limit) : Coord2f{0, 0};
    // The two gaps are the margins below and above the texts; the lower one equals
    // ACT_MOTD_TEXT_Y, so change them together.
    float height = size.y + 2 * ACT_MOTD_GAP;
    if (m_expanded) {
        if (const FrameId body = Child(ACT_MOTD_ITEM_CHILD_BODY))
            height += FrameMeasure(body, limit).y + ACT_MOTD_GAP;
    }
    measure->desired->x = size.x;
    measure->desired->y = height;
}

} // namespace

int ActMotdFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<ActMotd>(hdr, param, result);
}

int ActMotdItemFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    return UiCtlInstance::FrameProc<ActMotdItem>(hdr, param, result);
}

// The result starts at 0, so a null item, or one that does not answer the message, counts as
// collapsed.
bool ActMotdItemIsExpanded(FrameId item) {
    uint32_t expanded = 0;
    if (item)
        FrameSendMessage(item, ACT_MOTD_ITEM_MSG_EXPANDED, nullptr, &expanded);
    return expanded != 0;
}

// Only stores the function; a panel already open uses it at its next refill.
void ActMotdTestSetAuthState(ActMotdAuthStateProc proc) {
    s_actMotdAuthState = proc;
}
