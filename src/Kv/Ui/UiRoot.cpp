/*
 * Drives the top frame of the UI, which holds the game frame, three window buttons and the message
 * boxes, and turns hotkeys, timers and UI messages into calls on the chat, network, sound and
 * preference code. UiRootFrameProc is its first class; once creation is over it pushes
 * UiRootExitProc onto the same frame for leaving and options, and UiRootChromeBtnProc onto the
 * window buttons. State lives in file statics, so one root may exist at a time. Outside the game
 * view the root also does the per-frame upkeep, which stops when a view is created and resumes on
 * leaving.
 */
#include "Kv/Ui/UiRoot.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliUpdate.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Chat/CtChatEdit.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Comm/CommCli.h"
#include "Kv/Const/ConstTime.h"
#include "Kv/Download/Download.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/Controls/UiCtlContent.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Options/DlgOptions.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/UiScreen.h"

#include "Base/Rtl/Err.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameNonClient.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDev.h"
#include "Net/Msg/MsgPerf.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"

#include <iterator>

// ---- Window, message boxes, chrome buttons and performance graphs ----

namespace {

// Image lists of 32-bit pages with layer word 7 and flags 18, as the frame system's own.
constexpr uint32_t UI_ROOT_LIST_FORMAT = 17;
constexpr uint32_t UI_ROOT_LIST_WORD = 7;
constexpr uint32_t UI_ROOT_LIST_FLAGS = 18;
constexpr Coord2u UI_ROOT_CHROME_ART_DIMS = {128, 32};
constexpr Coord2u UI_ROOT_CHROME_IMAGE = {21, 21};
// Three buttons with two pictures each, indexed 0 to 5 by UiRootChromeImageIndex. Six images of 21
// pixels take 126 of the art's 128 pixels of width.
constexpr uint32_t UI_ROOT_CHROME_IMAGES = 6;
constexpr Coord2u UI_ROOT_MSG_BOX_ART_DIMS = {256, 64};
constexpr Coord2u UI_ROOT_MSG_BOX_IMAGE = {64, 64};
constexpr uint32_t UI_ROOT_MSG_BOX_IMAGES = 4;

HFrameImageList s_uiRootChromeImages;
// Separate from the handles below: switching the graphs off clears this flag but leaves the graphs
// in place for the next switch-on.
bool s_uiRootGraphsOn;
HGrPerfGraph s_netGraph;
HGrPerfGraph s_uiRootPingGraph;
HGrPerfGraph s_uiRootLoadGraph;
// Borrowed pointer, null in normal running. Each entry is tested on its own, so a table may
// replace some calls and leave the rest to the real ones.
const UiRootTestSeams* s_uiRootSeams;

void IUiRootHandlerAdd(uint32_t id, EventHandler handler) {
    if (s_uiRootSeams && s_uiRootSeams->handlerAdd)
        s_uiRootSeams->handlerAdd(id, handler, 0);
    else if (UiRootHasEventContext())
        EventHandlerAdd(id, handler, 0);
}

void IUiRootHandlerRemove(uint32_t id, EventHandler handler) {
    // Handlers live on the event context: a Root made or destroyed outside one (the close
    // shuts the UI down after its context) has none there.
    if (s_uiRootSeams && s_uiRootSeams->handlerRemove)
        s_uiRootSeams->handlerRemove(id, handler);
    else if (UiRootHasEventContext())
        EventHandlerRemove(id, handler);
}

void IUiRootMinimizeWindow() {
    if (s_uiRootSeams && s_uiRootSeams->minimize)
        s_uiRootSeams->minimize();
    else
        IUiRootMinimize();
}

// Create steps before the cursors: the window's position is kept as it moves; the
// message boxes get their icons.
void IUiRootCreateWindowHooks() {
    IUiRootHandlerAdd(EVENT_WINDOW_MOVE, UiRootOnWindowMove);
    IUiRootSetCaption();
    char16_t path[FILE_ID_MAX_PATH];
    MakeArchiveFileIdPath(UI_ROOT_MSG_BOX_ART, path);
    HFrameImageList icons = FrameImageListCreateFromArt(
        UI_ROOT_LIST_FORMAT, UI_ROOT_LIST_WORD, UI_ROOT_LIST_FLAGS, UI_ROOT_MSG_BOX_IMAGE,
        UI_ROOT_MSG_BOX_ART_DIMS, path, UI_ROOT_MSG_BOX_IMAGES);
    // Without the art, creation goes on and the message boxes are simply not given an icon list.
    if (!icons)
        return;
    if (s_uiRootSeams && s_uiRootSeams->setMsgImageList)
        s_uiRootSeams->setMsgImageList(icons);
    else if (UiRootHasEventContext()) // the boxes keep it until the context closes
        DlgMsgSetImageList(icons);
    HandleClose(icons); // the message boxes hold their own reference
}

// The index travels in the parameter pointer itself, not behind it, so no storage has to outlive
// the call.
void IUiRootChromeSetIndex(FrameId id, bool labelled) {
    const uint32_t index = UiRootChromeImageIndex(FrameGetStyle(id), labelled);
    FrameSendMessage(id, CTL_BTN_MSG_SET_IMAGE_INDEX, reinterpret_cast<const void*>(uintptr_t(index)),
                     nullptr);
}

// Takes one sample for each open graph and arms the timer for the next, a second later.
// IUiRootToggleGraphs makes the first call, after the network graph exists; the timer makes the
// rest.
void IUiRootGraphsUpdate(FrameId root) {
    ASSERT_MSG(s_netGraph, "s_netGraph");
    const float traffic[] = {float(MsgPerfGetRate(MSG_PERF_RECV)),
                             float(MsgPerfGetRate(MSG_PERF_SEND))};
    GrPerfGraphUpdate(s_netGraph, traffic);
    // The ping and load graphs are made only for certain accounts, so each is tested before its
    // figures are fetched.
    if (s_uiRootPingGraph) {
        uint32_t newest = 0;
        uint32_t average = 0;
        KcApiGetPing(&newest, &average);
        const float ping[] = {float(newest), float(average)};
        GrPerfGraphUpdate(s_uiRootPingGraph, ping);
    }
    if (s_uiRootLoadGraph) {
        float load = 0.0f;
        uint32_t tickRate = 0;
        KcApiGetServerStats(&load, &tickRate);
        // The load is scaled by 100 to suit the graph's 0 to 100 range: 0.37 is drawn as 37. The
        // tick rate shares that range unscaled.
        const float values[] = {load * 100.0f, float(tickRate)};
        GrPerfGraphUpdate(s_uiRootLoadGraph, values);
    }
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, 1.0f);
}

