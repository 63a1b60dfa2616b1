#include "Kv/Main/MainRoad.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/Product.h"
#include "Base/Os/Win32/OsPath.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouseApi.h"
#include "Kv/AgentView/AvApi.h"
#include "Kv/Char/Cli/ChCliApi.h"
#include "Kv/Chat/CtChatLog.h"
#include "Kv/Const/ConstKey.h"
#include "Kv/Download/DnArchive.h"
#include "Kv/Download/DnBloat.h"
#include "Kv/Main/MainCli.h"
#include "Kv/Main/Os/Win32/MainRoadWorld.h"
#include "Kv/Net/Cli/KcApi.h"
#include "Kv/Net/Cli/KcApiAccount.h"
#include "Kv/Net/Cli/KcApiChar.h"
#include "Kv/Net/Cli/KcApiEvent.h"
#include "Kv/Net/Cli/KcApiGame.h"
#include "Kv/Net/Cli/KcAuthCmd.h"
#include "Kv/Net/Cli/KcConn.h"
#include "Kv/Net/Cli/KcGameCmd.h"
#include "Kv/Net/Cli/KcText.h"
#include "Kv/Net/Cli/Os/Win32/KcDllLoader.h"
#include "Kv/Param/Param.h"
#include "Kv/Ui/Account/ActDlgLogin.h"
#include "Kv/Ui/Account/ActFrLogin.h"
#include "Kv/Ui/Char/CharCreate.h"
#include "Kv/Ui/Char/CrName.h"
#include "Kv/Ui/Char/UiChSelect.h"
#include "Kv/Ui/Char/UiChSelector.h"
#include "Kv/Ui/Game/GmView.h"
#include "Kv/Ui/Game/GmViewDialog.h"
#include "Kv/Ui/UiApi.h"
#include "Kv/Ui/UiCardSelect.h"
#include "Kv/Ui/UiCharType.h"
#include "Kv/Ui/UiGame.h"
#include "Kv/Ui/UiNameCreator.h"
#include "Kv/Ui/UiPregame.h"
#include "Kv/Ui/UiRoot.h"
#include "Kv/Ui/UiScreen.h"
#include "Net/FileCli/FcApi.h"
#include "Net/GameLib/GmName.h"
#include "Net/Msg/MsgConn.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The bases the road brings up to date (their dependencies come with them): the game
// data of the offline store and the login-client library. The shell's manifests take
// their place once the archive's file lists exist.
const uint32_t s_mainRoadBases[] = {0x101, 0x103, KC_DLL_ID_LOGIN_CLIENT};
// Headless turns: nothing is drawn, the requests only need their replies handled.
constexpr uint32_t MAIN_ROAD_TURNS_PER_SECOND = 30;
constexpr uint32_t MAIN_ROAD_HOSTS_CHARS = 2048;
// With the UI the road leaves once the game view is up; a view that does not come within
// this long of the game server's answer is not waited for.
constexpr uint32_t MAIN_ROAD_GAME_VIEW_WAIT_MS = 15000;

// With pictures asked for (KV_SHOTS in the environment), each screen of the road is
// captured once it has been up this long (its art and texts come from the archive on
// demand), and a failed road waits this long for its dialog before it ends.
constexpr uint32_t MAIN_ROAD_SHOT_SETTLE_MS = 1500;
// A step that waits this long on a server has its screen captured once.
constexpr uint32_t MAIN_ROAD_SHOT_WAIT_STEP_MS = 6000;
// A picture not written within this long (no device, no folder) is given up.
constexpr uint32_t MAIN_ROAD_SHOT_WAIT_MS = 5000;

// At the creation screen the road acts once the screen has had this long to take its
// last click or key; the whole creation, up to Create, gets the second figure.
constexpr uint32_t MAIN_ROAD_CREATE_PACE_MS = 200;
constexpr uint32_t MAIN_ROAD_CREATE_WAIT_MS = 30000;
constexpr uint32_t MAIN_ROAD_CREATE_MISSES = 10;
// The road as a player: what it waits for or has just done (MAIN_ROAD_DRIVE_OFF: the road
// logs in itself and plays no screen).
enum : uint32_t {
    MAIN_ROAD_DRIVE_OFF,
    MAIN_ROAD_DRIVE_LOGIN,     // waiting for the login screen's account box
    MAIN_ROAD_DRIVE_ACCOUNT,   // the pointer on the account box
    MAIN_ROAD_DRIVE_PASSWORD,  // the account typed; the pointer on the password box
    MAIN_ROAD_DRIVE_SELECT,    // Enter pressed: waiting for the character list's card
    MAIN_ROAD_DRIVE_CARD,      // the pointer on the card, then the card clicked
    MAIN_ROAD_DRIVE_PLAY,      // the pointer on Play (Create for a new character)
    MAIN_ROAD_DRIVE_TYPE_NEXT, // the pointer on the character-type panel's Next
    MAIN_ROAD_DRIVE_ENTER,     // the loading screen, then the game view and the server's answer
    MAIN_ROAD_DRIVE_WALK,      // the forward key held down
    MAIN_ROAD_DRIVE_TARGET,
    MAIN_ROAD_DRIVE_SKILL,
    MAIN_ROAD_DRIVE_INVENTORY,
    MAIN_ROAD_DRIVE_INVENTORY_CLOSE,
    MAIN_ROAD_DRIVE_MAP,
    MAIN_ROAD_DRIVE_MAP_CLOSE,
    MAIN_ROAD_DRIVE_CHAT,
    MAIN_ROAD_DRIVE_LOGOUT,        // the exit key pressed: its box
    MAIN_ROAD_DRIVE_LOGOUT_BUTTON, // the pointer on the box's character-select button
    MAIN_ROAD_DRIVE_BACK,          // waiting for the character list again
    MAIN_ROAD_DRIVE_QUIT,
    MAIN_ROAD_DRIVE_DONE,
};
// The road acts once the screen has had this long to take its last click or key; a screen
// that comes up gets the second figure before the road acts on it.
constexpr uint32_t MAIN_ROAD_DRIVE_PACE_MS = 250;
constexpr uint32_t MAIN_ROAD_DRIVE_SETTLE_MS = 1000;
constexpr uint32_t MAIN_ROAD_WALK_MS = 2000;
// The chat line's wait for the chat log to show it.
constexpr uint32_t MAIN_ROAD_CHAT_WAIT_MS = 2000;
// A window's opening or closing is waited for this long.
constexpr uint32_t MAIN_ROAD_CLOSE_WAIT_MS = 3000;
// The commands of the game's key bindings the road presses in the world.
constexpr uint32_t MAIN_ROAD_COMMAND_FORWARD = 173;
constexpr uint32_t MAIN_ROAD_COMMAND_CHAT = 136;
constexpr uint32_t MAIN_ROAD_COMMAND_EXIT = 135;
constexpr uint32_t MAIN_ROAD_COMMAND_INVENTORY = 139;
constexpr uint32_t MAIN_ROAD_COMMAND_WORLD_MAP = 140;
constexpr uint32_t MAIN_ROAD_COMMAND_SKILL_1 = 164;
constexpr uint32_t MAIN_ROAD_COMMAND_NEAREST_NPC = 188;

enum : uint32_t {
    MAIN_ROAD_AIM_NONE,
    MAIN_ROAD_AIM_NEXT,
    MAIN_ROAD_AIM_CREATE,
    MAIN_ROAD_AIM_SCRIPTS,    // the name's script list, to open
    MAIN_ROAD_AIM_SCRIPT_ROW, // its open list's row of the Latin script
};

const FileCliBloatProcs s_mainRoadBloat = {DnBloatGetFlags, DnBloatFile};

// An event of the road's that came while it still updated the archive.
constexpr uint32_t MAIN_ROAD_EARLY_BYTES =
    uint32_t(std::max({sizeof(NetLoginRecord), sizeof(NetMapChangeRecord),
                       sizeof(NetGameConnectRecord), sizeof(uint32_t)}));
constexpr uint32_t MAIN_ROAD_EARLY_EVENTS = 8;
struct MainRoadEarly {
    uint32_t code;
    uint32_t bytes;
    uint8_t data[MAIN_ROAD_EARLY_BYTES];
};

