/*
 * Runs the top-level game frame, whose children are the screens and boxes of a session: pregame,
 * character creation, store, loading screen, game view and errors. Choosing a character leads
 * through UiGameEnter and UiGameTravel to a connection or party request. The client's messages
 * then bring the loading screen, the map and the game view, and a disconnect tears them down and
 * returns to the pregame or asks about reconnecting. The flag word carries what kind of connection
 * is under way from one message to the next, so each transition must set or clear it before the
 * next message is handled. Outgoing requests go through a replaceable hook table.
 */
#include "Kv/Ui/UiGame.h"

#include "Kv/AgentView/AvApi.h"
#include "Kv/AgentView/AvChar.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Char/Cli/ChCliCmd.h"
#include "Kv/Chat/CtApi.h"
#include "Kv/Cinematic/Cli/CiCliApi.h"
#include "Kv/Composite/CpsApi.h"
#include "Kv/Const/ConstChar.h"
#include "Kv/Const/ConstMission.h"
#include "Kv/Download/Download.h"
#include "Kv/Friend/FriendApi.h"
#include "Kv/Guild/Cli/GuCliApi.h"
#include "Kv/Lang/LangApi.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Mission/Cli/MsCliApi.h"
#include "Kv/Mission/Cli/MsCliMan.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Param/Param.h"
#include "Kv/Party/Cli/PyCliParty.h"
#include "Kv/Pref/Pref.h"
#include "Kv/Ui/Account/ActCreate.h"
#include "Kv/Ui/Account/ActEdit.h"
#include "Kv/Ui/Account/ActDlgConciseSkillTextOffer.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Store/Store.h"
#include "Kv/Ui/Char/UiChSummary.h"
#include "Kv/Ui/Char/UiDownloadIndicator.h"
#include "Kv/Ui/Controls/UiCtl.h"
#include "Kv/Ui/Dialog/DlgNetCancel.h"
#include "Kv/Ui/Game/GmCam.h"
#include "Kv/Ui/Game/GmApi.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Loading/LdFrame.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiContext.h"
#include "Kv/Ui/UiError.h"
#include "Kv/Ui/UiLang.h"
#include "Kv/Ui/UiReconnect.h"
#include "Kv/Ui/UiRoot.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/FntFont.h"
#include "Engine/Gr/GrDev.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmTerritory.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace {

constexpr uint32_t UI_GAME_MISSION_549 = 549;
constexpr uint32_t UI_GAME_MISSION_TYPE_GUILD_HALL = 4;
// The stats-visibility bit that lets the pregame show every worn item.
constexpr uint32_t UI_GAME_SUMMARY_VISIBILITY_BIT = 3;
constexpr uint32_t UI_GAME_MSG_PREGAME_LEAVE = 0x10000171; // the district selector's UI_MSG_PREGAME_LEAVE
constexpr uint32_t UI_GAME_ERROR_KIND_CONNECT = 29;
constexpr uint32_t UI_GAME_ERROR_KIND_DISCONNECT = 31;
constexpr uint32_t UI_GAME_TEXT_EDITOR = 1260;
constexpr uint32_t UI_GAME_TEXT_LANGUAGE = 1382;
constexpr uint32_t UI_GAME_TEXT_RECONNECT_LOST = 47342;
constexpr uint32_t UI_GAME_TEXT_RECONNECT_FAILED = 47343;
constexpr uint32_t UI_GAME_TEXT_RECONNECT_LOGIN = 47344;
constexpr uint32_t UI_GAME_TEXT_RECONNECT_ERROR = 47358;
constexpr uint32_t UI_GAME_TEXT_BOX_OK = 23;
constexpr uint32_t UI_GAME_TEXT_BOX_NO = 25;
constexpr uint32_t UI_GAME_TEXT_BOX_YES = 26;
constexpr uint32_t UI_GAME_URL_ACCOUNT = 48;
constexpr uint32_t UI_GAME_URL_ACCOUNT_CREATE = 26;
constexpr int32_t UI_GAME_LANGUAGE_WEB_CREATE = 7;
constexpr float UI_GAME_WORLD_MARGIN = 1024.0f;
constexpr uint32_t UI_GAME_SOUND_FADE_MS = 500;

int32_t s_uiGameInstance;
// UI_GAME_FLAG bits. CREATE_CONNECT marks a connection made for character creation, which several
// handlers treat differently from one made for play. Both ways into the pregame, and a normal
// connect, clear the whole word.
uint32_t s_uiGameFlags;
// Taken from the map load message. Bit 0 set means the map opens with a cut-scene, so the loading
// screen stays up until the cut-scene begins.
uint32_t s_uiGameConnectFlags;
// Frame updates seen since the mode was chosen; it stays below 2 between updates.
uint32_t s_uiGameDownloadFrames;
uint32_t s_uiGameDownloadMode;
// The last destination asked for, kept so that an answer to the party box can send the same
// request again.
UiTravelTarget s_uiGameTarget = UiTravelTargetNone();
const UiGameHooks* s_uiGameHooks = &UiGameProductHooks();
// The agent views are made for each map the Game frame loads and go with it.
bool s_uiGameAgentViews;
// The playing character's summary as last sent, made at program start.
CCharSummary s_uiGameSummary;

// The broadcasts the frame subscribes to at its creation. Each has a case in UiGameFrameProc that
// returns 1, so a new message needs both an entry here and a case there.
constexpr uint32_t s_uiGameMsgs[] = {
    UI_MSG_GAME_VIEW_CREATED,   UI_MSG_GAME_VIEW_CREATED_B, UI_MSG_CINEMATIC_BEGIN,
    UI_MSG_GAME_DISCONNECT,     UI_MSG_MISSION_93,          UI_MSG_MAP_LOAD,
    UI_MSG_MISSION_99,          UI_MSG_LEAVE_GAME,          UI_MSG_GAME_DISCONNECTED,
    UI_MSG_GAME_CONNECT_RESULT, UI_MSG_GAME_CONNECTING,     UI_MSG_SKILL_ICONS,
    UI_MSG_PARTY_SEARCH_RESULT, UI_MSG_SERVER_DIALOG,       UI_MSG_QUERY_UI_STATE,
    UI_MSG_TRAVEL_549,          UI_MSG_TRAVEL_KEY,          UI_MSG_TRAVEL_LAST,
    UI_MSG_TRAVEL_DEFAULT,      UI_MSG_TRAVEL_DISTRICT,
};

// A null pointer and sixteen zero bytes both count as no key, which lets UiGameEnter go on to its
// next source.
bool IUiGameKeySet(const uint8_t key[16]) {
    if (!key)
        return false;
    for (uint32_t i = 0; i < 16; ++i)
        if (key[i])
            return true;
    return false;
}

