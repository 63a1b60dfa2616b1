// Keyboard input of frames: the focus, hotkeys, key hooks, the key remap table and
// the messages the keyboard sends. Included from Frame.h.
#pragma once

#include <cstdint>

using FrameId = uint32_t;

// Hotkey flags; a hook takes 1, 4 and 0x10 with the same meaning.
constexpr uint32_t FRAME_HOTKEY_PRIORITY = 0x1;
constexpr uint32_t FRAME_HOTKEY_ALT = 0x2;
constexpr uint32_t FRAME_HOTKEY_ANY_MODIFIERS = 0x4;
constexpr uint32_t FRAME_HOTKEY_CTRL = 0x8;
constexpr uint32_t FRAME_HOTKEY_REPEAT = 0x10;
constexpr uint32_t FRAME_HOTKEY_SHIFT = 0x20;
constexpr uint32_t FRAME_HOTKEY_SYSTEM = 0x40; // set on every hotkey by the system

// FRAME_MSG_KEY_DOWN and FRAME_MSG_KEY_UP.
struct FrameKeyMsg {
    uint32_t key;
    uint32_t repeat; // key down: non-zero when auto-repeated; key up: the event's flags
    uint32_t modifiers;
};
static_assert(sizeof(FrameKeyMsg) == 12);

// FRAME_MSG_CHAR.
constexpr uint32_t FRAME_CHAR_REPEAT = 0x4000;
struct FrameCharMsg {
    uint32_t ch; // a UTF-16 unit
    uint32_t flags;
    uint32_t modifiers;
};
static_assert(sizeof(FrameCharMsg) == 12);

// FRAME_MSG_IME_STATE.
struct FrameImeStateMsg {
    uint32_t kind;
    uint32_t mode;
};
static_assert(sizeof(FrameImeStateMsg) == 8);

// FRAME_MSG_IME_CANDIDATE_UPDATE and FRAME_MSG_IME_CANDIDATE_OPEN: the event's header and
// the candidate data after it (valid during the message only).
struct FrameImeCandidateMsg {
    uint32_t words[8];
    const void* data;
};
static_assert(sizeof(FrameImeCandidateMsg) == (sizeof(void*) == 8 ? 40 : 36));

// FRAME_MSG_IME_READING.
struct FrameImeReadingMsg {
    uint32_t words[4];
    const void* data;
};
static_assert(sizeof(FrameImeReadingMsg) == (sizeof(void*) == 8 ? 24 : 20));

// FRAME_MSG_IME_COMPOSITION_CURSOR.
struct FrameImeCursorMsg {
    uint32_t words[3];
};
static_assert(sizeof(FrameImeCursorMsg) == 12);

// FRAME_MSG_IME_COMPOSITION: the string and attributes point into the event; the
// attributes (the input layer's clause records) need not be aligned.
struct FrameImeCompositionMsg {
    uint32_t words[5];
    const char16_t* string;
    uint32_t length; // UTF-16 units
    const void* attributes; // null when there are none
    uint32_t attributeCount;
};
static_assert(sizeof(FrameImeCompositionMsg) == (sizeof(void*) == 8 ? 56 : 36));

// The focus; 0 drops it. 1 when the frame got it; 0 when it had it already, is not
// visible, or the old focus's handler moved the focus elsewhere.
int FrameSetKeyFocus(FrameId frameId);
FrameId FrameGetKeyFocus();

// A frame's hotkeys: a key down of the key with the modifiers the flags require goes
// to the best registered frame instead of the focus.
void FrameAddHotkey(FrameId frameId, uint32_t key, uint32_t flags);
// Removes the frame's registrations of the key with these flags.
void FrameRemoveHotkey(FrameId frameId, uint32_t key, uint32_t flags);
// Every hotkey of the frame and its key hook.
void FrameRemoveHotkeys(FrameId frameId);
// The frame sees characters ahead of the focus.
void FrameAddKeyHook(FrameId frameId, uint32_t flags);
void FrameRemoveKeyHook(FrameId frameId);

// From *enumIndex on, the next physical key whose remap entry is `key`: stored in
// *osKey, the index moves past it. False when none is left.
bool FrameKeyMapEnum(uint32_t key, uint32_t* enumIndex, uint32_t* osKey);
// The key as the handlers have seen it, and as the operating system has it now.
bool FrameIsKeyDown(uint32_t key);
bool FrameIsKeyDownAsync(uint32_t key);