struct MainRoadState {
    MainRoadResult result;
    uint32_t sequence; // the update's file task
    bool archiveOpen;
    bool archiveOk;
    bool fileCli; // started by the road (else the download phase's)
    bool processFiles;
    bool api;     // started by the road (else by the game's start)
    bool uiLogin; // the account from the UI's record
    // The login screen logged in: its character list plays the character, or creates it
    // through the character-type panel; the road only watches.
    bool screenLogin;
    bool typeChosen; // the road has answered the character-type panel
    // The character the login screen names and the account lacks: the road makes it at
    // the creation screen, as a player would, from the first state to Create.
    char16_t newName[NET_CHARACTER_NAME_CHARS];
    bool creating;     // at the creation screen, Create not yet pressed
    uint32_t createMs; // when the creation screen came up
    uint32_t actionMs; // the road's last click or key there
    uint32_t typed;    // characters of the name typed so far
    uint32_t nextPresses;
    bool scriptChosen; // the name's script, when the screen offers more than one
    // What the pointer was moved to (MAIN_ROAD_AIM_*), acted on at the next turn when it
    // is the frame under the pointer; where.
    uint32_t aim;
    FrameId aimFrame;
    uint32_t misses; // aims in a row that found another frame under the pointer
    int32_t pointX, pointY;
    bool closing; // what the close itself brings is not the road's to judge
    // The login screen's login and what follows from it run by themselves: their events
    // may come while the road still updates the archive, and are handled, in order, after.
    uint32_t earlyCount;
    MainRoadEarly early[MAIN_ROAD_EARLY_EVENTS];
    uint32_t uiState;    // the UI's state the road saw last
    bool gameView;       // the UI has shown the game view
    bool charCreate;     // the UI has shown character creation
    bool answered;       // the game server's first ping came
    uint32_t viewWaitMs; // since when the game view is waited for
    // Pictures: the screen waiting for its capture (null: none), since when it is up,
    // and whether its capture has begun.
    const char16_t* shot;
    uint32_t shotSinceMs;
    bool shotTaking;
    bool failQuit;   // a failed road quits once its picture is taken
    bool waitShot;   // the wait on a server that does not answer has its picture
    uint32_t stepMs; // when the step began
    // The road as a player (MAIN_ROAD_DRIVE_*): what it aims at and since when.
    uint32_t drive;
    uint32_t driveMs;       // its last action
    uint32_t screenSinceMs; // when the screen it waits on came up (0: not yet)
    FrameId driveFrame;
    const char* driveWhat;
    uint32_t driveIndex; // the card aimed at
    bool driveListed;    // the account has the character to play
    uint32_t driveKey;   // the key of the world step
    bool driveChecked;   // a world step: its key not yet pressed (or the card not yet clicked)
    bool driveTyped;
    uint32_t driveChatMs;
    char16_t playName[NET_CHARACTER_NAME_CHARS + 1];
    uint32_t loginMs; // Enter pressed on the login screen
    uint32_t worldMs; // in the world
    AgentId walkAgent;
    float walkFrom[2];
    bool loggingOut; // the road's own logout: the game server's close is not a failure
    bool loggedOut;
};
bool s_mainRoadShots;
MainRoadState s_mainRoad;

const char* const s_mainRoadStepNames[] = {
    "start-up", "update", "login", "select", "map change", "game connect", "game", "leave", "done"};

void MainRoadFlush() {
    if (MsgQueue* queue = KcApiGetMsgQueue())
        MsgQueueFlush(queue);
}

// Asks for a picture of the screen now up (a later screen replaces one not yet taken).
void MainRoadShot(const char16_t* screen) {
    MainRoadState& st = s_mainRoad;
    if (!s_mainRoadShots || st.shotTaking)
        return;
    st.shot = screen;
    st.shotSinceMs = TimeGetMs();
}

// Once the screen has settled, the UI's own screenshot captures the next frame; the
// picture is written after that frame is drawn. True while a picture is still to come.
bool MainRoadShotPending() {
    MainRoadState& st = s_mainRoad;
    if (!st.shot)
        return false;
    const uint32_t elapsed = TimeGetMs() - st.shotSinceMs;
    if (st.shotTaking) {
        if (UiScreenIsWaiting() && elapsed < MAIN_ROAD_SHOT_SETTLE_MS + MAIN_ROAD_SHOT_WAIT_MS)
            return true;
        if (UiScreenIsWaiting())
            LogMsg(LOG_ERROR, u"Road: the picture of the %s was not written", st.shot);
        st.shot = nullptr;
        st.shotTaking = false;
        return false;
    }
    if (elapsed < MAIN_ROAD_SHOT_SETTLE_MS || UiScreenIsWaiting())
        return true;
    // As the screenshot key does: the Root frame writes the file after the next frame.
    Frame* root = FrameFindChildByName(FrameGetRoot(), u"Root");
    if (!root) {
        st.shot = nullptr;
        return false;
    }
    // The name the capture will take, as the screenshot picks it.
    char16_t path[MAX_PATH] = {};
    if (UiScreenGetFileName(MAX_PATH, path) && ParamGetFlag(PARAM_FLAG_BMP))
        PathRenameExtension(path, path, u".bmp", MAX_PATH);
    LogMsg(LOG_PERF, u"Road: picture of the %s: %s", st.shot, path);
    UiScreenBegin(true);
    FrameSubscribe(FrameGetId(root), FRAME_MSG_RENDER_END);
    st.shotTaking = true;
    return true;
}

// The cause in words beside the number: the client API's error text unless given.
void MainRoadFail(uint32_t error, const char* cause = nullptr) {
    MainRoadState& st = s_mainRoad;
    st.result.error = error;
    st.result.failed = true;
    LogMsg(LOG_ERROR, "Road: %s failed: error %u (%s)", s_mainRoadStepNames[st.result.step], error,
           cause ? cause : NetErrorText(error));
    if (s_mainRoadShots && st.uiLogin && !st.closing) {
        MainRoadShot(u"error");
        st.failQuit = true;
        return;
    }
    EventQuit();
}

void MainRoadStep(uint32_t step) {
    s_mainRoad.result.step = step;
    s_mainRoad.stepMs = TimeGetMs();
}

void MainRoadDispatch(uint32_t code, uint32_t bytes, const uint8_t* data);

// The client API with both protocols, then the login: the request itself reaches the
// auth server and ends with the connection's error when it cannot.
void MainRoadLogin() {
    MainRoadState& st = s_mainRoad;
    MainRoadStep(MAIN_ROAD_LOGIN);
    char16_t email[PARAM_STRING_CHARS];
    char16_t password[PARAM_STRING_CHARS];
    if (st.uiLogin) {
        // The game's start brought the client API up.
        const MainLoginRecord* record = UiGetInitBlock();
        if (!record) {
            MainRoadFail(0, "no login record");
            return;
        }
        // The road logs in at the login screen, as a player: its login is the road's.
        if (st.screenLogin) {
            for (uint32_t i = 0; i < st.earlyCount; ++i)
                MainRoadDispatch(st.early[i].code, st.early[i].bytes, st.early[i].data);
            st.earlyCount = 0;
            return;
        }
        StrCopy(email, record->email, PARAM_STRING_CHARS);
        StrCopy(password, record->password, PARAM_STRING_CHARS);
        UiWipeLoginPassword();
    } else {
        KcApiSetProtocol(KC_PROTOCOL_AUTH, KcAuthCmdGetProtocol());
        KcApiSetProtocol(KC_PROTOCOL_GAME, KcGameCmdGetProtocol());
        const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
        if (authServer[0])
            KcApiSetAuthServer(authServer);
        uint32_t port = ParamGetValue(PARAM_VALUE_PORT);
        if (!KcApiInitialize(port ? port : KC_CONN_DEFAULT_PORT)) {
            MainRoadFail(0, "the client API did not start");
            return;
        }
        st.api = true;
        ParamGetString(PARAM_STRING_EMAIL, email, PARAM_STRING_CHARS);
        ParamGetString(PARAM_STRING_PASSWORD, password, PARAM_STRING_CHARS);
        // The password is handed to the login client only and kept nowhere.
        ParamSetString(PARAM_STRING_PASSWORD, u"");
    }
    LogMsg(LOG_PERF, u"Road: logging in as %s", email);
    KcApiLogin(email, password, nullptr);
    MemWipe(password, sizeof(password));
    MainRoadFlush();
}

void MainRoadOnFileDone(uint32_t sequence) {
    MainRoadState& st = s_mainRoad;
    if (st.result.step != MAIN_ROAD_UPDATE || sequence != st.sequence)
        return;
    uint32_t base = 0, count = 0;
    if (uint32_t failed = FileCliGetFailedFile(&base, &count)) {
        LogMsg(LOG_ERROR, "Road: file %#x of base %#x given up", failed, base);
        MainRoadFail(failed, "a file stayed bad on every file server");
        return;
    }
    FileCliProgress progress;
    FileCliGetProgress(&progress);
    LogMsg(LOG_PERF, "Road: archive up to date (%u files, %u already there, %u bytes received)",
           progress.indexTotal, progress.skipped, progress.totalBytesReceived);
    MainRoadLogin();
}

void MainRoadOnLogin(const NetLoginRecord& rec) {
    MainRoadState& st = s_mainRoad;
    if (st.result.step != MAIN_ROAD_LOGIN)
        return;
    if (rec.error) {
        MainRoadFail(rec.error);
        return;
    }
    uint32_t count = KcApiGetCharacterCount();
    LogMsg(LOG_PERF, u"Road: logged in as %s, territory %d, %u characters", rec.accountName,
           rec.territory, count);
    // The login screen's character, which its character list plays when the account
    // has it and creates otherwise.
    char16_t screenName[NET_CHARACTER_NAME_CHARS + 1] = {};
    const MainLoginRecord* record = st.screenLogin ? UiGetInitBlock() : nullptr;
    if (record)
        StrCopy(screenName, record->securityCharacterName, NET_CHARACTER_NAME_CHARS + 1);
    bool listed = false;
    NetCharacterSummary summary;
    for (uint32_t i = 0; i < count && KcApiGetCharacterSummaryAt(i, &summary); ++i) {
        LogMsg(LOG_PERF, u"Road: character %s", summary.name);
        listed = listed || !StrCmp(summary.name, screenName, NET_CHARACTER_NAME_CHARS);
    }
    if (st.screenLogin) {
        if (!listed) {
            LogMsg(LOG_PERF, u"Road: %s is not on the account; the character list creates it",
                   screenName);
            StrCopy(st.newName, screenName, NET_CHARACTER_NAME_CHARS);
        }
        MainRoadStep(MAIN_ROAD_MAP);
        return;
    }
    char16_t name[NET_CHARACTER_NAME_CHARS];
    ParamGetString(PARAM_STRING_CHARACTER, name, NET_CHARACTER_NAME_CHARS);
    if (!name[0] && KcApiGetCharacterSummaryAt(0, &summary))
        StrCopy(name, summary.name, NET_CHARACTER_NAME_CHARS);
    if (!name[0]) {
        MainRoadFail(0, "the account has no character");
        return;
    }
    MainRoadStep(MAIN_ROAD_SELECT);
    LogMsg(LOG_PERF, u"Road: selecting %s", name);
    KcApiSelectCharacter(name);
}