// A child that is going away no longer counts.
FrameId IUiGameLiveChild(FrameId frame, int32_t code) {
    FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

void IUiGameDestroyChild(FrameId frame, int32_t code) {
    if (FrameId child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// An index past the table, the MISSIONS marker for "none" included, gives type 0 instead of a read
// outside the table.
uint32_t IUiGameMissionType(uint32_t mission) {
    return mission < CONST_MISSIONS ? ConstMissionGetClientData(mission)->word[MISSION_WORD_TYPE]
                                    : 0;
}

// The downloader's mode goes on the second frame update after it was chosen.
void IUiGameSetDownloadMode(FrameId frame, uint32_t mode) {
    s_uiGameDownloadMode = mode;
    // Restarting the count lets a later choice replace one that is still pending, so only the last
    // mode reaches the downloader.
    s_uiGameDownloadFrames = 0;
    FrameSubscribe(frame, FRAME_MSG_UPDATE);
}

// The product's downloadMode hook. Mode 1, the one chosen for the pregame, also asks for the
// manifest.
void IUiGameDownloadMode(uint32_t mode) {
    DownloadSetMode(mode);
    if (mode == 1)
        DownloadRequestLoadManifest();
}

void IUiGameApplyDownloadMode(FrameId frame) {
    ASSERT_MSG(s_uiGameDownloadFrames < 2, "s_downloadModeFrameCount < 2");
    // The first update raises the count to 1 and returns. The second raises it to 2, applies the
    // mode and ends the subscription, so updates cost nothing once the mode is set.
    if (++s_uiGameDownloadFrames < 2)
        return;
    s_uiGameHooks->downloadMode(s_uiGameDownloadMode);
    s_uiGameDownloadFrames = 0;
    FrameUnsubscribe(frame, FRAME_MSG_UPDATE);
}

void IUiGameEnableScreens(FrameId frame, uint32_t enable) {
    for (int32_t code : {UI_GAME_CHILD_CHAR_CREATE, UI_GAME_CHILD_PREGAME, UI_GAME_CHILD_GAME_VIEW})
        if (FrameId child = FrameGetChild(frame, code))
            FrameEnable(child, enable);
}

// Puts up the cancel box and disables the screens behind it. The order matters: the destroyed
// notice of an older box makes IUiGameNotify enable the screens, so disabling comes last.
void IUiGameNetWait(FrameId frame, int32_t code) {
    IUiGameDestroyChild(frame, code);
    FrameCreate(frame, 0, code, DlgNetCancelFrameProc, nullptr, nullptr);
    IUiGameEnableScreens(frame, 0);
}

// Without a pregame the message is dropped, so callers need not check which screen is up.
void IUiGamePregameMsg(FrameId frame, uint32_t msg, const void* param) {
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMessage(pregame, msg, param, nullptr);
}

void IUiGamePregameCustomDraw(FrameId frame, uint32_t on) {
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSetCustomDraw(pregame, on);
}

void IUiGameShowPanel(FrameId frame, uintptr_t show) {
    IUiGamePregameMsg(frame, UI_PREGAME_MSG_SHOW_PANEL, reinterpret_cast<const void*>(show));
}

// The network layer gets the name in 8-bit characters as well.
void IUiGameSetAccountName(const char16_t* name) {
    MissionCliSetAccountName(name);
    KcApiSetAccountEmail(name);
}

void IUiGameErrorText(FrameId frame, int32_t code, uint32_t textId) {
    UiErrorCreateFrame(frame, code, TextEncodeId(textId), false, false);
}

// The reconnect question answers 6 (yes) or 7 (no). After a lost or refused game
// connection "yes" waits out a short countdown: an accidental click goes nowhere.
void IUiGameReconnectQuestion(FrameId frame, int32_t code, uint32_t textId) {
    IUiGameDestroyChild(frame, code);
    // The first field is 1 only for the question after a lost or refused connection; the one asked
    // at login does without the countdown.
    const ReconnectParam param = {code == UI_GAME_CHILD_RECONNECT ? 1u : 0u, TextEncodeId(textId)};
    FrameCreate(frame, FRAME_STYLE_POPUP, code, UiReconnectFrameProc, &param, nullptr);
}

// The saved reconnect data counts only if it belongs to the character now set in the mission
// client.
bool IUiGameCanReconnect() {
    return MissionCliReconnectMatches(MissionCliGetCharId());
}

// A game message box for a server's text: the text and the labels of its buttons.
void IUiGameServerBox(FrameId frame, int32_t code, uint32_t style, const char16_t* text,
                      std::initializer_list<std::pair<uint32_t, uint32_t>> labels) {
    IUiGameDestroyChild(frame, code);
    FrameId box = FrameCreate(frame, style, code, UiCtlDlgFrameProc, nullptr, nullptr);
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, 0u);
    FrameSendMessage(box, DLG_MSG_MSG_SET_TEXT, text, nullptr);
    // Each pair is a label message and a text id. The labels are encoded here, while the server's
    // text is passed on as it came.
    for (const auto& [msg, textId] : labels)
        FrameSendMessage(box, msg, TextEncodeId(textId), nullptr);
}

} // namespace

// Starts the login screen afresh: it gets the account name as its create parameter and the opening
// is broadcast. UiGameBackToPregame passes null and skips that broadcast.
void UiGameShowPregame(FrameId frame) {
    // No creation, leaving or logout state may survive into the next session.
    s_uiGameFlags = 0;
    IUiGameSetDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    const char16_t* account = MissionCliGetAccountName();
    // The login screen waits for the player's keys (the offline road types them too).
    FrameCreate(frame, 128, UI_GAME_CHILD_PREGAME, s_uiGameHooks->pregameProc, account, nullptr);
    FrameBroadcast(UI_MSG_LOGIN_OPENED, nullptr, nullptr);
}

// Leaves the game but not the account: the friend status and the login state go back to 0, yet
// KcApiLogout is not called. Every child is destroyed, so a box meant to be seen afterwards has to
// be created after this call.
void UiGameBackToPregame(FrameId frame) {
    FriendSetMyStatus(0);
    const UiRootLoginMsg login = {0, 0};
    FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
    s_uiGameFlags = 0;
    IUiGameSetDownloadMode(frame, 1);
    FrameDestroyChildren(frame);
    FrameCreate(frame, 128, UI_GAME_CHILD_PREGAME, s_uiGameHooks->pregameProc, nullptr, nullptr);
}

// Ends chat and the friend status before the account's login itself. Like UiGameBackToPregame it
// ends by destroying every child, so callers create their error boxes afterwards.
void UiGameLogout(FrameId frame) {
    ChatShutdown();
    FriendSetMyStatus(0);
    KcApiLogout();
    const UiRootLoginMsg login = {0, 0};
    FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
    UiGameShowPregame(frame);
}

// Sends the character's summary and then releases the map. The summary comes first because it
// reads the controlled character's level through the agent views, which are shut down below. It is
// skipped when the connection was made for character creation.
void UiGameCleanup() {
    if (!(s_uiGameFlags & UI_GAME_FLAG_CREATE_CONNECT)) {
        uint32_t answer = 0;
        FrameBroadcast(UI_MSG_GAME_QUERY_CHAR_CREATE, nullptr, &answer);
        // MISSIONS stands for "where the character is now"; UiGameSendCharSummary looks the place
        // up itself, and the 0 is not used.
        if (!answer)
            UiGameSendCharSummary(MISSIONS, 0);
    }
    CompositeSetControlledPlayer(nullptr);
    if (MapIsCreated()) {
        // The views go before the map they were made for. Clearing the flag keeps a second cleanup
        // or the next map load from shutting them down twice.
        if (s_uiGameAgentViews)
            AvShutdown();
        s_uiGameAgentViews = false;
        MapUnload();
    }
    GrFontPurgeRanges();
}

namespace {

// The map is loaded and drawn once from the spawn point, so the game view's first frame
// finds its resources made.
void IUiGameMapLoad(FrameId frame, const MissionCliMapLoadMsg* load) {
    // Cancels a mode still waiting for its second update, mode 3 from IUiGameConnecting for
    // example. Otherwise it would replace mode 4, which has to be in force before the loading
    // starts.
    FrameUnsubscribe(frame, FRAME_MSG_UPDATE);
    s_uiGameDownloadFrames = 0;
    s_uiGameHooks->downloadMode(4);
    SndStopAll(UI_GAME_SOUND_FADE_MS);
    // The sender reads the outcome from its own message. After a failure nothing below runs, since
    // all of it needs a loaded map.
    const uint32_t loaded = MapLoad(load->path, nullptr, nullptr) ? 1 : 0;
    *load->result = loaded;
    if (!loaded)
        return;
    s_uiGameConnectFlags = load->extra;
    MapSetId(load->mission);
    SndSetMusicMap(load->mission);
    SndSetMusicMode(load->map == 0 ? 1 : 0, 0);
    Rect2f rect;
    MapGetRect(&rect);
    // Agents may go 1024 units past the map on every side: a map from 0 to 8192 gives a world from
    // -1024 to 9216.
    const float bounds[4] = {rect.x0 - UI_GAME_WORLD_MARGIN, rect.y0 - UI_GAME_WORLD_MARGIN,
                             rect.x1 + UI_GAME_WORLD_MARGIN, rect.y1 + UI_GAME_WORLD_MARGIN};
    AgentSetWorldRect(bounds);
    // A map can be loaded while the previous one's views still exist; they are closed before new
    // ones are made.
    if (s_uiGameAgentViews)
        AvShutdown();
    AvInitialize();
    s_uiGameAgentViews = true;
    Coord3f target, camera;
    UiGameWarmUpCamera(load->x, load->y, load->angle, &target, &camera);
    // Materials count as ready for this one frame, so it draws without waiting for textures.
    ModelSetImmediateMaterials(1);
    MapWarmUp(camera, target, {0, 0, -1}, nullptr);
    ModelSetImmediateMaterials(0);
    GrDeviceFlush(nullptr);
}

void IUiGameCreateGameView(FrameId frame) {
    ASSERT_MSG(!FrameGetChild(frame, UI_GAME_CHILD_GAME_VIEW),
               "!FrameGetChild(frame, CONTROL_GAME_VIEW)");
    // Walks every child code between these two, so a new code placed in that range is also
    // destroyed when the game view opens.
    for (int32_t code = UI_GAME_CHILD_ACCOUNT_CREATE; code <= UI_GAME_CHILD_ERROR; ++code)
        IUiGameDestroyChild(frame, code);
    // The view learns whether the map opens with a cut-scene.
    FrameId view = FrameCreate(frame, 128, UI_GAME_CHILD_GAME_VIEW, GmViewFrameProc,
                               &s_uiGameConnectFlags, nullptr);
    FrameSetLayer(view, -1);
    // With bit 0 clear the loading screen is told to finish now. With it set,
    // UI_MSG_CINEMATIC_BEGIN does so once the cut-scene starts.
    if (!(s_uiGameConnectFlags & 1)) {
        FrameId loading = FrameGetChild(frame, UI_GAME_CHILD_LOADING);
        if (!loading) {
            // An entry message with no loading screen up (a create-connect, a late or
            // repeated message from the server) is told, and the view shown all the same.
            LogMsg(LOG_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. "
                   "(s_flags = %u) (s_missionConnectFlags = %u)",
                   s_uiGameFlags, s_uiGameConnectFlags);
        } else
            FrameSendMessage(loading, LD_FRAME_MSG_FINISH, nullptr, nullptr);
    }
    DnStatEnableDownloadTracking(true);
    const uint32_t type = MissionCliGetMissionType();
    // On map 1 and in mission types 4, the guild hall, and 19, the player's district preferences
    // stay as they were.
    if (MissionCliGetMap() == 1 || type == 4 || type == 19)
        return;
    const uint32_t language = MissionCliGetDistrictLanguage();
    const int32_t territory = KcApiGetTerritory();
    // The server's district: kept out of the preferences when it is out of range.
    if (language >= LANGUAGES || territory > GM_TERRITORY_LAST ||
        (territory < GM_TERRITORY_FIRST && territory != GM_TERRITORY_INTERNATIONAL)) {
        LogMsg(LOG_ERROR, "UiGameCreateGameView (%u, %d): district out of range", language,
               territory);
        return;
    }
    PrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE, language);
    PrefSetValue(PREF_VALUE_DISTRICT_LANGUAGE_2, uint32_t(territory));
    // The second pair keeps the last district outside the international one, so a visit to the
    // international district does not overwrite it.
    if (territory != GM_TERRITORY_INTERNATIONAL) {
        PrefSetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE, language);
        PrefSetValue(PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE_2, uint32_t(territory));
    }
}

