// Screenshots of the game window into the user's "Screens" folder. A capture raises the
// graphics quality for one frame; after that frame is drawn the back buffer is written as
// a JPEG file (a BMP one with the `bmp` option or when the JPEG cannot be written) and the
// chat names the file. Game thread only.
#pragma once

#include <cstdint>

constexpr const char16_t* UI_SCREEN_FOLDER = u"Screens";
constexpr uint32_t UI_SCREEN_TEXT_WRITTEN = 1862;
constexpr uint32_t UI_SCREEN_TEXT_FAILED = 1863;
constexpr uint32_t UI_SCREEN_CHAT_CHANNEL = 10;
// For the captured frame: terrain texture quality, reflections, and the least shadow detail.
constexpr uint32_t UI_SCREEN_QUALITY = 3;

// The number after the highest of the names "kvNNN.ext" when below 1,000, else the first
// free one from 1; 0 when all 999 are used.
uint32_t UiScreenPickNumber(const char16_t* const* names, uint32_t count);
// "kv%03u.jpg".
void UiScreenFormatName(uint32_t number, char16_t name[16]);

// Starts a capture, nothing while one waits. Without keepUi the UI and the agents are
// hidden for it.
void UiScreenBegin(bool keepUi);
// After the next frame is drawn: writes the file, then undoes what UiScreenBegin did.
void UiScreenWrite();
bool UiScreenIsWaiting();
// The next free path in the folder (created here); false when the folder cannot be made
// (always in the host build, which has no file layer) or all 999 names are used.
bool UiScreenGetFileName(uint32_t chars, char16_t* path);

// Test seam (never armed by the product): the folder of the screenshots (null: the
// user-data folder's "Screens").
void UiScreenTestSetFolder(const char16_t* folder);
const char16_t* IUiScreenTestFolder(); // null: not set