// Both series share one range from 0 to the maximum, so pair values of similar size.
HGrPerfGraph IUiRootGraph(const char16_t* title, const char16_t* first, uint32_t firstColor,
                          const char16_t* second, uint32_t secondColor, float maximum) {
    const char16_t* const names[] = {first, second};
    const uint32_t colors[] = {firstColor, secondColor};
    const GrPerfRange range = {0.0f, maximum};
    return GrPerfGraphCreate(title, 2, names, colors, &range, 0, nullptr);
}

void IUiRootToggleGraphs(FrameId root) {
    s_uiRootGraphsOn = !s_uiRootGraphsOn;
    if (GrDeviceExists())
        GrDeviceSetDebugMode(nullptr, s_uiRootGraphsOn ? 1 : 0);
    // The graphs are made on the first switch-on. Switching off changes just the device's debug
    // mode, while sampling goes on; a later switch-on finds s_netGraph and returns, so neither the
    // graphs nor the timer chain is doubled.
    if (!s_uiRootGraphsOn || s_netGraph)
        return;
    s_netGraph = IUiRootGraph(u"Network Traffic", u"Bytes in", 0xFFCDCD00, u"Bytes out",
                              0xFF00CDCD, 2000.0f);
    if (MissionCliIsGameMaster())
        s_uiRootPingGraph = IUiRootGraph(u"Ping (ms)", u"Current", 0xFF00CDCD, u"Average",
                                         0xFFFFFF00, 1000.0f);
    if (KcApiGetAccountKind() == 1)
        s_uiRootLoadGraph = IUiRootGraph(u"Srv Context Cpu", u"Last CPU", 0xFFCDCD00,
                                         u"Last Tick Rate", 0xFF00C8E1, 100.0f);
    IUiRootGraphsUpdate(root);
}

// The timer goes before the handles, so that no sample is due for closed graphs. Nulling the
// handles lets a later root create them again.
void IUiRootCloseGraphs(FrameId root) {
    FrameKillTimer(root, UI_ROOT_TIMER_GRAPHS);
    for (HGrPerfGraph* graph : {&s_netGraph, &s_uiRootPingGraph, &s_uiRootLoadGraph}) {
        HandleCloseIfValid(*graph);
        *graph = nullptr;
    }
    s_uiRootGraphsOn = false;
}

// Full screen, or a borderless window, has no frame of its own: the chrome buttons stand
// in for it.
void IUiRootOnResized(FrameId root) {
    if (!GrDeviceExists())
        return;
    const uint32_t mode = GrDeviceGetMode(nullptr);
    const uint32_t borderless = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_WINDOW_STYLE);
    // Either condition is enough: full screen, or a non-zero window style in the current mode. An
    // ordinary framed window gives 0 and hides the three buttons.
    const uint32_t show = mode == GR_MODE_FULLSCREEN || borderless ? 1 : 0;
    for (int32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (FrameId button = FrameGetChild(root, code))
            FrameShow(button, show);
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED ? 1 : 0);
    PrefSetValue(PREF_VALUE_SCREEN_BORDERLESS, borderless);
    const uint32_t width = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CX);
    const uint32_t height = GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CY);
    // The two modes keep separate sizes. Resizing a window to 1280 by 720 stores that pair as the
    // window size and leaves the stored full-screen size as it was, ready for the next switch.
    const bool screen = mode == GR_MODE_FULLSCREEN;
    PrefSetValue(screen ? PREF_VALUE_SCREEN_SIZE_X : PREF_VALUE_WINDOW_SIZE_X, width);
    PrefSetValue(screen ? PREF_VALUE_SCREEN_SIZE_Y : PREF_VALUE_WINDOW_SIZE_Y, height);
}

// Restoring means one of two things. In windowed mode the button is shown because the window is
// borderless, so clearing the window style is enough; from another mode the device is switched to
// windowed.
void IUiRootRestore() {
    if (!GrDeviceExists())
        return;
    if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
        GrDeviceSetMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_STYLE, 0);
    else
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
}

} // namespace