void IUiGameConnecting(FrameId frame, const uint32_t* words) {
    // A connection for character creation runs behind the pregame, whose frames must survive. Only
    // a connection for play clears the flags and replaces all children with the loading screen.
    if (s_uiGameFlags & UI_GAME_FLAG_CREATE_CONNECT)
        return;
    s_uiGameFlags = 0;
    DnStatEnableDownloadTracking(false);
    FrameDestroyChildren(frame);
    const LdFrameCreate create = {words[0], words[1], words[2]};
    FrameId loading = FrameCreate(frame, 128, UI_GAME_CHILD_LOADING, LdFrameProc, &create, nullptr);
    FrameSetLayer(loading, 0);
    // Takes effect two updates later, unless the map load comes first and sets mode 4 itself.
    IUiGameSetDownloadMode(frame, 3);
}

// Takes the game apart and chooses the next screen. The view goes before UiGameCleanup unloads the
// map it shows. The branches then run in order: stay put, end character creation, offer to
// reconnect, log out, or return to the pregame.
void IUiGameDisconnected(FrameId frame, uint32_t reason) {
    IUiGameDestroyChild(frame, UI_GAME_CHILD_GAME_VIEW);
    GmSkillIconCacheTrim();
    DistrictCountsForgetOld();
    UiGameCleanup();
    uint32_t answer = 0;
    FrameBroadcast(UI_MSG_GAME_QUERY_DISCONNECT, nullptr, &answer);
    // On a map change the old game's disconnect can arrive while the next connection is being
    // made. The screens are then left alone.
    if (answer || MissionCliIsConnecting())
        return;
    answer = 0;
    FrameBroadcast(UI_MSG_GAME_QUERY_CHAR_CREATE, nullptr, &answer);
    // A disconnect during character creation removes only the creation screen. The pregame beneath
    // it is still there and is told that creation has ended.
    if (answer) {
        FrameId create = FrameGetChild(frame, UI_GAME_CHILD_CHAR_CREATE);
        ASSERT_MSG(create, "createFrame");
        FrameDestroy(create);
        FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME);
        ASSERT_MSG(pregame, "pregameFrame");
        FrameSendMessage(pregame, UI_PREGAME_MSG_CREATE_ENDED, nullptr, nullptr);
        IUiGameSetDownloadMode(frame, 1);
    } else if (reason == 7 && IUiGameCanReconnect()) {
        IUiGameReconnectQuestion(frame, UI_GAME_CHILD_RECONNECT, UI_GAME_TEXT_RECONNECT_LOST);
        return;
    } else if (s_uiGameFlags & (UI_GAME_FLAG_CREATE_CONNECT | UI_GAME_FLAG_LOGOUT)) {
        s_uiGameFlags &= ~(UI_GAME_FLAG_CREATE_CONNECT | UI_GAME_FLAG_LOGOUT);
        UiGameLogout(frame);
    } else
        UiGameBackToPregame(frame);
    // Reasons 0 and 1 are shown no error. The box is created last because both ways back to the
    // pregame destroy all children.
    if (reason > 1) {
        UiErrorRecord record = {};
        record.code = reason;
        UiErrorShow(frame, UI_GAME_CHILD_ERROR, UI_GAME_ERROR_KIND_DISCONNECT, &record);
    }
}