void MainRoadOnSelect(const NetCharacterSelectRecord& rec) {
    if (s_mainRoad.result.step != MAIN_ROAD_SELECT)
        return;
    if (rec.error) {
        MainRoadFail(rec.error);
        return;
    }
    LogMsg(LOG_PERF, u"Road: %s selected; asking for a map change", rec.name);
    MainRoadStep(MAIN_ROAD_MAP);
    KcApiChangeMapDefault();
}

void MainRoadOnMap(const NetMapChangeRecord& rec) {
    if (s_mainRoad.result.step != MAIN_ROAD_MAP)
        return;
    if (rec.error) {
        MainRoadFail(rec.error);
        return;
    }
    char16_t addr[32];
    IoAddrToString(&rec.gameAddr, addr, 32, IOADDR_FORMAT_ADDR_PORT);
    LogMsg(LOG_PERF, u"Road: map change granted (map %u, territory %d); connecting to %s",
           rec.mapId, rec.territory, addr);
    MainRoadStep(MAIN_ROAD_GAME);
    // With the UI up, the Game frame's mission client connects on the grant itself.
    if (s_mainRoad.uiLogin)
        return;
    // As the mission client connects: territory word, mission, address, key word, then
    // the guild value and the character-kind flag (neither exists on the road).
    KcApiConnectGame(uint32_t(rec.gameType), rec.mapId, &rec.gameAddr, rec.value, 0, 0);
}

void MainRoadOnGameConnect(const NetGameConnectRecord& rec) {
    if (s_mainRoad.result.step != MAIN_ROAD_GAME)
        return;
    if (rec.error) {
        MainRoadFail(rec.error);
        return;
    }
    LogMsg(LOG_PERF, "Road: game server connected");
    MainRoadStep(MAIN_ROAD_PLAY);
}

void MainRoadLeave() {
    if (s_mainRoad.gameView)
        MainRoadLogWorld();
    MainRoadStep(MAIN_ROAD_LEAVE);
    if (const auto disconnect = KcApiGetProtocol(KC_PROTOCOL_GAME).disconnect)
        disconnect();
}

// Leaves once the game server has answered and, with the UI, the game view is up (or has
// been waited for long enough; a new character's wait begins when it is made).
void MainRoadLeaveWhenDone() {
    MainRoadState& st = s_mainRoad;
    if (st.result.step != MAIN_ROAD_PLAY || st.result.failed || !st.answered || st.creating ||
        MainRoadShotPending())
        return;
    if (st.uiLogin && !st.gameView) {
        if (TimeGetMs() - st.viewWaitMs < MAIN_ROAD_GAME_VIEW_WAIT_MS)
            return;
        LogMsg(LOG_ERROR, "Road: no game view within %u s of the game server's answer; leaving",
               MAIN_ROAD_GAME_VIEW_WAIT_MS / 1000);
    } else if (st.drive) {
        // The road as a player logs out itself.
        return;
    } else if (st.uiLogin) {
        LogMsg(LOG_PERF, "Road: in the game; leaving");
    }
    MainRoadLeave();
}

// A player's hand: the road's clicks and keys enter as the input records of an input
// provider, as the window's own do, so the screens take them by their own rules (hit
// tests, key focus, disabled buttons).
constexpr uint32_t MAIN_ROAD_INPUT_RECORDS = 256;
class CMainRoadInput final : public IOsInputProvider {
public:
    void Poll(OsInputMsgProc callback, void* context) override {
        for (uint32_t i = 0; i < m_count; ++i)
            callback(&m_records[i], context);
        // A password's characters stay nowhere once they are typed.
        MemWipe(m_records, m_count * sizeof(m_records[0]));
        m_count = 0;
    }
    bool CanShowKeyboard() override { return false; }
    bool ShowKeyboard(const float*) override { return false; }
    void Add(uint32_t type, int32_t x, int32_t y, uint32_t value) {
        ASSERT(m_count < MAIN_ROAD_INPUT_RECORDS);
        m_records[m_count++] = {type, x, y, value, 0, nullptr};
    }
    bool Idle() const { return !m_count; }
    void Clear() { m_count = 0; }

private:
    OsMsg m_records[MAIN_ROAD_INPUT_RECORDS] = {};
    uint32_t m_count = 0;
};
CMainRoadInput s_mainRoadInput;
bool s_mainRoadInputOn;

// A point of the root frame in the window's pixels (y from the top); false when there is
// no window or screen to map to.
bool MainRoadPixel(Coord2f point, int32_t* x, int32_t* y) {
    const Coord2f screen = FrameGetScreenSize();
    EventWindowSize window;
    EventGetWindowSize(&window);
    if (screen.x <= 0 || screen.y <= 0 || !window.width || !window.height)
        return false;
    *x = int32_t(point.x / screen.x * float(window.width));
    *y = int32_t((1 - point.y / screen.y) * float(window.height)) - 1;
    return true;
}

// The pointer to the middle of the frame; false when the frame has no area there, or its
// middle is clipped away.
bool MainRoadPoint(FrameId frame, int32_t* x, int32_t* y) {
    const Coord2f size = FrameNormalizedToPoint(frame, {1, 1});
    const Coord2f middle = FrameMapPoint(frame, {size.x / 2, size.y / 2}, 0);
    const Rect2f clip = FrameGetClipRect(frame);
    if (!(size.x > 0 && size.y > 0) || !(middle.x >= clip.x0 && middle.x < clip.x1) ||
        !(middle.y >= clip.y0 && middle.y < clip.y1) || !MainRoadPixel(middle, x, y))
        return false;
    s_mainRoadInput.Add(OS_MSG_MOUSE_MOVE, *x, *y, 0);
    return true;
}

// The middle of a row of an open list, in root coordinates, as the list's own hit test
// finds it down its middle; false when no point of the list is in the row.
bool MainRoadListRow(FrameId list, uint32_t row, Coord2f* point) {
    const Coord2f size = FrameNormalizedToPoint(list, {1, 1});
    float low = -1, high = -1;
    for (float y = 0.5f; y < size.y; y += 1) {
        CtlListHitTest hit{size.x / 2, y, 0xFFFFFFFF, 0xFFFFFFFF};
        FrameSendMessage(list, CTL_LIST_MSG_HIT_TEST, &hit, nullptr);
        if (hit.row != row)
            continue;
        low = low < 0 ? y : low;
        high = y;
    }
    if (low < 0)
        return false;
    *point = FrameMapPoint(list, {size.x / 2, (low + high) / 2}, 0);
    return true;
}

// A left click where the pointer is.
void MainRoadPress(int32_t x, int32_t y) {
    s_mainRoadInput.Add(OS_MSG_MOUSE_DOWN, x, y, OS_MOUSE_LEFT);
    s_mainRoadInput.Add(OS_MSG_MOUSE_UP, x, y, OS_MOUSE_LEFT);
}

// One key press that types the character: its key down, the character, its key up.
void MainRoadType(char16_t c) {
    uint32_t key = KEY_UNKNOWN;
    if (c >= u'a' && c <= u'z')
        key = KEY_A + uint32_t(c - u'a');
    else if (c >= u'A' && c <= u'Z')
        key = KEY_A + uint32_t(c - u'A');
    else if (c >= u'0' && c <= u'9')
        key = KEY_0 + uint32_t(c - u'0');
    else if (c == u' ')
        key = KEY_SPACE;
    s_mainRoadInput.Add(OS_MSG_KEY_DOWN, 0, 0, key);
    s_mainRoadInput.Add(OS_MSG_CHAR, 0, 0, c);
    s_mainRoadInput.Add(OS_MSG_KEY_UP, 0, 0, key);
}

// The creation screen's child when it is shown (0 otherwise).
FrameId MainRoadCreateChild(int32_t code) {
    Frame* root = FrameFindChildByName(FrameGetRoot(), u"Root");
    Frame* game = root ? FrameFindChildByName(root, u"Game") : nullptr;
    const FrameId screen = game ? FrameGetChild(FrameGetId(game), UI_GAME_CHILD_CHAR_CREATE) : 0;
    const FrameId child = screen ? FrameGetChild(screen, code) : 0;
    return child && !(FrameGetState(child) & FRAME_STATE_HIDDEN) ? child : 0;
}

void MainRoadCreateFail(const char* cause) {
    s_mainRoad.creating = false;
    s_mainRoadInput.Clear();
    MainRoadFail(0, cause);
}

// The name panel's list of scripts when it offers more than one (the territory's own and
// the Latin one), else 0.
FrameId MainRoadScripts() {
    const FrameId panel = MainRoadCreateChild(CHAR_CREATE_CHILD_NAME);
    const FrameId entry = panel ? FrameGetChild(panel, CR_NAME_CHILD_ENTRY) : 0;
    const FrameId list = entry ? FrameGetChild(entry, UI_NAME_CREATOR_CHILD_MODES) : 0;
    return list && !(FrameGetState(list) & FRAME_STATE_HIDDEN) && CtlDropListGetCount(list) > 1
               ? list
               : 0;
}

// The row of the Latin script in the list of scripts, or the count.
uint32_t MainRoadLatinRow(FrameId scripts) {
    const uint32_t count = CtlDropListGetCount(scripts);
    uint32_t row = 0;
    while (row < count && CtlDropListGetItemValue(scripts, row) != NAME_MODE_ENGLISH)
        ++row;
    return row;
}

