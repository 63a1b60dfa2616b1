// The player's preferences: five fixed tables (enums, flags, strings, values, window
// records), each row kept in one location (the account at the auth server, the
// character at the game server, or this machine's archive file 3). Every change is
// announced by a UI message and written back in batches per location. Everything runs
// on the game thread.
#pragma once

#include "Engine/Event/EvtApi.h"

#include <cstdint>

struct FramePosition;

enum : uint32_t {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

constexpr uint32_t PREF_ENUMS = 8;
constexpr uint32_t PREF_FLAGS = 94;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES = 41;
constexpr uint32_t PREF_WINDOWS = 102;
constexpr uint32_t PREF_KEYS = 117;          // key-binding table entries
constexpr uint32_t PREF_STRING_CHARS = 256;  // 255 characters and the terminator

// UI messages; payload {pref, word} (the window message's word is the record's address).
constexpr uint32_t UI_MSG_PREF_ENUM = 0x1000013E;
constexpr uint32_t UI_MSG_PREF_FLAG = 0x1000013F;
constexpr uint32_t UI_MSG_PREF_VALUE = 0x10000140;
constexpr uint32_t UI_MSG_PREF_WINDOW = 0x10000141;

struct PrefMsg {
    uint32_t pref;
    uintptr_t word;
};

enum : uint32_t {
    PREF_ENUM_CHAR_SORT_ORDER = 0,
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
};

enum : uint32_t {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SLOT_ORDER = 1,
    PREF_STRING_SECURITY_CHARACTER_NAME = 2,
};

enum : uint32_t {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,
    PREF_VALUE_CHAT_TAB = 2,
    PREF_VALUE_DISTRICT_LANGUAGE = 3,
    PREF_VALUE_DISTRICT_LANGUAGE_2 = 4,
    PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE = 5,
    PREF_VALUE_DISTRICT_NON_INTL_LANGUAGE_2 = 6,
    PREF_VALUE_FLOATER_SCALE = 7,
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_STORAGE_BAG_PAGE = 20,
    PREF_VALUE_TERRITORY = 21,
    PREF_VALUE_TEXTURE_LOD = 22,
    PREF_VALUE_TEX_FILTER_MODE = 23,
    PREF_VALUE_VOL_BACKGROUND = 24,
    PREF_VALUE_VOL_DIALOG = 25,
    PREF_VALUE_VOL_EFFECT = 26,
    PREF_VALUE_VOL_MUSIC = 27,
    PREF_VALUE_VOL_UI = 28,
    PREF_VALUE_VOTE = 29,
    PREF_VALUE_WINDOW_POS_X = 30,
    PREF_VALUE_WINDOW_POS_Y = 31,
    PREF_VALUE_WINDOW_SIZE_X = 32,
    PREF_VALUE_WINDOW_SIZE_Y = 33,
    PREF_VALUE_SEALED_SEED = 34,
    PREF_VALUE_SEALED_COUNT = 35,
    PREF_VALUE_CAMERA_FOV = 36,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 37,
    PREF_VALUE_SCREEN_BORDERLESS = 38,
    PREF_VALUE_VOL_MASTER = 39,
    PREF_VALUE_CLOCK_MODE = 40,
};

// Flags with names (the local ones); the others are known by number to their modules.
enum : uint32_t {
    PREF_FLAG_CHAT_FILTER_A = 2, // read by the chat filter level
    PREF_FLAG_CHAT_FILTER_B = 3,
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,
    PREF_FLAG_AUTO_HIDE_UI = 20,
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_EMAIL_ADDRESS = 45,
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC = 67,
    PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI = 68,
    PREF_FLAG_MARKETPLACE_DELIST_WARNING = 71,
    PREF_FLAG_MARKETPLACE_OVERDRAFT_WARNING = 72,
    PREF_FLAG_SEALED_C0 = 73,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_PORTAL_AUTH = 80,
    PREF_FLAG_DISABLE_PORTAL = 81,
    PREF_FLAG_PLAYER_RESOLUTION = 82,
    PREF_FLAG_WINDOWED_FULLSCREEN = 83,
    PREF_FLAG_NO_LOD = 84,
    PREF_FLAG_ENABLE_GAMEPAD = 93,
};

// Window record flag word.
constexpr uint32_t PREF_WINDOW_VISIBLE = 0x1;
constexpr uint32_t PREF_WINDOW_POSITION = 0x2; // the frame position's form flag
constexpr uint32_t PREF_WINDOW_LEFT = 0x4;
constexpr uint32_t PREF_WINDOW_BOTTOM = 0x8;
constexpr uint32_t PREF_WINDOW_RIGHT = 0x10;
constexpr uint32_t PREF_WINDOW_TOP = 0x20;
constexpr uint32_t PREF_WINDOW_CHAR_MAP = 93; // the character window, hidden on each load

struct PrefWindow {
    uint32_t flags;
    float left, bottom, right, top;
};
static_assert(sizeof(PrefWindow) == 20);

// Graphics defaults for the machine.
struct PrefGraphicsDefaults {
    uint32_t forceFiltering;
    uint32_t postProcess;
    uint32_t reflections;
    uint32_t shadowQuality;
    uint32_t terrainQuality;
    uint32_t textureLod;
};

// Queries.
int32_t PrefGetEnum(uint32_t pref);
uint32_t PrefGetFlag(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
uint32_t PrefGetValue(uint32_t pref);
void PrefGetWindow(uint32_t pref, PrefWindow* window);
bool PrefGetWindowVisible(uint32_t pref);
bool PrefIsWindowDefault(uint32_t pref);
const uint32_t* PrefGetKeys();
uint32_t PrefGetChatFilterLevel();

// Changes made by the UI: marked dirty and announced.
void PrefSetEnum(uint32_t pref, int32_t value);
void PrefSetFlag(uint32_t pref, uint32_t word);
void PrefSetChatFilterLevel(uint32_t level);
void PrefSetString(uint32_t pref, const char16_t* text);
void PrefSetValue(uint32_t pref, uint32_t value);
void PrefSetWindow(uint32_t pref, const PrefWindow* window);
void PrefSetWindowVisible(uint32_t pref, bool visible);
void PrefResetWindow(uint32_t pref);
void PrefSetKeys(uint32_t count, const uint32_t* keys);

// Window records and frame positions.
void PrefWindowFromPosition(uint32_t pref, const FramePosition* position, PrefWindow* window);
void PrefWindowToPosition(const PrefWindow* window, FramePosition* position);
bool PrefWindowEqual(const PrefWindow* a, const PrefWindow* b);

// Life cycle.
void PrefInitialize();
void PrefResetAccount();
void PrefLoadAccountData(uint32_t bytes, const void* data);
void PrefLoadCharacterData(uint32_t bytes, const void* data);
void PrefFlush();
// From the current device, or else from the first adapter.
void PrefComputeGraphicsDefaults(bool fromDevice, PrefGraphicsDefaults* out);
void PrefMarkDirty(uint32_t location, uint32_t volatility);

// Test seams; the product never arms them. Null fields keep the product's own.
struct PrefTestSeams {
    uint32_t (*nowMs)();
    void (*timerSet)(float seconds, EventHandler handler, uint32_t param);
    void (*timerKill)(EventHandler handler, uint32_t param);
    // The local file in place of archive file 3: load into / save from the profile.
    bool (*loadLocal)(void* profile);
    bool (*saveLocal)(void* profile);
};
void PrefTestSetSeams(const PrefTestSeams* seams);
// Forgets everything, as before PrefInitialize.
void PrefTestReset();
// What the flush timer of the location does when it fires.
void PrefTestFireTimer(uint32_t location);