namespace {

constexpr uint32_t UI_ROOT_TIMER_RATING = 0;
constexpr uint32_t UI_ROOT_TIMER_PLAY = 1;
// Set on the rating notice's own frame, not on the root, so its code need only be distinct there.
constexpr uint32_t UI_ROOT_TIMER_RATING_FADE = 2;
constexpr uint32_t UI_ROOT_NOTIFY_CLICK = 6;
constexpr uint32_t UI_ROOT_TEXT_OK = 23;
constexpr uint32_t UI_ROOT_TEXT_CANCEL = 24;
constexpr uint32_t UI_ROOT_TEXT_NAME = 8; // a name as a coded string: 8 {literal}
constexpr uint32_t UI_ROOT_RATING_ART = 0x0101A030;
constexpr Coord2u UI_ROOT_RATING_ART_DIMS = {256, 128};
constexpr float UI_ROOT_RATING_FADE_SECONDS = 0.25f;

// Each pair is a key code and the second argument of FrameAddHotkey. IUiRootOnKey switches on the
// same key codes, so a new pair needs a case there to have an effect.
constexpr uint32_t s_uiRootHotkeys[][2] = {{174, 5}, {187, 5}, {72, 0x29}, {41, 0x21}};
// Subscribed at creation. Render begin and the two view messages are in this list as well as in
// IUiRootUpkeepSubscribe, so the upkeep already runs before the first login.
constexpr uint32_t s_uiRootSubscribed[] = {
    UI_MSG_GAME_VIEW_CREATED,  UI_MSG_GAME_VIEW_CREATED_B,   UI_MSG_LOGIN_STATE,
    UI_MSG_LEAVE_GAME,         UI_MSG_CHAR_SELECT_OPENED,    UI_MSG_LOGIN_OPENED,
    UI_MSG_CONFIRM_LEAVE_GAME, UI_MSG_QUERY_LEAVE_CONFIRMED, FRAME_MSG_RENDER_BEGIN,
};
// Party and guild changes rebuild the chat's known names.
constexpr uint32_t s_uiRootNameMsgs[] = {0x100000c9, 0x100000ca, 0x100000d6, 0x100000d7,
                                         0x100000d8, 0x10000112, 0x10000121, 0x10000126};

int32_t s_count;
// Answers UI_MSG_QUERY_LEAVE_CONFIRMED. It holds the word of the last UI_MSG_CONFIRM_LEAVE_GAME,
// and is set to 1 when the leave box is accepted.
uint32_t s_uiRootLeaveConfirmed;
bool s_uiRootUiHidden;
char* s_uiRootUrlCopy; // the address the warning holds

// Wraps a plain name as coded text, so that it can be a parameter of another coded text. A null
// name becomes an empty one.
const char16_t* IUiRootName(const char16_t* name) {
    const TextParam params[] = {TextParamText(7, name ? name : u""), TEXT_PARAM_END};
    return TextEncodeIdParams(UI_ROOT_TEXT_NAME, params);
}

// Both parts must be valid coded text, because they are embedded in another coded string. If
// either is null or fails the check, the line is dropped without a message.
void IUiRootLogLine(uint32_t channel, uint32_t textId, const char16_t* name, const char16_t* text) {
    if (!name || !text || !TextValidateCoded(name) || !TextValidateCoded(text))
        return;
    const TextParam params[] = {TextParamText(10, name), TextParamText(11, text), TEXT_PARAM_END};
    ChatLogAdd(TextEncodeIdParams(textId, params), channel);
}

// A game message box as a child of the Root with its labels.
FrameId IUiRootBox(FrameId root, int32_t code, uint32_t style, const char16_t* text) {
    // A child code stands for one box at a time: asking again replaces the old box, and later
    // FrameGetChild calls find the new one.
    if (FrameId old = FrameGetChild(root, code))
        FrameDestroy(old);
    FrameId box = FrameCreate(root, style, code, UiCtlDlgFrameProc, nullptr, nullptr);
    if (!FrameIsValid(box))
        return 0;
    FrameAddClass(box, UiCtlDlgProc, 0u);
    FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, text, nullptr);
    // Button 5 carries the OK label and button 2 the cancel label. Their presses come back to
    // IUiRootOnNotify as DLG_MSG_NOTIFY_BTN5 and DLG_MSG_NOTIFY_BTN2.
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, TextEncodeId(UI_ROOT_TEXT_OK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncodeId(UI_ROOT_TEXT_CANCEL), nullptr);
    return box;
}

// Switches the root's per-frame upkeep on or off. The two view messages are switched along with it
// because they are what ends it: once a view exists there is nothing left for them to stop, and
// leaving the game brings back all three.
void IUiRootUpkeepSubscribe(FrameId id, bool on) {
    const uint32_t msgs[] = {FRAME_MSG_RENDER_BEGIN, UI_MSG_GAME_VIEW_CREATED,
                             UI_MSG_GAME_VIEW_CREATED_B};
    for (uint32_t msg : msgs) {
        if (on)
            FrameSubscribe(id, msg);
        else
            FrameUnsubscribe(id, msg);
    }
}

void IUiRootUpkeep(const FrameRenderBeginMsg* begin) {
    if (s_uiRootSeams && s_uiRootSeams->upkeep) {
        s_uiRootSeams->upkeep();
        IUiRootStress();
        return;
    }
    DownloadUpdate();
    // Seconds become whole milliseconds, with the fraction cut off: 0.25 gives 250. Without a
    // render record the text system is told that no time has passed.
    TextUpdate(begin ? uint32_t(begin->raw * 1000.0f) : 0);
    TextReleaseBuffers();
    KcApiSetFlushPeriod(MissionCliConfigGetValue("MsgQueueFlushMs", UI_ROOT_FLUSH_MS_DEFAULT));
    SndUpdate();
    IUiRootStress();
}

// Opens the address at once when the warning for its kind is switched off. Otherwise it puts up a
// box and returns; the answer arrives later in IUiRootOnNotify, which takes the address from
// s_uiRootUrlCopy. Wiki and other addresses have separate switches.
void IUiRootOpenUrlMsg(FrameId root, const char* url) {
    ASSERT_MSG(url, "url");
    ASSERT_MSG(url[0], "url[0]");
    const bool wiki = UiUrlIsWiki(url);
    if (!PrefGetFlag(wiki ? UI_ROOT_PREF_WARN_URL_WIKI : UI_ROOT_PREF_WARN_URL_GENERIC)) {
        UiRootOpenUrl(url);
        return;
    }
    const char16_t* text = TextEncodeId(68604);
    if (wiki) {
        text = TextConcatId(text, 7);
        text = TextConcatId(text, 69099);
    }
    // The old warning goes first: its copy of the address goes with it.
    if (FrameId old = FrameGetChild(root, UI_ROOT_CHILD_URL_WARNING))
        FrameDestroy(old);
    MemFree(s_uiRootUrlCopy);
    // The caller's string is only sure to last for this call, while the box may wait much longer.
    // The copy must follow the destroy above, whose notification frees whatever s_uiRootUrlCopy
    // holds at that moment.
    s_uiRootUrlCopy = StrDup(url);
    FrameId box = IUiRootBox(root, UI_ROOT_CHILD_URL_WARNING, 0x2b000, text);
    if (!box)
        return;
    // The check starts cleared, so the warning stays on for later addresses unless the player
    // ticks it.
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK, reinterpret_cast<const void*>(uintptr_t(0)),
                     nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK_TEXT, TextEncodeId(68605), nullptr);
}