// The turn after the pointer was moved: the frame under it must be the one aimed at (a
// click lands where a player's would: on the button itself, not on a frame over it).
void MainRoadActOnAim(uint32_t now) {
    MainRoadState& st = s_mainRoad;
    const uint32_t aim = st.aim;
    const FrameId frame = st.aimFrame;
    st.aim = MAIN_ROAD_AIM_NONE;
    st.actionMs = now;
    static const char* const s_names[] = {"", "Next", "Create", "list of scripts", "script"};
    if (aim == MAIN_ROAD_AIM_SCRIPT_ROW) {
        // Pressed on the list of scripts, it opened: drag down to the Latin row, release.
        const FrameId list = FrameIsValid(frame) ? FrameGetChild(frame, CTL_LIST) : 0;
        Coord2f point;
        int32_t x, y;
        if (!list || !MainRoadListRow(list, MainRoadLatinRow(frame), &point) ||
            !MainRoadPixel(point, &x, &y)) {
            MainRoadCreateFail("the creation screen's list of scripts shows no Latin row");
            return;
        }
        s_mainRoadInput.Add(OS_MSG_MOUSE_MOVE, x, y, 0);
        s_mainRoadInput.Add(OS_MSG_MOUSE_UP, x, y, OS_MOUSE_LEFT);
        st.scriptChosen = true;
        return;
    }
    // A screen that has just changed may still be placing its frames: the road aims again
    // a few times before it gives up.
    const FrameId hover = FrameGetHoverFrame();
    if (!FrameIsValid(frame) || (hover != frame && !FrameIsAncestorOf(frame, hover))) {
        if (++st.misses < MAIN_ROAD_CREATE_MISSES)
            return;
        LogMsg(LOG_ERROR, "Road: the creation screen's %s is not under the pointer at (%d, %d)",
               s_names[aim], st.pointX, st.pointY);
        MainRoadCreateFail("the road could not click the creation screen");
        return;
    }
    st.misses = 0;
    switch (aim) {
    case MAIN_ROAD_AIM_SCRIPTS:
        LogMsg(LOG_PERF, "Road: character creation; choosing the Latin script for the name");
        s_mainRoadInput.Add(OS_MSG_MOUSE_DOWN, st.pointX, st.pointY, OS_MOUSE_LEFT);
        st.aim = MAIN_ROAD_AIM_SCRIPT_ROW;
        st.aimFrame = frame;
        break;
    case MAIN_ROAD_AIM_NEXT:
        MainRoadPress(st.pointX, st.pointY);
        LogMsg(LOG_PERF, "Road: character creation; pressing Next");
        ++st.nextPresses;
        break;
    default:
        MainRoadPress(st.pointX, st.pointY);
        LogMsg(LOG_PERF, u"Road: character creation; pressing Create for %s", st.newName);
        st.creating = false;
        st.viewWaitMs = now;
        break;
    }
}

// The road as a player at the creation screen: "Next" through the states before the
// name (the screen's own choices stand), at the name the Latin script when the screen
// offers others, the name typed key by key, then "Create" once the screen allows it. One
// action at a time, each once the screen has taken the last.
void MainRoadCreate() {
    MainRoadState& st = s_mainRoad;
    if (!st.creating || !s_mainRoadInput.Idle() || MainRoadShotPending())
        return;
    const uint32_t now = TimeGetMs();
    if (now - st.createMs >= MAIN_ROAD_CREATE_WAIT_MS) {
        LogMsg(LOG_ERROR,
               u"Road: %s not made within %u s at the creation screen (Next pressed %u "
               u"times, %u characters of the name typed)",
               st.newName, MAIN_ROAD_CREATE_WAIT_MS / 1000, st.nextPresses, st.typed);
        MainRoadCreateFail("the creation screen did not make the character");
        return;
    }
    if (now - st.actionMs < MAIN_ROAD_CREATE_PACE_MS)
        return;
    if (st.aim) {
        MainRoadActOnAim(now);
        return;
    }
    const FrameId next = MainRoadCreateChild(CHAR_CREATE_CHILD_STATE_NEXT);
    const FrameId create = next ? 0 : MainRoadCreateChild(CHAR_CREATE_CHILD_STATE_CREATE);
    FrameId target = next;
    uint32_t aim = MAIN_ROAD_AIM_NEXT;
    if (create) {
        const FrameId scripts = MainRoadScripts();
        const bool latin =
            !scripts ||
            CtlDropListGetItemValue(scripts, CtlDropListGetSelection(scripts)) == NAME_MODE_ENGLISH;
        if (!latin && !st.scriptChosen) {
            target = scripts;
            aim = MAIN_ROAD_AIM_SCRIPTS;
        } else if (!latin) {
            MainRoadCreateFail("the creation screen's list of scripts did not take the Latin one");
            return;
        } else if (st.newName[st.typed]) {
            if (!st.typed)
                LogMsg(LOG_PERF, u"Road: character creation; typing the name %s", st.newName);
            MainRoadType(st.newName[st.typed++]);
            st.actionMs = now;
            return;
        } else {
            // The screen allows Create once it takes the name and no request of its is out.
            target = create;
            aim = MAIN_ROAD_AIM_CREATE;
        }
    }
    if (!target || (FrameGetState(target) & FRAME_STATE_DISABLED))
        return;
    if (!MainRoadPoint(target, &st.pointX, &st.pointY)) {
        LogMsg(LOG_ERROR, "Road: the creation screen's %s has no place on the screen",
               aim == MAIN_ROAD_AIM_NEXT     ? "Next"
               : aim == MAIN_ROAD_AIM_CREATE ? "Create"
                                             : "list of scripts");
        MainRoadCreateFail("the road could not click the creation screen");
        return;
    }
    st.aim = aim;
    st.aimFrame = target;
    st.actionMs = now;
}

// ---- The road as a player: the login screen, the character list and the world, each
// through the window's own input, as MainRoadCreate plays the creation screen.

// A frame of the Game frame (0 when there is none).
FrameId MainRoadGameChild(int32_t code) {
    Frame* root = FrameFindChildByName(FrameGetRoot(), u"Root");
    Frame* game = root ? FrameFindChildByName(root, u"Game") : nullptr;
    return game ? FrameGetChild(FrameGetId(game), code) : 0;
}

// A shown frame that takes clicks, else 0.
FrameId MainRoadLive(FrameId frame) {
    return frame && FrameIsVisible(frame) && !(FrameGetState(frame) & FRAME_STATE_DISABLED) ? frame
                                                                                            : 0;
}

// The login screen's edit box (the account's or the password's) on its panel's page.
FrameId MainRoadLoginEdit(int32_t code) {
    const FrameId pregame = MainRoadGameChild(UI_GAME_CHILD_PREGAME);
    const FrameId screen = pregame ? FrameGetChild(pregame, UI_PREGAME_CHILD_LOGIN) : 0;
    const FrameId dialog = screen ? ActFrGetDialog(screen, DLG_LOGIN) : 0;
    const FrameId panel = dialog ? FrameGetChild(dialog, ACT_DLG_LOGIN_CHILD_PANEL) : 0;
    const FrameId pages = panel ? FrameGetChild(panel, 0) : 0;
    uintptr_t current = uintptr_t(-1);
    if (pages)
        FrameSendMessage(pages, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
    const FrameId page = intptr_t(current) < 0 ? 0 : FrameGetChild(pages, int32_t(current));
    return page ? MainRoadLive(FrameGetChild(page, code)) : 0;
}

FrameId MainRoadCharSelect() {
    const FrameId pregame = MainRoadGameChild(UI_GAME_CHILD_PREGAME);
    return pregame ? MainRoadLive(FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_SELECT)) : 0;
}

// The character list's card strip and the card of the name (null: the first empty slot).
FrameId MainRoadCardStrip(const char16_t* name, uint32_t* index) {
    const FrameId select = MainRoadCharSelect();
    const FrameId selector = select ? FrameGetChild(select, UI_CH_SELECT_CHILD_SELECTOR) : 0;
    const FrameId strip =
        selector ? MainRoadLive(FrameGetChild(selector, UI_CH_SELECTOR_CHILD_STRIP)) : 0;
    *index = UI_CARD_SELECT_NONE;
    if (strip)
        FrameSendMessage(selector, UI_CH_SELECTOR_MSG_INDEX_OF, name, index);
    return *index == UI_CARD_SELECT_NONE ? 0 : strip;
}

// Where a click lands on the card: the middle of the points of the strip that the strip's
// own hit test gives to it, in root coordinates; false when none does (the card is out of
// view).
bool MainRoadCardPoint(FrameId strip, uint32_t index, Coord2f* point) {
    constexpr int32_t columns = 64, rows = 24;
    float sumX = 0, sumY = 0;
    uint32_t count = 0;
    for (int32_t row = 1; row < rows; ++row) {
        for (int32_t column = 1; column < columns; ++column) {
            const Coord2f at = {2.0f * column / columns - 1, 2.0f * row / rows - 1};
            uint32_t hit = UI_CARD_SELECT_NONE;
            FrameSendMessage(strip, UI_CARD_SELECT_MSG_HIT_TEST, &at, &hit);
            if (hit != index)
                continue;
            sumX += at.x;
            sumY += at.y;
            ++count;
        }
    }
    if (!count)
        return false;
    const Coord2f size = FrameNormalizedToPoint(strip, {1, 1});
    *point = FrameMapPoint(
        strip, {(sumX / float(count) + 1) / 2 * size.x, (sumY / float(count) + 1) / 2 * size.y}, 0);
    return true;
}

