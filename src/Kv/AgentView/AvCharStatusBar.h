// The health bar drawn over characters and the pointer over the selected one: the shared
// material and pointer model, each view's bar geometry, and the pointer's bob.
#pragma once

#include "Kv/AgentView/AvChar.h"

#include <cstdint>

constexpr uint32_t AV_BAR_FVF = 0x301;
constexpr uint32_t AV_BAR_VERTICES = 16;
constexpr uint32_t AV_BAR_INDICES = 24;
constexpr uint32_t AV_BAR_FLOATS = 7; // position and two texture-coordinate pairs
constexpr float AV_BAR_HALF_LENGTH = 13.5f;
constexpr float AV_BAR_HALF_HEIGHT = 1.5f;
// The view flags that show the bar whatever the health: highlighted, selected, marked.
constexpr uint32_t AV_BAR_SHOW_FLAGS = 0x190;
constexpr float AV_BAR_NEAREST = 100;
constexpr float AV_BAR_FARTHEST = 3000;
// The bob of the pointer, radians per second.
constexpr float AV_POINTER_BOB_RATE = 8;

// The bar's two quads' index order.
extern const uint16_t s_avBarIndices[AV_BAR_INDICES];

// The texture, s_material and s_modelPointer ("!s_material" when made twice); the bob
// phase starts at 0.
void AvCharStatusBarInitialize();
void AvCharStatusBarShutdown();
// A view's bar (asserts "s_material" and "s_modelPointer"), filled.
void AvCharStatusBarCreate(IAgentView::CChar::StatusBar* bar);
void AvCharStatusBarClose(IAgentView::CChar::StatusBar* bar);
// The bar and pointer in a colour (the view's display colour).
void AvCharStatusBarSetColor(IAgentView::CChar::StatusBar* bar, uint32_t argb);

// The pointer's bob phase, advanced by the manager every frame.
void AvCharAdvancePointerBob(float seconds);
float AvCharGetPointerBob();

// Whether the manager shows bars now (not during cut-scenes or while the views are hidden).
bool AvCharBarsAllowed();