void IUiRootPlayNotice() {
    UiContext* context = UiContextGet();
    if (!context)
        return;
    const uint32_t now = TimeGetMinutes();
    // The timer may fire more often than a notice is due; the minute of the last notice, kept in
    // the UI context, decides. The new minute is stored before the text is built.
    if (now - context->playNoticeMinutes < UI_ROOT_PLAY_NOTICE_MINUTES)
        return;
    context->playNoticeMinutes = now;
    const uint32_t played = now - context->loginMinutes;
    const uint32_t textId =
        played > UI_ROOT_PLAY_LONG_MINUTES ? UI_ROOT_TEXT_PLAY_LONG : UI_ROOT_TEXT_PLAY;
    // The count is in minutes but the formatter takes seconds: logging in at minute 1000 and
    // reaching minute 1090 gives 90 played and 5400 passed on.
    const TextParam params[] = {TextParamText(10, ConstTimeFormatSimpleElapsed(played * 60)),
                                TEXT_PARAM_END};
    CommCliShowText(2, TextEncodeIdParams(textId, params));
}

// The rating notice: its art over the screen, the mouse passing through; it fades in and
// a few seconds later fades out and goes.
int IUiRootRatingProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        // Counted from creation, so it includes the quarter-second fade-in. The fade-out then
        // takes another 0.25 seconds and destroys the frame, making about 3.75 seconds in all.
        FrameSetTimer(id, UI_ROOT_TIMER_RATING_FADE, 3.5f);
        break;
    case FRAME_MSG_TIMER:
        if (static_cast<const FrameTimerMsg*>(param)->code == UI_ROOT_TIMER_RATING_FADE) {
            FrameFadeOpacity(id, 1.0f, 0.0f, UI_ROOT_RATING_FADE_SECONDS, FRAME_FADE_DESTROY);
            return 0;
        }
        break;
    case FRAME_MSG_HIT_TEST:
    case FRAME_MSG_HIT_TEST_CLIENT:
        *static_cast<const FrameHitTestMsg*>(param)->result = FRAME_NC_NONE;
        return 0;
    case FRAME_MSG_PAINT_DONE: {
        auto done = static_cast<const FramePaintDoneMsg*>(param);
        // The art is added when the lowest layer bit is among those painted; a pass over other
        // layers adds nothing.
        if (done->layers & 1u)
            UiCtlContentAddArt(id, done->frame, UI_ROOT_RATING_ART, UI_ROOT_RATING_ART_DIMS, 7, 0,
                               0, nullptr);
        break;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void IUiRootRatingNotice(FrameId root) {
    // Armed before the tests, so the cycle goes on even when no notice is shown, and a changed
    // preference takes effect at the next turn.
    FrameSetTimer(root, UI_ROOT_TIMER_RATING, UI_ROOT_RATING_TIMER_SECONDS);
    if (KcApiGetAccountTerritory() != 1 || !PrefGetFlag(UI_ROOT_PREF_RATING))
        return;
    // A notice still on screen is kept, so an early timer neither stacks a second one nor restarts
    // the fade.
    if (!FrameGetChild(root, UI_ROOT_CHILD_RATING)) {
        FrameId notice =
            FrameCreate(root, 0, UI_ROOT_CHILD_RATING, IUiRootRatingProc, nullptr, u"RatingKorea");
        FrameSetLayer(notice, 1);
        FrameFadeOpacity(notice, 0.0f, 1.0f, UI_ROOT_RATING_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    }
    FrameApplyForm(root, u"UiRoot");
}

// The system cursors: the arrow, then the one the UI start-up set, then four centred ones.
void IUiRootCursors() {
    struct Cursor {
        uint32_t fileId;
        Coord2u hotSpot;
    };
    const Cursor cursors[] = {{0x010023FC, {0, 0}},   {0x01021119, {8, 0}},
                              {0x0102111F, {16, 16}}, {0x01021121, {16, 16}},
                              {0x01021123, {16, 16}}, {0x01021125, {16, 16}}};
    // The row number is the cursor kind handed to the frame system, so rows must keep their order
    // and new kinds go at the end.
    for (uint32_t kind = 0; kind < std::size(cursors); ++kind) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFileIdPath(cursors[kind].fileId, path);
        FrameSetSystemCursorArt(kind, path, cursors[kind].hotSpot);
    }
}

void IUiRootCreate(FrameId id) {
    ASSERT_MSG(!s_count++, "!s_count++");
    IUiRootCreateWindowHooks();
    IUiRootCursors();
    for (const auto& hotkey : s_uiRootHotkeys)
        FrameAddHotkey(id, hotkey[0], hotkey[1]);
    for (uint32_t msg : s_uiRootSubscribed)
        FrameSubscribe(id, msg);
    DnStatEnableDownloadTracking(true);
    // The style bits tell the buttons apart later: 0x800000 marks minimise, 0x1000000 marks
    // restore, and exit has neither. UiRootChromeImageIndex picks the picture from these bits, so
    // they must agree with it.
    FrameCreate(id, 0x20000, UI_ROOT_CHILD_BTN_EXIT, CtlBtnProc, nullptr, u"BtnExit");
    FrameCreate(id, 0x1020000, UI_ROOT_CHILD_BTN_RESTORE, CtlBtnProc, nullptr, u"BtnRestore");
    FrameCreate(id, 0x820000, UI_ROOT_CHILD_BTN_MIN, CtlBtnProc, nullptr, u"BtnMin");
    FrameId game = FrameCreate(id, 0, UI_ROOT_CHILD_GAME, UiGameFrameProc, nullptr, u"Game");
    FrameSetLayer(game, -1);
}

// A class pushed while the frame's classes are still being created would be missed by
// that walk: the exit-and-options class goes on once they are.
void IUiRootCreated(FrameId id) {
    FrameAddClass(id, UiRootExitProc, uint32_t(0));
    FrameApplyForm(id, u"UiRoot");
    // These subscriptions serve the chat's name list, which IUiRootOnUiMsg rebuilds whichever of
    // them arrives.
    for (uint32_t msg : s_uiRootNameMsgs)
        FrameSubscribe(id, msg);
    FrameSubscribe(id, UI_MSG_OPEN_URL);
    FrameSubscribe(id, FRAME_MSG_SCREEN_CHANGED);
    // The class is pushed on top of the plain button, and its create message sets the image list
    // and the unlabelled picture.
    for (int32_t code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (FrameId button = FrameGetChild(id, code))
            FrameAddClass(button, UiRootChromeBtnProc, uint32_t(0));
}

// Undoes what outlives the frame: the chat, the graphs with their timer, the window-move handler
// and the address copy. The removal must name the same handler that IUiRootCreateWindowHooks
// added.
void IUiRootDestroy(FrameId id) {
    ChatShutdown();
    IUiRootCloseGraphs(id);
    IUiRootHandlerRemove(EVENT_WINDOW_MOVE, UiRootOnWindowMove);
    MemFree(s_uiRootUrlCopy);
    s_uiRootUrlCopy = nullptr;
    ASSERT_MSG(!--s_count, "!--s_count");
}

void IUiRootOnKey(FrameId id, const FrameKeyMsg* key, bool down) {
    switch (key->key) {
    case 174:
        if (down) {
            UiScreenBegin(!(key->modifiers & 4));
            // The write waits for the end of a render. The FRAME_MSG_RENDER_END case writes and
            // then unsubscribes, so one press leads to one write and later frames cost nothing.
            FrameSubscribe(id, FRAME_MSG_RENDER_END);
        }
        break;
    // Both edges matter for this key: pressing toggles the language preview and releasing ends it.
    case 187:
        if (down)
            UiLanguageTogglePreview();
        else
            UiLanguageEndPreview();
        break;
    case 72:
        // Both modifier bits are required: 6 or 7 passes, while 2 or 4 alone does nothing. The
        // agents are hidden and shown together with the UI, so the two must be switched in the
        // same place.
        if (down && (key->modifiers & 6) == 6) {
            s_uiRootUiHidden = !s_uiRootUiHidden;
            FrameShowUi(s_uiRootUiHidden ? 0 : 1);
            if (s_uiRootUiHidden)
                AvHideAgents();
            else
                AvShowAgents();
        }
        break;
    case 41:
        if (down && (key->modifiers & 4))
            IUiRootToggleGraphs(id);
        break;
    default:
        break;
    }
}

void IUiRootOnNotify(FrameId id, const FrameNotifyMsg* notify) {
    switch (notify->childCode) {
    case UI_ROOT_CHILD_BTN_EXIT:
        if (notify->notifyId == UI_ROOT_NOTIFY_CLICK)
            EventQuit();
        break;
    case UI_ROOT_CHILD_BTN_RESTORE:
        if (notify->notifyId == UI_ROOT_NOTIFY_CLICK)
            IUiRootRestore();
        break;
    case UI_ROOT_CHILD_BTN_MIN:
        if (notify->notifyId == UI_ROOT_NOTIFY_CLICK)
            IUiRootMinimizeWindow();
        break;
    case UI_ROOT_CHILD_URL_WARNING:
        // The box can go away by several routes, and each ends in this notification, so the
        // address is released here rather than in the button cases.
        if (notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYED) {
            MemFree(s_uiRootUrlCopy);
            s_uiRootUrlCopy = nullptr;
        } else if (notify->notifyId == DLG_MSG_NOTIFY_BTN5) {
            ASSERT_MSG(s_uiRootUrlCopy, "urlCopy");
            uintptr_t checked = 0;
            // Read while the box still exists. A ticked check clears the same flag that
            // IUiRootOpenUrlMsg tests, so later addresses of that kind open without a question;
            // the other kind keeps its warning.
            FrameSendMessage(FrameGetChild(id, UI_ROOT_CHILD_URL_WARNING), DLG_MSG_MSG_GET_CHECK,
                             nullptr, &checked);
            if (checked)
                PrefSetFlag(UiUrlIsWiki(s_uiRootUrlCopy) ? UI_ROOT_PREF_WARN_URL_WIKI
                                                         : UI_ROOT_PREF_WARN_URL_GENERIC,
                            0);
            UiRootOpenUrl(s_uiRootUrlCopy);
        } else if (notify->notifyId == DLG_MSG_NOTIFY_BTN2) {
            ASSERT_MSG(s_uiRootUrlCopy, "urlCopy");
            // Tells the rest of the UI that the address was refused. The copy is still owned here,
            // so a receiver that wants to keep it must take its own.
            FrameBroadcast(UI_MSG_URL_DECLINED, s_uiRootUrlCopy, nullptr);
        }
        break;
    case UI_ROOT_CHILD_LEAVE:
        if (notify->notifyId == DLG_MSG_NOTIFY_BTN5) {
            s_uiRootLeaveConfirmed = 1;
            MissionCliInvalidateChapterMasks();
            const UiRootLeaveMsg leave = {1, 1};
            // The root subscribes to this message too, so the broadcast comes back to
            // IUiRootOnUiMsg, where the disconnect is done.
            FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
        }
        break;
    default:
        break;
    }
}

// UI messages; true when handled.
bool IUiRootOnUiMsg(FrameId id, uint32_t msgId, const void* param, void* result) {
    switch (msgId) {
    case UI_MSG_GAME_VIEW_CREATED:
    case UI_MSG_GAME_VIEW_CREATED_B:
        IUiRootUpkeepSubscribe(id, false);
        // The game server can announce the view to a UI that never logged in (the road's
        // own login): no chat runs then.
        if (ChatLogExists())
            ChatLogSetWhispersReady();
        return true;
    case UI_MSG_LOGIN_STATE: {
        auto login = static_cast<const UiRootLoginMsg*>(param);
        // Each login change first drops the old party-side client and play timer, whatever the new
        // state is. Chat and timer are then started only if one of the two flags is set, so a
        // message with both clear leaves them stopped.
        CommCliDestroy();
        FrameKillTimer(id, UI_ROOT_TIMER_PLAY);
        if (login->flagA || login->flagB) {
            ChatInitialize();
            // The loop relies on the chat messages having consecutive numbers from
            // UI_MSG_CHAT_PLAYER to UI_MSG_CHAT_PLAIN. A number inserted between them would be
            // subscribed as well.
            for (uint32_t msg = UI_MSG_CHAT_PLAYER; msg <= UI_MSG_CHAT_PLAIN; ++msg)
                FrameSubscribe(id, msg);
            FrameSetTimer(id, UI_ROOT_TIMER_PLAY, UI_ROOT_PLAY_TIMER_SECONDS);
        }
        return true;
    }
    case UI_MSG_CHAT_PLAYER: {
        auto line = static_cast<const CharCliChatPlayerMsg*>(param);
        if (line->text)
            ChatLogAdd(line->text, line->channel);
        return true;
    }
    case UI_MSG_CHAT_AGENT: {
        auto line = static_cast<const CharCliChatAgentMsg*>(param);
        // The character client's names are coded texts already.
        IUiRootLogLine(line->channel, UI_ROOT_TEXT_CHAT_LINE, CharCliAgentGetName(line->agent),
                       line->text);
        return true;
    }
    case UI_MSG_CHAT_NAME: {
        auto line = static_cast<const CharCliChatNameMsg*>(param);
        // This sender's name is plain text and has to be wrapped before it can be a parameter. A
        // non-empty tag adds a second level: name and tag are wrapped separately, then joined by
        // the name-and-tag text; a null or empty tag leaves the name alone.
        const char16_t* name = IUiRootName(line->name);
        if (line->tag && line->tag[0]) {
            const TextParam params[] = {TextParamText(10, name),
                                        TextParamText(11, IUiRootName(line->tag)), TEXT_PARAM_END};
            name = TextEncodeIdParams(UI_ROOT_TEXT_NAME_TAG, params);
        }
        IUiRootLogLine(line->channel, UI_ROOT_TEXT_CHAT_LINE, name, line->text);
        return true;
    }
    case UI_MSG_CHAT_PLAIN: {
        auto line = static_cast<const CharCliChatPlainMsg*>(param);
        // An observer gets a different line text on channel 11; on the other channels, and for
        // other players, the ordinary one is used.
        const uint32_t textId = line->channel == 11 && MissionCliIsObserver()
                                    ? UI_ROOT_TEXT_CHAT_LINE_OBSERVER
                                    : UI_ROOT_TEXT_CHAT_LINE;
        IUiRootLogLine(line->channel, textId, CharCliPlayerGetName(line->player), line->text);
        return true;
    }
    case UI_MSG_LEAVE_GAME:
        ChatLogClearWhispersReady();
        MissionCliDisconnect();
        // From here until the next view is created, the root again updates downloads, text,
        // network flushing and sound on each render.
        IUiRootUpkeepSubscribe(id, true);
        return true;
    case UI_MSG_CHAR_SELECT_OPENED:
        // The old timer is killed and a short one set, so the first rating notice can come a
        // second after character select opens. IUiRootRatingNotice then sets the regular period.
        FrameKillTimer(id, UI_ROOT_TIMER_RATING);
        FrameSetTimer(id, UI_ROOT_TIMER_RATING, 1.0f);
        return true;
    case UI_MSG_LOGIN_OPENED:
        FrameKillTimer(id, UI_ROOT_TIMER_RATING);
        return true;
    case UI_MSG_OPEN_URL:
        IUiRootOpenUrlMsg(id, static_cast<const char*>(param));
        return true;
    case UI_MSG_CONFIRM_LEAVE_GAME:
        // The word is stored before the box opens. Zero only clears the stored answer and shows
        // nothing.
        s_uiRootLeaveConfirmed = *static_cast<const uint32_t*>(param);
        if (s_uiRootLeaveConfirmed)
            IUiRootBox(id, UI_ROOT_CHILD_LEAVE, 0x89000, TextEncodeId(87737));
        return true;
    case UI_MSG_QUERY_LEAVE_CONFIRMED:
        *static_cast<uint32_t*>(result) = s_uiRootLeaveConfirmed;
        return true;
    default:
        break;
    }
    // The name messages are not cases above, so they are looked up in the same table that
    // subscribed them, and adding one there is enough.
    for (uint32_t msg : s_uiRootNameMsgs) {
        if (msg == msgId) {
            ChatEditRebuildNames();
            return true;
        }
    }
    return false;
}

// The current mode's size; without a device, the screen's.
void IUiRootOnDisplayChanged() {
    Coord2f screen = FrameGetScreenSize();
    if (GrDeviceExists()) {
        const uint32_t mode = GrDeviceGetMode(nullptr);
        screen = {float(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CX)),
                  float(GrDeviceGetModeMetric(nullptr, mode, GR_METRIC_BACK_BUFFER_CY))};
    }
    // Either dimension alone forces the smallest setting: 1024 by 600 gives -1 because of its
    // height, while 1280 by 720 takes the player's preference.
    const int32_t size =
        screen.x <= 800.0f || screen.y <= 600.0f ? -1 : PrefGetEnum(UI_ROOT_PREF_ENUM_UI_SCALE);
    if (size != FrameGetTextSize())
        FrameSetTextSize(size);
}

} // namespace

int UiRootFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiRootCreate(id);
        break;
    case FRAME_MSG_CREATED:
        // The class test lets the late set-up run once; a repeated message would otherwise add the
        // hotkeys and subscriptions again.
        if (!FrameHasClass(id, UiRootExitProc))
            IUiRootCreated(id);
        break;
    case FRAME_MSG_DESTROY:
        IUiRootDestroy(id);
        break;
    case FRAME_MSG_KEY_DOWN:
    case FRAME_MSG_KEY_UP:
        IUiRootOnKey(id, static_cast<const FrameKeyMsg*>(param), hdr->msgId == FRAME_MSG_KEY_DOWN);
        break;
    case FRAME_MSG_NOTIFY:
        IUiRootOnNotify(id, static_cast<const FrameNotifyMsg*>(param));
        break;
    case FRAME_MSG_TIMER: {
        const uint32_t code = static_cast<const FrameTimerMsg*>(param)->code;
        if (code == UI_ROOT_TIMER_RATING)
            IUiRootRatingNotice(id);
        else if (code == UI_ROOT_TIMER_PLAY) {
            // Re-armed before the notice, which may return early when there is no UI context or no
            // notice is due, so the checks go on.
            FrameSetTimer(id, UI_ROOT_TIMER_PLAY, UI_ROOT_PLAY_TIMER_SECONDS);
            IUiRootPlayNotice();
        } else if (code == UI_ROOT_TIMER_GRAPHS && s_netGraph)
            IUiRootGraphsUpdate(id);
        // Timers are finished here, including a graph timer that arrives after its graphs have
        // closed, and are not passed to the default handling.
        return 0;
    }
    case FRAME_MSG_RENDER_BEGIN:
        IUiRootUpkeep(static_cast<const FrameRenderBeginMsg*>(param));
        break;
    case FRAME_MSG_RENDER_END:
        UiScreenWrite();
        FrameUnsubscribe(id, FRAME_MSG_RENDER_END);
        break;
    case FRAME_MSG_SCREEN_CHANGED:
        IUiRootOnDisplayChanged();
        break;
    case FRAME_MSG_RESIZED:
        IUiRootOnResized(id);
        break;
    default:
        if (hdr->msgId >= UI_MSG && IUiRootOnUiMsg(id, hdr->msgId, param, result))
            return 0;
        break;
    }
    return FrameDefProc(hdr, param, result);
}

