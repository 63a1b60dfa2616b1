// Character creation's model of the character being made: the appearance of every
// chapter, sex and profession (a player who switches back finds the earlier choices), the
// equipment colours, the creation state, and the exchanges with the game server (a
// profession change dresses the preview character in that profession's starter
// equipment; each equipment slot's colour). The panels of the screen read and change it
// and hear of changes through the screen's private UI messages, which it broadcasts.
// Game thread only.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t CR_CHAPTERS = 3;
constexpr uint32_t CR_SEXES = 2;
constexpr uint32_t CR_PROFESSIONS = 11;
constexpr uint32_t CR_APPEARANCE_WORDS = CR_CHAPTERS * CR_SEXES * CR_PROFESSIONS;
static_assert(CR_APPEARANCE_WORDS == 66);
constexpr uint32_t CR_PROFESSION_NONE = 11;
constexpr uint32_t CHAPTER_4 = 4;
constexpr uint32_t EQUIPMENT_SLOTS = 9;
// A creation slot without an equipment slot.
constexpr uint32_t CR_EQUIP_SLOT_NONE = 9;

enum : uint32_t {
    CHAR_CREATE_STATE_CHAPTER_SELECTION = 0,
    CHAR_CREATE_STATE_PROFESSION = 1,
    CHAR_CREATE_STATE_SEX = 2,
    CHAR_CREATE_STATE_APPEARANCE = 3,
    CHAR_CREATE_STATE_BODY = 4,
    CHAR_CREATE_STATE_NAME = 5,
    CREATE_STATES = 6,
};

// The screen's private UI messages; data (a value in a pointer-sized word) in brackets.
enum : uint32_t {
    UI_MSG_CHAR_CREATE_APPEARANCE = 0x20000000, // (property)
    UI_MSG_CHAR_CREATE_SEX = 0x20000001,
    UI_MSG_CHAR_CREATE_CHAPTER = 0x20000002, // (chapter)
    UI_MSG_CHAR_CREATE_ALLOWED = 0x20000003,
    UI_MSG_CHAR_CREATE_SLOT = 0x20000004, // (slot)
    UI_MSG_CHAR_CREATE_FLAGS = 0x20000005,
    UI_MSG_CHAR_CREATE_PROFESSION = 0x20000006,
    UI_MSG_CHAR_CREATE_REDRESS = 0x20000007, // handled like the sex message; never sent here
    UI_MSG_CHAR_CREATE_STATE = 0x20000008,
};

// Flags.
constexpr uint32_t CR_FLAG_SHOW_HEAD = 0x1;
constexpr uint32_t CR_FLAG_PVP = 0x2;

// Waits between sends to the game server, in milliseconds.
constexpr uint32_t CR_PROFESSION_SEND_MS = 50;
constexpr uint32_t CR_SLOT_SEND_MS = 500;

// Music while choosing a profession.
constexpr uint32_t CR_MUSIC_MODE_PROFESSION = 4;
uint32_t CrContextGetProfessionTheme(uint32_t profession); // 0 outside 1..10

struct CrSlotRecord {
    uint32_t color;
    uint32_t changed;
};

struct CrContext {
    uint32_t appearance[CR_APPEARANCE_WORDS];
    uint32_t nameValid;
    uint32_t createPending;
    uint32_t m_netRequestPending;
    uint32_t flags;
    uint32_t chapterIndex;
    FrameId modelFrame;
    uint32_t sex;
    uint32_t state;
    uint32_t slotItem[EQUIPMENT_SLOTS];
    CrSlotRecord slot[EQUIPMENT_SLOTS];
    uint32_t sentMask;
    uint32_t queuedMask;
    uint32_t lastSlotSendMs;
    uint32_t chapter;
    uint32_t profession;
    uint32_t lastProfessionSendMs;
    uint32_t deferredProfession;
    // The profession sent and not yet confirmed (0: none); other confirmations are ignored.
    uint32_t sentProfession;
};

