// The "Game" frame: the UI's state machine. Each top-level screen is one child of it by
// child code; the client modules' UI messages and the children's notifications switch
// between them. It answers the UI state query and hands travel requests to the mission
// or party client. One Game frame at a time; game thread only.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"
#include "Kv/Ui/UiPregame.h"

#include <cstdint>

struct MainLoginRecord;
class CCharSummary;

// Children of the Game frame by code.
enum : int32_t {
    UI_GAME_CHILD_LOADING = 0,
    UI_GAME_CHILD_ACCOUNT_CREATE = 1,
    UI_GAME_CHILD_ACCOUNT_EDIT = 2,
    UI_GAME_CHILD_CHAR_CREATE = 3,
    UI_GAME_CHILD_STORE = 4,
    UI_GAME_CHILD_PREGAME = 5,
    UI_GAME_CHILD_GAME_VIEW = 6, // CONTROL_GAME_VIEW
    UI_GAME_CHILD_SKILL_OFFER = 7,
    UI_GAME_CHILD_NET_WAIT_CREATE = 8,
    UI_GAME_CHILD_RECONNECT = 9,
    UI_GAME_CHILD_RECONNECT_LOGIN = 10,
    UI_GAME_CHILD_SERVER_BOX = 11,
    UI_GAME_CHILD_PARTY_BOX = 12,
    UI_GAME_CHILD_NET_WAIT_TRAVEL = 13,
    UI_GAME_CHILD_ERROR_EDITOR = 14,
    UI_GAME_CHILD_QUIT = 15,
    UI_GAME_CHILD_ERROR_CONNECT = 16,
    UI_GAME_CHILD_ERROR = 17,
};

// UI messages the Game frame hears or sends beyond the modules' own.
enum : uint32_t {
    UI_MSG_GAME_DISCONNECT = 0x1000008D,
    UI_MSG_SKILL_ICONS = 0x10000111, // MissionCliSkillFilesMsg
    UI_MSG_GAME_QUERY_CHAR_CREATE = 0x10000167, // result word
    UI_MSG_GAME_QUERY_DISCONNECT = 0x10000168,  // result word
    UI_MSG_TRAVEL_549 = 0x10000176,
    UI_MSG_TRAVEL_KEY = 0x10000177, // {instance key}
    UI_MSG_TRAVEL_LAST = 0x10000178,
    UI_MSG_TRAVEL_DEFAULT = 0x10000179,
    UI_MSG_TRAVEL_DISTRICT = 0x1000017A, // {mission, territory, language, district}
};

// Kinds of travel.
enum : uint32_t {
    UI_TRAVEL_KEY = 0,
    UI_TRAVEL_MISSION = 1,
    UI_TRAVEL_DEFAULT = 2,
    UI_TRAVEL_NONE = 3,
};

struct UiTravelTarget {
    uint8_t key[16];
    uint32_t district;
    int32_t language;  // -1: any
    uint32_t mission;  // MISSIONS: none
    int32_t territory; // -3: the current one
    uint32_t kind;
};
static_assert(sizeof(UiTravelTarget) == 36, "nine words");

UiTravelTarget UiTravelTargetByKey(const uint8_t key[16]);
UiTravelTarget UiTravelTargetByMission(uint32_t mission);
UiTravelTarget UiTravelTargetByDistrict(uint32_t mission, uint32_t district, int32_t language,
                                        int32_t territory);
UiTravelTarget UiTravelTargetNone();

// The `s_flags` bits.
enum : uint32_t {
    UI_GAME_FLAG_CREATE_CONNECT = 1,
    UI_GAME_FLAG_PVP_KIND = 2,
    UI_GAME_FLAG_LOGOUT = 4,
    UI_GAME_FLAG_LEAVING = 8,
};

