// Character creation (the Game frame's child 3) as far as the Game frame needs it. Until
// the screen exists it reports at once a fixed character as created.
#pragma once

#include <cstdint>

struct FrameMsgHdr;

// Notifications of character creation to its parent.
enum : uint32_t {
    CHAR_CREATE_NOTIFY_LOGOUT = 6,
    CHAR_CREATE_NOTIFY_BACK = 7,
    CHAR_CREATE_NOTIFY_CREATED = 8, // data: const CharCreated*
};

// The create parameter.
struct CharCreateParam {
    uint32_t pvp;
    uint32_t pregameFrame;
};

struct CharCreated {
    uint8_t charId[16];
    const char16_t* name;
    uint32_t mission;
    uint32_t words[2];
};

// The stand-in's character.
constexpr char16_t CHAR_CREATE_STAND_IN_NAME[] = u"Quorvast Walker";
constexpr uint32_t CHAR_CREATE_STAND_IN_MISSION = 0;

int CharCreateFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
