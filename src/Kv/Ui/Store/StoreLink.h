// The store's link panel: the player picks an existing store account (name and password)
// or a new one; the store hears the choice (7) and whether the form is complete (6).
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

enum : int32_t {
    STORE_LINK_CHILD_EXISTING = 1,
    STORE_LINK_CHILD_NEW = 2,
    STORE_LINK_CHILD_NAME = 3,
    STORE_LINK_CHILD_PASSWORD = 4,
    STORE_LINK_CHILD_PICTURE = 5,
    STORE_LINK_CHILD_TEXT = 6,
};
constexpr uint32_t STORE_LINK_MSG_RESET = FRAME_MSG_EX;    // empties the password
constexpr uint32_t STORE_LINK_MSG_FILL = FRAME_MSG_EX + 1; // parameter: StoreLinkRecord*
constexpr uint32_t STORE_LINK_NOTIFY_COMPLETE = 6;         // data: u32 1 complete, 0 not
constexpr uint32_t STORE_LINK_NOTIFY_CHOICE = 7;           // data: u32 1 existing, 0 new
constexpr uint32_t STORE_LINK_FIELD_OFF = 0xFFA0A0A0;
constexpr uint32_t STORE_LINK_FIELD_ON = 0xFFF0F0F0;
constexpr uint32_t STORE_LINK_ART = 200561;

int StoreLinkExistingProc(const FrameMsgHdr* hdr, const void* param, void* result);