// The pregame frame's notifications to the Game frame and their data.
enum : uint32_t {
    UI_PREGAME_NOTIFY_ACCOUNT_CREATE = 6, // data: account creation's create parameter
    UI_PREGAME_NOTIFY_ACCOUNT_EDIT = 7,
    UI_PREGAME_NOTIFY_ACCOUNT_CREATE_B = 8,
    UI_PREGAME_NOTIFY_ACCOUNT_EDIT_B = 9,
    UI_PREGAME_NOTIFY_STORE = 10,      // data: the store's three words
    UI_PREGAME_NOTIFY_LOGIN_DONE = 11, // data: const UiPregameAccount*
    UI_PREGAME_NOTIFY_PLAY = 12,       // data: const UiPregamePlay*
    UI_PREGAME_NOTIFY_ACCOUNT_NAME = 13, // data: the account name
    UI_PREGAME_NOTIFY_CHAR_KIND = 14,  // data: the kind by value (non-zero: the second kind)
};

struct UiPregameAccount {
    uint8_t accountKey[16];
    const char16_t* name;
    uint8_t charId[16];
    uint32_t extension[4];
};

// Where the entering character was last, as the account screens' summary builder knows it.
struct UiGameLastPlace {
    uint8_t key[16]; // all 0: none
    uint32_t mission;
};

struct UiPregamePlay {
    uint8_t charId[16];
    const char16_t* name;
    uint32_t sourceKind;
    const UiGameLastPlace* lastPlace; // null: unknown
};

int UiGameFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
// A character enters the game: mission (MISSIONS: none), instance key (null: none), the
// source kind and its last place (null: unknown).
void UiGameEnter(FrameId frame, uint32_t mission, const uint8_t key[16], uint32_t sourceKind,
                 const UiGameLastPlace* lastPlace);
void UiGameTravel(FrameId frame, const UiTravelTarget& target, uint32_t flag);
// The screen changes the Game frame makes on its own: the pregame; back to character
// select without logging out; log out and show the pregame. The cleanup runs before a
// screen change away from the game and on destroy: the summary goes to the auth server,
// the agent views and the map go.
void UiGameShowPregame(FrameId frame);
void UiGameBackToPregame(FrameId frame);
void UiGameLogout(FrameId frame);
void UiGameCleanup();
// The map warm-up's camera at the spawn point (the map load's words: x and y are floats).
void UiGameWarmUpCamera(uint32_t spawnX, uint32_t spawnY, float facing, Coord3f* target,
                        Coord3f* camera);
// The playing character's summary to the auth server when it changed (mission MISSIONS:
// the mission client's place); 1 when sent.
uint32_t UiGameSendCharSummary(uint32_t mission, uint32_t value);
uint32_t UiGameGetFlags();
const UiTravelTarget& UiGameGetTarget();
// The playing character's summary as last sent.
const CCharSummary& UiGameGetSummary();

// What the Game frame calls beyond its own screens: the travel requests of the mission
// and party clients, the downloader's mode, the login record and the pregame frame's
// procedure. The product's table (UiGameProductHooks) is the one in use; a test arms its
// own copy where the outside world can't be had (UiGameTestSetHooks, null: the product's
// again). The product never arms one.
struct UiGameHooks {
    void (*changeMap)(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t district,
                      uint32_t language);
    void (*joinByKey)(uint32_t gameType, const uint8_t key[16]);
    void (*partyKey)(const uint8_t key[16], uint32_t flag);
    void (*partyMap)(uint32_t mission, uint32_t territory, uint32_t district, uint32_t language,
                     uint32_t flag);
    void (*partyDefault)(uint32_t flag);
    void (*downloadMode)(uint32_t mode);
    const MainLoginRecord* (*loginRecord)();
    FrameProc pregameProc;
};
const UiGameHooks& UiGameProductHooks();
void UiGameTestSetHooks(const UiGameHooks* hooks);

// The OS layer: the installation keeps the account's territory.
void IUiGameSetInstallTerritory(int32_t territory);
