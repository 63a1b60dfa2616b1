// Character creation (the Game frame's child 3): six states (chapter, profession, sex,
// appearance, body, name), each showing its subset of one table of child panels; owns the
// creation context every panel reads and changes; sends the create request, selects the
// new character and tells the parent how creation ended. Game thread only.
#pragma once

#include "Kv/Net/Cli/KcApiAccount.h"

#include <cstdint>

struct FrameMsgHdr;

// Notifications of character creation to its parent.
enum : uint32_t {
    CHAR_CREATE_NOTIFY_LOGOUT = 6,  // leave without a character
    CHAR_CREATE_NOTIFY_BACK = 7,    // the player cancelled
    CHAR_CREATE_NOTIFY_CREATED = 8, // data: const CharCreateCreated*
};

// The create parameter.
struct CharCreateParam {
    uint32_t pvp;
    uint32_t modelFrame; // the pregame frame, which holds the creation model
};

constexpr uint32_t CHAR_CREATE_NAME_CHARS = 20;
struct CharCreateCreated {
    uint8_t key[16];
    char16_t name[CHAR_CREATE_NAME_CHARS];
    uint32_t startMap;
    uint32_t summaryBytes;
    uint8_t summary[NET_CHARACTER_SUMMARY_MAX];
};

// Child codes: 0..14 are the rows of the child table.
enum : int32_t {
    CHAR_CREATE_CHILD_APPEARANCE,
    CHAR_CREATE_CHILD_BODY_SCALE,
    CHAR_CREATE_CHILD_CAMERA_HELP,
    CHAR_CREATE_CHILD_CHAPTER,
    CHAR_CREATE_CHILD_DOLL,
    CHAR_CREATE_CHILD_ITEM_COLOR,
    CHAR_CREATE_CHILD_NAME,
    CHAR_CREATE_CHILD_PROFESSION,
    CHAR_CREATE_CHILD_SEX,
    CHAR_CREATE_CHILD_STATE,
    CHAR_CREATE_CHILD_STATE_CANCEL,
    CHAR_CREATE_CHILD_STATE_CREATE,
    CHAR_CREATE_CHILD_STATE_NEXT,
    CHAR_CREATE_CHILD_STATE_PREV,
    CHAR_CREATE_CHILD_STATE_TITLE,
    CHAR_CREATE_CHILDREN,
    CHAR_CREATE_CHILD_NET_WAIT = 16,
    CHAR_CREATE_CHILD_CREATE_ERROR = 17,
    CHAR_CREATE_CHILD_SELECT_ERROR = 18,
};

// Messages taken from the creation model and the child panels.
enum : uint32_t {
    CHAR_CREATE_MSG_GET_NAME = 71,     // to the Name panel: CharCreateNameMsg
    CHAR_CREATE_MSG_MODEL_SLOT = 78,   // to the model frame: result uint32_t*
};
struct CharCreateNameMsg {
    uint32_t capacity;
    char16_t* destination;
};

// Item reports of the item client routed to the context.
constexpr uint32_t CHAR_CREATE_MSG_ITEM_REPLACED = 0x100000F9; // {item}
// Queries: the result word gets the flag.
constexpr uint32_t CHAR_CREATE_QUERY_CANCELLED = 0x10000167;
constexpr uint32_t CHAR_CREATE_QUERY_SELECTING = 0x10000168;

constexpr uint32_t CHAR_CREATE_FLAG_CANCELLED = 0x1;
constexpr uint32_t CHAR_CREATE_FLAG_SELECTING = 0x2;

constexpr uint32_t CHAR_CREATE_SOUND_CLICK = 175328;
constexpr uint32_t CHAR_CREATE_TEXT_CREATE = 447;
constexpr uint32_t CHAR_CREATE_TEXT_TITLE = 348;
constexpr uint32_t CHAR_CREATE_BTN_STYLE_CREATE = 0x4000;
constexpr uint32_t CHAR_CREATE_ORDER_MAX = 256;

struct CharCreateChildRow {
    const char16_t* name;
    int (*proc)(const FrameMsgHdr* hdr, const void* param, void* result);
    uint32_t stateMask;
    int32_t layer;
    bool dialogFocus;
};
const CharCreateChildRow* CharCreateGetChildRow(int32_t code); // null outside 0..14
const char16_t* CharCreateStateForm(uint32_t state);            // null past the states
uint32_t CharCreateStateTitle(uint32_t state);                  // 0 past the states

// The character-order string with the new character (model slot `slot`) placed among the
// kept characters by name: returns its length. kept: the account's characters that are
// not deleted, in list order; oldOrder may be shorter than count (what it lacks is left out).
uint32_t CharCreateInsertOrder(const char16_t* oldOrder, const NetCharacterSummary* kept,
                               uint32_t count, const char16_t* name, uint32_t slot,
                               char16_t out[CHAR_CREATE_ORDER_MAX]);

int CharCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CharCreateCameraHelpFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CharCreateStateCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int CharCreateStateTitleFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);

// What the screen calls outside itself; the product's by default.
struct CharCreateCalls {
    void (*playSound)(uint32_t art);
    bool (*getSummary)(uint32_t index, NetCharacterSummary* out);
    void (*sendCreate)(const char16_t* name, const uint8_t bytes[8]);
    void (*selectCharacter)(const char16_t* name);
    uint32_t (*playerAgent)();
};
// Test seam (never armed by the product): null puts the product's calls back. With
// panels off, the table's panels are empty frames.
void CharCreateTestSetCalls(const CharCreateCalls* calls, bool panels);
// The context of the screen that exists (null: none).
struct CrContext;
CrContext* CharCreateTestGetContext();