// The physical key the player's bindings give a command (KEY_UNKNOWN when none does).
uint32_t MainRoadCommandKey(uint32_t command) {
    uint32_t at = 0, key = KEY_UNKNOWN;
    if (!FrameKeyMapEnum(command, &at, &key))
        return KEY_UNKNOWN;
    return key;
}

void MainRoadKey(uint32_t key, bool down) {
    s_mainRoadInput.Add(down ? OS_MSG_KEY_DOWN : OS_MSG_KEY_UP, 0, 0, key);
}

void MainRoadPressKey(uint32_t key) {
    MainRoadKey(key, true);
    MainRoadKey(key, false);
}

void MainRoadTypeText(const char16_t* text) {
    for (; *text; ++text)
        MainRoadType(*text);
}

// Milliseconds since the process began (its creation time as the system keeps it).
uint32_t MainRoadSinceStartMs() {
    FILETIME created, exited, kernel, user, now;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user))
        return 0;
    GetSystemTimeAsFileTime(&now);
    const uint64_t from = (uint64_t(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    const uint64_t to = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return to > from ? uint32_t((to - from) / 10000) : 0;
}

void MainRoadDriveFail(const char* cause) {
    MainRoadState& st = s_mainRoad;
    st.drive = MAIN_ROAD_DRIVE_DONE;
    s_mainRoadInput.Clear();
    MainRoadFail(0, cause);
}

// The pointer to the middle of the frame, to click it on a later turn (MainRoadDriveOnAim).
void MainRoadDriveAim(FrameId frame, uint32_t state, const char* what) {
    MainRoadState& st = s_mainRoad;
    st.driveFrame = frame;
    st.driveWhat = what;
    st.drive = state;
    if (!frame || !MainRoadPoint(frame, &st.pointX, &st.pointY)) {
        LogMsg(LOG_ERROR, "Road: the %s has no place on the screen", what);
        MainRoadDriveFail("the road could not click its way");
    }
}

// True once the aimed frame is the one under the pointer; a screen still placing its frames
// gets a few more aims before the road gives up.
bool MainRoadDriveOnAim() {
    MainRoadState& st = s_mainRoad;
    const FrameId hover = FrameGetHoverFrame();
    if (FrameIsValid(st.driveFrame) &&
        (hover == st.driveFrame || FrameIsAncestorOf(st.driveFrame, hover))) {
        st.misses = 0;
        return true;
    }
    if (++st.misses < MAIN_ROAD_CREATE_MISSES) {
        if (st.drive != MAIN_ROAD_DRIVE_CARD && FrameIsValid(st.driveFrame))
            MainRoadPoint(st.driveFrame, &st.pointX, &st.pointY);
        else
            s_mainRoadInput.Add(OS_MSG_MOUSE_MOVE, st.pointX, st.pointY, 0);
        return false;
    }
    LogMsg(LOG_ERROR, "Road: the %s is not under the pointer at (%d, %d)", st.driveWhat, st.pointX,
           st.pointY);
    MainRoadDriveFail("the road could not click its way");
    return false;
}

// A step in the world: the key of the command pressed now, its outcome told on a later turn.
void MainRoadDriveCommand(uint32_t command, uint32_t state) {
    MainRoadState& st = s_mainRoad;
    st.driveKey = MainRoadCommandKey(command);
    st.drive = state;
    st.driveChecked = false;
    if (st.driveKey == KEY_UNKNOWN) {
        LogMsg(LOG_ERROR, "Road: no key is bound to command %u", command);
        return;
    }
    MainRoadPressKey(st.driveKey);
}

// A key's name for the log: its character for letters and digits.
const char16_t* MainRoadKeyName(uint32_t key) {
    static char16_t name[8];
    if ((key >= KEY_A && key < KEY_A + 26) || (key >= KEY_0 && key < KEY_0 + 10)) {
        name[0] = char16_t(key);
        name[1] = 0;
        return name;
    }
    if (key >= KEY_F1 && key < KEY_F1 + 12) {
        StrPrintf(name, 8, u"F%u", key - KEY_F1 + 1);
        return name;
    }
    switch (key) {
    case KEY_RETURN:
        return u"Enter";
    case KEY_UP:
        return u"Up";
    case KEY_UNKNOWN:
        return u"none";
    default:
        StrPrintf(name, 8, u"#%u", key);
        return name;
    }
}

FrameId MainRoadGameView() {
    return MainRoadGameChild(UI_GAME_CHILD_GAME_VIEW);
}

// The chat line the road sends, and whether the chat log holds it.
constexpr char16_t MAIN_ROAD_CHAT_LINE[] = u"Hello from the road";
bool MainRoadChatLogged() {
    if (!ChatLogExists())
        return false;
    uint32_t index = 0, type = 0;
    uint64_t time = 0;
    while (const char16_t* line = ChatLogEnum(&index, &type, &time))
        if (StrStr(line, MAIN_ROAD_CHAT_LINE))
            return true;
    return false;
}

// The game's window, to close it as a player does (its close box).
BOOL CALLBACK MainRoadFindWindow(HWND window, LPARAM out) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window))
        return TRUE;
    *reinterpret_cast<HWND*>(out) = window;
    return FALSE;
}