constexpr uint32_t CrContextAppearanceIndex(uint32_t chapterIndex, uint32_t sex,
                                            uint32_t profession) {
    return chapterIndex * CR_SEXES * CR_PROFESSIONS + sex * CR_PROFESSIONS + profession;
}
// The equipment slot of a creation slot (CR_EQUIP_SLOT_NONE for 7 and 8).
uint32_t CrContextSlotToEquipSlot(uint32_t slot);

void CrContextInit(CrContext* context, FrameId modelFrame);
void CrContextTick(CrContext* context);
uint32_t CrContextGetAppearance(const CrContext* context);
uint32_t CrContextGetAppearanceForSex(const CrContext* context, uint32_t sex);
uint32_t CrContextGetProperty(const CrContext* context, uint32_t property);
// index: the picker's position of the choice.
void CrContextSetProperty(CrContext* context, uint32_t property, uint32_t index);
uint32_t CrContextGetSex(const CrContext* context);
void CrContextSetSex(CrContext* context, uint32_t sex);
uint32_t CrContextGetChapter(const CrContext* context);
uint32_t CrContextGetChapterIndex(const CrContext* context);
void CrContextSetChapter(CrContext* context, uint32_t chapter);
bool CrContextIsProfessionAvailable(const CrContext* context, uint32_t profession);
uint32_t CrContextGetProfession(const CrContext* context);
void CrContextRequestProfession(CrContext* context, uint32_t profession);
// The server confirmed the profession. One not asked for is logged and ignored.
void CrContextSetProfession(CrContext* context, uint32_t profession);
void CrContextSetNameValid(CrContext* context, bool valid);
bool CrContextCanCreate(const CrContext* context);
void CrContextSetCreatePending(CrContext* context);
void CrContextSetPvp(CrContext* context);
void CrContextSetRoleplay(CrContext* context);
uint32_t CrContextGetState(const CrContext* context);
void CrContextSetState(CrContext* context, uint32_t state);
bool CrContextTestFlags(const CrContext* context, uint32_t mask);
void CrContextSetFlags(CrContext* context, uint32_t mask);
void CrContextClearFlags(CrContext* context, uint32_t mask);
bool CrContextIsPvp(const CrContext* context);
FrameId CrContextGetModelFrame(const CrContext* context);
uint32_t CrContextGetSlotItem(const CrContext* context, uint32_t slot);
uint32_t CrContextGetSlotColor(const CrContext* context, uint32_t slot);
void CrContextSetSlotColor(CrContext* context, uint32_t slot, uint32_t color);
bool CrContextIsSlotPending(const CrContext* context, uint32_t slot);
void CrContextItemAdded(CrContext* context, uint32_t item);
void CrContextItemRemoved(CrContext* context, uint32_t item);
uint32_t CrContextMakeDefaultAppearance(uint32_t race, uint32_t profession, uint32_t sex);

// What the context calls outside itself; the product's by default.
struct CrContextCalls {
    void (*broadcast)(uint32_t msgId, uintptr_t data);
    uint32_t (*timeMs)();
    uint32_t (*random)();
    void (*sendProfession)(uint32_t chapter, uint32_t profession);
    void (*sendEquipColor)(uint32_t equipSlot, uint32_t color);
    void (*setMusic)(uint32_t mode, uint32_t theme);
    void (*setPlayerSex)(uint32_t sex);
    void (*setPrefFlag)(uint32_t pref, uint32_t value);
    uint32_t (*getEquipSlot)(uint32_t item);  // ITEM_EQUIP_SLOTS when none
    void (*forgetItemPicture)(uint32_t item);
    uint32_t (*getEquipped)(uint32_t equipSlot); // the player's shown item there, or 0
};
// Test seam (never armed by the product): null puts the product's calls back.
void CrContextTestSetCalls(const CrContextCalls* calls);
