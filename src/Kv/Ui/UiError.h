// Error and message frames: the user-visible coded text of an error code or of an
// error record that a server or the client API reported, and the small frames that show
// one as a child of any screen. Game thread only.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_ERROR_TEXT_UNKNOWN = 1272;
constexpr uint32_t UI_ERROR_CODE_CUSTOM = 14;
constexpr uint32_t UI_ERROR_CODE_CONFIRM = 104;
constexpr uint32_t UI_ERROR_CODE_CHECK_BOX = 227;
// A block longer than this many hours is shown by its type's fixed text.
constexpr uint32_t UI_ERROR_BLOCK_HOURS_MAX = 8759;

// Frame styles of the error frames.
constexpr uint32_t UI_ERROR_STYLE = 0xa0;
constexpr uint32_t UI_ERROR_STYLE_LONG = 0x1000;
constexpr uint32_t UI_ERROR_STYLE_CHECK = 0x2000;
constexpr uint32_t UI_ERROR_STYLE_CUSTOM = 128;

// The error record a reporting UI message carries; which fields a kind reads is
// UiErrorGetText's. The address counts when its family is set.
struct UiErrorRecord {
    uint32_t code;
    uint32_t subCode;   // store errors (kinds 55, 59, 60)
    uint32_t minutes;   // account blocks (kind 14, code 45)
    uint32_t blockType; // account blocks
    int32_t territory;  // district errors (kind 14, code 8)
    uint32_t flag;      // connect failures (kind 29, code 19)
    uint32_t detail[4]; // kind 14: shown when detail[0] is not 0
    const char16_t* name;
    const char16_t* text;
    IoAddr address;
};

// Texts (coded strings in the text service's temporary buffers).
const char16_t* UiErrorGetCodeText(uint32_t code);
const char16_t* UiErrorGetBlockText(uint32_t minutes, uint32_t blockType);
// The text of an error record by message kind; *errorCode gets the code to report
// (code x 10,000 + sub-code for a known store sub-code). Asserts "errorCode".
const char16_t* UiErrorGetText(uint32_t kind, const UiErrorRecord* record, uint32_t* errorCode);
// The text id of a store error's sub-code, 0 when unlisted.
uint32_t UiErrorGetStoreSubCodeText(uint32_t subCode);

// Frames. Each returns the new frame's id.
FrameId UiErrorShow(FrameId parent, int32_t childCode, uint32_t kind, const UiErrorRecord* record);
FrameId UiErrorShowCode(FrameId parent, int32_t childCode, uint32_t errorCode);
FrameId UiErrorShowTyped(FrameId parent, int32_t childCode, uint32_t errorCode,
                         const char16_t* text);
FrameId UiErrorCreateForCode(FrameId parent, int32_t childCode, const char16_t* codedText,
                             uint32_t errorCode);
FrameId UiErrorCreateFrame(FrameId parent, int32_t childCode, const char16_t* codedText,
                           bool longFlag, bool checkFlag);
FrameId UiErrorCreateCustom(FrameId parent, int32_t childCode);

// The frame classes: the message box's answers reach the parent as notifications 6/7.
int UiErrorFrameProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiErrorConfirmProc(const FrameMsgHdr* hdr, const void* param, void* result);
int UiErrorCustomProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The message box style UiErrorFrameProc gives its box for the frame's style.
uint32_t UiErrorBoxStyle(uint32_t frameStyle);