// One action of the player's at a time, each once the screen has taken the last and its
// picture (with pictures) is written.
void MainRoadDrive() {
    MainRoadState& st = s_mainRoad;
    if (st.drive == MAIN_ROAD_DRIVE_OFF || st.drive == MAIN_ROAD_DRIVE_DONE || st.result.failed ||
        !s_mainRoadInput.Idle() || MainRoadShotPending())
        return;
    const uint32_t now = TimeGetMs();
    if (now - st.driveMs < MAIN_ROAD_DRIVE_PACE_MS)
        return;
    const MainLoginRecord* record = UiGetInitBlock();

    switch (st.drive) {
    case MAIN_ROAD_DRIVE_LOGIN: {
        const FrameId account = MainRoadLoginEdit(ACT_CTL_LOGIN_CHILD_ACCOUNT);
        if (UiGetState() != UI_STATE_PREGAME_LOGIN || !account || !record)
            return;
        if (!st.screenSinceMs) {
            st.screenSinceMs = now;
            LogMsg(LOG_PERF, "Road: start-up to the login screen in %u ms", MainRoadSinceStartMs());
            MainRoadShot(u"login screen");
            return;
        }
        if (now - st.screenSinceMs < MAIN_ROAD_DRIVE_SETTLE_MS)
            return;
        MainRoadDriveAim(account, MAIN_ROAD_DRIVE_ACCOUNT, "login screen's account box");
        break;
    }
    case MAIN_ROAD_DRIVE_ACCOUNT:
        if (!MainRoadDriveOnAim() || !record)
            return;
        // Whatever the box holds (a remembered account) goes first: Ctrl+A, Backspace.
        MainRoadPress(st.pointX, st.pointY);
        MainRoadKey(KEY_CTRL, true);
        MainRoadPressKey(KEY_A);
        MainRoadKey(KEY_CTRL, false);
        MainRoadPressKey(KEY_BACKSPACE);
        MainRoadTypeText(record->email);
        MainRoadDriveAim(MainRoadLoginEdit(ACT_CTL_LOGIN_CHILD_PASSWORD), MAIN_ROAD_DRIVE_PASSWORD,
                         "login screen's password box");
        break;
    case MAIN_ROAD_DRIVE_PASSWORD:
        if (!MainRoadDriveOnAim() || !record)
            return;
        MainRoadPress(st.pointX, st.pointY);
        MainRoadTypeText(record->password);
        // The keys hold the password now; the UI's copy of the login record goes.
        UiWipeLoginPassword();
        MainRoadPressKey(KEY_RETURN);
        LogMsg(LOG_PERF,
               u"Road: the login screen logs in as %s (the account and the password "
               u"typed, Enter)",
               record->email);
        st.loginMs = now;
        st.screenSinceMs = 0;
        st.drive = MAIN_ROAD_DRIVE_SELECT;
        break;
    case MAIN_ROAD_DRIVE_SELECT: {
        // The list of an account without characters opens the creation by itself.
        const uint32_t state = UiGetState();
        if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
            st.drive = MAIN_ROAD_DRIVE_ENTER;
            return;
        }
        if (state != UI_STATE_PREGAME_CHAR_SELECT)
            return;
        NetCharacterSummary summary = {};
        KcApiGetCharacterSummary(st.playName, &summary);
        st.driveListed = summary.name[0] && !summary.deletion;
        if (!st.driveListed && !KcApiGetCharacterCount())
            return;
        uint32_t index = 0;
        const FrameId strip = MainRoadCardStrip(st.driveListed ? st.playName : nullptr, &index);
        if (!strip)
            return;
        if (!st.screenSinceMs) {
            st.screenSinceMs = now;
            return;
        }
        // The cards turn in as the list comes up.
        if (now - st.screenSinceMs < MAIN_ROAD_DRIVE_SETTLE_MS)
            return;
        Coord2f point;
        if (!MainRoadCardPoint(strip, index, &point) ||
            !MainRoadPixel(point, &st.pointX, &st.pointY)) {
            LogMsg(LOG_ERROR, u"Road: the card of %s is not in view", st.playName);
            MainRoadDriveFail("the road could not click its way");
            return;
        }
        s_mainRoadInput.Add(OS_MSG_MOUSE_MOVE, st.pointX, st.pointY, 0);
        st.driveFrame = strip;
        st.driveIndex = index;
        st.driveChecked = false;
        st.driveWhat = "character's card";
        st.drive = MAIN_ROAD_DRIVE_CARD;
        break;
    }
    case MAIN_ROAD_DRIVE_CARD: {
        if (!st.driveChecked) {
            if (!MainRoadDriveOnAim())
                return;
            MainRoadPress(st.pointX, st.pointY);
            st.driveChecked = true;
            break;
        }
        uint32_t selected = UI_CARD_SELECT_NONE;
        FrameSendMessage(st.driveFrame, UI_CARD_SELECT_MSG_GET_SELECTED, nullptr, &selected);
        if (selected != st.driveIndex) {
            LogMsg(LOG_ERROR, "Road: the click at (%d, %d) selected card %d, not card %u",
                   st.pointX, st.pointY, int32_t(selected), st.driveIndex);
            MainRoadDriveFail("the road could not click its way");
            return;
        }
        st.driveChecked = false;
        const FrameId select = MainRoadCharSelect();
        if (!st.driveListed) {
            LogMsg(LOG_PERF, "Road: character list; the empty card clicked, Create");
            MainRoadDriveAim(select ? MainRoadLive(FrameGetChild(select, UI_CH_SELECT_CHILD_CREATE))
                                    : 0,
                             MAIN_ROAD_DRIVE_PLAY, "character list's Create");
            break;
        }
        MainRoadDriveAim(select ? MainRoadLive(FrameGetChild(select, UI_CH_SELECT_CHILD_PLAY)) : 0,
                         MAIN_ROAD_DRIVE_PLAY, "character list's Play");
        break;
    }
    case MAIN_ROAD_DRIVE_PLAY:
        if (!MainRoadDriveOnAim())
            return;
        MainRoadPress(st.pointX, st.pointY);
        if (st.driveListed)
            LogMsg(LOG_PERF, u"Road: the character list plays %s (its card clicked, Play)",
                   st.playName);
        // The map change is asked for now: a server's wait is counted from here (unless the
        // road still updates the archive, which holds the login's events till then).
        if (st.result.step == MAIN_ROAD_MAP)
            MainRoadStep(MAIN_ROAD_MAP);
        st.drive = MAIN_ROAD_DRIVE_ENTER;
        break;
    case MAIN_ROAD_DRIVE_TYPE_NEXT:
        if (!MainRoadDriveOnAim())
            return;
        MainRoadPress(st.pointX, st.pointY);
        LogMsg(LOG_PERF, "Road: character-type panel; choosing its selected kind (Next)");
        st.drive = MAIN_ROAD_DRIVE_ENTER;
        break;
    case MAIN_ROAD_DRIVE_ENTER: {
        const uint32_t state = UiGetState();
        if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE && !st.typeChosen) {
            const FrameId pregame = MainRoadGameChild(UI_GAME_CHILD_PREGAME);
            const FrameId type = pregame ? FrameGetChild(pregame, UI_PREGAME_CHILD_CHAR_TYPE) : 0;
            const FrameId next =
                type ? MainRoadLive(FrameGetChild(type, UI_CHAR_TYPE_CHILD_NEXT)) : 0;
            if (!next)
                return;
            st.typeChosen = true;
            MainRoadDriveAim(next, MAIN_ROAD_DRIVE_TYPE_NEXT, "character-type panel's Next");
            return;
        }
        if (st.result.step != MAIN_ROAD_PLAY || !st.gameView || !st.answered || st.creating)
            return;
        st.worldMs = now;
        // The forward key held down for the walk's length.
        st.driveKey = MainRoadCommandKey(MAIN_ROAD_COMMAND_FORWARD);
        st.walkAgent = CharCliAgentGetControlled();
        if (st.walkAgent && AgentIsValid(st.walkAgent))
            AgentGetPosition2d(st.walkFrom, st.walkAgent);
        MainRoadKey(st.driveKey, true);
        LogMsg(LOG_PERF, u"Road: walking forward for %u s (key %s)", MAIN_ROAD_WALK_MS / 1000,
               MainRoadKeyName(st.driveKey));
        st.drive = MAIN_ROAD_DRIVE_WALK;
        break;
    }
    case MAIN_ROAD_DRIVE_WALK: {
        if (now - st.worldMs < MAIN_ROAD_WALK_MS)
            return;
        MainRoadKey(st.driveKey, false);
        if (st.walkAgent && AgentIsValid(st.walkAgent)) {
            float to[2];
            AgentGetPosition2d(to, st.walkAgent);
            LogMsg(LOG_PERF, "Road: walked forward for %u s (%.0f units)", MAIN_ROAD_WALK_MS / 1000,
                   double(std::hypot(to[0] - st.walkFrom[0], to[1] - st.walkFrom[1])));
        } else {
            LogMsg(LOG_PERF, "Road: walked forward for %u s (the player has no agent to move)",
                   MAIN_ROAD_WALK_MS / 1000);
        }
        MainRoadShot(u"walk");
        st.drive = MAIN_ROAD_DRIVE_TARGET;
        st.driveChecked = true;
        break;
    }
    case MAIN_ROAD_DRIVE_TARGET:
        if (st.driveChecked) {
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_NEAREST_NPC, MAIN_ROAD_DRIVE_TARGET);
            break;
        }
        if (const AgentId target = AvGetTarget())
            LogMsg(LOG_PERF, u"Road: targeted the nearest non-player agent (agent %u; key %s)",
                   target, MainRoadKeyName(st.driveKey));
        else
            LogMsg(LOG_PERF, u"Road: no non-player agent to target (key %s); going on",
                   MainRoadKeyName(st.driveKey));
        MainRoadShot(u"target");
        st.drive = MAIN_ROAD_DRIVE_SKILL;
        st.driveChecked = true;
        break;
    case MAIN_ROAD_DRIVE_SKILL: {
        if (st.driveChecked) {
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_SKILL_1, MAIN_ROAD_DRIVE_SKILL);
            break;
        }
        uint32_t skill = 0, copy = 0;
        if (const AgentId agent = CharCliAgentGetControlled())
            CharCliSkillGetHotKey(agent, 0, &skill, &copy);
        if (skill)
            LogMsg(LOG_PERF, u"Road: used the first skill on the bar (skill %u; key %s)", skill,
                   MainRoadKeyName(st.driveKey));
        else
            LogMsg(LOG_PERF, u"Road: no skill on the bar's first slot (key %s); going on",
                   MainRoadKeyName(st.driveKey));
        MainRoadShot(u"skill");
        st.drive = MAIN_ROAD_DRIVE_INVENTORY;
        st.driveChecked = true;
        break;
    }
    case MAIN_ROAD_DRIVE_INVENTORY:
    case MAIN_ROAD_DRIVE_INVENTORY_CLOSE: {
        const bool open = st.drive == MAIN_ROAD_DRIVE_INVENTORY;
        if (st.driveChecked) {
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_INVENTORY, st.drive);
            break;
        }
        const FrameId view = MainRoadGameView();
        const bool shown = view && GmViewDialogGetFrame(view, GM_DIALOG_INVENTORY);
        if (shown != open && now - st.driveMs < MAIN_ROAD_CLOSE_WAIT_MS)
            return;
        if (shown == open)
            LogMsg(LOG_PERF, u"Road: inventory %s (key %s)", open ? u"opened" : u"closed",
                   MainRoadKeyName(st.driveKey));
        else
            LogMsg(LOG_ERROR, u"Road: the inventory did not %s (key %s)", open ? u"open" : u"close",
                   MainRoadKeyName(st.driveKey));
        if (open)
            MainRoadShot(u"inventory");
        st.drive = open ? MAIN_ROAD_DRIVE_INVENTORY_CLOSE : MAIN_ROAD_DRIVE_MAP;
        st.driveChecked = true;
        break;
    }
    case MAIN_ROAD_DRIVE_MAP:
    case MAIN_ROAD_DRIVE_MAP_CLOSE: {
        const bool open = st.drive == MAIN_ROAD_DRIVE_MAP;
        if (st.driveChecked) {
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_WORLD_MAP, st.drive);
            break;
        }
        const FrameId view = MainRoadGameView();
        const FrameId map = view ? FrameGetChild(view, GM_VIEW_CHILD_WORLD_MAP) : 0;
        const bool shown = map && FrameGetUserData(map) != GM_VIEW_WORLD_MAP_CLOSING;
        if (open && !shown && now - st.driveMs < MAIN_ROAD_CLOSE_WAIT_MS)
            return;
        // The map closes over a few frames, and takes the view's keys until it has.
        const bool closing = !open && (map || (GmViewGetFlags() & GM_VIEW_FLAG_WORLD_MAP));
        if (closing && now - st.driveMs < MAIN_ROAD_CLOSE_WAIT_MS)
            return;
        if (shown == open)
            LogMsg(LOG_PERF, u"Road: world map %s (key %s)", open ? u"opened" : u"closed",
                   MainRoadKeyName(st.driveKey));
        else
            LogMsg(LOG_ERROR, u"Road: the world map did not %s (key %s)", open ? u"open" : u"close",
                   MainRoadKeyName(st.driveKey));
        if (open)
            MainRoadShot(u"world map");
        st.drive = open ? MAIN_ROAD_DRIVE_MAP_CLOSE : MAIN_ROAD_DRIVE_CHAT;
        st.driveChecked = true;
        break;
    }
    case MAIN_ROAD_DRIVE_CHAT:
        if (st.driveChecked) {
            // The chat key opens the line; the text and Enter follow on the next turn.
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_CHAT, MAIN_ROAD_DRIVE_CHAT);
            st.driveTyped = false;
            break;
        }
        if (!st.driveTyped) {
            MainRoadTypeText(MAIN_ROAD_CHAT_LINE);
            MainRoadPressKey(KEY_RETURN);
            st.driveTyped = true;
            st.driveChatMs = now;
            break;
        }
        // The line is in the log once the game server has taken it (or the client has).
        if (!MainRoadChatLogged() && now - st.driveChatMs < MAIN_ROAD_CHAT_WAIT_MS)
            return;
        LogMsg(LOG_PERF, u"Road: chat line sent: \"%s\" (key %s, the text, Enter); %s",
               MAIN_ROAD_CHAT_LINE, MainRoadKeyName(st.driveKey),
               MainRoadChatLogged() ? u"the chat log shows it" : u"the chat log does not show it");
        MainRoadShot(u"chat");
        st.drive = MAIN_ROAD_DRIVE_LOGOUT;
        st.driveChecked = true;
        break;
    case MAIN_ROAD_DRIVE_LOGOUT: {
        if (st.driveChecked) {
            MainRoadDriveCommand(MAIN_ROAD_COMMAND_EXIT, MAIN_ROAD_DRIVE_LOGOUT);
            break;
        }
        Frame* root = FrameFindChildByName(FrameGetRoot(), u"Root");
        const FrameId box = root ? FrameGetChild(FrameGetId(root), UI_ROOT_CHILD_EXIT) : 0;
        const FrameId button = box ? MainRoadLive(FrameGetChild(box, DLG_MSG_CHILD_BTN4)) : 0;
        if (!button && now - st.driveMs < MAIN_ROAD_CLOSE_WAIT_MS)
            return;
        if (!button) {
            LogMsg(LOG_ERROR,
                   u"Road: the exit box did not come up (key %s; UI state %u, view flags %#x)",
                   MainRoadKeyName(st.driveKey), uint32_t(UiGetState()), GmViewGetFlags());
            MainRoadDriveFail("the road could not log out");
            return;
        }
        MainRoadDriveAim(button, MAIN_ROAD_DRIVE_LOGOUT_BUTTON,
                         "exit box's character-select button");
        break;
    }
    case MAIN_ROAD_DRIVE_LOGOUT_BUTTON:
        if (!MainRoadDriveOnAim())
            return;
        LogMsg(LOG_PERF,
               u"Road: logging out to the character list (key %s, the exit box's "
               u"button)",
               MainRoadKeyName(st.driveKey));
        MainRoadLogWorld();
        st.loggingOut = true;
        MainRoadStep(MAIN_ROAD_LEAVE);
        MainRoadPress(st.pointX, st.pointY);
        st.screenSinceMs = 0;
        st.drive = MAIN_ROAD_DRIVE_BACK;
        break;
    case MAIN_ROAD_DRIVE_BACK: {
        // Back to the character list; a character made on this road logs out to the login
        // screen instead (its connection was the creation's).
        const uint32_t state = UiGetState();
        const bool list = state == UI_STATE_PREGAME_CHAR_SELECT;
        const bool pregame = list || state == UI_STATE_PREGAME_LOGIN ||
                             state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE ||
                             state == UI_STATE_PREGAME;
        if (!st.loggedOut || !pregame) {
            if (now - st.driveMs < MAIN_ROAD_GAME_VIEW_WAIT_MS)
                return;
            LogMsg(LOG_ERROR,
                   "Road: no character list within %u s of the logout (UI state %u); quitting",
                   MAIN_ROAD_GAME_VIEW_WAIT_MS / 1000, state);
            st.drive = MAIN_ROAD_DRIVE_QUIT;
            break;
        }
        if (!st.screenSinceMs) {
            st.screenSinceMs = now;
            if (list)
                LogMsg(LOG_PERF, "Road: back at the character list");
            else
                LogMsg(LOG_PERF, "Road: back at the pregame (UI state %u)", state);
            MainRoadShot(list ? u"character list after logout" : u"pregame after logout");
            return;
        }
        st.drive = MAIN_ROAD_DRIVE_QUIT;
        break;
    }
    case MAIN_ROAD_DRIVE_QUIT: {
        HWND window = nullptr;
        EnumWindows(MainRoadFindWindow, reinterpret_cast<LPARAM>(&window));
        LogMsg(LOG_PERF,
               "Road: left the game server; shutting down (quitting: the window's close)");
        MainRoadStep(MAIN_ROAD_DONE);
        st.drive = MAIN_ROAD_DRIVE_DONE;
        if (!window || !PostMessageW(window, WM_CLOSE, 0, 0)) {
            LogMsg(LOG_ERROR, "Road: no window to close; quitting");
            EventQuit();
        }
        return;
    }
    default:
        return;
    }
    st.driveMs = now;
}