// ---- Exit and options ----

namespace {

constexpr uint32_t UI_MSG_GAME_CONNECTING_ROOT = 0x1000010f;
constexpr uint32_t s_uiRootExitKeys[] = {193, 141, 135};

// Asks whether to leave, except while logging in, editing the account, loading or already leaving.
// A box already open is replaced, so its buttons always suit the state at the latest request.
void IUiRootExitAsk(FrameId root) {
    const UiState state = UiGetState();
    if (state == UI_STATE_ACCOUNT_EDIT || state == UI_STATE_PREGAME_LOGIN ||
        state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
        return;
    const bool game = state == UI_STATE_GAME;
    if (FrameId old = FrameGetChild(root, UI_ROOT_CHILD_EXIT))
        FrameDestroy(old);
    FrameId box = FrameCreate(root, game ? 0x355000 : 0x354000, UI_ROOT_CHILD_EXIT,
                              UiCtlDlgFrameProc, nullptr, nullptr);
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, 0u);
    FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, TextEncodeId(1145), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN6_TEXT, TextEncodeId(25), nullptr);
    // Button 4 changes meaning with the state. Outside the game, buttons 6 and 4 are the two plain
    // answers; in the game button 4 becomes an extra way to leave and the refusal moves to button
    // 2. IUiRootExitNotify makes the same split.
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN4_TEXT, TextEncodeId(game ? 58772 : 26), nullptr);
    if (game)
        FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, TextEncodeId(26), nullptr);
}

