// The wizard's buttons, which other wizard screens of the game place in their own child
// tables too, and the store's decoration: the logo, the top bar and the warning line. A
// button press reaches the parent as notification 6 from the button's child code.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Button classes: the game's skinned button with a caption and an art set.
constexpr uint32_t WIZARD_BTN_STYLE = 0x20000;
constexpr uint32_t WIZARD_BTN_STYLE_BACK = 0x2000;
constexpr uint32_t WIZARD_BTN_STYLE_FORWARD = 0x4000; // the button's second art set
constexpr uint32_t WIZARD_TEXT_CANCEL = 24;
constexpr uint32_t WIZARD_TEXT_PREV = 27;
constexpr uint32_t WIZARD_TEXT_NEXT = 28;
constexpr uint32_t WIZARD_TEXT_CHECKOUT = 37736;
int WizardBtnCancelProc(const FrameMsgHdr* hdr, const void* param, void* result);
int WizardBtnPrevProc(const FrameMsgHdr* hdr, const void* param, void* result);
int WizardBtnNextProc(const FrameMsgHdr* hdr, const void* param, void* result);
int WizardBtnCheckoutProc(const FrameMsgHdr* hdr, const void* param, void* result);

// The logo: a caption over the logo art; a left click notifies the parent with 6.
constexpr uint32_t STORE_LOGO_TEXT = 33141;
constexpr uint32_t STORE_LOGO_TEXT_STYLE = 0x4300;
constexpr uint32_t STORE_ART_LOGO = 134737;
int StoreLogoProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr uint32_t STORE_ART_TOP_BAR = 200563;
int StoreTopBarProc(const FrameMsgHdr* hdr, const void* param, void* result);

constexpr uint32_t STORE_WARNING_TEXT = 40542;
int StoreWarningProc(const FrameMsgHdr* hdr, const void* param, void* result);
