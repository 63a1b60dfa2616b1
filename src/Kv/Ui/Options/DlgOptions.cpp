/*
 * Builds the options window from a table of pages and keeps its last page and its place.
 * DlgOptionsCreate makes the frame and dresses it with title, dialog class and hotkey text, while
 * DlgOptionsFrameProc answers the create message by adding the version text and the tab control,
 * filling the tabs, choosing the first page and restoring the stored rectangle. Later page changes
 * come back as notifications, and the end of a move or resize writes the place to the preferences.
 * The window's style bits decide which pages have content, which page opens and which preference
 * is used.
 */
#include "Kv/Ui/Options/DlgOptions.h"

#include "Base/Os/Product.h"
#include "Base/Rtl/Err.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Text/Text.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Controls/UiCtlDropMenu.h"
#include "Kv/Ui/Options/DlgCustomize.h"
#include "Kv/Ui/Options/DlgKey.h"
#include "Kv/Ui/Options/DlgOptGr.h"
#include "Kv/Ui/Options/DlgOptGeneral.h"
#include "Kv/Ui/Options/DlgOptSound.h"

#include <iterator>

namespace {

// A page without a procedure keeps its tab, disabled, as the pregame window's missing
// pages do.
const DlgOptionsPage s_dlgOptionsPages[DLG_OPTIONS_PAGES] = {
    {38697, DlgOptGeneralFrameProc, true, true},
    {38700, DlgOptGrFrameProc, true, true},
    {38701, DlgOptSoundFrameProc, true, true},
    {38699, DlgKeyFrameProc, false, false},
    {38698, DlgCustomizeFrameProc, false, false},
};

// Lives as long as the process, not the window. It is written without a range check, so
// IDlgOptionsCreate checks it before use.
uint32_t s_dlgOptionsLastPage;
FrameProc s_dlgOptionsTestProcs[DLG_OPTIONS_PAGES];

// A test procedure takes the place of the table's one. The index is not checked here, so callers
// must keep it below DLG_OPTIONS_PAGES.
FrameProc IDlgOptionsPageProc(uint32_t index) {
    return s_dlgOptionsTestProcs[index] ? s_dlgOptionsTestProcs[index] : s_dlgOptionsPages[index].proc;
}

constexpr uint32_t DLG_OPTIONS_TITLE_TEXT = 1345;
constexpr uint32_t DLG_OPTIONS_VERSION_TEXT = 1346;
constexpr uintptr_t DLG_OPTIONS_VERSION_FORMAT = 16;
constexpr uint32_t DLG_OPTIONS_DLG_FLAGS = 89;
constexpr uint32_t DLG_OPTIONS_HOTKEY_COMMAND = 141;
constexpr uint32_t DLG_OPTIONS_PAGES_STYLE = 0x20000;
constexpr uint32_t DLG_OPTIONS_WINDOW_PLACED = PREF_WINDOW_LEFT | PREF_WINDOW_BOTTOM;

struct DlgOptionsTab {
    const char16_t* label; // coded
};

// The pregame window has a preference of its own, so moving one window leaves the other's place
// alone.
uint32_t IDlgOptionsPref(uint32_t style) {
    return style & DLG_OPTIONS_STYLE_PREGAME ? DLG_OPTIONS_PREF_WINDOW_PREGAME
                                             : DLG_OPTIONS_PREF_WINDOW;
}

// The value travels in the pointer itself, so receivers must compare the pointer with 0 or 1 and
// never read through it.
void IDlgOptionsBroadcastCustomize(uint32_t page) {
    FrameBroadcast(UI_MSG_OPTIONS_CUSTOMIZE,
                   reinterpret_cast<const void*>(uintptr_t(page == DLG_OPTIONS_PAGE_CUSTOMIZE)),
                   nullptr);
}

// Adds one tab in one of three forms: disabled without content, the page directly, or the page
// inside a scrolling view. The tab's code is its table index in each form, which is why the
// selection and the notifications can use page numbers.
void IDlgOptionsAddPage(FrameId pages, uint32_t index, bool pregame) {
    const DlgOptionsPage& page = s_dlgOptionsPages[index];
    const DlgOptionsTab tab = {TextEncodeId(page.tabText)};
    const FrameProc proc = IDlgOptionsPageProc(index);
    const bool present = proc && (!pregame || page.pregame);
    // An absent page is still added, so the tabs keep their order and codes; only then can its tab
    // be disabled by that code.
    if (!present) {
        CtlPageAddPage(pages, &tab, 0, int32_t(index), nullptr, nullptr);
        FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_TAB,
                         reinterpret_cast<const void*>(uintptr_t(index)), nullptr);
        return;
    }
    if (!page.scrolling) {
        CtlPageAddPage(pages, &tab, 0, int32_t(index), proc, nullptr);
        return;
    }
    // A scrolling page is nested three deep: the view holds a frame list, and the page is the
    // list's item 0.
    const CtlViewFrameCreate list = {0, CtlFrameListProc, nullptr};
    FrameId view = CtlPageAddPage(pages, &tab, 0, int32_t(index), UiCtlViewProc, &list);
    if (FrameId listFrame = FrameIsValid(view) ? CtlViewGetPageFrame(view) : 0)
        CtlFrameListAddItem(listFrame, 0, 0, proc, nullptr);
}