void IUiRootOptions(FrameId root, uint32_t command) {
    const UiState state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    const bool game = state == UI_STATE_GAME;
    // Key 193 works in the game only. The test comes before the look for an open panel, so outside
    // the game this key cannot close it either.
    if (command == 193 && !game)
        return;
    // The same command closes an open panel, so key 141 and UI_MSG_OPTIONS both act as a toggle.
    if (FrameId old = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(old);
        return;
    }
    const uint32_t style = !game ? 0x1020 : command == 193 ? 0x2020 : 0x20;
    FrameId options =
        DlgOptionsCreate(root, style, UI_ROOT_CHILD_OPTIONS);
    if (FrameIsValid(options))
        FrameApplyForm(root, u"UiOptions");
}

// Closes the exit box, announces the leave and then closes the options panel. `fourth` is true for
// button 4 in the game; it invalidates the chapter masks before the broadcast and goes along as
// the second word, so receivers can tell the two ways of leaving apart.
void IUiRootLeave(FrameId root, bool fourth) {
    if (FrameId box = FrameGetChild(root, UI_ROOT_CHILD_EXIT))
        FrameDestroy(box);
    if (fourth)
        MissionCliInvalidateChapterMasks();
    const UiRootLeaveMsg leave = {1, fourth ? 1u : 0u};
    FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
    if (FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
        FrameDestroy(options);
}

void IUiRootExitNotify(FrameId root, const FrameNotifyMsg* notify) {
    // The state is read afresh because it may have changed while the box was open. A press that
    // comes after loading or leaving has begun is ignored, and button 4 follows the present state
    // rather than the one in which the box was made.
    const UiState state = UiGetState();
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
        state == UI_STATE_GAME_LEAVING)
        return;
    const bool game = state == UI_STATE_GAME;
    switch (notify->notifyId) {
    case DLG_MSG_NOTIFY_BTN2:
        if (FrameId box = FrameGetChild(root, UI_ROOT_CHILD_EXIT))
            FrameDestroy(box);
        break;
    case DLG_MSG_NOTIFY_BTN4:
        if (game)
            IUiRootLeave(root, true);
        else if (FrameId box = FrameGetChild(root, UI_ROOT_CHILD_EXIT))
            FrameDestroy(box);
        break;
    case DLG_MSG_NOTIFY_BTN6:
        IUiRootLeave(root, false);
        break;
    default:
        break;
    }
}

} // namespace

