// The UI as the client start-up sees it (start, root, shut-down, the turn rate) and the
// small services the screens and game windows share: the UI state query, URL opening,
// UI sounds, skill icons, district preferences, territory names, anchoring and the
// UI-owned preference value lists.
#pragma once

#include "Kv/Ui/UiFrameRate.h"

#include <cstdint>

struct HandleRec;
typedef HandleRec* HGrDevice;
typedef HandleRec* HSound;
struct MainLoginRecord;

// The UI states (UiGetState).
enum UiState : uint32_t {
    UI_STATE_ACCOUNT_EDIT = 0,
    UI_STATE_PREGAME_LOGIN = 1,
    UI_STATE_PREGAME_CHAR_SELECT = 2,
    UI_STATE_PREGAME_CHAR_CREATE_PREPARE = 3,
    UI_STATE_CHAR_CREATE = 4,
    UI_STATE_PREGAME = 5,
    UI_STATE_STORE = 6,
    UI_STATE_LOADING = 7,
    UI_STATE_GAME = 8,
    UI_STATE_GAME_LEAVING = 9,
    UI_STATE_NONE = 10,
};

// Result: a UiState the answering frame writes (preset to UI_STATE_NONE); no data.
constexpr uint32_t UI_MSG_QUERY_UI_STATE = 0x10000170;
// Data: the 8-bit address. The Root frame opens the page.
constexpr uint32_t UI_MSG_OPEN_URL = 0x1000017B;

constexpr uint32_t URL_IDS = 52;

// The whole UI start-up: device, refusal checks, frames, languages, engine settings from
// the record (copied whole), fonts and forms. False: the alert or question was shown,
// the event context closes and the program ends.
bool UiInitialize(const MainLoginRecord* loginRecord);
// The reverse of UiInitialize, from the close handler.
void UiShutdown();
// Starts (on a current device) or stops the 3-D view's post-processing; UiShutdown stops
// what still runs.
void UiSetPostProcess(bool on);
// The cursor, the top frame "Root" and the screen's form.
void UiCreateRoot();

// The UI's copy of the login record (null outside UiInitialize..UiShutdown).
const MainLoginRecord* UiGetInitBlock();
// The login has taken the password: the copy's goes.
void UiWipeLoginPassword();
// Whether a password was there when it was wiped: the login screen has logged in with it.
bool UiLoginPasswordTaken();

// The offline road's automatic login runs from UiCreateRoot with the UI's copy until
// the login screen exists; null (or none set): nothing to show, the loop ends.
using UiPregameProc = void (*)(const MainLoginRecord* record);
void UiSetPregameProc(UiPregameProc proc);
UiPregameProc UiGetPregameProc();

// The graphics device with the player's display settings (full screen first unless
// windowed, then windowed, then the fallback modes). False when none validates; a
// device made is still handed back for the caller to close.
bool UiCreateDevice(HGrDevice* device, bool safeMode);

UiState UiGetState();

// A 2-D UI sound by name (an archive file id path or a file path); with the flag it is
// not started while the same sound plays.
HSound UiSoundPlay(const char16_t* sound, bool flag);
// Archive file id of the skill's icon (its alternate in the alternate-content region).
uint32_t UiSkillGetIcon(uint32_t skill);
// The district the player prefers for entering the mission.
void UiGetMissionDistrictPrefs(uint32_t mission, int32_t* territory, int32_t* language);
// Text id of a territory's name (-2: international); the empty text for unknown ones.
uint32_t UiTerritoryGetNameId(int32_t territory);

bool UiUrlIsWiki(const char* url);
void UiUrlOpen(uint32_t urlId);
void UiUrlOpenText(const char* url);
void UiUrlOpenWide(const char16_t* url);

enum : uint32_t {
    UI_ANCHOR_LEFT = 2,
    UI_ANCHOR_BOTTOM = 4,
    UI_ANCHOR_RIGHT = 8,
    UI_ANCHOR_TOP = 16,
};
// Per axis, the nearer parent edge (ties: the near one); an axis whose centre is nearer
// than both edges gets no bit unless noCentre.
uint32_t UiCalcAnchorFlags(const float position[2], const float size[2], const float parentSize[2],
                           bool noCentre);

// The value lists of the UI-owned value preferences; (null, 0) for any other.
void UiPrefGetValueList(uint32_t pref, const uint32_t** values, uint32_t* count);

// What the start-up tests observe of the UI's calls.
struct UiStandInState {
    uint32_t initializes;
    uint32_t shutdowns;
    uint32_t roots;
};
const UiStandInState& UiStandInGet();
void UiStandInReset();