// Adds children first, then the tabs, then selects a page, because the selection needs existing
// tabs. Without a valid tab control it stops early and leaves the stored place unread.
void IDlgOptionsCreate(FrameId id, uint32_t style) {
    FrameSetGamepadFlags(id, 0, FRAME_GAMEPAD_ENABLE_FOCUS);
    const TextParam params[] = {TextParamNumber(TEXT_PARAM_KIND_NUMBER_FIRST, BuildGetId()),
                                TextParamText(TEXT_PARAM_KIND_LITERAL_FIRST, ProductGetShortName()),
                                TEXT_PARAM_END};
    FrameId version = FrameCreate(id, 0, DLG_OPTIONS_CHILD_VERSION, CtlTextProc, nullptr, nullptr);
    FrameSendMessage(version, CTL_TEXT_MSG_SET_FLAGS,
                     reinterpret_cast<const void*>(DLG_OPTIONS_VERSION_FORMAT), nullptr);
    CtlTextSetCodedText(version, TextEncodeIdParams(DLG_OPTIONS_VERSION_TEXT, params));
    FrameId pages = FrameCreate(id, DLG_OPTIONS_PAGES_STYLE, DLG_OPTIONS_CHILD_PAGES,
                                UiCtlPageFrameProc, nullptr, nullptr);
    if (!FrameIsValid(pages))
        return;
    const bool pregame = style & DLG_OPTIONS_STYLE_PREGAME;
    for (uint32_t index = 0; index < DLG_OPTIONS_PAGES; ++index)
        IDlgOptionsAddPage(pages, index, pregame);

    // The customise style wins over the remembered page. A remembered page counts only if it is in
    // range and CtlPageQuery77 accepts it in this window; otherwise page 0 opens.
    uint32_t first = 0;
    if (style & DLG_OPTIONS_STYLE_CUSTOMIZE)
        first = DLG_OPTIONS_PAGE_CUSTOMIZE;
    else if (s_dlgOptionsLastPage < DLG_OPTIONS_PAGES &&
             CtlPageQuery77(pages, int32_t(s_dlgOptionsLastPage)))
        first = s_dlgOptionsLastPage;
    FrameSendMessage(pages, CTL_PAGE_MSG_SELECT, reinterpret_cast<const void*>(uintptr_t(first)),
                     nullptr);
    IDlgOptionsBroadcastCustomize(first);

    PrefWindow window;
    PrefGetWindow(IDlgOptionsPref(style), &window);
    // The visible bit is masked out, and the rest must be exactly the left and bottom bits, or the
    // window keeps its default place. Left 100, bottom 50, right 500 and top 350 give position
    // (100, 50) and size 400 by 300.
    if ((window.flags & ~PREF_WINDOW_VISIBLE) == DLG_OPTIONS_WINDOW_PLACED)
        FrameSetAnchoredRect(id, {window.left, window.bottom},
                             {window.right - window.left, window.top - window.bottom},
                             FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
}

// Writes the edges in the form IDlgOptionsCreate reads: position plus size gives right and top.
// The visible bit is carried over from the preference, so storing a place does not change it.
void IDlgOptionsStorePlace(FrameId id, uint32_t style) {
    const uint32_t pref = IDlgOptionsPref(style);
    Coord2f pos = {}, size = {};
    FrameGetClientGeometry(id, &pos, &size, nullptr, nullptr);
    PrefWindow window = {DLG_OPTIONS_WINDOW_PLACED | (PrefGetWindowVisible(pref) ? 1u : 0u),
                         pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    PrefSetWindow(pref, &window);
}

// Gives the version text the height it needs at the full width and leaves the rest to the pages.
// With a client height of 300 and a text of 20, the pages take 0 to 280 and the text 280 to 300.
void IDlgOptionsResized(FrameId id, const FrameResizedMsg* msg) {
    if (msg->clientWidth <= 0 || msg->clientHeight <= 0)
        return;
    FrameId version = FrameGetChild(id, DLG_OPTIONS_CHILD_VERSION);
    FrameId pages = FrameGetChild(id, DLG_OPTIONS_CHILD_PAGES);
    float versionHeight = FrameMeasure(version, {msg->clientWidth, 0}).y;
    // Keeps the pages' height from going negative in a very low window.
    if (versionHeight > msg->clientHeight)
        versionHeight = msg->clientHeight;
    const float below = msg->clientHeight - versionHeight;
    FrameSetRect(version, {0, below}, {msg->clientWidth, versionHeight});
    FrameSetRect(pages, {0, 0}, {msg->clientWidth, below});
}

} // namespace

// A bad index asserts, and where execution goes on it yields page 0, so the reference is valid in
// either case.
const DlgOptionsPage& DlgOptionsGetPage(uint32_t index) {
    ASSERT(index < DLG_OPTIONS_PAGES);
    return s_dlgOptionsPages[index < DLG_OPTIONS_PAGES ? index : 0];
}

uint32_t DlgOptionsGetLastPage() {
    return s_dlgOptionsLastPage;
}

void DlgOptionsTestSetLastPage(uint32_t page) {
    s_dlgOptionsLastPage = page;
}

void DlgOptionsTestSetPageProc(uint32_t index, FrameProc proc) {
    ASSERT(index < DLG_OPTIONS_PAGES);
    if (index < DLG_OPTIONS_PAGES)
        s_dlgOptionsTestProcs[index] = proc;
}

int DlgOptionsFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IDlgOptionsCreate(hdr->frameId, FrameGetStyle(hdr->frameId));
        break;
    // Only the tab control's selection is consumed here; other notifications leave the switch and
    // reach FrameDefProc.
    case FRAME_MSG_NOTIFY: {
        const auto* notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode != DLG_OPTIONS_CHILD_PAGES ||
            notify->notifyId != CTL_PAGE_NOTIFY_SELECTED)
            break;
        const uint32_t page = uint32_t(reinterpret_cast<uintptr_t>(notify->data));
        // A window opened for customisation does not overwrite the remembered page, whichever tabs
        // are used in it.
        if (!(FrameGetStyle(hdr->frameId) & DLG_OPTIONS_STYLE_CUSTOMIZE))
            s_dlgOptionsLastPage = page;
        IDlgOptionsBroadcastCustomize(page);
        return 1;
    }
    case FRAME_MSG_RESIZED:
        IDlgOptionsResized(hdr->frameId, static_cast<const FrameResizedMsg*>(param));
        return 1;
    case FRAME_MSG_NONCLIENT_MOVE_END:
    case FRAME_MSG_NONCLIENT_SIZE_END:
        IDlgOptionsStorePlace(hdr->frameId, FrameGetStyle(hdr->frameId));
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

FrameId DlgOptionsCreate(FrameId parent, uint32_t style, int32_t childCode) {
    FrameId id = FrameCreate(parent, style, childCode, DlgOptionsFrameProc, nullptr, u"Options");
    if (!FrameIsValid(id))
        return id;
    FrameSetTitle(id, TextEncodeId(DLG_OPTIONS_TITLE_TEXT));
    FrameAddClass(id, UiCtlDlgProc, DLG_OPTIONS_DLG_FLAGS);
    const uint32_t* keys = PrefGetKeys();
    // The first key bound to the command gives the text. With no key table or no such binding the
    // window has no hotkey text.
    for (uint32_t key = 0; keys && key < CONST_KEYS; ++key) {
        if (keys[key] == DLG_OPTIONS_HOTKEY_COMMAND) {
            FrameSetHotkeyText(id, ConstKeyGetName(key));
            break;
        }
    }
    return id;
}