void IUiGameConnectResult(FrameId frame, const MissionCliConnectResult* connect) {
    // The travel box goes on success and on failure. The creation box goes here only on failure;
    // on success it stays until IUiGameCharCreateBegin.
    IUiGameDestroyChild(frame, UI_GAME_CHILD_NET_WAIT_TRAVEL);
    if (!connect->error)
        return;
    IUiGameDestroyChild(frame, UI_GAME_CHILD_NET_WAIT_CREATE);
    // These two errors keep the reconnect data as long as it matches the character. Any other
    // error forgets it below, so no later question is asked about it.
    if ((connect->error == 5 || connect->error == 187) && IUiGameCanReconnect()) {
        IUiGameReconnectQuestion(frame, UI_GAME_CHILD_RECONNECT, UI_GAME_TEXT_RECONNECT_FAILED);
        return;
    }
    MissionCliForgetReconnect();
    switch (connect->error) {
    // Logs out without a box of its own. During character creation the pregame stays as it is.
    case 1:
        if (!(s_uiGameFlags & UI_GAME_FLAG_CREATE_CONNECT))
            UiGameLogout(frame);
        break;
    // Both codes open the account editor, with an explaining text in a separate box.
    case 106:
    case 116:
        IUiGameDestroyChild(frame, UI_GAME_CHILD_ACCOUNT_EDIT);
        FrameCreate(frame, 0x4000, UI_GAME_CHILD_ACCOUNT_EDIT, ActEditFrameProc, nullptr,
                    nullptr);
        IUiGameErrorText(frame, UI_GAME_CHILD_ERROR_EDITOR, UI_GAME_TEXT_EDITOR);
        break;
    default: {
        // Fields not set here stay zero, so the error text sees no leftovers. The box's answers
        // come back through IUiGameNotify: 6 logs out and 7 repeats the map request.
        UiErrorRecord record = {};
        record.code = connect->error;
        std::memcpy(record.detail, connect->words, sizeof(record.detail));
        record.flag = connect->word;
        UiErrorShow(frame, UI_GAME_CHILD_ERROR_CONNECT, UI_GAME_ERROR_KIND_CONNECT, &record);
        break;
    }
    }
}

// Character creation ends without a character: the creation's connection goes.
void IUiGameLeaveCreate() {
    // Cleared first: with the flag still set and no creation screen to answer the query,
    // IUiGameDisconnected would log the account out.
    s_uiGameFlags &= ~UI_GAME_FLAG_CREATE_CONNECT;
    // Both fields are 0, so this frame's own handler of the broadcast sets neither the leaving nor
    // the logout flag.
    const UiRootLeaveMsg leave = {0, 0};
    FrameBroadcast(UI_MSG_LEAVE_GAME, &leave, nullptr);
}

// Opens the creation screen once the server is ready for it. The wait box goes in any case; the
// rest happens only if the player asked for a creation and the pregame is still in its preparing
// state.
void IUiGameCharCreateBegin(FrameId frame) {
    IUiGameDestroyChild(frame, UI_GAME_CHILD_NET_WAIT_CREATE);
    if (!(s_uiGameFlags & UI_GAME_FLAG_CREATE_CONNECT))
        return;
    // The server decides when this comes: a second start, or one after the player left the
    // type panel, is told and dropped before anything of the pregame changes.
    if (FrameGetChild(frame, UI_GAME_CHILD_CHAR_CREATE)) {
        LogMsg(LOG_ERROR, "UiGameCharCreateBegin: !createFrame failed; ignored");
        return;
    }
    if (const UiState state = UiGetState(); state != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_ERROR,
               "UiGameCharCreateBegin: UiGetState() == UI_STATE_PREGAME_CHAR_CREATE_PREPARE "
               "failed (state %u); ignored",
               uint32_t(state));
        return;
    }
    DownloadCancelAll();
    IUiGameSetDownloadMode(frame, 2);
    // Stays 0 when the pregame refuses and also when there is no pregame, so both take the way
    // back below.
    uint32_t begun = 0;
    if (FrameId pregame = FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameSendMessage(pregame, UI_PREGAME_MSG_CREATE_BEGIN, nullptr, &begun);
    if (!begun) {
        // No slot for the new character: the pregame is back at character select, and the
        // creation's connection goes as the creation screen's "back" lets it go.
        LogMsg(LOG_ERROR, "UiGameCharCreateBegin: the pregame refused the creation");
        IUiGameSetDownloadMode(frame, 1);
        IUiGameLeaveCreate();
        return;
    }
    // The creation screen learns the character kind from the flag that UI_PREGAME_NOTIFY_CHAR_KIND
    // set when the request went out.
    const CharCreateParam param = {s_uiGameFlags & UI_GAME_FLAG_PVP_KIND ? 1u : 0u,
                                   FrameGetChild(frame, UI_GAME_CHILD_PREGAME)};
    FrameId create =
        FrameCreate(frame, 128, UI_GAME_CHILD_CHAR_CREATE, CharCreateFrameProc, &param, nullptr);
    FrameSetLayer(create, 1);
}

// Installs the account's data and then makes the offers that depend on it. The account key and the
// reset preferences come before the loading, and the loading before the language and skill offer
// checks that read preferences.
void IUiGameLoginDone(FrameId frame, const UiPregameAccount* account) {
    UiContextSetAccount(account->accountKey);
    PrefResetAccount();
    GuildCliOnReconnect();
    IUiGameSetAccountName(account->name);
    // While the account data is still pending nothing is loaded, and the freshly reset preferences
    // stay in force.
    if (KcApiAuthDataGetStatus() != NET_PENDING) {
        TArray<uint8_t> data;
        KcApiGetAuthData(&data);
        PrefLoadAccountData(data.Count(), data.Ptr());
    }
    IUiGamePregameMsg(frame, UI_PREGAME_MSG_LOGIN_DONE, nullptr);
    const int32_t territory = KcApiGetAccountTerritory();
    const uint32_t* ext = account->extension;
    // An account with territory -1 and four zero extension words is sent to the account editor.
    // One set bit in any of the words prevents that.
    if (territory == -1 && !(ext[0] | ext[1] | ext[2] | ext[3]))
        FrameCreate(frame, 0x4000, UI_GAME_CHILD_ACCOUNT_EDIT, ActEditFrameProc, nullptr, nullptr);
    // The territory is installed before the language is checked, because a language can be refused
    // on account of it.
    IUiGameSetInstallTerritory(territory);
    PrefSetValue(PREF_VALUE_TERRITORY, uint32_t(territory));
    const int32_t language = UiLanguageGet(LANGUAGE_USE_TEXT);
    uint32_t reason = UI_LANGUAGE_OK;
    if (language != UI_LANGUAGE_NONE &&
        !UiLanguageIsAvailable(uint32_t(language), LANGUAGE_USE_TEXT, &reason)) {
        UiLanguageReset();
        // An unavailable language is always reset, but the player gets the message naming it only
        // when the territory was the reason.
        if (reason == UI_LANGUAGE_REFUSED_TERRITORY) {
            TextWordArray name;
            const TextParam params[] = {
                TextParamText(10, TextEncodeIdTo(&name, LangGetName(uint32_t(language)))),
                TEXT_PARAM_END};
            UiErrorCreateFrame(0, 0, TextEncodeIdParams(UI_GAME_TEXT_LANGUAGE, params), false,
                               false);
        }
    }
    if (MissionCliReconnectMatches(account->charId))
        IUiGameReconnectQuestion(frame, UI_GAME_CHILD_RECONNECT_LOGIN,
                                 UI_GAME_TEXT_RECONNECT_LOGIN);
    if (PrefGetFlag(ACT_OFFER_PREF_PENDING))
        FrameCreate(frame, 0, UI_GAME_CHILD_SKILL_OFFER, ActDlgConciseSkillTextOfferProc, nullptr,
                    nullptr);
}