// The UI's own screens on the way into the game, told once each time they come up.
void MainRoadWatchUi() {
    MainRoadState& st = s_mainRoad;
    const uint32_t state = UiGetState();
    // With pictures, the panel is captured before its "Next" is pressed.
    if (state == UI_STATE_PREGAME_CHAR_CREATE_PREPARE && st.screenLogin && state != st.uiState)
        MainRoadShot(u"character-type panel");
    if (state == st.uiState)
        return;
    st.uiState = state;
    if (state == UI_STATE_PREGAME_CHAR_SELECT) {
        // After the logout the road takes its own picture of it.
        if (st.drive < MAIN_ROAD_DRIVE_LOGOUT_BUTTON)
            MainRoadShot(u"character list");
    } else if (state == UI_STATE_LOADING) {
        LogMsg(LOG_PERF, "Road: loading screen");
        MainRoadShot(u"loading screen");
    } else if (state == UI_STATE_CHAR_CREATE && !st.charCreate) {
        LogMsg(LOG_PERF, "Road: character creation");
        MainRoadShot(u"character creation");
        st.charCreate = true;
        st.creating = st.newName[0] != 0;
        st.createMs = TimeGetMs();
        st.actionMs = st.createMs;
    } else if (state == UI_STATE_GAME) {
        LogMsg(LOG_PERF, "Road: game view");
        // From the login screen's Enter, the character list's clicks among it.
        if (st.loginMs)
            LogMsg(LOG_PERF, "Road: login to the world in %u ms", TimeGetMs() - st.loginMs);
        MainRoadShot(u"game view");
        st.gameView = true;
    }
}

void MainRoadOnPing() {
    MainRoadState& st = s_mainRoad;
    if (st.result.step != MAIN_ROAD_PLAY || st.answered)
        return;
    st.answered = true;
    st.viewWaitMs = TimeGetMs();
    uint32_t newest = 0, average = 0;
    KcApiGetPing(&newest, &average);
    // The game view or character creation may have come with the same messages: told
    // before the answer.
    if (st.uiLogin)
        MainRoadWatchUi();
    if (st.uiLogin && !st.gameView) {
        LogMsg(LOG_PERF, "Road: game server answered (ping %u ms); waiting for the game view",
               newest);
        return;
    }
    if (st.drive) {
        LogMsg(LOG_PERF, "Road: game server answered (ping %u ms)", newest);
        return;
    }
    if (MainRoadShotPending()) {
        LogMsg(LOG_PERF, "Road: game server answered (ping %u ms); waiting for the picture",
               newest);
        return;
    }
    LogMsg(LOG_PERF, "Road: game server answered (ping %u ms); leaving", newest);
    MainRoadLeave();
}

void MainRoadOnGameDisconnect(uint32_t reason) {
    MainRoadState& st = s_mainRoad;
    if (st.result.step == MAIN_ROAD_LEAVE && st.loggingOut) {
        LogMsg(LOG_PERF, "Road: logged out; the game server connection closed (%u)", reason);
        st.loggedOut = true;
    } else if (st.result.step == MAIN_ROAD_LEAVE) {
        LogMsg(LOG_PERF, "Road: left the game server; shutting down");
        MainRoadStep(MAIN_ROAD_DONE);
        EventQuit();
    } else if (st.result.step == MAIN_ROAD_PLAY && st.uiLogin && reason == NET_ERROR_CANCELLED &&
               UiGetState() == UI_STATE_LOADING) {
        // The client left it for the game server it was sent on to (a new character's party
        // travels to its start mission), whose loading screen is up: the road goes on with
        // that one's answer.
        LogMsg(LOG_PERF, "Road: left the game server for the next one");
        st.answered = false;
        MainRoadStep(MAIN_ROAD_GAME);
    } else if (st.result.step == MAIN_ROAD_PLAY) {
        LogMsg(LOG_ERROR, "Road: game server connection lost (%u: %s)", reason,
               NetErrorText(reason));
        MainRoadFail(reason ? reason : NET_ERROR_CONNECTION_LOST);
    }
}

template <class T> bool MainRoadRecord(uint32_t bytes, const uint8_t* data, T* out) {
    if (bytes != sizeof(T))
        return false;
    std::memcpy(out, data, sizeof(T));
    return true;
}

