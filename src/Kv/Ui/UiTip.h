// Two small tooltip classes over the game's tooltip frame: one shows a fixed coded
// text, the other asks a source object made by a factory, which follows UI messages and
// says when its text changed. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/Frame.h"

#include <cstdint>

// The tip of a game window: its text, and the UI messages that may change it.
class UiTipSource {
public:
    virtual ~UiTipSource() = default;
    virtual const char16_t* GetText() = 0; // coded
    // True when the text changed.
    virtual bool OnMessage(const FrameMsgHdr* hdr, const void* msg, void* param) = 0;
    virtual void GetSubscriptions(TArray<uint32_t>* msgIds) = 0;
};

using UiTipFactory = UiTipSource* (*)(const void* createParam);
// The factory class's create parameter: a record whose first word is the factory.
struct UiTipFactoryCreate {
    UiTipFactory factory;
    const void* param; // passed to the factory
};

// Widest tips by frame style; 400 otherwise.
constexpr uint32_t UI_TIP_STYLE_NARROW = 0x1000; // 200
constexpr uint32_t UI_TIP_STYLE_WIDE = 0x2000;   // 600

// The create parameter is a coded text.
int UiTipTextProc(const FrameMsgHdr* hdr, const void* param, void* result);
// The create parameter is a const UiTipFactoryCreate*.
int UiTipFactoryProc(const FrameMsgHdr* hdr, const void* param, void* result);