// The id and the name go to the mission client before travelling starts; UiGameSendCharSummary
// later reads both back from there. No key is passed on, so the destination comes from the mission
// or the last place.
void IUiGameEnterAs(FrameId frame, const uint8_t charId[16], const char16_t* name,
                    uint32_t mission, uint32_t sourceKind, const UiGameLastPlace* lastPlace) {
    MissionCliSetCharId(charId);
    MissionCliSetCharName(name);
    UiGameEnter(frame, mission, nullptr, sourceKind, lastPlace);
}

// The type behind data depends on the notification: an account, a play record, a text, or for the
// character kind a number held in the pointer itself.
void IUiGamePregameNotify(FrameId frame, uint32_t notifyId, const void* data) {
    switch (notifyId) {
    case UI_PREGAME_NOTIFY_ACCOUNT_CREATE:
    case UI_PREGAME_NOTIFY_ACCOUNT_CREATE_B:
        // Simplified Chinese in territories 5 and 6 creates accounts on the web.
        if (int32_t(TextGetLanguage()) == UI_GAME_LANGUAGE_WEB_CREATE &&
            (UiLanguageGetInstallTerritory() == 5 || UiLanguageGetInstallTerritory() == 6)) {
            UiUrlOpen(UI_GAME_URL_ACCOUNT_CREATE);
            break;
        }
        IUiGameDestroyChild(frame, UI_GAME_CHILD_ACCOUNT_CREATE);
        FrameCreate(frame, notifyId == UI_PREGAME_NOTIFY_ACCOUNT_CREATE ? 0 : 0x8000,
                    UI_GAME_CHILD_ACCOUNT_CREATE, ActCreateFrameProc, data, nullptr);
        break;
    case UI_PREGAME_NOTIFY_ACCOUNT_EDIT:
    case UI_PREGAME_NOTIFY_ACCOUNT_EDIT_B:
        IUiGameDestroyChild(frame, UI_GAME_CHILD_ACCOUNT_EDIT);
        FrameCreate(frame, notifyId == UI_PREGAME_NOTIFY_ACCOUNT_EDIT ? 0 : 0x2000,
                    UI_GAME_CHILD_ACCOUNT_EDIT, ActEditFrameProc, nullptr, nullptr);
        break;
    case UI_PREGAME_NOTIFY_STORE:
        // Running downloads stop before the store's mode is chosen, and the pregame's panel and
        // custom drawing are off before the store appears. IUiGameNotify turns these two on again
        // when the store closes.
        DownloadCancelAll();
        IUiGameSetDownloadMode(frame, 2);
        IUiGameShowPanel(frame, 0);
        IUiGamePregameCustomDraw(frame, 0);
        IUiGameDestroyChild(frame, UI_GAME_CHILD_STORE);
        FrameCreate(frame, 64, UI_GAME_CHILD_STORE, StoreFrameProc, data, nullptr);
        break;
    case UI_PREGAME_NOTIFY_LOGIN_DONE:
        IUiGameLoginDone(frame, static_cast<const UiPregameAccount*>(data));
        break;
    case UI_PREGAME_NOTIFY_PLAY: {
        const auto* play = static_cast<const UiPregamePlay*>(data);
        // MISSIONS means that no mission was named, so UiGameEnter decides from the last place.
        IUiGameEnterAs(frame, play->charId, play->name, MISSIONS, play->sourceKind,
                       play->lastPlace);
        break;
    }
    case UI_PREGAME_NOTIFY_ACCOUNT_NAME:
        IUiGameSetAccountName(static_cast<const char16_t*>(data));
        break;
    case UI_PREGAME_NOTIFY_CHAR_KIND: {
        const uint32_t kind = uint32_t(reinterpret_cast<uintptr_t>(data));
        // The wait box is up before the request goes out, so the screens behind it cannot start a
        // second one.
        IUiGameNetWait(frame, UI_GAME_CHILD_NET_WAIT_CREATE);
        // Both branches mark the connection as one for creation. The PvP bit is set or cleared
        // explicitly because an earlier attempt may have left it in the other state.
        if (kind)
            s_uiGameFlags |= UI_GAME_FLAG_CREATE_CONNECT | UI_GAME_FLAG_PVP_KIND;
        else
            s_uiGameFlags = (s_uiGameFlags | UI_GAME_FLAG_CREATE_CONNECT) & ~UI_GAME_FLAG_PVP_KIND;
        MissionCliChangeMapDefault(kind);
        break;
    }
    default:
        break;
    }
}

// The same answer means different things for the two questions. After a lost connection "no" also
// logs out, as there is no screen to return to; at login it only forgets the data and leaves the
// pregame standing.
void IUiGameReconnectAnswer(FrameId frame, int32_t code, uint32_t notifyId) {
    const bool yes = notifyId == 6;
    if (code == UI_GAME_CHILD_RECONNECT && !yes) {
        MissionCliForgetReconnect();
        UiGameLogout(frame);
        return;
    }
    IUiGameDestroyChild(frame, code);
    if (!yes) {
        MissionCliForgetReconnect();
        return;
    }
    // At login no character has been chosen yet, so the id and the name come from the account's
    // summary, and the login state and friend status that UiGameEnter would set are set here.
    if (code == UI_GAME_CHILD_RECONNECT_LOGIN) {
        NetCharacterSummary summary = {};
        KcApiGetCharacterSummary(nullptr, &summary);
        MissionCliSetCharId(summary.id);
        MissionCliSetCharName(summary.name);
        const UiRootLoginMsg login = {1, 0};
        FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
        FriendSetMyStatus(1);
        if (!MissionCliReconnect())
            IUiGameErrorText(frame, UI_GAME_CHILD_ERROR, UI_GAME_TEXT_RECONNECT_ERROR);
        return;
    }
    if (!MissionCliReconnect()) {
        // The logout destroys all children, so the error box can only be made after it.
        UiGameLogout(frame);
        IUiGameErrorText(frame, UI_GAME_CHILD_ERROR, UI_GAME_TEXT_RECONNECT_ERROR);
    }
}