void MainRoadDispatch(uint32_t code, uint32_t bytes, const uint8_t* data) {
    uint32_t word = 0;
    if (bytes >= 4)
        std::memcpy(&word, data, 4);
    switch (code) {
    case FILECLI_EVENT_FILE_DONE:
        if (bytes == 4)
            MainRoadOnFileDone(word);
        break;
    case NET_EVENT_AUTH_OPENED:
        LogMsg(LOG_PERF, "Road: auth server connected");
        break;
    case NET_EVENT_LOGIN: {
        NetLoginRecord rec;
        if (MainRoadRecord(bytes, data, &rec))
            MainRoadOnLogin(rec);
        break;
    }
    case NET_EVENT_CHARACTER_SELECT: {
        NetCharacterSelectRecord rec;
        if (MainRoadRecord(bytes, data, &rec))
            MainRoadOnSelect(rec);
        break;
    }
    case NET_EVENT_MAP_CHANGE: {
        NetMapChangeRecord rec;
        if (MainRoadRecord(bytes, data, &rec))
            MainRoadOnMap(rec);
        break;
    }
    case NET_EVENT_GAME_CONNECT: {
        NetGameConnectRecord rec;
        if (MainRoadRecord(bytes, data, &rec))
            MainRoadOnGameConnect(rec);
        break;
    }
    case NET_EVENT_PING:
        MainRoadOnPing();
        break;
    case NET_EVENT_GAME_DISCONNECT:
        MainRoadOnGameDisconnect(word);
        break;
    default:
        break;
    }
}

// The events of the login screen's road that come before the update is done.
bool MainRoadKeepEarly(uint32_t code, uint32_t bytes, const uint8_t* data) {
    MainRoadState& st = s_mainRoad;
    if (!st.screenLogin || st.result.step != MAIN_ROAD_UPDATE)
        return false;
    switch (code) {
    case NET_EVENT_LOGIN:
    case NET_EVENT_MAP_CHANGE:
    case NET_EVENT_GAME_CONNECT:
    case NET_EVENT_PING:
    case NET_EVENT_GAME_DISCONNECT:
        break;
    default:
        return false;
    }
    // None of the road's records is larger; more than a few such events before the
    // login is handled does not happen on a working road.
    if (bytes > MAIN_ROAD_EARLY_BYTES || st.earlyCount == MAIN_ROAD_EARLY_EVENTS) {
        MainRoadFail(0, "too many or too large events during the update");
        return true;
    }
    MainRoadEarly& early = st.early[st.earlyCount++];
    early.code = code;
    early.bytes = bytes;
    std::memcpy(early.data, data, bytes);
    return true;
}

void MainRoadOnApp(const EventInfo*, const void* payload) {
    if (s_mainRoad.closing)
        return;
    EventAppHdr hdr;
    std::memcpy(&hdr, payload, sizeof(hdr));
    const auto* data = static_cast<const uint8_t*>(payload) + sizeof(hdr);
    if (!MainRoadKeepEarly(hdr.code, hdr.bytes, data))
        MainRoadDispatch(hdr.code, hdr.bytes, data);
    MainRoadFlush();
}

// The screens will flush every frame; the road does it every turn.
void MainRoadOnTick(const EventInfo*, const void*) {
    MainRoadFlush();
    if (s_mainRoad.fileCli || s_mainRoad.processFiles)
        FileCliProcess();
    MainRoadState& st = s_mainRoad;
    if (st.failQuit) {
        if (!MainRoadShotPending()) {
            st.failQuit = false;
            EventQuit();
        }
        return;
    }
    if (st.uiLogin && !st.closing) {
        MainRoadWatchUi();
        if (s_mainRoadShots && !st.waitShot && !st.shot && st.result.step >= MAIN_ROAD_LOGIN &&
            st.result.step <= MAIN_ROAD_PLAY &&
            TimeGetMs() - st.stepMs > MAIN_ROAD_SHOT_WAIT_STEP_MS) {
            st.waitShot = true;
            MainRoadShot(u"network wait");
        }
        MainRoadShotPending();
        MainRoadDrive();
        MainRoadCreate();
        MainRoadLeaveWhenDone();
    }
}

void MainRoadOnClose(const EventInfo*, const void*) {
    MainRoadState& st = s_mainRoad;
    st.closing = true;
    if (s_mainRoadInputOn) {
        OsInputUnregisterProvider(&s_mainRoadInput);
        s_mainRoadInput.Clear();
        s_mainRoadInputOn = false;
    }
    if (st.api) {
        KcApiDestroy();
        st.api = false;
    }
    if (st.result.step == MAIN_ROAD_UPDATE && !st.result.failed && st.sequence)
        LogMsg(LOG_PERF, "Road: ended at the update step (%s)",
               FileCliStateText(FileCliGetTaskState(st.sequence)));
    else if (st.result.step != MAIN_ROAD_DONE && !st.result.failed)
        LogMsg(LOG_PERF, "Road: ended at the %s step", s_mainRoadStepNames[st.result.step]);
}

// The road's handlers, and its first step.
void MainRoadEnter() {
    // A second run in one process (the tests) starts the game part afresh.
    s_mainRoad.answered = false;
    s_mainRoad.gameView = false;
    s_mainRoad.charCreate = false;
    EventHandlerAdd(EVENT_APP, MainRoadOnApp, 0);
    EventHandlerAdd(EVENT_TICK, MainRoadOnTick, 0);
    EventHandlerAdd(EVENT_CLOSE, MainRoadOnClose, 0);
    MainRoadStep(MAIN_ROAD_UPDATE);
}

// The bases the road needs, fetched through the file client.
void MainRoadRequestBases() {
    MainRoadState& st = s_mainRoad;
    LogMsg(LOG_PERF, "Road: updating the archive from the file servers");
    // The highest priority: the pregame's download mode (the Game frame's) holds lower ones.
    st.sequence = FileCliRequest(s_mainRoadBases, sizeof(s_mainRoadBases) / sizeof(uint32_t),
                                 FILECLI_REQ_NOTIFY | 2);
}

} // namespace

bool MainRoadOpenArchive(const char16_t* path) {
    s_mainRoad.result = {};
    uint32_t error = 0;
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    DnArchiveAddUser(archive);
    s_mainRoad.archiveOpen = true;
    if (!archive) {
        LogMsg(LOG_ERROR, u"Road: archive %s not opened (%u)", path, error);
        return false;
    }
    ArchiveSetDefault(archive);
    s_mainRoad.archiveOk = true;
    LogMsg(LOG_PERF, u"Road: archive %s open", path);
    return true;
}

void MainRoadOnCreate(const EventInfo* info, const void*) {
    if (info->id != EVENT_START)
        return;
    MainRoadState& st = s_mainRoad;
    st.result = {};
    st.sequence = 0;
    st.closing = false;
    st.uiLogin = false;
    st.processFiles = false;
    MainRoadEnter();
    if (!st.archiveOk) {
        MainRoadFail(0, "the archive did not open");
        return;
    }
    FileCliInitialize(static_cast<CExeFileArchive*>(DnArchiveGetInterface()), 0, &s_mainRoadBloat);
    st.fileCli = true;
    MainRoadRequestBases();
}

void MainRoadReadHosts() {
    s_mainRoadShots = GetEnvironmentVariableW(L"KV_SHOTS", nullptr, 0) != 0;
    wchar_t hosts[MAIN_ROAD_HOSTS_CHARS];
    DWORD chars = GetEnvironmentVariableW(L"KV_HOSTS", hosts, MAIN_ROAD_HOSTS_CHARS);
    if (chars && chars < MAIN_ROAD_HOSTS_CHARS)
        IoAddrSetHostTable(reinterpret_cast<const char16_t*>(hosts));
}

void MainRoadBegin(const MainLoginRecord* record) {
    MainRoadState& st = s_mainRoad;
    st = {};
    // Given a character, the login screen has already logged in with the password.
    if (!record || !record->email[0] || (!record->password[0] && !UiLoginPasswordTaken())) {
        LogMsg(LOG_PERF, "Road: no account given; shutting down");
        EventQuit();
        return;
    }
    st.uiLogin = true;
    // Given a character, the road logs in at the login screen and plays it from the
    // character list, as a player would.
    st.screenLogin = record->securityCharacterName[0] != 0;
    if (st.screenLogin) {
        st.drive = MAIN_ROAD_DRIVE_LOGIN;
        StrCopy(st.playName, record->securityCharacterName, NET_CHARACTER_NAME_CHARS + 1);
    }
    st.processFiles = true;
    st.uiState = UI_STATE_NONE;
    if (!s_mainRoadInputOn) {
        OsInputRegisterProvider(&s_mainRoadInput, 0);
        s_mainRoadInputOn = true;
    }
    MainRoadEnter();
    MainRoadRequestBases();
}

void MainRoadShutdown() {
    MainRoadState& st = s_mainRoad;
    if (st.fileCli) {
        FileCliDestroy();
        st.fileCli = false;
    }
    if (st.archiveOpen) {
        DnArchiveRelease();
        st.archiveOpen = false;
    }
}

MainRoadResult MainRoadGetResult() {
    return s_mainRoad.result;
}

void MainRoadCancel() {
    if (s_mainRoad.result.step == MAIN_ROAD_PLAY) {
        LogMsg(LOG_PERF, "Road: cancelled; leaving the game server");
        MainRoadLeave();
        return;
    }
    LogMsg(LOG_PERF, "Road: cancelled");
    if (s_mainRoad.result.step == MAIN_ROAD_UPDATE && s_mainRoad.fileCli) {
        FileCliCancel(s_mainRoad.sequence);
        MainRoadFail(NET_ERROR_CANCELLED);
        return;
    }
    static const uint32_t types[] = {0,
                                     0,
                                     TRANS_TYPE_LOGIN,
                                     TRANS_TYPE_SELECT_CHARACTER,
                                     TRANS_TYPE_CHANGE_MAP,
                                     TRANS_TYPE_CONNECT_GAME};
    uint32_t step = s_mainRoad.result.step;
    if (step < sizeof(types) / sizeof(types[0]) && types[step])
        KcApiCancel(types[step]);
    MainRoadFlush();
}
