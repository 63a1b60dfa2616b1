// The performance overlay's portable rules: where a graph and its labels lie for a
// back-buffer size, where a sample is drawn, the value label texts, which toggle a key
// flips and how the shown graph is paged. The drawing itself is Windows-only.
#pragma once

#include <cstdint>

constexpr uint32_t DX9_HUD_VALUE_LABELS = 10;
constexpr uint32_t DX9_HUD_LABEL_CHARS = 16;
constexpr uint32_t DX9_HUD_GRID_LINES = 9;
constexpr uint32_t DX9_HUD_TOGGLES = 32;
constexpr uint32_t DX9_HUD_GRID_COLOR = 0xFF7F7F7F;
constexpr uint32_t DX9_HUD_TOGGLE_ON_COLOR = 0xFFFFFFFF;
constexpr uint32_t DX9_HUD_TOGGLE_OFF_COLOR = 0xFFC0C0C0;
constexpr uint32_t DX9_HUD_ROW_PITCH = 20;
constexpr uint32_t DX9_HUD_BOX = 16;
constexpr uint32_t DX9_HUD_TEXT_HEIGHT = 16;
constexpr uint32_t DX9_HUD_LABEL_WIDTH = 128;

// Screen pixels, y down.
struct Dx9HudLayout {
    int32_t left, bottom, right, top;
    uint32_t width, height; // the back buffer it was made for
    uint32_t points;        // per series ring
    int32_t gridY[DX9_HUD_GRID_LINES];
    int32_t column; // left edge of the title, legend and toggle column
};

// False when the back buffer is too small for a graph.
bool Dx9HudLayoutMake(uint32_t width, uint32_t height, Dx9HudLayout* layout);
float Dx9HudPointX(const Dx9HudLayout& layout, uint32_t point);
// The y of a sample, clamped to the graph; an empty range draws at the bottom.
float Dx9HudSampleY(const Dx9HudLayout& layout, float sample, float minimum, float maximum);
// The ten labels of minimum + k/10 (maximum - minimum), k = 1 to 10.
void Dx9HudValueLabels(float minimum, float maximum,
                       char labels[DX9_HUD_VALUE_LABELS][DX9_HUD_LABEL_CHARS]);
// The toggle a key flips, or -1.
int32_t Dx9HudKeyToggle(uint32_t character);
// The next non-empty slot after current (before it when backwards), wrapping; current
// when no other slot is filled, 0 when none is. Slot 0 is never filled.
uint32_t Dx9HudSelectNext(const bool* filled, uint32_t count, uint32_t current, bool backwards);
// Height of a label texture of n texts: 16 n rounded up to a power of two.
uint32_t Dx9HudLabelHeight(uint32_t texts);