// The order of the tests is the answer's priority, since several children exist at once: creation,
// store and account editor stand over a living pregame, and the game view can exist while the
// loading screen is still up. A child being destroyed is passed over.
uint32_t IUiGameState(FrameId frame) {
    if (IUiGameLiveChild(frame, UI_GAME_CHILD_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (IUiGameLiveChild(frame, UI_GAME_CHILD_STORE))
        return UI_STATE_STORE;
    if (IUiGameLiveChild(frame, UI_GAME_CHILD_GAME_VIEW))
        return s_uiGameFlags & UI_GAME_FLAG_LEAVING ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    if (IUiGameLiveChild(frame, UI_GAME_CHILD_LOADING))
        return UI_STATE_LOADING;
    if (IUiGameLiveChild(frame, UI_GAME_CHILD_ACCOUNT_EDIT))
        return UI_STATE_ACCOUNT_EDIT;
    if (FrameId pregame = IUiGameLiveChild(frame, UI_GAME_CHILD_PREGAME)) {
        // The preset answer holds if the pregame does not write a finer state.
        uint32_t state = UI_STATE_PREGAME;
        FrameSendMessage(pregame, UI_PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    return UI_STATE_NONE;
}

// Routes a child's notification by the child's code first, because the same number means different
// things to different children: 7 opens a web page from the account editor but cancels a wait box.
void IUiGameNotify(FrameId frame, const FrameNotifyMsg* notify) {
    switch (notify->childCode) {
    case UI_GAME_CHILD_ACCOUNT_CREATE:
        if (notify->notifyId == 6)
            IUiGameShowPanel(frame, 1);
        break;
    case UI_GAME_CHILD_ACCOUNT_EDIT:
        if (notify->notifyId == 6)
            IUiGameShowPanel(frame, 1);
        else if (notify->notifyId == 7)
            UiUrlOpen(UI_GAME_URL_ACCOUNT);
        break;
    case UI_GAME_CHILD_CHAR_CREATE:
        if (notify->notifyId == CHAR_CREATE_NOTIFY_LOGOUT)
            UiGameLogout(frame);
        else if (notify->notifyId == CHAR_CREATE_NOTIFY_BACK)
            IUiGameLeaveCreate();
        else if (notify->notifyId == CHAR_CREATE_NOTIFY_CREATED) {
            const auto* created = static_cast<const CharCreateCreated*>(notify->data);
            // Must be cleared before entering: with the flag set, IUiGameConnecting would return
            // early and the new character would get no loading screen.
            s_uiGameFlags &= ~UI_GAME_FLAG_CREATE_CONNECT;
            IUiGameEnterAs(frame, created->key, created->name, created->startMap, 4, nullptr);
        }
        break;
    case UI_GAME_CHILD_STORE:
        // Undoes the pregame changes made when the store opened, then refreshes the character
        // list.
        if (notify->notifyId == STORE_NOTIFY_CLOSED) {
            IUiGamePregameCustomDraw(frame, 1);
            IUiGameShowPanel(frame, 1);
            IUiGamePregameMsg(frame, UI_PREGAME_MSG_REFRESH_LIST, nullptr);
        }
        break;
    case UI_GAME_CHILD_PREGAME:
        IUiGamePregameNotify(frame, notify->notifyId, notify->data);
        break;
    case UI_GAME_CHILD_RECONNECT:
    case UI_GAME_CHILD_RECONNECT_LOGIN:
        if (notify->notifyId == 6 || notify->notifyId == 7)
            IUiGameReconnectAnswer(frame, notify->childCode, notify->notifyId);
        break;
    case UI_GAME_CHILD_NET_WAIT_CREATE:
    case UI_GAME_CHILD_NET_WAIT_TRAVEL:
        // A cancel withdraws the requests, enables the screens and removes the box; for travel the
        // district selector is told too. When the box goes for another reason, its destroyed
        // notice enables the screens.
        if (notify->notifyId == 7) {
            MissionCliCancelRequests();
            IUiGameEnableScreens(frame, 1);
            IUiGameDestroyChild(frame, notify->childCode);
            if (notify->childCode == UI_GAME_CHILD_NET_WAIT_TRAVEL)
                FrameBroadcast(UI_GAME_MSG_PREGAME_LEAVE, nullptr, nullptr);
        } else if (notify->notifyId == FRAME_NOTIFY_CHILD_DESTROYED)
            IUiGameEnableScreens(frame, 1);
        break;
    case UI_GAME_CHILD_PARTY_BOX:
        // Answer 11 repeats the remembered journey, now with flag 0, whereas the travel messages
        // for a key, a district or the default place send 1.
        if (notify->notifyId == 11)
            UiGameTravel(frame, s_uiGameTarget, 0);
        else if (notify->notifyId == 9)
            FrameBroadcast(UI_GAME_MSG_PREGAME_LEAVE, nullptr, nullptr);
        break;
    case UI_GAME_CHILD_QUIT:
        if (notify->notifyId == 6)
            UiGameLogout(frame);
        else if (notify->notifyId == 7)
            UiGameBackToPregame(frame);
        break;
    case UI_GAME_CHILD_ERROR_CONNECT:
        if (notify->notifyId == 6) {
            UiGameLogout(frame);
            FrameBroadcast(UI_GAME_MSG_PREGAME_LEAVE, nullptr, nullptr);
        } else if (notify->notifyId == 7) {
            // The wait box returns before the request is repeated, as for a first attempt.
            IUiGameNetWait(frame, UI_GAME_CHILD_NET_WAIT_TRAVEL);
            MissionCliRetryMapRequest();
        }
        break;
    default:
        break;
    }
}

void IUiGameCreate(FrameId frame) {
    ASSERT_MSG(!s_uiGameInstance++, "!s_instance++");
    // The friend and mission clients run only with an event context. IUiGameDestroy makes the same
    // test, so what was not started is not stopped.
    if (UiRootHasEventContext()) {
        FriendCliInitialize();
        MissionCliGameStart();
    }
    ASSERT_MSG(!MapIsCreated(), "!MapIsCreated()");
    for (uint32_t msg : s_uiGameMsgs)
        FrameSubscribe(frame, msg);
    // Stored before the pregame is made, since UiGameShowPregame reads the account name back from
    // the mission client.
    if (const MainLoginRecord* login = s_uiGameHooks->loginRecord())
        IUiGameSetAccountName(login->email);
    GmSkillIconCacheAddRef();
    UiGameShowPregame(frame);
}

void IUiGameDestroy() {
    // Comes first because the last character summary still needs the mission client, which is
    // stopped below. The clients then stop in the reverse of their starting order.
    UiGameCleanup();
    if (UiRootHasEventContext()) {
        MissionCliGameStop();
        FriendCliShutdown();
    }
    GmSkillIconCacheRelease();
    ASSERT_MSG(!--s_uiGameInstance, "!--s_instance");
}

} // namespace

// The key must point to 16 readable bytes, all of which are copied; the other fields keep the
// "none" values.
UiTravelTarget UiTravelTargetByKey(const uint8_t key[16]) {
    UiTravelTarget target = UiTravelTargetNone();
    std::memcpy(target.key, key, sizeof(target.key));
    target.kind = UI_TRAVEL_KEY;
    return target;
}

UiTravelTarget UiTravelTargetByMission(uint32_t mission) {
    UiTravelTarget target = UiTravelTargetNone();
    target.mission = mission;
    target.kind = UI_TRAVEL_MISSION;
    return target;
}

// The initializer follows the field order of UiTravelTarget (key, district, language, mission,
// territory, kind), which differs from the order of the arguments.
UiTravelTarget UiTravelTargetByDistrict(uint32_t mission, uint32_t district, int32_t language,
                                        int32_t territory) {
    return {{}, district, language, mission, territory, UI_TRAVEL_MISSION};
}

// The base for every partial target: MISSIONS for no mission, and language -1 with territory -3,
// the same pair the default journey sends, for no choice of district.
UiTravelTarget UiTravelTargetNone() {
    return {{}, 0, -1, MISSIONS, -3, UI_TRAVEL_NONE};
}

uint32_t UiGameGetFlags() {
    return s_uiGameFlags;
}

const UiTravelTarget& UiGameGetTarget() {
    return s_uiGameTarget;
}

const CCharSummary& UiGameGetSummary() {
    return s_uiGameSummary;
}

// Picks the first destination that applies: a named mission, a given key, the reset option, the
// last place's key, then the last place's mission. With none of them the journey goes to mission
// 0.
void UiGameEnter(FrameId frame, uint32_t mission, const uint8_t key[16], uint32_t sourceKind,
                 const UiGameLastPlace* lastPlace) {
    const UiRootLoginMsg login = {1, 0};
    FrameBroadcast(UI_MSG_LOGIN_STATE, &login, nullptr);
    // Kind 4 is what a newly created character comes with and is no friend status, so it becomes
    // 1. Other kinds are used as the status directly.
    FriendSetMyStatus(sourceKind == 4 ? 1 : sourceKind);
    UiTravelTarget target;
    if (mission != MISSIONS)
        target = UiTravelTargetByMission(mission);
    else if (IUiGameKeySet(key))
        target = UiTravelTargetByKey(key);
    else if (ParamGetFlag(PARAM_FLAG_RESETMAP))
        target = UiTravelTargetByMission(0);
    else if (lastPlace && IUiGameKeySet(lastPlace->key))
        target = UiTravelTargetByKey(lastPlace->key);
    else if (lastPlace && lastPlace->mission >= MISSIONS)
        target = UiTravelTargetByMission(0); // a summary's mission past the table
    else if (lastPlace) {
        // Preset to "no choice" and then filled from the district preferences. If the account may
        // not join that territory, the mission is kept but the preferred district is dropped.
        int32_t territory = -3, language = -1;
        UiGetMissionDistrictPrefs(lastPlace->mission, &territory, &language);
        if (GmTerritoryCanJoin(KcApiGetAccountTerritory(), territory))
            target = UiTravelTargetByDistrict(lastPlace->mission, 0, language, territory);
        else
            target = UiTravelTargetByMission(lastPlace->mission);
    } else
        target = UiTravelTargetByMission(0);
    // A last check for every source: a mission outside the table or of type 21 is replaced by
    // mission 0. Territory, district and language are kept.
    if (target.kind == UI_TRAVEL_MISSION &&
        (target.mission >= MISSIONS || IUiGameMissionType(target.mission) == 21))
        target.mission = 0;
    UiGameTravel(frame, target, 0);
}

// Sends the request for a destination. A player in an ordinary game travels through the party
// calls; without a player connection, as an observer or in a PvP instance, the mission client is
// asked directly and a wait box goes up. The flag reaches the party calls alone.
void UiGameTravel(FrameId frame, const UiTravelTarget& target, uint32_t flag) {
    // Leaving the pregame: the ids of the frames it let go are free for the screens to come.
    if (FrameGetChild(frame, UI_GAME_CHILD_PREGAME))
        FrameIdReleasePending();
    // The party box's answer passes s_uiGameTarget itself as target, in which case this copies the
    // value onto itself.
    s_uiGameTarget = target;
    const UiGameHooks& hooks = *s_uiGameHooks;
    if (!MissionCliIsPlayerConnected() || MissionCliIsObserver() || MissionCliIsPvpInstance()) {
        IUiGameNetWait(frame, UI_GAME_CHILD_NET_WAIT_TRAVEL);
        switch (target.kind) {
        case UI_TRAVEL_MISSION: {
            const uint32_t type = IUiGameMissionType(target.mission);
            // Types 2, 14 and 18 count as PvP when the mission client works out the game type of
            // the request.
            const uint32_t pvp = type == 2 || type == 14 || type == 18;
            hooks.changeMap(MissionCliGetGameType(target.mission, pvp), target.mission,
                            target.territory, target.district, uint32_t(target.language));
            break;
        }
        case UI_TRAVEL_KEY:
            hooks.joinByKey(2, target.key);
            break;
        case UI_TRAVEL_DEFAULT:
            hooks.changeMap(1, 0, -3, 0, uint32_t(-1));
            break;
        default:
            break;
        }
        return;
    }
    switch (target.kind) {
    case UI_TRAVEL_KEY:
        hooks.partyKey(target.key, flag);
        break;
    case UI_TRAVEL_MISSION:
        // The party call takes the language as one byte, so -1 for "no choice" goes out as 0xFF,
        // or 255.
        hooks.partyMap(target.mission, uint32_t(target.territory), target.district,
                       uint32_t(target.language) & 0xFF, flag);
        break;
    case UI_TRAVEL_DEFAULT:
        hooks.partyDefault(flag);
        break;
    default:
        break;
    }
}

// Create, destroy and update go on to FrameDefProc after the work here. Notifications and the
// subscribed broadcasts end with 1 and do not reach it.
int UiGameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        IUiGameCreate(frame);
        break;
    case FRAME_MSG_DESTROY:
        IUiGameDestroy();
        break;
    case FRAME_MSG_NOTIFY:
        IUiGameNotify(frame, static_cast<const FrameNotifyMsg*>(param));
        return 1;
    case FRAME_MSG_UPDATE:
        IUiGameApplyDownloadMode(frame);
        break;
    case UI_MSG_GAME_VIEW_CREATED:
        // The character client sends it for each of the server's entry messages: a second
        // one keeps the view there is.
        if (FrameGetChild(frame, UI_GAME_CHILD_GAME_VIEW))
            LogMsg(LOG_ERROR, "UiGameCreateGameView: the game view exists already");
        else
            IUiGameCreateGameView(frame);
        return 1;
    case UI_MSG_GAME_VIEW_CREATED_B:
        if (!FrameGetChild(frame, UI_GAME_CHILD_GAME_VIEW))
            IUiGameCreateGameView(frame);
        return 1;
    case UI_MSG_CINEMATIC_BEGIN:
        // Without bit 0 the loading screen was already told to finish when the game view was made.
        if (s_uiGameConnectFlags & 1)
            if (FrameId loading = FrameGetChild(frame, UI_GAME_CHILD_LOADING))
                FrameSendMessage(loading, LD_FRAME_MSG_FINISH, nullptr, nullptr);
        return 1;
    case UI_MSG_GAME_DISCONNECT:
        MissionCliDisconnect();
        return 1;
    case UI_MSG_MISSION_93:
        IUiGameCharCreateBegin(frame);
        return 1;
    case UI_MSG_MISSION_99: {
        // Word 0 is the mission and word 2 the server's value; word 1 is not read.
        const auto* words = static_cast<const uint32_t*>(param);
        UiGameSendCharSummary(words[0], words[2]);
        return 1;
    }
    case UI_MSG_MAP_LOAD:
        IUiGameMapLoad(frame, static_cast<const MissionCliMapLoadMsg*>(param));
        return 1;
    case UI_MSG_SKILL_ICONS: {
        const auto* files = static_cast<const MissionCliSkillFilesMsg*>(param);
        GmSkillIconCacheOnMessage(files->count, files->ids);
        return 1;
    }
    case UI_MSG_PARTY_SEARCH_RESULT: {
        const auto* search = static_cast<const PartyCliResultMsg*>(param);
        // A result without a text needs no decision from the player, so no box appears.
        if (search->text)
            IUiGameServerBox(frame, UI_GAME_CHILD_PARTY_BOX,
                             DLG_MSG_STYLE_BTN_CHOICE1 | DLG_MSG_STYLE_BTN_CHOICE2, search->text,
                             {{DLG_MSG_MSG_SET_BTN6_TEXT, UI_GAME_TEXT_BOX_YES},
                              {DLG_MSG_MSG_SET_BTN4_TEXT, UI_GAME_TEXT_BOX_NO}});
        return 1;
    }
    case UI_MSG_SERVER_DIALOG: {
        const char16_t* text = *static_cast<const char16_t* const*>(param);
        if (text)
            IUiGameServerBox(frame, UI_GAME_CHILD_SERVER_BOX, DLG_MSG_STYLE_BTN_ACCEPT, text,
                             {{DLG_MSG_MSG_SET_BTN5_TEXT, UI_GAME_TEXT_BOX_OK}});
        return 1;
    }
    case UI_MSG_LEAVE_GAME: {
        const auto* leave = static_cast<const UiRootLeaveMsg*>(param);
        // Only a leave with flagA changes state. flagB then decides what the disconnect does: set,
        // the player goes back to the pregame; clear, the account is logged out.
        if (leave && leave->flagA) {
            s_uiGameFlags |= UI_GAME_FLAG_LEAVING;
            if (leave->flagB)
                s_uiGameFlags &= ~UI_GAME_FLAG_LOGOUT;
            else
                s_uiGameFlags |= UI_GAME_FLAG_LOGOUT;
        }
        return 1;
    }
    case UI_MSG_GAME_CONNECTING:
        IUiGameConnecting(frame, static_cast<const uint32_t*>(param));
        return 1;
    case UI_MSG_GAME_DISCONNECTED:
        IUiGameDisconnected(frame, *static_cast<const uint32_t*>(param));
        return 1;
    case UI_MSG_GAME_CONNECT_RESULT:
        IUiGameConnectResult(frame, static_cast<const MissionCliConnectResult*>(param));
        return 1;
    case UI_MSG_QUERY_UI_STATE:
        ASSERT_MSG(result, "state");
        *static_cast<uint32_t*>(result) = IUiGameState(frame);
        return 1;
    case UI_MSG_TRAVEL_549:
        UiGameTravel(frame, UiTravelTargetByMission(UI_GAME_MISSION_549), 1);
        return 1;
    case UI_MSG_TRAVEL_KEY:
        UiGameTravel(frame, UiTravelTargetByKey(static_cast<const uint8_t*>(param)), 1);
        return 1;
    case UI_MSG_TRAVEL_LAST: {
        const uint32_t mission = MissionCliGetPlayedMission();
        // MISSIONS or above means no mission has been played, and nothing is sent.
        if (mission < MISSIONS)
            UiGameTravel(frame, UiTravelTargetByMission(mission), 0);
        return 1;
    }
    case UI_MSG_TRAVEL_DEFAULT: {
        UiTravelTarget target = UiTravelTargetNone();
        target.kind = UI_TRAVEL_DEFAULT;
        UiGameTravel(frame, target, 1);
        return 1;
    }
    case UI_MSG_TRAVEL_DISTRICT: {
        // The message's order is mission, territory, language, district, so the words are
        // rearranged for the call.
        const auto* words = static_cast<const uint32_t*>(param);
        UiGameTravel(frame,
                     UiTravelTargetByDistrict(words[0], words[3], int32_t(words[2]),
                                              int32_t(words[1])),
                     1);
        return 1;
    }
    default:
        break;
    }
    return FrameDefProc(hdr, param, result);
}

const UiGameHooks& UiGameProductHooks() {
    // Being local, the table is built on first use, so the initializer of s_uiGameHooks can ask
    // for it while the program's statics are still being set up.
    static const UiGameHooks hooks = {
        .changeMap = MissionCliChangeMap,
        .joinByKey = MissionCliJoinByKey,
        .partyKey = PartyCliTravelToKey,
        .partyMap = PartyCliTravelToMap,
        .partyDefault = PartyCliTravelKind2,
        .downloadMode = IUiGameDownloadMode,
        .loginRecord = UiGetInitBlock,
        .pregameProc = UiPregameFrameProc,
    };
    return hooks;
}

void UiGameTestSetHooks(const UiGameHooks* hooks) {
    s_uiGameHooks = hooks ? hooks : &UiGameProductHooks();
}

// The map load message carries the spawn coordinates as the raw bits of floats, and copying the
// bytes recovers them: 0x44800000 becomes 1024.0. A plain conversion would give a huge number
// instead.
void UiGameWarmUpCamera(uint32_t spawnX, uint32_t spawnY, float facing, Coord3f* target,
                        Coord3f* camera) {
    float x, y;
    std::memcpy(&x, &spawnX, sizeof(x));
    std::memcpy(&y, &spawnY, sizeof(y));
    // The warm-up frame looks from where the game camera will start.
    GmCameraGetStartView({x, y}, facing, camera, target);
}

// Collects the playing character's look, level, professions and place, and sends them as one
// record. It returns 1 only when the record was handed to the network layer; unusable data or an
// update that reports nothing to send gives 0.
uint32_t UiGameSendCharSummary(uint32_t mission, uint32_t value) {
    CharCliLookSummary look;
    if (!CharCliGetLookSummary(&look))
        return 0;
    const AgentId agent = CharCliAgentGetControlled();
    const uint32_t isPvp = s_uiGameFlags & UI_GAME_FLAG_PVP_KIND ? 1 : 0;
    const uint32_t levelNow = AvGetCharLevel(agent);
    // An unknown level is recorded as 0.
    const uint32_t level = levelNow == AV_CHAR_LEVEL_NONE ? 0 : levelNow;
    const uint32_t primary = CharCliAgentGetProfessionPrimary(agent);
    const uint32_t secondary = CharCliAgentGetProfessionSecondary(agent);
    // The professions come from the server: one the record cannot hold is dropped with the
    // summary rather than ending the program.
    if (primary >= CHAR_PROFESSIONS || secondary >= CHAR_PROFESSIONS) {
        LogMsg(LOG_ERROR, "UiGameSendCharSummary (%u, %u): Character summary profession invalid",
               primary, secondary);
        return 0;
    }
    // Checked before the loop below, which indexes the item arrays up to this count.
    if (look.count > CHAR_LOOK_SUMMARY_ITEMS) {
        LogMsg(LOG_ERROR, "UiGameSendCharSummary (%u): Character summary item invalid", look.count);
        return 0;
    }
    for (uint32_t i = 0; i < look.count; ++i) {
        // Ids and colors must fit in 16 bits and dyes in 8: a dye of 255 passes, 256 drops the
        // whole summary.
        if (look.ids[i] > 0xFFFF || look.colors[i] > 0xFFFF || look.dyes[i] > 0xFF) {
            LogMsg(LOG_ERROR, "UiGameSendCharSummary (%u, %u, %u): Character summary item invalid",
                   look.ids[i], look.colors[i], look.dyes[i]);
            return 0;
        }
    }
    uint32_t key[4] = {};
    uint32_t updateLocation;
    // With MISSIONS the place and the value come from the mission client, and the caller's value
    // is overwritten. A named mission comes with its own value and always updates the location.
    if (mission == MISSIONS) {
        mission = MissionCliGetMission();
        if (mission >= MISSIONS)
            return 0;
        value = MissionCliGetServerValue();
        const uint32_t type = MissionCliGetMissionType();
        // On map 1, or with mission type 0, the location is marked as not to be updated, while the
        // rest of the summary still goes out.
        updateLocation = type && MissionCliGetMap() != 1 ? 1 : 0;
        // In the own guild's hall the place is the guild's own instance.
        if (type == UI_GAME_MISSION_TYPE_GUILD_HALL && GuildCliGetHallMission() != MISSIONS)
            std::memcpy(key, GuildCliGetOwnGuildGuid(), sizeof(key));
    } else {
        updateLocation = 1;
    }
    // The chapter is the one the character was made in: its race field counts from 0.
    const uint32_t chapter = CharCliAppearanceDecode(CHAR_APPEARANCE_RACE, look.appearance) + 1;
    const uint32_t visibility = CharCliIsEquipVisible(UI_GAME_SUMMARY_VISIBILITY_BIT) ? 1 : 0;
    if (!s_uiGameSummary.Update(isPvp, updateLocation, mission, value, key, look.appearance,
                                chapter, look.count, look.ids, look.colors, look.dyes, secondary,
                                level, visibility))
        return 0;
    TArray<uint8_t> record;
    s_uiGameSummary.Encode(&record);
    // An empty record or one above the network layer's limit is dropped before it is sent.
    if (!record.Count() || record.Count() > NET_CHARACTER_SUMMARY_MAX)
        return 0;
    // In spite of its name, this call is what carries the summary of a character that is already
    // playing, under the name and id set when it entered.
    KcApiCreateCharacter(MissionCliGetCharName(), MissionCliGetCharId(), record.Count(),
                         record.Ptr());
    return 1;
}