// Second class of the root frame. Its keys and the exit box's notifications return 1 and stop
// here; other keys and notifications go through FrameDefProc to the root's first class, which
// handles the rest. Hotkeys and subscriptions made on create are undone on destroy.
int UiRootExitProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        for (uint32_t key : s_uiRootExitKeys)
            FrameAddHotkey(id, key, 4);
        FrameSubscribe(id, UI_MSG_GAME_CONNECTING_ROOT);
        FrameSubscribe(id, UI_MSG_EXIT);
        FrameSubscribe(id, UI_MSG_OPTIONS);
        break;
    case FRAME_MSG_DESTROY:
        for (uint32_t key : s_uiRootExitKeys)
            FrameRemoveHotkey(id, key, 4);
        FrameUnsubscribe(id, UI_MSG_GAME_CONNECTING_ROOT);
        FrameUnsubscribe(id, UI_MSG_EXIT);
        FrameUnsubscribe(id, UI_MSG_OPTIONS);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const uint32_t key = static_cast<const FrameKeyMsg*>(param)->key;
        if (key == 135) {
            IUiRootExitAsk(id);
            return 1;
        }
        if (key == 141 || key == 193) {
            IUiRootOptions(id, key);
            return 1;
        }
        break;
    }
    case FRAME_MSG_NOTIFY: {
        auto notify = static_cast<const FrameNotifyMsg*>(param);
        if (notify->childCode == UI_ROOT_CHILD_EXIT) {
            IUiRootExitNotify(id, notify);
            return 1;
        }
        break;
    }
    case UI_MSG_EXIT:
        IUiRootExitAsk(id);
        return 0;
    case UI_MSG_OPTIONS:
        // The message carries no key, so it is treated as key 141, the one that works both in and
        // out of the game.
        IUiRootOptions(id, 141);
        return 0;
    case UI_MSG_GAME_CONNECTING_ROOT:
        // Connecting to a game makes open questions and options out of date. The message is then
        // passed on, unlike the exit and options messages.
        for (int32_t code : {UI_ROOT_CHILD_EXIT, UI_ROOT_CHILD_OPTIONS})
            if (FrameId child = FrameGetChild(id, code))
                FrameDestroy(child);
        break;
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

void UiRootOpenUrl(const char* url) {
    ASSERT_MSG(url, "url");
    ASSERT_MSG(url[0], "url[0]");
    // A full-screen game would cover the page, so the window is minimised before the address is
    // opened. Windowed mode is left as it is.
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        IUiRootMinimizeWindow();
    UrlOpen(url);
    FrameBroadcast(UI_MSG_URL_OPENED, url, nullptr);
}

// Returns a pointer to the table's first pair and its length through `count`. The table is static,
// so the caller may keep the pointer and must not free it.
const uint32_t (*UiRootGetHotkeys(uint32_t* count))[2] {
    *count = uint32_t(std::size(s_uiRootHotkeys));
    return s_uiRootHotkeys;
}

// Keeps the pointer, not a copy, so the table must stay alive until it is replaced. Null brings
// back the real calls.
void UiRootTestSetSeams(const UiRootTestSeams* seams) {
    s_uiRootSeams = seams;
}

int UiRootChromeBtnProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        s_uiRootChromeImages = UiCtlImageListFromArt(
            UI_ROOT_LIST_FORMAT, UI_ROOT_LIST_WORD, UI_ROOT_LIST_FLAGS, UI_ROOT_CHROME_IMAGE,
            UI_ROOT_CHROME_ART_DIMS, UI_ROOT_CHROME_ART, UI_ROOT_CHROME_IMAGES);
        break;
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseIfValid(s_uiRootChromeImages);
        s_uiRootChromeImages = nullptr;
        break;
    case FRAME_MSG_CREATE:
        FrameSendMessage(id, CTL_BTN_MSG_SET_IMAGE_LIST, s_uiRootChromeImages, nullptr);
        IUiRootChromeSetIndex(id, false);
        break;
    case CTL_BTN_MSG_SET_TEXT:
    case CTL_BTN_MSG_SET_CODED_TEXT: {
        // The default handling stores the text first. The frame is then checked before use, and a
        // non-empty text selects the labelled picture, while null or empty selects the plain one.
        const int handled = FrameDefProc(hdr, param, result);
        const auto text = static_cast<const char16_t*>(param);
        if (FrameIsValid(id))
            IUiRootChromeSetIndex(id, text && text[0]);
        return handled;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

uint32_t UiRootChromeImageIndex(uint32_t style, bool labelled) {
    // The second picture of a pair is for a labelled button. Style 0x820000 gives 5, or 4 without
    // a label; 0x1020000 gives 3 or 2; 0x20000 gives 1 or 0.
    const uint32_t index = style & 0x800000 ? 5 : style & 0x1000000 ? 3 : 1;
    return labelled ? index : index - 1;
}

void UiRootOnWindowMove(const EventInfo*, const void*) {
    // Positions are kept for windowed mode alone, so moves reported in another mode do not
    // overwrite the place where the window should reappear.
    if (!GrDeviceExists() || GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    PrefSetValue(PREF_VALUE_WINDOW_POS_X,
                 GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    PrefSetValue(PREF_VALUE_WINDOW_POS_Y,
                 GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

// Index 0 is network traffic, 1 ping and 2 server load. The result is null past the end and for a
// graph that is not open; the handle stays owned here.
HGrPerfGraph UiRootTestGetGraph(uint32_t index) {
    const HGrPerfGraph graphs[] = {s_netGraph, s_uiRootPingGraph, s_uiRootLoadGraph};
    return index < std::size(graphs) ? graphs[index] : nullptr;
}

HandleRec* UiRootTestGetChromeImages() {
    return s_uiRootChromeImages;
}

bool UiRootHasEventContext() {
    // Both are needed, and the order counts: the active event context is asked for only once a
    // property context is known to exist.
    return PropContextGet() && EventContextGetActive();
}
